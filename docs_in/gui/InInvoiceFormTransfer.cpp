// "->Расход" of the incoming invoice window: the goods of the saved invoice
// into a new or the open outgoing invoice, or into a new till receipt.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoiceTransfer.h"
#include "docs_in/gui/ConfirmOstatForm.h"

#include "cash/CashModel.h"
#include "cash/gui/CashForm.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolBar>
#include <cmath>

namespace {

// The outgoing invoice window through the partner interfaces it offers.
class TOutWindowTarget : public ITransferTarget {
public:
    explicit TOutWindowTarget(QWidget* W) : m_w(W) {}
    bool IsReceipt() const override { return false; }
    // Looks up the optional interface once and keeps it in m_auto for EndUpdate. A window without
    // it, or an EndUpdate with no BeginUpdate before it, simply skips the switch.
    void BeginUpdate() override
    {
        if (SupportsInterface(m_w, m_auto)) m_auto->SetAutoShowSumma(false);
    }
    void EndUpdate() override
    {
        if (m_auto) m_auto->SetAutoShowSumma(true);
    }
    // A window that lacks the interface gets no row and reports no error.
    void AddRow(const TTransferRow& R) override
    {
        IInterfaceIDInInvoicesRows* rows = nullptr;
        if (SupportsInterface(m_w, rows)) rows->AddIDInInvoicesRows(R.IDInInvoicesRows, R.Quantity, R.Price);
    }
    // No row id is passed along, so a mark belongs to its row only by order: it has to be added
    // right after that row's AddRow.
    void AddMark(const QString& Barcode, const QString& SGTIN, const QString& Box) override
    {
        IInterfaceCurrentRowMarks* marks = nullptr;
        if (SupportsInterface(m_w, marks)) marks->AddCurrentRowMark(Barcode, SGTIN, Box);
    }

private:
    // Not owned; the window must outlive this target.
    QWidget* m_w;
    IInterfaceAutoShowSumma* m_auto = nullptr;
};

// The till's receipt window: a row per row, the quantity by the model.
class TReceiptTarget : public ITransferTarget {
public:
    explicit TReceiptTarget(TCashForm* F) : m_f(F) {}
    bool IsReceipt() const override { return true; }
    void BeginUpdate() override { m_f->Model().TaThis.DisableControls(); }
    void EndUpdate() override { m_f->Model().TaThis.EnableControls(); }
    // The order matters: ids, price and VAT rate go into the new row first, SetRecord then works
    // on them, and the mark codes and quantity follow.
    void AddRow(const TTransferRow& R) override
    {
        TCashModel& m = m_f->Model();
        TDataSet& ds = m.TaThis;
        ds.Append();
        // The receipt row names the incoming row (its batch) by ID.
        ds.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(R.IDInInvoicesRows);
        ds.FieldByName(QStringLiteral("ID_CARDS"))->SetAsLargeInt(R.IDCards);
        ds.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(R.IDGoods);
        ds.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(R.Price);
        ds.FieldByName(QStringLiteral("NDS"))->SetAsInteger(R.NDS);
        m.SetRecord();
        if (!R.MarkBarcode.isEmpty()) ds.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(R.MarkBarcode);
        if (!R.MarkSGTIN.isEmpty()) ds.FieldByName(QStringLiteral("MARKS_SGTIN"))->SetAsString(R.MarkSGTIN);
        m.SetQuantity(R.Quantity);
        // The row may already have been posted by the model, so Post is called only while it is
        // still being edited.
        if (ds.State() != dsBrowse) ds.Post();
    }
    // Deliberately empty: a receipt row gets its mark barcode and SGTIN from the transfer row in
    // AddRow, and the box is not stored.
    void AddMark(const QString&, const QString&, const QString&) override {}

private:
    TCashForm* m_f;
};

}  // namespace

// Refuses an invoice with unsaved changes, because the transfer works from the saved one. Returns
// the target window, or null when nothing was transferred to.
QWidget* TInInvoiceForm::SpButtonDoPeresClick()
{
    if (!m_doc->TaThis.Active()) return nullptr;
    if (m_doc->DocIsChanged) {
        alert(QStringLiteral("Перед выполнением данной операции накладная должна быть сохранена"), QStringLiteral(" "),
              mtWarning);
        return nullptr;
    }
    return CheckPerebros();
}

