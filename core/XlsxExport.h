#pragma once
// Writes a dataset to an Excel workbook (.xlsx content) with libxlsxwriter:
// a title row of captions, then one row per record the dataset's filter
// lets through; numbers and dates stay numbers and dates in the sheet.
#include <QString>
#include <QStringList>
#include <functional>

class TDataSet;
struct TXLSWorkbook;
class TDataSetProgress;

// Fields: items "Field=Caption" (nullptr: every visible field under its
// display name). p0asNULL leaves zero values empty. UseOle and
// UseOldNativeMethod are accepted for callers and have no effect: the file
// is always written by this program. ShowResult opens the file through the
// handler the shell sets. Failures raise.
void SaveDataSetToExcel(const QString& FileName, TDataSet* DataSet, const QStringList* Fields = nullptr,
                        TDataSetProgress* WF = nullptr, bool ShowResult = false, bool p0asNULL = false,
                        bool UseOle = false, bool UseOldNativeMethod = false);
void SetExcelShowResultHandler(std::function<void(const QString& fileName)> handler);

// Writes a workbook's sheets (the cells' values: numbers, texts, booleans;
// dates as numbers in the 1900 system) to an ".xlsx" file. Failures raise.
void SaveWorkbookToXlsx(const QString& FileName, const TXLSWorkbook& Book);
