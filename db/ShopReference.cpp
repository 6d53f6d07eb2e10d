/*
 * Fills a shop's database with its starting rows and settings, each statement run by one helper in
 * the caller's transaction. Nothing here commits, so the caller decides whether the rows stay. The
 * document reasons must be inserted before their marking is set, since the marking finds them by
 * code and would otherwise update no row. The till settings refer to reasons by id, which is
 * looked up once the reasons are in the table.
 */
#include "db/ShopReference.h"

#include "core/Variant.h"
#include "db/FbClient.h"

#include <initializer_list>
#include <utility>

namespace {
void exec(TFbTransaction& Tr, const char* Sql, std::initializer_list<std::pair<const char*, Variant>> Params = {})
{
    // Each call has a query of its own, so no parameter of one statement reaches the next.
    TFbQuery q(nullptr, &Tr);
    q.SetSQL(QString::fromUtf8(Sql));
    for (const auto& p : Params) q.SetParamByName(QString::fromLatin1(p.first), p.second);
    q.ExecQuery();
}
}  // namespace

void SetShopDefaults(TFbTransaction& Tr)
{
    // There is no WHERE, so every row of db_vars changes; an empty table stays empty and raises
    // nothing.
    exec(Tr, "update db_vars set goods_registries_auto = 1, is_nds_inside = 1, goods_prices_cards_priority = 1");
}

void SetShopNegativeStockForbidden(TFbTransaction& Tr, bool Forbidden)
{
    // Matching on section and name makes this repeatable: a second call overwrites the value, kept
    // as the text "1" or "0".
    exec(Tr, "update or insert into ini (fsection, ident, fvalue) values ('COMMON', 'CANNOTMINUSOSTAT', :v) "
             "matching (fsection, ident)",
         {{"v", QString::fromLatin1(Forbidden ? "1" : "0")}});
}

void InsertShopReasons(TFbTransaction& Tr)
{
    // In and Out are independent flags: MOVE sets both, while IN and OUT set one each.
    struct Reason { const char* Code; const char* Name; int Type; int In; int Out; int Cash; int NeedAgent; };
    for (const Reason& r : {Reason{"IN", "Поступление от поставщика", 0, 1, 0, 0, 0},
                            Reason{"CASH", "Розничная продажа", 0, 0, 1, 1, 0},
                            Reason{"OUT", "Оптовая продажа", 0, 0, 1, 0, 1},
                            Reason{"MOVE", "Перемещение", 1, 1, 1, 0, 0},
                            Reason{"RET", "Возврат поставщику", 2, 0, 1, 0, 1},
                            Reason{"RETIN", "Возврат от покупателя", 2, 1, 0, 0, 0},
                            Reason{"OFF", "Списание", 0, 0, 1, 0, 0},
                            Reason{"CASHBN", "Розничная продажа по безналу", 0, 0, 1, 1, 0},
                            Reason{"CASHCARD", "Розничная продажа по банковской карте", 0, 0, 1, 1, 0},
                            Reason{"CASHRET", "Возврат в торговом зале", 0, 1, 0, 1, 0}})
        exec(Tr, "insert into doc_reasons (code, name, invoice_type, is_in, is_out, is_cash_reason, is_invoice_cl_n_ag) "
                 "values (:c, :n, :t, :i, :o, :k, :a)",
             {{"c", QString::fromLatin1(r.Code)}, {"n", QString::fromUtf8(r.Name)}, {"t", r.Type}, {"i", r.In},
              {"o", r.Out}, {"k", r.Cash}, {"a", r.NeedAgent}});
    // is_pay is narrower than the cash flag: CASHRET has is_cash_reason 1 but is left out here.
    exec(Tr, "update doc_reasons set is_pay = 1 where code in ('CASH', 'CASHBN', 'CASHCARD')");
    // The till's payment and discount buttons: the reason of each payment
    // and discount card (shared settings, stored upper-cased) and the
    // discount-card percent; "-%" gives 10 %. The inventory closes into a
    // write-off and a receipt of their own reasons.
    struct TillKey { const char* Ident; const char* Reason; const char* Value; };
    // An entry sets either Reason or Value, and the other one is null.
    for (const TillKey& k : {TillKey{"DEFAULTOSNOV", "CASH", nullptr}, TillKey{"BNOSNOV", "CASHBN", nullptr},
                             TillKey{"BN1OSNOV", "CASHCARD", nullptr}, TillKey{"DISKONTOSNOV", "CASH", nullptr},
                             TillKey{"DISKONTOSNOVBN", "CASHBN", nullptr}, TillKey{"DISKONTOSNOVBN1", "CASHCARD", nullptr},
                             TillKey{"DISKONT1OSNOV", "CASH", nullptr}, TillKey{"DISKONT1OSNOVBN", "CASHBN", nullptr},
                             TillKey{"DISKONT1OSNOVBN1", "CASHCARD", nullptr}, TillKey{"DISKONTPROCENT", nullptr, "5"},
                             TillKey{"DEFAULTSKPROCENT", nullptr, "10"}, TillKey{"INVENTARRSOSNOV", "OFF", nullptr},
                             TillKey{"INVENTARPROSNOV", "IN", nullptr}, TillKey{"DEFAULTOSNOVRETURN", "CASHRET", nullptr},
                             TillKey{"BNOSNOVRETURN", "CASHRET", nullptr}, TillKey{"BN1OSNOVRETURN", "CASHRET", nullptr}}) {
        // The id is known only to the database, so it is selected by code and stored as text; a
        // code that doc_reasons lacks adds no setting and raises no error.
        if (k.Reason)
            exec(Tr, "insert into ini (fsection, ident, fvalue) select 'COMMON', :i, cast(id as varchar(20)) "
                     "from doc_reasons where code = :c",
                 {{"i", QString::fromLatin1(k.Ident)}, {"c", QString::fromLatin1(k.Reason)}});
        else
            exec(Tr, "insert into ini (fsection, ident, fvalue) values ('COMMON', :i, :v)",
                 {{"i", QString::fromLatin1(k.Ident)}, {"v", QString::fromLatin1(k.Value)}});
    }
}

void SetShopReasonsMarking(TFbTransaction& Tr)
{
    exec(Tr, "update doc_reasons set mdlp_withdrawal_type = 13, mdlp_withdrawal_reason = 1, mdlp_destruction_type = 1, "
             "mdlp_destruction_reason = 5, gismt_out_action = 'EXPIRATION', gismt_out_document_type = 'DESTRUCTION_ACT', "
             "mdlp_rr = 1 where code = 'OFF'");
    // This touches the CASH row alone; CASHBN and CASHCARD keep the values they had.
    exec(Tr, "update doc_reasons set gismt_out_action = 'RETAIL', gismt_out_document_type = 'RECEIPT', "
             "mdlp_withdrawal_wo_kkt = 0 where code = 'CASH'");
}
