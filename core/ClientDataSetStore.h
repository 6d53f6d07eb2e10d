#pragma once
// Column storage of TClientDataSet (shared by clones). Internal to the
// datasets of core/; other code goes through TDataSet.
#include "core/DataSet.h"
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

struct TCDSColumn {
    TFieldType type = ftUnknown;
    TValueClass cls = TValueClass::None;
    int size = 0;
    std::vector<int32_t> i32;  // Int32
    std::vector<int64_t> i64;  // Int64, Money (raw ten-thousandths)
    std::vector<double> f64;   // Float, DateTime
    std::vector<uint8_t> u8;   // Bool
    // Texts: chunked character pool, so growth never copies the pool.
    std::vector<std::unique_ptr<char16_t[]>> chunks;
    std::vector<uint32_t> chunkSize;
    uint32_t chunkUsed = 0;
    std::vector<uint64_t> off;  // chunk << 32 | position
    std::vector<uint32_t> len;
    uint64_t garbage = 0;
    std::vector<QByteArray> bytes;  // Bytes
    std::vector<uint64_t> nullBits;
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
        uint64_t o = off[r];
        return QStringView(chunks[size_t(o >> 32)].get() + uint32_t(o), qsizetype(len[r]));
    }
    void PushNull();
    void Reserve(uint32_t n);  // room for n rows in all
    void Set(uint32_t r, const Variant& v);  // v already of the column's kind
    void SetText(uint32_t r, QStringView s) { SetNullBit(r, false); StoreText(r, s); }
    Variant Get(uint32_t r) const;
    void Clear();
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
