/*
 * Reads and writes Paradox tables, a .DB file with an optional .MB memo file, through an in-memory
 * dataset. Opening loads the files whole; ReadFrom checks the header, builds the fields and fills
 * the store. A posted or deleted row marks the table dirty, and WriteFiles rebuilds the files from
 * the store, at once or when the outermost deferral ends. CreateTable, Restructure and
 * SetPrimaryKey also write and then reopen, so that the fields match what the file holds. ReadFrom
 * and WriteFiles have to agree on every offset of the layout.
 */
#include "core/Paradox.h"
#include "core/TableBytes.h"
#include "core/AnsiCodec.h"
#include "core/ClientDataSetStore.h"
#include "core/DateTime.h"
#include "core/DesktopTables.h"
#include "core/Encoding.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Field type codes of the table header.
enum : uint8_t {
    // These values are stored in the file, one byte a field. A new code needs a case in
    // FieldTypeOf, or ReadFrom rejects the table, and one in both value switches, or its bytes are
    // treated as a blob.
    pxAlpha = 0x01, pxDate = 0x02, pxShort = 0x03, pxLong = 0x04, pxCurrency = 0x05, pxNumber = 0x06,
    pxLogical = 0x09, pxMemo = 0x0C, pxBlob = 0x0D, pxFmtMemo = 0x0E, pxOle = 0x0F, pxGraphic = 0x10,
    pxTime = 0x14, pxTimestamp = 0x15, pxAutoInc = 0x16, pxBCD = 0x17, pxBytes = 0x18
};

constexpr int64_t kMaxDay = 3652059;  // 9999-12-31 counted from 0001-01-01
constexpr int kMemoWidth = 20;  // 10 leading text bytes + the 10-byte reference
// WriteFiles starts every blob on a multiple of this size, and ReadBlob requires a value in a
// shared block to end within it.
constexpr int kMbBlock = 4096;

// One field as the record lays it out. The offset is the sum of the widths before it; column is
// the field's place in the store, kept apart because it comes from the dataset's DataIndex.
struct PxField {
    QString name;
    uint8_t type = pxAlpha;
    int width = 0;
    int dec = 0;     // BCD decimals
    int column = -1;  // data column of the dataset
    int offset = 0;
};

using namespace tablebytes;
// Integers: big-endian with the sign bit flipped, so that bytes sort as numbers.
int64_t GetOrderedInt(const uchar* p, int n) {
    uint64_t u = 0;
    for (int i = 0; i < n; ++i) u = u << 8 | p[i];
    // Flips the top bit back: for two bytes, 80 05 becomes 5, while 7F FF becomes FFFF, which the
    // next step extends to -1.
    u ^= uint64_t(1) << (8 * n - 1);
    // The test of n comes first because with eight bytes there is nothing to extend and the shift
    // by 64 would be undefined.
    if (n < 8 && (u >> (8 * n - 1)) & 1) u |= ~uint64_t(0) << (8 * n);  // sign-extend
    return int64_t(u);
}
// Inverse of GetOrderedInt. Zero is written with its top bit set (80 00 for two bytes), which
// leaves a field of zero bytes free to mean null. Only the low n bytes of the value are kept.
void PutOrderedInt(uchar* p, int n, int64_t v) {
    uint64_t u = uint64_t(v) ^ (uint64_t(1) << (8 * n - 1));
    for (int i = n - 1; i >= 0; --i) { p[i] = uchar(u); u >>= 8; }
}

