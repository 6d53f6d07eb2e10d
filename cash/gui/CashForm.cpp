/*
 * Builds the retail receipt window over one TCashModel and keeps the two in step. Commands come
 * from a table of handlers keyed by action name; an action looks its handler up when it is
 * created, so the Register calls must run before buildActions, and buildActions before buildUi.
 * Codes go from EnterCode to CashScannerEvent, button presses go to the model, and the model
 * answers through hooks such as OnSummaChanged, which redraws the sums. UpdateState derives
 * captions and enabled states from the model and is called after a receipt opens or closes and
 * after a status toggle.
 */
#include "cash/gui/CashForm.h"
#include "cash/CashGisMT.h"
#include "cash/CashRowColours.h"
#include "datamodule/Discounts.h"
#include "datamodule/DocReasons.h"
#include "cash/gui/CashReturnForm.h"
#include "cash/gui/RosnSummaryForm.h"
#include "cash/gui/CashCommands.h"
#include "cash/gui/SpeakForms.h"
#include "cash/gui/CashPayDialogs.h"
#include "cash/gui/CashScanRouting.h"
#include "cash/gui/BarCodeForm.h"
#include "cash/gui/ScanerTestForm.h"
#include "cash/gui/CashRegisterForms.h"
#include "cash/gui/CashPrintForms.h"
#include "cash/CashRegister.h"

#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/Parsers.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "goods/PickerRules.h"
#include "goods/gui/GetNNKolForm.h"
#include "gridviews/GridColumns.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "reports/manager/RepoManager.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/SettingsSaved.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Function-local static, so the table exists as soon as some unit registers a handler, whatever
// the order of static initialisation. It is shared by the receipt windows of the process.
QHash<QString, TCashActionHandler>& handlers()
{
    static QHash<QString, TCashActionHandler> h;
    return h;
}

// The QPointer turns null by itself when the window it points to is destroyed. It then stays null
// until another receipt window is constructed: a window that was already open does not take the
// place.
QPointer<TCashForm>& firstForm()
{
    static QPointer<TCashForm> f;
    return f;
}

// Counts windows ever constructed, not windows open, so a number is not given out twice in one
// run. The names go "CashForm", "CashForm_1", "CashForm_2", even when the first window has been
// closed in between.
int& formCounter()
{
    static int n = 0;
    return n;
}

// Alerts as desktop alerts, questions as the confirmation box.
// The batch and quantity window of the till behind the model's interface.
class TCashPickerChoice : public ICashBatchChoice {
public:
    // The window is the receipt window's child; when that one goes first (the
    // program quits while the choice is open) it takes the picker with it.
    TCashPickerChoice(TCashForm* Parent, TFbDatabase* DB) : m_form(new TGetNNKolForm(Parent, DB)), m_till(Parent) {}
    // If the receipt window has already deleted its child, the QPointer is null here and deleting
    // null does nothing; a second delete of the same window is thus ruled out.
    ~TCashPickerChoice() override { delete m_form.data(); }
    void Load(int64_t Storage, int CodeType, const QString& Code) override
    {
        // The storage is handed over before the code, so the setter called in the switch finds it
        // in place.
        form().ThID = 0;
        form().ThSTORAGE = Storage;
        // CodeType decides which search setter gets the text. Ids go through CardsCodeAsID and
        // prices through CardsPriceFromText into Currency; the other kinds pass the text as it is.
        // An unknown kind throws, because going on would leave the picker without a search.
        switch (CodeType) {
        case ctID_GOODS: form().SetID_GOODS(CardsCodeAsID(Code)); break;
        case ctCodeGoods: form().SetCodeGoods(Code); break;
        case ctBarcode: form().SetBarCode(Code); break;
        case ctPrice: form().SetPrice(Currency::FromDouble(CardsPriceFromText(Code))); break;
        case ctPricePartial: form().SetPricePartial(Currency::FromDouble(CardsPriceFromText(Code))); break;
        case ctSeria: form().SetSeria(Code); break;
        case ctNameLike: form().SetNameLike(Code); break;
        case ctMNN: form().SetMNN(Code); break;
        case ctGoodsJoinCash: form().SetGoodsJoinCash(Code); break;
        case ctMNNLike: form().SetMNNLike(Code); break;
        case ctID_CARDS: form().SetID_Cards(CardsCodeAsID(Code)); break;
        default: throw Exception(QStringLiteral("Неизвестный тип поиска товара"));
        }
    }
    bool HasRecords() override { return form().HasRecords(); }
    bool HasMultiRecords() override { return form().HasMultiRecords(); }
    bool HasDivNum() override { return form().HasDivNum(); }
    bool Choose() override
    {
        // Pending events are handled before the picker opens. One of them may close the receipt
        // window and the picker with it, hence the check of m_form right after.
        QCoreApplication::processEvents();
        if (!m_form) return false;
        // A code scanned or typed while the choice is open goes into the
        // receipt after it, never lost in the list.
        m_form->OnCodeAside = [till = m_till](const QString& Code, bool FromScanner) {
            // The lambda holds its own QPointer to the receipt window, so a code that arrives
            // after that window is gone is dropped instead of written to freed memory.
            if (till)
                till->DeferredCodes.append({Code, FromScanner});
        };
        // exec runs its own event loop, so both windows may be gone when it returns. From here on
        // m_form is not touched and m_till is tested before use.
        const bool ok = m_form->exec() == QDialog::Accepted;
        // The visible top-level windows are asked to repaint after the modal choice.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->update();
        // Entered once the code at hand is done, or at once when the choice
        // came from elsewhere (a search by name).
        if (m_till && !m_till->DeferredCodes.isEmpty())
            QTimer::singleShot(0, m_till, [till = m_till] {
                // A zero timer fires after the present call stack has returned to the event loop,
                // so the code at hand is finished first. With m_till as its context object, Qt
                // drops the call if the receipt window is destroyed before that.
                if (till)
                    CashEnterDeferredCodes(till);
            });
        return ok;
    }
    // The rows belong to the picker window, so the reference is good for as long as that window
    // lives.
    TDataSet& Rows() override { return form().TaThis; }

private:
    // The members of this class, Choose apart, reach the picker through here. A picker that its
    // parent has already destroyed then gives an exception the caller can report, not a null
    // dereference.
    TGetNNKolForm& form()
    {
        if (!m_form) throw Exception(QStringLiteral("Окно выбора партии закрыто"));
        return *m_form;
    }
    // Guarded although this class deletes it: the receipt window is the parent and may delete it
    // sooner.
    QPointer<TGetNNKolForm> m_form;
    QPointer<TCashForm> m_till;
};

// Takes the getter as a member pointer, so the null test of the settings stands in one place.
// Without local settings the result is clNone, and the colour rules can still be registered.
TColor colour(TAppIniFile* ini, TColor (TAppIniFile::*get)())
{
    return ini ? (ini->*get)() : clNone;
}

}  // namespace

// A later registration under the same name replaces the earlier one in the table. Actions already
// built are not affected, since addAction copies the handler into its connection.
void SetCashActionHandler(const QString& ActionName, TCashActionHandler Handler)
{
    handlers()[ActionName] = std::move(Handler);
}

// An unregistered name gives an empty handler, which tests false; callers check it before the
// call.
TCashActionHandler CashActionHandler(const QString& ActionName) { return handlers().value(ActionName); }

// Null when no receipt window holds the first place, so callers have to test the result.
TCashForm* TCashForm::FirstCashForm() { return firstForm().data(); }

// ---- creation ---------------------------------------------------------------------------

