// The batch details of the incoming invoice rows: what a changed producer's
// price, producer or VAT rate recomputes, the last producer and certifiers
// repeated on another row, certifiers found by certificate numbers, the
// sorting of the rows and the bulk producer's and purchase price commands.
#include "goods/gui/BatchRowActions.h"
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceBatchData.h"
#include "docs_in/InInvoiceCertifiers.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceSmallDialogs.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/Wait.h"
#include "datamodule/Pricing.h"
#include "goods/PricingRules.h"
#include "goods/CardsQuery.h"
#include "goods/gui/GetNNKartForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

namespace {

// Reacts to edits of the invoice rows and offers the bulk commands that fill producers, certifying
// bodies and prices. buildBatchDetails hooks the field and dataset events of m_doc->TaThis after
// their existing handlers, then builds the menus and buttons. Field handlers work only on a row in
// edit or insert state, and most also skip while controls are disabled. Posting a row stores its
// producer and bodies in LastProducer, LastSertif and LastAnalize, which the repeat command and
// FillAutoFields reuse. Bulk commands post a pending edit first, walk all rows and mark the
// invoice changed. Options and the sort order are kept in AppIniFile.
const QString kInInvoiceFormBatchDetailsSection = QStringLiteral("TInInvoiceForm");

// The sort orders of "Сортировка.." in menu order.
const char* const kSortCaptions[] = {"Без сортировки", "По коду", "По карточке", "По наименованию", "По НДС", "№ ящика"};
// Runs parallel to kSortCaptions, so both need the same length and order. Index 0 means no
// sorting, 4 sorts by NDS, and 5 by box and then by name. The index itself is stored in the
// settings, so an entry inserted in the middle would change what a saved number selects.
const char* const kSortFields[] = {"", "CODE_GOODS", "ID_CARDS", "NAME", "NDS", "BOX;NAME"};
// Taken from the field list, 6 at present; the menu loop uses it to index the captions as well.
constexpr int kSortCount = int(sizeof(kSortFields) / sizeof(kSortFields[0]));

// Insert counts as editing too, so a row just added is treated like one being changed.
bool editing(const TDataSet& T) { return T.State() == dsEdit || T.State() == dsInsert; }

// Adds Then after what a dataset event already does.
void chain(TDataSetNotifyEvent& Event, std::function<void(TDataSet&)> Then)
{
    // The old handler is copied before Event is overwritten. The new one calls that copy, which
    // keeps the earlier work first and avoids calling itself.
    TDataSetNotifyEvent before = Event;
    Event = [before, Then](TDataSet& D) {
        if (before) before(D);
        Then(D);
    };
}

// Does for a field's OnChange what chain does for a dataset event; the added step gets no sender
// and has to look up its fields itself.
void chainChange(TField* F, std::function<void()> Then)
{
    auto before = F->OnChange;
    F->OnChange = [before, Then](TField& Sender) {
        if (before) before(Sender);
        Then();
    };
}

// Runs a check before the grid shows its menu of actions.
class TBeforeContextMenu : public QObject {
public:
    TBeforeContextMenu(QObject* Parent, std::function<void()> Check) : QObject(Parent), m_check(std::move(Check)) {}
    bool eventFilter(QObject*, QEvent* Event) override
    {
        // The event is only observed: returning false lets it go on to the grid, which then shows
        // the menu with its items already enabled or disabled.
        if (Event->type() == QEvent::ContextMenu) m_check();
        return false;
    }

private:
    std::function<void()> m_check;
};

}  // namespace

