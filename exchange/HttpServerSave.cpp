// The writing endpoints of the built-in HTTP server: a receipt printed on
// another workstation, and the marks of an incoming or outgoing invoice.
#include "cash/CashSave.h"
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "docs_in/InInvoiceMarksWrite.h"
#include "docs_out/OutInvoiceMarksWrite.h"
#include "exchange/HttpServer.h"
#include "exchange/HttpServerEndpoints.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

namespace {
// The frame has refused a user who may not save these documents. A write acts as the user who started the server on this workstation (the
// holder of its key); a request naming another user is refused.
int64_t KeyUser(const THttpCall& Call, int64_t Named)
{
    // The user comes from the server, not from the request. Named only has to agree with it: 0,
    // which an absent field gives, passes and yields the key's user, while with user 7 a request
    // naming 8 raises EHttpRefused.
    const int64_t user = Call.Server->UserID();
    if (Named != 0 && Named != user)
        throw EHttpRefused(QStringLiteral("ID_DB_USER запроса не совпадает с пользователем этого рабочего места"));
    return user;
}

// Goes through HttpField first, so the number 12.5 and the string "12.5" reach the conversion as
// the same text.
double floatOf(const TJson& Doc, const char* Name)
{
    return StrToFloatProtected(HttpField(Doc, Name));
}
// A value outside the 32-bit range becomes 0 instead of being cut to its low bits: 3000000000
// gives 0, as an absent field or a text that is no number does. The caller can't tell these cases
// from a real 0.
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
    // The request is turned into a dataset of receipt rows and an argument record, and both go to
    // SaveCashDoc. All the checks made here come before that call, so a request refused by them
    // has written nothing.
    TClientDataSet rows;
    const TJson& doc = HttpDoc(Call);
    const QString packet = HttpField(doc, "DataSet");
    if (packet.isEmpty())
        throw Exception(QStringLiteral("Не найден тэг \"DataSet\""));
    try {
        // The packet is the receipt's rows as base64 text. An Exception from unpacking is raised
        // again with a prefix, so that the reply tells a damaged packet from a failure of the save
        // itself.
        CDSFromBase64(packet, &rows);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Ошибка распаковки таблицы: ") + e.Message());
    }
    // An unpacking that raised nothing may still leave the dataset closed, so this is tested
    // before IsEmpty looks at its rows.
    if (!rows.Active())
        throw Exception(QStringLiteral("Таблица с данными по чеку не открыта"));
    if (rows.IsEmpty())
        throw Exception(QStringLiteral("Таблица с данными по чеку пуста"));
    // Absent fields don't stop the save here: texts arrive empty and identifiers as 0. Only
    // DataSet is required by this function.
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
    // Raises when the request names a user other than the server's. Unlike the marks endpoints, a
    // request without ID_DB_USER is accepted and saved as the server's user.
    a.UserID = KeyUser(Call, idOf(doc, "ID_DB_USER"));
    a.CouponTypeGenerated = idOf(doc, "DSC_CP_T_ID_GENERATED");
    a.CouponGUIDGenerated = HttpField(doc, "DSC_CP_GUID_GENERATED");
    a.CouponUsed = idOf(doc, "DSC_CP_ID_USED");
    a.ReceptSeria = HttpField(doc, "RECEPT_SERIA");
    a.ReceptNumber = HttpField(doc, "RECEPT_NUMBER");
    a.ReceptDate = StrToDateProtected(HttpField(doc, "RECEPT_DATE"));
    a.PaymentID = idOf(doc, "ID_PAYMENT");
    // The seller is the key's user: the receipt is written as that user's
    // till writes it (the documents stamped with the user).
    TFbDatabase model;
    // Only the connection parameters are taken over from the server's database object; SaveCashDoc
    // gets this separate local object, which lives until the function returns.
    model.AssignConnectionParams(Call.Server->Model());
    const TCashSaveResult r = SaveCashDoc(&model, a, rows);
    // InvoiceID is not filled from the request; it is read only after SaveCashDoc has had the
    // record. The number is written as a JSON string, and the balance members follow only when
    // they apply, for example {"RESULT":"SUCCESS","ID_INVOICE":"512","NEGATIVEBALANCE":"2"}.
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
// What differs between the two kinds of invoice. Incoming picks the row lock and the writer in
// saveMarks; Table is put into the SQL text as it stands, so it must stay a constant of the
// program and never come from a request.
struct TMarkInvoiceKind {
    bool Incoming;
    const char* Table;
};
const TMarkInvoiceKind kInMarks{true, "in_invoices"};
const TMarkInvoiceKind kOutMarks{false, "out_invoices"};

// The marks deleted and the new marks of each row, as the request gives them.
void readMarks(const TJson& Doc, QList<int64_t>& Deleted, QList<TInvoiceRowMarks>& Rows)
{
    // An absent member means nothing to delete, but one that is present must be an array: null is
    // refused as well.
    if (Doc.contains("MARKS_DELETED")) {
        const TJson& del = Doc["MARKS_DELETED"];
        if (!del.is_array())
            throw Exception(QStringLiteral("Неожиданный тип MARKS_DELETED"));
        for (const TJson& e : del) {
            // The text is kept for the message. 15 and "15" both give mark 15, while "abc"
            // converts to 0 and is refused with "abc" quoted.
            const QString text = HttpValueText(e);
            const int64_t mark = HttpInt64(text);
            if (mark <= 0)
                throw Exception(QStringLiteral("Неожиданный ID удаляемой марки: ") + text);
            Deleted << mark;
        }
    }
    // Without DATA the request only deletes marks. With both members absent the lists stay empty,
    // and saveMarks still updates the header and reports success.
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
        TInvoiceRowMarks row;
        row.Row = HttpInt64(HttpValueText(item["ID"]));
        if (row.Row <= 0)
            throw Exception(QStringLiteral("Неверно указан ID строки документа"));
        // A row without MARKS_NEW is still added to Rows, with no marks. Rows naming the same ID
        // are not merged; each becomes its own entry.
        if (item.contains("MARKS_NEW")) {
            const TJson& marks = item["MARKS_NEW"];
            if (!marks.is_array())
                throw Exception(QStringLiteral("Неожиданный тип MARKS"));
            for (const TJson& m : marks) {
                if (!m.is_object())
                    throw Exception(QStringLiteral("Неожиданный тип объекта в массиве MARKS"));
                const TAddedMark mark{HttpField(m, "BARCODE"), HttpField(m, "SGTIN"), HttpField(m, "SSCC")};
                // One of the three is enough to identify a mark; the others may stay empty.
                if (mark.Barcode.isEmpty() && mark.Sgtin.isEmpty() && mark.BoxNumber.isEmpty())
                    throw Exception(QStringLiteral("Не найдено BARCODE,SGTIN,SSCC в марке"));
                row.Added << mark;
            }
        }
        Rows << row;
    }
}

