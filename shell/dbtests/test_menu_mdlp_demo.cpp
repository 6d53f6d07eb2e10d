// The demo shop against the stub's demo journal: the supplier's 601 of the
// "Нурофен" receipt and the documents the shop sends. From the main window
// "Отправить документы в МДЛП" sends the move of one pack (431), then
// "Загрузить и обработать документы МДЛП" loads both journals, processes the
// 601 (its known packs and box confirmed, the new box created on the
// receipt's row) and applies the 431's ticket to the moved pack's exchange
// row. Scripts reach the same through every MDLP function.
#include "core/gui/DesktopAlert.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpScripts.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/tests/ScriptTestUtil.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "mdlp/tests/MdlpDemoStub.h"

#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const char* kDemo601 = "10000601-0000-4000-8000-000000000601";
const char* kNewBox = "146012345000000040";

class MenuMdlpDemoTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoMarks(DB());
        FillDemoLaterMarks(DB());
    }
    static int64_t Value(const QString& SQL) { return LkInt64(LkValue(DB(), nullptr, SQL)); }
    static QString Text(const QString& SQL) { return LkStr(LkValue(DB(), nullptr, SQL)); }
    static QStringList Alerts()
    {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<TDesktopAlert*>(w); alert && alert->isVisible()) out << alert->Message();
        return out;
    }
    static QString MovedPack()
    {
        const QString mark = DemoMark(0, 3, false);
        return mark.mid(2, 14) + mark.mid(18, 13);
    }
};
}  // namespace

TEST_F(MenuMdlpDemoTest, SentMoveAndSuppliers601AreLoadedAndProcessed)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    mdlp.Point({Value("select id from orgs where code = 'ST1'"), Value("select id from orgs where code = 'ST2'")});
    mdlp.Control("demo");
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);

    main->ExecuteAction(QStringLiteral("ActionMDLPOutcomeDocs"));
    CloseHints();
    main->ExecuteAction(QStringLiteral("ActionMDLPLoadAndParseDocs"));
    const QString all = Alerts().join("\n");
    EXPECT_TRUE(all.contains("Импорт журнала входящих документов завершен\rВсего: 1")) << all.toStdString();
    EXPECT_TRUE(all.contains("Процедура обработки входящих документов завершена \rВсего: 1, обработано: 1, ошибок: 0"))
        << all.toStdString();
    EXPECT_TRUE(all.contains("Процедура обработки исходящих тикетов завершена \rВсего: 1, обработано: 1, ошибок: 0"))
        << all.toStdString();

    // The 601: processed with result 1, the packs and the known box confirmed,
    // the new box created on the receipt's row of the medicine.
    EXPECT_EQ(Text(QString("select result_processed || '|' || coalesce(result_processed_txt, '') from mdlp_income_docs "
                           "where document_id = '") + kDemo601 + "'"),
              "1|");
    EXPECT_EQ(Value(QString("select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                            "join goods g on g.id = r.id_goods join in_invoices i on i.id = r.id_in_invoices where "
                            "m.boxnumber = '") + kNewBox + "' and m.sgtin is null and g.code = '0101006' and "
                            "i.number_doc_orgs = 'КТ-88517' and m.io_status = 1"),
              1);
    EXPECT_EQ(Value(QString("select count(*) from in_invoices_marks_io where document_id = '") + kDemo601 + "'"), 4);
    // The ticket's verdict on the moved pack's exchange row of the 431.
    EXPECT_EQ(Text("select list(io.oper_result || ':' || m.io_status) from in_invoices_marks_io io join in_invoices_marks m on "
                   "m.id = io.id_in_invoices_marks where io.doc_type = '431' and m.sgtin = '" + MovedPack() + "'"),
              "1:5");
    CloseHints();
    EndMdlpModule();
}

