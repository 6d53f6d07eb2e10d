// The value windows of the incoming invoice grid: a key typed on a cell,
// Enter or "Редактировать поле" opens the column's editor over the cell.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceGridEdit.h"

#include "core/ErrorHandler.h"
#include "core/gui/Prompts.h"
#include "datamodule/Barcodes.h"
#include "goods/PricingRules.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/RefElements.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QComboBox>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {

// Turns a key on a grid cell into a small value window and writes the answer into the current row.
// The key filter passes the key to EditSelectedField, which picks an editor by column, key and
// quantity, shows it over the cell, and puts the row into edit state only after the answer is
// accepted. Most editors then end in a shared step that posts the row, refreshes the sums and
// passes on the closing key. The counter IsInKeyPress blocks further keys while a directory window
// is open.
const QString kInInvoiceFormGridEditSection = QStringLiteral("TInInvoiceForm");

// Sends the keys typed on the grid to the form's editor.
class TGridKeys : public QObject {
public:
    // The form is the filter's parent, so the filter is deleted with it and the stored pointer
    // needs no ownership.
    TGridKeys(TInInvoiceForm* Form) : QObject(Form), m_form(Form) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(Event);
        // Keys are swallowed, not passed on, while a directory window is open, so a second editor
        // cannot start on the same row.
        if (m_form->IsInKeyPress > 0) return true;
        // Combinations with Ctrl or Alt stay with the grid and its shortcuts.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        const QString text = k->text();
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        const bool backspace = k->key() == Qt::Key_Backspace;
        // Arrows, Tab and function keys carry no printable text and go on to the grid. Enter and
        // Backspace are control characters, which is why they are tested by key code first.
        if (!enter && !backspace && (text.isEmpty() || !text[0].isPrint())) return false;
        TInCellKey key;
        key.Char = enter ? QChar(13) : backspace ? QChar(8) : text[0];
        key.Backspace = backspace;
        // True stops the key here; false lets the grid handle it as usual.
        return m_form->EditSelectedField(key);
        (void)Watched;
    }

private:
    TInInvoiceForm* m_form;
};

// The default directory choice: the producers, countries or certifiers
// window filtered by the typed text.
int64_t selectInDirectory(TInCellEditor Kind, const QString& Filter, int64_t Country)
{
    std::unique_ptr<TznRefElement> e;
    QString filter = Filter;
    switch (Kind) {
        case TInCellEditor::Producer:
            e = std::make_unique<Tk5RefElementProducers>();
            // The country goes into the filter as a separate line: the text "abc" with country 7
            // becomes "abc", "0" and "7", divided by line breaks.
            if (Country) filter += QStringLiteral("\r\n0\r\n") + QString::number(Country);
            break;
        case TInCellEditor::Country: e = std::make_unique<Tk5RefElementCountries>(); break;
        default: e = std::make_unique<Tk5RefElementSertif>(); break;
    }
    e->SetFilterString(filter);
    // 0 means that nothing was chosen, and the caller then leaves the row alone.
    return e->SelectDialog() ? e->IDInt() : 0;
}

}  // namespace

void TInInvoiceForm::buildGridEditing()
{
    Grid->installEventFilter(new TGridKeys(this));
    // A handler set earlier is kept; the directory windows are only the default.
    if (!SelectFromDirectory) SelectFromDirectory = selectInDirectory;
}

