// "Расценка" of the outgoing invoice window: the menu PMPrices behind
// NacenkaButton, with its remembered default item. The prices themselves
// come from TOutInvoicePricing; the markup dialog is the one the incoming
// invoice uses.
#include "docs_out/gui/OutInvoiceForm.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "docs_in/gui/NaklNacForm.h"
#include "docs_out/OutInvoicePricing.h"
#include "gridviews/SelectionRows.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {
// The default is remembered as a position in PMPrices, not as a name, so inserting or reordering
// items in buildPricingMenu changes what an already stored number points to.
const QString kOutInvoiceFormPricingSection = QStringLiteral("TOutInvoiceForm");
const QString kDefaultKey = QStringLiteral("defaultPMPricesIndex1");
}  // namespace

void TOutInvoiceForm::buildPricingMenu(QToolBar* Bar)
{
    PMPrices = new QMenu(this);
    PMPrices->setObjectName(QStringLiteral("PMPrices"));
    // Creates one menu item and gives it an object name. The click handlers find the item again by
    // that name through findChild, so a renamed item would no longer become the default.
    auto item = [this](const char* Name, const char* Caption, std::function<void()> Run) {
        QAction* a = PMPrices->addAction(QString::fromUtf8(Caption));
        a->setObjectName(QString::fromLatin1(Name));
        connect(a, &QAction::triggered, this, std::move(Run));
        return a;
    };
    item("NStdNac", "Стандартный диалог", [this] { NStdNacClick(); });
    item("NNacAltGr", "Расценка по значениям фикс.цен и альт.групп (Вариант 1)", [this] { NNacAltGrClick(0); });
    item("NNacAltGr1", "Расценка по значениям фикс.цен и альт.групп (Вариант 2)", [this] { NNacAltGrClick(1); });
    PMPrices->addSeparator();
    // This handler needs the action itself, which exists only once item() has returned. Hence the
    // empty callback here and the real one connected in the next statement.
    QAction* fromPriceList = item("NNacFromSpecMenu", "Определение расходной цены по спецификации с покупателем", [] {});
    connect(fromPriceList, &QAction::triggered, this, [this, fromPriceList] {
        SetDefaultMenuItem(fromPriceList);
        SaveDefaultPMPrices();
        NNacFromSpecClick();
    });
    item("NNacFromFDSC", "Определение расходной цены по фиксированным надбавкам-скидкам", [this] { NNacFromFDSCClick(); });
    // Script items from the shared settings join the menu before the default is restored below, so
    // a remembered position can also point to one of them.
    if (DM() && DM()->Ini())
        AddIniMenuItems(DM()->Ini(), QStringLiteral("pricescripts"), PMPrices, this,
                        [this](QObject* Sender) { PMPricesItemClick(qobject_cast<QAction*>(Sender)); });
    HideExtraSeparators(PMPrices);
    NacenkaButton = new QToolButton(Bar);
    NacenkaButton->setObjectName(QStringLiteral("NacenkaButton"));
    NacenkaButton->setText(QStringLiteral("Расценка"));
    NacenkaButton->setToolTip(QStringLiteral("Определение наценки (надбавки, скидки) для накладной"));
    NacenkaButton->setMenu(PMPrices);
    NacenkaButton->setPopupMode(QToolButton::MenuButtonPopup);
    // The button repeats the item used last; with none yet it shows the menu.
    connect(NacenkaButton, &QToolButton::clicked, this, [this] {
        if (PMPrices->defaultAction()) ClickDropdownBtn(NacenkaButton);
        else NacenkaButton->showMenu();
    });
    Bar->addWidget(NacenkaButton);
    RestoreDefaultPMPrices();
}

void TOutInvoiceForm::SaveDefaultPMPrices()
{
    if (PMPrices && AppIniFile()) AppIniFile()->WriteInteger(kOutInvoiceFormPricingSection, kDefaultKey, GetDefaultMenuIndex(PMPrices, false));
}

void TOutInvoiceForm::RestoreDefaultPMPrices()
{
    if (!PMPrices || !AppIniFile()) return;
    // -1 is the value read while no position has been stored.
    SetDefaultMenuIndex(PMPrices, AppIniFile()->ReadInteger(kOutInvoiceFormPricingSection, kDefaultKey, -1), false);
}

// Turns the grid selection into the row filter of a pricing run. With nothing selected it returns
// an empty function; otherwise the predicate looks up the row ID as text, so row 15 is sought as
// "15". The predicate keeps a plain pointer to the selection helper and must not outlive it.
std::function<bool(int64_t)> TOutInvoiceForm::chosenRows() const
{
    if (!Selection || SelectedCount() == 0) return {};
    TSelectionRowsHelper* s = Selection;
    return [s](int64_t Row) { return s->GetIsSelected(QString::number(Row)); };
}

