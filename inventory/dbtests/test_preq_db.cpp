// Requests to suppliers on the demo shop: the list and row queries, the
// sending through stub supplier scripts (their variables, rows and PDF), the
// refusals, the price list's parameters, the additional script, the batch
// that goes on past a failing supplier, and the lock across attachments.
#include "inventory/dbtests/InventoryFixture.h"

#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "datamodule/DocStamp.h"
#include "db/znDBUnify.h"
#include "inventory/PReqElement.h"
#include "inventory/gui/PReqForms.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
// Sends supplier requests end to end on the demo database. Tests insert requests and rows by SQL,
// send them through tk5RefElementPReq or ExportAllNotSentOutPreqs, and judge the result by
// date_sent, the log and the .out files that stub Pascal scripts write. SetUp clears requests,
// default script names and old .out files, and rewrites stub.pas. It does not reset the supplier
// settings in orgs, so a test that changes them must put them back itself. The last tests drive
// the editor forms directly and use a second connection as another workstation.
QString ReadText(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // The scripts' string lists write the ANSI code page.
    return AnsiToString(f.readAll());
}
}  // namespace

// Keeps the scripts folder and two supplier ids for the whole suite, and offers helpers that build
// requests, write stub scripts and read the results. Most tests send to s_sup, the supplier with
// both an address and a script.
class PReqTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        // Report files come from here too: the PDF test deletes some from db_files and calls this
        // again to restore them.
        StoreDemoScripts(DB());
        s_scripts = new QTemporaryDir;
        // The suppliers' settings hold bare script names, which are looked up in this folder.
        // QTemporaryDir gives its path without a closing slash, so one is added.
        SetScriptSearchPath(s_scripts->path() + u'/');
        s_sup = storage("SUP2");
        s_sup1 = storage("SUP1");
        // With no report name a send makes no PDF. The PDF test sets a name for itself and clears
        // it afterwards.
        exec(QStringLiteral("update orgs set export_out_preq_email = 'zakaz@sup.test', export_out_preq_filename = 'stub.pas',"
                            " export_out_preq_reportname = null where id = :s"),
             {Variant(s_sup)});
        // A supplier without an address, one with an empty one.
        exec(QStringLiteral("update orgs set export_out_preq_email = null, export_out_preq_filename = 'stub.pas' where id = :s"),
             {Variant(s_sup1)});
        exec(QStringLiteral("update orgs set export_out_preq_email = '', export_out_preq_filename = 'stub.pas' where code = 'SUP3'"));
    }
    static void TearDownTestSuite()
    {
        // The search path is dropped before the folder goes, since deleting the QTemporaryDir
        // removes the folder with its files.
        SetScriptSearchPath(QString());
        delete s_scripts;
        InventoryFixture::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        // Rows go before their requests, so none is left pointing at a deleted one. Clearing both
        // tables entirely lets the batch test rely on exact counts.
        exec(QStringLiteral("delete from out_preq_rows"));
        exec(QStringLiteral("delete from out_preq"));
        // Both defaults are emptied because some tests set them, and a leftover name would run or
        // be offered in the next test.
        DM()->Ini()->SetExportOutPreqFilename(QString());
        DM()->Ini()->SetExportOutPreqAdvFilename(QString());
        // Tests take the presence of an .out file as proof that its script ran, so files of
        // earlier tests must not survive.
        for (const QString& f : QDir(s_scripts->path()).entryList({QStringLiteral("*.out")})) QFile::remove(s_scripts->filePath(f));
        WriteStub(QStringLiteral("stub.pas"), Out(QStringLiteral("main")));
    }
    static QString Out(const QString& Name) { return s_scripts->filePath(Name + QStringLiteral(".out")); }
    // A supplier script as a supplier would write one: what it was given, to a file.
    static void WriteStub(const QString& Name, const QString& OutFile, const QString& Extra = QString())
    {
        const QString text = QStringLiteral(
                                 "var L: TStringList;\n"
                                 "begin\n"
                                 "  L := TStringList.Create;\n"
                                 "  L.Add('EMAIL=' + VarExportEMail);\n"
                                 "  L.Add('ID=' + VarToStr(VARID));\n"
                                 "  L.Add('ORG=' + VarToStr(VARNAME_ORG));\n"
                                 "  L.Add('REPORT=' + VarExportReport);\n"
                                 "  if VarExportOutPreqOriginalPrices then L.Add('ORIG=1') else L.Add('ORIG=0');\n"
                                 "  Dataset.First;\n"
                                 "  while not Dataset.Eof do begin\n"
                                 "    L.Add('ROW=' + Dataset.FieldByName('NAME1').AsString + ';' + Dataset.FieldByName('QUANTITY').AsString);\n"
                                 "    Dataset.Next;\n"
                                 "  end;\n"
                                 "  L.SaveToFile('") +
                             OutFile + QStringLiteral("');\n  L.Free;\n") + Extra + QStringLiteral("end.\n");
        QFile f(s_scripts->filePath(Name));
        // A fatal assertion needs a function returning void, and it leaves this helper only, not
        // the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // An insert with "returning id" in a write transaction of its own.
    static int64_t ins(const QString& Sql, const TVariantDynArray& V = {})
    {
        Variant res;
        TznRefElement::DMI()->ExecSQL(Sql, V, res);
        return res.ToInt64();
    }
    // CanUse 1 makes a request that is ready to send, 0 one still being edited. The date is the
    // server's current date, which the editor test expects in the form's title.
    static int64_t NewPReq(int64_t Org, int CanUse, const QString& Number = QStringLiteral("З-7"))
    {
        return ins(QStringLiteral("insert into out_preq (id_orgs, date_doc, number_doc, can_use) values (:o, current_date, :n, :c) returning id"),
                   {Variant(Org), Variant(Number), Variant(CanUse)});
    }
    // Makes a row typed by hand: it has its own name but no price-list row and no original price.
    static void AddRow(int64_t PReq, const QString& Name, int Quantity, double Price)
    {
        exec(QStringLiteral("insert into out_preq_rows (id_out_preq, name, quantity, price) values (:z, :n, :q, :p)"),
             {Variant(PReq), Variant(Name), Variant(Quantity), Variant(Price)});
    }
    static bool Sent(int64_t PReq) { return !value(QStringLiteral("select date_sent from out_preq where id = :i"), {Variant(PReq)}).IsNull(); }
    // Returns the error's message, or an empty string when the send succeeds. An id of 0 leaves
    // the element without a request, which is the first refusal tested. Each call uses a new
    // element, so nothing read for an earlier send is carried over.
    static QString Send(int64_t PReq)
    {
        tk5RefElementPReq el;
        if (PReq) el.SetIDInt(PReq);
        try {
            el.ExportOnePreq();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
    static QString LogFile() { return GetLogFilesDir() + QStringLiteral("ExportOnePreq.log"); }
    // SetUp does not clear this log, so a test that wants its own lines only must remove the file
    // first. A file that cannot be opened reads as empty text.
    static QString LogText()
    {
        QFile f(LogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // A plain pointer, because the folder is made and deleted by the suite's setup and teardown
    // and not by each test.
    static inline QTemporaryDir* s_scripts = nullptr;
    static inline int64_t s_sup = 0, s_sup1 = 0;
};

TEST_F(PReqTest, ListAndRowQueries)
{
    // This request stays without rows to show that its sum is null and not 0.
    const int64_t empty = NewPReq(s_sup, 0);
    const int64_t z = NewPReq(s_sup, 1, QStringLiteral("З-8"));
    AddRow(z, QStringLiteral("Бинт"), 3, 10.5);
    // A row of a price list and one whose price-list row was removed.
    const int64_t ph = ins(QStringLiteral("insert into prices_headers (id_orgs, code) values (:o, 'PL-1') returning id"), {Variant(s_sup)});
    const int64_t pr = ins(QStringLiteral("insert into prices_rows (id_prices_headers, name_original, name_producer_original, price)"
                                          " values (:h, 'Аспирин прайс', 'Байер', 50) returning id"),
                           {Variant(ph)});
    // The archived row takes its id from the same generator as the live ones, so the two tables
    // cannot share an id and a request row can point to either.
    const int64_t del = ins(QStringLiteral("insert into prices_rows_del (id, id_prices_headers, name_original, price)"
                                           " values (gen_id(gen_prices_rows_id, 1), :h, 'Цитрамон архив', 20) returning id"),
                            {Variant(ph)});
    exec(QStringLiteral("insert into out_preq_rows (id_out_preq, id_prices_rows, quantity, price, price_original) values (:z, :r, 2, 55, 50)"),
         {Variant(z), Variant(pr)});
    exec(QStringLiteral("insert into out_preq_rows (id_out_preq, id_prices_rows, quantity, price, price_original) values (:z, :r, 4, 21, 20)"),
         {Variant(z), Variant(del)});

    tk5RefElementPReq el;
    el.SetIDInt(z);
    // trimmed() lets the comparison hold even if the shorter of the two texts comes padded with
    // blanks.
    EXPECT_EQ(el.AsString(QStringLiteral("CAN_USE_TEXT")).trimmed(), QStringLiteral("Готова"));
    EXPECT_EQ(el.AsInteger(QStringLiteral("ROWS_COUNT")), 3);
    // 31.5 + 110 + 84 = 225.5, so the row whose price-list entry was removed still counts.
    EXPECT_DOUBLE_EQ(el.AsDouble(QStringLiteral("PREQ_SUM")), 3 * 10.5 + 2 * 55 + 4 * 21);
    // Uses the original prices: 100 + 80 = 180. The row typed by hand has none and adds nothing.
    EXPECT_DOUBLE_EQ(el.AsDouble(QStringLiteral("PREQ_SUM_PR")), 2 * 50 + 4 * 20);
    EXPECT_EQ(el.AsString(QStringLiteral("NAME_ORG")), QStringLiteral("ЗАО «Катрен»"));
    el.SetIDInt(empty);
    EXPECT_EQ(el.AsString(QStringLiteral("CAN_USE_TEXT")).trimmed(), QStringLiteral("Не готова"));
    EXPECT_TRUE(el.GetValue(QStringLiteral("PREQ_SUM")).IsNull());

    // The order is added here so that the rows come in the order of insertion, which the checks
    // below depend on. The caller owns the returned dataset.
    std::unique_ptr<TClientDataSet> rows(TznRefElement::DMI()->ReadQuery(PReqRowsSQL() + QStringLiteral(" order by zr.id"), {Variant(z)}));
    ASSERT_EQ(rows->RecordCount(), 3);
    rows->First();
    EXPECT_EQ(rows->FieldByName(QStringLiteral("NAME1"))->AsString(), QStringLiteral("Бинт"));
    // ACTUAL is 1 only for the row whose price-list entry is still live. The typed row and the
    // archived one both give 0.
    EXPECT_EQ(rows->FieldByName(QStringLiteral("ACTUAL"))->AsInteger(), 0);
    EXPECT_DOUBLE_EQ(rows->FieldByName(QStringLiteral("ROW_SUM"))->AsFloat(), 31.5);
    rows->Next();
    EXPECT_EQ(rows->FieldByName(QStringLiteral("NAME_GOODS_PR"))->AsString(), QStringLiteral("Аспирин прайс"));
    EXPECT_EQ(rows->FieldByName(QStringLiteral("NAME_PRODUCERS_PR"))->AsString(), QStringLiteral("Байер"));
    EXPECT_EQ(rows->FieldByName(QStringLiteral("ACTUAL"))->AsInteger(), 1);
    EXPECT_DOUBLE_EQ(rows->FieldByName(QStringLiteral("ROW_SUM_PR"))->AsFloat(), 100);
    rows->Next();
    // Name and price are still found after the removal, from the archive table.
    EXPECT_EQ(rows->FieldByName(QStringLiteral("NAME_GOODS_PR"))->AsString(), QStringLiteral("Цитрамон архив"));
    EXPECT_DOUBLE_EQ(rows->FieldByName(QStringLiteral("PRICE_PR"))->AsFloat(), 20);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("ACTUAL"))->AsInteger(), 0);

    // DateSent writes at once; 0 clears.
    el.SetIDInt(z);
    EXPECT_EQ(el.DateSent(), 0);
    el.SetDateSent(Now());
    EXPECT_TRUE(Sent(z));
    EXPECT_GT(el.DateSent(), 0);
    // Zero is stored as null and not as a date, since Sent() tests for null.
    el.SetDateSent(0);
    EXPECT_FALSE(Sent(z));
}

TEST_F(PReqTest, SendsThroughTheSupplierScriptWithItsPdf)
{
    // This changes the shared supplier, so the name is set back to null near the end of the test.
    exec(QStringLiteral("update orgs set export_out_preq_reportname = 'Основной' where id = :s"), {Variant(s_sup)});
    const int64_t z = NewPReq(s_sup, 1);
    AddRow(z, QStringLiteral("Бинт стерильный"), 20, 24.5);
    AddRow(z, QStringLiteral("Перекись водорода"), 30, 18);
    // The flag is on for this one send. The script must see it as ORIG=1.
    DM()->Ini()->SetExportOutPreqOriginalPrices(true);
    // With the old log gone, the lines checked below can only come from this send.
    QFile::remove(LogFile());
    EXPECT_EQ(Send(z), QString());
    DM()->Ini()->SetExportOutPreqOriginalPrices(false);
    EXPECT_TRUE(Sent(z));
    const QString out = ReadText(Out(QStringLiteral("main")));
    // The file name carries the request's id, so id 12 gives "Заявка 12.PDF". The script must
    // receive this very path in VarExportReport.
    const QString pdf = GetTempFolder() + QStringLiteral("Заявка ") + QString::number(z) + QStringLiteral(".PDF");
    EXPECT_TRUE(out.contains(QStringLiteral("EMAIL=zakaz@sup.test"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("ID=") + QString::number(z)));
    EXPECT_TRUE(out.contains(QStringLiteral("ORG=ЗАО «Катрен»")));
    EXPECT_TRUE(out.contains(QStringLiteral("ORIG=1")));
    EXPECT_TRUE(out.contains(QStringLiteral("ROW=Бинт стерильный;20")));
    EXPECT_TRUE(out.contains(QStringLiteral("ROW=Перекись водорода;30")));
    EXPECT_TRUE(out.contains(QStringLiteral("REPORT=") + pdf)) << out.toStdString();
    ASSERT_TRUE(QFile::exists(pdf));
    // The PDF's text is checked only where pdftotext is installed. Elsewhere the test settles for
    // the file being there. The "-" argument sends the text to standard output.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        TTestProcess p;
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("Бинт стерильный"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("ЗАО «Катрен»"))) << text.toStdString();
    }
    const QString log = LogText();
    // Each step must appear somewhere in the log. Their order is not checked.
    for (const char* line : {"Старт", "export_email: zakaz@sup.test", "export_filename: stub.pas", "export_reportname: Основной",
                             "report: ", "execute... ", "end", "finish"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();

    // A report that cannot be made leaves the request unsent.
    exec(QStringLiteral("delete from db_files where filename starting with 'RepoEdit\\Заявка['"));
    // The supplier still names a report, but its files have just been deleted. The send must stop
    // with the report error before date_sent is written.
    const int64_t z2 = NewPReq(s_sup, 1);
    const QString failed = Send(z2);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Не удалось сформировать отчет"))) << failed.toStdString();
    EXPECT_FALSE(Sent(z2));
    // Puts the deleted report files back for the tests that follow.
    StoreDemoScripts(DB());
    exec(QStringLiteral("update orgs set export_out_preq_reportname = null where id = :s"), {Variant(s_sup)});
    // Sent again: date_sent moves forward; without a report VarExportReport is empty.
    QFile::remove(Out(QStringLiteral("main")));
    EXPECT_EQ(Send(z), QString());
    // A line end right after the equals sign proves the value is empty. Both kinds are accepted,
    // as the script's string list chooses its own.
    EXPECT_TRUE(ReadText(Out(QStringLiteral("main"))).contains(QStringLiteral("REPORT=\n")) ||
                ReadText(Out(QStringLiteral("main"))).contains(QStringLiteral("REPORT=\r\n")));
}

TEST_F(PReqTest, RefusalsSendNothing)
{
    const int64_t notReady = NewPReq(s_sup, 0);
    const int64_t noAddress = NewPReq(s_sup1, 1);
    const int64_t emptyAddress = NewPReq(storage("SUP3"), 1);
    const int64_t ok = NewPReq(s_sup, 1);
    // The first script fails to compile. The second compiles, writes its file and then raises, so
    // its own message must reach the caller.
    WriteStub(QStringLiteral("broken.pas"), Out(QStringLiteral("broken")), QStringLiteral("  this is not pascal\n"));
    WriteStub(QStringLiteral("raises.pas"), Out(QStringLiteral("raises")), QStringLiteral("  raise Exception.Create('Поставщик недоступен');\n"));
    const QString outside = QDir::tempPath() + QStringLiteral("/preq_outside.pas");
    // The copy outside is a working script, so a refusal can only be due to where it lies.
    QFile::copy(s_scripts->filePath(QStringLiteral("stub.pas")), outside);
    // One refusal per entry. A null Script leaves the supplier's setting alone, and those entries
    // come first because a script set by a later one stays in force for the rest. Message is a
    // fragment to be found in the error, not its full text.
    struct Case {
        int64_t ID;
        const char* Script;  // the supplier's, when set
        const char* Message;
    } cases[] = {
        {0, nullptr, "Заявка не указана"},
        {987654321, nullptr, "Заявка с кодом 987654321не найдена"},
        {notReady, nullptr, "отмечена как неоформленная"},
        {noAddress, nullptr, "Не прописан адрес для экспорта заявки"},
        {emptyAddress, nullptr, "Не прописан адрес для экспорта заявки"},
        {ok, "", "Не прописан скрипт для экспорта заявки"},
        {ok, "missing.pas", "Скрипт missing.pas не найден."},
        {ok, "broken.pas", "Ошибка"},
        {ok, "raises.pas", "Поставщик недоступен"},
        // Names from data stay inside the scripts folders.
        {ok, "../stub.pas", "Скрипт должен находиться в папке скриптов"},
        {ok, "/tmp/preq_outside.pas", "Скрипт должен находиться в папке скриптов"},
    };
    for (const Case& c : cases) {
        // nullif turns the empty name into a database null, which gives the case of a supplier
        // without a script.
        if (c.Script)
            exec(QStringLiteral("update orgs set export_out_preq_filename = nullif(:f, '') where id = :s"),
                 {Variant(QString::fromUtf8(c.Script)), Variant(s_sup)});
        const QString m = Send(c.ID);
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.Message))) << c.Message << " / " << m.toStdString();
        // Id 0 names no request, so there is no date_sent to look at.
        if (c.ID) EXPECT_FALSE(Sent(c.ID)) << c.Message;
        // The log must hold the same message the caller got, after the prefix "Ошибка: ".
        EXPECT_TRUE(LogText().contains(QStringLiteral("Ошибка: ") + m));
    }
    // stub.pas and its copy outside the folder both write main.out, so its absence shows that
    // neither ran in any of the cases.
    EXPECT_FALSE(QFile::exists(Out(QStringLiteral("main"))));
    QFile::remove(outside);
    // Restores the supplier's script, which the loop left at the last refused name.
    exec(QStringLiteral("update orgs set export_out_preq_filename = 'stub.pas' where id = :s"), {Variant(s_sup)});
    EXPECT_EQ(ExceptionCantUse().ClassName(), QStringLiteral("ExceptionCantUse"));
}

