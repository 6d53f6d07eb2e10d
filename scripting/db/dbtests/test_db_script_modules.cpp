// The database script modules on embedded Firebird: one-line SQL, the
// component classes of both families in script loops, context variables per
// transaction, named locks between two workstations, the file catalogue,
// organisations' parameters, and what isql-fb reads back of what scripts
// wrote.
#include "core/ClientDataSet.h"
#include "datamodule/DataModule.h"
#include "core/StringList.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "db/znFib.h"
#include "scripting/CoreModules.h"
#include "scripting/db/DbScriptModules.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Texts compared as UTF-8, so that a failure shows them readably.
#define EXPECT_TEXT(actual, expected) EXPECT_EQ(QString(actual).toStdString(), QString(expected).toStdString())

// One row of a test table: the body of a script and the exact output it must print, line ends
// included. Both are UTF-8 literals, which RunCases decodes before use.
struct Case {
    const char* Script;
    const char* Expected;
};

}  // namespace

// Runs scripts against one test database and one data module shared by the whole suite. Rows
// persist from test to test, so a test that adds to SD_T either deletes its rows again or, as with
// row 40 of the isql test, must come after the tests that count three rows in the table. Run gives
// back a script's output as text, and Isql lets an outside program read what was stored.
class ScriptDbTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv for its whole life, so both are
        // static rather than locals of this call.
        static int argc = 1;
        static char arg0[] = "scripting_db_tests";
        static char* argv[] = {arg0, nullptr};
        // Qt allows one application object per process, so an existing one is reused.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // The base set-up comes first because the statements below run on the database it
        // provides.
        DbTest::SetUpTestSuite();
        Exec(QStringLiteral("create table SD_T (ID integer not null primary key, NAME varchar(40), PRICE numeric(15,4), "
                            "DT timestamp, DATA blob sub_type 0)"));
        Exec(QStringLiteral("insert into SD_T (ID, NAME, PRICE) values (1, 'Аспирин', 12.5)"));
        Exec(QStringLiteral("insert into SD_T (ID, NAME, PRICE) values (2, 'Бинт', 30)"));
        Exec(QStringLiteral("insert into SD_T (ID, NAME, PRICE) values (3, 'Вата', 7.25)"));
        // Organisation 501 is the one the organisation tests look up; its INN is compared
        // literally there.
        Exec(QStringLiteral("insert into orgs (id, name, inn, is_storage) values (501, 'Аптека 1', '7701000001', 1)"));
        // The suite takes ownership through a raw pointer, which TearDownTestSuite deletes. The
        // global pointer is set after MakeDM has connected the module.
        s_dm = MakeDM().release();
        SetDM(s_dm);
    }
    static void TearDownTestSuite()
    {
        // The global pointer is cleared before the module it points to is deleted, and the base
        // tears down last.
        SetDM(nullptr);
        delete s_dm;
        s_dm = nullptr;
        DbTest::TearDownTestSuite();
    }

