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

}  // namespace

QString DemoBdePacketFolder() { return QDir::tempPath() + QStringLiteral("/orv_bde_packets"); }

void FillDemoTradePoint(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    for (const char* sql :
         {"update or insert into stid (id, is_old, name) values (1, 1, 'Аптечный пункт на Садовой (Orvanta-BDE)') matching (id)",
          "insert into stid_storages (id_stid, id_storage) select 1, o.id from orgs o where o.code = 'ST2' and not exists "
          "(select 1 from stid_storages s where s.id_stid = 1 and s.id_storage = o.id)",
          "update db_vars set stid_main = stid",
          "update or insert into ini (fsection, ident, fvalue) values ('COMMON', 'INOUTPACKAGEPREFIXBDE', 'orv_bde_') "
          "matching (fsection, ident)"})
        db->ExecuteImmediate(QString::fromUtf8(sql), &tr);
    const QByteArray data = QByteArray("\xEF\xBB\xBF") + QByteArray(kBdePacketScript);
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("update or insert into db_files (filename, filesize, packed_type, filedata, fileage) "
                            "values (?, ?, 0, ?, current_timestamp) matching (filename)"));
    q.SetParam(0, Variant(QStringLiteral("scripts\\demo\\bde_packet.pas")));
    q.SetParam(1, Variant(int64_t(data.size())));
    q.SetParam(2, Variant::FromBytes(data));
    q.ExecQuery();
    q.Close();
    tr.Commit();
}
