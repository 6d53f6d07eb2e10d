// The readers of the ministry's cells and the register list's conditions.
#include "registries/ProducerReestr.h"

#include <gtest/gtest.h>

// Three text readers and builders of the producer register are checked in memory. The first takes
// a companies text apart into four pairs of name and country, the second splits a registration
// cell into date and order number, and the third turns a filter record into SQL macros and their
// parameter values. The filter test calls its function twice on the same element, because a later
// call also has to undo what an earlier one set.
TEST(RegistryCompanies, CasesOfTheCompanyText) {
    struct Case {
        const char* Text;
        const char *Owner, *OwnerCountry, *Producer, *ProducerCountry, *Packer, *PackerCountry, *Control, *ControlCountry;
    };
    // Semicolons separate the parts, and within a part " - " separates roles, name and country. In
    // the first text "ВЛ., ПР." names two roles, so Альфа becomes both owner and producer, while
    // "УП." gives Бета as the packer. A hyphen without blanks, as in "Гамма-Фарм", belongs to the
    // name.
    const Case cases[] = {
        {"ВЛ., ПР. - ООО Альфа - Россия; УП. - ООО Бета - Россия", "ООО Альфа", "Россия", "ООО Альфа", "Россия",
         "ООО Бета", "Россия", "", ""},
        // One part without roles: the owner, and the producer taken from it.
        {"АО Гамма-Фарм - Россия", "АО Гамма-Фарм", "Россия", "АО Гамма-Фарм", "Россия", "", "", "", ""},
        // The secondary packer fills nothing.
        {"ВТОР.УП. - ООО Дельта - Россия", "", "", "", "", "", "", "", ""},
        // Parts without roles by position; the country after a comma, stripped of non-letters.
        {"Фирма А, Германия.; Фирма Б - Франция; Фирма В - Италия; Фирма Г - (Индия)", "Фирма А", "Германия",
         "Фирма Б", "Франция", "Фирма В", "Италия", "Фирма Г", "Индия"},
        {"ПЕРВ.УП., ВЫП.К. - ЗАО Эпсилон - Беларусь", "", "", "", "", "ЗАО Эпсилон", "Беларусь", "ЗАО Эпсилон",
         "Беларусь"},
        {"", "", "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TRegistryCompanies r = ParseRegistryCompanies(QString::fromUtf8(c.Text));
        EXPECT_EQ(r.Owner, QString::fromUtf8(c.Owner));
        EXPECT_EQ(r.OwnerCountry, QString::fromUtf8(c.OwnerCountry));
        EXPECT_EQ(r.Producer, QString::fromUtf8(c.Producer));
        EXPECT_EQ(r.ProducerCountry, QString::fromUtf8(c.ProducerCountry));
        EXPECT_EQ(r.Packer, QString::fromUtf8(c.Packer));
        EXPECT_EQ(r.PackerCountry, QString::fromUtf8(c.PackerCountry));
        EXPECT_EQ(r.IssuingControl, QString::fromUtf8(c.Control));
        EXPECT_EQ(r.IssuingControlCountry, QString::fromUtf8(c.ControlCountry));
    }
}

TEST(RegistryCompanies, RegistrationCell) {
    QString date, order;
    // The blanks around the cell and the brackets around the order number are dropped.
    SplitRegistryDecision(QStringLiteral(" 12.03.2019 (1234/20-19) "), date, order);
    EXPECT_EQ(date, QStringLiteral("12.03.2019"));
    EXPECT_EQ(order, QStringLiteral("1234/20-19"));
    SplitRegistryDecision(QStringLiteral("12.03.2019"), date, order);
    // Without brackets the order becomes the fixed text "?-", not an empty one, and the same holds
    // for an empty cell.
    EXPECT_EQ(order, QStringLiteral("?-"));
    // The date still holds 12.03.2019 from the call before, so the empty result shows that it is
    // overwritten.
    SplitRegistryDecision(QString(), date, order);
    EXPECT_EQ(date, QString());
    EXPECT_EQ(order, QStringLiteral("?-"));
}

TEST(ProducerReestrFilter, MacrosOfEachPair) {
    Tk5RefElementProducerReestr e;
    TProducerReestrFilter f;
    // Each field has two macros, and the Like flag chooses between them. Here " 460 " is trimmed,
    // goes into the "barcode1" macro with "like" and is bound as "%460%", while the exact macro
    // stays empty.
    f.Barcode = QStringLiteral(" 460 ");
    f.BarcodeLike = true;
    // With no Like flag the comparison is an equality on upper(a.mnn), so the bound value has to
    // be upper-cased too or it would never match.
    f.Mnn = QStringLiteral("парацетамол");
    f.Producer = QStringLiteral("   ");
    f.LastPricesOnly = true;
    SetProducerReestrFilterMacros(&e, f);
    EXPECT_EQ(e.GetParamMacro(QStringLiteral("barcode_filter")), QString());
    EXPECT_EQ(e.GetParamMacro(QStringLiteral("barcode1_filter")), QStringLiteral("(a.barcode like :barcode1_filter_value)"));
    EXPECT_EQ(e.GetParam(QStringLiteral("barcode1_filter_value")).ToString(), QStringLiteral("%460%"));
    EXPECT_EQ(e.GetParamMacro(QStringLiteral("mnn_filter")), QStringLiteral("(upper(a.mnn) = :mnn_filter_value)"));
    EXPECT_EQ(e.GetParam(QStringLiteral("mnn_filter_value")).ToString(), QStringLiteral("ПАРАЦЕТАМОЛ"));
    // Blanks only filter nothing.
    EXPECT_EQ(e.GetParamMacro(QStringLiteral("producer_filter")), QString());
    EXPECT_EQ(e.GetParamMacro(QStringLiteral("producer1_filter")), QString());
    // This switch takes no value from the user, so only a fragment of its condition is checked.
    EXPECT_TRUE(e.GetParamMacro(QStringLiteral("last_barcodes_filter")).contains(QStringLiteral("place_cap = a.place_cap")));
    // Clearing the edits drops the macros set before.
    SetProducerReestrFilterMacros(&e, TProducerReestrFilter());
    for (const char* m : {"barcode1_filter", "mnn_filter", "last_barcodes_filter"})
        EXPECT_EQ(e.GetParamMacro(QString::fromLatin1(m)), QString()) << m;
}