// Returns true when the key is used up, which includes a cancelled window, a refused value and a
// handled error. False means that no editor applies and the grid may act on the key.
bool TInInvoiceForm::EditSelectedField(const TInCellKey& Key)
{
    if (IsInKeyPress > 0) return true;
    TDataSet& t = m_doc->TaThis;
    if (Grid->ReadOnly() || !Grid->isEnabled() || !t.Active()) return false;
    TField* field = Grid->SelectedField();
    if (!field) return false;
    const QString name = field->FieldName().toUpper();
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    // A missing denominator counts as 1, so the fraction can be built for a row whose quantity is
    // not filled in yet.
    const TRational quantity(F("QUANTITY")->AsLargeInt(),
                             F("QUANTITY_DNMR")->AsInteger() ? int32_t(F("QUANTITY_DNMR")->AsInteger()) : 1);
    const TInCellEditor kind = InInvoiceCellEditor(name, Key, quantity.Numerator != 0);
    if (kind == TInCellEditor::None) return false;
    // Without rows there is no cell to write to, so only the two editors that choose goods may
    // open.
    if (t.IsEmpty() && kind != TInCellEditor::CodeGoods && kind != TInCellEditor::IDGoods) return false;

    const QRect screenCell = Grid->SelectedCoord();
    // The grid gives the cell in screen coordinates, while the value windows are placed relative
    // to the grid.
    const QRect cell(Grid->mapFromGlobal(screenCell.topLeft()), screenCell.size());
    // However a value window closes, the keys go back to the grid's cell.
    struct TBackToGrid {
        QPointer<TznDBGrid> G;
        ~TBackToGrid()
        {
            if (G && G->isVisible() && G->isEnabled()) {
                G->activateWindow();
                G->setFocus(Qt::OtherFocusReason);
            }
        }
    } backToGrid{Grid};
    // Taken before any editor touches the row: it decides later whether this call may post the
    // row, or cancel it after an error.
    const bool wasEditing = t.State() == dsEdit || t.State() == dsInsert;
    const int column = Grid->SelectedIndex();
    const QString typed = Key.IsEmpty() || Key.Backspace ? QString() : QString(Key.Char);
    // Stays 0 until a value window is accepted, so editors without one send no closing key.
    int lastKey = 0;
    const auto edit = [&] {
        if (t.State() != dsEdit && t.State() != dsInsert) t.Edit();
    };
    // The common ending: the row is posted unless it was being edited, the
    // arrow that closed the window moves on.
    const auto finish = [&](bool Post = true) {
        if (Post && !wasEditing && (t.State() == dsEdit || t.State() == dsInsert)) m_doc->PostRow();
        SetDocIsChanged(true);
        if (m_doc->AutoShowSumma) ShowSummary();
        if (Grid->SelectedIndex() != column) Grid->SetSelectedIndex(column);  // the post may have reset the cell
        // Sent after the column is restored, so the arrow moves from the edited cell and not from
        // wherever the post left the selection.
        SendLastKeyToGrid(Grid, lastKey);
    };
    // Returns false on cancel and leaves Text untouched. Prepare runs after the start text is set
    // and before the window opens, so it can still adjust both.
    const auto askText = [&](const QString& Start, bool Button, bool Digits, QString& Text,
                             const std::function<void(TGetValStringForm&)>& Prepare = {}) {
        TGetValStringForm dlg(this);
        dlg.SetButtonVisible(Button);
        if (Digits)
            dlg.Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), dlg.Edit));
        dlg.Edit->setText(Start);
        if (Prepare) Prepare(dlg);
        dlg.SetCoord(Grid, cell, true, false);
        if (dlg.exec() != QDialog::Accepted) return false;
        lastKey = dlg.LastKey;
        Text = dlg.Edit->text();
        return true;
    };
    // Accepts a comma or a dot as the decimal sign: " 12,5 " gives 12.5. Empty or non-numeric text
    // gives false, and the callers then leave the row unchanged.
    const auto number = [](QString Text, double& V) {
        bool ok = false;
        V = Text.replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
        return ok;
    };
    const auto registryPrice = [&] {
        edit();
        rowRegistryPrice();
    };
    // A snapshot of the row's prices and rates; the calculations work on this copy, so a refused
    // value never reaches the dataset.
    const auto prices = [&] {
        TInCellPrices p;
        p.Price = F("PRICE")->AsCurrency();
        p.PriceOut = F("PRICE_OUT")->AsCurrency();
        p.PriceFirst = F("PRICE_FIRST")->AsCurrency();
        p.PriceRegistry = F("PRICE_REGISTRY")->AsCurrency();
        p.PriceRP = F("PRICE_RP")->AsCurrency();
        p.NDS = F("NDS")->AsInteger();
        p.NDSOut = F("NDS_OUT")->AsInteger();
        p.Quantity = quantity;
        p.QuantityDnmr = F("QUANTITY_DNMR")->AsInteger();
        return p;
    };
    // Only prices that differ are written, so untouched fields get no needless assignment. Rates
    // and quantity are inputs of the calculation and are not written back.
    const auto writePrices = [&](const TInCellPrices& Old, const TInCellPrices& New) {
        edit();
        if (New.Price != Old.Price) F("PRICE")->SetAsCurrency(New.Price);
        if (New.PriceOut != Old.PriceOut) F("PRICE_OUT")->SetAsCurrency(New.PriceOut);
        if (New.PriceFirst != Old.PriceFirst) F("PRICE_FIRST")->SetAsCurrency(New.PriceFirst);
        if (New.PriceRegistry != Old.PriceRegistry) F("PRICE_REGISTRY")->SetAsCurrency(New.PriceRegistry);
    };

    try {
        switch (kind) {
            case TInCellEditor::Markup: {
                TAppIniFile* local = AppIniFile();
                TGetValForm dlg(this);
                // The rounding choices are kept per column, since the field name is part of the
                // key: PRICE_OUT uses GetValEditRovnPRICE_OUT.
                dlg.EditRovn->setCurrentIndex(local ? local->ReadInteger(kInInvoiceFormGridEditSection, QStringLiteral("GetValEditRovn") + name, 0) : 0);
                dlg.EditRovnUp->setChecked(local && local->ReadBool(kInInvoiceFormGridEditSection, QStringLiteral("GetValEditRovnUp") + name, false));
                // Only a digit is carried into the number window; another key opens it without
                // that character.
                if (Key.IsDigit()) dlg.EditValue->setText(typed);
                dlg.SetCoord(Grid, cell, true, false);
                if (dlg.exec() != QDialog::Accepted) return true;
                lastKey = dlg.LastKey;
                double p = 0;
                if (!number(dlg.EditValue->text(), p)) return true;
                const int mode = dlg.EditRovn->currentIndex();
                const bool up = dlg.EditRovnUp->isChecked();
                // Stored before the calculation, so the choices are remembered even if the markup
                // is then refused.
                if (local) {
                    local->WriteInteger(kInInvoiceFormGridEditSection, QStringLiteral("GetValEditRovn") + name, mode);
                    local->WriteBool(kInInvoiceFormGridEditSection, QStringLiteral("GetValEditRovnUp") + name, up);
                }
                const TPricingRules rules;
                TInCellPrices row = prices();
                // prices() leaves this member unset, so the price without tax is worked out here
                // before the copy for comparison is taken.
                row.PriceNoNDS = rules.GetSummary(stSummaryNoNDS, row.Price, row.NDS);
                const TInCellPrices old = row;
                // 0 when the rounding setting is off or there are no settings; otherwise the row's
                // quantity denominator.
                const int divisor = m_ini && m_ini->CheckDivnRound() ? F("QUANTITY_DNMR")->AsInteger() : 0;
                // Captures row by reference and so uses the prices it holds at the moment of the
                // call, not those at the time the lambda was made.
                const auto firstPrice = [&](double P) {
                    const Currency sup = F("PRICE_SUP")->AsCurrency();
                    // The supplier's price is the base when it is set, otherwise the row's own:
                    // with PRICE_SUP 0 and Price 100 the base is 100.
                    return rules.GetOutPriceFromFirstPercent(
                        P, sup != Currency() ? sup : row.Price, row.PriceFirst, row.PriceRegistry, row.PriceRP,
                        row.NDSOut, F("NDS_SUP")->AsInteger(), F("ISLIVENEED")->AsInteger(), F("ISNARCOTIC")->AsInteger(),
                        m_doc->FIsWHSStorage, m_doc->fFirstNacenType, m_doc->fFirstPercentFormulaGNVLS);
                };
                if (!ApplyInMarkupCell(name, p, mode, up, divisor, m_ini ? int(m_ini->FirstPercentFormula()) : 0, row,
                                       firstPrice))
                    return true;
                writePrices(old, row);
                finish();
                return true;
            }
            case TInCellEditor::Amount: {
                TGetVal1Form dlg(this);
                if (Key.IsDigit()) dlg.EditValue->setText(typed);
                dlg.SetCoord(Grid, cell, true, false);
                if (dlg.exec() != QDialog::Accepted) return true;
                lastKey = dlg.LastKey;
                double v = 0;
                if (!number(dlg.EditValue->text(), v)) return true;
                TInCellPrices row = prices();
                const TInCellPrices old = row;
                // False leaves the dataset untouched, because nothing has been written or put into
                // edit state yet.
                if (!ApplyInAmountCell(name, v, m_ini && m_ini->IsNDSOut(), row)) return true;
                writePrices(old, row);
                finish();
                return true;
            }
            case TInCellEditor::Barcode:
            case TInCellEditor::GTIN: {
                QString text;
                if (!askText(typed, true, false, text, [&](TGetValStringForm& d) {
                        // For GTIN a received barcode replaces the whole text of the edit; the
                        // user still has to accept the window.
                        if (kind == TInCellEditor::GTIN)
                            InstallBarcodeReceiver(&d, [&d](const QString& Code) { d.Edit->setText(Code); });
                    }))
                    return true;
                // The barcode is checked against the row only if the row has goods and the text is
                // neither empty nor the one already there. Clearing the barcode or accepting it
                // unchanged therefore needs no check.
                if (kind == TInCellEditor::Barcode && F("ID_GOODS")->AsLargeInt() != 0 && !text.trimmed().isEmpty() &&
                    text.trimmed() != F("BarCode")->AsString() && !BarcodeFitsRow(text.trimmed()))
                    return true;
                edit();
                if (kind == TInCellEditor::Barcode) {
                    F("BarCode")->SetAsString(text);
                    // Must follow the assignment above, since the registry price is looked up with
                    // the barcode read from the row.
                    registryPrice();
                } else {
                    F("GTIN")->SetAsString(InInvoiceGTINFromText(text));
                }
                finish();
                return true;
            }
            case TInCellEditor::CodeGoods: {
                QString text;
                if (!askText(typed, false, false, text)) return true;
                // Blank text is ignored. The shared ending is not used here, so SetCODEGoods has
                // to do whatever follows the choice.
                if (!text.trimmed().isEmpty()) SetCODEGoods(text.trimmed());
                return true;
            }
            case TInCellEditor::IDGoods: {
                QString text;
                if (!askText(Key.IsDigit() ? typed : QString(), true, true, text)) return true;
                bool ok = false;
                const int64_t id = text.trimmed().toLongLong(&ok);
                // Empty text, or digits too long for 64 bits, fail to convert and are passed on as
                // 0.
                SetIDGoods(ok ? id : 0);
                // The price is looked up only if the row really took the typed ID; a refused
                // choice, an empty grid or ID 0 skips it.
                if (t.Active() && !t.IsEmpty() && F("ID_GOODS")->AsLargeInt() == id && id) {
                    registryPrice();
                    // Unlike the shared ending, this posts the row even if it was being edited
                    // before the window opened.
                    if (t.State() == dsEdit || t.State() == dsInsert) m_doc->PostRow();
                }
                return true;
            }
            case TInCellEditor::Quantity: {
                QString text;
                if (!askText(typed, true, false, text)) return true;
                edit();
                F("QUANTITY_STRING")->SetAsString(text.trimmed());
                // The row is left in edit state after a quantity, while the sums and the closing
                // key are handled as usual.
                finish(false);
                return true;
            }
            case TInCellEditor::Date:
            case TInCellEditor::IndividualOrder: {
                // Enter opens the window on the cell's text, a typed key starts it anew.
                QString text;
                if (!askText(Key.IsEmpty() ? field->DisplayText() : typed, false, false, text)) return true;
                if (kind == TInCellEditor::IndividualOrder) {
                    edit();
                    field->SetAsInteger(InInvoiceIndividualOrderFromText(text));
                    finish();
                    return true;
                }
                const TTypedDate d = InInvoiceDateFromText(text);
                // Tested before the row enters edit state, so a wrong date leaves the cell and the
                // row's state as they were.
                if (!d.Ok) {
                    alert(QStringLiteral("Неправильно указана дата!\r\n") + d.Error, windowTitle(), mtError);
                    return true;
                }
                edit();
                // Empty text makes the field null, which is not the same as storing a zero date.
                if (d.Empty) field->Clear();
                else field->SetAsDateTime(d.Value);
                finish();
                return true;
            }
            case TInCellEditor::Producer:
            case TInCellEditor::Country:
            case TInCellEditor::Certifier:
            case TInCellEditor::AnalizeCertifier: {
                QString filter = typed;
                // Line breaks divide the parts of a directory filter, so a typed control character
                // must not get into it.
                filter.remove(QChar('\r')).remove(QChar('\n')).remove(QChar('\t'));
                // Lowered by the destructor on each way out of this case, exceptions included; a
                // counter left raised would block the grid's keys for good.
                ++IsInKeyPress;
                struct Lower {
                    int& N;
                    ~Lower() { --N; }
                } lower{IsInKeyPress};
                // The row is not in edit state while the directory is open, unless it was before,
                // so choosing nothing leaves no trace.
                const int64_t id = SelectFromDirectory(kind, filter, 0);
                if (!id) return true;
                edit();
                if (kind == TInCellEditor::Producer) {
                    ApplyProducer(id);
                } else if (kind == TInCellEditor::Country) {
                    m_doc->SetRecordCountry(id);
                    // After a country, the producer is asked for among that country's producers.
                    // Leaving this second window empty keeps the new country and the old producer.
                    if (const int64_t producer = SelectFromDirectory(TInCellEditor::Producer, QString(), id))
                        ApplyProducer(producer);
                } else if (kind == TInCellEditor::Certifier) {
                    m_doc->SetRecordIDCertif(id);
                } else {
                    m_doc->SetRecordIDAnalize(id);
                }
                finish();
                return true;
            }
            case TInCellEditor::None: break;
        }
    } catch (...) {
        // Drops only an edit begun by this call. If the user was already editing the row, it stays
        // open with its values, including those written before the error.
        if (!wasEditing && (t.State() == dsEdit || t.State() == dsInsert)) t.Cancel();
        HandleCurrentException(this);
        return true;
    }
    return false;
}

