/*
 * Shows a journal of rejected goods series entered by hand, and lets the user edit, mark, delete
 * and print its rows. A refresh builds the query for the chosen period, a background thread loads
 * it into the in-memory dataset FCDS, and LoadFinished then connects the grid. Changes reach the
 * database through the dataset's events: BeforePost calls WriteRow and BeforeDelete removes the
 * stored row, so buttons and grid share one path. NoCheckBeforePostEvent holds that writing back
 * while rows are being marked. Open windows are kept in a shared list, so that a change reported
 * from elsewhere can reload them.
 */
#include "registries/gui/BadSRepForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "goods/BadSeriesScan.h"
#include "goods/RefElementGoods.h"
#include "goods/gui/GridColumns.h"
#include "goods/gui/ListThread.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementProducers.h"
#include "registries/BadSeriesList.h"
#include "reports/manager/RepoManager.h"
#include "settings/RightRows.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const char* const kBadSRepFormClass = "TBadSRepForm";
const char* const kLoadError = "Ошибка при генерации запроса по выявленному браку (ручной набор)";
const char* const kEndError = "Ошибка при завершении запроса по выявленному браку (ручной набор)";

// The list lives inside the function, so it is created on first use. The entries are QPointers,
// which turn null when a window is destroyed, so users of the list must test them.
QList<QPointer<TBadSRepForm>>& OpenJournals()
{
    static QList<QPointer<TBadSRepForm>> l;
    return l;
}

// Reloads every open journal once the caller's rows are all written.
void ScheduleJournalReload()
{
    // Merges a burst of calls into one reload: if ten rows are written in one go, the first call
    // starts the timer and the other nine return here. The zero timer fires once control is back
    // in the event loop.
    static bool pending = false;
    if (pending) return;
    pending = true;
    QTimer::singleShot(0, qApp, [] {
        // Cleared before the reloads, so that a change reported while they run can schedule
        // another round.
        pending = false;
        for (const auto& f : OpenJournals())
            if (f) f->SpButtonRefreshClick();
    });
}

// Lets the user pick a reference element. ID is both input and output: a non-zero value opens the
// dialog on that element, while 0 makes Search the filter. A Kind other than goods, producer or
// storage is treated as a supplier. On cancel the result is false and ID keeps its value.
bool DefaultChooseRef(const QString& Kind, int64_t& ID, const QString& Search)
{
    std::unique_ptr<TznRefElement> e;
    if (Kind == QLatin1String("goods")) e = std::make_unique<Tk5RefElementGoods>();
    else if (Kind == QLatin1String("producer")) e = std::make_unique<Tk5RefElementProducers>();
    else {
        e = std::make_unique<tk5RefElementOrgs>();
        e->AddDefaultSelectFilterActions(Kind == QLatin1String("storage") ? QStringLiteral("FilterIsStorage")
                                                                          : QStringLiteral("FilterIsInOrgs"));
    }
    if (ID != 0) e->SetIDInt(ID);
    else e->SetFilterString(Search);
    if (!e->SelectDialog()) return false;
    ID = e->IDInt();
    return ID != 0;
}

// Treats a column that the dataset lacks like one that is NULL, so callers need no separate check
// for either case.
Variant FieldValue(TDataSet* DS, const char* Name)
{
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() ? f->Value() : Variant::Null();
}
}  // namespace