// Every function of the module through the interpreter, with the program's
// database and the stub behind it: results and var arguments come back, the
// builders' own errors reach the script unchanged.
TEST_F(MenuMdlpDemoTest, ScriptsCallEveryMdlpFunction)
{
    TMdlpDemoStub mdlp;
    ASSERT_TRUE(mdlp.Start());
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    const int64_t hall = Value("select id from orgs where code = 'ST1'");
    mdlp.Point({hall, Value("select id from orgs where code = 'ST2'")});
    mdlp.Control("demo");
    const QString sale = QString::number(Value("select max(o.id) from out_invoices o join doc_reasons r on r.id = "
                                               "o.id_doc_reasons where r.code = 'OUT'"));
    const QString org = QString::number(hall);
    const QString mark = DemoMark(0, 1, true);

    RegisterMdlpScriptModule();
    TfsScript script;
    AddCoreScriptModules(&script);
    std::unique_ptr<TfsRTTIModule> module;
    for (const auto& [name, factory] : fsRTTIModules())
        if (name == "MDLPUtilsFSUnit") module.reset(factory(&script));
    ASSERT_TRUE(module);
    // Each call in its own block: "name=" and its result, or "name!" and the error.
    QStringList calls = {
        "MDLPLoadIncomeJournal; r := 'ok'",
        "MDLPLoadOutcomeJournal; r := 'ok'",
        "MDLPLoadOutcomeJournal(odtCash); r := 'ok'",
        "r := Copy(MDLPGetDocument(" + org + ", '" + kDemo601 + "'), 1, 200)",
        "MDLPGetDocument1(" + org + ", '" + kDemo601 + "', m, w, 10); r := IntToStr(m.Size)",
        "MDLPOutcome415(" + sale + ", true, false, false, false); r := 'ok'",
        "MDLPOutcome431Auto(0, c, t, e, x); r := IntToStr(c) + '/' + IntToStr(t) + '/' + IntToStr(e)",
        "MDLPOutcome416Auto(0, c, t, e, x); r := IntToStr(c) + '/' + IntToStr(t) + '/' + IntToStr(e)",
        "MDLPOutcome701OutAuto(0, false, c, t, e, x); r := IntToStr(c) + '/' + IntToStr(t) + '/' + IntToStr(e)",
        "MDLPOutcome701InAuto(0, c, t, e, x, w); r := IntToStr(c) + '/' + IntToStr(t) + '/' + IntToStr(e)",
        "MDLPOutcome702Auto(0, Now, c, t, e); r := IntToStr(c) + '/' + IntToStr(t) + '/' + IntToStr(e)",
        "MDLPOutcomeDocs; r := 'ok'",
        "MDLPLoadAndParseDocs; r := 'ok'",
        "MDLPCheckRequestID; r := 'ok'",
        "MDLPCheckMarkStatusSecondary(c, t); r := IntToStr(c) + '/' + IntToStr(t)",
        "MDLPOutcome416(0, true, true, true, false, 0, b)",
        "MDLPOutcome701In(0, true, true, true, false)",
        "MDLPOutcome701Out(0, true, true, true, false, true, 0, w)",
        "MDLPOutcome252(0, 'причина')",
        "MDLPOutcome251(0, 'причина')",
        "MDLPOutcome431(0, true, true, true, true, false)",
        "MDLPOutcome417(0, true, true, true, false, Now)",
        "MDLPUnpack912(" + org + ", '146012345000000019', true); r := 'ok'",
        "if MDLPDecodeMarkMed('" + mark + "', g, s1, s2, s3) then r := g + '|' + s1 + '|' + s2",
        "r := MDLPExtractSGTIN('" + mark + "')",
        "r := MDLPExtractSSCC('00" + QString(kNewBox) + "')",
    };
    QString text = "var w: TMyWait; m: TMemoryStream; c, t, e, x, b: integer; r, g, s1, s2, s3: string;\nbegin\n"
                   "  w := nil;\n  m := TMemoryStream.Create;\n";
    for (const QString& c : calls) {
        const QString name = c.mid(c.indexOf("MDLP"), c.indexOf('(', c.indexOf("MDLP")) - c.indexOf("MDLP"))
                                 .section(';', 0, 0);
        text += "  r := '';\n  try\n    " + c + ";\n    write('" + name + "=' + r + #10);\n  except\n    write('" +
                name + "!' + ExceptionMessage + #10);\n  end;\n";
    }
    // A ticket through the stub, as text and into a stream.
    text += "  try\n    r := MDLPGetTicket(" + org + ", '" + kDemo601 + "');\n    write('MDLPGetTicket=' + r + #10);\n"
            "    MDLPGetTicket1(" + org + ", '" + kDemo601 + "', m);\n    write('MDLPGetTicket1=' + IntToStr(m.Size) + #10);\n"
            "  except\n    write('MDLPGetTicket!' + ExceptionMessage + #10);\n  end;\n  m.Free;\nend.";
    const QString out = RunText(script, text);
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QHash<QString, QString> got;
    for (const QString& l : lines) {
        const int at = l.indexOf(QRegularExpression("[=!]"));
        if (at > 0 && !got.contains(l.left(at))) got.insert(l.left(at), l.mid(at));
    }
    // Every one of the 27 functions answered, none for want of a database or client.
    for (const char* f : {"MDLPDecodeMarkMed", "MDLPExtractSSCC", "MDLPExtractSGTIN", "MDLPLoadAndParseDocs", "MDLPOutcome416",
                          "MDLPOutcome701In", "MDLPOutcome701Out", "MDLPOutcome252", "MDLPOutcome431", "MDLPOutcome415",
                          "MDLPOutcome417", "MDLPOutcome416Auto", "MDLPOutcome431Auto", "MDLPOutcome701OutAuto",
                          "MDLPOutcome701InAuto", "MDLPOutcome702Auto", "MDLPOutcomeDocs", "MDLPOutcome251", "MDLPUnpack912",
                          "MDLPLoadIncomeJournal", "MDLPLoadOutcomeJournal", "MDLPCheckRequestID", "MDLPGetDocument",
                          "MDLPGetDocument1", "MDLPGetTicket", "MDLPGetTicket1", "MDLPCheckMarkStatusSecondary"})
        EXPECT_TRUE(got.contains(f)) << f << "\n" << out.toStdString();
    EXPECT_FALSE(out.contains("Нет подключения к базе данных") || out.contains("Клиент МДЛП недоступен") ||
                 out.startsWith("COMPILE") || out.contains("RUN "))
        << out.toStdString();
    for (const char* ok : {"MDLPLoadIncomeJournal", "MDLPLoadOutcomeJournal", "MDLPOutcome415", "MDLPOutcomeDocs", "MDLPUnpack912",
                           "MDLPLoadAndParseDocs", "MDLPCheckRequestID"})
        EXPECT_EQ(got.value(ok), "=ok") << ok << "\n" << out.toStdString();
    EXPECT_TRUE(got.value("MDLPGetDocument").startsWith("=<?xml")) << out.toStdString();
    EXPECT_TRUE(out.contains("<move_order_notification action_id=\"601\"><subject_id>00000000200001</subject_id>")) << out.toStdString();
    EXPECT_GT(got.value("MDLPGetDocument1").mid(1).toInt(), 500) << out.toStdString();
    EXPECT_TRUE(got.value("MDLPGetTicket").startsWith("=<?xml")) << out.toStdString();
    EXPECT_TRUE(out.contains("<operation_result>Accepted</operation_result>")) << out.toStdString();
    EXPECT_GT(got.value("MDLPGetTicket1").mid(1).toInt(), 100) << out.toStdString();
    // The move of one pack is due once: the run's counters come back through the var arguments.
    EXPECT_EQ(got.value("MDLPOutcome431Auto"), "=1/1/0") << out.toStdString();
    EXPECT_TRUE(got.value("MDLPCheckMarkStatusSecondary").contains(QRegularExpression("^=\\d+/\\d+$"))) << out.toStdString();
    // The single builders' errors come back with their prefixes, unchanged.
    EXPECT_TRUE(got.value("MDLPOutcome416").startsWith("!Ошибка (OutCome416): ")) << out.toStdString();
    EXPECT_TRUE(got.value("MDLPOutcome252").startsWith("!Ошибка (MDLPOutCome252): ")) << out.toStdString();
    EXPECT_EQ(got.value("MDLPDecodeMarkMed"), "=04601234500210|5NUROF0000001|") << out.toStdString();
    EXPECT_EQ(got.value("MDLPExtractSSCC"), QString("=") + kNewBox) << out.toStdString();
    // What the script sent and loaded is in the database.
    EXPECT_EQ(Value(QString("select result_processed from mdlp_income_docs where document_id = '") + kDemo601 + "'"), 1);
    EXPECT_EQ(Value("select count(*) from out_invoices_marks_io where doc_type = '415'"), 2);
    CloseHints();
    EndMdlpModule();
}

