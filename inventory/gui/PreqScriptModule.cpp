// The windows and rights of the incoming requests, the script procedure
// ImportPreqs (category "Orvanta") and the script class TDefectLoader with
// the dialogs its LoadFromDialog opens.
#include "inventory/gui/PreqIncomeForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/StringList.h"
#include "core/TableReader.h"
#include "core/gui/ReadTableDialog.h"
#include "gridviews/TableCopy.h"
#include "inventory/DefectLoader.h"
#include "inventory/PreqIncome.h"
#include "scripting/CoreModules.h"
#include "scripting/Script.h"
#include "scripting/ScriptImpl.h"
#include "settings/Rights.h"

namespace {
using CV = TfsClassVariable;
using H = TfsMethodHelper;

// A null object and an object of another class both come out of the cast as null, so both end in
// fs::NilObjectError before a caller can use the pointer. The method handler and both property
// accessors below go through here first.
TDefectLoader* loaderOf(TObject* o)
{
    auto* l = dynamic_cast<TDefectLoader*>(o);
    if (!l) fs::NilObjectError();
    return l;
}

// Collects the optional reading parameters, where first is the index of Delimiter in the script
// call. Both callers pass 1, because parameter 0 is the file name or the string list. The offsets
// 0 to 6 follow the parameter order in the declarations of LoadFromTXT and LoadFromStrings:
// Conversion has offset 3, so it is read from parameter 4.
TReadTxtOptions txtOptions(H& h, int first)
{
    TReadTxtOptions o;
    // A parameter that is absent, empty or null leaves the field as TReadTxtOptions initialised
    // it. The count is tested first, so GetVParam is not asked for an index past the end. With
    // first = 1 and Count() = 3, has(1) checks index 2 and may pass, while has(2) stops at 3 > 3.
    auto has = [&](int i) { return h.Count() > first + i && !h.GetVParam(first + i).IsEmptyOrNull(); };
    if (has(0)) o.Delimiter = h.ParamStr(first);
    if (has(1)) o.FieldNames = h.GetVParam(first + 1).ToBool();
    if (has(2)) o.MissStrings = h.ParamStr(first + 2);
    if (has(3)) o.Conversion = int(h.GetVParam(first + 3).ToInt64());
    if (has(4)) o.NullF = h.GetVParam(first + 4).ToBool();
    if (has(5)) o.NullFNum = int(h.GetVParam(first + 5).ToInt64());
    if (has(6)) o.NoCSVAlgoritm = h.GetVParam(first + 6).ToBool();
    return o;
}

// Returns the address of the field inside the loader, so one lookup serves both reading and
// writing and the two cannot drift apart. Names are compared in upper case and exactly. Null means
// "not a text property", and the accessors then try flagMember.
QString* textMember(TDefectLoader* l, const QString& n)
{
    if (n == QLatin1String("FIELD_NAME_GOODS")) return &l->Field_Name_Goods;
    if (n == QLatin1String("FIELD_CODE_GOODS")) return &l->Field_CODE_Goods;
    if (n == QLatin1String("FIELD_NAME_PRODUCER")) return &l->Field_Name_producer;
    if (n == QLatin1String("FIELD_CODE_PRODUCER")) return &l->Field_Code_Producer;
    if (n == QLatin1String("FIELD_NAME_COUNTRY")) return &l->Field_name_country;
    if (n == QLatin1String("FIELD_CODE_COUNTRY")) return &l->field_code_country;
    if (n == QLatin1String("FIELD_BALANCE")) return &l->Field_Balance;
    if (n == QLatin1String("FIELD_DEMAND")) return &l->Field_Demand;
    if (n == QLatin1String("FIELD_SALES_RATE")) return &l->Field_Sales_Rate;
    if (n == QLatin1String("FIELD_AVG_PRICE")) return &l->Field_avg_price;
    if (n == QLatin1String("FIELD_MIN_BALANCE")) return &l->Field_min_balance;
    if (n == QLatin1String("WAITTEXT")) return &l->WaitText;
    return nullptr;
}

// The boolean counterpart of textMember, with the same upper-case names and null for no match.
bool* flagMember(TDefectLoader* l, const QString& n)
{
    if (n == QLatin1String("GOODS_JOIN_WITH_PRODUCER")) return &l->Goods_join_with_PRoducer;
    if (n == QLatin1String("SHOWWAIT")) return &l->ShowWait;
    if (n == QLatin1String("REFRESHCACHES")) return &l->RefreshCaches;
    if (n == QLatin1String("WITHDELETE")) return &l->WithDelete;
    if (n == QLatin1String("CLEARBEFORELOAD")) return &l->ClearBeforeLoad;
    return nullptr;
}

// The conversion types are registered ahead of the method declarations, which use ConversionTypes
// and its value ctNone.
void addDefectLoaderClass(TfsScript* s)
{
    RegisterConversionTypes(s);
    CV* c = s->AddClass(QStringLiteral("TDefectLoader"), QStringLiteral("TObject"));
    // The cast also accepts classes derived from TDefectLoader, and it rejects null.
    c->SetInstanceMatcher([](TObject* o) { return dynamic_cast<TDefectLoader*>(o) != nullptr; });
    c->AddConstructor(QStringLiteral("constructor Create"),
                      [](TObject*, CV*, const QString&, H&) -> Variant { return Variant::FromObject(new TDefectLoader); });
    // One handler serves all the load procedures and picks the call by the upper-case name. A name
    // without a branch here does nothing and still returns an empty Variant, so a new declaration
    // below needs its own branch.
    auto method = [](TObject* inst, CV*, const QString& n, H& h) -> Variant {
        TDefectLoader* l = loaderOf(inst);
        if (n == QLatin1String("LOADFROMDATASET")) l->LoadFromDataset(dynamic_cast<TDataSet*>(h.ParamObject(0)));
        else if (n == QLatin1String("LOADFROMDIALOG")) l->LoadFromDialog();
        else if (n == QLatin1String("LOADFROMTXT")) l->LoadFromTXT(h.ParamStr(0), txtOptions(h, 1));
        else if (n == QLatin1String("LOADFROMSTRINGS")) {
            // Nil or an object that is not a TStrings becomes an empty list, and the loader is
            // still called with it.
            auto* lines = dynamic_cast<TStrings*>(h.ParamObject(0));
            l->LoadFromStrings(lines ? lines->ToStringList() : QStringList(), txtOptions(h, 1));
        } else if (n == QLatin1String("LOADFROMXML")) l->LoadFromXML(h.ParamStr(0));
        else if (n == QLatin1String("LOADFROMXLS")) l->LoadFromXLS(h.ParamStr(0));
        return Variant();
    };
    // A parameter added or moved in the two text declarations must be matched in txtOptions, which
    // reads by position and not by name.
    for (const char* decl :
         {"procedure LoadFromDataset(SourceDataSet: TDataSet)", "procedure LoadFromDialog",
          "procedure LoadFromTXT(const SourceFileName: string;const Delimiter: string = #09;const FieldNames: boolean = True;"
          "const MissStrings: string = '';const Conversion: ConversionTypes = ctNone;const NullF: Boolean = false;"
          "const NullFNum: Integer = 1;const NoCSVAlgoritm: boolean = False)",
          "procedure LoadFromStrings(const SourceData: TStrings;const Delimiter: string = #09;const FieldNames: boolean = True;"
          "const MissStrings: string = '';const Conversion: ConversionTypes = ctNone;const NullF: Boolean = false;"
          "const NullFNum: Integer = 1;const NoCSVAlgoritm: boolean = false)",
          "procedure LoadFromXML(SourceFileName: string)", "procedure LoadFromXLS(const SourceFileName: string)"})
        c->AddMethod(QString::fromLatin1(decl), method);
    // Tries the text fields, then the flags, then the three counters, which have no lookup
    // function because scripts only read them.
    auto get = [](TObject* inst, CV*, const QString& n) -> Variant {
        TDefectLoader* l = loaderOf(inst);
        if (QString* t = textMember(l, n)) return Variant(*t);
        if (bool* b = flagMember(l, n)) return Variant(*b);
        if (n == QLatin1String("RECORDSINSERTED")) return Variant(int64_t(l->FRecordsInserted));
        if (n == QLatin1String("RECORDSUPDATED")) return Variant(int64_t(l->FREcordsUpdated));
        if (n == QLatin1String("RECORDSDELETED")) return Variant(int64_t(l->FRecordsDeleted));
        return Variant();  // Field_Date_doc: accepted, never read
    };
    // A name found by neither lookup is dropped silently. A script may therefore assign
    // Field_Date_doc without an error, but reading it back gives an empty Variant.
    auto set = [](TObject* inst, CV*, const QString& n, const Variant& v) {
        TDefectLoader* l = loaderOf(inst);
        if (QString* t = textMember(l, n)) *t = v.ToString();
        else if (bool* b = flagMember(l, n)) *b = v.ToBool();
    };
    // The spelling here is what scripts see, while the lookups compare upper case:
    // Field_Name_GOODS is found as FIELD_NAME_GOODS. A new text property has to be added both here
    // and in textMember.
    for (const char* p : {"Field_Name_GOODS", "Field_Code_GOODS", "Field_Name_Producer", "Field_Code_Producer",
                          "Field_NAME_COUNTRY", "Field_Code_COUNTRY", "Field_Balance", "Field_Demand", "Field_Sales_Rate",
                          "Field_Avg_Price", "Field_Min_Balance", "WaitText", "Field_Date_doc"})
        c->AddProperty(QString::fromLatin1(p), QStringLiteral("string"), get, set);
    for (const char* p : {"Goods_Join_With_Producer", "ShowWait", "RefreshCaches", "WithDelete", "ClearBeforeLoad"})
        c->AddProperty(QString::fromLatin1(p), QStringLiteral("boolean"), get, set);
    // No setter is passed for the counters.
    for (const char* p : {"RecordsInserted", "RecordsUpdated", "RecordsDeleted"})
        c->AddProperty(QString::fromLatin1(p), QStringLiteral("integer"), get);
}

// Handler for the global procedure, which has no object, so the instance and class arguments are
// ignored.
Variant callPreq(TObject*, CV*, const QString& name, H& h)
{
    if (name == QLatin1String("IMPORTPREQS")) ImportPreqs(h.ParamStr(0));
    return Variant();
}

// The constructor does all the work, adding the procedure and the class to the script it is given.
class TPreqScriptModule : public TfsRTTIModule {
public:
    explicit TPreqScriptModule(TfsScript* s) : TfsRTTIModule(s)
    {
        s->AddMethod(QStringLiteral("procedure ImportPreqs(const FileName :string);"), callPreq, QStringLiteral("Orvanta"),
                     QStringLiteral("Импортирует пакет с заявками, созданный стандартно."));
        addDefectLoaderClass(s);
    }
};

// The keys must stay identical to those passed to RegisterProjectForm below, since they tie each
// window to its right. Both rights are registered with a default of false.
void registerPreqRights()
{
    // Each row holds the key, the caption and the hint, in that order; the texts are UTF-8.
    static const char* const keys[][3] = {
        {"REPORTS:PREQINCOMELIST", "Входящие заявки (от покупателей и торговых точек)",
         "Доступ к реестру входящих заявок от покупателей и торговых точек"},
        {"REPORTS:PREQINCOME", "Входящая заявка (от покупателей и торговых точек)",
         "Доступ к форме входящей заявки от покупателей и торговых точек"},
    };
    for (const auto& k : keys) {
        TAccessRightInfo info;
        info.Key = QString::fromUtf8(k[0]);
        info.Caption = QString::fromUtf8(k[1]);
        info.Hint = QString::fromUtf8(k[2]);
        info.DefaultValue = false;
        info.Order = 1;
        RegisterAccessRight(info);
    }
}
}  // namespace

