/*
 * Settings are read and written as sections of key=value pairs, held in memory, in a file or in a
 * database. The typed getters and setters of the base class convert to and from text and go
 * through ReadString and WriteString, so a store supplies mainly text access. TIniText parses and
 * prints the text; the memory store saves it on UpdateFile, while the file store rereads a changed
 * file before each read and rewrites it on each change. Two further stores put a cache in front of
 * a file or database and empty it on writes. The closing functions copy a whole store to and from
 * text, bytes or a stream.
 */
#include "core/IniFile.h"
#include <QBuffer>
#include <QIODevice>
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/StringList.h"
#include "core/Variant.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <atomic>

// ---- TCustomIniFile ---------------------------------------------------------

int TCustomIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    // Reading with an empty default makes a missing key and a blank value look the same, and both
    // give Default. Decimal is tried first, then hexadecimal: "31", "$1F" and "0x1F" all give 31.
    // Text such as "1.5", or a number that does not fit an int, falls through to Default.
    const QString s = ReadString(Section, Ident, QString()).trimmed();
    if (s.isEmpty()) return Default;
    bool ok = false;
    int v = s.toInt(&ok);
    if (ok) return v;
    if (s.startsWith(QLatin1Char('$'))) {
        v = s.mid(1).toInt(&ok, 16);
        if (ok) return v;
    }
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        v = s.mid(2).toInt(&ok, 16);
        if (ok) return v;
    }
    return Default;
}

void TCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

int64_t TCustomIniFile::ReadInt64(const QString& Section, const QString& Ident, int64_t Default)
{
    // Decimal only: unlike ReadInteger, the "$" and "0x" forms are not understood and give
    // Default, as do empty text and a number out of the 64-bit range.
    const QString s = ReadString(Section, Ident, QString()).trimmed();
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    return ok ? int64_t(v) : Default;
}

void TCustomIniFile::WriteInt64(const QString& Section, const QString& Ident, int64_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    // The value is judged as an integer, so "2" is true and "0" is false, while a word such as
    // "true" is no number and gives Default. The caching stores override this with a text
    // conversion.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    const QString s = ReadString(Section, Ident, QString());
    if (s.trimmed().isEmpty()) return Default;
    return StrToFloatProtected(s, Default);
}

void TCustomIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    WriteString(Section, Ident, VarFloatToStr(Value));
}

TDateTime TCustomIniFile::ReadDate(const QString& Section, const QString& Ident, TDateTime Default)
{
    const QString s = ReadString(Section, Ident, QString());
    TDateTime d;
    // Blank text and text that does not parse as a date both end in Default, so a damaged entry
    // never raises an error here.
    if (!s.trimmed().isEmpty() && TryStrToDate(s, d)) return d;
    return Default;
}

void TCustomIniFile::WriteDate(const QString& Section, const QString& Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateToStr(Value));
}

TDateTime TCustomIniFile::ReadDateTime(const QString& Section, const QString& Ident, TDateTime Default)
{
    const QString s = ReadString(Section, Ident, QString());
    TDateTime d;
    if (!s.trimmed().isEmpty() && TryStrToDateTime(s, d)) return d;
    return Default;
}

void TCustomIniFile::WriteDateTime(const QString& Section, const QString& Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateTimeToStr(Value));
}

TDateTime TCustomIniFile::ReadTime(const QString& Section, const QString& Ident, TDateTime Default)
{
    const QString s = ReadString(Section, Ident, QString());
    TDateTime d;
    if (!s.trimmed().isEmpty() && TryStrToTime(s, d)) return d;
    return Default;
}

void TCustomIniFile::WriteTime(const QString& Section, const QString& Ident, TDateTime Value)
{
    WriteString(Section, Ident, TimeToStr(Value));
}

bool TCustomIniFile::ValueExists(const QString& Section, const QString& Ident)
{
    // The fallback for stores without a lookup of their own: it lists the whole section and
    // compares names without regard to case.
    return SectionNames(Section).contains(Ident, Qt::CaseInsensitive);
}

bool TCustomIniFile::SectionExists(const QString& Section)
{
    // Judged by the keys, so a section that has a header but no keys counts as missing.
    return !SectionNames(Section).isEmpty();
}

QStringList TCustomIniFile::SectionNames(const QString& Section)
{
    TStringList list;
    ReadSection(Section, list);
    return list.ToStringList();
}

