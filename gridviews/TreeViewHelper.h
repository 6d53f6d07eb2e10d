#pragma once
// Check-box trees of directory entries (storages, suppliers, document
// reasons, goods groups...): a helper attached to a QTreeWidget that fills
// it from the database, reads and sets the checks, keeps them in the local
// settings and turns them into SQL conditions.
//
// Nodes are of three kinds: groups (branches; a group's check follows its
// children), items (the entries, each carrying its 64-bit ID) and "no value"
// nodes (UseNull: the entry for an empty reference). Checks and IDs are read
// from items and "no value" nodes; groups only gather them.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;
class QComboBox;
class QWidget;
class TCustomIniFile;
class TFbDatabase;
class TIDArray;

class TTreeViewHelper : public QObject {
public:
    // Data roles of column 0 of every node.
    enum { RoleID = Qt::UserRole + 1, RoleKind, RoleCode, RoleExtra };
    enum TNodeKind { nkItem = 0, nkGroup = 1, nkNull = 2 };

    // Attaches to the tree (the helper is a child of the tree and dies with it).
    explicit TTreeViewHelper(QTreeWidget* Tree, TFbDatabase* DB = nullptr);
    ~TTreeViewHelper() override;

    // The helper attached to a tree; nullptr or the error
    // "GetHelper: искомый объект типа TTreeViewHelper не найден".
    static TTreeViewHelper* GetHelper(QWidget* Tree, bool ExceptionIfNotFound = true);
    template <class T>
    static T* GetHelperOf(QWidget* Tree, bool ExceptionIfNotFound = true) {
        return dynamic_cast<T*>(GetHelper(Tree, ExceptionIfNotFound));
    }

    QTreeWidget* Tree() const { return FTree; }
    // The database the lists are read from: the one given, else the data module's.
    TFbDatabase* Database() const;
    void SetDatabase(TFbDatabase* DB) { FDB = DB; }
    // The local settings the checks and layout are kept in (default: AppIniFile()).
    TCustomIniFile* Ini() const;
    void SetIni(TCustomIniFile* Ini) { FIni = Ini; }
    // The settings section: "TreeViewHelper." + window class + "." + tree name,
    // or the name set here.
    QString SettingsSection() const;
    void SetSettingsName(const QString& Name) { FSettingsName = Name; }

    // A "no value" node, listed first (its ID is 0).
    bool FUseNull = false;
    bool UseNull() const { return FUseNull; }
    void SetUseNull(bool Value) { FUseNull = Value; }
    QString NullCaption = QStringLiteral("[Не указано]");
    // At most one checked node at a time.
    bool RadioCheck() const { return FRadioCheck; }
    void SetRadioCheck(bool Value);

    // Fills the tree anew (the checks are kept by ID where the node remains).
    virtual void GenerateList();
    // Builds the nodes; GenerateList calls it between clearing and restoring checks.
    virtual void FillList();

    // ---- building nodes
    QTreeWidgetItem* AddGroup(QTreeWidgetItem* Parent, int64_t ID, const QString& Name);
    QTreeWidgetItem* AddItem(QTreeWidgetItem* Parent, int64_t ID, const QString& Name, const QString& Code = QString(),
                             const QVariant& Extra = QVariant());
    QTreeWidgetItem* AddNullNode(QTreeWidgetItem* Parent, int64_t ParentID = 0);
    void Clear();

    // ---- reading the checks (Parent nullptr = the whole tree)
    int CheckedCount(QTreeWidgetItem* Parent = nullptr, bool OnlyEnabled = false) const;
    // True when every item and "no value" node is checked.
    bool CheckedAll() const;
    // The group (IsGroup) or item node with that ID; nullptr when none.
    QTreeWidgetItem* FindNode(bool IsGroup, int64_t ID) const;
    QList<qint64> GetCheckedIDsArr(QTreeWidgetItem* Parent = nullptr, bool OnlyEnabled = false) const;
    QString GetCheckedIDsAsString(QTreeWidgetItem* Parent = nullptr, bool OnlyEnabled = false) const;
    QString GetCheckedNamesAsString(QTreeWidgetItem* Parent = nullptr, bool OnlyEnabled = false) const;
    // True when a "no value" node below Parent is checked.
    bool NullChecked(QTreeWidgetItem* Parent = nullptr) const;