protected:
    // Points both families' databases at the same test database before connecting. The caller owns
    // the result, so a test can make a second module that acts as another workstation.
    static std::unique_ptr<TDM> MakeDM()
    {
        auto dm = std::make_unique<TDM>();
        Database()->Configure(dm->FibDB());
        Database()->Configure(dm->UIBDB());
        dm->Connect(false);
        return dm;
    }
    // Runs a script with the core, the class and the data-module modules;
    // its output, or "COMPILE"/"RUN" and the error.
    static QString Run(const QString& body, const QString& vars = QString())
    {
        // A new engine for every call: script variables do not carry over, and what one script
        // leaves for the next lives in the database or in the data module.
        TfsScript s;
        // The order follows the registration rule: class modules before the core ones, the
        // data-module library after them. The temporary pointer frees each module object at the
        // end of its own statement, so compiling relies on what its creation left in the script.
        std::unique_ptr<TfsRTTIModule>(CreateFibClassesScriptModule(&s));
        std::unique_ptr<TfsRTTIModule>(CreateUibClassesScriptModule(&s));
        AddCoreScriptModules(&s);
        std::unique_ptr<TfsRTTIModule>(CreateDataModuleScriptModule(&s));
        QString out;
        s.OnWrite = [&](const QString& t) { out += t; };
        // The declarations go before begin, so vars must be a complete section such as "var v:
        // Variant;".
        s.Lines = (vars + QStringLiteral("\nbegin\n") + body + QStringLiteral("\nend.")).split(u'\n');
        if (!s.Compile()) return QStringLiteral("COMPILE ") + s.ErrorMsg + QStringLiteral(" at ") + s.ErrorPos;
        s.Execute();
        // Output printed before the error is kept in front of "RUN ". A test that expects the
        // result to start with "RUN " thus also checks that nothing was printed first.
        if (!s.ErrorMsg.isEmpty()) return out + QStringLiteral("RUN ") + s.ErrorMsg;
        return out;
    }
    // The cases run in order on the same database, so a later one can use what an earlier one
    // stored. A mismatch does not stop the loop, and the script's text is shown with the failure.
    static void RunCases(const std::vector<Case>& cases, const QString& vars = QString())
    {
        for (const Case& c : cases) EXPECT_TEXT(Run(QString::fromUtf8(c.Script), vars), QString::fromUtf8(c.Expected)) << c.Script;
    }
    // isql-fb over the database (our attachments closed meanwhile); its output.
    static QString Isql(const QString& script)
    {
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        // An empty result tells the caller that isql cannot be used here, and the caller then
        // skips its checks.
        if (isql.isEmpty() || TestServer::Enabled()) return QString();
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("q.sql")));
        f.open(QIODevice::WriteOnly);
        // List mode prints every column as its name followed by its value on a line of its own,
        // which is the form the callers' patterns look for.
        f.write("set list on;\n");
        f.write(script.toUtf8());
        f.close();
        s_dm->Disconnect();
        DB()->Close();
        TTestProcess p;
        // The character set matches the UTF-8 bytes written to the script file and the decoding of
        // the output below, so Russian text can be compared.
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"), f.fileName(),
                       Database()->Path()});
        p.waitForFinished(60000);
        DB()->Open();
        s_dm->Connect(false);
        // Standard error is appended so that a message from isql appears in the text of a failed
        // check.
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }
    // Owned by the suite. It is also the global data module, except while WithoutDataModule has
    // that one cleared.
    static inline TDM* s_dm = nullptr;
};

// One-line SQL: values, rows, empty results, the parameter-list rules and
// server errors that leave nothing half-saved.
TEST_F(ScriptDbTest, OneLineSqlFunctions)
{
    // The query forms accept Null as an empty parameter list. A query without a row gives Null as
    // a single value but an empty array as a row: bounds 0 and -1 make -1 - 0 + 1 = 0. Row 10 is
    // inserted, counted and deleted by successive cases, which is why the last count is 3 again.
    RunCases({
        {"WriteLn(DBQueryValue('select 1 from rdb$database', Null));", "1\n"},
        {"WriteLn(DBQueryValue('select name from SD_T where id = :id', [2]));", "Бинт\n"},
        {"WriteLn(VarIsNull(DBQueryValue('select name from SD_T where id = -1', [])));", "TRUE\n"},
        {"v := DBQueryValues('select id, name from SD_T where id = ?', [3]); WriteLn(v[0], ' ', v[1]);", "3 Вата\n"},
        {"v := DBQueryValues('select id from SD_T where id < 0', []); WriteLn(VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1);", "0\n"},
        {"c := TClientDataSet.Create(nil); DBReadQuery(c, 'select id, name from SD_T order by id', Null);"
         " WriteLn(c.RecordCount, ' ', c.FieldByName('NAME').AsString); c.Free;",
         "3 Аспирин\n"},
        {"WriteLn(DBExecSQL('insert into SD_T (ID, NAME) values (:id, :n) returning ID', [10, 'Йод']));", "10\n"},
        {"WriteLn(DBQueryValue('select count(*) from SD_T where id = 10', []));", "1\n"},
        {"DBExecSQL('delete from SD_T where id = 10', []); WriteLn(DBQueryValue('select count(*) from SD_T', []));", "3\n"},
    }, QStringLiteral("var v: Variant; c: TClientDataSet;"));
    // A value that is no array: the conversion error for the execute forms.
    EXPECT_TRUE(Run(QStringLiteral("DBExecSQL('select 1 from rdb$database', Null);")).contains(QStringLiteral("Could not convert variant")));
    // The server's text reaches the script; the failed statement's own
    // transaction left nothing behind.
    const QString dup = Run(QStringLiteral("DBExecSQL('insert into SD_T (ID, NAME) values (1, ''x'')', []);"));
    // Id 1 exists since the set-up, so the insert breaks the primary key. The prefix shows that
    // the script compiled and failed while running.
    EXPECT_TRUE(dup.startsWith(QStringLiteral("RUN "))) << dup.toStdString();
    // Either word is enough, so the check does not depend on the exact wording of the server's
    // message.
    EXPECT_TRUE(dup.contains(QStringLiteral("PRIMARY"), Qt::CaseInsensitive) || dup.contains(QStringLiteral("unique"), Qt::CaseInsensitive))
        << dup.toStdString();
    // The next script can still query, and row 1 has kept its name instead of becoming 'x'.
    EXPECT_TEXT(Run(QStringLiteral("WriteLn(DBQueryValue('select name from SD_T where id = 1', []));")), QStringLiteral("Аспирин\n"));
}

