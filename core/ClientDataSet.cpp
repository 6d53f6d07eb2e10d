/*
 * Holds table rows in memory column by column and shows them as a dataset. A TCDSData store, which
 * several datasets may share, keeps the values: a row's number is its index in every column, and
 * the store's order lists the live rows. Each dataset either shows that order as it is or keeps
 * its own filtered, ranged and sorted list of row numbers in m_view. Writers raise the store's
 * version; EnsureView compares it with m_viewVersion and rebuilds a stale view, so it must run
 * before positions are turned into rows. Packets are read into a separate store first, which
 * ApplyPacket then puts in place.
 */
#include "core/ClientDataSet.h"
#include "core/ClientDataSetStore.h"
#include "core/CompactRows.h"
#include "core/DataPacket.h"
#include "core/DataSetFilter.h"
#include "core/FileError.h"
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <typeinfo>

// ---------------------------------------------------------------- column store

void* TCDSAllocateBig(size_t bytes) {
    // Mapped apart from the heap, so it goes back to the system when freed;
    // aligned to a huge page (one spare huge page is mapped, then trimmed).
    constexpr size_t kHuge = kTCDSBigBytes;
    // Rounds up to whole huge pages; the mask works only while kHuge is a power of two. A request
    // of kHuge + 1 bytes becomes 2 * kHuge.
    size_t size = (bytes + kHuge - 1) & ~(kHuge - 1);
    void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    // The start is moved up by at most kHuge - 1 bytes, so the one extra huge page is enough for
    // an aligned block of the full size, wherever the system placed the mapping.
    uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (at + kHuge - 1) & ~(uintptr_t(kHuge) - 1);
    if (aligned > at) munmap(raw, aligned - at);
    // What is cut off in front and behind adds up to exactly kHuge, so just the aligned block of
    // size bytes stays mapped. TCDSFreeBig relies on that: it unmaps one range and knows nothing
    // of the trimming.
    size_t tail = (at + size + kHuge) - (aligned + size);
    if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    // Only a hint: the result is not looked at, because the block serves just as well with
    // ordinary pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

// Repeats the rounding of TCDSAllocateBig, so bytes must be the size that was asked for there. A
// smaller figure could leave pages mapped, a larger one could unmap a neighbour.
void TCDSFreeBig(void* p, size_t bytes) {
    munmap(p, (bytes + kTCDSBigBytes - 1) & ~(kTCDSBigBytes - 1));
}

// Rewrites the values with more bits each and never narrows, so a caller may ask for any width it
// needs. The copy is complete before it replaces the old array, as both widths are needed while
// values move across.
void TCDSPacked::Widen(int width) {
    if (width <= m_w) return;
    TCDSPacked wider;
    wider.m_w = width;
    wider.m_n = m_n;
    // The words needed, rounded up: 100 values of 5 bits are 500 bits, and (500 + 63) >> 6 gives 8
    // words.
    wider.m_words.resize(size_t((uint64_t(m_n) * uint64_t(width) + 63) >> 6), 0);
    // At width 0 there are no bits to copy; the zero fill above already gives those entries their
    // value.
    if (m_w)
        for (uint32_t i = 0; i < m_n; ++i) wider.Set(i, Get(i));
    *this = std::move(wider);
}

namespace {
// Rows a new store makes room for at its first row.
constexpr uint32_t kFirstRows = 16;
// A closed store of at most this many rows is kept for the next one.
constexpr uint32_t kSpareRows = 256;
// One byte a character for ASCII, Cyrillic (А-я, Ё, ё) and Latin-1 from U+00C2.
int NarrowOf(char16_t c) {
    // The codes 0x80 to 0xBF hold А-я and 0xC0 and 0xC1 hold Ё and ё, which is why Latin-1 may
    // keep its own values only from 0xC2 on. For example я, U+044F, becomes 0x80 + 0x3F = 0xBF. A
    // character from U+0080 to U+00C1 gives -1, since its code is taken, and forces its whole text
    // to be stored wide.
    if (c < 0x80 || (c >= 0xC2 && c <= 0xFF)) return c;
    if (c >= 0x410 && c <= 0x44F) return 0x80 + (c - 0x410);
    if (c == 0x401) return 0xC0;
    if (c == 0x451) return 0xC1;
    return -1;
}
// The inverse of NarrowOf as a table: each code stands for itself first, then 0x80 to 0xC1 are
// overwritten with the Cyrillic letters. The two must change together, or stored texts read back
// as other characters.
struct TNarrowTable {
    char16_t wide[256];
    TNarrowTable() {
        for (int i = 0; i < 256; ++i) wide[i] = char16_t(i);
        for (int i = 0; i < 64; ++i) wide[0x80 + i] = char16_t(0x410 + i);
        wide[0xC0] = 0x401;
        wide[0xC1] = 0x451;
    }
};
const TNarrowTable kNarrow;

// Writes seven bits a byte, lowest first, with the high bit set on every byte but the last. 300
// becomes 0xAC 0x02, and 0 still takes one byte, so an entry has a header even when it is empty.
void PutLength(std::vector<uint8_t>& out, uint64_t h) {
    while (h >= 0x80) {
        out.push_back(uint8_t(h | 0x80));
        h >>= 7;
    }
    out.push_back(uint8_t(h));
}
// The bytes of an encoded text or blob after its length; sets Header.
const uint8_t* ReadLength(const uint8_t* p, uint64_t& Header) {
    // The loop ends only at a byte with a clear high bit, so p must stand at the start of an entry
    // PutLength wrote. The value is twice the length, plus 1 when the text is stored wide.
    uint64_t h = 0;
    int shift = 0;
    for (;;) {
        uint8_t b = *p++;
        h |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
        shift += 7;
    }
    Header = h;
    return p;
}
// Folds the sign into the lowest bit, so that small differences of either sign become small
// numbers and need few bits: 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t Zigzag(int64_t d) { return (uint64_t(d) << 1) ^ uint64_t(d >> 63); }
// Undoes Zigzag: 3 gives 1 ^ -1 = -2, and 2 gives 1 ^ 0 = 1.
int64_t Unzigzag(uint64_t z) { return int64_t(z >> 1) ^ -int64_t(z & 1); }
// Spreads every bit over the low ones, which are all the hash table looks at. Without it doubles
// such as 1.0 and 2.0, which differ only in their high bits, would all start at the same slot.
uint64_t MixBits(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}
// The length goes into the seed and the result through MixBits. Rehash and FindOrAddEncoded must
// both hash the whole encoded entry, header included, or an existing entry is not found again.
uint64_t HashBytes(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ULL ^ n;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return MixBits(h);
}
// Takes the exact bits, so 0.0 and -0.0 become two dictionary entries. CompareCodes compares them
// as numbers and calls them equal, and DictionaryRanks gives them one rank.
uint64_t DoubleBits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
double BitsDouble(uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
// A text of the column as characters, on the stack when short.
struct TWideText {
    QVarLengthArray<char16_t, 256> chars;
    explicit TWideText(const TCDSBlob& b) {
        // Length counts characters, not bytes. The wide ones are copied with memcpy because in a
        // compact column they follow a header of varying size and may begin at an odd address.
        if (b.Wide) {
            chars.resize(qsizetype(b.Length));
            std::memcpy(chars.data(), b.Data, size_t(b.Length) * 2);
        } else {
            chars.resize(qsizetype(b.Length));
            for (uint32_t i = 0; i < b.Length; ++i) chars[qsizetype(i)] = kNarrow.wide[b.Data[i]];
        }
    }
    QStringView View() const { return QStringView(chars.data(), chars.size()); }
};
int Sign(int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }
// Gives -1, 0 or 1. Blobs compare byte by byte and a shorter one comes before a longer one that it
// begins. Two narrow texts compared with case need no widening; every other pair of texts is
// turned into characters first.
int CompareBlobs(const TCDSBlob& a, const TCDSBlob& b, bool text, bool ci) {
    if (!text) {
        int c = std::memcmp(a.Data, b.Data, std::min(a.Length, b.Length));
        if (c) return Sign(c);
        return a.Length < b.Length ? -1 : a.Length > b.Length ? 1 : 0;
    }
    if (!ci && !a.Wide && !b.Wide) {
        const uint32_t n = std::min(a.Length, b.Length);
        for (uint32_t i = 0; i < n; ++i) {
            // The characters are compared, not the codes, because the codes are not in Unicode
            // order: é has code 0xE9 and А has 0x80, yet U+00E9 comes before U+0410. Narrow and
            // wide texts would otherwise sort by different rules.
            char16_t x = kNarrow.wide[a.Data[i]], y = kNarrow.wide[b.Data[i]];
            if (x != y) return x < y ? -1 : 1;
        }
        return a.Length < b.Length ? -1 : a.Length > b.Length ? 1 : 0;
    }
    return Sign(TWideText(a).View().compare(TWideText(b).View(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive));
}
}  // namespace

QString TCDSBlob::ToString() const {
    if (Wide) return QString(reinterpret_cast<const QChar*>(Data), qsizetype(Length));
    QString s(qsizetype(Length), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(s.data());
    for (uint32_t i = 0; i < Length; ++i) d[i] = kNarrow.wide[Data[i]];
    return s;
}

// Takes Length as a count of bytes, which holds for blobs. For a text it would give the narrow
// codes, or the first half of the wide characters.
QByteArray TCDSBlob::ToBytes() const { return QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Length)); }

// A compact column starts as a dictionary: each row holds a code, each distinct value is kept
// once. MaybeGoPlain may turn it plain later, when too few values repeat.
TCDSColumn::TCDSColumn(TFieldType t, int sz, bool compact)
    : type(t), cls(ValueClassOf(t)), size(sz), m_compact(compact), m_dict(compact) {}

// ---- ordinary columns

namespace {
// The size chunks stop growing at, in characters. A single longer text still gets a chunk of its
// own length.
constexpr uint32_t kChunkChars = 1u << 20;
}

// Chooses the way of freeing by the same size test that TCDSNewChunk allocates by, so chars must
// stay the count the chunk was made with, even when fewer are in use.
void TCDSChunkFree::operator()(char16_t* p) const {
    if (chars * sizeof(char16_t) >= kTCDSBigBytes) TCDSFreeBig(p, chars * sizeof(char16_t));
    else delete[] p;
}

TCDSChunk TCDSNewChunk(size_t chars) {
    // Large chunks are mapped on their own and go back to the system when freed, small ones come
    // from the heap. The characters are not initialised, so readers must keep to what StoreText
    // has written.
    char16_t* p = chars * sizeof(char16_t) >= kTCDSBigBytes
                      ? static_cast<char16_t*>(TCDSAllocateBig(chars * sizeof(char16_t)))
                      : new char16_t[chars];
    return TCDSChunk(p, TCDSChunkFree{chars});
}

// Texts are only ever appended: replacing one writes the new characters at the end of the last
// chunk and leaves the old ones where they are, counted in garbage. This holds for a shorter text
// too.
void TCDSColumn::StoreText(uint32_t r, QStringView s) {
    garbage += len[r];
    uint32_t n = uint32_t(s.size());
    // An empty text takes no room and looks like a null one in off and len; only the null bit
    // tells them apart, so callers set that bit themselves.
    if (n == 0) {
        off[r] = 0;
        len[r] = 0;
        return;
    }
    // A text is never split over two chunks, so a reader gets one continuous view. When it does
    // not fit, the rest of the last chunk stays unused.
    if (chunks.empty() || chunkUsed + n > chunkSize.back()) {
        // Chunks grow from small to 1M characters: small tables stay small.
        uint32_t next = chunkSize.empty() ? 256u : std::min(kChunkChars, chunkSize.back() * 2);
        // Sizes double from 256 up to 1M characters, unless the text itself is longer: after a
        // chunk of 256, a text of 1000 characters gets max(512, 1000) = 1000, and the chunk after
        // that has 2000.
        uint32_t cap = std::max(next, n);
        uint64_t first = slotChunk.size();
        // An offset has 32 bits, the high ones naming a slot of 2^kSlotBits characters. A chunk
        // takes whole slots, so one that is a character longer than a slot takes two. The limit is
        // checked before the lists below change, as a slot number beyond it would not fit the
        // offset.
        uint64_t need = (uint64_t(cap) + (uint64_t(1) << kSlotBits) - 1) >> kSlotBits;
        if (first + need > (uint64_t(1) << (32 - kSlotBits)))
            throw EDatabaseError(QStringLiteral("Слишком много текста в поле (больше 4 млрд символов)"));
        chunks.push_back(TCDSNewChunk(cap));
        chunkSize.push_back(cap);
        chunkSlot.push_back(uint32_t(first));
        // Every slot of the chunk leads to the same chunk, so an offset that runs past the first
        // slot still finds it.
        slotChunk.insert(slotChunk.end(), size_t(need), uint32_t(chunks.size() - 1));
        chunkUsed = 0;
    }
    // Adding a chunk moves only the pointers to the others, not their characters, so s may even be
    // a view of a text of this same column.
    char16_t* dst = chunks.back().get() + chunkUsed;
    std::copy(s.utf16(), s.utf16() + n, dst);
    // chunkUsed may be larger than one slot; the sum then carries into the slot number, which is
    // right because the chunk's slots follow one another.
    off[r] = (chunkSlot.back() << kSlotBits) + chunkUsed;
    len[r] = n;
    chunkUsed += n;
}

// Writes a row that already exists, in an ordinary column. A null also puts zero or an empty value
// in the array, so old contents do not stay behind the null bit.
void TCDSColumn::SetOrdinary(uint32_t r, const Variant& v) {
    bool null = v.IsEmptyOrNull();
    SetNullBit(r, null);
    switch (cls) {
    case TValueClass::Int32: i32[r] = null ? 0 : v.ToInt(); break;
    case TValueClass::Int64: i64[r] = null ? 0 : v.ToInt64(); break;
    case TValueClass::Money: i64[r] = null ? 0 : v.ToCurrency().value; break;
    case TValueClass::Float: f64[r] = null ? 0 : v.ToDouble(); break;
    case TValueClass::DateTime: f64[r] = null ? 0 : v.ToDateTime(); break;
    case TValueClass::Bool: u8[r] = null ? 0 : v.ToBool(); break;
    case TValueClass::Text:
        if (null) StoreText(r, QStringView());
        else if (v.Type() == VarType::String) StoreText(r, v.StringRef());
        else StoreText(r, v.ToString());
        break;
    default: bytes[r] = null ? QByteArray() : v.ToBytes(); break;
    }
}

// Stores a number without a Variant. Money comes as its raw integer, and an Int32 column keeps
// only the low 32 bits, so the caller has to see that the value fits, as CellInt of the packet
// sink does.
void TCDSColumn::SetInt(uint32_t r, int64_t v) {
    if (m_compact) {
        SetPayload(r, uint64_t(v));
        return;
    }
    SetNullBit(r, false);
    switch (cls) {
    case TValueClass::Int32: i32[r] = int32_t(v); break;
    case TValueClass::Bool: u8[r] = v ? 1 : 0; break;
    default: i64[r] = v; break;
    }
}

// Builds a compact copy and moves it over this column. All rows are copied, deleted ones too, so
// row numbers stay valid. Each row is added as null first because Set writes only to existing
// rows. Characters counted as garbage are left behind.
void TCDSColumn::MakeCompact() {
    if (m_compact) return;
    TCDSColumn c(type, size, true);
    for (uint32_t r = 0; r < rows; ++r) {
        c.PushNull();
        if (!IsNull(r)) c.Set(r, Get(r));
    }
    *this = std::move(c);
}

// The 64 bits of a value, whatever its class. Code 0 is null and gives 0, but in a plain column a
// null row reads as m_base, so ask IsNull before trusting the result.
uint64_t TCDSColumn::Payload(uint32_t r) const {
    if (m_dict) {
        const uint32_t c = uint32_t(m_vals.Get(r));
        return c ? EntryPayload(c) : 0;
    }
    return m_base + uint64_t(Unzigzag(m_vals.Get(r)));
}

double TCDSColumn::Float(uint32_t r) const { return m_compact ? BitsDouble(Payload(r)) : f64[r]; }

// The result points into m_buf, and the next value appended may move that buffer, so it must be
// used or copied before the column is written again.
TCDSBlob TCDSColumn::BlobAt(uint64_t offset) const {
    uint64_t h = 0;
    const uint8_t* p = ReadLength(m_buf.data() + offset, h);
    return TCDSBlob{p, uint32_t(h >> 1), bool(h & 1)};
}

// Gives the text or bytes without copying them. An ordinary text is shown as a wide blob, so that
// callers can compare ordinary and compact columns by one routine. A null row gives an empty blob.
// The pointers hold only until the next write to the column.
TCDSBlob TCDSColumn::Blob(uint32_t r) const {
    if (!m_compact) {
        if (cls == TValueClass::Text) {
            const QStringView v = Str(r);
            return TCDSBlob{reinterpret_cast<const uint8_t*>(v.utf16()), uint32_t(v.size()), true};
        }
        return TCDSBlob{reinterpret_cast<const uint8_t*>(bytes[r].constData()), uint32_t(bytes[r].size()), false};
    }
    if (m_dict) {
        const uint32_t c = uint32_t(m_vals.Get(r));
        return c ? EntryBlob(c) : TCDSBlob{};
    }
    if (m_nulls.Get(r)) return TCDSBlob{};
    return BlobAt(m_vals.Get(r));
}

// The one step that lengthens a column: each array the value class uses gets an entry, so all of
// them stay as long as rows. The setters then overwrite the entry and never append a row.
void TCDSColumn::PushNull() {
    uint32_t r = rows++;
    if (m_compact) {
        // In a dictionary, code 0 already means null. A plain column needs the separate m_nulls,
        // as 0 is a real value there: the difference from the base, or the first offset.
        m_vals.Push(0);
        if (!m_dict) m_nulls.Push(1);
        return;
    }
    // One word holds the bits of 64 rows, so a new word is needed at rows 0, 64, 128 and so on,
    // before the bit is set.
    if ((r & 63) == 0) nullBits.push_back(0);
    SetNullBit(r, true);
    switch (cls) {
    case TValueClass::Int32: i32.push_back(0); break;
    case TValueClass::Int64: case TValueClass::Money: i64.push_back(0); break;
    case TValueClass::Float: case TValueClass::DateTime: f64.push_back(0); break;
    case TValueClass::Bool: u8.push_back(0); break;
    case TValueClass::Text: off.push_back(0); len.push_back(0); break;
    default: bytes.emplace_back(); break;
    }
}

// Makes room without adding rows. For a compact column this is an estimate with the present width,
// at least one bit; values that need more bits still widen it later.
void TCDSColumn::Reserve(uint32_t n) {
    if (m_compact) {
        m_vals.Reserve(n, std::max(m_vals.Width(), 1));
        if (!m_dict) m_nulls.Reserve(n, 1);
        return;
    }
    nullBits.reserve((size_t(n) + 63) / 64);
    switch (cls) {
    case TValueClass::Int32: i32.reserve(n); break;
    case TValueClass::Int64: case TValueClass::Money: i64.reserve(n); break;
    case TValueClass::Float: case TValueClass::DateTime: f64.reserve(n); break;
    case TValueClass::Bool: u8.reserve(n); break;
    case TValueClass::Text: off.reserve(n); len.reserve(n); break;
    default: bytes.reserve(n); break;
    }
}

void TCDSColumn::SetNull(uint32_t r) {
    if (!m_compact) {
        SetOrdinary(r, Variant::Null());
        return;
    }
    // The old bytes stay in the buffer and are counted as garbage, in characters for a text. A
    // dictionary entry is not counted, because other rows may hold the same code.
    if (IsBlobClass() && !m_dict && !m_nulls.Get(r)) garbage += BlobAt(m_vals.Get(r)).Length;
    if (m_dict) {
        m_vals.Set(r, 0);
    } else {
        m_nulls.Set(r, 1);
        m_vals.Set(r, 0);
    }
}

// Rebuilds the table that leads from a value to its code. A slot holds a code and 0 means free.
// The size is a power of two of at least twice the entries plus 2, so probing soon meets a free
// slot: 7 entries fit in 16 slots, 8 need 18 and get 32.
void TCDSColumn::Rehash() {
    size_t cap = 16;
    while (cap < size_t(m_dictCount) * 2 + 2) cap *= 2;
    std::vector<uint32_t>(cap, 0).swap(m_hash);
    const size_t mask = cap - 1;
    for (uint32_t c = 1; c <= m_dictCount; ++c) {
        uint64_t h;
        if (IsBlobClass()) {
            const uint64_t off = m_dictOffs.Get(c - 1);
            uint64_t head;
            const uint8_t* p = ReadLength(m_buf.data() + off, head);
            // The size of the whole entry: its header bytes plus one or two bytes for each
            // character. The hash must cover the same bytes as the one FindOrAddEncoded takes of
            // m_scratch.
            const size_t bytes = size_t(p - (m_buf.data() + off)) + size_t(head >> 1) * ((head & 1) ? 2 : 1);
            h = HashBytes(m_buf.data() + off, bytes);
        } else {
            h = MixBits(EntryPayload(c));
        }
        // The entries are known to differ, so the first free slot will do and no values are
        // compared.
        size_t i = size_t(h) & mask;
        while (m_hash[i]) i = (i + 1) & mask;
        m_hash[i] = c;
    }
}

// Returns the code of p, adding it when it is new; codes begin at 1. The table is enlarged before
// the search, so the free slot the search ends at can take the new code. A value found counts as a
// hit for MaybeGoPlain.
uint32_t TCDSColumn::FindOrAddScalar(uint64_t p) {
    if (m_hash.size() < size_t(m_dictCount) * 2 + 2) Rehash();
    const size_t mask = m_hash.size() - 1;
    size_t i = size_t(MixBits(p)) & mask;
    while (uint32_t c = m_hash[i]) {
        if (EntryPayload(c) == p) {
            ++m_hits;
            return c;
        }
        i = (i + 1) & mask;
    }
    m_dictScalars.push_back(p);
    m_hash[i] = ++m_dictCount;
    return m_dictCount;
}

// Puts the encoded value of m_scratch at the end of the buffer and returns where it begins.
// Nothing in the buffer moves relative to its start, so earlier offsets stay right.
uint64_t TCDSColumn::AppendEncoded() {
    const uint64_t at = m_buf.size();
    m_buf.insert(m_buf.end(), m_scratch.begin(), m_scratch.end());
    return at;
}

// As FindOrAddScalar, for the encoded text or blob the caller has just left in m_scratch.
uint32_t TCDSColumn::FindOrAddEncoded() {
    if (m_hash.size() < size_t(m_dictCount) * 2 + 2) Rehash();
    const size_t mask = m_hash.size() - 1;
    size_t i = size_t(HashBytes(m_scratch.data(), m_scratch.size())) & mask;
    while (uint32_t c = m_hash[i]) {
        const uint64_t off = m_dictOffs.Get(c - 1);
        // The length test keeps memcmp within the buffer when a short entry lies at its end.
        // Comparing as many bytes as m_scratch has is enough: the header comes first, so equal
        // bytes mean equal length and equal contents.
        if (off + m_scratch.size() <= m_buf.size() &&
            std::memcmp(m_buf.data() + off, m_scratch.data(), m_scratch.size()) == 0) {
            ++m_hits;
            return c;
        }
        i = (i + 1) & mask;
    }
    m_dictOffs.Push(AppendEncoded());
    m_hash[i] = ++m_dictCount;
    return m_dictCount;
}

// Asked only after a store that added a new entry. A number column goes plain at 4096 stores with
// 2047 hits, since 4094 < 4096, and stays with 2048. A text column needs 65536 stores with fewer
// than 8192 hits. The row must hold its code already, since GoPlain reads the rows through their
// codes.
void TCDSColumn::MaybeGoPlain() {
    // Numbers: more than half of what the column was given is new (keys);
    // texts and blobs: nearly all of it (series, comments), after enough
    // rows that values repeating later would have shown.
    if (IsBlobClass() ? (m_stores >= 65536 && m_hits * 8 < m_stores)
                      : (m_stores >= 4096 && m_hits * 2 < m_stores))
        GoPlain();
}

// Turns the codes into the values themselves, using the dictionary before it is dropped. Texts and
// blobs stay where they are in the buffer: each row takes over the offset of its entry, so rows
// that shared an entry go on sharing its bytes.
void TCDSColumn::GoPlain() {
    TCDSPacked vals, nulls;
    const bool blob = IsBlobClass();
    uint64_t base = 0;
    bool hasBase = false;
    if (!blob) {
        // The first value that is not null becomes the base. When all rows are null there is none
        // yet, and PutPlainScalar takes the first value it is given.
        for (uint32_t r = 0; r < rows && !hasBase; ++r)
            if (uint32_t c = Code(r)) {
                base = EntryPayload(c);
                hasBase = true;
            }
    }
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t c = Code(r);
        // Nulls move out of the codes into bits of their own. The subtraction below may wrap
        // around in 64 bits, which does no harm: Payload adds the base back the same way.
        nulls.Push(c ? 0 : 1);
        if (!c) vals.Push(0);
        else if (blob) vals.Push(m_dictOffs.Get(c - 1));
        else vals.Push(Zigzag(int64_t(EntryPayload(c) - base)));
    }
    m_vals = std::move(vals);
    m_nulls = std::move(nulls);
    m_base = base;
    m_hasBase = hasBase;
    m_dict = false;
    m_dictCount = 0;
    // Swapping with an empty vector gives the memory back, which clear alone would not do.
    std::vector<uint64_t>().swap(m_dictScalars);
    m_dictOffs.Clear();
    std::vector<uint32_t>().swap(m_hash);
}

// Keeps the value as its distance from the base: with base 1000, the value 998 is -2 and is stored
// as 3. Any value may become the base as long as no row holds one yet.
void TCDSColumn::PutPlainScalar(uint32_t r, uint64_t p) {
    if (!m_hasBase) {
        m_base = p;
        m_hasBase = true;
    }
    const uint64_t z = Zigzag(int64_t(p - m_base));
    // Fit comes first because Set writes with the present width; a wider number would not go in
    // whole.
    m_vals.Fit(z);
    m_vals.Set(r, z);
    m_nulls.Set(r, 0);
}

// Shared by all number classes of a compact column. MaybeGoPlain runs last, when the row has its
// new code, and may replace m_vals and drop the dictionary, so c means nothing after it.
void TCDSColumn::SetPayload(uint32_t r, uint64_t p) {
    ++m_stores;
    if (m_dict) {
        const uint32_t before = m_dictCount;
        const uint32_t c = FindOrAddScalar(p);
        m_vals.Fit(c);
        m_vals.Set(r, c);
        if (m_dictCount != before) MaybeGoPlain();
        return;
    }
    PutPlainScalar(r, p);
}

void TCDSColumn::SetFloat(uint32_t r, double v) {
    if (m_compact) {
        SetPayload(r, DoubleBits(v));
        return;
    }
    SetNullBit(r, false);
    f64[r] = v;
}

// Stores what SetText or SetBytes left in m_scratch. In a plain column each store appends a fresh
// copy, even of an equal value, and the replaced one is counted as garbage.
void TCDSColumn::SetEncoded(uint32_t r) {
    ++m_stores;
    if (m_dict) {
        const uint32_t before = m_dictCount;
        const uint32_t c = FindOrAddEncoded();
        m_vals.Fit(c);
        m_vals.Set(r, c);
        if (m_dictCount != before) MaybeGoPlain();
        return;
    }
    if (!m_nulls.Get(r)) garbage += BlobAt(m_vals.Get(r)).Length;
    const uint64_t at = AppendEncoded();
    m_vals.Fit(at);
    m_vals.Set(r, at);
    m_nulls.Set(r, 0);
}

// Encodes a text for a compact column as a header and its characters, one byte each when all of
// them have a narrow code and two otherwise. "Ёж" becomes 0x04 0xC0 0xA6; "€5" has one character
// without a code, so its header is 5 and four bytes follow.
void TCDSColumn::SetText(uint32_t r, QStringView s) {
    if (!m_compact) {
        if (cls == TValueClass::Text) {
            SetNullBit(r, false);
            StoreText(r, s);
        } else {
            SetOrdinary(r, Variant(s.toString()));
        }
        return;
    }
    m_scratch.clear();
    const qsizetype n = s.size();
    bool narrow = true;
    // One character without a narrow code decides for the whole text, so the look stops there.
    for (qsizetype i = 0; i < n && narrow; ++i) narrow = NarrowOf(s[i].unicode()) >= 0;
    PutLength(m_scratch, (uint64_t(n) << 1) | (narrow ? 0 : 1));
    const size_t head = m_scratch.size();
    if (narrow) {
        m_scratch.resize(head + size_t(n));
        for (qsizetype i = 0; i < n; ++i) m_scratch[head + size_t(i)] = uint8_t(NarrowOf(s[i].unicode()));
    } else {
        m_scratch.resize(head + size_t(n) * 2);
        std::memcpy(m_scratch.data() + head, s.utf16(), size_t(n) * 2);
    }
    SetEncoded(r);
}

// The low bit of the header stays clear, which makes readers take one byte a unit: three bytes get
// the header 6.
void TCDSColumn::SetBytes(uint32_t r, const QByteArray& b) {
    if (!m_compact) {
        SetOrdinary(r, Variant(b));
        return;
    }
    m_scratch.clear();
    PutLength(m_scratch, uint64_t(b.size()) << 1);
    m_scratch.insert(m_scratch.end(), b.begin(), b.end());
    SetEncoded(r);
}

// Converts to the column's value class and passes on to the typed setters, so that dictionary,
// width and garbage are kept right in one place.
void TCDSColumn::Set(uint32_t r, const Variant& v) {
    if (!m_compact) {
        SetOrdinary(r, v);
        return;
    }
    if (v.IsEmptyOrNull()) {
        SetNull(r);
        return;
    }
    switch (cls) {
    case TValueClass::Int32: SetInt(r, v.ToInt()); break;
    case TValueClass::Int64: SetInt(r, v.ToInt64()); break;
    case TValueClass::Money: SetInt(r, v.ToCurrency().value); break;
    case TValueClass::Float: SetFloat(r, v.ToDouble()); break;
    case TValueClass::DateTime: SetFloat(r, v.ToDateTime()); break;
    case TValueClass::Bool: SetInt(r, v.ToBool() ? 1 : 0); break;
    case TValueClass::Text:
        if (v.Type() == VarType::String) SetText(r, v.StringRef());
        else SetText(r, v.ToString());
        break;
    default: SetBytes(r, v.ToBytes()); break;
    }
}

Variant TCDSColumn::Get(uint32_t r) const {
    if (IsNull(r)) return Variant::Null();
    switch (cls) {
    case TValueClass::Int32: return Variant(int(Int(r)));
    case TValueClass::Int64: return Variant(int64_t(Int(r)));
    case TValueClass::Money: return Variant(Currency::FromRaw(Int(r)));
    case TValueClass::Float: return Variant(Float(r));
    case TValueClass::DateTime: return Variant::FromDateTime(Float(r));
    case TValueClass::Bool: return Variant(Int(r) != 0);
    case TValueClass::Text: return Variant(Text(r));
    default: return m_compact ? Variant(Blob(r).ToBytes()) : Variant(bytes[r]);
    }
}

// Keeps type, size and the choice between ordinary and compact, and frees everything else. A
// compact column that had gone plain starts as a dictionary again.
void TCDSColumn::Clear() {
    TCDSColumn fresh(type, size, m_compact);
    *this = std::move(fresh);
}

// For a store about to be filled again. Only an ordinary column with at most one chunk of up to
// 4096 characters keeps its memory, so one large filling does not hold room for all the small ones
// after it.
void TCDSColumn::ClearKeepingRoom() {
    if (m_compact || chunks.size() > 1 || (!chunks.empty() && chunkSize[0] > 4096)) {
        Clear();
        return;
    }
    rows = 0;
    garbage = 0;
    i32.clear();
    i64.clear();
    f64.clear();
    u8.clear();
    off.clear();
    len.clear();
    bytes.clear();
    nullBits.clear();
    // The chunk and its slots stay in the lists, and writing simply starts at its beginning again.
    // That is right only because no row is left that points into it.
    chunkUsed = 0;
}

// Drops spare room after loading. Offsets are relative to the chunk, so a shorter copy of the last
// chunk leaves them valid. The chunk is full afterwards, and the next text opens a new one, whose
// size starts from twice the trimmed one.
void TCDSColumn::TrimTexts() {
    if (!m_compact) {
        if (chunks.empty() || chunkUsed >= chunkSize.back()) return;
        // At least one character, so an unused chunk does not become an array of length zero.
        TCDSChunk fit = TCDSNewChunk(std::max<uint32_t>(chunkUsed, 1));
        std::copy(chunks.back().get(), chunks.back().get() + chunkUsed, fit.get());
        chunks.back() = std::move(fit);
        chunkSize.back() = std::max<uint32_t>(chunkUsed, 1);
        return;
    }
    m_buf.shrink_to_fit();
    m_vals.Trim();
    m_nulls.Trim();
}

// The size the value would have unpacked, independent of how the column keeps it: a narrow text of
// 5 characters counts as 10 bytes.
int64_t TCDSColumn::RawBytes(uint32_t r) const {
    if (IsNull(r)) return 0;
    switch (cls) {
    case TValueClass::Int32: return 4;
    case TValueClass::Bool: return 1;
    case TValueClass::Text: return int64_t(Blob(r).Length) * 2;
    case TValueClass::Bytes: case TValueClass::None: return Blob(r).Length;
    default: return 8;
    }
}

// For an ordinary column the whole chunks count, with replaced texts and unused room at their
// ends, not just the texts rows still show.
int64_t TCDSColumn::StringBytes() const {
    if (m_compact) return int64_t(m_buf.size());
    int64_t n = 0;
    for (uint32_t c : chunkSize) n += int64_t(c) * 2;
    for (const QByteArray& b : bytes) n += b.size();
    return n;
}

// Counts capacity rather than length, as that is the memory held. The short lists that describe
// the chunks are left out.
int64_t TCDSColumn::Allocated() const {
    if (!m_compact) {
        int64_t n = int64_t(i32.capacity()) * 4 + int64_t(i64.capacity()) * 8 + int64_t(f64.capacity()) * 8 +
                    int64_t(u8.capacity()) + int64_t(off.capacity()) * 4 + int64_t(len.capacity()) * 4 +
                    int64_t(nullBits.capacity()) * 8 + int64_t(bytes.capacity()) * int64_t(sizeof(QByteArray));
        for (uint32_t c : chunkSize) n += int64_t(c) * 2;
        for (auto& b : bytes) n += b.capacity();
        return n;
    }
    return m_vals.Allocated() + m_nulls.Allocated() + m_dictOffs.Allocated() + int64_t(m_dictScalars.capacity()) * 8 +
           int64_t(m_hash.capacity()) * 4 + int64_t(m_buf.capacity()) + int64_t(m_scratch.capacity());
}

// Both codes must be real ones: code 0 has no entry, so callers deal with nulls first. Different
// codes can still compare equal, for texts that differ only in case or for 0.0 and -0.0.
int TCDSColumn::CompareCodes(uint32_t a, uint32_t b, bool ci) const {
    if (a == b) return 0;
    if (IsBlobClass()) return CompareBlobs(EntryBlob(a), EntryBlob(b), cls == TValueClass::Text, ci);
    const uint64_t x = EntryPayload(a), y = EntryPayload(b);
    if (cls == TValueClass::Float || cls == TValueClass::DateTime) {
        const double dx = BitsDouble(x), dy = BitsDouble(y);
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    }
    return int64_t(x) < int64_t(y) ? -1 : int64_t(x) > int64_t(y) ? 1 : 0;
}

// Gives each code its place among the sorted distinct values, so rows can later be compared by two
// integers. Values that compare equal share a rank: with codes 1 "b", 2 "A", 3 "a" and case
// ignored, codes 2 and 3 get rank 1 and code 1 gets rank 2. Rank 0 belongs to code 0 and is never
// given to a value.
std::vector<uint32_t> DictionaryRanks(const TCDSColumn& c, bool ci) {
    const uint32_t n = c.DictionaryCount();
    std::vector<uint32_t> codes(n);
    for (uint32_t i = 0; i < n; ++i) codes[i] = i + 1;
    std::sort(codes.begin(), codes.end(), [&](uint32_t a, uint32_t b) { return c.CompareCodes(a, b, ci) < 0; });
    std::vector<uint32_t> rank(size_t(n) + 1, 0);
    uint32_t r = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i == 0 || c.CompareCodes(codes[i - 1], codes[i], ci) != 0) ++r;
        rank[codes[i]] = r;
    }
    return rank;
}