void TOutInvoiceForm::NStdNacClick()
{
    if (!IsOpened()) return;
    // The dialog's own use is not remembered as the button's command.
    if (QAction* a = PMPrices ? PMPrices->findChild<QAction*>(QStringLiteral("NStdNac")) : nullptr) SetDefaultMenuItem(a);
    // The dialog is filled from d.Header below, so the values on screen have to reach the document
    // first.
    headerToDocument();
    TOutInvoiceDocument& d = *FDoc;
    TNaklNacForm dlg(this);
    dlg.SetIsPrihod(false);
    dlg.SetParams(d.Header.DiscountPercent, d.ActivePartialDiscount, d.ActiveRounding, d.ActiveRoundingUp, d.ActiveRoundingIsLiveneed,
                  d.ActiveRoundingUpIsLiveneed, -1, d.ActiveNacGroup);
    const bool ok = ExecNacDialog ? ExecNacDialog(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    // Marked before the run as well as after it: should PriceByMarkup throw halfway, the header
    // percent and any rows already repriced still count as unsaved changes.
    SetDocIsChanged(true);
    TNacParams p;
    dlg.GetParams(p.Nacen, p.Partial, p.Rovn, p.RovnUp, p.RovnIsLiveneed, p.RovnUpIsLiveneed, p.CenaIndex, p.NacGroup, p.CheckMaxCena,
                  p.CheckMaxCenaIsLiveneed, p.ForNullCens, p.ForNotBlankAltGr);
    // Rows added later take the percent only when it was over the base price.
    d.Header.DiscountPercent = p.CenaIndex == 0 ? p.Nacen : 0;
    TOutInvoicePricing run(d);
    run.Chosen = chosenRows();
    run.PriceByMarkup(p);
    SetDocIsChanged(true);
    ShowSummary();
}

// Variant picks both the menu item and the pricing mode: 0 goes with NNacAltGr, any other value
// with NNacAltGr1. The item becomes the remembered default before pricing starts, so it stays the
// default even if the run fails.
void TOutInvoiceForm::NNacAltGrClick(int Variant)
{
    if (!IsOpened()) return;
    if (QAction* a = PMPrices->findChild<QAction*>(Variant ? QStringLiteral("NNacAltGr1") : QStringLiteral("NNacAltGr")))
        SetDefaultMenuItem(a);
    SaveDefaultPMPrices();
    headerToDocument();
    {
        // The inner block ends the wait display before the summary is refreshed.
        TMyWait wait(QStringLiteral("Расценка накладной"));
        TOutInvoicePricing run(*FDoc);
        run.Chosen = chosenRows();
        run.PriceByAltGroups(Variant);
    }
    SetDocIsChanged(true);
    ShowSummary();
}

void TOutInvoiceForm::NNacFromFDSCClick()
{
    if (!IsOpened()) return;
    if (QAction* a = PMPrices->findChild<QAction*>(QStringLiteral("NNacFromFDSC"))) SetDefaultMenuItem(a);
    SaveDefaultPMPrices();
    headerToDocument();
    int changed = 0;
    {
        TWaitCursor cursor;
        // No row filter is set here, unlike in the markup and group commands, so the grid
        // selection is not passed on.
        changed = TOutInvoicePricing(*FDoc).PriceByFixedDiscounts();
    }
    // A negative result is a signal, not a count: the document's reason has no fixed discounts set
    // up. Zero is an ordinary result and is reported as zero changed prices.
    if (changed < 0) {
        CreateHintW(QStringLiteral("В настройках фиксированных надбавок/скидок данное основание расходных документов не зафиксировано"),
                    QStringLiteral(" "));
        return;
    }
    SetDocIsChanged(true);
    ShowSummary();
    CreateHintI(QStringLiteral("Проверка фиксированных надбавок-скидок завершена, найдено и изменено цен: ") + QString::number(changed),
                QStringLiteral(" "));
}

void TOutInvoiceForm::PMPricesItemClick(QAction* Item)
{
    if (!IsOpened() || !Item) return;
    SetDefaultMenuItem(Item);
    SaveDefaultPMPrices();
    headerToDocument();
    // Automatic totals are off while the script works on the rows and are put back afterwards.
    // Exceptions are caught in between, so a failed script also reaches the restoring line.
    const bool autoSumma = FAutoShowSumma;
    FAutoShowSumma = false;
    QString error;
    bool ok = false;
    try {
        TOutInvoicePricing run(*FDoc);
        // The item's tooltip and caption are the input of the script run, so changing either for
        // display changes what is run.
        ok = run.PriceByScript(Item->toolTip(), Item->text(), error);
    } catch (const Exception& e) {
        error = e.Message();
    }
    FAutoShowSumma = autoSumma;
    // The flag is copied from the document instead of being set to true, since a script may leave
    // the invoice untouched. This and the summary are refreshed after a failure too, because rows
    // may have changed before the error.
    SetDocIsChanged(FDoc->DocIsChanged);
    ShowSummary();
    if (!ok) CreateHintE(error, QStringLiteral("Ошибка при выполнении скрипта"));
}
