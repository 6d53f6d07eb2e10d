// The editor of printed forms offscreen: mouse and key scripts on the
// report, the controls over mixed selections, zoom ends, saving a new
// variant that the layout store reads back, and the close sequence.
#include "core/ErrorHandler.h"
#include "core/gui/IniControls.h"
#include "reports/gui/QREditorDialogs.h"
#include "reports/gui/QREditorForm.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/RepoEdit.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Runs the real editor window over a fresh report for each test. The editor's static hooks for
// questions, messages and names are replaced, so nothing waits for a user and the tests can check
// what was said. The mouse helpers send events straight to the canvas.
class EditorGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Valid());
        // The hooks are static and outlive the test, so the four are kept here for TearDown.
        // ExecDialog is not among them; TearDown gives it a plain exec again.
        saved = {TQREditPanelForm::SaveChoice, TQREditPanelForm::AskName, TQREditPanelForm::Confirm,
                 TQREditPanelForm::Message};
        // A message is recorded as its kind and text, so kind 2 with text "abc" is compared as
        // "2:abc".
        TQREditPanelForm::Message = [this](const QString& Text, int Kind) { messages << QStringLiteral("%1:%2").arg(Kind).arg(Text); };
        // Returns the current value of answer, which a test may change between two closings.
        TQREditPanelForm::Confirm = [this](const QString& Text, const QString&) {
            questions << Text;
            return answer;
        };
        edit.ReportName = QStringLiteral("EditorTest");
        edit.VariantName = QRDefaultVariantName();
    }
    void TearDown() override
    {
        // The window goes before the report it edits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A window that has deleted itself has already cleared the QPointer; only one still alive
        // is deleted here. The hooks are restored after that, so the fixture's versions still
        // serve anything the window's destruction may call.
        if (w) delete w.data();
        TQREditPanelForm::ExecDialog = [](QDialog* D) { return D->exec(); };
        TQREditPanelForm::SaveChoice = std::get<0>(saved);
        TQREditPanelForm::AskName = std::get<1>(saved);
        TQREditPanelForm::Confirm = std::get<2>(saved);
        TQREditPanelForm::Message = std::get<3>(saved);
    }
    // The canvas point of a report point.
    QPoint Pt(const TQRElement* E, int Dx = 2, int Dy = 2) const
    {
        // The offset is in report pixels and is converted together with the corner, so the point
        // stays on the same spot of the element whatever the zoom. The default of 2 by 2 lands
        // inside the element and not on its corner.
        return w->Canvas->FromReport(QRReportRect(*E).topLeft() + QPoint(Dx, Dy));
    }
    void Press(QPoint P, Qt::KeyboardModifiers M = {}, Qt::MouseButton B = Qt::LeftButton)
    {
        QTest::mousePress(w->Canvas, B, M, P);
    }
    // The event is built by hand because it must carry the held button for the canvas to see a
    // drag; QTest::mouseMove has no argument for buttons.
    void Move(QPoint P, Qt::MouseButtons Buttons = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseMove, P, w->Canvas->mapToGlobal(P), Qt::NoButton, Buttons, {});
        QApplication::sendEvent(w->Canvas, &e);
    }
    void Release(QPoint P, Qt::MouseButton B = Qt::LeftButton) { QTest::mouseRelease(w->Canvas, B, {}, P); }
    void Open()
    {
        // Windows closed earlier and waiting for deferred deletion go first, so that they do not
        // linger beside a new window over the same edit object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = new TQREditPanelForm(edit);
        w->resize(1200, 800);
        w->show();
        QApplication::processEvents();
    }

    // The order of these members matters: the folders exist before the report and the edit object,
    // and edit keeps a pointer to rep.form, so rep must be built before it and destroyed after it.
    TPrintTestFolders m_folders{QStringLiteral("/shared/")};
    BatchReport rep;
    TRepoEdit edit{&rep.form};
    // A QPointer, because the window may be deleted by its own closing; tests that look at it
    // after a close check it for null first.
    QPointer<TQREditPanelForm> w;
    QStringList messages, questions;
    // What Confirm returns. In these tests 1 agrees and 5 keeps the window open.
    int answer = 2;
    // The order of the types must match the braces in SetUp and the std::get indexes in TearDown.
    std::tuple<decltype(TQREditPanelForm::SaveChoice), decltype(TQREditPanelForm::AskName),
               decltype(TQREditPanelForm::Confirm), decltype(TQREditPanelForm::Message)>
        saved;
};

}  // namespace