QStringList TCustomIniFile::SectionList()
{
    TStringList list;
    ReadSections(list);
    return list.ToStringList();
}

// ---- TIniText ---------------------------------------------------------------

void TIniText::SetText(const QString& text)
{
    Clear();
    QString t = text;
    // A byte order mark left in the text would stand before the first "[" and keep that header
    // from being recognised.
    if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
    const QStringList lines = t.split(QLatin1Char('\n'));
    Section* current = nullptr;
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r'))) raw.chop(1);
        // Splitting "a=1\r\n" yields "a=1\r" and an empty last piece. Dropping that piece keeps a
        // blank line from being added at each load and save; blank lines further up are kept.
        if (i == lines.size() - 1 && raw.isEmpty()) break;  // final line break
        const QString trimmed = raw.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            // A header that comes again, in any case, continues the first section of that name:
            // "[A] x=1 [B] [a] y=2" leaves A with both x and y. Section names therefore stay
            // unique, which lets the lookups and EraseSection stop at the first match.
            current = findSection(name);
            if (!current) {
                m_sections.push_back(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        Line line;
        line.raw = raw;
        const int eq = raw.indexOf(QLatin1Char('='));
        // Only a line with text before its first "=" becomes a key. Comments, blank lines and
        // lines such as "=5" keep an empty key and survive in raw, which is how the other methods
        // tell them from entries.
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#')) && eq > 0) {
            line.key = raw.left(eq).trimmed();
            // Cut at the first "=", so "a=b=c" has the value "b=c". Spaces around the key are
            // dropped, but those of an unquoted value are kept: "a = 5" gives " 5".
            line.value = raw.mid(eq + 1);
            // Quoted values lose their quotes, as the platform reads them.
            const QString v = line.value.trimmed();
            if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
                                  (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
                line.value = v.mid(1, v.size() - 2);
            if (line.key.isEmpty()) line.key.clear();
        }
        // Lines before the first header belong to no section. They are printed again by Text, but
        // Find and Keys do not see them.
        if (current) current->lines.push_back(line);
        else m_preamble.append(raw);
    }
}

QString TIniText::Text() const
{
    // Entries are rebuilt from key and value, since Write changes only value and leaves raw as it
    // was; lines without a key are printed from raw. Line ends become CRLF whatever the source
    // had.
    QString out;
    for (const QString& l : m_preamble) out += l + QStringLiteral("\r\n");
    for (const Section& s : m_sections) {
        out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const Line& l : s.lines) {
            if (l.key.isEmpty()) out += l.raw + QStringLiteral("\r\n");
            else out += l.key + QLatin1Char('=') + l.value + QStringLiteral("\r\n");
        }
    }
    return out;
}

TIniText::Section* TIniText::findSection(const QString& name)
{
    for (Section& s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const TIniText::Section* TIniText::findSection(const QString& name) const
{
    for (const Section& s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

bool TIniText::Find(const QString& section, const QString& ident, QString* value) const
{
    const Section* s = findSection(section);
    if (!s) return false;
    // With a key that occurs twice the first line wins, and Write changes that same line, so a
    // written value is the one read back. A null value pointer asks only whether the key exists.
    for (const Line& l : s->lines)
        if (!l.key.isEmpty() && l.key.compare(ident, Qt::CaseInsensitive) == 0) {
            if (value) *value = l.value;
            return true;
        }
    return false;
}

// Changes the entry in place, which keeps its position and the spelling of its key, or adds
// section and key when they are missing. With the lines "a=1", "", "" a new key is inserted at
// index 1, so the blank lines still separate this section from the next.
void TIniText::Write(const QString& section, const QString& ident, const QString& value)
{
    Section* s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    for (Line& l : s->lines)
        if (!l.key.isEmpty() && l.key.compare(ident, Qt::CaseInsensitive) == 0) {
            l.value = value;
            return;
        }
    // New keys go after the last key line, before trailing blank lines.
    size_t pos = s->lines.size();
    while (pos > 0 && s->lines[pos - 1].key.isEmpty() && s->lines[pos - 1].raw.trimmed().isEmpty()) --pos;
    Line l;
    l.key = ident;
    l.value = value;
    s->lines.insert(s->lines.begin() + long(pos), l);
}

void TIniText::DeleteKey(const QString& section, const QString& ident)
{
    Section* s = findSection(section);
    if (!s) return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (!it->key.isEmpty() && it->key.compare(ident, Qt::CaseInsensitive) == 0) {
            s->lines.erase(it);
            return;
        }
}

void TIniText::EraseSection(const QString& section)
{
    // The comments and blank lines inside the section go with it, as they are stored among its
    // lines.
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
        if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.erase(it);
            return;
        }
}

QStringList TIniText::Keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty()) out.append(l.key);
    return out;
}

QStringList TIniText::NameValues(const QString& section) const
{
    QStringList out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty()) out.append(l.key + QLatin1Char('=') + l.value);
    return out;
}