TCashForm::TCashForm(QWidget* Parent, TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local) : QWidget(Parent)
{
    // Closing the window destroys it. That is why the destructor, not closeEvent, saves the
    // settings and closes the receipt.
    setAttribute(Qt::WA_DeleteOnClose);
    const int n = formCounter()++;
    setObjectName(n == 0 ? QStringLiteral("CashForm") : QStringLiteral("CashForm_%1").arg(n));
    setWindowTitle(QStringLiteral("Розница:"));
    // Without an explicit database the data module's own is used, if there is a data module.
    if (!DB && DM())
        DB = DM()->FibDB();
    // The data module's settings are taken just for its own database. A window opened over another
    // database without settings keeps m_ini null, and for this reason the methods below test m_ini
    // before use.
    if (!Ini && DM() && DB == DM()->FibDB())
        Ini = DM()->Ini();
    if (!Local)
        Local = AppIniFile();
    m_ini = Ini;
    m_local = Local;
    // Made before the model because the model is given the raw pointer, while m_dialogs keeps the
    // ownership.
    m_dialogs = NewDesktopCashDialogs();
    m_model = std::make_unique<TCashModel>(DB, Ini, Local, m_dialogs.get());
    // The object name differs from window to window thanks to the counter, so two open receipts
    // get different session names.
    m_model->SessionName = objectName();
    // The model asks this factory when it needs a batch choice and owns what it gets. The new
    // picker becomes a child of this window.
    m_model->NewBatchChoice = [this, DB]() -> std::unique_ptr<ICashBatchChoice> {
        return std::make_unique<TCashPickerChoice>(this, DB);
    };
    if (!firstForm())
        firstForm() = this;
    // Scanned codes: discount and client cards, reason barcodes, goods.
    InstallCashScanReceiver(this);
    // An id of 0 means no client was chosen and is returned as false. The barcode is looked up
    // only for a chosen client with a database at hand; otherwise the caller's Barcode is left as
    // it came.
    m_model->ChooseDiscountClient = [this](int64_t& ID, QString& Barcode) {
        ID = SelectDiscountOrg(this);
        if (ID != 0 && m_model->DB())
            Barcode = LkStr(LkValue(m_model->DB(), nullptr, QStringLiteral("select barcode from orgs where id = :id"),
                                    {{QStringLiteral("id"), Variant(ID)}}));
        return ID != 0;
    };
    m_model->AskNacenka = [this](TNaklNacParams& P) { return AskNaklNacRosn(this, P); };
    m_model->OpenSelectPayment = [this] { OpenSelectPayment(); };

    RegisterCashPaymentActions();
    RegisterCashRegisterActions();
    RegisterCashPrinting();
    RegisterCashClosingActions();
    RegisterCashCommandActions();
    // buildUi takes the actions out of m_actions by name and puts them on the bar and the menus,
    // so they must exist before it runs.
    buildActions();
    buildUi();
    // showSums writes to labels that buildUi has just created, so this hook cannot be set any
    // earlier.
    m_model->OnSummaChanged = [this] { showSums(); };
    // The model names a field and the grid moves its selected column there. A field without a
    // column leaves the selection where it was.
    m_model->OnFocusField = [this](const QString& f) {
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(f))
            Grid->SetSelectedIndex(c->Index());
    };
    // The memo follows the current row. With the data set closed or empty there is no row to read,
    // so the memo is blanked instead of keeping the text of a row that is gone.
    m_model->TaThis.AfterScroll = [this](TDataSet&) {
        MemoInfo->setPlainText(m_model->TaThis.Active() && !m_model->TaThis.IsEmpty()
                                   ? m_model->TaThis.FieldByName(QStringLiteral("INFO"))->AsString()
                                   : QString());
    };
    InstallCashCommands(this);
    // An exception in this block skips the steps after it and shows an alert, but the window
    // itself remains, since its controls were built before.
    try {
        readSettings();
        applyRights();
        registerColourRules();
        // The main discount preset of its time window.
        if (m_ini && m_model->CheckNowTime(m_ini->TimeMinDiscountFor(QStringLiteral("MAIN")),
                                           m_ini->TimeMaxDiscountFor(QStringLiteral("MAIN")))) {
            // Discounts are kept as negative markups. fabs makes the sign in the settings
            // irrelevant: 5 and -5 both become -5.
            m_model->ActiveNakladNacenka = -std::fabs(m_ini->MainDiscountPercent());
            m_model->ActiveNakladNacenkaIsLiveneed = -std::fabs(m_ini->MainDiscountPercentIsLiveneed());
        }
        // False without database settings, as the && never reaches the call on a null pointer.
        m_model->ActiveNakladPartialDiscount = m_ini && m_ini->CheckPartialDiscount();
        // Register autonomy: copied from another receipt window, else the saved one.
        bool cash = true;
        // A visible receipt window has priority over the saved value, so that a second till opened
        // beside it starts with the same register state. The search stops at the first one found
        // and leaves out this window itself.
        bool found = false;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* other = qobject_cast<TCashForm*>(w); other && other != this && other->isVisible()) {
                cash = other->m_model->CashAutonomous;
                found = true;
                break;
            }
        // Despite its wording the key holds the autonomous state itself: true means the register
        // is not connected. A missing value also reads as true, so a new workstation starts
        // without a register.
        if (!found && m_local)
            cash = m_local->ReadBool(QStringLiteral("TCashForm"), QStringLiteral("CheckNotKassa"), true);
        m_model->CashAutonomous = cash;
        m_cardScript = m_local ? m_local->ReadString(QStringLiteral("Retail"), QStringLiteral("CreditCardScript"), QString())
                               : QString();
        // The card terminal starts connected under two conditions: the register is connected and a
        // card script is set. With the register connected but no script, the cards are still
        // autonomous.
        m_model->CardsAutonomous = cash || m_cardScript.isEmpty();
        UpdateState();
        m_model->ReadStorage();
        // Just a warning: the window goes on opening, and the cashier learns of the missing
        // storage before a receipt is entered and not at saving.
        if (m_model->CurrStorage == 0)
            m_dialogs->Alert(ICashDialogs::akWarning,
                             QStringLiteral("Склад по-умолчанию не указан, сохранение чека будет невозможно"),
                             QStringLiteral(" "), 10);
        paymentAvailability();
        buildPriceScripts();
        buildAdvScripts();
        // The value goes to QTimer unchanged and so is in milliseconds: 60000 refreshes the
        // balances once a minute. Zero leaves the timer off.
        const int interval = m_ini ? m_ini->AutoRefreshGoodsInterval() : 0;
        if (interval != 0) {
            TimerBalances->setInterval(interval);
            TimerBalances->start();
        }
        showSums();
        QueueGisMTHostsCheck();
        // A save in "Сервис → Установки" reaches the open till: captions,
        // keys, delays, the balance refresh and, between receipts, the
        // payment and modifier buttons.
        OnSettingsSaved(this, [this] {
            // This code runs long after the constructor has returned, so the constructor's catch
            // does not cover it and it needs its own.
            try {
                readSettings();
                const int every = m_ini ? m_ini->AutoRefreshGoodsInterval() : 0;
                if (every != 0) {
                    TimerBalances->setInterval(every);
                    TimerBalances->start();
                } else {
                    // An interval changed to 0 has to stop a timer that is already running;
                    // skipping the start would not be enough.
                    TimerBalances->stop();
                }
                // paymentAvailability zeroes the model's Adv fields and works the modifiers out
                // again. Doing that with rows in the receipt would change the payment state under
                // a sale in progress, so new settings wait for an empty or closed receipt.
                if (!m_model->TaThis.Active() || m_model->TaThis.IsEmpty())
                    paymentAvailability();
            } catch (const Exception& E) {
                m_dialogs->Alert(ICashDialogs::akError, QStringLiteral("Ошибка: ") + E.Message(), QStringLiteral(" "), 10);
            }
        });
    } catch (const Exception& E) {
        m_dialogs->Alert(ICashDialogs::akError, QStringLiteral("Ошибка: ") + E.Message(), QStringLiteral(" "), 10);
    }
}

TCashForm::~TCashForm()
{
    m_model->CheckUserLog(sulsClose);
    if (m_local) {
        // These keys are read back by the constructor and readSettings. With several windows open,
        // the one destroyed last leaves its values.
        m_local->WriteBool(QStringLiteral("TCashForm"), QStringLiteral("CheckNotKassa"), m_model->CashAutonomous);
        m_local->WriteBool(QStringLiteral("TCashForm"), QStringLiteral("CheckSpeak"), CheckSpeak->isChecked());
        m_local->WriteInteger(QStringLiteral("TCashForm"), QStringLiteral("toolbarbtnsize"), ToolBarPay->font().pointSize());
    }
    // Works here because the child widgets are still alive: Qt deletes them after this body, in
    // the base class destructor.
    saveSplitters();
    // The callbacks are detached before CloseNaklad, so that closing the data cannot call back
    // into a window that is being torn down.
    m_model->TaThis.AfterScroll = nullptr;
    m_model->OnSummaChanged = nullptr;
    m_model->CloseNaklad();
}

// The panel under the rows ("thsplitter2", its height) and the row memo
// ("splitter_gjc", its width) keep their sizes between runs: the second
// part of each splitter is the one kept.
namespace {
// The names do double duty: findChild looks the splitters up by them, and the local settings use
// them as keys. Renaming a splitter in the window without changing the list stops its size from
// being kept.
const char* const kSplitters[] = {"thsplitter2", "splitter_gjc"};
}

// Runs from the first showEvent, after the frame has its final size. Earlier the splitters would
// have no real height or width to divide.
void TCashForm::restoreSplitters()
{
    if (!m_local)
        return;
    for (const char* name : kSplitters) {
        auto* split = findChild<QSplitter*>(QLatin1String(name));
        if (!split || split->count() < 2)
            continue;
        const QList<int> sizes = split->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        // A total of zero means the splitter has not been laid out, and a kept size could not be
        // fitted into it.
        if (total <= 0)
            continue;
        // The present size is the default, and the limits leave at least 50 pixels to the first
        // part. With a total of 600 the second part may take 20 to 550; a kept 150 gives 450 and
        // 150. For a total of 60 the upper limit would be 10, so max raises it to 20 and the range
        // stays valid.
        const int kept = m_local->ReadSplitter(QStringLiteral("TCashForm"), QLatin1String(name), sizes.value(1), 20, std::max(20, total - 50));
        split->setSizes({total - kept, kept});
    }
}

void TCashForm::saveSplitters()
{
    // A window that was never shown has no true sizes, and writing them would spoil those saved by
    // an earlier run. The property is set in showEvent.
    if (!m_local || !property("orvSized").toBool())
        return;
    // A second part of size 0, for example a collapsed one, is not written, so the last useful
    // size stays in the settings.
    for (const char* name : kSplitters)
        if (auto* split = findChild<QSplitter*>(QLatin1String(name)); split && split->count() >= 2 && split->sizes().value(1) > 0)
            m_local->WriteInteger(QStringLiteral("TCashForm"), QLatin1String(name), split->sizes().value(1));
}

// Closes without a question even with a receipt open; the destructor that follows closes the
// receipt.
void TCashForm::closeEvent(QCloseEvent* Event) { Event->accept(); }

void TCashForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // The till wants room for its rows: the frame of a child window grows
    // to the designed size once, as far as the main window allows.
    if (!property("orvSized").toBool()) {
        // Set before the resize, so that a further show does not change a size the user has chosen
        // since. The same property tells saveSplitters that the sizes are real.
        setProperty("orvSized", true);
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow")) {
            // The extra 10 by 30 makes room for the frame and title of the child window. boundedTo
            // then takes the smaller value in each direction: 1190 by 670 in an area of 1000 by
            // 800 becomes 1000 by 670.
            QSize size = sizeHint() + QSize(10, 30);
            if (QWidget* area = frame->parentWidget())
                size = size.boundedTo(area->size());
            frame->resize(size);
        }
        // Comes after the resize, because the kept sizes are fitted to the total the splitters
        // have now.
        restoreSplitters();
    }
    // The field is disabled while no receipt is open, and a disabled field cannot take the
    // keyboard.
    if (EditCode->isEnabled())
        EditCode->setFocus();
}

// Creates one command, files it in m_actions under its name and ties it to its registered handler.
// The handler is copied into the connection, so registering another one later does not change a
// window already built.
QAction* TCashForm::addAction(const QString& Name, const QString& Caption, const QString& Key, const QString& Hint)
{
    auto* a = new QAction(Caption, this);
    a->setObjectName(Name);
    // A key text may hold several shortcuts separated by commas: "Alt+B, Alt+2" gives the action
    // two keys.
    if (!Key.isEmpty())
        a->setShortcuts(QKeySequence::listFromString(Key));
    // The keys work while the focus is inside this window. Two open receipt windows can therefore
    // use the same keys without making them ambiguous.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (!Hint.isEmpty())
        a->setToolTip(Hint);
    // The qualifier is needed: the class's own addAction hides the base one that attaches an
    // action to the widget.
    QWidget::addAction(a);
    m_actions.insert(Name, a);
    // A handler from a later unit, or nothing: then the action stays off.
    if (const TCashActionHandler h = CashActionHandler(Name)) {
        connect(a, &QAction::triggered, this, [this, h] { h(this); });
    } else {
        a->setEnabled(false);
        // Tells a command that has no handler from one that is merely disabled for now.
        // UpdateState reads the property before it enables a command, so a button that would do
        // nothing does not come alive.
        a->setProperty("orvNoHandler", true);
    }
    return a;
}

// Gives null for a name that is not in the table.
QAction* TCashForm::Action(const QString& Name) const { return m_actions.value(Name); }

