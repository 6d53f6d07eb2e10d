#pragma once
// The common reader of users' table files behind core/TableReader.h: the
// reading settings kept in stored variants (the table-copy variant stores),
// the working copy of a file with its companions, and the reading itself by
// driver. InstallTableReader() puts it behind ReadTableByVariant.
#include "core/TableReader.h"

#include <QString>
#include <QStringList>

class TClientDataSet;

void InstallTableReader();

// A stored variant (a displayed entry) over S; false when it does not exist.
// FileName and Fields, when given, receive its "filename" and "FIELDS" lines.
bool LoadReadTableVariant(const QString& Entry, TReadTableSettings& S, QString* FileName = nullptr,
                          QStringList* Fields = nullptr);
// Saves S with the "FIELDS" lines into the variant Name of that store,
// keeping the other keys of an existing one.
void SaveReadTableVariant(const QString& Name, int Store, const TReadTableSettings& S, const QString& FileName,
                          const QStringList& Fields);

// The file and every file of its folder with the same base name (any
// extension), copied into a fresh folder of the temporary folder; the
// folder goes with the object.
class TTableFileCopy {
public:
    explicit TTableFileCopy(const QString& FileName);
    ~TTableFileCopy();
    TTableFileCopy(const TTableFileCopy&) = delete;
    TTableFileCopy& operator=(const TTableFileCopy&) = delete;
    QString FileName() const { return FCopy; }
    QString Folder() const { return FFolder; }

private:
    QString FFolder, FCopy;
};

// The driver a file's extension selects with driver 0 (3 for .DBF, 7 for
// spreadsheets), else Driver itself.
int ResolveReadTableDriver(const QString& FileName, int Driver);
// True when the file is read as a client-dataset file by this driver.
bool ReadsAsDataPacket(const QString& FileName, int Driver);
// The DBF header correction (1..4) on a file: its language byte.
void ApplyDbfHeaderCorrection(const QString& FileName, int DecodeDBF);
// Reads an already copied file by the settings (no variant, no copy).
bool ReadTableFile(TClientDataSet* CDS, const QString& FileName, const TReadTableSettings& S,
                   const QString& ShownName = QString());
// The reader itself: the settings of the stored variant over S, the copy,
// and the reading.
bool ReadTableByVariantImpl(TClientDataSet* CDS, const QString& FileName, const QString& StoredVariantName,
                            const TReadTableSettings& S);
