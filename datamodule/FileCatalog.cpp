/*
 * Stores, reads and manages named files in the DB_FILES table. Names pass through DBFileCheckName
 * and are matched in upper case, so different spellings of one path reach the same row. Writers
 * for disk files, string lists and ini objects turn their source into bytes and end in
 * DBFileFromStream, which packs and stores them; the matching readers start from DBFileToStream,
 * which fetches and unpacks. Copy, rename and delete work on rows directly, without unpacking the
 * content.
 */
#include "datamodule/FileCatalog.h"

#include "core/ClientDataSet.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "db/znFib.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kFName = QStringLiteral("FName");

// Lookups compare this with upper(filename), so both the normalising and the upper case are needed
// for a match.
QString Key(const QString& name) { return DBFileCheckName(name).toUpper(); }

// An age of 0 means unknown and is stored as NULL; DateOf turns NULL back into 0.
Variant AgeValue(TDateTime age) { return age == 0 ? Variant::Null() : Variant::FromDateTime(age); }

[[noreturn]] void RaiseExists(const QString& name) {
    throw Exception(QStringLiteral("Файл с предлагаемым именем ") + name + QStringLiteral(" уже существует"));
}
}  // namespace

// ---- names

QString DBFileCheckName(const QString& DBFileName) {
    // For example, " C:/Reports/a?.txt " becomes "C\Reports\a_.txt": the colon gives a delimiter,
    // the slash after it is dropped as a repeat, and the question mark becomes an underscore.
    QString r;
    const QString s = DBFileName.trimmed();
    r.reserve(s.size());
    for (QChar c : s) {
        if (c == u':' || c == u'/' || c == u'\\') {
            if (!r.isEmpty() && r.back() == DBFilePathDelimiter) continue;
            r.append(DBFilePathDelimiter);
        } else if (c.unicode() < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' ||
                   c == u'*') {
            r.append(u'_');
        } else {
            r.append(c);
        }
    }
    while (r.startsWith(DBFilePathDelimiter)) r.remove(0, 1);
    return r;
}

QString DBFileExtractFileName(const QString& DBFileName) {
    const QString n = DBFileCheckName(DBFileName);
    // Without a delimiter lastIndexOf gives -1, so mid starts at 0 and returns the whole name.
    return n.mid(n.lastIndexOf(DBFilePathDelimiter) + 1);
}

QString DBFileMaskToLike(const QString& DBFileMask) {
    QString m = DBFileMask.trimmed().toUpper();
    m.replace(u'/', DBFilePathDelimiter);
    m.replace(u'*', u'%');
    return m.isEmpty() ? QStringLiteral("%") : m;
}

QByteArray DBFilePack(const QByteArray& Data, TPackType PackType, const QString& DBFileName) {
    QByteArray out;
    switch (PackType) {
    case ptZip: ZipAddStream(QString(), &out, Data, DBFileExtractFileName(DBFileName)); return out;
    case ptZLib: CompressStream(Data, out); return out;
    default: return Data;
    }
}

QByteArray DBFileUnpack(const QByteArray& Data, int PackedType) {
    const QString failed = QStringLiteral("Не удалось распаковать содержимое файла");
    QByteArray out;
    if (PackedType == ptZip) {
        bool ok = false;
        try {
            // Extraction can fail by returning false or by raising; both end in the same message,
            // so callers handle one kind of failure.
            ok = ZipExtractSS(Data, out);
        } catch (const Exception&) {
            ok = false;
        }
        if (!ok) throw Exception(failed);
        return out;
    }
    if (PackedType == ptZLib) {
        // Empty content unpacks to empty content without calling the decompressor.
        if (Data.isEmpty()) return out;
        try {
            DecompressStream(Data, out);
        } catch (const Exception&) {
            throw Exception(failed);
        }
        return out;
    }
    // Content of any other type, including the 0 that DBFileToStream passes for a NULL type, is
    // returned as stored.
    return Data;
}

// ---- lookups

