/*
 * Builds the filter page of a document register, reads it into a TDocsListFilter, prepares the
 * query thread and then serves the rows read: marks, colours, sums, barcode search, scripts and
 * sending to another document. The functions keep no state; the window passes in its controls,
 * table and mark helper, some of them through callbacks asked at the moment of use. A usual pass
 * creates the controls, loads their settings, reads the filter, sets up the thread, judges how it
 * ended and formats the fields. The marks are shared by the record filter, the recount and the
 * choice of documents to work on.
 */
#include "docs_common/DocsListWidgets.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/DocDateRules.h"
#include "docs_common/AdvInfoTypes.h"
#include "docs_common/EmptyDateEdit.h"
#include "settings/Rights.h"
#include "settings/UserProgram.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Variant.h"
#include "core/Wait.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "docs_common/DocsListTotals.h"
#include "gridviews/IDArray.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/ZnDBGrid.h"
#include "scripting/MyFastScript.h"

#include <algorithm>
#include <QAction>
#include "gridviews/TreeViewHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>

// Creates the controls and leaves their pointers in E. It has to run before DocsListLoadMain,
// DocsListReadMain and DocsListSaveMain, which use those pointers without testing them. Page is
// the parent of the widgets and so owns them.
void DocsListMainRows(QFormLayout* Form, QWidget* Page, TDocsListMainEdits& E)
{
    auto* period = new QHBoxLayout;
    E.EditMinDate = new TEmptyDateEdit(Page);
    E.EditMaxDate = new TEmptyDateEdit(Page);
    period->addWidget(E.EditMinDate);
    period->addWidget(new QLabel(QStringLiteral("по"), Page));
    period->addWidget(E.EditMaxDate);
    E.CheckFixEditMinDate = new QCheckBox(Page);
    E.CheckFixEditMinDate->setToolTip(QStringLiteral("Фиксировать начальную дату для следующих сеансов работы"));
    period->addWidget(E.CheckFixEditMinDate);
    period->addStretch();
    Form->addRow(QStringLiteral("-период"), period);
    // The pointers are taken by reference, so one call fills four members of E. The check box
    // before an edit decides whether its text is read at all.
    auto timePair = [Page](QCheckBox*& c1, QLineEdit*& e1, QCheckBox*& c2, QLineEdit*& e2) {
        auto* l = new QHBoxLayout;
        c1 = new QCheckBox(Page);
        e1 = DocsListTimeEdit(Page);
        c2 = new QCheckBox(Page);
        e2 = DocsListTimeEdit(Page);
        for (QWidget* w : {static_cast<QWidget*>(c1), static_cast<QWidget*>(e1), static_cast<QWidget*>(c2),
                           static_cast<QWidget*>(e2)})
            l->addWidget(w);
        l->addStretch();
        return l;
    };
    Form->addRow(QStringLiteral("-точнее"), timePair(E.CheckMinTime, E.EditMinTime, E.CheckMaxTime, E.EditMaxTime));
    Form->addRow(QStringLiteral("-почасовой интервал"),
                 timePair(E.CheckMinTimeInterval, E.EditMinTimeInterval, E.CheckMaxTimeInterval, E.EditMaxTimeInterval));
    E.EditShippingParam = DocsListCombo(Page, {QStringLiteral("По дате документа"), QStringLiteral("По дате отгрузки")});
    const QList<QWidget*> times{E.CheckMinTime,         E.EditMinTime,         E.CheckMaxTime,         E.EditMaxTime,
                                E.CheckMinTimeInterval, E.EditMinTimeInterval, E.CheckMaxTimeInterval, E.EditMaxTimeInterval};
    // The lambda holds its own copy of the pointer list, and Page is the context of the
    // connection, so the handler goes away together with the widgets it points to. Index 0, the
    // document date, enables the time controls; index 1 greys them out without clearing them.
    QObject::connect(E.EditShippingParam, &QComboBox::currentIndexChanged, Page, [times](int i) {
        for (QWidget* w : times) w->setEnabled(i == 0);
    });
    Form->addRow(QString(), E.EditShippingParam);
    E.EditShippingStatus = DocsListCombo(Page, {QStringLiteral("Все"), QStringLiteral("Только отгруженные"),
                                            QStringLiteral("Только неотгруженные")});
    Form->addRow(QStringLiteral("-cтатус отгрузки"), E.EditShippingStatus);
    E.EditUser = new QLineEdit(Page);
    Form->addRow(QStringLiteral("-пользователь"), E.EditUser);
    E.EditManager = new QLineEdit(Page);
    Form->addRow(QStringLiteral("-менеджер/торг.агент"), E.EditManager);
    E.EditOrder = DocsListCombo(Page, DocsListOrders());
    Form->addRow(QStringLiteral("-cортировка"), E.EditOrder);
    E.EditWayBillFilter = DocsListCombo(Page, {QStringLiteral("Все"), QStringLiteral("В путевых листах"),
                                           QStringLiteral("Еще не отправлена")});
    Form->addRow(QStringLiteral("-присутствие в путевых листах"), E.EditWayBillFilter);
    // The names the settings, the till and scripts find the controls by.
    for (auto [w, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {E.EditMinDate, "EditMinDate"}, {E.EditMaxDate, "EditMaxDate"}, {E.EditMinTime, "EditMinTime"},
             {E.EditMaxTime, "EditMaxTime"}, {E.EditMinTimeInterval, "EditMinTimeInterval"},
             {E.EditMaxTimeInterval, "EditMaxTimeInterval"}, {E.CheckFixEditMinDate, "CheckFixEditMinDate"},
             {E.EditShippingParam, "EditShippingParam"}, {E.EditShippingStatus, "EditShippingStatus"}, {E.EditUser, "EditUser"},
             {E.EditManager, "EditManager"}, {E.EditOrder, "EditOrder"}, {E.EditWayBillFilter, "EditWayBillFilter"}})
        w->setObjectName(QString::fromLatin1(name));
}

