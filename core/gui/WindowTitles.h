#pragma once
// The title of a window of its own (a dialog, a question, a message) is read
// whole in the window manager's title bar: the window is made at least as
// wide as its title and the bar's buttons beside it need, where its largest
// width allows.
//
//   InstallWindowTitlesFit();              // once, at start-up
//   resize(std::max(width(), TitleFitWidth(windowTitle())), height());
#include <QString>

// The width a window needs for its title in the window manager's bar: the
// title in the bar's (bold) font and the room of the icon and the buttons.
int TitleFitWidth(const QString& Title);
class QWidget;
// A window of its own in the window manager's frame with a title bar (a
// dialog, a question, a window), not the main window or a frameless notice.
bool HasOwnTitleBar(const QWidget* W);
// Widens every window of its own to TitleFitWidth of its title when it shows.
void InstallWindowTitlesFit();
