/*
 * Applies the service's tickets for sent documents to the local exchange records of marks. A pass
 * takes a lock, selects rows of mdlp_outcome_docs and hands each id to ParseOutcomeTicket, which
 * checks the stored text, lets refetch replace it if it is not XML, reads it into a TMdlpTicket
 * and stores a verdict for each mark in one transaction. Errors of single rows are reported and
 * counted while the pass goes on; a stop by the user ends it. The Run functions turn the outcome
 * of a whole pass, exceptions included, into a report that ShowMdlpPassReport displays.
 */
#include "mdlp/MdlpTickets.h"

#include "core/OutsideText.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/XmlChars.h"
#include "core/XmlUtils.h"
#include "mdlp/MdlpOutDocs.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpMarksIO.h"
#include "mdlp/MdlpOutDocsImpl.h"
#include "mdlp/MdlpXml.h"

#include <QDate>
#include <QDateTime>
#include <memory>

namespace {
const QString kMdlpTicketsCRLF = QStringLiteral("\r\n");

QString resultWord(int R, const QString& Other)
{
    if (R == 1) return QStringLiteral("успешно");
    if (R == 2) return QStringLiteral("ошибка");
    return Other;
}


// The optional lines of a pass's selection and its parameters.
QString passFilter(int64_t ID_ORG, TDateTime DateStart, TLkParams& P)
{
    QString sql;
    // An ID_ORG of 0 adds no condition, so the pass covers all organisations; the Run functions
    // use it that way.
    if (ID_ORG != 0) sql += QStringLiteral("\nand id_orgs=") + QString::number(ID_ORG);
    if (DateStart != 0) {
        // The text and the parameter are added together, so P must go to the same query as the
        // returned text.
        sql += QStringLiteral("\nand date_mdlp>=:date_start");
        P.push_back({QStringLiteral("date_start"), Variant::FromDateTime(DateStart)});
    }
    // The ordering closes the statement, so this text has to be appended last.
    return sql + QStringLiteral("\norder by id");
}

// Reads the whole list of ids before the first row is handled, so updates made during the pass do
// not change which rows it visits.
QList<int64_t> ids(TFbDatabase* DB, const QString& SQL, const TLkParams& P)
{
    QList<int64_t> out;
    for (const TLkRow& r : LkRows(DB, nullptr, SQL, P)) out << LkInt64(r.Values.at(0));
    return out;
}
}  // namespace

// A null WF means the pass cannot be stopped. The stop travels as EAbort, which the passes rethrow
// unchanged so that the Run functions can tell it from an error.
void mdlpout::CheckPassStop(TWaitHandle* WF)
{
    if (WF && WF->Stopped()) throw EAbort(QStringLiteral("Операция остановлена пользователем"));
}

// Rethrows through a clone, not by throwing E, because a throw by reference would cut the object
// down to the base class. The Run functions depend on the real class: they catch ELockParam apart
// from other exceptions after the prefix has been added.
void mdlpout::RaisePrefixed(const Exception& E, const QString& Prefix)
{
    std::unique_ptr<Exception> c(E.Clone());
    c->SetMessage(Prefix + E.Message());
    c->Raise();
    throw E;  // not reached
}

// ---------------------------------------------------------------- the ticket

std::pair<int, QString> TMdlpTicket::Verdict(const QString& Key) const
{
    // Gives the result to store for one mark, 1 for carried out and 2 for refused, with its text.
    // For a refused ticket without a comment whose one error is code 5, "x", for object A, mark A
    // gets "5:x" by its key and mark B gets the same text from the first error. With the comment
    // "Bad", B would get "Bad" and A still "5:x".
    if (Accepted) return {1, Comment};
    for (const TMdlpTicketError& e : Errors)
        if (e.ObjectID == Key) return {2, e.Code + QStringLiteral(":") + e.Desc};
    // The service refuses a document as a whole: the marks it does not name
    // were not carried out either.
    if (!Comment.isEmpty() || Errors.isEmpty()) return {2, Comment};
    return {2, Errors.first().Code + QStringLiteral(":") + Errors.first().Desc};
}

