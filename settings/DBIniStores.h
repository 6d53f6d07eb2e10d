#pragma once
// Database ini stores: TDBIniFile over a table with the columns ID, FSECTION,
// IDENT and FVALUE (the table INI of the shared settings). Sections and keys
// are stored upper-cased; the value as given. Reads go through the cache of
// TDBIniFile; every write goes to the database at once and commits.
//
// TFIBDBIniFile and TUIBDBIniFile are the two client kinds of the original;
// both run over our one Firebird layer and differ only in how they set up
// their transactions. Each object is used by one thread at a time.
#include "core/IniFile.h"
#include "db/FbClient.h"

#include <memory>

class TFbDBIniFileBase : public TDBIniFile {
public:
    // The table must exist in the database; its name is checked against the
    // metadata and quoted before any statement uses it.
    TFbDBIniFileBase(TFbDatabase* DB, const QString& FileName, bool CloseBeforeRead);
    ~TFbDBIniFileBase() override;
    QString ClassName() const override { return QStringLiteral("TFbDBIniFileBase"); }
    TFbDatabase* Database() const { return FDB.get(); }
    // Statements run on the database so far (for the cache's own checks).
    int DBReads() const { return m_dbReads; }

protected:
    bool DBReadKey(const QString& Section, const QString& Ident, QString& Value) override;
    void DBWriteKey(const QString& Section, const QString& Ident, const QString& Value) override;
    void DBEraseSection(const QString& Section) override;
    void DBDeleteKey(const QString& Section, const QString& Ident) override;
    void DBReadSection(const QString& Section, TStrings& Strings) override;
    void DBReadSections(TStrings& Strings) override;

private:
    void startWrite();
    void commitWrite();
    TObjRef<TFbDatabase> FDB;
    std::unique_ptr<TFbTransaction> FTRRead;  // owns FTRWrite and the queries
    TFbTransaction* FTRWrite = nullptr;
    TFbQuery* FQueryReadKey = nullptr;
    TFbQuery* FQueryUpdateKey = nullptr;
    QString m_table;  // quoted
    bool m_closeBeforeRead;
    int m_dbReads = 0;
};

class TFIBDBIniFile : public TFbDBIniFileBase {
public:
    TFIBDBIniFile(TFbDatabase* DB, const QString& FileName) : TFbDBIniFileBase(DB, FileName, false) {}
    QString ClassName() const override { return QStringLiteral("TFIBDBIniFile"); }
};

class TUIBDBIniFile : public TFbDBIniFileBase {
public:
    TUIBDBIniFile(TFbDatabase* DB, const QString& FileName) : TFbDBIniFileBase(DB, FileName, true) {}
    QString ClassName() const override { return QStringLiteral("TUIBDBIniFile"); }
};

// The name as the database metadata spells it, quoted for SQL; raises when
// the database has no table or view of that name.
QString CheckedTableName(TFbDatabase* DB, const QString& Name);