TEST_F(EditorGuiTest, MouseScriptsMoveResizeAndSelect)
{
    Open();
    // A point of the name field on the grid.
    const QRect r = QRReportRect(*rep.name);
    // The drag starts from a point already on the grid, so the small moves below are measured from
    // a grid line and not from somewhere between two.
    const QPoint grid(QRSnapToGrid(r.x() + 5), QRSnapToGrid(r.y() + 5));
    const QPoint start = w->Canvas->FromReport(grid);
    Press(start);
    // The element is selected by the press itself, before any move or release.
    EXPECT_EQ(w->Session.Selected(), (std::vector<TQRElement*>{rep.name}));
    Move(start + QPoint(2, 2));
    Release(start + QPoint(2, 2));
    // Two pixels round back to the starting grid point and move nothing, while three round up to
    // the next one and move the field by 5. Top keeps its off-grid value 1: the shift is snapped,
    // not the element's position.
    EXPECT_EQ(rep.name->Left, 0);
    EXPECT_EQ(rep.name->Top, 1);
    Press(start);
    Move(start + QPoint(3, 0));
    Release(start + QPoint(3, 0));
    EXPECT_EQ(rep.name->Left, 5);
    EXPECT_EQ(rep.name->Top, 1);
    // The controls follow: sizes, content, and eight black handles.
    EXPECT_EQ(w->EditLeft->value(), 5);
    EXPECT_EQ(w->EditCaption->text(), QStringLiteral("NAME"));
    EXPECT_TRUE(w->Session.HandlesBlack());
    EXPECT_TRUE(w->StatusPanels[2]->text().contains(QStringLiteral("Поле : ")) || w->StatusPanels[2]->text().isEmpty());
    EXPECT_EQ(w->StatusPanels[1]->text(), QStringLiteral("  100%"));

    // Keys move by a pixel.
    QTest::keyClick(w->Canvas, Qt::Key_Right);
    // The arrow key bypasses the grid: 5 becomes 6.
    EXPECT_EQ(rep.name->Left, 6);

    // A rubber band from the detail's free space touching the price's left edge.
    const QRect pr = QRReportRect(*rep.price);
    // The start lies 3 pixels left of the price and just under it, and the band ends exactly on
    // the price's left edge. Touching that edge is enough to select the element; it need not be
    // enclosed.
    const QPoint from = w->Canvas->FromReport(QPoint(pr.x() - 3, pr.y() + pr.height() + 1));
    // Ctrl makes the press on the band start a region, which HasRegion confirms before the
    // release.
    Press(from, Qt::ControlModifier);
    Move(w->Canvas->FromReport(QPoint(pr.x(), pr.y() + 5)));
    EXPECT_TRUE(w->Session.HasRegion());
    Release(w->Canvas->FromReport(QPoint(pr.x(), pr.y() + 5)));
    // The detail band under the starting point is not selected with the price.
    EXPECT_EQ(w->Session.Selected(), (std::vector<TQRElement*>{rep.price}));

    // A band and a field: arrangement disabled; field and expression: mask enabled.
    Press(Pt(rep.detail, 600, 10), Qt::ShiftModifier);
    Release(Pt(rep.detail, 600, 10));
    // Shift adds the band to the price selected before, which gives the mixed pair for the checks
    // below.
    EXPECT_EQ(w->Session.Selected().size(), 2u);
    for (QToolButton* b : w->AlignButtons) EXPECT_FALSE(b->isEnabled());
    // A control is on only if it suits the whole selection: the mask does not suit the band, the
    // frame width suits both. BtnMinus is off for these designed elements; the next test sees it
    // on for an added one.
    EXPECT_FALSE(w->EditMask->isEnabled());
    EXPECT_TRUE(w->EditFrameWidth->isEnabled());
    EXPECT_FALSE(w->BtnMinus->isEnabled());
    // Nothing selected: controls off.
    Press(w->Canvas->FromReport(QPoint(-4, -4)));
    Release(w->Canvas->FromReport(QPoint(-3, -3)));
    EXPECT_TRUE(w->Session.Selected().empty());
    EXPECT_FALSE(w->EditLeft->isEnabled());
    EXPECT_TRUE(w->EditCaption->text().isEmpty());

    // Zoom ends: 300 + 10 stays 300, 10 - 10 stays 10.
    for (int i = 0; i < 30; ++i) w->BtnZoomIn->click();
    EXPECT_EQ(rep.form.Report()->Zoom, 300);
    for (int i = 0; i < 40; ++i) w->btnZoomOut->click();
    EXPECT_EQ(rep.form.Report()->Zoom, 10);
    EXPECT_EQ(w->StatusPanels[1]->text(), QStringLiteral("  10%"));
    w->close();
}