// Finds a suitable open outgoing invoice, asks which rows go where, prepares the target and runs
// the transfer. Returns null when the invoice is closed, the dialog is cancelled or no row choice
// is ticked. After an error it still returns the target if one had been chosen by then.
QWidget* TInInvoiceForm::CheckPerebros()
{
    if (!m_doc->TaThis.Active()) return nullptr;
    const TInInvoiceHeader& h = m_doc->Header;
    // The open outgoing invoice of this storage dated on or after this one.
    QWidget* open = FindScreenForm([&h](QWidget* w) {
        IInterfaceIDInInvoicesRows* rows = nullptr;
        IInterfaceDateDoc* date = nullptr;
        IInterfaceIDStorage* storage = nullptr;
        IInterfaceOpen* o = nullptr;
        return SupportsInterface(w, rows) && SupportsInterface(w, date) && SupportsInterface(w, storage) &&
               SupportsInterface(w, o) && std::floor(date->GetDateDoc()) >= std::floor(h.DateDoc) &&
               storage->GetIDStorage() == h.IDStorage && o->IsOpened();
    });
    TConfirmOstatForm dlg(this);
    dlg.CheckExistNakl->setEnabled(open != nullptr);
    // A set ExecConfirmOstat hook answers instead of the modal dialog.
    const bool ok = ExecConfirmOstat ? ExecConfirmOstat(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return nullptr;
    TTransferRows rows = trAll;
    if (dlg.CheckNotNull->isChecked()) rows = trBalance;
    else if (dlg.CheckKOL_RS->isChecked()) rows = trColumn;
    else if (!dlg.CheckALL->isChecked()) return nullptr;

    // Declared outside the try so that the window can still be shown when the transfer fails
    // halfway.
    QWidget* target = nullptr;
    std::unique_ptr<ITransferTarget> fill;
    try {
        if (dlg.CheckNewCash->isChecked()) {
            TCashForm* cash = NewReceiptWindow ? NewReceiptWindow() : nullptr;
            if (!cash) {
                cash = new TCashForm(nullptr, m_doc->Database(), m_ini);
                // The new window has no parent, so it frees itself on closing. One supplied by
                // NewReceiptWindow keeps its own lifetime rules.
                cash->setAttribute(Qt::WA_DeleteOnClose);
            }
            // Both values have to be in the model before NewOpen, which opens the receipt with
            // them.
            cash->Model().StopRestoreCashSession = true;
            cash->Model().CurrStorage = h.IDStorage;
            if (!cash->NewOpen()) throw Exception(QStringLiteral("Не удалось открыть новый чек"));
            if (cash->EditInfoPreq && !h.InfoPreq.isEmpty()) cash->EditInfoPreq->setText(h.InfoPreq);
            if (cash->EditAddInfo && !h.InfoReason.isEmpty()) cash->EditAddInfo->setText(h.InfoReason);
            target = cash;
            fill = std::make_unique<TReceiptTarget>(cash);
        } else {
            // A new invoice is made when none was found, when the user asked for one, or when the
            // existing one was not ticked.
            if (!open || dlg.CheckNewNakl->isChecked() || !dlg.CheckExistNakl->isChecked()) {
                // The window class is looked up by name, which avoids a compile-time dependency on
                // it; a project that does not register it ends in the message below.
                const TProjectFormClass* c = FindProjectFormClass(QStringLiteral("TOutInvoiceForm"));
                QObject* o = c ? c->Create(nullptr) : nullptr;
                auto* w = qobject_cast<QWidget*>(o);
                if (!w) throw Exception(QStringLiteral("Функция недоступна в данном проекте."));
                // Storage and date are set before Open, and each step is skipped if the window
                // lacks that interface.
                IInterfaceIDStorage* s = nullptr;
                if (SupportsInterface(w, s)) s->SetIDStorage(h.IDStorage);
                IInterfaceDateDoc* d = nullptr;
                if (SupportsInterface(w, d)) d->SetDateDoc(h.DateDoc);
                IInterfaceOpen* op = nullptr;
                if (SupportsInterface(w, op)) op->Open(0, -1);
                open = w;
            }
            target = open;
            fill = std::make_unique<TOutWindowTarget>(open);
        }
        const TTransferResult r = TransferInInvoiceRows(*m_doc, rows, *fill);
        for (const QString& warning : r.Warnings) alert(warning, QStringLiteral(" "), mtWarning);
    } catch (const Exception& e) {
        showError(e, QStringLiteral("Ошибка при создании расходного документа"));
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при создании расходного документа"), mtError);
    }
    // Runs after success and failure alike, passing the document's current flag through the form's
    // setter.
    SetDocIsChanged(m_doc->DocIsChanged);
    if (target) {
        // Only a hidden window is positioned; an invoice that was already on screen stays where
        // the user put it.
        if (!target->isVisible()) PlaceBeside(target);
        target->raise();
    }
    return target;
}
