/*
 * Exercises the INI stores from outside: each test builds its own files in a temporary folder,
 * drives a store through its public calls and then looks at the returned values, the backend read
 * counter or the raw bytes left on disk. One group of tests checks caching, typed reads, encoding
 * and sharing between objects and threads. Another replaces the file by a map behind the database
 * hooks, so that reads reaching the backend can be counted. The last two tests carry a whole store
 * through text and through a stream into another store.
 */
#include "core/IniFile.h"
#include "core/StringList.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {
// Writes the bytes exactly as given, without text mode, so CRLF and 8-bit characters reach the
// store unchanged. The local QFile closes on return, so the content is on disk before the caller
// opens the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// A file that can't be opened gives an empty array, so the content checks of the caller fail
// instead of passing.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

TEST(IniFile, CachedReadsAskTheBackendOnce)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.ini", "[common]\r\nx=1\r\nempty=\r\n");
    TznIniFile ini(path);
    EXPECT_EQ(ini.ReadString("common", "absent", "d1"), "d1");
    EXPECT_EQ(ini.ReadString("common", "absent", "d2"), "d2");  // the second caller's default
    // One read served both calls, though they returned different defaults: what is cached is the
    // absence of the key, not "d1".
    EXPECT_EQ(ini.BackendReads(), 1);
    EXPECT_EQ(ini.ReadString("common", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("common", "x", ""), "1");
    // The first read of x adds one to the count, the repeated read adds none.
    EXPECT_EQ(ini.BackendReads(), 2);
    // An empty stored value reads False whatever the default; an absent key gives the default.
    EXPECT_FALSE(ini.ReadBool("common", "empty", true));
    EXPECT_TRUE(ini.ReadBool("common", "nokey", true));
    // A write clears the whole cache: every key is read again.
    const int before = ini.BackendReads();
    ini.WriteString("other", "y", "2");
    ini.ReadString("common", "x", "");
    ini.ReadString("common", "absent", "");
    // Both x and absent had been cached, and the write touched neither, yet each costs one new
    // read.
    EXPECT_EQ(ini.BackendReads(), before + 2);
}

TEST(IniFile, SplitterAndDates)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "b.ini", "[f]\r\nzero=0\r\nbig=900\r\nd=31/12/2024\r\nbad=abc\r\n");
    TznIniFile ini(path);
    // A stored 0 comes back as 1, even with a lower bound of 0, so the splitter position never
    // falls to zero here.
    EXPECT_EQ(ini.ReadSplitter("f", "zero", 100, 0, 0), 1);
    // The last argument is the upper bound: 900 is cut to 500. In the next call it is 0, which
    // means no bound, and 900 comes through.
    EXPECT_EQ(ini.ReadSplitter("f", "big", 100, 0, 500), 500);
    EXPECT_EQ(ini.ReadSplitter("f", "big", 100, 0, 0), 900);
    EXPECT_EQ(ini.ReadDate("f", "d", 5), EncodeDate(2024, 12, 31));
    // The default 5 stands in for an absent key only; a value that is present but is no date reads
    // as 0.
    EXPECT_EQ(ini.ReadDate("f", "bad", 5), 0);
    EXPECT_EQ(ini.ReadDate("f", "absent", EncodeDate(2020, 1, 2)), EncodeDate(2020, 1, 2));
    ini.WriteDate("f", "w", EncodeDate(2024, 3, 5));
    // Dates are stored day first, with day and month padded to two digits, the same form that
    // ReadDate accepted above.
    EXPECT_EQ(ini.ReadString("f", "w", ""), "05/03/2024");
}

TEST(IniFile, BrokenLinesAndOtherKeysSurviveAWrite)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "c.ini",
                                   "; a comment\r\n[one]\r\nkey=value\r\nthis line is broken\r\n[two]\r\nn=5\r\n");
    TznIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("two", "n", 0), 5);
    EXPECT_EQ(ini.ReadInteger("one", "key", 7), 7);  // not an integer: the default
    ini.WriteInteger("two", "m", 6);
    // The file is read below while ini still exists, so the pending change has to be brought to
    // disk first.
    ini.UpdateFile();
    const QString text = QString::fromUtf8(readFile(path));
    EXPECT_TRUE(text.contains("; a comment"));
    EXPECT_TRUE(text.contains("this line is broken"));
    EXPECT_TRUE(text.contains("key=value"));
    EXPECT_TRUE(text.contains("n=5"));
    EXPECT_TRUE(text.contains("m=6"));
}