void TCashForm::buildActions()
{
    struct Def {
        const char* Name;
        const char* Caption;
        const char* Key;
        const char* Hint;
    };
    // An empty key means no shortcut and a null hint no tooltip. The names are the link to
    // everything else, namely handlers, rights, captions and bar positions, so a renamed entry
    // must be renamed in those places too, where a missing action would be a null pointer.
    static const Def defs[] = {
        {"ActionNew", "ЧЕК", "F3", "Сохранить данный / Открыть новый документ"},
        {"ActionCancel", "Отмена чека", "Alt+F3", nullptr},
        {"ActionPrint", "Печать", "F4", "Распечатать чек"},
        {"ActionCashSummary", "Выручка", "F5", nullptr},
        {"ActionF6", "Товары", "F6", "Вызвать список товаров"},
        {"ActionJournal", "Спис.чек.", "F7", nullptr},
        {"ActionJournalVoz", "Возв.чеки", "Alt+F7", nullptr},
        {"ActionGoodsJoinCash", "Допродажи", "F8", nullptr},
        {"ActionOutJournalGoods", "Журн.прод", "F9", nullptr},
        {"ActionInJournalGoods", "Журн.Воз.", "Alt+F9", nullptr},
        {"ActionNacenka", "СК. %", "F10", nullptr},
        {"ActionNacDef", "-%", "Alt+F10", "Жесткая скидка"},
        {"ActionAltStorage", "Склад", "Alt+F11", "Переключение между складами"},
        {"ActionEMailOrPhone", "", "F11", nullptr},
        {"ActionSdacha", "", "F12", nullptr},
        {"ActionCashMessages", "Уведомл.", "F1", nullptr},
        {"Actionvoz", "Возврат", "Ctrl+Q", "Возвратный чек"},
        {"ActionGetBarCode", "", "Ctrl+B", nullptr},
        {"ActionIncKol", "Увеличить кол-во в строке", "Shift+Ins", nullptr},
        {"ActionDecKol", "Уменьшить кол-во в строке", "Shift+Del", nullptr},
        // Alt+F7 belongs to "Возв.чеки", which stands before it.
        {"ActionDefect", "Добавить в дефектуру", "", nullptr},
        {"ActionLoadFromInInvoice", "Из прихода", "", nullptr},
        {"ActionPayment", "Выплата", "", nullptr},
        {"ActionPaymentSummary", "Выплаты", "", nullptr},
        {"ActionGISMTActive", "Разрешительный режим активен", "", nullptr},
        {"ActionNal", "Нал", "", nullptr},
        {"ActionBeznal", "Бн", "Alt+B, Alt+2", nullptr},
        {"ActionKredit", "Бк", "Alt+P, Alt+3", nullptr},
        {"ActionSert", "Се", "", nullptr},
        {"ActionDiskont", "Ди", "Ctrl+F12", nullptr},
        {"ActionDiskont1", "Ди1", "Alt+N", nullptr},
        {"ActionPension", "Пн", "Alt+F12, Alt+4", nullptr},
        {"ActionVip", "VIP", "Alt+V, Alt+5", nullptr},
        {"ActionInsurance", "Ст.", "Alt+I, Alt+6", nullptr},
        {"ActionPreq", "Зак", "", nullptr},
        {"ActionF11", "Различные операции с кассой", "", nullptr},
        {"ActionReportKassa", "Полный отчет по кассе и регистры", "Ctrl+R", nullptr},
        {"ActionOpenDraw", "Открыть ящик", "Ctrl+D", nullptr},
        {"ActionInputSumma", "Ввести сумму", "Ctrl+I", nullptr},
        {"ActionOutputSumma", "Изъять сумму", "Ctrl+U", nullptr},
        {"ActionXReport", "X-отчет", "Ctrl+X", nullptr},
        {"ActionZReport", "Z-отчет", "Ctrl+Z", nullptr},
        {"ActionSectionsReport", "Отчет по секциям", "Ctrl+Y", nullptr},
        {"ActionUsersReport", "Отчет по кассирам", "Ctrl+W", nullptr},
        {"ActionSummaWithoutTovar", "Пробить чек на сумму", "", nullptr},
        {"ActionVozvratWithoutTovar", "Пробить Возврат на сумму", "", nullptr},
        {"ActionCreditCardReturn", "Вернуть деньги на карту покупателя", "", nullptr},
        {"ActionCancelCheck", "Отмена зависшего чека", "", nullptr},
        {"ActionRepeatCheck", "Продолжить печать после зависания", "", nullptr},
        {"ActionCashCheckShiftState", "Открыть смену", "", nullptr},
    };
    for (const Def& d : defs)
        addAction(QString::fromLatin1(d.Name), QString::fromUtf8(d.Caption), QString::fromLatin1(d.Key),
                  d.Hint ? QString::fromUtf8(d.Hint) : QString());
    // The window's own: the quantity keys and the code question.
    const auto own = [this](const char* name, std::function<void()> f) {
        // Turns on a command that the window serves itself. Clearing the property with an invalid
        // QVariant removes it, so the command counts as handled. The connection is added to the
        // one addAction may have made: a handler registered under the same name would run as well.
        QAction* a = m_actions.value(QLatin1String(name));
        a->setEnabled(true);
        a->setProperty("orvNoHandler", QVariant());
        connect(a, &QAction::triggered, this, std::move(f));
    };
    own("ActionIncKol", [this] { IncQuantity(1); });
    own("ActionDecKol", [this] { IncQuantity(-1); });
    // The sales journal of today, opened by its registered class.
    own("ActionOutJournalGoods", [] {
        if (!OpenCashJournal(QStringLiteral("TOutJournalGoodsForm"), 1, false))
            CreateProjectForm(QStringLiteral("TOutJournalGoodsForm"));  // the "not available" notice
    });
    own("ActionGetBarCode", [this] {
        bool ok = false;
        const QString code = QInputDialog::getText(this, QStringLiteral("Редактор штрих-кода"),
                                                   QStringLiteral("Введите штрихкод или марку"), QLineEdit::Normal,
                                                   QString(), &ok);
        // Cancel leaves ok false and nothing is entered; an empty answer is dropped by EnterCode
        // itself.
        if (ok)
            EnterCode(code.trimmed(), true);
    });
    // "ЧЕК" opens a receipt when none is open (enabled then, UpdateState);
    // closing one comes with the closing unit's handler.
    QAction* n = m_actions.value(QStringLiteral("ActionNew"));
    // The property is read once, at creation: with a handler registered, this simple opening is
    // not connected at all, so a click does not run both.
    if (n->property("orvNoHandler").toBool()) {
        connect(n, &QAction::triggered, this, [this] {
            if (!m_model->IsOpen())
                OpenNaklad();
        });
    }
}

