// The GIS MT look-up windows as a user drives them against the True API
// stand-in: the code information with the group chosen by name, the box
// window's log, the history of a code, and the failures shown in the log.
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/GisMTClient.h"
#include "marking/gui/GisMTQueryForms.h"
#include "marking/tests/GisMTApiStub.h"
#include "refbooks/gui/tests/RefWindowTest.h"
#include "settings/MyDBIniFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// Both codes carry the GTIN 04601234500227 after 01 and a 13-character serial after 21. They
// differ only in the serial's last character, so a test that mixes them up shows in the status or
// the owner.
const char* const kWater1 = "010460123450022721WATER00000001";
const char* const kWater2 = "010460123450022721WATER00000002";

// Each test starts its own stub and client, but the organisations are rows of the test database,
// so SetUp and TearDown have to stay in step.
class GisMTQueryWindowTest : public RefWindowTestBase {
protected:
    static void SetUpTestSuite()
    {
        RefWindowTestBase::SetUpTestSuite();
        // Open finds the windows by class name, so they have to be registered before the first
        // test.
        RegisterGisMTQueryForms();
    }
    void SetUp() override
    {
        RefWindowTestBase::SetUp();
        SetAppFileName(m_dir.filePath("orvcash"));
        TGisMTCashUtils::SetEnv({});
        ASSERT_TRUE(stub.Start());
        // The address comes from the stub, which therefore has to be started first.
        m_ini->SetGisMTServiceAddress(stub.Url());
        // The head organisation goes in before the storage that names it in id_parent_org. The
        // token is stored for the head, while the current storage is 9601.
        Exec("insert into orgs (id, name, is_storage, inn, mdlp_sys_id) values (9600, 'Головная', 1, '7701234567', 'sys')");
        Exec("insert into orgs (id, name, is_storage, id_parent_org) values (9601, 'Склад 1', 1, 9600)");
        Exec("insert into orgs_tokens (id_orgs, token, token_type) values (9600, 'test-token', 'GISMT_TOKEN')");
        m_ini->SetCurrentStorage(9601);
        SetGisMTClient(std::make_unique<TGisMTClient>(CreateHttpMdlpTransport(), std::make_unique<TCertificateSigner>()));
        TJson marks = TJson::object();
        marks[kWater1] = {{"status", "INTRODUCED"}, {"productGroup", "water"}, {"ownerInn", "7701234567"}};
        marks[kWater2] = {{"status", "RETIRED"}, {"productGroup", "water"}};
        TJson history = TJson::object();
        // Three events for the first code: HistoryOfACode counts on exactly this number of rows.
        history[kWater1] = TJson::array({{{"cis", kWater1}, {"status", "EMITTED"}}, {{"cis", kWater1}, {"status", "APPLIED"}},
                                         {{"cis", kWater1}, {"status", "INTRODUCED"}, {"ownerInn", "7701234567"}}});
        // The box holds three codes, the third of which is not among the marks. The box window has
        // to list it all the same.
        ASSERT_TRUE(stub.Configure({{"marks", marks},
                                    {"history", history},
                                    {"boxes", {{"046012345000000011", {kWater1, kWater2, "010460123450022721WATER00000003"}}}}}));
    }
    void TearDown() override
    {
        // The client goes before the data it worked with; then tokens, the storage and the head
        // are deleted, so that a row goes before the one it refers to.
        SetGisMTClient(nullptr);
        Exec("delete from orgs_tokens");
        Exec("delete from orgs where id = 9601");
        Exec("delete from orgs where id = 9600");
        SetAppFileName(QString());
        RefWindowTestBase::TearDown();
    }
    template <class T>
    T* Open(const char* Class)
    {
        // The result of the look-up is used at once, so an unregistered name must not get here. A
        // window of another type gives null from qobject_cast and fails the expectation.
        auto* w = qobject_cast<T*>(FindProjectFormClass(QString::fromLatin1(Class))->Create(nullptr));
        EXPECT_NE(w, nullptr);
        return w;
    }
    gismtapi::ApiStub stub;
};

}  // namespace

