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
void demoPriceListRun(TFbTransaction& tr, const char* sql, const std::vector<std::pair<const char*, Variant>>& params = {})
{
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromUtf8(sql));
    for (const auto& p : params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
}

void storeFile(TFbTransaction& tr, const QString& name, const QByteArray& data)
{
    demoPriceListRun(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(name)}});
    demoPriceListRun(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
        {{"f", Variant(name)}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
}
}  // namespace

void StoreDemoPriceList(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    demoPriceListRun(tr, "insert into prices_headers (id_orgs, code, import_filename) select id, 'ПРОТЕК-2026', 'protek_price.txt'"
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
    demoPriceListRun(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
        {{"i", Variant(QString::fromUtf8("ЗАГРУЗИТЬ ПРАЙС-ЛИСТ"))}, {"v", Variant(QStringLiteral("'scripts\\demo\\price_load.pas'"))}});
    tr.Commit();
}

// Price lists loaded by the header's own setting: the map variant
// "Протек -(база)" in the file catalogue named by Протек's header, a loading
// script named by Пульс's header, and the organisations' scripts that load by
// the setting, through the dialogs, and register the rows to the goods.
namespace {
void storeBomText(TFbTransaction& tr, const QString& name, const char* text)
{
    storeFile(tr, name, QByteArray("\xEF\xBB\xBF") + QByteArray(text));
}

void orgScript(TFbTransaction& tr, const char* caption, const char* file)
{
    demoPriceListRun(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
        {{"i", Variant(QString::fromUtf8(caption))}, {"v", Variant(QLatin1Char('\'') + QString::fromUtf8(file) + QLatin1Char('\''))}});
}

// The workbook of Протек read by the universal driver, its columns tied to the loader's captions.
const char kProtekMap[] = R"([common]
driver=0
decode=1
[xls_txt]
no_header=0
miss_rows=0
[FIELDS]
Уникальный код прайс-листа=code
Наименование товара=name_goods
Наименование производителя=name_producer
Наименование страны=name_country
Цена с НДС в т.ч.=price
Ставка НДС=nds
Количество=amount
Срок годности=shelf_life
Штрихкод=barcode
)";

// Пульс's own loading script: its file holds "name;price" lines; the rows go
// into the import table, which the loader writes once the script ends.
const char kPulseLoad[] = R"(// Loads Пульс's price list: "name;price" lines of the file Filename.
var
  lines: TStringList;
  t: TClientDataSet;
  i, p: integer;
  s: string;
begin
  SelfLoader.ClearFields;
  SelfLoader.Field_Name_GOODS := 'name_goods';
  SelfLoader.Field_Price := 'price';
  SelfLoader.InitImportCDS;
  t := SelfLoader.ImportCDS;
  lines := TStringList.Create;
  try
    lines.LoadFromFile(Filename);
    for i := 0 to lines.Count - 1 do
    begin
      s := lines[i];
      p := Pos(';', s);
      if p > 0 then
      begin
        t.Append;
        t.FieldByName('name_goods').AsString := Copy(s, 1, p - 1);
        t.FieldByName('price').AsString := Copy(s, p + 1, Length(s));
        t.Post;
      end;
    end;
  finally
    lines.Free;
  end;
end.
)";

const char kPulsePrice[] = "Анальгин табл. 500мг №20;35,00\nНо-шпа табл. 40мг №24;152,00\nВитамин из другой аптеки;24,90\n";

// "Скрипты" of the organisations directory (variable ID: the chosen organisation).
const char kBySettings[] = R"(// Loads the chosen supplier's price list as its header says: a map variant
// or a loading script. The supplier's file is taken from the file catalogue.
var
  l: TPriceLoader;
  f: string;
begin
  l := TPriceLoader.Create(nil);
  try
    l.ID_Price := l.FindPrice(['id_orgs'], [ID]);
    if l.ID_Price = 0 then
      raise Exception.Create('У организации нет прайс-листа');
    if Pos('.pas', LowerCase(VarToStr(DBQueryValue('select import_filename from prices_headers where id = :id', [l.ID_Price])))) > 0 then
    begin
      f := IncludeTrailingPathDelimiter(GetTempDir) + 'price.txt';
      DBFileToFile('scripts\demo\pulse_price.txt', f);
      l.LoadFromScript('', f);
      CreateHintI('Загружено строк: ' + IntToStr(l.ResultCnt), 'Прайс-лист загружен скриптом');
    end
    else
    begin
      f := IncludeTrailingPathDelimiter(GetTempDir) + 'price.xls';
      DBFileToFile('scripts\demo\protek_price.xlsx', f);
      l.LoadFromPriceSettings(f);
    end;
    DeleteFile(f);
  finally
    l.Free;
  end;
end.
)";

const char kByDialogs[] = R"(// The chosen supplier's price list read and mapped in the dialogs; the map is remembered for the list.
var
  l: TPriceLoader;
begin
  l := TPriceLoader.Create(nil);
  try
    l.ID_Price := l.FindPrice(['id_orgs'], [ID]);
    l.LoadFromMapFile('', '');
  finally
    l.Free;
  end;
end.
)";

const char kRegister[] = R"(// Registers the chosen supplier's price-list rows to the goods in the background.
begin
  StartAutoRegisterPriceRows(0, ID, 0);
end.
)";
}  // namespace

void StoreDemoPriceMaps(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    demoPriceListRun(tr, "update prices_headers set import_filename = :f where code = 'ПРОТЕК-2026'",
        {{"f", Variant(QString::fromUtf8("Протек -(база)"))}});
    storeBomText(tr, QString::fromUtf8("Tab2Tab\\Протек.ini"), kProtekMap);
    demoPriceListRun(tr, "insert into prices_headers (id_orgs, code, import_filename) select id, 'ПУЛЬС-2026', 'demo\\pulse_load.pas'"
            " from orgs where code = 'SUP3' and not exists (select 1 from prices_headers h where h.code = 'ПУЛЬС-2026')");
    storeBomText(tr, QStringLiteral("scripts\\demo\\pulse_load.pas"), kPulseLoad);
    storeBomText(tr, QStringLiteral("scripts\\demo\\pulse_price.txt"), kPulsePrice);
    storeBomText(tr, QStringLiteral("scripts\\demo\\price_by_settings.pas"), kBySettings);
    storeBomText(tr, QStringLiteral("scripts\\demo\\price_by_dialogs.pas"), kByDialogs);
    storeBomText(tr, QStringLiteral("scripts\\demo\\price_register.pas"), kRegister);
    orgScript(tr, "ПРАЙС ПО НАСТРОЙКАМ", "scripts\\demo\\price_by_settings.pas");
    orgScript(tr, "ПРАЙС ЧЕРЕЗ ДИАЛОГИ", "scripts\\demo\\price_by_dialogs.pas");
    orgScript(tr, "РЕГИСТРАЦИЯ СТРОК ПРАЙСА", "scripts\\demo\\price_register.pas");
    tr.Commit();
}
