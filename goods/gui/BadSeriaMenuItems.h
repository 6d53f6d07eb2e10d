#pragma once
// The check items of the rejected-series kinds in a window's menu: one
// auto-check item "BadSeriaItem" + kind per kind, captioned with the kind's
// name, shared by every list of batches that filters by the kind of match.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;

// Inserts one item per kind (Captions[0] is kind 1) at positions Index + 1,
// Index + 2, ... of Menu (appended past the end), each calling OnClick with
// its kind after its check has toggled. Gives back the items in kind order.
QList<QAction*> AddBadSeriaMenuItems(QMenu* Menu, int Index, const QStringList& Captions,
                                     const std::function<void(int Kind, bool Checked)>& OnClick);
// The kind names of the database, or none when it has no kinds.
QStringList BadSeriaMenuCaptions();
// Kind 0: whether any kind item is checked; otherwise that kind's check
// (false without the item).
bool IsBadSeriaMenuItemChecked(const QMenu* Menu, int Kind);
// Kind 0: every kind item; otherwise that kind's item. Raises "Не найден
// пункт меню для типа забраковок: " + kind when it is missing.
void SetBadSeriaMenuItemChecked(QMenu* Menu, int Kind, bool Checked);
// The checked kinds.
QSet<int> CheckedBadSeriaKinds(const QMenu* Menu);
