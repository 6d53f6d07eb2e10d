/*
 * Builds a check-box tree from the registered access rights and one group's stored rules, then
 * hands over the boxes that differ from what was loaded. The constructor lays out the controls and
 * calls Build, which fills two maps: key to tree node, and key to the state first shown. Save
 * compares the boxes with the second map. ShowPoliciesForm puts a right check, a database lookup
 * and a modal run around this.
 */
#include "settings/gui/PoliciesForm.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/znDBUnify.h"
#include "db/znFib.h"
#include "settings/Rights.h"
#include "core/CommandLine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int KeyRole = Qt::UserRole + 1;
constexpr int OrderRole = Qt::UserRole + 2;

// Detaches the children, sorts them and puts them back, then does the same one level down, so the
// whole subtree ends up ordered. Siblings equal in both order number and key keep the order in
// which they were created.
void SortChildren(QTreeWidgetItem* parent) {
    QList<QTreeWidgetItem*> kids = parent->takeChildren();
    std::stable_sort(kids.begin(), kids.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int oa = a->data(0, OrderRole).toInt(), ob = b->data(0, OrderRole).toInt();
        if (oa != ob) return oa < ob;
        return a->data(0, KeyRole).toString().compare(b->data(0, KeyRole).toString(), Qt::CaseInsensitive) < 0;
    });
    parent->addChildren(kids);
    for (QTreeWidgetItem* k : kids) SortChildren(k);
}
}  // namespace

TPoliciesForm::TPoliciesForm(int64_t GroupID, TFbDatabase* DB, QWidget* Parent)
    : QDialog(Parent), m_group(GroupID), m_db(DB) {
    setObjectName(QStringLiteral("TPoliciesForm"));
    setWindowTitle(QStringLiteral("Редактор правил доступа группы пользователей"));
    resize(560, 600);
    auto* main = new QVBoxLayout(this);
    LabelGroup = new QLabel;
    main->addWidget(LabelGroup);
    TreeView = new QTreeWidget;
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    main->addWidget(TreeView);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnOk = new QPushButton(QStringLiteral("Сохранить"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"));
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    main->addLayout(buttons);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // An exception from Save skips accept, so the dialog stays open with the user's ticks intact.
    // It is caught here because Qt does not support exceptions leaving a slot.
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        try {
            Save();
            accept();
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Ошибка"));
        }
    });
    Build();
}

void TPoliciesForm::Build() {
    // Clearing the tree deletes its items, so the pointers in m_items must be dropped together
    // with it.
    TreeView->clear();
    m_items.clear();
    m_loaded.clear();
    const TGroupPolicies rules = ReadGroupPolicies(m_db, m_group);
    const Variant name = FibQueryValueDB(QStringLiteral("select name from db_users_groups where id = ?"),
                                         {Variant(m_group)}, m_db);
    LabelGroup->setText(QStringLiteral("Группа: ") + (name.IsNull() ? QString::number(m_group) : name.ToString()));

    auto* root = TreeView->invisibleRootItem();
    // The node of a path, made with its parents on demand.
    std::function<QTreeWidgetItem*(const QString&)> node = [&](const QString& key) -> QTreeWidgetItem* {
        if (auto it = m_items.find(key); it != m_items.end()) return *it;
        // For "WT:DOCS:EDIT" the last colon is at 7: the parent is the node of "WT:DOCS", which in
        // turn asks for "WT" under the root, and the text is "EDIT". Keys that share a prefix
        // share those nodes through m_items.
        const qsizetype colon = key.lastIndexOf(u':');
        QTreeWidgetItem* parent = colon < 0 ? root : node(key.left(colon));
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, colon < 0 ? key : key.mid(colon + 1));
        item->setData(0, KeyRole, key);
        // A group that is never registered itself keeps order 0, and so stands before siblings
        // with a positive order.
        item->setData(0, OrderRole, 0);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_items.insert(key, item);
        return item;
    };
    for (const TAccessRightInfo& r : RegisteredAccessRights()) {
        QTreeWidgetItem* item = node(r.Key);
        // The node may already exist because a longer key was registered earlier; its caption,
        // hint and order are then filled in now. An empty caption leaves the last word of the key.
        item->setText(0, r.Caption.isEmpty() ? item->text(0) : r.Caption);
        item->setToolTip(0, r.Hint + QStringLiteral("\n[") + r.Key + u']');
        item->setData(0, OrderRole, r.Order);
        if (r.Checking) {
            // The default holds when the group has no rule for the key. A denial is tested first,
            // so it wins over a grant of the same key.
            bool on = r.DefaultValue;
            if (rules.Denied.contains(r.Key))
                on = false;
            else if (rules.Granted.contains(r.Key))
                on = true;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            // Headings are left out of m_loaded, which keeps Save from looking at them.
            m_loaded.insert(r.Key, on);
        } else {
            QFont f = item->font(0);
            f.setBold(true);
            item->setFont(0, f);
        }
    }
    // Sorting waits until every right is in, since a node's order number can arrive after its
    // children were made.
    SortChildren(root);
    TreeView->expandAll();
}

QTreeWidgetItem* TPoliciesForm::FindKeyItem(const QString& Key) const {
    return m_items.value(NormalizeAccessKey(Key), nullptr);
}

void TPoliciesForm::Save() {
    QHash<QString, bool> changed;
    for (auto it = m_loaded.cbegin(); it != m_loaded.cend(); ++it) {
        // The node exists for every key here, because Build puts a key into m_loaded after making
        // its node.
        const bool on = m_items.value(it.key())->checkState(0) == Qt::Checked;
        if (on != it.value()) changed.insert(it.key(), on);
    }
    // With nothing changed the database is not touched. If the call throws, m_loaded keeps the old
    // states, so the next Save finds the same differences again.
    if (!changed.isEmpty()) SaveGroupPolicies(m_db, m_group, changed);
    // The saved states become the new basis for comparison, so a second Save without further ticks
    // writes nothing.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) m_loaded[it.key()] = it.value();
}

bool ShowPoliciesForm(int64_t GroupID, TFbDatabase* DB) {
    // Whoever edits the rules holds every right: only with the rule editor's own.
    const QString editor = QStringLiteral("УСТАНОВКИ:ПРАВА ДОСТУПА");
    if (!CheckAccessRight(editor)) {
        ShowNoRight(AccessRightCaptionPath(editor));
        return false;
    }
    if (!DB) {
        if (IDMFibInterface* dm = GetDMFibInterface()) DB = dm->GetFibDB();
    }
    if (!DB) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    TPoliciesForm form(GroupID, DB);
    // Accepted is reached after Save has returned without an exception; cancelling gives false.
    return form.exec() == QDialog::Accepted;
}
