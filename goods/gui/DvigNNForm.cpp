/*
 * Collects filters for one goods item, loads that item's movement on a background thread and shows
 * the rows, opening and closing balances and turnover in a window that can also jump to invoices
 * and print. Open copies the editors into one filter, builds the statements from it, detaches the
 * grid and lends the result table to the thread. threadEnded takes the table back, sorts it,
 * restores the row, fills the totals and attaches the grid again. FThread marks a load in
 * progress: while it is set, a second load, a sort change or a closing of the result is refused.
 * The date editor used for the period adds an empty state, exchanged with the rest of the code as
 * 0.
 */
#include "goods/gui/DvigNNForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/ReportManagerHook.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "db/SqlTextUtils.h"
#include "goods/Movement.h"
#include "goods/MovementThread.h"
#include "goods/RefElementGoods.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementUsers.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// One name serves as the settings section, the window's object name, the log prefix and the name
// of the saved debug statement, so changing it loses the settings already stored.
const QString kDvigNNFormSection = QStringLiteral("TDvigNNForm");
constexpr TColor kOtherCardBG = 12632256;  // light grey

// A colour counts as unset when it is clNone or 0; gridCellParams then leaves the cell's existing
// colour alone.
bool usable(TColor c) { return c != clNone && c != 0; }
QString rationalText(const TRational& r) { return r.AsNormString(-1, false); }
}  // namespace

// ---- the empty-able date ---------------------------------------------------------------
TMovementDateEdit::TMovementDateEdit(QWidget* Parent) : QDateEdit(Parent)
{
    setCalendarPopup(true);
    setMinimumDate(QDate(1900, 1, 1));
    // The minimum date stands for "empty" and is displayed as this text. It has to be a space,
    // because Qt treats an empty special text as none and would show 01.01.1900.
    setSpecialValueText(QStringLiteral(" "));
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setDate(minimumDate());
}

// The minimum date reads as 0, so 01.01.1900 can't be entered as a real date.
TDateTime TMovementDateEdit::Value() const { return date() == minimumDate() ? 0 : QDateToDateTime(date()); }

// The inverse of Value: 0 is stored as the minimum date, which the editor displays as blank.
void TMovementDateEdit::SetValue(TDateTime V) { setDate(V == 0 ? minimumDate() : DateTimeToQDate(V)); }

void TMovementDateEdit::keyPressEvent(QKeyEvent* e)
{
    // Delete or Backspace over the whole field empties it.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && e->modifiers() == Qt::NoModifier &&
        (lineEdit()->selectedText() == lineEdit()->text() || IsEmpty())) {
        // The key is consumed here; the base class would otherwise go on to edit the section under
        // the cursor.
        SetValue(0);
        return;
    }
    // Typing into an empty field starts from today's date, day first.
    if (IsEmpty() && !e->text().isEmpty() && e->text().at(0).isDigit()) {
        // The typed digit isn't consumed: with the day section selected, the base class below lets
        // it replace the day. Typing 7 into an empty field therefore starts a date with day 7 in
        // the current month and year.
        setDate(QDate::currentDate());
        setCurrentSection(QDateTimeEdit::DaySection);
        lineEdit()->selectAll();
        setSelectedSection(QDateTimeEdit::DaySection);
    }
    QDateEdit::keyPressEvent(e);
}

void TMovementDateEdit::mousePressEvent(QMouseEvent* e)
{
    // The calendar of an empty field opens on today.
    if (IsEmpty()) setDate(QDate::currentDate());
    // The base class opens the calendar from the current date, so today has to be set before this
    // call. It is a real assignment: the field is no longer empty even if no day is picked.
    QDateEdit::mousePressEvent(e);
}

