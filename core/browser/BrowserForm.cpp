/*
 * Builds a browser window around a QWebEngineView and turns the view's signals into updates of the
 * actions, the log, the progress bar and the zone labels. An address typed or passed in goes
 * through the address line to the view; what the view reports then comes back through the
 * WebBrowser... handlers, which can also be called directly. The height of the lower panel is read
 * from the settings on construction, applied on the first show and written back once, on close or
 * destruction. PrepareWebEngine has to run before the application object exists.
 */
#include "core/browser/BrowserForm.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

namespace {
const char* kSection = "TMyWebBrowserForm";
const char* kKey = "splitter1";
}  // namespace

void PrepareWebEngine()
{
    // Qt reads this attribute while the application object is being built, so setting it later has
    // no effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start as root with its sandbox on. When the flags variable has a value,
    // the choice is left to whoever set it.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS") && geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

TMyWebBrowserForm::TMyWebBrowserForm(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TMyWebBrowserForm"));
    // Closing the window deletes it, so create it with new if it may be closed, and hold no plain
    // pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Встроенный веб-браузер"));

    ActionExecAddress = new QAction(QStringLiteral("Открыть"), this);
    ActionExecAddress->setToolTip(QStringLiteral("Открыть страницу"));
    ActionExecAddress->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ActionStop = new QAction(QStringLiteral("Стоп"), this);
    ActionStop->setToolTip(QStringLiteral("Остановить загрузку"));
    ActionStop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    ActionBack = new QAction(QStringLiteral("Назад"), this);
    ActionBack->setToolTip(QStringLiteral("Вернуться назад"));
    ActionBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    ActionForward = new QAction(QStringLiteral("Вперед"), this);
    ActionForward->setToolTip(QStringLiteral("Перейти вперед"));
    ActionForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    ActionStop->setEnabled(false);
    ActionBack->setEnabled(false);
    ActionForward->setEnabled(false);

    PanelTop = new QWidget(this);
    ToolBarButtons = new QToolBar(PanelTop);
    ToolBarButtons->setIconSize(QSize(20, 20));
    ToolBarButtons->addAction(ActionExecAddress);
    ToolBarButtons->addAction(ActionStop);
    ToolBarButtons->addAction(ActionBack);
    ToolBarButtons->addAction(ActionForward);
    EditAddress = new QLineEdit(PanelTop);
    auto* top = new QHBoxLayout(PanelTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(ToolBarButtons);
    top->addWidget(EditAddress, 1);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Panel1 = new QWidget(Splitter1);
    WebBrowser = new QWebEngineView(Panel1);
    auto* mid = new QVBoxLayout(Panel1);
    mid->setContentsMargins(0, 0, 0, 0);
    mid->addWidget(WebBrowser);

    PanelBottom = new QWidget(Splitter1);
    MemoStatus = new QPlainTextEdit(PanelBottom);
    MemoStatus->setReadOnly(true);
    MemoStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusBar1 = new QStatusBar(PanelBottom);
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusBar1->addWidget(StatusPanels[i], i == 1 ? 1 : 0);
    }
    // The bar sits inside the third label without a layout, so nothing places it except
    // FormResize.
    ProgressBar1 = new QProgressBar(StatusPanels[2]);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    auto* bottom = new QVBoxLayout(PanelBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(MemoStatus, 1);
    bottom->addWidget(StatusBar1);
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(PanelBottom);
    // Index 1 is PanelBottom, by the order of insertion. The user can shrink it to its minimum
    // height but cannot drag it shut.
    Splitter1->setCollapsible(1, false);
    PanelBottom->setMinimumHeight(SplitterMinSize);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(PanelTop);
    l->addWidget(Splitter1, 1);

    connect(ActionExecAddress, &QAction::triggered, this, [this] { ActionExecAddressExecute(); });
    connect(ActionStop, &QAction::triggered, this, [this] { WebBrowser->stop(); });
    connect(ActionBack, &QAction::triggered, this, [this] { WebBrowser->back(); });
    connect(ActionForward, &QAction::triggered, this, [this] { WebBrowser->forward(); });
    connect(EditAddress, &QLineEdit::returnPressed, this, [this] { ActionExecAddressExecute(); });

    connect(WebBrowser, &QWebEngineView::loadStarted, this, [this] { WebBrowserBeforeNavigate2(); });
    // The history is asked again on each address change and once more when loading ends, since the
    // view gives no signal here for Back and Forward themselves.
    connect(WebBrowser, &QWebEngineView::urlChanged, this, [this](const QUrl& u) {
        WebBrowserNavigateComplete2(u.toString());
        WebBrowserCommandStateChange(1, WebBrowser->history()->canGoForward());
        WebBrowserCommandStateChange(2, WebBrowser->history()->canGoBack());
    });
    connect(WebBrowser, &QWebEngineView::loadProgress, this, [this](int p) { WebBrowserProgressChange(p, 100); });
    // The success flag is ignored: a failed load must also reset the progress and switch Stop off.
    connect(WebBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
        WebBrowserDocumentComplete(WebBrowser->url().toString());
        WebBrowserDownloadComplete();
        WebBrowserCommandStateChange(1, WebBrowser->history()->canGoForward());
        WebBrowserCommandStateChange(2, WebBrowser->history()->canGoBack());
    });
    connect(WebBrowser, &QWebEngineView::titleChanged, this, [this](const QString& t) { WebBrowserTitleChange(t); });
    // This is bound to the page the view has now; after a setPage the hover texts of the new page
    // would need their own connection.
    connect(WebBrowser->page(), &QWebEnginePage::linkHovered, this,
            [this](const QString& t) { WebBrowserStatusTextChange(t); });

    resize(800, 600);
    // Without a settings store the designed height of 120 stays.
    if (TznIniFile* ini = DefaultIniFile())
        FBottomHeight = ini->ReadSplitter(QLatin1String(kSection), QLatin1String(kKey), DesignedBottomHeight,
                                          SplitterMinSize, INT_MAX);
    // A stored 5 becomes 30 here, so BottomHeight keeps to the minimum even before the window is
    // shown.
    FBottomHeight = std::max(FBottomHeight, SplitterMinSize);
    UpdateZone();
}

// The splitter has no real height until the window is laid out, so the stored height is applied
// here and not in the constructor. Only the first show does it; later ones keep what the user has
// dragged. With 495 pixels to share and a stored 120, the page gets 375. If the stored height does
// not leave room for the page, the splitter's own division stands.
void TMyWebBrowserForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (FShown) return;
    FShown = true;
    const int total = Splitter1->height() - Splitter1->handleWidth();
    if (total > FBottomHeight) Splitter1->setSizes({total - FBottomHeight, FBottomHeight});
}

