#pragma once
// Helpers of the desktop table files (dBase and Paradox): where a table's
// file is, little- and big-endian numbers, and the "ordered" forms in which
// numbers are stored so that their bytes sort as the numbers do.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <cstring>

namespace tablebytes {

// The file of a table: DefaultExt added to a name without extension, a
// relative name taken in Folder; when no such file exists, one whose name
// differs only in letter case (tables copied from other systems).
inline QString TableFileName(const QString& Folder, QString Name, const QString& DefaultExt) {
    if (QFileInfo(Name).suffix().isEmpty()) Name += DefaultExt;
    if (!Folder.isEmpty() && !QDir::isAbsolutePath(Name)) Name = QDir(Folder).filePath(Name);
    if (!QFileInfo::exists(Name)) {
        QFileInfo fi(Name);
        const QStringList entries = fi.dir().entryList(QDir::Files);
        for (const QString& e : entries)
            if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0) return fi.dir().filePath(e);
    }
    return Name;
}

inline uint16_t LE16(const uchar* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LE32(const uchar* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t BE32(const uchar* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline void PutLE16(uchar* p, uint32_t v) { p[0] = uchar(v); p[1] = uchar(v >> 8); }
inline void PutLE32(uchar* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uchar(v >> (8 * i)); }
inline void PutBE32(uchar* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uchar(v >> (8 * (3 - i))); }

inline bool AllZero(const uchar* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Doubles: positive numbers get the sign bit set, negative ones are inverted whole.
inline double GetOrderedDouble(const uchar* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = u << 8 | p[i];
    if (u & 0x8000000000000000ull) u &= ~0x8000000000000000ull;
    else u = ~u;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
inline void PutOrderedDouble(uchar* p, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    if (u & 0x8000000000000000ull) u = ~u;
    else u |= 0x8000000000000000ull;
    for (int i = 7; i >= 0; --i) { p[i] = uchar(u); u >>= 8; }
}

}  // namespace tablebytes
