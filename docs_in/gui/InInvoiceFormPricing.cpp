// The pricing and quantity commands of the incoming invoice window:
// "Расценка" with its remembered default entry, "Делитель товара в
// накладной" and "Делитель тов.".
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoicePricing.h"
#include "docs_in/gui/DivAmountForm.h"
#include "docs_in/gui/NaklNacForm.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/MenuUtils.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {
// Builds the pricing menu and runs its commands on the open invoice. Each pricing command first
// makes itself the default entry and stores that entry's index, then hands the work to a pricing
// object, and finally updates the changed state and the summary. The two divider commands share a
// check for an open, non-empty invoice and leave the default entry alone.
const QString kInInvoiceFormPricingSection = QStringLiteral("TInInvoiceForm");
const QString kInInvoiceFormPricingDefaultKey = QStringLiteral("defaultPMPricesIndex");
}  // namespace

void TInInvoiceForm::buildPricingCommands(QToolBar* Bar)
{
    PMPrices = new QMenu(this);
    PMPrices->setObjectName(QStringLiteral("PMPrices"));
    auto item = [this](const char* Name, const char* Caption) {
        QAction* a = PMPrices->addAction(QString::fromUtf8(Caption));
        a->setObjectName(QString::fromLatin1(Name));
        // Registered under its object name, so the click handlers can find the entry again through
        // Action() and make it the default.
        m_actions.insert(a->objectName(), a);
        return a;
    };
    connect(item("NStdNac", "Стандартный диалог"), &QAction::triggered, this, [this] { NStdNacClick(); });
    connect(item("NNacAltGr", "Расценка по значениям фикс.цен и альт.групп (Вариант 1)"), &QAction::triggered, this,
            [this] { NNacAltGrClick(0); });
    connect(item("NNacAltGr1", "Расценка по значениям фикс.цен и альт.групп (Вариант 2)"), &QAction::triggered, this,
            [this] { NNacAltGrClick(1); });
    // Script entries need the ini file; without it the menu holds just the built-in commands.
    if (m_ini && m_ini->FIniFile())
        AddIniMenuItems(m_ini->FIniFile(), QStringLiteral("pricescripts"), PMPrices, nullptr, [this](QObject* Sender) {
            if (auto* a = qobject_cast<QAction*>(Sender)) PMPricesItemClick(a);
        });
    QAction* prices = addAction(Bar, QStringLiteral("BtnPrices"), QStringLiteral("Расценка"));
    prices->setMenu(PMPrices);
    // The button runs the default entry; its arrow shows them all.
    connect(prices, &QAction::triggered, this, [this] {
        // The index counts positions in the menu's whole action list. With no default, -1 fails
        // the range test and the menu opens at the cursor instead.
        const int i = GetDefaultMenuIndex(PMPrices, false);
        const QList<QAction*> items = PMPrices->actions();
        if (i >= 0 && i < items.size()) items[i]->trigger();
        else PMPrices->popup(QCursor::pos());
    });
    if (auto* b = qobject_cast<QToolButton*>(Bar->widgetForAction(prices))) b->setPopupMode(QToolButton::MenuButtonPopup);
    connect(addAction(Bar, QStringLiteral("BtnGoodsDivide"), QStringLiteral("Делитель тов.")), &QAction::triggered,
            this, [this] { BtnGoodsDivideClick(); });
    // Made without a toolbar, since this command is reached through the pricing menu.
    QAction* divide = addAction(nullptr, QStringLiteral("NDivideAmount"), QStringLiteral("Делитель товара в накладной"));
    PMPrices->addSeparator();
    PMPrices->addAction(divide);
    connect(divide, &QAction::triggered, this, [this] { NDivideAmountClick(); });
    // Must stay last: the stored index can point at a script entry, which exists only after the
    // menu is filled.
    RestoreDefaultPMPrices();
}

QSet<int64_t> TInInvoiceForm::SelectedKeys()
{
    // Collects IDPRIMARY of the selected rows; a closed row set or no selection gives an empty
    // set.
    QSet<int64_t> keys;
    TDataSet& ds = m_doc->TaThis;
    TBookmarkList& sel = Grid->SelectedRows();
    if (!ds.Active() || sel.Count() == 0) return keys;
    // Reading the keys moves the cursor through the selection, so the current row is remembered
    // here and restored after the loop.
    const TBookmark here = ds.GetBookmark();
    for (int i = 0; i < sel.Count(); ++i) {
        Grid->GotoSelection(i);
        keys.insert(ds.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt());
    }
    ds.GotoBookmark(here);
    return keys;
}

void TInInvoiceForm::SaveDefaultPMPrices()
{
    if (AppIniFile()) AppIniFile()->WriteInteger(kInInvoiceFormPricingSection, kInInvoiceFormPricingDefaultKey, GetDefaultMenuIndex(PMPrices, false));
}

void TInInvoiceForm::RestoreDefaultPMPrices()
{
    if (!PMPrices || !AppIniFile()) return;
    // A missing setting reads as -1, which stands for no default entry.
    SetDefaultMenuIndex(PMPrices, AppIniFile()->ReadInteger(kInInvoiceFormPricingSection, kInInvoiceFormPricingDefaultKey, -1), false);
}

