/*
 * Lets the cashier build, save and print a return receipt in a window over TCashReturnModel, which
 * holds the rows, the totals and the state of the return. The widgets and the model are kept
 * apart: toModel copies the fields in before a save, fromModel copies some of them back, and
 * ShowSummary follows changes to the rows. Rows come in through SetRowFromOutJournalGoods, are
 * changed by EditQuantity and DeleteRow, and are sent off by ActionSaveExecute. SetCaption does
 * more than the title, since it also starts or releases the register script, so it has to follow a
 * change of the autonomy flags. RegisterCashReturnForm makes the window available to the form
 * factory and to the receipt window's return command.
 */
#include "cash/gui/CashReturnForm.h"

#include "cash/gui/CashForm.h"
#include "cash/CashRegister.h"
#include "cash/gui/CashRegisterForms.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "reports/manager/RepoManager.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const kCashReturnFormSection = "TCashReturnForm";

}  // namespace

TCashReturnForm::TCashReturnForm(QWidget* Parent, TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local) : QWidget(Parent)
{
    // The window is destroyed on closing, and the destructor is what stores its settings.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CashReturnForm"));
    m_local = Local ? Local : AppIniFile();
    // Created before the model, which receives the raw pointer; ownership stays with the form.
    m_dialogs = NewDesktopCashDialogs();
    m_model = std::make_unique<TCashReturnModel>(DB, Ini, m_local, m_dialogs.get());
    m_model->User = TCashUser{CurrentUser().UserName, CurrentUser().ID()};

    auto* top = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    top->addWidget(bar);
    // Creates an action whose shortcut works only while the focus is in this window or its
    // children, so F3 here doesn't fire from another window. An empty key means no shortcut.
    const auto action = [this](const QString& Caption, const QString& Hint, const QString& Key) {
        auto* a = new QAction(Caption, this);
        a->setToolTip(Hint);
        if (!Key.isEmpty())
            a->setShortcut(QKeySequence(Key));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        return a;
    };
    ActionSave = action(QStringLiteral("Сохранить"), QStringLiteral("Сохранить изменения в чеке возврата, создать новый"), QStringLiteral("F3"));
    ActionNew = action(QStringLiteral("Новый чек"), QStringLiteral("Создать новый чек, отменить текущий"), QStringLiteral("Alt+F3"));
    ActionOutJournalGoods = action(QStringLiteral("Журнал продаж"), QStringLiteral("Открыть журнал продаж"), QStringLiteral("F6"));
    ActionSave->setObjectName(QStringLiteral("ActionSave"));
    ActionNew->setObjectName(QStringLiteral("ActionNew"));
    ActionOutJournalGoods->setObjectName(QStringLiteral("ActionOutJournalGoods"));
    connect(ActionSave, &QAction::triggered, this, &TCashReturnForm::ActionSaveExecute);
    connect(ActionNew, &QAction::triggered, this, &TCashReturnForm::ActionNewExecute);
    connect(ActionOutJournalGoods, &QAction::triggered, this, &TCashReturnForm::ActionOutJournalGoodsExecute);
    bar->addAction(ActionSave);
    bar->addAction(ActionNew);
    bar->addSeparator();
    bar->addAction(ActionOutJournalGoods);
    bar->addSeparator();
    BtnCash = new QToolButton(this);
    BtnCash->setText(QStringLiteral("Статус кассы"));
    BtnCards = new QToolButton(this);
    BtnCards->setText(QStringLiteral("Статус терминала оплаты картами"));
    bar->addWidget(BtnCash);
    bar->addWidget(BtnCards);
    bar->addSeparator();
    ActionPrint = action(QStringLiteral("Печать"), QStringLiteral("Печать"), QString());
    ActionPrint->setObjectName(QStringLiteral("ActionPrint"));
    // triggered carries a bool while PrintExecute takes a callback, so the lambda drops the one
    // and leaves the other empty.
    connect(ActionPrint, &QAction::triggered, this, [this] { PrintExecute(); });
    bar->addAction(ActionPrint);
    connect(BtnCash, &QToolButton::clicked, this, &TCashReturnForm::toggleCash);
    connect(BtnCards, &QToolButton::clicked, this, &TCashReturnForm::toggleCards);

    auto* menu = new QMenu(this);
    CheckNotKassa = menu->addAction(QStringLiteral("Касса автономна"));
    CheckNotKassa->setCheckable(true);
    CheckNotCards = menu->addAction(QStringLiteral("Терминал оплаты картами автономен"));
    CheckNotCards->setCheckable(true);
    menu->addSeparator();
    QAction* del = menu->addAction(QStringLiteral("Удалить строку"));
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(del);
    // Qt has already flipped a checkable action when triggered arrives. The flip is undone so that
    // toggleCash, shared with the button, can do it once: on, click makes it off, this line on
    // again, toggleCash off. setChecked doesn't emit triggered, so there is no loop.
    connect(CheckNotKassa, &QAction::triggered, this, [this] {
        CheckNotKassa->setChecked(!CheckNotKassa->isChecked());
        toggleCash();
    });
    // Undoing Qt's flip matters more here, because toggleCards may refuse; the mark then stays as
    // it was before the click.
    connect(CheckNotCards, &QAction::triggered, this, [this] {
        CheckNotCards->setChecked(!CheckNotCards->isChecked());
        toggleCards();
    });
    connect(del, &QAction::triggered, this, &TCashReturnForm::DeleteRow);

    Pages = new QTabWidget(this);
    top->addWidget(Pages, 1);
    auto* data = new QWidget(Pages);
    auto* dl = new QVBoxLayout(data);
    auto* fields = new QFormLayout;
    EditBN = new QComboBox(data);
    // The position in this list is the payment kind stored as PayKind and passed to reports as
    // VARBN. Index 0 must stay cash, since PrintExecute treats everything else as non-cash.
    EditBN->addItems({QStringLiteral("Наличные"), QStringLiteral("Безнал"), QStringLiteral("Банковская карта"), QStringLiteral("Сертификаты")});
    fields->addRow(QStringLiteral("Вид оплаты:"), EditBN);
    EditOrgAdvInfo = new QLineEdit(data);
    fields->addRow(QStringLiteral("Доп.Инфо контрагент:"), EditOrgAdvInfo);
    EditAdvInfo = new QLineEdit(data);
    fields->addRow(QStringLiteral("Доп.Инфо:"), EditAdvInfo);
    EditInfoPreq = new QLineEdit(data);
    fields->addRow(QStringLiteral("Заказ:"), EditInfoPreq);
    dl->addLayout(fields);
    GridNaklad = new TznDBGrid(data);
    GridNaklad->setObjectName(QStringLiteral("GridNaklad"));
    GridNaklad->SetReadOnly(true);
    GridNaklad->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridNaklad, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& p) { menu->popup(GridNaklad->mapToGlobal(p)); });
    // The grid is read-only, so typing a quantity has to be caught by eventFilter before the grid
    // sees the key.
    GridNaklad->installEventFilter(this);
    dl->addWidget(GridNaklad, 1);
    PanelSumma = new QLabel(data);
    PanelSumma->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = PanelSumma->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    PanelSumma->setFont(big);
    dl->addWidget(PanelSumma);
    Pages->addTab(data, QStringLiteral("Данные"));

    auto* opts = new QWidget(Pages);
    auto* ol = new QFormLayout(opts);
    EditOrg = new TznComboEdit(opts);
    EditOrg->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    // m_org is the reference element behind the edit and supplies the contractor's ID, while the
    // edit itself supplies the text. Other methods test it for null and then use 0.
    m_org = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject);
    ol->addRow(QStringLiteral("Контрагент для возврата:"), EditOrg);
    auto* autoQuery = new QToolButton(opts);
    CheckAutoQuery = new QAction(QStringLiteral("Автоматический запрос в журнале продаж"), this);
    CheckAutoQuery->setCheckable(true);
    autoQuery->setDefaultAction(CheckAutoQuery);
    autoQuery->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ol->addRow(autoQuery);
    Pages->addTab(opts, QStringLiteral("Настройки"));

    struct Col {
        const char* Field;
        const char* Title;
        int Width;
    };
    // Columns are bound by field name. QUANTITY_STRING is also the name eventFilter looks for, so
    // renaming it here alone would stop quantity entry by keyboard.
    for (const Col& c : {Col{"NAME", "Наименование", 260}, Col{"CODE_GOODS", "Код", 60}, Col{"ID_CARDS", "№ Карточки", 70},
                         Col{"UNITS", "Ед.Изм.", 50}, Col{"QUANTITY_STRING", "Кол-во", 60}, Col{"PRICE", "Цена", 70},
                         Col{"PRICE_OUT", "Цена прод. (прайс)", 80}, Col{"NDS", "НДС", 40}, Col{"NDS_OUT", "НДС прод.", 50},
                         Col{"SUMMARY", "На сумму", 80}, Col{"SUMMARY_OUT", "Сумма с нац.", 80},
                         Col{"CASH_SECTION", "Отдел (секция)", 60}}) {
        TznColumn* col = GridNaklad->Columns().Add(QLatin1String(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
    // The whole field name is compared, ignoring case, so SUMMARY turns bold while SUMMARY_OUT
    // keeps its normal font.
    GridNaklad->OnGetCellParams = [](TznDBGrid*, TField* Field, TCellFont& Font, TColor&, bool) {
        if (Field && Field->FieldName().compare(QLatin1String("SUMMARY"), Qt::CaseInsensitive) == 0)
            Font.Font.setBold(true);
    };

    // Settings of the window and rights.
    CheckAutoQuery->setChecked(m_local->ReadBool(QLatin1String(kCashReturnFormSection), QStringLiteral("AutoQuery"), true));
    // 0 stands for no contractor, the value the destructor writes when none is chosen, and leaves
    // the edit untouched.
    if (const int64_t org = m_local->ReadInt64(QLatin1String(kCashReturnFormSection), QStringLiteral("EditOrg"), 0))
        m_org->SetIDInt(org);
    // Autonomous until the user connects the register, as the till starts (no driver is set up at first).
    CheckNotKassa->setChecked(m_local->ReadBool(QLatin1String(kCashReturnFormSection), QStringLiteral("CheckNotKassa"), true));
    CheckNotKassa->setEnabled(CheckAccessRight(QStringLiteral("OPER:CASH_INVOICES:CASH_DISABLE")));
    CheckNotCards->setEnabled(CheckAccessRight(QStringLiteral("OPER:CASH_INVOICES:CARDS_DISABLE")));
    BtnCards->setEnabled(CheckNotCards->isEnabled());
    ActionOutJournalGoods->setEnabled(CheckAccessRight(QStringLiteral("REPORTS:OUTJOURNALGOODS")));
    // The terminal's state is derived and not read from the settings: it is autonomous when the
    // register is, or when no card script is set.
    CheckNotCards->setChecked(CheckNotKassa->isChecked() || m_local->RTLCreditCardScript().trimmed().isEmpty());
    GridNaklad->SetDataSet(&m_model->TableMain);
    // A return printed by an earlier run and not stored waits for F3.
    try {
        // A recovered return brings its payment kind and texts with it, so the fields are filled
        // from the model and the grid is attached again. An error is shown as a hint and the
        // window still opens.
        if (m_model->Recover()) {
            fromModel();
            GridNaklad->SetDataSet(&m_model->TableMain);
            CreateHintW(QStringLiteral("Найден возврат, проведенный на кассе, но не сохраненный. Сохраните его (F3)."));
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Восстановление возврата"));
    }
    // Has to come after the autonomy flags are set, because it starts or frees the register script
    // according to CheckNotKassa.
    SetCaption();
    ShowSummary();
}

// Stores what the constructor reads back, under the same keys. The child widgets are still alive
// here, as QWidget deletes them after this body. The card terminal flag is left out because it is
// worked out anew at each start.
TCashReturnForm::~TCashReturnForm()
{
    if (m_local) {
        m_local->WriteBool(QLatin1String(kCashReturnFormSection), QStringLiteral("AutoQuery"), CheckAutoQuery->isChecked());
        m_local->WriteInt64(QLatin1String(kCashReturnFormSection), QStringLiteral("EditOrg"), m_org ? m_org->IDInt() : 0);
        m_local->WriteBool(QLatin1String(kCashReturnFormSection), QStringLiteral("CheckNotKassa"), CheckNotKassa->isChecked());
    }
}

// Copies the whole input state into the model. Save sees the model and not the widgets, so a field
// added to the window has to be copied here too.
void TCashReturnForm::toModel()
{
    TCashReturnModel& m = *m_model;
    m.PayKind = EditBN->currentIndex();
    m.OrgAdvInfo = EditOrgAdvInfo->text();
    m.AdvInfo = EditAdvInfo->text();
    m.InfoPreq = EditInfoPreq->text();
    m.OrgID = m_org ? m_org->IDInt() : 0;
    m.OrgText = EditOrg->text();
    m.CashAutonomous = CheckNotKassa->isChecked();
    m.CardsAutonomous = CheckNotCards->isChecked();
}

// Brings back the payment kind and the three texts; the contractor and the autonomy flags are not
// returned, so the window keeps its own for those.
void TCashReturnForm::fromModel()
{
    TCashReturnModel& m = *m_model;
    EditBN->setCurrentIndex(m.PayKind);
    EditOrgAdvInfo->setText(m.OrgAdvInfo);
    EditAdvInfo->setText(m.AdvInfo);
    EditInfoPreq->setText(m.InfoPreq);
}

// The title shows the storage's name, so it is rebuilt together with the value.
void TCashReturnForm::SetCurrStorage(int64_t Storage)
{
    m_model->CurrStorage = Storage;
    SetCaption();
}

void TCashReturnForm::ActionNewExecute()
{
    // Once the register or the card terminal has done its part, starting anew would drop a return
    // that is not stored yet, so the user must agree; any answer but 1 leaves everything as it is.
    const TCashReturnState& s = m_model->State();
    if ((s.Registered || s.CardDone) &&
        GetConfirm(QStringLiteral("Возврат уже проведен на кассе, но не сохранен. Отменить его?")) != 1)
        return;
    m_model->New();
    // Only the three texts are cleared. The payment kind and the contractor stay selected in the
    // window for the next return.
    EditOrgAdvInfo->clear();
    EditAdvInfo->clear();
    EditInfoPreq->clear();
    GridNaklad->SetDataSet(&m_model->TableMain);
    ShowSummary();
    Pages->setCurrentIndex(0);
    GridNaklad->setFocus();
    SetCaption();
}

// The order matters: the fields go to the model, the model saves, and its values come back before
// a new receipt is started. After a save that returned false the rows and fields stay for another
// attempt.
void TCashReturnForm::ActionSaveExecute()
{
    toModel();
    bool saved = false;
    {
        // The inner block closes the wait window before the fields are refreshed and before
        // ActionNewExecute can ask its question.
        TMyWait wait(QStringLiteral("Идет сохранение чека"));
        saved = m_model->Save();
    }
    fromModel();
    if (saved)
        ActionNewExecute();
    ShowSummary();
}

void TCashReturnForm::ActionOutJournalGoodsExecute()
{
    QWidget* journal = nullptr;
    // Looks for a visible journal by class name, which needs no knowledge of the class itself; one
    // that is hidden is passed over and a form is requested from the factory.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("TOutJournalGoodsForm")) {
            journal = w;
            break;
        }
    if (!journal)
        journal = CreateProjectForm(QStringLiteral("TOutJournalGoodsForm"));
    if (!journal)
        return;
    // The journal is set through optional interfaces, so one without date fields is simply shown.
    // The interval runs from yesterday to today: on the 10th it is the 9th to the 10th.
    if (auto* dates = dynamic_cast<IInterfaceDateInterval*>(journal)) {
        dates->SetMinDate(Date() - 1);
        dates->SetMaxDate(Date());
    }
    if (auto* storage = journal->findChild<TznComboEdit*>(QStringLiteral("EditStorage")))
        if (TznRefElement* e = GetElement(storage))
            e->SetIDInt(m_model->CurrStorage);
    // Comes after the dates and the storage are set, so that the automatic query starts with them
    // in place.
    if (CheckAutoQuery->isChecked())
        if (auto* open = dynamic_cast<IInterfaceOpen*>(journal))
            open->Open(0, 0);
    journal->show();
    journal->raise();
    journal->activateWindow();
}

// Prepares the report manager with the return's rows and variables. A given Run receives it ready
// for use in place of the usual Execute, and must not keep the reference, as the manager is local.
void TCashReturnForm::PrintExecute(const std::function<void(TRepoManager&)>& Run)
{
    if (!m_model->IsOpened()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    TClientDataSet& t = m_model->TableMain;
    // A row still being edited is posted first, so that the report gets its latest values.
    if (t.State() == dsEdit || t.State() == dsInsert)
        t.Post();
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Чек возврата");
    m.DataSet = &t;
    const int kind = EditBN->currentIndex();
    m.SetVariable(QStringLiteral("VARORG"), Variant(m_org ? m_org->IDInt() : int64_t(0)));
    m.SetVariable(QStringLiteral("VARORG_Name"), Variant(EditOrg->text()));
    // Two variables describe the payment: a bank card at index 2 gives VARISBN true and VARBN 2,
    // cash gives false and 0.
    m.SetVariable(QStringLiteral("VARISBN"), Variant(kind != 0));
    m.SetVariable(QStringLiteral("VARBN"), Variant(kind));
    if (Run)
        Run(m);
    else
        m.Execute();
}

// Has the model work out its totals, then shows them. The second total appears only when it
// differs: 100 and 120 show both with a slash, 100 and 100 show one.
void TCashReturnForm::ShowSummary()
{
    m_model->ShowSummary();
    QString text = m_local->MyCurrToStr(m_model->Summary);
    if (m_model->SummaryOut != m_model->Summary)
        text += QStringLiteral(" / ") + m_local->MyCurrToStr(m_model->SummaryOut);
    PanelSumma->setText(text);
}

// Brings the title, both status buttons and the register script in line with the flags. With an
// open model an autonomous register frees the script and an active one initialises it, so a call
// has effects beyond the display.
void TCashReturnForm::SetCaption()
{
    const bool noCards = m_local->RTLCreditCardScript().trimmed().isEmpty();
    QString caption;
    if (m_model->IsOpened()) {
        caption = QStringLiteral("Чек возврата (") + FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Now()) + QStringLiteral(")");
        if (CheckNotKassa->isChecked()) {
            FreeCashScript(m_dialogs.get());
            BtnCash->setToolTip(QStringLiteral("Касса работает автономно либо отключена"));
            BtnCash->setText(QStringLiteral("Касса: автономно"));
        } else {
            BtnCash->setToolTip(QStringLiteral("Касса активна!"));
            BtnCash->setText(QStringLiteral("Касса: активна"));
            InitCashScript(m_dialogs.get());
        }
        // The terminal counts as connected only when its own flag is off, a card script is set and
        // the register is active too.
        if (CheckNotCards->isChecked() || noCards || CheckNotKassa->isChecked()) {
            BtnCards->setToolTip(QStringLiteral("Терминал оплаты картами работает автономно либо отключен"));
            BtnCards->setText(QStringLiteral("Терминал: автономно"));
        } else {
            BtnCards->setToolTip(QStringLiteral("Терминал оплаты картами подключен"));
            BtnCards->setText(QStringLiteral("Терминал: подключен"));
        }
    } else {
        BtnCash->setToolTip(QStringLiteral("Касса работает автономно либо отключена"));
        BtnCash->setText(QStringLiteral("Касса: автономно"));
        BtnCards->setToolTip(QStringLiteral("Терминал оплаты картами работает автономно либо отключен"));
        BtnCards->setText(QStringLiteral("Терминал: автономно"));
    }
    // The caption is still empty when the model isn't open, which gives the general title.
    if (caption.trimmed().isEmpty())
        caption = QStringLiteral("Возврат товара в торговом зале");
    QString storage;
    // The storage name is only decoration, so a failed lookup is ignored and the title ends with
    // an empty name.
    try {
        if (m_model->DB())
            storage = LkStr(LkValue(m_model->DB(), nullptr, QStringLiteral("select name from orgs where id = :id"),
                                {{QStringLiteral("id"), Variant(m_model->CurrStorage)}}));
    } catch (const Exception&) {
    }
    setWindowTitle(caption + QStringLiteral(", Склад: ") + storage);
}

// Switching the register also resets the terminal. Connecting the register with a card script set
// connects the terminal as well; with a blank script, or when the register goes autonomous, the
// terminal becomes autonomous.
void TCashReturnForm::toggleCash()
{
    CheckNotKassa->setChecked(!CheckNotKassa->isChecked());
    CheckNotCards->setChecked(CheckNotKassa->isChecked() || m_local->RTLCreditCardScript().trimmed().isEmpty());
    SetCaption();
}

void TCashReturnForm::toggleCards()
{
    // A non-empty text is the reason the switch is refused; it is shown and the flag stays
    // unchanged.
    if (const QString why = CardTerminalToggleRefusal(CheckNotKassa->isChecked(), m_local->RTLCreditCardScript());
        !why.isEmpty()) {
        CreateHintW(why);
        return;
    }
    CheckNotCards->setChecked(!CheckNotCards->isChecked());
    SetCaption();
}

// Asks before deleting and shows a model error as a hint. The totals are refreshed even after an
// error, so the panel matches the rows that remain.
void TCashReturnForm::DeleteRow()
{
    if (!m_model->IsOpened() || m_model->TableMain.IsEmpty()) {
        CreateHintW(QStringLiteral("Удалять нечего"));
        return;
    }
    if (GetConfirm(QStringLiteral("Удалить запись")) != 1)
        return;
    try {
        m_model->DeleteCurrentRow();
    } catch (const Exception& e) {
        CreateHintW(e.Message());
    }
    ShowSummary();
}

// Asks for a new quantity for the current row and passes it to the model. Rows without ID_GOODS
// are skipped, and a cancelled prompt changes nothing.
void TCashReturnForm::EditQuantity(const QString& Start)
{
    TClientDataSet& t = m_model->TableMain;
    if (!t.Active() || t.IsEmpty() || t.FieldByName(QStringLiteral("ID_GOODS"))->IsNull())
        return;
    // Start is the digit that opened the prompt, so typing 5 begins with 5; after Backspace it is
    // empty and the prompt begins with 0.
    double v = Start.isEmpty() ? 0 : Start.toDouble();
    if (!QueryFloat(v, QStringLiteral("Кол-во"), false, 6))
        return;
    try {
        m_model->SetCurrentQuantity(int64_t(v));
    } catch (const Exception& e) {
        CreateHintW(e.Message());
    }
    ShowSummary();
}

bool TCashReturnForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == GridNaklad && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        TField* f = GridNaklad->SelectedField();
        const QString text = k->text();
        // Only a key that yields exactly one digit counts, so keys without text, such as the
        // arrows, go on to the grid.
        const bool digit = text.size() == 1 && text[0].isDigit();
        if (f && f->FieldName().compare(QLatin1String("QUANTITY_STRING"), Qt::CaseInsensitive) == 0 &&
            (digit || k->key() == Qt::Key_Backspace)) {
            EditQuantity(digit ? text : QString());
            // True marks the key as handled, so the grid doesn't act on it a second time.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TCashReturnForm::ShowForm()
{
    show();
    raise();
    activateWindow();
}

// Entry point for a row chosen in the sales journal. Unlike in DeleteRow and EditQuantity, an
// exception from the model is not caught here but goes to the caller, and the totals are then not
// refreshed.
void TCashReturnForm::SetRowFromOutJournalGoods(int64_t ID, const TRational& Quantity)
{
    m_model->SetRowFromOutJournalGoods(ID, Quantity);
    ShowSummary();
}

void RegisterCashReturnForm()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterProjectForm(
        QStringLiteral("TCashReturnForm"),
        [](QObject* owner) -> QObject* {
            // An owner that isn't a widget casts to null, and the window is then created without a
            // parent.
            auto* f = new TCashReturnForm(qobject_cast<QWidget*>(owner));
            f->ActionNewExecute();
            return f;
        },
        QStringLiteral("OPER:CASH_INVOICES:CASH_RETURN"));
    // The receipt window's "Возврат": the return window on the screen, else a
    // new one with the till's storage, shown as the main menu shows it; the
    // opening says why when the window may not open.
    SetCashActionHandler(QStringLiteral("Actionvoz"), [](TCashForm* F) {
        for (QWidget* open : ScreenForms())
            if (auto* w = qobject_cast<TCashReturnForm*>(open)) {
                // An MDI child sits inside a frame widget, and it is the frame that is minimised
                // and raised; a separate window is its own frame.
                QWidget* frame = IsMDIChild(w) ? w->parentWidget() : w;
                if (frame->isMinimized())
                    frame->showNormal();
                frame->raise();
                w->ShowForm();
                return;
            }
        auto* w = qobject_cast<TCashReturnForm*>(CreateProjectForm(QStringLiteral("TCashReturnForm")));
        // Null means the factory gave no return window; there is nothing to set up.
        if (!w)
            return;
        w->setProperty("orvFormClass", QStringLiteral("TCashReturnForm"));
        // The storage is set before ActionNewExecute, so the new receipt is begun with the till's
        // storage already in the model. The factory has called ActionNewExecute once before, when
        // the storage was not yet known.
        w->SetCurrStorage(F->Model().CurrStorage);
        w->ActionNewExecute();
        if (!IsMDIChild(w))
            ApplyChildFormStyle(w);
        // ShowChildForm takes a function that supplies the window; this one returns the window
        // already prepared instead of creating another.
        ShowChildForm([w] { return static_cast<QWidget*>(w); });
        w->ShowForm();
    });
}
