/*
 * Takes one scanned code for the open receipt and finds the handler it belongs to. A script hook
 * may rewrite the code first, then discount, client, reason, tagged-action and coupon lookups are
 * tried in turn, and what none of them claims becomes a goods barcode or a marking code by its
 * length. A lookup returning true has used up the code, even when it only refused it with a
 * warning. Codes are entered strictly one at a time: ScanDepth marks an entry in progress, and
 * codes arriving meanwhile wait in DeferredCodes until it is back to zero.
 */
#include "cash/gui/CashScanRouting.h"

#include "cash/gui/CashForm.h"
#include "cash/CashGisMT.h"
#include "cash/CashPrint.h"
#include "core/Exceptions.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/DateTime.h"
#include "datamodule/Barcodes.h"
#include "datamodule/Discounts.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/MdlpCodes.h"
#include "db/ColumnCheck.h"
#include "db/FbClient.h"
#include "datamodule/LookupSql.h"
#include "gridviews/ZnDBGrid.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/Parsers.h"

#include <QAction>
#include <QLineEdit>
#include <cmath>

namespace {

// The configured payment and reason barcodes, in the order they are tried,
// with the actions each runs.
struct TReasonBarcode {
    const char* First;
    const char* Second;
    // Run in slot order; a null slot is skipped. A name starting with "@" is no form action and is
    // handled inside runAction.
    const char* Actions[2];
};
// The search stops at the first row whose configured barcode equals the code, so if two pairs
// share one barcode, the upper row decides which actions run.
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

// The code may stand in the column: a longer one is never looked up there.
bool fitsColumn(TCashModel& M, const char* Table, const char* Column, const QString& Code)
{
    // An empty error text means that the code fits. The trimmed code is what gets measured, while
    // the callers go on to search with the code as it came.
    return ColumnTextError(M.DB(), QLatin1String(Table), QLatin1String(Column), Code.trimmed(), QString()).isEmpty();
}

// Runs one entry of the reason table. A name the form doesn't have is passed over silently, and a
// disabled QAction ignores trigger(), so reasonBarcode counts the code as used either way.
void runAction(TCashForm* Form, const char* Name)
{
    if (QByteArray(Name) == "@Diskont") {
        // The discount kind of the receipt as it stands, no button.
        Form->Model().ActionDiskontExecute(cbDiskont);
        // The model was changed directly and no button was pressed, so the buttons have to be
        // brought in line with it here.
        Form->SyncButtons();
        return;
    }
    if (QAction* a = Form->Action(QString::fromLatin1(Name))) a->trigger();
}

// Applies the percent that belongs to a discount barcode. Zero stands for "no such barcode" and
// lets the next lookup try the code.
bool discountBarcode(TCashForm* Form, const QString& Code)
{
    TCashModel& m = Form->Model();
    if (!fitsColumn(m, "DISCOUNT_BARCODE", "BARCODE", Code)) return false;
    const double percent = TDiscounts(m.DB(), m.Ini(), m.readTr()).GetRosnPercentByBarcode(Code, m.CurrStorage);
    if (percent == 0) return false;
    // Read before the assignment below overwrites it; it tells whether the scan changes anything.
    // With -5 already active, a second code giving -5 skips DoNacenka and at most shows the sum.
    const double before = m.ActiveNakladNacenka;
    m.ActiveNakladNacenkaWithSummary = 0;
    m.ActiveNakladNacenka = percent;
    if (percent != before) {
        // NAN in the last place means that no discount sum is given; coupon passes it the same
        // way.
        m.DoNacenka(percent, m.ActiveNakladNacenkaIsLiveneed, m.ActiveNakladNacenkaMG, m.ActiveNakladNacenkaMGIsLiveneed, NAN);
        m.Dialogs()->Alert(ICashDialogs::akInfo,
                           QStringLiteral("Применена скидка ") + FormatFloat(QStringLiteral("0.##"), percent) + QStringLiteral(" по штрихкоду"),
                           QStringLiteral(" "), 5);
    } else if (m.AutoshowSummaryEnabled()) {
        m.ShowSumma();
    }
    return true;
}

// Recognises a client's card by its barcode and presses the discount button for that client. The
// code must resolve to an organisation with a nonzero ID, otherwise the later lookups get it.
bool clientCard(TCashForm* Form, const QString& Code)
{
    TCashModel& m = Form->Model();
    if (!fitsColumn(m, "ORGS", "BARCODE", Code)) return false;
    const TidTypeRec rec = TBarcodes(m.DB(), m.Ini(), m.readTr()).GetIDByBarcode(Code, idtOrg);
    if (rec.IDType != idtOrg || rec.ID == 0) return false;
    const Variant cash = LkValue(m.DB(), nullptr, QStringLiteral("select is_cash_client from orgs where id = :id"),
                                 {{QStringLiteral("id"), Variant(rec.ID)}});
    // A forbidden discount still returns true: the code is known to be a client's card and must
    // not go on to be entered as goods.
    if (!m.CheckDiscountAllowed(true, true)) return true;
    // The client and the card code are put into the model before the button is pressed, so
    // whatever the button starts already finds them there.
    m.ClientID = rec.ID;
    m.AddInfo = Code;
    Form->EditAddInfo->setText(Code);
    Form->EditAddInfo->setFocus();
    Form->EditAddInfo->end(false);
    // The is_cash_client flag selects cbDiskont1; null or zero selects cbDiskont.
    Form->PressButton(!cash.IsNull() && cash.ToInt64() != 0 ? cbDiskont1 : cbDiskont);
    return true;
}

// Compares the code with the barcode configured for each pair of the table and runs the actions of
// the first match. Without database settings nothing can match.
bool reasonBarcode(TCashForm* Form, const QString& Code)
{
    TMyDBIniFile* ini = Form->Model().Ini();
    if (!ini) return false;
    for (const TReasonBarcode& r : kReasonBarcodes) {
        const QString bc = ini->CashDocReasonBarcodeFor(QString::fromLatin1(r.First), QString::fromLatin1(r.Second));
        // Pairs with no barcode configured are skipped; the comparison is exact, with no trimming.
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
    // The loop doesn't stop at the first match: every action with tag 135 and this category is
    // triggered.
    for (QAction* a : Form->actions())
        if (a->property("tag").toInt() == 135 && a->property("category").toString() == Code) {
            a->trigger();
            ran = true;
        }
    return ran;
}

// A discount coupon: true when the code is one (applied or refused).
bool coupon(TCashForm* Form, const QString& Code)
{
    TCashModel& m = Form->Model();
    // Codes of 30 characters or fewer are never looked up as coupons, which spares a query for
    // ordinary goods barcodes.
    if (Code.size() <= 30 || !fitsColumn(m, "DISCOUNT_COUPONS", "GUID", Code)) return false;
    const std::vector<TLkRow> rows =
        LkRows(m.DB(), nullptr, QStringLiteral("select * from discount_coupons where GUID = :GUID"), {{QStringLiteral("GUID"), Variant(Code)}}, 1);
    // An unknown GUID is not refused here. It returns false, and being longer than 30 characters
    // it is then treated as a marking code.
    if (rows.empty()) return false;
    const TLkRow& c = rows.front();
    const auto num = [](const Variant& v) { return v.IsEmptyOrNull() ? 0.0 : v.ToDouble(); };
    // Null reads as 0, so in the checks below an unset flag or reference means "not disabled",
    // "not used" or "no type".
    const auto id = [](const Variant& v) { return v.IsEmptyOrNull() ? int64_t(0) : v.ToInt64(); };
    const auto warn = [&](const QString& Text) { m.Dialogs()->Alert(ICashDialogs::akWarning, Text, QStringLiteral(" "), -1); };
    const int64_t couponId = id(c[QStringLiteral("id")]);
    if (!m.CheckDiscountAllowed(true, true, couponId)) return true;
    const QString tail = QStringLiteral(" (") + Code + QStringLiteral(")");
    if (id(c[QStringLiteral("isdisabled")]) == 1) {
        warn(QStringLiteral("Указанный дисконтный купон отключен") + tail);
        return true;
    }
    if (id(c[QStringLiteral("id_out_invoices_used")]) != 0) {
        warn(QStringLiteral("Указанный дисконтный купон уже использовался ранее") + tail);
        return true;
    }
    const int64_t typeId = id(c[QStringLiteral("id_discount_coupon_types")]);
    if (typeId == 0) {
        warn(QStringLiteral("К указанному дисконтному купону не указан типовой купон") + tail + QStringLiteral("\rОбратитесь в техподдержку"));
        return true;
    }
    if (!Form->EditInfoPreq->text().isEmpty()) {
        warn(QStringLiteral("Нельзя использовать купон на скидку для заявок"));
        return true;
    }
    const std::vector<TLkRow> types = LkRows(m.DB(), nullptr, QStringLiteral("select * from discount_coupon_types where id = :id"),
                                             {{QStringLiteral("id"), Variant(typeId)}}, 1);
    if (types.empty()) {
        warn(QStringLiteral("К указанному дисконтному купону не найден типовой купон") + tail + QStringLiteral("\rОбратитесь в техподдержку"));
        return true;
    }
    const TLkRow& t = types.front();
    const TDateTime today = DateOf(m.Clock ? m.Clock() : Now());
    const Variant firstDay = t[QStringLiteral("active_first_day")];
    const TDateTime issued = DateOf(c[QStringLiteral("regdt_created")].ToDateTime());
    // The validity period counts from the type's first active day when there is one, otherwise
    // from the day the coupon was issued.
    const TDateTime start = firstDay.IsEmptyOrNull() ? issued : DateOf(firstDay.ToDateTime());
    if (today < start) {
        warn(QStringLiteral("Для указанного дисконтного купона не наступила дата начала реализации: ") + DateToStr(start));
        return true;
    }
    const int64_t days = id(t[QStringLiteral("active_days")]);
    // Both dates have lost their time part, so the difference is in whole days and the last day is
    // included. With active_days 10 and a start on 1 March, 11 March gives 10 and passes, while 12
    // March gives 11 and is refused. A null or zero limit leaves only the start day.
    if (days < int64_t(today - start)) {
        QString text = QStringLiteral("Указанный дисконтный купон просрочен: Дата выпуска: ") + DateToStr(issued) + QStringLiteral("\r\n");
        if (!firstDay.IsEmptyOrNull()) text += QStringLiteral("Дата начала реализации: ") + DateToStr(start) + QStringLiteral("\r\n");
        warn(text + QStringLiteral("Ограничение в днях: ") + QString::number(days));
        return true;
    }
    // The sign is forced, so a type holding 5 or -5 gives -5 in both cases. A zero becomes
    // negative zero, which still equals 0 below and is passed as NAN.
    const double percent = -std::fabs(num(t[QStringLiteral("discount_percent")]));
    const double sum = -std::fabs(num(t[QStringLiteral("discount_summary")]));
    m.DoNacenka(percent == 0 ? NAN : percent, NAN, NAN, NAN, sum == 0 ? NAN : sum);
    // Recorded only once DoNacenka has returned, so an exception there leaves the receipt without
    // this coupon's ID.
    m.FDSC_CP_ID_USED = couponId;
    // Percent and sum may both have gone to DoNacenka, but the message names only the sum when it
    // is not zero.
    m.Dialogs()->Alert(ICashDialogs::akInfo,
                       sum != 0 ? QStringLiteral("Применена скидка на сумму ") + FormatFloat(QStringLiteral(",0.00"), sum) + QStringLiteral(" руб.\r по скидочному купону") + tail
                                : QStringLiteral("Применена скидка ") + FormatFloat(QStringLiteral("0.##"), percent) + QStringLiteral("%\r по скидочному купону") + tail,
                       QStringLiteral(" "), 10);
    return true;
}

// The workstation's scan hook script may rewrite the code and the receipt's
// percents, reasons and sections.
void hookScript(TCashForm* Form, QString& Code)
{
    TCashModel& m = Form->Model();
    // With no local settings or no script text the code goes on unchanged.
    if (!m.Local() || m.Local()->RosnScancodeReceiverEvent().isEmpty()) return;
    try {
        // Declared before the script compiles (only within the call below);
        // the values come again with each code.
        SetEventScriptDeclarations(TEventScript::RosnScancodeReceiver, [&m](TMyFastScript& S) {
            S.AddObject(QStringLiteral("Dataset"), nullptr);
            S.SetVariable(QStringLiteral("SCANCODE"), Variant(QString()));
            m.SetScriptReceiptVariables(S);
        });
        TMyFastScript* script = GetRosnScancodeReceiverEventScript();
        script->SetVariable(QStringLiteral("Dataset"), Variant::FromObject(&m.TaThis));
        script->SetVariable(QStringLiteral("SCANCODE"), Variant(Code));
        m.SetScriptReceiptVariables(*script);
        // Emptied before the run so that the check after Execute sees only this run's error.
        script->ErrorMsg.clear();
        script->Execute();
        if (!script->ErrorMsg.isEmpty()) script->RaiseErrorStr();
        const Variant code = script->GetVariable(QStringLiteral("SCANCODE"));
        // A null result keeps the scanned code. An empty string replaces it, and routeCode then
        // stops, which lets a script consume a code completely.
        if (!code.IsNull() && code.ToString() != Code) Code = code.ToString();
        m.GetScriptReceiptVariables(*script);
    } catch (const EAbort&) {
        // An abort must pass through to routeCode, which drops the code. Other script errors are
        // only shown below, and the scan carries on.
        throw;
    } catch (const Exception& e) {
        m.Dialogs()->Alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка при выполнении скрипта"), 10);
    }
}

// A marking code: it completes the current row when that one waits for a
// mark of this goods, else it adds the row of its own batch.
void markCode(TCashForm* Form, const QString& Code)
{
    TCashModel& m = Form->Model();
    TDataSet& t = m.TaThis;
    bool attach = false;
    // Only a row with both mark fields empty can take the mark; otherwise attach stays false and
    // SetMark is told so.
    if (!t.IsEmpty() && t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().isEmpty() &&
        t.FieldByName(QStringLiteral("MARKS_SGTIN"))->AsString().isEmpty()) {
        attach = t.FieldByName(QStringLiteral("NeedMark"))->AsBoolean();
        if (!attach) {
            const Variant goods = t.FieldByName(QStringLiteral("ID_GOODS"))->Value();
            const TGisMT_GROUP_RESULT gis =
                TGoodsGroups(m.DB(), m.Ini(), m.readTr()).GetGISMT_GROUP(goods.IsEmptyOrNull() ? 0 : goods.ToInt64());
            const QString barcode = t.FieldByName(QStringLiteral("BARCODE"))->AsString();
            const QString gtin = t.FieldByName(QStringLiteral("GTIN"))->AsString();
            // The goods' group must require marking, and the code must carry the row's own barcode
            // or GTIN. The isEmpty tests keep a row without a barcode or GTIN from matching a code
            // from which nothing could be extracted.
            attach = gis.ID_GROUP != 0 && gis.NeedIsMarking &&
                     ((!barcode.isEmpty() && barcode == TMDLPUtils::ExtractBarcode(Code)) ||
                      (!gtin.isEmpty() && gtin == TMDLPUtils::ExtractGTIN(Code)));
        }
    }
    // An accepted mark is checked in the permissive mode at once when
    // "CheckMarksAfterSelect" asks for it.
    CheckColumnText(m.DB(), QStringLiteral("OUT_INVOICES_MARKS"), QStringLiteral("BARCODE"), Code,
                    QStringLiteral("Код маркировки"));
    if (m.SetMark(Code, attach))
        CheckMarksAfterSelect(m, TCashPrintEnv(), Code);
}

// After a scanned code the cashier goes on with the next code, unless the
// current row still waits for its mark.
void afterScan(TCashForm* Form)
{
    TCashModel& m = Form->Model();
    // IsOpen is asked again because routeCode tested it before the script and the code's handler
    // ran.
    if (!m.Local() || !m.Local()->RosnEnterAfterScaner() || !m.IsOpen())
        return;
    TDataSet& t = m.TaThis;
    if (!t.IsEmpty() && t.FieldByName(QStringLiteral("NeedMark"))->AsBoolean() &&
        t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().isEmpty())
        return;
    if (Form->EditCode)
        Form->EditCode->setFocus();
}

}  // namespace

namespace {

void routeCode(TCashForm* Form, QString& ScanCode, bool FromScanner)
{
    if (ScanCode.isEmpty()) return;
    QAction* actionNew = Form->Action(QStringLiteral("ActionNew"));
    // "ЧЕК" disabled: the receipt is being printed or saved. Until the
    // closing of receipts has its handler, the action only opens one and is
    // off while a receipt is open.
    const bool busy = actionNew && !actionNew->isEnabled() && !actionNew->property("orvNoHandler").toBool();
    // Here the routine returns with ScanCode as it came; the handled and failed paths further down
    // empty it.
    if (busy || !Form->Model().IsOpen()) return;
    ICashDialogs* dialogs = Form->Model().Dialogs();
    try {
        hookScript(Form, ScanCode);
        if (ScanCode.isEmpty()) return;
        // The order matters, since evaluation stops at the first lookup that returns true. These
        // codes also return before afterScan, so the focus clientCard gave to EditAddInfo is kept.
        if (discountBarcode(Form, ScanCode) || clientCard(Form, ScanCode) || reasonBarcode(Form, ScanCode) ||
            taggedActions(Form, ScanCode) || coupon(Form, ScanCode)) {
            ScanCode.clear();
            return;
        }
        // Length alone decides: 19 characters go in as a goods barcode, 20 or more as a marking
        // code.
        if (ScanCode.size() < 20)
            Form->Model().SetBarCode(ScanCode);
        else
            markCode(Form, ScanCode);
        if (FromScanner)
            afterScan(Form);
        ScanCode.clear();
    } catch (const EAbort&) {
        dialogs->Alert(ICashDialogs::akWarning, QStringLiteral("Операция остановлена пользователем"), QStringLiteral("Ввод штрихкода"), -1);
    } catch (const Exception& e) {
        Form->Model().ShowError(e, QStringLiteral("Ввод штрихкода"));
    }
    // The row is never left in edit.
    TDataSet& t = Form->Model().TaThis;
    // Reached after both success and a caught exception. Cancel discards whatever is not posted,
    // so a handler must post the changes it wants kept before it returns.
    if (t.State() == dsEdit || t.State() == dsInsert) t.Cancel();
    ScanCode.clear();
    if (Form->Grid) Form->Grid->viewport()->update();
}

}  // namespace

void CashScannerEvent(TCashForm* Form, QString& ScanCode, bool FromScanner)
{
    // A code that arrives while another is being entered (the keys of a quick
    // scanner wait in the queue while the batch chooser loads) follows it.
    if (Form->ScanDepth > 0) {
        // The scanner flag is stored with the code, so the later entry treats the focus as the
        // first one would have.
        if (!ScanCode.isEmpty())
            Form->DeferredCodes.append({ScanCode, FromScanner});
        ScanCode.clear();
        return;
    }
    {
        ++Form->ScanDepth;
        // The destructor lowers the depth even if routeCode throws; otherwise every later code
        // would be deferred and never entered. The enclosing block ends before the queue is
        // drained, because CashEnterDeferredCodes does nothing while the depth is above zero.
        struct TDepth {
            TCashForm* F;
            ~TDepth() { --F->ScanDepth; }
        } depth{Form};
        routeCode(Form, ScanCode, FromScanner);
    }
    CashEnterDeferredCodes(Form);
}

void CashEnterDeferredCodes(TCashForm* Form)
{
    while (Form->ScanDepth == 0 && !Form->DeferredCodes.isEmpty()) {
        // Oldest first, and removed before it is entered, so an exception or a nested drain can't
        // enter the same code twice.
        const auto [code, fromScanner] = Form->DeferredCodes.takeFirst();
        Form->EnterCode(code, fromScanner);
    }
}

void InstallCashScanReceiver(TCashForm* Form)
{
    auto* r = new TznBarCodeScanerReceiver(Form);
    // The handler keeps a bare pointer to the form, so the receiver must not deliver codes after
    // the form is gone.
    r->OnBarCode = [Form](QString& Code) { CashScannerEvent(Form, Code); };
}
