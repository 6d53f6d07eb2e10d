// The rows of the outgoing invoice window: the cell editor over the grid,
// the next required cell, the row menu with selection, sorting, the
// selection filter, the copy of a row, goods by name and automation templates.
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/UserErrors.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/StringList.h"
#include "core/TextScan.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "core/ComponentUtils.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/PartnerForms.h"
#include "docs_common/AdvInfo.h"
#include "docs_out/OutInvoiceBadSeries.h"
#include "docs_out/OutInvoiceCommands.h"
#include "goods/PricingRules.h"
#include "goods/gui/BatchRowActions.h"
#include "goods/RefElementGoods.h"
#include "goods/gui/GetNNKartForm.h"
#include "goods/gui/GetNNKolForm.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QPointer>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include "docs_out/gui/DocsOutGuiHelpers.h"

namespace {
// Turns keys, menu choices and clicks on the invoice grid into changes of the document's row
// table. A key goes through eventFilter to EditField, which picks an editor by column name and
// writes a confirmed value. buildRowMenu has to run first: it creates Selection and the checkable
// menu items whose state the filter and selection methods read. Selected rows are known by their
// IDPRIMARY. FIsInKeyPress is shared by the key handling and the scroll handler, so that neither
// acts while an editor is up.
const QString kOutInvoiceFormRowsSection = QStringLiteral("TOutInvoiceForm");

// A quantity text that reads as a number ("2", "1,5", "1 1/2", "3/4").
bool isQuantityText(const QString& Text)
{
    // The fraction may also stand in brackets, so "1 (1/2)" passes, while an empty text, "-1" and
    // "1/" do not. Only the shape is tested here; the value is worked out later by
    // SetQuantityText.
    static const QRegularExpression re(QStringLiteral(R"(^\s*\d+([.,]\d+)?(\s*\(?\s*\d+\s*/\s*\d+\s*\)?)?\s*$|^\s*\d+\s*/\s*\d+\s*$)"));
    return re.match(Text).hasMatch();
}
}  // namespace

