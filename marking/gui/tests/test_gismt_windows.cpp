// The administrators' GIS MT windows as a user drives them, against the
// stand-ins of the True API, the check servers and the offline module: the
// token list renews and checks tokens, the server list shows and locks the
// check servers, the hand check explains the answer for a mark.
#include "mdlp/tests/cert_fixture.h"

#include "core/DataFolder.h"
#include "marking/GisMTClient.h"
#include "marking/gui/GisMTForms.h"
#include "marking/tests/GisMTStubs.h"
#include "refbooks/gui/tests/RefWindowTest.h"
#include "settings/MyDBIniFile.h"

#include <gtest/gtest.h>

#include <QSplitter>

namespace {

// The certificate and its store are made once for the suite and shared by the tests; the stubs,
// the organisations and the client are made anew for each test.
class GisMTWindowTest : public RefWindowTestBase {
protected:
    static void SetUpTestSuite()
    {
        RefWindowTestBase::SetUpTestSuite();
        store = new QTemporaryDir;
        SetUserCertificateStore(store->filePath("MY"));
        // The certificate is written to the same directory that was just set as the user's store,
        // so the signer can find it by its thumbprint.
        cert = certfx::Make(store->filePath("MY"), "shop", true);
        RegisterGisMTForms();
    }
    static void TearDownTestSuite()
    {
        // The store's path is reset before the directory is deleted, so that nothing is left
        // pointing at a removed directory.
        SetUserCertificateStore(QString());
        delete store;
        RefWindowTestBase::TearDownTestSuite();
    }
    void SetUp() override
    {
        RefWindowTestBase::SetUp();
        SetAppFileName(m_dir.filePath("orvcash"));
        TGisMTCashUtils::SetEnv({});
        // The host list is reached through static methods and outlives a test. It is reset here
        // and in TearDown, or the hosts and locks of one test would decide the best host in the
        // next.
        TGisMTCashUtils::ResetHostList();
        ASSERT_TRUE(stubs.Start(TJson::object(), {"fast", "slow"}));
        // The stub gets the certificate and the INN of organisation 9400, the same pair that the
        // database holds for the head.
        ASSERT_TRUE(stubs.Configure({{"cert", cert.CertPem.toStdString()}, {"inn", "7701234567"}}));
        m_ini->SetGisMTServiceAddress(stubs.Url("api"));
        m_ini->SetGisMTCdnAddress(stubs.Url("cdn"));
        // Two storages under one head organisation with the certificate's thumbprint.
        Exec("insert into orgs (id, name, is_storage, inn) values (9400, 'Головная', 1, '7701234567')");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9401, 'Склад 1', 1, 9400)");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9402, 'Склад 2', 1, 9400)");
        // The thumbprint is set for the head only, after its row exists; the storages have none of
        // their own.
        dm->Ini()->SetMDLPThumbPrint(9400, cert.ThumbPrint);
        m_ini->SetCurrentStorage(9401);
        SetGisMTClient(std::make_unique<TGisMTClient>(CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>()));
    }
    void TearDown() override
    {
        SetGisMTClient(nullptr);
        TGisMTCashUtils::ResetHostList();
        Exec("delete from orgs_tokens");
        // The storages refer to 9400 by id_parent_org, so they are deleted before it.
        Exec("delete from orgs where id in (9401, 9402)");
        Exec("delete from orgs where id = 9400");
        SetAppFileName(QString());
        RefWindowTestBase::TearDown();
    }
    template <class T>
    T* Open(const char* Class)
    {
        auto* w = qobject_cast<T*>(FindProjectFormClass(QString::fromLatin1(Class))->Create(nullptr));
        EXPECT_NE(w, nullptr);
        return w;
    }
    static QTemporaryDir* store;
    static certfx::TTestCert cert;
    gismtstub::Stubs stubs;
};
// Static members need a definition outside the class; SetUpTestSuite gives both their real values.
QTemporaryDir* GisMTWindowTest::store = nullptr;
certfx::TTestCert GisMTWindowTest::cert;

}  // namespace

TEST_F(GisMTWindowTest, TokenListRenewsAllAndChecksAToken)
{
    auto* w = Open<TGisMTViewTokensForm>("TGisMTViewTokensForm");
    w->show();
    // The table may open only some time after show, so the test polls for it instead of reading it
    // at once.
    ASSERT_TRUE(WaitFor([&] { return w->Table()->Active(); }));
    EXPECT_TRUE(w->Table()->IsEmpty());
    w->BtnCreateAllTokensClick(false);
    // One head, one certificate, one token: the two storages under 9400 are not counted as heads
    // of their own.
    EXPECT_EQ(w->LastMessage, "Найдено головных предприятий/Найдено ЭЦП/Сгенерировано токенов: 1/1/1");
    ASSERT_EQ(w->Table()->RecordCount(), 1);
    EXPECT_EQ(w->Table()->FieldByName("NAME_ORG")->AsString(), "Головная");
    w->ToolButton2Click();
    EXPECT_EQ(w->LastMessage, "Проверка прошла успешно");
    // An edit that leaves the token empty is refused by the editor.
    TGisMTEditTokenForm editor;
    // Two spaces count as an empty token, so Accept has to refuse them.
    editor.SetRow(0, "  ", "GISMT_CASH", 9401, 0, 0);
    EXPECT_FALSE(editor.Accept());
    EXPECT_EQ(g_alerts.last(), " |Необходимо указать токен");
    editor.EditToken->setText("hand");
    EXPECT_TRUE(editor.Accept());
    // Organisation 0 means a token without an organisation, which the editor asks about. The
    // callback says no to that question and yes to others, so the false result comes from this
    // question.
    editor.SetRow(0, "common", "GISMT_CASH", 0, 0, 0);
    EXPECT_FALSE(editor.Accept([](const QString& Q) { return !Q.startsWith("Вы указываете токен без организации!"); }));
    w->BtnDelClick(false);
    EXPECT_TRUE(w->Table()->IsEmpty());
    w->ToolButton2Click();
    EXPECT_EQ(w->LastMessage, "Таблица не открыта, либо пуста.");
    delete w;
}

