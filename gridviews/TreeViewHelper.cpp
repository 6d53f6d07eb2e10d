/*
 * Fills a two-column tree with checkable nodes read from the database and turns the checks into ID
 * lists, names and SQL conditions. GenerateList drives the filling: it remembers the checks, calls
 * the FillList of the derived class and puts the checks back. Each node carries its ID and kind in
 * item data, and nearly all the other methods walk the tree through ForEach and decide by that
 * kind. FUpdating is shared by the methods that change nodes in bulk, to keep OnItemChanged from
 * enforcing the single check meanwhile. The derived classes supply queries and nesting, and the
 * goods-group one builds its own SQL by category and code.
 */
#include "gridviews/TreeViewHelper.h"

#include <QMdiSubWindow>

#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "db/FbClient.h"
#include "db/znDBUnify.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/IDArray.h"
#include "gridviews/TreeViewHelperOrderForm.h"
#include "settings/AppIniFile.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>

namespace {
// Doubles apostrophes so that the text can stand inside a quoted SQL literal: O'K becomes O''K.
QString QuoteSqlText(QString s) {
    s.replace(u'\'', QStringLiteral("''"));
    return s;
}
}  // namespace

// ---------------------------------------------------------------------------
// TTreeViewHelper

TTreeViewHelper::TTreeViewHelper(QTreeWidget* Tree, TFbDatabase* DB) : QObject(Tree), FTree(Tree), FDB(DB) {
    // The tree becomes the QObject parent, so it deletes the helper with itself, and GetHelper can
    // find the helper among its children.
    if (!Tree) throw Exception(QStringLiteral("TTreeViewHelper: дерево не задано"));
    setObjectName(QStringLiteral("TTreeViewHelper"));
    FTree->setColumnCount(2);
    FTree->setHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Код")});
    // The code column starts hidden; the FillList methods that have codes show it.
    FTree->setColumnHidden(1, true);
    QObject::connect(FTree, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem* item, int column) { OnItemChanged(item, column); });
}

TTreeViewHelper::~TTreeViewHelper() = default;

// Returns the first helper among the direct children of the widget. A null Tree counts as not
// found: an exception or null, as the flag says.
TTreeViewHelper* TTreeViewHelper::GetHelper(QWidget* Tree, bool ExceptionIfNotFound) {
    if (Tree)
        for (QObject* c : Tree->children())
            if (auto* h = dynamic_cast<TTreeViewHelper*>(c)) return h;
    if (ExceptionIfNotFound)
        throw Exception(QStringLiteral("GetHelper: искомый объект типа TTreeViewHelper не найден"));
    return nullptr;
}

// The database given to the constructor comes first, then the one of the shared data module, asked
// anew on each call; with neither it throws.
TFbDatabase* TTreeViewHelper::Database() const {
    if (FDB) return FDB;
    if (IDMFibInterface* dm = GetDMFibInterface())
        if (TFbDatabase* db = dm->GetFibDB()) return db;
    throw Exception(QStringLiteral("TTreeViewHelper: нет подключения к базе данных"));
}

TCustomIniFile* TTreeViewHelper::Ini() const { return FIni ? FIni : AppIniFile(); }

// An explicit settings name is used as it is. Otherwise the name joins form and tree: a tree
// "Tree1" on a form "FormA" gives "TreeViewHelper.FormA.Tree1". A form without an object name is
// represented by its class name.
QString TTreeViewHelper::SettingsSection() const {
    if (!FSettingsName.isEmpty()) return FSettingsName;
    // The window the tree is in: a top-level one, or the form inside an MDI
    // sub-window (the main window's name would mix every child's lists, and
    // a form not yet placed in its sub-window would read another section).
    QWidget* w = FTree->parentWidget();
    // Stops at a top-level window or at the widget directly inside an MDI sub-window. If the
    // parents run out first, w is null and the form part stays empty.
    while (w && !w->isWindow() && !qobject_cast<QMdiSubWindow*>(w->parentWidget()))
        w = w->parentWidget();
    QString form = w ? (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName())
                     : QString();
    return QStringLiteral("TreeViewHelper.") + form + u'.' + FTree->objectName();
}

// The name under which GenCheckedSQL registers the IDs in a TIDArray and selects them back, so
// both uses have to take it from here.
QString TTreeViewHelper::ListName() const {
    if (!FSettingsName.isEmpty()) return FSettingsName;
    return FTree->objectName().isEmpty() ? QStringLiteral("TreeIDs") : FTree->objectName();
}

