// The built-in HTTP server against the demo shop over real sockets: the
// frame (paths, bodies, limits, the token), the reading endpoints compared
// with the direct paths, the writing endpoints and what a failure leaves.
#include "exchange/dbtests/HttpServerTest.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Encoding.h"
#include "db/DBThread.h"
#include "datamodule/DocStamp.h"
#include "datamodule/HttpPeer.h"
#include "datamodule/Marks.h"
#include "exchange/HttpServerEndpoints.h"
#include "goods/CardsQueryClient.h"
#include "settings/AppIniFile.h"
#include "settings/HttpSettings.h"
#include "settings/MyDBIniFile.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <thread>

namespace {
// Sends requests to the built-in HTTP server over real sockets and compares the answers with SQL
// on the same demo database or with the direct path that needs no server. A case posts a body,
// folds the answer into "RESULT|RESULT_TEXT" with Result, and then reads the tables to see what
// was written or left alone. Cases on the fixture share one server and one database, so what a
// case changes (policies, flags, dates, document states) can reach the cases after it; several put
// their changes back. Servers for other users come from ServerAs. The two HttpServerOptions cases
// do without the fixture and check start options, the access key and log masking.
class HttpServerTest : public HttpServerDemoTest {
protected:
    // The count is taken through a connection opened just for it, so the count includes that
    // connection too; as this happens at each call, it cancels out when two counts are compared. A
    // new connection also means a new transaction, and Firebird keeps the monitoring tables as
    // they were when a transaction first read them. The flag leaves out the server's own system
    // attachments.
    static int64_t MonAttachments()
    {
        auto db = NewConnection();
        const int64_t n =
            LkInt64(LkValue(db.get(), nullptr, QStringLiteral("select count(*) from mon$attachments where mon$system_flag = 0")));
        db->Close();
        return n;
    }
    // A receipt request of two rows of closed batches (the body without its
    // closing brace, so that a case may add fields).
    static QByteArray ReceiptRequest()
    {
        // Ordering by id picks the same two batches at each call while the table is unchanged.
        // With quantity > 1 the single unit asked of a batch is less than what it came with.
        const auto batches = LkRows(DB(), nullptr,
                                    QStringLiteral("select first 2 r.id, r.id_goods, r.price_out from in_invoices_rows r "
                                                   "join in_invoices h on h.id = r.id_in_invoices where r.quantity > 1 "
                                                   "and h.doc_status = 1 order by r.id"));
        // A fatal ASSERT can't stand in a function that returns a value, so the code runs on with
        // fewer rows after a failure here. That is why the storage query below guards against an
        // empty list.
        EXPECT_EQ(batches.size(), 2u);
        TClientDataSet rows;
        rows.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
        rows.FieldDefs.Add(QStringLiteral("ID_GOODS"), ftLargeint);
        rows.FieldDefs.Add(QStringLiteral("QUANTITY"), ftLargeint);
        rows.FieldDefs.Add(QStringLiteral("QUANTITY_DNMR"), ftLargeint);
        rows.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        rows.CreateDataSet();
        // The packet's ID is that of the incoming invoice's row, the batch sold from, and PRICE is
        // that batch's own price_out, so the request agrees with the database.
        for (const TLkRow& b : batches) {
            rows.Append();
            rows.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(LkInt64(b["id"]));
            rows.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(LkInt64(b["id_goods"]));
            rows.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(1);
            rows.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsLargeInt(1);
            rows.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(LkDouble(b["price_out"]));
            rows.Post();
        }
        const QByteArray packet = CDSToBase64(&rows).toUtf8();
        // One storage goes for the whole receipt, taken from the invoice of the first batch.
        // Without batches the id "0" keeps the SQL well formed.
        const int64_t storage = Value(QStringLiteral("select first 1 h.id_storage from in_invoices_rows r join in_invoices h "
                                                     "on h.id = r.id_in_invoices where r.id = ") +
                                      (batches.empty() ? QStringLiteral("0") : LkStr(batches[0]["id"])));
        // SUMMARY goes as a quoted text with a decimal comma, STORAGE as a bare number. A caller
        // must end the body with "}" or first add fields, each led by a comma.
        return "{\"DataSet\":\"" + packet + "\",\"STORAGE\":" + QByteArray::number(storage) + ",\"SUMMARY\":\"12,50\"";
    }
    // The demo merchandiser's rules on the documents as the demo shop has them
    // (other tests switch some of them off).
    static void ResetMerchandiserDocumentRules()
    {
        // Policies belong to a group, so this reaches every user of the merchandiser's group. It
        // matters because earlier cases insert rows with enabled = 0 that they don't all delete
        // themselves, such as 'OPER:CASH_INVOICES' in the receipt case; left in place they would
        // turn an expected success into a 403.
        Exec(QStringLiteral("delete from db_policies where name starting with 'OPER:' and id_db_users_groups = "
                            "(select id_db_users_groups from db_users where name = 'Товаровед')"));
    }

    // Each call starts and commits a transaction of its own, so a stamp read after a save sees
    // what the server has committed meanwhile and not an older snapshot.
    static TDocStamp ReadDocStampNow(const QString& Table, int64_t ID)
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        const TDocStamp s = ReadDocStamp(&tr, Table, ID);
        tr.Commit();
        return s;
    }
};

// Folds an answer into one text so that a single comparison covers both members. A missing member
// counts as empty: a success without a text gives "SUCCESS|", and an answer with neither member
// gives "|".
QString Result(const THttpAnswer& A)
{
    const TJson j = A.Json();
    return QString::fromStdString(j.value("RESULT", std::string())) + QLatin1Char('|') +
           QString::fromStdString(j.value("RESULT_TEXT", std::string()));
}


// An answer's values against the database's: whole numbers as their digits,
// other numbers with the point and equal when read back, dates "dd.mm.yyyy",
// times of day "h:nn:ss" and dates with times "dd.mm.yyyy h:nn:ss", equal to
// the second when read back; text as it is.
struct TAnswerCheck {
    // How many values were met in each written form. The caller expects all four above zero at the
    // end; otherwise the checks could pass because no such value ever came by.
    int Fractions = 0, Dates = 0, Times = 0, Stamps = 0;
    void Value(const QString& Where, const TJson& J, const Variant& Db)
    {
        // One case compares a great many values, so the place is added to the message of any
        // failure below.
        SCOPED_TRACE(Where.toStdString());
        // Compared values must be JSON strings, numbers included. The ASSERT leaves only this
        // call, so Object goes on with the next member.
        ASSERT_TRUE(J.is_string());
        const QString text = QString::fromStdString(J.get<std::string>());
        // A null or empty column may be written as an empty text or as "0". Nothing is left to
        // compare after that, so the forms below are not tried.
        if (Db.IsEmptyOrNull()) {
            EXPECT_TRUE(text.isEmpty() || text == QStringLiteral("0")) << text.toStdString();
            return;
        }
        // Admits no exponent, no decimal comma and no plus sign: "12.5" and "-3" match, "1e-05"
        // and "12,5" don't.
        static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
        // Groups 1 to 3 are day, month and year. Group 4 is the whole optional time with its
        // leading space, so an empty group 4 means a date alone; groups 5 to 7 are hours, minutes
        // and seconds.
        static const QRegularExpression date(QStringLiteral("^(\\d\\d)\\.(\\d\\d)\\.(\\d{4})( (\\d{1,2}):(\\d\\d):(\\d\\d))?$"));
        static const QRegularExpression time(QStringLiteral("^(\\d{1,2}):(\\d\\d):(\\d\\d)$"));
        switch (Db.Type()) {
        case VarType::Integer:
        case VarType::Int64:
            // Compared as text, so "5.0" or "05" for a stored 5 fails although the number is the
            // same.
            EXPECT_EQ(text, Db.ToString());
            break;
        case VarType::Double:
        case VarType::Currency:
            EXPECT_TRUE(number.match(text).hasMatch()) << text.toStdString();
            // The tolerance grows with the value and never falls below 1e-9: for 1234.56 it is
            // about 0.0000012, for 0.5 it is 0.000000001. That leaves room for reading a decimal
            // text back into a double, but not for a lost kopeck.
            EXPECT_NEAR(text.toDouble(), Db.ToDouble(), 1e-9 * std::max(1.0, std::fabs(Db.ToDouble()))) << text.toStdString();
            Fractions += text.contains(u'.');
            break;
        case VarType::DateTime: {
            // The value is in days since 30.12.1899 with the time of day as the fraction; below
            // 1.0 it is a time alone. The text is turned back into the same scale and compared
            // there. If no pattern matches, back stays -1 and the final comparison fails as well.
            const double v = Db.ToDateTime();
            double back = -1;
            if (const auto m = date.match(text); m.hasMatch()) {
                EXPECT_GE(v, 1.0) << "a time of day written with a date: " << text.toStdString();
                // For "01.01.1900 12:00:00" the days from 30.12.1899 are 2, and the time adds
                // 43200 / 86400 = 0.5, which gives 2.5.
                back = double(QDate(1899, 12, 30).daysTo(QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt())));
                if (m.captured(4).isEmpty()) {
                    // A text without a time is right only for a value without a fraction. The
                    // final tolerance would also catch a lost time, but this message says what
                    // went wrong.
                    EXPECT_EQ(v, std::floor(v)) << "a date and time written as a date: " << text.toStdString();
                    ++Dates;
                } else {
                    back += (m.captured(5).toInt() * 3600 + m.captured(6).toInt() * 60 + m.captured(7).toInt()) / 86400.0;
                    ++Stamps;
                }
            } else if (const auto t = time.match(text); t.hasMatch()) {
                EXPECT_LT(v, 1.0) << "a date lost: " << text.toStdString();
                back = (t.captured(1).toInt() * 3600 + t.captured(2).toInt() * 60 + t.captured(3).toInt()) / 86400.0;
                ++Times;
            } else {
                ADD_FAILURE() << "not a date, time or date and time: " << text.toStdString();
            }
            // The text carries whole seconds, so a stored fraction of a second may shift the
            // result by up to one second, 1/86400 of a day. The 1e-9 on top covers the rounding of
            // the division.
            EXPECT_NEAR(back, v, 1.0 / 86400 + 1e-9) << text.toStdString();
            break;
        }
        default:
            EXPECT_EQ(text, Db.ToString());
        }
    }
    // Every member of the object that the database row has; Skip: members
    // taken from other tables under a name the row has too.
    void Object(const QString& Where, const TJson& J, const TLkRow& Db, const QStringList& Skip = {})
    {
        // Walks the answer's members, not the row's columns: a column the answer doesn't carry is
        // not reported, and a member unknown to the row, such as a nested array, is passed over. A
        // row without columns therefore compares nothing. Skip is matched with regard to case, so
        // callers hand it names in upper case.
        for (auto it = J.begin(); it != J.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (Db.Has(key) && !Skip.contains(key))
                Value(Where + QLatin1Char(' ') + key, *it, Db[key]);
        }
    }
};
}  // namespace

