#pragma once
// The profiler's results window: the timing points with their totals, shares
// and averages, and the group totals below them.
#include "core/Profiler.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTreeWidget;

class TShowPointsForm : public QDialog {
    Q_OBJECT
public:
    explicit TShowPointsForm(TznProfiler* Profiler, QWidget* Parent = nullptr);
    ~TShowPointsForm() override;
    // Fills both lists from the profiler's last computed results.
    void Fill();
    // Sorts a list (0 the points, 1 the groups) by a column, as a header click does.
    void SortBy(int List, int Column);

    QTreeWidget* PointsList;
    QTreeWidget* GroupsList;
    QLabel* TotalLabel;
    QPushButton* BtnClose;
    QPushButton* BtnInit;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct Row {
        QString Caption;
        PointRec Rec;
    };
    void refill(int List);
    QPointer<TznProfiler> FProfiler;
    QList<Row> FRows[2];
    bool FPlaced = false;
};

// Builds the results window of a profiler (computing its results first); a
// modal window is shown, closed and freed before this returns nullptr.
TShowPointsForm* ShowProfilerResults(TznProfiler* Profiler, bool Modal);
