/*
 * Mirrors the MDLP lists of incoming and outgoing documents into mdlp_income_docs and
 * mdlp_outcome_docs, with their bodies and, for outgoing ones, their tickets. Both kinds of run,
 * incremental and recheck, read pages through page(), turn the elements into TDOCREC with
 * parseElement and hand them to loadHeader, which stores one document in a transaction of its own.
 * An incremental run reads down to a stored marker and then completes unfinished rows; a recheck
 * walks the whole list and leaves the markers alone. RunMdlpJournal wraps either one into a
 * report, and the vocabularies turn codes into names.
 */
#include "mdlp/MdlpJournals.h"
#include "core/OutsideText.h"
#include "mdlp/MdlpOutDocsImpl.h"

#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/XmlChars.h"
#include "datamodule/DataModule.h"
#include "datamodule/Generators.h"
#include "datamodule/LookupSql.h"
#include "datamodule/OrgLookups.h"
#include "db/FbClient.h"
#include "db/znDBUnify.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpPacer.h"

#include <QDate>
#include <QElapsedTimer>
#include <memory>
#include <optional>
#include "mdlp/MdlpHelpers.h"

namespace {
const QString kMdlpJournalsCRLF = QStringLiteral("\r\n");

// Builds a vocabulary from pairs of code and name, writing the same name into both text fields of
// a row. Lists whose short and long texts differ, such as MDLPDocStatuses, spell out their rows
// instead. The literals are decoded as UTF-8.
QList<TMdlpVocabRow> rows(std::initializer_list<std::pair<const char*, const char*>> List)
{
    QList<TMdlpVocabRow> out;
    for (const auto& [c, n] : List) out.append({QString::fromUtf8(c), QString::fromUtf8(n), QString::fromUtf8(n)});
    return out;
}

// Without a wait handle a run cannot be stopped, nor when the handle answers false to CanStop():
// Stopped() is then not asked at all.
bool mdlpJournalsStopped(TWaitHandle* WF) { return WF && WF->CanStop() && WF->Stopped(); }
// Turns a stop request into EAbort. The run methods rethrow EAbort ahead of their general handler,
// so it arrives without the error prefix and RunMdlpJournal reports a stop, not a failure. The
// runs call this between documents or pages, when no transaction of loadHeader is open.
void checkStop(TWaitHandle* WF)
{
    if (mdlpJournalsStopped(WF)) throw EAbort(QStringLiteral("Остановлено пользователем"));
}
// Progress text is optional: the run methods may be called with a null handle, and routing texts
// through here spares each caller the test.
void advText(TWaitHandle* WF, const QString& Text)
{
    if (WF) WF->SetAdvancedText(Text);
}
QString seconds(const QElapsedTimer& T)
{
    // Dividing by 1000.0 and not by 1000 keeps the fraction: 1234 ms becomes 1.234 and is shown
    // with one decimal as 1.2.
    return FormatFloat(QStringLiteral(",0.0"), T.elapsed() / 1000.0);
}
}  // namespace

// ---------------------------------------------------------------- vocabulary

const QList<TMdlpVocabRow>& MDLPProcessingStatuses()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it. The other lists below work the same way.
    static const QList<TMdlpVocabRow> t = {
        {"PROCESSING", "В процессе обработки", "Документ в процессе обработки"},
        {"ACCEPTED", "Обработан", "Документ принят"},
        {"PARTIAL", "Обработан частично", "Документ принят частично"},
        {"REJECTED", "Отклонен", "Документ отклонен"},
        {"TECH_ERROR", "Техническая ошибка", "Техническая ошибка"}};
    return t;
}

const QList<TMdlpVocabRow>& MDLPDocStatuses()
{
    // PROCESSED_DOCUMENT, FAILED_RESULT_READY and FAILED are the codes that the completion query
    // in incremental() takes as final. That query spells them out itself, so another final status
    // has to be added there too, or its rows would be asked for again on each run.
    static const QList<TMdlpVocabRow> t = {
        {"UPLOADING_DOCUMENT", "Загрузка документа", "Документ загружается"},
        {"IN_BULK", "Документ включен в пачку", "Документ включен в пачку и ожидает начала обработки на трансформаторе"},
        {"PROCESSING_DOCUMENT", "Первичная обработка", "Документ принят и обрабатывается трансформатором"},
        {"CORE_PROCESSING_DOCUMENT", "Обработка документа системой",
         "Документ обработан трансформатором и принят на обработку системой"},
        {"CORE_PROCESSED_DOCUMENT", "Подготовка ответа", "Документ обработан системой и трансформатор подготавливает ответ"},
        {"PROCESSED_DOCUMENT", "Документ обработан, ответ подготовлен", "Документ обработан трансформатором и готов для загрузки"},
        {"FAILED", "Ошибка обработки", "Произошла ошибка во время обработки документа"},
        {"FAILED_RESULT_READY", "Ошибка обработки, ответ подготовлен",
         "Произошла ошибка во время обработки документа. Квитанция для документа с информацией о причине сбоя "
         "сформирована и может быть получена по request_id"}};
    return t;
}

const QStringList& MDLPUploadTypes()
{
    static const QStringList t = {"УСО", "Личный кабинет", "API", "ОФД", "СКЗКМ/ИС МП"};
    return t;
}

const QList<TMdlpVocabRow>& MDLPIncomeDocTypes()
{
    static const QList<TMdlpVocabRow> t = rows({
        {"601", "Уведомление об отгрузке"},
        {"602", "Уведомление о приёмке"},
        {"603", "Уведомление о передаче собственнику"},
        {"604", "Уведомление о приёмке собственником"},
        {"605", "Уведомление об отзыве товара"},
        {"606", "Уведомление от отказе от приемки товара"},
        {"607", "Уведомление о подтверджении"},
        {"608", "Уведомление о розничной продаже ЛП"},
        {"609", "Уведомление о смене собственника ЛП"},
        {"610", "Уведомление о возврате приостановленных лекарственных препаратов"},
        {"611", "Уведомление о приёмке ЛП на склад от незарегистрированного участника"},
        {"612", "Уведомление о передаче новому владельцу"},
        {"613", "Уведомление об отгрузке ЛП в РФ"},
        {"614", "Уведомление о ввозе ЛП в РФ"},
        {"615", "Уведомление об отгрузке ЛП в РФ из ЕАЭС"},
        {"616", "Уведомление о ввозе ЛП в РФ из ЕАЭС"},
        {"617", "Уведомление об ошибках при приёмке"},
        {"618", "Уведомление собственника об отгрузке ЛП для выпуска готовой продукции"},
        {"619", "Уведомление Получателя об отгрузке лекарственных препаратов со склада отправителя в рамках агентского договора"},
        {"627", "Уведомление о приемке (уведомительный режим)"},
        {"628", "Уведомление о приемке (уведомительный режим - импорт)"},
        {"629", "Уведомление о перемещении между адресами"},
    });
    return t;
}

