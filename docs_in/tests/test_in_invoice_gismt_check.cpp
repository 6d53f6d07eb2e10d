// "ГИС ?" of an incoming invoice against a scripted service: batches of at
// most 100 codes through the local module or the online servers, the remarks
// read from the published answer fields of the mark check (errorCode,
// message, isBlocked, expireDate, found, valid, verified, sold), the token
// refused, a stop between batches and a failure that keeps earlier results.
#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "docs_in/InInvoiceGisMTCheck.h"

#include <gtest/gtest.h>

namespace {
// Every record starts with the checked flag at 1 and the remark "old", so a test can tell a record
// the check has rewritten from one it has only reset.
std::unique_ptr<TClientDataSet> marks(int Count)
{
    auto m = std::make_unique<TClientDataSet>();
    m->FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftInteger);
    m->FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    m->FieldDefs.Add(QStringLiteral("GISMT_CHECKED"), ftSmallint);
    m->FieldDefs.Add(QStringLiteral("GISMT_CHECK_INFO"), ftString, 1000);
    m->CreateDataSet();
    // A hundred marks share one IDPRIMARY: marks 0 to 99 belong to row 1, 100 to 199 to row 2, and
    // mark 249 to row 3.
    for (int i = 0; i < Count; ++i)
        m->AppendRecord({Variant(1 + i / 100), Variant(QStringLiteral("MARK-%1").arg(i)), Variant(1),
                         Variant(QStringLiteral("old"))});
    return m;
}

// Answers every code "found"; the codes named in Bad get the given members.
struct Service {
    // Sizes of the answered batches. Its length is also the zero-based number of the batch being
    // asked, which FailOn and StopAfter are compared with.
    QList<int> Batches;
    QStringList Log, Waits;
    QHash<QString, QList<QPair<QString, QString>>> Bad;
    int FailOn = -1;  // the batch that fails
    // Stopped() turns true once more than this many batches have been answered; -1 switches the
    // stop off.
    int StopAfter = -1;
    void answer(const QStringList& Codes, TStringList& R)
    {
        // Thrown before the batch is recorded, so a failed request leaves no entry in Batches.
        if (Batches.size() == FailOn) throw Exception(QStringLiteral("HTTP 500"));
        Batches << int(Codes.size());
        // The index restarts at 0 in each batch: MARK-100 is answered as mark0 of the second
        // batch, so the caller has to map answers back by position within the batch or by cis.
        for (int i = 0; i < Codes.size(); ++i) {
            const QString p = QStringLiteral("mark%1.").arg(i);
            // String members carry their quotes, as in raw JSON, while booleans and numbers are
            // given bare; the values in Bad follow the same form.
            R.SetValues(p + QStringLiteral("cis"), QLatin1Char('"') + Codes[i] + QLatin1Char('"'));
            // A code listed in Bad gets no default "found". MARK-1 has no such member at all and
            // still must not be reported as not found: an absent field gives no remark.
            if (!Bad.contains(Codes[i])) R.SetValues(p + QStringLiteral("found"), QStringLiteral("true"));
            for (const auto& kv : Bad.value(Codes[i])) R.SetValues(p + kv.first, kv.second);
        }
    }
    // The lambdas capture this, so the Service has to outlive the host it returns. Only the
    // address decides the route: a filled one leads to QueryESM, an empty one to CheckHosts and
    // QueryOnline.
    TGisMTCheckHost host(bool Esm)
    {
        TGisMTCheckHost H;
        H.ESMAddress = [Esm] { return Esm ? QStringLiteral("127.0.0.1:1") : QString(); };
        H.Token = [](int64_t) { return QStringLiteral("tok"); };
        H.CheckHosts = [this](const QString& T) { Log << QStringLiteral("hosts ") + T; };
        H.QueryOnline = [this](const QString& T, const QStringList& C, TStringList& R) {
            Log << QStringLiteral("online ") + T;
            answer(C, R);
        };
        H.QueryESM = [this](const QStringList& C, TStringList& R) {
            Log << QStringLiteral("esm");
            answer(C, R);
        };
        H.ErrorMessage = [](int C) { return QStringLiteral("text of %1").arg(C); };
        // With StopAfter = 1 this is false while the second request is being prepared (1 > 1) and
        // true as soon as it is answered (2 > 1).
        H.Stopped = [this] { return StopAfter >= 0 && Batches.size() > StopAfter; };
        H.WaitText = [this](const QString& T) { Waits << T; };
        H.RowName = [](int P) { return QStringLiteral("Товар %1").arg(P); };
        return H;
    }
};

