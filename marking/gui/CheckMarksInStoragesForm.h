#pragma once
// "Марки в приходных документах": every mark of the incoming invoices with
// its goods, batch, balance, document, supplier, the MDLP identifiers of both
// sides, its exchange status and last exchange document; from it the MDLP
// and GIS MT documents of the marks are sent and the related windows opened.
#include "marking/gui/MarksListForm.h"
#ifndef Q_MOC_RUN  // the moc does not read the standard headers it pulls in
#include "marking/marks/InMarksActions.h"
#include "marking/marks/InMarksQuery.h"
#endif

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeWidget;
class TTreeViewHelperDocReasons;
class TznComboEdit;
class TznRefElement;

class TCheckMarksInStoragesForm : public TMarksListForm {
    Q_OBJECT
public:
    explicit TCheckMarksInStoragesForm(QWidget* Parent = nullptr);
    ~TCheckMarksInStoragesForm() override;

    // The filters as the statement takes them.
    TInMarksFilter Filter() const;
    // "Открыть": starts the query (returns at once; Busy() until it ends).
    void ActionRefreshExecute();

    // ---- filters (page "Общие")
    TznComboEdit *EditStorage = nullptr, *EditOrg = nullptr;
    TznRefElement *StorageElement = nullptr, *OrgElement = nullptr;
    QDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QComboBox *EditIsMarking = nullptr, *EditIOStatus = nullptr, *EditSent_type = nullptr, *EditStatusOutInvoice = nullptr,
              *EditStatusInTransferInvoice = nullptr, *EditMarksGroups = nullptr, *EditIOLASTOPERRESULT = nullptr,
              *EditMarksSSCC = nullptr, *EditMainOrg = nullptr;
    QLineEdit *EditID_GOODS = nullptr, *EditCODE_GOODS = nullptr, *EditNameGoods = nullptr, *EditSGTIN = nullptr, *EditSSCC = nullptr,
              *EditNumDoc = nullptr, *EditID_INVOICE = nullptr, *EditNumDocOrg = nullptr, *EditIOLastOperResultText = nullptr;
    QCheckBox *CheckFixMinDate = nullptr, *CheckFixIOSTATUS = nullptr, *CheckFixSend_Type = nullptr, *CheckFixIsMarking = nullptr,
              *CheckFixStatusOutInvoice = nullptr, *CheckFixStatusInTransferInvoice = nullptr, *CheckFixMarksGroups = nullptr,
              *CheckFixMarksSSCC = nullptr, *CheckFixIOLASTOPERRESULT = nullptr, *CheckFixIOLastOperResultText = nullptr,
              *CheckFindOutInvoice = nullptr, *CheckFindInTransferInvoice = nullptr;
    QTreeWidget* ListDocReasonsLast = nullptr;
    TTreeViewHelperDocReasons* DocReasons = nullptr;

    QAction* ActionRefresh = nullptr;
    QMenu* PMDISAGGREGATION = nullptr;
    QMenu* pmMain = nullptr;

    // ---- the sending actions: one run over the current, selected or invoice rows
    void RunAction(TInMarksAction A, const TInMarksVariant& V);
    // The action behind a menu item or button (every variant has one).
    QAction* FindAction(const QString& Name) const;
    // The builders of a run (the program's clients; tests put fakes).
    std::function<std::unique_ptr<IInMarksBuilders>()> MakeBuilders;
    // The run's rows as the actions read them.
    TInMarkRow CurrentRow() const;

    // ---- navigation and look-ups
    void ActionInvoiceExecute();         // "Накладная"
    void BtnDvigClick();                 // "Движение"
    void ShowStatuses();                 // "Статусы"
    // The SGTINs of the whole invoice, the selected rows or the current row, joined by "|".
    QString SGTINList(bool WholeInvoice, QString* Warning = nullptr);
    void OpenSGTINRegistry(bool Public, bool WholeInvoice);
    void GisMTCisInfo();                 // "ГИС МТ: Информация о КИЗ"
    void GisMTBoxInfo();                 // "ГИС МТ: Информация о групповом коде"
    void GisMTCisHistory();              // "ГИС МТ: Показать движение марки"
    void GisMTCheckMark();               // "ГИС МТ: Проверить марку сервисом разрешительного режима"
    void EditGoodsCard();                // "Редактировать выделенный товарный код"
    int SelectUnsentSSCC();              // "Выделить все SSCC, еще не отправленные на разукомплектацию"
    void BtnChangeAcceptClick();         // "Смена типа"
    void ActionPrintExecute();           // "Печать"
    // The report run (tests replace it): Execute(0) by default.
    std::function<void(class TRepoManager&)> RunReport;

protected:
    void SetDefaultColumns() override;

private:
    void buildActions();
    bool gismtLookup(const char* const (&Order)[3], QString& Group, QString& Code);
    std::vector<TInMarkRow> rowsOf(const QStringList& Keys);
    bool otherOpenRows(const TInMarkRow& R);
    void readState();
    void writeState();
    void followLookups();
};

// Registers the window under its class name with the right "МАРКИРОВКА:CHECKMARKS".
void RegisterCheckMarksInStoragesForm();
