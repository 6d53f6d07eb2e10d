/*
 * Translates service codes into Russian names and back, by position, by text or inside an SQL
 * query. Each table is a function-local static, built once on the first call and handed out as a
 * const reference that stays valid until the program ends. The lookups take the table as an
 * argument, so the caller decides which code set applies. Text lookups scan from the top and stop
 * at the first match, which makes row order part of the data wherever two rows share a name.
 */
#include "datamodule/GisMtCodes.h"

#include "settings/UserLogon.h"

namespace {
// Turns the literals into QString rows in the order given, gaps included. The bytes are read as
// UTF-8, so the source must stay saved in that encoding or the Russian names come out garbled.
TNameArr GisMtCodesMake(std::initializer_list<std::pair<const char*, const char*>> Rows) {
    TNameArr l;
    for (const auto& r : Rows) l.append({QString::fromUtf8(r.first), QString::fromUtf8(r.second)});
    return l;
}

// Makes an SQL string literal: a'b becomes 'a''b'. An apostrophe left single would end the literal
// early and break the query text built in GetNamesSQL.
QString Quoted(const QString& Text) {
    QString t = Text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}
}  // namespace

// The position is the key here: row 8 is "milk", and GetCode with Index1 = 8 returns it. The empty
// rows at 18, 24, 25, 29, 30, 46 and 47 hold places, so removing one would shift each later group
// to a wrong number. A group that gets one of these numbers replaces its empty row; one with a
// higher number goes after row 48, with gaps filled in between.
const TNameArr& TGisMTUtils::ProductGroups() {
    static const TNameArr l = GisMtCodesMake({
        {"lp", "Предметы одежды, бельё постельное, столовое, туалетное и кухонное"},  // 1
        {"shoes", "Обувные товары"},
        {"tobacco", "Табачная продукция"},
        {"perfumery", "Духи и туалетная вода"},
        {"tires", "Шины и покрышки пневматические резиновые новые"},  // 5
        {"electronics", "Фотокамеры (кроме кинокамер), фотовспышки и лампы-вспышки"},
        {"pharma", "Лекарственные препараты для медицинского применения"},
        {"milk", "Молочная продукция"},
        {"bicycle", "Велосипеды и велосипедные рамы"},
        {"wheelchairs", "Медицинские изделия"},  // 10
        {"alcohol", "Алкогольная продукция"},
        {"otp", "Альтернативная табачная продукция"},
        {"water", "Упакованная вода"},
        {"furs", "Товары из натурального меха"},
        {"beer", "Пиво, напитки, изготавливаемые на основе пива, слабоалкогольные напитки"},  // 15
        {"ncp", "Никотиносодержащая продукция"},
        {"bio", "Биологически активные добавки к пище"},
        {"", ""},  // 18
        {"antiseptic", "Антисептики и дезинфицирующие средства"},
        {"petfood", "Корма для животных"},  // 20
        {"seafood", "Морепродукты"},
        {"nabeer", "Безалкогольное пиво"},
        {"softdrinks", "Соковая продукция и безалкогольные напитки"},
        {"", ""},  // 24
        {"", ""},  // 25
        {"vetpharma", "Ветеринарные препараты"},
        {"toys", "Игры и игрушки для детей"},
        {"radio", "Радиоэлектронная продукция"},
        {"", ""},  // 29
        {"", ""},  // 30
        {"titan", "Титановая металлопродукция"},
        {"conserve", "Консервированные продукты"},
        {"vegetableoil", "Растительные масла"},
        {"opticfiber", "Оптоволокно и оптоволоконная продукция"},
        {"chemistry", "Косметика, бытовая химия и товары личной гигиены"},  // 35
        {"books", "Печатная продукция"},
        {"grocery", "Бакалейная и иная пищевая продукция"},
        {"pharmaraw", "Фармацевтическое сырьё, лекарственные средства"},
        {"construction", "Строительные материалы"},
        {"fire", "Пиротехника и огнетушащее оборудование"},  // 40
        {"heater", "Отопительные приборы"},
        {"cableraw", "Кабельно-проводниковая продукция"},
        {"autofluids", "Моторные масла"},
        {"polymer", "Полимерные трубы"},
        {"sweets", "Сладости и кондитерские изделия"},  // 45
        {"", ""},  // 46
        {"", ""},  // 47
        {"carparts", "Автозапчасти и комплектующие транспортных средств"},  // 48
    });
    return l;
}