// A TpFibQuery loop and a TUIBQuery walked forth and back; typed fields and
// parameters, the index look-ups that write back, a parameter's time part.
TEST_F(ScriptDbTest, QueryClassesOfBothFamilies)
{
    // With lo = 2 the rows 2 and 3 remain. Prices are printed as whole hundredths, 30 as 3000 and
    // 7.25 as 725, which keeps a decimal separator out of the output. The last line shows that an
    // unknown name gives nil rather than an error, then three fields and one parameter.
    EXPECT_TEXT(Run(QStringLiteral("q := DBCreateFibQuery(nil);"
                                 " SetSQL(q, 'select id, name, price from SD_T where id >= :lo order by id');"
                                 " q.ParamByName('lo').AsInteger := 2; q.ExecQuery;"
                                 " while not q.Eof do begin WriteLn(q.FieldByName('ID').AsInteger, ' ', q.FieldByName('NAME').AsString,"
                                 " ' ', Round(q.FieldByName('PRICE').AsCurrency * 100)); q.Next; end;"
                                 " WriteLn(q.FindField('NOPE') = nil, ' ', q.FieldCount, ' ', q.ParamCount); q.Free;"),
                  QStringLiteral("var q: TpFibQuery;")),
              QStringLiteral("2 Бинт 3000\n3 Вата 725\nTRUE 3 1\n"));
    // The loop ends with the third row still current, so Prior lands on the second one. First and
    // Last then add the ids 1 and 3, which gives "13". TryGetFieldIndex writes the zero-based
    // column 1 into i while WriteLn evaluates its arguments from left to right, hence "TRUE1".
    EXPECT_TEXT(Run(QStringLiteral("q := DBCreateUIBQuery(nil); DBSetSQL(q, 'select id, name from SD_T order by id'); q.Open;"
                                 " s := ''; while not q.Eof do begin s := s + q.FieldByNameAsString('NAME') + ';'; q.Next; end;"
                                 " q.Prior; s := s + q.FieldByNameAsString('NAME') + ';'; q.First; s := s + IntToStr(q.FieldByNameAsInteger('ID'));"
                                 " q.Last; s := s + IntToStr(q.FieldByNameAsInteger('ID'));"
                                 " WriteLn(s, ' ', q.TryGetFieldIndex('NAME', i), i, ' ', q.FieldByNameIsNull('NAME'));"
                                 " q.Close(etmCommit); q.Free;"),
                  QStringLiteral("var q: TUIBQuery; s: string; i: Integer;")),
              QStringLiteral("Аспирин;Бинт;Вата;Бинт;13 TRUE1 FALSE\n"));
    // Parameters: money from text with a comma, an empty integer, an unknown
    // name, the time part of a date-time parameter.
    EXPECT_TEXT(Run(QStringLiteral("q := DBCreateUIBQuery(nil);"
                                 " DBSetSQL(q, 'select cast(:p as numeric(15,4)), cast(:i as integer), cast(:t as timestamp) from rdb$database');"
                                 " q.SetParamByNameAsCurrency('p', '12,3456'); q.SetParamByNameAsInteger('i', Null);"
                                 " q.SetParamByNameAsDateTime('t', EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0));"
                                 " WriteLn(Round(q.ParamByNameAsCurrency('p') * 10000), ' ', q.ParamByNameAsInteger('i'), ' ', q.TryGetParamIndex('nope', i));"
                                 " f := DBCreateFibQuery(nil); SetSQL(f, 'select cast(:t as timestamp) as T from rdb$database');"
                                 " f.ParamByName('t').AsDateTime := EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0);"
                                 " f.ParamByName('t').AsTime := EncodeTime(15, 30, 0, 0);"
                                 " f.ExecQuery; WriteLn(FormatDateTime('yyyy-mm-dd hh:nn', f.FieldByName('T').AsDateTime));"
                                 " q.Free; f.Free;"),
                  QStringLiteral("var q: TUIBQuery; f: TpFibQuery; i: Integer;")),
              QStringLiteral("123456 0 FALSE\n2026-12-14 15:30\n"));
}

