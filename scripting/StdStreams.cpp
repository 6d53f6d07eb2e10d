// The engine's standard classes beyond strings and datasets: TPersistent,
// TList and TObjectList, the streams (TStream, THandleStream, TFileStream,
// TMemoryStream, TStringStream) and the ini files (TCustomIniFile, TIniFile,
// TMemIniFile over the program's ini classes).
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include "core/AnsiCodec.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include <QBuffer>
#include <QFile>

namespace fs {
namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Creates the class entry and hands ownership to store at once; map keeps a plain pointer under
// the upper-case name, so "TList" is found as "TLIST". store must therefore outlive any use of
// map. A second class of the same name replaces the pointer in map while the first object stays in
// store. The returned pointer is for adding methods and properties.
CV* addClass(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store, const char* name, const char* parent)
{
    auto* c = new CV(QString::fromLatin1(name), QString::fromLatin1(parent));
    store.emplace_back(c);
    map.insert(c->Name().toUpper(), c);
    return c;
}

// ---- lists ----------------------------------------------------------------

// A list of object references (or plain numbers a script keeps as pointers).
class TScriptList : public TObject {
public:
    // Both script classes share this C++ class. isObjectList picks the name and permits freeing;
    // owns has an effect only together with it, so a plain TList leaves its objects alone even
    // though its owns flag is true.
    explicit TScriptList(bool isObjectList = false, bool owns = true) : ObjectList(isObjectList), OwnsObjects(owns) {}
    ~TScriptList() override { Clear(); }
    QString ClassName() const override { return ObjectList ? QStringLiteral("TObjectList") : QStringLiteral("TList"); }
    void Clear()
    {
        // The items move to a local vector before the first one is freed. A destructor that
        // reaches back to this list then finds it empty instead of meeting pointers that are
        // already deleted.
        std::vector<Variant> items;
        items.swap(Items);
        if (ObjectList && OwnsObjects)
            for (Variant& v : items) freeItem(v);
    }
    // Deletes the object behind v when this is an owning object list. Plain numbers and nil
    // references pass through untouched. The caller takes the item out of Items itself, as DELETE
    // and REMOVE do just before the call.
    void freeItem(const Variant& v)
    {
        if (!ObjectList || !OwnsObjects || !v.IsObject()) return;
        if (TObject* o = v.ToObject()) delete o;
    }
    void check(int64_t i) const
    {
        // The size is cast to a signed type so that a negative index compares as negative. With
        // three items the indexes 0 to 2 pass, while -1 and 3 throw. On an empty list each index
        // throws.
        if (i < 0 || i >= int64_t(Items.size())) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    }
    // For an owning object list these references are what the destructor deletes, so an object
    // must have no second owner and must not stand in the list twice.
    std::vector<Variant> Items;
    bool ObjectList;
    bool OwnsObjects;
};

void addListClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    CV* l = addClass(map, store, "TList", "TObject");
    // Matches object lists too, as they are the same C++ class; TList methods therefore work on
    // both.
    l->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptList*>(o) != nullptr; });
    l->AddConstructor(QStringLiteral("constructor Create"), [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TScriptList()); });
    // One handler serves the list methods and the Items property. It picks the branch by the
    // upper-case method name, with "ITEMS.GET" and "ITEMS.SET" for the property. A branch that
    // does not return a value of its own ends at the empty Variant at the bottom.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TScriptList* l = ObjectAs<TScriptList>(inst);
        auto& it = l->Items;
        // An object list that owns its objects takes them from the script.
        auto take = [&](const Variant& v) {
            // Without DisownObject both the script and the list would hold themselves responsible
            // for the same object and it could be deleted twice. For a plain TList, a non-owning
            // list or a plain number nothing is done, and the script's own bookkeeping stays as it
            // was.
            if (l->ObjectList && l->OwnsObjects && v.IsObject())
                if (TObject* o = v.ToObject()) h.Script()->DisownObject(o);
        };
        if (n == QLatin1String("ADD")) {
            take(h.GetVParam(0));
            it.push_back(h.GetVParam(0));
            // The result is the index of the new item: the first Add on an empty list returns 0.
            return Variant(int(it.size()) - 1);
        }
        if (n == QLatin1String("INSERT")) {
            const int64_t i = h.GetVParam(0).ToInt64();
            // An index equal to the size is allowed here and appends, which is why check, which
            // would refuse it, is not used. The test comes before take, so after a bad index the
            // script still owns the object.
            if (i < 0 || i > int64_t(it.size())) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
            take(h.GetVParam(1));
            it.insert(it.begin() + i, h.GetVParam(1));
        } else if (n == QLatin1String("DELETE")) {
            const int64_t i = h.GetVParam(0).ToInt64();
            l->check(i);
            // The item is copied before erase, which destroys the element, and freed after it, so
            // the list holds no pointer to a deleted object while the object's destructor runs.
            const Variant v = it[size_t(i)];
            it.erase(it.begin() + i);
            l->freeItem(v);
        } else if (n == QLatin1String("CLEAR")) {
            l->Clear();
        } else if (n == QLatin1String("INDEXOF") || n == QLatin1String("REMOVE") || n == QLatin1String("EXTRACT")) {
            // The three methods share one search and differ in what they do with the hit: INDEXOF
            // reports its position, REMOVE also frees the item if the list owns it, and EXTRACT
            // hands the item back without freeing it.
            const Variant& x = h.GetVParam(0);
            int found = -1;
            // The search stops at the first match. If either side is an object the pointers are
            // compared, otherwise the values are, by SameValue. In a list A, B, A a search for A
            // gives 0; with no match found stays -1.
            for (size_t i = 0; i < it.size() && found < 0; ++i)
                if (it[i].IsObject() || x.IsObject() ? it[i].ToObject() == x.ToObject() : it[i].SameValue(x)) found = int(i);
            if (n == QLatin1String("INDEXOF")) return Variant(found);
            if (found >= 0) {
                const Variant v = it[size_t(found)];
                it.erase(it.begin() + found);
                if (n == QLatin1String("REMOVE")) l->freeItem(v);
                else return v;
            }
            // REMOVE returns the index the item had before it was erased, or -1. EXTRACT gets here
            // only when nothing matched and then returns nil.
            return n == QLatin1String("REMOVE") ? Variant(found) : Variant::FromObject(nullptr);
        } else if (n == QLatin1String("EXCHANGE")) {
            const int64_t a = h.GetVParam(0).ToInt64(), b = h.GetVParam(1).ToInt64();
            // Both indexes are checked before the swap, so a bad one leaves the order unchanged.
            l->check(a);
            l->check(b);
            std::swap(it[size_t(a)], it[size_t(b)]);
        } else if (n == QLatin1String("MOVE")) {
            const int64_t a = h.GetVParam(0).ToInt64(), b = h.GetVParam(1).ToInt64();
            l->check(a);
            l->check(b);
            // b is the position the item has after the move, counted once the item has been taken
            // out. In A, B, C, D a move from 0 to 2 first leaves B, C, D and then gives B, C, A,
            // D. The highest permitted b, size - 1, is the end of the shortened list, so the
            // insert appends.
            const Variant v = it[size_t(a)];
            it.erase(it.begin() + a);
            it.insert(it.begin() + b, v);
        } else if (n == QLatin1String("FIRST")) {
            l->check(0);
            return it.front();
        } else if (n == QLatin1String("LAST")) {
            // On an empty list this checks index -1 and throws, so back() is not reached without
            // an item.
            l->check(int64_t(it.size()) - 1);
            return it.back();
        } else if (n == QLatin1String("ITEMS.GET")) {
            l->check(h.GetVParam(0).ToInt64());
            return it[size_t(h.GetVParam(0).ToInt64())];
        } else if (n == QLatin1String("ITEMS.SET")) {
            // The index is checked before take, so a failed assignment does not take the object
            // away from the script.
            l->check(h.GetVParam(0).ToInt64());
            take(h.GetVParam(1));
            it[size_t(h.GetVParam(0).ToInt64())] = h.GetVParam(1);
        }
        return Variant();
    };
    for (const char* d : {"function Add(Item: Variant): Integer", "procedure Insert(Index: Integer; Item: Variant)", "procedure Delete(Index: Integer)",
                          "procedure Clear", "function IndexOf(Item: Variant): Integer", "function Remove(Item: Variant): Integer",
                          "function Extract(Item: Variant): Variant", "procedure Exchange(Index1, Index2: Integer)", "procedure Move(CurIndex, NewIndex: Integer)",
                          "function First: Variant", "function Last: Variant"})
        l->AddMethod(QString::fromLatin1(d), method);
    // As the default property, Items lets a script write List[i]. Both directions run through the
    // same handler as the methods.
    l->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("Variant"), method);
    l->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(int(ObjectAs<TScriptList>(i)->Items.size())); },
                   [](TObject* i, CV*, const QString&, const Variant& v) {
                       TScriptList* l = ObjectAs<TScriptList>(i);
                       const int64_t n = v.ToInt64();
                       if (n < 0) throw EListError(QStringLiteral("List count out of bounds (%1)").arg(n));
                       // Shrinking works from the end and frees each dropped object if the list
                       // owns it. With five items and a new count of 3, items 4 and 3 go, in that
                       // order.
                       while (int64_t(l->Items.size()) > n) {
                           l->freeItem(l->Items.back());
                           l->Items.pop_back();
                       }
                       // Reached with at most n items, so this can only grow the list; the new
                       // places hold nil references, which freeItem skips.
                       l->Items.resize(size_t(n), Variant::FromObject(nullptr));
                   });

    // Naming TList as the parent is what ties this class to the list methods above; just the
    // constructor and OwnsObjects are added here.
    CV* ol = addClass(map, store, "TObjectList", "TList");
    // The C++ type alone cannot tell the two lists apart, so the flag has to be tested as well. A
    // plain TList is refused here.
    ol->SetInstanceMatcher([](TObject* o) {
        auto* l = dynamic_cast<TScriptList*>(o);
        return l && l->ObjectList;
    });
    ol->AddConstructor(QStringLiteral("constructor Create(AOwnsObjects: Boolean = True)"), [](TObject*, CV*, const QString&, H& h) -> Variant {
        // A missing or empty argument counts as True, so Create without parameters makes a list
        // that frees its objects. The test of Count comes first so that parameter 0 is not read
        // when there is none.
        return Variant::FromObject(new TScriptList(true, h.Count() < 1 || h.GetVParam(0).IsEmpty() ? true : h.GetVParam(0).ToBool()));
    });
    // The setter changes just the flag. take and freeItem read it when they run, so the value at
    // the time of an add or a removal decides, not the value given to the constructor.
    ol->AddProperty(QStringLiteral("OwnsObjects"), QStringLiteral("Boolean"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TScriptList>(i)->OwnsObjects); },
                    [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TScriptList>(i)->OwnsObjects = v.ToBool(); });
}

