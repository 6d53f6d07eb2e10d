#pragma once
// The directories of contract types and their groups, the type's editor,
// and the dialog of a contract's freeze period.
#include "club/gui/TimeCheckEdits.h"
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

#include <QDialog>

class QDateEdit;
class QSpinBox;

class tK5RefOutOrgsContractTypeGroupsForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefOutOrgsContractTypeGroupsForm(QObject* Owner = nullptr);

protected:
    const QMetaObject* GetElementClass() override;
};

// The types above, the current type's typical services lines below (their
// height kept as "splitter", their layout as the variant "detail"). While
// the lines' grid has the focus, adding, changing and deleting work on them.
class tK5RefOutOrgsContractTypesForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefOutOrgsContractTypesForm(QObject* Owner = nullptr);
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;

protected:
    const QMetaObject* GetElementClass() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void TableDetailAfterOpen(TDataSet& DataSet) override;

};

// "Типовой договор".
class TEditOutOrgsContractTypesForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditOutOrgsContractTypesForm(QWidget* Parent = nullptr);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    TTimeCheckEdit StartTime, EndTime;
};

// "Заморозка договора:": the first day, the number of days and the last day
// (included) of a freeze, each kept in step with the others.
class TEditOutOrgsSleepForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditOutOrgsSleepForm(QWidget* Parent = nullptr);
    // The contract frozen, in the title: "Заморозка договора: №К-2026/1, Андреева Мария Игоревна".
    void SetContract(const QString& Number, const QString& Client);
    void EditDaysChange();
    void EditMaxDateChange();
    QDateEdit *EditDAte = nullptr, *EditMaxDate = nullptr;
    QSpinBox* EditDays = nullptr;
};

void RegisterContractTypeForms();
