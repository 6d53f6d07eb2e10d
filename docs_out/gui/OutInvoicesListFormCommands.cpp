// Commands of the journal of outgoing invoices over the listed documents:
// printing the list, packet printing, fiscal receipts, automation scripts
// and sending the documents to an open document window.
#include "docs_out/gui/OutInvoicesListForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/DocsListWidgets.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_out/OutInvoiceExporters.h"
#include "docs_out/OutInvoicePrint.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "goods/Summary.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/manager/RepoManager.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// Ini section for the saved default menu items and for the packet printing. Renaming it would make
// the defaults already stored under the old name unreachable.
const QString kOutInvoicesListFormCommandsSection = QStringLiteral("TOutInvoicesListForm");

constexpr auto checkedIDs = &DocsListCheckedIDs;
constexpr auto checkedNames = &DocsListCheckedNames;
// A missing edit counts as ID 0, the same value callers would have to handle for "nothing there".
int64_t idOf(const QLineEdit* e) { return e ? DocsListEditID(e) : 0; }

// The warning of a closed or empty table; false then.
bool tableReady(TClientDataSet* Table, const QString& Title, const QString& Closed, const QString& Empty)
{
    // The open test comes first, so IsEmpty is asked only of an active table. Each command passes
    // its own two texts, because a closed table and an empty one call for different messages.
    if (!Table || !Table->Active()) {
        CreateHintW(Closed, Title);
        return false;
    }
    if (Table->IsEmpty()) {
        CreateHintW(Empty, Title);
        return false;
    }
    return true;
}

// Detaches the grid from the rows while a command walks them.
struct TGridDetach {
    // Shown keeps the data set the grid had, and the destructor puts it back, also when an
    // exception leaves the block. Nesting works: an inner guard finds the grid already detached,
    // remembers null and restores null, and the outer guard then brings the real data set back.
    TznDBGrid* Grid;
    TDataSet* Shown;
    explicit TGridDetach(TznDBGrid* G) : Grid(G), Shown(G ? G->DataSet() : nullptr)
    {
        if (Grid) Grid->SetDataSet(nullptr);
    }
    ~TGridDetach()
    {
        if (Grid) Grid->SetDataSet(Shown);
    }
};
}  // namespace

