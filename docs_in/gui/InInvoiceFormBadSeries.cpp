// The rejected-series menu "Забраковки" of the incoming invoice window: the
// scan of the whole invoice, the search for the current row, the filter by
// kinds of rejection and the quarantine block of a row.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/Exceptions.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/BadSeriesScan.h"
#include "goods/gui/BatchRowActions.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

// Builds the "Забраковки" button with its menu and carries out the menu's commands on the invoice
// rows in m_doc->TaThis. The kind items all pass through SetBadSeriesKindChecked, which keeps
// their ticks in step and then has ApplyBadSeriesFilter rebuild the dataset filter from them. The
// whole-invoice scan unticks the kinds first, walks the rows with controls and running sums
// switched off, and reports at the end. The quarantine command acts at once on a stored row but
// only marks a new one, which is written when the invoice is saved.
void TInInvoiceForm::buildBadSeriesMenu(QToolBar* Bar)
{
    MenuBadSEries = new QMenu(this);
    MenuBadSEries->setObjectName(QStringLiteral("MenuBadSEries"));
    // Each command is also kept in m_actions under its object name, so it can be reached without
    // walking the menu.
    auto item = [this](const QString& Name, const QString& Caption, const std::function<void()>& Run) {
        QAction* a = MenuBadSEries->addAction(Caption);
        a->setObjectName(Name);
        m_actions.insert(Name, a);
        connect(a, &QAction::triggered, this, [Run] { Run(); });
        return a;
    };
    item(QStringLiteral("ActionBadSeriesAll"), QStringLiteral("Забракованные серии по всему документу"),
         [this] { ActionBadSeriesAllExecute(); });
    item(QStringLiteral("ActionBadSEriesToNN"), QStringLiteral("Забракованные серии по данному коду "),
         [this] { ActionBadSeriesToNNExecute(false); });
    item(QStringLiteral("ActionGetBadSeriesToSeria"), QStringLiteral("Поиск в браке по выбранной серии"),
         [this] { ActionBadSeriesToNNExecute(true); });
    MenuBadSEries->addSeparator();
    NFilterAll = MenuBadSEries->addAction(QStringLiteral("Фильтровать все с браком"));
    NFilterAll->setObjectName(QStringLiteral("NFilterAll"));
    NFilterAll->setCheckable(true);
    // The signal is triggered, not toggled: setChecked does not emit it, so
    // SetBadSeriesKindChecked can tick items from code without calling itself again.
    connect(NFilterAll, &QAction::triggered, this, [this](bool On) { SetBadSeriesKindChecked(0, On); });
    QStringList kinds;
    try {
        // With no data module, or when reading the captions fails, the list stays empty and the
        // menu has only the item for all kinds.
        if (DM()) kinds = BadSeriesKindCaptions(DM()->Statements());
    } catch (const std::exception&) {
        // A database without the kinds has no kind items.
    }
    for (int i = 0; i < kinds.size(); ++i) {
        QAction* a = MenuBadSEries->addAction(kinds[i]);
        a->setCheckable(true);
        a->setObjectName(QStringLiteral("BadSeriaItem%1").arg(i + 1));
        // Kinds are numbered from 1 because 0 stands for the item for all kinds; the third caption
        // gives kind 3, the number later compared with type_bs.
        connect(a, &QAction::triggered, this, [this, i](bool On) { SetBadSeriesKindChecked(i + 1, On); });
        BadSeriesKindItems << a;
    }
    MenuBadSEries->addSeparator();
    item(QStringLiteral("ActionInInvoicesRowsBlock"), QStringLiteral("Заблокировать/снять блок (Карантин)"),
         [this] { ActionInInvoicesRowsBlockExecute(); });
    auto* b = new QToolButton(Bar);
    b->setObjectName(QStringLiteral("BtnBadSeries"));
    b->setText(QStringLiteral("Забраковки"));
    b->setToolTip(QStringLiteral("Работа с забракованными сериями"));
    b->setMenu(MenuBadSEries);
    b->setPopupMode(QToolButton::InstantPopup);
    Bar->addWidget(b);
}

// Kind 0 copies its state to every kind item. Unticking a single kind also unticks the common
// item, while ticking the kinds one by one leaves the common item as it was.
void TInInvoiceForm::SetBadSeriesKindChecked(int Kind, bool On)
{
    if (Kind == 0) {
        NFilterAll->setChecked(On);
        for (QAction* a : BadSeriesKindItems) a->setChecked(On);
    } else if (Kind <= BadSeriesKindItems.size()) {
        BadSeriesKindItems[Kind - 1]->setChecked(On);
        if (!On) NFilterAll->setChecked(false);
    }
    ApplyBadSeriesFilter();
}

