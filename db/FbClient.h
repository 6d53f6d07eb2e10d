#pragma once
// Thin layer over the Firebird 3 client (OO API of libfbclient).
//
//   TFbDatabase      an attachment. A local path opens the database in
//                    embedded mode, "host:path" or "host/port:path" goes
//                    through a server.
//   TFbTransaction   a transaction with a parameter set of words ("read",
//                    "write", "nowait", "wait", "rec_version",
//                    "read_committed", "concurrency", ...). An active
//                    transaction is rolled back when the object is freed.
//   TFbQuery         a statement with :NAME parameters (or "?"), executed in
//                    a transaction; a select is read row by row.
//   TFbEvents        database events posted by POST_EVENT in any attachment.
//   TFbServices      the services manager (backup, restore, server version).
//
// Components have an owner that frees them (TDbComponent). References between
// components (a query's transaction, a transaction's database) are weak: a
// freed transaction reads as nullptr.
//
// Values cross the layer as Variant: Null and Empty bind NULL; text binds in
// the connection's character set; byte strings and IBlobData objects bind
// blobs; Int64 stays exact. Every failure of the server or the client library
// is raised as EDatabaseError carrying Firebird's error codes and text.
//
// A connection and everything made on it belongs to one thread.
#include "core/DatabaseError.h"
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/Variant.h"
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// Errors

// EDatabaseError and FbCodes live in core/DatabaseError.h.

// ---------------------------------------------------------------------------
// Components

// Weak reference to a TObject: reads as nullptr once the object is freed.
template <class T>
class TObjRef {
public:
    TObjRef() = default;
    TObjRef(T* obj) { *this = obj; }
    TObjRef& operator=(T* obj) {
        m_anchor = obj ? obj->Anchor() : nullptr;
        return *this;
    }
    T* get() const { return m_anchor ? static_cast<T*>(m_anchor->object.load()) : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::shared_ptr<TObjectAnchor> m_anchor;
};

// A component owned by another: the owner frees what it owns (newest first)
// when it is freed itself. Names identify owned components (case-insensitive).
class TDbComponent : public TObject {
public:
    explicit TDbComponent(TDbComponent* owner = nullptr);
    ~TDbComponent() override;
    TDbComponent(const TDbComponent&) = delete;
    TDbComponent& operator=(const TDbComponent&) = delete;
    QString ClassName() const override { return QStringLiteral("TDbComponent"); }

    TDbComponent* Owner() const { return m_owner; }
    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    int ComponentCount() const { return int(m_components.size()); }
    TDbComponent* Component(int index) const { return m_components.at(size_t(index)); }
    // The owned component of that name, compared without regard to case.
    TDbComponent* FindComponent(const QString& name) const;

private:
    TDbComponent* m_owner = nullptr;
    QString m_name;
    std::vector<TDbComponent*> m_components;
};

// An object that supplies the contents of a blob parameter (the equivalent of
// binding a stream). Bind it with Variant::FromObject(obj).
class IBlobData {
public:
    virtual ~IBlobData() = default;
    virtual QByteArray BlobBytes() const = 0;
};

// A memory stream of bytes that binds as a blob.
class TBytesStream : public TDbComponent, public IBlobData {
public:
    explicit TBytesStream(QByteArray data = QByteArray(), TDbComponent* owner = nullptr)
        : TDbComponent(owner), Data(std::move(data)) {}
    QString ClassName() const override { return QStringLiteral("TBytesStream"); }
    QByteArray BlobBytes() const override { return Data; }
    QByteArray Data;
};

class TFbTransaction;
class TFbQuery;

// An attachment to a database.
class TFbDatabase : public TDbComponent {
public:
    explicit TFbDatabase(TDbComponent* owner = nullptr);
    ~TFbDatabase() override;
    QString ClassName() const override { return QStringLiteral("TFbDatabase"); }

    // Connection parameters; change them only while disconnected.
    QString DatabaseName;               // "path", "host:path" or "host/port:path"
    QString UserName = QStringLiteral("SYSDBA");
    QString Password;
    QString RoleName;
    QString CharSet = QStringLiteral("UTF8");  // connection character set
    int SQLDialect = 3;
    // Used by CreateDatabase only.
    int PageSize = 16384;
    QString DefaultCharSet = QStringLiteral("UTF8");
    // Synchronous writes of the new database; scratch databases turn them off.
    bool ForcedWrites = true;
    // The engine's page cache, in pages, that the attachments of this
    // process to the database take together; 0 leaves it to the engine's
    // configuration (firebird.conf's DefaultDbCachePages, 2,048 pages) and
    // the database's header. See FbCachePagesAsked for what one asks.
    int CachePages = 0;
    // Takes the database, login, role, character set and dialect of another
    // component (for an attachment of one's own to the same database).
    void AssignConnectionParams(const TFbDatabase& Source);

