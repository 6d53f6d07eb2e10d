/*
 * Turns tabular data into .xlsx files through libxlsxwriter, from two sources: a dataset, which
 * gets a title row, or a workbook already held in memory. Both paths create the workbook, add
 * formats, write the cells by kind of value and end with workbook_close, which writes the file and
 * frees the workbook with its sheets and formats. Nothing made from the workbook may be used after
 * that call, and its result tells whether the save worked. The dataset path also reports progress
 * and can hand the finished file to a handler kept for the whole process.
 */
#include "core/XlsxExport.h"
#include <cmath>
#include <QFile>
#include "core/DataSet.h"
#include "core/DataSetUtils.h"
#include "core/ExcelImport.h"
#include <algorithm>
#include <xlsxwriter.h>

namespace {
// The handler lives in a function-local static, so it exists from the first use, whatever order
// other static objects start in. While it is empty, ShowResult has no effect.
std::function<void(const QString&)>& ShowHandler() {
    static std::function<void(const QString&)> h;
    return h;
}
}  // namespace

void SetExcelShowResultHandler(std::function<void(const QString&)> handler) { ShowHandler() = std::move(handler); }

// Settles the columns, checks the row count, then writes cell by cell. A dataset found closed is
// opened for the export and closed again after the workbook is written.
void SaveDataSetToExcel(const QString& FileName, TDataSet* DataSet, const QStringList* Fields, TDataSetProgress* WF,
                        bool ShowResult, bool p0asNULL, bool, bool) {
    if (!DataSet) throw EDatabaseError(QStringLiteral("Не задана таблица для выгрузки в Excel"));
    bool wasActive = DataSet->Active();
    if (!wasActive) DataSet->Open();
    struct Col { QString caption; TField* f; QString constant; };
    std::vector<Col> cols;
    if (Fields) {
        for (const QString& item : *Fields) {
            // As a list of name=value lines: the name ends at the first "=".
            int eq = int(item.indexOf(QLatin1Char('=')));
            // "Sum=Total" gives the field "Sum" under the caption "Total"; "Sum" and "Sum=" both
            // use the field name as the caption.
            QString field = (eq < 0 ? item : item.left(eq)).trimmed();
            QString caption = eq < 0 ? field : item.mid(eq + 1).trimmed();
            if (caption.isEmpty()) caption = field;
            TField* f = field.isEmpty() ? nullptr : DataSet->FindField(field);
            // A name the dataset does not know becomes a constant column: the name itself is
            // written in each record's row. An item such as "=Note" has no name, so it gives a
            // caption over blank cells.
            cols.push_back({caption, f, f ? QString() : field});
        }
    } else {
        for (int i = 0; i < DataSet->FieldCount(); ++i)
            if (DataSet->Fields(i)->Visible) cols.push_back({DataSet->Fields(i)->DisplayName(), DataSet->Fields(i), QString()});
    }
    int rows = DataSet->RecordCount();
    // The title takes one of the 1048576 rows a sheet can hold, so 1048575 records pass and one
    // more is refused, before any file is created.
    if (rows + 1 > 1048576)
        throw EDatabaseError(QStringLiteral("Слишком много строк для листа Excel: %1").arg(rows));
    QByteArray path = FileName.toUtf8();
    lxw_workbook* wb = workbook_new(path.constData());
    if (!wb) throw EInOutError(QStringLiteral("Не могу создать файл %1").arg(FileName));
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* dateFmt = workbook_add_format(wb);
    format_set_num_format(dateFmt, "dd.mm.yyyy");
    lxw_format* dtFmt = workbook_add_format(wb);
    format_set_num_format(dtFmt, "dd.mm.yyyy hh:mm:ss");
    lxw_format* timeFmt = workbook_add_format(wb);
    format_set_num_format(timeFmt, "hh:mm:ss");
    auto text = [&](int r, int c, const QString& s, lxw_format* fmt) {
        // Excel allows 32767 characters in a cell, and the library refuses a longer string
        // outright, which would leave the cell empty; the text is cut instead.
        QByteArray b = s.left(32767).toUtf8();
        worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), b.constData(), fmt);
    };
    for (size_t c = 0; c < cols.size(); ++c) text(0, int(c), cols[c].caption, bold);
    if (WF) WF->SetPosition(0);
    // Paired with EnableControls on both ways out of the loop, the normal one and the catch block.
    DataSet->DisableControls();
    try {
        for (int r = 0; r < rows; ++r) {
            // Percent, once per 256 records: with 1000 rows, record 512 reports 51. The row limit
            // above keeps r * 100 within an int.
            if (WF && rows > 0 && r % 256 == 0) WF->SetPosition(r * 100 / rows);
            for (size_t c = 0; c < cols.size(); ++c) {
                const Col& col = cols[c];
                if (!col.f) {
                    if (!col.constant.isEmpty()) text(r + 1, int(c), col.constant, nullptr);
                    continue;
                }
                Variant v = DataSet->ValueAt(r, col.f);
                if (v.IsEmptyOrNull()) continue;
                TFieldType t = col.f->DataType();
                TValueClass vc = ValueClassOf(t);
                bool numeric = vc == TValueClass::Int32 || vc == TValueClass::Int64 || vc == TValueClass::Float || vc == TValueClass::Money;
                if (numeric) {
                    double d = v.ToDouble();
                    if (p0asNULL && d == 0) continue;
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), d, nullptr);
                } else if (vc == TValueClass::DateTime) {
                    double d = v.ToDateTime();
                    if (p0asNULL && d == 0) continue;
                    // The format is what makes the number show as a date or time; without one
                    // Excel would display a plain number.
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), d,
                                           t == ftDate ? dateFmt : t == ftTime ? timeFmt : dtFmt);
                } else if (vc == TValueClass::Bool) {
                    if (p0asNULL && !v.ToBool()) continue;
                    worksheet_write_boolean(ws, lxw_row_t(r + 1), lxw_col_t(c), v.ToBool(), nullptr);
                } else {
                    QString s = col.f->FormatValue(v, false);
                    if (p0asNULL && s.isEmpty()) continue;
                    text(r + 1, int(c), s, nullptr);
                }
            }
        }
    } catch (...) {
        // A workbook stopped midway is not left for another program to read.
        DataSet->EnableControls();
        // Closed before the removal, since closing both frees the workbook and lets go of the
        // file.
        workbook_close(wb);
        QFile::remove(FileName);
        throw;
    }
    DataSet->EnableControls();
    lxw_error err = workbook_close(wb);
    if (!wasActive) DataSet->Close();
    // A failed close can leave a partial file behind, so it is removed before the error is raised.
    if (err != LXW_NO_ERROR) QFile::remove(FileName);
    if (err != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Ошибка записи файла %1: %2").arg(FileName, QString::fromUtf8(lxw_strerror(err))));
    if (ShowResult && ShowHandler()) ShowHandler()(FileName);
}