// Needs a tool bar with the object name ToolBar to exist already. Without it the method returns at
// once, and the menu and button pointers of this part keep their null values.
void TOutInvoicesListForm::buildCommands()
{
    auto* bar = findChild<QToolBar*>(QStringLiteral("ToolBar"));
    if (!bar) return;
    bar->addSeparator();
    PMPrint = new QMenu(this);
    ActionPrint = PMPrint->addAction(QStringLiteral("Печать списка накладных"), this, [this] { ActionPrintExecute(); });
    ActionPrint->setObjectName(QStringLiteral("NPrint"));
    NPrintPacket = PMPrint->addAction(QStringLiteral("Пакетная печать для выделенных документов"), this, [this] { NPrintPacketClick(); });
    NPrintPacket->setObjectName(QStringLiteral("NPrintPacket"));
    SpButtonPrint = new QToolButton(this);
    SpButtonPrint->setObjectName(QStringLiteral("SpButtonPrint"));
    SpButtonPrint->setText(QStringLiteral("Печать"));
    SpButtonPrint->setPopupMode(QToolButton::InstantPopup);
    SpButtonPrint->setMenu(PMPrint);
    bar->addWidget(SpButtonPrint);

    PMCash = new QMenu(this);
    NPrintCash = PMCash->addAction(QStringLiteral("Печать чека"), this, [this] { NPrintCashClick(false); });
    NPrintCash->setObjectName(QStringLiteral("NPrintCash"));
    NPrintCashCorrection = PMCash->addAction(QStringLiteral("Печать чека коррекции"), this, [this] { NPrintCashClick(true); });
    NPrintCashCorrection->setObjectName(QStringLiteral("NPrintCashCorrection"));
    BtnCashCheck = new QToolButton(this);
    BtnCashCheck->setObjectName(QStringLiteral("BtnCashCheck"));
    BtnCashCheck->setText(QStringLiteral("Касс.чек"));
    BtnCashCheck->setPopupMode(QToolButton::InstantPopup);
    BtnCashCheck->setMenu(PMCash);
    bar->addWidget(BtnCashCheck);

    // The automation menu and the "send to document" action are handed to the helper here.
    // pmAutomationList is used again below to restore its default item, so this call has to stay
    // ahead of that step.
    BtnAutomation = DocsListAutomationButton(
        bar, this, QStringLiteral("out_invoices_auto_scripts"), [this](QAction* a) { pmAutomationListNClick(a); },
        [this] { NAddToWayBillsClick(); }, pmAutomationList, NAddToWayBills);
    // A click runs the default script; without one the menu drops down.
    connect(BtnAutomation, &QToolButton::clicked, this, [this] { AskDefaultScriptItem(BtnAutomation, [](QAction* Item) { Item->trigger(); }); });

    // "Экспорт": the automatic export and one item per export script, each
    // offered only when the exchange module has set its exporter.
    pmExportInvoice = new QMenu(this);
    pmExportInvoice->setObjectName(QStringLiteral("pmExportInvoice"));
    NAutoExport = pmExportInvoice->addAction(QStringLiteral("Автоэкспорт накладных"), this, [this] { NAutoExportClick(); });
    NAutoExport->setObjectName(QStringLiteral("NAutoExport"));
    // The exporter is looked at once, while the menu is being built. It has to be set before this
    // runs for the item to show.
    NAutoExport->setVisible(bool(OutInvoicesAutoExporter()));
    // The script items go through qobject_cast, so a sender that is not an action arrives as null,
    // which pmExportInvoiceClick refuses. As above, the exporter must be set before the menu is
    // built.
    if (OutInvoiceScriptExporter())
        AddIniMenuItems(DM() ? DM()->Ini() : nullptr, QStringLiteral("export_invoice_scripts"), pmExportInvoice, this,
                        [this](QObject* s) { pmExportInvoiceClick(qobject_cast<QAction*>(s)); });
    // Decides whether the export button has anything to offer. Separators do not count, nor does
    // the automatic export while it is hidden: with no automatic exporter but two script items the
    // result is true, with neither it stays false.
    bool anyExport = false;
    for (QAction* a : pmExportInvoice->actions())
        if (!a->isSeparator() && (a != NAutoExport || NAutoExport->isVisible())) anyExport = true;
    BtnExport = new QToolButton(this);
    BtnExport->setObjectName(QStringLiteral("BtnExport"));
    BtnExport->setText(QStringLiteral("Экспорт"));
    BtnExport->setPopupMode(QToolButton::InstantPopup);
    BtnExport->setMenu(pmExportInvoice);
    // Visibility is set on the action that addWidget returns, not on the button, because a
    // QToolBar shows and hides an added widget through its action.
    bar->addWidget(BtnExport)->setVisible(anyExport);

    // Restored last, because the saved numbers refer to items that must already be in the menus.
    // With no saved value the index is -1. The keys must match those in saveMenuDefaults.
    if (TAppIniFile* ini = AppIniFile()) {
        SetDefaultMenuIndex(pmAutomationList, ini->ReadInteger(kOutInvoicesListFormCommandsSection, QStringLiteral("defaultExportPopupIndex"), -1), false);
        SetDefaultMenuIndex(pmExportInvoice, ini->ReadInteger(kOutInvoicesListFormCommandsSection, QStringLiteral("defaultExportInvoiceListIndex"), -1),
                            false);
    }
}

// Counterpart of the last step of buildCommands. The key defaultExportPopupIndex belongs to the
// automation menu, despite its name, and defaultExportInvoiceListIndex to the export menu. Without
// an ini file nothing is stored.
void TOutInvoicesListForm::saveMenuDefaults()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteInteger(kOutInvoicesListFormCommandsSection, QStringLiteral("defaultExportPopupIndex"), GetDefaultMenuIndex(pmAutomationList, true));
    ini->WriteInteger(kOutInvoicesListFormCommandsSection, QStringLiteral("defaultExportInvoiceListIndex"), GetDefaultMenuIndex(pmExportInvoice, true));
}

