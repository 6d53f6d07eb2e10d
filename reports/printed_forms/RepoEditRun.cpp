// Runs of a printed form: the run without dialog, the run with the print
// dispatcher, the data and after-report steps, repetitions and copies on one
// sheet, the print settings of a report and the small element helpers.
#include "core/AnsiCodec.h"
#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "core/Wait.h"
#include "datamodule/FileCatalog.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Null until the setters below are called. A missing output or preview makes printOnce write a log
// line and return; a missing editor is skipped, while the data and after-report steps around it
// still run.
IQRPrintOutput* g_output = nullptr;
IQRPreview* g_preview = nullptr;
IQREditor* g_editor = nullptr;
bool g_printRight = true, g_editRight = true;

// The dialog lives in a function-local static, built on first use, so SetQRPrintDialog works even
// when called from a static initialiser of another source.
TQRPrintDialog& DialogSlot()
{
    static TQRPrintDialog dialog;
    return dialog;
}

const QString kRepoEditRunLogName = QStringLiteral("PrintedForms");

// Writes PreviewStyle back to "qr.ini" (section "Preview").
void SaveQrIni()
{
    const QString name = GetAppDataFolder() + QStringLiteral("qr.ini");
    TMemIniFile ini(name);
    // The existing lines are loaded before the one key is set, so UpdateFile writes the other
    // sections and keys back with it.
    if (QFileInfo::exists(name)) {
        TStringList lines;
        lines.LoadFromFile(name);
        ini.SetStrings(lines);
    }
    ini.WriteInteger(QStringLiteral("Preview"), QStringLiteral("PreviewStyle"), PreviewStyle() == 1 ? 1 : 0);
    // A failed write is only logged: the preview style is a convenience and must not stop a run.
    try {
        ini.UpdateFile();
    } catch (const std::exception& e) {
        SaveToLog(kRepoEditRunLogName, QStringLiteral("qr.ini: ") + QString::fromUtf8(e.what()));
    }
}

// Reads PreviewStyle: a stored -1 leaves the flag as it is.
void ReadQrIni()
{
    const QString name = GetAppDataFolder() + QStringLiteral("qr.ini");
    if (!QFileInfo::exists(name)) return;
    TMemIniFile ini(name);
    TStringList lines;
    lines.LoadFromFile(name);
    ini.SetStrings(lines);
    // The current style is the default, so a missing key changes nothing. A stored value other
    // than 1 and -1 counts as 0, for example 2 gives 0.
    const int v = ini.ReadInteger(QStringLiteral("Preview"), QStringLiteral("PreviewStyle"), PreviewStyle());
    if (v != -1) SetPreviewStyle(v == 1 ? 1 : 0);
}

// Lines "name=value" of a print settings file, names without regard to case.
std::vector<std::pair<QString, QString>> ParseSettings(const QByteArray& Bytes)
{
    std::vector<std::pair<QString, QString>> r;
    for (const QString& line : AnsiToString(Bytes).split(u'\n')) {
        QString l = line;
        if (l.endsWith(u'\r')) l.chop(1);
        // The first "=" divides the line, so "LastVARName=a=b" gives the value "a=b". Lines
        // without "=" or with nothing before it are skipped. The value keeps its spaces, and the
        // name keeps its case, which LoadPrintSettings then levels.
        const int eq = int(l.indexOf(u'='));
        if (eq <= 0) continue;
        r.emplace_back(l.left(eq).trimmed(), l.mid(eq + 1));
    }
    return r;
}

// False means the file could not be opened, and Out is then untouched. An empty file gives true,
// so it counts as found and stops the search for another copy.
bool ReadAll(const QString& Name, QByteArray& Out)
{
    QFile f(Name);
    if (!f.open(QIODevice::ReadOnly)) return false;
    Out = f.readAll();
    return true;
}

void WriteAll(const QString& Name, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Name).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves the previous file intact. The folder is made first because opening does not create
    // it.
    QSaveFile f(Name);
    if (!f.open(QIODevice::WriteOnly) || f.write(Data) != Data.size() || !f.commit())
        throw EFCreateError(QStringLiteral("Не удалось записать файл %1: %2").arg(Name, f.errorString()));
}

