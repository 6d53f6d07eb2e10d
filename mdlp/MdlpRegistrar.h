#pragma once
// The client of the shop's withdrawal registrar ("РВ"): one HTTP request
// with the workstation's settings (RRQueryData, which never raises), the
// marks of outgoing invoices sent as one task with their exchange records
// (SendMarksToRR), and the task's result written into every mark's record
// (CheckMarksRRStatus).
//
// The registrar is reached over TLS with its certificate verified: by the
// system's list, or by the file pinned in "mdlp"/"RRCERTFILE" (its host name
// is then not compared).
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TFbDatabase;
class TWaitHandle;

struct TRRStatus {
    int Status = 0;  // the HTTP status, or -1..-5 (see RRQueryData)
    QString TExt;
};

struct TRRConfig {
    bool Active = false;  // RRACTIVE
    QString Address;      // RRADDRESS
    QString User;         // RRUSER, "login:password"
    QString CertFile;     // RRCERTFILE
};
TRRConfig RRConfigFromSettings();

// The registrar's texts of its error codes; "" for other codes.
QString GetRRDeviceErrorText(int Code);
QString GetRRFlcErrorText(int Code);

// The task sent for the marks: the request id, its moment (UTC text), the
// invoice's number and the entries (the mark's full code and its stored
// quantity as numerator and denominator).
struct TRRMark {
    QString Barcode;
    int64_t Quantity = 1, QuantityDnmr = 1;
};
QString RRTaskText(const QString& DocID, const QString& DT, const QString& NumberDoc, const QList<TRRMark>& Marks);

class TRRClient {
public:
    TRRClient(TFbDatabase* DB, TRRConfig Config) : m_db(DB), m_config(std::move(Config)) {}

    // The address a URL goes to ("" when RRADDRESS is needed and empty).
    QString AddressOf(const QString& URL) const;
    // -1 a failure or the stop, -2 off, -3 no user, -4 no address, -5 no
    // reply within Timeout seconds (at least 10).
    void RRQueryData(const QString& Method, const QString& URL, const QString& PostData, TWaitHandle* Wait, int Timeout,
                     TRRStatus& Status);
    // Raises with the registrar's texts; EAbort when a question is declined
    // or the stop is found pressed between two requests.
    void SendMarksToRR(const QList<int64_t>& MarkIDs, TWaitHandle* Wait = nullptr);
    void CheckMarksRRStatus(const QStringList& RequestIDs, TWaitHandle* Wait = nullptr);

    // The question before a repeated send (true: go on). Without one the
    // answer is no.
    std::function<bool(const QString& Question)> Confirm;
    // The pause between two status queries (3 s) and the time-out step (1 s).
    int PollPauseMs = 3000;
    int StepMs = 1000;
    // The request id of the last task sent.
    QString LastRequestID;

private:
    TFbDatabase* m_db;
    TRRConfig m_config;
};
