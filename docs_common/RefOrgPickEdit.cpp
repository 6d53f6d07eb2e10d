/*
 * Wraps a combo edit bound to an organisations element; the ID is read from and written to that
 * element, and a registered factory builds the field for callers that know only IOrgPickEdit.
 */
#include "docs_common/RefOrgPickEdit.h"

#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefQuery.h"
#include "refbooks/gui/ComboEdit.h"

TRefOrgPickEdit::TRefOrgPickEdit(QWidget* Parent, const QString& Filter)
    : m_edit(new TznComboEdit(Parent))
{
    m_edit->setObjectName(QStringLiteral("EditOrg"));
    m_edit->setMinimumWidth(300);
    InitComboEdit(m_edit, &tk5RefElementOrgs::staticMetaObject, Filter);  // also the element's defaults
}

QWidget* TRefOrgPickEdit::Widget() { return m_edit; }

int64_t TRefOrgPickEdit::OrgID() const
{
    TznRefElement* el = GetElement(m_edit);
    // Without an element the result is 0.
    return el ? el->IDInt() : 0;
}

void TRefOrgPickEdit::SetOrgID(int64_t ID)
{
    TznRefElement* el = GetElement(m_edit);
    if (!el)
        return;
    // Stays false if the check throws, so an error counts as a refusal after its message is shown.
    bool ok = false;
    try {
        // The field's action and the directory's own (active rows only).
        ok = RefIDPassesFilterActions(el, ID, el->GetDefaultSelectFilterActions());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // A refused ID replaces the earlier choice with an empty one.
    el->SetID(ok ? QString::number(ID) : QString());
}

void RegisterRefOrgPickEdit()
{
    SetOrgPickEditFactory([](QWidget* Parent, const QString& Filter) -> IOrgPickEdit* {
        return new TRefOrgPickEdit(Parent, Filter);
    });
}