// Builds the window and wires the dataset events, but loads nothing: the journal stays empty until
// a refresh. Confirm, ChooseDate and ChooseRef are callbacks, so the logic below never opens these
// dialogs directly.
TBadSRepForm::TBadSRepForm(QWidget* Parent) : QWidget(Parent), FCDS(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kBadSRepFormClass));
    setWindowTitle(QStringLiteral("Отчет по выявленному браку (ручной набор)"));
    setAttribute(Qt::WA_DeleteOnClose);
    Confirm = [](const QString& Q) { return GetConfirm(Q); };
    ChooseDate = [](TDateTime& D) { return QueryDate(D, QStringLiteral("Укажите дату ввода"), QStringLiteral("?")); };
    ChooseRef = DefaultChooseRef;
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    // Besides creating the action, this adds it to the window itself. That keeps a shortcut such
    // as Ctrl+R working for the window, and it covers actions that are not on the toolbar.
    auto act = [this](const char* Name, const QString& Caption, const QString& Hint, std::function<void()> Run) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(Hint);
        connect(a, &QAction::triggered, this, [Run] { Run(); });
        addAction(a);
        return a;
    };
    ActionOpen = act("SpButtonRefresh", QStringLiteral("Открыть"), QStringLiteral("Открыть/обновить"), [this] { SpButtonRefreshClick(); });
    ActionOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    ActionPrint = act("BtnPrint", QStringLiteral("Печать"), QStringLiteral("Печать"), [this] { BtnPrintClick(); });
    ActionAdd = act("ActionAdd", QStringLiteral("Добавить"), QStringLiteral("Добавить позицию"), [this] { ActionAddExecute(); });
    ActionDelete = act("ActionDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить строку"), [this] { ActionDeleteExecute(); });
    BtnPost = act("BtnPost", QStringLiteral("Сохранить"), QStringLiteral("Сохранить изменения в строке"), [this] { BtnPostClick(); });
    BtnPost->setEnabled(false);
    ActionSelect = act("ActionSelect", QStringLiteral("Выделить"), QStringLiteral("Выделить позицию"), [this] { ActionSelectExecute(); });
    ActionConvertSelectAll = act("ActionConvertSelectAll", QStringLiteral("Обратить выделения"), QStringLiteral("Обратить выделения"),
                                 [this] { ActionConvertSelectAllExecute(); });
    ActionSelectAll = act("ActionSelectAll", QStringLiteral("Выделить все"), QStringLiteral("Выделить все"), [this] { ActionSelectAllExecute(); });
    ActionDeSelectAll = act("ActionDeSelectAll", QStringLiteral("Отменить все выделения"), QStringLiteral("Отменить все выделения"),
                            [this] { ActionDeSelectAllExecute(); });
    for (QAction* a : {ActionOpen, ActionPrint, ActionAdd, ActionDelete, BtnPost}) bar->addAction(a);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Период с: "), bar));
    EditMinDate = new TEmptyDateEdit(bar);
    EditMinDate->setObjectName(QStringLiteral("EditMinDate"));
    bar->addWidget(EditMinDate);
    bar->addWidget(new QLabel(QStringLiteral(" по: "), bar));
    EditMaxDate = new TEmptyDateEdit(bar);
    EditMaxDate->setObjectName(QStringLiteral("EditMaxDate"));
    bar->addWidget(EditMaxDate);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(false);
    Grid->OnDblClick = [this](TznDBGrid*) { ActionSelectExecute(); };
    Grid->OnEditButtonClick = [this](TznDBGrid*, TznColumn* C) {
        if (C) EditButtonClick(C->FieldName());
    };
    auto* menu = new QMenu(this);
    menu->addAction(ActionAdd);
    menu->addAction(ActionDelete);
    menu->addSeparator();
    for (QAction* a : {ActionSelect, ActionSelectAll, ActionConvertSelectAll, ActionDeSelectAll}) menu->addAction(a);
    Grid->SetPopupMenu(menu);
    lay->addWidget(Grid, 1);
    FSelection = new TSelectionRowsHelper(Grid, QStringLiteral("ID"));
    // WriteRow must run before the post, because it may still put a new ID into the row. An
    // exception from it leaves the handler before the row is posted.
    FCDS->BeforePost = [this](TDataSet&) {
        if (NoCheckBeforePostEvent <= 0) WriteRow();
    };
    // These four handlers keep the save button in step with the row: enabled once an edit or
    // insert begins, disabled after a post or cancel.
    FCDS->AfterPost = [this](TDataSet&) { SetPostEnabled(false); };
    FCDS->AfterCancel = [this](TDataSet&) { SetPostEnabled(false); };
    FCDS->AfterEdit = [this](TDataSet&) { SetPostEnabled(true); };
    FCDS->AfterInsert = [this](TDataSet&) { SetPostEnabled(true); };
    // Deletes the stored row before the dataset drops its own copy. A row with a NULL or 0 ID was
    // never stored, so there is nothing to delete in the database.
    FCDS->BeforeDelete = [this](TDataSet& DS) {
        const Variant id = FieldValue(&DS, "ID");
        if (!id.IsNull() && id.ToInt64() != 0) DeleteBadSeriesReportRow(DM()->Statements(), id.ToInt64());
    };
    OpenJournals().append(this);
    // The listener is a free function that works on the shared list, not on this window, so it
    // stays valid after the window has gone.
    SetBadSeriesReportListener(ScheduleJournalReload);
    resize(1100, 520);
}

