/*
 * Supplies the users query with the password column left out, and gives users and user groups the
 * same default filter on disabled rows.
 */
#include "refbooks/RefElementUsers.h"

tk5RefElementusers::tk5RefElementusers(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }

void tk5RefElementusers::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

// The whole name is compared, without regard to case or outer blanks: " pass " is hidden, but a
// column named PASSPORT would not be.
bool UsersColumnHidden(const QString& Column) {
    return Column.trimmed().compare(QLatin1String("PASS"), Qt::CaseInsensitive) == 0;
}

QString tk5RefElementusers::SQLText() {
    QStringList cols;
    for (const TableFieldREC& f : DMI()->GetFields(TableName()))
        if (!UsersColumnHidden(f.FieldName)) cols << QStringLiteral("a.") + f.FieldName.trimmed();
    // Keeps the statement valid when no column is left, since the text that follows starts with a
    // comma.
    if (cols.isEmpty()) cols << QStringLiteral("a.ID");
    // The left join keeps users who have no group; their group name and admins are null.
    return QStringLiteral("select ") + cols.join(u',') +
           QStringLiteral(",b.name as name_users_groups,b.admins  from ") + TableName() +
           QStringLiteral(" a  left join db_users_groups b on a.id_db_users_groups = b.id");
}

tk5RefElementUserGroups::tk5RefElementUserGroups(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}

void tk5RefElementUserGroups::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}
