// The unattended runs: every mark due for a scheme, grouped by document,
// one builder call per document under the run's named lock, and the batch
// of outgoing documents that runs four of them.
#include "mdlp/MdlpOutDocs.h"
#include "mdlp/MdlpOutDocsImpl.h"

#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/SqlFragments.h"
#include "db/FbClient.h"
#include "mdlp/MdlpClient.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <cmath>
#include <algorithm>
#include <memory>

using namespace mdlpout;

namespace {

// The texts and the few switches in which one run differs from another; RunLoop takes the rest of
// its behaviour from the Find and Call functions passed beside it. Name serves as the lock's name,
// the log's name and part of the error title, so changing it changes all three together.
struct TRunDef {
    QString Name;      // lock and log
    QString Busy;      // the lock's message
    QString DocLog;    // "Документ: "
    QString Done;      // "   - завершено"
    QString ErrTail;   // ", ID док.="
    QString Final;     // "Обработано документов: "
    // Decides what happens to an exception raised outside a single document, such as a refused
    // lock or a failed query: true reports it through OnError and ends the run normally, false
    // lets it reach the caller.
    bool OwnAlert = false;
    // Makes the progress text from the counters; RunLoop calls it after a document, and only when
    // there is a wait handle.
    std::function<QString(const TMdlpRunCounts&)> Wait;
};

QString Counts(const QString& Lead, const TMdlpRunCounts& C, const QString& Of, const QString& Err)
{
    // The order is fixed as done, total, errors; the callers supply only the words between. With
    // CNT 3, CNTTotal 5, cntErr 1 and the final log line's words this gives "Обработано
    // документов: 3 из 5, ошибок: 1".
    return Lead + QString::number(C.CNT) + Of + QString::number(C.CNTTotal) + Err + QString::number(C.cntErr);
}

// A run of documents: the words most runs share ("   - завершено",
// "Обработано документов: ", "N из M, ошибок:") around its own ones.
TRunDef RunDef(const QString& Name, const QString& Busy, const QString& DocLog, const QString& ErrTail,
               const QString& WaitLead, bool OwnAlert)
{
    TRunDef d;
    d.Name = Name;
    d.Busy = Busy;
    d.DocLog = DocLog;
    d.Done = QStringLiteral("   - завершено");
    d.ErrTail = ErrTail;
    d.Final = QStringLiteral("Обработано документов: ");
    d.OwnAlert = OwnAlert;
    // WaitLead is captured by value because the function is called long after RunDef has returned
    // and its argument is gone.
    d.Wait = [WaitLead](const TMdlpRunCounts& c) {
        return Counts(WaitLead, c, QStringLiteral(" из "), QStringLiteral(", ошибок:"));
    };
    return d;
}

// The builder of a run's documents, on the run's clock.
std::unique_ptr<TMdlpOutDocs> Builder(MdlpClient& Client, TFbDatabase* DB, const TMdlpOutSettings& Settings,
                                      const std::function<TDateTime()>& Now)
{
    // A new builder is made for each call, so nothing a builder keeps in itself passes from one
    // document to the next.
    auto b = std::make_unique<TMdlpOutDocs>(Client, DB, Settings);
    b->Now = Now;
    return b;
}

// A candidate mark of a run.
struct TCand {
    // One row of CandidateSQL. The org is the parent organisation of the storage and is 0 when the
    // storage has none; place is the storage's own mdlp_storage_id, and lastDoc the kind of the
    // newest exchange row of the mark.
    int64_t mark = 0, doc = 0, org = 0, storage = 0;
    QString sgtin, box, place, lastDoc;
};

// Exactly one of the two codes is filled: a mark with both or with neither is refused. The outer
// parentheses are part of the text because the runs join it to other conditions with "and", which
// binds tighter than "or".
const char* const kStrict =
    "(coalesce(m.sgtin, '') <> '' and coalesce(m.boxnumber, '') = '' or coalesce(m.boxnumber, '') <> '' and "
    "coalesce(m.sgtin, '') = '')";
// The looser rule: one code is enough and both together are accepted too. Miss then checks the
// sgtin and leaves the box number unread.
const char* const kSgtinOrBox = "(coalesce(m.sgtin, '') <> '' or coalesce(m.boxnumber, '') <> '')";

// The statement of a run's candidates on one side: marks with their invoice,
// storage (s) and counterparty (o), the batch card (c) and reason (d), and
// the kind of the newest exchange row.
QString CandidateSQL(bool Out, const QString& Where)
{
    // The side gives the prefix of the table and column names, so one text serves incoming and
    // outgoing invoices. The batch card hangs on the incoming row: directly for an incoming
    // invoice, through id_in_invoices_rows for an outgoing one. Cards, goods, reasons and
    // counterparties are left joined, so a row lacking them stays unless Where tests their
    // columns. An invoice whose counterparty and storage have the same mdlp_storage_id is left
    // out, and so is one where both are empty. Where must use the aliases m, r, i, s, o, c, g and
    // d.
    const QString side = Side(Out);
    return QStringLiteral("select m.id, m.sgtin, m.boxnumber, r.id_") + side +
           QStringLiteral("_invoices as doc, s.id as storage, coalesce(s.id_parent_org, 0) as org, s.mdlp_storage_id as place, "
                          "(select first 1 io.doc_type from ") +
           side + QStringLiteral("_invoices_marks_io io where io.id_") + side +
           QStringLiteral("_invoices_marks = m.id order by io.document_dt desc nulls last, io.id desc) as last_doc from ") + side +
           QStringLiteral("_invoices_marks m join ") + side + QStringLiteral("_invoices_rows r on r.id = m.id_") + side +
           QStringLiteral("_invoices_rows join ") + side + QStringLiteral("_invoices i on i.id = r.id_") + side +
           QStringLiteral("_invoices join orgs s on s.id = i.id_storage left join orgs o on o.id = i.id_orgs ") +
           (Out ? QStringLiteral("left join in_invoices_rows ir on ir.id = r.id_in_invoices_rows left join cards c on c.id = "
                                 "ir.id_cards ")
                : QStringLiteral("left join cards c on c.id = r.id_cards ")) +
           QStringLiteral("left join goods g on g.id = r.id_goods left join doc_reasons d on d.id = i.id_doc_reasons where ") +
           IDGOODSIsMDLPSQL(QStringLiteral("r.id_goods")) + QStringLiteral(" and coalesce(trim(o.mdlp_storage_id), '') <> "
                                                                           "coalesce(trim(s.mdlp_storage_id), '') and ") +
           Where + QStringLiteral(" order by r.id_") + side + QStringLiteral("_invoices, m.id");
}

QList<TCand> Candidates(TFbDatabase* DB, const QString& SQL, const TLkParams& P)
{
    // The codes are trimmed here because Miss judges them by exact length; a padded box number of
    // 18 digits would otherwise be taken for malformed.
    QList<TCand> out;
    for (const TLkRow& r : LkRows(DB, nullptr, SQL, P)) {
        TCand c;
        c.mark = LkInt64(r["id"]);
        c.doc = LkInt64(r["doc"]);
        c.org = LkInt64(r["org"]);
        c.storage = LkInt64(r["storage"]);
        c.sgtin = LkStr(r["sgtin"]).trimmed();
        c.box = LkStr(r["boxnumber"]).trimmed();
        c.place = LkStr(r["place"]).trimmed();
        c.lastDoc = LkStr(r["last_doc"]).trimmed();
        out << c;
    }
    return out;
}

// The miss rules shared by the runs: no place of the storage, a malformed
// code, or the newest exchange row of one of the given kinds.
bool Miss(const TCand& C, const QStringList& LastKinds)
{
    // True means that the mark is left out. Without a place of the storage there is nothing to
    // name as the participant's side of the operation, so the codes are not even looked at.
    if (C.place.isEmpty()) return true;
    // A filled sgtin must have exactly 27 characters. When it is filled, the box number is not
    // checked at all.
    if (!C.sgtin.isEmpty() && C.sgtin.size() != 27) return true;
    // Reached with an empty sgtin only by a mark that stands for a box: 18 characters, all digits.
    // Two empty codes fail here as well, since the box's length is then 0.
    if (C.sgtin.isEmpty() && !(C.box.size() == 18 && AllDigits(C.box))) return true;
    // A newest exchange row of the run's own kind means that the mark has already been through
    // this run, so listing that kind keeps a repeated run from sending it again.
    return LastKinds.contains(C.lastDoc);
}

// Distinct documents of the kept candidates, in invoice order.
QList<int64_t> Documents(const QList<TCand>& Cands, const QStringList& LastKinds)
{
    // One passing mark is enough to list its invoice, and several give it once. The result holds
    // invoice ids and not marks, so the builder chooses the marks of the document itself. For
    // marks of invoices 7, 5 and 7, all passing, the list is 5, 7.
    QList<int64_t> docs;
    for (const TCand& c : Cands)
        if (!Miss(c, LastKinds) && !docs.contains(c.doc)) docs << c.doc;
    std::sort(docs.begin(), docs.end());
    return docs;
}

// Adds its parameter to P as well as returning the text, so the text must go into the same
// statement that P is passed with.
QString OrgCondition(int64_t ID_ORG, bool OrSelf, TLkParams& P)
{
    // 0 stands for all organisations. The condition that holds for each row keeps the surrounding
    // "and" valid, and no parameter is added because the statement then has no :org.
    if (ID_ORG == 0) return QStringLiteral("1 = 1");
    P.push_back({QStringLiteral("org"), Variant(ID_ORG)});
    // With OrSelf the organisation may itself be the storage; without it only storages directly
    // below the organisation match. The name :org may stand twice in the text though the parameter
    // is added once.
    return OrSelf ? QStringLiteral("(s.id = :org or s.id_parent_org = :org)") : QStringLiteral("s.id_parent_org = :org");
}

}  // namespace

