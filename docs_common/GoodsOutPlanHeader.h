#pragma once
// The header of a goods sales plan ("План выручек поштучно"): the first
// month, the number of months and the organisation. The summary of sold
// goods asks for it before it writes the plan's rows under the header id.
#include "core/DateTime.h"

#include <QDialog>
#include <cstdint>
#include <functional>

class QComboBox;
class QPushButton;
class QSpinBox;
class TEmptyDateEdit;

// The organisation field of the dialog. The directory library sets a
// factory for its picker; without one the field is a plain list of the
// organisations the filter names.
class IOrgPickEdit {
public:
    virtual ~IOrgPickEdit() = default;
    virtual QWidget* Widget() = 0;
    // 0 when none is chosen.
    virtual int64_t OrgID() const = 0;
    virtual void SetOrgID(int64_t ID) = 0;
};
// Filter: the organisations the picker offers ("FilterIsOutOrgsOrStorage").
using TOrgPickEditFactory = std::function<IOrgPickEdit*(QWidget* Parent, const QString& Filter)>;
void SetOrgPickEditFactory(TOrgPickEditFactory Factory);
// The plain field: customers and own storages, by name, an empty first line.
IOrgPickEdit* CreatePlainOrgPickEdit(QWidget* Parent, const QString& Filter);

// The first day of the month of Date.
TDateTime FirstDayOfMonth(TDateTime Date);

class TEditRefGoodsOutPlanForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditRefGoodsOutPlanForm(QWidget* Parent = nullptr);
    ~TEditRefGoodsOutPlanForm() override;

    // The header shown (0: a new one). Setting it loads the header.
    int64_t ID() const { return m_id; }
    void SetID(int64_t ID);

    TEmptyDateEdit* EditDateStart() const { return m_dateStart; }
    QSpinBox* EditMonthsCount() const { return m_months; }
    IOrgPickEdit* EditOrg() const { return m_org; }
    QPushButton* BtnOK() const { return m_ok; }
    QPushButton* BtnCancel() const { return m_cancel; }

    // "Принять": the checks, then the header written; false (with a warning)
    // when the dialog stays open with nothing written.
    bool Save();
    void accept() override;

private:
    int64_t m_id = 0;
    TEmptyDateEdit* m_dateStart;
    QSpinBox* m_months;
    IOrgPickEdit* m_org;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