TEST_F(PReqTest, PriceListParametersComeFirst)
{
    WriteStub(QStringLiteral("pl.pas"), Out(QStringLiteral("pl")));
    // This price list has both an address and a script, the next one only an address. Together
    // they show that the two settings are looked up separately.
    const int64_t full = ins(QStringLiteral("insert into prices_headers (id_orgs, code, export_out_preq_email, export_out_preq_filename)"
                                            " values (:o, 'PL-A', 'pl@sup.test', 'pl.pas') returning id"),
                             {Variant(s_sup)});
    const int64_t onlyAddress = ins(QStringLiteral("insert into prices_headers (id_orgs, code, export_out_preq_email)"
                                                   " values (:o, 'PL-B', 'pl2@sup.test') returning id"),
                                    {Variant(s_sup)});
    const int64_t z = NewPReq(s_sup, 1);
    exec(QStringLiteral("update out_preq set id_prices_headers = :h where id = :z"), {Variant(full), Variant(z)});
    EXPECT_EQ(Send(z), QString());
    EXPECT_TRUE(ReadText(Out(QStringLiteral("pl"))).contains(QStringLiteral("EMAIL=pl@sup.test")));
    // The price list's script runs instead of the supplier's, not in addition to it.
    EXPECT_FALSE(QFile::exists(Out(QStringLiteral("main"))));
    exec(QStringLiteral("update out_preq set id_prices_headers = :h where id = :z"), {Variant(onlyAddress), Variant(z)});
    EXPECT_EQ(Send(z), QString());
    EXPECT_TRUE(ReadText(Out(QStringLiteral("main"))).contains(QStringLiteral("EMAIL=pl2@sup.test")));
    // No script anywhere: the shared default is taken.
    exec(QStringLiteral("update orgs set export_out_preq_filename = null where id = :s"), {Variant(s_sup)});
    // The last place to look, once the price list and the supplier both lack a script. SetUp
    // empties it again before the next test.
    DM()->Ini()->SetExportOutPreqFilename(QStringLiteral("pl.pas"));
    // The first send already left this file, so it must go before its presence can prove anything.
    QFile::remove(Out(QStringLiteral("pl")));
    EXPECT_EQ(Send(z), QString());
    EXPECT_TRUE(QFile::exists(Out(QStringLiteral("pl"))));
    exec(QStringLiteral("update orgs set export_out_preq_filename = 'stub.pas' where id = :s"), {Variant(s_sup)});
}

