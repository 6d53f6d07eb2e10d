/*
 * Shows and edits the services lines of one contract, with a list window and a modal line editor.
 * Open builds the query and gives it to a background thread that fills the client data set;
 * LoadFinished then attaches that set to the grid and goes to the wanted line. While FThread is
 * set, no second load, edit or delete starts. The side flag and the contract id choose the tables,
 * the caption and the contract that lines are saved under, so both are set before Open. A change
 * goes to the database first and then to the one affected row of the list.
 */
#include "club/gui/ContractSpecSJForm.h"

#include "club/ClubServiceElements.h"
#include "club/Contracts.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniComponents.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "docs_common/ContractsForm.h"
#include "goods/ListRowRefresh.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"
#include "settings/AppIniFile.h"
#include "settings/RightRows.h"
#include "settings/Rights.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {
const char* const kClass = "TOrgsSpecSJForm";
// The first right guards the menu command that opens the list, the second guards adding, changing
// and deleting lines.
const char* const kRight = "ORGSSPEC:SJ";
const char* const kRightEdit = "ORGSSPEC:SJ:EDIT";

// The window deletes itself on closing, and QPointer then turns null, so ShowOrgsSpecSJ can test
// it and build a new window instead of using a dead one.
QPointer<TOrgsSpecSJForm> g_form;

// Gives the table prefix: false leads to out_orgs_contracts and out_orgs_spec_sj, true to the in_
// tables. SQL cannot bind a table name as a parameter, so this part is joined into the text while
// the ids are bound.
QString Side(bool IsIn) { return IsIn ? QStringLiteral("in") : QStringLiteral("out"); }
}  // namespace

// ---- the line editor

TEditOrgsSpecSJForm::TEditOrgsSpecSJForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEditOrgsSpecSJForm"));
    setWindowTitle(QStringLiteral("Редактирование состава спецификации по услугам"));
    auto* form = new QFormLayout;
    EditServiceJob = new TznComboEdit(this);
    EditServiceJob->setObjectName(QStringLiteral("EditServiceJob"));
    // The element returned here holds the chosen service. The id is read from it and written to
    // it, not to the text of the combo box.
    FServiceJobs = InitComboEdit(EditServiceJob, &tk5RefElementServiceJobs::staticMetaObject);
    form->addRow(QStringLiteral("услуга"), EditServiceJob);
    EditPrice = new QDoubleSpinBox(this);
    EditPrice->setObjectName(QStringLiteral("EditPrice"));
    EditPrice->setDecimals(2);
    // QDoubleSpinBox allows only 0 to 99.99 by default and clamps the rest, so without this range
    // a price of 1500 would turn into 99.99.
    EditPrice->setRange(-1e12, 1e12);
    form->addRow(QStringLiteral("цена"), EditPrice);
    EditQuantity = new QLineEdit(this);
    EditQuantity->setObjectName(QStringLiteral("EditQuantity"));
    // The upper limit fits a 32-bit int, which Quantity() relies on. The validator still lets the
    // user leave the field empty.
    EditQuantity->setValidator(new QIntValidator(0, 1000000000, EditQuantity));
    form->addRow(QStringLiteral("количество\nединиц"), EditQuantity);
    // The minutes are neither filled nor stored.
    EditQuantityMinutes = new QLineEdit(this);
    EditQuantityMinutes->setObjectName(QStringLiteral("EditQuantityMinutes"));
    LabelMinutes = new QLabel(QStringLiteral("количество\nминут"), this);
    form->addRow(LabelMinutes, EditQuantityMinutes);
    // The label is hidden along with its field, otherwise the caption would stay in the form
    // without an input. The casts give the list one element type, which the compiler needs to
    // deduce it.
    for (QWidget* w : {static_cast<QWidget*>(LabelMinutes), static_cast<QWidget*>(EditQuantityMinutes)}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
    resize(480, 180);
}

