#pragma once
// The windows that list documents as the MDLP service holds them, without
// the journals: "МДЛП - входящие документы (оригинальные данные)",
// "МДЛП - исходящие документы (оригинальные данные с сервера)" and
// "Запрос в МДЛП списка документов для SGTIN". Each downloads a listed
// document (and its ticket) into the XML viewer or a file.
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
class QSpinBox;
class QTabWidget;
class QToolBar;
class TClientDataSet;
class TFbDatabase;
class TMDLPOurOrgsHelper;
class TViewXMLForm;
class TWaitHandle;
class TznDBGrid;

// What the three share: our organisation, the pages, the grid, "Открыть",
// "Скачать" and (where there is one) "Тикет" with their radio pairs.
class TMDLPServerListForm : public QWidget {
    Q_OBJECT
public:
    ~TMDLPServerListForm() override;

    QComboBox* EditMainOrg = nullptr;
    QLineEdit* EditSaveDir = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget *PageFilters = nullptr, *PageData = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* LabCount = nullptr;
    QAction *ActionOpen = nullptr, *ActionLoad = nullptr, *ActionTicket = nullptr;
    QAction *NSaveToXML = nullptr, *NSaveToFile = nullptr, *NSaveToXML1 = nullptr, *NSaveToFile1 = nullptr;

    TClientDataSet* CDS() const { return FCDS.get(); }
    int64_t MainOrgID() const;
    void SetMainOrgID(int64_t ID);
    // "Открыть": the service's list under a wait window that can stop it.
    void ActionOpenExecute();
    // "Скачать" (Ticket false) and "Тикет".
    void Download(bool Ticket);

    TFbDatabase* DB = nullptr;
    MdlpClient* Client = nullptr;
    std::function<void(const QString&)> OpenFile;
    QPointer<TViewXMLForm> LastViewer;
    QString LastFile;

protected:
    TMDLPServerListForm(const QString& ClassName, const QString& Caption, bool WithTicket, QWidget* Parent);
    // The list call; the wait's stop raises EAbort.
    virtual void RunList(MdlpClient& C, TFbDatabase* DB, TWaitHandle* WF) = 0;
    virtual QString ErrorHeader() const = 0;
    virtual QString FilePrefix(bool Ticket) const = 0;
    virtual void readState() = 0;
    virtual void writeState() = 0;
    TFbDatabase* database() const;
    MdlpClient* client() const;
    QString FClass;
    QToolBar* FBar = nullptr;
    std::unique_ptr<TClientDataSet> FCDS;
    TMDLPOurOrgsHelper* FOrgs = nullptr;
    bool FStateRead = false;

private:
    void attachGrid();
    bool FBusy = false;
};

// The twins of the journals on the server.
class TMDLPOriginalDocsForm : public TMDLPServerListForm {
    Q_OBJECT
public:
    bool IsOut() const { return FOut; }
    QLineEdit *EditSenderID = nullptr, *EditReceiverID = nullptr, *EditDocumentID = nullptr;
    QDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QSpinBox* EditDocCount = nullptr;
    QComboBox *EditDocType = nullptr, *EditDocStatus = nullptr, *EditProcessingDocStatus = nullptr;
    QCheckBox *CheckFixMinDate = nullptr, *CheckFixMaxDate = nullptr, *CheckFixDocCount = nullptr,
              *CheckFixDocType = nullptr, *CheckFixDocStatus = nullptr, *CheckFixProcessingDocStatus = nullptr;

protected:
    TMDLPOriginalDocsForm(bool Out, QWidget* Parent);
    void RunList(MdlpClient& C, TFbDatabase* DB, TWaitHandle* WF) override;
    QString ErrorHeader() const override;
    QString FilePrefix(bool) const override;
    void readState() override;
    void writeState() override;

private:
    bool FOut;
};

class TMDLPIncomeOriginalForm : public TMDLPOriginalDocsForm {
    Q_OBJECT
public:
    explicit TMDLPIncomeOriginalForm(QWidget* Parent = nullptr);
    ~TMDLPIncomeOriginalForm() override;
};
class TMDLPOutcomeOriginalForm : public TMDLPOriginalDocsForm {
    Q_OBJECT
public:
    explicit TMDLPOutcomeOriginalForm(QWidget* Parent = nullptr);
    ~TMDLPOutcomeOriginalForm() override;
};

class TMDLPDOCListForSGTINForm : public TMDLPServerListForm {
    Q_OBJECT
public:
    explicit TMDLPDOCListForSGTINForm(QWidget* Parent = nullptr);
    ~TMDLPDOCListForSGTINForm() override;
    QLineEdit* EditSGTIN = nullptr;
    QCheckBox* CheckAddArchive = nullptr;

protected:
    void RunList(MdlpClient& C, TFbDatabase* DB, TWaitHandle* WF) override;
    QString ErrorHeader() const override;
    QString FilePrefix(bool Ticket) const override;
    void readState() override;
    void writeState() override;
};

// One or more documents (ids as typed, separated by commas or blanks) of our
// organisation on the server: an open window of the class unless
// NewWindow, the dates cleared, the search run.
TMDLPIncomeOriginalForm* ShowMDLPIncomeOriginalDoc(int64_t Organisation, bool NewWindow, const QString& DocumentIDs);
TMDLPOutcomeOriginalForm* ShowMDLPOutcomeOriginalDoc(int64_t Organisation, bool NewWindow, const QString& DocumentIDs);
// The documents of an SGTIN for our organisation, searched at once.
TMDLPDOCListForSGTINForm* ShowMDLPDocListForSGTIN(int64_t Organisation, const QString& SGTIN);

// Where windows opened by the openers find the database and the client.
void SetMdlpServerDocsSource(TFbDatabase* DB, MdlpClient* Client);

void RegisterMdlpServerDocForms();