// Turning the mode on strips the group boxes and keeps the first check met in tree order. Turning
// it off only changes the flag; groups get their boxes when AddGroup creates them again.
void TTreeViewHelper::SetRadioCheck(bool Value) {
    FRadioCheck = Value;
    if (!Value) return;
    // Keep at most one check.
    bool seen = false;
    FUpdating = true;
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) == nkGroup) {
            // The flags go first: while auto-tristate is set, Qt passes a group's new check state
            // down to its children, and the empty value would reach them.
            n->setFlags(n->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate));
            // An empty check state removes the box itself, which clearing the checkable flag alone
            // does not do.
            n->setData(0, Qt::CheckStateRole, QVariant());
        } else if (IsChecked(n)) {
            if (seen) n->setCheckState(0, Qt::Unchecked);
            seen = true;
        }
    });
    FUpdating = false;
}

int64_t TTreeViewHelper::NodeID(const QTreeWidgetItem* Node) {
    return Node ? Node->data(0, RoleID).toLongLong() : 0;
}

TTreeViewHelper::TNodeKind TTreeViewHelper::NodeKind(const QTreeWidgetItem* Node) {
    return Node ? TNodeKind(Node->data(0, RoleKind).toInt()) : nkItem;
}

bool TTreeViewHelper::IsChecked(const QTreeWidgetItem* Node) { return Node && Node->checkState(0) == Qt::Checked; }

void TTreeViewHelper::Clear() {
    FUpdating = true;
    FTree->clear();
    FUpdating = false;
}

QTreeWidgetItem* TTreeViewHelper::AddGroup(QTreeWidgetItem* Parent, int64_t ID, const QString& Name) {
    auto* n = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FTree);
    n->setText(0, Name);
    n->setData(0, RoleID, qlonglong(ID));
    n->setData(0, RoleKind, int(nkGroup));
    // In radio mode a group has no box, as checking it would check several children at once.
    // Otherwise auto-tristate ties the box to the children in both directions.
    if (!FRadioCheck) {
        n->setFlags(n->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        n->setCheckState(0, Qt::Unchecked);
    }
    return n;
}

QTreeWidgetItem* TTreeViewHelper::AddItem(QTreeWidgetItem* Parent, int64_t ID, const QString& Name,
                                          const QString& Code, const QVariant& Extra) {
    // The previous value is restored and not simply false, because GenerateList holds the flag
    // over many AddItem calls.
    const bool was = FUpdating;
    FUpdating = true;
    auto* n = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FTree);
    n->setText(0, Name);
    n->setText(1, Code);
    n->setData(0, RoleID, qlonglong(ID));
    n->setData(0, RoleKind, int(nkItem));
    // The code is kept as data apart from the shown text; GenCheckedArrays reads it from there.
    n->setData(0, RoleCode, Code);
    if (Extra.isValid()) n->setData(0, RoleExtra, Extra);
    // Without auto-tristate the check of an item does not depend on items nested under it, which
    // the tree of code groups needs.
    n->setFlags((n->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    n->setCheckState(0, Qt::Unchecked);
    FUpdating = was;
    return n;
}

// A null node stands for "no value". Its ID is that of the parent group, so code that compares IDs
// must look at the kind first.
QTreeWidgetItem* TTreeViewHelper::AddNullNode(QTreeWidgetItem* Parent, int64_t ParentID) {
    QTreeWidgetItem* n = AddItem(Parent, ParentID, NullCaption);
    n->setData(0, RoleKind, int(nkNull));
    return n;
}

void TTreeViewHelper::ReadRows(const QString& SQL,
                               const std::function<void(const QList<QVariant>& Row)>& OnRow) const {
    TFbDatabase* db = Database();
    TFbTransaction tr(nullptr, db);
    // A read-only transaction that sees committed rows and does not wait for locks held by others.
    tr.Params = QStringList{QStringLiteral("read"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                            QStringLiteral("read_committed")};
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(SQL);
    q.ExecQuery();
    const int n = q.FieldCount();
    while (!q.Eof()) {
        QList<QVariant> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            Variant v = q.FieldValue(i);
            // SQL nulls become invalid variants, so callers can test isNull(), while toLongLong()
            // gives 0 and toString() an empty string.
            row.append(v.IsEmptyOrNull() ? QVariant() : v.ToQVariant());
        }
        // Rows are handed over one at a time while the query is still open.
        OnRow(row);
        q.Next();
    }
    q.Close();
    tr.Commit();
}

// The base class adds no nodes; derived classes override this and GenerateList calls it.
void TTreeViewHelper::FillList() {}

// Rebuilds the tree and keeps the checks by key. A node that is gone loses its check, and a new
// one starts unchecked.
void TTreeViewHelper::GenerateList() {
    const QStringList keys = CheckedKeys();
    FTree->setUpdatesEnabled(false);
    Clear();
    // Set again after Clear(), which leaves the flag false.
    FUpdating = true;
    try {
        FillList();
    } catch (...) {
        // Both the flag and the repainting must be restored before the exception goes on, or the
        // tree would stay frozen and radio mode would stop working.
        FUpdating = false;
        FTree->setUpdatesEnabled(true);
        throw;
    }
    FUpdating = false;
    CheckKeys(keys);
    FTree->expandAll();
    FTree->setUpdatesEnabled(true);
}

// Visits the descendants of Parent, each node before its children, and not Parent itself; null
// means the whole tree. Visit must not add or remove nodes, since the children are walked by
// index. There is no early stop.
void TTreeViewHelper::ForEach(QTreeWidgetItem* Parent, const std::function<void(QTreeWidgetItem*)>& Visit) const {
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
        for (int i = 0; i < n->childCount(); ++i) {
            QTreeWidgetItem* c = n->child(i);
            Visit(c);
            walk(c);
        }
    };
    walk(Parent ? Parent : FTree->invisibleRootItem());
}

