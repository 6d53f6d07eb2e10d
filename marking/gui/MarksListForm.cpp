/*
 * Loads a list of marks on a background thread, shows it in a read-only grid with a log below, and
 * gives its rows to menu commands, colour rules and the barcode scanner. BuildCommon creates the
 * grid, the selection helper and the scanner, so it has to run before StartList. StartList drops
 * the old table and lets the thread fill a new one; finish, called when the thread ends, attaches
 * that table to the grid or discards it after an error or a stop. Rows are addressed by the text
 * of their ID field, which lets the current row survive reloads and walks.
 */
#include "marking/gui/MarksListForm.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/IniControls.h"
#include "datamodule/MdlpCodes.h"
#include "db/DBThread.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "goods/gui/ListThread.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "mdlp/gui/MdlpDialogs.h"
#include "core/gui/FormUtils.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpQueryForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QFormLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

// The window deletes itself when closed, so no pointer to it may be used after that. The tabs stay
// empty until BuildCommon fills them. Confirm is a replaceable function: ChangeAcceptType and the
// run dialogs ask through it, so replacing it changes the questions of both.
TMarksListForm::TMarksListForm(const QString& ClassName, const QString& Caption, QWidget* Parent)
    : QMainWindow(Parent), FClassName(ClassName)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(ClassName);
    setWindowTitle(Caption);
    resize(1180, 640);
    ToolBar1 = addToolBar(QStringLiteral("Команды"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    Pages = new QTabWidget(this);
    setCentralWidget(Pages);
    Confirm = [](const QString& Text) { return GetConfirm(Text) == 1; };
}

namespace {

// The window's dialogs, log and wait window for a run.
class TFormRunUI : public IInMarksRunUI {
public:
    // Keeps a plain pointer to the form, so this object must not outlive the window that made it.
    TFormRunUI(TMarksListForm* F, bool CanStop) : m_form(F), m_canStop(CanStop) {}
    bool Confirm(const QString& Text) override { return m_form->Confirm(Text); }
    bool AskOperDT(TDateTime& Value) override
    {
        // Zero means no date was chosen yet; the dialog then starts from the current time, while a
        // date set earlier is kept as the starting value.
        if (Value == 0) Value = Now();
        return QueryDateTime(Value, QStringLiteral("Укажите дату и время операции (локальные)"),
                             QStringLiteral("Укажите дату и время операции (локальные)"));
    }
    bool AskRefusalReason(QString& Value) override { return QueryString(Value, QStringLiteral("Укажите причину отказа"), true); }
    bool AskWithdrawalReason(QString& Value) override
    {
        return QueryMDLPWithdrawalReason(
            Value, QStringLiteral("Основание в приходе не является возвратным,\r\nнеобходимо указать причину вывода из оборота вручную"), m_form);
    }
    bool Ask702(int& ReceiveType, TDateTime& OperDT, bool AskDate) override
    {
        // The type passes through a 16-bit copy, so it has to fit that range. It is written back
        // even when the dialog is cancelled; callers rely on the returned flag, not on an
        // unchanged value.
        int16_t t = int16_t(ReceiveType);
        const bool ok = Query702TypeAndODT(t, OperDT, AskDate, m_form);
        ReceiveType = t;
        return ok;
    }
    void Log(const QString& Text, bool Warning, bool Error) override { m_form->AddLog(Text, Warning, Error); }
    void DocumentSent() override { CreateHint(QStringLiteral("Дождитесь тикета"), QStringLiteral("Документ сформирован и отправлен")); }
    void BeginWait(const QString& Text, int Max) override
    {
        // A second BeginWait replaces the window of the first. Before BeginWait and after EndWait
        // there is no window: StepWait then does nothing and Stopped answers false.
        m_wait = std::make_unique<TMyWait>(Text, m_form, m_form, m_canStop, true);
        m_wait->SetProgressBounds(0, Max);
    }
    void StepWait() override
    {
        if (m_wait) m_wait->IncProgress();
    }
    void EndWait() override { m_wait.reset(); }
    bool Stopped() override { return m_wait && m_wait->Stopped(); }

private:
    TMarksListForm* m_form;
    bool m_canStop;
    std::unique_ptr<TMyWait> m_wait;
};

}  // namespace

// Makes the row of each key current and calls Visit, in the order of Keys; keys no longer in the
// table are skipped. Visit reads the row through the table or Value(). The table must exist, as it
// is used without a check.
void TMarksListForm::WalkKeys(const QStringList& Keys, const std::function<void()>& Visit)
{
    const QString keep = CurrentKey();
    // Keeps the grid from following the cursor through the visited rows; EnableControls below has
    // to pair with it.
    Table()->DisableControls();
    for (const QString& k : Keys)
        if (LocateKey(k)) Visit();
    LocateKey(keep);
    Table()->EnableControls();
}

// Runs over the whole table, not just the marked rows, and calls Pred with each row current. With
// 5 rows of which 2 satisfy Pred it returns 2, and 0 for an empty table. Pred must not move the
// cursor, or rows would be skipped or counted twice.
int TMarksListForm::CountRows(const std::function<bool()>& Pred)
{
    TClientDataSet* t = Table();
    const QString keep = CurrentKey();
    int n = 0;
    t->DisableControls();
    for (t->First(); !t->Eof(); t->Next())
        if (Pred()) ++n;
    // The loop ends past the last row, so the user's row has to be found again by its key.
    LocateKey(keep);
    t->EnableControls();
    return n;
}

QAction* TMarksListForm::NewAction(const char* Name, const QString& Caption, std::function<void()> F)
{
    auto* a = new QAction(Caption, this);
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this, std::move(F));
    // Adding the action to the window itself lets its shortcut work even when it is in no menu or
    // toolbar.
    addAction(a);
    return a;
}

