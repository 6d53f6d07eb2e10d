#pragma once
// The users and user-groups directories: the user card with its password,
// the group card, the list "Список пользователей" with a group filter and
// the list "Группы пользователей" from which a group's access rules are
// edited.
#include "refbooks/gui/RefEditForm.h"
#include "refbooks/gui/RefForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class TznComboEdit;

class TEditUsersForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditUsersForm(QWidget* Parent);
    // The password field starts empty: a stored password is never shown.
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // A typed password is stored as its hash; "Без пароля" stores the empty
    // text; an untouched field keeps the stored value (a new user: none).
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    QLineEdit* EditPass;
    QCheckBox* CheckShowPass;
    QCheckBox* CheckNoPass;
};

class TEditUserGroupsForm : public TRefEditForm {
    Q_OBJECT
public:
    explicit TEditUserGroupsForm(QWidget* Parent);
};

class Tk5RefUsersForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit Tk5RefUsersForm(QObject* Owner = nullptr);
    // Opens the access-rule editor of the chosen group.
    void EditGroupProperties();
    TznComboEdit* EditGroup;
    QPushButton* BtnEditProperties;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void TableAfterOpen(TDataSet& DataSet) override;
};

class Tk5RefUserGroupsForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit Tk5RefUserGroupsForm(QObject* Owner = nullptr);
    // Opens the access-rule editor of the current group.
    void EditProperties();
    QAction* ActionEditProperties;

protected:
    const QMetaObject* GetElementClass() override;
    void TableAfterOpen(TDataSet& DataSet) override;
    void TableAfterScroll(TDataSet& DataSet) override;
};

// The editor of a group's rules (ShowPoliciesForm by default; tests replace it).
void SetGroupRulesEditor(std::function<void(int64_t GroupID)> Editor);

// Registers the windows of the users directories.
void RegisterUsersRefForms();
