#pragma once
// "Марки МДЛП в расходных документах (внешние)": every mark of the outgoing
// invoices with the receiver's MDLP identifiers and its exchange state; from
// it the MDLP documents of the marks are sent (shipment with direct
// acceptance, to an unregistered place, return, confirmation, refusal,
// withdrawal), the acceptance type changed by hand, and the invoice, the
// mark's history, the registries and the last MDLP document opened.
#include "marking/gui/MarksListForm.h"
#ifndef Q_MOC_RUN  // the moc does not read the standard headers it pulls in
#include "marking/marks/OutMarksActions.h"
#include "marking/marks/OutMarksQuery.h"
#endif

#include <memory>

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

    // ---- the MDLP documents
    // One run over the current row's invoice or the chosen rows; AskDate for the "DT" actions.
    void RunAction(TOutMarksAction A, bool AskDate);
    void Btn552Click();            // "Списание"
    void BtnChangeAcceptClick();   // "Смена акцепта"
    // The builders of a run (the MDLP client; tests put fakes).
    std::function<std::unique_ptr<IOutMarksBuilders>()> MakeBuilders;
    // The withdrawal type chosen in "Подтвердите списание в МДЛП"; false when
    // not confirmed (tests answer).
    std::function<bool(QString&)> AskWithdrawalType;
    // The row as the actions read it.
    TOutMarkRow CurrentRow() const;
    // Rows of the same invoice as R, another key, without a reply (status below 3).
    int CountInvoiceRows(const TOutMarkRow& R);
    // The report run (tests replace it): the report chooser by default.
    std::function<void(TRepoManager&)> RunReport;

protected:
    void SetDefaultColumns() override;
    void PaintCell(TField* F, TCellFont& Font, TColor& Background) const override;

private:
    void buildActions();
    void buildMdlpActions();
    std::vector<TOutMarkRow> rowsOf(const QStringList& Keys);
    void SetBadOrgsColors();
    void readState();
    void writeState();
};

// Registers the window under its class name with the right "МАРКИРОВКА:CHECKMARKS".
void RegisterCheckMarksOutExternalForm();
