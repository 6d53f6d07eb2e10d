// The report manager offered to scripts (the class TRepoManager with
// ShowPreviewForm and SaveFRXReport, and FastReport's TfrxReport), to report commands of the command
// runner and to the libraries below through the report-manager hook.
#include "core/DataSet.h"
#include "core/ReportManagerHook.h"
#include "core/StringList.h"
#include "reports/manager/FastReportStandIns.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/FR3ScriptReport.h"
#include "reports/manager/RepoManager.h"
#include "reports/manager/XLSReport.h"
#include "reports/printed_forms/FormTemplate.h"
#include "reports/printed_forms/QRPageFiles.h"
#include "scripting/CommandRunner.h"
#include "scripting/ProgramObjects.h"
#include "scripting/Script.h"
#include "datamodule/ReportSwitches.h"
#include "settings/Rights.h"

#include <QFileInfo>

namespace {

const QString kModule = QStringLiteral("TCallMethodRepoManager");
using H = TfsMethodHelper;
using CV = TfsClassVariable;

// A script's manager: the object scripts hold; the manager itself belongs
// to the owner window given to the constructor (or to this object).
class TRepoManagerObject : public TObject {
public:
    // A null Owner leaves the manager without a parent, so its lifetime then rests on this wrapper
    // alone.
    explicit TRepoManagerObject(QObject* Owner) : m_manager(new TRepoManager(Owner)) {}
    // The owner may have destroyed the manager first; the QPointer is then null and the delete
    // does nothing. Otherwise the manager dies here, which also takes it off its owner's list of
    // children.
    ~TRepoManagerObject() override { delete m_manager.data(); }
    QString ClassName() const override { return QStringLiteral("TRepoManager"); }
    // All script access passes through this check, so a script that keeps its variable after the
    // owner window is gone gets a script error instead of a call on a dead manager.
    TRepoManager& M() const
    {
        if (!m_manager) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
        return *m_manager;
    }

private:
    QPointer<TRepoManager> m_manager;
};

// Turns the script's object into its manager. The dynamic_cast gives null both for nil and for an
// object of another class, and both cases end in the same error text as a manager already
// destroyed.
TRepoManager& AsManager(TObject* o)
{
    auto* m = dynamic_cast<TRepoManagerObject*>(o);
    if (!m) throw EScriptError(QStringLiteral("Ссылка на объект пуста или объект освобожден"));
    return m->M();
}

// Dispatches the class's methods by name. The names are compared in upper case, so a new method
// needs an upper-case branch here as well as its declaration in TCallMethodRepoManager; a name
// that matches no branch raises the method-not-found error.
Variant Methods(TObject* inst, CV*, const QString& n, H& h)
{
    // Handled before AsManager, because inst holds no manager while one is still being created.
    if (n == QLatin1String("CREATE")) return Variant::FromObject(new TRepoManagerObject(h.Count() > 0 ? QObjectOfScript(h.ParamObject(0)) : nullptr));
    TRepoManager& m = AsManager(inst);
    if (n == QLatin1String("EXECUTE")) {
        // An omitted argument must give the same 0 as the default in the script declaration; the
        // two are kept in step by hand.
        m.Execute(h.Count() > 0 ? h.GetVParam(0).ToInt() : 0);
        return Variant();
    }
    if (n == QLatin1String("SETVARIABLE")) {
        m.SetVariable(h.ParamStr(0), h.GetVParam(1));
        return Variant();
    }
    // The fallbacks repeat the defaults of the declaration: an empty name, WithPaths true, DBFile
    // false. The two flags are tested differently because a missing third argument must give true
    // and a missing fourth one false.
    if (n == QLatin1String("GETREPORTFILENAME"))
        return m.GetReportFileName(TReportTypes(h.GetVParam(0).ToInt()), h.Count() > 1 ? h.ParamStr(1) : QString(),
                                   h.Count() > 2 ? h.GetVParam(2).ToBool() : true, h.Count() > 3 && h.GetVParam(3).ToBool());
    RaiseMethodNotFound(kModule, QStringLiteral("TRepoManager"), n);
}

// Reads a property by its upper-case name. REPORT has a branch here and none in SetProp, and it is
// declared without a setter, so scripts can read it but not assign it.
Variant GetProp(TObject* inst, CV*, const QString& n)
{
    TRepoManager& m = AsManager(inst);
    if (n == QLatin1String("ADVANCEDNAME")) return m.AdvancedName;
    if (n == QLatin1String("EXPORTFILENAME")) return m.ExportFileName;
    if (n == QLatin1String("GROUPNAME")) return m.GroupName;
    if (n == QLatin1String("CURRENTREPORTNAME")) return m.CurrentReportName;
    if (n == QLatin1String("CURRENTREPORTTYPE")) return int(m.CurrentReportType);
    if (n == QLatin1String("PREVIEWFORMSTYLE")) return m.PreviewFormStyle;
    if (n == QLatin1String("DATASET")) return Variant::FromObject(m.DataSet);
    if (n == QLatin1String("SUBDATASET")) return Variant::FromObject(m.SubDataSet);
    // The script receives the manager's own list and not a copy, so what it adds or clears there
    // changes the report's variables directly.
    if (n == QLatin1String("VARLIST")) return Variant::FromObject(&m.VarList());
    if (n == QLatin1String("QRFORMCLASS")) return m.QRFormClass;
    if (n == QLatin1String("REPORT")) return Variant::FromObject(m.EngineReport);
    RaisePropertyNotFound(kModule, QStringLiteral("TRepoManager"), n);
}

// Writes a property by its upper-case name. An object that is not a dataset, nil included, sets
// DataSet or SubDataSet to null without an error. PreviewFormStyle keeps only 0 or 1, so a script
// that assigns 3 reads back 1. A null or empty QRFormClass is stored as an empty string.
void SetProp(TObject* inst, CV*, const QString& n, const Variant& v)
{
    TRepoManager& m = AsManager(inst);
    if (n == QLatin1String("ADVANCEDNAME")) m.AdvancedName = v.ToString();
    else if (n == QLatin1String("EXPORTFILENAME")) m.ExportFileName = v.ToString();
    else if (n == QLatin1String("GROUPNAME")) m.GroupName = v.ToString();
    else if (n == QLatin1String("CURRENTREPORTNAME")) m.CurrentReportName = v.ToString();
    else if (n == QLatin1String("CURRENTREPORTTYPE")) m.CurrentReportType = TReportTypes(std::clamp(v.ToInt(), 0, 4));
    else if (n == QLatin1String("PREVIEWFORMSTYLE")) m.PreviewFormStyle = v.ToInt() == 0 ? 0 : 1;
    else if (n == QLatin1String("DATASET")) m.DataSet = dynamic_cast<TDataSet*>(v.ToObject());
    else if (n == QLatin1String("SUBDATASET")) m.SubDataSet = dynamic_cast<TDataSet*>(v.ToObject());
    else if (n == QLatin1String("VARLIST")) {
        // Goes through SetVarList and does not replace the list object. A value that is no string
        // list is ignored and the present variables stay.
        if (auto* s = dynamic_cast<TStrings*>(v.ToObject())) m.SetVarList(*s);
    } else if (n == QLatin1String("QRFORMCLASS")) m.QRFormClass = v.IsNull() || v.IsEmpty() ? QString() : v.ToString();
    else RaisePropertyNotFound(kModule, QStringLiteral("TRepoManager"), n);
}

// Builds the setter of one script event. The pointer to member chooses which of the manager's
// callbacks is filled, so OnNeedData, AfterReport and AfterPrint share this code.
TfsEventSetter Event(std::function<void(TRepoManager*)> TRepoManager::*Member)
{
    return [Member](TObject* inst, const TfsEventFire& fire) {
        TRepoManager& m = AsManager(inst);
        // Without a handler the callback must become empty again, since code that fires these
        // events tests the std::function first, as the Excel engine does with OnNeedData.
        if (!fire) {
            m.*Member = nullptr;
            return;
        }
        // The script handler gets the wrapper inst as its sender, because scripts know that object
        // and not the TRepoManager behind it. The captured inst lives as long as this closure: its
        // destructor deletes the manager that holds the closure.
        m.*Member = [fire, inst](TRepoManager*) {
            std::vector<Variant> args{Variant::FromObject(inst)};
            fire(args);
        };
    };
}

// Serves the two global functions. They belong to no class, so the object argument is unused and
// the not-found error carries an empty class name.
Variant RepoManagerScriptFunctions(TObject*, CV*, const QString& n, H& h)
{
    if (n == QLatin1String("SHOWPREVIEWFORM")) {
        RepoShowPreviewForm(h.ParamStr(0));
        return Variant();
    }
    if (n == QLatin1String("SAVEFRXREPORT")) {
        QString result;
        // The name to return comes back through the result argument, and the script receives it
        // unchanged.
        SaveReportPreparedPages(dynamic_cast<IPreparedReport*>(h.ParamObject(0)), h.Count() > 1 ? h.ParamStr(1) : QString(), result);
        return result;
    }
    RaiseMethodNotFound(kModule, QString(), n);
}

class TCallMethodRepoManager : public TfsRTTIModule {
public:
    explicit TCallMethodRepoManager(TfsScript* s) : TfsRTTIModule(s)
    {
        // Another module of the same script may have declared these enumerations already. One
        // member name is looked up as a sign of the whole type, so it is not added twice.
        if (!s->Find(QStringLiteral("fsNormal"))) s->AddEnum(QStringLiteral("TFormStyle"), QStringLiteral("fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop"));
        if (!s->Find(QStringLiteral("rtQR"))) s->AddEnum(QStringLiteral("TReportTypes"), QStringLiteral("rtNone,rtQR,rtFR,rtXLS"));
        // Comes before the class below, whose Report property names TfrxReport as its type, as
        // does the SaveFRXReport declaration.
        AddFR3ScriptClasses(s);  // TfrxReport and its datasets
        CV* c = s->AddClass(QStringLiteral("TRepoManager"), QStringLiteral("TComponent"));
        c->AddConstructor(QStringLiteral("Constructor Create(AOwner: TComponent)"), Methods);
        c->AddMethod(QStringLiteral("procedure Execute( pRepoButton: integer = 0 {0 - диалог,1-печать,2-на экран,3-редактор,4-Отмена,5-Экспорт в ExportFilename} )"),
                     Methods);
        c->AddMethod(QStringLiteral("procedure SetVariable(pName :string; pValue :Variant)"), Methods);
        c->AddMethod(QStringLiteral("function GetReportFileName(ReportType :TREportTypes;const CurrName :string=''; WithPaths :boolean = true; "
                                    "DBFile :boolean = false) :string"),
                     Methods);
        for (const char* p : {"AdvancedName", "ExportFileName", "GroupName", "CurrentReportName"})
            c->AddProperty(QString::fromLatin1(p), QStringLiteral("string"), GetProp, SetProp);
        c->AddProperty(QStringLiteral("CurrentReportType"), QStringLiteral("TReportTypes"), GetProp, SetProp);
        c->AddProperty(QStringLiteral("PreviewFormStyle"), QStringLiteral("TFormStyle"), GetProp, SetProp);
        c->AddProperty(QStringLiteral("DataSet"), QStringLiteral("TDataset"), GetProp, SetProp);
        c->AddProperty(QStringLiteral("SubDataSet"), QStringLiteral("TDataset"), GetProp, SetProp);
        c->AddProperty(QStringLiteral("VarList"), QStringLiteral("TStrings"), GetProp, SetProp);
        c->AddEvent(QStringLiteral("OnNeedData"), Event(&TRepoManager::OnNeedData));
        c->AddEvent(QStringLiteral("AfterReport"), Event(&TRepoManager::AfterReport));
        c->AddEvent(QStringLiteral("AfterPrint"), Event(&TRepoManager::AfterPrint));
        c->AddProperty(QStringLiteral("QRFormClass"), QStringLiteral("variant"), GetProp, SetProp);
        // The FastReport report of the variant being run, for the events; nil otherwise.
        c->AddProperty(QStringLiteral("Report"), QStringLiteral("TfrxReport"), GetProp);
        const QString cat = QStringLiteral("Reports(Kelmor)");
        s->AddMethod(QStringLiteral("procedure ShowPreviewForm(FileName :string)"), RepoManagerScriptFunctions, cat,
                     QStringLiteral("Показать предварительный просмотр готовой печ.формы"));
        s->AddMethod(QStringLiteral("function SaveFRXReport(const Report :TfrxReport; const FileName :string='' ) :string"), RepoManagerScriptFunctions, cat,
                     QStringLiteral("Сохранить готовый отчет в файле fp3"));
    }
};

// Runs a request of the libraries below through a manager.
void RunRequest(TReportRequest& R)
{
    TRepoManager m(R.Owner);
    m.GroupName = R.GroupName;
    m.Caption = R.Caption;
    m.AdvancedName = R.AdvancedName;
    m.CurrentReportName = R.VariantName;
    m.CurrentReportType = ReportTypeFromExt(R.ReportExt);
    m.DataSet = R.DataSet;
    m.SubDataSet = R.SubDataSet;
    for (TDataSet* ds : R.AdvDatasets) m.AddDataset(ds);
    for (const auto& [name, value] : R.Variables) m.SetVariable(name, value);
    m.Copies = R.Copies;
    m.PrinterName = R.PrinterName;
    m.ExportFileName = R.ExportFileName;
    m.QRFormClass = R.QRFormClass;
    m.PreviewFormStyle = R.PreviewFormStyle;
    // The request's variables follow what its handler changed.
    auto event = [&R, &m](std::function<void(TReportRequest&)> TReportRequest::*Member) -> std::function<void(TRepoManager*)> {
        // An unset handler gives an empty function, not a wrapper around nothing, so the manager's
        // own test for a handler still works.
        if (!(R.*Member)) return nullptr;
        return [&R, &m, Member](TRepoManager*) {
            (R.*Member)(R);
            // The handler changes R.Variables, not the manager's list, so all values are sent
            // again after each event. This only sets values: a variable the handler takes out of R
            // stays in the manager.
            for (const auto& [name, value] : R.Variables) m.SetVariable(name, value);
        };
    };
    m.OnNeedData = event(&TReportRequest::OnNeedData);
    m.AfterReport = event(&TReportRequest::AfterReport);
    m.AfterPrint = event(&TReportRequest::AfterPrint);
    m.Execute(R.Mode);
    // The manager may hold another variant after Execute than the one asked for, so the caller
    // learns from these two fields which one it was left with.
    R.CurrentReportName = m.CurrentReportName;
    R.CurrentReportExt = ReportTypeExt(m.CurrentReportType);
}

}  // namespace

