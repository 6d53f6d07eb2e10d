#pragma once
// Single items of a zip archive (a file or bytes in memory) read as streams,
// so that a large item is never held whole in memory.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class TZipItemReader {
public:
    // Opens the archive ZipName, or the bytes ZipBytes when ZipName is empty
    // (copied: the caller's array may go); raises EZipError on damage.
    TZipItemReader(const QString& ZipName, const QByteArray* ZipBytes);
    ~TZipItemReader();
    TZipItemReader(const TZipItemReader&) = delete;
    TZipItemReader& operator=(const TZipItemReader&) = delete;
    // The item (its name compared without letter case) as a sequential
    // device open for reading; null when the archive has no such item. A
    // damaged item makes a read fail (-1). The device must go before this
    // object.
    std::unique_ptr<QIODevice> Open(const QString& Name) const;
    // The whole item; empty when it is missing.
    QByteArray ReadAll(const QString& Name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
