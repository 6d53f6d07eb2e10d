/*
 * Checks that settings survive the way into an ini file and back, for single controls and for a
 * grid of scripts. A control is stored under its object name in a section taken from its window;
 * the grid loads a section into a client dataset, one row per line, and saving writes the rows
 * back and drops the keys of deleted rows. Questions to the user are answered by the tests: alerts
 * go to a capturing handler, the file choice to a substitute function, and the colour dialog is
 * answered from a timer. The handlers are process-wide and have to be removed again.
 */
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/SettingsHooks.h"
#include "core/StringList.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/IniComponents.h"
#include "core/gui/ParamsGrid.h"
#include "gui_test_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Holds one control of each kind stored in the round trip below. The tests make a second form to
// read into, so that a value found there came from the ini file and not from the control it was
// written from.
class TSettingsTestForm : public QWidget {
public:
    TSettingsTestForm()
    {
        check = make<QCheckBox>("chk");
        radio = make<QRadioButton>("rb");
        date = make<QDateEdit>("dt");
        combo = make<QComboBox>("cmb");
        combo->addItems({"a", "b", "c"});
        group = make<TRadioGroup>("grp");
        group->SetItems({"x", "y", "z"});
        color = make<TColorBox>("clr");
        edit = make<QLineEdit>("ed");
        number = make<QDoubleSpinBox>("num");
        // A QDoubleSpinBox starts with two decimals and an upper limit of 99.99. Three decimals
        // are needed for 12.375 to be kept exactly.
        number->setRange(-1000, 1000);
        number->setDecimals(3);
    }
    // The parent does double duty: it deletes the control with the form and makes the form the
    // window that names the ini section. The object name becomes the key.
    template <class T> T* make(const char* name)
    {
        auto* w = new T(this);
        w->setObjectName(name);
        return w;
    }
    QCheckBox* check;
    QRadioButton* radio;
    QDateEdit* date;
    QComboBox* combo;
    TRadioGroup* group;
    TColorBox* color;
    QLineEdit* edit;
    QDoubleSpinBox* number;
};

// Collects alerts instead of showing them for as long as it lives. The handler holds this, so the
// destructor has to remove it before the lists go away.
struct CapturedAlerts {
    QStringList messages, headers;
    CapturedAlerts()
    {
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) {
            messages << Msg;
            headers << Header;
            return nullptr;
        });
    }
    ~CapturedAlerts() { SetHintHandler({}); }
};

class IniGui : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApp(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A directory of its own for each test, removed with the fixture, so no ini file is left over
    // for the next one.
    QTemporaryDir m_dir;
};
}  // namespace

TEST_F(IniGui, ControlsRoundTripUnderTheirWindowsSection)
{
    const QString file = path("c.ini");
    {
        // The block ends the writing ini object before the file is opened again, so the values
        // read below have to come from the disk.
        TSettingsTestForm form;
        form.check->setChecked(true);
        form.radio->setChecked(true);
        form.date->setDate(QDate(2024, 12, 31));
        form.combo->setCurrentIndex(2);
        form.group->SetItemIndex(1);
        form.color->SetSelected(0x123456);
        form.edit->setText("Текст");
        form.number->setValue(12.375);
        TznIniFile ini(file);
        Writecomponents(ini, {form.check, form.radio, form.date, form.combo, form.group, form.color, form.edit, form.number});
    }
    TznIniFile ini(file);
    // The window's class names the section; the date keeps a literal slash.
    EXPECT_EQ(ini.ReadString(ComponentSection(TSettingsTestForm().check), "dt", ""), "31/12/2024");
    // Colours are stored as decimal numbers: 0x123456 is written as 1193046.
    EXPECT_EQ(ini.ReadString(ComponentSection(TSettingsTestForm().check), "clr", ""), QString::number(0x123456));
    TSettingsTestForm form;
    ReadComponents(ini, {form.check, form.radio, form.date, form.combo, form.group, form.color, form.edit, form.number});
    EXPECT_TRUE(form.check->isChecked());
    EXPECT_TRUE(form.radio->isChecked());
    EXPECT_EQ(form.date->date(), QDate(2024, 12, 31));
    EXPECT_EQ(form.combo->currentIndex(), 2);
    EXPECT_EQ(form.group->ItemIndex(), 1);
    EXPECT_EQ(form.color->Selected(), 0x123456);
    EXPECT_EQ(form.edit->text(), "Текст");
    EXPECT_DOUBLE_EQ(form.number->value(), 12.375);
}