// Returning true consumes the key, so the grid does not see it; returning false leaves it to the
// grid. Keys that start no edit, such as the arrows or Escape, fall through to the base class.
bool TOutInvoiceForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == GridRSNakl && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // Combinations with Ctrl or Alt are left to the grid and to shortcuts, even when they
        // carry a printable character.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        const int key = k->key();
        const QString text = k->text();
        // Enter and Backspace are recognised by key code, because the text they carry is a control
        // character that isPrint rejects.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Backspace ||
            (!text.isEmpty() && text[0].isPrint())) {
            if (FIsInKeyPress > 0) return true;  // swallowed while an editor is up
            if (!IsOpened()) return false;
            EditField(text.isEmpty() ? QChar() : text[0], key);
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Edits the selected cell with the editor that fits its column. The menu passes a null character,
// the event filter passes the typed character and its key code. Each branch names the keys it
// accepts, and a cancelled editor returns at once, before the row is touched or the document is
// marked as changed.
void TOutInvoiceForm::EditField(QChar Key, int QtKey)
{
    if (FIsInKeyPress > 0 || !IsOpened() || !GridRSNakl->isEnabled()) return;
    TField* field = GridRSNakl->SelectedField();
    int col = GridRSNakl->SelectedIndex();
    // An invoice without rows has no current cell: its first column takes the key.
    if (!field && FDoc->TaThis.IsEmpty() && GridRSNakl->Columns().Count() > 0) {
        // The branches for CODE_GOODS, NAME and ID_GOODS do not ask for a row, so with one of
        // these as the first column a key can open an editor on an empty invoice.
        col = 0;
        field = GridRSNakl->Columns()[0]->Field();
    }
    if (!field) return;
    // The name is put in upper case, so the column names compared below have to be written in
    // upper case as well.
    const QString name = field->FieldName().toUpper();
    TClientDataSet& t = FDoc->TaThis;
    // These flags sort the call by its origin. A "5" sets digit, alnum and typed; Enter arrives
    // with a non-null control character but sets only enter; the menu sets only menu. Where typed
    // is true, the character replaces the cell's old text as the start of the edit.
    const bool menu = Key.isNull() && QtKey == 0;
    const bool enter = QtKey == Qt::Key_Return || QtKey == Qt::Key_Enter;
    const bool backspace = QtKey == Qt::Key_Backspace;
    const bool digit = !Key.isNull() && Key.isDigit();
    const bool alnum = !Key.isNull() && IsAlphaDigit(Key);
    const bool typed = !Key.isNull() && !backspace && !enter;
    auto F = [&t](const char* n) { return t.FieldByName(QString::fromLatin1(n)); };
    // The row's quantity as a fraction. A denominator of 0 counts as 1, so 5 over 0 becomes 5/1.
    auto q = [&] {
        const int32_t d = F("QUANTITY_DNMR")->AsInteger();
        return TRational(F("QUANTITY")->AsLargeInt(), d == 0 ? 1 : d);
    };
    const bool hasRow = !t.IsEmpty();
    ++FIsInKeyPress;
    // The destructor lowers the counter on every way out, including early returns and exceptions.
    // If it stayed raised, eventFilter would go on swallowing keys and EditField would refuse to
    // open.
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{FIsInKeyPress};
    // However a value window closes, the keys go back to the grid's cell.
    struct TBackToGrid {
        // A QPointer turns null if the grid is destroyed while a modal editor runs its own event
        // loop, so the destructor can test it. Being declared after the counter guard, this object
        // is destroyed first, and the focus returns while FIsInKeyPress is still raised.
        QPointer<TznDBGrid> G;
        ~TBackToGrid()
        {
            if (G && G->isVisible() && G->isEnabled()) {
                G->activateWindow();
                G->setFocus(Qt::OtherFocusReason);
            }
        }
    } backToGrid{GridRSNakl};
    // The current cell in the grid's own coordinates (the grid gives it on the screen).
    const QRect screenCell = GridRSNakl->SelectedCoord();
    QRect cell(GridRSNakl->mapFromGlobal(screenCell.topLeft()), screenCell.size());
    // Without a cell rectangle one is built from the column's position and width at the top of the
    // viewport, with the height of a text line plus 6 pixels. This gives the editor a place on an
    // empty invoice.
    if (screenCell.isEmpty() && col >= 0)
        cell = QRect(GridRSNakl->viewport()->mapTo(GridRSNakl, QPoint(GridRSNakl->columnViewportPosition(col), 0)),
                     QSize(GridRSNakl->columnWidth(col), GridRSNakl->fontMetrics().height() + 6));
    // The key that closed the editor, kept so that an Up or Down can be passed on to the grid at
    // the end.
    int lastKey = 0;
    bool started = false;
    // Opens the row for editing only if it is not open yet, and remembers having done so. A row
    // already in edit or insert state belongs to an earlier step.
    auto begin = [&] {
        if (t.State() != dsEdit && t.State() != dsInsert) {
            t.Edit();
            started = true;
        }
    };
    // Posts only what begin opened, so a row that was already being edited or inserted stays open.
    // Called without begin, as the PRICE branch does, it just marks the document as changed and
    // refreshes the totals.
    auto end = [&] {
        if (started && (t.State() == dsEdit || t.State() == dsInsert)) t.Post();
        SetDocIsChanged(true);
        if (FAutoShowSumma) ShowSummary();
    };
    TAppIniFile* local = AppIniFile();
    // The text editor over the cell; false when it was not confirmed.
    auto askText = [&](const QString& Start, bool WithButton, bool DigitsOnly, QString& Text) {
        TGetValStringForm dlg(this);
        dlg.SetButtonVisible(WithButton);
        // The handler holds a reference to the local dialog. That works because exec is modal and
        // the dialog outlives it.
        if (WithButton) dlg.OnButtonClick = [this, &dlg] { OnChangeBarCodebuttonClick(dlg.Edit); };
        if (DigitsOnly) dlg.Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), dlg.Edit));
        dlg.Edit->setText(Start);
        dlg.SetCoord(GridRSNakl, cell, true, false);
        if (dlg.exec() != QDialog::Accepted) return false;
        lastKey = dlg.LastKey;
        Text = dlg.Edit->text();
        return true;
    };

    // The number editor over the cell (a typed digit starts it); false when it
    // was not confirmed or holds no number.
    auto askNumber = [&](double& Value) {
        TGetVal1Form dlg(this);
        if (digit) dlg.EditValue->setText(QString(Key));
        dlg.SetCoord(GridRSNakl, cell, true, false);
        if (dlg.exec() != QDialog::Accepted) return false;
        lastKey = dlg.LastKey;
        bool ok = false;
        Value = dlg.EditValue->text().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok;
    };

    // A minus sign may start a percentage, unlike in the price branches. Backspace starts no
    // editor here.
    if (IsPercentColumn(name) && hasRow && (digit || Key == QLatin1Char('-') || menu || enter)) {
        TGetValForm dlg(this);
        // The last choice is remembered per column, because the column name is part of the key:
        // for ADVPERCENT it is GetValEditRovnADVPERCENT. Without a local settings file the first
        // entry is chosen.
        const int mode = local ? local->ReadInteger(kOutInvoiceFormRowsSection, QStringLiteral("GetValEditRovn") + name, 0) : 0;
        dlg.EditRovn->setCurrentIndex(mode);
        dlg.EditRovnUp->setChecked(local && local->ReadBool(kOutInvoiceFormRowsSection, QStringLiteral("GetValEditRovnUP") + name, false));
        if (typed) dlg.EditValue->setText(QString(Key));
        dlg.SetCoord(GridRSNakl, cell, true, false);
        if (dlg.exec() != QDialog::Accepted) return;
        lastKey = dlg.LastKey;
        bool ok = false;
        const double v = dlg.EditValue->text().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) return;  // not a number: the row stays as it was
        if (local) {
            local->WriteInteger(kOutInvoiceFormRowsSection, QStringLiteral("GetValEditRovn") + name, dlg.EditRovn->currentIndex());
            local->WriteBool(kOutInvoiceFormRowsSection, QStringLiteral("GetValEditRovnUp") + name, dlg.EditRovnUp->isChecked());
        }
        // The calculation works on a copy of the row's prices. The dataset is opened for editing
        // only after ApplyPercentCell has returned true, so a refusal leaves nothing to undo.
        TOutCellRow row;
        row.Price = F("PRICE")->AsCurrency();
        row.PriceOut = F("PRICE_OUT")->AsCurrency();
        row.PriceRegistry = F("PRICE_REGISTRY")->AsCurrency();
        row.PriceRP = F("PRICE_RP")->AsCurrency();
        row.PriceFirst = F("PRICE_FIRST")->AsCurrency();
        // The denominator is handed over only when the shared setting CheckDivnRound is on;
        // otherwise 0 is passed. With the setting on, a row of 3/10 gives 10.
        const int div = docsOutGuiShared() && docsOutGuiShared()->CheckDivnRound() ? F("QUANTITY_DNMR")->AsInteger() : 0;
        // Given as a callback because the price p comes from ApplyPercentCell. It reads row by
        // reference, so it sees the prices as they stand at the moment of the call.
        auto first = [&](double p) {
            const TPricingRules rules;
            const TTaxSummaryParams tax = TaxSummaryParams();
            return rules.GetOutPriceFromFirstPercent(p, F("PRICE_SUP")->AsCurrency(), row.PriceFirst, row.PriceRP, row.PriceRegistry,
                                                     F("NDS_OUT")->AsInteger(), F("NDS_SUP")->AsInteger(),
                                                     F("ISLIVENEED")->AsInteger(), F("ISNARCOTIC")->AsInteger(), 0,
                                                     tax.FirstNacenType, tax.FirstPercentFormulaGNVLS);
        };
        if (!ApplyPercentCell(name, v, dlg.EditRovn->currentIndex(), dlg.EditRovnUp->isChecked(), div, row, first)) return;
        begin();
        // ADVPERCENT is the one column here that changes PRICE, and it goes through SetPrice of
        // the document. The other percent columns change only PRICE_OUT.
        if (name == QLatin1String("ADVPERCENT")) FDoc->SetPrice(row.Price);
        else F("PRICE_OUT")->SetAsCurrency(row.PriceOut);
        FDoc->CalcFields();
        end();
    } else if (IsPriceColumn(name, hasRow ? q() : TRational(0)) && hasRow && (digit || menu || enter)) {
        double v = 0;
        if (!askNumber(v)) return;
        TOutCellRow row;
        row.Price = F("PRICE")->AsCurrency();
        row.PriceOut = F("PRICE_OUT")->AsCurrency();
        row.PriceFirst = F("PRICE_FIRST")->AsCurrency();
        row.NDS = F("NDS")->AsInteger();
        row.NDSOut = F("NDS_OUT")->AsInteger();
        row.NDSSup = F("NDS_SUP")->AsInteger();
        row.Quantity = q();
        row.QuantityDnmr = F("QUANTITY_DNMR")->AsInteger();
        // The old price is kept to see whether ApplyPriceCell changed it. SetPrice runs only on a
        // real change, so an edit that touches just the outgoing price does not go through it.
        const Currency oldPrice = row.Price;
        if (!ApplyPriceCell(name, Currency::FromDouble(v), TaxSummaryParams().IsNDSOut, row)) return;
        begin();
        if (row.Price != oldPrice) FDoc->SetPrice(row.Price);
        F("PRICE_OUT")->SetAsCurrency(row.PriceOut);
        F("PRICE_FIRST")->SetAsCurrency(row.PriceFirst);
        FDoc->CalcFields();
        end();
    } else if (name == QLatin1String("PRICE") && hasRow && (digit || menu || enter) &&
               CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY"))) {
        // The price typed over its cell; the row's sums follow it.
        double v = 0;
        // A cancelled editor, a text that is no number and a negative value all end here. Zero is
        // accepted.
        if (!askNumber(v) || v < 0) return;  // not a price: the row stays as it was
        FDoc->SetPrice(Currency::FromDouble(v));
        end();
    } else if (name == QLatin1String("BARCODE") && hasRow && (alnum || Key == QLatin1Char(' ') || menu || enter)) {
        QString text;
        if (!askText(typed ? QString(Key) : F("BarCode")->AsString(), true, false, text)) return;
        // An unchanged barcode skips the check, so confirming the old text is not refused; a
        // different one has to fit the row.
        if (text != F("BarCode")->AsString() && !BarcodeFitsRow(text)) return;
        // Read before the write, as it describes the row before the new barcode. A row that had no
        // goods code moves on to its next required cell afterwards.
        const bool noGoods = F("ID_GOODS")->AsLargeInt() == 0;
        begin();
        F("BarCode")->SetAsString(text);
        end();
        if (noGoods) NextField();
    } else if (name == QLatin1String("CODE_GOODS") && (alnum || backspace || menu || enter)) {
        QString text;
        // The editor starts empty or with the typed character, not with the present code.
        // Backspace and Enter therefore open an empty field, and confirming it blank changes
        // nothing.
        if (!askText(typed ? QString(Key) : QString(), false, false, text)) return;
        if (!text.trimmed().isEmpty()) SetCODEGoods(text.trimmed());
    } else if (name == QLatin1String("NAME") && (alnum || backspace || menu || enter)) {
        QString text;
        if (!askText(typed ? QString(Key) : QString(), false, false, text)) return;
        SetNameLike(text.trimmed());
    } else if (name == QLatin1String("ID_GOODS") && (alnum || menu || enter)) {
        QString text;
        // Only a digit is carried over, since the validator admits nothing else; a letter opens
        // the editor empty. An empty text is allowed too and reaches SetIDGoods as 0.
        if (!askText(digit ? QString(Key) : QString(), false, true, text)) return;
        SetIDGoods(text.toLongLong());
    } else if (name == QLatin1String("QUANTITY_STRING") && hasRow && (alnum || menu || enter)) {
        QString text;
        if (!askText(typed ? QString(Key) : F("QUANTITY_STRING")->AsString(), false, false, text)) return;
        if (!isQuantityText(text)) {
            CreateHintW(QStringLiteral("Неверное количество: ") + text, QStringLiteral(" "));
            return;  // the row stays as it was
        }
        try {
            // The document may refuse the quantity with a warning. It is shown as a hint, and the
            // steps below still run.
            FDoc->SetQuantityText(text);
        } catch (const EOutInvoiceWarning& e) {
            CreateHintW(e.Message(), QStringLiteral(" "));
        }
        SetDocIsChanged(true);
        if (FAutoShowSumma) ShowSummary();
    } else {
        // No editor belongs to this column and key, so the arrow handling below is skipped.
        return;
    }
    // An editor closed with Up or Down passes that key on, so a column can be filled row by row.
    // The event carries no text, so eventFilter does not take it for typing. The counter is still
    // raised, which keeps the scroll handler from calling NextField, and the cell stays in the
    // same column.
    if (lastKey == VK_DOWN || lastKey == VK_UP) {
        QKeyEvent e(QEvent::KeyPress, lastKey == VK_DOWN ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(GridRSNakl, &e);
    }
}

