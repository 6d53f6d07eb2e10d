/*
 * Paints and drives a handful of small widgets: a number label, a keyboard layout indicator, a
 * bevelled panel, a text field that can be switched off, and a strip of window buttons. The label
 * and the text field funnel their setters into one refresh method and report changes through
 * optional callbacks. The layout indicator polls the keyboard state and goes through a replaceable
 * switcher held in globals. The button strip is rebuilt by CheckWinButtons, which focus, MDI
 * activation, window resizing and the destruction of a form all reach through zero timers.
 * Everything here that touches widgets belongs to the GUI thread.
 */
#include "core/gui/SmallComponents.h"

#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/gui/FormUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>

// ---- TZNCurrencyLabel ---------------------------------------------------------------------------
TZNCurrencyLabel::TZNCurrencyLabel(QWidget* Parent) : QLabel(Parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    render();
}

// Picks the text by priority: a disabled label hides its number behind dashes (with a comma as
// separator, "-,--"), then an explicit display format wins over the currency flag, and the plain
// format comes last.
QString TZNCurrencyLabel::CaptionText() const
{
    if (!isEnabled())
        return QStringLiteral("-") + FormatSettings().DecimalSeparator + QStringLiteral("--");
    if (!FDisplayFormat.isEmpty())
        return FormatFloat(FDisplayFormat, FValue);
    if (FCurrency)
        return FormatFloat(QStringLiteral(",0.00##;;;"), FValue);
    return FormatFloat(QString(), FValue);
}

void TZNCurrencyLabel::render()
{
    setText(CaptionText());
}

// Sets the shown and the cash value together, so a later change of one alone starts from equal
// numbers.
void TZNCurrencyLabel::SetValue(double V)
{
    const double old = FValue;
    FValue = V;
    FCashValue = V;
    // The callback runs before the text is refreshed: a handler reads the new value but still the
    // old caption. If it sets another value itself, the render below uses that latest one.
    if (V != old && !Loading && OnChangeValue)
        OnChangeValue(this);
    render();
}

void TZNCurrencyLabel::SetCurrency(bool V)
{
    FCurrency = V;
    render();
}

void TZNCurrencyLabel::SetDisplayFormat(const QString& V)
{
    FDisplayFormat = V;
    render();
}

// Ends the loading phase; until then SetValue stays silent, so initial values do not reach
// OnChangeValue.
void TZNCurrencyLabel::Loaded()
{
    Loading = false;
    render();
}

void TZNCurrencyLabel::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    // The caption depends on the enabled state, so it must be rebuilt here; the callback comes
    // after and sees the finished text.
    if (e->type() == QEvent::EnabledChange) {
        render();
        if (OnChangeEnabled)
            OnChangeEnabled(this);
    }
}

void TZNCurrencyLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TZNCurrencyLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

namespace {
// Shared walk of the four functions below. The form versions descend through all levels, the panel
// versions stop at direct children, so labels in a nested panel keep their values. A null owner is
// ignored.
template <class F>
void forLabels(QObject* Owner, bool DirectOnly, F f)
{
    if (!Owner)
        return;
    for (TZNCurrencyLabel* l : Owner->findChildren<TZNCurrencyLabel*>(
             QString(), DirectOnly ? Qt::FindDirectChildrenOnly : Qt::FindChildrenRecursively))
        f(l);
}
}  // namespace

void ClearCurrencyLabels(QObject* Form)
{
    forLabels(Form, false, [](TZNCurrencyLabel* l) { l->SetValue(0); });
}

void ClearPanelCurrencyLabels(QWidget* Panel)
{
    forLabels(Panel, true, [](TZNCurrencyLabel* l) { l->SetValue(0); });
}

void FlushCurrencyLabels(QObject* Owner)
{
    forLabels(Owner, false, [](TZNCurrencyLabel* l) { l->FlushCashValue(); });
}

void FlushPanelCurrencyLabels(QWidget* Panel)
{
    forLabels(Panel, true, [](TZNCurrencyLabel* l) { l->FlushCashValue(); });
}

