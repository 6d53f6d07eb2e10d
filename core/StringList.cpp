/*
 * Keeps ordered lists of texts, each with an optional object pointer, and converts them to and
 * from line text, delimited text and encoded files. TStrings builds its general algorithms on a
 * few basic operations such as Count, Get, Insert and Delete, while TStringList holds its items in
 * one vector and replaces many of those algorithms with direct ones. Loading goes from bytes
 * through DecodeBomText to SetText; saving goes from Text through the encoder to a stream or to a
 * temporary file renamed over the target. Bulk changes sit between BeginUpdate and EndUpdate, so
 * that TStringList raises one OnChanging and one OnChange for the whole batch. A sorted
 * TStringList depends on Find for the place of each added item and refuses insertion at a chosen
 * index.
 */
#include "core/StringList.h"
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "core/StrUtils.h"
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <vector>
#include <numeric>

namespace {
// The %1 is filled in by TStrings::Error with its Data argument; the two messages below have no
// %1, so callers pass 0 and it is not used.
const char kIndexError[] = "List index out of bounds (%1)";
const char kDuplicateString[] = "String list does not allow duplicates";
const char kSortedListError[] = "Operation not allowed on sorted list";

// Items holding the quote or the delimiter (or, unless strict, any blank or
// control character) are quoted; a single empty item is written as two quotes.
QString delimitedText(const TStrings& list, QChar delimiter, QChar quoteChar, bool strict)
{
    const int n = list.Count();
    // Without the quotes this list would be written as empty text, which SetDelimitedText reads
    // back as no items at all. Two or more empty items need no such care: two of them give a lone
    // delimiter, which reads back as two.
    if (n == 1 && list.Get(0).isEmpty()) return QString(quoteChar) + quoteChar;
    QString r;
    for (int i = 0; i < n; ++i) {
        const QString s = list.Get(i);
        bool quote = false;
        for (QChar c : s) {
            // The blank test mirrors the reader: SetDelimitedText ends an unquoted item at a blank
            // only when not strict. With a comma as delimiter, the item a b is therefore quoted in
            // the loose form and written bare in the strict one.
            if (c == quoteChar || c == delimiter || c.unicode() == 0 || (!strict && c.unicode() <= 32)) {
                quote = true;
                break;
            }
        }
        if (i > 0) r += delimiter;
        // AnsiQuotedStr doubles inner quote characters, and the reader turns each pair back into
        // one.
        r += quote ? AnsiQuotedStr(s, quoteChar) : s;
    }
    return r;
}
}  // namespace

// --- TStrings ------------------------------------------------------------------

void TStrings::Error(const QString& Msg, int Data) const
{
    throw EStringListError(Msg.contains(QLatin1String("%1")) ? Msg.arg(Data) : Msg);
}

void TStrings::Put(int Index, const QString& S)
{
    // The object must be read before Delete removes the item, then goes back in with the new text.
    // TStringList replaces the text in place instead.
    TObject* obj = GetObject(Index);
    Delete(Index);
    InsertObject(Index, S, obj);
}

// A list without storage for objects reports none and ignores attempts to set one; a descendant
// that keeps objects has to replace both of these methods.
TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int Index, const QString& S, TObject* AObject)
{
    Insert(Index, S);
    PutObject(Index, AObject);
}

int TStrings::Add(const QString& S)
{
    // The count before the insertion is the index of the new last item, so it has to be taken
    // first.
    const int r = Count();
    Insert(r, S);
    return r;
}

int TStrings::AddObject(const QString& S, TObject* AObject)
{
    const int r = Add(S);
    PutObject(r, AObject);
    return r;
}