// Adds a row of nulls and returns its number. The row is not visible yet: the caller still has to
// put it into order and raise the version.
uint32_t TCDSData::AddRow() {
    // A new store's columns take room for a screenful of rows at once
    // rather than growing one, two, four... rows at a time.
    if (rows == 0 && deleted.capacity() == 0) {
        for (auto& c : cols) c.Reserve(kFirstRows);
        deleted.reserve(kFirstRows);
    }
    for (auto& c : cols) c.PushNull();
    deleted.push_back(0);
    return rows++;
}

// Compares two stored cells and gives -1, 0 or 1, with null before any value and equal to another
// null. Direction and an explicit place for nulls are the business of ComparePartCells.
int CompareCells(const TCDSColumn& c, uint32_t a, uint32_t b, bool ci) {
    bool na = c.IsNull(a), nb = c.IsNull(b);
    if (na || nb) return na == nb ? 0 : na ? -1 : 1;
    if (c.IsDictionary()) return c.CompareCodes(c.Code(a), c.Code(b), ci);
    if (!c.IsCompact() && c.cls == TValueClass::Text) {
        int r = c.Str(a).compare(c.Str(b), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    switch (c.cls) {
    case TValueClass::Float: case TValueClass::DateTime: {
        const double x = c.Float(a), y = c.Float(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case TValueClass::Text: case TValueClass::Bytes: case TValueClass::None:
        return CompareBlobs(c.Blob(a), c.Blob(b), c.cls == TValueClass::Text, ci);
    default: {
        const int64_t x = c.Int(a), y = c.Int(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    }
}

// Compares a cell with a search value converted to the column's class, nulls as in CompareCells.
// With partial the stored text is first cut to the length of the key, so "Иванов" equals the key
// "Ива".
int CompareCellKey(const TCDSColumn& c, uint32_t r, const Variant& key, bool ci, bool partial) {
    bool nr = c.IsNull(r), nk = key.IsEmptyOrNull();
    if (nr || nk) return nr == nk ? 0 : nr ? -1 : 1;
    switch (c.cls) {
    case TValueClass::Int32: case TValueClass::Int64: {
        int64_t x = c.Int(r), y = key.ToInt64();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case TValueClass::Money: {
        int64_t x = c.Int(r), y = key.ToCurrency().value;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case TValueClass::Float: case TValueClass::DateTime: {
        double x = c.Float(r), y = key.ToDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case TValueClass::Bool: return int(c.Int(r) != 0) - int(key.ToBool());
    case TValueClass::Text: {
        QString k = key.Type() == VarType::String ? key.StringRef() : key.ToString();
        // Holds the widened characters of a compact text while s points into them. An ordinary
        // text is read in place, and t stays empty then.
        TWideText t(c.IsCompact() ? c.Blob(r) : TCDSBlob{});
        QStringView s = c.IsCompact() ? t.View() : c.Str(r);
        if (partial && s.size() > k.size()) s = s.left(k.size());
        int x = s.compare(k, ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return x < 0 ? -1 : x > 0 ? 1 : 0;
    }
    default: {
        const QByteArray kb = key.ToBytes();
        const TCDSBlob b = c.Blob(r);
        return CompareBlobs(b, TCDSBlob{reinterpret_cast<const uint8_t*>(kb.constData()), uint32_t(kb.size()), false},
                            false, false);
    }
    }
}

// ---------------------------------------------------------------- filter rows

namespace {
// Shows one stored row to a compiled filter. It only refers to the store and copies nothing in
// advance, so it must not outlive the test it is made for.
class CDSFilterRow : public TFilterRow {
public:
    CDSFilterRow(const TCDSData& d, uint32_t r) : m_d(d), m_r(r) {}
    TFilterValue Get(int col) const override {
        const TCDSColumn& c = m_d.cols[size_t(col)];
        if (c.IsNull(m_r)) return {};
        switch (c.cls) {
        case TValueClass::Int32: case TValueClass::Int64: return TFilterValue::FromInt(c.Int(m_r));
        // Money is stored in ten-thousandths: 12.5 is kept as 125000 and given to the filter as
        // 12.5.
        case TValueClass::Money: return TFilterValue::FromFloat(double(c.Int(m_r)) / 10000.0);
        case TValueClass::Float: case TValueClass::DateTime: return TFilterValue::FromFloat(c.Float(m_r));
        case TValueClass::Bool: return TFilterValue::FromBool(c.Int(m_r) != 0);
        case TValueClass::Text: return TFilterValue::FromStr(c.Text(m_r));
        default: return TFilterValue::FromStr(QString::fromLatin1(c.Blob(m_r).ToBytes()));
        }
    }

private:
    const TCDSData& m_d;
    uint32_t m_r;
};
}  // namespace

// ---------------------------------------------------------------- dataset

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::NewStore() {
    const std::vector<TField*> fields = DataFields();
    // The store of a small table closed just before, held by no one else
    // and made for the same fields, serves again with its room (a dataset
    // filled anew at every scan).
    if (std::shared_ptr<TCDSData> d = std::move(m_spare)) {
        // The spare store has been moved out of m_spare already, so one that does not fit is freed
        // on leaving this block. Number, type and size of the fields must agree, and no column may
        // be compact.
        bool same = d->cols.size() == fields.size();
        for (size_t c = 0; same && c < fields.size(); ++c)
            same = d->cols[c].type == fields[c]->DataType() && d->cols[c].size == fields[c]->Size() &&
                   !d->cols[c].IsCompact();
        if (same) {
            for (auto& c : d->cols) c.ClearKeepingRoom();
            d->deleted.clear();
            d->order.clear();
            d->rows = 0;
            // The version goes on from where it was, so a version noted for the old rows does not
            // match the new, empty ones.
            d->version++;
            d->nextAutoInc = 1;
            m_data = std::move(d);
            return;
        }
    }
    auto d = std::make_shared<TCDSData>();
    d->cols.reserve(fields.size());
    for (TField* f : fields) d->cols.emplace_back(f->DataType(), f->Size());
    m_data = d;
}

// Fields are made from the definitions only when there is no data field yet. The store must exist
// before Open, because InternalOpen takes a missing store as a request to load FileName.
void TClientDataSet::CreateDataSet() {
    Close();
    bool hasData = false;
    for (int i = 0; i < FieldCount(); ++i) hasData |= Fields(i)->FieldKind() == fkData;
    if (!hasData) CreateFieldsFromDefs();
    if (FieldCount() == 0) throw EDatabaseError(QStringLiteral("Field definitions are missing"));
    InitDataIndexes();
    NewStore();
    Open();
}

// Empties the store in place, so other datasets over the same store lose the rows too, at their
// next EnsureView. The automatic numbering is not reset: new rows go on after the last number
// given.
void TClientDataSet::EmptyDataSet() {
    if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    Cancel();
    for (auto& c : m_data->cols) c.Clear();
    m_data->deleted.clear();
    m_data->order.clear();
    m_data->rows = 0;
    m_data->version++;
    EnsureView();
    SetCursorPos(0);
    Notify(deDataSetChange);
}

void TClientDataSet::InternalOpen() {
    // The store is there already after CreateDataSet, a load or a clone; only without one does the
    // file come into play.
    if (!m_data) {
        if (!FileName.isEmpty() && QFileInfo::exists(FileName)) {
            QFile f(FileName);
            if (!f.open(QIODevice::ReadOnly))
                throw EDatabaseError(QStringLiteral("Не могу открыть файл %1: %2").arg(FileName, f.errorString()));
            QByteArray bytes = f.readAll();
            LoadPacket(bytes, FileName);
        } else {
            throw EDatabaseError(QStringLiteral("%1Missing data provider or data packet")
                                     .arg(Name.isEmpty() ? QString() : Name + QStringLiteral(": ")));
        }
    }
    // Each data field finds its column by its data index, so the two counts have to agree before
    // anything is read.
    if (int(m_data->cols.size()) != DataFieldCount())
        throw EDatabaseError(QStringLiteral("Структура полей не совпадает с данными"));
    // The names may have been set while there were no fields to look them up in; now they are
    // turned into key parts.
    if (!m_indexName.isEmpty()) SetIndexName(m_indexName);
    else if (!m_indexFieldNames.isEmpty()) SetIndexFieldNames(m_indexFieldNames);
    m_viewVersion = 0;
    EnsureView();
}

void TClientDataSet::InternalClose() {
    // The store is kept as a spare only when this dataset is its sole holder and it has at most
    // 256 rows. A shared store is just let go here and lives on with its other holders.
    if (m_data && m_data.use_count() == 1 && m_data->rows <= kSpareRows) m_spare = std::move(m_data);
    m_data.reset();
    m_view.clear();
    m_view.shrink_to_fit();
    m_viewIsOrder = true;
    m_locate = LocateCache();
}

// Turns a position in the view into a row number. The position is not checked and must lie between
// 0 and ViewCount() - 1.
uint32_t TClientDataSet::RowIdAt(int pos) const {
    EnsureView();
    return m_viewIsOrder ? m_data->order[size_t(pos)] : m_view[size_t(pos)];
}

// Takes a row number, not a position, so it can read rows that the filter or range hides.
Variant TClientDataSet::ReadRowValue(uint32_t rowId, int dataIndex) const {
    return m_data->cols[size_t(dataIndex)].Get(rowId);
}

int TClientDataSet::ViewCount() const {
    if (!m_data) return 0;
    EnsureView();
    return int(m_viewIsOrder ? m_data->order.size() : m_view.size());
}

Variant TClientDataSet::ReadValue(int pos, int dataIndex) const {
    if (!m_data || pos < 0 || pos >= ViewCount()) return Variant::Null();
    return m_data->cols[size_t(dataIndex)].Get(RowIdAt(pos));
}

// Brings the view up to date when anyone has changed the store since it was built. Rows are
// tracked only in a view of its own: the shared order has already been changed by then, so a
// dataset that shows it directly keeps its cursor at the same position, not on the same row.
void TClientDataSet::EnsureView() const {
    if (m_data && m_viewVersion != m_data->version) {
        auto* self = const_cast<TClientDataSet*>(this);
        TBookmark keep = -1;
        int oldPos = CursorPos();
        // The row under the cursor before the change, when it still exists.
        if (oldPos >= 0) {
            size_t n = m_viewIsOrder ? 0 : m_view.size();
            if (!m_viewIsOrder && size_t(oldPos) < n) keep = m_view[size_t(oldPos)];
        }
        // The row number was taken from the old view before this call, as the rebuild replaces
        // that list. It stays valid because rows are never renumbered within a store; a deleted
        // one falls back to the old position.
        self->RebuildView();
        if (keep >= 0 && size_t(keep) < m_data->deleted.size() && !m_data->deleted[size_t(keep)])
            self->ResetCursorAfterRebuild(keep);
        else if (m_state != dsInactive)
            self->SetCursorPos(oldPos);
    }
}

// Tests one row against the filter expression, then the handler, then the range, and stops at the
// first that refuses it.
bool TClientDataSet::RowPasses(uint32_t row) {
    if (Filtered()) {
        if (TFilterExpr* e = CompiledFilter()) {
            if (!e->Matches(CDSFilterRow(*m_data, row))) return false;
        }
        if (OnFilterRecord) {
            // The handler reads the fields of the tested row.
            bool plain = m_viewIsOrder;
            // The handler reads fields by position, so for its call the view is made to consist of
            // this one row and position 0 is tested. The real view waits in saved and is put back
            // right after, together with the flag.
            std::vector<uint32_t> saved;
            m_view.swap(saved);
            m_view.assign(1, row);
            m_viewIsOrder = false;
            bool ok = CallFilterRecord(0);
            m_view.swap(saved);
            m_viewIsOrder = plain;
            if (!ok) return false;
        }
    }
    if (m_rangeActive) {
        // A row equal to an exclusive end on all of its fields is outside.
        bool equal = true;
        // Values compare part by part, and the first part that differs decides. On a descending
        // part the start is the larger end: with a start of 10, a row with 11 comes before it and
        // is refused. Fewer values than parts bound only the leading parts, so a start of {5} lets
        // in every row whose first part is 5.
        for (size_t i = 0; i < m_keyParts.size() && i < m_rangeStart.size(); ++i) {
            int c = CompareCellKey(m_data->cols[size_t(m_keyParts[i].col)], row, m_rangeStart[i], m_keyParts[i].ci, false);
            if (m_keyParts[i].desc ? c > 0 : c < 0) return false;
            if (c != 0) {
                equal = false;
                break;
            }
        }
        // An end without values bounds nothing, so it cannot exclude anything either, although
        // equal is still true then.
        if (equal && m_rangeStartExclusive && !m_rangeStart.empty()) return false;
        equal = true;
        for (size_t i = 0; i < m_keyParts.size() && i < m_rangeEnd.size(); ++i) {
            // The same test with the signs turned round: here a row lying after the end is
            // refused.
            int c = CompareCellKey(m_data->cols[size_t(m_keyParts[i].col)], row, m_rangeEnd[i], m_keyParts[i].ci, false);
            if (m_keyParts[i].desc ? c < 0 : c > 0) return false;
            if (c != 0) {
                equal = false;
                break;
            }
        }
        if (equal && m_rangeEndExclusive && !m_rangeEnd.empty()) return false;
    }
    return true;
}

namespace {
// Compares part k of two rows as the order asks: an explicit place of nulls
// holds whatever the direction.
template <class KP>
int ComparePartCells(const TCDSColumn& c, const KP& k, uint32_t a, uint32_t b) {
    // nulls is 1 for first and 2 for last, and both hold for descending parts too. With 2 and only
    // a null, the inner test is true and a goes after b; with 1 it is false and a goes before.
    // With 0 a null counts as the smallest value and follows the direction.
    if (k.nulls) {
        const bool na = c.IsNull(a), nb = c.IsNull(b);
        if (na != nb) return (na == (k.nulls == 2)) ? 1 : -1;
        if (na) return 0;
    }
    const int r = CompareCells(c, a, b, k.ci);
    return k.desc ? -r : r;
}
}  // namespace

int TClientDataSet::CompareRowIds(const TCDSData& d, const std::vector<KeyPart>& parts, uint32_t a, uint32_t b) {
    for (const KeyPart& k : parts)
        if (int c = ComparePartCells(d.cols[size_t(k.col)], k, a, b)) return c;
    return 0;
}

int TClientDataSet::CompareRows(uint32_t a, uint32_t b) const { return CompareRowIds(*m_data, m_keyParts, a, b); }

// Filters before it sorts, so fewer rows are sorted, and starts from the stored order, which rows
// with equal keys therefore keep.
void TClientDataSet::RebuildView() {
    if (!m_data) return;
    // Marked as current before any row is tested: a filter handler reads fields, those reads call
    // EnsureView, and a version still stale would start another rebuild inside this one.
    m_viewVersion = m_data->version;
    // Positions found by earlier searches no longer hold, and the new epoch makes the list FindRow
    // keeps unusable.
    ++m_viewEpoch;
    bool filtering = Filtered() && (CompiledFilter() || OnFilterRecord);
    // With nothing to filter, bound or sort, the stored order itself is the view, and no second
    // list of row numbers is held.
    if (!filtering && m_keyParts.empty() && !m_rangeActive) {
        m_viewIsOrder = true;
        std::vector<uint32_t>().swap(m_view);
        return;
    }
    std::vector<uint32_t> v;
    v.reserve(m_data->order.size());
    if (filtering || m_rangeActive) {
        m_viewIsOrder = true;  // RowPasses may swap the view meanwhile
        for (uint32_t r : m_data->order)
            if (RowPasses(r)) v.push_back(r);
    } else {
        v = m_data->order;
    }
    if (!m_keyParts.empty()) SortRows(v);
    m_view.swap(v);
    m_viewIsOrder = false;
}

void TClientDataSet::SortRows(std::vector<uint32_t>& v) const { SortRowIds(*m_data, m_keyParts, v); }

// Sorts row numbers by the key parts; rows equal on all parts keep the order they had in v. keys
// must not be empty, as the first is read at once. v is filled only at the very end, so the caller
// gets either the full result or, after a stop, an empty list.
void TClientDataSet::SortRowIds(const TCDSData& d, const std::vector<KeyPart>& keys, std::vector<uint32_t>& v,
                                const std::function<bool()>* stop) {
    auto CompareRows = [&](uint32_t a, uint32_t b) { return CompareRowIds(d, keys, a, b); };
    // Stop is asked between the steps of a long sort; a stop leaves no rows.
    auto stopped = [&] {
        if (stop && *stop && (*stop)()) {
            v.clear();
            return true;
        }
        return false;
    };
    // A null key as a number: first or last as the part asks.
    auto nullKey = [](const KeyPart& k) {
        // Without an explicit place, a null counts as smallest: first when ascending, last when
        // descending. Infinity then puts it at that end with no extra test during the sort.
        const bool last = k.nulls ? k.nulls == 2 : k.desc;
        return last ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    };
    bool compact = false;
    for (const KeyPart& k : keys) compact |= d.cols[size_t(k.col)].IsCompact();
    if (!compact) {
        // Columns kept ordinarily: their values read straight from the arrays.
        const TCDSColumn& c0 = d.cols[size_t(keys[0].col)];
        bool numeric = c0.cls != TValueClass::Text && c0.cls != TValueClass::Bytes;
        // For few rows, or a first key with no numeric form, the plain comparison is used;
        // preparing keys for fewer than 64 rows is not attempted.
        if (!numeric || v.size() < 64) {
            std::stable_sort(v.begin(), v.end(), [&](uint32_t a, uint32_t b) { return CompareRows(a, b) < 0; });
            return;
        }
        // The first key as a plain number beside each row: most comparisons end
        // there. A case-sensitive text second key is kept beside it as well, so
        // ties compare the characters without going through the columns.
        struct Item { double k; uint32_t pos; uint32_t row; const char16_t* s; int32_t len; };
        TCDSVector<Item> items(v.size());
        bool desc = keys[0].desc;
        const TCDSColumn* c1 = nullptr;
        // The shortcut for the second key compares exact characters and takes null as smallest, so
        // a part that ignores case or places its nulls explicitly must go the general way.
        if (keys.size() > 1 && !keys[1].ci && !keys[1].nulls &&
            d.cols[size_t(keys[1].col)].cls == TValueClass::Text)
            c1 = &d.cols[size_t(keys[1].col)];
        for (size_t i = 0; i < v.size(); ++i) {
            uint32_t r = v[i];
            double k;
            const bool isNull = c0.IsNull(r);
            if (isNull) k = 0;
            else switch (c0.cls) {
                case TValueClass::Int32: k = c0.i32[r]; break;
                case TValueClass::Bool: k = c0.u8[r]; break;
                case TValueClass::Float: case TValueClass::DateTime: k = c0.f64[r]; break;
                default: k = double(c0.i64[r]); break;  // exactness is restored below for equal keys
            }
            Item& it = items[i];
            // Descending numbers are negated, so one ascending comparison serves both directions:
            // 7 and 3 become -7 and -3. A null takes its infinity unchanged, as nullKey has
            // already allowed for the direction.
            it = {isNull ? nullKey(keys[0]) : desc ? -k : k, uint32_t(i), r, nullptr, -1};
            // The pointer leads into the column's own characters, so nothing may write to the
            // column during the sort. A length of -1 marks a null, which an empty text with length
            // 0 is not.
            if (c1 && !c1->IsNull(r)) {
                QStringView sv = c1->Str(r);
                it.s = sv.utf16();
                it.len = int32_t(sv.size());
            }
        }
        if (stopped()) return;
        // A double holds whole numbers exactly only up to 2^53, so 2^53 and 2^53 + 1 get the same
        // key. For these classes equal keys are compared again as integers.
        bool exact64 = c0.cls == TValueClass::Int64 || c0.cls == TValueClass::Money;
        bool desc1 = c1 && keys[1].desc;
        std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
            if (a.k != b.k) return a.k < b.k;
            if (exact64) {
                int c = CompareCells(c0, a.row, b.row, false);
                if (c) return keys[0].desc ? c > 0 : c < 0;
            }
            size_t p = 1;
            if (c1) {
                int c;
                if (a.len < 0 || b.len < 0) c = a.len < 0 ? (b.len < 0 ? 0 : -1) : 1;
                else c = QStringView(a.s, a.len).compare(QStringView(b.s, b.len), Qt::CaseSensitive);
                if (c) return desc1 ? c > 0 : c < 0;
                // The second part has been settled beside the rows, so the loop goes on with the
                // third.
                p = 2;
            }
            for (; p < keys.size(); ++p) {
                const KeyPart& kp = keys[p];
                if (int c = ComparePartCells(d.cols[size_t(kp.col)], kp, a.row, b.row)) return c < 0;
            }
            // The original position settles what is left. It makes std::sort, which may reorder
            // equals, give the result of a stable sort.
            return a.pos < b.pos;
        });
        if (stopped()) return;
        for (size_t i = 0; i < v.size(); ++i) v[i] = items[i].row;
        return;
    }
    if (v.size() < 64) {
        std::stable_sort(v.begin(), v.end(), [&](uint32_t a, uint32_t b) { return CompareRows(a, b) < 0; });
        return;
    }
    // Each key part as a number where it can be one: the rank of the value
    // in a column kept as a dictionary (its distinct values sorted once), the
    // value of a number column. The first part's number is kept beside each
    // row, so most comparisons end there; the others read their rank or value.
    struct Part {
        const TCDSColumn* col;
        KeyPart key;
        std::vector<uint32_t> rank;  // dictionary columns
        bool number;                 // numbers kept plainly
    };
    std::vector<Part> parts;
    for (const KeyPart& k : keys) {
        const TCDSColumn& c = d.cols[size_t(k.col)];
        Part p{&c, k, {}, false};
        // Sorting the distinct values once replaces many text comparisons by integer ones. Whether
        // case counts is already settled in the ranks, so later comparisons need not ask.
        if (c.IsDictionary()) p.rank = DictionaryRanks(c, k.ci);
        else p.number = !c.IsBlobClass();
        parts.push_back(std::move(p));
        if (stopped()) return;
    }
    // The number of a row's part, nulls placed as the part asks.
    auto keyOf = [&](const Part& p, uint32_t r, bool& exact) -> double {
        // Gives the first key of a row as a number: its rank, or its value in a plain number
        // column. exact comes back false for an integer beyond 2^53 either way, where two
        // different values may fall on one double.
        const TCDSColumn& c = *p.col;
        exact = true;
        if (c.IsNull(r)) return nullKey(p.key);
        double k;
        if (!p.rank.empty() || c.IsDictionary()) k = p.rank.empty() ? 0 : double(p.rank[c.Code(r)]);
        else if (c.cls == TValueClass::Float || c.cls == TValueClass::DateTime) k = c.Float(r);
        else {
            const int64_t x = c.Int(r);
            exact = x >= -(int64_t(1) << 53) && x <= (int64_t(1) << 53);
            k = double(x);
        }
        return p.key.desc ? -k : k;
    };
    // Compares part p of two rows: by rank, by number, else by value.
    auto comparePart = [&](const Part& p, uint32_t a, uint32_t b) {
        // Nulls are placed before the ranks are read: they carry code 0, whose rank 0 says nothing
        // of an explicit place.
        if (p.col->IsDictionary()) {
            const KeyPart& k = p.key;
            const bool na = p.col->IsNull(a), nb = p.col->IsNull(b);
            if (na || nb) {
                if (na == nb) return 0;
                const bool last = k.nulls ? k.nulls == 2 : k.desc;
                return (na == last) ? 1 : -1;
            }
            const uint32_t x = p.rank[p.col->Code(a)], y = p.rank[p.col->Code(b)];
            const int c = x < y ? -1 : x > y ? 1 : 0;
            return k.desc ? -c : c;
        }
        return ComparePartCells(*p.col, p.key, a, b);
    };
    struct Item { double k; uint32_t pos; uint32_t row; };
    TCDSVector<Item> items(v.size());
    const Part& p0 = parts[0];
    // A text or blob column that is not a dictionary has no number to offer. All its keys are 0
    // then, and the comparison of parts decides everything.
    const bool keyed = p0.col->IsDictionary() || p0.number;
    bool allExact = true;
    for (size_t i = 0; i < v.size(); ++i) {
        bool exact = true;
        const double k = keyed ? keyOf(p0, v[i], exact) : 0;
        allExact &= exact;
        items[i] = {k, uint32_t(i), v[i]};
    }
    if (stopped()) return;
    // The first part can be skipped for equal keys only if every row's key was exact. One rounded
    // value is enough to have it compared again for all ties.
    const size_t from = keyed && allExact ? 1 : 0;
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.k != b.k) return a.k < b.k;
        for (size_t p = from; p < parts.size(); ++p)
            if (int c = comparePart(parts[p], a.row, b.row)) return c < 0;
        return a.pos < b.pos;
    });
    if (stopped()) return;
    for (size_t i = 0; i < v.size(); ++i) v[i] = items[i].row;
}

// Places a row in a sorted view and returns its position, or -1 when filter or range hides it. It
// goes after rows with equal keys. The view must be sorted and must not hold the row already, so
// callers take it out first.
int TClientDataSet::InsertIntoView(uint32_t row) {
    if (!RowPasses(row)) return -1;
    auto it = std::upper_bound(m_view.begin(), m_view.end(), row,
                               [this](uint32_t a, uint32_t b) { return CompareRows(a, b) < 0; });
    int pos = int(it - m_view.begin());
    m_view.insert(it, row);
    return pos;
}

// Writes a whole row, a new one when pos is negative, and returns where the view shows it
// afterwards, -1 if it is hidden. The view is adjusted for this one row rather than built anew.
int TClientDataSet::WriteRow(int pos, int insertBefore, const std::vector<Variant>& data) {
    EnsureView();
    m_writingPos = pos;
    // Checked before AddRow, so a refused row leaves no trace in the store.
    ValidateRow(data);
    TCDSData& d = *m_data;
    uint32_t row;
    bool inserted = pos < 0;
    if (inserted) {
        row = d.AddRow();
    } else {
        row = RowIdAt(pos);
    }
    for (size_t c = 0; c < d.cols.size() && c < data.size(); ++c) {
        TCDSColumn& col = d.cols[c];
        // A new row without a number gets the next one, and an edited row without one keeps what
        // it has. A number that is given pushes the counter past it: with 5 due next, a given 10
        // makes the next 11.
        if (col.type == ftAutoInc) {
            if (data[c].IsEmptyOrNull()) {
                if (inserted) col.Set(row, Variant(int(d.nextAutoInc++)));
                continue;
            }
            d.nextAutoInc = std::max<int64_t>(d.nextAutoInc, data[c].ToInt64() + 1);
        }
        col.Set(row, data[c]);
    }
    int newPos = -1;
    if (inserted) {
        size_t at = d.order.size();
        // The version is raised only further down, so these calls still see the view as it was
        // before the insertion. In a dataset with its own view the position has to be turned into
        // a row and looked up in the stored order, as the two lists need not agree.
        if (insertBefore >= 0 && insertBefore < ViewCount()) {
            uint32_t before = RowIdAt(insertBefore);
            at = m_viewIsOrder ? size_t(insertBefore) : size_t(std::find(d.order.begin(), d.order.end(), before) - d.order.begin());
        }
        d.order.insert(d.order.begin() + std::ptrdiff_t(at), row);
        d.version++;
        // Four cases: the order is the view, the view is sorted and the keys decide, the row is
        // hidden, or it takes the requested place, else the end.
        if (m_viewIsOrder) newPos = int(at);
        else if (!m_keyParts.empty()) newPos = InsertIntoView(row);
        else if (!RowPasses(row)) newPos = -1;
        else if (insertBefore >= 0 && insertBefore < int(m_view.size())) {
            m_view.insert(m_view.begin() + insertBefore, row);
            newPos = insertBefore;
        } else {
            m_view.push_back(row);
            newPos = int(m_view.size()) - 1;
        }
    } else {
        d.version++;
        if (m_viewIsOrder) newPos = pos;
        else {
            // The row leaves the view before its place is sought, since its new values may not fit
            // between its old neighbours and the search needs a sorted list. If it no longer
            // passes, newPos stays -1.
            m_view.erase(m_view.begin() + pos);
            if (!m_keyParts.empty()) newPos = InsertIntoView(row);
            else if (RowPasses(row)) {
                m_view.insert(m_view.begin() + pos, row);
                newPos = pos;
            }
        }
    }
    // The view already shows the change, so this dataset skips the rebuild that others over the
    // same store will do. The new epoch still discards the list FindRow keeps, whose positions or
    // values may be out of date.
    m_viewVersion = d.version;
    ++m_viewEpoch;
    // Called last, when store, view and version agree again.
    RowWritten(row, inserted);
    return newPos;
}

int TClientDataSet::WriteValue(int pos, int dataIndex, const Variant& v) {
    // Datasets over files and queries check and mirror whole rows.
    if (typeid(*this) != typeid(TClientDataSet)) return TDataSet::WriteValue(pos, dataIndex, v);
    // Changes a single cell without the copying and checking of a whole row, and returns the row's
    // new position or -1 when it becomes hidden.
    EnsureView();
    TCDSData& d = *m_data;
    const uint32_t row = RowIdAt(pos);
    TCDSColumn& col = d.cols[size_t(dataIndex)];
    if (col.type == ftAutoInc) {
        if (v.IsEmptyOrNull()) return pos;  // a stored row keeps its number, as after a Post
        d.nextAutoInc = std::max<int64_t>(d.nextAutoInc, v.ToInt64() + 1);
    }
    col.Set(row, v);
    d.version++;  // other cursors over the rows rebuild their views
    m_viewVersion = d.version;
    ++m_viewEpoch;
    if (m_viewIsOrder) return pos;
    // The row moves only when the column orders the view or a filter may now hide it.
    bool ordering = false;
    for (const KeyPart& k : m_keyParts) ordering |= k.col == dataIndex;
    const bool filtering = Filtered() && (CompiledFilter() || OnFilterRecord);
    // A range needs no test of its own: it bounds key columns, and a change in one of those
    // already counts as ordering.
    if (!ordering && !filtering) return pos;
    m_view.erase(m_view.begin() + pos);
    if (!m_keyParts.empty()) return InsertIntoView(row);
    if (!RowPasses(row)) return -1;
    m_view.insert(m_view.begin() + pos, row);
    return pos;
}

// The row number is not given to another row: it is marked deleted and leaves order and view,
// while all other rows keep their numbers. Bookmarks are row numbers, so they stay right.
void TClientDataSet::DeleteRow(int pos) {
    EnsureView();
    TCDSData& d = *m_data;
    uint32_t row = RowIdAt(pos);
    // Called while the row's values can still be read; they are set to null below.
    RowDeleting(row);
    d.deleted[row] = 1;
    if (m_viewIsOrder) d.order.erase(d.order.begin() + pos);
    else {
        d.order.erase(std::find(d.order.begin(), d.order.end(), row));
        m_view.erase(m_view.begin() + pos);
    }
    for (auto& c : d.cols) c.Set(row, Variant::Null());
    d.version++;
    m_viewVersion = d.version;
    ++m_viewEpoch;
}

TBookmark TClientDataSet::RowBookmark(int pos) const { return pos < 0 || pos >= ViewCount() ? -1 : RowIdAt(pos); }

// Searches the view from the start, so the cost grows with the number of rows. Gives -1 for a
// deleted row and for one that the filter or range hides.
int TClientDataSet::BookmarkPos(TBookmark b) const {
    if (!m_data || b < 0 || size_t(b) >= m_data->deleted.size() || m_data->deleted[size_t(b)]) return -1;
    EnsureView();
    const auto& v = m_viewIsOrder ? m_data->order : m_view;
    auto it = std::find(v.begin(), v.end(), uint32_t(b));
    return it == v.end() ? -1 : int(it - v.begin());
}

// ---------------------------------------------------------------- indexes

void TClientDataSet::AddIndex(const QString& name, const QString& fields, TIndexOptions options,
                              const QString& descFields, const QString& caseInsFields) {
    // Names are unique without regard to case, so adding an index under a known name replaces it.
    DeleteIndex(name);
    IndexDefs.push_back({name, fields, descFields, caseInsFields, options});
}

void TClientDataSet::DeleteIndex(const QString& name) {
    IndexDefs.erase(std::remove_if(IndexDefs.begin(), IndexDefs.end(),
                                   [&](const TIndexDef& d) { return d.Name.compare(name, Qt::CaseInsensitive) == 0; }),
                    IndexDefs.end());
}

void TClientDataSet::ApplyIndex(const QString& fields, const QString& desc, const QString& ci, bool allDesc, bool allCi) {
    std::vector<KeyPart> parts;
    // The parts are collected on the side and put in place only when every field is accepted, so a
    // wrong name leaves the current index as it was. No fields at all give no parts, and the rows
    // return to their stored order.
    QStringList descList = SplitFieldNames(desc), ciList = SplitFieldNames(ci);
    for (const QString& n : SplitFieldNames(fields)) {
        TField* f = FieldByName(n);
        if (f->FieldKind() != fkData) throw EDatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(n));
        if (IsBlobType(f->DataType())) throw EDatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(n));
        parts.push_back({f->DataIndex(), allDesc || descList.contains(n, Qt::CaseInsensitive),
                         allCi || ciList.contains(n, Qt::CaseInsensitive)});
    }
    CheckBrowseMode();
    m_keyParts = parts;
    if (Active()) {
        // The current row is remembered by number before the rebuild, as its position may change
        // with the order.
        TBookmark keep = GetBookmark();
        RebuildView();
        ResetCursorAfterRebuild(keep);
        Notify(deDataSetChange);
    }
}

// Reads items such as "NAME DESC NULLS LAST" into column, direction and place of nulls. Words are
// joined again with single blanks and in capitals, so spacing and case do not matter.
std::vector<TClientDataSet::TSortKey> TClientDataSet::SortKeys(const QString& fields) const {
    std::vector<TSortKey> keys;
    for (const QString& item : SplitFieldNames(fields)) {
        QStringList words = item.split(u' ', Qt::SkipEmptyParts);
        TSortKey k;
        const QString name = words.isEmpty() ? item : words.takeFirst();
        const QString rest = words.join(u' ').toUpper();
        if (rest == QLatin1String("DESC") || rest.startsWith(QLatin1String("DESC "))) k.Desc = true;
        if (rest.endsWith(QLatin1String("NULLS FIRST"))) k.Nulls = 1;
        else if (rest.endsWith(QLatin1String("NULLS LAST"))) k.Nulls = 2;
        // Builds the text that what was recognised would have and refuses the item if it differs.
        // "DESC NULLS LAST" and "ASC NULLS FIRST" pass, while "DESC SOON" is read as DESC, does
        // not match "DESC" and raises.
        const QString known = QString(k.Desc ? QStringLiteral("DESC") : QString()) +
                              (k.Nulls ? QString(k.Desc ? QStringLiteral(" ") : QString()) +
                                             (k.Nulls == 1 ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST"))
                                       : QString());
        if (rest != known && rest != QLatin1String("ASC") && rest != QLatin1String("ASC ") + known)
            throw EDatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(item));
        TField* f = FieldByName(name);
        if (f->FieldKind() != fkData || IsBlobType(f->DataType()))
            throw EDatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(name));
        k.DataIndex = f->DataIndex();
        keys.push_back(k);
    }
    return keys;
}

// Changes the stored order itself, not an index of this dataset, so every dataset that shares the
// store and has no index of its own shows the new order.
void TClientDataSet::SortStoredRows(const QString& fields) {
    if (!m_data) return;
    const std::vector<TSortKey> keys = SortKeys(fields);
    if (keys.empty()) return;
    CheckBrowseMode();
    SetStoredRowOrder(SortedRows(*m_data, keys));
}

// Needs no dataset and changes nothing in Rows. When Stop ends the sort the result is empty, which
// SetStoredRowOrder refuses by its size unless the store has no rows either.
std::vector<uint32_t> TClientDataSet::SortedRows(const TCDSData& Rows, const std::vector<TSortKey>& Keys,
                                                 const std::function<bool()>& Stop) {
    std::vector<uint32_t> order = Rows.order;
    // Left early because SortRowIds reads the first key without asking.
    if (Keys.empty()) return order;
    std::vector<KeyPart> parts;
    for (const TSortKey& k : Keys) parts.push_back({k.DataIndex, k.Desc, false, k.Nulls});
    SortRowIds(Rows, parts, order, &Stop);
    return order;
}

// Accepts an order computed earlier only if it still fits the store; rows added or deleted
// meanwhile make it return false with nothing changed.
bool TClientDataSet::SetStoredRowOrder(std::vector<uint32_t> Order) {
    if (!m_data || Order.size() != m_data->order.size()) return false;
    // The same live rows, each once.
    std::vector<uint8_t> seen(m_data->rows, 0);
    // The size agrees and each number is live and used once, so together they are exactly the rows
    // of the store. seen[r]++ gives 0 the first time and refuses the second.
    for (uint32_t r : Order)
        if (r >= m_data->rows || m_data->deleted[r] || seen[r]++) return false;
    CheckBrowseMode();
    m_data->order.swap(Order);
    ++m_data->version;
    if (Active()) {
        RebuildView();
        ResetCursorAfterRebuild(-1);
        Notify(deDataSetChange);
    }
    return true;
}

// Hands the rows over without copying them: the caller keeps the old store, and this dataset goes
// on with a new, empty one. Datasets that shared the old store still show it.
std::shared_ptr<const TCDSData> TClientDataSet::TakeStoredRows() {
    std::shared_ptr<const TCDSData> rows = m_data;
    if (!m_data) return rows;
    CheckBrowseMode();
    const uint64_t version = m_data->version;
    const int64_t autoInc = m_data->nextAutoInc;
    NewStore();
    // Both counters go on from the old store: the version so that the empty store does not pass
    // for the old one, the numbering so that no number is given twice.
    m_data->version = version + 1;
    m_data->nextAutoInc = autoInc;
    if (Active()) {
        RebuildView();
        SetCursorPos(0);
        Notify(deDataSetChange);
    }
    return rows;
}

// True when appended rows are bound to appear after all others, which lets listeners be told of an
// addition instead of a complete change.
bool TClientDataSet::AppendsGoLast() const {
    return m_viewIsOrder && m_keyParts.empty() && !m_rangeActive && !(Filtered() && (CompiledFilter() || OnFilterRecord));
}

// Copies the live rows of another store, in its order, to the end of this one. Columns are matched
// by position and value class, not by name. ValidateRow and RowWritten are not called for these
// rows.
void TClientDataSet::AppendStoredRows(const TCDSData& Rows) {
    if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (Rows.order.empty()) return;
    if (Rows.cols.size() != m_data->cols.size())
        throw EDatabaseError(QStringLiteral("Набор строк не совпадает по полям с набором данных"));
    for (size_t c = 0; c < Rows.cols.size(); ++c)
        if (Rows.cols[c].cls != m_data->cols[c].cls)
            throw EDatabaseError(QStringLiteral("Набор строк не совпадает по полям с набором данных"));
    CheckBrowseMode();
    EnsureView();
    const int countBefore = RecordCount();
    const TBookmark keep = CursorPos() >= 0 && CursorPos() < ViewCount() ? RowBookmark(CursorPos()) : -1;
    TCDSData& d = *m_data;
    // The new rows get consecutive numbers, so the k-th source row goes to row first + k in every
    // column. They are all added before any value is written.
    const uint32_t first = d.rows;
    const size_t n = Rows.order.size();
    for (size_t k = 0; k < n; ++k) d.AddRow();
    // Column by column: each source column is read once from start to end.
    for (size_t c = 0; c < d.cols.size(); ++c) {
        const TCDSColumn& from = Rows.cols[c];
        TCDSColumn& to = d.cols[c];
        for (size_t k = 0; k < n; ++k) {
            const uint32_t r = Rows.order[k], w = first + uint32_t(k);
            // AddRow has left every cell null, so there is nothing to write.
            if (from.IsNull(r)) continue;
            switch (from.cls) {
            case TValueClass::Int32: case TValueClass::Int64: case TValueClass::Money: case TValueClass::Bool:
                to.SetInt(w, from.Int(r));
                break;
            case TValueClass::Float: case TValueClass::DateTime: to.SetFloat(w, from.Float(r)); break;
            case TValueClass::Text:
                // An ordinary text is passed as a view, with no string made in between; a compact
                // one has to be decoded first.
                if (!from.IsCompact()) to.SetText(w, from.Str(r));
                else to.Set(w, from.Get(r));
                break;
            default: to.Set(w, from.Get(r)); break;
            }
        }
    }
    for (size_t k = 0; k < n; ++k) d.order.push_back(first + uint32_t(k));
    // Kept above the numbers of both stores, so the next automatic one repeats none of the rows
    // taken over.
    d.nextAutoInc = std::max(d.nextAutoInc, Rows.nextAutoInc);
    d.version++;
    const bool after = AppendsGoLast();
    EnsureView();
    const int pos = keep >= 0 ? BookmarkPos(keep) : -1;
    SetCursorPos(pos >= 0 ? pos : CursorPos());
    if (after) Notify(deRowsAppended, countBefore);
    else Notify(deDataSetChange);
}

void TClientDataSet::SetIndexFieldNames(const QString& names) {
    m_indexName.clear();
    m_indexFieldNames = names;
    // Without fields the names cannot be resolved yet; they stay in m_indexFieldNames, and
    // InternalOpen applies them.
    if (FieldCount() == 0) return;
    // The values of a range belong to the parts of the old index, so it cannot go on with the new
    // one.
    m_rangeActive = false;
    ApplyIndex(names, QString(), QString(), false, false);
}

// An index by name and one by field names exclude each other, so setting either forgets the other.
// An empty name returns to the stored order.
void TClientDataSet::SetIndexName(const QString& name) {
    m_indexFieldNames.clear();
    m_indexName = name;
    m_rangeActive = false;
    if (name.isEmpty()) {
        if (FieldCount()) ApplyIndex(QString(), QString(), QString(), false, false);
        return;
    }
    for (const TIndexDef& d : IndexDefs) {
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0) {
            if (FieldCount()) ApplyIndex(d.Fields, d.DescFields, d.CaseInsFields, d.Options & ixDescending,
                                         d.Options & ixCaseInsensitive);
            return;
        }
    }
    // The unknown name is forgotten before raising; otherwise InternalOpen would try it again at
    // the next opening.
    m_indexName.clear();
    throw EDatabaseError(QStringLiteral("Index '%1' not found").arg(name));
}

// Binary search by the current index, over the leading parts when fewer keys are given. Returns a
// position, or -1. With nearest, a key beyond all rows gives the last row, and only an empty view
// gives -1.
int TClientDataSet::SearchKeys(const std::vector<Variant>& rawKeys, bool nearest, bool partialLast, bool after) {
    if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (m_keyParts.empty()) throw EDatabaseError(QStringLiteral("No index currently active"));
    size_t n = std::min(rawKeys.size(), m_keyParts.size());
    std::vector<Variant> keys;
    for (size_t i = 0; i < n; ++i) {
        const TCDSColumn& c = m_data->cols[size_t(m_keyParts[i].col)];
        keys.push_back(TDataSet::CoerceValue(c.type, 0, rawKeys[i]));
    }
    EnsureView();
    auto cmp = [&](uint32_t row) {
        for (size_t i = 0; i < n; ++i) {
            const KeyPart& k = m_keyParts[i];
            int c = CompareCellKey(m_data->cols[size_t(k.col)], row, keys[i], k.ci, partialLast && i + 1 == n);
            // The sign is turned for descending parts, so that along the view the result runs from
            // negative to positive, as the search needs.
            if (c) return k.desc ? -c : c;
        }
        return 0;
    };
    int count = ViewCount();
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        // Without after the search ends at the first row not less than the key, with it at the
        // first one greater. In 1, 3, 3, 5 the key 3 gives position 1 or 3.
        if (after ? cmp(RowIdAt(mid)) <= 0 : cmp(RowIdAt(mid)) < 0) lo = mid + 1;
        else hi = mid;
    }
    if (nearest) return count == 0 ? -1 : std::min(lo, count - 1);
    return lo < count && cmp(RowIdAt(lo)) == 0 ? lo : -1;
}