// Counts checked items and null nodes, so the result can exceed the number of IDs that
// GetCheckedIDsArr returns.
int TTreeViewHelper::CheckedCount(QTreeWidgetItem* Parent, bool OnlyEnabled) const {
    int count = 0;
    ForEach(Parent, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) != nkGroup && IsChecked(n) && (!OnlyEnabled || !n->isDisabled())) ++count;
    });
    return count;
}

// A tree without items gives false, not true, which is what "any" is for.
bool TTreeViewHelper::CheckedAll() const {
    bool all = true, any = false;
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) == nkGroup) return;
        any = true;
        all = all && IsChecked(n);
    });
    return any && all;
}

QTreeWidgetItem* TTreeViewHelper::FindNode(bool IsGroup, int64_t ID) const {
    QTreeWidgetItem* found = nullptr;
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        // Null nodes are ruled out because they carry the ID of their parent group. The first
        // match in tree order wins, though the walk goes on to the end.
        if (!found && (NodeKind(n) == nkGroup) == IsGroup && NodeKind(n) != nkNull && NodeID(n) == ID) found = n;
    });
    return found;
}

// IDs of checked items only, in tree order. An ID that occurs at several nodes is returned once;
// for null nodes the caller has to ask NullChecked.
QList<qint64> TTreeViewHelper::GetCheckedIDsArr(QTreeWidgetItem* Parent, bool OnlyEnabled) const {
    QList<qint64> ids;
    QSet<qint64> seen;
    ForEach(Parent, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) == nkItem && IsChecked(n) && (!OnlyEnabled || !n->isDisabled())) {
            const qint64 id = NodeID(n);
            if (!seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
    });
    return ids;
}

QString TTreeViewHelper::GetCheckedIDsAsString(QTreeWidgetItem* Parent, bool OnlyEnabled) const {
    return IDsToString(GetCheckedIDsArr(Parent, OnlyEnabled));
}

// Takes in the captions of null nodes, and equal names are repeated.
QString TTreeViewHelper::GetCheckedNamesAsString(QTreeWidgetItem* Parent, bool OnlyEnabled) const {
    QStringList names;
    ForEach(Parent, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) != nkGroup && IsChecked(n) && (!OnlyEnabled || !n->isDisabled())) names.append(n->text(0));
    });
    return names.join(QStringLiteral(", "));
}

bool TTreeViewHelper::NullChecked(QTreeWidgetItem* Parent) const {
    bool found = false;
    ForEach(Parent, [&](QTreeWidgetItem* n) { found = found || (NodeKind(n) == nkNull && IsChecked(n)); });
    return found;
}

void TTreeViewHelper::SetCheckedAll(QTreeWidgetItem* Parent, bool State) {
    ForEach(Parent, [&](QTreeWidgetItem* n) {
        // Groups are skipped because their tristate box follows from the children.
        if (NodeKind(n) != nkGroup) n->setCheckState(0, State ? Qt::Checked : Qt::Unchecked);
    });
}

// Changes the nodes that match and leaves the others as they are. ID 0 addresses the null nodes,
// whatever ID they store.
void TTreeViewHelper::SetChecked(bool State, int64_t ID) {
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        const TNodeKind k = NodeKind(n);
        if ((k == nkItem && NodeID(n) == ID) || (k == nkNull && ID == 0))
            n->setCheckState(0, State ? Qt::Checked : Qt::Unchecked);
    });
}

