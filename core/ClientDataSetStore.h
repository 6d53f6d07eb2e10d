#pragma once
// Column storage of TClientDataSet (shared by clones). Internal to the
// datasets of core/; other code goes through TDataSet.
#include "core/DataSet.h"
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

// A piece of a text column's character pool.
struct TCDSChunkFree {
    size_t chars = 0;
    void operator()(char16_t* p) const;
};
using TCDSChunk = std::unique_ptr<char16_t[], TCDSChunkFree>;
TCDSChunk TCDSNewChunk(size_t chars);

struct TCDSColumn {
    TFieldType type = ftUnknown;
    TValueClass cls = TValueClass::None;
    int size = 0;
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
    uint64_t garbage = 0;
    std::vector<QByteArray> bytes;  // Bytes
    TCDSVector<uint64_t> nullBits;
    uint32_t rows = 0;

    TCDSColumn() = default;
    TCDSColumn(TFieldType t, int sz);
    TCDSColumn(TCDSColumn&&) = default;
    TCDSColumn& operator=(TCDSColumn&&) = default;

    bool IsNull(uint32_t r) const { return (nullBits[r >> 6] >> (r & 63)) & 1; }
    void SetNullBit(uint32_t r, bool n) {
        if (n) nullBits[r >> 6] |= (uint64_t(1) << (r & 63));
        else nullBits[r >> 6] &= ~(uint64_t(1) << (r & 63));
    }
    QStringView Str(uint32_t r) const {
        if (len[r] == 0) return QStringView(u"", 0);
        uint32_t o = off[r];
        uint32_t k = slotChunk[o >> kSlotBits];
        return QStringView(chunks[k].get() + (o - (chunkSlot[k] << kSlotBits)), qsizetype(len[r]));
    }
    void PushNull();
    void Reserve(uint32_t n);  // room for n rows in all
    void Set(uint32_t r, const Variant& v);  // v already of the column's kind
    void SetText(uint32_t r, QStringView s) { SetNullBit(r, false); StoreText(r, s); }
    Variant Get(uint32_t r) const;
    void Clear();
    // Gives back the unused end of the last piece of the text pool.
    void TrimTexts();
    int64_t RawBytes(uint32_t r) const;
    int64_t Allocated() const;

private:
    void StoreText(uint32_t r, QStringView s);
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