// Moves the cell to the first required column, in the grid's present order, that is null, empty or
// exactly "0". With ID_GOODS 125 filled and PRICE empty to its right, PRICE is selected. If
// nothing is lacking, the cell stays where it is.
void TOutInvoiceForm::NextField()
{
    if (!IsOpened() || FDoc->TaThis.IsEmpty()) return;
    static const QStringList required = {QStringLiteral("ID_GOODS"), QStringLiteral("CODE_GOODS"), QStringLiteral("ID_CARDS"),
                                         QStringLiteral("PRICE"), QStringLiteral("QUANTITY"), QStringLiteral("QUANTITY_DNMR")};
    for (int i = 0; i < GridRSNakl->Columns().Count(); ++i) {
        TField* f = GridRSNakl->Columns()[i]->Field();
        if (!f || !required.contains(f->FieldName().toUpper())) continue;
        if (f->IsNull() || f->AsString().isEmpty() || f->AsString() == QLatin1String("0")) {
            GridRSNakl->SetSelectedIndex(i);
            return;
        }
    }
}

// Offers the cards whose names resemble the text and adds the chosen quantities to the invoice. An
// empty text or a closed invoice does nothing.
void TOutInvoiceForm::SetNameLike(const QString& Text)
{
    if (Text.isEmpty() || !IsOpened()) return;
    TGetNNKolForm dlg(this);
    dlg.setWindowTitle(QStringLiteral("Карточки товара:"));
    dlg.ThSTORAGE = storageID();
    dlg.SetNameLike(Text);
    if (dlg.TaThis.IsEmpty()) {
        CreateHintW(QStringLiteral("Нет в наличии товаров с похожими наименованиями!"), QStringLiteral(" "), 5);
        return;
    }
    if (dlg.exec() != QDialog::Accepted) return;
    TClientDataSet& c = dlg.TaThis;
    // The whole table of the dialog is walked, not just its current card, so several cards can be
    // added at once.
    for (c.First(); !c.Eof(); c.Next()) {
        const int32_t d = c.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->AsInteger();
        const TRational qty(c.FieldByName(QStringLiteral("THQUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
        // A card with quantity zero is passed over. THQUANTITY 0 is skipped, while 2 with a zero
        // denominator counts as 2/1.
        if (qty == TRational(0)) continue;
        const int64_t batch = c.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // A card that fails this check or the next one is skipped by itself; the remaining cards
        // are still added.
        if (!FDoc->CheckCard(batch, 0, true)) continue;
        if (!FDoc->CheckInfoPreq(c.FieldByName(QStringLiteral("INFO_PREQ"))->AsString(), c.FieldByName(QStringLiteral("NAME"))->AsString(), true))
            continue;
        AddIDInInvoicesRows(batch, qty, Currency());
    }
    if (FAutoShowSumma) ShowSummary();
}

// ---- sorting and selection

void TOutInvoiceForm::SetSortedIndex(int Value)
{
    // A value outside 0 to 5 becomes 0, no sorting: both -1 and 7 end as 0. This also guards the
    // two arrays below, which have six entries. The choice is stored even when no invoice is open.
    FSortedIndex = Value < 0 || Value > 5 ? 0 : Value;
    if (TAppIniFile* local = AppIniFile()) local->WriteInteger(kOutInvoiceFormRowsSection, QStringLiteral("SORTEDINDEX"), FSortedIndex);
    if (!IsOpened()) return;
    // Index names and their field lists run in parallel and follow the order of the sort menu in
    // buildRowMenu, so a new sort needs an entry in all three places. Only the last pair differs:
    // index BOX_NAME covers the fields BOX and NAME.
    static const char* const names[] = {"", "CODE_GOODS", "ID_CARDS", "NAME", "NDS", "BOX_NAME"};
    static const char* const fields[] = {"", "CODE_GOODS", "ID_CARDS", "NAME", "NDS", "BOX;NAME"};
    TClientDataSet& t = FDoc->TaThis;
    if (FSortedIndex == 0) {
        t.SetIndexName(QString());
        return;
    }
    const QString name = QString::fromLatin1(names[FSortedIndex]);
    if (t.IndexName() == name) return;
    bool known = false;
    // An index once added stays in the table, so it is looked up by name before adding. Returning
    // to an earlier sort just switches to it.
    for (const TIndexDef& d : t.IndexDefs) known = known || d.Name == name;
    QString f = QString::fromLatin1(fields[FSortedIndex]);
    if (!t.FindField(QStringLiteral("BOX"))) f = QStringLiteral("NAME");
    if (!known) t.AddIndex(name, f);
    t.SetIndexName(name);
}

// Changes the selection for the whole table: stAll is passed on as 0, stNone as 1 and any other
// value, such as stInvert, as 2. An open edit is posted first.
void TOutInvoiceForm::SelectAll(int SelType)
{
    if (!IsOpened() || !Selection) return;
    TClientDataSet& t = FDoc->TaThis;
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    Selection->SetSelectionAll(SelType == stAll ? 0 : SelType == stNone ? 1 : 2, QStringLiteral("IDPRIMARY"));
    GridRSNakl->viewport()->update();
    if (FAutoShowSumma) ShowSummary();
}

int TOutInvoiceForm::SelectedCount() const { return Selection ? Selection->SelectionCount() : 0; }

void TOutInvoiceForm::NSelectClick()
{
    if (!IsOpened() || !Selection || FDoc->TaThis.IsEmpty()) return;
    Selection->InvertSelection(FDoc->TaThis.FieldByName(QStringLiteral("IDPRIMARY"))->AsString());
    GridRSNakl->viewport()->update();
    // With the filter on, the totals are refreshed whatever FAutoShowSumma says.
    if (NFilterSelected->isChecked()) ShowSummary();
}

// Rebuilds the row filter from the checked menu items. A row has to pass both conditions when both
// are in use: be selected, and have one of the checked kinds. It has to be called again after
// these items change.
void TOutInvoiceForm::applyRowFilter()
{
    TClientDataSet& t = FDoc->TaThis;
    if (!t.Active()) return;
    // The rejected-series kinds checked in the menu (a row of any of them shows).
    QSet<int> kinds;
    // A kind's number is its place in the menu plus one, so the third item lets through rows with
    // TYPE_BS 3.
    for (int i = 0; i < BadSeriesKindItems.size(); ++i)
        if (BadSeriesKindItems[i]->isChecked()) kinds.insert(i + 1);
    const bool selected = NFilterSelected->isChecked();
    const bool on = selected || !kinds.isEmpty();
    // The kinds and the selected flag are copied at this moment, whereas the selection itself is
    // looked up whenever a row is tested. With nothing checked, an empty handler replaces the old
    // one and filtering is switched off.
    t.SetOnFilterRecord(on ? TFilterRecordEvent([this, kinds, selected](TDataSet& ds, bool& accept) {
        accept = (!selected || (Selection && Selection->GetIsSelected(ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsString()))) &&
                 (kinds.isEmpty() || kinds.contains(ds.FieldByName(QStringLiteral("TYPE_BS"))->AsInteger()));
    })
                           : TFilterRecordEvent());
    t.SetFiltered(on);
}

void TOutInvoiceForm::NEditNNClick()
{
    TDataSet& t = FDoc->TaThis;
    if (!t.Active() || t.IsEmpty()) {
        CreateHintW(QStringLiteral("Накладная не открыта, либо пуста."), QStringLiteral(" "));
        return;
    }
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    // When the EditGoodsCard hook is set it takes the place of the standard dialog.
    if (EditGoodsCard) {
        EditGoodsCard(goods);
        return;
    }
    Tk5RefElementGoods e;
    e.SetIDInt(goods);
    e.UpdateDialog();
}

void TOutInvoiceForm::NShowRegistryClick()
{
    // The call answers with a text only when there is something to report; an empty string means
    // no message.
    const QString problem = ShowProducerRegistryOfRow(FDoc->TaThis);
    if (!problem.isEmpty()) CreateHintW(problem, QStringLiteral(" "));
}

void TOutInvoiceForm::NF12Click(bool ByBarcode)
{
    TDataSet& t = FDoc->TaThis;
    if (!t.Active()) return;
    TGetNNKartForm* cards = TGetNNKartForm::CreateOrShow();
    cards->SetIDStorage(storageID());
    // On an empty table the card window is still shown, with an empty barcode or goods code 0.
    if (ByBarcode) cards->SetBarcode(t.IsEmpty() ? QString() : t.FieldByName(QStringLiteral("BarCode"))->AsString());
    else cards->SetID_GOODS(t.IsEmpty() ? 0 : t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
}

void TOutInvoiceForm::NBadSeriesToNNClick()
{
    if (!IsOpened() || FDoc->TaThis.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), QStringLiteral(" "));
        return;
    }
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithGoods(FDoc->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()));
}

void TOutInvoiceForm::N32Click()
{
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Накладная не открыта"), QStringLiteral(" "));
        return;
    }
    // The dialog works on copies. The form's fields take the new values only after confirmation,
    // so a cancel keeps the previous answers for the next time.
    int choice = bsCheckRec;
    TDateTime date = BSDate_doc;
    QString comment = bsComments;
    // A set hook replaces the dialog and answers through the same three variables.
    const bool ok = AskBadSeriesReportParams ? AskBadSeriesReportParams(choice, date, comment)
                                             : QueryBadSeriesReportParams(this, choice, date, comment);
    if (!ok) return;
    bsCheckRec = choice;
    BSDate_doc = date;
    bsComments = comment;
    // The values in the window's header are copied to the document before it is handed to the
    // report.
    headerToDocument();
    {
        // The inner block ends the life of the wait object before the closing message is shown.
        TMyWait wait(QStringLiteral("Идет сохранение данных"));
        // The callback tells whether a row is selected. Selection keys are strings, so the numeric
        // row key is converted, for example 42 to "42".
        AddBadSeriesReportRows(DM(), *FDoc, choice, date, comment, EditDocReason->currentText(),
                               [this](int64_t Row) { return Selection && Selection->GetIsSelected(QString::number(Row)); });
    }
    CreateHintI(QStringLiteral("Операция завершена"), QStringLiteral(" "));
}