// Drives the tool bar controls and menus and checks that each change reaches the report element
// itself, not only the control.
TEST_F(EditorGuiTest, FontsContentsAndElements)
{
    Open();
    Press(Pt(rep.name));
    Release(Pt(rep.name));
    // A font size that is no integer raises the conversion error; the size stays.
    const int size = rep.name->Font.Size();
    // setEditText alone commits nothing; the size is read when editing finishes, so that signal is
    // emitted by hand.
    w->EditFontSize->setEditText(QStringLiteral("1x"));
    emit w->EditFontSize->lineEdit()->editingFinished();
    EXPECT_EQ(rep.name->Font.Size(), size);
    ASSERT_EQ(messages.size(), 1);
    // The bad text is quoted at the start of the message, after the kind 2 that the fixture's hook
    // puts before it.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("2:'1x'")));
    w->EditFontSize->setEditText(QStringLiteral("14"));
    emit w->EditFontSize->lineEdit()->editingFinished();
    EXPECT_EQ(rep.name->Font.Size(), 14);
    w->BtnFontBold->click();
    EXPECT_TRUE(rep.name->Font.Bold);
    w->BtnFrameTop->click();
    EXPECT_TRUE(rep.name->Frame.DrawTop);
    // Typing the content sets the data field.
    w->EditCaption->clear();
    // Real key events are used because QLineEdit emits textEdited for the user's typing but not
    // for setText. Where setText is used below, the signal is emitted by hand.
    QTest::keyClicks(w->EditCaption, QStringLiteral("CODE"));
    EXPECT_EQ(rep.name->Field, QStringLiteral("CODE"));

    // A label placed on the detail band from the add menu, then a barcode.
    w->AddMenu->findChild<QAction*>(QStringLiteral("Add_TQRLabel"))->trigger();
    ASSERT_NE(w->Session.Waiting(), nullptr);
    Press(Pt(rep.detail, 500, 2));
    Release(Pt(rep.detail, 500, 2));
    // The name is built from the class with a number, and the saved layout uses the same name as
    // its section.
    TQRElement* label = rep.form.FindComponent(QStringLiteral("New_TQRLabel1"));
    ASSERT_NE(label, nullptr);
    // The parent is the band under the press, not the report.
    EXPECT_EQ(label->Parent(), rep.detail);
    EXPECT_TRUE(w->BtnMinus->isEnabled());
    EXPECT_TRUE(w->EditCaption->isEnabled());
    w->EditCaption->setText(QStringLiteral("Подпись"));
    emit w->EditCaption->textEdited(w->EditCaption->text());
    EXPECT_EQ(label->Caption, QStringLiteral("Подпись"));
    // The element menu: "Активен" off, then deleting an added element with Del.
    Press(Pt(label), {}, Qt::RightButton);
    Release(Pt(label), Qt::RightButton);
    EXPECT_TRUE(w->ItemEnabled->isChecked());
    EXPECT_TRUE(w->ItemDelete->isEnabled());
    // The menu is a popup, so it is hidden before the next keys go to the canvas.
    w->ElementMenu->hide();
    w->ItemEnabled->trigger();
    EXPECT_FALSE(label->Enabled);
    QTest::keyClick(w->Canvas, Qt::Key_Delete);
    // The name is looked up again because the label pointer must not be used after the deletion.
    EXPECT_EQ(rep.form.FindComponent(QStringLiteral("New_TQRLabel1")), nullptr);
    // A designed element is not deleted.
    Press(Pt(rep.price));
    Release(Pt(rep.price));
    QTest::keyClick(w->Canvas, Qt::Key_Delete);
    // The same key on an element of the original design leaves it in place, since only added
    // elements can be deleted.
    EXPECT_NE(rep.form.FindComponent(rep.price->Name), nullptr);

    // The band type rule through the list.
    Press(Pt(rep.detail, 650, 5));
    Release(Pt(rep.detail, 650, 5));
    Press(Pt(rep.group, 650, 5), Qt::ShiftModifier);
    Release(Pt(rep.group, 650, 5));
    ASSERT_EQ(w->Session.Selected().size(), 2u);
    messages.clear();
    w->EditBandType->setCurrentIndex(rbGroupHeader);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // handler is started by hand. The index is the band type's own value.
    emit w->EditBandType->activated(rbGroupHeader);
    EXPECT_EQ(messages, QStringList{QStringLiteral("2:Нельзя присвоить тип \"Группа\" панели не типа \"Группа\"!")});
    // The refusal covers the whole selection: one band that is not a group is enough, and the
    // detail band keeps its type.
    EXPECT_EQ(rep.detail->BandType, rbDetail);

    // Tool bars: the "Панели" items hide and show them.
    QAction* item = w->MenuPanels->actions().value(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Шрифт"));
    item->trigger();
    // isHidden tells that the bar itself was hidden, whatever the state of its window.
    EXPECT_TRUE(w->findChild<QToolBar*>(QStringLiteral("ToolBar4"))->isHidden());
    w->CannotSave = true;
    w->close();
}

// "Другой цвет…" of the font colour box: the colour dialog's colour goes to
// the selected element, shown by its swatch when the element is selected
// again, and kept by the saved variant.
TEST_F(EditorGuiTest, OtherColourFromTheColourDialogIsKeptAndShown)
{
    Open();
    Press(Pt(rep.name));
    Release(Pt(rep.name));
    TColorBox* box = w->EditFontColor;
    const int other = box->OtherColorIndex();
    // A negative index would mean that the box has no such entry.
    ASSERT_GE(other, 0);
    EXPECT_EQ(box->itemText(other), QStringLiteral("Другой цвет…"));
    for (TColorBox* b : {w->EditFrameColor, w->EditColor, w->EditBrushColor}) EXPECT_GE(b->OtherColorIndex(), 0);
    // The colour dialog runs its own event loop inside the activated signal below, so the answer
    // must be queued before it. The timer fires in that loop, when the dialog is the active modal
    // widget.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->setCurrentColor(QColor(0x20, 0x80, 0x40));
        d->accept();
    });
    box->setCurrentIndex(other);
    // Returns only after the dialog is accepted, so the font colour can be checked on the next
    // line.
    emit box->activated(other);
    const TColor chosen = RGBToColor(0x20, 0x80, 0x40);
    EXPECT_EQ(rep.name->Font.Color, chosen);
    // Another element, then this one again: the box shows the custom colour.
    Press(Pt(rep.price));
    Release(Pt(rep.price));
    // The price shows its own colour, which proves that the box follows the selection and does not
    // just keep the last choice.
    EXPECT_NE(box->Selected(), chosen);
    Press(Pt(rep.name));
    Release(Pt(rep.name));
    EXPECT_EQ(box->Selected(), chosen);
    // A TColor holds blue, green and red from the high byte down, so red 20, green 80 and blue 40
    // (hexadecimal) read as 00408020.
    EXPECT_EQ(box->currentText(), QStringLiteral("$00408020"));
    // The point (8, 6) is the middle of the 16 by 12 swatch, away from any border.
    EXPECT_EQ(box->itemIcon(box->currentIndex()).pixmap(16, 12).toImage().pixelColor(8, 6), QColor(0x20, 0x80, 0x40));
    // Pictures are made only when the variable gives a PNG path: the tool bar goes to that path
    // and the window to the same name with "_window" before the extension. No check depends on
    // them.
    if (!qEnvironmentVariableIsEmpty("ORV_QREDITOR_COLOR_SHOT")) {
        QToolBar* bar = w->findChild<QToolBar*>(QStringLiteral("ToolBar4"));
        bar->grab().save(qEnvironmentVariable("ORV_QREDITOR_COLOR_SHOT"));
        box->showPopup();
        QApplication::processEvents();
        w->grab().save(qEnvironmentVariable("ORV_QREDITOR_COLOR_SHOT").replace(QStringLiteral(".png"), QStringLiteral("_window.png")));
        box->hidePopup();
    }
    edit.SaveReport();
    BatchReport fresh;
    // A second report and edit object share only the report and variant names with the first, so
    // the colour can reach them only through the saved layout.
    TRepoEdit other2(&fresh.form);
    other2.ReportName = edit.ReportName;
    other2.VariantName = edit.VariantName;
    other2.RestoreReport();
    EXPECT_EQ(fresh.name->Font.Color, chosen);
    w->CannotSave = true;
    w->close();
}

