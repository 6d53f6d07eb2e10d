// Mark texts of medicine packs and GIS MT goods: what the till, the invoices
// and the mark search take from a scanned code.
#include "datamodule/GisMtCodes.h"
#include "datamodule/MdlpCodes.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Must stay above CRYPTO, which is built from it: constants in one source file are initialised in
// the order they are written.
const QString kGS(QChar(29));
// The 14-character form with a leading zero; the 13-digit barcode is the same text without that
// zero.
const QString GTIN = QStringLiteral("04601234567893");
const QString SERIAL = QStringLiteral("5ABCDEFGHIJKL");
// The tail of a full mark: field 91 with four characters, a separator, then field 92 with 44.
const QString CRYPTO = QStringLiteral("91EE06") + kGS + QStringLiteral("92") + QString(44, QLatin1Char('x'));

// The four texts are expected for failed decodes as well, because fields taken before the failure
// stay filled.
struct DecodeCase {
    const char* What;
    QString Mark;
    bool Ok;
    QString Gtin, Serial, Batch, Exp;
};

}  // namespace

// Fields are read from left to right. GTIN, dates and a 13-character serial have fixed lengths; a
// batch runs to the separator or the end. Success needs a numeric GTIN plus at least one more
// usable field, and nothing unreadable left over.
TEST(MarkTexts, DecodeMarkMedTable)
{
    const QString full = QStringLiteral("01") + GTIN + QStringLiteral("21") + SERIAL + kGS + CRYPTO;
    const DecodeCase cases[] = {
        {"full pack mark", full, true, GTIN, SERIAL, "", ""},
        {"group separator in front", kGS + full, true, GTIN, SERIAL, "", ""},
        {"nothing after the serial", "01" + GTIN + "21" + SERIAL, true, GTIN, SERIAL, "", ""},
        {"expiry and batch without a closing separator", "01" + GTIN + "17261231" + "10AB12", true, GTIN, "", "AB12", "261231"},
        {"batch ended by a separator, then a serial", "01" + GTIN + "10B-7" + kGS + "21" + SERIAL, true, GTIN, SERIAL, "B-7", ""},
        {"other dates skipped", "01" + GTIN + "11250101" + "21" + SERIAL, true, GTIN, SERIAL, "", ""},
        {"GTIN alone", "01" + GTIN, false, GTIN, "", "", ""},
        {"GTIN of letters", "01ABCDEFGHIJKLMN21" + SERIAL, false, "ABCDEFGHIJKLMN", "", "", ""},
        {"unknown identifier without a separator", "01" + GTIN + "21" + SERIAL + "99abc", false, GTIN, SERIAL, "", ""},
        {"unknown identifier with a separator", "01" + GTIN + "99abc" + kGS + "21" + SERIAL, true, GTIN, SERIAL, "", ""},
        {"short serial takes the rest", "01" + GTIN + "21" + "ABCDEFGHIJK", true, GTIN, "ABCDEFGHIJK", "", ""},
        {"serial too short", "01" + GTIN + "21" + "ABCDEFGHIJ", false, GTIN, "", "", ""},
        {"expiry cut short", "01" + GTIN + "172612", false, GTIN, "", "", ""},
        {"symbology identifier in front", "]C101" + GTIN + "21" + SERIAL, false, "", "", "", ""},
        {"one character left", "01" + GTIN + "21" + SERIAL + "9", false, GTIN, SERIAL, "", ""},
        {"empty", "", false, "", "", "", ""},
    };
    for (const DecodeCase& c : cases) {
        // Preset to "x" so that an output the decoder fails to clear shows up as a mismatch, above
        // all in the cases that expect empty text.
        QString g = "x", s = "x", b = "x", e = "x";
        EXPECT_EQ(TMDLPUtils::DecodeMarkMed(c.Mark, g, s, b, e), c.Ok) << c.What;
        EXPECT_EQ(g, c.Gtin) << c.What;
        EXPECT_EQ(s, c.Serial) << c.What;
        EXPECT_EQ(b, c.Batch) << c.What;
        EXPECT_EQ(e, c.Exp) << c.What;
    }
}