// Reads by zero-based position and moves the set's cursor, so it depends on the check leaving the
// records in their order.
QString info(TClientDataSet& M, int I)
{
    M.First();
    M.MoveBy(I);
    return M.FieldByName(QStringLiteral("GISMT_CHECK_INFO"))->AsString();
}
bool checked(TClientDataSet& M, int I)
{
    M.First();
    M.MoveBy(I);
    return M.FieldByName(QStringLiteral("GISMT_CHECKED"))->AsInteger() == 1;
}
}  // namespace

TEST(InInvoiceGisMTCheck, TwoHundredFiftyMarksGoInBatchesOf100ByEitherRoute)
{
    // Both routes must cut the marks alike; only the calls and the wait texts may differ.
    for (const bool esm : {true, false}) {
        auto m = marks(250);
        Service s;
        const TGisMTCheckResult r = CheckMarksGisMT(*m, 7, s.host(esm));
        EXPECT_EQ(r.End, TGisMTCheckResult::Done);
        EXPECT_EQ(s.Batches, (QList<int>{100, 100, 50})) << esm;
        EXPECT_EQ(r.Codes, 250);
        EXPECT_EQ(r.WithRemarks, 0);
        // Mark 249 is the last of the short third batch, so a lost remainder would show here.
        EXPECT_TRUE(checked(*m, 249));
        EXPECT_TRUE(info(*m, 0).isEmpty());  // the old remark cleared
        if (esm) {
            // One entry for each batch and nothing else: the local route never checks the server
            // list.
            EXPECT_EQ(s.Log, QStringList(3, QStringLiteral("esm")));
            EXPECT_EQ(s.Waits.first(), QStringLiteral("запрос статуса марок в ТС ПИОТ"));
        } else {
            // The servers are checked before the first query, with the same token. Only the first
            // two entries are compared.
            EXPECT_EQ(s.Log.mid(0, 2), (QStringList{QStringLiteral("hosts tok"), QStringLiteral("online tok")}));
            EXPECT_EQ(s.Waits.mid(0, 3), (QStringList{QStringLiteral("запрос токена"), QStringLiteral("проверка списка серверов..."),
                                                      QStringLiteral("запрос статуса марок")}));
        }
    }
}

TEST(InInvoiceGisMTCheck, EachAnswerFieldGivesItsRemark)
{
    auto m = marks(5);
    Service s;
    // Two failing fields in one answer must give two remarks, joined in the column by a comma and
    // a space.
    s.Bad[QStringLiteral("MARK-0")] = {{QStringLiteral("found"), QStringLiteral("false")}, {QStringLiteral("valid"), QStringLiteral("false")}};
    s.Bad[QStringLiteral("MARK-1")] = {{QStringLiteral("expireDate"), QStringLiteral("\"2020-03-01T00:00:00.000Z\"")}};
    s.Bad[QStringLiteral("MARK-2")] = {{QStringLiteral("errorCode"), QStringLiteral("5")},
                                       {QStringLiteral("message"), QStringLiteral("\"КМ не прошел проверку\"")},
                                       {QStringLiteral("isBlocked"), QStringLiteral("true")},
                                       {QStringLiteral("verified"), QStringLiteral("false")},
                                       {QStringLiteral("sold"), QStringLiteral("true")}};
    // A future expiry date, a zero error code and an empty message say nothing.
    s.Bad[QStringLiteral("MARK-3")] = {{QStringLiteral("expireDate"), QStringLiteral("\"2999-01-01\"")},
                                       {QStringLiteral("errorCode"), QStringLiteral("0")},
                                       {QStringLiteral("message"), QStringLiteral("\"\"")}};
    const TGisMTCheckResult r = CheckMarksGisMT(*m, 7, s.host(true));
    // In the column the remarks are joined by ", "; the report below puts each on its own line
    // ended by CRLF.
    EXPECT_EQ(info(*m, 0), QStringLiteral("Код не найден в базе данных, Структура не валидная"));
    EXPECT_EQ(info(*m, 1), QStringLiteral("Просрочено:  срок годности: 2020-03-01T00:00:00.000Z"));
    // The error remark takes its wording from the host's ErrorMessage, here "text of 5", while the
    // service's own message follows as a separate remark without its JSON quotes.
    EXPECT_EQ(info(*m, 2), QStringLiteral(" : Ошибка проверки: 5: text of 5, Сообщение об ошибке: КМ не прошел проверку, "
                                          "Продажа заблокирована, Проверка крипто-подписи завершилась с ошибкой, Товар выведен из оборота"));
    EXPECT_TRUE(info(*m, 3).isEmpty());
    EXPECT_TRUE(checked(*m, 3));
    // MARK-0, MARK-1 and MARK-2 count; MARK-3 and MARK-4 end with no remark. Codes are counted
    // here, not single remarks.
    EXPECT_EQ(r.WithRemarks, 3);
    // All five marks belong to row 1, so its name is printed once, above the first code. Codes
    // without remarks are left out.
    EXPECT_EQ(r.Report, QStringLiteral("Товар 1:\r\nКИЗ: MARK-0\r\nКод не найден в базе данных\r\nСтруктура не валидная\r\n"
                                       "КИЗ: MARK-1\r\nПросрочено:  срок годности: 2020-03-01T00:00:00.000Z\r\n"
                                       "КИЗ: MARK-2\r\n : Ошибка проверки: 5: text of 5\r\nСообщение об ошибке: КМ не прошел проверку\r\n"
                                       "Продажа заблокирована\r\nПроверка крипто-подписи завершилась с ошибкой\r\nТовар выведен из оборота\r\n"));
}

