// The rounding of sale prices in a pricing run, for every rounding mode of
// the markup dialog, up and not up, checked against Python's decimal module
// with the steps read from the modes' captions.
#include "core/MathUtils.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoicePricing.h"
#include "docs_in/tests/PythonRounding.h"
#include "core/tests/TestEvents.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

TEST(InInvoicePriceRounding, EveryModeMatchesPythonDecimal)
{
    // Several values sit on both sides of a round amount, such as 9.99 and 10.00 or 499.99 and
    // 500.00, where a step that depends on the price could change.
    const QStringList prices = {QStringLiteral("0.01"),  QStringLiteral("4.99"),   QStringLiteral("9.99"),
                                QStringLiteral("10.00"), QStringLiteral("12.345"), QStringLiteral("29.99"),
                                QStringLiteral("30.01"), QStringLiteral("49.99"),  QStringLiteral("50.00"),
                                QStringLiteral("99.95"), QStringLiteral("100.00"), QStringLiteral("123.4567"),
                                QStringLiteral("499.99"), QStringLiteral("500.00"), QStringLiteral("1234.5678")};
    // The script and the loops below both count to 14, so a mode added to the captions has to be
    // added there too.
    ASSERT_EQ(RoundingMoneyCaptions().size(), 14);
    // PythonRoundingModes() has to supply sys, D and the three-argument round used here. Each
    // price prints one line of 28 values, with mode m and flag up at index m * 2 + up.
    const QString script = PythonRoundingModes() + QStringLiteral(
        "for line in sys.argv[1:]:\n"
        "    p = D(line)\n"
        "    out = []\n"
        "    for m in range(14):\n"
        "        for up in (0, 1):\n"
        "            out.append(str(round(p, m, up).quantize(D('0.0001'))))\n"
        "    print(' '.join(out))\n");
    TTestProcess py;
    QStringList args{QStringLiteral("-c"), script};
    // After "-c" Python puts these into sys.argv[1:], so the output lines come in the order of
    // prices.
    args << prices;
    py.start(QStringLiteral("python3"), args);
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // A script that fails prints too few lines; its error text is then shown here.
    ASSERT_EQ(lines.size(), prices.size()) << py.readAllStandardError().toStdString();

    TInInvoiceDoc doc;
    TInInvoicePricing run(doc);
    for (int i = 0; i < prices.size(); ++i) {
        const QStringList want = lines[i].split(QLatin1Char(' '));
        ASSERT_EQ(want.size(), 28);
        const Currency price = Currency::FromDouble(prices[i].toDouble());
        for (int m = 0; m < 14; ++m)
            for (int up = 0; up < 2; ++up) {
                // Both settings get the same mode, so the vital and the ordinary price must round
                // alike whichever setting RoundPrice reads.
                doc.ActiveRounding = doc.ActiveRoundingIsLiveneed = m;
                for (const bool live : {false, true}) {
                    const Currency got = run.RoundPrice(price, live, 1, up != 0);
                    // Compared as text with four decimals, the form the script gets from quantize,
                    // so no tolerance hides a difference.
                    EXPECT_EQ(QString::number(got.ToDouble(), 'f', 4), want[m * 2 + up])
                        << prices[i].toStdString() << " mode " << m << " up " << up << " vital " << live;
                }
            }
    }
}