TEST_F(IniGui, ReadDefaultsAreTheControlsStateOrTheGivenValue)
{
    TznIniFile ini(path("d.ini"));
    TSettingsTestForm form;
    form.edit->setText("как было");
    form.combo->setCurrentIndex(1);
    // The file has no such key and no default is given, so the control's present state serves as
    // the default and nothing changes.
    ReadComponent(ini, form.edit);
    ReadComponent(ini, form.combo);
    EXPECT_EQ(form.edit->text(), "как было");
    EXPECT_EQ(form.combo->currentIndex(), 1);
    // With a default given, a missing key sets that value in place of the control's state.
    ReadComponent(ini, form.edit, Variant("задано"));
    ReadComponent(ini, form.check, Variant(1));
    // Text with a decimal comma is accepted for a number: "2,5" becomes 2.5.
    ReadComponent(ini, form.number, Variant("2,5"));
    EXPECT_EQ(form.edit->text(), "задано");
    EXPECT_TRUE(form.check->isChecked());
    EXPECT_DOUBLE_EQ(form.number->value(), 2.5);

    // A control without a window goes to "common_components".
    QLineEdit lone;
    lone.setObjectName("lone");
    lone.setText("x");
    WriteComponent(ini, &lone);
    EXPECT_EQ(ini.ReadString("common_components", "lone", ""), "x");
}

TEST_F(IniGui, MissingOrUnknownControlsRaiseTheirMessages)
{
    TznIniFile ini(path("e.ini"));
    // A label is a widget the ini functions do not handle, which gives the second pair of
    // messages.
    QLabel label;
    struct Case { QWidget* w; bool write; const char* msg; };
    const Case cases[] = {
        {nullptr, true, "Не указан компонент Comp в функции TznIniFile.WriteComponent"},
        {nullptr, false, "Не указан компонент Comp в функции TznIniFile.ReadComponent"},
        {&label, true, "Данный тип компонента (QLabel) не описан в функции TznIniFile.WriteComponent"},
        {&label, false, "Данный тип компонента (QLabel) не описан в функции TznIniFile.ReadComponent"},
    };
    for (const Case& c : cases) {
        try {
            // Each call has to throw; reaching the next line is a failure, which is noted without
            // ending the loop, so the remaining cases still run.
            c.write ? WriteComponent(ini, c.w) : ReadComponent(ini, c.w);
            ADD_FAILURE() << c.msg;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.msg));
        }
    }
    EXPECT_EQ(ini.ChangeCount(), 0);  // nothing written
}

TEST_F(IniGui, HintsPositionHookMovesTheAlerts)
{
    // ApplyHintsPosition reaches the alerts through this hook, so it has to be installed first.
    InstallHintsPositionHook();
    // The first flag chooses the bottom or the top corner, the second the order. Both are set and
    // then cleared, so the test does not depend on the state it starts from.
    ApplyHintsPosition(true, true);
    EXPECT_EQ(AlertStack()->Corner(), TmyDesktopAlertStack::cpBottomRight);
    EXPECT_TRUE(AlertsNewestFirst());
    ApplyHintsPosition(false, false);
    EXPECT_EQ(AlertStack()->Corner(), TmyDesktopAlertStack::cpTopRight);
    EXPECT_FALSE(AlertsNewestFirst());
    SetHintsPositionHandler({});
}

TEST_F(IniGui, ParamsGridLoadsEveryLineAndSaveDeletesRemovedRows)
{
    CapturedAlerts alerts;
    TMemIniFile ini;
    // The text after "=" is split at "//" into script, hotkey, barcode and hint. The four lines
    // are a full one, an empty one, one that stops after the hotkey, and one to be deleted.
    ini.SetText("[scripts]\n"
                "Печать=print.pas // Ctrl+P // 2001 // Печать чека\n"
                "Пустой=\n"
                "Короткий=short.pas // F5\n"
                "Удаляемый=del.pas\n");
    QTableView grid;
    LoadParamsGridFromIni(ini, "scripts", &grid);
    TClientDataSet* ds = ParamsGridDataSet(&grid);
    ASSERT_NE(ds, nullptr);
    // A line without a script does not end the load.
    EXPECT_EQ(ds->RecordCount(), 4);
    // Posting a row without a script by hand raises a warning, as the next test shows; loading
    // "Пустой" must not.
    EXPECT_TRUE(alerts.messages.isEmpty());
    ASSERT_TRUE(ds->Locate("name", "Короткий"));
    EXPECT_EQ(ds->FieldByName("value")->AsString(), "short.pas");
    EXPECT_EQ(ds->FieldByName("hotkey")->AsString(), "F5");
    // Parts missing from the line are read as empty text.
    EXPECT_EQ(ds->FieldByName("BARCODE")->AsString(), "");
    EXPECT_EQ(ds->FieldByName("HINT")->AsString(), "");
    ASSERT_TRUE(ds->Locate("name", "Печать"));
    EXPECT_EQ(ds->FieldByName("HINT")->AsString(), "Печать чека");
    EXPECT_EQ(grid.model()->rowCount(), 4);

    ASSERT_TRUE(ds->Locate("name", "Удаляемый"));
    // Changes the dataset only; the key stays in the ini until the save below compares the section
    // with the remaining rows.
    ds->Delete();
    SaveParamsGridToIni(ini, "scripts", &grid);
    TStringList keys;
    ini.ReadSection("scripts", keys);
    EXPECT_EQ(keys.Count(), 3);
    EXPECT_FALSE(ini.ValueExists("scripts", "Удаляемый"));
    EXPECT_TRUE(ini.ValueExists("scripts", "Пустой"));  // kept, though it was never edited
    // Saving writes all four parts, so a line loaded as "short.pas // F5" gets its two empty parts
    // with their separators.
    EXPECT_EQ(ini.ReadString("scripts", "Короткий", ""), "short.pas // F5 //  // ");
    EXPECT_EQ(ini.ReadString("scripts", "Печать", ""), "print.pas // Ctrl+P // 2001 // Печать чека");
}

