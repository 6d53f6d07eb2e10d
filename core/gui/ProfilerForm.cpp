/*
 * Shows a profiler's results in a dialog with one list of points and one of groups. Fill copies
 * the profiler's records into FRows, where index 0 holds the points and 1 the groups, and refill
 * draws a list from its rows. A click on a header makes SortBy reorder the rows and draw them
 * again, leaving the profiler's own order alone. The constructor already fills the lists, so
 * CalcResults has to run before the window is created, as ShowProfilerResults does.
 */
#include "core/gui/ProfilerForm.h"

#include "core/DateTime.h"
#include "core/Parsers.h"
#include "core/gui/Prompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Takes a time as a fraction of a day: 0.5 is shown as 12:00:00.000.
QString timeText(double Days)
{
    return FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), Days);
}

QString shareText(double Percent)
{
    return FormatFloat(QStringLiteral("#.#"), Percent);
}

QString averageText(const PointRec& r)
{
    // A record never hit has no average; the blank also avoids dividing by zero. A time of 0.5 day
    // over 4 hits gives 0.125, shown as 03:00:00.000.
    return r.pCount < 1 ? QString() : timeText(r.pTime / r.pCount);
}
}  // namespace

TShowPointsForm::TShowPointsForm(TznProfiler* Profiler, QWidget* Parent) : QDialog(Parent), FProfiler(Profiler)
{
    setWindowTitle(QStringLiteral("Show Profiler Results"));
    setSizeGripEnabled(true);
    PointsList = new QTreeWidget(this);
    PointsList->setRootIsDecorated(false);
    PointsList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Group"),
                                 QStringLiteral("Time"), QStringLiteral("%"), QStringLiteral("Count"),
                                 QStringLiteral("% of count"), QStringLiteral("Time /Count")});
    GroupsList = new QTreeWidget(this);
    GroupsList->setRootIsDecorated(false);
    GroupsList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Time"),
                                 QStringLiteral("%"), QStringLiteral("count"), QStringLiteral("% of count"),
                                 QStringLiteral("Time /Count")});
    // The tree's own sorting stays off, because it would compare item texts and put "10" before
    // "9"; the clicks go to SortBy, which compares the numbers.
    for (QTreeWidget* t : {PointsList, GroupsList}) {
        t->header()->setSectionsClickable(true);
        t->header()->setSortIndicatorShown(false);
    }
    TotalLabel = new QLabel(this);
    BtnClose = new QPushButton(QStringLiteral("Close"), this);
    BtnInit = new QPushButton(QStringLiteral("Init"), this);
    // Push buttons in a dialog are auto-default, so Enter could otherwise press Init and wipe the
    // results.
    for (QPushButton* b : {BtnClose, BtnInit})
        b->setAutoDefault(false);

    auto* lay = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(PointsList);
    auto* groups = new QWidget(split);
    auto* gl = new QVBoxLayout(groups);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->addWidget(new QLabel(QStringLiteral("Groups"), groups));
    gl->addWidget(GroupsList);
    split->addWidget(groups);
    lay->addWidget(split, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(TotalLabel, 1);
    bottom->addWidget(BtnInit);
    bottom->addWidget(BtnClose);
    lay->addLayout(bottom);
    resize(760, 480);

    connect(BtnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(BtnInit, &QPushButton::clicked, this, [this] {
        if (FProfiler)
            FProfiler->Init();
        // The rows must go along with the tree items, or the next header click would draw the old
        // results again.
        FRows[0].clear();
        FRows[1].clear();
        PointsList->clear();
        GroupsList->clear();
    });
    connect(PointsList->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(0, c); });
    connect(GroupsList->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(1, c); });
    // Comes last because it writes to the lists and the label created above.
    Fill();
}

TShowPointsForm::~TShowPointsForm() = default;

void TShowPointsForm::Fill()
{
    FRows[0].clear();
    FRows[1].clear();
    if (FProfiler) {
        // Padding to four digits, 7 becoming "0007", lets the text comparison in SortBy keep
        // numeric order up to 9999.
        for (int i = 0; i < FProfiler->Pointers.size(); ++i)
            FRows[0] << Row{QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), FProfiler->Pointers[i]};
        for (int i = 0; i < FProfiler->GrPointers.size(); ++i)
            FRows[1] << Row{QString::number(i), FProfiler->GrPointers[i]};
        TotalLabel->setText(QStringLiteral(" summ of time = ") + timeText(FProfiler->FullTime)
                            + QStringLiteral(" count = ") + QString::number(FProfiler->FullCount)
                            + QStringLiteral(" "));
    }
    refill(0);
    refill(1);
}

