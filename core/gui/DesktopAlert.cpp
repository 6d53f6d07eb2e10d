/*
 * Shows notification windows that fade in, stay for a time and fade out, kept in one stack shared
 * by the process. ShowDesktopAlert either counts a message in an equal alert that is still open or
 * builds a new one; the alert joins the stack when built and takes up room there once Execute has
 * run. The stack places alerts from a corner of the screen and holds back those that do not fit.
 * An alert leaves the stack as soon as it starts to vanish, and the rest close up after the fade.
 * Building, showing and closing may be asked for from other threads; the work itself runs on the
 * main thread.
 */
#include "core/gui/DesktopAlert.h"
#include "core/OutsideText.h"

#include "core/Busy.h"
#include "core/DateTime.h"
#include "core/LogFile.h"
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyle>
#include <QThread>
#include <QToolButton>

namespace {
constexpr int kWidth = 400;
constexpr int kIconLeft = 8;
constexpr int kIconTop = 10;
constexpr int kIconSize = 32;
constexpr int kButtonSize = 16;
constexpr int kMinHeight = 76;
constexpr int kMaxHeight = 500;
constexpr int kFadeMs = 300;  // 30 steps of 10 ms
constexpr qreal kMaxOpacity = 240.0 / 255.0;

bool g_newestFirst = false;
// Turns null when the application deletes the stack, which an alert destroyed later has to notice.
QPointer<TmyDesktopAlertStack> g_stack;
std::function<QList<QRect>()> g_waitWindows;

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// Only -1 asks for the default of the kind: -1 with mtError gives 600, while -2 gives 10 for every
// kind. Zero passes through and means that no countdown is started.
int defaultSeconds(TMsgDlgType kind, int sec)
{
    if (sec == -1 && kind == mtWarning)
        return 60;
    if (sec == -1 && kind == mtError)
        return 600;
    if (sec < 0)
        return 10;
    return sec;
}

QFont headerFont(const QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    return f;
}

// The window the user works in: the active document window of the main
// window's work area, else the active window.
QWidget* currentWindow()
{
    QWidget* w = QApplication::activeWindow();
    // An active window other than the main one, such as a dialog, is kept; the document window is
    // taken only when the main window or none is active.
    if (QMdiArea* area = MainMdiArea(); area && (!w || w == area->window()))
        if (QMdiSubWindow* sub = area->activeSubWindow(); sub && sub->widget())
            return sub->widget();
    return w;
}

// Runs f on the application's thread and waits for its result, so f may capture the caller's
// locals by reference. The main thread must be processing events, and must not itself be waiting
// for the calling thread, or neither goes on. f has to return a value that can be
// default-constructed.
template <class F>
auto onMainThread(F&& f) -> decltype(f())
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    decltype(f()) result{};
    QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}
}  // namespace

// ---------------------------------------------------------------------------
TShowHintDM& TShowHintDM::Instance()
{
    // Built at the first use, because a QPixmap needs the GUI application to exist.
    static TShowHintDM dm;
    return dm;
}

TShowHintDM::TShowHintDM()
{
    for (int i = 0; i < 2; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(60, 60, 60), 1.2));
        p.setBrush(i == 0 ? QColor(230, 230, 230) : QColor(90, 140, 220));
        if (i == 0) {  // a pin lying on its side
            p.drawRect(QRectF(7, 4.5, 5, 5));
            p.drawLine(QPointF(12, 3), QPointF(12, 11));
            p.drawLine(QPointF(2, 7), QPointF(7, 7));
        } else {  // pushed in, seen from above
            p.drawRect(QRectF(5.5, 2, 5, 6));
            p.drawLine(QPointF(3, 8), QPointF(13, 8));
            p.drawLine(QPointF(8, 8), QPointF(8, 14));
        }
        ShowHintImgList[i] = pm;
    }
}