TEST_F(IniGui, ParamsRowsNeedAScriptAndGetAName)
{
    CapturedAlerts alerts;
    TMemIniFile ini;
    QTableView grid;
    // A section that does not exist still gives the grid a dataset, just one without rows.
    LoadParamsGridFromIni(ini, "empty", &grid);
    TClientDataSet* ds = ParamsGridDataSet(&grid);
    ASSERT_NE(ds, nullptr);
    ds->Append();
    ds->FieldByName("name")->SetAsString("Без скрипта");
    // The row has no script, so the post is refused: the user is told once, and EAbort ends the
    // operation without a second message.
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsInsert);  // the row stays in edit
    ASSERT_EQ(alerts.messages, QStringList{"Не указан скрипт"});
    EXPECT_EQ(alerts.headers, QStringList{" "});
    // A name of blanks counts as no name. Unlike a missing script this is no error: the post goes
    // through and fills in "Без имени".
    ds->FieldByName("name")->SetAsString("  ");
    ds->FieldByName("value")->SetAsString("run.pas");
    ds->Post();
    EXPECT_EQ(ds->FieldByName("name")->AsString(), "Без имени");
}

TEST_F(IniGui, EditButtonPicksAFileForTheValue)
{
    TMemIniFile ini;
    ini.SetText("[s]\nA=/old/a.pas // // // \n");
    QTableView grid;
    LoadParamsGridFromIni(ini, "s", &grid);
    TClientDataSet* ds = ParamsGridDataSet(&grid);
    QString title, start;
    QString answer = "/new/b.pas";
    // Takes the place of the real file dialog and notes what it was asked. It returns answer as it
    // stands at that moment, so changing the variable changes the next reply, and an empty one
    // means the user cancelled. It refers to local variables, hence the reset at the end.
    SetParamsFileDialog([&](QWidget*, const QString& t, const QString& s) { title = t; start = s; return answer; });

    grid.setCurrentIndex(grid.model()->index(0, 0));  // the name column: nothing happens
    TMyParamsDatasetHelper::EditButtonClick(&grid);
    EXPECT_TRUE(title.isEmpty());

    // Column 1 is the value column, the one that takes a file.
    grid.setCurrentIndex(grid.model()->index(0, 1));
    TMyParamsDatasetHelper::EditButtonClick(&grid);
    EXPECT_EQ(title, "Выберите файл:");
    // The dialog starts from the script the row has now.
    EXPECT_EQ(start, "/old/a.pas");
    EXPECT_EQ(ds->FieldByName("value")->AsString(), "/new/b.pas");
    // The new value is already posted; the row is not left in edit.
    EXPECT_EQ(ds->State(), dsBrowse);

    answer.clear();  // cancelled: nothing changes
    TMyParamsDatasetHelper::EditButtonClick(&grid);
    EXPECT_EQ(ds->FieldByName("value")->AsString(), "/new/b.pas");

    // An empty table gets a new row.
    QTableView grid2;
    LoadParamsGridFromIni(ini, "none", &grid2);
    answer = "/c.pas";
    // An empty table has no current cell, so the column is passed explicitly.
    TMyParamsDatasetHelper::EditButtonClick(&grid2, 1);
    TClientDataSet* ds2 = ParamsGridDataSet(&grid2);
    EXPECT_EQ(ds2->RecordCount(), 1);
    // A new row has no script yet, so the dialog gets no starting place.
    EXPECT_TRUE(start.isEmpty());
    EXPECT_EQ(ds2->FieldByName("value")->AsString(), "/c.pas");
    // The new row is posted through the same rule as a typed one, which gives it the default name.
    EXPECT_EQ(ds2->FieldByName("name")->AsString(), "Без имени");
    SetParamsFileDialog({});
}

