#pragma once
// TCashForm, "Чек розницы": the till's receipt window, a thin view over
// TCashModel. It lays out the payment and client bars, the rows grid with
// its colour rules, the row memo and the sums panel; it reads the window's
// rights and settings, keeps its look, answers the partner interfaces and
// routes typed codes and keys to the model.
//
// Closing, payment, the register and scanning arrive with their own units:
// each registers the handler of its actions here (SetCashActionHandler);
// an action without a handler stays disabled.
#include "cash/CashModel.h"
#include "core/gui/PartnerForms.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TCashForm;

// Handlers of the window's actions supplied by later units (by action name).
using TCashActionHandler = std::function<void(TCashForm* Form)>;
void SetCashActionHandler(const QString& ActionName, TCashActionHandler Handler);
TCashActionHandler CashActionHandler(const QString& ActionName);

// The check of the GIS MT servers that the marking unit supplies: OnStart
// tells whether the first receipt window checks them when it opens; Check
// asks a token for the storage and checks the servers with it (raises on
// failure). Unset: nothing is checked.
struct TCashGisMTHostsCheck {
    std::function<bool()> OnStart;
    std::function<void(int64_t Storage)> Check;
};
void SetCashGisMTHostsCheck(TCashGisMTHostsCheck Check);
// The check of the marking library's cash client: the storage's token and a
// rescan of the servers; on start when "CheckHostsOnStart" asks for it.
TCashGisMTHostsCheck GisMTCashHostsCheck();