// Datasets of both factories: opened by the script, read as any dataset;
// DBExecute closes an open one first.
TEST_F(ScriptDbTest, DataSetsAndExecute)
{
    // The first dataset has id > 1 and so reads rows 2 and 3. In the second case DBExecute returns
    // the row's value and leaves the dataset inactive. In the third the parameter is created with
    // 2, but DBExecute1 passes 1, so the name of row 1 comes back; 'ID' and 'id' both match the
    // parameter :id.
    RunCases({
        {"d := DBCreateFibDataSet(nil); SetSQL(d, 'select id, name from SD_T where id > :id order by id');"
         " d.ParamByName('id').AsInteger := 1; d.Open; s := '';"
         " while not d.Eof do begin s := s + d.FieldByName('NAME').AsString + ';'; d.Next; end; WriteLn(s); d.Free;",
         "Бинт;Вата;\n"},
        {"d := DBCreateDataSet1('select name from SD_T where id = :id', [3]); d.Open; WriteLn(d.Fields[0].AsString);"
         " WriteLn(DBExecute(d), ' ', d.Active); d.Free;",
         "Вата\nВата FALSE\n"},
        {"d := DBCreateDataSet2('select name from SD_T where id = :id', ['ID'], [2]); WriteLn(DBExecute1(d, ['id'], [1])); d.Free;",
         "Аспирин\n"},
    }, QStringLiteral("var d: TDataSet; s: string;"));
}

// The engine-neutral operations: their errors for nil and foreign objects,
// a transaction of a query, commit and rollback.
TEST_F(ScriptDbTest, ComponentOperations)
{
    // A string list has no component behind it, so the error names its class, while nil has a text
    // of its own. Row 20 is inserted twice: after the rollback the count is 0, after the commit it
    // is 1. StartTransaction also takes the query and starts the transaction behind it. The row is
    // deleted at the end to keep later counts right, and the query is freed before the transaction
    // it runs on.
    RunCases({
        {"l := TStringList.Create; try SetSQL(l, 'select 1 from rdb$database'); except WriteLn(ExceptionMessage); end; l.Free;",
         "Данный тип компоненты TStringList не предусмотрен в SetSQL\n"},
        {"try SetSQL(nil, 'x'); except WriteLn(ExceptionMessage); end;", "Не указана компонента в SetSQL\n"},
        {"try StartTransaction(TStringList(nil)); except WriteLn(ExceptionMessage); end;", "Не указана компонента в StartTransaction\n"},
        {"t := DBCreateUIBTransaction(nil, True); q := DBCreateUIBQuery1(nil, t);"
         " SetSQL(q, 'insert into SD_T (ID, NAME) values (20, ''tmp'')'); StartTransaction(t); DBExecute(q); Rollback(t);"
         " WriteLn(DBQueryValue('select count(*) from SD_T where id = 20', []), ' ', GetTransaction(q) <> nil);"
         " StartTransaction(q); DBExecute(q); Commit(GetTransaction(q));"
         " WriteLn(DBQueryValue('select count(*) from SD_T where id = 20', [])); DBExecSQL('delete from SD_T where id = 20', []);"
         " q.Free; t.Free;",
         "0 TRUE\n1\n"},
    }, QStringLiteral("var l: TStringList; t: TUIBTransaction; q: TUIBQuery;"));
    // Named parameters of different counts: the layer's error.
    EXPECT_TRUE(Run(QStringLiteral("q := DBCreateFibQuery(nil); SetSQL(q, 'select 1 from rdb$database where 1 = :a');"
                                   " SetParamValues(q, ['a', 'b'], [1]); q.Free;"),
                    QStringLiteral("var q: TpFibQuery;"))
                    .startsWith(QStringLiteral("RUN ")));
}

