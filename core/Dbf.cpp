/*
 * Keeps a dBase or FoxPro table in a client dataset's in-memory store and writes single rows back
 * to their place in the file. Opening runs ReadHeader, which checks the header and binds file
 * fields to dataset columns, then ReadRecords, which decodes the live records. m_recNoOfRow,
 * filled there, tells RowWritten and RowDeleting which file record a row came from, so the two
 * must stay in step. Notes go through ReadMemo and WriteMemo. The whole-table operations close the
 * table, change the file's bytes and reopen it when it was open.
 */
#include "core/Dbf.h"
#include "core/TableBytes.h"
#include "core/AnsiCodec.h"
#include "core/ClientDataSetStore.h"
#include "core/Encoding.h"
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstring>

// One field description of the file header. While the header is read, column may also hold -2,
// which marks a field that gets no dataset field.
struct TDbf::DbfField {
    QString name;
    char type = 'C';
    int len = 0;
    int dec = 0;
    int offset = 0;  // in the record, after the deletion flag
    int column = -1; // data column of the dataset, -1: not shown
};

namespace {

using namespace tablebytes;


enum class Cp { Ansi, C1251, C866 };
Cp CodePageOf(uint8_t lang) {
    switch (lang) {
    case 0x26: case 0x65: return Cp::C866;
    case 0x57: case 0xC9: return Cp::C1251;
    default: return Cp::Ansi;
    }
}
QString DbfDecodeText(const QByteArray& b, Cp cp) {
    switch (cp) {
    case Cp::C866: return DecodeCodePage(b, TCodePage::cp866);
    case Cp::C1251: return DecodeCodePage(b, TCodePage::cp1251);
    default: return AnsiToString(b);
    }
}
QByteArray DbfEncodeText(const QString& s, Cp cp) {
    switch (cp) {
    case Cp::C866: return EncodeCodePage(s, TCodePage::cp866);
    case Cp::C1251: return EncodeCodePage(s, TCodePage::cp1251);
    default: return StringToAnsi(s);
    }
}

// Text of a numeric field; longer than len when the value does not fit.
QByteArray FormatNumeric(int len, int dec, TValueClass cls, const Variant& v) {
    // Without decimals a Float is rounded half away from zero, so 2.5 is written as 3; the other
    // classes go through a 64-bit integer.
    if (dec == 0)
        return QByteArray::number(qlonglong(cls == TValueClass::Float ? std::llround(v.ToDouble()) : v.ToInt64()));
    // Money counts ten-thousandths: 12500 becomes 1.25 when dec is 2. This branch returns at once,
    // so its decimals are not shortened as below.
    if (cls == TValueClass::Money) return QByteArray::number(double(v.ToCurrency().value) / 10000.0, 'f', dec);
    // With len 5 and dec 2, 12345.67 first takes 8 characters, then 12345.7 takes 7, then 12346
    // fits. A number whose whole part is too long comes back longer than len, which the callers
    // test.
    QByteArray t = QByteArray::number(v.ToDouble(), 'f', dec);
    // Fewer decimals before giving up on a large number.
    for (int d = dec - 1; t.size() > len && d >= 0; --d) t = QByteArray::number(v.ToDouble(), 'f', d);
    return t;
}

}  // namespace

TDbf::TDbf() = default;

// Formats each number with the function EncodeRecord uses, so both refuse the same values. An
// empty or null value passes, since it leaves the field blank.
void TDbf::ValidateRow(const std::vector<Variant>& data) {
    for (const DbfField& f : m_dbfFields) {
        if ((f.type != 'N' && f.type != 'F') || f.column < 0 || size_t(f.column) >= data.size()) continue;
        const Variant& v = data[size_t(f.column)];
        if (v.IsEmptyOrNull()) continue;
        if (FormatNumeric(f.len, f.dec, ValueClassOf(Store()->cols[size_t(f.column)].type), v).size() > f.len)
            throw EDatabaseError(QStringLiteral("Значение «%1» не помещается в поле %2 таблицы %3")
                                     .arg(v.ToString(), f.name, FileName()));
    }
    if (!m_file || !m_file->isWritable())
        throw EDatabaseError(QStringLiteral("Таблица %1 открыта только для чтения").arg(FileName()));
}
TDbf::~TDbf() {
    // An exception leaving a destructor would end the program, so errors on closing are dropped
    // here.
    try {
        Close();
    } catch (...) {
    }
}

QString TDbf::FileName() const {
    return tablebytes::TableFileName(FilePath, TableName, QStringLiteral(".DBF"));
}

// An existing memo file wins, tried in the order of the list; otherwise a .dbt name is returned
// whose case follows the table's extension, orders.dbt for orders.dbf. CreateTable derives the
// .fpt name itself.
QString TDbf::MemoFileName() const {
    QString f = FileName();
    QFileInfo fi(f);
    QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    bool lower = fi.suffix() == fi.suffix().toLower() && !fi.suffix().isEmpty();
    for (const char* ext : {".DBT", ".dbt", ".FPT", ".fpt"})
        if (QFileInfo::exists(base + QLatin1String(ext))) return base + QLatin1String(ext);
    return base + (lower ? QStringLiteral(".dbt") : QStringLiteral(".DBT"));
}

void TDbf::Fail(const QString& file, const QString& what, qint64 offset) const {
    throw EDatabaseError(QStringLiteral("Ошибка чтения таблицы dBase «%1» (смещение %2): %3").arg(file).arg(offset).arg(what));
}

// ---------------------------------------------------------------- reading

void TDbf::InternalOpen() {
    if (!m_fromBytes) {
        auto f = std::make_unique<QFile>(FileName());
        // Checked first because opening a missing file with ReadWrite would create it.
        if (!f->exists()) throw EDatabaseError(QStringLiteral("Не найден файл %1").arg(FileName()));
        // A streamed table is opened for reading only, as is one marked ReadOnly. When the file
        // refuses write access the table still opens, and RowWritten and RowDeleting test
        // isWritable.
        bool rw = !ReadOnly && StreamBatchRows <= 0 && f->open(QIODevice::ReadWrite);
        if (!rw && !f->open(QIODevice::ReadOnly))
            throw EDatabaseError(QStringLiteral("Не могу открыть файл %1: %2").arg(FileName(), f->errorString()));
        m_file = std::move(f);
    } else {
        auto b = std::make_unique<QBuffer>(&m_srcBytes);
        b->open(QIODevice::ReadOnly);
        m_file = std::move(b);
    }
    try {
        ReadTable();
    } catch (...) {
        m_file.reset();
        m_memo.reset();
        throw;
    }
    TClientDataSet::InternalOpen();
}

