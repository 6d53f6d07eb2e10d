#pragma once
// The window "Итого:" of a TSummary: one row per VAT rate and the total row,
// sale and purchase sums with their VAT and the margin. It belongs to its
// TSummary and tells it when it has gone.
#include "core/ClientDataSet.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QToolButton;
class TSummary;
class TznDBGrid;

class TTaxSummaryForm : public QWidget {
    Q_OBJECT
public:
    explicit TTaxSummaryForm(TSummary* Summary, QWidget* Parent = nullptr);
    ~TTaxSummaryForm() override;
    QString ClassName() const { return QStringLiteral("TTaxSummaryForm"); }

    // Re-reads the totals and the caption.
    void Refresh();
    TSummary* Summary() const { return m_summary; }
    TznDBGrid* Grid() const { return m_grid; }
    TClientDataSet& CDS() { return m_cds; }
    QToolButton* BtnPrint() const { return m_btnPrint; }

    // Prints the table (report group "ИтоговыеСуммы"); set by the reports
    // library. Without it the button tells that printing is not available.
    static std::function<void(TTaxSummaryForm* Form)> PrintHook;

private:
    TSummary* m_summary;
    TClientDataSet m_cds;
    TznDBGrid* m_grid = nullptr;
    QToolButton* m_btnPrint = nullptr;
};

// Installs the window as the view of every TSummary.
void InstallTaxSummaryView();
