#pragma once
// Excel sheets into datasets: a workbook reader (".xls" through freexl,
// ".xlsx" by our own reader over the zip package) that gives each cell its
// raw value and the text its number format shows, and ReadXLS, which loads
// one sheet into a dataset with one string (or memo) field per column.
#include "core/Exceptions.h"
#include "core/Variant.h"
#include <QString>
#include <QStringList>
#include <vector>

class TDataSet;
class TMyWait;

// A workbook that cannot be read as asked: a missing or damaged file, a sheet
// that is not there, more rows to skip than the sheet has.
ORV_DECLARE_EXCEPTION(EXLSError, Exception, "Ошибка чтения книги Excel")

// Which text of a cell is read.
enum TXLSFormatCells { xfcDefault, xfcNoFormat, xfcFormat };

struct TXLSCell {
    Variant Value;   // Empty, number, text or boolean
    QString Text;    // as the cell's number format shows it
    QString Raw() const;  // the raw value as text
};

struct TXLSSheet {
    QString Name;
    std::vector<std::vector<TXLSCell>> Rows;  // [row][column], ragged
    std::vector<double> ColumnWidthsPx;       // written widths of the first columns (pixels); empty: the default
    int RowCount() const { return int(Rows.size()); }
    int ColCount() const;
    const TXLSCell* Cell(int row, int col) const;
    QString CellText(int row, int col, bool formatted) const;
};

struct TXLSWorkbook {
    std::vector<TXLSSheet> Sheets;
};

// Reads every sheet of a workbook (by the file's content: zip or OLE).
// Damaged files raise an error naming the file.
TXLSWorkbook LoadExcelWorkbook(const QString& FileName);
// The same for the bytes of an ".xlsx" package (the name is used in errors).
TXLSWorkbook LoadXlsxBytes(const QByteArray& Bytes, const QString& FileName);

// A number as an Excel number format shows it (Russian separators from the
// process-wide formats; dates in the 1900 system).
QString FormatExcelValue(double Value, const QString& FormatCode);
// The format code of a built-in format number ("General" when unknown).
QString BuiltInExcelFormat(int Id);

// Loads one sheet into Destination (a client dataset, a dBase or Paradox
// table); true when read to the end, false when stopped in the wait window.
bool ReadXLS(TDataSet* Destination, const QString& SourceFileName, bool UseOLE = false,
             bool UseFirstRowAsFieldNames = true, int MissRows = 0, bool UseOLDMethodForOLE = false,
             const QString& MissRowsToString = QString(), const QString& StopField = QString(), bool ShowWait = true,
             TMyWait* WaitForm = nullptr, bool CanStop = false, TXLSFormatCells UseFormatCells = xfcDefault,
             const QString& SheetName = QString(), const QString& FieldNames = QString());