void TCashForm::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);

    // Payment bar: the receipt, payments and client modifiers, status buttons.
    ToolBarPay = new QToolBar(this);
    ToolBarPay->setObjectName(QStringLiteral("ToolBarPay"));
    ToolBarPay->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The order of this list is the order on the bar.
    for (const char* a : {"ActionNew", "ActionPrint", "ActionNal", "ActionBeznal", "ActionKredit", "ActionSert",
                          "ActionDiskont", "ActionDiskont1", "ActionPension", "ActionVip", "ActionInsurance",
                          "ActionPreq", "ActionNacenka", "ActionNacDef"})
        ToolBarPay->addAction(m_actions.value(QLatin1String(a)));
    // A click flips the check mark by itself, before the model has agreed. SyncButtons then sets
    // the mark to what the model holds, so the marks show the model's state and not the clicks.
    for (const char* a : {"ActionNal", "ActionBeznal", "ActionKredit", "ActionSert", "ActionDiskont", "ActionDiskont1",
                          "ActionPension", "ActionVip", "ActionInsurance", "ActionPreq"})
        m_actions.value(QLatin1String(a))->setCheckable(true);
    ToolBarPay->addSeparator();
    for (const char* a : {"ActionCashSummary", "ActionF6", "ActionJournal", "ActionJournalVoz", "ActionGoodsJoinCash",
                          "ActionOutJournalGoods", "ActionInJournalGoods", "ActionCashMessages", "Actionvoz"})
        ToolBarPay->addAction(m_actions.value(QLatin1String(a)));
    ToolBarPay->addSeparator();
    PopupMenuF11 = new QMenu(QStringLiteral("Касса-доп."), this);
    PopupMenuF11->setObjectName(QStringLiteral("PopupMenuF11"));
    // A null entry stands for a separator.
    const char* f11[] = {"ActionSummaWithoutTovar", "ActionVozvratWithoutTovar", "ActionCreditCardReturn", nullptr,
                         "ActionCancelCheck", "ActionRepeatCheck", nullptr, "ActionReportKassa", "ActionOpenDraw",
                         "ActionInputSumma", "ActionOutputSumma", nullptr, "ActionUsersReport", "ActionSectionsReport",
                         "ActionXReport", "ActionZReport", nullptr, "ActionCashCheckShiftState", "ActionF11"};
    for (const char* a : f11) {
        if (a)
            PopupMenuF11->addAction(m_actions.value(QLatin1String(a)));
        else
            PopupMenuF11->addSeparator();
    }
    BtnCashAdv = new QToolButton(this);
    BtnCashAdv->setObjectName(QStringLiteral("BtnCashAdv"));
    BtnCashAdv->setText(QStringLiteral("Касса-доп."));
    BtnCashAdv->setMenu(PopupMenuF11);
    // The button has no action of its own, so a click opens the menu at once.
    BtnCashAdv->setPopupMode(QToolButton::InstantPopup);
    ToolBarPay->addWidget(BtnCashAdv);
    // The size menu of the payment bar.
    StdToolBtnFontSize = ToolBarPay->font().pointSize();
    ToolBarPay->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* inc = new QAction(QStringLiteral("Увеличить"), ToolBarPay);
    connect(inc, &QAction::triggered, this, [this] { SetToolButtonsFontSize(ToolBarPay->font().pointSize() + 1); });
    auto* dec = new QAction(QStringLiteral("Уменьшить"), ToolBarPay);
    // Six points is the floor here, the same as in SetToolButtonsFontSize.
    connect(dec, &QAction::triggered, this, [this] { SetToolButtonsFontSize(std::max(6, ToolBarPay->font().pointSize() - 1)); });
    auto* standard = new QAction(QStringLiteral("По-умолчанию"), ToolBarPay);
    connect(standard, &QAction::triggered, this, [this] { SetToolButtonsFontSize(StdToolBtnFontSize); });
    ToolBarPay->addActions({inc, dec, standard});
    SpButtonDoCash = new QToolButton(this);
    SpButtonDoCash->setObjectName(QStringLiteral("SpButtonDoCash"));
    SpButtonDoCash->setText(QStringLiteral("Касса"));
    SpButtonDoCash->setToolTip(QStringLiteral("Статус кассы"));
    // The button and the menu item CheckNotKassa share this path: the item clicks the button.
    connect(SpButtonDoCash, &QToolButton::clicked, this, [this] { toggleCash(); });
    SpButtonDoCards = new QToolButton(this);
    SpButtonDoCards->setObjectName(QStringLiteral("SpButtonDoCards"));
    SpButtonDoCards->setText(QStringLiteral("Карты"));
    SpButtonDoCards->setToolTip(QStringLiteral("Статус терминала оплаты картами"));
    connect(SpButtonDoCards, &QToolButton::clicked, this, [this] { toggleCards(); });
    BtnGisMTUTils = new QToolButton(this);
    BtnGisMTUTils->setObjectName(QStringLiteral("BtnGisMTUTils"));
    BtnGisMTUTils->setText(QStringLiteral("Разрешит."));
    connect(BtnGisMTUTils, &QToolButton::clicked, this, [this] {
        // A false result means there is nothing to show anew, so the window is refreshed on true
        // alone.
        if (GisMTToggleActive(*m_model))
            UpdateState();
    });
    ToolBarPay->addWidget(SpButtonDoCash);
    ToolBarPay->addWidget(SpButtonDoCards);
    ToolBarPay->addWidget(BtnGisMTUTils);
    root->addWidget(ToolBarPay);

    // Client bar.
    auto* client = new QHBoxLayout;
    client->addWidget(new QLabel(QStringLiteral("Покупатель:"), this));
    EditAgent = new TznComboEdit(this);
    EditAgent->setObjectName(QStringLiteral("EditAgent"));
    EditAgent->setMinimumWidth(220);
    m_agentElement = InitComboEdit(EditAgent, &tk5RefElementOrgs::staticMetaObject, QString(), [this](TznRefElement* e) {
        // The window also sets the client itself, for instance when a receipt opens. It raises
        // this counter around such changes, so that they are not taken for a choice by the
        // cashier.
        if (FDisabledUserViborEvent > 0)
            return;
        // No element means the client was cleared, which the model knows as id 0.
        m_model->ClientID = e ? e->IDInt() : 0;
        EditAgentUserVibor();
    }, {}, false);  // Enter goes on to the goods; the button or Down opens the search
    client->addWidget(EditAgent, 2);
    // Makes one labelled field of the client bar. The pointer comes by reference, because the
    // member itself has to be filled in.
    const auto field = [this, client](QLineEdit*& e, const char* name, const char* label) {
        client->addWidget(new QLabel(QString::fromUtf8(label), this));
        e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        client->addWidget(e, 1);
        connect(e, &QLineEdit::returnPressed, this, [this] {
            // The grid is enabled just while a receipt is open, so this test also tells whether
            // the code field can take the keyboard.
            if (Grid->isEnabled() && Grid->isVisible())
                EditCode->setFocus();
        });
    };
    field(EditAddInfo, "EditAddInfo", "Доп.инфо:");
    field(EditEMail, "EditEMail", "E-mail/тел.:");
    field(EditInfoPreq, "EditInfoPreq", "Заявка:");
    // The model keeps its own copy of the texts and is fed through textChanged, not at saving. The
    // signal also comes when the window itself sets or clears a field, so clearing a field on a
    // new receipt clears the model's value too.
    connect(EditInfoPreq, &QLineEdit::textChanged, this, [this](const QString& t) { m_model->InfoPreq = t; });
    connect(EditAddInfo, &QLineEdit::textChanged, this, [this](const QString& t) { m_model->AddInfo = t; });
    connect(EditEMail, &QLineEdit::textChanged, this, [this](const QString& t) { m_model->EMail = t; });
    connect(EditAgent, &QLineEdit::textChanged, this, [this](const QString& t) { m_model->ClientText = t; });
    // Enter in the client field goes on to the next goods, as in the other client fields.
    connect(EditAgent, &QLineEdit::returnPressed, this, [this] {
        if (Grid->isEnabled() && Grid->isVisible())
            EditCode->setFocus();
    });
    root->addLayout(client);

    // Recipe panel: shown while a row needs a recipe.
    PanelRecept = new QWidget(this);
    PanelRecept->setObjectName(QStringLiteral("PanelRecept"));
    auto* rp = new QHBoxLayout(PanelRecept);
    rp->setContentsMargins(0, 0, 0, 0);
    const auto rfield = [this, rp](QLineEdit*& e, const char* name, const char* label) {
        rp->addWidget(new QLabel(QString::fromUtf8(label), PanelRecept));
        e = new QLineEdit(PanelRecept);
        e->setObjectName(QLatin1String(name));
        rp->addWidget(e);
    };
    rfield(EditReceptSeria, "EditReceptSeria", "Рецепт: серия");
    rfield(EditReceptNumber, "EditReceptNumber", "номер");
    rfield(EditReceptDate, "EditReceptDate", "дата");
    rp->addStretch(1);
    connect(EditReceptSeria, &QLineEdit::textChanged, this, [this](const QString& t) { m_model->ReceptSeria = t; });
    connect(EditReceptNumber, &QLineEdit::textChanged, this, [this](const QString& t) { m_model->ReceptNumber = t; });
    // Runs at each change of the text, so a half-typed date gives 0 until the text can be read as
    // a date.
    connect(EditReceptDate, &QLineEdit::textChanged, this, [this](const QString& t) {
        TDateTime d = 0;
        m_model->ReceptDate = TryStrToDate(t, d) ? d : 0;
    });
    PanelRecept->hide();
    root->addWidget(PanelRecept);

    // Code entry.
    auto* entry = new QHBoxLayout;
    entry->addWidget(new QLabel(QStringLiteral("Штрихкод / код:"), this));
    EditCode = new QLineEdit(this);
    EditCode->setObjectName(QStringLiteral("EditCode"));
    EditCode->setPlaceholderText(QStringLiteral("Отсканируйте или введите штрихкод и нажмите Enter"));
    // The field is emptied before the code is processed. Processing may open a window or fail, and
    // the field must be ready for the next code in either case.
    connect(EditCode, &QLineEdit::returnPressed, this, [this] {
        const QString code = EditCode->text().trimmed();
        EditCode->clear();
        EnterCode(code);
    });
    entry->addWidget(EditCode, 1);
    root->addLayout(entry);

    // Rows, the row memo and the sums.
    auto* split = new QSplitter(Qt::Vertical, this);
    // restoreSplitters and saveSplitters find the splitter by this name.
    split->setObjectName(QStringLiteral("thsplitter2"));
    Grid = new TznDBGrid(split);
    Grid->setObjectName(QStringLiteral("Grid"));
    // The grid works on the model's own data set, not on a copy, so rows changed by the model need
    // no transfer to the window.
    Grid->SetDataSet(&m_model->TaThis);
    static const struct {
        const char* Field;
        const char* Caption;
        int Width;
    } cols[] = {
        {"RECN", "№", 30},
        {"NAME", "Наименование", 280},
        {"QUANTITY_STRING", "Кол-во", 60},
        {"PRICE", "Цена", 70},
        {"SUMMA", "Сумма", 80},
        {"DISCOUNTPERCENT", "Скидка, %", 60},
        {"BALANCE_STRING", "Остаток|Товар", 60},
        {"BALANCE_FUTURE_STRING", "Остаток|после чека", 60},
        {"BALANCE_CARD_STRING", "Остаток|Партия", 60},
        {"BALANCE_FUTURE_CARD_STRING", "Остаток|партии после", 60},
        {"SERIA", "Серия", 80},
        {"SHELF_LIFE", "Срок годности", 80},
        {"CODE", "Код", 70},
        {"PRICE_OUT", "Цена без скидки", 70},
        {"NAME_PRODUCER", "Производитель", 120},
        {"ISLIVENEED", "ЖВ", 30},
        {"TYPE_BS", "Брак", 40},
        {"BARCODE", "Штрихкод", 100},
    };
    // The grid starts from an empty column list, so the table above alone decides the columns and
    // their order.
    Grid->Columns().Clear();
    for (const auto& c : cols) {
        TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Caption);
        col->SetWidth(c.Width);
        // Cells are not edited in place by the grid. Changes go through EditQuantity or
        // CashEditGridCell, which lets the model check them and work the sums out again.
        col->ReadOnly = true;
    }
    Grid->ColumnsChanged();
    Grid->OnDblClick = [this](TznDBGrid*) { EditQuantity(); };
    // Created after the grid and therefore the second part of the splitter, which is the part
    // whose size is kept between runs.
    MemoInfo = new QPlainTextEdit(split);
    MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
    MemoInfo->setReadOnly(true);
    // The grid and the memo share extra height five to one, so enlarging the window mostly shows
    // more rows.
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 1);
    root->addWidget(split, 1);

    auto* sums = new QHBoxLayout;
    // Makes one bold label of the sums line in the given point size; as in the field helpers, the
    // member pointer is filled through the reference.
    const auto big = [this](QLabel*& l, const char* name, int size) {
        l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setPointSize(size);
        f.setBold(true);
        l->setFont(f);
    };
    big(LabSummaNacen, "LabSummaNacen", 12);
    big(LabAgentSumma, "LabAgentSumma", 10);
    sums->addWidget(LabSummaNacen);
    sums->addWidget(LabAgentSumma);
    sums->addStretch(1);
    sums->addWidget(new QLabel(QStringLiteral("Получено:"), this));
    CurrencySum = new QLineEdit(this);
    CurrencySum->setObjectName(QStringLiteral("CurrencySum"));
    CurrencySum->setMaximumWidth(120);
    connect(CurrencySum, &QLineEdit::textChanged, this, [this] {
        double v = 0;
        // Text that is not a number counts as nothing given. While the cashier is still typing,
        // the sum may therefore go through zero for a moment.
        m_model->PaidSum = TryStrToFloat(CurrencySum->text(), v) ? Currency::FromDouble(v) : Currency();
        // The change is worked out while typing when the model's setting asks for it; otherwise it
        // waits for the next showSums.
        if (m_model->AutoshowSummaryEnabled())
            showSums();
    });
    sums->addWidget(CurrencySum);
    sums->addWidget(new QLabel(QStringLiteral("Сдача:"), this));
    big(LabItogNal, "LabItogNal", 16);
    LabItogNal->setMinimumWidth(120);
    sums->addWidget(LabItogNal);
    big(LabSummaAdv, "LabSummaAdv", 12);
    LabSummaAdv->hide();
    sums->addWidget(LabSummaAdv);
    sums->addWidget(new QLabel(QStringLiteral("Итого:"), this));
    big(LabSumma, "LabSumma", 22);
    LabSumma->setMinimumWidth(160);
    LabSumma->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sums->addWidget(LabSumma);
    root->addLayout(sums);

    // Rows pop-up menu.
    auto* del = new QAction(QStringLiteral("Удалить строку"), this);
    del->setObjectName(QStringLiteral("N2"));
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    // With the widget context the key works when the grid itself has the focus. In the text fields
    // Delete goes on deleting characters and does not remove a receipt row.
    del->setShortcutContext(Qt::WidgetShortcut);
    connect(del, &QAction::triggered, this, [this] {
        // The focus is tested here as well, because the menu item can be triggered without the
        // key.
        if (Grid->hasFocus())
            m_model->DelRecord();
    });
    auto* editField = new QAction(QStringLiteral("Редактировать поле"), this);
    editField->setShortcut(QKeySequence(Qt::Key_F2));
    editField->setShortcutContext(Qt::WidgetShortcut);
    editField->setObjectName(QStringLiteral("NEditField"));
    connect(editField, &QAction::triggered, this, [this] { CashEditGridCell(this, QChar(0)); });
    auto* reserve = new QAction(QStringLiteral("Резервный журнал"), this);
    reserve->setEnabled(false);  // no journal behind it
    CheckSpeak = new QAction(QStringLiteral("Активизированы аудиоэффекты"), this);
    CheckSpeak->setCheckable(true);
    CheckNotKassa = new QAction(QStringLiteral("Касса автономна"), this);
    CheckNotKassa->setCheckable(true);
    // Clicks the status button instead of calling toggleCash, so both ways are one. click does
    // nothing on a disabled button, so the right checked in applyRights holds for the menu too.
    connect(CheckNotKassa, &QAction::triggered, this, [this] { SpButtonDoCash->click(); });
    CheckNotCards = new QAction(QStringLiteral("Терминал оплаты картами автономен"), this);
    CheckNotCards->setCheckable(true);
    connect(CheckNotCards, &QAction::triggered, this, [this] { SpButtonDoCards->click(); });
    auto* gisMTQuery = new QAction(QStringLiteral("Проверить параметры марки в ГИС МТ"), this);
    gisMTQuery->setObjectName(QStringLiteral("NGISMT_CHECK_QUERY"));
    gisMTQuery->setVisible(bool(ShowGisMTQueryMark()));
    connect(gisMTQuery, &QAction::triggered, this, [this] { NGISMT_CHECK_QUERYClick(); });
    Grid->addActions({del, editField, reserve, m_actions.value(QStringLiteral("ActionDefect")), CheckSpeak,
                      CheckNotKassa, CheckNotCards, m_actions.value(QStringLiteral("ActionGISMTActive")), gisMTQuery});
    // With this policy Qt builds the pop-up menu from the grid's own list of actions, in the order
    // they were added above.
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Fires once per start. OpenNaklad starts it, so the last customer's sum and change stay
    // readable for a while after the next receipt has opened.
    TimerClearSumma = new QTimer(this);
    TimerClearSumma->setSingleShot(true);
    connect(TimerClearSumma, &QTimer::timeout, this, [this] { ClearMoneyGiven(); });
    // Started in the constructor or after the settings are saved, and then just for a non-zero
    // interval.
    TimerBalances = new QTimer(this);
    connect(TimerBalances, &QTimer::timeout, this, [this] { RefreshBalancesGoods(); });
    setMinimumSize(980, 560);
    resize(1180, 640);
}

