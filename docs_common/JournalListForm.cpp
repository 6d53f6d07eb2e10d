/*
 * Runs the common life of a journal window: a grid over a local table that a query thread fills.
 * startQuery drops the old table, gives the thread a new one and marks the form as running; the
 * callbacks passed to it are where queryDone ends that state and attachGrid shows the rows.
 * FTable, FGridAttached and FRunning together decide in TableOpen whether commands may use the
 * list. buildGrid has to come before addDataPage, and both before the first startQuery, because
 * detachGrid uses Grid and LabRecordCount unchecked. The other methods build filter pages and
 * checked trees and run scripts on the open table.
 */
#include "docs_common/JournalListForm.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/JournalQuery.h"
#include "goods/Summary.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/OrgsTools.h"
#include "settings/AppIniFile.h"
#include "scripting/MyFastScript.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

TJournalListForm::TJournalListForm(QWidget* Parent, const char* ClassName, const QString& Title)
    : QMainWindow(Parent), FClassName(QString::fromLatin1(ClassName))
{
    setObjectName(FClassName);
    // Closing the window destroys it, even during a load; that is why the thread callbacks in
    // startQuery test a QPointer before they touch the form.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Title);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    setCentralWidget(Pages);
}

TJournalListForm::~TJournalListForm()
{
    // A load still running writes nowhere once the window goes.
    StopDBThread(FThread.data());
    // FTable is a member and is destroyed before the base class deletes the child widgets, so the
    // grid must let go of the table here or it would outlive it.
    if (Grid) Grid->SetDataSet(nullptr);
}

TDataSet* TJournalListForm::Table() const { return FTable.get(); }
TDBThread* TJournalListForm::LoadingThread() const { return FThread.data(); }
// While the rest of the rows load the table is shown but not yet open for
// the commands: they work on the whole list.
bool TJournalListForm::TableOpen() const { return FTable && FTable->Active() && FGridAttached && !FRunning; }

void TJournalListForm::startQuery(TJournalQueryThread* Th, const QString& WaitCaption,
                                std::function<void(TJournalQueryThread*)> Done,
                                std::function<void(TJournalQueryThread*, bool First)> Shown)
{
    // The grid is detached before the reset below, which frees the table it may still be showing.
    detachGrid();
    FTable.reset(new TClientDataSet);
    if (Shown) {
        QPointer<TJournalListForm> self(this);
        Th->LoadInParts = true;
        Th->OnRowsLoaded = [self, Shown = std::move(Shown)](TDBThread* t, bool First) {
            if (self) Shown(static_cast<TJournalQueryThread*>(t), First);
        };
    }
    Th->SetReturnData(FTable.get());
    Th->SetWaitForm(new TMyWaitOpening(WaitCaption, this, this, true));
    Th->FreeWaitForm = true;
    QPointer<TJournalListForm> self(this);
    Th->OnTerminate = [self, Done = std::move(Done)](TDBThread* t) {
        if (self) Done(static_cast<TJournalQueryThread*>(t));
    };
    if (AppFlagExists(QStringLiteral("DEBUG"))) Th->SaveSQLToFile(FClassName);
    // The running state and FThread are set before Start, so a load that ends at once is still
    // cleaned up by queryDone and not marked as running afterwards.
    setRunning(true);
    FThread = Th;
    Th->Start();
}

bool TJournalListForm::queryDone(TDBThread* Th)
{
    // The running state ends before the result is examined, so the filters and commands come back
    // after a failure as well.
    setRunning(false);
    FThread = nullptr;
    // StartTC has to be in the thread's parameters as a GetTickCount64 value. The difference is in
    // milliseconds, so 12345 is logged as 12.345 seconds.
    SaveToLog(QStringLiteral("CheckTimes"),
              FClassName + QStringLiteral(": ") +
                  FormatFloat(QStringLiteral(",0.000"),
                              double(int64_t(GetTickCount64()) - Th->GetParam(QStringLiteral("StartTC")).ToInt64()) / 1000.0) +
                  QStringLiteral("с."));
    const bool failed = !Th->ExceptionMessage().isEmpty() || (!Th->LoadInParts && Th->CheckProgressStopping());
    if (failed || !FTable || !FTable->Active()) {
        // With a load in parts the grid may already show this table, so it is detached before the
        // table is closed and freed.
        detachGrid();
        if (FTable) FTable->Close();
        FTable.reset();
        return false;
    }
    return true;
}

// The page holding Grid is left as it is and the other pages are switched. As long as there is no
// Grid, every page is switched.
void TJournalListForm::setRunning(bool Value)
{
    FRunning = Value;
    // The rows read so far stay in reach while the rest load; the filters
    // wait for the end.
    for (int i = 0; i < Pages->count(); ++i)
        if (QWidget* page = Pages->widget(i); !Grid || !page->isAncestorOf(Grid)) page->setEnabled(!Value);
    if (ActionOpen) ActionOpen->setEnabled(!Value);
    for (QAction* a : FRunActions) a->setEnabled(!Value);
}

void TJournalListForm::detachGrid()
{
    Grid->SetDataSet(nullptr);
    FGridAttached = false;
    LabRecordCount->clear();
}

void TJournalListForm::attachGrid()
{
    Grid->SetDataSet(FTable.get());
    FGridAttached = true;
    // The count is taken at this moment; rows that arrive later do not change the label until it
    // is set again.
    LabRecordCount->setText(QStringLiteral("Записей: %1").arg(FTable->RecordCount()));
}