// Adds checks without clearing the earlier ones. Parts that are not numbers are passed over: "3;
// x,5" checks 3 and 5.
void TTreeViewHelper::SetChecked(const QString& IDs) {
    static const QRegularExpression sep(QStringLiteral("[,;]"));
    for (const QString& part : IDs.split(sep, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (ok) SetChecked(true, id);
    }
}

// Checks the nodes with this ID and unchecks the other items below Parent; 0 again means the null
// nodes. The flag is held because the walk itself already clears the rest.
void TTreeViewHelper::SetSingleCheck(QTreeWidgetItem* Parent, int64_t ID) {
    FUpdating = true;
    ForEach(Parent, [&](QTreeWidgetItem* n) {
        const TNodeKind k = NodeKind(n);
        if (k == nkGroup) return;
        const bool on = (k == nkItem && NodeID(n) == ID) || (k == nkNull && ID == 0);
        n->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    });
    FUpdating = false;
}

void TTreeViewHelper::SetEnabledAll(bool State) {
    ForEach(nullptr, [&](QTreeWidgetItem* n) { n->setDisabled(!State); });
}

void TTreeViewHelper::SetEnabled(int64_t ID, bool State) {
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) == nkItem && NodeID(n) == ID) n->setDisabled(!State);
    });
}

// Empty text clears all checks, a number becomes the single check, and text that is not a number
// leaves the tree unchanged.
void TTreeViewHelper::SynchronizeFrom(const QString& Code) {
    const QString c = Code.trimmed();
    if (c.isEmpty()) {
        SetCheckedAll(nullptr, false);
        return;
    }
    bool ok = false;
    const qint64 id = c.toLongLong(&ok);
    if (ok) SetSingleCheck(nullptr, id);
}

void TTreeViewHelper::SynchronizeFrom(QLineEdit* Source) {
    if (Source) SynchronizeFrom(Source->text());
}

void TTreeViewHelper::SynchronizeFrom(QComboBox* Source) {
    if (!Source) return;
    if (TComboBoxHelper* h = TComboBoxHelper::GetHelper(Source, false)) {
        const int64_t id = h->GetID();
        // ID 0 is ambiguous: with no current entry it means nothing chosen and clears the tree,
        // with a current entry it is passed as "0" and checks the null nodes.
        SynchronizeFrom(id == 0 && Source->currentIndex() < 0 ? QString() : QString::number(id));
    } else {
        SynchronizeFrom(Source->currentText());
    }
}

void TTreeViewHelper::SynchronizeTo(QLineEdit* Edit) const {
    if (!Edit) return;
    const QList<qint64> ids = GetCheckedIDsArr();
    // The edit can hold only one ID, so none, several, or a checked null node beside the ID gives
    // an empty text.
    Edit->setText(ids.size() == 1 && !NullChecked() ? QString::number(ids.first()) : QString());
}

void TTreeViewHelper::SynchronizeTo(QComboBox* Edit) const {
    if (!Edit) return;
    const QList<qint64> ids = GetCheckedIDsArr();
    // The same rule as for the edit: anything but exactly one ID clears the selection.
    if (ids.size() != 1 || NullChecked()) {
        Edit->setCurrentIndex(-1);
        return;
    }
    if (TComboBoxHelper* h = TComboBoxHelper::GetHelper(Edit, false)) {
        h->SetID(ids.first());
    } else if (QTreeWidgetItem* n = FindNode(false, ids.first())) {
        Edit->setCurrentIndex(Edit->findText(n->text(0)));
    }
}

// The key used to keep checks across a rebuild and in the settings. The prefix separates a null
// node under group 3, "n3", from an item with ID 3, "i3".
QString TTreeViewHelper::NodeKey(const QTreeWidgetItem* Node) {
    return (NodeKind(Node) == nkNull ? QStringLiteral("n") : QStringLiteral("i")) + QString::number(NodeID(Node));
}

QStringList TTreeViewHelper::CheckedKeys() const {
    QStringList keys;
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) != nkGroup && IsChecked(n)) keys.append(NodeKey(n));
    });
    return keys;
}

// Sets the whole state: nodes whose key is not in the list are unchecked. Keys without a node are
// ignored.
void TTreeViewHelper::CheckKeys(const QStringList& Keys) {
    const QSet<QString> set(Keys.begin(), Keys.end());
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        if (NodeKind(n) != nkGroup) n->setCheckState(0, set.contains(NodeKey(n)) ? Qt::Checked : Qt::Unchecked);
    });
}

void TTreeViewHelper::SaveCheckedList() {
    Ini()->WriteString(SettingsSection(), QStringLiteral("Checked"), CheckedKeys().join(u','));
}

void TTreeViewHelper::RestoreCheckedList() {
    TCustomIniFile* ini = Ini();
    // A missing value leaves the checks alone, while a stored empty one unchecks everything.
    if (!ini->ValueExists(SettingsSection(), QStringLiteral("Checked"))) return;
    CheckKeys(ini->ReadString(SettingsSection(), QStringLiteral("Checked"), QString()).split(u',', Qt::SkipEmptyParts));
}