// True means that the walk over the documents was run, not that each export succeeded: failures
// are reported one by one on the way. False means that it never started.
bool TOutInvoicesListForm::pmExportInvoiceClick(QAction* Item)
{
    const TOutInvoiceScriptExporter& exporter = OutInvoiceScriptExporter();
    if (!Item || !exporter) return false;
    // Done before the table is checked, so picking a script makes it the default even when there
    // is nothing to export yet.
    SetDefaultMenuItem(Item);
    if (!tableReady(FMainTable.get(), windowTitle(), QStringLiteral("Таблица не открыта"), QStringLiteral("Таблица пуста")))
        return false;
    // The IDs are collected before the grid is detached and the exporter runs. The loop then works
    // on a plain list and does not depend on the table's current row.
    const QList<int64_t> docs = Documents();
    {
        // The inner block ends before the closing message. The wait object, declared last, goes
        // first, then the grid gets its rows back, and only then is the user told that the
        // operation is over.
        TGridDetach detach(Grid);
        TMyWait wait(QStringLiteral("Идет экспорт накладных"));
        // Progress is shown for more than one document. The upper bound is the document count and
        // each document adds one step, failed or not, so three documents make three steps.
        if (docs.size() > 1) {
            wait.SetProgressBounds(0, int(docs.size()));
            wait.ShowProgress();
        }
        // An error is shown and the walk goes on with the next document.
        for (int64_t id : docs) {
            bool reopen = false;
            QString err;
            try {
                err = exporter(id, Item->toolTip(), Item->text(), nullptr, reopen);
            } catch (const Exception& e) {
                // A thrown Exception and an error text returned by the exporter end up in the same
                // variable, so both kinds of failure are shown in one place below and neither
                // stops the loop.
                err = e.Message();
            }
            if (!err.isEmpty()) CreateHintE(err, QStringLiteral("Ошибка при экспорте"));
            if (docs.size() > 1) wait.IncProgress();
        }
    }
    CreateHintI(QStringLiteral("Операция завершена."));
    return true;
}

// Unlike the script export, this hands the whole list to the exporter in one call. There is
// therefore no progress by document and a single error text for the batch. True means that the
// exporter was called, even if it reported an error.
bool TOutInvoicesListForm::NAutoExportClick()
{
    const TOutInvoicesAutoExporter& exporter = OutInvoicesAutoExporter();
    if (!exporter) return false;
    if (!tableReady(FMainTable.get(), windowTitle(), QStringLiteral("Таблица не открыта"), QStringLiteral("Таблица пуста")))
        return false;
    const QList<int64_t> docs = Documents();
    QString err;
    {
        TGridDetach detach(Grid);
        TMyWait wait(QStringLiteral("Идет экспорт накладных"));
        try {
            err = exporter(docs);
        } catch (const Exception& e) {
            err = e.Message();
        }
    }
    // Shown after the block has closed, when the wait object is gone and the grid is attached
    // again. The completion message follows in either case.
    if (!err.isEmpty()) CreateHintE(err, QStringLiteral("Ошибка при экспорте"));
    CreateHintI(QStringLiteral("Операция завершена."));
    return true;
}

// The common source of documents for the commands. The result follows the order of the table, not
// the order of selecting: with rows 5, 8 and 9, and 9 then 5 selected, it is 5, 9. A closed or
// empty table gives an empty list.
QList<int64_t> TOutInvoicesListForm::Documents()
{
    QList<int64_t> ids;
    TClientDataSet* ds = FMainTable.get();
    if (!ds || !ds->Active() || ds->IsEmpty()) return ids;
    // With no selection the command applies to the row the cursor stands on, so a user need not
    // mark a single document first.
    if (Selection->SelectionCount() == 0) {
        ids << ds->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        return ids;
    }
    // The walk moves the cursor through the whole table, and an attached grid would follow it. The
    // bookmark is returned to before the guard's destructor reattaches the grid, so the user finds
    // the same current row.
    TGridDetach detach(Grid);
    const TBookmark keep = ds->GetBookmark();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const int64_t id = ds->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // The selection is keyed by the ID as text. The contains test keeps a document that
        // appears on several rows from being printed or exported twice.
        if (Selection->GetIsSelected(QString::number(id)) && !ids.contains(id)) ids << id;
    }
    ds->GotoBookmark(keep);
    return ids;
}

