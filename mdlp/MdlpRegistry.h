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
#include <cstdint>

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
