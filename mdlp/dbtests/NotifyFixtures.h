#pragma once
// The XML documents of the notification and ticket tests: each file is first
// validated against the operator's published schemas (when the shared folder
// holds them), so that the program reads real documents.
#include "core/XmlUtils.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace notifyfx {

inline QString XsdFolder()
{
    QDir d(ORV_SOURCE_DIR);
    for (int up = 0; up < 3 && d.cdUp(); ++up)
        if (QDir(d.filePath("shared/testdata/mdlp-xsd-1.35")).exists()) return d.filePath("shared/testdata/mdlp-xsd-1.35");
    return QString();
}

// The text of data/notify/Name; a file that breaks the schema fails the test.
inline QString Doc(const QString& Name)
{
    const QString path = QString(ORV_SOURCE_DIR) + "/mdlp/dbtests/data/notify/" + Name;
    if (!XsdFolder().isEmpty()) {
        const QString err = ValidateXMLFileWithXSD(path, XsdFolder() + "/documents.xsd");
        EXPECT_EQ(err, QString()) << Name.toStdString();
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace notifyfx
