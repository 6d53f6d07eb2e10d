#include "db/demo/DemoData.h"
#include "db/demo/DemoCheck.h"
#include "db/demo/DemoRegistryPrices.h"
#include "core/AnsiCodec.h"
#include "core/ExcelImport.h"
#include "core/XlsxExport.h"
#include "core/Zip.h"

#include "core/DatabaseError.h"
#include "core/DateTime.h"
#include "core/Ean13.h"
#include "db/FbClient.h"
#include "db/ShopReference.h"
#include "db/SchemaScripts.h"
#include "DemoScripts.h"

// The test letter among the organisations directory's scripts (DemoMail.cpp).
void StoreDemoMailScript(TFbDatabase* db);
// The FTP folder mirror among the organisations directory's scripts (DemoFtp.cpp).
void StoreDemoFtpScript(TFbDatabase* db);

#include <cstring>
#include <vector>
#include <firebird/Interface.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>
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

    SetShopDefaults(tr);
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
    // MDLP: the participant and place-of-activity ids of both storages; the
    // trade hall also holds the client id of the accounting system and its
    // secret ("demo-secret-1"), enciphered as the program stores secrets.
    Exec(tr, "update orgs set mdlp_sys_id = '9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', mdlp_storage_id = '00000000100001', "
             "mdlp_client_id = '0e4c2d7a-1b5f-4c3e-9a86-d1f0c0de0001', mdlp_client_secret = 'IT5+hWvQCK5R93xCFA==' "
             "where code = 'ST1'");
    Exec(tr, "update orgs set mdlp_sys_id = '9b1f3c52-6d0e-4a77-8f21-5c0d2e7a0001', mdlp_storage_id = '00000000100002' "
             "where code = 'ST2'");
    // The stock belongs to the trade hall, which so heads the shop in MDLP:
    // the journals of the service are read with the hall's token.
    Exec(tr, "update orgs set id_parent_org = (select id from orgs where code = 'ST1') where code = 'ST2'");
    // Each organisation's only account is its default one.
    Exec(tr, "update orgs o set id_account_default = (select min(a.id) from orgs_accounts a where a.id_orgs = o.id)");
    Exec(tr, "update orgs set barcode = '2900000000017', common_discount = 5 where code = 'CC1'");
    // The hospital buys on two contracts and pays within 30 days in summer, 45 in winter.
    Exec(tr, "update orgs set pay_period_s = 30, pay_period_w = 45 where code = 'CL1'");
    Exec(tr, "insert into out_orgs_contracts (id_orgs, id_orgs_accounts, date_doc, number_doc, comments) "
             "select id, id_account_default, '2026-01-12', 'Д-17/26', 'поставка лекарственных средств' from orgs where code = 'CL1'");
    Exec(tr, "insert into out_orgs_contracts (id_orgs, date_doc, number_doc) select id, '2025-03-03', 'Д-4/25' from orgs where code = 'CL1'");
    Exec(tr, "insert into orgs_cash_discounts (id, discount_percent) select id, 5 from orgs where code = 'CC1'");
    // Протек supplies on a contract and is paid within 14 days in summer, 21 in
    // winter; Катрен also ships for others as a consignor whose manager is
    // Иванова; the hospital finances some purchases.
    Exec(tr, "update orgs set pay_period_s = 14, pay_period_w = 21 where code = 'SUP1'");
    Exec(tr, "insert into in_orgs_contracts (id_orgs, date_doc, number_doc, comments, summary) "
             "select id, '2026-01-15', 'П-3/26', 'поставка лекарственных средств', 500000 from orgs where code = 'SUP1'");
    Exec(tr, "update orgs set is_agent = 1 where code = 'CC1'");
    Exec(tr, "update orgs set is_consign = 1, id_manager = (select id from orgs where code = 'CC1') where code = 'SUP2'");
    Exec(tr, "update orgs set is_source_finance = 1 where code = 'CL1'");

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
    rules(cashiers, {{"OPER:CASH_INVOICES", true}, {"OPER:IN_INVOICES:EDIT", false}, {"REPORTS:DVIGNN", true}, {"REF:BADSERIES", true},
                     {"ADMIN", false}, {"REF:USERS", false}, {"DOCS", false},
                     {"PRICESIN", false}, {"REF:GOODS:EDIT", false}, {"REF:GOODSDIVIDE:EDIT", false},
                     {"REF:GOODSGROUPS", false}, {"REF:GOODSGROUPSCAT", false}, {"REF:DOCREASONS", false},
                     {"REF:PRODUCERS", false}, {"REF:PRODUCERSBARCODES", false}, {"REF:VALUTA", false},
                     {"REF:ENUMS", false}, {"REF:ORGCODES", false}, {"REF:LABLETTERS", false},
                     {"OTHERREG", false}, {"REPORTS:SPEEDINFO", false}, {"INTEGRATION", false},
                     {"МАРКИРОВКА", false}});
    // A rule switched off for a key holds for every key under it, so the cashier keeps
    // "УСТАНОВКИ" for its printing ("УСТАНОВКИ:ПЕЧАТЬ": receipt copies, cash receipt orders) and
    // loses what lies under it that is not his: the settings window (the shop's shared settings
    // among them), the rule editor, the printed forms' editor and other users' documents.
    rules(cashiers, {{"УСТАНОВКИ:ОКНО", false}, {"УСТАНОВКИ:ПРАВА ДОСТУПА", false},
                     {"УСТАНОВКИ:ПЕЧАТЬ:РЕДАКТИРОВАНИЕ", false}, {"УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ", false}});
    rules(managers, {{"REF:GOODS:EDIT", true}, {"REF:GOODSDIVIDE:EDIT", true}, {"DOCS", true},
                     {"ADMIN", false}, {"REF:USERS", false}, {"УСТАНОВКИ:ПРАВА ДОСТУПА", false}});
    // The windows closed unless allowed that the day's work needs: the cashier
    // finds the sale to return in the sales journal; the merchandiser reads
    // the journal, the summary of sold goods, the card index and the register
    // of imported invoices and the incoming requests.
    rules(cashiers, {{"REPORTS:OUTJOURNALGOODS", true}});
    // The merchandiser keeps the list of rejected series and loads the regulator's letters; the
    // cashier only looks series up.
    rules(managers, {{"REF:BADSERIES", true}, {"REF:BADSERIES:Импорт", true}});
    rules(cashiers, {{"REF:BADSERIES:Импорт", false}});
    rules(managers, {{"REPORTS:OUTJOURNALGOODS", true}, {"REPORTS:OUTJOURNALGOODS:PRINT", true},
                     {"REPORTS:OUTSUMMARYGOODS", true}, {"REPORTS:CARDS", true}, {"REPORTS:CARDS:PRINT", true},
                     {"IMPORTINVOICES", true}, {"REPORTS:PREQINCOMELIST", true}, {"REPORTS:PREQINCOME", true}});
    // The merchandiser keeps the register of producers' prices.
    rules(managers, {{"OTHERREG:PRODUCERREESTR", true}, {"REF:PRODUCERREESTR", true}});
    // The cashier sells, takes returns, sees the takings and looks goods, their stock and rejected
    // series up; the documents, the registers, the counterparties and the club are not his.
    rules(cashiers, {{"OPER:IN_INVOICES", false}, {"OPER:OUT_INVOICES", false}, {"OPER:INVENTAR", false},
                     {"REPORTS:ININVOICESLIST", false}, {"REPORTS:ININVOICESROWSBLOCK", false},
                     {"REPORTS:OUTINVOICESLIST", false}, {"REPORTS:PREQLIST", false}, {"REPORTS:PREQINCOMELIST", false},
                     {"REPORTS:INJOURNALGOODS", false}, {"REPORTS:OUTSUMMARYGOODS", false}, {"REPORTS:CARDS", false},
                     {"IMPORTINVOICES", false}, {"EPREQ:LIST", false}, {"REF:ORGS", false}, {"REF:GLOSSARY", false},
                     {"REF:NOTIFIES", false}, {"ORGSSPEC:GOODS", false}, {"CONTRACTS:IN:EDIT", false},
                     {"MONEYS:CARD", false}, {"MONEYS:PAYSUMM", false}});
    // The club's directories and journals are the administrator's and the club managers'.
    for (int64_t group : {cashiers, managers})
        rules(group, {{"REF:CLUBMANS", false}, {"REF:MANAGERS", false}, {"REF:PERFORMERS", false}, {"REF:RANKS", false},
                      {"REF:CONTACTTYPES", false}, {"REF:SERVICEJOBS", false}, {"REF:SERVICEJOBTYPES", false},
                      {"REF:CONTRACTSOUTTYPES", false}, {"REF:CONTRACTSOUTTYPEGROUPS", false}, {"ORGSSPEC:SJ", false},
                      {"JOURNAL:CONTRACTSOUT", false}, {"JOURNAL:SERVICEJOBJOURNAL", false},
                      {"JOURNAL:VISITJOURNAL", false}, {"OPER:CONTACTS", false}});
    // A former cashier, switched off (not offered at log-on), and a group of auditors switched off.
    const int64_t auditors = Insert(tr, "db_users_groups",
                                    "insert into db_users_groups (name, admins, isdisabled) values ('Ревизоры', 0, 1)");
    Exec(tr, "insert into db_users (name, inn, id_db_users_groups, isdisabled) values ('Кассир (уволен)', '770100000099', :g, 1)",
         {{"g", Variant(cashiers)}});
    Exec(tr, "insert into db_users (name, id_db_users_groups, isdisabled) values ('Ревизор', :g, 1)",
         {{"g", Variant(auditors)}});
    // The club manager keeps the members, their contracts, services, visits and contacts and the
    // settlements with them; the goods, their documents and registers are the shop's.
    const int64_t clubManagers =
        Insert(tr, "db_users_groups", "insert into db_users_groups (name, admins) values ('Менеджеры клуба', 0)");
    Exec(tr, "insert into db_users (name, id_db_users_groups) values ('Менеджер клуба', :g)", {{"g", Variant(clubManagers)}});
    rules(clubManagers, {{"ADMIN", false}, {"REF:USERS", false}, {"УСТАНОВКИ:ПРАВА ДОСТУПА", false},
                         {"УСТАНОВКИ:ОКНО", false}, {"DOCS", false},
                         {"OPER:CASH_INVOICES", false}, {"OPER:IN_INVOICES", false}, {"OPER:OUT_INVOICES", false},
                         {"OPER:INVENTAR", false}, {"REPORTS:ININVOICESLIST", false}, {"REPORTS:ININVOICESROWSBLOCK", false},
                         {"REPORTS:OUTINVOICESLIST", false}, {"REPORTS:PREQLIST", false}, {"REPORTS:PREQINCOMELIST", false},
                         {"REPORTS:INJOURNALGOODS", false}, {"REPORTS:OUTJOURNALGOODS", false},
                         {"REPORTS:OUTSUMMARYGOODS", false}, {"REPORTS:CARDS", false}, {"REPORTS:SPEEDINFO", false},
                         {"IMPORTINVOICES", false}, {"EPREQ:LIST", false}, {"REF:GOODS:EDIT", false},
                         {"REF:GOODSDIVIDE:EDIT", false}, {"REF:GOODSGROUPS", false}, {"REF:GOODSGROUPSCAT", false},
                         {"REF:PRODUCERS", false}, {"REF:PRODUCERSBARCODES", false}, {"REF:BADSERIES", false},
                         {"REF:LABLETTERS", false}, {"REF:GLOSSARY", false}, {"ORGSSPEC:GOODS", false}, {"OTHERREG", false},
                         {"INTEGRATION", false}, {"МАРКИРОВКА", false}});

    // The codes suppliers give our units in their files: Протек names the sales floor "12" and every
    // code from "ST-" on the floor; Катрен has one common code for the whole pharmacy.
    Exec(tr, "insert into orgs_codes (id_orgs_internal, id_orgs_external, code, is_default) "
             "select i.id, e.id, '12', 1 from orgs i, orgs e where i.code = 'ST1' and e.code = 'SUP1'");
    Exec(tr, "insert into orgs_codes (id_orgs_internal, id_orgs_external, code, is_default) "
             "select i.id, e.id, 'ST-%', 0 from orgs i, orgs e where i.code = 'ST1' and e.code = 'SUP1'");
    Exec(tr, "insert into orgs_codes (id_orgs_internal, id_orgs_external, code, is_default) "
             "select i.id, e.id, '7', 1 from orgs i, orgs e where i.code = 'ST2' and e.code = 'SUP1'");
    Exec(tr, "insert into orgs_codes (id_orgs_internal, id_orgs_external, code, is_default) "
             "select null, e.id, 'APT1', 0 from orgs e where e.code = 'SUP2'");

    // Notifications: mail, a script result, an error and a warning. The error and the warning are read
    // (the start of the program does not pop them up again) but not closed; one old mail is closed.
    struct Note { int Type; const char* Sender; const char* Subject; const char* Msg; int HoursAgo; bool Read, Closed; };
    for (const Note& n : {Note{0, "orders@protek.ru", "Накладная 15101", "Получена накладная 15101 от ООО «Протек»", 50, true, true},
                          Note{0, "orders@protek.ru", "Накладная 15234", "Получена накладная 15234 от ООО «Протек»", 30, false, false},
                          Note{4, "Скрипт", "Выгрузка остатков", "Остатки выгружены: 20 позиций", 20, false, false},
                          Note{1, "Обмен", "Ошибка загрузки", "Не удалось загрузить накладную: неизвестный код склада «99»", 6, true, false},
                          Note{2, "МДЛП", "Срок действия ключа", "Сертификат подписи истекает через 10 дней", 2, true, false}}) {
        const Variant later = Variant::FromDateTime(Now() - (n.HoursAgo - 1) / 24.0);
        Exec(tr, "insert into notify_logs (notify_log_type, sender, subject, msg, regdt_create, regdt_read, regdt_close) "
                 "values (:t, :s, :j, :m, dateadd(:h hour to current_timestamp), :r, :c)",
             {{"t", n.Type}, {"s", QString::fromUtf8(n.Sender)}, {"j", QString::fromUtf8(n.Subject)},
              {"m", QString::fromUtf8(n.Msg)}, {"h", -n.HoursAgo}, {"r", n.Read ? later : Variant::Null()},
              {"c", n.Closed ? later : Variant::Null()}});
    }

    // Document reasons and the till's settings that name them.
    InsertShopReasons(tr);
    // Invoices numbered through storages and reasons, starting again each
    // year: the shop's numbers are unique within their kind and year, and a
    // new invoice goes on after the demo's own.
    Exec(tr, "insert into ini (fsection, ident, fvalue) values ('COMMON', 'SKVOZNAKLADNOMER', '1')");
    Exec(tr, "insert into ini (fsection, ident, fvalue) values ('COMMON', 'REFRNAKLADNOMER', '3')");

    // VAT at sale: each goods sells at the rate of its card and batch (10 or
    // 20 %) at the till and on invoices alike; the shop replaces no rate
    // ("Правила переопределения НДС продажи" left empty on purpose).
    Exec(tr, "insert into ini (fsection, ident, fvalue) values ('COMMON', 'FIXNDSOUT', '')");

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
    // Markups of the analgesics per storage and price band, colours and marking of some groups, and the
    // marked goods of the first category (the goods groups window shows all of it).
    for (const auto& [store, band, pct] : {std::tuple{"ST1", 100, 30}, std::tuple{"ST1", 0, 22}, std::tuple{"ST2", 0, 18}})
        Exec(tr, "insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent, "
                 "price_percent_discount) values ((select id from goods_groups where code = '0101'), "
                 "(select id from orgs where code = :s), :b, :p, 5)",
             {{"s", QString::fromLatin1(store)}, {"b", band}, {"p", pct}});
    Exec(tr, "update goods_groups set color = 13434879, color_font = 128, max_percent = 30 where code = '0102'");
    Exec(tr, "update goods_groups set color = 15128749 where code = '02'");
    Exec(tr, "update goods_groups set color = 14745599, max_percent = 20 where id = :s", {{"s", Variant(season)}});
    for (const auto& [name, flags] : {std::pair{"Маркированные лекарства (МДЛП)", "is_mdlp = 1"},
                                      std::pair{"Молочная продукция", "gismt_group = 'milk', gismt_check = 1"},
                                      std::pair{"Упакованная вода", "gismt_group = 'water', gismt_check = 1"}})
        Exec(tr, QStringLiteral("update goods_groups set ") + QString::fromLatin1(flags) + QStringLiteral(" where id = ") +
                     QString::number(Insert(tr, "goods_groups",
                                            "insert into goods_groups (name, id_goods_groups_cat, nds) "
                                            "values (:n, (select min(id) from goods_groups_cat), 10)",
                                            {{"n", QString::fromUtf8(name)}})));
    // How write-offs are reported to the tracking services, and the colour of incoming transfers.
    SetShopReasonsMarking(tr);
    Exec(tr, "update doc_reasons set in_invoices_color = 16772829, in_invoices_color_font = 32768 where code = 'MOVE'");
    Exec(tr, "update doc_reasons set in_invoices_color = 14540287 where code = 'RET'");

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
        // The shampoo's barcode, fixed by its invoice, is not in the directory
        // yet ("Из накладных" of the directory finds it).
        if (std::strcmp(g.Code, "0401003") != 0)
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

    // The third supplier sends bandages in boxes of ten: the divider of an
    // incoming invoice turns such a box row into pieces.
    Exec(tr, "insert into goods_divide (id_goods, id_orgs, qnt_multiple) values ((select id from goods where code = "
             "'0301001'), (select id from orgs where code = 'SUP3'), 10)");

    // Two certifying bodies known by the numbers they issue; three batches of
    // the second invoice carry such numbers, one of them an analysis too.
    Exec(tr, "insert into certifiers (name, name_norm, certificate_templates, analize_templates) values "
             "('Ростест-Москва', 'РОСТЕСТ-МОСКВА', 'РОСС RU.АЯ46*;ЕАЭС RU С-RU.АЯ46*', 'ПР-46*')");
    Exec(tr, "insert into certifiers (name, name_norm, certificate_templates, analize_templates) values "
             "('Фармсертификат', 'ФАРМСЕРТИФИКАТ', 'РОСС RU.ФМ08*', 'ФМ-*')");
    Exec(tr, "update cards c set c.certificate = iif(c.seria = 'NM7734', 'РОСС RU.ФМ08.Д00077', 'РОСС RU.АЯ46.Н01234'), "
             "c.analize = iif(c.seria = 'AZ1102', 'ФМ-2024/115', null) "
             "where c.seria in ('120611', 'NM7734', 'AZ1102')");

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

    // A rejected-series letter naming the barcode and series of the first
    // batch sold at the till, so the sales journal's scan finds it.
    const int64_t letter = Insert(tr, "bad_s_letters",
                                  "insert into bad_s_letters (code, name, date_doc, date_reg, descr) values "
                                  "('01-1/2024', 'Письмо Росздравнадзора 01-1/2024', dateadd(-10 day to current_date), "
                                  "dateadd(-9 day to current_date), 'Изъятие из обращения')");
    Exec(tr, "insert into bad_series (id_bad_s_letters, name, name_producers, seria, serianorm, barcode, param) "
             "select :l, c.name_original, p.name, c.seria, get_normalize_series(c.seria), c.barcode, "
             "'Несоответствие по показателю \"Описание\"' from cards c left join producers p on p.id = c.id_producers "
             "join in_invoices_rows r on r.id_cards = c.id where r.id = :b",
         {{"l", Variant(letter)}, {"b", Variant(batches.at(0))}});

    // Names from suppliers' invoices already matched to the directories (the
    // glossaries); one name is shared by two goods.
    struct GlossaryName { const char* Name; const char* Producer; const char* Country; const char* Goods; };
    for (const GlossaryName& g :
         {GlossaryName{"Аспирин Кардио 100мг таб N28", "Bayer AG", "Германия", "0101003"},
          GlossaryName{"АСПИРИН КАРДИО ТБ П/О КШ/РАСТВ 100МГ №28", "Байер", nullptr, "0101003"},
          GlossaryName{"Анальгин 500мг таб N20", "Фармстандарт-Лексредства", "Россия", "0101001"},
          GlossaryName{"Но-шпа 40мг таб N24", "Хиноин", "Венгрия", "0103001"},
          GlossaryName{"Жаропонижающее ФС", nullptr, nullptr, "0101002"},
          GlossaryName{"Жаропонижающее ФС", nullptr, nullptr, "0101004"}}) {
        const int64_t id = Scalar(tr, "select id from goods where code = :g", {{"g", QString::fromLatin1(g.Goods)}});
        Exec(tr, "execute procedure save_glossary_goods(:n, :p, :c, :g)",
             {{"n", QString::fromUtf8(g.Name)}, {"p", g.Producer ? Variant(QString::fromUtf8(g.Producer)) : Variant()},
              {"c", g.Country ? Variant(QString::fromUtf8(g.Country)) : Variant()}, {"g", Variant(id)}});
    }
    for (const auto& [name, code] : {std::pair{"Байер АГ", "BAY"}, std::pair{"Фармстандарт-Лексредства", "PHS"},
                                     std::pair{"Д-р Редди'с Лабораторис", "RED"}})
        Exec(tr, "execute procedure save_glossary_producers(:n, null, :g)",
             {{"n", QString::fromUtf8(name)},
              {"g", Variant(Scalar(tr, "select id from producers where code = :c", {{"c", QString::fromLatin1(code)}}))}});
    Exec(tr, "execute procedure save_glossary_countries('ФРГ', (select id from countries where code = 'DE'))");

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

    // The till's offers: three packs of paracetamol earn a plaster for 1 rouble
    // on the sales floor; a thermometer goes with paracetamol and vitamin C with
    // analgin; notices for the seasonal goods and for the antibiotics.
    Exec(tr, "insert into goods_gifts (id_storage, id_goods, id_goods_gift, quantity, quantity_dnmr, quantity_gift, "
             "quantity_gift_dnmr, multiple_qnt, price, \"PERCENT\", isdisabled) select :s, a.id, b.id, 3, 1, 1, 1, 0, 1, 0, 0 "
             "from goods a, goods b where a.code = '0101002' and b.code = '0301002'",
         {{"s", Variant(storage)}});
    for (auto [from, to] : {std::pair{"0101002", "0301003"}, std::pair{"0101001", "0201002"}})
        Exec(tr, "insert into goods_join_cash (id_goods, id_goods_join) select a.id, b.id from goods a, goods b "
                 "where a.code = :a and b.code = :b",
             {{"a", QString::fromLatin1(from)}, {"b", QString::fromLatin1(to)}});
    const int64_t seasonNotice = Insert(tr, "cash_messages",
                                        "insert into cash_messages (msg_text, show_order) values ('Сезонный товар: "
                                        "предложите покупателю дисконтную карту и сопутствующие товары', 2)");
    Exec(tr, "insert into cash_messages_links (id_cash_messages, type_link, code_link) values (:m, 4, :g)",
         {{"m", Variant(seasonNotice)}, {"g", QString::number(season)}});
    const int64_t antibiotics = Insert(tr, "cash_messages",
                                       "insert into cash_messages (msg_text, show_order) values ('Антибиотики "
                                       "отпускаются только по рецепту врача: проверьте рецепт', 1)");
    Exec(tr, "insert into cash_messages_links (id_cash_messages, type_link, code_link) values (:m, 2, '0102')",
         {{"m", Variant(antibiotics)}});
    tr.Commit();

    // Bring the registers up to date.
    tr.StartTransaction();
    Scalar(tr, "select count(*) from set_goods_balances");
    tr.Commit();
    StoreDemoScripts(db);
    StoreDemoMailScript(db);
    StoreDemoFtpScript(db);
    StoreDemoExcelTemplates(db);
    StoreDemoFastReportTemplates(db);
    StoreDemoPriceList(db);
    StoreDemoPriceMaps(db);
    return counts;
}

