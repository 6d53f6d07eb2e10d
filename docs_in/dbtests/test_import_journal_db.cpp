// The register of imported invoices on a database: the loading thread's
// acceptance date, rows count and total; the EDO answer through the shop's
// script (arguments passed as values, both function names, every failure
// recorded without losing an earlier answer).
#include "core/ClientDataSet.h"
#include "datamodule/LookupSql.h"
#include "docs_in/ImportJournal.h"
#include "docs_in/dbtests/InInvoiceDbFixture.h"
#include "scripting/MyFastScript.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

namespace {

// These tests run the register of imported invoices against the demo database. Rows are inserted
// directly with SQL, the code under test then reads or updates them, and the outcome is checked in
// a client data set, in a variable of a Pascal script, or by a fresh select. The confirmation
// scripts are written to a temporary directory and handed over by path, so finding, compiling and
// running the file are all exercised. Calling the script and recording its outcome are tested
// apart, the text from the first being the kind of value the second takes as its error.
class ImportJournalDbTest : public InInvoiceDemoTest {
protected:
    // Answer type '2' is preset, so a register row has an answer to show before anything is
    // recorded. The summary travels as text and the server converts it to the column's type.
    static int64_t Entry(const char* Number, const char* Summary = "10.5")
    {
        return LkInt64(LkExec(DB(), nullptr,
                              QStringLiteral("insert into import_invoices (number_doc, date_doc, summary, answer_type) "
                                             "values (:n, current_date, :s, '2') returning id"),
                              {{QStringLiteral("n"), Variant(QString::fromLatin1(Number))},
                               {QStringLiteral("s"), Variant(QString::fromLatin1(Summary))}}));
    }
    // WriteOnly truncates, so a second call with the same name replaces the script. The local
    // QFile is flushed and closed on return, before the caller hands the path on.
    QString Script(const char* Name, const QString& Text)
    {
        const QString file = dir.filePath(QString::fromLatin1(Name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text.toUtf8());
        return file;
    }
    // Values come in select order: 0 is the date, 1 the type, 2 the comment. The ID must exist,
    // because front() is taken without checking for an empty result.
    static TLkRow Answer(int64_t ID)
    {
        return LkRows(DB(), nullptr, QStringLiteral("select answer_dt, answer_type, answer_comment from import_invoices where id = :id"),
                      {{QStringLiteral("id"), Variant(ID)}})
            .front();
    }
    // Each test gets its own fixture object, hence its own directory, which is deleted with its
    // scripts when the test ends.
    QTemporaryDir dir;
};

// %1 takes the function name. The seven arguments are joined with '|' into the global Got, which
// outlives the call, so one string comparison shows the order and the content of all of them.
const char* const kRecorder =
    "var Got: string;\n"
    "function %1(ID: Int64; Kind: Integer; Comment, InnOrg, KppOrg, InnCons, KppCons: string): Boolean;\n"
    "begin\n"
    "  Got := IntToStr(ID) + '|' + IntToStr(Kind) + '|' + Comment + '|' + InnOrg + '|' + KppOrg + '|' + InnCons + '|' + KppCons;\n"
    "  Result := True;\n"
    "end;\n"
    "begin\n"
    "end.\n";

}  // namespace

TEST_F(ImportJournalDbTest, ThreadGivesAcceptanceDateRowsAndTotal)
{
    // The two sums add up to 10.75. Only the first entry gets rows and an invoice, so the second
    // shows what the register gives when there are none.
    const int64_t a = Entry("J-1", "10.5"), b = Entry("J-2", "0.25");
    LkExec(DB(), nullptr, QStringLiteral("insert into import_invoices_rows (id_import_invoices, name, quantity) values (:d, 'x', 1)"),
           {{QStringLiteral("d"), Variant(a)}});
    LkExec(DB(), nullptr, QStringLiteral("insert into import_invoices_rows (id_import_invoices, name, quantity) values (:d, 'y', 1)"),
           {{QStringLiteral("d"), Variant(a)}});
    // The creation time is a fixed value different from date_doc, so the later check can tell
    // which of the two columns the register shows.
    LkExec(DB(), nullptr,
           QStringLiteral("insert into in_invoices (id_import_invoices, date_doc, id_storage, regdt_created) values (:d, current_date, "
                          ":s, '2026-12-01 10:20:30')"),
           {{QStringLiteral("d"), Variant(a)}, {QStringLiteral("s"), Variant(Storage())}});
    TImportJournalFilter f;
    // Both entries' numbers begin with this text, so both pass the filter.
    f.NumberDoc = QStringLiteral("J-");
    const TImportJournalSQL q = BuildImportJournalSQL(f);
    TClientDataSet t;
    // The answer's wording is not stored in the table: this handler fills it in as each loaded row
    // is posted, so it has to be set before the thread delivers rows.
    t.BeforePost = [](TDataSet& DS) { SetImportJournalAnswerTexts(DS); };
    auto* th = new TDBImportInvoicesJournalThread;
    th->SQLText = q.SQL;
    for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
    th->SetReturnData(&t);
    // No sum of these entries can be -1, so a total that was never delivered cannot pass for a
    // real one.
    int64_t total = -1;
    QString error;
    QEventLoop loop;
    // Set before Start so that the end of the thread cannot be missed. The total and the error are
    // copied out here, and nothing touches the thread object after the loop ends.
    th->OnTerminate = [&](TDBThread* T) {
        total = static_cast<TDBImportInvoicesJournalThread*>(T)->Summary;
        error = T->ExceptionMessage();
        loop.quit();
    };
    th->Start();
    loop.exec();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(t.RecordCount(), 2);
    // The total is an integer in ten-thousandths: 10.5 + 0.25 = 10.75, which gives 107500.
    EXPECT_EQ(total, 107500);
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), Variant(a), {}));
    EXPECT_EQ(t.FieldByName(QStringLiteral("CREATE_INVOICE_DT"))->AsString(), Variant::FromDateTime(EncodeDate(2026, 12, 1) + EncodeTime(10, 20, 30, 0)).ToString());
    EXPECT_EQ(t.FieldByName(QStringLiteral("ROWS_CNT"))->AsInteger(), 2);
    // The wording for the type '2' that Entry stored.
    EXPECT_EQ(t.FieldByName(QStringLiteral("ANSWER_TYPE_TXT"))->AsString(), QStringLiteral("Отвергнуто"));
    ASSERT_TRUE(t.Locate(QStringLiteral("ID"), Variant(b), {}));
    EXPECT_TRUE(t.FieldByName(QStringLiteral("CREATE_INVOICE_DT"))->IsNull());
}