    void Open();
    void Close();  // rolls back and releases every transaction on it first
    bool Connected() const;
    void SetConnected(bool value) { value ? Open() : Close(); }
    // Creates the database file named by DatabaseName and stays attached.
    void CreateDatabase();
    // Drops the attached database (the file is deleted) and disconnects.
    void DropDatabase();
    // Drops the handles of the attachment, its transactions and statements
    // without asking the server (after the attachment was cut or lost).
    void CloseLostConnection();
    // Checks that the server still answers; raises when the link is lost.
    void Ping();

    // MON$ATTACHMENT_ID of this attachment (CURRENT_CONNECTION).
    int64_t AttachmentID();
    // Major on-disk structure version (12 for Firebird 3).
    int ODSMajor();
    // Names of the tables and views (system ones with withSystem), trimmed.
    QStringList TableNames(bool withSystem = false);
    // What this attachment has read so far, from the engine's monitoring
    // tables: the records of each table it read (by an index and in the
    // table's order; tables it never read are left out, ordered by name) and
    // its page fetches and reads from disk. Each call takes a snapshot in a
    // transaction of its own, whose own reads of the monitoring tables are
    // not in the table figures (they read no user table) but add a few
    // page fetches; only the first call of each in an attachment reads a few
    // records of the engine's dictionary (RDB$ tables) to prepare its
    // statement, so a count from a call starts once both have been made.
    // Benchmarks take the difference of two calls (TableReadsBetween).
    struct TTableReads {
        QString Table;
        int64_t ByIndex = 0;
        int64_t InOrder = 0;
    };
    std::vector<TTableReads> TableReads();
    struct TPageReads {
        int64_t Fetches = 0;  // pages asked of the cache
        int64_t Reads = 0;    // pages read from disk
        TPageReads operator-(const TPageReads& Before) const { return {Fetches - Before.Fetches, Reads - Before.Reads}; }
    };
    TPageReads PageReads();
    // What was read between two calls of TableReads: the tables whose
    // counts grew, with the growth, in After's order.
    static std::vector<TTableReads> TableReadsBetween(const std::vector<TTableReads>& Before,
                                                      const std::vector<TTableReads>& After);
    // Runs a statement without parameters in a transaction of its own that is
    // committed (or rolled back on failure), or in the given one.
    void ExecuteImmediate(const QString& sql, TFbTransaction* transaction = nullptr);

    // Text as the connection's character set encodes it.
    QByteArray EncodeText(const QString& text) const;
    QString DecodeText(const QByteArray& bytes) const;

    struct Impl;
    Impl* impl() const { return d.get(); }

private:
    std::unique_ptr<Impl> d;
    friend class TFbTransaction;
    friend class TFbQuery;
};

enum class TFbEndMode { Commit, Rollback, CommitRetaining, RollbackRetaining, StayIn };

// A transaction. The parameter set is a list of words; the default is
// "write", "nowait", "rec_version", "read_committed". Unknown words raise.
class TFbTransaction : public TDbComponent {
public:
    explicit TFbTransaction(TDbComponent* owner = nullptr, TFbDatabase* database = nullptr);
    ~TFbTransaction() override;  // rolls back when still active
    QString ClassName() const override { return QStringLiteral("TFbTransaction"); }

    TFbDatabase* DefaultDatabase() const { return m_db.get(); }
    void SetDefaultDatabase(TFbDatabase* db) { m_db = db; }
    QStringList Params;
    // When set, statements on an inactive transaction start it first.
    bool AutoStart = false;
    // What Close does with a running transaction.
    TFbEndMode DefaultAction = TFbEndMode::Commit;

    // Sets Params from the three settings (read/write, wait/nowait,
    // concurrency or rec_version + read_committed).
    void SetParams(bool write, bool snapShot, bool wait);

    void StartTransaction();
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();
    // Ends the transaction by DefaultAction (nothing when inactive).
    void Close();
    bool Active() const;
    bool InTransaction() const { return Active(); }
    // Forgets the transaction handle without a server call (lost attachment).
    void DropHandle();

