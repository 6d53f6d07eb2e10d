#pragma once
// A small shop for the document helpers: a data module on the suite's
// database, local settings in a temporary file, alerts collected.
#include "core/ErrorHandler.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

struct Alerts {
    QStringList texts;
    Alerts()
    {
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            texts << (Header.trimmed().isEmpty() ? Msg : Header + QStringLiteral(": ") + Msg);
            return nullptr;
        });
    }
    ~Alerts() { SetHintHandler({}); }
};

// The data module on a fresh database.
// Runs Fn on the first modal window of type W once it shows (polled, so a
// processEvents before the window's own loop does not miss it).
template <class W, class F>
void WhenModal(F Fn)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, Fn] {
        if (auto* w = qobject_cast<W*>(ActiveModalWindow())) {
            timer->stop();
            timer->deleteLater();
            Fn(w);
        }
    });
    timer->start();
}

class DocsDmTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "inventory_docs_db_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            new QApplication(argc, argv);
        }
        DbTest::SetUpTestSuite();
        s_dir = new QTemporaryDir;
        s_ini = new TAppIniFile(s_dir->filePath(QStringLiteral("local.ini")));
        SetAppIniFile(s_ini);
        s_dm = new TDM(ApplicationRoot());  // the directory elements find it there
        Database()->Configure(s_dm->FibDB());
        Database()->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
    }
    static void TearDownTestSuite()
    {
        SetDM(nullptr);
        delete s_dm;
        SetAppIniFile(nullptr);
        delete s_ini;
        delete s_dir;
        DbTest::TearDownTestSuite();
    }

protected:
    static TDM* dm() { return s_dm; }
    static TAppIniFile* ini() { return s_ini; }
    // The data module of another workstation: its own attachments to the
    // suite's database (the program's DM() stays the first one).
    static std::unique_ptr<TDM> OtherWorkstation()
    {
        auto other = std::make_unique<TDM>();
        Database()->Configure(other->FibDB());
        Database()->Configure(other->UIBDB());
        other->Connect(false);
        return other;
    }
    static inline TDM* s_dm = nullptr;
    static inline TAppIniFile* s_ini = nullptr;
    static inline QTemporaryDir* s_dir = nullptr;
};

// Storages, suppliers, customers and two reasons.
class DocsDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name, is_storage) values (101, 'Аптека — зал', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_storage) values (102, 'Аптека — склад', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (200, 'Протек', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (201, 'Катрен', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (300, 'Больница', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs, isdisabled) values (301, 'Закрытая', 1, 1)"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code) values (10, 'Поступление', 'IN')"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code) values (11, 'Перемещение', 'MOVE')"));
    }
};