// Language drivers: name, code page of the header, the text code page.
struct LangDriver { const char* name; uint16_t codePage; int cp; };  // cp: 0 ANSI, 1 1251, 2 866
// Order matters: DriverByCodePage takes the first entry with a matching code page, so 866 gives
// "cyrr", and the first entry of all is the fallback both for an unknown code page and for an
// unknown name in WriteFiles.
const LangDriver kDrivers[] = {
    {"ancyrr", 1251, 1}, {"cyrr", 866, 2}, {"ascii", 866, 2}, {"intl", 866, 2}, {"ANSIINTL", 1252, 0},
};
// Names match without regard to case. Callers store the spelling of the table, not the one they
// were given.
const LangDriver* FindDriver(const QString& name) {
    for (const LangDriver& d : kDrivers)
        if (name.compare(QLatin1String(d.name), Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}
const LangDriver* DriverByCodePage(uint16_t cp) {
    for (const LangDriver& d : kDrivers)
        if (d.codePage == cp) return &d;
    return &kDrivers[0];
}
// Has to choose the same code page as ParadoxEncodeText for each cp, otherwise text would change
// on its way through a save and a reopen.
QString ParadoxDecodeText(const QByteArray& b, int cp) {
    switch (cp) {
    case 1: return DecodeCodePage(b, TCodePage::cp1251);
    case 2: return DecodeCodePage(b, TCodePage::cp866);
    default: return AnsiToString(b);
    }
}
QByteArray ParadoxEncodeText(const QString& s, int cp) {
    switch (cp) {
    case 1: return EncodeCodePage(s, TCodePage::cp1251);
    case 2: return EncodeCodePage(s, TCodePage::cp866);
    default: return StringToAnsi(s);
    }
}

// LevelOfVersion must map each value returned here back to the same level: 5 gives 0x0B, which
// reads as 5 again. If they disagreed, a table would change its level by being saved and opened.
int VersionOfLevel(int level) {
    switch (level) {
    case 3: return 0x04;
    case 4: return 0x09;
    case 5: return 0x0B;
    default: return 0x0C;
    }
}
// Takes ranges, since files may carry versions that VersionOfLevel does not produce: 0x0A also
// counts as level 5, and 3 as level 3.
int LevelOfVersion(int v) {
    if (v >= 0x0C) return 7;
    if (v >= 0x0A) return 5;
    if (v >= 0x05) return 4;
    return 3;
}

// ftUnknown is the signal on which ReadFrom refuses the table; every code that gets past it has a
// known type.
TFieldType FieldTypeOf(uint8_t t) {
    switch (t) {
    case pxAlpha: return ftString;
    case pxDate: return ftDate;
    case pxShort: return ftSmallint;
    case pxLong: return ftInteger;
    case pxCurrency: return ftCurrency;
    case pxNumber: return ftFloat;
    case pxLogical: return ftBoolean;
    case pxMemo: return ftMemo;
    case pxBlob: return ftBlob;
    case pxFmtMemo: return ftFmtMemo;
    case pxOle: return ftParadoxOle;
    case pxGraphic: return ftGraphic;
    case pxTime: return ftTime;
    case pxTimestamp: return ftDateTime;
    case pxAutoInc: return ftAutoInc;
    case pxBCD: return ftBCD;
    case pxBytes: return ftBytes;
    default: return ftUnknown;
    }
}

bool IsBlobCode(uint8_t t) { return t == pxMemo || t == pxBlob || t == pxFmtMemo || t == pxOle || t == pxGraphic; }

// BCD: the first byte holds the sign (bit 7 set: positive) and the decimals,
// then 32 digit nibbles, the last `dec` of them after the point; negative
// numbers have every nibble inverted.
Variant GetBCD(const uchar* p, int dec) {
    bool positive = p[0] & 0x80;
    int64_t intPart = 0;
    double frac = 0, scale = 1;
    QString digits;
    for (int i = 0; i < 32; ++i) {
        // Two digits a byte, the high nibble first: i = 0 and 1 both come from p[1], i = 30 and 31
        // from p[16].
        int nib = (i & 1) ? p[1 + i / 2] & 0x0F : p[1 + i / 2] >> 4;
        if (!positive) nib ^= 0x0F;
        if (nib > 9) nib = 9;
        digits += QChar(u'0' + nib);
    }
    dec = std::clamp(dec, 0, 32);
    // The point is placed by counting from the right. With dec = 2 the first 30 digits are the
    // whole part and the last 2 the fraction, so digits ending in 1250 give 12.50.
    QString ip = digits.left(32 - dec), fp = digits.mid(32 - dec);
    Q_UNUSED(intPart); Q_UNUSED(frac); Q_UNUSED(scale);
    QString text = ip + (fp.isEmpty() ? QString() : QStringLiteral(".") + fp);
    // The value passes through a double, so digits beyond its precision are rounded away.
    double v = text.toDouble();
    return Variant(positive ? v : -v);
}
// Inverse of GetBCD. With two decimals 12.5 becomes 0x82 followed by digits that end in bytes 12
// 50; -12.5 starts with 0x02 and ends in ED AF, each nibble being inverted. Zero counts as
// positive, so its first byte is not 0 and the field is not mistaken for null.
void PutBCD(uchar* p, int dec, double v) {
    bool positive = v >= 0;
    dec = std::clamp(dec, 0, 32);
    QByteArray t = QByteArray::number(std::fabs(v), 'f', dec);
    t.replace(".", "");
    // The field has exactly 32 digits, decimals included; a longer number is refused, since
    // cutting it would change its size.
    if (t.size() > 32) throw EDatabaseError(QStringLiteral("Значение %1 не помещается в поле BCD").arg(v));
    t = QByteArray(32 - t.size(), '0') + t;
    std::memset(p, 0, 17);
    p[0] = uchar((positive ? 0x80 : 0x00) | dec);
    for (int i = 0; i < 32; ++i) {
        int nib = t[i] - '0';
        if (!positive) nib ^= 0x0F;
        // Each byte is put together from two halves with OR, which is why the field is cleared
        // beforehand.
        p[1 + i / 2] |= uchar((i & 1) ? nib : nib << 4);
    }
}

[[noreturn]] void ParadoxFail(const QString& file, const QString& what, qint64 offset) {
    throw EDatabaseError(QStringLiteral("Ошибка чтения таблицы Paradox «%1» (смещение %2): %3").arg(file).arg(offset).arg(what));
}

// Reads a blob value from the memo file; leader holds the bytes kept in the record.
QByteArray ReadBlob(const uchar* ref, const QByteArray& leader, const QByteArray* mb, const QString& mbName) {
    uint32_t ptr = LE32(ref);
    uint32_t len = LE32(ref + 4);
    if (len == 0) return QByteArray();
    // A value that fits into the leading bytes is taken from the record alone, so a table with
    // only short memos opens without a memo file. A zero pointer likewise means that nothing is
    // stored outside the record.
    if (ptr == 0 || qsizetype(len) <= leader.size()) return leader.left(qsizetype(len));
    if (!mb) ParadoxFail(mbName, QStringLiteral("нет файла примечаний"), 0);
    // The pointer packs two things: the low byte is an entry number and the rest the block's
    // offset, a multiple of 256. For 0x000010FF the block is at 4096, and FF says that it holds a
    // single value.
    uint32_t index = ptr & 0xFF;
    qint64 block = qint64(ptr & 0xFFFFFF00u);
    const qint64 size = mb->size();
    const uchar* m = reinterpret_cast<const uchar*>(mb->constData());
    if (block + 12 > size) ParadoxFail(mbName, QStringLiteral("ссылка за концом файла"), block);
    uint8_t type = m[block];
    if (index == 0xFF) {
        if (type != 2) ParadoxFail(mbName, QStringLiteral("неверный тип блока %1").arg(type), block);
        // The length is kept both in the record and in the block. A mismatch means that the
        // pointer leads to some other value, so it is an error and not a reason to trust one of
        // them.
        uint32_t blen = LE32(m + block + 3);
        if (blen != len) ParadoxFail(mbName, QStringLiteral("длина блока %1 вместо %2").arg(blen).arg(len), block);
        if (block + 9 + qint64(len) > size) ParadoxFail(mbName, QStringLiteral("данные за концом файла"), block);
        // A single-value block has nine bytes before its data: type, block count, length and
        // modification number, as WriteFiles puts them.
        return mb->mid(block + 9, qsizetype(len));
    }
    if (type != 3) ParadoxFail(mbName, QStringLiteral("неверный тип блока %1").arg(type), block);
    if (index >= 64) ParadoxFail(mbName, QStringLiteral("неверный номер в блоке %1").arg(index), block);
    // A shared block holds up to 64 entries of five bytes, starting at byte 12.
    const uchar* e = m + block + 12 + 5 * index;
    qint64 off = block + qint64(e[0]) * 16;
    // The entry counts in units of 16 bytes: e[0] is the start, e[1] the number of units and e[4]
    // the bytes used in the last one. With 21, 3 and 5 the value starts 336 bytes into the block
    // and is 2 * 16 + 5 = 37 bytes long.
    qint64 l = (qint64(e[1]) - 1) * 16 + e[4];
    if (e[0] == 0 || l != qint64(len) || off + l > size || off + l > block + kMbBlock)
        ParadoxFail(mbName, QStringLiteral("повреждена запись блока %1").arg(index), block);
    return mb->mid(off, qsizetype(l));
}

}  // namespace

// ---------------------------------------------------------------- table

TParadoxTable::TParadoxTable() { RegisterDesktopTable(this); }

TParadoxTable::~TParadoxTable() {
    UnregisterDesktopTable(this);
    // Close may write pending changes and raise. An exception leaving a destructor would end the
    // program, so it stops here; a caller who needs to learn of a failed write has to close the
    // table beforehand.
    try {
        Close();
    } catch (...) {
    }
}

bool TParadoxTable::IsKnownLanguageDriver(const QString& name) { return FindDriver(name) != nullptr; }

QString TParadoxTable::FileName() const {
    return tablebytes::TableFileName(FilePath, TableName.trimmed(), QStringLiteral(".DB"));
}

// An existing file wins, whichever of the two spellings its extension has. Otherwise the case
// follows the table's own extension, so goods.db gets goods.mb and GOODS.DB gets GOODS.MB, which
// matters where file names are case-sensitive.
QString TParadoxTable::MemoFileName() const {
    QFileInfo fi(FileName());
    QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    for (const char* ext : {".MB", ".mb"})
        if (QFileInfo::exists(base + QLatin1String(ext))) return base + QLatin1String(ext);
    bool lower = !fi.suffix().isEmpty() && fi.suffix() == fi.suffix().toLower();
    return base + (lower ? QStringLiteral(".mb") : QStringLiteral(".MB"));
}

// The key has no list of its own: it is the first m_keyFields data fields, in their order.
QStringList TParadoxTable::PrimaryKeyFields() const {
    QStringList r;
    std::vector<TField*> df = const_cast<TParadoxTable*>(this)->DataFields();
    for (int i = 0; i < m_keyFields && i < int(df.size()); ++i) r << df[size_t(i)]->FieldName();
    return r;
}

// ReadFrom has to come before the inherited open, because it creates the fields and the store that
// the base then works with.
void TParadoxTable::InternalOpen() {
    if (m_fromBytes) {
        ReadFrom(m_srcDb, m_hasMb ? &m_srcMb : nullptr, QStringLiteral("память"));
    } else {
        const QString name = FileName();
        QFile f(name);
        if (!f.exists()) throw EDatabaseError(QStringLiteral("Не найден файл %1").arg(name));
        if (!f.open(QIODevice::ReadOnly))
            throw EDatabaseError(QStringLiteral("Не могу открыть файл %1: %2").arg(name, f.errorString()));
        QByteArray db = f.readAll();
        QByteArray mb;
        bool hasMb = false;
        QFile m(MemoFileName());
        if (m.exists()) {
            if (!m.open(QIODevice::ReadOnly))
                throw EDatabaseError(QStringLiteral("Не могу открыть файл %1: %2").arg(m.fileName(), m.errorString()));
            mb = m.readAll();
            hasMb = true;
        }
        // A missing memo file is no error in itself: ReadFrom gets a null pointer and fails only
        // when a value really lies outside its record.
        ReadFrom(db, hasMb ? &mb : nullptr, name);
    }
    // What has just been loaded equals the files, so there is nothing to save yet.
    m_dirty = false;
    TClientDataSet::InternalOpen();
}

void TParadoxTable::InternalClose() {
    if (m_dirty && !m_fromBytes) {
        // Closing overrides a deferral still in progress: the changes are written now, and a later
        // EndDeferWrites finds the count at zero and does nothing.
        m_defer = 0;
        WriteFiles();
    }
    m_dirty = false;
    TClientDataSet::InternalClose();
}

void TParadoxTable::ReadFrom(const QByteArray& db, const QByteArray* mb, const QString& name) {
    const QString mbName = m_fromBytes ? name : MemoFileName();
    const qint64 size = db.size();
    const uchar* h = reinterpret_cast<const uchar*>(db.constData());
    // Must precede the reads below, which take bytes up to 0x39 without asking for the size again.
    if (size < 0x58) ParadoxFail(name, QStringLiteral("файл короче заголовка"), size);
    const int recSize = LE16(h);
    const int headerSize = LE16(h + 2);
    const int fileType = h[4];
    const int blockSize = h[5] * 1024;
    const int numFields = LE16(h + 0x21);
    const int keyFields = LE16(h + 0x23);
    const int version = h[0x39];
    // Type 0 is a table with a primary key and type 2 one without.
    if (fileType != 0 && fileType != 2) ParadoxFail(name, QStringLiteral("файл не является таблицей Paradox (тип %1)").arg(fileType), 4);
    if (version < 3 || version > 0x0C) ParadoxFail(name, QStringLiteral("неизвестная версия файла %1").arg(version), 0x39);
    if (recSize < 1) ParadoxFail(name, QStringLiteral("неверная длина записи %1").arg(recSize), 0);
    if (blockSize < 1024 || blockSize > 32 * 1024) ParadoxFail(name, QStringLiteral("неверный размер блока %1").arg(blockSize), 5);
    if (headerSize < 0x58 || headerSize > size) ParadoxFail(name, QStringLiteral("неверный размер заголовка %1").arg(headerSize), 2);
    if (numFields < 1 || numFields > 255) ParadoxFail(name, QStringLiteral("неверное число полей %1").arg(numFields), 0x21);
    if (keyFields > numFields) ParadoxFail(name, QStringLiteral("неверное число ключевых полей %1").arg(keyFields), 0x23);
    // Tables of level 4 and later may carry FF00FF00 in the first encryption
    // word; the second one (0x5C) tells whether they are encrypted.
    const uint32_t encryption1 = LE32(h + 0x25);
    if (encryption1 != 0 && !(encryption1 == 0xFF00FF00u && version >= 5 && LE32(h + 0x5C) == 0))
        ParadoxFail(name, QStringLiteral("таблица зашифрована"), 0x25);
    // Six bytes of each block are its own header, so at least one record has to fit into the rest.
    if (recSize + 6 > blockSize) ParadoxFail(name, QStringLiteral("запись длиннее блока"), 0);
    // Later versions have 32 more header bytes, which moves the field descriptions from 0x58 to
    // 0x78. Earlier ones store no code page and are read as 866.
    const bool ext = version >= 5;
    int cpCode = ext ? LE16(h + 0x6A) : 866;
    const LangDriver* drv = DriverByCodePage(uint16_t(cpCode));
    qint64 p = ext ? 0x78 : 0x58;
    std::vector<PxField> fields(static_cast<size_t>(numFields));
    if (p + numFields * 2 > headerSize) ParadoxFail(name, QStringLiteral("описания полей за концом заголовка"), p);
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        PxField& f = fields[size_t(i)];
        f.type = h[p + 2 * i];
        f.width = h[p + 2 * i + 1];
        if (FieldTypeOf(f.type) == ftUnknown) ParadoxFail(name, QStringLiteral("неизвестный тип поля %1").arg(f.type), p + 2 * i);
        // For BCD the width byte holds the number of decimals, as the field itself is always 17
        // bytes: one for sign and decimals, 16 for the digits.
        if (f.type == pxBCD) { f.dec = f.width; f.width = 17; }
        if (f.width < 1) ParadoxFail(name, QStringLiteral("неверная ширина поля %1").arg(i + 1), p + 2 * i + 1);
        // The last ten bytes of a blob field are its reference; a smaller width would make the
        // count of leading bytes negative further down.
        if (IsBlobCode(f.type) && f.width < 10) ParadoxFail(name, QStringLiteral("неверная ширина поля %1").arg(i + 1), p + 2 * i + 1);
        f.offset = offset;
        offset += f.width;
    }
    // The record is addressed through the offsets added up above, so their total has to match the
    // length that the header states.
    if (offset != recSize) ParadoxFail(name, QStringLiteral("сумма ширин полей %1 не равна длине записи %2").arg(offset).arg(recSize), 0);
    // Skips the field descriptions, four bytes, four more for each field, and the fixed-size table
    // name. For version 0x0C with 3 fields that is 120 + 6 + 4 + 12 + 261 = 403, where the first
    // field name starts.
    p += numFields * 2 + 4 + numFields * 4 + (version >= 0x0C ? 261 : 79);
    for (int i = 0; i < numFields; ++i) {
        qint64 end = p;
        while (end < headerSize && h[end]) ++end;
        if (end >= headerSize) ParadoxFail(name, QStringLiteral("имена полей за концом заголовка"), p);
        fields[size_t(i)].name = ParadoxDecodeText(db.mid(p, end - p), drv->cp);
        if (fields[size_t(i)].name.isEmpty()) fields[size_t(i)].name = QStringLiteral("F%1").arg(i + 1);
        // Names have no stored length; each begins right after the zero byte of the one before.
        p = end + 1;
    }
    // Sort order (language driver) name after the field numbers.
    QString langName = QString::fromLatin1(drv->name);
    qint64 sp = p + numFields * 2;
    if (sp < headerSize) {
        qint64 end = sp;
        while (end < headerSize && h[end]) ++end;
        QString s = QString::fromLatin1(db.mid(sp, end - sp));
        // Several drivers share code page 866, so the code page alone cannot tell which one the
        // table had. An unknown name keeps the driver found by code page. Text is decoded by the
        // header's code page in either case.
        if (FindDriver(s)) langName = QString::fromLatin1(FindDriver(s)->name);
    }

    // Structure.
    ClearFields();
    FieldDefs.Clear();
    for (const PxField& f : fields) {
        TFieldType t = FieldTypeOf(f.type);
        int sz = t == ftString ? f.width : t == ftBCD ? f.dec : (t == ftBytes ? f.width : 0);
        QString nm = f.name;
        // Field names have to differ in the dataset: a second NAME becomes NAME2 and a third
        // NAME3.
        for (int k = 2; FieldDefs.IndexOf(nm) >= 0; ++k) nm = f.name + QString::number(k);
        FieldDefs.Add(nm, t, sz);
    }
    CreateFieldsFromDefs();
    InitDataIndexes();
    std::vector<TField*> df = DataFields();
    // Pairs file fields with dataset fields by position, which holds because the definitions were
    // added in file order.
    for (size_t i = 0; i < fields.size(); ++i) fields[i].column = df[i]->DataIndex();
    NewStore();

    // Data blocks, following the chain from the first one.
    const int firstBlock = LE16(h + 0x0E);
    const int fileBlocks = LE16(h + 0x0C);
    // Only whole blocks count; numbers start at 1, and 0 ends the chain.
    const qint64 maxBlocks = (size - headerSize) / blockSize;
    int64_t autoInc = 0;
    std::vector<uint8_t> seen(size_t(maxBlocks) + 1, 0);
    int blockNo = (LE32(h + 6) == 0 && firstBlock == 0) ? 0 : firstBlock;
    Q_UNUSED(fileBlocks);
    std::vector<Variant> row(fields.size());
    while (blockNo != 0) {
        if (blockNo < 0 || blockNo > maxBlocks) ParadoxFail(name, QStringLiteral("ссылка на блок %1 за концом файла").arg(blockNo), 0);
        // Without this mark a chain that returns to an earlier block would be followed forever.
        if (seen[size_t(blockNo)]) ParadoxFail(name, QStringLiteral("цепочка блоков замкнута на блоке %1").arg(blockNo), 0);
        seen[size_t(blockNo)] = 1;
        const qint64 bs = headerSize + qint64(blockNo - 1) * blockSize;
        const uchar* b = h + bs;
        int next = LE16(b);
        int16_t add = int16_t(LE16(b + 4));
        // The block stores the offset of its last record from its first, not a count: with records
        // of 40 bytes, 80 means three records and 0 means one. A negative value marks an empty
        // block.
        int count = add < 0 ? 0 : add / recSize + 1;
        if (add >= 0 && add % recSize) ParadoxFail(name, QStringLiteral("неверная длина данных блока %1").arg(blockNo), bs + 4);
        // Checked before any record is read, so the loop below cannot run past the block.
        if (6 + qint64(count) * recSize > blockSize) ParadoxFail(name, QStringLiteral("блок %1 переполнен").arg(blockNo), bs + 4);
        for (int r = 0; r < count; ++r) {
            const uchar* rec = b + 6 + r * recSize;
            for (size_t i = 0; i < fields.size(); ++i) {
                const PxField& f = fields[i];
                const uchar* d = rec + f.offset;
                // Starts as null for each field, and zero bytes in the file leave it so. As row is
                // reused between records, every column has to be assigned each time.
                Variant v = Variant::Null();
                switch (f.type) {
                case pxAlpha: {
                    // Text ends at the first zero byte or fills the whole width. Empty text cannot
                    // be told from null and is read as null.
                    int n = 0;
                    while (n < f.width && d[n]) ++n;
                    if (n) v = Variant(ParadoxDecodeText(QByteArray(reinterpret_cast<const char*>(d), n), drv->cp));
                    break;
                }
                case pxDate:
                    if (!AllZero(d, 4)) {
                        int64_t day = GetOrderedInt(d, 4);
                        if (day < 1 || day > kMaxDay) ParadoxFail(name, QStringLiteral("неверная дата в поле %1").arg(f.name), bs);
                        // The file counts days from 0001-01-01; DateDelta moves that to the zero
                        // day of the program's dates.
                        v = Variant::FromDateTime(double(day - DateDelta));
                    }
                    break;
                case pxShort: if (!AllZero(d, 2)) v = Variant(int32_t(GetOrderedInt(d, 2))); break;
                case pxLong: case pxAutoInc:
                    if (!AllZero(d, 4)) {
                        int32_t x = int32_t(GetOrderedInt(d, 4));
                        v = Variant(x);
                        if (f.type == pxAutoInc) autoInc = std::max<int64_t>(autoInc, x);
                    }
                    break;
                case pxCurrency:
                    if (!AllZero(d, 8)) {
                        double x = GetOrderedDouble(d);
                        // Amounts are held as whole ten-thousandths, so anything near 9.2e14 would
                        // overflow 64 bits. The negated comparison also catches NaN, for which
                        // every comparison is false.
                        if (!(std::fabs(x) < 9e14)) ParadoxFail(name, QStringLiteral("неверная сумма в поле %1").arg(f.name), bs);
                        v = Variant(::Currency::FromDouble(x));
                    }
                    break;
                case pxNumber: if (!AllZero(d, 8)) v = Variant(GetOrderedDouble(d)); break;
                // 0 is null, 0x80 false and 0x81 true, so the top bit only says that a value is
                // present.
                case pxLogical: if (d[0]) v = Variant(bool(d[0] & 0x7F)); break;
                // Milliseconds since midnight become a fraction of a day: 43200000 gives 0.5,
                // noon.
                case pxTime: if (!AllZero(d, 4)) v = Variant::FromDateTime(double(GetOrderedInt(d, 4)) / 86400000.0); break;
                case pxTimestamp:
                    if (!AllZero(d, 8)) {
                        double ms = GetOrderedDouble(d);
                        // Written as a negation so that NaN is refused as well.
                        if (!(ms >= 0 && ms < double(kMaxDay + 1) * 86400000.0))
                            ParadoxFail(name, QStringLiteral("неверная дата в поле %1").arg(f.name), bs);
                        v = Variant::FromDateTime(ms / 86400000.0 - double(DateDelta));
                    }
                    break;
                case pxBCD: if (!AllZero(d, 17)) v = GetBCD(d, f.dec); break;
                case pxBytes: if (!AllZero(d, f.width)) v = Variant(QByteArray(reinterpret_cast<const char*>(d), f.width)); break;
                default: {  // blobs: leading bytes, then pointer, length, modification number
                    int lead = f.width - 10;
                    QByteArray leader(reinterpret_cast<const char*>(d), lead);
                    QByteArray data = ReadBlob(d + lead, leader, mb, mbName);
                    // A blob of length zero stays null, in line with WriteFiles, which stores
                    // nothing for an empty value.
                    if (!data.isEmpty())
                        v = (f.type == pxMemo || f.type == pxFmtMemo) ? Variant(ParadoxDecodeText(data, drv->cp)) : Variant(data);
                    break;
                }
                }
                row[size_t(f.column)] = v;
            }
            AppendRaw(row);
        }
        blockNo = next;
    }
    if (ext || version >= 4) {
        int64_t headerInc = int64_t(LE32(h + 0x49));
        // Takes the larger of the header's counter and the highest number seen in the rows: with
        // 10 in the header and 12 in a row the next number is 13. Trusting the header alone could
        // hand out a number already in use.
        autoInc = std::max(autoInc, headerInc);
    }
    Store()->nextAutoInc = autoInc + 1;
    m_level = LevelOfVersion(version);
    m_langDriver = langName;
    // For a table without a key the count in the header is ignored, so it is neither sorted nor
    // written as keyed later.
    m_keyFields = fileType == 0 ? keyFields : 0;
}

