#pragma once
// The organisations directory's windows: the card "Контрагент" with its
// pages, the bank-account editor and the list "Организации" with three
// filter fields and the accounts of the current organisation.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

#include <functional>

class TznComboEdit;
class QLineEdit;
class QMenu;
class QToolButton;

class TEditOrgsForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditOrgsForm(QWidget* Parent);
    // Refuses without REF:ORGS:CARD or REF:ORGS:EDIT.
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // Raises without REF:ORGS:EDIT and on a malformed MDLP organisation or storage ID.
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void accept() override;
};

class TEditOrg_ACCForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditOrg_ACCForm(QWidget* Parent);
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // Closes only when a bank is chosen, else "Необходимо указать банк".
    void accept() override;
};

class tK5RefOrgsForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefOrgsForm(QObject* Owner = nullptr);
    ~tK5RefOrgsForm() override;
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;
    // Makes the current account the organisation's default account.
    void SetDefaultAccount();
    // The accounts list; its saved layout "org_account" is restored once.
    void OpenDetail(const QString& ID) override;
    // The current organisation's code, 0 when the list is empty.
    int64_t CurrentOrgID() const;
    // Runs a script item of "Скрипты" (it becomes the default item).
    void RunScriptItem(QAction* Item);
    TznComboEdit *EditParentOrg, *EditOrgGroups;
    QLineEdit* EditINN;
    QAction* ActionSetDefaultACC;
    // "Автомат.": the eight settings of the organisation, administrators only.
    QToolButton* BtnAutomation;
    QMenu* PMAutomation;
    QList<QAction*> AutomationItems;
    // "Скрипты" from the shared settings' section "org_scripts".
    QToolButton* BtnScripts;
    QMenu* PMScripts;
    // "Анкета" with its item "Редактировать".
    QToolButton* BtnAnketa;
    QAction* ActionAnketaEdit;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;

private:
    bool FAccountLayoutRestored = false;
};

// An item of the automation menu: its caption, the window class that edits
// the setting (shown only once registered; the class gets the organisation
// in its property "OrgID" and is shown modally), or this library's own
// dialog.
struct TOrgAutomationItem {
    QString Caption;
    QString FormClass;
    std::function<bool(int64_t OrgID, QWidget* Parent)> OwnDialog;
};
const QList<TOrgAutomationItem>& OrgAutomationItems();

// Registers the windows and the rights of the organisations directory.
void RegisterOrgsForms();
