/*
 * Shows the marks of one sheet row and lets them be scanned, typed, counted, cleared and deleted;
 * a second small window lists the users who entered them. A change is prepared as a
 * TInventoryMarkEntry holding the row ID, the loaded list and the sheet's change stamp, and is run
 * through write(). The entry's Refresh callback reads the touched mark or the whole list back from
 * the database and brings the sheet's row up to date. When a change fails, write() reloads the
 * header, the list and the row, so both windows return to the stored state.
 */
#include "inventory/gui/InventarMarksForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "inventory/InventoryCount.h"
#include "inventory/InventoryMarks.h"
#include "inventory/gui/InventarForm.h"
#include "settings/AppIniFile.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include "inventory/gui/InventoryGuiHelpers.h"

namespace {
}  // namespace

TInventarMarksForm::TInventarMarksForm(TInventarForm* Sheet, int64_t RowID)
    : QMainWindow(Sheet, Qt::Window), FSheet(Sheet), FID(RowID), FCDS(std::make_unique<TClientDataSet>())
{
    // The window frees itself once closed, so callers never delete it and must not keep the
    // pointer past a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TInventarMarksForm"));
    resize(900, 420);
    // The three questions are held as replaceable functions; the code below calls these members
    // and not the dialogs directly, so a test can answer without a window opening.
    AskText = [this](const QString& Caption, bool NotEmpty, QString& Text) { return QueryString(Text, Caption, NotEmpty); };
    Confirm = [](const QString& Text, const QString& Ignore, const QString& Ok) { return GetConfirm(Text, Ignore, Ok); };
    ExecFunc = [](QDialog* d) { return d->exec() == QDialog::Accepted; };
    auto* bar = addToolBar(QStringLiteral("ToolBar1"));
    ActionInsert = bar->addAction(QStringLiteral("Добавить"), this, [this] {
        QString code;
        if (AskText(QStringLiteral("Введите код марки"), false, code)) ProcessCode(code);
    });
    ActionInsert->setShortcut(QKeySequence(Qt::Key_Insert));
    ActionDelete = bar->addAction(QStringLiteral("Удалить"), this, [this] { DeleteMarks(); });
    ActionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    ActionClearMarks = bar->addAction(QStringLiteral("Изменить фактическое количество марок"), this, [this] { ClearMarks(); });
    BtnScan = bar->addAction(QStringLiteral("Ввести вручную"), this, [this] {
        QString code;
        if (AskText(QStringLiteral("Введите марку"), true, code)) ProcessCode(code);
    });
    BtnUsers = bar->addAction(QStringLiteral("Пользователи"), this, [this] {
        // Created without a parent and shown non-modally, so it can outlive this window and frees
        // itself on close. ID has to be set before Open(), which uses it as the query parameter.
        auto* u = new TGetInventarUsersForm(nullptr);
        u->setAttribute(Qt::WA_DeleteOnClose);
        u->ID = FID;
        u->Open();
    });
    auto* close = new QAction(this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F11)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    for (auto [a, n] : {std::pair{ActionInsert, "ActionInsert"}, {ActionDelete, "ActionDelete"}, {ActionClearMarks, "ActionClearMarks"},
                        {BtnScan, "BtnScan"}, {BtnUsers, "BtnUsers"}})
        a->setObjectName(QString::fromLatin1(n));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    Grid1 = new TznDBGrid(central);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->SetReadOnly(true);
    Grid1->installEventFilter(this);
    v->addWidget(Grid1, 1);
    LabelRecNo = new QLabel(central);
    v->addWidget(LabelRecNo);
    setCentralWidget(central);
    // Rows are selected by their ID value rather than by position, which is also what
    // DeleteMarks() reads back.
    Selection = new TSelectionRowsHelper(Grid1, QStringLiteral("ID"));
    if (AppIniFile()) Grid1->ColorSelectedBG = AppIniFile()->ColorSelected();
    // Any SGTIN whose text is not exactly 27 characters long is drawn in red: 26 or 28 characters
    // are marked, and so is an empty text.
    Grid1->OnGetCellParams = [](TznDBGrid*, TField* f, TCellFont& font, TColor&, bool) {
        if (f && f->FieldName().compare(QStringLiteral("SGTIN"), Qt::CaseInsensitive) == 0 && f->AsString().size() != 27)
            font.Color = clRed;
    };
    NSelOnepos = new QAction(QStringLiteral("Выделить позицию"), this);
    NSelOnepos->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    connect(NSelOnepos, &QAction::triggered, this, [this] { Selection->InvertCurrent(); });
    NSelAllpos = new QAction(QStringLiteral("Выделить все"), this);
    NSelAllpos->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(NSelAllpos, &QAction::triggered, this, [this] {
        if (FCDS->Active() && Selection->Enabled()) Selection->SetSelectionAll(stAll, QStringLiteral("ID"));
    });
    NSelNonePos = new QAction(QStringLiteral("Снять пометки с выделенных"), this);
    connect(NSelNonePos, &QAction::triggered, this, [this] {
        if (FCDS->Active() && Selection->Enabled()) Selection->SetSelectionAll(stNone, QStringLiteral("ID"));
    });
    NSelInvertPos = new QAction(QStringLiteral("Инвертировать выделенные"), this);
    connect(NSelInvertPos, &QAction::triggered, this, [this] {
        if (FCDS->Active() && Selection->Enabled()) Selection->SetSelectionAll(stInvert, QStringLiteral("ID"));
    });
    for (QAction* a : {NSelOnepos, NSelAllpos, NSelNonePos, NSelInvertPos}) {
        // The shortcuts answer only while the grid or a child of it has the focus, so Ctrl+A
        // elsewhere in the window keeps its usual meaning. For that the actions must be added to
        // the grid itself, and the same list then serves as its context menu.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        Grid1->addAction(a);
    }
    Grid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    Scaner = new TznBarCodeScanerReceiver(this);
    // Scanned codes take the same path as those typed through the toolbar.
    Scaner->OnBarCode = [this](QString& Code) { ProcessCode(Code); };
}

