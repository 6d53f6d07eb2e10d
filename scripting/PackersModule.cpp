// Archives for scripts: zlib streams, zip and the other archive kinds of the
// core (libzip, libarchive), 7z, and the CAB reader. Entry names never leave
// the target folder: the core's extraction refuses them before writing.
#include "core/DateTime.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "core/Zip.h"
#include "core/ZipKit.h"
#include "scripting/FormatsModules.h"
#include "scripting/Script.h"
#include "scripting/ModuleArgs.h"
#include "scripting/ScriptImpl.h"
#include "scripting/SynapseModule.h"
#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>

namespace {

// Registers a script module whose free functions and classes hand archive work to the core. Calls
// arrive as an upper-case name with a parameter helper; a chain of comparisons picks the core
// function, and the parameter positions have to agree with the declarations registered by the
// module's constructor. Stream archives are read whole into memory, worked on there and written
// back only after the core call has returned. Core errors are rethrown with the archive's name in
// front, while bad parameters raise script errors.
const QString kPackersModule = QStringLiteral("TCallMethodPackers");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// The whole content of a stream (its position is kept).
QByteArray ReadAll(QIODevice* d)
{
    // The read starts at 0 wherever the script left the stream, and the old position is put back
    // afterwards. Callers thus see the complete archive or source without moving the script's own
    // position.
    const qint64 pos = d->pos();
    d->seek(0);
    QByteArray b = d->readAll();
    d->seek(pos);
    return b;
}

// Writes at the stream's position.
void Append(QIODevice* d, const QByteArray& b)
{
    // An empty array is skipped, so an empty result is no error. A short write counts as a failure
    // just like a refused one, since the returned count is compared with the full size. On success
    // the position ends up behind the written bytes.
    if (!b.isEmpty() && d->write(b) != b.size()) throw EInOutError(QStringLiteral("Ошибка записи в поток: %1").arg(d->errorString()));
}

// Puts the archive's new bytes in place of the stream's content, positioned at the end.
void Replace(QIODevice* d, const QByteArray& b)
{
    // Writing from 0 overwrites the old bytes but does not shorten the stream, so the cut comes
    // afterwards. With 100 old bytes and 60 new ones, bytes 0 to 59 are written and the size is
    // then set to 60; without the cut, 40 bytes of the old archive would follow the new one.
    d->seek(0);
    Append(d, b);
    if (auto* f = dynamic_cast<QFileDevice*>(d)) f->resize(b.size());
    else if (auto* buf = dynamic_cast<QBuffer*>(d)) buf->buffer().resize(b.size());
}

// Copies a script's string list so that the core gets plain Qt strings. Positions count from 0
// here and from 1 in the message, so i = 1 is reported as parameter 2. A null object fails the
// cast and ends in the same error as an object of another class.
QStringList ListArg(H& h, int i)
{
    auto* l = dynamic_cast<TStrings*>(h.ParamObject(i));
    if (!l) throw EScriptError(QStringLiteral("Параметр %1 должен быть списком строк (TStrings)").arg(i + 1));
    QStringList r;
    for (int k = 0; k < l->Count(); ++k) r << l->Get(k);
    return r;
}

// The stream kinds of the core; spanned and self-extracting archives are not made or read from streams.
TAbArchiveType TypeArg(H& h, int i)
{
    // An omitted or empty argument means atZip. The script passes the enum as a number, so the
    // names registered for TAbArchiveType must stay in the order of the core's enum. atUnknown
    // gets through and is left to the core.
    const int t = i < h.Count() && !h.GetVParam(i).IsEmpty() ? AsInteger(h.GetVParam(i)) : int(atZip);
    if (t < atUnknown || t > atBzippedTar || t == atSpannedZip || t == atSelfExtZip) throw EScriptError(QStringLiteral("Тип архива не поддерживается"));
    return TAbArchiveType(t);
}

// Unlike TypeArg, a number out of range is not refused but moved to the nearest level: 7 becomes 3
// and -1 becomes 0. An omitted or empty argument gives clDefault.
TCompressionLevel LevelArg(H& h, int i)
{
    const int l = i < h.Count() && !h.GetVParam(i).IsEmpty() ? AsInteger(h.GetVParam(i)) : int(TCompressionLevel::clDefault);
    return TCompressionLevel(std::clamp(l, 0, 3));
}

// Str, Bool and Int read trailing parameters that a script may leave out. The count is checked
// first, so a position past the end is never asked for and gives an empty string, the stated
// default or 0.
QString Str(H& h, int i) { return i < h.Count() ? h.ParamStr(i) : QString(); }
bool Bool(H& h, int i, bool def) { return i < h.Count() ? AsBoolean(h.GetVParam(i), def) : def; }
int64_t Int(H& h, int i) { return i < h.Count() ? AsInt64(h.GetVParam(i)) : 0; }

// Declared ahead because packersFunctions, which wraps it in the error handling, is defined first.
Variant PackersModuleCall(const QString& n, H& h);

// An archive error names the archive (the file, or "поток" for a stream).
[[noreturn]] void ArchiveError(const EZipError& e, const QString& archive)
{
    // A text that already starts with the archive prefix is passed on as it is, so the prefix is
    // not put there twice. Otherwise the message "X" for a.zip becomes "Ошибка архива: a.zip: X".
    // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    QString text = e.Message();
    if (text.startsWith(QLatin1String("Ошибка архива"))) throw EZipError(text);
    throw EZipError(QStringLiteral("Ошибка архива: %1: %2").arg(archive, text));
}

// The callback behind each free function of the module. It adds only the error context, and the
// work is done in PackersModuleCall.
Variant packersFunctions(TObject*, CV*, const QString& n, H& h)
{
    try {
        return PackersModuleCall(n, h);
    } catch (const EZipError& e) {
        // In these functions the archive, or the zlib input, is parameter 0: an object there means
        // a stream, otherwise the parameter is the file name to show. Errors of other kinds, such
        // as those of ListArg, are not caught here and keep their own text.
        ArchiveError(e, h.ParamObject(0) ? QStringLiteral("поток") : h.ParamStr(0));
    }
}

// Branches with a result return at once; the procedures run down the later chain to the shared
// empty result at the end. A new function needs both a branch here, with its name in capitals, and
// a declaration in the constructor.
Variant PackersModuleCall(const QString& n, H& h)
{
    if (n == QLatin1String("ZLIBCOMPRESS") || n == QLatin1String("ZLIBDECOMPRESS")) {
        // The input is taken from its beginning whatever its position, but the output is written
        // at the current position of the second stream. That stream is neither rewound nor cut, so
        // bytes in front of the position stay.
        const QByteArray in = ReadAll(ScriptStreamArg(h, 0));
        QByteArray out;
        // Only compression has a level, as the third parameter; decompression takes just the two
        // streams.
        if (n == QLatin1String("ZLIBCOMPRESS")) CompressStream(in, out, LevelArg(h, 2));
        else DecompressStream(in, out);
        Append(ScriptStreamArg(h, 1), out);
        return Variant();
    }
    // Extracting everything is the masked extraction with "*.*" and no exclusion mask. A null data
    // pointer goes with a file name; the stream variants do the reverse and pass an empty name
    // with a pointer to the bytes.
    if (n == QLatin1String("ZIPEXTRACTALL")) return ZipExtract(h.ParamStr(0), nullptr, h.ParamStr(1), QStringLiteral("*.*"));
    if (n == QLatin1String("ZIPEXTRACTALLL")) {
        const QByteArray z = ReadAll(ScriptStreamArg(h, 0));
        return ZipExtract(QString(), &z, h.ParamStr(1), QStringLiteral("*.*"), QString(), TypeArg(h, 2));
    }
    if (n == QLatin1String("ZIPEXTRACTALLSL")) {
        const QByteArray z = ReadAll(ScriptStreamArg(h, 0));
        TObject* list = h.ParamObject(1);
        // The list is checked before anything is unpacked, so a wrong object costs no extraction.
        if (!IsScriptList(list)) throw EScriptError(QStringLiteral("Параметр 2 должен быть списком (TObjectList)"));
        // The list owns one memory stream per item (an object list frees them with itself).
        TZipStreamList items;
        // Everything is unpacked into a local list first. If the core throws halfway, the script's
        // list has not been touched and no stream has been created.
        const QString names = ZipExtractAllSL(QString(), &z, items, TypeArg(h, 2));
        for (const auto& it : items) AddToScriptList(list, NewScriptMemoryStream(it->Data));
        return names;
    }
    // An omitted mask goes to the core as an empty string and is not turned into "*.*" here. The
    // exclusion mask is handled in the same way.
    if (n == QLatin1String("ZIPEXTRACT")) return ZipExtract(h.ParamStr(0), nullptr, h.ParamStr(1), Str(h, 2), Str(h, 3));
    if (n == QLatin1String("ZIPEXTRACTS")) {
        const QByteArray z = ReadAll(ScriptStreamArg(h, 0));
        return ZipExtract(QString(), &z, h.ParamStr(1), Str(h, 2), Str(h, 3), TypeArg(h, 4));
    }
    if (n == QLatin1String("ZIPEXTRACTFS") || n == QLatin1String("ZIPEXTRACTSS")) {
        // The entry is unpacked into memory and reaches the script's stream only when the core
        // reports success. On False, as on an exception, the target stream keeps its content and
        // position.
        QByteArray out;
        bool ok;
        // The file variant has no archive type parameter. For the stream variant the type follows
        // the entry name, hence position 3.
        if (n == QLatin1String("ZIPEXTRACTFS")) ok = ZipExtractFS(h.ParamStr(0), out, Str(h, 2));
        else ok = ZipExtractSS(ReadAll(ScriptStreamArg(h, 0)), out, Str(h, 2), TypeArg(h, 3));
        if (ok) Append(ScriptStreamArg(h, 1), out);
        return ok;
    }
    if (n == QLatin1String("ZIPADD")) ZipAdd(h.ParamStr(0), h.ParamStr(1), Str(h, 2), Bool(h, 3, false));
    else if (n == QLatin1String("ZIPADDL")) ZipAddL(h.ParamStr(0), nullptr, ListArg(h, 1), Str(h, 2), Bool(h, 3, false), atZip);
    else if (n == QLatin1String("ZIPADDFS")) {
        // The base directory is put in front of the entry name here: base "docs" and name "a.txt"
        // are stored as "docs/a.txt". Without a base the name is used alone, so that it does not
        // begin with a slash. The other file variants pass the base on to the core as a separate
        // argument.
        const QString base = Str(h, 3);
        const QString name = base.isEmpty() ? h.ParamStr(2) : base + u'/' + h.ParamStr(2);
        ZipAddStream(h.ParamStr(0), nullptr, ReadAll(ScriptStreamArg(h, 1)), name, atZip);
    } else if (n == QLatin1String("ZIPADDSS")) {
        QIODevice* zip = ScriptStreamArg(h, 0);
        QIODevice* src = ScriptStreamArg(h, 1);
        // InitSourceStream: the whole source; otherwise from its position on.
        const QByteArray data = Bool(h, 3, true) ? ReadAll(src) : src->readAll();
        // The core changes z in place. The archive stream is rewritten only after ZipAddStream has
        // returned, so a failed addition leaves the script's archive as it was. The other stream
        // additions below keep the same order of read, change and replace.
        QByteArray z = ReadAll(zip);
        ZipAddStream(QString(), &z, data, h.ParamStr(2), TypeArg(h, 4));
        Replace(zip, z);
    } else if (n == QLatin1String("ZIPADDSF") || n == QLatin1String("ZIPADDSFL")) {
        QIODevice* zip = ScriptStreamArg(h, 0);
        QByteArray z = ReadAll(zip);
        // Both calls work on the same in-memory copy and differ only in the source: one string
        // with file names, or a string list.
        if (n == QLatin1String("ZIPADDSF")) ZipAddSF(z, h.ParamStr(1), Str(h, 2), Bool(h, 3, false), TypeArg(h, 4));
        else ZipAddL(QString(), &z, ListArg(h, 1), Str(h, 2), Bool(h, 3, false), TypeArg(h, 4));
        Replace(zip, z);
    } else if (n == QLatin1String("ZIPADDDIR")) ZipAddDir(h.ParamStr(0), nullptr, h.ParamStr(1), Str(h, 2), Str(h, 3), Str(h, 4), atZip);
    else if (n == QLatin1String("ZIPADDDIRS")) {
        QIODevice* zip = ScriptStreamArg(h, 0);
        QByteArray z = ReadAll(zip);
        // The type is at position 5 because the base directory and the two masks come before it.
        // The file variant above has no such parameter and is fixed to atZip.
        ZipAddDir(QString(), &z, h.ParamStr(1), Str(h, 2), Str(h, 3), Str(h, 4), TypeArg(h, 5));
        Replace(zip, z);
    } else if (n == QLatin1String("SEVENZIPADD"))
        SevenZipAdd(h.ParamStr(0), h.ParamStr(1), Str(h, 2), Int(h, 3), Str(h, 4), Int(h, 5), unsigned(Int(h, 6)), unsigned(Int(h, 7)));
    else if (n == QLatin1String("SEVENZIPADDL"))
        SevenZipAddL(h.ParamStr(0), ListArg(h, 1), Str(h, 2), Int(h, 3), Str(h, 4), Int(h, 5), unsigned(Int(h, 6)), unsigned(Int(h, 7)));
    else if (n == QLatin1String("SEVENZIPADDDIR"))
        SevenZipAddDir(h.ParamStr(0), h.ParamStr(1), Str(h, 2), Str(h, 3), Str(h, 4), Int(h, 5), Str(h, 6), Int(h, 7), unsigned(Int(h, 8)),
                       unsigned(Int(h, 9)));
    else if (n == QLatin1String("SEVENZIPEXTRACT")) return SevenZipExtract(h.ParamStr(0), h.ParamStr(1), Str(h, 2), Str(h, 3), Str(h, 4));
    else RaiseMethodNotFound(kPackersModule, QString(), n);
    // The common result of the procedures, which have no value to give back.
    return Variant();
}

// The CAB reader over the core's archive extraction.
class TJvCABFile : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TJvCABFile"); }
    // Assigning the name only stores the text. The archive is first touched by an extraction call,
    // so a missing or damaged file shows up there and not at the assignment.
    QString FileName;
};

