// Marks of the rows: handed to the window by another window for the row it
// added last, and the marks list of the current row ("Марки").
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/gui/MessageForms.h"
#include "docs_out/OutInvoiceDocument.h"
#include "docs_out/gui/OutRowMarksForm.h"

#include <QAction>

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
    if (t.State() == dsEdit || t.State() == dsInsert) t.Post();
    const int64_t key = t.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt();
    bool changed = false;
    if (ShowRowMarks) changed = ShowRowMarks(key);
    else {
        TOutRowMarksForm dlg(*FDoc, key, this);
        dlg.exec();
        changed = dlg.Changed();
    }
    t.Locate(QStringLiteral("IDPRIMARY"), Variant(key));
    if (!changed) return;
    SetDocIsChanged(true);
    if (FAutoShowSumma) ShowSummary();
}