// The cursor stays on its row when nothing is found. Record numbers begin at 1 and positions at 0,
// hence the + 1.
bool TClientDataSet::FindKey(const std::vector<Variant>& keys) {
    CheckBrowseMode();
    int p = SearchKeys(keys, false, false);
    if (p < 0) return false;
    SetRecNo(p + 1);
    return true;
}

void TClientDataSet::FindNearest(const std::vector<Variant>& keys) {
    CheckBrowseMode();
    // The last key may be the beginning of a text here, so the search stops at the first row that
    // starts with it.
    int p = SearchKeys(keys, true, true);
    if (p >= 0) SetRecNo(p + 1);
}

// Begins the entry of a search key. The buffer has a place for each data field, not only for those
// of the index, and -1 stands for a search by all parts of the index.
void TClientDataSet::SetKey() {
    if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    m_keyBuffer.assign(size_t(DataFieldCount()), Variant::Null());
    m_keyFieldCount = -1;
    m_keyExclusive = false;
    m_state = dsSetKey;
}

int TClientDataSet::KeyFieldCount() const {
    const int all = int(m_keyParts.size());
    return m_keyFieldCount < 0 ? all : std::min(m_keyFieldCount, all);
}

// Picks the values out of the buffer in the order of the index, since the buffer is laid out by
// column.
std::vector<Variant> TClientDataSet::typedKey() const {
    std::vector<Variant> keys;
    for (int i = 0; i < KeyFieldCount(); ++i) keys.push_back(m_keyBuffer[size_t(m_keyParts[size_t(i)].col)]);
    return keys;
}

