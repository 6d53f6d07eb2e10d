// The global "GRIDS" settings round trip, their default colours, and the
// window placement kept in the forms file.
#include "test_grid_app.h"
#include "gridviews/FormSaver.h"
#include "gridviews/GlobalGridSettings.h"
#include "core/IniFile.h"
#include <QGuiApplication>
#include <cstring>
#include <QScreen>
#include <QWidget>

// Checks that the global grid settings survive a trip through an INI section, that the default
// colours are derived as expected, and that a form's placement passes from one instance to the
// next. The settings are a single object shared by the process, so the first test changes it
// through a reference and puts a saved copy back at its end. The placement tests share a fixture
// that points the forms file at a temporary folder. One form, or the test itself, writes the
// section TPlacedForm, and a new form of that class reads it.
TEST(GridGlobalSettings, RoundTripAndDefaultsFromMemory) {
    EnsureGridApp();
    TGlobalGridSettings saved = GlobalGridSettings();
    TGlobalGridSettings& g = GlobalGridSettings();
    g.IsGlobalDrawingStyle = true;
    g.GlobalDrawingStyle = gdsGradient;
    g.GlobalGradientStartColor = 0x112233;
    g.GlobalGradientEndColor = clNone;
    g.GlobalGradientHighlightStartColor = 0x010203;
    g.GlobalGradientHighlightEndColor = clDefault;
    // Plain RGB values are mixed with clNone, clDefault and this one with its top byte set, since
    // a colour must come back whole and not cut to 24 bits.
    g.GlobalHighlightColor = TColor(0xFF00000Du);
    g.GlobalHighlightTextColor = clWhite;
    g.GlobalLineColor = 0xC0C0C0;
    g.GlobalFixedColor = 0xF0F0F0;
    g.GlobalTitleHotTrack = 2;
    g.GlobalAlwaysShowSelection = 1;
    g.GlobalStrippedRows = 3;
    g.GlobalStrippedRowShadowLumi = 20;
    g.IsGlobalFullRowSelectionColor = true;
    g.GlobalFullRowSelectionColor = 0x00FFFF;
    const TGlobalGridSettings written = g;
    TMemIniFile ini;
    WriteGlobalGridSettings(ini);
    for (const char* key : {"IsGlobalDrawingStyle", "GlobalDrawingStyle", "GlobalGradientStartColor",
                            "GlobalGradientEndColor", "GlobalGradientHighlightStartColor",
                            "GlobalGradientHighlightEndColor", "GlobalHighlightColor", "GlobalHighlightTextColor",
                            "GlobalLineColor", "GlobalFixedColor", "GlobalTitleHotTrack", "GlobalAlwaysShowSelection",
                            "GlobalStrippedRows", "GlobalStrippedRowShadowLumi", "IsGlobalFullRowSelectionColor",
                            "GlobalFullRowSelectionColor"})
        EXPECT_TRUE(ini.ValueExists("GRIDS", key)) << key;
    // 536870911 is 0x1FFFFFFF, the value of clNone written in decimal.
    EXPECT_EQ(ini.ReadString("GRIDS", "GlobalGradientEndColor", ""), "536870911");  // colours as decimal

    // Back to the defaults, so that the values checked below can come only from the INI.
    g = TGlobalGridSettings();
    ReadGlobalGridSettings(ini);
    // Compares eight colours as one block, which relies on them lying next to each other in the
    // structure from GlobalGradientStartColor on. A member put among them changes what is
    // compared.
    EXPECT_EQ(std::memcmp(&g.GlobalGradientStartColor, &written.GlobalGradientStartColor, sizeof(TColor) * 8), 0);
    EXPECT_EQ(g.IsGlobalDrawingStyle, true);
    EXPECT_EQ(g.GlobalDrawingStyle, gdsGradient);
    EXPECT_EQ(g.GlobalHighlightColor, TColor(0xFF00000Du));
    EXPECT_EQ(g.GlobalTitleHotTrack, 2);
    EXPECT_EQ(g.GlobalAlwaysShowSelection, 1);
    EXPECT_EQ(g.GlobalStrippedRows, 3);
    EXPECT_EQ(g.GlobalStrippedRowShadowLumi, 20);
    EXPECT_TRUE(g.IsGlobalFullRowSelectionColor);
    EXPECT_EQ(g.GlobalFullRowSelectionColor, 0x00FFFF);

    // Missing keys keep the values in memory.
    TMemIniFile partial;
    partial.WriteString("GRIDS", "GlobalStrippedRows", "5");
    // Only one key is present: the stripe count goes from 3 to 5, while the shadow stays 20 and
    // the fixed colour 0xF0F0F0.
    ReadGlobalGridSettings(partial);
    EXPECT_EQ(g.GlobalStrippedRows, 5);
    EXPECT_EQ(g.GlobalStrippedRowShadowLumi, 20);
    EXPECT_EQ(g.GlobalFixedColor, 0xF0F0F0);
    g = saved;
}

