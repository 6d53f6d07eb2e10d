/*
 * Searches the register of rejected series and keeps another window's selection in step with the
 * row under the cursor. The edits are gathered by Filter into a structure, Find builds SQL from it
 * and loads the rows into a client dataset for the grid, and FollowRow passes the current row's ID
 * to the proxy owner, the object that last asked for the window. Two flags hold this together:
 * FFinding suppresses searches and row following while fields or data are changing, and FFollowing
 * stops a row change from re-entering itself. One instance exists at a time, reached through
 * g_form.
 */
#include "goods/gui/SearchInBadSeriesForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/LabLetters.h"
#include "goods/RefElementGoods.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kSearchInBadSeriesFormSection = QStringLiteral("TSearchInBadSeriesForm");
// A QPointer turns null by itself when the window is destroyed, so a closed window is seen as
// missing and a new one is created on the next request.
QPointer<TSearchInBadSeriesForm> g_form;

// One grid column: dataset field, heading and width in pixels. The headings are UTF-8 and are
// decoded with fromUtf8, unlike the plain Latin field names.
struct ColumnDef {
    const char* field;
    const char* title;
    int width;
};
const ColumnDef kSearchInBadSeriesFormColumns[] = {
    {"NAME", "Наименование в забраковке", 260}, {"SERIA", "Серия", 90},
    {"NAME_PRODUCERS", "Производитель", 160},   {"NAME_PACKER", "Упаковщик", 120},
    {"PARAM", "Основание", 200},                {"LETTER_NAME", "Письмо", 140},
    {"LETTER_DATE_DOC", "Дата письма", 80},     {"LETTER_ORGAN_TYPE_NAME", "Орган", 140},
    {"LETTER_REPEAL_NAME", "Отменено письмом", 140}, {"LETTER_REPEAL_ORGAN_TYPE_NAME", "Орган отмены", 140},
    {"CURR_NAME_GOODS", "Товар", 220},          {"CURR_NAME_PRODUCERS", "Производитель (справ.)", 160},
    {"CURR_NAME_COUNTRIES", "Страна", 100},
};
}  // namespace