// ---- keyboard layouts ---------------------------------------------------------------------------------
namespace {
TInstalledLayoutsFunc g_installedLayouts;
TActivateLayoutFunc g_activateLayout;
std::atomic<TKeyboardLayout> g_chosenLayout{0};
}  // namespace

// Replaces both functions at once; an empty one brings back the built-in behaviour of the matching
// function below.
void SetKeyboardLayoutSwitcher(TInstalledLayoutsFunc Installed, TActivateLayoutFunc Activate)
{
    g_installedLayouts = std::move(Installed);
    g_activateLayout = std::move(Activate);
}

QList<TKeyboardLayout> InstalledKeyboardLayouts()
{
    QList<TKeyboardLayout> list = g_installedLayouts ? g_installedLayouts()
                                                     : QList<TKeyboardLayout>{0x04190419u, 0x04090409u};
    // Limits what a switcher may report, which also bounds the indicator's menu.
    if (list.size() > 256)
        list.resize(256);
    return list;
}

void ActivateKeyboardLayout(TKeyboardLayout Layout)
{
    if (g_activateLayout) {
        g_activateLayout(Layout);
        return;
    }
    // With no switcher the choice is only remembered, and the provider installed here reports it
    // back as the current layout. The first provider is passed empty.
    g_chosenLayout = Layout;
    SetKeyboardStateProviders({}, [] { return g_chosenLayout.load(); });
}

