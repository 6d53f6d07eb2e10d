// The MDLP actions of "Марки в расходных документах": the shipment with
// direct acceptance (415, 441), the return (417), the confirmation (701), the
// refusal (251), the withdrawal (552) and the hand change of the acceptance
// type.
#include "marking/gui/CheckMarksOutExternalForm.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocReasons.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/marks/OutMarksBuilders.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/gui/MdlpDialogs.h"

#include <QMenu>
#include <QToolBar>
#include "marking/gui/MarkingGuiHelpers.h"

namespace {


}  // namespace

// Sets the replaceable functions for runs and creates the MDLP actions with their toolbar buttons.
// ToolBar1 and pmMain must exist before the call. The paired actions all lead to RunAction and
// differ only in the action value and the date flag; the withdrawal and the hand change have
// handlers of their own.
void TCheckMarksOutExternalForm::buildMdlpActions()
{
    // The builders are created anew for each run, so the client and the database are looked up
    // when an action starts and not when the window is built. Without a data module the database
    // is null.
    MakeBuilders = [] { return std::unique_ptr<IOutMarksBuilders>(new TOutMarksClientBuilders(MdlpModuleClient(), DM() ? DM()->FibDB() : nullptr)); };
    // A cancelled dialog returns false and leaves Type untouched. An accepted dialog may still
    // give an empty type, which Btn552Click checks for.
    AskWithdrawalType = [this](QString& Type) {
        TConfirmMDLPWithdrawalForm f(this);
        if (f.exec() != QDialog::Accepted) return false;
        Type = f.GetCurrWithdrawalType();
        return true;
    };
    using A = TOutMarksAction;
    // The plain action and its "DT" twin, each with its hint.
    auto pair = [this](const char* Name, const char* NameDT, A Action, const QString& Caption, const QString& Hint) {
        // Action is captured by value because the handlers live on long after this helper has
        // returned; a reference would dangle. The plain action comes first in the returned list,
        // and the popup menu code at the end relies on that order.
        QAction* plain = NewAction(Name, Caption, [this, Action] { RunAction(Action, false); });
        QAction* dt = NewAction(NameDT, Caption + QStringLiteral(" с указанием даты операции"), [this, Action] { RunAction(Action, true); });
        plain->setToolTip(Hint);
        dt->setToolTip(Hint + QStringLiteral(" с указанием даты операции"));
        return QList<QAction*>{plain, dt};
    };
    ToolBar1->addSeparator();
    const QList<QAction*> acceptInvoice =
        pair("ActionAcceptInvoice", "ActionAcceptInvoiceDT", A::AcceptInvoice, QStringLiteral("МДЛП: Акцепт по всему документу (415/441)"),
             QStringLiteral("Послать запрос прямого акцепта по всему документу в МДЛП (415), или акцепта на незарегистрированное место "
                            "деятельности (441)"));
    const QList<QAction*> accept =
        pair("ActionAccept", "ActionAcceptDT", A::Accept, QStringLiteral("МДЛП: Послать акцепт по выбранным позициям (415/441)"),
             QStringLiteral("Послать запрос прямого акцепта по выбранным позициям в МДЛП (415), или акцепта на незарегистрированное место "
                            "деятельности (441)"));
    const QList<QAction*> confirmInvoice =
        pair("ActionConfirmInvoice", "ActionConfirmInvoiceDT", A::ConfirmInvoice,
             QStringLiteral("МДЛП: Подтвердить обратный акцепт по всему документу (701)"),
             QStringLiteral("Подтверждение обратного акцепта от покупателя по всему документу (701)"));
    const QList<QAction*> confirm =
        pair("ActionConfirmSelected", "ActionConfirmSelectedDT", A::ConfirmSelected,
             QStringLiteral("МДЛП: Подтвердить обратный акцепт по выбранным позициям (701)"),
             QStringLiteral("Подтверждение обратного акцепта от покупателя (одна позиция или выделенные) (701)"));
    const QList<QAction*> refusal = pair("ActionRefusal", "ActionRefusalDT", A::Refusal,
                                         QStringLiteral("МДЛП: Отказ от прямого или обратного акцепта (251)"),
                                         QStringLiteral("Отказ от прямого или обратного акцепта (251)"));
    const QList<QAction*> invoice417 =
        pair("ActionAccept417Invoice", "ActionAccept417InvoiceDT", A::Accept417Invoice,
             QStringLiteral("МДЛП: Возврат приостановленных лек.препаратов по всему документу (417)"),
             QStringLiteral("Послать запрос возврата приостановленных лек.препаратов по всему документу в МДЛП (417)"));
    const QList<QAction*> selected417 =
        pair("ActionAccept417Selected", "ActionAccept417SelectedDT", A::Accept417Selected,
             QStringLiteral("МДЛП: Возврат приостановленных лек.препаратов по выбранным позициям (417)"),
             QStringLiteral("Послать запрос возврата приостановленных лек.препаратов по выбранным позициям в МДЛП (417)"));
    AddDropdownButton("ToolButton1", QStringLiteral("Акцепт док."), acceptInvoice);
    QMenu* pmAccept = AddDropdownButton("ToolButton2", QStringLiteral("Акцепт"), accept);
    pmAccept->setObjectName(QStringLiteral("PMAccept"));
    AddDropdownButton("ToolButton10", QStringLiteral("Принять док."), confirmInvoice);
    AddDropdownButton("ToolButton11", QStringLiteral("Принять"), confirm);
    AddDropdownButton("ToolButton8", QStringLiteral("Отказ"), refusal);
    AddDropdownButton("BtnAccept417Invoice", QStringLiteral("417(док.)"), invoice417);
    AddDropdownButton("ToolButton15", QStringLiteral("417(выбр.)"), selected417);
    // The withdrawal doesn't go through pair: it asks for a type instead of a date and has its own
    // run function.
    QAction* w552 = NewAction("Btn552", QStringLiteral("Списание"), [this] { Btn552Click(); });
    w552->setToolTip(QStringLiteral("Отправить на списание все выделенные позиции"));
    ToolBar1->addAction(w552);
    QAction* change = NewAction("BtnChangeAccept", QStringLiteral("Смена акцепта"), [this] { BtnChangeAcceptClick(); });
    change->setToolTip(QStringLiteral("Сменить тип акцепта вручную \n(применяется в случае ошибок при установке типа акцепта)"));
    ToolBar1->addAction(change);
    // The per-row acceptance heads the grid's popup menu.
    QAction* first = pmMain->actions().isEmpty() ? nullptr : pmMain->actions().first();
    // Inserting both before the same old first item gives the order acceptance, separator, old
    // items. In an empty menu first is null, and Qt then appends. The menu shares the QAction with
    // the toolbar button, so enabling or disabling it affects both places.
    pmMain->insertAction(first, accept.first());
    pmMain->insertSeparator(first);
}