// Shows which layer answers what. A path matches whatever its letter case but must match whole, so
// a query string or a trailing slash gives 404 with an empty body. An absent or oversized body
// gets 400 or 413 with plain text, while a body that isn't a JSON object gets 200 with an error
// envelope. An empty Text leaves the body uncompared.
TEST_F(HttpServerTest, FrameAnswersByPathAndBody)
{
    struct Case {
        QByteArray Method, Target, Body, Extra;
        int Status;
        QString Text;  // the whole body, or "" to skip
    };
    const QString test = QStringLiteral("{\"RESULT\":\"SUCCESS\",\"RESULT_TEXT\":\"Тест пройден\"}");
    // 2097152 bytes, more than the server takes. The content isn't JSON either, so a body let past
    // the size check would show up as a 200 with the JSON error instead of 413.
    const QByteArray big(2 * 1024 * 1024, 'x');
    const Case cases[] = {
        {"GET", "/test", QByteArray(), QByteArray(), 200, test},
        {"GET", "/Test", QByteArray(), QByteArray(), 200, test},
        {"POST", "/TEST", "{}", QByteArray(), 200, test},
        {"GET", "/TEST?x=1", QByteArray(), QByteArray(), 404, QString()},
        {"GET", "/TEST/", QByteArray(), QByteArray(), 404, QString()},
        {"POST", "/NOSUCH", "{}", QByteArray(), 404, QString()},
        {"POST", "/GETCARDSQUERY", QByteArray(), QByteArray(), 400, QStringLiteral("Тело запроса пусто")},
        {"POST", "/GETCARDSQUERY", "", QByteArray(), 400, QStringLiteral("Тело запроса пусто")},
        {"POST", "/GETCARDSQUERY", "abc", QByteArray(), 200,
         QStringLiteral("{\"RESULT\":\"ERROR\",\"RESULT_TEXT\":\"Неверный текст JSON\"}")},
        {"POST", "/GETININVOICELIST", "[1,2]", QByteArray(), 200,
         QStringLiteral("{\"RESULT\":\"ERROR\",\"RESULT_TEXT\":\"Неверный текст JSON\"}")},
        {"POST", "/GETININVOICELIST", big, QByteArray(), 413, QStringLiteral("Тело запроса слишком велико")},
        {"POST", "/GETININVOICELIST", big, "Expect: 100-continue\r\n", 413, QStringLiteral("Тело запроса слишком велико")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Method + ' ' + c.Target.left(40)).toStdString());
        // The key goes with each of these requests, so a 400, 404 or 413 can't be a 401 in
        // disguise. Extra is glued behind the key's header and must bring its own line end.
        const THttpAnswer r = HttpTestRaw(s_server->Port(), HttpTestRequest(c.Method, c.Target, c.Body, kHttpTestAuth + c.Extra));
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_TRUE(r.Head.contains("Server: Orvanta")) << r.Head.constData();
        if (!c.Text.isEmpty()) {
            EXPECT_EQ(r.Text(), c.Text);
        }
        if (c.Status == 404) {
            EXPECT_TRUE(r.Body.isEmpty());
        }
    }
    // A chunked body, and one announced with "Expect: 100-continue", arrive whole.
    const THttpAnswer chunked = HttpTestRaw(
        s_server->Port(), "POST /GETININVOICELIST HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n" +
                              kHttpTestAuth + "\r\n1\r\n{\r\n1\r\n}\r\n0\r\n\r\n");
    // The body came as two chunks of one byte, "{" and "}", closed by a chunk of size zero.
    // Neither is valid JSON alone, so SUCCESS means they were joined before parsing. Only the part
    // before the bar is compared here.
    EXPECT_EQ(Result(chunked).section(u'|', 0, 0), QStringLiteral("SUCCESS"));
    const THttpAnswer expect = Post("/GETININVOICELIST", "{}", "Expect: 100-continue\r\n");
    EXPECT_EQ(expect.Status, 200);
    EXPECT_EQ(Result(expect).section(u'|', 0, 0), QStringLiteral("SUCCESS"));
}

// Feeds one bad value at a time into requests that are otherwise filled well enough to reach the
// check in question. The errors come with status 200; what tells them apart is the text.
TEST_F(HttpServerTest, BadInputGivesThePartsMessages)
{
    // A row that really has marks, so that the mark requests below fail for the field left out and
    // not for an unknown row.
    const int64_t markRow = Value(QStringLiteral("select min(id_in_invoices_rows) from in_invoices_marks"));
    const QByteArray row = QByteArray::number(markRow);
    // The mark's code travels encoded. A well formed one is used here so that the complaint is
    // about the other fields.
    const QByteArray b64 = EncodeString(QStringLiteral("0104601234567890215ABCDEFGH1234")).toUtf8();
    struct Case {
        QByteArray Path, Body;
        QString Message;
    };
    // A missing invoice ID and a wrong one have different texts, and the name is matched with
    // regard to case here: "id" counts as missing. 9223372036854775808 is one more than a signed
    // 64-bit number holds (9223372036854775807); it must be refused and quoted back as sent, not
    // wrapped into a negative ID. An ID that fits but names no invoice gets the third text, "не
    // найдена".
    const Case cases[] = {
        {"/GETMARKSTATUS", "{\"ID_ROW\":0,\"MARKTYPE\":1,\"MARK_BARCODE\":\"" + b64 + "\"}",
         QStringLiteral("Не указан ID_ROW в запросе JSON")},
        {"/GETMARKSTATUS", "{\"ID_ROW\":\"abc\",\"MARKTYPE\":1,\"MARK_BARCODE\":\"" + b64 + "\"}",
         QStringLiteral("Не указан ID_ROW в запросе JSON")},
        {"/GETMARKSTATUS", "{\"ID_ROW\":" + row + ",\"MARK_BARCODE\":\"" + b64 + "\"}",
         QStringLiteral("Не указан MARKTYPE в запросе JSON")},
        {"/GETMARKSTATUS", "{\"ID_ROW\":" + row + ",\"MARKTYPE\":1}", QStringLiteral("Не указан MARK_BARCODE в запросе JSON")},
        {"/GETININVOICE", "{}", QStringLiteral("Не указан ID накладной в запросе JSON")},
        {"/GETININVOICE", "{\"id\":1}", QStringLiteral("Не указан ID накладной в запросе JSON")},
        {"/GETININVOICE", "{\"ID\":0}", QStringLiteral("Неверный (или пустой) ID накладной в запросе JSON: 0")},
        {"/GETININVOICE", "{\"ID\":9223372036854775808}",
         QStringLiteral("Неверный (или пустой) ID накладной в запросе JSON: 9223372036854775808")},
        {"/GETOUTINVOICE", "{\"ID\":\"77777777777\"}", QStringLiteral("Накладная с ID=77777777777 не найдена")},
        {"/GETCARDSQUERY", "{\"FilterType\":99,\"FilterCode\":\"1\"}", QStringLiteral("Неизвестный тип FilterType (99)")},
        {"/GETCARDSQUERY", "{\"FilterType\":2,\"ORDER\":40000}", QStringLiteral("Ошибка проверки диапазона")},
        {"/SAVECASHDOC", "{}", QStringLiteral("Не найден тэг \"DataSet\"")},
        {"/SAVECASHDOC", "{\"DataSet\":\"bm90IGEgcGFja2V0\"}", QStringLiteral("Ошибка распаковки таблицы: ")},
        {"/SAVEININVOICE", "{\"ID_DB_USER\":\"abc\",\"ID\":1}", QStringLiteral("Не указан ID_DB_USER в запросе JSON")},
        {"/SAVEININVOICE", "{\"ID_DB_USER\":0,\"ID\":1}", QStringLiteral("Не указан ID_DB_USER в запросе JSON")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Path + ' ' + c.Body).toStdString());
        const THttpAnswer a = Post(c.Path, c.Body);
        ASSERT_EQ(a.Status, 200);
        const QString r = Result(a);
        // Only the beginning is compared, because some texts continue with details, such as the
        // one for a packet that can't be unpacked, which is given here up to its colon.
        EXPECT_TRUE(r.startsWith(QStringLiteral("ERROR|") + c.Message)) << r.toStdString();
    }
}

// An empty filter must return all invoices, so the list is measured against a plain count and its
// first entry against the same ordering in SQL. The filters are then built from that first entry's
// own values.
TEST_F(HttpServerTest, InvoiceListsNewestFirstAndFilter)
{
    const THttpAnswer all = Post("/GETININVOICELIST", "{}");
    ASSERT_EQ(all.Status, 200);
    // The line breaks around the array are checked in the raw bytes, since parsing the JSON would
    // hide them.
    EXPECT_TRUE(all.Body.contains("\"DataSet\":[\r\n{")) << all.Body.left(200).constData();
    EXPECT_TRUE(all.Body.endsWith("]\r\n}"));
    const TJson j = all.Json();
    const auto& ds = j["DataSet"];
    ASSERT_EQ(int64_t(ds.size()), Value(QStringLiteral("select count(*) from in_invoices")));
    EXPECT_EQ(QString::fromStdString(j["ROWCOUNT"].get<std::string>()).toLongLong(), int64_t(ds.size()));
    // Date, number and storage may tie between invoices; the id at the end of the ordering leaves
    // exactly one that can come first.
    EXPECT_EQ(QString::fromStdString(ds[0]["ID"].get<std::string>()).toLongLong(),
              Value(QStringLiteral("select first 1 id from in_invoices order by date_doc desc, number_doc desc, id_storage desc, id desc")));
    for (const char* key : {"ID", "DATE_DOC", "NUMBER_DOC", "NUMBER_DOC_ORGS", "ID_STORAGE", "ID_ORG", "ID_DOC_REASON",
                            "NAME_DOC_REASON", "NAME_ORG", "NAME_STORAGE", "SUMMARY_PRICE", "ROWCOUNT"})
        EXPECT_TRUE(ds[0].contains(key)) << key;
    // One number; a part of a supplier's name in another case.
    const QString number = QString::fromStdString(ds[0]["NUMBER_DOC"].get<std::string>());
    const TJson one = Post("/GETININVOICELIST", "{\"NUMBER_DOC\":" + number.toUtf8() + "}").Json();
    for (const auto& d : one["DataSet"])
        EXPECT_EQ(QString::fromStdString(d["NUMBER_DOC"].get<std::string>()), number);
    const QString org = QString::fromStdString(ds[0]["NAME_ORG"].get<std::string>());
    // An empty name would give an empty filter, and the search below would then say nothing.
    ASSERT_FALSE(org.isEmpty());
    // Takes three characters from the second one on and lowers them: "ALPHA" would give "lph". The
    // match must therefore work inside the name and not only at its start. Other invoices of the
    // supplier may match too, so at least one is asked for.
    const TJson byOrg = Post("/GETININVOICELIST", "{\"NAME_ORG\":\"" + org.mid(1, 3).toLower().toUtf8() + "\"}").Json();
    EXPECT_GE(byOrg["DataSet"].size(), 1u);
    const TJson out = Post("/GETOUTINVOICELIST", "{}").Json();
    EXPECT_EQ(int64_t(out["DataSet"].size()), Value(QStringLiteral("select count(*) from out_invoices")));
    EXPECT_TRUE(out["DataSet"][0].contains("NUMBER_DOC_EXT"));
}

