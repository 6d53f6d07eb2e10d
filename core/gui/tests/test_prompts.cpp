/*
 * Drives the prompt dialogs, the cell editors and the date fields with key presses and button
 * clicks, and checks what comes back to the caller. A modal call blocks, so a test first gives
 * OnNextModal a callback and then opens the dialog; the callback fills the dialog in and has to
 * get it closed, or the call would not return. The fixture collects warnings in a list instead of
 * showing them and clears its global handlers afterwards. The last tests queue keys for a window
 * before the first is handled, to check that typing ahead of the program reaches the right field.
 */
#include "core/IniFile.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "gui_test_app.h"
#include "TypeAhead.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {
struct PromptTest : ::testing::Test {
    QStringList alerts;
    void SetUp() override
    {
        EnsureGuiApp();
        // Warnings become entries of the form "W:header|message", so a test can compare both their
        // text and their number. The header of the blank-value warning is a single space, hence
        // "W: |" in the expected entry.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType Kind) -> QObject* {
            alerts << (Kind == mtWarning ? "W:" : "?:") + Header + "|" + Msg;
            return nullptr;
        });
    }
    void TearDown() override
    {
        // The hint handler holds a pointer to this fixture, and the ini provider set by a test may
        // refer to a local of that test. Both are global and would outlive what they refer to.
        SetHintHandler({});
        SetPromptsSharedIni({});
    }
};

// Uses EXPECT_NE because the ASSERT macros return without a value and so can't stand in a function
// that returns a pointer.
template <class T>
T* modalAs(QWidget* w)
{
    auto* f = qobject_cast<T*>(w);
    EXPECT_NE(f, nullptr);
    return f;
}
}  // namespace

TEST_F(PromptTest, QueryStringDemandsNonBlankAndKeepsBlanksAroundText)
{
    bool stayedOpen = false;
    OnNextModal([&](QWidget* w) {
        auto* f = modalAs<TQueryStringForm>(w);
        EXPECT_EQ(f->windowTitle(), "Код товара");
        EXPECT_EQ(f->EditValue->currentText(), "old");
        // Blanks and a tab count as no value: Enter has to warn and leave the dialog open. The
        // second text has blanks around a letter and passes; it comes back untrimmed, so the check
        // for emptiness must not alter the value.
        f->EditValue->setEditText(" \t ");
        f->BtnEnter->click();
        stayedOpen = f->isVisible();
        f->EditValue->setEditText("  a  ");
        f->BtnEnter->click();
    });
    QString v = "old";
    EXPECT_TRUE(QueryString(v, "Код товара", true));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(v, "  a  ");
    // One entry for two clicks: the accepted text raised no warning.
    EXPECT_EQ(alerts, QStringList{"W: |Необходимо ввести непустое значение"});
}

TEST_F(PromptTest, QueryStringEnterAcceptsOnlyWithDefaultEnter)
{
    for (bool defaultEnter : {true, false}) {
        bool openAfterEnter = false;
        OnNextModal([&](QWidget* w) {
            auto* f = modalAs<TQueryStringForm>(w);
            EXPECT_EQ(f->windowTitle(), "Ввод данных:");
            f->EditValue->setEditText("typed");
            QTest::keyClick(f->EditValue->lineEdit(), Qt::Key_Return);
            openAfterEnter = f->isVisible();
            // Without the default button Return leaves the dialog open, so Escape is needed to end
            // the modal call. That run also shows that the text "typed" does not reach the
            // caller's variable on Cancel.
            if (openAfterEnter)
                QTest::keyClick(f->EditValue->lineEdit(), Qt::Key_Escape);
        });
        QString v = "before";
        const bool ok = QueryString(v, QString(), false, defaultEnter);
        EXPECT_EQ(ok, defaultEnter);
        EXPECT_EQ(openAfterEnter, !defaultEnter);
        EXPECT_EQ(v, defaultEnter ? "typed" : "before");  // Cancel keeps the value
    }
}

TEST_F(PromptTest, QueryStringTakesScannedCode)
{
    std::function<void(const QString&)> scanner;
    // The prompt passes its own callback to the installer while it is being opened, so the
    // callback is already stored when the modal step runs. The test then calls it in place of a
    // real scanner.
    SetBarcodeReceiverInstaller([&](QWidget*, std::function<void(const QString&)> OnCode) { scanner = OnCode; });
    OnNextModal([&](QWidget* w) {
        ASSERT_TRUE(scanner);
        scanner("4601234567890");
        // A scanned code fills the field but does not accept the dialog; that still takes the
        // button.
        EXPECT_TRUE(w->isVisible());
        modalAs<TQueryStringForm>(w)->BtnEnter->click();
    });
    QString v;
    EXPECT_TRUE(QueryString(v));
    EXPECT_EQ(v, "4601234567890");
    // The installer captures a local variable by reference and is global, so it has to go before
    // the test ends.
    SetBarcodeReceiverInstaller({});
}