TMdlpTicket MdlpReadTicket(const QString& Text)
{
    TJclSimpleXML xml;
    try {
        MdlpLoadXml(xml, Text);
    } catch (const Exception& e) {
        // The received text is added to the message so that the reader can see what came instead
        // of a ticket.
        throw EMDLP(e.Message() + kMdlpTicketsCRLF + QStringLiteral("текст: ") + OutsideTextForMessage(Text));
    }
    TJclSimpleXMLElem* res = FindFirstElemByPath(xml.Root(), QStringLiteral("result;operation_result"));
    if (!res) throw EMDLP(QStringLiteral("Неожиданный формат тикета"));
    TMdlpTicket t;
    // Any value other than exactly "Accepted" is treated as a refusal.
    t.Accepted = res->Value == QLatin1String("Accepted");
    if (TJclSimpleXMLElem* c = FindFirstElemByPath(xml.Root(), QStringLiteral("result;operation_comment")))
        t.Comment = c->Value;
    // Errors are collected for refusals alone, since Verdict does not look at them when the ticket
    // is accepted.
    if (!t.Accepted) {
        // The path lookup above has already gone through result, so the element exists here.
        TJclSimpleXMLElem* result = FindFirstElem(xml.Root(), QStringLiteral("result"));
        for (int i = 0; i < result->ItemCount(); ++i) {
            TJclSimpleXMLElem* e = result->Item(i);
            if (e->Name != QLatin1String("errors")) continue;
            TMdlpTicketError row;
            for (int j = 0; j < e->ItemCount(); ++j) {
                TJclSimpleXMLElem* f = e->Item(j);
                // The in-memory list held 100 characters a column.
                if (f->Name == QLatin1String("error_code")) row.Code = f->Value.left(100);
                else if (f->Name == QLatin1String("error_desc")) row.Desc = f->Value.left(100);
                else if (f->Name == QLatin1String("object_id")) row.ObjectID = f->Value.left(100);
            }
            t.Errors << row;
        }
    }
    return t;
}

// ---------------------------------------------------------------- applying

TMdlpTickets::TMdlpTickets(TFbDatabase* DB) : m_db(DB)
{
    // Default hooks. FetchTicket and OnError may be emptied, as their callers test them first; Now
    // is called without a test and must stay set.
    FetchTicket = [](int64_t ID_ORG, const QString& DocID) {
        MdlpClient* c = MdlpClientInstance();
        if (!c) throw EMDLP(QStringLiteral("Клиент МДЛП не загружен"));
        return c->GetTicket(ID_ORG, DocID);
    };
    OnError = [](const QString& Msg, const QString& Header) { CreateHintE(Msg, Header); };
    // The :: is needed because a plain Now would name the member being assigned.
    Now = [] { return ::Now(); };
}

