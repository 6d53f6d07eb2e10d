/*
 * Keeps ini-style settings in a database table, one row per section and key. The constructor
 * checks and quotes the table name, builds two transactions and prepares the statements for
 * reading and writing one key. Reads run in FTRRead and end with its commit; writes start FTRWrite
 * if needed, run one statement and commit, or roll back and rethrow. Names go through up() before
 * they reach SQL as parameters, so lookups and writes agree on spelling. The prepared queries and
 * both transactions are shared by the methods, so calls on one object must not overlap.
 */
#include "settings/DBIniStores.h"

#include "core/StringList.h"
#include "core/VarUtils.h"

namespace {
QString up(const QString& s) { return s.toUpper(); }
}  // namespace

// A table name cannot be an SQL parameter, so it is matched against the metadata and quoted before
// it is joined into a statement. For " ini " and a table INI the result is "INI" in double quotes;
// a quote inside a name is doubled. A null database or an unknown name raises.
QString CheckedTableName(TFbDatabase* DB, const QString& Name)
{
    if (!DB) throw EDatabaseError(QStringLiteral("Нет подключения к базе данных"));
    const QString wanted = Name.trimmed();
    for (const QString& t : DB->TableNames()) {
        if (t.compare(wanted, Qt::CaseInsensitive) == 0 || t == wanted) {
            QString q = t;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            return QLatin1Char('"') + q + QLatin1Char('"');
        }
    }
    throw EDatabaseError(QStringLiteral("Таблица не найдена: ") + Name);
}

