#pragma once
// Finding :NAME parameters in SQL text.
#include <QString>
#include <QStringList>
#include <vector>

struct TParsedSql {
    QString Sql;            // the text with every parameter replaced by "?"
    QStringList Names;      // distinct parameters in order of first use; "?" gets an empty name
    std::vector<int> Slots; // for each "?" of Sql, in order, its index in Names
};

// Replaces :NAME (letters, digits, "_", "$"; or :"quoted name") by "?".
// Strings, quoted identifiers, comments and the bodies of EXECUTE BLOCK and
// of CREATE/ALTER/RECREATE PROCEDURE, FUNCTION, TRIGGER and PACKAGE (after
// their AS) are left alone: a colon there names a PSQL variable. A name used
// more than once is one parameter (compared without regard to case).
TParsedSql ParseSqlParams(const QString& sql);

// Skips a string, quoted identifier or comment starting at index i of an SQL
// text; returns the index after it, or i when none starts there.
int SqlSkipLexical(const QString& sql, int i);