// Messages break their lines with CR as well (CR LF, or CR alone): the label
// would draw a lone CR as a space.
static QString AlertLines(const QString& Msg)
{
    QString s = Msg;
    // The pair goes first: "a\r\nb" becomes "a\nb". Replacing the lone CR first would give two
    // line breaks.
    return s.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
TDesktopAlert::TDesktopAlert(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                             TMsgDlgType HintType)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , FMsg(Msg)
    , FHintType(HintType)
{
    setObjectName(QStringLiteral("DesktopAlert"));
    // Together with the flag Qt::WindowDoesNotAcceptFocus this lets the user go on typing in the
    // current window while alerts appear.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);

    FHelper = new TDesktopAlertHelper(this);
    FHelper->FCommandLine = CommandLine;

    // Look by kind.
    FFrame = rgb(128, 128, 128);
    switch (HintType) {
    case mtWarning:
        FCaptionFrom = FWindowFrom = rgb(244, 241, 199);
        FCaptionTo = FWindowTo = rgb(210, 202, 61);
        break;
    case mtError:
        FCaptionFrom = FWindowFrom = rgb(253, 213, 213);
        FCaptionTo = FWindowTo = rgb(226, 137, 137);
        FFrame = rgb(255, 0, 0);
        break;
    case mtInformation:
        FCaptionFrom = rgb(255, 255, 255);
        FCaptionTo = rgb(168, 196, 236);
        FWindowFrom = rgb(255, 255, 255);
        FWindowTo = rgb(205, 222, 246);
        break;
    case mtConfirmation:
    case mtCustom:
        FCaptionFrom = FWindowFrom = rgb(255, 255, 255);
        FCaptionTo = FWindowTo = rgb(220, 220, 220);
        break;
    }
    // The arguments are kept as given, before defaults replace them, because SameAs compares a new
    // call with them.
    FGivenHeader = Header;
    FGivenSec = Sec;
    // A single space asks for the default header of the kind, which only warnings and errors have;
    // for the other kinds it leaves the header empty. An empty string means no header for any
    // kind.
    if (Header != QLatin1String(" "))
        FHeader = Header;
    else if (HintType == mtWarning)
        FHeader = QStringLiteral("Внимание");
    else if (HintType == mtError)
        FHeader = QStringLiteral("Ошибка");
    FDisplayTime = defaultSeconds(HintType, Sec) * 1000;

    // The icon, header and text.
    FIcon = new QLabel(this);
    // SP_CustomBase stands for "no picture" here; mtCustom keeps it and the icon label stays
    // empty.
    QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
    switch (HintType) {
    case mtWarning: sp = QStyle::SP_MessageBoxWarning; break;
    case mtError: sp = QStyle::SP_MessageBoxCritical; break;
    case mtInformation: sp = QStyle::SP_MessageBoxInformation; break;
    case mtConfirmation: sp = QStyle::SP_MessageBoxQuestion; break;
    case mtCustom: break;
    }
    if (sp != QStyle::SP_CustomBase)
        FIcon->setPixmap(style()->standardIcon(sp).pixmap(kIconSize, kIconSize));

    FHeaderLabel = new QLabel(FHeader, this);
    FHeaderLabel->setFont(headerFont(this));
    // Measured on a fixed sample with an ascender and a descender, so the strip is equally high
    // for every text. Zero tells fitText and paintEvent that there is no strip.
    FHeaderHeight = FHeader.isEmpty() ? 0 : QFontMetrics(headerFont(this)).boundingRect(QStringLiteral("Hg")).height();
    FHeaderLabel->setVisible(!FHeader.isEmpty());

    FPinButton = new QToolButton(this);
    FPinButton->setObjectName(QStringLiteral("PinButton"));
    FPinButton->setAutoRaise(true);
    FPinButton->setIcon(QIcon(TShowHintDM::Instance().ShowHintImgList[0]));
    FPinButton->setToolTip(QStringLiteral("Закрепить"));
    connect(FPinButton, &QToolButton::clicked, this, &TDesktopAlert::Pin);
    FCloseButton = new QToolButton(this);
    FCloseButton->setObjectName(QStringLiteral("CloseButton"));
    FCloseButton->setAutoRaise(true);
    FCloseButton->setText(QStringLiteral("×"));
    FCloseButton->setToolTip(QStringLiteral("Закрыть"));
    connect(FCloseButton, &QToolButton::clicked, this, &TDesktopAlert::CloseNow);

    // 400 - 4 - 2 * 18 = 360: the pin button takes 360 to 378 and the close button 378 to 396.
    // fitText computes the same edge to keep the text clear of them, so the two must change
    // together.
    const int buttonsLeft = kWidth - 4 - 2 * (kButtonSize + 2);
    FPinButton->setGeometry(buttonsLeft, 2, kButtonSize + 2, kButtonSize + 2);
    FCloseButton->setGeometry(buttonsLeft + kButtonSize + 2, 2, kButtonSize + 2, kButtonSize + 2);

    FLabel = new QLabel(AlertLines(Msg), this);
    FLabel->setObjectName(QStringLiteral("MessageLabel"));
    FLabel->setWordWrap(true);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Mouse events over the text go to the label first; the filter lets the alert see the release
    // that runs the command.
    FLabel->installEventFilter(this);
    if (!CommandLine.isEmpty()) {
        FLabel->setCursor(Qt::PointingHandCursor);
        QFont f = FLabel->font();
        f.setUnderline(true);
        FLabel->setFont(f);
    }

    fitText();

    // Holds the whole message, including what the label cannot show once the alert has reached
    // kMaxHeight.
    setToolTip(Msg + QLatin1Char('\n') + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), Now()));

    FMenu = new QMenu(this);
    FMenu->addAction(QStringLiteral("Скопировать"), this, [this] { QGuiApplication::clipboard()->setText(FMsg); });
    FMenu->addAction(QStringLiteral("Закрыть"), this, [this] {
        // A pinned alert has a display time of 0, so this menu item leaves it open.
        if (FDisplayTime != 0)
            StartVanish();
    });
    // Closing everything includes the alert that owns this menu, so it is queued rather than done
    // inside the menu's own action.
    FMenu->addAction(QStringLiteral("Закрыть все"), this, [] { PostDeferredProc(0, [] { CloseHints(); }); });

    FDisplayTimer.setSingleShot(true);
    connect(&FDisplayTimer, &QTimer::timeout, this, &TDesktopAlert::StartVanish);

    if (QWidget* main = MainForm())
        if (main->screen())
            setScreen(main->screen());
    // The alert is still asBuilt, so the stack lists it but gives it no room until Execute changes
    // the state.
    AlertStack()->Add(this);
}

