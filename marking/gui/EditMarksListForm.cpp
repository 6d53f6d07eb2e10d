/*
 * Edits the marks of one invoice row in a working list, FList, and hands that list to the invoice
 * window on saving. ShowMarksForInvoice describes the row, registers the window in openForms under
 * its owner and calls LoadFromInvoice, which has to come before any editing because it fills the
 * list and resets the changed state. Scanned and typed codes both end in ScannerEvent. Additions
 * and deletions call SetIsDataChanged, which keeps its flag in the enabled state of the Save
 * button, and closeEvent reads that flag to decide whether to ask. Much of the talk with the user
 * goes through FEnv, which SetEnv can replace.
 */
#include "marking/gui/EditMarksListForm.h"

#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/GisMtCodes.h"
#include "datamodule/LookupSql.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The program's questions, alerts and sounds, and the data module's look-ups.
class TProgramMarksEnv : public TRowMarksEnv {
public:
    void Sound(const QString& Event) override
    {
        if (TAppIniFile* ini = AppIniFile()) ini->PlaySound(Event);
    }
    bool Confirm(const QString& Text) override { return GetConfirm(Text) == 1; }
    void Warning(const QString& Text, const QString& Header, int Seconds) override { CreateHintW(Text, Header, Seconds); }
    void Inform(const QString& Text, const QString& Header, int Seconds) override { CreateHint(Text, Header, Seconds); }
    bool AllowCleanSGTIN(const QString& Code) override
    {
        // With no data module the code is allowed, so the missing look-up does not stop a scan.
        return !DM() || TDMLookups(DM()).CheckScanCodeBlockInputCleanSGTIN(Code, true);
    }
    // Errs on the side of checking: without a data module or its ini the answer is true, and only
    // an existing ini can switch the check off.
    bool NeedStatusCheck() override { return !DM() || !DM()->Ini() || DM()->Ini()->MDLPNeedCheckMarksOutInvoices(); }
    int MarkStatus(const QString& Code, int Kind, int64_t BatchRow) override
    {
        // -1 stands for "no data module to ask"; otherwise the number is the look-up's Status
        // converted to int.
        if (!DM()) return -1;
        return int(TDMLookups(DM()).MarkStatus(Code, TMarkType(Kind), false, BatchRow).Status);
    }
};

// One entry per invoice window, so an owner has at most one registered mark window. The QPointer
// turns null by itself when its form is destroyed, so a look-up cannot return a dangling pointer;
// the stale entry itself is removed in the form's destructor.
QHash<IMarksListOwner*, QPointer<TEditMarksListForm>>& openForms()
{
    static QHash<IMarksListOwner*, QPointer<TEditMarksListForm>> forms;
    return forms;
}

}  // namespace

