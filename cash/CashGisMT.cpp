/*
 * Checks the marks of a receipt with the marking services and decides whether the receipt may go
 * on. CheckGisMTMarks collects the marks that need an answer, asks the ESM service if there is
 * one, otherwise or after its failure the online servers and the offline module, and writes each
 * answer into its row. AnalizeMarkResults reads the answers back from the rows, so fresh and
 * earlier ones are judged alike, and the configured method then warns, asks or stops.
 * CheckMarksAfterSelect does this for one row as its mark is entered. One process-wide flag
 * switches the checks off.
 */
#include "cash/CashGisMT.h"

#include "cash/CashModel.h"
#include "cash/CashPrint.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Wait.h"
#include "datamodule/GoodsGroups.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <memory>

namespace {

const QString kHeader = QStringLiteral("Разрешительный режим");

// Drops one pair of enclosing double quotes.
QString unquote(const QString& S)
{
    // The size test keeps a lone quote as it is, since that one character both starts and ends the
    // text. Spaces inside the quotes stay, which is why some callers trim again.
    const QString t = S.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return t;
}

// Tries ISO with milliseconds, then plain ISO, then the first ten characters as a date at
// midnight. The result is local time, to be compared with Now(); 0 means that no form fitted.
TDateTime readDate(const QString& Text)
{
    QDateTime d = QDateTime::fromString(Text, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(Text, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime(QDate::fromString(Text.left(10), Qt::ISODate), QTime(0, 0));
    if (!d.isValid())
        return 0;
    return QDateTimeToDateTime(d.toLocalTime());
}

using TMarksQuery = std::function<void(const QStringList& Marks, QString& Source, TStringList& Result)>;

// Asks Query for the marks in parts of at most 100 and merges the answers
// into Result, numbering the marks of each part on from those before it.
// With more than one part the request's own lines of each part go with each
// of its marks, so that every mark keeps its own request's requisites.
void queryInParts(const TMarksQuery& Query, const QStringList& Marks, QString& Source, TStringList& Result)
{
    // Callers use one list for repeated requests, so the lines of an earlier try must go first. If
    // a later part raises, the lines of the parts before it remain in Result; the caller must go
    // by the exception.
    Result.Clear();
    Source.clear();
    // Rounds up: with 100 marks to a part, 100 marks make (100 + 99) / 100 = 1 part and 250 make
    // 349 / 100 = 3.
    const int parts = int((Marks.size() + TGisMTCashUtils::kMaxMarks - 1) / TGisMTCashUtils::kMaxMarks);
    static const QRegularExpression markName(QStringLiteral("^mark(\\d+)\\.(.*)$"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
    // An empty list still makes one request, so Query is called at least once.
    for (int p = 0; p < std::max(parts, 1); ++p) {
        const int offset = p * TGisMTCashUtils::kMaxMarks;
        const QStringList part = Marks.mid(offset, TGisMTCashUtils::kMaxMarks);
        TStringList answer;
        QString source;
        Query(part, source, answer);
        Source += source;
        // A single part is copied as it came: its numbers are already right, and lines common to
        // the request can stay common.
        if (parts <= 1) {
            for (int k = 0; k < answer.Count(); ++k)
                Result.Add(answer[k]);
            return;
        }
        for (int k = 0; k < answer.Count(); ++k) {
            const QString name = answer.Names(k);
            const QRegularExpressionMatch m = markName.match(name);
            if (m.hasMatch()) {
                // The service numbers each part from 0, so the offset is added: "mark3.found" of
                // the second part becomes "mark103.found".
                Result.Add(QStringLiteral("mark") + QString::number(m.captured(1).toInt() + offset) + u'.' +
                           m.captured(2) + u'=' + answer.ValueFromIndex(k));
                continue;
            }
            // This count covers one part only; the total is set after the loop.
            if (name.compare(QLatin1String("marks_count"), Qt::CaseInsensitive) == 0)
                continue;
            // A second part of 50 marks turns its common line "reqid" into "mark100.reqid" to
            // "mark149.reqid". A mark that has its own line of that name keeps it and gets no
            // copy.
            for (int i = 0; i < part.size(); ++i)
                if (answer.IndexOfName(QStringLiteral("mark") + QString::number(i) + u'.' + name) < 0)
                    Result.Add(QStringLiteral("mark") + QString::number(i + offset) + u'.' + name + u'=' +
                               answer.ValueFromIndex(k));
        }
    }
    Result.SetValues(QStringLiteral("marks_count"), QString::number(Marks.size()));
}

}  // namespace

// Hands out a reference to one flag shared by the whole process, so writing through it switches
// the checks for every receipt. It starts switched on and is not stored anywhere here.
bool& GisMTPermissiveActive()
{
    static bool active = true;
    return active;
}

// True means that the user had the right, not that the mode is now on; the caller reads the flag
// for that. A missing HasRight callback counts as no right.
bool GisMTToggleActive(TCashModel& M)
{
    if (!M.HasRight || !M.HasRight(QStringLiteral("OPER:CASH_INVOICES:GISMT_DISABLE"))) {
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(ICashDialogs::akWarning, QStringLiteral("Операция включения/отключения разрешительного режима запрещена данному пользователю"),
                     QStringLiteral("Запрещено!"), 5);
        return false;
    }
    bool& active = GisMTPermissiveActive();
    // Switching off works in each case, switching on only with a check method above 0. With method
    // 0 the flag stays off and the function still returns true.
    active = !active && M.Ini() && M.Ini()->GISMT_CHECK_METHOD() > 0;
    return true;
}

namespace {

// The stored answer of a checked row as the judge reads it: its lines under
// "mark" + N, then the requisites and the goods kept in the row.
void putRowAnswer(TDataSet& Row, int N, TStringList& List)
{
    const auto f = [&](const char* Name) { return Row.FieldByName(QString::fromLatin1(Name)); };
    const QString p = QStringLiteral("mark") + QString::number(N);
    // Stored lines come in two forms. For N = 2, ".found=true" (the mark's own) becomes
    // "mark2.found=true", and "reqid=x" (common to the request) gets the missing dot and becomes
    // "mark2.reqid=x".
    for (const QString& line : f("GISMT_CHECKDATA")->AsString().split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
        if (line.isEmpty())
            continue;
        List.Add(p + (line.startsWith(u'.') ? QString() : QStringLiteral(".")) + line);
    }
    // Set by name after the stored lines, because those may hold the same names and the row's
    // columns are to be the ones read.
    List.SetValues(p + QStringLiteral(".REQID"), f("GISMT_REQID")->AsString());
    List.SetValues(p + QStringLiteral(".REQTIMESTAMP"), f("GISMT_REQTIMESTAMP")->AsString());
    List.SetValues(p + QStringLiteral(".INST"), f("GISMT_INST")->AsString());
    List.SetValues(p + QStringLiteral(".VERSION"), f("GISMT_VERSION")->AsString());
    List.SetValues(p + QStringLiteral(".NAME"), f("NAME")->AsString());
    List.SetValues(p + QStringLiteral(".id_goods"), QString::number(f("ID_GOODS")->AsLargeInt()));
}

// The presence of the line counts, not its value, and it may stand under the mark or alone for the
// whole request.
bool generalFailure(const TStringList& List, int N)
{
    return List.IndexOfName(QStringLiteral("mark") + QString::number(N) + QStringLiteral(".Error203")) >= 0 ||
           List.IndexOfName(QStringLiteral("Error203")) >= 0;
}

// The mark's own line decides when there is one, even if it says false; the request's common line
// is read only in its absence.
bool markFlag(const TStringList& List, int N, const char* Name)
{
    const QString own = QStringLiteral("mark") + QString::number(N) + u'.' + QString::fromLatin1(Name);
    return List.IndexOfName(own) >= 0 ? TGisMTCashUtils::AsBoolean(List.Values(own))
                                      : TGisMTCashUtils::AsBoolean(List.Values(QString::fromLatin1(Name)));
}

// The warning about the first requisite the register needs that mark N's
// answer lacks; empty when none is missing or the answer was the services'
// general failure (203).
QString missingRequisite(const TStringList& List, int N)
{
    // A general failure brings no requisites, so their absence is not reported as a fault of the
    // mark.
    if (generalFailure(List, N))
        return QString();
    const QString p = QStringLiteral("mark") + QString::number(N) + u'.';
    const auto v = [&](const char* Name) { return List.Values(p + QString::fromLatin1(Name)); };
    if (v("REQID").isEmpty())
        return QStringLiteral("В результатах запроса данных марки не найден параметр REQID, который потребуется как часть отраслевого реквизита в кассе!");
    if (v("REQTIMESTAMP").isEmpty())
        return QStringLiteral("В результатах запроса данных марки не найден параметр REQTIMESTAMP, который потребуется как часть отраслевого реквизита в кассе!");
    // An offline answer needs INST and VERSION besides the request's number and time, unless it is
    // flagged as coming from ESM.
    if (markFlag(List, N, "Offline") && !markFlag(List, N, "ESM")) {
        if (v("INST").isEmpty())
            return QStringLiteral("В результатах запроса данных марки в оффлайн-модуле не найден параметр INST, который потребуется как часть отраслевого реквизита в кассе!");
        if (v("VERSION").isEmpty())
            return QStringLiteral("В результатах запроса данных марки в оффлайн-модуле не найден параметр VERSION, который потребуется как часть отраслевого реквизита в кассе!");
    }
    return QString();
}

// A row whose stored answer lacks a requisite counts as not checked: the
// register could not print the sale with it.
bool answerIncomplete(TDataSet& Row)
{
    // The row is laid out as mark 0 in a scratch list, so that the same test serves here and in
    // the analysis. If the two differed, a row could be passed over as checked and then stop the
    // receipt.
    TStringList list;
    putRowAnswer(Row, 0, list);
    return !missingRequisite(list, 0).isEmpty();
}

}  // namespace

// False means that an answer lacks a requisite, which is shown at once while ResultValue stays
// empty. True means that the answers were judged: ResultValue is empty when nothing was found,
// otherwise it holds the goods' name and its problems, a line each. Rows without a mark or not yet
// checked are passed over.
bool AnalizeMarkResults(TClientDataSet& Rows, TGoodsGroups* Groups, ICashDialogs* Dialogs, const QString& OnlyBarcode,
                        QString& ResultValue)
{
    ResultValue.clear();
    TClientDataSet c;
    // Read through a clone, so the till's current row stays where it is.
    c.CloneCursor(&Rows, false, true);
    TStringList list;
    int n = 0;
    for (c.First(); !c.Eof(); c.Next()) {
        const QString mark = c.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
        if (mark.trimmed().isEmpty() || c.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger() == 0)
            continue;
        if (!OnlyBarcode.isEmpty() && mark != OnlyBarcode)
            continue;
        // Marks are numbered by the rows taken, from 0, not by their place in the receipt; the
        // loop below relies on numbers without gaps.
        putRowAnswer(c, n++, list);
    }
    const TDateTime now = Now();
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const QString p = QStringLiteral("mark") + QString::number(i) + u'.';
        const auto v = [&](const char* Name) { return list.Values(p + QString::fromLatin1(Name)); };
        // There are no states to judge after a general failure, so such a mark adds no problem.
        if (generalFailure(list, i))
            continue;
        if (const QString missing = missingRequisite(list, i); !missing.isEmpty()) {
            if (Dialogs)
                Dialogs->Alert(ICashDialogs::akWarning, missing, QStringLiteral(" "), -1);
            // The first missing requisite ends the analysis; problems gathered from earlier marks
            // are dropped with it.
            return false;
        }
        const bool offline = markFlag(list, i, "Offline");
        QStringList problems;
        const auto b = [&](const char* Name) { return TGisMTCashUtils::AsBoolean(v(Name)); };
        if (b("isblocked"))
            problems << QStringLiteral("Продажа заблокирована");
        // An offline answer is judged by its code and description, beside the block above. States
        // such as found, sold or valid are read for online answers only, so their absence here is
        // no problem.
        if (offline) {
            if (const QString code = v("code").trimmed(); !code.isEmpty() && code != QLatin1String("0"))
                problems << QStringLiteral("Ошибка проверки: ") + code + QStringLiteral(": ") + v("description");
        } else {
            // One line per cause: a code the service does not know has no
            // other state to tell, and a sold mark is out of circulation
            // without also being "not put into circulation".
            const bool found = b("found");
            const QString code = v("errorcode").trimmed();
            if (!found) {
                problems << QStringLiteral("Код не найден в базе данных");
            } else {
                if (!b("utilised"))
                    problems << QStringLiteral("Эта марка не нанесена на упаковку");
                if (b("sold"))
                    problems << QStringLiteral("Товар выведен из оборота");
                else if (!b("realizable"))
                    problems << QStringLiteral("Эта марка не введена в оборот");
                if (const QString e = unquote(v("expiredate")); !e.isEmpty()) {
                    const TDateTime d = readDate(e);
                    // An unreadable date comes back as 0 and is not reported as expired.
                    if (d != 0 && d < now)
                        problems << QStringLiteral("Просрочено:  срок годности: ") + FormatDateTime(QStringLiteral("dd.mm.yyyy"), d);
                }
                if (!b("valid"))
                    problems << QStringLiteral("Структура не валидная");
                if (!b("verified"))
                    problems << QStringLiteral("Проверка крипто-подписи завершилась с ошибкой");
                // Foreign ownership is a problem only for goods whose group asks for it. Groups is
                // null when there is no database, and then ownership is not judged.
                if (!b("isOwner") && Groups && Groups->GetGISMT_GROUP(v("id_goods").toLongLong()).BLOCK_NOTOWNER)
                    problems << QStringLiteral("Данная марка не принадлежит нам");
            }
            // "not found" codes repeat the line above.
            if (!code.isEmpty() && code != QLatin1String("0") && (found || (code != QLatin1String("10") && code != QLatin1String("11"))))
                problems << QStringLiteral("Ошибка проверки: ") + code + QStringLiteral(": ") +
                                TGisMTCashUtils::GetErrorMessage(code.toInt());
            if (const QString m = unquote(v("message")); !m.isEmpty())
                problems << QStringLiteral("Ошибка: ") + m;
        }
        // The name is added only for a mark with problems, so an empty result can stand for
        // "nothing wrong".
        if (!problems.isEmpty())
            out << v("NAME") << problems;
    }
    ResultValue = out.join(QStringLiteral("\r\n"));
    return true;
}

// True lets the receipt go on, false stops it. Answers are first written into the rows and then
// judged from there. With method 0 or below, or the mode switched off, nothing is asked and the
// receipt passes.
bool CheckGisMTMarks(TCashModel& M, const TCashPrintEnv& Env, bool OnlyCurrentRecord, TMyWait* Wait)
{
    const auto& QueryESM = Env.QueryMarksESM;
    TMyDBIniFile* ini = M.Ini();
    const int method = ini ? ini->GISMT_CHECK_METHOD() : 0;
    if (method <= 0 || !GisMTPermissiveActive())
        return true;
    const auto log = [&](const QString& S) {
        if (Env.Log)
            Env.Log(S);
        else
            SaveCashLog(S);
    };
    const auto alert = [&](ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec) {
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(Kind, Msg, Header, Sec);
    };
    const auto delay = [&](unsigned Ms) {
        if (Env.Delay)
            Env.Delay(Ms);
        else
            QThread::msleep(Ms);
    };
    log(QStringLiteral("Разрешительный режим->"));
    // The returns below go through this lambda, directly or by way of judge, so that the opening
    // line in the log gets its closing one.
    const auto leave = [&](bool R) {
        log(QStringLiteral("<-выход"));
        return R;
    };
    // Wait is captured by reference on purpose: it may be null now and be set to the function's
    // own window further down, and the later texts must reach that window.
    const auto line = [&Wait](const QString& Text) {
        if (Wait)
            Wait->SetAdvancedText(Text);
    };
    if (Wait)
        line(QStringLiteral("проверка марок в разрешительном режиме"));
    line(QStringLiteral("проверяем наличие марок в чеке"));
    log(QStringLiteral("Наличие непроверенных ранее марок"));

    TClientDataSet& t = M.TaThis;
    TGoodsGroups groups(M.DB(), ini);
    // A GISMT group decides when the goods have one, and the MDLP group is asked only otherwise.
    // Without a database no group can be read, so each marked row is checked.
    const auto needsCheck = [&](int64_t Goods) {
        if (!M.DB())
            return true;
        const TGisMT_GROUP_RESULT g = groups.GetGISMT_GROUP(Goods);
        if (g.ID_GROUP != 0)
            return g.NeedGisMTCheck;
        return groups.GetMDLP_GROUP(Goods).NeedGisMTCheck;
    };
    QStringList marks;
    bool checkedBefore = false;
    // The current row is asked about whatever its GISMT_CHECKED says, whereas the whole receipt
    // skips rows that already have a complete answer.
    if (OnlyCurrentRecord) {
        const QString m = t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
        if (!m.isEmpty() && needsCheck(t.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()))
            marks << m;
    } else {
        TClientDataSet c;
        c.CloneCursor(&t, false, true);
        for (c.First(); !c.Eof(); c.Next()) {
            const QString m = c.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString();
            if (m.isEmpty() || !needsCheck(c.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt()))
                continue;
            if (c.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger() == 0) {
                marks << m;
            } else if (answerIncomplete(c)) {
                log(QStringLiteral("Ответ по марке без реквизитов, марка проверяется снова: ") + m);
                marks << m;
            } else {
                checkedBefore = true;
            }
        }
    }
    // Judges the checked rows and decides by the method; Error: the services'
    // failure (empty when they answered), General203: their general failure.
    const auto judge = [&](QString Error, bool General203) {
        // Problems found in the rows are put into the same Error that carries a service failure,
        // so both are handled by the method below.
        if (Error.isEmpty()) {
            // False here stops the receipt under each method, even the one that only warns: the
            // requisites are needed for the print.
            if (!AnalizeMarkResults(t, M.DB() ? &groups : nullptr, M.Dialogs(),
                                    OnlyCurrentRecord && !marks.isEmpty() ? marks.first() : QString(), Error))
                return leave(false);
        }
        if (Error.isEmpty())
            return leave(true);
        if (General203) {
            log(QStringLiteral("Ошибки проверок (общий сбой 203): ") + Error);
            alert(ICashDialogs::akWarning, QStringLiteral("Общий сбой на серверах проверки, продажа марок разрешена"), kHeader, 5);
            return leave(true);
        }
        log(QStringLiteral("Ошибки проверок: ") + Error);
        line(QStringLiteral("проверка марок в разрешительном режиме"));
        // Method 1 warns and goes on, method 2 leaves it to the cashier, and a higher one stops
        // the receipt. Method 0 does not get this far.
        if (method == 1) {
            alert(ICashDialogs::akWarning, Error, QStringLiteral("Разрешительный режим!"), 60);
            log(QStringLiteral("Выведено предупреждение, продолжено сохранение чека"));
            return leave(true);
        }
        if (method == 2) {
            // Without dialogs nobody can agree, so the answer counts as a refusal.
            const bool go = M.Dialogs() && M.Dialogs()->Ask(Error, QStringLiteral("Внимание, разрешительный режим!"),
                                                            QStringLiteral("Продолжить продажу"), QStringLiteral("Отмена"));
            log(go ? QStringLiteral("Пользователь продолжил сохранение чека")
                   : QStringLiteral("Пользователь остановил сохранение чека"));
            return leave(go);
        }
        log(QStringLiteral("Чек остановлен автоматически"));
        alert(ICashDialogs::akError, Error, kHeader, 0);
        return leave(false);
    };
    if (marks.isEmpty()) {
        if (!checkedBefore)
            return leave(true);
        // Nothing to ask, but the stored answers are judged again: a mark
        // refused once stays refused at every closing.
        log(QStringLiteral("Непроверенных марок нет, проверяются сохраненные ответы"));
        return judge(QString(), false);
    }

    // The services are asked under a wait window whose stop key ends the check.
    std::unique_ptr<TMyWait> ownWait;
    // The window belongs to ownWait and closes on whichever return is taken; a window passed in by
    // the caller is left open.
    if (!Wait) {
        ownWait = std::make_unique<TMyWait>(QStringLiteral("Проверка марок в разрешительном режиме"), nullptr, nullptr, true);
        Wait = ownWait.get();
    }
    TGisMTEnvScope envScope({M.DB(), ini, M.Local()});
    // Declared after ownWait, so it is destroyed before the window it points to. Both scopes last
    // to the end of the function and so cover the service calls below.
    TGisMTWaitScope waitScope(Wait);
    // Polled between requests, since a request in progress is not interrupted from here. The
    // caller has to leave with false when it returns true.
    const auto stopped = [&] {
        if (!Wait || !Wait->Stopped())
            return false;
        CheckStopMessage();  // the stop is taken here, not by a later wait
        alert(ICashDialogs::akWarning, QStringLiteral("Операция остановлена пользователем"), kHeader, 10);
        log(QStringLiteral("Остановлено пользователем"));
        return true;
    };

    log(QStringLiteral("Запрос состояний марок (") + QString::number(marks.size()) + QStringLiteral(")"));
    line(QStringLiteral("запрос состояний марок"));

    TStringList answer;
    QString error, source;
    int status = 0;
    const QString address = M.Local() ? M.Local()->ESMAddress().trimmed() : QString();
    bool esmOk = false;
    // The Env query takes the place of the real service, so ESM is asked even with no address set
    // when that query is given.
    if (!address.isEmpty() || QueryESM) {
        const int errorsTimeout = ini->ESMErrorsTimeout();
        QElapsedTimer since;
        since.start();
        for (int attempt = 1;; ++attempt) {
            if (stopped())
                return leave(false);
            log(QStringLiteral("Проверка в ПИОТ, попытка ") + QString::number(attempt));
            line(QStringLiteral("запрос статуса марок в ТС ПИОТ") +
                 (attempt > 1 ? QStringLiteral(", (попытка ") + QString::number(attempt) + QStringLiteral(")") : QString()));
            error.clear();
            // Cleared on each attempt: a plain exception carries no status and must not be handled
            // by the one left from the attempt before.
            status = 0;
            try {
                if (QueryESM)
                    QueryESM(marks, source, answer);
                else
                    TGisMTCashUtils::QueryMarkInfoESM(marks, source, answer);
                esmOk = true;
            } catch (const EGISMT_HARD& e) {
                error = QStringLiteral("Ошибка при запросе статуса марок (ТС ПИОТ): ") + e.Message() +
                        QStringLiteral("; Данные: ") + e.ResultData;
                status = e.Status;
            } catch (const std::exception& e) {
                error = QStringLiteral("Общая ошибка при запросе статуса марок (ТС ПИОТ): ") + QString::fromUtf8(e.what());
            }
            if (esmOk)
                break;
            if (stopped())
                return leave(false);
            log(QStringLiteral("Ошибка при проверке марок в ПИОТ: ") + error);
            // Put into the answer as a line common to the request. If the answer is stored, each
            // row gets "Error203=1", which putRowAnswer later turns into "mark0.Error203=1", and
            // generalFailure then spares the row from judgement.
            if (status == 203)
                answer.SetValues(QStringLiteral("Error203"), QStringLiteral("1"));
            // Status 514 is the one that is repeated, after a pause of 200 ms, while the time
            // since the first attempt is below the limit. With a limit of 5, a failure at 4900 ms
            // is tried again and one at 5100 ms is not; 0 means no repeats.
            if (status == 514 && errorsTimeout > 0 && since.elapsed() < qint64(errorsTimeout) * 1000) {
                log(QStringLiteral("повторная попытка: ") + QString::number(attempt));
                delay(200);
                continue;
            }
            break;
        }
    }
    const bool notBlockOld = ini->ESMESMNotBlockOldMethods();
    const bool blockOn203 = ini->ESMBlockOn203();
    // Without ESM the older services are the only way. After an ESM failure they take over if the
    // setting allows it, except for status 203 when that is set to block. So 514 with the
    // permission goes on to them, while 203 with both settings does not.
    const bool oldMethods = address.isEmpty() && !QueryESM
                                ? true
                                : !esmOk && notBlockOld && !(status == 203 && blockOn203);
    if (oldMethods) {
        QString token;
        QString offline;
        try {
            // Read before the token, so that the offline address is known even when the token
            // request raises.
            offline = TGisMTCashUtils::GetOfflineAddress();
            log(QStringLiteral("Запрос токена"));
            line(QStringLiteral("запрос токена"));
            token = TGisMTCashUtils::GetToken(M.CurrStorage);
        } catch (const std::exception& e) {
            log(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
        }
        // The outcome is told through error: empty after a good answer, a message otherwise. The
        // callers leave the loop in either case.
        const auto askOffline = [&] {
            line(QStringLiteral("запрос статуса марок (оффлайн)"));
            log(QStringLiteral("Запрос статуса марок в оффлайн-модуле"));
            try {
                queryInParts(TGisMTCashUtils::QueryMarkInfoOffline, marks, source, answer);
                error.clear();
            } catch (const EGISMT_HARD& e) {
                error = QStringLiteral("Ошибка при запросе статуса марок (оффлайн): ") + e.Message() +
                        QStringLiteral("\r\n") + e.ResultData;
            } catch (const std::exception& e) {
                error = QStringLiteral("Ошибка при запросе статуса марок (оффлайн): ") + QString::fromUtf8(e.what());
            }
            if (!error.isEmpty())
                log(QStringLiteral("Ошибка при проверке марок оффлайн-сервером: ") + error);
        };
        if (token.isEmpty()) {
            // No token: a failed check like any other, the method decides
            // (warns, asks or stops); the message names what is missing.
            QString missing = QStringLiteral("Получение токена: Токен не найден") + QStringLiteral("\r\n") +
                              QStringLiteral("Марки не проверены: нет действующего токена разрешительного режима для склада ") +
                              QString::number(M.CurrStorage) + QStringLiteral(" (окно \"Токены ГИС МТ\")");
            if (offline.isEmpty())
                missing += QStringLiteral(" и не задан адрес оффлайн-модуля (настройка \"адрес оффлайн-модуля Честного Знака\")");
            // An earlier ESM message is added below this one, so that the cashier sees both
            // causes.
            error = missing + (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error);
            // Without this a 203 left from ESM would make the missing token look like a general
            // failure and let the sale through.
            status = 0;
            log(error);
        } else {
            // From here the outcome is that of the older services; the message and status of ESM
            // must not be judged with it.
            error.clear();
            status = 0;
            const int autoban = TGisMTCashUtils::GetAutobanInterval();
            const int maxServers = TGisMTCashUtils::GetOfflineMaxServers();
            const auto online = [&token](const QStringList& Part, QString& Source, TStringList& Result) {
                TGisMTCashUtils::QueryMarkInfo(token, Part, Source, Result);
            };
            // attempt numbers the tries for the texts, locked counts the servers shut out and is
            // compared with maxServers, hostless limits failures that name no server. A restart of
            // the servers sets the first two back, not the third.
            int attempt = 1, locked = 0, hostless = 0;
            for (;;) {
                if (stopped())
                    return leave(false);
                const QString suffix =
                    attempt > 1 ? QStringLiteral(", (попытка ") + QString::number(attempt) + QStringLiteral(")") : QString();
                log(QStringLiteral("Проверка серверов онлайн, попытка ") + QString::number(attempt));
                line(QStringLiteral("проверка онлайн-серверов") + suffix);
                bool listed = false;
                try {
                    TGisMTCashUtils::CheckHosts(token, false, false);
                    listed = true;
                } catch (const EGISMT_HARD& e) {
                    error = QStringLiteral("Ошибка при запросе списка серверов: ") + e.Message();
                    log(QStringLiteral("Ошибка при проверке онлайн-серверов: ") + error);
                    // With an offline module the round goes on: listed stays false, the online
                    // request is skipped and askOffline is reached below.
                    if (offline.isEmpty())
                        break;
                } catch (const std::exception& e) {
                    error = QStringLiteral("Ошибка при запросе списка серверов: ") + QString::fromUtf8(e.what());
                    log(QStringLiteral("Ошибка при проверке онлайн-серверов: ") + error);
                    break;
                }
                bool noHosts = false;
                QString failedHost;
                if (listed) {
                    line(QStringLiteral("запрос статуса марок (онлайн)") + suffix);
                    try {
                        queryInParts(online, marks, source, answer);
                        // The message of an earlier failed try has to go, since an empty error is
                        // what marks success after the loop.
                        error.clear();
                        break;
                    } catch (const EGISMT_HARD& e) {
                        // The server named here is locked below, so that the next try goes to
                        // another one.
                        failedHost = e.Host;
                        error = QStringLiteral("Ошибка при запросе статуса марок (онлайн): ") + e.Message();
                    } catch (const EGISMT_NO_HOSTS& e) {
                        noHosts = true;
                        error = QStringLiteral("Ошибка при запросе статуса марок (онлайн): ") + e.Message();
                        // What the servers said last, so that the cashier sees why none is left.
                        if (const QString last = TGisMTCashUtils::LastFailure(); !last.isEmpty())
                            error += QStringLiteral("\r\n") + last;
                    } catch (const std::exception& e) {
                        error = QStringLiteral("Ошибка при запросе статуса марок (онлайн): ") + QString::fromUtf8(e.what());
                        log(QStringLiteral("Ошибка при проверке марок онлайн-серверами: ") + error);
                        break;
                    }
                    log(QStringLiteral("Ошибка при проверке марок онлайн-серверами: ") + error);
                    if (stopped())
                        return leave(false);
                }
                // Reached with these values only after a hard failure of the request, as success
                // and other exceptions have already left the loop.
                if (listed && !noHosts) {
                    if (failedHost.isEmpty()) {
                        // A transport failure that names no server: asked again, a few times at most.
                        if (++hostless > 3)
                            break;
                        continue;
                    }
                    const QString msg = QStringLiteral("Сервер ") + failedHost +
                                        QStringLiteral(" не отвечает... Временно блокируем сервер на ") +
                                        QString::number(autoban) + QStringLiteral(" минут");
                    line(msg);
                    log(msg);
                    const TDateTime now = Now();
                    // TDateTime counts days, so minutes are divided by 1440: a lock of 30 minutes
                    // ends at now + 30 / 1440, about 0.0208 of a day.
                    TGisMTCashUtils::SetLockingServer(failedHost, now, now + double(autoban) / 1440.0, true);
                    ++attempt;
                    ++locked;
                    // The offline module takes over once that many servers are locked.
                    if (!offline.isEmpty() && maxServers > 0 && locked >= maxServers) {
                        askOffline();
                        break;
                    }
                    continue;
                }
                // The list of servers could not be read or none of them is left, so the offline
                // module has the last word if it is set.
                if (!offline.isEmpty()) {
                    log(QStringLiteral("проверка сервером оффлайн"));
                    askOffline();
                    break;
                }
                try {
                    const auto confirm = [&M](const QString& Question) {
                        ICashDialogs* d = M.Dialogs();
                        return d && d->Ask(Question, QStringLiteral("Подтверждение"), QStringLiteral("Повторить"),
                                           QStringLiteral("Выход и остановка"));
                    };
                    // Without an offline module the cashier may have the servers restarted and the
                    // loop begins anew. On a refusal or a failed restart, error stays filled and
                    // is judged by the method.
                    if (TGisMTCashUtils::RestartHostsQuery(M.CurrStorage, confirm)) {
                        log(error + QStringLiteral(", произведен рестарт серверов"));
                        error.clear();
                        attempt = 1;
                        locked = 0;
                        continue;
                    }
                } catch (const std::exception& e) {
                    error = QStringLiteral("Рестарт серверов прошел неудачно: ") + QString::fromUtf8(e.what());
                    log(error);
                }
                break;
            }
        }
    }
    // Catches a stop pressed during the last request, before its answers reach the rows.
    if (stopped())
        return leave(false);

    // The older services set status to 0, so 203 here means that ESM failed generally and they
    // were not asked.
    const bool general203 = status == 203 && (!notBlockOld || blockOn203);
    // After other errors the rows are left untouched and stay unchecked, so the next closing asks
    // about them again. A general failure is stored, with its Error203 line.
    if (error.isEmpty() || general203) {
        // The answers are no edit of the cashier's: the row checks stay out.
        M.DisableBeforePost();
        // Ends the pause on each way out of the block, the early return and exceptions included;
        // otherwise the cashier's later edits would go without the row checks.
        struct TEnable {
            TCashModel& M;
            ~TEnable() { M.EnableBeforePost(); }
        } enable{M};
        TField* fBarcodes = t.FieldByName(QStringLiteral("MARKS_BARCODES"));
        for (int i = 0; i < marks.size(); ++i) {
            const QString& mark = marks[i];
            // The current row is tried first, so a check of that row alone does not move the
            // cursor. Otherwise the table is searched from its start, and the cursor stays on the
            // row found.
            bool found = fBarcodes->AsString() == mark;
            if (!found) {
                for (t.First(); !t.Eof(); t.Next())
                    if (fBarcodes->AsString() == mark) {
                        found = true;
                        break;
                    }
            }
            if (!found) {
                alert(ICashDialogs::akWarning,
                      QStringLiteral("Непредвиденная ошибка: в таблице не найден искомый штрихкод!\r\nОбратитесь в техподдержку!"),
                      kHeader, 10);
                log(QStringLiteral("Непредвиденная ошибка: в таблице не найден искомый штрихкод: ") + mark);
                return leave(false);
            }
            // The lines of mark i: "mark" + i + "." exactly, so that mark 1 does not take mark 10's.
            const QString p = QStringLiteral("mark") + QString::number(i) + u'.';
            // Prefers the mark's own line to the request's common one, so an answer may give the
            // requisites once for all marks or for each.
            const auto val = [&](const char* Name) {
                const QString own = p + QString::fromLatin1(Name);
                return answer.IndexOfName(own) >= 0 ? answer.Values(own) : answer.Values(QString::fromLatin1(Name));
            };
            QStringList data;
            // Keeps what putRowAnswer can read back under another number. For mark 3,
            // "mark3.found=true" is stored as ".found=true", the dot included; a common line is
            // stored whole, and lines of other marks are left out.
            for (int k = 0; k < answer.Count(); ++k) {
                const QString name = answer.Names(k);
                if (name.startsWith(p, Qt::CaseInsensitive))
                    data << name.mid(p.size() - 1) + u'=' + answer.ValueFromIndex(k);
                else if (!name.startsWith(QLatin1String("mark"), Qt::CaseInsensitive))
                    data << answer[k];
            }
            t.Edit();
            // Means that an answer is stored, not that the mark is good: refused marks get it too,
            // and the stored answer is judged again at each closing.
            t.FieldByName(QStringLiteral("GISMT_CHECKED"))->SetAsInteger(1);
            t.FieldByName(QStringLiteral("GISMT_REQID"))->SetAsString(unquote(val("reqid")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_REQTIMESTAMP"))->SetAsString(unquote(val("reqtimestamp")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_INST"))->SetAsString(unquote(val("inst")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_VERSION"))->SetAsString(unquote(val("VERSION")).trimmed());
            t.FieldByName(QStringLiteral("GISMT_CHECKDATA"))->SetAsString(data.join(QStringLiteral("\r\n")));
            t.Post();
        }
    }
    // After a good request error is empty and the rows just written are judged; a failure goes to
    // the method with its message.
    return judge(error, general203);
}

// True when there is nothing to check or the check passed, false when the mark was refused or is
// no longer in the receipt. In the refused case the row itself stays in the receipt.
bool CheckMarksAfterSelect(TCashModel& M, const TCashPrintEnv& Env, const QString& Code)
{
    TMyDBIniFile* ini = M.Ini();
    TClientDataSet& t = M.TaThis;
    if (!ini || !ini->CheckMarksAfterSelect() || !t.Active() || t.IsEmpty())
        return true;
    TField* marks = t.FieldByName(QStringLiteral("MARKS_BARCODES"));
    // The order saves a request: a row without a mark returns before the services are asked.
    if (marks->AsString().isEmpty() || CheckGisMTMarks(M, Env, true))
        return true;
    const auto warn = [&M](const QString& Text, const QString& Header) {
        if (ICashDialogs* d = M.Dialogs())
            d->Alert(ICashDialogs::akWarning, Text, Header, 5);
    };
    // The current row may not be the one that holds Code, so it is looked up again before anything
    // is removed. An open edit is cancelled first, so that the search does not start from a
    // half-changed row.
    if (marks->AsString() != Code) {
        if (t.State() == dsEdit || t.State() == dsInsert)
            t.Cancel();
        bool found = false;
        for (t.First(); !t.Eof(); t.Next())
            if (marks->AsString() == Code) {
                found = true;
                break;
            }
        if (!found) {
            warn(QStringLiteral("Марка не найдена в чеке"), QStringLiteral("Ошибка идентификации марки в чеке"));
            return false;
        }
    }
    // The removal is the check's own edit, not the cashier's.
    M.DisableBeforePost();
    // Restores the row checks even if the edit or the post raises.
    struct TEnable {
        TCashModel& M;
        ~TEnable() { M.EnableBeforePost(); }
    } enable{M};
    t.Edit();
    // With the setting off the mark stays in the row, and the refusal is told by the false result.
    if (ini->CheckMarksAfterSelectDelOnError()) {
        marks->SetAsString(QString());
        t.FieldByName(QStringLiteral("MARKS_SGTIN"))->SetAsString(QString());
        // Cleared together with the mark, so that another mark put into this row is not taken as
        // already checked.
        t.FieldByName(QStringLiteral("GISMT_CHECKED"))->SetAsInteger(0);
        warn(QStringLiteral("Марка не введена"), QStringLiteral("Внимание"));
    }
    t.Post();
    return false;
}