TFbDBIniFileBase::TFbDBIniFileBase(TFbDatabase* DB, const QString& FileName, bool CloseBeforeRead)
    : TDBIniFile(FileName), FDB(DB), m_closeBeforeRead(CloseBeforeRead)
{
    m_table = CheckedTableName(DB, FileName);
    // FTRRead is the root owner: FTRWrite and the two prepared queries are created under it and
    // must not be deleted separately.
    FTRRead = std::make_unique<TFbTransaction>(nullptr, DB);
    FTRRead->SetName(QStringLiteral("trread_ini"));
    FTRRead->Params = QStringList{QStringLiteral("read"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                                  QStringLiteral("read_committed")};
    FTRRead->AutoStart = true;
    FTRWrite = new TFbTransaction(FTRRead.get(), DB);
    FTRWrite->SetName(QStringLiteral("trwrite_ini"));
    FTRWrite->Params = QStringList{QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                                   QStringLiteral("read_committed")};

    FQueryReadKey = new TFbQuery(FTRRead.get(), FTRRead.get());
    FQueryReadKey->SetSQL(QStringLiteral("select id,fvalue from ") + m_table +
                          QStringLiteral(" where fsection = :FSECTION and ident = :FIDENT"));
    FQueryReadKey->StartTransaction = true;

    FQueryUpdateKey = new TFbQuery(FTRRead.get(), FTRWrite);
    // One round trip does insert or update. The row's ID is looked up first; an existing row is
    // updated only if its value differs, with null compared as a value, and a missing row is
    // inserted. Section plus key must be unique, since a second match makes the select into
    // variables fail. The declared lengths limit names to 300 and values to 8000 characters.
    FQueryUpdateKey->SetSQL(
        QStringLiteral("execute block (FSECTION VARCHAR(300) = :FSECTION,FIDENT VARCHAR(300) = :FIDENT, FVALUE "
                       "VARCHAR(8000) = :FVALUE) as  declare variable ID1 TID; declare variable FVALUE1 VARCHAR(8000); "
                       "begin    select ID,FVALUE from ") +
        m_table +
        QStringLiteral(" where FSECTION = :FSECTION and IDENT = :FIDENT into :ID1,:FVALUE1;"
                       "   if( ID1 is not null) then    begin     if(FVALUE1 is distinct from FVALUE) then update ") +
        m_table +
        QStringLiteral(" set FVALUE = :FVALUE where id = :ID1;   end   else insert into ") + m_table +
        QStringLiteral(" (FSECTION,IDENT,FVALUE) values (:FSECTION,:FIDENT,:FVALUE); end;"));
    FQueryUpdateKey->StartTransaction = true;
    // The two hot statements are prepared once, for the store's whole life.
    FTRRead->StartTransaction();
    FTRWrite->StartTransaction();
    FQueryReadKey->Prepare();
    FQueryUpdateKey->Prepare();
    FTRWrite->Commit();
    FTRRead->Commit();
}

TFbDBIniFileBase::~TFbDBIniFileBase()
{
    // The read transaction frees the write transaction and the queries;
    // nothing is pending, so a lost connection must not raise here.
    try {
        if (FTRRead && FTRRead->Active()) FTRRead->Commit();
    } catch (...) {
    }
    FTRRead.reset();
}

void TFbDBIniFileBase::startWrite()
{
    if (!FTRWrite->Active()) FTRWrite->StartTransaction();
}

void TFbDBIniFileBase::commitWrite()
{
    try {
        FTRWrite->Commit();
    } catch (...) {
        // After a failed commit the transaction may still be active. Rolling it back lets the next
        // startWrite() begin afresh instead of joining the failed work.
        if (FTRWrite->Active()) FTRWrite->Rollback();
        throw;
    }
}

bool TFbDBIniFileBase::DBReadKey(const QString& Section, const QString& Ident, QString& Value)
{
    // Counted before the query runs, so a lookup that raises counts too; section listings do not.
    ++m_dbReads;
    if (m_closeBeforeRead || FQueryReadKey->Open()) FQueryReadKey->Close();
    // An earlier read that raised can leave the transaction active; it is then reused.
    if (!FTRRead->Active()) FTRRead->StartTransaction();
    FQueryReadKey->SetParamByName(QStringLiteral("FSECTION"), up(Section));
    FQueryReadKey->SetParamByName(QStringLiteral("FIDENT"), up(Ident));
    FQueryReadKey->ExecQuery();
    const bool found = !FQueryReadKey->Eof();
    // A missing row gives an empty Value, so the returned flag is what tells it from a stored
    // empty one.
    Value = found ? AsString(FQueryReadKey->FieldByName(QStringLiteral("FVALUE"))) : QString();
    FQueryReadKey->Close();
    // A read-committed read transaction sees what others commit; ending it
    // keeps no snapshot or resources open between reads.
    FTRRead->Commit();
    return found;
}

void TFbDBIniFileBase::DBWriteKey(const QString& Section, const QString& Ident, const QString& Value)
{
    startWrite();
    FQueryUpdateKey->SetParamByName(QStringLiteral("FSECTION"), up(Section));
    FQueryUpdateKey->SetParamByName(QStringLiteral("FIDENT"), up(Ident));
    FQueryUpdateKey->SetParamByName(QStringLiteral("FVALUE"), Value);
    try {
        FQueryUpdateKey->ExecQuery();
        FQueryUpdateKey->Close();
    } catch (...) {
        if (FTRWrite->Active()) FTRWrite->Rollback();
        throw;
    }
    commitWrite();
}

void TFbDBIniFileBase::DBEraseSection(const QString& Section)
{
    // Deleting where no row matches is not an error; the empty transaction is still committed.
    startWrite();
    TFbQuery q(nullptr, FTRWrite);
    q.SetSQL(QStringLiteral("delete from ") + m_table + QStringLiteral(" where Fsection = :FSECTION"));
    q.SetParamByName(QStringLiteral("FSECTION"), up(Section));
    try {
        q.ExecQuery();
    } catch (...) {
        if (FTRWrite->Active()) FTRWrite->Rollback();
        throw;
    }
    commitWrite();
}

void TFbDBIniFileBase::DBDeleteKey(const QString& Section, const QString& Ident)
{
    startWrite();
    TFbQuery q(nullptr, FTRWrite);
    q.SetSQL(QStringLiteral("delete from ") + m_table + QStringLiteral(" where FSECTION = :FSECTION and IDENT = :FIDENT"));
    q.SetParamByName(QStringLiteral("FSECTION"), up(Section));
    q.SetParamByName(QStringLiteral("FIDENT"), up(Ident));
    try {
        q.ExecQuery();
    } catch (...) {
        if (FTRWrite->Active()) FTRWrite->Rollback();
        throw;
    }
    commitWrite();
}

void TFbDBIniFileBase::DBReadSection(const QString& Section, TStrings& Strings)
{
    // BeginUpdate needs its EndUpdate on both ways out, hence the catch that rethrows. The list is
    // cleared first, so after a failure it holds only the rows read until then.
    Strings.BeginUpdate();
    Strings.Clear();
    try {
        if (!FTRRead->Active()) FTRRead->StartTransaction();
        TFbQuery q(nullptr, FTRRead.get());
        q.SetSQL(QStringLiteral("select distinct IDENT from ") + m_table + QStringLiteral(" where FSection = :FSection"));
        q.SetParamByName(QStringLiteral("FSection"), up(Section));
        for (q.ExecQuery(); !q.Eof(); q.Next()) Strings.Add(AsString(q.FieldValue(0)));
        q.Close();
        FTRRead->Commit();
    } catch (...) {
        Strings.EndUpdate();
        throw;
    }
    Strings.EndUpdate();
}

void TFbDBIniFileBase::DBReadSections(TStrings& Strings)
{
    Strings.BeginUpdate();
    Strings.Clear();
    try {
        if (!FTRRead->Active()) FTRRead->StartTransaction();
        TFbQuery q(nullptr, FTRRead.get());
        q.SetSQL(QStringLiteral("select distinct FSECTION from ") + m_table);
        for (q.ExecQuery(); !q.Eof(); q.Next()) Strings.Add(AsString(q.FieldValue(0)));
        // The query is closed before the commit that ends its transaction.
        q.Close();
        FTRRead->Commit();
    } catch (...) {
        Strings.EndUpdate();
        throw;
    }
    Strings.EndUpdate();
}