TEST_F(PReqTest, AdditionalScriptRunsAfterTheSend)
{
    const int64_t z = NewPReq(s_sup, 1);
    WriteStub(QStringLiteral("adv.pas"), Out(QStringLiteral("adv")));
    // The additional script is a setting of the program and not of the supplier, and it gets the
    // same variables, as the ID line shows.
    DM()->Ini()->SetExportOutPreqAdvFilename(QStringLiteral("adv.pas"));
    EXPECT_EQ(Send(z), QString());
    EXPECT_TRUE(ReadText(Out(QStringLiteral("adv"))).contains(QStringLiteral("ID=") + QString::number(z)));
    // A failing additional script: the request is sent and said to be.
    WriteStub(QStringLiteral("adv.pas"), Out(QStringLiteral("adv")), QStringLiteral("  raise Exception.Create('нет связи');\n"));
    const int64_t z2 = NewPReq(s_sup, 1);
    const QString m = Send(z2);
    // An error here does not mean the request was refused: date_sent is already set, and the text
    // says so. Code that catches it must not take the request for unsent.
    EXPECT_TRUE(m.startsWith(QStringLiteral("Заявка отправлена, дополнительный скрипт завершился с ошибкой: "))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("нет связи")));
    EXPECT_TRUE(Sent(z2));
}

