// Hooks between the libraries that only the program can tie together: the
// data module's catalogue for the script runner, the logged-in user's
// database for backups, window placement of the prompts, the settings
// window's steps after saving, and the shared settings of the prompts.
#include "shell/Wiring.h"

#include "core/IniFile.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Pricing.h"
#include "admin/RezervForm.h"
#include "gridviews/FormSaver.h"
#include "gridviews/GlobalGridSettings.h"
#include "gridviews/GridScriptHooks.h"
#include "scripting/ActiveScript.h"
#include "scripting/ScriptShellHooks.h"
#include "mdlp/CertificateEngine.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#ifdef ORV_WITH_SCRIPTING_DB
#include "scripting/db/DbScriptModules.h"
#include "shell/ShellContext.h"
#endif
#include "settings/AppIniFile.h"
#include "settings/UserProgram.h"
#include "settings/MyDBIniFile.h"
#include "settings/gui/ParamProgForm.h"
#include "core/StringList.h"
#include "core/ErrorHandler.h"
#include "core/ReportManagerHook.h"
#ifdef ORV_WITH_CASH_GUI
#include "cash/gui/BarCodeScaner.h"
#endif
#ifdef ORV_WITH_REFBOOKS_GUI
#include "refbooks/gui/RefForm.h"
#include "refbooks/gui/OrgsTools.h"
#endif
#ifdef ORV_WITH_GOODS_GUI
#include "goods/Summary.h"
#include "goods/gui/TaxSummaryForm.h"
#endif

namespace {

// The script runner reads scripts from the data module's file catalogue.
class TCatalogueScripts : public IScriptFileSource {
public:
    bool DBFileExists(const QString& name) override {
        TDM* dm = DM();
        return dm && dm->Connected() && dm->DBFileExists(name);
    }
    QStringList DBFileToStrings(const QString& name) override {
        TDM* dm = DM();
        if (!dm) return {};
        TStringList list;
        dm->DBFileToStrings(name, list);
        QStringList out;
        for (int i = 0; i < list.Count(); ++i) out << list.Strings(i);
        return out;
    }
};

// The scripts' certificate functions sign and decrypt with the program's
// certificate engine, under the engine the settings name.
class TScriptCertificateEngine : public IScriptCertificateSigner {
public:
    QString Execute(const TScriptSignRequest& r) override {
        TCertificateEngine e(r.ThumbPrint);
        e.DeleteEol = r.DeleteEol;
        e.Detached = r.Detached;
        e.CanUseLocalMachineStore = r.CanUseLocalMachineStore;
        e.OID = r.OID;
        switch (r.Op) {
        case TScriptSignRequest::Certificate: return e.GetCertificate();
        case TScriptSignRequest::Decrypt: return e.DecryptData(QString::fromUtf8(r.Data));
        default: return e.EncryptData(r.Data);
        }
    }
};

}  // namespace

#ifdef ORV_WITH_REFBOOKS_GUI
namespace {
// The organisation's questionnaire kept as a report "Группа[Вариант].fr3":
// shown (2) or edited (3) through the report manager with the variable ID.
void RunOrgQuestionnaireReport(QWidget* Form, const QString& ReportFile, int64_t OrgID, int Button)
{
    QString name = ReportFile.mid(int(std::max(ReportFile.lastIndexOf(u'/'), ReportFile.lastIndexOf(u'\\'))) + 1);
    name = name.left(int(name.lastIndexOf(u'.')));
    TReportRequest r;
    r.Owner = Form;
    const int open = int(name.indexOf(u'['));
    r.GroupName = open < 0 ? name : name.left(open);
    if (open >= 0) r.VariantName = name.mid(open + 1, name.indexOf(u']', open) - open - 1);
    r.ReportExt = QStringLiteral(".FR3");
    r.Variables.emplace_back(QStringLiteral("ID"), Variant(OrgID));
    r.Mode = Button;
    if (!ExecuteReportManager(r)) CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
}
}  // namespace
#endif

