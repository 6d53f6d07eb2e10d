#pragma once
// The wait windows: a small borderless window that stays on top with the
// main text, an optional second line, an elapsed-time counter, a progress
// display and, for stoppable work, a stop button. Two layouts: TWaitForm4
// (progress bar) and TWaitForm5 (percentage label). Windows of one parent,
// or of the screen, stand one under the other instead of covering each other.
//
// InstallWaitForms() makes every TMyWait (core/Wait.h) build its window here.
#include "core/Wait.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QProgressBar;
class QToolButton;
class TWaitCursor;

class TWaitForm : public QWidget, public IWaitView {
    Q_OBJECT
public:
    TWaitForm(TMyWait* Wait, bool ShowWaitCursor);
    ~TWaitForm() override;

    TMyWait* Wait() const { return m_wait; }
    tWaitPosition WaitPosition() const { return m_wait ? m_wait->WaitPosition() : wpDefault; }
    bool ShowWaitCursor = true;
    QDateTime ShowTime;
    int INRefresh = 0;
    int FirstHeight = 0;

    QWidget* PanelMain;
    QWidget* Panel;
    QLabel* LabText;
    QToolButton* BtnStop;
    QLabel* LabTimer;
    QWidget* PanelBottom;
    QLabel* LabAdvancedText;
    QMenu* PopupMenu1;
    QAction* NStop;
    QTimer TimerShowTime;

    // IWaitView
    QObject* Object() override { return this; }
    void RefreshData() override;
    void ShowProgress() override {}
    void HideProgress() override {}
    void ShowView(bool Activate) override;
    void HideView() override;
    bool ViewVisible() const override { return isVisible(); }
    void SetViewParent(QObject* Parent) override;
    QObject* ViewParent() const override { return parentWidget(); }
    QObject* ProgressControl() override { return GetProgressControl(); }
    void DisableParentControls() override;
    void RestoreParentControls() override;

    virtual QWidget* GetProgressControl() { return nullptr; }
    void UpdateShowTime();
    // "7", "1:05", "2:03:09"; empty for 0.
    static QString ElapsedText(qint64 Seconds);
    // Whether a window of this layout stands below Other.
    virtual bool StacksBelow(const TWaitForm* Other) const { return true; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    virtual void RefreshProgress() {}
    void Position();

private:
    TMyWait* m_wait;
    std::unique_ptr<TWaitCursor> WaitC;
};

class TWaitForm4 : public TWaitForm {
    Q_OBJECT
public:
    TWaitForm4(TMyWait* Wait, bool ShowWaitCursor);
    QWidget* ProgressBarPanel;
    QProgressBar* ProgressBar;
    void ShowProgress() override;
    void HideProgress() override;
    QWidget* GetProgressControl() override;
    bool StacksBelow(const TWaitForm* Other) const override;

protected:
    void RefreshProgress() override;
};

class TWaitForm5 : public TWaitForm {
    Q_OBJECT
public:
    TWaitForm5(TMyWait* Wait, bool ShowWaitCursor);
    QLabel* LabProgress;
    void ShowProgress() override;
    void HideProgress() override;
    QWidget* GetProgressControl() override;
    // (Pos clamped - Min) * 100 div max(Max - Min, 1) + "%", without overflow.
    static QString PercentText(int Pos, int Min, int Max);

protected:
    void RefreshProgress() override;
};

// Keeps a form from closing while stoppable waits run on it: the attempt asks
// them to stop; the form's own close handling runs only when none is left.
class TFormCloseQueryFuncHelper : public QObject {
    Q_OBJECT
public:
    explicit TFormCloseQueryFuncHelper(QWidget* Form);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

void InstallWaitForms();
