/*
 * Reads and writes single files inside zip archives that are stored in database columns. Loading
 * takes the archive bytes either from an open dataset or through ReadPack, then hands them to
 * Extract; the XML variants go through the same loaders and parse the result as UTF-8. Saving
 * reads the whole archive, changes one entry and writes the archive back, with the read and the
 * update in one transaction. Failures are raised as Exception, so a normal return means that the
 * work was done.
 */
#include "datamodule/PackData.h"

#include "core/DataSet.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"
#include "datamodule/MetaCache.h"
#include "db/znFib.h"

#include <algorithm>

namespace {
void Extract(const QByteArray& Zip, QByteArray& Out, const QString& Filemask) {
    bool ok = false;
    QByteArray data;
    try {
        // An empty archive, which is also what ReadPack returns for a null column, skips the unzip
        // call and ends in the same error as a missing entry.
        ok = !Zip.isEmpty() && ZipExtractSS(Zip, data, Filemask);
    } catch (const Exception&) {
        ok = false;
    }
    if (!ok)
        throw Exception(QStringLiteral("Не могу извлечь файл ") + Filemask +
                        QStringLiteral(" из архива (не найден файл?)"));
    // Assigned only after success, so a failed extraction leaves the caller's buffer as it was.
    Out = data;
}

// The table and column as the metadata spells them (raises for unknown names).
void CheckNames(TMetaCache& Meta, const QString& TableName, const QString& PackFieldName, QString& Table,
                QString& Field) {
    Table = Meta.TableName(TableName);
    if (Table.isEmpty()) throw Exception(QStringLiteral("Не найдена таблица ") + TableName);
    TableFieldREC f;
    if (!Meta.GetField(Table, PackFieldName, f))
        throw Exception(QStringLiteral("Не найдено поле ") + PackFieldName + QStringLiteral(" в таблице ") + Table);
    Field = f.FieldName.trimmed();
}

QByteArray ReadPack(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, int64_t ID,
                    const QString& PackFieldName, bool& Found, TFbTransaction* Tr = nullptr) {
    if (TableName.trimmed().isEmpty())
        throw Exception(QStringLiteral("Не указана таблица в функции LoadFileFromPackData"));
    QString table, field;
    CheckNames(Meta, TableName, PackFieldName, table, field);
    // Identifiers cannot be bound as parameters, so the names go into the text, but only as
    // CheckNames resolved them and quoted.
    const QString sql = QStringLiteral("select ") + QuoteIdentifier(field) + QStringLiteral(" from ") +
                        QuoteIdentifier(table) + QStringLiteral(" where id = :id");
    const TVariantDynArray row =
        Tr ? FibQueryValuesTrByName(sql, {QStringLiteral("id")}, {Variant(ID)}, Tr)
           : FibQueryValuesDBByName(sql, {QStringLiteral("id")}, {Variant(ID)}, DB);
    // Found separates a missing row from a row whose column is null: both return an empty array,
    // but only the first sets it to false.
    Found = !row.empty();
    return Found && !row[0].IsEmptyOrNull() ? row[0].ToBytes() : QByteArray();
}
}  // namespace

void LoadFileFromPackData(TDataSet* DataSet, const QString& PackFieldName, QByteArray& OutStream,
                          const QString& Filemask) {
    if (!DataSet || !DataSet->Active())
        throw Exception(QStringLiteral("Не открыт датасет в LoadFileFromPackData"));
    Extract(DataSet->FieldByName(PackFieldName)->AsBytes(), OutStream, Filemask);
}

void LoadFileFromPackData(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, int64_t ID,
                          QByteArray& OutStream, const QString& Filemask, const QString& PackFieldName) {
    bool found = false;
    const QByteArray zip = ReadPack(DB, Meta, TableName, ID, PackFieldName, found);
    if (!found)
        throw Exception(QStringLiteral("Не найдена запись в таблице ") + TableName + QStringLiteral(" с ID = ") +
                        QString::number(ID));
    Extract(zip, OutStream, Filemask);
}

void LoadXMLFromPackData(TDataSet* DataSet, const QString& PackFieldName, TJclSimpleXML& Xml,
                         const QString& Filemask) {
    QByteArray data;
    LoadFileFromPackData(DataSet, PackFieldName, data, Filemask);
    Xml.LoadFromString(QString::fromUtf8(data));
}

void LoadXMLFromPackData(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, int64_t ID, TJclSimpleXML& Xml,
                         const QString& Filemask, const QString& PackFieldName) {
    QByteArray data;
    LoadFileFromPackData(DB, Meta, TableName, ID, data, Filemask, PackFieldName);
    Xml.LoadFromString(QString::fromUtf8(data));
}

void SaveFileToPackDAta(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, const QByteArray& Stream,
                        const QString& PackFieldName, const QString& FileName, int64_t ID, TFbTransaction* TR) {
    if (TableName.trimmed().isEmpty())
        throw Exception(QStringLiteral("Не указана таблица в функции SaveFileToPackData"));
    QString table, field;
    CheckNames(Meta, TableName, PackFieldName, table, field);
    TFbTransaction own(nullptr, DB);
    own.SetParams(true, false, false);
    TFbTransaction& tr = TR ? *TR : own;
    const auto save = [&] {
        bool found = false;
        // Reading through tr lets a second save in the caller's transaction see the first one's
        // uncommitted archive; otherwise its update would drop the entry just added.
        QByteArray zip = ReadPack(DB, Meta, table, ID, field, found, &tr);
        if (!found)
            throw Exception(QStringLiteral("Не найден ID в таблице ") + TableName +
                            QStringLiteral(" в процедуре SaveFileToPackData"));
        // Both separators count, and the later one wins: "docs\in/a.xml" is cut at index 7 and
        // gives "a.xml". Without a separator both searches return -1, so mid(0) keeps the whole
        // name.
        const int cut = int(std::max(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\')));
        ZipAddStream(QString(), &zip, Stream, FileName.mid(cut + 1));
        FibExecSQLTrByName(QStringLiteral("update ") + QuoteIdentifier(table) + QStringLiteral(" set ") +
                               QuoteIdentifier(field) + QStringLiteral(" = :data where id = :id"),
                           {QStringLiteral("data"), QStringLiteral("id")}, {Variant::FromBytes(zip), Variant(ID)},
                           &tr);
    };
    // With TR the work runs directly and an exception reaches the caller, who decides on commit or
    // rollback; own is used only in the other branch.
    if (TR)
        save();
    else
        DbHelpers::InTransaction(&own, save);
}