TznKeyboardLayoutLabel::TznKeyboardLayoutLabel(QWidget* Parent) : QWidget(Parent)
{
    // The base constructor has already made this object a child of Parent, so the search finds it
    // too and must skip it. Without a parent nothing is checked.
    if (Parent)
        for (auto* other : Parent->window()->findChildren<TznKeyboardLayoutLabel*>())
            if (other != this)
                throw Exception(QStringLiteral("Only one TKeyboardLayoutLabel component per Form/DataModule allowed!"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(10);
    setFont(f);
    resize(26, 22);
    FMenu = new QMenu(this);
    // The menu is filled once, here; the left click asks for the list anew each time, so a layout
    // added later is reached by clicking but is absent from the menu.
    for (TKeyboardLayout l : InstalledKeyboardLayouts()) {
        QAction* a = FMenu->addAction(GetLocaleLanguageName(LayoutToLocale(l) & 0xFFFF));
        connect(a, &QAction::triggered, this, [this, l] {
            ActivateKeyboardLayout(l);
            CheckLayout();
        });
    }
    FTimer = new QTimer(this);
    // Polling ten times a second notices layout and Caps Lock changes made outside this widget;
    // CheckLayout returns early when nothing changed, so idle ticks cause no repaint.
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, [this] { CheckLayout(); });
    FTimer->start();
    CheckLayout(false);
}

// Compares the language and Caps Lock with the last seen pair and rebuilds the text and tooltip
// only on a difference. Letter case carries the Caps Lock state: "En" is shown as "EN" when it is
// on and "en" when it is off. The constructor passes false because no repaint is needed yet.
void TznKeyboardLayoutLabel::CheckLayout(bool Repaint)
{
    const QString lang = GetLayoutLangAbbrev();
    const int caps = IsCapsLockOn() ? 1 : 0;
    if (lang == FLastLang && caps == FLastCaps)
        return;
    FText = caps ? lang.toUpper() : lang.toLower();
    setToolTip(GetLayoutLanguageName());
    FLastLang = lang;
    FLastCaps = caps;
    if (Repaint)
        update();
}

void TznKeyboardLayoutLabel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        FMenu->popup(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    const QList<TKeyboardLayout> list = InstalledKeyboardLayouts();
    if (list.isEmpty())
        return;
    // Only the low 16 bits, the language part, are compared, so a current layout that differs from
    // the listed one in its high bits still matches.
    const TKeyboardLayout cur = GetKeyboardLayoutId();
    int i = 0;
    for (; i < list.size(); ++i)
        if ((list[i] & 0xFFFF) == (cur & 0xFFFF))
            break;
    // The remainder wraps the cycle: with two layouts and the second one current, (1 + 1) % 2
    // gives 0, the first.
    ActivateKeyboardLayout(list[(i + 1) % list.size()]);
    CheckLayout();
}

void TznKeyboardLayoutLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    QRect r = rect();
    const QColor parentColor = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : pal.color(QPalette::Window);
    p.fillRect(r, parentColor);
    if (DrawBorders) {
        // Two pixels on each side are left for the outer and inner edge; unequal edges take one
        // more pixel, right and bottom for a raised inner edge, left and top for a lowered one.
        r.adjust(2, 2, -2, -2);
        if (!Flat) {
            if (InnerBorder == bsRaised && OuterBorder == bsLowered)
                r.adjust(0, 0, -1, -1);
            else if (InnerBorder == bsLowered && OuterBorder == bsRaised)
                r.adjust(1, 1, 0, 0);
        }
    }
    const QColor back = pal.color(QPalette::Highlight);
    p.fillRect(r, back);
    p.setPen(pal.color(QPalette::HighlightedText));
    const QRect measured = p.boundingRect(r, Qt::AlignHCenter | Qt::TextExpandTabs, FText);
    // Centres the text vertically, since the draw flags only centre it horizontally. With borders,
    // height 22 and text 16 high, the measured bottom is 2 + 16 - 1 = 17, the shift is (22 - 17 -
    // 2) / 2 = 1, and 3 pixels remain above and below.
    r.translate(0, (height() - measured.bottom() - 2) / 2);
    p.drawText(r, Qt::AlignHCenter | Qt::TextExpandTabs, FText);
    if (!DrawBorders)
        return;
    // A rectangle outline drawn with a one-pixel pen extends one pixel past the rectangle's size,
    // so it is shrunk to stay inside the widget.
    const QRect all = rect().adjusted(0, 0, -1, -1);
    if (Flat) {
        p.setPen(back);
        p.drawRect(all);
        return;
    }
    // Outer edge, then inner edge: light on the top-left of a raised edge.
    auto edge = [&p, &pal](const QRect& e, bool raised) {
        p.setPen(raised ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
        p.drawLine(e.topLeft(), e.topRight());
        p.drawLine(e.topLeft(), e.bottomLeft());
        p.setPen(raised ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
        p.drawLine(e.bottomLeft(), e.bottomRight());
        p.drawLine(e.topRight(), e.bottomRight());
    };
    edge(all, OuterBorder == bsRaised);
    edge(all.adjusted(1, 1, -1, -1), InnerBorder == bsRaised);
}

// ---- TznStrEdit -------------------------------------------------------------------------------------------
namespace {
// Draws a minus for the opened state and adds the vertical stroke of a plus for the closed one.
QPixmap glyph(bool Open)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(2, 6, 10, 6);
    if (!Open)
        p.drawLine(6, 2, 6, 10);
    return pm;
}
}  // namespace

TBevelPanel::TBevelPanel(QWidget* Parent) : QWidget(Parent)
{
    applyMargins();
}

void TBevelPanel::SetBevelInner(TPanelBevel V)
{
    FInner = V;
    applyMargins();
}

void TBevelPanel::SetBevelOuter(TPanelBevel V)
{
    FOuter = V;
    applyMargins();
}

void TBevelPanel::SetBevelWidth(int V)
{
    // The width never drops below 1; a bevel is switched off through its style, not through a zero
    // width.
    FWidth = std::max(1, V);
    applyMargins();
}

// Reserves one bevel width for each style other than bvNone, so the panel's layout keeps its
// content off the edges. Width 2 with both bevels gives margins of 4. It must agree with the space
// that paintEvent uses up.
void TBevelPanel::applyMargins()
{
    const int m = (FOuter != bvNone ? FWidth : 0) + (FInner != bvNone ? FWidth : 0);
    setContentsMargins(m, m, m, m);
    update();
}

void TBevelPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    const QPalette pal = palette();
    // Outer bevel first, the inner one inside it.
    for (TPanelBevel b : {FOuter, FInner}) {
        if (b == bvNone)
            continue;
        // Each pass draws one pixel ring and moves inward. A style that is neither lowered nor
        // raised draws nothing but still takes its width, as the margins assume.
        for (int i = 0; i < FWidth; ++i) {
            if (b == bvLowered || b == bvRaised) {
                const QColor topLeft = pal.color(b == bvLowered ? QPalette::Dark : QPalette::Light);
                const QColor bottomRight = pal.color(b == bvLowered ? QPalette::Light : QPalette::Dark);
                p.setPen(topLeft);
                p.drawLine(r.left(), r.top(), r.right(), r.top());
                p.drawLine(r.left(), r.top(), r.left(), r.bottom());
                p.setPen(bottomRight);
                p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
                p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            }
            r.adjust(1, 1, -1, -1);
        }
    }
}

