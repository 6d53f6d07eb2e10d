// Every access-right key the program checks is registered, with a caption,
// once all libraries have registered what they contribute: the keys are
// collected from the sources (rights paths in string literals, the literal
// of every rights check) and from the main window's commands and the window
// classes they open.
#include "ShellTestApp.h"
#include "core/ComponentUtils.h"
#include "settings/Rights.h"
#include "shell/MainForm.h"
#include "shell/Registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace {

// Folders that hold no program code.
bool SkippedFolder(const QString& Path)
{
    static const QSet<QString> names{QStringLiteral("tests"),   QStringLiteral("dbtests"),    QStringLiteral("bench"),
                                     QStringLiteral("fuzz"),    QStringLiteral("printtests"), QStringLiteral("demo"),
                                     QStringLiteral("testing"), QStringLiteral(".git")};
    for (const QString& part : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (names.contains(part) || part.startsWith(QLatin1String("build")) || part.startsWith(QLatin1String("tests_")))
            return true;
    return false;
}

// Date and time formats look like paths ("HH:NN") but are none.
bool IsFormat(const QString& Key)
{
    static const QSet<QString> parts{QStringLiteral("HH"), QStringLiteral("NN"), QStringLiteral("MM"), QStringLiteral("SS"),
                                     QStringLiteral("DD"), QStringLiteral("YY"), QStringLiteral("YYYY"), QStringLiteral("ZZZ")};
    for (const QString& p : Key.split(QLatin1Char(':')))
        if (!parts.contains(p)) return false;
    return true;
}

// Key -> the first place it is named ("folder/file.cpp:line").
QMap<QString, QString> KeysInSources(const QString& Root)
{
    // A rights path: upper-case words joined by ":" without blanks at the colons.
    static const QRegularExpression path(QStringLiteral(R"re("([A-ZА-ЯЁ][A-ZА-ЯЁ0-9_]*(?::[A-ZА-ЯЁ0-9_]+(?: [A-ZА-ЯЁ0-9_]+)*)+)")re"));
    // The literal handed to a rights check, whatever its shape.
    static const QRegularExpression check(QStringLiteral(
        R"re(\b(?:CheckAccessRight|CheckPolicyAccess|HasRight|right|held)\s*\(\s*(?:[A-Za-z_:]+\s*\(\s*)?"([^"]+)")re"));
    QMap<QString, QString> keys;
    QDirIterator it(Root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(Root).relativeFilePath(file);
        if (SkippedFolder(QFileInfo(rel).path())) continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.trimmed().startsWith(QLatin1String("//"))) continue;
            for (const QRegularExpression* re : {&path, &check})
                for (auto m = re->globalMatch(line); m.hasNext();) {
                    const QString key = m.next().captured(1);
                    // The kinds of the marks' exchange records with GIS MT ("ГИС:ВЫВОД") name no right.
                    if (IsFormat(key) || keys.contains(key) || key.startsWith(QStringLiteral("ГИС:"))) continue;
                    keys.insert(key, rel + QLatin1Char(':') + QString::number(i + 1));
                }
        }
    }
    return keys;
}

}  // namespace

TEST(RightsRegistered, EveryCheckedKeyIsRegisteredWithItsCaption)
{
    EnsureShellApp();
    RegisterProgramModules();
    QMap<QString, QString> keys = KeysInSources(QString::fromLocal8Bit(ORV_SOURCE_DIR));
    ASSERT_GT(keys.size(), 100);  // the sources were found
    ASSERT_TRUE(keys.contains(QStringLiteral("MONEYS:PAY"))) << "the outgoing invoice's print check is collected";
    for (const TMainActionDef& d : MainActionDefs()) {
        if (!d.RightKey.isEmpty()) keys.insert(d.RightKey, QStringLiteral("menu command ") + d.Name);
        if (const TProjectFormClass* cls = d.FormClass.isEmpty() ? nullptr : FindProjectFormClass(d.FormClass))
            if (!cls->RightKey.isEmpty()) keys.insert(cls->RightKey, QStringLiteral("window class ") + d.FormClass);
    }
    QStringList missing;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        TAccessRightInfo info;
        if (!FindAccessRight(it.key(), info) || info.Caption.trimmed().isEmpty())
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    }
    EXPECT_TRUE(missing.isEmpty()) << "not registered:\n" << missing.join(u'\n').toStdString();
}
