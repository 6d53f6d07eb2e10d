// The search of marks by filter ("cises/search") of the True API client,
// page by page into a client dataset or a dBase table.
#include "marking/GisMTClient.h"
#include "core/OutsideText.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Wait.h"

#include <QDir>
#include <memory>
#include <QUuid>

namespace {

// Runs a paged mark search and writes the found marks as rows of a dataset. The filter structure
// is first turned into JSON by small helpers that leave out unset criteria; the search then
// prepares an empty table, requests page after page with that same filter, and appends one row per
// result element. The key of the last row read is carried from page to page and tells the server
// where to continue. User stops and stalled paging end the search with a stop message, while
// errors are logged and raised again with a prefix.
const char* const kSearchLog = "getcisinfomulti";

TJson textArray(const QStringList& List)
{
    // Starting from an explicit array makes an empty list come out as [] instead of null.
    TJson a = TJson::array();
    for (const QString& s : List)
        a.push_back(s.toStdString());
    return a;
}

void period(TJson& Filter, const char* Name, TDateTime Min, TDateTime Max)
{
    // A date of 0 means the bound is not given. With only Min set to 5 March 2024 the member holds
    // just "from": "2024-03-05T00:00:00.000Z"; a Max of the same day adds "to":
    // "2024-03-05T23:59:59.999Z", so the last day is included whole.
    if (Min == 0 && Max == 0)
        return;
    TJson p = TJson::object();
    if (Min != 0)
        p["from"] = (FormatDateTime(QStringLiteral("yyyy-mm-dd"), Min) + QStringLiteral("T00:00:00.000Z")).toStdString();
    if (Max != 0)
        p["to"] = (FormatDateTime(QStringLiteral("yyyy-mm-dd"), Max) + QStringLiteral("T23:59:59.999Z")).toStdString();
    Filter[Name] = p;
}

void gisMTSearchFlag(TJson& Filter, const char* Name, int Value)
{
    // Three states in one integer: a negative value leaves the criterion out, 1 writes true, and 0
    // or another non-negative value writes false.
    if (Value >= 0)
        Filter[Name] = Value == 1;
}

void list(TJson& Filter, const char* Name, const QStringList& Value)
{
    // An empty list adds no member at all, so the request does not carry an empty criterion.
    if (!Value.isEmpty())
        Filter[Name] = textArray(Value);
}

void text(TJson& Filter, const char* Name, const QString& Value)
{
    if (!Value.isEmpty())
        Filter[Name] = Value.toStdString();
}

// Re-enables the dataset's controls on every way out.
struct ControlsOff {
    // May be null: the search creates this guard before it checks its dataset argument, hence the
    // tests in the constructor and destructor.
    TDataSet* DS;
    explicit ControlsOff(TDataSet* D) : DS(D) { if (DS) DS->DisableControls(); }
    ~ControlsOff() { if (DS) DS->EnableControls(); }
};

}  // namespace

TJson GisMTSearchFilterJson(const TGisMTSearchFilter& F)
{
    TJson f = TJson::object();
    period(f, "emissionDatePeriod", F.MinDateEmission, F.MaxDateEmission);
    period(f, "applicationDatePeriod", F.MinDateApplication, F.MaxDateApplication);
    period(f, "productionDatePeriod", F.MinDateProduction, F.MaxDateProduction);
    period(f, "introducedDatePeriod", F.MinDateIntroduced, F.MaxDateIntroduced);
    list(f, "gtins", F.Gtins);
    list(f, "producerInns", F.ProducerInns);
    list(f, "generalPackageTypes", F.GeneralPackageTypes);
    list(f, "turnoverTypes", F.TurnoverTypes);
    text(f, "tnVed", F.TNVed);
    text(f, "tnVed10", F.TNVed10);
    list(f, "emissionTypes", F.EmissionTypes);
    gisMTSearchFlag(f, "isAggregated", F.IsAggregated);
    gisMTSearchFlag(f, "isStatusExtNull", F.IsStatusExtNull);
    // Unlike the other lists this one is written even when empty; the search refuses a filter
    // without groups before it gets here.
    f["productGroups"] = textArray(F.GoodsGroups);
    list(f, "eliminationReasons", F.Actions);
    text(f, "prVetDoc", F.VetDoc);
    gisMTSearchFlag(f, "haveChildren", F.HaveChildren);
    gisMTSearchFlag(f, "serviceProviderIdPresented", F.ServiceProviderIsPresented);
    list(f, "serviceProviderTypes", F.ServiceProviderTypes);
    list(f, "orderIds", F.Orders);
    if (!F.CisStatus.isEmpty()) {
        TJson states = TJson::array();
        // Each status becomes an object of its own: the statuses A and B give
        // [{"status":"A"},{"status":"B"}].
        for (const QString& s : F.CisStatus)
            states.push_back({{"status", s.toStdString()}});
        f["states"] = states;
    }
    return f;
}