TEST_F(PReqTest, BatchGoesOnPastAFailingRequest)
{
    // Five requests, of which three are listed: the null address and the unready request are left
    // out, but an empty address gets through and fails later. The failing one is created between
    // two good ones, so both being sent shows the run did not stop at it.
    const int64_t a = NewPReq(s_sup, 1);
    const int64_t empty = NewPReq(storage("SUP3"), 1);  // listed, then refused
    const int64_t b = NewPReq(s_sup, 1);
    const int64_t notListed = NewPReq(s_sup1, 1);      // no address
    const int64_t editing = NewPReq(s_sup, 0);
    // A default name with a quote travels as a parameter, not as SQL.
    DM()->Ini()->SetExportOutPreqFilename(QStringLiteral("x'); delete from out_preq; --"));
    // The three listed requests have a script of their own, so the odd default name matters only
    // as a value handed to the listing query.
    EXPECT_EQ(NotSentOutPreqs().size(), 3);
    try {
        ExportAllNotSentOutPreqs(false);
        // Reached only if the batch returns normally. Failures must surface as one error after the
        // whole run.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не отправлено заявок: 1 из 3 (см. журнал ExportOnePreq)"));
    }
    EXPECT_TRUE(Sent(a));
    EXPECT_TRUE(Sent(b));
    EXPECT_FALSE(Sent(empty));
    EXPECT_FALSE(Sent(notListed));
    EXPECT_FALSE(Sent(editing));
    // All five requests are still there, so the text of the default name was not executed.
    EXPECT_EQ(num(QStringLiteral("select count(*) from out_preq")), 5);
    // The next run finds only the refused one.
    exec(QStringLiteral("update out_preq set can_use = 0 where id = :i"), {Variant(empty)});
    // With the refused request marked unready nothing is left to send. An empty list is no error:
    // the result is 0, and the log still gets its summary line.
    EXPECT_EQ(ExportAllNotSentOutPreqs(false), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("ExportAllNotSentOutPreqs: отправлено 0 из 0")));
}