// Builds the caption above a row of button and framed field. The glyphs and child widgets must all
// exist before the closing apply(), which uses them.
TznStrEdit::TznStrEdit(QWidget* Parent) : QWidget(Parent)
{
    setFixedHeight(40);
    setToolTip(QStringLiteral("+/- : Включить=выключить дополнительную строку!"));
    setAutoFillBackground(true);
    Caption = new QLabel(QStringLiteral("Дополнительно:"), this);
    Caption->setAlignment(Qt::AlignCenter);
    Caption->setFixedHeight(15);
    QFont bold = Caption->font();
    bold.setBold(true);
    Caption->setFont(bold);
    TMyButt = new QToolButton(this);
    TMyButt->setObjectName(QStringLiteral("TMyButt"));
    BevelPanel = new TBevelPanel(this);
    Edit = new QLineEdit(BevelPanel);
    QFont f = Edit->font();
    f.setPointSize(10);
    Edit->setFont(f);
    auto* inner = new QHBoxLayout(BevelPanel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(Edit);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(Caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(TMyButt);
    row->addWidget(BevelPanel, 1);
    lay->addLayout(row);
    OpenGlyph = glyph(true);
    CloseGlyph = glyph(false);
    setCursor(Qt::PointingHandCursor);
    connect(Edit, &QLineEdit::textChanged, this, [this] {
        if (OnTextChange)
            OnTextChange(this);
    });
    connect(TMyButt, &QToolButton::clicked, this, [this] {
        SetIsOpened(!FIsOpened);
        // Only opening moves the focus into the field; closing disables it, so it could not hold
        // the focus.
        if (FIsOpened && Edit->isEnabled() && !Edit->hasFocus())
            Edit->setFocus();
    });
    apply();
}

void TznStrEdit::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Keeps the button square in the space below the caption: height 40 with a caption of 15 gives
    // 25 by 25.
    const int h = height() - Caption->height();
    TMyButt->setFixedSize(h, h);
}

// Brings icon, enabled state and colours in line with FIsOpened; anything that changes the flag or
// a glyph has to call it.
void TznStrEdit::apply()
{
    TMyButt->setIcon(QIcon(FIsOpened ? OpenGlyph : CloseGlyph));
    Edit->setEnabled(FIsOpened);
    QPalette pal = Edit->palette();
    pal.setColor(QPalette::Base, FIsOpened ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    // A closed field is disabled and therefore painted from the disabled colour group, so that
    // group needs the grey background as well.
    pal.setColor(QPalette::Disabled, QPalette::Base, palette().color(QPalette::Button));
    Edit->setPalette(pal);
}

// Serves both the button and the code. OnButtonClick fires on a real change whoever made it, after
// the new look is applied.
void TznStrEdit::SetIsOpened(bool V)
{
    const bool changed = V != FIsOpened;
    FIsOpened = V;
    apply();
    if (changed && OnButtonClick)
        OnButtonClick(this);
}

QString TznStrEdit::Text() const
{
    return Edit->text();
}

// Non-empty text opens a closed field, which also fires OnButtonClick, after OnTextChange has
// already run. Empty text leaves the field open or closed as it was.
void TznStrEdit::SetText(const QString& V)
{
    Edit->setText(V);
    if (!V.isEmpty() && !FIsOpened)
        SetIsOpened(true);
}

QString TznStrEdit::CaptionText() const
{
    return Caption->text();
}

void TznStrEdit::SetCaptionText(const QString& V)
{
    Caption->setText(V);
}

QFont TznStrEdit::CaptionFont() const
{
    return Caption->font();
}

void TznStrEdit::SetCaptionFont(const QFont& V)
{
    Caption->setFont(V);
}

Qt::Alignment TznStrEdit::CaptionAlignment() const
{
    return Caption->alignment();
}

void TznStrEdit::SetCaptionAlignment(Qt::Alignment V)
{
    Caption->setAlignment(V);
}

int TznStrEdit::CaptionHeight() const
{
    return Caption->height();
}

void TznStrEdit::SetCaptionHeight(int V)
{
    Caption->setFixedHeight(V);
    // The widget's own height stays the same, so no resize event would adjust the button; it is
    // resized here by the same formula.
    const int h = height() - V;
    TMyButt->setFixedSize(h, h);
}

bool TznStrEdit::FlatButton() const
{
    return TMyButt->autoRaise();
}

void TznStrEdit::SetFlatButton(bool V)
{
    TMyButt->setAutoRaise(V);
}

TEditBorderStyle TznStrEdit::TextBorderStyle() const
{
    return Edit->hasFrame() ? bsSingle : bsNone;
}

void TznStrEdit::SetTextBorderStyle(TEditBorderStyle V)
{
    Edit->setFrame(V == bsSingle);
}

// The glyph may be the one on display, so the icon is set again at once; the same goes for the
// other glyph.
void TznStrEdit::SetOpenGlyph(const QPixmap& V)
{
    OpenGlyph = V;
    apply();
}

void TznStrEdit::SetCloseGlyph(const QPixmap& V)
{
    CloseGlyph = V;
    apply();
}

// ---- window buttons ------------------------------------------------------------------------------------------
namespace {
// Dynamic property that marks a strip whose hooks are installed, so CheckWinButtons can be called
// any number of times.
const char* kStripHooked = "orvWinButtonsHooked";

// A window that gets a button: not the main window, standing on its own (a
// top-level window or an MDI child), with a caption.
bool isListedWindow(QWidget* w)
{
    return w && w != MainForm() && (w->isWindow() || IsMDIChild(w)) && !w->windowTitle().isEmpty();
}

// In MDI mode the active top-level window is the main one, which gets no button; the active child
// of its area is then looked up instead. Null when neither qualifies.
QWidget* activeListedWindow()
{
    QWidget* a = QApplication::activeWindow();
    if (isListedWindow(a))
        return a;
    if (QMdiArea* area = MainMdiArea())
        if (QMdiSubWindow* sub = area->activeSubWindow())
            if (isListedWindow(sub->widget()))
                return sub->widget();
    return nullptr;
}

// An MDI child sits inside a frame window, and that frame is what must be minimised, shown or
// closed; other forms stand for themselves.
QWidget* shownWindow(QWidget* Form)
{
    return IsMDIChild(Form) ? Form->parentWidget() : Form;
}

QPixmap windowBitmap()
{
    // Kept empty until the first paint, because a pixmap with content needs a running application;
    // later calls share the same image.
    static QPixmap pm;
    if (pm.isNull()) {
        pm = QPixmap(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.drawRect(1, 2, 13, 11);
        p.fillRect(2, 3, 12, 3, QColor(0, 0, 128));
    }
    return pm;
}

void checkStripOfMainForm();

// Watches the window that holds the strip, since the button width depends on the window's width.
// It is a child of the strip and goes with it. The check waits for the event loop, and using the
// strip as the timer's context drops the call if the strip is destroyed first.
class StripFilter : public QObject {
public:
    QPointer<QWidget> strip;
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && strip)
            QTimer::singleShot(0, strip, [s = strip] {
                if (s)
                    CheckWinButtons(s);
            });
        return false;
    }
};

// The strips that CheckWinButtons has taken on; guarded, so a strip that is
// gone is never touched.
QList<QPointer<QWidget>>& knownStrips()
{
    static QList<QPointer<QWidget>> strips;
    return strips;
}

// The focus hook fires while widgets are being destroyed (a dialog closed by
// Enter deletes itself during the focus change), so it only asks for a check
// once the event loop is back: by then the destroyed widgets are gone.
void checkStripSoon()
{
    static bool pending = false;
    if (pending || !qApp)
        return;
    pending = true;
    QTimer::singleShot(0, qApp, [] {
        // Cleared before the check, so a request made during it schedules another one; requests
        // that arrive while one is waiting merge into it.
        pending = false;
        checkStripOfMainForm();
    });
}

void hookActivation()
{
    static bool hooked = false;
    if (hooked || !qApp)
        return;
    hooked = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [] { checkStripSoon(); });
}

// The child windows of the main window's frame report their activation even
// when no focus moves (a window opened by a command).
void hookMdiArea()
{
    // The mark lies on the area itself, so an area that appears after the first check, or replaces
    // an earlier one, is still connected exactly once.
    if (QMdiArea* area = MainMdiArea(); area && !area->property("orvWinButtonsArea").toBool()) {
        area->setProperty("orvWinButtonsArea", true);
        QObject::connect(area, &QMdiArea::subWindowActivated, area, [] { checkStripSoon(); });
    }
}

// Only the main window's own strip is checked; no other widget is walked.
void checkStripOfMainForm()
{
    QWidget* main = MainForm();
    if (!main)
        return;
    hookMdiArea();
    QList<QPointer<QWidget>>& strips = knownStrips();
    // A guarded pointer turns null when its widget is destroyed, so this drops the entries of
    // strips that are gone.
    strips.removeAll(QPointer<QWidget>());
    for (const QPointer<QWidget>& s : std::as_const(strips))
        if (s && s->window() == main) {
            CheckWinButtons(s);
            return;
        }
}
}  // namespace

