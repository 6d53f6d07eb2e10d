// The look-ups of marks of the True API client: the current information of
// marks ("cises/info"), the history of a mark ("cises/history") and the
// structure of a box.
#include "marking/GisMTClient.h"
#include "core/OutsideText.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Encoding.h"
#include "core/LogFile.h"

namespace {

const char* const kCisInfoLog = "getcisinfo";

// The reply's "error_message" (else "errorMessage") as the server's error;
// without either, Otherwise.
[[noreturn]] void raiseReplyError(const TJson& Reply, const QString& Otherwise)
{
    // An empty error text counts as no error, so a reply with "error_message": "" falls through to
    // Otherwise. Both ways out throw EGISMT_LOGICAL, and callers rely on never coming back from
    // here.
    if (const QString e = GisMTReplyError(Reply); !e.isEmpty())
        throw EGISMT_LOGICAL(GisMTServerErrorText(e));
    throw EGISMT_LOGICAL(Otherwise);
}

// Appends a row, fills it and posts it (a row still in editing is cancelled
// when filling fails).
template <typename Fill>
void appendRow(TDataSet* DS, Fill&& F)
{
    DS->Append();
    try {
        F();
        DS->Post();
    } catch (...) {
        // The state is tested because the failure may come after the row has left editing, when
        // there is nothing to cancel. The rethrow stops the caller's loop; rows posted before this
        // one stay in the dataset.
        if (DS->State() == dsInsert || DS->State() == dsEdit)
            DS->Cancel();
        throw;
    }
}

}  // namespace

// The arguments are checked first, then ResultCDS is rebuilt, and then the request is sent. A
// failed request therefore leaves an open dataset with its columns but no rows. ResultText is set
// as soon as the answer arrives, so the raw reply remains available when parsing or filling fails
// later.
void TGisMTClient::GetCISInfo(int64_t ID_ORG, const QString& GroupCode, const QStringList& BarcodeArr,
                              TClientDataSet* ResultCDS, QString& ResultText)
{
    ResultText.clear();
    const bool debug = AppFlagExists(QStringLiteral("DEBUG"));
    try {
        if (GroupCode.isEmpty())
            throw EGISMT(QStringLiteral("Не указан код группы"));
        if (BarcodeArr.isEmpty())
            throw EGISMT_LOGICAL(QStringLiteral("Не указаны марки"));
        TJson codes = TJson::array();
        for (const QString& b : BarcodeArr)
            codes.push_back(TGisMTUtils::ExtractCIS(b).toStdString());
        if (!ResultCDS)
            throw EGISMT_LOGICAL(QStringLiteral("Не указан Dataset"));
        GisMTDefineColumns(ResultCDS, GisMTCisInfoColumns());
        // With the change log off, the rows loaded below are not recorded as pending edits of the
        // dataset.
        ResultCDS->LogChanges = false;
        ResultCDS->CreateDataSet();
        GisMTDisplaySettings(ResultCDS);
        const QString body = QString::fromUtf8(JsonWriteBytes(codes));
        const QString url = QStringLiteral("cises/info?pg=") + GroupCode;
        if (debug)
            SaveToLog(QString::fromLatin1(kCisInfoLog), QStringLiteral("Запрос: ") + url + QStringLiteral(", POSTDATA: ") + body);
        ResultText = HTTPMethod(ID_ORG, url, body, {}, 3);
        if (debug)
            SaveToLog(QString::fromLatin1(kCisInfoLog), QStringLiteral("Ответ: ") + OutsideTextForLog(ResultText));
        TJson reply;
        try {
            // Broken JSON gets the same message as a reply that is not an array, so the caller has
            // one kind of failure to handle.
            reply = JsonParse(ResultText.toUtf8());
        } catch (const EJsonError&) {
            throw EGISMT_LOGICAL(QStringLiteral("Неожиданный ответ сервера (не массив)"));
        }
        if (!reply.is_array())
            raiseReplyError(reply, QStringLiteral("Неожиданный ответ сервера (не массив)"));
        const TGisMTNameByINN names = GisMTDbNameByINN();
        const TGisMTColumns& cols = GisMTCisInfoColumns();
        // Takes the last two columns of the table, CIS_ERROR_MESSAGE and CIS_ERROR_CODE, by
        // position. A column added after them in GisMTCisInfoColumns would shift this pair, and
        // skip below would have to follow.
        const TGisMTColumns errors(cols.end() - 2, cols.end());
        const QStringList skip = {QStringLiteral("CIS_ERROR_MESSAGE"), QStringLiteral("CIS_ERROR_CODE")};
        for (const TJson& e : reply) {
            appendRow(ResultCDS, [&] {
                if (!e.is_object())
                    throw EGISMT_LOGICAL(QStringLiteral("Неожиданный элемент ответа (не объект)"));
                // Each row is filled in two passes: the error pair from the element itself, then
                // the other columns from its nested "cisInfo". The skip list keeps the second pass
                // from overwriting the error pair. An element without "cisInfo" still gives a row,
                // holding just the error columns.
                GisMTFillColumns(ResultCDS, e, errors, names);
                if (const TJson* info = GisMTMember(e, {"cisInfo"}); info && info->is_object())
                    GisMTFillColumns(ResultCDS, *info, cols, names, skip);
            });
        }
    } catch (const std::exception& e) {
        SaveToLog(QString::fromLatin1(kCisInfoLog), QStringLiteral("ошибка: ") + QString::fromUtf8(e.what()));
        // Must be called from within the handler, since it rethrows the current exception to find
        // out its type.
        GisMTRethrowPrefixed(QStringLiteral("GetCISInfo"));
    }
}

