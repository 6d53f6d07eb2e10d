// The program's users (DB_USERS) and their groups (DB_USERS_GROUPS). A
// group decides its users' rights; its rules are kept by the access-rule
// editor of the settings library.
#pragma once
#include "refbooks/RefElement.h"

class tk5RefElementusers : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementusers(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("DB_USERS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:USERS"); }
    // The users with their group's name and administrators flag. The stored
    // password is never read into lists or values: the edit form writes a
    // new one only when one is typed.
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditUsersForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefUsersForm"); }
};

class tk5RefElementUserGroups : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementUserGroups(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("DB_USERS_GROUPS"); }
    QString EditRightKey() const override { return QStringLiteral("УСТАНОВКИ:ПРАВА ДОСТУПА"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditUserGroupsForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("Tk5RefUserGroupsForm"); }
};

// Columns of a table never read into lists or values.
bool UsersColumnHidden(const QString& Column);