TEST_F(PromptTest, QueryFloatRefusesValuesWithinTolerance)
{
    // The limit for "zero" depends on the decimal places: with 2 places 0,001 is refused just like
    // 0, while 0,02 passes. The accepted texts use both a comma and a point as the decimal
    // separator.
    struct Case {
        int places;
        const char* refused;
        const char* accepted;
        double expected;
    } cases[] = {{2, "0", "0,02", 0.02}, {2, "0,001", "0.02", 0.02}, {0, "0", "1", 1}};
    for (const Case& c : cases) {
        // The list belongs to the fixture, not to the case; without clearing it the count of one
        // warning would fail from the second case on.
        alerts.clear();
        bool refusedStayed = false;
        OnNextModal([&](QWidget* w) {
            auto* f = modalAs<TQueryFloatForm>(w);
            // setText bypasses the input checks that apply to typed keys, so a text with three
            // decimals can be put into a field with two places and the check behind the button is
            // reached.
            f->EditValue->setText(c.refused);
            f->BtnEnter->click();
            refusedStayed = f->isVisible();
            f->EditValue->setText(c.accepted);
            f->BtnEnter->click();
        });
        double v = 5;
        // The start value 5 differs from the expected results, so a prompt that left the variable
        // alone would be noticed.
        EXPECT_TRUE(QueryFloat(v, "Сумма", true, c.places)) << c.places;
        EXPECT_TRUE(refusedStayed) << c.refused;
        EXPECT_DOUBLE_EQ(v, c.expected);
        EXPECT_EQ(alerts.size(), 1);
    }
}

TEST_F(PromptTest, QueryFloatFieldFollowsDecimalPlaces)
{
    OnNextModal([&](QWidget* w) {
        auto* f = modalAs<TQueryFloatForm>(w);
        // The value is padded to the number of places: 12.5 with 2 places shows as "12,50". The
        // default in the second half is whole numbers, where 3 shows as "3".
        EXPECT_EQ(f->EditValue->text(), "12,50");
        f->EditValue->end(false);
        QTest::keyClicks(f->EditValue, "7");  // a third decimal is refused
        EXPECT_EQ(f->EditValue->text(), "12,50");
        f->BtnEnter->click();
    });
    double v = 12.5;
    EXPECT_TRUE(QueryFloat(v, QString(), false, 2));
    EXPECT_DOUBLE_EQ(v, 12.5);

    OnNextModal([&](QWidget* w) {
        auto* f = modalAs<TQueryFloatForm>(w);
        EXPECT_EQ(f->EditValue->text(), "3");
        // The field must be empty first, or the typed digits would join the "3". With the comma
        // refused, the keys 7 , 5 leave "75", and 75 is what the caller gets, not 7.5.
        f->EditValue->clear();
        QTest::keyClicks(f->EditValue, "7,5");  // whole numbers only: the comma is refused
        EXPECT_EQ(f->EditValue->text(), "75");
        QTest::keyClick(f->EditValue, Qt::Key_Return);  // "Принять" is the default button
    });
    v = 3;
    EXPECT_TRUE(QueryFloat(v));
    EXPECT_DOUBLE_EQ(v, 75);
}

TEST_F(PromptTest, DatePromptsReplaceCaptionUnlessQuestionMark)
{
    // Only "?" stands for the default text. An empty caption is kept as an empty title, unlike in
    // QueryString, where an empty caption gives "Ввод данных:".
    struct Case {
        QString caption, label, wantCaption, wantLabel;
    } cases[] = {{"?", "?", "Укажите дату:", "Введите дату:"},
                 {"", "Срок:", "", "Срок:"},
                 {"Дата документа", "?", "Дата документа", "Введите дату:"}};
    for (const Case& c : cases) {
        OnNextModal([&](QWidget* w) {
            auto* f = modalAs<TQueryDateForm>(w);
            EXPECT_EQ(f->windowTitle(), c.wantCaption);
            EXPECT_EQ(f->LabCap->text(), c.wantLabel);
            // The window's focus is on the date (whether or not the window
            // itself is active, which depends on the machine).
            QWidget* focus = f->focusWidget();
            EXPECT_TRUE(focus == f->EditData || f->EditData->isAncestorOf(focus));
            // Ctrl+Down opens the month calendar; a day clicked there is taken.
            QTest::keyClick(f->EditData, Qt::Key_Down, Qt::ControlModifier);
            ASSERT_NE(f->EditData->DropDown(), nullptr);
            EXPECT_TRUE(f->EditData->DropDown()->isVisible());
            // Emitting the signal stands for the mouse click on a day. The calendar has to take
            // the day and close, while the dialog stays open for its Enter button.
            emit f->EditData->DropDown()->clicked(QDate(2024, 2, 29));
            EXPECT_FALSE(f->EditData->DropDown()->isVisible());
            f->BtnEnter->click();
        });
        // The start date differs from the clicked one, so the result can only have come through
        // the calendar.
        TDateTime d = EncodeDate(2020, 1, 1);
        EXPECT_TRUE(QueryDate(d, c.caption, c.label));
        EXPECT_EQ(d, EncodeDate(2024, 2, 29));
    }
}

TEST_F(PromptTest, QueryDateTimeSplitsAndJoinsDateAndTime)
{
    OnNextModal([&](QWidget* w) {
        auto* f = modalAs<TQueryDateTimeForm>(w);
        EXPECT_EQ(f->LabCap->text(), "Введите дату и время:");
        EXPECT_EQ(f->EditDate->date(), QDate(2023, 5, 6));
        EXPECT_EQ(f->EditTime->time(), QTime(18, 30, 15));
        f->BtnNow->click();  // current date and time, the dialog stays
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->EditDate->date(), QDate::currentDate());
        // The button has just put the current time in, which a test can't predict. Fixing it at
        // 06:00 makes the expected value today plus 6/24 = 0.25.
        f->EditTime->setTime(QTime(6, 0, 0));
        f->BtnEnter->click();
    });
    TDateTime dt = EncodeDate(2023, 5, 6) + EncodeTime(18, 30, 15, 0);
    EXPECT_TRUE(QueryDateTime(dt));
    // Date and time are joined as a sum of doubles, so the comparison allows 1e-9 of a day, less
    // than a tenth of a millisecond.
    EXPECT_NEAR(dt, Date() + 0.25, 1e-9);
}