TInventarMarksForm::~TInventarMarksForm()
{
    // The grid is a child widget and is destroyed only after the members, FCDS among them.
    // Detaching it here keeps it from holding a dataset that is already freed.
    if (Grid1) Grid1->SetDataSet(nullptr);
}

void TInventarMarksForm::closeEvent(QCloseEvent* e)
{
    // Totals are recalculated once on leaving, if the sheet does so automatically. An error is
    // swallowed because it must not stop the window from closing.
    if (FSheet && FSheet->AutoShowSumma) {
        try {
            FSheet->ShowSumma();
        } catch (...) {
        }
    }
    QMainWindow::closeEvent(e);
}

void TInventarMarksForm::Refresh(bool RefreshParent, int64_t MarkID)
{
    // Remembers the mark under the cursor, since both branches below move it; 0 means there was
    // none to return to.
    const int64_t current = FCDS->Active() && !FCDS->IsEmpty() ? FCDS->FieldByName(QStringLiteral("ID"))->AsLargeInt() : 0;
    // The order matters: the row ID is the first parameter of the single-mark query and the mark
    // ID the second. The full query takes the row ID alone.
    TVariantDynArray values{Variant(FID)};
    if (MarkID) values.push_back(Variant(MarkID));
    // A single mark can only be merged into a list that is already loaded, so the first call reads
    // everything even when a MarkID is given.
    if (MarkID == 0 || !FCDS->Active()) {
        // The grid is detached while the list is replaced, and the titles, order and widths are
        // set again after it is reattached.
        Grid1->SetDataSet(nullptr);
        DM()->Statements().ReadQuery(FCDS.get(), InventoryMarksSQL(inventoryGuiPow10(), false), {Variant(FID)});
        Grid1->SetDataSet(FCDS.get());
        static const char* const titles[][2] = {
            {"BARCODE", "Марка"}, {"SGTIN", "SGTIN"}, {"BOXNUMBER", "Короб"}, {"BALANCE_PART_TEXT", "По документам"},
            {"BALANCE_REAL_PART_TEXT", "По факту"}, {"NAME_USER", "Пользователь"}};
        int pos = 0;
        for (const auto& t : titles)
            if (TznColumn* c = Grid1->Columns().ColumnByFieldName(QString::fromLatin1(t[0]))) {
                c->Title.Caption = QString::fromUtf8(t[1]);
                c->SetIndex(pos++);
                // pos was already raised on the line above, so it counts the columns placed so
                // far. BARCODE gives 1 and SGTIN 2, both 260 wide; BOXNUMBER gives 3 and gets 110,
                // as do the rest.
                c->SetWidth(pos <= 2 ? 260 : 110);
            }
    } else {
        TClientDataSet one;
        DM()->Statements().ReadQuery(&one, InventoryMarksSQL(inventoryGuiPow10(), true), values);
        const bool there = FCDS->Locate(QStringLiteral("ID"), Variant(MarkID));
        // No row returned means the mark is no longer stored, so it is dropped from the loaded
        // list; otherwise its copy is overwritten, or appended if it is new.
        if (one.IsEmpty()) {
            if (there) FCDS->Delete();
        } else {
            if (there) FCDS->Edit(); else FCDS->Append();
            for (int i = 0; i < one.FieldCount(); ++i)
                if (TField* f = FCDS->FindField(one.Fields(i)->FieldName())) f->SetValue(one.Fields(i)->Value());
            FCDS->Post();
        }
    }
    if (RefreshParent && FSheet) FSheet->RefreshRow(FID);
    // Puts the cursor back on the earlier mark, so a newly scanned one is added without becoming
    // current.
    if (current) FCDS->Locate(QStringLiteral("ID"), Variant(current));
    LabelRecNo->setText(QStringLiteral("Записей: ") + QString::number(FCDS->RecordCount()));
}

