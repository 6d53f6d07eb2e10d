// The internet-order engine on the demo shop: the reasons of a supplier, the
// exchange through stub scripts of a supplier, the list and the automatic run.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/LogFile.h"
#include "inventory/EPreqEngine.h"
#include "inventory/dbtests/InventoryFixture.h"
#include "scripting/MyFastScript.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Wraps a body into a complete script with the function the engine looks up by name. The body sees
// StatusType and ID, and answers through the three var parameters and Result. The empty main block
// is there because the script has to compile as a whole program.
QString stubScript(const QString& Body)
{
    return QStringLiteral("function EPREQ_EXPORT_STATUS(StatusType: Integer; ID: Int64; var ResultCode: Integer;\n"
                          "  var ResultText: string; var ErrorMessage: string): Boolean;\n"
                          "begin\n") +
           Body + QStringLiteral("\nend;\n\nbegin\nend.\n");
}

// The status type is repeated in the answer, so a test can read from the stored text which status
// really reached the script: receipt gives 1, sale 2, return 3.
const char kTrue[] = "ResultCode := 1; ResultText := 'принято ' + IntToStr(StatusType); Result := True;";
const char kFalse[] = "ResultCode := 2; ResultText := 'нет заказа'; ErrorMessage := 'заказ не найден'; Result := False;";
// An exception in the script is a different outcome from returning False: the False answer is
// stored, the exception leaves nothing behind.
const char kRaise[] = "raise Exception.Create('сервер поставщика недоступен');";

}  // namespace

// Tests configure suppliers through the engine's own setters, point them at small scripts written
// to disk, and then check the status row and the journal in the database.
class EPreqEngineTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        // Held by pointer so that the directory lives exactly as long as the suite; deleting it in
        // the teardown removes the scripts too.
        s_scripts = new QTemporaryDir;
    }
    static void TearDownTestSuite()
    {
        delete s_scripts;
        InventoryFixture::TearDownTestSuite();
    }

