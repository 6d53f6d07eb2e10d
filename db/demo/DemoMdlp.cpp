// The MDLP journals of the demo shop, as the journal loads leave them after
// reading the service: twelve incoming notifications of the supplier (601
// and 607, bodies of the operator's schema naming the marked medicine's
// packs), all processed but the newest 601; and four outgoing documents with
// their tickets, the newest not yet answered. The medicine's first pack
// has its exchange records: the supplier's 601 and our acceptance (416).
#include "db/demo/DemoData.h"

#include "core/DateTime.h"
#include "db/FbClient.h"

#include <QDate>
#include <QString>

namespace {

QString incomeID(int N) { return QStringLiteral("%1-0000-4000-8000-%2").arg(0x10000000 + N, 8, 16).arg(N, 12, 10, QLatin1Char('0')); }
QString outcomeID(int N) { return QStringLiteral("%1-0000-4000-8000-%2").arg(0x20000000 + N, 8, 16).arg(N, 12, 10, QLatin1Char('0')); }

QString body(const QString& Type, int N, const QString& Sgtin)
{
    const bool incoming = Type.startsWith(QLatin1Char('6'));
    const QString tag = incoming ? QStringLiteral("move_order_notification") : QStringLiteral("move_order");
    const QString action = incoming ? QStringLiteral("601") : QStringLiteral("415");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documents version=\"1.35\"><%1 action_id=\"%2\">"
                          "<subject_id>00000000200001</subject_id><receiver_id>00000000100001</receiver_id>"
                          "<operation_date>2026-12-01T10:%3:00+03:00</operation_date><doc_num>Н-%4</doc_num>"
                          "<doc_date>01.12.2026</doc_date><turnover_type>1</turnover_type><source>1</source>"
                          "<contract_type>1</contract_type><order_details><union><sgtin>%5</sgtin><cost>100.00</cost>"
                          "<vat_value>9.09</vat_value></union></order_details></%1></documents>")
        .arg(tag, action)
        .arg(N % 60, 2, 10, QLatin1Char('0'))
        .arg(N)
        .arg(Sgtin);
}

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
    auto one = [&tr](const QString& Sql) {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(Sql);
        q.ExecQuery();
        return q.Eof() || q.FieldIsNull(0) ? Variant::Null() : q.FieldValue(0);
    };
    const int64_t hall = one(QStringLiteral("select id from orgs where code = 'ST1'")).ToInt64();
    const QString sgtin = one(QStringLiteral("select first 1 m.sgtin from in_invoices_marks m where m.sgtin starting with '0' order by m.id"))
                              .ToString();
    // Today's, as the journal windows list from today on.
    const TDateTime base = QDateToDateTime(QDate::currentDate());
    for (int n = 1; n <= 12; ++n) {
        const QString type = n % 3 ? QStringLiteral("601") : QStringLiteral("607");
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral(
            "insert into mdlp_income_docs (document_id, request_id, date_mdlp, date_mdlp_orig, date_processed_mdlp, sender, "
            "receiver, sender_sys_id, receiver_sys_id, doc_type, doc_status, file_uploadtype, doc_version, document_data, "
            "regdt_processed, result_processed, result_processed_txt, id_orgs) values (:d, :r, :dt, :dto, :dt, '00000000200001', "
            "'00000000100001', '4c2a9e10-3b7d-4f58-9a61-0d5e8b2c0002', '9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', :t, "
            "'PROCESSED_DOCUMENT', 2, '1.35', :b, :p, :res, :txt, :o)"));
        const TDateTime dt = base + n / 48.0;
        const bool processed = n != 12;
        q.SetParamByName(QStringLiteral("d"), incomeID(n));
        q.SetParamByName(QStringLiteral("r"), QStringLiteral("%1-1111-4000-8000-%2").arg(n, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
        q.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(dt));
        q.SetParamByName(QStringLiteral("dto"), DateTimeToQDateTime(dt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.SetParamByName(QStringLiteral("t"), type);
        q.SetParamByName(QStringLiteral("b"), body(type, n, sgtin));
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
        const TDateTime dt = base + 0.3 + n / 48.0;
        const bool answered = n != 4;
        q.SetParamByName(QStringLiteral("d"), outcomeID(n));
        q.SetParamByName(QStringLiteral("r"), QStringLiteral("%1-2222-4000-8000-%2").arg(n, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
        q.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(dt));
        q.SetParamByName(QStringLiteral("dto"), DateTimeToQDateTime(dt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.SetParamByName(QStringLiteral("t"), n % 2 ? QStringLiteral("416") : QStringLiteral("415"));
        q.SetParamByName(QStringLiteral("ps"), answered ? Variant(QStringLiteral("ACCEPTED")) : Variant(QStringLiteral("PROCESSING")));
        q.SetParamByName(QStringLiteral("b"), body(QStringLiteral("415"), n, sgtin));
        q.SetParamByName(QStringLiteral("tk"), answered ? Variant(ticket(outcomeID(n))) : Variant::Null());
        q.SetParamByName(QStringLiteral("p"), answered ? Variant::FromDateTime(dt + 0.01) : Variant::Null());
        q.SetParamByName(QStringLiteral("res"), answered ? Variant(1) : Variant::Null());
        q.SetParamByName(QStringLiteral("o"), Variant(hall));
        q.ExecQuery();
    }
    // The first pack's exchange: the supplier's notification and our acceptance.
    const Variant mark = one(QStringLiteral("select first 1 id from in_invoices_marks where sgtin = '") + sgtin + QStringLiteral("'"));
    if (!mark.IsNull()) {
        for (const auto& [io, doc, type] : {std::tuple{0, incomeID(1), QStringLiteral("601")}, {1, outcomeID(1), QStringLiteral("416")}}) {
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("insert into in_invoices_marks_io (id_in_invoices_marks, io_type, document_id, document_dt, doc_type, "
                                    "oper_dt, oper_result, oper_result_dt) values (:m, :io, :d, :dt, :t, :dt, 1, :dt)"));
            q.SetParamByName(QStringLiteral("m"), mark);
            q.SetParamByName(QStringLiteral("io"), Variant(io));
            q.SetParamByName(QStringLiteral("d"), doc);
            q.SetParamByName(QStringLiteral("dt"), Variant::FromDateTime(base + 0.01 + io * 0.3));
            q.SetParamByName(QStringLiteral("t"), type);
            q.ExecQuery();
        }
    }
    tr.Commit();
}