TEST_F(GisMTWindowTest, ServerListLocksAHostForAnHourAndUnlocksTheTillsLocks)
{
    Exec("insert into orgs_tokens (id_orgs, token, token_type) values (9400, 'cash-token', 'GISMT_CASH')");
    auto* w = Open<TGisMTSrvListForm>("TGisMTSrvListForm");
    w->Open(false);
    ASSERT_EQ(w->List()->RecordCount(), 2) << w->MemoLog->toPlainText().toStdString();
    EXPECT_TRUE(w->MemoLog->toPlainText().contains("Лучший сервер определен: " + stubs.Url("fast")));
    // The lock button works on the current row, so the fast server has to be found first.
    ASSERT_TRUE(w->List()->Locate("NAME", Variant(stubs.Url("fast"))));
    w->BtnLockClick([](TGisMTLockDialog& D) {
        EXPECT_FALSE(D.Locked);
        D = {true, 1, 0};
        return true;
    });
    const TDateTime from = w->List()->FieldByName("LockedDT")->AsDateTime();
    // Date values count days, so the difference is multiplied by 24: a lock of 1/24 day gives 1.0,
    // the hour set in the dialog.
    EXPECT_NEAR((w->List()->FieldByName("LockedDTTo")->AsDateTime() - from) * 24, 1.0, 1e-6);
    w->Open(false);  // the lock is in the file
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("slow"));
    // "Только автоблок" keeps the hand lock; "Все блокировки" lifts it.
    TGisMTCashUtils::SetLockingServer(stubs.Url("slow"), Now(), 0, true);
    w->Open(false);
    // With the fast host locked by hand and the slow one by the call above, no host is left and
    // the best one is an empty string.
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), QString());
    // Mode 5 lifts the lock set through SetLockingServer and leaves the one from the dialog, so
    // the slow host comes back first. Mode 1 below lifts that one too, and the fast host wins
    // again.
    w->BtnUnlockAllClick(5);
    w->Open(false);
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("slow"));
    w->BtnUnlockAllClick(1);
    w->Open(false);
    EXPECT_EQ(TGisMTCashUtils::GetBestHost(), stubs.Url("fast"));
    delete w;
}

TEST_F(GisMTWindowTest, HandCheckOfAMarkExplainsTheAnswer)
{
    Exec("insert into orgs_tokens (id_orgs, token, token_type) values (9400, 'cash-token', 'GISMT_CASH')");
    // The till's hook opens the window, checks the mark at once and shows the rows.
    ASSERT_TRUE(bool(ShowGisMTQueryMark()));
    auto* w = Open<TGisMTQueryMarkForm>("TGisMTQueryMarkForm");
    w->EditMethod->setCurrentIndex(gcmOnline);
    // The window is given storage 9401, while the token row belongs to its head 9400.
    w->SetOrg(9401);
    w->EditValue->setText("0104600000000001215AAA");
    w->BtnOpenClick();
    // The pointer is kept to prove at the end that a failed check leaves the same table in place.
    TClientDataSet* t = w->Table();
    ASSERT_TRUE(t->Active()) << w->MemoLog->toPlainText().toStdString();
    t->First();
    EXPECT_EQ(t->FieldByName("NameText")->AsString(), "Марка");
    EXPECT_EQ(t->FieldByName("FValue")->AsString(), "0104600000000001215AAA");
    t->Next();
    EXPECT_EQ(t->FieldByName("NameText")->AsString(), "Код ошибки");
    EXPECT_TRUE(w->MemoLog->toPlainText().contains("Завершено за : "));
    w->EditValue->clear();
    w->BtnOpenClick();
    EXPECT_EQ(w->MemoLog->toPlainText(), "Ошибка обращения к серверам: Не указана марка");
    EXPECT_TRUE(t == w->Table());  // the table stays
    // The log's height is remembered for the next window.
    auto* split = w->findChild<QSplitter*>(QStringLiteral("SplitterLog"));
    ASSERT_NE(split, nullptr);
    // QSplitter may fit the requested sizes to the room it has, so the height is read back and not
    // assumed to be 210.
    split->setSizes({300, 210});
    const int kept = split->sizes().at(1);
    // The height is expected in the settings only once the window is destroyed, so the delete has
    // to come before the read.
    delete w;
    EXPECT_EQ(AppIniFile()->ReadInteger("TGisMTQueryMarkForm", "splitterbottom1", 0), kept);
    auto* again = Open<TGisMTQueryMarkForm>("TGisMTQueryMarkForm");
    EXPECT_EQ(again->findChild<QSplitter*>(QStringLiteral("SplitterLog"))->sizes().at(1), kept);
    delete again;
}
