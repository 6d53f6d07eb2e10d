#pragma once
// The operator's schemas of MDLP documents in the shared folder beside the
// checkout (or a level above it, for a work tree); "" when they are absent.
#include <QDir>
#include <QString>

inline QString MdlpXsdFolder()
{
    QDir d(ORV_SOURCE_DIR);
    for (int up = 0; up < 3 && d.cdUp(); ++up)
        if (QDir(d.filePath("shared/testdata/mdlp-xsd-1.35")).exists()) return d.filePath("shared/testdata/mdlp-xsd-1.35");
    return QString();
}
