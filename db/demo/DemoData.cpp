#include "db/demo/DemoData.h"

#include "core/Ean13.h"
#include "db/FbClient.h"
#include "DemoScripts.h"

#include <vector>
#include <QDate>
#include <QString>
#include <initializer_list>
#include <utility>

namespace {

using Params = std::initializer_list<std::pair<const char*, Variant>>;

void Exec(TFbTransaction& tr, const QString& sql, Params params = {}) {
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (const auto& p : params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
}

int64_t Scalar(TFbTransaction& tr, const QString& sql, Params params = {}) {
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    for (const auto& p : params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
    if (q.Eof() || q.FieldIsNull(0)) return 0;
    return q.FieldValue(0).ToInt64();
}

// Inserts a row and returns the key its trigger gave it (the demo is the only
// writer while it runs).
int64_t Insert(TFbTransaction& tr, const QString& table, const QString& sql, Params params = {}) {
    Exec(tr, sql, params);
    return Scalar(tr, QStringLiteral("select max(id) from ") + table);
}

QString Ean13(const QString& twelve) {
    return twelve + QString::number(Ean13CheckDigit(twelve.toLatin1().constData()));
}

struct DemoGoods {
    const char* Code;
    const char* Name;
    const char* Producer;  // producer code
    int Nds;
    int Dnmr;              // parts per pack sold separately
    int LiveNeed;
    const char* Units;
};

const DemoGoods kGoods[] = {
    {"0101001", "Анальгин табл. 500мг №20", "PHS", 10, 2, 1, "уп."},
    {"0101002", "Парацетамол табл. 500мг №10", "PHS", 10, 1, 1, "уп."},
    {"0101003", "Аспирин Кардио табл. 100мг №28", "BAY", 10, 2, 0, "уп."},
    {"0101004", "Ибупрофен табл. 200мг №50", "PHS", 10, 5, 1, "уп."},
    {"0101005", "Нимесил пор. 100мг №30", "BAY", 10, 30, 0, "уп."},
    {"0102001", "Амоксициллин капс. 500мг №16", "RED", 10, 2, 1, "уп."},
    {"0102002", "Азитромицин табл. 500мг №3", "RED", 10, 1, 1, "уп."},
    {"0102003", "Ципрофлоксацин табл. 500мг №10", "RED", 10, 1, 1, "уп."},
    {"0103001", "Но-шпа табл. 40мг №24", "SAN", 10, 1, 1, "уп."},
    {"0103002", "Эналаприл табл. 10мг №20", "PHS", 10, 2, 1, "уп."},
    {"0103003", "Омепразол капс. 20мг №30", "RED", 10, 3, 1, "уп."},
    {"0201001", "Компливит табл. №60", "PHS", 10, 1, 0, "уп."},
    {"0201002", "Витамин C драже 50мг №200", "EVA", 10, 1, 0, "уп."},
    {"0201003", "Рыбий жир капс. №100", "EVA", 20, 1, 0, "уп."},
    {"0301001", "Бинт стерильный 7м х 14см", "PHS", 10, 1, 0, "шт."},
    {"0301002", "Пластырь бактерицидный 1,9х7,2см №10", "PHS", 20, 1, 0, "уп."},
    {"0301003", "Термометр электронный", "BAY", 20, 1, 0, "шт."},
    {"0401001", "Крем детский 45мл", "EVA", 20, 1, 0, "шт."},
    {"0401002", "Зубная паста лечебная 75мл", "SAN", 20, 1, 0, "шт."},
    {"0401003", "Шампунь лечебный 150мл", "SAN", 20, 1, 0, "шт."},
};

struct DemoBatch {
    int Goods;           // index in kGoods
    int Quantity;        // whole packs
    double Price;        // purchase price
    double PriceOut;     // sale price
    const char* Seria;
    const char* ShelfLife;
};

struct DemoInvoice {
    const char* Supplier;  // organisation code
    int DaysAgo;
    const char* SupplierNumber;
    std::initializer_list<DemoBatch> Rows;
};

}  // namespace

int Ean13CheckDigit(const char* d) { return EAN13CheckDigit(QString::fromLatin1(d, 12)); }

TDemoCounts FillDemoShop(TFbDatabase* db) {
    TDemoCounts counts;
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();

    Exec(tr, "update db_vars set goods_registries_auto = 1, is_nds_inside = 1, goods_prices_cards_priority = 1");
    Exec(tr, "insert into db_vars_extended (name, fvalue) values ('ORGS_IS_STORAGE_NAME', 'Склад')");

    // Countries, cities, banks.
    struct Country { const char* Name; const char* Eng; const char* Num; const char* A2; const char* A3; };
    for (const Country& c : {Country{"Россия", "Russia", "643", "RU", "RUS"}, Country{"Германия", "Germany", "276", "DE", "DEU"},
                             Country{"Индия", "India", "356", "IN", "IND"}, Country{"Франция", "France", "250", "FR", "FRA"}})
        Exec(tr, "insert into countries (name, name_english, code, code_iso_num, code_iso_alpha2, code_iso_alpha3, name_norm) "
                 "values (:n, :e, :a2, :num, :a2, :a3, upper(:n))",
             {{"n", QString::fromUtf8(c.Name)}, {"e", QString::fromUtf8(c.Eng)}, {"num", QString::fromLatin1(c.Num)},
              {"a2", QString::fromLatin1(c.A2)}, {"a3", QString::fromLatin1(c.A3)}});
    const int64_t russia = Scalar(tr, "select id from countries where code = 'RU'");
    const int64_t city = Insert(tr, "cities", "insert into cities (name, id_countries, name_english) values ('Москва', :c, 'Moscow')",
                                {{"c", Variant(russia)}});
    const int64_t bank = Insert(tr, "banks",
                                "insert into banks (name, bik, inn, corr_account, id_cities) values "
                                "('ПАО «Сбербанк»', '044525225', '7707083893', '30101810400000000225', :c)",
                                {{"c", Variant(city)}});

    // Organisations: own storages, suppliers, a wholesale buyer, a cash client.
    struct Org { const char* Code; const char* Name; const char* Inn; const char* Flag; };
    const Org orgs[] = {
        {"ST1", "Аптека №1 — торговый зал", "7701000001", "is_storage"},
        {"ST2", "Аптека №1 — склад", "7701000001", "is_storage"},
        {"SUP1", "ООО «Протек»", "7724053916", "is_in_orgs"},
        {"SUP2", "ЗАО «Катрен»", "5408130693", "is_in_orgs"},
        {"SUP3", "ООО «Пульс»", "5047045359", "is_in_orgs"},
        {"CL1", "ГБУЗ «Городская больница №3»", "7703000003", "is_out_orgs"},
        {"CC1", "Иванова Мария Петровна", "", "is_cash_client"},
    };
    for (const Org& o : orgs) {
        const int64_t id = Insert(tr, "orgs",
                                  QStringLiteral("insert into orgs (code, name, inn, kpp, address, id_countries, id_cities, ")
                                      + QString::fromLatin1(o.Flag)
                                      + QStringLiteral(") values (:code, :name, nullif(:inn, ''), :kpp, 'г. Москва', :c, :city, 1)"),
                                  {{"code", QString::fromLatin1(o.Code)}, {"name", QString::fromUtf8(o.Name)},
                                   {"inn", QString::fromLatin1(o.Inn)},
                                   {"kpp", QString::fromLatin1(*o.Inn ? "770101001" : "")},
                                   {"c", Variant(russia)}, {"city", Variant(city)}});
        if (QByteArray(o.Flag) != "is_cash_client")
            Exec(tr, "insert into orgs_accounts (id_orgs, account, id_banks) values (:o, :a, :b)",
                 {{"o", Variant(id)}, {"a", QStringLiteral("4070281000000000%1").arg(id % 10000, 4, 10, QLatin1Char('0'))},
                  {"b", Variant(bank)}});
    }
    Exec(tr, "update orgs set barcode = '2900000000017', common_discount = 5 where code = 'CC1'");
    Exec(tr, "insert into orgs_cash_discounts (id, discount_percent) select id, 5 from orgs where code = 'CC1'");

    // Users, groups and their rights.
    const int64_t admins = Insert(tr, "db_users_groups", "insert into db_users_groups (name, admins) values ('Администраторы', 1)");
    const int64_t cashiers = Insert(tr, "db_users_groups", "insert into db_users_groups (name, admins) values ('Кассиры', 0)");
    const int64_t managers = Insert(tr, "db_users_groups", "insert into db_users_groups (name, admins) values ('Товароведы', 0)");
    // The administrator is the user the run command logs on as (-U=ADMIN); no password in the demo.
    for (auto [name, group] : {std::pair{"ADMIN", admins}, std::pair{"Кассир", cashiers}, std::pair{"Товаровед", managers}})
        Exec(tr, "insert into db_users (name, id_db_users_groups) values (:n, :g)",
             {{"n", QString::fromUtf8(name)}, {"g", Variant(group)}});
    // The rules a shop sets: cashiers sell, take returns and see the stock; merchandisers keep the
    // reference books and the documents; only the administrators administer (the administration keys
    // are denied to every group without a rule, the explicit rows make it plain in the rules editor).
    struct Rule { const char* Key; bool Enabled; };
    const auto rules = [&](int64_t group, std::initializer_list<Rule> list) {
        for (const Rule& r : list)
            Exec(tr, "insert into db_policies (name, id_db_users_groups, enabled) values (:k, :g, :e)",
                 {{"k", QString::fromUtf8(r.Key)}, {"g", Variant(group)}, {"e", r.Enabled ? 1 : 0}});
    };
    rules(cashiers, {{"OPER:CASH_INVOICES", true}, {"REPORTS:DVIGNN", true}, {"REF:BADSERIES", true},
                     {"ADMIN", false}, {"УСТАНОВКИ", false}, {"REF:USERS", false}, {"DOCS", false},
                     {"PRICESIN", false}, {"REF:GOODS:EDIT", false}, {"REF:GOODSDIVIDE:EDIT", false},
                     {"REF:GOODSGROUPS", false}, {"REF:GOODSGROUPSCAT", false}, {"REF:DOCREASONS", false},
                     {"REF:PRODUCERS", false}, {"REF:PRODUCERSBARCODES", false}, {"REF:VALUTA", false},
                     {"REF:ENUMS", false}, {"REF:ORGCODES", false}, {"REF:LABLETTERS", false},
                     {"OTHERREG", false}, {"REPORTS:SPEEDINFO", false}, {"INTEGRATION", false},
                     {"MARKING:CHECKMARKS", false}});
    rules(managers, {{"REF:GOODS:EDIT", true}, {"REF:GOODSDIVIDE:EDIT", true}, {"DOCS", true},
                     {"ADMIN", false}, {"REF:USERS", false}, {"УСТАНОВКИ:ПРАВА ДОСТУПА", false}});

    // Document reasons.
    struct Reason { const char* Code; const char* Name; int Type; int In; int Out; int Cash; int NeedAgent; };
    for (const Reason& r : {Reason{"IN", "Поступление от поставщика", 0, 1, 0, 0, 0},
                            Reason{"CASH", "Розничная продажа", 0, 0, 1, 1, 0},
                            Reason{"OUT", "Оптовая продажа", 0, 0, 1, 0, 1},
                            Reason{"MOVE", "Перемещение", 1, 1, 1, 0, 0},
                            Reason{"RET", "Возврат поставщику", 2, 0, 1, 0, 1},
                            Reason{"OFF", "Списание", 0, 0, 1, 0, 0}})
        Exec(tr, "insert into doc_reasons (code, name, invoice_type, is_in, is_out, is_cash_reason, is_invoice_cl_n_ag) "
                 "values (:c, :n, :t, :i, :o, :k, :a)",
             {{"c", QString::fromLatin1(r.Code)}, {"n", QString::fromUtf8(r.Name)}, {"t", r.Type}, {"i", r.In},
              {"o", r.Out}, {"k", r.Cash}, {"a", r.NeedAgent}});

    // Units and goods groups (the VAT list and the group categories come with the schema).
    for (const char* u : {"уп.", "шт.", "фл.", "кг"})
        Exec(tr, "insert into units (name, smallname_ru) values (:u, :u)", {{"u", QString::fromUtf8(u)}});
    Exec(tr, "update goods_groups_cat set name = 'Товарные категории' where id = (select min(id) from goods_groups_cat)");
    struct Group { const char* Code; const char* Name; int Nds; double Markup; };
    for (const Group& g : {Group{"01", "Лекарственные средства", 10, 25}, Group{"0101", "Анальгетики", 10, 25},
                           Group{"0102", "Антибиотики", 10, 20}, Group{"0103", "Прочие лекарства", 10, 25},
                           Group{"02", "Витамины и БАД", 10, 35}, Group{"03", "Медицинские изделия", 20, 30},
                           Group{"04", "Гигиена и косметика", 20, 40}}) {
        const int64_t id = Insert(tr, "goods_groups",
                                  "insert into goods_groups (code, name, nds, price_percent) values (:c, :n, :nds, :p)",
                                  {{"c", QString::fromLatin1(g.Code)}, {"n", QString::fromUtf8(g.Name)}, {"nds", g.Nds},
                                   {"p", g.Markup}});
        Exec(tr, "insert into goods_groups_attribs (id_goods_groups, max_price, price_percent) values (:g, 0, :p)",
             {{"g", Variant(id)}, {"p", g.Markup}});
    }
    const int64_t season = Insert(tr, "goods_groups",
                                  "insert into goods_groups (name, id_goods_groups_cat) "
                                  "values ('Сезонные товары', (select min(id) from goods_groups_cat))");

    // Producers and goods with barcodes.
    struct Producer { const char* Code; const char* Name; const char* Country; };
    for (const Producer& p : {Producer{"PHS", "Фармстандарт", "RU"}, Producer{"BAY", "Bayer", "DE"},
                              Producer{"RED", "Dr. Reddy's", "IN"}, Producer{"SAN", "Sanofi", "FR"},
                              Producer{"EVA", "Эвалар", "RU"}})
        Exec(tr, "insert into producers (code, name, name_norm, id_countries) "
                 "values (:c, :n, upper(:n), (select id from countries where code = :k))",
             {{"c", QString::fromLatin1(p.Code)}, {"n", QString::fromUtf8(p.Name)}, {"k", QString::fromLatin1(p.Country)}});
    int n = 0;
    for (const DemoGoods& g : kGoods) {
        ++n;
        const QString barcode = Ean13(QStringLiteral("46012345%1").arg(n, 4, 10, QLatin1Char('0')));
        const int64_t id = Insert(tr, "goods",
                                  "insert into goods (code, name, name_norm, barcode, nds, dnmr, isliveneed, units, "
                                  "place_cap, id_producers) values (:c, :n, upper(:n), :b, :nds, :d, :l, :u, 1, "
                                  "(select id from producers where code = :p))",
                                  {{"c", QString::fromLatin1(g.Code)}, {"n", QString::fromUtf8(g.Name)}, {"b", barcode},
                                   {"nds", g.Nds}, {"d", g.Dnmr}, {"l", g.LiveNeed}, {"u", QString::fromUtf8(g.Units)},
                                   {"p", QString::fromLatin1(g.Producer)}});
        Exec(tr, "insert into producers_barcodes (barcode, id_goods, id_producers, nds) "
                 "select barcode, id, id_producers, nds from goods where id = :g",
             {{"g", Variant(id)}});
        if (n % 6 == 0)
            Exec(tr, "insert into goods_groups_ref (id_goods, id_goods_groups) values (:g, :s)",
                 {{"g", Variant(id)}, {"s", Variant(season)}});
        ++counts.Goods;
    }

    // Currencies with their rates; the rouble is the currency of some goods.
    struct Rate { const char* Date; double Value; };
    struct Valuta { const char* Name; const char* Small; const char* Comment; std::vector<Rate> Rates; };
    const Valuta valutas[] = {
        {"Российский рубль", "RUB", "Национальная валюта", {}},
        {"Евро", "EUR", nullptr, {{"2026-01-12", 91.4523}, {"2026-02-02", 90.8811}, {"2026-03-02", 92.1004}}},
        {"Китайский юань", "CNY", "Для расчетов с поставщиками оборудования", {{"2026-01-12", 11.0781}, {"2026-03-02", 11.2140}}},
        {"Казахстанский тенге", "KZT", nullptr, {{"2026-02-02", 0.1718}}},
    };
    for (const Valuta& v : valutas) {
        const int64_t id = Insert(tr, "valuta", "insert into valuta (name, smallname, \"COMMENT\") values (:n, :s, :c)",
                                  {{"n", QString::fromUtf8(v.Name)}, {"s", QString::fromLatin1(v.Small)},
                                   {"c", v.Comment ? Variant(QString::fromUtf8(v.Comment)) : Variant::Null()}});
        for (const Rate& r : v.Rates)
            Exec(tr, "insert into valuta_rate (id_valuta, rate, firstdate) values (:v, :r, :d)",
                 {{"v", Variant(id)}, {"r", r.Value}, {"d", QString::fromLatin1(r.Date)}});
    }
    Exec(tr, "update goods set id_currencies = (select id from valuta where smallname = 'RUB') where mod(id, 5) = 0");
    // Named value lists.
    Exec(tr, "insert into enums (name, fvalues, ftype) values ('Формы выпуска', 'таблетки;капсулы;сироп;мазь;капли', 0)");
    Exec(tr, "insert into enums (name, fvalues, ftype) values ('Скидки по дням', '5,10,15', 4)");

    // Incoming invoices: every row is a batch with its card.
    const DemoInvoice invoices[] = {
        {"SUP1", 30, "ПР-10452",
         {{0, 40, 18.50, 27.90, "120523", "2028-05-01"}, {1, 60, 12.30, 19.50, "A0323", "2027-11-01"},
          {2, 20, 98.00, 139.00, "BTA1234", "2027-08-01"}, {3, 30, 45.20, 64.90, "330721", "2028-01-01"},
          {5, 15, 110.00, 159.00, "AM0922", "2027-03-01"}, {8, 25, 142.00, 199.00, "NS5521", "2028-09-01"},
          {11, 12, 265.00, 359.00, "KV2201", "2027-12-01"}}},
        {"SUP2", 20, "КТ-88310",
         {{0, 30, 18.90, 27.90, "120611", "2028-06-01"}, {4, 20, 520.00, 689.00, "NM7734", "2027-10-01"},
          {6, 10, 240.00, 329.00, "AZ1102", "2028-02-01"}, {7, 15, 38.00, 55.00, "CP4410", "2027-07-01"},
          {9, 25, 52.00, 74.50, "EN0023", "2028-03-01"}, {10, 20, 75.00, 109.00, "OM8812", "2027-09-01"},
          {12, 40, 31.00, 46.00, "VC2024", "2027-06-01"}}},
        {"SUP3", 10, "ПЛ-5521",
         {{13, 20, 155.00, 219.00, "FO1023", "2027-05-01"}, {14, 50, 22.00, 33.00, "B7714", "2031-01-01"},
          {15, 60, 28.00, 42.00, "PL0091", "2030-01-01"}, {16, 8, 480.00, 690.00, "TM2023", "2032-01-01"},
          {17, 24, 95.00, 139.00, "KD3321", "2027-04-01"}, {18, 30, 140.00, 199.00, "ZP8841", "2028-08-01"},
          {19, 18, 210.00, 299.00, "SH5510", "2027-12-01"}}},
    };
    const int64_t storage = Scalar(tr, "select id from orgs where code = 'ST1'");
    const int64_t reasonIn = Scalar(tr, "select id from doc_reasons where code = 'IN'");
    int number = 0;
    QList<int64_t> batches;
    for (const DemoInvoice& inv : invoices) {
        const int64_t doc = Insert(tr, "in_invoices",
                                   "insert into in_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, "
                                   "id_orgs, number_doc_orgs, date_doc_orgs, pay_deadline, doc_status) values "
                                   "(:num, dateadd(:d day to current_date), '10:00', :s, :r, "
                                   "(select id from orgs where code = :sup), :sn, dateadd(:d day to current_date), "
                                   "dateadd(:pd day to current_date), 0)",
                                   {{"num", ++number}, {"d", -inv.DaysAgo}, {"pd", 30 - inv.DaysAgo}, {"s", Variant(storage)}, {"r", Variant(reasonIn)},
                                    {"sup", QString::fromLatin1(inv.Supplier)}, {"sn", QString::fromUtf8(inv.SupplierNumber)}});
        for (const DemoBatch& b : inv.Rows) {
            const DemoGoods& g = kGoods[b.Goods];
            const int64_t goods = Scalar(tr, "select id from goods where code = :c", {{"c", QString::fromLatin1(g.Code)}});
            const int64_t card = Insert(tr, "cards",
                                        "insert into cards (seria, shelf_life, price_first, id_producers, barcode, "
                                        "name_original) select :s, cast(:sl as date), :pf, id_producers, barcode, name "
                                        "from goods where id = :g",
                                        {{"s", QString::fromLatin1(b.Seria)}, {"sl", QString::fromLatin1(b.ShelfLife)},
                                         {"pf", b.Price * 0.9}, {"g", Variant(goods)}});
            const int64_t row = Insert(tr, "in_invoices_rows",
                                       "insert into in_invoices_rows (id_in_invoices, id_goods, id_cards, quantity, "
                                       "quantity_dnmr, place_cap, price, price_out, nds, nds_out) values "
                                       "(:d, :g, :c, :q, 1, 1, :p, :po, :nds, :nds)",
                                       {{"d", Variant(doc)}, {"g", Variant(goods)}, {"c", Variant(card)}, {"q", b.Quantity},
                                        {"p", b.Price}, {"po", b.PriceOut}, {"nds", g.Nds}});
            Exec(tr, "update cards set id_in_invoices_rows = :r where id = :c", {{"r", Variant(row)}, {"c", Variant(card)}});
            batches << row;
            ++counts.Batches;
        }
        Exec(tr, "update in_invoices set doc_status = 1, date_shipping = date_doc, dt_accepted = date_doc where id = :d",
             {{"d", Variant(doc)}});
        ++counts.InInvoices;
    }

    // Outgoing documents: two till receipts and one wholesale invoice.
    struct OutRow { int Batch; int Quantity; int Dnmr; };
    struct OutDoc { const char* Reason; const char* Client; int DaysAgo; std::initializer_list<OutRow> Rows; };
    const OutDoc outs[] = {
        {"CASH", "", 5, {{0, 2, 1}, {1, 1, 1}, {7, 1, 2}}},
        {"CASH", "CC1", 2, {{3, 1, 1}, {12, 3, 1}, {15, 2, 1}}},
        {"OUT", "CL1", 1, {{14, 10, 1}, {16, 5, 1}, {6, 4, 1}}},
    };
    number = 0;
    for (const OutDoc& o : outs) {
        const int64_t doc = Insert(tr, "out_invoices",
                                   "insert into out_invoices (number_doc, date_doc, time_doc, id_storage, id_doc_reasons, "
                                   "id_orgs, doc_status) values (:num, dateadd(:d day to current_date), '12:30', :s, "
                                   "(select id from doc_reasons where code = :r), (select id from orgs where code = :c), 0)",
                                   {{"num", ++number}, {"d", -o.DaysAgo}, {"s", Variant(storage)},
                                    {"r", QString::fromLatin1(o.Reason)}, {"c", QString::fromLatin1(o.Client)}});
        for (const OutRow& r : o.Rows) {
            Exec(tr, "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                     "quantity_dnmr, price, nds, summary_price_manual, summary_nds_manual) "
                     "select :d, r.id, r.id_goods, :q, :qd, r.price_out, r.nds_out, 0, 0 "
                     "from in_invoices_rows r where r.id = :b",
                 {{"d", Variant(doc)}, {"b", Variant(batches.at(r.Batch))}, {"q", r.Quantity}, {"qd", r.Dnmr}});
            ++counts.OutRows;
        }
        Exec(tr, "update out_invoices set doc_status = 1, date_shipping = date_doc where id = :d", {{"d", Variant(doc)}});
        ++counts.OutInvoices;
    }

    // Additional fields of incoming invoices: a flag and a date, filled on
    // the first invoice.
    const int64_t checked = Insert(tr, "in_invoices_adv_names",
                                   "insert into in_invoices_adv_names (typeid, name, \"FORMAT\", isenabled) "
                                   "values (1, 'Проверено товароведом', 'Да;Нет', 1)");
    const int64_t payUntil = Insert(tr, "in_invoices_adv_names",
                                    "insert into in_invoices_adv_names (typeid, name, \"FORMAT\", isenabled) "
                                    "values (3, 'Оплатить до', 'dd.mm.yyyy', 1)");
    const int64_t firstIn = Scalar(tr, "select min(id) from in_invoices");
    Exec(tr, "insert into in_invoices_adv_values (id_in_invoices_adv_names, id_in_invoices, fvalue) values (:n, :d, '1')",
         {{"n", Variant(checked)}, {"d", Variant(firstIn)}});
    Exec(tr, "insert into in_invoices_adv_values (id_in_invoices_adv_names, id_in_invoices, fvalue) values (:n, :d, :v)",
         {{"n", Variant(payUntil)}, {"d", Variant(firstIn)},
          {"v", QDate::currentDate().addDays(20).toString(QStringLiteral("dd.MM.yyyy"))}});
    tr.Commit();

    // Bring the registers up to date.
    tr.StartTransaction();
    Scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
    StoreDemoScripts(db);
    return counts;
}

void StoreDemoScripts(TFbDatabase* db) {
    // The virtual register and the standard-class demo in the file catalogue
    // (UTF-8 with its byte-order mark, unpacked).
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    for (auto [name, text] : {std::pair{"scripts\\virtual_register.pas", kDemoVirtualRegister},
                              std::pair{"scripts\\demo\\stdclasses.pas", kDemoStdClasses}}) {
        const QByteArray data = QByteArray("\xEF\xBB\xBF") + QByteArray(text);
        Exec(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(QString::fromLatin1(name))}});
        Exec(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
             {{"f", Variant(QString::fromLatin1(name))}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
    }
    tr.Commit();
}

namespace {

void Step(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    Exec(tr, sql);
    tr.Commit();
}

void SetTriggers(TFbDatabase* db, bool active) {
    for (const char* t : {"IN_INVOICES_ROWS_AIUD_TOTALS", "OUT_INVOICES_ROWS_AIUD_TOTALS", "CARDS_BIU_COPY"}) {
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        db->ExecuteImmediate(QStringLiteral("alter trigger %1 %2").arg(QLatin1String(t), active ? "active" : "inactive"), &tr);
        tr.Commit();
    }
}

}  // namespace

TDemoCounts FillScaleData(TFbDatabase* db, double factor, const std::function<void(const char*)>& onProgress) {
    auto progress = [&](const char* text) { if (onProgress) onProgress(text); };
    TDemoCounts counts;
    const int64_t nGoods = std::max<int64_t>(1, int64_t(100000 * factor));
    const int64_t nBatches = std::max<int64_t>(100, int64_t(1000000 * factor)) / 100 * 100;
    const int64_t nMoves = std::max<int64_t>(100, int64_t(10000000 * factor)) / 100 * 100;
    const int64_t chunk = 20000;

    // Row totals and card copies are filled set-wise at the end instead of row by row.
    SetTriggers(db, false);
    try {
        progress("goods");
        const QString firstGoods = QStringLiteral("(select coalesce(max(id), 0) from goods)");
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        const int64_t goodsBase = Scalar(tr, "select coalesce(max(id), 0) from goods");
        tr.Commit();
        for (int64_t from = 1; from <= nGoods; from += chunk) {
            const int64_t to = std::min(nGoods, from + chunk - 1);
            Step(db, QStringLiteral(
                         "execute block as declare i bigint = %1; declare p bigint; begin "
                         "select min(id) from producers into p; "
                         "while (i <= %2) do begin "
                         "insert into goods (code, name, name_norm, barcode, nds, dnmr, units, place_cap, id_producers, isliveneed) "
                         "values ('S' || lpad(:i, 8, '0'), 'Товар ' || :i || ' табл. №' || mod(:i, 50), "
                         "'ТОВАР ' || :i, '2' || lpad(:i, 12, '0'), iif(mod(:i, 5) = 0, 20, 10), 1 + mod(:i, 3), "
                         "'уп.', 1, :p, iif(mod(:i, 4) = 0, 1, 0)); i = i + 1; end end")
                         .arg(from).arg(to));
        }
        counts.Goods = int(nGoods);
        (void)firstGoods;

        progress("batches");
        tr.StartTransaction();
        const int64_t storage = Scalar(tr, "select id from orgs where code = 'ST1'");
        const int64_t supplier = Scalar(tr, "select id from orgs where code = 'SUP1'");
        const int64_t reasonIn = Scalar(tr, "select id from doc_reasons where code = 'IN'");
        const int64_t reasonOut = Scalar(tr, "select id from doc_reasons where code = 'CASH'");
        const int64_t rowBase = Scalar(tr, "select coalesce(max(id), 0) from in_invoices_rows");
        tr.Commit();
        const int64_t nIn = nBatches / 100;
        for (int64_t from = 0; from < nIn; from += chunk / 100) {
            const int64_t to = std::min(nIn, from + chunk / 100);
            Step(db, QStringLiteral(
                         "execute block as declare d bigint = %1; declare h bigint; declare k integer; declare g bigint; "
                         "declare c bigint; declare r bigint; declare dt date; declare p numeric(18,4); begin "
                         "while (d < %2) do begin "
                         "dt = dateadd(-(730 - mod(d, 700)) day to current_date); "
                         "insert into in_invoices (number_doc, date_doc, id_storage, id_doc_reasons, id_orgs, doc_status, "
                         "date_shipping) values (1000 + :d, :dt, %3, %4, %5, 1, :dt) returning id into h; "
                         "k = 0; while (k < 100) do begin "
                         "g = %6 + 1 + mod((d * 100 + k) * 7919, %7); p = 10 + mod(g, 990); "
                         "c = gen_id(gen_cards_id, 1); r = gen_id(gen_in_invoices_rows_id, 1); "
                         "insert into cards (id, id_in_invoices_rows, seria, shelf_life, price, nds, id_orgs, date_doc, "
                         "id_storage, number_doc, id_doc_reasons) values (:c, :r, 'S' || :r, dateadd(365 + mod(:r, 700) day to :dt), "
                         ":p, 10, %5, :dt, %3, 1000 + :d, %4); "
                         "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, "
                         "price, price_out, nds, nds_out) values (:r, :h, :g, :c, 50, 1, :p, :p * 1.25, 10, 10); "
                         "k = k + 1; end d = d + 1; end end")
                         .arg(from).arg(to).arg(storage).arg(reasonIn).arg(supplier).arg(goodsBase).arg(nGoods));
            progress(".");
        }
        counts.Batches = int(nBatches);
        counts.InInvoices = int(nIn);

        progress("movements");
        const int64_t nOut = nMoves / 100;
        for (int64_t from = 0; from < nOut; from += chunk / 100) {
            const int64_t to = std::min(nOut, from + chunk / 100);
            Step(db, QStringLiteral(
                         "execute block as declare d bigint = %1; declare h bigint; declare k integer; declare b bigint; "
                         "declare dt date; begin "
                         "while (d < %2) do begin "
                         "dt = dateadd(-mod(d, 365) day to current_date); "
                         "insert into out_invoices (number_doc, date_doc, id_storage, id_doc_reasons, doc_status, "
                         "date_shipping) values (1000 + :d, :dt, %3, %4, 1, :dt) returning id into h; "
                         "k = 0; while (k < 100) do begin "
                         "b = %5 + 1 + mod((d * 100 + k) * 104729, %6); "
                         "insert into out_invoices_rows (id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
                         "quantity_dnmr, price, nds) select :h, r.id, r.id_goods, 1, 1, r.price_out, 10 "
                         "from in_invoices_rows r where r.id = :b; "
                         "k = k + 1; end d = d + 1; end end")
                         .arg(from).arg(to).arg(storage).arg(reasonOut).arg(rowBase).arg(nBatches));
            progress(".");
        }
        counts.OutInvoices = int(nOut);
        counts.OutRows = int(nMoves);

        // Registers of the new batches: the history keeps the income date and
        // the date of the last sale; current balance = quantity - sold.
        progress("registers");
        Step(db, QStringLiteral(
                     "insert into in_invoices_rows_reg (id_in_invoices_rows, id_goods, id_storage, balance, balance_dnmr, "
                     "balance_isnot0) select r.id, r.id_goods, %1, r.quantity - coalesce(s.q, 0), 1, "
                     "iif(r.quantity - coalesce(s.q, 0) <> 0, 1, 0) from in_invoices_rows r "
                     "left join (select id_in_invoices_rows, sum(quantity) q from out_invoices_rows "
                     "group by id_in_invoices_rows) s on s.id_in_invoices_rows = r.id where r.id > %2")
                     .arg(storage).arg(rowBase));
        Step(db, QStringLiteral(
                     "insert into in_invoices_rows_reghist (id_in_invoices_rows, date_doc, balance, balance_dnmr) "
                     "select r.id, h.date_doc, r.quantity, 1 from in_invoices_rows r "
                     "join in_invoices h on h.id = r.id_in_invoices where r.id > %1")
                     .arg(rowBase));
        Step(db, QStringLiteral(
                     "merge into in_invoices_rows_reghist t using (select o.id_in_invoices_rows id, max(h.date_doc) dt "
                     "from out_invoices_rows o join out_invoices h on h.id = o.id_out_invoices "
                     "where o.id_in_invoices_rows > %1 group by 1) s on t.id_in_invoices_rows = s.id and t.date_doc = s.dt "
                     "when not matched then insert (id_in_invoices_rows, date_doc, balance, balance_dnmr) values (s.id, s.dt, "
                     "(select balance from in_invoices_rows_reg g where g.id_in_invoices_rows = s.id), 1)")
                     .arg(rowBase));
        Step(db, QStringLiteral(
                     "insert into goods_registries (id_goods, id_storage, balance, balance_dnmr, balance_isnot0, price_current) "
                     "select g.id_goods, s.id_storage, sum(g.balance), 1, iif(sum(g.balance) <> 0, 1, 0), max(r.price_out) "
                     "from in_invoices_rows_reg g join in_invoices_rows r on r.id = g.id_in_invoices_rows "
                     "cross join (select %1 id_storage from rdb$database union all select null from rdb$database) s "
                     "where g.id_in_invoices_rows > %2 and g.id_goods > %3 group by g.id_goods, s.id_storage")
                     .arg(storage).arg(rowBase).arg(goodsBase));

        progress("totals");
        Step(db, QStringLiteral(
                     "execute block as begin rdb$set_context('USER_TRANSACTION', 'ORV_DOC_TOTALS', '1'); "
                     "merge into in_invoices t using (select id_in_invoices id, sum(summary_price) sp, sum(summary_nds) sn, "
                     "sum(summary_price_out) so, sum(summary_nds_out) sno from in_invoices_rows where id > %1 group by 1) s "
                     "on t.id = s.id when matched then update set summary_price = s.sp, summary_nds = s.sn, "
                     "summary_price_out = s.so, summary_nds_out = s.sno; "
                     "merge into out_invoices t using (select id_out_invoices id, sum(summary_price) sp, sum(summary_nds) sn "
                     "from out_invoices_rows where id_in_invoices_rows > %1 group by 1) s "
                     "on t.id = s.id when matched then update set summary_price = s.sp, summary_nds = s.sn; end")
                     .arg(rowBase));
    } catch (...) {
        SetTriggers(db, true);
        throw;
    }
    SetTriggers(db, true);
    return counts;
}