// Runs at construction and again after the settings are saved, so each step has to bear repeating.
void TCashForm::readSettings()
{
    if (!m_local)
        return;
    CheckSpeak->setChecked(m_local->ReadBool(QStringLiteral("TCashForm"), QStringLiteral("CheckSpeak"), false));
    // The setting is in seconds, the timer wants milliseconds: the default 20 becomes 20000. With
    // 0, OpenNaklad clears the paid sum at once and does not start the timer.
    TimerClearSumma->setInterval(m_local->ReadInteger(QStringLiteral("common"), QStringLiteral("rosnsummadelay"), 20) * 1000);
    F3Alternative = m_local->ReadBool(QStringLiteral("CashParams"), QStringLiteral("F3Alternative"), false);
    // A missing value reads as 0, which SetToolButtonsFontSize ignores, so the bar keeps the size
    // it has.
    SetToolButtonsFontSize(m_local->ReadInteger(QStringLiteral("TCashForm"), QStringLiteral("toolbarbtnsize"), 0));
    if (m_ini) {
        // Captions of the payment and modifier buttons.
        const struct {
            const char* Action;
            const char* Word;
        } caps[] = {{"ActionNal", "Default"},       {"ActionBeznal", "BN"},         {"ActionKredit", "BN1"},
                    {"ActionSert", "SERT"},         {"ActionDiskont", "DISKONT"},   {"ActionDiskont1", "DISKONT1"},
                    {"ActionPension", "PENSION"},   {"ActionVip", "VIP"},           {"ActionInsurance", "INSURANCE"},
                    {"ActionPreq", "PREQ"}};
        for (const auto& c : caps) {
            // The built-in caption is remembered on the first pass alone. Later the action may
            // already show a configured text, and storing that would lose the original.
            QAction* a = m_actions.value(QLatin1String(c.Action));
            // The button's own caption comes back when the setting is cleared.
            if (!a->property("orvOwnCaption").isValid())
                a->setProperty("orvOwnCaption", a->text());
            const QString t = m_ini->CashBtnCaption(QLatin1String(c.Word));
            a->setText(t.isEmpty() ? a->property("orvOwnCaption").toString() : t);
        }
    }
}

void TCashForm::applyRights()
{
    // Works by taking away: a missing right hides or disables a command, but a granted one does
    // not enable anything. Commands that addAction left off for want of a handler thus stay off.
    const auto right = [this](const char* key) { return m_model->HasRight(QLatin1String(key)); };
    const auto show = [this](const char* action, bool v) {
        // Hiding alone would not do for a refused command; it is disabled too, so its shortcut is
        // dead as well.
        QAction* a = m_actions.value(QLatin1String(action));
        a->setVisible(v);
        if (!v)
            a->setEnabled(false);
    };
    show("ActionJournal", right("REPORTS:OUT_INVOICES"));
    show("ActionJournalVoz", right("REPORTS:OUT_INVOICES"));
    show("ActionOutJournalGoods", right("REPORTS:OUTJOURNALGOODS"));
    show("ActionInJournalGoods", right("REPORTS:INJOURNALGOODS"));
    show("ActionPrint", right("OPER:CASH_INVOICES:PRINT_CASH"));
    const auto enable = [this](const char* action, bool v) {
        QAction* a = m_actions.value(QLatin1String(action));
        if (!v)
            a->setEnabled(false);
    };
    enable("ActionF6", right("REF:GOODS"));
    enable("Actionvoz", right("OPER:CASH_INVOICES:CASH_RETURN"));
    enable("ActionPayment", right("OPER:CASH_INVOICES:PAYMENT"));
    enable("ActionSummaWithoutTovar", right("OPER:CASH_INVOICES:CASH_WITHOUT_GOODS"));
    enable("ActionVozvratWithoutTovar", right("OPER:CASH_INVOICES:CASH_WITHOUT_GOODS"));
    // The menu item holds the right and the button copies it. toggleCash later tests the button,
    // so the two must be set together.
    CheckNotKassa->setEnabled(right("OPER:CASH_INVOICES:CASH_DISABLE"));
    SpButtonDoCash->setEnabled(CheckNotKassa->isEnabled());
    CheckNotCards->setEnabled(right("OPER:CASH_INVOICES:CARDS_DISABLE"));
    SpButtonDoCards->setEnabled(CheckNotCards->isEnabled());
}

void TCashForm::paymentAvailability()
{
    if (!m_ini)
        return;
    struct Mod {
        const char* Action;
        const char* Key;
        const char* Right;
    };
    // Key is the word under which the settings hold the reasons of a modifier or payment.
    // Availability is worked out from pairs of such words together with the right.
    static const Mod mods[] = {{"ActionDiskont", "Diskont", "OPER:CASH_INVOICES:CAN_DISCOUNTS"},
                               {"ActionDiskont1", "Diskont1", "OPER:CASH_INVOICES:CAN_DISCOUNTS1"},
                               {"ActionPension", "Pension", "OPER:CASH_INVOICES:CAN_PENSION"},
                               {"ActionVip", "VIP", "OPER:CASH_INVOICES:CAN_VIP"},
                               {"ActionInsurance", "Insurance", "OPER:CASH_INVOICES:CAN_INSURANCE"},
                               {"ActionPreq", "Preq", "OPER:CASH_INVOICES:CAN_PREQ"}};
    static const Mod pays[] = {{"ActionBeznal", "BN", "OPER:CASH_INVOICES:CAN_BEZNAL"},
                               {"ActionKredit", "BN1", "OPER:CASH_INVOICES:CAN_KREDIT"},
                               {"ActionSert", "Sert", "OPER:CASH_INVOICES:CAN_SERT"}};
    // The empty first entry asks for the reason of a modifier on its own, without a payment kind.
    const QStringList payKeys{QString(), QStringLiteral("BN"), QStringLiteral("BN1"), QStringLiteral("Sert")};
    // A modifier is shown when its right is granted and at least one of its four pairs has a
    // reason. If VIP has a reason with "BN" alone, its button is still shown.
    for (const Mod& m : mods) {
        bool any = false;
        for (const QString& p : payKeys)
            any |= m_ini->DocReasonFor(QLatin1String(m.Key), p) != 0;
        const bool on = m_model->HasRight(QLatin1String(m.Right)) && any;
        m_actions.value(QLatin1String(m.Action))->setVisible(on);
    }
    // The same question from the payment's side: a reason of its own or one paired with some
    // modifier is enough. If "BN" has none of its own but "Pension" with "BN" has one, the "BN"
    // button is shown.
    for (const Mod& p : pays) {
        bool any = m_ini->DocReasonFor(QLatin1String(p.Key), QString()) != 0;
        for (const Mod& m : mods)
            any |= m_ini->DocReasonFor(QLatin1String(m.Key), QLatin1String(p.Key)) != 0;
        const bool on = m_model->HasRight(QLatin1String(p.Right)) && any;
        m_actions.value(QLatin1String(p.Action))->setVisible(on);
    }
    m_actions.value(QStringLiteral("ActionNal"))->setChecked(m_model->Nal);
    // Reasons and sections chosen earlier are dropped before the modifiers are worked out again,
    // so that nothing from the former settings lingers.
    m_model->AdvOsnov = m_model->AdvOsnovBN = m_model->AdvOsnovBN1 = m_model->AdvOsnovSert = 0;
    m_model->AdvSection = m_model->AdvSectionBN = m_model->AdvSectionBN1 = m_model->AdvSectionSert = 0;
    m_model->CheckModificatorsEnabled(false);
    // Comes last, so that the buttons show what the model holds after the steps above.
    SyncButtons();
}

// Turns lines of the form name=script._1.hint._2.shortcut._3.category into buttons on the payment
// bar. The category part may be left out. Lines that do not fit the form are skipped without a
// message.
void TCashForm::buildPriceScripts()
{
    if (!m_ini || !m_ini->FIniFile())
        return;
    TStringList lines;
    m_ini->ReadSectionValues(QStringLiteral("pricecashscripts"), lines);
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines[i];
        // Split at the first "=", so the value itself may contain more of them: "a=b=c" gives the
        // name "a" and the value "b=c". A line without "=" or with nothing before it is skipped.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq), value = line.mid(eq + 1);
        const int p1 = value.indexOf(QStringLiteral("._1.")), p2 = value.indexOf(QStringLiteral("._2."));
        // One test covers two cases: a missing second marker is -1 and so less than p1, and a
        // second marker that stands before the first is less as well.
        if (p1 < 0 || p2 < p1)
            continue;
        // The search begins at the second marker, so the same characters inside the script or the
        // hint are not taken for the category marker.
        const int p3 = value.indexOf(QStringLiteral("._3."), p2);
        auto* a = new QAction(name, this);
        a->setWhatsThis(value.left(p1));  // the script to run
        // Each marker is 4 characters long, hence the offsets. In "s._1.tip._2.F2" the markers
        // stand at 1 and 8, so the hint is 3 characters from position 5, "tip", and the shortcut
        // starts at 12, "F2".
        a->setToolTip(value.mid(p1 + 4, p2 - p1 - 4));
        a->setShortcut(QKeySequence(p3 < 0 ? value.mid(p2 + 4) : value.mid(p2 + 4, p3 - p2 - 4)));
        if (p3 >= 0)
            a->setProperty("category", value.mid(p3 + 4));
        a->setProperty("tag", 135);
        // Pricing scripts run with the payment unit's handler.
        const TCashActionHandler h = CashActionHandler(QStringLiteral("PriceScriptExecute"));
        a->setEnabled(bool(h));
        if (h)
            connect(a, &QAction::triggered, this, [this, h, a] {
                // The handler receives just the form, so the clicked action is left in
                // m_senderAction for it. The pointer has a meaning during this call alone and is
                // cleared afterwards.
                m_senderAction = a;
                h(this);
                m_senderAction = nullptr;
            });
        QWidget::addAction(a);
        // Each new button goes directly before "ActionCashSummary", which puts the scripts on the
        // bar in the order of the settings lines.
        ToolBarPay->insertAction(m_actions.value(QStringLiteral("ActionCashSummary")), a);
    }
}

void TCashForm::buildAdvScripts()
{
    // The script menu is optional: without the file in the data folder the menu keeps its built-in
    // items.
    const QString file = QDir(GetAppDataFolder()).filePath(QStringLiteral("cash_adv_scripts.ini"));
    if (!QFile::exists(file))
        return;
    TIniFile ini(file);
    const TCashActionHandler h = CashActionHandler(QStringLiteral("CashAdvScriptClick"));
    // The items present before the file is read are remembered, so that the loop at the end
    // touches the added ones and leaves the built-in register commands as they are.
    QList<QAction*> before = PopupMenuF11->actions();
    AddIniMenuItems(&ini, QStringLiteral("cash_adv_scripts"), PopupMenuF11, this, [this, h](QObject* item) {
        if (!h)
            return;
        // As with the price scripts, the handler learns from m_senderAction which item was chosen.
        m_senderAction = qobject_cast<QAction*>(item);
        h(this);
        m_senderAction = nullptr;
    });
    // Script items run with the register unit's handler.
    for (QAction* a : PopupMenuF11->actions())
        if (!before.contains(a) && !a->isSeparator())
            a->setEnabled(bool(h));
}

