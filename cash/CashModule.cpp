/*
 * Registers with the application, once per process, the script modules of the till and the
 * access-right keys that govern the receipt window. A static flag turns later calls into no-ops.
 * The two script modules go first, then a few keys shared with other windows, then the till's own
 * table. Both tables hold UTF-8 literals that become QString only on registration, and their
 * rights get the same settings: granted by default, checking on, order 0. A new right of the
 * receipt window needs just one more row in the larger table.
 */
#include "cash/CashModule.h"

#include "cash/CashQRCode.h"
#include "cash/CashRegister.h"
#include "settings/Rights.h"

void RegisterCashModule()
{
    // The flag lives for the whole process and has no lock, so the function expects to be called
    // from one thread, as start-up code is.
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a call that comes back here during registration returns at
    // once instead of registering everything a second time.
    done = true;
    RegisterCashScriptModule();
    RegisterQRCodeScriptModule();
    // Holds plain pointers to literals, so the static tables own nothing and need no clean-up.
    struct Key {
        const char* Key;
        const char* Caption;
        const char* Hint;  // the caption when null
    };
    // A key is an identifier and the other two texts are what people read, so captions may be
    // reworded while a changed key becomes a different right. For example,
    // OPER:CASH_INVOICES:PRINT_CASH has a null hint and shows "Печать товарного чека" in both
    // places.
    static const Key keys[] = {
        {"OPER:CASH_INVOICES", "Чек розницы", "Доступ к операции \"Чек розницы\""},
        {"OPER:CASH_INVOICES:MULTIOPEN", "Множественное открытие окон розницы",
         "Возможность открывать дополнительные окна \"Чек розницы\""},
        {"OPER:CASH_INVOICES:CAN_DISCOUNTS", "Доступ к операции \"Дисконт\"", "Доступ к отгрузке по дисконтной карте"},
        {"OPER:CASH_INVOICES:CAN_DISCOUNTS1", "Доступ к операции \"Накопительный дисконт\"",
         "Доступ к отгрузке по накопительному дисконту"},
        {"OPER:CASH_INVOICES:CAN_PENSION", "Доступ к операции \"Пенсионное удостоверение\"",
         "Доступ к отгрузке по пенсионным удостоверениям"},
        {"OPER:CASH_INVOICES:CAN_BEZNAL", "Доступ к операции \"Безнал\"", "Доступ к отгрузке по безналичному расчету"},
        {"OPER:CASH_INVOICES:CAN_KREDIT", "Доступ к операции \"Кредит\"", "Доступ к отгрузке по кредитным картам"},
        {"OPER:CASH_INVOICES:CAN_SERT", "Доступ к операции \"Сертификат\"", "Доступ к отгрузке по сертификатам"},
        {"OPER:CASH_INVOICES:CAN_VIP", "Доступ к операции \"VIP\"", "Доступ к отгрузке VIP-клиентам"},
        {"OPER:CASH_INVOICES:CAN_INSURANCE", "Доступ к операции \"Страховые полисы\"",
         "Доступ к отгрузке по страховым полисам"},
        {"OPER:CASH_INVOICES:CAN_PREQ", "Доступ к операции \"Заказы\"", "Доступ к отгрузке по заказам от покупателей"},
        {"OPER:CASH_INVOICES:PRINT_CASH", "Печать товарного чека", nullptr},
        {"OPER:CASH_INVOICES:ALT_STORAGES", "Доступ к альтернативным складам",
         "Доступ к переключателю складов в чеке розницы"},
        {"OPER:CASH_INVOICES:CASH_DISABLE", "Возможность включать/отключать связь с кассовым аппаратом", nullptr},
        {"OPER:CASH_INVOICES:CARDS_DISABLE", "Возможность включать/отключать связь с терминалами оплаты карт", nullptr},
        {"OPER:CASH_INVOICES:GISMT_DISABLE", "Возможность включать/отключать разрешительный режим", nullptr},
        {"OPER:CASH_INVOICES:CASH_WITHOUT_GOODS", "Печать чеков без товара",
         "Возможность печати сумм входящих и исходящих, минуя товар"},
        {"OPER:CASH_INVOICES:DISCOUNTS", "Доступ к скидкам", "Возможность проводить скидки в чеке розницы"},
        {"OPER:CASH_INVOICES:CHANGE_DISCOUNTS", "Доступ к изменению процента скидки",
         "Возможность менять процент скидки в чеке розницы"},
        {"OPER:CASH_INVOICES:MANUAL_ADD_MARK", "Ручное введение марки через поле \"штрихкод\"",
         "Возможность ручного введения марки через поле \"штрихкод\""},
        {"OPER:CASH_INVOICES:CASH_RETURN", "Чек возврата товара", "Доступ к возврату товара в торговом зале"},
        {"OPER:CASH_INVOICES:PAYMENT", "Оплата от покупателя/предоплата",
         "Возможность внесения оплат (предоплат) от покупателей, выбирая их из списка"},
    };
    // The till also checks the keys of the journals it opens and of the
    // users filter of its dialogs; registered here unless their windows did.
    static const Key others[] = {
        {"REPORTS:OUT_INVOICES", "REPORTS:OUT_INVOICES", nullptr},
        {"REPORTS:INJOURNALGOODS", "Журнал приходов", "Доступ к аналитической форме \"Журнал приходов\""},
        {"УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:ALLUSERSDEFAULT", "УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:ALLUSERSDEFAULT", nullptr},
    };
    // The check keeps a right that another unit registered earlier, with its own caption and hint,
    // which are fuller than the bare key used as caption in two of these rows.
    for (const Key& k : others)
        if (!AccessRightRegistered(QString::fromUtf8(k.Key)))
            RegisterAccessRight({QString::fromUtf8(k.Key), QString::fromUtf8(k.Caption), QString::fromUtf8(k.Hint ? k.Hint : k.Caption),
                                 true, true, 0});
    // No such check here: these keys belong to the till, and the static flag above is what keeps
    // them from being registered twice.
    for (const Key& k : keys) {
        TAccessRightInfo i;
        i.Key = QString::fromUtf8(k.Key);
        i.Caption = QString::fromUtf8(k.Caption);
        i.Hint = QString::fromUtf8(k.Hint ? k.Hint : k.Caption);
        i.Order = 0;
        i.DefaultValue = true;
        i.Checking = true;
        RegisterAccessRight(i);
    }
}
