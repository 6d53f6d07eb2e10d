#pragma once
// The query side of the directory window: the predefined filter actions of
// its "Фильтр" menu, and the building of the list statement from the
// element's SQL, the search text, the checked filter actions, the conditions
// handed over by a calling element, the ordering and the one-row mode.
#include <QString>
#include <QStringList>
#include <vector>

class TFbDatabase;
class TznRefElement;

struct TFilterAction {
    QString Name, Caption, Condition;  // field names of Condition in [brackets]
};
// The 45 predefined actions, in menu order.
const std::vector<TFilterAction>& RefFilterActions();
const TFilterAction* FindRefFilterAction(const QString& Name);
// Names of older settings mapped to current ones; others pass unchanged.
QString NormalizeFilterActionName(const QString& Name);

// The condition of the checked actions (menu order), each in parentheses,
// joined by " and ", with the bracketed field names replaced by their
// expressions in SQL; empty when none is checked.
QString RefFilterMacro(const QString& SQL, const QStringList& CheckedNames);

// The search text checked against the column it is searched in (the table
// of Element, the column of SearchField after its alias) before the list is
// read: a text that cannot fit the pattern raises EInputError naming the field.
void CheckSearchText(TFbDatabase* DB, TznRefElement* Element, const QString& SearchField, const QString& SearchText);
// Sets the macro and the parameter "sub_text" of Element from a search text.
void PrepareSearchMacro(TznRefElement* Element, const QString& SearchField, const QString& SearchText);
// The LIKE pattern of a search text: upper-cased, blanks as "%", "%" at both ends.
QString SearchPattern(const QString& SearchText);

// Builds the list statement from SQL (the text of the previous read):
// one-row mode, the calling element's filter parameters, the macros of
// Element, and the ordering (OrderExpression; empty: none).
QString PrepareRefQuery(const QString& SQL, TznRefElement* Element, TznRefElement* Caller,
                        const QString& OrderExpression);
// The detail statement: SQLDetail, or the default over TableNameDetail.
QString RefDetailSQL(TznRefElement* Element, const QString& CurrentSQLDetail);

// Whether the row ID of the element's directory passes every named filter
// action (none named: whether the row exists).
bool RefIDPassesFilterActions(TznRefElement* Element, int64_t ID, const QStringList& Actions);