// One menu serves all buttons. The button it acts on is stored in the "orvButton" property and
// read when an action is triggered, so it must be set before each popup. Nothing happens when that
// button no longer has a form.
QMenu* TpopupMenuWind()
{
    static QPointer<QMenu> menu;
    if (!menu) {
        menu = new QMenu;
        QStyle* st = QApplication::style();
        auto target = [] { return qobject_cast<TFormBtn*>(menu->property("orvButton").value<QObject*>()); };
        auto add = [&](const QString& text, QStyle::StandardPixmap icon, std::function<void(QWidget*)> act) {
            QAction* a = menu->addAction(st->standardIcon(icon), text);
            QObject::connect(a, &QAction::triggered, menu, [target, act] {
                if (TFormBtn* b = target(); b && b->Form())
                    act(b->Form());
            });
        };
        add(QStringLiteral("Свернуть"), QStyle::SP_TitleBarMinButton, [](QWidget* f) { shownWindow(f)->showMinimized(); });
        add(QStringLiteral("Развернуть"), QStyle::SP_TitleBarMaxButton, [](QWidget* f) { shownWindow(f)->showMaximized(); });
        add(QStringLiteral("Восстановить"), QStyle::SP_TitleBarNormalButton, [](QWidget* f) { shownWindow(f)->showNormal(); });
        add(QStringLiteral("Закрыть"), QStyle::SP_TitleBarCloseButton, [](QWidget* f) {
            QWidget* w = shownWindow(f);
            // Hiding takes the window off the screen at once, while the deletion waits for the
            // event loop; the form's destroyed signal then leads to the removal of its button.
            w->hide();
            w->deleteLater();
        });
    }
    return menu;
}

