// The window of our own SGTIN registry against the stub, where it refuses or
// fails: actions on a closed or empty table, a search the service answers
// badly, a write-off without its type; and a search by status whose body
// carries the status code of the chosen row.
#include "mdlp/dbtests/MdlpDbFixture.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "mdlp/gui/MdlpSgtinsForm.h"

#include <QAction>
#include <QComboBox>

namespace {

class MdlpSgtinsFormTest : public mdlpdb::MdlpDbTest {
protected:
    void SetUp() override
    {
        MdlpDbTest::SetUp();
        Control("registry", "");
        SetHintHandler([this](const QString& M, const QString& H, int, const QString&, TMsgDlgType) -> QObject* {
            Alerts << H + "|" + M;
            return nullptr;
        });
        F = new TMDLPSGTINSForm;
        F->DB = DB();
        F->Client = client.get();
        F->SetOrgID(100000000001);
        F->Ask = [](const QString&) { return true; };
    }
    void TearDown() override
    {
        delete F;
        SetHintHandler({});
        MdlpDbTest::TearDown();
    }
    TMDLPSGTINSForm* F = nullptr;
    QStringList Alerts;
};

TEST_F(MdlpSgtinsFormTest, RefusalsAndFailuresAreTold)
{
    const QList<std::pair<const char*, std::function<void()>>> closed = {
        {"552", [this] { F->Btn552Click(); }},
        {"705", [this] { F->Btn705Click(); }},
        {"912", [this] { F->Unpack912(false); }},
        {"finder", [this] { F->SelectFound(TMdlpSgtinsFinder::InBoxes); }},
        {"documents", [this] { F->DocumentsOfSGTIN(); }},
    };
    for (const auto& c : closed) {
        Alerts.clear();
        c.second();
        EXPECT_EQ(Alerts, QStringList{" |Таблица не открыта"}) << c.first;
    }

    // A reply the service should not give: the error with the figures.
    Control("fault/badjson/1/reestr/sgtin/filter");
    Alerts.clear();
    F->ActionOpenExecute();
    ASSERT_EQ(Alerts.size(), 1);
    EXPECT_TRUE(Alerts[0].startsWith("Ошибка поиска в реестре наших КИЗ|Ошибка (MDLPGetSGTINS): Неожиданный ответ сервера МДЛП:")) << Alerts[0].toStdString();
    EXPECT_TRUE(Alerts[0].endsWith("\r\nВыведено позиций: 0 из 0, время: 0 сек.")) << Alerts[0].toStdString();

    // A status no pack has: an empty table.
    F->EditStatus->setCurrentIndex(1);  // "Ожидает выпуска", code "marked"
    Alerts.clear();
    F->ActionOpenExecute();
    EXPECT_EQ(Bodies().last()["filter"].dump(), R"({"status":["marked"]})");
    EXPECT_EQ(Alerts.value(0), "Поиск в реестре наших КИЗ|Выведено позиций: 0 из 0, время: 0 сек.");
    Alerts.clear();
    F->Btn705Click();
    EXPECT_EQ(Alerts, QStringList{" |Таблица пуста"});

    // "В обороте": every fourth pack of the 250; a write-off without a type
    // sends nothing.
    F->EditStatus->setCurrentIndex(10);
    F->ActionOpenExecute();
    EXPECT_EQ(Bodies().last()["filter"].dump(), R"({"status":["in_circulation"]})");
    EXPECT_EQ(F->CDS()->RecordCount(), 62);
    F->AskWithdrawalType = [](QString& T) {
        T = " ";
        return true;
    };
    const int sent = transport->Count("documents/send");
    Alerts.clear();
    F->Btn552Click();
    EXPECT_EQ(Alerts, QStringList{" |Не указан тип списания"});
    F->AskWithdrawalType = [](QString&) { return false; };
    F->Btn552Click();
    EXPECT_EQ(transport->Count("documents/send"), sent);
    EXPECT_EQ(Alerts.size(), 1);
}

}  // namespace