void SaveWorkbookToXlsx(const QString& FileName, const TXLSWorkbook& Book)
{
    const QByteArray path = FileName.toUtf8();
    lxw_workbook* wb = workbook_new(path.constData());
    if (!wb) throw EInOutError(QStringLiteral("Не могу создать файл %1").arg(FileName));
    lxw_format* dateFmt = workbook_add_format(wb);
    format_set_num_format(dateFmt, "dd.mm.yyyy hh:mm:ss");
    // A workbook needs at least one sheet, so an empty Book still makes one pass and gets a blank
    // sheet under the library's default name.
    for (size_t s = 0; s < std::max<size_t>(Book.Sheets.size(), 1); ++s) {
        // Excel limits a sheet name to 31 characters. An empty name is passed on as null, which
        // makes the library number the sheet itself.
        const QByteArray name = s < Book.Sheets.size() && !Book.Sheets[s].Name.isEmpty() ? Book.Sheets[s].Name.left(31).toUtf8() : QByteArray();
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.isEmpty() ? nullptr : name.constData());
        // The library returns null for a name it does not accept, such as one with forbidden
        // characters or one already used in this workbook.
        if (!ws) {
            workbook_close(wb);
            throw EInOutError(QStringLiteral("Ошибка записи файла %1: недопустимое имя листа").arg(FileName));
        }
        if (s >= Book.Sheets.size()) continue;
        const auto& widths = Book.Sheets[s].ColumnWidthsPx;
        // Widths are rounded to whole pixels and kept at 1 or more, so a width of 0 does not hide
        // the column. Columns past the sheet's 16384 are left out.
        for (size_t c = 0; c < widths.size() && c < 16384; ++c)
            worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c), uint32_t(std::lround(std::max(1.0, widths[c]))), nullptr);
        const auto& rows = Book.Sheets[s].Rows;
        // Rows and columns past the sheet limits are left out here, while the dataset export
        // raises an error for too many rows.
        for (size_t r = 0; r < rows.size() && r < 1048576; ++r)
            for (size_t c = 0; c < rows[r].size() && c < 16384; ++c) {
                const Variant& v = rows[r][c].Value;
                const auto row = lxw_row_t(r);
                const auto col = lxw_col_t(c);
                switch (v.Type()) {
                case VarType::Empty: case VarType::Null: break;
                case VarType::Boolean: worksheet_write_boolean(ws, row, col, v.ToBool(), nullptr); break;
                case VarType::Integer: case VarType::Int64: case VarType::Double: case VarType::Currency:
                    worksheet_write_number(ws, row, col, v.ToDouble(), nullptr);
                    break;
                case VarType::DateTime: worksheet_write_number(ws, row, col, v.ToDouble(), dateFmt); break;
                default: {
                    const QByteArray b = v.ToString().left(32767).toUtf8();
                    worksheet_write_string(ws, row, col, b.constData(), nullptr);
                }
                }
            }
    }
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Ошибка записи файла %1: %2").arg(FileName, QString::fromUtf8(lxw_strerror(err))));
}