TDemoCounts FillWholeDemo(TFbDatabase* db)
{
    FillDemoShop(db);
    FillDemoMarks(db);
    FillDemoPharmacyRules(db);
    FillDemoInventory(db);
    FillDemoPReqs(db);
    FillDemoClub(db);
    FillDemoServiceJournal(db);
    FillDemoEPreq(db);
    FillDemoLaterMarks(db);
    FillDemoSaleWaterMarks(db);
    FillDemoOutMarksUnregistered(db);
    FillDemoMdlpJournals(db);
    FillDemoInMarkStatuses(db);
    FillDemoIncomingRequests(db);
    FillDemoOwnRegistry(db);
    FillDemoRegistryPrices(db);
    FillDemoQualityLetter(db);
    FillDemoContractGoods(db);
    FillDemoInvoiceExport(db);
    FillDemoMoneyCard(db);
    FillDemoCheckPay(db);
    FillDemoTradePoint(db);
    FillDemoBadSeriesWork(db);
    if (FillDemoImportRegister) FillDemoImportRegister(db);
    // The registers as the balance queue leaves them, as the program's start applies it.
    ApplyDemoBalanceQueue(db);
    return CountDemo(db);
}

void FillDemoPharmacyRules(TFbDatabase* db)
{
    // A pharmacy never sells what it does not hold: neither the till nor an
    // outgoing invoice takes a batch below nothing.
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    SetShopNegativeStockForbidden(tr, true);
    // Markup limits of vital medicines by price band (applied once their
    // separate accounting is switched on): the sales floor's own bands, the
    // bands of every other storage, and its narcotic medicines.
    const int64_t floor = Scalar(tr, "select id from orgs where code = 'ST1'");
    for (const auto& [band, value] : {std::pair{"100", "20;15;5"}, std::pair{"0", "15;10;3"}}) {
        Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('GNVLSPERCENT', :i, :v) matching (fsection, ident)",
             {{"i", Variant(QString::fromLatin1(band) + u'_' + QString::number(floor))}, {"v", Variant(QString::fromLatin1(value))}});
    }
    for (const auto& [band, value] : {std::pair{"500", "28;18;5"}, std::pair{"0", "12;8;0"}})
        Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('GNVLSPERCENT', :i, :v) matching (fsection, ident)",
             {{"i", Variant(QString::fromLatin1(band))}, {"v", Variant(QString::fromLatin1(value))}});
    Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ISLIVENEEDNARCOTICPERCENTS', :i, '25_20') matching (fsection, ident)",
         {{"i", Variant(QStringLiteral("PERCENT_") + QString::number(floor))}});
    tr.Commit();
}