TFormBtn::TFormBtn(QWidget* Strip, QWidget* Form) : QWidget(Strip), FForm(Form)
{
    setToolTip(Form->windowTitle());
    setCursor(Qt::PointingHandCursor);
    // The button cannot be deleted inside its own handler, so it only forgets the form; the
    // delayed check finds it without one and deletes it.
    connect(Form, &QObject::destroyed, this, [this] {
        FForm = nullptr;
        if (QWidget* strip = parentWidget())
            QTimer::singleShot(0, strip, [strip] { CheckWinButtons(strip); });
    });
}

// Computed afresh at each paint, not stored. Outside MDI mode, while the main window is active,
// the second entry of ScreenForms() counts as the current one, so a button can stay down when the
// user works in the main window.
bool TFormBtn::Down() const
{
    if (!FForm)
        return false;
    if (FForm == activeListedWindow())
        return true;
    if (!IsMDIMode() && MainForm() && QApplication::activeWindow() == MainForm()) {
        const QList<QWidget*> forms = ScreenForms();
        return forms.size() > 1 && forms[1] == FForm;
    }
    return false;
}

// Brings the form to the front: a minimised window is restored first, and an MDI child is also
// made current in its area.
void TFormBtn::Click()
{
    if (!FForm)
        return;
    QWidget* w = shownWindow(FForm);
    if (w->isMinimized())
        w->showNormal();
    w->show();
    if (IsMDIChild(FForm))
        if (QMdiArea* area = MainMdiArea())
            area->setActiveSubWindow(static_cast<QMdiSubWindow*>(w));
    w->activateWindow();
    w->raise();
    if (QWidget* strip = parentWidget())
        strip->window()->update();
}