// The order matters. The window first leaves the shared list, so that no reload can reach it, then
// the loading thread is stopped, and only then is the grid parted from the dataset.
TBadSRepForm::~TBadSRepForm()
{
    OpenJournals().removeAll(QPointer<TBadSRepForm>(this));
    // Also sweeps out entries that have turned null.
    OpenJournals().removeAll(QPointer<TBadSRepForm>());
    StopDBThread(FThread);
    Grid->SetDataSet(nullptr);
    // The handlers capture this, so they are removed before the members they use are destroyed.
    FCDS->BeforePost = nullptr;
    FCDS->BeforeDelete = nullptr;
    FCDS->AfterPost = FCDS->AfterCancel = FCDS->AfterEdit = FCDS->AfterInsert = nullptr;
}

// Ignores changes while the dataset's controls are disabled, so the button does not flicker during
// the bulk delete.
void TBadSRepForm::SetPostEnabled(bool On)
{
    if (!FCDS->ControlsDisabled()) BtnPost->setEnabled(On);
}

void TBadSRepForm::SpButtonRefreshClick()
{
    // A running load is not interrupted. The request is only noted, and LoadFinished starts one
    // more load, however many requests came in meanwhile.
    if (FThread) {
        FReloadAgain = true;
        return;
    }
    // The marks belong to the rows about to be replaced.
    FSelection->Clear();
    TDBThread* th = nullptr;
    try {
        th = new TDBThread(true, enUIB);
        const TBadSeriesStatement s = BadSeriesReportStatement(EditMinDate->Value(), EditMaxDate->Value());
        for (const QString& l : s.Lines) th->AddSQL(l);
        for (const auto& p : s.Params) th->SetParam(p.first, p.second);
    } catch (const Exception& e) {
        // The thread has not been started yet, so it is still owned here. The grid and the dataset
        // have not been touched either, and the old rows stay on screen.
        delete th;
        CreateHintE(e.Message(), QString::fromUtf8(kLoadError));
        return;
    }
    // The grid is detached before the dataset closes and stays so until LoadFinished, because the
    // thread fills FCDS in the meantime.
    Grid->SetDataSet(nullptr);
    FCDS->Close();
    // Set before the start: LoadFinished resets this field, and a later assignment could put back
    // a pointer to a finished thread.
    FThread = th;
    StartListThread(this, th, FCDS.get(), QStringLiteral("Идет сбор данных"), kBadSRepFormClass, &TBadSRepForm::LoadFinished);
}

// Takes over when the thread ends. FThread is cleared first, since SpButtonRefreshClick reads it
// as the sign of a running load.
void TBadSRepForm::LoadFinished(TDBThread* Th)
{
    FThread = nullptr;
    try {
        // After a stop or an error the dataset is closed, so that a partly loaded list is not
        // shown as if it were complete.
        if (Th->CheckProgressStopping() || !Th->ExceptionMessage().isEmpty()) {
            FCDS->Close();
        } else if (FCDS->Active()) {
            Grid->SetDataSet(FCDS.get());
            LayGridColumns(Grid,
                           {{"ID", "ID"}, {"DATE_DOC", "Дата"}, {"LETTER", "Письмо"}, {"NAME", "Наименование препарата"},
                            {"SERIA", "Серии"}, {"NAME_PRODUCER", "Производитель"}, {"NAME_SUPPLIER", "Поставщик"},
                            {"QUANTITY_IN", "Поступило"}, {"QUANTITY_IN_DNMR", "Поступило (делитель)"},
                            {"QUANTITY_OUT", "Отправлено"}, {"QUANTITY_OUT_DNMR", "Отправлено (делитель)"},
                            {"NAME_STORAGE", "Склад"}, {"COMMENTS", "Принятые меры"}, {"NAME_COUNTRY", "Страна"}},
                           "NAME");
            TznColumns& cols = Grid->Columns();
            // Columns outside the shown list are hidden but stay in the dataset. Keys such as
            // ID_GOODS must remain there, because EditButtonClick sets them and WriteRow saves
            // them. The columns in ellipsis get a button that leads to EditButtonClick, so a name
            // added there also needs a branch in that method.
            for (int i = 0; i < cols.Count(); ++i) {
                TznColumn* c = cols.Items(i);
                const QString f = c->FieldName().toUpper();
                static const QStringList shown = {"ID", "DATE_DOC", "LETTER", "NAME", "SERIA", "NAME_PRODUCER",
                                                  "NAME_SUPPLIER", "QUANTITY_IN", "QUANTITY_IN_DNMR", "QUANTITY_OUT",
                                                  "QUANTITY_OUT_DNMR", "NAME_STORAGE", "COMMENTS", "NAME_COUNTRY"};
                static const QStringList ellipsis = {"DATE_DOC", "NAME", "NAME_PRODUCER", "NAME_SUPPLIER", "NAME_STORAGE",
                                                     "NAME_COUNTRY"};
                c->SetVisible(shown.contains(f));
                if (ellipsis.contains(f)) c->ButtonStyle = cbsEllipsis;
                // The ID comes from the database through WriteRow and must not be typed in.
                if (f == QLatin1String("ID")) c->ReadOnly = true;
            }
            Grid->ColumnsChanged();
            FCDS->First();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QString::fromUtf8(kEndError));
    }
    if (FReloadAgain) {
        // Reset before the call, otherwise each finished load would start the next one without
        // end.
        FReloadAgain = false;
        SpButtonRefreshClick();
    }
}