// Creates an invoice window without an owner, so whoever receives it must see to its closing. The
// test hook gets the window before the caller does.
TOutInvoiceForm* TOutInvoicesListForm::newInvoiceForm()
{
    // The cast gives null both when no window was created and when it is of another class. The
    // exception lets callers use the result without a null test of their own.
    auto* f = dynamic_cast<TOutInvoiceForm*>(CreateProjectForm(QStringLiteral("TOutInvoiceForm"), nullptr));
    if (!f) throw Exception(QStringLiteral("Окно расходной накладной недоступно"));
    if (OnInvoiceForm) OnInvoiceForm(*f);
    return f;
}

// ---------------------------------------------------------------------------

void TOutInvoicesListForm::ActionPrintExecute()
{
    // Only a closed table is refused here. Unlike the other commands, an open table with no rows
    // still goes on to the report.
    if (!FMainTable || !FMainTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"), windowTitle());
        return;
    }
    // The manager lives on the stack and borrows the table, so the report run has to be finished
    // when this method returns. The variables are filled through the callback when the manager
    // asks for them.
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Реестр расходных накладных");
    m.DataSet = FMainTable.get();
    m.OnNeedData = [this](TRepoManager* r) { RepoManager1NeedData(r); };
    if (RunReport) RunReport(m);
    else m.Execute(0);
}

// Reads the filter controls at the moment of printing, not the values used for the last query. If
// the user changed a filter without reloading, the variables describe the controls while the rows
// still belong to the earlier filter.
void TOutInvoicesListForm::RepoManager1NeedData(TRepoManager* Manager)
{
    // The names passed through this helper are what report templates refer to, so renaming one
    // breaks the templates that use it.
    const auto set = [Manager](const char* n, const Variant& v) { Manager->SetVariable(QString::fromLatin1(n), v); };
    set("VARMINDATE", Variant::FromDateTime(EditMinDate->Value()));
    set("VARMAXDATE", Variant::FromDateTime(EditMaxDate->Value()));
    set("VARUserID", Variant(EditUser->text().toLongLong()));
    set("VARUserNAME", Variant(EditUser->text()));
    DocsListFilterVariables(set, EditStorage, ListStorages, EditOrg, ListOrgs, EditConsignee, ListConsignees, ListDocReasons);
    set("VARCASHSERIALNUMBER", Variant(EditCashRosnSN->text()));
    set("VARCASHSESSION", Variant(EditCashRosnSession->text()));
    set("VARFilterExtraCharge", Variant(EditFilterNacen->currentText()));
    set("VARFilterExtraChargeReal", Variant(EditFilterNacenPerc->text()));
    set("VARSort", Variant(EditOrder->currentText()));
    set("VARINFOPREQ", Variant(EditInfoPreq->currentText()));
    set("VARParentOrgList", Variant(QString()));
    set("VARParentORgNameList", Variant(QString()));
    // A copy of the totals owned by the manager.
    auto* summary = new TSummary(Manager, windowTitle(), thSummary->Rates());
    thSummary->AssignTo(*summary);
    set("VARSummary", Variant::FromObject(summary));
}

// ---------------------------------------------------------------------------

void TOutInvoicesListForm::NPrintPacketClick()
{
    if (!tableReady(FMainTable.get(), windowTitle(), QStringLiteral("Таблица не открыта"),
                    QStringLiteral("Таблица пуста")))
        return;
    // The batch printing itself is generic: it gets one callback that makes a window and one that
    // prints a packet in it. Create may raise through newInvoiceForm when the invoice window is
    // unavailable.
    TPacketBatchWindows w;
    w.Create = [this]() -> QWidget* { return newInvoiceForm(); };
    w.Print = [](QWidget* Form, const QString& Printer, int64_t Packet) {
        // The static cast holds because the windows come from the Create callback above, which
        // returns nothing but TOutInvoiceForm. Another class in Create would need a change here
        // too.
        auto* f = static_cast<TOutInvoiceForm*>(Form);
        f->PrintPacket({}, Printer, false, Packet);
        f->CloseInvoice(true);
    };
    PrintPacketsOfDocuments(this, 1, kOutInvoicesListFormCommandsSection, Documents(), w, MultiPrintDialog);
}