TMdlpAutoRuns::TMdlpAutoRuns(MdlpClient& Client, TFbDatabase* DB, const TMdlpOutSettings& Settings)
    : m_client(Client), m_db(DB), m_settings(Settings)
{
}

// The settings are read once, at construction; a change made in the database afterwards does not
// reach runs already created.
TMdlpAutoRuns::TMdlpAutoRuns(MdlpClient& Client, TFbDatabase* DB)
    : TMdlpAutoRuns(Client, DB, TMdlpOutSettings::FromDatabase(DB))
{
}

namespace {

// The loop every run shares: lock, log, documents, one call each, counters.
void RunLoop(TFbDatabase* DB, const TRunDef& D, TMdlpRunCounts& C, TWaitHandle* WF, QList<int64_t>& Sent,
             const std::function<void(const QString&, const QString&)>& OnWarning,
             const std::function<void(const QString&, const QString&)>& OnError,
             const std::function<QList<int64_t>(TLogFile&)>& Find,
             const std::function<void(int64_t, QString& Tail)>& Call)
{
    // The results of an earlier run are cleared before the lock is asked for, so a run that is
    // refused the lock leaves zero counters and an empty Sent.
    C = TMdlpRunCounts();
    Sent.clear();
    // Declared outside the try block so that the handler below can still write to it. It stays
    // null when taking the lock fails, which is why the handler tests it.
    std::unique_ptr<TLogFile> log;
    try {
        // Taken before Find, so the candidates are read under the lock and the lock is held until
        // the last document is done.
        TBuildLock lock(DB, D.Name, D.Busy, false, true);
        log = std::make_unique<TLogFile>(D.Name, int64_t(10000000));
        // Writes the totals from its destructor, so they reach the log when the loop ends, when it
        // is broken off and when an exception leaves the block. Being declared last it is
        // destroyed first, while the lock is still held and the log exists. It keeps references,
        // so it sees the counters as they are at that moment.
        struct TFinal {
            TLogFile* L;
            const TRunDef& D;
            TMdlpRunCounts& C;
            ~TFinal() { L->AddStr(Counts(D.Final, C, QStringLiteral(" из "), QStringLiteral(", ошибок: "))); }
        } final{log.get(), D, C};
        const QList<int64_t> docs = Find(*log);
        // The total is set before the first call, because the progress text and the share of the
        // bar both use it.
        C.CNTTotal = docs.size();
        for (const int64_t id : docs) {
            log->AddStr(D.DocLog + QString::number(id));
            bool stop = false;
            try {
                // Call may put a remark here; it is added to the document's "done" line in the
                // log.
                QString tail;
                Call(id, tail);
                log->AddStr(D.Done + tail);
                ++C.CNT;
                Sent << id;
            } catch (const EAbort& e) {
                // The handler for EAbort must stand before the one for Exception, which would
                // otherwise take it. The broken-off document counts as an error, the user is
                // warned, and the run ends without throwing, so a caller learns of the stop from
                // the wait handle.
                ++C.cntErr;
                C.Errors << e.Message() + D.ErrTail + QString::number(id);
                log->AddStr(QStringLiteral("Ошибка: ") + e.Message() + D.ErrTail + QString::number(id));
                if (OnWarning) OnWarning(QStringLiteral(" "), QStringLiteral("Операция остановлена пользователем"));
                stop = true;
            } catch (const Exception& e) {
                // Any other failure belongs to this document alone: it is counted, kept in
                // C.Errors with the document's id, and the loop goes on to the next one.
                ++C.cntErr;
                C.Errors << e.Message() + D.ErrTail + QString::number(id);
                log->AddStr(QStringLiteral("Ошибка: ") + e.Message() + D.ErrTail + QString::number(id));
            }
            if (stop) break;
            if (WF) {
                // A stop asked for during a call takes effect here, after the document has been
                // counted, and not in the middle of it.
                if (WF->Stopped()) {
                    log->AddStr(QStringLiteral("Остановлено пользователем"));
                    break;
                }
                // Failed documents move the bar too. The multiplication comes before the division
                // because these are whole numbers: with a maximum of 100, two done of eight give
                // 100 * 2 / 8 = 25, where 2 / 8 first would give 0.
                const int done = C.CNT + C.cntErr;
                WF->SetProgressBarPosition(C.CNTTotal ? WF->ProgressBarMax() * done / C.CNTTotal : 0);
                WF->SetText(D.Wait(C));
                // Asked a second time so that a stop given while the progress was being shown ends
                // the run before the next document starts.
                if (WF->Stopped()) {
                    log->AddStr(QStringLiteral("Остановлено пользователем"));
                    break;
                }
            }
        }
    } catch (const Exception& e) {
        // Only failures outside a document come here: the lock, the log or the search. The totals
        // line has already been written by then if the search had begun.
        if (!D.OwnAlert) throw;
        if (log) log->AddStr(QStringLiteral("Ошибка: ") + e.Message());
        if (OnError) OnError(QStringLiteral("Ошибка выполнения ") + D.Name, e.Message());
    }
}

}  // namespace

