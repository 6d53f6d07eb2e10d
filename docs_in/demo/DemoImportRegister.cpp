// The demo shop's register of imported invoices, made as a shop makes it: the
// demo supplier's packet imported twice (two deliveries of today), the first
// saved as an incoming invoice by the automatic maker, the second waiting
// with an EDO identity; the demo EDO script in the file catalogue as the
// shop's EDO script. Run by the demo builder when it links this library.
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "db/FbClient.h"
#include "db/demo/DemoData.h"
#include "docs_in/ImportAutoSave.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/InInvoiceModule.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include "DemoImportData.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Fills the register by running the shop's own import and saving code inside a temporary
// environment: a packet file, a local settings file and a data module connected to the database
// being built. The packet is imported twice; then the two records are made different, so that the
// first can be saved automatically and the second waits. The settings file, the data module and
// the alert handler are installed globally but live on this function's stack, so they are taken
// down on both the normal and the error path. The order matters: the settings come before the data
// module, and the module before the imports.
int64_t Int(TFbDatabase* DB, const QString& SQL) { return LkInt64(LkValue(DB, nullptr, SQL)); }
}  // namespace

void FillDemoImportRegister(TFbDatabase* db)
{
    // Declared first and so destroyed last: the directory goes with the packet and local.ini only
    // after the objects that use them.
    QTemporaryDir dir;
    const QString packet = dir.filePath(QStringLiteral("packet_demo.zip"));
    {
        // The inner block closes the file, so its contents are on disk before the first import
        // opens it.
        QFile f(packet);
        if (!f.open(QIODevice::WriteOnly)) throw Exception(QStringLiteral("Не записан пакет ") + packet);
        f.write(reinterpret_cast<const char*>(kDemoSupplierPacket), sizeof kDemoSupplierPacket);
    }
    TAppIniFile local(dir.filePath(QStringLiteral("local.ini")));
    SetAppIniFile(&local);
    TDM dm;
    // Both connections of the data module get the caller's database and login; the import code
    // then works on the same data as db.
    for (TFbDatabase* d : {dm.FibDB(), dm.UIBDB()}) {
        d->DatabaseName = db->DatabaseName;
        d->UserName = db->UserName;
        d->Password = db->Password;
        d->CharSet = QStringLiteral("UTF8");
    }
    QStringList alerts;
    try {
        dm.Connect(false);
        SetDM(&dm);
        RegisterInInvoices();
        const int64_t org = Int(db, QStringLiteral("select id from orgs where code = 'SUP3'"));
        const int64_t storage = Int(db, QStringLiteral("select id from orgs where code = 'ST1'"));
        // This setting of the supplier is on only for the two imports and is emptied again right
        // after the loop.
        TOrgLookups(db).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant(1));
        int64_t ids[2] = {};
        const char* numbers[2] = {"П-1001", "П-1002"};
        for (int i = 0; i < 2; ++i) {
            ids[i] = ImportInvoice(db, org, packet);
            // Both records come from the same packet, so each gets its own number here, and both
            // get today's date.
            LkExec(db, nullptr, QStringLiteral("update import_invoices set number_doc = :n, date_doc = current_date where id = :id"),
                   {{QStringLiteral("n"), Variant(QString::fromUtf8(numbers[i]))}, {QStringLiteral("id"), Variant(ids[i])}});
        }
        TOrgLookups(db).SetOrgAdvVal(org, QStringLiteral("ImportInvoicesOrvantaOrvanta"), Variant());
        // Only the first record gets a storage as its consignee; the second gets just the tax
        // numbers of both sides.
        LkExec(db, nullptr, QStringLiteral("update import_invoices set id_consignee = :s where id = :id"),
               {{QStringLiteral("s"), Variant(storage)}, {QStringLiteral("id"), Variant(ids[0])}});
        LkExec(db, nullptr,
               QStringLiteral("update import_invoices set edo_id = 'DEMO-EDO-1002', edo_status = 'Ожидает подписи', "
                              "edo_inn_org = (select inn from orgs where id = :o), edo_inn_consignee = (select inn from orgs "
                              "where id = :s) where id = :id"),
               {{QStringLiteral("o"), Variant(org)}, {QStringLiteral("s"), Variant(storage)}, {QStringLiteral("id"), Variant(ids[1])}});
        local.WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"),
                         Int(db, QStringLiteral("select id from doc_reasons where code = 'IN'")));
        // The messages are collected so that they can be printed if nothing was saved. The handler
        // refers to a local list, so it is removed straight after the call and also in the catch
        // block.
        SetAutoSaveAlert([&alerts](const QString& Text, int) { alerts << Text; });
        // Only the first record's ID is passed, so the other stays in the register and the
        // expected result is 1.
        const int saved = AutoSaveInvoices(QString::number(ids[0]), true, QStringLiteral("демо"), true);
        SetAutoSaveAlert(nullptr);

        // The demo EDO script, the shop's EDO script.
        const QString name = QStringLiteral("scripts\\demo\\edo_confirm.pas");
        // The script is stored with a UTF-8 byte order mark in front, and the file size written
        // below includes these three bytes.
        const QByteArray text = QByteArray("\xEF\xBB\xBF") + QByteArray(kDemoEdoScript);
        // Removes an entry of the same name in any letter case, so that filling the register again
        // leaves one script and not two.
        LkExec(db, nullptr, QStringLiteral("delete from db_files where upper(filename) = upper(:f)"), {{QStringLiteral("f"), Variant(name)}});
        LkExec(db, nullptr,
               QStringLiteral("insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, "
                              "current_timestamp)"),
               {{QStringLiteral("f"), Variant(name)}, {QStringLiteral("s"), Variant(int64_t(text.size()))},
                {QStringLiteral("d"), Variant::FromBytes(text)}});
        dm.Ini()->SetEDOScript(name);
        std::printf("Реестр импортируемых накладных: записей 2, сохранено автоматически %d\n", saved);
        if (saved != 1) std::printf("  %s\n", qPrintable(alerts.join(QStringLiteral("\n  "))));
    } catch (...) {
        // The global pointers refer to objects that the rethrow is about to destroy, so they are
        // cleared first.
        SetAutoSaveAlert(nullptr);
        SetDM(nullptr);
        SetAppIniFile(nullptr);
        throw;
    }
    // The module is withdrawn from global use before it disconnects, and the settings file is
    // released last.
    SetDM(nullptr);
    dm.Disconnect();
    SetAppIniFile(nullptr);
}