Variant CabMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // The constructor has to be handled before the instance check, because there is no TJvCABFile
    // to work on yet.
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TJvCABFile);
    // A null pointer and an object of another class both give null from the cast, so one check
    // covers them. The kit and item callbacks below start in the same way.
    auto* c = dynamic_cast<TJvCABFile*>(inst);
    if (!c) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    try {
        if (n == QLatin1String("EXTRACTALL")) {
            // The names returned by the core are not used: True means that the extraction ended
            // without an exception. A core failure leaves through the handler below and not as
            // False.
            ZipExtract(c->FileName, nullptr, h.ParamStr(0), QString(), QString(), atCab);
            return true;
        }
        // The script passes the file name first and the folder second, while the core wants the
        // folder before the mask, so the positions are crossed. An empty result, meaning that
        // nothing was extracted, becomes False.
        if (n == QLatin1String("EXTRACTFILE")) return !ZipExtract(c->FileName, nullptr, h.ParamStr(1), h.ParamStr(0), QString(), atCab).isEmpty();
    } catch (const EZipError& e) {
        ArchiveError(e, c->FileName);
    }
    return Variant::Null();
}

Variant ZlibMultipleMethods(TObject*, CV*, const QString& n, H&)
{
    // Creating the object is refused with an error, so no instance comes from here. The other
    // registered methods of the class share this callback and would answer Null.
    if (n == QLatin1String("CREATE")) throw EScriptError(QStringLiteral("TJvZlibMultiple не поддерживается"));
    return Variant::Null();
}

