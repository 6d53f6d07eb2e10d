// The price-list loader's map files, dialogs, header setting and loading
// scripts.
#include "exchange/PriceLoaderMap.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/TableReader.h"
#include "db/FbClient.h"
#include "exchange/PriceLoader.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include "exchange/ExchangeHelpers.h"

namespace {

// Scans the key table linearly and compares case-sensitively, so "GTIN" is found and "gtin" is
// not; an unknown key gives a null string rather than an error.
QString mapKeyCaption(const char* Key)
{
    for (const auto& k : PriceMapKeys())
        if (k.first == QLatin1String(Key)) return k.second;
    return QString();
}

// The source column mapped to each key, trimmed; unmapped keys are absent.
using TPriceMap = QHash<QString, QString>;

// Stored variants are keyed by caption, so the lines are first indexed by caption and then looked
// up in the order of PriceMapKeys. With the line "Код товара=ART" the result holds code_goods ->
// ART. A caption must match the table exactly, apart from outer spaces; a line with another
// caption is dropped silently, and of two lines with the same caption the later one wins.
TPriceMap mapFromVariantFields(const QStringList& Fields)
{
    QHash<QString, QString> byCaption;
    for (const QString& line : Fields) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so a column name may itself contain one: "Цена
        // реестра=A=B" yields the column "A=B". A line without the sign, or with nothing before
        // it, is skipped.
        if (eq > 0) byCaption.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    TPriceMap map;
    for (const auto& k : PriceMapKeys()) {
        const QString column = byCaption.value(k.second);
        // A caption mapped to nothing counts as unmapped, which lets the callers test one
        // condition, an empty string.
        if (!column.isEmpty()) map.insert(k.first, column);
    }
    return map;
}

// Unlike the stored variants, the dialog's lines already start with the key, so no caption lookup
// is needed. Keys are not checked against PriceMapKeys; one that is not in the table would simply
// never be asked for.
TPriceMap mapFromDialog(const QStringList& Mapping)
{
    TPriceMap map;
    for (const QString& line : Mapping) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString column = line.mid(eq + 1).trimmed();
        if (!column.isEmpty()) map.insert(line.left(eq).trimmed(), column);
    }
    return map;
}

QString quotedCaption(const char* Key) { return QLatin1Char('\'') + mapKeyCaption(Key) + QLatin1Char('\''); }

QString idText(int64_t ID) { return QString::number(ID); }
}  // namespace

// The whole process shares this one set, created at the first call and returned by mutable
// reference so that its entries can be assigned. An entry nobody assigned is an empty function,
// and calling that would throw, so test each before use.
TPriceLoaderDialogs& PriceLoaderDialogs()
{
    static TPriceLoaderDialogs d;
    return d;
}

// The captions are more than display text: mapFromVariantFields finds a stored variant's columns
// by them, so rewording one here makes the maps saved under the old wording lose that column. The
// table is built once, and the reference stays valid until the program ends.
const std::vector<std::pair<QString, QString>>& PriceMapKeys()
{
    static const std::vector<std::pair<QString, QString>> keys = [] {
        static const char* const k[][2] = {
            {"code", "Уникальный код прайс-листа"},
            {"code_goods", "Код товара"},
            {"name_goods", "Наименование товара"},
            {"form_goods", "Форма выпуска"},
            {"code_producer", "Код производителя"},
            {"name_producer", "Наименование производителя"},
            {"code_country", "Код страны"},
            {"name_country", "Наименование страны"},
            {"id_goods_sx", "Ссылка на код справочника товаров SX"},
            {"id_producers_sx", "Ссылка на код справочника производителей SX"},
            {"id_countries_sx", "Ссылка на код справочника стран SX"},
            {"price", "Цена с НДС в т.ч."},
            {"price_without_nds", "Цена без НДС (альт.)"},
            {"price_first", "Цена производителя без НДС"},
            {"price_first_with_nds", "Цена производителя c НДС (альт.)"},  // a Latin "c", as the saved maps have it
            {"nds", "Ставка НДС"},
            {"shelf_life", "Срок годности"},
            {"ex_rate", "Курс валюты"},
            {"price_rtl", "Рекоменд.розн.цена"},
            {"quantity", "Количество"},
            {"quantity_dnmr", "Количество-делитель"},
            {"id_valuta", "Валюта"},
            {"min_amount", "Мин.упаковка"},
            {"units", "Ед.измерения"},
            {"place_cap", "Емкость места"},
            {"isliveneed", "ЖНВЛС"},
            {"ismarking", "МАРКИРОВКА"},
            {"GTIN", "GTIN"},
            {"COMMENTS", "Комментарии"},
            {"price_registry", "Цена реестра"},
            {"barcode", "Штрихкод"},
            {"seria", "Серия"},
            {"mnn", "МНН"},
        };
        std::vector<std::pair<QString, QString>> out;
        for (const auto& e : k) out.emplace_back(QString::fromLatin1(e[0]), QString::fromUtf8(e[1]));
        return out;
    }();
    return keys;
}

