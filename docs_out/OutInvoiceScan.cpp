/*
 * Turns a scanned or typed code into rows or marks of an open outgoing invoice. SetBarcode posts a
 * pending edit, checks that the code fits its column and then sends it by length to the goods path
 * or the mark path. The goods path asks the host for batches and writes them off through
 * addBatchRow or SetQuantity, while the mark path tries each kind of mark in a fixed order and
 * ends in AddMarkToRow. Both work on the current row of TaThis, so searches run on cloned cursors
 * and the row is located before it is changed. ClearInvoiceMarks stands apart and empties the
 * marks of a whole document.
 */
#include "docs_out/OutInvoiceScan.h"

#include "cash/CashModel.h"
#include "core/ClientDataSet.h"
#include "core/MathUtils.h"
#include "core/TextScan.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/MdlpCodes.h"
#include "db/ColumnCheck.h"
#include "docs_out/OutInvoiceDocument.h"
#include "settings/MyDBIniFile.h"
#include "docs_out/DocsOutHelpers.h"

namespace {
const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

// The length test comes first, so for a code of another length GoodsCode and Weight keep what the
// caller put in them. With prefix 22 and Length 5, 2200123012505 splits into 22, 00123, 01250 and
// the check digit: goods code 123, weight 1.25.
bool ParseOutWeightBarcode(const QString& Code, const QString& Prefix, int Length, QString& GoodsCode, TRational& Weight)
{
    // The till also takes 12 characters; an invoice takes the full EAN-13 only.
    return Code.size() == 13 && ParseWeightedBarcode(Code, Prefix, Length, GoodsCode, Weight);
}

int ClearInvoiceMarks(TOutInvoiceDocument& Doc)
{
    TClientDataSet& m = Doc.CDSMarks;
    // Nothing to remove leaves the rows and DocIsChanged as they were.
    if (!m.Active() || m.IsEmpty()) return 0;
    int removed = 0;
    // Delete changes which record is current, so the loop seeks the last one again each time and
    // ends when the set is empty.
    for (m.Last(); !m.IsEmpty(); m.Last()) {
        const int64_t id = m.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // A nonzero ID belongs to a mark already stored in the database, so it is queued for the
        // save to delete. A mark with ID 0 was added since and just disappears from memory.
        if (id != 0 && Doc.CDSMarksDel.Active()) Doc.CDSMarksDel.AppendRecord({Variant(id)});
        m.Delete();
        ++removed;
    }
    TClientDataSet& t = Doc.TaThis;
    if (t.Active()) {
        // A half-made edit is posted before the loop below moves the cursor away from it.
        if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
        // The row is remembered by its key because the loop ends past the last row; 0 stands for
        // an empty invoice.
        const int64_t current = t.IsEmpty() ? 0 : t.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
        for (t.First(); !t.Eof(); t.Next()) {
            // Rows that already count no marks are left without an edit.
            if (t.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger() == 0) continue;
            t.Edit();
            t.FieldByName(QStringLiteral("MARKS_COUNT"))->SetAsInteger(0);
            t.Post();
        }
        if (current != 0) t.Locate(QStringLiteral("IDPRIMARY"), Variant(current));
    }
    Doc.DocIsChanged = true;
    return removed;
}

// ---------------------------------------------------------------------------

void TOutInvoiceScanner::sound(const char* Name)
{
    // A host that set no sound function simply stays silent, so callers needn't test for one.
    if (m_host.PlaySound) m_host.PlaySound(QString::fromLatin1(Name));
}

void TOutInvoiceScanner::alert(TScanAlert Kind, const QString& Text, const QString& Header, int Seconds)
{
    if (m_host.Alert) m_host.Alert(Kind, Text, Header, Seconds);
}

// Without an Ask function the answer is no, so a scan that needs consent changes nothing.
bool TOutInvoiceScanner::ask(const QString& Question) { return m_host.Ask && m_host.Ask(Question); }

// The key of the current row, or 0 when there is none; restoreRow takes that 0 as "stay where you
// are".
int64_t TOutInvoiceScanner::currentRow() const
{
    TClientDataSet& t = m_doc.TaThis;
    return t.Active() && !t.IsEmpty() ? t.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt() : 0;
}

QString TOutInvoiceScanner::rowText(const char* Field) const
{
    return m_doc.TaThis.FieldByName(QString::fromLatin1(Field))->AsString();
}

// The search runs on a clone, so a miss leaves the user's current row alone. A hit makes the first
// matching row current, which AddMarkToRow then relies on.
bool TOutInvoiceScanner::locateRow(const QString& Field, const QString& Value)
{
    // An empty value would match the first row whose field is blank, so it counts as not found.
    if (Value.isEmpty()) return false;
    TClientDataSet c;
    c.CloneCursor(&m_doc.TaThis, true);
    for (c.First(); !c.Eof(); c.Next())
        if (c.FieldByName(Field)->AsString() == Value)
            return m_doc.TaThis.Locate(QStringLiteral("IDPRIMARY"), c.FieldByName(QStringLiteral("IDPRIMARY"))->Value());
    return false;
}

void TOutInvoiceScanner::restoreRow(int64_t IdPrimary)
{
    if (IdPrimary != 0) m_doc.TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(IdPrimary));
}

