/*
 * Turns the rows of a cash window into receipts by running the register script and, when a group
 * is paid by card, the terminal script before it. PrintCash builds a TPrinter and calls Run, which
 * takes the groups one at a time; printGroup narrows the dataset to a group, totals it, takes the
 * card payment, prints and records the answers. The progress lives in a TCashPrintState shared
 * through a map keyed by file path, and it is saved to JSON around the script calls. That order
 * matters: the file has to describe a step before the step can have an effect outside the program.
 * An expected refusal leaves by throwing TPrintStop, a failure by Exception, and both end in Run.
 */
#include "cash/CashPrint.h"

#include "cash/CashModel.h"
#include "core/LogFile.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/LookupSql.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <map>
#include <memory>

// ---- the durable state -----------------------------------------------------------------------

namespace {

// The keys must stay the same as in numbersFromJson, or state files already on disk lose their
// values. NumberDoc is written as a JSON number, the other six as text.
QJsonObject numbersToJson(const TCashNumbers& n)
{
    return QJsonObject{{QStringLiteral("SerialNumber"), n.SerialNumber}, {QStringLiteral("Session"), n.Session},
                       {QStringLiteral("NumberDoc"), n.NumberDoc},       {QStringLiteral("SerialNumberFN"), n.SerialNumberFN},
                       {QStringLiteral("RegNumberFN"), n.RegNumberFN},   {QStringLiteral("NumberDocFN"), n.NumberDocFN},
                       {QStringLiteral("SignDocFN"), n.SignDocFN}};
}

// A missing key gives an empty string or 0, so an absent object reads back as numbers the register
// did not give.
TCashNumbers numbersFromJson(const QJsonObject& o)
{
    TCashNumbers n;
    n.SerialNumber = o.value(QStringLiteral("SerialNumber")).toString();
    n.Session = o.value(QStringLiteral("Session")).toString();
    n.NumberDoc = o.value(QStringLiteral("NumberDoc")).toInt();
    n.SerialNumberFN = o.value(QStringLiteral("SerialNumberFN")).toString();
    n.RegNumberFN = o.value(QStringLiteral("RegNumberFN")).toString();
    n.NumberDocFN = o.value(QStringLiteral("NumberDocFN")).toString();
    n.SignDocFN = o.value(QStringLiteral("SignDocFN")).toString();
    return n;
}

// Money goes to the file as its raw ten-thousandths, exact to the last digit.
QString moneyText(const Currency& c) { return QString::number(c.Raw()); }
// The inverse of moneyText: 12.50 is kept as the text "125000". Text is used because a JSON number
// is a double and loses digits above 2^53. A missing or malformed value reads as zero.
Currency moneyFrom(const QJsonValue& v) { return Currency::FromRaw(v.toString().toLongLong()); }

// The states in memory, keyed by the path of their file, so two models with the same session path
// share one state. The map owns them; callers get references.
std::map<QString, std::unique_ptr<TCashPrintState>>& states()
{
    static std::map<QString, std::unique_ptr<TCashPrintState>> s;
    return s;
}

}  // namespace

// Replaces the whole state with what the file holds. A file that cannot be opened, or that holds
// no JSON object, leaves the defaults, which mean that nothing is pending.
void TCashPrintState::Load()
{
    // The reset on the next line wipes FileName too, so it is put aside first.
    const QString name = FileName;
    *this = TCashPrintState();
    FileName = name;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    PendingCheque = o.value(QStringLiteral("PendingCheque")).toString();
    PendingSum = moneyFrom(o.value(QStringLiteral("PendingSum")));
    // The default must be -1, since 0 is the index of the first group and would read as a printing
    // under way.
    PrintingGroup = o.value(QStringLiteral("PrintingGroup")).toInt(-1);
    Before = numbersFromJson(o.value(QStringLiteral("Before")).toObject());
    for (const QJsonValue& v : o.value(QStringLiteral("Printed")).toArray()) {
        const QJsonObject g = v.toObject();
        TCashPrintedGroup p;
        // Reason IDs are 64-bit and travel as text, for the same exactness as money.
        p.Reason = g.value(QStringLiteral("Reason")).toString().toLongLong();
        p.TaxType = g.value(QStringLiteral("TaxType")).toInt();
        p.Summ = moneyFrom(g.value(QStringLiteral("Summ")));
        p.Answers = numbersFromJson(g.value(QStringLiteral("Answers")).toObject());
        Printed.push_back(p);
    }
    EgaisSign = o.value(QStringLiteral("EgaisSign")).toString();
    EgaisURL = o.value(QStringLiteral("EgaisURL")).toString();
    EgaisChequeData = o.value(QStringLiteral("EgaisChequeData")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("Documents")).toArray()) {
        const QJsonObject d = v.toObject();
        // If a reason occurs twice in the file, the later ID wins. Save cannot produce that, as it
        // writes from a map.
        Documents[d.value(QStringLiteral("Reason")).toString().toLongLong()] = d.value(QStringLiteral("ID")).toString().toLongLong();
    }
}