QStringList PriceMapTargets()
{
    QStringList out;
    for (const auto& k : PriceMapKeys()) out << k.first + QLatin1Char('=') + k.second;
    return out;
}

// Works in stages: read a table into a local dataset, obtain the column map, set the row filter,
// copy the map into the loader's fields, then hand the dataset to LoadFromDataset. A cancelled
// dialog returns quietly with the results already cleared; a missing file, an unreadable variant
// or an incomplete map throws.
void TPriceLoader::LoadFromMapFile(const QString& Filename, const QString& MappingsFile)
{
    ClearResults();
    const TPriceLoaderDialogs& dialogs = PriceLoaderDialogs();
    // Zero is the identifier of a new slot that was never given a list. This case only warns and
    // returns normally, so a caller sees no exception.
    if (ID_Price() == 0) {
        if (dialogs.Warning) dialogs.Warning(ExchangeL("Необходимо указать ID прайс-листа"), QStringLiteral("!"));
        else CreateHintW(ExchangeL("Необходимо указать ID прайс-листа"), QStringLiteral("!"));
        return;
    }
    const QString id = idText(ID_Price());
    QString variant = MappingsFile;
    TClientDataSet work;
    if (!Filename.isEmpty()) {
        if (!QFileInfo(Filename).isFile()) throw Exception(ExchangeL("Файл ") + Filename + ExchangeL(" не найден"));
        if (!MappingsFile.isEmpty()) {
            bool read = false;
            QString why;
            try {
                // A reader that throws and one that returns false both end in the same message
                // naming the variant; the exception's text is kept only as its detail part.
                read = ReadTableByVariant(&work, Filename, MappingsFile);
            } catch (const std::exception& e) {
                why = QString::fromUtf8(e.what());
            }
            if (!read || !work.Active())
                throw Exception(ExchangeL("Не могу загрузить прайс из файла настроек: ") + MappingsFile +
                                (why.isEmpty() ? QString() : ExchangeL("\nПодробности: ") + why));
        }
    }
    if (!work.Active()) {
        // The tag carries the list's identifier, for example "priceloader_15", so each list has
        // its own. The variant goes in as the preselection and comes back as the user's choice.
        if (!dialogs.ReadTable || !dialogs.ReadTable(&work, ExchangeL("priceloader_") + id, variant) || !work.Active()) return;
    }

    TAppIniFile* ini = AppIniFile();
    QString mapVariant = variant;
    // The choice made in the reading dialog takes precedence; the name remembered for this list is
    // used only when there is none.
    if (mapVariant.isEmpty() && ini) mapVariant = ini->ReadString(ExchangeL("pricesloader"), ExchangeL("VarName_") + id, QString());

    TPriceMap map;
    QString filterField, filterValue;
    if (!MappingsFile.isEmpty()) {
        QStringList fields;
        // A named variant supplies the map without the mapping dialog. The filter field and value
        // then stay empty, so no row filter is set.
        if (!dialogs.LoadVariant || !dialogs.LoadVariant(MappingsFile, fields))
            throw Exception(ExchangeL("Не могу скопировать набор параметров из файла: ") + MappingsFile);
        map = mapFromVariantFields(fields);
    } else {
        QStringList mapping;
        if (!dialogs.MapColumns ||
            !dialogs.MapColumns(&work, PriceMapTargets(), mapping, mapVariant, filterValue, filterField))
            return;
        map = mapFromDialog(mapping);
        variant = mapVariant;
    }
    // Stored before the map is checked, so the choice is remembered even when the load then fails
    // on a missing field.
    if (!variant.isEmpty() && ini) ini->WriteString(ExchangeL("pricesloader"), ExchangeL("varname_") + id, variant);

    if (!filterField.isEmpty() && !filterValue.isEmpty()) {
        // A column the table does not have would only fail later in the engine.
        if (!work.FindField(filterField)) throw Exception(ExchangeL("Не найдено поле ") + filterField);
        QString value = filterValue;
        // The value becomes a quoted literal in the filter expression, so its own quotes must be
        // doubled: O'Neil in column NAME gives [NAME]='O''Neil'. Undoubled, the quote would end
        // the literal early.
        value.replace(QLatin1Char('\''), QStringLiteral("''"));
        work.SetFilter(QLatin1Char('[') + filterField + QStringLiteral("]='") + value + QLatin1Char('\''));
        work.SetFiltered(true);
    }

    // An unmapped key yields an empty string, so assigning it also wipes a column name left from
    // an earlier load.
    auto get = [&map](const char* Key) { return map.value(QString::fromLatin1(Key)); };
    Field_Code = get("code");
    Field_Name_Goods = get("name_goods");
    Field_Form_Goods = get("form_goods");
    Field_Code_Goods = get("code_goods");
    Field_Name_producer = get("name_producer");
    Field_Code_Producer = get("code_producer");
    Field_Name_country = get("name_country");
    Field_Code_country = get("code_country");
    // The price and quantity accessors return references into the current slot, so these
    // assignments change that slot and leave the others as they were.
    Field_Quantity() = get("quantity");
    // No mapping key exists for this column, so it is cleared to keep an earlier setting out of
    // this load.
    Field_Quantity_NMR().clear();
    Field_Quantity_DNMR() = get("quantity_dnmr");
    field_id_goods_sx = get("id_goods_sx");
    Field_id_producers_sx = get("id_producers_sx");
    field_id_countries_sx = get("id_countries_sx");
    if (Field_Name_Goods.isEmpty()) throw Exception(ExchangeL("Не указано поле ") + quotedCaption("name_goods"));
    const QString price = get("price");
    // Either the price itself or both its alternative and the rate must be mapped:
    // price_without_nds alone, with nds unmapped, is refused.
    if (price.isEmpty() && (get("price_without_nds").isEmpty() || get("nds").isEmpty()))
        throw Exception(ExchangeL("Не указано поле ") + quotedCaption("price") + ExchangeL(" или ") + quotedCaption("price_without_nds") +
                        ExchangeL(" и ") + quotedCaption("nds"));
    Field_Price() = price;
    if (price.isEmpty()) Field_price_without_nds = get("price_without_nds");
    Field_Price_first = get("price_first");
    if (Field_Price_first.isEmpty()) Field_price_first_with_nds = get("price_first_with_nds");
    Field_Price_RTL() = get("price_rtl");
    Field_NDS = get("nds");
    Field_Units = get("units");
    Field_PLACE_CAP = get("place_cap");
    Field_IsLiveneed = get("isliveneed");
    Field_IsMarking = get("ismarking");
    Field_GTIN = get("GTIN");
    Field_COMMENTS = get("COMMENTS");
    Field_Price_Registry = get("price_registry");
    Field_Barcode = get("barcode");
    Field_Seria = get("seria");
    Field_MNN = get("mnn");
    Field_SHELF_LIFE = get("shelf_life");
    Field_Ex_Rate = get("ex_rate");
    Field_MIN_AMOUNT = get("min_amount");

    LoadFromDataset(&work);
    CreateHint(ExchangeL("Процедура приема файла прошла успешно."), QStringLiteral(" "), -1, QString(), mtCustom);
}