void TOutInvoiceForm::NFilterSelectedClick()
{
    if (!IsOpened()) {
        // A checkable action has already switched itself on when its handler runs, so the mark is
        // taken back if no invoice is open.
        NFilterSelected->setChecked(false);
        return;
    }
    const bool on = NFilterSelected->isChecked();
    for (QLabel* l : {LabSumma, LabSummaIn, LabSummaTov, LabSummaNDS, LabSummaKol, LabSummaUpa, LabSummaNacen}) {
        QPalette p = l->palette();
        // The totals take the selection colour while the filter is on. They are black when it is
        // off or when there are no local settings to give the colour.
        p.setColor(QPalette::WindowText, on && AppIniFile() ? ToQColor(AppIniFile()->ColorSelected()) : QColor(Qt::black));
        l->setPalette(p);
    }
    // The filter goes first, so the totals are worked out with it in place.
    applyRowFilter();
    if (FAutoShowSumma) ShowSummary();
}

// Adds a row with the batch, quantity and price of the current one by way of the document's own
// adding method, so the new row passes its checks instead of being a field by field copy.
void TOutInvoiceForm::NDoubleStrClick()
{
    if (!IsOpened() || FDoc->TaThis.IsEmpty()) return;
    TClientDataSet& t = FDoc->TaThis;
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    // The values are taken into locals before the call, so they do not depend on where the cursor
    // stands while the row is being added.
    const int64_t batch = t.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    const int32_t d = t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger();
    const TRational qty(t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), d == 0 ? 1 : d);
    const Currency price = t.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
    try {
        // A refusal comes back in two ways: as false with a text in MSGResult, or as an
        // EOutInvoiceWarning. Both end as a hint, and the changed flag is set only on success.
        if (FDoc->AddIDInInvoicesRows(batch, qty, price)) SetDocIsChanged(true);
        else if (!FDoc->MSGResult.isEmpty()) CreateHintW(FDoc->MSGResult, QStringLiteral(" "));
    } catch (const EOutInvoiceWarning& e) {
        CreateHintW(e.Message(), QStringLiteral(" "));
    }
    if (FAutoShowSumma) ShowSummary();
}

