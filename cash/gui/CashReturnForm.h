#pragma once
// TCashReturnForm, "Возврат товара в торговом зале": the till's return
// window, a thin view over TCashReturnModel. Rows come from the sales
// journal through IInterfaceOutJournalGoodsRowDestination.
#include "cash/CashReturn.h"
#include "core/gui/PartnerForms.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TRepoManager;

class TCashReturnForm : public QWidget, public IInterfaceRefreshBalancesGoods, public IInterfaceOutJournalGoodsRowDestination {
    Q_OBJECT
public:
    // Null arguments take the data module's connection and settings and the
    // program's local settings.
    explicit TCashReturnForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr, TMyDBIniFile* Ini = nullptr,
                             TAppIniFile* Local = nullptr);
    ~TCashReturnForm() override;
    QString ClassName() const { return QStringLiteral("TCashReturnForm"); }
    TCashReturnModel& Model() { return *m_model; }

    // "Новый чек" (asks first when the open return went to the devices but was not stored).
    Q_INVOKABLE void ActionNewExecute();
    Q_INVOKABLE void ActionSaveExecute();
    void ActionOutJournalGoodsExecute();
    // "Печать": the report group "Чек возврата" over the rows with the
    // counterparty and the payment kind; Run replaces the manager's run (tests).
    void PrintExecute(const std::function<void(TRepoManager&)>& Run = {});
    void SetCurrStorage(int64_t Storage);
    Q_INVOKABLE void setCurrStorage(qlonglong Storage) { SetCurrStorage(Storage); }
    void ShowSummary();
    void SetCaption();
    void DeleteRow();
    // The quantity editor over the current row, started with Start (a digit, or empty).
    void EditQuantity(const QString& Start);

    // ---- partner interfaces
    void RefreshBalancesGoods() override {}
    bool IsOpened() override { return m_model->IsOpened(); }
    void ShowForm() override;
    void SetRowFromOutJournalGoods(int64_t ID, const TRational& Quantity) override;

    // ---- widgets (tests reach them)
    TznDBGrid* GridNaklad = nullptr;
    QComboBox* EditBN = nullptr;
    QLineEdit* EditOrgAdvInfo = nullptr;
    QLineEdit* EditAdvInfo = nullptr;
    QLineEdit* EditInfoPreq = nullptr;
    TznComboEdit* EditOrg = nullptr;
    QAction* CheckAutoQuery = nullptr;
    QAction* CheckNotKassa = nullptr;
    QAction* CheckNotCards = nullptr;
    QLabel* PanelSumma = nullptr;
    QToolButton* BtnCash = nullptr;
    QToolButton* BtnCards = nullptr;
    QTabWidget* Pages = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionNew = nullptr;
    QAction* ActionOutJournalGoods = nullptr;
    QAction* ActionPrint = nullptr;

    QSize sizeHint() const override { return QSize(1000, 560); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void toModel();
    void fromModel();
    void toggleCash();
    void toggleCards();
    std::unique_ptr<ICashDialogs> m_dialogs;
    std::unique_ptr<TCashReturnModel> m_model;
    TAppIniFile* m_local = nullptr;
    TznRefElement* m_org = nullptr;
};

// Registers TCashReturnForm by the right "OPER:CASH_INVOICES:CASH_RETURN" and
// the receipt window's "Возврат".
void RegisterCashReturnForm();
