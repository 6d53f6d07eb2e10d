#include "reports/manager/FR3Manager.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "datamodule/FileCatalog.h"
#include "reports/manager/FR3Datasets.h"
#include "reports/manager/FR3Functions.h"
#include "reports/manager/FR3Import.h"
#include "reports/manager/FR3Queries.h"
#include "reports/manager/FR3Script.h"
#include "reports/manager/FR3ScriptReport.h"
#include "reports/manager/FR3Text.h"
#include "reports/manager/FR3Write.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
const QString kFR3ManagerFrUser = QStringLiteral("frUserDS");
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

namespace {
// FastReport's export table: each extension with the kind of file the
// program writes for it (XLS and DOC take XLSX and DOCX content under the
// name asked, as FastReport's own filters do), or empty with the name of a
// format the program does not write.
struct TFR3ExportEntry {
    QString Ext, Kind, Refused;
};
const QList<TFR3ExportEntry>& FR3ExportTable()
{
    static const QList<TFR3ExportEntry> table = {
        {"XLS", "XLSX", ""},   {"XLSX", "XLSX", ""}, {"PDF", "PDF", ""},   {"DBF", "DBF", ""},   {"ODT", "ODT", ""},
        {"ODF", "ODT", ""},    {"ODS", "ODS", ""},   {"XML", "XML", ""},   {"CSV", "CSV", ""},   {"HTM", "HTML", ""},
        {"HTML", "HTML", ""},  {"BMP", "BMP", ""},   {"PNG", "PNG", ""},   {"SVG", "SVG", ""},   {"TXT", "TXT", ""},
        {"RTF", "RTF", ""},    {"TIF", "TIFF", ""},  {"TIFF", "TIFF", ""}, {"DOC", "DOCX", ""},  {"DOCX", "DOCX", ""},
        {"JPG", "JPEG", ""},   {"JPEG", "JPEG", ""},
        {"PS", "", "PostScript"},
        {"ZPL", "", "язык принтеров этикеток"},
        {"GIF", "", "рисунок GIF"},
        {"BIFF", "", "Excel 97 (BIFF)"},
        {"EMF", "", "метафайл EMF"},
        {"PPT", "", "PowerPoint"},
        {"PPTX", "", "PowerPoint"},
    };
    return table;
}
const TFR3ExportEntry* FR3ExportEntry(const QString& Ext)
{
    const QString e = (Ext.startsWith(u'.') ? Ext.mid(1) : Ext).toUpper();
    for (const TFR3ExportEntry& x : FR3ExportTable())
        if (x.Ext == e) return &x;
    return nullptr;
}
}  // namespace

QString TFR3Manager::GetFilterByExt(const QString& Ext)
{
    const TFR3ExportEntry* x = FR3ExportEntry(Ext);
    if (!x || x->Kind.isEmpty() || !QRPageWriterExtensions().contains(x->Kind)) return {};
    return x->Kind;
}

QString TFR3Manager::ExportRefusal(const QString& Ext)
{
    if (!GetFilterByExt(Ext).isEmpty()) return {};
    const TFR3ExportEntry* x = FR3ExportEntry(Ext);
    if (x && !x->Refused.isEmpty())
        return QStringLiteral("Экспорт в формат %1 (%2) программой не выполняется: выберите PDF, XLSX, DOCX, ODT, ODS, RTF или "
                              "другой формат из списка")
            .arg(x->Ext, x->Refused);
    return QStringLiteral("Не найдено фильтров, связанных с таким типом файлов");
}

QStringList TFR3Manager::ExportExtensions()
{
    QStringList out;
    for (const TFR3ExportEntry& x : FR3ExportTable()) out << x.Ext;
    return out;
}

TFR3Manager::TFR3Manager() : m_functions(std::make_unique<TFR3FunctionHost>()), m_local(std::make_unique<TClientDataSet>())
{
    m_local->FieldDefs.Add(QStringLiteral("id"), ftAutoInc);
    m_local->CreateDataSet();
    m_user = std::make_unique<TClientDataSet>();
    m_user->CloneCursor(m_local.get(), false);
    m_user->Name = kFR3ManagerFrUser;
}

TFR3Manager::~TFR3Manager() { m_script.reset(); }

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