// Takes an invoice known to have marks and checks that its rows and nested marks are complete by
// counting. The ID is sent as a quoted text first and as a bare number further down; both must
// work.
TEST_F(HttpServerTest, InvoiceWithRowsAndMarks)
{
    const int64_t inv = Value(QStringLiteral(
        "select first 1 r.id_in_invoices from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows"));
    const THttpAnswer a = Post("/GETININVOICE", "{\"ID\":\"" + QByteArray::number(inv) + "\"}");
    ASSERT_EQ(a.Status, 200);
    EXPECT_TRUE(a.Body.contains("\r\n,\"DATA\":[\r\n{")) << a.Body.left(300).constData();
    const TJson j = a.Json();
    EXPECT_EQ(j["RESULT"], "SUCCESS");
    EXPECT_EQ(j["ID"], std::to_string(inv));
    for (const char* key : {"NAME_DOC_REASONS", "NAME_ORG", "NUMBER_FACT_ORGS", "NUMBER_DOC_ORGS", "INFO_REASON"})
        EXPECT_TRUE(j.contains(key)) << key;
    const auto& data = j["DATA"];
    ASSERT_EQ(int64_t(data.size()),
              Value(QStringLiteral("select count(*) from in_invoices_rows where id_in_invoices = ") + QString::number(inv)));
    // Marks are nested under their rows, so they are summed over the rows and compared with the
    // count for the invoice. A mark lost, or written under two rows, changes the sum.
    int64_t marks = 0;
    for (const auto& r : data) {
        EXPECT_TRUE(r.contains("NAME_GOODS") && r.contains("SERIA") && r.contains("GTIN"));
        marks += int64_t(r["MARKS"].size());
    }
    EXPECT_EQ(marks, Value(QStringLiteral("select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = "
                                          "m.id_in_invoices_rows where r.id_in_invoices = ") + QString::number(inv)));
    // The additional values of the first invoice.
    const int64_t first = Value(QStringLiteral("select min(id) from in_invoices"));
    const TJson f = Post("/GETININVOICE", "{\"ID\":" + QByteArray::number(first) + "}").Json();
    // Additional values appear as members of the invoice itself, recognised here by their prefix
    // alone; one of them is enough.
    bool adv = false;
    for (auto it = f.begin(); it != f.end(); ++it)
        adv = adv || QString::fromStdString(it.key()).startsWith(QStringLiteral("ADVANCED_"));
    EXPECT_TRUE(adv);
    const int64_t out = Value(QStringLiteral("select min(id) from out_invoices"));
    const TJson o = Post("/GETOUTINVOICE", "{\"ID\":" + QByteArray::number(out) + "}").Json();
    EXPECT_EQ(o["RESULT"], "SUCCESS");
    EXPECT_GE(o["DATA"].size(), 1u);
}

// Reads all invoices of both directions through the server and compares their members with the
// rows they come from. Four sources are laid over an answer in turn: the header, the row, the
// batch and its card, then the marks; names that more than one source has need care, see the skip
// lists below.
TEST_F(HttpServerTest, AnswersWriteNumbersAndDatesOneWayAsTheDatabaseHoldsThem)
{
    TAnswerCheck check;
    // Gives the row with that id, or an empty one when there is none, for which Object compares
    // nothing.
    auto row = [](const QString& SQL, const Variant& ID) {
        const auto r = LkRows(DB(), nullptr, SQL, {{QStringLiteral("id"), ID}});
        return r.empty() ? TLkRow() : r.front();
    };
    // Describes one direction of invoices so that a single loop serves both. Incoming decides
    // which foreign number column the list has and whether a row's batch must be fetched
    // separately.
    struct Kind {
        QByteArray List, One;
        QString Header, Rows, RowsLink, Marks, MarksLink;
        bool Incoming;
    };
    const Kind kinds[] = {
        {"/GETININVOICELIST", "/GETININVOICE", QStringLiteral("in_invoices"), QStringLiteral("in_invoices_rows"),
         QStringLiteral("id_in_invoices"), QStringLiteral("in_invoices_marks"), QStringLiteral("id_in_invoices_rows"), true},
        {"/GETOUTINVOICELIST", "/GETOUTINVOICE", QStringLiteral("out_invoices"), QStringLiteral("out_invoices_rows"),
         QStringLiteral("id_out_invoices"), QStringLiteral("out_invoices_marks"), QStringLiteral("id_out_invoices_rows"), false},
    };
    for (const Kind& k : kinds) {
        // The list: each header's own columns, under the list's names.
        const TJson list = Post(k.List, "{}").Json();
        ASSERT_EQ(list["RESULT"], "SUCCESS");
        // The aliases rename the columns to the names the list answers with (id_orgs becomes
        // id_org), because Object pairs members and columns by name. A column left under its table
        // name would just be passed over.
        const QString listSQL = QStringLiteral("select id, date_doc, number_doc, %1, id_storage, id_orgs as id_org, "
                                               "id_doc_reasons as id_doc_reason, summary_price from %2 where id = :id")
                                    .arg(k.Incoming ? QStringLiteral("number_doc_orgs") : QStringLiteral("number_doc_ext"), k.Header);
        for (const TJson& d : list["DataSet"])
            check.Object(QString::fromLatin1(k.List), d, row(listSQL, Variant(HttpInt64(QString::fromStdString(d["ID"].get<std::string>())))));
        // Each invoice: the header's columns (names of other tables aside),
        // the rows' own, the batch's and the marks'.
        for (const TLkRow& inv : LkRows(DB(), nullptr, QStringLiteral("select id from ") + k.Header)) {
            const QString where = QString::fromLatin1(k.One) + QLatin1Char(' ') + LkStr(inv["id"]);
            const TJson j = Post(k.One, "{\"ID\":" + LkStr(inv["id"]).toUtf8() + "}").Json();
            ASSERT_EQ(j["RESULT"], "SUCCESS") << where.toStdString();
            const TLkRow header = row(QStringLiteral("select * from ") + k.Header + QStringLiteral(" where id = :id"), inv["id"]);
            // The invoice's NAME_ members are taken from other tables, so the header's columns of
            // that kind must not be compared with them. They are raised to upper case because the
            // skip list is matched with regard to case.
            QStringList names;
            for (const QString& n : header.Names)
                if (n.startsWith(QStringLiteral("NAME_"), Qt::CaseInsensitive))
                    names << n.toUpper();
            check.Object(where, j, header, names);
            for (const TJson& r : j["DATA"]) {
                const Variant id(HttpInt64(QString::fromStdString(r["ID"].get<std::string>())));
                const TLkRow own = row(QStringLiteral("select * from ") + k.Rows + QStringLiteral(" where id = :id"), id);
                check.Object(where, r, own);
                // An incoming row is itself the batch. An outgoing row only points at one through
                // id_in_invoices_rows, and its card and selling price have to be read from there.
                TLkRow batch = own;
                if (!k.Incoming) {
                    batch = row(QStringLiteral("select id_cards, price_out, nds_out from in_invoices_rows where id = :id"),
                                own["id_in_invoices_rows"]);
                    check.Object(where, r, batch);
                }
                // Names that the row or the batch has were compared already, and the card may have
                // them with other values: the answer's ID is the row's, not the card's. Names such
                // as id and id_cards are joined, raised and split again into "ID" and "ID_CARDS"
                // to skip them. For an incoming row the batch's names only repeat the row's, which
                // does no harm.
                check.Object(where, r, row(QStringLiteral("select * from cards where id = :id"), batch["id_cards"]),
                             (own.Names + batch.Names).join(u',').toUpper().split(u','));
                for (const TJson& m : r["MARKS"]) {
                    // The box number is stored as boxnumber but answered as SSCC; the alias lets
                    // the two be paired.
                    const TLkRow mark = row(QStringLiteral("select id, barcode, sgtin, boxnumber as sscc from ") + k.Marks +
                                                QStringLiteral(" where id = :id"),
                                            Variant(HttpInt64(QString::fromStdString(m["ID"].get<std::string>()))));
                    check.Object(where, m, mark);
                }
            }
        }
    }
    // The demo's prices with kopecks, its dates, the times of its documents
    // and the moments they were made were all met.
    EXPECT_GT(check.Fractions, 0);
    EXPECT_GT(check.Dates, 0);
    EXPECT_GT(check.Times, 0);
    EXPECT_GT(check.Stamps, 0);
}