// Context variables per transaction: seen through the same transaction,
// not through the main connection; a session variable through both.
TEST_F(ScriptDbTest, ContextVariablesPerTransaction)
{
    // The second read names no transaction and gets Null, because the variable belongs to t alone.
    // The session variable is set and read without naming a transaction. An object that is no
    // database component yields Empty instead of an error.
    EXPECT_TEXT(Run(QStringLiteral("t := DBCreateFibTransaction(nil, False); StartTransaction(t);"
                                 " SetContextVariable(csTransaction, 'SD_V', 'abc', t);"
                                 " WriteLn(GetContextVariable(csTransaction, 'SD_V', t), ' ', VarIsNull(GetContextVariable(csTransaction, 'SD_V')));"
                                 " SetContextVariable(csSession, 'SD_S', '42'); WriteLn(GetContextVariable(csSession, 'SD_S'));"
                                 " l := TStringList.Create; WriteLn(VarIsEmpty(GetContextVariable(csSession, 'SD_S', l))); l.Free;"
                                 " Commit(t); t.Free;"),
                  QStringLiteral("var t: TpFibTransaction; l: TStringList;")),
              QStringLiteral("abc TRUE\n42\nTRUE\n"));
}

// Named locks seen by another workstation (a second data module on its own
// attachments).
TEST_F(ScriptDbTest, LocksBetweenTwoConnections)
{
    // The script engine is gone when Run returns, yet the lock must still be held, because the
    // data module keeps it.
    EXPECT_TEXT(Run(QStringLiteral("WriteLn(LockParam('SD_LOCK'));")), QStringLiteral("TRUE\n"));
    {
        // The scope ends the second workstation together with this block; its module is freed
        // there.
        auto other = MakeDM();
        // Refused while the suite's module holds the lock. After the script below lets it go, the
        // same call succeeds.
        EXPECT_FALSE(other->LockParam(QStringLiteral("SD_LOCK")));
        EXPECT_TEXT(Run(QStringLiteral("UnLockParam('SD_LOCK'); WriteLn('ok');")), QStringLiteral("ok\n"));
        EXPECT_TRUE(other->LockParam(QStringLiteral("SD_LOCK")));
        // Released explicitly, so the name is free again before the second module is destroyed.
        other->UnLockparam(QStringLiteral("SD_LOCK"), true);
    }
}

// The file catalogue: strings in and out, sizes, the list by mask, copies,
// a missing file.
TEST_F(ScriptDbTest, FileCatalogue)
{
    // The cases build on each other: the file stored by the first is copied by the second, so the
    // mask finds two files, and one after the copy is deleted. DBFileList replaces the list's
    // contents, otherwise the second count would be higher. The file is stored in lower case and
    // read back in upper case, so names are matched without regard to case. A missing file has id
    // 0 and size 0 and raises nothing.
    RunCases({
        {"l := TStringList.Create; l.Add('строка 1'); l.Add('строка 2'); DBFileFromStrings('scripts\\sd\\a.txt', l, 0, ptZip);"
         " l.Clear; DBFileToStrings('SCRIPTS\\SD\\A.TXT', l); WriteLn(l.Count, ' ', l[1], ' ', DBFileExists('scripts\\sd\\a.txt'),"
         " ' ', DBFileSize('scripts\\sd\\a.txt') > 0); l.Free;",
         "2 строка 2 TRUE TRUE\n"},
        {"DBFileCopy('scripts\\sd\\a.txt', 'scripts\\sd\\b.txt'); l := TStringList.Create; DBFileList('scripts\\sd\\*', l);"
         " WriteLn(l.Count); DBFileDelete('scripts\\sd\\b.txt'); DBFileList('scripts\\sd\\*', l); WriteLn(l.Count); l.Free;",
         "2\n1\n"},
        {"WriteLn(DBFileID('scripts\\sd\\none.txt'), ' ', DBFileExists('scripts\\sd\\none.txt'), ' ', DBFileSize('scripts\\sd\\none.txt'));",
         "0 FALSE 0\n"},
    }, QStringLiteral("var l: TStringList;"));
    // Unlike DBFileExists, which returns FALSE for the same name, this call raises.
    const QString missing = Run(QStringLiteral("DbFileCheckExists('scripts\\sd\\none.txt');"));
    EXPECT_TRUE(missing.contains(QStringLiteral("не найден"))) << missing.toStdString();
}

