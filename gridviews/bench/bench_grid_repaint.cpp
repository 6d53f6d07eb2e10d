// Repaint and scroll speed of the data grid over 10,000 and 1,000,000 rows,
// offscreen. The time of one repaint must not grow with the row count: the
// grid paints only the rows in view and reads them without moving the
// dataset's cursor.
#include "gridviews/ZnDBGrid.h"
#include "core/ClientDataSet.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>
#include <memory>

namespace {
// Builds an in-memory dataset, shows a data grid over it and times repaints and scroll steps, once
// with 10,000 rows and once with 1,000,000. MakeRows fills the dataset, Measure attaches it to a
// grid and returns averages in milliseconds as a Result, and main prints both results and their
// ratios. The ratios are printed, not checked against a limit, so the exit code says nothing about
// speed.
std::unique_ptr<TClientDataSet> MakeRows(int n) {
    auto cds = std::make_unique<TClientDataSet>();
    cds->FieldDefs.Add("ID", ftInteger);
    cds->FieldDefs.Add("CODE", ftString, 20);
    cds->FieldDefs.Add("NAME", ftString, 80);
    cds->FieldDefs.Add("QNT", ftFloat);
    cds->FieldDefs.Add("PRICE", ftCurrency);
    cds->FieldDefs.Add("DT", ftDateTime);
    cds->CreateDataSet();
    cds->DisableControls();
    // QNT runs from -5 (i = 0) to 91 (i = 96) and then repeats, so five rows in every 97 are
    // negative and reach the colour rule during painting.
    for (int i = 0; i < n; ++i)
        cds->AppendRecord({i + 1, QString::number(100000 + i), QStringLiteral("Товар номер %1").arg(i),
                           double(i % 97) - 5.0, Variant(Currency::FromDouble((i % 1000) / 10.0)),
                           Variant::FromDateTime(45000.0 + i % 365)});
    cds->EnableControls();
    cds->First();
    return cds;
}

struct Result {
    double repaintMs;
    double scrollMs;
};

Result Measure(int rows) {
    auto cds = MakeRows(rows);
    // Declared after the dataset, so it is destroyed first and the dataset outlives the grid that
    // reads it.
    TznDBGrid grid;
    grid.resize(1200, 800);
    grid.SetDataSet(cds.get());
    grid.Columns().ColumnByFieldName("QNT")->Title.Caption = QStringLiteral("Остаток|Кол-во");
    grid.Columns().ColumnByFieldName("PRICE")->Title.Caption = QStringLiteral("Остаток|Цена");
    grid.ColumnsChanged();
    grid.SetShowColumnProperty(QStringLiteral("MINUS"), QStringLiteral("QNT"), 2, clNone, clRed);
    // Runs as part of painting, so its field lookup by name is included in the measured time.
    grid.OnGetCellParams = [](TznDBGrid* g, TField* f, TCellFont& font, TColor& bg, bool) {
        if (f->DataSet()->FieldByName(QStringLiteral("QNT"))->AsFloat() < 0)
            g->ShowColumnProperties().GetValue(QStringLiteral("MINUS"), f, bg, font);
    };
    grid.show();
    QApplication::processEvents();
    const int repaints = 50;
    QElapsedTimer t;
    // Repaint at the top, the middle and the end.
    QScrollBar* sb = grid.verticalScrollBar();
    double total = 0;
    for (int where : {0, sb->maximum() / 2, sb->maximum()}) {
        // The move and the events it causes are dealt with before the timer starts; only the
        // explicit repaints are counted.
        sb->setValue(where);
        QApplication::processEvents();
        t.start();
        // repaint() paints at once, whereas update() would merge the 50 requests into fewer
        // paints.
        for (int i = 0; i < repaints; ++i) grid.viewport()->repaint();
        total += double(t.nsecsElapsed()) / 1e6 / repaints;
    }
    Result r;
    r.repaintMs = total / 3;
    // Scrolling: page steps through the rows, each painted.
    const int steps = 100;
    t.start();
    for (int i = 0; i < steps; ++i) {
        // The product is taken in 64 bits so that a large maximum cannot overflow int. The last
        // step, i = 99, stops at 99% of the range.
        sb->setValue(int((long long)sb->maximum() * i / steps));
        grid.viewport()->repaint();
    }
    r.scrollMs = double(t.nsecsElapsed()) / 1e6 / steps;
    return r;
}
}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform; a value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Result small = Measure(10000);
    Result large = Measure(1000000);
    std::printf("grid repaint, 10000 rows:   %.3f ms (scroll step %.3f ms)\n", small.repaintMs, small.scrollMs);
    std::printf("grid repaint, 1000000 rows: %.3f ms (scroll step %.3f ms)\n", large.repaintMs, large.scrollMs);
    std::printf("repaint ratio 1000000/10000: %.2f, scroll ratio: %.2f\n", large.repaintMs / small.repaintMs,
                large.scrollMs / small.scrollMs);
    return 0;
}