void TFormBtn::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Click();
}

void TFormBtn::contextMenuEvent(QContextMenuEvent* e)
{
    // The form is activated first, so the menu's commands apply to the window the user sees in
    // front.
    Click();
    QMenu* m = TpopupMenuWind();
    m->setProperty("orvButton", QVariant::fromValue<QObject*>(this));
    m->popup(e->globalPos());
}

void TFormBtn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    const QList<TFormBtn*> all = WinButtonsOf(parentWidget());
    const bool first = !all.isEmpty() && all.first() == this;
    // Buttons after the first start with a two-pixel groove at x 0 and 1, so their content begins
    // two pixels further right.
    const int c = first ? 1 : 3;
    const QRect r = rect();
    p.fillRect(r, pal.color(QPalette::Button));
    if (!first) {
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(0, 0, 0, r.bottom());
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(1, 0, 1, r.bottom());
    }
    if (Down()) {
        p.setPen(pal.color(QPalette::WindowText));
        p.drawLine(c, 0, c, r.bottom());
        p.drawLine(c + 1, 0, r.right(), 0);
        p.drawLine(c + 1, r.bottom() - 1, r.right(), r.bottom() - 1);
        p.drawLine(r.right() - 1, 0, r.right() - 1, r.bottom());
    }
    const QPixmap bmp = windowBitmap();
    // Narrow buttons crop the picture, then squeeze the text. At width 200 the first button has
    // right edge 199, the text starts at 1 + 1 + 16 + 3 = 21 and gets 199 - 3 - 21 = 175 pixels.
    const int bw = qMin(bmp.width(), r.right() - c);
    if (bw > 0)
        p.drawPixmap(c + 1, 2, bmp, 0, 0, bw, bmp.height());
    const int left = qMin(c + 1 + bmp.width() + 3, r.right() - 3);
    const QRect text(left, 3, r.right() - 3 - left, r.height() - 3);
    p.setPen(pal.color(QPalette::ButtonText));
    p.setClipRect(text);
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, toolTip());
}

// Collects direct children in child order, which sets the buttons' places from left to right; a
// null strip gives an empty list.
QList<TFormBtn*> WinButtonsOf(QWidget* WinButtons)
{
    QList<TFormBtn*> list;
    if (!WinButtons)
        return list;
    for (QObject* o : WinButtons->children())
        if (auto* b = qobject_cast<TFormBtn*>(o))
            list << b;
    return list;
}