void TJournalListForm::buildGrid(std::span<const TColumnDef> Columns,
                               const std::function<int(const QString& Field)>& Width, const QString& KeyField)
{
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    for (const auto& [field, title] : Columns) {
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(field));
        col->Title.Caption = QString::fromUtf8(title);
        col->SetWidth(Width(col->FieldName().toUpper()));
    }
    // Any failure here is swallowed: the grid then keeps the designed columns and the category
    // columns added so far, and the window can still open.
    try {
        TClientDataSet cats;
        DM()->Statements().ReadQuery(&cats, QStringLiteral("select * from goods_groups_cat order by id"));
        TznColumn* codes = Grid->Columns().ColumnByFieldName(QStringLiteral("GOODS_GROUPS_CODE"));
        // Each category column is appended and then moved to position at, which keeps the id order
        // of the query. With GOODS_GROUPS_CODE at index 4, the first two categories land at 5 and
        // 6; without that column they stay at the end.
        int at = codes ? codes->Index() + 1 : Grid->Columns().Count();
        for (cats.First(); !cats.Eof(); cats.Next()) {
            // The field name is made from the category id: category 7 gives goods_groups_7.
            TznColumn* col = Grid->Columns().Add(QStringLiteral("goods_groups_") + cats.FieldByName(QStringLiteral("ID"))->AsString());
            col->Title.Caption = QStringLiteral("Группы|") + cats.FieldByName(QStringLiteral("NAME"))->AsString();
            if (codes) col->SetWidth(codes->Width());
            col->SetIndex(at++);
        }
    } catch (...) {
    }
    Grid->ColumnsChanged();
    FSelection = new TSelectionRowsHelper(Grid, KeyField);
    FSelection->OnChange = [this] {
        if (Grid->viewport()) Grid->viewport()->update();
    };
}

void TJournalListForm::setGridPopup(QMenu* Popup)
{
    // Covers the actions in the menu at this moment. Actions added later, or sitting inside a
    // submenu, are not registered with the window.
    for (QAction* a : Popup->actions()) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    Grid->SetPopupMenu(Popup);
}

QVBoxLayout* TJournalListForm::addDataPage()
{
    auto* data = new QWidget(Pages);
    auto* layout = new QVBoxLayout(data);
    // Adding the grid to the layout also makes it a child of this page, which is how setRunning
    // recognises the page to leave enabled.
    layout->addWidget(Grid, 1);
    // The label gets a parent but no place in the layout; the caller puts it among the totals.
    LabRecordCount = new QLabel(data);
    LabRecordCount->setObjectName(QStringLiteral("DBStatusLabel"));
    Pages->addTab(data, QStringLiteral("Данные"));
    return layout;
}

TJournalListForm::TFilterColumns TJournalListForm::addFilterPage(const QString& Title)
{
    auto* page = new QWidget(Pages);
    auto* cols = new QHBoxLayout(page);
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    cols->addLayout(left);
    cols->addLayout(right);
    cols->addStretch(1);
    Pages->addTab(page, Title);
    return {page, left, right};
}

QComboBox* TJournalListForm::newCombo(QWidget* Parent, const char* Name, std::initializer_list<const char*> Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    for (const char* i : Items) c->addItem(QString::fromUtf8(i));
    return c;
}

// The tree is stored through the reference and also returned, so a caller can set its member and
// place the widget in one expression.
QTreeWidget* TJournalListForm::newTree(QTreeWidget*& Tree, const char* Name, QWidget* Parent)
{
    Tree = new QTreeWidget(Parent);
    Tree->setObjectName(QString::fromLatin1(Name));
    Tree->setHeaderHidden(true);
    return Tree;
}

TTreeViewHelper* TJournalListForm::fillTree(TTreeViewHelper* Helper, bool UseNull, const QString& ErrorCaption,
                                          bool OwnSettings) const
{
    if (UseNull) Helper->FUseNull = true;
    // Inside the main window's area the tree's top-level window is the main
    // window, which would mix the windows' checks.
    if (OwnSettings)
        Helper->SetSettingsName(QStringLiteral("TreeViewHelper.") + FClassName + u'.' + Helper->Tree()->objectName());
    // The checks are restored after the list is generated, since there are no items to check
    // before. An Exception from either step is shown as a hint and the helper is still returned,
    // with whatever the tree holds.
    try {
        Helper->GenerateList();
        Helper->RestoreCheckedList();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), ErrorCaption);
    }
    return Helper;
}

void TJournalListForm::lockToCurrentStorage(TznRefElement* Ref, QWidget* Edit, QWidget* Tree)
{
    TAppIniFile* ini = AppIniFile();
    // Without settings, with the option off or with no current storage (0) the filter stays free
    // to choose.
    if (!ini || !ini->UseOnlyCurrentStorage() || ini->CurrentStorage() == 0) return;
    Ref->SetIDInt(ini->CurrentStorage());
    Edit->setEnabled(false);
    Tree->setEnabled(false);
}

bool TJournalListForm::runTableScript(QAction* Item, bool Wait,
                                    const std::function<void(TMyFastScript& Script, QObject* Owner)>& Variables)
{
    if (!Item) return false;
    // The item becomes the default even when the run is refused below because the table is not
    // open.
    SetDefaultMenuItem(Item);
    if (!TableOpen()) {
        CreateHintE(QStringLiteral("Таблица не открыта, исполнение скрипта невозможно"));
        return false;
    }
    // Held by a smart pointer in the function's scope, so the wait window also goes when the
    // script throws.
    std::unique_ptr<TMyWaitOpening> wait;
    if (Wait) wait = std::make_unique<TMyWaitOpening>(QStringLiteral("Исполняется скрипт"), this);
    QObject owner;  // what the variables hand to the script lives as long as the run
    // The tooltip passes the file and the text the title. The lambda captures locals by reference,
    // so it may be called just while RunScriptFile is running.
    return RunScriptFile(Item->toolTip(), Item->text(), [&](TMyFastScript& script) { Variables(script, &owner); });
}