int64_t TDBFiles::DBFileID(const QString& DBFileName) {
    // Only "no such row" reads as 0: a database error propagates, so a lost
    // connection is never taken for a missing file.
    const Variant v = FibQueryValueDBByName(QStringLiteral("select ID from DB_FILES where upper(filename)=:FName"),
                                            {kFName}, {Key(DBFileName)}, m_db);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

bool TDBFiles::DBFileExists(const QString& DBFileName) { return DBFileID(DBFileName) != 0; }

void TDBFiles::DbFileCheckExists(const QString& DBFileName) {
    if (!DBFileExists(DBFileName))
        throw Exception(QStringLiteral("Файл '") + DBFileCheckName(DBFileName) +
                        QStringLiteral("' не найден в файловой базе"));
}

TDateTime TDBFiles::DateOf(const QString& DBFileName, const char* Column) {
    // Checking first separates the two cases of an empty result: a missing file raises here, while
    // an existing file without a date gives 0 below.
    DbFileCheckExists(DBFileName);
    // The column name is placed into the SQL text because a parameter cannot stand for an
    // identifier; callers pass fixed literals.
    const Variant v = FibQueryValueDBByName(QStringLiteral("select %1 from DB_FILES where upper(filename)=:FName")
                                                .arg(QLatin1String(Column)),
                                            {kFName}, {Key(DBFileName)}, m_db);
    return v.IsEmptyOrNull() ? 0 : v.ToDateTime();
}

TDateTime TDBFiles::DBFileDT(const QString& DBFileName) { return DateOf(DBFileName, "fileage"); }
TDateTime TDBFiles::DBFileREGDT(const QString& DBFileName) { return DateOf(DBFileName, "regdt"); }

int64_t TDBFiles::SizeOf(const QString& DBFileName, const QString& Expr) {
    const QString key = Key(DBFileName);
    Variant v = FibQueryValueDBByName(QStringLiteral("select %1 from DB_FILES where upper(filename)=:FName").arg(Expr),
                                      {kFName}, {key}, m_db);
    // The prefix sum is also reached when the row exists but its value is NULL. The key is used as
    // a plain prefix, so "reports" counts both "REPORTS\A" and "REPORTS2\B"; a name that matches
    // nothing gives 0 rather than an error.
    if (v.IsEmptyOrNull()) {
        // A folder (or any prefix): the sum over the names beginning with it.
        v = FibQueryValueDBByName(
            QStringLiteral("select sum(%1) from DB_FILES where upper(filename) starting with :FName").arg(Expr),
            {kFName}, {key}, m_db);
    }
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

int64_t TDBFiles::DBFileSize(const QString& DBFileName) { return SizeOf(DBFileName, QStringLiteral("filesize")); }
int64_t TDBFiles::DBFileRealSize(const QString& DBFileName) {
    // This counts the bytes actually stored, so for a packed file it differs from the filesize
    // column, which holds the length before packing.
    return SizeOf(DBFileName, QStringLiteral("octet_length(filedata)"));
}

void TDBFiles::DBFileList(const QString& DBFileMask, QStringList& List) {
    List.clear();
    for (const Variant& v :
         FibQueryValuesRowsDBByName(QStringLiteral("select Filename from DB_FILES where upper(filename) like :FMask "
                                                   "order by upper(filename)"),
                                    {QStringLiteral("FMask")}, {DBFileMaskToLike(DBFileMask)}, m_db))
        List << v.ToString();
}

void TDBFiles::DbFileList(const QString& DBFileMask, TClientDataSet* Dest) {
    FibReadQueryDBByName(Dest,
                         QStringLiteral("select ID, FILENAME, FILESIZE, octet_length(FILEDATA) as REALSIZE, "
                                        "FILEAGE as DT, REGDT from DB_FILES where upper(filename) like :FMask "
                                        "order by upper(filename)"),
                         {QStringLiteral("FMask")}, {DBFileMaskToLike(DBFileMask)}, m_db);
}

// ---- contents

void TDBFiles::DBFileToStream(const QString& DBFileName, QByteArray& Stream) {
    const TVariantDynArray row = FibQueryValuesDBByName(
        QStringLiteral("select packed_type, filedata from DB_FILES where upper(filename)=:FName"), {kFName},
        {Key(DBFileName)}, m_db);
    // An empty result means no such row; a row whose content is NULL is a valid empty file and
    // passes on.
    if (row.empty())
        throw Exception(QStringLiteral("Файл ") + DBFileCheckName(DBFileName) + QStringLiteral(" не найден"));
    const int packed = row[0].IsEmptyOrNull() ? 0 : row[0].ToInt();
    Stream = DBFileUnpack(row[1].IsEmptyOrNull() ? QByteArray() : row[1].ToBytes(), packed);
}

void TDBFiles::DBFileFromStream(const QString& DBFileName, const QByteArray& Stream, TDateTime FileAge,
                                TPackType PackType) {
    const QString name = DBFileCheckName(DBFileName);
    if (name.isEmpty()) throw Exception(QStringLiteral("Не указано имя файла"));
    // Packing is done before the transaction starts, so a failure here leaves the database
    // untouched and the transaction does not stay open during compression.
    const QByteArray packed = DBFilePack(Stream, PackType, name);
    TFbTransaction tr(nullptr, m_db);
    tr.SetParams(true, false, false);
    DbHelpers::InTransaction(&tr, [&] {
        // The lookup runs in the same transaction as the write, and its result chooses between
        // update and insert.
        const Variant id = FibQueryValueTrByName(QStringLiteral("select ID from DB_FILES where upper(filename)=:FName"),
                                                 {kFName}, {name.toUpper()}, &tr);
        // Names and values are paired by position. The id stays last because the insert uses only
        // the first five of each; a new column must go before it, with both counts of 5 raised.
        const QStringList names{QStringLiteral("filename"), QStringLiteral("filesize"), QStringLiteral("packed_type"),
                                QStringLiteral("filedata"), QStringLiteral("fileage"), QStringLiteral("id")};
        // The size comes from the unpacked Stream, not from the packed bytes: 1000 bytes zipped to
        // 300 are recorded as 1000.
        const TVariantDynArray values{name, Variant(int64_t(Stream.size())), Variant(int(PackType)),
                                      Variant::FromBytes(packed), AgeValue(FileAge), id};
        // An update keeps the row's ID but also rewrites filename, so saving under another letter
        // case changes the displayed spelling.
        if (!id.IsEmptyOrNull())
            FibExecSQLTrByName(QStringLiteral("update db_files set filename = :filename,filesize=:filesize,"
                                              "packed_type=:packed_type,filedata=:filedata,fileage=:fileage  "
                                              "where id=:id"),
                               names, values, &tr);
        else
            FibExecSQLTrByName(QStringLiteral("insert into db_files(filename,filesize,packed_type,filedata,fileage) "
                                              "values (:filename,:filesize,:packed_type,:filedata, :fileage)"),
                               names.mid(0, 5), TVariantDynArray(values.begin(), values.begin() + 5), &tr);
    });
}

void TDBFiles::DBFileToFile(const QString& DBFileName, const QString& FileName) {
    QByteArray data;
    // The content is fetched and unpacked before the disk is touched, so a missing or damaged
    // catalogue file does not truncate an existing target.
    DBFileToStream(DBFileName, data);
    const QFileInfo fi(FileName);
    QDir().mkpath(fi.absolutePath());
    QFile f(FileName);
    // A short write counts as a failure too, because the number of bytes written is compared with
    // the full size.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw Exception(QStringLiteral("Не удалось записать файл ") + FileName);
}

void TDBFiles::DBFileFromFile(const QString& DBFileName, const QString& FileName, TPackType PackType) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Не удалось открыть файл ") + FileName);
    const QByteArray data = f.readAll();
    // The disk file's modification time becomes the stored age, so DBFileDT later reports that
    // time and not the time of storing.
    const TDateTime age = QDateTimeToDateTime(QFileInfo(FileName).lastModified());
    DBFileFromStream(DBFileName, data, age, PackType);
}

void TDBFiles::DBFileToStrings(const QString& DBFileName, TStrings& Strings) {
    QByteArray data;
    DBFileToStream(DBFileName, data);
    // QBuffer works on data by pointer, so the array must outlive it; the same holds for the other
    // string list and ini methods.
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    Strings.LoadFromStream(buf);
}

void TDBFiles::DBFileFromStrings(const QString& DBFileName, TStrings& Strings, TPackType PackType,
                                 TDateTime FileAge) {
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    Strings.SaveToStream(buf);
    // The list is fully written and the buffer closed before its bytes are handed on for storing.
    buf.close();
    DBFileFromStream(DBFileName, data, FileAge, PackType);
}

void TDBFiles::DBFileToIni(const QString& DBFileName, TCustomIniFile& Ini) {
    QByteArray data;
    DBFileToStream(DBFileName, data);
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    StreamToIni(Ini, buf);
}

void TDBFiles::DBFileFromIni(const QString& DBFileName, TCustomIniFile& Ini, TPackType PackType, TDateTime FileAge) {
    QByteArray data;
    QBuffer buf(&data);
    // The buffer is opened for reading as well as writing while IniToStream fills it.
    buf.open(QIODevice::ReadWrite);
    IniToStream(Ini, buf);
    buf.close();
    DBFileFromStream(DBFileName, data, FileAge, PackType);
}

// ---- copy, rename, delete

void TDBFiles::DBFileCopy(const QString& DBFileName, const QString& NewFileName, bool ReplaceExisting) {
    const int64_t id = DBFileID(DBFileName);
    // The check is called for its error, so a missing source gives the same message as elsewhere.
    if (id == 0) DbFileCheckExists(DBFileName);
    const QString target = DBFileCheckName(NewFileName);
    if (target.isEmpty()) throw Exception(QStringLiteral("Не указано имя файла"));
    const int64_t targetId = DBFileID(target);
    // This must come before the replacement: with one row as both source and target, the delete
    // below would remove the content before the insert could read it.
    if (targetId == id) return;  // the same file under another spelling
    if (targetId != 0) {
        if (!ReplaceExisting) RaiseExists(target);
    }
    TFbTransaction tr(nullptr, m_db);
    tr.SetParams(true, false, false);
    DbHelpers::InTransaction(&tr, [&] {
        // The old target goes before the new row is inserted under its name, and both statements
        // share one transaction so that the replacement is a single change.
        if (targetId != 0)
            FibExecSQLTrByName(QStringLiteral("delete from DB_Files where ID = :id"), {QStringLiteral("id")},
                               {Variant(targetId)}, &tr);
        // The row is copied inside the database, so the content keeps its packing and never
        // travels to the client. Size, packing type and age come from the source; regdt is not
        // among the copied columns.
        FibExecSQLTrByName(QStringLiteral("insert into db_files(filename,filesize,packed_type,filedata,fileage) "
                                          "select :filename,filesize,packed_type,filedata,fileage from db_files "
                                          "where ID = :id"),
                           {QStringLiteral("filename"), QStringLiteral("id")}, {target, Variant(id)}, &tr);
    });
}

void TDBFiles::DBFileRename(const QString& DBFileName, const QString& NewFileName) {
    const int64_t id = DBFileID(DBFileName);
    if (id == 0) DbFileCheckExists(DBFileName);
    const QString target = DBFileCheckName(NewFileName);
    if (target.isEmpty()) throw Exception(QStringLiteral("Не указано имя файла"));
    const int64_t targetId = DBFileID(target);
    // A target that resolves to the same ID is allowed, which permits a rename that changes only
    // letter case, such as "a.txt" to "A.txt". Unlike copying, a rename never replaces another
    // file.
    if (targetId != 0 && targetId != id) RaiseExists(target);
    FibExecSQLDBByName(QStringLiteral("update DB_Files set filename = :newfile where upper(filename)=:FName"),
                       {QStringLiteral("newfile"), kFName}, {target, Key(DBFileName)}, m_db);
}

void TDBFiles::DBFileDelete(const QString& DBFileName) {
    // A delete that matches no row would finish silently, so a missing name is reported first.
    DbFileCheckExists(DBFileName);
    FibExecSQLDBByName(QStringLiteral("delete from DB_Files where upper(filename)=:FName"), {kFName},
                       {Key(DBFileName)}, m_db);
}