// Several names repeat, so a name does not always lead back to the code it came from. "Утрата"
// stands for DAMAGE_LOSS, KM_LOST and LOSS, and GetCode by name returns DAMAGE_LOSS, the first of
// them. "Уничтожение", "Отзыв с рынка" and "Истечение срока годности" have two codes each. Sorting
// the rows differently can change which code is returned. Two names also contain a comma, so a
// list of these names can't be split at "," in GetCodes.
const TNameArr& TGisMTUtils::WithdrawReasons() {
    static const TNameArr l = GisMtCodesMake({
        {"AUTO_CANCELLATION", "Автоматическое аннулирование"},
        {"BALANCE_CORRECTION", "Корректировка остатков"},
        {"BEFORE_MARKING", "Выбытие до маркировки"},
        {"BEYOND_EEC_EXPORT", "Экспорт за пределы стран ЕАЭС"},
        {"BY_SAMPLES", "Продажа по образцам"},
        {"COMPLAINTS", "Рекламации"},
        {"CONFISCATION", "Конфискация"},
        {"DAMAGE_LOSS", "Утрата"},
        {"DEMO_SAMPLES", "Использование для демонстрационных образцов"},
        {"DESCRIPTION_ERRORS", "Ошибки в описании товара"},
        {"DESTRUCTION", "Уничтожение"},
        {"DISTANCE", "Дистанционная продажа"},
        {"DONATION", "Безвозмездная передача"},
        {"EAS_TRADE", "Продажа в страны ЕАЭС"},
        {"EEC_EXPORT_RETURN", "Возврат после экспорта в страны ЕАЭС"},
        {"EXPIRATION", "Истечение срока годности"},
        {"EXPIRY", "Истечение срока годности"},
        {"INTERNAL_RETURN", "Внутренний возврат"},
        {"KM_CANCELATION", "Аннулирование КМ"},
        {"KM_CANCELLATION", "Аннулирование кодов маркировки"},
        {"KM_DESTROYED", "Уничтожение"},
        {"DISAGGREGATION", "Списание КИГУ / КИН вследствие частичного или полного извлечения вложений"},
        {"KM_LOST", "Утрата"},
        {"KM_SPOILED", "Порча кода маркировки"},
        {"KM_SPOILED_OR_LOST", "Порча или утрата кода маркировки"},
        {"LEGAL_RETURN", "Возврат юридическим лицом"},
        {"LIQUIDATION", "Ликвидация предприятия"},
        {"LOSS", "Утрата"},
        {"MEDICAL_USE", "Использование для медицинских целей"},
        {"MISMATCH", "Несоответствие сведениям о товаре"},
        {"OTHER", "Другое"},
        {"OWN_USE", "Использование для собственных нужд"},
        {"OWN_USE_EXCISE", "Использование для собственных нужд подакцизного товара"},
        {"PACKING", "Использование для упаковки"},
        {"PRODUCT_TESTING", "Испытания продукции"},
        {"PRODUCT_RECALL", "Отзыв с рынка"},
        {"PRODUCTION_USE", "Использование для производственных целей"},
        {"QA_SAMPLES", "Отбор образцов для контроля качества"},
        {"RECALL", "Отзыв с рынка"},
        {"REMOTE_SALE_RETURN", "Возврат при дистанционной продаже"},
        {"RETAIL", "Розничная продажа"},
        {"RETAIL_RETURN", "Возврат при розничной продаже"},
        {"RETURN", "Возврат"},
        {"STATE_CONTRACT", "Продажа по государственному контракту"},
        {"STATE_SECRET", "Продажа по сделке, сведения о которой составляют государственную тайну"},
        {"UTILIZATION", "Утилизация"},
        {"VENDING", "Продажа через вендинговый аппарат"},
        {"VETERINARY_USE", "Использование для ветеринарных целей"},
        {"REMAINS_CANCELLATION", "Аннулирование кодов остатков, описанных по короткому атрибутивному составу"},
    });
    return l;
}