// ---- the window ------------------------------------------------------------------------
TDvigNNForm::TDvigNNForm(QWidget* Parent) : QMainWindow(Parent), TaThis(std::make_unique<TClientDataSet>())
{
    // Closing the window destroys it, and the destructor is where the settings are written and a
    // running load is stopped.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(kDvigNNFormSection);
    setWindowTitle(QStringLiteral("Движение товара"));
    setProperty("HelpContext", 1100);

    ToolBarButtons = addToolBar(QStringLiteral("ToolBarButtons"));
    ToolBarButtons->setObjectName(QStringLiteral("ToolBarButtons"));
    // Two zeros name no row, so Open tries to return to the row that is current now.
    ActionRefresh = ToolBarButtons->addAction(QStringLiteral("Открыть"), this, [this] { Open(0, 0); });
    ActionRefresh->setObjectName(QStringLiteral("ActionRefresh"));
    ActionRefresh->setToolTip(QStringLiteral("Открыть/Обновить информацию"));
    ActionRefresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    ActionPrint = ToolBarButtons->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
    ActionPrint->setObjectName(QStringLiteral("ActionPrint"));
    ActionPrint->setToolTip(QStringLiteral("Печать отчета"));
    ActionPrint->setEnabled(CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПЕЧАТЬ")));
    ToolBarButtons->addSeparator();
    ToolBarButtons->addWidget(new QLabel(QStringLiteral(" Сортировка: "), ToolBarButtons));
    EditSort = new QComboBox(ToolBarButtons);
    EditSort->setObjectName(QStringLiteral("EditSort"));
    // The position in this list is what gets saved and what MovementSortFields receives, so the
    // names and the sort fields must stay in the same order.
    EditSort->addItems(MovementSortNames());
    ToolBarButtons->addWidget(EditSort);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    auto* g = new QGridLayout;
    // These helpers create an editor, store it in the member passed by reference and return it, so
    // that it can be placed in the grid layout in the same expression.
    auto combo = [&](TznComboEdit*& e, const char* name) {
        e = new TznComboEdit(central);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(260);
        return e;
    };
    auto line = [&](QLineEdit*& e, const char* name) {
        e = new QLineEdit(central);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto check = [&](QCheckBox*& c, const char* name, const QString& text) {
        c = new QCheckBox(text, central);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    const QString likeHint = QStringLiteral("Выкл: точное совпадение, Вкл: поиск похожих");
    g->addWidget(new QLabel(QStringLiteral("Товар"), central), 0, 0);
    g->addWidget(combo(EditID_GOODS, "EditID_GOODS"), 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Склад"), central), 1, 0);
    g->addWidget(combo(EditStorage, "EditStorage"), 1, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Пользователь"), central), 2, 0);
    g->addWidget(combo(EditUser, "EditUser"), 2, 1, 1, 3);
    EditUser->setReadOnly(true);
    g->addWidget(new QLabel(QStringLiteral("Период с"), central), 0, 4);
    EditMinDate = new TMovementDateEdit(central);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    g->addWidget(EditMinDate, 0, 5);
    g->addWidget(new QLabel(QStringLiteral("по"), central), 0, 6);
    EditMaxDate = new TMovementDateEdit(central);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    g->addWidget(EditMaxDate, 0, 7);
    g->addWidget(check(CheckFixMindate, "CheckFixMindate", QStringLiteral("Зафиксировать начальную дату")), 0, 8);
    g->addWidget(new QLabel(QStringLiteral("Карточка"), central), 1, 4);
    g->addWidget(line(EditCard, "EditCard"), 1, 5);
    EditCard->setMaxLength(24);
    EditCard->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EditCard));
    g->addWidget(check(CheckCardLike, "CheckCardLike", QStringLiteral("похожие")), 1, 6);
    g->addWidget(new QLabel(QStringLiteral("Серия"), central), 2, 4);
    g->addWidget(line(EditSeria, "EditSeria"), 2, 5);
    g->addWidget(check(CheckSeriaLike, "CheckSeriaLike", QStringLiteral("похожие")), 2, 6);
    g->addWidget(new QLabel(QStringLiteral("Штрих-код"), central), 1, 7);
    g->addWidget(line(EditBarCode, "EditBarCode"), 1, 8);
    g->addWidget(check(CheckBarcodeLike, "CheckBarcodeLike", QStringLiteral("похожие")), 1, 9);
    for (QCheckBox* c : {CheckCardLike, CheckSeriaLike, CheckBarcodeLike}) c->setToolTip(likeHint);
    g->addWidget(check(CheckFullDvig, "CheckFullDvig", QStringLiteral("Показывать также движение всех предыдущих карточек")),
                 2, 7, 1, 3);
    v->addLayout(g);

    DBGrid1 = new TznDBGrid(central);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetReadOnly(true);
    // Only the font's colour is handed on; gridCellParams can't change the other font attributes.
    DBGrid1->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool hl) {
        gridCellParams(f, font.Color, bg, hl);
    };
    DBGrid1->OnDblClick = [this](TznDBGrid*) { OpenDocument(); };
    v->addWidget(DBGrid1, 1);
    auto* bottom = new QHBoxLayout;
    auto label = [&](QLabel*& l, const char* name, const QString& caption) {
        bottom->addWidget(new QLabel(caption, central));
        l = new QLabel(central);
        l->setObjectName(QString::fromLatin1(name));
        l->setMinimumWidth(80);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        bottom->addWidget(l);
    };
    label(LabQuantity1, "LabQuantity1", QStringLiteral("Остаток нач.:"));
    label(LabIn, "LabIn", QStringLiteral("Приход:"));
    label(LabOut, "LabOut", QStringLiteral("Расход:"));
    label(LabQuantity2, "LabQuantity2", QStringLiteral("Остаток кон.:"));
    bottom->addStretch(1);
    v->addLayout(bottom);
    setCentralWidget(central);

    PopupMenu = new QMenu(this);
    NNaklad = PopupMenu->addAction(QStringLiteral("Открыть накладную"), this, [this] { OpenDocument(); });
    NNaklad->setObjectName(QStringLiteral("NNaklad"));
    NNaklad->setShortcut(Qt::Key_F2);
    PopupMenu->setDefaultAction(NNaklad);
    N1 = PopupMenu->addAction(QStringLiteral("Переход на приход / расход"), this, [this] { GoToRelated(); });
    N1->setObjectName(QStringLiteral("N1"));
    N1->setShortcut(Qt::Key_F4);
    // Redistribution of issues over cards has no action yet: kept hidden.
    NJoinOther = PopupMenu->addAction(QStringLiteral("Перераспределение расхода по карточкам"));
    NJoinOther->setObjectName(QStringLiteral("NJoinOther"));
    NJoinOther->setShortcut(Qt::Key_F3);
    NJoinOther->setEnabled(CurrentUser().IsAdmin());
    NJoinOther->setVisible(false);
    // Visible when at least one of the two invoice windows is registered and the user holds the
    // right. OpenDocument tests this visibility, so the double click obeys the same condition.
    NNaklad->setVisible((FindProjectFormClass(QStringLiteral("TOutInvoiceForm")) ||
                         FindProjectFormClass(QStringLiteral("TInInvoiceForm"))) &&
                        CheckAccessRight(QStringLiteral("OPER:INVOICES")));
    // The actions are added to the window as well as to the menu, so that their shortcuts work
    // while the popup menu is closed.
    for (QAction* a : {NNaklad, N1, NJoinOther}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    DBGrid1->SetPopupMenu(PopupMenu);

    // A change in any of the three reference fields ends in closeResult, which uses the grid and
    // the table; both must exist before these elements are set up.
    const auto onSet = [this](TznRefElement* e) { onSetID(e); };
    GoodsElement = InitComboEdit(EditID_GOODS, &Tk5RefElementGoods::staticMetaObject, QString(), onSet);
    StorageElement = InitComboEdit(EditStorage, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"), onSet);
    UserElement = InitComboEdit(EditUser, &tk5RefElementusers::staticMetaObject, QString(), onSet);
    // Without this right the user filter is fixed to the current user and its editor is locked, so
    // the load covers no other choice.
    if (!CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS"))) {
        UserElement->SetIDInt(CurrentUser().ID());
        EditUser->setEnabled(false);
    }
    // In this mode the storage is fixed to the current one in the same way. SetIDStorage still
    // changes it from code, since only the editor is disabled.
    if (TAppIniFile* ini = AppIniFile(); ini && ini->UseOnlyCurrentStorage()) {
        StorageElement->SetIDInt(int64_t(ini->CurrentStorage()));
        EditStorage->setEnabled(false);
    }
    // The settings are restored before the signal is connected, so that setting the saved sort
    // doesn't run ApplySort during construction.
    readSettings();
    connect(EditSort, &QComboBox::currentIndexChanged, this, [this] { ApplySort(); });
}

TDvigNNForm::~TDvigNNForm()
{
    // The values are read from the editors, which are child widgets and still exist in the
    // destructor's body.
    writeSettings();
    if (FThread) {
        // The callback is removed so that threadEnded can't run on a window being destroyed, and
        // the wait keeps the thread from writing into the result table after it is gone.
        FThread->Terminate();
        FThread->OnTerminate = nullptr;
        FThread->wait();
    }
    // TaThis is a member and is destroyed before the child widgets, so the grid must let go of it
    // here or it would be left pointing at a freed table.
    if (DBGrid1) DBGrid1->SetDataSet(nullptr);
}

void TDvigNNForm::readSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    // A saved index outside the list is pulled to the nearest end: with five sort names, 9 becomes
    // 4 and -1 becomes 0.
    EditSort->setCurrentIndex(std::clamp(ini->ReadInteger(kDvigNNFormSection, QStringLiteral("Sort"), 0), 0, EditSort->count() - 1));
    CheckCardLike->setChecked(ini->ReadBool(kDvigNNFormSection, QStringLiteral("checkcardlike"), false));
    CheckSeriaLike->setChecked(ini->ReadBool(kDvigNNFormSection, QStringLiteral("checkserialike"), false));
    CheckBarcodeLike->setChecked(ini->ReadBool(kDvigNNFormSection, QStringLiteral("checkbarcodelike"), false));
    CheckFixMindate->setChecked(ini->ReadBool(kDvigNNFormSection, QStringLiteral("CheckFixMindate"), false));
    // The check box must be restored first, because the saved start date is used only when it is
    // ticked; otherwise the field stays empty.
    if (CheckFixMindate->isChecked()) EditMinDate->SetValue(ini->ReadDateTime(kDvigNNFormSection, QStringLiteral("EditMinDate"), 0));
}

void TDvigNNForm::writeSettings()
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteInteger(kDvigNNFormSection, QStringLiteral("Sort"), EditSort->currentIndex());
    ini->WriteBool(kDvigNNFormSection, QStringLiteral("checkcardlike"), CheckCardLike->isChecked());
    ini->WriteBool(kDvigNNFormSection, QStringLiteral("checkserialike"), CheckSeriaLike->isChecked());
    ini->WriteBool(kDvigNNFormSection, QStringLiteral("checkbarcodelike"), CheckBarcodeLike->isChecked());
    ini->WriteBool(kDvigNNFormSection, QStringLiteral("CheckFixMindate"), CheckFixMindate->isChecked());
    // Written whether or not the date is fixed; readSettings decides if it is used. An empty field
    // is stored as 0.
    ini->WriteDateTime(kDvigNNFormSection, QStringLiteral("EditMinDate"), EditMinDate->Value());
}

// Rows loaded for another goods item, storage or user must not stay on screen under the new
// choice. The dates and text filters don't come through here; they take effect at the next Open.
void TDvigNNForm::onSetID(TznRefElement*) { closeResult(); }

void TDvigNNForm::closeResult()
{
    if (FThread) return;  // the load owns the result until it ends
    // The grid is detached while the table closes, then attached to the closed table, so it shows
    // no rows until the next load.
    DBGrid1->SetDataSet(nullptr);
    TaThis->Close();
    DBGrid1->SetDataSet(TaThis.get());
}

// ---- partner interfaces
void TDvigNNForm::SetMinDate(TDateTime Value) { EditMinDate->SetValue(Value); }
void TDvigNNForm::SetMaxDate(TDateTime Value) { EditMaxDate->SetValue(Value); }
TDateTime TDvigNNForm::GetMinDate() { return EditMinDate->Value(); }
TDateTime TDvigNNForm::GetMaxDate() { return EditMaxDate->Value(); }
void TDvigNNForm::SetSeria(const QString& Value) { EditSeria->setText(Value); }
QString TDvigNNForm::GetSeria() { return EditSeria->text(); }
void TDvigNNForm::SetIDCards(int64_t Value) { EditCard->setText(QString::number(Value)); }
// Empty text, or a number too large for 64 bits, gives 0. Open doesn't use this conversion; it
// passes the card filter on as text, which the similar-cards search needs.
int64_t TDvigNNForm::GetIDCards() { return EditCard->text().trimmed().toLongLong(); }
void TDvigNNForm::SetIDStorage(int64_t Value)
{
    // Setting the storage it already has does nothing, so a repeated call can't close an open
    // result through the set callback.
    if (StorageElement->IDInt() != Value) StorageElement->SetIDInt(Value);
}
// An empty reference is reported as 0, the same value Open puts in the filter when no storage is
// chosen.
int64_t TDvigNNForm::GetIDStorage() { return StorageElement->ID().isEmpty() ? 0 : StorageElement->IDInt(); }
void TDvigNNForm::SetIDGoods(int64_t Value) { GoodsElement->SetIDInt(Value); }
// 0 means that no goods item is chosen, and Open refuses to load in that case.
int64_t TDvigNNForm::GetIDGoods() { return GoodsElement->ID().isEmpty() ? 0 : GoodsElement->IDInt(); }
// Both conditions are needed: during a load the grid is detached, so the answer stays false until
// threadEnded attaches it again, even if the table is already active.
bool TDvigNNForm::IsOpened() { return DBGrid1->DataSet() == TaThis.get() && TaThis->Active(); }
// The wait window exists from the setup in Open until threadEnded or the error branch clears the
// pointer, so it doubles as the loading flag.
bool TDvigNNForm::IsOpening() { return FWait != nullptr; }

bool TDvigNNForm::FindRecord(const QString& FName, const QString& FValue)
{
    // A closed result or an unknown field name gives false instead of an exception from the
    // search.
    if (!TaThis->Active() || !TaThis->FindField(FName)) return false;
    return TaThis->Locate(FName, Variant(FValue), {});
}

// ---- the load
void TDvigNNForm::Open(int64_t ID1, int64_t ID2)
{
    // The toolbar stays enabled during a load, so a second request can arrive here; it is dropped,
    // not queued.
    if (FThread) return;
    if (GetIDGoods() == 0) {
        CreateHintW(QStringLiteral("Не указан товар, движение по которому отображается"), QStringLiteral(" "));
        return;
    }
    TDvigNNThread* th = nullptr;
    try {
        th = new TDvigNNThread(true, enFibPlus);
        th->FullDvig = CheckFullDvig->isChecked();
        FDisabled.clear();
        // This blocks the filters, the grid and its double click until the load ends. Both
        // threadEnded and the error branch must enable it again.
        centralWidget()->setEnabled(false);
        // The row to return to is ID2, else ID1, else the current row. Open(10, 25) looks for 25;
        // Open(0, 0) with the cursor on row 57 looks for 57. It must be read before the table is
        // closed below, and it travels to threadEnded as the thread's ID parameter.
        int64_t keep = ID2 != 0 ? ID2 : ID1;
        if (keep == 0 && TaThis->Active() && !TaThis->IsEmpty()) keep = TaThis->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (keep != 0) th->SetParam(QStringLiteral("ID"), Variant(keep));
        // From here the thread owns the table: the grid is detached and notifications are off, so
        // that no widget reads rows while they are being filled. The matching EnableControls is in
        // threadEnded, or in the error branch.
        DBGrid1->SetDataSet(nullptr);
        TaThis->DisableControls();
        TaThis->Close();
        th->SetReturnData(TaThis.get());
        th->AddField(QStringLiteral("IDPRIMARY"), ftAutoInc, 0, fkData);

        // One snapshot of the editors feeds both the statement and the thread's own fields, so the
        // two can't disagree. A new filter has to be added in both places.
        TMovementFilter f;
        f.IDGoods = GetIDGoods();
        f.IDStorage = GetIDStorage();
        f.IDDbUser = UserElement->ID().isEmpty() ? 0 : UserElement->IDInt();
        f.Card = EditCard->text().trimmed();
        f.CardLike = CheckCardLike->isChecked();
        f.Seria = EditSeria->text().trimmed();
        f.SeriaLike = CheckSeriaLike->isChecked();
        f.Barcode = EditBarCode->text().trimmed();
        f.BarcodeLike = CheckBarcodeLike->isChecked();
        f.MinDate = EditMinDate->Value();
        f.MaxDate = EditMaxDate->Value();
        th->ID_Storage = f.IDStorage;
        th->id_db_user = f.IDDbUser;
        th->Card = f.Card;
        th->Cardlike = f.CardLike;
        th->Seria = f.Seria;
        th->SeriaLike = f.SeriaLike;
        th->Barcode = f.Barcode;
        th->BarcodeLike = f.BarcodeLike;
        th->MinDate = f.MinDate;
        th->MaxDate = f.MaxDate;
        th->id_goods = f.IDGoods;
        // The same value must reach the thread and BuildMovementSQL, so it is read once. The
        // application setting wins; the global default serves when there is no settings object.
        const bool pow10 = AppIniFile() ? AppIniFile()->Pow10AsDecimal() : GetPow10AsDecimal();
        th->Pow10AsDecimal = pow10;

        FWait = new TMyWaitOpening(QStringLiteral("Сбор данных.."), this, this, true);
        FWait->SetTimerActive(true);
        th->SetWaitForm(FWait);
        // Once the thread runs, it frees the wait window. That is why threadEnded only clears the
        // pointer, while the error branch, where the start failed, deletes the window itself.
        th->FreeWaitForm = true;

        const TMovementSQL q = BuildMovementSQL(f, pow10);
        // The builder returns three texts: these two are kept in the thread's fields, and q.SQL is
        // added as the statement to run. The parameters are then set by name.
        th->SQLIn = q.SQLIn;
        th->SQLOut = q.SQLOut;
        th->AddSQL(q.SQL);
        for (auto it = q.Params.cbegin(); it != q.Params.cend(); ++it) th->SetParam(it.key(), it.value());
        th->OnTerminate = [this](TDBThread* t) { threadEnded(t); };
        if (AppFlagExists(QStringLiteral("DEBUG"))) {
            // Saving the statement is only a debugging aid, so a failure to write it must not stop
            // the load.
            try {
                th->SaveSQLToFile(kDvigNNFormSection);
            } catch (const Exception&) {
            }
        }
        // Set before Start, because threadEnded clears this pointer: assigning it afterwards could
        // mark a finished load as still running and block every later Open.
        FThread = th;
        th->Start();
    } catch (const Exception& e) {
        // The start failed, so threadEnded won't do the cleanup. The pointers are cleared, the
        // objects deleted, and the window and the grid made usable again. If the table had already
        // been closed, the grid comes back empty.
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по движению товара"));
        FThread = nullptr;
        delete FWait;
        FWait = nullptr;
        delete th;
        centralWidget()->setEnabled(true);
        TaThis->EnableControls();
        DBGrid1->SetDataSet(TaThis.get());
    }
}

void TDvigNNForm::threadEnded(TDBThread* Th)
{
    // The cast holds because this handler is installed only in Open, on a TDvigNNThread.
    auto* th = static_cast<TDvigNNThread*>(Th);
    // Must be cleared before ApplySort below, which does nothing while a load is marked as
    // running.
    FThread = nullptr;
    FWait = nullptr;  // the thread frees it
    centralWidget()->setEnabled(true);
    // The thread's StartTC parameter is a tick count in milliseconds, so a difference of 2500 is
    // logged as 2.5 seconds.
    const double sec = double(int64_t(GetTickCount64()) - th->GetParam(QStringLiteral("StartTC")).ToInt64()) / 1000.0;
    SaveToLog(QStringLiteral("CheckTimes"), kDvigNNFormSection + QStringLiteral(": ") + FormatFloat(QStringLiteral(",0.000"), sec) +
                                                QStringLiteral("с."));
    TaThis->EnableControls();
    LastBalanceQueries = th->BalanceQueries;
    // This handler also runs for failed and cancelled loads; the formats, the sort, the row and
    // the totals are applied only when the thread ended without an error and left the table open.
    const bool ok = th->ExceptionMessage().isEmpty() && !th->FatalException() && !th->Terminated() && TaThis->Active();
    if (ok) {
        setDisplayFormats();
        const int64_t keep = th->ParamExists(QStringLiteral("ID")) ? th->GetParam(QStringLiteral("ID")).ToInt64() : 0;
        // Sorting comes before the row is sought, since a new index changes the order. If the kept
        // row isn't in the new result, for instance because the filters now exclude it, the first
        // row is shown.
        ApplySort();
        TaThis->First();
        if (keep != 0 && !TaThis->Locate(QStringLiteral("ID"), Variant(keep), {})) TaThis->First();
        LabQuantity1->setText(rationalText(th->ReturnBalance1));
        LabQuantity2->setText(rationalText(th->ReturnBalance2));
        LabIn->setText(rationalText(th->ReturnQuantityIn));
        LabOut->setText(rationalText(th->ReturnQuantityOut));
    }
    // The columns are created only when the grid has none, so later loads keep the widths and
    // order it already has.
    if (TaThis->Active() && DBGrid1->Columns().Count() == 0) {
        struct C { const char* Field; const char* Title; };
        static const C cols[] = {
            {"PO", "+/-"}, {"DATE_DOC", "Дата"}, {"DATE_SHIPPING", "Дата отгрузки"}, {"TIME_DOC", "Время"},
            {"NUMBER_DOC", "№"}, {"ID_STORAGE", "№ Скл."}, {"NAME_DOC_REASONS", "Основание"}, {"ID_CARDS", "№ Карточки"},
            {"QUANTITY_IN_STRING", "Приход"}, {"QUANTITY_OUT_STRING", "Расход"}, {"PRICE", "Цена"},
            {"PRICE_SUP", "Цена закуп."}, {"PRICE_OUT", "Цена прод."}, {"BALANCE_STORAGE_STRING", "Ост.Склад"},
            {"BALANCE_STRING", "Ост.Все"}, {"BALANCE_CARDS_STRING", "Остаток - карточка"}, {"ID_ORGS", "№ Клиента"},
            {"NAME_ORGS", "Клиент"}, {"NAME_STORAGE", "Склад"}, {"NAME_ID_DB_USERS", "Пользователь"},
            {"QUANTITY_PACK", "Емк/Упак"}, {"SERIA", "Серия"}, {"NDS", "НДС"}, {"NDS_SUP", "НДС закуп"},
            {"NDS_OUT", "НДС (прод.)"}, {"BARCODE", "Штрих-код"}, {"NUMBER_DOC_ORGS", "Номер накладной поставщика"},
            {"INFO_ORG", "Организация -доп-но"}, {"INFO_STORAGE", "Склад -доп-но"}, {"INFO_REASON", "Основание -до-но"},
            {"NAME_ORGS_CONSIGN", "Грузополучатель /грузоотправитель"}, {"NAME_ORGS_AGENTS", "Агент"},
            {"NAME_PRODUCERS", "Производитель"}, {"PRICE_FIRST", "Цена производителя"},
            {"PRICE_REGISTRY", "Цена реестра в накл.  поставщика"}, {"PRICE_REGISTRY_REF", "Цена реестра по справочнику"},
            {"ID_OUT_INVOICES_ROWS", "ID расхода -первоисточника"}, {"ID_IN_INVOICES_ROWS", "ID прихода"},
            {"MARKS_BARCODES", "Марки"}};
        for (const C& c : cols) {
            TznColumn* col = DBGrid1->Columns().Add(QString::fromLatin1(c.Field));
            col->Title.Caption = QString::fromUtf8(c.Title);
            const QString f = QString::fromLatin1(c.Field);
            // The first matching rule wins, and 60 is the default: DATE_DOC and QUANTITY_IN_STRING
            // get 80, PRICE_SUP 64, NAME_STORAGE 160, SERIA 60.
            const int w = f == QLatin1String("PO")                                     ? 30
                          : f.startsWith(QLatin1String("DATE")) || f.contains(QLatin1String("STRING")) ? 80
                          : f == QLatin1String("TIME_DOC") || f.startsWith(QLatin1String("PRICE")) ? 64
                          : f.startsWith(QLatin1String("NAME")) || f.startsWith(QLatin1String("INFO")) ? 160
                          : f == QLatin1String("MARKS_BARCODES") || f == QLatin1String("ID_OUT_INVOICES_ROWS") ? 160
                                                                                                   : 60;
            col->SetWidth(w);
        }
    }
    // Done after a failed load too, so that the grid is never left without its table.
    DBGrid1->SetDataSet(TaThis.get());
    // Called whatever the outcome, so a listener has to check IsOpened before using the rows.
    if (OnOpened) OnOpened();
}

void TDvigNNForm::setDisplayFormats()
{
    // The three sections format positive, negative and zero values: an outgoing row with PO = 1
    // shows a minus, an incoming row with PO = 0 shows a plus.
    if (TField* po = TaThis->FindField(QStringLiteral("PO"))) po->DisplayFormat = QStringLiteral("'-'; ;'+';");
    if (TField* t = TaThis->FindField(QStringLiteral("TIME_DOC"))) t->DisplayFormat = QStringLiteral("hh:nn:ss");
    for (int i = 0; i < TaThis->FieldCount(); ++i) {
        TField* f = TaThis->Fields(i);
        const TFieldType t = f->DataType();
        const bool numeric = t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd || t == ftInteger ||
                             t == ftLargeint || t == ftSmallint;
        // Selected by name, so a new price column gets the format without a change here, while
        // text fields are left alone. The format shows two to four decimals: 1234.5 appears with
        // .50, 0.1234 with all four digits.
        if (numeric && f->FieldName().toUpper().contains(QStringLiteral("PRICE"))) f->DisplayFormat = QStringLiteral(",0.00##");
    }
    if (TField* m = TaThis->FindField(QStringLiteral("MARKS_BARCODES"))) m->OnGetText = &TClassMemoTExt::TableMemoFieldNoCRGetText;
}

void TDvigNNForm::ApplySort()
{
    // During a load the table belongs to the thread. A sort chosen meanwhile isn't lost, because
    // threadEnded calls this method again and reads the list then.
    if (!TaThis->Active() || FThread) return;
    TaThis->SetIndexFieldNames(MovementSortFields(EditSort->currentIndex()));
}

void TDvigNNForm::gridCellParams(TField* Field, TColor& Font, TColor& Background, bool Highlight)
{
    // Highlighted cells keep the colours the grid gives them. Without an open, non-empty table
    // there is no row to read.
    if (Highlight || !Field || !TaThis->Active() || TaThis->IsEmpty()) return;
    TAppIniFile* ini = AppIniFile();
    // The rules below run in rising priority, each overwriting the colours set before it. A row of
    // the chosen user that is also unshipped ends in the unshipped colours, except where one of
    // those is unset; there the earlier colour remains.
    auto apply = [&](TColor f, TColor bg) {
        if (usable(f)) Font = f;
        if (usable(bg)) Background = bg;
    };
    const int64_t user = UserElement->ID().isEmpty() ? 0 : UserElement->IDInt();
    if (ini && user != 0 && TaThis->FieldByName(QStringLiteral("ID_DB_USERS"))->AsLargeInt() == user)
        apply(ini->ColorSelected(), ini->ColorSelectedBG());
    if (ini && TaThis->FieldByName(QStringLiteral("DATE_SHIPPING"))->IsNull())
        apply(ini->ColorNotShipped(), ini->ColorNotShippedBG());
    const QString name = Field->FieldName().toUpper();
    QString group;
    // A balance may be displayed through a companion column, while the sign is tested on the base
    // field: BALANCE_CARDS_STRING leads to BALANCE_CARDS. The names are compared whole, so BALANCE
    // doesn't catch BALANCE_STORAGE_STRING.
    for (const QString& g : {QStringLiteral("BALANCE_CARDS"), QStringLiteral("BALANCE_STORAGE"), QStringLiteral("BALANCE")})
        if (name == g || name == g + QStringLiteral("_STRING") || name == g + QStringLiteral("_DNMR")) {
            group = g;
            break;
        }
    if (ini && !group.isEmpty() && TaThis->FieldByName(group)->AsLargeInt() < 0)
        apply(ini->ColorNegativeBalance(), ini->ColorNegativeBalanceBG());
    // Last, so the grey background wins over the backgrounds above; a font colour already chosen
    // stays.
    if (TaThis->FieldByName(QStringLiteral("OTHER_CARD"))->AsInteger() != 0) Background = kOtherCardBG;
}

// ---- commands
bool TDvigNNForm::GoToRelated()
{
    if (!TaThis->Active() || TaThis->IsEmpty()) return false;
    const std::vector<Variant> key;
    // From an outgoing row the target is the incoming row it refers to. The search uses PO
    // together with ID, because ID alone doesn't say which kind of row is meant. It covers only
    // the loaded rows, so a target left out by the filters gives false.
    if (TaThis->FieldByName(QStringLiteral("PO"))->AsInteger() != 0) {
        const int64_t in = TaThis->FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
        return in != 0 && TaThis->Locate(QStringLiteral("PO;ID"), Variant::ArrayOf({Variant(0), Variant(in)}), {});
    }
    // The field is text, and MovementFirstID reduces it to a single ID. If that is 41, the row
    // with PO = 1 and ID = 41 is sought; 0 means there is nothing to go to.
    const int64_t out = MovementFirstID(TaThis->FieldByName(QStringLiteral("ID_OUT_INVOICES_ROWS"))->AsString());
    return out != 0 && TaThis->Locate(QStringLiteral("PO;ID"), Variant::ArrayOf({Variant(1), Variant(out)}), {});
}

void TDvigNNForm::OpenDocument()
{
    if (!TaThis->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"), QStringLiteral(" "));
        return;
    }
    // The double click and the menu item both come here, and the item's visibility carries the
    // access right and the presence of an invoice window.
    if (TaThis->IsEmpty() || !NNaklad->isVisible()) return;
    const bool out = TaThis->FieldByName(QStringLiteral("PO"))->AsInteger() != 0;
    // Created without a parent, so the invoice window doesn't close together with this one. The
    // result can be null, since the menu item needs only one of the two classes to be registered.
    QWidget* w = CreateProjectForm(out ? QStringLiteral("TOutInvoiceForm") : QStringLiteral("TInInvoiceForm"), nullptr);
    if (!w) return;
    // A window without this interface is still shown, just without being told which document to
    // load.
    if (auto* o = dynamic_cast<IInterfaceOpen*>(w))
        o->Open(TaThis->FieldByName(QStringLiteral("ID"))->AsLargeInt(),
                TaThis->FieldByName(QStringLiteral("ID_INVOICES"))->AsLargeInt());
    ApplyChildFormStyle(w);
    w->show();
}

void TDvigNNForm::Print()
{
    if (!TaThis->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"), QStringLiteral(" "));
        return;
    }
    TReportRequest r;
    r.Owner = this;
    r.GroupName = QStringLiteral("Движение по коду");
    // The report works on the loaded table itself, with its current sort, and runs no new query.
    r.DataSet = TaThis.get();
    const int64_t user = UserElement->ID().isEmpty() ? 0 : UserElement->IDInt();
    // These names are the link to the report templates and have to keep their spelling. The values
    // are taken from the editors at the moment of printing; VarUserID is 0 when no user is chosen.
    r.Variables = {{QStringLiteral("VarGoodsID"), Variant(GetIDGoods())},
                   {QStringLiteral("VarGoodsCODE"), Variant(GoodsElement->AsString(QStringLiteral("code")))},
                   {QStringLiteral("VarGoodsName"), Variant(GoodsElement->AsString(QStringLiteral("Name")))},
                   {QStringLiteral("VarMinDate"), Variant::FromDateTime(EditMinDate->Value())},
                   {QStringLiteral("VarMaxDate"), Variant::FromDateTime(EditMaxDate->Value())},
                   {QStringLiteral("VarStorage"), Variant(StorageElement->ID())},
                   {QStringLiteral("VArStorageName"), Variant(StorageElement->AsString(QStringLiteral("Name")))},
                   {QStringLiteral("VarUserID"), Variant(user)},
                   {QStringLiteral("VarUserName"), Variant(UserElement->AsString(QStringLiteral("name")))},
                   {QStringLiteral("VarUserDoc"), Variant(UserElement->AsString(QStringLiteral("name")))},
                   {QStringLiteral("VarSort"), Variant(EditSort->currentText())},
                   {QStringLiteral("VarCard"), Variant(EditCard->text())},
                   {QStringLiteral("VarSeria"), Variant(EditSeria->text())},
                   {QStringLiteral("VarBarCode"), Variant(EditBarCode->text())}};
    r.Mode = 0;
    ExecuteReportManager(r);
}

void RegisterDvigNNForm()
{
    // The check lets another module register the same key first without it being registered twice.
    if (!AccessRightRegistered(QStringLiteral("REPORTS:DVIGNN")))
        RegisterAccessRight({QStringLiteral("REPORTS:DVIGNN"), QStringLiteral("Движение по коду"),
                             QStringLiteral("Доступ к аналитической форме \"Движение по товарному коду\""), true, true, 0});
    // The key of the documents a row opens; no window registers it.
    if (!AccessRightRegistered(QStringLiteral("OPER:INVOICES")))
        RegisterAccessRight({QStringLiteral("OPER:INVOICES"), QStringLiteral("OPER:INVOICES"), QString(), true, true, 0});
    // The class name is the key by which other windows create this one. An owner that isn't a
    // widget casts to null, and the window is then created without a parent.
    RegisterProjectForm(QStringLiteral("TDvigNNForm"),
                        [](QObject* owner) -> QObject* { return new TDvigNNForm(qobject_cast<QWidget*>(owner)); });
}
