#pragma once
// Enumerations: named lists of values kept in the table ENUMS (name, fvalues)
// that pick lists and scripts read, e.g. "nds" with the VAT rates.
#include <QString>
#include <QStringList>
#include <cstdint>

class TFbDatabase;

struct TEnumParams {
    int64_t ID = 0;        // 0 when there is no such enumeration
    QString Value;         // the stored text
    QString Delimiter;     // "," when the text has a comma, else ";"
};

// The items of a stored text split at its delimiter and at line breaks
// (lists kept one value a line), trimmed, empty ones left out.
QStringList SplitEnumValues(const QString& Value, const QString& Delimiter);
QString EnumDelimiterOf(const QString& Value);

class TEnums {
public:
    explicit TEnums(TFbDatabase* DB) : m_db(DB) {}
    // The enumeration of that name (letter case ignored).
    TEnumParams GetEnum(const QString& Name);
    QStringList GetEnumArr(const QString& Name);
    void GetEnumList(const QString& Name, QStringList& List);
    // Appends the value unless present (compared in upper case); a new
    // enumeration is inserted.
    void AddEnum(const QString& Name, const QString& Value);
    // The integer rates of "nds" (items that are no whole number left out).
    QList<int> GetEnumNDSArr();

private:
    TFbDatabase* m_db;
};