// Asks the same question twice, through the server and through the code that needs none, and
// compares the results. Whatever the demo data holds, both ways must agree.
TEST_F(HttpServerTest, MarkStatusAndCardsMatchTheDirectPath)
{
    const auto rows = LkRows(DB(), nullptr,
                             QStringLiteral("select first 1 id_in_invoices_rows, barcode, sgtin from in_invoices_marks "
                                            "where sgtin is not null and barcode is not null order by id"));
    ASSERT_FALSE(rows.empty());
    const int64_t row = LkInt64(rows[0]["id_in_invoices_rows"]);
    const QString sgtin = LkStr(rows[0]["sgtin"]);
    TMarks marks(DB());
    TMarkStatusRequest r;
    r.Code = sgtin;
    r.MarkType = mtSGTIN;
    r.RowID = row;
    const TMarkStatus direct = marks.MarkStatusDirect(r);
    // Two misses would agree with each other, so the mark must be found directly before the
    // comparison means anything.
    ASSERT_NE(direct.ID_MARK, 0);
    // 257 keeps its low 8 bits: the SGTIN mode.
    for (const char* type : {"1", "257"}) {
        const TJson j = Post("/GETMARKSTATUS", "{\"ID_ROW\":\"" + QByteArray::number(row) + "\",\"MARKTYPE\":" + type +
                                                   ",\"MARK_BARCODE\":\"" + EncodeString(sgtin).toUtf8() + "\"}")
                            .Json();
        EXPECT_EQ(j["RESULT"], "SUCCESS");
        EXPECT_EQ(j["ID_MARK"], std::to_string(direct.ID_MARK));
        EXPECT_EQ(j["ID_GOODS"], std::to_string(direct.ID_GOODS));
        EXPECT_EQ(j["STATUS"], std::to_string(int(direct.Status)));
        // Compared as rational numbers, so the way the answer writes a fraction doesn't matter,
        // only its value.
        EXPECT_EQ(TRational(QString::fromStdString(j["QUANTITY_OUT"].get<std::string>())), direct.QUANTITY_OUT);
    }
    // The batch choice: the same rows as the local query.
    const QString barcode = LkStr(LkValue(DB(), nullptr, QStringLiteral("select first 1 g.barcode from goods g where g.barcode is not null and exists (select 1 from in_invoices_rows r where r.id_goods = g.id) order by g.id")));
    TClientDataSet local;
    GetCardsQueryLocal(&local, barcode, ctBarcode, nullptr, 0, false, 0, 0, DB());
    // The member is sent under both spellings, and either request must return as many rows as the
    // local query.
    for (const char* key : {"ORDER", "Order"}) {
        const TJson j = Post("/GETCARDSQUERY", "{\"FilterCode\":\"" + barcode.toUtf8() + "\",\"FilterType\":2,\"" + key +
                                                   "\":\"0\",\"CanFreeChoise\":\"0\"}")
                            .Json();
        ASSERT_EQ(j["RESULT"], "SUCCESS") << JsonWrite(j);
        TClientDataSet remote;
        // Here DataSet is one packed text, unlike in the invoice lists, where it is an array of
        // objects. It is unpacked into a data set before the rows are counted.
        CDSFromBase64(QString::fromStdString(j["DataSet"].get<std::string>()), &remote);
        EXPECT_EQ(remote.RecordCount(), local.RecordCount());
        EXPECT_EQ(j["ROWCOUNT"], std::to_string(local.RecordCount()));
    }
}


// Runs through the refusals first, with the same good receipt each time, and saves it only at the
// end. The count of outgoing invoices taken at the start is compared once after all refusals, so a
// receipt written by any of them would show.
TEST_F(HttpServerTest, SavesAReceiptAndRefusesASellerWithoutTheRight)
{
    const QByteArray head = ReceiptRequest();
    // The seller is the user of the server's workstation: one who may not
    // sell is refused with or without ID_DB_USER, and no request may name
    // another user (the cashier, on the administrator's server) instead.
    Exec(QStringLiteral("insert into db_policies (name, id_db_users_groups, enabled) select 'OPER:CASH_INVOICES', "
                        "id_db_users_groups, 0 from db_users where name = 'Товаровед'"));
    const int64_t before = Value(QStringLiteral("select count(*) from out_invoices"));
    const QByteArray cashier = QByteArray::number(UserID("Кассир"));
    // A refusal for rights is 403 with the Russian text, as a refusal of the user is.
    const auto refusedForRights = [](const THttpAnswer& A) {
        EXPECT_EQ(A.Status, 403);
        EXPECT_EQ(Result(A), QStringLiteral("ERROR|У данного пользователя нет прав на сохранение чека"));
    };
    {
        const auto merchandiser = ServerAs("Товаровед");
        refusedForRights(PostTo(*merchandiser, "/SAVECASHDOC", head + "}"));
        refusedForRights(PostTo(*merchandiser, "/SAVECASHDOC", head + ",\"ID_DB_USER\":" + cashier + "}"));
        // This goes to the fixture's own server, whose user is the administrator. The user may
        // sell, but the request names somebody else; the status is 403 as well, so the text is
        // what tells the two refusals apart.
        const THttpAnswer named = Post("/SAVECASHDOC", head + ",\"ID_DB_USER\":" + cashier + "}");
        EXPECT_EQ(named.Status, 403);
        EXPECT_EQ(Result(named), QStringLiteral("ERROR|ID_DB_USER запроса не совпадает с пользователем этого рабочего места"));
    }
    // A disabled cashier, or a disabled group, sells nothing either.
    const auto till = ServerAs("Кассир");
    const QString group = QStringLiteral("update db_users_groups set isdisabled = %1 where id = (select id_db_users_groups "
                                         "from db_users where name = 'Кассир')");
    // The user and the group are switched off one at a time and back on in the same round, so each
    // is shown to be enough by itself. Leaving one off would also spoil the cashier's sale that
    // follows. This refusal is 401, not the 403 of a missing right.
    for (const QString& off : {QStringLiteral("update db_users set isdisabled = %1 where name = 'Кассир'"), group}) {
        Exec(off.arg(1));
        const THttpAnswer a = PostTo(*till, "/SAVECASHDOC", head + "}");
        EXPECT_EQ(a.Status, 401);
        EXPECT_EQ(Result(a), QStringLiteral("ERROR|") + HttpUserOffText());
        Exec(off.arg(0));
    }
    EXPECT_EQ(Value(QStringLiteral("select count(*) from out_invoices")), before);
    // The cashier's sale on the cashier's workstation.
    const THttpAnswer a = PostTo(*till, "/SAVECASHDOC", head + ",\"ID_DB_USER\":" + cashier + "}");
    const TJson j = a.Json();
    ASSERT_EQ(j["RESULT"], "SUCCESS") << a.Body.constData();
    const int64_t id = QString::fromStdString(j["ID_INVOICE"].get<std::string>()).toLongLong();
    // Compared byte for byte: a saved receipt answers with these two members only, the ID as a
    // quoted text, and without line breaks.
    EXPECT_EQ(a.Body, "{\"RESULT\":\"SUCCESS\",\"ID_INVOICE\":\"" + QByteArray::number(id) + "\"}");
    EXPECT_EQ(Value(QStringLiteral("select doc_status from out_invoices where id = ") + QString::number(id)), 1);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = ") + QString::number(id)), 2);
    // Written as the cashier's till writes it: the document and its rows name the cashier.
    EXPECT_EQ(Value(QStringLiteral("select id_db_users from out_invoices where id = ") + QString::number(id)), UserID("Кассир"));
    // "is distinct from" also counts rows whose user is null. With "<>" a null gives neither true
    // nor false, and a row without a user would slip through.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = %1 and id_db_users "
                                   "is distinct from %2").arg(id).arg(UserID("Кассир"))),
              0);
    // An empty packet.
    TClientDataSet empty;
    // One column and no rows make a packet that unpacks well, so the refusal is about the empty
    // table and not about a missing or broken DataSet.
    empty.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    empty.CreateDataSet();
    EXPECT_EQ(Result(Post("/SAVECASHDOC", "{\"DataSet\":\"" + CDSToBase64(&empty).toUtf8() + "\"}")),
              QStringLiteral("ERROR|Таблица с данными по чеку пуста"));
}

