// The kinds of match of a batch against the rejected series, as one table of
// cases on the demo shop: series written differently, similar series, the
// later letter, repeals with and without the shop's confirmation, GTIN,
// synonym groups, the name rules of BS_FIND_PERCENT; the captions, the
// batch's stored result, the normal forms kept on update, and the same
// look-ups run by isql-fb.
#include "registries/dbtests/RegistriesDbFixture.h"
#include "core/tests/TestEvents.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Checks the database's own look-up procedures by writing letters, series and registrations
// straight into the tables and asking which series a batch matches. Letter, Row and Reg build the
// data and return or take record ids. Find runs find_in_bad_series and K writes the expected
// answer in the same "kind/series" form, so each case is one string comparison. The db_vars
// settings change what the procedure answers, so a test sets them before the look-ups and puts
// them back to 0 afterwards.
class BadSeriesMatchingDbTest : public RegistriesDbTest {
protected:
    // The texts are placed into the SQL as they are, so a name must not contain an apostrophe. The
    // id is read back as the largest for that name, which gives the newest letter if the name is
    // used twice.
    static int64_t Letter(const char* Name, const char* Date)
    {
        Exec(QStringLiteral("insert into bad_s_letters (name, date_doc) values ('%1', '%2')").arg(QString::fromUtf8(Name), QLatin1String(Date)));
        return Id(QStringLiteral("select max(id) from bad_s_letters where name = ?"), Variant(QString::fromUtf8(Name)));
    }
    // Returns the largest id of the whole table, which is the new row only as long as nothing else
    // inserts series meanwhile. Without a barcode the column is null, not an empty string.
    static int64_t Row(int64_t L, const char* Name, const char* Seria, const char* Barcode = nullptr)
    {
        Exec(QStringLiteral("insert into bad_series (id_bad_s_letters, name, seria, barcode) values (%1, '%2', '%3', %4)")
                 .arg(L)
                 .arg(QString::fromUtf8(Name), QString::fromUtf8(Seria),
                      Barcode ? QStringLiteral("'") + QLatin1String(Barcode) + QStringLiteral("'") : QStringLiteral("null")));
        return Id(QStringLiteral("select max(id) from bad_series"));
    }
    // Ties a series to goods. A producer of 0 is stored as null, meaning goods registered without
    // a producer.
    static void Reg(int64_t S, int64_t Goods, int64_t Producer)
    {
        Exec(QStringLiteral("insert into bad_series_reg (id_bad_series, id_goods, id_producers) values (%1, %2, %3)")
                 .arg(S)
                 .arg(Goods)
                 .arg(Producer ? QString::number(Producer) : QStringLiteral("null")));
    }
    static int64_t Goods(const char* Code) { return Id(QStringLiteral("select id from goods where code = ?"), Variant(QString::fromLatin1(Code))); }
    // "kind/series" of the look-up (its arguments as SQL).
    static QString Find(const QString& Args)
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select result_isbadseria, result_id_bad_series from find_in_bad_series(") + Args + QStringLiteral(")"));
        q.ExecQuery();
        // A look-up without a match still returns a row, with kind 0 and a null series, written
        // here as "0/-".
        const QString r = q.FieldValue(0).ToString() + QStringLiteral("/") + (q.FieldIsNull(1) ? QStringLiteral("-") : q.FieldValue(1).ToString());
        tr.Commit();
        return r;
    }
    // Series 0 stands for "none" and gives the same "-" that Find writes for null.
    static QString K(int Kind, int64_t S) { return QString::number(Kind) + QStringLiteral("/") + (S ? QString::number(S) : QStringLiteral("-")); }
};

}  // namespace