void TOutInvoiceForm::DoTemplate(const QString& NameTemplate)
{
    const QString value = docsOutGuiShared() ? docsOutGuiShared()->ReadString(QStringLiteral("out_invoices_templates"), NameTemplate, QString()) : QString();
    // A blank template counts as missing. The exception is caught by the menu item in
    // buildRowMenu, which shows it to the user.
    if (value.trimmed().isEmpty()) throw Exception(TemplateMissingText(NameTemplate));
    for (const auto& pair : TemplateAdvPairs(value)) {
        // The first part of a pair is compared with the toolbar titles regardless of case, the
        // second is the value to set. All bars with a matching title receive it, and a pair
        // without a matching bar is skipped.
        for (TAdvInfoToolBar* bar : AdvInfoToolBars(this)) {
            if (bar->windowTitle().compare(pair.first, Qt::CaseInsensitive) != 0) continue;
            SetAdvInfoValue(this, int32_t(bar->ID), Variant(pair.second));
        }
    }
    SetDocIsChanged(true);
}

// Deletes the selected rows, or the current one when none is selected, after one question to the
// user. It needs an open invoice with rows and the right to edit its body.
void TOutInvoiceForm::DelRecord()
{
    TClientDataSet& t = FDoc->TaThis;
    if (!IsOpened() || t.IsEmpty() || !CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY"))) return;
    t.CheckBrowseMode();
    const QList<qint64> marked = Selection ? Selection->GetSelectionIDInt64Arr() : QList<qint64>();
    if (GetConfirm(marked.isEmpty() ? QStringLiteral("Удалить запись?") : QStringLiteral("Удалить записи?")) != 1) return;
    // Stops the grid from following each deletion. The catch below ends without rethrowing, so
    // EnableControls is reached after a standard exception as well.
    t.DisableControls();
    try {
        if (marked.isEmpty()) {
            FDoc->DelRecord();
        } else {
            // The keys were copied to marked beforehand, so the selection can be emptied now and
            // does not keep keys of deleted rows.
            Selection->Clear();
            // Each row is looked up by its key, because deleting moves the cursor. A key that is
            // not found is skipped.
            for (qint64 key : marked)
                if (t.Locate(QStringLiteral("IDPRIMARY"), Variant(int64_t(key)))) FDoc->DelRecord();
        }
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Не могу удалить строку!"));
    }
    t.EnableControls();
    // Set after an error too, since some rows may already be gone by then.
    SetDocIsChanged(true);
    ShowSummary();
}

// Builds the row menu, the rejected-series menu and the toolbar buttons, and connects the grid's
// handlers. The grid and FDoc must exist already, because the selection helper is attached to the
// one and the scroll handler to the row table of the other.
void TOutInvoiceForm::buildRowMenu()
{
    Selection = new TSelectionRowsHelper(GridRSNakl, QStringLiteral("IDPRIMARY"));
    // Without this call the grid's key presses would not reach eventFilter, and typing would open
    // no editor.
    GridRSNakl->installEventFilter(this);
    PopupMenuNaklForm = new QMenu(this);
    PopupMenuNaklForm->setObjectName(QStringLiteral("PopupMenuNaklForm"));
    QMenu* m = PopupMenuNaklForm;
    m->addAction(QStringLiteral("Редактировать поле"), this, [this] { EditField(QChar()); })->setObjectName(QStringLiteral("NEditField"));
    m->addAction(QStringLiteral("Удалить"), this, [this] { DelRecord(); })->setObjectName(QStringLiteral("NDelRecord"));
    m->addAction(QStringLiteral("Редактировать выделенный товарный код"), this, [this] { NEditNNClick(); })
        ->setObjectName(QStringLiteral("NEditNN"));
    m->addAction(QStringLiteral("Продублировать строку"), this, [this] { NDoubleStrClick(); })->setObjectName(QStringLiteral("NDoubleStr"));
    m->addAction(QStringLiteral("Показать реестр цен с данным штрихкодом"), this, [this] { NShowRegistryClick(); })
        ->setObjectName(QStringLiteral("NShowRegistry"));
    m->addAction(QStringLiteral("Все карточки с данным кодом"), this, [this] { NF12Click(false); })->setObjectName(QStringLiteral("NF12"));
    m->addAction(QStringLiteral("Все карточки с данным штрих.кодом"), this, [this] { NF12Click(true); })
        ->setObjectName(QStringLiteral("NCtrlF12"));
    m->addAction(QStringLiteral("Цены из спецификации покупателя"), this, [this] { NNacFromSpecClick(); })
        ->setObjectName(QStringLiteral("NNacFromSpec"));
    m->addAction(QStringLiteral("Выделить все"), this, [this] { SelectAll(stAll); })->setObjectName(QStringLiteral("ActionSelAll1"));
    QMenu* sel = m->addMenu(QStringLiteral("Работа с отмеченными"));
    sel->addAction(QStringLiteral("Отметить позицию"), this, [this] { NSelectClick(); })->setObjectName(QStringLiteral("NSelect"));
    sel->addAction(QStringLiteral("Снять все отметки"), this, [this] { SelectAll(stNone); })->setObjectName(QStringLiteral("NSelNone"));
    sel->addAction(QStringLiteral("Выделить все"), this, [this] { SelectAll(stAll); })->setObjectName(QStringLiteral("NSelAll"));
    sel->addAction(QStringLiteral("Инвертировать выделение"), this, [this] { SelectAll(stInvert); })->setObjectName(QStringLiteral("NSelInvert"));
    NFilterSelected = sel->addAction(QStringLiteral("Фильтровать таблицу"), this, [this] { NFilterSelectedClick(); });
    NFilterSelected->setObjectName(QStringLiteral("NFilterSelected"));
    NFilterSelected->setCheckable(true);
    sel->addAction(QStringLiteral("Отметить все весовые товары"), this, [this] {
        if (!IsOpened() || !Selection) return;
        // A cloned cursor reads the same rows without moving the grid's current one. Rows are only
        // added to the selection here; those selected earlier stay so.
        TClientDataSet c;
        c.CloneCursor(&FDoc->TaThis, true);
        for (c.First(); !c.Eof(); c.Next())
            if (c.FieldByName(QStringLiteral("ISFLOATBARCODE"))->AsInteger() == 1)
                Selection->SetIsSelected(c.FieldByName(QStringLiteral("IDPRIMARY"))->AsString(), true);
        GridRSNakl->viewport()->update();
        if (FAutoShowSumma) ShowSummary();
    })->setObjectName(QStringLiteral("NSelectAllFloatBarcodes"));
    QMenu* templates = m->addMenu(QStringLiteral("Применить шаблон автоматизации"));
    templates->setObjectName(QStringLiteral("NDoTemplate"));
    QMenu* sort = m->addMenu(QStringLiteral("Сортировка.."));
    // The group is exclusive, so checking one sort clears the mark of the former one.
    auto* group = new QActionGroup(sort);
    const char* const sorts[] = {"Без сортировки", "По коду", "По карточке", "По наименованию", "По НДС", "№ ящика"};
    // The position in the list is the very number given to SetSortedIndex.
    for (int i = 0; i < 6; ++i) {
        QAction* a = sort->addAction(QString::fromUtf8(sorts[i]), this, [this, i] { SetSortedIndex(i); });
        a->setCheckable(true);
        a->setChecked(i == FSortedIndex);
        group->addAction(a);
    }
    m->addAction(QStringLiteral("Движение по коду"), this, [this] { NDvigNNClick(false); })->setObjectName(QStringLiteral("NDvigNN"));
    m->addAction(QStringLiteral("Движение по коду с учетом карточки"), this, [this] { NDvigNNClick(true); })
        ->setObjectName(QStringLiteral("NDvigNNKart"));
    m->addAction(QStringLiteral("Перераспределение карточек"), this, [this] { NJoinOtherClick(); })
        ->setObjectName(QStringLiteral("NJoinOther"));
    // This item has no handler of its own; its check mark is read by the scroll handler below.
    NAutoFields = m->addAction(QStringLiteral("Автопоиск пропущенных полей"));
    NAutoFields->setObjectName(QStringLiteral("NAutoFields"));
    NAutoFields->setCheckable(true);
    GridRSNakl->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridRSNakl, &QWidget::customContextMenuRequested, this, [this, templates](const QPoint& p) {
        // The template list is read anew each time the menu opens, so a template added to the
        // shared settings appears without reopening the window.
        templates->clear();
        TStringList names;
        if (docsOutGuiShared()) docsOutGuiShared()->ReadSection(QStringLiteral("out_invoices_templates"), names);
        for (int i = 0; i < names.Count(); ++i) {
            const QString name = names[i];
            // The name is captured by value, because the list it came from is gone when the item
            // is clicked.
            templates->addAction(name, this, [this, name] {
                try {
                    DoTemplate(name);
                } catch (const Exception& e) {
                    ShowUserError(e, QStringLiteral("Ошибка при исполнении шаблона"));
                }
            });
        }
        templates->setEnabled(!templates->isEmpty());
        PopupMenuNaklForm->popup(GridRSNakl->viewport()->mapToGlobal(p));
    });
    // A double click on the barcode cell opens the barcode change; on other cells it toggles the
    // row's selection.
    GridRSNakl->OnDblClick = [this](TznDBGrid*) {
        TField* f = GridRSNakl->SelectedField();
        if (f && f->FieldName().compare(QStringLiteral("BarCode"), Qt::CaseInsensitive) == 0) OnChangeBarCodebuttonClick(nullptr);
        else NSelectClick();
    };
    GridRSNakl->OnEditButtonClick = [this](TznDBGrid*, TznColumn*) {
        TField* f = GridRSNakl->SelectedField();
        // The cell buttons lead to editing, so the right to change the invoice body is checked
        // before any of them acts.
        if (!f || !CheckAccessRight(QStringLiteral("OPER:OUT_INVOICES:EDIT:BODY"))) return;
        const QString name = f->FieldName().toUpper();
        if (name == QLatin1String("BARCODE")) OnChangeBarCodebuttonClick(nullptr);
        else if ((name == QLatin1String("MARKS_COUNT") || name == QLatin1String("ISMARKING")) && ActionMarks->isEnabled())
            ActionMarks->trigger();
        else if (name == QLatin1String("NAME") && ActionSpTovar->isEnabled())
            ActionSpTovar->trigger();
        else if (name == QLatin1String("SERIA"))
            NGetBadSeriesClick();
    };
    if (TAppIniFile* local = AppIniFile()) {
        FSortedIndex = local->ReadInteger(kOutInvoiceFormRowsSection, QStringLiteral("SORTEDINDEX"), 0);
        // The present state serves as the default, so a missing key leaves the check mark as it
        // is.
        NAutoFields->setChecked(local->ReadBool(kOutInvoiceFormRowsSection, QStringLiteral("AutoFields"), NAutoFields->isChecked()));
        CheckAutoParent->setChecked(local->ReadBool(kOutInvoiceFormRowsSection, QStringLiteral("CheckAutoParent"), CheckAutoParent->isChecked()));
    }
    // "Удалить" from the keyboard only while the grid has the focus and no row is being edited.
    auto* del = new QAction(GridRSNakl);
    del->setShortcut(QKeySequence::Delete);
    del->setShortcutContext(Qt::WidgetShortcut);
    GridRSNakl->addAction(del);
    connect(del, &QAction::triggered, this, [this] {
        TClientDataSet& t = FDoc->TaThis;
        if (!IsOpened() || t.IsEmpty() || t.State() == dsEdit || t.State() == dsInsert || !GridRSNakl->isEnabled()) return;
        DelRecord();
    });
    // The required cell of a row follows the current row when asked for.
    FDoc->TaThis.AfterScroll = [this](TDataSet&) {
        // While an editor is up the counter is above zero and the cell is not moved. A window that
        // is not visible, for instance during loading, is left alone too.
        if (NAutoFields && NAutoFields->isChecked() && isVisible() && FIsInKeyPress == 0) NextField();
        // The rejected-series search follows the row only while the table's controls are enabled,
        // so the cursor jumps in DelRecord do not drag it along.
        if (isVisible() && !FDoc->TaThis.ControlsDisabled()) FollowRowInBadSeriesSearch(FDoc->TaThis);
    };
    auto* bad = new QMenu(this);
    bad->setObjectName(QStringLiteral("MenuBadSEries"));
    bad->addAction(QStringLiteral("Забракованные серии по данному коду "), this, [this] { NBadSeriesToNNClick(); })
        ->setObjectName(QStringLiteral("N5"));
    bad->addAction(QStringLiteral("Поиск в браке по выбранной серии"), this, [this] { NGetBadSeriesClick(); })
        ->setObjectName(QStringLiteral("NGetBadSeries"));
    bad->addAction(QStringLiteral("Забракованные серии по всему документу"), this, [this] { ActionBadSeriesAllExecute(); })
        ->setObjectName(QStringLiteral("NCheckBadSEries"));
    bad->addSeparator();
    NFilterAll = bad->addAction(QStringLiteral("Фильтровать все с браком"));
    NFilterAll->setObjectName(QStringLiteral("NFilterAll"));
    NFilterAll->setCheckable(true);
    // The signal triggered comes from a user's choice, not from setChecked. Setting the kinds here
    // therefore does not run their own handlers, and the filter is applied once for all of them.
    connect(NFilterAll, &QAction::triggered, this, [this](bool On) {
        for (QAction* k : BadSeriesKindItems) k->setChecked(On);
        applyRowFilter();
        if (FAutoShowSumma) ShowSummary();
    });
    QStringList kinds;
    // If the captions cannot be read, the list stays empty and the menu simply has no kinds to
    // filter by.
    try {
        kinds = BadSeriesKindCaptions(DM()->Statements());
    } catch (const Exception&) {
    }
    // The order of the captions matters: applyRowFilter takes item i for kind i + 1, so the items
    // have to be stored in the order in which they are read.
    for (int i = 0; i < kinds.size(); ++i) {
        QAction* k = bad->addAction(kinds[i]);
        k->setObjectName(QStringLiteral("NBadSeriaKind%1").arg(i + 1));
        k->setCheckable(true);
        connect(k, &QAction::triggered, this, [this](bool On) {
            // Clearing one kind also clears the common item, as no longer all of them are shown.
            // The other kinds keep their marks, because setChecked does not emit triggered.
            if (!On) NFilterAll->setChecked(false);
            applyRowFilter();
            if (FAutoShowSumma) ShowSummary();
        });
        BadSeriesKindItems << k;
    }
    bad->addSeparator();
    bad->addAction(QStringLiteral("Разместить в отчете по выявленным забракованным сериям (ручной набор)"), this, [this] { N32Click(); })
        ->setObjectName(QStringLiteral("N32"));
    // The pricing, export, VAT and rejected-series buttons all hang on this toolbar. If it is not
    // found, none of them is made.
    if (auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBarButtons"))) {
        buildPricingMenu(bar);
        buildExportMenu(bar);
        MenuNDSControl = new QMenu(QStringLiteral("Визуальный контроль ставки НДС"), this);
        MenuNDSControl->setObjectName(QStringLiteral("MenuNDSControl"));
        // Ties each VAT item to a flag of the document through a member pointer. The entry without
        // a flag must stay first: the handlers of the rates copy the pointer none when they are
        // connected, and it has to be set by then.
        const struct {
            const char* Name;
            const char* Caption;
            bool TOutInvoiceDocument::* Flag;
        } vat[] = {{"NNdsControlNone", "Нет", nullptr},
                   {"NNDSControl0", "0%", &TOutInvoiceDocument::NDSControl0},
                   {"NNDSControl10", "10%", &TOutInvoiceDocument::NDSControl10},
                   {"NNDSControl18", "18%", &TOutInvoiceDocument::NDSControl18}};
        QList<QAction*> rates;
        QAction* none = nullptr;
        for (const auto& v : vat) {
            QAction* a = MenuNDSControl->addAction(QString::fromUtf8(v.Caption));
            a->setObjectName(QLatin1String(v.Name));
            a->setCheckable(true);
            if (!v.Flag) {
                none = a;
                continue;
            }
            rates << a;
            // Here toggled is used, which also fires on setChecked, so clearing the rates from the
            // "Нет" item resets their flags too. Several rates may be on together: checking 10%
            // leaves 18% as it was and only clears "Нет".
            connect(a, &QAction::toggled, this, [this, a, flag = v.Flag, none](bool On) {
                FDoc.get()->*flag = On;
                if (On) none->setChecked(false);
                GridRSNakl->viewport()->update();
            });
        }
        // Checked before its handler is connected, so this first setting does not touch the rates.
        none->setChecked(true);
        // Connected after the loop, when the copied list holds all the rates. Clearing this item
        // does nothing, which stops the two handlers from calling each other in circles.
        connect(none, &QAction::toggled, this, [rates](bool On) {
            if (On)
                for (QAction* a : rates) a->setChecked(false);
        });
        auto* nds = new QToolButton(bar);
        nds->setObjectName(QStringLiteral("BtnNDSControl"));
        nds->setText(QStringLiteral("НДС"));
        nds->setToolTip(MenuNDSControl->title());
        nds->setMenu(MenuNDSControl);
        nds->setPopupMode(QToolButton::InstantPopup);
        bar->addWidget(nds);
        auto* b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("BtnBadSeries"));
        b->setText(QStringLiteral("Забраковки"));
        b->setToolTip(QStringLiteral("Работа с забракованными сериями"));
        b->setMenu(bad);
        b->setPopupMode(QToolButton::InstantPopup);
        bar->addWidget(b);
    }
}