    struct Impl;
    Impl* impl() const { return d.get(); }

private:
    TObjRef<TFbDatabase> m_db;
    std::unique_ptr<Impl> d;
    void End(TFbEndMode mode);
};

enum class TFbStatementType {
    Unknown = 0, Select = 1, Insert = 2, Update = 3, Delete = 4, DDL = 5,
    GetSegment = 6, PutSegment = 7, ExecProcedure = 8, StartTrans = 9, Commit = 10,
    Rollback = 11, SelectForUpdate = 12, SetGenerator = 13, SavePoint = 14,
};

// Shape of a result column or parameter as the server describes it.
struct TFbColumnInfo {
    QString Name;          // alias (result) or parameter name
    QString FieldName;     // the underlying column, when there is one
    QString RelationName;  // its table
    int SQLType = 0;       // SQL_VARYING (448), SQL_LONG (496), ... without the null bit
    int SubType = 0;
    int Size = 0;          // bytes in the message (characters x bytes per character for text)
    int Scale = 0;
    int CharSetId = 0;     // 0 NONE, 1 OCTETS, 4 UTF8, 52 WIN1251, ...
    bool Nullable = true;
    // The column's length in characters for text, else Size.
    int CharLength() const;
};

// A statement with parameters. Parameters are found in the SQL text as :NAME
// (a name used twice is one parameter) or "?"; strings, quoted identifiers,
// comments and the bodies of EXECUTE BLOCK and of procedures, functions and
// triggers are not searched.
class TFbQuery : public TDbComponent {
public:
    explicit TFbQuery(TDbComponent* owner = nullptr, TFbTransaction* transaction = nullptr);
    ~TFbQuery() override;
    QString ClassName() const override { return QStringLiteral("TFbQuery"); }

    TFbTransaction* Transaction() const { return m_tr.get(); }
    void SetTransaction(TFbTransaction* tr);
    // The query's own database, else its transaction's.
    TFbDatabase* Database() const;
    void SetDatabase(TFbDatabase* db);

    QString SQL() const { return m_sql; }
    void SetSQL(const QString& sql);  // closes and unprepares
    void AddSQL(const QString& line);  // appends a line

    // Starts an inactive transaction before executing (the transaction's
    // AutoStart does the same).
    bool StartTransaction = false;
    // Commits the transaction after a statement that is no select.
    bool AutoCommit = false;
    // Reads blob contents into the row's values (text blobs as text, other
    // blobs as byte strings); without it blob values are Null-or-id only.
    bool FetchBlobs = true;

    void Prepare();
    bool Prepared() const;
    void Unprepare();
    TFbStatementType StatementType();
    bool IsSelect();  // Select or SelectForUpdate

    // Parameters (Prepare is done on demand).
    int ParamCount();
    QString ParamName(int index);
    // Index of the parameter of that name (without regard to case), -1 when none.
    int ParamIndex(const QString& name);
    TFbColumnInfo ParamInfo(int index);
    void SetParam(int index, const Variant& value);
    // Raises EDatabaseError when the statement has no parameter of that name.
    void SetParamByName(const QString& name, const Variant& value);
    void SetParamNull(int index) { SetParam(index, Variant::Null()); }
    Variant ParamValue(int index);
    // Every parameter back to NULL.
    void ClearParams();

    // Executes. A select opens its cursor and fetches the first row (Eof tells
    // whether there was one); another statement with output (RETURNING,
    // EXECUTE PROCEDURE) gives one row; a statement without output gives none.
    void ExecQuery();
    bool Open() const;  // a result is being read
    bool Eof() const;
    void Next();        // fetches the next row; Eof after the last
    void Close();       // closes the cursor; the transaction stays as it is
    // Rows changed by the last insert, update or delete.
    int64_t RowsAffected();

    int FieldCount();
    TFbColumnInfo FieldInfo(int index);
    int FieldIndex(const QString& name);  // by alias, without regard to case; -1 when none
    bool FieldIsNull(int index) const;
    Variant FieldValue(int index) const;  // Null for NULL
    Variant FieldByName(const QString& name) const;
    std::vector<Variant> RowValues() const;
    // The current row's values appended to Into (nothing after the last row).
    void RowValues(std::vector<Variant>& Into) const;

    struct Impl;
    Impl* impl() const { return d.get(); }

private:
    QString m_sql;
    TObjRef<TFbTransaction> m_tr;
    TObjRef<TFbDatabase> m_db;
    std::unique_ptr<Impl> d;
};

// Database events. Register names, then Start; posts from any attachment
// (POST_EVENT in a committed transaction) are delivered to OnEvent by
// Dispatch or WaitFor on the owner's thread. OnNotify runs on the client
// library's thread as soon as something arrived (e.g. to wake an event loop).
class TFbEvents : public TDbComponent {
public:
    explicit TFbEvents(TFbDatabase* database, TDbComponent* owner = nullptr);
    ~TFbEvents() override;
    QString ClassName() const override { return QStringLiteral("TFbEvents"); }