// ---------------------------------------------------------------- writing

void TParadoxTable::CheckWritable() const {
    // A table loaded from bytes has no file of its own behind it, so it is refused like one marked
    // read-only.
    if (m_fromBytes || ReadOnly) throw EDatabaseError(QStringLiteral("Таблица %1 открыта только для чтения").arg(FileName()));
}

// Looks only at whether the table may be written, not at the values; text too long for its field
// is found by WriteFiles.
void TParadoxTable::ValidateRow(const std::vector<Variant>& data) { CheckWritable(); }

void TParadoxTable::RowWritten(uint32_t, bool) {
    // Set before writing, so that after a failed write the change still counts as unsaved and
    // closing tries again.
    m_dirty = true;
    if (m_defer == 0) WriteFiles();
}

void TParadoxTable::RowDeleting(uint32_t rowId) {
    CheckWritable();
    // The row is still in the store: written files leave it out.
    Store()->deleted.resize(std::max<size_t>(Store()->deleted.size(), Store()->rows), 0);
    uint8_t was = Store()->deleted[rowId];
    Store()->deleted[rowId] = 1;
    m_dirty = true;
    try {
        if (m_defer == 0) WriteFiles();
    } catch (...) {
        Store()->deleted[rowId] = was;
        throw;
    }
    // The mark was only meant for WriteFiles and goes back to its earlier value on success as on
    // failure; the actual removal is left to the caller. While writes are deferred nothing is
    // written here, and the dirty flag makes sure that a later write happens.
    Store()->deleted[rowId] = was;
}

