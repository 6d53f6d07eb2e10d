// Marks of the rows: handed to the window by another window for the row it
// added last, and the mark list of the current row ("Марки").
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/gui/MessageForms.h"
#include "docs_out/OutInvoiceDocument.h"
#include "marking/gui/EditMarksListForm.h"

#include <QAction>
#include <QComboBox>

// Passes marks between the invoice document and the windows that edit them. ActionMarksExecute
// opens the mark list with the values of the current row. The short Marks methods below expose the
// document's row and mark tables and add or remove single marks. Appending or deleting a mark
// leaves the changed flag alone; MarksSaved sets it, as AddCurrentRowMark does.
void TOutInvoiceForm::AddCurrentRowMark(const QString& Barcode, const QString& SGTIN, const QString& BoxNumber)
{
    FDoc->AddMark(Barcode, SGTIN, BoxNumber, 0);
    SetDocIsChanged(true);
}

void TOutInvoiceForm::ActionMarksExecute()
{
    TClientDataSet& t = FDoc->TaThis;
    if (!IsOpened() || t.IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста!\r\nРедактирование марок невозможно."), QStringLiteral(" "));
        return;
    }
    // A pending edit is posted first, so the values read below belong to a stored row.
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    auto f = [&t](const char* Name) { return t.FieldByName(QLatin1String(Name)); };
    // A zero denominator is read as 1: QUANTITY 3 with QUANTITY_DNMR 0 is passed as 3/1.
    const int32_t d = f("QUANTITY_DNMR")->AsInteger();
    ShowMarksForInvoice(this, f("ISMARKING")->AsInteger() != 0, TRational(f("QUANTITY")->AsLargeInt(), d == 0 ? 1 : d),
                        f("IDPRIMARY")->AsInteger(), f("ID_GOODS")->AsLargeInt(), f("BarCode")->AsString(), f("GTIN")->AsString());
}

TClientDataSet& TOutInvoiceForm::MarksTaThis() { return FDoc->TaThis; }

TClientDataSet& TOutInvoiceForm::MarksCDSMarks() { return FDoc->CDSMarks; }

int64_t TOutInvoiceForm::MarksDocReasonID() const { return EditDocReason->currentData().toLongLong(); }

void TOutInvoiceForm::MarksAppendMark() { FDoc->AppendMarkRecord(); }

void TOutInvoiceForm::MarksDeleteMark()
{
    TClientDataSet& m = FDoc->CDSMarks;
    const int64_t id = m.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    // The id has to be read before Delete, because afterwards the cursor stands on another record.
    // Only a nonzero id is noted in CDSMarksDel.
    if (id != 0) FDoc->CDSMarksDel.AppendRecord({Variant(id)});
    m.Delete();
}

void TOutInvoiceForm::MarksSaved()
{
    if (FAutoShowSumma) ShowSummary();
    SetDocIsChanged(true);
}
