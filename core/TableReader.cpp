/*
 * Passes table reading on to one installed callback and moves the reading settings between a
 * structure and an ini file. Loading lays the stored keys over the caller's values, then forces
 * the indexes into range; saving writes the values unchecked. The callback is process-wide and
 * must be set before the first read.
 */
#include "core/TableReader.h"

#include "core/Exceptions.h"
#include "core/IniFile.h"

// Stored variants keep the driver as an index into this array, so a caption inserted in the middle
// would relabel variants already saved. A longer array also needs a higher bound for Driver in
// NormalizeReadTableSettings.
const char* const ReadTableDriverCaptions[11] = {
    "Универсальный",
    "DB - файлы Paradox (через BDE)",
    "DBF - файлы DBase (через BDE)",
    "DBF - файлы FoxPro (через BDE)",
    "TXT - драйвер текстовых файлов (через BDE)",
    "TXT - текстовый файл с разделителями",
    "DBF - файлы DBase (через ADO)",
    "XLS - файлы Excel (встроенный драйвер)",
    "XLS - файлы Excel (через драйвер OLE-Excel)",
    "XLS - файлы Excel (через драйвер OLE-Excel-построчно)",
    "DBF - файлы DBase (встроенный драйвер)",
};

namespace {
const QString kCommon = QStringLiteral("common");
const QString kXlsTxt = QStringLiteral("xls_txt");
const QString kXls = QStringLiteral("xls");
const QString kTxt = QStringLiteral("txt");

// The function-local static is built on first use, so SetTableReader works even from the
// initializer of a global object in another source file.
TTableReaderFunc& Reader()
{
    static TTableReaderFunc reader;
    return reader;
}
}  // namespace

void SetTableReader(TTableReaderFunc R) { Reader() = std::move(R); }

bool TableReaderInstalled() { return bool(Reader()); }

bool ReadTableByVariant(TClientDataSet* CDS, const QString& FileName, const QString& StoredVariantName,
                        const TReadTableSettings& Settings)
{
    // Calling an empty std::function would throw std::bad_function_call; this gives a readable
    // message instead.
    if (!Reader()) throw Exception(QStringLiteral("Чтение файлов таблиц в программе не подключено"));
    return Reader()(CDS, FileName, StoredVariantName, Settings);
}

void NormalizeReadTableSettings(TReadTableSettings& S)
{
    const TReadTableSettings d;
    if (S.Driver < 0 || S.Driver > 10) S.Driver = d.Driver;
    if (S.Decode < 0 || S.Decode > 2) S.Decode = d.Decode;
    if (S.DecodeDBF < 0 || S.DecodeDBF > 4) S.DecodeDBF = d.DecodeDBF;
    if (S.UseFormatCells < 0 || S.UseFormatCells > 2) S.UseFormatCells = d.UseFormatCells;
    // Only the upper end is limited, because a negative count has its own meaning. 250000 becomes
    // 100000 here, while a NullFNum of 2000000 drops to its default 0.
    if (S.MissRows > 100000) S.MissRows = 100000;
    if (S.NullFNum < 0 || S.NullFNum > 1000000) S.NullFNum = d.NullFNum;
}

// IDFieldName and DopFieldName have no keys, so the caller's values stay.
void ApplyReadTableVariant(TCustomIniFile& Ini, TReadTableSettings& S)
{
    S.Driver = Ini.ReadInteger(kCommon, QStringLiteral("driver"), S.Driver);
    S.Decode = Ini.ReadInteger(kCommon, QStringLiteral("decode"), S.Decode);
    S.DecodeDBF = Ini.ReadInteger(kCommon, QStringLiteral("decode_dbf"), S.DecodeDBF);
    S.NoHeader = Ini.ReadBool(kXlsTxt, QStringLiteral("no_header"), S.NoHeader);
    S.MissRows = Ini.ReadInteger(kXlsTxt, QStringLiteral("miss_rows"), S.MissRows);
    S.MissRowsToString = Ini.ReadString(kXlsTxt, QStringLiteral("miss_to_text"), S.MissRowsToString);
    S.StopField = Ini.ReadString(kXlsTxt, QStringLiteral("stop_field"), S.StopField);
    S.CheckTab = Ini.ReadBool(kTxt, QStringLiteral("check_tab"), S.CheckTab);
    S.Delimiter = Ini.ReadString(kTxt, QStringLiteral("delimiter"), S.Delimiter);
    S.NoCSVAlgoritm = Ini.ReadBool(kTxt, QStringLiteral("no_csv"), S.NoCSVAlgoritm);
    S.NullF = Ini.ReadBool(kTxt, QStringLiteral("check_null_field"), S.NullF);
    S.NullFNum = Ini.ReadInteger(kTxt, QStringLiteral("null_field_num"), S.NullFNum);
    S.NoString = Ini.ReadString(kTxt, QStringLiteral("miss_text"), S.NoString);
    // The fallback is 0, not S's own value: 2 on entry with no such key in the file ends as 0.
    S.UseFormatCells = Ini.ReadInteger(kXls, QStringLiteral("UseFormatCells"), 0);
    NormalizeReadTableSettings(S);
}

void WriteReadTableVariant(TCustomIniFile& Ini, const TReadTableSettings& S, const QString& FileName)
{
    // ApplyReadTableVariant does not read this key; the others must keep the section and name used
    // there.
    Ini.WriteString(kCommon, QStringLiteral("filename"), FileName);
    Ini.WriteInteger(kCommon, QStringLiteral("driver"), S.Driver);
    Ini.WriteInteger(kCommon, QStringLiteral("decode"), S.Decode);
    Ini.WriteInteger(kCommon, QStringLiteral("decode_dbf"), S.DecodeDBF);
    Ini.WriteBool(kXlsTxt, QStringLiteral("no_header"), S.NoHeader);
    Ini.WriteInteger(kXlsTxt, QStringLiteral("miss_rows"), S.MissRows);
    Ini.WriteString(kXlsTxt, QStringLiteral("miss_to_text"), S.MissRowsToString);
    Ini.WriteString(kXlsTxt, QStringLiteral("stop_field"), S.StopField);
    Ini.WriteInteger(kXls, QStringLiteral("UseFormatCells"), S.UseFormatCells);
    Ini.WriteString(kTxt, QStringLiteral("miss_text"), S.NoString);
    Ini.WriteBool(kTxt, QStringLiteral("check_tab"), S.CheckTab);
    Ini.WriteString(kTxt, QStringLiteral("delimiter"), S.Delimiter);
    Ini.WriteBool(kTxt, QStringLiteral("no_csv"), S.NoCSVAlgoritm);
    Ini.WriteBool(kTxt, QStringLiteral("check_null_field"), S.NullF);
    Ini.WriteInteger(kTxt, QStringLiteral("null_field_num"), S.NullFNum);
}
