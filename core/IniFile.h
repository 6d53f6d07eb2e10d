#pragma once
// Settings stores with an ini-file interface (sections, keys, string values).
//
// TCustomIniFile   - the abstract interface; typed reads and writes are built
//                    on ReadString/WriteString/ReadSection.
// TMemIniFile      - the whole ini text in memory; keeps comments and lines it
//                    cannot parse, so writing back never loses them.
// TIniFile         - a file on disk; every write goes to the file at once
//                    (under a file lock, re-reading what other processes wrote).
// TRegistryIniFile - the "registry" store: an ini file below the user's
//                    configuration folder, named after the registry path.
// TznIniFile       - the program's local store: a cached, locked front over a
//                    TIniFile or TRegistryIniFile; the first one created is
//                    DefaultIniFile.
// TDBIniFile       - the same interface over a database table, cached; the
//                    six DB* operations are implemented by the database stores.
#include "core/DateTime.h"
#include "core/Object.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class TStrings;
class QIODevice;

class TCustomIniFile : public TObject {
public:
    explicit TCustomIniFile(QString fileName) : m_fileName(std::move(fileName)) {}
    ~TCustomIniFile() override = default;
    QString ClassName() const override { return QStringLiteral("TCustomIniFile"); }
    const QString& FileName() const { return m_fileName; }

    virtual QString ReadString(const QString& Section, const QString& Ident, const QString& Default) = 0;
    virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value) = 0;
    virtual void ReadSection(const QString& Section, TStrings& Strings) = 0;
    virtual void ReadSections(TStrings& Strings) = 0;
    virtual void ReadSectionValues(const QString& Section, TStrings& Strings) = 0;
    virtual void EraseSection(const QString& Section) = 0;
    virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
    virtual void UpdateFile() = 0;

    // Built on the operations above.
    virtual int ReadInteger(const QString& Section, const QString& Ident, int Default);
    virtual void WriteInteger(const QString& Section, const QString& Ident, int Value);
    virtual int64_t ReadInt64(const QString& Section, const QString& Ident, int64_t Default);
    virtual void WriteInt64(const QString& Section, const QString& Ident, int64_t Value);
    virtual bool ReadBool(const QString& Section, const QString& Ident, bool Default);
    virtual void WriteBool(const QString& Section, const QString& Ident, bool Value);  // "1" / "0"
    virtual double ReadFloat(const QString& Section, const QString& Ident, double Default);
    virtual void WriteFloat(const QString& Section, const QString& Ident, double Value);
    virtual TDateTime ReadDate(const QString& Section, const QString& Ident, TDateTime Default);
    virtual void WriteDate(const QString& Section, const QString& Ident, TDateTime Value);
    virtual TDateTime ReadDateTime(const QString& Section, const QString& Ident, TDateTime Default);
    virtual void WriteDateTime(const QString& Section, const QString& Ident, TDateTime Value);
    virtual TDateTime ReadTime(const QString& Section, const QString& Ident, TDateTime Default);
    virtual void WriteTime(const QString& Section, const QString& Ident, TDateTime Value);
    virtual bool ValueExists(const QString& Section, const QString& Ident);
    virtual bool SectionExists(const QString& Section);

    // Convenience forms returning lists.
    QStringList SectionNames(const QString& Section);
    QStringList SectionList();

private:
    QString m_fileName;
};

// One parsed ini text. Section and key names compare without regard to case.
class TIniText {
public:
    void SetText(const QString& text);
    QString Text() const;
    bool Find(const QString& section, const QString& ident, QString* value) const;
    void Write(const QString& section, const QString& ident, const QString& value);
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);
    QStringList Keys(const QString& section) const;
    QStringList NameValues(const QString& section) const;
    QStringList Sections() const;
    void Clear() { m_sections.clear(); m_preamble.clear(); }

private:
    struct Line {
        QString key;   // empty for comments and lines without "="
        QString value;
        QString raw;   // the line as read, for comments and broken lines
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
    std::vector<Section> m_sections;
    QStringList m_preamble;  // lines before the first section
};

