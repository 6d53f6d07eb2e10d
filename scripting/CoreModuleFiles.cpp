// Scripts' file and folder helpers from the core library
// (category "FileUtils /Kelmor").
#include "core/DataFolder.h"
#include "core/FileUtils.h"
#include "core/StringList.h"
#include "scripting/CoreModules.h"
#include "scripting/CoreModulesTable.h"

namespace {

using H = TfsMethodHelper;

bool BoolArg(H& h, int i, bool missing) { return i < h.Count() ? CoreArg(h, i).ToBool() : missing; }
QString MaskArg(H& h, int i)
{
    const QString m = CoreStr(h, i);
    return m.isEmpty() ? QStringLiteral("*") : m;
}

TNameType NameTypeArg(H& h, int i)
{
    const int v = i < h.Count() ? CoreArg(h, i).ToInt() : int(ntGUID);
    return v >= ntRandomNumber && v <= ntGUID ? TNameType(v) : ntGUID;
}

TStrings* ListArg(H& h, int i)
{
    auto* l = dynamic_cast<TStrings*>(CoreArg(h, i).ToObject());
    if (!l) throw EScriptError(QStringLiteral("Параметр %1 должен быть списком строк (TStrings)").arg(i + 1));
    return l;
}

// The list is cleared and receives the names in one update.
void Fill(TStrings* list, const QStringList& names)
{
    list->BeginUpdate();
    list->Clear();
    list->AddStrings(names);
    list->EndUpdate();
}

// GetFileList(Directories, List, Mask, [ExclusionMask,] ReturnFullPath, SubDirs, ShowAccessTime, WithExt, MinDate)
Variant FileList(H& h, bool withExclusion)
{
    TStrings* list = ListArg(h, 1);
    const int o = withExclusion ? 4 : 3;
    QStringList names;
    GetFileList(CoreStr(h, 0), &names, MaskArg(h, 2), QString(), false, o + 4 < h.Count() ? CoreArg(h, o + 4).ToDouble() : 0,
                BoolArg(h, o + 3, true), BoolArg(h, o + 2, false), BoolArg(h, o + 1, false), BoolArg(h, o, false),
                withExclusion ? CoreStr(h, 3) : QString());
    Fill(list, names);
    return Variant();
}

// GetDirList(Directory, List, Mask, [ExclusionMask,] ReturnFullPath, SubDirsLevel, ShowAccessTime)
Variant DirList(H& h, bool withExclusion)
{
    TStrings* list = ListArg(h, 1);
    const int o = withExclusion ? 4 : 3;
    QStringList names;
    GetDirList(CoreStr(h, 0), &names, MaskArg(h, 2), false, BoolArg(h, o + 2, false),
               o + 1 < h.Count() ? CoreArg(h, o + 1).ToInt() : 10000, BoolArg(h, o, true),
               withExclusion ? CoreStr(h, 3) : QString());
    Fill(list, names);
    return Variant();
}

const TCoreScriptTable& Table()
{
    static const TCoreScriptTable table(QStringLiteral("TCallMethodCoreFiles"), QStringLiteral("FileUtils /Kelmor"), {
        {"function IsFullPath(const PathName :string) :boolean", "Данный путь является полным",
         [](H& h) -> Variant { return IsAbsolutePath(CoreStr(h, 0)); }},
        {"function GetFileSize(const FileName: string): int64", "Размер файла.",
         [](H& h) -> Variant { return Variant::FromInt64(GetFileSize64(CoreStr(h, 0))); }},
        {"function GetDirSize(Directories: string; Mask :string = ''; ExclusionMask :string = '';  Recurse: boolean = true): int64", "Размер каталога.",
         [](H& h) -> Variant { return Variant::FromInt64(GetDirSize(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), BoolArg(h, 3, true))); }},
        {"function GetUniqueFileName(Directory: string = ''; FileName: string = ''; UseCurrentTimeInFileName :boolean = false): string",
         "Вернуть уникальное имя файла в каталоге (по умолчанию - каталог пользователя).",
         [](H& h) -> Variant { return GetNextFreeFileName(CoreStr(h, 0), CoreStr(h, 1), BoolArg(h, 2, false)); }},
        {"function GetTempDir: string", "Вернуть временный каталог.", [](H&) -> Variant { return GetSystemTempFolder(); }},
        {"function GetLocalTempDir: string", "Вернуть локальный временный каталог, определенный в настройках программы.",
         [](H&) -> Variant { return GetTempFolder(); }},
        {"function ClearAndDelDirs(const DirName :string; Days :integer; WithSubDirs :boolean = true; DeleteRootDir :boolean = false; DeleteSubdDirsInRoot :boolean = false) :boolean",
         "Проверка каталога на старые файлы и чистка",
         [](H& h) -> Variant {
             return ClearAndDelDirs(CoreStr(h, 0), CoreArg(h, 1).ToInt(), BoolArg(h, 2, true), BoolArg(h, 4, false), BoolArg(h, 3, false));
         }},
        {"procedure ClearAndDelDirsThreaded(const DirName :string; Days :integer; WithSubDirs :boolean = true; DeleteRootDir :boolean = false; DeleteSubdDirsInRoot :boolean = false)",
         "Проверка каталога на старые файлы и чистка в отдельном потоке",
         [](H& h) -> Variant {
             ClearAndDelDirsThreaded(CoreStr(h, 0), CoreArg(h, 1).ToInt(), BoolArg(h, 2, true), BoolArg(h, 4, false), BoolArg(h, 3, false));
             return Variant();
         }},
        {"function GetUniqueFileName1(Directory :string = ''; Predicate :string = ''; Ext :string = ''; NameType : tNameType = ntGUID): string;",
         "Вернуть уникальное имя файла в каталоге (по умолчанию - каталог временных файлов).",
         [](H& h) -> Variant { return GetUniqueFileName1(CoreStr(h, 0), CoreStr(h, 1), CoreStr(h, 2), NameTypeArg(h, 3)); }},
        {"function GetUniqueDirName(Directory :string = ''; Predicate :string = ''; NameType : tNameType = ntGUID): string",
         "Вернуть уникальное имя подкаталога в каталоге (по умолчанию - каталог временных файлов).",
         [](H& h) -> Variant { return GetUniqueDirName(CoreStr(h, 0), CoreStr(h, 1), NameTypeArg(h, 2)); }},
        {"function CreateUniqueDir(Directory :string = ''; Predicate :string = ''; NameType : tNameType = ntGUID): string",
         "Вернуть уникальное имя подкаталога в каталоге (по умолчанию - каталог временных файлов).",
         [](H& h) -> Variant { return CreateUniqueDir(CoreStr(h, 0), CoreStr(h, 1), NameTypeArg(h, 2)); }},
        {"function ExtractFileNameWithoutExt(const FileName: string; WithPath :boolean = false): string",
         "Выделить имя без расширения из имени файла",
         [](H& h) -> Variant { return ExtractFileNameNoExt(CoreStr(h, 0), BoolArg(h, 1, false)); }},
        {"function CorrectFilename(const FileName :string; const WithPath :boolean = false) :string",
         "Получить из строки корректное имя файла",
         [](H& h) -> Variant { return MakeValidFileName(CoreStr(h, 0), BoolArg(h, 1, false)); }},
        {"procedure GetFileList(const Directories: string; List: TStrings; const Mask: string = ''; ReturnFullPath :boolean = False; SubDirs :Boolean = False;ShowAccessTime :Boolean = false; WithExt :boolean = true; MinDate: TDateTime = 0)",
         "Получить список файлов", [](H& h) -> Variant { return FileList(h, false); }},
        {"procedure GetFileList1(const Directories: string; List: TStrings; const Mask: string = ''; const ExclusionMask: string = ''; ReturnFullPath :boolean = False; SubDirs :Boolean = False; ShowAccessTime :Boolean = false; WithExt :boolean = true; MinDate: TDateTime = 0)",
         "Получить список файлов", [](H& h) -> Variant { return FileList(h, true); }},
        {"procedure GetDirList(const Directory: string; List: TStrings; const mask: string = ''; ReturnFullPath :boolean = true; SubDirsLevel :integer = 10000;ShowAccessTime :Boolean = false)",
         "Получить список подкаталогов", [](H& h) -> Variant { return DirList(h, false); }},
        {"procedure GetDirList1(const Directory: string; List: TStrings; const mask: string = ''; const ExclusionMask: string = ''; ReturnFullPath :boolean = true; SubDirsLevel :integer = 10000;ShowAccessTime :Boolean = false)",
         "Получить список подкаталогов", [](H& h) -> Variant { return DirList(h, true); }},
        {"function GetAppLocalDataFolder :string", "Вернуть рабочий каталог программы",
         [](H&) -> Variant { return GetAppLocalDataFolder(); }},
        {"function CanExclusiveOpen(const FileName :string) :Boolean",
         "Проверить файл на возможность эксклюзивного открытия. Если не существует, то false",
         [](H& h) -> Variant { return CanExclusiveOpen(CoreStr(h, 0)); }},
    });
    return table;
}

class TCallMethodCoreFiles : public TfsRTTIModule {
public:
    explicit TCallMethodCoreFiles(TfsScript* s) : TfsRTTIModule(s)
    {
        if (!s->HasType(QStringLiteral("TNameType")))
            s->AddEnum(QStringLiteral("TNameType"), QStringLiteral("ntRandomNumber,ntNumber,ntSysDateTime,ntGUID"));
        Table().RegisterOn(s);
    }
};

}  // namespace

TfsRTTIModule* CreateCoreFilesScriptModule(TfsScript* s) { return new TCallMethodCoreFiles(s); }