// 0 stands for "no service chosen"; EditLine refuses to save a line with it.
int64_t TEditOrgsSpecSJForm::ID_SERVICE_JOBS() const { return FServiceJobs ? TznRefElement::IDToInt(FServiceJobs->ID()) : 0; }
void TEditOrgsSpecSJForm::SetID_SERVICE_JOBS(int64_t Value)
{
    if (FServiceJobs) FServiceJobs->SetID(QString::number(Value));
}
// Empty text gives 0, because toInt returns 0 when there is no number to read.
int TEditOrgsSpecSJForm::Quantity() const { return EditQuantity->text().trimmed().toInt(); }

// Fills the editor from the detail row of a directory. A null service or quantity counts as 0, and
// a quantity of 0 is shown as an empty field, which Quantity() reads back as 0. Fractions are
// rounded half away from zero, so 2.5 becomes 3.
void TEditOrgsSpecSJForm::GetValues(TznRefElement* El, bool, bool)
{
    const Variant s = El->GetValueDetail(QStringLiteral("id_service_jobs"));
    SetID_SERVICE_JOBS(s.IsEmptyOrNull() ? 0 : std::llround(TznRefElement::AsDoubleOf(s)));
    EditPrice->setValue(TznRefElement::AsDoubleOf(El->GetValueDetail(QStringLiteral("price"))));
    const Variant q = El->GetValueDetail(QStringLiteral("quantity"));
    const long long n = q.IsEmptyOrNull() ? 0 : std::llround(TznRefElement::AsDoubleOf(q));
    EditQuantity->setText(n == 0 ? QString() : QString::number(n));
}

// The counterpart of GetValues. An empty quantity is written as 0 and an unchosen service as id 0,
// not as null.
void TEditOrgsSpecSJForm::SetValues(TznRefElement* El, bool, bool)
{
    El->SetValueDetail(QStringLiteral("ID_SERVICE_JOBS"), Variant(ID_SERVICE_JOBS()));
    El->SetValueDetail(QStringLiteral("PRICE"), Variant(Currency::FromDouble(EditPrice->value())));
    El->SetValueDetail(QStringLiteral("QUANTITY"), Variant(Quantity()));
}

// ---- the list

TOrgsSpecSJForm::TOrgsSpecSJForm(QWidget* Parent) : QWidget(Parent), CDS(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kClass));
    setAttribute(Qt::WA_DeleteOnClose);
    ShowEditor = [](TEditOrgsSpecSJForm& E) { return E.exec() == QDialog::Accepted; };
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    ActionRefresh = bar->addAction(QStringLiteral("Открыть / Обновить"), this, [this] { RefreshClick(); });
    ActionRefresh->setObjectName(QStringLiteral("SpButtonRefresh"));
    // Makes one editing command with its button, shortcut and right. The lambda copies Run because
    // the parameter is gone by the time the action fires.
    auto action = [&](const char* Name, const char* Caption, QKeySequence Key, void (TOrgsSpecSJForm::*Run)()) {
        QAction* a = bar->addAction(QString::fromUtf8(Caption), this, [this, Run] { (this->*Run)(); });
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(QString::fromUtf8(Caption));
        a->setShortcut(Key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The right is read once, when the window is built. EditLine and ActionDeleteExecute check
        // it again, since they can also be called without going through the action.
        a->setEnabled(CheckAccessRight(QString::fromLatin1(kRightEdit)));
        // The action is added to the window as well as to the toolbar. With this shortcut context
        // a key works only while the focus is inside a widget that owns the action, and the grid
        // is not inside the toolbar.
        addAction(a);
        return a;
    };
    ActionInsert = action("ActionInsert", "Создать запись", QKeySequence(Qt::Key_Insert), &TOrgsSpecSJForm::ActionInsertExecute);
    ActionEdit = action("ActionEdit", "Изменить запись", QKeySequence(Qt::Key_F2), &TOrgsSpecSJForm::ActionEditExecute);
    ActionDelete = action("ActionDelete", "Удалить запись", QKeySequence(Qt::Key_Delete), &TOrgsSpecSJForm::ActionDeleteExecute);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral("cортировка"), bar));
    EditOrder = new QComboBox(bar);
    EditOrder->setObjectName(QStringLiteral("EditOrder"));
    // The position in this list is passed to OrgsSpecSJListTemplate as the sort order, so the
    // items must stay in step with it. A new choice applies from the next load, as no change
    // signal is connected.
    EditOrder->addItems({QStringLiteral("Порядок ввода"), QStringLiteral("Наименование услуги")});
    bar->addWidget(EditOrder);
    znDBGrid1 = new TznDBGrid(this);
    znDBGrid1->setObjectName(QStringLiteral("znDBGrid1"));
    // A double click does not pass through the action, so its enabled state has to be tested here
    // by hand.
    znDBGrid1->OnDblClick = [this](TznDBGrid*) {
        if (ActionEdit->isEnabled()) ActionEditExecute();
    };
    lay->addWidget(znDBGrid1, 1);
    // Restores the sort order left by the last window, which the destructor stores. A settings
    // error is swallowed so that it cannot keep the window from opening.
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            ReadComponents(*ini, {EditOrder});
        } catch (const Exception&) {
        }
    }
    UpdateCaption();
    resize(900, 420);
}

