// What the mark list takes as GTIN and serial, against python3-stdnum's
// GS1-128 parser (written by others): medicine marks and tobacco pack codes
// built from GS1 element strings, and
// the EAN-13 check digit of each GTIN against stdnum's.
#include "core/Ean13.h"
#include "marking/marks/RowMarks.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString kGS = QString(QChar(29));

struct TGs1Case {
    const char* What;
    QString Gtin, Serial;
    bool Tobacco;
    QString Tail;  // what follows the serial in the scanned code
};

// stdnum's reading of each element string "01<gtin>21<serial>": "gtin|serial|check"
// (the check digit stdnum computes for the GTIN's first 13 digits), or
// "invalid|check" when stdnum refuses the GTIN.
QStringList stdnumReadings(const QStringList& ElementStrings)
{
    const QString script = QStringLiteral(
        "import sys\nfrom stdnum import gs1_128, ean\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    check = ean.calc_check_digit(line[3:15])\n"
        "    try:\n"
        "        i = gs1_128.info(line, separator='\\x1d')\n"
        "        print('|'.join([i.get('01', ''), i.get('21', ''), check]))\n"
        "    except Exception:\n"
        "        print('invalid|' + check)\n");
    TTestProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    py.write(ElementStrings.join(QLatin1Char('\n')).toUtf8() + "\n");
    py.closeWriteChannel();
    if (!py.waitForFinished(kTestEventWaitMs)) return {};
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(RowMarksGs1, GtinAndSerialAgreeWithStdnum)
{
    TTestProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import stdnum.gs1_128")});
    if (!probe.waitForFinished(kTestEventWaitMs) || probe.exitCode() != 0) GTEST_SKIP() << "python3-stdnum is not installed";

    const QString crypto = kGS + QStringLiteral("91EE06") + kGS + QStringLiteral("92") + QString(44, QLatin1Char('Q'));
    const TGs1Case cases[] = {
        {"medicine, GS1 example GTIN", QStringLiteral("09506000134352"), QStringLiteral("ABCDEFGHIJKLM"), false, crypto},
        {"medicine, Russian GTIN", QStringLiteral("04601234567893"), QStringLiteral("5B7Q2W9XKL3DZ"), false, crypto},
        {"medicine, digits only serial", QStringLiteral("04603933001043"), QStringLiteral("1234567890123"), false, crypto},
        {"medicine, serial with punctuation", QStringLiteral("04650065620017"), QStringLiteral("a%&'*+-./_:xy"), false, crypto},
        {"tobacco pack with MRP and code", QStringLiteral("04606203098187"), QStringLiteral("-r0oy2L"), true, QStringLiteral("AB-C1234")},
        {"tobacco pack, bare 21 characters", QStringLiteral("04600266011725"), QStringLiteral("8QvZ0:t"), true, QString()},
    };
    QStringList elementStrings;
    for (const auto& c : cases) elementStrings << QStringLiteral("01") + c.Gtin + QStringLiteral("21") + c.Serial;
    // A GTIN with a wrong check digit: stdnum refuses it, and our digit is not its last one either.
    elementStrings << QStringLiteral("01046012345678912112345");
    const QStringList answers = stdnumReadings(elementStrings);
    ASSERT_EQ(answers.size(), elementStrings.size());

    for (size_t i = 0; i < std::size(cases); ++i) {
        const TGs1Case& c = cases[i];
        const QStringList a = answers[int(i)].split(QLatin1Char('|'));
        ASSERT_EQ(a.size(), 3) << c.What << ": " << answers[int(i)].toStdString();
        const QString gtin = a[0], serial = a[1];
        EXPECT_EQ(QString::number(EAN13CheckDigit(gtin.mid(1, 12))), a[2]) << c.What;
        EXPECT_EQ(gtin.right(1), a[2]) << c.What;

        // The row of the same goods: its barcode is the GTIN as an EAN-13.
        TMarksRow row;
        row.IDPrimary = 1;
        row.Quantity = TRational(10);
        row.Barcode = gtin.mid(1);
        row.GTIN = gtin;
        if (c.Tobacco) row.GisMTGroup = QStringLiteral("tobacco");
        else row.MdlpGroup = row.IsMarking = true;
        const QString code = c.Tobacco ? c.Gtin + c.Serial + c.Tail
                                       : QStringLiteral("01") + c.Gtin + QStringLiteral("21") + c.Serial + c.Tail;
        TRecordingMarksEnv env;
        env.DefaultAnswer = false;  // any question (barcodes differ, not a tobacco code) refuses the code
        const auto m = DecideAddedCode(code, row, true, 0, TMarkIndex{}, TMarkIndex{}, env);
        ASSERT_TRUE(m.has_value()) << c.What << ": " << env.Log.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(m->Sgtin, gtin + serial) << c.What;
        for (const QString& l : env.Log) EXPECT_FALSE(l.startsWith(QLatin1String("confirm:")) || l.startsWith(QLatin1String("warning:")))
            << c.What << ": " << l.toStdString();
    }
    const QStringList bad = answers.last().split(QLatin1Char('|'));
    ASSERT_EQ(bad.size(), 2);
    EXPECT_EQ(bad[0], QStringLiteral("invalid"));
    EXPECT_EQ(QString::number(EAN13CheckDigit(QStringLiteral("460123456789"))), bad[1]);
    EXPECT_NE(bad[1], QStringLiteral("1"));
}
