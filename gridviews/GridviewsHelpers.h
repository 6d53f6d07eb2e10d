// Small helpers shared by several sources of this library.
#pragma once

#include <QFileInfo>
#include <QString>

inline QString GridviewsExt(const QString& FileName) { return QFileInfo(FileName).suffix().toUpper(); }
