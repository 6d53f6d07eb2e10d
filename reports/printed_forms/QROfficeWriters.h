#pragma once
// Prepared pages as office files: the texts of the pages laid out on one grid
// (a row per printed line, a column per left edge the report's texts share),
// written as a workbook (XLSX through the program's workbook writer, ODS, the
// Excel 2003 XML spreadsheet), a text document with a table per page (ODT,
// DOCX, RTF) or a dBase table (DBF, Windows-1251, one text field per column).
// Cells hold the texts as printed; pictures, lines and colours stay out.
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <memory>
#include <utility>
#include <vector>

class TQRPageWriter;

// The kinds, in capitals: XLSX, ODS, XML, ODT, DOCX, RTF, DBF.
QStringList QROfficeKinds();
// The writer of Kind writing FileName; nullptr for another kind.
std::unique_ptr<TQRPageWriter> QROfficePageWriter(const QString& FileName, const QString& Kind, const QString& Title);

// A zip package of the entries in order (the first stored uncompressed when
// StoreFirst, as OpenDocument wants its "mimetype"), written under a
// temporary name that takes FileName at the end; a failure leaves neither.
void QRWritePackage(const QString& FileName, const std::vector<std::pair<QString, QByteArray>>& Entries, bool StoreFirst);
