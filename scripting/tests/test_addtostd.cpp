// The standard-class additions: members only where they are missing, the
// string-list encodings (UTF-7 against Python's codec), format constants.
#include "ScriptTestUtil.h"
#include "scripting/AddToSTD.h"
#include "core/Encoding.h"
#include "core/FormatSettings.h"
#include "core/tests/TestEvents.h"
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Adds the members, then runs the text. The last test calls AddToSTD on its script beforehand, so
// there the registration happens twice and has to leave the first one's values in place.
QString run(TfsScript& s, const QString& text)
{
    AddToSTD(&s);
    return RunText(s, text);
}

// An unreadable file gives an empty array, so a missing output shows up as a failed comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(AddToSTD, Utf7AgainstPython)
{
    // The samples cover letters outside ASCII, the plus sign that opens a UTF-7 run, the tilde and
    // backslash, a character beyond 16 bits that needs a surrogate pair, and the empty string.
    const QStringList samples = {QStringLiteral("Привет мир+~\\ a-b"), QStringLiteral("plain text, (ok)?"), QStringLiteral("a+b"),
                                 QStringLiteral("Ёж-ёж"), QStringLiteral("€ 5 + 𝄞"), QString()};
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    for (const QString& s : samples) {
        // The round trip needs no Python and is checked on machines without it too; the comparison
        // of bytes below is skipped there.
        EXPECT_EQ(DecodeUtf7(EncodeUtf7(s)), s) << s.toStdString();
        if (python.isEmpty()) continue;
        TTestProcess p;
        // The bytes are written to the raw output buffer, since print would add a line break and
        // re-encode the text.
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import sys; sys.stdout.buffer.write(sys.argv[1].encode('utf-7'))"), s});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        const QByteArray expected = p.readAllStandardOutput();
        EXPECT_EQ(EncodeUtf7(s), expected) << s.toStdString();
        // Decoding Python's bytes catches an error that encoder and decoder share and that the
        // round trip would hide.
        EXPECT_EQ(DecodeUtf7(expected), s) << s.toStdString();
    }
}

TEST(AddToSTD, StringListEncodingsAndMissingMembers)
{
    QTemporaryDir dir;
    TfsScript s;
    // The path ends in a slash because the script text puts the file names directly after %1.
    const QString p = dir.path() + u'/';
    // Each file is written from the same two lines and then loaded back. "Касса2" is the first
    // line followed by Count. The ASCII load reads the UTF-8 file, so it prints the second line,
    // which has the same bytes in both encodings. The save into a missing folder has to raise an
    // error that names the file.
    EXPECT_EQ(run(s, QStringLiteral("var l: TStringList;\n"
                                    "begin\n"
                                    "  l := TStringList.Create; l.Text := 'Касса' + #13#10 + 'a+b';\n"
                                    "  l.SaveToFileUTF8('%1u8.txt'); l.SaveToFileUTF7('%1u7.txt'); l.SaveToFileUNICODE('%1u16.txt'); l.SaveToFileASCII('%1a.txt');\n"
                                    "  l.LoadFromFileUTF7('%1u7.txt'); WriteLn(l[0], l.Count);\n"
                                    "  l.LoadFromFileUNICODE('%1u16.txt'); WriteLn(l[0]);\n"
                                    "  l.LoadFromFileUTF8('%1u8.txt'); WriteLn(l[0]);\n"
                                    "  l.LoadFromFileASCII('%1u8.txt'); WriteLn(l[1]);\n"
                                    "  WriteLn(l.ToString, ' ', l.GetSelf = l, ' ', Ord(dsEdit), ' ', GetCurrencyString = CurrencyString);\n"
                                    "  try l.SaveToFileUTF8('%1no/such/dir/x.txt'); except WriteLn(Pos('x.txt', ExceptionMessage) > 0); end;\n"
                                    "  l.Free;\n"
                                    "end.")
                                     .arg(p)),
              QStringLiteral("Касса2\nКасса\nКасса\na+b\nTStringList TRUE 2 TRUE\nTRUE\n"));
    // The byte order mark FF FE, then 1A 04, which is U+041A, the letter К, low byte first.
    EXPECT_EQ(readAll(p + QStringLiteral("u16.txt")).left(4), QByteArray("\xFF\xFE\x1A\x04", 4));
    EXPECT_EQ(readAll(p + QStringLiteral("u8.txt")).left(3), QByteArray("\xEF\xBB\xBF"));
    // ASCII has no Cyrillic, so the five letters of "Касса" become five question marks; the last
    // line ends in CR LF too.
    EXPECT_EQ(readAll(p + QStringLiteral("a.txt")), QByteArray("?????\r\na+b\r\n"));
    EXPECT_EQ(readAll(p + QStringLiteral("u7.txt")), EncodeUtf7(QStringLiteral("Касса\r\na+b\r\n")));

    // A member the engine already has is kept; the constants keep the value of
    // the moment the module was made, GetCurrencyString reads the current one.
    TfsScript s2;
    // The settings are one object for the process, so they are copied here and written back at the
    // end.
    TFormatSettings saved = FormatSettings();
    FormatSettings().CurrencyString = QStringLiteral("руб.");
    AddToSTD(&s2);
    // Changed after the registration: the constant still prints "руб." while the function prints
    // "р.".
    FormatSettings().CurrencyString = QStringLiteral("р.");
    EXPECT_EQ(run(s2, QStringLiteral("begin WriteLn(CurrencyString, ' ', GetCurrencyString, ' ', TObject.Create.ToString); end.")),
              QStringLiteral("руб. р. TObject\n"));
    FormatSettings() = saved;
}