void TDbf::InternalClose() {
    if (m_file) m_file->close();
    if (m_memo) m_memo->close();
    m_file.reset();
    m_memo.reset();
    m_dbfFields.clear();
    m_recNoOfRow.clear();
    TClientDataSet::InternalClose();
}

void TDbf::ReadTable() {
    ReadHeader();
    NewStore();
    m_recNoOfRow.clear();
    m_nextRec = 0;
    m_maxAuto = 0;
    ReadRecords(StreamBatchRows > 0 ? uint32_t(StreamBatchRows) : m_recCount);
    // Once all records held in memory are decoded the buffer is dropped, and NextBatch then
    // returns false at its first test.
    if (m_fromBytes && m_nextRec >= m_recCount) m_file.reset();
}

bool TDbf::NextBatch() {
    if (!Active() || StreamBatchRows <= 0 || !m_file) return false;
    TCDSData& store = *Store();
    // A batch can consist of deleted records alone, so the loop reads on until a live one turns up
    // or the records end. With StreamBatchRows 100 and 250 records, opening takes 0 to 99, the
    // next calls 100 to 199 and 200 to 249. A further call on a file empties the dataset and
    // returns false.
    do {
        EmptyDataSet();
        m_recNoOfRow.clear();
        ReadRecords(uint32_t(StreamBatchRows));
    } while (store.order.empty() && m_nextRec < m_recCount);
    First();
    return !store.order.empty();
}

