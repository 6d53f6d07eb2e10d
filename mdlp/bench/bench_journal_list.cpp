// bench_journal_list: the list of the incoming MDLP journal as its window
// reads it, over 200,000 documents of 500 organisations written into the
// scale shop.
//
//   bench_journal_list [--db <database>] [--scale <factor>] [--docs <n>] [--orgs <n>] [--plain 0|1]
//
// The organisations (each with a place and a participant id) and the
// documents, whose senders and receivers name them, are written once. Ours:
// the window's list thread (TMDLPIncomeThread: the statement, the text
// columns filled on the thread) into its dataset until its end handler ran,
// the filters as a new window has them but for the date (none); isql-fb: the
// same statement, its output discarded, less its start and attachment. Both
// are measured without the indexes on the organisations' MDLP ids and with
// them (--plain 0: with them only); the ratio ours/isql is printed for each
// (goal <= 1.5).
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/LookupSql.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/bench/BenchDb.h"
#include "mdlp/MdlpJournalViews.h"
#include "mdlp/gui/MdlpJournalForms.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {

void exec(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    LkExec(&db, &tr, sql);
    tr.Commit();
}

void prepare(TFbDatabase& db, int Docs, int Orgs)
{
    if (BenchScalar(db, "select count(*) from mdlp_income_docs where document_id starting with 'bench-'") >= Docs) return;
    std::printf("пишу %d организаций и %d документов...\n", Orgs, Docs);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    exec(db, QStringLiteral("execute block as declare variable n integer = 0; begin\n"
                            "  while (n < %1) do begin\n"
                            "    insert into orgs (name, code, mdlp_storage_id, mdlp_sys_id) values ('МДЛП-контрагент ' || :n,\n"
                            "      'BM' || :n, lpad(:n, 14, '0'), 'sys-bench-' || :n);\n"
                            "    n = n + 1;\n"
                            "  end\n"
                            "end")
                 .arg(Orgs));
    const int64_t head = BenchScalar(db, "select first 1 id from orgs where is_storage = 1 order by id");
    exec(db, QStringLiteral("execute block as declare variable n integer = 0; begin\n"
                            "  while (n < %1) do begin\n"
                            "    insert into mdlp_income_docs (document_id, request_id, date_mdlp, sender, receiver, sender_sys_id,\n"
                            "      receiver_sys_id, doc_type, doc_status, file_uploadtype, doc_version, document_data,\n"
                            "      regdt_processed, result_processed, result_processed_txt, id_orgs)\n"
                            "    values ('bench-' || :n, 'req-' || :n, dateadd(-mod(:n, 700) hour to current_timestamp),\n"
                            "      lpad(mod(:n, %2), 14, '0'), lpad(mod(:n * 7, %2), 14, '0'), 'sys-bench-' || mod(:n, %2),\n"
                            "      'sys-bench-' || mod(:n * 7, %2), iif(mod(:n, 3) = 0, '607', '601'), 'PROCESSED_DOCUMENT', 2,\n"
                            "      '1.35', '<documents/>', iif(mod(:n, 5) = 0, null, current_timestamp), 1,\n"
                            "      'Обработан' || ascii_char(13) || ascii_char(10) || 'без ошибок', %3);\n"
                            "    n = n + 1;\n"
                            "  end\n"
                            "end")
                 .arg(Docs)
                 .arg(Orgs)
                 .arg(head));
    std::printf("записано за %.1f с\n", t.elapsed() / 1000.0);
}

void indexes(TFbDatabase& db, bool On)
{
    for (const char* name : {"ORGS_MDLP_STORAGE_ID", "ORGS_MDLP_SYS_ID"}) {
        const bool have = BenchScalar(db, QStringLiteral("select count(*) from rdb$indices where rdb$index_name = '%1'")
                                              .arg(QLatin1String(name))) > 0;
        const QString column = QLatin1String(name) == QLatin1String("ORGS_MDLP_STORAGE_ID") ? QStringLiteral("MDLP_STORAGE_ID")
                                                                                          : QStringLiteral("MDLP_SYS_ID");
        if (On && !have) exec(db, QStringLiteral("create index %1 on orgs (%2)").arg(QLatin1String(name), column));
        if (!On && have) exec(db, QStringLiteral("drop index %1").arg(QLatin1String(name)));
    }
}

double ours(const TMdlpJournalSQL& Q, int& Rows)
{
    double best = 1e300;
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        TClientDataSet cds;
        bool done = false;
        QString error;
        auto* th = new TMDLPIncomeThread;
        th->DisconnectAfterExecute = true;
        th->SetReturnData(&cds);
        th->AddSQL(Q.SQL);
        for (const auto& p : Q.Params) th->SetParam(p.first, p.second);
        th->OnTerminate = [&](TDBThread* tt) {
            error = tt->ExceptionMessage();
            cds.First();
            done = true;
        };
        th->Start();
        BenchWaitUntil([&] { return done; }, "конец чтения журнала", 30 * 60 * 1000);
        if (!error.isEmpty()) throw Exception(error);
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        Rows = cds.RecordCount();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int docs = 200000, orgs = 500, plain = 1;
    return RunScaleBench(argc, argv, "bench_journal_list", 0.01, {{"docs", &docs}, {"orgs", &orgs}, {"plain", &plain}}, [&](TScaleBenchRun& Run) {
        TFbDatabase* db = Run.DB;
        prepare(*db, docs, orgs);
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        TMdlpJournalFilter f;
        const TMdlpJournalSQL q = BuildMdlpJournalSQL(f);
        const QString script = Run.Dir.filePath(QStringLiteral("journal.sql"));
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("set heading off;\noutput /dev/null;\n" + q.SQL.toUtf8() + ";\n");
        s.close();
        for (bool on : {false, true}) {
            if (!on && !plain) continue;
            indexes(*db, on);
            int rows = 0;
            const double our = ours(q, rows);
            double ref = 0;
            if (!isql.isEmpty()) {
                // isql-fb's embedded engine cannot share the file with ours: ours lets go while it runs.
                Run.DM->FibDB()->Close();
                db->Close();
                CloseIdleAttachments();
                QProcess proc;
                double best = 1e300;
                for (int i = 0; i < 2; ++i) {
                    QElapsedTimer ti;
                    ti.start();
                    proc.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                                      script, Run.Path});
                    BenchWaitProcess(proc, "isql-fb");
                    best = std::min(best, double(ti.nsecsElapsed()) / 1e6);
                }
                ref = std::max(0.001, best - BenchIsqlBaseline(isql, Run.Path, Run.Dir.path()));
                db->Open();
                Run.DM->FibDB()->Open();
            }
            std::printf("%s индексов: строк %d; поток окна до конца обработчика %.0f мс; isql-fb тот же запрос %.0f мс; "
                        "отношение %.2f (цель <= 1.5)\n",
                        on ? "с" : "без", rows, our, ref, ref > 0 ? our / ref : 0.0);
            std::fflush(stdout);
        }
        std::printf("пик памяти: %ld КБ\n", BenchPeakKb());
    });
}