// Hands the loaded dataset itself to the report, without a new query, and passes the period's
// dates as report variables.
void TBadSRepForm::BtnPrintClick()
{
    if (!FCDS->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("BadSRep1");
    m.DataSet = FCDS.get();
    m.SetVariable(QStringLiteral("VarMinDate"), Variant::FromDateTime(EditMinDate->Value()));
    m.SetVariable(QStringLiteral("VarMaxDate"), Variant::FromDateTime(EditMaxDate->Value()));
    m.Execute(0);
}

void TBadSRepForm::ActionAddExecute()
{
    if (!FCDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    // Creates the row in memory only. It reaches the database when it is posted.
    FCDS->Insert();
}

// Deletes the marked rows if there are any, otherwise the current one. Either way the stored rows
// go through the BeforeDelete handler.
void TBadSRepForm::ActionDeleteExecute()
{
    if (!FCDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    try {
        const int n = FSelection->SelectionCount();
        if (n > 0) {
            if (Confirm(QStringLiteral("Вы хотите удалить ") + QString::number(n) + QStringLiteral(" записей?")) != 1) return;
            const int recNo = FCDS->RecNo();
            ++NoCheckBeforePostEvent;
            FCDS->CheckBrowseMode();
            --NoCheckBeforePostEvent;
            FCDS->DisableControls();
            try {
                FCDS->First();
                // Delete leaves the cursor on the following row, so Next is called only for rows
                // that are kept. With rows A, B, C and marks on A and B, deleting A makes B
                // current, and a Next there would skip it. The key is read first, because after
                // the delete the current row is another one. If a delete fails, the rows before it
                // are already gone and unmarked, while the rest keep their marks.
                while (!FCDS->Eof()) {
                    const QString key = FCDS->FieldByName(QStringLiteral("ID"))->AsString();
                    if (FSelection->GetIsSelected(key)) {
                        FCDS->Delete();
                        FSelection->SetIsSelected(key, false);
                    } else {
                        FCDS->Next();
                    }
                }
            } catch (...) {
                FCDS->EnableControls();
                throw;
            }
            FCDS->EnableControls();
            // Goes back to the old position within the rows that are left: from row 5 with 3 rows
            // remaining it goes to row 3. The lower bound of 1 covers a position that was not on a
            // row.
            if (!FCDS->IsEmpty()) FCDS->SetRecNo(std::min(std::max(recNo, 1), FCDS->RecordCount()));
            return;
        }
        if (FCDS->IsEmpty()) return;
        if (Confirm(QStringLiteral("Вы хотите удалить запись?")) != 1) return;
        // A new row that was not yet posted is simply cancelled, as it has no stored counterpart.
        if (FCDS->State() == dsInsert) FCDS->Cancel();
        else FCDS->Delete();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

void TBadSRepForm::BtnPostClick()
{
    // Outside edit and insert there is nothing to post.
    if (!FCDS->Active() || (FCDS->State() != dsEdit && FCDS->State() != dsInsert)) return;
    try {
        FCDS->Post();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Copies the current row into a plain record and stores it. An ID of 0 stands for a row not stored
// yet. It runs inside BeforePost, while the row can still be changed. A new column of the journal
// has to be added here too, or its edits will not be saved.
void TBadSRepForm::WriteRow()
{
    TDataSet* d = FCDS.get();
    TBadSeriesReportRow r;
    const Variant id = FieldValue(d, "ID");
    r.ID = id.IsNull() ? 0 : id.ToInt64();
    r.DateDoc = FieldValue(d, "DATE_DOC");
    r.Letter = FieldValue(d, "LETTER");
    r.Name = FieldValue(d, "NAME");
    r.Seria = FieldValue(d, "SERIA");
    r.NameProducer = FieldValue(d, "NAME_PRODUCER");
    r.NameSupplier = FieldValue(d, "NAME_SUPPLIER");
    r.QuantityIn = FieldValue(d, "QUANTITY_IN");
    r.QuantityInDnmr = FieldValue(d, "QUANTITY_IN_DNMR");
    r.QuantityOut = FieldValue(d, "QUANTITY_OUT");
    r.QuantityOutDnmr = FieldValue(d, "QUANTITY_OUT_DNMR");
    r.Comments = FieldValue(d, "COMMENTS");
    r.IDIn = FieldValue(d, "ID_IN");
    r.IDOut = FieldValue(d, "ID_OUT");
    r.NameStorage = FieldValue(d, "NAME_STORAGE");
    r.IDGoods = FieldValue(d, "ID_GOODS");
    r.IDStorage = FieldValue(d, "ID_STORAGE");
    r.IDSupplier = FieldValue(d, "ID_SUPPLIER");
    r.IDProducer = FieldValue(d, "ID_PRODUCER");
    r.IDCountry = FieldValue(d, "ID_COUNTRY");
    r.NameCountry = FieldValue(d, "NAME_COUNTRY");
    const int64_t newId = PostBadSeriesReportRow(DM()->Statements(), r);
    // A new row gets its database ID here, as part of the same post. Later edits then update that
    // row and a delete can find it. An ID that comes back unchanged leaves the field alone.
    if (newId != r.ID) d->FieldByName(QStringLiteral("ID"))->SetValue(Variant(newId));
}

void TBadSRepForm::ActionSelectExecute()
{
    if (!FCDS->Active()) {
        CreateHintW(QStringLiteral("Набор данных не открыт!"));
        return;
    }
    // Changing a mark may post the current row. While the counter is above zero, BeforePost skips
    // WriteRow, so marking does not write to the database. It is a counter and not a flag so that
    // such sections can nest, and the catch block restores it on an error.
    ++NoCheckBeforePostEvent;
    try {
        FSelection->InvertCurrent();
    } catch (...) {
        --NoCheckBeforePostEvent;
        throw;
    }
    --NoCheckBeforePostEvent;
}

namespace {
// Shared body of the three bulk marking actions; Mode decides whether rows are marked, unmarked or
// inverted. It suspends writing just as ActionSelectExecute does.
void MarkAll(TBadSRepForm* F, TDataSet* DS, int Mode)
{
    if (!DS->Active()) {
        CreateHintW(QStringLiteral("Набор данных не открыт!"));
        return;
    }
    ++F->NoCheckBeforePostEvent;
    try {
        F->Selection()->SetSelectionAll(Mode);
    } catch (...) {
        --F->NoCheckBeforePostEvent;
        throw;
    }
    --F->NoCheckBeforePostEvent;
}
}  // namespace

void TBadSRepForm::ActionSelectAllExecute() { MarkAll(this, FCDS.get(), stAll); }
void TBadSRepForm::ActionConvertSelectAllExecute() { MarkAll(this, FCDS.get(), stInvert); }
void TBadSRepForm::ActionDeSelectAllExecute() { MarkAll(this, FCDS.get(), stNone); }

// Fills a field from a dialog, depending on the column whose button was pressed. It changes only
// the row in memory, which is stored on the next post. For references the key and the name are set
// together, so that they cannot drift apart. When the dialog is cancelled the row is left as it
// was.
void TBadSRepForm::EditButtonClick(const QString& FieldName)
{
    if (!FCDS->Active() || FCDS->IsEmpty()) return;
    TDataSet* d = FCDS.get();
    // NULL becomes 0, which ChooseRef takes as "nothing chosen yet", so it then searches by the
    // text in the row.
    auto num = [d](const char* Name) {
        const Variant v = FieldValue(d, Name);
        return v.IsNull() ? int64_t(0) : v.ToInt64();
    };
    // Switches to edit mode on the first value set, not when the dialog opens. A cancelled dialog
    // therefore leaves the save button disabled. Further calls find the row already in edit mode.
    auto set = [d](const char* Name, const Variant& V) {
        if (d->State() != dsEdit && d->State() != dsInsert) d->Edit();
        d->FieldByName(QString::fromLatin1(Name))->SetValue(V);
    };
    auto text = [d](const char* Name) { return FieldValue(d, Name).IsNull() ? QString() : FieldValue(d, Name).ToString(); };
    // Reads one value by id. A missing row and an empty value both come back as NULL, ready to be
    // put into a field.
    auto q = [](const char* Sql, int64_t ID) {
        const Variant v = DM()->Statements().QueryValue(QString::fromLatin1(Sql), {Variant(ID)});
        return v.IsEmptyOrNull() ? Variant::Null() : v;
    };
    const QString f = FieldName.toUpper();
    try {
        if (f == QLatin1String("DATE_DOC")) {
            const Variant cur = FieldValue(d, "DATE_DOC");
            // An empty date opens the dialog on today's date.
            TDateTime dt = cur.IsNull() ? Date() : cur.ToDateTime();
            if (ChooseDate(dt)) set("DATE_DOC", Variant::FromDateTime(dt));
        } else if (f == QLatin1String("NAME")) {
            int64_t id = num("ID_GOODS");
            if (ChooseRef(QStringLiteral("goods"), id, text("NAME"))) {
                set("ID_GOODS", Variant(id));
                set("NAME", q("select name from goods where id = :id", id));
            }
        } else if (f == QLatin1String("NAME_PRODUCER")) {
            int64_t id = num("ID_PRODUCER");
            if (ChooseRef(QStringLiteral("producer"), id, text("NAME_PRODUCER"))) {
                set("ID_PRODUCER", Variant(id));
                set("NAME_PRODUCER", q("select name from producers where id = :id", id));
                // The country follows the producer. If the producer has none, or it is 0, both
                // country fields are cleared, so the country of the previous producer does not
                // remain in the row.
                const Variant c = q("select id_countries from producers where id = :id", id);
                const int64_t country = c.IsNull() ? 0 : c.ToInt64();
                set("ID_COUNTRY", country == 0 ? Variant::Null() : Variant(country));
                set("NAME_COUNTRY", country == 0 ? Variant::Null() : q("select name from countries where id = :id", country));
            }
        } else if (f == QLatin1String("NAME_SUPPLIER") || f == QLatin1String("NAME_STORAGE")) {
            // Suppliers and storages are both read from orgs. They differ in the pair of fields
            // they fill and in the filter that DefaultChooseRef applies.
            const bool storage = f == QLatin1String("NAME_STORAGE");
            int64_t id = num(storage ? "ID_STORAGE" : "ID_SUPPLIER");
            if (ChooseRef(storage ? QStringLiteral("storage") : QStringLiteral("supplier"), id,
                          text(storage ? "NAME_STORAGE" : "NAME_SUPPLIER"))) {
                set(storage ? "ID_STORAGE" : "ID_SUPPLIER", Variant(id));
                set(storage ? "NAME_STORAGE" : "NAME_SUPPLIER", q("select name from orgs where id = :id", id));
            }
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Makes the window known to the program together with its access right. The right's key is written
// twice, in the table and in the form registration, and the two must stay identical for the right
// to govern this form.
void RegisterBadSRepForm()
{
    static const TRightRow rights[] = {
        {"INTEGRATION:BADSERIESREPORT", "Отчет по забракованным сериям (ручной набор)",
         "Доступ к отчету по забракованным сериям (ручной набор)"},
    };
    RegisterRightRows(rights);
    RegisterProjectForm(QStringLiteral("TBadSRepForm"), [](QObject*) -> QObject* { return new TBadSRepForm(); },
                        QStringLiteral("INTEGRATION:BADSERIESREPORT"));
}
