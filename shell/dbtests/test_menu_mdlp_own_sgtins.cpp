// Маркировка → "МДЛП - реестр наших КИЗ" on the demo shop with the MDLP
// service's stub, as a new user works it: the search finds the pharmacy's
// two boxes of three packs with what its invoices know of them (a name with
// a quote reaches the service as one string), "Найти марку в отчете" opens
// the incoming marks window on the pack, the first pack of each box is
// selected, written off (552: one document per place, in order), reported
// missing (705) and a box that no invoice lists is unpacked (912) after the
// question; every document valid by the operator's schema.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Json.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "gridviews/SelectionRows.h"
#include "marking/gui/CheckMarksInStoragesForm.h"
#include "marking/gui/CheckMarksOutExternalForm.h"
#include "marking/gui/tests/InMarksTestUI.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpSgtinsForm.h"
#include "mdlp/tests/MdlpDemoStub.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

class MenuMdlpOwnSgtinsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
        FillDemoOwnRegistry(DB());
    }
    static void Wait(const std::function<bool()>& Done)
    {
        QElapsedTimer t;
        t.start();
        while (!Done() && t.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(Done());
    }
};

QString Sgtin(int N)
{
    const QString m = DemoMark(0, N, false);
    return m.mid(2, 14) + m.mid(18, 13);
}

// The documents the alerts "Документ … сформирован." name, as the stub holds them.
QStringList ServedDocs(const TMdlpDemoStub& Stub, const QStringList& Alerts)
{
    QStringList out;
    for (const QString& a : Alerts) {
        if (!a.startsWith("Документ ") || !a.endsWith(" сформирован.")) continue;
        out << InMarksServedDoc("http://127.0.0.1:" + QString::number(Stub.Stub.port),
                                {"Документ создан: " + a.mid(9, a.size() - 9 - 13)});
    }
    return out;
}

QString Tag(const QString& Doc, const QString& Name)
{
    const int a = Doc.indexOf("<" + Name + ">");
    const int b = Doc.indexOf("</" + Name + ">");
    return a < 0 || b < a ? QString() : Doc.mid(a + Name.size() + 2, b - a - Name.size() - 2);
}

}  // namespace

