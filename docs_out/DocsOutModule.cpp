/*
 * Keeps the access rights for outgoing invoices, their printing, export and register as one static
 * table and copies it into the program's registry of rights. Keys are colon-separated paths in
 * which a narrower right extends the key of a wider one. An entry may stand before the one it
 * extends, as the negative markup right does before the right to edit the body. Keys that are
 * already registered are left as they are.
 */
#include "docs_out/DocsOutModule.h"

#include "settings/Rights.h"

// Walks the table once and turns each line into a TAccessRightInfo. A repeated call changes
// nothing for keys the registry already reports as present.
void RegisterDocsOutModule()
{
    // Lines that leave out the last value get order 0 from the default initializer. Only the
    // payments' right at the end of the table sets another one, 10.
    struct R { const char* key; const char* caption; const char* hint; int order = 0; };
    static const R rights[] = {
        {"OPER:OUT_INVOICES", "Расходная накладная", "Доступ к расходным накладным"},
        {"OPER:OUT_INVOICES:EDIT", "Редактирование", "Доступ к редактированию расходных накладных"},
        {"OPER:OUT_INVOICES:EDIT:JOIN", "Слияние накладных", "Доступ к слиянию расходных накладных"},
        {"OPER:OUT_INVOICES:EDIT:OLD_DATE", "Редактирование", "Доступ к редактированию расходных накладных задним числом"},
        {"OPER:OUT_INVOICES:EDIT:HEADER", "Редактирование шапки документа", "Доступ к редактированию шапки расходной накладной"},
        {"OPER:OUT_INVOICES:EDIT:BODY:NEGATIVE_PERCENT", "Нулевая и отрицательная наценка",
         "Разрешить нулевую и отрицательную наценки в накладной"},
        {"OPER:OUT_INVOICES:EDIT:BODY", "Редактирование состава документа", "Доступ к редактированию состава расходной накладной"},
        {"OPER:OUT_INVOICES:EDIT:BODY:NEWPRICE", "Cмена отпускных цен в других карточках по коду",
         "Доступ к прямому изменению отпускных цен в других карточках по коду без переоценки"},
        {"OPER:OUT_INVOICES:EDIT:BODY:CARDS", "Меню доступа к картотеке из накладной",
         "Доступ к кнопке \"Вызвать картотеку товаров\""},
        {"OPER:OUT_INVOICES:EDIT:BODY:DIVIDEINVOICE", "Дробление накладной по основанию прихода",
         "Доступ к процедуре дробления накладной по основанию прихода"},
        {"OPER:OUT_INVOICES:EDIT:BODY:MANUAL_MARKS_FOR_TZ",
         "Ручное введение марок в накладные с основанием, используемым в чеках ТЗ",
         "Ручное введение марок в накладные с основанием, используемым в чеках ТЗ"},
        {"OPER:OUT_INVOICES:PRINT", "Печать", "Доступ к печати документов из накладной"},
        {"OPER:OUT_INVOICES:PRINT:INVOICE", "Печать накладной", "Доступ к печати документа \"Накладная\""},
        {"OPER:OUT_INVOICES:PRINT:FACTURA", "Печать счет-фактур", "Доступ к печати документа \"Счет-фактура\""},
        {"OPER:OUT_INVOICES:PRINT:PROTOCOL", "Печать протокола", "Доступ к печати документа \"Протокол согласования цен\""},
        {"OPER:OUT_INVOICES:PRINT:REGISTRY", "Печать реестров цен", "Доступ к печати документа \"Реестр цен\""},
        {"OPER:OUT_INVOICES:PRINT:REGISTRY1", "Печать протокола согласования цен",
         "Доступ к печати документа \"Протокол согласования цен\""},
        {"OPER:OUT_INVOICES:PRINT:SHET", "Печать счета на оплату", "Доступ к печати документа \"Счет на оплату\""},
        {"OPER:OUT_INVOICES:PRINT:PRIL", "Печать приложений", "Доступ к печати документа \"Приложение\""},
        {"OPER:OUT_INVOICES:PRINT:PAY_CHECK", "Печать товарных чеков", "Доступ к печати документа \"Товарный чек\""},
        {"OPER:OUT_INVOICES:PRINT:PRINTPACKET", "Пакетная печать", "Доступ к пакетной печати документов из накладной"},
        {"OPER:OUT_INVOICES:PRINT:PRINTPACKET:EDIT", "Редактирование наборов",
         "Доступ к редактированию наборов пакетной печати документов из накладной"},
        {"OPER:OUT_INVOICES:EXPORT", "Меню экспорта расходных накладных", "Доступ к кнопке и меню экспорта расходных накладных"},
        {"OPER:OUT_INVOICES:PRINTCASH", "Печать кассового чека",
         "Доступ к кнопке \"печать кассового чека\" в расходной накладной"},
        {"REPORTS:OUTINVOICESLIST", "Реестр расходных накладных",
         "Доступ к аналитической форме \"Реестр расходных накладных\""},
        {"REPORTS:OUTINVOICESLIST:PRINT", "Реестр расходных накладных: печать",
         "Доступ к печати из формы \"Реестр расходных накладных\""},
        // The invoice's "Приходный ордер" asks for the payments' key, which
        // the payments' windows share.
        {"MONEYS:PAY", "Оплата по контрагенту", "Внесение и редактирование оплат по контрагентам", 10},
    };
    for (const R& r : rights) {
        TAccessRightInfo info;
        // The captions and hints are Cyrillic literals, so they go through fromUtf8, and a Latin-1
        // conversion would garble them. This relies on the source being compiled with UTF-8
        // literals.
        info.Key = QString::fromUtf8(r.key);
        info.Caption = QString::fromUtf8(r.caption);
        info.Hint = QString::fromUtf8(r.hint);
        info.Order = r.order;
        // The check is needed because the payments' key is shared with other windows. Whoever
        // registers a key first decides its caption, hint and order, and a later entry with the
        // same key is skipped, so a change to the text here has no effect if another module came
        // first.
        if (!AccessRightRegistered(info.Key)) RegisterAccessRight(info);
    }
}