TEST_F(BadSeriesMatchingDbTest, KindsOfMatch)
{
    // Both settings are fixed first because the expected kinds below hold only for these values.
    Exec(QStringLiteral("update db_vars set bs_find_percent = 0, bs_repeal_need_confirm = 0"));
    const int64_t l1 = Letter("М-1", "2021-01-01"), older = Letter("М-старое", "2020-01-01"), newer = Letter("М-новое", "2023-01-01");
    const int64_t g1 = Goods("0101001"), g2 = Goods("0101002"), g3 = Goods("0102001"), g4 = Goods("0102002"), g5 = Goods("0102003");
    const int64_t p1 = Id(QStringLiteral("select min(id) from producers")), p2 = Id(QStringLiteral("select max(id) from producers"));
    // The group cases need a right and a wrong producer; with a single producer in the shop they
    // could not differ.
    ASSERT_NE(p1, p2);

    const int64_t eq = Row(l1, "ЯЯ первый", "АВ123");
    Reg(eq, g1, 0);
    const int64_t withProducer = Row(l1, "ЯЯ второй", "СХ77");
    Reg(withProducer, g2, p1);
    // The same series and barcode under two letters, so that only the letter can decide between
    // them.
    const int64_t a = Row(older, "ЯЯ штрих", "BC1", "4600000000011"), b = Row(newer, "ЯЯ штрих", "BC1", "4600000000011");
    // Stored with 13 digits and looked up below as a GTIN of 14 with a leading zero; the two must
    // be taken as equal.
    const int64_t gtin = Row(l1, "ЯЯ гтин", "GT1", "4601234567890");
    const int64_t repealed = Row(l1, "ЯЯ отмена", "RP1", "4600000000028");
    // A series counts as repealed once it points to a repealing letter.
    Exec(QStringLiteral("update bad_series set id_bad_s_letters_repeal = %1 where id = %2").arg(newer).arg(repealed));
    const int64_t group = Row(l1, "ЯЯ группа", "SY1");
    Reg(group, g3, p2);
    // Only the third goods is registered for SY1. The fourth shares its group number and must be
    // found through it, while the fifth stays outside the group.
    Exec(QStringLiteral("update goods set id_group_bad_series = 77 where id in (%1, %2)").arg(g3).arg(g4));

    // The arguments are goods, producer, series, name, barcode and GTIN. Kinds 1 and 2 are the
    // same series for registered goods, with and without a matching producer; 3 and 4 are the same
    // pair for a merely similar series, such as СХ777 against СХ77. Kind 7 is barcode and series.
    // 'ав-12/3' equals АВ123 because case, dash and slash are ignored.
    const struct {
        QString Args, Want;
    } cases[] = {
        {QStringLiteral("%1, null, 'ав-12/3'").arg(g1), K(2, eq)},               // the same series written differently
        {QStringLiteral("%1, null, 'АВ1234'").arg(g1), K(4, eq)},                // similar, never 1 or 2
        {QStringLiteral("%1, %2, 'сх-77'").arg(g2).arg(p1), K(1, withProducer)},
        {QStringLiteral("%1, %2, 'СХ777'").arg(g2).arg(p1), K(3, withProducer)},
        {QStringLiteral("null, null, 'BC1', 'ЯЯ', '4600000000011'"), K(7, b)},   // the later letter wins
        {QStringLiteral("null, null, 'GT1', 'ЯЯ', null, '04601234567890'"), K(7, gtin)},
        {QStringLiteral("null, null, 'RP1', 'ЯЯ', '4600000000028'"), K(0, 0)},   // repealed, no confirmation needed
        {QStringLiteral("%1, null, 'SY1'").arg(g4), K(2, group)},                // another goods of the group
        {QStringLiteral("%1, %2, 'SY1'").arg(g4).arg(p2), K(1, group)},
        {QStringLiteral("%1, %2, 'SY1'").arg(g4).arg(p1), K(2, group)},          // kind 1 needs the producer too
        {QStringLiteral("%1, null, 'SY1'").arg(g5), K(0, 0)},                    // goods without the group
        {QStringLiteral("null, null, 'АВ123'"), K(0, 0)},                        // neither goods nor name
    };
    for (const auto& c : cases) EXPECT_EQ(Find(c.Args), c.Want) << c.Args.toStdString();
    Q_UNUSED(a);

    // When repeals need the shop's confirmation, a repealed series still
    // rejects until the shop has confirmed its repeal.
    Exec(QStringLiteral("update db_vars set bs_repeal_need_confirm = 1"));
    EXPECT_EQ(Find(QStringLiteral("null, null, 'RP1', 'ЯЯ', '4600000000028'")), K(7, repealed));
    // The shop's confirmation is a row here whose id is that of the series itself.
    Exec(QStringLiteral("insert into bad_series_repeal_check (id) values (%1)").arg(repealed));
    EXPECT_EQ(Find(QStringLiteral("null, null, 'RP1', 'ЯЯ', '4600000000028'")), K(0, 0));
    Exec(QStringLiteral("update db_vars set bs_repeal_need_confirm = 0"));

    // The name rules.
    const int64_t aspirin = Row(l1, "Аспирин кардио таблетки кишечнорастворимые сто", "NP1");
    const int64_t three = Row(l1, "Гексорал спрей флакон", "NP2");
    // With 0 percent the start of the name decides: "Аспирак" fails because its sixth letter
    // differs. Otherwise the percentage gives the number of common words, rounded down: 70% of 5
    // is 3.5, so 3 are needed. 50% of 3 would give 1, but the minimum of 2 applies, so "Гексорал"
    // alone is not enough.
    const struct {
        int Percent;
        const char* Name;
        const char* Seria;
        int64_t Want;
    } names[] = {
        {0, "Аспирин", "NP1", aspirin},                                   // "АСПИРИ" starts the stored name
        {0, "Аспирак", "NP1", 0},
        {70, "Аспирин кардио таблетки банка коробка", "NP1", aspirin},     // 3 of 5 words needed, 3 given
        {70, "Аспирин кардио банка коробка пачка", "NP1", 0},              // 2 of 5
        {50, "Гексорал спрей бутылка", "NP2", three},                      // 2 of 3 (never fewer than 2)
        {50, "Гексорал бутылка банка", "NP2", 0},
    };
    for (const auto& n : names) {
        Exec(QStringLiteral("update db_vars set bs_find_percent = %1").arg(n.Percent));
        // Neither goods nor barcode is passed, so a match can only come from the name, which is
        // kind 6.
        EXPECT_EQ(Find(QStringLiteral("null, null, '%1', '%2'").arg(QLatin1String(n.Seria), QString::fromUtf8(n.Name))),
                  K(n.Want ? 6 : 0, n.Want))
            << n.Percent << " " << n.Name;
    }
    // The isql-fb pass below repeats the first table of cases, so it needs the setting those cases
    // were written for.
    Exec(QStringLiteral("update db_vars set bs_find_percent = 0"));

    // The same look-ups by isql-fb give the same rows (through the server:
    // the embedded engine keeps the file to this process).
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (!isql.isEmpty() && TestServer::Enabled()) {
        // List mode prints each column on a line of its own, name first, which is what the reading
        // loop below relies on.
        QString script = QStringLiteral("set list on;\n");
        QStringList want;
        for (const auto& c : cases) {
            // The null series is turned into 0 so that each answer has a plain number to read.
            script += QStringLiteral("select result_isbadseria as k, coalesce(result_id_bad_series, 0) as s from find_in_bad_series(") +
                      c.Args + QStringLiteral(");\n");
            // Brings the expected text to the script's form: "0/-" becomes "0/0", while "2/15"
            // stays as it is.
            want << c.Want.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/') +
                        (c.Want.endsWith(QLatin1Char('-')) ? QStringLiteral("0") : c.Want.section(QLatin1Char('/'), 1));
        }
        TTestProcess p;
        p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"), TestServer::User(),
                       QStringLiteral("-password"), TestServer::Password(), Database()->ConnectString()});
        p.waitForStarted(kTestEventWaitMs);
        p.write(script.toUtf8());
        // isql-fb reads until its input ends. With the channel left open it would wait for more
        // commands and the test would run into the time limit.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        QStringList got;
        QString kind;
        // Column padding is squeezed to one space and lines that are not a name and a value are
        // skipped. K is printed before S, so the pair is complete when S arrives.
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList f = line.simplified().split(QLatin1Char(' '));
            if (f.size() != 2) continue;
            if (f[0] == QLatin1String("K")) kind = f[1];
            if (f[0] == QLatin1String("S")) got << kind + QLatin1Char('/') + f[1];
        }
        // Comparing the whole lists also catches an answer that is missing or out of order.
        EXPECT_EQ(got, want) << p.readAllStandardError().toStdString();
    }
}