// Each save is one unit: any bad element in the request must leave the row's marks and the
// invoice's state as they were. The failing requests come first, then a save that works, then the
// document's state, and last the rights.
TEST_F(HttpServerTest, MarksOfAnInvoiceAreReplacedAllOrNothing)
{
    const auto r = LkRows(DB(), nullptr,
                          QStringLiteral("select first 1 m.id, m.id_in_invoices_rows, r.id_in_invoices from in_invoices_marks m "
                                         "join in_invoices_rows r on r.id = m.id_in_invoices_rows order by m.id"));
    ASSERT_FALSE(r.empty());
    const QByteArray mark = QByteArray::number(LkInt64(r[0]["id"]));
    const QByteArray row = QByteArray::number(LkInt64(r[0]["id_in_invoices_rows"]));
    const QByteArray inv = QByteArray::number(LkInt64(r[0]["id_in_invoices"]));
    // A row that exists but belongs to another invoice. It must be refused with the same words as
    // a row ID of 0.
    const QByteArray otherRow = QByteArray::number(
        Value(QStringLiteral("select first 1 id from in_invoices_rows where id_in_invoices <> ") + QString::fromLatin1(inv)));
    const QByteArray admin = QByteArray::number(UserID("ADMIN"));
    const QString marksOfRow = QStringLiteral("select count(*) from in_invoices_marks where id_in_invoices_rows = ") +
                               QString::fromLatin1(row);
    const int64_t before = Value(marksOfRow);
    // The common beginning of the bodies, without its closing brace; a case adds its fields and
    // the brace.
    const QByteArray base = "{\"ID_DB_USER\":" + admin + ",\"ID\":" + inv;
    struct Case {
        QByteArray Body;
        QString Message;
    };
    // The cases go down through the request's structure: a list that isn't an array, an element
    // that isn't an object, a missing ID, a wrong ID. Each has its own text, so a failure points
    // at the level that was refused.
    const Case failures[] = {
        // The third mark fails: the deletion and the two marks before it go too.
        {base + ",\"MARKS_DELETED\":[" + mark + "],\"DATA\":[{\"ID\":" + row +
             ",\"MARKS_NEW\":[{\"SGTIN\":\"A1\"},{\"SSCC\":\"B2\"},{\"BARCODE\":\"\"}]}]}",
         QStringLiteral("Не найдено BARCODE,SGTIN,SSCC в марке")},
        {base + ",\"MARKS_DELETED\":\"1\"}", QStringLiteral("Неожиданный тип MARKS_DELETED")},
        {base + ",\"MARKS_DELETED\":[" + mark + ",0]}", QStringLiteral("Неожиданный ID удаляемой марки: 0")},
        {base + ",\"DATA\":{}}", QStringLiteral("Неожиданный тип DATA")},
        {base + ",\"DATA\":[1]}", QStringLiteral("Неожиданный тип объекта в массиве DATA")},
        {base + ",\"DATA\":[{\"MARKS_NEW\":[]}]}", QStringLiteral("Не найден ID строки документа")},
        {base + ",\"DATA\":[{\"ID\":0}]}", QStringLiteral("Неверно указан ID строки документа")},
        {base + ",\"DATA\":[{\"ID\":" + otherRow + ",\"MARKS_NEW\":[{\"SGTIN\":\"X\"}]}]}",
         QStringLiteral("Неверно указан ID строки документа")},
        {base + ",\"DATA\":[{\"ID\":" + row + ",\"MARKS_NEW\":{}}]}", QStringLiteral("Неожиданный тип MARKS")},
        {base + ",\"DATA\":[{\"ID\":" + row + ",\"MARKS_NEW\":[\"x\"]}]}",
         QStringLiteral("Неожиданный тип объекта в массиве MARKS")},
        {"{\"ID_DB_USER\":" + admin + ",\"ID\":77777777777}", QStringLiteral("Накладная с ID=77777777777 не найдена")},
        {"{\"ID_DB_USER\":" + admin + "}", QStringLiteral("Не указан ID накладной в запросе JSON")},
        // The server's workstation is the administrator's: a request naming the cashier is refused.
        {"{\"ID_DB_USER\":" + QByteArray::number(UserID("Кассир")) + ",\"ID\":" + inv + "}",
         QStringLiteral("ID_DB_USER запроса не совпадает с пользователем этого рабочего места")},
        {"{\"ID_DB_USER\":999999,\"ID\":" + inv + "}",
         QStringLiteral("ID_DB_USER запроса не совпадает с пользователем этого рабочего места")},
    };
    // The count shows the rollback. In the first case one mark is deleted and two are added before
    // the third fails, so a save that kept its first steps would leave before + 1 marks instead of
    // before.
    for (const Case& c : failures) {
        SCOPED_TRACE(c.Body.constData());
        EXPECT_EQ(Result(Post("/SAVEININVOICE", c.Body)), QStringLiteral("ERROR|") + c.Message);
        EXPECT_EQ(Value(marksOfRow), before);
        EXPECT_EQ(Value(QStringLiteral("select doc_status from in_invoices where id = ") + QString::fromLatin1(inv)), 1);
    }
    // A mark of another invoice named for deletion stays.
    const int64_t foreignMarks = Value(QStringLiteral("select count(*) from in_invoices_marks"));
    const QByteArray foreign = QByteArray::number(Value(
        QStringLiteral("select first 1 m.id from in_invoices_marks m join in_invoices_rows r on r.id = m.id_in_invoices_rows "
                       "where r.id_in_invoices <> ") + QString::fromLatin1(inv)));
    // IDs are sent both as quoted texts and as bare numbers. The other invoice's mark joins the
    // list only if one was found; a 0 there would itself be refused as a wrong ID and fail the
    // whole save.
    const QByteArray ok = base + ",\"MARKS_DELETED\":[\"" + mark + "\"" + (foreign != "0" ? "," + foreign : QByteArray()) +
                          "],\"DATA\":[{\"ID\":\"" + row + "\",\"MARKS_NEW\":[{\"SSCC\":\"046000000000000017\"},{\"SGTIN\":\"S1\",\"BARCODE\":\"B1\"}]}]}";
    EXPECT_EQ(Result(Post("/SAVEININVOICE", ok)), QStringLiteral("SUCCESS|"));
    // One mark deleted and two added make before + 1.
    EXPECT_EQ(Value(marksOfRow), before + 1);
    // The same sum over the whole table: had the other invoice's mark been deleted too, the total
    // would not have changed.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from in_invoices_marks")), foreignMarks + 1);
    // A mark given by its box alone is kept with nulls in the other two columns, not with empty
    // texts.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from in_invoices_marks where boxnumber = '046000000000000017' and "
                                   "barcode is null and sgtin is null")), 1);
    // Only ID_DB_USER and ID: the invoice stays closed; one left incomplete stays incomplete.
    const QString status = QStringLiteral("select doc_status from in_invoices where id = ") + QString::fromLatin1(inv);
    EXPECT_EQ(Result(Post("/SAVEININVOICE", base + "}")), QStringLiteral("SUCCESS|"));
    EXPECT_EQ(Value(status), 1);
    // The state is set by hand to the incomplete one and set back to 1 after the save, since the
    // check after the refusals below expects a closed invoice.
    Exec(QStringLiteral("update in_invoices set doc_status = 2 where id = ") + QString::fromLatin1(inv));
    EXPECT_EQ(Result(Post("/SAVEININVOICE", base + ",\"DATA\":[{\"ID\":" + row + ",\"MARKS_NEW\":[{\"SGTIN\":\"S2\"}]}]}")),
              QStringLiteral("SUCCESS|"));
    EXPECT_EQ(Value(status), 2);
    Exec(QStringLiteral("update in_invoices set doc_status = 1 where id = ") + QString::fromLatin1(inv));
    // The outgoing endpoint asks its own right: the merchandiser's workstation without it is refused.
    const int64_t outInv = Value(QStringLiteral("select min(id) from out_invoices"));
    Exec(QStringLiteral("insert into db_policies (name, id_db_users_groups, enabled) select 'OPER:OUT_INVOICES:EDIT', "
                        "id_db_users_groups, 0 from db_users where name = 'Товаровед'"));
    // The incoming endpoint asks the incoming invoice's right; both refuse with 403.
    Exec(QStringLiteral("insert into db_policies (name, id_db_users_groups, enabled) select 'OPER:IN_INVOICES:EDIT', "
                        "id_db_users_groups, 0 from db_users where name = 'Товаровед'"));
    const auto merchandiser = ServerAs("Товаровед");
    // Names the same user the server runs as, so the refusals below can only come from the missing
    // right and not from a request naming another user.
    const QByteArray asMerchandiser = "{\"ID_DB_USER\":" + QByteArray::number(UserID("Товаровед")) + ",\"ID\":";
    const THttpAnswer out = PostTo(*merchandiser, "/SAVEOUTINVOICE", asMerchandiser + QByteArray::number(outInv) + "}");
    EXPECT_EQ(out.Status, 403);
    EXPECT_EQ(Result(out), QStringLiteral("ERROR|У данного пользователя нет прав на сохранение расходной накладной"));
    const THttpAnswer in = PostTo(*merchandiser, "/SAVEININVOICE", asMerchandiser + inv + "}");
    EXPECT_EQ(in.Status, 403);
    EXPECT_EQ(Result(in), QStringLiteral("ERROR|У данного пользователя нет прав на сохранение приходной накладной"));
    EXPECT_EQ(Value(status), 1);
    // Removes only the incoming row. The one for outgoing invoices stays in the table, and cases
    // that need the merchandiser to save such invoices clear it themselves.
    Exec(QStringLiteral("delete from db_policies where name = 'OPER:IN_INVOICES:EDIT' and id_db_users_groups = "
                        "(select id_db_users_groups from db_users where name = 'Товаровед')"));
    // The very invoice refused a moment ago is saved on the administrator's server, so the invoice
    // itself was not the obstacle.
    EXPECT_EQ(Result(Post("/SAVEOUTINVOICE", "{\"ID_DB_USER\":" + admin + ",\"ID\":" + QByteArray::number(outInv) + "}")),
              QStringLiteral("SUCCESS|"));
}

// Checks that a save through the server applies the same rules on repeated marks as the window
// does. A clash is worded by where the other mark is: on another row of the invoice, or on the
// same row.
TEST_F(HttpServerTest, MarksSaveRefusesWhatTheInvoiceWindowRefuses)
{
    // An invoice with a row holding marks and another row.
    const auto r = LkRows(DB(), nullptr,
                          QStringLiteral("select first 1 m.id_in_invoices_rows, r.id_in_invoices, m.sgtin, "
                                         "(select first 1 o.id from in_invoices_rows o where o.id_in_invoices = "
                                         "r.id_in_invoices and o.id <> r.id) other from in_invoices_marks m join "
                                         "in_invoices_rows r on r.id = m.id_in_invoices_rows where m.sgtin is not null and "
                                         "exists (select 1 from in_invoices_rows o where o.id_in_invoices = r.id_in_invoices "
                                         "and o.id <> r.id) order by m.id"));
    ASSERT_FALSE(r.empty());
    const QByteArray row = QByteArray::number(LkInt64(r[0]["id_in_invoices_rows"]));
    const QByteArray other = QByteArray::number(LkInt64(r[0]["other"]));
    const QByteArray inv = QByteArray::number(LkInt64(r[0]["id_in_invoices"]));
    const QByteArray sgtin = r[0]["sgtin"].ToString().toUtf8();
    // Gives the row a code and a box number known to the cases below. It is inserted before the
    // marks are counted, so it belongs to the count that must not change.
    Exec(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode, boxnumber) values (") +
         QString::fromLatin1(row) + QStringLiteral(", 'CODE-OF-ROW', '046000000000000099')"));
    const QString marksOfInvoice = QStringLiteral("select count(*) from in_invoices_marks m join in_invoices_rows r on r.id = "
                                                  "m.id_in_invoices_rows where r.id_in_invoices = ") + QString::fromLatin1(inv);
    const int64_t before = Value(marksOfInvoice);
    const QByteArray head = "{\"ID_DB_USER\":" + QByteArray::number(UserID("ADMIN")) + ",\"ID\":" + inv;
    const QByteArray base = head + ",\"DATA\":[";
    struct Case {
        QByteArray Data;
        QString Message;
    };
    // The clashes cover all three kinds of code. The last case puts one box number on two rows of
    // the same request: the second row must be checked against what the first has just added, not
    // only against what was stored before.
    const Case refusals[] = {
        {"{\"ID\":" + other + ",\"MARKS_NEW\":[{\"SGTIN\":\"" + sgtin + "\"}]}",
         QStringLiteral("Данный SGTIN уже найден в других товарах в накладной!")},
        {"{\"ID\":" + other + ",\"MARKS_NEW\":[{\"SSCC\":\"046000000000000099\"}]}",
         QStringLiteral("Данный SSCC уже найден в других товарах в накладной")},
        {"{\"ID\":" + other + ",\"MARKS_NEW\":[{\"BARCODE\":\"CODE-OF-ROW\"}]}",
         QStringLiteral("Данная марка уже найдена в других товарах в наклданой!")},
        {"{\"ID\":" + row + ",\"MARKS_NEW\":[{\"SGTIN\":\"" + sgtin + "\",\"BARCODE\":\"NEW-CODE\"}]}",
         QStringLiteral("Данный SGTIN уже внесён в текущий список!")},
        // Twice in one request: the second is refused, and the first goes with it.
        {"{\"ID\":" + other + ",\"MARKS_NEW\":[{\"BARCODE\":\"TWICE\"},{\"BARCODE\":\"TWICE\"}]}",
         QStringLiteral("Данная марка уже внесена в текущий список!")},
        {"{\"ID\":" + row + ",\"MARKS_NEW\":[{\"SSCC\":\"046000000000000123\"}]},{\"ID\":" + other +
             ",\"MARKS_NEW\":[{\"SSCC\":\"046000000000000123\"}]}",
         QStringLiteral("Данный SSCC уже найден в других товарах в накладной")},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.Data.constData());
        EXPECT_EQ(Result(Post("/SAVEININVOICE", base + c.Data + "]}")), QStringLiteral("ERROR|") + c.Message);
        EXPECT_EQ(Value(marksOfInvoice), before);
    }
    // A mark deleted in the same request is free for another row.
    const QByteArray freed = QByteArray::number(
        Value(QStringLiteral("select id from in_invoices_marks where barcode = 'CODE-OF-ROW' and id_in_invoices_rows = ") +
              QString::fromLatin1(row)));
    // The same code on the same row was refused above. It passes now only because deletions are
    // applied before new marks are checked; in the other order the save would still find the old
    // mark.
    EXPECT_EQ(Result(Post("/SAVEININVOICE", head + ",\"MARKS_DELETED\":[" + freed + "],\"DATA\":[{\"ID\":" +
                                                other + ",\"MARKS_NEW\":[{\"BARCODE\":\"CODE-OF-ROW\"}]}]}")),
              QStringLiteral("SUCCESS|"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from in_invoices_marks where barcode = 'CODE-OF-ROW' and "
                                   "id_in_invoices_rows = ") + QString::fromLatin1(other)),
              1);
    // One mark deleted and one added: the invoice has as many as before.
    EXPECT_EQ(Value(marksOfInvoice), before);
}