// A variable's value as an expression of the report.
QString VariableExpression(const QString& Text, TObject* Object)
{
    // A typed value attached to the line takes precedence over the line's text.
    if (auto* v = dynamic_cast<TVarListObject*>(Object)) {
        const Variant& val = v->Value;
        if (val.Type() == VarType::DateTime) {
            // The date becomes a quoted text without its time: 5 March 2024 with "." as the
            // separator gives '05.03.2024'.
            const QString sep = QString(FormatSettings().DateSeparator);
            return QStringLiteral("'") + FormatDateTime(QStringLiteral("dd/mm/yyyy"), val.ToDouble()).replace(u'/', sep) +
                   QStringLiteral("'");
        }
        if (val.IsText()) {
            const QString s = val.ToString();
            // Text that is already quoted stays as it is, since quoting it again would make the
            // quotes part of the value: abc becomes 'abc', and 'abc' stays 'abc'.
            return IsQuotedStr(s) ? s : QuotedStr(s);
        }
        // An object has no text form; the empty result is turned into an empty literal by
        // CheckData.
        if (val.Type() == VarType::Object || val.Type() == VarType::Dispatch) return QString();
        // A number as the expression language reads it (a point, whatever the workstation's
        // decimal separator), so that it stays a number and the element's mask formats it.
        if (val.Type() == VarType::Double || val.Type() == VarType::Currency) return VarFloatToStrInvariant(val.ToDouble());
        return val.ToString();
    }
    // Plain text is returned unquoted, because it may be an expression; CheckData tries to compile
    // it and quotes it when that fails.
    return Text;
}

}  // namespace

// The setters keep the bare pointer and nothing here deletes it, so the object must outlive the
// runs or be replaced by null first.
void SetQRPrintOutput(IQRPrintOutput* Output) { g_output = Output; }
IQRPrintOutput* QRPrintOutput() { return g_output; }
void SetQRPreview(IQRPreview* Preview) { g_preview = Preview; }
IQRPreview* QRPreview() { return g_preview; }
void SetQREditor(IQREditor* Editor) { g_editor = Editor; }
IQREditor* QREditor() { return g_editor; }
// An empty function is allowed: DoReport then behaves as if the user had cancelled whenever it
// needs the dialog.
void SetQRPrintDialog(TQRPrintDialog Dialog) { DialogSlot() = std::move(Dialog); }
const TQRPrintDialog& QRPrintDialog() { return DialogSlot(); }
bool QRPrintRight() { return g_printRight; }
bool QREditRight() { return g_editRight; }
void SetQRPrintRights(bool Print, bool Edit)
{
    g_printRight = Print;
    g_editRight = Edit;
}

QStringList QRDiskVariants(const QString& ReportName)
{
    QStringList r;
    // The bracket belongs to the prefix, so the report "Act" finds "Act[Main].qrsa" but not
    // "Act2[Main].qrsa".
    const QString prefix = ReportName + QStringLiteral("[");
    for (const QString& f : QDir(LayoutFolder()).entryList({QStringLiteral("*.qrsa")}, QDir::Files, QDir::Name)) {
        if (!f.startsWith(prefix, Qt::CaseInsensitive)) continue;
        const int open = int(f.indexOf(u'['));
        const int close = int(f.lastIndexOf(u']'));
        // Also drops names without "]", where close is -1.
        if (close < open) continue;
        const QString v = f.mid(open + 1, close - open - 1);
        // A file with empty brackets is listed as "-", so that the entry can be seen and chosen.
        r << (v.isEmpty() ? QStringLiteral("-") : v);
    }
    return r;
}

// ---- print settings

QString TRepoEdit::PrintSettingsFileName() const
{
    return GetAppDataFolder() + QStringLiteral("RepoEdit/") + ReportName + QStringLiteral(".ini");
}