void TGisMTClient::GetCISHistory(int64_t ID_ORG, const QString& Barcode, TClientDataSet* ResultCDS, QString& ResultText)
{
    ResultText.clear();
    try {
        // A blank barcode and one from which ExtractCIS gets nothing are refused separately, so
        // the message tells which happened. Both checks come before the dataset is touched.
        if (Barcode.trimmed().isEmpty())
            throw EGISMT_LOGICAL(QStringLiteral("Не указана марка"));
        const QString cis = TGisMTUtils::ExtractCIS(Barcode);
        if (cis.isEmpty())
            throw EGISMT_LOGICAL(QStringLiteral("Не указана марка, либо невозможно извлечь КИЗ"));
        if (!ResultCDS)
            throw EGISMT_LOGICAL(QStringLiteral("Не указан Dataset"));
        GisMTDefineColumns(ResultCDS, GisMTCisHistoryColumns());
        ResultCDS->CreateDataSet();
        GisMTDisplaySettings(ResultCDS);
        const QString encoded = URLEncodeForm(cis);
        TJson body = TJson::object();
        body["cis"] = encoded.toStdString();
        ResultText = HTTPMethod(ID_ORG, QStringLiteral("cises/history?cis=") + encoded,
                                QString::fromUtf8(JsonWriteBytes(body)), {}, 3);
        TJson reply;
        try {
            reply = JsonParse(ResultText.toUtf8());
        } catch (const EJsonError&) {
            throw EGISMT_LOGICAL(QStringLiteral("Неожиданный ответ сервера (не массив)"));
        }
        if (!reply.is_array())
            raiseReplyError(reply, QStringLiteral("Неожиданный ответ сервера (не массив)"));
        const TGisMTNameByINN names = GisMTDbNameByINN();
        for (const TJson& e : reply)
            appendRow(ResultCDS, [&] {
                if (!e.is_object())
                    throw EGISMT_LOGICAL(QStringLiteral("Неожиданный элемент ответа (не объект)"));
                // The members of a history record lie directly in the element, so one pass is
                // enough here, without the nested object that GetCISInfo reads.
                GisMTFillColumns(ResultCDS, e, GisMTCisHistoryColumns(), names);
            });
    } catch (...) {
        GisMTRethrowPrefixed(QStringLiteral("GetCISHistory"));
    }
}

// Failures come back in two ways: bad arguments throw EGISMT before anything is sent, while errors
// of the request or its reading are put into ErrorMessage of the result. A caller has to handle
// both.
TGisMTBoxInfo TGisMTClient::GetBoxInfo(int64_t ID_ORG, const QString& GroupCode, const QString& Box, TMyWait*)
{
    if (GroupCode.isEmpty())
        throw EGISMT(QStringLiteral("Не указан код группы"));
    if (Box.isEmpty())
        throw EGISMT(QStringLiteral("Не указан запрашиваемый код аггрегации"));
    if (!GisMTValidBoxCode(Box))
        throw EGISMT(QStringLiteral("Некорректный код аггрегации (должны быть только цифры)"));
    TGisMTBoxInfo r;
    try {
        TJson body = TJson::array();
        body.push_back(Box.toStdString());
        r = GisMTReadBoxInfo(
            HTTPMethod(ID_ORG, QStringLiteral("cises/info?pg=") + GroupCode, QString::fromUtf8(JsonWriteBytes(body)), {}, 3));
    } catch (const std::exception& e) {
        // When HTTPMethod throws, the assignment to r has not happened, so the result holds
        // nothing but this message.
        r.ErrorMessage = GisMTErrorText(e);
    }
    return r;
}