// Meant to run once per window, because the events are chained and a second call would make every
// added handler run twice. The row fields must already exist, since they are looked up by name
// here.
void TInInvoiceForm::buildBatchDetails(QToolBar* Bar)
{
    TDataSet& t = m_doc->TaThis;
    chainChange(t.FieldByName(QStringLiteral("PRICE_FIRST")), [this] { priceFirstChanged(); });
    chainChange(t.FieldByName(QStringLiteral("ID_PRODUCERS")), [this] { producerChanged(); });
    chainChange(t.FieldByName(QStringLiteral("NDS")), [this] {
        TDataSet& d = m_doc->TaThis;
        // A VAT rate set while the invoice loads, or by code that has disabled the controls,
        // triggers no recalculation here.
        if (m_doc->FIsOpening || d.ControlsDisabled() || !editing(d)) return;
        m_doc->SetRecordF(false);
        if (m_doc->AutoShowSumma) ShowSummary();
    });
    // A typed purchase or sale price derives the row's other prices and its sums.
    for (const bool purchase : {true, false})
        chainChange(t.FieldByName(purchase ? QStringLiteral("PRICE") : QStringLiteral("PRICE_OUT")), [this, purchase] {
            TDataSet& d = m_doc->TaThis;
            // Prices the derivation itself assigns are part of the same change.
            if (m_doc->FIsOpening || m_doc->FPriceChanging || !editing(d)) return;
            m_doc->PriceChanged(purchase);
            // The prices above are derived even with controls disabled, so bulk commands get them
            // too; only the calculated fields and the summary are left out then.
            if (d.ControlsDisabled()) return;
            // The markups shown beside the prices follow them before the row is posted.
            if (!m_doc->CalcFieldsDisabled) m_doc->TaThisCalcFields();
            if (m_doc->AutoShowSumma) ShowSummary();
        });
    // Remembers the values of the row posted last. Posts made with controls disabled are ignored,
    // so those do not replace what the user entered last.
    chain(t.AfterPost, [this](TDataSet& D) {
        if (D.ControlsDisabled()) return;
        LastProducer = D.FieldByName(QStringLiteral("ID_PRODUCERS"))->AsLargeInt();
        LastSertif = D.FieldByName(QStringLiteral("ID_CERTIFIERS"))->AsLargeInt();
        LastAnalize = D.FieldByName(QStringLiteral("ID_CERTIFIERS_ANALIZE"))->AsLargeInt();
    });
    // A newly opened invoice starts without marked rows, in the kept order.
    chain(t.AfterOpen, [this](TDataSet&) {
        Grid->SelectedRows().Clear();
        // Puts the kept order on the newly opened dataset; the menu may not exist yet at that
        // moment, which SetSortedIndex allows for.
        SetSortedIndex(m_sortedIndex);
    });

    QAction* retry = addAction(nullptr, QStringLiteral("NRetry"), QStringLiteral("Повторить"));
    connect(retry, &QAction::triggered, this, [this] { NRetryClick(); });
    GridPopupMenu()->addAction(retry);
    // Only the producer and certifier columns have a last value to repeat.
    const auto retryOn = [this, retry] {
        // With no selected column the name stays empty, matches none of the columns below, and the
        // command is disabled.
        TField* f = Grid->SelectedField();
        const QString n = f ? f->FieldName().toUpper() : QString();
        retry->setEnabled(n == QLatin1String("NAME_PRODUCERS") || n == QLatin1String("NAME_CERTIFIERS") ||
                          n == QLatin1String("NAME_CERTIFIERS_ANALIZE") || n == QLatin1String("ID_PRODUCERS") ||
                          n == QLatin1String("ID_CERTIFIERS") || n == QLatin1String("ID_CERTIFIERS_ANALIZE"));
    };
    connect(Grid, &QWidget::customContextMenuRequested, this, retryOn);
    // The check is hooked to the grid and to its viewport, as the context menu event can reach
    // either one. Each filter is a child of the object it watches and is deleted with it.
    Grid->installEventFilter(new TBeforeContextMenu(Grid, retryOn));
    Grid->viewport()->installEventFilter(new TBeforeContextMenu(Grid->viewport(), retryOn));

    // "Автоматически заполнять поля", checks kept by the workstation.
    auto* autoFill = new QMenu(QStringLiteral("Автоматически заполнять поля"), this);
    for (const auto& [name, caption, key] : {std::tuple{"NInsProducer", "Производитель", "CheckInsProducer"},
                                             std::tuple{"NInsSertif", "Сертифицирующий орган", "CheckInsSertif"},
                                             std::tuple{"NInsAnalize", "Анализирующий орган", "CheckInsAnalize"}}) {
        QAction* a = addAction(nullptr, QString::fromLatin1(name), QString::fromUtf8(caption));
        a->setCheckable(true);
        const QString k = QString::fromLatin1(key);
        // Without a settings file the option starts unticked. The state is set before the signal
        // is connected, so restoring it does not write it back.
        a->setChecked(AppIniFile() && AppIniFile()->ReadBool(kInInvoiceFormBatchDetailsSection, k, false));
        // The key is captured by value because the loop's variables are gone by the time the user
        // clicks.
        connect(a, &QAction::toggled, this, [k](bool On) {
            if (AppIniFile()) AppIniFile()->WriteBool(kInInvoiceFormBatchDetailsSection, k, On);
        });
        autoFill->addAction(a);
    }
    GridPopupMenu()->addAction(autoFill->menuAction());
    NAutoFields = addAction(nullptr, QStringLiteral("NAutoFields"), QStringLiteral("Автопоиск пропущенных полей"));
    NAutoFields->setCheckable(true);
    NAutoFields->setChecked(AppIniFile() && AppIniFile()->ReadBool(kInInvoiceFormBatchDetailsSection, QStringLiteral("AutoFields"), false));
    connect(NAutoFields, &QAction::toggled, this, [](bool On) {
        if (AppIniFile()) AppIniFile()->WriteBool(kInInvoiceFormBatchDetailsSection, QStringLiteral("AutoFields"), On);
    });
    GridPopupMenu()->addAction(NAutoFields);
    NDefaultStopPR = addAction(nullptr, QStringLiteral("NDefaultStopPR"),
                               QStringLiteral("Накладная по-умолчанию помечается как не отгруженная"));
    NDefaultStopPR->setCheckable(true);
    NDefaultStopPR->setChecked(AppIniFile() && AppIniFile()->ReadBool(kInInvoiceFormBatchDetailsSection, QStringLiteral("NDefaultStopPR"), false));
    connect(NDefaultStopPR, &QAction::toggled, this, [](bool On) {
        if (AppIniFile()) AppIniFile()->WriteBool(kInInvoiceFormBatchDetailsSection, QStringLiteral("NDefaultStopPR"), On);
    });
    GridPopupMenu()->addAction(NDefaultStopPR);
    GridPopupMenu()->addAction(
        addAction(nullptr, QStringLiteral("NF12"), QStringLiteral("Все карточки с данным кодом"), QStringLiteral("F12")));
    connect(Action(QStringLiteral("NF12")), &QAction::triggered, this, [this] { NF12Click(false); });
    GridPopupMenu()->addAction(addAction(nullptr, QStringLiteral("NCtrlF12"),
                                         QStringLiteral("Все карточки с данным штрих.кодом"), QStringLiteral("Ctrl+F12")));
    connect(Action(QStringLiteral("NCtrlF12")), &QAction::triggered, this, [this] { NF12Click(true); });
    // This handler is assigned directly, not chained like the ones above, so an AfterScroll
    // handler set earlier is replaced.
    m_doc->TaThis.AfterScroll = [this](TDataSet&) { TaThisAfterScroll(); };
    // Must come before the sort menu is built, which ticks the item of this index.
    if (AppIniFile()) m_sortedIndex = AppIniFile()->ReadInteger(kInInvoiceFormBatchDetailsSection, QStringLiteral("SORTEDINDEX"), 0);

    buildBatchDataCommands();

    connect(addAction(Bar, QStringLiteral("SpButtonSetSertifName"), QStringLiteral("Серт.органы")), &QAction::triggered,
            this, [this] { SpButtonSetSertifNameClick(); });
    connect(addAction(Bar, QStringLiteral("SpButtonSetReestrCens"), QStringLiteral("Цены произв.")), &QAction::triggered,
            this, [this] { SpButtonSetReestrCensClick(); });
    connect(addAction(Bar, QStringLiteral("NacenkaZakupButton"), QStringLiteral("Закуп.цены")), &QAction::triggered,
            this, [this] { NacenkaZakupButtonClick(); });

    m_sortMenu = new QMenu(this);
    m_sortMenu->setObjectName(QStringLiteral("NSort"));
    // The group is exclusive, so ticking one order unticks the previous one.
    auto* group = new QActionGroup(m_sortMenu);
    for (int i = 0; i < kSortCount; ++i) {
        QAction* a = m_sortMenu->addAction(QString::fromUtf8(kSortCaptions[i]));
        a->setCheckable(true);
        // A saved index outside 0 to 5 ticks the first item, "Без сортировки".
        a->setChecked(i == (m_sortedIndex >= 0 && m_sortedIndex < kSortCount ? m_sortedIndex : 0));
        group->addAction(a);
        // The signal is triggered, which setChecked does not emit, so SetSortedIndex can move the
        // tick without being called again.
        connect(a, &QAction::triggered, this, [this, i] { SetSortedIndex(i); });
    }
    QAction* sort = addAction(Bar, QStringLiteral("NSortMenu"), QStringLiteral("Сортировка.."));
    sort->setMenu(m_sortMenu);
    // Pressing the button opens the menu at once, since the action has no handler of its own.
    if (auto* b = qobject_cast<QToolButton*>(Bar->widgetForAction(sort))) b->setPopupMode(QToolButton::InstantPopup);
}