// Follows one variant through its life: changed, saved under a new name, read back in several
// ways, refused as a duplicate and deleted.
TEST_F(EditorGuiTest, SaveNewVariantAndCloseSequence)
{
    Open();
    Press(Pt(rep.name));
    Move(Pt(rep.name) + QPoint(23, 0));
    Release(Pt(rep.name) + QPoint(23, 0));
    // The snapped shift is read back instead of assumed, and the later comparisons use this value.
    const int moved = rep.name->Left;
    EXPECT_GT(moved, 0);
    // A label added on the detail band.
    w->AddElement(QStringLiteral("TQRLabel"));
    Press(Pt(rep.detail, 560, 2));
    Release(Pt(rep.detail, 560, 2));
    w->EditCaption->setText(QStringLiteral("Подпись"));
    emit w->EditCaption->textEdited(w->EditCaption->text());
    // Closing asks; "Отменить" keeps the window.
    answer = 5;
    w->close();
    // The window must still be there, because the same one is closed again below with another
    // answer.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(questions, QStringList{QStringLiteral("Сохранить изменения ?")});
    // Yes saves as a new variant: an empty name, the default one and then a good one.
    answer = 1;
    // The names are handed out one per question. The first two are refused with a message and the
    // name is asked again; the third ends the loop.
    QStringList names{QString(), QRDefaultVariantName(), QStringLiteral("Новый вариант")};
    TQREditPanelForm::SaveChoice = [](QWidget*, bool CanSaveHere) {
        // The report still has the default variant, which cannot be overwritten, so saving in
        // place is not offered. Returning 1 chooses a new variant.
        EXPECT_FALSE(CanSaveHere);
        return 1;
    };
    TQREditPanelForm::AskName = [&](QWidget*, const QString& Caption, const QString&, QString& Name) {
        EXPECT_EQ(Caption, QStringLiteral("Введите имя нового варианта:"));
        // Once the names run out the prompt reports a cancel, so an unexpected further question
        // cannot repeat without end.
        if (names.isEmpty()) return false;
        Name = names.takeFirst();
        return true;
    };
    w->close();
    QApplication::processEvents();
    // The window may be deleted already or only hidden, and both count as closed.
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_EQ(messages, (QStringList{QStringLiteral("1:Не указано наименование отчета"),
                                     QStringLiteral("1:Недопустимое имя файла.\r Смените имя файла.")}));
    // Saving also switches the edit object to the new name, so further saves go to that variant.
    EXPECT_EQ(edit.VariantName, QStringLiteral("Новый вариант"));

    // The variant lays the moved field over a fresh report.
    BatchReport fresh;
    TRepoEdit other(&fresh.form);
    other.ReportName = edit.ReportName;
    other.VariantName = QStringLiteral("Новый вариант");
    other.RestoreReport();
    EXPECT_EQ(fresh.name->Left, moved);
    // Printed to PDF, the first name stands further right by the move (page
    // pixels of 1/96 inch in points), as poppler reads it.
    if (HaveTool(QStringLiteral("pdftotext"))) {
        // Exports a form over the same sample data and returns the left edge, in points, of the
        // first word "Товар" in the PDF. With -bbox pdftotext lists each word with its
        // coordinates, which the expression picks out.
        auto firstNameX = [&](TQRForm& Form, const QString& Pdf) {
            Batches data(3, 10);
            TQRPrinter printer(Form, data.Run());
            EXPECT_TRUE(QRExportPdf(printer, Pdf));
            const QString html = Tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), Pdf, QStringLiteral("-")});
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\"[^>]*>Товар</word>")).match(html);
            EXPECT_TRUE(m.hasMatch()) << qPrintable(html.left(400));
            return m.captured(1).toDouble();
        };
        // An untouched report gives the position to compare with, so page margins and cell offsets
        // cancel out in the difference.
        BatchReport original;
        const double before = firstNameX(original.form, m_folders.Path() + QStringLiteral("/before.pdf"));
        const double after = firstNameX(fresh.form, m_folders.Path() + QStringLiteral("/after.pdf"));
        // A pixel is 1/96 inch and a point 1/72, so a move of 20 pixels would show as 15 points.
        // One point is allowed for rounding.
        EXPECT_NEAR(after - before, moved * 72.0 / 96.0, 1.0);
    }

    // The stored layout read by Python (zlib, windows-1251): the added label's
    // keys in the order of the layout text.
    if (HaveTool(QStringLiteral("python3"))) {
        // The file is found through the same folder and name functions as the store uses, and is
        // then read without the program's own loader.
        const QString file = LayoutFolder() + LayoutBareName(edit.ReportName, QStringLiteral("Новый вариант"));
        // The script walks the text section by section, gathers the label's keys in file order and
        // prints them on one line, then three of its values on the next. Splitting at the first
        // equals sign keeps any later ones in the value.
        const QString script = QStringLiteral(
            "import sys,zlib\n"
            "t=zlib.decompress(open(sys.argv[1],'rb').read()).decode('cp1251')\n"
            "sec=None;keys=[];vals={}\n"
            "for l in t.split('\\r\\n'):\n"
            "  if l.startswith('['): sec=l[1:-1]; continue\n"
            "  if sec=='New_TQRLabel1' and '=' in l: k,v=l.split('=',1); keys.append(k); vals[k]=v\n"
            "print(','.join(keys)); print(vals.get('TYPE'),vals.get('PARENT'),vals.get('CAPTION'))\n");
        const QStringList out = Tool(QStringLiteral("python3"), {QStringLiteral("-c"), script, file}).split(u'\n');
        ASSERT_GE(out.size(), 2);
        // The keys are compared as one string, so a key that is missing, added, moved or written
        // in another case fails the test.
        EXPECT_EQ(out[0], QStringLiteral(
                              "TOP,LEFT,WIDTH,HEIGHT,ENABLED,TYPE,PARENT,BRUSH.COLOR,BRUSH.STYLE,Frame.Color,"
                              "Frame.DrawBottom,Frame.DrawLeft,Frame.DrawTop,Frame.DrawRight,Frame.Width,Frame.Style,"
                              "Color,Alignment,AutoSize,Stretch,Font.Charset,Font.Color,Font.Height,Font.Name,Font.Pitch,"
                              "Font.Size,WordWrap,Font.Style.IsBold,Font.Style.IsItalic,Font.Style.IsUnderline,"
                              "Font.Style.IsStrikeOut,Transparent,CAPTION"));
        // The type and the parent's name are stored in capitals, while the caption keeps its case.
        EXPECT_EQ(out[1], QStringLiteral("TQRLABEL ") + rep.detail->Name.toUpper() + QStringLiteral(" Подпись"));
    }
    // The fresh report never had this label, so restoring the variant must have created it.
    EXPECT_NE(fresh.form.FindComponent(QStringLiteral("New_TQRLabel1")), nullptr);

    // A taken name is refused.
    EXPECT_EQ(edit.NewVariantNameError(QStringLiteral("Новый вариант"), false),
              QStringLiteral("Файл с указанным именем уже существует!\rПоменяйте наименование"));

    // After deleting the variant closing asks nothing.
    questions.clear();
    Open();
    answer = 1;
    w->DeleteVariant(true);
    QApplication::processEvents();
    // The single question is the deletion's own, answered with 1. Closing adds no offer to save a
    // variant that no longer exists.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Вы хотите удалить данный вариант?")});
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_FALSE(QFile::exists(LayoutFolder() + LayoutBareName(edit.ReportName, QStringLiteral("Новый вариант"))));
}