TRepoEdit::TPrintSettings TRepoEdit::LoadPrintSettings() const
{
    TPrintSettings s;
    QByteArray bytes;
    // The copy in the data folder comes first. Only when it is missing is one other place tried:
    // the catalogue for a catalogue report, the layout folder otherwise. The copies are never
    // merged.
    bool have = ReadAll(PrintSettingsFileName(), bytes);
    if (!have && IsDBFile && Files) {
        const QString db = QString::fromLatin1(LayoutCatalogueFolder()) + QStringLiteral("ini\\") + ReportName + QStringLiteral(".ini");
        try {
            if (Files->DBFileExists(db)) {
                Files->DBFileToStream(db, bytes);
                have = true;
            }
        } catch (const std::exception& e) {
            // A catalogue error counts as "no settings": the defaults are returned with Loaded
            // false and the run goes on.
            SaveToLog(kRepoEditRunLogName, db + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    } else if (!have) {
        have = ReadAll(LayoutFolder() + QStringLiteral("ini/") + ReportName + QStringLiteral(".ini"), bytes);
    }
    if (!have) return s;
    s.Loaded = true;
    for (const auto& [name, value] : ParseSettings(bytes)) {
        // When a name occurs twice the later line wins; unknown names are ignored.
        const QString n = name.toUpper();
        if (n == u"COPYES") {
            bool ok = false;
            const int c = value.trimmed().toInt(&ok);
            // An unreadable number leaves the default 1. Zero and negative numbers pass through,
            // so the user of the value limits it, as DoReport does.
            if (ok) s.Copyes = c;
        } else if (n == u"LASTVARNAME") {
            s.LastVARName = value;
            s.HasLastVAR = true;
        } else if (n == u"INONEPAPER") {
            s.InOnePaper = value.trimmed() == u"1";
        } else if (n == u"PRINTERNAME") {
            s.PrinterName = value;
            s.HasPrinterName = true;
        }
    }
    return s;
}

void TRepoEdit::SavePrintSettings(const TPrintSettings& S) const
{
    // The three texts go in through one arg call on purpose: chained calls would take a "%3"
    // inside a variant name for a placeholder and replace it.
    const QString text = QStringLiteral("Copyes=%1\r\nLastVARName=%2\r\nInOnePaper=%3\r\nprintername=%4\r\n")
                             .arg(S.Copyes)
                             .arg(S.LastVARName, S.InOnePaper ? QStringLiteral("1") : QStringLiteral("0"), S.PrinterName);
    const QByteArray bytes = StringToAnsi(text);
    // An error here leaves the method before the shared copy is tried; DoReport catches and logs
    // it.
    WriteAll(PrintSettingsFileName(), bytes);
    // The shared copy; its errors are not the user's concern.
    try {
        if (IsDBFile && Files)
            Files->DBFileFromStream(QString::fromLatin1(LayoutCatalogueFolder()) + QStringLiteral("ini\\") + ReportName +
                                        QStringLiteral(".ini"),
                                    bytes, Now(), ptZLib);
        else
            WriteAll(LayoutFolder() + QStringLiteral("ini/") + ReportName + QStringLiteral(".ini"), bytes);
    } catch (const std::exception& e) {
        SaveToLog(kRepoEditRunLogName, QStringLiteral("%1.ini: %2").arg(ReportName, QString::fromUtf8(e.what())));
    }
}

bool TRepoEdit::Loaded()
{
    if (m_form && m_form->Report()) return true;
    const QString msg = QStringLiteral("Данный компонент может лежать или на форме, или на отчете!");
    // When OnNotice is set it receives the message in place of the standard hint; the other
    // notices of the runs follow the same pattern.
    if (OnNotice) OnNotice(QStringLiteral("Ошибка в TRepoEdit"), msg);
    else CreateHintE(msg, QStringLiteral("Ошибка в TRepoEdit"));
    return false;
}

// ---- element helpers

void TRepoEdit::SetDopParam(TQRElement* Sender, const QString& ParamName, const QString& ParamValue)
{
    if (Sender) Sender->SetDopParam(ParamName, ParamValue);
}

QString TRepoEdit::GetDopParam(const TQRElement* Sender, const QString& ParamName)
{
    return Sender ? Sender->DopParam(ParamName) : QString();
}

void TRepoEdit::SaveDopParams(const TQRElement* Sender, QStringList& ParamList)
{
    if (!Sender) return;
    // Lines "name=value" are appended; what ParamList already holds stays.
    for (const auto& [name, value] : Sender->DopParams) ParamList << name + u'=' + value;
}

bool TRepoEdit::SetQRLabelCaption(const QString& LabName, const QString& Caption)
{
    TQRElement* e = m_form->FindComponent(LabName);
    // An element of that name but of another kind is refused as well, and its Caption is not
    // touched.
    if (!e || e->Kind() != TQRKind::Label) return false;
    e->Caption = Caption;
    return true;
}

QString TRepoEdit::GetVariantProc(const QString& DefaultVar)
{
    // A handler that is missing or throws leaves the proposed name in force, so choosing a variant
    // cannot break a run.
    if (!OnGetVariant) return DefaultVar;
    try {
        return OnGetVariant(this, DefaultVar);
    } catch (...) {
        return DefaultVar;
    }
}

bool TRepoEdit::DeleteSavedReport(bool DeleteReport)
{
    try {
        const QString name = FileName();
        if (IsDBFile && Files) {
            // A layout that is not stored counts as deleted, so the result is true; the same holds
            // on disk.
            if (Files->DBFileExists(name)) Files->DBFileDelete(name);
        } else if (QFileInfo::exists(name)) {
            if (!QFile::remove(name)) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

QString TRepoEdit::NewVariantNameError(const QString& Name, bool FilesAvailable) const
{
    if (Name.trimmed().isEmpty()) return QStringLiteral("Не указано наименование отчета");
    // The default variant's name is reserved: DoReport puts it first in its list as an entry of
    // its own.
    if (Name == QRDefaultVariantName()) return QStringLiteral("Недопустимое имя файла.\r Смените имя файла.");
    // The place searched is chosen by the same condition as in SaveAsNewVariant, so the check
    // looks where the save will write. Comparing file names rather than variant names also catches
    // two variant names that lead to one file.
    const bool db = FilesAvailable && Files;
    const QString file = LayoutFileName(ReportName, Name, db, Files);
    const bool exists = db ? Files->DBFileExists(file) : QFileInfo::exists(file);
    return exists ? QStringLiteral("Файл с указанным именем уже существует!\rПоменяйте наименование") : QString();
}

void TRepoEdit::SaveAsNewVariant(const QString& Name, bool FilesAvailable)
{
    // Both fields must be set before SaveReport, because FileName builds the target from them. The
    // component stays on the new variant afterwards.
    VariantName = Name;
    IsDBFile = FilesAvailable && Files;
    SaveReport();
}

bool TRepoEdit::RenameVariant(const QString& NewName)
{
    if (NewName.trimmed().isEmpty() || NewName == VariantName) return false;
    // The old name has to be taken while VariantName still holds the old variant.
    const QString from = FileName();
    const QString to = LayoutFileName(ReportName, NewName, IsDBFile, Files);
    try {
        if (IsDBFile && Files) {
            if (Files->DBFileExists(from)) Files->DBFileRename(from, to);
        } else if (QFileInfo::exists(from) && !QFile::rename(from, to)) {
            return false;
        }
    } catch (const std::exception& e) {
        SaveToLog(kRepoEditRunLogName, QString::fromUtf8(e.what()));
        return false;
    }
    VariantName = NewName;
    return true;
}

// ---- data and after-report steps

void TRepoEdit::CheckData()
{
    // Without this handler the variables are not passed on either, and Environment stays as the
    // caller left it.
    if (!OnNeedData) return;
    try {
        TMyWait wait(QStringLiteral("Загрузка данных!"));
        OnNeedData(this);
        // VarList is read only after the handler has run, so values it fills in reach the report
        // in the same pass.
        if (VarList) {
            // The trial compilation below gets the run's data sets, so that expressions naming
            // their fields can be recognised. Master comes first and is not entered twice.
            TQREvContext ctx;
            if (Master) ctx.DataSets.push_back(Master);
            for (TDataSet* ds : DataSets)
                if (ds != Master) ctx.DataSets.push_back(ds);
            for (int i = 0; i < VarList->Count(); ++i) {
                const QString line = VarList->Get(i);
                const int eq = int(line.indexOf(u'='));
                // A line without "=" is a name with an empty text, and ends up as an empty literal
                // unless an object supplies the value.
                const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
                if (name.isEmpty()) continue;
                QString expr = VariableExpression(eq < 0 ? QString() : line.mid(eq + 1), VarList->GetObject(i));
                // A value that is no expression of the report reaches it as its text.
                TQRExpression probe;
                // If a text such as 12 pcs does not compile, it is entered as '12 pcs' and prints
                // literally instead of failing during the run.
                if (!expr.trimmed().isEmpty() && !probe.Compile(expr, &ctx)) expr = QuotedStr(expr);
                // An empty expression is replaced by an empty literal, so the name is still
                // defined for the report.
                if (expr.trimmed().isEmpty()) expr = QStringLiteral("''");
                Environment.SetEntry(name, expr);
            }
        }
    } catch (const std::exception& e) {
        // The error is reported and not passed on, so the caller goes on to print with the entries
        // set so far.
        const QString msg = QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what());
        if (OnNotice) OnNotice(QStringLiteral("Ошибка в TRepoEdit"), msg);
        else CreateHintE(msg, QStringLiteral("Ошибка в TRepoEdit"));
    }
}

void TRepoEdit::AFterREportProc()
{
    if (!AfterReport) return;
    try {
        AfterReport(this);
    } catch (const std::exception& e) {
        if (OnNotice) OnNotice(QStringLiteral("Ошибка при завершении процедуры печати"), QString::fromUtf8(e.what()));
        else CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при завершении процедуры печати"));
    }
}

// ---- runs

void TRepoEdit::applyPrinter(const QString& Name)
{
    // Empty stands for the default printer in PrinterName, so both ways of asking for it end here
    // as an empty text.
    PrinterName.clear();
    if (Name.isEmpty() || Name == QRDefaultPrinterName()) return;
    // A printer that is gone prints on the default one (the output warns).
    PrinterName = Name;
}

void TRepoEdit::printOnce(int Action, int Composite)
{
    // Other actions end here. The runs pass 0 for action 10, which thus gets its data and
    // after-report steps but no output.
    if (Action != 1 && Action != 2 && Action != 5) return;
    TQRRunData data;
    data.Master = Master;
    data.DataSets = DataSets;
    // Passed by address, so the printer sees the entries CheckData has just made.
    data.Environment = &Environment;
    data.Title = Title;
    data.Events = RunEvents;
    data.Host = RunHost;
    data.ReportSystemNames = ReportSystemNames;
    data.TotalPages = TotalPages;
    data.StrictExpressions = StrictExpressions;
    data.OnExpressionError = OnExpressionError;
    data.BeforeWalk = BeforeWalk;
    TQRPrinter printer(*m_form, data);
    printer.CompositeCount = std::max(1, Composite);
    if (Action == 5) {
        try {
            TMyWait wait(QStringLiteral("Экспорт"), nullptr, nullptr, true);
            if (!QRExportByExtension(printer, ExportFileName, Title.isEmpty() ? ReportName : Title, &wait, ExportKind)) {
                // A false result brings the message only when no writer exists for this file type;
                // with a writer present, false ends the export silently.
                if (!QRPageWriterFor(ExportFileName, QString(), ExportKind)) {
                    const QString msg = QStringLiteral("Функция не предусмотрена для данного вида отчетов (только FastReport)");
                    if (OnNotice) OnNotice(QStringLiteral(" "), msg);
                    else CreateHintW(msg);
                }
            }
        } catch (const Exception& e) {
            // Errors of export and printing are reported and stay here, so with RepetitionCount 3
            // a failure in the second repetition still lets the third one run.
            if (OnNotice) OnNotice(QStringLiteral(" "), e.Message());
            else CreateHintE(e.Message());
        }
        return;
    }
    if (Action == 2) {
        // The printer is a local object, so the preview may use this reference only until Preview
        // returns.
        if (g_preview) g_preview->Preview(*this, printer);
        else SaveToLog(kRepoEditRunLogName, ReportName + QStringLiteral(": просмотр недоступен"));
        return;
    }
    if (!g_output) {
        SaveToLog(kRepoEditRunLogName, ReportName + QStringLiteral(": печать недоступна"));
        return;
    }
    TQRPrintJob job;
    job.PrinterName = PrinterName;
    // A count of 0, as CurrCount has when nobody sets it, still prints one copy.
    job.Copies = std::max(1, Copies);
    job.Duplex = m_form->Report()->Duplex;
    job.Bin = m_form->Report()->OutputBin;
    job.ColorMode = m_form->Report()->ColorMode;
    job.PrintQuality = m_form->Report()->PrintQuality;
    job.Collate = m_form->Report()->Collate;
    job.FromPage = m_form->Report()->FirstPage;
    job.ToPage = m_form->Report()->LastPage;
    job.Title = Title.isEmpty() ? ReportName : Title;
    try {
        TMyWait wait(QStringLiteral("Печать"), nullptr, nullptr, true);
        g_output->Print(printer, job, &wait);
        // Reached only when Print returned without an exception.
        if (AfterPrint) AfterPrint(this);
    } catch (const Exception& e) {
        if (OnNotice) OnNotice(QStringLiteral(" "), e.Message());
        else CreateHintE(e.Message());
    }
}

void TRepoEdit::runRepetitions(int Action, int Composite)
{
    // With OnNewRepetition the data is loaded once and the handler prepares each repetition;
    // without it each repetition loads its own data and ends with its own after-report step. For
    // RepetitionCount 3 that is one CheckData against three.
    if (OnNewRepetition) CheckData();
    for (int r = 1; r <= RepetitionCount; ++r) {
        // Set before the handlers run, so that they can read which repetition is being prepared.
        Repetition = r;
        if (OnNewRepetition) OnNewRepetition(this, r);
        else CheckData();
        printOnce(Action, Composite);
        if (!OnNewRepetition) AFterREportProc();
    }
    // With its own preparation of repetitions the run ends once.
    if (OnNewRepetition) AFterREportProc();
}

int TRepoEdit::finishRun(int Result, bool NeedFree)
{
    // The result is kept here: freeing the window may free this component.
    const int result = Result;
    // After this call the component may no longer exist, so no member may be used; the callers
    // return the result at once.
    if (NeedFree && FreeMainWin) FreeMainWin();
    return result;
}

int TRepoEdit::DoReportWTDialog(bool NeedFree)
{
    InitLayoutStorage();
    ReadQrIni();
    // Written back right after reading, so the file holds the key with 0 or 1.
    SaveQrIni();
    // Copied because handlers of the run may change RepoButton; the steps and the result keep to
    // the action asked for.
    const int action = RepoButton;
    if (action == 1 || action == 2 || action == 3 || action == 5 || action == 10) {
        // Must precede RestoreReport, which finds the layout through VariantName. A damaged layout
        // raises from there, before any data is loaded.
        VariantName = CurrVariant;
        if (Enabled) RestoreReport();
        if (action == 1 || action == 2 || action == 5) {
            // A handler takes over the count completely and has to set Copies itself.
            if (OnNeedCount) OnNeedCount(this);
            else Copies = CurrCount;
        }
        applyPrinter(CurrPrinterName);
        // Copies share a sheet only when asked for and when there are at least two. The editor and
        // the export are excluded. CurrInOnePaper -1 (not given) counts as no here, as there are
        // no stored settings to consult.
        const bool oneSheet = CurrInOnePaper > 0 && CurrCount > 1 && action != 3 && action != 5;
        if (oneSheet) {
            TQuickRep* rep = m_form->Report();
            if (rep->Columns > 1) {
                const QString msg = QStringLiteral("К сожалению, невозможно указать несколько отчетов\rНа странице, если число колонок <>1. :(");
                if (OnNotice) OnNotice(QStringLiteral(" "), msg);
                else CreateHintW(msg);
                // The change is made in the report itself and stays after the run.
                rep->Columns = 1;
            }
            // The repeats are now on the sheet itself: CurrCount 3 gives one copy with
            // CompositeCount 3, where keeping Copies at 3 would print nine.
            Copies = 1;
            runRepetitions(action == 10 ? 0 : action, CurrCount);
        } else if (action == 3) {
            // The editor gets the report with its data loaded, and is opened once whatever
            // RepetitionCount says.
            CheckData();
            if (g_editor) g_editor->Edit(*this);
            AFterREportProc();
        } else {
            runRepetitions(action == 10 ? 0 : action, 1);
        }
    }
    return finishRun(action, NeedFree);
}

int TRepoEdit::DoReport(bool NeedFree)
{
    if (!g_printRight) {
        if (OnNotice) OnNotice(QStringLiteral(" "), QStringLiteral("Модули печати отключены!"));
        else CreateHintE(QStringLiteral("Модули печати отключены!"));
        return 0;
    }
    InitLayoutStorage();
    ReadQrIni();
    const TPrintSettings settings = LoadPrintSettings();
    TQRPrintDialogData d;
    d.ReportName = ReportName;
    d.CanEdit = g_editRight;
    d.Printers << QRDefaultPrinterName();
    if (g_output) d.Printers << g_output->PrinterNames();
    // The caller's printer wins, then the stored one, then the default entry.
    const QString proposedPrinter = !CurrPrinterName.isEmpty() ? CurrPrinterName
                                    : settings.HasPrinterName && !settings.PrinterName.isEmpty() ? settings.PrinterName
                                                                                                  : QRDefaultPrinterName();
    // The caller's index, else the stored printer, else the first entry;
    // then the entry of the proposed printer, none when it is not listed.
    d.PrinterIndex = int(d.Printers.indexOf(proposedPrinter));
    // The handler may replace only the remembered variant; one given by the caller is taken
    // without asking it.
    const QString proposedVariant = !CurrVariant.isEmpty() ? CurrVariant
                                    : settings.HasLastVAR ? GetVariantProc(settings.LastVARName)
                                                          : QString();
    d.InOnePaper = CurrInOnePaper >= 0 ? CurrInOnePaper != 0 : settings.InOnePaper;
    // The caller's count wins from 1 upwards, then the stored one, raised to at least 1: CurrCount
    // 0 with a stored -2 gives 1.
    d.Copies = CurrCount >= 1 ? CurrCount : settings.Loaded ? std::max(1, settings.Copyes) : 1;
    d.Variants << QRDefaultVariantName() << QRDiskVariants(ReportName);
    // A variant that is not in the list falls back to entry 0, the default variant.
    d.VariantIndex = std::max(0, int(d.Variants.indexOf(proposedVariant)));
    // Captures this, so it may be called only while the component lives. It removes the file on
    // disk and leaves d.Variants as it is.
    d.DeleteVariant = [this](const QString& Variant) {
        const QString file = LayoutFolder() + LayoutBareName(ReportName, Variant);
        return QFile::remove(file);
    };
    int choice = RepoButton;
    // RepoButton 1 to 3 runs without the dialog and 4 cancels at once; other values, such as 0,
    // open it.
    const bool shown = choice < 1 || choice > 4;
    if (shown) choice = DialogSlot() ? DialogSlot()(*this, d) : 4;
    // Saved after the dialog, so a preview style changed while it was open is kept even when the
    // user cancels.
    SaveQrIni();
    if (choice == 4 || choice < 1 || choice > 4) return finishRun(4, NeedFree);

    const QString variant = d.Variants.value(d.VariantIndex, d.Variants.value(0));
    VariantName = variant;
    TPrintSettings out;
    out.Copyes = d.Copies;
    out.LastVARName = variant;
    out.InOnePaper = d.InOnePaper;
    // With the dialog, an index of -1 gives an empty name and so the default printer. Without it
    // the proposed name is used even when it is not in the list.
    out.PrinterName = shown ? d.Printers.value(d.PrinterIndex) : proposedPrinter;
    try {
        SavePrintSettings(out);
    } catch (const std::exception& e) {
        SaveToLog(kRepoEditRunLogName, QString::fromUtf8(e.what()));
    }
    if (Enabled) RestoreReport();
    if (choice == 3) {
        CheckData();
        if (g_editor) g_editor->Edit(*this);
        AFterREportProc();
        return finishRun(3, NeedFree);
    }
    // For three copies on one sheet Copies is 1 here, and runRepetitions below receives the 3 as
    // its composite count.
    if (OnNeedCount) OnNeedCount(this);
    else Copies = d.InOnePaper ? 1 : d.Copies;
    applyPrinter(out.PrinterName);
    const bool oneSheet = d.InOnePaper && d.Copies > 1;
    if (oneSheet && m_form->Report()->Columns > 1) {
        const QString msg = QStringLiteral("К сожалению, невозможно указать несколько отчетов\rНа странице, если число колонок <>1. :(");
        if (OnNotice) OnNotice(QStringLiteral(" "), msg);
        else CreateHintW(msg);
        m_form->Report()->Columns = 1;
    }
    runRepetitions(choice, oneSheet ? d.Copies : 1);
    return finishRun(choice, NeedFree);
}