// ---- streams --------------------------------------------------------------

class TScriptStream : public TObject, public IScriptStream {
public:
    // All script stream classes are this one C++ class. The device decides the behaviour and cls
    // is the name reported to scripts. The stream owns the device, and destroying the stream
    // destroys it; dev must not be null, as the methods below use it unchecked.
    TScriptStream(QString cls, std::unique_ptr<QIODevice> dev) : m_cls(std::move(cls)), m_dev(std::move(dev)) {}
    QString ClassName() const override { return m_cls; }
    // The stream keeps ownership: the pointer is valid only as long as the stream lives and must
    // not be deleted by the caller.
    QIODevice* Device() override { return m_dev.get(); }
    // Buffer and File tell the kind of device by its type; the one that does not fit returns null,
    // and callers branch on that.
    QBuffer* Buffer() const { return dynamic_cast<QBuffer*>(m_dev.get()); }
    QFile* File() const { return dynamic_cast<QFile*>(m_dev.get()); }
    int64_t Size() const { return m_dev->size(); }
    int64_t Position() const { return m_dev->pos(); }
    void SetPosition(int64_t p)
    {
        // A position past the end is allowed; reads there give nothing.
        if (p < 0) p = 0;
        // A memory buffer stops at its end: with 10 bytes, a request for 50 leaves the position at
        // 10. This keeps a mere seek from enlarging the buffer, as a writable QBuffer may do when
        // it is moved past its end. A file gets the position as requested.
        if (p > m_dev->size() && Buffer()) {
            m_dev->seek(m_dev->size());
            return;
        }
        m_dev->seek(p);
    }
    void SetSize(int64_t n)
    {
        if (n < 0) n = 0;
        if (QBuffer* b = Buffer()) {
            // The byte array is resized behind the buffer's back, which leaves its position
            // unchanged, so the position is brought within the new size. From 100 bytes at
            // position 80, a new size of 50 moves it to 50; a size of 90 leaves it at 80.
            const qint64 pos = b->pos();
            b->buffer().resize(int(n));
            b->seek(std::min<qint64>(pos, n));
        } else if (QFile* f = File()) {
            if (!f->resize(n)) throw EInOutError(QStringLiteral("Stream size change error: %1").arg(f->errorString()));
        }
    }
    QByteArray Read(int64_t count)
    {
        if (count <= 0) return QByteArray();
        // May return fewer bytes than asked for. The end of the data and a device error both show
        // as an empty array, so callers that need an exact count compare sizes themselves.
        return m_dev->read(count);
    }
    int64_t Write(const QByteArray& bytes)
    {
        // Writes at the current position and moves it on by the bytes written, overwriting what is
        // there and extending the device at its end.
        if (bytes.isEmpty()) return 0;
        const qint64 n = m_dev->write(bytes);
        if (n < 0) throw EInOutError(QStringLiteral("Stream write error: %1").arg(m_dev->errorString()));
        return n;
    }

private:
    QString m_cls;
    std::unique_ptr<QIODevice> m_dev;
};