// The header, the field descriptions and the memo file's header; the
// dataset's fields made from the descriptions.
void TDbf::ReadHeader() {
    const QString name = SourceName();
    const qint64 size = m_file->size();
    m_file->seek(0);
    // The first 32 bytes give the header's size, and the rest is read only when that size fits the
    // file. An impossible size leaves all at 32 bytes and is refused below before anything past
    // them is touched.
    QByteArray all = m_file->read(32);
    if (all.size() < 32) Fail(name, QStringLiteral("файл короче заголовка"), all.size());
    const uint16_t headerSize = LE16(reinterpret_cast<const uchar*>(all.constData()) + 8);
    if (headerSize > 32 && headerSize <= size) all += m_file->read(headerSize - 32);
    const uchar* p = reinterpret_cast<const uchar*>(all.constData());
    m_version = p[0];
    // The low three bits carry 3 or 4 for dBase tables, so the memo variants 0x83, 0x8B and 0x8C
    // pass as well. The FoxPro values do not follow that rule and are listed one by one.
    int low = m_version & 0x07;
    bool vfp = m_version == 0x30 || m_version == 0x31 || m_version == 0xF5;
    if (low != 3 && low != 4 && !vfp && m_version != 0x05)
        Fail(name, QStringLiteral("файл не является таблицей dBase (версия %1)").arg(m_version), 0);
    m_level7 = low == 4 || m_version == 0x05;
    m_recCount = LE32(p + 4);
    m_headerSize = LE16(p + 8);
    m_recordSize = LE16(p + 10);
    m_lang = p[29];
    int descStart = m_level7 ? 68 : 32, descSize = m_level7 ? 48 : 32;
    if (m_headerSize < descStart + 1 || m_headerSize > size)
        Fail(name, QStringLiteral("неверный размер заголовка %1").arg(m_headerSize), 8);
    if (m_recordSize < 1) Fail(name, QStringLiteral("неверная длина записи %1").arg(m_recordSize), 10);
    Cp cp = CodePageOf(m_lang);
    m_dbfFields.clear();
    int offset = 1;
    int pos = descStart;
    for (; pos + descSize <= m_headerSize && p[pos] != 0x0D; pos += descSize) {
        DbfField f;
        const uchar* d = p + pos;
        int nameLen = m_level7 ? 32 : 11;
        int n = 0;
        while (n < nameLen && d[n]) ++n;
        f.name = DbfDecodeText(QByteArray(reinterpret_cast<const char*>(d), n), cp).trimmed();
        f.type = char(d[nameLen]);
        f.len = m_level7 ? d[33] : d[16];
        f.dec = m_level7 ? d[34] : d[17];
        // Visual FoxPro stores the high byte of a long text field's length in the decimals byte:
        // 44 with 1 gives 44 + 256 = 300.
        if (f.type == 'C' && !m_level7 && f.dec > 0 && vfp) { f.len |= f.dec << 8; f.dec = 0; }
        if (f.name.isEmpty()) Fail(name, QStringLiteral("поле без имени"), pos);
        if (f.len == 0) Fail(name, QStringLiteral("поле %1 нулевой длины").arg(f.name), pos);
        f.offset = offset;
        offset += f.len;
        if (QStringLiteral("CNFDLMIO+@BGTY0").indexOf(QLatin1Char(f.type)) < 0)
            Fail(name, QStringLiteral("неизвестный тип поля %1: %2").arg(f.name, QChar(QLatin1Char(f.type))), pos);
        if (f.type == '0') { f.column = -2; }  // system field of FoxPro: not shown
        // Binary and fixed-form types must have their exact width, since ReadRecords decodes them
        // by fixed byte counts.
        bool fixed = (f.type == 'I' || f.type == '+') ? f.len == 4 : (f.type == 'O' || f.type == '@' || f.type == 'T' || f.type == 'Y') ? f.len == 8
                   : f.type == 'D' ? f.len == 8 : f.type == 'L' ? f.len == 1 : true;
        // B is an eight-byte number in Visual FoxPro and a memo reference elsewhere.
        if (f.type == 'B' && vfp) fixed = f.len == 8;
        if (!fixed) Fail(name, QStringLiteral("неверная длина %1 поля %2").arg(f.len).arg(f.name), pos);
        m_dbfFields.push_back(f);
        if (m_dbfFields.size() > 2048) Fail(name, QStringLiteral("слишком много полей"), pos);
    }
    if (m_dbfFields.empty()) Fail(name, QStringLiteral("нет описания полей"), descStart);
    // The field descriptions end with the byte 0x0D. Some writers leave it
    // out; such a header is still read when the descriptions fill it exactly
    // and their widths make up the record, else it is damaged.
    if ((pos >= m_headerSize || p[pos] != 0x0D) && (pos != m_headerSize || offset != m_recordSize))
        Fail(name, QStringLiteral("нет признака конца описания полей"), pos);
    // offset now holds 1 for the deletion flag plus all widths, which is the least a record can
    // measure.
    if (offset > m_recordSize)
        Fail(name, QStringLiteral("поля длиннее записи (%1 > %2)").arg(offset).arg(m_recordSize), 10);
    // Whole records the file can hold. More than the header counts is accepted, as other bytes may
    // follow them; fewer means the file was cut short.
    qint64 available = (size - m_headerSize) / m_recordSize;
    if (available < qint64(m_recCount))
        Fail(name, QStringLiteral("файл обрезан: в заголовке %1 записей, в файле %2").arg(m_recCount).arg(available),
             m_headerSize + available * m_recordSize);

    // Memo file: read a note at a time where a record points to it.
    bool needMemo = false;
    for (auto& f : m_dbfFields) needMemo |= f.type == 'M' || f.type == 'G' || (f.type == 'B' && !vfp);
    m_vfp = vfp;
    m_memoName = m_fromBytes ? QStringLiteral("память (примечания)") : MemoFileName();
    const QString& memoName = m_memoName;
    bool fpt = memoName.endsWith(QLatin1String(".fpt"), Qt::CaseInsensitive) || vfp;
    m_fpt = fpt;
    m_memoBlock = 512;
    m_memo.reset();
    if (needMemo) {
        if (m_fromBytes) {
            if (!m_hasMemoBytes) Fail(name, QStringLiteral("нет файла примечаний"), 0);
            auto b = std::make_unique<QBuffer>(&m_srcMemo);
            b->open(QIODevice::ReadOnly);
            m_memo = std::move(b);
        } else {
            auto mf = std::make_unique<QFile>(memoName);
            bool rw = m_file->isWritable() && mf->open(QIODevice::ReadWrite);
            if (!rw && !mf->open(QIODevice::ReadOnly))
                Fail(memoName, QStringLiteral("не найден файл примечаний"), 0);
            m_memo = std::move(mf);
        }
        const QByteArray memo = m_memo->read(512);
        const qint64 memoSize = m_memo->size();
        if (memoSize < 512 && !(fpt && memoSize >= 8)) Fail(memoName, QStringLiteral("файл примечаний короче заголовка"), memoSize);
        const uchar* m = reinterpret_cast<const uchar*>(memo.constData());
        // The block size is big-endian in the FoxPro header and little-endian at byte 20 in dBase
        // IV and later. dBase III, version 0x83, has none and keeps 512.
        if (fpt) m_memoBlock = uint16_t(m[6] << 8 | m[7]);
        else if ((m_version & 0x0F) != 0x03 || m_version == 0x8B || m_level7) m_memoBlock = LE16(m + 20);
        // A zero would put every note at position 0, inside the header.
        if (m_memoBlock == 0) m_memoBlock = 512;
    }

    // Fields of the dataset.
    for (int i = FieldCount() - 1; i >= 0; --i)
        if (Fields(i)->Dynamic && Fields(i)->FieldKind() == fkData) RemoveField(Fields(i));
    // Dynamic data fields of an earlier opening are gone by now, so those still present were
    // declared by the program. They are then matched by name and none are created.
    bool declared = !DataFields().empty();
    for (auto& f : m_dbfFields) {
        if (f.column == -2) { f.column = -1; continue; }
        TFieldType t;
        int sz = 0;
        switch (f.type) {
        case 'C': t = ftString; sz = f.len; break;
        // Nine digits fit a 32-bit integer and eighteen a 64-bit one; wider numbers become
        // doubles, as do those with decimals.
        case 'N': t = f.dec > 0 ? ftFloat : f.len <= 9 ? ftInteger : f.len <= 18 ? ftLargeint : ftFloat; break;
        case 'F': case 'O': t = ftFloat; break;
        case 'B': t = vfp ? ftFloat : ftBlob; break;
        case 'I': t = ftInteger; break;
        case '+': t = ftAutoInc; break;
        case 'D': t = ftDate; break;
        case '@': case 'T': t = ftDateTime; break;
        case 'L': t = ftBoolean; break;
        case 'M': t = ftMemo; break;
        case 'G': t = ftGraphic; break;
        case 'Y': t = ftCurrency; break;
        default: t = ftString; sz = f.len;
        }
        if (!declared) {
            if (FindField(f.name)) Fail(name, QStringLiteral("поле %1 повторяется").arg(f.name), 0);
            TField* fld = AddField(f.name, t, sz);
            fld->Dynamic = true;
            // A number's width and decimals as for a fixed-point field:
            // Precision the digits, Size the decimals (N(5,2): 5 and 2).
            if (f.type == 'N' || f.type == 'F') {
                fld->Precision = f.len;
                fld->SetSize(f.dec);
            }
        }
    }
    // The column numbers are settled here, before the loop below binds each file field to its
    // column, or to -1 when the dataset has no such data field.
    InitDataIndexes();
    for (auto& f : m_dbfFields) {
        TField* fld = FindField(f.name);
        f.column = fld && fld->FieldKind() == fkData ? fld->DataIndex() : -1;
    }
    // A file may have fields the dataset does not know, but not the reverse: a data field without
    // a file field ends the opening.
    for (TField* fld : DataFields()) {
        bool found = false;
        for (auto& f : m_dbfFields) found |= f.column == fld->DataIndex();
        if (!found) Fail(name, QStringLiteral("в таблице нет поля %1").arg(fld->FieldName()), 0);
    }
}

QString TDbf::SourceName() const {
    return m_fromBytes ? QStringLiteral("память") : FileName();
}

