// The scanner driver's framing without ports or windows: serial buffers split
// into codes, the keyboard wedge telling a scanner from typing, and the code
// clean-up before delivery.
#include "cash/ScanFraming.h"
#include "datamodule/ScannerParams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QChar CR(u'\r'), STX(u'\x02'), GS(u'\x1d'), NUL(u'\0');
QString S(std::initializer_list<QString> parts)
{
    QString s;
    for (const QString& p : parts) s += p;
    return s;
}
}  // namespace

TEST(ScanFraming, SerialSplitting)
{
    struct Case {
        QString data, prefix, postfix;
        QList<TScanPiece> expected;
    };
    const QString A = QStringLiteral("AAA"), B = QStringLiteral("BBB");
    const QList<Case> cases = {
        // Two codes in one chunk, in order.
        {S({"123", CR, "456", CR}), "", CR, {{"123", "123"}, {"456", "456"}}},
        // No suffix, prefix STX: each prefix starts the next code.
        {S({STX, A, STX, B}), STX, "", {{S({STX, A}), A}, {S({STX, B}), B}}},
        // Zeroes inside a suffix-framed code go; the raw text keeps them.
        {S({"12", NUL, "3", CR}), "", CR, {{S({"12", NUL, "3"}), "123"}}},
        // A code delivered by the timeout (no suffix in it) keeps them.
        {S({"78", NUL, "9"}), "", CR, {{S({"78", NUL, "9"}), S({"78", NUL, "9"})}}},
        // A prefix on a suffix-framed code comes off.
        {S({STX, "55", CR}), STX, CR, {{S({STX, "55"}), "55"}}},
    };
    for (const Case& c : cases) {
        QString data = c.data;
        EXPECT_EQ(SplitSerialData(data, c.prefix, c.postfix), c.expected) << c.data.toStdString();
        EXPECT_TRUE(data.isEmpty());
    }
}

TEST(ScanFraming, SerialReadiness)
{
    // Suffix CR, timeout 300: 789 alone waits for the timeout.
    EXPECT_FALSE(SerialDataReady("789", CR, 300, 1000, 1299));
    EXPECT_TRUE(SerialDataReady("789", CR, 300, 1000, 1300));
    EXPECT_TRUE(SerialDataReady(S({"789", CR}), CR, 0, 1000, 1001));
    // Neither suffix nor timeout: never ready.
    EXPECT_FALSE(SerialDataReady("789", "", 0, 1000, 1000000));
    EXPECT_FALSE(SerialDataReady("", CR, 300, 1000, 5000));
}

TEST(ScanFraming, Normalisation)
{
    TBarCodeScanerParams p;
    p.AddLeadedZeroIf12Symbols = true;
    EXPECT_EQ(NormalizeScanCode("460123456789", p), "0460123456789");
    p.TrimZeroes = true;
    EXPECT_EQ(NormalizeScanCode("004601234567", p), "4601234567");
    p = {};
    p.AddLeadedZeroIf12Symbols = p.TrimThirteenthSymbol = true;
    EXPECT_EQ(NormalizeScanCode("460123456789", p), "046012345678");
    p = {};
    p.PrefixCode1 = 2;
    p.PostFixCode1 = 13;
    EXPECT_EQ(NormalizeScanCode(S({STX, "42", CR}), p), "42");
    EXPECT_EQ(ScanPrefix(p), QString(STX));
    EXPECT_EQ(ScanPostfix(p), QString(CR));
}

TEST(ScanFraming, CharCodesAndTypes)
{
    TCharCodes c;
    for (auto [text, value] : std::initializer_list<std::pair<const char*, int>>{
             {"", -1}, {"cr", 13}, {"STX", 2}, {"nul", 0}, {"SP", 32}, {"del", 127}, {"#", 35}, {"Ab", 65}}) {
        c.SetChar(QString::fromLatin1(text));
        EXPECT_EQ(c.Value, value) << text;
    }
    c.SetValue(300);
    EXPECT_EQ(c.Value, -1);
    c.SetValue(13);
    EXPECT_EQ(c.Char(), "CR");
    EXPECT_EQ(c.ChrCode(), QString(CR));
    EXPECT_EQ(ScanerTypeToStr(stCom), "COM-порт");
    EXPECT_EQ(ScanerTypeToStr(stKeyboard), "Клавиатурный");
    EXPECT_EQ(ScanerTypeToStr(7), "Не выбрано");
}