// Copies the row under the table's cursor into a plain structure, so the caller has to place the
// cursor first, as rowsOf does through WalkKeys. The copy stays valid when the cursor moves on.
TOutMarkRow TCheckMarksOutExternalForm::CurrentRow() const
{
    TOutMarkRow r;
    r.Key = CurrentKey();
    r.IDMark = markingGuiNum(Value("ID_MARK"));
    r.IDInvoice = markingGuiNum(Value("ID_OUT_INVOICES"));
    r.IDDocReasons = markingGuiNum(Value("ID_DOC_REASONS"));
    r.IDParentOrg = markingGuiNum(Value("ID_PARENT_ORG"));
    r.SenderID = markingGuiText(Value("SENDER_ID"));
    r.SenderStorageID = markingGuiText(Value("SENDER_STORAGE_ID"));
    r.ReceiverID = markingGuiText(Value("RECEIVER_ID"));
    r.ReceiverStorageID = markingGuiText(Value("RECEIVER_STORAGE_ID"));
    r.ReceiverNotReg = markingGuiNum(Value("RECEIVER_MDLP_NOTREG")) != 0;
    r.SGTIN = markingGuiText(Value("SGTIN"));
    r.BoxNumber = markingGuiText(Value("BOXNUMBER"));
    r.IOStatus = int(markingGuiNum(Value("IO_STATUS")));
    // The return flags aren't read from the row but looked up by the reason ID. With no data
    // module or no reason they keep the defaults of the structure. The look-up is repeated for
    // each row collected.
    if (TDM* dm = DM(); dm && r.IDDocReasons != 0) {
        TDocReasons reasons(dm->FibDB());
        r.IsReturn = reasons.IsReturn(r.IDDocReasons);
        r.IsReturnOrTransfer = reasons.IsReturnOrTransfer(r.IDDocReasons);
    }
    return r;
}

std::vector<TOutMarkRow> TCheckMarksOutExternalForm::rowsOf(const QStringList& Keys)
{
    std::vector<TOutMarkRow> rows;
    // WalkKeys puts the table on the row of each key before calling back, so CurrentRow reads a
    // different row each time.
    WalkKeys(Keys, [&] { rows.push_back(CurrentRow()); });
    return rows;
}