// A producer's price typed or set on a row without a purchase price gives it
// one under "EqualCens".
void TInInvoiceForm::priceFirstChanged()
{
    TDataSet& t = m_doc->TaThis;
    // Skips loading, rows changed with controls disabled and rows not being edited. The settings
    // in m_ini are needed as well, because they decide whether the rule applies.
    if (m_doc->FIsOpening || t.ControlsDisabled() || !editing(t) || !m_ini) return;
    TField* first = t.FieldByName(QStringLiteral("PRICE_FIRST"));
    TField* price = t.FieldByName(QStringLiteral("PRICE"));
    const QString common = QStringLiteral("common");
    // Works only with "EqualCens" on and "NoDefaultZCens" off, and never replaces a purchase price
    // that is already there.
    if (!m_ini->ReadBool(common, QStringLiteral("EqualCens"), false) ||
        m_ini->ReadBool(common, QStringLiteral("NoDefaultZCens"), false) || first->IsNull() ||
        price->AsCurrency() != Currency())
        return;
    const double p = StrToFloatProtected(m_ini->ReadString(common, QStringLiteral("EqualCensPercent"), QStringLiteral("0")));
    // Takes the percentage back out of the producer's price and rounds to two decimals: 110 at 10
    // percent gives 100.00, and 100 at 20 percent gives 83.33. With the default of 0 both prices
    // are equal. Setting PRICE runs its own change handler, which derives the other prices.
    price->SetAsCurrency(Currency::FromDouble(znRoundTo(first->AsCurrency().ToDouble() / (1 + p / 100), -2)));
    if (m_doc->AutoShowSumma) ShowSummary();
}