// Takes marks of incoming invoices that have no io_status yet and whose sent_type is 1 or empty,
// on marking cards, and leaves out invoice types 1 and 2. Its documents are ordered by turns
// between organisations, unlike the other runs, so a run that is stopped early has served each
// organisation about equally.
void TMdlpAutoRuns::Outcome416Auto(int64_t ID_ORG, TMdlpRunCounts& C, TWaitHandle* WF)
{
    TRunDef d = RunDef(QStringLiteral("MDLPOutcome416Auto"),
                       QStringLiteral("Процедура автогенерации запросов по обратной схеме (416) в данный момент уже "
                                      "выполняется (MDLPOutcome416auto)"),
                       QStringLiteral("Документ: "), QStringLiteral(", ID док.="),
                       QStringLiteral("Запросы обратным акцептом: "), false);
    d.Done = QStringLiteral("   - завершено.");
    RunLoop(m_db, d, C, WF, Sent, OnWarning, OnError,
            [&](TLogFile&) {
                TLkParams p;
                QString where = QString::fromLatin1(kStrict) + QStringLiteral(" and ") + OrgCondition(ID_ORG, true, p) +
                                QStringLiteral(" and (m.sent_type = 1 or m.sent_type is null) and c.ismarking = 1 and "
                                               "m.io_status is null and coalesce(d.invoice_type, 0) not in (1, 2) and "
                                               "m.id_parent is null");
                // 0 turns the date limit off; the sign of a setting does not matter because of
                // std::abs below.
                if (m_settings.Auto416Days != 0) {
                    where += QStringLiteral(" and i.date_doc > :since");
                    // The floor drops the time of day, so the limit is a midnight. At 45000.6 with
                    // 5 days the limit is 44995.0, and an invoice dated exactly 44995 is out while
                    // 44996 is in.
                    const TDateTime today = std::floor(Now ? Now() : ::Now());
                    p.push_back({QStringLiteral("since"), Variant::FromDateTime(today - std::abs(m_settings.Auto416Days))});
                }
                const QList<TCand> cands = Candidates(m_db, CandidateSQL(false, where), p);
                // Round robin over the organisations: the n-th document of
                // every organisation before the (n+1)-th of any.
                QMap<int64_t, QList<int64_t>> byOrg;
                // An invoice comes once per mark in the candidates; this keeps it from being
                // queued, and sent, more than once.
                QSet<int64_t> seen;
                for (const TCand& c : cands) {
                    // An invoice is marked as seen only after one of its marks has passed, so a
                    // bad first mark does not hide a good second one.
                    if (Miss(c, {QStringLiteral("416"), QStringLiteral("702")}) || seen.contains(c.doc)) continue;
                    seen.insert(c.doc);
                    // The key is 0 for storages without a parent organisation; those share one
                    // queue.
                    byOrg[c.org] << c.doc;
                }
                QList<int64_t> docs;
                for (auto& list : byOrg) std::sort(list.begin(), list.end());
                // Pass idx takes the idx-th invoice of each queue that is long enough, queues in
                // ascending order of organisation. With queues 1: 10, 12 and 2: 11 the passes give
                // 10, 11, then 12, and the third pass adds nothing and ends the loop. Without
                // candidates the first pass ends it.
                for (int idx = 0;; ++idx) {
                    bool any = false;
                    for (auto it = byOrg.cbegin(); it != byOrg.cend(); ++it)
                        if (idx < it->size()) {
                            docs << it->at(idx);
                            any = true;
                        }
                    if (!any) break;
                }
                return docs;
            },
            [&](int64_t doc, QString& tail) {
                // The builder reports here how many positions the owner check skipped. They only
                // add a remark to the log; the document still counts as sent.
                int bad = 0;
                Builder(m_client, m_db, m_settings, Now)->Outcome416(doc, true, true, false, true, m_settings.CheckOwner416, bad, 0, WF);
                if (bad > 0) tail = QStringLiteral(" По проверке владельца пропущено позиций: ") + QString::number(bad);
            });
}