void TStrings::AddStrings(const TStrings& Strings)
{
    // Adding a list to itself goes through a copy of its texts, since the loop below tests Count()
    // on every pass and would chase a list that grows as fast as it is read.
    if (&Strings == this) {
        AddStrings(Strings.ToStringList());
        return;
    }
    BeginUpdate();
    try {
        for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
    } catch (...) {
        // EndUpdate has to run on failure too; otherwise the update count would stay above zero
        // and later changes would raise no events. The other bulk methods follow the same pattern.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::AddStrings(const QStringList& Strings)
{
    BeginUpdate();
    try {
        for (const QString& s : Strings) Add(s);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::CopySettings(const TStrings& Source)
{
    // Only the settings for text conversion are copied, neither items nor sorting;
    // TStringList::Assign adds its own settings itself.
    FNameValueSeparator = Source.FNameValueSeparator;
    FDelimiter = Source.FDelimiter;
    FQuoteChar = Source.FQuoteChar;
    FStrictDelimiter = Source.FStrictDelimiter;
    FLineBreak = Source.FLineBreak;
    FEncoding = Source.FEncoding;
    FWriteBOM = Source.FWriteBOM;
}

void TStrings::Assign(const TStrings& Source)
{
    // Assigning a list to itself must stop here, because Clear would empty the source before it is
    // read.
    if (&Source == this) return;
    BeginUpdate();
    try {
        Clear();
        CopySettings(Source);
        AddStrings(Source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Assign(const QStringList& Source)
{
    BeginUpdate();
    try {
        Clear();
        AddStrings(Source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Exchange(int Index1, int Index2)
{
    BeginUpdate();
    try {
        // The first text and object are held in locals because the next two calls overwrite them.
        const QString s = Get(Index1);
        TObject* o = GetObject(Index1);
        Put(Index1, Get(Index2));
        PutObject(Index1, GetObject(Index2));
        Put(Index2, s);
        PutObject(Index2, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex) return;
    BeginUpdate();
    try {
        const QString s = Get(CurIndex);
        TObject* o = GetObject(CurIndex);
        // The object is detached before Delete, so that a list which frees the objects of deleted
        // items does not free the one about to be inserted again.
        PutObject(CurIndex, nullptr);
        Delete(CurIndex);
        InsertObject(NewIndex, s, o);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

bool TStrings::Equals(const TStrings& Other) const
{
    if (Count() != Other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != Other.Get(i)) return false;
    return true;
}

int TStrings::IndexOf(const QString& S) const
{
    // A linear search giving the first match; what counts as equal is decided by SameStrings,
    // which ignores case here and follows the case setting in TStringList.
    for (int i = 0; i < Count(); ++i)
        if (SameStrings(Get(i), S)) return i;
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == AObject) return i;
    return -1;
}

int TStrings::CompareStrings(const QString& S1, const QString& S2) const { return AnsiCompareText(S1, S2); }
bool TStrings::SameStrings(const QString& S1, const QString& S2) const { return AnsiSameText(S1, S2); }

QString TStrings::Names(int Index) const
{
    const QString s = Get(Index);
    // The first separator divides name from value, so with "=" the item a=b=c has the name a and
    // the value b=c. An item without a separator has an empty name.
    const qsizetype p = s.indexOf(FNameValueSeparator);
    return p >= 0 ? s.left(p) : QString();
}

QString TStrings::ValueFromIndex(int Index) const
{
    // A negative index gives empty text instead of an error, which lets Values pass on the -1 of
    // IndexOfName. A missing name and an empty value therefore look the same to the caller.
    if (Index < 0) return QString();
    const QString s = Get(Index);
    const qsizetype p = s.indexOf(FNameValueSeparator);
    return p >= 0 ? s.mid(p + 1) : QString();
}

void TStrings::SetValueFromIndex(int Index, const QString& Value)
{
    // An empty Value deletes the item, so the indexes of later items drop by one. A negative Index
    // with a non-empty Value appends an item whose name is empty.
    if (!Value.isEmpty()) {
        if (Index < 0) Index = Add(QString());
        Put(Index, Names(Index) + FNameValueSeparator + Value);
    } else if (Index >= 0) {
        Delete(Index);
    }
}

int TStrings::IndexOfName(const QString& Name) const
{
    for (int i = 0; i < Count(); ++i) {
        const QString s = Get(i);
        const qsizetype p = s.indexOf(FNameValueSeparator);
        // Items without a separator are skipped, even when their whole text equals Name.
        if (p >= 0 && SameStrings(s.left(p), Name)) return i;
    }
    return -1;
}

QString TStrings::Values(const QString& Name) const { return ValueFromIndex(IndexOfName(Name)); }

void TStrings::SetValues(const QString& Name, const QString& Value)
{
    // Only the first entry with this name is changed or deleted; later ones with the same name
    // stay and become visible to Values once the first is gone.
    int i = IndexOfName(Name);
    if (!Value.isEmpty()) {
        if (i < 0) i = Add(QString());
        Put(i, Name + FNameValueSeparator + Value);
    } else if (i >= 0) {
        Delete(i);
    }
}

QString TStrings::Text() const
{
    // The lines are taken once, then copied into a text of the final size.
    const int n = Count();
    // Every item, the last one included, is followed by the line break, so a and b with a
    // two-character break give 6 characters. SetText matches this by adding no empty item after a
    // final line break.
    if (n == 0) return QString();
    std::vector<QString> lines;
    lines.reserve(size_t(n));
    qsizetype total = 0;
    for (int i = 0; i < n; ++i) {
        lines.push_back(Get(i));
        total += lines.back().size() + FLineBreak.size();
    }
    QString r(total, Qt::Uninitialized);
    QChar* o = r.data();
    for (const QString& line : lines) {
        std::copy_n(line.constData(), line.size(), o);
        o += line.size();
        std::copy_n(FLineBreak.constData(), FLineBreak.size(), o);
        o += FLineBreak.size();
    }
    return r;
}

void TStrings::SetText(const QString& Value)
{
    BeginUpdate();
    try {
        Clear();
        const qsizetype n = Value.size();
        qsizetype start = 0, i = 0;
        while (i < n) {
            const QChar c = Value[i];
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                Add(Value.mid(start, i - start));
                // CR LF counts as one line end, while a lone CR or a lone LF also ends a line. For
                // a, CR LF, CR LF, b the items are a, an empty one and b.
                if (c == QLatin1Char('\r') && i + 1 < n && Value[i + 1] == QLatin1Char('\n')) ++i;
                start = ++i;
            } else {
                ++i;
            }
        }
        // Only text after the last line end is left over here; text that finishes with a line end
        // adds nothing more.
        if (start < n) Add(Value.mid(start));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TStrings::DelimitedText() const { return delimitedText(*this, FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStrings::SetDelimitedText(const QString& Value)
{
    auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; };
    BeginUpdate();
    try {
        Clear();
        const qsizetype n = Value.size();
        qsizetype p = 0;
        if (!FStrictDelimiter)
            while (p < n && isBlank(Value[p])) ++p;
        while (p < n) {
            QString s;
            if (Value[p] == FQuoteChar) {
                // Quoted item: doubled quotes stand for one; an unclosed quote runs to the end.
                ++p;
                while (p < n) {
                    if (Value[p] == FQuoteChar) {
                        // A doubled quote stays inside the item and a single one closes it, so the
                        // quoted text "a""b" is read as a"b.
                        if (p + 1 < n && Value[p + 1] == FQuoteChar) {
                            s += FQuoteChar;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    s += Value[p++];
                }
            } else {
                // An unquoted item ends at the delimiter or, when not strict, at a blank as well.
                // With a comma, the text a b,c gives a, b and c in the loose form but a b and c in
                // the strict one.
                const qsizetype start = p;
                while (p < n && Value[p] != FDelimiter && (FStrictDelimiter || Value[p].unicode() > 32)) ++p;
                s = Value.mid(start, p - start);
            }
            Add(s);
            if (!FStrictDelimiter)
                while (p < n && isBlank(Value[p])) ++p;
            if (p < n && Value[p] == FDelimiter) {
                // A delimiter at the very end stands before one more, empty item. It is added here
                // because the outer loop stops once p reaches n: "a," gives a and an empty item.
                if (p + 1 == n) Add(QString());
                ++p;
                if (!FStrictDelimiter)
                    while (p < n && isBlank(Value[p])) ++p;
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TStrings::CommaText() const
{
    // The comma form passes its fixed characters as arguments, so the list's own delimiter
    // settings are neither used nor touched.
    return delimitedText(*this, QLatin1Char(','), QLatin1Char('"'), false);
}

void TStrings::SetCommaText(const QString& Value)
{
    // SetDelimitedText reads its characters from the fields, so these are switched to the comma
    // form for the call and restored on both ways out. Code called during the parse, such as a
    // change handler, sees the temporary values.
    const QChar d = FDelimiter, q = FQuoteChar;
    const bool strict = FStrictDelimiter;
    FDelimiter = QLatin1Char(',');
    FQuoteChar = QLatin1Char('"');
    FStrictDelimiter = false;
    try {
        SetDelimitedText(Value);
    } catch (...) {
        FDelimiter = d; FQuoteChar = q; FStrictDelimiter = strict;
        throw;
    }
    FDelimiter = d;
    FQuoteChar = q;
    FStrictDelimiter = strict;
}

void TStrings::BeginUpdate()
{
    // Calls may be nested; only the outermost pair reaches SetUpdateState. The count is already 1
    // when SetUpdateState(true) runs.
    if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, which keeps the count from going below
    // zero.
    if (FUpdateCount <= 0) return;
    if (--FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

QStringList TStrings::ToStringList() const
{
    QStringList r;
    r.reserve(Count());
    for (int i = 0; i < Count(); ++i) r << Get(i);
    return r;
}

// --- Files -------------------------------------------------------------------------

QString DecodeBomText(const QByteArray& Bytes, const TStringsEncoding* Forced, TStringsEncoding* Found)
{
    // Bytes without a byte-order mark are taken as Ansi unless the caller forces an encoding;
    // their content is not examined further.
    TStringsEncoding enc = TStringsEncoding::Ansi;
    qsizetype skip = 0;
    if (Bytes.startsWith("\xEF\xBB\xBF")) { enc = TStringsEncoding::UTF8; skip = 3; }
    else if (Bytes.startsWith("\xFF\xFE")) { enc = TStringsEncoding::UTF16LE; skip = 2; }
    else if (Bytes.startsWith("\xFE\xFF")) { enc = TStringsEncoding::UTF16BE; skip = 2; }
    if (Forced) {
        // A forced encoding still skips its own byte-order mark.
        if (*Forced != enc) skip = 0;
        enc = *Forced;
    }
    const QByteArray data = Bytes.mid(skip);
    QString text;
    switch (enc) {
    case TStringsEncoding::Ansi: text = AnsiToString(data); break;
    case TStringsEncoding::UTF8: text = QString::fromUtf8(data); break;
    case TStringsEncoding::UTF16LE: text = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless)(data); break;
    case TStringsEncoding::UTF16BE: text = QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless)(data); break;
    }
    // The caller gets the encoding really used, which is the forced one when Forced is given,
    // whatever mark the bytes began with.
    if (Found) *Found = enc;
    return text;
}

void TStrings::LoadBytes(const QByteArray& Bytes, const TStringsEncoding* Forced)
{
    TStringsEncoding enc = TStringsEncoding::Ansi;
    SetText(DecodeBomText(Bytes, Forced, &enc));
    // The encoding found is remembered, so a later save without an explicit encoding writes the
    // same one. It is set last, so it stays as it was if SetText throws.
    FEncoding = enc;
}

void TStrings::LoadFromStream(QIODevice& Stream) { LoadBytes(Stream.readAll(), nullptr); }
void TStrings::LoadFromStream(QIODevice& Stream, TStringsEncoding Encoding) { LoadBytes(Stream.readAll(), &Encoding); }

static QFile& openForReading(QFile& f)
{
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(f.fileName(), f.errorString()));
    return f;
}

// A regular file read whole with plain system calls: scripts read their state
// and journal files per receipt. Anything else (no name, a folder, a device)
// goes through QFile, which reports it as before.
static QByteArray readWholeFile(const QString& FileName)
{
    if (!FileName.isEmpty()) {
        const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, qt_error_string(errno)));
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // The size from fstat is only a first guess: the loop ends when read returns 0, not
            // when the buffer is full. A 10-byte file fills its buffer, which then grows to 4106,
            // the next read returns 0 and truncate brings it back to 10.
            QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
            qsizetype got = 0;
            for (;;) {
                if (got == data.size()) data.resize(got + std::max<qsizetype>(4096, got));  // the file grew
                const ssize_t r = ::read(fd, data.data() + got, size_t(data.size() - got));
                // A read interrupted by a signal has moved no data and is simply repeated.
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    // errno is kept before close, which may change it.
                    const int e = errno;
                    ::close(fd);
                    throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, qt_error_string(e)));
                }
                if (r == 0) break;
                got += r;
            }
            ::close(fd);
            data.truncate(got);
            return data;
        }
        ::close(fd);
    }
    QFile f(FileName);
    return openForReading(f).readAll();
}

void TStrings::LoadFromFile(const QString& FileName) { LoadBytes(readWholeFile(FileName), nullptr); }

void TStrings::LoadFromFile(const QString& FileName, TStringsEncoding Encoding) { LoadBytes(readWholeFile(FileName), &Encoding); }

void TStrings::SaveToStream(QIODevice& Stream) const { SaveToStream(Stream, FEncoding); }

// The list's text as bytes in the encoding, with its byte-order mark when one is written.
static QByteArray stringListEncodeText(const TStrings& list, TStringsEncoding Encoding)
{
    const QString text = list.Text();
    QByteArray out;
    switch (Encoding) {
    // Ansi text is written without a mark whatever WriteBOM says; the setting matters only for the
    // Unicode encodings.
    case TStringsEncoding::Ansi: out = StringToAnsi(text); break;
    case TStringsEncoding::UTF8:
        if (list.WriteBOM()) out = QByteArray("\xEF\xBB\xBF");
        out += text.toUtf8();
        break;
    case TStringsEncoding::UTF16LE:
    case TStringsEncoding::UTF16BE: {
        const bool le = Encoding == TStringsEncoding::UTF16LE;
        QStringEncoder enc(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                           list.WriteBOM() ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        out = enc(text);
        break;
    }
    }
    return out;
}

void TStrings::SaveToStream(QIODevice& Stream, TStringsEncoding Encoding) const
{
    const QByteArray out = stringListEncodeText(*this, Encoding);
    // A write that takes fewer bytes than given is reported as an error as well, not only one that
    // fails outright.
    if (Stream.write(out) != out.size())
        throw EInOutError(QStringLiteral("Stream write error: %1").arg(Stream.errorString()));
}

void TStrings::SaveToFile(const QString& FileName) const { SaveToFile(FileName, FEncoding); }

// Writes all the bytes to the descriptor; false with errno set on failure.
static bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, so the pointer and the remaining length advance
        // by what was really written.
        const ssize_t w = ::write(fd, p, size_t(left));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        left -= w;
    }
    return true;
}

void TStrings::SaveToFile(const QString& FileName, TStringsEncoding Encoding) const
{
    // Written beside the file and put in its place whole (rename replaces it
    // at once): a program killed while writing leaves the previous contents,
    // never a cut file (state files of devices and scripts are written this
    // way). The file is not forced to the disk: a script saving its state
    // per receipt must not wait for the disk each time.
    static std::atomic<unsigned> counter{0};
    // The process number separates programs saving the same file, and the atomic counter separates
    // threads and successive saves within one program.
    static const qint64 pid = getpid();
    // A link is followed: the file it names is replaced, the link stays.
    QString target = FileName;
    const QByteArray name = QFile::encodeName(FileName);
    struct stat st {};
    // lstat looks at the link itself, where stat would describe the file behind it and the link
    // would go unnoticed.
    bool exists = ::lstat(name.constData(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        target = QFileInfo(FileName).symLinkTarget();
        // From here st describes the linked file, whose permissions the copy is to take. If the
        // link names a file that does not exist yet, exists becomes false and a new file is made
        // at that place.
        exists = ::stat(QFile::encodeName(target).constData(), &st) == 0;
    }
    const QByteArray bytes = stringListEncodeText(*this, Encoding);
    // The copy is made in the target's folder: ".<name>.~<process>.<count>".
    const qsizetype slash = target.lastIndexOf(u'/') + 1;
    QString tmp;
    tmp.reserve(target.size() + 24);
    // Keeping the copy in the target's folder also keeps it on the same file system, which rename
    // needs. For /a/b.txt the copy starts with /a/.b.txt.~ and the two numbers follow.
    tmp.append(QStringView(target).left(slash)).append(u'.').append(QStringView(target).mid(slash)).append(u".~");
    tmp.append(QString::number(pid)).append(u'.').append(QString::number(++counter));
    const QByteArray tmpName = QFile::encodeName(tmp);
    // The copy is made with the file's permissions; they are set again only
    // where the process's mask took some away (a change of mode is one more
    // journalled change of the file system per save).
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    // O_EXCL makes the open fail if the temporary name is already taken, so an existing file is
    // never written over as the copy.
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd < 0) {
        // A folder without room for the copy: the file is written in place.
        QFile f(FileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.errorString()));
        const bool written = f.write(bytes) == bytes.size();
        f.close();
        if (!written || f.error() != QFileDevice::NoError)
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, f.errorString()));
        return;
    }
    bool ok = writeAll(fd, bytes);
    // errno is stored at the first failure, because the close and unlink calls that follow may
    // overwrite it.
    int e = ok ? 0 : errno;
    struct stat made {};
    // For example, a target with mode 0664 under a mask of 022 gets a copy with 0644, and fchmod
    // brings back 0664. A new file has no earlier mode to keep, so there the mask stays in force.
    if (ok && exists && (::fstat(fd, &made) != 0 || (made.st_mode & 07777) != mode)) ::fchmod(fd, mode);
    // Some file systems report a failed write only at close, so its result counts before the copy
    // may replace the target. An earlier error is kept in preference to this one.
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(tmpName.constData(), QFile::encodeName(target).constData()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(tmpName.constData());
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, qt_error_string(e)));
    }
}

// --- TStringList -------------------------------------------------------------------

TStringList::TStringList(const QStringList& Lines)
{
    FList.reserve(size_t(Lines.size()));
    for (const QString& s : Lines) FList.push_back({s, nullptr});
}

TStringList::~TStringList()
{
    // The handlers are dropped before the objects are freed, so nothing that runs in their
    // destructors can reach a handler through this list.
    OnChange = nullptr;
    OnChanging = nullptr;
    if (FOwnsObjects)
        for (Item& it : FList) delete it.obj;
}

void TStringList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count()) Error(QString::fromLatin1(kIndexError), Index);
}

void TStringList::Changing()
{
    // Within BeginUpdate and EndUpdate the events for single changes are held back; SetUpdateState
    // raises one pair around the whole batch instead.
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::SetUpdateState(bool Updating)
{
    if (Updating) {
        // The handler is called directly, not through Changing, because the update count is
        // already above zero at this point and Changing would stay silent.
        if (OnChanging) OnChanging(this);
    } else {
        if (OnChange) OnChange(this);
    }
}

QString TStringList::Get(int Index) const
{
    CheckIndex(Index);
    return FList[size_t(Index)].s;
}

void TStringList::Put(int Index, const QString& S)
{
    // A new text could belong at another place, so a sorted list refuses it; the item has to be
    // deleted and added again.
    if (FSorted) Error(QString::fromLatin1(kSortedListError), 0);
    CheckIndex(Index);
    Changing();
    FList[size_t(Index)].s = S;
    Changed();
}

TObject* TStringList::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[size_t(Index)].obj;
}

void TStringList::PutObject(int Index, TObject* AObject)
{
    CheckIndex(Index);
    Changing();
    FList[size_t(Index)].obj = AObject;
    Changed();
}

void TStringList::InsertItem(int Index, const QString& S, TObject* AObject)
{
    // Neither the sorting nor the index is checked here: InsertObject checks both beforehand, and
    // AddObject supplies an index from Find or the end of the list.
    Changing();
    FList.insert(FList.begin() + Index, Item{S, AObject});
    Changed();
}

void TStringList::Insert(int Index, const QString& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const QString& S, TObject* AObject)
{
    if (FSorted) Error(QString::fromLatin1(kSortedListError), 0);
    // Index may equal Count(), which appends.
    if (Index < 0 || Index > Count()) Error(QString::fromLatin1(kIndexError), Index);
    InsertItem(Index, S, AObject);
}

int TStringList::Add(const QString& S) { return AddObject(S, nullptr); }

int TStringList::AddObject(const QString& S, TObject* AObject)
{
    int index;
    if (!FSorted) {
        index = Count();
    } else if (Find(S, index)) {
        switch (FDuplicates) {
        // The index of the item already present is returned and AObject is not stored, so the
        // caller still has to look after that object.
        case dupIgnore: return index;
        // Error always throws, so control does not run on into the next case.
        case dupError: Error(QString::fromLatin1(kDuplicateString), 0);
        case dupAccept: break;
        }
    }
    InsertItem(index, S, AObject);
    return index;
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    Changing();
    // The item leaves the vector before its object is freed, so a destructor that looks at the
    // list no longer finds the pointer there.
    TObject* obj = FList[size_t(Index)].obj;
    FList.erase(FList.begin() + Index);
    if (FOwnsObjects) delete obj;
    Changed();
}

QString TStringList::Text() const
{
    // The lines read in place: one text of the final size, no copies of them.
    if (FList.empty()) return QString();
    const QString lb = LineBreak();
    qsizetype total = 0;
    for (const Item& it : FList) total += it.s.size() + lb.size();
    QString r(total, Qt::Uninitialized);
    QChar* o = r.data();
    for (const Item& it : FList) {
        o = std::copy_n(it.s.constData(), it.s.size(), o);
        o = std::copy_n(lb.constData(), lb.size(), o);
    }
    return r;
}

void TStringList::SetText(const QString& Value)
{
    // A sorted list places each line: the general way.
    if (FSorted) {
        TStrings::SetText(Value);
        return;
    }
    BeginUpdate();
    try {
        Clear();
        // Line ends found by the string search (many characters at a time),
        // the next CR and the next LF each kept until passed.
        const QStringView v(Value);
        const QChar* p = Value.constData();
        const qsizetype n = Value.size();
        qsizetype nextCR = v.indexOf(u'\r'), nextLF = v.indexOf(u'\n'), start = 0;
        for (;;) {
            // Each position is searched again only once it has been passed, and a -1 stays. Text
            // with LF alone is thus scanned for CR just once instead of again for every line.
            if (nextCR >= 0 && nextCR < start) nextCR = v.indexOf(u'\r', start);
            if (nextLF >= 0 && nextLF < start) nextLF = v.indexOf(u'\n', start);
            const qsizetype end = nextCR < 0 ? nextLF : nextLF < 0 ? nextCR : std::min(nextCR, nextLF);
            if (end < 0) break;
            // Items go straight into the vector without Add. The result is the same, because the
            // list is unsorted here and Add would not look at duplicates either.
            FList.push_back(Item{QString(p + start, end - start), nullptr});
            start = end + 1;
            // Skips the LF of a CR LF pair. For a, CR, LF, b the CR is at 1, so start becomes 2
            // and then 3; both positions are now passed, the searches give -1, and b is added
            // after the loop.
            if (end == nextCR && start < n && p[start] == u'\n') ++start;
        }
        if (start < n) FList.push_back(Item{QString(p + start, n - start), nullptr});
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::Clear()
{
    if (FList.empty()) return;
    Changing();
    // The items are moved out first, so the list is already empty when the destructors of owned
    // objects run.
    std::vector<Item> old;
    old.swap(FList);
    if (FOwnsObjects)
        for (Item& it : old) delete it.obj;
    Changed();
}

void TStringList::Assign(const TStrings& Source)
{
    if (&Source == this) return;
    BeginUpdate();
    try {
        Clear();
        // Between two TStringLists the case, duplicate and sort settings are taken over as well,
        // so the copied order agrees with the copied FSorted.
        if (auto* sl = dynamic_cast<const TStringList*>(&Source)) {
            FCaseSensitive = sl->FCaseSensitive;
            FDuplicates = sl->FDuplicates;
            FSorted = sl->FSorted;
        }
        CopySettings(Source);
        // Lines are copied as they stand (a sorted source is already in order).
        FList.reserve(size_t(Source.Count()));
        for (int i = 0; i < Source.Count(); ++i) FList.push_back({Source.Get(i), Source.GetObject(i)});
        // Another kind of source comes in no particular order, while this list has kept its own
        // FSorted. The flag is dropped first because SetSorted does nothing when the value is
        // unchanged.
        if (FSorted && !dynamic_cast<const TStringList*>(&Source)) {
            FSorted = false;
            SetSorted(true);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStringList::Exchange(int Index1, int Index2)
{
    // Both indexes are checked before Changing, so a wrong one raises no event and leaves the list
    // as it was.
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    std::swap(FList[size_t(Index1)], FList[size_t(Index2)]);
    Changed();
}

void TStringList::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex) return;
    if (FSorted) Error(QString::fromLatin1(kSortedListError), 0);
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    Changing();
    // The item moves with its object, and nothing is freed even if the list owns its objects.
    // NewIndex is the final position: moving 0 to 2 in a, b, c, d leaves b, c, d after the erase
    // and gives b, c, a, d.
    Item it = std::move(FList[size_t(CurIndex)]);
    FList.erase(FList.begin() + CurIndex);
    FList.insert(FList.begin() + NewIndex, std::move(it));
    Changed();
}

int TStringList::CompareStrings(const QString& S1, const QString& S2) const
{
    return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

bool TStringList::SameStrings(const QString& S1, const QString& S2) const
{
    // The case-sensitive form compares characters directly and needs no collation.
    return FCaseSensitive ? S1 == S2 : AnsiSameText(S1, S2);
}

int TStringList::IndexOf(const QString& S) const
{
    if (FSorted) {
        int i;
        return Find(S, i) ? i : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (SameStrings(FList[size_t(i)].s, S)) return i;
    return -1;
}

// Binary search that relies on the items being in CompareStrings order. Index receives the first
// item not less than S: the match, or the place where S has to be inserted, which is Count() when
// S is greater than all items.
bool TStringList::Find(const QString& S, int& Index) const
{
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareStrings(FList[size_t(mid)].s, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // The search goes on to the left after a match, so the first of several equal items is
            // found. In a, b, b, c the search for b hits index 1, then rules out index 0 and
            // returns 1.
            hi = mid - 1;
            if (c == 0) found = true;
        }
    }
    Index = lo;
    return found;
}

void TStringList::CustomSort(const TStringListSortCompare& Compare)
{
    // A sorted list is left alone, since another order would break Find; SetSorted and
    // SetCaseSensitive therefore call Sort while FSorted is false.
    if (FSorted || Count() <= 1) return;
    std::vector<int> order(FList.size());
    std::iota(order.begin(), order.end(), 0);
    // Indexes are sorted instead of items, because Compare receives positions and reads the texts
    // through the list, which must not change meanwhile. For c, a, b the order becomes 1, 2, 0.
    // Items that compare equal keep their sequence.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
    Changing();
    std::vector<Item> sorted;
    sorted.reserve(FList.size());
    for (int i : order) sorted.push_back(std::move(FList[size_t(i)]));
    FList.swap(sorted);
    Changed();
}

void TStringList::Sort()
{
    CustomSort([](TStringList* list, int a, int b) {
        return list->CompareStrings(list->FList[size_t(a)].s, list->FList[size_t(b)].s);
    });
}

void TStringList::SetSorted(bool Value)
{
    if (FSorted == Value) return;
    // Sorting comes before the flag is set, as CustomSort does nothing on a sorted list. Repeated
    // texts already present stay, whatever FDuplicates says.
    if (Value) Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (FCaseSensitive == Value) return;
    FCaseSensitive = Value;
    // The case setting changes what CompareStrings returns, so a sorted list has to be put in the
    // new order before Find can be used again. An unsorted list keeps its order.
    if (FSorted) {
        FSorted = false;
        Sort();
        FSorted = true;
    }
}