// The note a memo field points to, read from the memo file.
QByteArray TDbf::ReadMemo(uint32_t block, qint64 recOffset, const QString& field) const {
    const QString& memoName = m_memoName;
    const qint64 size = m_memo ? m_memo->size() : 0;
    // Block 0 is the memo file's header, so no note can begin there. A missing memo file counts as
    // size 0 and fails the same test.
    qint64 pos = qint64(block) * m_memoBlock;
    if (block == 0 || pos >= size)
        Fail(memoName, QStringLiteral("неверная ссылка на примечание %1 в поле %2").arg(block).arg(field), recOffset);
    auto readAt = [&](qint64 at, qint64 n) {
        if (!m_memo->seek(at)) Fail(memoName, QStringLiteral("примечание обрезано"), at);
        QByteArray b = m_memo->read(n);
        if (b.size() != n) Fail(memoName, QStringLiteral("примечание обрезано"), at);
        return b;
    };
    if (m_fpt) {
        if (pos + 8 > size) Fail(memoName, QStringLiteral("примечание обрезано"), pos);
        const QByteArray head = readAt(pos, 8);
        // The FoxPro length counts the text alone, and is compared with the file's size before
        // that many bytes are asked for.
        uint32_t len = BE32(reinterpret_cast<const uchar*>(head.constData()) + 4);
        if (pos + 8 + qint64(len) > size) Fail(memoName, QStringLiteral("примечание обрезано"), pos);
        return readAt(pos + 8, len);
    }
    const QByteArray head = pos + 8 <= size ? readAt(pos, 8) : QByteArray();
    const uchar* m = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() == 8 && m[0] == 0xFF && m[1] == 0xFF && m[2] == 0x08 && m[3] == 0x00) {
        // Here the length includes the 8 bytes of the head: 13 means a note of 5 bytes. Under 8
        // the subtraction would wrap round.
        uint32_t len = LE32(m + 4);
        if (len < 8 || pos + qint64(len) > size) Fail(memoName, QStringLiteral("примечание обрезано"), pos);
        return readAt(pos + 8, len - 8);
    }
    // dBase III: the note runs to its end mark or the end of the file.
    QByteArray out;
    m_memo->seek(pos);
    while (!m_memo->atEnd()) {
        const QByteArray part = m_memo->read(m_memoBlock);
        if (part.isEmpty()) break;
        const qsizetype end = part.indexOf('\x1A');
        if (end >= 0) return out + part.left(end);
        out += part;
    }
    return out;
}

// Decodes up to Count records from the next one on, reading the file a
// piece at a time, and adds the live ones to the store.
void TDbf::ReadRecords(uint32_t Count) {
    const QString name = SourceName();
    const bool vfp = m_vfp;
    const Cp cp = CodePageOf(m_lang);
    TCDSData& store = *Store();
    std::vector<Variant> values(store.cols.size());
    int64_t maxAuto = m_maxAuto;
    // The sum is made in 64 bits, as m_nextRec + Count can pass the 32-bit range.
    const uint32_t last = uint32_t(std::min<uint64_t>(m_recCount, uint64_t(m_nextRec) + Count));
    // Pieces of about 1 MiB: a record of 100 bytes gives 10485 records at a time.
    const uint32_t perPiece = std::max<uint32_t>(1, (1u << 20) / m_recordSize);
    QByteArray piece;
    uint32_t pieceFirst = m_nextRec, pieceEnd = m_nextRec;
    for (uint32_t rec = m_nextRec; rec < last; ++rec) {
        qint64 base = m_headerSize + qint64(rec) * m_recordSize;
        if (rec >= pieceEnd) {
            pieceFirst = rec;
            pieceEnd = std::min(last, rec + perPiece);
            const qint64 want = qint64(pieceEnd - rec) * m_recordSize;
            if (!m_file->seek(base)) Fail(name, QStringLiteral("файл обрезан"), base);
            piece = m_file->read(want);
            if (piece.size() != want)
                Fail(name, QStringLiteral("файл обрезан: в заголовке %1 записей").arg(m_recCount), base + piece.size());
        }
        const uchar* r = reinterpret_cast<const uchar*>(piece.constData()) + qint64(rec - pieceFirst) * m_recordSize;
        // A deleted record gets no row but still counts in rec, so the numbers kept in
        // m_recNoOfRow stay the positions in the file.
        if (r[0] == '*') continue;
        for (auto& v : values) v = Variant::Null();
        for (const DbfField& f : m_dbfFields) {
            if (f.column < 0) continue;
            const uchar* d = r + f.offset;
            const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(d), f.len);  // no copy: lives with the piece
            Variant v;
            // Reports the record counted from 1 and the byte position, and does not return. The
            // cases below rely on that after a failed conversion.
            auto bad = [&] {
                Fail(name, QStringLiteral("запись %1, поле %2: неверное значение «%3»").arg(rec + 1).arg(f.name,
                         QString::fromLatin1(raw.trimmed().left(30))), base + f.offset);
            };
            switch (f.type) {
            case 'C': {
                int n = f.len;
                while (n > 0 && (d[n - 1] == ' ' || d[n - 1] == 0)) --n;
                v = Variant(DbfDecodeText(QByteArray::fromRawData(raw.constData(), n), cp));
                break;
            }
            case 'N': case 'F': {
                QByteArray t = raw.trimmed();
                // Blank, asterisks, a lone minus and a lone point stand for no value and stay
                // null.
                if (t.isEmpty() || t.count('*') == t.size() || t == "-" || t == ".") break;
                t.replace(',', '.');
                bool ok = false;
                double x = t.toDouble(&ok);
                if (!ok) bad();
                TFieldType ft = ValueClassOf(store.cols[size_t(f.column)].type) == TValueClass::Int32 ? ftInteger : ftUnknown;
                // The range test comes before the cast, because converting a larger double to int
                // is undefined.
                if (ft == ftInteger && std::fabs(x) < 2147483648.0) v = Variant(int(x));
                else if (ValueClassOf(store.cols[size_t(f.column)].type) == TValueClass::Int64) {
                    // The text is read as an integer first, as a double loses digits above 2^53; a
                    // text such as 12.5 fails that and is rounded to 13.
                    qlonglong iv = t.toLongLong(&ok);
                    v = ok ? Variant(int64_t(iv)) : Variant(int64_t(std::llround(x)));
                } else v = Variant(x);
                break;
            }
            case 'D': {
                QByteArray t = raw.trimmed();
                if (t.isEmpty() || t == "00000000") break;
                bool ok1, ok2, ok3;
                int y = t.left(4).toInt(&ok1), m = t.mid(4, 2).toInt(&ok2), dd = t.mid(6, 2).toInt(&ok3);
                TDateTime dt;
                if (t.size() != 8 || !ok1 || !ok2 || !ok3 || !TryEncodeDate(y, m, dd, dt)) bad();
                v = Variant::FromDateTime(dt);
                break;
            }
            case 'L':
                // strchr also finds the closing zero of its text, so a zero byte needs the extra
                // test. Any other character, ? and blank among them, leaves null.
                if (strchr("TtYy", d[0]) && d[0]) v = Variant(true);
                else if (strchr("FfNn", d[0]) && d[0]) v = Variant(false);
                break;
            case 'I': case '+':
                if (m_level7) {
                    // Level 7 stores integers big-endian with the sign bit flipped, so bytes
                    // compare in number order: 5 is 80 00 00 05. Zero is 80 00 00 00, which leaves
                    // four zero bytes to mean null.
                    if (AllZero(d, 4)) break;
                    v = Variant(int(int32_t(BE32(d) ^ 0x80000000u)));
                } else {
                    v = Variant(int(int32_t(LE32(d))));
                }
                // The highest number seen sets the next automatic one after the loop; deleted
                // records are not looked at.
                if (f.type == '+') maxAuto = std::max<int64_t>(maxAuto, v.ToInt64());
                break;
            case 'O':
                if (!AllZero(d, 8)) v = Variant(GetOrderedDouble(d));
                break;
            case 'B':
                if (vfp) {
                    double x;
                    std::memcpy(&x, d, 8);
                    v = Variant(x);
                    break;
                }
                [[fallthrough]];
            case 'M': case 'G': {
                uint32_t block;
                // A four-byte reference is a binary block number, a wider one is decimal text.
                // Both 0 and blank mean there is no note.
                if (f.len == 4) block = LE32(d);
                else {
                    QByteArray t = raw.trimmed();
                    if (t.isEmpty()) break;
                    bool ok = false;
                    block = t.toUInt(&ok);
                    if (!ok) bad();
                }
                if (block == 0) break;
                QByteArray data = ReadMemo(block, base + f.offset, f.name);
                if (f.type == 'M') v = Variant(DbfDecodeText(data, cp));
                else v = Variant(data);
                break;
            }
            case '@': {
                if (AllZero(d, 8)) break;
                double ms = GetOrderedDouble(d);
                if (!std::isfinite(ms) || std::fabs(ms) > 1e15) bad();
                // The milliseconds count from the base DateDelta is measured from: 693594 *
                // 86400000 ms gives 0, which is 1899-12-30.
                v = Variant::FromDateTime(ms / 86400000.0 - double(DateDelta));
                break;
            }
            case 'T': {
                uint32_t jd = LE32(d), ms = LE32(d + 4);
                if (jd == 0) break;
                if (ms > 86400000u) bad();
                // The first four bytes hold a Julian day number, and 2415019 is that of
                // 1899-12-30, so that day gives 0.
                v = Variant::FromDateTime(double(int64_t(jd) - 2415019) + ms / 86400000.0);
                break;
            }
            case 'Y': {
                int64_t raw64 = 0;
                std::memcpy(&raw64, d, 8);
                v = Variant(Currency::FromRaw(raw64));
                break;
            }
            }
            // Fields declared by the program may have another type than the file's, so the value
            // is fitted to the column; a failure is reported with its record and field.
            if (!v.IsEmptyOrNull() && ValueClassOf(store.cols[size_t(f.column)].type) != TValueClass::None) {
                TCDSColumn& col = store.cols[size_t(f.column)];
                if (ValueClassOf(col.type) == TValueClass::Text && !v.IsText()) v = Variant(v.ToString());
                try {
                    v = CoerceValue(col.type, col.size, v);
                } catch (const Exception&) {
                    bad();
                }
            }
            values[size_t(f.column)] = v;
        }
        uint32_t row = store.AddRow();
        for (size_t c = 0; c < values.size(); ++c)
            if (!values[c].IsEmptyOrNull()) store.cols[c].Set(row, values[c]);
        store.order.push_back(row);
        // Fills a gap in the row numbers, so that the push_back lands at index row: with size 3
        // and row 5 the list first grows to 5.
        if (m_recNoOfRow.size() < row) m_recNoOfRow.resize(row, 0);
        m_recNoOfRow.push_back(rec);
    }
    // Set only after the whole loop, so a batch that throws does not move the reading position.
    m_nextRec = last;
    m_maxAuto = maxAuto;
    store.nextAutoInc = maxAuto + 1;
    store.version++;
}