QStringList TIniText::Sections() const
{
    QStringList out;
    for (const Section& s : m_sections) out.append(s.name);
    return out;
}

// ---- TMemIniFile ------------------------------------------------------------

namespace {
// Reads a settings file: UTF-8 (with or without BOM) or, when the bytes are
// not valid UTF-8, the ANSI code page.
QString decodeIniBytes(const QByteArray& data, bool* ansi)
{
    // The flag tells the caller which encoding to use when writing back. It is reset first so that
    // a file that has since become UTF-8 is not still taken for ANSI.
    if (ansi) *ansi = false;
    if (data.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(data.mid(3));
    // Stateless makes a multi-byte character cut off at the end of the data count as an error,
    // instead of being held back for a next block. Plain ASCII passes as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8.decode(data);
    if (!utf8.hasError()) return s;
    if (ansi) *ansi = true;
    return AnsiToString(data);
}

void fill(TStrings& Strings, const QStringList& items)
{
    Strings.BeginUpdate();
    Strings.Clear();
    for (const QString& s : items) Strings.Add(s);
    Strings.EndUpdate();
}
}  // namespace

TMemIniFile::TMemIniFile(const QString& fileName) : TCustomIniFile(fileName)
{
    // A file that is missing or cannot be opened gives an empty store, without an error. With an
    // empty name the store lives in memory only, and UpdateFile then does nothing.
    if (!fileName.isEmpty()) {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly)) m_text.SetText(decodeIniBytes(f.readAll(), nullptr));
    }
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    QString v;
    return m_text.Find(Section, Ident, &v) ? v : Default;
}

// Changes stay in memory until UpdateFile is called; this class has no destructor here that saves
// them.
void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) { m_text.Write(Section, Ident, Value); }
void TMemIniFile::ReadSection(const QString& Section, TStrings& Strings) { fill(Strings, m_text.Keys(Section)); }
void TMemIniFile::ReadSections(TStrings& Strings) { fill(Strings, m_text.Sections()); }
void TMemIniFile::ReadSectionValues(const QString& Section, TStrings& Strings) { fill(Strings, m_text.NameValues(Section)); }
void TMemIniFile::EraseSection(const QString& Section) { m_text.EraseSection(Section); }
void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident) { m_text.DeleteKey(Section, Ident); }
bool TMemIniFile::ValueExists(const QString& Section, const QString& Ident) { return m_text.Find(Section, Ident, nullptr); }

void TMemIniFile::UpdateFile()
{
    if (FileName().isEmpty()) return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file in place. Write errors also surface at commit, which is why the
    // result of write is not tested. The text goes out as UTF-8 without a byte order mark,
    // whatever encoding it was read in.
    QSaveFile f(FileName());
    if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(FileName(), f.errorString()));
    f.write(m_text.Text().toUtf8());
    if (!f.commit()) throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(FileName(), f.errorString()));
}

void TMemIniFile::GetStrings(TStrings& List) const
{
    List.SetText(m_text.Text());
}

void TMemIniFile::SetStrings(const TStrings& List)
{
    // Replaces the whole content in memory, including the lines before the first section.
    m_text.SetText(List.Text());
}

// ---- TIniFile ---------------------------------------------------------------

TIniFile::TIniFile(const QString& fileName) : TCustomIniFile(fileName)
{
    refresh();
}

// Expects the caller to hold m_mutex, as refresh and modify do. Whatever was in memory is dropped,
// so a file that has vanished reads as empty; its stamp and size are then -1, and refresh does not
// load again until a file appears.
void TIniFile::load()
{
    QFile f(FileName());
    m_text.Clear();
    if (f.open(QIODevice::ReadOnly)) m_text.SetText(decodeIniBytes(f.readAll(), &m_ansi));
    const QFileInfo fi(FileName());
    m_loadedStamp = fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
    m_loadedSize = fi.exists() ? fi.size() : -1;
}

