/*
 * Checks the small form controls: the currency label, the keyboard layout label, the expandable
 * text line, the strip of window buttons and the translated toolbar dialog. Values are set through
 * the public methods, and the visible result is read back as caption text, geometry or event
 * counts. The keyboard state and the main form come from process-wide hooks, which the tests point
 * at local objects and reset at the end. Controls that react through timers or layout need the
 * event loop to run before they are checked.
 */
#include "core/FormatSettings.h"
#include "core/gui/FormUtils.h"
#include "core/gui/SmallComponents.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
struct ComponentTest : ::testing::Test {
    // Widgets cannot be constructed without an application object, so it is made before each test
    // body.
    void SetUp() override { EnsureGuiApp(); }
};
}  // namespace

TEST_F(ComponentTest, CurrencyLabelCaptions)
{
    TZNCurrencyLabel l;
    EXPECT_TRUE(l.alignment() & Qt::AlignRight);
    // The separator is read from the settings instead of being written out, since it may be a
    // character that looks like a plain space.
    const QString nb = QString(FormatSettings().ThousandSeparator);
    struct Case {
        double v;
        // Two decimals are the rule, but a value with finer digits shows up to four: 0.12345
        // becomes "0,1235", while 1234.5 is filled up to "234,50" after the separator.
        QString text;
    } cases[] = {{1234.5, "1" + nb + "234,50"}, {0.12345, "0,1235"}, {0, "0,00"}, {-7.1, "-7,10"}};
    for (const Case& c : cases) {
        l.SetValue(c.v);
        EXPECT_EQ(l.text(), c.text) << c.v;
    }
    l.SetCurrency(false);
    l.SetValue(2.5);
    EXPECT_EQ(l.text(), "2,5");
    // In the format the point stands for the decimal separator, shown as a comma, and the quoted
    // part is copied as it is.
    l.SetDisplayFormat("0.0 'шт'");
    EXPECT_EQ(l.text(), "2,5 шт");

    int enabledEvents = 0;
    l.OnChangeEnabled = [&](TZNCurrencyLabel*) { ++enabledEvents; };
    // Disabling hides the number behind dashes and makes EnabledValue zero, but the value itself
    // is kept: enabling the label again gives 2.5 without a new SetValue.
    l.SetEnabled(false);
    EXPECT_EQ(l.text(), "-,--");
    EXPECT_EQ(l.EnabledValue(), 0);
    EXPECT_EQ(enabledEvents, 1);
    l.SetEnabled(true);
    EXPECT_EQ(l.EnabledValue(), 2.5);
}

TEST_F(ComponentTest, CurrencyLabelCashValueAndChangeEvent)
{
    TZNCurrencyLabel l;
    int changes = 0;
    l.OnChangeValue = [&](TZNCurrencyLabel*) { ++changes; };
    l.SetValue(5);
    l.SetValue(5);  // same value: no event
    EXPECT_EQ(changes, 1);
    // The cash value is a running sum beside the shown one. After clearing, 10 and 20 add up to 30
    // while Value stays 5; only the flush moves the sum into the label.
    l.ClearCashValue();
    l.AddCashValue(10);
    l.AddCashValue(20);
    EXPECT_EQ(l.Value(), 5);
    l.FlushCashValue();
    EXPECT_EQ(l.Value(), 30);
    EXPECT_EQ(l.text(), "30,00");
    // SetValue also resets the running sum, so later additions start from 4 and not from the
    // earlier 30.
    l.SetValue(4);
    EXPECT_EQ(l.CashValue(), 4);
    l.AddVAlue(1);
    EXPECT_EQ(l.Value(), 5);
    // While Loading is set a new value raises no change event. Loaded then brings the caption up
    // to date with the value 8.
    l.Loading = true;
    const int before = changes;
    l.SetValue(8);
    EXPECT_EQ(changes, before);
    l.Loaded();
    EXPECT_EQ(l.text(), "8,00");
}

TEST_F(ComponentTest, ClearAndFlushLabelsOfFormOrPanel)
{
    QWidget form;
    auto* panel = new QWidget(&form);
    auto* inner = new QWidget(panel);
    auto* direct = new TZNCurrencyLabel(panel);
    auto* deep = new TZNCurrencyLabel(inner);
    // SetValue leaves 1 in the running sum too, so it is cleared before 3 is added; otherwise a
    // flush would show 4.
    for (auto* l : {direct, deep}) {
        l->SetValue(1);
        l->ClearCashValue();
        l->AddCashValue(3);
    }
    // The panel versions touch only labels placed directly on the panel, so the deeper one keeps
    // 1. The form versions go through all levels below the form.
    FlushPanelCurrencyLabels(panel);
    EXPECT_EQ(direct->Value(), 3);
    EXPECT_EQ(deep->Value(), 1);
    FlushCurrencyLabels(&form);
    EXPECT_EQ(deep->Value(), 3);
    ClearPanelCurrencyLabels(panel);
    EXPECT_EQ(direct->Value(), 0);
    EXPECT_EQ(deep->Value(), 3);
    ClearCurrencyLabels(&form);
    EXPECT_EQ(deep->Value(), 0);
}

