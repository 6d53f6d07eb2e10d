/*
 * Copies the rows of a supplier table into the invoice row set through a map whose lines read
 * caption=source column. Each target column has a list of accepted captions; they are looked up in
 * the map in order, and the first one whose source column exists in the table is linked to the
 * target. The links are worked out once, before the rows are read, and SetImportValue then
 * converts each cell to the type of its target.
 */
#include "docs_in/ImportVariant.h"

#include "core/ClientDataSet.h"
#include "docs_in/ImportRowSet.h"

#include <vector>

namespace {

// Keys stand in order of priority: a later one is tried only when the earlier ones lead to no
// column of the table.
struct TTarget {
    QStringList Keys;
    const char* Column;
};

std::vector<TTarget> Targets()
{
    // The captions contain Cyrillic, so they are decoded as UTF-8; read as Latin-1 they would be
    // garbled and match nothing in the map.
    auto k = [](std::initializer_list<const char*> l) {
        QStringList r;
        for (const char* s : l) r << QString::fromUtf8(s);
        return r;
    };
    std::vector<TTarget> t = {
        {k({"Наименование", "name"}), "NAME"},
        {k({"Штрих-код", "Штрихкод", "barcode"}), "BARCODE"},
        {k({"GTIN"}), "GTIN"},
        {k({"Цена", "cena"}), "PRICE"},
        {k({"Количество", "kol"}), "QUANTITY"},
        {k({"Объем", "Capacity"}), "CAPACITY"},
        {k({"Форма выпуска", "Form"}), "FORM"},
        {k({"Производитель", "ProducerName"}), "NAME_PRODUCER"},
        {k({"Страна - наименование", "countryname"}), "NAME_COUNTRY"},
        {k({"Сертифицирующий орган", "sertifname"}), "NAME_CERTIFICATE"},
        {k({"Акция поставщика", "action_lab"}), "ACTION_LAB"},
        {k({"МНН", "mnn"}), "MNN"},
        {k({"Цена без налогов", "CenaNotNDS"}), "PRICE_WO_NDS"},
        {k({"Сумма итоговая", "Summa"}), "SUMMARY"},
        {k({"Цена производителя", "FirstCena"}), "PRICE_FIRST"},
        {k({"% нац. от производителя", "FirstProcent"}), "PERCENT_FIRST"},
        {k({"Цена розницы", "rs_cena"}), "PRICE_OUT"},
        {k({"Сумма НДС", "summa_nds"}), "SUMMARY_NDS"},
        {k({"Цена произв-ля с НДС", "FirstCenaPlusNDS"}), "PRICE_FIRST_W_NDS"},
        {k({"Сумма за товар", "SummarWithoutNDS"}), "SUMMARY_WO_NDS"},
        {k({"Цена реестра", "price_reg"}), "PRICE_REG"},
        {k({"Емкость", "em"}), "PLACE_CAP"},
        {k({"Емкость доп.", "em1"}), "PLACE_CAP1"},
        {k({"Крепость %", "alcvolume"}), "ALCVOLUME"},
        {k({"Срок годности", "srok"}), "SHELF_LIFE"},
        {k({"Срок действия сертификата", "srokSertif"}), "SHELF_LIFE_CERTIFICATE"},
        {k({"Дата выдачи сертификата", "dateSertif"}), "DATE_CERTIFICATE"},
        {k({"Дата выдачи анализа", "dateAnalize"}), "DATE_ANALIZE"},
        {k({"Дата выдачи паспорта", "datepassport"}), "DATE_PASSPORT"},
        {k({"НДС по факту", "NDS"}), "NDS"},
        {k({"НДС (группа)", "NDSout"}), "NDS_OUT"},
        {k({"Серия", "Seria"}), "SERIA"},
        {k({"Сертификат", "Sertif"}), "CERTIFICATE"},
        {k({"№ анализа", "Analize"}), "ANALIZE"},
        {k({"Идент. номер", "regn"}), "REG_NUMBER"},
        {k({"Номер таможенной декларации", "tamog"}), "CUSTOMS_DECLARATION"},
        {k({"Паспорт", "passport"}), "PASSPORT"},
        {k({"Код вида продукции", "vcode"}), "VCODE"},
        {k({"Дополнительные цены поставщиков", "AdvPricesIn"}), "ADV_PRICES_IN"},
        {k({"Маркируется", "Марки|маркируется", "IsMarking"}), "ISMARKING"},
        {k({"ОСУ", "Марки|ОСУ", "IsOsu"}), "ISOSU"},
    };
    static const char* const kAdv[] = {"ADV_PRICE_IN1", "ADV_PRICE_IN2", "ADV_PRICE_IN3", "ADV_PRICE_IN4",
                                       "ADV_PRICE_IN5", "ADV_PRICE_IN6", "ADV_PRICE_IN7", "ADV_PRICE_IN8",
                                       "ADV_PRICE_IN9", "ADV_PRICE_IN10"};
    // Each numbered price has a single key: n = 3 pairs "AdvPriceIn3" with kAdv[2], which is
    // ADV_PRICE_IN3. The loop bound must stay equal to the length of kAdv.
    for (int n = 1; n <= 10; ++n) t.push_back({{QStringLiteral("AdvPriceIn%1").arg(n)}, kAdv[n - 1]});
    return t;
}

// The source column the map gives for a key (captions compared without case).
QString MappedColumn(const QStringList& Map, const QString& Key)
{
    for (const QString& line : Map) {
        const int eq = line.indexOf(QLatin1Char('='));
        // At least one character must stand before the first equals sign, so lines without a
        // caption are passed over. "Цена = PRICE1" gives "PRICE1" for the key "цена". The first
        // matching line decides, even when its right side is empty.
        if (eq > 0 && line.left(eq).trimmed().compare(Key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1).trimmed();
    }
    return QString();
}

}  // namespace

void AppendImportRowsByMap(TClientDataSet& RowSet, TDataSet& Table, const QStringList& Map)
{
    struct TLink {
        TField* From;
        TField* To;
    };
    std::vector<TLink> links;
    for (const TTarget& t : Targets()) {
        TField* to = RowSet.FindField(QString::fromLatin1(t.Column));
        // A row set opened with fewer columns is accepted; targets it lacks are left out.
        if (!to) continue;
        for (const QString& key : t.Keys) {
            const QString column = MappedColumn(Map, key);
            // A key missing from the map and a mapped column missing from the table are treated
            // alike: the next key gets its turn.
            if (TField* from = column.isEmpty() ? nullptr : Table.FindField(column)) {
                links.push_back({from, to});
                break;
            }
        }
    }
    for (Table.First(); !Table.Eof(); Table.Next()) {
        RowSet.Append();
        // The value is passed on with its own type, so numbers and dates need not go through text.
        // A refused value leaves the field of the new row untouched, and the row is posted all the
        // same.
        for (const TLink& l : links) SetImportValue(l.To, l.From->AsVariant());
        RowSet.Post();
    }
}