// Organisations' additional parameters and the lookup errors.
TEST_F(ScriptDbTest, OrganisationParameters)
{
    // Parameter names ignore case, and storing an empty text brings the default back. In '10,5; 0
    // |7' both ';' and '|' separate items, the comma becomes a decimal point and the zero is
    // dropped, leaving 10.50 and 7.00; position -1 then gives 7, the last item. The two calls that
    // end in "не подключён" run without their start-up hooks, so their functions raise that text.
    RunCases({
        {"WriteLn(GetOrgAdvVal(501, 'sd_param', 'def'));", "def\n"},
        {"SetOrgAdvVal(501, 'sd_param', 'x1'); WriteLn(GetOrgAdvVal(501, 'SD_PARAM', 'def'));", "x1\n"},
        {"SetOrgAdvVal(501, 'Sd_Param', ''); WriteLn(GetOrgAdvVal(501, 'sd_param', 'def'));", "def\n"},
        {"WriteLn(GetOrgParamValue(501, 'INN'), ' ', GetOrgINN(501));", "7701000001 7701000001\n"},
        {"try GetOrgParamValue(501, ''); except WriteLn(ExceptionMessage); end;", "Не указано имя параметра\n"},
        {"try GetOrgParamValue(0, 'INN'); except WriteLn(ExceptionMessage); end;", "Не указан код организации\n"},
        {"try GetOrgParamValue(9999, 'INN'); except WriteLn(ExceptionMessage); end;", "Не найдена организация с кодом 9999\n"},
        {"WriteLn(CheckCurrencyList('10,5; 0 |7'), ' ', GetCurrencyFromList('10.50;7.00', -1), ' ', GetCurrencyListSize('10.50;7.00'));",
         "10.50;7.00 7 2\n"},
        {"try LoadRegistryFromRosminzdrav(False); except WriteLn(ExceptionMessage); end;",
         "Функция недоступна: модуль реестров не подключён\n"},
        {"try WriteLn(ExportOutInvoicesScript(1, 'a', 'b', nil, r)); except WriteLn(ExceptionMessage); end;",
         "Функция недоступна: модуль обмена данными не подключён\n"},
        {"CreateNotify(0, 'сообщение', '', '', atError); WriteLn('ok');", "ok\n"},
    }, QStringLiteral("var r: Boolean;"));
}

// Packed data: a table name with a quote and a missing column are refused
// by the metadata check before any SQL is built.
TEST_F(ScriptDbTest, PackedDataNamesChecked)
{
    // The C++ escape puts a plain double quote inside the table name, so the whole text after it
    // belongs to one script string.
    const QString quote = Run(QStringLiteral("s := TMemoryStream.Create; LoadFileFromPackData('SD_T\"; drop table SD_T; --', 1, s); s.Free;"),
                              QStringLiteral("var s: TMemoryStream;"));
    EXPECT_TRUE(quote.startsWith(QStringLiteral("RUN "))) << quote.toStdString();
    // SD_T exists here, so this case gets past the table name and fails on the column NOPE.
    const QString column = Run(QStringLiteral("s := TMemoryStream.Create; LoadFileFromPackData('SD_T', 1, s, '', 'NOPE'); s.Free;"),
                               QStringLiteral("var s: TMemoryStream;"));
    EXPECT_TRUE(column.startsWith(QStringLiteral("RUN "))) << column.toStdString();
    // The three rows from the set-up are still there, so the refused names changed nothing in the
    // table.
    EXPECT_TEXT(Run(QStringLiteral("WriteLn(DBQueryValue('select count(*) from SD_T', []));")), QStringLiteral("3\n"));
}