// One batch may stand in several rows, so their quantities are summed: rows of 2 and 1.5 give 3.5,
// with the key of the first of them in FirstRow.
TRational TOutInvoiceScanner::takenOf(int64_t Batch, int64_t* FirstRow) const
{
    TRational taken;
    if (FirstRow) *FirstRow = 0;
    TClientDataSet c;
    c.CloneCursor(&m_doc.TaThis, true);
    for (c.First(); !c.Eof(); c.Next()) {
        if (c.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt() != Batch) continue;
        taken = taken + docsOutRowQuantity(c);
        // The test for 0 keeps the first key found; later rows of the batch add to the sum only.
        if (FirstRow && *FirstRow == 0) *FirstRow = c.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    }
    return taken;
}

void TOutInvoiceScanner::SetBarcode(const QString& Value)
{
    TClientDataSet& t = m_doc.TaThis;
    // An empty code, or a scan while no invoice is open, is dropped without a sound or an alert.
    if (!t.Active() || Value.isEmpty()) return;
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    // The code must fit the column it is looked up in, before any statement binds it.
    const bool mark = Value.size() >= 15;
    // The length picks the column as well as the path: a 13-character code is measured against
    // CARDS.BARCODE, one of 15 or more against OUT_INVOICES_MARKS.BARCODE. A non-empty text is the
    // reason for refusal and ends the scan.
    if (const QString e = ColumnTextError(m_doc.DM() ? m_doc.DM()->FibDB() : nullptr,
                                          QLatin1String(mark ? "OUT_INVOICES_MARKS" : "CARDS"), QStringLiteral("BARCODE"),
                                          Value, mark ? QStringLiteral("Код маркировки") : QStringLiteral("Штрихкод"));
        !e.isEmpty()) {
        sound("InvoiceMarkError");
        alert(TScanAlert::Warning, e, QStringLiteral("Штрихкод"));
        return;
    }
    // The code as it came: its length counts the group separators of a mark.
    if (Value.size() < 15) scanBarcode(Value);
    else scanMark(Value);
}

// ---- goods bar codes

