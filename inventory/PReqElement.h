#pragma once
// Requests to suppliers ("Заявка"): the directory element over OUT_PREQ and
// its rows OUT_PREQ_ROWS, and the sending of a ready request through the
// supplier's export script, with a PDF of the request when the supplier (or
// the price list the request was made from) names a report.
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "refbooks/RefElement.h"

// Sending a request that is not marked ready.
ORV_DECLARE_EXCEPTION(ExceptionCantUse, Exception, "Заявка не оформлена")
// Another sending runs somewhere over the database.
ORV_DECLARE_EXCEPTION(EPReqSendBusy, Exception, "В данный момент уже идет отправка заявок")
// The request went out (its date_sent written) and the additional script failed.
ORV_DECLARE_EXCEPTION(EPReqAdvScriptFailed, Exception, "Заявка отправлена, дополнительный скрипт завершился с ошибкой")

class tk5RefElementPReq : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementPReq(QObject* Owner = nullptr);
    QString TableName() const override { return QStringLiteral("OUT_PREQ"); }
    QString TableNameDetail() const override { return QStringLiteral("OUT_PREQ_ROWS"); }
    QString SQLText() override;
    QString SQLTextDetail() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditPReqForm"); }
    QString GetEditFormClassDetail() override { return QStringLiteral("TEditPReqDetailForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefPReqsForm"); }
    QString GetMasterIDName() override { return QStringLiteral("ID_OUT_PREQ"); }
    QString GetNameValue() override { return AsString(QStringLiteral("NUMBER_DOC")); }
    // A request and its rows are saved over what another workstation saved
    // since they were read only by refusing (RefElement.h).
    bool IsDocument() const override { return true; }
    QString DocumentCaption(bool Detail) override;

    // date_sent of the current request, 0 when not sent; writing stores it
    // (null for 0) at once, alone (the request's other values as the last
    // save left them), and reads the row again.
    TDateTime DateSent() const;
    void SetDateSent(TDateTime Value);

    // Sends the current request: the lock "ExportOnePreq", the checks, the
    // supplier's (or price list's) address, script and report, the PDF, the
    // script, date_sent, then the additional script. Everything goes to the
    // log "ExportOnePreq"; failures raise with their message.
    void ExportOnePreq();
};

// The header list query without conditions, and the row query of :id.
QString PReqHeadersSQL();
QString PReqRowsSQL();

// The IDs of ready, unsent requests that have an address and a script.
QList<int64_t> NotSentOutPreqs();

// Sends every ready, unsent request; ShowWait shows "Идет экспорт заявок".
// A failing request is logged and the next one goes on; at the end
// "Отправлено N заявок" is shown, or, when any failed, "Не отправлено
// заявок: <N> из <M> (см. журнал ExportOnePreq)" is raised. A sending
// already running elsewhere stops the run at once. Returns the number sent.
int ExportAllNotSentOutPreqs(bool ShowWait = true);

// The right of the requests window.
void RegisterPReqRights();
// The script procedure ExportAllNotSentOutPreqs (category "Orvanta").
void RegisterPReqScriptModule();
