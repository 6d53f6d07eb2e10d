/*
 * Reads and writes named database variables, kept either as columns of DB_VARS or as rows of
 * DB_VARS_EXTENDED. DbVarsColumn looks the name up in the metadata, and its answer steers
 * GET_DB_VARS and SET_DB_VARS to one store or the other. Queries run inside a TxScope, so a caller
 * can bring a transaction of its own. DatabaseIdentity and DatabasePlace tell databases apart, the
 * first by a stored GUID, the second by server and file.
 */
#include "db/DbVars.h"

#include "core/DatabaseError.h"
#include "core/VarUtils.h"

#include <QUuid>

#include <memory>

namespace {
// A transaction to run in: the given one, or a new one that the caller ends.
struct TxScope {
    TFbTransaction* tr = nullptr;
    std::unique_ptr<TFbTransaction> own;
    TxScope(TFbDatabase* DB, TFbTransaction* given, bool write)
    {
        // A given transaction is started if needed, but write has no effect on it and done() does
        // not commit it.
        if (given) {
            tr = given;
            if (!tr->Active()) tr->StartTransaction();
            return;
        }
        own = std::make_unique<TFbTransaction>(nullptr, DB);
        own->SetParams(write, false, false);
        own->StartTransaction();
        tr = own.get();
    }
    void done()
    {
        if (own && own->Active()) own->Commit();
    }
};

// Column names cannot be bound as parameters, so they are quoted with inner quotes doubled: a"b
// becomes "a""b". Quoted names are case-sensitive, hence the need for the exact spelling from
// DbVarsColumn.
QString quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
}  // namespace

QString DbVarsColumn(TFbDatabase* DB, const QString& Name, TFbTransaction* Transaction)
{
    const QString wanted = Name.trimmed();
    // The limit matches the cast to varchar(63) below. A longer name counts as no column, so its
    // variable is looked for in DB_VARS_EXTENDED.
    if (wanted.isEmpty() || wanted.size() > 63) return QString();
    TxScope s(DB, Transaction, false);
    TFbQuery q(nullptr, s.tr);
    q.SetSQL(QStringLiteral("select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = 'DB_VARS' "
                            "and upper(trim(rdb$field_name)) = cast(:NAME as varchar(63))"));
    q.SetParamByName(QStringLiteral("NAME"), wanted.toUpper());
    q.ExecQuery();
    const QString col = q.Eof() ? QString() : AsString(q.FieldValue(0));
    q.Close();
    s.done();
    return col;
}

Variant GET_DB_VARS(TFbDatabase* DB, const QString& Name, TFbTransaction* Transaction)
{
    const QString col = DbVarsColumn(DB, Name, Transaction);
    TxScope s(DB, Transaction, false);
    TFbQuery q(nullptr, s.tr);
    if (!col.isEmpty()) {
        q.SetSQL(QStringLiteral("select ") + quoteIdent(col) + QStringLiteral(" from DB_VARS"));
    } else {
        q.SetSQL(QStringLiteral("select FVALUE from DB_VARS_EXTENDED where NAME = :NAME"));
        q.SetParamByName(QStringLiteral("NAME"), Name.trimmed());
    }
    q.ExecQuery();
    const Variant v = q.Eof() ? Variant() : q.FieldValue(0);
    q.Close();
    s.done();
    return v;
}

void SET_DB_VARS(TFbDatabase* DB, const QString& Name, const Variant& Value, TFbTransaction* Transaction)
{
    const QString col = DbVarsColumn(DB, Name, Transaction);
    TxScope s(DB, Transaction, true);
    TFbQuery q(nullptr, s.tr);
    if (!col.isEmpty()) {
        q.SetSQL(QStringLiteral("update DB_VARS set ") + quoteIdent(col) + QStringLiteral(" = :FVALUE"));
        q.SetParamByName(QStringLiteral("FVALUE"), Value);
    } else {
        q.SetSQL(QStringLiteral("update or insert into DB_VARS_EXTENDED (NAME, FVALUE) values (:NAME, :FVALUE) matching (NAME)"));
        q.SetParamByName(QStringLiteral("NAME"), Name.trimmed());
        // These rows hold text whatever type came in. Null or empty is stored as NULL, which
        // DatabaseIdentity reads as not set.
        q.SetParamByName(QStringLiteral("FVALUE"), Value.IsEmptyOrNull() ? Variant::Null() : Variant(AsString(Value)));
    }
    q.ExecQuery();
    s.done();
}

QString DatabaseIdentity(TFbDatabase* DB)
{
    const QString name = QStringLiteral("DATABASE_GUID");
    const auto read = [&] {
        const Variant v = GET_DB_VARS(DB, name);
        return v.IsEmptyOrNull() ? QString() : AsString(v).trimmed();
    };
    QString id = read();
    if (!id.isEmpty())
        return id;
    // Made once; a workstation that makes it at the same moment keeps the first.
    try {
        TxScope s(DB, nullptr, true);
        TFbQuery q(nullptr, s.tr);
        // RDB$DATABASE has exactly one row, so the select yields one row to insert, or none when
        // the name is already there.
        q.SetSQL(QStringLiteral("insert into DB_VARS_EXTENDED (NAME, FVALUE) select :NAME, :FVALUE from RDB$DATABASE "
                                "where not exists (select 1 from DB_VARS_EXTENDED where NAME = :NAME1)"));
        q.SetParamByName(QStringLiteral("NAME"), name);
        q.SetParamByName(QStringLiteral("NAME1"), name);
        q.SetParamByName(QStringLiteral("FVALUE"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        q.ExecQuery();
        s.done();
    } catch (const EDatabaseError& e) {
        // The not exists test cannot see another connection's uncommitted row, so two may insert
        // at once. The loser gets one of these errors, and the read() below uses a new transaction
        // that can see the winner's committed row.
        if (!e.HasCode(FbCodes::UniqueKeyViolation) && !e.IsLockConflict())
            throw;
    }
    return read();
}

QString DatabasePlace(TFbDatabase* DB)
{
    // The server as the connection names it: "host:file", "host/port:file"
    // (a colon at the second place is a drive letter of a local file).
    const QString name = DB->DatabaseName.trimmed();
    // Server/3050:C:\shop.fdb splits at its first colon and ends as host server and file
    // C:\shop.fdb. C:\shop.fdb alone has the colon at index 1, so the host is empty. A port other
    // than 3050 stays part of the host.
    const qsizetype colon = name.indexOf(u':');
    QString host = colon > 1 ? name.left(colon).trimmed().toLower() : QString();
    QString file = colon > 1 ? name.mid(colon + 1).trimmed() : name;
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0 && host.mid(slash + 1) == QLatin1String("3050")) host.truncate(slash);
    // The embedded engine and the server of this machine open the same files.
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
        host == QLatin1String("[::1]"))
        host.clear();
    // The file as the server itself knows it (an alias or a relative name resolved).
    try {
        TxScope s(DB, nullptr, false);
        TFbQuery q(nullptr, s.tr);
        q.SetSQL(QStringLiteral("select mon$database_name from mon$database"));
        q.ExecQuery();
        if (!q.Eof()) {
            const QString own = AsString(q.FieldValue(0)).trimmed();
            if (!own.isEmpty()) file = own;
        }
        q.Close();
        s.done();
    } catch (const EDatabaseError&) {
        // Without the monitoring tables the name the connection gave stands.
    }
    return host + u'|' + file;
}