TEST(InInvoiceGisMTCheck, NoTokenAStopAndAFailureKeepTheFinishedBatches)
{
    {
        auto m = marks(3);
        Service s;
        TGisMTCheckHost h = s.host(false);
        // An empty token ends the check before any request is sent.
        h.Token = [](int64_t) { return QString(); };
        EXPECT_EQ(CheckMarksGisMT(*m, 7, h).End, TGisMTCheckResult::NoToken);
        EXPECT_TRUE(s.Batches.isEmpty());
        // The flag was 1 in the fixture, so it has been reset even though nothing was asked.
        EXPECT_FALSE(checked(*m, 0));
    }
    {
        auto m = marks(250);
        Service s;
        // The stop asked during the second request: its answer is dropped.
        s.StopAfter = 1;
        EXPECT_EQ(CheckMarksGisMT(*m, 7, s.host(true)).End, TGisMTCheckResult::Stopped);
        EXPECT_EQ(s.Batches, (QList<int>{100, 100}));
        // Mark 99 closes the first batch and mark 100 opens the second, so this pair shows exactly
        // where the saved results end.
        EXPECT_TRUE(checked(*m, 99));
        EXPECT_FALSE(checked(*m, 100));
    }
    {
        auto m = marks(250);
        Service s;
        // Zero-based: the first batch is answered and the second one throws.
        s.FailOn = 1;
        // The exception reaches the caller, so no result is returned; what was finished can be
        // read only from the data set.
        EXPECT_THROW(CheckMarksGisMT(*m, 7, s.host(true)), Exception);
        EXPECT_TRUE(checked(*m, 99));
        EXPECT_FALSE(checked(*m, 100));
    }
    // Marks without a code, or none at all.
    TClientDataSet none;
    none.FieldDefs.Add(QStringLiteral("IDPRIMARY"), ftInteger);
    none.FieldDefs.Add(QStringLiteral("BARCODE"), ftString, 200);
    none.FieldDefs.Add(QStringLiteral("GISMT_CHECKED"), ftSmallint);
    none.FieldDefs.Add(QStringLiteral("GISMT_CHECK_INFO"), ftString, 1000);
    none.CreateDataSet();
    Service s;
    // An empty set and a set whose marks all lack a code end differently: NoMarks here, NoCodes
    // after the record with a null BARCODE is added.
    EXPECT_EQ(CheckMarksGisMT(none, 7, s.host(true)).End, TGisMTCheckResult::NoMarks);
    none.AppendRecord({Variant(1), Variant::Null(), Variant::Null(), Variant::Null()});
    EXPECT_EQ(CheckMarksGisMT(none, 7, s.host(true)).End, TGisMTCheckResult::NoCodes);
}