void TCashForm::registerColourRules()
{
    // Registers colours under rule names; cellParams later asks for them by the names that
    // CashRowColourRules and CashRowPriceRules return. A rule renamed on one side would no longer
    // be found on the other.
    TAppIniFile* l = m_local;
    const auto rule = [this](const char* name, const char* fields, int bold, TColor bg, TColor font) {
        Grid->SetShowColumnProperty(QLatin1String(name), QLatin1String(fields), bold, bg, font);
    };
    rule("BALANCE_NEGATIVE", "", 2, colour(l, &TAppIniFile::ColorNegativeBalanceBG), colour(l, &TAppIniFile::ColorNegativeBalance));
    // Fixed colours, independent of the settings. TColor keeps blue in the high byte, so 0xFF0000
    // is blue, just as 0x000080 in cellParams is maroon.
    rule("QUANTITY_BAD", "", 0, clNone, 0xFF0000);
    rule("SHELF_LIFE", "SHELF_LIFE", 2, colour(l, &TAppIniFile::ColorShelfLifeBG), colour(l, &TAppIniFile::ColorShelfLife));
    rule("SHELF_LIFE_DAYS", "SHELF_LIFE", 2, colour(l, &TAppIniFile::ColorShelfLifeDaysBG),
         colour(l, &TAppIniFile::ColorShelfLifeDAys));
    rule("RECEPTED", "CODE;ID_COODE;NAME;ID_CARDS", 0, colour(l, &TAppIniFile::ColorReceptedBG),
         colour(l, &TAppIniFile::ColorRecepted));
    rule("FIXEDDISCOUNTS", "CODE;ID_COODE;NAME;ID_CARDS;ISPARTIALDISCOUNT;DISCOUNTPERCENT;PERCENT", 0,
         colour(l, &TAppIniFile::ColorFixedDiscountsBG), colour(l, &TAppIniFile::ColorFixedDiscounts));
    rule("MAXPERCENT", "", 2, clNone, colour(l, &TAppIniFile::ColorMaxPercent));
    rule("MAXPERCENT_REG", "", 2, clNone, colour(l, &TAppIniFile::ColorMaxPercentRegistry));
    rule("DISABLED_DOC_REASONS_IN", "", 0, colour(l, &TAppIniFile::ColorDisabledPrOsnovBg),
         colour(l, &TAppIniFile::ColorDisabledPrOsnov));
    rule("ACTION_LAB", "", 0, colour(l, &TAppIniFile::ColorAction_LabBg), colour(l, &TAppIniFile::ColorAction_Lab));
    rule("NEEDMARK", "", 0, colour(l, &TAppIniFile::ColorNeedMarkBG), colour(l, &TAppIniFile::ColorNeedMark));
    // The grid calls this while it draws a cell and lets it change the font and the background.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) { cellParams(f, font, bg); };
}

// Colours one cell in layers: row rules, then rejected series, then the price mark, then price
// rules. A later layer can overwrite an earlier one, so the order of the blocks is the order of
// priority.
void TCashForm::cellParams(TField* Field, TCellFont& Font, TColor& Background)
{
    TDataSet* ds = Field->DataSet();
    if (!ds || !ds->Active())
        return;
    // Built anew for each cell, so a changed setting or the turn of midnight shows at the next
    // repaint. It also means that whatever is added here runs very often.
    TCashRowColourEnv env;
    env.Today = Date();
    env.ShelfLifeDays = m_local ? int(m_local->ColorShelfLifeDaysC()) : 0;
    env.FixedDiscountsNow = TDiscounts(m_model->DB(), m_ini).FixedDiscountsActivatedNow();
    // Passed as a function, so the reason is looked up when a rule asks for it and not for each
    // cell in advance.
    env.ReasonDisabled = [this](const QString& Code) { return TDocReasons(m_model->DB(), m_ini).DocReasonIsDisabled(Code); };
    const auto apply = [&](const QString& rule) { Grid->ShowColumnProperties().GetValue(rule, Field, Background, Font); };
    for (const QString& rule : CashRowColourRules(*ds, env))
        apply(rule);
    // Upper case, because the comparisons below use upper-case names.
    const QString name = Field->FieldName().toUpper();
    // Rejected series: the colours of its kind.
    const Variant kind = ds->FieldByName(QStringLiteral("TYPE_BS"))->Value();
    // A null kind is passed on as 0, since reading a number from null is avoided.
    if (CashCellShowsBadSeria(name, kind.IsEmptyOrNull() ? 0 : int(kind.ToInt64()), m_local && m_local->AutoShowBadSeriesRosn())) {
        const TBadSeriaColors c = GetBadSeriaColors(m_local, int(kind.ToInt64()));
        // Bold marks the series cell alone; the colours apply to whichever cells
        // CashCellShowsBadSeria has let through.
        if (c.Bold && name == QLatin1String("SERIA"))
            Font.Font.setBold(true);
        // A colour the kind does not define leaves the one set by the rules above.
        if (c.HasFont)
            Font.Color = c.Font;
        if (c.HasBackground)
            Background = c.Background;
    }
    if (name == QLatin1String("PRICE") || name == QLatin1String("PRICE_DNMR")) {
        const double p = Field->IsNull() ? 0 : Field->AsFloat();
        // Marks a price that is not a whole number of hundredths: 10.125 differs from its rounded
        // value and is drawn in maroon, 10.50 does not. A null price counts as 0 and is not
        // marked.
        if (znRoundTo(p, -2, rpDefault) != p)
            Font.Color = 0x000080;  // maroon
    }
    for (const QString& rule : CashRowPriceRules(*ds, env))
        apply(rule);
}

// ---- state ------------------------------------------------------------------------------

void TCashForm::UpdateState()
{
    // Everything below is derived from the model and not from the previous state of the controls,
    // so the method may be called again at will.
    const bool open = m_model->IsOpen();
    QString caption;
    if (open) {
        caption = QStringLiteral("Новый чек");
        m_model->ActiveNakladPartialDiscount = m_ini && m_ini->CheckPartialDiscount();
        // Each call with rows in the receipt moves the current row to the first one. A caller that
        // needs the selected row has to use it before calling here.
        if (!m_model->TaThis.IsEmpty())
            m_model->TaThis.First();
    } else {
        LabSumma->clear();
    }
    // Other methods read these two flags as the sign of an open receipt, among them showEvent,
    // keyPressEvent and the Enter handlers of the client fields.
    Grid->setEnabled(open);
    EditCode->setEnabled(open);
    QAction* newAction = m_actions.value(QStringLiteral("ActionNew"));
    // Without a handler "ЧЕК" can just open a receipt, so it is off while one is open. With a
    // handler its state is not touched here.
    if (newAction->property("orvNoHandler").toBool())
        newAction->setEnabled(!open);
    QAction* nac = m_actions.value(QStringLiteral("ActionNacenka"));
    if (nac->property("orvNoHandler").toBool())
        nac->setEnabled(false);
    else
        nac->setEnabled(open && m_model->HasRight(QStringLiteral("OPER:CASH_INVOICES:DISCOUNTS")));
    QAction* def = m_actions.value(QStringLiteral("ActionNacDef"));
    // The fixed discount follows the markup command, so the same right and the same open receipt
    // govern both.
    if (!def->property("orvNoHandler").toBool())
        def->setEnabled(nac->isEnabled());
    // The caption shows the size without the sign: a percent of -5 reads "5%".
    if (m_ini)
        def->setText(FormatFloat(QStringLiteral("0.##"), std::fabs(m_ini->DocReasonPercent(QStringLiteral("DefaultSK"), QString()))) +
                     QStringLiteral("%"));
    // The payments list belongs to the payments subsystem: shown once its window registers.
    m_actions.value(QStringLiteral("ActionPaymentSummary"))->setVisible(FindProjectFormClass(QStringLiteral("TPaySummForm")) != nullptr);
    // Register and card terminal status: an autonomous register releases its
    // script, a connected one loads it.
    if (m_model->CashAutonomous)
        FreeCashScript(m_model->Dialogs());
    else
        InitCashScript(m_model->Dialogs());
    // setChecked does not emit triggered, to which the toggles are connected, so showing the state
    // does not switch it again.
    CheckNotKassa->setChecked(m_model->CashAutonomous);
    CheckNotCards->setChecked(m_model->CardsAutonomous);
    SpButtonDoCash->setToolTip(m_model->CashAutonomous ? QStringLiteral("Касса работает автономно либо отключена")
                                                       : QStringLiteral("Касса активна!"));
    SpButtonDoCash->setStyleSheet(m_model->CashAutonomous ? QString() : QStringLiteral("color: darkgreen; font-weight: bold"));
    // One of the three is enough: cards switched off, no script for the terminal, or no register,
    // as the terminal is not used without one.
    const bool cardsOff = m_model->CardsAutonomous || m_cardScript.isEmpty() || m_model->CashAutonomous;
    SpButtonDoCards->setToolTip(cardsOff ? QStringLiteral("Терминал оплаты картами работает автономно либо отключен")
                                         : QStringLiteral("Терминал оплаты картами подключен"));
    // The mode counts as active when the settings name a check method and it has not been switched
    // off for this run.
    const bool gis = m_ini && m_ini->GISMT_CHECK_METHOD() > 0 && GisMTPermissiveActive();
    BtnGisMTUTils->setToolTip(gis ? QStringLiteral("Разрешительный режим активен")
                                  : QStringLiteral("Разрешительный режим отключен до перезагрузки"));
    BtnCashAdv->setEnabled(!m_model->CashAutonomous);
    // Register commands need a connected register.
    for (const char* a : {"ActionCancelCheck", "ActionRepeatCheck", "ActionUsersReport"}) {
        QAction* x = m_actions.value(QLatin1String(a));
        if (!x->property("orvNoHandler").toBool())
            x->setEnabled(!m_model->CashAutonomous);
    }
    // The markup label.
    if (m_model->ActiveNakladNacenka != 0)
        LabSummaNacen->setText(QStringLiteral(" ") + FormatFloat(QStringLiteral("#.##%: "), m_model->ActiveNakladNacenka));
    else if (m_model->ActiveNakladNacenkaWithSummary != 0)
        LabSummaNacen->setText(QStringLiteral(" ") +
                               FormatFloat(QStringLiteral(",0.00: "), m_model->ActiveNakladNacenkaWithSummary));
    else
        LabSummaNacen->clear();
    // The caption is empty while no receipt is open, and the general title takes its place.
    if (caption.isEmpty())
        caption = QStringLiteral("Чек розницы");
    QString storage;
    // The name is read from the database at each refresh, so a storage switched in between shows
    // in the title. Without a database or a storage it stays blank.
    if (m_model->DB() && m_model->CurrStorage != 0)
        storage = LkStr(LkValue(m_model->DB(), nullptr, QStringLiteral("select name from orgs where id =:id"),
                                {{QStringLiteral("id"), Variant(m_model->CurrStorage)}}));
    setWindowTitle(caption + QStringLiteral(", Склад: ") + storage);
}