// The sort column and order are stored even when sorting is off; RestoreGrid reads them only when
// it was on.
void TTreeViewHelper::SaveSorting() {
    TCustomIniFile* ini = Ini();
    const QString s = SettingsSection();
    ini->WriteBool(s, QStringLiteral("Sorted"), FTree->isSortingEnabled());
    ini->WriteInteger(s, QStringLiteral("SortColumn"), FTree->header()->sortIndicatorSection());
    ini->WriteInteger(s, QStringLiteral("SortOrder"), int(FTree->header()->sortIndicatorOrder()));
}

void TTreeViewHelper::SaveGrid() {
    TCustomIniFile* ini = Ini();
    const QString s = SettingsSection();
    QStringList widths;
    for (int i = 0; i < FTree->columnCount(); ++i) widths.append(QString::number(FTree->columnWidth(i)));
    ini->WriteString(s, QStringLiteral("Widths"), widths.join(u','));
    SaveSorting();
    SaveCheckedList();
}

void TTreeViewHelper::RestoreGrid() {
    TCustomIniFile* ini = Ini();
    const QString s = SettingsSection();
    const QStringList widths = ini->ReadString(s, QStringLiteral("Widths"), QString()).split(u',', Qt::SkipEmptyParts);
    for (int i = 0; i < widths.size() && i < FTree->columnCount(); ++i) {
        bool ok = false;
        const int w = widths[i].toInt(&ok);
        // A hidden column reports width 0, so a stored "220,0" sets the first column and leaves
        // the second at its own width.
        if (ok && w > 0) FTree->setColumnWidth(i, w);
    }
    if (ini->ValueExists(s, QStringLiteral("Sorted"))) {
        const bool sorted = ini->ReadBool(s, QStringLiteral("Sorted"), false);
        FTree->setSortingEnabled(sorted);
        if (sorted) {
            const int col = ini->ReadInteger(s, QStringLiteral("SortColumn"), 0);
            const int order = ini->ReadInteger(s, QStringLiteral("SortOrder"), 0);
            // The stored column is checked against the present column count. Order 1 is
            // descending, any other value ascending, in line with Qt's own numbering.
            if (col >= 0 && col < FTree->columnCount())
                FTree->sortByColumn(col, order == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }
    RestoreCheckedList();
}

// Without "%s" the expression is a field: "o.id" with IDs 3 and 5 and the null node checked gives
// an "in" list of both, joined by "or" with "o.id is null", in brackets.
QString TTreeViewHelper::GenCheckedSQL(const QString& Expression, TIDArray* IDArray) const {
    const QList<qint64> ids = GetCheckedIDsArr();
    const bool withNull = NullChecked();
    QString inner;
    if (!ids.isEmpty()) {
        if (IDArray) IDArray->Add(ListName(), ids);
        // A long list is replaced by a select from the temporary table, but only when an IDArray
        // was given to carry the IDs there. IDArray receives the list in both cases.
        inner = IDArray && TIDArray::NeedsTempTable(int(ids.size())) ? TempIDsSelect(ListName()) : IDsToString(ids);
    }
    if (Expression.contains(QStringLiteral("%s"))) {
        QString r = Expression;
        // The expression is a template here and the null node plays no part. With no IDs "null" is
        // put in, so a condition like "x in (%s)" stays valid SQL and matches no row.
        return r.replace(QStringLiteral("%s"), inner.isEmpty() ? QStringLiteral("null") : inner);
    }
    // Nothing checked selects no rows.
    if (ids.isEmpty() && !withNull) return QStringLiteral("(1=0)");
    QString cond = ids.isEmpty() ? QString() : Expression + QStringLiteral(" in (") + inner + u')';
    if (withNull) {
        const QString isNull = Expression + QStringLiteral(" is null");
        cond = cond.isEmpty() ? isNull : u'(' + cond + QStringLiteral(" or ") + isNull + u')';
    }
    return cond;
}

// Returns false and keeps the old order when the dialog is not accepted. The tree is not rebuilt
// here; that is left to the OnGroupsOrderChanged handler.
bool TTreeViewHelper::EditGroupsOrder() {
    TEditGroupsOrderForm form(FTree->window());
    form.SetGroups(GroupLevels, GroupsOrder);
    if (form.exec() != QDialog::Accepted) return false;
    GroupsOrder = form.CheckedGroups();
    if (OnGroupsOrderChanged) OnGroupsOrderChanged();
    return true;
}

void TTreeViewHelper::OnItemChanged(QTreeWidgetItem* Item, int Column) {
    // Only a fresh check in column 0 matters. Unchecking passes through, so radio mode allows no
    // check at all as well as one.
    if (FUpdating || Column != 0 || !FRadioCheck || NodeKind(Item) == nkGroup || !IsChecked(Item)) return;
    // Each setCheckState below fires this handler again; the flag makes those calls return at
    // once.
    FUpdating = true;
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        if (n != Item && NodeKind(n) != nkGroup && IsChecked(n)) n->setCheckState(0, Qt::Unchecked);
    });
    FUpdating = false;
}