TEST_F(MenuMdlpOwnSgtinsTest, SearchFindSelectWriteOffReportAndUnpackFromTheMarkingMenu)
{
    const QString xsd = InMarksXsdFolder(QString(ORV_SOURCE_DIR));
    if (xsd.isEmpty()) GTEST_SKIP() << "mdlp-xsd-1.35: the operator's schemas are absent";
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start(QString(), {"--demo"}));
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    const int64_t hall = LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST1'"));
    mdlp.Point({hall, LkInt64(LkValue(DB(), nullptr, "select id from orgs where code = 'ST2'"))});
    QStringList alerts;
    SetHintHandler([&alerts](const QString& M, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << M;
        return nullptr;
    });

    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    QAction* cmd = main->Action("ActionMDLPSGTINS");
    ASSERT_TRUE(cmd && cmd->isVisible() && cmd->isEnabled());
    EXPECT_EQ(cmd->text(), "МДЛП - реестр наших КИЗ");
    main->ExecuteAction("ActionMDLPSGTINS");
    auto* f = FindFormByClass<TMDLPSGTINSForm>(nullptr, false);
    ASSERT_NE(f, nullptr);
    QStringList asked;
    f->Ask = [&asked](const QString& Q) {
        asked << Q;
        return true;
    };
    f->AskWithdrawalType = [](QString& T) {
        T = "6";
        return true;
    };

    // A name with a quote travels as one string of the filter.
    f->SetOrgID(hall);
    f->CheckAddOurInfo->setChecked(true);
    f->EditSell_Name->setText("Нурофен \"Экспресс\"");
    f->ActionOpen->trigger();
    const TJson bodies = JsonParse(mdlp.Get("bodies"));
    ASSERT_FALSE(bodies.empty());
    const TJson last = JsonParse(bodies.back().get<std::string>());
    EXPECT_EQ(JsonText(last["filter"], "sell_name"), "Нурофен \"Экспресс\"");
    EXPECT_EQ(last["filter"].size(), f->EditSysID->text().isEmpty() ? 1u : 2u) << last.dump();
    f->EditSell_Name->clear();

    // The two boxes of three packs, each pack known to our invoices.
    alerts.clear();
    f->ActionOpen->trigger();
    TClientDataSet* t = f->CDS();
    ASSERT_EQ(t->RecordCount(), 6) << alerts.join('\n').toStdString();
    EXPECT_TRUE(alerts.value(0).startsWith("Выведено позиций: 6 из 6, время: ")) << alerts.join('\n').toStdString();
    for (t->First(); !t->Eof(); t->Next())
        EXPECT_TRUE(t->FieldByName("in_invoices_text")->AsString().startsWith("№ ")) << t->FieldByName("sgtin")->AsString().toStdString();
    ASSERT_TRUE(t->Locate("sgtin", Variant(Sgtin(1))));

    // "Найти марку в отчете "Марки в приходных накладных"": the incoming
    // marks window on the pack.
    QAction* find = nullptr;
    for (QAction* a : f->PopupMenu->actions())
        if (a->text() == "Найти марку в отчете \"Марки в приходных накладных\"") find = a;
    ASSERT_NE(find, nullptr);
    find->trigger();
    auto* in = FindFormByClass<TCheckMarksInStoragesForm>(nullptr, false);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->EditSGTIN->text(), Sgtin(1));
    Wait([in] { return !in->Busy(); });
    ASSERT_TRUE(in->Table());
    // The organisation goes with the pack; that window lists the storages
    // under it, and the demo's trading floor heads itself.
    EXPECT_EQ(in->EditMainOrg->currentData().toLongLong(), hall);
    f->FindInMarks(true);
    auto* out = FindFormByClass<TCheckMarksOutExternalForm>(nullptr, false);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->EditSGTIN->text(), Sgtin(1));
    Wait([out] { return !out->Busy(); });

    // The first pack of each box; 552 sends one document per place, in order.
    f->SelectFound(TMdlpSgtinsFinder::FirstInBox);
    EXPECT_EQ(f->Selection->SelectionCount(), 2);
    EXPECT_EQ(alerts.last(), "Найдено позиций: 2");
    alerts.clear();
    f->Btn552Click();
    const QStringList w = ServedDocs(mdlp, alerts);
    ASSERT_EQ(w.size(), 2) << alerts.join('\n').toStdString();
    EXPECT_EQ(Tag(w[0], "subject_id"), "00000000100001");
    EXPECT_EQ(Tag(w[1], "subject_id"), "00000000100002");
    for (const QString& d : w) {
        EXPECT_TRUE(d.contains("action_id=\"552\"")) << d.toStdString();
        EXPECT_EQ(InMarksLint(d, xsd), "");
    }
    EXPECT_TRUE(w[0].contains(Sgtin(1)));
    EXPECT_TRUE(w[1].contains(Sgtin(31)));

    // 705 over the same two rows.
    alerts.clear();
    f->Btn705Click();
    EXPECT_EQ(asked.last(), "Отправить выделенные позиции схемой 705?");
    const QStringList m = ServedDocs(mdlp, alerts);
    ASSERT_EQ(m.size(), 2) << alerts.join('\n').toStdString();
    for (const QString& d : m) {
        EXPECT_TRUE(d.contains("action_id=\"705\"")) << d.toStdString();
        EXPECT_EQ(InMarksLint(d, xsd), "");
    }

    // 912 on the back store's box, which no invoice lists: the question,
    // then the unpacking without the database and a new search.
    f->Selection->Clear();
    ASSERT_TRUE(t->Locate("sgtin", Variant(Sgtin(32))));
    asked.clear();
    alerts.clear();
    const int before = mdlp.Get("log").count("/documents/send\"");
    f->ActionUnpack->trigger();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], "Разагрегировать упаковку " + DemoBackStoreSscc() + "?");
    EXPECT_EQ(asked[1], "Не найден указанный SSCC (" + DemoBackStoreSscc() +
                            ") в наших приходных накладных!\r\nSSCC будет разукомплектован без отражения в нашей базе "
                            "данных\r\nВы уверены?");
    EXPECT_TRUE(alerts.contains("Операция успешно завершена")) << alerts.join('\n').toStdString();
    EXPECT_EQ(mdlp.Get("log").count("/documents/send\""), before + 1) << alerts.join('\n').toStdString();
    EXPECT_EQ(f->CDS()->RecordCount(), 6);
    if (qEnvironmentVariableIsSet("ORVCASH_TEST_SHOT")) f->grab().save(qEnvironmentVariable("ORVCASH_TEST_SHOT"));
    SetHintHandler({});
    EndMdlpModule();
}