TOrgsSpecSJForm::~TOrgsSpecSJForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            Writecomponents(*ini, {EditOrder});
        } catch (const Exception&) {
        }
    }
    // The thread may outlive the window; without its handler it no longer calls LoadFinished on a
    // destroyed object.
    if (FThread) FThread->OnTerminate = nullptr;
    // Members are destroyed before QWidget deletes the child widgets, so CDS goes before the grid.
    // Detaching it first keeps the grid from holding a dead data set.
    znDBGrid1->SetDataSet(nullptr);
}

void TOrgsSpecSJForm::SetIsIn(bool Value)
{
    FIsIn = Value;
    UpdateCaption();
}

void TOrgsSpecSJForm::SetID(int64_t Value)
{
    FID = Value;
    UpdateCaption();
}

// Finds the contract's organisation, then its name, and adds the role: for a client contract the
// title ends in "(покупатель)". Contract id 0, no data module, or an empty or zero organisation
// leaves just the prefix. Both setters call this, so each change of side or contract queries the
// database again.
void TOrgsSpecSJForm::UpdateCaption()
{
    QString caption = QStringLiteral("Спецификация: ");
    if (FID != 0 && DM()) {
        try {
            TStatements& st = DM()->Statements();
            const Variant org =
                st.QueryValue(QStringLiteral("select id_orgs from ") + Side(FIsIn) + QStringLiteral("_orgs_contracts  where ID = :id"), {Variant(FID)});
            if (!org.IsEmptyOrNull() && org.ToInt64() != 0)
                caption += st.QueryValue(QStringLiteral("select name from orgs where id = :id"), {org}).ToString() + QStringLiteral(" (") +
                           (FIsIn ? QStringLiteral("поставщик") : QStringLiteral("покупатель")) + u')';
        } catch (const Exception&) {
            // The caption stays short; the load reports what is wrong.
        }
    }
    setWindowTitle(caption);
}

TClientDataSet* TOrgsSpecSJForm::MainDS() const { return CDS.get(); }
// Open detaches the grid for the time of a load, so the window counts as opened only after
// LoadFinished has attached the data again.
bool TOrgsSpecSJForm::IsOpened() { return znDBGrid1->DataSet() != nullptr && CDS->Active(); }

// A closed list or an unknown field name gives false here, before Locate is tried.
bool TOrgsSpecSJForm::FindRecord(const QString& FName, const QString& FValue)
{
    if (!CDS->Active() || !CDS->FindField(FName)) return false;
    return CDS->Locate(FName, Variant(FValue));
}

