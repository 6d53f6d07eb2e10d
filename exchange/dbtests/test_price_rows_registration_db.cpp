// The registration of price-list rows through the background thread: a row
// whose names find exactly one goods item is registered, an ambiguous or
// unknown one is left; the alert carries the procedure's count; a list of
// rows limits the run; the script procedure and its defaults; the outcome
// agrees with the goods matcher run by isql-fb itself.
#include "core/Exceptions.h"
#include "db/DBThread.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "exchange/PriceRowsRegistration.h"
#include "scripting/MyFastScript.h"
#include "settings/Rights.h"
#include "exchange/dbtests/PriceLoaderTesting.h"
#include "core/tests/TestEvents.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

class PriceRowsRegistrationTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        RegisterPriceRowsRegistration();
        Exec(U("insert into orgs (id, name, is_in_orgs) values (801, 'Поставщик 1', 1)"));
        Exec(U("insert into orgs (id, name, is_in_orgs) values (802, 'Поставщик 2', 1)"));
        Exec(U("insert into prices_headers (id, id_orgs) values (811, 801)"));
        Exec(U("insert into prices_headers (id, id_orgs) values (812, 802)"));
        Exec(U("insert into goods (id, name) values (821, 'Уникумин таб 10мг N20')"));
        Exec(U("insert into goods (id, name) values (822, 'Двойнин р-р 5мл')"));
        Exec(U("insert into goods (id, name) values (823, 'Двойнин р-р 5мл')"));
    }

protected:
    void SetUp() override
    {
        Exec(QStringLiteral("delete from prices_rows"));
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Header.trimmed() + QStringLiteral("|") + Msg;
            return nullptr;
        });
    }
    void TearDown() override { SetHintHandler(nullptr); }

    static int64_t Row(int64_t Header, const QString& Name)
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("insert into prices_rows (id_prices_headers, name_original, price) values (:h, :n, 10) returning id"));
        q.SetParam(0, Variant(Header));
        q.SetParam(1, Variant(Name));
        q.ExecQuery();
        const int64_t id = q.FieldValue(0).ToInt64();
        q.Close();
        tr.Commit();
        return id;
    }
    static Variant Goods(int64_t Row)
    {
        return DM()->QueryValue(QStringLiteral("select id_goods from prices_rows where id = :id"), {Variant(Row)});
    }
    // Waits (bounded) for the thread's closing alert.
    QString WaitAlert()
    {
        QElapsedTimer t;
        t.start();
        const int before = hints.size();
        while (t.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            for (int i = before; i < hints.size(); ++i)
                if (hints[i].startsWith(U("Регистрация строк в прайс-листах|")) || hints[i].startsWith(U("Произошла")))
                    return hints[i];
            if (hints.size() > before && t.elapsed() > 2000) return hints.last();
        }
        return QStringLiteral("timeout");
    }
    QString Start(bool Total, const QList<qint64>& IDs, int64_t Org, int64_t Header, int Step = 50)
    {
        hints.clear();
        EXPECT_NE(StartAutoRegisterPriceRows(Total, IDs, Step, Org, Header), nullptr);
        return WaitAlert();
    }
    QStringList hints;
};

TEST_F(PriceRowsRegistrationTest, OneMatchRegisteredTwoOrNoneLeft)
{
    const int64_t one = Row(811, U("Уникумин таб 10мг N20"));
    const int64_t two = Row(811, U("Двойнин р-р 5мл"));
    const int64_t none = Row(811, U("Нет такого товара"));
    const int64_t other = Row(812, U("Уникумин таб 10мг N20"));
    EXPECT_EQ(Start(false, {}, 0, 811), U("Регистрация строк в прайс-листах|Обработано: 3 Зарегистрировано: 1"));
    EXPECT_EQ(Goods(one).ToInt64(), 821);
    EXPECT_TRUE(Goods(two).IsNull());
    EXPECT_TRUE(Goods(none).IsNull());
    EXPECT_TRUE(Goods(other).IsNull());  // another header's row
    // By supplier: only its header's rows are taken.
    EXPECT_EQ(Start(false, {}, 802, 0), U("Регистрация строк в прайс-листах|Обработано: 1 Зарегистрировано: 1"));
    EXPECT_EQ(Goods(other).ToInt64(), 821);
}