TEST_F(GisMTQueryWindowTest, CodeInformationForTwoCodesOfAGroupChosenByName)
{
    auto* w = Open<TGisMTCisInfoForm>("TGisMTCisInfoForm");
    ASSERT_NE(w, nullptr);
    w->show();
    // The current storage is 9601; the window has gone up to its head organisation.
    EXPECT_EQ(w->OrgID(), 9600);
    // A name writes its code, a typed code selects its name.
    w->EditGISMT_GROUP_NAME->setCurrentText(QStringLiteral("Молочная продукция"));
    EXPECT_EQ(w->LabGroupCode->text(), QStringLiteral("milk"));
    w->LabGroupCode->setText(QStringLiteral("water"));
    EXPECT_EQ(w->EditGISMT_GROUP_NAME->currentText(),
              TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), QStringLiteral("water"), true));
    w->EditCis()->setText(QString::fromLatin1(kWater1) + QStringLiteral(" | ") + QString::fromLatin1(kWater2));
    w->BtnOpenClick();
    // A hard assertion, because the lines below read fields of the first row.
    ASSERT_EQ(w->Table()->RecordCount(), 2);
    w->Table()->First();
    EXPECT_EQ(w->Table()->FieldByName("STATUS_NAME")->AsString(),
              TGisMTUtils::GetName(TGisMTUtils::CisStatuses(), "INTRODUCED", false));
    // The stub sends only the INN 7701234567; the name comes from the organisation that has this
    // INN in the database.
    EXPECT_EQ(w->Table()->FieldByName("OWNER_NAME")->AsString(), QStringLiteral("Головная"));
    EXPECT_TRUE(w->MemoLog->toPlainText().startsWith(QStringLiteral("Ответ сервера: [")));
    EXPECT_EQ(w->Grid->Columns().ColumnByFieldName("CIS")->Title.Caption, QStringLiteral("КИЗ"));
    // An empty group is refused before anything is asked.
    w->LabGroupCode->clear();
    w->BtnOpenClick();
    EXPECT_EQ(w->LastMessage, QStringLiteral("Не указан код товарной группы для проверки"));
    EXPECT_EQ(w->LastHeader, QStringLiteral("Ошибка при проверке марки"));
    w->close();
}

TEST_F(GisMTQueryWindowTest, BoxWindowLogsTheStructure)
{
    auto* w = Open<TGisMTBoxInfoForm>("TGisMTBoxInfoForm");
    ASSERT_NE(w, nullptr);
    w->EditGISMT_GROUP_NAME->setCurrentText(TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), QStringLiteral("water"), true));
    w->EditBox()->setText(QStringLiteral("046012345000000011"));
    w->BtnOpenClick();
    const QString log = w->MemoLog->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Тип: Транспортная упаковка (КИТУ) (BOX)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Вложенных позиций: 3")));
    EXPECT_EQ(w->Table()->RecordCount(), 3);
    // A box of zeros: the alert and the log line.
    w->EditBox()->setText(QStringLiteral("000000000000000000"));
    w->BtnOpenClick();
    EXPECT_EQ(w->LastHeader, QStringLiteral("Ошибка при проверке марки"));
    // The whole log is compared, not a part of it: the structure of the earlier box has to be
    // gone.
    EXPECT_EQ(w->MemoLog->toPlainText(), QStringLiteral("Ошибка: Некорректный код аггрегации (должны быть только цифры)"));
    w->close();
}

TEST_F(GisMTQueryWindowTest, HistoryOfACode)
{
    auto* w = Open<TGisMTCisHistoryForm>("TGisMTCisHistoryForm");
    ASSERT_NE(w, nullptr);
    w->Open();
    EXPECT_EQ(w->LastMessage, QStringLiteral("Не указана марка или КИЗ"));
    // The code is entered as a scanner gives it, with a group separator (0x1D) and a tail after
    // the serial. The stub's history is keyed by the bare code, so the three rows show that the
    // tail does not hinder the look-up.
    w->EditCIS()->setText(QString::fromLatin1(kWater1) + QChar(0x1d) + QStringLiteral("93Ab1Z"));
    w->Open();
    EXPECT_EQ(w->Table()->RecordCount(), 3);
    EXPECT_TRUE(w->MemoLog->toPlainText().startsWith(QStringLiteral("Полученный результат запроса: [")));
    w->close();
}