TEST_F(ComponentTest, KeyboardLayoutLabelFollowsCapsLockAndSwitches)
{
    bool caps = false;
    TKeyboardLayout layout = 0x04190419;
    // The label reads its state through these functions, so the test changes caps and layout
    // without touching the real keyboard.
    SetKeyboardStateProviders([&] { return caps; }, [&] { return layout; });
    SetKeyboardLayoutSwitcher([] { return QList<TKeyboardLayout>{0x04190419, 0x04090409}; },
                              [&](TKeyboardLayout l) { layout = l; });
    QWidget form;
    auto* label = new TznKeyboardLayoutLabel(&form);
    EXPECT_EQ(label->size(), QSize(26, 22));
    EXPECT_EQ(label->Text(), "ru");
    EXPECT_EQ(label->Timer()->interval(), 100);
    EXPECT_EQ(label->PopupMenu()->actions().size(), 2);
    caps = true;
    // The label learns of Caps Lock by polling every 100 ms, so the new caption appears only after
    // the event loop has run its timer.
    EXPECT_TRUE(WaitUntil([&] { return label->Text() == "RU"; })) << label->Text().toStdString();
    // A click moves on to the other layout and updates the caption at once. It reads "EN" in
    // capitals because caps is still true.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(layout, 0x04090409u);
    EXPECT_EQ(label->Text(), "EN");
    label->PopupMenu()->actions()[0]->trigger();
    EXPECT_EQ(layout, 0x04190419u);

    QString error;
    try {
        // The constructor throws when the form already has such a label. C++ then destroys the
        // finished base parts and frees the memory, so the failed object leaves the form's
        // children and one label remains.
        new TznKeyboardLayoutLabel(&form);
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "Only one TKeyboardLayoutLabel component per Form/DataModule allowed!");
    EXPECT_EQ(form.findChildren<TznKeyboardLayoutLabel*>().size(), 1);
    SetKeyboardStateProviders({}, {});
    SetKeyboardLayoutSwitcher({}, {});
}