void TIniFile::refresh()
{
    // Takes m_mutex itself, so it must not be called with that lock held.
    std::lock_guard lock(m_mutex);
    const QFileInfo fi(FileName());
    const qint64 stamp = fi.exists() ? fi.lastModified().toMSecsSinceEpoch() : -1;
    const qint64 size = fi.exists() ? fi.size() : -1;
    // The size is compared as well because two writes can fall within one tick of the file's time
    // stamp; a change of length still shows then.
    if (stamp != m_loadedStamp || size != m_loadedSize) load();
}

// Runs under m_mutex, with the text already changed by modify.
void TIniFile::save()
{
    const QFileInfo fi(FileName());
    if (!fi.absoluteDir().exists()) QDir().mkpath(fi.absolutePath());
    QSaveFile f(FileName());
    if (!f.open(QIODevice::WriteOnly)) throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(FileName(), f.errorString()));
    const QString text = m_text.Text();
    // A file read as ANSI is written as ANSI again, so other programs that use it still find the
    // encoding they expect.
    f.write(m_ansi ? StringToAnsi(text) : text.toUtf8());
    if (!f.commit()) throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(FileName(), f.errorString()));
    // Remembering the stamp of our own save keeps the next refresh from taking it for a change by
    // someone else and loading the file again.
    const QFileInfo after(FileName());
    m_loadedStamp = after.lastModified().toMSecsSinceEpoch();
    m_loadedSize = after.size();
}

// The one path for changes to the file. Reloading before the change keeps keys that another
// process has written meanwhile, and loses nothing of ours because each earlier change was saved
// at once. Each call rewrites the whole file, which matters when many keys are set in a row.
template <typename F> void TIniFile::modify(F&& change)
{
    std::lock_guard lock(m_mutex);
    const QFileInfo fi(FileName());
    // The folder has to exist before the lock file can be created in it; save would create it too
    // late for that.
    if (!fi.absoluteDir().exists()) QDir().mkpath(fi.absolutePath());
    // Other processes may write the same file: take the file lock, read what
    // is there now, apply the one change and save.
    QLockFile fileLock(FileName() + QStringLiteral(".lock"));
    // A lock file left behind by a crashed process counts as stale after 10 seconds; waiting for
    // the lock is limited to 5 seconds. If save throws, the destructor of QLockFile releases the
    // lock.
    fileLock.setStaleLockTime(10000);
    const bool locked = fileLock.tryLock(5000);
    load();
    change(m_text);
    save();
    if (locked) fileLock.unlock();
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    // refresh comes before the guard because it locks the same mutex; the other readers of this
    // class keep the same order.
    refresh();
    std::lock_guard lock(m_mutex);
    QString v;
    return m_text.Find(Section, Ident, &v) ? v : Default;
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    // An entry without a section or a key name is ignored silently, and the file is not touched.
    if (Section.isEmpty() || Ident.isEmpty()) return;
    modify([&](TIniText& t) { t.Write(Section, Ident, Value); });
}

void TIniFile::ReadSection(const QString& Section, TStrings& Strings)
{
    refresh();
    std::lock_guard lock(m_mutex);
    fill(Strings, m_text.Keys(Section));
}

void TIniFile::ReadSections(TStrings& Strings)
{
    refresh();
    std::lock_guard lock(m_mutex);
    fill(Strings, m_text.Sections());
}

void TIniFile::ReadSectionValues(const QString& Section, TStrings& Strings)
{
    refresh();
    std::lock_guard lock(m_mutex);
    fill(Strings, m_text.NameValues(Section));
}

void TIniFile::EraseSection(const QString& Section)
{
    modify([&](TIniText& t) { t.EraseSection(Section); });
}

void TIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    modify([&](TIniText& t) { t.DeleteKey(Section, Ident); });
}

bool TIniFile::ValueExists(const QString& Section, const QString& Ident)
{
    refresh();
    std::lock_guard lock(m_mutex);
    return m_text.Find(Section, Ident, nullptr);
}

// ---- TRegistryIniFile -------------------------------------------------------