// Takes the editor the way the rest of the program does, through the installed interface, and not
// by creating the window directly.
TEST_F(EditorGuiTest, EditOpensThroughTheInstalledEditor)
{
    RegisterReportsGui();
    ASSERT_NE(QREditor(), nullptr);
    bool opened = false;
    // The hook gives the test access to a window that it does not create itself.
    TQREditorInterface::OnOpened = [&](TQREditPanelForm* F) {
        opened = true;
        EXPECT_TRUE(F->isMaximized() || F->isVisible());
        EXPECT_EQ(F->statusBar()->findChildren<QLabel*>().size() >= 3, true);
        F->CannotSave = true;
        // The close is queued so that the opening code can finish first. With F as the context the
        // call is dropped if the window dies earlier.
        QTimer::singleShot(0, F, &QWidget::close);
    };
    QREditor()->Edit(edit);
    // The hook is static and refers to a local variable of this test, so it must be cleared before
    // the test ends.
    TQREditorInterface::OnOpened = nullptr;
    EXPECT_TRUE(opened);
}

// Each dialog is driven by a function put in place of ExecDialog: it sets the controls of the
// unshown dialog and returns the result a user's button would give.
TEST_F(EditorGuiTest, ShapeBarcodeAndFieldDialogs)
{
    TQRElement* shape = AddTo(rep.form, rep.detail, "TQRShape", 600, 1, 40, 18);
    shape->Name = QStringLiteral("Shape1");
    TQRElement* code = AddTo(rep.form, rep.detail, "TREBarcode", 650, 1, 60, 18);
    code->Name = QStringLiteral("Code1");
    // The dialog has no separate choice for this subset, so the value could easily be lost on OK;
    // the checks below watch for that.
    code->Code128Subset = 2;  // C
    Open();
    // Shape: the dialog writes into its sample; OK copies back, Cancel does not.
    w->Session.SelectOnly(shape);
    ASSERT_TRUE(w->BtnDopParams->isEnabled());
    TQREditPanelForm::ExecDialog = [](QDialog* D) {
        auto* f = qobject_cast<TEditShapeForm*>(D);
        EXPECT_NE(f, nullptr);
        f->EditShapeType->setCurrentIndex(1);
        emit f->EditShapeType->activated(1);
        // A blank text counts as zero, and the sample takes it at once, before any button is
        // pressed.
        f->EditroundFactor->setText(QStringLiteral(" "));
        EXPECT_EQ(f->Sample().Shape, 1);
        EXPECT_EQ(f->Sample().RoundFactor, 0.0);
        return int(QDialog::Rejected);
    };
    w->BtnDopParams->click();
    // After the cancel the shape keeps the values it had before the dialog, including the round
    // factor 0.25, because only the sample was changed.
    EXPECT_EQ(shape->Shape, 0);
    EXPECT_EQ(shape->RoundFactor, 0.25);
    TQREditPanelForm::ExecDialog = [](QDialog* D) {
        auto* f = qobject_cast<TEditShapeForm*>(D);
        // The current index is left alone here: the new shape is taken from the number that the
        // signal carries.
        emit f->EditShapeType->activated(1);
        f->EditroundFactor->clear();
        return int(QDialog::Accepted);
    };
    w->BtnDopParams->click();
    EXPECT_EQ(shape->Shape, 1);
    EXPECT_EQ(shape->RoundFactor, 0.0);
    EXPECT_EQ(w->EditCaption->text(), QString());  // a shape has no content box

    // Barcode: subset C shows B and stays C untouched; leading zeros tick the format control.
    w->Session.SelectOnly(code);
    TQREditPanelForm::ExecDialog = [](QDialog* D) {
        auto* f = qobject_cast<TEditBarCodeForm*>(D);
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(f->ButtonB->isChecked());
        // The box is cleared first, so its tick two lines later can only come from asking for
        // leading zeros.
        f->CheckFormat->setChecked(false);
        f->CheckNullBefore->setChecked(true);
        EXPECT_TRUE(f->CheckFormat->isChecked());
        // The inner quotes are part of the value, which is an expression holding a text.
        f->EditValue->setText(QStringLiteral("'4601234500012'"));
        return int(QDialog::Accepted);
    };
    w->BtnDopParams->click();
    // No subset button was clicked, so OK writes nothing over the 2 although the dialog showed B.
    EXPECT_EQ(code->Code128Subset, 2);
    EXPECT_TRUE(code->NullsBefore);
    EXPECT_TRUE(code->CheckFormat);
    EXPECT_EQ(code->Value, QStringLiteral("'4601234500012'"));
    TQREditPanelForm::ExecDialog = [](QDialog* D) {
        auto* f = qobject_cast<TEditBarCodeForm*>(D);
        // Clicking a button does store its subset: A gives 0.
        f->ButtonA->click();
        f->CheckFormat->setChecked(false);
        return int(QDialog::Accepted);
    };
    w->BtnDopParams->click();
    EXPECT_EQ(code->Code128Subset, 0);
    EXPECT_TRUE(code->NullsBefore);
    // The link works only when leading zeros are being ticked. Afterwards the format check can be
    // cleared on its own, and the zeros stay.
    EXPECT_FALSE(code->CheckFormat);

    // The field list: the form's fields with the current one chosen.
    Batches data(2, 10);
    // The field list comes from the master data set, so one is attached here. It is a local
    // object, hence the reset to null before the test ends.
    edit.Master = &data.ds;
    w->Session.SelectOnly(rep.name);
    TQREditPanelForm::ExecDialog = [](QDialog* D) {
        auto* f = qobject_cast<TreFieldsListForm*>(D);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(f->Selected(), QStringLiteral("NAME"));
        EXPECT_EQ(f->List->count(), 5);
        // Row 4 is the fifth and last field, CODE, which the element must then show.
        f->List->setCurrentRow(4);
        return int(QDialog::Accepted);
    };
    w->BtnEditCaption->click();
    EXPECT_EQ(rep.name->Field, QStringLiteral("CODE"));
    TQREditPanelForm::ExecDialog = [](QDialog* D) { return D->exec(); };
    edit.Master = nullptr;
    w->CannotSave = true;
    w->close();
}

