// Enter in a file dialog while the completer shows its list, with the main
// window's strip of window buttons watching the focus: the dialog is destroyed
// during the focus change, and nothing may touch it then.
#include "core/gui/FormUtils.h"
#include "core/gui/ProgramLocale.h"
#include "core/gui/SmallComponents.h"
#include "FileDialogEnter.h"
#include "gui_test_app.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {
struct FileDialogTest : ::testing::Test {
    void SetUp() override { EnsureGuiApp(); }
};
}  // namespace

// Every form in which the program opens a file dialog: the static functions
// (open one or more files, save, choose a folder, save without the overwrite
// question) and a dialog object of its own, from the main window and from a
// child window in its work area.
TEST_F(FileDialogTest, EnterOnTheCompletersListTakesTheTypedPath)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    auto* strip = new QWidget(&main);
    main.resize(900, 700);
    main.show();
    SetMainForm(&main);
    CheckWinButtons(strip);
    auto* child = new QWidget;
    child->setWindowTitle(QStringLiteral("Окно"));
    area->addSubWindow(child)->show();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("пакет_4711.zip"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("папка")));
    const QString folder = dir.filePath(QStringLiteral("папка"));
    // The dialogs open elsewhere: the user types the whole path.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("start")));
    const QString start = dir.filePath(QStringLiteral("start"));

    struct Case {
        const char* What;
        QString Typed;
        std::function<QString(QWidget*)> Open;
        QString Expected;  // what the dialog gives back; empty when Enter asks more
    };
    const QString typed = dir.filePath(QStringLiteral("пак"));
    const Case cases[] = {
        {"open a file", typed,
         [&](QWidget* p) {
             return QFileDialog::getOpenFileName(p, QStringLiteral("Укажите пакет с накладной"), start,
                                                 QStringLiteral("Пакеты с накладными (*.zip);;Все (*.*)"));
         },
         file},
        {"open files", typed,
         [&](QWidget* p) {
             return QFileDialog::getOpenFileNames(p, QStringLiteral("Добавить файлы в базу"), start).join('|');
         },
         file},
        {"save without the question", typed,
         [&](QWidget* p) {
             return QFileDialog::getSaveFileName(p, QStringLiteral("Сохранить отчет в файле"), start, QString(),
                                                 nullptr, QFileDialog::DontConfirmOverwrite);
         },
         file},
        // The overwrite question is answered with Escape; the dialog stays
        // and is closed then.
        {"save over a file", typed,
         [&](QWidget* p) { return QFileDialog::getSaveFileName(p, QStringLiteral("Сохранить в Excel"), start); },
         QString()},
        {"a dialog object", typed,
         [&](QWidget* p) {
             QFileDialog d(p, QStringLiteral("Сохранить в файле"), start);
             d.setAcceptMode(QFileDialog::AcceptSave);
             d.setOption(QFileDialog::DontConfirmOverwrite);
             return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
         },
         file},
    };
    for (QWidget* parent : {static_cast<QWidget*>(&main), child}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (parent == child ? " from a child window" : ""));
            TFileDialogEnter user;
            user.Arm(c.Typed);
            const QString got = c.Open(parent);
            user.WaitDone();
            EXPECT_TRUE(user.CompleterShown);
            EXPECT_FALSE(user.Title.isEmpty());
            EXPECT_EQ(got, c.Expected) << user.Taken.toStdString();
            EXPECT_EQ(user.ClosedByEnter, !c.Expected.isEmpty());
        }
    }
    // The folder dialog takes a typed absolute path apart into names of its
    // own (Qt's way), so the user types the name in the folder shown; it goes
    // last, since it leaves its folder as the next dialog's.
    {
        TFileDialogEnter user;
        user.Arm(QStringLiteral("пап"));
        const QString got = QFileDialog::getExistingDirectory(&main, QStringLiteral("Укажите каталог для резервной копии"),
                                                              dir.path());
        user.WaitDone();
        EXPECT_TRUE(user.CompleterShown);
        EXPECT_EQ(got, folder) << user.Taken.toStdString();
    }
    // The strip still answers after all the dialogs came and went.
    QTest::qWait(20);
    CheckWinButtons(strip);
    SetMainForm(nullptr);
}

// Whatever the machine's locale (a bare one in the tests), the file dialog is
// Qt's own and its list speaks Russian: a folder is "Папка", a size "1,5 КБ", a
// date "18.12.2026 05:12" (Qt's list says "Folder", "1.50 KiB" and "18 Dec
// 2026" after the machine's locale), in a dialog of the program's own and in
// one of the static functions.
TEST_F(FileDialogTest, TheFileListSpeaksRussianWhateverTheMachinesLocale)
{
    const QLocale machine;
    SetProgramLocale();
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    for (const auto& [bytes, text] : std::vector<std::pair<qint64, QString>>{{0, QStringLiteral("0 Б")},
                                                                              {512, QStringLiteral("512 Б")},
                                                                              {1536, QStringLiteral("1,5 КБ")},
                                                                              {3 * 1024 * 1024, QStringLiteral("3 МБ")},
                                                                              {qint64(5) << 30, QStringLiteral("5 ГБ")}})
        EXPECT_EQ(FileSizeText(bytes), text) << bytes;

    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("папка")));
    const QString file = dir.filePath(QStringLiteral("прайс.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536, 'x'));
    }
    const QString modified = QFileInfo(file).lastModified().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    // Size, kind and date of each name in the dialog's detailed list.
    const auto listed = [](QFileDialog* D) {
        QMap<QString, QStringList> rows;
        auto* view = D->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view || !view->model()) return rows;
        WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 2; });
        QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
            QStringList cols;
            for (int c = 1; c < 4; ++c) cols << m->index(r, c, view->rootIndex()).data().toString();
            rows[m->index(r, 0, view->rootIndex()).data().toString()] = cols;
        }
        return rows;
    };
    const QMap<QString, QStringList> expected{{QStringLiteral("папка"), {QString(), QStringLiteral("Папка"), QString()}},
                                              {QStringLiteral("прайс.txt"), {QStringLiteral("1,5 КБ"), QString(), modified}}};
    const auto check = [&](const QMap<QString, QStringList>& Rows, const char* What) {
        ASSERT_EQ(Rows.keys(), expected.keys()) << What;
        EXPECT_EQ(Rows[QStringLiteral("папка")][1], expected[QStringLiteral("папка")][1]) << What;
        EXPECT_EQ(Rows[QStringLiteral("прайс.txt")][0], expected[QStringLiteral("прайс.txt")][0]) << What;
        EXPECT_EQ(Rows[QStringLiteral("прайс.txt")][2], modified) << What;
        EXPECT_FALSE(Rows[QStringLiteral("прайс.txt")][1].isEmpty()) << What;  // the file's kind, as the system names it
    };
    {
        QFileDialog d(nullptr, QStringLiteral("Открыть"), dir.path());
        d.setViewMode(QFileDialog::Detail);
        d.show();
        check(listed(&d), "диалог программы");
        // The date is read whole, not "18.12.2...6 05:12".
        auto* view = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        EXPECT_GE(view->header()->sectionSize(3), view->fontMetrics().horizontalAdvance(modified) + 8);
    }
    QMap<QString, QStringList> rows;
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        d->setViewMode(QFileDialog::Detail);
        rows = listed(d);
        d->reject();
    });
    QFileDialog::getOpenFileName(nullptr, QStringLiteral("Открыть"), dir.path());
    check(rows, "QFileDialog::getOpenFileName");
    QLocale::setDefault(machine);
}