TEST_F(BadSeriesMatchingDbTest, CaptionsSavedResultsAndNormalForms)
{
    // An unknown kind still gives one row, with type 0 and no name, so a caller joining on it does
    // not lose its own row. The argument 0 asks for the full list of 8 kinds.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from get_typename_bs(9)")).ToInt(), 1);
    EXPECT_EQ(Value(QStringLiteral("select result_type from get_typename_bs(9)")).ToInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("select coalesce(result_name, '') from get_typename_bs(9)")).ToString(), QString());
    EXPECT_EQ(Value(QStringLiteral("select count(*) from get_typename_bs(0)")).ToInt(), 8);

    const int64_t l = Letter("С-1", "2022-02-02");
    const int64_t s = Row(l, "ЯЯ сохранение", "SV1");
    const int64_t card = Id(QStringLiteral("select max(id) from cards")), other = Id(QStringLiteral("select min(id) from cards"));
    const QString save = QStringLiteral("select result from save_cards_bs(%1, %2, 2)");
    // The result tells what happened to the stored row: 1 when the match was written, 0 when the
    // same match was already there.
    EXPECT_EQ(Value(save.arg(card).arg(s)).ToInt(), 1);
    EXPECT_EQ(Value(save.arg(card).arg(s)).ToInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("select bs_typename from cards_bs where id_cards = ?"), Variant(card)).ToString(),
              QStringLiteral("Код товара и серия в браке"));
    // Clearing a stored match gives 0 if there was none and -1 if there was one. The first card is
    // therefore emptied beforehand, while the other still holds the match saved above.
    Exec(QStringLiteral("delete from cards_bs where id_cards = %1").arg(other));
    EXPECT_EQ(Value(QStringLiteral("select result from save_cards_bs(%1, null, null)").arg(other)).ToInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("select result from save_cards_bs(%1, null, null)").arg(card)).ToInt(), -1);

    // The update touches only the raw series and name; the normal forms must follow without being
    // set.
    Exec(QStringLiteral("update bad_series set seria = 'xy-1/2', name = 'Новое имя' where id = %1").arg(s));
    EXPECT_EQ(Value(QStringLiteral("select serianorm from bad_series where id = ?"), Variant(s)).ToString(),
              Value(QStringLiteral("select get_normalize_series('xy-1/2') from rdb$database")).ToString());
    // The fixed text backs up the comparison with the function, which would also pass if both were
    // wrong alike. The Latin x and y become the Cyrillic letters that look like them, in capitals,
    // and the dash and slash drop out: xy-1/2 gives ХУ12.
    EXPECT_EQ(Value(QStringLiteral("select serianorm from bad_series where id = ?"), Variant(s)).ToString(), QStringLiteral("ХУ12"));
    EXPECT_EQ(Value(QStringLiteral("select name_norm from bad_series where id = ?"), Variant(s)).ToString(),
              Value(QStringLiteral("select zn_normalize_name('Новое имя', 'GOODS') from rdb$database")).ToString());
}