// Disconnecting asks first, since sales would then bypass the register; connecting again needs no
// answer. The script itself is released or loaded by UpdateState at the end.
void TCashForm::toggleCash()
{
    if (!SpButtonDoCash->isEnabled())
        return;
    if (!m_model->CashAutonomous) {
        if (!m_dialogs->Confirm(
                QStringLiteral("Вы хотите отключить программу от кассового аппарата и сделать его автономным?")))
            return;
        m_model->CashAutonomous = true;
    } else {
        m_model->CashAutonomous = false;
    }
    // The cards are worked out afresh from the register and the script. A terminal switched off by
    // hand therefore comes back when the register is disconnected and connected again.
    m_model->CardsAutonomous = m_model->CashAutonomous || m_cardScript.isEmpty();
    UpdateState();
}

void TCashForm::toggleCards()
{
    // A non-empty text is the reason why the terminal cannot be switched now; it is shown as a
    // hint and the state stays as it is.
    if (const QString why = CardTerminalToggleRefusal(m_model->CashAutonomous, m_cardScript); !why.isEmpty()) {
        CreateHintW(why);
        return;
    }
    if (!m_model->CardsAutonomous) {
        if (!m_dialogs->Confirm(
                QStringLiteral("Вы хотите отключить программу от терминала оплаты картами и сделать его автономным?")))
            return;
        m_model->CardsAutonomous = true;
    } else {
        m_model->CardsAutonomous = false;
    }
    UpdateState();
}

// Redraws the sums line from the model. It does not calculate the receipt, so the model's figures
// must be up to date before the call.
void TCashForm::showSums()
{
    // The model reports a change of the sums through this method, so it is also the place to see
    // whether a row now needs a recipe.
    UpdateReceptPanel(true);
    const Currency total = m_model->FShowSumma;
    // The third part of the format is a blank, so a zero total shows as empty instead of 0.00.
    LabSumma->setText(FormatFloat(QStringLiteral(",0.00;; "), total.ToDouble()));
    const Currency nacen = m_model->ShowSummaNacen();
    QString label;
    // A percentage takes precedence over a markup given as a sum; the sum is shown when the
    // percentage is 0.
    if (m_model->ActiveNakladNacenka == 0 && m_model->ActiveNakladNacenkaWithSummary != 0)
        label = FormatFloat(QStringLiteral(",0.00: "), m_model->ActiveNakladNacenkaWithSummary);
    else if (m_model->ActiveNakladNacenka != 0) {
        label = FormatFloat(QStringLiteral("#.##%: "), m_model->ActiveNakladNacenka);
        // The second percentage is added when it is set and differs: -5 and -3 show both, -5 and
        // -5 show the one figure.
        if (m_model->ActiveNakladNacenkaIsLiveneed != 0 &&
            m_model->ActiveNakladNacenkaIsLiveneed != m_model->ActiveNakladNacenka)
            label += (label.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("ЖВ ") +
                     FormatFloat(QStringLiteral("#.##%: "), m_model->ActiveNakladNacenkaIsLiveneed);
    }
    // The markup in money follows the percentage in the same label and is left out when it is
    // zero.
    if (nacen != Currency())
        label += FormatFloat(QStringLiteral(",0.00"), nacen.ToDouble());
    LabSummaNacen->setText(label);
    LabAgentSumma->setText(m_model->ClientID != 0 && m_model->AgentCashSummary != Currency()
                               ? QStringLiteral(" ") + FormatFloat(QStringLiteral(",0.00;; "), m_model->AgentCashSummary.ToDouble()) + QStringLiteral(" ")
                               : QString());
    // Change only when the sum given covers the receipt: a short payment has none.
    if (m_model->PaidSum != Currency() && m_model->PaidSum >= total)
        LabItogNal->setText(FormatFloat(QStringLiteral(",0.00;; "), (m_model->PaidSum - total).ToDouble()));
    else
        LabItogNal->clear();
}

// ---- receipts and rows ------------------------------------------------------------------

bool TCashForm::NewOpen()
{
    // Showing the window never closes a receipt it restored; a receipt a
    // crash left printed but unsaved is settled by the closing unit.
    if (!m_model->IsOpen())
        OpenNaklad();
    // Runs after the receipt is open, whether it was opened just now or restored. With no handler
    // registered the step is skipped.
    if (const TCashActionHandler h = CashActionHandler(QStringLiteral("RecoverReceipt")))
        h(this);
    return true;
}

// Opens the model's receipt and then brings the controls back to their starting state. The model
// goes first: if it fails, the old texts are still in the fields and the catch below closes the
// receipt.
void TCashForm::OpenNaklad()
{
    try {
        m_model->OpenNaklad();
        MemoInfo->clear();
        // A counter and not a flag, so that nested changes keep the client callback silent until
        // the outermost one is done.
        ++FDisabledUserViborEvent;
        if (m_agentElement)
            m_agentElement->SetID(QStringLiteral("0"));
        UpdateComboEditText(EditAgent);
        --FDisabledUserViborEvent;
        // Clearing a field emits textChanged for text that was there, which empties the matching
        // value in the model too; no separate reset is needed here.
        for (QLineEdit* e : {EditAddInfo, EditEMail, EditInfoPreq, EditReceptSeria, EditReceptNumber, EditReceptDate})
            e->clear();
        // Arms the new-receipt sound, which keyReleaseEvent plays at the first key of this
        // receipt.
        IsFirstKeyUp = true;
        // No current row is to be looked at yet, so the panel depends on the rows alone and is
        // hidden for an empty receipt.
        UpdateReceptPanel(false);
        // The last paid sum stays shown until its timer clears it.
        if (TimerClearSumma->interval() > 0)
            TimerClearSumma->start();
        else
            ClearMoneyGiven();
        // Must come before setFocus: it enables the code field, and Qt does not give the keyboard
        // to a disabled one.
        UpdateState();
        showSums();
        EditCode->setFocus();
    } catch (const Exception& E) {
        // A receipt that opened halfway is closed again, so that the window shows a closed state
        // and "ЧЕК" can be tried anew.
        m_model->CloseNaklad();
        m_dialogs->Alert(ICashDialogs::akError, E.Message(), QStringLiteral("Возникла ошибка при открытии накладной:"), 10);
        UpdateState();
    }
}

// The refresh belongs to the closing: without it the grid and the code field would stay enabled
// over a closed receipt.
void TCashForm::CloseNaklad()
{
    m_model->CloseNaklad();
    UpdateState();
}

// The common entry for codes that are typed or scanned. Without an open receipt a code is dropped
// silently. Typed codes of 20 characters or more are treated as marks and need a right; a 13-digit
// barcode passes without it. If the model has no HasRight function, this check is skipped.
void TCashForm::EnterCode(const QString& Code, bool FromScanner)
{
    if (Code.isEmpty() || !m_model->IsOpen())
        return;
    // Marks typed by hand only where the workstation may.
    if (!FromScanner && Code.size() >= 20 && m_model->HasRight &&
        !m_model->HasRight(QStringLiteral("OPER:CASH_INVOICES:MANUAL_ADD_MARK"))) {
        m_dialogs->Alert(ICashDialogs::akWarning,
                         QStringLiteral("Для данного рабочего места запрещен ручной ввод марки через штрихкоды"),
                         QStringLiteral(" "), -1);
        return;
    }
    QString code = Code;
    CashScannerEvent(this, code, FromScanner);
}

// Delta is +1 or -1 from the keys. A refusal by the model arrives as an exception and becomes an
// alert, so it does not escape into the event loop.
void TCashForm::IncQuantity(int Delta)
{
    try {
        CashStepQuantity(*m_model, Delta);
    } catch (const Exception& E) {
        m_dialogs->Alert(ICashDialogs::akError, E.Message(), QStringLiteral(" "), 5);
    }
    // Repainted after a failure too, so the row shows what the data holds.
    Grid->viewport()->update();
}

void TCashForm::EditQuantity()
{
    if (!m_model->IsOpen() || m_model->TaThis.IsEmpty())
        return;
    bool ok = false;
    // The box starts with the quantity as the grid shows it, so confirming without a change types
    // the same text again.
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Выбор количества"), QStringLiteral("Количество:"), QLineEdit::Normal,
        m_model->TaThis.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString(), &ok);
    if (!ok)
        return;
    try {
        // Parsing stands inside the try as well, so unreadable text ends in the same alert as a
        // refused quantity. The sums are worked out again just when the model reports success.
        if (m_model->SetTypedQuantity(ParseTypedQuantity(text)))
            m_model->ShowSumma();
    } catch (const Exception& E) {
        m_dialogs->Alert(ICashDialogs::akError, E.Message(), QStringLiteral(" "), 5);
    }
}

// Shows the recipe panel while some row of the receipt needs a recipe. Show allows the quick look
// at the current row; with false that look is skipped, but the rows are still searched below.
void TCashForm::UpdateReceptPanel(bool Show)
{
    TClientDataSet& t = m_model->TaThis;
    bool need = false;
    if (Show && t.Active() && !t.IsEmpty())
        need = !t.FieldByName(QStringLiteral("IsNeedRecept"))->IsNull() &&
               t.FieldByName(QStringLiteral("IsNeedRecept"))->AsInteger() != 0;
    if (!need && t.Active()) {
        TField* f = t.FieldByName(QStringLiteral("IsNeedRecept"));
        // Rows are read by number and not by moving through the data set, so the cashier's current
        // row stays and AfterScroll does not fire. The loop ends at the first row that needs a
        // recipe.
        for (int r = 0; r < t.RecordCount() && !need; ++r) {
            const Variant v = t.ValueAt(r, f);
            need = !v.IsEmptyOrNull() && v.ToInt64() != 0;
        }
    }
    PanelRecept->setVisible(need);
}

// Size is the wanted size of the payment bar; the other controls are shifted by the same
// difference and keep their proportion to it. With the bar at 9, a Size of 11 takes a field from
// 10 to 12 points. Zero or less means no setting and changes nothing.
void TCashForm::SetToolButtonsFontSize(int Size)
{
    if (Size <= 0)
        return;
    // Taken before the loop, which changes the bar's font. Calling again with the same Size gives
    // 0, so rereading the settings does not enlarge anything twice.
    const int d = Size - ToolBarPay->font().pointSize();
    for (QWidget* w : std::initializer_list<QWidget*>{ToolBarPay, EditAgent, EditAddInfo, EditEMail, EditInfoPreq,
                                                      PanelRecept}) {
        QFont f = w->font();
        f.setPointSize(std::max(6, f.pointSize() + d));
        w->setFont(f);
    }
    // Fields get 7 pixels of minimum width per point, with 40 as the floor: 2 points more widen
    // the minimum by 14.
    for (QLineEdit* e : {EditAddInfo, EditEMail, EditInfoPreq})
        e->setMinimumWidth(std::max(40, e->minimumWidth() + 7 * d));
}

void TCashForm::ClearMoneyGiven()
{
    CurrencySum->clear();
    // Set explicitly, because clearing a field that is already empty emits no signal and would
    // leave the model's sum standing.
    m_model->PaidSum = Currency();
    showSums();
}

// ---- payment bar --------------------------------------------------------------------------

namespace {
// The position in this array is the value of TCashButton, since SyncButtons casts the index. A new
// button has to be put at the same place in both.
const char* const kButtonActions[CashButtonCount] = {"ActionNal",     "ActionBeznal", "ActionKredit",   "ActionSert",
                                                     "ActionDiskont", "ActionDiskont1", "ActionPension", "ActionVip",
                                                     "ActionInsurance", "ActionPreq"};
}