// A producer set on a row without a producer's price gives it the registered one.
void TInInvoiceForm::producerChanged()
{
    TDataSet& t = m_doc->TaThis;
    if (m_doc->FIsOpening || t.ControlsDisabled() || !editing(t)) return;
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    const int64_t producer = F("ID_PRODUCERS")->AsLargeInt();
    // A producer's price already on the row is kept, and without a producer there is nothing to
    // look up.
    if (!producer || F("PRICE_FIRST")->AsCurrency() != Currency()) return;
    const auto date = [&](const char* n) { return F(n)->IsNull() ? TDateTime(0) : F(n)->AsDateTime(); };
    // The price is looked up as of the first date present: the producer's, the supplier
    // document's, the invoice's, and finally today. A row with only DATE_DOC_SUP filled therefore
    // uses that date.
    TDateTime at = date("date_producer_out");
    if (at == 0) at = date("DATE_DOC_SUP");
    if (at == 0) at = m_doc->Header.DateDoc;
    if (at == 0) at = Date();
    const RegistryPriceREC reg = TPricing(m_doc->Database(), m_ini).GetRegistryPrice(
        TRegistryPriceRequest{F("ID_GOODS")->AsLargeInt(), producer, F("BarCode")->AsString(), F("GTIN")->AsString(), at,
                              F("ISLIVENEED")->AsInteger() != 0});
    // Setting PRICE_FIRST leads on to priceFirstChanged, which may also fill the purchase price.
    // If no price is registered, a stored zero is turned into null, so the field reads as not
    // filled in.
    if (reg.Price != Currency()) F("PRICE_FIRST")->SetAsCurrency(reg.Price);
    else if (!F("PRICE_FIRST")->IsNull()) F("PRICE_FIRST")->Clear();
}

