#pragma once
// The common reader of users' table files (DBF, Paradox, delimited text and
// CSV, Excel, client-dataset XML): every file import, the reader window and
// scripts read through ReadTableByVariant. The reader itself lives above this
// library (beside the stored variants) and is installed at start-up; without
// one ReadTableByVariant raises and TableReaderInstalled() is false.
#include <QString>
#include <functional>

class TClientDataSet;
class TCustomIniFile;

// The reading settings, in the order the reader takes them.
struct TReadTableSettings {
    QString IDFieldName;     // extra integer column numbering the rows (desktop tables only)
    QString DopFieldName;    // extra string(10) column left empty (desktop tables only)
    int Driver = 0;          // driver index, 0 "Универсальный" ... 10
    int Decode = 1;          // text conversion: 0 ANSI->OEM, 1 none, 2 OEM->ANSI
    int DecodeDBF = 0;       // DBF header correction: 0 none, 1..4 language bytes 0x57, 0x26, 0xC9, 0x65
    bool NoHeader = false;   // the text or sheet has no title row
    int MissRows = 0;        // 0 skip empty rows, >0 skip that many, <0 skip none
    QString MissRowsToString;
    bool CheckTab = false;   // the delimiter is a tab
    QString Delimiter;       // empty: tab
    bool NoCSVAlgoritm = false;
    bool NullF = false;
    int NullFNum = 0;
    QString NoString;        // skip lines containing this text
    QString StopField;       // an empty value of this field ends the table
    int UseFormatCells = 0;  // TXLSFormatCells
};

// Indexes out of their ranges fall back to the defaults.
void NormalizeReadTableSettings(TReadTableSettings& S);
// A stored variant's settings: the keys of sections "common", "xls_txt",
// "xls" and "txt" over S (a missing key keeps S's value, booleans 1/0, the
// cell form defaults to 0), then normalized.
void ApplyReadTableVariant(TCustomIniFile& Ini, TReadTableSettings& S);
// Writes every key of S (and "filename") into Ini.
void WriteReadTableVariant(TCustomIniFile& Ini, const TReadTableSettings& S, const QString& FileName);

// The driver captions in the order of their indexes.
extern const char* const ReadTableDriverCaptions[11];

using TTableReaderFunc = std::function<bool(TClientDataSet* CDS, const QString& FileName,
                                            const QString& StoredVariantName, const TReadTableSettings& Settings)>;
void SetTableReader(TTableReaderFunc Reader);
bool TableReaderInstalled();

// Reads FileName into CDS by the settings; a stored variant (a displayed
// entry of the variant list), when given and found, overrides them key by
// key. True when CDS is open afterwards. Errors raise with the file's name.
bool ReadTableByVariant(TClientDataSet* CDS, const QString& FileName, const QString& StoredVariantName,
                        const TReadTableSettings& Settings = TReadTableSettings());