// The start folder is remembered separately for each list and updated only after a file is chosen,
// so a cancel keeps the old one.
QString TPriceLoader::QuerySourceFileName()
{
    const QString key = ExchangeL("initialdir") + idText(ID_Price());
    TAppIniFile* ini = AppIniFile();
    const QString start = ini ? ini->ReadString(ExchangeL("priceloader"), key, QString()) : QString();
    const TPriceLoaderDialogs& dialogs = PriceLoaderDialogs();
    const QString file = dialogs.OpenFile ? dialogs.OpenFile(ExchangeL("Укажите файл прайс-листа"), start) : QString();
    if (file.isEmpty()) return QString();
    if (ini) ini->WriteString(ExchangeL("priceloader"), key, QDir::toNativeSeparators(QFileInfo(file).absolutePath() + QLatin1Char('/')));
    return file;
}

// Reads the name in a short transaction of its own, committed before any dialog or script starts.
// A missing header row, a null and a blank name all end in the same exception.
QString TPriceLoader::headerImportFile()
{
    TFbTransaction tr(nullptr, database());
    tr.SetParams(false, false, false);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("select import_filename from prices_headers where id = :id"));
    q.SetParam(0, Variant(ID_Price()));
    q.ExecQuery();
    const QString name = q.Eof() || q.FieldIsNull(0) ? QString() : q.FieldValue(0).ToString().trimmed();
    q.Close();
    tr.Commit();
    if (name.isEmpty()) throw Exception(ExchangeL("Файл автоматического импорта не указан в заголовке прайс-листа"));
    return name;
}

