#pragma once
// SQL text helpers: named comment blocks that list windows rewrite, database
// connection strings, [name] references, select-list lookups, field-record
// lookups, memo display handlers and small object helpers.
#include "db/znDBMeta.h"

#include <QString>
#include <initializer_list>

class TField;
class TDataSet;

// Named blocks: the text between "/*NAME*/" (name without regard to case)
// and the next "/**/".
bool SQLCommentBlockExists(const QString& SQL, const QString& Name);
QString GetSQLCommentBlock(const QString& SQL, const QString& Name);
QString ReplaceSQLCommentBlock(const QString& SQL, const QString& Name, const QString& NewText);

// A bare "*.fdb" name is taken from the program's folder; others unchanged.
QString ExpandDatabaseFileName(const QString& FileName);
// Server + ":" + the expanded file name, or the file name alone.
QString MakeDatabaseConnectString(const QString& Server, const QString& FileName);
// The server part of a connect string ("host" or "host/port" before the
// first ":"), empty for a file on this machine (a drive letter is no server).
QString DatabaseServerOf(const QString& ConnectString);
// The names written in [brackets], joined by ";".
QString GetBracketedNames(const QString& Text);

// The expression behind a result column of a select statement ("d.summa"
// for SUMMA in "select d.summa from docs d"); empty when there is none.
QString SqlSelectItemExpression(const QString& SQL, const QString& FieldName);
// The alias (else the name) of the first table or procedure of the top-level
// FROM clause; empty when there is none.
QString SqlFirstSourceAlias(const QString& SQL);
// The condition of the main (top-level) WHERE clause, without the word
// WHERE; empty when there is none.
QString SqlMainWhereClause(const QString& SQL);
// SQL with the condition of the main WHERE clause replaced by Condition; a
// select without one gets " where " + Condition before its GROUP BY, HAVING,
// PLAN, UNION, ORDER BY or ROWS (or at the end). An empty Condition drops
// the clause.
QString ReplaceSqlMainWhereClause(const QString& SQL, const QString& Condition);
// The expression list of the main ORDER BY clause; empty when there is none.
QString SqlOrderByClause(const QString& SQL);
// SQL with the main ORDER BY list replaced by Order (appended as
// " ORDER BY " + Order when there is none; an empty Order drops the clause).
QString ReplaceSqlOrderByClause(const QString& SQL, const QString& Order);
// The alias under which TableName stands in the top-level FROM list (joins
// included): the alias, or the name itself when it has none; empty when the
// table is not in the list.
QString SqlTableAlias(const QString& SQL, const QString& TableName);

TableFieldREC FindTableFieldRec(const TableFieldARR& Fields, const QString& FieldName);
bool TableFieldExists(const TableFieldARR& Fields, const QString& FieldName);

// Blob fields show their full text (Full) or the default "(MEMO)" form.
void SetBlobDisplayValues(TDataSet* DataSet, bool Full);

// Text handlers of memo fields (assign to TField::OnGetText).
class TClassMemoTExt : public TObject {
public:
    // One line: every CR and LF shown as a blank.
    static void TableMemoFieldNoCRGetText(TField& Sender, QString& Text, bool DisplayText);
    static void TableMemoFieldWithCRGetText(TField& Sender, QString& Text, bool DisplayText);
    TClassMemoTExt* GetSelf() { return this; }
};

// Message-beep type of a sound choice 1..5; -1 (simple beep) otherwise.
int SoundIndexToBeepType(int Index);
inline TObject* GetSelfObject(TObject* Obj) { return Obj; }
int ObjectInArrayIndex(const TObject* Obj, std::initializer_list<const TObject*> Objects);
inline bool ObjectInArray(const TObject* Obj, std::initializer_list<const TObject*> Objects) {
    return ObjectInArrayIndex(Obj, Objects) >= 0;
}
// Index of the first class among Classes... that Component is (or descends from); -1 when none.
template <class... Classes>
int InheritsFromAnyIndex(const TObject* Component) {
    int index = 0, found = -1;
    ((found < 0 && dynamic_cast<const Classes*>(Component) ? found = index : 0, ++index), ...);
    return found;
}
template <class... Classes>
bool InheritsFromAny(const TObject* Component) {
    return InheritsFromAnyIndex<Classes...>(Component) >= 0;
}