TDesktopAlert::~TDesktopAlert()
{
    // Reached when the alert is destroyed without finishClose. g_stack is tested directly because
    // AlertStack() would create a new stack if the old one were already gone.
    if (FState != asClosed) {
        FState = asClosed;
        if (g_stack)
            g_stack->Remove(this);
    }
}

QString TDesktopAlert::CommandLine() const
{
    return FHelper->FCommandLine;
}

// Read when the alert has appeared, so it is best set between PrepareHint and Execute; a countdown
// already running keeps its length.
void TDesktopAlert::SetDisplayTime(int Ms)
{
    FDisplayTime = Ms;
}

void TDesktopAlert::Execute()
{
    // An alert is shown once; later calls do nothing.
    if (FState != asBuilt)
        return;
    // The state has to change before the stack is laid out, since only appearing and displaying
    // alerts are placed. The layout in turn sets FOverflow, which decides below whether the window
    // is visible. An alert held back still runs through its fade-in unseen and reaches
    // asDisplaying, but without a countdown.
    FState = asAppearing;
    setWindowOpacity(0.0);
    AlertStack()->RepositionAlerts();
    setVisible(!FOverflow);
    auto* anim = new QPropertyAnimation(this, "windowOpacity", this);
    anim->setDuration(kFadeMs);
    anim->setStartValue(0.0);
    anim->setEndValue(kMaxOpacity);
    connect(anim, &QPropertyAnimation::finished, this, &TDesktopAlert::onAppeared);
    FAnimation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void TDesktopAlert::onAppeared()
{
    if (FState != asAppearing)
        return;
    FState = asDisplaying;
    if (FDisplayTime > 0)
        FDisplayTimer.start(FDisplayTime);
}

// Fades out from the present opacity, so an alert caught halfway through appearing does not jump
// to full strength first. It leaves the stack now, not at the end of the fade, and therefore no
// longer counts as open for repeats, GetHintsCount or CloseHints.
void TDesktopAlert::StartVanish()
{
    if (FState == asVanishing || FState == asClosed)
        return;
    FDisplayTimer.stop();
    // The animations delete themselves when they stop; FAnimation is a QPointer and is null by
    // then.
    if (FAnimation)
        FAnimation->stop();
    FState = asVanishing;
    AlertStack()->Remove(this);
    auto* anim = new QPropertyAnimation(this, "windowOpacity", this);
    anim->setDuration(kFadeMs);
    anim->setStartValue(windowOpacity());
    anim->setEndValue(0.0);
    connect(anim, &QPropertyAnimation::finished, this, &TDesktopAlert::finishClose);
    FAnimation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Works in every state but asClosed, also in the middle of a fade-out, whose animation is stopped
// so that it does not go on changing a closed alert.
void TDesktopAlert::CloseNow()
{
    if (FState == asClosed)
        return;
    FDisplayTimer.stop();
    if (FAnimation)
        FAnimation->stop();
    finishClose();
}

void TDesktopAlert::finishClose()
{
    if (FState == asClosed)
        return;
    // Set first, so that a call made from a Closed handler or from the destructor finds the work
    // done. After StartVanish the Remove below finds nothing and does not start the stack's timer
    // again.
    FState = asClosed;
    AlertStack()->Remove(this);
    emit Closed(this);
    hide();
    deleteLater();
}

void TDesktopAlert::Pin()
{
    FTag = 1;
    FPinButton->setIcon(QIcon(TShowHintDM::Instance().ShowHintImgList[1]));
    // With both times at 0 neither the end of a countdown nor the mouse leaving closes the alert,
    // and a later Unhold has nothing to restore.
    FDisplayTime = 0;
    FSavedTime = 0;
    FDisplayTimer.stop();
}

// Moves the display time into FSavedTime and leaves 0 behind. A second Hold finds 0 and returns,
// so the saved time is not overwritten; a pinned alert is skipped in the same way.
void TDesktopAlert::Hold()
{
    if (FDisplayTime == 0)
        return;
    FSavedTime = FDisplayTime;
    FDisplayTime = 0;
    FDisplayTimer.stop();
}

// Gives the alert its full time again, not the rest of it: one held after 7 of 10 seconds stays
// another 10. If it is still appearing, onAppeared starts the countdown.
void TDesktopAlert::Unhold()
{
    if (FSavedTime == 0)
        return;
    FDisplayTime = FSavedTime;
    FSavedTime = 0;
    if (FState == asDisplaying)
        FDisplayTimer.start(FDisplayTime);
}

// Called for every placed alert at each layout, so repeating the same value must change nothing;
// Hold and Unhold see to that. Visibility is touched only while the alert appears or displays,
// which keeps one that is closing from being shown again.
void TDesktopAlert::SetOverflow(bool On)
{
    FOverflow = On;
    if (On)
        Hold();
    else
        Unhold();
    if (FState == asAppearing || FState == asDisplaying)
        setVisible(!On);
}

bool TDesktopAlert::SameAs(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                           TMsgDlgType HintType) const
{
    return FHintType == HintType && FMsg == Msg && FGivenHeader == Header && FGivenSec == Sec
           && FHelper->FCommandLine == CommandLine;
}

void TDesktopAlert::fitText()
{
    // The message wrapped between the icon and the title-strip buttons.
    const int buttonsLeft = kWidth - 4 - 2 * (kButtonSize + 2);
    const int labelLeft = kIconLeft + kIconSize + 8;
    const int labelWidth = buttonsLeft - labelLeft - 5;
    const int top = FHeaderHeight + kIconTop;
    int labelHeight = CalcTextRect(FLabel->font(), FLabel->text(), labelWidth).height();
    // With a header 15 high, top is 25 and a one-line label is raised to 76 - 50 = 26, which
    // leaves equal margins above and below. The total of 61 is then clamped to 76. A text 900 high
    // gives an alert of 500 and a label cut to 465.
    labelHeight = std::max(labelHeight, kMinHeight - 2 * top);
    const int height = std::clamp(top + labelHeight + 10, kMinHeight, kMaxHeight);
    labelHeight = std::min(labelHeight, height - top - 10);
    FHeaderLabel->setGeometry(8, 1, buttonsLeft - 12, std::max(FHeaderHeight, 1));
    FIcon->setGeometry(kIconLeft, top, kIconSize, kIconSize);
    FLabel->setGeometry(labelLeft, top, labelWidth, labelHeight);
    resize(kWidth, height);
}

void TDesktopAlert::Repeat()
{
    ++FRepeats;
    // Built from FMsg each time, so the counts do not pile up; the first repeat shows 2. arg()
    // applies to the literal alone, and a "%1" in the message stays as it is.
    FLabel->setText(AlertLines(FMsg) + QStringLiteral("  (повторено: %1)").arg(FRepeats + 1));
    // The count may take a line more: the alert grows, the others make room.
    const int before = height();
    fitText();
    if (height() != before)
        AlertStack()->RepositionAlerts();
    setToolTip(FLabel->text() + QLatin1Char('\n') + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), Now()));
    // Starting a running timer again begins the full time anew. A pinned or held alert has 0 here
    // and gets no countdown.
    if (FState == asDisplaying && FDisplayTime > 0)
        FDisplayTimer.start(FDisplayTime);
}