// ---------------------------------------------------------------------------
// Flat lists

void TTreeViewHelperSQL::FillList() {
    if (FUseNull) AddNullNode(nullptr);
    // The code column is shown only if the query has a third column and at least one row fills it.
    bool withCode = false;
    ReadRows(FSQL, [&](const QList<QVariant>& r) {
        const QString code = r.size() > 2 ? r[2].toString() : QString();
        withCode = withCode || !code.isEmpty();
        AddItem(nullptr, r.value(0).toLongLong(), r.value(1).toString(), code);
    });
    FTree->setColumnHidden(1, !withCode);
}

const char* const TTreeViewHelperStorages::ListSQL =
    "select id, name from orgs where is_storage = 1 order by name";
// The exists test lists each parent organization once, however many storages it has.
const char* const TTreeViewHelperParentOrgs::ListSQL =
    "select o.id, o.name from orgs o where exists (select 1 from orgs s where s.id_parent_org = o.id and "
    "s.is_storage = 1) order by o.name";
const char* const TTreeViewHelperSuppliers::ListSQL =
    "select id, name from orgs where is_in_orgs = 1 order by name";
const char* const TTreeViewHelperClients::ListSQL =
    "select id, name from orgs where is_out_orgs = 1 order by name";
// A null isdisabled counts as enabled, here and in the other queries that test it.
const char* const TTreeViewHelperDBUsers::ListSQL =
    "select id, name from db_users where coalesce(isdisabled, 0) = 0 order by name";
const char* const TTreeViewHelperORGGroups::ListSQL = "select id, name from orgs_groups order by name";
const char* const TTreeViewHelperAssortGroups::ListSQL = "select id, name from assort_groups order by name";

// ---------------------------------------------------------------------------
// Contract types

const char* const TTreeViewHelperOutOrgsContractTypes::GroupsSQL =
    "select id, name from out_orgs_contract_types_gr where coalesce(isdisabled, 0) = 0 order by name";
const char* const TTreeViewHelperOutOrgsContractTypes::TypesSQL =
    "select id, name, id_out_orgs_contract_types_gr from out_orgs_contract_types where coalesce(isdisabled, 0) = 0 "
    "order by name";

void TTreeViewHelperOutOrgsContractTypes::FillList() {
    if (FUseNull) AddNullNode(nullptr);
    // Groups by ID, filled by the first query so that the second one can find the parent of each
    // type.
    QHash<qint64, QTreeWidgetItem*> groups;
    ReadRows(QString::fromUtf8(GroupsSQL), [&](const QList<QVariant>& r) {
        groups.insert(r.value(0).toLongLong(), AddGroup(nullptr, r.value(0).toLongLong(), r.value(1).toString()));
    });
    ReadRows(QString::fromUtf8(TypesSQL), [&](const QList<QVariant>& r) {
        // A type without a group goes to the top level, and so does one whose group the first
        // query left out as disabled, since the lookup then gives null.
        QTreeWidgetItem* parent = r.value(2).isNull() ? nullptr : groups.value(r.value(2).toLongLong());
        AddItem(parent, r.value(0).toLongLong(), r.value(1).toString());
    });
}

// ---------------------------------------------------------------------------
// Document reasons

const char* const TTreeViewHelperDocReasons::ListSQL =
    "select id, name, code, coalesce(is_cash_reason, 0), coalesce(is_in, 0), coalesce(is_out, 0) from doc_reasons "
    "where coalesce(isdisabled, 0) = 0 order by name";

TTreeViewHelperDocReasons::TTreeViewHelperDocReasons(QTreeWidget* Tree, TFbDatabase* DB) : TTreeViewHelper(Tree, DB) {
    // This list offers the null node unless the owner turns it off.
    FUseNull = true;
}

void TTreeViewHelperDocReasons::FillList() {
    if (FUseNull) AddNullNode(nullptr);
    ReadRows(QString::fromUtf8(ListSQL), [&](const QList<QVariant>& r) {
        // Extra: bit 0 till reason, bit 1 incoming, bit 2 outgoing.
        const int flags = (r.value(3).toInt() != 0 ? 1 : 0) | (r.value(4).toInt() != 0 ? 2 : 0) |
                          (r.value(5).toInt() != 0 ? 4 : 0);
        // A till reason that is outgoing gets 1 + 4 = 5. SelectCashReasons and SelectReturnReasons
        // test these bits later.
        AddItem(nullptr, r.value(0).toLongLong(), r.value(1).toString(), r.value(2).toString(), flags);
    });
    FTree->setColumnHidden(1, false);
}

