#pragma once
// "Карточки товара:" for relinking a written document row: every incoming
// row of one goods item with its balance, prices and quality data; the
// caller takes the chosen row ("Связать") and whether to move the whole
// required quantity or no more than the balance.
#include <QDialog>

#include "core/Currency.h"
#include "core/Rational.h"

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class TClientDataSet;
class TznDBGrid;

class TGetJoinKartForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetJoinKartForm(QWidget* Parent = nullptr);
    ~TGetJoinKartForm() override;

    int64_t ThIDStorage = 0;  // 0: every storage; set before the goods item
    // Loads the list when the item differs from the one shown or the list
    // is closed; 0 loads nothing.
    void SetThID_GOODS(int64_t Value);
    int64_t ThID_GOODS() const { return FThID_GOODS; }
    Currency thPRICE;
    QString ThName;
    // The list; on Ok its current row is the chosen batch.
    TClientDataSet* TaThis() const { return FTable.get(); }
    // Item 0: move the whole required quantity; 1: no more than the balance.
    int ChoiceOstat() const;
    TRational Total() const { return FTotal; }

    TznDBGrid* DBGrid = nullptr;
    QLabel* LabKol = nullptr;
    QComboBox* EditFilterOstat = nullptr;
    QComboBox* EditFilterChoiceOstat = nullptr;
    QAction* ActionJoin = nullptr;

private:
    void load();
    int64_t FThID_GOODS = 0;
    std::unique_ptr<TClientDataSet> FTable;
    TRational FTotal{0};
};