// A null entry in Items becomes a separator. The menu is returned so that the caller can extend it
// or set its default action.
QMenu* TMarksListForm::AddDropdownButton(const char* Name, const QString& Caption, const QList<QAction*>& Items)
{
    auto* menu = new QMenu(this);
    for (QAction* a : Items)
        if (a) menu->addAction(a);
        else menu->addSeparator();
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(Caption);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    connect(b, &QToolButton::clicked, this, [menu] {
        // The default action is looked up at each click, so one set after this call still counts.
        // Without one, the first entry that is not a separator runs: for {null, A, B} that is A.
        QAction* d = menu->defaultAction();
        if (!d)
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) {
                    d = a;
                    break;
                }
        if (d) d->trigger();
    });
    ToolBar1->addWidget(b);
    return menu;
}

std::unique_ptr<IInMarksRunUI> TMarksListForm::NewRunUI(bool CanStop) { return std::make_unique<TFormRunUI>(this, CanStop); }

// Steps the acceptance type of one mark to its next value, in the database first and then in the
// loaded row. One refused question stops it before anything is changed. The new value goes into
// the current row, so MarkID must be the id of that row.
void TMarksListForm::ChangeAcceptType(const QString& MarksTable, int64_t MarkID, const QStringList& Questions)
{
    try {
        for (const QString& q : Questions)
            if (!Confirm(q)) {
                AddLog(QStringLiteral("Запрос остановлен пользователем"), true);
                return;
            }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Variant v;
        try {
            // The decode makes a cycle: 0 becomes 1, 1 becomes null, and null falls to the default
            // 0. The step is taken from the stored value, not the one on screen, and "returning"
            // brings back the result. The table name is joined into the text because SQL cannot
            // bind a name as a parameter.
            v = DM()->ExecSQL(QStringLiteral("update ") + MarksTable +
                                  QStringLiteral(" set sent_type = decode(sent_type,0,1,1,null,0) where id = :id returning sent_type"),
                              TVariantDynArray{Variant(MarkID)}, nullptr);
        } catch (...) {
            // Override cursors are stacked in Qt, so the one set above has to be removed on the
            // error path too, or the application would keep the wait cursor.
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        TClientDataSet* t = Table();
        // Writing the returned value into the loaded row updates the grid without running the list
        // query again.
        t->Edit();
        t->FieldByName(QStringLiteral("SENT_TYPE"))->SetValue(v);
        const QString name = v.IsNull() ? QString() : TMDLPUtils::GetSentTypeText(int(v.ToInt64()));
        // A type without a text is stored as null, not as an empty string.
        t->FieldByName(QStringLiteral("SENT_TYPE_NAME"))->SetValue(name.isEmpty() ? Variant::Null() : Variant(name));
        t->Post();
        CreateHintI(QStringLiteral("Статус изменен на \"") +
                    (v.IsNull() ? QStringLiteral("Не указано") : v.ToInt64() != 0 ? QStringLiteral("Обратный акцепт") : QStringLiteral("Прямой акцепт")) +
                    u'"');
    } catch (const Exception& e) {
        AddLog(QStringLiteral("Ошибка: ") + e.Message(), false, true);
    }
}

// The thread writes into FTable, so it has to end before the members are destroyed. OnTerminate is
// cleared so that finish is not called on a window being torn down, and wait() blocks until the
// thread has stopped.
TMarksListForm::~TMarksListForm()
{
    if (FThread) {
        FThread->Terminate();
        FThread->OnTerminate = nullptr;
        FThread->wait();
    }
    // The grid is a child widget and is destroyed after FTable, so it must let go of the table
    // first.
    if (Grid5) Grid5->SetDataSet(nullptr);
}

// The tab order is fixed: data 0, filter 1, colours 2. BarCodeReceived and finish use these
// numbers, so a tab inserted before them would break both. With a null ColourPage the standard
// page of four colours is made.
void TMarksListForm::BuildCommon(QWidget* FilterPage, const QString& FilterCaption, QWidget* ColourPage)
{
    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("PanelSum"));
    Grid5 = new TznDBGrid;
    Grid5->setObjectName(QStringLiteral("Grid5"));
    Grid5->SetReadOnly(true);
    MemoLog = new QPlainTextEdit;
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    split->addWidget(Grid5);
    split->addWidget(MemoLog);
    // Extra height is shared 4 to 1 between grid and log: of 100 added pixels the grid gets about
    // 80.
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    Pages->addTab(split, QStringLiteral("Данные"));
    Pages->addTab(FilterPage, FilterCaption);

    QWidget* colours = ColourPage ? ColourPage : Colours.MakePage({QStringLiteral("-карточки, поступившие по возврату от покупателя: шрифт"),
                                         QStringLiteral("-карточки, поступившие по возврату от покупателя: фон"),
                                         QStringLiteral("-карточки, поступившие по перебросу: шрифт"),
                                         QStringLiteral("-карточки, поступившие по перебросу: фон")},
                                        this, [this] { ApplyColours(); });
    Pages->addTab(colours, QStringLiteral("Визуальные"));

    // The colour rules in their order; the selection helper installed after
    // this handler paints marked rows ("SELECTED") before it runs.
    Grid5->OnGetCellParams = [this](TznDBGrid*, TField* F, TCellFont& Font, TColor& Background, bool) {
        // A cell without a field or dataset keeps the grid's own look, since PaintCell reads other
        // fields of the same row.
        if (F && F->DataSet()) PaintCell(F, Font, Background);
    };
    Grid5->SetShowColumnProperty(QStringLiteral("IDS"), QString(), 0, TColor(0xFF), clNone);
    TAppIniFile* ini = AppIniFile();
    // Without an ini file the grid's own selection colours are used.
    Grid5->SetShowColumnProperty(QStringLiteral("SELECTED"), QString(), ini ? ini->ColorSelected() : Grid5->ColorSelected,
                                 ini ? ini->ColorSelectedBG() : Grid5->ColorSelectedBG, false);
    // Marks are kept by ID, the same field CurrentKey and LocateKey use, so marked keys can be
    // passed straight to WalkKeys.
    Selection = new TSelectionRowsHelper(Grid5, QStringLiteral("ID"));
    znBarCodeScanerReceiver1 = new TznBarCodeScanerReceiver(this);
    // Code is passed by reference: the handler clears it once the scan is used up.
    znBarCodeScanerReceiver1->OnBarCode = [this](QString& Code) { BarCodeReceived(Code); };
}