void TShowPointsForm::refill(int List)
{
    QTreeWidget* t = List == 0 ? PointsList : GroupsList;
    t->clear();
    for (const Row& row : FRows[List]) {
        const PointRec& r = row.Rec;
        QStringList cols;
        // Points left out of the summary get blank share columns; groups show their shares
        // regardless. The order of the columns must follow the header labels set in the
        // constructor.
        const bool shares = r.pInSummary;
        if (List == 0)
            cols << row.Caption << r.pName << r.pGroupName << timeText(r.pTime)
                 << (shares ? shareText(r.pTimePercents) : QString()) << QString::number(r.pCount)
                 << (shares ? shareText(r.pCountPercents) : QString()) << averageText(r);
        else
            cols << row.Caption << r.pGroupName << timeText(r.pTime) << shareText(r.pTimePercents)
                 << QString::number(r.pCount) << shareText(r.pCountPercents) << averageText(r);
        t->addTopLevelItem(new QTreeWidgetItem(cols));
    }
    t->header()->resizeSections(QHeaderView::ResizeToContents);
}

void TShowPointsForm::SortBy(int List, int Column)
{
    // The sort key is chosen by the header's text, so renaming a label in the constructor can
    // change what its column sorts by. Texts sort ascending and numbers descending; a second click
    // does not reverse the order.
    const QString name = (List == 0 ? PointsList : GroupsList)->headerItem()->text(Column);
    auto ci = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    // Records outside the summary count as 0 and so sink in the descending sorts: one with 50 hits
    // comes after a summary record with 1.
    auto inSum = [](const PointRec& r, double v) { return r.pInSummary ? v : 0.0; };
    std::function<bool(const Row&, const Row&)> less;
    if (Column == 0)
        less = [ci](const Row& a, const Row& b) { return ci(a.Caption, b.Caption); };
    else if (name == QLatin1String("Name") && List == 0)
        less = [ci](const Row& a, const Row& b) { return ci(a.Rec.pName, b.Rec.pName); };
    else if (name == QLatin1String("Name") || name == QLatin1String("Group"))
        less = [ci](const Row& a, const Row& b) { return ci(a.Rec.pGroupName, b.Rec.pGroupName); };
    else if (name.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0 || name == QLatin1String("% of count"))
        less = [inSum](const Row& a, const Row& b) { return inSum(a.Rec, a.Rec.pCount) > inSum(b.Rec, b.Rec.pCount); };
    else if (name == QLatin1String("Time /Count"))
        less = [inSum](const Row& a, const Row& b) {
            auto avg = [&](const PointRec& r) { return inSum(r, r.pCount < 1 ? 0.0 : r.pTime / r.pCount); };
            return avg(a.Rec) > avg(b.Rec);
        };
    else
        less = [inSum](const Row& a, const Row& b) { return inSum(a.Rec, a.Rec.pTime) > inSum(b.Rec, b.Rec.pTime); };
    // Equal rows keep their previous order, so sorting by Time and then by Group leaves each
    // group's points ordered by time.
    std::stable_sort(FRows[List].begin(), FRows[List].end(), less);
    refill(List);
}

void TShowPointsForm::showEvent(QShowEvent* e)
{
    // The stored placement is applied on the first show only; showing the window again leaves it
    // where the user put it.
    if (!FPlaced) {
        FPlaced = true;
        LoadWindowPlacement(this);
    }
    QDialog::showEvent(e);
}

void TShowPointsForm::closeEvent(QCloseEvent* e)
{
    StoreWindowPlacement(this);
    QDialog::closeEvent(e);
}

// Returns the window only when it is not modal; a modal run, like a null profiler, gives nullptr.
TShowPointsForm* ShowProfilerResults(TznProfiler* Profiler, bool Modal)
{
    if (!Profiler)
        return nullptr;
    Profiler->CalcResults();
    auto* f = new TShowPointsForm(Profiler);
    if (Modal) {
        f->exec();
        // Esc ends exec without a close event, so closeEvent alone would miss that placement.
        StoreWindowPlacement(f);
        delete f;
        return nullptr;
    }
    // The window deletes itself when closed, so the returned pointer is valid only until then. Its
    // Init button still calls the profiler, which must live as long as the window.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->show();
    return f;
}
