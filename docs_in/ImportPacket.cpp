/*
 * Unpacks a zipped invoice packet into a temporary folder and turns its header file and its table
 * file into the import's header list and row set. The ids in the header are first recast as
 * external codes. The table is then opened by its extension and copied row by row, mostly by equal
 * column names with a few renamed. Failures to unpack or to read the table are raised again with
 * one common message prefix, and the folder is removed on the way out.
 */
#include "docs_in/ImportPacket.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/Paradox.h"
#include "core/StringList.h"
#include "core/Zip.h"
#include "docs_in/ImportRowSet.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {

const QString kPrefix = QStringLiteral("Импорт накладной из файла формата Orvanta-Orvanta: ");

// Removes the unpacking folder when the read ends, however it ends.
struct TFolderGuard {
    // Empty until the folder is made. The check in the destructor matters, because an empty QDir
    // path means the current directory, which would then be removed with its contents.
    QString Path;
    ~TFolderGuard()
    {
        if (!Path.isEmpty()) QDir(Path).removeRecursively();
    }
};

// The file of that name in the folder, its case ignored; empty when none.
QString FindInFolder(const QString& Folder, const QString& Name)
{
    // Only files directly in the folder are seen; a packet that keeps them in a subfolder counts
    // as having none.
    const QFileInfoList files = QDir(Folder).entryInfoList(QDir::Files);
    for (const QFileInfo& f : files)
        if (f.fileName().compare(Name, Qt::CaseInsensitive) == 0) return f.absoluteFilePath();
    return QString();
}

// Reads the table file into a dataset by its extension.
std::unique_ptr<TClientDataSet> ReadTable(const QString& File)
{
    const QString ext = QFileInfo(File).suffix().toUpper();
    if (ext == QLatin1String("TXT") || ext == QLatin1String("CSV")) {
        auto ds = std::make_unique<TClientDataSet>();
        TReadTxtOptions o;
        o.Delimiter = ext == QLatin1String("TXT") ? QStringLiteral("\t") : QStringLiteral(";");
        // The caller catches this and puts the prefix, the table's file name and the packet's name
        // before it.
        if (!ReadTXT(ds.get(), File, o)) throw Exception(QStringLiteral("Таблица пуста"));
        return ds;
    }
    if (ext == QLatin1String("XML")) {
        auto ds = std::make_unique<TClientDataSet>();
        ds->LoadFromFile(File);
        return ds;
    }
    if (ext == QLatin1String("DBF")) {
        auto dbf = std::make_unique<TDbf>();
        dbf->TableName = File;
        dbf->Open();
        return dbf;
    }
    // Every other extension ends here; with the names the caller looks for, that is only .db.
    auto db = std::make_unique<TParadoxTable>();
    db->TableName = File;
    db->Open();
    return db;
}

// Source columns that are not copied by their own name.
bool NotCopiedByName(const QString& Upper)
{
    // The argument must already be in upper case. NDS and PROCNDS are written by CopyRows as a
    // single rate; the other names listed are not copied at all.
    static const QStringList kNames = {QStringLiteral("NN"),         QStringLiteral("IDSERTIF"),
                                       QStringLiteral("CENA"),       QStringLiteral("CENANOTNDS"),
                                       QStringLiteral("PRODUCER"),   QStringLiteral("IDANALIZE"),
                                       QStringLiteral("COUNTRY"),    QStringLiteral("NDS"),
                                       QStringLiteral("PROCNDS")};
    return kNames.contains(Upper);
}

// Columns are paired once, before the walk, so no name is looked up for each cell.
void CopyRows(TDataSet& Source, TClientDataSet& RowSet)
{
    struct TLink {
        TField* From;
        TField* To;
    };
    std::vector<TLink> links;
    for (int i = 0; i < Source.FieldCount(); ++i) {
        TField* f = Source.Fields(i);
        const QString name = f->FieldName().toUpper();
        // The registry price has another name in the row set, so it gets a pair of its own.
        if (name == QLatin1String("REESTRCENA"))
            links.push_back({f, RowSet.FindField(QStringLiteral("PRICE_REGISTRY"))});
        else if (!NotCopiedByName(name))
            links.push_back({f, RowSet.FindField(name)});
    }
    // PROCNDS wins when the source has both; NDS is only the fallback.
    TField* procNds = Source.FindField(QStringLiteral("PROCNDS"));
    TField* nds = procNds ? procNds : Source.FindField(QStringLiteral("NDS"));
    TField* country = Source.FindField(QStringLiteral("PRODUCERCOUNTRYNAME"));
    TField* advPrices = Source.FindField(QStringLiteral("ADVPRICES"));

    Source.First();
    while (!Source.Eof()) {
        RowSet.Append();
        // To is null for a source column the row set lacks. Autoincrement columns are left for the
        // row set to number.
        for (const TLink& l : links)
            if (l.To && l.To->DataType() != ftAutoInc) SetImportValue(l.To, l.From->AsVariant());
        if (nds) SetImportValue(RowSet.FindField(QStringLiteral("NDS")), nds->AsVariant());
        // Written after the paired columns, so this comes later than a value from a source column
        // itself called NAME_COUNTRY.
        if (country) SetImportValue(RowSet.FindField(QStringLiteral("NAME_COUNTRY")), country->AsVariant());
        if (advPrices) SetImportValue(RowSet.FindField(QStringLiteral("ADV_PRICES_IN")), advPrices->AsVariant());
        RowSet.Post();
        Source.Next();
    }
}

}  // namespace