int TCheckMarksOutExternalForm::CountInvoiceRows(const TOutMarkRow& R)
{
    // Counts the other rows of the same invoice whose status is below 3; the key comparison leaves
    // out R itself. For R in invoice 10, further rows with status 1 and 3 in invoice 10 and status
    // 0 in invoice 11 give 1.
    return CountRows([&] { return markingGuiNum(Value("ID_OUT_INVOICES")) == R.IDInvoice && CurrentKey() != R.Key && markingGuiNum(Value("IO_STATUS")) < 3; });
}

// Collects the rows, creates the builders and leaves the decisions to RunOutMarksAction. An
// Exception from any of these steps is logged and the list isn't reloaded.
void TCheckMarksOutExternalForm::RunAction(TOutMarksAction A, bool AskDate)
{
    if (!CheckTableHasRows()) return;
    // RunUI takes precedence when it is set. The own object is created anyway and must outlive ui,
    // which may refer to it, so both are kept in the same scope.
    std::unique_ptr<IInMarksRunUI> own = NewRunUI(true);
    IMarksRunUI& ui = RunUI ? *RunUI : *own;
    try {
        // An action on the whole invoice needs just the current row to identify it: with five rows
        // selected it still gets one entry. Other actions get a copy of each row named by RowKeys.
        const std::vector<TOutMarkRow> rows = IsInvoiceScope(A) ? std::vector<TOutMarkRow>{CurrentRow()} : rowsOf(RowKeys());
        std::unique_ptr<IOutMarksBuilders> builders = MakeBuilders();
        // The callback tells the run whether the invoice has further rows with a status below 3
        // besides the given one. It walks the loaded table, so it sees only rows that are in the
        // list.
        const TOutMarksRunResult res =
            RunOutMarksAction(A, AskDate, rows, [this](const TOutMarkRow& R) { return CountInvoiceRows(R) > 0; }, *builders, ui);
        // Reloading waits until the run is over, because the callback above still reads the table
        // during it.
        if (res.Refresh) ActionRefreshExecute();
    } catch (const Exception& e) {
        AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
    }
}

void TCheckMarksOutExternalForm::Btn552Click()
{
    if (!CheckTableHasRows()) return;
    QString type;
    // Cancelling the dialog, or having no function to ask with, ends the command silently before
    // anything is touched.
    if (!AskWithdrawalType || !AskWithdrawalType(type)) return;
    if (type.isEmpty()) {
        CreateHintW(QStringLiteral("Не указан тип списания"));
        return;
    }
    // A cursor beyond the rows stands on the first or the last one.
    TClientDataSet* t = Table();
    // This has to come before the rows are collected, since CurrentRow reads whatever the cursor
    // stands on.
    if (t->Bof()) t->First();
    else if (t->Eof()) t->Last();
    std::unique_ptr<IInMarksRunUI> own = NewRunUI();
    IMarksRunUI& ui = RunUI ? *RunUI : *own;
    // The grid is locked so that the user can't change the selection during the run. The catch
    // below turns an Exception into res.Error, so control still reaches the line that enables the
    // grid again.
    Grid5->setEnabled(false);
    TOut552Result res;
    try {
        const std::vector<TOutMarkRow> rows = rowsOf(RowKeys());
        std::unique_ptr<IOutMarksBuilders> builders = MakeBuilders();
        // The result is assigned only on a normal return. If the run throws, the list of documents
        // stays empty and only the error is shown.
        res = RunOutMarks552(rows, type, Now(), *builders, ui);
    } catch (const Exception& e) {
        res.Error = e.Message();
    }
    Grid5->setEnabled(true);
    // Documents and an error can both be present, when a run fails part of the way; the documents
    // already made are then reported before the error.
    for (const QString& id : res.Documents) CreateHint(QStringLiteral("Документ ") + id + QStringLiteral(" сформирован."), QStringLiteral(" "));
    if (!res.Error.isEmpty()) CreateHintE(res.Error, QStringLiteral("Ошибка при попытке списания марок схемой 552"));
}

void TCheckMarksOutExternalForm::BtnChangeAcceptClick()
{
    if (!CheckTableHasRows()) return;
    // Works on the current row only, whatever is selected. The questions depend on the row's
    // present status and acceptance type, so both are read at the moment of the click.
    ChangeAcceptType(QStringLiteral("out_invoices_marks"), markingGuiNum(Value("ID_MARK")),
                     OutMarksChangeAcceptQuestions(int(markingGuiNum(Value("IO_STATUS"))), Value("SENT_TYPE")));
}