void TDesktopAlert::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient body(0, 0, 0, r.height());
    body.setColorAt(0, FWindowFrom);
    body.setColorAt(1, FWindowTo);
    p.fillRect(r, body);
    if (FHeaderHeight > 0) {
        QLinearGradient cap(0, 0, 0, FHeaderHeight + 2);
        cap.setColorAt(0, FCaptionFrom);
        cap.setColorAt(1, FCaptionTo);
        p.fillRect(QRect(0, 0, r.width(), FHeaderHeight + 2), cap);
    }
    p.setPen(FFrame);
    // drawRect with a one-pixel pen covers one pixel more than the given width and height, so the
    // rectangle is reduced to keep the right and bottom edges inside the window.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void TDesktopAlert::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // A leave event can come while the cursor is still over the alert, hence the check of the real
    // position. Pinned and held alerts have a display time of 0 and stay.
    if (FDisplayTime != 0 && FState == asDisplaying && !rect().contains(mapFromGlobal(QCursor::pos())))
        StartVanish();
}

void TDesktopAlert::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        FDragStart = e->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(e);
}

void TDesktopAlert::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton) {
        move(e->globalPosition().toPoint() - FDragStart);
        // Matters only together with the pin: an alert that is moved but not pinned goes back to
        // its place at the next layout.
        FMovedByUser = true;
    }
    QWidget::mouseMoveEvent(e);
}

