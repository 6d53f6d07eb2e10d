#pragma once
// The services lines of one client contract (the services the client has
// bought under it, with price and units), and the line editor that the
// contract types' typical lines and the contracts journal use as well.
#include "club/gui/ContractLinesForm.h"
#include "refbooks/RefElement.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class TznComboEdit;

// "Редактирование состава спецификации по услугам". As the detail editor of
// a directory it copies the line's service, price and quantity.
class TEditOrgsSpecSJForm : public QDialog, public IRefEditForm {
public:
    explicit TEditOrgsSpecSJForm(QWidget* Parent = nullptr);
    int64_t ID_SERVICE_JOBS() const;
    void SetID_SERVICE_JOBS(int64_t Value);
    int Quantity() const;
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;

    TznComboEdit* EditServiceJob = nullptr;
    QDoubleSpinBox* EditPrice = nullptr;
    QLineEdit *EditQuantity = nullptr, *EditQuantityMinutes = nullptr;
    QLabel* LabelMinutes = nullptr;

private:
    TznRefElement* FServiceJobs = nullptr;
};

// "Спецификация: …": the services lines of one contract. A saved line is
// read back alone and put into the list in place of reloading it.
class TOrgsSpecSJForm : public TContractLinesForm, public IInterfaceOpen {
public:
    explicit TOrgsSpecSJForm(QWidget* Parent = nullptr);
    // Loads the lines of contract ID (the window's own when 0) in the
    // background, then goes to the line IDDetail.
    void Open(int64_t ID, int64_t IDDetail) override;
    bool IsOpened() override;
    bool IsOpening() override { return Loading(); }
    // Shows the line editor (exec() unless a test replaces it); true for "Принять".
    std::function<bool(TEditOrgsSpecSJForm& Editor)> ShowEditor;
    QSize sizeHint() const override { return QSize(900, 420); }

protected:
    void Reload(int64_t IDDetail) override { Open(0, IDDetail); }
    void EditLine(bool Inserting) override;
    void LayColumns() override;
};

// Shows the one services-lines window for the contract.
TOrgsSpecSJForm* ShowOrgsSpecSJ(bool IsIn, int64_t ID);

// The editor's class, the rights and the menu command of the services lines.
void RegisterContractServicesLinesForms();
