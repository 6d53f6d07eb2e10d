// The automatic registration of a list of rejected series on the demo shop:
// counts and the alert, a second run adds nothing, re-registration gives the
// same links, a missing list, and a failing row keeps the rows before it.
#include "registries/RegistryThread.h"
#include "registries/dbtests/RegistriesDbFixture.h"

namespace {

class RegistryThreadDbTest : public RegistriesDbTest {
protected:
    // Adds one rejected-series row and returns the id that the database gave it. The commit comes
    // before the return because other transactions cannot see the row until then.
    static int64_t Series(const QString& Name, const QString& Producer, const QString& Country, const QString& Seria)
    {
        // The new row needs a letter to refer to, and any existing one will do, so the test data
        // must already hold at least one.
        const int64_t letter = Id(QStringLiteral("select id from bad_s_letters rows 1"));
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("insert into bad_series (id_bad_s_letters, name, name_producers, name_countries, seria) "
                                "values (:l, :n, :p, :c, :s) returning id"));
        q.SetParam(0, Variant(letter));
        q.SetParam(1, Variant(Name));
        q.SetParam(2, Variant(Producer));
        q.SetParam(3, Variant(Country));
        q.SetParam(4, Variant(Seria));
        q.ExecQuery();
        const int64_t id = q.FieldValue(0).ToInt64();
        tr.Commit();
        return id;
    }
    // Turns the stored links into one comparable string of id:goods/producer/country parts. Series
    // 7 with goods 3, producer 4 and country 5 gives "7:3/4/5". The sort by all three columns
    // makes two calls comparable whatever order the rows were stored in, and a series without
    // links adds nothing.
    static QString Links(const QList<qint64>& IDs)
    {
        QStringList out;
        for (qint64 id : IDs) {
            TFbTransaction tr(nullptr, DB());
            tr.StartTransaction();
            TFbQuery q(nullptr, &tr);
            q.SetSQL(QStringLiteral("select id_goods, id_producers, id_countries from bad_series_reg where id_bad_series = :id "
                                    "order by 1, 2, 3"));
            q.SetParam(0, Variant(int64_t(id)));
            q.ExecQuery();
            for (; !q.Eof(); q.Next())
                out << QString::number(id) + QStringLiteral(":") + q.FieldValue(0).ToString() + QStringLiteral("/") +
                           q.FieldValue(1).ToString() + QStringLiteral("/") + q.FieldValue(2).ToString();
            tr.Commit();
        }
        return out.join(QLatin1Char(' '));
    }
    // Runs the registration over the list and returns the number of links it counted. Without
    // Error the run must succeed. A caller that passes Error gets the message instead and has to
    // check it.
    int Run(const QList<qint64>& IDs, bool ReReg, const TRegistryStatements& St = BadSeriesRegistryStatements(),
            QString* Error = nullptr, qint64* Last = nullptr)
    {
        auto th = std::make_unique<TMyRegistryThread>(St, ReReg);
        th->SetIDs(IDs);
        const QString e = RunThread(th.get());
        if (Error) *Error = e;
        else EXPECT_TRUE(e.isEmpty()) << e.toStdString();
        if (Last) *Last = th->LastID();
        EXPECT_EQ(th->ReturnData(), nullptr);  // its own copy is gone
        return th->Registered();
    }
};

}  // namespace

// The second series names goods that do not exist, so the list mixes a row that can match with one
// made not to. The count of the first run is the yardstick for the later runs.
TEST_F(RegistryThreadDbTest, RegistersOnceAndReRegistersTheSameLinks)
{
    const QList<qint64> ids = {Series(QStringLiteral("Но-шпа 40мг таб N24"), QStringLiteral("Хиноин"), QStringLiteral("Венгрия"),
                                      QStringLiteral("NS5521")),
                               Series(QStringLiteral("Товар, которого нет"), QString(), QString(), QStringLiteral("X1"))};
    const int first = Run(ids, false);
    EXPECT_GT(first, 0);
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_TRUE(hints.last().startsWith(QStringLiteral("Автоматическая регистрации реестра|Операция перерегистрации по "
                                                       "открытому списку завершена за ")))
        << hints.last().toStdString();
    EXPECT_TRUE(hints.last().endsWith(QStringLiteral("с.\rЗарегистрировано позиций: ") + QString::number(first)));
    const QString links = Links(ids);
    EXPECT_FALSE(links.isEmpty());

    EXPECT_EQ(Run(ids, false), 0);  // every link exists already
    EXPECT_TRUE(hints.last().endsWith(QStringLiteral("Зарегистрировано позиций: 0")));
    EXPECT_EQ(Links(ids), links);

    // Two passes, because the second one re-registers links that were themselves made by a
    // re-registration. Both must give the full count again, unlike the plain second run, which
    // gives 0.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Run(ids, true), first);
        EXPECT_EQ(Links(ids), links);
    }
}

TEST_F(RegistryThreadDbTest, WithoutListFailsAndFailingRowKeepsTheRowsBefore)
{
    {
        auto th = std::make_unique<TMyRegistryThread>(BadSeriesRegistryStatements(), false);
        EXPECT_EQ(RunThread(th.get()), QStringLiteral("Не указан набор данных для анализа"));
        EXPECT_EQ(th->Registered(), 0);
    }
    // Drops the messages of the run without a list, since hints.first() below must belong to the
    // run with the failing row.
    hints.clear();
    const QList<qint64> ids = {Series(QStringLiteral("Но-шпа 40мг таб N24"), QStringLiteral("Хиноин"), QStringLiteral("Венгрия"),
                                      QStringLiteral("F1")),
                               Series(QStringLiteral("Но-шпа 40мг таб N24"), QStringLiteral("Хиноин"), QStringLiteral("Венгрия"),
                                      QStringLiteral("F2"))};
    // The second row fails (division by zero inside the call).
    TRegistryStatements st = BadSeriesRegistryStatements();
    // For the first id the divisor is 1, so x.i reaches the procedure unchanged. For ids[1] the
    // divisor is 0 and the statement raises an error. The text stops after the comma of the first
    // argument, so it is not a complete statement by itself.
    st.Register = QStringLiteral("select result_count from (select cast(:id as bigint) as i from rdb$database) x "
                                 "cross join register_bad_series(x.i / iif(x.i = ") +
                  QString::number(ids[1]) + QStringLiteral(", 0, 1),");
    QString error;
    qint64 last = 0;
    const int n = Run(ids, false, st, &error, &last);
    EXPECT_FALSE(error.isEmpty());
    // LastID names the row that failed, not the last one that succeeded.
    EXPECT_EQ(last, ids[1]);
    EXPECT_GT(n, 0);
    EXPECT_FALSE(Links({ids[0]}).isEmpty());  // committed
    EXPECT_TRUE(Links({ids[1]}).isEmpty());
    ASSERT_FALSE(hints.isEmpty());
    EXPECT_TRUE(hints.first().endsWith(QStringLiteral("Зарегистрировано позиций: ") + QString::number(n)));
}
