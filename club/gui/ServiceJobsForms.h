#pragma once
// The services directory with its weekly templates, the service types
// directory, and the editors of a service and of a template.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

class QCheckBox;
class QRadioButton;
class QTimeEdit;
class TznComboEdit;

class tk5RefServiceJobTypesForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tk5RefServiceJobTypesForm(QObject* Owner = nullptr);

protected:
    const QMetaObject* GetElementClass() override;
};

// "Услуги": the services above, the current service's templates below
// (whose height is kept as "splitter1"). Adding, changing and deleting
// services and templates need "REF:SERVICEJOBS:EDIT". In a choice,
// "Выбрать" of the templates' menu picks a service with one of its templates.
class tK5RefServiceJobsForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefServiceJobsForm(QObject* Owner = nullptr);
    // Four lines joined by CR LF: the search text, the type filter's ID,
    // "1" personal, "0" common or "2" all, and the type filter's text.
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;
    // "Выбрать": the current service with its current template.
    void SelectDetail();

    TznComboEdit* EditServiceJobTypes;
    QRadioButton *RBAll, *RBIsPersonalNot, *RBIsPersonal;
    QAction* ActionSelectDetail;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void TableDetailAfterOpen(TDataSet& DataSet) override;
    void closeEvent(QCloseEvent* e) override;

};

// "Редактор шаблона расписания".
class TEditServiceJobTmplForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditServiceJobTmplForm(QWidget* Parent = nullptr);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    QCheckBox *CheckStartTime, *CheckEndTime;
    QTimeEdit *EditStartTime, *EditEndTime;
};

void RegisterServiceJobsForms();