// The zip kit and its items over the core's kit; the items belong to the kit.
Variant KitMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // As with the CAB reader, creation comes before the instance check.
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TAbZipKit);
    auto* k = dynamic_cast<TAbZipKit*>(inst);
    if (!k) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    // Fetches an archive item parameter for Move and Replace. The check is made here so that the
    // kit does not get a null item or an object of another class.
    auto item = [&](int i) {
        auto* it = dynamic_cast<TAbArchiveItem*>(h.ParamObject(i));
        if (!it) throw EScriptError(QStringLiteral("Параметр %1 должен быть элементом архива (TAbArchiveItem)").arg(i + 1));
        return it;
    };
    // Only FindFile and the item access return a value from inside the chain; the other calls end
    // at the common empty result. Core errors raised by any of them get the kit's current file
    // name.
    try {
        if (n == QLatin1String("OPENARCHIVE")) k->OpenArchive(h.ParamStr(0));
        else if (n == QLatin1String("CLOSEARCHIVE")) k->CloseArchive();
        else if (n == QLatin1String("SAVE")) k->Save();
        else if (n == QLatin1String("EXTRACTAT")) k->ExtractAt(AsInteger(h.GetVParam(0)), Str(h, 1));
        else if (n == QLatin1String("EXTRACTFILES")) k->ExtractFiles(h.ParamStr(0));
        else if (n == QLatin1String("EXTRACTFILESEX")) k->ExtractFilesEx(h.ParamStr(0), h.ParamStr(1));
        else if (n == QLatin1String("EXTRACTTAGGEDITEMS")) k->ExtractTaggedItems();
        else if (n == QLatin1String("EXTRACTTOSTREAM")) {
            // The entry is first unpacked into memory, so a failed extraction writes nothing to
            // the script's stream. The bytes then go to the stream's current position.
            QByteArray out;
            k->ExtractToStream(h.ParamStr(0), out);
            Append(ScriptStreamArg(h, 1), out);
        } else if (n == QLatin1String("TESTTAGGEDITEMS")) k->TestTaggedItems();
        else if (n == QLatin1String("ADDFILES")) k->AddFiles(h.ParamStr(0), int(Int(h, 1)));
        else if (n == QLatin1String("ADDFILESEX")) k->AddFilesEx(h.ParamStr(0), h.ParamStr(1), int(Int(h, 2)));
        else if (n == QLatin1String("ADDFROMSTREAM")) k->AddFromStream(h.ParamStr(0), ReadAll(ScriptStreamArg(h, 1)));
        else if (n == QLatin1String("DELETEAT")) k->DeleteAt(AsInteger(h.GetVParam(0)));
        else if (n == QLatin1String("DELETEFILES")) k->DeleteFiles(h.ParamStr(0));
        else if (n == QLatin1String("DELETEFILESEX")) k->DeleteFilesEx(h.ParamStr(0), h.ParamStr(1));
        else if (n == QLatin1String("DELETETAGGEDITEMS")) k->DeleteTaggedItems();
        else if (n == QLatin1String("FRESHENFILES")) k->FreshenFiles(h.ParamStr(0));
        else if (n == QLatin1String("FRESHENFILESEX")) k->FreshenFilesEx(h.ParamStr(0), h.ParamStr(1));
        else if (n == QLatin1String("FRESHENTAGGEDITEMS")) k->FreshenTaggedItems();
        else if (n == QLatin1String("MOVE")) k->Move(item(0), h.ParamStr(1));
        else if (n == QLatin1String("REPLACE")) k->Replace(item(0));
        else if (n == QLatin1String("CLEARTAGS")) k->ClearTags();
        else if (n == QLatin1String("FINDFILE")) return k->FindFile(h.ParamStr(0));
        else if (n == QLatin1String("TAGITEMS")) k->TagItems(h.ParamStr(0));
        else if (n == QLatin1String("UNTAGITEMS")) k->UnTagItems(h.ParamStr(0));
        else if (n == QLatin1String("ITEMS.GET")) return Variant::FromObject(k->Item(AsInteger(h.GetVParam(0))));
        else RaiseMethodNotFound(kPackersModule, QStringLiteral("TAbZipKit"), n);
    } catch (const EZipError& e) {
        ArchiveError(e, k->FileName());
    }
    return Variant();
}