TSearchInBadSeriesForm::TSearchInBadSeriesForm(QObject* Owner)
    : QWidget(qobject_cast<QWidget*>(Owner), Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(kSearchInBadSeriesFormSection);
    // Closing destroys the window, so its search results go with it; the exact-match check box is
    // saved in the destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Поиск в справочнике забракованных серий"));
    auto* main = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    main->addLayout(form);
    auto* seria = new QHBoxLayout;
    EditSeria = new QLineEdit(this);
    EditSeria->setObjectName(QStringLiteral("EditSeria"));
    CheckSeriaEqual = new QCheckBox(QStringLiteral("Точное совпадение"), this);
    CheckSeriaEqual->setObjectName(QStringLiteral("CheckSeriaEqual"));
    seria->addWidget(EditSeria, 1);
    seria->addWidget(CheckSeriaEqual);
    form->addRow(QStringLiteral("cерия"), seria);
    EditTovar = new TznComboEdit(this);
    EditTovar->setObjectName(QStringLiteral("EditTovar"));
    form->addRow(QStringLiteral("товар"), EditTovar);
    auto* producer = new QHBoxLayout;
    EditProducer = new TznComboEdit(this);
    EditProducer->setObjectName(QStringLiteral("EditProducer"));
    LabCountryThis = new QLabel(this);
    LabCountryThis->setObjectName(QStringLiteral("LabCountryThis"));
    producer->addWidget(EditProducer, 1);
    producer->addWidget(LabCountryThis);
    form->addRow(QStringLiteral("производитель"), producer);
    EditPacker = new QLineEdit(this);
    EditPacker->setObjectName(QStringLiteral("EditPacker"));
    EditPacker->setToolTip(QStringLiteral("Упаковщик"));
    form->addRow(QStringLiteral("упаковщик"), EditPacker);
    EditParamName = new QLineEdit(this);
    EditParamName->setObjectName(QStringLiteral("EditParamName"));
    form->addRow(QStringLiteral("основание"), EditParamName);
    // Takes the member pointer by reference, so the new edit is stored in the form's own field.
    // Being read-only, these edits count in the search by ID and not by typed text.
    auto letter = [&](TznComboEdit*& E, const char* Name, const char* Caption) {
        E = new TznComboEdit(this);
        E->setObjectName(QString::fromLatin1(Name));
        E->setReadOnly(true);  // chosen only
        form->addRow(QString::fromUtf8(Caption), E);
    };
    letter(EditLabLetter, "EditLabLetter", "письмо");
    letter(EditLabLetterRepeal, "EditLabLetterRepeal", "отменено");
    auto* period = new QHBoxLayout;
    // Builds one optional date limit. Until its box is ticked the date edit is disabled, and
    // Filter ignores the date it shows.
    auto dateEdit = [&](QCheckBox*& check, TznDateEdit*& edit, const char* name) {
        check = new QCheckBox(this);
        edit = new TznDateEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setDate(QDate::currentDate());
        edit->setEnabled(false);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        period->addWidget(check);
        period->addWidget(edit);
    };
    dateEdit(CheckMinDate, EditMinbreakdate, "EditMinbreakdate");
    dateEdit(CheckMaxDate, EditMaxbreakDate, "EditMaxbreakDate");
    period->addStretch(1);
    form->addRow(QStringLiteral("период забраковки"), period);

    auto* buttons = new QHBoxLayout;
    ActionFind = new QAction(QStringLiteral("Поиск"), this);
    ActionFind->setObjectName(QStringLiteral("ActionFind"));
    ActionFind->setShortcut(QKeySequence(Qt::Key_F10));
    connect(ActionFind, &QAction::triggered, this, [this] { Find(); });
    ActionReturn = new QAction(QStringLiteral("Возврат"), this);
    ActionReturn->setObjectName(QStringLiteral("ActionReturn"));
    ActionReturn->setShortcut(QKeySequence(Qt::Key_F3));
    connect(ActionReturn, &QAction::triggered, this, [this] { Return(); });
    // Carries a second shortcut for the same Return. It has no button, so it is added to the
    // window directly for the shortcut to work.
    ActionReturn2 = new QAction(this);
    ActionReturn2->setObjectName(QStringLiteral("ActionReturn2"));
    ActionReturn2->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F3));
    connect(ActionReturn2, &QAction::triggered, this, [this] { Return(); });
    addAction(ActionReturn2);
    ActionCancel = new QAction(QStringLiteral("Выход"), this);
    ActionCancel->setObjectName(QStringLiteral("ActionCancel"));
    ActionCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(ActionCancel, &QAction::triggered, this, &QWidget::close);
    ActionEnter = new QAction(QStringLiteral("Выбор"), this);
    ActionEnter->setObjectName(QStringLiteral("ActionEnter"));
    connect(ActionEnter, &QAction::triggered, this, [this] { Enter(); });
    for (QAction* a : {ActionFind, ActionReturn, ActionCancel}) {
        // Adding the action to the window makes its shortcut work; the button only triggers that
        // action, so key and click take the same path.
        addAction(a);
        auto* b = new QPushButton(a->text(), this);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    main->addLayout(buttons);
    // Enter in an edit searches.
    for (QLineEdit* e : {EditSeria, EditPacker, EditParamName})
        connect(e, &QLineEdit::returnPressed, this, [this] { Enter(); });

    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    for (const ColumnDef& c : kSearchInBadSeriesFormColumns) {
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.field));
        col->Title.Caption = QString::fromUtf8(c.title);
        col->SetWidth(c.width);
    }
    Grid->ColumnsChanged();
    // The filter lets eventFilter catch the Enter key before the grid handles it.
    Grid->installEventFilter(this);
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(ActionEnter);
    PopupMenu->setDefaultAction(ActionEnter);
    QAction* back = PopupMenu->addAction(QStringLiteral("Вернуться"));
    back->setObjectName(QStringLiteral("NReturn"));
    connect(back, &QAction::triggered, ActionReturn, &QAction::trigger);
    PopupMenu->addSeparator();
    ActionEditBadSeria = PopupMenu->addAction(QStringLiteral("Редактировать забракованную серию"));
    ActionEditBadSeria->setObjectName(QStringLiteral("ActionEditBadSeria"));
    connect(ActionEditBadSeria, &QAction::triggered, this, [this] { EditBadSeria(); });
    Grid->SetPopupMenu(PopupMenu);
    Grid->OnDblClick = [this](TznDBGrid*) { Enter(); };
    main->addWidget(Grid, 1);
    LabRecords = new QLabel(this);
    LabRecords->setObjectName(QStringLiteral("LabRecords"));
    main->addWidget(LabRecords);

    // Attaching the combos can raise. The error is shown and the window still opens, so the
    // element pointers may remain null; this is why the getters and setters test them.
    try {
        // a new goods item re-runs an open search
        FGoodsRef = InitComboEdit(EditTovar, &Tk5RefElementGoods::staticMetaObject, QString(), [this](TznRefElement*) {
            // FFinding keeps Fill from starting a search as it sets the goods item. Before the
            // first search there is no open dataset, so choosing goods then does nothing more.
            if (IsOpened() && !FFinding) Find();
        });
        FProducerRef = InitComboEdit(EditProducer, &Tk5RefElementProducers::staticMetaObject, QString(),
                                     [this](TznRefElement*) { ShowProducerCountry(); });
        FLetterRef = InitComboEdit(EditLabLetter, &tk5RefElementLabLetters::staticMetaObject);
        FLetterRepealRef = InitComboEdit(EditLabLetterRepeal, &tk5RefElementLabLetters::staticMetaObject);
        FGoodsRef->SetID(QString());
        FProducerRef->SetID(QString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    if (TAppIniFile* ini = AppIniFile()) CheckSeriaEqual->setChecked(ini->ReadBool(kSearchInBadSeriesFormSection, QStringLiteral("CheckSeriaEqual"), false));
    // The check box re-runs an open search.
    connect(CheckSeriaEqual, &QCheckBox::toggled, this, [this] {
        if (IsOpened()) Find();
    });
    resize(900, 560);
    // GetSearchInBadSeriesForm relies on this: it creates the window without keeping the result of
    // new and then reads g_form.
    g_form = this;
}

TSearchInBadSeriesForm::~TSearchInBadSeriesForm()
{
    // The grid is a child widget and is destroyed after this class's own members, FQuery among
    // them. Detaching it here keeps it from pointing at a dataset that is already gone.
    if (Grid) Grid->SetDataSet(nullptr);
    if (TAppIniFile* ini = AppIniFile()) {
        // An exception leaving a destructor would end the program, so a failure to save the
        // setting is swallowed.
        try {
            ini->WriteBool(kSearchInBadSeriesFormSection, QStringLiteral("CheckSeriaEqual"), CheckSeriaEqual->isChecked());
        } catch (...) {
        }
    }
}

TSearchInBadSeriesForm* TSearchInBadSeriesForm::Existing() { return g_form.data(); }

// ProxyOwner becomes the window's owner only when the window is created here. On later calls the
// open window stays where it is and just switches to following the new proxy owner.
TSearchInBadSeriesForm* TSearchInBadSeriesForm::GetSearchInBadSeriesForm(QObject* ProxyOwner)
{
    if (!g_form) new TSearchInBadSeriesForm(ProxyOwner);
    // Without a proxy owner the application object is used, so the pointer is not null after this
    // call; it can still become null later, when the owner is destroyed.
    g_form->FProxyOwner = ProxyOwner ? ProxyOwner : static_cast<QObject*>(qApp);
    return g_form.data();
}

int64_t TSearchInBadSeriesForm::GetID_GoodsThis() const
{
    // 0 stands for no goods chosen, also when the combo could not be attached. Filter then falls
    // back to the typed text.
    return FGoodsRef ? TznRefElement::IDToInt(FGoodsRef->ID().trimmed()) : 0;
}
int64_t TSearchInBadSeriesForm::GetProducerThis() const
{
    return FProducerRef ? TznRefElement::IDToInt(FProducerRef->ID().trimmed()) : 0;
}
int64_t TSearchInBadSeriesForm::GetLetterThis() const { return FLetterRef ? FLetterRef->IDInt() : 0; }
int64_t TSearchInBadSeriesForm::GetLetterRepealThis() const { return FLetterRepealRef ? FLetterRepealRef->IDInt() : 0; }

void TSearchInBadSeriesForm::SetID_GoodsThis(int64_t ID)
{
    // An ID that is already current is not set again, which spares the element a needless change.
    if (FGoodsRef && GetID_GoodsThis() != ID) FGoodsRef->SetIDInt(ID);
}

void TSearchInBadSeriesForm::SetProducerThis(int64_t ID)
{
    if (!FProducerRef || GetProducerThis() == ID) return;
    FProducerRef->SetIDInt(ID);
    // Called explicitly so that the country is right whether or not setting the ID has run the
    // combo's callback; the check in ShowProducerCountry makes a repeated call cheap.
    ShowProducerCountry();
}

void TSearchInBadSeriesForm::ShowProducerCountry()
{
    const int64_t id = GetProducerThis();
    // Skips the lookup when this producer's country is already on the label. An empty label is
    // looked up again, even for the same producer.
    if (id == FShownProducer && !LabCountryThis->text().isEmpty()) return;
    FShownProducer = id;
    // Cleared before the lookup, so a producer without a valid country, or a failed read, leaves
    // the label blank and not showing the previous country.
    LabCountryThis->clear();
    if (id == 0 || !FProducerRef) return;
    try {
        Tk5RefElementCountries country;
        country.SetIDInt(int64_t(FProducerRef->AsDouble(QStringLiteral("id_countries"))));
        if (country.IsValidID()) LabCountryThis->setText(country.AsString(QStringLiteral("name")));
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
}

// Passes the row's ID to the proxy owner. It does nothing during a search, inside its own call,
// after the owner has been destroyed, or when there is no row to take an ID from.
void TSearchInBadSeriesForm::FollowRow(TDataSet& DS)
{
    QObject* owner = FProxyOwner.data();
    if (FFinding || FFollowing || !owner || !DS.Active() || DS.IsEmpty()) return;
    FFollowing = true;
    try {
        // A reference control is tried first, and the bad-series target interface is used only
        // when the owner is not one. An owner with neither interface is left alone.
        if (auto* c = dynamic_cast<IznRefControlInterface*>(owner)) {
            const QString cls = c->GetElementClassName();
            const bool goods = cls == QLatin1String("Tk5RefElementGoods") || cls == QLatin1String("Tk5RefElementGoodsWHS");
            // A control that holds goods gets the matched goods item from CURR_GOODS_ID; a control
            // of another class gets the ID of the series row itself.
            TField* f = DS.FindField(goods ? QStringLiteral("CURR_GOODS_ID") : QStringLiteral("ID"));
            const QString id = f ? f->AsString() : QString();
            // A row without a matched goods item leaves the control's choice as it is, and an ID
            // the control already has is not set again.
            if (!id.isEmpty() && id != c->GetID()) c->SetID(id);
        } else if (auto* t = dynamic_cast<IInterfaceBadSeriesTarget*>(owner)) {
            t->SetID(DS.FieldByName(QStringLiteral("ID"))->AsString());
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    // Reached after an Exception too, since the catch above does not rethrow; if the flag stayed
    // set, later rows would no longer be followed.
    FFollowing = false;
}

// Brings the window that uses the search to the front: the proxy owner if it is a widget with the
// reference interface, else the first widget named tK5RefGoodsForm that has it. This window stays
// open, and if neither is found nothing happens.
void TSearchInBadSeriesForm::Return()
{
    QWidget* mainWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) mainWindow = w;
    auto bringForward = [mainWindow](QWidget* W) {
        if (W->isMinimized()) W->showNormal();
        // A window inside an MDI area sits in a subwindow, which has to be restored and made
        // active as well; raising the inner widget alone would not do it.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(W->parentWidget())) {
            if (sub->isMinimized()) sub->showNormal();
            if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
        }
        // The main window is raised before W, so a separate window W ends up above it.
        if (mainWindow) mainWindow->raise();
        W->show();
        W->raise();
        W->activateWindow();
    };
    if (auto* w = qobject_cast<QWidget*>(FProxyOwner.data()); w && dynamic_cast<IznRefControlInterface*>(w)) {
        bringForward(w);
        return;
    }
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("tK5RefGoodsForm") && dynamic_cast<IznRefControlInterface*>(w)) {
            bringForward(w);
            return;
        }
}

bool TSearchInBadSeriesForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Grid && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        // Qt reports the main Enter key and the keypad one as different keys. Returning true
        // consumes the press, so the grid does not act on it too.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Enter();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TSearchInBadSeriesForm::Fill(const TBadSeriesSearchCall& C)
{
    FFinding = true;  // one search at the end, not one per field
    // Without Overwrite, a field is replaced only if it already holds text, so a new call
    // refreshes the criteria in use without adding others. With only the series filled in, a call
    // carrying goods 42 and series "A1" changes the series and leaves the goods blank. A zero ID
    // or an empty series in the call changes nothing, even with Overwrite.
    if (C.IDGoods != 0 && (C.Overwrite || !EditTovar->text().isEmpty())) SetID_GoodsThis(C.IDGoods);
    if (!C.Seria.isEmpty() && (C.Overwrite || !EditSeria->text().isEmpty())) EditSeria->setText(C.Seria);
    if (C.IDProducer != 0 && (C.Overwrite || !EditProducer->text().isEmpty())) SetProducerThis(C.IDProducer);
    FFinding = false;
    // The flag is down again by now, and the single search runs through the same action as the
    // button and F10.
    ActionFind->trigger();
}

bool TSearchInBadSeriesForm::EditBadSeria()
{
    if (!IsOpened() || FQuery->IsEmpty()) return false;
    // The ID is copied before the dialog because Find destroys this dataset; afterwards the copy
    // is used to return to the same row.
    const QString id = FQuery->FieldByName(QStringLiteral("ID"))->AsString();
    bool changed = false;
    try {
        Tk5RefElementBadSeries series;
        series.SetID(id);
        changed = series.UpdateDialog();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    // The list is reloaded only after a change. If Find fails, FQuery is null, and the short
    // circuit keeps Locate from being called on it. The result still says that the series was
    // changed.
    if (changed && Find()) FQuery->Locate(QStringLiteral("ID"), Variant(id));
    return changed;
}

// One command with two meanings: with the focus in a grid that has rows it returns to the calling
// window, and anywhere else, or with no rows, it searches.
void TSearchInBadSeriesForm::Enter()
{
    if (Grid->hasFocus() && IsOpened() && !FQuery->IsEmpty()) ActionReturn->trigger();
    else ActionFind->trigger();
}

TBadSeriesSearchFilter TSearchInBadSeriesForm::Filter() const
{
    TBadSeriesSearchFilter F;
    // A limit whose box is not ticked keeps the structure's default value.
    if (CheckMinDate->isChecked()) F.MinDate = QDateToDateTime(EditMinbreakdate->date());
    if (CheckMaxDate->isChecked()) F.MaxDate = QDateToDateTime(EditMaxbreakDate->date());
    F.Seria = EditSeria->text().trimmed();
    F.SeriaEqual = CheckSeriaEqual->isChecked();
    F.IDGoods = GetID_GoodsThis();
    // The text is used only when no item is chosen, so goods 42 is searched by its ID and its
    // displayed name is not added as a second condition. The producer below follows the same rule.
    if (F.IDGoods == 0) F.GoodsText = EditTovar->text().trimmed();
    F.IDProducer = GetProducerThis();
    F.IDLetter = GetLetterThis();
    F.IDLetterRepeal = GetLetterRepealThis();
    if (F.IDProducer == 0) F.ProducerText = EditProducer->text().trimmed();
    F.PackerText = EditPacker->text().trimmed();
    F.ParamText = EditParamName->text().trimmed();
    return F;
}

bool TSearchInBadSeriesForm::Find()
{
    // The grid is detached before the dataset is freed. From here until a successful load the form
    // has no dataset, so IsOpened is false.
    Grid->SetDataSet(nullptr);
    LabRecords->clear();
    FQuery.reset();
    FFinding = true;
    // The window takes no input while the query runs, so a second search cannot be started from
    // it. Both exits below must enable it again.
    setEnabled(false);
    try {
        TWaitCursor wait;
        TBadSeriesSearchFilter F = Filter();
        if (F.IDGoods != 0) {
            // The chosen goods item may belong to a group for this register; a missing or null
            // group is passed on as 0.
            const Variant group = DM()->Statements().QueryValue(
                QStringLiteral("select id_group_bad_series from GOODS where id = ?"), {Variant(F.IDGoods)});
            F.GoodsGroup = group.IsEmptyOrNull() ? 0 : group.ToInt64();
        }
        // The flag is set when the database does not have the procedure, so the SQL is built to
        // suit the database in use.
        F.OldNormalizer = !DM()->IsProcedure(QStringLiteral("GET_NORMALIZE_SERIES"));
        // Stored before the query runs, so the text remains available even when reading fails.
        LastSQL = BuildBadSeriesSearchSQL(F);
        // Loaded into a local pointer and moved to FQuery only after success; a failed read frees
        // it and leaves the form without a half-loaded dataset.
        auto table = std::make_unique<TClientDataSet>();
        ReadBadSeriesSearch(DM()->Statements(), LastSQL, table.get());
        FQuery = std::move(table);
    } catch (const Exception& e) {
        FFinding = false;
        setEnabled(true);
        CreateHintE(e.Message(), windowTitle());
        return false;
    }
    setEnabled(true);
    Grid->SetDataSet(FQuery.get());
    // Must be lowered before FollowRow is called below, which returns at once while the flag is
    // set.
    FFinding = false;
    FQuery->First();
    FollowRow(*FQuery);  // the opened query stands on its first row
    // Attached after First and the explicit call, so the handler serves later moves and the first
    // row is not passed on twice.
    FQuery->AfterScroll = [this](TDataSet& DS) { FollowRow(DS); };
    LabRecords->setText(QStringLiteral("Записей: %1").arg(FQuery->RecordCount()));
    // With rows found, the focus goes to the grid, so the next Enter returns to the calling
    // window. With none it is not moved there, and Enter searches again.
    if (!FQuery->IsEmpty()) Grid->setFocus();
    return true;
}

// FQuery is null before the first search and after a failed one, so it is tested before Active.
bool TSearchInBadSeriesForm::IsOpened() { return FQuery && FQuery->Active(); }

void TSearchInBadSeriesForm::SetSeria(const QString& Value) { EditSeria->setText(Value); }
QString TSearchInBadSeriesForm::GetSeria() { return EditSeria->text(); }

void RegisterSearchInBadSeriesForm()
{
    // One window at a time: a second request gets the open one.
    RegisterProjectForm(
        kSearchInBadSeriesFormSection, [](QObject*) -> QObject* { return TSearchInBadSeriesForm::GetSearchInBadSeriesForm(); },
        QStringLiteral("REF:BADSERIES"));
}
