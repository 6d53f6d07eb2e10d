/*
 * Adds checkable items for the rejected-series kinds to a menu and reads or sets their checks. No
 * list of items is kept: an item is found again by its object name, the prefix plus the kind, so
 * the state lives in the menu alone. A null menu is treated as one without items.
 */
#include "goods/gui/BadSeriaMenuItems.h"

#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "goods/BadSeriesScan.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {
const QString kItemPrefix = QStringLiteral("BadSeriaItem");

QList<QAction*> KindItems(const QMenu* Menu)
{
    QList<QAction*> items;
    if (!Menu) return items;
    for (QAction* a : Menu->actions())
        if (a->objectName().startsWith(kItemPrefix)) items << a;
    return items;
}

// Compares the whole name, so kind 1 does not pick up "BadSeriaItem12".
QAction* KindItem(const QMenu* Menu, int Kind)
{
    if (!Menu) return nullptr;
    const QString name = kItemPrefix + QString::number(Kind);
    for (QAction* a : Menu->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}
}  // namespace

QStringList BadSeriaMenuCaptions()
{
    try {
        if (DM()) return BadSeriesKindCaptions(DM()->Statements());
    } catch (const std::exception&) {
        // a database without the kinds has no kind items
    }
    return {};
}

QList<QAction*> AddBadSeriaMenuItems(QMenu* Menu, int Index, const QStringList& Captions,
                                     const std::function<void(int Kind, bool Checked)>& OnClick)
{
    QList<QAction*> made;
    if (!Menu) return made;
    for (int i = 1; i <= Captions.size(); ++i) {
        // The menu is the parent and so deletes the item; callers must not.
        auto* a = new QAction(Captions[i - 1], Menu);
        a->setObjectName(kItemPrefix + QString::number(i));
        a->setCheckable(true);
        // triggered comes from a user's click and not from setChecked, so setting checks in code
        // does not call OnClick.
        if (OnClick)
            QObject::connect(a, &QAction::triggered, Menu, [OnClick, i](bool On) { OnClick(i, On); });
        // Read again each time because the menu grows. With Index 2 and five actions, kind 1 goes
        // to position 3 and kind 2 to position 4 of the now six.
        const QList<QAction*> now = Menu->actions();
        const int pos = Index + i;
        if (pos >= 0 && pos < now.size())
            Menu->insertAction(now[pos], a);
        else
            Menu->addAction(a);
        made << a;
    }
    return made;
}

bool IsBadSeriaMenuItemChecked(const QMenu* Menu, int Kind)
{
    if (Kind == 0) {
        const QList<QAction*> items = KindItems(Menu);
        return std::any_of(items.begin(), items.end(), [](QAction* a) { return a->isChecked(); });
    }
    QAction* a = KindItem(Menu, Kind);
    return a && a->isChecked();
}

void SetBadSeriaMenuItemChecked(QMenu* Menu, int Kind, bool Checked)
{
    // Kind 0 on a menu without items does nothing; only a single kind raises.
    if (Kind == 0) {
        for (QAction* a : KindItems(Menu)) a->setChecked(Checked);
        return;
    }
    QAction* a = KindItem(Menu, Kind);
    if (!a) throw Exception(QStringLiteral("Не найден пункт меню для типа забраковок: %1").arg(Kind));
    a->setChecked(Checked);
}

QSet<int> CheckedBadSeriaKinds(const QMenu* Menu)
{
    QSet<int> kinds;
    // The kind is read back from the name: "BadSeriaItem3" gives 3.
    for (QAction* a : KindItems(Menu))
        if (a->isChecked()) kinds.insert(a->objectName().mid(kItemPrefix.size()).toInt());
    return kinds;
}
