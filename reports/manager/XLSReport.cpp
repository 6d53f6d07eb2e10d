/*
 * Produces Excel reports by filling a workbook template and writing the result to a file.
 * SaveReport drives a run: it checks that the template can be reached, settles the target, lets
 * OnNeedData prepare the data, reads the template, fills it in memory and only then writes.
 * Relative template names belong to the file catalogue and absolute ones to the disk, and that
 * distinction runs through the whole class. The dialogs, the document opener and the converter of
 * old workbooks are replaceable functions held in static variables; they are set from outside
 * before a report runs. RegisterXlsReports ties all this to the report manager as the engine for
 * rtXLS.
 */
#include "reports/manager/XLSReport.h"

#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/VarUtils.h"
#include "datamodule/FileCatalog.h"
#include "reports/manager/RepoManager.h"
#include "reports/manager/XlsxFiller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {

// The function lives in a local static, created on first use, so a setter may be called during
// start-up whatever the order in which other statics are built. The three accessors below follow
// the same pattern.
std::function<QString(const QString&, const QString&)>& SaveDialog()
{
    static std::function<QString(const QString&, const QString&)> f;
    return f;
}
std::function<void(const QString&)>& OpenDocument()
{
    static std::function<void(const QString&)> f;
    return f;
}
std::function<bool(QString&)>& NameForm()
{
    static std::function<bool(QString&)> f;
    return f;
}

// Runs the converter without a window and waits for it. True means only that a program was found
// and run, not that it succeeded; readTemplate finds that out by opening the expected output file.
bool LibreOfficeConvert(const QString& Source, const QString& OutDir)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return false;
    QProcess p;
    p.start(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                      QStringLiteral("--outdir"), OutDir, Source});
    // 180000 ms is three minutes. After kill the second wait lets the process really end before
    // the QProcess object is destroyed.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
    }
    return true;
}

std::function<bool(const QString&, const QString&)>& LegacyConverter()
{
    // Starts with the LibreOffice converter. The setter may store an empty function, so
    // readTemplate tests it before calling.
    static std::function<bool(const QString&, const QString&)> f = LibreOfficeConvert;
    return f;
}

const QString kFilter = QStringLiteral("Файл Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*");
const QString kSection = QStringLiteral("flexcel");
const QString kLastDir = QStringLiteral("lastdir");

// A relative name means the catalogue, an absolute one the disk: "Sales[Main].XLS" is looked up in
// the catalogue, "/srv/Sales.xls" on disk.
bool IsCatalogueName(const QString& Name) { return QDir::isRelativePath(QDir::fromNativeSeparators(Name)); }

// Both separators count on every platform, which QFileInfo would not do. "Dir\Sales.xls" gives
// "Sales.xls"; with no separator lastIndexOf gives -1 and the whole name is kept.
QString FileNameOf(const QString& Name)
{
    QString n = Name;
    n.replace(u'\\', u'/');
    return n.mid(n.lastIndexOf(u'/') + 1);
}

}  // namespace

void SetXlsSaveDialog(std::function<QString(const QString&, const QString&)> Dialog) { SaveDialog() = std::move(Dialog); }
void SetXlsOpenDocument(std::function<void(const QString&)> Open) { OpenDocument() = std::move(Open); }
void SetXlsRepoNameForm(std::function<bool(QString&)> Ask) { NameForm() = std::move(Ask); }
void SetXlsLegacyConverter(std::function<bool(const QString&, const QString&)> Convert) { LegacyConverter() = std::move(Convert); }

// An empty result means that the user cancelled or that no form is set; a confirmed empty name
// only leads to the question being asked again.
QString GetXLSRepoNameDialog()
{
    if (!NameForm()) return QString();
    QString name;
    while (NameForm()(name)) {
        if (!name.isEmpty()) return name;
    }
    return QString();
}

TXLSDM::TXLSDM()
{
    OnInfo = [](const QString& Text) { CreateHintI(Text); };
}

