// libFuzzer target for the readers of outside files: dBase tables (with a
// memo file), data packets, delimited text, Paradox tables (with a memo
// file), Excel workbooks (.xlsx), JSON texts and stored table-reading variants.
// The first byte picks the reader. Every
// input must end in a loaded dataset or a clean exception.
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/ExcelImport.h"
#include "core/IniFile.h"
#include "core/Json.h"
#include "core/Paradox.h"
#include "core/TableReader.h"
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    QByteArray rest(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    try {
        TClientDataSet ds;
        switch (data[0] % 8) {
        case 0: case 3: {
            // A table, optionally followed by a memo file after the marker.
            qsizetype cut = rest.indexOf("#MEMO#");
            if (cut >= 0) {
                QByteArray memo = rest.mid(cut + 6);
                ReadDbfBytes(rest.left(cut), &memo, ds);
            } else {
                ReadDbfBytes(rest, nullptr, ds);
            }
            break;
        }
        case 1: ds.SetData(rest); break;
        case 4: {
            // A Paradox table, optionally followed by its memo file after the marker.
            qsizetype cut = rest.indexOf("#MEMO#");
            if (cut >= 0) {
                QByteArray memo = rest.mid(cut + 6);
                ReadParadoxBytes(rest.left(cut), &memo, ds);
            } else {
                ReadParadoxBytes(rest, nullptr, ds);
            }
            break;
        }
        case 5: {
            TXLSWorkbook book = LoadXlsxBytes(rest, QStringLiteral("fuzz.xlsx"));
            for (const TXLSSheet& sheet : book.Sheets)
                for (int r = 0; r < sheet.RowCount(); ++r)
                    for (int c = 0; c < sheet.ColCount(); ++c) (void)sheet.CellText(r, c, data[1] & 1);
            break;
        }
        case 6: {
            // What was read is written again and reads back the same.
            const TJson v = JsonParse(rest, (data[1] & 1) ? 1000 : 0);
            const std::string text = JsonWrite(v, (data[1] & 2) ? TJsonWriteOptions::Python() : TJsonWriteOptions());
            if (JsonWrite(JsonParse(std::string_view(text))) != JsonWrite(v)) __builtin_trap();
            break;
        }
        case 7: {
            // A stored table-reading variant: whatever its text, the settings
            // come out within their ranges.
            TMemIniFile ini;
            ini.SetText(AnsiToString(rest));
            TReadTableSettings s;
            ApplyReadTableVariant(ini, s);
            if (s.Driver < 0 || s.Driver > 10 || s.Decode < 0 || s.Decode > 2 || s.DecodeDBF < 0 || s.DecodeDBF > 4 ||
                s.UseFormatCells < 0 || s.UseFormatCells > 2)
                __builtin_trap();
            TMemIniFile back;
            WriteReadTableVariant(back, s, QStringLiteral("x.dbf"));
            TReadTableSettings again;
            ApplyReadTableVariant(back, again);
            if (again.Driver != s.Driver || again.DecodeDBF != s.DecodeDBF || again.NullF != s.NullF) __builtin_trap();
            break;
        }
        default: {
            TReadTxtOptions o;
            o.Delimiter = (data[1] & 1) ? QStringLiteral(";") : QStringLiteral("\t");
            o.FieldNames = data[1] & 2;
            o.NoCSVAlgoritm = data[1] & 4;
            o.NullF = data[1] & 8;
            o.NullFNum = (data[1] >> 4) & 3;
            o.MissRows = (data[1] >> 6) & 3;
            o.StopField = QStringLiteral("B");
            QStringList lines = AnsiToString(rest).split(QLatin1Char('\n'));
            ReadTXTList(&ds, lines, o);
            break;
        }
        }
        // Walk what was loaded.
        if (ds.Active())
            for (ds.First(); !ds.Eof(); ds.Next())
                for (int i = 0; i < ds.FieldCount(); ++i) (void)ds.Fields(i)->AsString();
    } catch (const Exception&) {
        // Damaged input: a clear error is the expected answer.
    }
    return 0;
}
