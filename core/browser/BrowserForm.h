#pragma once
// The embedded web-browser window: an address line, Open/Stop/Back/Forward,
// the page (Qt WebEngine), a log of the browser's events and a status bar
// with load progress and the address's zone.
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolBar;
class QWebEngineView;

class TMyWebBrowserForm : public QWidget {
    Q_OBJECT
public:
    explicit TMyWebBrowserForm(QWidget* Parent = nullptr);
    ~TMyWebBrowserForm() override;

    // Puts Address (a web address or a local file name) in the address line and opens it.
    Q_INVOKABLE void Navigate(const QString& Address);

    QWidget* PanelTop;
    QToolBar* ToolBarButtons;
    QLineEdit* EditAddress;
    QWidget* Panel1;
    QWebEngineView* WebBrowser;
    QSplitter* Splitter1;
    QWidget* PanelBottom;
    QPlainTextEdit* MemoStatus;
    QStatusBar* StatusBar1;
    QLabel* StatusPanels[5];  // 0 progress, 1 status text, 2 bar place, 3 zone icon, 4 zone name
    QProgressBar* ProgressBar1;
    QAction* ActionExecAddress;
    QAction* ActionStop;
    QAction* ActionBack;
    QAction* ActionForward;

    void ActionExecAddressExecute();
    // The browser's events, as the page reports them.
    void WebBrowserBeforeNavigate2();
    void WebBrowserCommandStateChange(int Command, bool Enable);  // 1 forward, 2 back
    void WebBrowserNavigateComplete2(const QString& URL);
    void WebBrowserDocumentComplete(const QString& URL);
    void WebBrowserDownloadComplete();
    void WebBrowserProgressChange(int Progress, int ProgressMax);
    void WebBrowserStatusTextChange(const QString& Text);
    void WebBrowserTitleChange(const QString& Text);
    // The zone name shown for an address.
    static QString ZoneName(const QString& URL);
    // The height of PanelBottom (as laid out once the window is shown).
    int BottomHeight() const;

    static constexpr int DesignedBottomHeight = 120;
    static constexpr int SplitterMinSize = 30;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FormResize();
    void UpdateZone();
    void SaveLayout();
    bool FSaved = false;
    bool FShown = false;
    int FBottomHeight = DesignedBottomHeight;
};

// Makes the process ready for the web engine; call before the application
// object is created.
void PrepareWebEngine();
// Registers the window class "TMyWebBrowserForm", which the program's
// commands open through the common opener.
void RegisterMyWebBrowserForm();
