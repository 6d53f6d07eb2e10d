#pragma once
// "Непривязанные расходы": outgoing rows that write off no batch, listed by a
// background query, and the binding of a row to a batch of its goods at the
// document's storage (administrators only), splitting the row on a shortage.
#include "core/Rational.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class TClientDataSet;
class TDBThread;
class TEmptyDateEdit;
class TznDBGrid;

class TCheckNULLID_PRForm : public QMainWindow {
public:
    explicit TCheckNULLID_PRForm(QWidget* Parent = nullptr);
    ~TCheckNULLID_PRForm() override;

    // Runs the query ("Открыть / Обновить"); returns at once.
    void Open();
    bool Busy() const { return FThread != nullptr; }
    // Binds the current row ("Найти подходящую карточку").
    void Join();

    QTabWidget* Pages = nullptr;
    QLineEdit* EditStorage = nullptr;  // a storage ID, or a part of its name
    TEmptyDateEdit *EditMinDate = nullptr, *EditMaxDate = nullptr;
    QCheckBox* CheckNoAutoRefresh = nullptr;
    QTreeWidget* ListDocReasons = nullptr;
    TznDBGrid* Grid = nullptr;
    QAction *SpButtonRefresh = nullptr, *SpButtonDvig = nullptr, *SpButtonKart = nullptr, *SpeedButton1 = nullptr,
            *ActionJoin = nullptr, *BtnCheckCodes = nullptr, *BtnCheckCodesFull = nullptr;
    TClientDataSet* MainTable() const { return FList.get(); }

    // The batch choice ("Карточки товара:"): the incoming row and its balance;
    // false when cancelled. The goods picker by default.
    std::function<bool(int64_t Storage, int64_t Goods, int64_t& BatchRow, TRational& Balance)> PickBatch;
    // The shortage question: 1 "Привязать целиком!", 5 "Разделить", else cancel.
    std::function<int(const QString& Question)> AskShortage;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void queryDone(TDBThread* Th, int64_t KeepID);
    void openDocument();
    void openMovement();
    void openCards();
    void saveSettings();

    std::unique_ptr<TClientDataSet> FList;
    TDBThread* FThread = nullptr;
};

void RegisterCheckNullIDForm();