// Puts the last posted producer and bodies on the current row, each only if its option is ticked
// and a value has been remembered.
void TInInvoiceForm::FillAutoFields()
{
    const auto on = [this](const char* Name) {
        // An action that does not exist counts as switched off.
        QAction* a = Action(QString::fromLatin1(Name));
        return a && a->isChecked();
    };
    if (on("NInsProducer") && LastProducer) m_doc->SetRecordProducer(LastProducer);
    if (on("NInsSertif") && LastSertif) m_doc->SetRecordIDCertif(LastSertif);
    if (on("NInsAnalize") && LastAnalize) m_doc->SetRecordIDAnalize(LastAnalize);
}

// Repeats the last value of the selected column on the current row. The id column and the name
// column of the same thing lead to the same setter.
void TInInvoiceForm::NRetryClick()
{
    TDataSet& t = m_doc->TaThis;
    TField* field = Grid->SelectedField();
    if (!t.Active() || t.IsEmpty() || !field) return;
    const QString name = field->FieldName().toUpper();
    // Decides who finishes the edit: one the user had already begun stays open, while one begun
    // here is posted here.
    const bool wasEditing = editing(t);
    try {
        if (!wasEditing) t.Edit();
        if (name == QLatin1String("ID_PRODUCERS") || name == QLatin1String("NAME_PRODUCERS"))
            m_doc->SetRecordProducer(LastProducer);
        else if (name == QLatin1String("ID_CERTIFIERS") || name == QLatin1String("NAME_CERTIFIERS"))
            m_doc->SetRecordIDCertif(LastSertif);
        else if (name == QLatin1String("ID_CERTIFIERS_ANALIZE") || name == QLatin1String("NAME_CERTIFIERS_ANALIZE"))
            m_doc->SetRecordIDAnalize(LastAnalize);
        if (!wasEditing) m_doc->PostRow();
        SetDocIsChanged(true);
    } catch (...) {
        // Only an edit begun here is cancelled after a failure; the user's own unfinished input is
        // kept.
        if (!wasEditing && editing(t)) t.Cancel();
        HandleCurrentException(this);
    }
}

