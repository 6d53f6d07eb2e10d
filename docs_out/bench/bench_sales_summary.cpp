// bench_sales_summary: the summary of sold goods ("Ведомость реализации
// товаров") on the scale shop.
//
//   bench_sales_summary [--db <database>] [--scale <factor>] [--days N]
//
// Without --db a database is made in a temporary folder from the schema, the
// demo shop and the scale volume times <factor> (default 1: 10,000,000 sold
// rows). The sales of the last N days (default 30) are summed:
//   - without detail, and with the storage and batch detail, by the summary's
//     thread into its local table with the ABC fields and its totals, until
//     its end handler has run;
//   - by the same SQL fetched bare through our Firebird layer into a dataset;
//   - by isql-fb running the same SQL (values written in) inside a count and
//     a sum, less an empty run (its start and attachment).
// Each best of three. Printed: the times and ours / bare (goal: at most 1.2 x)
// and ours / isql-fb. Then "ABC" over the rows of the summary without detail
// beside the same three passes over the values in plain arrays (goal: at most
// 20 x).
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/bench/BenchWait.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "datamodule/ValueLists.h"
#include "db/DBThread.h"
#include "datamodule/bench/ScaleBench.h"
#include "db/FbClient.h"
#include "db/demo/BenchTimes.h"
#include "db/demo/DemoData.h"
#include "db/demo/ScaleBenchArgs.h"
#include "docs_out/OutSummaryABC.h"
#include "docs_out/OutSummaryGoodsQuery.h"
#include "goods/PricingRules.h"
#include "goods/Summary.h"
#include "settings/AppIniFile.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// The statement with its parameters written in as literals, for isql-fb.
QString WithValues(const TOutSummaryGoodsSQL& Q)
{
    QString sql = Q.Text();
    QStringList names = Q.Params.keys();
    // Longer names first, so that ":p_mindate" is not taken for a prefix of another.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& n : names) {
        const Variant& v = Q.Params.value(n);
        QString literal;
        switch (v.Type()) {
        case VarType::DateTime:
            literal = QStringLiteral("cast('%1' as date)").arg(DateTimeToQDate(v.ToDateTime()).toString(Qt::ISODate));
            break;
        case VarType::String:
        case VarType::AnsiString:
            literal = QLatin1Char('\'') + v.ToString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            break;
        case VarType::Null:
        case VarType::Empty:
            literal = QStringLiteral("null");
            break;
        default:
            literal = v.ToString();
        }
        sql.replace(QRegularExpression(QLatin1Char(':') + QRegularExpression::escape(n) + QStringLiteral("\\b"),
                                       QRegularExpression::CaseInsensitiveOption),
                    literal);
    }
    return sql;
}

