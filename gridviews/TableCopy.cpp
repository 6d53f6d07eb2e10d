/*
 * Keeps named field maps ("variants") in three stores and copies dataset rows by them. A displayed
 * entry is split into name and store, its INI text is read from a folder or from the database
 * catalogue, and its caption=source lines are turned into name=source lines for the destination's
 * targets. CopyTab2TabRows then resolves those lines to field pairs and appends the rows. When no
 * stored variant applies, the mapping window supplies the map and the filter instead. The
 * catalogue pointer is shared by loading, listing, saving and deleting, so replacing it redirects
 * all four.
 */
#include "gridviews/TableCopy.h"

#include "core/DataFolder.h"
#include "core/DataSet.h"
#include "core/Dbf.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/SettingsHooks.h"
#include "core/StringList.h"
#include "datamodule/FileCatalog.h"
#include "db/FbClient.h"
#include "db/znDBUnify.h"
#include "gridviews/TableCopyForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

// The leading space belongs to the suffix. TableCopyVariantEntry appends these strings and
// SplitTableCopyVariant searches for them, so both sides must go on using the same constants.
const QString Tab2TabSharedSuffix = QStringLiteral(" -(общ)");
const QString Tab2TabDBSuffix = QStringLiteral(" -(база)");

namespace {
// Takes precedence over the catalogue built from the data module. Nothing here deletes it, so
// whoever sets it must keep it alive until it is replaced or set back to null.
IDBFilesInterface* g_files = nullptr;

// An empty folder stays empty, so that it does not turn into the root "/". Either slash at the end
// counts as a delimiter.
QString WithDelimiter(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(u'\\')) dir += u'/';
    return dir;
}

// The backslash is part of the catalogue key, not a disk path. It must agree with the mask
// "Tab2Tab\*.ini" in TableCopyVariants, or saved variants would not be listed.
QString CatalogName(const QString& Name) { return QStringLiteral("Tab2Tab\\") + Name + QStringLiteral(".ini"); }

// Meant for the two folder stores. tsDatabase would get the local folder here, so callers handle
// it before they come to this point.
QString FolderOf(TTab2TabStore Store) {
    return Store == tsShared ? GetSharedTab2TabDir() : GetTab2TabDir();
}

// The INI text of a variant file or catalogue entry; Exists tells whether it is there.
QString ReadVariantText(const QString& Name, TTab2TabStore Store, bool& Exists) {
    Exists = false;
    if (Store == tsDatabase) {
        IDBFilesInterface* files = Tab2TabDBFiles();
        if (!files || !files->DBFileExists(CatalogName(Name))) return QString();
        QByteArray data;
        files->DBFileToStream(CatalogName(Name), data);
        Exists = true;
        TStringList sl;
        // Decoding as UTF-8 mirrors the toUtf8 in SaveTableCopyVariantText; the two must change
        // together.
        sl.SetText(QString::fromUtf8(data));
        return sl.Text();
    }
    const QString dir = FolderOf(Store);
    // Empty means that no shared folder is set. Going on would look for "name.ini" in the
    // process's current directory.
    if (dir.isEmpty()) return QString();
    const QString path = dir + Name + QStringLiteral(".ini");
    if (!QFile::exists(path)) return QString();
    TStringList sl;
    sl.LoadFromFile(path);
    // Set after the load, so an exception while reading leaves Exists false.
    Exists = true;
    return sl.Text();
}

QStringList SectionLines(const QString& IniText, const QString& Section) {
    TMemIniFile ini;
    ini.SetText(IniText);
    TStringList lines;
    ini.ReadSectionValues(Section, lines);
    QStringList r;
    for (int i = 0; i < lines.Count(); ++i) r.append(lines[i]);
    return r;
}
}  // namespace

QString GetTab2TabDir() {
    // mkpath also succeeds when the folder is already there, so it can run on every call.
    const QString dir = WithDelimiter(GetAppDataFolder()) + QStringLiteral("Tab2Tab/");
    QDir().mkpath(dir);
    return dir;
}

QString GetSharedTab2TabDir() {
    // A setting made up only of spaces counts as no shared folder.
    const QString shared = SharedDirValue().trimmed();
    if (shared.isEmpty()) return QString();
    const QString dir = WithDelimiter(shared) + QStringLiteral("Tab2Tab/");
    QDir().mkpath(dir);
    return dir;
}

void SetTab2TabDBFiles(IDBFilesInterface* Files) { g_files = Files; }