// Scans the whole invoice for rejected series and shows a report. The filter is cleared even when
// no invoice is open, before the check that ends the method.
void TOutInvoiceForm::ActionBadSeriesAllExecute()
{
    // The scan starts with no rejected-series filter.
    if (NFilterAll) NFilterAll->setChecked(false);
    for (QAction* k : BadSeriesKindItems) k->setChecked(false);
    applyRowFilter();
    if (!IsOpened()) {
        CreateHintW(QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос"), QStringLiteral(" "));
        return;
    }
    // The grid is detached so that it does not follow the cursor during the scan. Both the normal
    // path and the error path attach it again; a new way out of this method has to do the same.
    GridRSNakl->SetDataSet(nullptr);
    TBadSeriesScan scan;
    try {
        TMyWait wait(QStringLiteral("Идет сканирование накладной на забракованные серии"), nullptr, nullptr, true);
        wait.SetProgressBounds(0, FDoc->TaThis.RecordCount());
        wait.ShowProgress();
        // Rows are counted from 0, so row 0 moves the bar to 1. The returned value says whether to
        // go on: false once the user has asked to stop.
        scan = ScanBadSeries(DM(), *FDoc, [&wait](int Row, const QString& Status) {
            wait.SetProgressBarPosition(Row + 1);
            if (!Status.isEmpty()) wait.SetText(Status);
            // Lets the wait window handle its events; without this a click on its stop button
            // would not be noticed during the scan.
            QCoreApplication::processEvents();
            return !wait.Stopped();
        });
    } catch (const Exception& e) {
        GridRSNakl->SetDataSet(&FDoc->TaThis);
        ShowUserError(e, QStringLiteral("Ошибка при сканировании забракованных серий"));
        return;
    }
    GridRSNakl->SetDataSet(&FDoc->TaThis);
    // A stopped scan gives no report, as it would cover only a part of the rows.
    if (scan.Stopped) return;
    const QString report = BadSeriesReport(scan);
    if (report.isEmpty()) CreateHintI(QStringLiteral("Забракованных серий не найдено"), QStringLiteral("!"));
    else CreateHintW(report, QStringLiteral("!"));
}

// Opens the goods movement window for the current row. The checks go from an open table over a
// non-empty one to a goods code that is not 0, each with its own message, and nothing is created
// until they have passed.
void TOutInvoiceForm::NDvigNNClick(bool WithCard)
{
    if (!IsOpened()) return CreateHintW(QStringLiteral("Таблица не активна"), QStringLiteral(" ")), void();
    TClientDataSet& t = FDoc->TaThis;
    if (t.IsEmpty()) return CreateHintW(QStringLiteral("Таблица пуста"), QStringLiteral(" ")), void();
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    if (goods == 0) return CreateHintW(QStringLiteral("Код товара не указан"), QStringLiteral(" ")), void();
    // The window is found by its class name at run time, so a program without that form gets a
    // message instead.
    if (!FindProjectFormClass(QStringLiteral("TDvigNNForm")))
        return CreateHintW(QStringLiteral("Неизвестная форма TDvigNNForm\r\nОбратитесь в техподдержку!"), QStringLiteral(" ")), void();
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    QWidget* w = CreateProjectForm(QStringLiteral("TDvigNNForm"), nullptr);
    if (!w) return;
    // The new window is known only as a QWidget. It is asked for each interface, and a value whose
    // interface it does not support is left out.
    IInterfaceIDStorage* st = nullptr;
    IInterfaceIDGoods* g = nullptr;
    IInterfaceIDCards* c = nullptr;
    IInterfaceOpen* o = nullptr;
    if (SupportsInterface(w, st)) st->SetIDStorage(storageID());
    if (SupportsInterface(w, g)) g->SetIDGoods(goods);
    if (WithCard && SupportsInterface(w, c)) c->SetIDCards(t.FieldByName(QStringLiteral("ID_CARDS"))->AsLargeInt());
    // Open comes last, when storage, goods and, if wanted, the card have been handed over.
    if (SupportsInterface(w, o)) o->Open(0, t.FieldByName(QStringLiteral("ID"))->AsLargeInt());
    ApplyChildFormStyle(w);
    w->show();
}

void TOutInvoiceForm::PopupMenuToolBarsPopup(QMenu* Menu) { FillToolBarsMenu(Menu, this, FixedBars()); }

// Shows the number and date of the waybill that contains this invoice. The labels are set to
// dashes first, so a closed invoice, one without an id, an invoice on no waybill and a failed
// query do not leave the data of an earlier one standing.
void TOutInvoiceForm::CheckWaybillInfo()
{
    if (!LabWaybillInfoNum) return;
    LabWaybillInfoNum->setText(QStringLiteral("-"));
    LabWayBillInfoDT->setText(QStringLiteral("-"));
    if (!IsOpened() || FDoc->ActiveID() == 0) return;
    try {
        TClientDataSet w;
        DM()->Statements().ReadQuery(&w,
                                     QStringLiteral("select a.id,a.date_doc,a.number_doc,a.comments from waybills a join waybill_rows b "
                                                    "on b.id_waybills = a.id where b.id_out_invoices = :ID"),
                                     {Variant(FDoc->ActiveID())});
        if (w.IsEmpty()) return;
        // Only the record the cursor stands on after reading is shown, even if the invoice is on
        // several waybills.
        LabWaybillInfoNum->setText(w.FieldByName(QStringLiteral("NUMBER_DOC"))->AsString());
        LabWayBillInfoDT->setText(w.FieldByName(QStringLiteral("DATE_DOC"))->AsString());
    } catch (const Exception& e) {
        CreateHintE(QStringLiteral("Не могу обновить информацию о путевых листах в шапке накладной:") + QChar(13) + QStringLiteral("Ошибка: ") +
                        e.Message(),
                    QStringLiteral(" "));
    }
}

// QMainWindow calls this for the context menu of its toolbars and takes over the returned menu, so
// a fresh one is made for each call.
QMenu* TOutInvoiceForm::createPopupMenu()
{
    auto* m = new QMenu(this);
    m->setObjectName(QStringLiteral("PopupMenuToolBars"));
    PopupMenuToolBarsPopup(m);
    return m;
}

void TOutInvoiceForm::NNacFromSpecClick()
{
    if (!IsOpened()) return;
    // The test below looks at the document's header, so the values in the window have to be copied
    // there first.
    headerToDocument();
    // Either of the two is enough; the message appears only when both are 0.
    if (FDoc->Header.IdOrgs == 0 && FDoc->Header.IdContracts == 0) {
        CreateHintW(QStringLiteral("Необходимо указать контрагента или договор"), QStringLiteral(" "));
        return;
    }
    // The selected rows, or all of them when none is selected.
    const bool selected = SelectedCount() > 0;
    // With nothing selected the callback accepts all rows and does not look at Selection, which
    // may be null in that case.
    FDoc->PriceRowsFromSpec([this, selected](int64_t Row) { return !selected || Selection->GetIsSelected(QString::number(Row)); });
    SetDocIsChanged(true);
    if (FAutoShowSumma) ShowSummary();
}

// Searches by series and goods code together, while NBadSeriesToNNClick passes the goods code
// alone.
void TOutInvoiceForm::NGetBadSeriesClick()
{
    if (!IsOpened() || FDoc->TaThis.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"), QStringLiteral(" "));
        return;
    }
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithSeria(FDoc->TaThis.FieldByName(QStringLiteral("SERIA"))->AsString()).WithGoods(FDoc->TaThis.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()));
}