QString TFR3Manager::RunDatasetName(const QString& Name) const
{
    return FR3FindDataset(Name, [this](const QString& FRName) -> QString {
        if (FRName.compare(kFR3ManagerFrDS, Qt::CaseInsensitive) == 0) return kFR3ManagerFrDS;
        if (FRName.compare(kFR3ManagerFrSub, Qt::CaseInsensitive) == 0)
            return SubDataSet && !SubDataSet->Name.isEmpty() ? SubDataSet->Name : kFR3ManagerFrSub;
        if (FRName.compare(kFR3ManagerFrUser, Qt::CaseInsensitive) == 0) return kFR3ManagerFrUser;
        if (NamedDatasets)
            for (const auto& [user, ds] : NamedDatasets())
                if (ds && user.compare(FRName, Qt::CaseInsensitive) == 0) return ds->Name.isEmpty() ? user : ds->Name;
        if (FRName.startsWith(kFrPrefix, Qt::CaseInsensitive)) {
            const QString n = FRName.mid(kFrPrefix.size());
            for (TDataSet* d : m_adv)
                if (d->Name.compare(n, Qt::CaseInsensitive) == 0) return d->Name;
        }
        // The template's own queries and tables, by component or user name.
        if (m_queries)
            for (TFR3Query* q : m_queries->Queries())
                if (q->Name.compare(FRName, Qt::CaseInsensitive) == 0 || q->UserName.compare(FRName, Qt::CaseInsensitive) == 0) return q->Name;
        return {};
    });
}