// Takes the invoices of type 1, which the 416 and 702 runs leave out, on the side the caller
// names.
void TMdlpAutoRuns::Outcome431Auto(int64_t ID_ORG, TMdlpRunCounts& C, bool IsInInvoices, TWaitHandle* WF)
{
    TRunDef d = RunDef(QStringLiteral("MDLPOutcome431Auto"),
                       QStringLiteral("Процедура автогенерации запросов на перебросы (431) в данный момент уже выполняется"),
                       QStringLiteral("Документ: "), QStringLiteral(", ID док.="), QString(), false);
    // Replaces the function made by RunDef, whose lead was left empty for this reason.
    d.Wait = [](const TMdlpRunCounts& c) {
        return Counts(QStringLiteral("Внутр.перемещения: "), c, QStringLiteral("/"), QStringLiteral(", ош.: "));
    };
    RunLoop(m_db, d, C, WF, Sent, OnWarning, OnError,
            [&](TLogFile&) {
                TLkParams p;
                // The incoming side asks for exactly one code, a marking card and no parent mark;
                // the outgoing side is content with either code. CandidateSQL takes the opposite
                // flag, since its argument means "outgoing".
                QString where = QStringLiteral("d.invoice_type = 1 and m.io_status is null and ") +
                                OrgCondition(ID_ORG, true, p) + QStringLiteral(" and ");
                where += IsInInvoices ? QString::fromLatin1(kStrict) +
                                            QStringLiteral(" and c.ismarking = 1 and m.id_parent is null")
                                      : QString::fromLatin1(kSgtinOrBox);
                return Documents(Candidates(m_db, CandidateSQL(!IsInInvoices, where), p), {QStringLiteral("431")});
            },
            [&](int64_t doc, QString&) {
                Builder(m_client, m_db, m_settings, Now)->Outcome431(doc, IsInInvoices, true, false, false, true, 0, WF);
            });
}