std::unique_ptr<QIODevice> memoryDevice(const QByteArray& initial = QByteArray())
{
    auto b = std::make_unique<QBuffer>();
    // The data has to be set before open, because QBuffer refuses setData while it is open.
    // Opening leaves the position at 0, so initial bytes can be read at once, and a first write
    // goes over them.
    b->setData(initial);
    b->open(QIODevice::ReadWrite);
    return b;
}

// fmCreate, fmOpenRead/Write/ReadWrite (the share modes are accepted and ignored:
// the platform's file locks do not apply).
std::unique_ptr<QIODevice> fileDevice(const QString& name, int64_t mode)
{
    auto f = std::make_unique<QFile>(name);
    QIODevice::OpenMode m;
    // Create is tested first: 0xFFFF & 3 is 3, which would otherwise fall through to read-only. In
    // the other modes the low two bits choose the access, so 0x0042 gives 2, read and write, and
    // the 0x40 is ignored.
    if ((mode & 0xFF00) == 0xFF00) m = QIODevice::ReadWrite | QIODevice::Truncate;  // fmCreate
    else if ((mode & 3) == 1) m = QIODevice::WriteOnly;
    else if ((mode & 3) == 2) m = QIODevice::ReadWrite;
    else m = QIODevice::ReadOnly;
    // QFile creates a missing file when it is opened for writing. This test makes the open modes
    // fail instead, so only create mode brings a new file into being.
    if (!(m & QIODevice::Truncate) && !QFile::exists(name)) throw EFOpenError(QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(name));
    if (!f->open(m)) {
        if (m & QIODevice::Truncate) throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, f->errorString()));
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(name, f->errorString()));
    }
    return f;
}