// "orv_mdlp parse" on a demo database of its own (the tool opens it alone):
// after "orv_mdlp auto 431" has sent the move, the journals are loaded, the
// supplier's 601 is processed and the move's ticket applied, each step with
// its counters.
#ifdef ORV_MDLP_EXE_REL
// A copy of the tool with its certificate store beside it, the stub in its
// demo mode and a demo database of the tool's own.
struct TOrvMdlpDemo {
    QTemporaryDir dir;
    QString tool = dir.filePath("orv_mdlp"), path = dir.filePath("demo.fdb");
    TMdlpDemoStub stub;
    bool Start()
    {
        if (!QFile::copy(QString::fromUtf8(OrvTestPath(ORV_MDLP_EXE_REL)), tool) ||
            !stub.Start(dir.filePath("certificates/MY"), {"--demo"}))
            return false;
        TFbDatabase db;
        db.DatabaseName = path;
        db.ForcedWrites = false;
        CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
        FillDemoShop(&db);
        FillDemoMarks(&db);
        FillDemoLaterMarks(&db);
        db.Close();
        return true;
    }
};
#endif

TEST(OrvMdlpDemoTest, ParseProcessesTheDemoJournal)
{
#ifndef ORV_MDLP_EXE_REL
    GTEST_SKIP() << "orv_mdlp is not built";
#else
    TOrvMdlpDemo demo;
    ASSERT_TRUE(demo.Start());
    const QString& tool = demo.tool;
    const QString& path = demo.path;
    const certfx::TTestCert& cert = demo.stub.Cert;
    TMdlpDemoStub& stub = demo.stub;
    const QStringList options = {"--db", path, "--address", "http://127.0.0.1:" + QString::number(stub.Stub.port) + "/api/v1/",
                                 "--thumbprint", cert.ThumbPrint, "--secret", "demo-secret-1"};
    const auto run = [&](const QStringList& Args) {
        TTestProcess p;
        p.start(tool, Args + options);
        if (!p.waitForFinished(120000)) p.kill();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    EXPECT_TRUE(run({"auto", "431"}).contains("431: документов: 1 из 1, ошибок: 0"));
    const QString out = run({"parse"});
    EXPECT_TRUE(out.contains("Импорт журнала входящих документов завершен; Всего: 1")) << out.toStdString();
    EXPECT_TRUE(out.contains("Процедура обработки входящих документов завершена ; Всего: 1, обработано: 1, ошибок: 0"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("Процедура обработки исходящих тикетов завершена ; Всего: 1, обработано: 1, ошибок: 0"))
        << out.toStdString();
    TFbDatabase db;
    db.DatabaseName = path;
    db.Open();
    EXPECT_EQ(LkInt64(LkValue(&db, nullptr, QString("select result_processed from mdlp_income_docs where document_id = '") +
                                                kDemo601 + "'")),
              1);
    EXPECT_EQ(LkInt64(LkValue(&db, nullptr, QString("select count(*) from in_invoices_marks where boxnumber = '") + kNewBox +
                                                "' and sgtin is null")),
              1);
    EXPECT_EQ(LkInt64(LkValue(&db, nullptr, "select max(io.oper_result) from in_invoices_marks_io io where io.doc_type = '431'")), 1);
    db.Close();
#endif
}

// orv_mdlp on the demo database under refusals of the service: the token of a
// run that then failed is kept in the cache file, "auto" prints the reason of
// each failure, and "send 705" sends the packs of an invoice.
TEST(OrvMdlpDemoTest, KeepsTokensPrintsReasonsAndSends705)
{
#ifndef ORV_MDLP_EXE_REL
    GTEST_SKIP() << "orv_mdlp is not built";
#else
    TOrvMdlpDemo demo;
    ASSERT_TRUE(demo.Start());
    const QString& tool = demo.tool;
    TMdlpDemoStub& stub = demo.stub;
    int64_t sale = 0;
    {
        TFbDatabase db;
        db.DatabaseName = demo.path;
        db.Open();
        sale = LkInt64(LkValue(&db, nullptr,
                               "select max(o.id) from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons join orgs g "
                               "on g.id = o.id_orgs where r.code = 'OUT' and g.code = 'CL1'"));
        db.Close();
    }
    const QString tokens = demo.dir.filePath("tokens.cds");
    const QStringList options = {"--db", demo.path, "--address", "http://127.0.0.1:" + QString::number(stub.Stub.port) + "/api/v1/",
                                 "--thumbprint", stub.Cert.ThumbPrint, "--secret", "demo-secret-1", "--tokens", tokens};
    const auto run = [&](const QStringList& Args, int Code) {
        TTestProcess p;
        p.start(tool, Args + options);
        if (!p.waitForFinished(120000)) p.kill();
        EXPECT_EQ(p.exitCode(), Code) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    stub.Get("fault/json400/1/documents/income");
    const QString failed = run({"journal-in"}, 1);
    EXPECT_TRUE(failed.contains("400: Некорректные данные запроса (BAD_REQUEST). Ответ сервиса: Неверный формат документа")) << failed.toStdString();
    EXPECT_TRUE(QFile::exists(tokens));
    stub.Get("fault/json400/1/documents/send");
    const QString moved = run({"auto", "431"}, 0);
    EXPECT_TRUE(moved.contains("431: документов: 0 из 1, ошибок: 1")) << moved.toStdString();
    EXPECT_TRUE(moved.contains("  ошибка: ") && moved.contains("Ответ сервиса: Неверный формат документа")) << moved.toStdString();
    const QString sent = run({"send", "705", "--invoice", QString::number(sale)}, 0).trimmed();
    EXPECT_EQ(sent.size(), 36) << sent.toStdString();
    // One authorisation served all three runs.
    const QString log = QString::fromUtf8(stub.Get("log"));
    EXPECT_EQ(log.count("POST /api/v1/auth\""), 1) << log.toStdString();
#endif
}