// Answers only for counterparties whose mdlp_auto_answer_to_415 is 1, and for marks with sent_type
// 0 and io_status 1. An invoice without a counterparty drops out through that condition, although
// the join itself would keep it.
void TMdlpAutoRuns::Outcome701InAuto(int64_t ID_ORG, TMdlpRunCounts& C, TWaitHandle* WF)
{
    const TRunDef d = RunDef(QStringLiteral("MDLPOutcome701InAuto"),
                             QStringLiteral("Процедура автогенерации ответов на запросы прямого акцепта (701-415) в "
                                            "данный момент уже выполняется"),
                             QStringLiteral("ID_NAKL: "), QStringLiteral(", ID накладной="),
                             QStringLiteral("Подтверждения прямых акцептов: "), true);
    RunLoop(m_db, d, C, WF, Sent, OnWarning, OnError,
            [&](TLogFile&) {
                TLkParams p;
                const QString where = QString::fromLatin1(kStrict) + QStringLiteral(" and ") + OrgCondition(ID_ORG, false, p) +
                                      QStringLiteral(" and o.mdlp_auto_answer_to_415 = 1 and m.sent_type = 0 and "
                                                     "m.io_status = 1 and m.id_parent is null");
                return Documents(Candidates(m_db, CandidateSQL(false, where), p), {QStringLiteral("701")});
            },
            [&](int64_t doc, QString&) {
                Builder(m_client, m_db, m_settings, Now)->Outcome701In(doc, true, false, true, true, 0, WF);
            });
}