void TParadoxTable::EndDeferWrites() {
    // Deferrals nest: only the call that brings the count to zero writes, and a surplus call
    // changes nothing.
    if (m_defer > 0 && --m_defer == 0 && m_dirty && Active()) WriteFiles();
}

void TParadoxTable::FlushBuffers() {
    // Writes even while a deferral is open.
    if (Active() && m_dirty) WriteFiles();
}

// Rebuilds the files from the store in full, whatever the size of the change: field layout, row
// order, header, then blocks and memo data. Everything is assembled in memory first, so a value
// that does not fit raises before a file is touched.
void TParadoxTable::WriteFiles() {
    CheckWritable();
    const QString fileName = FileName();
    const int level = std::clamp(m_level, 3, 7);
    // Level 6 has no version of its own and is written with that of level 5.
    const int version = VersionOfLevel(level == 6 ? 5 : level);
    const bool ext = version >= 5;
    const LangDriver* drv = FindDriver(m_langDriver);
    if (!drv) drv = &kDrivers[0];

    // Field layout from the dataset's data fields.
    std::vector<PxField> fields;
    bool hasBlob = false;
    int recSize = 0;
    for (TField* f : DataFields()) {
        PxField p;
        p.name = f->FieldName();
        p.column = f->DataIndex();
        // A type that the chosen level lacks is stored as an older one. Below level 5 an
        // autoincrement field becomes a plain long, BCD a double, and a date with time only a
        // date, so such a table has different field types when it is opened again.
        switch (f->DataType()) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
            // The width has one byte in the header, hence the limit of 255; a field without a size
            // gets 20.
            p.type = pxAlpha; p.width = std::clamp(f->Size() > 0 ? f->Size() : 20, 1, 255); break;
        case ftSmallint: p.type = pxShort; p.width = 2; break;
        case ftWord: case ftInteger: p.type = pxLong; p.width = 4; break;
        case ftAutoInc: p.type = level >= 5 ? pxAutoInc : pxLong; p.width = 4; break;
        case ftFloat: p.type = pxNumber; p.width = 8; break;
        case ftCurrency: p.type = pxCurrency; p.width = 8; break;
        case ftLargeint: case ftBCD: case ftFMTBcd:
            // There is no 64-bit integer among the file's types, so such a field becomes BCD
            // without decimals.
            if (level >= 5) { p.type = pxBCD; p.width = 17; p.dec = f->DataType() == ftLargeint ? 0 : std::clamp(f->Size(), 0, 32); }
            else { p.type = pxNumber; p.width = 8; }
            break;
        case ftDate: p.type = pxDate; p.width = 4; break;
        case ftTime: p.type = level >= 5 ? pxTime : pxDate; p.width = 4; break;
        case ftDateTime: case ftTimeStamp: p.type = level >= 5 ? pxTimestamp : pxDate; p.width = level >= 5 ? 8 : 4; break;
        case ftBoolean: p.type = level >= 4 ? pxLogical : pxAlpha; p.width = level >= 4 ? 1 : 1; break;
        case ftMemo: case ftWideMemo: case ftOraClob:
            p.type = level >= 4 ? pxMemo : pxAlpha; p.width = level >= 4 ? kMemoWidth : 255; break;
        case ftFmtMemo: p.type = level >= 4 ? pxFmtMemo : pxAlpha; p.width = level >= 4 ? kMemoWidth : 255; break;
        case ftGraphic: p.type = pxGraphic; p.width = kMemoWidth; break;
        case ftParadoxOle: p.type = pxOle; p.width = kMemoWidth; break;
        case ftBytes: p.type = pxBytes; p.width = std::clamp(f->Size() > 0 ? f->Size() : 16, 1, 255); break;
        default: p.type = pxBlob; p.width = kMemoWidth; break;
        }
        // At level 3 memos have already been turned into text of 255 bytes; graphics, OLE and
        // other binary fields have no such substitute and end here.
        if (level < 4 && IsBlobCode(p.type)) throw EDatabaseError(QStringLiteral("Поле %1: уровень таблицы %2 не поддерживает примечаний").arg(p.name).arg(level));
        hasBlob = hasBlob || IsBlobCode(p.type);
        p.offset = recSize;
        recSize += p.width;
        fields.push_back(p);
    }
    if (fields.empty()) throw EDatabaseError(QStringLiteral("Таблица %1 без полей").arg(fileName));
    if (fields.size() > 255) throw EDatabaseError(QStringLiteral("Слишком много полей таблицы %1").arg(fileName));
    // The smallest block of 4, 8, 16 or 32 KB that holds one record with the block's 6 bytes: a
    // record of 5000 bytes needs 8 KB. Below level 7 only 4 KB is accepted.
    int blockKB = 4;
    while (blockKB < 32 && recSize + 6 > blockKB * 1024) blockKB *= 2;
    if (recSize + 6 > blockKB * 1024) throw EDatabaseError(QStringLiteral("Слишком длинная запись таблицы %1").arg(fileName));
    if (level < 7 && blockKB > 4) throw EDatabaseError(QStringLiteral("Слишком длинная запись для уровня таблицы %1").arg(level));
    const int blockSize = blockKB * 1024;
    // Records do not cross blocks. At 100 bytes a record, (4096 - 6) / 100 gives 40 to a block,
    // and the rest stays unused.
    const int perBlock = (blockSize - 6) / recSize;

    // Rows in natural order (key order for a keyed table), deleted rows left out.
    std::shared_ptr<TCDSData> store = Store();
    std::vector<uint32_t> rows;
    for (uint32_t r : store->order)
        if (r >= store->deleted.size() || !store->deleted[r]) rows.push_back(r);
    if (m_keyFields > 0) {
        // Compares the key fields one after another until they differ. The sort is stable, so rows
        // with equal keys keep their order in the store.
        std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
            for (int k = 0; k < m_keyFields && k < int(fields.size()); ++k) {
                int c = CompareCells(store->cols[size_t(fields[size_t(k)].column)], a, b, true);
                if (c) return c < 0;
            }
            return false;
        });
    }

    // Header.
    QByteArray head;
    {
        // The variable part is built first, because the header's size, and with it the place of
        // the first data block, depends on its length.
        QByteArray info;
        for (const PxField& f : fields) {
            info.append(char(f.type));
            // ReadFrom undoes this swap and restores the width of 17.
            info.append(char(f.type == pxBCD ? f.dec : f.width));
        }
        info.append(QByteArray(4 + 4 * int(fields.size()), '\0'));
        QByteArray tname = QFileInfo(fileName).fileName().toLatin1().left(version >= 0x0C ? 260 : 78);
        // Cut one byte shorter than the space it fills, so the name always ends in a zero byte;
        // the fixed length is what ReadFrom skips to reach the field names.
        tname.resize(version >= 0x0C ? 261 : 79, '\0');
        info.append(tname);
        for (const PxField& f : fields) {
            // Cut after encoding, so the limit of 25 is in bytes of the file's code page.
            info.append(ParadoxEncodeText(f.name, drv->cp).left(25));
            info.append('\0');
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            uchar n[2];
            PutLE16(n, uint32_t(i + 1));
            info.append(reinterpret_cast<const char*>(n), 2);
        }
        // ReadFrom looks for this name right behind the field numbers, and from it restores the
        // exact driver.
        info.append(drv->name);
        info.append('\0');
        const int infoStart = ext ? 0x78 : 0x58;
        int headerSize = infoStart + int(info.size());
        // Rounded up to a multiple of 2048: 620 bytes take 2048, and 2100 take 4096.
        headerSize = (headerSize + 2047) / 2048 * 2048;
        head = QByteArray(headerSize, '\0');
        std::memcpy(head.data() + infoStart, info.constData(), size_t(info.size()));
        uchar* h = reinterpret_cast<uchar*>(head.data());
        const int nBlocks = int((rows.size() + size_t(perBlock) - 1) / size_t(perBlock));
        // Block numbers in the header and in the chain have 16 bits.
        if (nBlocks > 65535) throw EDatabaseError(QStringLiteral("Слишком много записей для таблицы %1").arg(fileName));
        // The header keeps the last number used, while the store keeps the next one; ReadFrom adds
        // the 1 again.
        int64_t autoInc = store->nextAutoInc - 1;
        for (size_t k = 0; k < fields.size(); ++k)
            if (fields[k].type == pxAutoInc)
                for (uint32_t r : rows)
                    if (!store->cols[size_t(fields[k].column)].IsNull(r))
                        autoInc = std::max<int64_t>(autoInc, store->cols[size_t(fields[k].column)].Get(r).ToInt64());
        PutLE16(h, uint32_t(recSize));
        PutLE16(h + 2, uint32_t(headerSize));
        h[4] = m_keyFields > 0 ? 0 : 2;
        h[5] = uchar(blockKB);
        PutLE32(h + 6, uint32_t(rows.size()));
        PutLE16(h + 0x0A, uint32_t(nBlocks));
        PutLE16(h + 0x0C, uint32_t(nBlocks));
        // Data starts in block 1; 0 tells the reader that there are no blocks.
        PutLE16(h + 0x0E, nBlocks ? 1 : 0);
        PutLE16(h + 0x10, uint32_t(nBlocks));
        h[0x15] = 0;
        PutLE16(h + 0x21, uint32_t(fields.size()));
        PutLE16(h + 0x23, uint32_t(m_keyFields));
        h[0x39] = uchar(version);
        PutLE16(h + 0x3A, uint32_t(nBlocks));
        PutLE32(h + 0x49, uint32_t(std::max<int64_t>(autoInc, 0)));
        if (ext) {
            PutLE16(h + 0x58, uint32_t(version == 0x0C ? 0x0117 : 0x0105));
            PutLE16(h + 0x5A, uint32_t(version == 0x0C ? 0x0117 : 0x0105));
            PutLE32(h + 0x60, uint32_t(QDateTime::currentSecsSinceEpoch()));
            PutLE16(h + 0x64, uint32_t(fields.size() + 1));
            PutLE16(h + 0x68, uint32_t(fields.size()));
            // This decides how the text is decoded on the next open, so it has to belong to the
            // driver used for encoding here.
            PutLE16(h + 0x6A, drv->codePage);
        }
    }

    // Memo file and records.
    QByteArray mbData;
    if (hasBlob) {
        // With the first block taken by the memo file's header, no blob can be at offset 0, and a
        // zero pointer stays free to mean that nothing is stored outside the record.
        mbData = QByteArray(kMbBlock, '\0');
        uchar* m = reinterpret_cast<uchar*>(mbData.data());
        m[0] = 0;  // header block
        PutLE16(m + 1, 1);
    }
    // Filled with zeros, which is how a null is stored: skipping a field below is enough to make
    // it null.
    QByteArray data(int(((rows.size() + size_t(perBlock) - 1) / size_t(perBlock)) * size_t(blockSize)), '\0');
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t block = i / size_t(perBlock), inBlock = i % size_t(perBlock);
        uchar* b = reinterpret_cast<uchar*>(data.data()) + block * size_t(blockSize);
        // The block's header is written once, with its first record. For 81 rows at 40 to a block
        // there are three blocks; the first points on to 2, the last to 0.
        if (inBlock == 0) {
            const size_t nb = (rows.size() + size_t(perBlock) - 1) / size_t(perBlock);
            const size_t inThis = std::min(size_t(perBlock), rows.size() - block * size_t(perBlock));
            PutLE16(b, block + 1 < nb ? uint32_t(block + 2) : 0);
            // As block counts from 0 here and from 1 in the file, this is the number of the
            // preceding block, and 0 for the first.
            PutLE16(b + 2, uint32_t(block));
            // With 40 records of 100 bytes this is 3900, and with a single record 0. It stays
            // below 32 KB, so the signed 16-bit read in ReadFrom never sees a full block as
            // negative.
            PutLE16(b + 4, uint32_t((inThis - 1) * size_t(recSize)));
        }
        uchar* rec = b + 6 + inBlock * size_t(recSize);
        const uint32_t r = rows[i];
        for (const PxField& f : fields) {
            const TCDSColumn& col = store->cols[size_t(f.column)];
            if (col.IsNull(r)) continue;
            Variant v = col.Get(r);
            if (v.IsEmptyOrNull()) continue;
            uchar* d = rec + f.offset;
            switch (f.type) {
            case pxAlpha: {
                QByteArray t = ParadoxEncodeText(v.ToString(), drv->cp);
                // The length is compared in encoded bytes. Text that is too long stops the whole
                // save and is not cut.
                if (t.size() > f.width)
                    throw EDatabaseError(QStringLiteral("Значение «%1» не помещается в поле %2 таблицы %3").arg(v.ToString(), f.name, fileName));
                std::memcpy(d, t.constData(), size_t(t.size()));
                break;
            }
            // Rounds down to the day, dropping the time.
            case pxDate: PutOrderedInt(d, 4, int64_t(std::floor(v.ToDateTime())) + DateDelta); break;
            case pxShort: PutOrderedInt(d, 2, v.ToInt()); break;
            case pxLong: case pxAutoInc: PutOrderedInt(d, 4, v.ToInt()); break;
            // The inner value counts ten-thousandths: 125000 is 12.5.
            case pxCurrency: PutOrderedDouble(d, double(v.ToCurrency().value) / 10000.0); break;
            case pxNumber: PutOrderedDouble(d, v.ToDouble()); break;
            case pxLogical: d[0] = v.ToBool() ? 0x81 : 0x80; break;
            case pxTime: {
                double t = v.ToDateTime();
                t -= std::floor(t);
                // Only the time of day is kept: 0.75 gives 64800000. Rounding can reach 86400000
                // just before midnight; the remainder turns that into 0, so the result stays
                // within one day.
                PutOrderedInt(d, 4, std::llround(t * 86400000.0) % 86400000);
                break;
            }
            // Rounded to whole milliseconds, since the fraction of a day is seldom an exact
            // double.
            case pxTimestamp: PutOrderedDouble(d, std::round((v.ToDateTime() + double(DateDelta)) * 86400000.0)); break;
            case pxBCD: PutBCD(d, f.dec, v.ToDouble()); break;
            case pxBytes: {
                // A longer value is cut to the width; a shorter one is filled with zeros and comes
                // back at full width.
                QByteArray t = v.ToBytes().left(f.width);
                std::memcpy(d, t.constData(), size_t(t.size()));
                break;
            }
            default: {
                QByteArray t = (f.type == pxMemo || f.type == pxFmtMemo) ? ParadoxEncodeText(v.ToString(), drv->cp) : v.ToBytes();
                if (t.isEmpty()) break;
                const int lead = f.width - 10;
                // The beginning is kept in the record even when the value also goes to the memo
                // file.
                std::memcpy(d, t.constData(), size_t(std::min<qsizetype>(lead, t.size())));
                uchar* ref = d + lead;
                uint32_t ptr = 0;
                // A value that fits in the leading bytes keeps pointer 0. A longer one is written
                // to the memo file whole, its first bytes included, which is why ReadBlob does not
                // join the two.
                if (t.size() > lead) {
                    const qint64 need = 9 + t.size();
                    // Whole blocks including the 9 bytes before the data: 25 bytes take one block,
                    // and 5000 bytes need 5009 and take two.
                    const int chunks = int((need + kMbBlock - 1) / kMbBlock);
                    const qint64 at = mbData.size();
                    // The offset shares 32 bits with the entry number in the low byte, so this is
                    // as far as a pointer can reach.
                    if (at + qint64(chunks) * kMbBlock > 0xFFFFFF00LL)
                        throw EDatabaseError(QStringLiteral("Файл примечаний таблицы %1 переполнен").arg(fileName));
                    mbData.append(QByteArray(chunks * kMbBlock, '\0'));
                    // Taken after the append, which may move the buffer and leave earlier pointers
                    // dangling.
                    uchar* m = reinterpret_cast<uchar*>(mbData.data()) + at;
                    m[0] = 2;
                    PutLE16(m + 1, uint32_t(chunks));
                    PutLE32(m + 3, uint32_t(t.size()));
                    PutLE16(m + 7, 1);
                    std::memcpy(m + 9, t.constData(), size_t(t.size()));
                    // Offsets are multiples of 4096, so the low byte is free for FF, the mark of a
                    // block with a single value.
                    ptr = uint32_t(at) | 0xFF;
                }
                PutLE32(ref, ptr);
                PutLE32(ref + 4, uint32_t(t.size()));
                PutLE16(ref + 8, 1);
                break;
            }
            }
        }
    }

    // Both files replaced whole (a failure leaves the old ones).
    QSaveFile out(fileName);
    // QSaveFile writes to a temporary file and puts it in place of the old table only in commit,
    // so a write that fails midway does not leave half a table.
    if (!out.open(QIODevice::WriteOnly) || out.write(head) != head.size() || out.write(data) != data.size() || !out.commit())
        throw EDatabaseError(QStringLiteral("Ошибка записи таблицы %1: %2").arg(fileName, out.errorString()));
    const QString mbName = MemoFileName();
    if (hasBlob) {
        QSaveFile mo(mbName);
        if (!mo.open(QIODevice::WriteOnly) || mo.write(mbData) != mbData.size() || !mo.commit())
            throw EDatabaseError(QStringLiteral("Ошибка записи файла %1: %2").arg(mbName, mo.errorString()));
    } else if (QFileInfo::exists(mbName)) {
        // The table has no blob fields now, so a memo file left from an earlier structure is
        // removed.
        QFile::remove(mbName);
    }
    // Reached only when no write has raised; otherwise the changes still count as unsaved.
    m_dirty = false;
}