TEST_F(EditorGuiTest, ElementListAndReportProperties)
{
    Open();
    // The list: the report first (not choosable), then bands and elements with kinds and places.
    TQRElement* chosen = nullptr;
    TQREditPanelForm::ExecDialog = [&](QDialog* D) {
        auto* f = qobject_cast<TSeeAllForm*>(D);
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(f->Spis->item(0)->text().startsWith(QStringLiteral("QuickRep1 : ")));
        f->Spis->setCurrentRow(0);
        f->Choose();
        // Choosing the report's own row leaves the dialog open, as it is not an element that can
        // be selected.
        EXPECT_FALSE(f->result() == QDialog::Accepted);
        const auto found = f->Spis->findItems(rep.price->Name + QStringLiteral(" : Поле - "), Qt::MatchStartsWith);
        EXPECT_EQ(found.size(), 1);
        EXPECT_TRUE(found.front()->text().endsWith(QStringLiteral("    (x:210,y:1)")));
        f->Spis->setCurrentItem(found.front());
        f->Choose();
        // The choice is read while the dialog still exists; it cannot be reached after the click
        // returns.
        chosen = f->UserVibor;
        // Choose has set the result itself, so returning it tests the real outcome instead of a
        // fixed one.
        return f->result();
    };
    w->BtnSeeAll->click();
    EXPECT_EQ(chosen, rep.price);
    EXPECT_EQ(w->Session.Selected(), (std::vector<TQRElement*>{rep.price}));
    EXPECT_EQ(w->Session.FrameStyle(), fsMove);

    // Properties: margins 12.5 and 13.5 show 12 and 14 and are stored so; bin
    // and duplex are written at once even when cancelled.
    TQuickRep& r = *rep.form.Report();
    // Both values are exact halves, which shows that rounding goes to the even neighbour: 12.5
    // gives 12 and 13.5 gives 14. Rounding halves up would give 13 for the first.
    r.LeftMarginMm = 12.5;
    r.TopMarginMm = 13.5;
    TQREditPanelForm::ExecDialog = [&](QDialog* D) {
        auto* f = qobject_cast<TEditReportPropertiesForm*>(D);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Редактор свойств: (QuickRep1)"));
        EXPECT_EQ(f->EditLeft->value(), 12);
        EXPECT_EQ(f->EditTop->value(), 14);
        EXPECT_EQ(f->EditPaperSize->currentText(), QStringLiteral("A4"));
        f->EditOutputBin->setCurrentIndex(2);
        // The bin is written to the report by this signal and not by saving, so it survives the
        // cancel below.
        emit f->EditOutputBin->activated(2);
        f->EditDuplex->setChecked(true);
        return int(QDialog::Rejected);
    };
    w->BtnParam->click();
    EXPECT_EQ(r.OutputBin, 2);
    EXPECT_TRUE(r.Duplex);
    // The margin keeps its fraction, because merely showing the rounded 12 must not change the
    // report.
    EXPECT_EQ(r.LeftMarginMm, 12.5);
    TQREditPanelForm::ExecDialog = [&](QDialog* D) {
        auto* f = qobject_cast<TEditReportPropertiesForm*>(D);
        // Inches chosen with new numbers: the numbers are taken as millimetres.
        f->EditUnits->setCurrentIndex(1);
        // Changing the unit does not convert the numbers in the same pass: 20 is stored as 20
        // millimetres, not as 508.
        f->EditRight->setValue(20);
        f->EditPaperSize->setCurrentIndex(-1);
        // Called by hand because the function standing in for the dialog presses no button that
        // would save.
        f->SaveCompProp();
        return int(QDialog::Accepted);
    };
    w->BtnParam->click();
    // This margin was not touched in the dialog, yet saving replaces 12.5 with the rounded number
    // shown.
    EXPECT_EQ(r.LeftMarginMm, 12);
    EXPECT_EQ(r.TopMarginMm, 14);
    EXPECT_EQ(r.RightMarginMm, 20);
    EXPECT_EQ(r.Units, 1);
    EXPECT_EQ(r.PaperSize, 9);  // no paper entry chosen: the page keeps A4
    EXPECT_EQ(r.WidthMm, 210);
    // "Вручную" takes the dialog's length and width (now in inches).
    TQREditPanelForm::ExecDialog = [&](QDialog* D) {
        auto* f = qobject_cast<TEditReportPropertiesForm*>(D);
        // Entry 27 is the manual size, stored as paper size 69. The unit saved before is inches,
        // so a width of 4 becomes 4 * 25.4 = 101.6 millimetres.
        f->EditPaperSize->setCurrentIndex(27);
        f->EditWidth->setValue(4);
        f->SaveCompProp();
        return int(QDialog::Accepted);
    };
    w->BtnParam->click();
    EXPECT_EQ(r.PaperSize, 69);
    EXPECT_NEAR(r.WidthMm, 101.6, 0.01);
    w->CannotSave = true;
    w->close();
}