// What scripts wrote, read back by isql-fb: rows, a generator's value, an
// organisation's parameter and a catalogue file's size and packing.
TEST_F(ScriptDbTest, IsqlReadsBackWhatScriptsWrote)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("in.txt"));
    {
        // The inner scope closes the file, so all 5000 bytes are on disk before the script opens
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One repeated byte packs very well, which leaves a wide margin under the limit of 1000
        // checked at the end.
        f.write(QByteArray(5000, 'x'));
    }
    // The leading zeros show that the generator's value is kept as text and not as a number.
    // DBFileSize must report the 5000 bytes given, not the packed length.
    const QString out = Run(QStringLiteral("DBExecSQL('insert into SD_T (ID, NAME) values (?, ?)', [40, 'от скрипта']);"
                                           " SetDBGenerator('SD_GEN', '000123'); SetOrgAdvVal(501, 'sd_isql', 'v1');"
                                           " DBFileFromFile('scripts\\sd\\in.txt', '%1', ptZLib);"
                                           " WriteLn(GetDBGenerator('SD_GEN', FALSE), ' ', DBFileSize('scripts\\sd\\in.txt'));")
                                .arg(file));
    EXPECT_TEXT(out, QStringLiteral("000123 5000\n"));
    // The aliases become the labels in isql's list output. The parameter was stored as 'sd_isql'
    // and is looked up as 'SD_ISQL', which checks that the table holds the name in upper case.
    const QString isql = Isql(QStringLiteral("select name from SD_T where id = 40;\n"
                                             "select fvalue as gen from db_generators where name = 'SD_GEN';\n"
                                             "select fvalue as adv from orgs_adv where id_orgs = 501 and name = 'SD_ISQL';\n"
                                             "select filesize, packed_type, octet_length(filedata) as stored from db_files "
                                             "where upper(filename) = upper('scripts\\sd\\in.txt');\n"));
    // The skip comes after the script's own output was compared, so that half of the test runs
    // even without isql.
    if (isql.isEmpty()) GTEST_SKIP() << "isql-fb is not installed or the tests run on a server";
    EXPECT_TRUE(isql.contains(QStringLiteral("от скрипта"))) << isql.toStdString();
    EXPECT_TRUE(isql.contains(QStringLiteral("v1"))) << isql.toStdString();
    EXPECT_TRUE(isql.contains(QStringLiteral("000123"))) << isql.toStdString();
    // List mode pads the space between name and value, so the pattern accepts any amount of it.
    EXPECT_TRUE(isql.contains(QRegularExpression(QStringLiteral("FILESIZE\\s+5000")))) << isql.toStdString();
    // The file was stored with ptZLib, which must appear as 2 in the table.
    EXPECT_TRUE(isql.contains(QRegularExpression(QStringLiteral("PACKED_TYPE\\s+2")))) << isql.toStdString();
    // Packed: far fewer bytes stored than the 5000 given.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("STORED\\s+(\\d+)")).match(isql);
    // The captured number is meaningful after a match alone, so the test stops here without one.
    ASSERT_TRUE(m.hasMatch()) << isql.toStdString();
    EXPECT_LT(m.captured(1).toInt(), 1000);
}

// The one-line functions of both families on a given transaction or
// database.
TEST_F(ScriptDbTest, FamilyFunctions)
{
    // A query without rows gives an array whose high bound is -1, so adding 1 prints 0.
    // FIBQueryValuesRows puts the single column of successive rows side by side, which prints 123.
    // In the two-dimensional result the column comes first: v[1, 0] is the name in the first row.
    // The filter id < 4 keeps rows added by other tests out of the count.
    RunCases({
        {"t := DBCreateFibTransaction(nil, False); WriteLn(FIBQueryValue('select 1 from rdb$database', Null, t),"
         " ' ', VarIsNull(FIBQueryValue('select 1 from rdb$database where 1 = 0', [], t))); t.Free;",
         "1 TRUE\n"},
        {"t := DBCreateFibTransaction(nil, False); v := FIBQueryValues('select id from SD_T where id < 0', [], t);"
         " WriteLn(VarArrayHighBound(v, 1) + 1); v := FIBQueryValuesRows('select id from SD_T order by id', [], t);"
         " WriteLn(v[0], v[1], v[2]); t.Free;",
         "0\n123\n"},
        {"u := DBCreateUIBTransaction(nil, False); v := UIBQueryValues('select id from SD_T where id < 0', [], u);"
         " WriteLn(VarArrayHighBound(v, 1) + 1, ' ', UIBQueryValue('select 2 from rdb$database', Null, u));"
         " v := UIBQueryValues2D('select id, name from SD_T where id = ?', [2], u); WriteLn(v[1, 0]); u.Free;",
         "0 2\nБинт\n"},
        {"WriteLn(UIBExecSQL('select count(*) from SD_T where id < 4', [], MainUibDatabase), ' ', FibExecSQL('select 3 from rdb$database', [], MainFibDatabase));",
         "3 3\n"},
    }, QStringLiteral("var t: TpFibTransaction; u: TUIBTransaction; v: Variant; q: TpFibQuery; x: TFIBXSQLVAR;"));
}

// Without a data module the business functions leave an empty result and
// the main databases are nil.
TEST_F(ScriptDbTest, WithoutDataModule)
{
    // The script still compiles and runs without a data module; its functions must give empty
    // results instead of raising. Even SetParamValues on nil passes quietly here.
    SetDM(nullptr);
    const QString out = Run(QStringLiteral("WriteLn(VarIsEmpty(GetOrgINN(501)), ' ', MainFibDatabase = nil, ' ', VarIsEmpty(GetEnum('NDS')));"
                                           " SetParamValues(nil, [], []); WriteLn(VarIsEmpty(BackupDatabase('/tmp')));"));
    // The shared module is put back before the output is compared, so a failed check does not
    // leave the suite without one.
    SetDM(s_dm);
    EXPECT_TEXT(out, QStringLiteral("TRUE TRUE TRUE\nTRUE\n"));
}