// Names are unique here, so code to name and back returns the same code. "OTHER" also occurs among
// the withdrawal reasons under another name ("Другое" there, "Прочее" here), so a code has to be
// looked up in the table it belongs to.
const TNameArr& TGisMTUtils::CertDocTypes() {
    static const TNameArr l = GisMtCodesMake({
        {"CONFORMITY_CERTIFICATE", "Сертификат соответствия"},
        {"CONFORMITY_DECLARATION", "Декларация соответствия"},
        {"STATE_REGISTRATION_CERTIFICATE", "Свидетельство о государственной регистрации"},
        {"REGISTRATION_CERTIFICATE", "Регистрационное удостоверение"},
        {"REGISTRATION_VET_CERTIFICATE",
         "Регистрационное удостоверение лекарственного препарата для ветеринарного применения"},
        {"CONSIGNMENT_NOTE", "Товарная накладная"},
        {"CUSTOMS_DECLARATION", "Таможенная декларация"},
        {"DESTRUCTION_ACT", "Акт уничтожения (утраты/утилизации)"},
        {"DIGITAL_CERTIFICATE", "Электронный сертификат"},
        {"ORTHOPEDIC_PRODUCT_ACT", "Акт протезно-ортопедического изделия"},
        {"RECEIPT", "Кассовый чек"},
        {"SALES_RECEIPT", "Товарный чек"},
        {"UTD", "Универсальный передаточный документ"},
        {"OTHER", "Прочее"},
    });
    return l;
}

// The level number inside the names of LEVEL1 to LEVEL5 keeps them apart from each other and from
// BOX; without it a lookup by name would return the first of these rows for them all.
const TNameArr& TGisMTUtils::PackageTypes() {
    static const TNameArr l = GisMtCodesMake({
        {"UNIT", "Единица товара (КИ)"},
        {"GROUP", "Групповая упаковка (КИГУ)"},
        {"SET", "Набор (КИН)"},
        {"BUNDLE", "Комплект (КИК)"},
        {"BOX", "Транспортная упаковка (КИТУ)"},
        {"ATK", "Агрегированный таможенный код (АТК)"},
        {"LEVEL1", "Транспортная упаковка 1-го уровня (КИТУ)"},
        {"LEVEL2", "Транспортная упаковка 2-го уровня (КИТУ)"},
        {"LEVEL3", "Транспортная упаковка 3-го уровня (КИТУ)"},
        {"LEVEL4", "Транспортная упаковка 4-го уровня (КИТУ)"},
        {"LEVEL5", "Транспортная упаковка 5-го уровня (КИТУ)"},
    });
    return l;
}

// Codes and names are both unique, so lookups work in either direction whatever the row order.
const TNameArr& TGisMTUtils::OgvTypes() {
    static const TNameArr l = GisMtCodesMake({
        {"RAR", "Росалкогольрегулирование"},
        {"FTS", "ФТС России"},
        {"FNS", "ФНС России"},
        {"RSHN", "Россельхознадзор"},
        {"RPN", "Роспотребнадзор"},
        {"MVD", "МВД России"},
        {"RZN", "Росздравнадзор"},
    });
    return l;
}

// "Выбыл" belongs to RETIRED and WITHDRAWN, "Расформирован" to DISAGGREGATION and DISAGGREGATED.
// Either code gives the right name, while a lookup by name returns the upper row of the pair,
// RETIRED or DISAGGREGATION.
const TNameArr& TGisMTUtils::CisStatuses() {
    static const TNameArr l = GisMtCodesMake({
        {"EMITTED", "Эмитирован"},
        {"APPLIED", "Нанесён"},
        {"INTRODUCED", "В обороте"},
        {"WRITTEN_OFF", "Списан"},
        {"RETIRED", "Выбыл"},
        {"WITHDRAWN", "Выбыл"},
        {"DISAGGREGATION", "Расформирован"},
        {"DISAGGREGATED", "Расформирован"},
        {"APPLIED_NOT_PAID", "Не оплачен"},
    });
    return l;
}

