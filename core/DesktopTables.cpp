/*
 * Lets the program handle Paradox and dBase table files by alias, folder and file name, without an
 * SQL engine. A name passes through Unquote and DatabaseFolder, CreateDesktopTable turns its
 * extension into a table object, and DesktopTableFileName leads back from the object to the file
 * that the delete, copy, lock and index functions work on. State shared across the process
 * includes the aliases, the registered tables, the held locks and the private folder that
 * TDesktopSession::Open leaves for GetUniqueTableName. BDERefresh and BDEFlush reread or write out
 * the registered tables around locking. Secondary indexes are kept only as definitions in a text
 * file beside the table.
 */
#include "core/DesktopTables.h"
#include "core/DataSetUtils.h"
#include "core/DateTime.h"
#include "core/Dbf.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/Paradox.h"
#include "core/StringList.h"
#include "core/Wait.h"
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <map>
#include <set>

namespace {

const QString kAliasSection = QStringLiteral("DesktopAliases");
// Not owned here: the store must outlive its use. While it is null, aliases live in MemAliases()
// and are gone when the process ends.
TCustomIniFile* g_aliasIni = nullptr;
QMap<QString, QString>& MemAliases() {
    static QMap<QString, QString> m;
    return m;
}
std::function<int(const QString&)>& ConfirmHandler() {
    static std::function<int(const QString&)> h;
    return h;
}
// Plain pointers, not owned. An object must take itself out before it dies, or BDERefresh and
// BDEFlush would call into freed memory.
std::set<TClientDataSet*>& OpenTables() {
    static std::set<TClientDataSet*> s;
    return s;
}
// Set by TDesktopSession::Open and read by GetUniqueTableName when no database is named. It
// outlives the session that set it.
QString& RememberedPrivateDir() {
    static QString s;
    return s;
}

// Trims, then takes off one pair of equal quotes: "'Data'" gives Data, while a lone or mismatched
// quote stays. Spaces inside the quotes are kept.
QString Unquote(const QString& s) {
    QString t = s.trimmed();
    if (t.size() >= 2 && ((t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"'))) ||
                          (t.startsWith(QLatin1Char('\'')) && t.endsWith(QLatin1Char('\'')))))
        t = t.mid(1, t.size() - 2);
    return t;
}

// The suffix is added to the whole name, so GOODS.DB and GOODS.DBF in one folder get separate lock
// files. The absolute path makes relative and full spellings of a file share one key in Locks().
QString LockFileName(const QString& tableFile) { return QFileInfo(tableFile).absoluteFilePath() + QStringLiteral(".orvlock"); }
QString IndexFileName(const QString& tableFile) { return QFileInfo(tableFile).absoluteFilePath() + QStringLiteral(".orvidx"); }

// Write locks this process holds, by table file.
struct HeldLock {
    // Destroying the QLockFile also releases the lock, so erasing the map entry is enough to give
    // the table free.
    std::unique_ptr<QLockFile> file;
    // Goes from 0 to 1 when the lock is taken. A repeated BDELockTable returns before raising it,
    // so one BDEUnlockTable releases the table however often it was locked.
    int count = 0;
};
std::map<QString, HeldLock>& Locks() {
    static std::map<QString, HeldLock> m;
    return m;
}

// dBase table that joins the list of open desktop tables.
class TDesktopDbf : public TDbf {
public:
    // Only the pointer is stored, so registering during construction does no harm. A plain TDbf
    // does not register, and BDERefresh passes it by.
    TDesktopDbf() { RegisterDesktopTable(this); }
    ~TDesktopDbf() override { UnregisterDesktopTable(this); }
};

}  // namespace

// ---------------------------------------------------------------- aliases

void SetDesktopAliasStore(TCustomIniFile* Ini) { g_aliasIni = Ini; }

// Names come back in their stored spelling, sorted without regard to case. The other alias
// functions search this list, so they treat the ini store and the memory map alike.
QStringList GetAliasNames() {
    QStringList names;
    if (g_aliasIni) {
        TStringList l;
        g_aliasIni->ReadSection(kAliasSection, l);
        for (int i = 0; i < l.Count(); ++i) names << l.Strings(i);
    } else {
        names = MemAliases().keys();
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

bool AliasExists(const QString& AliasName) {
    QString a = Unquote(AliasName);
    if (a.isEmpty()) return false;
    for (const QString& n : GetAliasNames())
        if (n.compare(a, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Stores the name without its outer quotes. An equals sign would end the key in an ini line and a
// bracket belongs to section headers, so both are refused, also for the memory map.
void SetAlias(const QString& AliasName, const QString& Path) {
    QString a = Unquote(AliasName);
    if (a.isEmpty() || a.contains(QLatin1Char('=')) || a.contains(QLatin1Char(']')))
        throw EDatabaseError(QStringLiteral("Неверное имя алиаса \"%1\"").arg(AliasName));
    if (g_aliasIni) {
        g_aliasIni->WriteString(kAliasSection, a, Path);
        g_aliasIni->UpdateFile();
    } else {
        MemAliases()[a] = Path;
    }
}

void DeleteAlias(const QString& AliasName) {
    QString a = Unquote(AliasName);
    if (g_aliasIni) {
        g_aliasIni->DeleteKey(kAliasSection, a);
        g_aliasIni->UpdateFile();
    } else {
        // Keys of the map differ by case, so the match is searched by hand. Erasing invalidates
        // the iterator, which is why the loop must stop at once.
        for (auto it = MemAliases().begin(); it != MemAliases().end(); ++it)
            if (it.key().compare(a, Qt::CaseInsensitive) == 0) { MemAliases().erase(it); break; }
    }
}

// The value is looked up by n, the stored spelling, and not by the caller's: the memory map is
// case-sensitive, so asking for "data" would miss "Data". An unknown alias raises an error instead
// of giving an empty path.
QString GetAliasPath(const QString& AliasName, TDesktopSession*) {
    QString a = Unquote(AliasName);
    for (const QString& n : GetAliasNames())
        if (n.compare(a, Qt::CaseInsensitive) == 0)
            return g_aliasIni ? g_aliasIni->ReadString(kAliasSection, n, QString()) : MemAliases().value(n);
    throw EDatabaseError(QStringLiteral("Алиас не найден: %1\r\nФункция GetAliasPath, алиас: %2").arg(a, AliasName));
}

// An alias wins over a folder of the same name. Anything that is no alias is taken as a folder
// path without checking that it exists, and an empty name stays empty, which leaves the table name
// to stand alone.
QString DatabaseFolder(const QString& DatabaseName) {
    QString d = Unquote(DatabaseName);
    if (d.isEmpty()) return QString();
    if (AliasExists(d)) return GetAliasPath(d);
    return d;
}

// An empty name counts as standard too, though AliasExists says false for it.
bool IsStandardAlias(const QString& AliasName) { return Unquote(AliasName).isEmpty() || AliasExists(AliasName); }

// ---------------------------------------------------------------- sessions

TDesktopSession::TDesktopSession() = default;

// Folders made by CheckUniqueSessionName lie below a DBLOCK folder, and that part of the path is
// the test. The separators are unified first so that the test also works on Windows paths.
TDesktopSession::~TDesktopSession() {
    // Only a private folder of our own making is removed.
    if (!PrivateDir.isEmpty() && QDir(PrivateDir).exists() &&
        QDir::fromNativeSeparators(PrivateDir).contains(QStringLiteral("DBLOCK/"), Qt::CaseInsensitive))
        RemoveDirTree(PrivateDir);
}

// The folder is created before it is remembered, so temporary tables can be written there as soon
// as the session is open. Without a PrivateDir the session just becomes active.
void TDesktopSession::Open() {
    if (!PrivateDir.isEmpty()) {
        QDir().mkpath(PrivateDir);
        RememberedPrivateDir() = PrivateDir;
    }
    m_active = true;
}

TDesktopSession* DefaultSession() {
    // Freed at the program's end, which removes its private folder.
    static TDesktopSession s;
    // The initialiser of a local static runs once, so the name is set on the first call only and a
    // later rename by CheckUniqueSessionName is not undone.
    static bool named = [] {
        s.SessionName = QStringLiteral("Default");
        return true;
    }();
    Q_UNUSED(named);
    return &s;
}

// The default session is the only one that can be found. Once CheckUniqueSessionName has renamed
// it, the name "Default" raises an error, while an empty name still finds it.
TDesktopSession* FindSession(const QString& SessionName) {
    if (SessionName.isEmpty() || SessionName.compare(DefaultSession()->SessionName, Qt::CaseInsensitive) == 0)
        return DefaultSession();
    throw EDatabaseError(QStringLiteral("Сессия не найдена: %1").arg(SessionName));
}

// Gives a session, or the default one for null, a name and a private folder of its own. Renaming
// and moving are decided separately; each closes the session first, and it is opened again at the
// end.
void CheckUniqueSessionName(TDesktopSession* Session, const QString& pPrivateDir) {
    TDesktopSession* s = Session ? Session : DefaultSession();
    // Read before either Close below, since afterwards the old state could no longer be told.
    bool wasActive = s->Active();
    if (s->SessionName.isEmpty() || s->SessionName.compare(QStringLiteral("Default"), Qt::CaseInsensitive) == 0) {
        s->Close();
        // The mask keeps the low 31 bits of the millisecond clock, so the number is never negative
        // and has at most ten digits.
        s->SessionName = QStringLiteral("SU") + QString::number(QDateTime::currentMSecsSinceEpoch() & 0x7FFFFFFF);
    }
    const QString lockBase = IncludeTrailingPathDelimiter(GetLocalTempDir()) + QStringLiteral("DBLOCK/");
    // Without a requested folder, a PrivateDir already below the temporary DBLOCK folder is kept,
    // so a second call does not make another one.
    bool change = !pPrivateDir.isEmpty() ? IncludeTrailingPathDelimiter(pPrivateDir) != s->PrivateDir
                                         : !s->PrivateDir.startsWith(lockBase, Qt::CaseInsensitive);
    if (change) {
        QString base = (pPrivateDir.isEmpty() ? IncludeTrailingPathDelimiter(GetLocalTempDir())
                                              : IncludeTrailingPathDelimiter(pPrivateDir)) + QStringLiteral("DBLOCK/");
        QString dir = GetUniqueDirName(base, QString(), ntGUID);
        s->Close();
        s->PrivateDir = dir;
        s->NetFileDir = dir;
    }
    s->HasHelper = true;
    // A changed folder opens even a session that was closed, because Open is what creates the
    // folder and hands it to GetUniqueTableName.
    if (wasActive || change) s->Open();
}

// ---------------------------------------------------------------- table objects

void RegisterDesktopTable(TClientDataSet* Table) { OpenTables().insert(Table); }
void UnregisterDesktopTable(TClientDataSet* Table) { OpenTables().erase(Table); }

// Chooses the class by the extension alone; the file need not exist and is not opened. "GOODS" and
// "GOODS.DB" give a Paradox table, "goods.dbf" a dBase one. Any other extension gives null, which
// callers must check.
std::unique_ptr<TClientDataSet> CreateDesktopTable(const QString& TableName, const QString& DatabaseName) {
    QString name = Unquote(TableName);
    QString folder = DatabaseFolder(DatabaseName);
    QString ext = QFileInfo(name).suffix().toUpper();
    if (ext.isEmpty() || ext == QLatin1String("DB")) {
        auto t = std::make_unique<TParadoxTable>();
        t->FilePath = folder;
        t->TableName = name;
        return t;
    }
    if (ext == QLatin1String("DBF")) {
        auto t = std::make_unique<TDesktopDbf>();
        t->FilePath = folder;
        t->TableName = name;
        return t;
    }
    return nullptr;
}

// An empty result means the object is neither a Paradox nor a dBase table, and callers use it as
// that test. A null pointer gives the same result, since dynamic_cast of null is null.
QString DesktopTableFileName(const TDataSet* Table) {
    if (auto* p = dynamic_cast<const TParadoxTable*>(Table)) return p->FileName();
    if (auto* d = dynamic_cast<const TDbf*>(Table)) return d->FileName();
    return QString();
}

// ---------------------------------------------------------------- names and existence

QString GetUniqueTableName(const QString& DatabaseName, const QString& Prefix, const QString& Ext, TDesktopSession* Session) {
    // The folder is that of the database, else the remembered private one, else the local
    // temporary one. The result is a full path, so a table object given this name needs no
    // FilePath.
    QString folder;
    if (!Unquote(DatabaseName).isEmpty()) folder = DatabaseFolder(DatabaseName);
    else if (!RememberedPrivateDir().isEmpty()) folder = RememberedPrivateDir();
    else folder = GetLocalTempDir();
    Q_UNUSED(Session);
    if (!folder.isEmpty()) QDir().mkpath(folder);
    QString prefix = Prefix.isEmpty() ? QStringLiteral("zn_") : Prefix;
    QString ext = Ext.trimmed();
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
    QStringList files;
    // With an empty Ext the mask is "zn_*", so companion files count as well: an existing
    // zn_512.MB rules out zn_512 as a new table name.
    GetFileList(folder, &files, prefix + QStringLiteral("*") + ext, QString(), false, 0, false, false, false, false);
    QSet<QString> used;
    // Compared in upper case, because names that differ only by case are the same file on Windows.
    for (const QString& f : files) used.insert(QFileInfo(f).completeBaseName().toUpper());
    QString cand;
    do {
        // bounded() excludes its limit, so the number runs from 0 to 99998. The name is only found
        // to be free, not reserved: no file is created, and the caller has to do that.
        cand = prefix + QString::number(QRandomGenerator::global()->bounded(99999));
    } while (used.contains(cand.toUpper()) || QFileInfo::exists(QDir(folder).filePath(cand + ext)));
    return IncludeTrailingPathDelimiter(folder) + cand + ext;
}

namespace {
// A name with an extension is tested as it stands. Without one, the three table extensions are
// tried in upper and in lower case, since a file system may tell them apart.
bool NameExists(const QString& name) {
    QFileInfo fi(name);
    if (!fi.suffix().isEmpty()) return fi.exists();
    for (const char* e : {".DB", ".DBF", ".TXT", ".db", ".dbf", ".txt"})
        if (QFileInfo::exists(name + QLatin1String(e))) return true;
    return false;
}
// A full path in the table name wins, and the database is then ignored.
QString FullTableName(const QString& TableName, const QString& DatabaseName) {
    QString name = Unquote(TableName);
    QString folder = DatabaseFolder(DatabaseName);
    if (!folder.isEmpty() && !QDir::isAbsolutePath(name)) name = QDir(folder).filePath(name);
    return name;
}
}  // namespace

// Tests the disk only and does not open the table. A blank name gives false before any path is
// used, as the folder by itself would otherwise be tested. Null and other kinds of data set give
// false as well.
bool TableFileExists(const TDataSet* Table) {
    if (auto* p = dynamic_cast<const TParadoxTable*>(Table)) {
        QString n = p->TableName.trimmed();
        if (!p->FilePath.isEmpty() && !QDir::isAbsolutePath(n)) n = QDir(p->FilePath).filePath(n);
        return !p->TableName.trimmed().isEmpty() && NameExists(n);
    }
    if (auto* d = dynamic_cast<const TDbf*>(Table)) return !d->TableName.trimmed().isEmpty() && QFileInfo::exists(d->FileName());
    return false;
}

bool TableExistsByName(const QString& TableName, const QString& DatabaseName, const QString& SessionName) {
    // Called for its check alone: an unknown session name raises an error here.
    FindSession(SessionName);
    if (Unquote(TableName).isEmpty()) return false;
    return NameExists(FullTableName(TableName, DatabaseName));
}

namespace {
// Deletes the table and the companions that share its base name, ignoring case. For GOODS.DB that
// covers GOODS.MB, GOODS.PX and GOODS.X02, but not GOODS.DBF, which is another table. It stops
// with an error at the first file that cannot be removed, and those before it are already gone.
void DeleteTableFilesOf(const QString& file) {
    QFileInfo fi(file);
    QDir dir = fi.dir();
    const QString base = fi.completeBaseName();
    const QString ext = fi.suffix().toUpper();
    QStringList companions;
    if (ext == QLatin1String("DBF")) companions << QStringLiteral("DBT") << QStringLiteral("FPT") << QStringLiteral("MDX");
    else companions << QStringLiteral("MB") << QStringLiteral("PX") << QStringLiteral("TV") << QStringLiteral("FAM");
    for (const QString& e : dir.entryList(QDir::Files)) {
        QFileInfo x(e);
        if (x.completeBaseName().compare(base, Qt::CaseInsensitive) != 0) continue;
        QString xe = x.suffix().toUpper();
        // Secondary index files: .Xnn, .Ynn (hexadecimal) and .XGn, .YGn.
        static const QRegularExpression indexExt(QStringLiteral("^[XY]([0-9A-F]{2}|G[0-9])$"));
        bool secondary = ext != QLatin1String("DBF") && indexExt.match(xe).hasMatch();
        if (xe == ext || companions.contains(xe) || secondary) {
            if (!dir.remove(e)) throw EDatabaseError(QStringLiteral("Не могу удалить файл %1").arg(dir.filePath(e)));
        }
    }
    // The loop cannot meet this file: the base name of GOODS.DB.orvidx is GOODS.DB, not GOODS. The
    // result is ignored because many tables have no such file.
    QFile::remove(IndexFileName(file));
}
}  // namespace

void DeleteTableIfExists(TDataSet* Table) {
    if (!Table || !TableFileExists(Table)) return;
    // The table is closed before its files are removed, since Windows refuses to delete a file
    // that is still open.
    QString file = DesktopTableFileName(Table);
    if (file.isEmpty()) return;
    Table->Close();
    DeleteTableFilesOf(file);
}

// A missing table is passed over silently. For a name with some other extension, such as .TXT,
// there is no table class, and just that one file is removed.
void BDEDeletetable(const QString& ptable, const QString& pDatabaseName, const QString& pSessionName) {
    FindSession(pSessionName);
    QString name = Unquote(ptable);
    if (name.isEmpty()) return;
    auto t = CreateDesktopTable(name, pDatabaseName);
    if (!t) {
        QString full = FullTableName(name, pDatabaseName);
        if (QFileInfo::exists(full)) QFile::remove(full);
        return;
    }
    DeleteTableIfExists(t.get());
}

// ---------------------------------------------------------------- SQL

namespace {
// Because it never returns, the functions below need no return statement. Line breaks and repeated
// spaces are squeezed out and the text is cut at 200 characters to keep the message readable.
[[noreturn]] void NoSQL(const QString& sql) {
    throw EDesktopSQLNotSupported(QStringLiteral("Запросы SQL к таблицам Paradox и dBase не поддерживаются: %1").arg(sql.simplified().left(200)));
}
}  // namespace

// This and the following query functions keep the calling interface but always raise
// EDesktopSQLNotSupported, whatever the other arguments are.
void BDEExecSQL(const QString& SQL, const std::vector<Variant>&, const QString&, const QString&) { NoSQL(SQL); }
void BDEExecSQLNoParams(const QString& SQL, const QString&) { NoSQL(SQL); }
Variant BDEQueryValue(const QString& SQL, const std::vector<Variant>&, const QString&, const QString&) { NoSQL(SQL); }
Variant BDEQueryValues(const QString& SQL, const std::vector<Variant>&, const QString&, const QString&) { NoSQL(SQL); }
Variant BDEQueryValuesRows(const QString& SQL, const std::vector<Variant>&, const QString&, const QString&) { NoSQL(SQL); }
Variant BDEQueryValues2D(const QString& SQL, const std::vector<Variant>&, const QString&, const QString&) { NoSQL(SQL); }
void BDEReadQuery(TClientDataSet*, const QString& SQL, const std::vector<Variant>&, const QString&, const QString&) { NoSQL(SQL); }
QString BDEBatchMoveToTMPSQL(const QString&, const QString& pSQL, const QString&, const QString&, bool) { NoSQL(pSQL); }

// ---------------------------------------------------------------- copies

namespace {

// Field types of the copy.
TFieldType CopyType(TFieldType t, bool bcdAsFloat, int& size) {
    // Returns the type for the new table and may change size along with it. Wide text becomes
    // plain text, since the targets use one-byte code pages. A counter becomes a plain integer, so
    // its old values can be written instead of being numbered anew.
    switch (t) {
    case ftWideString: case ftFixedWideChar: return ftString;
    case ftWideMemo: return ftMemo;
    case ftAutoInc: size = 0; return ftInteger;
    case ftLargeint: size = bcdAsFloat ? 0 : 0; return bcdAsFloat ? ftFloat : ftBCD;
    // As BCD the size is left as it was, because it holds the number of decimals; a float field
    // has no size.
    case ftBCD: case ftFMTBcd: if (bcdAsFloat) { size = 0; return ftFloat; } return ftBCD;
    default: return t;
    }
}

// With on set to false no window is created and Pos does nothing, so the copy loops need no test
// of their own. The window closes with the object, on errors too.
struct Progress {
    std::unique_ptr<TMyWait> w;
    explicit Progress(bool on, const QString& text) {
        if (on) w = std::make_unique<TMyWait>(text);
    }
    void Pos(int p) { if (w) w->SetProgressBarPosition(p); }
};

}  // namespace

// Copies the rows of a data set into a new table or text file and returns the full file name. The
// structure is built first, then values are matched by field name. Errors of the Exception family
// come out as EDatabaseError with a common prefix.
QString TableCopyD(const QString& ResultName, TDataSet* DataSet, bool p0asNULL, const QString& IDFieldName,
                   bool UseProgress, bool BCDAsFloat, const QString& DatabaseName) {
    if (!DataSet) throw EDatabaseError(QStringLiteral("Ошибка в TableCopy: не задан набор данных"));
    try {
        bool srcWasActive = DataSet->Active();
        DataSet->DisableControls();
        // Undoes DisableControls on each way out, including the early return for text files, and
        // closes the source if it was closed before. The error of Close is swallowed because an
        // exception leaving a destructor ends the program.
        struct Restore {
            TDataSet* d; bool active;
            ~Restore() { d->EnableControls(); if (!active) try { d->Close(); } catch (...) {} }
        } restore{DataSet, srcWasActive};
        DataSet->Open();
        QString name = Unquote(ResultName);
        if (name.isEmpty()) name = GetUniqueTableName(DatabaseName);
        QString ext = QFileInfo(name).suffix().toUpper();
        // A trailing dot asks for a name without extension: "GOODS." becomes GOODS, which
        // CreateDesktopTable makes a Paradox table.
        if (name.endsWith(QLatin1Char('.'))) { name.chop(1); ext.clear(); }
        if (!ext.isEmpty() && ext != QLatin1String("DB") && ext != QLatin1String("DBF") && ext != QLatin1String("TXT"))
            throw EDatabaseError(QStringLiteral("Не знаю способов сохранить в таблице указанного формата: .") + QFileInfo(name).suffix());
        // Text files need no table object: the rows go straight to the writer, and IDFieldName has
        // no effect on them.
        if (ext == QLatin1String("TXT")) {
            QString full = FullTableName(name, DatabaseName);
            SaveDatasetToTxt1(full, DataSet, QString(), p0asNULL);
            return full;
        }
        std::unique_ptr<TClientDataSet> table = CreateDesktopTable(name, DatabaseName);
        auto* px = dynamic_cast<TParadoxTable*>(table.get());
        auto* dbf = dynamic_cast<TDbf*>(table.get());
        // Structure.
        if (!IDFieldName.isEmpty()) table->FieldDefs.Add(IDFieldName, px ? ftAutoInc : ftInteger);
        for (int i = 0; i < DataSet->FieldCount(); ++i) {
            TField* f = DataSet->Fields(i);
            // Calculated fields are stored as ordinary data, while lookup and aggregate fields are
            // left out.
            if (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc && f->FieldKind() != fkCalculated) continue;
            // The ID field has already been added, so a source field of the same name is dropped
            // here instead of being defined twice.
            if (table->FieldDefs.IndexOf(f->FieldName()) >= 0) continue;
            int size = f->Size();
            TFieldType t = CopyType(f->DataType(), BCDAsFloat, size);
            if (t == ftBCD && f->DataType() == ftLargeint) size = 0;
            table->FieldDefs.Add(f->FieldName(), t, size);
        }
        if (px) {
            px->TableLevel = 7;
            // The ID field is the first definition, so a key of one field is exactly that field.
            px->KeyFieldCount = IDFieldName.isEmpty() ? 0 : 1;
            px->CreateTable();
            // From here on EndDeferWrites must follow on each path, which is why both the error
            // branch and the normal end call it.
            px->BeginDeferWrites();
        } else if (dbf) {
            // Only a Paradox table is made at level 7: a dBase table keeps the default level,
            // which the programs that read dBase files know.
            dbf->CreateTable();
        }
        Progress progress(UseProgress, QStringLiteral("Идет сохранение таблицы..."));
        // At least 1, so that an empty source, or one reporting no count, cannot cause a division
        // by zero. Row 50 of 200 shows as 25.
        const int total = std::max(1, DataSet->RecordCount());
        int n = 0;
        try {
            // This loop moves the source's own cursor and does not put it back, unlike
            // SaveClientDataSetToTable.
            for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
                table->Append();
                // In a dBase table the ID is an ordinary integer, so it is numbered here as 1, 2,
                // 3. In a Paradox table the field is of type ftAutoInc and the table supplies the
                // number.
                if (!IDFieldName.isEmpty() && !px) table->FieldByName(IDFieldName)->SetAsInteger(n + 1);
                for (int i = 0; i < DataSet->FieldCount(); ++i) {
                    TField* s = DataSet->Fields(i);
                    TField* d = table->FindField(s->FieldName());
                    // A null needs no writing, as the appended row starts out empty. Fields left
                    // out of the structure are not found and are skipped as well.
                    if (!d || d->ReadOnly || s->IsNull()) continue;
                    // Keeps a source field named like the ID from overwriting the new numbers.
                    if (!IDFieldName.isEmpty() && d->FieldName().compare(IDFieldName, Qt::CaseInsensitive) == 0) continue;
                    if (p0asNULL && IsZeroValue(s)) continue;
                    if (IsDateTimeType(s->DataType())) d->SetAsDateTime(s->AsDateTime());
                    else d->SetValue(s->Value());
                }
                table->Post();
                ++n;
                progress.Pos(n * 100 / total);
            }
        } catch (...) {
            // No half-written table is left for another program to read.
            if (px) try { px->EndDeferWrites(); } catch (...) {}
            // The name is taken before Close, and each clean-up step has its own catch, so a
            // second failure cannot replace the error that is passed on below.
            const QString file = DesktopTableFileName(table.get());
            try { table->Close(); } catch (...) {}
            if (!file.isEmpty()) try { DeleteTableFilesOf(file); } catch (...) {}
            throw;
        }
        if (px) px->EndDeferWrites();
        QString file = DesktopTableFileName(table.get());
        table->Close();
        return file;
    } catch (const Exception& e) {
        throw EDatabaseError(QStringLiteral("Ошибка в TableCopy: ") + e.Message());
    }
}

// The source object exists only for this call. No database is passed on, so both names must hold
// their own path or count from the current folder.
QString TableCopy(const QString& ResultName, const QString& Source, bool p0asNULL, const QString& IDFieldName,
                  bool UseProgress, bool BCDAsFloat) {
    std::unique_ptr<TClientDataSet> src = CreateDesktopTable(Source);
    if (!src) throw EDatabaseError(QStringLiteral("Ошибка в TableCopy: Не знаю способов прочитать таблицу ") + Source);
    return TableCopyD(ResultName, src.get(), p0asNULL, IDFieldName, UseProgress, BCDAsFloat);
}

// Rebuilds Table with the structure and rows of ClientDataSet, keeping the field types as they
// are, unlike TableCopyD. A null argument or a closed source is not an error: nothing is done.
void SaveClientDataSetToTable(TClientDataSet* Table, TClientDataSet* ClientDataSet) {
    if (!Table || !ClientDataSet || !ClientDataSet->Active()) return;
    auto* px = dynamic_cast<TParadoxTable*>(Table);
    auto* dbf = dynamic_cast<TDbf*>(Table);
    if (!px && !dbf) throw EDatabaseError(QStringLiteral("Таблица %1 не является таблицей Paradox или dBase").arg(Table->ClassName()));
    bool wasActive = Table->Active();
    Progress progress(true, QStringLiteral("Идет копирование файлов"));
    Table->Close();
    if ((px ? px->TableName : dbf->TableName).trimmed().isEmpty()) {
        // A table without a name gets a temporary one. That name is a full path, so FilePath is
        // emptied to keep a folder from being put in front of it.
        QString n = GetUniqueTableName(QString(), QString(), px ? QString() : QStringLiteral(".DBF"));
        if (px) { px->FilePath.clear(); px->TableName = n; } else { dbf->FilePath.clear(); dbf->TableName = n; }
    }
    // The old fields have to go as well as the definitions: CreateTable builds from existing
    // fields if there are any, and would repeat the old structure.
    Table->ClearFields();
    Table->FieldDefs.Clear();
    for (int i = 0; i < ClientDataSet->FieldCount(); ++i) {
        TField* f = ClientDataSet->Fields(i);
        if (f->FieldKind() == fkData) Table->FieldDefs.Add(f->FieldName(), f->DataType(), f->Size());
    }
    if (px) { px->CreateTable(); px->BeginDeferWrites(); } else dbf->CreateTable();
    const int total = std::max(1, ClientDataSet->RecordCount());
    int n = 0;
    // The loop runs over the caller's own cursor, so its place is kept here and restored after a
    // successful copy.
    TBookmark bm = ClientDataSet->GetBookmark();
    try {
        for (ClientDataSet->First(); !ClientDataSet->Eof(); ClientDataSet->Next()) {
            Table->Append();
            try {
                // Counts data fields only, to match the definitions made above. With source fields
                // A, a calculated B, and C, i runs 0, 1, 2 while k gives 0 to A and 1 to C.
                int k = 0;
                for (int i = 0; i < ClientDataSet->FieldCount(); ++i) {
                    TField* s = ClientDataSet->Fields(i);
                    if (s->FieldKind() != fkData) continue;
                    TField* d = Table->Fields(k++);
                    if (!s->IsNull()) d->SetValue(s->Value());
                }
                Table->Post();
            } catch (...) {
                // Drops the half-filled row, so that the table is no longer in insert state when
                // the caller gets the error.
                Table->Cancel();
                throw;
            }
            progress.Pos(++n * 100 / total);
        }
    } catch (...) {
        if (px) try { px->EndDeferWrites(); } catch (...) {}
        throw;
    }
    if (px) px->EndDeferWrites();
    if (ClientDataSet->BookmarkValid(bm)) ClientDataSet->GotoBookmark(bm);
    // Writes out what a Paradox table still holds in memory; for a dBase table there is nothing to
    // do, since each Post goes to the file.
    BDEFlush(Table);
    if (!wasActive) Table->Close();
}

// Shows its own waiting window until the return, so the progress bar of TableCopyD is switched
// off. A blank name gives a temporary Paradox table.
QString BDEBatchMoveToTMP(TDataSet* DATAset, const QString& p_tableName, bool WaitPrompt) {
    QString name = p_tableName.trimmed().isEmpty() ? GetUniqueTableName() : p_tableName.trimmed();
    std::unique_ptr<TMyWait> w;
    if (WaitPrompt) w = std::make_unique<TMyWait>(QStringLiteral("Идет копирование") + QStringLiteral(".."));
    return TableCopyD(name, DATAset, false, QString(), false);
}

// ---------------------------------------------------------------- locks

void SetDesktopConfirmHandler(std::function<int(const QString& Text)> Handler) { ConfirmHandler() = std::move(Handler); }

// Knows only the locks of this process; one held by another program is not seen. find() is used
// because the index operator would add an empty entry.
int TableWriteLockCount(const TDataSet* Table) {
    QString f = DesktopTableFileName(Table);
    if (f.isEmpty()) return 0;
    auto it = Locks().find(LockFileName(f));
    return it == Locks().end() ? 0 : it->second.count;
}

namespace {
// Closing and opening makes the table read its file again. A table in edit or insert state is left
// alone, as the reopening would lose the row being typed, and a closed table is opened.
void RefreshKeepingRecNo(TClientDataSet* t) {
    int rec = t->Active() ? t->RecNo() : -1;
    if (t->Active() && t->State() == dsBrowse) {
        t->Close();
        t->Open();
    } else if (!t->Active()) {
        t->Open();
    }
    // Another program may have removed rows meanwhile. If the old number is now past the end, the
    // cursor stays where Open put it.
    if (rec > 0 && rec <= t->RecordCount()) t->SetRecNo(rec);
}
}  // namespace

// Takes the write lock for this process and returns with the table open and freshly read. TimeOut
// is in seconds. Failures give false, not an exception: problems in the first check are shown as a
// hint, a busy table goes to the confirm handler when ConfirmExit is set.
bool BDELockTable(TClientDataSet* Table, int TimeOut, bool ConfirmExit) {
    const QString title = QStringLiteral("Не могу заблокировать таблицу ");
    QString file;
    try {
        file = DesktopTableFileName(Table);
        if (file.isEmpty()) throw EDatabaseError(QStringLiteral("Таблица не является таблицей Paradox или dBase"));
        RefreshKeepingRecNo(Table);
        BDERefresh();
        // A lock already held is simply confirmed and the count stays the same.
        if (TableWriteLockCount(Table) > 0) return true;
    } catch (const Exception& e) {
        CreateHintE(e.Message() + QStringLiteral("\r") + file, title);
        return false;
    }
    const QString key = LockFileName(file);
    // Each round of this outer loop is one full waiting time; the user's answer decides whether
    // another one starts.
    for (;;) {
        QElapsedTimer timer;
        timer.start();
        QString lastError;
        do {
            try {
                // Read again before each attempt, so that the rows are current when the lock is
                // won.
                RefreshKeepingRecNo(Table);
                HeldLock& held = Locks()[key];
                if (!held.file) {
                    auto lf = std::make_unique<QLockFile>(key);
                    // By default QLockFile treats a lock older than 30 seconds as left over and
                    // may take it. Zero switches this age test off, since a table can stay locked
                    // much longer.
                    lf->setStaleLockTime(0);
                    // Does not wait by itself: the waiting is done by the loop around it.
                    if (!lf->tryLock(0)) {
                        // The index operator has already added an empty entry, which must go. The
                        // reference held is dead after this line and must not be used.
                        Locks().erase(key);
                        qint64 pid = 0;
                        QString host, app;
                        lf->getLockInfo(&pid, &host, &app);
                        throw EDatabaseError(QStringLiteral("Таблица заблокирована другой программой (%1, процесс %2)").arg(host).arg(pid));
                    }
                    held.file = std::move(lf);
                }
                ++held.count;
                BDEFlush(nullptr);
                return true;
            } catch (const Exception& e) {
                lastError = e.Message();
            }
            // Whole seconds are compared below, so the last one counts in full: a TimeOut of 0
            // keeps trying for about a second, and 5 for nearly six. The first attempt is made in
            // any case.
            QThread::msleep(200);
        } while (timer.elapsed() / 1000 <= TimeOut);
        if (!ConfirmExit) return false;
        // Only the answer 1 starts another round. Without a handler the answer is 2, so a program
        // with no user to ask gets false.
        int answer = ConfirmHandler() ? ConfirmHandler()(title + QStringLiteral(" -") + file + QStringLiteral("\r") +
                                                         QStringLiteral("Повторить") + QStringLiteral("?") + QStringLiteral("\r") +
                                                         QStringLiteral("Сообщение: ") + lastError)
                                      : 2;
        if (answer != 1) return false;
        // An error here needs no report: the next round refreshes again and keeps the message in
        // lastError.
        try {
            RefreshKeepingRecNo(Table);
        } catch (...) {
        }
    }
}

// The table must be open, otherwise only a hint is shown. A table that is open but not locked is
// no error: the refresh and the flush still run.
void BDEUnlockTable(TClientDataSet* Table) {
    const QString title = QStringLiteral("Ошибка при разблокировке таблицы");
    if (!Table || !Table->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта."), title);
        return;
    }
    try {
        BDERefresh();
        QString key = LockFileName(DesktopTableFileName(Table));
        auto it = Locks().find(key);
        if (it != Locks().end()) {
            if (it->second.file) it->second.file->unlock();
            // Removes the entry whatever its count, so the next BDELockTable has to win the lock
            // file again.
            Locks().erase(it);
        }
        BDEFlush(nullptr);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), title);
    }
}

// ---------------------------------------------------------------- structure

namespace {
// Rewrites a dBase table with other settings, keeping its records.
void RewriteDbf(TDbf* dbf, int level, int lang) {
    // Takes the rows into memory, creates the table anew under the same name and puts the rows
    // back. A level of 0 or less keeps the level found in the file, and a negative lang keeps its
    // code-page byte.
    bool wasActive = dbf->Active();
    if (!wasActive) dbf->Open();
    // Ends a pending edit first, so that the copy below is taken from a table in browse state.
    dbf->CheckBrowseMode();
    TClientDataSet copy;
    copy.LoadFromDataSet(*dbf);
    // Taken by value, because ClearFields below destroys the field objects they are read from.
    std::vector<TFieldDef> defs;
    for (int i = 0; i < dbf->FieldCount(); ++i) {
        TField* f = dbf->Fields(i);
        if (f->FieldKind() == fkData) defs.push_back({f->FieldName(), f->DataType(), f->Size()});
    }
    if (lang < 0) lang = dbf->FileLanguageID();
    // A dBase 5 or FoxPro table this object made keeps its flavour.
    if (level <= 0 && (dbf->TableLevel == 5 || dbf->TableLevel == DbfLevelFoxPro) &&
        (dbf->FileVersion() == 0x03 || dbf->FileVersion() == 0xF5))
        level = dbf->TableLevel;
    // Otherwise the version byte decides: 4 and 0x8C mean level 7, 0x83 means level 3, and the
    // rest, for example 0x8B, level 4.
    if (level <= 0) level = dbf->FileVersion() == 4 || dbf->FileVersion() == 0x8C ? 7 : dbf->FileVersion() == 0x83 ? 3 : 4;
    // The old files are kept until the new table is written.
    QString file = dbf->FileName();
    QString backup = file + QStringLiteral(".bak");
    QString memo = dbf->MemoFileName(), memoBackup = memo + QStringLiteral(".bak");
    dbf->Close();
    // QFile::copy does not overwrite, so a backup left from an earlier run would make it fail.
    QFile::remove(backup);
    QFile::remove(memoBackup);
    // If the copy fails, nothing has been changed yet and the table is merely closed.
    if (!QFile::copy(file, backup)) throw EDatabaseError(QStringLiteral("Не могу сохранить копию таблицы %1").arg(file));
    bool hadMemo = QFile::exists(memo) && QFile::copy(memo, memoBackup);
    try {
        dbf->ClearFields();
        dbf->FieldDefs.Clear();
        for (const TFieldDef& d : defs) dbf->FieldDefs.Add(d.Name, d.DataType, d.Size);
        // Level and language must be set before CreateTable, which writes both into the new
        // header.
        dbf->TableLevel = level;
        dbf->LanguageID = uint8_t(lang);
        dbf->CreateTable();
        for (copy.First(); !copy.Eof(); copy.Next()) {
            dbf->Append();
            // Fields are matched by position, so the new table must have its fields in the same
            // order as the copy.
            for (int i = 0; i < copy.FieldCount(); ++i)
                if (!copy.Fields(i)->IsNull()) dbf->Fields(i)->SetValue(copy.Fields(i)->Value());
            dbf->Post();
        }
    } catch (...) {
        // The new file must be closed and removed first, because QFile::rename does not replace an
        // existing one.
        try { dbf->Close(); } catch (...) {}
        QFile::remove(file);
        QFile::rename(backup, file);
        if (hadMemo) { QFile::remove(memo); QFile::rename(memoBackup, memo); }
        throw;
    }
    // Reached only after the last Post, which has already written its record to the file, so the
    // backups are no longer needed.
    QFile::remove(backup);
    QFile::remove(memoBackup);
    if (!wasActive) dbf->Close();
}

// Finds the code-page byte for a driver name of either family, ignoring case: "cyrr" and
// "DB866RU0" both give 0x65. The result is -1 for an unknown name, which RewriteDbf would read as
// "keep the present one", so callers must test for it first.
int DbfLanguageByDriver(const QString& name) {
    static const std::pair<const char*, int> map[] = {
        {"DB866RU0", 0x65}, {"cyrr", 0x65}, {"DBWINRU0", 0xC9}, {"ancyrr", 0xC9}, {"DBWINUS0", 0x57},
        {"DBWINWE0", 0x57}, {"DB437US0", 0x01}, {"ascii", 0x01}, {"ANSIINTL", 0x57},
    };
    for (const auto& m : map)
        if (name.compare(QLatin1String(m.first), Qt::CaseInsensitive) == 0) return m.second;
    return -1;
}
}  // namespace

void ChangeLevel(TClientDataSet* Table, int newlevel) {
    // A file name proves that the object is one of the two classes, so the static_cast to TDbf is
    // reached only for a real TDbf. Null gives no file name and ends in the same error.
    if (DesktopTableFileName(Table).isEmpty() ||
        (dynamic_cast<TParadoxTable*>(Table) ? static_cast<TParadoxTable*>(Table)->TableName : static_cast<TDbf*>(Table)->TableName)
            .trimmed()
            .isEmpty())
        throw EDatabaseError(QStringLiteral("Ошибка при смене Level!\rНе указана база данных для файла!"));
    bool wasActive = Table->Active();
    if (auto* px = dynamic_cast<TParadoxTable*>(Table)) {
        px->Restructure(newlevel);
    } else if (auto* dbf = dynamic_cast<TDbf*>(Table)) {
        // The language is passed as -1, so only the level changes.
        RewriteDbf(dbf, newlevel, -1);
    }
    if (!wasActive) Table->Close();
}

void ChangeLevel1(const QString& ptable, int NewLevel, const QString& pDatabaseName, const QString& pSessionName) {
    FindSession(pSessionName);
    auto t = CreateDesktopTable(ptable, pDatabaseName);
    if (!t) throw EDatabaseError(QStringLiteral("Ошибка при смене Level!\rНе указана база данных для файла!"));
    ChangeLevel(t.get(), NewLevel);
}

void SetTableLangDriver(TClientDataSet* table, const QString& DriverName) {
    bool wasActive = table->Active();
    if (auto* px = dynamic_cast<TParadoxTable*>(table)) {
        QString drv = DriverName;
        // A name Paradox does not know is translated through the dBase byte: "DB866RU0" gives 0x65
        // and so "cyrr". "DB437US0" gives 0x01, which has no Paradox name here, and is refused
        // like an unknown one.
        if (!TParadoxTable::IsKnownLanguageDriver(drv)) {
            int lang = DbfLanguageByDriver(drv);
            drv = lang == 0x65 ? QStringLiteral("cyrr") : lang == 0xC9 ? QStringLiteral("ancyrr") : lang == 0x57 ? QStringLiteral("ANSIINTL") : QString();
            if (drv.isEmpty()) throw EDatabaseError(QStringLiteral("Неизвестный языковой драйвер %1").arg(DriverName));
        }
        px->Restructure(0, drv);
    } else if (auto* dbf = dynamic_cast<TDbf*>(table)) {
        int lang = DbfLanguageByDriver(DriverName);
        if (lang < 0) throw EDatabaseError(QStringLiteral("Неизвестный языковой драйвер %1").arg(DriverName));
        // Level 0 lets RewriteDbf work out the present level by itself.
        RewriteDbf(dbf, 0, lang);
    } else {
        throw EDatabaseError(QStringLiteral("Таблица %1 не является таблицей Paradox или dBase").arg(table->ClassName()));
    }
    if (!wasActive) table->Close();
}

// Replaces whatever the vector held. One list serves both table kinds, so not each name suits each
// table: "intl" has no byte in DbfLanguageByDriver, and SetTableLangDriver refuses it for a dBase
// table.
void GetLangDrivers(std::vector<LDDesc>& LangDriversARRAY) {
    LangDriversARRAY = {
        {QStringLiteral("ancyrr"), QStringLiteral("Pdox ANSI Cyrillic"), 1251},
        {QStringLiteral("cyrr"), QStringLiteral("Paradox Cyrillic 866"), 866},
        {QStringLiteral("ascii"), QStringLiteral("Paradox 'ascii'"), 866},
        {QStringLiteral("intl"), QStringLiteral("Paradox 'intl'"), 866},
        {QStringLiteral("ANSIINTL"), QStringLiteral("Paradox ANSI INTL"), 1252},
        {QStringLiteral("DB866RU0"), QStringLiteral("dBASE RUS cp866"), 866},
        {QStringLiteral("DBWINRU0"), QStringLiteral("dBASE RUS cp1251"), 1251},
        {QStringLiteral("DBWINUS0"), QStringLiteral("dBASE ENU cp1252"), 1252},
        {QStringLiteral("DB437US0"), QStringLiteral("dBASE ENU cp437"), 437},
    };
}

namespace {
// Secondary indexes kept beside the table: one line per index,
// NAME<TAB>FIELDS<TAB>OPTIONS.
std::vector<TIndexDef> ReadSecondary(const QString& file) {
    // A missing or unreadable file means no indexes and is not an error. Lines with fewer than
    // three parts or without a name are skipped, and options that are not a number become 0.
    std::vector<TIndexDef> out;
    QFile f(IndexFileName(file));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        QStringList p = QString::fromUtf8(line).trimmed().split(QLatin1Char('\t'));
        if (p.size() < 3 || p[0].isEmpty()) continue;
        TIndexDef d;
        d.Name = p[0];
        d.Fields = p[1];
        d.Options = p[2].toInt();
        out.push_back(d);
    }
    return out;
}
// The file is always written whole, so callers read the list, change it and pass all of it back.
// Only definitions are stored, no sorted rows.
void WriteSecondary(const QString& file, const std::vector<TIndexDef>& defs) {
    QByteArray text;
    for (const TIndexDef& d : defs)
        text += (d.Name + QLatin1Char('\t') + d.Fields + QLatin1Char('\t') + QString::number(d.Options) + QLatin1Char('\n')).toUtf8();
    QFile f(IndexFileName(file));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw EDatabaseError(QStringLiteral("Ошибка записи файла %1").arg(f.fileName()));
}
QString TableLabel(TClientDataSet* t) { return QFileInfo(DesktopTableFileName(t)).fileName(); }
}  // namespace

// The primary key of a Paradox table comes from the table itself and is listed first, without a
// name. A dBase table is not opened at all: its indexes come only from the file beside it.
std::vector<TIndexDef> GetTableIndexDefs(const QString& FileName) {
    std::vector<TIndexDef> out;
    if (QFileInfo(FileName).suffix().compare(QStringLiteral("DBF"), Qt::CaseInsensitive) != 0) {
        TParadoxTable t;
        t.TableName = FileName;
        t.ReadOnly = true;
        t.Open();
        QStringList keys = t.PrimaryKeyFields();
        if (!keys.isEmpty()) {
            TIndexDef d;
            d.Fields = keys.join(QLatin1Char(';'));
            d.Options = ixPrimary | ixUnique;
            out.push_back(d);
        }
    }
    for (const TIndexDef& d : ReadSecondary(FileName)) out.push_back(d);
    return out;
}

// Makes Fields the primary key unless it already is. The comparison ignores case but not order, so
// "ID;CODE" and "CODE;ID" are different keys. An open table stays open, and a closed one is closed
// again after the work.
void BDECheckPrimaryIndex(TClientDataSet* Table, const QString& Fields, TMyWait* WF) {
    const QString fields = Fields.toUpper();
    QString file = DesktopTableFileName(Table);
    if (file.isEmpty()) throw EDatabaseError(QStringLiteral("Таблица не является таблицей Paradox или dBase"));
    bool wasActive = Table->Active();
    if (!wasActive) Table->Open();
    if (auto* px = dynamic_cast<TParadoxTable*>(Table)) {
        if (px->PrimaryKeyFields().join(QLatin1Char(';')).toUpper() == fields) {
            if (!wasActive) Table->Close();
            return;
        }
        if (WF) WF->SetText(QStringLiteral("Проверка - :") + QFileInfo(file).path() + QStringLiteral(":") + TableLabel(Table) +
                            QStringLiteral(" - primary индекс: IXPRIMARY"));
        // The old index file belongs to the old key, so it is removed before the key changes.
        QFile::remove(QFileInfo(file).path() + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".PX"));
        px->SetPrimaryKey(Fields);
    } else {
        // dBase tables have no primary index of their own: a unique one stands for it.
        std::vector<TIndexDef> defs = ReadSecondary(file);
        for (const TIndexDef& d : defs)
            if (d.Name == QLatin1String("IXPRIMARY") && d.Fields.toUpper() == fields) {
                if (!wasActive) Table->Close();
                return;
            }
        // Keeps the name unique: an entry for other fields is replaced, not joined by a second
        // one.
        std::erase_if(defs, [](const TIndexDef& d) { return d.Name == QLatin1String("IXPRIMARY"); });
        if (WF) WF->SetText(QStringLiteral("Проверка - :") + QFileInfo(file).path() + QStringLiteral(":") + TableLabel(Table) +
                            QStringLiteral(" - primary индекс: IXPRIMARY"));
        // Checked before anything is written, so a misspelt field leaves the index file as it was.
        for (const QString& f : SplitFieldNames(Fields))
            if (!Table->FindField(f)) throw EDatabaseError(QStringLiteral("Поле '%1' не найдено в таблице %2").arg(f, file));
        TIndexDef d;
        d.Name = QStringLiteral("IXPRIMARY");
        d.Fields = fields;
        d.Options = ixPrimary | ixUnique;
        // Put in front so that GetTableIndexDefs lists it first, as it does the key of a Paradox
        // table.
        defs.insert(defs.begin(), d);
        WriteSecondary(file, defs);
    }
    if (!wasActive) Table->Close();
}

void BDECheckPrimaryIndex1(const QString& TableName, const QString& DatabaseName, const QString& Fields, TMyWait* WF) {
    auto t = CreateDesktopTable(TableName, DatabaseName);
    if (!t) throw EDatabaseError(QStringLiteral("Таблица %1 не является таблицей Paradox или dBase").arg(TableName));
    BDECheckPrimaryIndex(t.get(), Fields, WF);
}

void BDECheckIndex(TClientDataSet* Table, const QString& Fields, TMyWait* wf, bool CheckInsensitive, bool CheckUnique,
                   bool CheckDescending, const QString& FIndexName) {
    QString file = DesktopTableFileName(Table);
    if (file.isEmpty()) throw EDatabaseError(QStringLiteral("Таблица не является таблицей Paradox или dBase"));
    // Without a given name the fields make one: "Name;City" becomes NAME_CITY. Semicolons are
    // replaced in a given name too.
    QString name = FIndexName.isEmpty() ? Fields.toUpper() : FIndexName;
    name.replace(QLatin1Char(';'), QLatin1Char('_'));
    if (wf) wf->SetText(QStringLiteral("Проверка - :") + QFileInfo(file).path() + QStringLiteral(":") + TableLabel(Table) +
                        QStringLiteral(" - индекс: ") + name);
    bool wasActive = Table->Active();
    if (!wasActive) Table->Open();
    for (const QString& f : SplitFieldNames(Fields))
        if (!Table->FindField(f)) throw EDatabaseError(QStringLiteral("Поле '%1' не найдено в таблице %2").arg(f, file));
    std::vector<TIndexDef> defs = ReadSecondary(file);
    // Only case and direction are compared. Uniqueness is missing here and masked off in the
    // stored options, so an index that differs in nothing else counts as present.
    const int want = (CheckInsensitive ? ixCaseInsensitive : 0) | (CheckDescending ? ixDescending : 0);
    for (const TIndexDef& d : defs)
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0 && (d.Options & (ixCaseInsensitive | ixDescending)) == want) {
            if (!wasActive) Table->Close();
            return;
        }
    // An entry of the same name with other flags is replaced.
    std::erase_if(defs, [&](const TIndexDef& d) { return d.Name.compare(name, Qt::CaseInsensitive) == 0; });
    TIndexDef d;
    d.Name = name;
    d.Fields = Fields;
    d.Options = want | (CheckUnique ? ixUnique : 0);
    defs.push_back(d);
    WriteSecondary(file, defs);
    if (!wasActive) Table->Close();
}

