/*
 * Ties a directory field and a check tree through two handlers that share one flag: the side that
 * starts a change raises it, so the other side's handler returns at once instead of writing back.
 */
#include "refbooks/gui/RefTreeFollow.h"

#include "gridviews/TreeViewHelper.h"
#include "refbooks/RefElement.h"

#include <QTreeWidget>

void FollowRefAndTree(QObject* Context, TznRefElement* Ref, TTreeViewHelper* Helper, bool* Syncing)
{
    if (!Ref || !Helper || !Syncing) return;
    Ref->OnSetID = [Helper, Syncing](TznRefElement* Sender) {
        if (*Syncing) return;
        *Syncing = true;
        Helper->SynchronizeFrom(Sender->IDInt() ? QString::number(Sender->IDInt()) : QString());
        *Syncing = false;
    };
    QObject::connect(Helper->Tree(), &QTreeWidget::itemChanged, Context, [Ref, Helper, Syncing] {
        if (*Syncing) return;
        *Syncing = true;
        // With 5 chosen, checks {5, 7} keep it, {7, 8} clear it.
        const QList<qint64> ids = Helper->GetCheckedIDsArr();
        if (ids.size() == 1 && ids[0] != 0)
            Ref->SetIDInt(ids[0]);
        else if (Ref->IDInt() != 0 && !ids.contains(Ref->IDInt()))
            Ref->SetIDInt(0);
        *Syncing = false;
    });
}