QString InventoryRowsInsertSelectSQL()
{
    return QStringLiteral(
        "insert into inventories_rows (id_inventories, id_in_invoices_rows, id_cards, id_goods, code_goods, name, units,"
        " balance, balance_dnmr, balance_real, balance_real_dnmr, quantity_in, quantity_in_dnmr, price, price_in, nds, nds_in,"
        " date_doc, number_doc, seria, shelf_life, barcode, place_cap, dnmr, box_type, id_producers, name_producer,"
        " id_countries, name_country, ismarking, isliveneed, isnarcotic)"
        " select :ID_INVENTORIES, ir.id, c.id, g.id, g.code, g.name, g.units, bal.balance, bal.balance_dnmr, bal.balance,"
        " bal.balance_dnmr, ir.quantity, ir.quantity_dnmr, ir.price_out, c.price, ir.nds, c.nds, i.date_doc, i.number_doc,"
        " c.seria, c.shelf_life, c.barcode, g.place_cap, g.dnmr, g.box_type, c.id_producers, p.name, p.id_countries, co.name,"
        " c.ismarking, g.isliveneed, g.isnarcotic"
        " from in_invoices i join in_invoices_rows ir on ir.id_in_invoices = i.id left join goods g on g.id = ir.id_goods"
        " left join cards c on c.id = ir.id_cards left join producers p on p.id = c.id_producers"
        " left join countries co on co.id = p.id_countries left join get_balances(ir.id, null) bal on true"
        " where i.id_storage = :ID_STORAGE and coalesce(bal.balance, 0) <> 0");
}

void FillDemoInventory(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("insert into inventories (id_storage, date_doc, name, comments, doc_status)"
                            " select id, current_date - 1, 'ИНВ-демо', 'Пересчет зала', 0 from orgs where code = 'ST1' returning id, id_storage"));
    q.ExecQuery();
    const Variant inv = q.FieldValue(0), storage = q.FieldValue(1);
    q.Close();
    q.SetSQL(InventoryRowsInsertSelectSQL());
    q.SetParamByName(QStringLiteral("ID_INVENTORIES"), inv);
    q.SetParamByName(QStringLiteral("ID_STORAGE"), storage);
    q.ExecQuery();
    // One short and one over, so the sheet shows both.
    Exec(tr, "update inventories_rows set balance_real = balance - coalesce(balance_dnmr, 1) where id = "
             "(select min(id) from inventories_rows where id_inventories = :i)", {{"i", inv}});
    Exec(tr, "update inventories_rows set balance_real = balance + 2 * coalesce(balance_dnmr, 1) where id = "
             "(select max(id) from inventories_rows where id_inventories = :i)", {{"i", inv}});
    // The marked batches with their marks, not counted yet: counting the
    // packs in "Марки" counts the row.
    Exec(tr, "insert into inventories_marks (id_inventories_rows, id_in_invoices_marks, barcode, sgtin, gtin, balance_part)"
             " select r.id, m.id, m.barcode, m.sgtin, m.gtin, 1 from inventories_rows r"
             " join in_invoices_marks m on m.id_in_invoices_rows = r.id_in_invoices_rows where r.id_inventories = :i"
             " and r.id > (select min(id) from inventories_rows where id_inventories = :i1)"
             " and r.id < (select max(id) from inventories_rows where id_inventories = :i2)",
         {{"i", inv}, {"i1", inv}, {"i2", inv}});
    Exec(tr, "update inventories_rows r set balance_real = null, balance_real_dnmr = null where r.id_inventories = :i"
             " and exists (select 1 from inventories_marks m where m.id_inventories_rows = r.id)",
         {{"i", inv}});
    tr.Commit();
}

void FillDemoPReqs(TFbDatabase* db)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // The supplier that takes requests through its script, with a PDF.
    Exec(tr, "update orgs set export_out_preq_email = 'zakaz@katren.demo', export_out_preq_filename = 'preq_export.pas',"
             " export_out_preq_reportname = 'Основной' where code = 'SUP2'");
    // Its price list: two current rows and one removed since.
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QStringLiteral("insert into prices_headers (id_orgs, code, import_filename) select id, 'КАТ-2026', 'katren.dbf'"
                            " from orgs where code = 'SUP2' returning id"));
    q.ExecQuery();
    const Variant price = q.FieldValue(0);
    q.Close();
    Exec(tr, "insert into prices_rows (id_prices_headers, code, name_original, name_producer_original, name_country_original,"
             " price, price_first, nds, id_goods, id_producers)"
             " select first 2 :p, 'K' || g.id, g.name, p.name, c.name, 100 + mod(g.id, 50), 90 + mod(g.id, 50), g.nds, g.id, g.id_producers"
             " from goods g left join producers p on p.id = g.id_producers left join countries c on c.id = p.id_countries order by g.id",
         {{"p", price}});
    Exec(tr, "insert into prices_rows_del (id, id_prices_headers, code, name_original, name_producer_original, price, nds, id_goods, id_producers)"
             " select first 1 gen_id(gen_prices_rows_id, 1), :p, 'K-OLD', g.name, p.name, 38.5, g.nds, g.id, g.id_producers"
             " from goods g left join producers p on p.id = g.id_producers order by g.id desc",
         {{"p", price}});
    // Being edited: typed by hand.
    q.SetSQL(QStringLiteral("insert into out_preq (id_orgs, id_storage, date_doc, number_doc, info, can_use)"
                            " select s.id, t.id, current_date, 'З-1', 'Срочно к понедельнику', 0 from orgs s, orgs t"
                            " where s.code = 'SUP2' and t.code = 'ST1' returning id"));
    q.ExecQuery();
    const Variant edited = q.FieldValue(0);
    q.Close();
    Exec(tr, "insert into out_preq_rows (id_out_preq, name, name_producer, name_country, price, quantity, comments)"
             " values (:z, 'Бинт стерильный 7х14', 'Навтекс', 'Россия', 24.5, 20, 'в индивидуальной упаковке')", {{"z", edited}});
    Exec(tr, "insert into out_preq_rows (id_out_preq, name, name_producer, name_country, price, quantity)"
             " values (:z, 'Перекись водорода 3% 100 мл', 'Тульская ФФ', 'Россия', 18, 30)", {{"z", edited}});
    // Sent yesterday from the price list: one row still listed, one removed.
    q.SetSQL(QStringLiteral("insert into out_preq (id_orgs, id_storage, date_doc, number_doc, can_use, id_prices_headers, date_sent)"
                            " select s.id, t.id, current_date - 1, 'З-0', 1, :p, current_timestamp - 1 from orgs s, orgs t"
                            " where s.code = 'SUP2' and t.code = 'ST1' returning id"));
    q.SetParamByName(QStringLiteral("p"), price);
    q.ExecQuery();
    const Variant sent = q.FieldValue(0);
    q.Close();
    Exec(tr, "insert into out_preq_rows (id_out_preq, id_prices_rows, price, price_original, quantity)"
             " select first 1 :z, id, price, price, 5 from prices_rows where id_prices_headers = :p order by id",
         {{"z", sent}, {"p", price}});
    Exec(tr, "insert into out_preq_rows (id_out_preq, id_prices_rows, price, price_original, quantity)"
             " select :z, id, price, price, 12 from prices_rows_del where id_prices_headers = :p",
         {{"z", sent}, {"p", price}});
    // Ready for a supplier without an address: the schedule passes it by.
    q.SetSQL(QStringLiteral("insert into out_preq (id_orgs, date_doc, number_doc, can_use)"
                            " select id, current_date, 'П-7', 1 from orgs where code = 'SUP1' returning id"));
    q.ExecQuery();
    const Variant ready = q.FieldValue(0);
    q.Close();
    Exec(tr, "insert into out_preq_rows (id_out_preq, name, price, quantity) values (:z, 'Анальгин таб. 500 мг №10', 31.2, 40)",
         {{"z", ready}});
    tr.Commit();
}

