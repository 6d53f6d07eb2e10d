// The MDLP texts shown for codes: emission types, pack statuses, the
// service's HTTP statuses, the send kinds of marks and the ways a pack left
// circulation.
#include "datamodule/MdlpCodes.h"

#include <QHash>

QString TMDLPUtils::GetEmissionTypeName(const QString& pType, bool TypeAndName)
{
    // Indexed by code minus 1, so the order of the names is the order of codes 1 to 3.
    static const char* const names[] = {"Собственное производство", "Контрактное производство", "Иностранное производство"};
    bool ok = false;
    // Unlike the lookup in NameOf, the text is parsed as a number, so " 2" and "02" both count as
    // code 2.
    const int code = pType.trimmed().toInt(&ok);
    // The range test keeps the index below inside the three names. Text that is not a number, an
    // empty one included, takes the same way out as an unknown code.
    if (!ok || code < 1 || code > 3) return pType + QStringLiteral(": ?");
    const QString name = QString::fromUtf8(names[code - 1]);
    // The prefix is the text as it was passed, not the parsed number: "02" gives "02: Контрактное
    // производство".
    return TypeAndName ? pType + QStringLiteral(": ") + name : name;
}

const QList<QPair<QString, QString>>& TMDLPUtils::SGTINStatuses()
{
    // The lambda runs once, on the first call, and the list then stays for the rest of the
    // program. That makes it sound to return a reference and to loop over it elsewhere. Different
    // status words may share a caption, such as "emission" and "emitted", so a caption cannot be
    // turned back into its word.
    static const QList<QPair<QString, QString>> list = [] {
        static const char* const table[][2] = {
            {"marked", "Ожидает выпуска"},
            {"lp_sampled", "Отобран образец"},
            {"moved_for_disposal", "Передан на уничтожение"},
            {"disposed", "Уничтожен"},
            {"out_of_circulation", "Выведен из оборота"},
            {"transfered_to_owner", "Ожидает подтверждения получения собственником"},
            {"shipped", "Отгружен в РФ"},
            {"arrived", "Ввезен на территорию РФ"},
            {"declared", "Задекларирован"},
            {"in_circulation", "В обороте"},
            {"in_realization", "Отгружен"},
            {"paused_circulation", "Оборот приостановлен"},
            {"in_sale", "Продан в розницу"},
            {"in_discount_prescription_sale", "Отпущен по льготному рецепту"},
            {"in_medical_use", "Выдан для медицинского применения"},
            {"relabeled", "Перемаркирован"},
            {"reexported", "Реэкспорт"},
            {"released_contract", "Ожидает передачи собственнику"},
            {"released_foreign", "Ожидает отгрузки в РФ"},
            {"moved_to_unregistered", "Отгружен на незарегистрированное место деятельности"},
            {"expired", "Срок годности истек"},
            {"change_owner", "Ожидает подтверждения смены собственника"},
            {"change_owner_state_gov", "Ожидает подтверждения получения новым владельцем"},
            {"confirm_return_paused", "Ожидает подтверждения возврата приостановленных лекарственных препаратов"},
            {"experiment_outbound", "Выведен из оборота (накопленный в рамках эксперимента)"},
            {"in_partial_medical_use", "Частично выдан для медицинского применения"},
            {"in_partial_sale", "Частично продан в розницу"},
            {"in_partial_discount_prescription_sale", "Частично отпущен по льготному рецепту"},
            {"moved_to_eeu", "Отгружен в ЕАЭС"},
            {"moved_to_warehouse", "Принят на склад из ЗТК"},
            {"emission", "Эмитирован"},
            {"ofd_retail_error", "Продан в розницу с использованием ККТ с ошибкой"},
            {"ofd_discount_prescription_error", "Отпущен по льготному рецепту с использованием ККТ с ошибкой"},
            {"transferred_for_release", "Ожидает подтверждения получения собственником до ввода в оборот"},
            {"waiting_for_release", "Ожидает ввода в оборот собственником"},
            {"emitted", "Эмитирован"},
            {"marked_not_paid", "Ожидает выпуска, не оплачен"},
            {"released_foreign_not_paid", "Ожидает отгрузки в РФ, не оплачен"},
            {"expired_not_paid", "Истек срок ожидания оплаты"},
            {"emitted_paid", "Эмитирован, готов к использованию"},
            {"discount_prescription_error", "Отпущен по льготному рецепту с отклонением оттребований в части выбытия ЛП"},
            {"med_care_error", "Отпущен для медицинского применения с отклонением от требований в части выбытия ЛП"},
            {"declared_warehouse", "Принят на склад из ЗТК"},
            {"transferred_to_customs", "Передан для маркировки в ЗТК"},
            {"transferred_to_importer", "Ожидает подтверждения импортером"},
            {"in_arbitration", "В арбитраже"},
            {"waiting_confirmation", "Ожидает подтверждения"},
            {"transfer_to_production", "Ожидает подтверждения возврата"},
            {"waiting_change_property", "Ожидает подтверждения корректировки"},
            {"eliminated", "Не использован"},
            {"transferred_to_agent", "Отгружен по агентскому договору"},
            {"awaiting_return_confirmation", "Ожидает подтверждения возврата иностранного ЛП"},
            {"dispensing_by_document", "Выдан по документам"},
            {"in_partial_dispensing_by_document", "Частично выдан по документам"},
        };
        QList<QPair<QString, QString>> l;
        // The words and captions are copied from UTF-8 literals row by row, so the list keeps the
        // table's order, which the hash built from it for lookups does not.
        for (const auto& row : table) l.append({QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
        return l;
    }();
    return list;
}

QString TMDLPUtils::GetStatusSGTINText(const QString& status)
{
    // A second form of the same table, made on the first lookup so that later ones need not walk
    // the list. It is filled from SGTINStatuses(), so a status added there is found here as well
    // without another edit.
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> h;
        for (const auto& row : SGTINStatuses()) h.insert(row.first, row.second);
        return h;
    }();
    // The word itself is the default value, so a status without a row is shown as it came and an
    // empty one stays empty. The comparison is exact: "Marked" does not find "marked" and comes
    // back as "Marked".
    return texts.value(status, status);
}

QString TMDLPUtils::GetStatusText(int Status)
{
    switch (Status) {
    case 200: return QStringLiteral("Успешное завершение операции (OK).");
    case 204: return QStringLiteral("Успешное завершение операции. Ответ отсутствует (NO_CONTENT).");
    case 301: return QStringLiteral("Перенаправление на URL, который необходимо использовать для доступа к ресурсу (MOVED_PERMANENTLY).");
    case 400: return QStringLiteral("Некорректные данные запроса (BAD_REQUEST).");
    case 401: return QStringLiteral("Требуется авторизация (NOT_AUTHORIZED).");
    case 403: return QStringLiteral("Недостаточно прав для осуществления операции (FORBIDDEN).");
    case 404: return QStringLiteral("Запрашиваемый ресурс не найден (NOT_FOUND).");
    case 408: return QStringLiteral("Превышенно максимальное время обработки запроса (TIMEOUT).");
    case 429: return QStringLiteral("Нарушено ограничение на временной интервал между вызовами (TOO_MANY_REQUESTS).");
    case 500: return QStringLiteral("Внутренняя ошибка системы при выполнении операции (INTERNAL_SERVER_ERROR).");
    case 503: return QStringLiteral("Превышено максимальное время обработки (SERVICE_UNAVAILABLE).");
    // An empty result tells the caller that the code has no text here; 502, for one, ends up in
    // this branch.
    default: return QString();
    }
}

namespace {
// Here the position is the code itself, starting at 0, while in the next table it is the code
// minus 1. Keep both orders when adding texts, and raise the upper limits in the functions that
// read them.
const char* const kSentTypes[] = {"Прямой акцепт", "Обратный акцепт", "Вывод через ККМ", "Вывод через РВ"};
const char* const kExitTypes[] = {"Выбыл по документу", "Продан в розницу", "Выбыл через РВ", "Выбыл для оказания мед.помощи",
                                  "Выбыл по льготному рецепту"};
}  // namespace

QString TMDLPUtils::GetSentTypeText(int SENT_TYPE)
{
    // Tested before the fallback at the end, which would otherwise show "-1" instead of an empty
    // text.
    if (SENT_TYPE == -1) return QString();
    if (SENT_TYPE >= 0 && SENT_TYPE <= 3) return QString::fromUtf8(kSentTypes[SENT_TYPE]);
    // Values without a text, such as 4, appear as their number so that they remain visible.
    return QString::number(SENT_TYPE);
}

QString TMDLPUtils::GetSentTypeTextSQL(const QString& FieldName)
{
    // Builds " decode(F,0,'Прямой акцепт',...,3,'Вывод через РВ',F)" for a column F, so a query
    // can produce the texts itself. FieldName is joined in unchanged and must be a valid SQL
    // expression at that place.
    QString s = QStringLiteral(" decode(") + FieldName;
    // The texts go between the quotes as they are, which works while none of them contains an
    // apostrophe; one that did would have to be doubled, as GetDocIOStatusTextSQL does.
    for (int v = 0; v <= 3; ++v) s += QStringLiteral(",%1,'%2'").arg(v).arg(QString::fromUtf8(kSentTypes[v]));
    // The column comes again as the last argument, decode's default, so values outside 0 to 3
    // yield the column's own value.
    return s + QStringLiteral(",") + FieldName + QStringLiteral(")");
}

QString TMDLPUtils::GetExitTypeText(int EXIT_TYPE)
{
    // Code 1 reads index 0 and code 5 index 4; 0 is outside the range and comes back as "0".
    if (EXIT_TYPE >= 1 && EXIT_TYPE <= 5) return QString::fromUtf8(kExitTypes[EXIT_TYPE - 1]);
    return QString::number(EXIT_TYPE);
}
