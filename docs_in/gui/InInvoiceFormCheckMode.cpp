// The check mode "Сверка" of the incoming invoice window: while goods are
// unpacked every scanned unit is counted against the rows; leaving the mode
// reports what differs. The counts live in the window only.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/SelectInvoiceRowForm.h"

#include "core/Rational.h"
#include "gridviews/GridColumns.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QToolBar>
#include <QStringList>

namespace {

// Reads a quantity kept as numerator and denominator fields. A denominator of 0 is taken as 1, so
// 3 over 0 is read as 3 and 5 over 10 as one half.
TRational RowRational(TDataSet& ds, const char* Num, const char* Dnmr)
{
    const int32_t d = ds.FieldByName(QLatin1String(Dnmr))->AsInteger();
    return TRational(ds.FieldByName(QLatin1String(Num))->AsLargeInt(), d ? d : 1);
}

const QString kOverCount = QStringLiteral("Количество позиций больше отмеченного в накладной");

}  // namespace

// Runs after the action has already flipped its check mark, so each refusal has to put the mark
// back to agree with CheckMode, which changes only once the switch is accepted.
void TInInvoiceForm::ActionCheckQNTExecute(bool On)
{
    QAction* action = Action(QStringLiteral("ActionCheckQNT"));
    // Without the blocked signals, setting the mark would emit toggled and enter this method again
    // with the opposite value. The earlier blocking state is restored afterwards.
    auto setChecked = [action](bool Value) {
        const bool blocked = action->blockSignals(true);
        action->setChecked(Value);
        action->blockSignals(blocked);
    };
    TDataSet& ds = m_doc->TaThis;
    if (On) {
        if (!ds.Active() || ds.IsEmpty()) {
            alert(QStringLiteral("Накладная или не активна, или пуста!\r\nРежим сверки не может быть активирован."),
                  QStringLiteral("Режим сверки"), mtWarning);
            setChecked(false);
            return;
        }
        ds.CheckBrowseMode();
        m_doc->CheckMode = true;
    } else if (m_doc->CheckMode) {
        // Settles a row still being edited, so that the tallies below read its final values.
        ds.CheckBrowseMode();
        int differ = 0, replaced = 0, skipped = 0, marks = 0;
        TClientDataSet rows;
        // The clone walks the rows with a cursor of its own, so the current row of the grid stays
        // where it is.
        rows.CloneCursor(&m_doc->TaThis, true);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const TRational quantity = RowRational(rows, "QUANTITY", "QUANTITY_DNMR");
            // The tallies overlap. A marked row with quantity 10, 8 counted, 9 marks and a
            // replaced barcode adds one to differ, replaced and marks alike.
            if (RowRational(rows, "QUANTITY_CHECK", "QUANTITY_CHECK_DNMR") != quantity) ++differ;
            // CheckScan stores the former barcode here when a scan replaces it; null means that no
            // scan did.
            TField* before = rows.FieldByName(QStringLiteral("BarcodeCheck"));
            if (!before->IsNull() && before->AsString() != rows.FieldByName(QStringLiteral("BarCode"))->AsString()) ++replaced;
            if (rows.FieldByName(QStringLiteral("QUANTITY_CHECK"))->IsNull()) ++skipped;
            const int marksCount = rows.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger();
            if ((rows.FieldByName(QStringLiteral("IsMarking"))->AsInteger() != 0 || marksCount > 0) &&
                quantity != TRational(marksCount))
                ++marks;
        }
        QStringList lines;
        if (differ) lines << QStringLiteral("Обнаружены различия в количествах, строк: ") + QString::number(differ);
        if (replaced) lines << QStringLiteral("Заменено штриходов (строк): ") + QString::number(replaced);
        if (skipped) lines << QStringLiteral("Пропущено строк: ") + QString::number(skipped);
        if (marks) lines << QStringLiteral("Количество марок не соответствует общему: ") + QString::number(marks);
        // Anything but "Выйти из сверки" stays in the mode.
        if (!lines.isEmpty() && !(m_prompt && m_prompt->Confirm(lines.join(QLatin1Char('\n'))))) {
            // CheckMode is still true here, so only the mark needs restoring. Without a prompt
            // object any difference also ends up here.
            setChecked(true);
            return;
        }
        m_doc->CheckMode = false;
    }
    SetCaption();
    if (m_doc->AutoShowSumma) ShowSummary();
}

