#pragma once
// Small windows of the till's payment bar: the markups dialog of "СК. %",
// the discount client search of "Ди1", the split choice and the storage
// choice of the closing, and the sum-without-goods question.
#include "cash/CashModel.h"
#include "core/ClientDataSet.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TznDBGrid;
class TznNumberEdit;
class TznComboEdit;
class TznRefElement;
class TAppIniFile;
class TFbDatabase;

// "  Наценки/скидки": the percent of the whole receipt and its roundings.
// Its six choices live in the local section "TNaklNacRosnForm", saved when
// the dialog goes whatever the answer.
class TNaklNacRosnForm : public QDialog {
    Q_OBJECT
public:
    explicit TNaklNacRosnForm(QWidget* Parent = nullptr, TAppIniFile* Local = nullptr);
    ~TNaklNacRosnForm() override;
    void SetParams(double Nacen, int Rovn, bool RovnUp, int RovnIsLiveneed, bool RovnUpIsLiveneed, bool CheckMaxCena,
                   bool CheckMaxCenaIsLiveneed);
    void GetParams(double& Nacen, int& Rovn, bool& RovnUp, int& RovnIsLiveneed, bool& RovnUpIsLiveneed,
                   bool& CheckMaxCena, bool& CheckMaxCenaIsLiveneed) const;

    TznNumberEdit* EditNacen = nullptr;
    QComboBox* EditRovn = nullptr;
    QCheckBox* EditRovnUp = nullptr;
    QComboBox* EditRovnIsLiveneed = nullptr;
    QCheckBox* EditRovnUpIsLIveneed = nullptr;
    QCheckBox* CheckmaxCena = nullptr;
    QCheckBox* CheckMaxCenaIsLiveneed = nullptr;
    QPushButton* BitBtnOk = nullptr;

private:
    TAppIniFile* m_local;
};
// The receipt's dialog step of "СК. %": true on "Принять".
bool AskNaklNacRosn(QWidget* Parent, TNaklNacParams& Params);

// "Поиск по параметрам карточки:": a client by card barcode, number or name.
class TSelectDiscountOrgForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDiscountOrgForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr, TAppIniFile* Local = nullptr);
    ~TSelectDiscountOrgForm() override;
    bool OnlyDiscount() const { return FOnlyDiscount; }
    void SetOnlyDiscount(bool Value);
    int64_t SelectedID = 0;
    // "Выбрать": a search from the edits, a choice from the grid.
    void ActionENTERExecute();
    // A scanned code: searched by card barcode at once.
    void ScannerCode(const QString& Code);

    QLineEdit* EditBarcode = nullptr;
    QLineEdit* EditCode = nullptr;
    QLineEdit* EditName = nullptr;
    TznDBGrid* Grid = nullptr;
    TClientDataSet Query;

private:
    void search();
    TFbDatabase* m_db;
    TAppIniFile* m_local;
    bool FOnlyDiscount = false;
    bool m_searched = false;
};
// The discount client search, modal; the chosen organisation or 0.
int64_t SelectDiscountOrg(QWidget* Parent);

// "Укажите параметры деления чека:" (modal results 100 cash, 101 card,
// 102 non-cash, 2 cancel).
class TConfirmDivideCashOsnovForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmDivideCashOsnovForm(QWidget* Parent = nullptr, TMyDBIniFile* Ini = nullptr);
    QPushButton* BtnNal = nullptr;
    QPushButton* BtnKredit = nullptr;
    QPushButton* BtnBeznal = nullptr;
    QPushButton* Button1 = nullptr;
};

// "Выбрать склад:": the till's storage and its further storages.
class TGetRosnStorageForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetRosnStorageForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr, TAppIniFile* Local = nullptr);
    QListWidget* EditStorages = nullptr;
    // The storage chosen, Current when cancelled or none chosen.
    int64_t GetRosnStorage(int64_t Current);
};