// ---------------------------------------------------------------- caches

void BDERefresh() {
    // Works on a copy of the set, so the loop stays valid if closing or opening a table changes
    // the registrations.
    std::vector<TClientDataSet*> tables(OpenTables().begin(), OpenTables().end());
    for (TClientDataSet* t : tables) {
        // Closed tables stay closed, and those being edited are not reread, which protects the
        // unfinished row.
        if (!t->Active() || t->State() != dsBrowse) continue;
        if (auto* px = dynamic_cast<TParadoxTable*>(t); px && px->Dirty()) continue;  // its own changes wait for a flush
        RefreshKeepingRecNo(t);
    }
}

// Null means all registered tables. Only Paradox tables can hold back changes; a dBase table
// writes each record when it is posted, so it needs no flush.
void BDEFlush(TDataSet* DataSet) {
    if (!DataSet) {
        std::vector<TClientDataSet*> tables(OpenTables().begin(), OpenTables().end());
        for (TClientDataSet* t : tables)
            if (auto* px = dynamic_cast<TParadoxTable*>(t); px && px->Active()) px->FlushBuffers();
        return;
    }
    // A single table is flushed only in browse state, so a row still being edited is left to its
    // own Post.
    if (auto* px = dynamic_cast<TParadoxTable*>(DataSet); px && px->Active() && px->State() == dsBrowse) px->FlushBuffers();
}