// Throws when the state cannot be written. In printGroup this stops the work before the register
// is called, so a receipt is not sent without its mark on disk.
void TCashPrintState::Save() const
{
    QJsonArray printed;
    for (const TCashPrintedGroup& p : Printed)
        printed.append(QJsonObject{{QStringLiteral("Reason"), QString::number(p.Reason)},
                                   {QStringLiteral("TaxType"), p.TaxType},
                                   {QStringLiteral("Summ"), moneyText(p.Summ)},
                                   {QStringLiteral("Answers"), numbersToJson(p.Answers)}});
    QJsonArray documents;
    for (const auto& [reason, id] : Documents)
        documents.append(QJsonObject{{QStringLiteral("Reason"), QString::number(reason)}, {QStringLiteral("ID"), QString::number(id)}});
    const QJsonObject o{{QStringLiteral("PendingCheque"), PendingCheque},
                        {QStringLiteral("Documents"), documents},
                        {QStringLiteral("PendingSum"), moneyText(PendingSum)},
                        {QStringLiteral("PrintingGroup"), PrintingGroup},
                        {QStringLiteral("Before"), numbersToJson(Before)},
                        {QStringLiteral("Printed"), printed},
                        {QStringLiteral("EgaisSign"), EgaisSign},
                        {QStringLiteral("EgaisURL"), EgaisURL},
                        {QStringLiteral("EgaisChequeData"), EgaisChequeData}};
    // The folder may not exist yet, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось записать состояние печати чека: ") + FileName);
    // The result of the write needs no check here: QSaveFile remembers a write error, and commit
    // then returns false and leaves the old file in place.
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!f.commit())
        throw Exception(QStringLiteral("Не удалось записать состояние печати чека: ") + FileName);
}

// A session named "cash1" gets the file "cash1_cashstate" in the folder of its session file. The
// reference stays good until ForgetCashPrintStates is called.
TCashPrintState& CashPrintState(const TCashModel& M)
{
    const QFileInfo session(M.GetSessionFileName());
    const QString name = session.dir().filePath(M.SessionName + QStringLiteral("_cashstate"));
    std::unique_ptr<TCashPrintState>& s = states()[name];
    if (!s) {
        s = std::make_unique<TCashPrintState>();
        // Load reads from FileName, so the name has to be set first.
        s->FileName = name;
        s->Load();
    }
    return *s;
}

// Destroys the states, so a reference obtained earlier dangles. It must not run while a TPrinter
// is at work, because the printer holds such a reference.
void ForgetCashPrintStates() { states().clear(); }

void SaveCashLog(const QString& Text)
{
    static TLogFile log(QStringLiteral("savecashlog.log"), int64_t(10000000));
    log.AddStr(Text);
}

// ---- printing ------------------------------------------------------------------------------------

namespace {

// Stops the printing with the message already shown and logged.
struct TPrintStop {};

// Serves one call of Run. It keeps references to the model, the environment and the state, so all
// three must outlive it. The fields from osnov to pay, along with card, describe the current group
// and are set anew in each pass, while passes, receiptTotal and changeGiven span the whole run.
class TPrinter {
public:
    // The model's own settings come first, then the common ones. The pointer may still be null,
    // which is why each use of local tests it and has a fallback.
    TPrinter(TCashModel& M, const TCashPrintEnv& E) : m(M), env(E), state(CashPrintState(M)), local(M.Local() ? M.Local() : AppIniFile()) {}