bool TClientDataSet::GotoKey() {
    if (m_state != dsSetKey) return false;
    // The state goes back first, because FindKey checks for browsing before it searches.
    m_state = dsBrowse;
    return FindKey(typedKey());
}

void TClientDataSet::GotoNearest() {
    if (m_state != dsSetKey) return;
    m_state = dsBrowse;
    const std::vector<Variant> keys = typedKey();
    if (!m_keyExclusive) {
        FindNearest(keys);
        return;
    }
    // Past the key: the first record greater than it, the last when none is.
    int p = SearchKeys(keys, true, false, true);
    if (p >= 0) SetRecNo(p + 1);
}

// Values beyond the number of key parts are ignored, and an empty list leaves that end open. The
// values are converted to the column types once here, then RowPasses compares them with every row.
void TClientDataSet::SetRange(const std::vector<Variant>& startKeys, const std::vector<Variant>& endKeys, bool startExclusive,
                              bool endExclusive) {
    if (m_keyParts.empty()) throw EDatabaseError(QStringLiteral("No index currently active"));
    CheckBrowseMode();
    m_rangeStart.clear();
    m_rangeEnd.clear();
    for (size_t i = 0; i < startKeys.size() && i < m_keyParts.size(); ++i)
        m_rangeStart.push_back(CoerceValue(m_data->cols[size_t(m_keyParts[i].col)].type, 0, startKeys[i]));
    for (size_t i = 0; i < endKeys.size() && i < m_keyParts.size(); ++i)
        m_rangeEnd.push_back(CoerceValue(m_data->cols[size_t(m_keyParts[i].col)].type, 0, endKeys[i]));
    m_rangeStartExclusive = startExclusive;
    m_rangeEndExclusive = endExclusive;
    m_rangeActive = true;
    Refilter();
}

