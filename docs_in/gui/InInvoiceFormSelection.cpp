// The grid's pop-up menu of the incoming invoice window: marking rows (one,
// all, none, inverted, the weighed goods), removing every mark of the
// invoice, and the scanner's codes (a supplier's barcode names the supplier).
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/Barcodes.h"
#include "goods/RefElementGoods.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QMenu>

// Creates the menu on the first call and hands it to the grid; a later call gets the same object
// back. Items added elsewhere therefore survive, and a caller may only append. The form is the Qt
// parent, so the menu is destroyed with it.
QMenu* TInInvoiceForm::GridPopupMenu()
{
    if (!Grid->PopupMenu()) {
        auto* m = new QMenu(this);
        m->setObjectName(QStringLiteral("PopupMenuNaklForm"));
        Grid->SetPopupMenu(m);
    }
    return Grid->PopupMenu();
}

void TInInvoiceForm::buildSelectionCommands()
{
    QMenu* menu = GridPopupMenu();
    // Name becomes both the object name and the key under which the action is stored in m_actions,
    // so it must stay unique. Run is copied into the connection because the reference ends with
    // this call, and the form is the connection's context, so no command fires after the form is
    // destroyed.
    auto item = [this, menu](const char* Name, const char* Caption, const std::function<void()>& Run) {
        QAction* a = menu->addAction(QString::fromUtf8(Caption));
        a->setObjectName(QString::fromLatin1(Name));
        m_actions.insert(a->objectName(), a);
        connect(a, &QAction::triggered, this, [Run] { Run(); });
    };
    // The menu may already hold items put there earlier; the separator sets this group apart and
    // is left out of an empty menu.
    if (!menu->isEmpty()) menu->addSeparator();
    item("NSelect", "Отметить позицию", [this] {
        TDataSet& ds = m_doc->TaThis;
        if (!ds.Active() || ds.IsEmpty()) return;
        Grid->SelectedRows().SetCurrentRowSelected(!Grid->SelectedRows().CurrentRowSelected());
        Grid->viewport()->update();
        // Toggling one row changes the totals only when the summary is limited to marked rows, so
        // the recount is skipped otherwise.
        if (m_filterSelected) ShowSummary();
    });
    item("ActionSelAll", "Выделить все", [this] { SelectAll(SelectAllRows); });
    item("NSelNone", "Снять все отметки", [this] { SelectAll(SelectNoRows); });
    item("NInvertSelection", "Инвертировать выделение", [this] { SelectAll(SelectInvert); });
    item("NSelectFloat", "Отметить все весовые товары", [this] { SelectAll(SelectWeighed); });
    menu->addSeparator();
    item("NEditNN", "Редактировать выделенный товарный код", [this] { EditGoodsOfRow(); });
    item("NClearMarks", "Удалить все марки в накладной", [this] { ClearMarks(); });
}

// Takes the goods of the current row, so an open, non-empty invoice is checked first and the edit
// right second. A set EditGoodsCard hook replaces the built-in dialog entirely.
void TInInvoiceForm::EditGoodsOfRow()
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active() || ds.IsEmpty()) {
        alert(QStringLiteral("Накладная не открыта, либо пуста."), QStringLiteral(" "), mtWarning);
        return;
    }
    if (!right("REF:GOODS:EDIT")) return;
    const int64_t goods = ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
    if (EditGoodsCard) {
        EditGoodsCard(goods);
        return;
    }
    guarded(QStringLiteral(" "), [goods] {
        Tk5RefElementGoods e;
        e.SetIDInt(goods);
        e.UpdateDialog();
    });
}