TEditMarksListForm::TEditMarksListForm(IMarksListOwner* Owner, const TMarksRow& Row, QWidget* Parent)
    : QWidget(Parent), FList(DM() ? DM()->FibDB() : nullptr, Owner, Row), FEnv(std::make_unique<TProgramMarksEnv>())
{
    setObjectName(QStringLiteral("EditMarksListForm"));
    setWindowTitle(QStringLiteral("Список марок к данной позиции:"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* v = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    ActionRefresh = bar->addAction(QStringLiteral("Обновить"));
    ActionRefresh->setShortcut(QKeySequence(Qt::Key_F3));
    ActionAdd = bar->addAction(QStringLiteral("Добавить"));
    ActionAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    ActionDelete = bar->addAction(QStringLiteral("Удалить"));
    ActionDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    ActionSelectSSCC = bar->addAction(QStringLiteral("Выделить все с таким же SSCC"));
    ActionClose = bar->addAction(QStringLiteral("Закрыть"));
    ActionClose->setShortcuts({QKeySequence(Qt::Key_F11), QKeySequence(Qt::Key_Escape)});
    for (QAction* a : bar->actions()) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    v->addWidget(bar);

    auto* info = new QGridLayout;
    // Adds a caption and an empty value label next to it, and stores the label through the
    // reference, so one call both lays out a pair and sets the member. A pair takes two grid
    // columns, which is why the second pair of a row starts at column 2.
    auto pair = [&](int Row, int Col, const QString& Caption, QLabel*& Value) {
        info->addWidget(new QLabel(Caption, this), Row, Col);
        Value = new QLabel(this);
        info->addWidget(Value, Row, Col + 1);
    };
    pair(0, 0, QStringLiteral("Документ:"), LabDoc);
    pair(0, 2, QStringLiteral("Штрихкод:"), LabBarcode);
    pair(1, 0, QStringLiteral("Метка поставщика:"), LabSupplierMark);
    pair(1, 2, QStringLiteral("Наша группа:"), LabGroup);
    pair(2, 0, QStringLiteral("Товар:"), LabGoods);
    info->addWidget(new QLabel(QStringLiteral("Единиц:"), this), 3, 0);
    LabCNT = new TZNCurrencyLabel(this);
    LabCNT->setObjectName(QStringLiteral("LabCNT"));
    info->addWidget(LabCNT, 3, 1);
    info->addWidget(new QLabel(QStringLiteral("Марок:"), this), 3, 2);
    LabCNT1 = new TZNCurrencyLabel(this);
    LabCNT1->setObjectName(QStringLiteral("LabCNT1"));
    info->addWidget(LabCNT1, 3, 3);
    v->addLayout(info);

    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    v->addWidget(Grid, 1);
    // The grid is bound before the list is loaded. The field handler set further down needs the
    // GISMT_CHECKED field to exist already at this point, so the list has to define its fields on
    // construction.
    Grid->SetDataSet(&FList.List);
    struct TCol {
        const char* Field;
        const char* Title;
        int Width;
    };
    for (const TCol& c : {TCol{"BARCODE", "Марка", 260}, TCol{"SGTIN", "SGTIN", 200}, TCol{"BOXNUMBER", "Коробка (SSCC)", 140},
                          TCol{"IO_STATUS_TEXT", "Статус", 140}, TCol{"IO_STATUS_DT", "Дата/время изменения статуса", 130},
                          TCol{"SENT_TYPE_TEXT", "Тип доставки", 120}, TCol{"OUT_INVOICE_TEXT", "Расходные накладные", 200},
                          TCol{"GISMT_CHECKED", "Проверка ГИС МТ|Проверено", 70},
                          TCol{"GISMT_CHECK_INFO", "Проверка ГИС МТ|Замечания", 200}}) {
        TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
    // Shows the number as a tick: 1 or more gives "V", while 0 gives an empty cell.
    FList.List.FieldByName(QStringLiteral("GISMT_CHECKED"))->OnGetText = [](TField& F, QString& Text, bool) {
        Text = F.AsInteger() > 0 ? QStringLiteral("V") : QString();
    };
    // Draws an SGTIN in red unless it is exactly 27 characters long: one of 26 turns red, one of
    // 27 keeps the normal colour. F can be null, hence the test before its name is read.
    Grid->OnGetCellParams = [](TznDBGrid*, TField* F, TCellFont& Font, TColor&, bool) {
        if (F && F->FieldName() == QLatin1String("SGTIN") && F->AsString().size() != 27) Font.Color = clRed;
    };
    // Rows are remembered by LOCAL_KEY and not by position, so a selection stays with its marks
    // when the cursor moves. ActionDeleteExecute and SelectSameSSCC rely on the same key.
    Selection = new TSelectionRowsHelper(Grid, QStringLiteral("LOCAL_KEY"));
    auto* menu = new QMenu(this);
    ActionSelectRow = menu->addAction(QStringLiteral("Выделить позицию"));
    ActionSelectRow->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    ActionSelectAll = menu->addAction(QStringLiteral("Выделить все"));
    ActionSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    menu->addAction(ActionSelectSSCC);
    ActionSelectNone = menu->addAction(QStringLiteral("Снять пометки с выделенных"));
    ActionSelectInvert = menu->addAction(QStringLiteral("Инвертировать выделенные"));
    Grid->SetPopupMenu(menu);
    for (QAction* a : {ActionSelectRow, ActionSelectAll}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut with this context works while the focus is in a widget that holds the action.
        // The popup menu does not have the focus during normal work, so the actions are also added
        // to the form itself.
        addAction(a);
    }
    connect(ActionSelectRow, &QAction::triggered, this, [this] { Selection->InvertCurrent(); });
    connect(ActionSelectAll, &QAction::triggered, this, [this] { Selection->SetSelectionAll(stAll); });
    connect(ActionSelectNone, &QAction::triggered, this, [this] { Selection->SetSelectionAll(stNone); });
    connect(ActionSelectInvert, &QAction::triggered, this, [this] { Selection->SetSelectionAll(stInvert); });

    auto* b = new QHBoxLayout;
    b->addStretch();
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    b->addWidget(BtnSave);
    v->addLayout(b);

    connect(ActionRefresh, &QAction::triggered, this, [this] { ActionRefreshExecute(); });
    connect(ActionAdd, &QAction::triggered, this, [this] { ActionAddExecute(); });
    connect(ActionDelete, &QAction::triggered, this, [this] { ActionDeleteExecute(); });
    connect(ActionSelectSSCC, &QAction::triggered, this, [this] { SelectSameSSCC(); });
    connect(ActionClose, &QAction::triggered, this, [this] { close(); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
    FScanner = new TznBarCodeScanerReceiver(this);
    FScanner->OnBarCode = [this](QString& Code) { ScannerEvent(Code); };
    AskCode = [](QString& Code) { return QueryString(Code, QStringLiteral("Введите код марки"), true); };
    AskSaveOnClose = [] {
        // "Сохранить" answers 1, "Не сохранять" 5, cancel 2.
        const int r = GetConfirm(QStringLiteral("Данные по маркам изменены!\r\nСохранить данные?"), QStringLiteral("Не сохранять"),
                                 QStringLiteral("Сохранить"), QStringLiteral("Отмена"), QStringLiteral("СТОП"));
        // Translates the dialog's answers into the ones closeEvent expects. The cancel answer 2
        // must not pass through unchanged, because 2 from this function means "close without
        // saving"; it becomes 0, which keeps the window open.
        return r == 1 ? 1 : r == 5 ? 2 : 0;
    };
    resize(900, 480);
}

TEditMarksListForm::~TEditMarksListForm()
{
    // FList is a member and is destroyed before the child widgets, so the grid has to let go of
    // the list's dataset first.
    Grid->SetDataSet(nullptr);
    auto& forms = openForms();
    // Removes this window's entry and those whose form is already gone. An entry that points to
    // another live window stays: when the owner has meanwhile opened a list for a different row,
    // that newer window remains registered. erase returns the next position, so the iterator
    // advances only in the other branch.
    for (auto it = forms.begin(); it != forms.end();)
        if (it.value().isNull() || it.value() == this) it = forms.erase(it);
        else ++it;
}

// Takes ownership and drops the previous environment. The new one must not be null, since the
// other methods use FEnv without a test.
void TEditMarksListForm::SetEnv(std::unique_ptr<TRowMarksEnv> Env) { FEnv = std::move(Env); }

// The Save button's enabled state is the only record of unsaved changes, so enabling or disabling
// the button elsewhere also changes what closeEvent and BtnSaveClick do.
bool TEditMarksListForm::IsDataChanged() const { return BtnSave->isEnabled(); }

// Besides setting the flag it recounts the marks and recolours both counters, so it has to be
// called after the list has changed, not before.
void TEditMarksListForm::SetIsDataChanged(bool Value)
{
    BtnSave->setEnabled(Value);
    const bool open = FList.List.Active();
    const int count = open ? FList.List.RecordCount() : 0;
    LabCNT1->SetValue(count);
    // Compares as rational numbers, so a fractional quantity does not get rounded into a match: 2
    // marks against 2.5 units is a difference. With quantity 10 and 9 marks both counters are red,
    // and the tenth mark clears them. A list that is not open counts as different.
    const bool differs = !open || TRational(count) != FList.Row().Quantity;
    const QString style = differs ? QStringLiteral("color: red;") : QString();
    LabCNT->setStyleSheet(style);
    LabCNT1->setStyleSheet(style);
}

void TEditMarksListForm::fillLabels()
{
    const TMarksRow& r = FList.Row();
    LabDoc->setText(FList.Incoming() ? QStringLiteral("Приход") : QStringLiteral("Расход"));
    LabBarcode->setText(r.Barcode);
    LabSupplierMark->setText(r.IsMarking ? QStringLiteral("Маркируется") : QStringLiteral("Нет"));
    QString group;
    // The first match wins, so a row flagged for several groups shows the earliest one in this
    // chain. The text group code is consulted last, and a row with no group leaves the label
    // empty.
    if (r.MdlpGroup) group = QStringLiteral("МДЛП");
    else if (r.Egais) group = QStringLiteral("Алкоголь");
    else if (r.EgaisBeer) group = QStringLiteral("Пиво");
    else if (!r.GisMTGroup.isEmpty()) group = TGisMTUtils::GetName(TGisMTUtils::ProductGroups(), r.GisMTGroup, false);
    LabGroup->setText(group);
    QString name;
    if (DM())
        name = LkStr(LkValue(DM()->FibDB(), nullptr, QStringLiteral("select name from goods where id = :id"),
                             {{QStringLiteral("id"), Variant(r.IDGoods)}}));
    // Falls back to the goods number when there is no data module or the query yields no name, so
    // the label still identifies the goods.
    LabGoods->setText(name.isEmpty() ? QString::number(r.IDGoods) : name);
    LabCNT->SetValue(r.Quantity.ToDouble());
}

void TEditMarksListForm::LoadFromInvoice()
{
    FList.Load();
    ActionRefreshExecute();
    fillLabels();
    // Comes last because it counts the loaded marks, and because a newly created Save button is
    // enabled, which would otherwise read as unsaved changes.
    SetIsDataChanged(false);
}

// Warns but does not block: the callers carry on whatever the result, so the marks can still be
// edited and put into the invoice window.
void TEditMarksListForm::reasonCheck()
{
    if (FList.ReasonForbidsMarks())
        FEnv->Warning(QStringLiteral("Расходным накладным с данным основанием запрещено иметь в наличии марки, сохранение накладной "
                                     "будет невозможно"),
                      QStringLiteral("Внимание"), 5);
}

void TEditMarksListForm::ActionRefreshExecute()
{
    FList.Refresh();
    reasonCheck();
}

void TEditMarksListForm::ScannerEvent(QString& Code)
{
    // AddCode decides whether the code joins the list, asking its questions through FEnv. Only an
    // accepted code refreshes the list and marks it as changed; the code is emptied in both cases,
    // so the caller gets nothing back.
    if (FList.AddCode(Code, *FEnv)) {
        FList.Refresh();
        reasonCheck();
        SetIsDataChanged(true);
    }
    Code.clear();
}

void TEditMarksListForm::ActionAddExecute()
{
    // The list decides by looking up access rights through the callback. The test precedes the
    // prompt, so a user without permission is not asked for a code. A typed code then takes the
    // same path as a scanned one.
    if (FList.ManualEntryForbidden([](const QString& Key) { return CheckAccessRight(Key); })) {
        FEnv->Warning(QStringLiteral("Для данного рабочего места запрещен ручной ввод марки"));
        return;
    }
    QString code;
    if (!AskCode || !AskCode(code)) return;
    ScannerEvent(code);
}

void TEditMarksListForm::ActionDeleteExecute()
{
    if (!FList.List.Active() || FList.List.IsEmpty()) {
        FEnv->Warning(QStringLiteral("Таблица пуста"));
        return;
    }
    // With nothing selected the current row is deleted, otherwise the selected rows and not the
    // current one, unless it is among them. The two questions differ so that the user can tell
    // which case applies.
    if (Selection->SelectionCount() == 0) {
        if (!FEnv->Confirm(QStringLiteral("Вы хотите удалить марку из списка?"))) return;
        FList.DeleteCurrent();
    } else {
        if (!FEnv->Confirm(QStringLiteral("Вы хотите удалить выделенные марки из списка?"))) return;
        const QStringList keys = Selection->GetSelectionIDArray();
        FList.DeleteKeys(QSet<QString>(keys.begin(), keys.end()));
        // The selection still holds the keys of the deleted rows, so it is emptied before the next
        // command can use them.
        Selection->Clear();
    }
    SetIsDataChanged(true);
}

void TEditMarksListForm::SelectSameSSCC()
{
    TClientDataSet& l = FList.List;
    if (!l.Active() || l.IsEmpty()) return;
    // Read before the loop moves the cursor. An empty number is refused, since it would otherwise
    // match all the marks that are in no box.
    const QString box = l.FieldByName(QStringLiteral("BOXNUMBER"))->AsString();
    if (box.isEmpty()) {
        CreateHintW(QStringLiteral("Марка не в коробке: у неё нет SSCC"));
        return;
    }
    const TBookmark here = l.GetBookmark();
    // Keeps the grid from following the cursor through the whole list; the bookmark then brings
    // the user back to the starting row. Matching rows are added to the selection, and rows
    // selected earlier stay selected.
    l.DisableControls();
    for (l.First(); !l.Eof(); l.Next())
        if (l.FieldByName(QStringLiteral("BOXNUMBER"))->AsString() == box)
            Selection->SetIsSelected(l.FieldByName(QStringLiteral("LOCAL_KEY"))->AsString(), true);
    l.GotoBookmark(here);
    l.EnableControls();
}

bool TEditMarksListForm::BtnSaveClick()
{
    if (!IsDataChanged()) {
        // Set before close() so that closeEvent lets the window go without asking.
        FClosingSaved = true;
        close();
        return true;
    }
    try {
        TClientDataSet& rows = Owner()->MarksTaThis();
        // Locate runs only when the invoice's cursor stands on another row, and it then moves that
        // cursor to the row of these marks. The first two tests keep FieldByName from reading a
        // closed or empty table.
        const bool found = rows.Active() && !rows.IsEmpty() &&
                           (rows.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger() == IDPrimary() ||
                            rows.Locate(QStringLiteral("IDPRIMARY"), Variant(IDPrimary())));
        if (!found) {
            FEnv->Warning(QStringLiteral("Не могу найти запись в накладной, для которой вводились эти марки"));
            return false;
        }
        reasonCheck();
        // A refusal or an exception leaves the changed flag set and the window open, so the
        // entered marks are not lost and the user can try again.
        if (!FList.Save()) {
            FEnv->Warning(QStringLiteral("Не могу найти запись в накладной, для которой вводились эти марки"));
            return false;
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при сохранении марок в накладной"));
        return false;
    }
    SetIsDataChanged(false);
    FClosingSaved = true;
    close();
    return true;
}

void TEditMarksListForm::closeEvent(QCloseEvent* Event)
{
    if (!FClosingSaved && IsDataChanged()) {
        // Without a question handler the changes are dropped, as for answer 2.
        const int answer = AskSaveOnClose ? AskSaveOnClose() : 2;
        if (answer == 1) {
            // A failed save has to cancel the closing, or the window would disappear together with
            // the marks that did not reach the invoice.
            if (!BtnSaveClick()) Event->ignore();
            return;  // a successful save closed the window already
        }
        if (answer != 2) {
            Event->ignore();
            return;
        }
        // Drops the flag directly, without a recount, so a further close event does not ask about
        // changes the user has just given up.
        BtnSave->setEnabled(false);
    }
    Event->accept();
}

TEditMarksListForm* MarksListFormOf(IMarksListOwner* Owner)
{
    // value() returns a null pointer for an unknown owner and, unlike operator[], adds no entry.
    TEditMarksListForm* f = openForms().value(Owner);
    return f;
}

TEditMarksListForm* ShowMarksForInvoice(QWidget* OwnerForm, bool IsMarking, const TRational& Quantity, int IDPrimary,
                                        int64_t IDGoods, const QString& Barcode, const QString& GTIN)
{
    // A null window fails the cast as well. This error is raised outside the try block and so
    // reaches the caller, while later ones are shown as a message and give nullptr.
    auto* owner = dynamic_cast<IMarksListOwner*>(OwnerForm);
    if (!owner) throw Exception(QStringLiteral("pOwnerForm должен быть накладной (процедура ShowMarksForInvoice)"));
    if (TEditMarksListForm* f = MarksListFormOf(owner)) {
        if (f->IDPrimary() == IDPrimary) {
            f->show();
            f->raise();
            f->activateWindow();
            return f;
        }
        f->close();
        // Deletion on close is deferred, so after a successful close f is still valid and
        // registered but hidden. If it is still visible, closeEvent refused, and the new list must
        // not open over it.
        if (MarksListFormOf(owner) == f && f->isVisible()) return nullptr;  // the user kept its changes
    }
    try {
        TMarksRow row;
        row.IDPrimary = IDPrimary;
        row.IDGoods = IDGoods;
        row.IsMarking = IsMarking;
        row.Quantity = Quantity;
        row.Barcode = Barcode;
        row.GTIN = GTIN;
        if (!owner->MarksIsIncoming()) {
            TClientDataSet c;
            // The search runs on a cloned cursor, so the invoice window's own current row does not
            // move. If the row is not found, BatchRow keeps its default.
            c.CloneCursor(&owner->MarksTaThis(), true);
            if (c.Locate(QStringLiteral("IDPRIMARY"), Variant(IDPrimary)))
                row.BatchRow = c.FieldByName(QStringLiteral("ID_IN_INVOICES_ROWS"))->AsLargeInt();
        }
        ReadMarksRowGoods(row);
        auto* f = static_cast<TEditMarksListForm*>(
            ShowChildForm([owner, &row] { return static_cast<QWidget*>(new TEditMarksListForm(owner, row)); }, nullptr, false));
        // Replaces the entry of a window just closed for another row. That window's later
        // destructor compares pointers and leaves this new entry alone.
        openForms().insert(owner, f);
        // The list works on the invoice window's data: it goes with that window.
        QObject::connect(OwnerForm, &QObject::destroyed, f, &QObject::deleteLater);
        f->LoadFromInvoice();
        ApplyChildFormStyle(f);
        f->show();
        return f;
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return nullptr;
    }
}