// Checks what the expression builder offers and that text inserted at the cursor comes back to the
// element as its expression.
TEST_F(EditorGuiTest, ExpressionBuilderOffersFunctionsFieldsAndVariables)
{
    TQRElement* sum = rep.footer->Children().at(1);
    // The variable's value is itself an expression, hence the quotes inside the string.
    edit.Environment.SetEntry(QStringLiteral("FIRM"), QStringLiteral("'Аптека'"));
    Batches data(2, 10);
    edit.Master = &data.ds;
    Open();
    w->Session.SelectOnly(sum);
    TQREditPanelForm::ExecDialog = [](QDialog* D) {
        auto* f = qobject_cast<TQRExprBuilderForm*>(D);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Введите выражение"));
        EXPECT_EQ(f->Expression(), QStringLiteral("SUM(PRICE)"));
        EXPECT_FALSE(f->ListFunctions->findItems(QStringLiteral("SUM"), Qt::MatchFixedString).isEmpty());
        EXPECT_EQ(f->ListVariables->item(0)->text(), QStringLiteral("FIRM"));
        f->ListFunctions->setCurrentItem(f->ListFunctions->findItems(QStringLiteral("SUM"), Qt::MatchFixedString).front());
        EXPECT_FALSE(f->LabelDescription->text().isEmpty());
        f->EditExpr->setPlainText(QString());
        f->Insert(QStringLiteral("COUNT"));
        f->EditExpr->setPlainText(QStringLiteral("MAX("));
        // setPlainText leaves the cursor at the start, so without this move the next pieces would
        // go before "MAX(". Each insertion moves the cursor on, and the parts join into
        // MAX(PRICE).
        f->EditExpr->moveCursor(QTextCursor::End);
        f->Insert(QStringLiteral("PRICE"));
        f->Insert(QStringLiteral(")"));
        return int(QDialog::Accepted);
    };
    w->BtnEditCaption->click();
    EXPECT_EQ(sum->Expression, QStringLiteral("MAX(PRICE)"));
    edit.Master = nullptr;
    w->CannotSave = true;
    w->close();
}