// Finds the certifying and analysing bodies from the number texts of all rows, for the kinds
// ticked in the dialog.
void TInInvoiceForm::SpButtonSetSertifNameClick()
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) return;
    bool sertif = false, analize = false, clear = false;
    {
        // The inner block destroys the dialog before the progress window appears; only the three
        // answers are carried out of it.
        TConfirmVarSertForm dlg(this);
        // When ExecConfirmVarSert is set, it answers in place of the modal dialog.
        if (!(ExecConfirmVarSert ? ExecConfirmVarSert(dlg) : dlg.exec() == QDialog::Accepted)) return;
        sertif = dlg.CheckSertif->isChecked();
        analize = dlg.CheckAnalize->isChecked();
        clear = dlg.CheckClearFields->isChecked();
    }
    if (!sertif && !analize) return;
    if (editing(t)) m_doc->PostRow();
    TMyWait wait(QStringLiteral("Идет анализ данных"), this);
    wait.SetProgressBounds(0, t.RecordCount());
    wait.ShowProgress();
    int found = 0;
    // A flag of its own is needed, because an empty list is also a valid result and would
    // otherwise be read again for every number.
    bool templatesRead = false;
    std::vector<TCertifierTemplates> templates;
    // The bodies are read once, when the first number needs them.
    const auto find = [&](const QString& Text, bool IsCertificate) -> int64_t {
        if (Text.trimmed().isEmpty()) return 0;
        if (!templatesRead) {
            templates = ReadCertifierTemplates(m_doc->Database());
            templatesRead = true;
        }
        return FindCertifierByTemplate(Text, IsCertificate, templates);
    };
    try {
        // One kind of body: the number's field, the body's id and how to set it.
        const auto fill = [&](const char* Number, const char* Body, bool IsCertificate) {
            const QString number = t.FieldByName(QLatin1String(Number))->AsString();
            // A row without a number is left alone entirely, so the clearing option does not
            // remove its body either.
            if (number.trimmed().isEmpty()) return;
            if (!editing(t)) t.Edit();
            const auto set = [&](int64_t ID) {
                if (IsCertificate) m_doc->SetRecordIDCertif(ID);
                else m_doc->SetRecordIDAnalize(ID);
            };
            // Clearing sets the id to 0, which lets the next test pass. Without the option a body
            // already chosen is kept and no search is made for it.
            if (clear) set(0);
            if (t.FieldByName(QLatin1String(Body))->AsLargeInt() != 0) return;
            if (const int64_t id = find(number, IsCertificate)) {
                set(id);
                // Counts bodies, not rows: a row that gets both a certifying and an analysing body
                // adds 2.
                wait.SetAdvancedText(QString::number(++found));
            }
        };
        int row = 0;
        ForEveryInvoiceRow(t, [&] {
            wait.SetProgressBarPosition(++row);
            if (sertif) fill("CERTIFICATE", "ID_CERTIFIERS", true);
            if (analize) fill("ANALIZE", "ID_CERTIFIERS_ANALIZE", false);
            // Rows for which neither call began an edit are not posted.
            if (editing(t)) m_doc->PostRow();
            return true;
        });
    } catch (...) {
        HandleCurrentException(this);
        return;
    }
    if (found) SetDocIsChanged(true);
}

// Stores the chosen order, moves the tick in the menu and sorts the rows. It also serves before
// the menu is built or the invoice is opened, when the later steps are skipped.
void TInInvoiceForm::SetSortedIndex(int Value)
{
    // Written only on a real change, so the call made each time an invoice opens does not touch
    // the settings.
    if (Value != m_sortedIndex && AppIniFile()) AppIniFile()->WriteInteger(kInInvoiceFormBatchDetailsSection, QStringLiteral("SORTEDINDEX"), Value);
    m_sortedIndex = Value;
    if (m_sortMenu) {
        const QList<QAction*> items = m_sortMenu->actions();
        const int checked = Value >= 0 && Value < items.size() ? Value : 0;
        if (!items.isEmpty()) items[checked]->setChecked(true);
    }
    TClientDataSet* t = &m_doc->TaThis;
    if (!t->Active()) return;
    // Index 0 and anything outside the table give no index fields, which means unsorted rows.
    const QString fields = Value > 0 && Value < kSortCount ? QString::fromLatin1(kSortFields[Value]) : QString();
    // Nothing is done if this order is already in force. The index name must be empty too, because
    // a named index would mean another order.
    if (t->IndexFieldNames() == fields && t->IndexName().isEmpty()) return;
    // A row still being edited is posted before the order changes under it.
    if (editing(*t)) m_doc->PostRow();
    t->SetIndexFieldNames(fields);
}

