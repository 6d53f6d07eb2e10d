#pragma once
// Child windows inside the main window's free area.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The main window's free area: the MDI area's viewport (its own
// coordinates), or the central part's rectangle on the screen.
QRect MainFreeArea();
// Moves a child window's frame (an MDI frame, or a top-level window of the
// SDI arrangement) wholly into the main window's free area: its own size
// where it fits, the area's where it does not (an MDI frame also when its
// window's minimum is larger: the rest is cut off, its title bar stays at
// hand). Maximized and minimized windows are left alone.
void FitIntoMainArea(QWidget* Frame);
// FitIntoMainArea now and, for an MDI frame, at every later show (a saved
// placement restored, a frame placed while the main window was hidden).
// The common opener of child windows calls it for every MDI child.
void KeepInMainArea(QWidget* Frame);

// A window of its own wholly on its screen's free part, frame included:
// moved there, and made smaller where it is larger (not below its minimum).
void KeepOnScreen(QWidget* Window);
// Where a frame rectangle must go to lie wholly on the free part of the
// screen it is mostly on (its size bounded by that part, not below
// MinimumFrame).
QRect OnScreenFrame(const QRect& Frame, const QSize& MinimumFrame = QSize());
// Puts the top-left corner of a window's frame at FramePos, also while the
// window is made but not yet framed by the window manager (placed by a guess
// of its frame then, and put right once it is framed: with the window order
// of SetMainForm installed).
void MoveWindowFrame(QWidget* Window, const QPoint& FramePos);
// The frame the window manager puts around a window of its own: its own
// once framed, before that the last one seen around a window neither
// maximized nor full screen, else the main window's.
QMargins WindowFrameMargins(const QWidget* Window);
