/*
 * Gives scripts a report object that either owns a bridge or borrows the one of a running report,
 * and registers the script classes that reach it. LoadFromFile, PrepareReport, ShowReport and
 * Print run bindMainData before they call the bridge, so frDS and frSubDetailDS are copied in
 * late; other listed datasets are fetched by the bridge through its NamedDatasets callback.
 * Prepared pages stay in m_pages until the next preparation or load replaces or drops them. Script
 * calls reach handler functions that compare the upper-case member name, check the object and
 * forward to the report.
 */
#include "reports/manager/FR3ScriptReport.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"
#include "core/VarUtils.h"
#include "datamodule/FileCatalog.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "scripting/Script.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>

namespace {

const QString kFR3ScriptReportFrDS = QStringLiteral("frDS");
const QString kFR3ScriptReportFrSub = QStringLiteral("frSubDetailDS");

// Gives null when the entry holds no object or one of another class, so the callers test the
// result before using it.
TFR3ScriptDataset* AsDataset(const Variant& V) { return dynamic_cast<TFR3ScriptDataset*>(V.ToObject()); }

}  // namespace

// A null result is treated in two ways: named() leaves such an entry out, while bindMainData hands
// the null on to the bridge.
TDataSet* TFR3ScriptDataset::DataSet() const { return dynamic_cast<TDataSet*>(Data.ToObject()); }

// m_bridge is taken from m_own, which works because m_own is declared first in the class and
// members are initialised in that order.
TFR3ScriptReport::TFR3ScriptReport() : m_own(std::make_unique<TFR3Manager>()), m_bridge(m_own.get())
{
    m_own->Files = DefaultRepoFiles();
    // The bridge and this report share one variable list, so what SetVariable stores is what the
    // bridge finds there.
    m_own->VarList = &m_vars;
    // The list is built when the bridge asks, so datasets added after construction are included.
    m_own->NamedDatasets = [this] { return named(); };
    trackPreview();
}

// Borrows the bridge and leaves m_own empty. The destructor, PrepareReport and HasPreparedPages
// test m_own to tell this kind of report from one with its own bridge.
TFR3ScriptReport::TFR3ScriptReport(TFR3Manager& Bridge) : m_bridge(&Bridge)
{
    // The run's datasets as FastReport lists them.
    auto list = [this](const QString& UserName, TDataSet* DS) {
        auto d = std::make_unique<TFR3ScriptDataset>();
        d->UserName = UserName;
        d->Data = Variant::FromObject(DS);
        m_datasets.push_back(Variant::FromObject(d.get()));
        m_enabled.push_back(Variant::FromObject(d.get()));
        // m_runDatasets owns the wrapper. Moving the unique_ptr does not move the object, so the
        // references put into both lists above stay good.
        m_runDatasets.push_back(std::move(d));
    };
    list(kFR3ScriptReportFrDS, Bridge.DataSet);
    list(kFR3ScriptReportFrSub, Bridge.SubDataSet);
    // A dataset named Goods is listed as "frds_Goods".
    for (TDataSet* d : Bridge.AdvDatasets()) list(QStringLiteral("frds_") + d->Name, d);
    Bridge.NamedDatasets = [this] { return named(); };
    trackPreview();
}

TFR3ScriptReport::~TFR3ScriptReport()
{
    // A borrowed bridge may outlive this report, and both callbacks capture this, so they are
    // taken off. An own bridge is destroyed together with the report.
    if (!m_own) {
        m_bridge->NamedDatasets = nullptr;
        m_bridge->OnPreviewEvent = nullptr;
    }
}

void TFR3ScriptReport::trackPreview()
{
    // Remembers the preview window from events of kind 0. The QPointer turns null when the window
    // is destroyed, so CloseReport does not reach a dead one.
    m_bridge->OnPreviewEvent = [this](void* Preview, int Kind, bool&, const QString&) {
        if (Kind == 0) m_preview = static_cast<QObject*>(Preview);
    };
}