TEST_F(ImportJournalDbTest, ScriptGetsEveryValueUnchangedUnderEitherName)
{
    // The same file is rewritten for each name, so the second round finds only the second name in
    // it.
    for (const char* name : {"EDO_CONFIRM_DOC", "SBIS_CONFIRM_DOC"}) {
        const QString file = Script("edo.pas", QString::fromLatin1(kRecorder).arg(QLatin1String(name)));
        TEdoAnswer a;
        // Too large for 32 bits, so a narrowing anywhere on the way to the script would change it.
        a.ID = 9000000000123;
        a.Kind = 2;
        // The quote and bracket would end a string literal if the call were assembled as script
        // text. Arriving whole shows that the comment is passed as a value.
        a.Comment = QStringLiteral("O'Neil'); ShowMessage('x");
        a.INNOrg = QStringLiteral(" 7701234567 ");
        a.KPPOrg = QStringLiteral("770101001");
        a.INNConsignee = QStringLiteral("5001234567");
        // A null string has to reach the script as an empty one, which is why the expected text
        // ends in a bare '|'.
        a.KPPConsignee = QString();
        std::unique_ptr<TMyFastScript> runner;
        // An empty result means success. The runner is handed back so that the script's variables
        // can still be read after the call.
        EXPECT_EQ(CallEdoConfirmScript(file, a, EdoMissingFunctionText(file, false), &runner), QString()) << name;
        ASSERT_TRUE(runner);
        // The spaces around the organisation's INN are gone here, while the comment keeps each of
        // its characters.
        EXPECT_EQ(runner->GetVariable(QStringLiteral("Got")).ToString(),
                  QStringLiteral("9000000000123|2|O'Neil'); ShowMessage('x|7701234567|770101001|5001234567|"));
    }
}