TEST(IniFile, AnsiFileStaysAnsi)
{
    QTemporaryDir dir;
    // Six bytes, one for each letter of the word expected below, so this is an 8-bit file and not
    // UTF-8.
    const QString path = writeFile(dir, "d.ini", QByteArray("[s]\r\nname=\xCF\xF0\xE8\xE2\xE5\xF2\r\n"));
    {
        TznIniFile ini(path);
        EXPECT_EQ(ini.ReadString("s", "name", ""), QStringLiteral("Привет"));
        ini.WriteString("s", "other", QStringLiteral("Да"));
    }
    // Read only after the inner block has destroyed the store, so whatever it writes at the end is
    // included.
    const QByteArray bytes = readFile(path);
    // Two bytes for the two letters of the new value. In UTF-8 they would take four, so this shows
    // that the write kept the encoding of the file.
    EXPECT_TRUE(bytes.contains("\xC4\xE0"));
}

TEST(IniFile, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("e.ini");
    // Both objects are opened before the file has any content. The write of b must therefore not
    // put back its own older view and lose k1.
    TIniFile a(path), b(path);
    a.WriteString("s", "k1", "1");
    b.WriteString("s", "k2", "2");
    TIniFile c(path);
    EXPECT_EQ(c.ReadString("s", "k1", ""), "1");
    EXPECT_EQ(c.ReadString("s", "k2", ""), "2");
}

TEST(IniFile, DefaultIniFileIsTheFirstOne)
{
    QTemporaryDir dir;
    // Holds only while no other TznIniFile is alive in the process.
    ASSERT_EQ(DefaultIniFile(), nullptr);
    {
        TznIniFile first(dir.filePath("1.ini"));
        TznIniFile second(dir.filePath("2.ini"));
        EXPECT_EQ(DefaultIniFile(), &first);
    }
    // The objects are destroyed in reverse order, second and then first, and the default must not
    // be left pointing at a dead one.
    EXPECT_EQ(DefaultIniFile(), nullptr);
}

TEST(IniFile, RegistryStoreIsAFileBelowTheConfigFolder)
{
    QTemporaryDir dir;
    // Set before any registry path is turned into a file name, because the expected names start in
    // this folder.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString file = TRegistryIniFile::FileForRegistryPath("Software\\Kelmor\\/opt/orv/orvcash\\..\\x");
    // The leading "Software" is dropped, backslashes become folder separators, the doubled
    // separator shrinks to one and the ".." step does not survive.
    EXPECT_TRUE(file.startsWith(dir.path() + "/Kelmor/opt/orv/orvcash/"));
    EXPECT_FALSE(file.contains(".."));
    TznIniFile reg("Software\\Kelmor\\/opt/orvcash", false);
    reg.WriteString("common", "a", "b");
    TznIniFile again("Software\\Kelmor\\/opt/orvcash", false);
    EXPECT_EQ(again.ReadString("common", "a", ""), "b");
}

TEST(IniFile, ReadsFromThreads)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "t.ini", "[s]\r\nk=v\r\n");
    TznIniFile ini(path);
    std::vector<std::thread> threads;
    // Four threads may count a mismatch at once, so the counter is atomic. GoogleTest checks are
    // left to the main thread.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (ini.ReadString("s", "k", "") != "v") ++bad;
        });
    // Each write clears the cache while the readers are running. The keys w0 to w19 never touch k,
    // so a value other than "v" would mean a read that met a half-changed state.
    for (int i = 0; i < 20; ++i) ini.WriteString("s", QString("w%1").arg(i), "x");
    // The threads use ini and bad by reference, so they must end before the counter is checked and
    // the locals are destroyed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