// Shares no code with CisStatuses, so looking an extended status up there finds nothing and gives,
// for example, "EXPORTED ?". Codes are compared whole: "RETIRED" does not match LOAN_RETIRED. The
// code "EMPTY" is ordinary text, not a gap, and stays in the result of NonEmpty.
const TNameArr& TGisMTUtils::CisStatusesEx() {
    static const TNameArr l = GisMtCodesMake({
        {"IN_GRAY_ZONE", "В Серой зоне"},
        {"EMPTY", "Значение отсутствует"},
        {"RESERVED_NOT_USED", "Зарезервировано. Не использовать"},
        {"INDIVIDUAL", "КиЗ индивидуализирован"},
        {"NON_INDIVIDUAL", "Не индивидуализирован"},
        {"WAIT_SHIPMENT", "Ожидает приёмку товара"},
        {"EXPORTED", "Используется для документов экспорта"},
        {"LOAN_RETIRED", "Выведен из оборота по договору рассрочки"},
        {"LOST_INVENTORY", "Не найдены по итогу инвентаризации"},
        {"REMARK_RETIRED", "Перемаркирован"},
        {"WAIT_TRANSFER_TO_OWNER", "Ожидает передачу собственнику"},
        {"WAIT_REMARK", "Ожидает перемаркировку"},
        {"RETIRED_CANCELLATION", "Списан / Аннулирован"},
        {"FTS_RESPOND_NOT_OK", "Отрицательное решение ФТС"},
        {"FTS_RESPOND_WAITING", "Ожидает подтверждение ФТС"},
        {"FTS_CONTROL", "На контроле ФТС"},
        {"EAS_RESPOND_NOT_OK", "Отрицательное решение ЕАЭС"},
        {"EAS_RESPOND_WAITING", "Ожидает подтверждение ЕАЭС"},
        {"PRIM_RESPONSE_WAITING", "Обрабатывается"},
        {"MOVING_BY_UD", "Отгружен"},
    });
    return l;
}

// Cyrillic letters are compared exactly, so a lookup by name needs the "ё" of "Ввезён"; the same
// word spelled with "е" is not found.
const TNameArr& TGisMTUtils::EmissionTypes() {
    static const TNameArr l = GisMtCodesMake({
        {"LOCAL", "Производство РФ"},
        {"FOREIGN", "Ввезён в РФ"},
        {"REMAINS", "Маркировка остатков"},
        {"CROSSBORDER", "Ввезён из стран ЕАЭС"},
        {"REMARK", "Перемаркировка"},
        {"COMMISSION", "Принят на комиссию от физического лица"},
        {"REAPPLY", "Маркировка вне производства или импорта"},
    });
    return l;
}

// "Проверяется" and "Обработан с ошибками" have two codes each. By name they lead to IN_PROGRESS
// and CHECKED_NOT_OK, the rows that come first; WAIT_FOR_CONTINUATION and PARSE_ERROR can be
// reached by code or position, not by name.
const TNameArr& TGisMTUtils::DocStatuses() {
    static const TNameArr l = GisMtCodesMake({
        {"IN_PROGRESS", "Проверяется"},
        {"CHECKED_OK", "Обработан"},
        {"CHECKED_NOT_OK", "Обработан с ошибками"},
        {"PROCESSING_ERROR", "Техническая ошибка"},
        {"UNDEFINED", "Не определён"},
        {"ACCEPTED", "Принят"},
        {"CANCELLED", "Аннулирован"},
        {"WAIT_ACCEPTANCE", "Ожидает приёмку"},
        {"PARSE_ERROR", "Обработан с ошибками"},
        {"WAIT_PARTICIPANT_REGISTRATION", "Ожидает регистрации участника в ГИС МТ"},
        {"WAIT_FOR_CONTINUATION", "Проверяется"},
    });
    return l;
}

// The first name contains " / ", so a slash can't serve as the separator when these names are
// passed to GetCodes.
const TNameArr& TGisMTUtils::TurnoverTypes() {
    static const TNameArr l = GisMtCodesMake({
        {"SELLING", "Продажа / передача товара"},
        {"CONTRACT", "Передача по АКС"},
    });
    return l;
}