// ---------------------------------------------------------------- writing

void TDbf::CreateTable() {
    // Creates the table from the data fields, or from the field definitions when there are none,
    // and leaves it open. A file of the same name is overwritten, so the table is closed first.
    Close();
    if (TableName.isEmpty()) throw EDatabaseError(QStringLiteral("Не задано имя таблицы"));
    if (DataFields().empty()) CreateFieldsFromDefs();
    InitDataIndexes();
    const bool fox = TableLevel == DbfLevelFoxPro;
    const int level = TableLevel == 7 ? 7 : TableLevel == 3 ? 3 : TableLevel == 5 ? 5 : fox ? DbfLevelFoxPro : 4;
    bool level7 = level == 7;
    Cp cp = CodePageOf(LanguageID);
    std::vector<DbfField> fields;
    bool memo = false;
    int offset = 1;
    for (TField* f : DataFields()) {
        DbfField d;
        d.name = f->FieldName();
        d.column = f->DataIndex();
        switch (f->DataType()) {
        case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
            // A text field gets 1 to 254 bytes; a longer Size is cut here, and EncodeRecord cuts
            // its values to match.
            d.type = 'C'; d.len = std::clamp(f->Size(), 1, 254); break;
        // Widths leave room for the sign: 6 for -32768, and in the next cases 11 for -2147483648
        // and 20 for the lowest 64-bit number.
        case ftSmallint: case ftWord: d.type = level7 ? 'I' : 'N'; d.len = level7 ? 4 : 6; break;
        case ftInteger: d.type = level7 ? 'I' : 'N'; d.len = level7 ? 4 : 11; break;
        case ftAutoInc: d.type = level7 ? '+' : 'N'; d.len = level7 ? 4 : 11; break;
        case ftLargeint: d.type = 'N'; d.len = 20; break;
        case ftFloat:
            if (level7) { d.type = 'O'; d.len = 8; }
            else { d.type = level == 4 || fox ? 'F' : 'N'; d.len = 20; d.dec = 6; }
            break;
        case ftCurrency: case ftBCD: case ftFMTBcd: d.type = 'N'; d.len = 20; d.dec = 4; break;
        case ftDate: d.type = 'D'; d.len = 8; break;
        case ftTime: case ftDateTime: case ftTimeStamp:
            // Below level 7 a moment goes into the plain date type and loses its time of day.
            if (level7) { d.type = '@'; d.len = 8; } else { d.type = 'D'; d.len = 8; }
            break;
        case ftBoolean: d.type = 'L'; d.len = 1; break;
        // A note takes ten characters in the record, which hold the decimal block number that
        // WriteMemo returns.
        case ftMemo: case ftFmtMemo: case ftWideMemo: case ftOraClob: d.type = 'M'; d.len = 10; memo = true; break;
        default: d.type = level7 ? 'B' : 'M'; d.len = 10; memo = true; break;
        }
        d.offset = offset;
        offset += d.len;
        fields.push_back(d);
    }
    if (offset > 65535) throw EDatabaseError(QStringLiteral("Слишком длинная запись таблицы %1").arg(FileName()));
    // ReadHeader learns the table's kind from this byte. Without notes, levels 3, 4, 5 and FoxPro
    // all get 0x03.
    uint8_t version = level7 ? (memo ? 0x8C : 0x04) : !memo ? 0x03 : fox ? 0xF5 : level == 3 ? 0x83 : 0x8B;
    int descStart = level7 ? 68 : 32, descSize = level7 ? 48 : 32;
    int headerSize = descStart + descSize * int(fields.size()) + 1;
    QByteArray header(headerSize, '\0');
    uchar* h = reinterpret_cast<uchar*>(header.data());
    QDate today = QDate::currentDate();
    h[0] = version;
    h[1] = uchar(today.year() - 1900);
    h[2] = uchar(today.month());
    h[3] = uchar(today.day());
    PutLE32(h + 4, 0);
    PutLE16(h + 8, uint16_t(headerSize));
    PutLE16(h + 10, uint16_t(offset));
    h[29] = LanguageID;
    for (size_t i = 0; i < fields.size(); ++i) {
        uchar* d = h + descStart + descSize * int(i);
        // Cut one byte below the space for the name, so that a closing zero remains from the
        // zero-filled header.
        QByteArray nm = DbfEncodeText(fields[i].name, cp).left(level7 ? 31 : 10);
        std::memcpy(d, nm.constData(), size_t(nm.size()));
        int nameLen = level7 ? 32 : 11;
        d[nameLen] = uchar(fields[i].type);
        if (level7) {
            d[33] = uchar(fields[i].len);
            d[34] = uchar(fields[i].dec);
            if (fields[i].type == '+') PutLE32(d + 40, 1);
        } else {
            d[16] = uchar(fields[i].len);
            d[17] = uchar(fields[i].dec);
        }
    }
    h[headerSize - 1] = 0x0D;
    QString fileName = FileName();
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(header) != header.size() || f.write("\x1A", 1) != 1)
        throw EDatabaseError(QStringLiteral("Не могу создать таблицу %1: %2").arg(fileName, f.errorString()));
    f.close();
    QString memoName = MemoFileName();
    if (fox) {
        // FoxPro keeps its notes in an ".FPT" file (big-endian block numbers).
        if (!memoName.endsWith(QLatin1String(".fpt"), Qt::CaseInsensitive)) {
            // A .dbt file left behind would be found first by MemoFileName when the table is
            // reopened, and be taken for the notes.
            if (QFileInfo::exists(memoName)) QFile::remove(memoName);
            memoName.chop(4);
            memoName += fileName.endsWith(QLatin1String(".dbf")) ? QStringLiteral(".fpt") : QStringLiteral(".FPT");
        }
    }
    if (memo && fox) {
        QByteArray mh(512, '\0');
        uchar* m = reinterpret_cast<uchar*>(mh.data());
        // The next free block: with blocks of 64 bytes, 512 / 64 = 8 is the first one after the
        // header.
        PutBE32(m, 512 / 64);
        m[6] = 0; m[7] = 64;  // block size
        QFile mf(memoName);
        if (!mf.open(QIODevice::WriteOnly | QIODevice::Truncate) || mf.write(mh) != mh.size())
            throw EDatabaseError(QStringLiteral("Не могу создать файл %1: %2").arg(memoName, mf.errorString()));
    } else if (memo) {
        QByteArray mh(512, '\0');
        uchar* m = reinterpret_cast<uchar*>(mh.data());
        PutLE32(m, 1);
        if (level == 3) m[16] = 0x03;
        else {
            QByteArray base = QFileInfo(fileName).completeBaseName().toLatin1().left(8);
            std::memcpy(m + 8, base.constData(), size_t(base.size()));
            PutLE16(m + 20, 512);
        }
        QFile mf(memoName);
        if (!mf.open(QIODevice::WriteOnly | QIODevice::Truncate) || mf.write(mh) != mh.size())
            throw EDatabaseError(QStringLiteral("Не могу создать файл %1: %2").arg(memoName, mf.errorString()));
    } else if (QFileInfo::exists(memoName)) {
        // A table without notes must not inherit the memo file of an earlier table of that name.
        QFile::remove(memoName);
    }
    Open();
}