// Applies the rules from top to bottom, so their order matters where several fit one cell. The
// names given to Apply must match those registered on the grid by BuildCommon and
// TReturnTransferColours::Apply.
void TMarksListForm::PaintCell(TField* F, TCellFont& Font, TColor& Background) const
{
    TCellPaint p(Grid5->ShowColumnProperties(), F, Background, Font);
    const QString name = F->FieldName().toUpper();
    // An SGTIN of any length other than 27 is marked, an empty one included.
    if (name == QStringLiteral("SGTIN") && F->AsString().size() != 27) Font.Color = 0xFF;
    const int type = int(p.Num("INVOICE_TYPE"));
    // Type 2 takes the return colours and 1 the transfer colours; other types get neither.
    if (type == 2) p.Apply("ReturnReasons");
    else if (type == 1) p.Apply("TransferReasons");
    if ((name == QStringLiteral("SENDER_STORAGE_ID") || name == QStringLiteral("SENDER_ID") || name == QStringLiteral("RECEIVER_STORAGE_ID") ||
         name == QStringLiteral("RECEIVER_ID")) &&
        F->AsString().isEmpty())
        p.Apply("IDS");
    // An empty barcode is marked only if the row has no SGTIN and no box number either, that is,
    // when nothing identifies the goods. A row with just a box number stays plain.
    if (name == QStringLiteral("BARCODE") && p.Empty("BARCODE") && p.Empty("SGTIN") && p.Empty("BOXNUMBER")) p.Apply("IDS");
}

