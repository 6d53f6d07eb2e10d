/*
 * Gives the cashier access to register operations from two places: the utilities window and the
 * commands of the receipt window. Both end in the same Cash... functions, which receive an
 * ICashDialogs for their messages, and both take the amount for cash in and out from AskCashSum.
 * The utilities window registers itself in a guarded static pointer, so a later request finds and
 * raises it instead of building another. RegisterCashRegisterActions binds the receipt window's
 * action names to handlers and must run before those actions can do anything here.
 */
#include "cash/gui/CashRegisterForms.h"

#include "cash/CashModel.h"
#include "cash/CashRegister.h"
#include "cash/gui/CashForm.h"
#include "core/CommandLine.h"
#include "core/StringList.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/UserProgram.h"
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include "cash/gui/CashGuiHelpers.h"
#include "core/gui/Prompts.h"
#include "core/gui/ProgramLocale.h"

namespace {

// Adapter that lets register code without a GUI of its own talk to the user: Alert picks a hint by
// kind, and the two questions go to GetConfirm, where 1 is yes and any other answer counts as no.
class TDesktopCashDialogs : public ICashDialogs {
public:
    void Alert(TKind Kind, const QString& Msg, const QString& Header, int Sec) override
    {
        switch (Kind) {
        case akInfo: CreateHintI(Msg, Header, Sec); break;
        case akWarning: CreateHintW(Msg, Header, Sec); break;
        case akError: CreateHintE(Msg, Header, Sec); break;
        }
    }
    bool Confirm(const QString& Question) override { return GetConfirm(Question) == 1; }
    bool Ask(const QString& Question, const QString& Caption, const QString& Yes, const QString& No) override
    {
        return GetConfirm(Question, QString(), Yes, No, Caption) == 1;
    }
};

// Holds the current utilities window. QPointer turns null by itself when the widget is destroyed,
// so callers can test it without a dangling pointer.
QPointer<TCashUtilsForm>& utilsForm()
{
    static QPointer<TCashUtilsForm> f;
    return f;
}

}  // namespace

std::unique_ptr<ICashDialogs> NewDesktopCashDialogs() { return std::make_unique<TDesktopCashDialogs>(); }

namespace {


}  // namespace

// ---- the sum dialog ---------------------------------------------------------------------------

TGetMoneyForm::TGetMoneyForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetMoneyForm"));
    setWindowTitle(QStringLiteral("Внесение суммы"));
    auto* form = new QFormLayout(this);
    EditSumma = new QDoubleSpinBox(this);
    EditSumma->setObjectName(QStringLiteral("EditSumma"));
    ShowAsMoney(EditSumma);
    // The sum can't be negative; the direction of the money is given by the first argument of
    // CashMoneyInOut, true for in and false for out.
    EditSumma->setRange(0, 1e12);
    EditSumma->setValue(0);
    EditDevice = new QSpinBox(this);
    EditDevice->setObjectName(QStringLiteral("EditDevice"));
    EditDevice->setRange(0, 1000000);
    // Qt shows the special text at the minimum value, so this works only while the range starts at
    // 0.
    EditDevice->setSpecialValueText(QStringLiteral(" "));  // empty when 0
    EditSection = new QSpinBox(this);
    EditSection->setObjectName(QStringLiteral("EditSection"));
    EditSection->setRange(1, 1000000);
    EditSection->setValue(1);
    LabDevice = new QLabel(QStringLiteral("Укажите кассу:"), this);
    form->addRow(QStringLiteral("Укажите сумму:"), EditSumma);
    form->addRow(LabDevice, EditDevice);
    form->addRow(QStringLiteral("Укажите отдел:"), EditSection);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    TAppIniFile* l = AppIniFile();
    // The register number can be entered only when the local settings list at least one device
    // group; without settings the row stays grey.
    const bool groups = l && l->CashDeviceGroupCount() > 0;
    LabDevice->setEnabled(groups);
    EditDevice->setEnabled(groups);
}

// A cancelled dialog and an accepted zero look the same to the caller, as both return 0. The value
// is rounded to hundredths because a double may hold 19.99 as slightly less: times 100 and rounded
// it is 1999, and divided again 19.99.
double AskCashSum(QWidget* Parent, const QString& Caption)
{
    TGetMoneyForm f(Parent);
    f.setWindowTitle(Caption);
    if (f.exec() != QDialog::Accepted)
        return 0;
    return std::round(f.EditSumma->value() * 100) / 100;
}

// ---- the till utilities ------------------------------------------------------------------------