// Both option sets go out as integer masks, the form in which the kit stores them.
Variant KitGet(TObject* inst, CV*, const QString& n)
{
    auto* k = dynamic_cast<TAbZipKit*>(inst);
    if (!k) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    if (n == QLatin1String("SPANNED")) return k->Spanned();
    if (n == QLatin1String("FILENAME")) return k->FileName();
    if (n == QLatin1String("BASEDIRECTORY")) return k->BaseDirectory;
    if (n == QLatin1String("COUNT")) return k->Count();
    if (n == QLatin1String("EXTRACTOPTIONS")) return Variant::FromInt64(k->ExtractOptions);
    if (n == QLatin1String("STOREOPTIONS")) return Variant::FromInt64(k->StoreOptions);
    if (n == QLatin1String("DEFLATIONOPTION")) return k->DeflationOption;
    return Variant();
}

// FileName is more than a stored value: setting it opens the archive, and setting it to an empty
// string closes the open one. The remaining properties just change settings. Spanned and Count
// have no branch because they are registered without a setter.
void KitSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* k = dynamic_cast<TAbZipKit*>(inst);
    if (!k) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    if (n == QLatin1String("FILENAME")) {
        try {
            if (v.ToString().isEmpty()) k->CloseArchive();
            else k->OpenArchive(v.ToString());
        } catch (const EZipError& e) {
            // The message shows the requested name and not the kit's FileName() as in KitMethods,
            // since the requested file is the one that could not be opened.
            ArchiveError(e, v.ToString());
        }
    } else if (n == QLatin1String("BASEDIRECTORY")) k->BaseDirectory = v.ToString();
    else if (n == QLatin1String("EXTRACTOPTIONS")) k->ExtractOptions = int(fs::SetToMask(v));
    else if (n == QLatin1String("STOREOPTIONS")) k->StoreOptions = int(fs::SetToMask(v));
    else if (n == QLatin1String("DEFLATIONOPTION")) k->DeflationOption = AsInteger(v);
}