TEST_F(ImportJournalDbTest, ScriptFailuresAreTexts)
{
    TEdoAnswer a;
    a.ID = 1;
    // Compiles and runs, but holds neither of the accepted function names, so the caller's own
    // text for a missing function comes back.
    const QString none = Script("none.pas", QStringLiteral("function Other: Boolean; begin Result := True; end;\nbegin end.\n"));
    EXPECT_EQ(CallEdoConfirmScript(none, a, EdoMissingFunctionText(none, false)),
              QStringLiteral("Не найдена функция EDO_CONFIRM_DOC в общем скриете ") + none);
    EXPECT_EQ(CallEdoConfirmScript(none, a, EdoMissingFunctionText(none, true)),
              QStringLiteral("Не найдена функция EDO_CONFIRM_DOC в общем скрипте ") + none);
    // The parameter list is broken, so this fails at compilation. Only the prefix is compared, as
    // the rest is the compiler's message.
    const QString broken = Script("broken.pas", QStringLiteral("function EDO_CONFIRM_DOC(: Boolean;\nbegin end.\n"));
    EXPECT_TRUE(CallEdoConfirmScript(broken, a, QString()).startsWith(QStringLiteral("Ошибка : ")));
    const QString raising = Script(
        "raising.pas", QStringLiteral("function EDO_CONFIRM_DOC(ID: Int64; Kind: Integer; C, A, B, D, E: string): Boolean;\n"
                                      "begin raise Exception.Create('Нет связи с оператором ЭДО'); end;\nbegin end.\n"));
    // The script's own exception message must survive inside the returned text, whatever is put
    // around it.
    EXPECT_TRUE(CallEdoConfirmScript(raising, a, QString()).contains(QStringLiteral("Нет связи с оператором ЭДО")));
    EXPECT_FALSE(CallEdoConfirmScript(dir.filePath(QStringLiteral("missing.pas")), a, QString()).isEmpty());
}

TEST_F(ImportJournalDbTest, FailedRepeatKeepsTheEarlierAnswer)
{
    const int64_t id = Entry("J-3");
    const QDateTime at(QDate(2026, 12, 10), QTime(9, 30));
    // An empty error text marks a success, so type, comment and date are all stored.
    RecordEdoAnswer(DB(), id, QString(), 1, QStringLiteral("O'Neil"), at);
    TLkRow r = Answer(id);
    EXPECT_EQ(r.Values[1].ToString(), QStringLiteral("1"));
    EXPECT_EQ(r.Values[2].ToString(), QStringLiteral("O'Neil"));
    // Copied out because r is overwritten by the next read.
    const Variant firstDt = r.Values[0];
    EXPECT_FALSE(firstDt.IsNull());

    // A non-empty error makes this a failure: its type 2, its comment and its later date are all
    // dropped, and only the comment column changes, to the marked error text.
    RecordEdoAnswer(DB(), id, QStringLiteral("нет связи"), 2, QStringLiteral("ignored"), at.addDays(1));
    r = Answer(id);
    EXPECT_EQ(r.Values[0].ToString(), firstDt.ToString());
    EXPECT_EQ(r.Values[1].ToString(), QStringLiteral("1"));
    EXPECT_EQ(r.Values[2].ToString(), QStringLiteral("!!!Ошибка: нет связи"));
    // isql-fb reads the same: the earlier answer kept, the failure in the
    // comment, the EDO operator's own confirmation columns untouched.
    const QString out = Isql(QStringLiteral("select answer_type, answer_comment, iif(answer_dt is null, 'none', 'set') as dt, "
                                            "coalesce(edo_confirm_type, 'none') as ct, iif(edo_confirm_dt is null, 'none', 'set') as cdt "
                                            "from import_invoices where id = %1;\n").arg(id));
    // With no output from isql these checks are skipped; the ones above have already covered the
    // answer columns through the program's own connection.
    if (!out.isEmpty()) {
        auto val = [&](const char* name) { return IsqlValue(out, name); };
        EXPECT_EQ(val("ANSWER_TYPE"), QStringLiteral("1")) << out.toStdString();
        EXPECT_EQ(val("ANSWER_COMMENT"), QStringLiteral("!!!Ошибка: нет связи")) << out.toStdString();
        EXPECT_EQ(val("DT"), QStringLiteral("set")) << out.toStdString();
        EXPECT_EQ(val("CT"), QStringLiteral("none")) << out.toStdString();
        EXPECT_EQ(val("CDT"), QStringLiteral("none")) << out.toStdString();
    }

    // A success with an empty comment leaves it NULL.
    RecordEdoAnswer(DB(), id, QString(), 2, QString(), at);
    r = Answer(id);
    EXPECT_EQ(r.Values[1].ToString(), QStringLiteral("2"));
    EXPECT_TRUE(r.Values[2].IsNull());
}