// Appends a note and returns its block number for the record. A changed note is written anew and
// the old one stays in the file, since nothing here takes up freed blocks.
uint32_t TDbf::WriteMemo(const QByteArray& data) {
    if (!m_memo) throw EDatabaseError(QStringLiteral("Нет файла примечаний таблицы %1").arg(FileName()));
    m_memo->seek(0);
    QByteArray head = m_memo->read(4);
    if (head.size() < 4) throw EDatabaseError(QStringLiteral("Повреждён файл примечаний %1").arg(MemoFileName()));
    uint32_t next = m_fpt ? BE32(reinterpret_cast<const uchar*>(head.constData()))
                          : LE32(reinterpret_cast<const uchar*>(head.constData()));
    if (next == 0) next = 1;
    QByteArray block;
    bool dbase3 = m_version == 0x83;
    if (m_fpt) {
        block.resize(8);
        uchar* b = reinterpret_cast<uchar*>(block.data());
        PutBE32(b, 1);  // text
        PutBE32(b + 4, uint32_t(data.size()));
        block += data;
    } else if (dbase3) {
        block = data + QByteArray("\x1A\x1A", 2);
    } else {
        block.resize(8);
        uchar* b = reinterpret_cast<uchar*>(block.data());
        b[0] = 0xFF; b[1] = 0xFF; b[2] = 0x08; b[3] = 0x00;
        PutLE32(b + 4, uint32_t(data.size() + 8));
        block += data;
    }
    // Rounds up to whole blocks: 600 bytes of text with 8 of head make 608, so 2 blocks of 512
    // with 416 bytes of padding.
    int blocks = int((block.size() + m_memoBlock - 1) / m_memoBlock);
    block.append(QByteArray(blocks * m_memoBlock - block.size(), '\0'));
    uchar nb[4];
    if (m_fpt) PutBE32(nb, next + uint32_t(blocks));
    else PutLE32(nb, next + uint32_t(blocks));
    // The note is written before the counter. If that write fails, the header still names the old
    // free block and the next note overwrites the remains.
    if (!m_memo->seek(qint64(next) * m_memoBlock) || m_memo->write(block) != block.size() || !m_memo->seek(0) ||
        m_memo->write(reinterpret_cast<const char*>(nb), 4) != 4)
        throw EDatabaseError(QStringLiteral("Ошибка записи файла %1").arg(MemoFileName()));
    return next;
}

