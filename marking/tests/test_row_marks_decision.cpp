// The decision whether a scanned code joins a row's mark list, as a table:
// the code, the row's goods, the list and the rest of the invoice, the
// answers given, and what was added with every sound, warning and question.
#include "marking/marks/RowMarks.h"

#include <gtest/gtest.h>

namespace {

// Checks DecideAddedCode against expected results, with the database and the operator replaced by
// a recording environment. Each table case is turned into a row by rowOf and into two mark indexes
// by indexOf, and the Table test then compares the returned mark and the full log with the case.
// The second test covers what the table has no column for: a refusal through AllowClean, and which
// code and kind the status callback receives. The cases share only constants, so each one can be
// read, added or removed on its own.
const QString kDecisionGS = QString(QChar(29));
// A full medicine code: 01, a 14-digit GTIN, 21, a 13-character serial, then two tails, each
// opened by the group separator, character 29. The parts before the first separator take 2 + 14 +
// 2 + 13 = 31 characters.
const QString kMed = QStringLiteral("010460123456789021ABCDEFGHIJKLM") + kDecisionGS + QStringLiteral("91EE06") + kDecisionGS + QStringLiteral("92abc=");
// The same GTIN and serial as in kMed without the 01 and 21 prefixes: 14 + 13 = 27 characters. The
// milk case relies on this length.
const QString kMedSgtin = QStringLiteral("04601234567890ABCDEFGHIJKLM");
// The prefix 00 and 18 digits. The expected results hold only the 18 digits, so index entries for
// a box must be written without the prefix too.
const QString kDecisionBox = QStringLiteral("00146012340000000017");
// A 14-digit GTIN and 7 characters. The same text serves tobacco and alcohol, to show that the
// row's goods decide whether it is read as an SGTIN or a barcode.
const QString kTobacco21 = QStringLiteral("04601234567890ABC1234");
const QString kTobaccoPack = QStringLiteral("04601234567890ABC1234MRPXCRPT");

enum TGoods { gPlain, gMedicine, gTobacco, gEgais, gMilk };

// Builds a row whose barcode and GTIN match the constants above, so a question about differing
// barcodes arises only when a case changes the row or the code carries no matching number.
TMarksRow rowOf(TGoods G)
{
    TMarksRow r;
    r.IDPrimary = 3;
    r.IDGoods = 77;
    // Two units set the limit for ListCount: a case with 1 mark in the list still has room, while
    // one with 2 asks before the third.
    r.Quantity = TRational(2);
    r.Barcode = QStringLiteral("4601234567890");
    r.GTIN = QStringLiteral("04601234567890");
    // The Table test expects this same number as the batch in each status request, so change both
    // together.
    r.BatchRow = 500;
    switch (G) {
    case gMedicine: r.MdlpGroup = true; r.IsMarking = true; break;
    // Tobacco is recognised by its group alone here; IsMarking is left as TMarksRow sets it,
    // unlike for medicine and milk.
    case gTobacco: r.GisMTGroup = QStringLiteral("tobacco"); break;
    case gEgais: r.Egais = true; break;
    case gMilk: r.GisMTGroup = QStringLiteral("milk"); r.IsMarking = true; break;
    default: break;
    }
    return r;
}

// The cases fill this by position, so the order of the fields is part of the table: a new field
// belongs at the end, with a default, or the existing cases shift.
struct TCase {
    const char* Name;
    QString Code;
    TGoods Goods;
    bool Incoming = true;
    int ListCount = 0;
    QList<bool> Answers = {};
    // In the table 1 and 3 lead to the same question, 2 and 5 to questions of their own, and 4 to
    // a warning and refusal without any question.
    int Status = 0;                 // outgoing: the mark's status in the batch
    QStringList InList = {}, InInvoice = {};  // "B:code", "S:sgtin", "X:sscc"
    // An added mark always has both separators, so a box alone reads "||146012340000000017" and
    // can't be confused with the empty string of a refusal.
    QString Added = {};             // "barcode|sgtin|box", empty: nothing added
    QStringList Log = {};
    QString RowBarcode = {};        // another barcode and GTIN for the row
};

// Turns prefixed strings into a mark index, each filling just one of the three keys: barcode,
// SGTIN or box. "S:0460" becomes the SGTIN "0460" with the other two empty.
TMarkIndex indexOf(const QStringList& Items)
{
    TMarkIndex i;
    for (const QString& s : Items) {
        const QString v = s.mid(2);
        if (s.startsWith(QLatin1String("B:"))) i.Add(v, {}, {});
        else if (s.startsWith(QLatin1String("S:"))) i.Add({}, v, {});
        else i.Add({}, {}, v);
    }
    return i;
}

// The first number of each pair comes from the row, changed by RowBarcode, and the second from the
// scanned kMed. The text is compared literally, including the \r\n.
const QString kDiffer = QStringLiteral("confirm: Штрихкод в выбираемой позиции (4600000000000) и штрихкод товара (4601234567890),\r\nа также GTIN "
                                       "(04600000000000) и GTIN товара (04601234567890) - не совпадают\r\nПродолжить?");

std::vector<TCase> cases()
{
    const QString tooShort = QStringLiteral("warning: Слишком маленький код для марки!\r\nОтсканируйте товарную марку");
    // The entries pin boundaries and order. Length 14 is refused and 15 accepted; a sound is
    // logged before its message. A warning doesn't always mean refusal: for milk the 27-character
    // SGTIN is reported against the wanted 26, yet the mark is added. The last code has no SGTIN,
    // so it first asks about the barcode, and after yes is added as a barcode with a size warning
    // of 0.
    return {
        {"14 characters are too short", QStringLiteral("46012345678901"), gPlain, true, 0, {}, 0, {}, {}, {},
         {QStringLiteral("sound: InvoiceMarkError"), tooShort}},
        {"15 characters of plain goods are a barcode", QStringLiteral("460123456789012"), gPlain, true, 0, {}, 0, {}, {},
         QStringLiteral("460123456789012||"),
         {QStringLiteral("sound: InvoiceMarkInserted"), QStringLiteral("inform: Неопознанный тип товара: Марка добавлена в список")}},
        {"a medicine mark gives its SGTIN", kMed, gMedicine, true, 0, {}, 0, {}, {}, kMed + QLatin1Char('|') + kMedSgtin + QLatin1Char('|'), {}},
        {"a medicine of another barcode asks, no keeps it out", kMed, gMedicine, true, 0, {false}, 0, {}, {}, {}, {QStringLiteral("sound: InvoiceMarkConfirm"), kDiffer},
         QStringLiteral("4600000000000")},
        {"a box gives its SSCC", kDecisionBox, gMedicine, true, 0, {}, 0, {}, {}, QStringLiteral("||146012340000000017"), {}},
        {"a bare SGTIN is stored as SGTIN only", kMedSgtin, gMedicine, true, 0, {}, 0, {}, {}, QLatin1Char('|') + kMedSgtin + QLatin1Char('|'), {}},
        {"21 characters of tobacco are its own SGTIN", kTobacco21, gTobacco, true, 0, {}, 0, {}, {}, QLatin1Char('|') + kTobacco21 + QLatin1Char('|'), {}},
        {"21 characters of alcohol are a barcode", kTobacco21, gEgais, true, 0, {}, 0, {}, {}, kTobacco21 + QStringLiteral("||"),
         {QStringLiteral("sound: InvoiceMarkInserted"), QStringLiteral("inform: Вино-водочные изделия: Марка добавлена в список")}},
        {"a tobacco pack with a 14-digit GTIN and 7 characters is taken", kTobaccoPack, gTobacco, true, 0, {}, 0, {}, {},
         kTobaccoPack + QLatin1Char('|') + kTobacco21 + QLatin1Char('|'),
         {QStringLiteral("sound: InvoiceMarkInserted"), QStringLiteral("inform: Маркированные товары: Марка добавлена в список")}},
        {"a tobacco code without a numeric GTIN asks", QStringLiteral("X4601234567890ABC1234MRPX"), gTobacco, true, 0, {false}, 0, {}, {}, {},
         {QStringLiteral("sound: InvoiceMarkConfirm"), QStringLiteral("confirm: Код не опознан как код табачного изделия.\r\nПродолжить?")}},
        {"a tobacco pack of another barcode asks", kTobaccoPack, gTobacco, true, 0, {false}, 0, {}, {}, {},
         {QStringLiteral("sound: InvoiceMarkConfirm"),
          QStringLiteral("confirm: Штрихкод в выбираемой позиции (4600000000000) и штрихкод в табачной марке (4601234567890) не совпадают\r\nПродолжить?")},
         QStringLiteral("4600000000000")},
        {"a third mark of two units asks, no keeps it out", kMed, gMedicine, true, 2, {false}, 0, {}, {}, {},
         {QStringLiteral("sound: InvoiceMarkConfirm"),
          QStringLiteral("confirm: Количество марок будет превышать количество единиц товара\r\nПродолжить?")}},
        {"a third mark of two units, yes adds it", kMed, gMedicine, true, 2, {true}, 0, {}, {}, kMed + QLatin1Char('|') + kMedSgtin + QLatin1Char('|'),
         {QStringLiteral("sound: InvoiceMarkConfirm"),
          QStringLiteral("confirm: Количество марок будет превышать количество единиц товара\r\nПродолжить?")}},
        {"the same box twice", kDecisionBox, gMedicine, true, 1, {}, 0, {QStringLiteral("X:146012340000000017")}, {}, {},
         {QStringLiteral("sound: InvoiceMarkDoubleError"), QStringLiteral("warning: Данный SSCC уже внесен в текущий список")}},
        {"the same SGTIN in the list", kMed, gMedicine, true, 1, {}, 0, {QStringLiteral("S:") + kMedSgtin}, {}, {},
         {QStringLiteral("sound: InvoiceMarkDoubleError"), QStringLiteral("warning: Данный SGTIN уже внесён в текущий список!")}},
        {"the same code in the list", QStringLiteral("460123456789012"), gPlain, true, 1, {}, 0, {QStringLiteral("B:460123456789012")}, {}, {},
         {QStringLiteral("sound: InvoiceMarkDoubleError"), QStringLiteral("warning: Данная марка уже внесена в текущий список!")}},
        {"a box of another row", kDecisionBox, gMedicine, true, 0, {}, 0, {}, {QStringLiteral("X:146012340000000017")}, {},
         {QStringLiteral("sound: InvoiceMarkDoubleError"), QStringLiteral("warning: Данный SSCC уже найден в других товарах в накладной")}},
        {"an SGTIN of another row", kMedSgtin, gMedicine, true, 0, {}, 0, {}, {QStringLiteral("S:") + kMedSgtin}, {},
         {QStringLiteral("sound: InvoiceMarkDoubleError"), QStringLiteral("warning: Данный SGTIN уже найден в других товарах в накладной!")}},
        {"a code of another row", QStringLiteral("460123456789012"), gPlain, true, 0, {}, 0, {}, {QStringLiteral("B:460123456789012")}, {},
         {QStringLiteral("sound: InvoiceMarkDoubleError"), QStringLiteral("warning: Данная марка уже найдена в других товарах в наклданой!")}},
        {"outgoing: shipped before asks", kMed, gMedicine, false, 0, {false}, 1, {}, {}, {},
         {QStringLiteral("confirm: Данная марка найдена в карточке, но она уже отгружалась.\r\nДобавить марку в данную позицию?")}},
        {"outgoing: out asks the same", kMed, gMedicine, false, 0, {true}, 3, {}, {}, kMed + QLatin1Char('|') + kMedSgtin + QLatin1Char('|'),
         {QStringLiteral("confirm: Данная марка найдена в карточке, но она уже отгружалась.\r\nДобавить марку в данную позицию?")}},
        {"outgoing: not shipped asks", kMed, gMedicine, false, 0, {false}, 2, {}, {}, {},
         {QStringLiteral("confirm: Данная марка найдена в карточке, но пока не отгружена.\r\nДобавить марку в данную позицию?")}},
        {"outgoing: not in the batch is refused", kMed, gMedicine, false, 0, {}, 4, {}, {}, {},
         {QStringLiteral("warning: Не найдена марка в данной карточке. Отгрузка невозможна!")}},
        {"outgoing: disabled asks", kMed, gMedicine, false, 0, {false}, 5, {}, {}, {},
         {QStringLiteral("confirm: Данная марка найдена в карточке, но отгрузка данного товара запрещена.\r\nДобавить марку в данную позицию?")}},
        {"milk wants 26 characters", kMed, gMilk, true, 0, {}, 0, {}, {}, kMed + QLatin1Char('|') + kMedSgtin + QLatin1Char('|'),
         {QStringLiteral("sound: InvoiceMarkDoubleError"),
          QStringLiteral("warning: Внимание: некорректный SGTIN для молочки, размер = 27, должно быть 26 символов")}},
        {"a marked code without SGTIN warns of its size", QStringLiteral("4601234567890ABC"), gMilk, true, 0, {true}, 0, {}, {},
         QStringLiteral("4601234567890ABC||"),
         {QStringLiteral("sound: InvoiceMarkConfirm"),
          QStringLiteral("confirm: Штрихкод в выбираемой позиции (4601234567890) и штрихкод товара (),\r\nа также GTIN (04601234567890) и GTIN "
                         "товара () - не совпадают\r\nПродолжить?"),
          QStringLiteral("sound: InvoiceMarkDoubleError"),
          QStringLiteral("warning: Внимание: некорректный SGTIN для молочки, размер = 0, должно быть 26 символов")}},
    };
}

}  // namespace

