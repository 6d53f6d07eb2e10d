#pragma once
// Loading a packet that a trade point on the older Paradox program sends to
// the centre: a zip of Paradox (.db) or dBase (.dbf) tables with the
// attributes of the centre's batches at the point ("cardattr"), the marks
// the point received ("marks"), the point's incoming documents (pr_nakl and
// the tables beside it) and its outgoing ones (rs_nakl ...). The loader works
// on an attachment of its own whose session variable "STID" names the point,
// in one no-wait write transaction that each stage starts and commits;
// reloading a packet changes nothing. Each document is written under a
// savepoint of its own: a refused one is undone whole and the others stay.
// The documents written are closed and their balances set through
// set_goods_balances. Its statements are its own, not the invoices' save
// routines: packet rows carry the centre's batches and must neither make
// batches nor reprice.
#include "core/Exceptions.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>

class TClientDataSet;
class TFbDatabase;
class TFbQuery;
class TFbTransaction;
class TLogFile;
class TWaitHandle;

ORV_DECLARE_EXCEPTION(ExceptionLoadBDEPacket, Exception, "Пакет BDE отвергнут")
ORV_DECLARE_EXCEPTION(LogicException, Exception, "Документ пакета отвергнут")

namespace bdepacketload {
inline constexpr const char* kLogName = "LoadBDEPacket";
inline constexpr int64_t kLogLimit = 10000000;
// Everything a packet may unpack to, any one of its files, and how many
// files it may hold; a larger one is refused (and one whose files are packed
// more than 200 times over, see core/Zip.h).
inline constexpr int64_t kMaxExtractedBytes = int64_t(2) * 1024 * 1024 * 1024;
inline constexpr int64_t kMaxEntryBytes = int64_t(1) * 1024 * 1024 * 1024;
inline constexpr int64_t kMaxEntries = 1000;
}  // namespace bdepacketload

// Id x CntStorages + Stid, 0 for 0; an overflow of 64 bits raises with the
// point named.
int64_t MapPacketId(int64_t Id, int64_t CntStorages, int64_t Stid);
// The table's file in Folder (not below it): Name + ".dbf", else Name + ".db";
// "" when neither is there. The name is matched without letter case.
QString FindPacketTable(const QString& Folder, const QString& Name);
// The whole file into Target; a name ending neither in ".db" nor ".dbf"
// raises "Не опознан тип таблицы в пакете BDE: " + Path.
void LoadPacketTable(TClientDataSet& Target, const QString& Path);

struct TBdeStageCounts {
    int Rows = 0, Found = 0, Changed = 0, Skipped = 0;
};

class TPacketTable;

class TBDEPacketLoader {
public:
    TBDEPacketLoader();
    ~TBDEPacketLoader();

    TFbDatabase* DB = nullptr;              // an attachment of the load's own
    std::shared_ptr<TWaitHandle> Wait;      // progress and the stop request
    QString TempFolder;                     // where the load's folder is made; empty: the program's

    // Loads the packet of trade point STID (steps after the attachment).
    void Run(int STID, const QString& FileName);

    int64_t MapId(int64_t Id) const { return MapPacketId(Id, m_cnt, m_stid); }

    // What the last run did, by stage. For the document stages: Rows the
    // headers taken, Found the documents already there, Changed the
    // documents written, Skipped the documents refused.
    TBdeStageCounts CardAttr, Marks, InDocs, OutDocs;
    QStringList CommittedStages;

private:
    void CheckStop();
    void Progress(const QString& Text, int Max);
    void Step();
    TFbQuery* Query(const QString& SQL);
    void StageCardAttr(const QString& Path);
    void StageMarks(const QString& Path);
    // The incoming (pr_*) or outgoing (rs_*) documents of the packet in Folder.
    void StageDocuments(const QString& Folder, bool Incoming);
    void Savepoint(const char* Statement);
    void Log(const QString& Text);

    std::unique_ptr<TFbTransaction> m_tr;
    QHash<QString, TFbQuery*> m_queries;
    std::unique_ptr<TLogFile> m_log;
    int64_t m_cnt = 0, m_stid = 0;
    int m_point = 0;
};

// The script procedure: an own attachment with the user's login, the wait
// window when asked, the log "LoadBDEPacket".
void LoadBDEPacket(int STID, const QString& FileName, bool ShowWaitForm);
