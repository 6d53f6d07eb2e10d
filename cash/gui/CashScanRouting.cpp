#include "cash/gui/CashScanRouting.h"

#include "cash/gui/CashForm.h"
#include "core/Exceptions.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "datamodule/Barcodes.h"
#include "datamodule/Discounts.h"
#include "db/FbClient.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ZnDBGrid.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QLineEdit>
#include <cmath>

namespace {

// The configured payment and reason barcodes, in the order they are tried,
// with the actions each runs.
struct TReasonBarcode {
    const char* First;
    const char* Second;
    const char* Actions[2];
};
const TReasonBarcode kReasonBarcodes[] = {
    {"Default", "", {"@Diskont", nullptr}},
    {"DefaultSK", "", {"ActionNacDef", nullptr}},
    {"Diskont", "", {"ActionDiskont", "ActionNal"}},
    {"Diskont", "BN", {"ActionDiskont", "ActionBeznal"}},
    {"Diskont", "BN1", {"ActionDiskont", "ActionKredit"}},
    {"Diskont", "Sert", {"ActionDiskont", "ActionSert"}},
    {"BN", "", {"ActionBeznal", nullptr}},
    {"BN1", "", {"ActionKredit", nullptr}},
    {"Sert", "", {"ActionSert", nullptr}},
    {"Pension", "BN", {"ActionPension", "ActionBeznal"}},
    {"Pension", "BN1", {"ActionPension", "ActionKredit"}},
    {"Pension", "Sert", {"ActionPension", "ActionSert"}},
    {"VIP", "", {"ActionVip", "ActionNal"}},
    {"VIP", "BN", {"ActionVip", "ActionBeznal"}},
    {"VIP", "BN1", {"ActionVip", "ActionKredit"}},
    {"VIP", "Sert", {"ActionVip", "ActionSert"}},
    {"Insurance", "", {"ActionInsurance", "ActionNal"}},
    {"Preq", "", {"ActionPreq", "ActionNal"}},
    {"Insurance", "BN", {"ActionInsurance", "ActionBeznal"}},
    {"Preq", "BN", {"ActionPreq", "ActionBeznal"}},
    {"Insurance", "BN1", {"ActionInsurance", "ActionKredit"}},
    {"Preq", "BN1", {"ActionPreq", "ActionKredit"}},
    {"Insurance", "Sert", {"ActionInsurance", "ActionSert"}},
    {"Preq", "Sert", {"ActionPreq", "ActionSert"}},
};

void runAction(TCashForm* Form, const char* Name)
{
    if (QByteArray(Name) == "@Diskont") {
        // The discount kind of the receipt as it stands, no button.
        Form->Model().ActionDiskontExecute(cbDiskont);
        Form->SyncButtons();
        return;
    }
    if (QAction* a = Form->Action(QString::fromLatin1(Name))) a->trigger();
}

bool discountBarcode(TCashForm* Form, const QString& Code)
{
    TCashModel& m = Form->Model();
    const double percent = TDiscounts(m.DB(), m.Ini()).GetRosnPercentByBarcode(Code, m.CurrStorage);
    if (percent == 0) return false;
    const double before = m.ActiveNakladNacenka;
    m.ActiveNakladNacenkaWithSummary = 0;
    m.ActiveNakladNacenka = percent;
    if (percent != before) {
        m.DoNacenka(percent, m.ActiveNakladNacenkaIsLiveneed, m.ActiveNakladNacenkaMG, m.ActiveNakladNacenkaMGIsLiveneed, NAN);
        m.Dialogs()->Alert(ICashDialogs::akInfo,
                           QStringLiteral("Применена скидка ") + QString::number(percent) + QStringLiteral(" по штрихкоду"),
                           QStringLiteral(" "), 5);
    } else if (m.AutoshowSummaryEnabled()) {
        m.ShowSumma();
    }
    return true;
}

bool clientCard(TCashForm* Form, const QString& Code)
{
    TCashModel& m = Form->Model();
    const TidTypeRec rec = TBarcodes(m.DB(), m.Ini()).GetIDByBarcode(Code, idtOrg);
    if (rec.IDType != idtOrg || rec.ID == 0) return false;
    const Variant cash = LkValue(m.DB(), nullptr, QStringLiteral("select is_cash_client from orgs where id = :id"),
                                 {{QStringLiteral("id"), Variant(rec.ID)}});
    if (!m.CheckDiscountAllowed(true, true)) return true;
    m.ClientID = rec.ID;
    m.AddInfo = Code;
    Form->EditAddInfo->setText(Code);
    Form->EditAddInfo->setFocus();
    Form->EditAddInfo->end(false);
    Form->PressButton(!cash.IsNull() && cash.ToInt64() != 0 ? cbDiskont1 : cbDiskont);
    return true;
}

bool reasonBarcode(TCashForm* Form, const QString& Code)
{
    TMyDBIniFile* ini = Form->Model().Ini();
    if (!ini) return false;
    for (const TReasonBarcode& r : kReasonBarcodes) {
        const QString bc = ini->CashDocReasonBarcodeFor(QString::fromLatin1(r.First), QString::fromLatin1(r.Second));
        if (bc.isEmpty() || bc != Code) continue;
        for (const char* a : r.Actions)
            if (a) runAction(Form, a);
        return true;
    }
    return false;
}

// The price-script actions whose category is the code.
bool taggedActions(TCashForm* Form, const QString& Code)
{
    bool ran = false;
    for (QAction* a : Form->actions())
        if (a->property("tag").toInt() == 135 && a->property("category").toString() == Code) {
            a->trigger();
            ran = true;
        }
    return ran;
}

const char* const kHookVariables[] = {
    "SCANCODE", "FirstPercentFormula", "FirstPercentType", "FirstPercentFormulaGNVLS", "IsOutput", "CurrentDocPercent",
    "CurrentDocPercentWithSummary", "CurrentDocPercentIsLiveNeed", "CurrentOsnov", "CurrentOsnovBN", "CurrentOsnovBN1",
    "CurrentOsnovSert", "CurrentSection", "CurrentSectionBN", "CurrentSectionBN1", "CurrentSectionSert"};

// The workstation's scan hook script may rewrite the code and the receipt's
// percents, reasons and sections.
void hookScript(TCashForm* Form, QString& Code)
{
    TCashModel& m = Form->Model();
    if (!m.Local() || m.Local()->RosnScancodeReceiverEvent().isEmpty()) return;
    try {
        SetEventScriptDeclarations(TEventScript::RosnScancodeReceiver, [](TMyFastScript& S) {
            S.AddObject(QStringLiteral("Dataset"), nullptr);
            for (const char* name : kHookVariables) S.SetVariable(QLatin1String(name), Variant());
        });
        TMyFastScript* script = GetRosnScancodeReceiverEventScript();
        script->SetVariable(QStringLiteral("Dataset"), Variant::FromObject(&m.TaThis));
        const auto set = [script](const char* Name, const Variant& V) { script->SetVariable(QLatin1String(Name), V); };
        set("SCANCODE", Variant(Code));
        set("FirstPercentFormula", Variant(m.Ini() ? m.Ini()->FirstPercentFormula() : 0));
        set("FirstPercentType", Variant(m.pFirstNacenType));
        set("FirstPercentFormulaGNVLS", Variant(m.pFirstPercentFormulaGNVLS));
        set("IsOutput", Variant(true));
        set("CurrentDocPercent", Variant(m.ActiveNakladNacenka));
        set("CurrentDocPercentWithSummary", Variant(m.ActiveNakladNacenkaWithSummary));
        set("CurrentDocPercentIsLiveNeed", Variant(m.ActiveNakladNacenkaIsLiveneed));
        set("CurrentOsnov", Variant(m.AdvOsnov));
        set("CurrentOsnovBN", Variant(m.AdvOsnovBN));
        set("CurrentOsnovBN1", Variant(m.AdvOsnovBN1));
        set("CurrentOsnovSert", Variant(m.AdvOsnovSert));
        set("CurrentSection", Variant(m.AdvSection));
        set("CurrentSectionBN", Variant(m.AdvSectionBN));
        set("CurrentSectionBN1", Variant(m.AdvSectionBN1));
        set("CurrentSectionSert", Variant(m.AdvSectionSert));
        script->ErrorMsg.clear();
        script->Execute();
        if (!script->ErrorMsg.isEmpty()) script->RaiseErrorStr();
        const auto get = [script](const char* Name) { return script->GetVariable(QLatin1String(Name)); };
        const auto num = [&](const char* Name) {
            const Variant v = get(Name);
            return v.IsEmptyOrNull() ? 0.0 : v.ToDouble();
        };
        const auto id = [&](const char* Name) {
            const Variant v = get(Name);
            return v.IsEmptyOrNull() ? int64_t(0) : v.ToInt64();
        };
        const Variant code = get("SCANCODE");
        if (!code.IsNull() && code.ToString() != Code) Code = code.ToString();
        m.ActiveNakladNacenka = num("CurrentDocPercent");
        m.ActiveNakladNacenkaWithSummary = num("CurrentDocPercentWithSummary");
        m.ActiveNakladNacenkaIsLiveneed = num("CurrentDocPercentIsLiveNeed");
        m.AdvOsnov = id("CurrentOsnov");
        m.AdvOsnovBN = id("CurrentOsnovBN");
        m.AdvOsnovBN1 = id("CurrentOsnovBN1");
        m.AdvOsnovSert = id("CurrentOsnovSert");
        m.AdvSection = int(id("CurrentSection"));
        m.AdvSectionBN = int(id("CurrentSectionBN"));
        m.AdvSectionBN1 = int(id("CurrentSectionBN1"));
        m.AdvSectionSert = int(id("CurrentSectionSert"));
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        m.Dialogs()->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка при выполнении скрипта"), 10);
    }
}

}  // namespace

