#pragma once
// Yes/no columns of directory lists: a flag shows "V" when set and nothing
// when clear.
#include <QString>

class TDataSet;
class TField;

// The field shows "V" for a value other than 0 and nothing for 0 or null.
void ShowFlagAsV(TField* Field);
// The same for every field of DataSet whose column of Table has the Boolean
// domain TBOOL (the column descriptions of the data module).
void ShowBoolDomainFieldsAsV(TDataSet& DataSet, const QString& Table);