// Captions must come in the order of boxes: return font, return background, transfer font,
// transfer background. A missing caption gives an empty label. The page owns the colour boxes; the
// fields only point to them.
QWidget* TReturnTransferColours::MakePage(const QStringList& Captions, QObject* Context, std::function<void()> Changed)
{
    auto* page = new QWidget;
    auto* cf = new QFormLayout(page);
    TColorBox** boxes[] = {&ReturnFont, &ReturnBG, &TransferFont, &TransferBG};
    const TColor defaults[] = {clWindowText, 0xE0E0FF, clWindowText, 0xE0FFE0};
    for (int i = 0; i < 4; ++i) {
        auto* b = new TColorBox(page);
        b->SetSelected(defaults[i]);
        cf->addRow(Captions.value(i), b);
        // Connected after the default is set, so building the page does not call Changed. Context
        // ends the connection when it is destroyed.
        QObject::connect(b, &QComboBox::currentIndexChanged, Context, Changed);
        *boxes[i] = b;
    }
    return page;
}

// Does nothing until MakePage has created the boxes. Setting the same property names again
// replaces the colours PaintCell uses, and the viewport update redraws the visible rows with them.
void TReturnTransferColours::Apply(TznDBGrid* Grid) const
{
    if (!Grid || !ReturnFont) return;
    Grid->SetShowColumnProperty(QStringLiteral("ReturnReasons"), QString(), ReturnFont->Selected(), ReturnBG->Selected(), false);
    Grid->SetShowColumnProperty(QStringLiteral("TransferReasons"), QString(), TransferFont->Selected(), TransferBG->Selected(), false);
    Grid->viewport()->update();
}

void TReturnTransferColours::Read(const QString& Section)
{
    TAppIniFile* ini = AppIniFile();
    if (!ini || !ReturnFont) return;
    // The present colour serves as the default, so a key missing from the section leaves its box
    // as it was. The key names have to stay equal to those in Write.
    for (auto [b, name] : {std::pair{ReturnFont, "ColorReturnFont"}, {ReturnBG, "ColorReturnBG"}, {TransferFont, "ColorTransferFont"},
                           {TransferBG, "ColorTransferBG"}})
        b->SetSelected(TColor(ini->ReadInt64(Section, QString::fromLatin1(name), int64_t(b->Selected()))));
}

void TReturnTransferColours::Write(const QString& Section) const
{
    TAppIniFile* ini = AppIniFile();
    if (!ini || !ReturnFont) return;
    for (auto [b, name] : {std::pair{ReturnFont, "ColorReturnFont"}, {ReturnBG, "ColorReturnBG"}, {TransferFont, "ColorTransferFont"},
                           {TransferBG, "ColorTransferBG"}})
        ini->WriteInt64(Section, QString::fromLatin1(name), int64_t(b->Selected()));
}

