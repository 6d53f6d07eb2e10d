#pragma once
// "Скорость продаж товара по номенклатуре": the local sales-speed file of a
// storage, a new calculation and the save into the goods registers in a
// worker with the wait window's stop, the display filter, the orders, the
// totals and the movement of the current goods item.
#include "goods/SpeedFilter.h"
#include "settings/SettingsCatalog.h"

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class TClientDataSet;
class TField;
class TznComboEdit;
class TznDBGrid;
class TznRefElement;
class TWaitHandle;

// "Условия отображения списка".
class TConfirmFilterSpeedForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmFilterSpeedForm(QWidget* Parent = nullptr);
    // Shows the bounds that are set.
    void SetFilter(const TSpeedFilter& F);
    // The dialog's values; an empty edit means no bound.
    TSpeedFilter Filter() const;

    TznComboEdit* EditFilterNN = nullptr;
    TznRefElement* GoodsElement = nullptr;
    QLineEdit *EditFilterMinOstat = nullptr, *EditFilterMaxOstat = nullptr, *EditFilterMinDays = nullptr,
              *EditFilterMaxDays = nullptr, *EditFilterMinSpeed = nullptr, *EditFilterMaxSpeed = nullptr,
              *EditFilterMinCurrentSpeed = nullptr, *EditFilterMaxCurrentSpeed = nullptr, *EditFilterMinKol = nullptr,
              *EditFilterMaxKol = nullptr, *EditFilterMinBadKol = nullptr, *EditFilterMaxBadKol = nullptr,
              *EditFilterMinCena = nullptr, *EditFilterMaxCena = nullptr, *EditFilterMinSumma = nullptr,
              *EditFilterMaxSumma = nullptr, *EditFilterMinBadSumma = nullptr, *EditfilterMaxBadSumma = nullptr;
};

class TSpeedInfoForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TSpeedInfoForm(QWidget* Parent = nullptr);
    ~TSpeedInfoForm() override;

    int64_t Storage() const;
    // Loads the storage's local file ("Открытие данных").
    void OpenData();
    // "Произвести перерасчет скорости продаж" / "Сохранить в базе данных".
    void NewCalculation();
    void Save();
    // Marks FILTER_TAG by the filter and shows the passing rows.
    void ApplyFilter(const TSpeedFilter& F);
    void FilterOff();
    void ApplyOrder();
    void ShowSumma();
    // "Движение" of the current goods item with the calculation period.
    QWidget* OpenMovement();
    void Print();
    void SaveParams();

    TClientDataSet* Table() const { return FTable.get(); }
    TSpeedFilter Filter;

    QTabWidget* Pager = nullptr;
    TznDBGrid* GridV2 = nullptr;
    TznComboEdit* EditStorage = nullptr;
    TznRefElement* StorageElement = nullptr;
    QComboBox* EditOrder = nullptr;
    QSpinBox* EditDays = nullptr;
    QAction *SpButtonNew = nullptr, *BtnSave = nullptr, *SpButtonFilter = nullptr, *BtnDvigNN = nullptr,
            *SpButtonPrint = nullptr, *BtnCheckPotrebDays = nullptr, *N4 = nullptr, *NDvigNN = nullptr;
    QLabel *LabRecCount = nullptr, *LabRecEnabled = nullptr, *LabBadSumma = nullptr, *LabBadSummaPlus = nullptr,
           *LabBadSummaMinus = nullptr, *LabDays = nullptr, *LabTorgDays = nullptr;
    // Questions and the filter dialog (tests answer them).
    std::function<bool(const QString&)> Confirm;
    std::function<int(TConfirmFilterSpeedForm&)> RunFilterDialog;
    int PeriodDays = 90, MaxDAteInterval = 1;
    double MaxPercentChange = 0, MinBalance = 0;

    // A typed character of the incremental search; false when it is not one.
    bool SearchKey(QKeyEvent* e);
    QString SearchBuffer() const { return FSearch; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void checkButtons();
    void filterClick();
    void cellParams(TField* Field, TColor& Font, TColor& Background);
    // Runs Work in a worker while the wait window stays responsive; the
    // message of a failure ("" when none) and whether it was a stop.
    QString runWorker(const QString& Caption, const std::function<void(const std::shared_ptr<TWaitHandle>&)>& Work, bool& Aborted);

    std::unique_ptr<TClientDataSet> FTable;
    QString FSearch;
};

void RegisterSpeedInfoForm();