// Failures up to the file search leave both outputs untouched. Header is replaced before the table
// is read and RowSet only after, so an unreadable table leaves the former rows in place.
void ReadOrvantaPackage(TClientDataSet& RowSet, TStringList& Header, const QString& FileName)
{
    if (FileName.trimmed().isEmpty()) throw Exception(kPrefix + QStringLiteral("не указан файл"));
    if (!QFileInfo(FileName).isFile())
        throw Exception(kPrefix + QStringLiteral("файл ") + FileName + QStringLiteral(" не найден."));

    // Declared before the table so that it is destroyed after it: the dataset goes first, then the
    // folder with its file.
    TFolderGuard folder;
    folder.Path = CreateUniqueDir(QString(), QStringLiteral("orvpack_"));
    // A packet holds a header and one table: it is streamed to disk and
    // refused past these limits (or when packed over 200 times).
    TArchiveLimits limits;
    // That is 1073741824 bytes for the whole packet; the next limit allows 536870912 bytes for one
    // entry.
    limits.TotalBytes = int64_t(1) << 30;
    limits.EntryBytes = int64_t(512) << 20;
    limits.Entries = 100;
    try {
        // Running out of memory is caught first, since bad_alloc is itself a std::exception and
        // the general handler would take it.
        ZipExtract(FileName, nullptr, folder.Path, QString(), QString(), atUnknown, nullptr, {}, {}, limits);
    } catch (const std::bad_alloc&) {
        throw Exception(kPrefix + QStringLiteral("недостаточно памяти для чтения архива ") + FileName);
    } catch (const std::exception& e) {
        throw Exception(kPrefix + QStringLiteral("ошибка чтения архива ") + FileName + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
    }

    const QString headerFile = FindInFolder(folder.Path, QStringLiteral("header.txt"));
    QString tableFile;
    // The first extension found wins: with both naklad.db and naklad.csv in the packet the .db is
    // read.
    for (const char* ext : {".db", ".dbf", ".txt", ".csv", ".xml"}) {
        tableFile = FindInFolder(folder.Path, QStringLiteral("naklad") + QLatin1String(ext));
        if (!tableFile.isEmpty()) break;
    }
    if (headerFile.isEmpty() || tableFile.isEmpty())
        throw Exception(kPrefix + QStringLiteral(" Не могу найти данные в указаном пакете"));

    Header.Clear();
    Header.LoadFromFile(headerFile);
    // An id of the sending database is a code at the receiving one.
    const std::pair<QString, QString> pairs[] = {
        {ImportHeaderKey::AgentCode, ImportHeaderKey::Agent},
        {ImportHeaderKey::ConsigneeCode, ImportHeaderKey::Consignee},
        {ImportHeaderKey::SupplierCode, ImportHeaderKey::Supplier},
        {ImportHeaderKey::StoreCode, ImportHeaderKey::Store},
    };
    // With Supplier 15 and no supplier code, the code becomes 15 and Supplier is removed. A code
    // already present is kept and the id is simply dropped.
    for (const auto& [code, number] : pairs) {
        const QString n = Header.Values(number);
        if (Header.Values(code).isEmpty() && !n.isEmpty()) Header.SetValues(code, n);
        // The index is looked up again after each deletion, so a name that stands in the file
        // several times is removed entirely.
        for (int i = Header.IndexOfName(number); i >= 0; i = Header.IndexOfName(number)) Header.Delete(i);
    }

    std::unique_ptr<TClientDataSet> table;
    try {
        table = ReadTable(tableFile);
    } catch (const std::bad_alloc&) {
        throw Exception(kPrefix + QStringLiteral("недостаточно памяти для чтения файла ") + QFileInfo(tableFile).fileName() +
                        QStringLiteral(" из пакета ") + FileName);
    } catch (const std::exception& e) {
        throw Exception(kPrefix + QStringLiteral("ошибка чтения файла ") + QFileInfo(tableFile).fileName() +
                        QStringLiteral(" из пакета ") + FileName + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    ResetImportRowSet(RowSet);
    CopyRows(*table, RowSet);
    RowSet.First();
}