// Rebuilds the filter from the present ticks and from the marked-row selection in m_filterSelected
// and m_filterKeys. It has to be called again after any of these change, because the handler works
// on copies.
void TInInvoiceForm::ApplyBadSeriesFilter()
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active()) return;
    QSet<int> kinds;
    for (int i = 0; i < BadSeriesKindItems.size(); ++i)
        if (BadSeriesKindItems[i]->isChecked()) kinds.insert(i + 1);
    // With neither kinds nor a row selection there is nothing to test, so the handler is removed
    // along with the filter.
    if (kinds.isEmpty() && !m_filterSelected) {
        ds.SetFiltered(false);
        ds.SetOnFilterRecord({});
        return;
    }
    TField* key = ds.FieldByName(QStringLiteral("IDPRIMARY"));
    TField* kind = ds.FieldByName(QStringLiteral("type_bs"));
    const bool selected = m_filterSelected;
    const QSet<int64_t> keys = m_filterKeys;
    // Both tests must pass. With kinds 1 and 3 ticked, a row whose type_bs is 2 is hidden even if
    // its key is among the selected ones.
    ds.SetOnFilterRecord([=](TDataSet&, bool& Accept) {
        if (selected && !keys.contains(key->AsLargeInt())) Accept = false;
        if (!kinds.isEmpty() && !kinds.contains(kind->AsInteger())) Accept = false;
    });
    ds.SetFiltered(true);
}

void TInInvoiceForm::ActionBadSeriesAllExecute()
{
    // The kind filter is dropped first so that the scan is not limited to rows of kinds found
    // earlier.
    SetBadSeriesKindChecked(0, false);
    if (!m_doc->TaThis.Active()) {
        alert(QStringLiteral("Необходимо сначала открыть данные, по которым будет проходить запрос"), QStringLiteral(" "),
              mtWarning);
        return;
    }
    TDataSet& ds = m_doc->TaThis;
    ds.CheckBrowseMode();
    TBadSeriesRowsScan scan;
    // The old value is put back on both the error path and the normal one, together with
    // EnableControls; a new exit from this block needs the same pair.
    const bool autoSum = m_doc->AutoShowSumma;
    m_doc->AutoShowSumma = false;
    ds.DisableControls();
    try {
        TMyWait wait(QStringLiteral("Идет сканирование накладной на забракованные серии"), nullptr, nullptr, true);
        wait.SetProgressBounds(0, ds.RecordCount());
        wait.ShowProgress();
        scan = ScanBadSeriesRows(
            m_doc->Database(), ds, [this] { m_doc->SetRecord(); }, [this] { m_doc->PostRow(); },
            [&wait](int Row, const QString& Status) {
                // Row counts from 0, so the bar gets Row + 1. Processing events lets a press of
                // the stop button arrive, and returning false then ends the scan.
                wait.SetProgressBarPosition(Row + 1);
                if (!Status.isEmpty()) wait.SetText(Status);
                QCoreApplication::processEvents();
                return !wait.Stopped();
            });
    } catch (const std::exception& e) {
        ds.EnableControls();
        m_doc->AutoShowSumma = autoSum;
        alert(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при сканировании забракованных серий"), mtError);
        return;
    }
    ds.EnableControls();
    m_doc->AutoShowSumma = autoSum;
    ds.First();
    // A stopped scan gives no report, since its result would not cover the whole invoice.
    if (scan.Stopped) return;
    const QString report = BadSeriesRowsReport(scan);
    if (report.isEmpty()) alert(QStringLiteral("Забракованных серий не найдено"), QStringLiteral("!"), mtInformation);
    else alert(report, QStringLiteral("!"), mtWarning);
}

void TInInvoiceForm::ActionBadSeriesToNNExecute(bool WithSeria)
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active() || ds.IsEmpty()) return;
    ShowSearchInBadSeries(TBadSeriesSearchCall().WithSeria(WithSeria ? ds.FieldByName(QStringLiteral("SERIA"))->AsString() : QString()).WithGoods(ds.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()));
}

void TInInvoiceForm::ActionInInvoicesRowsBlockExecute()
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active()) {
        alert(QStringLiteral("Таблица не открыта"), QStringLiteral(" "), mtWarning);
        return;
    }
    if (ds.IsEmpty()) {
        alert(QStringLiteral("Таблица пуста"), QStringLiteral(" "), mtWarning);
        return;
    }
    ds.CheckBrowseMode();
    // Without a prompt object the answer counts as no, so nothing is changed unasked.
    auto confirm = [this](const QString& Question) { return m_prompt && m_prompt->Confirm(Question); };
    TField* block = ds.FieldByName(QStringLiteral("BlockIsEnabled"));
    // A filled ID tells a stored row from one that has been added but not yet saved.
    if (!ds.FieldByName(QStringLiteral("ID"))->IsNull()) {
        // A stored row: its block record changes at once.
        ToggleInInvoicesRowBlock(&ds, confirm);
        return;
    }
    // A null flag counts as not blocked. Values other than 0 and 1 are left alone, which lets 1 -
    // was below work as a plain switch: 0 becomes 1 and 1 becomes 0.
    const int was = block->IsNull() ? 0 : block->AsInteger();
    if (was != 0 && was != 1) return;
    if (!confirm(was == 1 ? QStringLiteral("Снять с блокировки?")
                          : QStringLiteral("Установить блокировку для указанного товара?")))
        return;
    guarded(QStringLiteral(" "), [&] {
        ds.Edit();
        block->SetAsInteger(1 - was);
        m_doc->PostRow();
        SetDocIsChanged(true);
        // The save writes the block of a new row.
        if (was == 0)
            alert(QStringLiteral("Блокировка будет установлена после оприходования накладной"), QStringLiteral(" "),
                  mtInformation);
    });
}
