// The MDLP commands of the main menu as the user runs them: the journal
// load twice, the re-check with its question, and the secondary check,
// each ending in its alert (offscreen).
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "core/gui/DesktopAlert.h"
#include "core/gui/MenuOperations.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/LoadJournalDialog.h"
#include "mdlp/gui/MdlpCommands.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// Runs main menu commands by name in an offscreen application and compares the alert that each one
// leaves. The suite setup points the program's global ini file and data module at the fixture's
// database and stub; Run then looks a command up, calls it and reads the alert stack. Both tests
// share that database, so what one command loads is still there for the next, and the expected
// counts depend on the order of the calls.
class MdlpCommandsTest : public mdlpdb::MdlpDbTest {
public:
    static void SetUpTestSuite()
    {
        // The base suite goes first, because the port behind Base() and the thumbprint in cert
        // exist only after it has run.
        MdlpDbTest::SetUpTestSuite();
        // One main organisation, as in a single pharmacy.
        Exec("update orgs set id_parent_org = null where id = 12");
        // Without a where clause every organisation gets the same client id and enciphered secret,
        // the pair the fixture's own organisation reader hands out.
        Exec("update orgs set mdlp_client_id = 'client-1', mdlp_client_secret = '" + EncipherStoredSecret("s3cret\"x") + "'");
        s_dir = new QTemporaryDir;
        s_ini = new TAppIniFile(s_dir->filePath("local.ini"));
        s_ini->SetMDLPApiAddress(Base() + "/api/v1/");
        s_ini->SetMDLPThumbPrint(100000000001, cert.ThumbPrint);
        SetAppIniFile(s_ini);
        s_dm = new TDM(ApplicationRoot());
        // Both database objects of the data module must be pointed at the test database before
        // Connect.
        Database()->Configure(s_dm->FibDB());
        Database()->Configure(s_dm->UIBDB());
        s_dm->Connect(false);
        SetDM(s_dm);
        RegisterMdlpCommands();
    }
    static void TearDownTestSuite()
    {
        // The global pointers are cleared before the objects behind them are deleted. The base
        // suite is torn down last, since it stops the stub and removes the certificate store.
        CloseHints();
        SetMdlpClientInstance(nullptr);
        SetDM(nullptr);
        delete s_dm;
        SetAppIniFile(nullptr);
        delete s_ini;
        delete s_dir;
        MdlpDbTest::TearDownTestSuite();
    }

protected:
    // Runs the command and gives the newest alert as "header | text".
    static QString Run(const QString& Command)
    {
        // Old alerts are closed and pending events run first, otherwise a leftover alert could be
        // taken for this command's result.
        CloseHints();
        QApplication::processEvents();
        const TMenuOperation* op = FindMenuOperation(Command);
        EXPECT_NE(op, nullptr) << Command.toStdString();
        if (!op) return {};
        EXPECT_EQ(op->RightKey, "МАРКИРОВКА:МДЛП");
        TMenuOperationCall call;
        call.Name = Command;
        // The alert is read as soon as this call returns, so the command must finish inside it. A
        // modal question has to be answered by a timer set beforehand.
        op->Run(call);
        TmyDesktopAlertStack* stack = AlertStack();
        if (!stack || stack->Count() == 0) return "(no alert)";
        TDesktopAlert* a = stack->Items(stack->Count() - 1);
        return a->HeaderText() + " | " + a->Message();
    }
    static inline QTemporaryDir* s_dir = nullptr;
    static inline TAppIniFile* s_ini = nullptr;
    static inline TDM* s_dm = nullptr;
};

TEST_F(MdlpCommandsTest, JournalLoadTwiceThenRecheckAfterTheQuestion)
{
    EXPECT_EQ(Run("ActionMDLPLoadIncomeJournal"),
              "Чтение журнала входящих документов завершено | Прочитано: 12, Добавлено: 12, Исправлено: 0");
    EXPECT_EQ(Run("ActionMDLPLoadIncomeJournal"),
              "Чтение журнала входящих документов завершено | Прочитано: 0, Добавлено: 0, Исправлено: 0");
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, "select count(*) from mdlp_income_docs where document_data is not null")), 12);

    // The question first; the first choice compares headers only.
    QString title;
    // The dialog blocks inside Run, so the click is queued before Run and fires in the dialog's
    // own event loop. Capturing title by reference works because Run returns while title is still
    // in scope.
    QTimer::singleShot(100, [&title] {
        auto* f = qobject_cast<TLoadJournalDialogForm*>(QApplication::activeModalWidget());
        if (!f) return;
        title = f->windowTitle();
        EXPECT_TRUE(f->CheckAll->isChecked());
        f->findChild<QPushButton*>("OkBtn")->click();
    });
    // All 12 documents are read again, but they are already stored with equal headers, so none is
    // added or corrected.
    EXPECT_EQ(Run("ActionMDLPReloadIncomeJournal"),
              "Чтение журнала входящих документов завершено | Прочитано: 12, Добавлено: 0, Исправлено: 0");
    EXPECT_EQ(title, "Запрос параметров чтения");
    // Cancelled: nothing runs.
    QTimer::singleShot(100, [] {
        if (auto* f = qobject_cast<TLoadJournalDialogForm*>(QApplication::activeModalWidget()))
            f->findChild<QPushButton*>("CancelBtn")->click();
    });
    EXPECT_EQ(Run("ActionMDLPReloadIncomeJournal"), "(no alert)");
}

TEST_F(MdlpCommandsTest, LockedJournalAndOtherCommands)
{
    // The lock is taken on a second connection, so the command meets it as another user's. It then
    // reports the operation as busy with zero counts, and the same command loads 2 documents once
    // that connection lets go.
    std::unique_ptr<TFbDatabase> other = NewConnection();
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), "LoadOutcomeJournal"));
    EXPECT_EQ(Run("ActionMDLPLoadOutcomeJournalCash"),
              "Чтение журнала исходящих документов (чеки ТЗ) | Операция уже проводится\r\n"
              "Прочитано: 0, Добавлено: 0, Исправлено: 0");
    TDBUnify::UnLockparam(other.get(), "LoadOutcomeJournal", false);
    EXPECT_EQ(Run("ActionMDLPLoadOutcomeJournalCash"),
              "Чтение журнала исходящих документов (чеки ТЗ) завершено | Прочитано: 2, Добавлено: 2, Исправлено: 0");
    EXPECT_EQ(Run("ActionMDLPCheckMarkStatusSecondary"), "Проверка статусов марок во вторичных приходах | Изменено: 0 из 0");
    EXPECT_EQ(Run("ActionMDLPCheckRequestID"), "Исходящие | Исправлено: 4");
}

}  // namespace
