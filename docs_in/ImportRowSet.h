#pragma once
// The common shape of a supplier's invoice while it is being imported: the
// in-memory row set every reader fills, the KEY=value header list, the value
// conversion the readers share and the text form of a row's marks.
#include "core/ClientDataSet.h"

#include <QString>
#include <QStringList>
#include <vector>

class TStrings;

// Keys of the header list.
namespace ImportHeaderKey {
inline const QString Agent = QStringLiteral("КОНТРАГЕНТ №");
inline const QString AgentCode = QStringLiteral("КОНТРАГЕНТ АЛЬТ.КОД");
inline const QString AgentName = QStringLiteral("КОНТРАГЕНТ НАИМЕНОВАНИЕ");
inline const QString AgentAdv = QStringLiteral("КОНТРАГЕНТ ДОП");
inline const QString AgentInn = QStringLiteral("КОНТРАГЕНТ ИНН");
inline const QString Consignee = QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ №");
inline const QString ConsigneeCode = QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ АЛЬТ.КОД");
inline const QString ConsigneeName = QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ НАИМЕНОВАНИЕ");
inline const QString ConsigneeInn = QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ ИНН");
inline const QString Supplier = QStringLiteral("Поставщик №");
inline const QString SupplierCode = QStringLiteral("Поставщик АЛЬТ.КОД");
inline const QString SupplierName = QStringLiteral("Поставщик наименование");
inline const QString SupplierAdv = QStringLiteral("Поставщик ДОП");
inline const QString Store = QStringLiteral("Склад №");
inline const QString StoreCode = QStringLiteral("Склад АЛЬТ.КОД");
inline const QString StoreName = QStringLiteral("Склад наименование");
inline const QString Number = QStringLiteral("№");
inline const QString DocCode = QStringLiteral("КОД ДОКУМ.");
inline const QString Date = QStringLiteral("ДАТА");
inline const QString PayDeadline = QStringLiteral("СРОК ОПЛАТЫ");
inline const QString ReasonCode = QStringLiteral("Осн.");
inline const QString Reason = QStringLiteral("Основание");
inline const QString ReasonAdv = QStringLiteral("Основание ДОП");
inline const QString Factura = QStringLiteral("СЧЕТ-ФАКТУРА");
inline const QString Request = QStringLiteral("Заявка");
inline const QString Files = QStringLiteral("Файлы");
}  // namespace ImportHeaderKey

// Separators of the marks text of a row (MARKS_BARCODES): one mark a line,
// the parts of a line joined by the internal delimiter.
inline const QString MARKS_ARRAY_DELIMITER = QStringLiteral("\r\n");
inline const QString MARKS_ARRAY_INTERNAL_DELIMITER = QStringLiteral("<DELIM>");

// A column of an import table (string sizes in characters).
struct TImportColumn {
    const char* Name;
    TFieldType Type;
    int Size;
};

// Makes the empty row set (closed or open beforehand; its rows are dropped).
void CreateImportRowSet(TClientDataSet& RowSet);
// Opens the row set empty: created when it has no fields yet, else emptied.
void ResetImportRowSet(TClientDataSet& RowSet);

// Puts a value read from a supplier's file into a row-set field, converted by
// the field's type: whole numbers from the trimmed text, floating and money
// values by the tolerant number reading, booleans by the tolerant truth
// reading, dates by the tolerant date reading, the rest as text. A null or a
// value that does not convert leaves the field as it is; false then.
bool SetImportValue(TField* Field, const Variant& Value);

// Appends rows read from tab-separated lines (the first holds the column
// titles) to the row set: a title naming a row-set column (case ignored)
// fills it, "producercountryname" fills name_country too; values that do not
// convert are skipped.
void AppendImportTextRows(TClientDataSet& RowSet, const QStringList& Lines);

// One mark of a row as the register keeps it (empty: null).
struct TImportMark {
    QString Barcode, Sgtin, Sscc;
    bool operator==(const TImportMark&) const = default;
};
// Reads the marks text: one mark per non-empty line. A part "SGTIN:..." gives
// the unit code, "SSCC:..." the box code, any other part the mark itself.
// A bare mark gets its box code when it is an SSCC, else the SGTIN of the
// decoded medicine mark when it has both GTIN and serial.
std::vector<TImportMark> ParseImportMarks(const QString& Text);