TCashUtilsForm::TCashUtilsForm(QWidget* Parent, ICashDialogs* Dialogs) : QWidget(Parent, Qt::Window), m_dialogs(Dialogs)
{
    // m_dialogs is the pointer the window uses throughout; m_own is filled only when the caller
    // passed none. Dialogs given by the caller are not owned and have to outlive the window.
    if (!m_dialogs) {
        m_own = NewDesktopCashDialogs();
        m_dialogs = m_own.get();
    }
    setObjectName(QStringLiteral("CashUtilsForm"));
    setWindowTitle(QStringLiteral("Функции ККМ"));
    // Closing destroys the window, so the next CreateCashUtilsForm builds a new one and reads the
    // settings and users again.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 480);
    auto* root = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(Pages);
    ICashDialogs* D = m_dialogs;
    // Places button n in a two-column grid: n = 5 goes to row 2, column 1. A null handler gives a
    // greyed button that still keeps its cell.
    const auto button = [this](QWidget* page, QGridLayout* g, int n, const char* caption, std::function<void()> f) {
        auto* b = new QPushButton(QString::fromUtf8(caption), page);
        b->setMinimumHeight(40);
        if (f)
            connect(b, &QPushButton::clicked, this, std::move(f));
        else
            b->setEnabled(false);
        g->addWidget(b, n / 2, n % 2);
        return b;
    };
    // Builds a click handler that only shows the message. The text and the dialogs pointer are
    // captured by value because the handler runs long after the constructor has ended.
    const auto warn = [D](const QString& m) { return [D, m] { D->Alert(ICashDialogs::akWarning, m, QStringLiteral(" "), -1); }; };
    // "Функции кассира"
    auto* cashier = new QWidget(Pages);
    auto* g1 = new QGridLayout(cashier);
    button(cashier, g1, 0, "Z-Отчет", [D] { CashZReport(D, cashGuiCurrentUser()); });
    button(cashier, g1, 1, "Внесение суммы", [this, D] {
        // AskCashSum runs before CashMoneyInOut is called, and its result is passed on unchecked
        // against 0, so a cancelled dialog arrives there as a sum of 0.
        CashMoneyInOut(true, Currency::FromDouble(AskCashSum(this, QStringLiteral("Внесение суммы в кассу"))), D);
    });
    button(cashier, g1, 2, "Изъятие суммы", [this, D] {
        CashMoneyInOut(false, Currency::FromDouble(AskCashSum(this, QStringLiteral("Изъятие суммы из кассы"))), D);
    });
    button(cashier, g1, 3, "X-Отчет", [D] { CashXReport(D, cashGuiCurrentUser()); });
    button(cashier, g1, 4, "Открыть ящик", [D] { CashOpenDrawer(D); });
    // Five buttons fill rows 0 to 2; the empty row 3 takes the spare height and keeps them at the
    // top.
    g1->setRowStretch(3, 1);
    Pages->addTab(cashier, QStringLiteral("Функции кассира"));
    // "Статистика"
    auto* stat = new QWidget(Pages);
    auto* sl = new QVBoxLayout(stat);
    StatPages = new QTabWidget(stat);
    ListRegisters = new QTreeWidget(StatPages);
    ListRegisters->setObjectName(QStringLiteral("ListRegisters"));
    ListRegisters->setRootIsDecorated(false);
    ListRegisters->setHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
    // The order of these pages matters: ReportExecute serves index 0, and F4, F5 and F6 select
    // indexes 0, 1 and 2.
    StatPages->addTab(ListRegisters, QStringLiteral("Итоговые суммы  и регистры(F4)"));
    auto* sections = new QTreeWidget(StatPages);
    sections->setHeaderLabels({QStringLiteral("Отдел"), QStringLiteral("Количество чеков по отделу"),
                               QStringLiteral("Сумма возвратов по отделу"), QStringLiteral("Сумма продаж по отделу")});
    StatPages->addTab(sections, QStringLiteral("Отделы (F5)"));
    auto* purchases = new QWidget(StatPages);
    auto* pl = new QGridLayout(purchases);
    auto* inCash = new QTreeWidget(purchases);
    inCash->setHeaderLabels({QStringLiteral("№ покупки"), QStringLiteral("Отдел"), QStringLiteral("Сумма"), QStringLiteral("Ск/надб"),
                             QStringLiteral("Признак"), QStringLiteral("Тип документа")});
    auto* inDb = new QTreeWidget(purchases);
    inDb->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("№"), QStringLiteral("Время"), QStringLiteral("Кол-во"),
                           QStringLiteral("Цена"), QStringLiteral("Сумма"), QStringLiteral("Осн."), QStringLiteral("Наименование")});
    DateFrom = new QDateEdit(QDate::currentDate(), purchases);
    DateTo = new QDateEdit(QDate::currentDate(), purchases);
    SetProgramDateFormat(DateFrom);
    SetProgramDateFormat(DateTo);
    ComboUsers = new QComboBox(purchases);
    ComboUsers->setObjectName(QStringLiteral("ComboUsers"));
    CheckRealCena = new QCheckBox(QStringLiteral("Цена - с учетом скидки"), purchases);
    pl->addWidget(new QLabel(QStringLiteral(" даты от \\ до : "), purchases), 0, 1);
    pl->addWidget(DateFrom, 0, 2);
    pl->addWidget(DateTo, 0, 3);
    pl->addWidget(ComboUsers, 0, 4);
    pl->addWidget(CheckRealCena, 0, 5);
    pl->addWidget(inCash, 1, 0, 1, 1);
    pl->addWidget(inDb, 1, 1, 1, 5);
    StatPages->addTab(purchases, QStringLiteral("Список покупок (F6)"));
    sl->addWidget(StatPages);
    auto* report = new QPushButton(QStringLiteral("Отчет (F3)"), stat);
    report->setObjectName(QStringLiteral("BtnReport"));
    connect(report, &QPushButton::clicked, this, &TCashUtilsForm::ReportExecute);
    sl->addWidget(report);
    // This page must stay at index 1 of Pages, since ReportExecute and the F4 to F6 keys switch to
    // it by number.
    Pages->addTab(stat, QStringLiteral("Статистика"));
    // "Сервисные функции"
    auto* service = new QWidget(Pages);
    auto* g3 = new QGridLayout(service);
    const QString notYet = QStringLiteral("Функция пока не реализована, обратитесь в техподдержку");
    // Numbers the grid cells in order, so a button can be inserted or removed without renumbering
    // the others; the twelve here fill rows 0 to 5.
    int n = 0;
    button(service, g3, n++, "Повторить чек", [D] { CashRepeatCheck(D); });
    button(service, g3, n++, "Очистить индикатор", nullptr);
    button(service, g3, n++, "Прогон строк", warn(QStringLiteral("Функция не реализована, обратитесь в техподдержку")));
    button(service, g3, n++, "Блокировка клавиатуры", nullptr);
    button(service, g3, n++, "Снять блокировку", nullptr);
    button(service, g3, n++, "Печать штрихкода",
           warn(QStringLiteral("Данный режим поддерживается, но пока не реализован.\nВ случае необходимости обратитесь к разработкчикам.")));
    button(service, g3, n++, "Заводской номер ККМ", warn(notYet));
    button(service, g3, n++, "Версия ПО ККМ", warn(notYet));
    button(service, g3, n++, "№ текущей КЛ", nullptr);
    button(service, g3, n++, "Connect", warn(notYet));
    button(service, g3, n++, "Считать X-отчет -  в файл", nullptr);
    button(service, g3, n++, "Параметры устройства", [D] { CashShowProperties(D); });
    Pages->addTab(service, QStringLiteral("Сервисные функции"));
    // "Текущий чек"
    auto* current = new QTabWidget(Pages);
    current->addTab(new QWidget(current), QStringLiteral("Содержимое чека"));
    current->addTab(new QWidget(current), QStringLiteral("Параметры чека"));
    Pages->addTab(current, QStringLiteral("Текущий чек"));

    // Keys: F3 the report, F4..F6 the statistics pages.
    const auto key = [this](const QString& k, std::function<void()> f) {
        // The action has no menu or toolbar; it is added to the window itself because Qt fires a
        // shortcut only for an action attached to a widget.
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(k));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, std::move(f));
        addAction(a);
    };
    key(QStringLiteral("F3"), [this] { ReportExecute(); });
    // i gives both the key and the page: i = 0 is F4 and page 0, i = 2 is F6 and page 2. It is
    // captured by value, as the loop variable is gone when the key is pressed.
    for (int i = 0; i < 3; ++i)
        key(QStringLiteral("F%1").arg(4 + i), [this, i] {
            Pages->setCurrentIndex(1);
            StatPages->setCurrentIndex(i);
        });
    // Needs ComboUsers created and m_dialogs set, because a database error is reported through
    // them while the window is still being built.
    fillUsers();
    // The data module and its settings may both be absent; the box is then ticked, the same
    // default as for a missing key.
    if (TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr)
        CheckRealCena->setChecked(ini->ReadBool(QStringLiteral("TCashUtilsForm"), QStringLiteral("checkrealcena"), true));
    else
        CheckRealCena->setChecked(true);
    utilsForm() = this;
}