// The names the operator publishes for the types we neither send nor filter
// on; a type it does not name shows its code.
const QList<TMdlpVocabRow>& MDLPOutcomeDocTypes()
{
    // Rows whose name equals their code, such as 2101, change nothing for MdlpVocabName, which
    // falls back to the code anyway. They matter only to code that walks the list itself.
    static const QList<TMdlpVocabRow> t = rows({
        {"210", "Запрос сведений по SGTIN/SSCC"},
        {"2101", "2101"},
        {"2102", "2102"},
        {"2103", "2103"},
        {"212", "Изменение списка доверенных контрагентов"},
        {"21201", "21201"},
        {"213", "Бронирование (отмена бронирования) номеров транспортной упаковки"},
        {"21301", "21301"},
        {"21302", "21302"},
        {"250", "Отмена операции"},
        {"251", "Отзыв части товара Отправителем"},
        {"252", "Отказ от приемки части товара Покупателем"},
        {"253", "О корректировке ранее направленных реквизитов"},
        {"311", "311"},
        {"312", "312"},
        {"313", "О выпуске готовой продукции"},
        {"314", "Об отгрузке лекарственных препаратов для выпуска готовой продукции"},
        {"321", "321"},
        {"331", "Об отгрузке лекарственных препаратов в Российскую Федерацию"},
        {"332", "О ввозе лекарственных препаратов в Российскую Федерацию"},
        {"333", "О ввозе лекарственных препаратов в Российскую Федерацию без импортера"},
        {"334", "О перемещении лекарственных препаратов между зонами таможенного контроля"},
        {"335", "О результатах таможенного оформления"},
        {"33510", "33510"},
        {"33531", "33531"},
        {"33540", "33540"},
        {"33593", "33593"},
        {"33594", "33594"},
        {"341", "О приемке лекарственных препаратов на склад импортера"},
        {"342", "О вводе ЛП в оборот на территории РФ"},
        {"351", "О смене собственника лекарственных препаратов"},
        {"360", "О ввозе собственных лекарственных препаратов в Российскую Федерацию из стран ЕАЭС"},
        {"361", "Об отгрузке лекарственных препаратов в Российскую Федерацию из стран ЕАЭС"},
        {"362", "О ввозе из ЕАЭС и приемке лекарственных препаратов на склад покупателя"},
        {"363", "О вводе лекарственных препаратов в оборот на территории Российской Федерации"},
        {"381", "Об отгрузке лекарственных препаратов собственнику"},
        {"382", "382"},
        {"391", "Повторный ввод в оборот"},
        {"410", "410"},
        {"411", "411"},
        {"413", "413"},
        {"415", "Отгрузка ЛП со склада"},
        {"416", "Приемка ЛП на склад"},
        {"417", "Возврат приостановленных лекарственных препаратов"},
        {"431", "Перемещение"},
        {"441", "Отгрузка ЛП на незарегистрированное место деятельности"},
        {"442", "Приемка на склад ЛП, ранее отгруженных на незарегистрированное место деятельности"},
        {"461", "О вывозе лекарственных препаратов с территории Российской Федерации на территорию государства-члена ЕАЭС"},
        {"470", "О смене владельца лекарственных препаратов в рамках государственного лекарственного обеспечения"},
        {"471", "О смене владельца лекарственных препаратов в рамках государственного лекарственного обеспечения"},
        {"472", "Об отгрузке лекарственных препаратов со склада отправителя в рамках агентского договора"},
        {"511", "Розничная продажа"},
        {"521", "Об отпуске лекарственного препарата по льготному рецепту"},
        {"531", "Выдача для оказания мед.помощи"},
        {"541", "Передача на уничтожение"},
        {"542", "О факте уничтожения лекарственных препаратов"},
        {"551", "551"},
        {"552", "Вывод из оборота"},
        {"701", "Подтверждение отгрузки/приемки"},
        {"702", "Уведомление о приемке"},
        {"811", "811"},
        {"911", "Об агрегировании упаковок лекарственных препаратов в третичную (заводскую, транспортную) упаковку"},
        {"912", "Расформирование групповой упаковки"},
        {"913", "Об изъятии упаковок лекарственных препаратов из третичной (заводской, транспортной) упаковки"},
        {"914", "О дополнительном вложении упаковок в третичную (заводскую, транспортную) упаковку"},
        {"915", "Об агрегировании во множество третичных (заводских, транспортных) упаковок"},
        {"10300", "Об эмиссии (информация от СУЗ)"},
        {"10311", "О завершении этапа окончательной упаковки (информация с СКЗКМ)"},
        {"10319", "Об упаковке лекарственного препарата и нанесении средств идентификации за пределами территории РФ (информация с СКЗКМ)"},
        {"10511", "Розничная продажа с использованием ККТ"},
        {"10521", "Об отпуске лекарственного препарата по льготному рецепту (информация с СКЗКМ)"},
        {"10522", "Об отпуске лекарственного препарата по льготному рецепту c использование ККТ"},
        {"10531", "Выдача для оказания мед.помощи (регистратор выбытия)"},
        {"10552", "10552"},
        {"20521", "О подключении регистратора выбытия"},
    });
    return t;
}

const QStringList& MDLPSourceTypes()
{
    // The position is the code: GetSourceTypeName maps 1 to 5 onto indexes 0 to 4, so reordering
    // the entries or inserting one in the middle would rename stored codes.
    static const QStringList t = {"Собственные средства", "Средства федерального бюджета", "Средства регионального бюджета",
                                  "Средства бюджетов внебюджетных фондов", "Смешанные средства бюджетов"};
    return t;
}

QString GetSourceTypeName(const QString& SType)
{
    // Codes count from 1 and may carry spaces: " 2 " is trimmed to 2 and gives index 1, the
    // federal budget. A text that is not a number, or one outside the list such as "6", comes back
    // as "6: ?", so the odd value stays visible.
    bool ok = false;
    const int n = SType.trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= MDLPSourceTypes().size()) return MDLPSourceTypes()[n - 1];
    return SType + QStringLiteral(": ?");
}

QString MdlpVocabName(const QList<TMdlpVocabRow>& List, const QString& Code)
{
    // The match is exact, including case, and the first hit wins. An unknown code is returned as
    // it is, so the caller always has something to show.
    for (const TMdlpVocabRow& r : List)
        if (r.Code == Code) return r.Short;
    return Code;
}

// Splits the outgoing journal into its two halves, each with its own marker. The completion query
// in incremental() repeats these two codes in its SQL, so both places must change together.
bool MdlpIsCashDocType(const QString& DocType) { return DocType == QLatin1String("10511") || DocType == QLatin1String("10531"); }

