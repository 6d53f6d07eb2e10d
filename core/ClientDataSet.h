#pragma once
// TClientDataSet: the in-memory dataset. Rows are kept column by column in
// typed arrays (texts in one character pool per column), so a million rows
// of ten fields stay compact. Indexes are sorted vectors of row numbers,
// filters are compiled once, and clones share the rows with their own
// cursor, filter and index. No GUI ties: a worker thread may fill it while no
// view observes it.
//
//   TClientDataSet cds;
//   cds.FieldDefs.Add("ID", ftInteger); cds.FieldDefs.Add("NAME", ftString, 50);
//   cds.CreateDataSet();
//   cds.AppendRecord({1, "Аспирин"});
//   cds.SetIndexFieldNames("NAME;ID"); cds.FindKey({"Аспирин"});
//   cds.SaveToFile("goods.cds");   // XML data packet
#include "core/DataSet.h"
#include <QIODevice>
#include <memory>

struct TCDSData;
class TPacketSink;

enum TIndexOption : int { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };
using TIndexOptions = int;

struct TIndexDef {
    QString Name;
    QString Fields;         // ";"-separated
    QString DescFields;     // fields sorted descending (all with ixDescending)
    QString CaseInsFields;  // fields compared ignoring case (all with ixCaseInsensitive)
    TIndexOptions Options = 0;
};

enum TDataPacketFormat : int { dfBinary, dfXML, dfXMLUTF8 };

class TClientDataSet : public TDataSet {
public:
    TClientDataSet();
    ~TClientDataSet() override;
    QString ClassName() const override { return QStringLiteral("TClientDataSet"); }

    // Builds an empty table from the fields (or FieldDefs) and opens it.
    void CreateDataSet();
    // Removes every row (all cursors sharing the rows see it).
    void EmptyDataSet();
    // Goes up with every row written, through this or any other cursor over the same rows.
    uint64_t DataVersion() const;

    // Change log: kept as a switch only; rows are always applied at once.
    bool LogChanges = true;
    int ChangeCount() const { return 0; }
    void MergeChangeLog() {}
    bool ReadOnly = false;

