// The demo supplier's price list: an empty header that its loading script
// fills from the file catalogue.
#include "db/demo/DemoData.h"
#include "core/AnsiCodec.h"
#include "core/ExcelImport.h"
#include "core/XlsxExport.h"
#include "db/FbClient.h"
#include "DemoScripts.h"

#include <QFile>
#include <QTemporaryDir>
#include <utility>

namespace {
void run(TFbTransaction& tr, const char* sql, const std::vector<std::pair<const char*, Variant>>& params = {})
{
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromUtf8(sql));
    for (const auto& p : params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
}

void storeFile(TFbTransaction& tr, const QString& name, const QByteArray& data)
{
    run(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(name)}});
    run(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
        {{"f", Variant(name)}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
}
}  // namespace

void StoreDemoPriceList(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    run(tr, "insert into prices_headers (id_orgs, code, import_filename) select id, 'ПРОТЕК-2026', 'protek_price.txt'"
            " from orgs where code = 'SUP1' and not exists (select 1 from prices_headers h where h.code = 'ПРОТЕК-2026')");
    // The loading script (UTF-8 with its byte-order mark) and the supplier's
    // files: tab-separated text in the ANSI code page, and the same rows as a workbook.
    storeFile(tr, QStringLiteral("scripts\\demo\\price_load.pas"), QByteArray("\xEF\xBB\xBF") + QByteArray(kDemoPriceLoad));
    const QString text = QString::fromUtf8(kDemoPriceTxt);
    storeFile(tr, QStringLiteral("scripts\\demo\\protek_price.txt"), StringToAnsi(text));
    TXLSWorkbook book;
    book.Sheets.resize(1);
    book.Sheets[0].Name = QStringLiteral("Прайс");
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        std::vector<TXLSCell> row;
        for (const QString& cell : line.split(QLatin1Char('\t'))) row.push_back(TXLSCell{Variant(cell), cell});
        book.Sheets[0].Rows.push_back(row);
    }
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("protek_price.xlsx"));
    SaveWorkbookToXlsx(file, book);
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) storeFile(tr, QStringLiteral("scripts\\demo\\protek_price.xlsx"), f.readAll());
    // "Скрипты" of the organisations directory: load the chosen supplier's list
    // (the shared store keeps its keys in capitals).
    run(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
        {{"i", Variant(QString::fromUtf8("ЗАГРУЗИТЬ ПРАЙС-ЛИСТ"))}, {"v", Variant(QStringLiteral("'scripts\\demo\\price_load.pas'"))}});
    tr.Commit();
}