QString TMdlpJournalCounts::Text() const
{
    return QStringLiteral("Прочитано: ") + QString::number(All) + QStringLiteral(", Добавлено: ") + QString::number(Add) +
           QStringLiteral(", Исправлено: ") + QString::number(Edit);
}

// ---------------------------------------------------------------- headers

TDOCREC ParseDoc(const TJson& V, bool)
{
    // Fills the record from one list element. Only document_id, request_id, date and sys_id are
    // demanded; the other fields are taken as MdlpJsonText gives them, without a check. The second
    // parameter has no influence on the result.
    TDOCREC d;
    // Throws EMDLP naming the key when it is missing or null, or when the element is not an
    // object. An empty string passes, because only presence is tested.
    const auto required = [&V](const char* Name) {
        const QString s = MdlpJsonText(V, Name);
        if (!V.is_object() || !V.contains(Name) || V[Name].is_null())
            throw EMDLP(QStringLiteral("Не найден ") + QString::fromLatin1(Name));
        return s;
    };
    d.Document_ID = required("document_id");
    d.Request_ID = required("request_id");
    d.Date = required("date");
    d.Sys_id = required("sys_id");
    d.Processed_Date = MdlpJsonText(V, "processed_date");
    d.Sender = MdlpJsonText(V, "sender");
    d.Receiver = MdlpJsonText(V, "receiver");
    d.Receiver_sys_id = MdlpJsonText(V, "receiver_sys_id");
    d.Sender_sys_id = MdlpJsonText(V, "sender_sys_id");
    d.Doc_version = MdlpJsonText(V, "version");
    d.Doc_type = MdlpJsonText(V, "doc_type");
    d.Doc_status = MdlpJsonText(V, "doc_status");
    d.Processing_doc_status = MdlpJsonText(V, "processing_document_status");
    d.File_uploadtype = MdlpJsonText(V, "file_uploadtype");
    return d;
}

TMdlpDocPage MdlpCheckDocPage(const QString& Text, bool Plain, const char* ArrayName)
{
    // Picks the exception class for the caller: Exception when Plain is set, EMDLP otherwise. It
    // always throws, and the code below relies on that: after a failed check nothing else keeps it
    // from reading a missing key.
    const auto fail = [Plain](const QString& M) -> void {
        if (Plain) throw Exception(M);
        throw EMDLP(M);
    };
    const QString q = Plain ? QStringLiteral(" при запросе документов") : QString();
    TMdlpDocPage p;
    // A reply that is not JSON becomes a null value, which the is_object test below then rejects.
    // Broken text and JSON of the wrong shape thus end in the same message, with the reply quoted.
    try {
        p.Reply = JsonParse(Text.toUtf8());
    } catch (const EJsonError&) {
        p.Reply = TJson();
    }
    if (!p.Reply.is_object()) fail(QStringLiteral("Неожиданный ответ сервера МДЛП") + q + QStringLiteral(":") + kMdlpJournalsCRLF + OutsideTextForMessage(Text));
    if (!p.Reply.contains("total"))
        fail(QStringLiteral("Неожиданный ответ сервера МДЛП") + q + QStringLiteral("(JSONPair): ") + kMdlpJournalsCRLF + OutsideTextForMessage(Text));
    // A total that does not read as a number becomes 0. incremental() then stops after its first
    // page, since its position is already past 0; recheck() does not look at the total.
    p.Total = MdlpJsonText(p.Reply, "total").toLongLong();
    if (!p.Reply.contains(ArrayName))
        fail(QStringLiteral("Неожиданный ответ сервера МДЛП при запросе документов (не найден \"entries\"):") + kMdlpJournalsCRLF + OutsideTextForMessage(Text));
    if (!p.Reply[ArrayName].is_array())
        fail(QStringLiteral("Неожиданный ответ сервера МДЛП при запросе документов (\"entries\" не является массивом):") +
             kMdlpJournalsCRLF + OutsideTextForMessage(Text));
    // Items points into Reply's own tree, so it is valid only as long as that tree lives. A
    // memberwise copy of the page would still point at the array of the page it was copied from.
    p.Items = &p.Reply[ArrayName];
    // All elements are checked before any is used, so one bad element rejects the page before a
    // document from it is stored. The number in the message counts from 0.
    for (size_t i = 0; i < p.Items->size(); ++i) {
        const TJson& e = (*p.Items)[i];
        if (e.is_null())
            fail(QStringLiteral("Не найден элемент под номером ") + QString::number(i) + QStringLiteral(" в массиве \"entries\": ") +
                 kMdlpJournalsCRLF + OutsideTextForMessage(Text));
        if (!e.is_object())
            fail(QStringLiteral("Неожиданный тип элемента ") + QString::number(i) + QStringLiteral(" в массиве \"entries\": ") +
                 kMdlpJournalsCRLF + OutsideTextForMessage(Text));
    }
    return p;
}

namespace {
// ParseDoc of element I with the failure's text rewritten to name it.
TDOCREC parseElement(const TMdlpDocPage& P, size_t I, const QString& Reply, bool Income, bool WithIndex = true)
{
    // Reply must be the text that P was parsed from, since it is quoted in the message. Only
    // EMDLP, the class ParseDoc itself throws, is rewritten; other exceptions pass through
    // unchanged.
    try {
        return ParseDoc((*P.Items)[I], Income);
    } catch (const EMDLP& e) {
        throw EMDLP(QStringLiteral("Неожиданный тип элемента ") + (WithIndex ? QString::number(I) : QStringLiteral("0")) +
                    QStringLiteral(" в массиве \"entries\": ") + e.Message() + kMdlpJournalsCRLF + OutsideTextForMessage(Reply));
    }
}
}  // namespace

// ---------------------------------------------------------------- one document

TMdlpJournals::TMdlpJournals(MdlpClient& Client, TFbDatabase* DB)
    : Today([] { return Date(); }), m_client(Client), m_db(DB)
{
}

// Names the stored value that holds the last inserted incoming document of one organization; for
// organization 7 it is MDLP_LAST_INCOME_DOC_7. Incoming documents have one marker, without a split
// by type.
QString TMdlpJournals::IncomeMarker(int64_t ID_ORG) { return QStringLiteral("MDLP_LAST_INCOME_DOC_") + QString::number(ID_ORG); }
QString TMdlpJournals::OutcomeMarker(int64_t ID_ORG, TOutDocType T)
{
    // The number of the enum value becomes part of the stored name. Renumbering TOutDocType would
    // therefore lose or swap the markers, and the next incremental run would read the list down to
    // the wrong place.
    return QStringLiteral("MDLP_LAST_OUTCOME_DOC_") + QString::number(ID_ORG) + QStringLiteral("_") + QString::number(int(T));
}