// The outgoing counterpart of Outcome701InAuto: marks with sent_type 1 and io_status 1, one or
// both codes filled, and no flag of the counterparty asked for.
void TMdlpAutoRuns::Outcome701OutAuto(int64_t ID_ORG, bool /*LoadSGTINSBefore*/, TMdlpRunCounts& C, TWaitHandle* WF)
{
    const TRunDef d = RunDef(QStringLiteral("MDLPOutcome701OutAuto"),
                             QStringLiteral("Процедура автогенерации ответов (701) на запросы обратного акцепта (416) "
                                            "в данный момент уже выполняется"),
                             QStringLiteral("ID_NAKL: "), QStringLiteral(", ID накладной="),
                             QStringLiteral("Подтверждения обратных акцептов: "), true);
    RunLoop(m_db, d, C, WF, Sent, OnWarning, OnError,
            [&](TLogFile&) {
                // RunLoop shows its first progress text only after the first document, so the
                // search reports its two stages itself.
                if (WF) WF->SetText(QStringLiteral("Запрос марок для подтверждения"));
                TLkParams p;
                const QString where = QString::fromLatin1(kSgtinOrBox) + QStringLiteral(" and ") +
                                      OrgCondition(ID_ORG, false, p) +
                                      QStringLiteral(" and m.sent_type = 1 and m.io_status = 1");
                const QList<int64_t> docs = Documents(Candidates(m_db, CandidateSQL(true, where), p), {QStringLiteral("701")});
                if (WF) WF->SetText(QStringLiteral("Формирование документов"));
                return docs;
            },
            [&](int64_t doc, QString&) {
                Builder(m_client, m_db, m_settings, Now)->Outcome701Out(doc, true, false, false, true, false, 0, WF);
            });
}

// Follows the 416 run: a mark qualifies only when its newest exchange row, taken by id, is a
// "416". The lengths of the codes and the storage's place are tested in the statement, so Miss is
// not used here. Narcotic and precursor goods are left out.
void TMdlpAutoRuns::Outcome702Auto(int64_t ID_ORG, TDateTime LAST_DT, TMdlpRunCounts& C, TWaitHandle* WF)
{
    const TRunDef d =
        RunDef(QStringLiteral("MDLPOutcome702Auto"),
               QStringLiteral("Процедура автогенерации запросов по схеме (702) в данный момент уже выполняется "
                              "(Outcome702auto)"),
               QStringLiteral("Документ: "), QStringLiteral(", ID док.="),
               QStringLiteral("Запросы акцептом типа \"Уведомление о приемке\" (702): "), false);
    RunLoop(m_db, d, C, WF, Sent, OnWarning, OnError,
            [&](TLogFile&) {
                TLkParams p;
                QString where =
                    QStringLiteral("(char_length(coalesce(m.sgtin, '')) = 27 and coalesce(m.boxnumber, '') = '' or "
                                   "char_length(coalesce(m.boxnumber, '')) = 18 and coalesce(m.sgtin, '') = '') and "
                                   "coalesce(g.isnarcotic, 0) = 0 and coalesce(g.isprecursor, 0) = 0 and ") +
                    OrgCondition(ID_ORG, true, p) +
                    QStringLiteral(" and (m.sent_type = 1 or m.sent_type is null) and c.ismarking = 1 and "
                                   "(m.io_status is null or m.io_status <= 2) and coalesce(trim(s.mdlp_storage_id), '') <> '' "
                                   "and coalesce(d.invoice_type, 0) not in (1, 2) and m.id_parent is null and (select first 1 "
                                   "io.doc_type from in_invoices_marks_io io where io.id_in_invoices_marks = m.id order by "
                                   "io.id desc) = '416'");
                // 0 means no time limit. Otherwise both the newest exchange row and the mark's
                // status must be older than LAST_DT; a mark without a status time passes the
                // second test. The one parameter serves both places in the text, and the builder
                // gets the same limit.
                if (LAST_DT > 0) {
                    where += QStringLiteral(" and (select first 1 io.document_dt from in_invoices_marks_io io where "
                                            "io.id_in_invoices_marks = m.id order by io.id desc) < :last and "
                                            "(m.io_status_dt is null or m.io_status_dt < :last)");
                    p.push_back({QStringLiteral("last"), Variant::FromDateTime(LAST_DT)});
                }
                QList<int64_t> docs;
                for (const TCand& c : Candidates(m_db, CandidateSQL(false, where), p))
                    if (!docs.contains(c.doc)) docs << c.doc;
                std::sort(docs.begin(), docs.end());
                return docs;
            },
            [&](int64_t doc, QString&) {
                Builder(m_client, m_db, m_settings, Now)->Outcome702(doc, true, false, false, true, true, LAST_DT, 3, 0, WF);
            });
}