// The actions use Selection when triggered, so BuildCommon must have run by then. Marking needs an
// open table, while removing marks works without one.
void TMarksListForm::SelectionMenu(QMenu* Menu)
{
    auto add = [&](const char* Name, const QString& Caption, std::function<void()> F) {
        QAction* a = Menu->addAction(Caption, this, std::move(F));
        a->setObjectName(QString::fromLatin1(Name));
    };
    add("NSelectOne", QStringLiteral("Выделить позицию"), [this] {
        if (TableOpen() && !FTable->IsEmpty()) Selection->InvertCurrent();
    });
    add("NSelAllPos", QStringLiteral("Выделить все"), [this] {
        if (TableOpen()) Selection->SetSelectionAll(stAll);
    });
    add("NSelNonePos", QStringLiteral("Снять пометки с выделенных"), [this] { Selection->SetSelectionAll(stNone); });
    add("NSelInvertPos", QStringLiteral("Инвертировать выделенные"), [this] {
        if (TableOpen()) Selection->SetSelectionAll(stInvert);
    });
}

// False before the first load, after a failed one, and while the table exists but is not yet
// active.
bool TMarksListForm::TableOpen() const { return FTable && FTable->Active(); }

bool TMarksListForm::CheckTableHasRows()
{
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FTable->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return false;
    }
    return true;
}

// The line goes to the log whichever flags are set; the flags add a pop-up hint. Before
// BuildCommon there is no memo, and only the hints appear.
void TMarksListForm::AddLog(const QString& Value, bool ShowWarning, bool ShowError)
{
    if (MemoLog)
        MemoLog->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy HH:mm:ss")) + QStringLiteral(": ") + Value);
    if (ShowWarning) CreateHintW(Value);
    if (ShowError) CreateHintE(Value);
}

QString TMarksListForm::LogText() const { return MemoLog ? MemoLog->toPlainText() : QString(); }

// An empty string means there is no current row; RowKeys and StartList test for it.
QString TMarksListForm::CurrentKey() const
{
    if (!TableOpen() || FTable->IsEmpty()) return QString();
    return FTable->FieldByName(QStringLiteral("ID"))->AsString();
}

// Commands work on the marked rows if there are any, otherwise on the current row. The list is
// empty only when neither exists.
QStringList TMarksListForm::RowKeys() const
{
    if (Selection && Selection->SelectionCount() > 0) {
        // The selected keys in ascending text order, whatever order they were marked in.
        QStringList keys = Selection->GetSelectionIDArray();
        // Ids are compared as text, so "10" comes before "9".
        keys.sort();
        return keys;
    }
    const QString k = CurrentKey();
    return k.isEmpty() ? QStringList() : QStringList{k};
}

bool TMarksListForm::LocateKey(const QString& Key)
{
    return TableOpen() && FTable->Locate(QStringLiteral("ID"), Variant(Key));
}

// A closed table, an empty one, a missing column and a null value all give Null, so lists with
// different columns can share the commands below.
Variant TMarksListForm::Value(const char* Field) const
{
    if (!TableOpen() || FTable->IsEmpty()) return Variant::Null();
    TField* f = FTable->FindField(QString::fromLatin1(Field));
    return f ? f->Value() : Variant::Null();
}

// The parent organisation wins unless it is null or 0; then the storage id is taken. Parent 0 with
// storage 15 gives 15, and both null give 0.
int64_t TMarksListForm::RowOrg() const
{
    const Variant parent = Value("ID_PARENT_ORG");
    if (!parent.IsNull() && parent.ToInt64() != 0) return parent.ToInt64();
    const Variant storage = Value("ID_STORAGE");
    return storage.IsNull() ? 0 : storage.ToInt64();
}

void TMarksListForm::OpenLastDocument(bool Original)
{
    if (!CheckTableHasRows()) return;
    const Variant v = Value("IO_LAST_DOCUMENT_ID");
    const QString doc = v.IsNull() ? QString() : v.ToString().trimmed();
    if (doc.isEmpty()) {
        CreateHintW(QStringLiteral("Нет последнего документа"));
        return;
    }
    const Variant io = Value("IO_LAST_IO_TYPE");
    // A missing type counts as incoming, the same as 0; any other value opens the outgoing
    // document.
    const bool incoming = io.IsNull() || io.ToInt64() == 0;
    if (!Original) incoming ? (void)ShowMDLPIncomeDoc(0, false, doc) : (void)ShowMDLPOutcomeDoc(0, false, doc);
    else {
        // Only the original document needs an organisation; the other calls pass 0 and the
        // document id.
        const int64_t org = RowOrg();
        incoming ? (void)ShowMDLPIncomeOriginalDoc(org, false, doc) : (void)ShowMDLPOutcomeOriginalDoc(org, false, doc);
    }
}