class TCashForm : public QWidget,
                  public IInterfaceRefreshBalancesGoods,
                  public IInterfaceSetMNN,
                  public IInterfaceRefGoodsDestination,
                  public IInterfaceIDGoods {
    Q_OBJECT
public:
    // Null arguments take the data module's connection and settings and the
    // program's local settings.
    explicit TCashForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr, TMyDBIniFile* Ini = nullptr,
                       TAppIniFile* Local = nullptr);
    ~TCashForm() override;
    QString ClassName() const { return QStringLiteral("TCashForm"); }

    TCashModel& Model() { return *m_model; }
    TClientDataSet& MainDS() { return m_model->TaThis; }
    // The first receipt window created (null when it has gone).
    static TCashForm* FirstCashForm();

    // Runs "ЧЕК": opens a new receipt when none is open.
    Q_INVOKABLE bool NewOpen();
    void OpenNaklad();
    void CloseNaklad();
    void UpdateState();
    QAction* Action(const QString& Name) const;
    // Checks the GIS MT servers under the wait "Идет проверка серверов Гис МТ".
    void CheckGisMTHosts();
    // The first window queues the check a second after it opens, when asked to.
    void QueueGisMTHostsCheck();
    // "Проверить параметры марки в ГИС МТ": the hand check window with the
    // current row's mark and the receipt's storage (the command is hidden
    // until that window registers).
    void NGISMT_CHECK_QUERYClick();
    // A typed or scanned goods code (as the code field's Enter does).
    // A code typed into the receipt (or, FromScanner, given by the test
    // input as if scanned) goes the way of a scanned one.
    void EnterCode(const QString& Code, bool FromScanner = false);
    // Codes scanned or typed while the batch chooser was open, entered in
    // order once the code at hand is done (CashScannerEvent), and the depth
    // of the codes being entered.
    QList<QPair<QString, bool>> DeferredCodes;
    int ScanDepth = 0;
    // Raises or lowers the current row's quantity by one pack.
    void IncQuantity(int Delta);
    // Asks the current row's quantity ("Выбор количества").
    void EditQuantity();
    // Shows the recipe panel while some row needs a recipe (with Show, when
    // the current row does).
    void UpdateReceptPanel(bool Show);
    // Clears the sum the customer gave.
    void ClearMoneyGiven();
    // A payment or modifier button pressed (as its action does).
    void PressButton(TCashButton B);
    // The ten buttons' checked and enabled states from the model.
    void SyncButtons();
    // Shows the payment and modifier buttons that have a reason and a right.
    void RefreshPaymentBar() { paymentAvailability(); }
    // The client chosen in the client field: its personal discount.
    void EditAgentUserVibor();
    // "Се": the certificate and prepayment choice, not modal.
    void OpenSelectPayment();
    // The choice of that window (Sender must be it).
    void PaymentSelected(QObject* Sender);
    // "Выплата": a client pays money in.
    void PaymentExecute();
    // "Печать": the receipt's rows through the report manager.
    void PrintExecute(const std::function<void(class TRepoManager&)>& Run = {});
    // The price-script action being run (null outside its handler).
    QAction* SenderAction() const { return m_senderAction; }
    // The font size of the payment bar and the client fields (0 keeps it).
    void SetToolButtonsFontSize(int Size);
    int StdToolBtnFontSize = 0;

    // ---- partner interfaces
    void RefreshBalancesGoods() override;
    void SetMNN(const QString& Value) override { m_model->SetMNN(Value); }
    void SetMNNLike(const QString& Value) override { m_model->SetMNNLike(Value); }
    bool IsOpened() override { return true; }
    void ShowForm() override;
    int64_t AddFromRefGoods(int64_t ID) override;
    void SetIDGoods(int64_t Value) override { m_model->SetIDGOODS(Value, true); }
    int64_t GetIDGoods() override { return m_model->GetIDGoods(); }

    // ---- widgets (tests reach them)
    TznDBGrid* Grid = nullptr;
    QLineEdit* EditCode = nullptr;
    TznComboEdit* EditAgent = nullptr;
    QLineEdit* EditAddInfo = nullptr;
    QLineEdit* EditEMail = nullptr;
    QLineEdit* EditInfoPreq = nullptr;
    QLineEdit* CurrencySum = nullptr;
    QLabel* LabSumma = nullptr;
    QLabel* LabItogNal = nullptr;
    QLabel* LabSummaNacen = nullptr;
    QLabel* LabSummaAdv = nullptr;
    QLabel* LabAgentSumma = nullptr;
    QPlainTextEdit* MemoInfo = nullptr;
    QToolButton* SpButtonDoCash = nullptr;
    QToolButton* SpButtonDoCards = nullptr;
    QToolButton* BtnGisMTUTils = nullptr;
    QToolBar* ToolBarPay = nullptr;
    QWidget* PanelRecept = nullptr;
    QLineEdit* EditReceptSeria = nullptr;
    QLineEdit* EditReceptNumber = nullptr;
    QLineEdit* EditReceptDate = nullptr;
    QMenu* PopupMenuF11 = nullptr;
    QToolButton* BtnCashAdv = nullptr;
    QAction* CheckNotKassa = nullptr;
    QAction* CheckNotCards = nullptr;
    QAction* CheckSpeak = nullptr;

    QSize sizeHint() const override { return QSize(1180, 620); }

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void buildUi();
    void buildActions();
    void readSettings();
    void applyRights();
    void registerColourRules();
    void restoreSplitters();
    void saveSplitters();
    void cellParams(TField* Field, struct TCellFont& Font, int32_t& Background);
    void showSums();
    void paymentAvailability();
    void buildPriceScripts();
    void buildAdvScripts();
    void toggleCash();
    void toggleCards();
    QAction* addAction(const QString& Name, const QString& Caption, const QString& Key = QString(),
                       const QString& Hint = QString());

    std::unique_ptr<ICashDialogs> m_dialogs;
    std::unique_ptr<TCashModel> m_model;
    TMyDBIniFile* m_ini = nullptr;
    TAppIniFile* m_local = nullptr;
    TznRefElement* m_agentElement = nullptr;
    QHash<QString, QAction*> m_actions;
    QTimer* TimerBalances = nullptr;
    QTimer* TimerClearSumma = nullptr;
    bool F3Alternative = false;
    bool IsFirstKeyUp = true;
    QString m_cardScript;
    int FDisabledUserViborEvent = 0;
    QAction* m_senderAction = nullptr;
};

// Registers TCashForm (the window class, by its right) and the batch choice
// of the till through TGetNNKolForm.
void RegisterCashForms();
// "ЧЕК": closing the open receipt (print and save), then a new one.
void RegisterCashClosingActions();
