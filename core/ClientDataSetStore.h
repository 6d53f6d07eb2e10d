#pragma once
// Column storage of TClientDataSet (shared by clones). Internal to the
// datasets of core/; other code goes through TDataSet.
//
// Each column keeps its values once per column, never as a variant per row.
// An ordinary column keeps its values in a typed array (texts in a chunked
// UTF-16 pool) and a bit a row for null. A compact column
// (CompactStoredRows, core/CompactRows.h: long read-only lists) keeps them
//   - as a dictionary: the distinct values once, and per row the value's
//     number packed in as few bits as the dictionary needs (number 0 is
//     null), so a column that is all null costs nothing and one of a few
//     values a few bits a row;
//   - or, once most values it is given are new (keys, series), plainly:
//     numbers as their difference from the column's first value packed in
//     as few bits as the widest needs, texts one after another in one
//     buffer with each row's place packed, and a bit a row for null.
// and its texts one byte a character when every character is ASCII,
// Cyrillic or Latin-1 from U+00C2, else two bytes; blobs as their bytes.
#include "core/DataSet.h"
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Memory of large columns comes in whole huge pages (2 MiB): a million-row
// column then fills with a few hundred page faults instead of tens of
// thousands. Small columns use the ordinary heap.
void* TCDSAllocateBig(size_t bytes);
void TCDSFreeBig(void* p, size_t bytes);
constexpr size_t kTCDSBigBytes = size_t(2) << 20;

template <typename T>
struct TCDSAlloc {
    using value_type = T;
    TCDSAlloc() = default;
    template <typename U>
    TCDSAlloc(const TCDSAlloc<U>&) {}
    T* allocate(size_t n) {
        if (n * sizeof(T) >= kTCDSBigBytes) return static_cast<T*>(TCDSAllocateBig(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) >= kTCDSBigBytes) TCDSFreeBig(p, n * sizeof(T));
        else std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const TCDSAlloc<U>&) const { return true; }
};
template <typename T>
using TCDSVector = std::vector<T, TCDSAlloc<T>>;

// A slice of a text column's character pool (ordinary columns).
struct TCDSChunkFree {
    size_t chars = 0;
    void operator()(char16_t* p) const;
};
using TCDSChunk = std::unique_ptr<char16_t[], TCDSChunkFree>;
TCDSChunk TCDSNewChunk(size_t chars);

// Unsigned numbers of Width bits each (0 to 64), packed end to end.
class TCDSPacked {
public:
    uint32_t Size() const { return m_n; }
    int Width() const { return m_w; }
    uint64_t Get(uint32_t i) const {
        if (m_w == 64) return m_words[i];
        if (!m_w) return 0;
        const uint64_t bit = uint64_t(i) * m_w;
        const size_t k = size_t(bit >> 6);
        const unsigned o = unsigned(bit & 63);
        uint64_t v = m_words[k] >> o;
        if (o + m_w > 64) v |= m_words[k + 1] << (64 - o);
        return m_w == 64 ? v : v & ((uint64_t(1) << m_w) - 1);
    }
    // v must fit the width (see Fit).
    void Set(uint32_t i, uint64_t v) {
        if (m_w == 64) {
            m_words[i] = v;
            return;
        }
        if (!m_w) return;
        const uint64_t bit = uint64_t(i) * m_w;
        const size_t k = size_t(bit >> 6);
        const unsigned o = unsigned(bit & 63);
        const uint64_t mask = m_w == 64 ? ~uint64_t(0) : (uint64_t(1) << m_w) - 1;
        m_words[k] = (m_words[k] & ~(mask << o)) | (v << o);
        if (o + m_w > 64) {
            const unsigned hi = o + m_w - 64;
            const uint64_t himask = (uint64_t(1) << hi) - 1;
            m_words[k + 1] = (m_words[k + 1] & ~himask) | (v >> (64 - o));
        }
    }
    // Widens the numbers when v needs more bits than they have.
    void Fit(uint64_t v) {
        const int b = BitsOf(v);
        if (b > m_w) Widen(b);
    }
    void Push(uint64_t v) {
        Fit(v);
        ++m_n;
        const size_t need = size_t((uint64_t(m_n) * m_w + 63) >> 6);
        if (m_words.size() < need) m_words.resize(need, 0);
        Set(m_n - 1, v);
    }
    void Reserve(uint32_t n, int width) { m_words.reserve(size_t((uint64_t(n) * uint64_t(width) + 63) >> 6)); }
    void Widen(int width);
    void Clear() { *this = TCDSPacked(); }
    void Trim() { m_words.shrink_to_fit(); }
    int64_t Allocated() const { return int64_t(m_words.capacity()) * 8; }
    static int BitsOf(uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

private:
    TCDSVector<uint64_t> m_words;
    uint32_t m_n = 0;
    int m_w = 0;
};

// A text or blob as the column keeps it: Bytes of the characters (one byte
// each, or two when Wide) or of the blob.
struct TCDSBlob {
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;  // characters, or bytes of a blob
    bool Wide = false;
    QString ToString() const;
    QByteArray ToBytes() const;
};

struct TCDSColumn {
    TFieldType type = ftUnknown;
    TValueClass cls = TValueClass::None;
    int size = 0;
    uint32_t rows = 0;
    uint64_t garbage = 0;  // characters or bytes no row refers to any more

