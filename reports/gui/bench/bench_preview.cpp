// The 1,000-page report of the printing benchmark opened in the preview of
// printed forms (offscreen): the time until page 1 is shown and until every
// page is prepared, beside rendering page 1 alone (preparing its records and
// painting it at the same zoom) in the same run.
#include "reports/bench/BenchReport.h"
#include "core/bench/BenchWait.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/printed_forms/QRPrinter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>

using namespace bench;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Report report;
    TClientDataSet rows;
    Fill(rows, 1000 * kRowsPerPage);
    TQRRunData data;
    data.Master = &rows;
    data.DataSets = {&rows};

    // The program has shown windows before: styles, icons and fonts are
    // loaded once per process, so a first preview over no run warms them.
    {
        TRepoEditPreview warm(nullptr, nullptr);
        warm.show();
        QApplication::processEvents();
    }

    // Page 1 alone: prepared and painted at 100%.
    QElapsedTimer t;
    t.start();
    {
        TQRPrinter pr(report.form, data);
        pr.Start();
        while (pr.PageCount() < 1 && pr.Step()) {
        }
        const TQRPage& p = pr.Pages().Page(0);
        QImage img(p.Size.toSize() + QSize(20, 20), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        p.Play(painter, QRPageDpi);
    }
    const double alone = t.nsecsElapsed() / 1e6;

    // The preview: page 1 shown while the rest prepares, then all of them.
    TQRPrinter pr(report.form, data);
    t.restart();
    TRepoEditPreview w(nullptr, &pr);
    const double created = t.nsecsElapsed() / 1e6;
    w.resize(1200, 900);
    // As the engine's preview does: page 1 prepared, then the window shown.
    w.StartPreparing();
    w.show();
    // Page 1 is shown once the event loop has painted the page view (what
    // runs in the loop before that paint counts, as it would on screen).
    struct PaintWatch : QObject {
        bool Painted = false;
        bool eventFilter(QObject*, QEvent* E) override
        {
            if (E->type() == QEvent::Paint) Painted = true;
            return false;
        }
    } watch;
    w.PageView->installEventFilter(&watch);
    BenchWaitUntil([&] { return watch.Painted; }, "первая страница просмотра");
    const double first = t.nsecsElapsed() / 1e6;
    const int pagesAtFirst = w.PageCount();
    w.PageView->removeEventFilter(&watch);
    BenchWaitUntil([&] { return w.Finished(); }, "все страницы просмотра");
    const double all = t.nsecsElapsed() / 1e6;

    std::printf("page 1 rendered alone: %.1f ms\n", alone);
    std::printf("preview: page 1 shown after %.1f ms (ratio %.2f, goal <= 1.5)\n", first, first / alone);
    std::printf("(of which the window's creation: %.1f ms; %d page(s) prepared by then)\n", created, pagesAtFirst);
    std::printf("preview: all %d pages prepared after %.1f ms\n", w.PageCount(), all);
    return 0;
}
