#pragma once
// Text logs: each line is the time stamp "yyyy/mm/dd hh:nn:ss.zzz", two blanks
// and the message, in the platform's code page, UTF-8, with its passwords,
// tokens and keys masked (core/SecretMask.h). A log that has reached
// its size limit, or an older one that does not begin as UTF-8, is moved aside
// to the first free numbered name when a writer is created.
#include "core/Object.h"

#include <QMutex>
#include <QString>
#include <QByteArray>
#include <cstdint>
#include <type_traits>

class TLogFile : public TObject {
public:
    // A name without extension gets ".log"; a relative name is placed in the
    // log folder. CreateNew only skips the rollover at the size limit.
    explicit TLogFile(const QString& FileName, bool CreateNew = false, int64_t MaxFileSize = 10000000);
    // The form that takes the size limit alone (an integer must never reach
    // the CreateNew flag by accident).
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TLogFile(const QString& FileName, T MaxFileSize) : TLogFile(FileName, false, int64_t(MaxFileSize)) {}
    ~TLogFile() override = default;
    QString ClassName() const override { return QStringLiteral("TLogFile"); }

    QString CreateStr(const QString& Mess);
    QString AddToStr(const QString& Mess);
    QString CloseStr(const QString& Mess);
    QString AddStr(const QString& Mess);

    const QString& Filename() const { return FFilename; }
    bool ShowInterval() const { return FShowInterval; }
    void SetShowInterval(bool Value) { FShowInterval = Value; }

private:
    QByteArray FStr;
    QString FFilename;
    mutable QMutex FCS;
    bool FShowInterval = false;
    int64_t FStartTC = 0;
};

// Writes one line to LogName (empty: "common") in the log folder.
void SaveToLog(const QString& LogName, const QString& Mess);
// The data folder + "logs/".
QString GetLogFilesDir();
// GetLogFilesDir + "SQL/".
QString GetSqlLogFolder();
bool ForceSqlLogFolder(QString& Folder);
// A relative name goes to the SQL log folder (".sql" added without extension);
// an absolute one is returned unchanged, with its folder created.
QString GetSqlScriptFileName(const QString& FileName);