void StoreDemoScripts(TFbDatabase* db) {
    // The virtual register and the standard-class and string demos in the file catalogue
    // (UTF-8 with its byte-order mark, unpacked).
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    for (auto [name, text] : {std::pair{"scripts\\virtual_register.pas", kDemoVirtualRegister},
                              std::pair{"scripts\\virtual_card_terminal.pas", kDemoVirtualCardTerminal},
                              std::pair{"scripts\\demo\\stdclasses.pas", kDemoStdClasses},
                              std::pair{"scripts\\demo\\strings.pas", kDemoStrings},
                              std::pair{"scripts\\demo\\dialogs.pas", kDemoDialogs},
                              std::pair{"scripts\\demo\\proba_pechati.pas", kDemoProbaPechati},
                              std::pair{"scripts\\demo\\formats.pas", kDemoFormats},
                              std::pair{"scripts\\demo\\tables.pas", kDemoTables},
                              std::pair{"scripts\\demo\\orgs.pas", kDemoOrgs},
                              // the export script of the demo supplier's requests
                              std::pair{"scripts\\preq_export.pas", kDemoPreqExport}}) {
        const QByteArray data = QByteArray("\xEF\xBB\xBF") + QByteArray(text);
        Exec(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(QString::fromLatin1(name))}});
        Exec(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
             {{"f", Variant(QString::fromLatin1(name))}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
    }
    // The price list of the table-files demo, in the ANSI code page as shops' files come.
    {
        const QByteArray data = StringToAnsi(QString::fromUtf8(kDemoTablesCsv));
        Exec(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(QStringLiteral("scripts\\demo\\tables.csv"))}});
        Exec(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
             {{"f", Variant(QStringLiteral("scripts\\demo\\tables.csv"))}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
    }
    // The data formats demo's price workbook and its XML schema.
    {
        TXLSWorkbook book;
        book.Sheets.resize(1);
        book.Sheets[0].Name = QStringLiteral("Прайс");
        auto row = [&](const QString& code, const QString& name, const Variant& price) {
            book.Sheets[0].Rows.push_back({TXLSCell{Variant(code), code}, TXLSCell{Variant(name), name}, TXLSCell{price, price.ToString()}});
        };
        row(QStringLiteral("Код"), QStringLiteral("Наименование"), Variant(QStringLiteral("Цена")));
        row(QStringLiteral("4601"), QStringLiteral("Аспирин 500 мг"), Variant(125.5));
        row(QStringLiteral("4602"), QStringLiteral("Бинт \"стерильный\""), Variant(48.0));
        row(QStringLiteral("4603"), QStringLiteral("Пластырь <малый>"), Variant(12.75));
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("demo_prices.xlsx"));
        SaveWorkbookToXlsx(file, book);
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw EDatabaseError(QStringLiteral("Не удалось прочитать книгу демо-данных %1").arg(file));
        for (auto [name, data] : {std::pair{QStringLiteral("scripts\\demo\\demo_prices.xlsx"), f.readAll()},
                                  std::pair{QStringLiteral("scripts\\demo\\demo_prices.xsd"), QByteArray(kDemoFormatsXsd)}}) {
            Exec(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(name)}});
            Exec(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
                 {{"f", Variant(name)}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
        }
    }
    // The dialogs demo among the scripts of the organisations directory.
    Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
         {{"i", Variant(QStringLiteral("ДАТЫ И JSCRIPT"))}, {"v", Variant(QStringLiteral("'scripts\\demo\\dialogs.pas'"))}});
    // The data formats demo: workbook, JSON, XML with its schema, zip.
    Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
         {{"i", Variant(QStringLiteral("ФОРМАТЫ ДАННЫХ"))}, {"v", Variant(QStringLiteral("'scripts\\demo\\formats.pas'"))}});
    // The table-files demo: a price list read, mapped and saved as DBF and XLSX.
    Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
         {{"i", Variant(QStringLiteral("ТАБЛИЦЫ И ФАЙЛЫ"))}, {"v", Variant(QStringLiteral("'scripts\\demo\\tables.pas'"))}});
    // The database functions: organisations, goods per group, a report in the catalogue.
    Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
         {{"i", Variant(QStringLiteral("ОРГАНИЗАЦИИ И ТОВАРЫ"))}, {"v", Variant(QStringLiteral("'scripts\\demo\\orgs.pas'"))}});
    // Printed forms: the test page of the printing module and the list of
    // the organisations directory, as the layouts are stored: the ANSI text
    // as a zlib stream.
    for (auto [name, text] : {std::pair{"RepoEdit\\Проба печати[Основной].qrsa", kDemoLayoutProba},
                              std::pair{"RepoEdit\\tK5RefOrgsForm[Список организаций].qrsa", kDemoLayoutOrgs},
                              std::pair{"RepoEdit\\Расходная накладная[Основной].qrsa", kDemoLayoutOutInvoice},
                              // one variant for each print command of the daily work
                              std::pair{"RepoEdit\\TInInvoiceForm[Основной].qrsa", kDemoLayoutInInvoice},
                              std::pair{"RepoEdit\\Реестр цен[Основной].qrsa", kDemoLayoutPriceRegister},
                              std::pair{"RepoEdit\\Лист регистрации[Основной].qrsa", kDemoLayoutRegistrationSheet},
                              std::pair{"RepoEdit\\Чек розницы[Основной].qrsa", kDemoLayoutCashReceipt},
                              std::pair{"RepoEdit\\Приходный ордер[Основной].qrsa", kDemoLayoutCashOrder},
                              // the till's return receipt and its takings
                              std::pair{"RepoEdit\\Чек возврата[Основной].qrsa", kDemoLayoutCashReturn},
                              std::pair{"RepoEdit\\Итог по кассе[Основной].qrsa", kDemoLayoutRosnSummary},
                              std::pair{"RepoEdit\\Картотека[Основной].qrsa", kDemoLayoutBatches},
                              std::pair{"RepoEdit\\Инвентарная ведомость[Основная].qrsa", kDemoLayoutInventory},
                              std::pair{"RepoEdit\\Журнал регистрации приходов[Основной].qrsa", kDemoLayoutInJournal},
                              std::pair{"RepoEdit\\Журнал продаж[Основной].qrsa", kDemoLayoutSalesJournal},
                              // the price-tag list's three prints
                              std::pair{"RepoEdit\\Ценники[Основной].qrsa", kDemoLayoutPriceTag},
                              std::pair{"RepoEdit\\Стеллажные карты[Основной].qrsa", kDemoLayoutShelfCard},
                              std::pair{"RepoEdit\\Штрихкоды[Основной].qrsa", kDemoLayoutBarcodeLabels},
                              // the register of batches blocked for sale
                              std::pair{"RepoEdit\\Карантин[Основной].qrsa", kDemoLayoutQuarantine},
                              // the list of the marks of incoming documents
                              std::pair{"RepoEdit\\МаркиПриходы[Основной].qrsa", kDemoLayoutMarksIn},
                              std::pair{"RepoEdit\\МаркиРасходыОпт[Основной].qrsa", kDemoLayoutMarksOut},
                              // the PDF of a request to a supplier
                              std::pair{"RepoEdit\\Заявка[Основной].qrsa", kDemoLayoutPreq},
                              // the lists of requests to suppliers, incoming requests and internet orders
                              std::pair{"RepoEdit\\Заявки[Основной].qrsa", kDemoLayoutPreqList},
                              std::pair{"RepoEdit\\Реестр входящих заявок[Основной].qrsa", kDemoLayoutPreqIncomeList},
                              std::pair{"RepoEdit\\Интернет-заказы[Основной].qrsa", kDemoLayoutEPreqList},
                              // the rejected-series list and the journal of rejected goods found by hand
                              std::pair{"RepoEdit\\Справочник забракованных серий[Основной].qrsa", kDemoLayoutBadSeriesList},
                              std::pair{"RepoEdit\\BadSRep1[Основной].qrsa", kDemoLayoutBadSRep},
                              // the money card and the client contracts journal
                              std::pair{"RepoEdit\\Карточка покупателя[Основной].qrsa", kDemoLayoutMoneyCard},
                              std::pair{"RepoEdit\\СписокИсхДоговоров[Основной].qrsa", kDemoLayoutContractsOut},
                              // the documents a payment is spread over
                              std::pair{"RepoEdit\\ПривязкаНакладныхКОплате[Основной].qrsa", kDemoLayoutPayDoc},
                              // the club members' visits
                              std::pair{"RepoEdit\\ЖурналПосещений[Основной].qrsa", kDemoLayoutVisitJournal},
                              // the service journal, the contacts, one client contract's form
                              std::pair{"RepoEdit\\ЖурналУслуг[Основной].qrsa", kDemoLayoutServiceJobJournal},
                              std::pair{"RepoEdit\\Контакты[Основной].qrsa", kDemoLayoutContacts},
                              std::pair{"RepoEdit\\ДоговорПокупатель[Основной].qrsa", kDemoLayoutContractBuyer},
                              // the payments by day (the group "?", which the catalogue keeps as "_": no
                              // file name holds "?") and the check of payment joins
                              std::pair{"RepoEdit\\_[Основной].qrsa", kDemoLayoutPaySumm},
                              std::pair{"RepoEdit\\Проверка согласованности сумм в оплатах[Основной].qrsa", kDemoLayoutCheckPayTovar}}) {
        QByteArray packed;
        CompressStream(StringToAnsi(QString::fromUtf8(text)), packed);
        const QString file = QString::fromUtf8(name);
        Exec(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(file)}});
        Exec(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
             {{"f", Variant(file)}, {"s", Variant(int64_t(packed.size()))}, {"d", Variant::FromBytes(packed)}});
    }
    tr.Commit();
}
// ---------------------------------------------------------------------------
// Scale data.
//
// Both ways of loading write the same documents from the same formulas (the
// i-th goods item, the j-th batch and the j-th sale are functions of i and j):
//  * the reference way writes them as the program does, a document per
//    transaction with every trigger at work, queues each document's rows with
//    the queue procedures of the schema and applies the queue with
//    SET_GOODS_BALANCES;
//  * the bulk way writes large transactions of execute-block loops with the
//    derived columns (bookkeeping columns, row sums, document totals, card
//    copies) filled in by the loop itself and the triggers that would compute
//    them switched off, with the indexes and foreign keys whose values arrive
//    unordered switched off and built again at the end, and writes the batch
//    registers from the sales formula as the queue would leave them; goods,
//    incoming invoices, sales and registers are four streams that can run on
//    attachments of their own at once.

