/*
 * Base for windows that list the lines of one contract: it builds the tool bar and the grid, loads
 * the list in a background thread and deletes lines. A load goes from the subclass, or from
 * RefreshClick through Reload, to StartLoad and ends in LoadFinished, which attaches the grid and
 * calls LayColumns. FThread is non-null from the start to the finish of a load and blocks a second
 * load as well as changes to the lines. The side and the contract ID decide the tables and the
 * caption, so they are set before a load.
 */
#include "club/gui/ContractLinesForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/IniComponents.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

// ClassName and RightEdit are kept as bare pointers and read later, so they must outlive the
// window; the subclasses pass string constants.
TContractLinesForm::TContractLinesForm(const char* ClassName, const char* RightEdit, const QString& Table,
                                       const QStringList& Orders, QWidget* Parent)
    : QWidget(Parent), CDS(new TClientDataSet), FClass(ClassName), FRightEdit(RightEdit), FTable(Table)
{
    setObjectName(QString::fromLatin1(ClassName));
    setAttribute(Qt::WA_DeleteOnClose);
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    ActionRefresh = bar->addAction(QStringLiteral("Открыть / Обновить"), this, [this] { RefreshClick(); });
    ActionRefresh->setObjectName(QStringLiteral("SpButtonRefresh"));
    auto action = [&](const char* Name, const char* Caption, QKeySequence Key, void (TContractLinesForm::*Run)()) {
        QAction* a = bar->addAction(QString::fromUtf8(Caption), this, [this, Run] { (this->*Run)(); });
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(QString::fromUtf8(Caption));
        a->setShortcut(Key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setEnabled(CheckAccessRight(QString::fromLatin1(FRightEdit)));
        // Adding the action to the form too makes its key work wherever the focus is inside the
        // window; on the tool bar alone, Insert pressed in the grid would not reach it.
        addAction(a);
        return a;
    };
    ActionInsert = action("ActionInsert", "Создать запись", QKeySequence(Qt::Key_Insert), &TContractLinesForm::ActionInsertExecute);
    ActionEdit = action("ActionEdit", "Изменить запись", QKeySequence(Qt::Key_F2), &TContractLinesForm::ActionEditExecute);
    ActionDelete = action("ActionDelete", "Удалить запись", QKeySequence(Qt::Key_Delete), &TContractLinesForm::ActionDeleteExecute);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral("cортировка"), bar));
    EditOrder = new QComboBox(bar);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    EditOrder->addItems(Orders);
    bar->addWidget(EditOrder);
    znDBGrid1 = new TznDBGrid(this);
    znDBGrid1->setObjectName(QStringLiteral("znDBGrid1"));
    znDBGrid1->OnDblClick = [this](TznDBGrid*) {
        // A double click calls the method directly, past the action, so it has to respect the
        // disabled state itself.
        if (ActionEdit->isEnabled()) ActionEditExecute();
    };
    lay->addWidget(znDBGrid1, 1);
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ReadComponents(*ini, {EditOrder});
        } catch (const Exception&) {
        }
    }
    UpdateCaption();
}

TContractLinesForm::~TContractLinesForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            Writecomponents(*ini, {EditOrder});
        } catch (const Exception&) {
        }
    }
    // The thread works on CDS, so it is stopped before the members are destroyed. The grid has to
    // let go of CDS as well, being a child widget that ~QWidget deletes only after CDS is gone.
    StopDBThread(FThread);
    znDBGrid1->SetDataSet(nullptr);
}

void TContractLinesForm::SetIsIn(bool Value)
{
    FIsIn = Value;
    UpdateCaption();
}

void TContractLinesForm::SetID(int64_t Value)
{
    FID = Value;
    UpdateCaption();
}

