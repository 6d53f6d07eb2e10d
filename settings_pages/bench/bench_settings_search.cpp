// A search in the settings window for a word on the last registered page
// builds every page hidden, each reading its values from the local file and
// table INI (its cache emptied before the run, and again warm). Beside it, in the same run, the
// same windows and pages built without reading any store. Prints both, their
// ratio (goal: at most 1.5) and the machine's load.
#include "datamodule/DataModule.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/SettingsFrames.h"
#include "settings_pages/SettingsPages.h"
#include "core/ErrorHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Milliseconds of one search in a new window.
double SearchOnce(const QString& Word, bool ReadStores, bool ColdCache = true) {
    TKitPage::SetReadNoStores(!ReadStores);
    if (ReadStores && ColdCache) DM()->Ini()->ClearCash();
    auto* form = new Tk5ParamProgForm;
    QElapsedTimer t;
    t.start();
    form->EditFilter->setText(Word);
    form->TimerFilter->stop();
    form->BtnFilterClick();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const size_t pages = form->Pages().size();
    delete form;
    TKitPage::SetReadNoStores(false);
    if (pages < 15) std::fprintf(stderr, "only %zu pages were built\n", pages);
    return ms;
}
double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("bench.ini")));
    SetAppIniFile(&ini);
    SetHintHandler([](const QString&, const QString&, int, const QString&, TMsgDlgType) -> QObject* { return nullptr; });
    TestDatabase db;
    TDM dm;
    db.Configure(dm.FibDB());
    db.Configure(dm.UIBDB());
    dm.Connect(false);
    SetDM(&dm);
    ClearParamsFrames();
    RegisterSettingsPages();
    // A word on the last registered page that is built.
    const QString word = QStringLiteral("страховые полисы (СТ.)");

    const int runs = 7;
    SearchOnce(word, true);  // warm-up: fonts, styles, statements
    SearchOnce(word, false);
    std::vector<double> withStores, warm, without;
    for (int i = 0; i < runs; ++i) {
        withStores.push_back(SearchOnce(word, true));
        warm.push_back(SearchOnce(word, true, false));
        without.push_back(SearchOnce(word, false));
    }
    const double a = Median(withStores), w = Median(warm), b = Median(without);
    QFile load(QStringLiteral("/proc/loadavg"));
    QByteArray la = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    std::printf("search over %zu registered pages, median of %d runs\n", ParamsFrames().size(), runs);
    std::printf("  pages reading their stores (table INI cache emptied): %.1f ms\n", a);
    std::printf("  pages reading their stores (table INI cache warm):    %.1f ms\n", w);
    std::printf("  reference, the same widgets reading no store:        %.1f ms\n", b);
    std::printf("  ratio cold %.2f, warm %.2f (goal <= 1.5); load average %s\n", a / b, w / b, la.constData());
    SetDM(nullptr);
    ClearParamsFrames();
    SetAppIniFile(nullptr);
    return 0;
}
