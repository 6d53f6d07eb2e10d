// Certifying bodies found by the templates of the numbers they issue.
#include "docs_in/InInvoiceCertifiers.h"

#include <gtest/gtest.h>

TEST(InInvoiceCertifiers, FirstMatchingListWinsAndTheStarListIsTheFallback)
{
    const std::vector<TCertifierTemplates> bodies = {
        {3, QStringLiteral("РОСС RU.АЯ46*; ЕАЭС RU С-RU.АЯ46*"), QStringLiteral("ПР-46*")},
        {5, QStringLiteral("*"), QString()},
        {7, QStringLiteral("*"), QStringLiteral("*")},
        {9, QStringLiteral("РОСС RU.ФМ08*;*.Д0007*"), QStringLiteral("ФМ-*")},
    };
    const struct {
        const char* Text;
        bool IsCertificate;
        int64_t Expected;
    } cases[] = {
        {"РОСС RU.АЯ46.Н01234", true, 3},
        {"еаэс ru с-ru.ая46.в.00112", true, 3},  // case is ignored, the second template of the list
        {"РОСС RU.ФМ08.Д00077", true, 9},         // a later body matched before the fallback
        {"ЕАЭС N RU Д-DE.ПХ01", true, 5},         // no list matches: the lowest "*" body
        {"ПР-46/2024", false, 3},
        {"ФМ-115", false, 9},
        {"ЛАБ-1", false, 7},  // the analysis lists have their own fallback
        {"", true, 0},
        {"   ", false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindCertifierByTemplate(QString::fromUtf8(c.Text), c.IsCertificate, bodies), c.Expected) << c.Text;
    // Without a "*" body an unmatched number finds none.
    EXPECT_EQ(FindCertifierByTemplate(QStringLiteral("ЛАБ-1"), false, {bodies[0], bodies[3]}), 0);
}