void TContractLinesForm::UpdateCaption()
{
    QString caption = QStringLiteral("Спецификация: ");
    if (FID != 0 && DM()) {
        try {
            TStatements& st = DM()->Statements();
            // The contract gives the client's key, and the key gives the name. The caption is
            // extended only after both queries have succeeded, so an error in either leaves just
            // the opening word.
            const Variant org =
                st.QueryValue(QStringLiteral("select id_orgs from ") + Side() + QStringLiteral("_orgs_contracts  where ID = :id"), {Variant(FID)});
            if (!org.IsEmptyOrNull() && org.ToInt64() != 0)
                caption += st.QueryValue(QStringLiteral("select name from orgs where id = :id"), {org}).ToString() + QStringLiteral(" (") +
                           (FIsIn ? QStringLiteral("поставщик") : QStringLiteral("покупатель")) + u')';
        } catch (const Exception&) {
            // The caption stays short; the load reports what is wrong.
        }
    }
    setWindowTitle(caption);
}

TClientDataSet* TContractLinesForm::MainDS() const { return CDS.get(); }

bool TContractLinesForm::FindRecord(const QString& FName, const QString& FValue)
{
    if (!CDS->Active() || !CDS->FindField(FName)) return false;
    return CDS->Locate(FName, Variant(FValue));
}

bool TContractLinesForm::CanEditLines() const { return !FThread && CheckAccessRight(QString::fromLatin1(FRightEdit)); }

void TContractLinesForm::StartLoad(const std::function<void(TDBThread*)>& Build, int64_t IDDetail)
{
    if (FThread) return;
    TDBThread* th = nullptr;
    try {
        // The statement is built before anything on screen changes, so a failure only drops the
        // thread and leaves the old list usable.
        th = new TDBThread(true, enUIB);
        Build(th);
    } catch (const Exception& e) {
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации спецификации"));
        return;
    }
    FIDDetail = IDDetail;
    DisableListControls(this);
    CDS->DisableControls();
    // Detached so that the grid does not read CDS while the load fills it; LoadFinished attaches
    // it again.
    znDBGrid1->SetDataSet(nullptr);
    CDS->Close();
    CDS->IndexDefs.clear();
    FStartTC = int64_t(GetTickCount64());
    FThread = th;
    StartListThread(this, th, CDS.get(), QStringLiteral("Просмотр спецификации"), FClass, &TContractLinesForm::LoadFinished);
}

void TContractLinesForm::LoadFinished(TDBThread* Th)
{
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(FClass, FStartTC);
    try {
        if (!Th->ExceptionMessage().isEmpty()) CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при генерации спецификации"));
        // After an error the data set may not be open; the grid then stays detached and only the
        // message is shown.
        if (CDS->Active()) {
            CDS->First();
            if (FIDDetail != 0) CDS->Locate(QStringLiteral("ID"), Variant(FIDDetail));
            znDBGrid1->SetDataSet(CDS.get());
            LayColumns();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
    // Stands outside the try, so an error while attaching or laying out the grid still undoes the
    // DisableControls of StartLoad.
    CDS->EnableControls();
}

void TContractLinesForm::RefreshClick()
{
    // Passing on the current line's ID lets the list return to that line even when the sort order
    // has changed; a closed or empty list gives 0, meaning no line to go to.
    Reload(CDS->Active() && !CDS->IsEmpty() ? CDS->FieldByName(QStringLiteral("ID"))->AsLargeInt() : 0);
}

void TContractLinesForm::ActionDeleteExecute()
{
    if (!CanEditLines()) return;
    if (!CDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (CDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    if (!Confirm(QStringLiteral("Удалить запись?"))) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The database goes first: only after it has deleted the row does the list drop its own
        // copy, without a reload. For the goods lines of the side "in" the statement is delete
        // from in_orgs_spec where id = :id.
        DM()->Statements().ExecSQL(QStringLiteral("delete from ") + Side() + FTable + QStringLiteral(" where id = :id"),
                                   {Variant(CDS->FieldByName(QStringLiteral("ID"))->AsLargeInt())});
        CDS->Delete();
    } catch (const Exception& e) {
        // A line still referred to (a services line booked in the service
        // journal): the database refuses and the row stays.
        QApplication::restoreOverrideCursor();
        CreateHintE(e.Message());
        return;
    }
    QApplication::restoreOverrideCursor();
    CreateHint(QStringLiteral("Позиция удалена"));
}
