/*
 * Reads a user's table file into a client dataset, choosing the way to read it by a numbered
 * driver and the reading settings. ReadTableByVariantImpl is the entry: it lays a stored variant
 * over the settings, resolves the driver, copies the file with its companions into a temporary
 * folder and passes the copy to ReadTableFile. That function hands the work to the data-packet,
 * desktop-table, text or spreadsheet reader and leaves the dataset on its first row. The copy has
 * to live as long as the reading, because the DBF header correction and the readers work on it
 * instead of the user's file.
 */
#include "gridviews/TableReader.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Dbf.h"
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/ExcelImport.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/Paradox.h"
#include "core/StrUtils.h"
#include "core/TextScan.h"
#include "core/Wait.h"
#include "gridviews/TableCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <memory>
#include "gridviews/GridviewsHelpers.h"

namespace {

const QString kCommon = QStringLiteral("common");


// Drivers that go to ReadDesktopTable: 1 opens as a Paradox table, the others as dBase. Driver 4
// belongs to the set, but ReadTableFile refuses it before the table is opened.
bool IsDesktopDriver(int Driver) { return (Driver >= 1 && Driver <= 4) || Driver == 6 || Driver == 10; }

bool IsMemoOrBlob(TFieldType T)
{
    switch (T) {
    case ftMemo: case ftFmtMemo: case ftWideMemo: case ftBlob: case ftGraphic: case ftTypedBinary:
    case ftParadoxOle: case ftDBaseOle: case ftOraBlob: case ftOraClob:
        return true;
    default:
        return false;
    }
}

// The memo kinds that hold text. They pass through the string conversion, while the remaining blob
// kinds are copied as raw values.
bool IsTextMemo(TFieldType T) { return T == ftMemo || T == ftFmtMemo || T == ftWideMemo || T == ftOraClob; }

void SetBlobDisplay(TDataSet* DS)
{
    for (int i = 0; i < DS->FieldCount(); ++i)
        if (IsMemoOrBlob(DS->Fields(i)->DataType())) DS->Fields(i)->BlobDisplayFull = true;
}

// Keeps the destination's controls off while it is rebuilt.
struct ControlsOffGuard {
    explicit ControlsOffGuard(TDataSet* D) : DS(D) { DS->DisableControls(); }
    // Runs on a throw and on an early return too, so each DisableControls gets its matching
    // EnableControls.
    ~ControlsOffGuard() { DS->EnableControls(); }
    TDataSet* DS;
};

// Accepts only the XML form: the first 64 bytes, less a UTF-8 mark and leading white space, must
// begin with '<'. An empty file fails this test as well and ends in the same exception.
void ReadDataPacketFile(TClientDataSet* CDS, const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Не могу открыть файл ") + FileName);
    QByteArray head = f.read(64);
    f.close();
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    head = head.trimmed();
    if (!head.startsWith('<'))
        throw Exception(QStringLiteral("Двоичный формат CDS не поддерживается: сохраните файл в XML"));
    // The file is loaded into a separate dataset first, so a load that throws does not leave CDS
    // half built.
    TClientDataSet src;
    src.LoadFromFile(FileName);
    CopyDataSetToCDS(CDS, &src);
}

// Drivers of desktop tables: the source's fields as strings (memo and blob
// kept), with the identifier and extra columns in front.
void ReadDesktopTable(TClientDataSet* CDS, const QString& FileName, int Driver, const TReadTableSettings& S,
                      TMyWait& Wait)
{
    std::unique_ptr<TClientDataSet> src;
    TDbf* dbf = nullptr;  // a dBase table is read a batch of records at a time
    if (Driver == 1) {
        auto* px = new TParadoxTable;
        px->TableName = FileName;
        src.reset(px);
    } else {
        dbf = new TDbf;
        dbf->TableName = FileName;
        // Open brings the first batch; the outer loop below asks NextBatch for the following ones.
        dbf->StreamBatchRows = 4096;
        src.reset(dbf);
    }
    src->ReadOnly = true;
    src->Open();
    const auto conv = ConversionTypes(S.Decode);

    CDS->ClearFields();
    CDS->FieldDefs.Clear();
    CDS->IndexDefs.clear();
    // For a Paradox .DB file the identifier column is an auto-increment one and the dataset
    // numbers it; in the other cases the record counter is written into an integer column.
    const bool selfNumbered = Driver == 1 && GridviewsExt(FileName) == QStringLiteral("DB");
    if (!S.IDFieldName.isEmpty()) CDS->FieldDefs.Add(S.IDFieldName, selfNumbered ? ftAutoInc : ftInteger);
    if (!S.DopFieldName.isEmpty()) CDS->FieldDefs.Add(S.DopFieldName, ftString, 10);
    // Number of service columns placed in front. With both the identifier and the extra column it
    // is 2, so sources[0] is written to Fields(2).
    const int first = CDS->FieldDefs.Count();
    std::vector<TField*> sources;
    for (int fi = 0; fi < src->FieldCount(); ++fi) {
        TField* f = src->Fields(fi);
        // Calculated and lookup fields are left out. From here on sources, dest and textSource run
        // in parallel, one entry per data field.
        if (f->FieldKind() != fkData) continue;
        QString name = ConversionString(MakeValidFieldName(f->FieldName()), conv);
        // Two source names that come out the same: the later one gets the next code.
        while (CDS->FieldDefs.IndexOf(name) >= 0) name = NextStr(name, 2, 10, 10);
        const TFieldType t = f->DataType();
        // Memo and blob fields keep their type. A string field of size 30 stays a string of 30,
        // while a number, a date or a string without a size becomes a string of 100.
        if (IsMemoOrBlob(t))
            CDS->FieldDefs.Add(name, t);
        else
            CDS->FieldDefs.Add(name, ftString, IsStringType(t) && f->Size() > 0 ? f->Size() : 100);
        sources.push_back(f);
    }
    CDS->CreateDataSet();
    TField* id = S.IDFieldName.isEmpty() ? nullptr : CDS->FieldByName(S.IDFieldName);
    // A null id turns off the numbering in the loop, which leaves the auto-increment column to the
    // dataset.
    if (selfNumbered) id = nullptr;
    std::vector<TField*> dest;
    std::vector<char> textSource;
    for (size_t i = 0; i < sources.size(); ++i) {
        dest.push_back(CDS->Fields(first + int(i)));
        // The raw value may stand for the shown text only when no OnGetText handler changes it; a
        // field with a handler is read through AsString.
        textSource.push_back(ValueClassOf(sources[i]->DataType()) == TValueClass::Text && !sources[i]->OnGetText);
    }

    int skipped = 0, skipRow = 0;
    QString skipField;
    // At least 1, because the progress formula divides by it. For dBase the count comes from the
    // file, as the records arrive in batches.
    const int64_t count = std::max<int64_t>(1, dbf ? int64_t(dbf->FileRecordCount()) : src->RecordCount());
    Wait.SetProgressBounds(0, 100);
    int rec = 0;
    // A Paradox table makes one pass; a dBase table makes one pass per batch, with rec counting on
    // across them.
    do {
        for (src->First(); !src->Eof(); src->Next()) {
            ++rec;
            // Refreshed every 256 records and capped at 100: record 512 of 2048 gives 25. The
            // product is taken in 64 bits so that large tables do not overflow it.
            if (rec % 256 == 0) Wait.SetProgressBarPosition(int(std::min<int64_t>(100, int64_t(rec) * 100 / count)));
            CDS->Append();
            for (size_t i = 0; i < sources.size(); ++i) {
                TField* sf = sources[i];
                try {
                    // One read of the value: text is taken as it is, other kinds as the field shows them.
                    const Variant v = sf->Value();
                    // A null source value leaves the destination field unset, not an empty string.
                    if (v.IsEmptyOrNull()) continue;
                    if (IsMemoOrBlob(sf->DataType()) && !IsTextMemo(sf->DataType()))
                        dest[i]->SetValue(v);
                    else if (textSource[i])
                        dest[i]->SetAsString(ConversionString(v.ToString(), conv));
                    else
                        dest[i]->SetAsString(ConversionString(sf->AsString(), conv));
                } catch (const std::exception&) {
                    // A value that cannot be carried over costs only that field: the row is still
                    // posted. The failures are counted, and the place of the first one is kept for
                    // the message.
                    if (skipped++ == 0) {
                        skipRow = rec;
                        skipField = dest[i]->FieldName();
                    }
                }
            }
            if (id) id->SetAsInteger(rec);
            CDS->Post();
        }
    } while (dbf && dbf->NextBatch());
    Wait.SetProgressBarPosition(100);
    // Lost values are reported once for the whole file, in the log and in a hint, and the reading
    // still counts as done.
    if (skipped > 0) {
        const QString msg = QStringLiteral("Не перенесено значений: %1 (первое: строка %2, поле %3)")
                                .arg(skipped)
                                .arg(skipRow)
                                .arg(skipField);
        SaveToLog(QStringLiteral("ReadTableByVariant"), FileName + QStringLiteral(": ") + msg);
        CreateHintW(msg, QStringLiteral("Прием файла"));
    }
}

}  // namespace