// Looks up the registry price from the row's current goods, producer, barcode and dates, so those
// fields must be written first. Callers put the row into edit state beforehand.
void TInInvoiceForm::rowRegistryPrice()
{
    TDataSet& t = m_doc->TaThis;
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    const TDateTime supDate = F("DATE_DOC_SUP")->IsNull() ? 0 : F("DATE_DOC_SUP")->AsDateTime();
    // The supplier's document date counts when it is filled in; a null or zero one gives way to
    // the invoice's own date.
    m_doc->SetRecordPriceRegistry(F("ID_GOODS")->AsLargeInt(), F("ID_PRODUCERS")->AsLargeInt(), F("BarCode")->AsString(),
                                  F("GTIN")->AsString(),
                                  F("date_producer_out")->IsNull() ? 0 : F("date_producer_out")->AsDateTime(),
                                  supDate != 0 ? supDate : m_doc->Header.DateDoc, F("ISLIVENEED")->AsInteger() != 0);
}

// The order matters: the producer is set first, the barcode may follow from it, and the registry
// price comes last because it reads both from the row.
void TInInvoiceForm::ApplyProducer(int64_t ID)
{
    TDataSet& t = m_doc->TaThis;
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    m_doc->SetRecordProducer(ID);
    // Only a row whose ID is still 0 may get another barcode, and only with the setting on.
    if (ID && F("ID")->AsLargeInt() == 0 && m_ini && m_ini->GenBarcodeWithBPList()) {
        TBarcodes codes(m_doc->Database(), m_ini);
        const QString barcode = F("BarCode")->AsString();
        const int64_t card = F("ID_CARDS")->AsLargeInt();
        // Replaces a barcode only if it is empty or equals the one made from the row's card; one
        // that came from elsewhere is kept.
        if (barcode.isEmpty() || (card && barcode == codes.GetBarcode(idtCards, card))) {
            const QString producers = codes.GetBarcodeFromBPList(ID, F("ID_GOODS")->AsLargeInt());
            // If the list has no barcode for this producer and goods, the present one stays.
            if (!producers.isEmpty()) F("BarCode")->SetAsString(producers);
        }
    }
    rowRegistryPrice();
}