// Runs the whole save in one write transaction: user check, header lock, reading of the marks,
// their writing, header update, commit. An exception at any step after the start rolls everything
// back and goes on to the caller.
QByteArray saveMarks(THttpCall& Call, const TMarkInvoiceKind& K)
{
    // Declared before the transaction, so that it is destroyed after it: the transaction must not
    // outlive the attachment it runs on. Call.ReadTR can't serve here, being read-only.
    THttpAttachment link(Call.Server);
    TFbDatabase* db = link.DB();
    TFbTransaction tr(nullptr, db);
    // The transaction's mode has to be set before it starts.
    HttpSetTransaction(tr, true);
    tr.StartTransaction();
    try {
        const TJson& doc = HttpDoc(Call);
        const int64_t named = idOf(doc, "ID_DB_USER");
        // The user must be named here, so the 0 that KeyUser would let through is refused first.
        if (named <= 0)
            throw Exception(QStringLiteral("Не указан ID_DB_USER в запросе JSON"));
        // Called for its check alone; the result is not needed, since the header's trigger takes
        // the user from the attachment.
        KeyUser(Call, named);
        const QString idText = HttpField(doc, "ID");
        // An absent ID and an unusable one get different messages: "" stops here, "abc" or "0" at
        // the check of the converted number.
        if (idText.isEmpty())
            throw Exception(QStringLiteral("Не указан ID накладной в запросе JSON"));
        const int64_t id = HttpInt64(idText);
        if (id <= 0)
            throw Exception(QStringLiteral("Неверный (или пустой) ID накладной в запросе JSON"));
        // The header's row lock (no wait: a second request for the same
        // invoice is refused here); its status stays as it is.
        if (!(K.Incoming ? LockStoredInInvoice(&tr, id) : LockStoredOutInvoice(&tr, id)))
            throw Exception(QStringLiteral("Накладная с ID=") + QString::number(id) + QStringLiteral(" не найдена"));
        QList<int64_t> deleted;
        QList<TInvoiceRowMarks> rows;
        // The whole request is read before the first mark is written. A malformed entry raises
        // with the header already locked, and the rollback releases that lock.
        readMarks(doc, deleted, rows);
        // The marks go through the invoice's own writing, with its window's checks.
        if (K.Incoming) {
            WriteInInvoiceMarks(&tr, id, deleted, rows);
        } else {
            TOutInvoiceWriter w;
            // The lambda below captures its own copy of the rights, so the writer's checks use
            // them as they were read for this request.
            const TUserRights rights = Call.Rights;
            w.IsAdmin = rights.Admins;
            w.HasRight = [rights](const QString& Key) { return rights.Holds(Key); };
            // The writer keeps only a pointer to this object, so it must live until
            // WriteOutInvoiceMarks has returned. It reads through the same attachment as the
            // transaction.
            TMyDBIniFile ini(db);
            w.Ini = &ini;
            WriteOutInvoiceMarks(&tr, id, w, deleted, rows);
        }
        // The header records the save as a window's save does: its change
        // stamp, time and user (the attachment's user) through its trigger.
        TFbQuery touch(nullptr, &tr);
        touch.SetSQL(QStringLiteral("update %1 set doc_status = doc_status where id = :id").arg(QString::fromLatin1(K.Table)));
        touch.SetParamByName(QStringLiteral("id"), Variant(id));
        touch.ExecQuery();
        // Inside the try, so that a failed commit is rolled back and reported like any other
        // error.
        tr.Commit();
    } catch (...) {
        // A failure of the rollback is swallowed so that the rethrow below passes on the first
        // exception, the one that tells why the save failed.
        try {
            tr.Rollback();
        } catch (...) {
        }
        throw;
    }
    // Reached only after a successful commit.
    return QByteArrayLiteral("{\"RESULT\":\"SUCCESS\"}");
}
}  // namespace

QByteArray HttpSaveInInvoice(THttpCall& Call) { return saveMarks(Call, kInMarks); }
QByteArray HttpSaveOutInvoice(THttpCall& Call) { return saveMarks(Call, kOutMarks); }