TEST(MarkTexts, ExtractsNeedGtinAndSerial)
{
    // The extractors are given the whole mark, tail included, and must return just their own part.
    const QString full = QStringLiteral("01") + GTIN + QStringLiteral("21") + SERIAL + kGS + CRYPTO;
    EXPECT_EQ(TMDLPUtils::ExtractSGTIN(full), GTIN + SERIAL);
    // 14 characters of GTIN plus 13 of serial.
    EXPECT_EQ(TMDLPUtils::ExtractSGTIN(full).size(), 27);
    EXPECT_EQ(TMDLPUtils::ExtractGTIN(full), GTIN);
    EXPECT_EQ(TMDLPUtils::ExtractBarcode(full), QStringLiteral("4601234567893"));
    // A failed decode still gives GTIN + serial when both were taken.
    EXPECT_EQ(TMDLPUtils::ExtractSGTIN("01" + GTIN + "21" + SERIAL + "99abc"), GTIN + SERIAL);
    // The GTIN alone is no mark.
    for (const QString& m : {QString("01" + GTIN), QString("4601234567893"), QString()}) {
        // Without a serial even the GTIN is withheld, although DecodeMarkMed does fill it in for
        // "01" plus GTIN.
        EXPECT_EQ(TMDLPUtils::ExtractSGTIN(m), QString());
        EXPECT_EQ(TMDLPUtils::ExtractGTIN(m), QString());
        EXPECT_EQ(TMDLPUtils::ExtractBarcode(m), QString());
    }
}

TEST(MarkTexts, ExtractSSCCByLength)
{
    // Three forms are accepted: 18 digits alone, 20 characters beginning with "00", and 23
    // beginning with "]C100". The results are the bare 18 digits.
    const QString sscc = QStringLiteral("146012345000000017");
    EXPECT_EQ(TMDLPUtils::ExtractSSCC(sscc), sscc);
    EXPECT_EQ(TMDLPUtils::ExtractSSCC("00" + sscc), sscc);
    EXPECT_EQ(TMDLPUtils::ExtractSSCC("]C100" + sscc), sscc);
    // 17 + 2 = 19 characters fit none of the accepted lengths. The next case has the right length
    // of 20 but the wrong leading pair.
    EXPECT_EQ(TMDLPUtils::ExtractSSCC(sscc.left(17) + "12"), QString());
    EXPECT_EQ(TMDLPUtils::ExtractSSCC("11" + sscc), QString());
}

TEST(MarkTexts, ExchangeStateTexts)
{
    // Codes 1 to 8 have a text; the neighbours 0 and 9 check both ends of the range and give an
    // empty one.
    EXPECT_EQ(TMDLPUtils::GetDOCIOStatusText(1), QStringLiteral("Запрос получен"));
    EXPECT_EQ(TMDLPUtils::GetDOCIOStatusText(8), QStringLiteral("Извлечено из SSCC"));
    EXPECT_EQ(TMDLPUtils::GetDOCIOStatusText(0), QString());
    EXPECT_EQ(TMDLPUtils::GetDOCIOStatusText(9), QString());
    // The SQL form carries the same texts inside decode(). Its last argument is the column itself,
    // so an unknown code comes back as its number, not as empty text.
    const QString sql = TMDLPUtils::GetDocIOStatusTextSQL(QStringLiteral("m.io_status"));
    EXPECT_TRUE(sql.startsWith(QStringLiteral(" decode(m.io_status,1,'Запрос получен',2,'Запрос отправлен',")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral(",8,'Извлечено из SSCC',m.io_status)")));
}