TEST_F(PReqTest, AnotherWorkstationHoldsTheLock)
{
    const int64_t z = NewPReq(s_sup, 1);
    std::unique_ptr<TFbDatabase> other = NewConnection();
    // The lock is a named one in the database, so it works between connections. Here the second
    // connection takes it the way a sending workstation would.
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), QStringLiteral("ExportOnePreq")));
    EXPECT_EQ(Send(z), QStringLiteral("В данный момент уже идет отправка заявок"));
    EXPECT_FALSE(Sent(z));
    // The batch stops at once too.
    EXPECT_THROW(ExportAllNotSentOutPreqs(false), EPReqSendBusy);
    TDBUnify::UnLockparam(other.get(), QStringLiteral("ExportOnePreq"), false);
    // The refusal left nothing behind: the same request goes out once the lock is released.
    EXPECT_EQ(Send(z), QString());
    EXPECT_TRUE(Sent(z));
}

// The editors' value hooks, without their modal loops.
TEST_F(PReqTest, EditorsKeepPriceListRowsAndRefuseAHeaderWithoutSupplier)
{
    InstallRefElementUi();
    Alerts alerts;
    const int64_t z = NewPReq(s_sup, 0);
    tk5RefElementPReq el;
    el.SetIDInt(z);
    {
        TEditPReqForm f;
        // OnGetValues fills the form from the element and OnSetValues takes the values back, so
        // calling them directly stands in for opening and confirming the editor.
        el.OnGetValues(&f, false);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Заявка З-7 от ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        EXPECT_EQ(GetElement(f.edit_ID_ORGS)->IDInt(), s_sup);
        EXPECT_FALSE(f.check_CAN_USE->isChecked());
        // A disabled supplier warns, and stays chosen.
        exec(QStringLiteral("update orgs set isdisabled = 1 where id = :s"), {Variant(s_sup1)});
        // The warning is raised while the supplier is being picked, so the disabled flag is needed
        // only around this call and is taken off at once for the other tests.
        GetElement(f.edit_ID_ORGS)->SetIDInt(s_sup1);
        exec(QStringLiteral("update orgs set isdisabled = 0 where id = :s"), {Variant(s_sup1)});
        EXPECT_TRUE(alerts.texts.join('\n').contains(QStringLiteral("отключен в системе Orvex")));
        EXPECT_EQ(GetElement(f.edit_ID_ORGS)->IDInt(), s_sup1);
        // An empty id clears the choice, which gives the header without a supplier.
        GetElement(f.edit_ID_ORGS)->SetID(QString());
        tk5RefElementPReq fresh;
        EXPECT_THROW(fresh.OnSetValues(&f, true), Exception);
        // The refusal comes before any value is taken over, so the element is not left half
        // filled.
        EXPECT_EQ(fresh.GetValueCount(), 0);  // nothing stored
    }
    // A row of a price list: goods, producer, country and shelf life stay.
    const int64_t ph = ins(QStringLiteral("insert into prices_headers (id_orgs, code) values (:o, 'PL-E') returning id"), {Variant(s_sup)});
    const int64_t pr = ins(QStringLiteral("insert into prices_rows (id_prices_headers, name_original, price) values (:h, 'Аспирин', 50) returning id"),
                           {Variant(ph)});
    const int64_t row = ins(QStringLiteral("insert into out_preq_rows (id_out_preq, id_prices_rows, name, name_country, quantity, price)"
                                           " values (:z, :r, 'Аспирин', 'Германия', 2, 55) returning id"),
                            {Variant(z), Variant(pr)});
    el.SetIDDetail(QString::number(row));
    {
        TEditPReqDetailForm f;
        el.OnGetValuesDetail(&f, false);
        // The link to the price-list row is what makes this a locked row: goods and shelf life are
        // disabled, quantity stays open.
        EXPECT_EQ(f.ID_PRICES_ROWS(), pr);
        EXPECT_FALSE(f.EditGoods->isEnabled());
        EXPECT_FALSE(f.EditShelfLife->isEnabled());
        EXPECT_TRUE(f.EditQuantity->isEnabled());
        EXPECT_EQ(f.EditGoods->text(), QStringLiteral("Аспирин"));
        EXPECT_EQ(f.EditCountry->text(), QStringLiteral("Германия"));
        EXPECT_EQ(f.EditPrice->text(), QStringLiteral("55,00"));
        // setText works on disabled fields too. New goods and country texts are forced in to show
        // that OnSetValuesDetail ignores them and takes only the quantity of the three.
        f.EditGoods->setText(QStringLiteral("Другое"));
        f.EditCountry->setText(QStringLiteral("Китай"));
        f.EditQuantity->setText(QStringLiteral("7"));
        el.OnSetValuesDetail(&f, false);
        // OnSetValuesDetail only fills the element. The row in the database changes with this
        // call.
        el.UpdateDetail();
    }
    EXPECT_EQ(value(QStringLiteral("select name || '/' || name_country || '/' || quantity from out_preq_rows where id = :r"), {Variant(row)}).ToString(),
              QStringLiteral("Аспирин/Германия/7"));
    // Typed by hand: the texts are stored, empty ones as null; a bad quantity is refused.
    {
        TEditPReqDetailForm f;
        // Drops the values of the row edited before, including its price-list link, so the form
        // opens unlocked for a new row.
        el.ClearValuesDetail();
        el.OnGetValuesDetail(&f, true);
        EXPECT_TRUE(f.EditGoods->isEnabled());
        f.EditGoods->setText(QStringLiteral("Бинт"));
        f.EditQuantity->setText(QStringLiteral("много"));
        // "много" is not a number. The same form is then corrected and accepted, so a refused
        // entry can be mended in place.
        EXPECT_THROW(el.OnSetValuesDetail(&f, true), Exception);
        f.EditQuantity->setText(QStringLiteral("3"));
        el.OnSetValuesDetail(&f, true);
        EXPECT_EQ(el.DetailAsString(QStringLiteral("NAME")), QStringLiteral("Бинт"));
        EXPECT_TRUE(el.GetValueDetail(QStringLiteral("NAME_PRODUCER")).IsNull());
        // A name typed by hand is kept as text and is not tied to a goods record.
        EXPECT_TRUE(el.GetValueDetail(QStringLiteral("ID_GOODS")).IsNull());
    }
}