// "Другой цвет…" opens the colour dialog: a chosen colour becomes the
// selected custom entry with its swatch, is kept by the settings and found
// again; a cancelled dialog leaves the selection and picks nothing.
TEST_F(IniGui, OtherColourIsChosenInTheColourDialogAndKept)
{
    TSettingsTestForm form;
    TColorBox* box = form.color;
    // No such entry exists until the box is told to allow it.
    EXPECT_EQ(box->OtherColorIndex(), -1);
    box->AllowOtherColor();
    box->AllowOtherColor();  // once only
    const int other = box->OtherColorIndex();
    ASSERT_EQ(other, box->count() - 1);
    EXPECT_EQ(box->itemText(other), QStringLiteral("Другой цвет…"));
    EXPECT_FALSE(box->itemIcon(0).isNull());  // every colour shows its swatch
    box->SetSelected(clRed);
    QSignalSpy picked(box, &TColorBox::ColorPicked);

    // Has to be called before the entry is activated: opening the dialog blocks, and the zero
    // timer fires inside the dialog's own event loop, where it is the active modal widget.
    auto answer = [](const QColor& Colour) {  // an invalid colour cancels
        QTimer::singleShot(0, [Colour] {
            auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Другой цвет"));
            EXPECT_EQ(d->currentColor(), QColor(255, 0, 0));  // preset from the selection
            if (!Colour.isValid()) {
                d->reject();
                return;
            }
            d->setCurrentColor(Colour);
            d->accept();
        });
    };
    answer(QColor());
    box->setCurrentIndex(other);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand.
    emit box->activated(other);
    // Cancelling goes back from "Другой цвет…" to the colour selected before, without a
    // ColorPicked signal. The second dialog therefore starts from red as well.
    EXPECT_EQ(box->Selected(), clRed);
    EXPECT_EQ(box->currentText(), QStringLiteral("Красный"));
    EXPECT_EQ(picked.count(), 0);

    answer(QColor(0x12, 0x34, 0x56));
    box->setCurrentIndex(other);
    emit box->activated(other);
    const TColor chosen = RGBToColor(0x12, 0x34, 0x56);
    EXPECT_EQ(box->Selected(), chosen);
    // TColor keeps blue in the high byte: red 0x12, green 0x34 and blue 0x56 make 0x563412, shown
    // with eight digits.
    EXPECT_EQ(box->currentText(), QStringLiteral("$00563412"));
    ASSERT_EQ(picked.count(), 1);
    // The signal carries the index of the new entry, not the colour.
    EXPECT_EQ(picked[0][0].toInt(), box->currentIndex());
    EXPECT_EQ(box->OtherColorIndex(), box->currentIndex() + 1);  // the custom entry goes before it
    const QImage swatch = box->itemIcon(box->currentIndex()).pixmap(16, 12).toImage();
    // The middle of the 16 by 12 swatch, away from its edges.
    EXPECT_EQ(swatch.pixelColor(8, 6), QColor(0x12, 0x34, 0x56));
    // Saves a picture of the box for looking at, only when the variable names a file; it checks
    // nothing.
    if (!qEnvironmentVariableIsEmpty("ORV_COLOR_BOX_SHOT")) {
        box->resize(220, box->sizeHint().height());
        box->grab().save(qEnvironmentVariable("ORV_COLOR_BOX_SHOT"));
    }

    // Kept by the settings and shown again in a fresh box.
    const QString file = path(QStringLiteral("c.ini"));
    {
        TznIniFile ini(file);
        WriteComponent(ini, box);
        // Brings the value to the disk before another ini object opens the file.
        ini.UpdateFile();
    }
    TSettingsTestForm again;
    again.color->AllowOtherColor();
    TznIniFile ini(file);
    ReadComponent(ini, again.color);
    // The fresh box has no entry for this colour, so reading has to add one. It goes before
    // "Другой цвет…", which stays last.
    EXPECT_EQ(again.color->Selected(), chosen);
    EXPECT_EQ(again.color->currentText(), QStringLiteral("$00563412"));
    EXPECT_EQ(again.color->OtherColorIndex(), again.color->count() - 1);
}