void TInventarMarksForm::ProcessCode(QString& Code)
{
    // Gathers what the entry needs to judge a code: the loaded marks, the sheet's stamp, and the
    // goods, barcode and marking flag of the sheet row.
    TInventoryMarkEntry e(FID, FCDS.get());
    if (FSheet) e.Sheet = FSheet->Sheet();
    if (FSheet && FSheet->Table() && FSheet->Table()->Active()) {
        TClientDataSet* t = FSheet->Table();
        const QString order = t->IndexFieldNames();
        const int64_t row = t->IsEmpty() ? 0 : t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        // The sheet may stand on another row by now, so its cursor is moved to this window's row
        // for reading and then put back.
        if (t->Locate(QStringLiteral("ID"), Variant(FID))) {
            e.Row.IDGoods = t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
            e.Row.Barcode = t->FieldByName(QStringLiteral("BarCode"))->AsString();
            e.Row.IsMarking = t->FieldByName(QStringLiteral("Ismarking"))->AsInteger() != 0;
        }
        if (row) t->Locate(QStringLiteral("ID"), Variant(row));
        Q_UNUSED(order);
    }
    e.Confirm = [this](const QString& t) { return Confirm(t, QString(), QString()); };
    e.SoundEvent = [](const QString& s) {
        if (AppIniFile()) AppIniFile()->PlaySound(s);
    };
    // Passing true also re-reads the sheet's row, whose figures depend on the marks.
    e.Refresh = [this](int64_t mark) { Refresh(true, mark); };
    write([&] { e.Process(Code); });
}