// The header's setting is read before the file is asked for, so a list without one fails before
// the user picks anything. The suffix alone decides the route, in any letter case: "load.Pas" runs
// as a script, other names are taken as map variants.
void TPriceLoader::LoadFromPriceSettings(const QString& SourceFileName)
{
    ClearResults();
    if (ID_Price() == 0) throw Exception(ExchangeL("Не найден прайс под кодом ") + idText(ID_Price()));
    const QString importFile = headerImportFile();
    QString source = SourceFileName;
    if (source.isEmpty()) source = QuerySourceFileName();
    if (source.isEmpty()) return;
    if (!QFileInfo(source).isFile()) throw Exception(ExchangeL("Файл ") + source + ExchangeL(" не найден"));
    if (importFile.toUpper().endsWith(QLatin1String(".PAS")))
        runLoadingScript(importFile, source, true);
    else
        LoadFromMapFile(source, importFile);
}

void TPriceLoader::LoadFromScript(const QString& ScriptName, const QString& SourceFileName)
{
    ClearResults();
    if (ID_Price() == 0) throw Exception(ExchangeL("Не найден прайс под кодом ") + idText(ID_Price()));
    // Passed on because a name from the header is held to stricter lookup rules than one given by
    // the caller.
    const bool fromHeader = ScriptName.isEmpty();
    runLoadingScript(fromHeader ? headerImportFile() : ScriptName, SourceFileName, fromHeader);
}

void TPriceLoader::runLoadingScript(const QString& ScriptName, const QString& SourceFileName, bool NameFromHeader)
{
    ClearResults();
    if (!SourceFileName.isEmpty() && !QFileInfo(SourceFileName).isFile())
        throw Exception(ExchangeL("Файл ") + SourceFileName + ExchangeL(" не найден"));
    // A name taken from the header is looked up only in the scripts folders
    // and the catalogue: whoever may edit a header must not pick any file.
    if (NameFromHeader && !IsSafeScriptName(ScriptName))
        throw Exception(ExchangeL("Файл автоматического импорта указан неверно: ") + ScriptName);
    TMyFastScript script;
    // Must be set before LoadFromFile, which resolves the name.
    script.AllowPlainPath = !NameFromHeader;
    script.LoadFromFile(ScriptName);
    // Declared before the compiler resolves the script's names.
    script.SetVariable(QStringLiteral("SelfLoader"), QStringLiteral("TPriceLoader"), Variant::FromObject(this));
    script.SetVariable(QStringLiteral("Filename"), QStringLiteral("string"), Variant(SourceFileName));
    if (!script.Compile()) script.RaiseErrorStr();
    script.Execute();
    // Without this check a script that failed midway could still have its partly filled import
    // table loaded below.
    if (!script.ErrorMsg.isEmpty()) script.RaiseErrorStr();
    // A script may load through SelfLoader itself or just leave the import table open; only an
    // open table is loaded here.
    if (ImportCDS()->Active()) LoadFromDataset(ImportCDS());
}