QString TRegistryIniFile::FileForRegistryPath(const QString& registryPath)
{
    // Turns a registry path into a file below the user's configuration folder: "Software\Foo\Bar"
    // becomes Foo/Bar.ini there.
    QString path = registryPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "Software/" is the registry's own root and has no folder of its own.
    if (path.startsWith(QLatin1String("Software/"), Qt::CaseInsensitive)) path = path.mid(9);
    QStringList parts;
    for (const QString& p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Dropping "." and ".." keeps the result below the base folder; "..\Foo" gives Foo.ini.
        // Empty parts from doubled slashes are already skipped by the split.
        if (p == QLatin1String(".") || p == QLatin1String("..")) continue;
        QString clean = p;
        clean.replace(QLatin1Char(':'), QLatin1Char('_'));
        parts.append(clean);
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    // A path with no usable part, such as an empty one, still needs a file name and gets
    // settings.ini.
    if (parts.isEmpty()) parts.append(QStringLiteral("settings"));
    return base + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".ini");
}

TRegistryIniFile::TRegistryIniFile(const QString& registryPath) : TIniFile(FileForRegistryPath(registryPath)) {}

// ---- TznIniFile -------------------------------------------------------------

namespace {
// Points to a store that registered itself while no other was registered. It is not owned here:
// the store's own destructor takes it out again.
std::atomic<TznIniFile*> g_defaultIniFile{nullptr};
// The separator keeps pairs apart that would otherwise join to the same text, such as "ab" with
// "c" and "a" with "bc".
QString cacheKey(const QString& Section, const QString& Ident) { return Section + QStringLiteral("|||") + Ident; }
}  // namespace

TznIniFile* DefaultIniFile() { return g_defaultIniFile.load(); }

TznIniFile::TznIniFile(const QString& FileName, bool AsFile) : TCustomIniFile(FileName)
{
    if (AsFile) m_ini = std::make_unique<TIniFile>(FileName);
    else m_ini = std::make_unique<TRegistryIniFile>(FileName);
    // The exchange succeeds only while no default is set, so a later instance does not displace
    // the first. Once the default is destroyed, the next one constructed takes its place; those
    // already alive do not.
    TznIniFile* expected = nullptr;
    g_defaultIniFile.compare_exchange_strong(expected, this);
}

TznIniFile::~TznIniFile()
{
    // An exception leaving a destructor would end the program, so a failed save is dropped here.
    // Call UpdateFile beforehand where the failure has to be noticed.
    try {
        UpdateFile();
    } catch (...) {
    }
    // Clears the default only if it is this object; destroying another instance leaves it alone.
    TznIniFile* self = this;
    g_defaultIniFile.compare_exchange_strong(self, nullptr);
}

// Misses are cached too, with Found off, so a key that does not exist is looked up only once. The
// caller's Default is not stored, because the next caller may pass a different one.
QString TznIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    std::lock_guard lock(m_cs);
    const QString key = cacheKey(Section, Ident);
    auto it = m_cash.constFind(key);
    if (it != m_cash.constEnd()) return it->Found ? it->Value : Default;
    ++m_backendReads;
    TInternalItem item;
    // Asking for existence first tells a key with an empty value, which returns "", from a missing
    // one, which returns Default.
    if (m_ini->ValueExists(Section, Ident)) {
        item.Value = m_ini->ReadString(Section, Ident, QString());
        item.Found = true;
    }
    m_cash.insert(key, item);
    return item.Found ? item.Value : Default;
}

void TznIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    std::lock_guard lock(m_cs);
    // The whole cache goes, not just one entry: cache keys are case-sensitive while the file
    // lookup is not, so the same key may be cached under several spellings.
    m_cash.clear();
    m_ini->WriteString(Section, Ident, Value);
    ++m_changeCnt;
}

void TznIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    std::lock_guard lock(m_cs);
    m_cash.clear();
    m_ini->DeleteKey(Section, Ident);
    ++m_changeCnt;
}

void TznIniFile::EraseSection(const QString& Section)
{
    std::lock_guard lock(m_cs);
    m_cash.clear();
    m_ini->EraseSection(Section);
    ++m_changeCnt;
}

void TznIniFile::UpdateFile()
{
    std::lock_guard lock(m_cs);
    // The backend is asked to save only when something was written or deleted since the last call.
    if (m_changeCnt > 0) {
        m_cash.clear();
        m_changeCnt = 0;
        m_ini->UpdateFile();
    }
    m_changeCnt = 0;
}

void TznIniFile::ReadSection(const QString& Section, TStrings& Strings)
{
    // Section lists come straight from the backend and are not cached.
    std::lock_guard lock(m_cs);
    m_ini->ReadSection(Section, Strings);
}

