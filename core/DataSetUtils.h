#pragma once
// Helpers over any dataset: export to delimited text and Excel, import of
// delimited text, copies between datasets (append, structure, current
// record), client-dataset fills and transport as Base64, dBase helpers and
// small field utilities. Most are also script functions of the same name.
#include "core/ClientDataSet.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TStrings;
class TDbf;

// Progress of long loops (the wait window implements it).
class TDataSetProgress {
public:
    virtual ~TDataSetProgress() = default;
    virtual void SetMax(int max) = 0;
    virtual void SetPosition(int pos) = 0;
    virtual void SetText(const QString& text) = 0;
};
// The wait window and the warning alert live above this library: the shell
// sets these at start-up; without them nothing is shown.
void SetDataSetWaitFactory(std::function<std::unique_ptr<TDataSetProgress>(const QString& caption)> f);
void SetDataSetWarningHandler(std::function<void(const QString& text)> f);

// ---- client-dataset helpers
void RefreshEditRecord(TDataSet* CDS);
// Calls Visit on every row (the cursor on it), with the controls disabled;
// the current row stays current afterwards, also when Visit raises.
void ForEachRecord(TDataSet* DS, const std::function<void()>& Visit);
void CopyDataSetToCDS(TClientDataSet* Dest, TDataSet* Source, const QStringList& FieldNames = {},
                      const std::vector<TFieldType>& FieldTypes = {}, const std::vector<TFieldKind>& FieldKinds = {},
                      const std::vector<int>& FieldSizes = {}, bool CountedRowsOnly = false, bool ClearFieldDefs = true);
int CopyTableToCDS(TClientDataSet* Dest, TDataSet* Source, bool ShowWait = false, bool KeepStructure = false);
int GetCDSRecordCount(TClientDataSet* CDS);
// The record counter of list windows: "current / count", "0 / 0" for an
// empty or closed dataset.
QString RecNoText(const TDataSet& DS);
QString CDSToBase64(TDataSet* Source);
void CDSFromBase64(const QString& Text, TClientDataSet* CDS);
inline void CDSFromBase64(TClientDataSet* CDS, const QString& Text) { CDSFromBase64(Text, CDS); }

// ---- file kinds and field utilities
int GetTableFileType(const QString& FileName);  // 0 .DB, 1 .DBF, 2 .TXT, 3 .XLS(X), 4 .CSV, 5 .XML, 6 .CDS, 7 other
QString MakeValidFieldName(const QString& Name);
TFieldType FieldTypeByFBTypeName(const QString& TypeName);
bool IsZeroValue(const TField* Field);
bool IsShutDownError(const std::exception* E, bool OnlyByUser);
TField* AddDataSetField(TDataSet* DataSet, const QString& FieldName, TFieldType FieldType, TFieldKind FieldKind, int Size);
// Flags: 1 autoinc -> largeint, 2 BCD/currency -> float, 4 time -> string(10),
// 8 time -> datetime, 16 wide string -> string, 32 wide memo -> memo.
bool CopyFieldStructure(TDataSet* Destination, TDataSet* Source, int Tag, int Flags);

double FieldAsFloatByName(TDataSet* DataSet, const QString& Names);
QString FieldAsStringByName(TDataSet* DataSet, const QString& Names);
TDateTime FieldAsDateTimeByName(TDataSet* DataSet, const QString& Names);
int FieldAsIntegerByName(TDataSet* DataSet, const QString& Names);
int64_t FieldAsLargeIntByName(TDataSet* DataSet, const QString& Names);
bool LocateContaining(TDataSet* DataSet, const QString& FieldName, const QString& Text);
void SetFieldsDisplayFormat(TDataSet* DataSet, const QString& DisplayFormat, const QString& FieldNames,
                            bool UseMasks = false, bool CaseSensitive = false);
std::vector<int64_t> GetFieldValuesInt64(TDataSet* DataSet, const QString& FieldName);
QStringList GetFieldValuesStr(TDataSet* DataSet, const QString& FieldName);
Variant ReadDataSetToArray(TDataSet* SourceDataset, bool ColumnsFirst = true, const QString& Fields = QString());

// ---- record copies
void CopyFields(TDataSet* Source, TDataSet* Destination, bool OnlyChanged = false);
void CopyFieldsToArray(TDataSet* Source, std::vector<Variant>& Values);
void CopyFieldsFromArray(const std::vector<Variant>& Values, TDataSet* Destination, bool OnlyChanged = false);
void TableAppend(TDataSet* ResultTable, TDataSet* Source, bool p0asNULL = false, const QString& Fields = QString(),
                 bool UseProgress = false, const QString& KeyFields = QString());

// Appends every row of Source to Dest by a field mapping: "Source=Dest"
// items (";"- or line-separated; a plain name maps a field to the field of
// the same name; empty: every field of the same name).
void TableAppendFields(TDataSet* Dest, TDataSet* Source, bool p0asNULL = false, const QString& Mapping = QString());

// ---- text export
void SaveDatasetToTxt(const QString& FileName, TDataSet* Dataset, TStrings* Fields = nullptr, bool p0AsNull = false,
                      const QString& Delimiter = QString(), bool ShowDialog = false, TDataSetProgress* WF = nullptr);
void SaveDatasetToTxt1(const QString& FileName, TDataSet* Dataset, const QString& Fields, bool p0AsNull = false,
                       const QString& Delimiter = QString(), bool ShowDialog = false, TDataSetProgress* WF = nullptr);
QString SaveDatasetToString(TDataSet* Dataset, TStrings* Fields = nullptr, bool p0AsNull = true,
                            const QString& Delimiter = QString(), bool ShowDialog = false, TDataSetProgress* WF = nullptr);
QString SaveDatasetToString1(TDataSet* Dataset, const QString& Fields, bool p0AsNull = true,
                             const QString& Delimiter = QString(), bool ShowDialog = false, TDataSetProgress* WF = nullptr);
void SaveDatasetToExcel1(const QString& FileName, TDataSet* Dataset, const QString& Fields, TDataSetProgress* WF = nullptr,
                         bool ShowResult = false, bool p0asNULL = false, bool UseOle = false, bool UseOldNativeMethod = false);

// ---- text import
struct TReadTxtOptions {
    QString Delimiter = QStringLiteral("\t");
    bool FieldNames = true;
    QString MissStrings;
    int Conversion = 1;  // ConversionTypes, ctNone
    bool NullF = false;
    int NullFNum = 1;
    bool NoCSVAlgoritm = false;
    int MissRows = 0;
    QString MissRowsToString;
    QString StopField;
    QString FieldNamesList;
};
bool ReadTXTList(TDataSet* Destination, const QStringList& SourceData, const TReadTxtOptions& Options = {});
bool ReadTXT(TDataSet* Destination, const QString& SourceFileName, const TReadTxtOptions& Options = {});

// ---- dBase helpers
void ReadDataSetToDBF(TDbf* DestinationDBF, TDataSet* SourceDataSet, bool ClearFields = true,
                      const QStringList& FieldNames = {}, const std::vector<TFieldType>& FieldTypes = {},
                      const std::vector<TFieldKind>& FieldKinds = {}, const std::vector<int>& FieldSizes = {});
void CheckDBFCP(const QString& TableName, uint8_t CP, bool ChangeAllways = false);
bool DeleteDBF(TDbf* DBF);
bool DeleteDbfTable(TDbf* DBF);
bool DeleteTableFiles(const QString& FileName);
QString GetDbfFileName(TDbf* DBF);