void TMarksListForm::OpenSSCCRegistry(bool Public)
{
    if (!CheckTableHasRows()) return;
    const Variant v = Value("BOXNUMBER");
    const QString box = v.IsNull() ? QString() : v.ToString().trimmed();
    if (box.isEmpty()) {
        CreateHintW(QStringLiteral("SSCC пуст в этой таблице"));
        return;
    }
    const int64_t org = RowOrg();
    Public ? (void)ShowMDLPQuerySSCCPublic(box, org) : (void)ShowMDLPQuerySSCC(box, org);
}

void TMarksListForm::OpenOurSGTINRegistry(const QString& List, int64_t Org)
{
    // The registry window is created by its class name, and null means this project does not have
    // it. Its controls are also found by object name, and one that is not found is skipped.
    QWidget* w = CreateProjectForm(QStringLiteral("TMDLPSGTINSForm"), nullptr);
    if (!w) {
        CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
        return;
    }
    ApplyChildFormStyle(w);
    // If Org is not in the list, findData gives -1 and the box is left with no organisation
    // selected.
    if (auto* c = w->findChild<QComboBox*>(QStringLiteral("EditMainOrg"))) c->setCurrentIndex(c->findData(QVariant::fromValue<qlonglong>(Org)));
    w->show();
    // The codes have to be in the field before ActionOpen is triggered below.
    if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("EditSGTIN"))) e->setText(List);
    if (auto* a = w->findChild<QAction*>(QStringLiteral("ActionOpen"))) a->trigger();
}

// SGTIN is tried before SSCC, so a code that yields both fills the SGTIN filter. A window without
// the matching field skips that kind. The new code replaces the field's text, and false means the
// scan was not used.
bool TMarksListForm::ScanIntoFilters(const QString& Code)
{
    const QString sgtin = TMDLPUtils::ExtractSGTIN(Code);
    if (!sgtin.isEmpty() && ScanSGTIN) {
        ScanSGTIN->setText(sgtin);
        CreateHint(QStringLiteral("Добавлен SGTIN в поле фильтра по SGTIN"));
        return true;
    }
    const QString sscc = TMDLPUtils::ExtractSSCC(Code);
    if (!sscc.isEmpty() && ScanSSCC) {
        ScanSSCC->setText(sscc);
        CreateHint(QStringLiteral("Добавлен SSCC в поле фильтра по SSCC"));
        return true;
    }
    return false;
}