// Connects the report manager to the rest of the program: rights, script module, engines and the
// two hooks. A right whose key is already registered is left as it is, so an earlier registration
// wins.
void RegisterRepoManager()
{
    // The print switch and the template-editing switch follow these rights.
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{ReportPrintRightKey(), QStringLiteral("Печать"), QStringLiteral("Печать отчетов и печатных форм"), true, true, 0},
          TAccessRightInfo{ReportEditRightKey(), QStringLiteral("Редактирование"),
                           QStringLiteral("Редактирование шаблонов отчетов и печатных форм"), true, true, 0}})
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
    fsRegisterModule<TCallMethodRepoManager>(kModule);
    RegisterXlsReports();  // the Excel engine
    SetRepoFormTemplateReader(&ReadFormTemplate);  // ".dfm" form templates
    RegisterFastReportStandIns();                  // the conversion writes no FastReport template
    RegisterFR3Reports();                          // FastReport templates, read only
    // From here on the libraries below reach RunRequest through this hook, without depending on
    // the report manager themselves.
    SetReportManagerHook(&RunRequest);
    // The last argument of the hook is not used. Inside this lambda the name Variant means the
    // parameter, not the value type.
    CommandRunnerHooks().Report = [](const QString& Group, const QString& Variant, const TCommandVariables& Vars, int Mode, bool) {
        TReportRequest r;
        // A report command may name the catalogue folder or a disk folder.
        QString group = Group;
        // Both separators are looked for and the later one counts: "Reports\Sales" gives "Sales".
        // A plain "Sales" gives -1 and stays whole.
        const int sep = int(std::max(group.lastIndexOf(u'\\'), group.lastIndexOf(u'/')));
        if (sep >= 0) group = group.mid(sep + 1);
        r.GroupName = group;
        // The kind comes with the remembered choice or the variant's node.
        r.VariantName = Variant;
        for (const auto& [name, value] : Vars) r.Variables.emplace_back(name, value);
        r.Mode = Mode;
        RunRequest(r);
    };
}
