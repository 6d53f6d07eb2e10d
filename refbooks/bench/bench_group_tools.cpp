// bench_group_tools: the goods-group tools over many goods.
//
//   bench_group_tools [--goods <n>]
//
// A database is made in a temporary folder from the schema and the demo shop,
// with <n> more goods (default 100000, codes "B" + number) linked to one
// categorised group whose VAT rate (20) and maximum markup (40) differ from
// the goods' own (10, 0), and then copied. On the original the program's
// tools run: "Корр.ставки" (CheckGoodsPercentsFromGroups) and a mass change
// that makes every goods item of the code group "B" required in the data
// common to all storages (ApplyGoodsAttrChange, creating the attribute rows).
// On the copy isql-fb makes the same changes set-wise, one statement each.
// Printed: both times of each tool and their ratio (goal <= 5; the tools
// commit row by row so that a stop keeps what was done).
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "db/SchemaScripts.h"
#include "db/demo/DemoData.h"
#include "refbooks/GoodsGroupTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// isql-fb running Script (written to File) on the database, less its start
// and attachment; seconds.
double isqlSeconds(const QString& Isql, const QString& Path, const QString& Script, const QString& File)
{
    return BenchIsqlNet(Isql, Path, File, Script) / 1000.0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int goods = 100000;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--goods") && i + 1 < args.size()) goods = args[++i].toInt();
        else {
            std::fprintf(stderr, "usage: bench_group_tools [--goods <n>]\n");
            return 2;
        }
    }
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) {
        std::fprintf(stderr, "isql-fb is needed as the reference\n");
        return 2;
    }
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("groups.fdb"));
        TFbDatabase db;
        db.UserName = QStringLiteral("SYSDBA");
        db.Password = qEnvironmentVariable("ISC_PASSWORD");
        db.DatabaseName = path;
        std::printf("Создание базы с %d товарами в %s\n", goods, qPrintable(path));
        CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
        FillDemoShop(&db);
        db.ExecuteImmediate(QStringLiteral(
            "insert into goods_groups (name, id_goods_groups_cat, nds, max_percent) values ('Бенч', "
            "(select min(id) from goods_groups_cat), 20, 40)"));
        db.ExecuteImmediate(QStringLiteral("insert into goods_groups (code, name) values ('B', 'Бенч-коды')"));
        db.ExecuteImmediate(QStringLiteral(
                                "execute block as declare i integer = 0; declare g bigint; declare b bigint; begin "
                                "select id from goods_groups where name = 'Бенч' into b; "
                                "while (i < %1) do begin "
                                "insert into goods (code, name, name_norm, nds, maxpercent) values ('B' || lpad(:i, 7, '0'), "
                                "'Товар ' || :i, 'ТОВАР ' || :i, 10, 0) returning id into g; "
                                "insert into goods_groups_ref (id_goods, id_goods_groups) values (:g, :b); "
                                "i = i + 1; end end")
                                .arg(goods));
        db.Close();
        const QString copy = dir.filePath(QStringLiteral("copy.fdb"));
        if (!QFile::copy(path, copy)) throw Exception(QStringLiteral("не удалось скопировать базу"));
        db.Open();

        QElapsedTimer t;
        t.start();
        const TCheckPercentsResult c = CheckGoodsPercentsFromGroups(&db);
        const double oursCheck = double(t.nsecsElapsed()) / 1e9;
        TGoodsAttrChange change;
        change.IsRequired = 1;
        t.restart();
        const TGoodsAttrResult m = ApplyGoodsAttrChange(&db, QStringLiteral("(g.code like 'B%')"), {}, {}, change);
        const double oursAttr = double(t.nsecsElapsed()) / 1e9;
        const int64_t required =
            BenchScalar(db, QStringLiteral("select count(*) from goods_attributes where isrequired = 1 and id_storage is null"));
        db.Close();

        const double refCheck = isqlSeconds(
            isql, copy,
            QStringLiteral(
                "update goods g set g.nds = (select first 1 gg.nds from goods_groups_ref ggr join goods_groups gg on "
                "gg.id = ggr.id_goods_groups where ggr.id_goods = g.id and gg.nds is not null and gg.nds <> g.nds) "
                "where exists (select 1 from goods_groups_ref ggr join goods_groups gg on gg.id = ggr.id_goods_groups "
                "where ggr.id_goods = g.id and gg.nds is not null and gg.nds <> g.nds);\n"
                "update goods g set g.maxpercent = (select first 1 gg.max_percent from goods_groups_ref ggr join "
                "goods_groups gg on gg.id = ggr.id_goods_groups where ggr.id_goods = g.id and gg.max_percent is not "
                "null and gg.max_percent <> g.maxpercent) where exists (select 1 from goods_groups_ref ggr join "
                "goods_groups gg on gg.id = ggr.id_goods_groups where ggr.id_goods = g.id and gg.max_percent is not "
                "null and gg.max_percent <> g.maxpercent);\ncommit;\n"),
            dir.filePath(QStringLiteral("check.sql")));
        const double refAttr = isqlSeconds(
            isql, copy,
            QStringLiteral("merge into goods_attributes ga using (select g.id from goods g where (g.code like 'B%')) s "
                           "on ga.id_goods = s.id and ga.id_storage is null when matched then update set ga.isrequired = "
                           "1 when not matched then insert (id_goods, id_storage, isrequired) values (s.id, null, 1);\n"
                           "commit;\n"),
            dir.filePath(QStringLiteral("attr.sql")));

        std::printf("Корр.ставки: изменено НДС %d, макс.процентов %d\n", c.NdsChanged, c.MaxPercentChanged);
        std::printf("  программа %.2f с, isql-fb одним UPDATE %.2f с, отношение %.2f (цель <= 5)\n", oursCheck, refCheck,
                    oursCheck / refCheck);
        std::printf("Атрибуты (обязательный): найдено %d, изменено %d, строк с признаком %lld\n", m.Found, m.Changed,
                    (long long)required);
        std::printf("  программа %.2f с, isql-fb одним MERGE %.2f с, отношение %.2f (цель <= 5)\n", oursAttr, refAttr,
                    oursAttr / refAttr);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
}