// Runs over marks instead of invoices: Find returns mark ids, so Sent, the counters and the logged
// ids all speak of boxes. A box with any earlier 912 row is left out, not only one whose newest
// row is a 912.
void TMdlpAutoRuns::Unpack912Auto(int64_t ID_ORG, TMdlpRunCounts& C, TWaitHandle* WF)
{
    TRunDef d = RunDef(QStringLiteral("MDLPUnpack912Auto"),
                       QStringLiteral("Процедура автоматической разукомплектации SSCC (912) в данный момент уже "
                                      "выполняется"),
                       QStringLiteral("ID: "), QStringLiteral(", ID="), QStringLiteral("Разукомплектации: "), true);
    d.Final = QStringLiteral("Отправлено на разукомплектацию: ");
    // Filled by Find and read by Call, both of which hold it by reference; it carries the box
    // number and the organisation that a bare id cannot.
    QHash<int64_t, TCand> boxes;
    RunLoop(m_db, d, C, WF, Sent, OnWarning, OnError,
            [&](TLogFile&) {
                TLkParams p;
                const QString where = QStringLiteral("coalesce(m.boxnumber, '') <> '' and coalesce(m.sgtin, '') = '' and "
                                                     "m.io_status between 5 and 6 and m.id_parent is null and ") +
                                      OrgCondition(ID_ORG, false, p) +
                                      QStringLiteral(" and not exists (select 1 from in_invoices_marks_io io where "
                                                     "io.id_in_invoices_marks = m.id and io.doc_type = '912')");
                QList<int64_t> marks;
                for (const TCand& c : Candidates(m_db, CandidateSQL(false, where), p)) {
                    // The empty list switches off the test of the newest row, since the statement
                    // has already excluded boxes with a 912; place and form are still checked.
                    if (Miss(c, {})) continue;
                    boxes.insert(c.mark, c);
                    marks << c.mark;
                }
                return marks;
            },
            [&](int64_t mark, QString&) {
                const TCand& c = boxes[mark];
                // The parent organisation acts for the storage; a storage without one (org is 0)
                // acts for itself.
                Builder(m_client, m_db, m_settings, Now)->Unpack912(c.org ? c.org : c.storage, c.box, false, 0, WF);
            });
}

// ---------------------------------------------------------------- the batch