namespace {
// A database store over a map, counting the reads that reach the "database".
class MapDBIniFile : public TDBIniFile {
public:
    MapDBIniFile() : TDBIniFile("INI") {}
    // Keyed by section and key, both in upper case. A test that changes a row directly has to use
    // upper case too, or the hooks won't find it.
    std::map<std::pair<QString, QString>, QString> rows;
    int reads = 0;

protected:
    // Counts before the lookup, so a miss counts as well. On a miss v is left alone and false
    // reports the absence.
    bool DBReadKey(const QString& s, const QString& i, QString& v) override
    {
        ++reads;
        auto it = rows.find({s.toUpper(), i.toUpper()});
        if (it == rows.end()) return false;
        v = it->second;
        return true;
    }
    void DBWriteKey(const QString& s, const QString& i, const QString& v) override { rows[{s.toUpper(), i.toUpper()}] = v; }
    void DBEraseSection(const QString& s) override
    {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // steps by itself only over rows it keeps.
        for (auto it = rows.begin(); it != rows.end();) it = it->first.first == s.toUpper() ? rows.erase(it) : std::next(it);
    }
    void DBDeleteKey(const QString& s, const QString& i) override { rows.erase({s.toUpper(), i.toUpper()}); }
    void DBReadSection(const QString& s, TStrings& out) override
    {
        out.Clear();
        for (auto& [k, v] : rows)
            if (k.first == s.toUpper()) out.Add(k.second);
    }
    void DBReadSections(TStrings& out) override
    {
        out.Clear();
        // A section has one row per key, so the IndexOf check keeps its name from being listed
        // more than once.
        for (auto& [k, v] : rows)
            if (out.IndexOf(k.first) < 0) out.Add(k.first);
    }
};
}  // namespace

TEST(DBIniFile, CacheAndCaseOfKeys)
{
    MapDBIniFile db;
    db.WriteString("common", "x", "1");
    EXPECT_EQ(db.ReadString("COMMON", "X", ""), "1");
    EXPECT_EQ(db.ReadString("common", "x", ""), "1");
    EXPECT_EQ(db.reads, 2);  // two spellings, two cache entries
    db.ReadString("common", "x", "");
    EXPECT_EQ(db.reads, 2);
    // Goes past the store straight into the rows, as another program would change the database.
    db.rows[{"COMMON", "X"}] = "changed elsewhere";
    EXPECT_EQ(db.ReadString("common", "x", ""), "1");  // stale until the cache is cleared
    db.ClearCash();
    EXPECT_EQ(db.ReadString("common", "x", ""), "changed elsewhere");
    TStringList sv;
    db.ReadSectionValues("common", sv);
    // The names come from DBReadSection, which lists the stored upper-case keys, hence "X" for a
    // key written as "x".
    EXPECT_EQ(sv.Text(), "X=changed elsewhere\r\n");
    EXPECT_EQ(db.ReadDateTime("common", "absent", 2.5), 2.5);
    db.WriteDateTime("common", "dt", 45000.25);
    // The fraction .25 is a quarter of a day, 6:00, so the time part must survive being stored as
    // text.
    EXPECT_DOUBLE_EQ(db.ReadDateTime("common", "dt", 0), 45000.25);
}

TEST(IniFile, WholeStoreAsText)
{
    QTemporaryDir dir;
    TznIniFile ini(dir.filePath("w.ini"));
    ini.WriteString("a", "k", "1");
    ini.WriteString("b", "k", "2");
    TStringList text;
    IniToStrings(ini, text);
    EXPECT_EQ(text.Text(), "[a]\r\nk=1\r\n[b]\r\nk=2\r\n");
    TMemIniFile mem;
    StringsToIni(mem, text);
    EXPECT_EQ(mem.ReadString("b", "k", ""), "2");
    TStringList other;
    other.SetText("[c]\r\nz=9\r\n");
    StringsToIni(ini, other);
    // StringsToIni replaces the whole store: section a is not in the new text, so its key is gone
    // and the default is returned.
    EXPECT_EQ(ini.ReadString("a", "k", "gone"), "gone");
    EXPECT_EQ(ini.ReadString("c", "z", ""), "9");
}

TEST(IniFile, WholeStoreThroughAStream)
{
    QTemporaryDir dir;
    TznIniFile src(dir.filePath("src.ini"));
    src.WriteString("common", "a", "Значение");
    src.WriteString("other", "b", "2");
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Leaves the position at the end and old bytes in front, so IniToStream has to empty the
    // buffer and not just write on.
    buffer.write("old contents that must go");
    IniToStream(src, buffer);
    // StreamToIni gets the buffer below without a seek, so the writer has to leave it at the
    // start.
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_FALSE(buffer.data().contains("old contents"));

    TznIniFile dst(dir.filePath("dst.ini"));
    dst.WriteString("stale", "x", "1");
    StreamToIni(dst, buffer);
    EXPECT_EQ(dst.ReadString("common", "a", ""), "Значение");
    EXPECT_EQ(dst.ReadString("other", "b", ""), "2");
    EXPECT_FALSE(dst.ValueExists("stale", "x"));  // every section of the store was replaced
}
