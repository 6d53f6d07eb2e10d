/*
 * Edits named sets of goods codes that serve as a filter. The combo box holds the sets, with the
 * set ID as item data and a blank first entry for no set; the rows of the chosen set live in the
 * in-memory table FCDS, which the grid edits. Field handlers keep each edited row to one criterion
 * and BeforePost fills in the goods name it stands for. Row edits reach the database through
 * SaveVariant, while SQLFilter works from the table as it stands. The panel can be embedded with
 * CreateNNVars or opened as a window with ShowNNVarsForm.
 */
#include "goods/gui/NNVariantsFrame.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "goods/CodeSets.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tab page the panel lies on and its tab widget, when it lies on one.
QTabWidget* tabOf(QWidget* W, QWidget*& Page)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so the page is the ancestor whose
    // parent is a stack inside a tab widget. A stack used on its own is passed over, and the climb
    // ends at the window. With nested tabs the innermost one is found.
    for (QWidget* p = W; p && !p->isWindow(); p = p->parentWidget()) {
        QWidget* up = p->parentWidget();
        if (auto* stack = qobject_cast<QStackedWidget*>(up))
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
                Page = p;
                return tabs;
            }
    }
    Page = nullptr;
    return nullptr;
}

QToolButton* toolButton(QWidget* Parent, const char* Name, const QString& Text, const QString& Hint)
{
    auto* b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    b->setToolTip(Hint);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

TNNVariantsFrame::TNNVariantsFrame(QWidget* Parent) : QWidget(Parent), FCDS(new TClientDataSet)
{
    setObjectName(QStringLiteral("TNNVariantsFrame"));
    setWindowTitle(QStringLiteral("Набор кодов для фильтрации"));
    auto* top = new QHBoxLayout;
    LabelVariant = new QLabel(QStringLiteral("Вариант:"), this);
    EditNNVariants = new QComboBox(this);
    EditNNVariants->setObjectName(QStringLiteral("EditNNVariants"));
    EditNNVariants->setMinimumWidth(180);
    ToolButton1 = toolButton(this, "ToolButton1", QStringLiteral("Новый"), QStringLiteral("Новый вариант"));
    BtnRestoreNNVars = toolButton(this, "BtnRestoreNNVars", QStringLiteral("Восстановить"),
                                  QStringLiteral("Восстановить вариант набора кодов"));
    BtnSaveNNVars = toolButton(this, "BtnSaveNNVars", QStringLiteral("Сохранить"),
                               QStringLiteral("Сохранить вариант набора кодов"));
    BtnDelVariant = toolButton(this, "BtnDelVariant", QStringLiteral("Удалить"), QStringLiteral("Удалить вариант"));
    top->addWidget(LabelVariant);
    top->addWidget(EditNNVariants, 1);
    for (QToolButton* b : {ToolButton1, BtnRestoreNNVars, BtnSaveNNVars, BtnDelVariant})
        top->addWidget(b);

    GridNNVars = new TznDBGrid(this);
    GridNNVars->setObjectName(QStringLiteral("GridNNVars"));
    LabelHint = new QLabel(QStringLiteral("Для указания шаблона кодов или наименований используйте знак '%', для "
                                          "отрицания ставьте перед текстом знак \"!\""),
                           this);
    LabelHint->setWordWrap(true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->addLayout(top);
    lay->addWidget(GridNNVars, 1);
    lay->addWidget(LabelHint);

    FPopup = new QMenu(this);
    ActionInsNNVariant = FPopup->addAction(QStringLiteral("Добавить код из справочника товаров"), this,
                                           [this] { InsFromRefGoods(); });
    ActionInsNNVariant->setObjectName(QStringLiteral("ActionInsNNVariant"));
    N2 = FPopup->addAction(QStringLiteral("Удалить"), this, [this] { DeleteEntry(); });
    N2->setObjectName(QStringLiteral("N2"));
    NClearCodeVars = FPopup->addAction(QStringLiteral("Очистить список"), this, [this] { ClearEntries(); });
    NClearCodeVars->setObjectName(QStringLiteral("NClearCodeVars"));
    GridNNVars->SetPopupMenu(FPopup);

    // askNewName calls whatever this member holds, so the name prompt can be replaced after
    // construction.
    AskName = [](QString& Name) { return QueryString(Name, QStringLiteral("Укажите имя варианта"), true); };
    connect(ToolButton1, &QToolButton::clicked, this, [this] { NewVariant(); });
    connect(BtnRestoreNNVars, &QToolButton::clicked, this, [this] { RestoreVariant(); });
    connect(BtnSaveNNVars, &QToolButton::clicked, this, [this] { SaveVariant(); });
    connect(BtnDelVariant, &QToolButton::clicked, this, [this] { DeleteVariant(); });
    // The activated signal comes from a user's choice and not from setCurrentIndex, so code that
    // changes the index must call LoadCurrent itself when the rows have to follow.
    connect(EditNNVariants, &QComboBox::activated, this, [this](int) { LoadCurrent(); });

    SetupFields();
    // A failure to read the list is reported and construction goes on, leaving a panel that can
    // still be used as a widget.
    try {
        GetNNVarsNamesList(EditNNVariants);
        EditNNVariants->setCurrentIndex(0);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка открытия формы TNNVariantsForm"));
    }
    GridNNVars->SetDataSet(FCDS);
    GridNNVars->SetReadOnly(false);
    if (TznColumn* c = GridNNVars->Columns().ColumnByFieldName(QStringLiteral("ID")))
        c->SetVisible(false);
    // This text is derived from ID_GOODS or CODE, so typing into it would have no meaning for the
    // filter entry.
    if (TznColumn* c = GridNNVars->Columns().ColumnByFieldName(QStringLiteral("NAME_CURRENT")))
        c->ReadOnly = true;
}

// The child widgets are destroyed by the base class after this body, so the grid must let go of
// the table before it is deleted.
TNNVariantsFrame::~TNNVariantsFrame()
{
    if (GridNNVars)
        GridNNVars->SetDataSet(nullptr);
    delete FCDS;
}

// Builds the table's columns and the rules that run on edits. Typing "ab1" into CODE stores "AB1",
// clears ID_GOODS and NAME and marks the goods name stale; posting the row then looks the name up.
void TNNVariantsFrame::SetupFields()
{
    TClientDataSet* ds = FCDS;
    TField* id = ds->AddField(QStringLiteral("ID"), ftLargeint);
    TField* idGoods = ds->AddField(QStringLiteral("ID_GOODS"), ftLargeint);
    TField* code = ds->AddField(QStringLiteral("CODE"), ftString, 30);
    TField* name = ds->AddField(QStringLiteral("NAME"), ftString, 300);
    TField* current = ds->AddField(QStringLiteral("NAME_CURRENT"), ftString, 300);
    id->DisplayLabel = QStringLiteral("ID");
    idGoods->DisplayLabel = QStringLiteral("ID товара");
    code->DisplayLabel = QStringLiteral("Код");
    name->DisplayLabel = QStringLiteral("Наименование");
    current->DisplayLabel = QStringLiteral("Товар");
    // An entry uses exactly one of its three columns.
    auto only = [this, idGoods, code, name](TField& Set) {
        // The assignments below can bring the handler back in for the other columns, and the flag
        // stops that. A column that became null is ignored, so emptying one does not wipe the
        // others.
        if (FInFieldChange || Set.IsNull())
            return;
        FInFieldChange = true;
        try {
            if (&Set == idGoods) {
                code->Clear();
                name->Clear();
                FNameStale = true;
            } else {
                Set.SetAsString(Set.AsString().toUpper());
                idGoods->Clear();
                (&Set == code ? name : code)->Clear();
                FNameStale = FNameStale || &Set == code;
            }
        } catch (...) {
            // Without this reset an exception would leave the flag on and later edits would skip
            // the rule.
            FInFieldChange = false;
            throw;
        }
        FInFieldChange = false;
    };
    idGoods->OnChange = only;
    code->OnChange = only;
    name->OnChange = only;
    // The name is looked up once when the row is posted, not at each column change. A null
    // ID_GOODS is passed as 0, which leaves CODE to identify the goods.
    ds->BeforePost = [this, idGoods, code, current](TDataSet&) {
        if (!FNameStale)
            return;
        FNameStale = false;
        current->SetAsString(NNVarsCurrentName(DM(), idGoods->IsNull() ? 0 : idGoods->AsLargeInt(), code->AsString()));
    };
    // A cancelled edit takes its pending lookup with it; otherwise the next posted row would run
    // one it did not ask for.
    ds->AfterCancel = [this](TDataSet&) { FNameStale = false; };
    ds->CreateDataSet();
    ds->LogChanges = false;
}

// Returns 0 for the blank entry and also for a variant that was named by NewVariant but not saved
// yet. CurrentSetName tells the two apart, since it is empty only for the former.
int64_t TNNVariantsFrame::CurrentSetID() const
{
    return EditNNVariants->currentIndex() > 0 ? EditNNVariants->currentData().toLongLong() : 0;
}

QString TNNVariantsFrame::CurrentSetName() const
{
    return EditNNVariants->currentIndex() > 0 ? EditNNVariants->currentText() : QString();
}

// ID 0 selects the blank entry. An ID not in the list returns false and leaves both the selection
// and the rows as they were.
bool TNNVariantsFrame::SelectSet(int64_t IDSet)
{
    const int i = IDSet ? EditNNVariants->findData(QVariant::fromValue<qlonglong>(IDSet)) : 0;
    if (i < 0)
        return false;
    EditNNVariants->setCurrentIndex(i);
    LoadCurrent();
    return true;
}

// Replaces the table's rows with those of the selected set, dropping unsaved edits, and then
// refreshes the goods names. Errors are shown as a hint and not passed to the caller, so SelectSet
// and NewVariant return true even then.
void TNNVariantsFrame::LoadCurrent()
{
    try {
        FInFieldChange = true;  // stored rows keep their columns as they are
        LoadNNVarsDataset(DM(), CurrentSetID(), FCDS);
        FInFieldChange = false;
        // Cleared before the loop so that its Post calls do not repeat in BeforePost the lookup
        // made here.
        FNameStale = false;
        // what each stored entry stands for now
        FCDS->DisableControls();
        for (FCDS->First(); !FCDS->Eof(); FCDS->Next()) {
            TField* idGoods = FCDS->FieldByName(QStringLiteral("ID_GOODS"));
            // An empty result leaves the row untouched, with the NAME_CURRENT it was loaded with.
            const QString name = NNVarsCurrentName(DM(), idGoods->IsNull() ? 0 : idGoods->AsLargeInt(),
                                                   FCDS->FieldByName(QStringLiteral("CODE"))->AsString());
            if (name.isEmpty())
                continue;
            FInFieldChange = true;
            FCDS->Edit();
            FCDS->FieldByName(QStringLiteral("NAME_CURRENT"))->SetAsString(name);
            FCDS->Post();
            FInFieldChange = false;
        }
        FCDS->First();
        FCDS->EnableControls();
    } catch (const Exception& e) {
        FInFieldChange = false;
        // The exception may come from the load, before the controls were disabled, so the state is
        // checked to keep the disable and enable calls paired.
        if (FCDS->ControlsDisabled())
            FCDS->EnableControls();
        CreateHintE(e.Message());
    }
}

// Rebuilding the list loses the selection, so it is set again by ID, falling back to the blank
// entry. The rows are not reloaded, because SaveVariant calls this with the table already holding
// what was saved.
void TNNVariantsFrame::ReloadNamesList(int64_t Select)
{
    GetNNVarsNamesList(EditNNVariants);
    const int i = EditNNVariants->findData(QVariant::fromValue<qlonglong>(Select));
    EditNNVariants->setCurrentIndex(i < 0 ? 0 : i);
}

// Built from the rows in the table, so changes count in the filter before the variant is saved.
QString TNNVariantsFrame::SQLFilter(const QString& FieldNameID, const QString& FieldNameCode,
                                    const QString& FieldNameName)
{
    return GetNNVarsSQLFilter(FieldNameID, FieldNameCode, FieldNameName, FCDS);
}

// Returns false for a cancelled prompt, a blank name or a name already stored. The name is trimmed
// before the check, so " A " is compared as "A", and the caller gets the trimmed form.
bool TNNVariantsFrame::askNewName(QString& Name)
{
    if (!AskName(Name) || Name.trimmed().isEmpty())
        return false;
    Name = Name.trimmed();
    if (FindNNVarsSet(DM(), Name)) {
        CreateHintE(QStringLiteral("Такой вариант уже существует"));
        return false;
    }
    return true;
}

// Adds the name to the combo box with ID 0 and writes nothing to the database; the set gets a real
// ID in SaveVariant.
bool TNNVariantsFrame::NewVariant()
{
    QString name;
    if (!askNewName(name))
        return false;
    EditNNVariants->addItem(name, QVariant::fromValue<qlonglong>(0));
    EditNNVariants->setCurrentIndex(EditNNVariants->count() - 1);
    LoadCurrent();
    return true;
}

bool TNNVariantsFrame::RestoreVariant()
{
    LoadCurrent();
    return true;
}

// With the blank entry selected the rows are saved under a newly asked name; otherwise they go to
// the selected variant, whose ID is still 0 if it was never saved. On failure the combo box and
// the rows stay as they are, so saving can be tried again.
bool TNNVariantsFrame::SaveVariant()
{
    const bool fromEmpty = EditNNVariants->currentIndex() <= 0;
    int64_t id = CurrentSetID();
    QString name = CurrentSetName();
    if (fromEmpty && !askNewName(name))
        return false;
    try {
        SaveNNVars(DM(), id, name, FCDS);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return false;
    }
    // The blank entry must keep ID 0, so a set saved from it gets an item of its own through a new
    // list. A named item takes the ID in place, and later saves and deletions then address that
    // set.
    if (fromEmpty)
        ReloadNamesList(id);
    else
        EditNNVariants->setItemData(EditNNVariants->currentIndex(), QVariant::fromValue<qlonglong>(id));
    CreateHint(QStringLiteral("Вариант ") + name + QStringLiteral(" сохранен."));
    return true;
}

// Needs a nonzero ID, so the blank entry and a variant not saved yet are refused. The combo box
// changes only after the database deletion succeeded.
bool TNNVariantsFrame::DeleteVariant()
{
    const int64_t id = CurrentSetID();
    if (!id) {
        CreateHintE(QStringLiteral("Для удаления необходимо выбрать сохраненный вариант"));
        return false;
    }
    const QString name = CurrentSetName();
    try {
        DeleteNNVarsSet(DM(), id);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return false;
    }
    CreateHint(QStringLiteral("Вариант ") + name + QStringLiteral(" удален."));
    EditNNVariants->removeItem(EditNNVariants->currentIndex());
    EditNNVariants->setCurrentIndex(0);
    LoadCurrent();
    return true;
}

// Adds no row by itself: it opens the goods directory with no storage chosen. AddFromRefGoods is
// the method that appends a row for a goods ID.
void TNNVariantsFrame::InsFromRefGoods()
{
    if (IsOpened())
        ShowRefGoodsForStorage(0);
}

void TNNVariantsFrame::DeleteEntry()
{
    if (FCDS->Active() && !FCDS->IsEmpty())
        FCDS->Delete();
}

// A row still being edited is cancelled first. Only the table is emptied; the stored set keeps its
// entries until SaveVariant.
void TNNVariantsFrame::ClearEntries()
{
    if (!FCDS->Active())
        return;
    FCDS->Cancel();
    FCDS->EmptyDataSet();
}

// True when the table is active and the panel is a window, lies on no tab, or lies on the current
// page of its nearest tab widget. Actual visibility is not checked.
bool TNNVariantsFrame::IsOpened()
{
    if (!FCDS->Active())
        return false;
    if (isWindow())
        return true;
    QWidget* page = nullptr;
    QTabWidget* tabs = tabOf(this, page);
    return !tabs || tabs->currentWidget() == page;
}

// On a tab the page is turned first and then the whole window is brought forward. An embedded
// panel without tabs is just shown, and its window is not raised.
void TNNVariantsFrame::ShowForm()
{
    QWidget* page = nullptr;
    if (QTabWidget* tabs = tabOf(this, page)) {
        tabs->setCurrentWidget(page);
        QWidget* w = window();
        w->show();
        w->raise();
        w->activateWindow();
        return;
    }
    show();
    if (isWindow()) {
        raise();
        activateWindow();
    }
}

// Returns ID when the row was added and 0 when the table is closed. Setting ID_GOODS marks the
// name stale, so Post fills NAME_CURRENT: for ID 25 the row holds ID_GOODS 25, its goods name, and
// neither CODE nor NAME.
int64_t TNNVariantsFrame::AddFromRefGoods(int64_t ID)
{
    if (!FCDS->Active()) {
        CreateHintE(QStringLiteral("Таблица набора кодов в фильтр по кодам не открыта"));
        return 0;
    }
    // Settles a row the user is still editing before a new one is appended.
    FCDS->CheckBrowseMode();
    FCDS->Append();
    FCDS->FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(ID);
    FCDS->Post();
    return ID;
}

// The parent owns the panel. An existing layout is reused and one without margins is made only if
// there is none; with a null parent the panel opens as a window of its own and the caller owns it.
TNNVariantsFrame* CreateNNVars(QWidget* ParentControl)
{
    auto* f = new TNNVariantsFrame(ParentControl);
    if (ParentControl) {
        QLayout* lay = ParentControl->layout();
        if (!lay) {
            lay = new QVBoxLayout(ParentControl);
            lay->setContentsMargins(0, 0, 0, 0);
        }
        lay->addWidget(f);
    }
    f->show();
    return f;
}

namespace {
class TNNVariantsWindow : public TNNVariantsFrame {
public:
    TNNVariantsWindow() : TNNVariantsFrame(nullptr)
    {
        setWindowFlag(Qt::Window);
        // The window deletes itself on closing, so a pointer from ShowNNVarsForm must not be used
        // after that.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(560, 420);
        LoadWindowPlacement(this);
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        StoreWindowPlacement(this);
        TNNVariantsFrame::closeEvent(e);
    }
};
}  // namespace

TNNVariantsFrame* ShowNNVarsForm()
{
    auto* f = new TNNVariantsWindow;
    f->show();
    return f;
}

// Searches the whole child tree of Owner. A null Owner or a missing panel raises an exception, so
// the result needs no null check; the table belongs to the panel and lives no longer than it does.
TDataSet* GetNNVarsDataset(QObject* Owner)
{
    auto* f = Owner ? Owner->findChild<TNNVariantsFrame*>() : nullptr;
    if (!f)
        throw Exception(QStringLiteral("Не найден компонент TNNVariantsForm в функции GetNNVarsDataset"));
    return f->CDS();
}

// The blank item must stay first, because CurrentSetID and CurrentSetName treat index 0 as no set.
void GetNNVarsNamesList(QComboBox* NameList)
{
    NameList->clear();
    NameList->addItem(QString(), QVariant::fromValue<qlonglong>(0));
    for (const TNNVarsSet& s : NNVarsSets(DM()))
        NameList->addItem(s.Name, QVariant::fromValue<qlonglong>(s.ID));
}

// The object passed to the factory is ignored: each request opens a new window with no parent.
void RegisterNNVariantsFrame()
{
    RegisterProjectForm(QStringLiteral("TNNVariantsForm"), [](QObject*) -> QObject* { return ShowNNVarsForm(); });
}