TCashUtilsForm::~TCashUtilsForm()
{
    // Clears the pointer only when it still names this window, so a different window registered
    // since then is not forgotten.
    if (utilsForm() == this)
        utilsForm() = nullptr;
}

TCashUtilsForm* TCashUtilsForm::Instance() { return utilsForm().data(); }

// Builds the user list: two fixed entries at indexes 0 and 1, then the users from the database as
// "ID: Name", with the ID kept as item data. The fixed entries must come first, because the
// default is chosen by index.
void TCashUtilsForm::fillUsers()
{
    ComboUsers->clear();
    ComboUsers->addItem(QStringLiteral("Все пользователи"));
    ComboUsers->addItem(QStringLiteral("Данный пользователь"));
    const bool others = CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:OTHERUSERS"));
    // The query needs both the right to see other users and an open data module with a database;
    // otherwise the list ends after the fixed entries.
    if (others && DM() && DM()->FibDB()) {
        try {
            TFbTransaction tr(nullptr, DM()->FibDB());
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select ID,Name from db_users order by Name"));
            q.ExecQuery();
            while (!q.Eof()) {
                ComboUsers->addItem(q.FieldValue(0).ToString() + QStringLiteral(": ") + q.FieldValue(1).ToString(), q.FieldValue(0).ToString());
                q.Next();
            }
            q.Close();
            tr.Commit();
        } catch (const Exception& e) {
            // The error is shown and swallowed, so the window still opens with the fixed entries
            // and whatever rows were read before the failure.
            m_dialogs->Alert(ICashDialogs::akError,
                             QStringLiteral("Не могу обратиться к таблице \nc идентификаторами пользователей!\n\nСообщение: ") + e.Message(),
                             QStringLiteral(" "), 30);
        }
    }
    // All users are preselected only when the person holds both rights; one of them alone gives
    // index 1, the current user.
    ComboUsers->setCurrentIndex(others && CheckAccessRight(QStringLiteral("УСТАНОВКИ:ПОЛЬЗОВАТЕЛИ:ALLUSERSDEFAULT")) ? 0 : 1);
}