    // ---- indexes
    std::vector<TIndexDef> IndexDefs;
    void AddIndex(const QString& name, const QString& fields, TIndexOptions options = 0,
                  const QString& descFields = QString(), const QString& caseInsFields = QString());
    void DeleteIndex(const QString& name);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString& names);  // "A;B", ascending, case-sensitive
    QString IndexName() const { return m_indexName; }
    void SetIndexName(const QString& name);
    int IndexFieldCount() const { return int(m_keyParts.size()); }
    // Puts the stored rows in the order of the fields: every cursor over them
    // reads them so from now on, with no index kept. Rows with equal keys keep
    // their order. The fields as an order clause names them, "A;B DESC;C
    // NULLS LAST": ascending unless DESC, nulls first when ascending and last
    // when descending unless NULLS FIRST or NULLS LAST says otherwise, texts
    // case-sensitive (by character codes).
    void SortStoredRows(const QString& fields);

    // ---- rows loaded in parts (a background read shown while it goes on)
    // A data field of an order and its direction.
    struct TSortKey {
        int DataIndex = -1;
        bool Desc = false;
        int Nulls = 0;  // 0 as the direction gives, 1 first, 2 last
    };
    // The keys of an order given as SortStoredRows takes it.
    std::vector<TSortKey> SortKeys(const QString& fields) const;
    // The stored rows as they are now (while nothing writes into them, any
    // thread may read them).
    std::shared_ptr<const TCDSData> StoredRows() const { return m_data; }
    // Hands the stored rows on and goes on with an empty store of the same
    // fields; the dataset stays open.
    std::shared_ptr<const TCDSData> TakeStoredRows();
    // Appends the live rows of Rows, taken from a dataset with the same data
    // fields in the same order, after the rows this one has. The cursor stays
    // on its record; observers are told once (deRowsAppended, with the record
    // count before, when the rows go after the ones shown: no index, filter
    // or range).
    void AppendStoredRows(const TCDSData& Rows);
    // The live rows of Rows in the order of Keys (Stop, asked now and then,
    // ends the sort early with an empty result).
    static std::vector<uint32_t> SortedRows(const TCDSData& Rows, const std::vector<TSortKey>& Keys,
                                            const std::function<bool()>& Stop = {});
    // Takes Order (a sort of the live rows, SortedRows) as the order of the
    // stored rows, as SortStoredRows would; false, and nothing changed, when
    // it is not the rows stored now.
    bool SetStoredRowOrder(std::vector<uint32_t> Order);

    // Key search on the current index: SetKey, assign the key fields, GotoKey.
    // SetKey also resets how many leading index fields the key uses (all)
    // and whether GotoNearest stops past it (no).
    void SetKey();
    void EditKey() { if (m_state != dsSetKey) SetKey(); }
    bool GotoKey();
    void GotoNearest();
    bool FindKey(const std::vector<Variant>& keys);
    void FindNearest(const std::vector<Variant>& keys);
    // The key being typed: the number of leading index fields it uses (at
    // most the index's) and whether it is exclusive (GotoNearest goes to the
    // first record past it).
    int KeyFieldCount() const;
    void SetKeyFieldCount(int count) { m_keyFieldCount = count; }
    bool KeyExclusive() const { return m_keyExclusive; }
    void SetKeyExclusive(bool exclusive) { m_keyExclusive = exclusive; }
    // Range on the leading index fields (both ends included unless exclusive).
    void SetRange(const std::vector<Variant>& startKeys, const std::vector<Variant>& endKeys, bool startExclusive = false,
                  bool endExclusive = false);
    void CancelRange();

    // A second cursor over the same rows. Reset: no filter, index or range;
    // otherwise the source's settings are taken over.
    void CloneCursor(TClientDataSet* source, bool reset, bool keepSettings = false);
    // A cursor over every stored row of source (no filter, index or range)
    // that leaves an edit of source pending: the row being edited reads as
    // it was last posted, and a row being inserted is not there yet.
    void CloneStoredRows(TClientDataSet* source);

    // ---- persistence (XML data packet, see DataPacket.h)
    QString FileName;  // loaded on Open when set and no rows are there
    void SaveToFile(const QString& fileName = QString(), TDataPacketFormat format = dfBinary);
    void LoadFromFile(const QString& fileName = QString());
    void SaveToStream(QIODevice& dev, TDataPacketFormat format = dfBinary);
    void LoadFromStream(QIODevice& dev, const QString& sourceName = QStringLiteral("stream"));
    QByteArray Data();                       // the data packet
    void SetData(const QByteArray& packet);  // loads structure and rows
    QString XMLData() { return QString::fromUtf8(Data()); }

    // Appends rows in bulk. Next fills one row's values (data fields in
    // order; missing values stay null) and gives false when there are no
    // more. Values are converted and checked as field assignments and Post
    // convert and check them. Where Append/Post would run no handler of this
    // dataset (CanAppendInBulk) the rows go straight into the store and take
    // their place in the current index and filter once, at the end (one sort
    // instead of one insertion per row), and observers are told once;
    // otherwise each row goes through Append, the fields and Post. The cursor
    // ends on the last row appended, as after its Post, or where it was when
    // the filter hides that row. An exception from Next or a refused row
    // keeps the rows appended before it.
    void AppendRecords(const std::function<bool(std::vector<Variant>& Row)>& Next);
    // True when Append/Post of a row would run no handler: no insert, post
    // or new-record event, no OnChange of a data field, no row checks or
    // hooks of a derived dataset, and the dataset is open and writable.
    bool CanAppendInBulk() const;

    // Takes the rows of another dataset (its filter and order) as its data;
    // fields by name; fields like the source's when it has no data fields.
    void LoadFromDataSet(TDataSet& src);

    // Raw size of the stored values in bytes (numbers by width, texts by UTF-16 size).
    int64_t RawValueBytes() const;
    int64_t StorageBytes() const;  // what the storage holds allocated

