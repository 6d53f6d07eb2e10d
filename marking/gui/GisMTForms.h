#pragma once
// The administrators' GIS MT windows: the list of check servers with its
// lock dialog, the token list with its editor, and the hand check of marks;
// the menu operations (renewal of all tokens, the offline module's status).
// Their logic is in marking/GisMTAdmin.h.
#include "core/DateTime.h"
#include "marking/GisMTAdmin.h"

#include <QDialog>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class TClientDataSet;
class TznBarCodeScanerReceiver;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;

// "Параметры блокировки:"
class TGetLockParamsForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetLockParamsForm(QWidget* Parent = nullptr);
    void SetValues(const TGisMTLockDialog& Values);
    TGisMTLockDialog Values() const;
    QCheckBox* CheckLocked;
    QLineEdit* EditLockHours;
    QLineEdit* EditLockMinutes;
};

// "Список рабочих серверов для взаимодействия с торговыми залами"
class TGisMTSrvListForm : public QWidget {
    Q_OBJECT
public:
    explicit TGisMTSrvListForm(QWidget* Parent = nullptr);
    ~TGisMTSrvListForm() override;
    void Open(bool Reset);
    void BtnCreateConnectClick();
    // The lock of the current host; Ask shows the dialog (tests give the answer).
    void BtnLockClick(const std::function<bool(TGisMTLockDialog&)>& Ask = {});
    // Choice: 1 every lock, 5 only the till's, else nothing (0: ask).
    void BtnUnlockAllClick(int Choice = 0);
    TClientDataSet* List() const { return m_list.get(); }
    void Log(const QString& Line);

    TznComboEdit* EditOrg;
    QPushButton *BtnCreateConnect, *BtnLock, *BtnUnlockAll;
    TznDBGrid* Grid;
    QPlainTextEdit* MemoLog;

private:
    int64_t org() const;
    bool listEmpty();
    std::unique_ptr<TClientDataSet> m_list;
    TznRefElement* m_org = nullptr;
};

// "Токен ГИС МТ"
class TGisMTEditTokenForm : public QDialog {
    Q_OBJECT
public:
    explicit TGisMTEditTokenForm(QWidget* Parent = nullptr);
    void SetRow(int64_t ID, const QString& Token, const QString& Type, int64_t ID_ORGS, TDateTime Start, TDateTime End);
    QString Token() const;
    QString Type() const;
    int64_t Org() const;
    TDateTime Start() const;
    TDateTime End() const;
    int64_t ID() const { return m_id; }
    void ButtonCreateTokenClick();
    // "Принять": Confirm answers the question about a token without organisation.
    bool Accept(const std::function<bool(const QString&)>& Confirm = {});

    QLineEdit* EditToken;
    QComboBox* EditTokenType;
    TznComboEdit* EditOrg;
    QCheckBox *CheckStart, *CheckStartTime, *CheckEnd, *CheckEndTime;
    QDateEdit *EditStartDate, *EditEndDate;
    QTimeEdit *EditStartTime, *EditEndTime;
    QPushButton* ButtonCreateToken;

private:
    void setPeriod(TDateTime Start, TDateTime End);
    TznRefElement* m_org = nullptr;
    TznBarCodeScanerReceiver* m_receiver = nullptr;
    int64_t m_id = 0;
    QString m_openToken;
    TDateTime m_openStart = 0;
};

// "Токены ГИС МТ"
class TGisMTViewTokensForm : public QWidget {
    Q_OBJECT
public:
    explicit TGisMTViewTokensForm(QWidget* Parent = nullptr);
    ~TGisMTViewTokensForm() override;
    void Open(int64_t ID = 0);
    void BtnAddClick(bool Edit);
    void BtnDelClick(bool Ask = true);
    void ToolButton2Click();
    void BtnCreateAllTokensClick(bool Ask = true);
    TClientDataSet* Table() const { return m_table.get(); }
    // The last alert's text (what the window told).
    QString LastMessage;

    TznComboEdit* EditOrg;
    QPushButton *BtnOpen, *BtnAdd, *BtnEdit, *BtnDel, *ToolButton2, *BtnCreateAllTokens;
    TznDBGrid* Grid;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void tell(const QString& Text, const QString& Header, bool Error);
    bool empty();
    std::unique_ptr<TClientDataSet> m_table;
    TznRefElement* m_org = nullptr;
    bool m_opened = false;
};

// "Проверка марки в ГИС МТ"
class TGisMTQueryMarkForm : public QWidget {
    Q_OBJECT
public:
    explicit TGisMTQueryMarkForm(QWidget* Parent = nullptr);
    ~TGisMTQueryMarkForm() override;
    void BtnOpenClick();
    void SetOrg(int64_t ID);
    TClientDataSet* Table() const { return m_table.get(); }

    TznComboEdit* EditOrg;
    QLineEdit* EditValue;
    QLineEdit* EditEncodeSymbols;
    QComboBox* EditMethod;
    QPushButton* BtnOpen;
    QPlainTextEdit* MemoLog;
    TznDBGrid* Grid;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::unique_ptr<TClientDataSet> m_table;
    TznRefElement* m_org = nullptr;
    TznBarCodeScanerReceiver* m_receiver = nullptr;
};

// Registers the windows, their rights, the menu operations and the hand
// check hook of the till.
// The offline module's status in a text window; an error of the module in
// an alert headed "Проверка статуса модуля Оффлайн ЧЗ".
void ShowGisMTOfflineStatus();
void RegisterGisMTForms();