namespace {

struct ScalePlan {
    int64_t Goods = 0, Batches = 0, Moves = 0, InDocs = 0, OutDocs = 0;
    // Identifiers just before the first new one of each table (reserved from
    // the generators, so the new rows take Base + 1 ... Base + n).
    int64_t Goods0 = 0, Cards0 = 0, Rows0 = 0, In0 = 0, Out0 = 0, OutRows0 = 0;
    int64_t Storage = 0, Supplier = 0, ReasonIn = 0, ReasonOut = 0, Producer = 0;
    QString Today;  // yyyy-MM-dd
    int64_t Inverse = 0;  // of the sales' batch multiplier modulo the number of batches
};

constexpr int64_t kSaleStep = 104729;

// x with a * x = 1 (mod m); 0 when a and m have a common divisor.
int64_t ModInverse(int64_t a, int64_t m) {
    int64_t t = 0, nt = 1, r = m, nr = a % m;
    while (nr != 0) {
        const int64_t q = r / nr;
        std::tie(t, nt) = std::pair(nt, t - q * nt);
        std::tie(r, nr) = std::pair(nr, r - q * nr);
    }
    return r == 1 ? (t < 0 ? t + m : t) : 0;
}

constexpr int kRowsPerDoc = 100;

int64_t Reserve(TFbTransaction& tr, const char* generator, int64_t n) {
    return Scalar(tr, QStringLiteral("select gen_id(%1, %2) from rdb$database").arg(QLatin1String(generator)).arg(n)) - n;
}

ScalePlan MakePlan(TFbDatabase* db, double factor) {
    ScalePlan p;
    p.Goods = std::max<int64_t>(1, int64_t(100000 * factor));
    p.Batches = std::max<int64_t>(kRowsPerDoc, int64_t(1000000 * factor)) / kRowsPerDoc * kRowsPerDoc;
    p.Moves = std::max<int64_t>(kRowsPerDoc, int64_t(10000000 * factor)) / kRowsPerDoc * kRowsPerDoc;
    p.InDocs = p.Batches / kRowsPerDoc;
    p.Inverse = ModInverse(kSaleStep, p.Batches);
    if (p.Inverse == 0 || p.Moves > 50 * p.Batches || factor > 20)
        throw EDatabaseError(QStringLiteral("Объём %1 не поддерживается").arg(factor));
    p.OutDocs = p.Moves / kRowsPerDoc;
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    p.Storage = Scalar(tr, "select id from orgs where code = 'ST1'");
    p.Supplier = Scalar(tr, "select id from orgs where code = 'SUP1'");
    p.ReasonIn = Scalar(tr, "select id from doc_reasons where code = 'IN'");
    p.ReasonOut = Scalar(tr, "select id from doc_reasons where code = 'CASH'");
    p.Producer = Scalar(tr, "select min(id) from producers");
    p.Goods0 = Reserve(tr, "gen_goods_id", p.Goods);
    p.Cards0 = Reserve(tr, "gen_cards_id", p.Batches);
    p.Rows0 = Reserve(tr, "gen_in_invoices_rows_id", p.Batches);
    p.In0 = Reserve(tr, "gen_in_invoices_id", p.InDocs);
    p.Out0 = Reserve(tr, "gen_out_invoices_id", p.OutDocs);
    p.OutRows0 = Reserve(tr, "gen_out_invoices_rows_id", p.Moves);
    {
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select cast(current_date as varchar(10)) from rdb$database"));
        q.ExecQuery();
        p.Today = q.FieldValue(0).ToString();
    }
    tr.Commit();
    if (p.Storage == 0 || p.Supplier == 0 || p.ReasonIn == 0 || p.ReasonOut == 0 || p.Producer == 0)
        throw EDatabaseError(QStringLiteral("Объём добавляется к демо-магазину: сначала заполните базу им"));
    return p;
}

// Puts the plan's numbers and the range [from, to) into a statement: {NAME}
// stands for a number of the plan, [BULK ...] for text only the bulk load has
// and [REF ...] for text only the reference load has.
QString Fill(QString sql, const ScalePlan& p, bool bulk, int64_t from, int64_t to) {
    for (const char* tag : {"[BULK ", "[REF "}) {
        const bool keep = (QByteArray(tag) == "[BULK ") == bulk;
        for (int i; (i = sql.indexOf(QLatin1String(tag))) >= 0;) {
            int depth = 0, end = i;
            for (; end < sql.size(); ++end) {
                if (sql.at(end) == u'[') ++depth;
                else if (sql.at(end) == u']' && --depth == 0) break;
            }
            const QString inner = sql.mid(i + int(strlen(tag)), end - i - int(strlen(tag)));
            sql.replace(i, end - i + 1, keep ? inner : QString());
        }
    }
    const std::pair<const char*, int64_t> numbers[] = {
        {"{FROM}", from}, {"{TO}", to}, {"{NG}", p.Goods}, {"{NB}", p.Batches}, {"{NM}", p.Moves},
        {"{NOUT}", p.OutDocs}, {"{INV}", p.Inverse}, {"{G0}", p.Goods0},
        {"{C0}", p.Cards0}, {"{R0}", p.Rows0}, {"{IN0}", p.In0}, {"{OUT0}", p.Out0}, {"{OR0}", p.OutRows0},
        {"{ST}", p.Storage}, {"{SUP}", p.Supplier}, {"{RIN}", p.ReasonIn}, {"{ROUT}", p.ReasonOut},
        {"{PROD}", p.Producer}};
    for (const auto& [name, value] : numbers) sql.replace(QLatin1String(name), QString::number(value));
    sql.replace(QLatin1String("{TODAY}"), p.Today);
    return sql;
}

// Goods [from, to) (1-based); the triggers of the goods table (word index,
// normal names) run in both loads.
const char* kGoodsBlock =
    "execute block as declare i bigint = {FROM}; begin "
    "while (i < {TO}) do begin "
    "insert into goods (id, code, name, barcode, nds, dnmr, units, place_cap, id_producers, isliveneed) "
    "values ({G0} + :i, 'S' || lpad(:i, 8, '0'), 'Товар ' || :i || ' табл. №' || mod(:i, 50), "
    "'2' || lpad(:i, 12, '0'), iif(mod(:i, 5) = 0, 20, 10), 1 + mod(:i, 3), 'уп.', 1, {PROD}, "
    "iif(mod(:i, 4) = 0, 1, 0)); "
    "i = i + 1; end end";

// The sums of a row as the row triggers compute them (VAT 10 inside or on
// top of the price, as the database says).
#define ORV_SUMS(qty, price, sum, nds) \
    sum " = cast(1e0 * " qty " * " price " / 1 as numeric(18,4)); " \
    nds " = cast(1e0 * " sum " * 10 / iif(inside = 1, 110, 100) as numeric(18,4)); "

// Incoming invoices [from, to) (0-based), 100 batches each: a card and an
// incoming row per batch. The j-th batch is of goods 1 + (j * 7919 mod goods),
// bought at 10 + (goods id mod 990) and sold at 1.25 times that; invoices are
// 400 to 1099 days old.
const char* kInBlock =
    "execute block as "
    "declare d bigint = {FROM}; declare k integer; declare j bigint; declare gi bigint; declare h bigint; "
    "declare r bigint; declare dt date; declare inside smallint; "
    "declare stid integer; declare usr bigint; declare cnt bigint; declare st0 bigint; declare sid bigint; "
    "declare p type of column in_invoices_rows.price; declare po type of column in_invoices_rows.price_out; "
    "declare sp type of column in_invoices_rows.summary_price; declare sn type of column in_invoices_rows.summary_nds; "
    "declare spo type of column in_invoices_rows.summary_price_out; "
    "declare sno type of column in_invoices_rows.summary_nds_out; "
    "declare tp type of column in_invoices.summary_price; declare tn type of column in_invoices.summary_nds; "
    "declare tpo type of column in_invoices.summary_price_out; declare tno type of column in_invoices.summary_nds_out; "
    "begin "
    "inside = coalesce((select first 1 is_nds_inside from db_vars), 1); "
    "[BULK stid = get_stid(); usr = get_id_db_user(); select first 1 coalesce(cnt_storages, 1), coalesce(stid, 0) from db_vars into cnt, st0; "
    "sid = gen_id(gen_super, ({TO} - {FROM}) * 201) - ({TO} - {FROM}) * 201; ]"
    "while (d < {TO}) do begin "
    "h = {IN0} + 1 + d; dt = dateadd(-(400 + mod(d, 700)) day to date '{TODAY}'); "
    "[BULK tp = 0; tn = 0; tpo = 0; tno = 0; k = 0; "
    "while (k < 100) do begin "
    "j = d * 100 + k; gi = 1 + mod(j * 7919, {NG}); p = 10 + mod({G0} + gi, 990); po = p * 1.25; "
    ORV_SUMS("50", "p", "sp", "sn") ORV_SUMS("50", "po", "spo", "sno")
    "tp = tp + sp; tn = tn + sn; tpo = tpo + spo; tno = tno + sno; k = k + 1; end sid = sid + 1; ] "
    "insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons, id_orgs, doc_status, "
    "date_shipping[BULK , summary_price, summary_nds, summary_price_out, summary_nds_out][BULK , regdt, sid, stid, id_db_users, id_global]) "
    "values (:h, 1000 + :d, :dt, {ST}, {RIN}, {SUP}, 1, :dt[BULK , :tp, :tn, :tpo, :tno][BULK , current_timestamp, :sid, :stid, :usr, (:h) * :cnt + :st0]); "
    "k = 0; "
    "while (k < 100) do begin "
    "j = d * 100 + k; gi = 1 + mod(j * 7919, {NG}); p = 10 + mod({G0} + gi, 990); po = p * 1.25; r = {R0} + 1 + j; "
    "[BULK " ORV_SUMS("50", "p", "sp", "sn") ORV_SUMS("50", "po", "spo", "sno") "sid = sid + 2; ]"
    "insert into cards (id, id_in_invoices_rows, seria, shelf_life, barcode, id_producers, price, nds, id_orgs, "
    "date_doc, id_storage, number_doc, id_doc_reasons[BULK , regdt, sid, stid, id_db_users, id_global]) values ({C0} + 1 + :j, :r, 'S' || :r, "
    "dateadd(365 + mod(:r, 700) day to :dt), '2' || lpad(:gi, 12, '0'), {PROD}, :p, 10, {SUP}, :dt, {ST}, "
    "1000 + :d, {RIN}[BULK , current_timestamp, :sid - 1, :stid, :usr, ({C0} + 1 + :j) * :cnt + :st0]); "
    "insert into in_invoices_rows (id, id_in_invoices, id_goods, id_cards, quantity, quantity_dnmr, price, "
    "price_out, nds, nds_out[BULK , summary_price, summary_nds, summary_price_out, summary_nds_out][BULK , regdt, sid, stid, id_db_users, id_global]) "
    "values (:r, :h, {G0} + :gi, {C0} + 1 + :j, 50, 1, :p, :po, 10, 10[BULK , :sp, :sn, :spo, :sno][BULK , current_timestamp, :sid, :stid, :usr, (:r) * :cnt + :st0]); "
    "k = k + 1; end "
    "[REF execute procedure zn_queue_in_invoice(:h, 1, :dt, {ST}, 1); ]"
    "d = d + 1; end end";

// Till receipts [from, to) (0-based), 100 sales each, spread evenly over the
// last 365 days in the order of their numbers: the j-th sale takes one pack of
// batch j * 104729 mod batches.
const char* kOutBlock =
    "execute block as "
    "declare e bigint = {FROM}; declare k integer; declare j bigint; declare b bigint; declare gi bigint; "
    "declare h bigint; declare dt date; declare inside smallint; "
    "declare stid integer; declare usr bigint; declare cnt bigint; declare st0 bigint; declare sid bigint; "
    "declare p type of column in_invoices_rows.price; declare po type of column in_invoices_rows.price_out; "
    "declare sp type of column out_invoices_rows.summary_price; declare sn type of column out_invoices_rows.summary_nds; "
    "declare tp type of column out_invoices.summary_price; declare tn type of column out_invoices.summary_nds; "
    "begin "
    "inside = coalesce((select first 1 is_nds_inside from db_vars), 1); "
    // The bookkeeping numbers of the whole piece are taken from the generator at once.
    "[BULK stid = get_stid(); usr = get_id_db_user(); select first 1 coalesce(cnt_storages, 1), coalesce(stid, 0) from db_vars into cnt, st0; "
    "sid = gen_id(gen_super, ({TO} - {FROM}) * 101) - ({TO} - {FROM}) * 101; ]"
    "while (e < {TO}) do begin "
    "h = {OUT0} + 1 + e; dt = dateadd(-(364 - e * 365 / {NOUT}) day to date '{TODAY}'); "
    "[REF insert into out_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons, doc_status, date_shipping) "
    "values (:h, 1000 + :e, :dt, {ST}, {ROUT}, 1, :dt); ]"
    "[BULK tp = 0; tn = 0; ]"
    "k = 0; "
    "while (k < 100) do begin "
    "j = e * 100 + k; b = mod(j * 104729, {NB}); "
    "[REF insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, "
    "quantity_dnmr, price, nds) select {OR0} + 1 + :j, :h, r.id, r.id_goods, 1, 1, r.price_out, r.nds_out "
    "from in_invoices_rows r where r.id = {R0} + 1 + :b; ]"
    // The rows go before their receipt, which then gets their totals (the
    // key from the rows to the receipts is built after the load).
    "[BULK gi = 1 + mod(b * 7919, {NG}); p = 10 + mod({G0} + gi, 990); po = p * 1.25; "
    ORV_SUMS("1", "po", "sp", "sn")
    "tp = tp + sp; tn = tn + sn; sid = sid + 1; "
    "insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr, "
    "price, nds, summary_price, summary_nds, batch_price, batch_price_out, regdt, sid, stid, id_db_users, id_global) "
    "values ({OR0} + 1 + :j, :h, {R0} + 1 + :b, {G0} + :gi, 1, 1, :po, 10, :sp, :sn, :p, :po, current_timestamp, :sid, "
    ":stid, :usr, ({OR0} + 1 + :j) * :cnt + :st0); ]"
    "k = k + 1; end "
    "[BULK sid = sid + 1; "
    "insert into out_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons, doc_status, date_shipping, "
    "summary_price, summary_nds, regdt, sid, stid, id_db_users, id_global) values (:h, 1000 + :e, :dt, {ST}, {ROUT}, 1, "
    ":dt, :tp, :tn, current_timestamp, :sid, :stid, :usr, (:h) * :cnt + :st0); ]"
    "[REF execute procedure zn_queue_out_invoice(:h, 1, :dt, {ST}, 1); ]"
    "e = e + 1; end end";

#undef ORV_SUMS

// Registers of batches [from, to) (0-based) as the balance queue leaves them:
// the history holds the balance at the end of each day the batch moved, the
// current register the last one. Batch b's sales are the j = b * inverse of
// 104729 (mod batches) + t * batches below the number of sales, so they come
// in the order of their receipts and days.
const char* kRegisterBlock =
    "execute block as "
    "declare b bigint = {FROM}; declare r bigint; declare s bigint; declare bal bigint; declare dt date; "
    "declare last date; "
    "begin "
    "while (b < {TO}) do begin "
    "r = {R0} + 1 + b; bal = 50; "
    "insert into in_invoices_rows_reghist (id_in_invoices_rows, date_doc, balance, balance_dnmr) "
    "values (:r, dateadd(-(400 + mod(:b / 100, 700)) day to date '{TODAY}'), 50, 1); "
    "s = mod(b * {INV}, {NB}); last = null; "
    "while (s < {NM}) do begin "
    "dt = dateadd(-(364 - s / 100 * 365 / {NOUT}) day to date '{TODAY}'); "
    "if (dt <> last) then insert into in_invoices_rows_reghist (id_in_invoices_rows, date_doc, balance, "
    "balance_dnmr) values (:r, :last, :bal, 1); "
    "bal = bal - 1; last = dt; s = s + {NB}; end "
    "if (last is not null) then insert into in_invoices_rows_reghist (id_in_invoices_rows, date_doc, balance, "
    "balance_dnmr) values (:r, :last, :bal, 1); "
    "insert into in_invoices_rows_reg (id_in_invoices_rows, id_goods, id_storage, balance, balance_dnmr, "
    "balance_isnot0) values (:r, {G0} + 1 + mod(:b * 7919, {NG}), {ST}, :bal, 1, iif(:bal <> 0, 1, 0)); "
    "b = b + 1; end end";

// Register rows of goods [from, to) (1-based) for the storage and for all
// storages, with the prices the balance routine sets.
const char* kGoodsRegisterStep =
    "insert into goods_registries (id_goods, id_storage, balance, balance_dnmr, balance_isnot0, price_current, "
    "shelf_life_current, price_in_current) "
    "select b.id_goods, s.id_storage, b.bal, 1, iif(b.bal <> 0, 1, 0), iif(s.priced = 1, c.price_current, null), "
    "iif(s.priced = 1, c.shelf_life_current, null), iif(s.priced = 1, c.price_in_current, null) "
    "from (select id_goods, sum(balance) bal from in_invoices_rows_reg where id_goods >= {G0} + {FROM} "
    "and id_goods < {G0} + {TO} and id_in_invoices_rows > {R0} group by 1) b "
    "left join get_goods_reg_current(b.id_goods, {ST}) c on 1 = 1 "
    // The new goods are in one storage only, so the all-storage row has that
    // storage's prices (when prices follow the registers and no other storage
    // is the one to price by).
    "cross join (select {ST} id_storage, coalesce(goods_registries_auto, 0) priced from db_vars union all "
    "select null, iif(coalesce(goods_registries_auto, 0) = 1 and coalesce(nullif(goods_prices_only_storage, 0), {ST}) "
    "= {ST}, 1, 0) from db_vars) s";

// Triggers whose work the bulk load does itself (the bookkeeping columns,
// row sums, document totals, card copies, the sold rows' batch prices, the
// identifiers it always gives).
const char* kBulkTriggers[] = {"CARDS_BIU_BK", "IN_INVOICES_BIU_BK", "IN_INVOICES_ROWS_BIU_BK", "OUT_INVOICES_BIU_BK",
                               "OUT_INVOICES_ROWS_BIU_BK", "CARDS_BIU_COPY", "IN_INVOICES_ROWS_BIU_SUMS",
                               "OUT_INVOICES_ROWS_BIU_BATCH",
                               "IN_INVOICES_ROWS_AIUD_TOTALS", "OUT_INVOICES_ROWS_BIU_SUMS",
                               "OUT_INVOICES_ROWS_AIUD_TOTALS", "CARDS_BI0", "IN_INVOICES_BI0", "IN_INVOICES_ROWS_BI0",
                               "OUT_INVOICES_BI0", "OUT_INVOICES_ROWS_BI0"};
// Indexes and foreign keys whose values arrive in no order (goods, batches,
// barcodes, expiry dates) cost a random index step per row; they are switched
// off and built again over the loaded rows, which sorts their keys once. Keys
// that arrive in ascending order (identifiers, document dates) are cheaper to
// keep. The keys from the registers to the batches are dropped too, so that
// the registers need not wait for the batches, and so are the sales rows' keys
// to their receipts and to requests: each costs the ten million rows a check
// or an index step several times dearer than building it once at the end.
// The sales rows' global identifiers, though ascending, cost an index step of
// the ten million rows too; their unique index is built at the end as well.
const char* kBulkIndexes[] = {"CARDS_BARCODE", "CARDS_SHELF_LIFE", "IN_INVOICES_ROWS_ID_GOODS",
                              "OUT_INVOICES_ROWS_ID_GOODS", "OUT_INVOICES_ROWS_ID_IN_INVOICE",
                              "IN_INVOICES_ROWS_REG_ID_GOODS_I", "OUT_INVOICES_ROWS_ID_GLOBAL"};
const std::pair<const char*, const char*> kBulkForeignKeys[] = {
    {"IN_INVOICES_ROWS", "ID_GOODS"}, {"OUT_INVOICES_ROWS", "ID_GOODS"}, {"OUT_INVOICES_ROWS", "ID_IN_INVOICES_ROWS"},
    {"OUT_INVOICES_ROWS", "ID_OUT_INVOICES"}, {"OUT_INVOICES_ROWS", "ID_IN_PREQ_ROWS"},
    {"IN_INVOICES_ROWS_REG", "ID_IN_INVOICES_ROWS"}, {"IN_INVOICES_ROWS_REGHIST", "ID_IN_INVOICES_ROWS"}};

void Step(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    Exec(tr, sql);
    tr.Commit();
}

void Ddl(TFbDatabase* db, const QString& sql) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    db->ExecuteImmediate(sql, &tr);
    tr.Commit();
}