TEST_F(PReqTest, AnEditorReadBeforeAnotherWorkstationsSaveIsRefused)
{
    const int64_t z = NewPReq(s_sup, 0, QStringLiteral("З-12"));
    AddRow(z, QStringLiteral("Бинт"), 3, 10.5);
    const int64_t row = value(QStringLiteral("select id from out_preq_rows where id_out_preq = :z"), {Variant(z)}).ToInt64();
    // Runs a query for request z and gives its value as text. The query must contain :z, as that
    // is the one parameter passed.
    auto text = [&](const char* Sql) { return value(QString::fromLatin1(Sql), {Variant(z)}).ToString(); };
    // This workstation's editors read the request and its row.
    tk5RefElementPReq a;
    a.SetIDInt(z);
    // Request and row are read separately, and each is later checked against the state it had when
    // read.
    a.SetIDDetail(QString::number(row));
    // Another workstation saves both.
    std::unique_ptr<TFbDatabase> other = NewConnection();
    {
        // A transaction on the other connection, committed before this workstation saves. What it
        // writes is therefore newer than what the editors hold.
        TFbTransaction tr(nullptr, other.get());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("update out_preq set info = 'ws2' where id = ?"));
        q.SetParam(0, Variant(z));
        q.ExecQuery();
        q.SetSQL(QStringLiteral("update out_preq_rows set quantity = 5 where id = ?"));
        q.SetParam(0, Variant(row));
        q.ExecQuery();
        tr.Commit();
    }
    a.SetValue(QStringLiteral("INFO"), Variant(QStringLiteral("ws1")));
    try {
        // Must throw rather than write "ws1" over "ws2".
        a.Update();
        ADD_FAILURE() << "saved over the other workstation's save";
    } catch (const EDocChangedElsewhere& e) {
        // Only the start of the message is compared, as the document's date follows.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: "
                                                          "заявка поставщику № З-12 от ")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(a.AsString(QStringLiteral("INFO")), QStringLiteral("ws1"));  // the editor's values stay
    a.SetValueDetail(QStringLiteral("QUANTITY"), Variant(9));
    // The row is guarded in its own right: saving it is refused because the other workstation
    // changed its quantity to 5.
    EXPECT_THROW(a.UpdateDetail(), EDocChangedElsewhere);
    EXPECT_EQ(text("select info from out_preq where id = :z"), QStringLiteral("ws2"));
    EXPECT_EQ(text("select quantity from out_preq_rows where id_out_preq = :z"), QStringLiteral("5"));

    // Read again, each saves twice in a row.
    a.SetIDInt(z);
    // The second save must not mistake the first one for somebody else's change, so a save has to
    // bring the element's idea of the stored state up to date.
    for (const char* info : {"первое", "второе"}) {
        a.SetValue(QStringLiteral("INFO"), Variant(QString::fromUtf8(info)));
        a.Update();
    }
    // The row is read again on its own before its two saves.
    a.SetIDDetail(QString::number(row));
    for (int q : {6, 7}) {
        a.SetValueDetail(QStringLiteral("QUANTITY"), Variant(q));
        a.UpdateDetail();
    }
    EXPECT_EQ(text("select info from out_preq where id = :z"), QStringLiteral("второе"));
    EXPECT_EQ(text("select quantity from out_preq_rows where id_out_preq = :z"), QStringLiteral("7"));
    // The mark of a sending is no save of the request: it is stored whatever was saved meanwhile.
    exec(QStringLiteral("update out_preq set info = 'ещё одно' where id = :z"), {Variant(z)});
    // The request was changed by plain SQL since this element last saved it, so Update would face
    // a newer document. SetDateSent writes all the same.
    a.SetDateSent(Now());
    EXPECT_TRUE(Sent(z));
    // The newer text survives, so marking the request as sent does not write back the older INFO
    // value held in the element.
    EXPECT_EQ(text("select info from out_preq where id = :z"), QStringLiteral("ещё одно"));
}
