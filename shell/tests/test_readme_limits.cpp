// The README's list "What the system does not do" stays true to the menus:
// a line that names a main-menu command ("Касса → Чек розницы") names one
// that MainActionDefs() holds, and no line says a thing is not built yet.
#include "shell/MainForm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace {

const QString kLimitsHeading = QStringLiteral("## What the system does not do");

// The lines of the limits section: from its heading to the next heading of
// the same level.
QStringList LimitLines(const QString& Readme, bool* Found)
{
    QStringList lines;
    bool inside = false;
    *Found = false;
    for (const QString& line : Readme.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## "))) {
            inside = line.trimmed() == kLimitsHeading;
            *Found = *Found || inside;
            continue;
        }
        if (inside) lines << line;
    }
    return lines;
}

// What is wrong with the limits of a README, one text per fault.
QStringList LimitFaults(const QString& Readme)
{
    QHash<QString, QSet<QString>> commands;  // main menu -> its command captions
    for (const TMainActionDef& d : MainActionDefs()) commands[d.Menu].insert(d.Caption);

    bool found = false;
    const QStringList lines = LimitLines(Readme, &found);
    if (!found) return {QStringLiteral("no section \"%1\"").arg(kLimitsHeading.mid(3))};

    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    static const QRegularExpression notBuilt(QStringLiteral("не построен|not built"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList faults;
    for (const QString& line : lines) {
        if (notBuilt.match(line).hasMatch()) faults << QStringLiteral("says \"not built\": ") + line.trimmed();
        for (auto it = quoted.globalMatch(line); it.hasNext();) {
            // "Menu → Command" or "Menu → Command → a page of its window".
            const QStringList path = it.next().captured(1).split(QStringLiteral(" → "));
            if (path.size() < 2 || !commands.contains(path[0])) continue;
            if (!commands[path[0]].contains(path[1]))
                faults << QStringLiteral("no command \"%1 → %2\" in the main menu").arg(path[0], path[1]);
        }
    }
    return faults;
}

struct LimitCase {
    const char* Name;
    const char* Readme;
    const char* Fault;  // a part of the one fault expected, "" for none
};

TEST(ReadmeLimitsTest, TableOfLimitLines)
{
    const LimitCase cases[] = {
        {"a command the menu holds", "## What the system does not do\n- \"Касса → Чек розницы\" sells.\n", ""},
        {"a page of a command's window", "## What the system does not do\n- \"Сервис → Установки → Общие: HTTP\".\n", ""},
        {"a window's own button, not a main menu",
         "## What the system does not do\n- \"Приходная накладная → Импорт\" has no editor.\n", ""},
        {"a caption the menu lost", "## What the system does not do\n- \"Касса → Чек продажи\" prints.\n",
         "Касса → Чек продажи"},
        {"a caption under the wrong menu", "## What the system does not do\n- \"Отчеты → Картотека\".\n",
         "Отчеты → Картотека"},
        {"not built yet", "## What the system does not do\n- Not built yet, so their commands stay hidden.\n",
         "not built"},
        {"не построено", "## What the system does not do\n- Окно не построено.\n", "not built"},
        {"a wrong caption outside the section", "## What the system does not do\n- Nothing.\n## Further\n- \"Касса → Нет\".\n",
         ""},
        {"no section", "# OrvCash\n## Two commands\n", "no section"},
    };
    for (const LimitCase& c : cases) {
        const QStringList faults = LimitFaults(QString::fromUtf8(c.Readme));
        const QString expected = QString::fromUtf8(c.Fault);
        if (expected.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << c.Name << ": " << faults.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(faults.size(), 1) << c.Name << ": " << faults.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(faults[0].contains(expected)) << c.Name << ": " << faults[0].toStdString();
        }
    }
}

TEST(ReadmeLimitsTest, TheReadmeNamesOnlyCommandsTheMenuHolds)
{
    QFile f(QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/README.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QStringList faults = LimitFaults(QString::fromUtf8(f.readAll()));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
