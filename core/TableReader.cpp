#include "core/TableReader.h"

#include "core/Exceptions.h"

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
    if (!Reader()) throw Exception(QStringLiteral("Чтение файлов таблиц в программе не подключено"));
    return Reader()(CDS, FileName, StoredVariantName, Settings);
}
