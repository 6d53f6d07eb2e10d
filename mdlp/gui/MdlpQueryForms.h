#pragma once
// The windows that show one registry answer each: the public registry for
// SGTIN codes ("Поиск SGTIN в МДЛП по общедоступному реестру"), a box's
// public tree ("Поиск SSCC в МДЛП  по общедоступному реестру") and a box in
// our registry ("Реестр наших SSCC в МДЛП"); the three openers; and their
// registration as window classes.
#include <QWidget>
#include <cstdint>
#include <memory>

class MdlpClient;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolButton;
class TClientDataSet;
class TFbDatabase;
class TMDLPOurOrgsHelper;
class TXmlTextView;
class TznBarCodeScanerReceiver;
class TznDBGrid;
class TznFormSaver;

// What the three windows share: the code field, the organisation, the
// "Открыть" button, the record counter, Esc, Enter and the scanner.
class TMDLPQueryFormBase : public QWidget {
    Q_OBJECT
public:
    QLineEdit* EditCode = nullptr;  // EditSGTIN or EditSSCC
    QComboBox* EditMainOrg = nullptr;
    QToolButton* BtnRefresh = nullptr;
    QLabel* LabCount = nullptr;
    TznBarCodeScanerReceiver* Scanner = nullptr;

    int64_t OrgID() const;
    void SetOrgID(int64_t ID);
    virtual void RunQuery() = 0;  // ActionRefresh
    // The database and the client (the data module's and the module's unless set).
    TFbDatabase* DB = nullptr;
    MdlpClient* Client = nullptr;

protected:
    TMDLPQueryFormBase(const char* ClassName, const QString& Caption, const QString& CodeName, const QString& CodeLabel,
                       const QString& OrgLabel, QWidget* Parent);
    void showEvent(QShowEvent* E) override;
    TFbDatabase* Database() const;
    MdlpClient* TheClient() const;
    void SetCount(int N);
    QWidget* Body = nullptr;  // below the tool bar
    QString FClass;
    TMDLPOurOrgsHelper* FOrgs = nullptr;
    TznFormSaver* FSaver = nullptr;
};

class TMDLPQuerySGTINPublicForm : public TMDLPQueryFormBase {
    Q_OBJECT
public:
    explicit TMDLPQuerySGTINPublicForm(QWidget* Parent = nullptr);
    ~TMDLPQuerySGTINPublicForm() override;
    void RunQuery() override;
    void SearchSSCCPublic();  // the grid's "Поиск SSCC в общедоступом реестре"

    TClientDataSet* CDS() const { return FCDS.get(); }
    QTabWidget* PageControl = nullptr;
    TznDBGrid* Grid = nullptr;
    QPlainTextEdit* MemoFailed = nullptr;
    TXmlTextView* MemoData = nullptr;

private:
    std::unique_ptr<TClientDataSet> FCDS;
};

class TMDLPQuerySSCCPublicForm : public TMDLPQueryFormBase {
    Q_OBJECT
public:
    explicit TMDLPQuerySSCCPublicForm(QWidget* Parent = nullptr);
    ~TMDLPQuerySSCCPublicForm() override;
    void RunQuery() override;
    // The context menus' items; Upper: the parent grid's.
    void SearchSSCCPublic(bool Upper);
    void SearchSGTINPublic();

    TClientDataSet* CDSParent() const { return FParent.get(); }
    TClientDataSet* CDS() const { return FCDS.get(); }
    TznDBGrid *GridParent = nullptr, *Grid = nullptr;
    QSplitter* Splitter = nullptr;

private:
    std::unique_ptr<TClientDataSet> FParent, FCDS;
};

class TMDLPQuerySSCCForm : public TMDLPQueryFormBase {
    Q_OBJECT
public:
    explicit TMDLPQuerySSCCForm(QWidget* Parent = nullptr);
    ~TMDLPQuerySSCCForm() override;
    void RunQuery() override;
    // Upper: the parent grid's items, else the nested boxes'.
    void SearchSSCC(bool Upper, bool Public);
    void SearchSGTINPublic();

    TClientDataSet* CDSParent() const { return FParent.get(); }
    TClientDataSet* CDSSSCC() const { return FSSCC.get(); }
    TClientDataSet* CDSSGTIN() const { return FSGTIN.get(); }
    TznDBGrid *GridParent = nullptr, *GridSSCC = nullptr, *GridSGTIN = nullptr;
    QSplitter *Splitter = nullptr, *Splitter1 = nullptr;

private:
    std::unique_ptr<TClientDataSet> FParent, FSSCC, FSGTIN;
};

// A new window each, the code put in, the organisation chosen (0 keeps the
// list's default) and the query run.
TMDLPQuerySGTINPublicForm* ShowMDLPQuerySGTINPublic(const QString& SGTIN, int64_t ID_ORG);
TMDLPQuerySSCCPublicForm* ShowMDLPQuerySSCCPublic(const QString& SSCC, int64_t ID_ORG);
TMDLPQuerySSCCForm* ShowMDLPQuerySSCC(const QString& SSCC, int64_t ID_ORG);

// Where windows without their own find the database and the client (tests;
// nullptr: the data module's and the module's).
void SetMdlpQuerySource(TFbDatabase* DB, MdlpClient* Client);

// The window classes, for the main menu's commands (our SGTIN registry too).
void RegisterMdlpQueryForms();
