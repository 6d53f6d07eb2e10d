/*
 * Checks the search for a control by the helper attached to it, and the making of forms by
 * registered class name. The form registry outlives the test, so it is emptied before and after
 * use.
 */
#include "core/gui/ComponentUtilsGui.h"
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {
void EnsureUtilsApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Qt reads the platform when the application is made, so it is set before that; a value given
    // from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
}
}  // namespace

TEST(ComponentUtilsGui, ControlSearchAndProjectForms) {
    EnsureUtilsApp();
    QWidget form;
    auto* panel = new QFrame(&form);
    auto* edit = new QLineEdit(panel);
    new TCompHelperInt64(edit, 42, "ID");
    auto* painted = new QFrame(&form);
    // This property keeps the frame's children out of the search for 43 below, although hidden
    // carries that helper.
    painted->setProperty("orvGraphicControl", true);
    auto* hidden = new QLineEdit(painted);
    new TCompHelperInt64(hidden, 43, "ID");
    EXPECT_EQ((FindControlWithHelper<TCompHelperInt64>(&form, "id")), edit);
    EXPECT_EQ((FindControlWithHelper<TCompHelperInt64, int64_t>(&form, "ID", 42, true)), edit);
    EXPECT_EQ((FindControlWithHelper<TCompHelperInt64, int64_t>(&form, "ID", 43, true)), nullptr);
    EXPECT_EQ((FindControlWithHelper<TCompHelperInt64>(nullptr, "ID")), nullptr);

    ClearProjectForms();
    RegisterProjectForm("TCashForm", [](QObject* owner) {
        auto* w = new QWidget(qobject_cast<QWidget*>(owner));
        w->setObjectName("cash");
        return w;
    });
    // The class name matches in any letter case, and the last argument asks for a minimized
    // window.
    std::unique_ptr<QWidget> w(CreateProjectForm("tcashform", nullptr, false, true));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), "cash");
    EXPECT_TRUE(w->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(CreateProjectForm("TInventarForm", nullptr, false), nullptr);
    ClearProjectForms();
}