// Applies the stored ticket of one document. Returns 1 when the ticket was applied, even if the
// service refused the document, since a refusal is stored on the marks; returns kMdlpTicketNotSent
// when no exchange record belongs to the document. All other outcomes are exceptions.
int TMdlpTickets::ParseOutcomeTicket(int64_t ID)
{
    const std::vector<TLkRow> row =
        LkRows(m_db, nullptr, QStringLiteral("select * from mdlp_outcome_docs where id = :id"), {{QStringLiteral("id"), Variant(ID)}}, 1);
    if (row.empty())
        throw EMDLP(QStringLiteral("Не найдена в базе исходящих документов запись с ID = ") + QString::number(ID));
    QString ticketText = LkStr(row[0][QStringLiteral("TICKET_DATA")]).trimmed();
    const QString docID = LkStr(row[0][QStringLiteral("DOCUMENT_ID")]).trimmed();
    if (ticketText.isEmpty()) throw EMDLP(QStringLiteral("Пустой документ"));
    if (docID.isEmpty()) throw EMDLP(QStringLiteral("Не указан ID документа в МДЛП"));
    // refetch either returns a well-formed text or throws, so the code below does not meet a
    // broken one.
    if (const QString bad = XmlWellFormedError(ticketText); !bad.isEmpty())
        ticketText = refetch(ID, LkInt64(row[0][QStringLiteral("ID_ORGS")]), docID, bad);
    // Read before the transaction starts, so a ticket of an unexpected form fails without touching
    // a mark.
    const TMdlpTicket ticket = MdlpReadTicket(ticketText);
    // A document that no exchange record names was not sent by this program:
    // its ticket changes nothing here.
    const QString sentSql = QStringLiteral(
        "select first 1 1 from rdb$database where exists (select 1 from in_invoices_marks_io where document_id = :doc_id) "
        "or exists (select 1 from out_invoices_marks_io where document_id = :doc_id)");
    // Leaves before regdt_ticket_processed is set, so the row stays selectable and a later pass
    // tries it again.
    if (LkValue(m_db, nullptr, sentSql, {{QStringLiteral("doc_id"), docID}}).IsEmptyOrNull()) return kMdlpTicketNotSent;

    // Both sides and the processed date share one transaction, and Commit is the last step. An
    // exception at any mark therefore leaves none of the ticket's results committed.
    TFbTransaction tr(nullptr, m_db);
    tr.SetParams(true, false, true);
    tr.StartTransaction();
    TMdlpMarksIO io(m_db, &tr);
    for (const bool out : {false, true}) {
        // The side builds the table names and, in upper case, the column name: "in" gives
        // in_invoices_marks_io and ID_IN_INVOICES_MARKS.
        const QString side = mdlpout::Side(out);
        const std::vector<TLkRow> rows =
            LkRows(m_db, &tr, QStringLiteral("select * from ") + side + QStringLiteral("_invoices_marks_io where document_id = :doc_id"),
                   {{QStringLiteral("doc_id"), docID}});
        for (const TLkRow& r : rows) {
            const int64_t markID = LkInt64(r[QStringLiteral("ID_") + side.toUpper() + QStringLiteral("_INVOICES_MARKS")]);
            const std::vector<TLkRow> mark =
                LkRows(m_db, &tr, QStringLiteral("select * from ") + side + QStringLiteral("_invoices_marks where id = :id"),
                       {{QStringLiteral("id"), Variant(markID)}}, 1);
            // One exchange record without its mark fails the whole ticket, including marks already
            // updated in this transaction.
            if (mark.empty())
                throw EMDLP(QStringLiteral("Не могу найти запись с ID=") + QString::number(markID) + QStringLiteral(" в таблице ") +
                            side + QStringLiteral("_invoices_marks"));
            QString key = LkStr(mark[0][QStringLiteral("SGTIN")]);
            // A mark without a pack code is looked up by its box number, so errors that name a box
            // find it.
            if (key.isEmpty()) key = LkStr(mark[0][QStringLiteral("BOXNUMBER")]);
            const auto [result, text] = ticket.Verdict(key);
            const int64_t ioID = LkInt64(r[QStringLiteral("ID")]);
            LkExec(m_db, &tr,
                   QStringLiteral("update ") + side +
                       QStringLiteral("_invoices_marks_io set oper_result = :oper_result,oper_result_text = :oper_result_text where id = :id"),
                   {{QStringLiteral("oper_result"), Variant(result)},
                    {QStringLiteral("oper_result_text"), text.isEmpty() ? Variant::Null() : Variant(text)},
                    {QStringLiteral("id"), Variant(ioID)}});
            // Runs after the update and on the same transaction, so the new result is already
            // visible to it.
            io.SetIOStatus(out, ioID);
        }
    }
    // Set for refused documents too. This date is what keeps the row out of the next pass, unless
    // CheckAllDocs is on.
    LkExec(m_db, &tr, QStringLiteral("update mdlp_outcome_docs set regdt_ticket_processed = :dt where id = :id"),
           {{QStringLiteral("dt"), Variant::FromDateTime(Now())}, {QStringLiteral("id"), Variant(ID)}});
    tr.Commit();
    return 1;
}

