// libFuzzer target for the readers of suppliers' invoice files. The first
// byte picks the reader: a whole packet, the "header.txt" of a packet, the
// tab-separated Data table of an import script, a variant's column map over
// a table ("#TABLE#" between them) or the marks text of a row. Every input
// must end in a filled row set or a clean exception.
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/StringList.h"
#include "core/Zip.h"
#include "docs_in/ImportPacket.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/ImportVariant.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

QString PacketFile(const QByteArray& Bytes)
{
    static QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("packet.zip"));
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(Bytes);
    return name;
}

void ReadPacket(const QByteArray& Bytes)
{
    TClientDataSet rows;
    TStringList header;
    ReadOrvantaPackage(rows, header, PacketFile(Bytes));
    for (rows.First(); !rows.Eof(); rows.Next()) (void)ParseImportMarks(rows.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        switch (data[0] % 5) {
        case 0:
            ReadPacket(rest);
            break;
        case 1: {
            QByteArray zip;
            ZipAddStream(QString(), &zip, rest, QStringLiteral("header.txt"));
            ZipAddStream(QString(), &zip, QByteArray("NAME\tPRICE\nX\t1\n"), QStringLiteral("naklad.txt"));
            ReadPacket(zip);
            break;
        }
        case 2: {
            TClientDataSet rows;
            CreateImportRowSet(rows);
            AppendImportTextRows(rows, AnsiToString(rest).split(QLatin1Char('\n')));
            break;
        }
        case 3: {
            const QString text = QString::fromUtf8(rest);
            const qsizetype cut = text.indexOf(QStringLiteral("#TABLE#"));
            const QStringList map = text.left(cut < 0 ? text.size() : cut).split(QLatin1Char('\n'));
            TClientDataSet table;
            if (cut >= 0 && ReadTXTList(&table, text.mid(cut + 7).split(QLatin1Char('\n')))) {
                TClientDataSet rows;
                CreateImportRowSet(rows);
                AppendImportRowsByMap(rows, table, map);
            }
            break;
        }
        default:
            (void)ParseImportMarks(QString::fromUtf8(rest));
            break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}