TDataSet* TFR3Manager::runDataset(const QString& FRName) const
{
    const QString run = RunDatasetName(FRName);
    if (run.isEmpty()) return nullptr;
    for (TDataSet* d : runDataList())
        if (d && d->Name.compare(run, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

void TFR3Manager::checkRunnable() const
{
    if (!m_template) return;
    TFR3Queries::CheckSupported(*m_template);
    if (!m_template->UnknownDatasets.isEmpty()) {
        const QStringList p = m_template->UnknownDatasets.front().split(u'\n');
        if (!p.value(2).isEmpty())
            throw Exception(QStringLiteral("Шаблон %1: бэнд %2 читает набор данных «%3» (%4), а такие наборы данных шаблона программа не выполняет")
                                .arg(m_name + QStringLiteral(".FR3"), p.value(0), p.value(1), p.value(2)));
        throw Exception(QStringLiteral("Шаблон %1: бэнд %2 читает набор данных «%3», которого в отчете нет")
                            .arg(m_name + QStringLiteral(".FR3"), p.value(0), p.value(1)));
    }
}

Variant TFR3Manager::evaluate(const QString& FRExpression)
{
    const TFR3DatasetMap map = [this](const QString& N) { return RunDatasetName(N); };
    TQREvContext ctx;
    ctx.DataSets = runDataList();
    ctx.Environment = &m_env;
    ctx.Host = m_script.get();
    TQRExpression x;
    if (!x.Compile(FR3ExpressionToQR(FRExpression, map), &ctx))
        throw Exception(QStringLiteral("Выражение «%1» не разобрано: %2").arg(FRExpression, x.ErrorMessage()));
    const TQREvResult r = x.Value();
    switch (r.Kind) {
    case TQREvResultType::resInt: return Variant(int64_t(r.IntResult));
    case TQREvResultType::resDouble: return r.IsDateTime ? Variant::FromDateTime(r.DblResult) : Variant(r.DblResult);
    case TQREvResultType::resBool: return Variant(r.BooResult);
    case TQREvResultType::resString: return Variant(r.StrResult);
    default: break;
    }
    if (r.IsError()) throw Exception(r.StrResult);
    return Variant::Null();
}

TDataSet* TFR3Manager::runMaster()
{
    const QString name = Report() ? Report()->Report()->DataSet : QString();
    if (name.isEmpty()) {
        // A master band of no dataset prints its RowCount rows.
        const int rows = m_template ? m_template->MasterRowCount : 0;
        m_rows = std::make_unique<TClientDataSet>();
        m_rows->FieldDefs.Add(QStringLiteral("id"), ftInteger);
        m_rows->CreateDataSet();
        for (int i = 0; i < rows; ++i) {
            m_rows->Append();
            m_rows->Fields(0)->SetAsInteger(i + 1);
            m_rows->Post();
        }
        m_rows->First();
        return m_rows.get();
    }
    if (name.compare(kFR3ManagerFrDS, Qt::CaseInsensitive) == 0) return m_master.get();
    for (TDataSet* d : runDataList())
        if (d && d->Name.compare(name, Qt::CaseInsensitive) == 0) return d;
    return m_master.get();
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
    m_readName = file;
    if (IsRelative(DirName)) {
        if (Files) {
            for (const QString& n : {file, DirName + ReportName + QStringLiteral(".fr3")})
                if (Files->DBFileExists(n)) {
                    Files->DBFileToStream(n, data);
                    have = true;
                    m_readName = n;
                    break;
                }
        }
    } else if (QFileInfo(file).isFile() || QFileInfo(DirName + ReportName + QStringLiteral(".fr3")).isFile()) {
        QFile f(QFileInfo(file).isFile() ? file : DirName + ReportName + QStringLiteral(".fr3"));
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл %1: %2").arg(f.fileName(), f.errorString()));
        data = f.readAll();
        have = true;
        m_readName = f.fileName();
    }
    m_found = have;
    m_data = data;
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
    m_functions->Inner = nullptr;
    m_script.reset();
    m_queries.reset();
    m_scriptStart = 0;
    m_template = std::make_unique<TFR3Template>();
    if (m_found) *m_template = ImportFR3Template(Data, m_name + QStringLiteral(".FR3"), map);
    else {
        m_template->Form = std::make_unique<TQRForm>();
        m_template->Form->Report()->Name = QStringLiteral("QuickRep");
        m_template->Form->Report()->DataSet = kFR3ManagerFrDS;
    }
    m_queries = std::make_unique<TFR3Queries>(
        *m_template, [this](const QString& E) { return evaluate(E); }, [this](const QString& N) { return runDataset(N); },
        [this](const QString& N, Variant& V) {
            QString body;
            if (!m_env.Find(N, body)) return false;
            TQREvContext ctx;
            ctx.DataSets = runDataList();
            ctx.Environment = &m_env;
            TQRExpression x;
            if (!x.Compile(body, &ctx)) return false;
            const TQREvResult r = x.Value();
            if (r.IsError()) return false;
            V = r.Kind == TQREvResultType::resInt ? Variant(int64_t(r.IntResult))
                : r.Kind == TQREvResultType::resDouble ? (r.IsDateTime ? Variant::FromDateTime(r.DblResult) : Variant(r.DblResult))
                : r.Kind == TQREvResultType::resBool ? Variant(r.BooResult) : Variant(r.StrResult);
            return true;
        });
    // The template's script, compiled now; an error in it stops the runs
    // (the editor still opens the template).
    m_scriptError.clear();
    if (TFR3ScriptRun::Needed(*m_template)) {
        try {
            m_script = std::make_unique<TFR3ScriptRun>(*m_template, m_name + QStringLiteral(".FR3"), m_queries->ScriptObjects());
            m_script->Map = map;
            m_script->Environment = &m_env;
            m_functions->Inner = m_script.get();
            m_script->SetExpressionHost(m_functions.get());
        } catch (const Exception& e) {
            m_scriptError = e.Message();
        }
    }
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

std::vector<TDataSet*> TFR3Manager::runDataList() const
{
    std::vector<TDataSet*> out{m_master.get(), SubDataSet ? SubDataSet : m_local.get(), m_user.get()};
    for (TDataSet* d : runDatasets()) out.push_back(d);
    if (m_queries)
        for (TFR3Query* q : m_queries->Queries()) out.push_back(q);
    return out;
}

bool TFR3Manager::startScript()
{
    if (!m_scriptError.isEmpty()) throw Exception(m_scriptError);
    if (!m_script) return true;
    m_script->DataSets = runDataList();
    if (m_scriptStart == 0) {
        m_scriptStart = 2;
        if (!m_script->Begin()) return false;
        m_scriptStart = 1;
        m_script->SaveState();
    } else {
        m_script->RestoreState();
    }
    return m_scriptStart == 1;
}

void TFR3Manager::bind(TRepoEdit& Edit)
{
    Edit.Enabled = false;  // no printed-form variant is laid over a template
    Edit.ReportName = GroupName + AdvancedName;
    Edit.Title = Title.isEmpty() ? GroupName : Title;
    Edit.Master = runMaster();
    Edit.DataSets = runDataList();
    Edit.BeforeWalk = [this](TQRElement&, TDataSet* DS) { m_queries->BeforeWalk(DS); };
    Edit.Environment = m_env;
    Edit.RunEvents = m_script.get();
    Edit.RunHost = m_functions.get();
    Edit.ReportSystemNames = true;
    Edit.TotalPages = m_totalPages;
    Edit.StrictExpressions = true;
    Edit.OnExpressionError = [this](const QString& Element, const QString& Why) {
        if (m_exprError.isEmpty()) m_exprError = expressionError(Element, Why);
    };
    Edit.LeftOut = m_template->LeftOut;
    Edit.OnNotice = [this](const QString& Header, const QString& Message) { hint(true, Header, Message); };
}

bool TFR3Manager::run(int RepoButton, const QString& ExportName, int Copies, const QString& ExportKind)
{
    checkRunnable();
    TRunNames names(*this);
    const auto ended = qScopeGuard([this] { m_queries->EndRun(); });
    if (m_script || !m_scriptError.isEmpty()) {
        if (!startScript()) return false;
        // The whole report once first: a script error stops it before
        // anything is printed, and the run knows its total of pages.
        m_script->Strict = true;
        m_script->LastPass = false;
        m_totalPages = 0;
        const auto pages = preparePages();
        m_totalPages = pages ? int(pages->Pages.size()) : 0;
        m_script->TotalPages = m_totalPages;
        m_script->RestoreState();
        m_script->Strict = false;
        m_script->LastPass = true;
        m_script->LenientError.clear();
    } else {
        // A template that prints the number of pages is laid out once first.
        m_totalPages = 0;
        bool total = false;
        for (const QString& text : m_template->MemoTexts) total = total || text.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive);
        if (total) {
            const auto pages = preparePages();
            m_totalPages = pages ? int(pages->Pages.size()) : 0;
        }
    }
    // The template's queries open first: the expressions compile against their fields.
    m_queries->OpenAll();
    checkExpressions();
    TRepoEdit edit(Report());
    bind(edit);
    m_exprError.clear();
    edit.CurrCount = std::max(1, Copies);
    edit.CurrPrinterName = PrinterName;
    edit.RepoButton = RepoButton;
    edit.ExportFileName = ExportName;
    edit.ExportKind = ExportKind;
    edit.OnStandPrevEvent = OnPreviewEvent;
    edit.AfterPrint = [this](TRepoEdit*) {
        if (AfterPrint) AfterPrint(this);
    };
    edit.DoReportWTDialog(false);
    m_ran = true;
    if (m_script && !m_script->LenientError.isEmpty()) hint(true, QStringLiteral(" "), m_script->LenientError);
    if (!m_exprError.isEmpty()) hint(true, QStringLiteral(" "), m_exprError);
    // The preview names what it leaves out; printing and export say it here.
    if (RepoButton != 2 && !m_template->LeftOut.isEmpty())
        hint(false, QStringLiteral(" "), QStringLiteral("Не напечатано: ") + m_template->LeftOut.join(QStringLiteral(", ")));
    return true;
}

QString TFR3Manager::expressionError(const QString& Element, const QString& Why) const
{
    return QStringLiteral("Ошибка в отчете %1, объект %2: %3").arg(m_name + QStringLiteral(".FR3"), Element, Why);
}

void TFR3Manager::checkExpressions()
{
    TQRRunData data;
    data.Master = runMaster();
    data.DataSets = runDataList();
    data.Environment = &m_env;
    data.Host = m_functions.get();
    data.ReportSystemNames = true;
    data.StrictExpressions = true;
    try {
        TQRPrinter(*Report(), data).Start();
        for (const auto& sub : m_template->SubForms) TQRPrinter(*sub, data).Start();
    } catch (const EQRExpressionError& e) {
        throw Exception(expressionError(e.Element, e.Reason));
    }
}

void TFR3Manager::PreviewReport(const QString& ReportFileName)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    InitReport(dir, name);
    if (run(2, QString()) && AfterReport) AfterReport(this);
}

void TFR3Manager::PrintReport(const QString& ReportFileName, int NumberOfCopies)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    InitReport(dir, name);
    if (run(1, QString(), NumberOfCopies) && AfterReport) AfterReport(this);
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
    const QString ext = QFileInfo(ExportFilename).suffix();
    if (const QString refusal = ExportRefusal(ext); !refusal.isEmpty()) throw Exception(refusal);
    if (run(5, ExportFilename, 1, GetFilterByExt(ext)) && AfterReport) AfterReport(this);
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
    checkRunnable();
    TRunNames names(*this);
    const auto ended = qScopeGuard([this] { m_queries->EndRun(); });
    if (m_script || !m_scriptError.isEmpty()) {
        if (!startScript()) return nullptr;
        m_script->Strict = true;
        m_script->LastPass = true;
    }
    return preparePages();
}

std::unique_ptr<TQRPreparedReport> TFR3Manager::preparePages()
{
    m_queries->OpenAll();
    m_master->First();
    TQRRunData data;
    data.Master = runMaster();
    data.DataSets = runDataList();
    data.BeforeWalk = [this](TQRElement&, TDataSet* DS) { m_queries->BeforeWalk(DS); };
    data.Environment = &m_env;
    data.Events = m_script.get();
    data.Host = m_functions.get();
    data.ReportSystemNames = true;
    data.TotalPages = m_totalPages;
    data.Title = Title.isEmpty() ? GroupName : Title;
    data.StrictExpressions = true;
    TQRPrinter printer(*Report(), data);
    try {
        printer.Run();
    } catch (const EQRExpressionError& e) {
        throw Exception(expressionError(e.Element, e.Reason));
    }
    auto out = std::make_unique<TQRPreparedReport>();
    out->Title = data.Title;
    out->Layout = printer.PageLayout();
    for (int i = 0; i < printer.Pages().Count(); ++i) out->Pages.push_back(printer.Pages().Page(i));
    return out;
}

void TFR3Manager::designAndSave(const QString& VariantName, const QString& FileName)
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
    edit.IsDBFile = IsRelative(m_dir) && Files;
    edit.Files = Files;
    // The editor's "Сохранить" writes the template itself.
    edit.OnSave = [this, FileName] { saveTemplate(FileName); };
    editor->Edit(edit);
    edit.SaveReport();
}