// Pass a freshly made F: an unchecked time or an empty date leaves its member as it was. The times
// are read first, and a badly typed one raises out of ParseDocsListTime before the dates are
// touched, leaving F partly filled.
void DocsListReadMain(const TDocsListMainEdits& E, TDocsListFilter& F)
{
    // Times checked stay applied when the period follows the shipping date.
    if (E.CheckMinTimeInterval->isChecked()) F.MinTimeInterval = ParseDocsListTime(E.EditMinTimeInterval->text(), 0);
    if (E.CheckMaxTimeInterval->isChecked()) F.MaxTimeInterval = ParseDocsListTime(E.EditMaxTimeInterval->text(), 1);
    if (E.CheckMinTime->isChecked()) F.MinTime = ParseDocsListTime(E.EditMinTime->text(), 2);
    if (E.CheckMaxTime->isChecked()) F.MaxTime = ParseDocsListTime(E.EditMaxTime->text(), 3);
    if (!E.EditMinDate->IsEmpty()) {
        // The earliest date the user may see is put into the edit itself.
        TDateTime d = E.EditMinDate->Value();
        // The corrected date goes back into the edit and into F alike, so the user sees the period
        // that is really queried. Without a data module there are no limits to read and the typed
        // date is used as it is.
        if (DM()) d = TDocDateRules(DM()->Ini(), [] { return CurrentUser().IsAdmin(); }).CorrectMinDateSeeDoc(d);
        E.EditMinDate->SetValue(d);
        F.MinDate = DateTimeToQDate(d);
    }
    if (!E.EditMaxDate->IsEmpty()) F.MaxDate = DateTimeToQDate(E.EditMaxDate->Value());
    F.ByShippingDate = E.EditShippingParam->currentIndex() == 1;
    F.ShippingStatus = E.EditShippingStatus->currentIndex();
    // Each name edit fills a pair of which at most one part is set: "15" gives IDUser 15 and an
    // empty UserText, while "Иван" gives 0 and the text. DocsListRefFilter prefers the ID.
    F.IDUser = DocsListEditID(E.EditUser);
    F.UserText = DocsListEditText(E.EditUser);
    F.IDAgent = DocsListEditID(E.EditManager);
    F.AgentText = DocsListEditText(E.EditManager);
    F.WayBillFilter = E.EditWayBillFilter->currentIndex();
    F.Order = E.EditOrder->currentIndex();
}

// Puts the controls into their opening state. Without an ini the two combos keep their current
// index and the period becomes today; the maximum date and the shipping status are not remembered
// between sessions in either case.
void DocsListLoadMain(TAppIniFile* Ini, const QString& Section, const TDocsListMainEdits& E)
{
    const TDateTime today = Date();
    if (Ini) {
        // The bounds are the last valid indexes, 1 for the two date kinds and 15 for the sixteen
        // orders, so a stored value out of range still selects an item. They have to follow any
        // change in the length of those lists.
        E.EditShippingParam->setCurrentIndex(qBound(0, Ini->ReadInteger(Section, QStringLiteral("EditShippingParam"), 0), 1));
        E.EditOrder->setCurrentIndex(qBound(0, Ini->ReadInteger(Section, QStringLiteral("EditOrder"), 0), 15));
        E.CheckFixEditMinDate->setChecked(Ini->ReadBool(Section, QStringLiteral("checkfixEditMinDate"), false));
        // The check box must be loaded before this line, because it decides whether the stored
        // date is used or today.
        E.EditMinDate->SetValue(E.CheckFixEditMinDate->isChecked() ? Ini->ReadFloat(Section, QStringLiteral("EditMinDate"), today)
                                                      : today);
    } else {
        E.EditMinDate->SetValue(today);
    }
    E.EditMaxDate->SetValue(today);
    E.EditShippingStatus->setCurrentIndex(0);
    const auto held = [](const char* key) { return CurrentUser().IsAdmin() || CheckAccessRight(QString::fromUtf8(key)); };
    // Three cases. Without the first right the edit is fixed to the user's own ID; with it but
    // without the second, the own ID is just a starting value that can be changed; with both, or
    // for an administrator, the edit is left alone. A disabled edit is still read by
    // DocsListReadMain, which is what makes the restriction work.
    if (!held("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS")) {
        E.EditUser->setText(QString::number(CurrentUser().ID()));
        E.EditUser->setEnabled(false);
    } else if (!held("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:ALLUSERSDEFAULT")) {
        E.EditUser->setText(QString::number(CurrentUser().ID()));
    }
}

