#include "reports/manager/FR3Manager.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "datamodule/FileCatalog.h"
#include "reports/manager/FR3Import.h"
#include "reports/manager/FR3ScriptReport.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <deque>

namespace {

std::function<QString(const QString&, const QString&, int&)>& ExportDialogSlot()
{
    static std::function<QString(const QString&, const QString&, int&)> d;
    return d;
}
std::function<bool(QString&)>& SaveNameSlot()
{
    static std::function<bool(QString&)> d;
    return d;
}

const QString kFR3ManagerFrDS = QStringLiteral("frDS");
const QString kFR3ManagerFrSub = QStringLiteral("frSubDetailDS");
const QString kFrPrefix = QStringLiteral("frds_");

bool IsRelative(const QString& Dir) { return !Dir.startsWith(u'/'); }

// A dataset for the time of a run under the name the report reads it by,
// its own name given back afterwards.
struct TNamed {
    TDataSet* DS = nullptr;
    QString Old;
    void Set(TDataSet* D, const QString& Name)
    {
        DS = D;
        Old = D->Name;
        if (D->Name.isEmpty()) D->Name = Name;
    }
    ~TNamed()
    {
        if (DS) DS->Name = Old;
    }
};

}  // namespace

QString FR3VariableValue(const QString& Text, TObject* Object)
{
    auto* v = dynamic_cast<TVarListObject*>(Object);
    if (v && !v->Value.IsText()) {
        const Variant& val = v->Value;
        if (val.Type() == VarType::DateTime) return QuotedStr(val.ToString());
        if (val.Type() == VarType::Boolean) return val.ToBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (val.Type() == VarType::Double || val.Type() == VarType::Currency) return VarFloatToStrInvariant(val.ToDouble());
        if (val.IsNull() || val.Type() == VarType::Object || val.Type() == VarType::Dispatch) return QStringLiteral("''");
        return val.ToString();
    }
    const QString s = v ? v->Value.ToString() : Text;
    const QString t = s.trimmed();
    if (t.size() >= 2 && ((t.startsWith(u'\'') && t.endsWith(u'\'')) || (t.startsWith(u'"') && t.endsWith(u'"')))) return s;
    return QuotedStr(s);
}

QString FR3ExportFilter()
{
    return QStringLiteral("Rich file(*.RTF)|*.RTF|Excel(*.XLS)|*.XLS|PDF(*.PDF)|*.PDF|OpenOffice(*.ODT)|*.ODT|OpenOffice(*.ODF)|*.ODF|"
                          "OpenOffice(*.ODS)|*.ODS|XML(*.XML)|*.XML|CSV(*.CSV)|*.CSV|HTML(*.HTM,*.HTML)|*.HTM;*.HTML|"
                          "Bitmap(*.BMP)|*.BMP|Text (*.TXT)|*.TXT|Gif image (*.GIF)|*.GIF|TIFF image (*.TIFF)|*.TIFF|"
                          "Jpeg image(*.JPG;*.JPEG)|*.JPG;*.JPEG|Все файлы|*.*");
}

void SetFR3ExportDialog(std::function<QString(const QString&, const QString&, int&)> Dialog) { ExportDialogSlot() = std::move(Dialog); }
void SetFR3SaveNameDialog(std::function<bool(QString&)> Dialog) { SaveNameSlot() = std::move(Dialog); }

QString FR3ExportNameWithExt(const QString& FileName, const QString& Filter, int FilterIndex)
{
    if (!QFileInfo(FileName).suffix().isEmpty()) return FileName;
    const QStringList parts = Filter.split(u'|');
    const QString pattern = parts.value(FilterIndex * 2 + 1);
    const int dot = int(pattern.lastIndexOf(u'.'));
    const QString ext = dot >= 0 ? pattern.mid(dot) : QString();
    if (ext.isEmpty() || ext == u".*") return FileName;
    return FileName + ext;
}

QString FR3StandInNotice(const QString& Name)
{
    return QStringLiteral("Шаблоны FastReport на этом рабочем месте не редактируются: изменения сохранены как печатная форма «%1»").arg(Name);
}

QString TFR3Manager::GetFilterByExt(const QString& Ext)
{
    QString e = Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
    e = e.toUpper();
    static const QStringList served = {QStringLiteral("PDF"), QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("JPG"),
                                       QStringLiteral("JPEG"), QStringLiteral("TIF"), QStringLiteral("TIFF"), QStringLiteral("SVG"),
                                       QStringLiteral("TXT"), QStringLiteral("CSV"), QStringLiteral("HTM"), QStringLiteral("HTML")};
    if (!served.contains(e) || !QRPageWriterExtensions().contains(e)) return {};
    return e;
}

