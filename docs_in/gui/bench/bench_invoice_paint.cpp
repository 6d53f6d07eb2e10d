// bench_invoice_paint: the incoming invoice grid painted while scrolling.
//
//   bench_invoice_paint [--rows <n>] [--repeat <rounds>]
//
// The demo shop is made in a temporary folder; an incoming invoice window
// (offscreen, 1280 x 800) gets an invoice of <rows> rows (default 1000) of
// the demo goods, some past their shelf life, priced above their maximum, at
// a zero price or quantity, of marked goods, with and without certificates,
// and the VAT check of 10 % on: every colour rule has rows to paint. The
// grid is then scrolled one row at a time through all rows, each position
// painted, once with the window's cell event (the colour rules) and once
// with the same grid without it; rounds alternate and the figures are
// medians of <rounds> (default 5); before each round with the colours a row
// is written, so that the window works the colours of every row out again
// as the row comes into view. Goal: with / without <= 1.3.
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "datamodule/DataModule.h"
#include "datamodule/bench/BenchDataModule.h"
#include "db/FbClient.h"
#include "db/SchemaScripts.h"
#include "db/znFib.h"
#include "db/demo/DemoData.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Scrolls the grid one row at a time from the top to the bottom, painting
// every position; the milliseconds taken.
double scrollThrough(TznDBGrid* Grid)
{
    QScrollBar* sb = Grid->verticalScrollBar();
    sb->setValue(0);
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int v = 0; v <= sb->maximum(); ++v) {
        sb->setValue(v);
        Grid->viewport()->repaint();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rows = 1000, repeat = 5;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size()) rows = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) repeat = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_invoice_paint [--rows <n>] [--repeat <rounds>]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.fdb"));
        {
            TFbDatabase db;
            db.UserName = QStringLiteral("SYSDBA");
            db.Password = qEnvironmentVariable("ISC_PASSWORD");
            db.DatabaseName = path;
            CreateDatabaseFromScripts(&db, BuiltInSchemaScripts());
            FillDemoShop(&db);
            db.Close();
        }
        TBenchDataModule dm(path, dir.path());
        RegisterRefbooksForms();

        auto* w = new TInInvoiceForm(nullptr, dm->UIBDB(), dm->FIni());
        w->TimerBalances->stop();
        TInInvoiceUser user;
        user.GetAccess = [](const QString&) { return true; };
        user.IsAdmin = [] { return true; };
        user.ID = [] { return int64_t(1); };
        w->SetUser(user);
        w->SetIDStorage(FibQueryValueDB(QStringLiteral("select id from orgs where code = 'ST1'"), {}, dm->FibDB()).ToInt64());
        if (!w->NewInvoice()) {
            std::fprintf(stderr, "накладная не открылась\n");
            return 1;
        }
        TInInvoiceDoc& doc = w->Doc();
        std::vector<int64_t> goods;
        {
            TFbTransaction tr(nullptr, dm->UIBDB());
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select id from goods order by id"));
            q.ExecQuery();
            for (; q.Open() && !q.Eof(); q.Next()) goods.push_back(q.FieldValue(0).ToInt64());
            q.Close();
            tr.Commit();
        }
        TDataSet& t = doc.TaThis;
        auto F = [&t](const char* n) { return t.FieldByName(QLatin1String(n)); };
        const TDateTime today = Date();
        t.DisableControls();
        doc.BeginReads();
        for (int i = 0; i < rows; ++i) {
            doc.AppendRow();
            doc.SetGoods(goods[size_t(i) % goods.size()]);
            F("QUANTITY")->SetAsLargeInt(i % 17 == 0 ? 0 : 5 + i % 7);
            F("QUANTITY_DNMR")->SetAsInteger(1);
            F("SERIA")->SetAsString(QStringLiteral("P%1").arg(i));
            F("PRICE")->SetAsCurrency(i % 23 == 0 ? Currency() : Currency::FromInt(50 + i % 40));
            F("PRICE_OUT")->SetAsCurrency(Currency::FromInt(i % 11 == 0 ? 40 : 70 + i % 40));
            if (i % 13 == 0) F("MAXPRICE_OUT")->SetAsCurrency(Currency::FromInt(60));
            F("NDS")->SetAsInteger(i % 5 == 0 ? 20 : 10);
            F("NDS_OUT")->SetAsInteger(10);
            F("SHELF_LIFE")->SetAsDateTime(today + (i % 9 == 0 ? -30 : i % 9 == 1 ? 20 : 400));
            if (i % 3 == 0) F("CERTIFICATE")->SetAsString(QStringLiteral("РОСС RU.АЯ46.Н%1").arg(i, 5, 10, QLatin1Char('0')));
            if (i % 19 == 0) F("ACTION_LAB")->SetAsString(QStringLiteral("акция"));
            doc.PostRow();
        }
        doc.EndReads();
        t.EnableControls();
        if (QAction* nds = w->Action(QStringLiteral("NNDSControl10"))) nds->setChecked(true);
        w->resize(1280, 800);
        w->show();
        QApplication::processEvents();
        TznDBGrid* grid = w->Grid;
        const auto cellEvent = grid->OnGetCellParams;
        const int positions = grid->verticalScrollBar()->maximum() + 1;

        std::vector<double> with, without;
        scrollThrough(grid);  // warms the caches (marked goods, fonts)
        for (int r = 0; r < repeat; ++r) {
            // A written row makes the window work every row's colours out
            // anew as it comes into view.
            t.First();
            t.Edit();
            F("COMMENTS")->SetAsString(QStringLiteral("круг %1").arg(r));
            t.Post();
            grid->OnGetCellParams = cellEvent;
            with.push_back(scrollThrough(grid));
            grid->OnGetCellParams = nullptr;
            without.push_back(scrollThrough(grid));
        }
        grid->OnGetCellParams = cellEvent;
        const double a = median(with), b = median(without);
        std::printf("строк %d, положений прокрутки %d, видимых строк %d, колонок %d\n", t.RecordCount(), positions,
                    grid->rowAt(grid->viewport()->height() - 1) - std::max(0, grid->rowAt(0)) + 1, grid->Columns().Count());
        std::printf("прокрутка с правилами цвета: %.1f мс (%.3f мс на положение)\n", a, a / positions);
        std::printf("та же сетка без события ячейки: %.1f мс (%.3f мс на положение)\n", b, b / positions);
        std::printf("с правилами / без: %.2f (цель <= 1.3)\n", a / std::max(0.001, b));
        w->SetDocIsChanged(false);
        w->close();
        delete w;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