void TInInvoiceForm::SpButtonSetReestrCensClick()
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) {
        alert(QStringLiteral("Документ не открыт!\r\nВы не должны были получить возможность нажимать данную\r\n"
                             "кнопку, поэтому обратитесь к разработчику"),
              windowTitle(), mtError);
        return;
    }
    if (editing(t)) m_doc->PostRow();
    // The wait cursor is restored after the handlers below, so a caught error also passes the
    // restoring line.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ForEveryInvoiceRow(t, [&] {
            // The registry price goes first and PRICE_RP is the fallback: with 0 and 95.50 the row
            // gets 95.50. If neither is above zero, the producer's price is set to 0, replacing
            // whatever was there.
            const Currency reg = t.FieldByName(QStringLiteral("PRICE_REGISTRY"))->AsCurrency();
            const Currency rp = t.FieldByName(QStringLiteral("PRICE_RP"))->AsCurrency();
            t.Edit();
            t.FieldByName(QStringLiteral("PRICE_FIRST"))
                ->SetAsCurrency(reg > Currency() ? reg : rp > Currency() ? rp : Currency());
            m_doc->PostRow();
            return true;
        });
    } catch (const Exception& e) {
        alert(QStringLiteral("Ошибка: ") + ReportUserError(e, windowTitle()), windowTitle(), mtError);
    } catch (const std::exception& e) {
        alert(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()), windowTitle(), mtError);
    }
    QApplication::restoreOverrideCursor();
    // Called after a reported error as well, since rows posted before it keep their new price.
    SetDocIsChanged(true);
    ShowSummary();
}

// Works back from the sale price of every row to a purchase price or, for the second choice in the
// dialog, a producer's price.
void TInInvoiceForm::NacenkaZakupButtonClick()
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) return;
    double p = 0;
    int decimals = 2, kind = 0;
    {
        TGetZakupNacForm dlg(this);
        // ExecZakupNac, when set, stands in for the modal dialog; any other answer than acceptance
        // leaves the rows untouched.
        if (!(ExecZakupNac ? ExecZakupNac(dlg) : dlg.exec() == QDialog::Accepted)) return;
        p = dlg.EditPercent->value();
        decimals = dlg.EditRound->value();
        kind = dlg.EditCenaType->currentIndex();
    }
    if (editing(t)) m_doc->PostRow();
    const TPricingRules rules;
    const int nacenType = m_doc->fFirstNacenType;
    auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
    try {
        ForEveryInvoiceRow(t, [&] {
            double value = 0;
            // At -100 percent the divisor below would be 0, so the calculation is skipped and the
            // price is set to 0.
            if (p != -100) {
                const Currency out = F("PRICE_OUT")->AsCurrency();
                if (kind == 1) {
                    // The supplier's price is the base when it is filled; otherwise the row's
                    // purchase price is used.
                    const Currency sup = F("PRICE_SUP")->AsCurrency();
                    value = rules
                                .GetFirstPriceFromPercent(p, out, sup != Currency() ? sup : F("PRICE")->AsCurrency(),
                                                          F("PRICE_REGISTRY")->AsCurrency(), F("PRICE_RP")->AsCurrency(),
                                                          F("NDS_OUT")->AsInteger(), F("NDS_SUP")->AsInteger(),
                                                          F("ISLIVENEED")->AsInteger(), F("ISNARCOTIC")->AsInteger(),
                                                          nacenType)
                                .ToDouble();
                } else {
                    // The percentage is a markup on the purchase price: a sale price of 120 at 20
                    // percent gives 100.
                    value = out.ToDouble() / (1 + p / 100);
                }
                // The number of decimals is passed negated: 2 turns 83.3333 into 83.33.
                value = znRoundTo(value, -decimals);
            }
            t.Edit();
            // The same choice that picked the formula picks the field, so the two tests of kind
            // must stay in agreement.
            F(kind == 1 ? "PRICE_FIRST" : "PRICE")->SetAsCurrency(Currency::FromDouble(value));
            m_doc->PostRow();
            return true;
        });
    } catch (...) {
        HandleCurrentException(this);
        return;
    }
    SetDocIsChanged(true);
    ShowSummary();
}