// The template written back: what the editor did not touch stays as it was
// (bands the printed forms do not show, the script, the dialog pages).
void TFR3Manager::saveTemplate(const QString& FileName)
{
    const QString shown = QFileInfo(FileName).fileName();
    QByteArray out;
    if (m_found) {
        const TFR3DatasetMap map = [this](const QString& N) { return RunDatasetName(N); };
        const TFR3Template before = ImportFR3Template(m_data, shown, map);
        out = FR3WriteBack(m_data, *before.Form, *Report(), shown);
        if (out == FR3TemplateText(FR3Gunzip(m_data), shown).toUtf8()) return;  // nothing was changed
    } else {
        out = FR3NewTemplate(*Report(), shown);
    }
    if (IsRelative(m_dir)) {
        if (!Files) throw Exception(QStringLiteral("Шаблон %1 не записан: нет каталога файлов базы данных").arg(shown));
        Files->DBFileFromStream(FileName, out, Now());
    } else {
        QDir().mkpath(QFileInfo(FileName).absolutePath());
        QSaveFile f(FileName);
        if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
            throw EFCreateError(QStringLiteral("Не удалось записать файл %1: %2").arg(FileName, f.errorString()));
    }
    m_data = out;
    m_found = true;
    m_readName = FileName;
}

void TFR3Manager::DesignReport(const QString& ReportFileName)
{
    QString dir, name;
    split(ReportFileName, dir, name);
    try {
        InitReport(dir, name);
    } catch (const Exception& e) {
        // A template that cannot be read is not opened: saving would replace it.
        hint(true, QStringLiteral("Ошибка при инициализации отчета"), e.Message());
        return;
    }
    // The variant's name: the part between the brackets.
    const int open = int(name.indexOf(u'['));
    const int close = int(name.lastIndexOf(u']'));
    const QString variant = open >= 0 && close > open ? name.mid(open + 1, close - open - 1) : CurrentReportName;
    designAndSave(variant, m_found ? m_readName : dir + name + QStringLiteral(".FR3"));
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
    designAndSave(variant.trimmed(), DirName + GroupName + AdvancedName + u'[' + variant.trimmed() + QStringLiteral("].FR3"));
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