// Only dBase files keep deleted records that need squeezing out; for a Paradox table the call does
// nothing.
void BDEPackTable(TClientDataSet* Table) {
    if (!Table) throw EDatabaseError(QStringLiteral("Не задана таблица"));
    if (auto* dbf = dynamic_cast<TDbf*>(Table)) dbf->PackTable();
}

// Checks its argument only: secondary indexes are stored as definitions, so there is no sorted
// data to rebuild.
void BDEReindexTable(TClientDataSet* Table) {
    if (!Table) throw EDatabaseError(QStringLiteral("Не задана таблица"));
}

// A fixed number for callers that ask for a version; CheckBDEInstalled compares it with 499 and so
// returns true.
int GetBDEVersion() { return 500; }

// Builds the text of an SQL expression that rounds Value to the power of ten n; nothing is
// calculated here. The value is scaled, its whole part is cut off by a cast, and the remaining
// fraction is rounded by adding nearly a half and casting again. Value appears three times in the
// text, so it should give the same result each time.
QString RoundSQLto(const QString& Value, int n, int RoundTo) {
    // For n = -2 this gives three decimals, A = "100.000" and B = "0.010". There is always at
    // least one decimal, so n = 0 gives "1.0" and not a bare integer.
    const int decimals = std::abs(n) + 1;
    const QString A = QString::number(std::pow(10.0, -n), 'f', decimals);
    const QString B = QString::number(std::pow(10.0, n), 'f', decimals);
    // The brackets make a compound value such as X+Y scale as a whole.
    const QString V = QStringLiteral("(") + Value + QStringLiteral(")");
    int mode = RoundTo == rpDefault ? DefaultRoundMode() : RoundTo;
    QString P = QStringLiteral("cast(") + V + QStringLiteral("*") + A;
    // The offset decides an exact half, if the cast cuts off decimals. With n = -2, 1.235 scales
    // to 123.5: the fraction 0.5 plus 0.500000001 passes 1 and gives 1.24, while 0.499999999 stays
    // below 1 and gives 1.23. Truncation adds nothing, so even 1.237 gives 1.23.
    if (mode == rpUp) P += QStringLiteral(" as integer) + 0.500000001 ");
    else if (mode == rpTruncate) P += QStringLiteral(" as integer)");
    else P += QStringLiteral(" as integer) + 0.499999999 ");
    return QStringLiteral("(") + QStringLiteral("cast(") + V + QStringLiteral("*") + A + QStringLiteral(" as integer)") +
           QStringLiteral(" + ") + QStringLiteral("cast(cast(") + QStringLiteral("(") + V + QStringLiteral("*") + A +
           QStringLiteral(")") + QStringLiteral("-") + P + QStringLiteral(" as integer)") + QStringLiteral("as float)") +
           QStringLiteral(")") + QStringLiteral("*") + B;
}

// The arguments have no effect, and no installation is looked for, since the tables are read by
// the program's own classes.
bool CheckBDEInstalled(bool AskToUpdate, bool CheckRas, const QString& Folder) {
    Q_UNUSED(AskToUpdate);
    Q_UNUSED(CheckRas);
    Q_UNUSED(Folder);
    return GetBDEVersion() > 499;
}