// Merges both lists into name and dataset pairs for the bridge. Entries without a dataset or a
// name are skipped, and so are frDS and frSubDetailDS, which bindMainData passes separately.
std::vector<std::pair<QString, TDataSet*>> TFR3ScriptReport::named() const
{
    std::vector<std::pair<QString, TDataSet*>> out;
    for (const std::vector<Variant>* l : {&m_datasets, &m_enabled})
        for (const Variant& v : *l) {
            const TFR3ScriptDataset* d = AsDataset(v);
            if (!d || !d->DataSet() || d->UserName.trimmed().isEmpty()) continue;
            if (d->UserName.compare(kFR3ScriptReportFrDS, Qt::CaseInsensitive) == 0 || d->UserName.compare(kFR3ScriptReportFrSub, Qt::CaseInsensitive) == 0) continue;
            bool seen = false;
            // The first entry of a name wins, whatever its case: "Orders" in m_datasets hides
            // "ORDERS" in m_enabled. A run's own datasets stand in both lists and so come out
            // once.
            for (const auto& [n, ds] : out) seen = seen || n.compare(d->UserName, Qt::CaseInsensitive) == 0;
            if (!seen) out.emplace_back(d->UserName, d->DataSet());
        }
    return out;
}

// m_enabled is walked second, so its entry beats one in m_datasets. When neither list has the
// name, the bridge keeps the dataset it already had.
void TFR3ScriptReport::bindMainData()
{
    // The last listed "frDS" and "frSubDetailDS" give the master and the detail data.
    for (const std::vector<Variant>* l : {&m_datasets, &m_enabled})
        for (const Variant& v : *l)
            if (const TFR3ScriptDataset* d = AsDataset(v)) {
                if (d->UserName.compare(kFR3ScriptReportFrDS, Qt::CaseInsensitive) == 0) m_bridge->DataSet = d->DataSet();
                else if (d->UserName.compare(kFR3ScriptReportFrSub, Qt::CaseInsensitive) == 0) m_bridge->SubDataSet = d->DataSet();
            }
}

