#pragma once
// The search in the state register of medicines, page by page on a thread of
// its own with its own HTTP client, reporting to the wait handle (progress
// maximum, position, the stop question) and leaving its results for the
// window, which takes them when the thread has finished.
#include "registries/GrlsSearch.h"

#include <QByteArray>
#include <QThread>
#include <memory>

class TWaitHandle;
class TznHTTPSend;

// One GET of the register's site with the debug trace (the flag file
// "grlsfind.flag": the log "logs/grlsfind/" + Prefix + "yyyy.mm.dd.log" in
// the data folder and every page saved beside it). False with Error set when
// no answer came.
bool GrlsFetch(TznHTTPSend& Http, const QString& URL, bool Detail, QByteArray& Body, QString& Error);

class TGrlsSearchThread : public QThread {
    Q_OBJECT
public:
    TGrlsSearchThread(const QString& URLTemplate, bool OnlyCurrent, std::shared_ptr<TWaitHandle> Wait,
                      QObject* Parent = nullptr);
    ~TGrlsSearchThread() override;

    // The results, read once the thread has finished.
    QList<TGrlsEntry> Entries;
    QString ErrorText, WarningText, InfoText, InfoTitle, ExceptionText;
    bool Unrecognised = false;
    bool StoppedByUser = false;
    QByteArray LastPage;  // the last page received
    int PagesRequested = 0;
    QString URLTemplate;  // the address with ":P_NUM" left in place

protected:
    void run() override;

private:
    bool AskStop();
    void Search();
    bool FOnlyCurrent;
    std::shared_ptr<TWaitHandle> FWait;
};