// Reads up to 100 headers from position StartFrom of one organization's list, with an empty
// filter. Text must not be null: it receives the raw reply, which parseElement later quotes in its
// errors.
TMdlpDocPage TMdlpJournals::page(bool Out, int64_t ID_ORG, int64_t StartFrom, TWaitHandle* WF, QString* Text)
{
    TJson body = TJson::object();
    body["filter"] = TJson::object();
    body["start_from"] = StartFrom;
    // Both reading loops take a page of fewer than 100 elements as the last one. Changing this
    // count without changing those tests would end the reading too early or too late.
    body["count"] = 100;
    *Text = m_client.QueryDataText(ID_ORG, QStringLiteral("POST"),
                                   Out ? QStringLiteral("documents/outcome") : QStringLiteral("documents/income"),
                                   QString::fromStdString(JsonWrite(body)), {},
                                   Out ? QStringLiteral("OUTCOMEDOCS") : QStringLiteral("INCOMEDOCS"), WF);
    return MdlpCheckDocPage(*Text);
}

TLoadDocResultType TMdlpJournals::LoadIncomeDoc(int64_t ID_ORG, const QString& DOCUMENT_ID, bool DataRequired, TWaitHandle* WF)
{
    return loadDoc(false, ID_ORG, DOCUMENT_ID, DataRequired, WF);
}
TLoadDocResultType TMdlpJournals::LoadOutcomeDoc(int64_t ID_ORG, const QString& DOCUMENT_ID, bool DataRequired, TWaitHandle* WF)
{
    return loadDoc(true, ID_ORG, DOCUMENT_ID, DataRequired, WF);
}
// Takes a header the caller already has, so the list query made by the overload with DOCUMENT_ID
// is saved. The body may still be fetched.
TLoadDocResultType TMdlpJournals::LoadIncomeDoc(int64_t ID_ORG, const TDOCREC& D, bool DataRequired, TWaitHandle* WF)
{
    return loadHeader(false, ID_ORG, D, DataRequired, WF);
}
TLoadDocResultType TMdlpJournals::LoadOutcomeDoc(int64_t ID_ORG, const TDOCREC& D, bool DataRequired, TWaitHandle* WF)
{
    return loadHeader(true, ID_ORG, D, DataRequired, WF);
}

// Asks the list for a single document by its id to get a fresh header, then goes the same way as
// the runs through loadHeader. The completion pass uses it, because there only the id is known.
TLoadDocResultType TMdlpJournals::loadDoc(bool Out, int64_t ID_ORG, const QString& DOCUMENT_ID, bool DataRequired,
                                          TWaitHandle* WF)
{
    TJson filter = TJson::object();
    filter["document_id"] = DOCUMENT_ID.toStdString();
    TJson body = TJson::object();
    body["filter"] = filter;
    body["start_from"] = 0;
    body["count"] = 100;
    const QString text = m_client.QueryDataText(ID_ORG, QStringLiteral("POST"),
                                                Out ? QStringLiteral("documents/outcome") : QStringLiteral("documents/income"),
                                                QString::fromStdString(JsonWrite(body)), {},
                                                Out ? QStringLiteral("OUTCOMEDOCS") : QStringLiteral("INCOMEDOCS"), WF);
    const TMdlpDocPage p = MdlpCheckDocPage(text);
    // The server does not list this document: a default result is returned and no row is touched.
    // If there are several elements, the first one is taken.
    if (p.Items->empty()) return {};
    return loadHeader(Out, ID_ORG, parseElement(p, 0, text, !Out, false), DataRequired, WF);
}