// The selection list works on the dataset's current row, so the method has to move the cursor
// through the rows the dataset shows and then bring it back.
void TInInvoiceForm::SelectAll(int SelType)
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active()) return;
    // The walk moves the cursor, so a row still being edited has to be settled before the bookmark
    // is taken.
    ds.CheckBrowseMode();
    TBookmarkList& sel = Grid->SelectedRows();
    const TBookmark here = ds.GetBookmark();
    // Calculated fields and attached controls stay off during the walk, otherwise each step would
    // recalculate and repaint. Both calls need their counterparts below, so don't add an early
    // return in between.
    m_doc->DisableCalcFields();
    ds.DisableControls();
    TField* weighed = ds.FieldByName(QStringLiteral("ISFLOATBARCODE"));
    for (ds.First(); !ds.Eof(); ds.Next()) {
        switch (SelType) {
            case SelectAllRows: sel.SetCurrentRowSelected(true); break;
            case SelectNoRows: sel.SetCurrentRowSelected(false); break;
            case SelectInvert: sel.SetCurrentRowSelected(!sel.CurrentRowSelected()); break;
            // Only adds marks: rows selected earlier stay selected even when they are not weighed
            // goods.
            case SelectWeighed:
                if (weighed->AsInteger() == 1) sel.SetCurrentRowSelected(true);
                break;
            default: break;
        }
    }
    // The cursor goes back before the controls are enabled, so the grid wakes up on the row the
    // user left.
    ds.GotoBookmark(here);
    ds.EnableControls();
    m_doc->EnableCalcFields();
    Grid->viewport()->update();
    ShowSummary();
}

int TInInvoiceForm::SelectedCount() { return Grid->SelectedRows().Count(); }

// Without a prompt object the question counts as refused and nothing is deleted.
void TInInvoiceForm::ClearMarks()
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active()) return;
    if (!m_prompt || !m_prompt->Confirm(QStringLiteral("Удалить все марки в накладной?"))) return;
    ds.CheckBrowseMode();
    guarded(QStringLiteral(" "), [&] {
        // Each stored mark is listed for the save's delete.
        TClientDataSet& marks = m_doc->CDSMarks;
        // The loop ends only because each DeleteMark call removes a record; a version that merely
        // flagged it would never finish.
        for (marks.Last(); !marks.IsEmpty(); marks.Last()) m_doc->DeleteMark();
        const TBookmark here = ds.GetBookmark();
        ds.DisableControls();
        TField* count = ds.FieldByName(QStringLiteral("MARKS_COUNT"));
        // Rows whose count is already 0 are not put into edit, which spares needless posts.
        for (ds.First(); !ds.Eof(); ds.Next())
            if (count->AsInteger() != 0) {
                ds.Edit();
                count->SetAsInteger(0);
                ds.Post();
            }
        ds.GotoBookmark(here);
        ds.EnableControls();
        SetDocIsChanged(true);
        ShowSummary();
        alert(QStringLiteral("Марки удалены из накладной."), QStringLiteral(" "), mtCustom);
    });
}

void TInInvoiceForm::buildScanner()
{
    // The scanner's codes while this window is in front; a code is taken only
    // while an invoice is open.
    Scanner = new TznBarCodeScanerReceiver(this);
    Scanner->OnBarCode = [this](QString& Code) {
        if (!m_doc->TaThis.Active()) return;
        const QString code = Code;
        // Code is a reference to the receiver's string: it is copied first, then emptied to show
        // that it was taken. With no open invoice it is left untouched.
        Code.clear();
        ScannerCode(code);
    };
}

// Checks for an open invoice itself, so it can also be called without going through the scanner
// handler. Blank codes are dropped, an organisation's barcode sets the supplier, and whatever is
// left goes to SetBarcode.
void TInInvoiceForm::ScannerCode(const QString& Code)
{
    if (!m_doc->TaThis.Active()) return;
    const QString code = Code.trimmed();
    if (code.isEmpty()) return;
    // An organisation's barcode names the supplier.
    const TidTypeRec org = TBarcodes(m_doc->Database(), m_ini).GetIDByBarcode(code, idtOrg);
    if (org.IDType == idtOrg && org.ID != 0) {
        SetIDOrg(org.ID);
        return;
    }
    SetBarcode(code);
}