// Only the three mask comparisons are callable on an item. The class is registered without a
// constructor, so scripts get items from a kit.
Variant ItemMethods(TObject* inst, CV*, const QString& n, H& h)
{
    auto* i = dynamic_cast<TAbArchiveItem*>(inst);
    if (!i) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    if (n == QLatin1String("MATCHESDISKNAME")) return i->MatchesDiskName(h.ParamStr(0));
    if (n == QLatin1String("MATCHESSTOREDNAME")) return i->MatchesStoredName(h.ParamStr(0));
    if (n == QLatin1String("MATCHESSTOREDNAMEEX")) return i->MatchesStoredNameEx(h.ParamStr(0));
    return Variant::Null();
}

Variant ItemGet(TObject* inst, CV*, const QString& n)
{
    auto* i = dynamic_cast<TAbArchiveItem*>(inst);
    if (!i) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    if (n == QLatin1String("ACTION")) return int(i->Action);
    if (n == QLatin1String("COMPRESSEDSIZE")) return Variant::FromInt64(i->CompressedSize);
    if (n == QLatin1String("UNCOMPRESSEDSIZE")) return Variant::FromInt64(i->UncompressedSize);
    // The script type is a signed 32-bit Longint, so the bits are kept and the upper half of the
    // range reads as negative: 0xCBF43926 is seen as -873187034. The setter's cast to uint32_t
    // turns that number back into the same checksum. The file attributes are treated alike.
    if (n == QLatin1String("CRC32")) return int(int32_t(i->CRC32));
    if (n == QLatin1String("DISKFILENAME")) return i->DiskFileName;
    if (n == QLatin1String("DISKPATH")) return i->DiskPath();
    if (n == QLatin1String("EXTERNALFILEATTRIBUTES")) return int(int32_t(i->ExternalFileAttributes));
    if (n == QLatin1String("FILENAME")) return i->FileName;
    if (n == QLatin1String("ISENCRYPTED")) return i->IsEncrypted;
    // Date and time are handed out as the raw packed 16-bit words; LastModTimeAsDateTime is the
    // readable form.
    if (n == QLatin1String("LASTMODFILEDATE")) return int(i->LastModFileDate);
    if (n == QLatin1String("LASTMODFILETIME")) return int(i->LastModFileTime);
    if (n == QLatin1String("STOREDPATH")) return i->StoredPath();
    if (n == QLatin1String("TAGGED")) return i->Tagged;
    if (n == QLatin1String("LASTMODTIMEASDATETIME")) return Variant::FromDateTime(QDateTimeToDateTime(i->LastModTimeAsDateTime()));
    return Variant();
}

// DiskPath and StoredPath have no branch because they are computed by the item and registered as
// read-only.
void ItemSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    auto* i = dynamic_cast<TAbArchiveItem*>(inst);
    if (!i) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    // The number is limited to the enum's range before the cast, so the item never holds an
    // undefined action: -1 becomes 0 and 99 becomes aaStreamAdd.
    if (n == QLatin1String("ACTION")) i->Action = TAbArchiveAction(std::clamp(AsInteger(v), 0, int(aaStreamAdd)));
    else if (n == QLatin1String("COMPRESSEDSIZE")) i->CompressedSize = int32_t(AsInt64(v));
    else if (n == QLatin1String("UNCOMPRESSEDSIZE")) i->UncompressedSize = AsInt64(v);
    else if (n == QLatin1String("CRC32")) i->CRC32 = uint32_t(AsInt64(v));
    else if (n == QLatin1String("DISKFILENAME")) i->DiskFileName = v.ToString();
    else if (n == QLatin1String("EXTERNALFILEATTRIBUTES")) i->ExternalFileAttributes = uint32_t(AsInt64(v) & 0xFFFFFFFF);
    else if (n == QLatin1String("FILENAME")) i->FileName = v.ToString();
    else if (n == QLatin1String("ISENCRYPTED")) i->IsEncrypted = AsBoolean(v);
    else if (n == QLatin1String("LASTMODFILEDATE")) i->LastModFileDate = uint16_t(AsInteger(v));
    else if (n == QLatin1String("LASTMODFILETIME")) i->LastModFileTime = uint16_t(AsInteger(v));
    else if (n == QLatin1String("TAGGED")) i->Tagged = AsBoolean(v);
    else if (n == QLatin1String("LASTMODTIMEASDATETIME")) {
        // Splits the date into the two packed words, which are the item's stored form; there is no
        // separate field for the full value here.
        const QDateTime d = DateTimeToQDateTime(v.ToDateTime());
        // The year since 1980 goes to bits 9 to 15, the month to bits 5 to 8 and the day to bits 0
        // to 4. For 15 March 2024 this is 44 * 512 + 3 * 32 + 15 = 22639. An earlier year is
        // raised to 1980, because a negative difference would spoil the word; month and day stay.
        i->LastModFileDate = uint16_t(((std::max(d.date().year(), 1980) - 1980) << 9) | (d.date().month() << 5) | d.date().day());
        // The hour goes to bits 11 to 15, the minutes to bits 5 to 10 and half the seconds to bits
        // 0 to 4. 14:35:51 gives 14 * 2048 + 35 * 32 + 25 = 29817. Only even seconds can be
        // stored, so 51 reads back as 50.
        i->LastModFileTime = uint16_t((d.time().hour() << 11) | (d.time().minute() << 5) | (d.time().second() / 2));
    }
}