// Brings one stored row in line with header D. It reads the row by document_id, decides between
// insert, edit and nothing, fetches the body and ticket where they are needed, and writes only
// what changed. The result starts unchanged and can be raised to edit by a different header or by
// a newly fetched text, so callers count what was really written.
TLoadDocResultType TMdlpJournals::loadHeader(bool Out, int64_t ID_ORG, const TDOCREC& D, bool DataRequired, TWaitHandle* WF)
{
    TLoadDocResultType r;
    const QString table = Out ? QStringLiteral("mdlp_outcome_docs") : QStringLiteral("mdlp_income_docs");
    // The organization's own side may come without its id, and Sys_id then stands in: the sender
    // for outgoing documents, the receiver for incoming ones. The other side's id is stored as it
    // came.
    const QString senderSys = Out ? (D.Sender_sys_id.isEmpty() ? D.Sys_id : D.Sender_sys_id) : D.Sender_sys_id;
    const QString receiverSys = D.Receiver_sys_id.isEmpty() ? D.Sys_id : D.Receiver_sys_id;
    bool typeChanged = false;

    // The select, the write and the update of the marks share this transaction, so the row and its
    // marks change together or not at all. The requests for body and ticket run while it is open.
    TFbTransaction tr(nullptr, m_db);
    tr.SetParams(true, false, true);
    tr.StartTransaction();
    // The row is looked up by document_id alone, whatever ID_ORG is, and an update leaves its
    // id_orgs as it was.
    const std::vector<TLkRow> found = LkRows(m_db, &tr, QStringLiteral("select * from ") + table +
                                                            QStringLiteral(" where document_id = :document_id"),
                                             {{QStringLiteral("document_id"), D.Document_ID}}, 1);
    QString storedBody, storedTicket;
    // Whether the stored body (ticket) is missing, and whether this load
    // brought a new one.
    bool bodyEmpty = true, ticketEmpty = true;
    // Whether the stored body (ticket) is a text that is not XML.
    bool bodyBad = false, ticketBad = false;
    if (found.empty()) {
        r.LoadDocType = ldtInsert;
    } else {
        const TLkRow& row = found.front();
        r.ID = LkInt64(row[QStringLiteral("ID")]);
        storedBody = LkStr(row[QStringLiteral("DOCUMENT_DATA")]);
        // A stored text that is not XML (kept by earlier versions) counts as
        // missing: it is fetched again.
        bodyBad = !storedBody.isEmpty() && !XmlWellFormedError(storedBody).isEmpty();
        bodyEmpty = storedBody.isEmpty() || bodyBad;
        if (Out) {
            storedTicket = LkStr(row[QStringLiteral("TICKET_DATA")]);
            ticketBad = !storedTicket.isEmpty() && !XmlWellFormedError(storedTicket).isEmpty();
            ticketEmpty = storedTicket.isEmpty() || ticketBad;
        }
        const auto s = [&row](const char* Col) { return LkStr(row[QString::fromLatin1(Col)]); };
        // Dates are compared as the texts the server sent, which is what the _orig columns hold,
        // so the conversion to local values cannot make a row look changed. The system ids are
        // compared with the same substituted values that are written below; comparing the raw ones
        // would show a difference on each load when the server leaves the id out.
        bool same = s("DOCUMENT_ID") == D.Document_ID && s("REQUEST_ID") == D.Request_ID && s("DATE_MDLP_ORIG") == D.Date &&
                    s("DATE_PROCESSED_MDLP_ORIG") == D.Processed_Date && s("SENDER") == D.Sender;
        if (Out)
            same = same && s("SENDER_SYS_ID") == senderSys && s("RECEIVER") == D.Receiver;
        else
            same = same && s("SENDER_SYS_ID") == D.Sender_sys_id && s("RECEIVER") == D.Receiver &&
                   s("RECEIVER_SYS_ID") == receiverSys;
        same = same && s("DOC_TYPE") == D.Doc_type && s("DOC_STATUS") == D.Doc_status &&
               s("FILE_UPLOADTYPE") == D.File_uploadtype && s("DOC_VERSION") == D.Doc_version;
        if (Out) same = same && s("PROCESSING_DOC_STATUS") == D.Processing_doc_status;
        if (!same) {
            r.LoadDocType = ldtEdit;
            if (s("DOC_TYPE") != D.Doc_type) {
                // Another type: the stored body no longer fits; fetch it anew.
                typeChanged = true;
                bodyEmpty = true;
            }
        }
    }

    // A new text (a null Variant empties a stored text that is not XML).
    std::optional<Variant> newBody, newTicket;
    // A fetched text is kept only when it is XML; otherwise the row stays
    // without it, the reason is logged and the next run fetches it again.
    const auto xmlOrNothing = [&](const QString& Text, const char* What, bool StoredBad, std::optional<Variant>& Into) {
        const QString bad = XmlWellFormedError(Text);
        if (bad.isEmpty()) return true;
        // A failure to write the log is swallowed, because it must not keep the document's header
        // from being stored.
        try {
            TLogFile(QStringLiteral("MDLPBadAnswers"), int64_t(10000000))
                .AddStr(QString::fromUtf8(What) + QStringLiteral(" документа ") + D.Document_ID +
                        QStringLiteral(" не сохранен: ответ не является XML (") + bad + QStringLiteral("): ") + OutsideTextForMessage(Text));
        } catch (...) {
        }
        if (StoredBad) {
            Into = Variant::Null();
            if (r.LoadDocType == ldtNone) r.LoadDocType = ldtEdit;
        }
        return false;
    };
    // A changed header alone fetches nothing; the two inner tests decide. Example: an unchanged
    // outgoing row with a good body but no ticket gets in through ticketEmpty, skips the body,
    // requests the ticket and becomes an edit only if a usable one arrives.
    if (r.LoadDocType != ldtNone || DataRequired || bodyEmpty || (Out && ticketEmpty)) {
        if (DataRequired || bodyEmpty) {
            try {
                const QString b = QString::fromUtf8(m_client.GetDocument(ID_ORG, D.Document_ID, WF));
                // The XML test has to come first: it may put a null into newBody, and its false
                // result keeps the bad text from being stored. With DataRequired an identical body
                // is fetched but not written again, unless the type changed.
                if (xmlOrNothing(b, "Текст", bodyBad, newBody) &&
                    (b != storedBody || typeChanged)) {
                    newBody = Variant(b);
                    if (r.LoadDocType == ldtNone) r.LoadDocType = ldtEdit;
                }
            } catch (const EAbort&) {
                // A stop by the user must get past the next handler, which swallows errors. Any
                // other Exception leaves the body out and the header is still stored.
                throw;
            } catch (const Exception&) {
                // The completion pass of the next run tries again.
            }
        }
        // Only outgoing documents have a ticket. Its errors are handled apart from those of the
        // body, so one of the two can be stored when the other fails.
        if (Out && (DataRequired || ticketEmpty)) {
            try {
                const QString t = QString::fromUtf8(m_client.GetTicket(ID_ORG, D.Document_ID, WF));
                if (xmlOrNothing(t, "Тикет", ticketBad, newTicket) && t != storedTicket) {
                    newTicket = Variant(t);
                    if (r.LoadDocType == ldtNone) r.LoadDocType = ldtEdit;
                }
            } catch (const EAbort&) {
                throw;
            } catch (const Exception&) {
            }
        }
    }

    // With no difference and no new text the row is left alone; the commit below then only ends
    // the transaction.
    if (r.LoadDocType != ldtNone) {
        // An unprocessed document has no processing date yet, so an empty text is stored as null
        // and is not passed to the conversion.
        const Variant dateProcessed =
            D.Processed_Date.isEmpty() ? Variant::Null() : Variant::FromDateTime(FIXMSKDAteTime(D.Processed_Date));
        TLkParams p = {{QStringLiteral("document_id"), D.Document_ID},
                       {QStringLiteral("request_id"), D.Request_ID},
                       {QStringLiteral("date_mdlp_orig"), D.Date},
                       {QStringLiteral("date_mdlp"), Variant::FromDateTime(FIXMSKDAteTime(D.Date))},
                       {QStringLiteral("date_processed_mdlp_orig"), mdlpTextOrNull(D.Processed_Date)},
                       {QStringLiteral("date_processed_mdlp"), dateProcessed},
                       {QStringLiteral("sender"), D.Sender},
                       {QStringLiteral("sender_sys_id"), Out ? senderSys : D.Sender_sys_id},
                       {QStringLiteral("receiver"), D.Receiver},
                       {QStringLiteral("doc_type"), mdlpTextOrNull(D.Doc_type)},
                       {QStringLiteral("doc_status"), mdlpTextOrNull(D.Doc_status)},
                       {QStringLiteral("file_uploadtype"), mdlpTextOrNull(D.File_uploadtype)},
                       {QStringLiteral("doc_version"), mdlpTextOrNull(D.Doc_version)}};
        // Each name in cols serves as column and as parameter name, so every addition to cols
        // needs an entry of the same name in p. The insert and the update both build their SQL
        // from this list.
        QStringList cols = {"document_id", "request_id", "date_mdlp_orig", "date_mdlp", "date_processed_mdlp_orig",
                            "date_processed_mdlp", "sender", "sender_sys_id", "receiver"};
        if (!Out) {
            cols << "receiver_sys_id";
            p.push_back({QStringLiteral("receiver_sys_id"), receiverSys});
        }
        cols << "doc_type" << "doc_status" << "file_uploadtype" << "doc_version";
        if (Out) {
            cols << "processing_doc_status";
            p.push_back({QStringLiteral("processing_doc_status"), mdlpTextOrNull(D.Processing_doc_status)});
        }
        if (r.LoadDocType == ldtInsert) {
            cols << "document_data";
            // A body that could not be fetched, or was not XML, is stored as null. The row is
            // inserted all the same, and its null body is what lets the completion pass find it
            // again.
            p.push_back({QStringLiteral("document_data"), newBody ? *newBody : Variant::Null()});
            if (Out) {
                cols << "ticket_data";
                p.push_back({QStringLiteral("ticket_data"), newTicket ? *newTicket : Variant::Null()});
            }
            // Only an insert sets the organization; the update branch never adds this column.
            cols.prepend(QStringLiteral("id_orgs"));
            p.push_back({QStringLiteral("id_orgs"), Variant(ID_ORG)});
            QStringList names;
            for (const QString& c : cols) names << QLatin1Char(':') + c;
            r.ID = LkInt64(LkExec(m_db, &tr,
                                  QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(',') +
                                      QStringLiteral(") values (") + names.join(',') + QStringLiteral(") returning(id)"),
                                  p));
        } else {
            // An update keeps what was stored unless this load brought a new
            // body or ticket: emptying them would lose the documents and force
            // their processing again.
            if (newBody) {
                cols << "document_data";
                p.push_back({QStringLiteral("document_data"), *newBody});
            }
            if (Out && newTicket) {
                cols << "ticket_data";
                p.push_back({QStringLiteral("ticket_data"), *newTicket});
            }
            QStringList sets;
            for (const QString& c : cols) sets << c + QStringLiteral(" = :") + c;
            p.push_back({QStringLiteral("id"), Variant(r.ID)});
            LkExec(m_db, &tr, QStringLiteral("update ") + table + QStringLiteral(" set ") + sets.join(',') +
                                  QStringLiteral(" where id = :id"),
                   p);
        }
        // The exchange records of the marks follow the type.
        if (Out || typeChanged) {
            // Reached for any written outgoing row, but for an incoming one only when its type
            // changed. The comparison "is distinct from" also works with nulls: a null type
            // against 415 is updated, null against null is not, and rows that already match are
            // not rewritten.
            for (const char* side : {"in", "out"})
                LkExec(m_db, &tr,
                       QStringLiteral("update ") + QString::fromLatin1(side) +
                           QStringLiteral("_invoices_marks_io set doc_type = :doc_type where document_id = :document_id "
                                          "and doc_type is distinct from :doc_type"),
                       {{QStringLiteral("doc_type"), mdlpTextOrNull(D.Doc_type)}, {QStringLiteral("document_id"), D.Document_ID}});
        }
    }
    tr.Commit();
    return r;
}

