// The MDLP journals of the demo shop, as the journal loads leave them after
// reading the service: twelve incoming notifications, the supplier's moves
// (601) of the marked medicine's first pack and the hospital's acceptances
// (607) of a pack it bought, each with a body of its own kind by the
// operator's schema, all processed but the newest (a 607);
// and four outgoing documents (415 and 416) with their tickets, the newest
// not yet answered. The medicine's first pack has its exchange records: the
// supplier's 601 and our acceptance (416).
#include "db/demo/DemoData.h"

#include "core/DateTime.h"
#include "db/FbClient.h"

#include <QDate>
#include <QString>

namespace {

// Fills the incoming and outgoing MDLP journals with documents that agree with the invoices
// already in the database. The fill first looks up the hall, a received pack and a sold pack, then
// two loops build each row, taking the XML from the body and ticket helpers. The id helpers tie
// the parts together: the same number gives the same id in a journal row, in its ticket and in the
// pack's exchange records. Everything runs in one transaction, so the invoices with their marks
// must be there before the call, and the journals appear together at the commit.
QString incomeID(int N) { return QStringLiteral("%1-0000-4000-8000-%2").arg(0x10000000 + N, 8, 16).arg(N, 12, 10, QLatin1Char('0')); }
// The first group is hexadecimal and the last is decimal padded with zeros, so outcomeID(1) is
// 20000001-0000-4000-8000-000000000001. The leading 2 keeps these ids apart from the incoming
// ones, which start with 1. The ids depend on N alone and are the same on every run.
QString outcomeID(int N) { return QStringLiteral("%1-0000-4000-8000-%2").arg(0x20000000 + N, 8, 16).arg(N, 12, 10, QLatin1Char('0')); }

// The places of the supplier, the hospital (a buyer) and the shop's hall.
const char* const kSupplier = "00000000200001";
const char* const kHospital = "00000000300001";
const char* const kHall = "00000000100001";

// The document of its own kind: the supplier's move (601), the hospital's
// acceptance (607) of a pack sold to it, our move (415) and acceptance (416).
QString body(const QString& Type, int N, const QString& Sgtin, const QString& Buyer = QString::fromLatin1(kHospital))
{
    // Only the 607 uses Buyer; the other kinds run between the hall and the supplier, so their
    // callers may leave it at its default.
    const QString supplier = QLatin1String(kSupplier), hall = QLatin1String(kHall);
    // N becomes the minute, so document 7 gets 10:07. The remainder by 60 keeps the minute valid
    // for larger numbers.
    const QString date = QStringLiteral("<operation_date>2026-12-01T10:%1:00+03:00</operation_date>").arg(N % 60, 2, 10, QLatin1Char('0'));
    const QString invoice = QStringLiteral("<doc_num>Н-%1</doc_num><doc_date>01.12.2026</doc_date>").arg(N);
    const QString priced = QStringLiteral("<order_details><union><sgtin>%1</sgtin><cost>100.00</cost><vat_value>9.09</vat_value>"
                                          "</union></order_details>").arg(Sgtin);
    const auto doc = [](const QString& Root, const QString& Kind, const QString& Content) {
        // The three values go into one arg call, which replaces them in a single pass: a percent
        // sign inside Content is not taken for a placeholder. Root fills both the opening and the
        // closing tag.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documents version=\"1.35\"><%1 action_id=\"%2\">%3</%1>"
                              "</documents>")
            .arg(Root, Kind, Content);
    };
    const auto id = [](const char* Element, const QString& Value) {
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(Element), Value);
    };
    // An acceptance names only the pack, with no invoice or price. The buyer is the subject here
    // and the hall is its counterparty.
    if (Type == QLatin1String("607"))
        return doc(QStringLiteral("accept_notification"), Type,
                   id("subject_id", Buyer) + id("counterparty_id", hall) + date +
                       QStringLiteral("<order_details><sgtin>%1</sgtin></order_details>").arg(Sgtin));
    if (Type == QLatin1String("416"))
        return doc(QStringLiteral("receive_order"), Type,
                   id("subject_id", hall) + id("shipper_id", supplier) + date + invoice +
                       QStringLiteral("<receive_type>1</receive_type><source>1</source><contract_type>1</contract_type>") + priced);
    // Any type other than 607 and 416 ends here, and all but 601 are written as our own
    // move_order. The flag swaps the two sides: in a 601 the supplier is the subject and the hall
    // the receiver, in a 415 the reverse.
    const bool incoming = Type == QLatin1String("601");
    return doc(incoming ? QStringLiteral("move_order_notification") : QStringLiteral("move_order"), Type,
               id("subject_id", incoming ? supplier : hall) + id("receiver_id", incoming ? hall : supplier) + date + invoice +
                   QStringLiteral("<turnover_type>1</turnover_type><source>1</source><contract_type>1</contract_type>") + priced);
}

