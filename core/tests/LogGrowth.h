#pragma once
// How much the program's logs grew: the bytes of every file in the log
// folder (and below it), taken before and after what a test does.
#include "core/LogFile.h"

#include <QDirIterator>
#include <QFileInfo>

inline qint64 LogFolderBytes()
{
    qint64 n = 0;
    QDirIterator it(GetLogFilesDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) n += QFileInfo(it.next()).size();
    return n;
}