// Every change of marks goes through here. An Exception from the change ends here and is not
// passed on, so callers continue after a refusal as they do after a success.
void TInventarMarksForm::write(const std::function<void()>& Change)
{
    try {
        Change();
    } catch (const Exception& ex) {
        // Refused (changed elsewhere since) or failed: the list, the sheet's row and header as stored.
        CreateHintE(ex.Message(), QStringLiteral("Инвентаризация"));
        // The header comes first: it renews the stamp that the next entry takes from Sheet(),
        // without which a further attempt would still carry the old one.
        if (FSheet) FSheet->ReloadAfterRefusal(0);
        // The reload can fail for the same reason as the change, for example a lost connection, so
        // it has its own handler and message.
        try {
            Refresh(true, 0);
        } catch (const Exception& e2) {
            CreateHintE(e2.Message(), QStringLiteral("Инвентаризация"));
        }
    }
}

// Asks for the quantity in an editor placed over the current cell, then stores it for the mark
// under the cursor.
void TInventarMarksForm::EnterPart(const QString& FirstKey)
{
    QString text = FirstKey;
    TRational q;
    int lastKey = 0;
    // Repeats until the text parses as a quantity. A wrong entry is shown again for correction
    // instead of being lost, and cancelling leaves without writing anything.
    for (;;) {
        TGetValStringForm d(Grid1);
        d.Edit->setText(text);
        d.SetCoord(Grid1->viewport(), Grid1->visualRect(Grid1->currentIndex()), true, false);
        if (!ExecFunc(&d)) return;
        text = d.Edit->text();
        lastKey = d.LastKey;
        try {
            q = ParseInventoryQuantity(text);
            break;
        } catch (const Exception& ex) {
            CreateHintW(ex.Message(), QStringLiteral("Неверно введено количество"), 5);
        }
    }
    TInventoryMarkEntry e(FID, FCDS.get());
    if (FSheet) e.Sheet = FSheet->Sheet();
    if (FSheet && FSheet->Table() && FSheet->Table()->Active()) {
        TClientDataSet* t = FSheet->Table();
        const int64_t row = t->IsEmpty() ? 0 : t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (t->Locate(QStringLiteral("ID"), Variant(FID))) e.Row.IDGoods = t->FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt();
        if (row) t->Locate(QStringLiteral("ID"), Variant(row));
    }
    // Refreshes the sheet's row and totals itself, then calls Refresh() with false so that the row
    // is not read a second time.
    e.Refresh = [this](int64_t mark) {
        if (FSheet) {
            FSheet->RefreshRow(FID);
            if (FSheet->AutoShowSumma) FSheet->ShowSumma();
        }
        Refresh(false, mark);
    };
    write([&] { e.SetCountedPart(q); });
    // Refresh() has returned the cursor to the edited mark, so the step is taken from there: Enter
    // or Down goes to the next mark and Up to the previous one, which allows counting down the
    // list without the mouse.
    if (lastKey == Qt::Key_Return || lastKey == Qt::Key_Enter || lastKey == Qt::Key_Down) FCDS->Next();
    else if (lastKey == Qt::Key_Up) FCDS->Prior();
}