bool TDesktopAlert::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FLabel && Event->type() == QEvent::MouseButtonRelease && !FHelper->FCommandLine.isEmpty()
        && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        FHelper->MessageClick();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TDesktopAlert::contextMenuEvent(QContextMenuEvent* e)
{
    FMenu->popup(e->globalPos());
}

// ---------------------------------------------------------------------------
TDesktopAlertHelper::TDesktopAlertHelper(QObject* Owner) : QObject(nullptr)
{
    // A null Owner fails the cast as well. The parent is set only after the check, so the helper
    // is never attached to another kind of object.
    if (!qobject_cast<TDesktopAlert*>(Owner))
        throw Exception(QStringLiteral("Owner для ") + QLatin1String(metaObject()->className())
                        + QStringLiteral(" может быть только TjvDesktopAlert"));
    setParent(Owner);
}

void TDesktopAlertHelper::MessageClick()
{
    // Copied because the alert and this helper may be deleted before the queued call runs.
    const QString command = FCommandLine;
    if (command.isEmpty())
        return;
    PostDeferredProc(0, [command] {
        try {
            QString result;
            // EAbort ends the command quietly; other standard exceptions are reported in a new
            // alert, since the one clicked is on its way out.
            RunCommandLine(command, 0, true, result);
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка команды, связанной с окном уведомления"));
        }
    });
    if (auto* alert = qobject_cast<TDesktopAlert*>(parent()))
        alert->StartVanish();
}