// ---------------------------------------------------------------- runs

QList<int64_t> TMdlpJournals::orgs(int64_t ID_ORG)
{
    // 0 stands for all main organizations; RunMdlpJournal passes it for each of its runs.
    if (ID_ORG != 0) return {ID_ORG};
    return TOrgLookups(m_db).MDLPGetMainOrgs();
}

namespace {
// Holds a named lock for the run.
class TRunLock : public mdlpout::TBuildLock {
public:
    // Fixes the refusal text for all runs. incremental() and recheck() use the same name per
    // direction, so they exclude each other there, while an incoming and an outgoing run may go on
    // side by side.
    TRunLock(TFbDatabase* DB, const QString& Name) : TBuildLock(DB, Name, QStringLiteral("Операция уже проводится")) {}
};

// The stage list mixes organizations, so each header carries its own: loadHeader needs it for the
// requests, and the marker is kept per organization.
struct TStageRow {
    int64_t Org = 0;
    TDOCREC D;
};
}  // namespace

void TMdlpJournals::LoadIncomeJournal(int64_t ID_ORG, TMdlpJournalCounts& R, TWaitHandle* WF)
{
    // The type is only a filler here: for incoming documents incremental() neither filters by it
    // nor puts it into the marker name.
    incremental(false, ID_ORG, R, odtAllExceptCash, WF);
}
void TMdlpJournals::LoadOutcomeJournal(int64_t ID_ORG, TMdlpJournalCounts& R, TOutDocType T, TWaitHandle* WF)
{
    incremental(true, ID_ORG, R, T, WF);
}
void TMdlpJournals::ReLoadIncomeJournal(int64_t ID_ORG, TMdlpJournalCounts& R, bool ReloadDocs, TWaitHandle* WF)
{
    recheck(false, ID_ORG, R, ReloadDocs, WF);
}
// The document type is not passed on, so a recheck goes through receipts and all other outgoing
// documents alike.
void TMdlpJournals::ReLoadOutcomeJournal(int64_t ID_ORG, TMdlpJournalCounts& R, bool ReloadDocs, TOutDocType, TWaitHandle* WF)
{
    recheck(true, ID_ORG, R, ReloadDocs, WF);
}