QByteArray TDbf::EncodeRecord(uint32_t rowId) {
    // Starting from blanks marks the record as live, by its first byte, and leaves null numbers
    // and dates blank, which ReadRecords takes for null.
    QByteArray rec(m_recordSize, ' ');
    uchar* r = reinterpret_cast<uchar*>(rec.data());
    Cp cp = CodePageOf(m_lang);
    const TCDSData& store = *Store();
    for (const DbfField& f : m_dbfFields) {
        if (f.column < 0) continue;
        const TCDSColumn& col = store.cols[size_t(f.column)];
        uchar* d = r + f.offset;
        Variant v = col.Get(rowId);
        bool null = v.IsEmptyOrNull();
        auto tooLong = [&] {
            throw EDatabaseError(QStringLiteral("Значение «%1» не помещается в поле %2 таблицы %3")
                                     .arg(v.ToString(), f.name, FileName()));
        };
        switch (f.type) {
        case 'C': {
            if (null) break;
            QByteArray b = DbfEncodeText(v.ToString(), cp);
            // A text too long in the field's code page is cut to its width, unlike a number, which
            // is refused.
            std::memcpy(d, b.constData(), size_t(std::min<qsizetype>(b.size(), f.len)));
            break;
        }
        case 'N': case 'F': {
            if (null) break;
            QByteArray t = FormatNumeric(f.len, f.dec, col.cls, v);
            if (t.size() > f.len) tooLong();
            // Numbers stand at the right end: 42 in a field of 11 gets 9 blanks before it.
            std::memcpy(d + f.len - t.size(), t.constData(), size_t(t.size()));
            break;
        }
        case 'D': {
            if (null) break;
            int y, m, dd;
            DecodeDate(v.ToDateTime(), y, m, dd);
            // Padded with zeros to exactly eight characters, the count copied below: 6 November
            // 1994 is 19941106.
            QByteArray t = QStringLiteral("%1%2%3").arg(y, 4, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'))
                               .arg(dd, 2, 10, QLatin1Char('0')).toLatin1();
            std::memcpy(d, t.constData(), 8);
            break;
        }
        case 'L': d[0] = null ? '?' : v.ToBool() ? 'T' : 'F'; break;
        case 'I': case '+':
            if (null) std::memset(d, 0, 4);
            else PutBE32(d, uint32_t(v.ToInt()) ^ 0x80000000u);
            break;
        case 'O':
            if (null) std::memset(d, 0, 8);
            else PutOrderedDouble(d, v.ToDouble());
            break;
        case '@':
            if (null) std::memset(d, 0, 8);
            else PutOrderedDouble(d, std::round((v.ToDateTime() + double(DateDelta)) * 86400000.0));
            break;
        case 'M': case 'B': case 'G': {
            QByteArray data = null ? QByteArray() : f.type == 'M' ? DbfEncodeText(v.ToString(), cp) : v.ToBytes();
            // An empty note takes no block; the field stays blank, which ReadRecords reads as no
            // note.
            if (data.isEmpty()) break;
            QByteArray t = QByteArray::number(WriteMemo(data));
            if (t.size() > f.len) tooLong();
            std::memcpy(d + f.len - t.size(), t.constData(), size_t(t.size()));
            break;
        }
        default: break;
        }
    }
    return rec;
}

void TDbf::WriteHeaderCount() {
    uchar b[8];
    QDate today = QDate::currentDate();
    b[0] = uchar(today.year() - 1900);
    b[1] = uchar(today.month());
    b[2] = uchar(today.day());
    PutLE32(b + 3, m_recCount);
    if (!m_file->seek(1) || m_file->write(reinterpret_cast<const char*>(b), 7) != 7)
        throw EDatabaseError(QStringLiteral("Ошибка записи таблицы %1").arg(FileName()));
}

void TDbf::RowWritten(uint32_t rowId, bool inserted) {
    if (!m_file || !m_file->isWritable()) throw EDatabaseError(QStringLiteral("Таблица %1 открыта только для чтения").arg(FileName()));
    QByteArray rec = EncodeRecord(rowId);
    uint32_t recNo;
    if (inserted) {
        recNo = m_recCount;
        if (m_recNoOfRow.size() < rowId) m_recNoOfRow.resize(rowId, 0);
        m_recNoOfRow.push_back(recNo);
    } else {
        recNo = m_recNoOfRow.at(rowId);
    }
    qint64 pos = m_headerSize + qint64(recNo) * m_recordSize;
    if (!m_file->seek(pos) || m_file->write(rec) != rec.size())
        throw EDatabaseError(QStringLiteral("Ошибка записи таблицы %1").arg(FileName()));
    // The record is written first, then the end mark, then the count, so the header does not count
    // a record before it has been written.
    if (inserted) {
        if (m_file->write("\x1A", 1) != 1) throw EDatabaseError(QStringLiteral("Ошибка записи таблицы %1").arg(FileName()));
        ++m_recCount;
        WriteHeaderCount();
    }
    // The cast gives null for a buffer or a missing memo file, so only real files are flushed.
    if (auto* f = dynamic_cast<QFile*>(m_file.get())) f->flush();
    if (auto* f = dynamic_cast<QFile*>(m_memo.get())) f->flush();
}

void TDbf::RowDeleting(uint32_t rowId) {
    if (!m_file || !m_file->isWritable()) throw EDatabaseError(QStringLiteral("Таблица %1 открыта только для чтения").arg(FileName()));
    // Only the deletion flag changes; the record keeps its place and the count stays, so the
    // numbers in m_recNoOfRow remain right until PackTable removes it.
    qint64 pos = m_headerSize + qint64(m_recNoOfRow.at(rowId)) * m_recordSize;
    if (!m_file->seek(pos) || m_file->write("*", 1) != 1)
        throw EDatabaseError(QStringLiteral("Ошибка записи таблицы %1").arg(FileName()));
    if (auto* f = dynamic_cast<QFile*>(m_file.get())) f->flush();
}

// Reads a table held in memory through a temporary read-only TDbf and copies its rows to dest.
// With memo null, a table that has note fields is refused.
void ReadDbfBytes(const QByteArray& dbf, const QByteArray* memo, TClientDataSet& dest) {
    TDbf t;
    t.ReadOnly = true;
    t.m_fromBytes = true;
    t.m_srcBytes = dbf;
    if (memo) {
        t.m_srcMemo = *memo;
        t.m_hasMemoBytes = true;
    }
    t.Open();
    dest.LoadFromDataSet(t);
}

// ---------------------------------------------------------------- whole-table operations

namespace {
// Runs Change on the table file's bytes with the table closed, then reopens
// it when it was open.
template <class F>
void RewriteFile(TDbf& t, F Change)
{
    // Taken before Close, after which the state would be lost. If a later step throws, the table
    // stays closed.
    const bool wasActive = t.Active();
    t.Close();
    const QString name = t.FileName();
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) throw EDatabaseError(QStringLiteral("Не могу открыть файл %1: %2").arg(name, f.errorString()));
    QByteArray b = f.readAll();
    f.close();
    // SetLanguageID changes byte 29 without a length test of its own and relies on this one.
    if (b.size() < 32) throw EDatabaseError(QStringLiteral("Ошибка чтения таблицы dBase «%1» (смещение %2): %3").arg(name).arg(b.size()).arg(QStringLiteral("файл короче заголовка")));
    Change(b);
    // QSaveFile writes beside the old file and replaces it at commit, so a failed write leaves the
    // old table whole.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly) || out.write(b) != b.size() || !out.commit())
        throw EDatabaseError(QStringLiteral("Ошибка записи таблицы %1").arg(name));
    if (wasActive) t.Open();
}

struct Layout {
    uint32_t count;
    uint16_t header, record;
};

Layout LayoutOf(const QByteArray& b, const QString& name)
{
    const auto* h = reinterpret_cast<const uchar*>(b.constData());
    Layout l{LE32(h + 4), LE16(h + 8), LE16(h + 10)};
    // The header and all counted records must lie within the bytes, as PackTable copies them by
    // position. The product is made in 64 bits, so a huge count cannot wrap round.
    if (l.header < 32 || l.header > b.size() || l.record == 0 || qint64(l.header) + qint64(l.count) * l.record > b.size())
        throw EDatabaseError(QStringLiteral("Ошибка чтения таблицы dBase «%1» (смещение %2): %3").arg(name).arg(4).arg(QStringLiteral("повреждён заголовок")));
    return l;
}

void SetCount(QByteArray& b, uint32_t count)
{
    auto* h = reinterpret_cast<uchar*>(b.data());
    PutLE32(h + 4, count);
}
}  // namespace

