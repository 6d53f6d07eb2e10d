// The invoice as the mark list of a row sees it: the rows, the marks, the
// reason, "Сверка", and the summary and changed state after a save.
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"

#include <QAction>
#include <QComboBox>

TClientDataSet& TInInvoiceForm::MarksTaThis() { return m_doc->TaThis; }

TClientDataSet& TInInvoiceForm::MarksCDSMarks() { return m_doc->CDSMarks; }

int64_t TInInvoiceForm::MarksDocReasonID() const
{
    return m_doc->TaThis.Active() ? m_doc->Header.IDDocReasons : EditDocReason->currentData().toLongLong();
}

bool TInInvoiceForm::MarksCheckQNT() const
{
    const QAction* a = Action(QStringLiteral("ActionCheckQNT"));
    return a && a->isChecked();
}

void TInInvoiceForm::MarksDeleteMark() { m_doc->DeleteMark(); }

void TInInvoiceForm::MarksSaved()
{
    if (GetAutoShowSumma()) ShowSummary();
    SetDocIsChanged(true);
}