// Returns a usable ticket or throws, with nothing in between. It runs before ParseOutcomeTicket
// starts its transaction, so what it writes to the row is not part of that transaction.
QString TMdlpTickets::refetch(int64_t ID, int64_t ID_ORG, const QString& DocID, const QString& Bad)
{
    // A stored ticket that is not XML (kept by earlier versions) is asked
    // for again; only an XML answer replaces it. Otherwise the row is left
    // without a ticket, so the next load of the journal fetches it.
    const QString head = QStringLiteral("Сохраненный тикет не является XML (") + Bad + QStringLiteral(")");
    QString reason;
    if (FetchTicket) {
        try {
            const QString t = QString::fromUtf8(FetchTicket(ID_ORG, DocID)).trimmed();
            const QString bad = XmlWellFormedError(t);
            if (bad.isEmpty()) {
                LkExec(m_db, nullptr, QStringLiteral("update mdlp_outcome_docs set ticket_data = :t where id = :id"),
                       {{QStringLiteral("t"), t}, {QStringLiteral("id"), Variant(ID)}});
                return t;
            }
            reason = QStringLiteral("полученный заново тоже не является XML (") + bad + QStringLiteral(")");
        } catch (const EAbort&) {
            // A stop goes out before the clearing below, so the stored ticket is left as it was.
            throw;
        } catch (const Exception& e) {
            // A failed request is not passed on as it is: its text becomes the reason in the final
            // message, and the row is still cleared.
            reason = QStringLiteral("получить его заново не удалось: ") + e.Message();
        }
    } else {
        reason = QStringLiteral("он будет получен заново при чтении журнала");
    }
    // With ticket_data null the row no longer meets the selection of ParseOutcomeTickets until a
    // ticket has been stored again.
    LkExec(m_db, nullptr, QStringLiteral("update mdlp_outcome_docs set ticket_data = null where id = :id"),
           {{QStringLiteral("id"), Variant(ID)}});
    throw EMDLP(head + QStringLiteral("; ") + reason);
}

int TMdlpTickets::ParseOutcomeTicketByDocID(const QString& DOC_ID)
{
    const int64_t id = LkInt64(LkValue(m_db, nullptr, QStringLiteral("select id from mdlp_outcome_docs where document_id=:doc_id"),
                                       {{QStringLiteral("doc_id"), DOC_ID}}));
    // No row leads to id 0, which is taken as not found and never passed on.
    if (id == 0) throw EMDLP(QStringLiteral("Не найдена в базе исходящих документов запись с ID = ") + DOC_ID);
    return ParseOutcomeTicket(id);
}

// ---------------------------------------------------------------- the passes

