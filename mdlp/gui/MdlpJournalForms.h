#pragma once
// The MDLP document journals as windows: "МДЛП - входящие документы"
// (TMDLPIncomeForm over MDLP_INCOME_DOCS) and "МДЛП - исходящие документы"
// (TMDLPOutcomeForm over MDLP_OUTCOME_DOCS, with each document's ticket).
// Both list their journal with filters on a list thread of their own, colour
// ignored and unprocessed rows by the user's rules, show a body or ticket in
// the XML viewer or a file, re-read one document from the service, process
// it, load what is new and set the ignore mark (administrators).
#include "db/DBThread.h"
#include "mdlp/MdlpJournalViews.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class MdlpClient;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolBar;
class TClientDataSet;
class TColorBox;
class TFbDatabase;
class TMDLPOurOrgsHelper;
class TViewXMLForm;
class TznDBGrid;

// The list thread: the journal's rows, their text columns filled here.
class TMDLPJournalThread : public TDBThread {
    Q_OBJECT
public:
    explicit TMDLPJournalThread(bool Out);

protected:
    void Execute() override;

private:
    bool FOut;
};
class TMDLPIncomeThread : public TMDLPJournalThread {
    Q_OBJECT
public:
    TMDLPIncomeThread() : TMDLPJournalThread(false) {}
};
class TMDLPOutcomeThread : public TMDLPJournalThread {
    Q_OBJECT
public:
    TMDLPOutcomeThread() : TMDLPJournalThread(true) {}
};

class TMDLPJournalForm : public QWidget {
    Q_OBJECT
public:
    ~TMDLPJournalForm() override;
    bool IsOut() const { return FOut; }
    QString ClassName() const;

    // ---- filters ("Общие")
    QLineEdit *EditSenderID = nullptr, *EditReceiverID = nullptr, *EditDocumentID = nullptr, *EditDocText = nullptr;
    QDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QComboBox *EditDocType = nullptr, *EditDocStatus = nullptr, *EditMainOrg = nullptr, *EditOrder = nullptr;
    QComboBox* EditProcessedStatus = nullptr;      // incoming
    QComboBox* EditProcessingDocStatus = nullptr;  // outgoing
    QComboBox* EditTicketProcessed = nullptr;      // outgoing
    QCheckBox *CheckFixMinDate = nullptr, *CheckFixMaxDate = nullptr, *CheckFixDocType = nullptr,
              *CheckFixDocStatus = nullptr, *CheckFixProcessedStatus = nullptr, *CheckFixProcessingDocStatus = nullptr,
              *CheckFixTicketProcessed = nullptr;
    // ---- "Разное", "Цвета"
    QLineEdit* EditSaveDir = nullptr;
    QLineEdit *EditIgnoredFields = nullptr, *EditNotProcessedFields = nullptr, *EditNotProcessedTicketFields = nullptr;
    TColorBox *EditColorIgnored = nullptr, *EditColorIgnoredBG = nullptr, *EditColorNotProcessed = nullptr,
              *EditColorNotProcessedBG = nullptr, *EditColorNotProcessedTicket = nullptr,
              *EditColorNotProcessedTicketBG = nullptr;
    QCheckBox *CheckBoldColorIgnored = nullptr, *CheckBoldColorNotProcessed = nullptr,
              *CheckBoldColorNotProcessedTicket = nullptr;
    // ---- the list and the commands
    QTabWidget* PageControl = nullptr;
    QWidget *PageGeneral = nullptr, *PageData = nullptr;
    TznDBGrid* Grid5 = nullptr;
    QLabel* LabCount = nullptr;
    QAction *ActionOpen = nullptr, *BtnLoadNewDocs = nullptr, *ActionSave = nullptr, *ActionTicket = nullptr,
            *BtnReloadDoc = nullptr, *BtnParseDoc = nullptr, *NCheckMDLPBad = nullptr, *ActionEnter = nullptr;
    QAction *NSaveToXML = nullptr, *NSaveToFile = nullptr, *NSaveToXML1 = nullptr, *NSaveToFile1 = nullptr;

    TClientDataSet* CDS() const { return FCDS.get(); }
    bool ListRunning() const { return FThread != nullptr; }
    TMdlpJournalFilter Filter() const;
    int64_t MainOrgID() const;
    void SetMainOrgID(int64_t ID);

    void ActionOpenExecute();
    // "Документ" (Ticket false) and "Тикет".
    void ShowDocument(bool Ticket);
    void ReloadDoc();        // "из МДЛП"
    void ParseDoc();         // "Обработать"
    void LoadNewDocs();      // "Новые"
    void ToggleIgnore();     // NCheckMDLPBad
    void ChooseParty(QLineEdit* Edit);
    void ApplyColours();

    // Where the window finds its database and the client (tests; nullptr:
    // the data module's and the module's), and how a saved file is opened.
    TFbDatabase* DB = nullptr;
    MdlpClient* Client = nullptr;
    std::function<void(const QString&)> OpenFile;
    // The viewer last opened, and the file last written.
    QPointer<TViewXMLForm> LastViewer;
    QString LastFile;
    // Called at the end of each list run (tests wait for it).
    std::function<void()> OnListDone;

protected:
    TMDLPJournalForm(bool Out, QWidget* Parent);
    void closeEvent(QCloseEvent* E) override;

private:
    void buildFilters();
    void buildColours(QWidget* Page);
    void readState();
    void writeState();
    void finish(TDBThread* Th);
    void attachGrid();
    bool needRow(bool Warning);
    int64_t rowID() const;
    TFbDatabase* database() const;
    MdlpClient* client() const;
    bool beginRequest();
    void endRequest();

    bool FOut;
    std::unique_ptr<TClientDataSet> FCDS;
    TMDLPJournalThread* FThread = nullptr;
    TMDLPOurOrgsHelper* FOrgs = nullptr;
    QToolBar* FBar = nullptr;
    bool FRequest = false;
    bool FStateRead = false;
};

class TMDLPIncomeForm : public TMDLPJournalForm {
    Q_OBJECT
public:
    explicit TMDLPIncomeForm(QWidget* Parent = nullptr) : TMDLPJournalForm(false, Parent) {}
};
class TMDLPOutcomeForm : public TMDLPJournalForm {
    Q_OBJECT
public:
    explicit TMDLPOutcomeForm(QWidget* Parent = nullptr) : TMDLPJournalForm(true, Parent) {}
};

// One document in a journal window: the first visible window of the class
// unless NewWindow, the organisation (0: any) and the document id put in,
// both dates cleared, the list opened.
TMDLPIncomeForm* ShowMDLPIncomeDoc(int64_t ID_ORG, bool NewWindow, const QString& DOCUMENT_ID);
TMDLPOutcomeForm* ShowMDLPOutcomeDoc(int64_t ID_ORG, bool NewWindow, const QString& DOCUMENT_ID);

// Where windows opened by the openers find the database and the client.
void SetMdlpJournalSource(TFbDatabase* DB, MdlpClient* Client);

void RegisterMdlpJournalForms();