TFR3Manager::TFR3Manager() : m_local(std::make_unique<TClientDataSet>())
{
    m_local->FieldDefs.Add(QStringLiteral("id"), ftAutoInc);
    m_local->CreateDataSet();
}

TFR3Manager::~TFR3Manager() = default;

TQRForm* TFR3Manager::Report() const { return m_template ? m_template->Form.get() : nullptr; }

void TFR3Manager::hint(bool IsError, const QString& Header, const QString& Message)
{
    if (OnHint) OnHint(IsError, Header, Message);
    else if (IsError) CreateHintE(Message, Header);
    else CreateHintW(Message, Header);
}

void TFR3Manager::AddDataset(TDataSet* DS)
{
    if (!DS) return;
    for (TDataSet* d : m_adv)
        if (d == DS) return;
    const QString name = kFrPrefix + DS->Name;
    for (TDataSet* d : m_adv)
        if ((kFrPrefix + d->Name).compare(name, Qt::CaseInsensitive) == 0)
            throw Exception(QStringLiteral("Компонент с именем %1 уже существует").arg(name));
    m_adv.push_back(DS);
}

QString TFR3Manager::RunDatasetName(const QString& FRName) const
{
    if (FRName.compare(kFR3ManagerFrDS, Qt::CaseInsensitive) == 0) return kFR3ManagerFrDS;
    if (FRName.compare(kFR3ManagerFrSub, Qt::CaseInsensitive) == 0) return SubDataSet && !SubDataSet->Name.isEmpty() ? SubDataSet->Name : kFR3ManagerFrSub;
    if (NamedDatasets)
        for (const auto& [user, ds] : NamedDatasets())
            if (ds && user.compare(FRName, Qt::CaseInsensitive) == 0) return ds->Name.isEmpty() ? user : ds->Name;
    if (FRName.startsWith(kFrPrefix, Qt::CaseInsensitive)) {
        const QString n = FRName.mid(kFrPrefix.size());
        for (TDataSet* d : m_adv)
            if (d->Name.compare(n, Qt::CaseInsensitive) == 0) return d->Name;
    }
    return {};
}

void TFR3Manager::split(const QString& ReportFileName, QString& Dir, QString& Name) const
{
    const int slash = int(std::max(ReportFileName.lastIndexOf(u'/'), ReportFileName.lastIndexOf(u'\\')));
    Dir = ReportFileName.left(slash + 1);
    Name = ReportFileName.mid(slash + 1);
    const int dot = int(Name.lastIndexOf(u'.'));
    if (dot > 0) Name = Name.left(dot);
}

void TFR3Manager::InitReport(const QString& DirName, const QString& ReportName)
{
    m_dir = DirName;
    m_name = ReportName;
    const QString file = DirName + ReportName + QStringLiteral(".FR3");
    // 2: the template from the catalogue or the disk; missing: an empty report.
    QByteArray data;
    bool have = false;
    if (IsRelative(DirName)) {
        if (Files) {
            for (const QString& n : {file, DirName + ReportName + QStringLiteral(".fr3")})
                if (Files->DBFileExists(n)) {
                    Files->DBFileToStream(n, data);
                    have = true;
                    break;
                }
        }
    } else if (QFileInfo(file).isFile() || QFileInfo(DirName + ReportName + QStringLiteral(".fr3")).isFile()) {
        QFile f(QFileInfo(file).isFile() ? file : DirName + ReportName + QStringLiteral(".fr3"));
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(f.fileName(), f.errorString()));
        data = f.readAll();
        have = true;
    }
    m_found = have;
    m_ran = false;
    import(data);
    // 4: the caller's data; datasets it offers are read by the template too.
    const QString before = bindingKey();
    if (OnNeedData) OnNeedData(this);
    if (have && bindingKey() != before) import(data);
    // 6: frDS is the master's rows through a cursor of our own, else the
    // local one-field dataset.
    m_master = std::make_unique<TClientDataSet>();
    if (DataSet) SnapshotRepoMaster(*m_master, DataSet);
    else m_master->CloneCursor(m_local.get(), false);
    m_master->Name = kFR3ManagerFrDS;
    // 8: the variables: the template's own, then the caller's.
    m_env.Clear();
    for (const auto& [n, v] : m_template->Variables) m_env.SetEntry(n, v);
    if (VarList)
        for (int i = 0; i < VarList->Count(); ++i) {
            const QString line = VarList->Get(i);
            const int eq = int(line.indexOf(u'='));
            const QString name = (eq < 0 ? line : line.left(eq)).trimmed();
            if (name.isEmpty()) continue;
            m_env.SetEntry(name, FR3VariableValue(eq < 0 ? QString() : line.mid(eq + 1), VarList->GetObject(i)));
        }
}

