#pragma once
// Database variables: one row of DB_VARS with one column per variable, and
// the free-form name/value rows of DB_VARS_EXTENDED for the rest.
#include "core/Variant.h"
#include "db/FbClient.h"

// The value of the variable Name: the DB_VARS column of that name when the
// table has one (the name is checked against the metadata, never pasted
// into SQL unchecked), else the DB_VARS_EXTENDED row; Empty when there is
// none. Runs in the given transaction or in a read transaction of its own.
Variant GET_DB_VARS(TFbDatabase* DB, const QString& Name, TFbTransaction* Transaction = nullptr);
inline Variant GET_FIB_DB_VARS(TFbDatabase* DB, const QString& Name) { return GET_DB_VARS(DB, Name); }
// Stores the variable: the DB_VARS column when there is one, else the
// DB_VARS_EXTENDED row (inserted or updated). Commits its own transaction
// unless one is given.
void SET_DB_VARS(TFbDatabase* DB, const QString& Name, const Variant& Value, TFbTransaction* Transaction = nullptr);
// The DB_VARS column of that name as the metadata spells it, "" when none.
QString DbVarsColumn(TFbDatabase* DB, const QString& Name, TFbTransaction* Transaction = nullptr);
// The database's own identity: a GUID made once and kept among the database
// variables, so that files a workstation keeps for one database (the till's
// unsaved receipt) are told apart from those of another.
QString DatabaseIdentity(TFbDatabase* DB);
// Where the database lives, as "server|file": the server as the connection
// names it (lower case, without the default port; empty for this machine,
// whether reached through the embedded engine or its own server) and the
// file as the server knows it. A copy or a restored backup keeps the
// identity above but lives elsewhere.
QString DatabasePlace(TFbDatabase* DB);