void OnAttachments(TFbDatabase* db, int count, const std::function<void(TFbDatabase*, const std::atomic<bool>&)>& work,
                   bool ownAttachments = false);

// A definition statement run beside others on other attachments: two keys
// to one parent table touch the same system rows, and two indexes of one
// table its metadata, so a conflict is waited out (as long as the other
// statement may take over the full-size tables) and the statement run again.
void DdlRetrying(TFbDatabase* db, const QString& sql, const std::atomic<bool>& failed) {
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        try {
            return Ddl(db, sql);
        } catch (const EDatabaseError& e) {
            if (!e.IsLockConflict() || waiting.elapsed() > 30 * 60 * 1000 || failed) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Runs statements that build indexes, each on an attachment of its own, up to
// `jobs` at once: the engine builds an index on one thread, so the indexes of
// one table are built side by side too, as far as its metadata lets them.
void Build(TFbDatabase* db, int jobs, const QStringList& statements) {
    std::atomic<qsizetype> next{0};
    OnAttachments(db, int(std::min<qsizetype>(std::max(jobs, 1), statements.size())),
                  [&](TFbDatabase* att, const std::atomic<bool>& failed) {
                      for (qsizetype i; !failed && (i = next++) < statements.size();) DdlRetrying(att, statements.at(i), failed);
                  },
                  true);
}

// The engine builds an index on one thread, and several attachments of one
// process gain little over one after another: with the database closed
// here, the statements run in processes of their own (the engine's own
// command-line tool, each with the engine in the mode that shares the file
// among processes). Not Ready() when that cannot be done (a server's
// database, no tool).
class EngineProcesses {
public:
    explicit EngineProcesses(const TFbDatabase& db) : m_db(db) { m_ready = Prepare(); }
    bool Ready() const { return m_ready; }
    void Run(int jobs, const QStringList& statements) const;

private:
    bool Prepare();
    const TFbDatabase& m_db;
    QString m_isql;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    bool m_ready = false;
};

bool EngineProcesses::Prepare() {
    m_isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    const int colon = m_db.DatabaseName.indexOf(u':');
    if (m_isql.isEmpty() || colon > 1 || !m_dir.isValid()) return false;
    Firebird::IConfigManager* config = Firebird::fb_get_master_interface()->getConfigManager();
    const char* root = config ? config->getRootDirectory() : nullptr;
    if (!root) return false;
    const QDir rootDir(QString::fromLocal8Bit(root));
    QFile conf(rootDir.filePath(QStringLiteral("firebird.conf")));
    const QTemporaryDir& dir = m_dir;
    if (!conf.open(QIODevice::ReadOnly)) return false;
    // The engine's folder with a configuration of its own: the file shared
    // (each process its own page cache, the header's size), sorts in memory.
    for (const QFileInfo& f : rootDir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        if (f.fileName() != QLatin1String("firebird.conf")) QFile::link(f.absoluteFilePath(), dir.filePath(f.fileName()));
    QFile own(dir.filePath(QStringLiteral("firebird.conf")));
    if (!own.open(QIODevice::WriteOnly) ||
        own.write(conf.readAll() + "\nServerMode = Classic\nTempCacheLimit = 1G\n") < 0 || !own.flush())
        return false;
    own.close();
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("FIREBIRD"), dir.path());
    m_env.insert(QStringLiteral("ISC_USER"), m_db.UserName);
    m_env.insert(QStringLiteral("ISC_PASSWORD"), m_db.Password);
    return true;
}

// Runs the statements, each in a transaction of its own, up to `jobs` at once
// in the order given; db must be closed (and every other attachment of this
// process to its file).
void EngineProcesses::Run(int jobs, const QStringList& statements) const {
    // The processes are started and watched from this thread alone: no
    // worker threads, so nothing but the child processes runs at once.
    struct Job {
        std::unique_ptr<QProcess> run;
        qsizetype index = 0;
        QElapsedTimer waiting;
    };
    const auto start = [this, &statements](Job& job) {
        job.run = std::make_unique<QProcess>();
        job.run->setProcessEnvironment(m_env);
        job.run->start(m_isql, {QStringLiteral("-q"), QStringLiteral("-b"), m_db.DatabaseName});
        job.run->write(QStringLiteral("%1;\ncommit;\n").arg(statements.at(job.index)).toUtf8());
        job.run->closeWriteChannel();
    };
    std::vector<Job> running;
    qsizetype next = 0;
    QString error;
    while (error.isEmpty() && (next < statements.size() || !running.empty())) {
        while (running.size() < size_t(std::max(jobs, 1)) && next < statements.size()) {
            Job job;
            job.index = next++;
            job.waiting.start();
            start(job);
            running.push_back(std::move(job));
        }
        for (auto it = running.begin(); it != running.end();) {
            QProcess& run = *it->run;
            if (run.state() != QProcess::NotRunning && !run.waitForFinished(50)) {
                ++it;
                continue;
            }
            const QString out = QString::fromLocal8Bit(run.readAllStandardError() + run.readAllStandardOutput()).trimmed();
            if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 && out.isEmpty()) {
                it = running.erase(it);
                continue;
            }
            // Two statements on one table wait for each other's metadata.
            const bool conflict = out.contains(QLatin1String("lock conflict")) || out.contains(QLatin1String("deadlock")) ||
                                  out.contains(QLatin1String("is in use")) || out.contains(QLatin1String("lock time-out"));
            if (!conflict || it->waiting.elapsed() > 30 * 60 * 1000) {
                error = QStringLiteral("%1\n%2").arg(statements.at(it->index), out.isEmpty() ? run.errorString() : out);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            start(*it);
            ++it;
        }
    }
    for (Job& job : running)
        if (job.run->state() != QProcess::NotRunning) job.run->waitForFinished(-1);
    if (!error.isEmpty()) throw EDatabaseError(error);
}

// Switches the bulk load's triggers and indexes off; Restore switches back on
// what was on (rebuilding the indexes), also after a failed load.
class BulkSwitches {
public:
    explicit BulkSwitches(TFbDatabase* db) : m_db(db) {
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        for (const char* t : kBulkTriggers)
            if (Scalar(tr, "select count(*) from rdb$triggers where rdb$trigger_name = :n and rdb$trigger_inactive = 0",
                       {{"n", QString::fromLatin1(t)}}) > 0)
                m_triggers << QString::fromLatin1(t);
        for (const char* i : kBulkIndexes)
            if (Scalar(tr, "select count(*) from rdb$indices i where i.rdb$index_name = :n "
                           "and coalesce(i.rdb$index_inactive, 0) = 0 and not exists (select 1 from "
                           "rdb$relation_constraints c where c.rdb$index_name = i.rdb$index_name)",
                       {{"n", QString::fromLatin1(i)}}) > 0)
            {
                m_indexes << QString::fromLatin1(i);
                TFbQuery q(nullptr, &tr);
                q.SetSQL(QStringLiteral("select trim(rdb$relation_name) from rdb$indices where rdb$index_name = :n"));
                q.SetParamByName(QStringLiteral("n"), QString::fromLatin1(i));
                q.ExecQuery();
                m_indexTables.insert(QString::fromLatin1(i), q.FieldValue(0).ToString());
            }
        QStringList drops;
        for (const auto& [table, column] : kBulkForeignKeys) {
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral(
                "select trim(c.rdb$constraint_name), trim(p.rdb$relation_name), trim(p.rdb$index_name), "
                "trim(r.rdb$update_rule), trim(r.rdb$delete_rule), trim(c.rdb$index_name) "
                "from rdb$relation_constraints c join rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name "
                "join rdb$relation_constraints p on p.rdb$constraint_name = r.rdb$const_name_uq "
                "where c.rdb$relation_name = :t and c.rdb$constraint_type = 'FOREIGN KEY' and "
                "(select list(trim(s.rdb$field_name)) from rdb$index_segments s where s.rdb$index_name = c.rdb$index_name) = :c "
                "order by 1"));
            q.SetParamByName(QStringLiteral("t"), QString::fromLatin1(table));
            q.SetParamByName(QStringLiteral("c"), QString::fromLatin1(column));
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                const QString parent = q.FieldValue(1).ToString();
                auto segments = [&](const QString& index) {
                    TFbQuery s(nullptr, &tr);
                    s.SetSQL(QStringLiteral("select trim(rdb$field_name) from rdb$index_segments where rdb$index_name = :i "
                                            "order by rdb$field_position"));
                    s.SetParamByName(QStringLiteral("i"), index);
                    QStringList names;
                    for (s.ExecQuery(); !s.Eof(); s.Next()) names << s.FieldValue(0).ToString();
                    return names.join(QStringLiteral(", "));
                };
                QString sql = QStringLiteral("alter table %1 add constraint %2 foreign key (%3) references %4 (%5)")
                                  .arg(QLatin1String(table), q.FieldValue(0).ToString(), segments(q.FieldValue(5).ToString()),
                                       parent, segments(q.FieldValue(2).ToString()));
                for (const auto& [rule, clause] : {std::pair{3, "update"}, std::pair{4, "delete"}}) {
                    const QString r = q.FieldValue(rule).ToString();
                    if (r != QLatin1String("RESTRICT")) sql += QStringLiteral(" on %1 %2").arg(QLatin1String(clause), r);
                }
                drops << QStringLiteral("alter table %1 drop constraint %2").arg(QLatin1String(table), q.FieldValue(0).ToString());
                m_pending << Rebuild{QString::fromLatin1(table), sql};
                m_rebuilt << q.FieldValue(5).ToString();
            }
        }
        tr.Commit();
        for (const QString& t : m_triggers) Ddl(db, QStringLiteral("alter trigger %1 inactive").arg(t));
        for (const QString& i : m_indexes) {
            Ddl(db, QStringLiteral("alter index %1 inactive").arg(i));
            m_pending << Rebuild{m_indexTables.value(i), QStringLiteral("alter index %1 active").arg(i)};
            m_rebuilt << i;
        }
        for (const QString& drop : std::as_const(drops)) Ddl(db, drop);
        m_keys = drops.size();
    }
    ~BulkSwitches() {
        try {
            Restore();
            Finish();
        } catch (...) {
        }
    }
    QString Summary() const {
        return QStringLiteral("отключены триггеров %1, индексов %2, внешних ключей %3")
            .arg(m_triggers.size()).arg(m_indexes.size()).arg(m_keys);
    }
    // The indexes built again (of the dropped keys and the switched-off
    // indexes): the engine takes their figures for the optimizer as it
    // builds them.
    const QStringList& Rebuilt() const { return m_rebuilt; }
    // The statements that build the dropped keys and the switched-off
    // indexes of `table` (or of every other table) again; Built(them) once
    // they have run (what has not is run when the switches go).
    QStringList Statements(const QString& table, bool other = false) const {
        QStringList statements;
        for (const Rebuild& r : m_pending)
            if ((r.Table == table) != other) statements << r.Sql;
        return statements;
    }
    void Built(const QStringList& statements) {
        m_pending.removeIf([&](const Rebuild& r) { return statements.contains(r.Sql); });
    }
    // Builds every dropped key and switched-off index not built yet.
    void Restore(int jobs = 1) {
        QStringList statements;
        for (const Rebuild& r : std::as_const(m_pending)) statements << r.Sql;
        m_pending.clear();
        Build(m_db, jobs, statements);
    }
    // Switches the triggers on again.
    void Finish() {
        while (!m_triggers.isEmpty()) Ddl(m_db, QStringLiteral("alter trigger %1 active").arg(m_triggers.takeFirst()));
    }

private:
    struct Rebuild {
        QString Table, Sql;
    };
    TFbDatabase* m_db;
    QStringList m_triggers, m_indexes, m_rebuilt;
    QMap<QString, QString> m_indexTables;  // switched-off index -> its table
    QList<Rebuild> m_pending;  // statements that build a dropped key or a switched-off index again
    qsizetype m_keys = 0;
};