QList<TMdlpOutcomeStep> OutcomeDocs(MdlpClient& Client, TFbDatabase* DB, TWaitHandle* WF,
                                    const std::function<void(int Kind, const QString& Text)>& Alert)
{
    // Runs the four steps in a fixed order for all organisations (the argument 0). A failed step
    // does not keep the next from running; a stop by the user ends the batch.
    TLogFile log(QStringLiteral("CheckOutcomeDocs"), int64_t(10000000));
    const TMdlpOutSettings settings = TMdlpOutSettings::FromDatabase(DB);
    TMdlpAutoRuns runs(Client, DB, settings);
    // Passes on what RunLoop reports by itself. The first argument of Alert is the kind: 0 for a
    // finished step, 1 for a warning, 2 for an error.
    runs.OnWarning = [&](const QString&, const QString& Text) {
        if (Alert) Alert(1, Text);
    };
    // Only the two 701 steps come here with a failed lock or search; the 416 and 431 steps throw
    // it instead, and the handler in the loop below logs and reports it.
    runs.OnError = [&](const QString& Title, const QString& Text) {
        log.AddStr(Title + QStringLiteral(": ") + Text);
        if (Alert) Alert(2, Text);
    };
    const QString of = QStringLiteral(" из "), all = QStringLiteral(" из всего: "), err = QStringLiteral(", ошибок: ");
    struct TStepDef {
        QString title, alertLead, alertOf, logLead;
        std::function<void(TMdlpRunCounts&)> call;
    };
    // The functions hold runs, settings and WF by reference, so the list must not outlive this
    // call.
    const QList<TStepDef> steps = {
        {QStringLiteral("Запросы обратным акцептом"), QStringLiteral("Отправка обратных акцептов завершена"), of,
         QStringLiteral("Документов: "), [&](TMdlpRunCounts& c) { runs.Outcome416Auto(0, c, WF); }},
        {QStringLiteral("Внутренние перемещения"), QStringLiteral("Отправка внутренних перемещений завершена"), all,
         QStringLiteral("Документов: "), [&](TMdlpRunCounts& c) { runs.Outcome431Auto(0, c, settings.Default431In, WF); }},
        {QStringLiteral("Подтверждения обратных акцептов"),
         QStringLiteral("Отправка подтверждений обратных акцептов завершена"), all,
         QStringLiteral("Подтверждения обратных акцептов: документов: "),
         [&](TMdlpRunCounts& c) { runs.Outcome701OutAuto(0, true, c, WF); }},
        {QStringLiteral("Подтверждения прямых акцептов"), QStringLiteral("Отправка подтверждений прямых акцептов завершена"),
         all, QStringLiteral("Подтверждения прямых акцептов: документов: "),
         [&](TMdlpRunCounts& c) { runs.Outcome701InAuto(0, c, WF); }},
    };
    QList<TMdlpOutcomeStep> out;
    for (const TStepDef& s : steps) {
        log.AddStr(s.title);
        if (WF) WF->SetAdvancedText(s.title);
        TMdlpOutcomeStep step;
        step.Title = s.title;
        try {
            s.call(step.Counts);
            // RunLoop ends quietly when the user stops it, so the stop is turned into an exception
            // here to be logged and shown by the handler below.
            if (WF && WF->Stopped()) throw EAbort(QStringLiteral("Операция остановлена пользователем"));
        } catch (const EAbort&) {
            log.AddStr(QStringLiteral("Операция остановлена пользователем"));
            if (Alert) Alert(1, QStringLiteral("Операция остановлена пользователем"));
        } catch (const Exception& e) {
            log.AddStr(e.Message());
            if (Alert) Alert(2, e.Message());
        }
        const TMdlpRunCounts& c = step.Counts;
        // Built after failures and stops as well, from whatever the run had counted. Three sent of
        // five with one error read "Документов: 3 из 5, ошибок: 1" under the step's lead.
        step.Alert = s.alertLead + QLatin1Char('\r') + QStringLiteral("Документов: ") + QString::number(c.CNT) + s.alertOf +
                     QString::number(c.CNTTotal) + err + QString::number(c.cntErr);
        // The reason of each failed document on the screen too, one line a
        // document (the run's log keeps them whole).
        for (QString e : c.Errors)
            step.Alert += QLatin1Char('\r') + e.replace(QLatin1String("\r\n"), QLatin1String("; ")).replace(QLatin1Char('\r'), u' ').replace(QLatin1Char('\n'), u' ');
        // A step with failed documents is an error, whatever it sent.
        if (Alert) Alert(c.cntErr > 0 ? 2 : 0, step.Alert);
        log.AddStr(s.logLead + QString::number(c.CNT) + of + QString::number(c.CNTTotal) + err + QString::number(c.cntErr));
        out << step;
        // The second test lets the summary of the stopped step go out first. The exception then
        // leaves the function, so the caller gets no list of steps, only the alerts already given.
        if (WF && WF->Stopped()) throw EAbort(QStringLiteral("Операция остановлена пользователем"));
    }
    return out;
}