TEST(ScanFraming, KeyboardWedge)
{
    // No prefix or suffix, timeout 0 (2000 ms): five keys then a pause are
    // typing, six are a code.
    {
        TKbWedge w("", "", 0, false, false);
        for (QChar ch : QStringLiteral("12345")) EXPECT_EQ(w.Key(ch, false, 100), TKbWedge::kaTaken);
        EXPECT_EQ(w.Tick(2100), TKbWedge::kaPass);
        EXPECT_EQ(w.Tick(2101), TKbWedge::kaReplay);
        EXPECT_EQ(w.TakeReplay(), "12345");
        EXPECT_EQ(w.Tick(5000), TKbWedge::kaPass);
        for (QChar ch : QStringLiteral("123456")) w.Key(ch, false, 100);
        EXPECT_EQ(w.Tick(2101), TKbWedge::kaDeliver);
        EXPECT_EQ(w.TakeCode(false).Code, "123456");
    }
    // Suffix CR: thirteen digits and Enter are one code; an Enter alone passes.
    {
        TKbWedge w("", CR, 100, false, false);
        EXPECT_EQ(w.Key(CR, false, 10), TKbWedge::kaPass);
        for (QChar ch : QStringLiteral("4601234567893")) w.Key(ch, false, 20);
        EXPECT_EQ(w.Key(CR, false, 30), TKbWedge::kaDeliver);
        const TScanPiece p = w.TakeCode(false);
        EXPECT_EQ(p.Code, "4601234567893");
        EXPECT_EQ(p.Raw, S({"4601234567893", CR}));
        // Typed slowly: the timeout passes before Enter and the keys go back.
        for (QChar ch : QStringLiteral("460")) w.Key(ch, false, 1000);
        EXPECT_EQ(w.Tick(1101), TKbWedge::kaReplay);
        EXPECT_EQ(w.TakeReplay(), "460");
    }
    // Prefix STX: a letter passes while idle; STX,A prefix with STX,B replays.
    {
        TKbWedge w(STX, "", 100, false, false);
        EXPECT_EQ(w.Key(u'x', false, 10), TKbWedge::kaPass);
        TKbWedge w2(S({STX, "A"}), "", 100, false, false);
        EXPECT_EQ(w2.Key(STX, false, 10), TKbWedge::kaTaken);
        EXPECT_EQ(w2.Key(u'B', false, 11), TKbWedge::kaReplay);
        EXPECT_EQ(w2.TakeReplay(), S({STX, "B"}));
    }
    // Ctrl then character 29: one group separator.
    {
        TKbWedge w("", "", 100, false, false);
        w.Key(u'0', false, 1);
        w.Key(QChar(), true, 2);
        EXPECT_EQ(w.Key(GS, false, 3), TKbWedge::kaPass);
        EXPECT_EQ(w.Buffer(), S({"0", GS}));
    }
    // Layout and Caps Lock conversions.
    {
        TKbWedge w("", CR, 100, true, true);
        for (QChar ch : S({"шш12", CR})) w.Key(ch, false, 1);
        EXPECT_EQ(w.TakeCode(false).Code, "ii12");
        for (QChar ch : S({"aBc1", CR})) w.Key(ch, false, 1);
        EXPECT_EQ(w.TakeCode(true).Code, "AbC1");
    }
}

TEST(ScanFraming, CommPortStateOnAPty)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    const int fd = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    SetCommPortState(fd, 19200, 7, 2, 2);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    // A pty keeps its byte size and parity (no line hardware); speed and
    // stop bits it takes.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    SetCommPortState(fd, 9600, 8, 0, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    ::close(fd);
    ::close(master);
}
