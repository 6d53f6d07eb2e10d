// The writing endpoints of the built-in HTTP server: a receipt printed on
// another workstation, and the marks of an incoming or outgoing invoice.
#include "cash/CashSave.h"
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "datamodule/LookupSql.h"
#include "docs_in/InInvoiceMarksWrite.h"
#include "exchange/HttpServer.h"
#include "exchange/HttpServerEndpoints.h"
#include "settings/Rights.h"

namespace {
// Whether the user exists, neither the user nor the group is disabled and
// the group holds the key (the rules read anew on the request's attachment).
bool UserHolds(TFbDatabase* DB, TFbTransaction* TR, int64_t UserID, const QString& Key)
{
    const auto rows = LkRows(DB, TR,
                             QStringLiteral("select u.id_db_users_groups from db_users u join db_users_groups g on g.id = "
                                            "u.id_db_users_groups where u.id = :id and coalesce(u.isdisabled, 0) = 0 and "
                                            "coalesce(g.isdisabled, 0) = 0"),
                             {{QStringLiteral("id"), Variant(UserID)}});
    if (rows.empty())
        return false;
    const int64_t group = LkInt64(rows.front()["id_db_users_groups"]);
    if (group == 0)
        return false;
    LoadGroupPolicies(DB, group);
    return CheckPolicyAccess(Key, group);
}

// A write acts as the user who started the server on this workstation (the
// holder of its key); a request naming another user is refused.
int64_t KeyUser(const THttpCall& Call, int64_t Named)
{
    const int64_t user = Call.Server->UserID();
    if (Named != 0 && Named != user)
        throw EHttpRefused(QStringLiteral("ID_DB_USER запроса не совпадает с пользователем этого рабочего места"));
    return user;
}

double floatOf(const TJson& Doc, const char* Name)
{
    return StrToFloatProtected(HttpField(Doc, Name));
}
int32_t httpServerSaveInt32Of(const TJson& Doc, const char* Name)
{
    const int64_t v = HttpInt64(HttpField(Doc, Name));
    return v < INT32_MIN || v > INT32_MAX ? 0 : int32_t(v);
}
int64_t idOf(const TJson& Doc, const char* Name)
{
    return HttpInt64(HttpField(Doc, Name));
}
}  // namespace

// ---------------------------------------------------------------- /SAVECASHDOC

QByteArray HttpSaveCashDoc(THttpCall& Call)
{
    TClientDataSet rows;
    const TJson& doc = HttpDoc(Call);
    const QString packet = HttpField(doc, "DataSet");
    if (packet.isEmpty())
        throw Exception(QStringLiteral("Не найден тэг \"DataSet\""));
    try {
        CDSFromBase64(packet, &rows);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Ошибка распаковки таблицы: ") + e.Message());
    }
    if (!rows.Active())
        throw Exception(QStringLiteral("Таблица с данными по чеку не открыта"));
    if (rows.IsEmpty())
        throw Exception(QStringLiteral("Таблица с данными по чеку пуста"));
    TCashDocArgs a;
    a.DocReason = idOf(doc, "DOCREASON");
    a.Storage = idOf(doc, "STORAGE");
    a.ClientID = idOf(doc, "ID_ORG_TO");
    a.ClientName = HttpField(doc, "NAME_ORG_TO");
    a.Discount = floatOf(doc, "MARGINPERCENT");
    a.DiscountWithSummary = floatOf(doc, "MARGINWITHSUMMARY");
    a.Summary = floatOf(doc, "SUMMARY");
    a.PayType = httpServerSaveInt32Of(doc, "PAYTYPE");
    a.ClientType = httpServerSaveInt32Of(doc, "CLIENTTYPE");
    a.EgaisSign = HttpField(doc, "EGAISSIGN");
    a.EgaisURL = HttpField(doc, "EGAISURL");
    a.EgaisChequeData = HttpField(doc, "EGAISCHEQUEDATA");
    a.AddInfo = HttpField(doc, "ADDINFO");
    a.InfoPreq = HttpField(doc, "INFOPREQ");
    a.EMail = HttpField(doc, "EMAIL");
    a.Answers.SerialNumber = HttpField(doc, "CASHSERIALNUMBER");
    a.Answers.Session = HttpField(doc, "CASHSESSION");
    a.Answers.NumberDoc = httpServerSaveInt32Of(doc, "CASHNUMBERDOC");
    a.Answers.SerialNumberFN = HttpField(doc, "CASHSERIALNUMBERFN");
    a.Answers.RegNumberFN = HttpField(doc, "CASHREGNUMBERFN");
    a.Answers.NumberDocFN = HttpField(doc, "CASHNUMBERDOCFN");
    a.Answers.SignDocFN = HttpField(doc, "CASHSIGNDOCFN");
    a.UserID = KeyUser(Call, idOf(doc, "ID_DB_USER"));
    a.CouponTypeGenerated = idOf(doc, "DSC_CP_T_ID_GENERATED");
    a.CouponGUIDGenerated = HttpField(doc, "DSC_CP_GUID_GENERATED");
    a.CouponUsed = idOf(doc, "DSC_CP_ID_USED");
    a.ReceptSeria = HttpField(doc, "RECEPT_SERIA");
    a.ReceptNumber = HttpField(doc, "RECEPT_NUMBER");
    a.ReceptDate = StrToDateProtected(HttpField(doc, "RECEPT_DATE"));
    a.PaymentID = idOf(doc, "ID_PAYMENT");
    // The seller is the key's user, who must be one who may sell.
    {
        THttpAttachment link(Call.Server);
        TFbTransaction tr(nullptr, link.DB());
        HttpSetTransaction(tr, false);
        tr.StartTransaction();
        if (!UserHolds(link.DB(), &tr, a.UserID, QStringLiteral("OPER:CASH_INVOICES")))
            throw Exception(QStringLiteral("У данного пользователя нет прав на сохранение чека"));
    }
    TFbDatabase model;
    model.AssignConnectionParams(Call.Server->Model());
    const TCashSaveResult r = SaveCashDoc(&model, a, rows);
    QByteArray out = QByteArrayLiteral("{\"RESULT\":\"SUCCESS\",\"ID_INVOICE\":\"") + QByteArray::number(a.InvoiceID) + '"';
    if (r.PartialBalance)
        out += QByteArrayLiteral(",\"PARTIALBALANCE\":\"True\"");
    if (r.NegativeBalance >= 1)
        out += QByteArrayLiteral(",\"NEGATIVEBALANCE\":\"") + QByteArray::number(r.NegativeBalance) + '"';
    out += '}';
    return out;
}