TEST_F(ComponentTest, StrEditOpensWithText)
{
    TznStrEdit e;
    EXPECT_EQ(e.CaptionText(), "Дополнительно:");
    EXPECT_EQ(e.height(), 40);
    int clicks = 0;
    e.OnButtonClick = [&](TznStrEdit*) { ++clicks; };
    e.SetText("");
    EXPECT_FALSE(e.IsOpened());
    EXPECT_FALSE(e.Edit->isEnabled());
    // Text opens a closed line by itself, and this counts as a button click, hence clicks is 1.
    // Clearing the text does not close it again; that takes the button, which makes the count 2.
    e.SetText("примечание");
    EXPECT_TRUE(e.IsOpened());
    EXPECT_TRUE(e.Edit->isEnabled());
    EXPECT_EQ(clicks, 1);
    e.SetText("");  // an open line stays open
    EXPECT_TRUE(e.IsOpened());
    e.TMyButt->click();
    EXPECT_FALSE(e.IsOpened());
    EXPECT_EQ(clicks, 2);
    e.resize(200, 40);
    e.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(e.TMyButt->width(), e.TMyButt->height());

    // The inner controls' properties, set through the line.
    e.SetFlatButton(true);
    EXPECT_TRUE(e.TMyButt->autoRaise());
    e.SetTextBorderStyle(bsNone);
    EXPECT_FALSE(e.Edit->hasFrame());
    EXPECT_EQ(e.TextBorderStyle(), bsNone);
    e.SetCaptionHeight(12);
    e.SetCaptionAlignment(Qt::AlignLeft);
    EXPECT_EQ(e.CaptionHeight(), 12);
    EXPECT_EQ(e.CaptionAlignment(), Qt::AlignLeft);
    // The button fills what the caption leaves: 40 pixels of height less 12 gives 28.
    EXPECT_EQ(e.TMyButt->height(), 28);
    EXPECT_EQ(e.BevelPanelInner(), bvNone);
    e.SetBevelPanelOuter(bvRaised);
    e.SetBevelPanelInner(bvLowered);
    e.SetBevelPanelWidth(2);
    // Each visible bevel takes its width from the margin: two bevels of 2 give 4, and with the
    // outer one off 2 remains.
    EXPECT_EQ(e.BevelPanel->contentsMargins().left(), 4);  // the edit stands inside both bevels
    QCoreApplication::processEvents();
    EXPECT_EQ(e.Edit->geometry().left(), 4);
    e.SetBevelPanelOuter(bvNone);
    EXPECT_EQ(e.BevelPanel->contentsMargins().left(), 2);
    QPixmap open(8, 8);
    open.fill(Qt::red);
    // The line was closed by the button above, and the open glyph shows only in the open state, so
    // it is opened first.
    e.SetIsOpened(true);
    e.SetOpenGlyph(open);
    EXPECT_EQ(e.TMyButt->icon().pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
}

TEST_F(ComponentTest, WindowButtonsStrip)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    auto* strip = new QWidget(&main);
    strip->setGeometry(0, 0, 800, 24);
    main.resize(800, 600);
    main.show();
    // The window strip finds the MDI area through the main form. The pointer is cleared at the
    // end, before the local window is destroyed.
    SetMainForm(&main);

    QString error;
    try {
        CheckWinButtons(nullptr);
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "В функции CheckWinButtons необходимо указать непустой параметр WinButtons");

    QList<QWidget*> forms;
    for (int i = 0; i < 5; ++i) {
        auto* f = new QWidget;
        f->setWindowTitle(QString("Окно %1").arg(i + 1));
        QMdiSubWindow* sub = area->addSubWindow(f);
        sub->show();
        area->setActiveSubWindow(sub);
        forms << f;
        CheckWinButtons(strip);
        if (i == 2) {
            const auto buttons = WinButtonsOf(strip);
            ASSERT_EQ(buttons.size(), 3);
            // In these cases the buttons share 600 of the strip's 800 pixels: three get 200 each,
            // five get 120, and four get 150.
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(buttons[b]->geometry(), QRect(200 * b, 0, 200, 24));
        }
    }
    EXPECT_EQ(Tag(strip), WinButtonsTag);
    auto buttons = WinButtonsOf(strip);
    ASSERT_EQ(buttons.size(), 5);
    EXPECT_EQ(buttons[4]->width(), 120);
    EXPECT_EQ(buttons[4]->x(), 480);
    EXPECT_EQ(buttons[4]->Text(), "Окно 5");
    EXPECT_TRUE(buttons[4]->Down());
    EXPECT_FALSE(buttons[0]->Down());

    forms[1]->setWindowTitle("Накладная");
    // A changed title reaches its button at the next CheckWinButtons call.
    CheckWinButtons(strip);
    EXPECT_EQ(WinButtonsOf(strip)[1]->Text(), "Накладная");

    // The parent is the MDI subwindow, and deleting it also deletes the form, so forms[0] must not
    // be used after this. The strip drops the button without another CheckWinButtons call, and the
    // rest move up: buttons[0] now belongs to forms[1].
    delete forms[0]->parentWidget();  // the window goes: its button too
    QCoreApplication::processEvents();
    buttons = WinButtonsOf(strip);
    ASSERT_EQ(buttons.size(), 4);
    EXPECT_EQ(buttons[0]->Text(), "Накладная");
    EXPECT_EQ(buttons[0]->width(), 150);

    buttons[0]->Click();
    EXPECT_EQ(area->activeSubWindow()->widget(), forms[1]);
    QMenu* menu = TpopupMenuWind();
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Свернуть", "Развернуть", "Восстановить", "Закрыть"}));
    SetMainForm(nullptr);
}

TEST_F(ComponentTest, CustomizeDialogTexts)
{
    QWidget dlg;
    auto* close = new QPushButton(&dlg);
    close->setObjectName("CloseBtn");
    auto* sep = new QPushButton(&dlg);
    sep->setObjectName("SeparatorBtn");
    auto* group = new QGroupBox(&dlg);
    group->setObjectName("DescriptionGroup");
    auto* tabs = new QTabWidget(&dlg);
    tabs->setObjectName("Tabs");
    for (int i = 0; i < 3; ++i)
        tabs->addTab(new QWidget, "x");
    // The controls are found by their object names, so a plain widget with children of the same
    // names is enough; renaming one would leave it untranslated.
    LocalizeCustomizeDlg(&dlg);
    EXPECT_EQ(dlg.windowTitle(), "Настройки панели");
    EXPECT_EQ(close->text(), "Закрыть");
    EXPECT_EQ(sep->text(), "Разделитель");
    EXPECT_EQ(sep->toolTip(), "Нажать и, не отпуская кнопки, тащить на нужное место");
    EXPECT_EQ(group->title(), "Назначение кнопки");
    EXPECT_EQ(tabs->tabText(2), "Параметры");
}