// Sets or clears the till reasons marked outgoing and leaves the other checks as they are. A
// reason with flags 7, both incoming and outgoing, is taken by this method and by
// SelectReturnReasons.
void TTreeViewHelperDocReasons::SelectCashReasons(bool Select) {
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        const int f = n->data(0, RoleExtra).toInt();
        if (NodeKind(n) == nkItem && (f & 1) && (f & 4)) n->setCheckState(0, Select ? Qt::Checked : Qt::Unchecked);
    });
}

// The counterpart for till reasons marked incoming, for example flags 3.
void TTreeViewHelperDocReasons::SelectReturnReasons(bool Select) {
    ForEach(nullptr, [&](QTreeWidgetItem* n) {
        const int f = n->data(0, RoleExtra).toInt();
        if (NodeKind(n) == nkItem && (f & 1) && (f & 2)) n->setCheckState(0, Select ? Qt::Checked : Qt::Unchecked);
    });
}

// ---------------------------------------------------------------------------
// Goods groups

const char* const TTreeViewHelperGoodsGroups::CategoriesSQL = "select id, name from goods_groups_cat order by name";
// The order by code is needed by FillList, which builds the nesting from the order of the rows.
const char* const TTreeViewHelperGoodsGroups::GroupsSQL =
    "select id, name, code, id_goods_groups_cat from goods_groups where coalesce(isdisabled, 0) = 0 "
    "order by code, name";
const QString TTreeViewHelperGoodsGroups::CodeGroupsCaption = QStringLiteral("[Группы на символьных кодах]");

TTreeViewHelperGoodsGroups::TTreeViewHelperGoodsGroups(QTreeWidget* Tree, TFbDatabase* DB)
    : TTreeViewHelper(Tree, DB) {
    NullCaption = QStringLiteral("[Без группы]");
}

// One name per category, such as "GoodsGroups3". It serves as the list name in the TIDArray and as
// the TagValue in the SQL, so the two must stay equal.
QString TTreeViewHelperGoodsGroups::CategoryListName(int64_t CategoryID) {
    return QStringLiteral("GoodsGroups") + QString::number(CategoryID);
}

// Builds one top group per category, then a further one for the groups without a category, nested
// by their codes.
void TTreeViewHelperGoodsGroups::FillList() {
    QHash<qint64, QTreeWidgetItem*> cats;
    ReadRows(QString::fromUtf8(CategoriesSQL), [&](const QList<QVariant>& r) {
        const qint64 id = r.value(0).toLongLong();
        QTreeWidgetItem* c = AddGroup(nullptr, id, r.value(1).toString());
        // Each category has its own null node, meaning goods that have no group within that
        // category.
        if (FUseNull) AddNullNode(c, id);
        cats.insert(id, c);
    });
    QTreeWidgetItem* codes = AddGroup(nullptr, CodeGroupsID, CodeGroupsCaption);
    if (FUseNull) AddNullNode(codes, CodeGroupsID);
    // Code groups come sorted by code: each one goes under the nearest group
    // whose code begins its own.
    QList<QPair<QString, QTreeWidgetItem*>> chain;
    ReadRows(QString::fromUtf8(GroupsSQL), [&](const QList<QVariant>& r) {
        const qint64 id = r.value(0).toLongLong();
        const QString name = r.value(1).toString();
        const QString code = r.value(2).toString().trimmed();
        if (!r.value(3).isNull()) {
            // A group whose category is not in the tree is skipped, unlike a contract type, which
            // moves to the top level.
            if (QTreeWidgetItem* c = cats.value(r.value(3).toLongLong())) AddItem(c, id, name, code);
            return;
        }
        // Without a category and a code there is no place for the group. An empty code would also
        // be a prefix of every other one.
        if (code.isEmpty()) return;
        while (!chain.isEmpty() && !code.startsWith(chain.last().first)) chain.removeLast();
        // The chain holds the path of open prefixes. For 01, 0102, 0103, 02: 0102 goes under 01;
        // 0103 removes 0102 and also goes under 01; 02 empties the chain and goes to the top of
        // the code groups.
        QTreeWidgetItem* parent = chain.isEmpty() ? codes : chain.last().second;
        QTreeWidgetItem* n = AddItem(parent, id, name, code);
        chain.append({code, n});
    });
    FTree->setColumnHidden(1, false);
}