// ID selects the contract for this load only and does not change FID. EditLine saves under FID, so
// a caller sets the contract with SetID first, as ShowOrgsSpecSJ does.
void TOrgsSpecSJForm::Open(int64_t ID, int64_t IDDetail)
{
    if (FThread) return;
    TDBThread* th = nullptr;
    try {
        // Everything that can fail while the query is prepared comes before the list is touched,
        // so after an error the old lines are still on show.
        th = new TDBThread(true, enUIB);
        th->AddSQL(ListStatementFor(OrgsSpecSJListTemplate(FIsIn, EditOrder->currentIndex()), 0));
        th->SetParam(QStringLiteral("ID_CONTRACT"), Variant(ID != 0 ? ID : FID));
    } catch (const Exception& e) {
        // The thread has not been started yet and still belongs to this method. If its constructor
        // threw, th is null and delete does nothing.
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации спецификации"));
        return;
    }
    FIDDetail = IDDetail;
    DisableListControls(this);
    // Stays in force for the whole load; the matching EnableControls is at the end of
    // LoadFinished. The grid is detached as well, so it does not read the set while it is being
    // refilled.
    CDS->DisableControls();
    znDBGrid1->SetDataSet(nullptr);
    CDS->Close();
    CDS->IndexDefs.clear();
    FStartTC = int64_t(GetTickCount64());
    // Set before the start, because LoadFinished clears it. Set afterwards, it could overwrite
    // that reset and block every later load.
    FThread = th;
    StartListThread(this, th, CDS.get(), QStringLiteral("Просмотр спецификации"), kClass, &TOrgsSpecSJForm::LoadFinished);
}

