// Codes from the bar-code scanner, from other windows and typed by hand,
// and the removal of every mark of the invoice.
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/UserErrors.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "docs_out/OutInvoiceScan.h"
#include "goods/gui/GetNNKolForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QMenu>
#include <memory>

namespace {
// Quantities are stored as a numerator and a denominator in two fields. A denominator of 0 is
// replaced by 1, so 5 over 0 is read as 5/1 and no zero divisor reaches TRational.
TRational outInvoiceFormScanQuantityOf(TDataSet& DS, const char* Num, const char* Dnmr)
{
    const int32_t d = DS.FieldByName(QString::fromLatin1(Dnmr))->AsInteger();
    return TRational(DS.FieldByName(QString::fromLatin1(Num))->AsLargeInt(), d == 0 ? 1 : d);
}
}  // namespace

// Fills the host with callbacks that give the scanner its dialogs, sounds and messages, then
// creates Scanner over this window's document. Until this has run, SetBarcode returns at once
// because Scanner is null.
void TOutInvoiceForm::buildScanner()
{
    TOutInvoiceScanHost host;
    host.FindBatches = [this](const QString& Code, int64_t CurrentBatch) {
        TScanSearch found;
        // Shared because the Choose callback below holds a copy: the dialog and its table must
        // outlive this lambda for as long as the search result can still ask the user.
        auto dlg = std::make_shared<TGetNNKolForm>(this);
        dlg->setWindowTitle(QStringLiteral("Карточки товара:"));
        dlg->ThSTORAGE = storageID();
        dlg->ThID = CurrentBatch;
        dlg->SetBarCode(Code);
        TClientDataSet& t = dlg->TaThis;
        // With no open table the result goes back without batches and with Choose unset.
        if (!t.Active()) return found;
        // The column is optional, so its presence is checked once here. Rows flagged 1 are left
        // out of the batches, though they stay in the dialog's table.
        const bool analogues = t.FindField(QStringLiteral("ISANALOGUE")) != nullptr;
        for (t.First(); !t.Eof(); t.Next()) {
            if (analogues && t.FieldByName(QStringLiteral("ISANALOGUE"))->AsInteger() == 1) continue;
            TScanBatch b;
            b.Batch = t.FieldByName(QStringLiteral("ID"))->AsLargeInt();
            b.Goods = t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
            b.Balance = outInvoiceFormScanQuantityOf(t, "BALANCE", "BALANCE_DNMR");
            b.PriceOut = t.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency();
            b.PlaceCap = t.FieldByName(QStringLiteral("PLACE_CAP"))->AsInteger();
            b.PlaceCap1 = t.FieldByName(QStringLiteral("PLACE_CAP1"))->AsInteger();
            found.Batches << b;
        }
        // Only a flag is set here. The dialog appears when Choose is called, which works on the
        // same table that was just read.
        found.NeedsChoice = dlg->HasMultiRecords() || dlg->HasDivNum();
        found.Choose = [dlg](QList<TScanBatch>& Batches) {
            if (dlg->exec() != QDialog::Accepted) return false;
            TClientDataSet& c = dlg->TaThis;
            // Cancelling returns earlier and leaves the batches untouched. After acceptance each
            // amount starts from zero, so a batch without a row in the dialog ends with 0, and a
            // dialog row without a batch is ignored.
            for (TScanBatch& b : Batches) b.Chosen = TRational(0);
            for (c.First(); !c.Eof(); c.Next()) {
                const int64_t batch = c.FieldByName(QStringLiteral("ID"))->AsLargeInt();
                for (TScanBatch& b : Batches)
                    if (b.Batch == batch) b.Chosen = outInvoiceFormScanQuantityOf(c, "THQUANTITY", "THQUANTITY_DNMR");
            }
            return true;
        };
        return found;
    };
    host.PlaySound = [](const QString& Name) {
        if (TAppIniFile* local = AppIniFile()) local->PlaySound(Name);
    };
    host.Alert = [](TScanAlert Kind, const QString& Text, const QString& Header, int Seconds) {
        switch (Kind) {
        case TScanAlert::Information: CreateHintI(Text, Header, Seconds); break;
        case TScanAlert::Warning: CreateHintW(Text, Header, Seconds); break;
        case TScanAlert::Error: CreateHintE(Text, Header, Seconds); break;
        }
    };
    host.Ask = [](const QString& Question) { return GetConfirm(Question) == 1; };
    Scanner = std::make_unique<TOutInvoiceScanner>(*FDoc, host);

    // The scanner hands its codes to the active window's receivers.
    auto* receiver = new TznBarCodeScanerReceiver(this);
    receiver->OnBarCode = [this](QString& Code) { ScannerEvent(Code); };

    // The row menu's items, before the price registry's.
    QAction* before = PopupMenuNaklForm ? PopupMenuNaklForm->findChild<QAction*>(QStringLiteral("NShowRegistry")) : nullptr;
    NScan = new QAction(QStringLiteral("Ввести марку или штрихкод вручную"), this);
    NScan->setObjectName(QStringLiteral("NScan"));
    connect(NScan, &QAction::triggered, this, [this] { NScanClick(); });
    NClearMarks = new QAction(QStringLiteral("Удалить все марки в накладной"), this);
    NClearMarks->setObjectName(QStringLiteral("NClearMarks"));
    connect(NClearMarks, &QAction::triggered, this, [this] { NClearMarksClick(); });
    if (PopupMenuNaklForm) {
        PopupMenuNaklForm->insertAction(before, NScan);
        PopupMenuNaklForm->insertAction(before, NClearMarks);
    }
}