void TznIniFile::ReadSections(TStrings& Strings)
{
    std::lock_guard lock(m_cs);
    m_ini->ReadSections(Strings);
}

void TznIniFile::ReadSectionValues(const QString& Section, TStrings& Strings) { m_ini->ReadSectionValues(Section, Strings); }

bool TznIniFile::ValueExists(const QString& Section, const QString& Ident)
{
    std::lock_guard lock(m_cs);
    return m_ini->ValueExists(Section, Ident);
}

bool TznIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    // The default travels as "1" or "0" through the same conversion as a stored text, so the
    // integer rule of the base class does not apply here.
    return StrToBoolProtected(ReadString(Section, Ident, Default ? QStringLiteral("1") : QStringLiteral("0")));
}

namespace {
// "dd/mm/yyyy" with the locale's date separator standing for the slash.
QString localeSlashDate(TDateTime d)
{
    // For example, 5 March 2024 gives "05.03.2024" when the separator is a dot. The time of day is
    // lost.
    int y, m, day;
    DecodeDate(d, y, m, day);
    const QChar sep = FormatSettings().DateSeparator;
    return QStringLiteral("%1%2%3%4%5")
        .arg(day, 2, 10, QLatin1Char('0')).arg(sep).arg(m, 2, 10, QLatin1Char('0')).arg(sep).arg(y, 4, 10, QLatin1Char('0'));
}
}  // namespace

TDateTime TznIniFile::ReadDate(const QString& Section, const QString& Name, TDateTime Default)
{
    return StrToDateProtected(ReadString(Section, Name, localeSlashDate(Default)), 0);
}

void TznIniFile::WriteDate(const QString& Section, const QString& Name, TDateTime Value)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    WriteString(Section, Name,
                QStringLiteral("%1/%2/%3").arg(d, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(y, 4, 10, QLatin1Char('0')));
}

// Brings a stored size into its limits: with a minimum of 50 and a maximum of 300, 20 gives 50 and
// 400 gives 300. The result of the lower checks is at least 1, even with a minimum of 0. The value
// comes from the backend, past the cache.
int TznIniFile::ReadSplitter(const QString& Section, const QString& Name, int Default, int MinValue, int MaxValue)
{
    int v = m_ini->ReadInteger(Section, Name, Default);
    if (v <= MinValue) v = MinValue;
    if (v <= 1) v = 1;
    // A maximum of 0 or less means no upper limit. Being applied last, it wins over a larger
    // minimum: 100 and 80 give 80.
    if (MaxValue > 0 && v >= MaxValue) v = MaxValue;
    return v;
}

// Needed when the file was changed other than through this object: cached entries are returned
// without looking at the file again.
void TznIniFile::ClearCash()
{
    std::lock_guard lock(m_cs);
    m_cash.clear();
}

// ---- TDBIniFile -------------------------------------------------------------

QString TDBIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    // Works like the cache of TznIniFile, misses included, but the mutex covers only the cache
    // accesses. The database is queried between the two blocks, so a slow query does not hold up
    // readers of cached keys.
    const QString key = cacheKey(Section, Ident);
    {
        std::lock_guard lock(m_cacheMutex);
        auto it = m_cash.constFind(key);
        if (it != m_cash.constEnd()) return it->Found ? it->Value : Default;
    }
    TInternalItem item;
    QString value;
    if (DBReadKey(Section, Ident, value)) {
        item.Value = value;
        item.Found = true;
    }
    {
        std::lock_guard lock(m_cacheMutex);
        m_cash.insert(key, item);
    }
    return item.Found ? item.Value : Default;
}

void TDBIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    ClearCash();
    DBWriteKey(Section, Ident, Value);
}

void TDBIniFile::EraseSection(const QString& Section)
{
    ClearCash();
    DBEraseSection(Section);
}

void TDBIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    ClearCash();
    DBDeleteKey(Section, Ident);
}

void TDBIniFile::ReadSection(const QString& Section, TStrings& Strings) { DBReadSection(Section, Strings); }
void TDBIniFile::ReadSections(TStrings& Strings) { DBReadSections(Strings); }

void TDBIniFile::ReadSectionValues(const QString& Section, TStrings& Strings)
{
    Strings.Clear();
    TStringList keys;
    ReadSection(Section, keys);
    // Each value goes through ReadString, so it is taken from the cache where possible, and the
    // keys read here are cached for later.
    for (int i = 0; i < keys.Count(); ++i) Strings.Add(keys[i] + QLatin1Char('=') + ReadString(Section, keys[i], QString()));
}