// The outgoing counterpart, with more in the way: a mark must belong to its batch, the invoice may
// be held by another save, its date may be too old for the user, and its reason may forbid marks.
// The conditions are set up one after another on the same invoice, and the count of marks tells
// whether anything was written.
TEST_F(HttpServerTest, OutgoingMarksSaveRefusesWhatTheOutgoingWindowRefuses)
{
    // A sale of several rows whose first row holds a pack's mark; another
    // row of it, and a row of another invoice.
    Exec(QStringLiteral("insert into out_invoices_marks (id_out_invoices_rows, barcode, sgtin) select min(id), "
                        "'0104600000000017211HTTPPACK0001', '04600000000017HTTPPACK0001' from out_invoices_rows "
                        "where id_out_invoices = (select min(id_out_invoices) from out_invoices_rows group by "
                        "id_out_invoices having count(*) > 1 order by 1 rows 1)"));
    // Finds the mark just inserted by its code and takes two more rows with it: another one of the
    // same invoice and one of a different invoice. The cases need both.
    const auto r = LkRows(DB(), nullptr,
                          QStringLiteral("select m.id_out_invoices_rows, r.id_out_invoices, m.sgtin, (select first 1 o.id from "
                                         "out_invoices_rows o where o.id_out_invoices = r.id_out_invoices and o.id <> r.id) "
                                         "other, (select first 1 f.id from out_invoices_rows f where f.id_out_invoices <> "
                                         "r.id_out_invoices) foreign_row from out_invoices_marks m join out_invoices_rows r on "
                                         "r.id = m.id_out_invoices_rows where m.sgtin = '04600000000017HTTPPACK0001'"));
    ASSERT_FALSE(r.empty());
    const QByteArray row = QByteArray::number(LkInt64(r[0]["id_out_invoices_rows"]));
    const QByteArray other = QByteArray::number(LkInt64(r[0]["other"]));
    const QByteArray foreign = QByteArray::number(LkInt64(r[0]["foreign_row"]));
    const QString inv = QString::number(LkInt64(r[0]["id_out_invoices"]));
    const QByteArray sgtin = r[0]["sgtin"].ToString().toUtf8();
    const QString marksOfInvoice = QStringLiteral("select count(*) from out_invoices_marks m join out_invoices_rows r on r.id = "
                                                  "m.id_out_invoices_rows where r.id_out_invoices = ") + inv;
    const int64_t before = Value(marksOfInvoice);
    const QByteArray head = "{\"ID_DB_USER\":" + QByteArray::number(UserID("ADMIN")) + ",\"ID\":" + inv.toUtf8();
    // Builds a complete body for a single row. Marks is the inside of the array, so several marks
    // are passed in one text with commas between them.
    auto data = [&](const QByteArray& Row, const QByteArray& Marks) {
        return head + ",\"DATA\":[{\"ID\":" + Row + ",\"MARKS_NEW\":[" + Marks + "]}]}";
    };
    // The shop asks that a mark shipped be one of its batch's (by default):
    // a stranger is refused before the mark list's checks.
    EXPECT_EQ(Result(Post("/SAVEOUTINVOICE", data(other, "{\"BARCODE\":\"TWICE\"},{\"BARCODE\":\"TWICE\"}"))),
              QStringLiteral("ERROR|Не найдена марка в данной карточке. Отгрузка невозможна!"));
    TMyDBIniFile shared(DB());
    // With the batch check on, the made-up codes below would all stop at it and never reach the
    // checks meant here. The setting is kept in the shared database, so it is switched back on at
    // the end of the case.
    shared.SetMDLPNeedCheckMarksOutInvoices(false);
    struct Case {
        QByteArray Body;
        QString Message;
    };
    const Case refusals[] = {
        {data(foreign, "{\"BARCODE\":\"NEW-CODE\"}"), QStringLiteral("Неверно указан ID строки документа")},
        {data(other, "{\"SGTIN\":\"" + sgtin + "\"}"), QStringLiteral("Данный SGTIN уже найден в других товарах в накладной!")},
        {data(row, "{\"SGTIN\":\"" + sgtin + "\"}"), QStringLiteral("Данный SGTIN уже внесён в текущий список!")},
        {data(other, "{\"BARCODE\":\"TWICE\"},{\"BARCODE\":\"TWICE\"}"),
         QStringLiteral("Данная марка уже внесена в текущий список!")},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.Body.constData());
        EXPECT_EQ(Result(Post("/SAVEOUTINVOICE", c.Body)), QStringLiteral("ERROR|") + c.Message);
        EXPECT_EQ(Value(marksOfInvoice), before);
    }
    // Another save holding the invoice: the window's words.
    {
        // An update that sets a column to itself changes nothing, but in Firebird it holds the
        // record until its transaction ends. The server must answer with a refusal rather than
        // wait: the rollback comes only after the answer, so an endless wait would never finish.
        auto otherDb = NewConnection();
        TFbTransaction tr(nullptr, otherDb.get());
        tr.StartTransaction();
        LkExec(otherDb.get(), &tr, QStringLiteral("update out_invoices set doc_status = doc_status where id = ") + inv);
        // The text is compared whole, including its line breaks: there is a single one after the
        // first sentence here, while the incoming invoice's message has two.
        EXPECT_EQ(Result(Post("/SAVEOUTINVOICE", data(other, "{\"BARCODE\":\"NEW-CODE\"}"))),
                  QStringLiteral("ERROR|Данный документ с ID = ") + inv +
                      QStringLiteral(" заблокирован другим пользователем!\rВозможно, он сейчас сохраняется.\rПовторите операцию позже."));
        // Gives the invoice free again; the updates and saves further down need to write to it.
        tr.Rollback();
    }
    // The merchandiser's workstation may not change an older invoice without
    // the right to; the invoice of today it may.
    const QString group = QStringLiteral("(select id_db_users_groups from db_users where name = 'Товаровед')");
    // Clears the group's other rules on outgoing invoices, among them a refusal of editing left by
    // an earlier case. That one would answer first and hide the rule on old dates.
    Exec(QStringLiteral("delete from db_policies where name starting with 'OPER:OUT_INVOICES' and id_db_users_groups = ") + group);
    // rdb$database has exactly one row, so the select inserts exactly one policy.
    Exec(QStringLiteral("insert into db_policies (name, id_db_users_groups, enabled) select 'OPER:OUT_INVOICES:EDIT:OLD_DATE', ") +
         group + QStringLiteral(", 0 from rdb$database"));
    // The original date is kept as a text and written back in quotes afterwards.
    const QString date = LkValue(DB(), nullptr, QStringLiteral("select date_doc from out_invoices where id = ") + inv).ToString();
    // A template for any SQL date expression; it is used for five days ago, for today and for the
    // original date.
    const QString dated = QStringLiteral("update out_invoices set date_doc = %1 where id = ") + inv;
    Exec(dated.arg(QStringLiteral("dateadd(-5 day to current_date)")));
    const QByteArray merchandiserHead = "{\"ID_DB_USER\":" + QByteArray::number(UserID("Товаровед")) + ",\"ID\":" + inv.toUtf8();
    const QByteArray mark = ",\"DATA\":[{\"ID\":" + other + ",\"MARKS_NEW\":[{\"BARCODE\":\"MERCH-CODE\"}]}]}";
    {
        const auto merchandiser = ServerAs("Товаровед");
        EXPECT_EQ(Result(PostTo(*merchandiser, "/SAVEOUTINVOICE", merchandiserHead + mark)),
                  QStringLiteral("ERROR|Ограничение доступа к старым документам"));
        EXPECT_EQ(Value(marksOfInvoice), before);
        // The same request on the same server now succeeds. Only the date was changed, so it is
        // read anew for the request and not remembered from the refusal.
        Exec(dated.arg(QStringLiteral("current_date")));
        EXPECT_EQ(Result(PostTo(*merchandiser, "/SAVEOUTINVOICE", merchandiserHead + mark)), QStringLiteral("SUCCESS|"));
    }
    Exec(dated.arg(QLatin1Char('\'') + date + QLatin1Char('\'')));
    // Of all the saves so far only the merchandiser's on today's date went through, and it brought
    // one mark.
    EXPECT_EQ(Value(marksOfInvoice), before + 1);
    // A reason that forbids marked goods refuses new ones.
    const QString reason = QStringLiteral("update doc_reasons set mdlp_out_disabled = %1 where id = (select id_doc_reasons from "
                                          "out_invoices where id = ") + inv + QLatin1Char(')');
    // The flag sits on the reason, which other invoices may share, so it is set back right after
    // the refusal.
    Exec(reason.arg(1));
    EXPECT_EQ(Result(Post("/SAVEOUTINVOICE", data(other, "{\"BARCODE\":\"BANNED\"}"))),
              QStringLiteral("ERROR|Данное основание в списке запрещенных в отгрузке товаров с марками, сохранение невозможно!"));
    Exec(reason.arg(0));
    shared.SetMDLPNeedCheckMarksOutInvoices(true);
    EXPECT_EQ(Value(marksOfInvoice), before + 1);
}