bool TInventarMarksForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Typing starts an edit only in the counted column, with the access right and a non-empty
    // list. Other keys pass on to the grid.
    if (Watched == Grid1 && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        TField* f = Grid1->SelectedField();
        const QString text = k->text();
        const bool digit = text.size() == 1 && text.at(0).isDigit();
        if (f && f->FieldName().compare(QStringLiteral("BALANCE_REAL_PART_TEXT"), Qt::CaseInsensitive) == 0 &&
            (digit || k->key() == Qt::Key_Backspace) && CheckAccessRight(QStringLiteral("OPER:INVENTAR:EDITMARKS")) &&
            FCDS->Active() && !FCDS->IsEmpty()) {
            // The key that opened the editor becomes its first character: 7 opens it with "7",
            // while Backspace opens it empty.
            EnterPart(digit ? text : QString());
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TInventarMarksForm::ClearMarks()
{
    if (!FCDS->Active() || FCDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    const int r = Confirm(QStringLiteral("Изменить фактическое наличие марок:"), QStringLiteral("= расчетному"), QStringLiteral("Очистить"));
    // 1 is the "Очистить" button and passes false below; 5 is "= расчетному" and passes true. Any
    // other answer changes nothing.
    if (r != 1 && r != 5) return;
    TInventoryMarkEntry e(FID, FCDS.get());
    if (FSheet) e.Sheet = FSheet->Sheet();
    e.Refresh = [this](int64_t mark) { Refresh(true, mark); };
    // Keeps attached controls from following the list through a change that may touch all of its
    // marks; it must be paired with EnableControls() below.
    FCDS->DisableControls();
    write([&] { e.SetAllCounted(r == 5); });
    FCDS->EnableControls();
}

void TInventarMarksForm::DeleteMarks()
{
    if (!FCDS->Active() || FCDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    // The selected marks are taken if there are any, otherwise the current one. The IDs are
    // collected before the write, because refreshing the list moves its cursor and removes rows.
    QList<int64_t> ids;
    if (Selection->SelectionCount() > 0) {
        if (Confirm(QStringLiteral("Вы хотите удалить выделенные марки из списка?"), QString(), QString()) != 1) return;
        for (qint64 id : Selection->GetSelectionIDInt64Arr()) ids << id;
    } else {
        if (Confirm(QStringLiteral("Вы хотите удалить марку из списка?"), QString(), QString()) != 1) return;
        ids << FCDS->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    }
    TInventoryMarkEntry e(FID, FCDS.get());
    if (FSheet) e.Sheet = FSheet->Sheet();
    e.Refresh = [this](int64_t mark) { Refresh(true, mark); };
    write([&] { e.Delete(ids); });
    // Drops the selection so that IDs of deleted marks do not stay in it and get offered for the
    // next deletion.
    Selection->Clear();
}

TInventarMarksForm* ShowInventarMarks(TInventarForm* Sheet, int64_t RowID)
{
    try {
        // Only direct children are searched, and the result is a separate list. Closing a window
        // defers its deletion to the event loop, so the loop may go on after close().
        for (TInventarMarksForm* w : Sheet->findChildren<TInventarMarksForm*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->ID() == RowID) {
                w->show();
                w->raise();
                w->activateWindow();
                return w;
            }
            w->close();
        }
        auto* w = new TInventarMarksForm(Sheet, RowID);
        TClientDataSet* t = Sheet->Table();
        // The title comes from the sheet's current row, not from a lookup of RowID, so the caller
        // must have the cursor on that row.
        w->setWindowTitle(t->FieldByName(QStringLiteral("ID_GOODS"))->AsString() + QStringLiteral(": ") +
                          t->FieldByName(QStringLiteral("Name"))->AsString());
        // The list is loaded before the window is shown; a failed read is reported and the
        // function returns nullptr.
        w->Refresh(false, 0);
        w->show();
        return w;
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

TGetInventarUsersForm::TGetInventarUsersForm(QWidget* Parent) : QDialog(Parent), FCDS(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("TGetInventarUsersForm"));
    setWindowTitle(QStringLiteral("Пользователи, которые ввели марки в данной позиции"));
    resize(480, 300);
    auto* v = new QVBoxLayout(this);
    Grid = new TznDBGrid(this);
    Grid->SetReadOnly(true);
    v->addWidget(Grid);
    auto* close = new QAction(QStringLiteral("Закрыть окно"), this);
    close->setObjectName(QStringLiteral("ActionClose"));
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QDialog::close);
    addAction(close);
}

TGetInventarUsersForm::~TGetInventarUsersForm()
{
    // As in the marks window, the grid outlives FCDS during destruction and has to let go of it
    // first.
    if (Grid) Grid->SetDataSet(nullptr);
}

void TGetInventarUsersForm::Open()
{
    // A failed query is only reported: the grid stays detached and the window still opens, without
    // rows. Calling Open() again repeats the query for the present ID.
    try {
        Grid->SetDataSet(nullptr);
        DM()->Statements().ReadQuery(FCDS.get(), InventoryMarkUsersSQL(), {Variant(ID)});
        Grid->SetDataSet(FCDS.get());
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    show();
    raise();
}
