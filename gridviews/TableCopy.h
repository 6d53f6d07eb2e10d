#pragma once
// Copying the rows of one dataset into another through a field map the user
// makes in the mapping window, and the named variants of such maps.
//
// A variant is an INI text whose section "FIELDS" holds one line per tie:
// the target's caption, "=" and the source field. It lives in one of three
// stores, shown in variant lists with a suffix: the local folder
// (GetTab2TabDir, no suffix), the shared folder (GetSharedTab2TabDir,
// " -(общ)") or the database file catalogue under "Tab2Tab\<name>.ini"
// (" -(база)").
#include <QString>
#include <QStringList>

class TDataSet;
class TStrings;
class TznDBGrid;
class IDBFilesInterface;

enum TTab2TabStore { tsLocal = 0, tsShared = 1, tsDatabase = 2 };

extern const QString Tab2TabSharedSuffix;  // " -(общ)"
extern const QString Tab2TabDBSuffix;      // " -(база)"

// The data folder + "Tab2Tab/" (created).
QString GetTab2TabDir();
// The shared folder + "Tab2Tab/" (created); "" when no shared folder is set.
QString GetSharedTab2TabDir();

// The file catalogue the variants " -(база)" live in: the one set here, else
// one over the data module's database, else none.
IDBFilesInterface* Tab2TabDBFiles();
void SetTab2TabDBFiles(IDBFilesInterface* Files);

// A displayed entry split into the variant name and its store.
struct TTab2TabVariantName {
    QString Name;
    TTab2TabStore Store = tsLocal;
};
TTab2TabVariantName SplitTableCopyVariant(const QString& Entry);
QString TableCopyVariantEntry(const QString& Name, TTab2TabStore Store);
// Raises "Недопустимое имя варианта: <name>" for a name that is empty or could
// leave its folder (a path delimiter or "..").
void CheckTableCopyVariantName(const QString& Name);

// The stored variants, sorted: the catalogue's with " -(база)", the local
// folder's bare, the shared folder's with " -(общ)".
QStringList TableCopyVariants();
void FillTableCopyVariants(TStrings& Items);
// Fills List with the "FIELDS" lines of the variant (a displayed entry);
// false when it does not exist.
bool LoadTableCopyVariant(TStrings& List, const QString& VariantName);
bool LoadTableCopyVariant(QStringList& List, const QString& VariantName);
// The whole INI text of a variant ("" when it does not exist).
QString LoadTableCopyVariantText(const QString& VariantName, bool* Exists = nullptr);
// Writes the "FIELDS" lines into the variant of that store, keeping its other
// sections; the folder is created when needed.
void SaveTableCopyVariant(const QStringList& Fields, const QString& Name, TTab2TabStore Store);
// Stores the whole INI text of a variant in that store.
void SaveTableCopyVariantText(const QString& Text, const QString& Name, TTab2TabStore Store);
bool DeleteTableCopyVariant(const QString& VariantName);

// The result of the mapping window.
struct TTab2TabMapResult {
    QStringList Mapping;  // "target name=source field"
    QString Variant;      // the variant in use (a displayed entry)
    QString FilterField;  // only rows whose field FilterField reads FilterValue
    QString FilterValue;
};

// The modal mapping window TCopyTab2TabForm: Targets are "name=caption" lines;
// false on cancel.
bool ShowTab2TabMapDialog(TDataSet* Source, const QStringList& Targets, QStringList& Mapping, QString& VariantName,
                          QString& FilterValue, QString& FilterField);

// Copies Source's rows into Destination by "target=source" lines (only rows
// passing the filter when FilterField is set); ClearBefore empties the
// destination first. Returns the number of rows copied. A value the target
// refuses raises with the row number; the rows copied before it stay.
int CopyTab2TabRows(TDataSet* Source, TDataSet* Destination, const QStringList& Mapping, bool ClearBefore,
                    const QString& FilterField = QString(), const QString& FilterValue = QString());
// Variant lines (caption=source) turned into a map (name=source) over the
// targets (name=caption); ties to missing sources are dropped.
QStringList Tab2TabMappingFromVariant(const QStringList& VariantFields, const QStringList& Targets,
                                      TDataSet* Source);

// The targets of a destination: its fields (name=display name), or the
// grid's visible columns (field name=title). Mappings, when not empty, give them.
QStringList Tab2TabTargets(TDataSet* Destination, const QStringList& Mappings);
QStringList Tab2TabTargets(TznDBGrid* Destination, const QStringList& Mappings);

// The mapping window, then the copy. StoredVariant preselects a variant and
// returns the one used. True when the user confirmed.
bool CopyTab2Tab(TDataSet* Source, TDataSet* Destination, const QStringList& Mappings, bool ClearBefore,
                 QString& StoredVariant);
bool CopyTab2Tab(TDataSet* Source, TznDBGrid* Destination, const QStringList& Mappings, bool ClearBefore,
                 QString& StoredVariant);
bool CopyTab2TabDefault(TDataSet* Source, TDataSet* Destination, const QStringList& Mappings, bool ClearBefore);
bool CopyTab2TabDefault(TDataSet* Source, TznDBGrid* Destination, const QStringList& Mappings, bool ClearBefore);
// With a variant that exists the copy runs by its map without the window;
// otherwise the window opens. Variant returns the variant used.
bool CopyTab2TabWithVariant(TDataSet* Source, TznDBGrid* Destination, const QStringList& Mappings,
                            bool ClearBefore, QString& Variant);
bool CopyTab2TabWithVariant(TDataSet* Source, TDataSet* Destination, const QStringList& Mappings, bool ClearBefore,
                            QString& Variant);

// Opens a DBF file into Table (our own reader); ConnectionString is not used.
class TDbf;
void PrepareADODbfTable(TDbf* Table, const QString& FileName, const QString& ConnectionString = QString());