TEST(GridGlobalSettings, DefaultColours) {
    EnsureGridApp();
    EXPECT_EQ(DefaultGradientStartColor(), clWhite);
    EXPECT_EQ(DefaultGradientEndColor(), 0xD7D7D7);
    EXPECT_EQ(ShadeColor(0x102030, -0x20), 0x000010);  // each component kept within 0..255
    EXPECT_EQ(ShadeColor(0xF0E0D0, 0x20), 0xFFFFF0);
    // Taken from the running palette, so the expected shades follow whatever theme the test runs
    // under.
    const TColor hl = FromQColor(QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(DefaultGradientHighlightStartColor(), ShadeColor(hl, 75));
    EXPECT_EQ(DefaultGradientHighlightEndColor(), ShadeColor(hl, 20));
}

namespace {
// Q_OBJECT gives the form a meta-object name of its own, the same as the section the tests read.
// It is also why the .moc file is included at the end.
class TPlacedForm : public QWidget {
    Q_OBJECT
};

class FormSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGridApp();
        // A fatal failure here keeps the test body from running without a folder to write to.
        ASSERT_TRUE(dir.isValid());
        SetFormsIniFileName(dir.filePath("test.Forms.ini"));
    }
    // The temporary folder goes away with the fixture, so the forms file name must not keep
    // pointing into it.
    void TearDown() override { SetFormsIniFileName(QString()); }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(FormSaverTest, SavedOnCloseRestoredAtFirstShow) {
    {
        TPlacedForm f;
        // The starting size differs from the size set before closing, here and in the forms below,
        // so a restored size can't be confused with an initial one.
        f.resize(300, 200);
        new TznFormSaver(&f);
        f.show();
        f.move(40, 50);
        f.resize(410, 320);
        f.close();
    }
    TIniFile ini(FormsIniFileName());
    EXPECT_EQ(ini.ReadInteger("TPlacedForm", "Width", 0), 410);
    EXPECT_EQ(ini.ReadInteger("TPlacedForm", "Height", 0), 320);

    TPlacedForm g;
    g.resize(300, 200);
    new TznFormSaver(&g);
    g.show();
    EXPECT_EQ(g.size(), QSize(410, 320));
    EXPECT_EQ(g.pos(), QPoint(40, 50));

    TPlacedForm posOnly;
    posOnly.resize(300, 200);
    auto* s = new TznFormSaver(&posOnly);
    // Set before show(), because the placement is applied at the first show. The size then stays
    // 300 by 200 and only the position is taken.
    s->RestorePosOnly = true;
    posOnly.show();
    EXPECT_EQ(posOnly.size(), QSize(300, 200));
    EXPECT_EQ(posOnly.pos(), QPoint(40, 50));
}

// A window saved off a screen, partly below or beside it, or larger than
// it, comes back wholly on the screen.
TEST_F(FormSaverTest, WindowSavedOffScreenComesBackOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The second window starts 50 pixels above the bottom edge with a height of 100, so about half
    // of it would hang below the screen. The third does the same to the right, and the last is
    // larger than the screen both ways.
    const struct {
        int Left, Top, Width, Height;
    } cases[] = {{30000, 30000, 200, 100},
                 {10, screen.bottom() - 50, 200, 100},
                 {screen.right() - 20, 10, 200, 100},
                 {0, 0, screen.width() + 300, screen.height() + 200}};
    for (const auto& c : cases) {
        // Each round writes all five values again, so it doesn't depend on what an earlier round
        // left in the file.
        TIniFile ini(FormsIniFileName());
        for (auto [k, v] : {std::pair{"Left", c.Left}, {"Top", c.Top}, {"Width", c.Width}, {"Height", c.Height}, {"State", 0}})
            ini.WriteInteger("TPlacedForm", k, v);
        // The values must be in the file before the form is shown, since the saver reads them
        // through its own access to it.
        ini.UpdateFile();
        TPlacedForm f;
        new TznFormSaver(&f);
        f.show();
        // Only windows that fit must keep their size; the oversized one has to shrink to pass the
        // next check, which counts the window frame too.
        if (c.Width < screen.width())
            EXPECT_EQ(f.size(), QSize(c.Width, c.Height)) << c.Left << "," << c.Top;
        EXPECT_TRUE(screen.contains(f.frameGeometry())) << c.Left << "," << c.Top;
        f.hide();
    }
}

TEST_F(FormSaverTest, PlacementFunctionsAndDisabledSaver) {
    TPlacedForm f;
    f.setGeometry(20, 30, 250, 150);
    f.show();
    SaveFormPlacement(&f);
    TPlacedForm g;
    g.resize(100, 100);
    // Restores directly, without a saver object and before the form is ever shown.
    RestoreFormPlacement(&g);
    EXPECT_EQ(g.size(), QSize(250, 150));

    TPlacedForm h;
    h.resize(120, 90);
    auto* s = new TznFormSaver(&h);
    // The section already holds 250 by 150 from the first form, so keeping 120 by 90 proves that
    // the disabled saver applied nothing.
    s->Enabled = false;
    h.show();
    EXPECT_EQ(h.size(), QSize(120, 90));
}

#include "test_grid_settings.moc"
