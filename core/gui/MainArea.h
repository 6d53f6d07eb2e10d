#pragma once
// Child windows inside the main window's free area.
#include <QRect>

class QWidget;

// The main window's free area: the MDI area's viewport (its own
// coordinates), or the central part's rectangle on the screen.
QRect MainFreeArea();
// Moves a child window's frame (an MDI frame, or a top-level window of the
// SDI arrangement) wholly into the main window's free area: its own size
// where it fits, the area's where it does not. Maximized and minimized
// windows are left alone.
void FitIntoMainArea(QWidget* Frame);
// FitIntoMainArea now and, for an MDI frame, at every later show (a saved
// placement restored, a frame placed while the main window was hidden).
// The common opener of child windows calls it for every MDI child.
void KeepInMainArea(QWidget* Frame);
