// Scanned marks of goods tracked by GIS MT reduced to their identification codes.
#include "datamodule/GisMtCodes.h"

#include "core/StrUtils.h"

QString TGisMTUtils::ExtractCIS(const QString& Barcode)
{
    const QChar gs(u'\x1d');
    // Trim drops control characters too, a leading group separator with them.
    QString s = Trim(Barcode);
    if (s.startsWith(gs))
        s = Trim(s.mid(1));
    if (s.startsWith(QLatin1String("01"))) {
        const qsizetype p = s.indexOf(gs);
        return Trim(p < 0 ? s : s.left(p));
    }
    if (s.size() >= 15 && !s.contains(gs))
        return QStringLiteral("01") + Barcode.left(14) + QStringLiteral("21") + Barcode.mid(14);
    return QString();
}