// Bytes of a buffer: a byte string as it is; a text whose characters are all
// below 256 (#0..#255 built by a device script) byte for byte; any other text
// in the ANSI code page.
QByteArray bytesOf(const Variant& v)
{
    // The choice is made for the text as a whole. U+00E9 alone becomes the byte E9, but a single
    // U+20AC in the same text sends all of it through the code page.
    if (v.Type() != VarType::String) return v.ToBytes();
    const QString t = v.ToString();
    for (QChar c : t)
        if (c.unicode() > 0xFF) return StringToAnsi(t);
    return t.toLatin1();
}

void addStreamClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    CV* s = addClass(map, store, "TStream", "TObject");
    // The test is on the C++ type, so a memory stream made by NewScriptMemoryStream is accepted as
    // well as those created by scripts.
    s->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptStream*>(o) != nullptr; });
    // One handler for the methods of all stream classes, working through TScriptStream without
    // regard to the script class. Which methods a class offers is decided by the registrations
    // further down, where some names are added for memory streams alone.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TScriptStream* st = ObjectAs<TScriptStream>(inst);
        if (n == QLatin1String("SEEK")) {
            const int64_t off = h.GetVParam(0).ToInt64();
            const int origin = h.Count() > 1 ? int(h.GetVParam(1).ToInt64()) : 0;
            // Origin 1 counts from the current position, 2 from the end, and other values from the
            // start. In a stream of 100 bytes, Seek(-10, 2) goes to 90.
            const int64_t base = origin == 1 ? st->Position() : origin == 2 ? st->Size() : 0;
            st->SetPosition(base + off);
            // The position is read back rather than computed, so the script sees the effect of
            // clamping: Seek(-5, 0) returns 0.
            return Variant(st->Position());
        }
        if (n == QLatin1String("READ") || n == QLatin1String("READBUFFER")) {
            const QByteArray b = st->Read(h.GetVParam(1).ToInt64());
            // The var parameter is set before the length is tested. With 3 bytes left and a count
            // of 10, Read returns 3, while ReadBuffer leaves those 3 bytes in the variable and
            // then throws. In both cases the bytes have been consumed.
            h.SetVParam(0, Variant(b));
            if (n == QLatin1String("READBUFFER") && b.size() < h.GetVParam(1).ToInt64()) throw EInOutError(QStringLiteral("Stream read error"));
            return Variant(int(b.size()));
        }
        if (n == QLatin1String("WRITE") || n == QLatin1String("WRITEBUFFER")) {
            QByteArray b = bytesOf(h.GetVParam(0));
            if (h.Count() > 1 && !h.GetVParam(1).IsEmpty()) b.truncate(int(std::max<int64_t>(0, h.GetVParam(1).ToInt64())));
            return Variant(int(st->Write(b)));
        }
        // The count is in bytes, taken before the code page conversion, and reaching the end early
        // just gives a shorter string.
        if (n == QLatin1String("READSTRING")) return Variant(AnsiToString(st->Read(h.GetVParam(0).ToInt64())));
        if (n == QLatin1String("WRITESTRING")) {
            // No length is stored with the text, so whoever reads it back has to know the number
            // of bytes.
            st->Write(StringToAnsi(h.ParamStr(0)));
            return Variant();
        }
        if (n == QLatin1String("COPYFROM")) {
            // The cast gives null both for nil and for an object that is not a script stream, so
            // both end in the same error.
            auto* src = dynamic_cast<TScriptStream*>(h.ParamObject(0));
            if (!src) NilObjectError();
            int64_t count = h.GetVParam(1).ToInt64();
            // A count of zero or less rewinds the source and takes all of it. A positive count
            // starts at the source's current position, so successive calls can copy one piece
            // after another.
            if (count <= 0) {
                // The whole source from its start.
                src->SetPosition(0);
                count = src->Size();
            }
            int64_t done = 0;
            while (done < count) {
                // Copying in pieces of at most 1 MiB bounds the memory used: 2.5 MiB go over as 1,
                // 1 and 0.5.
                const QByteArray chunk = src->Read(std::min<int64_t>(count - done, 1 << 20));
                // The source ended before count was reached. The pieces copied so far stay in the
                // target, and both positions have moved.
                if (chunk.isEmpty()) throw EInOutError(QStringLiteral("Stream read error"));
                st->Write(chunk);
                done += chunk.size();
            }
            return Variant(done);
        }
        if (n == QLatin1String("LOADFROMFILE") || n == QLatin1String("LOADFROMSTREAM")) {
            // The new content is read completely before the target is emptied. A file that cannot
            // be opened thus leaves the old content in place, and loading a stream from itself
            // works, since data is already a copy.
            QByteArray data;
            if (n == QLatin1String("LOADFROMFILE")) {
                QFile f(h.ParamStr(0));
                if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(h.ParamStr(0), f.errorString()));
                data = f.readAll();
            } else {
                auto* src = dynamic_cast<TScriptStream*>(h.ParamObject(0));
                if (!src) NilObjectError();
                // Loading ignores the source's position and takes it from the start; afterwards
                // the source stands at its end.
                src->SetPosition(0);
                data = src->Read(src->Size());
            }
            // Emptying first removes any old tail that a shorter load would leave behind. The last
            // step rewinds, so the script can read the loaded data at once.
            st->SetSize(0);
            st->SetPosition(0);
            st->Write(data);
            st->SetPosition(0);
            return Variant();
        }
        if (n == QLatin1String("SAVETOFILE") || n == QLatin1String("SAVETOSTREAM")) {
            // Saving covers the whole stream from the start, wherever the position is. The
            // position is put back before the output is touched, so it is also kept when the
            // output fails.
            const int64_t keep = st->Position();
            st->SetPosition(0);
            const QByteArray data = st->Read(st->Size());
            st->SetPosition(keep);
            if (n == QLatin1String("SAVETOFILE")) {
                QFile f(h.ParamStr(0));
                // A write that takes fewer bytes than data holds counts as a failure too. By then
                // the target file has already been truncated.
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
                    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(h.ParamStr(0), f.errorString()));
            } else {
                auto* dst = dynamic_cast<TScriptStream*>(h.ParamObject(0));
                if (!dst) NilObjectError();
                // Goes in at the target's current position, without rewinding or emptying it, so
                // several streams can be saved one after another into the same target.
                dst->Write(data);
            }
            return Variant();
        }
        if (n == QLatin1String("CLEAR")) {
            st->SetSize(0);
            st->SetPosition(0);
            return Variant();
        }
        if (n == QLatin1String("SETSIZE")) {
            st->SetSize(h.GetVParam(0).ToInt64());
            return Variant();
        }
        return Variant();
    };
    // Each text gives the signature scripts see. Its name in upper case needs a branch in the
    // handler, otherwise a call does nothing and returns an empty value.
    for (const char* d : {"function Seek(Offset: Int64; Origin: Word = 0): Int64", "function Read(var Buffer: string; Count: Integer): Integer",
                          "function Write(const Buffer: string; Count: Integer = -1): Integer", "procedure ReadBuffer(var Buffer: string; Count: Integer)",
                          "procedure WriteBuffer(const Buffer: string; Count: Integer = -1)", "function CopyFrom(Source: TStream; Count: Int64): Int64",
                          "function ReadString(Count: Integer): string", "procedure WriteString(const S: string)", "procedure SetSize(NewSize: Int64)"})
        s->AddMethod(QString::fromLatin1(d), method);
    s->AddProperty(QStringLiteral("Position"), QStringLiteral("Int64"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TScriptStream>(i)->Position()); },
                   [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TScriptStream>(i)->SetPosition(v.ToInt64()); });
    s->AddProperty(QStringLiteral("Size"), QStringLiteral("Int64"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TScriptStream>(i)->Size()); },
                   [](TObject* i, CV*, const QString&, const Variant& v) { ObjectAs<TScriptStream>(i)->SetSize(v.ToInt64()); });

    CV* hs = addClass(map, store, "THandleStream", "TStream");
    hs->AddConstructor(QStringLiteral("constructor Create(AHandle: THandle)"), [](TObject*, CV*, const QString&, H& h) -> Variant {
        // Over a handle the caller opened (FileOpen): bytes pass as they are;
        // the handle stays the caller's to close.
        auto f = std::make_unique<QFile>();
        // Unbuffered keeps Qt from reading ahead or holding writes back, so the handle's position
        // and data stay in step for a caller who goes on using the handle directly.
        if (!f->open(int(h.GetVParam(0).ToInt64()), QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            throw EInOutError(QStringLiteral("Invalid stream handle"));
        return Variant::FromObject(new TScriptStream(QStringLiteral("THandleStream"), std::move(f)));
    });
    hs->AddProperty(QStringLiteral("Handle"), QStringLiteral("THandle"), [](TObject* i, CV*, const QString&) -> Variant {
        QFile* f = ObjectAs<TScriptStream>(i)->File();
        // Gives -1 when the device is not a file.
        return Variant(int64_t(f ? f->handle() : -1));
    });
    CV* fst = addClass(map, store, "TFileStream", "THandleStream");
    fst->AddConstructor(QStringLiteral("constructor Create(const FileName: string; Mode: Word)"), [](TObject*, CV*, const QString&, H& h) -> Variant {
        return Variant::FromObject(new TScriptStream(QStringLiteral("TFileStream"), fileDevice(h.ParamStr(0), h.GetVParam(1).ToInt64())));
    });
    fst->AddProperty(QStringLiteral("FileName"), QStringLiteral("string"), [](TObject* i, CV*, const QString&) -> Variant {
        QFile* f = ObjectAs<TScriptStream>(i)->File();
        return Variant(f ? f->fileName() : QString());
    });
    CV* cms = addClass(map, store, "TCustomMemoryStream", "TStream");
    // Saving is registered from this class down and loading just for TMemoryStream, though the
    // handler itself would run either on any script stream.
    cms->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), method);
    cms->AddMethod(QStringLiteral("procedure SaveToFile(const FileName: string)"), method);
    CV* ms = addClass(map, store, "TMemoryStream", "TCustomMemoryStream");
    ms->AddConstructor(QStringLiteral("constructor Create"), [](TObject*, CV*, const QString&, H&) -> Variant {
        return Variant::FromObject(new TScriptStream(QStringLiteral("TMemoryStream"), memoryDevice()));
    });
    for (const char* d : {"procedure LoadFromStream(Stream: TStream)", "procedure LoadFromFile(const FileName: string)", "procedure Clear"}) ms->AddMethod(QString::fromLatin1(d), method);
    CV* ss = addClass(map, store, "TStringStream", "TStream");
    ss->AddConstructor(QStringLiteral("constructor Create(const AString: string = '')"), [](TObject*, CV*, const QString&, H& h) -> Variant {
        // The text becomes bytes by the rules of bytesOf, and the position starts at 0: the first
        // write overwrites the initial string instead of appending to it.
        return Variant::FromObject(new TScriptStream(QStringLiteral("TStringStream"), memoryDevice(bytesOf(h.GetVParam(0)))));
    });
    ss->AddProperty(QStringLiteral("DataString"), QStringLiteral("string"), [](TObject* i, CV*, const QString&) -> Variant {
        QBuffer* b = ObjectAs<TScriptStream>(i)->Buffer();
        // Returns the entire buffer, whatever the position is, and does not move it.
        return Variant(b ? AnsiToString(b->data()) : QString());
    });
    s->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TScriptStream*>(o) != nullptr; });
}

