/*
 * Carries out the exchanges of an outgoing invoice with the state marking systems: MDLP and the
 * disposal registrar, the mark check in GIS MT, marks taken from later invoices, and EGAIS. The
 * choices are free functions that turn plain facts into a kind, a question or a refusal, without
 * any dialog. TOutInvoiceStateCommands reads the facts, asks the user, and calls the senders
 * through replaceable function objects, whose usual versions are built by Default and
 * InstallOutInvoiceMarkingHooks. MDLP and EGAIS exchanges require a saved invoice, and failures of
 * a sender end as an alert.
 */
#include "docs_out/OutInvoiceStateServices.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "core/Json.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocReasons.h"
#include "datamodule/LookupSql.h"
#include "datamodule/MdlpCodes.h"
#include "docs_out/OutInvoiceDocument.h"
#include "marking/EgaisOutgoing.h"
#include "marking/GisMTCash.h"
#include "marking/marks/LaterMarks.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpRegistrar.h"
#include "settings/AppIniFile.h"

#include <QHash>
#include <memory>

namespace {
const QString kGisHeader = QStringLiteral("Проверка марок в ГИС МТ");
const QString kStopped = QStringLiteral("Операция остановлена пользователем");
const QString kNotOpen = QStringLiteral("Накладная не открыта");

// The program's own Exception carries its text as a QString, so it is taken from there; any other
// exception gives its what() read as UTF-8.
QString messageOf(const std::exception& e)
{
    if (const auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message();
    return QString::fromUtf8(e.what());
}

// Lets an empty text be stored as NULL, so a mark without remarks can be told by IsNull.
Variant nullIfEmpty(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }

// An answer's value as text: a JSON string decoded (its escapes too), any other value as it stands.
QString answerText(const QString& Value)
{
    // A value in quotes is parsed as JSON, so "a\"b" becomes a"b; true or 15 without quotes comes
    // back as it is, trimmed.
    const QString v = Value.trimmed();
    if (v.startsWith(QLatin1Char('"'))) {
        // Text that starts with a quote but isn't valid JSON is no error here: it falls through to
        // plain unquoting.
        try {
            const TJson j = JsonParse(v.toUtf8());
            if (j.is_string()) return QString::fromStdString(j.get<std::string>());
        } catch (const std::exception&) {
        }
        return UnquoteString(v);
    }
    return v;
}
}  // namespace

// ---------------------------------------------------------------------------
// The choices

TOutMdlpChoice ChooseOutMdlpExchange(const TOutMdlpFacts& F)
{
    // The tests stand in order of precedence and the first that holds decides. A result with a
    // Warning means that nothing can be sent; otherwise Question and WaitText are filled for the
    // caller.
    TOutMdlpChoice c;
    const QString support = QStringLiteral("Обратитесь в техподдержку");
    auto send = [&c](TOutMdlpKind Kind, const QString& Question, const QString& Wait) {
        c.Kind = Kind;
        c.Question = Question;
        c.WaitText = Wait;
        return c;
    };
    // Must come before the next test: a reason that requires the registrar is stopped when this
    // workplace has none, instead of falling through to an MDLP scheme.
    if (F.RR && !F.RRActive) {
        c.Kind = TOutMdlpKind::RRNotConfigured;
        c.Warning = QStringLiteral("Регистратор выбытия не настроен на данном рабочем месте.");
        c.WarningHeader = support;
        return c;
    }
    if (F.RR)
        return send(TOutMdlpKind::RR, QStringLiteral("Отправить данные по маркам в регистратор выбытия?"),
                    QStringLiteral("Идет отправка данных в РВ"));
    // A withdrawal type outranks everything about the parties, so an unregistered buyer doesn't
    // change the scheme.
    if (F.WithdrawalType != 0)
        return send(TOutMdlpKind::Withdrawal552,
                    QStringLiteral("Отправить данные по маркам в МДЛП как списание с типом: ") + F.WithdrawalTypeName +
                        QStringLiteral(" ?"),
                    QStringLiteral("Идет отправка данных по списанию в МДЛП"));
    if (F.WithdrawalWithoutKkt)
        return send(TOutMdlpKind::WithoutKkt512, QStringLiteral("Отправить данные по маркам в МДЛП как продажу мимо ККТ?"),
                    QStringLiteral("Идет отправка данных по продаже в МДЛП без ККТ"));
    // The consignee, when given, stands in for the buyer: a registered consignee with an
    // unregistered buyer doesn't lead to 441. The buyer's registration counts only if no consignee
    // is set.
    if ((F.ConsigneeSet && F.ConsigneeNotRegistered) || (!F.ConsigneeSet && F.BuyerSet && F.BuyerNotRegistered))
        return send(TOutMdlpKind::Unregistered441,
                    QStringLiteral("Отправить данные по маркам в МДЛП для незарегистрированного места деятельности: ?"),
                    QStringLiteral("Идет отправка данных по списанию в МДЛП"));
    if (F.Destruction)
        return send(TOutMdlpKind::Destruction541, QStringLiteral("Отправить данные по маркам в МДЛП на уничтожение (схема 541)?"),
                    QStringLiteral("Идет отправка данных на уничтожение (541) в МДЛП"));
    // Direct acceptance needs an explicit 0 as the buyer's sent type. The value -1, used when none
    // is recorded, doesn't qualify.
    if (F.BuyerSet && !F.ReturnOrTransfer && F.BuyerSentType == 0)
        return send(TOutMdlpKind::Direct415, QStringLiteral("Отправить данные по маркам в МДЛП прямым акцептом (схема 415)?"),
                    QStringLiteral("Идет отправка данных прямым акцептом (415) в МДЛП"));
    // No scheme fits, for example an invoice with no buyer, consignee or special reason; the
    // warning makes the caller stop.
    c.Kind = TOutMdlpKind::NotImplemented;
    c.Warning = QStringLiteral("Для данного типа накладных взаимодействие с МДЛП пока не реализовано.");
    c.WarningHeader = support;
    return c;
}

// Returns the first obstacle found, or an empty string when the exchange may go on. Unsaved
// changes come first, as the senders are given just the invoice's ID or the IDs of its marks.
QString OutMdlpRefusal(bool Changed, bool Open, bool HasRows, int MarksCount)
{
    if (Changed) return QStringLiteral("Перед проведением операции необходимо сохранить накладную");
    if (!Open) return kNotOpen;
    if (!HasRows) return QStringLiteral("Накладная пуста");
    if (MarksCount == 0) return QStringLiteral("Нет марок в накладной");
    return QString();
}

// Gathers from the database what ChooseOutMdlpExchange decides on. An ID of 0 means "not set", and
// no query is made for such an organisation.
TOutMdlpFacts ReadOutMdlpFacts(TFbDatabase* DB, int64_t Reason, int64_t Consignee, int64_t Buyer, bool RRActive)
{
    TOutMdlpFacts f;
    f.RRActive = RRActive;
    // When the reason isn't found, its facts keep their defaults and the choice rests on the
    // parties alone.
    const auto rows = LkRows(DB, nullptr, QStringLiteral("select * from doc_reasons where id = :id"), {{"id", Variant(Reason)}}, 1);
    if (!rows.empty()) {
        const TLkRow& r = rows.front();
        const QString type = LkStr(r["MDLP_WITHDRAWAL_TYPE"]).trimmed();
        // A type that is empty or not a number converts to 0, which means no withdrawal.
        f.WithdrawalType = type.toInt();
        f.WithdrawalTypeName = TMDLPUtils::GetWithdrawalTypeName(type, true);
        f.WithdrawalWithoutKkt = LkInt64(r["MDLP_WITHDRAWAL_WO_KKT"]) != 0;
        f.RR = LkInt64(r["MDLP_RR"]) != 0;
        const QString destruction = LkStr(r["MDLP_DESTRUCTION_TYPE"]).trimmed();
        // The column is read as text: anything but blank and "0" marks a destruction.
        f.Destruction = !destruction.isEmpty() && destruction != QLatin1String("0");
    }
    auto notRegistered = [DB](int64_t Org) {
        return LkInt64(LkValue(DB, nullptr, QStringLiteral("select mdlp_notregistered from orgs where id = :id"),
                               {{"id", Variant(Org)}})) != 0;
    };
    f.ConsigneeSet = Consignee != 0;
    f.ConsigneeNotRegistered = f.ConsigneeSet && notRegistered(Consignee);
    f.BuyerSet = Buyer != 0;
    f.BuyerNotRegistered = f.BuyerSet && notRegistered(Buyer);
    f.ReturnOrTransfer = Reason != 0 && TDocReasons(DB).IsReturnOrTransfer(Reason);
    if (f.BuyerSet) {
        // NULL must not look like type 0, which selects scheme 415, so it becomes -1 in the query;
        // a missing organisation gets -1 just below.
        const Variant v = LkValue(DB, nullptr, QStringLiteral("select coalesce(MDLP_SENT_TYPE,-1) from orgs where id = :id"),
                                  {{"id", Variant(Buyer)}});
        f.BuyerSentType = v.IsNull() ? -1 : int(LkInt64(v));
    }
    return f;
}

// Builds the remark on one mark from a flat list of answers whose names look like mark0.sold or
// mark0.found. Index is the mark's place in the batch that was asked, and an empty result means
// there is nothing to report.
QString GisMTMarkRemark(const TStringList& Answers, int Index, TDateTime Now, const std::function<QString(int Code)>& ErrorMessage)
{
    const QString p = QStringLiteral("mark") + QString::number(Index) + QLatin1Char('.');
    // Looks for the name itself, since an absent value and an empty one both read as empty text.
    auto has = [&](const char* Key) { return Answers.IndexOfName(p + QLatin1String(Key)) >= 0; };
    auto text = [&](const char* Key) { return answerText(Answers.Values(p + QLatin1String(Key))); };
    // Only a value that is there says yes or no.
    auto isTrue = [&](const char* Key) { return has(Key) && StrToBoolProtected(text(Key)); };
    // Not simply the opposite of isTrue: with no mark0.found in the answer both are false, so
    // silence is not reported as "not found".
    auto isFalse = [&](const char* Key) { return has(Key) && !StrToBoolProtected(text(Key)); };
    QStringList parts;
    // Code 0 means no error. Without an ErrorMessage function the remark still shows the number.
    if (const QString code = text("errorcode"); !code.isEmpty() && code != QLatin1String("0"))
        parts << QStringLiteral(" : Ошибка проверки: ") + code + QStringLiteral(": ") +
                     (ErrorMessage ? ErrorMessage(code.toInt()) : QString());
    if (const QString m = text("message"); !m.isEmpty()) parts << QStringLiteral("Сообщение об ошибке: ") + m;
    if (isTrue("isblocked")) parts << QStringLiteral("Продажа заблокирована");
    if (const QString e = text("expiredate"); !e.isEmpty()) {
        const TDateTime d = StrToDateTimeProtected(e);
        // A date of 0 is taken as no usable date and gives no remark; a term equal to Now is not
        // yet overdue.
        if (d != 0 && d < Now) parts << QStringLiteral("Просрочено:  срок годности: ") + e;
    }
    if (isFalse("found")) parts << QStringLiteral("Код не найден в базе данных");
    if (isFalse("valid")) parts << QStringLiteral("Структура не валидная");
    if (isFalse("verified")) parts << QStringLiteral("Проверка крипто-подписи завершилась с ошибкой");
    if (isTrue("sold")) parts << QStringLiteral("Товар выведен из оборота");
    if (isFalse("isowner")) parts << QStringLiteral("Товар НЕ принадлежит нам");
    // Several findings make one line: found=false with sold=true gives both texts, in the order of
    // the tests above.
    return parts.join(QStringLiteral(", "));
}

// Cuts the codes into consecutive parts with the rest in the last: 250 codes with Size 100 give
// 100, 100 and 50. Size must be positive, or the loop would not advance.
QList<QStringList> GisMTBatches(const QStringList& Codes, int Size)
{
    QList<QStringList> out;
    for (int i = 0; i < Codes.size(); i += Size) out << Codes.mid(i, Size);
    return out;
}

// The invoice type decides first: 2 is a return and 1 a waybill, whatever the write-off type. For
// other types a write-off type leads to the act, and a blank one to a waybill.
TOutEgaisKind ChooseOutEgaisKind(int InvoiceType, const QString& WriteOffType)
{
    if (InvoiceType == 2) return TOutEgaisKind::ReturnWayBill;
    if (InvoiceType == 1 || WriteOffType.trimmed().isEmpty()) return TOutEgaisKind::WayBill;
    return TOutEgaisKind::ActWriteOff;
}

QString OutEgaisQuestion(TOutEgaisKind Kind, const QString& WriteOffType)
{
    switch (Kind) {
    case TOutEgaisKind::ReturnWayBill: return QStringLiteral("Вы хотите отправить в ЕГАИС возвратную накладную поставщику?");
    case TOutEgaisKind::WayBill: return QStringLiteral("Вы хотите отправить в ЕГАИС накладную контрагенту?");
    case TOutEgaisKind::ActWriteOff:
        return QStringLiteral("Вы хотите отправить в ЕГАИС акт списания с основанием: ") + WriteOffType + QStringLiteral("?");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

// Both codes are quoted, so an empty one is visible as "" in the list shown to the user.
QString OutEgaisMissingLine(const TOutEgaisActRow& Row)
{
    return QString::number(Row.IdPrimary) + QStringLiteral(", код: ") + QString::number(Row.Goods) + QStringLiteral(" (") +
           Row.CodeGoods + QStringLiteral("),  алк.код: \"") + Row.Code + QStringLiteral("\", BREGID: \"") + Row.BRegID +
           QStringLiteral("\"");
}

// ---------------------------------------------------------------------------
// The services

TOutMdlpServices TOutMdlpServices::Default(TFbDatabase* DB)
{
    // The lambdas keep the DB pointer, so the database must outlive the services made here.
    TOutMdlpServices s;
    s.Send = [DB](TOutMdlpKind Kind, int64_t Invoice, TWaitHandle* Wait) -> QString {
        // The client is looked up when something is sent, not when the services are built. The
        // exception reaches the user as an alert of MdlpExchange.
        MdlpClient* client = MdlpModuleClient();
        if (!client) throw Exception(QStringLiteral("Клиент МДЛП не настроен на данном рабочем месте"));
        TMdlpOutDocs docs(*client, DB);
        switch (Kind) {
        case TOutMdlpKind::Withdrawal552: return docs.Outcome552(Invoice, true, false, false, false, 0, Wait);
        case TOutMdlpKind::WithoutKkt512: return docs.Outcome512(Invoice, true, false, false, false, 0, Wait);
        case TOutMdlpKind::Unregistered441: return docs.Outcome441(Invoice, true, false, false, false, 0, Wait);
        case TOutMdlpKind::Destruction541: return docs.Outcome541(Invoice, true, false, false, false, 0, Wait);
        case TOutMdlpKind::Direct415: return docs.Outcome415(Invoice, true, false, false, false, 0, Wait);
        // Kinds that have no document here, such as RR with its own SendRR below, send nothing and
        // return an empty string.
        default: return QString();
        }
    };
    // The registrar's settings are read anew for each sending, so a change takes effect without
    // rebuilding the services.
    s.SendRR = [DB](const QList<int64_t>& IDs, TWaitHandle* Wait) { TRRClient(DB, RRConfigFromSettings()).SendMarksToRR(IDs, Wait); };
    return s;
}

TOutGisMTServices TOutGisMTServices::Default()
{
    TOutGisMTServices s;
    s.ESMAddress = [] { return TGisMTCashUtils::GetESMAddress(); };
    s.Token = [](int64_t Storage) { return TGisMTCashUtils::GetToken(Storage); };
    s.CheckHosts = [](const QString& Token) { TGisMTCashUtils::CheckHosts(Token, false, false); };
    s.Query = [](const QString& Token, const QStringList& Marks, TStringList& Result) {
        // The query also reports its source, which the check has no use for, so it is received and
        // dropped.
        QString source;
        TGisMTCashUtils::QueryMarkInfo(Token, Marks, source, Result);
    };
    s.QueryESM = [](const QStringList& Marks, TStringList& Result) {
        QString source;
        TGisMTCashUtils::QueryMarkInfoESM(Marks, source, Result);
    };
    s.ErrorMessage = [](int Code) { return TGisMTCashUtils::GetErrorMessage(Code); };
    return s;
}

TOutInvoiceStateHooks& OutInvoiceStateHooks()
{
    // One set of hooks for the whole program, created on the first call; what is installed through
    // the reference is seen by every later caller.
    static TOutInvoiceStateHooks hooks;
    return hooks;
}

void InstallOutInvoiceMarkingHooks()
{
    // The lambdas call DM() and AppIniFile() when they run, so the data module must exist by then
    // and not yet at installation. Without application settings the EGAIS address is passed empty.
    TOutInvoiceStateHooks& h = OutInvoiceStateHooks();
    h.LaterMarks = [](TFoundMarksBuffer& Buffer, const std::function<bool()>& Stop, int64_t Key, int64_t OutRowID) {
        return LoadMarksFromLaterInvoicesForOutRow(DM()->UIBDB(), nullptr, Buffer, Stop, Key, OutRowID);
    };
    h.Egais.SendWayBillOut = [](bool IsReturn, int64_t Invoice) {
        SendEgaisWayBillOut(DM()->UIBDB(), DM()->Ini(), AppIniFile() ? AppIniFile()->EgaisUrl() : QString(), IsReturn, Invoice);
    };
    h.Egais.SendActWriteOff = [](TDataSet* Rows, const QString& Type, const QString& Note, TDateTime Date, const QString& Number,
                                 int64_t Invoice) {
        SendEgaisActWriteOff(DM()->UIBDB(), DM()->Ini(), AppIniFile() ? AppIniFile()->EgaisUrl() : QString(), Rows, Type, Note,
                             Date, Number, Invoice);
    };
}

// ---------------------------------------------------------------------------
// The commands

TOutInvoiceStateCommands::TOutInvoiceStateCommands(TOutInvoiceDocument& Doc, TOutStateUi Ui) : m_doc(Doc), m_ui(std::move(Ui)) {}

bool TOutInvoiceStateCommands::confirm(const QString& Question, const QString& Extra) const
{
    // Only the answer 1 is consent. Any other result, or no Confirm function at all, counts as a
    // refusal.
    return m_ui.Confirm && m_ui.Confirm(Question, Extra) == 1;
}

void TOutInvoiceStateCommands::alert(TMsgDlgType Kind, const QString& Text, const QString& Header, int Seconds) const
{
    if (m_ui.Alert) m_ui.Alert(Kind, Text, Header, Seconds);
}

// The caller owns the returned object; MdlpExchange and GisMTCheck hold it in a unique_ptr.
// Without a MakeWait function a hidden one is made, so the code using it needs no null test.
TMyWait* TOutInvoiceStateCommands::makeWait(const QString& Text, bool CanStop) const
{
    if (m_ui.MakeWait) return m_ui.MakeWait(Text, CanStop);
    auto* w = new TMyWait(Text, nullptr, nullptr, CanStop);
    w->HIDE();
    return w;
}

// Refuses, chooses, asks, sends and reloads the marks, in that order. After the user's consent the
// reload happens whatever the outcome of the sending.
void TOutInvoiceStateCommands::MdlpExchange(const TOutMdlpServices& S, bool RRActive)
{
    TOutInvoiceDocument& d = m_doc;
    // Rows and totals are read only when the invoice is open; for a closed one the refusal gets
    // false and 0.
    const QString refusal =
        OutMdlpRefusal(d.DocIsChanged, d.IsOpened(), d.IsOpened() && !d.TaThis.IsEmpty(), d.IsOpened() ? d.Totals().Marks : 0);
    if (!refusal.isEmpty()) {
        alert(mtWarning, refusal);
        return;
    }
    TDM* dm = d.DM();
    const TOutMdlpChoice c =
        ChooseOutMdlpExchange(ReadOutMdlpFacts(dm->UIBDB(), d.Header.IdDocReasons, d.Header.IdConsignee, d.Header.IdOrgs, RRActive));
    // A warning means that no exchange fits, so no question is asked.
    if (!c.Warning.isEmpty()) {
        alert(mtWarning, c.Warning, c.WarningHeader);
        return;
    }
    if (!confirm(c.Question)) return;
    {
        // The block ends the wait window before the marks are reloaded below.
        std::unique_ptr<TMyWait> wait(makeWait(c.WaitText, true));
        try {
            if (c.Kind == TOutMdlpKind::RR) {
                QList<int64_t> ids;
                // The registrar is given IDs of stored marks, so a mark with ID 0 is left out.
                for (int64_t v : GetFieldValuesInt64(&d.CDSMarks, QStringLiteral("ID")))
                    if (v != 0) ids << v;
                // Thrown inside the try so that a missing sender is reported in the same way as a
                // failed one.
                if (!S.SendRR) throw Exception(QStringLiteral("Регистратор выбытия не подключен"));
                S.SendRR(ids, wait->Handle().get());
            } else {
                if (!S.Send) throw Exception(QStringLiteral("Обмен с МДЛП не подключен"));
                S.Send(c.Kind, d.ActiveID(), wait->Handle().get());
            }
        } catch (const EAbort&) {
            // The wait window is closed before the alert, so the two don't stand on the screen
            // together. A stop by the user is caught ahead of the general handler and shown as a
            // warning, not an error.
            wait.reset();
            alert(mtWarning, kStopped);
        } catch (const std::exception& e) {
            wait.reset();
            alert(mtError, messageOf(e));
        }
    }
    // The sender wrote the marks' states (also those sent before a failure).
    try {
        // Has its own try because a failed reload must also end in an alert and not leave the
        // command as an exception.
        d.ReloadMarks();
    } catch (const std::exception& e) {
        alert(mtError, messageOf(e));
    }
}

// Clears old results, asks GIS MT in batches, writes each answer to its marks and collects the
// remarks in a report. A stop or an error between batches keeps the results already written.
void TOutInvoiceStateCommands::GisMTCheck(const TOutGisMTServices& S, TLogFile* Log)
{
    TOutInvoiceDocument& d = m_doc;
    // Emptied at the start and filled only at the end, so after a stop, an error or a check
    // without remarks it is empty.
    LastGisMTReport.clear();
    auto log = [Log](const QString& Text) {
        if (Log) Log->AddStr(Text);
    };
    TClientDataSet& marks = d.CDSMarks;
    if (!d.IsOpened() || !marks.Active() || marks.IsEmpty()) {
        alert(mtWarning, QStringLiteral("Нет марок в накладной"), kGisHeader, 10);
        return;
    }
    std::unique_ptr<TMyWait> wait(makeWait(kGisHeader, true));
    // Uses the wait object, so it must not be called once wait has been reset; each path that
    // resets it here leaves soon after without another check.
    auto stopped = [&wait] { return wait->CheckStop(); };
    // The marks in the rows' order, reached again by bookmark (an edit may
    // move a record within its index); the codes to ask, and no old result
    // on any mark.
    struct TMarkRef {
        TBookmark Mark;
        QString Code;
        int64_t Key;
    };
    std::vector<TMarkRef> refs;
    QStringList codes;
    TClientDataSet cur;
    // Reading and editing go through a clone that shares the records of CDSMarks, so the user's
    // current mark doesn't move.
    cur.CloneCursor(&marks, false);
    for (cur.First(); !cur.Eof(); cur.Next()) {
        refs.push_back({cur.GetBookmark(), cur.FieldByName(QStringLiteral("BARCODE"))->AsString(),
                        cur.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt()});
        // A mark without a code stays in refs, so that its old result is cleared, but is not asked
        // about.
        if (!refs.back().Code.isEmpty()) codes << refs.back().Code;
    }
    marks.DisableControls();
    // Controls are enabled again by the destructor, which covers each of the early returns below
    // as well as an exception.
    struct Enable {
        TClientDataSet& m;
        ~Enable() { m.EnableControls(); }
    } enable{marks};
    // Done before the first request: if the check is stopped halfway, marks not reached show no
    // result instead of one from an earlier check.
    for (const TMarkRef& r : refs) {
        cur.GotoBookmark(r.Mark);
        // Marks with nothing to clear are skipped, which saves an edit for each.
        if (cur.FieldByName(QStringLiteral("GISMT_CHECKED"))->IsNull() && cur.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->IsNull())
            continue;
        cur.Edit();
        cur.FieldByName(QStringLiteral("GISMT_CHECKED"))->Clear();
        cur.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->Clear();
        cur.Post();
    }
    if (codes.isEmpty()) {
        wait.reset();
        alert(mtWarning, QStringLiteral("Не найдено подходящих марок в накладной!\r\nSGTIN для проверки не подходят!"), kGisHeader, 10);
        return;
    }
    // The goods name of each row, for the report.
    QHash<int64_t, QString> names;
    {
        TClientDataSet& t = d.TaThis;
        // The loop over the rows moves the cursor of TaThis itself, so the position is saved and
        // the controls are held meanwhile.
        const TBookmark b = t.GetBookmark();
        t.DisableControls();
        for (t.First(); !t.Eof(); t.Next())
            names.insert(t.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt(), t.FieldByName(QStringLiteral("NAME"))->AsString());
        if (t.BookmarkValid(b)) t.GotoBookmark(b);
        t.EnableControls();
    }
    log(QStringLiteral("Запрос состояний марок (") + QString::number(codes.size()) + QStringLiteral(")"));
    // Taken once, so all marks are judged against the same moment. A Now function set on the
    // object replaces the clock.
    const TDateTime now = Now ? Now() : ::Now();
    QStringList report;
    QString lastName;
    int withRemarks = 0;
    // Closes the wait window first, then tells the user and the log. It is used as the return
    // value to leave the method in one step.
    auto stop = [&] {
        wait.reset();
        alert(mtWarning, kStopped, QStringLiteral(" "), 10);
        log(QStringLiteral("Остановлено пользователем"));
    };
    try {
        // A stop is looked for before each batch, after the token and after the answer, as a
        // running request isn't interrupted here.
        for (const QStringList& batch : GisMTBatches(codes, TGisMTCashUtils::kMaxMarks)) {
            TStringList answers;
            if (stopped()) return stop();
            // With an ESM address the marks are asked there and no token is needed; without one a
            // token for the invoice's storage comes first.
            const QString esm = S.ESMAddress ? S.ESMAddress() : QString();
            if (esm.isEmpty()) {
                log(QStringLiteral("Запрос токена"));
                wait->SetText(QStringLiteral("запрос токена"));
                const QString token = S.Token ? S.Token(d.Header.IdStorage) : QString();
                // Without a token no batch can be asked, so the whole check ends, not just this
                // batch.
                if (token.isEmpty()) {
                    wait.reset();
                    alert(mtError, QStringLiteral("Токен не найден!"), kGisHeader, 10);
                    log(QStringLiteral("Токен не найден!"));
                    return;
                }
                if (stopped()) return stop();
                wait->SetText(QStringLiteral("проверка списка серверов..."));
                if (S.CheckHosts) S.CheckHosts(token);
                wait->SetText(QStringLiteral("запрос статуса марок"));
                if (S.Query) S.Query(token, batch, answers);
            } else {
                wait->SetText(QStringLiteral("запрос статуса марок в ТС ПИОТ"));
                if (S.QueryESM) S.QueryESM(batch, answers);
            }
            if (stopped()) return stop();
            // A code twice in the batch takes the answer of its first place.
            QHash<QString, int> place;
            // Going backwards lets the earlier place overwrite the later: for A, B, A the table
            // gets A=2, B=1 and then A=0.
            for (int i = batch.size() - 1; i >= 0; --i) place.insert(batch[i], i);
            // All marks are searched for each batch, so two marks with the same code both receive
            // the answer. Marks whose code isn't in this batch are passed over.
            for (const TMarkRef& r : refs) {
                const auto it = place.constFind(r.Code);
                if (r.Code.isEmpty() || it == place.constEnd()) continue;
                const int i = *it;
                // The answers are numbered within the batch, so i is the place in it and not the
                // mark's number in the invoice.
                const QString cis = answerText(answers.Values(QStringLiteral("mark") + QString::number(i) + QStringLiteral(".cis")));
                const QString remark = GisMTMarkRemark(answers, i, now, S.ErrorMessage);
                cur.GotoBookmark(r.Mark);
                cur.Edit();
                cur.FieldByName(QStringLiteral("GISMT_CHECKED"))->SetAsInteger(1);
                // The field gets at most 300 characters, while the report keeps the full text. No
                // remark is stored as NULL, with GISMT_CHECKED at 1 to show that the mark was
                // asked about.
                cur.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->SetValue(nullIfEmpty(remark.left(300)));
                cur.Post();
                if (remark.isEmpty()) continue;
                const QString name = names.value(r.Key);
                // The goods name heads a group and is repeated only when it changes: two marks of
                // one row in succession stand under one heading.
                if (name != lastName) {
                    report << name + QStringLiteral(":");
                    lastName = name;
                }
                report << QStringLiteral("КИЗ: ") + cis << remark;
                ++withRemarks;
            }
        }
    } catch (const std::exception& e) {
        // The window closes before the alert, and the report isn't built, though remarks already
        // written to the marks remain.
        wait.reset();
        log(messageOf(e));
        alert(mtError, messageOf(e), kGisHeader);
        return;
    }
    wait.reset();
    // The number shown here is that of the codes asked, whereas the warning below counts the marks
    // with remarks.
    if (withRemarks == 0) {
        alert(mtInformation,
              QStringLiteral("Замечаний по маркам (позиций: ") + QString::number(codes.size()) + QStringLiteral(") нет"),
              QStringLiteral("Проверка марок в Гис МТ"), 10);
        return;
    }
    // Kept in the object as well as shown, so the caller can read it after the command.
    LastGisMTReport = report.join(QStringLiteral("\r\n"));
    log(QStringLiteral("Ошибки проверок. Позиций: ") + QString::number(withRemarks) + QStringLiteral(". Сообщения: ") +
        LastGisMTReport);
    alert(mtWarning, QStringLiteral("Найдены замечания по маркам! Позиций: ") + QString::number(withRemarks));
    if (m_ui.ShowLog)
        m_ui.ShowLog(QStringLiteral("В накладной ") + d.Header.NumberDoc + QStringLiteral(" от ") +
                         DateToStr(d.Header.DateDoc) + QStringLiteral(" есть замечания по маркам (позиций: ") +
                         QString::number(withRemarks) + QStringLiteral("): ") + QStringLiteral("\r\n") + LastGisMTReport,
                     QStringLiteral("Проверки марок в ГИС МТ"));
}

// Lends this object's questions, alerts and wait window to the shared loader, which fills the
// invoice's own rows and marks.
void TOutInvoiceStateCommands::LoadLaterMarks(const TOutLaterMarksLoader& Loader)
{
    TOutInvoiceDocument& d = m_doc;
    if (!d.IsOpened()) {
        alert(mtWarning, kNotOpen);
        return;
    }
    // With no loader there is nothing to run, and the command ends without a message.
    if (!Loader) return;
    TLaterMarksUi ui;
    ui.Confirm = [this](const QString& Question) { return confirm(Question); };
    ui.Alert = [this](TMsgDlgType Kind, const QString& Text) { alert(Kind, Text); };
    ui.MakeWait = [this](const QString& Text, bool CanStop) { return makeWait(Text, CanStop); };
    // New marks are appended through the document's AppendMarkRecord. The invoice becomes changed
    // only if the returned count is above 0, so an empty run doesn't force a save.
    if (LoadLaterMarksIntoInvoice(d.TaThis, d.CDSMarks, [&d] { d.AppendMarkRecord(); }, Loader, ui) > 0) d.DocIsChanged = true;
}

// Sends either a waybill by the invoice's ID or a write-off act built here from the rows. The
// reason of the invoice decides which, and the user confirms before anything is sent.
void TOutInvoiceStateCommands::EgaisSend(const TOutEgaisServices& S, const QString& ReasonText)
{
    TOutInvoiceDocument& d = m_doc;
    // An ActiveID of 0 means the invoice isn't stored yet. Unsaved changes are refused too, as the
    // waybill sender is given just the ID.
    if (!d.IsOpened() || d.ActiveID() == 0 || d.DocIsChanged) {
        alert(mtWarning, QStringLiteral("Необходимо сначала сохранить документ"));
        return;
    }
    TFbDatabase* db = d.DM()->UIBDB();
    const int64_t id = d.ActiveID();
    // The question appears only if an EGAIS document is already registered for this invoice;
    // otherwise the right side of the condition isn't evaluated.
    if (!LkValue(db, nullptr, QStringLiteral("select id from export_docs_egais where id_out_invoices = :id"), {{"id", Variant(id)}})
             .IsNull() &&
        !confirm(QStringLiteral("По данной накладной уже зарегистрированы документы в ЕГАИС!\rВы уверены, что надо сформировать "
                                "акт о списании заново?"),
                 QStringLiteral("Показать данные в ЕГАИС")))
        return;
    const auto reason = LkRows(db, nullptr, QStringLiteral("select invoice_type, egais_writeoff_type from doc_reasons where id = :id"),
                               {{"id", Variant(d.Header.IdDocReasons)}}, 1);
    // A missing reason gives type 0 and no write-off type, which ChooseOutEgaisKind turns into a
    // waybill.
    const int invoiceType = reason.empty() ? 0 : int(LkInt64(reason.front()["INVOICE_TYPE"]));
    const QString writeOff = reason.empty() ? QString() : LkStr(reason.front()["EGAIS_WRITEOFF_TYPE"]).trimmed();
    const TOutEgaisKind kind = ChooseOutEgaisKind(invoiceType, writeOff);
    if (!confirm(OutEgaisQuestion(kind, writeOff))) return;
    if (kind != TOutEgaisKind::ActWriteOff) {
        try {
            // A missing service is thrown inside the try, so it is shown under the same header as
            // a failed sending.
            if (!S.SendWayBillOut) throw Exception(QStringLiteral("Обмен с ЕГАИС не подключен"));
            S.SendWayBillOut(kind == TOutEgaisKind::ReturnWayBill, id);
        } catch (const std::exception& e) {
            alert(mtError, messageOf(e), QStringLiteral("Ошибка при передаче накладной"));
            return;
        }
    } else {
        // The act: only rows with both the alcohol code and the form-B
        // identifier; the others are named in the question.
        TClientDataSet act;
        // The act is a temporary set in memory that is only read by the sender, so no log of
        // changes is kept for it.
        act.LogChanges = false;
        act.FieldDefs.Add(QStringLiteral("id"), ftLargeint);
        act.FieldDefs.Add(QStringLiteral("Quantity"), ftFloat);
        act.FieldDefs.Add(QStringLiteral("CODE"), ftString, 30);
        act.FieldDefs.Add(QStringLiteral("BREGID"), ftString, 30);
        act.FieldDefs.Add(QStringLiteral("SUMMARY"), ftCurrency);
        act.CreateDataSet();
        QStringList missing;
        TClientDataSet rows;
        // The rows are walked on a clone, which leaves the user's current row in place.
        rows.CloneCursor(&d.TaThis, false);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            auto f = [&rows](const char* Name) { return rows.FieldByName(QLatin1String(Name)); };
            TOutEgaisActRow r;
            r.ID = f("ID")->AsLargeInt();
            r.IdPrimary = f("IDPRIMARY")->AsLargeInt();
            r.Goods = f("ID_GOODS")->AsLargeInt();
            r.CodeGoods = f("CODE_GOODS")->AsString();
            // The codes come from the import row the batch was received with. A row with no batch,
            // or a batch without an import row, keeps both codes empty and goes to the missing
            // list.
            if (const int64_t batch = f("ID_IN_INVOICES_ROWS")->AsLargeInt(); batch != 0) {
                const auto codes = LkRows(db, nullptr,
                                          QStringLiteral("select code,egais_informbregid from in_invoices_rows a join  "
                                                         "import_invoices_rows b on a.id_import_invoices_rows = b.id where a.id = :id"),
                                          {{"id", Variant(batch)}}, 1);
                if (!codes.empty()) {
                    r.Code = LkStr(codes.front()["CODE"]).trimmed();
                    r.BRegID = LkStr(codes.front()["EGAIS_INFORMBREGID"]).trimmed();
                }
            }
            if (!r.Complete()) {
                missing << OutEgaisMissingLine(r);
                continue;
            }
            // The quantity is stored as numerator and denominator: 5 and 2 give 2.5. A denominator
            // of 0 is read as 1, so 3 and 0 give 3 and no division by zero.
            const int32_t dnmr = f("QUANTITY_DNMR")->AsInteger();
            act.Append();
            act.FieldByName(QStringLiteral("id"))->SetAsLargeInt(r.ID);
            act.FieldByName(QStringLiteral("Quantity"))->SetAsFloat(double(f("QUANTITY")->AsLargeInt()) / (dnmr == 0 ? 1 : dnmr));
            act.FieldByName(QStringLiteral("CODE"))->SetAsString(r.Code);
            act.FieldByName(QStringLiteral("BREGID"))->SetAsString(r.BRegID);
            act.FieldByName(QStringLiteral("SUMMARY"))->SetAsCurrency(f("SUMMARY")->AsCurrency());
            act.Post();
        }
        if (!missing.isEmpty()) {
            // With no complete row there is nothing to send, so this is a warning and not a
            // question. If some rows are complete, the user decides whether the act goes without
            // the others.
            if (act.IsEmpty()) {
                alert(mtWarning, QStringLiteral("Ни у одной позиции не найдены алк.коды, акт списания не отправлен:\r") +
                                     missing.join(QStringLiteral("\r\n")));
                return;
            }
            if (!confirm(QStringLiteral("На часть товаров не найдены алк.коды:\r") + missing.join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r") + QStringLiteral("Продолжить?")))
                return;
        }
        try {
            if (!S.SendActWriteOff) throw Exception(QStringLiteral("Обмен с ЕГАИС не подключен"));
            // The act is local to this block, so the sender must be finished with the pointer when
            // it returns.
            S.SendActWriteOff(&act, writeOff, ReasonText, d.Header.DateDoc, d.Header.NumberDoc, id);
        } catch (const std::exception& e) {
            alert(mtError, messageOf(e), QStringLiteral("Ошибка отправки акта списания документа в ЕГАИС"));
            return;
        }
    }
    // Reached only if the sender threw nothing. That means the document was handed over; whether
    // it was registered is seen in the journal.
    alert(mtInformation,
          QStringLiteral("Операция завершена. Результат регистрации документа смотрите в журнале отправленных в ЕГАИС документов"));
}