bool TOutInvoiceScanner::addBatchRow(const TScanBatch& B, const TRational& Quantity, Currency BasePrice)
{
    // Works out the price, adds the row through the document, then completes it with the price
    // line, pack capacities and, if still needed, a price. Everything after AddIDInInvoicesRows
    // relies on the new row being the current one in t.
    TClientDataSet& t = m_doc.TaThis;
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    int64_t priceLine = 0;
    const Currency price = m_doc.NewRowPrice(B.Goods, B.Batch, BasePrice, &priceLine);
    // Cleared first, so a text found after a refusal belongs to this call and not to an earlier
    // one.
    m_doc.MSGResult.clear();
    if (!m_doc.AddIDInInvoicesRows(B.Batch, Quantity, price)) {
        if (!m_doc.MSGResult.isEmpty()) alert(TScanAlert::Warning, m_doc.MSGResult);
        return false;
    }
    // Pack capacities: the batch's, or the goods' unless the shop takes them from the cards.
    int cap = B.PlaceCap, cap1 = B.PlaceCap1;
    TMyDBIniFile* ini = m_doc.DM()->Ini();
    if (ini && !ini->EmFromKart()) {
        const TVariantDynArray g = m_doc.DM()->Statements().QueryValues(
            QStringLiteral("select coalesce(place_cap, 0), coalesce(place_cap1, 0) from goods where id = :id"), {Variant(B.Goods)});
        // Goods values replace those of the batch even when they are 0, and a 0 is then not
        // written to the row. If the goods record isn't found, the batch's capacities stay.
        if (!g.empty()) {
            cap = g[0].ToInt();
            cap1 = g[1].ToInt();
        }
    }
    TField* placeCap = t.FieldByName(QStringLiteral("PLACE_CAP"));
    TField* placeCap1 = t.FieldByName(QStringLiteral("PLACE_CAP1"));
    // True when a positive capacity differs from the row's. With 10 in both places the row is
    // neither edited nor recalculated for it.
    const bool caps = (cap > 0 && placeCap->AsInteger() != cap) || (cap1 > 0 && placeCap1->AsInteger() != cap1);
    if (priceLine != 0 || caps) {
        t.Edit();
        if (priceLine != 0) t.FieldByName(QStringLiteral("ID_SPEC"))->SetAsLargeInt(priceLine);
        if (cap > 0) placeCap->SetAsInteger(cap);
        if (cap1 > 0) placeCap1->SetAsInteger(cap1);
        t.Post();
        if (caps) m_doc.SetQuantity(docsOutRowQuantity(t));  // places and sums of the new capacity
    }
    // Without any price yet, the goods' current price at the storage (else anywhere).
    if (t.FieldByName(QStringLiteral("PRICE"))->AsCurrency() == Currency()) {
        // Zero prices are filtered out, and "nulls last" puts a price of the invoice's own storage
        // before one that names no storage.
        const Variant current = m_doc.DM()->Statements().QueryValue(
            QStringLiteral("select first 1 price_current from goods_registries where id_goods = :g and "
                           "(id_storage = :s or id_storage is null) and coalesce(price_current, 0) <> 0 "
                           "order by id_storage nulls last"),
            {Variant(B.Goods), Variant(m_doc.Header.IdStorage)});
        // When no price is found the row stays at zero and still counts as added.
        if (!current.IsEmptyOrNull()) m_doc.SetPrice(m_doc.NewRowPrice(B.Goods, B.Batch, current.ToCurrency()));
    }
    return true;
}

// Tries the code as a weight bar code, then looks for batches. Either one unit goes to the first
// batch with room, or the dialog's quantities are applied.
void TOutInvoiceScanner::scanBarcode(const QString& Code)
{
    TMyDBIniFile* ini = m_doc.DM()->Ini();
    QString goodsCode;
    TRational weight;
    // The weight form is tested first, since such a code carries the goods code inside it and
    // would not be searched for as a whole. Without settings there is no prefix to test, and the
    // code is treated as an ordinary one.
    if (ini && ParseOutWeightBarcode(Code, ini->FloatBarcodePredicate(), ini->FloatBarcodeLength(), goodsCode, weight)) {
        scanWeight(goodsCode, weight);
        return;
    }
    if (!m_host.FindBatches) return;
    TClientDataSet& t = m_doc.TaThis;
    // The batch of the current row is passed on so that the dialog can start on it; 0 means the
    // invoice has no rows.
    const int64_t current = t.IsEmpty() ? 0 : t.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    TScanSearch found = m_host.FindBatches(Code, current);
    if (found.Batches.isEmpty()) {
        sound("InvoiceMarkError");
        alert(TScanAlert::Error, QStringLiteral("Нет в наличии такого товара!"));
        return;
    }
    // Batches are tried in the order found, and the first that can take the unit ends the scan. A
    // batch not yet in the invoice gets a new row of 1.
    if (!found.NeedsChoice) {
        for (const TScanBatch& b : found.Batches) {
            if (b.Balance <= TRational(0)) continue;
            int64_t first = 0;
            const TRational taken = takenOf(b.Batch, &first);
            if (first == 0) {
                addBatchRow(b, TRational(1), b.PriceOut);
                return;
            }
            // One more unit must still fit. With a balance of 5, 4 taken passes and makes 5, while
            // 5 taken moves on to the next batch.
            if (taken <= b.Balance - TRational(1)) {
                // The limit was tested on the sum over all rows of the batch, but the unit is
                // added to its first row: rows of 2 and 3 become 3 and 3.
                if (t.Locate(QStringLiteral("IDPRIMARY"), Variant(first))) m_doc.SetQuantity(docsOutRowQuantity(t) + TRational(1));
                return;
            }
        }
        // Reached when no batch had both stock and room for another unit.
        sound("InvoiceMarkError");
        alert(TScanAlert::Error, QStringLiteral("Нет в наличии такого товара или выбрано всё, что оставалось, в чек!"),
              QStringLiteral(" "), 10);
        return;
    }
    // A cancelled dialog, or a search that offers none, leaves the invoice unchanged.
    if (!found.Choose || !found.Choose(found.Batches)) return;
    for (const TScanBatch& b : found.Batches) {
        if (b.Chosen <= TRational(0)) continue;
        int64_t first = 0;
        takenOf(b.Batch, &first);
        // The chosen number replaces the quantity of the batch's first row: a row of 2 with 5
        // chosen becomes 5, not 7.
        if (first != 0 && t.Locate(QStringLiteral("IDPRIMARY"), Variant(first))) m_doc.SetQuantity(b.Chosen);
        else addBatchRow(b, b.Chosen, b.PriceOut);
    }
}