void TMdlpTickets::ParseOutcomeTickets(int64_t ID_ORG, bool CheckAllDocs, TDateTime DateStart, TWaitHandle* WF,
                                       TMdlpPassCounts& C)
{
    // Resets what the caller passed in. The counters are updated in place through the reference,
    // so the caller can still show them when the pass ends with an exception.
    C = TMdlpPassCounts();
    const QString name = QStringLiteral("ParseOutcomeTickets");
    // Declared outside the try so that the handlers can write to it. It is still null when the
    // lock was refused, hence their tests.
    std::unique_ptr<TLogFile> log;
    try {
        // Taken before the log is opened, so a refused second run does not open one. It lives in
        // the try block, so it is released before a handler runs.
        mdlpout::TBuildLock lock(m_db, name, QStringLiteral("Операция уже проводится"));
        log = std::make_unique<TLogFile>(name, int64_t(10000000));
        log->AddStr(QStringLiteral("ID_ORG=") + QString::number(ID_ORG));
        log->AddStr(QStringLiteral("Обработка тикетов"));
        TLkParams p;
        // Every kind the builders send (and the kind their rows are recorded under).
        QStringList kinds;
        // Each kind is quoted for the SQL list and added once: if ActionID and Recorded are equal,
        // one entry results.
        for (const TMdlpSentKind& k : MdlpSentKinds())
            for (const QString& t : {k.ActionID, k.Recorded})
                if (!kinds.contains(QLatin1Char('\'') + t + QLatin1Char('\''))) kinds << QLatin1Char('\'') + t + QLatin1Char('\'');
        const QString sql =
            QStringLiteral("select ID from mdlp_outcome_docs where 1=1 and ticket_data is not null ") +
            (CheckAllDocs ? QString() : QStringLiteral(" and regdt_ticket_processed is null")) +
            QStringLiteral(" and document_id is not null and date_mdlp is not null and doc_type in (") +
            kinds.join(QLatin1Char(',')) + QStringLiteral(") and regdt_ignore is null") + passFilter(ID_ORG, DateStart, p);
        const QList<int64_t> rows = ids(m_db, sql, p);
        TDateTime lastText = 0;
        int n = 0;
        for (const int64_t id : rows) {
            // Checked between tickets, so a stop seen here does not cut a ticket's transaction
            // short.
            mdlpout::CheckPassStop(WF);
            // Grows with the tickets tried, so after a stop it shows how far the pass came and not
            // how many were selected.
            ++C.CNTTOTAL;
            ++n;
            try {
                const int r = ParseOutcomeTicket(id);
                if (r == 1) ++C.CNT;
                else if (r == 2) ++C.CNTBadDoc;
                else if (r == kMdlpTicketNotSent) ++C.CNTNotSent;
                if (r == kMdlpTicketNotSent)
                    log->AddStr(QStringLiteral("ID=") + QString::number(id) +
                                QStringLiteral(": не найден отправленный документ, тикет оставлен без изменений"));
                else
                    log->AddStr(QStringLiteral("ID=") + QString::number(id) + QStringLiteral(": выполнено с результатом: ") +
                                QString::number(r) + QStringLiteral(": ") + resultWord(r, QStringLiteral("тикет не обработан")));
            } catch (const EAbort&) {
                throw;
            } catch (const Exception& e) {
                // One bad ticket does not end the pass: it is shown, logged and counted, and the
                // loop goes on.
                if (OnError) OnError(e.Message(), QStringLiteral("Ошибка при обработке тикета для документа с ID = ") + QString::number(id));
                log->AddStr(QStringLiteral("ID=") + QString::number(id) + QStringLiteral(": ошибка: ") + e.Message());
                ++C.CNTBadDoc;
            }
            if (WF) {
                // Integer percentage: ticket 3 of 8 gives 37. The division is reached from inside
                // the loop, so rows is not empty.
                WF->SetProgressBarPosition(n * 100 / rows.size());
                const TDateTime now = Now();
                // 1.0 / 86400 of a day is one second, so the text changes at most about once a
                // second. The start value 0 lets the first ticket through, and the second
                // condition makes sure the final numbers appear.
                if (now - lastText >= 1.0 / 86400 || n == rows.size()) {
                    lastText = now;
                    QString t = QStringLiteral("Тикеты: ") + QString::number(C.CNTTOTAL) + QStringLiteral(" из ") +
                                QString::number(rows.size()) + QStringLiteral(", принято: ") + QString::number(C.CNT);
                    if (C.CNTBadDoc > 0) t += QStringLiteral(", ошибок: ") + QString::number(C.CNTBadDoc);
                    t += C.NotSentText();
                    if (C.Skipped() > 0) t += QStringLiteral(", пропуск: ") + QString::number(C.Skipped());
                    WF->SetAdvancedText(t);
                }
            }
        }
        log->AddStr(QStringLiteral("Всего: ") + QString::number(C.CNTTOTAL) + QStringLiteral(", обработано: ") +
                    QString::number(C.CNT) + QStringLiteral(", ошибок: ") + QString::number(C.CNTBadDoc) +
                    QStringLiteral(", не найден отправленный документ: ") + QString::number(C.CNTNotSent) +
                    QStringLiteral(", пропуск: ") + QString::number(C.Skipped()));
    } catch (const EAbort& e) {
        // Logged, then rethrown without a prefix, because a stop is not reported as an error.
        if (log) log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
        throw;
    } catch (const Exception& e) {
        if (log) log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
        mdlpout::RaisePrefixed(e, QStringLiteral("Ошибка в ParseOutcomeTickets: "));
    }
}