// "Пробить чек на сумму...": sum, section, kind, tax, goods name, buyer.
class TGetSumCashWithoutGoodsForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetSumCashWithoutGoodsForm(QWidget* Parent = nullptr, TAppIniFile* Local = nullptr);
    ~TGetSumCashWithoutGoodsForm() override;
    // The goods name list as one text ("<ENTERSEPARATOR>" for line breaks) and back.
    static QString JoinList(const QStringList& Items);
    static QStringList SplitList(const QString& Text);
    void EditList();

    QLabel* LabAdvText = nullptr;
    TznNumberEdit* EditSum = nullptr;
    QComboBox* EditSection = nullptr;
    QComboBox* EditCheckType = nullptr;
    QComboBox* EditTaxTypeNum = nullptr;
    QComboBox* EditGoodsName = nullptr;
    TznComboEdit* EditAgent = nullptr;
    TznRefElement* AgentElement = nullptr;

private:
    TAppIniFile* m_local;
};

// Gives the receipt window's payment bar its handlers: the ten payment and
// modifier buttons, "СК. %" and "-%" (once; the window asks at creation).
void RegisterCashPaymentActions();

class TDBThread;
class QDateEdit;
class TCashForm;

// "Выбор данных по сертификату или предоплате:": the cash payments of
// clients with what is left of them, read in the background.
class TSelectPaymentForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectPaymentForm(QWidget* Parent = nullptr, TAppIniFile* Local = nullptr);
    ~TSelectPaymentForm() override;
    // Starts the search (also the refresh button).
    void Open();
    // The SQL of the search and its parameters (as Open sends them).
    QString BuildSQL(std::vector<std::pair<QString, Variant>>& Params) const;
    // The ID of the current row, 0 when there is none.
    int64_t ID_PAYMENT() const;
    // "Выбрать": tells OnSelect and closes.
    void Choose();
    std::function<void(TSelectPaymentForm* Sender)> OnSelect;
    // Told when a search has ended (tests wait for it).
    std::function<void()> OnOpened;

    QLineEdit* EditDays = nullptr;
    TznComboEdit* EditOrg = nullptr;
    TznRefElement* OrgElement = nullptr;
    QCheckBox* CbFixOrg = nullptr;
    QCheckBox* CheckPositiveBalances = nullptr;
    TznDBGrid* znDBGrid1 = nullptr;
    TClientDataSet CDS;

protected:
    // Not closed while a search writes into the window's result.
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    void threadEnded(TDBThread* Thread);
    TAppIniFile* m_local;
    TClientDataSet m_result;
    bool m_running = false;
};

// Prints the client payment receipt on the register (the register unit
// sets it): Owner's window, the payment reason, the sum; raises on failure.
using TCashAddMoneyPrinter = std::function<void(TCashForm* Owner, int64_t PayReason, Currency Sum)>;
void SetCashAddMoneyPrinter(TCashAddMoneyPrinter Printer);
TCashAddMoneyPrinter CashAddMoneyPrinter();

// "Оплата": a client pays money in at the till.
class TCashAddMoneyClientForm : public QDialog {
    Q_OBJECT
public:
    // Owner must be a receipt window for the payment to go through.
    explicit TCashAddMoneyClientForm(QWidget* Owner = nullptr, TFbDatabase* DB = nullptr, TAppIniFile* Local = nullptr);
    ~TCashAddMoneyClientForm() override;
    // "Пробить чек в кассе и принять": false with the window left open.
    bool BtnPrintClick();
    int64_t ResultID_Payment = 0;
    // The yes/no question of the register switched off (tests answer it).
    std::function<bool(const QString&)> Confirm;

    QLabel* LabCap = nullptr;
    TznNumberEdit* EditSumma = nullptr;
    QComboBox* EditPayForm = nullptr;
    TznComboEdit* EditClient = nullptr;
    TznRefElement* ClientElement = nullptr;
    QCheckBox* CheckFixClient = nullptr;
    QLineEdit* EditComment = nullptr;
    QPushButton* BtnPrint = nullptr;

private:
    TFbDatabase* m_db;
    TAppIniFile* m_local;
    QWidget* m_owner;
};