void TFR3Manager::import(const QByteArray& Data)
{
    const TFR3DatasetMap map = [this](const QString& N) { return RunDatasetName(N); };
    m_template = std::make_unique<TFR3Template>();
    if (m_found) *m_template = ImportFR3Template(Data, m_name + QStringLiteral(".FR3"), map);
    else {
        m_template->Form = std::make_unique<TQRForm>();
        m_template->Form->Report()->Name = QStringLiteral("QuickRep");
    }
    m_template->Form->Report()->DataSet = kFR3ManagerFrDS;
}

QString TFR3Manager::bindingKey() const
{
    QStringList key{SubDataSet ? SubDataSet->Name : QString()};
    for (TDataSet* d : m_adv) key << d->Name;
    if (NamedDatasets)
        for (const auto& [user, ds] : NamedDatasets()) key << user + u'=' + (ds ? ds->Name : QString());
    return key.join(u'\n');
}

std::vector<TDataSet*> TFR3Manager::runDatasets() const
{
    std::vector<TDataSet*> out = m_adv;
    if (NamedDatasets)
        for (const auto& [user, ds] : NamedDatasets())
            if (ds && std::find(out.begin(), out.end(), ds) == out.end()) out.push_back(ds);
    return out;
}

namespace {
// The names a run reads its datasets by, given for the run's time.
struct TRunNames {
    std::deque<TNamed> Names;
    TRunNames(const TFR3Manager& M)
    {
        if (M.SubDataSet) Names.emplace_back().Set(M.SubDataSet, kFR3ManagerFrSub);
        if (M.NamedDatasets)
            for (const auto& [user, ds] : M.NamedDatasets())
                if (ds) Names.emplace_back().Set(ds, user);
    }
};
}  // namespace

void TFR3Manager::bind(TRepoEdit& Edit)
{
    Edit.Enabled = false;  // no printed-form variant is laid over a template
    Edit.ReportName = GroupName + AdvancedName;
    Edit.Title = Title.isEmpty() ? GroupName : Title;
    Edit.Master = m_master.get();
    Edit.DataSets.push_back(m_master.get());
    Edit.DataSets.push_back(SubDataSet ? SubDataSet : m_local.get());
    for (TDataSet* d : runDatasets()) Edit.DataSets.push_back(d);
    Edit.Environment = m_env;
    Edit.OnNotice = [this](const QString& Header, const QString& Message) { hint(true, Header, Message); };
}

void TFR3Manager::run(int RepoButton, const QString& ExportName, int Copies)
{
    TRunNames names(*this);
    TRepoEdit edit(Report());
    bind(edit);
    edit.CurrCount = std::max(1, Copies);
    edit.CurrPrinterName = PrinterName;
    edit.RepoButton = RepoButton;
    edit.ExportFileName = ExportName;
    edit.OnStandPrevEvent = OnPreviewEvent;
    edit.AfterPrint = [this](TRepoEdit*) {
        if (AfterPrint) AfterPrint(this);
    };
    edit.DoReportWTDialog(false);
    m_ran = true;
}

void TFR3Manager::PreviewReport(const QString& ReportFileName)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    InitReport(dir, name);
    run(2, QString());
    if (AfterReport) AfterReport(this);
}

void TFR3Manager::PrintReport(const QString& ReportFileName, int NumberOfCopies)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    InitReport(dir, name);
    run(1, QString(), NumberOfCopies);
    if (AfterReport) AfterReport(this);
}

void TFR3Manager::ExportReport(const QString& ReportFileName, QString ExportFilename)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    InitReport(dir, name);
    if (ExportFilename.isEmpty()) {
        if (!ExportDialogSlot()) return;
        int index = 0;
        const QString chosen = ExportDialogSlot()(QStringLiteral("Укажите файл для экспорта"), FR3ExportFilter(), index);
        if (chosen.isEmpty()) return;
        ExportFilename = FR3ExportNameWithExt(chosen, FR3ExportFilter(), index);
    }
    if (GetFilterByExt(QFileInfo(ExportFilename).suffix()).isEmpty())
        throw Exception(QStringLiteral("Не найдено фильтров, связанных с таким типом файлов"));
    run(5, ExportFilename);
    if (AfterReport) AfterReport(this);
}

std::unique_ptr<TQRPreparedReport> TFR3Manager::PrepareReport(const QString& ReportFileName)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    InitReport(dir, name);
    return Prepare();
}