// Runs work(attachment) on `count` threads at once, each with an attachment of
// its own made with db's parameters (on db itself when count is 1, unless
// ownAttachments: db is busy on another thread). The first
// failure is raised after every thread has finished; `failed` tells the others
// to stop early.
void OnAttachments(TFbDatabase* db, int count, const std::function<void(TFbDatabase*, const std::atomic<bool>&)>& work,
                   bool ownAttachments) {
    std::atomic<bool> failed{false};
    if (count <= 1 && !ownAttachments) return work(db, failed);
    count = std::max(count, 1);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            try {
                TFbDatabase att;
                att.DatabaseName = db->DatabaseName;
                att.UserName = db->UserName;
                att.Password = db->Password;
                att.RoleName = db->RoleName;
                att.CharSet = db->CharSet;
                att.Open();
                work(&att, failed);
                att.Close();
            } catch (...) {
                errors[size_t(t)] = std::current_exception();
                failed = true;
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

// A statement run over the ranges [First, End) cut into pieces of Chunk, each
// piece in a transaction of its own.
struct RangeTask {
    std::function<QString(int64_t, int64_t)> SqlFor;
    int64_t First = 0, End = 0, Chunk = 1;
};

// Runs the tasks on up to `jobs` attachments at once, a task on one
// attachment (so that no two attachments write the same table).
void RunTasks(TFbDatabase* db, int jobs, const std::vector<RangeTask>& tasks) {
    std::atomic<size_t> next{0};
    OnAttachments(db, int(std::min<size_t>(size_t(std::max(jobs, 1)), tasks.size())),
                  [&](TFbDatabase* att, const std::atomic<bool>& failed) {
                      for (size_t i; !failed && (i = next++) < tasks.size();) {
                          const RangeTask& t = tasks[i];
                          for (int64_t from = t.First; !failed && from < t.End; from += t.Chunk)
                              Step(att, t.SqlFor(from, std::min(t.End, from + t.Chunk)));
                      }
                  });
}

// Runs one task with its pieces shared out among `jobs` attachments.
void RunShared(TFbDatabase* db, int jobs, const RangeTask& task, bool ownAttachments = false) {
    if (task.First >= task.End) return;
    // Small loads are cut finer, so that every attachment gets some of it.
    const int64_t chunk = std::clamp<int64_t>((task.End - task.First + 4 * jobs - 1) / (4 * jobs), 1, task.Chunk);
    const int64_t pieces = (task.End - task.First + chunk - 1) / chunk;
    std::atomic<int64_t> next{0};
    OnAttachments(db, int(std::min<int64_t>(std::max(jobs, 1), pieces)),
                  [&](TFbDatabase* att, const std::atomic<bool>& failed) {
                      for (int64_t i; !failed && (i = next++) < pieces;) {
                          const int64_t from = task.First + i * chunk;
                          Step(att, task.SqlFor(from, std::min(task.End, from + chunk)));
                      }
                  },
                  ownAttachments);
}

}  // namespace

TDemoCounts FillScaleData(TFbDatabase* db, double factor, const std::function<void(const char*)>& onProgress,
                          TScaleLoad load, int jobs) {
    const bool bulk = load == TScaleLoad::Bulk;
    QElapsedTimer clock;
    clock.start();
    auto progress = [&](const QString& text) {
        if (onProgress)
            onProgress(QStringLiteral("%1 (%2 с)\n").arg(text).arg(clock.elapsed() / 1000.0, 0, 'f', 1).toUtf8().constData());
    };
    const ScalePlan p = MakePlan(db, factor);
    auto task = [&](const char* block, int64_t first, int64_t end, int64_t chunk) {
        return RangeTask{[&p, bulk, block](int64_t from, int64_t to) { return Fill(QString::fromUtf8(block), p, bulk, from, to); },
                         first, end, bulk ? chunk : 1};
    };
    // Goods in one stream: the word index gives new words their keys in the order of the goods.
    const RangeTask goods = task(kGoodsBlock, 1, p.Goods + 1, 20000);
    const RangeTask in = task(kInBlock, 0, p.InDocs, 500);
    const RangeTask out = task(kOutBlock, 0, p.OutDocs, 2000);
    QStringList rebuilt;  // indexes built over the loaded rows
    if (!bulk) {
        // A document per transaction on db, then the balance queue.
        RunTasks(db, 1, {goods, in, out});
        progress(QStringLiteral("документы"));
        TFbTransaction tr(nullptr, db);
        tr.StartTransaction();
        Scalar(tr, "select count(*) from set_goods_balances");
        tr.Commit();
    } else {
        // Every table is written by one stream; with the foreign keys between
        // them dropped, the streams (goods, incoming, sales, batch registers)
        // run on up to `jobs` attachments at once.
        BulkSwitches switches(db);
        progress(switches.Summary());
        const RangeTask registers = task(kRegisterBlock, 0, p.Batches, 50000);
        const RangeTask goodsRegisters = task(kGoodsRegisterStep, 1, p.Goods + 1, 10000);
        const QString salesRows = QStringLiteral("OUT_INVOICES_ROWS");
        if (jobs <= 1) {
            RunTasks(db, 1, {goods, in, registers, out});
            progress(QStringLiteral("товаров %1, партий %2 в %3 приходных, строк движения %4 в %5 чеках, остатки партий")
                         .arg(p.Goods).arg(p.Batches).arg(p.InDocs).arg(p.Moves).arg(p.OutDocs));
            switches.Restore();
            progress(QStringLiteral("индексы и внешние ключи построены"));
            // On a new attachment: statements and routines compiled before
            // the rebuild keep the plans they had without the indexes.
            RunShared(db, 1, goodsRegisters, true);
        } else {
            // The sales are the most rows and have the dearest keys: they load
            // on an attachment of their own (with more than four jobs, on all
            // but three, each its own range of receipts) while the other
            // streams load on the rest; their keys and indexes are built as
            // soon as they are loaded (and the goods and batches they refer
            // to), beside those of the other tables and the goods registers.
            const QStringList salesKeys = switches.Statements(salesRows), otherKeys = switches.Statements(salesRows, true);
            const int rest = std::clamp(jobs - 1, 1, 3);
            // With the engine in processes of their own, every key and index
            // is built once all is loaded, the dearest (the keys) first.
            const EngineProcesses processes(*db);
            std::exception_ptr salesError, otherError;
            std::thread others;
            std::thread sales([&] {
                try {
                    RunShared(db, std::max(1, jobs - 3), out, true);
                    progress(QStringLiteral("строк движения %1 в %2 чеках").arg(p.Moves).arg(p.OutDocs));
                } catch (...) {
                    salesError = std::current_exception();
                }
            });
            try {
                RunTasks(db, rest, {registers, in, goods});
                progress(QStringLiteral("товаров %1, партий %2 в %3 приходных, остатки партий")
                             .arg(p.Goods).arg(p.Batches).arg(p.InDocs));
                if (!processes.Ready()) others = std::thread([&] {
                    try {
                        Build(db, rest, otherKeys);
                        progress(QStringLiteral("индексы и внешние ключи товаров и партий построены"));
                        RunShared(db, rest, goodsRegisters, true);
                        progress(QStringLiteral("остатки товаров"));
                    } catch (...) {
                        otherError = std::current_exception();
                    }
                });
            } catch (...) {
                sales.join();
                throw;
            }
            sales.join();
            if (processes.Ready()) {
                if (salesError) std::rethrow_exception(salesError);
                QStringList keys, indexes;
                for (const QString& sql : salesKeys + otherKeys)
                    (sql.startsWith(QLatin1String("alter table")) ? keys : indexes) << sql;
                db->Close();
                processes.Run(jobs, keys + indexes);
                db->Open();
                progress(QStringLiteral("индексы и внешние ключи построены"));
                RunShared(db, rest, goodsRegisters, true);
                progress(QStringLiteral("остатки товаров"));
            }
            try {
                if (!salesError && !processes.Ready()) Build(db, jobs, salesKeys);
            } catch (...) {
                salesError = std::current_exception();
            }
            if (others.joinable()) others.join();
            if (salesError) std::rethrow_exception(salesError);
            if (otherError) std::rethrow_exception(otherError);
            switches.Built(salesKeys + otherKeys);
            progress(QStringLiteral("индексы и внешние ключи продаж построены"));
        }
        switches.Finish();
        rebuilt = switches.Rebuilt();
        // Statements and routines compiled before the rebuild keep the plans
        // they had without the indexes: start a new attachment.
        db->Close();
        db->Open();
    }
    if (!bulk) progress(QStringLiteral("остатки товаров"));
    if (bulk) {
        // The optimizer's figures of the indexes that stayed on were taken
        // over empty tables: take them again over the loaded rows (those
        // built over them have theirs).
        QStringList indexes;
        {
            TFbTransaction tr(nullptr, db);
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select trim(rdb$index_name) from rdb$indices where coalesce(rdb$system_flag, 0) = 0 "
                                    "and coalesce(rdb$index_inactive, 0) = 0 order by 1"));
            for (q.ExecQuery(); !q.Eof(); q.Next())
                if (!rebuilt.contains(q.FieldValue(0).ToString())) indexes << q.FieldValue(0).ToString();
            tr.Commit();
        }
        std::atomic<qsizetype> next{0};
        OnAttachments(db, int(std::min<qsizetype>(std::max(jobs, 1), indexes.size())),
                      [&](TFbDatabase* att, const std::atomic<bool>& failed) {
                          for (qsizetype i; !failed && (i = next++) < indexes.size();)
                              DdlRetrying(att, QStringLiteral("set statistics index \"%1\"")
                                                         .arg(QString(indexes.at(i)).replace(u'"', QStringLiteral("\"\""))),
                                          failed);
                      });
        progress(QStringLiteral("статистика индексов"));
    }

    TDemoCounts counts;
    counts.Goods = int(p.Goods);
    counts.Batches = int(p.Batches);
    counts.InInvoices = int(p.InDocs);
    counts.OutInvoices = int(p.OutDocs);
    counts.OutRows = int(p.Moves);
    return counts;
}