// Before the first show the splitter's sizes mean nothing, so the loaded height is returned. A
// window that is created and destroyed unseen therefore writes back the height it read.
int TMyWebBrowserForm::BottomHeight() const
{
    if (!FShown) return FBottomHeight;
    const QList<int> sizes = Splitter1->sizes();
    return sizes.size() > 1 ? std::max(sizes[1], SplitterMinSize) : FBottomHeight;
}

// Covers a window destroyed without being closed. The child widgets still exist at this point, as
// QWidget's destructor deletes them later, so the splitter can still be asked.
TMyWebBrowserForm::~TMyWebBrowserForm() { SaveLayout(); }

void TMyWebBrowserForm::SaveLayout()
{
    // A close is followed by the destructor, and the flag makes the second call do nothing. It is
    // set even when there is no settings store.
    if (FSaved) return;
    FSaved = true;
    if (TznIniFile* ini = DefaultIniFile()) {
        ini->WriteInteger(QLatin1String(kSection), QLatin1String(kKey), BottomHeight());
    }
}

void TMyWebBrowserForm::closeEvent(QCloseEvent* Event)
{
    SaveLayout();
    QWidget::closeEvent(Event);
}

void TMyWebBrowserForm::Navigate(const QString& Address)
{
    EditAddress->setText(Address);
    ActionExecAddressExecute();
}

void TMyWebBrowserForm::ActionExecAddressExecute()
{
    // Stop is enabled before the engine reports loadStarted, so the user can cancel at once.
    ActionStop->setEnabled(true);
    const QString text = EditAddress->text().trimmed();
    const QFileInfo file(text);
    const QUrl url = !text.contains(QLatin1String("://")) && file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath())
                                                                          : QUrl::fromUserInput(text);
    WebBrowser->setUrl(url);
}

void TMyWebBrowserForm::WebBrowserBeforeNavigate2() { ActionStop->setEnabled(true); }

// 1 is forward and 2 is back; other numbers are ignored.
void TMyWebBrowserForm::WebBrowserCommandStateChange(int Command, bool Enable)
{
    if (Command == 1)
        ActionForward->setEnabled(Enable);
    else if (Command == 2)
        ActionBack->setEnabled(Enable);
}