// The request carries no marks at all, only the user and the invoice. The conflict must be
// reported all the same, because saving the header alone already needs the record.
TEST_F(HttpServerTest, ASecondWriterGetsTheLockConflict)
{
    const int64_t inv = Value(QStringLiteral("select max(id) from in_invoices"));
    auto other = NewConnection();
    TFbTransaction tr(nullptr, other.get());
    tr.StartTransaction();
    LkExec(other.get(), &tr, QStringLiteral("update in_invoices set doc_status = doc_status where id = ") + QString::number(inv));
    const QString r = Result(Post("/SAVEININVOICE", "{\"ID_DB_USER\":" + QByteArray::number(UserID("ADMIN")) + ",\"ID\":" +
                                                        QByteArray::number(inv) + "}"));
    // The invoice window's refusal when another saves the invoice.
    EXPECT_EQ(r, QStringLiteral("ERROR|Данный документ с ID = ") + QString::number(inv) +
                     QStringLiteral(" заблокирован другим пользователем!\r\rВозможно, он сейчас сохраняется.\rПовторите операцию позже."));
    tr.Rollback();
}

// Counts database attachments before, during and after a load. Idle sockets must neither block
// other requests nor cost attachments, and the requests themselves may leave only as many as ran
// at once.
TEST_F(HttpServerTest, IdleConnectionsAndAttachmentsDoNotPileUp)
{
    const int64_t baseline = MonAttachments();
    // 200 idle connections, eight from each of 25 other addresses.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        // The last part is 1 + i / 8 in whole numbers: 0 to 7 give 1, 8 to 15 give 2, and 192 to
        // 199 give 25. The requests below come from yet another address, so they don't share a
        // place with the idle ones.
        const QByteArray from = "127.0.4." + QByteArray::number(1 + i / 8);
        const int s = HttpTestConnect(s_server->Port(), from.constData());
        if (s >= 0)
            idle.push_back(s);
    }
    // Asked while the idle connections are still open.
    EXPECT_EQ(Get("/TEST").Status, 200);
    std::vector<std::thread> threads;
    // Raised by four threads at once, hence atomic. The threads only count their successes; the
    // check is made once, on the main thread.
    std::atomic<int> good{0};
    // Four at a time from this address: the daemon frees a closed
    // connection's place a moment after the client sees the close.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Ten requests in a row on each of four threads make the 40 expected below.
            for (int k = 0; k < 10; ++k)
                if (Result(Post("/GETININVOICELIST", "{}")).startsWith(QStringLiteral("SUCCESS")))
                    ++good;
        });
    // The total is read only after all threads have ended.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 40);
    for (int s : idle)
        ::close(s);
    // The four requesters' attachments wait warm in the pool, no more; they
    // close with the pool's idle ones.
    EXPECT_LE(MonAttachments(), baseline + 4);
    // Until this call the pool may keep up to one attachment per thread. After it the count must
    // be back at the baseline, which shows that none of them was still held by a request.
    CloseIdleAttachments();
    EXPECT_LE(MonAttachments(), baseline);
}

// Lets a client that shares no code with this program read the replies. The script ends with an
// error as soon as a reply isn't valid JSON.
TEST_F(HttpServerTest, PythonClientParsesEveryReply)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not available";
    // All six requests go through one connection object, so a reply with a wrong length would
    // disturb the next one. A request without a body is sent as GET, the others as POST. Three of
    // the six are refused by their endpoint, and those answers must be valid JSON too.
    const QString script = QStringLiteral(R"(
import http.client, json, sys
port = int(sys.argv[1])
key = sys.argv[2]
c = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
n = 0
for path, body in [('/TEST', None), ('/GETININVOICELIST', '{}'), ('/GETOUTINVOICELIST', '{}'),
                   ('/GETININVOICE', '{"ID":0}'), ('/GETCARDSQUERY', 'abc'), ('/SAVECASHDOC', '{}')]:
    c.request('POST' if body else 'GET', path, body=body, headers={'Authorization': 'Bearer ' + key})
    r = c.getresponse()
    json.loads(r.read().decode('utf-8'))
    n += 1
print(n)
)");
    TTestProcess p;
    // With "-c" the script's own arguments start at index 1: the port, then the key.
    p.start(python, {QStringLiteral("-c"), script, QString::number(s_server->Port()), QString::fromLatin1(kHttpTestKey)});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "6");
}

// First the options alone, through the function that reports what is wrong with them, then a
// server started with them. No fixture is used, so the application object has to be made here.
TEST(HttpServerOptions, EveryAddressAsksALongKey)
{
    EnsureHttpTestApp();
    quint16 port = 0;
    THttpServerOptions o;
    // A number with a letter behind it is refused whole, not read as 80. No key is set yet either,
    // so the message also shows that the port is checked first.
    o.Port = QStringLiteral("80a");
    EXPECT_EQ(HttpServerOptionsError(o, port), QStringLiteral("Неверно указан порт HTTP-сервера: 80a"));
    // Without a key, or with a short one, the server does not start on 127.0.0.1 either.
    o.Port = QStringLiteral(" 8085 ");
    for (const QString& bind : {QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0")}) {
        o.BindAddress = bind;
        o.AccessToken.clear();
        EXPECT_EQ(HttpServerOptionsError(o, port), QStringLiteral("Не задан ключ доступа HTTP-сервера"));
        o.AccessToken = QStringLiteral("x");
        EXPECT_EQ(HttpServerOptionsError(o, port), QStringLiteral("Ключ доступа HTTP-сервера короче 16 знаков"));
        // 15 characters, one short of the 16 required: the limit itself is tested, not only a key
        // that is plainly too short.
        o.AccessToken = QStringLiteral("0123456789abcde");
        EXPECT_EQ(HttpServerOptionsError(o, port), QStringLiteral("Ключ доступа HTTP-сервера короче 16 знаков"));
    }
    o.AccessToken = QString::fromLatin1(kHttpTestKey);
    // An empty text means the options are good. The port has been filled in as a number by then,
    // with the spaces around " 8085 " dropped.
    EXPECT_EQ(HttpServerOptionsError(o, port), QString());
    EXPECT_EQ(port, 8085);
    // Bound to every address: the key is asked of each request.
    THttpServer s;
    // Port 0 lets the system choose a free one, so the case can't collide with another server. The
    // real number is known only after Start, from Port.
    o.Port = QStringLiteral("0");
    s.Start(o);
    // Remembered because Port gives 0 after Stop, and the last check still has to knock at the old
    // port.
    const quint16 bound = s.Port();
    ASSERT_NE(bound, 0);
    EXPECT_EQ(s.StatusText(), QStringLiteral("HTTP-сервер: 0.0.0.0:") + QString::number(bound));
    const THttpAnswer none = HttpTestRaw(s.Port(), HttpTestRequest("GET", "/TEST", QByteArray()));
    EXPECT_EQ(none.Status, 401);
    EXPECT_EQ(none.Text(), QStringLiteral("Неверный ключ доступа"));
    // The right key without its last character: a key that merely begins the right one is refused
    // like no key at all.
    EXPECT_EQ(HttpTestRaw(s.Port(), HttpTestRequest("GET", "/TEST", QByteArray(), "Authorization: Bearer " + kHttpTestKey.chopped(1) + "\r\n")).Status, 401);
    EXPECT_EQ(HttpTestRaw(s.Port(), HttpTestRequest("GET", "/TEST", QByteArray(), kHttpTestAuth)).Status, 200);
    s.Stop();
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.Port(), 0);
    // No connection can be made any more, so Stop has really closed the listening socket and not
    // only changed the state shown.
    EXPECT_EQ(HttpTestConnect(bound), -1);
}

// Members are masked by name, while the ID, which identifies no person, stays readable. One value
// contains an escaped quote: taking it for the end of the text would leave the rest of the value
// in the log.
TEST(HttpServerOptions, LogMasksPersonalValues)
{
    const QString masked = HttpMaskForLog(QStringLiteral(
        "{\"EMAIL\":\"a@b.ru\",\"RECEPT_SERIA\":\"12\",\"MARK_BARCODE\":\"MDEw\",\"EGAISSIGN\":\"x\\\"y\",\"ID\":5,"
        "\"AccessToken\":\"t\"}"));
    EXPECT_EQ(masked, QStringLiteral("{\"EMAIL\":\"***\",\"RECEPT_SERIA\":\"***\",\"MARK_BARCODE\":\"***\",\"EGAISSIGN\":\"***\","
                                     "\"ID\":5,\"AccessToken\":\"***\"}"));
    // Quotes and line breaks in a message are escaped, so an error text of any wording still makes
    // valid JSON.
    EXPECT_EQ(HttpErrorEnvelope(QStringLiteral("a\"b\nc")), QByteArray("{\"RESULT\":\"ERROR\",\"RESULT_TEXT\":\"a\\\"b\\nc\"}"));
}