// The minimum date is written even when it is not to be kept; DocsListLoadMain ignores it then.
// The keys must stay the same as those read there.
void DocsListSaveMain(TAppIniFile* Ini, const QString& Section, const TDocsListMainEdits& E)
{
    if (!Ini) return;
    Ini->WriteInteger(Section, QStringLiteral("EditShippingParam"), E.EditShippingParam->currentIndex());
    Ini->WriteInteger(Section, QStringLiteral("EditOrder"), E.EditOrder->currentIndex());
    Ini->WriteBool(Section, QStringLiteral("checkfixEditMinDate"), E.CheckFixEditMinDate->isChecked());
    Ini->WriteFloat(Section, QStringLiteral("EditMinDate"), E.EditMinDate->Value());
}

// An Exception while the helper is made or filled is shown as a hint under Caption, and the tree
// is returned all the same, so a failing list does not stop the page from being built. The helper
// is not returned: later calls find it again through TTreeViewHelper::GetHelper.
QTreeWidget* DocsListTree(QWidget* Page, const QString& Name, const QString& SettingsName, const QString& Caption,
                          const std::function<TTreeViewHelper*(QTreeWidget*)>& MakeHelper)
{
    auto* tree = new QTreeWidget(Page);
    tree->setObjectName(Name);
    try {
        TTreeViewHelper* h = MakeHelper(tree);
        h->SetSettingsName(SettingsName);
        h->GenerateList();
        h->RestoreCheckedList();
    } catch (const Exception& e) {
        CreateHintW(e.Message(), Caption);
    }
    return tree;
}

// The property carries the ID of the field, so a reader of the combo need not take it out of the
// object name. Index 0 means that the field does not filter.
QComboBox* DocsListAdvCombo(QWidget* Page, const TAdvInfoTypes& Type)
{
    auto* c = DocsListCombo(Page, DocsListAdvItems(Type.DisplayFormat));
    c->setObjectName(QStringLiteral("ComboBox_AdvInfo_") + QString::number(Type.ID));
    c->setProperty("AdvInfoID", QVariant::fromValue<qlonglong>(Type.ID));
    return c;
}

// Marks and Table are asked at each command instead of being stored as pointers. This matters for
// the order of construction: DocsListMarks needs the FilterSelected action made here, so the mark
// helper comes into being after these actions.
void DocsListMarkCommands(QToolBar* Bar, QObject* Owner, const TDocsListMarkActions& A,
                          const std::function<TSelectionRowsHelper*()>& Marks,
                          const std::function<TClientDataSet*()>& Table, const std::function<void()>& Recount)
{
    A.Select = Bar->addAction(QStringLiteral("Выделение"), Owner, [Marks] { Marks()->InvertCurrent(); });
    A.SelectAll = Bar->addAction(QStringLiteral("Выделить все"), Owner, [Marks] { Marks()->SelectAll(); });
    A.Invert = Bar->addAction(QStringLiteral("Обратить выделение"), Owner, [Marks] { Marks()->SetSelectionAll(stInvert); });
    A.Unselect = Bar->addAction(QStringLiteral("Снять все пометки"), Owner, [Marks] { Marks()->Clear(); });
    A.FilterSelected = Bar->addAction(QStringLiteral("Фильтровать выделенные"));
    A.FilterSelected->setCheckable(true);
    QObject::connect(A.FilterSelected, &QAction::toggled, Owner, [Table, Recount](bool on) {
        TClientDataSet* t = Table();
        if (!t || !t->Active()) return;
        // Switching the filter off first makes the switch-on a real change, so the rows are tested
        // anew against the current marks.
        t->SetFiltered(false);
        t->SetFiltered(on);
        Recount();
        t->First();
    });
    A.Select->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    A.SelectAll->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
}