void CashScannerEvent(TCashForm* Form, QString& ScanCode)
{
    if (ScanCode.isEmpty()) return;
    QAction* actionNew = Form->Action(QStringLiteral("ActionNew"));
    // "ЧЕК" disabled: the receipt is being printed or saved. Until the
    // closing of receipts has its handler, the action only opens one and is
    // off while a receipt is open.
    const bool busy = actionNew && !actionNew->isEnabled() && !actionNew->property("orvNoHandler").toBool();
    if (busy || !Form->Model().IsOpen()) return;
    ICashDialogs* dialogs = Form->Model().Dialogs();
    try {
        hookScript(Form, ScanCode);
        if (ScanCode.isEmpty()) return;
        if (discountBarcode(Form, ScanCode) || clientCard(Form, ScanCode) || reasonBarcode(Form, ScanCode) ||
            taggedActions(Form, ScanCode)) {
            ScanCode.clear();
            return;
        }
        Form->Model().SetBarCode(ScanCode);
        ScanCode.clear();
    } catch (const EAbort&) {
        dialogs->Alert(ICashDialogs::akWarning, QStringLiteral("Операция остановлена пользователем"), QStringLiteral("Ввод штрихкода"), -1);
    } catch (const Exception& e) {
        dialogs->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ввод штрихкода"), -1);
    }
    // The row is never left in edit.
    TDataSet& t = Form->Model().TaThis;
    if (t.State() == dsEdit || t.State() == dsInsert) t.Cancel();
    ScanCode.clear();
    if (Form->Grid) Form->Grid->viewport()->update();
}

void InstallCashScanReceiver(TCashForm* Form)
{
    auto* r = new TznBarCodeScanerReceiver(Form);
    r->OnBarCode = [Form](QString& Code) { CashScannerEvent(Form, Code); };
}
