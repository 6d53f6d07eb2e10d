// The cell buttons of the incoming invoice grid and the double click that
// runs them: the producer and certifier choosers, the goods directory and the
// goods search, the barcode editor, the rejected-series search of the
// series, the list of additional purchase prices, the calendar of the
// date columns and the marks of the row.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceGridEdit.h"
#include "docs_in/gui/InInvoiceSmallDialogs.h"

#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/gui/Prompts.h"
#include "datamodule/ValueLists.h"
#include "goods/gui/FindCodeForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QDate>
#include <QPushButton>
#include <QSet>

namespace {

// The columns whose value is chosen in another window.
const QSet<QString>& ButtonColumns()
{
    static const QSet<QString> s = {QStringLiteral("MARKS_COUNT"),       QStringLiteral("ISMARKING"),
                                    QStringLiteral("NAME_PRODUCERS"),    QStringLiteral("NAME_CERTIFIERS"),
                                    QStringLiteral("NAME_CERTIFIERS_ANALIZE"), QStringLiteral("NAME"),
                                    QStringLiteral("ID_GOODS"),          QStringLiteral("BARCODE"),
                                    QStringLiteral("SERIA"),             QStringLiteral("ADVPRICESIN")};
    return s;
}

const QSet<QString>& DateColumns()
{
    static const QSet<QString> s = {QStringLiteral("SHELF_LIFE"), QStringLiteral("SHELF_LIFE_CERTIFICATE"),
                                    QStringLiteral("DATE_CERTIFICATE"), QStringLiteral("DATE_ANALIZE"),
                                    QStringLiteral("DATE_PASSPORT"), QStringLiteral("DATE_PRODUCER_OUT")};
    return s;
}

// A double click on these columns runs their button (the prices: nothing).
const QSet<QString>& DoubleClickColumns()
{
    static const QSet<QString> s = {QStringLiteral("NAME_PRODUCERS"), QStringLiteral("NAME_CERTIFIERS"),
                                    QStringLiteral("NAME_CERTIFIERS_ANALIZE"), QStringLiteral("PRICE"),
                                    QStringLiteral("PRICE_OUT"), QStringLiteral("PRICE_FIRST"),
                                    QStringLiteral("PRICE_REGISTRY")};
    return s;
}

// "Поиск:" over the goods with the row's name, capacity and price; the
// chosen goods, 0 when none.
int64_t FindGoodsByName(QWidget* Parent, const QString& Name, const QString& PlaceCap, const QString& Price)
{
    TFindCodeForm dlg(nullptr, Parent);
    dlg.SetCurrName(Name);
    dlg.SetPlaceCap(PlaceCap);
    dlg.SetPrice(Price);
    if (dlg.SpeedButtonDelStr) dlg.SpeedButtonDelStr->hide();
    dlg.Find();
    return dlg.Execute() == 1 ? dlg.FID.toLongLong() : 0;
}

}  // namespace

void TInInvoiceForm::buildCellButtons()
{
    if (!ChooseGoods)
        ChooseGoods = [this](const QString& Name, const QString& PlaceCap, const QString& Price) {
            return FindGoodsByName(this, Name, PlaceCap, Price);
        };
    if (!AskCalendarDate) AskCalendarDate = [](TDateTime& Date) { return QueryCalendarDate(Date); };
    if (!ExecAdvPrices) ExecAdvPrices = [](TGetAdvPricesInForm& Form) { return Form.exec() == QDialog::Accepted; };
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TznColumn* c = Grid->Columns()[i];
        const QString name = c->FieldName().toUpper();
        if (ButtonColumns().contains(name) || DateColumns().contains(name)) c->ButtonStyle = cbsEllipsis;
    }
    Grid->OnEditButtonClick = [this](TznDBGrid*, TznColumn* Column) {
        if (Column) GridEditButtonClick(Column->FieldName());
    };
    // The other columns keep the row marking of the double click.
    const auto mark = Grid->OnDblClick;
    Grid->OnDblClick = [this, mark](TznDBGrid* Sender) {
        if (Grid->ReadOnly()) return;
        const TField* f = Grid->SelectedField();
        const QString name = f ? f->FieldName().toUpper() : QString();
        if (DoubleClickColumns().contains(name) || DateColumns().contains(name)) GridEditButtonClick(name);
        else if (mark) mark(Sender);
    };
}

