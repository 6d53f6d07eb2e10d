#pragma once
// The organisation field of the document helpers' dialogs as a combo edit of
// the organisations directory: its button opens the organisations list with
// the field's filter action checked; a code outside the filter is refused.
#include "docs_common/GoodsOutPlanHeader.h"

class TznComboEdit;

class TRefOrgPickEdit : public IOrgPickEdit {
public:
    // Filter: a filter action of the organisations list ("FilterIsOutOrgsOrStorage").
    TRefOrgPickEdit(QWidget* Parent, const QString& Filter);
    QWidget* Widget() override;
    int64_t OrgID() const override;
    // Takes the organisation when it passes the filter, else clears the field.
    void SetOrgID(int64_t ID) override;
    TznComboEdit* Edit() const { return m_edit; }

private:
    TznComboEdit* m_edit;
};

// Makes the dialogs use TRefOrgPickEdit (SetOrgPickEditFactory).
void RegisterRefOrgPickEdit();
