// "Марки" opens the mark list of the current row; the invoice as that list sees it: the rows, the marks, the
// reason, "Сверка", and the summary and changed state after a save.
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoiceMarkScan.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "core/Exceptions.h"
#include "marking/gui/EditMarksListForm.h"

#include <QAction>
#include <QComboBox>

// Lends the current invoice to the mark list: the callbacks expose the document's rows and marks,
// and the command posts a pending row before passing its values to the list. After a save the
// summary is redrawn if automatic totals are on, and the invoice counts as changed.
TClientDataSet& TInInvoiceForm::MarksTaThis() { return m_doc->TaThis; }

TClientDataSet& TInInvoiceForm::MarksCDSMarks() { return m_doc->CDSMarks; }

int64_t TInInvoiceForm::MarksDocReasonID() const
{
    // Without an open row set the reason comes from the combo box; with nothing chosen there it is
    // 0.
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
    if (m_markScan) m_markScan->Invalidate();
    if (GetAutoShowSumma()) ShowSummary();
    SetDocIsChanged(true);
}

void TInInvoiceForm::ActionMarksExecute()
{
    TClientDataSet& t = m_doc->TaThis;
    if (!t.Active() || t.IsEmpty()) {
        alert(QStringLiteral("Таблица пуста!\r\nРедактирование марок невозможно."), QStringLiteral(" "), mtWarning);
        return;
    }
    guarded(QStringLiteral(" "), [&] {
        if (t.State() == dsEdit || t.State() == dsInsert) m_doc->PostRow();
        auto f = [&t](const char* Name) { return t.FieldByName(QLatin1String(Name)); };
        const int32_t d = f("QUANTITY_DNMR")->AsInteger();
        // The quantity is a fraction, and a zero denominator is read as 1: 5 and 2 give 5/2, 3 and
        // 0 give 3/1.
        ShowMarksForInvoice(this, f("IsMarking")->AsInteger() != 0, TRational(f("QUANTITY")->AsLargeInt(), d == 0 ? 1 : d),
                            f("IDPRIMARY")->AsInteger(), f("ID_GOODS")->AsLargeInt(), f("BarCode")->AsString(), f("GTIN")->AsString());
    });
}