// Turns the program's own HTTP clients on the server, with settings in a temporary file, and
// compares what they return with the direct path. It ends with a second server that has another
// key.
TEST_F(HttpServerTest, OurOwnClientsAskThisServer)
{
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("local.ini")));
    ini.SetHTTPClientActive(true);
    // With direct access allowed the client could take its answer from the database, and the case
    // would compare the direct path with itself.
    ini.SetHTTPClientCanUseDirectAccess(false);
    ini.SetHTTPClientHost(QStringLiteral("127.0.0.1"));
    ini.SetHTTPClientPort(QString::number(s_server->Port()));
    ini.SetHTTPClientTimeout(10);
    SetHttpClientAccessToken(&ini, QString::fromLatin1(kHttpTestKey));
    // The mark's state, by SGTIN and by the full mark with its group separator.
    const auto rows = LkRows(DB(), nullptr,
                             QStringLiteral("select first 1 id_in_invoices_rows, barcode, sgtin from in_invoices_marks "
                                            "where sgtin is not null and barcode is not null order by id"));
    ASSERT_FALSE(rows.empty());
    TMarks direct(DB());
    TMarks remote(DB(), nullptr, &ini);
    // Both objects get the same request; only the one that was given the settings goes through the
    // server.
    for (auto [code, type] : {std::pair{LkStr(rows[0]["sgtin"]), mtSGTIN}, std::pair{LkStr(rows[0]["barcode"]), mtMark}}) {
        TMarkStatusRequest r;
        r.Code = code;
        r.MarkType = type;
        r.RowID = LkInt64(rows[0]["id_in_invoices_rows"]);
        const TMarkStatus d = direct.MarkStatusDirect(r);
        const TMarkStatus h = remote.MarkStatus(r);
        EXPECT_EQ(h.ID_MARK, d.ID_MARK);
        EXPECT_EQ(h.ID_GOODS, d.ID_GOODS);
        EXPECT_EQ(int(h.Status), int(d.Status));
        EXPECT_EQ(h.QUANTITY_OUT, d.QUANTITY_OUT);
    }
    // The batch choice through the picker's client.
    const QString barcode = LkStr(LkValue(DB(), nullptr, QStringLiteral("select first 1 g.barcode from goods g where g.barcode is not null and exists (select 1 from in_invoices_rows r where r.id_goods = g.id) order by g.id")));
    TClientDataSet local, viaServer;
    GetCardsQueryLocal(&local, barcode, ctBarcode, nullptr, 0, false, 0, 0, DB());
    TCardsQueryCall c;
    c.Request.FilterCode = barcode;
    c.Request.FilterType = ctBarcode;
    c.CDS = &viaServer;
    c.LocalIni = &ini;
    c.Model = DB();
    QStringList alerts;
    c.OnAlert = [&](const QString& m, const QString&, int) { alerts << m; };
    // The result says where the rows came from. Equal counts alone would not show that the server
    // was asked, so this is checked as well; the collected alerts explain a failure.
    EXPECT_EQ(GetCardsQueryClient(c), cqRemote) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(viaServer.RecordCount(), local.RecordCount());
    // A server with another key: the client's key is refused, that key passes.
    THttpServerOptions o;
    o.Active = true;
    o.AccessToken = QStringLiteral("another-key-of-the-shop-01");
    THttpServer keyed;
    // The model and the user are handed over before Start, so the server has them when the first
    // request arrives.
    keyed.SetModel(*DB(), UserID("ADMIN"));
    o.Port = QStringLiteral("0");
    keyed.Start(o);
    ini.SetHTTPClientPort(QString::number(keyed.Port()));
    THttpPeerRequest t;
    t.Method = QStringLiteral("GET");
    t.Proc = QStringLiteral("test");
    // The settings still hold the first server's key, so the new server refuses it, and the client
    // reports that as an exception rather than an empty answer.
    EXPECT_THROW(HttpClientQueryData(t, &ini), Exception);
    SetHttpClientAccessToken(&ini, o.AccessToken);
    EXPECT_TRUE(HttpClientQueryData(t, &ini).contains(QStringLiteral("Тест пройден")));
    // The key is not kept in the settings file as it was typed; reading the entry directly must
    // not give the key itself.
    EXPECT_NE(ini.ReadString(QStringLiteral("httpclient"), QStringLiteral("AccessToken"), QString()), o.AccessToken);
}


// Goes through the server's own table of endpoints for three users, so an endpoint added there is
// checked without a change here. Until it is also put into the set of document paths, a new one is
// expected to be open to the cashier.
TEST_F(HttpServerTest, RequestsAreAnsweredOnlyWhatTheUsersWindowsShowOrSave)
{
    ResetMerchandiserDocumentRules();
    // (That the program registers every key asked here is DemoRightsTest's.)
    int count = 0;
    const THttpEndpointInfo* endpoints = HttpEndpoints(count);
    ASSERT_GT(count, 0);
    // Past the frame a body of no use is answered 200 with the endpoint's own error.
    const auto body = [](const QByteArray& Path) -> QByteArray {
        return Path == "/GETCARDSQUERY" ? QByteArray("{\"FilterCode\":\"-\",\"FilterType\":2}") : QByteArray("{}");
    };
    const QSet<QByteArray> documents{"/GETININVOICELIST", "/GETOUTINVOICELIST", "/GETININVOICE",
                                     "/GETOUTINVOICE",    "/SAVEININVOICE",     "/SAVEOUTINVOICE"};
    // Taken from the table and not written out, so the user who may do nothing is refused at new
    // endpoints too.
    QSet<QByteArray> all;
    for (int i = 0; i < count; ++i)
        all << QByteArray(endpoints[i].Path);
    // The cashier sells and checks marks, but opens no invoice and no
    // register; the club manager has none of it; the merchandiser all.
    const struct {
        const char* User;
        QSet<QByteArray> Refused;
    } users[] = {{"Кассир", documents}, {"Менеджер клуба", all}, {"Товаровед", {}}};
    // The refusal's text is taken from the same table as the path, so each endpoint must answer
    // with its own words. For the others 200 is enough: it means the rights were passed, even if
    // the endpoint then reports an error about the poor body.
    for (const auto& u : users) {
        const auto server = ServerAs(u.User);
        for (int i = 0; i < count; ++i) {
            const QByteArray path = endpoints[i].Path;
            SCOPED_TRACE(std::string(u.User) + " " + path.constData());
            const THttpAnswer a = PostTo(*server, path, body(path));
            if (u.Refused.contains(path)) {
                EXPECT_EQ(a.Status, 403);
                EXPECT_EQ(Result(a), QStringLiteral("ERROR|") + QString::fromUtf8(endpoints[i].Refusal));
            } else {
                EXPECT_EQ(a.Status, 200) << a.Body.constData();
            }
        }
    }
    // Switched off, the user or the group, after the server started: every
    // request is refused, read or write, with a body or without.
    const auto merchandiser = ServerAs("Товаровед");
    const QString group = QStringLiteral("update db_users_groups set isdisabled = %1 where id = (select id_db_users_groups "
                                         "from db_users where name = 'Товаровед')");
    // An empty body is tried as well. It normally gives 400, so a 401 shows that the user is
    // checked before the body. The user and the group are again switched off one at a time.
    for (const QString& off : {QStringLiteral("update db_users set isdisabled = %1 where name = 'Товаровед'"), group}) {
        Exec(off.arg(1));
        for (int i = 0; i < count; ++i)
            for (const QByteArray& b : {body(endpoints[i].Path), QByteArray()}) {
                SCOPED_TRACE(std::string(endpoints[i].Path) + " " + b.constData());
                const THttpAnswer a = PostTo(*merchandiser, endpoints[i].Path, b);
                EXPECT_EQ(a.Status, 401);
                EXPECT_EQ(Result(a), QStringLiteral("ERROR|") + HttpUserOffText());
            }
        Exec(off.arg(0));
    }
    // The same server, without a restart, serves the user again once both switches are back: the
    // state is read for each request and not kept from the refusals.
    EXPECT_EQ(PostTo(*merchandiser, "/GETININVOICELIST", "{}").Status, 200);
}

// Checks that a save leaves the trace of the user whose server took it: on the headers of both
// kinds of invoices, and on a new receipt with its rows.
TEST_F(HttpServerTest, EverySaveNamesTheKeysUserInTheDocument)
{
    // A refusal of sales left by an earlier case would otherwise stop the receipt at the end with
    // a 403.
    ResetMerchandiserDocumentRules();
    const int64_t merchandiserID = UserID("Товаровед");
    const QByteArray merchandiser = QByteArray::number(merchandiserID);
    const auto server = ServerAs("Товаровед");
    // The marks of an incoming and of an outgoing invoice whose header names
    // no user (as an imported one may): the save stamps the header as a
    // window's save does, with the user, a new change stamp and its time.
    for (const char* table : {"in_invoices", "out_invoices"}) {
        SCOPED_TRACE(table);
        const QString t = QString::fromLatin1(table);
        const int64_t id = Value(QStringLiteral("select max(id) from ") + t);
        Exec(QStringLiteral("update %1 set id_db_users = null where id = %2").arg(t).arg(id));
        const TDocStamp before = ReadDocStampNow(t, id);
        // Makes sure the header really names nobody now; otherwise the name found after the save
        // could be an older one.
        ASSERT_TRUE(before.Who.isEmpty());
        const QByteArray path = t == QLatin1String("in_invoices") ? "/SAVEININVOICE" : "/SAVEOUTINVOICE";
        // No marks are sent, so the stamp must come from the save itself and not from a change to
        // the rows.
        EXPECT_EQ(Result(PostTo(*server, path, "{\"ID_DB_USER\":" + merchandiser + ",\"ID\":" + QByteArray::number(id) + "}")),
                  QStringLiteral("SUCCESS|"));
        const TDocStamp after = ReadDocStampNow(t, id);
        EXPECT_EQ(Value(QStringLiteral("select id_db_users from %1 where id = %2").arg(t).arg(id)), merchandiserID);
        EXPECT_EQ(after.Who, QStringLiteral("Товаровед"));
        // Anyone who had read the document before this save can tell by the changed stamp that it
        // has been written since.
        EXPECT_NE(after.Stamp, before.Stamp);
    }
    // A receipt: the document and its rows name the seller.
    const TJson j = PostTo(*server, "/SAVECASHDOC", ReceiptRequest() + "}").Json();
    // The receipt was sent without ID_DB_USER, so the seller found below can only come from the
    // server's own user.
    ASSERT_EQ(j["RESULT"], "SUCCESS") << JsonWrite(j);
    const QString receipt = QString::fromStdString(j["ID_INVOICE"].get<std::string>());
    EXPECT_EQ(Value(QStringLiteral("select id_db_users from out_invoices where id = ") + receipt), merchandiserID);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from out_invoices_rows where id_out_invoices = %1 and id_db_users "
                                   "is distinct from %2").arg(receipt).arg(merchandiserID)),
              0);
}