void InstallLibraryWiring() {
    static TCatalogueScripts scripts;
    SetScriptFileSource(&scripts);
    static TScriptCertificateEngine certificates;
    SetScriptCertificateSigner(&certificates);
    // ".js" commands run in the JScript host.
    InstallActiveScriptHost();
    // The scripts' grid members, table copies and the window "Прием файла".
    InstallGridScriptHooks();

    // The till's hook scripts read their names from the settings.
    auto local = [](QString (TAppIniFile::*Get)()) {
        return [Get]() -> QString {
            TAppIniFile* ini = AppIniFile();
            return ini ? (ini->*Get)() : QString();
        };
    };
    SetEventScriptNameSource(TEventScript::DiscountCouponsPrint, local(&TAppIniFile::CashDiscountCouponsPrintScript));
    SetEventScriptNameSource(TEventScript::CreditCard, local(&TAppIniFile::RTLCreditCardScript));
    SetEventScriptNameSource(TEventScript::AfterSelectGoods, local(&TAppIniFile::RTLAfterSelectGoodScript));
    SetEventScriptNameSource(TEventScript::RTLAfterSave, local(&TAppIniFile::RTLAfterSaveScript));
    SetEventScriptNameSource(TEventScript::EgaisQRPrint, local(&TAppIniFile::EgaisQRPrintScript));
    SetEventScriptNameSource(TEventScript::RosnScancodeReceiver, local(&TAppIniFile::RosnScancodeReceiverEvent));
    SetEventScriptNameSource(TEventScript::CashDiscountPercent, []() -> QString {
        TDM* dm = DM();
        return dm && dm->Ini() ? dm->Ini()->CashDiscountPercentScript() : QString();
    });

    SetBackupSourceProvider([] {
        const TFBUserProgram& u = FBUserProgram();
        TBackupSource s;
        s.Server = u.FServerName;
        s.DatabaseName = u.FDataBaseName;
        s.UserName = u.GetUserName();
        s.Password = u.FPassword;
        return s;
    });

#ifdef ORV_WITH_SCRIPTING_DB
    // The scripts' backup and reconnect reach the backup window and the
    // shell's own reconnect ("Подключиться к другой базе, сменить пользователя").
    DbScriptHooks().BackupDatabase = [](const QString& OutputDir, bool ShowForm, const QString& ArchFileName) {
        return BackupDatabase(OutputDir, ShowForm, ArchFileName);
    };
    DbScriptHooks().Reconnect = [] { ShellConnect(true); };
#endif

    SetFormPlacementHandler([](QWidget* Form, bool Save) {
        if (Save) SaveFormPlacement(Form);
        else RestoreFormPlacement(Form);
    });

    SetPromptsSharedIni([]() -> TCustomIniFile* {
        TDM* dm = DM();
        return dm ? static_cast<TCustomIniFile*>(dm->Ini()) : nullptr;
    });

    TParamProgHooks hooks;
    hooks.AfterLocalSettingsSaved = [] {
        if (TDM* dm = DM()) {
            dm->CheckTimerProperties();
            UpdateGNVLS(dm->Ini());
        }
#ifdef ORV_WITH_CASH_GUI
        // The scanner page may have changed the scanner.
        RestartBarCodeScaner(AppIniFile());
#endif
    };
    hooks.WriteGlobalGridSettings = [] {
        if (TAppIniFile* ini = AppIniFile()) WriteGlobalGridSettings(*ini);
    };
    SetParamProgHooks(hooks);

    // Printing of the windows of the libraries above the reports, through
    // the report manager the reports library installs.
#ifdef ORV_WITH_REFBOOKS_GUI
    SetRefPrintHook([](QWidget* Form, const QString& GroupName, TDataSet* DataSet, const QList<QPair<QString, Variant>>& Variables) {
        TReportRequest r;
        r.Owner = Form;
        r.GroupName = GroupName;
        r.DataSet = DataSet;
        for (const auto& v : Variables) r.Variables.emplace_back(v.first, v.second);
        if (!ExecuteReportManager(r)) CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
    });
    SetOrgReportHook(&RunOrgQuestionnaireReport);
#endif
#ifdef ORV_WITH_GOODS_GUI
    TTaxSummaryForm::PrintHook = [](TTaxSummaryForm* Form) {
        TReportRequest r;
        r.Owner = Form;
        r.GroupName = QStringLiteral("ИтоговыеСуммы");
        r.DataSet = &Form->CDS();
        TSummary* summary = Form->Summary();
        r.Variables.emplace_back(QStringLiteral("Caption"), Variant(summary->Caption()));
        // The summary's owner fills the variables it knows.
        r.OnNeedData = [summary](TReportRequest& R) {
            if (!summary->OnNeedData) return;
            for (auto& [name, value] : R.Variables) summary->OnNeedData(name, value);
        };
        if (!ExecuteReportManager(r)) CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
    };
#endif
}