void TInInvoiceForm::GridEditButtonClick(const QString& FieldName)
{
    TDataSet& t = m_doc->TaThis;
    if (Grid->ReadOnly() || !t.Active()) return;
    const QString name = FieldName.toUpper();
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    auto selectColumn = [this, &FieldName] {
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(FieldName)) Grid->SetSelectedIndex(c->Index());
    };
    if (name == QLatin1String("MARKS_COUNT") || name == QLatin1String("ISMARKING")) {
        if (QAction* a = Action(QStringLiteral("ActionMarks")); a && a->isEnabled()) a->trigger();
        return;
    }
    if (name == QLatin1String("NAME")) {
        if (QAction* a = Action(QStringLiteral("ActionSpTovar")); a && a->isEnabled()) a->trigger();
        return;
    }
    if (t.IsEmpty()) return;
    if (name == QLatin1String("NAME_PRODUCERS") || name == QLatin1String("NAME_CERTIFIERS") ||
        name == QLatin1String("NAME_CERTIFIERS_ANALIZE") || name == QLatin1String("BARCODE")) {
        // The value windows of the grid choose these.
        selectColumn();
        EditSelectedField(TInCellKey{});
        return;
    }
    if (name == QLatin1String("SERIA")) {
        ActionBadSeriesToNNExecute(true);
        return;
    }
    guarded(QStringLiteral(" "), [&] {
        const bool wasEditing = t.State() == dsEdit || t.State() == dsInsert;
        if (name == QLatin1String("ID_GOODS")) {
            const int64_t goods = ChooseGoods(F("NAME")->AsString(), F("PLACE_CAP")->AsString(), F("PRICE")->AsString());
            if (goods == 0) return;
            if (!wasEditing) t.Edit();
            // A stored row becomes a new row of those goods with a batch of its
            // own; the save deletes the stored one.
            if (const int64_t stored = F("ID")->AsLargeInt()) {
                m_doc->TaThisDEL.AppendRecord({Variant(stored), F("ID_CARDS")->Value()});
                F("ID")->Clear();
                F("ID_CARDS")->Clear();
            }
            m_doc->SetGoods(goods);
            if (!wasEditing) m_doc->PostRow();
            SetDocIsChanged(true);
            if (m_doc->AutoShowSumma) ShowSummary();
            return;
        }
        if (name == QLatin1String("ADVPRICESIN")) {
            TGetAdvPricesInForm dlg(this);
            dlg.SetPrices(F("AdvPricesIn")->AsString());
            if (!ExecAdvPrices(dlg)) return;
            // The row keeps its list with the decimal point whatever the dialog shows.
            const QString list = CheckCurrencyList(dlg.Prices());
            if (list == CheckCurrencyList(F("AdvPricesIn")->AsString())) return;
            if (!wasEditing) t.Edit();
            if (list.isEmpty()) F("AdvPricesIn")->Clear();
            else F("AdvPricesIn")->SetAsString(list);
            if (!wasEditing) m_doc->PostRow();
            SetDocIsChanged(true);
            return;
        }
        if (DateColumns().contains(name)) {
            TField* f = t.FieldByName(FieldName);
            TDateTime date = f->IsNull() ? QDateToDateTime(QDate::currentDate()) : f->AsDateTime();
            if (!AskCalendarDate(date)) return;
            if (!wasEditing) t.Edit();
            if (date == 0) f->Clear();
            else f->SetAsDateTime(date);
            if (!wasEditing) m_doc->PostRow();
            SetDocIsChanged(true);
        }
    });
}