// Spreads one weight over the batches of the goods in the order the search gave them. Weight is
// passed by value and counts down to what is still to be written off.
void TOutInvoiceScanner::scanWeight(const QString& GoodsCode, TRational Weight)
{
    if (!m_host.FindBatches) return;
    TClientDataSet& t = m_doc.TaThis;
    const int64_t current = t.IsEmpty() ? 0 : t.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
    const TScanSearch found = m_host.FindBatches(GoodsCode, current);
    if (found.Batches.isEmpty()) {
        sound("InvoiceMarkError");
        alert(TScanAlert::Warning, QStringLiteral("Нет в наличии такого товара!"));
        return;
    }
    TMyDBIniFile* ini = m_doc.DM()->Ini();
    const int digits = ini ? ini->CenaDigits() : 2;
    // Each batch gives what it has left beyond what the invoice already takes,
    // one new row per batch, until the weight is written off.
    for (const TScanBatch& b : found.Batches) {
        if (Weight <= TRational(0)) break;
        // With 1.5 to write off and batches having 1 and 2 left, the rows get 1 and 0.5, and the
        // loop ends with Weight at 0.
        const TRational available = b.Balance - takenOf(b.Batch);
        if (available <= TRational(0)) continue;
        const TRational q = TRational::Min(available, Weight);
        // The digits are passed negated, as a power of ten: 2 price digits become -2, which rounds
        // to hundredths.
        const Currency price = Currency::FromDouble(znRoundTo(b.PriceOut.ToDouble(), -digits));
        // A refused row stops the loop, and the weight still open is reported below. Rows added
        // before it stay in the invoice.
        if (!addBatchRow(b, q, price)) break;
        Weight = Weight - q;
    }
    if (Weight > TRational(0)) alert(TScanAlert::Warning, QStringLiteral("Не удалось списать товара в таком количестве"));
}

// ---- marks