// Called after each load and each saved line. In Delphi's format sections the third one is for
// zero, and here it is a space, so a zero price shows blank.
void TOrgsSpecSJForm::LayColumns()
{
    if (TField* f = CDS->FindField(QStringLiteral("price"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
    LayGridColumns(znDBGrid1,
                   {{"ID", "ID"}, {"ID_SERVICE_JOBS", "ID услуги"}, {"NAME", "Наименование услуги"}, {"PRICE", "Цена"},
                    {"QUANTITY", "Количество единиц"}},
                   "NAME");
}

void TOrgsSpecSJForm::LoadFinished(TDBThread* Th)
{
    // Cleared first, so that the window no longer reports itself as loading and accepts commands
    // again, even if a later step fails.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kClass, FStartTC);
    try {
        if (!Th->ExceptionMessage().isEmpty()) CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при генерации спецификации"));
        if (CDS->Active()) {
            CDS->First();
            // The wanted line is found before the grid is attached. If it no longer exists, the
            // list stays on the first line.
            if (FIDDetail != 0) CDS->Locate(QStringLiteral("ID"), Variant(FIDDetail));
            znDBGrid1->SetDataSet(CDS.get());
            LayColumns();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по картотеке"));
    }
    CDS->EnableControls();
}

void TOrgsSpecSJForm::RefreshClick()
{
    // Passes the current line's id so that the reload comes back to it; an empty or closed list
    // passes 0 and ends on the first line.
    Open(0, CDS->Active() && !CDS->IsEmpty() ? CDS->FieldByName(QStringLiteral("ID"))->AsLargeInt() : 0);
}

// Adds or changes one line. The checks run before the editor is shown, so nothing is typed in vain
// during a load, without the right or with a closed list.
void TOrgsSpecSJForm::EditLine(bool Inserting)
{
    if (FThread || !CheckAccessRight(QString::fromLatin1(kRightEdit))) return;
    if (!CDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    TEditOrgsSpecSJForm editor(this);
    TOrgsSpecSJLine line;
    // Changing a line in an empty list skips this block: the editor opens blank and line.ID keeps
    // its default, exactly as for a new line.
    if (!Inserting && !CDS->IsEmpty()) {
        auto f = [this](const char* Name) { return CDS->FieldByName(QString::fromLatin1(Name)); };
        line.ID = f("ID")->AsLargeInt();
        editor.SetID_SERVICE_JOBS(f("ID_SERVICE_JOBS")->IsNull() ? 0 : f("ID_SERVICE_JOBS")->AsLargeInt());
        editor.EditPrice->setValue(f("PRICE")->IsNull() ? 0.0 : f("PRICE")->AsCurrency().ToDouble());
        editor.EditQuantity->setText(f("QUANTITY")->IsNull() ? QString() : f("QUANTITY")->AsString());
    }
    // The same editor object is shown again after a missing service or a failed save, so the
    // entries are kept for correction. The loop ends on cancel, on success or when there is no
    // contract.
    while (ShowEditor(editor)) {
        line.IdServiceJobs = editor.ID_SERVICE_JOBS();
        line.Price = editor.EditPrice->value();
        line.Quantity = editor.Quantity();
        if (line.IdServiceJobs == 0) {
            CreateHintW(QStringLiteral("Необходимо указать услугу"));
            continue;
        }
        // Unlike a missing service, this cannot be corrected in the editor, so the method leaves
        // instead of asking again.
        if (FID == 0) {
            CreateHint(QStringLiteral("Не указан контракт, обратитесь в техподдержку"));
            return;
        }
        try {
            TStatements& st = DM()->Statements();
            // Returns the id of the saved line, which for a new line is the only way to find it in
            // the list below.
            const int64_t id = SaveOrgsSpecSJLine(st, FIsIn, FID, line);
            // The saved line alone is read back into the list.
            CDS->DisableControls();
            // Uses the same template and sort index as Open, so that the row read back has the
            // columns of the loaded list.
            RefreshListRow(st, *CDS, OrgsSpecSJListTemplate(FIsIn, EditOrder->currentIndex()), {QStringLiteral("ID_CONTRACT")},
                           {Variant(FID)}, id);
            CDS->Locate(QStringLiteral("ID"), Variant(id));
            CDS->EnableControls();
            LayColumns();
            return;
        } catch (const Exception& e) {
            CDS->EnableControls();
            CreateHintE(e.Message());
        }
    }
}

// Deletes the current line in the database and only then in the list, so no reload is needed. If
// the statement fails, CDS->Delete() is not reached.
void TOrgsSpecSJForm::ActionDeleteExecute()
{
    if (FThread || !CheckAccessRight(QString::fromLatin1(kRightEdit))) return;
    if (!CDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (CDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    if (!Confirm(QStringLiteral("Удалить запись?"))) return;
    // Override cursors are stacked, so each way out below restores it once, and does so before
    // showing its message.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        DM()->Statements().ExecSQL(QStringLiteral("delete from ") + Side(FIsIn) + QStringLiteral("_orgs_spec_sj where id = :id"),
                                   {Variant(CDS->FieldByName(QStringLiteral("ID"))->AsLargeInt())});
        CDS->Delete();
    } catch (const Exception& e) {
        // A line still booked in the service journal: the database refuses
        // and the row stays.
        QApplication::restoreOverrideCursor();
        CreateHintE(e.Message());
        return;
    }
    QApplication::restoreOverrideCursor();
    CreateHint(QStringLiteral("Позиция удалена"));
}

// Reuses the open window or creates it. The side and the contract must be set before Open(0, 0),
// which takes both from the window.
TOrgsSpecSJForm* ShowOrgsSpecSJ(bool IsIn, int64_t ID)
{
    if (!g_form) g_form = static_cast<TOrgsSpecSJForm*>(ShowChildForm([] { return static_cast<QWidget*>(new TOrgsSpecSJForm()); }));
    g_form->SetIsIn(IsIn);
    g_form->SetID(ID);
    g_form->Open(0, 0);
    return g_form;
}

// Makes the rights, the line editor (by class name) and the menu command known to the program; the
// command itself requires kRight.
void RegisterContractSpecSJForms()
{
    static const TRightRow rights[] = {
        {kRight, "Спецификации договоров по услугам", "Доступ к спецификациям договоров по услугам"},
        {kRightEdit, "Редактирование", "Изменение спецификаций договоров по услугам"},
    };
    RegisterRightRows(rights);
    RegisterEditFormClass<TEditOrgsSpecSJForm>(QStringLiteral("TEditOrgsSpecSJForm"));
    // The menu command: the client contract chosen first, then its services lines.
    RegisterMenuOperation(
        QStringLiteral("ActionOrgsSpecSJ"),
        [](TMenuOperationCall& Call) {
            // The false here and in ShowOrgsSpecSJ both mean the client side; they must agree, or
            // the chosen id would be looked up in the other side's tables.
            TGetContractsForm d(false, Call.Parent);
            const int64_t id = ExecContractsForm(d, true, 0, 0);
            // An id of 0 means that no contract was chosen, and then no window is opened.
            if (id != 0) ShowOrgsSpecSJ(false, id);
        },
        QString::fromLatin1(kRight), QStringLiteral("Спецификации договоров по услугам"));
}