// ---------------------------------------------------------------------------
TmyDesktopAlertStack::TmyDesktopAlertStack()
{
    // Slightly longer than the fade of 300 ms, so the remaining alerts move up only when the
    // vanishing one is gone. Each further removal starts the wait again, and FRemove blocks
    // layouts until it ends.
    FTimer.setInterval(310);
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FRemove = false;
        RepositionAlerts();
    });
}

void TmyDesktopAlertStack::Add(TDesktopAlert* Alert)
{
    FItems.removeAll(QPointer<TDesktopAlert>());
    FItems << Alert;
    RepositionAlerts();
}

void TmyDesktopAlertStack::Remove(TDesktopAlert* Alert)
{
    const int before = int(FItems.size());
    FItems.removeAll(QPointer<TDesktopAlert>(Alert));
    FItems.removeAll(QPointer<TDesktopAlert>());
    // Nothing was taken out, as on the second call for one alert; starting the timer would only
    // delay the next layout.
    if (FItems.size() == before)
        return;
    FRemove = true;
    FTimer.start();
}

int TmyDesktopAlertStack::Count() const
{
    int n = 0;
    for (const auto& a : FItems)
        if (a)
            ++n;
    return n;
}

// Index counts live alerts only, in the order they were added. An index out of range, including -1
// for an empty stack, gives nullptr, on which CloseHints relies to end its loop.
TDesktopAlert* TmyDesktopAlertStack::Items(int Index) const
{
    int n = 0;
    for (const auto& a : FItems)
        if (a && n++ == Index)
            return a.data();
    return nullptr;
}

void TmyDesktopAlertStack::SetCorner(TCorner Corner)
{
    FCorner = Corner;
    RepositionAlerts();
}

