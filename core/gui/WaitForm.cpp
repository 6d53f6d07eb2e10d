/*
 * Shows the state of a TMyWait in a small window, free-standing or embedded in a parent. TWaitForm
 * builds the common layout, and its RefreshData pulls texts, flags and progress from the wait; the
 * progress steps are virtual and filled in by TWaitForm4 with a bar and by TWaitForm5 with a
 * percentage. Position stacks the windows that share a column. DisableParentControls and
 * RestoreParentControls work as a pair through counters kept on the parent's controls.
 * InstallWaitForms registers the window factory, the guard that asks running waits before a form
 * closes, and the rectangles that alerts must keep clear of.
 */
#include "core/gui/WaitForm.h"

#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/ShellUtils.h"

#include <QApplication>
#include <QPointer>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Dynamic properties set on the controls themselves, so that several wait windows over one parent
// share the same count and saved state.
const char* kDisables = "orvWaitDisables";
const char* kSavedEnabled = "orvWaitSavedEnabled";

bool InsideWaitForm(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<TWaitForm*>(p)) return true;
    return false;
}

// Two positions share a column.
bool SameColumn(tWaitPosition a, tWaitPosition b) {
    // wpDefault stands for the edge or the centre by the current setting: with indicators on the
    // edge it shares a column with wpEdge but not with wpCenter.
    if (a == b) return true;
    tWaitPosition def = WaitIndicatorOnEdge() ? wpEdge : wpCenter;
    return (a == wpDefault && b == def) || (b == wpDefault && a == def);
}

bool AtEdge(tWaitPosition p) { return p == wpEdge || (p == wpDefault && WaitIndicatorOnEdge()); }
}  // namespace

TWaitForm::TWaitForm(TMyWait* Wait, bool ShowCursor)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), ShowWaitCursor(ShowCursor),
      m_wait(Wait) {
    // Shows the window without taking the keyboard from the one in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Одну минутку"));
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PanelMain = new QWidget(this);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    outer->addWidget(PanelMain);
    auto* main = new QVBoxLayout(PanelMain);
    main->setContentsMargins(2, 2, 2, 2);
    main->setSpacing(0);
    Panel = new QWidget(PanelMain);
    auto* grid = new QGridLayout(Panel);
    grid->setContentsMargins(0, 0, 0, 0);
    LabText = new QLabel(QStringLiteral("Одну минутку"), Panel);
    LabText->setAlignment(Qt::AlignCenter);
    LabText->setWordWrap(true);
    LabTimer = new QLabel(Panel);
    QFont tf(QStringLiteral("Arial"));
    tf.setPixelSize(9);
    LabTimer->setFont(tf);
    LabTimer->setForegroundRole(QPalette::Mid);
    LabTimer->hide();
    BtnStop = new QToolButton(Panel);
    BtnStop->setText(QStringLiteral("х"));
    QFont bf = BtnStop->font();
    bf.setBold(true);
    BtnStop->setFont(bf);
    BtnStop->setAutoRaise(true);
    BtnStop->setFixedSize(17, 17);
    BtnStop->setToolTip(QStringLiteral("Остановить процесс"));
    BtnStop->hide();
    // The text spans all three columns of this row, so the timer and the stop button lie over its
    // corners and take no width from it.
    grid->addWidget(LabTimer, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(BtnStop, 0, 2, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(LabText, 0, 0, 1, 3);
    main->addWidget(Panel, 1);
    PanelBottom = new QWidget(PanelMain);
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(4, 0, 4, 0);
    LabAdvancedText = new QLabel(PanelBottom);
    LabAdvancedText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabAdvancedText->setForegroundRole(QPalette::Mid);
    bottom->addStretch(1);
    bottom->addWidget(LabAdvancedText);
    PanelBottom->hide();
    main->addWidget(PanelBottom);
    PopupMenu1 = new QMenu(this);
    NStop = PopupMenu1->addAction(QStringLiteral("Остановить"));
    NStop->setEnabled(false);
    connect(BtnStop, &QToolButton::clicked, this, [this] {
        if (m_wait) m_wait->SetStopped(true);
    });
    connect(NStop, &QAction::triggered, this, [this] {
        if (m_wait) m_wait->SetStopped(true);
    });
    TimerShowTime.setInterval(1000);
    connect(&TimerShowTime, &QTimer::timeout, this, &TWaitForm::UpdateShowTime);
    TimerShowTime.start();
    resize(400, 75);
    FirstHeight = height();
    ShowTime = QDateTime::currentDateTime();
}

TWaitForm::~TWaitForm() { WaitC.reset(); }

QString TWaitForm::ElapsedText(qint64 Seconds) {
    // 3725 seconds give "1:02:05", 65 give "1:05", 7 give "7", and 0 gives an empty text.
    qint64 h = Seconds / 3600, m = (Seconds / 60) % 60, s = Seconds % 60;
    if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
    if (m > 0) return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar(u'0'));
    return s == 0 ? QString() : QString::number(s);
}

void TWaitForm::UpdateShowTime() {
    if (!LabTimer->isVisibleTo(this)) return;
    // Wraps after a day: 90000 seconds show as "1:00:00".
    QString t = ElapsedText(ShowTime.secsTo(QDateTime::currentDateTime()) % 86400);
    if (LabTimer->text() != t) LabTimer->setText(t);
    else if (m_wait && m_wait->RefreshFull()) LabTimer->update();
}

void TWaitForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Each show restarts the clock. The time must be set before RefreshData, as Position orders
    // free-standing windows by it.
    ShowTime = QDateTime::currentDateTime();
    if (INRefresh == 0) RefreshData();
}