    TCDSColumn() = default;
    TCDSColumn(TFieldType t, int sz, bool compact = false);
    TCDSColumn(TCDSColumn&&) = default;
    TCDSColumn& operator=(TCDSColumn&&) = default;

    bool IsText() const { return cls == TValueClass::Text; }
    bool IsBlobClass() const { return cls == TValueClass::Text || cls == TValueClass::Bytes || cls == TValueClass::None; }
    bool IsNull(uint32_t r) const {
        if (!m_compact) return (nullBits[r >> 6] >> (r & 63)) & 1;
        return m_dict ? m_vals.Get(r) == 0 : m_nulls.Get(r) != 0;
    }
    // Values of a non-null row by class: Int32, Int64, Money (raw
    // ten-thousandths) and Bool as a whole number, Float and DateTime as a
    // double, texts and blobs as their stored bytes.
    int64_t Int(uint32_t r) const {
        if (m_compact) return int64_t(Payload(r));
        return cls == TValueClass::Int32 ? i32[r] : cls == TValueClass::Bool ? u8[r] : i64[r];
    }
    double Float(uint32_t r) const;
    TCDSBlob Blob(uint32_t r) const;
    QString Text(uint32_t r) const { return m_compact ? Blob(r).ToString() : Str(r).toString(); }
    // The characters of a text of an ordinary column.
    QStringView Str(uint32_t r) const {
        if (len[r] == 0) return QStringView(u"", 0);
        uint32_t o = off[r];
        uint32_t k = slotChunk[o >> kSlotBits];
        return QStringView(chunks[k].get() + (o - (chunkSlot[k] << kSlotBits)), qsizetype(len[r]));
    }

    void PushNull();
    void Reserve(uint32_t n);  // room for n rows in all
    void Set(uint32_t r, const Variant& v);  // v already of the column's kind
    void SetNull(uint32_t r);
    void SetInt(uint32_t r, int64_t v);      // Int32, Int64, Money raw, Bool
    void SetFloat(uint32_t r, double v);     // Float, DateTime
    void SetText(uint32_t r, QStringView s);
    void SetBytes(uint32_t r, const QByteArray& b);
    Variant Get(uint32_t r) const;
    void Clear();
    // Empty again; an ordinary column keeps the room of its arrays and of
    // its first text chunk (a compact one is cleared).
    void ClearKeepingRoom();
    // Gives back the unused room of the column's memory (after a load).
    void TrimTexts();
    int64_t RawBytes(uint32_t r) const;
    int64_t Allocated() const;
    int64_t StringBytes() const;
    // Keeps the column compactly from now on (its rows re-encoded).
    void MakeCompact();
    bool IsCompact() const { return m_compact; }

    // The dictionary, for sorting: while IsDictionary(), every row has a
    // number (0 for null, else 1 to DictionaryCount()) and equal numbers
    // mean equal values.
    bool IsDictionary() const { return m_compact && m_dict; }
    uint32_t Code(uint32_t r) const { return uint32_t(m_vals.Get(r)); }
    uint32_t DictionaryCount() const { return m_dictCount; }
    // Compares the values of two dictionary numbers (both not 0).
    int CompareCodes(uint32_t a, uint32_t b, bool ci) const;

