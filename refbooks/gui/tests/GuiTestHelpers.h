#pragma once
// Helpers of the window tests: the offscreen application, waiting for a
// condition, answering the next modal window, and the fixture of windows on
// a test database.
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>

// Processes events until Cond holds or Ms pass; whether it holds.
inline bool WaitFor(const std::function<bool()>& Cond, int Ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!Cond() && t.elapsed() < Ms) QTest::qWait(10);
    return Cond();
}

inline void EnsureGuiApp() {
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
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && (!ClassName || w->inherits(ClassName))) {
            timer->stop();
            timer->deleteLater();
            Action(w);
        }
    });
    timer->start();
    return timer;
}

// Windows on the suite's database: local settings in a folder of the test,
// every right granted, the data module connected, and the alerts recorded
// as "header|text" instead of shown.
class TRefGuiDbTest : public DbTest {
public:
    static QStringList& Alerts() {
        static QStringList l;
        return l;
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
        Alerts().clear();
        SetHintHandler([](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            Alerts() << Header + u'|' + Msg;
            return nullptr;
        });
    }
    void TearDown() override {
        SetHintHandler({});
        dm.reset();
        SetAppIniFile(nullptr);
        SetAccessRightCheck({});
    }
    // Creates the registered window class and waits for its first read.
    template <class T>
    T* OpenWindow(const char* cls) {
        QObject* o = FindProjectFormClass(QString::fromLatin1(cls))->Create(nullptr);
        auto* f = qobject_cast<T*>(o);
        f->show();
        for (int i = 0; i < 300 && !(f->ReadCount() > 0 && !f->IsOpening()); ++i) QTest::qWait(10);
        EXPECT_GT(f->ReadCount(), 0);
        return f;
    }
    static Variant One(const QString& sql) { return FibQueryValueDB(sql, {}, DB()); }

    QTemporaryDir m_dir;
    std::unique_ptr<TAppIniFile> m_ini;
    std::unique_ptr<TDM> dm;
};
