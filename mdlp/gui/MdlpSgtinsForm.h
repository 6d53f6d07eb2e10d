#pragma once
// "МДЛП - реестр наших КИЗ": our own MDLP registry of packs searched by many
// criteria, with what our invoices know of each pack; from its rows the
// registry windows, the documents of a pack, the mark windows of incoming and
// outgoing invoices, unpacking of boxes (912), write-off (552) and the report
// of packs missing from the balance (705).
#include "core/DateTime.h"
#include "mdlp/MdlpSgtinsSearch.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class MdlpClient;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class TClientDataSet;
class TFbDatabase;
class TMDLPOurOrgsHelper;
class TSelectionRowsHelper;
class TznDBGrid;

class TMDLPSGTINSForm : public QWidget {
    Q_OBJECT
public:
    explicit TMDLPSGTINSForm(QWidget* Parent = nullptr);
    ~TMDLPSGTINSForm() override;

    // Page "Общие".
    QLineEdit *EditSysID = nullptr, *EditINN = nullptr, *EditProd_Name = nullptr, *EditSell_Name = nullptr,
              *EditBatch = nullptr, *EditGTIN = nullptr, *EditSGTIN = nullptr, *EditSSCC = nullptr;
    QDateEdit *EditLast_Tracing_op_date_from = nullptr, *EditLast_Tracing_op_date_to = nullptr,
              *EditEmission_operation_date_from = nullptr, *EditEmission_operation_date_to = nullptr;
    QComboBox *EditSource = nullptr, *EditStatus = nullptr, *EditWithdrawalType = nullptr;
    QCheckBox *CheckLast_Tracing_op_date_from = nullptr, *CheckEmission_operation_date_from = nullptr,
              *CheckFixStatus = nullptr, *CheckFixSysID = nullptr, *CheckFixSource = nullptr,
              *CheckFixWithdrawalType = nullptr;
    // Page "Марки в нашей базе".
    QCheckBox *CheckAddOurInfo = nullptr, *CheckFixOurStatus = nullptr;
    QComboBox* EditOurStatus = nullptr;
    // The bottom bar.
    QComboBox* EditMainOrg = nullptr;
    QLabel* LabCount = nullptr;
    QAction *ActionOpen = nullptr, *ActionUnpack = nullptr, *ActionUnpackDT = nullptr;
    QToolButton *BtnUnpack = nullptr, *Btn552 = nullptr, *Btn705 = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget *TabGeneral = nullptr, *TabOur = nullptr, *TabData = nullptr;
    TznDBGrid* Grid3 = nullptr;
    QMenu* PopupMenu = nullptr;
    TSelectionRowsHelper* Selection = nullptr;

    TClientDataSet* CDS() const { return FCDS.get(); }
    int64_t OrgID() const;
    void SetOrgID(int64_t ID);
    // The criteria of the page "Общие".
    TMdlpSgtinsFilter Filter() const;

    void ActionOpenExecute();
    // The row actions of the grid's menu.
    void SearchSSCC(bool Public);
    void SearchSGTINPublic();
    void DocumentsOfSGTIN();
    void FindInMarks(bool Outgoing);
    // "Выделить …": the finders add rows to the selection.
    void SelectFound(TMdlpSgtinsFinder Kind);
    // "Разобрать SSCC …" (912), with or without asking the moment.
    void Unpack912(bool AskDate);
    void Btn552Click();
    void Btn705Click();
    // The button of EditSysID: a storage's place (or participant) id.
    void ChooseSysID();

    // Questions (tests answer them): yes/no, the operation moment, the
    // withdrawal type of 552 (false: the user left).
    std::function<bool(const QString&)> Ask;
    std::function<bool(TDateTime&)> AskDate;
    std::function<bool(QString&)> AskWithdrawalType;
    // The database and the client (the data module's and the module's unless set).
    TFbDatabase* DB = nullptr;
    MdlpClient* Client = nullptr;

protected:
    void showEvent(QShowEvent* E) override;

private:
    TFbDatabase* Database() const;
    MdlpClient* TheClient() const;
    bool CheckTable();
    QString RowText(const char* Field) const;
    QList<int> Items() const;  // the selected rows, else the current one
    void SendPerPlace(bool Is552, const QString& WithdrawalType);
    void ReadState();
    void WriteState();
    void SetCount();

    std::unique_ptr<TClientDataSet> FCDS;
    TMDLPOurOrgsHelper* FOrgs = nullptr;
};

void RegisterMdlpSgtinsForm();