void TOutInvoiceForm::ScannerEvent(QString& Code)
{
    // The code is copied and the caller's string emptied before any check, so the caller gets an
    // empty string back even when no invoice is open.
    const QString code = Code;
    Code.clear();
    if (!IsOpened() || code.isEmpty()) return;
    try {
        // An organisation's code chooses the buyer.
        const TidTypeRec org = TDMLookups(DM()).GetIDByBarcode(code, idtOrg);
        // A code that belongs to an organisation stops here and never reaches the goods and marks
        // handling in SetBarcode.
        if (org.ID != 0) {
            SetIDORG(org.ID);
            EditOrgChange();
            return;
        }
        SetBarcode(code);
    } catch (const EOutInvoiceWarning& e) {
        CreateHintW(e.Message(), QStringLiteral(" "));
    } catch (const Exception& e) {
        ShowUserError(e, QStringLiteral("Ошибка при обработке штрихкода"));
    }
}

void TOutInvoiceForm::SetBarcode(const QString& Value)
{
    if (!IsOpened() || !Scanner) return;
    if (GridRSNakl->isEnabled() && GridRSNakl->isVisible() && GridRSNakl->parentWidget() &&
        GridRSNakl->parentWidget()->isEnabled())
        GridRSNakl->setFocus();
    // The sum of rows and marks shows a change that the document's own flag may not report: 3 rows
    // and 5 marks give 8, and one more mark gives 9.
    const int before = FDoc->TaThis.RecordCount() + FDoc->CDSMarks.RecordCount();
    const bool changed = FDoc->DocIsChanged;
    const bool autoSum = FAutoShowSumma;
    // Automatic totals are off while the scanner edits the data, and one ShowSummary at the end
    // replaces them. The old value is put back on the error path too, before the exception travels
    // on to the caller.
    FAutoShowSumma = false;
    try {
        Scanner->SetBarcode(Value);
    } catch (...) {
        FAutoShowSumma = autoSum;
        throw;
    }
    FAutoShowSumma = autoSum;
    // The earlier flag is part of the test, so a document that was already changed stays changed
    // whatever the scanner did to the flag.
    if (FDoc->DocIsChanged || changed || before != FDoc->TaThis.RecordCount() + FDoc->CDSMarks.RecordCount())
        SetDocIsChanged(true);
    GridRSNakl->viewport()->update();
    if (FAutoShowSumma) ShowSummary();
}

void TOutInvoiceForm::NScanClick()
{
    if (!IsOpened()) return;
    QString code;
    // AskCode, when set, takes the place of the standard prompt.
    const bool ok = AskCode ? AskCode(code) : QueryString(code, QStringLiteral("Ввод данных:"), true);
    if (!ok || code.isEmpty()) return;
    // Typed codes take the same route as scanned ones, so an organisation's code entered by hand
    // also selects the buyer.
    ScannerEvent(code);
}

void TOutInvoiceForm::NClearMarksClick()
{
    if (!IsOpened()) return;
    // Without an Ask callback the command counts as refused and nothing is removed.
    if (!FDoc->Host().Ask || !FDoc->Host().Ask(QStringLiteral("Удалить все марки в накладной?"))) return;
    {
        // The inner block ends the wait cursor's lifetime before the totals are recalculated and
        // the message appears.
        TWaitCursor wait(this);
        ClearInvoiceMarks(*FDoc);
    }
    SetDocIsChanged(true);
    ShowSummary();
    GridRSNakl->viewport()->update();
    CreateHint(QStringLiteral("Марки удалены из накладной."), QStringLiteral(" "));
}