void TWaitForm::keyReleaseEvent(QKeyEvent* e) {
    if (m_wait && m_wait->CanStop() && m_wait->StopKey() != 0 && e->key() == m_wait->StopKey()) {
        // A zero state accepts the key with any modifiers; otherwise they must match exactly. The
        // stop key is used up even when they do not.
        int mods = m_wait->StopKeyShiftState();
        if (mods == 0 || mods == int(e->modifiers())) m_wait->SetStopped(true);
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TWaitForm::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->popup(e->globalPos()); }

void TWaitForm::ShowView(bool Activate) {
    show();
    raise();
    if (Activate) activateWindow();
    // Needed beside showEvent: show on an already visible window raises no show event.
    RefreshData();
    UpdateVisibleForms();
}

void TWaitForm::HideView() {
    hide();
    // No refresh follows here, so the hourglass must be given up at once.
    WaitC.reset();
    UpdateVisibleForms();
}

void TWaitForm::SetViewParent(QObject* Parent) {
    auto* p = qobject_cast<QWidget*>(Parent);
    // setParent replaces the window flags and hides the window, so the flags of a free-standing
    // window are repeated below, and the form must be shown again afterwards.
    if (p)
        setParent(p, Qt::Widget);
    else
        setParent(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
}

namespace {
// The control that had the keyboard when a wait disabled its window's
// controls: it gets the keyboard back when they are enabled again.
const char* kFocusKeeper = "orvWaitFocusKeeper";
class TFocusKeeper : public QObject {
public:
    // A child of the window whose controls are disabled, found again by its object name. The class
    // declares no Q_OBJECT, so RestoreParentControls has to use dynamic_cast.
    TFocusKeeper(QWidget* Parent, QWidget* Focus) : QObject(Parent), Focus(Focus) { setObjectName(QLatin1String(kFocusKeeper)); }
    QPointer<QWidget> Focus;
};
}  // namespace

void TWaitForm::DisableParentControls() {
    QWidget* p = parentWidget();
    if (!p) return;
    // A disabled control that has the keyboard hands it to the next control
    // of the main window, which may be another window inside it (the till
    // would come to the front): the keyboard is put aside instead.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == p || p->isAncestorOf(focus)) && !InsideWaitForm(focus)) {
        // Only the first wait makes a keeper; a later one finds it and leaves the control noted
        // first in place.
        if (!p->findChild<QObject*>(QLatin1String(kFocusKeeper), Qt::FindDirectChildrenOnly)) new TFocusKeeper(p, focus);
        focus->clearFocus();
    }
    for (QWidget* w : p->findChildren<QWidget*>()) {
        if (InsideWaitForm(w)) continue;
        // Disables are counted per control: the state before the first one
        // comes back only when the last wait that disabled it lets go.
        int n = w->property(kDisables).toInt();
        // isEnabled would be false for a child once its parent has been disabled in this same
        // loop; WA_ForceDisabled is set only on controls disabled in their own right.
        if (n == 0) w->setProperty(kSavedEnabled, !w->testAttribute(Qt::WA_ForceDisabled));
        w->setProperty(kDisables, n + 1);
        w->setEnabled(false);
    }
}

void TWaitForm::RestoreParentControls() {
    QWidget* p = parentWidget();
    if (!p) return;
    for (QWidget* w : p->findChildren<QWidget*>()) {
        int n = w->property(kDisables).toInt();
        if (n <= 0) continue;
        w->setProperty(kDisables, n - 1);
        // With two waits the count runs 1, 2, then 1, 0, and only the last step gets here. A
        // control that was disabled before the first wait stays disabled, since its saved state is
        // put back.
        if (n == 1) {
            w->setEnabled(w->property(kSavedEnabled).toBool());
            w->setProperty(kSavedEnabled, QVariant());
            w->setProperty(kDisables, QVariant());
        }
    }
    // The last wait lets go: the keyboard goes back where it was.
    if (auto* keeper = dynamic_cast<TFocusKeeper*>(p->findChild<QObject*>(QLatin1String(kFocusKeeper), Qt::FindDirectChildrenOnly));
        keeper && p->property(kDisables).toInt() == 0) {
        // A control may still be held by a wait on another parent, such as a panel inside this
        // window; the keeper then stays.
        bool held = false;
        for (QWidget* w : p->findChildren<QWidget*>())
            held = held || w->property(kDisables).toInt() > 0;
        if (!held) {
            // The keyboard goes back only if no control has it now; one that took it in the
            // meantime keeps it.
            if (keeper->Focus && keeper->Focus->isEnabled() && keeper->Focus->isVisible() && !QApplication::focusWidget())
                keeper->Focus->setFocus(Qt::OtherFocusReason);
            // Removed even when the keyboard was not given back, so the next wait can note a new
            // control.
            delete keeper;
        }
    }
}

void TWaitForm::Position() {
    tWaitPosition pos = WaitPosition();
    int left, top;
    if (QWidget* p = parentWidget()) {
        if (AtEdge(pos)) {
            left = p->width() - width() - 10;
            top = 10;
        } else {
            left = (p->width() - width()) / 2;
            top = (p->height() - height()) / 2;
        }
        // Children stand in stacking order, and the raise in ShowView moves a form to the end.
        // Stopping at itself means that only earlier forms push it down, so two forms cannot push
        // each other.
        for (QObject* o : p->children()) {
            if (o == this) break;
            auto* other = qobject_cast<TWaitForm*>(o);
            if (!other || !other->isVisible() || !StacksBelow(other)) continue;
            if (!SameColumn(pos, other->WaitPosition())) continue;
            // For windows 75 high in one column at the edge, the first stands at 10, the second at
            // 85 and the third at 160.
            top = std::max(top, other->y() + other->height());
        }
    } else {
        QRect area = GetMainMonitorWorkArea();
        if (AtEdge(pos)) {
            // QRect::right is one pixel short of the real edge: in an area 1920 wide that starts
            // at 0 it is 1919, so a window 400 wide lands at 1510.
            left = area.right() + 1 - width() - 10;
            top = area.top() + 10;
        } else {
            left = area.left() + (area.width() - width()) / 2;
            top = area.top() + (area.height() - height()) / 2;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* other = qobject_cast<TWaitForm*>(w);
            if (!other || other == this || !other->isVisible() || other->parentWidget()) continue;
            if (!StacksBelow(other) || !SameColumn(pos, other->WaitPosition())) continue;
            // The list of top-level windows gives no show order, so the show times decide. A
            // window not yet visible goes below those that are.
            if (isVisible() && !(other->ShowTime < ShowTime)) continue;
            top = std::max(top, other->y() + other->height());
        }
    }
    move(left, top);
}

void TWaitForm::RefreshData() {
    // The counter cuts off calls that come back in while a refresh is running.
    if (INRefresh > 0 || !m_wait) return;
    ++INRefresh;
    const bool canStop = m_wait->CanStop();
    // 1. A stoppable wait never shows the hourglass, so the stop button can be aimed at.
    if (!WaitC && isVisible() && !canStop && ShowWaitCursor)
        WaitC = std::make_unique<TWaitCursor>();
    else if (WaitC && (!isVisible() || canStop || !ShowWaitCursor))
        WaitC.reset();
    // 2. Stop button.
    BtnStop->setVisible(canStop);
    NStop->setEnabled(canStop);
    // 3. Position.
    Position();
    // 4. Second line.
    QString adv = m_wait->AdvancedText();
    // Once stopped, "Файл 3" shows as "Остановка ... Файл 3"; from a StoppingCNT of 2 the other
    // wording is put in front.
    if (m_wait->Stopped())
        adv = (m_wait->StoppingCNT() < 2 ? QStringLiteral("Остановка ... ") : QStringLiteral("Немедленная остановка ... ")) + adv;
    if (LabAdvancedText->text() != adv) {
        LabAdvancedText->setText(adv);
        LabAdvancedText->setVisible(!adv.isEmpty());
    } else if (m_wait->RefreshFull()) {
        LabAdvancedText->update();
    }
    // 5. Timer and bottom panel.
    LabTimer->setVisible(m_wait->TimerActive());
    if (LabTimer->isVisibleTo(this)) LabTimer->raise();
    PanelBottom->setVisible(!adv.isEmpty() || m_wait->TimerActive());
    // 6. Main text.
    QString text = m_wait->Text();
    if (LabText->text() != text) LabText->setText(text);
    else if (m_wait->RefreshFull()) LabText->update();
    // 7, 8. Progress.
    RefreshProgress();
    if (m_wait->VisibleProgress())
        ShowProgress();
    else
        HideProgress();
    // 9.
    UpdateShowTime();
    --INRefresh;
}

// ---------------------------------------------------------------------------

TWaitForm4::TWaitForm4(TMyWait* Wait, bool ShowCursor) : TWaitForm(Wait, ShowCursor) {
    ProgressBarPanel = new QWidget(PanelMain);
    ProgressBarPanel->setFixedHeight(15);
    auto* l = new QHBoxLayout(ProgressBarPanel);
    l->setContentsMargins(0, 0, 0, 0);
    ProgressBar = new QProgressBar(ProgressBarPanel);
    ProgressBar->setTextVisible(false);
    l->addWidget(ProgressBar);
    static_cast<QVBoxLayout*>(PanelMain->layout())->addWidget(ProgressBarPanel);
    ProgressBarPanel->hide();
}

void TWaitForm4::ShowProgress() {
    if (ProgressBarPanel->isVisibleTo(this)) return;
    ProgressBarPanel->show();
    update();
}

void TWaitForm4::HideProgress() {
    if (!ProgressBarPanel->isVisibleTo(this)) return;
    ProgressBarPanel->hide();
    update();
}

QWidget* TWaitForm4::GetProgressControl() { return ProgressBar; }

bool TWaitForm4::StacksBelow(const TWaitForm* Other) const { return qobject_cast<const TWaitForm4*>(Other) != nullptr; }

void TWaitForm4::RefreshProgress() {
    int mn = Wait()->ProgressBarMin();
    // std::clamp needs its lower bound not above the upper one, so a maximum below the minimum is
    // lifted: 5 and 0 give the range 5..5. With both ends 0, QProgressBar draws its busy
    // indicator.
    int mx = std::max(Wait()->ProgressBarMax(), mn);
    if (ProgressBar->minimum() != mn || ProgressBar->maximum() != mx) ProgressBar->setRange(mn, mx);
    int p = std::clamp(Wait()->ProgressBarPos(), mn, mx);
    if (ProgressBar->value() != p) ProgressBar->setValue(p);
}

TWaitForm5::TWaitForm5(TMyWait* Wait, bool ShowCursor) : TWaitForm(Wait, ShowCursor) {
    LabProgress = new QLabel(PanelBottom);
    // Index 0 lies before the stretch, so the percentage stands at the left and the extra text at
    // the right.
    static_cast<QHBoxLayout*>(PanelBottom->layout())->insertWidget(0, LabProgress);
    LabProgress->hide();
}

QString TWaitForm5::PercentText(int Pos, int Min, int Max) {
    // Position 30 between 10 and 50 gives 20 * 100 / 40 = "50%"; fractions are cut off. A maximum
    // not above the minimum gives "0%", with a span of 1 to avoid dividing by zero. The 64-bit
    // type keeps the product from overflowing.
    int64_t p = std::clamp<int64_t>(Pos, Min, std::max<int64_t>(Max, Min));
    int64_t span = std::max<int64_t>(int64_t(Max) - Min, 1);
    return QString::number((p - Min) * 100 / span) + u'%';
}

void TWaitForm5::ShowProgress() {
    // isVisibleTo is also false while PanelBottom is hidden. RefreshData may have hidden that
    // panel just before this call, for want of extra text and timer; the method then goes on and
    // shows it again.
    if (LabProgress->isVisibleTo(this)) return;
    LabProgress->show();
    PanelBottom->show();
    update();
}

void TWaitForm5::HideProgress() {
    if (!LabProgress->isVisibleTo(this)) return;
    LabProgress->hide();
    update();
}

QWidget* TWaitForm5::GetProgressControl() { return LabProgress; }

void TWaitForm5::RefreshProgress() {
    QString t = PercentText(Wait()->ProgressBarPos(), Wait()->ProgressBarMin(), Wait()->ProgressBarMax());
    if (LabProgress->text() != t) LabProgress->setText(t);
    else if (Wait()->RefreshFull()) LabProgress->update();
}

// ---------------------------------------------------------------------------

TFormCloseQueryFuncHelper::TFormCloseQueryFuncHelper(QWidget* Form) : QObject(Form) {
    setObjectName(QStringLiteral("TFormCloseQueryFuncHelper"));
    Form->installEventFilter(this);
}

bool TFormCloseQueryFuncHelper::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Close && Watched == parent()) {
        if (!StopFormWaits(Watched)) {
            // Refusing takes both steps: ignore tells Qt that the window stays open, and returning
            // true keeps the form's own closeEvent from running and accepting the event.
            Event->ignore();
            return true;
        }
    }
    return false;
}

void InstallWaitForms() {
    SetWaitViewFactory([](TMyWait* w, int formType, bool cursor) -> IWaitView* {
        if (formType == 1) return new TWaitForm4(w, cursor);
        return new TWaitForm5(w, cursor);
    });
    SetWaitCloseGuardInstaller([](QObject* form) {
        auto* w = qobject_cast<QWidget*>(form);
        if (!w || !w->isWindow()) return;
        // One guard per window: a repeated call finds the first one, so the waits are not asked
        // twice for one close.
        if (!w->findChild<TFormCloseQueryFuncHelper*>(QString(), Qt::FindDirectChildrenOnly))
            new TFormCloseQueryFuncHelper(w);
    });
    // Alerts at the top right start below the wait windows at the screen edge.
    SetAlertWaitWindowsProvider([] {
        QList<QRect> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TWaitForm*>(w); f && !f->parentWidget() && AtEdge(f->WaitPosition()))
                out << f->frameGeometry();
        return out;
    });
}