// Ties a new mark helper to the sums and to the filter. The handler keeps the pointers Auto and
// FilterSelected, so both must outlive the helper.
TSelectionRowsHelper* DocsListMarks(TznDBGrid* Grid, QToolButton* Auto, QAction* FilterSelected,
                                    const std::function<TClientDataSet*()>& Table, const std::function<void()>& Recount)
{
    auto* marks = new TSelectionRowsHelper(Grid, QStringLiteral("ID"));
    marks->OnChange = [Auto, FilterSelected, Table, Recount] {
        if (Auto->isChecked()) Recount();
        // With the filter on, a changed mark changes which rows belong on screen, so the filter is
        // applied again. The recount above does not depend on this when it goes through
        // DocsListRecount, which lifts the filter and tests the marks itself.
        if (TClientDataSet* t = Table(); FilterSelected->isChecked() && t) {
            t->SetFiltered(false);
            t->SetFiltered(true);
        }
    };
    return marks;
}

// NotShippedKey is the ini key of the font colour, and the same key with "BG" that of the
// background, so registers can keep separate colours. A font colour of 0 means "leave the font as
// it is" to DocsListPaintCell.
TDocsListColours DocsListReadColours(const QString& NotShippedKey)
{
    TAppIniFile* ini = AppIniFile();
    auto colour = [ini](const QString& key, int def) {
        return TColor(ini ? ini->ReadInteger(QStringLiteral("Colors"), key, def) : def);
    };
    return {colour(NotShippedKey + QStringLiteral("BG"), int(0xE0E0FF)), colour(NotShippedKey, 0),
            colour(QStringLiteral("ColorPayDeadlineBG"), int(0xC0C0FF)), colour(QStringLiteral("ColorPayDeadline"), 0)};
}

// The order of the two tests matters: a document that is both unshipped and overdue has its row in
// the first colour, but its PAY_DEADLINE cell in the second. Without a DATE_SHIPPING column no row
// counts as unshipped.
void DocsListPaintCell(const TDocsListColours& C, TDataSet* DS, TField* Cell, TCellFont& Font, TColor& Background)
{
    if (TField* f = DS->FindField(QStringLiteral("DATE_SHIPPING")); f && f->IsNull()) {
        Background = C.NotShipped;
        if (C.NotShippedFont) Font.Color = C.NotShippedFont;
    }
    // The time of day is cut off and the comparison is strict, so a deadline falling today is not
    // yet overdue; yesterday's is.
    if (Cell->FieldName().compare(QStringLiteral("PAY_DEADLINE"), Qt::CaseInsensitive) == 0 && !Cell->IsNull() &&
        DateOf(Cell->AsDateTime()) < Date()) {
        Background = C.Deadline;
        if (C.DeadlineFont) Font.Color = C.DeadlineFont;
    }
}