void TClientDataSet::CancelRange() {
    if (!m_rangeActive) return;
    m_rangeActive = false;
    Refilter();
}

// ---------------------------------------------------------------- locate

int TClientDataSet::FindRow(const std::vector<int>& dataIdx, const std::vector<Variant>& keys, TLocateOptions opts) {
    // Finds the first position whose row matches all keys, or -1. It tries the current index, then
    // a sorted list kept from earlier searches, and reads the rows one after another when neither
    // can be used.
    EnsureView();
    bool ci = opts & loCaseInsensitive, partial = opts & loPartialKey;
    const TCDSData& d = *m_data;
    int count = ViewCount();
    auto cmpRow = [&](uint32_t row, size_t upto, bool useIndexDir) {
        for (size_t i = 0; i < upto; ++i) {
            const TCDSColumn& c = d.cols[size_t(dataIdx[i])];
            // Partial matching applies to every text key here, not just the last one. useIndexDir
            // turns the sign for descending parts and may be set only when the searched columns
            // are the first parts of the index.
            int r = CompareCellKey(c, row, keys[i], ci, partial && c.cls == TValueClass::Text);
            if (r) return useIndexDir && m_keyParts[i].desc ? -r : r;
        }
        return 0;
    };
    // The current index answers when it starts with the searched fields.
    bool byIndex = m_keyParts.size() >= dataIdx.size();
    for (size_t i = 0; byIndex && i < dataIdx.size(); ++i) {
        const KeyPart& k = m_keyParts[i];
        bool text = d.cols[size_t(k.col)].cls == TValueClass::Text;
        // The columns must come in the same order, and a text part must treat case as the search
        // does; otherwise the rows are not sorted in the sense of this comparison.
        byIndex = k.col == dataIdx[i] && (!text || k.ci == ci);
    }
    if (byIndex) {
        int lo = 0, hi = count;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (cmpRow(RowIdAt(mid), keys.size(), true) < 0) lo = mid + 1;
            else hi = mid;
        }
        return lo < count && cmpRow(RowIdAt(lo), keys.size(), true) == 0 ? lo : -1;
    }
    // Repeated searches on unchanged rows go through a sorted position list.
    bool cacheUsable = m_locate.cols == dataIdx && m_locate.ci == ci && m_locate.epoch == m_viewEpoch;
    // Up to 512 rows are simply read through. Above that, the first two searches by the same
    // columns are read through as well and counted in misses, and the third builds the list. The
    // count is kept, so after a change of the view the next such search builds it again at once.
    if (!cacheUsable && count > 512) {
        if (m_locate.cols == dataIdx && m_locate.ci == ci && m_locate.misses >= 2 && dataIdx.size() == 1 &&
            d.cols[size_t(dataIdx[0])].cls == TValueClass::Int32) {
            // For one Int32 column each entry is a single number: the value in the high half, the
            // position in the low half. Turning the sign bit makes unsigned order agree with
            // signed order: -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000. Null rows are left
            // out.
            const TCDSColumn& c = d.cols[size_t(dataIdx[0])];
            std::vector<int>().swap(m_locate.order);
            m_locate.packed.clear();
            m_locate.packed.reserve(size_t(count));
            for (int i = 0; i < count; ++i) {
                uint32_t row = RowIdAt(i);
                if (!c.IsNull(row))
                    m_locate.packed.push_back((uint64_t(uint32_t(int32_t(c.Int(row))) ^ 0x80000000u) << 32) | uint32_t(i));
            }
            std::sort(m_locate.packed.begin(), m_locate.packed.end());
            m_locate.int32 = true;
            m_locate.epoch = m_viewEpoch;
            cacheUsable = true;
        } else if (m_locate.cols == dataIdx && m_locate.ci == ci && m_locate.misses >= 2) {
            std::vector<uint64_t>().swap(m_locate.packed);
            m_locate.int32 = false;
            m_locate.order.resize(size_t(count));
            for (int i = 0; i < count; ++i) m_locate.order[size_t(i)] = i;
            // Row numbers are fetched once, so the sort does not look up each position again for
            // every comparison. Being stable, it leaves equal rows in the order of their
            // positions.
            std::vector<uint32_t> rows; rows.resize(size_t(count));
            for (int i = 0; i < count; ++i) rows[size_t(i)] = RowIdAt(i);
            std::stable_sort(m_locate.order.begin(), m_locate.order.end(), [&](int a, int b) {
                for (int col : dataIdx) {
                    int r = CompareCells(d.cols[size_t(col)], rows[size_t(a)], rows[size_t(b)], ci);
                    if (r) return r < 0;
                }
                return false;
            });
            m_locate.epoch = m_viewEpoch;
            cacheUsable = true;
        } else {
            if (m_locate.cols != dataIdx || m_locate.ci != ci) m_locate.misses = 0;
            m_locate.cols = dataIdx;
            m_locate.ci = ci;
            m_locate.misses++;
            // Marks that no list has been built for these columns: the epoch would have to reach
            // this value to make it usable.
            m_locate.epoch = ~0ull;
        }
    }
    // A null key goes on to the reading of all rows below, as the packed list holds no nulls.
    if (cacheUsable && m_locate.int32 && !keys[0].IsEmptyOrNull()) {
        int64_t k = keys[0].ToInt64();
        // No row of the column can hold such a number, and cutting it to 32 bits could match a
        // wrong one.
        if (k < std::numeric_limits<int32_t>::min() || k > std::numeric_limits<int32_t>::max()) return -1;
        // The position half is zero, so the search stops at the entry with the lowest position
        // among equal values.
        uint64_t hiKey = uint64_t(uint32_t(int32_t(k)) ^ 0x80000000u) << 32;
        auto it = std::lower_bound(m_locate.packed.begin(), m_locate.packed.end(), hiKey);
        return it != m_locate.packed.end() && (*it >> 32) == (hiKey >> 32) ? int(uint32_t(*it)) : -1;
    }
    if (cacheUsable && !m_locate.int32) {
        const auto& ord = m_locate.order;
        size_t lo = 0, hi = ord.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (cmpRow(RowIdAt(ord[mid]), keys.size(), false) < 0) lo = mid + 1;
            else hi = mid;
        }
        // Rows that share only a beginning are sorted by their full text, so the first entry need
        // not have the lowest position. With "Иванов" at 7 and "Ивановский" at 2, the key "Иванов"
        // meets 7 first, and the loop goes on to find 2.
        int best = -1;
        for (size_t i = lo; i < ord.size() && cmpRow(RowIdAt(ord[i]), keys.size(), false) == 0; ++i) {
            if (best < 0 || ord[i] < best) best = ord[i];
            if (!partial) break;  // equal keys keep position order
        }
        return best;
    }
    for (int p = 0; p < count; ++p)
        if (cmpRow(RowIdAt(p), keys.size(), false) == 0) return p;
    return -1;
}