// The demo shop's script of the organisations directory ("ОРГАНИЗАЦИИ И
// ТОВАРЫ"), read from the file catalogue where the demo builder stored it:
// its report lands in the catalogue with the goods counted per group.
namespace {
QStringList g_hints;  // what the demo showed in its hint windows
}  // namespace

// A suite of its own, since it needs the demo shop's data instead of the SD_T rows. The base
// set-up must come first, as FillDemoShop writes into the database it provides.
class DemoOrgsScriptTest : public DbTest {
public:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
};

TEST_F(DemoOrgsScriptTest, ReportStoredInTheCatalogue)
{
    // This suite has no shared module, so the test makes one on the demo database and makes it the
    // global one for the script's functions.
    std::unique_ptr<TDM> dm = std::make_unique<TDM>();
    Database()->Configure(dm->FibDB());
    Database()->Configure(dm->UIBDB());
    dm->Connect(false);
    SetDM(dm.get());
    // The settings entry ties the menu text to the script's path. The value may hold more than the
    // path, so it is searched rather than compared whole.
    EXPECT_TRUE(dm->Ini()->ReadString(QStringLiteral("org_scripts"), QStringLiteral("ОРГАНИЗАЦИИ И ТОВАРЫ"), QString())
                    .contains(QStringLiteral("scripts\\demo\\orgs.pas")));
    TStringList text;
    // The script comes from the database as the demo builder stored it, so a broken stored copy
    // would fail here.
    dm->DBFileToStrings(QStringLiteral("scripts\\demo\\orgs.pas"), text);
    TfsScript s;
    std::unique_ptr<TfsRTTIModule>(CreateFibClassesScriptModule(&s));
    std::unique_ptr<TfsRTTIModule>(CreateUibClassesScriptModule(&s));
    AddCoreScriptModules(&s);
    std::unique_ptr<TfsRTTIModule>(CreateDataModuleScriptModule(&s));
    // The program's hint window, as the visual library registers it, stands
    // in as a list of texts.
    g_hints.clear();
    // The function must be declared before Compile, because the script's text calls it. The
    // defaults in the declaration let the script pass just the message, which is parameter 0 and
    // the one part recorded.
    s.AddFunction(QStringLiteral("function CreateHintI(Const Msg: String; Const Header: String = ' '; Const Sec: Integer = -1; CommandLine :string ='' ) :variant"),
                  [](TfsMethodHelper& h) -> Variant {
                      g_hints << h.ParamStr(0);
                      return Variant();
                  });
    for (int i = 0; i < text.Count(); ++i) s.Lines << text.Strings(i);
    // Without a compiled script there is nothing to execute, so the test ends here with the
    // compiler's message and position.
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString() << " at " << s.ErrorPos.toStdString();
    s.Execute();
    EXPECT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
    // Exactly one hint is expected; the size is checked first because the next line reads element
    // 0.
    ASSERT_EQ(g_hints.size(), 1);
    EXPECT_TRUE(g_hints[0].startsWith(QStringLiteral("Отчёт сохранён в каталоге файлов базы"))) << g_hints[0].toStdString();

    TStringList report;
    dm->DBFileToStrings(QStringLiteral("scripts\\demo\\orgs_report.txt"), report);
    // More than two lines means that at least one line stands between the first and the last,
    // which are compared below.
    ASSERT_GT(report.Count(), 2);
    // The expected numbers are counted anew on the fixture's own connection, not taken from the
    // script, so the report is checked against the tables themselves.
    const int64_t orgs = FibQueryValueDB(QStringLiteral("select count(*) from orgs"), {}, DB()).ToInt64();
    const int64_t inGroups = FibQueryValueDB(QStringLiteral("select count(*) from goods_groups_ref"), {}, DB()).ToInt64();
    // An empty shop would make the total of 0 match without proving anything.
    EXPECT_GT(inGroups, 0);
    EXPECT_TEXT(report.Strings(0), QStringLiteral("Организации: %1").arg(orgs));
    EXPECT_TEXT(report.Strings(report.Count() - 1), QStringLiteral("Всего в группах: %1").arg(inGroups));
    // The named lock was let go.
    EXPECT_TRUE(dm->LockParam(QStringLiteral("DEMO_ORGS_REPORT")));
    // The check above took the lock itself, so it is released again here.
    dm->UnLockparam(QStringLiteral("DEMO_ORGS_REPORT"));
    // Cleared while dm is still alive; the module is freed when the test returns.
    SetDM(nullptr);
}