TEST_F(PriceRowsRegistrationTest, ListLimitsTheRunAndStepGivesProgressLines)
{
    QList<qint64> rows;
    for (int i = 0; i < 7; ++i) rows << Row(811, U("Уникумин таб 10мг N20"));
    const int64_t outside = Row(811, U("Уникумин таб 10мг N20"));
    // Three rows of a list, a progress line every two rows: the last line is the total.
    EXPECT_EQ(Start(false, rows.mid(0, 3), 0, 0, 2), U("Регистрация строк в прайс-листах|Обработано: 3 Зарегистрировано: 3"));
    EXPECT_EQ(Goods(rows[2]).ToInt64(), 821);
    EXPECT_TRUE(Goods(rows[3]).IsNull());
    EXPECT_TRUE(Goods(outside).IsNull());
    // All price lists of all suppliers.
    EXPECT_EQ(Start(false, {}, 0, 0), U("Регистрация строк в прайс-листах|Обработано: 5 Зарегистрировано: 5"));
    EXPECT_EQ(Goods(outside).ToInt64(), 821);
}

TEST_F(PriceRowsRegistrationTest, ScriptProcedureAndRights)
{
    const int64_t a = Row(811, U("Уникумин таб 10мг N20"));
    const int64_t b = Row(812, U("Уникумин таб 10мг N20"));
    // The call without arguments registers every list of every supplier;
    // Register_Total 2 counts as set.
    for (const QString& call : {U("StartAutoRegisterPriceRows;"), U("StartAutoRegisterPriceRows(811, 0, 2);")}) {
        Exec(QStringLiteral("update prices_rows set id_goods = null"));
        hints.clear();
        TMyFastScript s;
        s.Lines = QStringList{QStringLiteral("begin"), call, QStringLiteral("end.")};
        ASSERT_TRUE(s.Compile()) << s.ErrorMsg.toStdString();
        s.Execute();
        ASSERT_TRUE(s.ErrorMsg.isEmpty()) << s.ErrorMsg.toStdString();
        EXPECT_EQ(WaitAlert(), U("Регистрация строк в прайс-листах|Обработано: 2 Зарегистрировано: 2")) << call.toStdString();
        EXPECT_EQ(Goods(a).ToInt64(), 821);
        EXPECT_EQ(Goods(b).ToInt64(), 821);
    }
    TAccessRightInfo info;
    ASSERT_TRUE(FindAccessRight(QStringLiteral("PRICESIN:AUTOREGISTERPRICESIN"), info));
    EXPECT_EQ(info.Caption, U("Сводный прайс-лист"));
    EXPECT_EQ(info.Order, -100);
    ASSERT_TRUE(FindAccessRight(QStringLiteral("PRICESIN"), info));
    EXPECT_TRUE(info.DefaultValue);
}

// The same rows registered as the goods matcher, run by isql-fb on its own,
// finds them: exactly one goods item, and only then.
TEST_F(PriceRowsRegistrationTest, AgreesWithTheMatcherRunByIsql)
{
    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty() || TestServer::Enabled()) GTEST_SKIP() << "no isql-fb";
    const QStringList names = {U("Уникумин таб 10мг N20"), U("Двойнин р-р 5мл"), U("Нет такого товара")};
    QList<int64_t> rows;
    for (const QString& n : names) rows << Row(811, n);
    Start(false, {}, 0, 811);
    QString sql = QStringLiteral("set heading off;\n");
    for (const QString& n : names)
        sql += QStringLiteral("select count(*) from find_id_goods_all('%1', null, null, null, null);\n").arg(n);
    // The embedded engine lets one process at a time open the file.
    DB()->Close();
    dm()->FibDB()->Close();
    dm()->UIBDB()->Close();
    CloseIdleAttachments();  // the registration's background run left one warm
    TTestProcess p;
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), Database()->Path()});
    ASSERT_TRUE(p.waitForStarted(kTestEventWaitMs));
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(60000);
    DB()->Open();
    dm()->FibDB()->Open();
    dm()->UIBDB()->Open();
    ASSERT_TRUE(finished);
    const QStringList counts = QString::fromUtf8(p.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                                    Qt::SkipEmptyParts);
    ASSERT_EQ(counts.size(), names.size()) << p.readAllStandardError().toStdString();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(!Goods(rows[i]).IsNull(), counts[i].toInt() == 1) << names[i].toStdString() << " " << counts[i].toStdString();
}
}  // namespace
