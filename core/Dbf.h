#pragma once
// dBase tables (.DBF with .DBT memo files): our own reader and writer for
// dBase III, dBase IV, dBase 5, level 7 and FoxPro (.FPT notes) tables. TDbf reads the whole table into
// memory when opened (the file a piece at a time, the notes of memo fields
// as records point to them) and writes every posted or deleted record
// straight back to the file, so other programs see the changes at once.
// A table opened with StreamBatchRows > 0 holds that many records at a time
// instead, read only: NextBatch() replaces them with the following ones.
//
// Texts use the code page named by the language-driver byte (38/0x26 and
// 0x65: DOS 866; 87/0x57 and 0xC9: Windows 1251; 0: the ANSI code page).
#include "core/ClientDataSet.h"
#include <QIODevice>
#include <memory>

// TableLevel of a FoxPro table: float fields "F", header byte 0x03 (0xF5
// with notes, kept in an ".FPT" file). Level 5 writes dBase 5 tables
// (header 0x03, numbers as "N"). Numbers take 20.6 (float), 11.0 (integer)
// and 6.0 (smallint) at every level but 7.
constexpr int DbfLevelFoxPro = 25;

class TDbf : public TClientDataSet {
public:
    TDbf();
    ~TDbf() override;
    QString ClassName() const override { return QStringLiteral("TDbf"); }

    QString FilePath;   // folder; empty: TableName is the whole path
    QString TableName;  // "GOODS.DBF" (the extension is added when missing)
    int TableLevel = 4;           // 3, 4, 5, 7 or DbfLevelFoxPro for tables this object creates
    uint8_t LanguageID = 0x57;    // code-page byte written by CreateTable
    bool Exclusive = false;
    int StreamBatchRows = 0;      // > 0 before Open: records held at a time, read only
    // Stream mode: replaces the rows with the next live records of the file
    // and goes to the first; false (and no rows) at the end of the file.
    bool NextBatch();
    uint32_t FileRecordCount() const { return m_recCount; }  // records in the header, deleted ones too
    // Full file name: folder + table name (+ ".DBF").
    QString FileName() const;
    QString MemoFileName() const;

    // Creates the table files from the fields (or FieldDefs), replacing
    // existing ones, and opens it.
    void CreateTable();
    void LockTable() {}
    void UnlockTable() {}
    // Rewrites the file without its deleted records (the table is reopened
    // when it was open).
    void PackTable();
    // Removes every record (Zap is the same).
    void EmptyTable();
    void Zap() { EmptyTable(); }
    // The language-driver byte: of the open table, else the one CreateTable
    // writes. Setting it on an open table rewrites the header's byte.
    uint8_t GetLanguageID() const { return Active() ? m_lang : LanguageID; }
    void SetLanguageID(uint8_t Value);
    QString LanguageStr() const;
    unsigned CodePage() const;
    // Makes the table file FileName at dBase Level (3, 4 or 7) with the
    // fields and rows of Source; date and time fields become text fields
    // when DateTimeAsString. This object is left on the new table, open.
    void CopyFrom(TDataSet* Source, const QString& FileName, bool DateTimeAsString, int Level);
    uint8_t FileLanguageID() const { return m_lang; }  // of the open table
    int FileVersion() const { return m_version; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void ValidateRow(const std::vector<Variant>& data) override;
    void RowWritten(uint32_t rowId, bool inserted) override;
    void RowDeleting(uint32_t rowId) override;

private:
    struct DbfField;
    void ReadTable();
    void ReadHeader();
    void ReadRecords(uint32_t Count);
    QByteArray ReadMemo(uint32_t block, qint64 recOffset, const QString& field) const;
    QString SourceName() const;
    void WriteHeaderCount();
    QByteArray EncodeRecord(uint32_t rowId);
    uint32_t WriteMemo(const QByteArray& data);
    [[noreturn]] void Fail(const QString& file, const QString& what, qint64 offset) const;

    std::vector<DbfField> m_dbfFields;
    std::vector<uint32_t> m_recNoOfRow;  // physical record (0-based) of each stored row
    std::unique_ptr<QIODevice> m_file, m_memo;
    QByteArray m_srcBytes, m_srcMemo;  // reading from memory
    bool m_fromBytes = false, m_hasMemoBytes = false;
    friend void ReadDbfBytes(const QByteArray&, const QByteArray*, TClientDataSet&);
    uint32_t m_recCount = 0;
    uint32_t m_nextRec = 0;  // next record to read
    int64_t m_maxAuto = 0;
    QString m_memoName;
    bool m_vfp = false, m_fpt = false;
    uint16_t m_headerSize = 0, m_recordSize = 0;
    uint16_t m_memoBlock = 512;
    uint8_t m_version = 3, m_lang = 0;
    bool m_level7 = false;
    bool m_loading = false;
};

// Reads a table held in memory (memo file optional) into dest; raises on damage.
void ReadDbfBytes(const QByteArray& dbf, const QByteArray* memo, TClientDataSet& dest);
