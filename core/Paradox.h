#pragma once
// Paradox tables (.DB with .MB memo files): our own reader and writer for
// table levels 3, 4, 5 and 7. TParadoxTable reads the whole table into memory
// when opened; every posted or deleted record rewrites the table files (the
// data blocks are rebuilt in record order), unless writes are deferred, in
// which case FlushBuffers (or Close) writes them.
//
// Texts use the code page of the table's language driver ("ancyrr": Windows
// 1251, "cyrr": DOS 866, "ascii"/"intl": DOS 866 for Russian letters as well,
// "ANSIINTL": the ANSI code page). A table with a primary key keeps its key
// fields first and its records in key order; no .PX file is written.
#include "core/ClientDataSet.h"

class TParadoxTable : public TClientDataSet {
public:
    TParadoxTable();
    ~TParadoxTable() override;
    QString ClassName() const override { return QStringLiteral("TParadoxTable"); }

    QString FilePath;   // folder; empty: TableName is the whole path
    QString TableName;  // "GOODS.DB" (the extension is added when missing)
    // For tables this object creates (CreateTable) or restructures.
    int TableLevel = 7;                            // 3, 4, 5 or 7
    QString LanguageDriver = QStringLiteral("ancyrr");
    int KeyFieldCount = 0;                         // leading fields of the primary key
    bool Exclusive = false;

    QString FileName() const;      // folder + table name (+ ".DB")
    QString MemoFileName() const;  // the ".MB" beside it

    // Creates the table files from the fields (or FieldDefs), replacing
    // existing ones, and opens it.
    void CreateTable();
    // Rewrites the open table with another level and/or language driver
    // (empty: unchanged); the records stay.
    void Restructure(int newLevel, const QString& newLanguageDriver = QString());
    // Sets the primary key to the given leading fields (";"-separated) and
    // rewrites the table; the fields are moved to the front when needed.
    void SetPrimaryKey(const QString& fields);

    // Facts of the open table's file.
    int FileLevel() const { return m_level; }
    QString FileLanguageDriver() const { return m_langDriver; }
    int FileKeyFieldCount() const { return m_keyFields; }
    QStringList PrimaryKeyFields() const;

    // Deferred writing: while deferred, posts only mark the table changed.
    void BeginDeferWrites() { ++m_defer; }
    void EndDeferWrites();
    bool Dirty() const { return m_dirty; }
    void FlushBuffers();  // writes pending changes now

    // The table's text code page by language driver name (case ignored).
    static bool IsKnownLanguageDriver(const QString& name);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void ValidateRow(const std::vector<Variant>& data) override;
    void RowWritten(uint32_t rowId, bool inserted) override;
    void RowDeleting(uint32_t rowId) override;

private:
    friend void ReadParadoxBytes(const QByteArray&, const QByteArray*, TClientDataSet&);
    void ReadFrom(const QByteArray& db, const QByteArray* mb, const QString& name);
    void WriteFiles();
    void CheckWritable() const;

    QByteArray m_srcDb, m_srcMb;
    bool m_fromBytes = false, m_hasMb = false;
    int m_level = 7;
    QString m_langDriver;
    int m_keyFields = 0;
    int m_defer = 0;
    bool m_dirty = false;
    bool m_deleting = false;
};

// Reads a table held in memory (memo file optional) into dest; raises on damage.
void ReadParadoxBytes(const QByteArray& db, const QByteArray* mb, TClientDataSet& dest);