std::unique_ptr<TQRPreparedReport> TFR3Manager::Prepare()
{
    if (!Report()) return nullptr;
    TRunNames names(*this);
    m_master->First();
    TQRRunData data;
    data.Master = m_master.get();
    data.DataSets = {m_master.get(), SubDataSet ? SubDataSet : m_local.get()};
    for (TDataSet* d : runDatasets()) data.DataSets.push_back(d);
    data.Environment = &m_env;
    data.Title = Title.isEmpty() ? GroupName : Title;
    TQRPrinter printer(*Report(), data);
    printer.Run();
    auto out = std::make_unique<TQRPreparedReport>();
    out->Title = data.Title;
    out->Layout = printer.PageLayout();
    for (int i = 0; i < printer.Pages().Count(); ++i) out->Pages.push_back(printer.Pages().Page(i));
    return out;
}

void TFR3Manager::designAndSave(const QString& VariantName, bool DBFile)
{
    IQREditor* editor = QREditor();
    if (!editor) {
        hint(false, QStringLiteral(" "), QStringLiteral("Редактор печатных форм не подключен к программе"));
        return;
    }
    TRunNames names(*this);
    TRepoEdit edit(Report());
    bind(edit);
    edit.VariantName = VariantName;
    edit.IsDBFile = DBFile && Files;
    edit.Files = Files;
    editor->Edit(edit);
    edit.VariantName = VariantName;
    // The variant keeps the whole report (a disabled component writes only its switch).
    edit.Enabled = true;
    edit.SaveReport();
    hint(false, QStringLiteral(" "), FR3StandInNotice(VariantName));
}

void TFR3Manager::DesignReport(const QString& ReportFileName)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    try {
        InitReport(dir, name);
    } catch (const Exception& e) {
        hint(true, QStringLiteral("Ошибка при инициализации отчета"), e.Message());
        m_template = std::make_unique<TFR3Template>();
        m_template->Form = std::make_unique<TQRForm>();
        if (!m_master) m_master = std::make_unique<TClientDataSet>();
    }
    // The variant's name: the part between the brackets.
    const int open = int(name.indexOf(u'['));
    const int close = int(name.lastIndexOf(u']'));
    const QString variant = open >= 0 && close > open ? name.mid(open + 1, close - open - 1) : CurrentReportName;
    designAndSave(variant, IsRelative(dir));
}

void TFR3Manager::DesignNewReport(const QString& DirName)
{
    InitReport(DirName, QStringLiteral("\x01"));  // no template of that name: an empty report
    QString variant;
    for (;;) {
        if (!SaveNameSlot() || !SaveNameSlot()(variant)) return;
        if (!variant.trimmed().isEmpty()) break;
        hint(true, QStringLiteral(" "), QStringLiteral("Не указано имя отчета"));
    }
    designAndSave(variant.trimmed(), IsRelative(DirName));
}

void RegisterFR3Reports()
{
    RegisterRepoEngine(rtFR, [](TRepoManager& M, const TRepoEngineRun& Run) {
        TFR3Manager fr;
        fr.GroupName = M.GroupName;
        fr.DataSet = M.DataSet;
        fr.SubDataSet = M.SubDataSet;
        fr.OnNeedData = [&M](TFR3Manager*) {
            if (M.OnNeedData) M.OnNeedData(&M);
        };
        fr.AfterReport = [&M](TFR3Manager*) {
            if (M.AfterReport) M.AfterReport(&M);
        };
        fr.AfterPrint = [&M](TFR3Manager*) {
            if (M.AfterPrint) M.AfterPrint(&M);
        };
        fr.VarList = &M.VarList();
        fr.CurrentReportName = M.CurrentReportName;
        fr.PrinterName = Run.PrinterText == QRDefaultPrinterName() ? QString() : Run.PrinterText;
        fr.AdvancedName = M.AdvancedName;
        fr.Title = M.DisplayCaption();
        fr.Files = Run.DBFile ? M.CatalogueFiles() : nullptr;
        if (M.OnHint)
            fr.OnHint = [&M](bool IsError, const QString& Header, const QString& Message) {
                M.OnHint(IsError ? TRepoHintKind::Error : TRepoHintKind::Warning, Header, Message, -1);
            };
        for (TDataSet* d : M.AdvDatasets()) fr.AddDataset(d);
        const QString file = M.GetReportFileName(rtFR, QString(), true, Run.DBFile);
        // The run's report for the scripts' events.
        TFR3ScriptReport report(fr);
        report.FileName = file;
        M.EngineReport = &report;
        const auto done = qScopeGuard([&M] { M.EngineReport = nullptr; });
        switch (Run.Result) {
        case 200: fr.DesignReport(file); break;
        case 201: fr.PrintReport(file, M.Copies != 0 ? M.Copies : Run.Copies); break;
        case 202: fr.PreviewReport(file); break;
        case 203: fr.ExportReport(file, M.ExportFileName); break;
        case 252: fr.DesignNewReport(file.left(int(std::max(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\'))) + 1)); break;
        default: break;
        }
    });
}