// Writes an empty table with the current fields, replacing a file of the same name, and opens it.
// Reopening matters because the file may hold other types than the definitions: a 64-bit integer,
// for one, comes back as BCD.
void TParadoxTable::CreateTable() {
    Close();
    if (TableName.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("Не задано имя таблицы"));
    if (!FindDriver(LanguageDriver)) throw EDatabaseError(QStringLiteral("Неизвестный языковой драйвер %1").arg(LanguageDriver));
    if (DataFields().empty()) CreateFieldsFromDefs();
    InitDataIndexes();
    m_fromBytes = false;
    // Any level other than 3, 4 or 5 means 7.
    m_level = TableLevel == 3 || TableLevel == 4 || TableLevel == 5 ? TableLevel : 7;
    m_langDriver = QString::fromLatin1(FindDriver(LanguageDriver)->name);
    m_keyFields = std::clamp(KeyFieldCount, 0, int(DataFields().size()));
    NewStore();
    WriteFiles();
    Open();
}

// Converts the table by loading it and writing it again with another level or driver. A level of 0
// or less and an empty driver name each keep the present setting.
void TParadoxTable::Restructure(int newLevel, const QString& newLanguageDriver) {
    if (!Active()) Open();
    if (!newLanguageDriver.isEmpty() && !FindDriver(newLanguageDriver))
        throw EDatabaseError(QStringLiteral("Неизвестный языковой драйвер %1").arg(newLanguageDriver));
    CheckBrowseMode();
    int oldLevel = m_level;
    QString oldDrv = m_langDriver;
    if (newLevel > 0) m_level = newLevel == 3 || newLevel == 4 || newLevel == 5 ? newLevel : 7;
    if (!newLanguageDriver.isEmpty()) m_langDriver = QString::fromLatin1(FindDriver(newLanguageDriver)->name);
    try {
        WriteFiles();
    } catch (...) {
        // Every later write uses these two settings, so after a failure they go back to what they
        // were.
        m_level = oldLevel;
        m_langDriver = oldDrv;
        throw;
    }
    Close();
    Open();
}