protected:
    static inline QTemporaryDir* s_scripts = nullptr;
    // Returns the suppliers to having no internet-order settings and the invoices to being
    // ordinary ones. Other changes to invoices, such as a purchase sum set to zero, are not
    // undone.
    void SetUp() override
    {
        exec(QStringLiteral("delete from orgs_adv where name starting with 'EPREQ_'"));
        exec(QStringLiteral("delete from in_invoices_epreq"));
        exec(QStringLiteral("delete from in_invoices_epreq_journal"));
        exec(QStringLiteral("update in_invoices set info_preq = null"));
    }
    static QString script(const QString& Name, const QString& Text)
    {
        // A repeated name overwrites the earlier script. The file is closed when f leaves scope,
        // so its text is on disk before the caller hands the path to the engine.
        const QString path = s_scripts->filePath(Name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(Text.toUtf8());
        return path;
    }
    // Suppliers and storages are rows of the same orgs table, so one lookup by code serves both.
    static int64_t org(const char* Code) { return storage(Code); }
    // The supplier's first invoice, made an internet order.
    static int64_t order(const char* Supplier, const QString& Info = QStringLiteral("заказ 1"))
    {
        // The lowest ID makes the choice repeatable: calling this twice for one supplier gives the
        // same invoice. Filling info_preq is what turns it into an internet order, and SetUp
        // clears it again.
        const int64_t id = num(QStringLiteral("select min(id) from in_invoices where id_orgs = :o"), {Variant(org(Supplier))});
        exec(QStringLiteral("update in_invoices set info_preq = :p where id = :id"), {Variant(Info), Variant(id)});
        return id;
    }
    static Variant status(int64_t ID, const char* Column)
    {
        // The status row shares its ID with the invoice, so there is one row per invoice: in_
        // columns for the receipt, out_ columns for the sale or the return. The column name goes
        // into the SQL as text, so pass only literals.
        return value(QStringLiteral("select ") + QLatin1String(Column) + QStringLiteral(" from in_invoices_epreq where id = :id"),
                     {Variant(ID)});
    }
    static int64_t journal(int64_t ID)
    {
        return num(QStringLiteral("select count(*) from in_invoices_epreq_journal where id_in_invoices = :id"), {Variant(ID)});
    }
    static QString error(const std::function<void()>& Fn)
    {
        // An empty result means that nothing was thrown. Only the program's own Exception is
        // turned into text; other types pass through and fail the test.
        try {
            Fn();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }
};

TEST(EPreqReasons, ElementsAreTrimmedUnquotedAndMatchedAsIdCodeOrPattern)
{
    // Semicolons and commas both separate, and empty elements are dropped. 12 reads as an ID, ИМ
    // as a plain code, and an asterisk makes a pattern. Only the first asterisk becomes a percent
    // sign, so *ЗАК* ends up as %ЗАК* with the second one kept as a character.
    const TEPreqReasons r = TEPreqEngine::ParseDocReasons(QStringLiteral(" 12 ; 'ПР*' ,  ИМ;\"*ЗАК*\";;"));
    EXPECT_EQ(r.IDs, QList<int64_t>{12});
    EXPECT_EQ(r.Codes, QStringList{QStringLiteral("ИМ")});
    EXPECT_EQ(r.Patterns, (QStringList{QStringLiteral("ПР%"), QStringLiteral("%ЗАК*")}));
    // Patterns ignore case, so пр-1 matches ПР*, while plain codes do not, so им fails against ИМ.
    // A zero ID stands for a reason known by its code alone.
    struct Case {
        int64_t ID;
        const char* Code;
        bool Match;
    } cases[] = {
        {12, "", true}, {13, "", false}, {0, "ПР-1", true}, {0, "пр-1", true}, {0, "ИМ", true}, {0, "им", false},
        {0, "12", true},  // a code that reads as the listed ID
        {0, "XЗАК*", true}, {0, "XЗАК", false},  // the last asterisk stands in the code itself
    };
    for (const Case& c : cases)
        EXPECT_EQ(TEPreqEngine::ReasonsMatch(r, c.ID, QString::fromUtf8(c.Code)), c.Match) << c.ID << " " << c.Code;
    // Separators alone count as no list at all. The till test at the end shows what an empty list
    // means: the reason is not restricted.
    EXPECT_TRUE(TEPreqEngine::ParseDocReasons(QStringLiteral(" ; , ")).IsEmpty());
}

TEST(EPreqReasons, StorageListsAreNumbersOnly)
{
    EXPECT_EQ(TEPreqEngine::ParseStorageList(QStringLiteral("1, 2;3")), (QList<int64_t>{1, 2, 3}));
    EXPECT_TRUE(TEPreqEngine::ParseStorageList(QString()).isEmpty());
    try {
        TEPreqEngine::ParseStorageList(QStringLiteral("1) or (1=1"));
        // Text that is not a list of numbers must be refused as a whole, with the input repeated
        // in the message, instead of being read up to the first bad character.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неверный список складов: 1) or (1=1"));
    }
}

TEST(EPreqNames, CodesAndTheirSqlGiveTheSameNames)
{
    EXPECT_EQ(TEPreqEngine::GetInOutTypeName(QStringLiteral("3")), QStringLiteral("Возврат"));
    EXPECT_EQ(TEPreqEngine::GetStatusResultName(QStringLiteral("2")), QStringLiteral("Ошибка"));
    // An unknown code is shown in the text rather than hidden, and an empty code, as for an
    // invoice without a status, gives an empty name.
    EXPECT_EQ(TEPreqEngine::GetStatusResultName(QStringLiteral("7")), QStringLiteral("Неизвестный тип: 7"));
    EXPECT_EQ(TEPreqEngine::GetInOutTypeName(QString()), QString());
}

TEST_F(EPreqEngineTest, ParametersRoundTripAndTheDateUsesTheDateSeparator)
{
    const int64_t sup = org("SUP1");
    TEPreqEngine::SetParamScriptName(sup, QStringLiteral("epreq.pas"));
    TEPreqEngine::SetParamDocReasons(sup, QStringLiteral("IN"));
    TEPreqEngine::SetParamFirstDate(sup, EncodeDate(2026, 3, 5));
    TEPreqEngine::SetParamAutoExportInCash(sup, true);
    EXPECT_EQ(TEPreqEngine::GetParamScriptName(sup), QStringLiteral("epreq.pas"));
    EXPECT_EQ(TEPreqEngine::GetParamDocReasons(sup), QStringLiteral("IN"));
    // Reads the stored text itself, since a round trip through the setter and getter would pass
    // with any format. Day and month have two digits and the year four, joined by the current
    // separator.
    EXPECT_EQ(value(QStringLiteral("select fvalue from orgs_adv where id_orgs = :o and name = 'EPREQ_FIRST_DATE'"), {Variant(sup)})
                  .ToString(),
              QStringLiteral("05") + FormatSettings().DateSeparator + QStringLiteral("03") + FormatSettings().DateSeparator +
                  QStringLiteral("2026"));
    EXPECT_EQ(TEPreqEngine::GetParamFirstDate(sup), EncodeDate(2026, 3, 5));
    EXPECT_TRUE(TEPreqEngine::GetParamAutoExportInCash(sup));
    // Zero stands for no date and must come back as zero.
    TEPreqEngine::SetParamFirstDate(sup, 0);
    EXPECT_EQ(TEPreqEngine::GetParamFirstDate(sup), 0);
    EXPECT_TRUE(TEPreqEngine::DocReasonIsEPREQ(sup, 0, QStringLiteral("IN")));
    // SUP2 has no settings after SetUp, so the same reason code that counts for SUP1 does not
    // count for it.
    EXPECT_FALSE(TEPreqEngine::DocReasonIsEPREQ(org("SUP2"), 0, QStringLiteral("IN")));
}

TEST_F(EPreqEngineTest, StatusesOverwriteTheLastOfTheirKindAndTheJournalKeepsEveryExchange)
{
    const int64_t id = order("SUP1");
    TEPreqEngine::SetParamScriptName(org("SUP1"), script(QStringLiteral("true.pas"), stubScript(QString::fromUtf8(kTrue))));
    // One script runner serves two exports in a row here, while the third passes nullptr, so both
    // ways of calling are covered.
    TMyFastScript runner;
    EXPECT_TRUE(TEPreqEngine::ExportStatus(epreqReceipt, id, &runner));
    EXPECT_TRUE(TEPreqEngine::ExportStatus(epreqReceipt, id, &runner));
    EXPECT_TRUE(TEPreqEngine::ExportStatus(epreqReturn, id, nullptr));
    // Two receipts and one return share the single status row. The second receipt overwrote the
    // first in the in_ columns, and the return went to the out_ columns without touching them.
    EXPECT_EQ(status(id, "in_status_result").ToInt(), 1);
    EXPECT_EQ(status(id, "in_status_result_text").ToString(), QStringLiteral("принято 1"));
    EXPECT_EQ(status(id, "out_status_type").ToInt(), 3);
    EXPECT_EQ(status(id, "out_status_result_text").ToString(), QStringLiteral("принято 3"));
    EXPECT_EQ(status(id, "in_status_dt").ToDateTime(), Date());
    // Three exchanges, three journal rows, although the status row shows only the last of each
    // kind.
    EXPECT_EQ(journal(id), 3);
    const std::unique_ptr<TClientDataSet> j = TEPreqEngine::JournalOpen(id);
    ASSERT_EQ(j->RecordCount(), 3);
    // The order matters: the journal must list the exchanges as they were made, both receipts
    // before the return.
    QStringList types;
    for (j->First(); !j->Eof(); j->Next()) types << j->FieldByName(QStringLiteral("IN_OUT_TYPE_NAME"))->AsString();
    EXPECT_EQ(types, (QStringList{QStringLiteral("Получение"), QStringLiteral("Получение"), QStringLiteral("Возврат")}));
    EXPECT_EQ(error([] { TEPreqEngine::JournalOpen(0); }), QStringLiteral("Не указан ID накладной"));
}

TEST_F(EPreqEngineTest, AScriptReturningFalseKeepsWhatItReturnedAndLongAnswersAreCut)
{
    const int64_t id = order("SUP1");
    TEPreqEngine::SetParamScriptName(org("SUP1"), script(QStringLiteral("false.pas"), stubScript(QString::fromUtf8(kFalse))));
    // False from the script is passed on to the caller, yet code 2 and the text are stored as the
    // supplier's answer.
    EXPECT_FALSE(TEPreqEngine::ExportStatus(epreqSale, id, nullptr));
    EXPECT_EQ(status(id, "out_status_result").ToInt(), 2);
    // One journal row exists for the invoice at this point, so no order is needed; after the next
    // export the newest is picked by ID.
    EXPECT_EQ(value(QStringLiteral("select status_error_message from in_invoices_epreq_journal where id_in_invoices = :id"),
                    {Variant(id)}).ToString(),
              QStringLiteral("заказ не найден"));
    // The supplier already took the status: an answer longer than the columns is kept, cut.
    TEPreqEngine::SetParamScriptName(
        org("SUP1"), script(QStringLiteral("long.pas"),
                            stubScript(QStringLiteral("ResultCode := 1; ResultText := StringOfChar('я', 150); "
                                                      "ErrorMessage := StringOfChar('e', 300); Result := True;"))));
    EXPECT_TRUE(TEPreqEngine::ExportStatus(epreqReceipt, id, nullptr));
    // 150 characters are cut to 100 for the result text, and 300 to 200 for the error message. The
    // letter я takes two bytes in UTF-8, so the limit must count characters, not bytes.
    EXPECT_EQ(status(id, "in_status_result_text").ToString(), QString(100, QChar(u'я')));
    EXPECT_EQ(value(QStringLiteral("select first 1 status_error_message from in_invoices_epreq_journal where id_in_invoices = :id "
                                   "order by id desc"),
                    {Variant(id)}).ToString().size(),
              200);
    EXPECT_EQ(journal(id), 2);
}

TEST_F(EPreqEngineTest, FailuresNameTheirCauseAndSaveNothing)
{
    const int64_t id = order("SUP1");
    const int64_t sup = org("SUP1");
    // The three checks go from the outside in: no ID, an ID without an invoice, then an invoice
    // whose supplier has no script.
    EXPECT_EQ(error([] { TEPreqEngine::ExportStatus(1, 0, nullptr); }), QStringLiteral("Не указана накладная"));
    EXPECT_EQ(error([] { TEPreqEngine::ExportStatus(1, 987654321, nullptr); }), QStringLiteral("Не найдена накладная с ID = 987654321"));
    EXPECT_EQ(error([id] { TEPreqEngine::ExportStatus(1, id, nullptr); }),
              QStringLiteral("В параметрах поставщика с ID = ") + QString::number(sup) +
                  QStringLiteral(" не указан скрипт обмена информацией с его системой интернет-заказов"));
    const QString raising = script(QStringLiteral("raise.pas"), stubScript(QString::fromUtf8(kRaise)));
    TEPreqEngine::SetParamScriptName(sup, raising);
    EXPECT_TRUE(error([id] { TEPreqEngine::ExportStatus(1, id, nullptr); }).contains(QStringLiteral("сервер поставщика недоступен")));
    // This script compiles but lacks the function, so it separates a missing procedure from the
    // compile error tested next.
    const QString none = script(QStringLiteral("none.pas"), QStringLiteral("begin\nend.\n"));
    TEPreqEngine::SetParamScriptName(sup, none);
    EXPECT_EQ(error([id] { TEPreqEngine::ExportStatus(1, id, nullptr); }),
              QStringLiteral("Ошибка скрипта: ") + none + QStringLiteral(" : процедура : EPREQ_EXPORT_STATUS не найдена"));
    const QString broken = script(QStringLiteral("broken.pas"), QStringLiteral("begin\n  x := ;\nend.\n"));
    TEPreqEngine::SetParamScriptName(sup, broken);
    // Only the beginning is compared, because the rest is the script compiler's own message.
    EXPECT_TRUE(error([id] { TEPreqEngine::ExportStatus(1, id, nullptr); }).startsWith(QStringLiteral("Ошибка компиляции скрипта: ") + broken + QStringLiteral(" : ")));
    // None of the failures above may leave a journal row, the raising script included.
    EXPECT_EQ(journal(id), 0);
    // The same kind of one invoice is exchanged once at a time; the other kind may go.
    TEPreqEngine::SetParamScriptName(sup, script(QStringLiteral("true.pas"), stubScript(QString::fromUtf8(kTrue))));
    // The lock name is built from the direction and the invoice ID and must match the engine's.
    // Status 1 uses the IN name and is refused while it is held; status 2 uses OUT and goes
    // through.
    const QString lock = QStringLiteral("EPREQ_EXPORT_STATUS_IN") + QString::number(id);
    ASSERT_TRUE(DM()->LockParam(lock));
    EXPECT_EQ(error([id] { TEPreqEngine::ExportStatus(1, id, nullptr); }),
              QStringLiteral("Статусы по этой накладной уже передаются в данный момент кем-то другим"));
    EXPECT_TRUE(TEPreqEngine::ExportStatus(2, id, nullptr));
    // Released before the retry, which shows that the refusal came from the lock and left no
    // lasting trace.
    DM()->UnLockparam(lock);
    EXPECT_TRUE(TEPreqEngine::ExportStatus(1, id, nullptr));
    // Another workstation (an attachment of its own) sends the shipment now.
    const QString out = QStringLiteral("EPREQ_EXPORT_STATUS_OUT") + QString::number(id);
    // A second attachment is needed to stand for another workstation, as the lock above was taken
    // through the same data module that the engine uses.
    TFbDatabase other;
    Database()->Configure(&other);
    other.Open();
    {
        TFbTransaction t(nullptr, &other);
        t.SetParams(true, false, false);
        t.StartTransaction();
        TFbQuery q(nullptr, &t);
        // The row lock lasts until this transaction ends. If the name had no row in lockers,
        // nothing would be locked, so the assertion below stops the test before it draws a wrong
        // conclusion.
        q.SetSQL(QStringLiteral("select id from lockers where name = :n with lock"));
        q.SetParamByName(QStringLiteral("n"), Variant(out));
        q.ExecQuery();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(error([id] { TEPreqEngine::ExportStatus(2, id, nullptr); }),
                  QStringLiteral("Статусы по этой накладной уже передаются в данный момент кем-то другим"));
        EXPECT_TRUE(TEPreqEngine::ExportStatus(1, id, nullptr));
        // The rollback gives the row back, and only after it can status 2 be sent again. The
        // transaction has its own block so that it is gone before the attachment is closed.
        q.Close();
        t.Rollback();
    }
    EXPECT_TRUE(TEPreqEngine::ExportStatus(2, id, nullptr));
    other.Close();
}

TEST_F(EPreqEngineTest, TheListJoinsEverySupplierWithItsOwnReasonsAndTheFilters)
{
    // With no supplier configured the list is refused with a message, not returned empty. This has
    // to come before the scripts are set below.
    EXPECT_EQ(error([] { TEPreqEngine::ListOpen({}); }),
              QStringLiteral("Не найдено настроек по интернет-заказам в справочнике контрагентов"));
    const int64_t a = order("SUP1"), b = order("SUP2"), c = order("SUP3");
    const QString s = script(QStringLiteral("true.pas"), stubScript(QString::fromUtf8(kTrue)));
    for (const char* sup : {"SUP1", "SUP2", "SUP3"}) TEPreqEngine::SetParamScriptName(org(sup), s);
    // A reason pattern that matches nothing leaves the third supplier's invoice out.
    TEPreqEngine::SetParamDocReasons(org("SUP3"), QStringLiteral("'Z*'"));
    TEPreqEngine::SetParamDocReasons(org("SUP2"), QStringLiteral("IN"));
    std::unique_ptr<TClientDataSet> l = TEPreqEngine::ListOpen({});
    QList<qint64> ids;
    for (l->First(); !l->Eof(); l->Next()) ids << l->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // Sorted because the test checks which invoices are listed, not their order. SUP1 has no
    // reasons and is unrestricted, SUP2 accepts IN, and SUP3's pattern matches nothing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<qint64>{a, b}));
    EXPECT_EQ(l->FieldByName(QStringLiteral("SUMMARY_PRICE"))->DisplayFormat, QStringLiteral(",#0.00;; ;"));
    ASSERT_TRUE(l->Locate(QStringLiteral("ID"), Variant(a)));
    EXPECT_FALSE(l->FieldByName(QStringLiteral("NAME_SUPPLIER"))->AsString().isEmpty());
    EXPECT_GT(l->FieldByName(QStringLiteral("RowCount"))->AsInteger(), 0);
    // I* matches the reason IN, so the third invoice, left out a moment ago, now appears under its
    // supplier's filter.
    TEPreqEngine::SetParamDocReasons(org("SUP3"), QStringLiteral("I*"));
    TEPreqListFilter f;
    f.IDSupplier = org("SUP3");
    l = TEPreqEngine::ListOpen(f);
    ASSERT_EQ(l->RecordCount(), 1);
    EXPECT_EQ(l->FieldByName(QStringLiteral("ID"))->AsLargeInt(), c);
    // A zero purchase sum makes the margin percent 100.
    exec(QStringLiteral("update in_invoices set summary_price = 0 where id = :id"), {Variant(c)});
    l = TEPreqEngine::ListOpen(f);
    EXPECT_DOUBLE_EQ(l->FieldByName(QStringLiteral("PERCENT_MARGIN"))->AsFloat(), 100.0);
    // Statuses, storages and acceptance filter the rows.
    TEPreqEngine::ExportStatus(1, a, nullptr);
    f = {};
    f.InStatusIndex = 2;
    l = TEPreqEngine::ListOpen(f);
    ASSERT_EQ(l->RecordCount(), 1);
    EXPECT_EQ(l->FieldByName(QStringLiteral("IN_STATUS_RESULT_NAME"))->AsString(), QStringLiteral("Успешно"));
    // Resetting the whole filter between cases keeps a condition of the previous case from hiding
    // rows in the next.
    f = {};
    f.StorageList = QString::number(storage("ST2"));
    EXPECT_EQ(TEPreqEngine::ListOpen(f)->RecordCount(), 0);
    // The storage list is checked for numbers before the query is opened, and the error is the one
    // ParseStorageList gives.
    f.StorageList = QStringLiteral("1 union select");
    EXPECT_TRUE(error([&f] { TEPreqEngine::ListOpen(f); }).startsWith(QStringLiteral("Неверный список складов: ")));
    f = {};
    f.DTAcceptedIndex = 2;
    EXPECT_EQ(TEPreqEngine::ListOpen(f)->RecordCount(), 0);  // the demo's deliveries are accepted
    // Nothing of the demo's deliveries is sold out.
    f = {};
    f.StatusOutputIndex = 1;
    EXPECT_EQ(TEPreqEngine::ListOpen(f)->RecordCount(), 0);
    // The two values split the orders into sold out and not sold out, so 0 and 3 together account
    // for all three invoices.
    f.StatusOutputIndex = 2;
    EXPECT_EQ(TEPreqEngine::ListOpen(f)->RecordCount(), 3);
    // A stop asked while the rows come ends the read.
    TMyWait stopped(QStringLiteral("Идет запрос данных по интернет-заказам"), nullptr, nullptr, true);
    // The stop is set before the call, so the read must notice it through the handle and end with
    // an exception instead of handing back a partial list.
    stopped.SetStopped(true);
    EXPECT_EQ(error([&] { TEPreqEngine::ListOpen(f, stopped.Handle()); }), QStringLiteral("Остановлено пользователем"));
}

TEST_F(EPreqEngineTest, TheAutomaticRunGoesOnPastAFailedInvoiceAndReportsTheFailures)
{
    // The demo's orders: the third is accepted, sold out and reported on
    // receipt; the second is sold out here too, as a return.
    FillDemoEPreq(DB());
    const int64_t second = num(QStringLiteral("select id from in_invoices where info_preq starting with 'ИМ-24002'"));
    const int64_t third = num(QStringLiteral("select id from in_invoices where info_preq starting with 'ИМ-24003'"));
    // Only the statuses go; the journal row that the demo made for the third order stays and is
    // counted at the end.
    exec(QStringLiteral("delete from in_invoices_epreq"));
    TEPreqEngine::SetParamScriptName(org("SUP1"), script(QStringLiteral("true.pas"), stubScript(QString::fromUtf8(kTrue))));
    exec(QStringLiteral("update in_invoices set dt_accepted = date_doc where id = :id"), {Variant(second)});
    // A return document that takes the full quantity of each row of the second order, which makes
    // that order sold out. It is inserted with status 0, gets its rows, and only then is set to
    // status 1 with a shipping date. The reason RET is what later makes the engine send status 3
    // instead of 2.
    exec(QStringLiteral("insert into out_invoices (number_doc, date_doc, id_storage, id_doc_reasons, doc_status) values "
                        "(9901, current_date, :s, (select id from doc_reasons where code = 'RET'), 0)"),
         {Variant(storage("ST1"))});
    exec(QStringLiteral("insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, price, "
                        "nds, summary_price_manual, summary_nds_manual) select (select id from out_invoices where number_doc = 9901), "
                        "r.id, r.id_goods, r.quantity, 1, r.price_out, r.nds_out, 0, 0 from in_invoices_rows r where r.id_in_invoices = :d"),
         {Variant(second)});
    exec(QStringLiteral("update out_invoices set doc_status = 1, date_shipping = date_doc where number_doc = 9901"));
    {
        // The balance queue the sale left, fetched as the program applies it.
        TFbTransaction tr(nullptr, DM()->FibDB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // Counting reads the source to its end in one fetch, and the commit keeps what the reading
        // changed. The sold-out filter below relies on the balances being up to date.
        q.SetSQL(QStringLiteral("select count(*) from set_goods_balances"));
        q.ExecQuery();
        q.Close();
        tr.Commit();
    }
    TEPreqListFilter f;
    f.StatusOutputIndex = 1;
    // Checks the preparation: the second and third orders must both be sold out, or the run below
    // would have less to send than the test assumes.
    ASSERT_EQ(TEPreqEngine::ListOpen(f)->RecordCount(), 2);
    // Another place exchanges the receipt of the second order just now.
    const QString lock = QStringLiteral("EPREQ_EXPORT_STATUS_IN") + QString::number(second);
    // Holding the receipt lock of the second order makes exactly one exchange fail, without
    // touching its script or data.
    ASSERT_TRUE(DM()->LockParam(lock));
    // The failure is reported only after the run, as a count. The third order's statuses below
    // prove that the run did not stop at the second.
    EXPECT_EQ(error([] { TEPreqEngine::AutoExportStatusAll(false, QString()); }),
              QStringLiteral("Ошибки при передаче статусов: 1 (см. журнал EPREQ_AUTO_EXPORT_STATUS_ALL)"));
    DM()->UnLockparam(lock);
    EXPECT_TRUE(status(second, "in_status_result").IsEmptyOrNull());
    EXPECT_EQ(status(third, "in_status_result").ToInt(), 1);
    EXPECT_EQ(status(third, "out_status_type").ToInt(), 2);  // the receipt went, then the sale
    // The next run finishes the second order: its receipt, then its return.
    TEPreqEngine::AutoExportStatusAll(false, QString());
    EXPECT_EQ(status(second, "in_status_result").ToInt(), 1);
    EXPECT_EQ(status(second, "out_status_type").ToInt(), 3);
    // One row from the demo plus receipt and sale from the first run make 3; a fourth would mean
    // that the second run repeated a status.
    EXPECT_EQ(journal(third), 3);  // the demo's receipt, then this run's two
    // Without any internet-order supplier the run has nothing to do.
    exec(QStringLiteral("delete from orgs_adv where name = 'EPREQ_SCRIPT'"));
    // ListOpen raises an error when no supplier is configured, but the automatic run must end
    // quietly. Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(error([] { TEPreqEngine::AutoExportStatusAll(true, QString()); }).toStdString(), std::string());
}

TEST_F(EPreqEngineTest, TheTillSendsTheSaleOnlyForSuppliersThatAskAndTheirReasons)
{
    const int64_t id = order("SUP1");
    const int64_t sup = org("SUP1");
    TEPreqEngine::SetParamScriptName(sup, script(QStringLiteral("true.pas"), stubScript(QString::fromUtf8(kTrue))));
    // The script alone is not enough: sending from the till also needs the supplier's own setting,
    // which SetUp has cleared.
    EXPECT_FALSE(TEPreqEngine::ExportStatusAfterSale(id));  // the supplier does not ask
    TEPreqEngine::SetParamAutoExportInCash(sup, true);
    // The setting is now on, so only the reason can refuse the invoice: its reason is IN and the
    // list holds ZZ.
    TEPreqEngine::SetParamDocReasons(sup, QStringLiteral("ZZ"));
    EXPECT_FALSE(TEPreqEngine::ExportStatusAfterSale(id));  // not an order reason
    TEPreqEngine::SetParamDocReasons(sup, QStringLiteral("IN"));
    EXPECT_TRUE(TEPreqEngine::ExportStatusAfterSale(id));
    EXPECT_EQ(status(id, "out_status_type").ToInt(), 2);
    // An empty list removes the restriction, so the same invoice is sent again.
    TEPreqEngine::SetParamDocReasons(sup, QString());
    EXPECT_TRUE(TEPreqEngine::ExportStatusAfterSale(id));
    // Two calls returned true and two false; the refused ones must not reach the script or the
    // journal.
    EXPECT_EQ(journal(id), 2);
}
