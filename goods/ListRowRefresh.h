#pragma once
// The single-row refresh of a list window. A list's statement is written
// once as a template whose WHERE clause holds the marker "@P_ID@": the whole
// list reads it as "true", one row as "<alias>.id=:ID". After a change the
// window reads that one row and puts it into its client table in place of
// reading the whole list again.
#include "core/ClientDataSet.h"
#include "db/znFib.h"

#include <QString>
#include <cstdint>

// The marker a list statement template holds in its WHERE clause.
extern const QString kListRowMarker;

// Template with the marker made "true" (RowID 0: the whole list) or
// "<Alias>.id=:ID" (one row, the parameter ID to be bound to RowID).
// A template without the marker raises: its rows cannot be refreshed.
QString ListStatementFor(const QString& Template, int64_t RowID, const QString& Alias = QStringLiteral("a"));

enum class TListRowChange { None, Deleted, Edited, Appended };

// Puts the one-row read Row (its first row, or none) into List for the row
// of ID: the row is deleted when Row is empty, its values replaced when
// List holds it, appended otherwise. Columns are matched by name; List's
// columns that Row lacks keep their values. List stays on the row (on its
// neighbour after a delete). ID 0 changes nothing.
TListRowChange ApplyListRow(TClientDataSet& List, TDataSet& Row, int64_t ID, const QString& KeyField = QStringLiteral("ID"));

class TStatements;
// Reads the one row of ID by the template (Names/Values: the template's
// other parameters; ID is bound by itself) on the data module's connection
// and puts it into List as ApplyListRow does.
TListRowChange RefreshListRow(TStatements& S, TClientDataSet& List, const QString& Template, const QStringList& Names,
                              const TVariantDynArray& Values, int64_t ID, const QString& Alias = QStringLiteral("a"));
