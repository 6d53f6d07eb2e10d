#pragma once
// Single items of a zip archive (a file or bytes in memory) read as streams,
// so that a large item is never held whole in memory. Every read is counted
// against the limits the reader was given (core/Zip.h: TArchiveLimits and
// the ratio of unpacked to packed bytes, measured as the item inflates).
#include "core/Zip.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <exception>
#include <memory>

// An item open for reading. A read that damage or a limit stops returns -1;
// RethrowFailure then raises that failure as it was (EArchiveLimit, EZipError).
class TZipItemDevice : public QIODevice {
public:
    bool isSequential() const override { return true; }
    // At the item's end, or stopped (readers such as QXmlStreamReader ask).
    bool atEnd() const override { return m_end || m_failed; }
    bool Failed() const { return m_failed; }
    void RethrowFailure() const;

protected:
    void Fail(const std::exception_ptr& E, const QString& Text);
    qint64 writeData(const char*, qint64) override { return -1; }
    bool m_failed = false, m_end = false;

private:
    std::exception_ptr m_failure;
};

class TZipItemReader {
public:
    // Opens the archive ZipName, or the bytes ZipBytes when ZipName is empty
    // (copied: the caller's array may go); raises EZipError on damage and
    // EArchiveLimit when it holds more items than Limits allow. DisplayName
    // names the archive in messages (default: ZipName, or "архив в памяти").
    TZipItemReader(const QString& ZipName, const QByteArray* ZipBytes,
                   const TArchiveLimits& Limits = InMemoryArchiveLimits(), const QString& DisplayName = QString());
    ~TZipItemReader();
    TZipItemReader(const TZipItemReader&) = delete;
    TZipItemReader& operator=(const TZipItemReader&) = delete;

    struct TItem {
        QString Name;
        int64_t Size = 0, PackedSize = 0;
        qint64 MTime = 0;     // seconds since 1970; 0 unknown
        bool IsFile = false;  // not a folder, link or device
    };
    int Count() const;
    TItem Item(int Index) const;
    // The item as a sequential device open for reading; refuses an item
    // whose declared size passes the limits.
    std::unique_ptr<TZipItemDevice> OpenAt(int Index) const;
    // The file item (its name compared without letter case); null when the
    // archive has no such file. The device must go before this object.
    std::unique_ptr<TZipItemDevice> Open(const QString& Name) const;
    // The whole item; empty when it is missing.
    QByteArray ReadAll(const QString& Name) const;
    // What the reader has counted so far.
    TArchiveMeter& Meter() const;

    // Whether zip external attributes (of the system that made the item)
    // describe a plain file: links, devices and pipes of Unix are not.
    static bool IsPlainFile(uint8_t OpSys, uint32_t Attributes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