// The three passes of the analysis over plain arrays: totals, weighted
// shares, running totals in the order of the coefficients with the classes.
void PlainABC(const std::vector<double>& Qty, const std::vector<double>& Sum, const std::vector<double>& Margin,
              const TABCWeights& W, const TABCCoeffs& C, std::vector<double>& Full, std::vector<double>& Running,
              std::vector<QString>& Classes)
{
    const size_t n = Qty.size();
    double tq = 0, ts = 0, tm = 0;
    for (size_t i = 0; i < n; ++i) {
        tq += Qty[i];
        ts += Sum[i];
        tm += Margin[i];
    }
    Full.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        Full[i] = (tq != 0 ? std::max(Qty[i], 0.0) / tq * 100 * W.Amount : 0) +
                  (ts != 0 ? std::max(Sum[i], 0.0) / ts * 100 * W.Summ : 0) +
                  (tm != 0 ? std::max(Margin[i], 0.0) / tm * 100 * W.Margin : 0);
    std::vector<size_t> idx(n);
    std::iota(idx.begin(), idx.end(), size_t(0));
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return Full[a] > Full[b]; });
    Running.assign(n, 0);
    Classes.assign(n, QString());
    double running = 0;
    for (size_t i : idx) {
        running += Full[i];
        Running[i] = running;
        Classes[i] = GetABCVAlue(Qty[i], running, C);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int days = 30;
    return RunScaleBench(argc, argv, "bench_sales_summary", 1.0, {{"days", &days}}, [&](TScaleBenchRun& Run) {
        QString& path = Run.Path;
        QTemporaryDir& dir = Run.Dir;
        TScaleDataModule& dm = *Run.DM;
        TFbDatabase* db = Run.DB;

        const TDateTime today = DateOf(Now());
        TOutSummaryGoodsFilter plain;
        plain.MinDate = today - days;
        plain.MaxDate = today;
        TOutSummaryGoodsFilter detailed = plain;
        detailed.Detail[sdSklad] = detailed.Detail[sdKart] = true;
        const struct {
            const char* Name;
            TOutSummaryGoodsFilter Filter;
        } cases[] = {{"без детализации", plain}, {"склады и партии", detailed}};

        struct Result {
            int Rows = 0, BareRows = 0;
            double Sales = 0, Ours = 0, Bare = 0, Theirs = 0;
            QString Sql, TheirAnswer;
        };
        std::vector<Result> results;
        std::unique_ptr<TClientDataSet> plainRows;
        for (const auto& c : cases) {
            const TOutSummaryGoodsSQL Q = BuildOutSummaryGoodsSQL(c.Filter, TPricingRules());
            Result r;
            r.Sql = WithValues(Q);
            // 1. The summary's thread, until its end handler has run.
            r.Ours = BestOf3Ms([&] {
                auto table = std::make_unique<TClientDataSet>();
                TSummary totals;
                bool done = false;
                QString error;
                auto* th = new TOutSummaryGoodsThread(true);
                th->SetReturnData(table.get());
                th->AddABCFields();
                th->SetQuery(Q, c.Filter.IDLists);
                th->OnTerminate = [&](TDBThread* t) {
                    error = t->ExceptionMessage();
                    static_cast<TOutSummaryGoodsThread*>(t)->Summary()->AssignTo(totals);
                    table->First();
                    done = true;
                };
                th->Start();
                BenchWaitUntil([&] { return done; }, "конец ведомости");
                if (!error.isEmpty()) throw Exception(error);
                r.Rows = table->RecordCount();
                r.Sales = totals.GetSummaryOut().ToDouble();
                if (!plainRows) plainRows = std::move(table);
            });
            // 2. The same SQL read bare into a dataset.
            QStringList names;
            TVariantDynArray values;
            for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) {
                names << it.key();
                values.push_back(it.value());
            }
            r.Bare = BestOf3Ms([&] {
                TClientDataSet t;
                dm->Statements().ReadQueryByName(&t, Q.Text(), names, values);
                r.BareRows = t.RecordCount();
            });
            std::printf("%s: строк %d (голый запрос %d); Open до конца обработчика %.0f мс; голый запрос %.0f мс\n", c.Name,
                        r.Rows, r.BareRows, r.Ours, r.Bare);
            std::fflush(stdout);
            results.push_back(r);
        }

        // ABC over the rows of the summary without detail.
        TClientDataSet* t = plainRows.get();
        const TABCWeights w;
        const TABCCoeffs coeffs;
        const double abc = BestOf3Ms([&] { RunOutSummaryABC(t, w, coeffs); });
        std::vector<double> qty, sum, margin, full, running;
        std::vector<QString> classes;
        for (t->First(); !t->Eof(); t->Next()) {
            const auto value = [t](const char* n) {
                TField* f = t->FieldByName(QString::fromLatin1(n));
                return f->IsNull() ? 0.0 : f->AsFloat();
            };
            qty.push_back(value("QUANTITY_DBL"));
            sum.push_back(value("SUMMARY"));
            margin.push_back(value("SUMMARY_MARGIN"));
        }
        const double arrays = BestOf3Ms([&] { PlainABC(qty, sum, margin, w, coeffs, full, running, classes); });
        const int abcRows = t->RecordCount();
        plainRows.reset();

        // 3. isql-fb running the same statements inside a count and a sum, on
        // the database we no longer hold.
        dm->Disconnect();
        db->Close();
        CloseIdleAttachments();
        for (Result& r : results)
            r.Theirs = IsqlBestOf3Ms(path,
                                     QStringLiteral("set list on;\nselect count(*) as groups, sum(SUMMARY) as summary from (\n") +
                                         r.Sql + QStringLiteral("\n) x;\n"),
                                     dir.path(), r.TheirAnswer);

        std::printf("Ведомость реализации за %d дн. (%s)\n", days, qPrintable(path));
        for (size_t i = 0; i < results.size(); ++i) {
            const Result& r = results[i];
            std::printf("%s: строк %d (голый запрос %d), сумма %.2f\n", cases[i].Name, r.Rows, r.BareRows, r.Sales);
            std::printf("  Open до конца обработчика %.0f мс; голый запрос %.0f мс; isql-fb %.0f мс [%s]\n", r.Ours, r.Bare,
                        r.Theirs, qPrintable(r.TheirAnswer));
            std::printf("  наш/голый = %.2f (цель <= 1.2); наш/isql = %.2f\n", r.Ours / std::max(1.0, r.Bare),
                        r.Theirs > 0 ? r.Ours / r.Theirs : 0.0);
        }
        std::printf("ABC по %d строкам: %.1f мс; те же три прохода по массивам %.2f мс; отношение %.1f (цель <= 20)\n",
                    abcRows, abc, arrays, abc / std::max(0.001, arrays));
    });
}