// When the entry does not exist, S, FileName and Fields stay as the caller passed them.
bool LoadReadTableVariant(const QString& Entry, TReadTableSettings& S, QString* FileName, QStringList* Fields)
{
    bool exists = false;
    const QString text = LoadTableCopyVariantText(Entry, &exists);
    if (!exists) return false;
    TMemIniFile ini;
    ini.SetText(text);
    ApplyReadTableVariant(ini, S);
    if (FileName) *FileName = ini.ReadString(kCommon, QStringLiteral("filename"), QString());
    if (Fields) LoadTableCopyVariant(*Fields, Entry);
    return true;
}

void SaveReadTableVariant(const QString& Name, int Store, const TReadTableSettings& S, const QString& FileName,
                          const QStringList& Fields)
{
    CheckTableCopyVariantName(Name);
    const TTab2TabStore store = TTab2TabStore(Store);
    TMemIniFile ini;
    ini.SetText(LoadTableCopyVariantText(TableCopyVariantEntry(Name.trimmed(), store)));
    WriteReadTableVariant(ini, S, FileName);
    // The text goes first: ini was loaded before the new Fields are stored, so writing it last
    // could bring the earlier lines back.
    SaveTableCopyVariantText(ini.Text(), Name, store);
    SaveTableCopyVariant(Fields, Name, store);
}

