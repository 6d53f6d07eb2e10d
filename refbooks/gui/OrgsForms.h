#pragma once
// The organisations directory's windows: the card "Контрагент" with its
// pages, the bank-account editor and the list "Организации" with three
// filter fields and the accounts of the current organisation.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

class TznComboEdit;
class QLineEdit;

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
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;
    // Makes the current account the organisation's default account.
    void SetDefaultAccount();
    TznComboEdit *EditParentOrg, *EditOrgGroups;
    QLineEdit* EditINN;
    QAction* ActionSetDefaultACC;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
};

// Registers the windows and the rights of the organisations directory.
void RegisterOrgsForms();