// Switches to the statistics page first, so the user sees where the report belongs even when it is
// refused. A report needs a configured register script and the first statistics page; in the other
// cases a warning appears and the old list stays.
void TCashUtilsForm::ReportExecute()
{
    Pages->setCurrentIndex(1);
    if (!CashScriptConfigured()) {
        m_dialogs->Alert(ICashDialogs::akWarning, QStringLiteral("Не указан скрипт для работы с кассой"), QStringLiteral(" "), -1);
        return;
    }
    if (StatPages->currentIndex() != 0) {
        m_dialogs->Alert(ICashDialogs::akWarning, QStringLiteral("Under construction.."), QStringLiteral(" "), -1);
        return;
    }
    ListRegisters->clear();
    TStringList names, values;
    CashRegistersReport(&names, &values, m_dialogs);
    // The two lists are filled separately, so the shorter one sets the row count: 10 names and 9
    // values give 9 rows, and no index runs past an end.
    const int count = std::min(names.Count(), values.Count());
    // An item created with the tree as its parent adds itself to the tree, which then owns it, so
    // no delete is needed.
    for (int i = 0; i < count; ++i)
        new QTreeWidgetItem(ListRegisters, {names.Get(i), values.Get(i)});
    ListRegisters->resizeColumnToContents(0);
    ListRegisters->setFocus();
}

void TCashUtilsForm::closeEvent(QCloseEvent* Event)
{
    // Saves the tick under the same section and key that the constructor reads. A failed write is
    // ignored, so a settings error can't keep the window from closing.
    if (TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr) {
        try {
            ini->WriteBool(QStringLiteral("TCashUtilsForm"), QStringLiteral("checkrealcena"), CheckRealCena->isChecked());
        } catch (const Exception&) {
        }
    }
    QWidget::closeEvent(Event);
}