// ---- the required columns of the current row ------------------------------------------

void TInInvoiceForm::NextField()
{
    if (m_doc->TaThis.ControlsDisabled() || !m_doc->TaThis.Active()) return;
    // The names are in capitals because the field name is converted to capitals before the lookup.
    static const QSet<QString> required = {
        QStringLiteral("ID_GOODS"),      QStringLiteral("CODE_GOODS"),   QStringLiteral("ID_CARDS"),
        QStringLiteral("PRICE"),         QStringLiteral("QUANTITY"),     QStringLiteral("QUANTITY_DNMR"),
        QStringLiteral("PRICE_OUT"),     QStringLiteral("PRICE_FIRST"),  QStringLiteral("PRICE_REGISTRY"),
        QStringLiteral("SHELF_LIFE"),    QStringLiteral("SERIA"),        QStringLiteral("CUSTOMS_DECLARATION"),
        QStringLiteral("BARCODE"),       QStringLiteral("GTIN"),         QStringLiteral("CERTIFICATE"),
        QStringLiteral("ANALIZE"),       QStringLiteral("PASSPORT"),     QStringLiteral("GOST"),
        QStringLiteral("GRADE"),         QStringLiteral("ARTICLE_CARD"), QStringLiteral("REG_NUMBER")};
    // Goes through the grid's columns in order and stops at the first required one that is null. A
    // zero is not null and counts as filled; if nothing is missing, the selection stays where it
    // is.
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
        TField* f = Grid->Columns()[i]->Field();
        if (f && f->IsNull() && required.contains(f->FieldName().toUpper())) {
            Grid->SetSelectedIndex(i);
            return;
        }
    }
}

void TInInvoiceForm::TaThisAfterScroll()
{
    // Moves made with controls disabled, or before the window is visible, bring no column jumps or
    // lookups.
    if (m_doc->TaThis.ControlsDisabled() || !isVisible()) return;
    if (NAutoFields && NAutoFields->isChecked()) NextField();
    // The batch window follows the row, unless the move is its own opening
    // of this invoice on one of its batches.
    TGetNNKartForm* cards = TGetNNKartForm::Instance();
    // Scrolling only updates a batch window that already exists and never opens one. It repeats
    // the lookup the window was last used for, by barcode or by goods id.
    if (cards && cards->InNNNakladClick() == 0) NF12Click(cards->CodeType() == ctBarcode);
    FollowRowInBadSeriesSearch(m_doc->TaThis);
}

// Shows the batches for the current row's barcode or goods id, reusing the existing batch window
// if there is one.
void TInInvoiceForm::NF12Click(bool ByBarcode)
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) return;
    TGetNNKartForm* cards = TGetNNKartForm::Instance();
    if (!cards) cards = TGetNNKartForm::CreateOrShow();
    cards->SetIDStorage(GetIDStorage());
    // An invoice without rows passes an empty barcode or goods id 0, so the batch window does not
    // keep the code of an earlier row.
    if (ByBarcode) cards->SetBarcode(t.IsEmpty() ? QString() : t.FieldByName(QStringLiteral("BarCode"))->AsString());
    else cards->SetID_GOODS(t.IsEmpty() ? 0 : t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
}
