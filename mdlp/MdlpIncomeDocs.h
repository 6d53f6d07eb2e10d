#pragma once
// The notifications that MDLP sends about our counterparties' operations
// (601, 612: a supplier shipped to us; 602: a buyer received our shipment;
// 607: a counterparty confirmed), stored in MDLP_INCOME_DOCS by the journal
// loader: each is checked against its stored header, and its codes are
// matched to the marks of our invoices, creating the marks that are missing.
// Also the batch that loads the journals and processes everything.
//
// Everything runs on the calling thread over the caller's connection. Marks
// and exchange records are written at once, item by item; nothing of a
// document is undone when a later item fails.
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "mdlp/MdlpTickets.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class MdlpClient;
class TFbDatabase;
class TMdlpJournals;
class TWaitHandle;

// A fault of the document itself: the document ends with result 2 and the text.
ORV_DECLARE_EXCEPTION(Except1, Exception, "Ошибка документа")

struct TMdlpIncomeSettings {
    int AutoParse601Days = 0;         // "autoparse601days": failed 601/612 retried so many days
    bool LoadOutDocCashAuto = false;  // "LoadOutDocCashAuto": the batch loads cash documents too
};
// The settings of section "mdlp" of the database.
TMdlpIncomeSettings MdlpIncomeSettingsFromDB(TFbDatabase* DB);

class TMdlpIncomeDocs {
public:
    TMdlpIncomeDocs(MdlpClient& Client, TFbDatabase* DB);

    // 1 processed, 2 a document error (stored with its text); any other
    // error leaves the row as it was and is raised.
    int ParseIncomeDoc(int64_t DOC_ID);
    // Every qualifying document. ELockParam "Операция уже проводится" when the
    // run is held elsewhere; other failures of the run raise with the prefix
    // "Ошибка в ParseIncomeDocs: " (a stop: EAbort).
    void ParseIncomeDocs(int64_t ID_ORG, bool CheckAllDocs, TDateTime DateStart, TWaitHandle* WF, TMdlpPassCounts& C);

    TMdlpIncomeSettings Settings;
    TMdlpAlertFn OnError;
    std::function<TDateTime()> Now;
    // How many times the public registry was asked (the benchmark and tests read it).
    int RegistryCalls = 0;

private:
    MdlpClient& m_client;
    TFbDatabase* m_db;
};

TMdlpPassReport RunIncomeDocs(TMdlpIncomeDocs& D, bool CheckAll, TDateTime DateStart, TWaitHandle* WF);

// One closing alert of the batch.
struct TMdlpAlert {
    TMsgDlgType Kind = mtInformation;
    QString Message, Header = QStringLiteral(" ");
};
using TMdlpAlertSink = std::function<void(const TMdlpAlert&)>;
// The six steps: the journals of incoming documents, of outgoing ones (cash
// documents only with the setting), then incoming documents, outgoing
// documents and tickets. Each step's alert goes to Show; a stop of the wait
// skips the remaining steps. Writes the log "MDLPLoadAndParseDocs".
void LoadAndParseDocs(TMdlpJournals& J, TMdlpIncomeDocs& In, TMdlpTickets& T, TWaitHandle* WF, const TMdlpAlertSink& Show);
