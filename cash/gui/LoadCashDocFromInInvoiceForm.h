#pragma once
// "Выбор из приходной накладной": recent incoming invoices of the till's
// storage found by a text, their rows with balances and marks, and the
// transfer of the chosen invoice's rows into the receipt window.
#include "core/ClientDataSet.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TDBThread;
class TFbDatabase;
class TFbQueryDataSet;
class TFbTransaction;
class TznDBGrid;
class TCashForm;

class TLoadCashDocFromInInvoiceForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoadCashDocFromInInvoiceForm(QWidget* Parent = nullptr, TFbDatabase* DB = nullptr);
    ~TLoadCashDocFromInInvoiceForm() override;
    int64_t ID_STORAGE() const { return FID_Storage; }
    void SetID_STORAGE(int64_t Value);
    // The search in the background; OnOpened is told when it ended.
    void Open();
    std::function<void()> OnOpened;
    // "Выбрать ": the rows of the current invoice into the receipt window.
    void Choose();
    // The receipt window of the storage (the first visible one).
    TCashForm* FindCashForm() const;

    QLineEdit* EditSearchText = nullptr;
    QSpinBox* EditDayCount = nullptr;
    QCheckBox* CheckSearchID_DOC = nullptr;
    QCheckBox* CheckSearchNumber_doc = nullptr;
    QCheckBox* CheckSearchADV_FROM = nullptr;
    QCheckBox* CheckSearchADV_TO = nullptr;
    QCheckBox* CheckSearchADV_DOC_REASON = nullptr;
    QCheckBox* CheckSearchInfoPreq = nullptr;
    QComboBox* EditSearchTextType = nullptr;
    QPushButton* BtnOpen = nullptr;
    QPushButton* BtnChoose = nullptr;
    QTabWidget* Pages = nullptr;
    TznDBGrid* GridMain = nullptr;
    TznDBGrid* GridDetail = nullptr;
    TClientDataSet CDSMain;
    std::unique_ptr<TFbQueryDataSet> Detail;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void queryDone(TDBThread* Thread);
    void currentChanged();
    void setBusy(bool Busy);
    TFbDatabase* m_db;
    std::unique_ptr<TFbTransaction> m_tr;
    TClientDataSet m_result;
    int64_t FID_Storage = 0;
    QString FDefaultCaption;
    QTimer* m_timer = nullptr;
    bool m_running = false;
};

// "Из прихода" of the receipt window.
void LoadCashDocFromInInvoice(TCashForm* F);