    // ---- ordinary columns
    TCDSVector<int32_t> i32;  // Int32
    TCDSVector<int64_t> i64;  // Int64, Money (raw ten-thousandths)
    TCDSVector<double> f64;   // Float, DateTime
    TCDSVector<uint8_t> u8;   // Bool
    // Texts: chunked character pool, so growth never copies the pool. The
    // pool is addressed in slots of 2^20 characters: a chunk takes as many
    // slots as it holds characters, and a text's 32-bit address is
    // slot << 20 | position from the chunk's first slot (at most 2^32
    // characters a column).
    static constexpr uint32_t kSlotBits = 20;
    std::vector<TCDSChunk> chunks;
    std::vector<uint32_t> chunkSize;
    std::vector<uint32_t> chunkSlot;  // first slot of each chunk
    std::vector<uint32_t> slotChunk;  // chunk of each slot
    uint32_t chunkUsed = 0;
    TCDSVector<uint32_t> off;
    TCDSVector<uint32_t> len;
    std::vector<QByteArray> bytes;  // Bytes
    TCDSVector<uint64_t> nullBits;
    void SetNullBit(uint32_t r, bool n) {
        if (n) nullBits[r >> 6] |= (uint64_t(1) << (r & 63));
        else nullBits[r >> 6] &= ~(uint64_t(1) << (r & 63));
    }

private:
    void StoreText(uint32_t r, QStringView s);  // ordinary columns
    void SetOrdinary(uint32_t r, const Variant& v);
    // ---- compact columns
    uint64_t Payload(uint32_t r) const;
    uint64_t EntryPayload(uint32_t code) const { return m_dictScalars[code - 1]; }
    TCDSBlob EntryBlob(uint32_t code) const { return BlobAt(m_dictOffs.Get(code - 1)); }
    TCDSBlob BlobAt(uint64_t offset) const;
    void SetPayload(uint32_t r, uint64_t p);
    void SetEncoded(uint32_t r);  // the scratch's bytes
    uint32_t FindOrAddScalar(uint64_t p);
    uint32_t FindOrAddEncoded();
    void Rehash();
    void MaybeGoPlain();
    void GoPlain();
    void PutPlainScalar(uint32_t r, uint64_t p);
    uint64_t AppendEncoded();  // the scratch's bytes into the buffer; their offset

    bool m_compact = false;
    bool m_dict = false;
    TCDSPacked m_vals;   // dictionary numbers, or (plain) zigzag differences from m_base / text offsets
    TCDSPacked m_nulls;  // plain: 1 for null
    uint64_t m_base = 0;
    bool m_hasBase = false;
    uint32_t m_dictCount = 0;
    std::vector<uint64_t> m_dictScalars;
    TCDSPacked m_dictOffs;
    std::vector<uint32_t> m_hash;  // open addressing: dictionary number, 0 empty
    TCDSVector<uint8_t> m_buf;     // texts and blobs, each after its length
    uint64_t m_stores = 0, m_hits = 0;
    std::vector<uint8_t> m_scratch;
};

struct TCDSData {
    std::vector<TCDSColumn> cols;
    std::vector<uint8_t> deleted;
    std::vector<uint32_t> order;  // live rows in natural order
    uint32_t rows = 0;            // physical rows, deleted included
    uint64_t version = 1;
    int64_t nextAutoInc = 1;

    uint32_t AddRow();  // all values null
};

// Compares cell values: nulls first; -1, 0, 1.
int CompareCells(const TCDSColumn& c, uint32_t a, uint32_t b, bool ci);
// Compares a cell with a key value of the column's kind.
int CompareCellKey(const TCDSColumn& c, uint32_t r, const Variant& key, bool ci, bool partial);
// The rank of each dictionary number in the order of its values (0 for
// null, equal values equal ranks), for sorting many rows.
std::vector<uint32_t> DictionaryRanks(const TCDSColumn& c, bool ci);
