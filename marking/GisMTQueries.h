#pragma once
// What the True API tells of marks, turned into dataset rows: the
// conversions of a reply's values (text, number, flag, float, list, name in
// a code table, organisation or producer name by INN) and the column tables
// of the three datasets (current information of marks, history of a mark,
// mark search), as data. The queries themselves are operations of
// TGisMTClient (GisMTClient.h); the column tables are shared by them.
#include "core/DataSet.h"
#include "core/Json.h"
#include "core/Variant.h"
#include "datamodule/GisMtCodes.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

enum class TGisMTConv {
    Text,          // the value's text
    Number,        // the text into a numeric column; empty text: empty value
    Flag,          // StrToBoolProtected of the text, 1 or 0
    Float,         // StrToFloatProtected of the text, default 0
    List,          // an array's element texts joined by ", ", else the text
    Name,          // the name in Table, else the code + " ?"
    NameOrEmpty,   // the name in Table, else empty
    IntOrZero,     // the trimmed text as an integer, 0 when not a number
    StatusGroup,   // GetStatusGroupDescr of the trimmed text as an integer
    OrgName,       // the text; a missing member: the organisation name of InnField
    ProducerName,  // the same with the producer name
    Empty          // no source: stays empty
};

struct TGisMTColumn {
    const char* Field;
    TFieldType Type;
    int Size;
    // The members read, the first present one used (none for Empty).
    std::vector<const char*> Members;
    TGisMTConv Conv;
    const TNameArr& (*Table)() = nullptr;  // Name, NameOrEmpty
    const char* InnField = nullptr;        // OrgName, ProducerName
};
using TGisMTColumns = std::vector<TGisMTColumn>;

// "cisInfo" of a "cises/info" element; the two error columns come last in
// the table and are read from the element itself, before the others.
const TGisMTColumns& GisMTCisInfoColumns();
// An element of the "cises/history" array.
const TGisMTColumns& GisMTCisHistoryColumns();
// An element of the "result" array of "cises/search".
const TGisMTColumns& GisMTCisSearchColumns();

// ---- conversions of one JSON value
// A string without its quotes, a number or true/false as written; null, an
// object or an array: "".
QString GisMTText(const TJson& Value);
// The text as a column value (Null for an empty text).
Variant GisMTNumber(const TJson& Value);
int GisMTFlag(const TJson& Value);
double GisMTFloat(const TJson& Value);
QString GisMTList(const TJson& Value);
int GisMTIntOrZero(const TJson& Value);
// The first of Members present in Object; nullptr when none is.
const TJson* GisMTMember(const TJson& Object, const std::vector<const char*>& Members);
// The error a reply's "error_message" (else "errorMessage") names, cut for a
// message ('' when it names none); and the message it raises: "Сервер вернул
// ошибку: \r\n" + that text.
QString GisMTReplyError(const TJson& Reply);
QString GisMTServerErrorText(const QString& Error);

// The name of an organisation (Producer false) or producer with that INN; "" when none.
using TGisMTNameByINN = std::function<QString(bool Producer, const QString& INN)>;
// The look-up over the database of the client's environment.
TGisMTNameByINN GisMTDbNameByINN();

// The columns as field definitions (the dataset closed; its fields replaced).
void GisMTDefineColumns(TDataSet* DataSet, const TGisMTColumns& Columns);
// The display settings of the filled datasets: "+; ; ;" on numeric "IS*"
// fields; memo fields shown in full.
void GisMTDisplaySettings(TDataSet* DataSet);
// Fills the current row's columns from Object in the table's order (absent
// members leave their columns empty). Skip: columns not read here.
void GisMTFillColumns(TDataSet* DataSet, const TJson& Object, const TGisMTColumns& Columns,
                      const TGisMTNameByINN& NameByINN, const QStringList& Skip = {});

// "Ошибка (TGisMTUtils." + Operation + "): " in front of the message of the
// exception being handled, which is raised again with its class kept.
[[noreturn]] void GisMTRethrowPrefixed(const QString& Operation);
// The message of an exception: the full one of an EGISMT_HARD.
QString GisMTErrorText(const std::exception& E);

// The structure of a transport box ("cises/info" of an aggregation code).
struct TGisMTBoxInfo {
    QString Info;          // the reply as received
    QString ErrorMessage;  // why the structure was not read; empty on success
    QString GeneralPackageType;
    QString Status;
    QStringList DownArr;   // the children's codes, in the reply's order
};
// The box's structure from a reply (steps after the request).
TGisMTBoxInfo GisMTReadBoxInfo(const QString& Reply);
// A box code that, trimmed, is a non-zero 64-bit integer.
bool GisMTValidBoxCode(const QString& Box);