IDBFilesInterface* Tab2TabDBFiles() {
    if (g_files) return g_files;
    // The wrapper is kept between calls and owned here. Callers get a bare pointer that stays
    // valid until a call finds a different database, so they should ask again rather than store
    // it.
    static std::unique_ptr<TDBFiles> own;
    static TFbDatabase* ownDb = nullptr;
    IDMFibInterface* dm = GetDMFibInterface();
    TFbDatabase* db = dm ? dm->GetFibDB() : nullptr;
    if (!db) return nullptr;
    // The database is compared by address. A new one needs a new wrapper, because the old wrapper
    // was built over the previous object.
    if (!own || ownDb != db) {
        own = std::make_unique<TDBFiles>(db);
        ownDb = db;
    }
    return own.get();
}

// Finds the store from the suffix and cuts the entry there. "Report -(база)" has the suffix at
// position 6, so the name is left(6) = "Report" and the store tsDatabase. With no suffix p is -1,
// the whole trimmed entry is the name and Store keeps its default tsLocal. The shared suffix is
// tried first, and text after a suffix is dropped.
TTab2TabVariantName SplitTableCopyVariant(const QString& Entry) {
    TTab2TabVariantName r;
    int p = Entry.indexOf(Tab2TabSharedSuffix);
    if (p >= 0) {
        r.Store = tsShared;
    } else if ((p = Entry.indexOf(Tab2TabDBSuffix)) >= 0) {
        r.Store = tsDatabase;
    }
    r.Name = (p >= 0 ? Entry.left(p) : Entry).trimmed();
    return r;
}

QString TableCopyVariantEntry(const QString& Name, TTab2TabStore Store) {
    // The reverse of SplitTableCopyVariant. Name is used as given, so callers trim it first.
    return Name + (Store == tsShared ? Tab2TabSharedSuffix : Store == tsDatabase ? Tab2TabDBSuffix : QString());
}

void CheckTableCopyVariantName(const QString& Name) {
    // The name becomes part of a file path and of a catalogue key. A colon is refused too, since
    // on Windows it can denote a drive or a stream. ".." is refused anywhere in the name, so
    // "a..b" fails as well.
    if (Name.trimmed().isEmpty() || Name.contains(u'/') || Name.contains(u'\\') || Name.contains(QStringLiteral("..")) ||
        Name.contains(u':'))
        throw Exception(QStringLiteral("Недопустимое имя варианта: ") + Name);
}

QStringList TableCopyVariants() {
    QStringList r;
    if (IDBFilesInterface* files = Tab2TabDBFiles()) {
        QStringList names;
        files->DBFileList(QStringLiteral("Tab2Tab\\*.ini"), names);
        for (const QString& n : names) {
            const QString base = DBFileExtractFileName(n);
            // The 4 is the length of ".ini": "Map.ini" has 7 characters and left(3) gives "Map".
            if (base.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive))
                r.append(base.left(base.size() - 4) + Tab2TabDBSuffix);
        }
    }
    const QStringList mask{QStringLiteral("*.ini"), QStringLiteral("*.INI")};
    // completeBaseName cuts at the last dot only, so "a.b.ini" is listed as "a.b" and loads again
    // under that name.
    for (const QFileInfo& fi : QDir(GetTab2TabDir()).entryInfoList(mask, QDir::Files)) r.append(fi.completeBaseName());
    const QString shared = GetSharedTab2TabDir();
    if (!shared.isEmpty())
        for (const QFileInfo& fi : QDir(shared).entryInfoList(mask, QDir::Files))
            r.append(fi.completeBaseName() + Tab2TabSharedSuffix);
    // On a case-sensitive disk "Map.ini" and "Map.INI" both give the entry "Map"; one of them is
    // kept. Variants of the same name in different stores differ by suffix and all stay.
    r.removeDuplicates();
    r.sort(Qt::CaseInsensitive);
    return r;
}

void FillTableCopyVariants(TStrings& Items) {
    Items.Clear();
    Items.AddStrings(TableCopyVariants());
}

QString LoadTableCopyVariantText(const QString& VariantName, bool* Exists) {
    const TTab2TabVariantName v = SplitTableCopyVariant(VariantName);
    bool exists = false;
    QString text;
    // A blank entry, or one that is a bare suffix, reads as a variant that does not exist. A name
    // with forbidden characters still raises.
    if (!v.Name.isEmpty()) {
        CheckTableCopyVariantName(v.Name);
        text = ReadVariantText(v.Name, v.Store, exists);
    }
    if (Exists) *Exists = exists;
    return text;
}

bool LoadTableCopyVariant(QStringList& List, const QString& VariantName) {
    bool exists = false;
    const QString text = LoadTableCopyVariantText(VariantName, &exists);
    // List is left as it was when the variant is missing. Existence is decided by the stored text,
    // not by whether it has a "FIELDS" section.
    if (!exists) return false;
    List = SectionLines(text, QStringLiteral("FIELDS"));
    return true;
}

bool LoadTableCopyVariant(TStrings& List, const QString& VariantName) {
    // Loading goes through a temporary list, so the caller's List is cleared only once the variant
    // is known to exist.
    QStringList lines;
    if (!LoadTableCopyVariant(lines, VariantName)) return false;
    List.Clear();
    List.AddStrings(lines);
    return true;
}

