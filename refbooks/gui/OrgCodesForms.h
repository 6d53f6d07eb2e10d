#pragma once
// The external codes directory: the editor "Редактор внешних кодов" and the
// list "Внешние коды справочников контрагентов" filtered by our organisation
// and by the counterparty.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

class TznComboEdit;

class TEditOrgCodesForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditOrgCodesForm(QWidget* Parent);
    // Closes only with an organisation on either side and a code.
    void accept() override;
};

class Tk5RefOrgCodesForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit Tk5RefOrgCodesForm(QObject* Owner = nullptr);
    TznComboEdit *EditOrgInt, *EditOrgExt;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    QString GetSearchFieldName() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    // A new code is made for the counterparty being viewed.
    void BeforeInsertDialog() override;
};

void RegisterOrgCodesForms();