    // ---- setting the checks
    void SetCheckedAll(QTreeWidgetItem* Parent, bool State);
    void SetCheckedAll(bool State) { SetCheckedAll(nullptr, State); }
    void SetChecked(bool State, int64_t ID);
    // Checks every ID of the text (split at "," and ";"; 0 is the "no value" node).
    void SetChecked(const QString& IDs);
    // The node of ID becomes the only checked one below Parent.
    void SetSingleCheck(QTreeWidgetItem* Parent, int64_t ID);
    void SetEnabledAll(bool State);
    void SetEnabled(int64_t ID, bool State = true);

    // ---- following an edit or a combo box holding an ID
    // Checks the node of the code (an ID as text); an empty code clears the checks.
    void SynchronizeFrom(const QString& Code);
    void SynchronizeFrom(QLineEdit* Source);
    void SynchronizeFrom(QComboBox* Source);
    // The edit shows the single checked ID (empty with none or several).
    void SynchronizeTo(QLineEdit* Edit) const;
    // The combo box selects the single checked entry (by its ID helper, else by name).
    void SynchronizeTo(QComboBox* Edit) const;

    // ---- the local settings
    void SaveCheckedList();
    void RestoreCheckedList();
    // Column widths, sorting and the checks.
    void SaveGrid();
    void RestoreGrid();
    void SaveSorting();

    // ---- SQL
    // A condition that Expression is among the checked IDs:
    // Expression + " in (" + IDs + ")", or " in (select ti.id from temp_ids ti
    // where ti.TagValue = '<list>')" when IDArray is given and more than 100 IDs
    // are checked (the list is then added to IDArray under ListName()). A checked
    // "no value" node adds " or " + Expression + " is null". An Expression holding
    // "%s" is a pattern: the IDs (or the sub-select) go at "%s". With nothing
    // checked the condition is "(1=0)".
    virtual QString GenCheckedSQL(const QString& Expression, TIDArray* IDArray = nullptr) const;
    void GenCheckedSQL(const QString& Expression, TIDArray* IDArray, QString& Condition) const {
        Condition = GenCheckedSQL(Expression, IDArray);
    }
    // The name under which the checked IDs go to an ID array.
    virtual QString ListName() const;

    // ---- the group-order window
    // Levels the tree can be grouped by (names); the current order first.
    QStringList GroupLevels;
    QStringList GroupsOrder;
    // Opens the group-order window over GroupLevels; on OK GroupsOrder becomes
    // the checked levels in list order and OnGroupsOrderChanged runs.
    bool EditGroupsOrder();
    std::function<void()> OnGroupsOrderChanged;

    static int64_t NodeID(const QTreeWidgetItem* Node);
    static TNodeKind NodeKind(const QTreeWidgetItem* Node);
    static bool IsChecked(const QTreeWidgetItem* Node);

protected:
    // Runs a select on Database() in a read transaction of its own; each row's
    // values go to OnRow.
    void ReadRows(const QString& SQL, const std::function<void(const QList<QVariant>& Row)>& OnRow) const;
    // Visits every node below Parent (all levels).
    void ForEach(QTreeWidgetItem* Parent, const std::function<void(QTreeWidgetItem*)>& Visit) const;
    // The key of a node in the saved check list: "i<ID>", "n<parent ID>".
    static QString NodeKey(const QTreeWidgetItem* Node);
    QStringList CheckedKeys() const;
    void CheckKeys(const QStringList& Keys);

    QTreeWidget* FTree = nullptr;
    TFbDatabase* FDB = nullptr;
    TCustomIniFile* FIni = nullptr;
    QString FSettingsName;
    bool FRadioCheck = false;
    bool FUpdating = false;

private:
    void OnItemChanged(QTreeWidgetItem* Item, int Column);
};

// A flat list read by one select of "id, name" (an optional third column is
// the code).
class TTreeViewHelperSQL : public TTreeViewHelper {
public:
    TTreeViewHelperSQL(QTreeWidget* Tree, const QString& SQL, TFbDatabase* DB = nullptr)
        : TTreeViewHelper(Tree, DB), FSQL(SQL) {}
    QString SQL() const { return FSQL; }
    void FillList() override;

protected:
    QString FSQL;
};