// ---- ini files ------------------------------------------------------------

void addIniClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    CV* c = addClass(map, store, "TCustomIniFile", "TObject");
    c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TCustomIniFile*>(o) != nullptr; });
    // Shared handler of the ini classes. It prepares the section and key that most methods begin
    // with, then chooses by name. Reads and tests return their result directly; writes and list
    // calls run on to the empty Variant at the end.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TCustomIniFile* ini = ObjectAs<TCustomIniFile>(inst);
        // These calls have a list as their first parameter, so it must not be read as a section
        // name. UPDATEFILE has no parameters at all, which is why it is excluded on the next line.
        const bool listFirst = n == QLatin1String("READSECTIONS") || n == QLatin1String("GETSTRINGS") || n == QLatin1String("SETSTRINGS");
        const QString sec = listFirst || n == QLatin1String("UPDATEFILE") ? QString() : h.ParamStr(0);
        // The second parameter may be absent, as in SectionExists, or a list, as in ReadSection;
        // in both cases the key stays empty and the branch does not use it.
        const QString key = h.Count() > 1 && !h.GetVParam(1).IsObject() ? h.ParamStr(1) : QString();
        // In this and the following reads the third parameter is the default. It is converted to
        // the type of the call beforehand, whether the key exists or not.
        if (n == QLatin1String("READSTRING")) return Variant(ini->ReadString(sec, key, h.ParamStr(2)));
        if (n == QLatin1String("READINTEGER")) return Variant(ini->ReadInteger(sec, key, h.GetVParam(2).ToInt()));
        if (n == QLatin1String("READINT64")) return Variant(ini->ReadInt64(sec, key, h.GetVParam(2).ToInt64()));
        if (n == QLatin1String("READBOOL")) return Variant(ini->ReadBool(sec, key, h.GetVParam(2).ToBool()));
        if (n == QLatin1String("READFLOAT")) return Variant(ini->ReadFloat(sec, key, h.GetVParam(2).ToDouble()));
        if (n == QLatin1String("READDATETIME")) return Variant::FromDateTime(ini->ReadDateTime(sec, key, h.GetVParam(2).ToDateTime()));
        if (n == QLatin1String("READDATE")) return Variant::FromDateTime(ini->ReadDate(sec, key, h.GetVParam(2).ToDateTime()));
        if (n == QLatin1String("READTIME")) return Variant::FromDateTime(ini->ReadTime(sec, key, h.GetVParam(2).ToDateTime()));
        if (n == QLatin1String("WRITESTRING")) ini->WriteString(sec, key, h.ParamStr(2));
        else if (n == QLatin1String("WRITEINTEGER")) ini->WriteInteger(sec, key, h.GetVParam(2).ToInt());
        else if (n == QLatin1String("WRITEINT64")) ini->WriteInt64(sec, key, h.GetVParam(2).ToInt64());
        else if (n == QLatin1String("WRITEBOOL")) ini->WriteBool(sec, key, h.GetVParam(2).ToBool());
        else if (n == QLatin1String("WRITEFLOAT")) ini->WriteFloat(sec, key, h.GetVParam(2).ToDouble());
        else if (n == QLatin1String("WRITEDATETIME")) ini->WriteDateTime(sec, key, h.GetVParam(2).ToDateTime());
        else if (n == QLatin1String("WRITEDATE")) ini->WriteDate(sec, key, h.GetVParam(2).ToDateTime());
        else if (n == QLatin1String("WRITETIME")) ini->WriteTime(sec, key, h.GetVParam(2).ToDateTime());
        else if (n == QLatin1String("SECTIONEXISTS")) return Variant(ini->SectionExists(sec));
        else if (n == QLatin1String("VALUEEXISTS")) return Variant(ini->ValueExists(sec, key));
        else if (n == QLatin1String("ERASESECTION")) ini->EraseSection(sec);
        else if (n == QLatin1String("DELETEKEY")) ini->DeleteKey(sec, key);
        else if (n == QLatin1String("UPDATEFILE")) ini->UpdateFile();
        else if (n == QLatin1String("READSECTIONS") || n == QLatin1String("READSECTION") || n == QLatin1String("READSECTIONVALUES")) {
            // ReadSections has its list in first place; the other two have the section before it.
            // The script supplies the list and it is filled in place, so nothing new is allocated
            // here for the script to free.
            auto* list = dynamic_cast<TStrings*>(h.ParamObject(n == QLatin1String("READSECTIONS") ? 0 : 1));
            if (!list) NilObjectError();
            if (n == QLatin1String("READSECTIONS")) ini->ReadSections(*list);
            else if (n == QLatin1String("READSECTION")) ini->ReadSection(sec, *list);
            else ini->ReadSectionValues(sec, *list);
        } else if (n == QLatin1String("GETSTRINGS") || n == QLatin1String("SETSTRINGS")) {
            // These two need the in-memory class, so they are registered for TMemIniFile alone and
            // not for the common base.
            auto* mem = ObjectAs<TMemIniFile>(inst);
            auto* list = dynamic_cast<TStrings*>(h.ParamObject(0));
            if (!list) NilObjectError();
            if (n == QLatin1String("GETSTRINGS")) mem->GetStrings(*list);
            else mem->SetStrings(*list);
        }
        return Variant();
    };
    for (const char* d : {"function ReadString(const Section, Ident, Default: string): string", "function ReadInteger(const Section, Ident: string; Default: Integer): Integer",
                          "function ReadInt64(const Section, Ident: string; Default: Int64): Int64", "function ReadBool(const Section, Ident: string; Default: Boolean): Boolean",
                          "function ReadFloat(const Section, Ident: string; Default: Double): Double",
                          "function ReadDateTime(const Section, Ident: string; Default: TDateTime): TDateTime",
                          "function ReadDate(const Section, Ident: string; Default: TDateTime): TDateTime",
                          "function ReadTime(const Section, Ident: string; Default: TDateTime): TDateTime",
                          "procedure WriteString(const Section, Ident, Value: string)", "procedure WriteInteger(const Section, Ident: string; Value: Integer)",
                          "procedure WriteInt64(const Section, Ident: string; Value: Int64)", "procedure WriteBool(const Section, Ident: string; Value: Boolean)",
                          "procedure WriteFloat(const Section, Ident: string; Value: Double)", "procedure WriteDateTime(const Section, Ident: string; Value: TDateTime)",
                          "procedure WriteDate(const Section, Ident: string; Value: TDateTime)", "procedure WriteTime(const Section, Ident: string; Value: TDateTime)",
                          "function SectionExists(const Section: string): Boolean", "function ValueExists(const Section, Ident: string): Boolean",
                          "procedure EraseSection(const Section: string)", "procedure DeleteKey(const Section, Ident: string)", "procedure UpdateFile",
                          "procedure ReadSections(Strings: TStrings)", "procedure ReadSection(const Section: string; Strings: TStrings)",
                          "procedure ReadSectionValues(const Section: string; Strings: TStrings)"})
        c->AddMethod(QString::fromLatin1(d), method);
    // No setter is given, so the file name is fixed by the constructor.
    c->AddProperty(QStringLiteral("FileName"), QStringLiteral("string"), [](TObject* i, CV*, const QString&) -> Variant { return Variant(ObjectAs<TCustomIniFile>(i)->FileName()); });
    CV* ini = addClass(map, store, "TIniFile", "TCustomIniFile");
    ini->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TIniFile*>(o) != nullptr; });
    ini->AddConstructor(QStringLiteral("constructor Create(const FileName: string)"), [](TObject*, CV*, const QString&, H& h) -> Variant {
        return Variant::FromObject(new TIniFile(h.ParamStr(0)));
    });
    CV* mem = addClass(map, store, "TMemIniFile", "TCustomIniFile");
    mem->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TMemIniFile*>(o) != nullptr; });
    mem->AddConstructor(QStringLiteral("constructor Create(const FileName: string)"), [](TObject*, CV*, const QString&, H& h) -> Variant {
        return Variant::FromObject(new TMemIniFile(h.ParamStr(0)));
    });
    mem->AddMethod(QStringLiteral("procedure GetStrings(List: TStrings)"), method);
    mem->AddMethod(QStringLiteral("procedure SetStrings(List: TStrings)"), method);
}

}  // namespace