void TOutInvoicesListForm::NPrintCashClick(bool Correction)
{
    if (!tableReady(FMainTable.get(), windowTitle(), QStringLiteral("Таблица не открыта, процедура невозможна"),
                    QStringLiteral("Таблица пуста, процедура невозможна")))
        return;
    // A QPointer turns null if the window is destroyed in the meantime, so the closing step at the
    // end is then skipped. It is also null when the window could not be created.
    QPointer<TOutInvoiceForm> form;
    try {
        // One window serves all the documents. Creating it inside the try turns an unavailable
        // invoice window into an error message instead of an exception leaving the click handler.
        form = newInvoiceForm();
        const QList<int64_t> docs = Documents();
        TMyWait wait(QStringLiteral("Идет печать чеков для выделенных накладных"));
        if (docs.size() > 1) {
            wait.SetProgressBounds(0, int(docs.size()));
            wait.ShowProgress();
        }
        for (int64_t id : docs) {
            // Counted at the start of the step, because the continue below would otherwise leave
            // out the documents that cannot be printed.
            if (docs.size() > 1) wait.IncProgress();
            // The invoice left from the previous pass is closed before the next ID is set, since
            // the same window is used again.
            form->CloseInvoice(true);
            form->SetActiveID(id);
            if (!form->PrintCashEnabled()) {
                CreateHintW(QStringLiteral("Печать чека для этой накладной недоступна"));
                continue;
            }
            // The inner try limits a failed receipt to its own document, and the loop goes on. An
            // error while closing or opening an invoice is caught by the outer handler instead and
            // ends the run.
            try {
                form->PrintCash(false, Correction);
            } catch (const Exception& e) {
                CreateHintE(QStringLiteral("Ошибка при печати чека: ") + e.Message());
            }
        }
        CreateHintI(QStringLiteral("Операция печати чеков завершена."));
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    if (form) form->close();
}

// ---------------------------------------------------------------------------

void TOutInvoicesListForm::pmAutomationListNClick(QAction* Item)
{
    // The lambda captures local names by reference, so the helper has to call it before this
    // method returns. The common variables are set first and those of this journal after them.
    DocsListRunScript(Item, FMainTable.get(), [&](const TDocsListScriptVar& set) {
        DocsListMainScriptVars(set, Item, FMainTable.get(), *this);
        const int64_t org = idOf(EditOrg), consignee = idOf(EditConsignee);
        // Scripts may use either name of a pair for the same filter value, so both have to be set
        // together. The pairs below work in the same way.
        for (const char* n : {"VarAgent", "VarORG"}) set(n, "int64", Variant(org));
        for (const char* n : {"VarAgentName", "VarORGName"}) set(n, "string", Variant(EditOrg->text()));
        for (const char* n : {"VarAgent2", "VarConsignee"}) set(n, "int64", Variant(consignee));
        for (const char* n : {"VarAgent2Name", "VarConsigneeName"}) set(n, "string", Variant(EditConsignee->text()));
        set("VarStorageList", "string", Variant(checkedIDs(ListStorages)));
        set("VarOrgList", "string", Variant(checkedIDs(ListOrgs)));
        set("VarConsigneeList", "string", Variant(checkedIDs(ListConsignees)));
        set("VarDocReasonList", "string", Variant(checkedIDs(ListDocReasons)));
        set("RECNO", "integer", Variant(FMainTable->RecNo()));
        set("ID", "integer", Variant(int(FMainTable->FieldByName(QStringLiteral("ID"))->AsLargeInt())));
    });
}

void TOutInvoicesListForm::NAddToWayBillsClick()
{
    // The list of documents and the receiving window are passed as functions, leaving it to the
    // helper when to ask for them. An empty receiver tells it that no suitable window was found.
    DocsListSendToDocument(FMainTable.get(), windowTitle(), [this] { return Documents(); }, []() -> TDocsListReceiver {
        IInterfaceWaybillDestination* dest = nullptr;
        FindFormByInterface(dest);
        if (!dest) return {};
        // Captures a plain pointer to the destination window, so the receiver may be used only
        // while that window exists and must not be stored.
        return [dest](int64_t ID) { dest->AddWaybill(ID, false); };
    });
}