// Parent and Dialogs count only when a window has to be created; an existing one keeps its own and
// is just brought to the front.
TCashUtilsForm* CreateCashUtilsForm(QWidget* Parent, ICashDialogs* Dialogs)
{
    TCashUtilsForm* f = TCashUtilsForm::Instance();
    if (!f) {
        f = new TCashUtilsForm(Parent, Dialogs);
        // Centres a new window over the caller's top-level frame: with the frame's centre at (960,
        // 540) and a size of 720 by 480 it moves to (600, 300).
        if (Parent) {
            const QRect r = Parent->window()->frameGeometry();
            f->move(r.center() - QPoint(f->width() / 2, f->height() / 2));
        }
    }
    f->show();
    f->raise();
    f->activateWindow();
    return f;
}

TCashUtilsForm* ShowCashReport(QWidget* Parent, ICashDialogs* Dialogs)
{
    TCashUtilsForm* f = CreateCashUtilsForm(Parent, Dialogs);
    f->ReportExecute();
    return f;
}

// ---- the receipt window's register commands -------------------------------------------------

void RegisterCashRegisterActions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Fetches the dialogs from the receipt window's model at the moment of the command, so nothing
    // is bound to one window at registration. The result may be null, which is why the handlers
    // that call Alert themselves test it.
    const auto D = [](TCashForm* F) { return F->Model().Dialogs(); };
    SetCashActionHandler(QStringLiteral("ActionOpenDraw"), [D](TCashForm* F) { CashOpenDrawer(D(F)); });
    SetCashActionHandler(QStringLiteral("ActionInputSumma"), [D](TCashForm* F) {
        CashMoneyInOut(true, Currency::FromDouble(AskCashSum(F, QStringLiteral("Внесение суммы в кассу"))), D(F));
    });
    SetCashActionHandler(QStringLiteral("ActionOutputSumma"), [D](TCashForm* F) {
        CashMoneyInOut(false, Currency::FromDouble(AskCashSum(F, QStringLiteral("Изъятие суммы из кассы"))), D(F));
    });
    SetCashActionHandler(QStringLiteral("ActionXReport"), [D](TCashForm* F) { CashXReport(D(F), cashGuiCurrentUser()); });
    SetCashActionHandler(QStringLiteral("ActionZReport"), [D](TCashForm* F) { CashZReport(D(F), cashGuiCurrentUser()); });
    SetCashActionHandler(QStringLiteral("ActionSectionsReport"), [D](TCashForm* F) { CashSectionReport(D(F)); });
    SetCashActionHandler(QStringLiteral("ActionUsersReport"), [D](TCashForm* F) { CashUsersReport(D(F)); });
    // The closing message follows whenever CashCancelCheck returns; an exception from it skips the
    // message.
    SetCashActionHandler(QStringLiteral("ActionCancelCheck"), [D](TCashForm* F) {
        CashCancelCheck(D(F));
        if (ICashDialogs* d = D(F))
            d->Alert(ICashDialogs::akInfo, QStringLiteral("Операция завершена"), QStringLiteral(" "), -1);
    });
    SetCashActionHandler(QStringLiteral("ActionRepeatCheck"), [D](TCashForm* F) { CashRepeatCheck(D(F)); });
    SetCashActionHandler(QStringLiteral("ActionCashCheckShiftState"), [D](TCashForm* F) {
        // The enabled state of BtnCashAdv decides both flags of the shift check, and the next two
        // commands use the same test before they open the utilities window.
        const bool on = F->BtnCashAdv && F->BtnCashAdv->isEnabled();
        CashCheckShiftState(on, on, D(F));
    });
    // Passing null makes the utilities window create its own dialogs, so it holds no pointer into
    // the receipt window's model.
    SetCashActionHandler(QStringLiteral("ActionF11"), [](TCashForm* F) {
        if (F->BtnCashAdv && F->BtnCashAdv->isEnabled())
            CreateCashUtilsForm(F, nullptr);
    });
    SetCashActionHandler(QStringLiteral("ActionReportKassa"), [](TCashForm* F) {
        if (F->BtnCashAdv && F->BtnCashAdv->isEnabled())
            ShowCashReport(F, nullptr);
    });
    // "Касса-доп." script items: the script file in the item's hint.
    SetCashActionHandler(QStringLiteral("CashAdvScriptClick"), [D](TCashForm* F) {
        // One handler serves all script items, so the item clicked is taken from the window; its
        // tooltip is the script and its text the title. Without a sender there is nothing to run.
        QAction* a = F->SenderAction();
        if (!a)
            return;
        try {
            RunCashAdvScript(a->toolTip(), a->text(), &F->MainDS(), cashGuiCurrentUser());
        } catch (const Exception& e) {
            if (ICashDialogs* d = D(F))
                d->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка исполнения скрипта работы с кассой"), -1);
        }
    });
}