void SaveTableCopyVariant(const QStringList& Fields, const QString& Name, TTab2TabStore Store) {
    CheckTableCopyVariantName(Name);
    bool exists = false;
    TMemIniFile ini;
    // The present text is read first so that its other sections survive the rewrite. For a new
    // variant the text is empty and the INI starts blank.
    ini.SetText(ReadVariantText(Name.trimmed(), Store, exists));
    // Without this, ties the user has removed would remain beside the new ones.
    ini.EraseSection(QStringLiteral("FIELDS"));
    for (const QString& line : Fields) {
        const int eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it have no key to store. "Цена=PRICE" has eq =
        // 4, giving the key "Цена" and the value "PRICE".
        if (eq <= 0) continue;
        ini.WriteString(QStringLiteral("FIELDS"), line.left(eq), line.mid(eq + 1));
    }
    SaveTableCopyVariantText(ini.Text(), Name, Store);
}

void SaveTableCopyVariantText(const QString& Text, const QString& Name, TTab2TabStore Store) {
    CheckTableCopyVariantName(Name);
    const QString& text = Text;
    if (Store == tsDatabase) {
        IDBFilesInterface* files = Tab2TabDBFiles();
        // Loading treats an unavailable store as a missing variant, but saving raises, so that the
        // user learns the map was not kept.
        if (!files) throw Exception(QStringLiteral("Файловая база недоступна"));
        files->DBFileFromStream(CatalogName(Name.trimmed()), text.toUtf8());
        return;
    }
    const QString dir = FolderOf(Store);
    // Only the shared store can yield an empty folder; the local path always ends in "Tab2Tab/".
    if (dir.isEmpty()) throw Exception(QStringLiteral("Общий каталог не указан"));
    TStringList sl;
    sl.SetText(text);
    sl.SaveToFile(dir + Name.trimmed() + QStringLiteral(".ini"));
}

bool DeleteTableCopyVariant(const QString& VariantName) {
    const TTab2TabVariantName v = SplitTableCopyVariant(VariantName);
    // Unlike loading, deleting raises for an empty name.
    CheckTableCopyVariantName(v.Name);
    if (v.Store == tsDatabase) {
        IDBFilesInterface* files = Tab2TabDBFiles();
        if (!files || !files->DBFileExists(CatalogName(v.Name))) return false;
        files->DBFileDelete(CatalogName(v.Name));
        return true;
    }
    const QString dir = FolderOf(v.Store);
    // False covers an unset shared folder, a missing file and a file that could not be removed.
    return !dir.isEmpty() && QFile::remove(dir + v.Name + QStringLiteral(".ini"));
}

// ---------------------------------------------------------------------------
// Copying

QStringList Tab2TabMappingFromVariant(const QStringList& VariantFields, const QStringList& Targets,
                                      TDataSet* Source) {
    QStringList r;
    // Joins the two lists on the caption. The target "PRICE=Цена" and the variant line "Цена=COST"
    // give "PRICE=COST". The result follows the order of the targets, and variant lines that match
    // no target are ignored.
    for (const QString& t : Targets) {
        const int eq = t.indexOf(u'=');
        // A target without "=" serves as its own caption.
        const QString name = eq < 0 ? t : t.left(eq);
        const QString caption = eq < 0 ? t : t.mid(eq + 1);
        for (const QString& line : VariantFields) {
            const int e = line.indexOf(u'=');
            if (e <= 0 || line.left(e).compare(caption, Qt::CaseInsensitive) != 0) continue;
            const QString src = line.mid(e + 1);
            // With a null Source the field names are taken unchecked. The break below applies even
            // when the source is missing, so the first line with a matching caption decides and
            // later ones are not tried.
            if (!src.isEmpty() && (!Source || Source->FindField(src))) r.append(name + u'=' + src);
            break;
        }
    }
    return r;
}