void DocsListAddColumns(TznDBGrid* Grid, std::initializer_list<TDocsListColumn> Columns)
{
    for (const TDocsListColumn& c : Columns) {
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
}

void DocsListAddRateColumn(TznDBGrid* Grid, const QString& Field, const QString& Title)
{
    TznColumn* col = Grid->Columns().Add(Field);
    col->Title.Caption = Title;
    col->SetWidth(80);
    col->Alignment = 1;  // right
}

// The field name must match the result column that DocsListAdvInfoColumns makes for the same ID,
// for example ADVINFO7 for type 7. The width follows the type of the value, with 150 for whatever
// is not a flag, a number or a date.
void DocsListAddAdvColumns(TznDBGrid* Grid, const ArrAdvInfoTypes& Types)
{
    for (const TAdvInfoTypes& t : Types) {
        TznColumn* col = Grid->Columns().Add(QStringLiteral("ADVINFO") + QString::number(t.ID));
        col->Title.Caption = QStringLiteral("Доп-но: ") + t.Name;
        col->SetWidth(t.TypeID == aitBool ? 40 : t.TypeID == aitDouble ? 60 : t.TypeID == aitDate ? 80 : 150);
    }
}

void DocsListEnablePages(QTabWidget* Pages, QWidget* DataPage, bool Value)
{
    for (int i = 0; i < Pages->count(); ++i)
        if (Pages->widget(i) != DataPage) Pages->widget(i)->setEnabled(Value);
}

// After true the table is open and has a row to work on. Each refusal shows its own hint, with
// Mark added to the text so that the caller can tell where it came from.
bool DocsListCheckRows(TClientDataSet* Table, const QString& Title, const QString& Mark)
{
    if (!Table || !Table->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта") + Mark, Title);
        return false;
    }
    if (Table->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста") + Mark, Title);
        return false;
    }
    return true;
}

// The marked documents, or the current one when nothing is marked. An empty table is turned away
// first because there would be no current row to take the ID from; the result is then empty even
// if marks are left.
QList<qint64> DocsListDocuments(TClientDataSet* Table, TSelectionRowsHelper* Selection)
{
    QList<qint64> ids;
    if (!Table || !Table->Active() || Table->IsEmpty()) return ids;
    ids = Selection->GetSelectionIDInt64Arr();
    if (ids.isEmpty()) ids << Table->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    return ids;
}

bool DocsListFindByBarcode(TClientDataSet* Table, const QString& Code, int IdType, const QString& Title)
{
    const QString c = Code.trimmed();
    bool found = false;
    if (Table && Table->Active() && !Table->IsEmpty() && !c.isEmpty()) {
        const TidTypeRec r = TDMLookups(DM()).GetIDByBarcode(c, TIDType(IdType));
        // The barcode may belong to an object of another kind whose ID happens to equal a
        // document's, so the type is compared before the ID is looked for. Locate also moves the
        // table to the document found.
        if (r.IDType == IdType && r.ID != 0) found = Table->Locate(QStringLiteral("ID"), Variant(r.ID), {});
    }
    if (found)
        CreateHintI(QStringLiteral("Найден документ с данным штрихкодом: ") + c, Title);
    else
        CreateHintW(QStringLiteral("Нет документов с подходящим штрихкодом: ") + c, Title);
    return found;
}

// Today is left at 0, which the date checks take as the current date. Ini is null while there is
// no data module.
TDocsListHost DocsListProgramHost()
{
    TDocsListHost host;
    host.HasRight = [](const QString& k) { return CheckAccessRight(k); };
    host.IsAdmin = [] { return CurrentUser().IsAdmin(); };
    host.Ini = DM() ? DM()->Ini() : nullptr;
    return host;
}

// Gives the thread its statement, parameters, ID lists, result table and handlers. Passing Shown
// switches to loading in parts, where rows appear before the query has ended; with an empty Shown,
// the statement and its order stay untouched.
void DocsListStartQuery(QWidget* Owner, TDBThread* Th, TClientDataSet* Table, TSelectionRowsHelper* Selection,
                        const QString& SQL, const QMap<QString, Variant>& Params,
                        const QMap<QString, QList<qint64>>& IDArr, const QString& Wait, const QString& Section,
                        const std::function<void(TDBThread*)>& Done,
                        const std::function<void(TDBThread*, bool First)>& Shown, const QString& Order)
{
    QString sql = SQL;
    if (Shown) {
        Th->LoadInParts = true;
        Th->OnRowsLoaded = Shown;
        // The rows read are ordered at the end: the engine's sort of the
        // whole list would come before the first row.
        const int last = int(sql.lastIndexOf(u'\n'));
        // Just the last line is looked at, so the statement must end in an "order by" line without
        // a line break after it. "select ...\norder by 2" is cut to "select ..." and Order takes
        // over. With an empty Order, as for the order by sum, the engine's sorting stays.
        if (!Order.isEmpty() && sql.mid(last + 1).trimmed().startsWith(QLatin1String("order by"), Qt::CaseInsensitive)) {
            sql.truncate(std::max(last, 0));
            Th->ResultOrder = Order;
        }
    }
    // Keeps the marked rows while the table is filtered; a row set without an ID column passes
    // whole. The handler stays on the table after this call, so Selection must live as long as the
    // table may be filtered.
    Table->OnFilterRecord = [Selection](TDataSet& ds, bool& accept) {
        TField* id = ds.FindField(QStringLiteral("ID"));
        accept = !id || Selection->GetIsSelected(id->AsString());
    };
    Th->AddSQL(sql);
    for (auto it = Params.cbegin(); it != Params.cend(); ++it) Th->SetParam(it.key(), it.value());
    Th->IDArr = IDArr;
    Th->SetReturnData(Table);
    Th->SetWaitForm(new TMyWaitOpening(Wait, Owner, Owner, true));
    Th->FreeWaitForm = true;
    Th->OnTerminate = Done;
    // Saving the statement is a debugging aid: if it fails, a hint is shown and the query goes on.
    if (AppFlagExists(QStringLiteral("DEBUG"))) {
        try {
            Th->SaveSQLToFile(Section);
        } catch (const Exception& e) {
            CreateHintW(e.Message(), Owner->windowTitle());
        }
    }
}

// Logs the time since the thread's StartTC, in milliseconds divided by 1000, so 2500 ticks are
// logged as 2.5 seconds, and tells whether the result can be used.
bool DocsListQueryDone(TDBThread* Th, const QString& Section)
{
    const double sec = double(int64_t(GetTickCount64()) - Th->GetParam(QStringLiteral("StartTC")).ToInt64()) / 1000.0;
    SaveToLog(QStringLiteral("CheckTimes"),
              Section + QStringLiteral(": ") + FormatFloat(QStringLiteral(",0.000"), sec) + QStringLiteral("с."));
    // Stopping a load in parts still counts as done, since the rows read so far are already shown;
    // stopping an ordinary load does not. An error message or a fatal exception gives false in
    // both modes.
    return (Th->LoadInParts || !Th->CheckProgressStopping()) && Th->ExceptionMessage().isEmpty() && !Th->FatalException();
}

void DocsListFormatFields(TClientDataSet* Table)
{
    // The third section of the format is for zero and holds a space, so zero sums show as blank
    // cells; the empty second one lets negative values use the first. The percent format below
    // works the same way.
    SetFieldsDisplayFormat(Table, QStringLiteral(",0.00;; ;"), QStringLiteral("*SUMMA*;*PRICE*"), true);
    SetFieldsDisplayFormat(Table, QStringLiteral(",0.#;; ;"), QStringLiteral("*PERCENT*"), true);
    SetFieldsDisplayFormat(Table, QStringLiteral("hh:nn"), QStringLiteral("TIME_DOC"));
}

QComboBox* DocsListCombo(QWidget* Parent, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->addItems(Items);
    return c;
}

// The mask enforces digits, not a valid time: "25:70" can be typed, and judging it is left to
// ParseDocsListTime.
QLineEdit* DocsListTimeEdit(QWidget* Parent)
{
    auto* e = new QLineEdit(Parent);
    e->setInputMask(QStringLiteral("99:99"));
    e->setMaximumWidth(60);
    return e;
}

// 0 stands for "no ID" and also comes from empty text, from text with anything but a number in it
// and from a number too large for 64 bits.
int64_t DocsListEditID(const QLineEdit* Edit)
{
    bool ok = false;
    const qint64 v = Edit->text().trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QString DocsListEditText(const QLineEdit* Edit) { return DocsListEditID(Edit) != 0 ? QString() : Edit->text().trimmed(); }

// Nothing ticked and everything ticked both mean no restriction, so both give an empty condition.
// Ids receives the lists that the condition refers to; they have to reach the query along with its
// text, through the thread's IDArr.
QString DocsListTreeCondition(QTreeWidget* Tree, const QString& Expr, TIDArray& Ids)
{
    auto* h = TTreeViewHelper::GetHelper(Tree, false);
    if (!h || h->CheckedCount() == 0 || h->CheckedAll()) return QString();
    return h->GenCheckedSQL(Expr, &Ids);
}

// Unlike DocsListTreeCondition, this asks the helper for its IDs even when every node is ticked. A
// missing tree or helper gives an empty string.
QString DocsListCheckedIDs(QTreeWidget* Tree)
{
    auto* h = Tree ? TTreeViewHelper::GetHelper(Tree, false) : nullptr;
    return h ? h->GetCheckedIDsAsString() : QString();
}

QString DocsListCheckedNames(QTreeWidget* Tree)
{
    auto* h = Tree ? TTreeViewHelper::GetHelper(Tree, false) : nullptr;
    return h ? h->GetCheckedNamesAsString() : QString();
}

// Offers the reference filters to scripts under fixed names, which existing scripts depend on. A
// register without one of the controls passes null, and its variables are still set, to 0 and
// empty strings, so a script can read them in any register.
void DocsListFilterVariables(const std::function<void(const char* Name, const Variant& Value)>& Set,
                             QLineEdit* Storage, QTreeWidget* Storages, QLineEdit* Org, QTreeWidget* Orgs,
                             QLineEdit* Consignor, QTreeWidget* Consignors, QTreeWidget* Reasons)
{
    const struct {
        const char *id, *list, *names;
        QLineEdit* edit;
        QTreeWidget* tree;
    } lists[] = {{"VARStorageID", "VARStorageList", "VARStorageNameList", Storage, Storages},
                 {"VARORGID", "VARORGList", "VARORGNameList", Org, Orgs},
                 {"VARConsignorID", "VARConsignorList", "VARConsignorNameList", Consignor, Consignors}};
    for (const auto& l : lists) {
        Set(l.id, Variant(l.edit ? DocsListEditID(l.edit) : int64_t(0)));
        Set(l.list, Variant(DocsListCheckedIDs(l.tree)));
        Set(l.names, Variant(DocsListCheckedNames(l.tree)));
    }
    // The same ticked reasons go out under two names, so a script written for either name works.
    for (const char* n : {"VARDocReasonList", "VARDocReasonInList"}) Set(n, Variant(DocsListCheckedIDs(Reasons)));
    for (const char* n : {"VARDocReasonNameList", "VARDocReasonInNameList"}) Set(n, Variant(DocsListCheckedNames(Reasons)));
}

// Item 0 is "no filter", item 1 the yes value, and later ones the no value. "Да;Нет" gives those
// two after the first item, "Да" alone is completed with "Выкл.", and an empty format gets both
// defaults. The two size tests must keep their order, as the second relies on the item the first
// may have added.
QStringList DocsListAdvItems(const QString& DisplayFormat)
{
    QStringList items{QStringLiteral("Не выбрано")};
    for (const QString& v : DisplayFormat.split(u';', Qt::SkipEmptyParts)) items << v;
    if (items.size() < 2) items << QStringLiteral("Вкл.");
    if (items.size() < 3) items << QStringLiteral("Выкл.");
    return items;
}

// Creates the value labels and writes them through the pointers in Labels, so those must be valid.
// The layout is returned without being installed anywhere; the caller places it.
QGridLayout* DocsListSumsPanel(QWidget* Parent, const QList<std::pair<QString, QLabel**>>& Labels, QToolButton*& Auto,
                               QToolButton*& Refresh, const std::function<void()>& Recount)
{
    auto* sums = new QGridLayout;
    int cell = 0;
    for (const auto& [caption, value] : Labels) {
        // Three caption and value pairs to a row, in columns 0 to 5: the fifth pair has cell 4 and
        // goes to row 1, columns 2 and 3. Column 6 takes the spare width and column 7 the buttons,
        // so a fourth pair per row would collide with them.
        sums->addWidget(new QLabel(caption, Parent), cell / 3, (cell % 3) * 2);
        *value = new QLabel(QStringLiteral("0"), Parent);
        (*value)->setObjectName(caption);
        QFont f = (*value)->font();
        f.setBold(true);
        (*value)->setFont(f);
        (*value)->setMinimumWidth(150);
        sums->addWidget(*value, cell / 3, (cell % 3) * 2 + 1);
        ++cell;
    }
    sums->setColumnStretch(6, 1);
    Auto = new QToolButton(Parent);
    Auto->setText(QStringLiteral("Авто"));
    Auto->setCheckable(true);
    Auto->setChecked(true);
    Auto->setToolTip(QStringLiteral("Отключить автоматический пересчет сумм при выделении"));
    // Recounts on switching off as well as on, so the sums are up to date at the moment they stop
    // following the marks.
    QObject::connect(Auto, &QToolButton::toggled, Parent, [Recount](bool) { Recount(); });
    Refresh = new QToolButton(Parent);
    Refresh->setText(QStringLiteral("Пересчитать"));
    QObject::connect(Refresh, &QToolButton::clicked, Parent, [Recount] { Recount(); });
    sums->addWidget(Auto, 0, 7);
    sums->addWidget(Refresh, 1, 7);
    return sums;
}

// Totals the marked rows, or all rows when none is marked, whatever the filter shows, and returns
// the number of documents. The sums are added to Summary, which is not cleared here. A closed
// table returns 0 and leaves Summary alone.
int DocsListRecount(TClientDataSet* DS, TSelectionRowsHelper* Selection, TznDBGrid* Grid, TDocsListRowTotals& Totals,
                    TSummary& Summary)
{
    int docs = 0;
    if (!DS || !DS->Active()) return docs;
    const bool onlySelected = Selection->SelectionCount() > 0;
    const bool filtered = DS->Filtered();
    TDataSet* shown = Grid->DataSet();
    // The grid is detached for the walk so that it does not follow the cursor row by row. The
    // position is noted before the filter is lifted and restored after the filter is back, as
    // filtering may move the cursor; the grid is attached last.
    Grid->SetDataSet(nullptr);
    const TBookmark keep = DS->GetBookmark();
    DS->SetFiltered(false);
    TField* id = DS->FindField(QStringLiteral("ID"));
    QString prev;
    for (DS->First(); !DS->Eof(); DS->Next()) {
        const QString key = id ? id->AsString() : QString();
        if (onlySelected && !Selection->GetIsSelected(key)) continue;
        Totals.Accumulate(Summary);
        // Counts changes of ID, so rows of one document must be adjacent: 5, 5, 7 give two
        // documents, but 5, 7, 5 would give three. The test for 0 lets the first row count even
        // when its ID is empty and equals the initial prev.
        if (docs == 0 || key != prev) ++docs;
        prev = key;
    }
    // Accumulate may hold sums back until this call; without it they would be missing from
    // Summary.
    Totals.Flush(Summary);
    DS->SetFiltered(filtered);
    DS->GotoBookmark(keep);
    Grid->SetDataSet(shown);
    return docs;
}

// Runs the script whose file path is in the item's tooltip. The item becomes the menu's default
// before the table is checked, so the choice is kept even when the script cannot run.
void DocsListRunScript(QAction* Item, TClientDataSet* Table, const std::function<void(const TDocsListScriptVar&)>& SetVars)
{
    if (!Item) return;
    SetDefaultMenuItem(Item);
    if (!Table || !Table->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта, исполнение скрипта невозможно"));
        return;
    }
    try {
        TMyWait wait(QStringLiteral("Исполняется скрипт"));
        TMyFastScript s;
        s.LoadFromFile(Item->toolTip());
        if (!s.Compile()) {
            s.HintErrorStr();
            return;
        }
        // The variables are set between compiling and running. The setter refers to the local
        // script object, so SetVars must use it during the call and not store it.
        SetVars([&s](const char* n, const char* t, const Variant& v) { s.SetVariable(QLatin1String(n), QLatin1String(t), v); });
        s.Execute();
        // An error of the run arrives as text in ErrorMsg; throwing it sends it through the same
        // message as the other exceptions.
        if (!s.ErrorMsg.isEmpty()) throw Exception(s.GetErrorString());
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при выполнении скрипта"));
    }
}

// The names and types are what scripts are written against, so renaming one breaks them. Dataset
// is the live table, not a copy: a script that moves through it moves the register's cursor.
// VarUser is the text as typed, either an ID or a part of a name.
void DocsListMainScriptVars(const TDocsListScriptVar& Set, QAction* Item, TClientDataSet* Table,
                            const TDocsListMainEdits& E)
{
    Set("VariantName", "string", Variant(Item->text()));
    Set("VariantFile", "string", Variant(Item->toolTip()));
    Set("Dataset", "TDataset", Variant::FromObject(Table));
    Set("VarOrder", "string", Variant(E.EditOrder->currentText()));
    Set("VarMinDate", "tdatetime", Variant::FromDateTime(E.EditMinDate->Value()));
    Set("VarMaxDate", "tdatetime", Variant::FromDateTime(E.EditMaxDate->Value()));
    Set("VarUser", "string", Variant(E.EditUser->text()));
}

QToolButton* DocsListAutomationButton(QToolBar* Bar, QWidget* Owner, const QString& IniKey,
                                      const std::function<void(QAction*)>& Run, const std::function<void()>& Send,
                                      QMenu*& Menu, QAction*& SendItem)
{
    Menu = new QMenu(Owner);
    Menu->setObjectName(QStringLiteral("pmAutomationList"));
    // The cast gives null for a sender that is not an action, so Run must accept null, as
    // DocsListRunScript does. The sending command is added after the ini items and keeps this menu
    // from being empty.
    AddIniMenuItems(DM() ? DM()->Ini() : nullptr, IniKey, Menu, Owner,
                    [Run](QObject* s) { Run(qobject_cast<QAction*>(s)); });
    SendItem = Menu->addAction(QStringLiteral("Отправить в документ"), Owner, [Send] { Send(); });
    SendItem->setObjectName(QStringLiteral("NAddToWayBills"));
    auto* button = new QToolButton(Owner);
    button->setObjectName(QStringLiteral("BtnAutomation"));
    button->setText(QStringLiteral("Автоматизации"));
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setMenu(Menu);
    Bar->addWidget(button);
    return button;
}

QToolButton* DocsListScriptsButton(QToolBar* Bar, QWidget* Owner, const QString& IniKey, const QString& Section,
                                   const QString& ButtonName, const QString& Caption,
                                   const std::function<void(QAction*)>& Run, QMenu*& Menu)
{
    Menu = new QMenu(Owner);
    Menu->setObjectName(QStringLiteral("PMExport"));
    // A failure to read the items is swallowed: the button is still built with whatever was added
    // before it, and stays disabled if that is nothing.
    try {
        TDM* dm = DM();
        AddIniMenuItems(dm ? dm->Ini() : nullptr, IniKey, Menu, Owner,
                        [Run](QObject* Sender) { Run(qobject_cast<QAction*>(Sender)); });
    } catch (...) {
    }
    if (TAppIniFile* ini = AppIniFile()) {
        // -1 means that no default was stored. The index refers to a place in the menu, so this
        // has to follow the filling above.
        const int index = ini->ReadInteger(Section, QStringLiteral("defaultPMExportIndex"), -1);
        if (index >= 0) SetDefaultMenuIndex(Menu, index, false);
    }
    auto* button = new QToolButton(Bar);
    button->setObjectName(ButtonName);
    button->setText(Caption);
    button->setMenu(Menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setEnabled(!Menu->actions().isEmpty());
    QObject::connect(button, &QToolButton::clicked, button, [button] { AskDefaultScriptItem(button, [](QAction* Item) { Item->trigger(); }); });
    Bar->addWidget(button);
    return button;
}

// Hands the documents one by one to the receiver that Find picks, and returns true when all were
// passed on. An empty Find is treated like finding no open document.
bool DocsListSendToDocument(TClientDataSet* Table, const QString& Title, const std::function<QList<int64_t>()>& Docs,
                            const std::function<TDocsListReceiver()>& Find)
{
    if (!DocsListCheckRows(Table, Title, QString())) return false;
    try {
        TWaitCursor wait;
        const TDocsListReceiver receiver = Find ? Find() : TDocsListReceiver();
        if (!receiver) {
            CreateHintW(QStringLiteral("Не найдены открытые документы для вставки накладных"), QStringLiteral("Ошибка"));
            return false;
        }
        // Docs is called once, before the first document is handed over, so the receiver cannot
        // change the list being walked. If it throws, the remaining documents are skipped, while
        // those already passed on are not taken back.
        for (int64_t id : Docs()) receiver(id);
        return true;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка"));
        return false;
    }
}