TEST(RowMarksDecision, Table)
{
    for (const TCase& c : cases()) {
        // Names the case in any failure message. The checks below are EXPECT, so one failing case
        // doesn't stop the rest.
        SCOPED_TRACE(c.Name);
        TMarksRow row = rowOf(c.Goods);
        if (!c.RowBarcode.isEmpty()) {
            row.Barcode = c.RowBarcode;
            // Keeps the GTIN in step with the barcode: 4600000000000 becomes 04600000000000, the
            // pair quoted in kDiffer.
            row.GTIN = QLatin1Char('0') + c.RowBarcode;
        }
        // A new environment for each case, so that neither the log nor unused answers carry over
        // into the next.
        TRecordingMarksEnv env;
        env.Answers = c.Answers;
        env.Status = [&c](const QString&, int, int64_t Batch) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // can't be used in a lambda that returns one.
            EXPECT_EQ(Batch, 500);
            return c.Status;
        };
        const auto m = DecideAddedCode(c.Code, row, c.Incoming, c.ListCount, indexOf(c.InList), indexOf(c.InInvoice), env);
        const QString added = m ? m->Barcode + QLatin1Char('|') + m->Sgtin + QLatin1Char('|') + m->BoxNumber : QString();
        EXPECT_EQ(added, c.Added);
        // The whole log is compared, so an extra, missing or reordered sound, question or message
        // fails the case as well.
        EXPECT_EQ(env.Log, c.Log);
    }
}

