#pragma once
// The service's registries of packs (SGTIN) and boxes (SSCC) read into a
// caller's client datasets: our own registry by a filter or a list, the
// public registry by a list, a box's place and content in our registry and
// its whole tree in the public one. Our own organisations are found in the
// database by the service's identifiers; the packs of our own registry can
// carry what our invoices know of them.
//
// Errors raise EMDLP (or the request core's own classes) with the
// operation's prefix; the wait's stop between requests ends with EAbort.
#include <QHash>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class MdlpClient;
class TClientDataSet;
class TFbDatabase;
class TWaitHandle;

// The statement of what our invoices know of one pack (:SGTIN, :SYS_ID).
QString MdlpOwnDocInfoSQL(bool Pow10AsDecimal);

// Our registry, page by page. Filter is the inside of the filter object
// (quoted keys and values joined by commas). Datasets are defined and
// created only when not active; FailedCDS and WF may be null.
// WithDrawalTypeFilter 0: all; OurInfoStatusFilter 0..6 (only with AddOurInfo).
void GetSGTINS(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& Filter, int WithDrawalTypeFilter,
               bool AddOurInfo, int OurInfoStatusFilter, TClientDataSet* ResultCDS, TClientDataSet* FailedCDS, int& CNT,
               int& CNTOUT, int& CNTTotal, TWaitHandle* WF = nullptr, bool Pow10AsDecimal = false);
// Our registry for a list, 500 codes a request; the counts of the last one.
void GetSGTINByList(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QStringList& SGTINList, bool AddOurInfo,
                    int OurInfoStatus, TClientDataSet* ResultCDS, TClientDataSet* FailedCDS, int& CNT, int& CNTOUT,
                    int& CNTTotal, TWaitHandle* WF = nullptr, bool Pow10AsDecimal = false);
// The public registry for a list, 500 codes a request; ResultData gets the
// replies joined by line breaks.
void GetSGTINSByListPublic(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QStringList& SGTINList,
                           TClientDataSet* ResultCDS, TClientDataSet* FailedCDS, QString& ResultData,
                           TWaitHandle* WF = nullptr);
// What the public registry tells of each code of a list (the same requests
// and checks as GetSGTINSByListPublic, without a dataset): by code, its
// batch (series) and the branch that holds it. A code the registry did not
// name is absent.
struct TPublicSgtin {
    QString Batch, BranchID;
};
QHash<QString, TPublicSgtin> GetSGTINSPublicFacts(MdlpClient& Client, int64_t ID_ORG, const QStringList& SGTINList,
                                                  TWaitHandle* WF = nullptr);

// The public registry's series of many packs, asked in parts of 500 codes
// (one request each, in order, as GetSGTINSPublicFacts asks them): the first
// part is waited for at construction (its failure raised there), the others
// come in on a thread of their own while the caller works on the codes it
// has. Series waits for its code's part and raises that part's failure; a
// code outside the list has no series. Done waits for every part (before the
// client is used otherwise). Destruction stops after the part in flight.
class TPublicSeriesAhead {
public:
    // One request: the series of each code the registry named.
    using TFetch = std::function<QHash<QString, QString>(const QStringList& Part)>;
    TPublicSeriesAhead(const QStringList& Codes, TFetch Fetch, int PartSize = 500);
    TPublicSeriesAhead(MdlpClient& Client, int64_t ID_ORG, const QStringList& Codes);
    ~TPublicSeriesAhead();
    TPublicSeriesAhead(const TPublicSeriesAhead&) = delete;
    TPublicSeriesAhead& operator=(const TPublicSeriesAhead&) = delete;
    QString Series(const QString& Code);
    void Done();

private:
    void fetchRest();
    TFetch m_fetch;
    QList<QStringList> m_parts;
    QHash<QString, int> m_partOf;  // each code's first part
    QHash<QString, QString> m_series;
    int m_ready = 0;  // parts answered, in order
    std::exception_ptr m_failure;  // of part m_ready
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_thread;
};

// The checks of a box code before any request: the Russian message, or ""
// when the code may be asked for. Length is counted on the text given.
QString MdlpSSCCError(const QString& SSCC);

// A box in our registry: the boxes above (ParentSSCC may be null, its rows
// last to first), the boxes below it and the packs lying in it. A box the
// service does not know leaves the datasets empty.
void GetSSCCDown(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& SSCC,
                 TClientDataSet* ResultCDSDownSSCC, TClientDataSet* ResultCDSDownSGTIN,
                 TClientDataSet* ResultCDSParentSSCC, TWaitHandle* WF = nullptr);
// A box's whole tree in the public registry, above and below.
void GetSSCCDownPublic(MdlpClient& Client, TFbDatabase* DB, int64_t ID_ORG, const QString& SSCC,
                       TClientDataSet* ResultCDSParent, TClientDataSet* ResultCDSDown, TWaitHandle* WF = nullptr);