TObject* TFR3ScriptReport::FindFrxDataset(const QString& Name, bool Enabled) const
{
    for (const Variant& v : Enabled ? m_enabled : m_datasets)
        if (TFR3ScriptDataset* d = AsDataset(v); d && d->UserName.compare(Name, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

// Objects of another class are ignored, and the same wrapper is not listed twice; a different
// wrapper under an equal name is still added. Binding at once lets a new frDS reach the bridge
// without waiting for the next load or preparation.
void TFR3ScriptReport::AddFrxDataset(TObject* Dataset, bool Enabled)
{
    auto* d = dynamic_cast<TFR3ScriptDataset*>(Dataset);
    if (!d) return;
    std::vector<Variant>& l = Enabled ? m_enabled : m_datasets;
    for (const Variant& v : l)
        if (v.ToObject() == d) return;
    l.push_back(Variant::FromObject(d));
    bindMainData();
}

// Called while PrepareReport runs, it makes that call return false. The close is queued, so the
// window closes from its event loop and not in the middle of the event that asked for it.
void TFR3ScriptReport::CloseReport()
{
    if (!m_terminated) m_terminated = true;
    if (m_preview) QMetaObject::invokeMethod(m_preview.data(), "close", Qt::QueuedConnection);
}

// Splits the name into folder and base name for the bridge: "C:\Reports\act.v2.fr3" gives
// "C:\Reports\" and "act.v2". Without a slash the index is -1, so the folder is empty and the
// whole name is the base.
bool TFR3ScriptReport::LoadFromFile(const QString& Name, bool ExceptionIfNotFound)
{
    const int slash = int(std::max(Name.lastIndexOf(u'/'), Name.lastIndexOf(u'\\')));
    QString base = Name.mid(slash + 1);
    const int dot = int(base.lastIndexOf(u'.'));
    // A dot in first place is no extension mark, so ".fr3" stays whole.
    if (dot > 0) base = base.left(dot);
    bindMainData();
    m_bridge->InitReport(Name.left(slash + 1), base);
    // Pages of the previous template are dropped before the check below, so a failed load loses
    // them too, while FileName keeps its old value.
    m_pages.reset();
    if (!m_bridge->TemplateFound()) {
        if (ExceptionIfNotFound) throw EFOpenError(QStringLiteral("Файл %1 не найден.").arg(Name));
        return false;
    }
    FileName = Name;
    return true;
}

bool TFR3ScriptReport::PrepareReport()
{
    // Cleared before the bridge starts, because CloseReport may set it during the preparation and
    // the result is read from it afterwards.
    m_terminated = false;
    bindMainData();
    // The report of a run prepares the template the run loaded.
    m_pages = m_own && !FileName.isEmpty() ? m_bridge->PrepareReport(FileName) : m_bridge->Prepare();
    return !m_terminated;
}

void TFR3ScriptReport::ShowReport()
{
    m_terminated = false;
    bindMainData();
    m_bridge->PreviewReport(FileName);
}

void TFR3ScriptReport::ShowPreparedReport()
{
    // The result is not looked at here; a preparation that left no page object ends the call
    // quietly below.
    if (!HasPreparedPages()) PrepareReport();
    if (!m_pages) return;
    // The preview reads the pages as the saved-pages file.
    QTemporaryDir dir;
    if (!dir.isValid()) throw EFCreateError(QStringLiteral("Не удалось создать временную папку"));
    // The folder and this file are deleted when dir goes out of scope, so the preview has to be
    // done with the file by the time RepoShowPreviewForm returns.
    const QString file = dir.filePath(QStringLiteral("report.qrp"));
    m_pages->SavePreparedPages(file);
    RepoShowPreviewForm(file);
}

void TFR3ScriptReport::Print()
{
    m_terminated = false;
    bindMainData();
    m_bridge->PrintReport(FileName, 1);
}

// The value travels as the object of the line; the text "Name= " just lets IndexOfName find it
// again. An existing line "Total=5" keeps its text and gets the new object, which Variable then
// prefers.
void TFR3ScriptReport::SetVariable(const QString& Name, const Variant& Value)
{
    TStrings& l = m_bridge->VarList ? *m_bridge->VarList : static_cast<TStrings&>(m_vars);
    int i = l.IndexOfName(Name);
    if (i < 0) i = l.Add(Name + QStringLiteral("= "));
    l.PutObject(i, new TVarListObject(Value));
}

// Falls back to the text after "=" for lines that carry no value object, and gives an empty
// Variant for an unknown name.
Variant TFR3ScriptReport::Variable(const QString& Name) const
{
    const TStrings& l = m_bridge->VarList ? *m_bridge->VarList : static_cast<const TStrings&>(m_vars);
    const int i = l.IndexOfName(Name);
    if (i < 0) return Variant();
    if (auto* v = dynamic_cast<TVarListObject*>(l.GetObject(i))) return v->Value;
    return l.ValueFromIndex(i);
}

// May prepare the report although it is const, which is why m_pages is mutable. This happens for a
// run's report once the bridge has run; a report with its own bridge needs an explicit
// PrepareReport.
bool TFR3ScriptReport::HasPreparedPages() const
{
    if (!m_pages && !m_own && m_bridge->Ran()) m_pages = m_bridge->Prepare();
    return m_pages && m_pages->HasPreparedPages();
}

void TFR3ScriptReport::SavePreparedPages(const QString& Name)
{
    if (HasPreparedPages()) m_pages->SavePreparedPages(Name);
}

const TQRPreparedReport* TFR3ScriptReport::PreparedPages() const
{
    // Called for its side effect of filling m_pages. The pointer returned stays owned by the
    // report and ends with the next load or preparation.
    HasPreparedPages();
    return m_pages.get();
}

// ---- the script classes

namespace {

using H = TfsMethodHelper;
using CV = TfsClassVariable;

// Turns a null or foreign object into a script error instead of a crash on the dereference.
TFR3ScriptReport& AsReport(TObject* o)
{
    auto* r = dynamic_cast<TFR3ScriptReport*>(o);
    if (!r) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return *r;
}

TFR3ScriptDataset& AsFrxDataset(TObject* o)
{
    auto* d = dynamic_cast<TFR3ScriptDataset*>(o);
    if (!d) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return *d;
}

Variant ReportMethods(TObject* inst, CV*, const QString& n, H& h)
{
    // Handled before AsReport, since a constructor call has no report to check yet.
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TFR3ScriptReport());
    TFR3ScriptReport& r = AsReport(inst);
    if (n == QLatin1String("LOADFROMFILE")) return r.LoadFromFile(h.ParamStr(0), h.Count() > 1 && h.GetVParam(1).ToBool());
    if (n == QLatin1String("PREPAREREPORT")) return r.PrepareReport();
    if (n == QLatin1String("SHOWREPORT")) r.ShowReport();
    else if (n == QLatin1String("SHOWPREPAREDREPORT")) r.ShowPreparedReport();
    else if (n == QLatin1String("PRINT")) r.Print();
    else if (n == QLatin1String("VARIABLES.GET")) return r.Variable(h.ParamStr(0));
    else if (n == QLatin1String("VARIABLES.SET")) r.SetVariable(h.ParamStr(0), h.GetVParam(1));
    return Variant();
}

Variant ReportGet(TObject* inst, CV*, const QString& n)
{
    TFR3ScriptReport& r = AsReport(inst);
    if (n == QLatin1String("FILENAME")) return r.FileName;
    if (n == QLatin1String("TERMINATED")) return r.Terminated();
    return Variant();
}

Variant DatasetMethods(TObject*, CV*, const QString& n, H&)
{
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TFR3ScriptDataset());
    return Variant();
}

Variant DatasetGet(TObject* inst, CV*, const QString& n)
{
    TFR3ScriptDataset& d = AsFrxDataset(inst);
    if (n == QLatin1String("USERNAME")) return d.UserName;
    if (n == QLatin1String("DATASET")) return d.Data;
    return Variant();
}

// An object that is no TDataSet is stored as null. A changed name or dataset reaches the bridge's
// main data at the next bindMainData.
void DatasetSet(TObject* inst, CV*, const QString& n, const Variant& v)
{
    TFR3ScriptDataset& d = AsFrxDataset(inst);
    if (n == QLatin1String("USERNAME")) d.UserName = v.ToString();
    else if (n == QLatin1String("DATASET")) d.Data = Variant::FromObject(dynamic_cast<TDataSet*>(v.ToObject()));
}

}  // namespace

// Safe to repeat, as a class already known to the script is left alone. TfrxDataset goes first
// because TfrxDBDataset names it as its ancestor and takes UserName from it.
void AddFR3ScriptClasses(TfsScript* s)
{
    if (!s->FindClass(QStringLiteral("TfrxDataset"))) {
        CV* c = s->AddClass(QStringLiteral("TfrxDataset"), QStringLiteral("TComponent"));
        c->AddProperty(QStringLiteral("UserName"), QStringLiteral("string"), DatasetGet, DatasetSet);
    }
    if (!s->FindClass(QStringLiteral("TfrxDBDataset"))) {
        CV* c = s->AddClass(QStringLiteral("TfrxDBDataset"), QStringLiteral("TfrxDataset"));
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), DatasetMethods);
        c->AddProperty(QStringLiteral("DataSet"), QStringLiteral("TDataSet"), DatasetGet, DatasetSet);
    }
    if (!s->FindClass(QStringLiteral("TfrxReport"))) {
        CV* c = s->AddClass(QStringLiteral("TfrxReport"), QStringLiteral("TComponent"));
        c->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), ReportMethods);
        c->AddMethod(QStringLiteral("function LoadFromFile(const FileName: String; ExceptionIfNotFound: Boolean = False): Boolean"), ReportMethods);
        c->AddMethod(QStringLiteral("function PrepareReport(ClearLastReport: Boolean = True): Boolean"), ReportMethods);
        c->AddMethod(QStringLiteral("procedure ShowReport(ClearLastReport: Boolean = True)"), ReportMethods);
        c->AddMethod(QStringLiteral("procedure ShowPreparedReport"), ReportMethods);
        c->AddMethod(QStringLiteral("procedure Print"), ReportMethods);
        c->AddIndexProperty(QStringLiteral("Variables"), QStringLiteral("String"), QStringLiteral("Variant"), ReportMethods);
        c->AddProperty(QStringLiteral("FileName"), QStringLiteral("String"), ReportGet,
                       [](TObject* inst, CV*, const QString&, const Variant& v) { AsReport(inst).FileName = v.ToString(); });
        // Registered without a setter, so scripts can read the flag but not change it.
        c->AddProperty(QStringLiteral("Terminated"), QStringLiteral("Boolean"), ReportGet);
    }
    AddFrxReportMembersToSTD(s);
}