TEST(RowMarksDecision, RefusedCleanSGTINAndStatusKinds)
{
    TRecordingMarksEnv env;
    env.AllowClean = false;
    EXPECT_FALSE(DecideAddedCode(kMed, rowOf(gMedicine), true, 0, {}, {}, env));
    // The refusal comes through the empty result alone: no sound, warning or question is logged.
    EXPECT_TRUE(env.Log.isEmpty());
    // The status is asked of the SGTIN (kind 1), the SSCC (2) or the code itself (0).
    QStringList asked;
    TRecordingMarksEnv out;
    // The lambda writes to asked by reference, so asked is declared before the environment that
    // holds it.
    out.Status = [&asked](const QString& Code, int Kind, int64_t) {
        asked << QString::number(Kind) + QLatin1Char(':') + Code;
        return 0;
    };
    // The goods stay medicine throughout, so the kind varies with the form of the code alone. The
    // returned marks are ignored; only the requests matter here.
    for (const QString& code : {kMed, kDecisionBox, QStringLiteral("460123456789012")})
        DecideAddedCode(code, rowOf(gMedicine), false, 0, {}, {}, out);
    // Exact equality also proves one request per code, in scanning order. The SGTIN and SSCC are
    // passed as extracted, not as the full scanned text.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("1:") + kMedSgtin, QStringLiteral("2:146012340000000017"),
                                  QStringLiteral("0:460123456789012")}));
    // Without the shared setting nothing is asked.
    out.CheckStatus = false;
    // Drops the three requests recorded above; otherwise the final check for an empty list would
    // fail whatever the setting did.
    asked.clear();
    DecideAddedCode(kMed, rowOf(gMedicine), false, 0, {}, {}, out);
    EXPECT_TRUE(asked.isEmpty());
}
