#pragma once
// Files packed into a column: a zip archive held in a blob column of a row
// (document attachments, exchange packets). Table and column names are
// checked against the database metadata before they reach the SQL text; the
// row ID is always bound.
#include <QByteArray>
#include <QString>
#include <cstdint>

class TDataSet;
class TFbDatabase;
class TFbTransaction;
class TJclSimpleXML;
class TMetaCache;

// The first entry matching Filemask (masks separated by ";") of the zip in the
// current record's field. The dataset must be open ("Не открыт датасет в
// LoadFileFromPackData"); no such entry raises "Не могу извлечь файл <mask>
// из архива (не найден файл?)".
void LoadFileFromPackData(TDataSet* DataSet, const QString& PackFieldName, QByteArray& OutStream,
                          const QString& Filemask);
// The same from the row of TableName with that ID.
void LoadFileFromPackData(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, int64_t ID,
                          QByteArray& OutStream, const QString& Filemask, const QString& PackFieldName);
// The extracted file parsed as UTF-8 XML.
void LoadXMLFromPackData(TDataSet* DataSet, const QString& PackFieldName, TJclSimpleXML& Xml,
                         const QString& Filemask);
void LoadXMLFromPackData(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, int64_t ID, TJclSimpleXML& Xml,
                         const QString& Filemask, const QString& PackFieldName);
// Adds (or replaces) the entry under the bare file name in the zip of the
// row, in a committed transaction of its own, or, when TR is given, in that
// active transaction (left for the caller to commit).
void SaveFileToPackDAta(TFbDatabase* DB, TMetaCache& Meta, const QString& TableName, const QByteArray& Stream,
                        const QString& PackFieldName, const QString& FileName, int64_t ID,
                        TFbTransaction* TR = nullptr);