// Synchronises the strip with the windows. The first call installs the hooks on the window that
// holds the strip at that moment, so put the strip into its final window beforehand. A window gets
// its button when it is first found active, not when it is created. A null strip throws.
void CheckWinButtons(QWidget* WinButtons)
{
    if (!WinButtons)
        throw Exception(QStringLiteral("В функции CheckWinButtons необходимо указать непустой параметр WinButtons"));
    if (!WinButtons->property(kStripHooked).toBool()) {
        WinButtons->setProperty(kStripHooked, true);
        SetTag(WinButtons, WinButtonsTag);
        knownStrips().append(QPointer<QWidget>(WinButtons));
        auto* filter = new StripFilter(WinButtons);
        filter->strip = WinButtons;
        WinButtons->window()->installEventFilter(filter);
        hookActivation();
        hookMdiArea();
    }
    QWidget* active = activeListedWindow();
    bool hasActive = false;
    QList<TFormBtn*> buttons = WinButtonsOf(WinButtons);
    // Drops buttons whose form is gone and refreshes changed titles; the tooltip doubles as the
    // painted caption. The loop runs over a copy, so deleting a child does not disturb it.
    for (int i = buttons.size() - 1; i >= 0; --i) {
        TFormBtn* b = buttons[i];
        if (!b->Form()) {
            delete b;
            continue;
        }
        if (b->toolTip() != b->Form()->windowTitle())
            b->setToolTip(b->Form()->windowTitle());
        if (b->Form() == active)
            hasActive = true;
    }
    if (active && !hasActive) {
        auto* b = new TFormBtn(WinButtons, active);
        b->setGeometry(0, 0, 0, WinButtons->contentsRect().height());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly; its real size is set below.
        b->show();
    }
    // The list is read again because buttons may have been deleted or added above.
    buttons = WinButtonsOf(WinButtons);
    if (!buttons.isEmpty()) {
        // Shares the window width less 200 pixels equally, at most 200 each. At width 1000 five
        // buttons get 800 / 5 = 160, while three would get 266 and are held to 200.
        const int w = qMin((WinButtons->window()->width() - 200) / int(buttons.size()), 200);
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setGeometry(w * i, 0, w, WinButtons->contentsRect().height());
    }
    WinButtons->update();
}

// ---- customising dialog ----------------------------------------------------------------------------------------
void LocalizeCustomizeDlg(QWidget* Dialog)
{
    if (!Dialog)
        return;
    Dialog->setWindowTitle(QStringLiteral("Настройки панели"));
    // Object names paired with their texts; renaming a widget in the dialog silently leaves its
    // old text in place.
    static const QList<QPair<const char*, const char*>> texts = {
        {"CloseBtn", "Закрыть"},
        {"SeparatorBtn", "Разделитель"},
        {"CaptionOptionsLabel", "Заголовки"},
        {"ApplyToAllCheck", "Применить опции заголовков ко всем панелям"},
        {"ToolbarsLabel", " Панели"},
        {"VisibilityNote", "(Флажки - видимость панелей)"},
        {"ToolbarOptionsGroup", "Параметры панелей"},
        {"CategoriesLabel", "Категории"},
        {"ActionsLabel", "Кнопки"},
        {"DescriptionGroup", "Назначение кнопки"},
        {"InfoText", " Для добавления в меню или на панель инструментов необходимо взять кнопку и перетащить куда нужно."},
        {"RecentlyUsedCheck", "Убрать отключенные"},
        {"PersonalizeLabel", "Персональные меню и панели"},
        {"ResetUsageBtn", "Очистить все"},
        {"OtherLabel", "Другие"},
        {"LargeIconsCheck", "Большие иконки"},
        {"TipsCheck", "Показать подсказки"},
        {"ShortcutTipsCheck", "Показать горячие клавищи в подсказках"},
        {"MenuAnimationLabel", "Анимация меню"},
    };
    for (const auto& [name, text] : texts) {
        QWidget* w = Dialog->findChild<QWidget*>(QString::fromLatin1(name));
        const QString t = QString::fromUtf8(text);
        // The text setter depends on the class, and check boxes count as buttons. A name that is
        // not found gives null, fails all three casts and is skipped, as is a widget of another
        // class.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(t);
    }
    if (QWidget* sep = Dialog->findChild<QWidget*>(QStringLiteral("SeparatorBtn")))
        sep->setToolTip(QStringLiteral("Нажать и, не отпуская кнопки, тащить на нужное место"));
    if (auto* tabs = Dialog->findChild<QTabWidget*>(QStringLiteral("Tabs"))) {
        const QStringList pages = {QStringLiteral("Панели"), QStringLiteral("Кнопки"), QStringLiteral("Параметры")};
        // Titles go by position, so the order of the pages matters; extra tabs keep their text and
        // missing ones are ignored.
        for (int i = 0; i < tabs->count() && i < pages.size(); ++i)
            tabs->setTabText(i, pages[i]);
    }
}
