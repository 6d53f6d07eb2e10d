/*
 * Decides which invoice row takes a scanned or buffered mark and adds the mark there. ScanMark
 * turns away codes the invoice already holds, then sends the rest by their shape to scanMedicine,
 * to the box branch or to scanOther; these end in AddMarkToRow, which calls appendMark.
 * MarksFromBuffer walks the rows itself and calls appendMark directly, without the question about
 * a full row. Marks go to the current row of m_doc.TaThis, so the cursor has to stand on the right
 * row before a mark is added. The duplicate checks share m_index, which Index() rebuilds when the
 * signature of the mark list has changed.
 */
#include "docs_in/InInvoiceMarkScan.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/TextScan.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/MdlpCodes.h"
#include "db/FbClient.h"
#include "docs_in/InInvoiceDoc.h"

#include <cmath>

namespace {
const QString kMed = QStringLiteral("Маркированные мед.изделия");
const QString kGoods = QStringLiteral("Маркированный товар");
const QString kEgais = QStringLiteral("Марка ЕГАИС");
const QString kNotMarked =
    QStringLiteral("Марка не опознана как принадлежащая товарам, подлежащим маркировке, ввести невозможно.");

QString s(TDataSet& D, const char* F) { return D.FieldByName(QString::fromLatin1(F))->AsString(); }

// An empty string gives false. The comparison with '0' and '9' also refuses the digits of other
// scripts, which QChar::isDigit would accept. The length is not checked here.
bool digitsOnly(const QString& S)
{
    if (S.isEmpty()) return false;
    for (const QChar c : S)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The EAN-13 inside a GTIN-14.
QString eanOf(const QString& Gtin14) { return CorrectBarCode(Gtin14.mid(1), false, false, false, false); }

// The code without the symbology identifier a scanner may send before it
// ("]C1" GS1-128, "]d2" GS1 DataMatrix, "]Q3" GS1 QR code).
QString withoutSymbology(const QString& C)
{
    // Each prefix is three characters long, hence mid(3): "]d201..." becomes "01...". At most one
    // prefix is removed.
    for (const char* p : {"]C1", "]d2", "]Q3"})
        if (C.startsWith(QLatin1String(p))) return C.mid(3);
    return C;
}

// A null column reads as an empty string, so the buffer pass can test for a missing SGTIN or
// barcode with isEmpty alone.
QString text(const TFbQuery& Q, const char* F)
{
    const Variant v = Q.FieldByName(QString::fromLatin1(F));
    return v.IsEmptyOrNull() ? QString() : v.ToString();
}
}  // namespace

// The document and the environment are held by reference and must outlive the scanner. ReadGoods
// starts with a default reader and may be replaced or emptied, since the scan methods test it
// before the call.
TInInvoiceMarkScanner::TInInvoiceMarkScanner(TInInvoiceDoc& Doc, TRowMarksEnv& Env)
    : ReadGoods(&ReadMarksRowGoods), m_doc(Doc), m_env(Env)
{
}

QString TInInvoiceMarkScanner::signature()
{
    // The count with the first and the last code: another invoice opened in
    // the window, or marks changed elsewhere, show here.
    TClientDataSet& m = m_doc.CDSMarks;
    // A closed list and an empty one share the signature "0", so neither moves a cursor.
    if (!m.Active() || m.IsEmpty()) return QStringLiteral("0");
    // Reading both ends moves the cursor of the marks, so it is bookmarked and put back with the
    // controls disabled. Three marks, the first with barcode A and the last with box B, give
    // "3|A|B". A change in the middle that keeps the count and both ends gives the same text; code
    // that makes one has to call Invalidate.
    const TBookmark at = m.GetBookmark();
    m.DisableControls();
    m.First();
    QString sig = QString::number(m.RecordCount()) + QLatin1Char('|') + s(m, "BARCODE") + s(m, "BOXNUMBER");
    m.Last();
    sig += QLatin1Char('|') + s(m, "BARCODE") + s(m, "BOXNUMBER");
    m.GotoBookmark(at);
    m.EnableControls();
    return sig;
}

const TMarkIndex& TInInvoiceMarkScanner::Index()
{
    const QString sig = signature();
    // m_indexed is -1 after Invalidate, which forces a rebuild even when the signature is equal.
    // The returned reference is to the member itself, so it follows the marks that appendMark adds
    // later.
    if (m_indexed >= 0 && sig == m_signature) return m_index;
    TClientDataSet& m = m_doc.CDSMarks;
    m_index.Clear();
    m_indexed = 0;
    if (m.Active() && !m.IsEmpty()) {
        const TBookmark at = m.GetBookmark();
        m.DisableControls();
        for (m.First(); !m.Eof(); m.Next()) {
            m_index.Add(s(m, "BARCODE"), s(m, "SGTIN"), s(m, "BOXNUMBER"));
            ++m_indexed;
        }
        m.GotoBookmark(at);
        m.EnableControls();
    }
    m_signature = sig;
    return m_index;
}

// Takes only what the row itself stores. The group facts used by the scan (MdlpGroup, GisMTGroup,
// Egais) are not set here; callers that need them run ReadGoods on the result.
TMarksRow TInInvoiceMarkScanner::currentRow()
{
    TDataSet& t = m_doc.TaThis;
    TMarksRow r;
    r.IDPrimary = t.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger();
    r.IDGoods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    r.IsMarking = t.FieldByName(QStringLiteral("IsMarking"))->AsInteger() != 0;
    const int64_t q = t.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt();
    const int d = t.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsInteger();
    // The quantity is a fraction: QUANTITY 5 with QUANTITY_DNMR 2 is 5/2. A denominator that is
    // zero or negative counts as 1, which keeps the fraction valid.
    r.Quantity = TRational(q, d > 0 ? d : 1);
    r.Barcode = s(t, "BarCode");
    r.GTIN = s(t, "GTIN");
    return r;
}

// The comparison is strict and exact. A quantity of 5/2 with MARKS_COUNT 2 still has room for a
// third mark, and with 3 it has none. Both values are read from the current row at each call, so
// the loops of the buffer pass ask again before every mark.
bool TInInvoiceMarkScanner::rowHasRoom()
{
    return currentRow().Quantity > TRational(m_doc.TaThis.FieldByName(QStringLiteral("MARKS_COUNT"))->AsInteger());
}

bool TInInvoiceMarkScanner::locateRow(const char* Field, const QString& Value)
{
    // Without this guard an empty barcode or GTIN could match a row whose own field is empty, and
    // the mark would land on unrelated goods.
    if (Value.isEmpty()) return false;
    return m_doc.TaThis.Locate(QString::fromLatin1(Field), Variant(Value));
}

// Moves the rows to the one that holds the mark before the warning appears, and leaves the cursor
// there so that the user sees where the code was entered. Field names the column of CDSMarks to
// search, BARCODE or SGTIN.
void TInInvoiceMarkScanner::duplicate(const char* Field, const QString& Value, const QString& Text)
{
    m_env.Sound(QStringLiteral("InvoiceMarkDoubleError"));
    TClientDataSet& m = m_doc.CDSMarks;
    // The mark's row: looked up only once the hashes said the code is there.
    if (m.Locate(QString::fromLatin1(Field), Variant(Value)))
        m_doc.TaThis.Locate(QStringLiteral("IDPRIMARY"), m.FieldByName(QStringLiteral("IDPRIMARY"))->Value());
    m_env.Warning(Text);
}

bool TInInvoiceMarkScanner::ScanMark(const QString& C)
{
    TDataSet& t = m_doc.TaThis;
    if (!t.Active() || t.IsEmpty()) return false;
    // Pending edits are posted first, so the checks and the search for another row work on stored
    // values and the cursor can leave the row.
    if (t.State() == dsInsert || t.State() == dsEdit) m_doc.PostRow();
    // Codes that carry only an SGTIN may be refused by the shared setting.
    if (!m_env.AllowCleanSGTIN(C)) return false;
    const TMarkIndex& idx = Index();
    const QString code = withoutSymbology(C);
    // The same mark may be stored as the full scan or only as its identification code, so both
    // forms are looked up. When they are equal the second look-up is skipped.
    const QString cis = TGisMTUtils::ExtractCIS(code);
    if (idx.Barcode.contains(C)) {
        duplicate("BARCODE", C, QStringLiteral("Марка уже введена в накладную!"));
        return false;
    }
    if (!cis.isEmpty() && cis != C && idx.Barcode.contains(cis)) {
        duplicate("BARCODE", cis, QStringLiteral("Марка уже введена в накладную!"));
        return false;
    }
    QString gtin, serial, batch, exp;
    // The decoder fills all four strings, but only the GTIN and the serial matter here, and both
    // must be present. Joined, they form the SGTIN. Decoding uses the code without its symbology
    // prefix, while C is stored as scanned.
    TMDLPUtils::DecodeMarkMed(code, gtin, serial, batch, exp);
    if (!gtin.isEmpty() && !serial.isEmpty()) return scanMedicine(C, gtin, gtin + serial);
    // An SSCC identifies a logistic unit and holds no GTIN, so nothing in it points to a row; the
    // user is asked about the current one. The SSCC is passed as the box, with an empty SGTIN.
    const QString sscc = TMDLPUtils::ExtractSSCC(code);
    if (!sscc.isEmpty()) {
        m_env.Sound(QStringLiteral("InvoiceMarkConfirm"));
        if (!m_env.Confirm(QStringLiteral("Добавить данный SSCC в текущую строку?"))) return false;
        return AddMarkToRow(C, QString(), QString(), 1, kMed, QStringLiteral("Марка добавлена в текущую позицию"), sscc);
    }
    return scanOther(C, code);
}

// Looks for the row in a fixed order: the current one, another with the same EAN-13, another with
// the same GTIN, and last the current one after a question. The current row comes first so that,
// when several rows carry the same goods, the one the user selected takes the mark.
bool TInInvoiceMarkScanner::scanMedicine(const QString& C, const QString& Gtin, const QString& Sgtin)
{
    TDataSet& t = m_doc.TaThis;
    const TBookmark remembered = t.GetBookmark();
    if (Index().Sgtin.contains(Sgtin)) {
        duplicate("SGTIN", Sgtin, QStringLiteral("Данный SGTIN уже введен в накладную!"));
        return false;
    }
    const QString ean = eanOf(Gtin);
    if (s(t, "BarCode") == ean || s(t, "GTIN") == Gtin)
        return AddMarkToRow(C, Sgtin, QString(), 1, kMed, QStringLiteral("Марка добавлена к списку марок для текущей позиции"));
    // A successful locateRow has already moved the cursor, so AddMarkToRow and the barcode in the
    // message both refer to the row found.
    if (locateRow("BarCode", ean))
        return AddMarkToRow(C, Sgtin, QString(), 1, QStringLiteral("Маркировканные мед.изделия"),
                            QStringLiteral("Марка добавлена к списку марок для штрихкода: ") + s(t, "BarCode"));
    if (locateRow("GTIN", Gtin))
        return AddMarkToRow(C, Sgtin, QString(), 1, QStringLiteral("Маркировканные мед.изделия"),
                            QStringLiteral("Марка добавлена к списку марок для GTIN: ") + s(t, "GTIN"));
    // The questions below are about the row the user scanned on, so the cursor returns to it
    // before its data are read.
    t.GotoBookmark(remembered);
    TMarksRow row = currentRow();
    if (ReadGoods) ReadGoods(row);
    m_env.Sound(QStringLiteral("InvoiceMarkConfirm"));
    // Three cases remain. Marked goods with a barcode take the mark after a question about the
    // mismatch; marked goods without one also receive the mark's EAN-13; goods not known as marked
    // get a question that says so.
    if (row.MdlpGroup || row.IsMarking) {
        if (!row.Barcode.isEmpty()) {
            if (!m_env.Confirm(QStringLiteral("Код GTIN марки не найден в накладной\r\nДобавить эту марку в текущую позицию "
                                              "(GTIN марки и штрихкод не совпадают)?")))
                return false;
            return AddMarkToRow(C, Sgtin, QString(), 1, kMed, QStringLiteral("Марка добавлена в текущую позицию"));
        }
        if (!m_env.Confirm(QStringLiteral("Не найден товар по введенному GTIN марки, но текущая строка накладной имеет пустой "
                                          "штрихкод, и это товар является маркируемым.\r\nДобавить марку и штрихкод к этому "
                                          "товару?")))
            return false;
        // Passing ean as the goods barcode makes appendMark write it into the row, so the next
        // mark of the same GTIN matches this row without a question.
        return AddMarkToRow(C, Sgtin, ean, 1, kMed,
                            QStringLiteral("Марка и ШТРИХКОД добавлены к списку марок для текущей позиции"));
    }
    if (!m_env.Confirm(QStringLiteral("Введенная марка опознана как мед.изделие, но её GTIN не совпадает ни с одним из "
                                      "имеющихся в накладной штрихкодов (EAN13)\r\nДобавить эту марку в текущую позицию, НЕ "
                                      "помеченную как маркированный товар?")))
        return false;
    return AddMarkToRow(C, Sgtin, QString(), 1, kMed, QStringLiteral("Марка добавлена к списку марок для текущей позиции"));
}

// Handles what is neither a medicine mark nor a box. The first 14 characters are tried as a GTIN
// and the first 21 are kept as the SGTIN. The order of the tests matters: a matching barcode wins
// over the tobacco group, and both win over EGAIS.
bool TInInvoiceMarkScanner::scanOther(const QString& C, const QString& Code)
{
    const QString g14 = Code.left(14);
    const QString p21 = Code.left(21);
    TMarksRow row = currentRow();
    if (ReadGoods) ReadGoods(row);
    if (digitsOnly(g14)) {
        const QString ean = eanOf(g14);
        if (row.Barcode == ean)
            return AddMarkToRow(C, p21, QString(), 1, kGoods,
                                QStringLiteral("Марка добавлена к списку марок для текущей позиции"));
        // Tobacco on a row with no barcode needs no question: the mark goes in and its EAN-13
        // fills the empty field.
        if (row.Barcode.isEmpty() && row.GisMTGroup.compare(QLatin1String("tobacco"), Qt::CaseInsensitive) == 0)
            return AddMarkToRow(C, p21, ean, 1, kGoods,
                                QStringLiteral("Марка и ШТРИХКОД добавлены к списку марок для текущей позиции"));
        if (row.Egais)
            return AddMarkToRow(C, p21, QString(), 1, kEgais, QStringLiteral("Марка добавлена к списку марок в текущей строке"));
    } else if (row.Egais) {
        // A stamp that does not begin with 14 digits can only belong to EGAIS goods here. Its
        // message is given 3 seconds instead of 1.
        return AddMarkToRow(C, p21, QString(), 3, kEgais, QStringLiteral("Марка добавлена к списку марок в текущей строке"));
    }
    // Reached when no rule accepted the code; the document is left unchanged.
    m_env.Sound(QStringLiteral("InvoiceMarkError"));
    m_env.Warning(kNotMarked);
    return false;
}

// The last step of every scan. The target row must already be current, and the result is false
// only when the user declines to exceed the quantity.
bool TInInvoiceMarkScanner::AddMarkToRow(const QString& Code, const QString& Sgtin, const QString& GoodsBarcode,
                                         int Seconds, const QString& Header, const QString& Message, const QString& Box)
{
    TDataSet& t = m_doc.TaThis;
    bool closing = true;
    if (!rowHasRoom()) {
        m_env.Sound(QStringLiteral("InvoiceMarkConfirm"));
        if (!m_env.Confirm(QStringLiteral("Количество введенный в данную позицию марок больше или равно количеству единиц.\r\n"
                                          "Вы хотите продолжить ввод марок в данную позицию?")))
            return false;
        // The user has just answered a question about this row, so the confirming message is
        // dropped; the sound and MarkAdded still follow.
        closing = false;
    }
    t.DisableControls();
    try {
        appendMark(Code, Sgtin, Box, 0, GoodsBarcode);
    } catch (...) {
        // The controls are enabled again on both paths, since an exception that left them disabled
        // would freeze the grid.
        t.EnableControls();
        throw;
    }
    t.EnableControls();
    m_env.Sound(QStringLiteral("InvoiceMarkInserted"));
    if (closing && !Message.isEmpty()) m_env.Inform(Message, Header, Seconds);
    if (MarkAdded) MarkAdded();
    return true;
}

void TInInvoiceMarkScanner::appendMark(const QString& Barcode, const QString& Sgtin, const QString& Box, int64_t BufferID,
                                       const QString& GoodsBarcode)
{
    // The hashes have to match the list before the mark is added; only then can the new mark be
    // appended to them, and only then is m_indexed the true count before.
    Index();
    const int before = m_indexed;
    try {
        m_doc.AddMark(Barcode, Sgtin, Box, 0, BufferID);
        // The barcode is set before PostRow, so the mark and the new barcode are posted with the
        // same row change.
        if (!GoodsBarcode.isEmpty()) m_doc.TaThis.FieldByName(QStringLiteral("BarCode"))->SetAsString(GoodsBarcode);
        m_doc.PostRow();
    } catch (...) {
        // After a failure it is unknown whether the mark got into the list, so the hashes are
        // dropped and read again at the next look-up.
        Invalidate();
        throw;
    }
    m_doc.DocIsChanged = true;
    // The hashes follow the mark just added.
    if (m_doc.CDSMarks.RecordCount() == before + 1) {
        // This shortcut holds only when the list grew by exactly one. Going from 999 marks to 1000
        // adds one entry instead of reading 1000; with any other count the hashes are rebuilt.
        m_index.Add(Barcode, Sgtin, Box);
        m_indexed = before + 1;
        // The count is part of the signature, so without a new one the next Index() would find a
        // difference and rebuild everything.
        m_signature = signature();
    } else {
        Invalidate();
    }
}

int TInInvoiceMarkScanner::MarksFromBuffer(const std::function<bool(int Row)>& Progress, QString* Error)
{
    TClientDataSet& t = m_doc.TaThis;
    if (!t.Active() || t.IsEmpty()) return 0;
    if (t.State() == dsInsert || t.State() == dsEdit) m_doc.PostRow();
    // Today 00:00 less 720 hours.
    const TDateTime since = std::floor(Now()) - 30;
    // Only selects run in this transaction. The buffer entries are not changed here; their IDs
    // travel with the marks through appendMark.
    TFbTransaction tr(nullptr, m_doc.Database());
    tr.StartTransaction();
    TFbQuery q2(nullptr, &tr), q3(nullptr, &tr);
    q2.SetSQL(QStringLiteral("select *\r\nfrom marks_buffer a\r\nwhere sgtin is null\r\nand (barcode = :BC)\r\n"
                             "and id_in_invoices_marks is null\r\nand regdt_deleted is null\r\nand regdt_created>=:dt\r\n"
                             "order by a.id"));
    // Reads on from an anchor in scan order, with no filter on date, deletion or use, so the loops
    // below test each entry themselves.
    q3.SetSQL(QStringLiteral("select * from marks_buffer where id >=:id order by id"));
    int added = 0, rowNo = 0;
    const TBookmark at = t.GetBookmark();
    t.DisableControls();
    try {
        for (t.First(); !t.Eof(); t.Next()) {
            ++rowNo;
            const TMarksRow row = currentRow();
            if (!BufferOnlyIsMarking || row.IsMarking) {
                // 1. Marks whose SGTIN holds the row's barcode or GTIN.
                if ((!row.Barcode.isEmpty() || !row.GTIN.isEmpty()) && rowHasRoom()) {
                    // A condition is added only for a value that exists. An empty one would become
                    // the pattern "%%", which fits every SGTIN.
                    QStringList match;
                    if (!row.Barcode.isEmpty()) match << QStringLiteral("sgtin like :BC");
                    if (!row.GTIN.isEmpty()) match << QStringLiteral("sgtin like :BC1");
                    TFbQuery q1(nullptr, &tr);
                    q1.SetSQL(QStringLiteral("select *\r\nfrom marks_buffer a\r\nwhere sgtin is not null and sgtin>''\r\nand (") +
                              match.join(QStringLiteral(" or ")) +
                              QStringLiteral(")\r\nand id_in_invoices_marks is null\r\nand regdt_deleted is null\r\n"
                                             "and regdt_created>=:dt\r\norder by a.id"));
                    // The pattern is open on both sides because an EAN-13 stands inside the
                    // GTIN-14 that begins an SGTIN, after its first digit.
                    if (!row.Barcode.isEmpty()) q1.SetParamByName(QStringLiteral("BC"), QLatin1Char('%') + row.Barcode + QLatin1Char('%'));
                    if (!row.GTIN.isEmpty()) q1.SetParamByName(QStringLiteral("BC1"), QLatin1Char('%') + row.GTIN + QLatin1Char('%'));
                    q1.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(since));
                    q1.ExecQuery();
                    for (; !q1.Eof() && rowHasRoom(); q1.Next()) {
                        const QString sg = text(q1, "SGTIN");
                        if (sg.isEmpty()) break;
                        // An SGTIN already in the invoice is passed over and does not use up room
                        // on the row.
                        if (Index().Sgtin.contains(sg)) continue;
                        appendMark(text(q1, "BARCODE"), sg, QString(), q1.FieldByName(QStringLiteral("ID")).ToInt64());
                        ++added;
                    }
                    q1.Close();
                }
                // 2. A scan of the goods barcode followed by the marks of one GTIN, or by boxes.
                if (!row.Barcode.isEmpty() && rowHasRoom()) {
                    q2.SetParamByName(QStringLiteral("BC"), row.Barcode);
                    q2.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(since));
                    q2.ExecQuery();
                    // The anchors are the scans of this row's goods barcode. Their IDs are
                    // collected and q2 is closed before any mark is added.
                    QList<int64_t> anchors;
                    for (; !q2.Eof(); q2.Next()) anchors << q2.FieldByName(QStringLiteral("ID")).ToInt64();
                    q2.Close();
                    for (const int64_t anchor : anchors) {
                        if (!rowHasRoom()) break;
                        q3.SetParamByName(QStringLiteral("id"), Variant(anchor));
                        q3.ExecQuery();
                        if (!q3.Eof()) q3.Next();  // the goods barcode itself
                        // The two tests act differently in the loops: a deleted entry ends the
                        // sequence, while one already tied to an invoice mark is only skipped.
                        auto live = [&] {
                            return q3.FieldByName(QStringLiteral("REGDT_DELETED")).IsEmptyOrNull();
                        };
                        auto free = [&] { return q3.FieldByName(QStringLiteral("ID_IN_INVOICES_MARKS")).IsEmptyOrNull(); };
                        // The first entry after the anchor decides the kind of the whole sequence:
                        // a long barcode with an SGTIN starts a run of marks, one without an SGTIN
                        // that yields an SSCC starts a run of boxes, and anything else gives
                        // nothing.
                        if (!q3.Eof() && text(q3, "BARCODE").size() > 20 && !text(q3, "SGTIN").isEmpty() && live()) {
                            // The first mark fixes the GTIN of the run. With goods barcode at ID
                            // 10, marks of GTIN A at 11 and 12 and one of GTIN B at 13, the pass
                            // takes 11 and 12 and stops at 13.
                            const QString gtin = text(q3, "SGTIN").left(14);
                            for (; !q3.Eof() && rowHasRoom(); q3.Next()) {
                                const QString sg = text(q3, "SGTIN");
                                if (text(q3, "BARCODE").size() <= 20 || sg.isEmpty() || sg.left(14) != gtin || !live()) break;
                                if (free() && !Index().Sgtin.contains(sg)) {
                                    appendMark(text(q3, "BARCODE"), sg, QString(), q3.FieldByName(QStringLiteral("ID")).ToInt64());
                                    ++added;
                                }
                            }
                        } else if (!q3.Eof() && text(q3, "BARCODE").size() > 17 && text(q3, "SGTIN").isEmpty() &&
                                   !TMDLPUtils::ExtractSSCC(text(q3, "BARCODE")).isEmpty() && live()) {
                            for (; !q3.Eof() && rowHasRoom(); q3.Next()) {
                                const QString bc = text(q3, "BARCODE");
                                const QString box = TMDLPUtils::ExtractSSCC(bc);
                                if (bc.size() <= 17 || !text(q3, "SGTIN").isEmpty() || box.isEmpty() || !live()) break;
                                // Boxes carry no SGTIN, so duplicates are recognised by the SSCC.
                                if (free() && !Index().Box.contains(box)) {
                                    appendMark(bc, QString(), box, q3.FieldByName(QStringLiteral("ID")).ToInt64());
                                    ++added;
                                }
                            }
                        }
                        q3.Close();
                    }
                }
            }
            // Called for skipped rows too, so rowNo follows the row's position. A false answer
            // leaves through the normal end, and the marks placed so far stay.
            if (Progress && !Progress(rowNo)) break;
        }
    } catch (const Exception& e) {
        // The marks placed so far stay.
        t.GotoBookmark(at);
        // The cursor and the controls are restored before the error is either raised again or
        // handed over as text.
        t.EnableControls();
        if (tr.InTransaction()) tr.Rollback();
        if (!Error) throw;
        *Error = e.Message();
        return added;
    }
    t.GotoBookmark(at);
    t.EnableControls();
    tr.Commit();
    if (added) m_doc.DocIsChanged = true;
    return added;
}