TTableFileCopy::TTableFileCopy(const QString& FileName)
{
    const QFileInfo src(FileName);
    // A fresh GUID in the name keeps simultaneous readings of the same file apart.
    FFolder = IncludeTrailingPathDelimiter(GetLocalTempDir()) + QUuid::createUuid().toString(QUuid::WithBraces);
    if (!QDir().mkpath(FFolder)) throw EInOutError(QStringLiteral("Не могу создать папку ") + FFolder);
    const QString base = src.completeBaseName();
    for (const QFileInfo& fi : src.absoluteDir().entryInfoList(QDir::Files)) {
        // Picks up companions such as a memo file beside its table. Only the last extension is cut
        // off, so "a.b.dbf" matches "A.B.fpt" but not "a.dbf".
        if (fi.completeBaseName().compare(base, Qt::CaseInsensitive) != 0) continue;
        const QString to = FFolder + u'/' + fi.fileName();
        if (!QFile::copy(fi.absoluteFilePath(), to)) {
            // The destructor does not run for an object whose constructor throws, so the folder is
            // removed here.
            QDir(FFolder).removeRecursively();
            throw EInOutError(QStringLiteral("Не могу скопировать файл ") + fi.absoluteFilePath());
        }
        // The copy takes over the permissions of the source; a read-only original would otherwise
        // block the header correction on the copy.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
    }
    FCopy = FFolder + u'/' + src.fileName();
}

TTableFileCopy::~TTableFileCopy() { QDir(FFolder).removeRecursively(); }

// An explicit driver wins over the extension. An extension not listed here stays at 0, which
// ReadTableFile can serve only as a data packet.
int ResolveReadTableDriver(const QString& FileName, int Driver)
{
    if (Driver != 0) return Driver;
    const QString ext = GridviewsExt(FileName);
    if (ext == QStringLiteral("DBF")) return 3;
    if (ext == QStringLiteral("XLS") || ext == QStringLiteral("XLSX")) return 7;
    return 0;
}

bool ReadsAsDataPacket(const QString& FileName, int Driver)
{
    const QString ext = GridviewsExt(FileName);
    return (ext == QStringLiteral("XML") || ext == QStringLiteral("CDS")) && !IsDesktopDriver(Driver);
}

// DecodeDBF is the index into the table, whose entry 0 is a filler; values outside 1..4 leave the
// file untouched.
void ApplyDbfHeaderCorrection(const QString& FileName, int DecodeDBF)
{
    static const uint8_t bytes[] = {0, 0x57, 0x26, 0xC9, 0x65};
    if (DecodeDBF < 1 || DecodeDBF > 4) return;
    CheckDBFCP(FileName, bytes[DecodeDBF]);
}