int CopyTab2TabRows(TDataSet* Source, TDataSet* Destination, const QStringList& Mapping, bool ClearBefore,
                    const QString& FilterField, const QString& FilterValue) {
    if (!Source || !Destination) throw Exception(QStringLiteral("Копирование таблицы: не задан источник или приёмник"));
    // Resolve every tie first, so that a wrong name fails before anything changes.
    std::vector<std::pair<TField*, TField*>> ties;
    for (const QString& line : Mapping) {
        const int eq = line.indexOf(u'=');
        // A target with no source is left out, so the new row keeps whatever Append gave that
        // field.
        if (eq <= 0 || line.mid(eq + 1).isEmpty()) continue;
        ties.emplace_back(Destination->FieldByName(line.left(eq)), Source->FieldByName(line.mid(eq + 1)));
    }
    TField* filter = FilterField.isEmpty() ? nullptr : Source->FieldByName(FilterField);
    Source->CheckBrowseMode();
    Destination->CheckBrowseMode();
    if (ClearBefore) {
        // Controls stay off while the rows are deleted and come back on both paths, since each
        // DisableControls needs its EnableControls. The loop relies on Delete moving to a
        // remaining row.
        Destination->DisableControls();
        try {
            Destination->First();
            while (!Destination->IsEmpty()) Destination->Delete();
        } catch (...) {
            Destination->EnableControls();
            throw;
        }
        Destination->EnableControls();
    }
    int copied = 0;
    // The source's current row is remembered, because the loop below runs its cursor to the end.
    const TBookmark keep = Source->GetBookmark();
    Source->DisableControls();
    Destination->DisableControls();
    // Runs after success and after failure. The cursor goes back before controls are enabled, so
    // attached views do not follow the jump.
    auto restore = [&] {
        if (Source->BookmarkValid(keep)) Source->GotoBookmark(keep);
        Source->EnableControls();
        Destination->EnableControls();
    };
    try {
        int row = 0;
        for (Source->First(); !Source->Eof(); Source->Next()) {
            // Counts source rows, including those the filter skips, so the number in an error
            // message is the position in the source. If rows 2 and 5 pass and row 5 fails, the
            // message says 5 while one row was copied.
            ++row;
            // The comparison is exact and case-sensitive. An empty FilterValue with a filter field
            // set selects the rows whose field reads as empty text.
            if (filter && filter->AsString() != FilterValue) continue;
            Destination->Append();
            try {
                for (auto& [to, from] : ties) to->SetValue(from->Value());
                Destination->Post();
            } catch (const Exception& e) {
                // Drops the half-filled row before the error is passed on with its row number.
                Destination->Cancel();
                throw Exception(QStringLiteral("Ошибка копирования строки ") + QString::number(row) +
                                QStringLiteral(": ") + e.Message());
            }
            ++copied;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return copied;
}

QStringList Tab2TabTargets(TDataSet* Destination, const QStringList& Mappings) {
    if (!Mappings.isEmpty()) return Mappings;
    QStringList r;
    if (!Destination) return r;
    for (int i = 0; i < Destination->FieldCount(); ++i) {
        TField* f = Destination->Fields(i);
        // Calculated, lookup and read-only fields cannot take a copied value, so they are not
        // offered as targets.
        if (f->FieldKind() != fkData || f->ReadOnly) continue;
        r.append(f->FieldName() + u'=' + f->DisplayName());
    }
    return r;
}

bool CopyTab2Tab(TDataSet* Source, TDataSet* Destination, const QStringList& Mappings, bool ClearBefore,
                 QString& StoredVariant) {
    QStringList mapping;
    // The window works on a copy, so a cancel leaves StoredVariant unchanged.
    QString variant = StoredVariant, filterValue, filterField;
    if (!ShowTab2TabMapDialog(Source, Tab2TabTargets(Destination, Mappings), mapping, variant, filterValue,
                              filterField))
        return false;
    // Set before the copy starts, so the choice is kept even if a row raises.
    StoredVariant = variant;
    CopyTab2TabRows(Source, Destination, mapping, ClearBefore, filterField, filterValue);
    return true;
}

bool CopyTab2TabDefault(TDataSet* Source, TDataSet* Destination, const QStringList& Mappings, bool ClearBefore) {
    // Starts with no variant selected and discards the one the user picks.
    QString v;
    return CopyTab2Tab(Source, Destination, Mappings, ClearBefore, v);
}

bool CopyTab2TabWithVariant(TDataSet* Source, TDataSet* Destination, const QStringList& Mappings, bool ClearBefore,
                            QString& Variant) {
    QStringList fields;
    if (!Variant.trimmed().isEmpty() && LoadTableCopyVariant(fields, Variant)) {
        // No filter is passed: a variant run this way copies every source row. Variant keeps its
        // value.
        CopyTab2TabRows(Source, Destination,
                        Tab2TabMappingFromVariant(fields, Tab2TabTargets(Destination, Mappings), Source), ClearBefore);
        return true;
    }
    return CopyTab2Tab(Source, Destination, Mappings, ClearBefore, Variant);
}

void PrepareADODbfTable(TDbf* Table, const QString& FileName, const QString& ConnectionString) {
    Q_UNUSED(ConnectionString);
    if (!Table) throw Exception(QStringLiteral("PrepareADODbfTable: таблица не задана"));
    // The table is closed before it is pointed at another file and is left closed; opening it is
    // up to the caller.
    Table->Close();
    const QFileInfo fi(FileName);
    // A relative FileName is resolved against the current directory now, so a later change of
    // directory does not matter.
    Table->FilePath = fi.absolutePath();
    Table->TableName = fi.fileName();
}
