#include "db/ColumnCheck.h"

#include "core/UserErrors.h"
#include "core/Exceptions.h"
#include "db/FbClient.h"
#include "db/znDBMeta.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <limits>

namespace {

QMutex g_columnCheckLock;
// Key: connection string + "|" + table + "|" + column, upper-cased.
QHash<QString, TableFieldREC> g_columns;
// Tables already read whole, same key without the column.
QHash<QString, bool> g_tables;

QString tableKey(TFbDatabase* DB, const QString& Table)
{
    return (DB ? DB->DatabaseName : QString()) + QLatin1Char('|') + Table.trimmed().toUpper();
}

bool isIntegerType(TFieldType T)
{
    return T == ftSmallint || T == ftInteger || T == ftLargeint || T == ftWord || T == ftAutoInc;
}

bool isNumericType(TFieldType T)
{
    return T == ftFloat || T == ftCurrency || T == ftBCD || T == ftFMTBcd;
}

bool isTextType(TFieldType T)
{
    return T == ftString || T == ftWideString || T == ftFixedChar || T == ftFixedWideChar;
}

// Characters of the word "символ" after a number: 1 символ, 2 символа, 5 символов.
QString symbols(int N)
{
    const int n100 = N % 100, n10 = N % 10;
    if (n100 >= 11 && n100 <= 14) return QStringLiteral("символов");
    if (n10 == 1) return QStringLiteral("символ");
    if (n10 >= 2 && n10 <= 4) return QStringLiteral("символа");
    return QStringLiteral("символов");
}

// After "не больше": 1 символа, 21 символа, 5 символов.
QString symbolsAfterLimit(int N)
{
    return N % 10 == 1 && N % 100 != 11 ? QStringLiteral("символа") : QStringLiteral("символов");
}

}  // namespace

bool CachedColumn(TFbDatabase* DB, const QString& Table, const QString& Column, TableFieldREC& Result)
{
    if (!DB) return false;
    const QString tk = tableKey(DB, Table);
    const QString ck = tk + QLatin1Char('|') + Column.trimmed().toUpper();
    {
        QMutexLocker lock(&g_columnCheckLock);
        if (g_tables.contains(tk)) {
            auto it = g_columns.constFind(ck);
            if (it == g_columns.constEnd()) return false;
            Result = *it;
            return true;
        }
    }
    const TableFieldARR fields = FibGetFields(DB, Table);
    QMutexLocker lock(&g_columnCheckLock);
    for (const TableFieldREC& f : fields) g_columns.insert(tk + QLatin1Char('|') + f.FieldName.toUpper(), f);
    g_tables.insert(tk, true);
    auto it = g_columns.constFind(ck);
    if (it == g_columns.constEnd()) return false;
    Result = *it;
    return true;
}

QString ColumnTextError(TFbDatabase* DB, const QString& Table, const QString& Column, const QString& Text,
                        const QString& Caption, int Reserve)
{
    if (Text.isEmpty()) return QString();
    TableFieldREC f;
    if (!CachedColumn(DB, Table, Column, f)) return QString();
    const QString field = QStringLiteral("Поле \"") + Caption + QStringLiteral("\": ");
    if (isTextType(f.DataType)) {
        const int max = (f.CharacterLength > 0 ? f.CharacterLength : f.FieldLength) - Reserve;
        if (max > 0 && Text.size() > max)
            return field + QStringLiteral("введено %1 %2, а допускается не больше %3 %4.")
                               .arg(Text.size())
                               .arg(symbols(int(Text.size())))
                               .arg(max)
                               .arg(symbolsAfterLimit(max));
        return QString();
    }
    const QString t = Text.trimmed();
    if (isIntegerType(f.DataType) && f.Scale == 0) {
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (!ok) return field + QStringLiteral("ожидается целое число, введено \"") + Text + QStringLiteral("\".");
        const qlonglong lo = f.DataType == ftSmallint ? std::numeric_limits<int16_t>::min()
                             : f.DataType == ftInteger ? std::numeric_limits<int32_t>::min()
                                                       : std::numeric_limits<qlonglong>::min();
        const qlonglong hi = f.DataType == ftSmallint ? std::numeric_limits<int16_t>::max()
                             : f.DataType == ftInteger ? std::numeric_limits<int32_t>::max()
                                                       : std::numeric_limits<qlonglong>::max();
        if (v < lo || v > hi) return field + QStringLiteral("число \"") + Text + QStringLiteral("\" слишком велико.");
        return QString();
    }
    if (isNumericType(f.DataType) || (isIntegerType(f.DataType) && f.Scale != 0)) {
        bool ok = false;
        QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok) return field + QStringLiteral("ожидается число, введено \"") + Text + QStringLiteral("\".");
    }
    return QString();
}

void CheckColumnText(TFbDatabase* DB, const QString& Table, const QString& Column, const QString& Text,
                     const QString& Caption, int Reserve)
{
    const QString error = ColumnTextError(DB, Table, Column, Text, Caption, Reserve);
    if (!error.isEmpty()) throw EInputError(error);
}

void ClearColumnCache()
{
    QMutexLocker lock(&g_columnCheckLock);
    g_columns.clear();
    g_tables.clear();
}