TEST(MarkTexts, ExtractCISTable)
{
    // The expected result: "01", GTIN, "21" and serial, without the tail.
    const QString cis = QStringLiteral("01") + GTIN + QStringLiteral("21") + SERIAL;
    // A bare code is cut after 14 characters and gets both identifiers: "123456789012345" becomes
    // "01", "12345678901234", "21", "5". With 14 characters nothing is left for the serial, and
    // the result is empty.
    const struct {
        const char* What;
        QString Code, Cis;
    } cases[] = {
        {"crypto tail dropped", cis + kGS + CRYPTO, cis},
        {"separator and blanks in front", "  " + kGS + cis + kGS + CRYPTO, cis},
        {"whole text without a separator", cis, cis},
        {"bare GTIN and serial", GTIN + SERIAL, cis},
        {"bare code of 15 characters", QStringLiteral("123456789012345"), QStringLiteral("0112345678901234215")},
        {"short bare code", QStringLiteral("12345678901234"), QString()},
        {"bare code with a separator", GTIN + kGS + SERIAL, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGisMTUtils::ExtractCIS(c.Code), c.Cis) << c.What;
}

// python3-stdnum's GS1-128 parser (written by others) reads the same GTIN,
// serial, batch and expiry out of public-format element strings.
TEST(MarkTexts, AgreesWithStdnumGs1Parser)
{
    // A trial import decides whether the comparison can run; a missing interpreter or module skips
    // the test instead of failing it.
    TTestProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import stdnum.gs1_128")});
    if (!probe.waitForFinished(kTestEventWaitMs) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-stdnum is not installed";
    // Different shapes on purpose: with and without a serial, with expiry and batch, and with
    // differing tails. None contains a line feed, which separates the marks on the script's input.
    const QStringList marks = {
        "01" + GTIN + "21" + SERIAL + kGS + CRYPTO,
        "01" + GTIN + "17261231" + "10AB12",
        "01" + GTIN + "10B-7" + kGS + "21" + SERIAL,
        "01" + GTIN + "21" + SERIAL + kGS + "91EE07" + kGS + "92" + QString(44, QLatin1Char('Q')),
        "0104601234500210215NUROF0000001" + kGS + "91EE06" + kGS + "92dGVzdGRlbW9kZW1vZGVtb2RlbW9kZW1vZGVtb2RlbW8=",
    };
    // Prints one line per mark as GTIN|serial|batch|expiry, the order in which the loop below
    // joins its own fields. The parser returns the expiry as a date, so it is formatted back to
    // six digits such as 261231.
    const QString script = QStringLiteral(
        "import sys\nfrom stdnum import gs1_128\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    i = gs1_128.info(line, separator='\\x1d')\n"
        "    e = i.get('17')\n"
        "    print('|'.join([i.get('01', ''), i.get('21', ''), i.get('10', ''), e.strftime('%y%m%d') if e else '']))\n");
    TTestProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    py.write(marks.join(QLatin1Char('\n')).toUtf8() + "\n");
    // The script reads its input to the end, so it would wait forever if this channel stayed open.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    // Drops the empty piece after the last line feed. A real answer is not lost this way, since it
    // contains the "|" signs even when fields are empty.
    const QStringList answers = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Guards answers[i] below. If the parser throws, the script stops early, the counts differ,
    // and its error output is shown.
    ASSERT_EQ(answers.size(), marks.size()) << py.readAllStandardError().toStdString();
    for (int i = 0; i < marks.size(); ++i) {
        QString g, s, b, e;
        EXPECT_TRUE(TMDLPUtils::DecodeMarkMed(marks[i], g, s, b, e)) << i;
        // For the second mark both sides read "04601234567893||AB12|261231"; the absent serial
        // leaves an empty place.
        EXPECT_EQ(QStringList({g, s, b, e}).join(QLatin1Char('|')), answers[i]) << i;
        // The GIS MT routine must find the same GTIN at the start of its own result.
        EXPECT_EQ(TGisMTUtils::ExtractCIS(marks[i]).startsWith("01" + g), true) << i;
    }
}
