// The text of FastReport templates as older designers wrote it: the code page
// under a UTF-8 declaration (the program's, or the workstation's setting),
// a code page the template declares, bytes after the root element, and
// Memo.UTF8 values written byte by byte.
#include "core/Exceptions.h"
#include "reports/manager/FR3Text.h"
#include "settings/AppIniFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QByteArray kFR3TextRoot = "<TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>";

QByteArray FR3TextDoc(const QByteArray& Encoding, const QByteArray& Body)
{
    return "<?xml version=\"1.0\" encoding=\"" + Encoding + "\"?>\n<TfrxReport Title=\"" + Body + "\"/>\n";
}

TEST(FR3Text, TemplatesAreReadInTheirCodePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TAppIniFile ini(dir.filePath(QStringLiteral("workstation.ini")));
    SetAppIniFile(&ini);
    struct Case {
        const char* What;
        QByteArray Xml;
        QString Setting;  // [FastReport] TemplateCodePage
        QString Title;    // empty: refused
    };
    const std::vector<Case> cases = {
        {"UTF-8 as declared", FR3TextDoc("utf-8", "Накладная"), {}, QStringLiteral("Накладная")},
        {"windows-1251 under a UTF-8 declaration", FR3TextDoc("utf-8", "\xcd\xe0\xea\xeb\xe0\xe4\xed\xe0\xff"), {}, QStringLiteral("Накладная")},
        {"windows-1251 without a declaration", "<TfrxReport Title=\"\xd1\xf7\xe5\xf2\"/>", {}, QStringLiteral("Счет")},
        {"windows-1252 named by the setting", FR3TextDoc("utf-8", "Caf\xe9"), QStringLiteral("windows-1252"), QStringLiteral("Café")},
        {"a declared KOI8-R", FR3TextDoc("koi8-r", "\xf3\xde\xc5\xd4"), {}, QStringLiteral("Счет")},
        {"an encoding the program does not know", FR3TextDoc("x-martian", "abc"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ini.WriteString(QStringLiteral("FastReport"), QStringLiteral("TemplateCodePage"), c.Setting);
        try {
            const QString text = FR3TemplateText(c.Xml, QStringLiteral("Счет.FR3"));
            ASSERT_FALSE(c.Title.isEmpty()) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Title=\"") + c.Title + u'"')) << text.toStdString();
            // The declaration says what the text is now.
            if (c.Xml.startsWith("<?xml")) EXPECT_TRUE(text.contains(QLatin1String("encoding=\"utf-8\""))) << text.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(c.Title.isEmpty()) << e.Message().toStdString();
            EXPECT_EQ(e.Message(), QStringLiteral("Шаблон Счет.FR3 не прочитан: кодировка «x-martian», объявленная в шаблоне, не поддерживается"));
        }
    }
    SetAppIniFile(nullptr);
}

TEST(FR3Text, BytesAfterTheRootElementAreDropped)
{
    EXPECT_EQ(FR3TemplateText(kFR3TextRoot + QByteArray("\0\0\xcf\xf0", 4), QStringLiteral("a.fr3")), QString::fromLatin1(kFR3TextRoot));
    // A line end after the root stays, so a template written back keeps its lines.
    EXPECT_EQ(FR3TemplateText(kFR3TextRoot + "\r\n", QStringLiteral("a.fr3")), QString::fromLatin1(kFR3TextRoot + "\r\n"));
}

TEST(FR3Text, Utf8AttributeValues)
{
    const QString text = QStringLiteral("Привет, мир");
    // UTF-8 bytes read as Latin-1 characters, and as windows-1251 ones.
    EXPECT_EQ(FR3Utf8AttributeText(QString::fromLatin1(text.toUtf8())), text);
    EXPECT_EQ(FR3Utf8AttributeText(QStringLiteral("РџСЂРёРІРµС‚, РјРёСЂ")), text);
    // Text that is already itself stays.
    EXPECT_EQ(FR3Utf8AttributeText(text), text);
    EXPECT_EQ(FR3Utf8AttributeText(QStringLiteral("Café")), QStringLiteral("Café"));
    EXPECT_EQ(FR3Utf8AttributeText(QStringLiteral("[frDS.\"NAME\"]")), QStringLiteral("[frDS.\"NAME\"]"));
}

}  // namespace