void TMyWebBrowserForm::WebBrowserNavigateComplete2(const QString& URL)
{
    // Qt does not support exceptions leaving a slot, so this handler and its siblings with a try
    // block report them here.
    try {
        MemoStatus->appendPlainText(QStringLiteral("NavigateComplete2: ") + URL);
        // The log takes the address passed in, while the address line prefers the view's own one
        // and falls back to the argument when the view has none.
        EditAddress->setText(WebBrowser->url().isEmpty() ? URL : WebBrowser->url().toString());
        UpdateZone();
    } catch (const std::exception& e) {
        CreateHintW(QString::fromUtf8(e.what()), QStringLiteral("NavigateComplete2:"));
    }
}

void TMyWebBrowserForm::WebBrowserDocumentComplete(const QString& URL)
{
    try {
        MemoStatus->appendPlainText(QStringLiteral("DocumentComplete: ") + URL);
        ProgressBar1->setValue(0);
        StatusPanels[0]->clear();
        ActionStop->setEnabled(false);
    } catch (const std::exception& e) {
        CreateHintW(QString::fromUtf8(e.what()), QStringLiteral("DocumentComplete:"));
    }
}

void TMyWebBrowserForm::WebBrowserDownloadComplete()
{
    MemoStatus->appendPlainText(QStringLiteral("DownloadComplete"));
    StatusBar1->update();
    ActionStop->setEnabled(false);
}

void TMyWebBrowserForm::WebBrowserProgressChange(int Progress, int ProgressMax)
{
    try {
        // A maximum of 0 counts as no progress instead of dividing by zero. The product is 64-bit
        // because Progress * 100 could overflow an int. For example, 50 of 200 gives 25.
        const int value = ProgressMax == 0 ? 0 : int(qint64(Progress) * 100 / ProgressMax);
        ProgressBar1->setValue(std::clamp(value, 0, 100));
        StatusPanels[0]->setText(QString::number(value) + QStringLiteral("% загружено.."));
    } catch (const std::exception& e) {
        CreateHintW(QString::fromUtf8(e.what()), QStringLiteral("ProgressChange:"));
    }
}

void TMyWebBrowserForm::WebBrowserStatusTextChange(const QString& Text) { StatusPanels[1]->setText(Text); }
void TMyWebBrowserForm::WebBrowserTitleChange(const QString& Text) { setWindowTitle(Text); }

QString TMyWebBrowserForm::ZoneName(const QString& URL)
{
    const QUrl u(URL);
    // An empty address has no host and would otherwise pass the "no dot" test below as an intranet
    // one.
    if (URL.isEmpty()) return QString();
    // Must come before the host tests: "about:blank" has no host either and would be taken for the
    // intranet.
    if (u.isLocalFile() || u.scheme() == QLatin1String("about") || u.scheme() == QLatin1String("data"))
        return QStringLiteral("Мой компьютер");
    const QString host = u.host();
    if (host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1") ||
        !host.contains(QLatin1Char('.')))
        return QStringLiteral("Местная интрасеть");
    return QStringLiteral("Интернет");
}

void TMyWebBrowserForm::UpdateZone()
{
    const QString url = WebBrowser->url().toString();
    const QString zone = ZoneName(url);
    StatusPanels[4]->setText(zone);
    // SP_CustomBase only marks "no zone" here; it is never drawn, and the icon label gets an empty
    // pixmap instead.
    const QStyle::StandardPixmap icon = zone.isEmpty() ? QStyle::SP_CustomBase
                                        : zone == QStringLiteral("Мой компьютер") ? QStyle::SP_ComputerIcon
                                                                                  : QStyle::SP_DriveNetIcon;
    StatusPanels[3]->setPixmap(icon == QStyle::SP_CustomBase ? QPixmap() : style()->standardIcon(icon).pixmap(16, 16));
}

void TMyWebBrowserForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FormResize();
}

void TMyWebBrowserForm::FormResize()
{
    const int w = StatusBar1->width();
    // Half the bar less 10, and not below 0: a bar 800 wide gives 390.
    StatusPanels[1]->setFixedWidth(std::max(0, w / 2 - 10));
    StatusPanels[0]->setFixedWidth(80);
    StatusPanels[2]->setFixedWidth(90);
    StatusPanels[3]->setFixedWidth(25);
    StatusPanels[4]->setFixedWidth(150);
    // The bar is 5 narrower than its label's 90. The lower limit of 10 keeps it visible while the
    // label has little or no height yet.
    ProgressBar1->setGeometry(0, 0, 90 - 5, std::max(10, StatusPanels[2]->height()));
    StatusBar1->update();
}

void RegisterMyWebBrowserForm()
{
    // The form is made by its class name. An Owner that is not a widget casts to null, which gives
    // a window without a parent.
    RegisterProjectForm(QStringLiteral("TMyWebBrowserForm"),
                        [](QObject* Owner) -> QObject* { return new TMyWebBrowserForm(qobject_cast<QWidget*>(Owner)); });
}