// The ticket repeats the outgoing document's id as operation_id, so the caller must pass the same
// id that it stores in document_id.
QString ticket(const QString& DocID)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documents version=\"1.35\"><result action_id=\"200\" "
                          "accept_time=\"2026-12-01T10:00:00+03:00\"><operation>Регистрация документа</operation>"
                          "<operation_id>%1</operation_id><operation_result>Accepted</operation_result></result></documents>")
        .arg(DocID);
}

}  // namespace

void FillDemoMdlpJournals(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // Gives the first column of the first row, and Null both for no row and for a null field, so
    // callers can't tell these two apart.
    auto one = [&tr](const QString& Sql) {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(Sql);
        q.ExecQuery();
        return q.Eof() || q.FieldIsNull(0) ? Variant::Null() : q.FieldValue(0);
    };
    const int64_t hall = one(QStringLiteral("select id from orgs where code = 'ST1'")).ToInt64();
    // The prefix condition also drops marks with a null sgtin. Ordering by id makes the choice
    // repeatable; this pack goes into the 601, 415 and 416 bodies and the exchange records below.
    const QString sgtin = one(QStringLiteral("select first 1 m.sgtin from in_invoices_marks m where m.sgtin starting with '0' order by m.id"))
                              .ToString();
    // A pack the hall sold to a buyer known to MDLP (the hospital), which the
    // buyer's acceptances name.
    QString sold, buyer = QString::fromLatin1(kHospital), buyerSys = QStringLiteral("7e3d1a44-9c2b-4e6f-8d10-2b4a6c8e0003");
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select first 1 m.sgtin, g.mdlp_storage_id, g.mdlp_sys_id from out_invoices_marks m join "
                                "out_invoices_rows r on r.id = m.id_out_invoices_rows join out_invoices o on o.id = r.id_out_invoices "
                                "join orgs g on g.id = o.id_orgs join doc_reasons d on d.id = o.id_doc_reasons where d.code = 'OUT' "
                                "and o.id_storage = :hall and m.sgtin is not null and g.mdlp_storage_id is not null order by m.id"));
        q.SetParamByName(QStringLiteral("hall"), Variant(hall));
        q.ExecQuery();
        // The three values are replaced together, so the pack, the place and the system id belong
        // to one sale. Without such a sale, sold stays empty and the hospital's defaults remain.
        if (!q.Eof()) {
            sold = q.FieldValue(0).ToString();
            buyer = q.FieldValue(1).ToString();
            buyerSys = q.FieldValue(2).ToString();
        }
    }
    // Today's, as the journal windows list from today on.
    const TDateTime base = QDateToDateTime(QDate::currentDate());
    for (int n = 1; n <= 12; ++n) {
        // Numbers 3, 6, 9 and 12 become acceptances from the buyer, the other eight are moves from
        // the supplier.
        const bool accepted = n % 3 == 0;
        const QString type = accepted ? QStringLiteral("607") : QStringLiteral("601");
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral(
            "insert into mdlp_income_docs (document_id, request_id, date_mdlp, date_mdlp_orig, date_processed_mdlp, sender, "
            "receiver, sender_sys_id, receiver_sys_id, doc_type, doc_status, file_uploadtype, doc_version, document_data, "
            "regdt_processed, result_processed, result_processed_txt, id_orgs) values (:d, :r, :dt, :dto, :dt, :sender, "
            "'00000000100001', :sender_sys, '9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', :t, "
            "'PROCESSED_DOCUMENT', 2, '1.35', :b, :p, :res, :txt, :o)"));
        q.SetParamByName(QStringLiteral("sender"), accepted ? buyer : QString::fromLatin1(kSupplier));
        q.SetParamByName(QStringLiteral("sender_sys"), accepted ? buyerSys : QStringLiteral("4c2a9e10-3b7d-4f58-9a61-0d5e8b2c0002"));
        // One step is 1/48 of a day, or half an hour: number 1 falls at 00:30 and number 12 at
        // 06:00. The divisor must stay a floating-point one, as whole-number division would put
        // all twelve at midnight.
        const TDateTime dt = base + n / 48.0;
        // Number 12 has the latest time, so the newest row is the one left with null processing
        // fields.
        const bool processed = n != 12;
        q.SetParamByName(QStringLiteral("d"), incomeID(n));
        q.SetParamByName(QStringLiteral("r"), QStringLiteral("%1-1111-4000-8000-%2").arg(n, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
        q.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(dt));
        q.SetParamByName(QStringLiteral("dto"), DateTimeToQDateTime(dt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.SetParamByName(QStringLiteral("t"), type);
        // When no sold pack was found, the acceptances fall back to the received one, so a body
        // always gets its pack from the same two lookups.
        q.SetParamByName(QStringLiteral("b"), body(type, n, accepted && !sold.isEmpty() ? sold : sgtin, buyer));
        // 0.01 of a day is 14 minutes 24 seconds, which puts the processing shortly after the
        // document's own time.
        q.SetParamByName(QStringLiteral("p"), processed ? Variant::FromDateTime(dt + 0.01) : Variant::Null());
        q.SetParamByName(QStringLiteral("res"), processed ? Variant(1) : Variant::Null());
        q.SetParamByName(QStringLiteral("txt"), processed ? Variant(QStringLiteral("Марки найдены в приходной накладной")) : Variant::Null());
        q.SetParamByName(QStringLiteral("o"), Variant(hall));
        q.ExecQuery();
    }
    for (int n = 1; n <= 4; ++n) {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral(
            "insert into mdlp_outcome_docs (document_id, request_id, date_mdlp, date_mdlp_orig, sender, receiver, sender_sys_id, "
            "doc_type, doc_status, processing_doc_status, file_uploadtype, doc_version, document_data, ticket_data, "
            "regdt_processed, result_processed, regdt_ticket_processed, id_orgs) values (:d, :r, :dt, :dto, '00000000100001', "
            "'00000000200001', '9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', :t, 'PROCESSED_DOCUMENT', :ps, 2, '1.35', :b, :tk, :p, "
            ":res, :p, :o)"));
        // The shift of 0.3 of a day (07:12) puts these documents after all the incoming ones:
        // number 1 falls at 07:42 and number 4 at 09:12.
        const TDateTime dt = base + 0.3 + n / 48.0;
        // The last document, a 415, stays in PROCESSING with no ticket, result or processing time.
        // These fields all follow this one flag and must change together.
        const bool answered = n != 4;
        q.SetParamByName(QStringLiteral("d"), outcomeID(n));
        q.SetParamByName(QStringLiteral("r"), QStringLiteral("%1-2222-4000-8000-%2").arg(n, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
        q.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(dt));
        q.SetParamByName(QStringLiteral("dto"), DateTimeToQDateTime(dt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        const QString type = n % 2 ? QStringLiteral("416") : QStringLiteral("415");
        q.SetParamByName(QStringLiteral("t"), type);
        q.SetParamByName(QStringLiteral("ps"), answered ? Variant(QStringLiteral("ACCEPTED")) : Variant(QStringLiteral("PROCESSING")));
        q.SetParamByName(QStringLiteral("b"), body(type, n, sgtin));
        q.SetParamByName(QStringLiteral("tk"), answered ? Variant(ticket(outcomeID(n))) : Variant::Null());
        // The one parameter fills both regdt_processed and regdt_ticket_processed, so the two
        // times are equal.
        q.SetParamByName(QStringLiteral("p"), answered ? Variant::FromDateTime(dt + 0.01) : Variant::Null());
        q.SetParamByName(QStringLiteral("res"), answered ? Variant(1) : Variant::Null());
        q.SetParamByName(QStringLiteral("o"), Variant(hall));
        q.ExecQuery();
    }
    // The first pack's exchange: the supplier's notification and our acceptance.
    const Variant mark = one(QStringLiteral("select first 1 id from in_invoices_marks where sgtin = '") + sgtin + QStringLiteral("'"));
    // Without a received pack there is nothing to attach the exchange to; the journals are still
    // committed.
    if (!mark.IsNull()) {
        // Number 1 is a 601 in the first loop and a 416 in the second, and both bodies carry this
        // pack. Changing how the loops choose types means changing this list too.
        for (const auto& [io, doc, type] : {std::tuple{0, incomeID(1), QStringLiteral("601")}, {1, outcomeID(1), QStringLiteral("416")}}) {
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, document_dt, doc_type, "
                                    "oper_dt, oper_result, oper_result_dt) values (:m, :io, :d, :dt, :t, :dt, 1, :dt)"));
            q.SetParamByName(QStringLiteral("m"), mark);
            q.SetParamByName(QStringLiteral("io"), Variant(io));
            q.SetParamByName(QStringLiteral("d"), doc);
            // The move gets 00:14:24 and the acceptance, 0.3 of a day later, 07:26:24, so the
            // notification comes before our answer.
            q.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(base + 0.01 + io * 0.3));
            q.SetParamByName(QStringLiteral("t"), type);
            q.ExecQuery();
        }
    }
    tr.Commit();
}
