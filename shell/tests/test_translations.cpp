// Qt's own dialogs and buttons speak Russian whatever the machine's locale.
#include "ShellTestApp.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLocale>
#include <QPushButton>

TEST(QtTranslations, StandardButtonsAreRussianWhateverTheLocale)
{
    EnsureShellApp();
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(LoadQtRussianTranslations());
    EXPECT_TRUE(LoadQtRussianTranslations());  // a second call adds nothing
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                         QDialogButtonBox::No | QDialogButtonBox::Close);
    // Without the "&" of the keyboard mnemonic.
    auto text = [&](QDialogButtonBox::StandardButton b) { return box.button(b)->text().remove(QLatin1Char('&')); };
    EXPECT_EQ(text(QDialogButtonBox::Cancel), QStringLiteral("Отмена"));
    EXPECT_EQ(text(QDialogButtonBox::Yes), QStringLiteral("Да"));
    EXPECT_EQ(text(QDialogButtonBox::No), QStringLiteral("Нет"));
    EXPECT_EQ(text(QDialogButtonBox::Close), QStringLiteral("Закрыть"));
    // The texts of Qt's dialogs come from the same catalogue.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("File &name:"));
    EXPECT_NE(QCoreApplication::translate("QColorDialog", "&Red:"), QStringLiteral("&Red:"));
    EXPECT_NE(QCoreApplication::translate("QFontDialog", "Font st&yle"), QStringLiteral("Font st&yle"));
    QLocale::setDefault(saved);
}