    QStringList Events;  // up to 15 names
    std::function<void(const QString& name, int count)> OnEvent;
    std::function<void()> OnNotify;

    void Start();
    void Stop();
    bool Active() const;
    // Delivers what arrived; returns the number of events delivered.
    int Dispatch();
    // Waits up to timeoutMs for something to arrive, then dispatches.
    int WaitFor(int timeoutMs);

    struct Impl;

private:
    TObjRef<TFbDatabase> m_db;
    std::unique_ptr<Impl> d;
};

// The services manager of a server ("host") or of the embedded engine ("").
class TFbServices {
public:
    QString Host;  // empty: embedded; "host" or "host/port"
    QString UserName = QStringLiteral("SYSDBA");
    QString Password;
    // Given to the service's own attachment to the database, where it reads
    // as MON$REMOTE_PROCESS: the name by which that attachment can be found
    // (and cut, see FbCutServiceAttachment) while the service runs.
    QString ProcessName;

    QString ServerVersion();
    // Backs the database (a path on the service's machine) up into the file;
    // each line of the verbose log goes to onLine.
    void Backup(const QString& databasePath, const QString& backupFile,
                const std::function<void(const QString&)>& onLine = {});
    // Restores a backup into a new database file (replacing it when replace).
    void Restore(const QString& backupFile, const QString& databasePath, bool replace = false,
                 const std::function<void(const QString&)>& onLine = {});
    // Turns synchronous writes of the database (a path on the service's
    // machine) on or off.
    void SetForcedWrites(const QString& databasePath, bool on);
    // Sets the database's own page cache size (0: the server's default); it
    // takes effect when the database is next opened.
    void SetPageBuffers(const QString& databasePath, int pages);
};

// One answer of the service manager to a query for a line of a service's
// output: the line (empty when there was none) and whether more may follow
// (a line, or an empty one the server marked as not ready yet); an empty line
// without that mark is the end of the output.
struct TFbServiceLine {
    QString Line;
    bool More = false;
};
TFbServiceLine FbParseServiceLine(const unsigned char* Answer, size_t Size);

// The highest attachment id of DB's database now: taken before a service
// starts, it marks which attachments the service may have opened.
int64_t FbLastAttachmentID(TFbDatabase* DB);
// The attachment a running service opened on DB's database (gbak's, for a
// backup): the one attachment of DB's user opened after Since that carries
// ProcessName or no process name at all (the engine gives service attachments
// none, embedded or through a server, where they show the service client's
// network address; client programs always send theirs). 0 when there is none
// or more than one (another attachment opened at the same time cannot be told
// apart).
int64_t FbFindServiceAttachment(TFbDatabase* DB, int64_t Since, const QString& ProcessName);

// Raises EDatabaseError with the message and one error code (0: none).
[[noreturn]] void FbRaiseError(const QString& message, int64_t code);

// The page cache. The engine in this process keeps one cache per database
// shared by all its attachments when its ServerMode is Super (the default):
// the first attachment opens it at the size it asks for, and it goes with
// the last one. In Classic and SuperClassic every attachment has a cache of
// its own. A server decides for itself: in Super mode from its configuration
// (DefaultDbCachePages of firebird.conf or of the database's entry in
// databases.conf) and the database's header, whatever an attachment asks; in
// Classic and SuperClassic each attachment takes what it asks.
//
// Whether the engine of this process keeps one cache per database.
bool FbEmbeddedCacheShared();
// How many attachments of this process may be open to one database at once
// (the program's pool and its own connections); a cache kept per attachment
// is split among them. At least 1; the program's pool (db/AttachmentPool.h)
// sets it with its size.
void FbSetCacheShares(int N);
int FbCacheShares();
// The pages an attachment to DatabaseName asks for, of a cache of Pages for
// the whole process: all of them where the engine of this process keeps one
// cache per database (a local file, Super mode), else its share (at least
// the engine's least of 50); 0 for 0.
int FbCachePagesAsked(const QString& DatabaseName, int Pages);
// The cache the database's attachment has now, in pages (MON$PAGE_BUFFERS).
int FbPageBuffers(TFbDatabase* DB);
