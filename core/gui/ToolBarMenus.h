#pragma once
// Tool-bar commands that do not fit: every tool bar of the program (with a
// TToolbarHelper or without) lists the commands that its width hides in its
// context menu, so that they are reached without the bar's "»".
#include <QList>

class QAction;
class QMenu;
class QToolBar;

// The bar's commands that its width hides now (they sit behind its "»").
QList<QAction*> ToolBarHiddenActions(QToolBar* ToolBar);
// The context menu of a tool bar: the commands that do not fit (their
// drop-down menus as submenus), then the bar's own items: the caption
// switch of its helper, the list of the window's bars.
void FillToolBarMenu(QMenu* Menu, QToolBar* ToolBar);
// Makes every tool bar's context menu offer the commands that do not fit
// (installed once for the application; the first TToolbarHelper installs it).
void InstallToolBarMenus();
