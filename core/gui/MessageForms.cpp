/*
 * Shows modal message and confirmation boxes sized to their text and centred on the main window's
 * screen. The public functions create a dialog owned by the active window, fill in its texts, call
 * CheckSize, run exec() and delete the dialog on return. CheckSize measures the label, title and
 * buttons, so it must come after the texts are set. Both dialogs take their skeleton from
 * dialogFrame and, once shown, raise themselves by a timer.
 */
#include "core/gui/MessageForms.h"

#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/WindowTitles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {
QFont dialogFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    return f;
}

// Takes the main window's screen, or the primary one before there is a main window, and a 1024 by
// 768 rectangle when there is no screen at all. The available geometry leaves out task bars and
// the like.
QRect mainScreenGeometry()
{
    QWidget* main = MainForm();
    QScreen* s = main ? main->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void centreOnMainScreen(QWidget* w)
{
    const QRect area = mainScreenGeometry();
    // For a free area of 1920 by 1040 at the origin the centre is (959, 519), so a box of 321 by
    // 221 goes to (799, 409).
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

// A negative width or height leaves that direction to the layout.
QWidget* fixedPanel(QWidget* parent, int w, int h)
{
    auto* p = new QWidget(parent);
    if (w >= 0)
        p->setFixedWidth(w);
    if (h >= 0)
        p->setFixedHeight(h);
    return p;
}

int scrollBarWidth(QWidget* w)
{
    return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// Keeps the box above every other stay-on-top window of the program.
QTimer* frontTimer(QDialog* d)
{
    // The timer belongs to the dialog but is not started here; showEvent does that. It is not
    // stopped on hiding, hence the visibility test.
    auto* t = new QTimer(d);
    t->setInterval(1000);
    QObject::connect(t, &QTimer::timeout, d, [d] {
        if (d->isVisible())
            d->raise();
    });
    return t;
}

// The frame of both dialogs: a top strip, the icon panel LeftWidth wide with
// its image, the centred selectable Text scrolled between it and a right
// strip, and a bottom panel BottomHeight high for the buttons.
template <class TDialog>
void dialogFrame(TDialog* d, int LeftWidth, QLabel* Text, int BottomHeight)
{
    // A template, so that it can fill the members of the same names in both dialog classes. It
    // creates PanelBottom, so constructors must call it before they place buttons there.
    TDialog& f = *d;
    auto* root = new QVBoxLayout(d);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    f.PanelTop = fixedPanel(d, -1, 7);
    root->addWidget(f.PanelTop);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    f.PanelLeft = fixedPanel(d, LeftWidth, -1);
    f.Image = new QLabel(f.PanelLeft);
    // The image spans 4 to 36 pixels across: it fits the 41 wide left panel of TMessageForm, while
    // TConfirmForm1 passes 10 and sets no picture.
    f.Image->setGeometry(4, 7, 32, 32);
    f.PanelRight = fixedPanel(d, 10, -1);
    f.ScrollBox = new QScrollArea(d);
    f.ScrollBox->setFrameShape(QFrame::NoFrame);
    // The label is stretched to the visible area when that is larger, which lets the centred
    // alignment work, and is scrolled when it is smaller.
    f.ScrollBox->setWidgetResizable(true);
    Text->setAlignment(Qt::AlignCenter);
    Text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The scroll area takes ownership of the label, which the constructors create without a
    // parent.
    f.ScrollBox->setWidget(Text);
    middle->addWidget(f.PanelLeft);
    middle->addWidget(f.ScrollBox, 1);
    middle->addWidget(f.PanelRight);
    root->addLayout(middle, 1);
    f.PanelBottom = fixedPanel(d, -1, BottomHeight);
    root->addWidget(f.PanelBottom);
}
}  // namespace

// ---------------------------------------------------------------------------
TConfirmForm1::TConfirmForm1(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ConfirmForm1"));
    setFont(dialogFont());
    setWindowTitle(QStringLiteral("Подтверждение"));
    LabelText = new QLabel(QStringLiteral("Подтвердите операцию"));
    LabelText->setMinimumSize(260, 90);
    dialogFrame(this, 10, LabelText, 88);
    ScrollBox->setAlignment(Qt::AlignCenter);
    BevelBottom = new QFrame(PanelBottom);
    BevelBottom->setFrameShape(QFrame::HLine);
    BevelBottom->setFrameShadow(QFrame::Sunken);
    BevelBottom->setGeometry(10, 0, 300, 2);
    // Each button ends the dialog with its own result: 1 for yes, 2 for no, 5 for the extra
    // button. GetConfirm hands these numbers to its callers.
    auto makeButton = [this](const QString& text, int result) {
        auto* b = new QPushButton(text, PanelBottom);
        b->resize(107, 25);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    BtnOk = makeButton(QStringLiteral("Да"), 1);
    BtnNo = makeButton(QStringLiteral("Нет"), 2);
    BtnIgnore = makeButton(QStringLiteral("Отменить"), 5);
    BtnOk->setDefault(true);
    BtnOk->setAutoDefault(true);
    // Without this a button that takes the focus would become the default one in place of BtnOk.
    BtnNo->setAutoDefault(false);
    BtnIgnore->setAutoDefault(false);
    // Only the rows are fixed here, at 14 and 48; CheckSize sets the horizontal places once the
    // captions are known.
    BtnOk->move(0, 14);
    BtnNo->move(0, 14);
    BtnIgnore->move(0, 48);
    Timer1 = frontTimer(this);
    resize(321, 221);
}

// Escape and the window's close button arrive here, so closing the box gives the same answer as
// "Нет" instead of QDialog's usual 0.
void TConfirmForm1::reject()
{
    done(2);
}

void TConfirmForm1::SetButtonCaption(QPushButton* Button, const QString& Caption)
{
    Button->setText(Caption);
    // The button grows to the text plus 16 pixels and never shrinks below its present width.
    const int need = Button->fontMetrics().horizontalAdvance(Caption) + 16;
    if (Button->width() < need)
        Button->resize(need, Button->height());
}

void TConfirmForm1::HideIgnoreButton()
{
    BtnIgnore->hide();
    // Leaves the same space below the first row as above it: 2 * 14 + 25 - 0 = 53 pixels instead
    // of 88. Call it before CheckSize, which reads both the panel height and whether the button is
    // hidden.
    PanelBottom->setFixedHeight(2 * BtnOk->y() + BtnOk->height() - BevelBottom->y());
}

void TConfirmForm1::CheckSize()
{
    LabelText->adjustSize();
    const QSize label = LabelText->sizeHint().expandedTo(LabelText->minimumSize());
    const QRect screen = mainScreenGeometry();
    // Takes the widest need. With the built-in captions and a label of 260 by 90 these are 107 +
    // 107 + 74 = 288 for the first row, 167 for the extra button and 280 for the text, so the
    // width is 288 unless the title needs more. The height is 7 + 88 + 90 = 185.
    int width = std::max({BtnOk->width() + BtnNo->width() + 74, (BtnIgnore->isHidden() ? 0 : BtnIgnore->width() + 60),
                          PanelLeft->width() + PanelRight->width() + label.width(), TitleFitWidth(windowTitle())});
    width = std::min(width, screen.width() - 100);
    const int wanted = PanelTop->height() + PanelBottom->height() + label.height();
    const int height = std::min(wanted, screen.height() - 100);
    // The text is cut off in height and will scroll, so the scroll bar gets room of its own beside
    // it.
    if (wanted > height)
        width += scrollBarWidth(this);
    const int pw = width;
    // Centres the pair with a gap of 7: at a width of 288 the buttons start at 34 and 148.
    BtnOk->move(pw / 2 - (BtnOk->width() + BtnNo->width() + 7) / 2, BtnOk->y());
    BtnNo->move(BtnOk->x() + BtnOk->width() + 7, BtnNo->y());
    BtnIgnore->move(pw / 2 - BtnIgnore->width() / 2, BtnIgnore->y());
    BevelBottom->setGeometry(10, 0, pw - 20, 2);
    setFixedSize(width, height);
}

void TConfirmForm1::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Centred at showing time, when CheckSize has already settled the size.
    centreOnMainScreen(this);
    Timer1->start();
    raise();
    activateWindow();
}

// Empty captions keep the built-in ones, except that an empty VarIgnoreText removes the third
// button; a blank Text keeps the built-in question. Returns 1, 2 or 5 as set in the constructor.
int GetConfirm(const QString& Text, const QString& VarIgnoreText, const QString& VarOkText,
               const QString& VarCancelText, const QString& VarCaption)
{
    std::unique_ptr<TConfirmForm1> f(new TConfirmForm1(QApplication::activeWindow()));
    if (!VarCaption.isEmpty())
        f->setWindowTitle(VarCaption);
    if (!Text.trimmed().isEmpty())
        f->LabelText->setText(Text);
    if (!VarIgnoreText.isEmpty())
        TConfirmForm1::SetButtonCaption(f->BtnIgnore, VarIgnoreText);
    else
        f->HideIgnoreButton();
    if (!VarOkText.isEmpty())
        TConfirmForm1::SetButtonCaption(f->BtnOk, VarOkText);
    if (!VarCancelText.isEmpty())
        TConfirmForm1::SetButtonCaption(f->BtnNo, VarCancelText);
    f->CheckSize();
    QCoreApplication::processEvents();
    const int result = f->exec();
    // Handles waiting events, such as repaints of the windows the box covered, before the caller
    // goes on.
    QCoreApplication::processEvents();
    return result;
}

// ---------------------------------------------------------------------------
TMessageForm::TMessageForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MessageForm"));
    setFont(dialogFont());
    setMinimumSize(314, 165);
    Labmess = new QLabel;
    Labmess->setMinimumSize(250, 100);
    Labmess->setContextMenuPolicy(Qt::CustomContextMenu);
    dialogFrame(this, 41, Labmess, 61);
    auto* bevel = new QFrame(PanelBottom);
    bevel->setObjectName(QStringLiteral("BevelBottom"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // Much wider than the usual box and clipped by the panel, so the line needs no adjusting when
    // the dialog is resized.
    bevel->setGeometry(10, 0, 2000, 2);
    BtnOk = new QPushButton(QStringLiteral("Продолжить"), PanelBottom);
    BtnOk->setGeometry(0, 18, 91, 25);
    BtnOk->setCursor(Qt::PointingHandCursor);
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(1); });

    auto* copy = new QAction(QStringLiteral("Копировать текст в буфер обмена"), this);
    copy->setObjectName(QStringLiteral("ActionCopy"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, &TMessageForm::CopyText);
    // The shortcut works only once the action is added to a widget; being in the context menu,
    // which exists just while it is open, would not be enough.
    addAction(copy);
    connect(Labmess, &QLabel::customContextMenuRequested, this, [this, copy](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(copy);
        menu.exec(Labmess->mapToGlobal(pos));
    });
    Timer1 = frontTimer(this);
}

void TMessageForm::SetKind(TMsgDlgType Kind)
{
    // Information is the fallback for any kind not tested below.
    QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
    if (Kind == mtWarning)
        sp = QStyle::SP_MessageBoxWarning;
    else if (Kind == mtError)
        sp = QStyle::SP_MessageBoxCritical;
    else if (Kind == mtConfirmation)
        sp = QStyle::SP_MessageBoxQuestion;
    Image->setPixmap(style()->standardIcon(sp).pixmap(32, 32));
}

void TMessageForm::SetMessage(const QString& Text)
{
    Labmess->setText(Text);
}

void TMessageForm::CheckSize()
{
    Labmess->adjustSize();
    const QSize label = Labmess->sizeHint().expandedTo(Labmess->minimumSize());
    const QRect screen = mainScreenGeometry();
    int width = std::min(std::max(PanelLeft->width() + PanelRight->width() + label.width(), TitleFitWidth(windowTitle())),
                         screen.width() - 100);
    const int wanted = PanelTop->height() + PanelBottom->height() + label.height();
    const int height = std::min(wanted, screen.height() - 100);
    if (wanted > height)
        width += scrollBarWidth(this);
    // The minimum size wins over the measured one: a label of 250 by 100 with a short title needs
    // 41 + 10 + 250 = 301, raised to 314, and a height of 7 + 61 + 100 = 168.
    width = std::max(width, minimumWidth());
    resize(width, std::max(height, minimumHeight()));
    // The user may shrink the box to its minimum but not enlarge it. A second call could not grow
    // it either, because resize() respects this maximum.
    setMaximumSize(size());
}

void TMessageForm::CopyText()
{
    // Copies the whole message, whatever part of it is selected.
    QGuiApplication::clipboard()->setText(Labmess->text());
}

void TMessageForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The button stands outside any layout, so it is centred again at each new size; at a width of
    // 314 it starts at 111.
    BtnOk->move((width() - BtnOk->width()) / 2, BtnOk->y());
}

void TMessageForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    centreOnMainScreen(this);
    Timer1->start();
    raise();
    activateWindow();
}

namespace {
void showMessage(const QString& mess, const QString& caption, TMsgDlgType kind)
{
    std::unique_ptr<TMessageForm> f(new TMessageForm(QApplication::activeWindow()));
    f->setWindowTitle(caption);
    f->SetMessage(mess);
    // The caption and text must be set by now; SetKind may follow, since the icon's place has a
    // fixed size.
    f->CheckSize();
    f->SetKind(kind);
    QCoreApplication::processEvents();
    f->exec();
}
}  // namespace

void znMessage(const QString& Mess, const QString& CapString)
{
    showMessage(Mess, CapString, mtInformation);
}

void znMessageWarning(const QString& Mess, const QString& CapString)
{
    showMessage(Mess, CapString, mtWarning);
}

void znMessageError(const QString& Mess, const QString& CapString)
{
    // Only the error box replaces an empty caption; the other two pass it on unchanged.
    showMessage(Mess, CapString.isEmpty() ? QStringLiteral("Ошибка") : CapString, mtError);
}
