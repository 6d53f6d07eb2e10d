/*
 * Runs the form helpers on real widgets: switching groups of controls on and off, moving controls
 * when their parent grows, finding forms and controls, and arranging child windows. Whether the
 * program counts as MDI follows from the window given to SetMainForm: one with a QMdiArea as its
 * central widget gives MDI, a plain QWidget gives SDI. Forms opened by the tests live on the heap,
 * and the fixture deletes the top-level windows left over, so that one test's forms are not found
 * by the next.
 */
#include "core/gui/FormUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "gui_test_app.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {
// Has no Q_OBJECT, so its meta-object is that of QWidget. That is why the finders below look for
// "qwidget" and QWidget's meta-object and still meet these forms.
class TSampleForm : public QWidget {
public:
    TSampleForm() { setWindowTitle(QStringLiteral("Образец")); }
};

struct FormTest : ::testing::Test {
    void SetUp() override { EnsureGuiApp(); }
    void TearDown() override
    {
        // Cleared before the loop, which may delete the main form itself: MdiArrangement leaves
        // one made with new.
        SetMainForm(nullptr);
        SetHintHandler({});
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
    }
};
}  // namespace

TEST_F(FormTest, EnabledStatesAreSavedAndRestored)
{
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    auto* off = new QPushButton(&parent);
    off->setEnabled(false);
    auto* box = new QGroupBox(&parent);
    auto* inner = new QCheckBox(box);
    auto* label = new QLabel(&parent);

    // Mode 2 disables the controls and remembers the state each had; mode 4 below puts the
    // remembered states back.
    SetControlsEnabled(&parent, 2, true);
    for (QWidget* w : QList<QWidget*>{edit, off, box, inner, label})
        EXPECT_FALSE(w->isEnabled());
    auto* added = new QLineEdit(&parent);
    added->setEnabled(false);
    SetControlsEnabled(&parent, 4, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(off->isEnabled());  // was disabled before
    EXPECT_TRUE(inner->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    EXPECT_FALSE(added->isEnabled());  // added in between: not touched

    // Modes 1 and 0 simply enable and disable, which gives the class filters below a known start.
    SetControlsEnabled(&parent, 1, true);
    SetClassControlsEnabled(&parent, 0, {&QLineEdit::staticMetaObject}, true);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    EXPECT_TRUE(inner->isEnabled());  // inside a skipped group box
    // The box is a QWidget too, so only the list of exceptions keeps it enabled, while the label
    // falls under the filter.
    SetControlsEnabledExcept(&parent, 0, {&QWidget::staticMetaObject}, false, {&QGroupBox::staticMetaObject});
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(label->isEnabled());
    // Mode 1 would enable the label, but it is named in the list of controls to leave alone.
    SetControlsEnabledFiltered(&parent, 1, true, {label}, {}, {});
    EXPECT_FALSE(label->isEnabled());
}

TEST_F(FormTest, ControlsKeepTheirPlaceWhenTheParentGrows)
{
    QWidget parent;
    parent.resize(300, 200);
    auto* centred = new QWidget(&parent);
    centred->setGeometry(100, 10, 100, 20);
    auto* stretched = new QWidget(&parent);
    stretched->setGeometry(10, 50, 280, 20);
    AlignControlToParent(centred, nullptr, 1, 1);  // no helpers yet: nothing happens
    // Records the places relative to the parent's present size, so it has to run before the
    // resize; later alignment works from the difference.
    SaveControlCoords(&parent);
    parent.resize(400, 260);
    AlignControlToParent(centred, nullptr, 1, 1);
    // The parent grew from 300 to 400 wide. Half of the extra 100 goes to the left: 100 + 50 =
    // 150, with the size unchanged.
    EXPECT_EQ(centred->geometry(), QRect(150, 10, 100, 20));
    AlignControlList({stretched}, &parent, 4 | 2, 2);
    // The width takes the whole growth, 280 + 100 = 380, and the top takes half of the extra
    // height of 60: 50 + 30 = 80.
    EXPECT_EQ(stretched->geometry(), QRect(10, 80, 380, 20));
    // Only widgets have a place to remember, so a helper for a plain QObject is refused.
    EXPECT_THROW(TControlCoordHelper(new QObject(&parent)), Exception);
}

TEST_F(FormTest, FindersAndTheCommonOpener)
{
    auto* a = ShowChildForm<TSampleForm>();
    auto* b = ShowChildForm<TSampleForm>();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isVisible() && b->isVisible());
    // Lower case on purpose: the class name is matched without regard to case.
    QWidget* first = FindFormByClassName(QStringLiteral("qwidget"));
    ASSERT_NE(first, nullptr);
    QList<QWidget*> all;
    // The second argument is the form to continue after; a null result ends the walk.
    for (QWidget* f = FindFormByClass(&QWidget::staticMetaObject); f; f = FindFormByClass(&QWidget::staticMetaObject, f))
        all << f;
    EXPECT_TRUE(all.contains(a) && all.contains(b));
    EXPECT_EQ(FindFormByClass(&QWidget::staticMetaObject, all.last()), nullptr);

    QWidget parent;
    auto* e1 = new QLineEdit(&parent);
    e1->setObjectName(QStringLiteral("Edit1"));
    auto* box = new QGroupBox(&parent);
    auto* e2 = new QLineEdit(box);
    SetTag(e2, 7);
    const TClassList edits{&QLineEdit::staticMetaObject};
    EXPECT_EQ(FindChildControl(&parent, edits), e1);
    // The search continues after e1 and stays among the direct children. e2 lies inside the box,
    // so it is found only when the last argument asks for nested controls. INT_MAX stands for any
    // tag.
    EXPECT_EQ(FindChildControl(&parent, edits, INT_MAX, QString(), e1), nullptr);
    EXPECT_EQ(FindChildControl(&parent, edits, INT_MAX, QString(), e1, true), e2);
    EXPECT_EQ(FindChildControl(&parent, edits, 7, QString(), nullptr, true), e2);
    EXPECT_EQ(FindChildControl(&parent, edits, INT_MAX, QStringLiteral("edit1")), e1);
    EXPECT_EQ(FindOwnedComponent(&parent, {&QGroupBox::staticMetaObject}), box);
    EXPECT_EQ(FindOwnedComponent(nullptr, edits), nullptr);
    // The result is the position in the list of the first class that fits, base classes included:
    // a QLineEdit is no QLabel but is a QWidget, hence 1.
    EXPECT_EQ(ComponentClassIndex(e1, {&QLabel::staticMetaObject, &QWidget::staticMetaObject}), 1);
}

TEST_F(FormTest, SdiArrangement)
{
    QStringList alerts;
    SetHintHandler([&](const QString& m, const QString& h, int s, const QString&, TMsgDlgType k) -> QObject* {
        alerts << QStringLiteral("%1|%2|%3|%4").arg(m, h).arg(s).arg(int(k));
        return nullptr;
    });
    QWidget main;
    main.setGeometry(0, 0, 400, 100);
    main.show();
    SetMainForm(&main);
    EXPECT_FALSE(IsMDIMode());
    auto* f = ShowChildForm<TSampleForm>();
    const QRect before = f->geometry();
    TileForms();
    // Tiling is not available in SDI mode: the user gets one warning and the form stays where it
    // was.
    EXPECT_EQ(alerts, QStringList({QStringLiteral("Не реализовано в SDI-интерфейсе| |-1|%1").arg(int(mtWarning))}));
    EXPECT_EQ(f->geometry(), before);
    CascadeForms();
    EXPECT_EQ(f->frameGeometry().topLeft().x(), 0);
    // QRect::bottom() is the last row inside the frame, so + 1 gives the first row below the main
    // window, and the cascade starts 30 pixels under that.
    EXPECT_EQ(f->pos().y(), main.frameGeometry().bottom() + 1 + 30);
    EXPECT_TRUE(IsListedForm(f));
    EXPECT_FALSE(IsListedForm(&main));
    CloseAllChildForms();
    EXPECT_FALSE(f->isVisible());
}

TEST_F(FormTest, MdiArrangement)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.statusBar()->showMessage(QStringLiteral("Готово"));
    main.resize(800, 600);
    main.show();
    SetMainForm(&main);
    ASSERT_TRUE(IsMDIMode());
    auto* f = ShowChildForm([] {
        auto* w = new TSampleForm;
        return static_cast<QWidget*>(w);
    }, nullptr, false);
    ApplyChildFormStyle(f);
    EXPECT_TRUE(IsMDIChild(f));
    // Inside the work area the form sits in a QMdiSubWindow, so showing and maximizing go to its
    // parent.
    f->parentWidget()->show();
    f->parentWidget()->showMaximized();
    EXPECT_TRUE(IsChildMaximized());
    EXPECT_GT(GetClientAreaHeight(), 0);
    // The main window is 600 high and the status bar takes a part of that.
    EXPECT_LT(GetClientAreaHeight(), 600);
    SetMainForm(new QWidget);  // SDI again: the child becomes a window of its own
    ApplyChildFormStyle(f);
    EXPECT_FALSE(IsMDIChild(f));
    EXPECT_TRUE(f->isWindow());
    delete f;
}

// A child window opened into the work area comes to the front and becomes the
// current one, even while the main window is not the active window (another
// program in front, or no window manager at all).
TEST_F(FormTest, AnOpenedChildWindowComesToTheFront)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(800, 600);
    main.show();
    SetMainForm(&main);
    auto open = [] {
        return ShowChildForm([] {
            QWidget* w = new TSampleForm;
            ApplyChildFormStyle(w);
            return w;
        });
    };
    QWidget* first = open();
    // A maximized first window covers the area, so the second one has to be raised above it to be
    // seen.
    first->parentWidget()->showMaximized();
    QWidget* second = open();
    ASSERT_TRUE(IsMDIChild(second));
    ASSERT_NE(area->currentSubWindow(), nullptr);
    EXPECT_EQ(area->currentSubWindow()->widget(), second);
    // StackingOrder lists the windows from the bottom up, so the last one is in front.
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).last()->widget(), second);
}