// Adds the groups to the tables the caller passes in. TObject, the root that each group names as
// its parent, is not added here. TPersistent gets a name and a parent but no members or
// constructor.
void InitStreamClasses(QHash<QString, CV*>& map, std::vector<std::unique_ptr<CV>>& store)
{
    addClass(map, store, "TPersistent", "TObject");
    addListClasses(map, store);
    addStreamClasses(map, store);
    addIniClasses(map, store);
}

}  // namespace fs

// Lets C++ code outside the namespace hand bytes to a script as a TMemoryStream positioned at 0.
// Nothing here keeps the pointer, so the caller has to delete the object or pass it to an owner.
TObject* NewScriptMemoryStream(const QByteArray& Bytes)
{
    return new fs::TScriptStream(QStringLiteral("TMemoryStream"), fs::memoryDevice(Bytes));
}

// Returns false for null or for an object that is not a script list. Unlike a script's Add, it
// does not call DisownObject: if the list owns its objects it will delete Item, so the caller must
// see to it that nobody else does. A null Item is stored as a nil reference.
bool AddToScriptList(TObject* List, TObject* Item)
{
    auto* l = dynamic_cast<fs::TScriptList*>(List);
    if (!l) return false;
    l->Items.push_back(Variant::FromObject(Item));
    return true;
}

// True for TList and TObjectList alike, and false for null.
bool IsScriptList(TObject* List) { return dynamic_cast<fs::TScriptList*>(List) != nullptr; }