void RegisterPreqIncomeForms()
{
    registerPreqRights();
    // An owner that is null or not a widget gives a null parent, so the window is then created as
    // a top-level one.
    RegisterProjectForm(
        QStringLiteral("TPreqIncomeListForm"),
        [](QObject* owner) -> QObject* { return new TPreqIncomeListForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REPORTS:PREQINCOMELIST"));
    RegisterProjectForm(
        QStringLiteral("TPreqIncomeForm"),
        [](QObject* owner) -> QObject* { return new TPreqIncomeForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REPORTS:PREQINCOME"));
    fsRegisterModule<TPreqScriptModule>(QStringLiteral("TPreqScriptModule"));
    // The shortage loader's dialog: "Прием файла" and the mapping window,
    // when the program has the reader.
    if (ReadTableDialogInstalled()) {
        // The reader is checked once, at registration, so it has to be installed before this
        // function runs. Otherwise SetDefectLoaderDialogs is not called from here.
        TDefectLoaderDialogs d;
        // The variant string lives only for this call, so the loader gets back just the dialog's
        // result and the data set.
        d.ReadTable = [](TClientDataSet* CDS) {
            QString variant;
            return ReadTableDialog(CDS, QString(), QString(), QString(), QStringLiteral("defectloader"), variant);
        };
        // Mapping, VariantName, FilterValue and FilterField are references to the caller's own
        // variables and are handed on without copies.
        d.MapFields = [](TDataSet* Source, const QStringList& Targets, QStringList& Mapping, QString& VariantName,
                         QString& FilterValue, QString& FilterField) {
            return ShowTab2TabMapDialog(Source, Targets, Mapping, VariantName, FilterValue, FilterField);
        };
        SetDefectLoaderDialogs(d);
    }
}