bool TDBIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    return StrToBoolProtected(ReadString(Section, Ident, Default ? QStringLiteral("1") : QStringLiteral("0")));
}

TDateTime TDBIniFile::ReadDate(const QString& Section, const QString& Name, TDateTime Default)
{
    return StrToDateProtected(ReadString(Section, Name, QString()), Default);
}

void TDBIniFile::WriteDate(const QString& Section, const QString& Name, TDateTime Value)
{
    WriteString(Section, Name, localeSlashDate(Value));
}

TDateTime TDBIniFile::ReadDateTime(const QString& Section, const QString& Name, TDateTime Default)
{
    // Date and time are stored as a plain number, matching WriteDateTime below, not as the text
    // the base class uses. The two have to be changed together.
    return StrToFloatProtected(ReadString(Section, Name, QString()), Default);
}

void TDBIniFile::WriteDateTime(const QString& Section, const QString& Name, TDateTime Value) { WriteFloat(Section, Name, Value); }

void TDBIniFile::ClearCash()
{
    std::lock_guard lock(m_cacheMutex);
    m_cash.clear();
}

// ---- whole-store text -------------------------------------------------------

void IniToStrings(TCustomIniFile& Ini, TStrings& List)
{
    // A memory store hands over its full text, with comments and the lines before the first
    // section. Other stores can give only section headers and key lines.
    if (auto* mem = dynamic_cast<TMemIniFile*>(&Ini)) {
        mem->GetStrings(List);
        return;
    }
    List.BeginUpdate();
    List.Clear();
    TStringList sections, values;
    Ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        List.Add(QLatin1Char('[') + sections[i] + QLatin1Char(']'));
        Ini.ReadSectionValues(sections[i], values);
        for (int j = 0; j < values.Count(); ++j) List.Add(values[j]);
    }
    List.EndUpdate();
}

// Replaces the content of the store. Outside the memory store the sections are erased first, so
// keys that List lacks do not survive, and comments in List are not carried over. With a file
// store each erase and each write saves the file.
void StringsToIni(TCustomIniFile& Ini, const TStrings& List)
{
    if (auto* mem = dynamic_cast<TMemIniFile*>(&Ini)) {
        mem->SetStrings(List);
        return;
    }
    TStringList sections;
    Ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) Ini.EraseSection(sections[i]);
    // The parser merges repeated sections and strips quotes before anything is written. A section
    // without keys is not created, since only its entries are passed on.
    TIniText text;
    text.SetText(List.Text());
    for (const QString& s : text.Sections()) {
        for (const QString& nv : text.NameValues(s)) {
            // A parsed key contains no "=", so the first one ends the key and any further ones
            // belong to the value.
            const int eq = nv.indexOf(QLatin1Char('='));
            Ini.WriteString(s, nv.left(eq), nv.mid(eq + 1));
        }
    }
}

QByteArray IniToBytes(TCustomIniFile& Ini)
{
    TStringList list;
    IniToStrings(Ini, list);
    return list.Text().toUtf8();
}

void BytesToIni(TCustomIniFile& Ini, const QByteArray& Data)
{
    TStringList list;
    // Accepts UTF-8 as well as ANSI bytes, though IniToBytes produces only UTF-8.
    list.SetText(decodeIniBytes(Data, nullptr));
    StringsToIni(Ini, list);
}

void IniToStream(TCustomIniFile& Ini, QIODevice& Stream)
{
    const QByteArray data = IniToBytes(Ini);
    if (!Stream.isOpen()) Stream.open(QIODevice::ReadWrite);
    // Writing to a QBuffer overwrites in place, so after a longer earlier content its tail would
    // remain behind the new text. Emptying it first prevents that.
    if (auto* buffer = qobject_cast<QBuffer*>(&Stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    }
    // A short write counts as a failure too, since the stream would then hold a truncated text.
    if (Stream.write(data) != data.size()) throw Exception(QStringLiteral("Ошибка записи в поток: ") + Stream.errorString());
    // Rewinds so that the caller can read the text at once, for instance with StreamToIni, which
    // starts at the current position. A sequential device such as a socket cannot seek.
    if (!Stream.isSequential()) Stream.seek(0);
}

void StreamToIni(TCustomIniFile& Ini, QIODevice& Stream)
{
    BytesToIni(Ini, Stream.readAll());
}