// Opens any workbook, so SaveAndPreviewReport uses it for finished reports too. A relative name is
// refused while a catalogue is present, because an external program can edit only a file on disk.
void TXLSDM::DesignReport(const QString& ReportFileName)
{
    if (IsCatalogueName(ReportFileName) && Files)
        throw Exception(QStringLiteral("Предполагается редактирование XLS-файла в базе данных, это невозможно, так как "
                                       "редактирование производится внешними редакторами, ассоциированными с XLS-файлами "
                                       "(Excel,OpenOffice,LibreOffice и др.). Необходимо извлечь файл из базы, "
                                       "отредактировать и поместить обратно"));
    if (!QFileInfo::exists(ReportFileName)) {
        // The workbook writer does not create folders, so the path has to exist before it runs.
        QDir().mkpath(QFileInfo(ReportFileName).absolutePath());
        WriteEmptyXlsx(ReportFileName);
    }
    if (!OpenDocument()) throw Exception(QStringLiteral("Не настроено открытие файлов в связанных программах"));
    OpenDocument()(ReportFileName);
}

// Decides where the result goes. A given ExportFilename is taken as it stands and no question is
// asked. Otherwise the dialog starts in the folder remembered in Ini, and an empty answer, or no
// dialog at all, gives an empty string that SaveReport treats as a cancellation.
QString TXLSDM::targetFile(const QString& ReportFileName)
{
    if (!ExportFilename.isEmpty()) return ExportFilename;
    QString dir = Ini ? Ini->ReadString(kSection, kLastDir, GetTempFolder()) : GetTempFolder();
    if (dir.isEmpty()) dir = GetTempFolder();
    // Results are OOXML workbooks whatever the template's extension.
    const QString base = !SuggestedName.isEmpty() ? SuggestedName
                                                  : QFileInfo(FileNameOf(ReportFileName)).completeBaseName() + QStringLiteral(".xlsx");
    const QString suggested = QDir(dir).filePath(base);
    QString chosen = SaveDialog() ? SaveDialog()(suggested, kFilter) : QString();
    if (chosen.isEmpty()) return QString();
    // Only a name without any extension is completed: "Sales" becomes "Sales.xlsx", while
    // "Sales.xls" stays as typed.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".xlsx");
    if (Ini) Ini->WriteString(kSection, kLastDir, IncludeTrailingPathDelimiter(QFileInfo(chosen).absolutePath()));
    return chosen;
}

// Returns the template as xlsx bytes. SaveReport has already checked that Files is set for a
// catalogue name, and it removes TempDir with everything written there.
QByteArray TXLSDM::readTemplate(const QString& ReportFileName, const QString& TempDir)
{
    const QString name = FileNameOf(ReportFileName);
    QString path = ReportFileName;
    if (IsCatalogueName(ReportFileName)) {
        // A catalogue template is used from a folder of its own.
        path = QDir(TempDir).filePath(name);
        Files->DBFileToFile(ReportFileName, path);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Шаблон %1 не прочитан: %2").arg(name, f.errorString()));
    QByteArray bytes = f.readAll();
    f.close();
    // The content decides and not the extension, since a file named .XLS may well hold an xlsx
    // package.
    if (!IsBinaryXls(bytes)) return bytes;
    // An Excel 97–2003 template is converted once for this run.
    const QString outDir = QDir(TempDir).filePath(QStringLiteral("xlsx"));
    // The output gets a folder of its own, because an old-format template already named .xlsx
    // would otherwise share its path with the converted file.
    QDir().mkpath(outDir);
    const bool converted = LegacyConverter() && LegacyConverter()(path, outDir);
    // The converter names its output after the source, so "Sales[Main].XLS" is expected as
    // "Sales[Main].xlsx".
    QFile x(QDir(outDir).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".xlsx")));
    if (!converted || !x.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Шаблон %1 сохранен в формате Excel 97–2003: сохраните его в формате xlsx").arg(name));
    SaveToLog(QStringLiteral("reports"), QStringLiteral("Шаблон %1 в формате Excel 97–2003 преобразован в xlsx").arg(name));
    return x.readAll();
}