void TmyDesktopAlertStack::RepositionAlerts()
{
    if (FRemove)
        return;
    if (FItems.isEmpty()) {
        FWaiting = 0;
        if (FMore)
            FMore->hide();
        return;
    }
    const QRect area = GetMainMonitorWorkArea();
    // Computed from the size because QRect::bottom() and right() lie one pixel short of the true
    // edge.
    const int areaBottom = area.top() + area.height();
    const int areaRight = area.left() + area.width();
    QList<TDesktopAlert*> order;
    for (const auto& a : FItems)
        if (a)
            order << a.data();
    if (g_newestFirst)
        std::reverse(order.begin(), order.end());

    // The edge from which the next alert is placed: it moves down from the top corner or up from
    // the bottom one. A wait window from 0 to 60 at the top makes the first alert start at 60
    // instead of 10.
    int running = FCorner == cpTopRight ? area.top() + 10 : areaBottom - 10;
    if (FCorner == cpTopRight && g_waitWindows)
        for (const QRect& w : g_waitWindows())
            running = std::max(running, w.top() + w.height());

    QList<TDesktopAlert*> placed;
    for (TDesktopAlert* a : order) {
        const bool showing = a->State() == TDesktopAlert::asAppearing || a->State() == TDesktopAlert::asDisplaying;
        // A pinned alert that the user has dragged keeps its position and takes no room in the
        // column.
        if (showing && !(a->Pinned() && a->MovedByUser()))
            placed << a;
    }
    // How many alerts, from the corner on, fit whole with Reserve pixels left for the counter line.
    const auto fitting = [&](int Reserve) {
        int pos = running;
        int n = 0;
        for (TDesktopAlert* a : placed) {
            const bool fits = FCorner == cpTopRight ? pos + a->height() + Reserve <= areaBottom
                                                    : pos - a->height() - Reserve >= area.top();
            if (!fits)
                break;
            pos += FCorner == cpTopRight ? a->height() : -a->height();
            ++n;
        }
        return n;
    };
    // Room for the counter line is set aside only if something has to wait. With an area from 0 to
    // 1000 and 14 alerts of 76, 13 would fit (10 + 13 * 76 = 998), but not with 24 more pixels; so
    // 12 are shown, ending at 922, and 2 wait.
    qsizetype shown = fitting(0);
    if (shown < placed.size())
        shown = fitting(kMoreHeight);
    // Those that do not fit whole wait hidden (never off the screen), in the order of the stack.
    for (qsizetype i = 0; i < placed.size(); ++i) {
        TDesktopAlert* a = placed[i];
        const bool fits = i < shown;
        if (fits) {
            const int left = areaRight - 10 - a->width();
            if (FCorner == cpTopRight) {
                a->move(left, running);
                running += a->height();
            } else {
                a->move(left, running - a->height());
                running -= a->height();
            }
        }
        a->SetOverflow(!fits);
    }
    // One line tells how many wait.
    const qsizetype waiting = placed.size() - shown;
    FWaiting = int(waiting);
    if (waiting == 0) {
        if (FMore)
            FMore->hide();
        return;
    }
    if (!FMore) {
        FMore = new QLabel;
        FMore->setObjectName(QStringLiteral("AlertsWaiting"));
        FMore->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                              | Qt::WindowDoesNotAcceptFocus);
        FMore->setAttribute(Qt::WA_ShowWithoutActivating);
        FMore->setAlignment(Qt::AlignCenter);
        FMore->setStyleSheet(QStringLiteral("background: #fff8c0; border: 1px solid #a0a060;"));
        // The label is a window without a parent, as the stack is no widget, so its life is tied
        // to the stack by this signal.
        connect(this, &QObject::destroyed, FMore, &QObject::deleteLater);
    }
    FMore->setText(QStringLiteral("Еще уведомлений: %1 (появятся, когда закроются показанные)").arg(waiting));
    FMore->resize(kWidth, kMoreHeight);
    const int left = areaRight - 10 - kWidth;
    FMore->move(left, FCorner == cpTopRight ? running : running - kMoreHeight);
    FMore->show();
}

int TmyDesktopAlertStack::WaitingCount() const
{
    return FWaiting;
}

TmyDesktopAlertStack* AlertStack()
{
    if (!g_stack) {
        g_stack = new TmyDesktopAlertStack;
        // The application owns the stack. The alerts are closed on aboutToQuit, while the
        // application still exists, and an exception must not leave the handler.
        if (QCoreApplication::instance()) {
            g_stack->setParent(QCoreApplication::instance());
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
                try {
                    CloseHints();
                } catch (...) {
                }
            });
        }
    }
    return g_stack;
}

bool AlertsNewestFirst()
{
    return g_newestFirst;
}

void SetAlertsNewestFirst(bool Value)
{
    // Takes effect at the next layout; CheckHintsPosition sets the order first and then lays the
    // stack out through SetCorner.
    g_newestFirst = Value;
}