protected:
    bool AppendsGoLast() const override;
    void InternalOpen() override;
    void InternalClose() override;
    int ViewCount() const override;
    Variant ReadValue(int pos, int dataIndex) const override;
    int WriteRow(int pos, int insertBefore, const std::vector<Variant>& data) override;
    void DeleteRow(int pos) override;
    int WriteValue(int pos, int dataIndex, const Variant& v) override;
    TBookmark RowBookmark(int pos) const override;
    int BookmarkPos(TBookmark b) const override;
    void RebuildView() override;
    int FindRow(const std::vector<int>& dataIdx, const std::vector<Variant>& keys, TLocateOptions opts) override;
    bool CanModify() const override { return !ReadOnly; }

    // For datasets over files and queries: the row id behind a view position,
    // and hooks after a row is stored or removed.
    uint32_t RowIdAt(int pos) const;
    Variant ReadRowValue(uint32_t rowId, int dataIndex) const;
    virtual void ValidateRow(const std::vector<Variant>& data) {}  // raises to refuse the row
    int WritingPos() const { return m_writingPos; }  // during ValidateRow: the edited row, -1 for a new one
    virtual void RowWritten(uint32_t rowId, bool inserted) {}
    virtual void RowDeleting(uint32_t rowId) {}
    // Replaces the rows and structure (on success only) from a packet.
    void LoadPacket(const QByteArray& bytes, const QString& sourceName);
    void LoadPacket(QIODevice& dev, const QString& sourceName);
    // Starts an empty store for the current data fields.
    void NewStore();
    // Appends one row of values (data fields in order) without events.
    void AppendRaw(const std::vector<Variant>& values);
    std::shared_ptr<TCDSData> Store() const { return m_data; }

private:
    void ApplyPacket(void* packetSink);  // the reader's sink, once the whole packet has been read
    friend class TCDSSink;
    struct KeyPart { int col; bool desc; bool ci; int nulls = 0; };
    void EnsureView() const;
    void shareRows(TClientDataSet* source, bool reset, bool keepSettings);
    void ApplyIndex(const QString& fields, const QString& desc, const QString& ci, bool allDesc, bool allCi);
    int CompareRows(uint32_t a, uint32_t b) const;
    void SortRows(std::vector<uint32_t>& rows) const;
    static int CompareRowIds(const TCDSData& d, const std::vector<KeyPart>& parts, uint32_t a, uint32_t b);
    static void SortRowIds(const TCDSData& d, const std::vector<KeyPart>& parts, std::vector<uint32_t>& rows,
                           const std::function<bool()>* stop = nullptr);
    bool RowPasses(uint32_t row);
    int InsertIntoView(uint32_t row);
    int SearchKeys(const std::vector<Variant>& keys, bool nearest, bool partialLast, bool after = false);
    std::vector<Variant> typedKey() const;

    std::shared_ptr<TCDSData> m_data;
    std::shared_ptr<TCDSData> m_spare;  // a small store closed, kept for the next NewStore
    int m_writingPos = -1;
    mutable std::vector<uint32_t> m_view;
    mutable bool m_viewIsOrder = true;  // view == natural order of the store
    mutable uint64_t m_viewVersion = 0;
    uint64_t m_viewEpoch = 0;           // changes when the view changes
    QString m_indexFieldNames, m_indexName;
    std::vector<KeyPart> m_keyParts;
    bool m_rangeActive = false, m_rangeStartExclusive = false, m_rangeEndExclusive = false;
    std::vector<Variant> m_rangeStart, m_rangeEnd;
    int m_keyFieldCount = -1;
    bool m_keyExclusive = false;
    // Locate cache: view positions sorted by the located fields.
    // A single integer field keeps value << 32 | position instead, sorted.
    struct LocateCache {
        std::vector<int> cols; bool ci = false; uint64_t epoch = ~0ull; std::vector<int> order; int misses = 0;
        bool int32 = false; std::vector<uint64_t> packed;
    };
    LocateCache m_locate;
};