void TOutInvoiceScanner::scanMark(const QString& Code)
{
    // The kinds of mark are tried from the strictest form to the loosest: medicine, box code, code
    // beginning with a GTIN, and last the EGAIS mark, which is recognised by the goods of the
    // current row and not by the code. The first that handles the code ends the scan.
    TClientDataSet& t = m_doc.TaThis;
    if (t.IsEmpty()) {
        sound("InvoiceMarkError");
        alert(TScanAlert::Warning, QStringLiteral("Не введено еще ни одного товара, для которого может быть указана марка"));
        return;
    }
    // Kept because a search by bar code may move the current row, and the questions asked after a
    // miss are about the row the user was on.
    const int64_t previous = currentRow();
    // The same mark, whole or as its identifier, is already in the invoice.
    const QString cis = TGisMTUtils::ExtractCIS(Code);
    {
        TClientDataSet m;
        m.CloneCursor(&m_doc.CDSMarks, true);
        for (m.First(); !m.Eof(); m.Next()) {
            const QString b = m.FieldByName(QStringLiteral("BARCODE"))->AsString();
            // Entered marks are compared with both forms, so a mark stored as its identifier is
            // recognised when the full code is scanned. Marks without a code can't match.
            if (b.isEmpty() || (b != Code && b != cis)) continue;
            sound("InvoiceMarkDoubleError");
            // The user is taken to the row that already holds the mark.
            restoreRow(m.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt());
            alert(TScanAlert::Warning, QStringLiteral("Марка уже введена в накладную!"));
            return;
        }
    }
    if (scanMedicineMark(Code, previous)) return;
    const QString box = TMDLPUtils::ExtractSSCC(Code);
    if (!box.isEmpty()) {
        sound("InvoiceMarkConfirm");
        // A box code belongs to no single bar code, so it goes to the current row after a
        // question. Declining also ends the scan.
        if (ask(QStringLiteral("Добавить данный SSCC в текущую строку?")))
            AddMarkToRow(Code, QString(), box, QString(), QStringLiteral("Маркированные мед.изделия"),
                         QStringLiteral("Марка добавлена в текущую позицию"));
        return;
    }
    if (scanOtherMark(Code, previous)) return;
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    // Reached by codes that don't begin with 14 digits; the filter is asked about the goods of the
    // current row.
    if (goods != 0 && TDMLookups(m_doc.DM()).IDGOODSInFilterEGAIS(goods)) {
        AddMarkToRow(Code, QString(), QString(), QString(), QStringLiteral("Марка ЕГАИС"),
                     QStringLiteral("Марка добавлена к списку марок в текущей строке"), 3);
        return;
    }
    sound("InvoiceMarkError");
    alert(TScanAlert::Warning,
          QStringLiteral("Марка не опознана как принадлежащая товарам, подлежащим маркировке, ввести невозможно."));
}

