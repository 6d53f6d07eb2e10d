// The rounding of sale prices in a pricing run, for every rounding mode of
// the markup dialog, up and not up, checked against Python's decimal module
// with the steps read from the modes' captions.
#include "core/MathUtils.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoicePricing.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

TEST(InInvoicePriceRounding, EveryModeMatchesPythonDecimal)
{
    const QStringList prices = {QStringLiteral("0.01"),  QStringLiteral("4.99"),   QStringLiteral("9.99"),
                                QStringLiteral("10.00"), QStringLiteral("12.345"), QStringLiteral("29.99"),
                                QStringLiteral("30.01"), QStringLiteral("49.99"),  QStringLiteral("50.00"),
                                QStringLiteral("99.95"), QStringLiteral("100.00"), QStringLiteral("123.4567"),
                                QStringLiteral("499.99"), QStringLiteral("500.00"), QStringLiteral("1234.5678")};
    ASSERT_EQ(RoundingMoneyCaptions().size(), 14);
    const QString script = QStringLiteral(
        "from decimal import Decimal as D, ROUND_DOWN, ROUND_UP\n"
        "import sys\n"
        "steps = {1:'0.05',2:'0.10',3:'0.50',4:'1',5:'5',6:'10',7:'50',8:'100'}\n"
        "def bands(m, p):\n"
        "    # the captions: '<50р-10к, <100р-50к, иначе-1р' and the like\n"
        "    t = {9:[(50,'0.10'),(100,'0.50')], 10:[(10,'0.05'),(50,'0.10'),(100,'0.50')],\n"
        "         11:[(10,'0.10'),(30,'0.50')], 12:[(50,'0.50')], 13:[(50,'0.10'),(500,'0.50')]}[m]\n"
        "    for limit, step in t:\n"
        "        if p < limit: return D(step)\n"
        "    return D('1')\n"
        "for line in sys.argv[1:]:\n"
        "    p = D(line)\n"
        "    out = []\n"
        "    for m in range(14):\n"
        "        for up in (0, 1):\n"
        "            if m == 0: r = p\n"
        "            else:\n"
        "                s = D(steps[m]) if m <= 8 else bands(m, p)\n"
        "                r = (p / s).to_integral_value(ROUND_UP if up else ROUND_DOWN) * s\n"
        "            out.append(str(r.quantize(D('0.0001'))))\n"
        "    print(' '.join(out))\n");
    QProcess py;
    QStringList args{QStringLiteral("-c"), script};
    args << prices;
    py.start(QStringLiteral("python3"), args);
    ASSERT_TRUE(py.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), prices.size()) << py.readAllStandardError().toStdString();

    TInInvoiceDoc doc;
    TInInvoicePricing run(doc);
    for (int i = 0; i < prices.size(); ++i) {
        const QStringList want = lines[i].split(QLatin1Char(' '));
        ASSERT_EQ(want.size(), 28);
        const Currency price = Currency::FromDouble(prices[i].toDouble());
        for (int m = 0; m < 14; ++m)
            for (int up = 0; up < 2; ++up) {
                doc.ActiveRounding = doc.ActiveRoundingIsLiveneed = m;
                for (const bool live : {false, true}) {
                    const Currency got = run.RoundPrice(price, live, 1, up != 0);
                    EXPECT_EQ(QString::number(got.ToDouble(), 'f', 4), want[m * 2 + up])
                        << prices[i].toStdString() << " mode " << m << " up " << up << " vital " << live;
                }
            }
    }
}
