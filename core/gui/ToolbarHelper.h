#pragma once
// Tool-bar and window helpers shared by every window of the program.
//
// TToolbarHelper   - attached to a window's tool bar: button captions on or
//                    off (kept per window class and tool bar in the default
//                    settings store), button sizes and style; a context
//                    menu on the bar switches the captions.
// TDownTBHelper    - presses a tool button (opening its drop-down menu)
//                    10 ms later and frees itself.
// TSDIChildMaximizeHelper - keeps its window maximised inside the free area
//                    of the main window (single-document mode).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QAction>
#include <QToolBar>
#include <QToolButton>

class TToolbarHelper : public QObject {
    Q_OBJECT
public:
    // Owner: the tool bar; anything else raises "Owner должен быть элементом
    // класса TToolbar".
    explicit TToolbarHelper(QObject* Owner);
    // Index: which of the window's bars this is (part of the settings key);
    // Controls stay visible whatever the captions; MoreControls are shown
    // only while the bar has room for them.
    TToolbarHelper(QObject* Owner, int Index, const QList<QWidget*>& Controls,
                   const QList<QWidget*>& MoreControls = {});
    // The receipt window's form: a helper owned by AOwner for ToolBar, whose
    // buttons between the separators stay together.
    TToolbarHelper(QObject* AOwner, QToolBar* ToolBar, const QList<QAction*>& Separators);

    QToolBar* ToolBar() const { return FToolBar; }
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool Value);
    // Re-lays out the bar after a size change: button style and the
    // optional controls that no longer fit are hidden.
    void CheckSizes();
    // Settings section and key of the caption switch.
    QString IniSection() const;
    QString IniKey() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void init(QToolBar* Bar, int Index);
    void applyStyle();
    QPointer<QToolBar> FToolBar;
    int FIndex = 0;
    bool FShowCaptions = true;
    QList<QPointer<QWidget>> FControls, FMoreControls;
    QList<QPointer<QAction>> FSeparators;
    QAction* FCaptionAction = nullptr;
};
// The helper attached to a tool bar, nullptr when none.
TToolbarHelper* GetToolBarHelper(QToolBar* ToolBar);

class TDownTBHelper : public QObject {
    Q_OBJECT
public:
    explicit TDownTBHelper(QToolButton* Button);

private:
    QPointer<QToolButton> FButton;
};

class TSDIChildMaximizeHelper : public QObject {
    Q_OBJECT
public:
    // AOwner must be a window ("Owner должен быть формой" otherwise).
    explicit TSDIChildMaximizeHelper(QObject* AOwner);
    // Places the window over the main window's free area.
    void Maximize();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QPointer<QWidget> FForm;
};