// In the file the key is always the first fields. If the named ones already lead in that order,
// setting their number and rewriting is enough; otherwise the table is rebuilt. An empty list
// passes as leading and removes the key.
void TParadoxTable::SetPrimaryKey(const QString& fields) {
    const QStringList keys = SplitFieldNames(fields);
    if (!Active()) Open();
    CheckBrowseMode();
    std::vector<TField*> df = DataFields();
    for (const QString& k : keys)
        if (!FindField(k)) throw EDatabaseError(QStringLiteral("Поле '%1' не найдено в таблице %2").arg(k, FileName()));
    bool leading = int(df.size()) >= keys.size();
    for (int i = 0; leading && i < keys.size(); ++i) leading = df[size_t(i)]->FieldName().compare(keys[i], Qt::CaseInsensitive) == 0;
    if (!leading) {
        // Copy the rows out, rebuild the structure with the key first, and load them back.
        TClientDataSet copy;
        copy.LoadFromDataSet(*this);
        // Collected before ClearFields empties the field list. For fields A, B, C and the key C
        // the new order is C, A, B with a key of one field.
        std::vector<TFieldDef> defs;
        for (const QString& k : keys) {
            TField* f = FindField(k);
            defs.push_back({f->FieldName(), f->DataType(), f->Size()});
        }
        for (TField* f : df)
            if (!keys.contains(f->FieldName(), Qt::CaseInsensitive)) defs.push_back({f->FieldName(), f->DataType(), f->Size()});
        int level = m_level;
        QString drv = m_langDriver;
        // Keeps Close from writing the old structure once more; the rows are held in copy by now.
        m_dirty = false;
        Close();
        ClearFields();
        FieldDefs.Clear();
        for (const TFieldDef& d : defs) FieldDefs.Add(d.Name, d.DataType, d.Size);
        // CreateTable takes its settings from these members, so the level and driver of the open
        // table are handed over through them.
        TableLevel = level;
        LanguageDriver = drv;
        KeyFieldCount = int(keys.size());
        CreateTable();
        // Without this, each Post would rewrite the files in full.
        BeginDeferWrites();
        try {
            for (copy.First(); !copy.Eof(); copy.Next()) {
                Append();
                for (int i = 0; i < copy.FieldCount(); ++i) {
                    TField* src = copy.Fields(i);
                    // Fields are matched by name, since their positions have changed; nulls are
                    // simply not set.
                    if (TField* dst = FindField(src->FieldName()); dst && !src->IsNull()) dst->SetValue(src->Value());
                }
                Post();
            }
        } catch (...) {
            // Keeps the deferral count balanced on the way out, or later changes would not be
            // written until the table is closed.
            EndDeferWrites();
            throw;
        }
        EndDeferWrites();
        return;
    }
    m_keyFields = int(keys.size());
    // Writing sorts the rows by the new key, and the reopen loads them in that order.
    WriteFiles();
    Close();
    Open();
}

// Loads a table held in memory through a temporary TParadoxTable and copies it to dest. A null mb
// is accepted as long as no value lies outside its record. With the bytes flag set the temporary
// table never writes a file, not even on closing.
void ReadParadoxBytes(const QByteArray& db, const QByteArray* mb, TClientDataSet& dest) {
    TParadoxTable t;
    t.ReadOnly = true;
    t.m_fromBytes = true;
    t.m_srcDb = db;
    if (mb) {
        t.m_srcMb = *mb;
        t.m_hasMb = true;
    }
    t.Open();
    dest.LoadFromDataSet(t);
}