// Copies the model's checked and enabled state to the buttons. The commands listen to triggered,
// which setChecked does not emit, so no press comes out of it.
void TCashForm::SyncButtons()
{
    for (int b = 0; b < CashButtonCount; ++b) {
        QAction* a = m_actions.value(QLatin1String(kButtonActions[b]));
        a->setChecked(m_model->ButtonChecked(TCashButton(b)));
        a->setEnabled(m_model->ButtonEnabled[b]);
    }
}

// Passes a press to the model and then shows whatever the model made of it. The steps after the
// catch run after a refusal too: the click has already flipped the button's mark, and it must go
// back.
void TCashForm::PressButton(TCashButton B)
{
    try {
        m_model->ActionDiskontExecute(B);
    } catch (const Exception& E) {
        m_dialogs->Alert(ICashDialogs::akError, E.Message(), QStringLiteral(" "), 10);
    }
    SyncButtons();
    ++FDisabledUserViborEvent;
    if (m_agentElement) {
        // The model may have changed the client, so the field is filled again with the callback
        // silenced; otherwise this would count as a new choice.
        m_agentElement->SetIDInt(m_model->ClientID);
        UpdateComboEditText(EditAgent);
    }
    --FDisabledUserViborEvent;
    // Set when it differs, because setText moves the cursor to the end and would disturb a text
    // that is already right.
    if (EditAddInfo->text() != m_model->AddInfo)
        EditAddInfo->setText(m_model->AddInfo);
    // "Ди1" is about the additional text, so the cursor goes to its end, ready for typing. The
    // other modifiers and payments go on to the client field, if it can be seen.
    if (B == cbDiskont1 && m_model->Diskont1) {
        EditAddInfo->setFocus();
        EditAddInfo->setCursorPosition(int(EditAddInfo->text().size()));
    } else if ((m_model->Diskont || m_model->Pension || m_model->Vip || m_model->Beznal || m_model->Kredit ||
                m_model->Sert || m_model->Insurance || m_model->Preq) &&
               EditAgent->isVisible()) {
        EditAgent->setFocus();
    }
    // The model decides whether a sum given makes sense for the present payment.
    CurrencySum->setEnabled(m_model->PaidSumEnabled);
    UpdateState();
    showSums();
}

// The window is not modal: this method returns at once and the choice arrives later through
// OnSelect.
void TCashForm::OpenSelectPayment()
{
    auto* w = new TSelectPaymentForm(this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // A client already in the receipt is preset and locked, so that the payment chosen belongs to
    // that client.
    if (m_model->ClientID != 0 && w->OrgElement) {
        w->OrgElement->SetIDInt(m_model->ClientID);
        UpdateComboEditText(w->EditOrg);
        w->EditOrg->setEnabled(false);
    }
    // The choice may come after the receipt window has gone, so the callback holds a guarded
    // pointer in place of a bare this.
    QPointer<TCashForm> self(this);
    w->OnSelect = [self](TSelectPaymentForm* S) {
        if (!self)
            return;
        self->PaymentSelected(S);
    };
    w->show();
    w->Open();
}

void TCashForm::PaymentSelected(QObject* Sender)
{
    auto* s = qobject_cast<TSelectPaymentForm*>(Sender);
    if (!s)
        throw Exception(QStringLiteral("Не определена или неверно определена форма внесения оплаты!"));
    const int64_t id = s->ID_PAYMENT();
    Currency summary, balance;
    int64_t org = 0;
    QString comments;
    // With id 0 the row is not read, and zeros and empty text go to the model, which is how it
    // learns that no payment is selected.
    if (id != 0) {
        summary = s->CDS.FieldByName(QStringLiteral("SUMMARY"))->Value().ToCurrency();
        balance = s->CDS.FieldByName(QStringLiteral("SUMMARY_BALANCE"))->Value().ToCurrency();
        org = LkInt64(s->CDS.FieldByName(QStringLiteral("ID_ORGS"))->Value());
        comments = LkStr(s->CDS.FieldByName(QStringLiteral("COMMENTS"))->Value());
    }
    // The model takes the payment first; the controls below are then filled from what it holds,
    // not from the selection window.
    m_model->PaymentSelected(id, summary, balance, org, comments);
    ++FDisabledUserViborEvent;
    if (m_agentElement) {
        m_agentElement->SetIDInt(m_model->ClientID);
        UpdateComboEditText(EditAgent);
    }
    --FDisabledUserViborEvent;
    EditAddInfo->setText(m_model->AddInfo);
    // Writing the field runs its textChanged handler, which parses the text back into PaidSum. An
    // empty text therefore keeps the sum at zero.
    CurrencySum->setText(m_model->PaidSum == Currency() ? QString()
                                                        : FormatFloat(QStringLiteral("0.00"), m_model->PaidSum.ToDouble()));
    CurrencySum->setEnabled(m_model->PaidSumEnabled);
    showSums();
}

// Opens the payment dialog modally. The client of the receipt, if there is one, is filled in and
// cannot be changed there.
void TCashForm::PaymentExecute()
{
    TCashAddMoneyClientForm f(this);
    if (m_model->ClientID != 0 && f.ClientElement) {
        f.ClientElement->SetIDInt(m_model->ClientID);
        UpdateComboEditText(f.EditClient);
        f.EditClient->setEnabled(false);
    }
    f.exec();
}

// Prepares a report manager with the receipt's rows and variables. Run decides what is done with
// it; an empty Run means the manager's plain Execute. The manager lives in this call, so Run must
// not keep a reference to it.
void TCashForm::PrintExecute(const std::function<void(TRepoManager&)>& Run)
{
    if (!m_model->TaThis.Active()) {
        m_dialogs->Alert(ICashDialogs::akWarning, QStringLiteral("Данные не открыты"), QStringLiteral(" "), -1);
        return;
    }
    TRepoManager m(this);
    m.GroupName = QStringLiteral("Чек розницы");
    m.DataSet = &m_model->TaThis;
    const TCashModel& d = *m_model;
    // Asked once and handed out under two names, so both variables carry the same value.
    const int64_t osnov = m_model->GetOsnov();
    // Values reach a report by these names, so a renamed entry is no longer found by a report that
    // uses the old one. Texts come from the fields and figures from the model.
    const std::pair<const char*, Variant> vars[] = {
        {"VARADDINFO", EditAddInfo->text()},
        {"VARINFOPREQ", EditInfoPreq->text()},
        {"VAREMAIL", EditEMail->text()},
        {"VAROSNOV", Variant(osnov)},
        {"VARID_DOC_REASONS", Variant(osnov)},
        {"VARSTORAGE", Variant(d.CurrStorage)},
        {"VARCURRENCYSUMM", Variant(d.PaidSum)},
        {"VARDiscount", Variant(d.ActiveNakladNacenka)},
        {"VARDiscountWithSummary", Variant(d.ActiveNakladNacenkaWithSummary)},
        {"VARDiscountIsLiveNeed", Variant(d.ActiveNakladNacenkaIsLiveneed)},
        {"VARDiscountMG", Variant(d.ActiveNakladNacenkaMG)},
        {"VARDiscountMGIsLiveNeed", Variant(d.ActiveNakladNacenkaMGIsLiveneed)},
        {"VARDiscountIsLiveNeedMG", Variant(d.ActiveNakladNacenkaMGIsLiveneed)},
        {"VARClientName", EditAgent->text()},
        {"VARClientID", Variant(d.ClientID)},
        {"VarReceptSeria", EditReceptSeria->text()},
        {"VarReceptNumber", EditReceptNumber->text()},
        {"VarReceptDate", Variant::FromDateTime(d.ReceptDate)},
    };
    for (const auto& v : vars)
        m.SetVariable(QLatin1String(v.first), v.second);
    if (Run)
        Run(m);
    else
        m.Execute();
}

// Tells the model that the cashier has chosen another client. ClientID is already set by the
// combo's callback, and the sums are redrawn because the client may change them.
void TCashForm::EditAgentUserVibor()
{
    if (FDisabledUserViborEvent > 0)
        return;
    try {
        m_model->EditAgentUserVibor(m_model->ClientID);
    } catch (const Exception& E) {
        m_dialogs->Alert(ICashDialogs::akError, E.Message(), QStringLiteral(" "), 10);
    }
    UpdateState();
    showSums();
}

void TCashForm::keyReleaseEvent(QKeyEvent* Event)
{
    // The numeric "*" closes the receipt where the workstation wants it.
    if (F3Alternative && Event->key() == Qt::Key_Asterisk && (Event->modifiers() & Qt::KeypadModifier) &&
        !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        // Triggers the same action as the button and F3, and just when it is enabled. If it is
        // disabled the key goes on to the ordinary handling below.
        QAction* a = m_actions.value(QStringLiteral("ActionNew"));
        if (a->isEnabled()) {
            a->trigger();
            return;
        }
    }
    if (IsFirstKeyUp && CheckSpeak->isChecked() && m_local &&
        m_local->ReadBool(QStringLiteral("common"), QStringLiteral("CheckNewSpeak"), false) && m_model->Hooks.PlaySound)
        m_model->Hooks.PlaySound(QStringLiteral("PageNew"));
    // Cleared at the first key release whether or not the sound was played, so it is heard once
    // per receipt at most.
    IsFirstKeyUp = false;
    QWidget::keyReleaseEvent(Event);
}

void TCashForm::RefreshBalancesGoods()
{
    m_model->RefreshBalancesGoods();
    // Starting a running timer begins its interval again, so the next refresh is a full interval
    // away from the end of this one, however long it took. A stopped timer is not started here.
    if (TimerBalances->isActive())
        TimerBalances->start();
}

// show alone would leave an open window behind others; raise and activateWindow bring it forward
// and give it the keyboard.
void TCashForm::ShowForm()
{
    show();
    raise();
    activateWindow();
}

// Returns the goods id the model holds afterwards, not the argument, so the caller can see what
// the model has taken.
int64_t TCashForm::AddFromRefGoods(int64_t ID)
{
    m_model->SetIDGOODS(ID, true);
    return m_model->GetIDGoods();
}

void TCashForm::keyPressEvent(QKeyEvent* Event)
{
    // Typed characters that no field took (the grid's among them, also
    // those that follow the first before the code field has the keyboard)
    // go to the code field.
    if (!Event->text().isEmpty() && Event->text().at(0).isPrint() &&
        !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && EditCode->isEnabled()) {
        // The focus moves for the characters to come, while the present one is inserted by hand:
        // it was delivered here and the field would not see it. Together they keep the first
        // character of a fast scan.
        EditCode->setFocus();
        EditCode->insert(Event->text());
        return;
    }
    QWidget::keyPressEvent(Event);
}

// ---- registration -----------------------------------------------------------------------

void RegisterCashForms()
{
    // Makes a second call harmless; the flag is set before the registrations start.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The factory runs when the window is asked for by its class name, and the last argument ties
    // it to the right to work with receipts.
    RegisterProjectForm(
        QStringLiteral("TCashForm"),
        [](QObject* owner) -> QObject* { return new TCashForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("OPER:CASH_INVOICES"));
    RegisterScanerTestForm();
    RegisterCashReturnForm();
    RegisterRosnSummaryForm();
    // The sounds page of the settings opens it by name.
    RegisterProjectForm(
        QStringLiteral("TSpeakForm"), [](QObject* owner) -> QObject* { return new TSpeakForm(qobject_cast<QWidget*>(owner)); },
        QString());
    RegisterBarCodeForms();
    SetCashGisMTHostsCheck(GisMTCashHostsCheck());
}
