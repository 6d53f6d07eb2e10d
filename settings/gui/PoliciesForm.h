#pragma once
// The editor of a user group's access rules, "Редактор правил доступа группы
// пользователей": the tree of registered keys; a key with a check box is
// ticked by the group's rule in DB_POLICIES or, without one, by its default;
// a key registered without checking is a heading. Siblings are ordered by
// their order number, then by key without regard to case. Saving writes a
// rule for every key whose box was changed and reloads the group's rules.
#include <QDialog>
#include <QHash>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QPushButton;
class TFbDatabase;

class TPoliciesForm : public QDialog {
    Q_OBJECT
public:
    TPoliciesForm(int64_t GroupID, TFbDatabase* DB, QWidget* Parent = nullptr);

    // The node of a key (normalised), nullptr when none.
    QTreeWidgetItem* FindKeyItem(const QString& Key) const;
    // Saves the changed boxes into DB_POLICIES.
    void Save();

    QTreeWidget* TreeView;
    QLabel* LabelGroup;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;

private:
    void Build();
    int64_t m_group;
    TFbDatabase* m_db;
    QHash<QString, QTreeWidgetItem*> m_items;  // key -> node
    QHash<QString, bool> m_loaded;             // key -> state shown at load
};

// Shows the editor modally for the group on the database (nullptr: the data
// module's). True when the rules were saved.
bool ShowPoliciesForm(int64_t GroupID, TFbDatabase* DB = nullptr);