// Rows posted before a stop or an error stay in the dataset, so a caller can be left with a
// partial result. StopMessage is filled for a user stop or stalled paging; a search that reaches
// the last page leaves it empty.
void TGisMTClient::GetCisInfoMulti(const TGisMTSearchFilter& Filter, TMyWait* WF, TDataSet* ResultDataSet,
                                   QString& StopMessage)
{
    StopMessage.clear();
    ControlsOff off(ResultDataSet);
    const bool debug = AppFlagExists(QStringLiteral("DEBUG"));
    const QString log = QString::fromLatin1(kSearchLog);
    try {
        if (Filter.GoodsGroups.isEmpty())
            throw EGISMT(QStringLiteral("Не указаны коды групп"));
        if (!ResultDataSet)
            throw EGISMT_LOGICAL(QStringLiteral("Не указан Dataset"));
        auto* dbf = dynamic_cast<TDbf*>(ResultDataSet);
        // The old table goes first, because the field definitions are replaced next and a new
        // table is created from them.
        if (dbf)
            DeleteDbfTable(dbf);
        GisMTDefineColumns(ResultDataSet, GisMTCisSearchColumns());
        if (dbf) {
            // Without a table name a temporary one is made up; the GUID in it keeps parallel
            // searches from sharing a file.
            if (dbf->TableName.isEmpty()) {
                dbf->FilePath.clear();
                dbf->TableName = QDir(GetTempFolder()).filePath(
                    QStringLiteral("DEDORAZ") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                    QStringLiteral(".DBF"));
            }
            dbf->TableLevel = 7;
            dbf->IndexDefs.clear();
            dbf->SetFiltered(false);
            dbf->CreateTable();
        } else if (auto* cds = dynamic_cast<TClientDataSet*>(ResultDataSet)) {
            // With the change log off, the appended rows are not also kept as pending changes,
            // which would cost memory on a large result.
            cds->LogChanges = false;
            cds->CreateDataSet();
        } else {
            return;
        }
        GisMTDisplaySettings(ResultDataSet);
        const TJson filter = GisMTSearchFilterJson(Filter);
        const TGisMTNameByINN names = GisMTDbNameByINN();
        QString lastSgtin, lastEmission;
        for (;;) {
            if (WF) {
                if (CheckStop(WF)) {
                    StopMessage = QStringLiteral("Остановлено пользователем");
                    return;
                }
                WF->SetAdvancedText(QStringLiteral("Добавлено записей: ") + QString::number(ResultDataSet->RecordCount()));
            }
            TJson pagination = TJson::object();
            pagination["perPage"] = 100;
            // The first request carries no key and so starts from the beginning. Later ones send
            // the code and emission date of the last row read, which must travel as a pair.
            if (!lastSgtin.isEmpty()) {
                pagination["lastEmissionDate"] = lastEmission.toStdString();
                pagination["sgtin"] = lastSgtin.toStdString();
            }
            pagination["direction"] = 0;
            TJson request = TJson::object();
            request["filter"] = filter;
            request["pagination"] = pagination;
            const QString body = QString::fromUtf8(JsonWriteBytes(request));
            if (debug)
                SaveToLog(log, QStringLiteral("Запрос: ") + body);
            const QString reply = HTTPMethod(Filter.ID_ORG, QStringLiteral("cises/search"), body, {}, 4);
            if (debug)
                SaveToLog(log, QStringLiteral("Ответ: ") + OutsideTextForLog(reply));
            TJson j;
            try {
                j = JsonParse(reply.toUtf8());
            } catch (const EJsonError&) {
                throw EGISMT_LOGICAL(QStringLiteral("Ошибка парсинга ответа"));
            }
            if (!j.is_object())
                throw EGISMT_LOGICAL(QStringLiteral("Ошибка парсинга ответа"));
            if (const QString e = GisMTReplyError(j); !e.isEmpty())
                throw EGISMT_LOGICAL(GisMTServerErrorText(e));
            // Both members are required: without the page flag the loop could not tell whether to
            // go on, so a reply lacking it is an error and not the end of the data.
            if (!j.contains("isLastPage"))
                throw EGISMT_LOGICAL(QStringLiteral("Не найден элемент isLastPage"));
            const bool lastPage = GisMTFlag(j["isLastPage"]) == 1;
            if (!j.contains("result"))
                throw EGISMT_LOGICAL(QStringLiteral("Не найден элемент result"));
            const TJson& result = j["result"];
            if (!result.is_array())
                throw EGISMT_LOGICAL(QStringLiteral("Элемент result не является массивом"));
            // Remembers the key before the page is read, to see afterwards whether the page moved
            // it. The line break keeps the two parts apart in the comparison.
            const QString keyBefore = lastSgtin + u'\n' + lastEmission;
            for (const TJson& e : result) {
                if (CheckStop(WF)) {
                    StopMessage = QStringLiteral("Остановлено пользователем");
                    return;
                }
                ResultDataSet->Append();
                // A row that fails while being filled is cancelled, so the dataset is not left in
                // insert state, and the error then ends the whole search.
                try {
                    if (!e.is_object())
                        throw EGISMT_LOGICAL(QStringLiteral("Неожиданный элемент result (не объект)"));
                    GisMTFillColumns(ResultDataSet, e, GisMTCisSearchColumns(), names);
                    // An element without "sgtin" keeps the key of the one before.
                    if (e.contains("sgtin")) {
                        // If the element has no emission date, the new code is paired with the
                        // date of an earlier element.
                        lastSgtin = GisMTText(e["sgtin"]);
                        if (e.contains("emissionDate"))
                            lastEmission = GisMTText(e["emissionDate"]);
                    }
                    ResultDataSet->Post();
                } catch (...) {
                    if (ResultDataSet->State() == dsInsert || ResultDataSet->State() == dsEdit)
                        ResultDataSet->Cancel();
                    throw;
                }
            }
            // Tested before the stall check, so an empty last page is a normal end without a stop
            // message.
            if (lastPage)
                return;
            // A page that is empty, or that leaves the key where it was,
            // would be asked again and again.
            if (result.empty() || lastSgtin + u'\n' + lastEmission == keyBefore) {
                StopMessage = QStringLiteral("Сервер вернул пустую страницу, поиск остановлен");
                return;
            }
        }
    } catch (const std::exception& e) {
        const QString text = GisMTErrorText(e);
        SaveToLog(log, QStringLiteral("ошибка: ") + text);
        const QString message = QStringLiteral("Ошибка (TGisMTUtils.GetCisInfoMulti): ") + text;
        // The clone keeps the exception's class, so callers can still tell an EGISMT_LOGICAL from
        // other errors while the text gains the prefix. A standard exception that is not of the
        // Exception family becomes an EGISMT.
        if (const auto* ex = dynamic_cast<const Exception*>(&e)) {
            std::unique_ptr<Exception> c(ex->Clone());
            c->SetMessage(message);
            c->Raise();
        }
        throw EGISMT(message);
    }
}