bool ReadTableFile(TClientDataSet* CDS, const QString& FileName, const TReadTableSettings& Settings,
                   const QString& ShownName)
{
    TReadTableSettings S = Settings;
    NormalizeReadTableSettings(S);
    const int driver = ResolveReadTableDriver(FileName, S.Driver);
    ControlsOffGuard off(CDS);
    CDS->Close();
    TMyWait wait(QStringLiteral("Идет загрузка файла ") + (ShownName.isEmpty() ? FileName : ShownName));
    // Tested before the driver branches, so an .xml or .cds file is a data packet even with a text
    // or spreadsheet driver chosen; only a desktop driver overrides this.
    if (ReadsAsDataPacket(FileName, driver)) {
        ReadDataPacketFile(CDS, FileName);
    } else if (driver == 4) {
        throw Exception(QStringLiteral("Драйвер «") + QString::fromUtf8(ReadTableDriverCaptions[4]) +
                        QStringLiteral("» недоступен на этой платформе"));
    } else if (IsDesktopDriver(driver)) {
        // Has to come before the table is opened, so that the reader sees the corrected header.
        if (driver != 1) ApplyDbfHeaderCorrection(FileName, S.DecodeDBF);
        ReadDesktopTable(CDS, FileName, driver, S, wait);
    } else if (driver == 5) {
        TReadTxtOptions o;
        // The tab is used when it is asked for and also when no delimiter is given.
        o.Delimiter = S.CheckTab || S.Delimiter.isEmpty() ? QStringLiteral("\t") : S.Delimiter;
        o.FieldNames = !S.NoHeader;
        o.MissStrings = S.NoString;
        o.Conversion = S.Decode;
        o.NullF = S.NullF;
        o.NullFNum = S.NullFNum;
        o.NoCSVAlgoritm = S.NoCSVAlgoritm;
        o.MissRows = S.MissRows;
        o.MissRowsToString = S.MissRowsToString;
        o.StopField = S.StopField;
        ReadTXT(CDS, FileName, o);
    } else if (driver >= 7 && driver <= 9) {
        // Excel automation is not here: the built-in library reads for it,
        // each cell as automation would give it.
        TXLSFormatCells form = TXLSFormatCells(S.UseFormatCells);
        // Driver 7 takes the setting as it stands. Driver 8 uses cell formats only for setting 2,
        // and driver 9 uses them unless the setting is 1.
        if (driver == 8) form = S.UseFormatCells == 2 ? xfcFormat : xfcNoFormat;
        if (driver == 9) form = S.UseFormatCells == 1 ? xfcNoFormat : xfcFormat;
        ReadXLS(CDS, FileName, false, !S.NoHeader, S.MissRows, false, S.MissRowsToString, S.StopField, true, nullptr,
                false, form);
    } else {
        return false;
    }
    if (!CDS->Active()) return false;
    CDS->First();
    SetBlobDisplay(CDS);
    return true;
}

// Throws on a null dataset or a missing file. A false result means that no reader served the
// driver or that the dataset was left inactive.
bool ReadTableByVariantImpl(TClientDataSet* CDS, const QString& FileName, const QString& StoredVariantName,
                            const TReadTableSettings& Settings)
{
    if (!CDS) throw Exception(QStringLiteral("Прием файла: не задан набор данных"));
    const QString name = UnquoteString(FileName);
    if (name.isEmpty() || !QFileInfo(name).isFile())
        throw EFileNotFound(QStringLiteral("Файл ") + FileName + QStringLiteral(" не найден"));
    TReadTableSettings S = Settings;
    // Stored values are laid over the passed ones; if the named variant does not exist, the passed
    // settings remain in force.
    if (!StoredVariantName.trimmed().isEmpty()) LoadReadTableVariant(StoredVariantName, S);
    NormalizeReadTableSettings(S);
    S.Driver = ResolveReadTableDriver(name, S.Driver);
    // Declared outside the try block because the handlers below still need its paths to reword the
    // message.
    TTableFileCopy copy(name);
    try {
        return ReadTableFile(CDS, copy.FileName(), S, name);
    } catch (const EAbort&) {
        // An abort goes on unchanged, so it is not turned into an ordinary error with a message.
        throw;
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler, which would catch bad_alloc too.
        throw Exception(name + QStringLiteral(": недостаточно памяти для чтения файла"));
    } catch (const std::exception& e) {
        // Errors name the user's file, not the working copy.
        QString msg = QString::fromUtf8(e.what());
        // The full path is replaced before the folder, so the message shows the name as the user
        // gave it; the second step catches companions and the bare folder.
        msg.replace(copy.FileName(), name);
        msg.replace(copy.Folder(), QFileInfo(name).absolutePath());
        if (!msg.contains(name) && !msg.contains(QFileInfo(name).fileName())) msg = name + QStringLiteral(": ") + msg;
        throw Exception(msg);
    }
}

void InstallTableReader() { SetTableReader(&ReadTableByVariantImpl); }
