// The invoice export of the demo shop: the hospital takes its invoices as
// the product family's packet, zipped into a folder; a second wholesale
// invoice to the hospital goes to a consignee, the district pharmacy point,
// which takes the 1C table in the same folder.
#include "db/demo/DemoData.h"

#include "db/FbClient.h"

#include <QDir>

namespace {
void DemoInvoiceExportRun(TFbTransaction& tr, const QString& sql, const QList<Variant>& params = {}) {
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (int i = 0; i < params.size(); ++i) q.SetParam(i, params[i]);
    q.ExecQuery();
    q.Close();
}

void SetAdv(TFbTransaction& tr, const char* org, const char* name, const QString& value) {
    DemoInvoiceExportRun(tr, QStringLiteral("update or insert into orgs_adv (id_orgs, name, fvalue) values "
                           "((select first 1 id from orgs where code = ? order by id), ?, ?) matching (id_orgs, name)"),
        {QString::fromLatin1(org), QString::fromLatin1(name).toUpper(), value});
}
}  // namespace

QString DemoInvoiceExportFolder() { return QDir::tempPath() + QStringLiteral("/orvcash_invoices"); }

void FillDemoInvoiceExport(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    DemoInvoiceExportRun(tr, QStringLiteral("insert into orgs (code, name, smallname, inn, kpp, address, is_out_orgs) values "
                           "('CL3', 'МУП «Аптечный пункт Заречье»', 'Аптпункт Заречье', '7703000004', '770301001', "
                           "'г. Москва, ул. Заречная, 4', 1)"));
    const QString dir = DemoInvoiceExportFolder();
    // The hospital: "Формат Орванта" into the folder, zipped, with the header.
    for (const auto& [k, v] : {std::pair{"ExportInvoicesVariant", QStringLiteral("2")},
                               {"ExportInvoicesDir", dir}, {"ExportInvoicesFileType", QStringLiteral("0")},
                               {"ExportInvoicesUseZip", QStringLiteral("-1")}, {"ExportInvoicesAddHeader", QStringLiteral("-1")},
                               {"ExportInvoicesCheckInDir", QStringLiteral("-1")}})
        SetAdv(tr, "CL1", k, v);
    // The pharmacy point: "Совместимый с 1С формат", the table named by the number.
    for (const auto& [k, v] : {std::pair{"ExportInvoicesVariant", QStringLiteral("1")},
                               {"ExportInvoicesDir", dir}, {"ExportInvoicesUseZip", QStringLiteral("0")},
                               {"ExportInvoicesUseNumberAsFilename", QStringLiteral("-1")},
                               {"ExportInvoicesCheckInDir", QStringLiteral("-1")}})
        SetAdv(tr, "CL3", k, v);
    // The second wholesale invoice: to the hospital, delivered to the point.
    DemoInvoiceExportRun(tr, QStringLiteral(
                "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, id_orgs, "
                "id_orgs_consignee, number_doc_ext, doc_status) values ((select coalesce(max(number_doc), 0) + 1 from "
                "out_invoices), current_date, '14:00', (select first 1 id from orgs where code = 'ST1' order by id), (select first 1 id from "
                "doc_reasons where code = 'OUT' order by id), (select first 1 id from orgs where code = 'CL1' order by id), "
                "(select first 1 id from orgs where code = 'CL3' order by id), 'ЗР-17', 0)"));
    DemoInvoiceExportRun(tr, QStringLiteral(
                "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, "
                "price, nds, summary_price_manual, summary_nds_manual) select (select max(id) from out_invoices), r.id, "
                "r.id_goods, 2, 1, r.price_out, r.nds_out, 0, 0 from in_invoices_rows r where r.id in (select first 2 "
                "id from in_invoices_rows where id_cards is not null order by id)"));
    DemoInvoiceExportRun(tr, QStringLiteral("update out_invoices set doc_status = 1, date_shipping = date_doc where id = (select max(id) from out_invoices)"));
    tr.Commit();
}
