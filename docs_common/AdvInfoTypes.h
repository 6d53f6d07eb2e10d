#pragma once
// The non-visual part of the additional-information fields of documents:
// the types of a document kind and the text a value is stored as. The tool
// bars and editors are in AdvInfo.h.
#include <QString>
#include <cstdint>
#include <vector>

class TDataSet;
class Variant;

enum TAdvInfoTypeID { aitString = 0, aitBool = 1, aitDouble = 2, aitDate = 3 };
// A typeid outside 0..3 reads as a text.
TAdvInfoTypeID AdvInfoTypeFromInt(int Value);

// One type of a document kind.
struct TAdvInfoTypes {
    int64_t ID = 0;
    TAdvInfoTypeID TypeID = aitString;
    QString Name;
    QString DisplayFormat;
    bool IsEnabled = false;
    int32_t color1 = 0, color1bg = 0, color2 = 0, color2bg = 0;
};
using ArrAdvInfoTypes = std::vector<TAdvInfoTypes>;

// Empties Arr, opens DataSet and appends one entry per row in the table's
// order; with OnlyEnabled only rows whose isenabled is 1.
void ReadAdvInfoTypes(TDataSet* DataSet, bool OnlyEnabled, ArrAdvInfoTypes& Arr);
// "select * from " + TableName through the data module. The name must be a
// plain identifier of a table of the database; any other raises.
void LoadAdvInfoTypes(const QString& TableName, bool OnlyEnabled, ArrAdvInfoTypes& Arr);
// Raises unless TableName is a plain identifier naming a table of the
// database of the data module (what goes into the statement text).
void CheckAdvInfoTableName(const QString& TableName);

// Whether a type limited to the reason codes ReasonList ("," or ";"
// separated; blank = every reason) applies to a reason with code Code.
bool AdvInfoReasonApplies(const QString& ReasonList, const QString& Code);

// ---- values ------------------------------------------------------------------
// Texts that read as false: "", "0", "-", "FALSE", "НЕТ", "ЛОЖЬ", "NO",
// "NONE", "NULL" in any case; every other text reads as true.
bool AdvInfoStrToBool(const QString& Text);
// The text stored in FVALUE: Null and Unassigned give "", a Boolean "1" or
// "0", a date of 0 gives "", anything else its text in the workstation's
// format.
QString AdvInfoValueToStr(const Variant& Value);