void TInInvoiceForm::NStdNacClick()
{
    if (!m_doc->TaThis.Active()) return;
    if (QAction* a = Action(QStringLiteral("NStdNac"))) SetDefaultMenuItem(a);
    SaveDefaultPMPrices();
    TInInvoiceDoc& d = *m_doc;
    TNaklNacForm dlg(this);
    dlg.SetIsPrihod(true);
    dlg.SetParams(ActiveInvoicePercent, activepartialdiscount, d.ActiveRounding, d.ActiveRoundingUp,
                  d.ActiveRoundingIsLiveneed, d.ActiveRoundingUpIsLiveneed, -1, ActiveNacGroup);
    // A hook, when set, replaces the modal run of the dialog and decides whether it was accepted.
    const bool ok = ExecNacDialog ? ExecNacDialog(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    SetDocIsChanged(true);
    TNacParams p;
    dlg.GetParams(p.Nacen, p.Partial, p.Rovn, p.RovnUp, p.RovnIsLiveneed, p.RovnUpIsLiveneed, p.CenaIndex, p.NacGroup,
                  p.CheckMaxCena, p.CheckMaxCenaIsLiveneed, p.ForNullCens, p.ForNotBlankAltGr);
    activepartialdiscount = p.Partial;
    ActiveNacGroup = p.NacGroup;
    // The percent is kept for the next opening only when price index 0 was chosen: a markup of 25
    // with index 0 keeps 25, with index 2 it keeps 0.
    ActiveInvoicePercent = p.CenaIndex == 0 ? p.Nacen : 0;
    guarded(QStringLiteral("Ошибка при расценке накладной"), [&] {
        TInInvoicePricing run(d);
        // Keys are taken before pricing starts, so the run does not depend on where the grid
        // cursor is.
        run.Rows = SelectedKeys();
        run.PriceByMarkup(p);
    });
    SetDocIsChanged(true);
    ShowSummary();
}

void TInInvoiceForm::NNacAltGrClick(int Variant)
{
    if (!m_doc->TaThis.Active()) return;
    // Variant 0 belongs to the first entry, any other value to the second; the number itself goes
    // on to the pricing call.
    if (QAction* a = Action(Variant ? QStringLiteral("NNacAltGr1") : QStringLiteral("NNacAltGr"))) SetDefaultMenuItem(a);
    SaveDefaultPMPrices();
    guarded(QStringLiteral("Расценка накладной"), [&] {
        TInInvoicePricing run(*m_doc);
        run.Rows = SelectedKeys();
        run.PriceByAltGroups(Variant);
    });
    SetDocIsChanged(true);
    ShowSummary();
}

void TInInvoiceForm::PMPricesItemClick(QAction* Item)
{
    if (!m_doc->TaThis.Active() || !Item) return;
    SetDefaultMenuItem(Item);
    SaveDefaultPMPrices();
    TInInvoicePricing run(*m_doc);
    QString error;
    const bool ok = run.PriceByScript(Item->toolTip(), Item->text(), error);
    // Unlike the built-in pricing commands, this takes over the document's own changed flag as it
    // stands after the script, instead of forcing it to true.
    SetDocIsChanged(m_doc->DocIsChanged);
    ShowSummary();
    // A failure is reported last, when the window already shows the state the script left behind.
    if (!ok) alert(error, QStringLiteral("Ошибка при выполнении скрипта"), mtError);
}

// The warning for a closed or empty invoice; true when it has rows.
bool TInInvoiceForm::rowsToConvert()
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active() || ds.IsEmpty()) {
        alert(!ds.Active() ? QStringLiteral("Накладная не открыта") : QStringLiteral("Накладная пуста"), QStringLiteral(" "),
              mtWarning);
        return false;
    }
    return true;
}

void TInInvoiceForm::NDivideAmountClick()
{
    TDataSet& ds = m_doc->TaThis;
    if (!rowsToConvert()) return;
    TDivAmountForm dlg(this);
    // The dialog starts with the goods of the current row, but the division uses the goods ID the
    // dialog holds when it closes.
    dlg.SetIDGoods(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt());
    const bool ok = ExecDivAmount ? ExecDivAmount(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    guarded(QStringLiteral("Деление/умножение количества"), [&] {
        TInInvoicePricing(*m_doc).DivideAmount(dlg.Action(), dlg.Multiple(), dlg.IDGoods());
    });
    SetDocIsChanged(true);
    ShowSummary();
}

void TInInvoiceForm::BtnGoodsDivideClick()
{
    TDataSet& ds = m_doc->TaThis;
    if (!rowsToConvert()) return;
    int count = 0;
    guarded(QStringLiteral("Автоматический делитель товаров"), [&] {
        // The count lives outside the guarded block because the changed state and the closing
        // message both need it; with 0 replaced positions the document is not marked as changed.
        count = TInInvoicePricing(*m_doc).DivideByRules();
        ds.First();
    });
    if (count) SetDocIsChanged(true);
    ShowSummary();
    alert(QStringLiteral("Автоматический делитель товаров: заменено позиций: ") + QString::number(count), QStringLiteral(" "),
          mtCustom);
}
