/*
 * Shows the totals of a TSummary in a window of its own, at most one per summary, held in a hash
 * by the summary's address. Showing a summary creates its window or reuses the open one, then
 * refills its dataset and grid columns before raising it. Whether the user closes the window or
 * the summary does, the form's destructor drops the hash entry and tells the summary, so the
 * summary must outlive its window.
 */
#include "goods/gui/TaxSummaryForm.h"

#include "core/ErrorHandler.h"
#include "goods/Summary.h"
#include "gridviews/ZnDBGrid.h"

#include <QHash>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

std::function<void(TTaxSummaryForm* Form)> TTaxSummaryForm::PrintHook;

namespace {
const struct {
    const char* field;
    const char* caption;
} kTaxSummaryFormColumns[] = {
    {"name", "Параметр"},
    {"SummaryOut", "В стоимости продажи|Сумма"},
    {"SummaryNDSOut", "В стоимости продажи|НДС"},
    {"SummaryWoNDSOut", "В стоимости продажи|За товар"},
    {"SummarySup", "В стоимости закупки|Сумма"},
    {"SummaryNDSSup", "В стоимости закупки|НДС"},
    {"SummaryWoNDSSup", "В стоимости закупки|За товар"},
    {"SummaryMargin", "Наценка|Сумма"},
    {"SummaryNDSMargin", "Наценка|НДС"},
};

class TTaxSummaryView : public ISummaryView {
public:
    void ShowSummary(TSummary* S) override
    {
        // Indexing adds a null entry for a summary not seen before, and the test below then
        // creates its window.
        QPointer<TTaxSummaryForm>& f = m_forms[S];
        if (!f)
            f = new TTaxSummaryForm(S);
        f->Refresh();
        if (f->isHidden())
            f->show();
        f->raise();
    }
    void CloseSummary(TSummary* S) override
    {
        // The entry is taken out before the delete, so Forget, called from the form's destructor,
        // finds nothing left to remove.
        if (auto f = m_forms.take(S))
            delete f.data();
    }
    bool SummaryVisible(const TSummary* S) const override
    {
        auto it = m_forms.find(const_cast<TSummary*>(S));
        return it != m_forms.end() && !it.value().isNull();
    }
    void Forget(TSummary* S) { m_forms.remove(S); }

private:
    QHash<TSummary*, QPointer<TTaxSummaryForm>> m_forms;
};
TTaxSummaryView g_view;
}  // namespace

TTaxSummaryForm::TTaxSummaryForm(TSummary* Summary, QWidget* Parent) : QWidget(Parent), m_summary(Summary)
{
    setObjectName(QStringLiteral("TaxSummaryForm"));
    // Closing destroys the form instead of hiding it, so the next ShowSummary builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 260);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(this);
    m_btnPrint = new QToolButton(bar);
    m_btnPrint->setObjectName(QStringLiteral("BtnPrint"));
    m_btnPrint->setText(QStringLiteral("Печать"));
    m_btnPrint->setToolTip(QStringLiteral("Печать"));
    bar->addWidget(m_btnPrint);
    lay->addWidget(bar);
    m_grid = new TznDBGrid(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->SetReadOnly(true);
    lay->addWidget(m_grid);
    // Rows whose name holds "ИТОГО" are drawn bold.
    m_grid->OnGetCellParams = [this](TznDBGrid*, TField*, TCellFont& Font, TColor&, bool) {
        if (!m_cds.Active())
            return;
        TField* n = m_cds.FindField(QStringLiteral("name"));
        // Upper-casing makes the match ignore case: "Итого" becomes "ИТОГО" and the row turns
        // bold.
        if (n && n->AsString().toUpper().contains(QStringLiteral("ИТОГО")))
            Font.Font.setBold(true);
    };
    // The hook is tested at each click, so one set after the window was built still takes effect.
    connect(m_btnPrint, &QToolButton::clicked, this, [this] {
        if (PrintHook)
            PrintHook(this);
        else
            CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
    });
}

TTaxSummaryForm::~TTaxSummaryForm()
{
    // m_cds is a member and dies before the child grid, which the QWidget base deletes later;
    // detaching keeps the grid from pointing at a destroyed dataset.
    m_grid->SetDataSet(nullptr);
    g_view.Forget(m_summary);
    m_summary->WindowClosed();
}

void TTaxSummaryForm::Refresh()
{
    setWindowTitle(QStringLiteral("Итого: ") + m_summary->Caption());
    // The grid stays detached while the dataset is refilled and its currency formats are set.
    m_grid->SetDataSet(nullptr);
    FillSummaryDataSet(*m_summary, m_cds);
    for (int i = 0; i < m_cds.FieldCount(); ++i)
        if (m_cds.Fields(i)->DataType() == ftCurrency)
            m_cds.Fields(i)->DisplayFormat = QStringLiteral(",#0.00");
    m_grid->SetDataSet(&m_cds);
    m_grid->Columns().Clear();
    for (const auto& c : kTaxSummaryFormColumns) {
        TznColumn* col = m_grid->Columns().Add(QString::fromLatin1(c.field));
        col->Title.Caption = QString::fromUtf8(c.caption);
    }
    m_grid->ColumnsChanged();
}

void InstallTaxSummaryView() { SetSummaryView(&g_view); }