class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(const QString& fileName = QString());
    QString ClassName() const override { return QStringLiteral("TMemIniFile"); }
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void ReadSection(const QString& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSectionValues(const QString& Section, TStrings& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override;  // writes the text to FileName when one is set
    bool ValueExists(const QString& Section, const QString& Ident) override;
    void GetStrings(TStrings& List) const;
    void SetStrings(const TStrings& List);
    QString Text() const { return m_text.Text(); }
    void SetText(const QString& text) { m_text.SetText(text); }

private:
    TIniText m_text;
};

class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const QString& fileName);
    QString ClassName() const override { return QStringLiteral("TIniFile"); }
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void ReadSection(const QString& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSectionValues(const QString& Section, TStrings& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override {}
    bool ValueExists(const QString& Section, const QString& Ident) override;

private:
    // Re-reads the file when it changed on disk since the last read.
    void refresh();
    // Applies a change under the file lock to the file's current text and saves it.
    template <typename F> void modify(F&& change);
    void load();
    void save();
    std::recursive_mutex m_mutex;
    TIniText m_text;
    qint64 m_loadedStamp = -1;
    qint64 m_loadedSize = -1;
    bool m_ansi = false;  // the file was in the ANSI code page; keep it so
};

// "Registry" store: the registry path (e.g. "Software\Kelmor\...") names an ini
// file below the user's configuration folder.
class TRegistryIniFile : public TIniFile {
public:
    explicit TRegistryIniFile(const QString& registryPath);
    QString ClassName() const override { return QStringLiteral("TRegistryIniFile"); }
    static QString FileForRegistryPath(const QString& registryPath);
};

// Cache entry: the value read and whether the key existed.
struct TInternalItem {
    QString Value;
    bool Found = false;
};

class TznIniFile : public TCustomIniFile {
public:
    // AsFile: a plain ini file; otherwise FileName is a registry path.
    TznIniFile(const QString& FileName, bool AsFile = true);
    ~TznIniFile() override;
    QString ClassName() const override { return QStringLiteral("TznIniFile"); }

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void ReadSection(const QString& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSectionValues(const QString& Section, TStrings& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
    TDateTime ReadDate(const QString& Section, const QString& Name, TDateTime Default) override;
    void WriteDate(const QString& Section, const QString& Name, TDateTime Value) override;
    bool ValueExists(const QString& Section, const QString& Ident) override;

    // Integer read straight from the back end, clamped to [max(MinValue,1), MaxValue].
    int ReadSplitter(const QString& Section, const QString& Name, int Default, int MinValue, int MaxValue);
    void ClearCash();
    int ChangeCount() const { return m_changeCnt; }
    TCustomIniFile* Backend() const { return m_ini.get(); }
    // Reads from the back end so far (for the cache's own checks).
    int BackendReads() const { return m_backendReads; }

private:
    std::unique_ptr<TCustomIniFile> m_ini;
    int m_changeCnt = 0;
    int m_backendReads = 0;
    std::recursive_mutex m_cs;
    QHash<QString, TInternalItem> m_cash;
};

// The first TznIniFile of the process (may be nullptr); windows keep their
// layouts in it.
TznIniFile* DefaultIniFile();

class TDBIniFile : public TCustomIniFile {
public:
    explicit TDBIniFile(const QString& TableName) : TCustomIniFile(TableName) {}
    QString ClassName() const override { return QStringLiteral("TDBIniFile"); }
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    void ReadSection(const QString& Section, TStrings& Strings) override;
    void ReadSections(TStrings& Strings) override;
    void ReadSectionValues(const QString& Section, TStrings& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override { ClearCash(); }
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
    TDateTime ReadDate(const QString& Section, const QString& Name, TDateTime Default) override;
    void WriteDate(const QString& Section, const QString& Name, TDateTime Value) override;
    TDateTime ReadDateTime(const QString& Section, const QString& Name, TDateTime Default) override;
    void WriteDateTime(const QString& Section, const QString& Name, TDateTime Value) override;
    void ClearCash();

protected:
    virtual bool DBReadKey(const QString& Section, const QString& Ident, QString& Value) = 0;
    virtual void DBWriteKey(const QString& Section, const QString& Ident, const QString& Value) = 0;
    virtual void DBEraseSection(const QString& Section) = 0;
    virtual void DBDeleteKey(const QString& Section, const QString& Ident) = 0;
    virtual void DBReadSection(const QString& Section, TStrings& Strings) = 0;
    virtual void DBReadSections(TStrings& Strings) = 0;

private:
    // Each database store is used by one thread; the lock only guards the
    // cache, which the "ini updated" event may clear from the GUI thread.
    std::mutex m_cacheMutex;
    QHash<QString, TInternalItem> m_cash;
};

// The whole store as ini text, and back.
void IniToStrings(TCustomIniFile& Ini, TStrings& List);
void StringsToIni(TCustomIniFile& Ini, const TStrings& List);
QByteArray IniToBytes(TCustomIniFile& Ini);
void BytesToIni(TCustomIniFile& Ini, const QByteArray& Data);
// The whole store as text into a stream, left at position 0 (a memory
// stream is emptied first); and a stream's text (read from its position)
// into the store.
void IniToStream(TCustomIniFile& Ini, QIODevice& Stream);
void StreamToIni(TCustomIniFile& Ini, QIODevice& Stream);
