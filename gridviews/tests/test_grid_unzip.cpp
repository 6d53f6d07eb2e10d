// One entry of a zip file, for tests that read back what they wrote (kept
// apart: the archive header's compression names clash with colour names).
#include "core/Zip.h"
#include <QByteArray>
#include <QString>

QByteArray ReadZipEntryForTest(const QString& ZipName, const QString& Entry) {
    QByteArray out;
    if (!ZipExtractFS(ZipName, out, Entry)) return {};
    return out;
}