QString TXLSDM::SaveReport(const QString& ReportFileName)
{
    // 2: the template must be reachable.
    if (IsCatalogueName(ReportFileName)) {
        if (!Files)
            throw Exception(QStringLiteral("Указан неполный путь к файлу, но в приложении не найдено интерфейса доступа к внутренней файловой базе"));
        if (!Files->DBFileExists(ReportFileName)) throw Exception(QStringLiteral("Файл ") + ReportFileName + QStringLiteral(" не найден."));
    } else if (!QFileInfo(ReportFileName).isFile()) {
        throw Exception(QStringLiteral("Файл ") + ReportFileName + QStringLiteral(" не найден."));
    }
    // 3, 4: the target.
    const QString target = targetFile(ReportFileName);
    if (target.isEmpty()) return QString();
    // 5
    if (OnNeedData) OnNeedData();
    // 6: the template, from a unique folder removed on every path.
    const QString tempDir = CreateUniqueDir(GetTempFolder(), QStringLiteral("xls"));
    // Runs on return and on an exception alike, so a template that fails to convert or fill leaves
    // no folder behind.
    const auto removeTemp = qScopeGuard([&] { QDir(tempDir).removeRecursively(); });
    const QByteArray templ = readTemplate(ReportFileName, tempDir);
    // 7, 8: the named values and the tables.
    TXlsxFillData data;
    data.Master = MasterDataset;
    data.Detail = DetailDataset;
    // The list is read after OnNeedData, so values set by the handler take part. The condition
    // also covers a null VarList.
    for (int i = 0; VarList && i < VarList->Count(); ++i) {
        const QString line = VarList->Strings(i);
        const int eq = int(line.indexOf(u'='));
        const QString name = eq < 0 ? line : line.left(eq);
        if (name.isEmpty()) continue;
        // A value kept as an object retains its type, so a number reaches the cell as a number. A
        // plain line is split at the first "=": "Note=a=b" gives Note the text "a=b", and a line
        // without "=" gives an empty text.
        if (auto* v = dynamic_cast<TVarListObject*>(VarList->Objects(i))) data.Values.emplace_back(name, v->Value);
        else data.Values.emplace_back(name, Variant(eq < 0 ? QString() : line.mid(eq + 1)));
    }
    // 9: built in memory first, so an error leaves no file.
    const QByteArray result = FillXlsxTemplate(templ, FileNameOf(ReportFileName), data);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QSaveFile writes beside the target and replaces it only on commit, so a failed write leaves
    // an earlier report intact.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(target, out.errorString()));
    // 10
    if (OnInfo) OnInfo(QStringLiteral("Файл ") + target + QStringLiteral(" создан"));
    return target;
}

QString TXLSDM::SaveAndPreviewReport(const QString& ReportFileName)
{
    const QString written = SaveReport(ReportFileName);
    if (!written.isEmpty()) DesignReport(written);
    return written;
}

void RegisterXlsReports()
{
    SetRepoNewXlsNameDialog(GetXLSRepoNameDialog);
    // Each run gets a new TXLSDM, so nothing carries over between reports. It only borrows the
    // manager's datasets, variable list and catalogue, which have to outlive the run.
    RegisterRepoEngine(rtXLS, [](TRepoManager& M, const TRepoEngineRun& Run) {
        TXLSDM dm;
        dm.MasterDataset = M.DataSet;
        dm.DetailDataset = M.SubDataSet;
        // Passes the event on to the manager's handler, looked up when the event fires and not
        // when the engine starts.
        dm.OnNeedData = [&M] {
            if (M.OnNeedData) M.OnNeedData(&M);
        };
        dm.Ini = Run.ReportsIni;
        dm.VarList = &M.VarList();
        dm.GroupName = M.GroupName;
        dm.ExportFilename = M.ExportFileName;
        dm.SuggestedName = M.SuggestedExportName(QStringLiteral(".xlsx"));
        dm.Files = M.CatalogueFiles();
        const QString templ = M.GetReportFileName(rtXLS, QString(), true, Run.DBFile);
        switch (Run.Result) {
        case 200:
        case 251: dm.DesignReport(templ); break;
        case 201:
        case 203: dm.SaveReport(templ); break;
        case 202: dm.SaveAndPreviewReport(templ); break;
        default: break;
        }
    });
}