void OpenScaleDatabase(TFbDatabase* db, QString& Path, const QString& Folder, double Factor, bool Statistics)
{
    db->UserName = QStringLiteral("SYSDBA");
    db->Password = qEnvironmentVariable("ISC_PASSWORD");
    if (Path.isEmpty()) {
        Path = qEnvironmentVariable("ORV_BENCH_KEEP_DB");
        if (Path.isEmpty()) Path = Folder + QStringLiteral("/scale.fdb");
        db->DatabaseName = Path;
        std::printf("Создание базы масштаба %.4g в %s\n", Factor, qPrintable(Path));
        CreateDatabaseFromScripts(db, BuiltInSchemaScripts());
        FillDemoShop(db);
        const TDemoCounts c = FillScaleData(db, Factor, [](const char*) {});
        std::printf("товаров %d, партий %d, строк движения %d\n", c.Goods, c.Batches, c.OutRows);
    } else {
        db->DatabaseName = Path;
        db->Open();
    }
    if (Statistics)
        db->ExecuteImmediate(QStringLiteral(
            "execute block as declare variable n varchar(63); begin for select rdb$index_name from rdb$indices "
            "where coalesce(rdb$system_flag,0)=0 into :n do execute statement 'set statistics index ' || trim(n); end"));
}

// A letter of the regulator rejecting two series: the "Но-шпа" batch of the
// first invoice (series "NS5521") and goods the shop does not carry.
void FillDemoQualityLetter(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    const int64_t letter = Insert(tr, "bad_s_letters",
                                  "insert into bad_s_letters (code, name, date_doc, date_reg, descr, organ_type) values "
                                  "('01И-2245/24', '01И-2245/24', dateadd(-20 day to current_date), "
                                  "dateadd(-19 day to current_date), 'О забракованных сериях лекарственных средств', 4)");
    Exec(tr, "insert into bad_series (id_bad_s_letters, code, name, form, name_producers, name_countries, seria, param) values "
             "(:l, 'RZN-1', 'Но-шпа табл. 40мг №24', 'таблетки 40 мг 24 шт', 'Хиноин', 'Венгрия', 'NS5521', "
             "'Несоответствие по показателю \"Растворение\"')",
         {{"l", Variant(letter)}});
    Exec(tr, "insert into bad_series (id_bad_s_letters, code, name, form, name_producers, name_countries, seria, param) values "
             "(:l, 'RZN-2', 'Кордафлекс табл. 20мг №60', 'таблетки 20 мг 60 шт', 'Эгис', 'Венгрия', 'KF0412', "
             "'Несоответствие по показателю \"Описание\"')",
         {{"l", Variant(letter)}});
    tr.Commit();
}

// The rejected-series work of a pharmacist: the letter's "Но-шпа" series
// registered to the shop's goods, a second code of the same medicine (not
// yet in its synonym group) and the shared list of actions for a series.
void FillDemoBadSeriesWork(TFbDatabase* db) {
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    Exec(tr, "insert into goods (code, name, name_norm, nds, dnmr, units, place_cap, id_producers) "
             "select '0103901', 'Дротаверин табл. 40мг №24', upper('Дротаверин табл. 40мг №24'), nds, dnmr, units, "
             "place_cap, id_producers from goods where code = '0103001'");
    Exec(tr, "insert into bad_series_reg (id_bad_series, id_goods, id_producers, id_countries) "
             "select s.id, g.id, g.id_producers, p.id_countries from bad_series s join goods g on g.code = '0103001' "
             "left join producers p on p.id = g.id_producers where s.code = 'RZN-1'");
    Exec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ENUMS', 'PAR_ACTION', "
             "'Изъять из обращения;Вернуть поставщику;Уничтожить') matching (fsection, ident)");
    tr.Commit();
}