namespace {
// The store of another dataset, through the protected member.
struct TCDSStoreOf : TClientDataSet {
    // Naming the protected member through the derived struct is allowed and gives a pointer to a
    // member of TClientDataSet, which can then be called on any dataset. No TCDSStoreOf object is
    // needed.
    static std::shared_ptr<TCDSData> Of(const TClientDataSet& ds) { return (ds.*(&TCDSStoreOf::Store))(); }
};
}  // namespace

// Converts the columns in the store itself, so every dataset over it reads the compact form from
// then on. Row numbers, order and values stay the same, so the version is not raised and views
// remain valid.
void CompactStoredRows(TClientDataSet& DataSet) {
    const std::shared_ptr<TCDSData> d = TCDSStoreOf::Of(DataSet);
    if (!d) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    for (TCDSColumn& c : d->cols) c.MakeCompact();
}

uint64_t TClientDataSet::DataVersion() const { return m_data ? m_data->version : 0; }

// ---------------------------------------------------------------- clones

void TClientDataSet::CloneCursor(TClientDataSet* source, bool reset, bool keepSettings) {
    if (!source || !source->Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    source->CheckBrowseMode();
    shareRows(source, reset, keepSettings);
}

// Shares the rows as they are stored, with no filter, index or range of the source. Unlike
// CloneCursor it does not call CheckBrowseMode on the source, so an edit going on there is left
// alone.
void TClientDataSet::CloneStoredRows(TClientDataSet* source) {
    if (!source || !source->Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    shareRows(source, true, false);
}

// Gives this dataset copies of the source's fields but the very same store, so a change through
// either shows in both. Filter, index and range belong to each dataset separately.
void TClientDataSet::shareRows(TClientDataSet* source, bool reset, bool keepSettings) {
    Close();
    ClearFields();
    for (TField* sf : source->DataFields()) {
        TField* f = AddField(sf->FieldName(), sf->DataType(), sf->Size());
        f->Required = sf->Required;
        f->DisplayFormat = sf->DisplayFormat;
        f->DisplayLabel = sf->DisplayLabel;
        f->Precision = sf->Precision;
        f->Currency = sf->Currency;
    }
    // Set before Open, which would otherwise look for a file or raise for want of data.
    m_data = source->m_data;
    IndexDefs = source->IndexDefs;
    m_rangeActive = false;
    m_keyParts.clear();
    m_indexFieldNames.clear();
    m_indexName.clear();
    if (!reset && !keepSettings) {
        SetFilterOptions(source->FilterOptions());
        SetFilter(source->Filter());
        SetFiltered(source->Filtered());
        m_indexFieldNames = source->m_indexFieldNames;
        m_indexName = source->m_indexName;
    } else if (!reset && keepSettings) {
        // The clone's own settings stay as they were.
    } else {
        SetFiltered(false);
    }
    Open();
    // The range is copied only after Open, because opening applies the index, and setting an index
    // drops the range.
    if (!reset && !keepSettings && source->m_rangeActive) {
        m_rangeStart = source->m_rangeStart;
        m_rangeEnd = source->m_rangeEnd;
        m_rangeStartExclusive = source->m_rangeStartExclusive;
        m_rangeEndExclusive = source->m_rangeEndExclusive;
        m_rangeActive = true;
        Refilter();
    }
}

// ---------------------------------------------------------------- persistence

class TCDSSink : public TPacketSink {
public:
    std::vector<TFieldDef> defs;
    // The packet is collected in a store no dataset knows, so if reading breaks off half way, what
    // was read is dropped with the sink.
    std::shared_ptr<TCDSData> store = std::make_shared<TCDSData>();
    uint32_t row = 0;
    void SetFields(const std::vector<TFieldDef>& d) override {
        defs = d;
        for (auto& f : d) store->cols.emplace_back(f.DataType, f.Size);
    }
    void RowCountHint(qsizetype rows) override {
        // The hint only reserves room. One that is not positive or too large is passed over, and
        // the columns grow as rows arrive.
        if (rows <= 0 || rows > std::numeric_limits<int32_t>::max()) return;
        for (auto& c : store->cols) c.Reserve(uint32_t(rows));
        store->deleted.reserve(size_t(rows));
        store->order.reserve(size_t(rows));
    }
    // The row starts with all cells null, so a cell the packet does not mention stays null.
    void BeginRow() override { row = store->AddRow(); store->order.push_back(row); }
    // The general way, with a conversion to the column's class. It is also the one that follows
    // automatic numbers, so that the counter ends up above the highest one loaded.
    void Cell(int column, const Variant& value) override {
        TCDSColumn& c = store->cols[size_t(column)];
        c.Set(row, value);
        if (c.type == ftAutoInc && !value.IsEmptyOrNull())
            store->nextAutoInc = std::max<int64_t>(store->nextAutoInc, value.ToInt64() + 1);
    }
    void CellText(int column, QStringView text) override {
        TCDSColumn& c = store->cols[size_t(column)];
        if (c.cls == TValueClass::Text) c.SetText(row, text);
        else Cell(column, Variant(text.toString()));
    }
    void CellInt(int column, int64_t v) override {
        TCDSColumn& c = store->cols[size_t(column)];
        // An automatic number is sent through Cell on purpose, since the direct way would not move
        // the counter. A value beyond 32 bits for an Int32 column also goes there instead of being
        // cut by SetInt.
        bool int32 = c.type != ftAutoInc && v >= std::numeric_limits<int32_t>::min() &&
                     v <= std::numeric_limits<int32_t>::max();
        if ((int32 && c.cls == TValueClass::Int32) || c.cls == TValueClass::Int64) c.SetInt(row, v);
        else Cell(column, Variant(v));
    }
    void CellFloat(int column, double v) override {
        TCDSColumn& c = store->cols[size_t(column)];
        if (c.cls == TValueClass::Float) c.SetFloat(row, v);
        else Cell(column, Variant(v));
    }
    void CellMoney(int column, int64_t raw) override {
        TCDSColumn& c = store->cols[size_t(column)];
        if (c.cls == TValueClass::Money) c.SetInt(row, raw);
        else Cell(column, Variant(Currency::FromRaw(raw)));
    }
    void CellDateTime(int column, double v) override {
        TCDSColumn& c = store->cols[size_t(column)];
        if (c.cls == TValueClass::DateTime) c.SetFloat(row, v);
        else Cell(column, Variant::FromDateTime(v));
    }
    void CellBool(int column, bool v) override {
        TCDSColumn& c = store->cols[size_t(column)];
        if (c.cls == TValueClass::Bool) c.SetInt(row, v ? 1 : 0);
        else Cell(column, Variant(v));
    }
    void EndRow() override {}
    // A loaded table rarely grows much: its columns keep no spare room.
    void Finish() {
        for (auto& c : store->cols) c.TrimTexts();
    }
};

void TClientDataSet::LoadPacket(const QByteArray& bytes, const QString& sourceName) {
    TCDSSink sink;
    ReadDataPacket(bytes, sourceName, sink);  // raises before anything changes
    sink.Finish();
    ApplyPacket(&sink);
}

void TClientDataSet::LoadPacket(QIODevice& dev, const QString& sourceName) {
    TCDSSink sink;
    ReadDataPacket(dev, sourceName, sink);  // raises before anything changes
    sink.Finish();
    ApplyPacket(&sink);
}

// Puts a completely read packet in place of the current rows; packetSink must point to a TCDSSink.
// The dataset is closed here and not opened again: SetData and LoadFromStream do that themselves,
// and InternalOpen is already opening.
void TClientDataSet::ApplyPacket(void* packetSink) {
    TCDSSink& sink = *static_cast<TCDSSink*>(packetSink);
    bool wasActive = Active();
    bool inOpen = !wasActive && m_state == dsInactive;
    if (wasActive) Close();
    (void)inOpen;
    // Fields made from an earlier file give way to this file's fields.
    for (int i = FieldCount() - 1; i >= 0; --i)
        if (Fields(i)->Dynamic && Fields(i)->FieldKind() == fkData) RemoveField(Fields(i));
    // Only fields set up by the program are left now. Without any, the packet's own fields are
    // created and marked Dynamic, so the next load removes them again, and its store is taken as a
    // whole.
    std::vector<TField*> data = DataFields();
    if (data.empty()) {
        for (auto& d : sink.defs) {
            TField* f = AddField(d.Name, d.DataType, d.Size);
            f->Required = d.Required;
            f->Precision = d.Precision;
            f->Dynamic = true;
        }
        data = DataFields();
        m_data = sink.store;
    } else {
        // Persistent fields: take the packet's columns by name.
        auto store = std::make_shared<TCDSData>();
        // Row numbers, deleted marks and order are taken over unchanged, so every column must keep
        // all rows, deleted ones included. Columns of the packet that no field asks for are
        // dropped.
        store->rows = sink.store->rows;
        store->deleted = sink.store->deleted;
        store->order = sink.store->order;
        store->nextAutoInc = sink.store->nextAutoInc;
        for (TField* f : data) {
            int src = -1;
            for (size_t i = 0; i < sink.defs.size(); ++i)
                if (sink.defs[i].Name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) src = int(i);
            // Raised before m_data is replaced, as the new store is still local at this point.
            if (src < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
            TCDSColumn& from = sink.store->cols[size_t(src)];
            // Columns of one value class are laid out alike, so the column moves over whole and
            // only takes on the field's type and size. Otherwise each value is converted.
            if (ValueClassOf(from.type) == ValueClassOf(f->DataType())) {
                from.type = f->DataType();
                from.size = f->Size();
                store->cols.push_back(std::move(from));
            } else {
                TCDSColumn to(f->DataType(), f->Size());
                for (uint32_t r = 0; r < store->rows; ++r) {
                    to.PushNull();
                    to.Set(r, CoerceValue(f->DataType(), f->Size(), from.Get(r)));
                }
                store->cols.push_back(std::move(to));
            }
        }
        m_data = store;
    }
    // The definitions describe the packet as it was read, which with persistent fields may differ
    // in number and order from the fields.
    FieldDefs.Clear();
    for (auto& d : sink.defs) FieldDefs.Add(d.Name, d.DataType, d.Size, d.Required);
    InitDataIndexes();
    if (!Active() && m_state == dsInactive && !wasActive) {
        // Called from Open (FileName) or from a load: open now unless Open is under way.
    }
}

void TClientDataSet::SetData(const QByteArray& packet) {
    LoadPacket(packet, QStringLiteral("Data"));
    Open();
}

void TClientDataSet::LoadFromStream(QIODevice& dev, const QString& sourceName) {
    LoadPacket(dev, sourceName);
    Open();
}

void TClientDataSet::LoadFromFile(const QString& fileName) {
    // Without a name the dataset's own FileName is used.
    QString name = fileName.isEmpty() ? FileName : fileName;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Не могу открыть файл %1: %2").arg(name, f.errorString()));
    LoadFromStream(f, name);
}

QByteArray TClientDataSet::Data() {
    if (!Active()) return QByteArray();
    CheckBrowseMode();
    // The helper shares the rows and supplies the field descriptions without this dataset's
    // filter, index or range. The rows are written from the stored order, so hidden ones are
    // included.
    TClientDataSet all;
    all.CloneCursor(this, true);
    return WriteDataPacket(all, *m_data, m_data->order);
}

// Writes the same rows as Data, straight to the device. The format argument is not used, and a
// closed dataset writes nothing.
void TClientDataSet::SaveToStream(QIODevice& dev, TDataPacketFormat) {
    if (!Active()) return;
    CheckBrowseMode();
    TClientDataSet all;
    all.CloneCursor(this, true);
    WriteDataPacket(all, *m_data, m_data->order, dev);
}

void TClientDataSet::SaveToFile(const QString& fileName, TDataPacketFormat format) {
    QString name = fileName.isEmpty() ? FileName : fileName;
    // QSaveFile writes beside the target and replaces it only at commit, so an error before that
    // leaves the old file as it was.
    QSaveFile f(name);
    // Cleared so that an earlier failure elsewhere is not taken for the reason of this one.
    errno = 0;
    if (!f.open(QIODevice::WriteOnly))
        throw EDatabaseError(QStringLiteral("Не могу записать файл %1: %2").arg(name, FileErrorText(f, errno)));
    try {
        SaveToStream(f, format);
    } catch (const EDatabaseError& e) {
        // Raised again with the name of the file, which SaveToStream does not know.
        throw EDatabaseError(QStringLiteral("Не могу записать файл %1: %2").arg(name, e.Message()));
    }
    if (!f.commit())
        throw EDatabaseError(QStringLiteral("Не могу записать файл %1: %2").arg(name, FileErrorText(f, errno)));
}

// Copies values rather than sharing a store, so src may be any dataset. A closed source is opened
// and stays open.
void TClientDataSet::LoadFromDataSet(TDataSet& src) {
    if (!src.Active()) src.Open();
    Close();
    std::vector<TField*> data = DataFields();
    // With no fields of its own this dataset takes the source's data fields, marked Dynamic so
    // that a later packet may replace them.
    if (data.empty()) {
        for (int i = 0; i < src.FieldCount(); ++i) {
            TField* sf = src.Fields(i);
            if (sf->FieldKind() != fkData) continue;
            TField* f = AddField(sf->FieldName(), sf->DataType(), sf->Size());
            f->Required = sf->Required;
            f->Precision = sf->Precision;
            f->Dynamic = true;
        }
        data = DataFields();
    }
    std::vector<TField*> from;
    // Fields are paired by name. One that the source lacks gives a null pointer here, and its
    // column stays null.
    for (TField* f : data) from.push_back(src.FindField(f->FieldName()));
    InitDataIndexes();
    NewStore();
    TCDSData& d = *m_data;
    int n = src.RecordCount();
    for (int r = 0; r < n; ++r) {
        uint32_t row = d.AddRow();
        for (size_t c = 0; c < from.size(); ++c) {
            if (!from[c]) continue;
            Variant v = src.ValueAt(r, from[c]);
            if (v.IsEmptyOrNull()) continue;
            // Texts are converted even when the class agrees, because the field sizes on the two
            // sides may differ.
            if (ValueClassOf(from[c]->DataType()) != d.cols[c].cls || IsStringType(d.cols[c].type))
                v = CoerceValue(d.cols[c].type, d.cols[c].size, v);
            d.cols[c].Set(row, v);
            if (d.cols[c].type == ftAutoInc) d.nextAutoInc = std::max<int64_t>(d.nextAutoInc, v.ToInt64() + 1);
        }
        d.order.push_back(row);
    }
    d.version++;
    Open();
}

// True only if nobody could notice that rows come without Append and Post: no event handler for
// them, no OnChange of a data field, and no derived class, which may do more when a row is
// written.
bool TClientDataSet::CanAppendInBulk() const {
    if (!Active() || !m_data || ReadOnly || typeid(*this) != typeid(TClientDataSet)) return false;
    if (BeforeInsert || AfterInsert || OnNewRecord || BeforePost || AfterPost) return false;
    for (int i = 0; i < FieldCount(); ++i)
        if (Fields(i)->FieldKind() == fkData && Fields(i)->OnChange) return false;
    return true;
}

void TClientDataSet::AppendRecords(const std::function<bool(std::vector<Variant>& Row)>& Next) {
    if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    CheckBrowseMode();
    const std::vector<TField*> fields = DataFields();
    std::vector<Variant> row;
    // Where handlers or a derived class must see each row, every record goes through Append and
    // Post. This loop ends the method itself, so what follows is the bulk way only.
    if (!CanAppendInBulk()) {
        for (;;) {
            row.assign(fields.size(), Variant::Null());
            if (!Next(row)) return;
            Append();
            for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
                if (!row[i].IsEmptyOrNull()) fields[i]->SetValue(row[i]);
            Post();
        }
    }
    TCDSData& d = *m_data;
    int64_t last = -1;
    // The rows appended so far take their place in the view, and the cursor
    // goes to the last of them, also when Next or a row check raises.
    auto finish = [&] {
        // No row was appended, so view and cursor stay and nobody is notified.
        if (last < 0) return;
        d.version++;
        EnsureView();
        const int pos = BookmarkPos(last);
        SetCursorPos(pos >= 0 ? pos : CursorPos());
        Notify(deDataSetChange);
    };
    // What each field asks of a value, read once rather than for every row.
    struct TTake {
        TFieldType type;
        int size;
        bool required;
        VarType same;  // a value of this type is taken as it is
        int maxText;   // texts longer than this are converted (cut), -1 none
    };
    std::vector<TTake> take(fields.size());
    for (size_t c = 0; c < fields.size(); ++c) {
        const TField* f = fields[c];
        TTake& t = take[c];
        t.type = f->DataType();
        t.size = f->Size();
        t.required = f->Required;
        t.maxText = IsStringType(t.type) && t.size > 0 ? t.size : -1;
        switch (ValueClassOf(t.type)) {
        case TValueClass::Int32: t.same = VarType::Integer; break;
        case TValueClass::Int64: t.same = VarType::Int64; break;
        case TValueClass::Float: t.same = VarType::Double; break;
        case TValueClass::Money: t.same = VarType::Currency; break;
        case TValueClass::DateTime: t.same = VarType::DateTime; break;
        case TValueClass::Bool: t.same = VarType::Boolean; break;
        case TValueClass::Text: t.same = VarType::String; break;
        // No value is taken as it is for these classes. Null can serve as the mark because null
        // values have been dealt with before the types are compared.
        default: t.same = VarType::Null; break;
        }
    }
    try {
        for (;;) {
            row.assign(fields.size(), Variant::Null());
            if (!Next(row)) break;
            // Next may have changed the length of the row. Values beyond the fields are ignored,
            // and missing ones count as null, which the second loop refuses for required fields.
            const size_t given = std::min(row.size(), fields.size());
            for (size_t c = 0; c < given; ++c) {
                Variant& v = row[c];
                const TTake& t = take[c];
                if (v.IsEmptyOrNull()) {
                    if (t.required)
                        throw EDatabaseError(
                            QStringLiteral("Field '%1' must have a value").arg(fields[c]->FieldName()));
                    continue;
                }
                if (v.Type() == t.same && t.same != VarType::Null &&
                    (t.maxText < 0 || t.same != VarType::String || v.StringRef().size() <= t.maxText))
                    continue;
                v = CoerceValue(t.type, t.size, v);
                // Asked again because the conversion itself may turn a value into a null.
                if (t.required && v.IsEmptyOrNull())
                    throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(fields[c]->FieldName()));
            }
            for (size_t c = given; c < fields.size(); ++c)
                if (take[c].required)
                    throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(fields[c]->FieldName()));
            // The row is added only after every check has passed, so a refused one leaves nothing
            // behind.
            const uint32_t r = d.AddRow();
            for (size_t c = 0; c < d.cols.size() && c < row.size(); ++c) {
                TCDSColumn& col = d.cols[c];
                const Variant& v = row[c];
                if (col.type == ftAutoInc) {
                    if (v.IsEmptyOrNull()) {
                        col.Set(r, Variant(int(d.nextAutoInc++)));
                        continue;
                    }
                    d.nextAutoInc = std::max<int64_t>(d.nextAutoInc, v.ToInt64() + 1);
                }
                if (!v.IsEmptyOrNull()) col.Set(r, v);
            }
            d.order.push_back(r);
            // Readers in between (other cursors, Next itself) see the row.
            d.version++;
            last = r;
        }
    } catch (...) {
        // The rows accepted before the error stay in the store; they are put on show before the
        // exception goes on.
        finish();
        throw;
    }
    finish();
}

// Appends with no check, no automatic number and no notification. The store must exist. The raised
// version makes the view take the row in at the next EnsureView.
void TClientDataSet::AppendRaw(const std::vector<Variant>& values) {
    TCDSData& d = *m_data;
    uint32_t row = d.AddRow();
    for (size_t c = 0; c < d.cols.size() && c < values.size(); ++c) d.cols[c].Set(row, values[c]);
    d.order.push_back(row);
    d.version++;
}

// Counts live rows only, at their unpacked size, which can be set against StorageBytes to see what
// the compact form saves.
int64_t TClientDataSet::RawValueBytes() const {
    if (!m_data) return 0;
    int64_t n = 0;
    for (const auto& c : m_data->cols)
        for (uint32_t r : m_data->order) n += c.RawBytes(r);
    return n;
}

// The memory held now, with spare room and deleted rows. A store shared by several datasets is
// counted in full for each of them, so their figures must not be added up.
int64_t TClientDataSet::StorageBytes() const {
    if (!m_data) return 0;
    int64_t n = int64_t(m_data->deleted.capacity()) + int64_t(m_data->order.capacity()) * 4 + int64_t(m_view.capacity()) * 4;
    for (const auto& c : m_data->cols) n += c.Allocated();
    return n;
}