void TMarksListForm::AddDefaultColumns(std::initializer_list<TDefaultColumn> Columns)
{
    for (const TDefaultColumn& c : Columns) {
        TznColumn* col = Grid5->Columns().Add(QString::fromLatin1(c.Field));
        // Titles are read as UTF-8 because they may hold Cyrillic, while field names are plain
        // Latin.
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
}

// What a scan does depends on the open tab. On the filter tab it is cleared only if a filter took
// it, on the data tab it is always used up, and on other tabs it stays untouched.
void TMarksListForm::BarCodeReceived(QString& Code)
{
    if (Pages->currentIndex() == 1) {
        if (ScanIntoFilters(Code)) Code.clear();
        return;
    }
    if (Pages->currentIndex() != 0) return;
    // The copy is needed because clearing Code also clears the caller's string, and the search
    // below still uses the text.
    const QString code = Code;
    Code.clear();
    if (!TableOpen()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (!FTable->Locate(QStringLiteral("BARCODE"), Variant(code))) CreateHintW(QStringLiteral("Код не найден в данном списке"));
}

void TMarksListForm::StartList(TMarksListQuery Query, const QString& ShowErrorHeader)
{
    // One load at a time: a second call is ignored, since the running thread still writes into
    // FTable.
    if (FThread) return;
    const QString keep = CurrentKey();
    // The grid has to be detached before FTable is replaced, because the assignment destroys the
    // old table.
    Grid5->SetDataSet(nullptr);
    Selection->Clear();
    FTable = std::make_unique<TClientDataSet>();
    const qint64 start = qint64(GetTickCount64());
    TDBThread* th = NewListQueryThread(Query.SQL, Query.Params, FTable.get(), Query.WaitText, this,
                                       [this, keep, start, ShowErrorHeader](TDBThread* t) { finish(t, keep, start, ShowErrorHeader); },
                                       FClassName);
    th->IDArr = Query.IDArr;
    if (!keep.isEmpty()) th->SetParam(QStringLiteral("CurrID"), Variant(keep));
    th->SetParam(QStringLiteral("StartTC"), Variant(int64_t(start)));
    if (Query.PostRecord) {
        // The hook is copied into the lambda because Query is gone when this method returns, while
        // the thread calls it for later records.
        auto hook = Query.PostRecord;
        th->OnPostRecord = [hook](TDBThread*, TDataSet* D) { hook(D); };
    }
    // "Записей прочитано: n (the row's date)", on the thread.
    th->OnSetProgressTextAdvancedFunc = [](TDBThread* T, TFbQuery* Q) {
        // The record being read is not yet in the table, hence the 1: with 99 rows stored the text
        // says 100.
        const int n = T->ReturnData() ? T->ReturnData()->RecordCount() + 1 : 0;
        const Variant d = Q->FieldByName(QStringLiteral("DATE_DOC"));
        return QStringLiteral("Записей прочитано: ") + QString::number(n) + QStringLiteral(" (") +
               (d.IsNull() ? QString() : DateTimeToQDate(d.ToDouble()).toString(QStringLiteral("dd.MM.yyyy"))) + u')';
    };
    // Tabs and toolbar stay disabled until finish, so the filters and commands cannot be used
    // during the load.
    Pages->setEnabled(false);
    for (QAction* a : ToolBar1->actions()) a->setEnabled(false);
    // Set before Start, so finish cannot clear FThread first and have it overwritten with an ended
    // thread.
    FThread = th;
    th->Start();
}

// Changes only the shown text, so filters and commands still read the stored values. Optional
// columns are looked up with FindField and skipped if absent. A flag of 1 shows as a letter and
// other values show nothing.
void SetMarksListDisplay(TClientDataSet* Table)
{
    if (TField* m = Table->FindField(QStringLiteral("ISMARKING")))
        m->OnGetText = [](TField& F, QString& Text, bool) { Text = F.AsInteger() == 1 ? QStringLiteral("M") : QString(); };
    for (const char* n : {"ISNARCOTIC", "ISPRECURSOR"})
        if (TField* m = Table->FindField(QString::fromLatin1(n)))
            m->OnGetText = [](TField& F, QString& Text, bool) { Text = F.AsInteger() == 1 ? QStringLiteral("V") : QString(); };
    for (const char* n : {"IO_LAST_OPER_TEXT", "IO_LAST_OPER_RESULT_TEXT"})
        if (TField* m = Table->FindField(QString::fromLatin1(n))) m->OnGetText = &TClassMemoTExt::TableMemoFieldNoCRGetText;
    SetFieldsDisplayFormat(Table, QStringLiteral(",#0.00;; ;"), QStringLiteral("%price%;%summa%;%cena%"), true);
}

void TMarksListForm::finish(TDBThread* Th, const QString& KeepKey, qint64 StartTC, const QString& ErrorHeader)
{
    // Cleared first, so the window can start another load even if this one failed.
    FThread = nullptr;
    Pages->setEnabled(true);
    for (QAction* a : ToolBar1->actions()) a->setEnabled(true);
    try {
        LogListThreadTime(FClassName.toLatin1().constData(), StartTC);
        // After an error or a stop the table may be half filled, so it is dropped and not shown.
        // The grid, detached by StartList, then stays empty.
        if (Th->FatalException() || !Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping()) FTable.reset();
        if (!FTable || !FTable->Active()) {
            FTable.reset();
            return;
        }
        SetMarksListDisplay(FTable.get());
        // Default columns are added only to a grid that has none, so an existing layout survives a
        // reload.
        if (Grid5->Columns().Count() == 0) SetDefaultColumns();
        Grid5->SetDataSet(FTable.get());
        Pages->setCurrentIndex(0);
        FTable->First();
        // If the row that was current before the load is gone, the list starts at its first row.
        if (!KeepKey.isEmpty() && !FTable->Locate(QStringLiteral("ID"), Variant(KeepKey))) FTable->First();
        Grid5->setFocus();
        // Called last, when the table is attached and the cursor placed, so the handler can
        // already read the current row.
        if (OnListOpened) OnListOpened();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), ErrorHeader);
    }
}
