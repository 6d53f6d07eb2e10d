#pragma once
// Texts the user typed, checked against the column they are looked up in
// before any statement binds them: a text column takes no more characters
// than it declares, an integer column only a whole number in its range, a
// numeric column only a number. The shape of each column is read from the
// database once per run and database (by its connection string).
#include <QString>

class TFbDatabase;
struct TableFieldREC;

// The column Table.Column as the database declares it (letter case of the
// names ignored); false when the database has no such column.
bool CachedColumn(TFbDatabase* DB, const QString& Table, const QString& Column, TableFieldREC& Result);

// The Russian refusal for Text in the column (Caption names the field the
// user typed into), or an empty string when the text fits. Reserve: the
// characters the program adds to the text before binding it (a pattern's "%"). An empty text, or
// a column the database does not have, always fits.
QString ColumnTextError(TFbDatabase* DB, const QString& Table, const QString& Column, const QString& Text,
                        const QString& Caption, int Reserve = 0);
// The same check raising EInputError with that message.
void CheckColumnText(TFbDatabase* DB, const QString& Table, const QString& Column, const QString& Text,
                     const QString& Caption, int Reserve = 0);
// Forgets what was read (after the database's shape changed).
void ClearColumnCache();