void CheckHintsPosition(bool HintsBottom, bool HintsDisplace)
{
    g_newestFirst = HintsDisplace;
    AlertStack()->SetCorner(HintsBottom ? TmyDesktopAlertStack::cpBottomRight : TmyDesktopAlertStack::cpTopRight);
}

void SetAlertWaitWindowsProvider(std::function<QList<QRect>()> Provider)
{
    g_waitWindows = std::move(Provider);
}

TDesktopAlert* PrepareHint(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                           TMsgDlgType HintType)
{
    // Neither looks for an equal open alert nor writes to the log; the caller shows the result
    // with Execute.
    return onMainThread([&]() -> TDesktopAlert* { return new TDesktopAlert(Msg, Header, Sec, CommandLine, HintType); });
}

TDesktopAlert* ShowDesktopAlert(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                                TMsgDlgType HintType)
{
    return onMainThread([&]() -> TDesktopAlert* {
        // The same alert while it still shows is counted in it, not stacked again.
        TmyDesktopAlertStack* stack = AlertStack();
        // Alerts hidden for lack of room are also in these states, so a repeat of one is counted
        // in it unseen. A counted repeat returns before the log call and is not logged again. The
        // alert returned frees itself after closing, so a pointer kept for longer should be a
        // QPointer.
        for (int i = 0; i < stack->Count(); ++i) {
            TDesktopAlert* open = stack->Items(i);
            const bool showing =
                open->State() == TDesktopAlert::asAppearing || open->State() == TDesktopAlert::asDisplaying;
            if (showing && open->SameAs(Msg, Header, Sec, CommandLine, HintType)) {
                open->Repeat();
                return open;
            }
        }
        LogDesktopAlert(Msg, Header, HintType);
        auto* a = new TDesktopAlert(Msg, Header, Sec, CommandLine, HintType);
        a->Execute();
        return a;
    });
}

QString AlertWindowName(const QWidget* Window)
{
    if (!Window)
        return QString();
    const QString cls = QString::fromLatin1(Window->metaObject()->className());
    const QString title = Window->windowTitle().trimmed();
    return title.isEmpty() ? cls : cls + QStringLiteral(" \u00AB") + title + QStringLiteral("\u00BB");
}

void LogDesktopAlert(const QString& Msg, const QString& Header, TMsgDlgType HintType)
{
    if (HintType != mtWarning && HintType != mtError)
        return;
    const QString kind = HintType == mtWarning ? QStringLiteral("Внимание") : QStringLiteral("Ошибка");
    QString window = AlertWindowName(currentWindow());
    if (window.isEmpty())
        window = QStringLiteral("(нет окна)");
    // One line, and never more than a log line holds: an alert that carries
    // a long text from outside is cut with its size named.
    QString text = Msg;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text = OutsideTextForLog(text);
    // The single space is only the request for a default header, so the log gets an empty field.
    const QString header = Header == QLatin1String(" ") ? QString() : Header;
    try {
        TLogFile(QStringLiteral("alerts")).AddStr(kind + QStringLiteral(" | ") + window + QStringLiteral(" | ") + header
                                                 + QStringLiteral(" | ") + text);
    } catch (...) {
        // A log that cannot be written never stops an alert.
    }
}

void CloseHints()
{
    onMainThread([]() -> int {
        TmyDesktopAlertStack* s = AlertStack();
        // The most recent first, until none is left.
        while (TDesktopAlert* last = s->Items(s->Count() - 1))
            last->CloseNow();
        // onMainThread stores a result and cannot take a function returning void.
        return 0;
    });
}

int GetHintsCount()
{
    return AlertStack()->Count();
}

void InstallDesktopAlerts()
{
    SetHintHandler([](const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                      TMsgDlgType HintType) -> QObject* {
        // Widgets need a QApplication; under a plain QCoreApplication, or with none, the hint
        // produces no window.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return nullptr;
        return ShowDesktopAlert(Msg, Header, Sec, CommandLine, HintType);
    });
    SetHintStackHooks(&GetHintsCount, &CloseHints);
}
