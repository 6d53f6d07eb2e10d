/*
 * Lets a test drive the directory windows and the modal dialogs they raise. A test arms
 * OnNextModal before the call that opens a dialog; its timer fires inside that dialog's own event
 * loop, acts on it and closes it, and so the blocked call returns. RefWindowTestBase installs
 * process-wide hooks (settings, access check, data module, hint handler) before a test and removes
 * them afterwards. OpenWindow builds a registered window under those hooks and waits until its
 * first read has finished.
 */
#pragma once
// What the directory-window tests share: waiting for the event loop, acting
// on the next modal window, filling edit controls, and a fixture with a data
// module on the suite's database, a local settings file, every right granted
// and desktop alerts collected in g_alerts.
#include "core/ClientDataSet.h"
#include "core/gui/Prompts.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "refbooks/gui/RefForm.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Processes events until Cond holds or Ms pass; whether it holds.
inline bool WaitFor(const std::function<bool()>& Cond, int Ms = kTestEventWaitMs) { return WaitUntil(Cond, Ms); }
inline QStringList g_alerts;

inline void EnsureGuiApp() {
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "refbooks_gui_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}

// Runs Action on the next modal window that opens (of the given class when named).
inline QTimer* OnNextModal(std::function<void(QWidget*)> Action, const char* ClassName = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Action, ClassName] {
        QWidget* w = ActiveModalWindow();
        if (w && w->isVisible() && (!ClassName || w->inherits(ClassName))) {
            // Stopped before Action runs, so one timer answers one window; Action may arm a new
            // timer for the window that follows.
            timer->stop();
            timer->deleteLater();
            Action(w);
        }
    });
    timer->start();
    return timer;
}

// Looks up the child named "Edit" plus Column, so "Code" finds "EditCode". A combo box takes Text
// as an item index: "2" picks the third item.
inline void Fill(QWidget* Form, const QString& Column, const QString& Text) {
    QWidget* c = Form->findChild<QWidget*>(QStringLiteral("Edit") + Column);
    ASSERT_NE(c, nullptr) << Column.toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(c)) e->setText(Text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(c)) p->setPlainText(Text);
    else if (auto* b = qobject_cast<QComboBox*>(c)) b->setCurrentIndex(Text.toInt());
}

// Reads the current row, so locate the wanted row first.
inline QString FieldOf(Tk5RefForm* F, const char* Name) {
    return F->Table()->FieldByName(QString::fromLatin1(Name))->AsString().trimmed();
}

class RefWindowTestBase : public DbTest {
public:
    // A derived SetUpTestSuite hides this one and has to make both calls itself.
    static void SetUpTestSuite() {
        EnsureGuiApp();
        DbTest::SetUpTestSuite();
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_ini = std::make_unique<TAppIniFile>(m_dir.filePath(QStringLiteral("w.ini")));
        SetAppIniFile(m_ini.get());
        SetAccessRightCheck([](const QString&) { return true; });
        dm = std::make_unique<TDM>(ApplicationRoot());
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
        // The hook holds a bare pointer, which is why TearDown clears it before dm is destroyed.
        SetDM(dm.get());
        g_alerts.clear();
        SetHintHandler([](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            g_alerts << Header + u'|' + Msg;
            return nullptr;
        });
    }
    void TearDown() override {
        SetHintHandler({});
        SetDM(nullptr);
        dm.reset();
        SetAppIniFile(nullptr);
        SetAccessRightCheck({});
    }
    template <class T>
    T* OpenWindow(const char* cls) {
        QObject* o = FindProjectFormClass(QString::fromLatin1(cls))->Create(nullptr);
        auto* f = qobject_cast<T*>(o);
        f->show();
        // Having read once is not enough: a read still under way would leave the table half ready.
        // The caller closes and deletes the returned window.
        WaitUntil([&] { return f->ReadCount() > 0 && !f->IsOpening(); });
        EXPECT_GT(f->ReadCount(), 0);
        return f;
    }
    static Variant One(const QString& sql) { return FibQueryValueDB(sql, {}, DB()); }

    // Declared first and so destroyed last, after the settings object whose file lies in this
    // folder.
    QTemporaryDir m_dir;
    std::unique_ptr<TAppIniFile> m_ini;
    std::unique_ptr<TDM> dm;
};
