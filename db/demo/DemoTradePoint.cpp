// The demo's trade point on the older Paradox program: point 1 owns the
// back store "Аптека №1 — склад" and takes its documents and reference books
// as a packet; the packet prefix is set and a script in the file catalogue
// makes the packet into the exchange folder.
#include "db/demo/DemoData.h"

#include "db/FbClient.h"

#include <QDir>

namespace {

const char kBdePacketScript[] = R"pas(// Пакет для торговой точки 1 (Orvanta-BDE): документы точки и все справочники
// в папку обмена; имя файла пакета выводится в журнал скрипта.
var
  FileName: string;
begin
  FileName := CreateBDEPacket(1, GetTempDir + 'orv_bde_packets', 0, 0);
  WriteLn('Пакет: ' + FileName);
end.
)pas";

void Run(TFbTransaction& tr, const QString& sql, const QList<Variant>& params = {}) {
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (int i = 0; i < params.size(); ++i) q.SetParam(i, params[i]);
    q.ExecQuery();
    q.Close();
}

}  // namespace

QString DemoBdePacketFolder() { return QDir::tempPath() + QStringLiteral("/orv_bde_packets"); }

void FillDemoTradePoint(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    Run(tr, QStringLiteral("update or insert into stid (id, is_old, name) values (1, 1, 'Аптечный пункт на Садовой (Orvanta-BDE)') "
                           "matching (id)"));
    Run(tr, QStringLiteral("insert into stid_storages (id_stid, id_storage) select 1, o.id from orgs o "
                           "where o.code = 'ST2' and not exists (select 1 from stid_storages s where s.id_stid = 1 and s.id_storage = o.id)"));
    Run(tr, QStringLiteral("update db_vars set stid_main = stid"));
    Run(tr, QStringLiteral("update or insert into ini (fsection, ident, fvalue) values ('common', 'InOutPackagePrefixBDE', 'orv_bde_') "
                           "matching (fsection, ident)"));
    const QByteArray data = QByteArray("\xEF\xBB\xBF") + QByteArray(kBdePacketScript);
    const QString name = QStringLiteral("scripts\\demo\\bde_packet.pas");
    Run(tr, QStringLiteral("delete from db_files where upper(filename) = upper(?)"), {Variant(name)});
    Run(tr, QStringLiteral("insert into db_files (filename, filesize, packed_type, filedata, fileage) values (?, ?, 0, ?, current_timestamp)"),
        {Variant(name), Variant(int64_t(data.size())), Variant::FromBytes(data)});
    tr.Commit();
}
