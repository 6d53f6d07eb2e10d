#pragma once
// Excel report templates: an .xlsx workbook whose cells carry tags is filled
// by editing its package (sheet XML and shared strings), so every format,
// merged cell, row height and picture of the template stays as it was.
//
// Tags:
//   "<#Dataset.FIELD>", "<#SubDataSet.FIELD>"  a field of the master (detail)
//       table; a row holding tags of a table is repeated for each of its
//       records (no record: the row stays once, its tags empty), rows below
//       move down with their merged cells and heights; a formula whose range
//       is exactly that row widens to the filled rows;
//   "<#Name>"  a named value.
// A cell that is one tag gets the value typed (numbers, dates with a date
// format when its style has none, booleans); tags inside other text are
// replaced by the values' text.
#include "core/Exceptions.h"
#include "core/Variant.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

class TDataSet;

struct TXlsxFillData {
    TDataSet* Master = nullptr;  // the table "Dataset"
    TDataSet* Detail = nullptr;  // the table "SubDataSet"
    std::vector<std::pair<QString, Variant>> Values;
};

// Fills Template (the bytes of an .xlsx workbook) and returns the bytes of
// the result. Name is the template's name in messages. Raises
// "Шаблон <имя> не прочитан: <причина>" for a damaged workbook and
// "В шаблоне <имя> нет поля <поле>" for a tag naming an unknown field or value.
QByteArray FillXlsxTemplate(const QByteArray& Template, const QString& Name, const TXlsxFillData& Data);

// Whether the bytes are a workbook of the older binary format (Excel 97–2003).
bool IsBinaryXls(const QByteArray& Bytes);

// An empty workbook with one sheet written to FileName (raises on failure).
void WriteEmptyXlsx(const QString& FileName);