void TInInvoiceForm::CheckScan(const QString& Code)
{
    TDataSet& ds = m_doc->TaThis;
    if (ds.IsEmpty()) {
        alert(QStringLiteral("Таблица пуста, режим сравнения невозможен"), QStringLiteral(" "), mtWarning);
        return;
    }
    ds.CheckBrowseMode();
    TField* barcode = ds.FieldByName(QStringLiteral("BarCode"));
    TField* gtin = ds.FieldByName(QStringLiteral("GTIN"));
    // Compares the current row, so it has to be called before the cursor moves.
    auto over = [&] { return RowRational(ds, "QUANTITY_CHECK", "QUANTITY_CHECK_DNMR") > RowRational(ds, "QUANTITY", "QUANTITY_DNMR"); };
    // The caller must have put the row into edit state, since this ends with Post. Going over the
    // quantity only warns; the count stays.
    auto count = [&] {
        m_doc->CountCheckOne();
        ds.Post();
        if (over()) alert(kOverCount, QStringLiteral("Сравнение"), mtWarning);
    };
    // The first row of that barcode, else of that GTIN.
    bool found = ds.Locate(QStringLiteral("BarCode"), Variant(Code));
    if (!found) found = ds.Locate(QStringLiteral("GTIN"), Variant(Code));
    if (!found) {
        TSelectInvoiceRowForm dlg(this, this);
        const bool ok = ExecSelectInvoiceRow ? ExecSelectInvoiceRow(dlg) : dlg.exec() == QDialog::Accepted;
        if (!ok || dlg.IDPrimary() == 0) return;
        if (!ds.Locate(QStringLiteral("IDPRIMARY"), Variant(dlg.IDPrimary()))) {
            alert(QStringLiteral("Не могу найти выбранную строку. Обратитесь в техподдержку"), QStringLiteral(" "), mtWarning);
            return;
        }
        ds.Edit();
        // The old barcode has to be saved before the next line overwrites it.
        ds.FieldByName(QStringLiteral("BarcodeCheck"))->SetAsString(barcode->AsString());
        barcode->SetAsString(Code);
        count();
        // The replaced barcode changes the document itself, while the branches that only count do
        // not mark it changed here.
        SetDocIsChanged(true);
        if (m_doc->AutoShowSumma) ShowSummary();
        return;
    }
    // From that row on: the first matching row not yet full, else the last matching one.
    auto matches = [&] { return barcode->AsString() == Code || gtin->AsString() == Code; };
    // With two rows of one code and quantities 2 and 3, the first two scans fill the first row and
    // the next three the second. The sixth finds both full, goes to the second and warns, as 4
    // exceeds 3.
    QList<Variant> visited;
    for (; !ds.Eof(); ds.Next()) {
        if (!matches()) continue;
        if (RowRational(ds, "QUANTITY_CHECK", "QUANTITY_CHECK_DNMR") < RowRational(ds, "QUANTITY", "QUANTITY_DNMR")) {
            ds.Edit();
            count();
            return;
        }
        visited << ds.FieldByName(QStringLiteral("IDPRIMARY"))->Value();
    }
    // The loop has run to the end of the table, so the cursor must return to the last matching row
    // before editing.
    if (visited.isEmpty() || !ds.Locate(QStringLiteral("IDPRIMARY"), visited.last())) return;
    ds.Edit();
    count();
}

// The column is created when the mode is first on and afterwards only hidden or shown.
void TInInvoiceForm::updateCheckColumn()
{
    const bool on = m_doc->CheckMode;
    TznColumn* check = Grid->Columns().ColumnByFieldName(QStringLiteral("QUANTITY_CHECK_STRING"));
    if (on && !check) {
        TznColumn* quantity = Grid->Columns().ColumnByFieldName(QStringLiteral("QUANTITY_STRING"));
        if (!quantity) return;
        check = AddGridColumn(Grid, QStringLiteral("QUANTITY_CHECK_STRING"), QStringLiteral("Количество (сверка)"),
                              quantity->Width(), quantity->Index());
        check->Alignment = taCenter;
        check->Title.Alignment = taCenter;
        check->ReadOnly = true;
        Grid->ColumnsChanged();
    } else if (check && check->Visible() != on) {
        check->SetVisible(on);
        Grid->ColumnsChanged();
    }
    // The suffix is added to whatever title is set, so the plain title must be set again before
    // each call or the suffix repeats.
    if (on) setWindowTitle(windowTitle() + QStringLiteral(" [Сверка]"));
}

void TInInvoiceForm::buildCheckModeAction(QToolBar* Bar)
{
    QAction* a = addAction(Bar, QStringLiteral("ActionCheckQNT"), QStringLiteral("Сверка"));
    a->setToolTip(QStringLiteral("Режим сравнения количества и штрихкодов"));
    a->setCheckable(true);
    // The toggled signal also fires when code changes the mark, not only on a click.
    connect(a, &QAction::toggled, this, [this](bool On) { ActionCheckQNTExecute(On); });
}