// ---------------------------------------------------------------- the marks of an invoice

namespace {
struct TMarkInvoiceKind {
    bool Incoming;
    const char* Header;     // out_invoices
    const char* Rows;       // out_invoices_rows
    const char* RowsLink;   // id_out_invoices
    const char* Marks;      // out_invoices_marks
    const char* MarksLink;  // id_out_invoices_rows
    const char* Right;
    const char* Refusal;
};
const TMarkInvoiceKind kInMarks{true, "in_invoices", "in_invoices_rows", "id_in_invoices", "in_invoices_marks",
                                "id_in_invoices_rows", "OPER:IN_INVOICES:EDIT",
                                "У данного пользователя нет прав на сохранение приходной накладной"};
const TMarkInvoiceKind kOutMarks{false, "out_invoices", "out_invoices_rows", "id_out_invoices", "out_invoices_marks",
                                 "id_out_invoices_rows", "OPER:OUT_INVOICES:EDIT",
                                 "У данного пользователя нет прав на сохранение расходной накладной"};

// The marks deleted and the new marks of each row, as the request gives them.
void readMarks(const TJson& Doc, QList<int64_t>& Deleted, QList<TInInvoiceRowMarks>& Rows)
{
    if (Doc.contains("MARKS_DELETED")) {
        const TJson& del = Doc["MARKS_DELETED"];
        if (!del.is_array())
            throw Exception(QStringLiteral("Неожиданный тип MARKS_DELETED"));
        for (const TJson& e : del) {
            const QString text = HttpValueText(e);
            const int64_t mark = HttpInt64(text);
            if (mark <= 0)
                throw Exception(QStringLiteral("Неожиданный ID удаляемой марки: ") + text);
            Deleted << mark;
        }
    }
    if (!Doc.contains("DATA"))
        return;
    const TJson& data = Doc["DATA"];
    if (!data.is_array())
        throw Exception(QStringLiteral("Неожиданный тип DATA"));
    for (const TJson& item : data) {
        if (!item.is_object())
            throw Exception(QStringLiteral("Неожиданный тип объекта в массиве DATA"));
        if (!item.contains("ID"))
            throw Exception(QStringLiteral("Не найден ID строки документа"));
        TInInvoiceRowMarks row;
        row.Row = HttpInt64(HttpValueText(item["ID"]));
        if (row.Row <= 0)
            throw Exception(QStringLiteral("Неверно указан ID строки документа"));
        if (item.contains("MARKS_NEW")) {
            const TJson& marks = item["MARKS_NEW"];
            if (!marks.is_array())
                throw Exception(QStringLiteral("Неожиданный тип MARKS"));
            for (const TJson& m : marks) {
                if (!m.is_object())
                    throw Exception(QStringLiteral("Неожиданный тип объекта в массиве MARKS"));
                const TAddedMark mark{HttpField(m, "BARCODE"), HttpField(m, "SGTIN"), HttpField(m, "SSCC")};
                if (mark.Barcode.isEmpty() && mark.Sgtin.isEmpty() && mark.BoxNumber.isEmpty())
                    throw Exception(QStringLiteral("Не найдено BARCODE,SGTIN,SSCC в марке"));
                row.Added << mark;
            }
        }
        Rows << row;
    }
}

// The marks of an outgoing invoice's rows (only its own rows' marks are deleted or added).
void writeOutMarks(TFbDatabase* DB, TFbTransaction* TR, const TMarkInvoiceKind& K, int64_t ID,
                   const QList<int64_t>& Deleted, const QList<TInInvoiceRowMarks>& Rows)
{
    const QString marksTable = QString::fromLatin1(K.Marks), rows = QString::fromLatin1(K.Rows),
                  marksLink = QString::fromLatin1(K.MarksLink), rowsLink = QString::fromLatin1(K.RowsLink);
    const QString ownMark = QStringLiteral("delete from %1 m where m.id = :mark and exists (select 1 from %2 r "
                                           "where r.id = m.%3 and r.%4 = :id)")
                                .arg(marksTable, rows, marksLink, rowsLink);
    for (int64_t mark : Deleted)
        LkExec(DB, TR, ownMark, {{QStringLiteral("mark"), Variant(mark)}, {QStringLiteral("id"), Variant(ID)}});
    const QString rowOfInvoice = QStringLiteral("select count(*) from %1 where id = :row and %2 = :id").arg(rows, rowsLink);
    const QString insert = QStringLiteral("insert into %1 (%2, boxnumber, sgtin, barcode) values (:row, :sscc, :sgtin, :barcode)")
                               .arg(marksTable, marksLink);
    auto textOrNull = [](const QString& s) { return s.isEmpty() ? Variant::Null() : Variant(s); };
    for (const TInInvoiceRowMarks& r : Rows) {
        if (LkInt64(LkValue(DB, TR, rowOfInvoice, {{QStringLiteral("row"), Variant(r.Row)}, {QStringLiteral("id"), Variant(ID)}})) == 0)
            throw Exception(QStringLiteral("Неверно указан ID строки документа"));
        for (const TAddedMark& m : r.Added)
            LkExec(DB, TR, insert,
                   {{QStringLiteral("row"), Variant(r.Row)},
                    {QStringLiteral("sscc"), textOrNull(m.BoxNumber)},
                    {QStringLiteral("sgtin"), textOrNull(m.Sgtin)},
                    {QStringLiteral("barcode"), textOrNull(m.Barcode)}});
    }
}

QByteArray saveMarks(THttpCall& Call, const TMarkInvoiceKind& K)
{
    THttpAttachment link(Call.Server);
    TFbDatabase* db = link.DB();
    TFbTransaction tr(nullptr, db);
    HttpSetTransaction(tr, true);
    tr.StartTransaction();
    try {
        const TJson& doc = HttpDoc(Call);
        const int64_t named = idOf(doc, "ID_DB_USER");
        if (named <= 0)
            throw Exception(QStringLiteral("Не указан ID_DB_USER в запросе JSON"));
        const int64_t user = KeyUser(Call, named);
        if (!UserHolds(db, &tr, user, QString::fromLatin1(K.Right)))
            throw Exception(QString::fromUtf8(K.Refusal));
        const QString idText = HttpField(doc, "ID");
        if (idText.isEmpty())
            throw Exception(QStringLiteral("Не указан ID накладной в запросе JSON"));
        const int64_t id = HttpInt64(idText);
        if (id <= 0)
            throw Exception(QStringLiteral("Неверный (или пустой) ID накладной в запросе JSON"));
        // The header's row lock (no wait: a second request for the same
        // invoice is refused here); its status stays as it is.
        const bool found = K.Incoming ? LockStoredInInvoice(&tr, id)
                                      : !LkRows(db, &tr, QStringLiteral("select id from %1 where id = :id with lock")
                                                             .arg(QString::fromLatin1(K.Header)),
                                                {{QStringLiteral("id"), Variant(id)}})
                                             .empty();
        if (!found)
            throw Exception(QStringLiteral("Накладная с ID=") + QString::number(id) + QStringLiteral(" не найдена"));
        QList<int64_t> deleted;
        QList<TInInvoiceRowMarks> rows;
        readMarks(doc, deleted, rows);
        // An incoming invoice's marks go through the invoice's own writing, with its checks.
        if (K.Incoming)
            WriteInInvoiceMarks(&tr, id, deleted, rows);
        else
            writeOutMarks(db, &tr, K, id, deleted, rows);
        tr.Commit();
    } catch (...) {
        try {
            tr.Rollback();
        } catch (...) {
        }
        throw;
    }
    return QByteArrayLiteral("{\"RESULT\":\"SUCCESS\"}");
}
}  // namespace

QByteArray HttpSaveInInvoice(THttpCall& Call) { return saveMarks(Call, kInMarks); }
QByteArray HttpSaveOutInvoice(THttpCall& Call) { return saveMarks(Call, kOutMarks); }