// ---- the ready trees

// Storages (orgs flagged as storages).
class TTreeViewHelperStorages : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperStorages(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

// Head enterprises: the organisations that own storages (conditions go on id_parent_org).
class TTreeViewHelperParentOrgs : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperParentOrgs(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

class TTreeViewHelperSuppliers : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperSuppliers(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

class TTreeViewHelperClients : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperClients(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

class TTreeViewHelperDBUsers : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperDBUsers(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

// Organisation groups; UseNull adds the node for organisations without a group.
class TTreeViewHelperORGGroups : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperORGGroups(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

class TTreeViewHelperAssortGroups : public TTreeViewHelperSQL {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperAssortGroups(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelperSQL(Tree, QString::fromUtf8(ListSQL), DB) {}
};

// Client contract types under their groups (types without a group at the top).
class TTreeViewHelperOutOrgsContractTypes : public TTreeViewHelper {
public:
    static const char* const GroupsSQL;
    static const char* const TypesSQL;
    explicit TTreeViewHelperOutOrgsContractTypes(QTreeWidget* Tree, TFbDatabase* DB = nullptr)
        : TTreeViewHelper(Tree, DB) {}
    void FillList() override;
};

// Document reasons, with the "no value" node by default.
class TTreeViewHelperDocReasons : public TTreeViewHelper {
public:
    static const char* const ListSQL;
    explicit TTreeViewHelperDocReasons(QTreeWidget* Tree, TFbDatabase* DB = nullptr);
    void FillList() override;
    // Ticks (or clears) the reasons of till sales: till reasons of outgoing documents.
    void SelectCashReasons(bool Select = true);
    // Ticks (or clears) the reasons of till returns: till reasons of incoming documents.
    void SelectReturnReasons(bool Select = true);
};

// Goods groups: each category is a branch of its groups, the code groups
// (no category) sit under "[Группы на символьных кодах]", nested by code.
// UseNull adds, under each category, the node of goods without a group of it,
// and under the code groups the node of goods without a code.
class TTreeViewHelperGoodsGroups : public TTreeViewHelper {
public:
    static const char* const CategoriesSQL;
    static const char* const GroupsSQL;
    static const QString CodeGroupsCaption;  // "[Группы на символьных кодах]"
    static constexpr int64_t CodeGroupsID = 0;

    explicit TTreeViewHelperGoodsGroups(QTreeWidget* Tree, TFbDatabase* DB = nullptr);
    void FillList() override;

    // One category's part of the condition, before it becomes SQL.
    struct TCategoryChecks {
        int64_t CategoryID = 0;
        QList<qint64> IDs;     // checked groups
        bool NullChecked = false;  // "goods without a group of the category"
    };
    struct TCheckedArrays {
        QList<TCategoryChecks> Categories;
        QStringList Codes;     // checked code groups
        bool NullCodeChecked = false;
    };
    // The checked groups per category (with their lists added to IDArray
    // under "GoodsGroups<category>") and the checked codes.
    TCheckedArrays GenCheckedArrays(TIDArray* IDArray = nullptr) const;
    // The condition selecting the goods of the checked groups: per category
    // GoodsIDField + " in (select id_goods from goods_groups_ref where
    // id_goods_groups in (" + IDs + "))" (through temp_ids above 100 IDs unless
    // NoTempTable or no IDArray), "or" the goods without a group of the
    // category; the code groups as "(" + CodeField + " like 'code%' or ...)";
    // the parts joined by " and ". Empty when nothing is checked.
    static QString GenCheckedSQLFromArrays(const TCheckedArrays& Arrays, const QString& GoodsIDField,
                                           const QString& CodeField, bool NoTempTable, TIDArray* IDArray);
    void GenCheckedSQLFromArrays(const QString& GoodsIDField, const QString& CodeField, QString& Condition,
                                 bool NoTempTable, TIDArray* IDArray) const;
    void GenCheckedSQL(const QString& GoodsIDField, const QString& CodeField, QString& Condition,
                       TIDArray* IDArray = nullptr) const;
    using TTreeViewHelper::GenCheckedSQL;
    static QString CategoryListName(int64_t CategoryID);
};
