#pragma once
// "Марки МДЛП в расходных документах (внешние)": every mark of the outgoing
// invoices with the receiver's MDLP identifiers and its exchange state; from
// it the invoice, the mark's history, the registries and the last MDLP
// document are opened.
#include "marking/gui/MarksListForm.h"
#ifndef Q_MOC_RUN  // the moc does not read the standard headers it pulls in
#include "marking/marks/OutMarksQuery.h"
#endif

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QTreeWidget;
class TRepoManager;
class TTreeViewHelperDocReasons;
class TznComboEdit;
class TznRefElement;

class TCheckMarksOutExternalForm : public TMarksListForm {
    Q_OBJECT
public:
    explicit TCheckMarksOutExternalForm(QWidget* Parent = nullptr);
    ~TCheckMarksOutExternalForm() override;

    // The filters as the statement takes them.
    TOutMarksFilter Filter() const;
    // "Открыть": starts the query (returns at once; Busy() until it ends).
    void ActionRefreshExecute();

    // ---- filters (page "Общие")
    QCheckBox* CheckShowAllTypes = nullptr;
    TznComboEdit *EditStorage = nullptr, *EditOrg = nullptr;
    TznRefElement *StorageElement = nullptr, *OrgElement = nullptr;
    QDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QComboBox *EditIsMarking = nullptr, *EditIOStatus = nullptr, *EditSent_type = nullptr, *EditMarksGroups = nullptr, *EditMainOrg = nullptr;
    QLineEdit *EditID_GOODS = nullptr, *EditCODE_GOODS = nullptr, *EditNameGoods = nullptr, *EditSGTIN = nullptr, *EditSSCC = nullptr,
              *EditNumDoc = nullptr, *EditID_INVOICE = nullptr;
    QCheckBox *CheckFixMinDate = nullptr, *CheckFixIsMarking = nullptr, *CheckFixIOSTATUS = nullptr, *CheckFixSend_Type = nullptr,
              *CheckFixMarksGroups = nullptr;
    QTreeWidget* ListDocReasons = nullptr;
    TTreeViewHelperDocReasons* DocReasons = nullptr;
    // ---- page "Визуальные": the rule "COLORBADORGS"
    TColorBox *EditColorBadOrgs = nullptr, *EditColorBadOrgsBG = nullptr;

    QAction* ActionRefresh = nullptr;
    QMenu* pmMain = nullptr;
    QAction* FindAction(const QString& Name) const;

    // ---- navigation and look-ups
    void ActionInvoiceExecute();   // "Накладная"
    void ShowStatuses();           // "Статусы"
    void OpenSGTINRegistry(bool Public);
    void ActionPrintExecute();     // "Печать"
    // The report run (tests replace it): the report chooser by default.
    std::function<void(TRepoManager&)> RunReport;

protected:
    void SetDefaultColumns() override;
    void PaintCell(TField* F, TCellFont& Font, TColor& Background) const override;

private:
    void buildActions();
    void SetBadOrgsColors();
    void readState();
    void writeState();
};

// Registers the window under its class name with the right "МАРКИРОВКА:CHECKMARKS".
void RegisterCheckMarksOutExternalForm();