// A medicine's code (GTIN and serial): true when it was handled.
bool TOutInvoiceScanner::scanMedicineMark(const QString& Code, int64_t Previous)
{
    QString gtin, serial, batch, expiry;
    TMDLPUtils::DecodeMarkMed(Code, gtin, serial, batch, expiry);
    if (gtin.isEmpty() || serial.isEmpty()) return false;
    // The GTIN and serial together identify one pack, and this value is what the marks keep in
    // SGTIN.
    const QString sgtin = gtin + serial;
    {
        // Catches the same pack when the rest of its code differs, which the comparison of whole
        // codes in scanMark would miss.
        TClientDataSet m;
        m.CloneCursor(&m_doc.CDSMarks, true);
        for (m.First(); !m.Eof(); m.Next()) {
            if (m.FieldByName(QStringLiteral("SGTIN"))->AsString() != sgtin) continue;
            sound("InvoiceMarkDoubleError");
            restoreRow(m.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt());
            alert(TScanAlert::Warning, QStringLiteral("Данный SGTIN уже введен в накладную!"));
            return true;
        }
    }
    // A GTIN has 14 digits, and dropping the first leaves the EAN-13: 04601234567893 gives
    // 4601234567893, which is compared with the rows' bar codes.
    const QString ean = CorrectBarCode(gtin.mid(1), false, false, false, false);
    const QString header = QStringLiteral("Маркированные товары");
    // The current row is tested before the search, so when several rows share a bar code the mark
    // stays with the one selected.
    if (rowText("BarCode") == ean || rowText("GTIN") == gtin) {
        AddMarkToRow(Code, sgtin, QString(), QString(), header, QStringLiteral("Марка добавлена к списку марок для текущей позиции"));
        return true;
    }
    // On a hit locateRow has already made the matching row current, so both AddMarkToRow and the
    // bar code in the message refer to it.
    if (locateRow(QStringLiteral("BarCode"), ean) || locateRow(QStringLiteral("GTIN"), gtin)) {
        AddMarkToRow(Code, sgtin, QString(), QString(), header,
                     QStringLiteral("Марка добавлена к списку марок для штрихкода: ") + rowText("BarCode"));
        return true;
    }
    restoreRow(Previous);
    TClientDataSet& t = m_doc.TaThis;
    const QString medical = QStringLiteral("Маркированные мед.изделия");
    const QString added = QStringLiteral("Марка добавлена в текущую позицию");
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    sound("InvoiceMarkConfirm");
    // No row matches, so the question depends on the current one: not marked goods at all, marked
    // with another bar code, or marked with an empty bar code. In the last case the mark's EAN is
    // also written to the row.
    if (t.FieldByName(QStringLiteral("ISMARKING"))->AsInteger() == 0 &&
        (goods == 0 || TDMLookups(m_doc.DM()).GetMDLP_GROUP(goods).ID_GROUP == 0)) {
        if (ask(QStringLiteral("Введенная марка опознана как мед.изделие, но её GTIN не совпадает ни с одним из имеющихся в "
                               "накладной штрихкодов (EAN13)") +
                kCrLf + QStringLiteral("Добавить эту марку в текущую позицию, не помеченную как маркированный товар?")))
            AddMarkToRow(Code, sgtin, QString(), QString(), medical, added);
    } else if (!rowText("BarCode").isEmpty()) {
        if (ask(QStringLiteral("Код GTIN марки не найден в накладной") + kCrLf +
                QStringLiteral("Добавить эту марку в текущую позицию (GTIN марки и штрихкод не совпадают)?")))
            AddMarkToRow(Code, sgtin, QString(), QString(), medical, added);
    } else if (ask(QStringLiteral("Соответствующий товар не найден по GTIN, но выделенный товар имеет пустой штрихкод, а также "
                                  "является маркируемым.") +
                   kCrLf + QStringLiteral("Добавить марку и штрихкод к этому товару?"))) {
        AddMarkToRow(Code, sgtin, QString(), ean, medical, QStringLiteral("Марка и ШТРИХКОД добавлены к списку марок для текущей позиции"));
    }
    // A declined question counts as handled too, so scanMark doesn't try the code as another kind.
    return true;
}

// The code of other marked goods (it begins with a GTIN): true when it was handled.
bool TOutInvoiceScanner::scanOtherMark(const QString& Code, int64_t Previous)
{
    // All of the first 14 characters must be digits; the loop stops at the first that isn't, and
    // the code is left to the EGAIS test.
    bool digits = Code.size() >= 14;
    for (int i = 0; digits && i < 14; ++i) digits = Code.at(i).isDigit();
    if (!digits) return false;
    // The 14 digits of the GTIN and the 7 characters after them; a shorter code is taken whole.
    const QString id = Code.left(21);
    const QString ean = CorrectBarCode(Code.mid(1, 13), false, false, false, false);
    const QString header = QStringLiteral("Маркированный товар");
    TClientDataSet& t = m_doc.TaThis;
    if (rowText("BarCode") == ean) {
        AddMarkToRow(Code, id, QString(), QString(), header, QStringLiteral("Марка добавлена к списку марок для текущей позиции"));
        return true;
    }
    const int64_t goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    // For tobacco in a row without a bar code the mark and its EAN are added with no question.
    // This comes before the search, so the current row is preferred over another one with that
    // EAN.
    if (rowText("BarCode").isEmpty() && goods != 0 &&
        TDMLookups(m_doc.DM()).GetGISMT_GROUP(goods).GisMTGroupCode.compare(QStringLiteral("tobacco"), Qt::CaseInsensitive) == 0) {
        AddMarkToRow(Code, id, QString(), ean, QStringLiteral("Табачные изделия"),
                     QStringLiteral("Марка и ШТРИХКОД добавлены к списку марок для текущей позиции"));
        return true;
    }
    if (locateRow(QStringLiteral("BarCode"), ean)) {
        AddMarkToRow(Code, QString(), QString(), QString(), header,
                     QStringLiteral("Марка добавлена к списку марок для штрихкода ") + rowText("BarCode"));
        return true;
    }
    restoreRow(Previous);
    sound("InvoiceMarkConfirm");
    if (ask(QStringLiteral("Если это маркируемый товар, то его GTIN не совпадает ни с одним из имеющихся в накладной "
                           "штрихкодов (EAN13)") +
            kCrLf + QStringLiteral("Добавить эту марку в текущую позицию?")))
        AddMarkToRow(Code, id, QString(), QString(), QStringLiteral("Марка"), QStringLiteral("Марка добавлена в текущую позицию"));
    return true;
}