    TCashPrintResult Run();

private:
    TCashModel& m;
    const TCashPrintEnv& env;
    TCashPrintState& state;
    TAppIniFile* local;
    TCashPrintResult result;
    // The card terminal serves the payment of its mode ("Бк" 1, "Бн" 0);
    // it takes part in the receipts of the groups paid so.
    bool terminal = false, card = false;
    int terminalMode = 1;
    // osnov is the reason the model gives for the window; groupReason is the one the current group
    // is printed under, equal to osnov unless the group names its own.
    int64_t osnov = 0, groupReason = 0;
    int taxType = 0;
    Currency total, discount;
    // The customer's money for this receipt; the receipt's whole total, the
    // number of receipts it prints as and whether the change was given.
    Currency pay, receiptTotal;
    int passes = 1;
    bool changeGiven = false;
    double deptSum = 0;
    Variant device;

    void log(const QString& s) const { env.Log ? env.Log(s) : SaveCashLog(s); }
    void alert(ICashDialogs::TKind k, const QString& msg, const QString& header, int sec) const
    {
        if (ICashDialogs* d = m.Dialogs())
            d->Alert(k, msg, header, sec);
    }
    // Shows the message, logs it and leaves by TPrintStop. Run catches that silently, so whatever
    // the user should learn has to be said here.
    [[noreturn]] void stop(ICashDialogs::TKind k, const QString& msg, const QString& header, int sec, const QString& logText)
    {
        alert(k, msg, header, sec);
        log(logText);
        throw TPrintStop();
    }
    void noReason()
    {
        stop(ICashDialogs::akError, QStringLiteral("Не настроено основание накладной для данного типа оплаты и данного модификатора"),
             QStringLiteral("Ошибка"), 5,
             QStringLiteral("Ошибка: Не настроено основание накладной для данного типа оплаты и данного модификатора. Операция невозможна."));
    }
    // Reads one column of the document reason, or gives an empty string without a database or with
    // ID 0. The column name is pasted into the SQL text, so it must be a constant from the code;
    // the ID goes in as a parameter.
    QString reasonField(const char* col, int64_t id) const
    {
        if (!m.DB() || id == 0)
            return QString();
        return LkStr(LkValue(m.DB(), nullptr, QStringLiteral("select %1 from doc_reasons where id = :ID").arg(QLatin1String(col)),
                             {{QStringLiteral("ID"), Variant(id)}}));
    }
    void setCommon(TMyFastScript* s, bool trimEmail) const;
    void printGroup(int index, TClientDataSet& groups, int groupCount);
    void cardPayment();
};

// Hands the current group to a script; both the card and the register script get these variables.
// It reads osnov, groupReason, total, discount and pay, so those must be settled before the call.
// "Dataset" is the live dataset, so the script sees it with the group's filter on. The flag only
// decides whether the e-mail is trimmed.
void TPrinter::setCommon(TMyFastScript* s, bool forRegister) const
{
    const auto set = [s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
    set("Summary", "currency", Variant(total));
    set("PaySummary", "currency", Variant(pay));
    set("Discount", "double", Variant(m.ActiveNakladNacenka));
    set("DiscountWithSummary", "double", Variant(m.ActiveNakladNacenkaWithSummary));
    set("DiscountIsLiveNeed", "double", Variant(m.ActiveNakladNacenkaIsLiveneed));
    set("DiscountMG", "double", Variant(m.ActiveNakladNacenkaMG));
    set("DiscountIsLiveNeedMG", "double", Variant(m.ActiveNakladNacenkaMGIsLiveneed));
    set("DiscountSummary", "double", Variant(discount.ToDouble()));
    set("ClientName", "string", Variant(m.ClientText));
    set("ClientID", "integer", Variant(int(m.ClientID)));
    set("ADDINFO", "string", Variant(m.AddInfo));
    set("INFOPREQ", "string", Variant(m.InfoPreq));
    set("EMAIL", "string", Variant(forRegister ? m.EMail.trimmed() : m.EMail));
    set("ID_DOC_REASONS", "string", Variant(QString::number(osnov)));
    set("CODE_DOC_REASONS", "string", Variant(reasonField("code", osnov)));
    set("NAME_DOC_REASONS", "string", Variant(reasonField("name", osnov)));
    set("ID_DOC_REASONS_FILTERED", "string", Variant(QString::number(groupReason)));
    set("CODE_DOC_REASONS_FILTERED", "string", Variant(reasonField("code", groupReason)));
    set("NAME_DOC_REASONS_FILTERED", "string", Variant(reasonField("name", groupReason)));
    set("USER_NAME", "string", Variant(env.User.Name));
    set("USER_ID", "integer", Variant(int(env.User.ID)));
    set("NUMBER_DOC", "integer", Variant(0));
    set("Dataset", "TDataset", Variant::FromObject(&m.TaThis));
    set("STORAGE_ID", "int64", Variant(int64_t(m.CurrStorage)));
}

// Gets the group's sum paid through the terminal script, or reuses a bank cheque left over from an
// earlier attempt. Returning normally means that printGroup may go on to the register; each
// refusal throws. It needs total and pay, and it extends the model's AddInfo, which the register
// script receives afterwards.
void TPrinter::cardPayment()
{
    log(QStringLiteral("Запуск скрипта терминала оплаты"));
    log(QStringLiteral("Проверка подключенной кассы"));
    device = CashCheckDevice();
    TCashNumbers numbers;
    // The numbers themselves are not used. The call proves that the register answers before the
    // card is charged; otherwise the customer could pay for a receipt that cannot be printed.
    if (!GetCashSerialNumberAndSession(numbers, m.CashAutonomous, m.Dialogs(), env.Log ? env.Log : TCashLog(SaveCashLog)))
        throw TPrintStop();
    int choice = 103;
    const bool pending = state.HasPendingCheque();
    if (pending) {
        log(QStringLiteral("Найден не задействованный банковский чек"));
        // Money has four decimals, so the smallest real difference is 0.0001. The limit of 0.00001
        // lies below it: 100.0000 against 100.0001 counts as changed, while rounding noise in the
        // double does not.
        const bool changed = std::fabs((state.PendingSum - total).ToDouble()) > 0.00001;
        // Without a callback the choice is 2, which lies outside 101 to 104 and therefore stops
        // below. Nobody is charged again without an answer.
        choice = env.ConfirmCheque ? env.ConfirmCheque(state.PendingCheque, changed) : 2;
        // A changed total cannot go on with the old cheque.
        if (changed && (choice == 101 || choice == 102))
            choice = 2;
        log(QStringLiteral("Результат запроса действий пользователя: ") + QString::number(choice));
        if (choice < 101 || choice > 104) {
            log(QStringLiteral("Остановлено пользователем"));
            alert(ICashDialogs::akWarning, QStringLiteral("Операция остановлена пользователем"), QStringLiteral(" "), -1);
            throw TPrintStop();
        }
    }
    TMyFastScript* s = GetCreditCardScript();
    if (!s)
        throw Exception(QStringLiteral("Не указан скрипт для работы с картой"));
    s->SetVariable(QStringLiteral("VarDevice"), QStringLiteral("variant"), device);
    setCommon(s, false);
    s->SetVariable(QStringLiteral("TAXTYPE"), QStringLiteral("integer"), Variant(taxType));
    // With a pending cheque, 101 and 104 print it and 103 charges anew. Choice 102 enters neither
    // branch: the cheque is neither printed nor charged again, and it stays in the state until
    // printGroup clears it after the receipt.
    if (pending && (choice == 101 || choice == 104)) {
        if (!s->FindLocal(QStringLiteral("RTLCC_PrintCheque")))
            stop(ICashDialogs::akError, QStringLiteral("Не найдена процедура RTLCC_PrintCheque в модуле работы с терминалом оплаты"),
                 QStringLiteral(" "), 10, QStringLiteral("Ошибка: Не найдена процедура RTLCC_PrintCheque в модуле работы с терминалом оплаты"));
        log(QStringLiteral("Выполнение RTLCC_PrintCheque"));
        s->SetVariable(QStringLiteral("ChequeString"), QStringLiteral("string"), Variant(state.PendingCheque));
        s->Evaluate(choice == 101 ? QStringLiteral("RTLCC_PrintCheque(false)") : QStringLiteral("RTLCC_PrintCheque(true)"));
        // Cleared only after the script has returned. If Evaluate throws, the cheque stays pending
        // and is offered again at the next attempt.
        state.PendingCheque.clear();
        state.PendingSum = Currency();
        state.Save();
        if (choice == 104)
            throw TPrintStop();
    } else if (!pending || choice == 103) {
        const QString entry = env.IsReturn ? QStringLiteral("RTLCC_ExecuteReturn") : QStringLiteral("RTLCC_Execute");
        if (!s->FindLocal(entry)) {
            const QString msg = QStringLiteral("В скрипте для работы с картой не найдена процедура ") + entry;
            stop(ICashDialogs::akWarning, msg, QStringLiteral(" "), 10, msg);
        }
        log(QStringLiteral("Выполнение ") + entry);
        // Emptied first, so that a script which sets no cheque does not leave the text of the
        // previous payment to be taken for this one.
        s->SetVariable(QStringLiteral("ChequeString"), QStringLiteral("string"), Variant(QString()));
        s->Evaluate(entry);
        const Variant twoSteps = s->GetVariable(QStringLiteral("RTLCC_2STEPS"));
        // A script that sets RTLCC_2STEPS to true keeps its cheque out of the state. An unset
        // variable counts as false, so the cheque is stored.
        if (twoSteps.IsEmptyOrNull() || !twoSteps.ToBool()) {
            log(QStringLiteral("Передаем основному модулю ChequeString"));
            const Variant cheque = s->GetVariable(QStringLiteral("ChequeString"));
            // Stored before the register is called, so a crash in between finds the paid cheque on
            // the next start. An empty text does not count as pending, even though PendingSum is
            // filled.
            state.PendingCheque = cheque.IsEmptyOrNull() ? QString() : cheque.ToString();
            state.PendingSum = total;
            state.Save();
        }
        QStringList details;
        for (const char* n : {"ClientCard", "CardName", "TermNum", "MerchantTSN", "MerchantBatchNum"}) {
            const Variant v = s->GetVariable(QLatin1String(n));
            details << (v.IsEmptyOrNull() ? QString() : v.ToString());
        }
        // Appends five fields joined by colons, such as "a:b:c:d:e". An empty field keeps its
        // place, so the positions stay fixed. A second card payment of the same receipt follows
        // after a semicolon.
        m.AddInfo += (m.AddInfo.isEmpty() ? QString() : QStringLiteral(";")) + details.join(QLatin1Char(':'));
    }
    log(QStringLiteral("Скрипт терминала оплаты завершен"));
}

// Prints the group on which the cursor of groups stands. Index is the number of the pass;
// groupCount is the number of groups found, which can be larger than the number of passes. The
// steps go from reason and filter to sums, checks, card, register and card commit, and each relies
// on the ones before it. Run removes the filter afterwards.
void TPrinter::printGroup(int index, TClientDataSet& groups, int groupCount)
{
    if (index > 0 && local && local->CashPrintDelay() > 0) {
        // The setting is in seconds: 3 becomes 3000 ms. The first receipt does not wait.
        const unsigned ms = unsigned(local->CashPrintDelay()) * 1000u;
        env.Delay ? env.Delay(ms) : DelayWithMessages(ms);
    }
    osnov = m.GetOsnov();
    if (osnov == 0)
        noReason();
    groupReason = osnov;
    taxType = local ? local->CashTaxTypeDefault() : 0;
    const Variant gr = groups.FieldByName(QStringLiteral("id_doc_reasons"))->Value();
    const Variant gt = groups.FieldByName(QStringLiteral("taxtype"))->Value();
    const int gtax = gt.IsEmptyOrNull() ? 0 : gt.ToInt();
    if (!m.GetIsDisabledFixOsn()) {
        // A single group covers all the rows, so no filter is set and only the reason and tax type
        // are taken over. A null reason keeps osnov, while an explicit 0 stops the printing.
        if (groupCount < 2) {
            if (groupCount == 1 && !gr.IsEmptyOrNull() && gr.ToInt64() != osnov) {
                groupReason = gr.ToInt64();
                if (groupReason == 0)
                    noReason();
            }
            if (groupCount == 1 && gtax != 0)
                taxType = gtax;
        } else {
            // Null needs its own wording, because a comparison with "=" does not match it. Tax
            // types null and 0 are treated as one: reason 15 without a tax type gives
            // "id_doc_reasons = 15 and (taxtype is null or taxtype = 0)".
            QString filter = gr.IsEmptyOrNull() ? QStringLiteral("id_doc_reasons is null")
                                                : QStringLiteral("id_doc_reasons = ") + QString::number(gr.ToInt64());
            filter += QStringLiteral(" and ");
            filter += gtax == 0 ? QStringLiteral(" (taxtype is null or taxtype = 0)") : QStringLiteral(" taxtype = ") + QString::number(gtax);
            m.TaThis.SetFilter(filter);
            m.TaThis.SetFiltered(true);
            // Without a usable reason of its own the group keeps osnov, set above.
            if (!gr.IsEmptyOrNull() && gr.ToInt64() != 0)
                groupReason = gr.ToInt64();
            if (gtax != 0)
                taxType = gtax;
        }
    }
    // Sums of the register device groups over the rows of this pass.
    const int devices = local ? local->CashDeviceGroupCount() : 0;
    // Assigned anew in each pass, or the sums of the previous group would be added to this one's.
    m.SummGroup.assign(size_t(std::max(devices, 0)), TCashModel::TSummGr());
    for (int g = 0; g < devices; ++g)
        for (const QString& section :
             StringToArrayMulti(local->CashCheckDeviceGroup(g), {QStringLiteral(";"), QStringLiteral(","), QStringLiteral(" ")}, true)) {
            if (section.isEmpty())
                continue;
            Currency nac;
            // One device group may list several sections, so their sums and surcharges are added
            // up under its index.
            m.SummGroup[size_t(g)].Summ += m.ShowSummaWithNalog(nac, true, section);
            m.SummGroup[size_t(g)].SummNac += nac;
        }
    // Has to come after the filter is set, so that the sum is that of this group and not of the
    // whole window. The call fills discount as well.
    total = m.ShowSummaWithNalog(discount, true);
    deptSum = 0;
    if (local && !local->OtdelNotNullFieldName().trimmed().isEmpty() && m.DB()) {
        TIncomingRows rowsInfo(m.DB(), local);
        for (m.TaThis.First(); !m.TaThis.Eof(); m.TaThis.Next()) {
            const Variant id = m.TaThis.FieldByName(QStringLiteral("ID"))->Value();
            if (id.IsEmptyOrNull() || !rowsInfo.IsNotNullFieldCard(id.ToInt64()))
                continue;
            const double dnmr = m.TaThis.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsFloat();
            // QUANTITY counts parts of a pack and QUANTITY_DNMR says how many parts make one:
            // price 100, quantity 3 and divisor 10 add 30. A divisor of 0 is taken as 1 to avoid
            // dividing by zero.
            deptSum += m.TaThis.FieldByName(QStringLiteral("PRICE"))->AsFloat() *
                       m.TaThis.FieldByName(QStringLiteral("QUANTITY"))->AsFloat() / (dnmr == 0 ? 1 : dnmr);
        }
    }
    // This check and the next come before the card payment, so an unprintable sum stops the work
    // while no money has moved.
    if (total < Currency()) {
        const QString msg = QStringLiteral("Сумма чека меньше нуля. Операция невозможна: возврат товара оформляется "
                                           "через \"Касса -> Чек возврата товара\".");
        stop(ICashDialogs::akWarning, msg, QStringLiteral(" "), 5, QStringLiteral("Ошибка: ") + msg);
    }
    if (total == Currency()) {
        const QString msg = QStringLiteral("Попытка сохранить пустой чек с нулевой суммой. Операция невозможна.");
        stop(ICashDialogs::akWarning, msg, QStringLiteral(" "), 5, QStringLiteral("Ошибка: ") + msg);
    }
    // Each receipt is paid its own sum the way its reason is paid; the
    // change of money given above the whole total goes with the first
    // receipt paid in cash. One receipt takes what the customer gave.
    const TTypeClose groupType = m.GetTypeClose(groupReason);
    // For example, a group closed as tcKredit uses the terminal in mode 1 but not in mode 0; a
    // cash group does not use it in either.
    card = terminal && ((groupType == tcKredit && terminalMode == 1) || (groupType == tcBeznal && terminalMode == 0));
    pay = m.PaidSum;
    if (passes > 1) {
        pay = total;
        // Example: groups of 600 and 400 paid in cash, with 1500 given. The first receipt gets 600
        // + 500 = 1100, the second exactly 400. Without changeGiven the extra 500 would be handed
        // to both.
        if (groupType == tcNal && !changeGiven && m.PaidSum > receiptTotal) {
            pay += m.PaidSum - receiptTotal;
            changeGiven = true;
        }
    }
    if (card)
        cardPayment();
    if (!CashScriptConfigured()) {
        const QString msg = QStringLiteral("Не указан скрипт для работы с кассой");
        stop(ICashDialogs::akWarning, msg, QStringLiteral(" "), 10, msg);
    }
    TMyFastScript* s = GetCashScript();
    if (!s->FindLocal(QStringLiteral("CASH_Execute"))) {
        const QString msg = QStringLiteral("Функция пробития чека CASH_Execute не прописана в скрипте, работающем с кассой");
        stop(ICashDialogs::akWarning, msg, QStringLiteral(" "), 10, msg);
    }
    // Called again although cardPayment may have done it: this is a different script, and AddInfo
    // may now hold the card details.
    setCommon(s, true);
    const auto set = [s](const char* n, const char* t, const Variant& v) { s->SetVariable(QLatin1String(n), QLatin1String(t), v); };
    set("DOC_TYPE_CLOSE", "integer", Variant(int(groupType)));
    set("SummaNotNullField", "double", Variant(deptSum));
    set("IsReturn", "boolean", Variant(env.IsReturn));
    set("IsCorrection", "boolean", Variant(false));
    set("CurrentSection", "integer", Variant(m.GetCurrentSection()));
    set("VarActionNal", "boolean", Variant(m.Nal));
    set("VarActionBN", "boolean", Variant(m.Beznal));
    set("VarActionKredit", "boolean", Variant(m.Kredit));
    set("VarActionSert", "boolean", Variant(m.Sert));
    set("VarActionDiskont", "boolean", Variant(m.Diskont));
    set("VarActionDiskont1", "boolean", Variant(m.Diskont1));
    set("VarActionPension", "boolean", Variant(m.Pension));
    set("VarActionVIP", "boolean", Variant(m.Vip));
    set("VarActionInsurance", "boolean", Variant(m.Insurance));
    set("VarActionPreq", "boolean", Variant(m.Preq));
    set("VarIsPrePayment", "boolean", Variant(m.FIsPrepayment));
    // The register's numbers before the receipt tell a restart whether it printed.
    state.Before = TCashNumbers();
    if (s->FindLocal(QStringLiteral("CASH_GetNumbers"))) {
        try {
            // CASH_GetNumbers is optional and its failure does not stop the receipt. Before is
            // then left empty, which stands for a register that gave no numbers.
            s->Evaluate(QStringLiteral("CASH_GetNumbers"));
            state.Before = ReadCashNumbers(s);
        } catch (const Exception&) {
            state.Before = TCashNumbers();
        }
    }
    // Must be on disk before CASH_Execute. A state file with an index of 0 or more then means that
    // the outcome of that receipt is unknown.
    state.PrintingGroup = index;
    state.Save();
    log(QStringLiteral("Выполнение CASH_Execute, сумма ") + QString::number(total.ToDouble(), 'f', 2));
    s->Evaluate(QStringLiteral("CASH_Execute"));
    TCashPrintedGroup printed;
    printed.Reason = groupReason;
    printed.TaxType = taxType;
    printed.Summ = total;
    printed.Answers = ReadCashNumbers(s);
    result.Printed.push_back(printed);
    // The new entry and the index of -1 go out in one Save, so the file does not show a group as
    // finished while its answers are still absent.
    state.Printed.push_back(printed);
    state.PrintingGroup = -1;
    state.Save();
    const TCashNumbers& a = printed.Answers;
    log(QStringLiteral("Напечатан чек: ККМ %1, смена %2, документ %3, ФН %4, рег. номер %5, ФД %6, ФП %7")
            .arg(a.SerialNumber, a.Session, QString::number(a.NumberDoc), a.SerialNumberFN, a.RegNumberFN, a.NumberDocFN, a.SignDocFN));
    // The terminal's commit follows the printed receipt. If it fails, the receipt is already
    // recorded in result.Printed and in the state, and the pending cheque is not cleared.
    if (card) {
        TMyFastScript* c = GetCreditCardScript();
        const QString entry = env.IsReturn ? QStringLiteral("RTLCC_CommitReturn") : QStringLiteral("RTLCC_Commit");
        if (!c->FindLocal(entry)) {
            const QString msg = QStringLiteral("Не найдена процедура %1 в драйвере платежных карт").arg(entry);
            stop(ICashDialogs::akWarning, msg, QStringLiteral(" "), 10, msg);
        }
        c->Evaluate(entry);
    }
    // Reached only when the receipt is printed and, for a card, committed. Clearing earlier would
    // lose the proof of payment if the register failed.
    state.PendingCheque.clear();
    state.PendingSum = Currency();
    state.Save();
    result.Result = true;
}

// Prepares what holds for the whole receipt, then prints group by group. An autonomous register
// returns at once with Result false and leaves the state untouched.
TCashPrintResult TPrinter::Run()
{
    if (m.CashAutonomous)
        return result;
    const QString cardScript = local ? local->RTLCreditCardScript().trimmed() : QString();
    terminalMode = local ? local->RTLCreditCardMode() : 1;
    terminal = !cardScript.isEmpty() && !m.CardsAutonomous;
    // Drops the groups of the previous printing, in memory only; the file follows at the next
    // Save. Documents and the EGAIS fields are kept.
    state.Printed.clear();
    std::unique_ptr<TClientDataSet> groups = m.GetDocReasonTaxGroups(true);
    // With the fixed reason switched off the rows are never filtered, so one
    // receipt holds them all: a pass per group would print and charge them again.
    const int count = groups->RecordCount();
    passes = m.GetIsDisabledFixOsn() ? std::min(count, 1) : count;
    // Taken before any filter is set, so it covers all the groups. The change in printGroup is
    // worked out against it.
    receiptTotal = m.ShowSumma(true);
    try {
        int i = 0;
        for (groups->First(); !groups->Eof() && i < passes; groups->Next(), ++i) {
            // Its destructor lifts the filter after each pass, also when printGroup throws.
            // Otherwise the window would go on showing only the rows of one group.
            struct TUnfilter {
                TClientDataSet& ds;
                ~TUnfilter()
                {
                    ds.SetFiltered(false);
                    ds.SetFilter(QString());
                }
            } unfilter{m.TaThis};
            printGroup(i, *groups, count);
        }
    } catch (const TPrintStop&) {
    } catch (const Exception& e) {
        alert(ICashDialogs::akError, e.Message(), QStringLiteral("Ошибка при печати чека"), -1);
        log(QStringLiteral("Ошибка при печати чека: ") + e.Message());
        // Clears a success set by an earlier group. Receipts already printed remain in
        // result.Printed, so the caller can still see them.
        result.Result = false;
    }
    // Control came back here, so the printing ended in a known way, and the mark would mislead the
    // next start. Only a program that died in the middle should leave it in the file.
    if (state.PrintingGroup != -1) {
        state.PrintingGroup = -1;
        try {
            // A failure to save is passed over, so that it does not replace the result. The state
            // in memory already holds -1.
            state.Save();
        } catch (const Exception&) {
        }
    }
    return result;
}

}  // namespace

TCashPrintResult PrintCash(TCashModel& M, const TCashPrintEnv& Env) { return TPrinter(M, Env).Run(); }

QJsonObject CashNumbersToJson(const TCashNumbers& N) { return numbersToJson(N); }
TCashNumbers CashNumbersFromJson(const QJsonObject& O) { return numbersFromJson(O); }