// Collects the checks per category, leaving out categories with none, and the code groups apart
// from them. Given an IDArray, it also registers the IDs of each category.
TTreeViewHelperGoodsGroups::TCheckedArrays TTreeViewHelperGoodsGroups::GenCheckedArrays(TIDArray* IDArray) const {
    TCheckedArrays a;
    QTreeWidgetItem* root = FTree->invisibleRootItem();
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* top = root->child(i);
        if (NodeKind(top) != nkGroup) continue;
        if (NodeID(top) == CodeGroupsID) {
            ForEach(top, [&](QTreeWidgetItem* n) {
                if (!IsChecked(n)) return;
                if (NodeKind(n) == nkNull) a.NullCodeChecked = true;
                else if (NodeKind(n) == nkItem) {
                    // Code groups are collected by code and not by ID, because their condition
                    // compares the code field of the goods.
                    const QString code = n->data(0, RoleCode).toString();
                    if (!code.isEmpty() && !a.Codes.contains(code)) a.Codes.append(code);
                }
            });
            continue;
        }
        TCategoryChecks c;
        c.CategoryID = NodeID(top);
        c.IDs = GetCheckedIDsArr(top);
        c.NullChecked = NullChecked(top);
        if (c.IDs.isEmpty() && !c.NullChecked) continue;
        if (IDArray && !c.IDs.isEmpty()) IDArray->Add(CategoryListName(c.CategoryID), c.IDs);
        a.Categories.append(c);
    }
    return a;
}

// Alternatives within one category are joined by "or", the categories and the code part by "and".
// Goods must therefore satisfy each category that has checks. With nothing checked the result is
// an empty string, not a false condition, so the caller must handle it.
QString TTreeViewHelperGoodsGroups::GenCheckedSQLFromArrays(const TCheckedArrays& Arrays, const QString& GoodsIDField,
                                                            const QString& CodeField, bool NoTempTable,
                                                            TIDArray* IDArray) {
    QStringList parts;
    for (const TCategoryChecks& c : Arrays.Categories) {
        QStringList alt;
        if (!c.IDs.isEmpty()) {
            const QString name = CategoryListName(c.CategoryID);
            if (IDArray && !NoTempTable) IDArray->Add(name, c.IDs);
            // The temporary table is used only for long lists, with an IDArray present and not
            // forbidden by the caller; otherwise the IDs are written into the text.
            if (IDArray && !NoTempTable && TIDArray::NeedsTempTable(int(c.IDs.size())))
                alt.append(GoodsIDField +
                           QStringLiteral(" in (select ggf.id_goods from goods_groups_ref ggf join temp_ids ti on "
                                          "ggf.id_goods_groups = ti.id where ti.TagValue = '") +
                           QuoteSqlText(name) + QStringLiteral("')"));
            else
                alt.append(GoodsIDField +
                           QStringLiteral(" in (select id_goods from goods_groups_ref where id_goods_groups in (") +
                           IDsToString(c.IDs) + QStringLiteral("))"));
        }
        // The null node selects goods that are in no group of this category, so it tests the
        // reference table instead of a null field.
        if (c.NullChecked)
            alt.append(GoodsIDField +
                       QStringLiteral(" not in (select ggr.id_goods from goods_groups_ref ggr join goods_groups gg on "
                                      "ggr.id_goods_groups = gg.id  where gg.id_goods_groups_cat=") +
                       QString::number(c.CategoryID) + u')');
        if (alt.isEmpty()) continue;
        // Brackets only where there are two alternatives, so that "or" does not mix with the outer
        // "and".
        parts.append(alt.size() == 1 ? alt.first() : u'(' + alt.join(QStringLiteral(" or ")) + u')');
    }
    // A checked code matches by prefix: 01 gives like '01%' and so covers 0102 too, even when that
    // node is not checked.
    if (!Arrays.Codes.isEmpty() || Arrays.NullCodeChecked) {
        QStringList alt;
        for (const QString& code : Arrays.Codes)
            alt.append(CodeField + QStringLiteral(" like '") + QuoteSqlText(code) + QStringLiteral("%'"));
        if (Arrays.NullCodeChecked) alt.append(CodeField + QStringLiteral(" is null"));
        parts.append(u'(' + alt.join(QStringLiteral(" or ")) + u')');
    }
    return parts.join(QStringLiteral(" and "));
}

void TTreeViewHelperGoodsGroups::GenCheckedSQLFromArrays(const QString& GoodsIDField, const QString& CodeField,
                                                         QString& Condition, bool NoTempTable,
                                                         TIDArray* IDArray) const {
    // The arrays are built without the IDArray, as the call around it registers the lists itself
    // and does so only when NoTempTable allows it.
    Condition = GenCheckedSQLFromArrays(GenCheckedArrays(nullptr), GoodsIDField, CodeField, NoTempTable, IDArray);
}

void TTreeViewHelperGoodsGroups::GenCheckedSQL(const QString& GoodsIDField, const QString& CodeField,
                                               QString& Condition, TIDArray* IDArray) const {
    // The same condition with temporary tables allowed; they come into use only when an IDArray is
    // given.
    Condition = GenCheckedSQLFromArrays(GenCheckedArrays(nullptr), GoodsIDField, CodeField, false, IDArray);
}