// Runs the checks in order, each able to stop the mark: its status in the batch, then the number
// of marks against the quantity. After them the mark is added to the current row, so a caller must
// have located the right row first.
bool TOutInvoiceScanner::AddMarkToRow(const QString& Code, const QString& Sgtin, const QString& Box, const QString& RowBarcode,
                                      const QString& Header, const QString& Text, int Seconds)
{
    TClientDataSet& t = m_doc.TaThis;
    if (!t.Active() || t.IsEmpty()) return false;
    TMyDBIniFile* ini = m_doc.DM()->Ini();
    TDMLookups lookups(m_doc.DM());
    const QString addQuestion = kCrLf + QStringLiteral("Добавить марку в данную позицию?");
    if (ini && ini->MDLPNeedCheckMarksOutInvoices()) {
        // The most specific identifier given is the one looked up: SGTIN, then box code, then the
        // code as scanned.
        const TMarkType kind = !Sgtin.isEmpty() ? mtSGTIN : !Box.isEmpty() ? mtSSCC : mtMark;
        const QString code = !Sgtin.isEmpty() ? Sgtin : !Box.isEmpty() ? Box : Code;
        const TMarkStatus st =
            lookups.MarkStatus(code, kind, false, t.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt());
        // A ready mark passes silently, one not found in the batch is refused outright, and the
        // other states leave the decision to the user.
        switch (st.Status) {
        case mrsReady: break;
        case mrsReadyPartial:
        case mrsIsOut:
            if (!ask(QStringLiteral("Данная марка найдена в карточке, но она уже отгружалась.") + addQuestion)) return false;
            break;
        case mrsNotShipped:
            if (!ask(QStringLiteral("Данная марка найдена в карточке, но пока не отгружена.") + addQuestion)) return false;
            break;
        case mrsDisabled:
            if (!ask(QStringLiteral("Данная марка найдена в карточке, но отгрузка данного товара запрещена.") + addQuestion))
                return false;
            break;
        case mrsNotFound:
            alert(TScanAlert::Warning, QStringLiteral("Не найдена марка в данной карточке. Отгрузка невозможна!"),
                  QStringLiteral("Внимание!"), 5);
            return false;
        }
    }
    bool quiet = false;
    // A row of 2 units with 2 marks asks before a third; with 1 mark it doesn't.
    if (docsOutRowQuantity(t) <= TRational(t.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger())) {
        sound("InvoiceMarkConfirm");
        if (!ask(QStringLiteral("Количество введенный в данную позицию марок больше или равно количеству единиц.") + kCrLf +
                 QStringLiteral("Вы хотите продолжить ввод марок в данную позицию?")))
            return false;
        // The user has just answered a question about this mark, so the success alert is left out;
        // the sound still plays.
        quiet = true;
    }
    // A warning only: the mark is still added, and the user learns now that the save will fail
    // with this reason.
    if (m_doc.Header.IdDocReasons != 0 && lookups.MDLPDocReasonOutIsDisabled(m_doc.Header.IdDocReasons)) {
        sound("InvoiceMarkError");
        alert(TScanAlert::Warning,
              QStringLiteral("Данное основание в списке запрещенных в отгрузке товаров с марками, сохранение будет невозможно!"),
              QStringLiteral("Вставка марки"), 5);
    }
    m_doc.AddMark(Code, Sgtin, Box, 0);
    if (!RowBarcode.isEmpty()) {
        t.Edit();
        t.FieldByName(QStringLiteral("BarCode"))->SetAsString(RowBarcode);
        t.Post();
    }
    sound("InvoiceMarkInserted");
    if (!quiet) alert(TScanAlert::Information, Text, Header, Seconds);
    return true;
}
