#pragma once
// Desktop alerts: small windows that appear at a corner of the screen, stay
// for a while and fade out, without taking the focus. All alerts of the
// process stand in one stack that keeps them from covering each other and
// the wait windows at the screen edge.
//
// CreateHint, CreateHintW/E/I/C (core/ErrorHandler.h) show these windows once
// InstallDesktopAlerts() has run; they may be called from any thread.
#include "core/ErrorHandler.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;
class QPropertyAnimation;
class QToolButton;
class TDesktopAlertHelper;

// The pictures of the alerts' pin button: 0 the pin, 1 the pushed pin.
class TShowHintDM {
public:
    static TShowHintDM& Instance();
    QPixmap ShowHintImgList[2];

private:
    TShowHintDM();
};

class TDesktopAlert : public QWidget {
    Q_OBJECT
public:
    enum TState { asBuilt, asAppearing, asDisplaying, asVanishing, asClosed };
    TDesktopAlert(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine, TMsgDlgType HintType);
    ~TDesktopAlert() override;

    void Execute();      // shows the alert (appearing, then displaying)
    void StartVanish();  // the vanishing animation, then closes and frees itself
    void CloseNow();     // closes at once
    void Pin();

    TMsgDlgType HintType() const { return FHintType; }
    QString Message() const { return FMsg; }
    QString HeaderText() const { return FHeader; }
    QString CommandLine() const;
    // Milliseconds the alert stays after appearing; 0: until it is closed.
    int DisplayTime() const { return FDisplayTime; }
    void SetDisplayTime(int Ms);
    TState State() const { return FState; }
    bool Pinned() const { return FTag == 1; }
    bool MovedByUser() const { return FMovedByUser; }
    bool Held() const { return FSavedTime != 0; }
    QColor FrameColor() const { return FFrame; }
    int HeaderHeight() const { return FHeaderHeight; }
    QLabel* MessageLabel() const { return FLabel; }
    QToolButton* PinButton() const { return FPinButton; }
    QMenu* PopupMenu() const { return FMenu; }

    // Used by the stack: keep an alert that does not fit from timing out.
    void Hold();
    void Unhold();
    // Used by the stack: an alert that does not fit on the screen is held and
    // hidden (never shown off the screen) until others make room.
    void SetOverflow(bool On);
    bool Overflow() const { return FOverflow; }
    // The same alert again while this one shows: counted in its text and
    // shown for its full time again, instead of a second window.
    void Repeat();
    int Repeats() const { return FRepeats; }
    bool SameAs(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                TMsgDlgType HintType) const;

signals:
    void Closed(TDesktopAlert* Alert);

protected:
    void paintEvent(QPaintEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void onAppeared();
    // Sizes the alert to its message.
    void fitText();
    void finishClose();

    QString FMsg, FHeader;
    TMsgDlgType FHintType;
    int FDisplayTime = 10000;
    int FSavedTime = 0;
    int FTag = 0;
    int FHeaderHeight = 0;
    bool FMovedByUser = false;
    bool FOverflow = false;
    int FRepeats = 0;
    QString FGivenHeader;
    int FGivenSec = -1;
    QPoint FDragStart;
    TState FState = asBuilt;
    QColor FCaptionFrom, FCaptionTo, FWindowFrom, FWindowTo, FFrame;
    QLabel* FIcon = nullptr;
    QLabel* FHeaderLabel = nullptr;
    QLabel* FLabel = nullptr;
    QToolButton* FPinButton = nullptr;
    QToolButton* FCloseButton = nullptr;
    QMenu* FMenu = nullptr;
    QTimer FDisplayTimer;
    QPointer<QPropertyAnimation> FAnimation;
    TDesktopAlertHelper* FHelper = nullptr;
};

// Carries the command of one alert and handles its click.
class TDesktopAlertHelper : public QObject {
    Q_OBJECT
public:
    // Raises unless Owner is a desktop alert.
    explicit TDesktopAlertHelper(QObject* Owner);
    QString FCommandLine;
    // Queues the command as a deferred call and closes the alert.
    void MessageClick();
};

class TmyDesktopAlertStack : public QObject {
    Q_OBJECT
public:
    enum TCorner { cpTopRight, cpBottomRight };
    TmyDesktopAlertStack();
    void Add(TDesktopAlert* Alert);
    void Remove(TDesktopAlert* Alert);
    void RepositionAlerts();
    int Count() const;
    TDesktopAlert* Items(int Index) const;
    TCorner Corner() const { return FCorner; }
    void SetCorner(TCorner Corner);
    // Alerts waiting hidden because they do not fit (told by one line under the shown ones).
    int WaitingCount() const;
    static constexpr int kMoreHeight = 24;

private:
    QList<QPointer<TDesktopAlert>> FItems;
    QPointer<QLabel> FMore;  // "Еще уведомлений: N"
    int FWaiting = 0;
    bool FRemove = false;
    QTimer FTimer;
    TCorner FCorner = cpTopRight;
};

TmyDesktopAlertStack* AlertStack();
// The order of the stack: the newest alert at the corner when true.
bool AlertsNewestFirst();
void SetAlertsNewestFirst(bool Value);
// Where the settings put the stack ("HintsBottom") and its order ("HintsDisplace").
void CheckHintsPosition(bool HintsBottom, bool HintsDisplace);

// The frames of the top-level wait windows at the screen edge (visible or not);
// the wait window unit installs it. Alerts at the top right start below them.
void SetAlertWaitWindowsProvider(std::function<QList<QRect>()> Provider);

// Builds an alert without showing it (main thread work is handed over).
TDesktopAlert* PrepareHint(const QString& Msg, const QString& Header = QStringLiteral(" "), int Sec = -1,
                           const QString& CommandLine = QString(), TMsgDlgType HintType = mtCustom);
// Builds and shows an alert.
TDesktopAlert* ShowDesktopAlert(const QString& Msg, const QString& Header, int Sec, const QString& CommandLine,
                                TMsgDlgType HintType);
void CloseHints();
int GetHintsCount();
// Warnings and errors shown as alerts are written to the log "alerts" with
// the window the user worked in: "Внимание | TCashForm «Чек» | header | text".
void LogDesktopAlert(const QString& Msg, const QString& Header, TMsgDlgType HintType);
// The class name and the title of a window as the alert log names it.
QString AlertWindowName(const QWidget* Window);
// Makes CreateHint and its kinds show desktop alerts.
void InstallDesktopAlerts();