// Constructing the module does all the registration for one script; it has no state of its own.
class TCallMethodPackers : public TfsRTTIModule {
public:
    explicit TCallMethodPackers(TfsScript* s) : TfsRTTIModule(s)
    {
        const QString cat = QStringLiteral("Packers(Kelmor)");
        // Registers a free function with the common callback and category. The texts are read as
        // UTF-8 because the descriptions are Russian; the class declarations below are plain ASCII
        // and use Latin-1.
        auto fn = [&](const char* decl, const char* desc) { s->AddMethod(QString::fromUtf8(decl), packersFunctions, cat, QString::fromUtf8(desc)); };
        // Added only when the script does not know the type yet, so an existing registration is
        // kept. The order gives clNone = 0 to clMax = 3, the range that LevelArg allows, and the
        // type has to exist before the declaration that uses it as a default.
        if (!s->HasType(QStringLiteral("TCompressionLevel"))) s->AddEnum(QStringLiteral("TCompressionLevel"), QStringLiteral("clNone, clFastest, clDefault, clMax"));
        fn("procedure ZLibCompress(const InpStream,OutStream :TStream; Level :TCompressionLevel=clDefault)", "Упаковка потока.");
        fn("procedure ZLibDecompress(const InpStream :TStream; const OutStream :TStream)", "Распаковка потока.");

        CV* cab = s->AddClass(QStringLiteral("TJvCABFile"), QStringLiteral("TComponent"));
        // The constructor and the methods share one callback, which tells them apart by name.
        cab->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), CabMethods);
        cab->AddMethod(QStringLiteral("function ExtractAll(DestPath: string): Boolean"), CabMethods);
        cab->AddMethod(QStringLiteral("function ExtractFile(FileName: string; DestPath: string): Boolean"), CabMethods);
        cab->AddProperty(QStringLiteral("FileName"), QStringLiteral("string"),
                         [](TObject* i, CV*, const QString&) -> Variant { return static_cast<TJvCABFile*>(i)->FileName; },
                         [](TObject* i, CV*, const QString&, const Variant& v) { static_cast<TJvCABFile*>(i)->FileName = v.ToString(); });

        CV* zm = s->AddClass(QStringLiteral("TJvZlibMultiple"), QStringLiteral("TComponent"));
        zm->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), ZlibMultipleMethods);
        for (const char* d : {"function CompressFiles(Files: TStrings): TStream", "function CompressDirectory(Directory: string; Recursive: Boolean): TStream",
                              "procedure DecompressFile(FileName, Directory: string; Overwrite: Boolean; const RelativePaths: Boolean = True)",
                              "procedure ListStoredFiles(FileName : String; FileList : TStrings)",
                              "procedure DecompressStream(Stream: TStream; Directory: string; Overwrite: Boolean; const RelativePaths: Boolean = True)",
                              "procedure StopCompression", "procedure StopDecompression"})
            zm->AddMethod(QString::fromLatin1(d), ZlibMultipleMethods);
        // Both properties read as False, and an assignment is accepted without any effect.
        for (const char* p : {"CompressionPaused", "DeCompressionPaused"})
            zm->AddProperty(QString::fromLatin1(p), QStringLiteral("Boolean"), [](TObject*, CV*, const QString&) -> Variant { return false; },
                            [](TObject*, CV*, const QString&, const Variant&) {});

        // The kit gets the position of the name as a number, so doInvalid is 0 and doNormal is 1.
        // Reordering these names would change the meaning of values already used by scripts.
        s->AddEnum(QStringLiteral("TAbZipDeflationOption"), QStringLiteral("doInvalid, doNormal, doMaximum, doFast, doSuperFast"));
        s->AddEnumSet(QStringLiteral("TAbExtractOptions"), QStringLiteral("eoCreateDirs, eoRestorePath"));
        s->AddEnumSet(QStringLiteral("TAbStoreOptions"), QStringLiteral("soStripDrive, soStripPath, soRemoveDots, soRecurse, soFreshen, soReplace"));
        // ItemGet and ItemSet cast between these positions and TAbArchiveAction, so the list must
        // keep the order of the core's enum and end with aaStreamAdd, the upper limit in ItemSet.
        s->AddEnum(QStringLiteral("TAbArchiveAction"), QStringLiteral("aaFailed, aaNone, aaAdd, aaDelete, aaFreshen, aaMove, aaReplace, aaStreamAdd"));
        CV* item = s->AddClass(QStringLiteral("TAbArchiveItem"), QStringLiteral("TObject"));
        for (const char* d : {"function MatchesDiskName(const FileMask : string) : Boolean", "function MatchesStoredName(const FileMask : string) : Boolean",
                              "function MatchesStoredNameEx(const FileMask : string) : Boolean"})
            item->AddMethod(QString::fromLatin1(d), ItemMethods);
        for (const char* p : {"Action:TAbArchiveAction", "CompressedSize:LongInt", "CRC32:Longint", "DiskFileName:string", "DiskPath:string",
                              "ExternalFileAttributes:LongInt", "FileName:string", "IsEncrypted:Boolean", "LastModFileDate:Word", "LastModFileTime:Word",
                              "StoredPath:string", "Tagged:Boolean", "UncompressedSize:LongInt", "LastModTimeAsDateTime:TDateTime"}) {
            // Each entry is name and type joined by a colon: "Tagged:Boolean" gives the property
            // Tagged of type Boolean. A new entry also needs branches in ItemGet and, if writable,
            // in ItemSet.
            const QStringList np = QString::fromLatin1(p).split(u':');
            // The two paths are results of item methods and not fields, so they get an empty
            // setter.
            const bool ro = np[0] == QLatin1String("DiskPath") || np[0] == QLatin1String("StoredPath");
            item->AddProperty(np[0], np[1], ItemGet, ro ? TfsSetValue() : TfsSetValue(ItemSet));
        }
        CV* kit = s->AddClass(QStringLiteral("TAbZipKit"), QStringLiteral("TComponent"));
        kit->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), KitMethods);
        // Each name in this list has its counterpart in capitals in KitMethods, and the parameter
        // order is the one read there by position.
        for (const char* d : {"procedure ExtractAt(Index : Integer; const NewName : string)", "procedure ExtractFiles(const FileMask : string)",
                              "procedure ExtractFilesEx(const FileMask, ExclusionMask : string)", "procedure ExtractTaggedItems",
                              "procedure ExtractToStream(const aFileName : string; ToStream : TStream)", "procedure TestTaggedItems",
                              "procedure AddFiles(const FileMask : string; SearchAttr : Integer)",
                              "procedure AddFilesEx(const FileMask, ExclusionMask : string; SearchAttr : Integer)",
                              "procedure AddFromStream(const NewName : string; FromStream : TStream)", "procedure DeleteAt(Index : Integer)",
                              "procedure DeleteFiles(const FileMask : string)", "procedure DeleteFilesEx(const FileMask, ExclusionMask : string)",
                              "procedure DeleteTaggedItems", "procedure FreshenFiles(const FileMask : string)",
                              "procedure FreshenFilesEx(const FileMask, ExclusionMask : string)", "procedure FreshenTaggedItems",
                              "procedure Move(aItem : TAbArchiveItem; const NewStoredPath : string)", "procedure Save",
                              "procedure Replace(aItem : TAbArchiveItem)", "procedure ClearTags", "function FindFile(const aFileName : string) : Integer",
                              "procedure TagItems(const FileMask : string)", "procedure UnTagItems(const FileMask : string)", "procedure CloseArchive",
                              "procedure OpenArchive(const aFileName : string)"})
            kit->AddMethod(QString::fromLatin1(d), KitMethods);
        // Without a setter the property is read-only, as is Count below; both report the state of
        // the open archive.
        kit->AddProperty(QStringLiteral("Spanned"), QStringLiteral("Boolean"), KitGet);
        // The kit's settings and its items, as scripts reach them on the component.
        kit->AddProperty(QStringLiteral("FileName"), QStringLiteral("string"), KitGet, KitSet);
        kit->AddProperty(QStringLiteral("BaseDirectory"), QStringLiteral("string"), KitGet, KitSet);
        kit->AddProperty(QStringLiteral("ExtractOptions"), QStringLiteral("TAbExtractOptions"), KitGet, KitSet);
        kit->AddProperty(QStringLiteral("StoreOptions"), QStringLiteral("TAbStoreOptions"), KitGet, KitSet);
        kit->AddProperty(QStringLiteral("DeflationOption"), QStringLiteral("TAbZipDeflationOption"), KitGet, KitSet);
        kit->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"), KitGet);
        // Handled by KitMethods and not KitGet, because a plain getter receives no index. As the
        // default property it lets a script write kit[i] for kit.Items[i].
        kit->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TAbArchiveItem"), KitMethods, true);

        // Guarded like TCompressionLevel, and placed before the table because many declarations
        // there use atZip as a default. TypeArg relies on this order, from atUnknown = 0 to
        // atBzippedTar = 9.
        if (!s->HasType(QStringLiteral("TAbArchiveType")))
            s->AddEnum(QStringLiteral("TAbArchiveType"),
                       QStringLiteral("atUnknown, atZip, atSpannedZip, atSelfExtZip,atTar, atGzip, atGzippedTar, atCab, atBzip2, atBzippedTar"));
        // Pairs of declaration and description. The parameter positions are a contract with
        // PackersModuleCall: a parameter put in the middle shifts the later ones and needs new
        // indexes there. Defaults stand in both places and must agree, such as InitSourceStream =
        // true and the Bool(h, 3, true) that reads it.
        const char* zips[][2] = {
            {"function ZipExtractAll(const Zipname :string; Dirname :string; WaitForm :TMyWait = nil) :string", "Распаковка всех файлов из ZIP-пакета в каталог"},
            {"function ZipExtractAllL(AZipStream: TStream;  Dirname :string; ArchiveType : TAbArchiveType = atZip; WaitForm :TMyWait = nil) :string",
             "Распаковка всех файлов из ZIP-потока в каталог."},
            {"function ZipExtractAllSL(AZipStream: TStream; AOutStreamList: TObjectList; ArchiveType : TAbArchiveType = atZip; WaitForm :TMyWait = nil) :string",
             "Распаковка всех файлов из ZIP-потока в список потоков."},
            {"function ZipExtract(const ZipName :string; DirName :string; FileMask :string = ''; ExclusionMask :string = '';  WaitForm :TMyWait = nil) :string",
             "Распаковка файлов по маске из ZIP-файла в каталог."},
            {"function ZipExtractS(const ZipStream: TStream; DirName :string; FileName :string = ''; ExclusionMask :string = ''; ArchiveType : TAbArchiveType = atZip; "
             "WaitForm :TMyWait = nil) :string",
             "Распаковка файлов по маске из ZIP-потока в каталог."},
            {"function ZipExtractFS(const ZipName :string; AOutStream :TStream; FileName :string = ''; WaitForm :TMyWait = nil) :boolean",
             "Распаковка одного файла из ZIP-файла в поток."},
            {"function ZipExtractSS(ZipStream: TStream; AOutStream: TStream; FileName :string = ''; ArchiveType : TAbArchiveType = atZip; WaitForm :TMyWait = nil) :boolean",
             "Распаковка одного файла из ZIP-потока в поток."},
            {"procedure ZipAdd(const ZipName :string; SourceFileNames :string; const BaseDirectory :string = ''; Recurse :boolean=false; WaitForm :TMyWait = nil  )",
             "Упаковать файлы в архив."},
            {"procedure ZipAddL(const ZipName :string; SourceFilesList :TStrings; const BaseDirectory :string = ''; Recurse :boolean=false; WaitForm :TMyWait = nil  )",
             "Упаковать файлы  из списка TSTrings в архив."},
            {"Procedure ZipAddFS(const ZipName :string; SourceStream: TStream; const FileName :string; const BaseDirectory :string = '')", "Упаковать файл из потока в архив."},
            {"Procedure ZipAddSS(ZipStream: TStream; SourceStream: TStream; const FileName :string; InitSourceStream :Boolean= true; ArchiveType : TAbArchiveType = atZip )",
             "Упаковать файл в архивный поток."},
            {"Procedure ZipAddSF(ZipStream: TStream; SourceFileNames :string; const BaseDirectory :string = ''; Recurse :boolean=false; ArchiveType : TAbArchiveType = atZip;  "
             "WaitForm :TMyWait = nil  )",
             "Упаковать файлы в архивный поток."},
            {"Procedure ZipAddSFL(ZipStream: TStream; SourceFilesList :tstrings; const BaseDirectory :string = ''; Recurse :boolean=false; ArchiveType : TAbArchiveType = atZip;  "
             "WaitForm :TMyWait = nil  )",
             "Упаковать файлы из списка TStrings в архивный поток."},
            {"procedure ZipAddDir(const Zipname :string; SourceDirname :string; const BaseDirectory :string = ''; FileMask :string = ''; ExclusionMask : string = '';"
             "WaitForm :TMyWait = nil)",
             "Упаковать каталог в ZIP."},
            {"procedure ZipAddDirS(ZipStream: TStream;  Dirname :string; const BaseDirectory :string = ''; FileMask :string = ''; ExclusionMask : string = ''; "
             "ArchiveType : TAbArchiveType = atZip; WaitForm :TMyWait = nil)",
             "Упаковать каталог в ZIP-поток."},
            {"procedure SevenZipAdd(ArchiveName :string; SourceFileNames :string; const BaseDirectory :string = ''; VolumeSize: Int64 = 0; Password: String = ''; "
             "SolidBlockSize : Int64=0; NumberOfThread :cardinal=0; DictionarySize :cardinal=0; WaitForm :TMyWait = nil)",
             "Упаковать файл(файлы) в архив, используя библиотеку 7z.dll. Библиотека должна быть доступна для программы."},
            {"procedure SevenZipAddL(ArchiveName :string; List :TSTrings; const BaseDirectory :string = '' ;VolumeSize: Int64 = 0; Password: String = ''; "
             "SolidBlockSize : Int64=0; NumberOfThread :cardinal=0; DictionarySize :cardinal=0; WaitForm :TMyWait = nil)",
             "Упаковать файл(файлы) в архив, используя библиотеку 7z.dll. Библиотека должна быть доступна для программы."},
            {"procedure SevenZipAddDir(ArchiveName :string; SourceDirectories :string; const BaseDirectory :string = ''; FileMask :string = ''; ExclusionMask : string = '';  "
             "VolumeSize: Int64 = 0;  Password: String = ''; SolidBlockSize : Int64=0; NumberOfThread :cardinal=0; DictionarySize :cardinal=0; WaitForm :TMyWait = nil)",
             "Упаковать каталог в архив, используя библиотеку 7z.dll. Библиотека должна быть доступна для программы."},
            {"function SevenZipExtract(const ArchiveName :string; Directory :string; FileMask :string = ''; ExclusionMask :string = ''; Password :string = ''; "
             "WaitForm :TMyWait = nil) :string",
             "Распаковать файлы по маске или по имени из архива, используя библиотеку 7z.dll. Библиотека должна быть доступна для программы."},
        };
        for (const auto& z : zips) fn(z[0], z[1]);
    }
};

}  // namespace

// The factory creates a new module for the given script and hands the pointer to the caller.
TfsRTTIModule* CreatePackersScriptModule(TfsScript* script) { return new TCallMethodPackers(script); }
// Only stores the factory under the module's name. Nothing is added to a script until the factory
// is called for it.
void RegisterPackersScriptModule() { fsRTTIModulesAdd(kPackersModule, &CreatePackersScriptModule); }