// Works in three steps: collects the headers above each organization's marker, stores them from
// the oldest up while moving the marker, then reloads unfinished rows. Nothing is written during
// the first step, so a stop or error there leaves markers and rows as they were.
void TMdlpJournals::incremental(bool Out, int64_t ID_ORG, TMdlpJournalCounts& R, TOutDocType T, TWaitHandle* WF)
{
    // Cleared before the lock is taken, so a refused run reports zeros. The counts go straight
    // into the caller's object and therefore survive an exception; RunMdlpJournal shows them for
    // stopped and failed runs too.
    R = {};
    const QString prefix = Out ? QStringLiteral("Ошибка в MDLPLoadOutcomeJournal: ") : QStringLiteral("Ошибка в LoadIncomeJournal: ");
    // A refusal of the lock reaches the caller as it is.
    TRunLock lock(m_db, Out ? QStringLiteral("LoadOutcomeJournal") : QStringLiteral("LoadIncomeJournal"));
    try {
        const QList<int64_t> list = orgs(ID_ORG);
        const QString c1 = T == odtCash ? QStringLiteral("чеки тз") : QStringLiteral("кроме ТЗ");
        if (Out) advText(WF, QStringLiteral("Чтение реестра исход.документов (") +
                                 (T == odtCash ? QStringLiteral("чеки ТЗ") : QStringLiteral("кроме ТЗ")) + QStringLiteral(")"));
        TDBGenerators gens(m_db);
        QList<TStageRow> stage;
        for (int n = 0; n < list.size(); ++n) {
            const int64_t org = list[n];
            // No marker means that the organization's list is read to its end. The same happens
            // when the marked document is no longer in the list; rows already stored are then only
            // compared.
            const QString marker = gens.GetDBGenerator(Out ? OutcomeMarker(org, T) : IncomeMarker(org));
            QString head = Out ? QStringLiteral("Чтение реестра исход.документов (") + c1 + QStringLiteral(")")
                               : QStringLiteral("Чтение реестра вход.документов");
            if (list.size() >= 2)
                head += (Out ? QStringLiteral(" орг.(") : QStringLiteral(", орг.(")) + QString::number(n + 1) +
                        QStringLiteral(":") + QString::number(list.size()) + QStringLiteral(")");
            advText(WF, head);
            int64_t s = 0;
            bool reached = false;
            for (;;) {
                QString text;
                const TMdlpDocPage p = page(Out, org, s, WF, &text);
                for (size_t i = 0; i < p.Items->size(); ++i) {
                    TDOCREC d = parseElement(p, i, text, !Out);
                    // Keeps the half of the journal this run is for: with odtCash a 10511 passes
                    // and a 415 is skipped, otherwise the reverse. It stands before the marker
                    // test because the marker belongs to one half only.
                    if (Out && MdlpIsCashDocType(d.Doc_type) != (T == odtCash)) continue;
                    // The document stored last time has been reached. Stopping here relies on the
                    // server listing the newest documents first: everything further down is taken
                    // as known.
                    if (!marker.isEmpty() && marker == d.Document_ID) {
                        reached = true;
                        break;
                    }
                    // loadHeader makes the same substitution for itself, which also covers loadDoc
                    // and recheck(), where the header arrives as the server sent it.
                    if (!Out && d.Receiver_sys_id.isEmpty()) d.Receiver_sys_id = d.Sys_id;
                    if (Out && d.Sender_sys_id.isEmpty()) d.Sender_sys_id = d.Sys_id;
                    stage.append({org, d});
                }
                // Advances by the whole page, skipped documents included, because start_from
                // counts positions in the server's list and not staged rows.
                const int64_t got = int64_t(p.Items->size());
                s += got;
                advText(WF, head + QStringLiteral(", считано: ") + QString::number(s));
                checkStop(WF);
                // With a total of 250 the pages bring 100, 100 and 50, and the short one ends the
                // loop. With a total of 200 the position reaches the total after the second page,
                // which saves a request for an empty third one.
                if (reached || got == 0 || got < 100 || s >= p.Total) break;
            }
        }

        // Oldest first, so the marker is always the newest inserted.
        const QString stageHead = Out ? QStringLiteral("Чтение составов исход.документов (") + c1 + QStringLiteral(") (") +
                                            QString::number(stage.size())
                                      : QStringLiteral("Чтение составов вход.документов (") + QString::number(stage.size());
        advText(WF, stageHead + QStringLiteral(")"));
        if (WF) {
            WF->SetProgressBarMax(int(stage.size()));
            WF->SetProgressBarPosition(0);
        }
        // The list is staged newest first, so it is walked backwards. With a3, a2, a1 of one
        // organization followed by b2, b1 of another, the order is b1, b2, a1, a2, a3: each
        // organization still goes from old to new, as its marker needs.
        for (int i = int(stage.size()) - 1; i >= 0; --i) {
            checkStop(WF);
            QElapsedTimer t;
            t.start();
            const TStageRow& row = stage[i];
            const TLoadDocResultType res = loadHeader(Out, row.Org, row.D, false, WF);
            ++R.All;
            if (res.LoadDocType == ldtInsert) {
                ++R.Add;
                // The marker moves only after loadHeader has committed the row. If the run breaks
                // off in between, the next one merely meets the row again; the other order could
                // skip a document. A row that already existed does not move the marker.
                gens.SetDBGenerator(Out ? OutcomeMarker(row.Org, T) : IncomeMarker(row.Org), row.D.Document_ID);
            } else if (res.LoadDocType == ldtEdit) {
                ++R.Edit;
            }
            if (WF) WF->SetProgressBarPosition(int(stage.size()) - i);
            advText(WF, stageHead + (Out ? QStringLiteral(") (") : QStringLiteral("): (")) + seconds(t) + QStringLiteral(" c/1)"));
        }
        stage.clear();

        // Completion: rows in a non-final status, and recent rows still
        // without their body (or ticket).
        const QString head = Out ? QStringLiteral("Добор исходящих документов (") + c1 + QStringLiteral(")")
                                 : QStringLiteral("Добор входящих документов");
        advText(WF, head);
        // AND binds tighter than OR in SQL, so the date limits only the rows with a missing text;
        // a row in a non-final status is selected whatever its age. The query is not narrowed to
        // ID_ORG, and each row is loaded under its own id_orgs.
        const QString sql =
            Out ? QStringLiteral("select id,id_orgs,document_id from mdlp_outcome_docs where doc_type ") +
                      (T == odtAllExceptCash ? QStringLiteral(" not ") : QString()) +
                      QStringLiteral(" in ('10511','10531') and (doc_status not in "
                                     "('PROCESSED_DOCUMENT','FAILED_RESULT_READY','FAILED') or (document_data is null or "
                                     "ticket_data is null) and regdt_created>:dt)")
                : QStringLiteral("select id,id_orgs,document_id from mdlp_income_docs where doc_status not in "
                                 "('PROCESSED_DOCUMENT','FAILED_RESULT_READY','FAILED') or document_data is null and "
                                 "regdt_created>:dt");
        // Midnight of the same day six months back. Where that month is shorter, QDate takes its
        // last day, so 31 August leads to the end of February. Today is a callable member, which
        // lets the current date be replaced.
        const TDateTime dt = QDateToDateTime(DateTimeToQDate(Today()).addMonths(-6));
        const std::vector<TLkRow> rest = LkRows(m_db, nullptr, sql, {{QStringLiteral("dt"), Variant::FromDateTime(dt)}});
        const QString restHead = head + QStringLiteral(" (") + QString::number(rest.size());
        advText(WF, restHead + QStringLiteral(")"));
        if (WF) {
            WF->SetProgressBarMax(int(rest.size()));
            WF->SetProgressBarPosition(0);
        }
        int done = 0;
        for (const TLkRow& row : rest) {
            checkStop(WF);
            QElapsedTimer t;
            t.start();
            // A failed fetch of a body or ticket is swallowed in loadHeader, and the row stays for
            // a later run. A failed list query or a malformed header is not, and ends the whole
            // pass.
            const TLoadDocResultType res =
                loadDoc(Out, LkInt64(row[QStringLiteral("ID_ORGS")]), LkStr(row[QStringLiteral("DOCUMENT_ID")]), false, WF);
            ++R.All;
            if (res.LoadDocType == ldtInsert) ++R.Add;
            else if (res.LoadDocType == ldtEdit) ++R.Edit;
            if (WF) WF->SetProgressBarPosition(++done);
            advText(WF, restHead + (Out ? QStringLiteral(") (") : QStringLiteral("): (")) + seconds(t) + QStringLiteral(" c/1)"));
        }
        if (WF) WF->SetProgressBarPosition(0);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        RaiseWithPrefix(e, prefix);
    }
}