QString TMdlpPassCounts::NotSentText() const
{
    // Starts with its own comma and is empty at zero, so callers can append it to a line of
    // counters without a test.
    return CNTNotSent > 0 ? QStringLiteral(", не найден отправленный документ: ") + QString::number(CNTNotSent) : QString();
}

// A result of 0 is logged as skipped through resultWord and does not count as a bad document.
int TMdlpTickets::ParseOutcomeDoc(int64_t) { return 0; }

void TMdlpTickets::ParseOutcomeDocs(int64_t ID_ORG, bool CheckAllDocs, TDateTime DateStart, TWaitHandle* WF,
                                    TMdlpPassCounts& C)
{
    // Follows the frame of ParseOutcomeTickets: lock first, then log, with row errors kept inside
    // the loop.
    C = TMdlpPassCounts();
    const QString name = QStringLiteral("ParseOutcomeDocs");
    std::unique_ptr<TLogFile> log;
    try {
        mdlpout::TBuildLock lock(m_db, name, QStringLiteral("Операция уже проводится"));
        log = std::make_unique<TLogFile>(name, int64_t(10000000));
        log->AddStr(QStringLiteral("ID_ORG=") + QString::number(ID_ORG));
        TLkParams p;
        // No outgoing document kind is parsed yet: the list names none.
        const QString sql = QStringLiteral("select ID from mdlp_outcome_docs where doc_type in ('?\?\?') and document_data is not null ") +
                            (CheckAllDocs ? QString() : QStringLiteral(" and regdt_processed is null")) +
                            QStringLiteral(" and document_id is not null and date_mdlp is not null and regdt_ignore is null") +
                            passFilter(ID_ORG, DateStart, p);
        const QList<int64_t> rows = ids(m_db, sql, p);
        // Set to the full selection at once, unlike in ParseOutcomeTickets, so after a stop the
        // total still shows all selected rows.
        C.CNTTOTAL = rows.size();
        for (const int64_t id : rows) {
            mdlpout::CheckPassStop(WF);
            // Counts documents tried, including those that then fail, so CNT and CNTBadDoc overlap
            // here.
            ++C.CNT;
            try {
                const int r = ParseOutcomeDoc(id);
                if (r > 1) ++C.CNTBadDoc;
                log->AddStr(QStringLiteral("ID=") + QString::number(id) + QStringLiteral(": выполнено с результатом: ") +
                            QString::number(r) + QStringLiteral(": ") + resultWord(r, QStringLiteral("пропущено")));
            } catch (const EAbort&) {
                throw;
            } catch (const Exception& e) {
                if (OnError) OnError(e.Message(), QStringLiteral("Ошибка при обработке документа с ID = ") + QString::number(id));
                log->AddStr(QStringLiteral("ID=") + QString::number(id) + QStringLiteral(": ошибка: ") + e.Message());
                ++C.CNTBadDoc;
            }
            if (WF) WF->SetProgressBarPosition(C.CNT * 100 / rows.size());
        }
        log->AddStr(QStringLiteral("Всего: ") + QString::number(C.CNTTOTAL) + QStringLiteral(",обработано: ") +
                    QString::number(C.CNT) + QStringLiteral(", ошибок: ") + QString::number(C.CNTBadDoc));
    } catch (const EAbort& e) {
        if (log) log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
        throw;
    } catch (const Exception& e) {
        if (log) log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
        mdlpout::RaisePrefixed(e, QStringLiteral("Ошибка в ParseOutcomeDocs: "));
    }
}

// ---------------------------------------------------------------- user forms

TDateTime MdlpTicketsDefaultStart(TDateTime Today)
{
    // Goes back six calendar months and drops the time of day. A day the target month lacks
    // becomes its last day: 31 August leads to the end of February.
    return QDateToDateTime(DateTimeToQDate(Today).addMonths(-6));
}