TEST_F(PromptTest, QueryDateIntervalDoesNotOrderDates)
{
    OnNextModal([&](QWidget* w) {
        auto* f = modalAs<TQueryDateIntervalForm>(w);
        EXPECT_EQ(f->windowTitle(), "Введите интервал:");
        EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        // The first date is later than the second on purpose. The prompt returns both as entered,
        // neither swapped nor refused, so a caller that needs them in order has to see to it
        // itself.
        f->EditMinData->setDate(QDate(2024, 3, 1));
        f->EditMaxData->setDate(QDate(2024, 2, 1));
        f->BtnEnter->click();
    });
    TDateTime a = 0, b = 0;
    EXPECT_TRUE(QueryDateInterval(a, b, "?", "Период:"));
    EXPECT_EQ(a, EncodeDate(2024, 3, 1));
    EXPECT_EQ(b, EncodeDate(2024, 2, 1));

    OnNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // 5 and 6 are marks: Escape has to leave both variables as they were.
    TDateTime c = 5, d = 6;
    EXPECT_FALSE(QueryDateInterval(c, d));
    EXPECT_EQ(c, 5);
    EXPECT_EQ(d, 6);
}

TEST_F(PromptTest, PasswordDialogReturnsTextOrEmpty)
{
    // The text is typed in both runs. Escape must still give an empty string, so what was entered
    // doesn't leak out of a cancelled dialog.
    for (bool accept : {true, false}) {
        OnNextModal([&](QWidget* w) {
            auto* f = modalAs<TGetPasswordForm>(w);
            EXPECT_EQ(f->windowTitle(), "Системный пароль");
            EXPECT_EQ(f->EditPassword->echoMode(), QLineEdit::Password);
            QTest::keyClicks(f->EditPassword, "s3cret");
            QTest::keyClick(f->EditPassword, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(GetPasswordDialog(), accept ? "s3cret" : "");
    }
}

TEST_F(PromptTest, UserAndPasswordFormSetsOkResultOnlyOnAccept)
{
    // The form is used without being shown. Cancel comes first, while OkResult is still false, to
    // show that closing alone does not set it; the same form then takes a name and Enter sets it.
    Tk5GetUserAndPassForm f;
    EXPECT_EQ(f.windowTitle(), "Запрос пользователя");
    EXPECT_FALSE(f.OkResult);
    EXPECT_EQ(f.BtnCancel->text(), "Отменить");
    f.BtnCancel->click();
    EXPECT_FALSE(f.OkResult);
    f.EditUserName->setText("SYSDBA");
    f.BtnEnter->click();
    EXPECT_TRUE(f.OkResult);
}

TEST_F(PromptTest, CalendarRefusesImpossibleDateAndUndoesTheChange)
{
    TCalendarForm f;
    EXPECT_EQ(f.ThCalendar->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(f.BtnToday->text(), DateToStr(Date()));
    f.SetDate(EncodeDate(2023, 1, 31));
    EXPECT_EQ(f.EditDay->value(), 31);
    EXPECT_EQ(f.ComboMonth->currentText(), "Январь");

    QString errorText;
    // The message opens from inside setValue, so its callback must be in place before the month
    // changes. The close call stands outside the check of the type, so that another kind of window
    // would not block the test.
    OnNextModal([&](QWidget* w) {
        if (auto* m = qobject_cast<TMessageForm*>(w))
            errorText = m->Labmess->text();
        w->close();
    });
    // Month 2 with day 31 asks for 31 February. After the message the spin, the month list and the
    // calendar all have to be back at January; the list counts from 0, so January is index 0.
    f.EditMonth->setValue(2);
    EXPECT_EQ(errorText, "Нет такой даты!");
    EXPECT_EQ(f.EditMonth->value(), 1);
    EXPECT_EQ(f.ComboMonth->currentIndex(), 0);
    EXPECT_EQ(f.ThCalendar->selectedDate(), QDate(2023, 1, 31));

    // A possible change moves the calendar; the month list follows the spin.
    f.EditDay->setValue(28);
    // The day had to go down to 28 first, since a change is checked as soon as it is made: with 31
    // still in the day field, month 2 would be refused again.
    f.EditMonth->setValue(2);
    EXPECT_EQ(f.ThCalendar->selectedDate(), QDate(2023, 2, 28));
    EXPECT_EQ(f.ComboMonth->currentText(), "Февраль");
    // The link works in the other direction too: a date chosen in the calendar fills the year,
    // month and day fields.
    f.ThCalendar->setSelectedDate(QDate(2024, 12, 5));
    EXPECT_EQ(f.EditYear->value(), 2024);
    EXPECT_EQ(f.EditMonth->value(), 12);
    EXPECT_EQ(f.EditDay->value(), 5);
}

TEST_F(PromptTest, QueryCalendarDateAcceptClearAndToday)
{
    // The three buttons all accept the dialog, so the return value is true for each. A cleared
    // date is told apart by its value 0, not by the result of the call.
    struct Case {
        const char* button;
        TDateTime expected;
    } cases[] = {{"enter", EncodeDate(2022, 7, 14)}, {"clear", 0}, {"today", Date()}};
    for (const Case& c : cases) {
        OnNextModal([&](QWidget* w) {
            auto* f = modalAs<TCalendarForm>(w);
            QPushButton* b = QString(c.button) == "enter" ? f->BtnEnter
                           : QString(c.button) == "clear" ? f->BtnClear
                                                          : f->BtnToday;
            b->click();
        });
        TDateTime d = EncodeDate(2022, 7, 14);
        EXPECT_TRUE(QueryCalendarDate(d)) << c.button;
        EXPECT_EQ(d, c.expected) << c.button;
    }
}

TEST_F(PromptTest, CommentPromptQuickPhrases)
{
    TMemIniFile ini;
    // The stored list is made of quoted phrases joined by "|", and the number is part of the
    // stored text.
    ini.WriteString("TEditMemo1Form", "FAST_LIST", "\"1) Брак упаковки\"|\"2) Истёк срок\"|\"3) Возврат\"");
    // The ini lives outside the inner block, so it outlasts the form that reads and writes it. The
    // list is read back after the block, when the form is gone.
    SetPromptsSharedIni([&ini] { return &ini; });
    {
        TEditMemo1Form f;
        f.show();
        QApplication::setActiveWindow(&f);
        ASSERT_EQ(f.ListBox1->count(), 3);
        EXPECT_EQ(f.ListBox1->item(1)->text(), "2) Истёк срок");

        f.EditMemo->setFocus();
        f.EditMemo->insertPlainText("Товар: ");
        // A digit is a shortcut only if a phrase has that number. With three phrases 5 is ordinary
        // text, while 2 puts in the second phrase without its "2) " and with a blank after it.
        QTest::keyClick(f.EditMemo, Qt::Key_5);
        EXPECT_EQ(f.EditMemo->toPlainText(), "Товар: 5");  // only three phrases
        QTest::keyClick(f.EditMemo, Qt::Key_Backspace);
        QTest::keyClick(f.EditMemo, Qt::Key_2);
        EXPECT_EQ(f.EditMemo->toPlainText(), "Товар: Истёк срок ");

        // InsertPhrase counts from 0, the digit keys from 1: index 2 is the third phrase,
        // "Возврат".
        f.InsertPhrase(2);
        EXPECT_EQ(f.EditMemo->toPlainText(), "Товар: Истёк срок Возврат ");

        // Delete the first phrase after the confirmation; the rest are renumbered.
        f.ListBox1->setCurrentRow(0);
        QString question;
        // An ASSERT inside the callback leaves the callback alone, not the test. The question is
        // copied out so that its text can be compared after the window has closed.
        OnNextModal([&](QWidget* w) {
            auto* c = qobject_cast<TConfirmForm1*>(w);
            ASSERT_NE(c, nullptr);
            question = c->windowTitle() + "|" + c->LabelText->text();
            c->BtnOk->click();
        });
        f.DeletePhrase();
        EXPECT_EQ(question, "Внимание!!!|Удалить строку?");
        ASSERT_EQ(f.ListBox1->count(), 2);
        EXPECT_EQ(f.ListBox1->item(0)->text(), "1) Истёк срок");
        EXPECT_EQ(f.ListBox1->item(1)->text(), "2) Возврат");

        OnNextModal([](QWidget* w) {
            // The edit is looked up by type within whatever window AddPhrase opens, so the test
            // doesn't depend on that window's class.
            auto* edit = w->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(w->windowTitle(), "Добавление строки");
            edit->setText("Пересорт");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        f.AddPhrase();
        EXPECT_EQ(f.ListBox1->item(2)->text(), "3) Пересорт");

        // Ctrl+Enter accepts; the list is written back in any case.
        QTest::keyClick(f.EditMemo, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    // The deletion, the renumbering and the added phrase all have to reach the ini, in the same
    // quoted form the list was read from.
    EXPECT_EQ(ini.ReadString("TEditMemo1Form", "FAST_LIST", ""), "\"1) Истёк срок\"|\"2) Возврат\"|\"3) Пересорт\"");
}

TEST(CalcExpression, Evaluates)
{
    // Covers precedence (2+3*4 is 14, with brackets 20), a comma as decimal separator and a
    // leading minus. Division by zero, a missing operand and letters give false; the value is
    // compared only after a success, so nothing is laid down about it otherwise.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"2+3*4", true, 14}, {"(2+3)*4", true, 20}, {"10/4", true, 2.5}, {"1,5*2", true, 3},
                 {"-3+1", true, -2},  {"1/0", false, 0},     {"2+", false, 0},    {"abc", false, 0}};
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(EvalCalcExpression(c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

// ---- cell editors
namespace {
// Shows the editor modally, sends the keys to its value control and returns
// the result.
template <class E>
int runEditor(E& Editor, std::function<void(E&)> Keys)
{
    // Keys is copied into the callback, while the editor is held by reference, since the caller
    // reads its value and LastKey after exec. Keys has to end with something that closes the
    // editor.
    OnNextModal([&Editor, Keys](QWidget*) { Keys(Editor); });
    return Editor.exec();
}
}  // namespace

TEST_F(PromptTest, CellEditorsCloseByKeys)
{
    // The result says whether the value is taken, LastKey which key closed the editor. LastKey
    // holds Windows virtual key codes, such as 40 for Down, and not the much larger Qt::Key
    // values.
    struct Case {
        Qt::Key key;
        int result;
        int lastKey;
    } cases[] = {{Qt::Key_Down, QDialog::Accepted, 40},
                 {Qt::Key_Up, QDialog::Accepted, 38},
                 {Qt::Key_Return, QDialog::Accepted, 13},
                 {Qt::Key_Escape, QDialog::Rejected, 27}};
    for (const Case& c : cases) {
        TGetVal1Form e;
        e.EditValue->SetValue(2.5);
        // The type is spelled out because it can't be deduced from a lambda passed as a
        // std::function.
        const int r = runEditor<TGetVal1Form>(e, [&](TGetVal1Form& f) {
            EXPECT_EQ(f.LastKey, 0);
            QTest::keyClicks(f.EditValue, "1");
            EXPECT_EQ(f.LastKey, '1');
            QTest::keyClick(f.EditValue, c.key);
        });
        EXPECT_EQ(r, c.result) << c.key;
        EXPECT_EQ(e.LastKey, c.lastKey);
        // 2.5 shows as "2,5", and the typed 1 makes it "2,51". This holds for Escape as well: the
        // editor doesn't restore its value, so the caller must go by the result.
        EXPECT_DOUBLE_EQ(e.EditValue->Value(), 2.51);  // caret at the end, no selection
    }
    // Closing by any other means is a Cancel.
    TGetValStringForm s;
    EXPECT_EQ(runEditor<TGetValStringForm>(s, [](TGetValStringForm& f) { f.close(); }), QDialog::Rejected);
}

TEST_F(PromptTest, LastKeyStepsTheGrid)
{
    QTableWidget grid(5, 2);
    // From row 2, Down leads to 3 and two Ups to 1. Return closes an editor too, but must not move
    // the grid.
    grid.setCurrentCell(2, 1);
    SendLastKeyToGrid(&grid, VK_DOWN);
    EXPECT_EQ(grid.currentRow(), 3);
    SendLastKeyToGrid(&grid, VK_UP);
    SendLastKeyToGrid(&grid, VK_UP);
    EXPECT_EQ(grid.currentRow(), 1);
    SendLastKeyToGrid(&grid, VK_RETURN);
    EXPECT_EQ(grid.currentRow(), 1);
}

TEST_F(PromptTest, NumberCellEditorFormat)
{
    TGetVal1Form e;
    // Zero is shown as an empty field, trailing zeros are dropped, and the value is rounded to
    // four decimals: 0.12345 becomes "0,1235".
    struct Case {
        double v;
        const char* text;
    } cases[] = {{0, ""}, {1.5, "1,5"}, {2, "2"}, {0.12345, "0,1235"}, {-3.25, "-3,25"}};
    for (const Case& c : cases) {
        e.EditValue->SetValue(c.v);
        EXPECT_EQ(e.EditValue->text(), c.text);
    }
    // With seltext set the whole text is selected when the editor opens, so a typed 9 gives 9.
    // Without it, as in the test of the closing keys, the digit is added at the end and would give
    // 79.
    e.seltext = true;
    e.EditValue->SetValue(7);
    const int r = runEditor<TGetVal1Form>(e, [](TGetVal1Form& f) {
        EXPECT_EQ(f.EditValue->selectedText(), "7");
        QTest::keyClicks(f.EditValue, "9");  // replaces the selection
        QTest::keyClick(f.EditValue, Qt::Key_Return);
    });
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_DOUBLE_EQ(e.EditValue->Value(), 9);
}

TEST_F(PromptTest, PriceCellEditorCalculatorAndRoundingKeys)
{
    TGetValForm e;
    ASSERT_EQ(e.EditRovn->count(), 14);
    EXPECT_EQ(e.EditRovn->currentIndex(), 0);
    EXPECT_EQ(e.EditRovn->currentText(), "Без округления");
    EXPECT_FALSE(e.EditRovnUp->isChecked());
    e.EditValue->SetValue(10);
    bool openAfterCtrlDown = false;
    const int r = runEditor<TGetValForm>(e, [&](TGetValForm& f) {
        // Right and Left with a modifier step through the rounding list instead of moving the
        // caret. Two steps right and one left from index 0 come to index 1.
        QTest::keyClick(f.EditValue, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(f.EditValue, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(f.EditValue, Qt::Key_Left, Qt::AltModifier);
        EXPECT_EQ(f.EditRovn->currentIndex(), 1);
        f.EditRovn->setCurrentIndex(13);
        QTest::keyClick(f.EditValue, Qt::Key_Right, Qt::ControlModifier);  // already the last
        EXPECT_EQ(f.EditRovn->currentIndex(), 13);

        // Down alone would accept the editor; with Ctrl it opens the calculator and the editor
        // must stay.
        QTest::keyClick(f.EditValue, Qt::Key_Down, Qt::ControlModifier);
        openAfterCtrlDown = f.isVisible();
        QWidget* popup = f.EditValue->CalculatorPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isVisible());
        auto* calc = popup->findChild<QLineEdit*>("CalcEdit");
        calc->setText("12*3");
        // Return in the calculator evaluates 12*3, puts 36 in place of the 10 and closes the popup
        // alone. The plain Down after it closes the editor, which is why LastKey ends as 40 and
        // not 13.
        QTest::keyClick(calc, Qt::Key_Return);
        EXPECT_FALSE(popup->isVisible());
        QTest::keyClick(f.EditValue, Qt::Key_Down);
    });
    EXPECT_TRUE(openAfterCtrlDown);
    EXPECT_EQ(r, QDialog::Accepted);
    EXPECT_EQ(e.LastKey, 40);
    EXPECT_DOUBLE_EQ(e.EditValue->Value(), 36);
}

TEST_F(PromptTest, CellEditorsSetCoord)
{
    QWidget grid;
    grid.setGeometry(100, 100, 400, 300);
    grid.show();
    const QRect cell(50, 20, 120, 30);
    // The editors are windows of their own, so a cell's place within the grid has to be turned
    // into screen coordinates.
    const QPoint screen = grid.mapToGlobal(cell.topLeft());

    TGetValStringForm s;
    s.SetCoord(&grid, cell, false, true);
    EXPECT_EQ(s.pos(), screen);
    EXPECT_EQ(s.size(), QSize(120, 30));
    // The 120 comes from the call before. With the third argument true a cell of 20 doesn't make
    // the editor narrower, so these two calls can't change places.
    s.SetCoord(&grid, QRect(10, 10, 20, 30), true, true);  // keeps its wider width
    EXPECT_EQ(s.width(), 120);

    TGetValDateForm d;
    // The date field takes the cell's width but keeps its own height. The 17 extra pixels make the
    // cell taller than the field, so that stretching it would show.
    const int h = d.EditValue->height();
    d.SetCoord(&grid, QRect(50, 20, 130, h + 17), false, true);
    EXPECT_EQ(d.EditValue->size(), QSize(130, h));

    TGetValCheckForm c;
    // Odd sizes bring the integer division into play: a box 20 wide in the 81 pixels would stand
    // at 61 / 2 = 30.
    c.SetCoord(&grid, QRect(0, 0, 81, 41), false, true);
    EXPECT_EQ(c.Panel->size(), QSize(81, 41));
    EXPECT_EQ(c.EditValue->x(), (81 - c.EditValue->width()) / 2);
    EXPECT_EQ(c.EditValue->y(), (41 - c.EditValue->height()) / 2);

    TGetValForm v;
    v.SetCoord(&grid, QRect(0, 0, 150, 24), false, true);
    EXPECT_EQ(v.EditRovn->width(), 150);
    // The rounding list lies one pixel below the 24 pixels of the cell, the check box one pixel
    // below the list, and the window ends where the check box does.
    EXPECT_EQ(v.EditRovn->y(), 24 + 1);
    EXPECT_EQ(v.EditRovnUp->y(), v.EditRovn->y() + v.EditRovn->height() + 1);
    EXPECT_EQ(v.height(), v.EditRovnUp->y() + v.EditRovnUp->height());

    // Without Resize only the position changes.
    TGetVal1Form n;
    const QSize before = n.size();
    n.SetCoord(&grid, cell, false, false);
    EXPECT_EQ(n.size(), before);
    EXPECT_EQ(n.pos(), screen);
}

TEST_F(PromptTest, StringAndDateEditorButtons)
{
    TGetValStringForm s;
    EXPECT_FALSE(s.ButtonVisible());
    int clicks = 0;
    s.OnButtonClick = [&] { ++clicks; };
    s.Edit->setText("abc");
    runEditor<TGetValStringForm>(s, [](TGetValStringForm& f) {
        // The same key is sent before and after the button is shown, and the counter must end at
        // 1. It also has to leave the cursor at 3, the end of "abc", and the editor open.
        QTest::keyClick(f.Edit, Qt::Key_Down, Qt::ControlModifier);  // hidden button: nothing
        f.SetButtonVisible(true);
        QTest::keyClick(f.Edit, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.Edit->cursorPosition(), 3);
        QTest::keyClick(f.Edit, Qt::Key_Escape);
    });
    EXPECT_EQ(clicks, 1);

    TGetValDateForm d;
    d.EditValue->setDate(QDate(2024, 5, 1));
    runEditor<TGetValDateForm>(d, [](TGetValDateForm& f) {
        QTest::keyClick(f.EditValue, Qt::Key_Down, Qt::ControlModifier);
        ASSERT_NE(f.DropDown(), nullptr);
        EXPECT_TRUE(f.DropDown()->isVisible());
        EXPECT_TRUE(f.isVisible());
        // A clicked day goes into the field without closing the editor, so Return is still needed
        // and LastKey is 13.
        emit f.DropDown()->clicked(QDate(2024, 5, 9));
        QTest::keyClick(f.EditValue, Qt::Key_Return);
    });
    EXPECT_EQ(d.EditValue->date(), QDate(2024, 5, 9));
    EXPECT_EQ(d.LastKey, 13);
}

// A whole date typed over the field (all of it selected, the cursor before
// its first character, or a blank field) is taken, with or without its points.
TEST(DateEdit, AWholeDateTypedOverTheFieldIsTaken)
{
    EnsureGuiApp();
    enum Place { kAllSelected, kCursorFirst };
    for (const char* typed : {"01.12.2026", "01122026"})
        for (const QDate start : {QDate(2026, 12, 14), QDate(1899, 12, 30)})
            for (const Place place : {kAllSelected, kCursorFirst}) {
                // The field is blank when its date equals the minimum, because Qt then shows the
                // special text. The start date 30.12.1899 is that case; with 14.12.2026 the same
                // settings leave the date visible.
                TznDateEdit e;
                e.setMinimumDate(QDate(1899, 12, 30));
                e.setSpecialValueText(QStringLiteral(" "));
                e.setDate(start);
                e.show();
                e.setFocus();
                if (place == kAllSelected)
                    e.selectAll();
                else
                    e.findChild<QLineEdit*>()->setCursorPosition(0);
                QTest::keyClicks(&e, QString::fromLatin1(typed));
                // Leaving the field with Tab ends the input, so the date is read after any pending
                // text has been taken.
                QTest::keyClick(&e, Qt::Key_Tab);
                EXPECT_EQ(e.date(), QDate(2026, 12, 1))
                    << typed << ' ' << start.toString().toStdString() << ' ' << place << ' ' << e.text().toStdString();
            }
    // A part chosen by the user is still typed over alone.
    TznDateEdit e;
    e.setDate(QDate(2026, 12, 14));
    e.show();
    e.setFocus();
    // Only the month is selected, so 11 replaces the 12, and day 14 and year 2026 must stay.
    e.setSelectedSection(QDateTimeEdit::MonthSection);
    QTest::keyClicks(&e, QStringLiteral("11"));
    QTest::keyClick(&e, Qt::Key_Tab);
    EXPECT_EQ(e.date(), QDate(2026, 11, 14));
}

// A date or a time typed with its separators keeps every part in every kind
// of date field, the keys queued for the window before the first is handled;
// digits alone are taken as before.
TEST(DateEdit, ADateTypedWithItsSeparatorsKeepsEveryPartInEveryKindOfField)
{
    EnsureGuiApp();
    InstallDateTyping();
    // A factory rather than a widget, so that a fresh field with its start value is made for each
    // row and nothing typed earlier carries over.
    struct Kind {
        const char* Name;
        std::function<QDateTimeEdit*()> Make;
        const char* Typed;
        QDateTime Expected;
    };
    const QDate nov5(2025, 11, 5);
    // A field with a date alone reports midnight as its time, so the expected value has to carry
    // 00:00 too.
    const auto dated = [](QDate D) { return QDateTime(D, QTime(0, 0)); };
    const auto zn = [] {
        auto* e = new TznDateEdit;
        e->setDate(QDate(2026, 3, 15));
        return e;
    };
    const auto blank = [] {
        auto* e = new TznDateEdit;
        e->setMinimumDate(QDate(1899, 12, 30));
        e->setSpecialValueText(QStringLiteral(" "));
        e->setDate(QDate(1899, 12, 30));
        return e;
    };
    const auto plain = [] {
        auto* e = new QDateEdit(QDate(2026, 3, 15));
        SetProgramDateFormat(e);
        return e;
    };
    const auto dateTime = [] {
        auto* e = new QDateTimeEdit(QDateTime(QDate(2026, 3, 15), QTime(8, 0)));
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
        return e;
    };
    const auto time = [] {
        auto* e = new QTimeEdit(QTime(8, 0));
        e->setDisplayFormat(QStringLiteral("hh:mm"));
        return e;
    };
    // The texts include days, months and hours of one digit: there the separator, not the number
    // of digits, ends the part, so 1.2.2025 has to become 01.02.2025 and 9:05 has to become 09:05.
    const Kind kinds[] = {
        {"date", zn, "05.11.2025", dated(nov5)},
        {"date", zn, "5.11.2025", dated(nov5)},
        {"date", zn, "1.2.2025", dated(QDate(2025, 2, 1))},
        {"date", zn, "05112025", dated(nov5)},
        {"blank date", blank, "01.11.2026", dated(QDate(2026, 11, 1))},
        {"blank date", blank, "05.11.2025", dated(nov5)},
        {"plain date", plain, "05.11.2025", dated(nov5)},
        {"plain date", plain, "31.1.2024", dated(QDate(2024, 1, 31))},
        {"date and time", dateTime, "05.11.2025 14:30", QDateTime(nov5, QTime(14, 30))},
        {"time", time, "14:30", QDateTime(QDate(2000, 1, 1), QTime(14, 30))},
        {"time", time, "9:05", QDateTime(QDate(2000, 1, 1), QTime(9, 5))},
    };
    for (const Kind& k : kinds) {
        QWidget w;
        auto* first = new QLineEdit(&w);
        QDateTimeEdit* e = k.Make();
        // The window takes ownership here and deletes the field at the end of the pass. The line
        // edit was made first, which puts it before the field in the Tab order.
        e->setParent(&w);
        auto* l = new QVBoxLayout(&w);
        l->addWidget(first);
        l->addWidget(e);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kTestEventWaitMs));
        // The user comes into the field with Tab.
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        ASSERT_TRUE(e->hasFocus()) << k.Name;
        typeahead::PostKeys(w.windowHandle(), QString::fromLatin1(k.Typed));
        ASSERT_TRUE(typeahead::HandleQueued());
        // A time field is compared on the fixed day 01.01.2000, the same day as in the table, so
        // that its unseen date part plays no role.
        const QDateTime got = qobject_cast<QTimeEdit*>(e) ? QDateTime(QDate(2000, 1, 1), e->time()) : e->dateTime();
        const QString format = QStringLiteral("dd.MM.yyyy hh:mm");
        EXPECT_EQ(got.toString(format), k.Expected.toString(format)) << k.Name << " typed " << k.Typed << ": " << e->text().toStdString();
    }
}

// A click into the middle of the day selects the day: the date typed next
// replaces the whole date, not the digits beside the cursor.
TEST(DateEdit, ADateTypedAfterAClickIntoTheDayReplacesTheDate)
{
    EnsureGuiApp();
    InstallDateTyping();
    TznDateEdit e;
    e.setDate(QDate(2026, 12, 18));
    e.show();
    e.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e, kTestEventWaitMs));
    auto* line = e.findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // A point between the day's two digits.
    QPoint inTheDay(0, line->height() / 2);
    while (inTheDay.x() < line->width() && line->cursorPositionAt(inTheDay) != 1) inTheDay.rx()++;
    // Makes sure the search found the place and did not just run off the end of the line.
    ASSERT_EQ(line->cursorPositionAt(inTheDay), 1);
    QTest::mouseClick(line, Qt::LeftButton, {}, inTheDay);
    // With 18.12.2026 in the field and the cursor between 1 and 8, digits put in at the cursor
    // would mix with the old day. The result has to be the typed date alone.
    typeahead::PostKeys(e.windowHandle(), QStringLiteral("05.11.2025"));
    ASSERT_TRUE(typeahead::HandleQueued());
    EXPECT_EQ(e.date(), QDate(2025, 11, 5)) << e.text().toStdString();
}

namespace {
// A grid whose cells open a cell editor on the first key typed, as the
// invoices, the till and the inventory sheet do.
class TypedGrid : public QTableWidget {
public:
    TypedGrid() : QTableWidget(3, 2) { setCurrentCell(1, 1); }

protected:
    // The first printable key becomes the start text of the editor, with the cursor behind it, so
    // keys that follow are added: 2 opens the editor and 4 makes "24". Other keys go to the table
    // as usual. The text is written to the cell only if the editor was accepted, and the table
    // then owns the new item.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->text().isEmpty() || !e->text().at(0).isPrint()) return QTableWidget::keyPressEvent(e);
        TGetValStringForm d(this);
        d.Edit->setText(e->text());
        d.SetCoord(viewport(), visualRect(currentIndex()), true, false);
        if (d.exec() == QDialog::Accepted) setItem(currentRow(), currentColumn(), new QTableWidgetItem(d.Edit->text()));
    }
};
}  // namespace

TEST_F(PromptTest, KeysTypedAheadOfTheCellEditorReachIt)
{
    TypedGrid grid;
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, kTestEventWaitMs));
    // The grid stays on cell (1, 1), so a later text replaces the one before. The lone "-" checks
    // the key that opens the editor when nothing follows it.
    for (const char* keys : {"24", "123,5", "-"}) {
        EXPECT_EQ(typeahead::TypeIntoCell(&grid, QString::fromLatin1(keys)), QString::fromLatin1(keys));
        ASSERT_NE(grid.item(1, 1), nullptr) << keys;
        EXPECT_EQ(grid.item(1, 1)->text(), QString::fromLatin1(keys));
    }
    // While the editor runs, the grid's window takes no click and no close
    // request, its shortcuts none of the keys; a window opened from the
    // editor works as usual.
    int shortcuts = 0;
    auto* act = new QAction(&grid);
    act->setShortcut(QKeySequence(Qt::Key_Return));
    act->setShortcutContext(Qt::WindowShortcut);
    grid.addAction(act);
    QObject::connect(act, &QAction::triggered, [&] { ++shortcuts; });
    TGetValStringForm d(&grid);
    d.Edit->setText(QStringLiteral("7"));
    bool checked = false;
    // Queued, so it runs inside the event loop that d.exec() starts further down, when the editor
    // is already on screen.
    QMetaObject::invokeMethod(&grid, [&] {
        EXPECT_EQ(RunningCellEditor(), &d);
        EXPECT_EQ(ActiveModalWindow(), &d);
        const int row = grid.currentRow();
        // The click aims at row 0 while row 1 is current, so a click that got through would move
        // the row.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 0)).center());
        EXPECT_EQ(grid.currentRow(), row);
        QCloseEvent close;  // the window manager's close button
        // Marks the event as coming from the window system, which a plain QCloseEvent built here
        // would not be.
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(&grid, &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_TRUE(grid.isVisible());
        QDialog other(&d);
        // Also queued, for the loop of the second dialog. While it runs it is the active modal
        // window in the editor's place and gets its keys as usual; accept() then returns to the
        // editor.
        QMetaObject::invokeMethod(&other, [&] {
            EXPECT_EQ(ActiveModalWindow(), &other);
            auto* e = new QLineEdit(&other);
            e->setFocus();
            QTest::keyClick(e, Qt::Key_8);
            EXPECT_EQ(e->text(), QStringLiteral("8"));
            other.accept();
        }, Qt::QueuedConnection);
        other.exec();
        // Keys the window system sends the editor's own window (once it is
        // active) reach its line, not the box around the line and its button.
        typeahead::PostKeys(d.windowHandle(), QStringLiteral("9"));
        // The posted key is handled here, before Return closes the editor; it turns "7" into "79".
        QCoreApplication::processEvents();
        checked = true;
        // Return is sent to the grid's window, not the editor's. It has to reach the editor and
        // accept it, and must not set off the grid's shortcut on the same key.
        QTest::keyClick(grid.windowHandle(), Qt::Key_Return);
    }, Qt::QueuedConnection);
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    // Shows that the queued steps ran to their end, and that exec() did not return for some other
    // reason first.
    EXPECT_TRUE(checked);
    EXPECT_EQ(d.Edit->text(), QStringLiteral("79"));
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(RunningCellEditor(), nullptr);
}