// The window knows when the variant was last saved: closing right after
// "Сохранить вариант отчета" (or without a change) asks nothing; a change
// made after the save is asked about again.
TEST_F(EditorGuiTest, ClosingRightAfterSavingAsksNothing)
{
    // A new variant first, then "Сохранить здесь".
    TQREditPanelForm::SaveChoice = [](QWidget*, bool CanSaveHere) { return CanSaveHere ? 0 : 1; };
    TQREditPanelForm::AskName = [](QWidget*, const QString&, const QString&, QString& Name) {
        Name = QStringLiteral("Сохраненный");
        return true;
    };
    // With 5 an unexpected question would keep the window open, so the visibility checks would
    // fail as well as the list of questions.
    answer = 5;
    Open();
    w->close();  // nothing changed yet
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_TRUE(questions.isEmpty());

    Open();
    Press(Pt(rep.name));
    Move(Pt(rep.name) + QPoint(23, 0));
    Release(Pt(rep.name) + QPoint(23, 0));
    // The variant is still the default one, so this save takes the path of a new variant and gets
    // its name from AskName.
    w->NSave->trigger();
    EXPECT_EQ(edit.VariantName, QStringLiteral("Сохраненный"));
    w->close();
    QApplication::processEvents();
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_TRUE(questions.isEmpty()) << questions.join(u'|').toStdString();

    // Saved, then changed again: the question comes back ("Отменить" keeps the window).
    Open();
    // The variant now has a name of its own, so saving in place is offered and the choice 0 takes
    // it without asking for a name.
    w->NSave->trigger();
    // The point is worked out from the field's present place, so the script still hits it after
    // the earlier move.
    Press(Pt(rep.name));
    Move(Pt(rep.name) + QPoint(23, 0));
    Release(Pt(rep.name) + QPoint(23, 0));
    w->close();
    EXPECT_TRUE(w && w->isVisible());
    // Exactly one question in the whole test: the two closings before it added none.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Сохранить изменения ?")});
    w->CannotSave = true;
    w->close();
}