// Compares the server's whole list with the stored rows, one page per organization in turn. It has
// no marker to stop at and sets none, so documents it inserts leave the starting point of
// incremental() where it was.
void TMdlpJournals::recheck(bool Out, int64_t ID_ORG, TMdlpJournalCounts& R, bool ReloadDocs, TWaitHandle* WF)
{
    R = {};
    const QString prefix = Out ? QStringLiteral("Ошибка в MDLPLoadOutcomeJournal: ") : QStringLiteral("Ошибка в LoadIncomeJournal: ");
    // A refusal of the lock reaches the caller as it is.
    TRunLock lock(m_db, Out ? QStringLiteral("LoadOutcomeJournal") : QStringLiteral("LoadIncomeJournal"));
    try {
        const QList<int64_t> list = orgs(ID_ORG);
        if (Out) advText(WF, QStringLiteral("Проверка исход.документов"));
        // One position and one finished flag per organization, with the same indexes as list. The
        // position is both the next start_from and the number of documents handled, which progress
        // adds up.
        QList<int64_t> offset(list.size(), 0);
        QList<bool> done(list.size(), false);
        TDateTime earliest = Today();
        // Shows the earliest document date met so far, which tells how far back the walk has come.
        // A timer is passed only when bodies are reloaded, the slow case where the time per
        // document is of interest.
        const auto progress = [&](const QElapsedTimer* T) {
            int64_t passed = 0;
            for (int64_t o : offset) passed += o;
            QString s = FormatDateTime(QStringLiteral("dd/mm/yy"), earliest) + QStringLiteral(", пройдено: ") +
                        QString::number(passed) + QStringLiteral(", новых: ") + QString::number(R.Add) +
                        QStringLiteral(", исправлено: ") + QString::number(R.Edit);
            if (T) s += QStringLiteral(" (") + seconds(*T) + QStringLiteral(" c/1)");
            advText(WF, s);
        };
        for (;;) {
            bool any = false;
            for (int n = 0; n < list.size(); ++n) {
                if (done[n]) continue;
                any = true;
                QString text;
                const TMdlpDocPage p = page(Out, list[n], offset[n], WF, &text);
                for (size_t i = 0; i < p.Items->size(); ++i) {
                    QElapsedTimer t;
                    t.start();
                    const TDOCREC d = parseElement(p, i, text, !Out);
                    // ReloadDocs requests body and ticket even when they are stored; the row still
                    // counts as edited only if something differs.
                    const TLoadDocResultType res = loadHeader(Out, list[n], d, ReloadDocs, WF);
                    ++R.All;
                    if (res.LoadDocType == ldtInsert) ++R.Add;
                    else if (res.LoadDocType == ldtEdit) ++R.Edit;
                    ++offset[n];
                    // A date that cannot be parsed gives 0 and is left out; otherwise it would
                    // become the earliest date and stay on display.
                    const TDateTime dd = StrToDateTimeProtected(d.Date, 0);
                    if (dd != 0 && dd < earliest) earliest = dd;
                    if (ReloadDocs || res.LoadDocType != ldtNone) progress(ReloadDocs ? &t : nullptr);
                }
                // The end is known only by a short page. A list of exactly 200 documents therefore
                // takes a third request, which returns nothing and sets the flag.
                if (p.Items->size() < 100) done[n] = true;
                progress(nullptr);
                checkStop(WF);
            }
            // A full round in which each organization was already done ends the run; an empty
            // organization list ends it in the first round.
            if (!any) break;
        }
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        RaiseWithPrefix(e, prefix);
    }
}

// ---------------------------------------------------------------- interactive runs

QString MdlpJournalWaitCaption(TMdlpJournalRun Run, TOutDocType T)
{
    const QString k1 = T == odtCash ? QStringLiteral("(чеки ТЗ)") : QStringLiteral("(без чеков ТЗ)");
    switch (Run) {
    case mjrLoadIncome: return QStringLiteral("Идет обновление журнала входящих документов из МДЛП");
    case mjrReloadIncome: return QStringLiteral("Идет проверка входящих документов из МДЛП");
    case mjrLoadOutcome: return QStringLiteral("Идет обновление журнала исходящих документов из МДЛП ") + k1;
    case mjrReloadOutcome: return QStringLiteral("Идет проверка исходящих документов из МДЛП ") + k1;
    }
    // Reached only for a value outside the enum, since each case above returns.
    return QString();
}

// Runs one journal operation for all main organizations and turns its outcome into a report. An
// Exception becomes a message in the report and does not reach the caller.
TMdlpRunReport RunMdlpJournal(TMdlpJournals& J, TMdlpJournalRun Run, TOutDocType T, bool ReloadDocs, TWaitHandle* WF)
{
    const QString k1 = T == odtCash ? QStringLiteral("(чеки ТЗ)") : QStringLiteral("(без чеков ТЗ)");
    TMdlpRunReport r;
    // The text for runs that do not finish. The success header is set beforehand and replaced at
    // the end if the run was stopped, refused or failed.
    QString failHeader;
    switch (Run) {
    case mjrLoadIncome:
        r.Header = QStringLiteral("Чтение журнала входящих документов завершено");
        r.DisplayTime = 0;
        failHeader = QStringLiteral("Чтение журнала входящих документов");
        break;
    case mjrReloadIncome:
        r.Header = QStringLiteral("Чтение журнала входящих документов завершено");
        failHeader = QStringLiteral("Чтение журнала входящих документов");
        break;
    case mjrLoadOutcome:
        r.Header = QStringLiteral("Чтение журнала исходящих документов ") + k1 + QStringLiteral(" завершено");
        failHeader = QStringLiteral("Чтение журнала исходящих документов ") + k1;
        break;
    case mjrReloadOutcome:
        r.Header = QStringLiteral("Чтение журнала исходящих документов завершено ") + k1;
        r.DisplayTime = 0;
        failHeader = QStringLiteral("Чтение журнала исходящих документов ") + k1;
        break;
    }
    try {
        switch (Run) {
        case mjrLoadIncome: J.LoadIncomeJournal(0, r.Counts, WF); break;
        case mjrReloadIncome: J.ReLoadIncomeJournal(0, r.Counts, ReloadDocs, WF); break;
        case mjrLoadOutcome: J.LoadOutcomeJournal(0, r.Counts, T, WF); break;
        case mjrReloadOutcome: J.ReLoadOutcomeJournal(0, r.Counts, ReloadDocs, T, WF); break;
        }
        // Success leaves from inside the try block, so the lines after the handlers run only for
        // the other outcomes.
        r.Message = r.Counts.Text();
        return r;
    } catch (const EAbort&) {
        r.Outcome = mroStopped;
        // Handlers are tried in order, so the specific ones have to stay ahead of the one for
        // Exception. Each adds the counts, because documents stored before the break remain in the
        // database.
        r.Message = QStringLiteral("Операция остановлена пользователем\r\n") + r.Counts.Text();
    } catch (const ELockParam& e) {
        r.Outcome = mroLocked;
        r.Message = e.Message() + kMdlpJournalsCRLF + r.Counts.Text();
    } catch (const Exception& e) {
        r.Outcome = mroError;
        r.Message = e.Message() + kMdlpJournalsCRLF + r.Counts.Text();
    }
    r.Header = failHeader;
    r.DisplayTime = -1;
    return r;
}