// The memo file is not touched, so the block numbers in the kept records stay valid; notes of
// removed records remain there.
void TDbf::PackTable() {
    const QString name = FileName();
    RewriteFile(*this, [&](QByteArray& b) {
        const Layout l = LayoutOf(b, name);
        QByteArray out = b.left(l.header);
        uint32_t kept = 0;
        for (uint32_t i = 0; i < l.count; ++i) {
            const qint64 pos = l.header + qint64(i) * l.record;
            if (b.at(pos) == '*') continue;
            out.append(b.constData() + pos, l.record);
            ++kept;
        }
        out.append('\x1A');
        SetCount(out, kept);
        b = out;
    });
}

void TDbf::EmptyTable() {
    const QString name = FileName();
    RewriteFile(*this, [&](QByteArray& b) {
        const Layout l = LayoutOf(b, name);
        // The field descriptions stay and only the records go; the memo file is left as it is.
        b = b.left(l.header);
        b.append('\x1A');
        SetCount(b, 0);
    });
}

// On a closed table only the property changes, for CreateTable to use. On an open one byte 29 of
// the file is replaced; the stored texts are not converted, and the reopening decodes them in the
// new code page.
void TDbf::SetLanguageID(uint8_t Value) {
    LanguageID = Value;
    if (!Active()) return;
    RewriteFile(*this, [&](QByteArray& b) { b[29] = char(Value); });
}

QString TDbf::LanguageStr() const {
    switch (GetLanguageID()) {
    case 0x26: return QStringLiteral("ru866");
    case 0x65: return QStringLiteral("DB866RU0");
    case 0x57: return QStringLiteral("ANSI");
    case 0xC9: return QStringLiteral("DBWINRU0");
    default: return QString();
    }
}

unsigned TDbf::CodePage() const {
    switch (CodePageOf(GetLanguageID())) {
    case Cp::C866: return 866;
    case Cp::C1251: return 1251;
    // Takes the digits after the first hyphen of the codec's name, 1251 from windows-1251; a rest
    // that is no number gives 0.
    default: return AnsiCodecName().mid(AnsiCodecName().indexOf(u'-') + 1).toUInt();
    }
}

// Creates a table from the data fields of Source and copies its records one by one. A closed
// Source is opened for the copy and closed again afterwards, unless an error ends it early.
void TDbf::CopyFrom(TDataSet* Source, const QString& FileName, bool DateTimeAsString, int Level) {
    if (!Source) throw EDatabaseError(QStringLiteral("Не задан источник данных"));
    Close();
    FilePath.clear();
    TableName = FileName;
    TableLevel = Level;
    FieldDefs.Clear();
    const bool wasActive = Source->Active();
    if (!wasActive) Source->Open();
    // src runs parallel to the new fields: entry i feeds field i, so a field goes in here only
    // together with its entry in FieldDefs.
    std::vector<TField*> src;
    for (int i = 0; i < Source->FieldCount(); ++i) {
        TField* f = Source->Fields(i);
        if (f->FieldKind() != fkData) continue;
        TFieldType t = f->DataType();
        int size = f->Size();
        const bool dt = t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
        if (DateTimeAsString && dt) {
            t = ftString;
            size = 20;
        }
        FieldDefs.Add(f->FieldName(), t, size);
        src.push_back(f);
    }
    // Old fields must go, because CreateTable uses FieldDefs only when the dataset has no data
    // fields.
    ClearFields();
    CreateTable();
    Source->DisableControls();
    try {
        for (Source->First(); !Source->Eof(); Source->Next()) {
            Append();
            for (size_t i = 0; i < src.size(); ++i) {
                TField* to = Fields(int(i));
                if (src[i]->IsNull()) continue;
                if (to->DataType() == ftString && src[i]->DataType() != ftString) to->SetAsString(src[i]->AsString());
                else to->SetValue(src[i]->Value());
            }
            Post();
        }
    } catch (...) {
        // Controls are enabled again on the way out, to balance the DisableControls above when a
        // record fails.
        Source->EnableControls();
        throw;
    }
    Source->EnableControls();
    if (!wasActive) Source->Close();
    First();
}