// The number ranges do not overlap, so the order of the tests does not affect the result. Numbers
// in none of them, such as 0, 8, 10 or 31, fall through to "?": 9 is yellow, while its neighbours
// 8 and 10 have no colour.
QString TGisMTUtils::GetStatusGroupDescr(int Status) {
    if (Status == 1 || Status == 4 || (Status >= 26 && Status <= 30)) return QStringLiteral("Зеленый статус");
    if (Status == 3 || (Status >= 16 && Status <= 20)) return QStringLiteral("Красный статус");
    if (Status == 2 || (Status >= 5 && Status <= 7) || Status == 9 || (Status >= 11 && Status <= 15) ||
        (Status >= 21 && Status <= 25))
        return QStringLiteral("Желтый статус");
    return QStringLiteral("?");
}

// The range test has to come first, since indexing a QList outside its bounds is undefined. With
// the two rows of TurnoverTypes, Index1 = 3 gives "2 ?", the zero-based number. A gap is inside
// the table, so it returns its empty code even when EmptyIfEmpty is false.
QString TGisMTUtils::GetCode(const TNameArr& Arr, int Index1, bool EmptyIfEmpty) {
    if (Index1 < 1 || Index1 > Arr.size()) return EmptyIfEmpty ? QString() : QString::number(Index1 - 1) + QStringLiteral(" ?");
    return Arr[Index1 - 1].CODE;
}

// Same bounds and same fallback as the code lookup by position, so for one Index1 both either find
// the row or return the same substitute text.
QString TGisMTUtils::GetName(const TNameArr& Arr, int Index1, bool EmptyIfEmpty) {
    if (Index1 < 1 || Index1 > Arr.size()) return EmptyIfEmpty ? QString() : QString::number(Index1 - 1) + QStringLiteral(" ?");
    return Arr[Index1 - 1].NAME;
}

// The scan ends at the first equal name, which settles repeated names by row order. An empty Name
// equals the name of a gap, so in ProductGroups it gives an empty code and not "?".
QString TGisMTUtils::GetCode(const TNameArr& Arr, const QString& Name, bool EmptyIfEmpty) {
    for (const TNameREC& r : Arr)
        if (SameTextLatin(r.NAME, Name)) return r.CODE;
    return EmptyIfEmpty ? QString() : QStringLiteral("?");
}

// An unknown code stays visible in the result, "ABC" becoming "ABC ?", whereas the opposite lookup
// gives a bare "?" without the name.
QString TGisMTUtils::GetName(const TNameArr& Arr, const QString& Code, bool EmptyIfEmpty) {
    for (const TNameREC& r : Arr)
        if (SameTextLatin(r.CODE, Code)) return r.NAME;
    return EmptyIfEmpty ? QString() : Code + QStringLiteral(" ?");
}

// Split keeps empty pieces and unknown names give empty strings, so entry N of the result always
// belongs to piece N of Names. "Передача по АКС; x" split at ";" in TurnoverTypes gives "CONTRACT"
// and "". An empty Names gives one empty entry, not an empty list.
QStringList TGisMTUtils::GetCodes(const TNameArr& Arr, const QString& Names, const QString& NameSeparator) {
    QStringList l;
    for (const QString& part : Names.split(NameSeparator)) l << GetCode(Arr, part.trimmed(), true);
    return l;
}

// For TurnoverTypes and field T the text is " decode(T,'SELLING','Продажа / передача
// товара','CONTRACT','Передача по АКС',T||' -?')". FieldName goes in unquoted and twice, so it has
// to be a valid column or SQL expression. Gaps are skipped, otherwise an empty stored code would
// match one and get an empty name. A null field stays null, because joining text to null gives
// null.
QString TGisMTUtils::GetNamesSQL(const TNameArr& Arr, const QString& FieldName) {
    QString s = QStringLiteral(" decode(") + FieldName;
    for (const TNameREC& r : Arr)
        if (!r.CODE.isEmpty()) s += u',' + Quoted(r.CODE) + u',' + Quoted(r.NAME);
    return s + u',' + FieldName + QStringLiteral("||' -?')");
}

// Positions shift once the gaps are gone: ProductGroups shrinks from 48 rows to 41, and
// "antiseptic" moves from 19 to 18. A group number must therefore be looked up in the full table,
// and a choice made in the shortened list has to be carried on by its code.
TNameArr TGisMTUtils::NonEmpty(const TNameArr& Arr) {
    TNameArr l;
    for (const TNameREC& r : Arr)
        if (!r.CODE.isEmpty()) l << r;
    return l;
}