// Runs a pass over all organisations and turns each Exception into a report, so the caller can
// display the result without handlers of its own. Outcome is not set on success and relies on the
// default in TMdlpPassReport.
TMdlpPassReport RunOutcomeTickets(TMdlpTickets& T, bool CheckAll, TDateTime DateStart, TWaitHandle* WF)
{
    TMdlpPassReport r;
    // Reads r.Counts when it is called, not when it is defined, so the handlers get the numbers
    // reached at the moment of the exception.
    const auto counts = [&r] {
        return QStringLiteral("Тикетов: ") + QString::number(r.Counts.CNTTOTAL) + QStringLiteral(", обработано: ") +
               QString::number(r.Counts.CNT) + QStringLiteral(", ошибки: ") + QString::number(r.Counts.CNTBadDoc) +
               r.Counts.NotSentText() +
               QStringLiteral(", пропущено: ") + QString::number(r.Counts.Skipped());
    };
    try {
        T.ParseOutcomeTickets(0, CheckAll, DateStart, WF, r.Counts);
        r.Header = QStringLiteral("Обработка исходящих тикетов завершена");
        r.Message = counts();
    } catch (const EAbort&) {
        r.Outcome = mpoStopped;
        r.Header = QStringLiteral("Операция остановлена пользователем");
        r.Message = counts();
    } catch (const ELockParam& e) {
        // The lock was not obtained, so no ticket was handled and no counters are shown. This
        // handler must stand before the one for Exception, which would otherwise report an error.
        r.Outcome = mpoLocked;
        r.Header = QStringLiteral(" ");
        r.Message = e.Message();
    } catch (const Exception& e) {
        r.Outcome = mpoError;
        r.Header = QStringLiteral("Ошибка обработки исходящих тикетов");
        r.Message = e.Message() + kMdlpTicketsCRLF + counts();
    }
    return r;
}

// Same scheme as RunOutcomeTickets, with the counter CNT alone shown when the pass is stopped.
TMdlpPassReport RunOutcomeDocs(TMdlpTickets& T, bool CheckAll, TDateTime DateStart, TWaitHandle* WF)
{
    TMdlpPassReport r;
    const auto done = [&r] { return QStringLiteral("Обработано: ") + QString::number(r.Counts.CNT); };
    try {
        T.ParseOutcomeDocs(0, CheckAll, DateStart, WF, r.Counts);
        r.Header = QStringLiteral(" ");
        r.Message = QStringLiteral("Обработка исходящих документов завершена") + kMdlpTicketsCRLF + done() + QStringLiteral(" из ") +
                    QString::number(r.Counts.CNTTOTAL) + QStringLiteral(", ошибок: ") + QString::number(r.Counts.CNTBadDoc);
    } catch (const EAbort&) {
        r.Outcome = mpoStopped;
        r.Header = QStringLiteral(" ");
        r.Message = QStringLiteral("Операция остановлена пользователем") + kMdlpTicketsCRLF + done();
    } catch (const ELockParam& e) {
        r.Outcome = mpoLocked;
        r.Header = QStringLiteral(" ");
        r.Message = e.Message();
    } catch (const Exception& e) {
        r.Outcome = mpoError;
        // Here the number done goes under the header, and the message carries the error text
        // alone.
        r.Header = QStringLiteral("Ошибка обработки исходящих документов") + kMdlpTicketsCRLF + done();
        r.Message = e.Message();
    }
    return r;
}

void ShowMdlpPassReport(const TMdlpPassReport& R)
{
    switch (R.Outcome) {
    case mpoSuccess: CreateHintI(R.Message, R.Header); break;
    // A stop and a refused lock share the warning form, since neither means that a pass failed.
    case mpoStopped:
    case mpoLocked: CreateHintW(R.Message, R.Header); break;
    case mpoError: CreateHintE(R.Message, R.Header); break;
    }
}
