// "Справочники → Клиенты клуба" on the demo club, as the merchandiser:
// "Поиск" (F3) finds a member by two words of the name and another by a
// phone typed with blanks, and the directory follows to each of them.
#include "club/gui/AdvFindClubManForm.h"
#include "club/gui/ClubRefForms.h"
#include "core/ClientDataSet.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/RefForm.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {
using namespace demotest;

class MenuClubSearchTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoClub(DB());
    }
    void TearDown() override {
        if (TAdvFindClubManForm* f = AdvFindClubManForm()) delete f;
        TDemoMenuTest::TearDown();
    }
    static QString Current(Tk5RefForm* F) { return F->Table()->FieldByName(QStringLiteral("ID"))->AsString(); }
};
}  // namespace

TEST_F(MenuClubSearchTest, FindsAMemberByTwoWordsAndByAPhoneWithBlanks) {
    QAction* open = Main->Action(QStringLiteral("ActionRefClubMans"));
    ASSERT_TRUE(open && open->isVisible() && open->isEnabled());
    auto* d = qobject_cast<tK5RefClubMansForm*>(Main->ExecuteAction(QStringLiteral("ActionRefClubMans")));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(WaitFor([&] { return d->ReadCount() > 0 && !d->IsOpening(); }));
    ASSERT_GE(d->Table()->RecordCount(), 6);
    EXPECT_EQ(d->ActionAdvSearch->text(), QStringLiteral("Поиск"));
    EXPECT_EQ(d->ActionAdvSearch->shortcut(), QKeySequence(Qt::Key_F3));
    d->ActionAdvSearch->trigger();
    TAdvFindClubManForm* f = AdvFindClubManForm();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Поиск в списке клиентов"));

    // Two words of "Андреева Мария Игоревна", Enter in the text box.
    f->EditText->setCurrentText(QStringLiteral("мария игор"));
    QTest::keyClick(f->EditText->lineEdit(), Qt::Key_Return);
    TClientDataSet* q = f->Result();
    ASSERT_TRUE(q && q->Active());
    ASSERT_EQ(q->RecordCount(), 1) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(q->FieldByName(QStringLiteral("ID"))->AsString(), QStringLiteral("9721"));
    f->BitBtnOk->click();
    EXPECT_EQ(Current(d), QStringLiteral("9721"));
    // The other order is not her.
    f->EditText->setCurrentText(QStringLiteral("игоревна мария"));
    f->Find();
    EXPECT_EQ(f->Result()->RecordCount(), 0);

    // "+7 916 100-00-05" typed as "916 100 00 05", without a name.
    f->EditText->setCurrentText(QString());
    f->EditTelephone->setCurrentText(QStringLiteral("916 100 00 05"));
    QTest::keyClick(f->EditTelephone->lineEdit(), Qt::Key_Return);
    q = f->Result();
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Дмитриева Светлана Петровна"));
    EXPECT_EQ(Current(d), QStringLiteral("9725"));  // followed as the row became current
    f->BitBtnOk->click();
    EXPECT_EQ(Current(d), QStringLiteral("9725"));
    EXPECT_TRUE(f->LabFetched->text().endsWith(QStringLiteral(" сек.")));

    // The picture: the search window over the directory in the main window.
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        Main->resize(1280, 800);
        d->window() == Main ? d->parentWidget()->setGeometry(0, 0, 1000, 330) : d->resize(1000, 330);
        QCoreApplication::processEvents();
        QPixmap back = Main->grab();
        const QPixmap front = f->grab();
        QPainter p(&back);
        const QPoint at(back.width() - front.width() - 20, back.height() - front.height() - 40);
        p.fillRect(QRect(at - QPoint(1, 1), front.size() + QSize(2, 2)), Qt::darkGray);
        p.drawPixmap(at, front);
        p.end();
        back.save(dir + QStringLiteral("/club_member_search.png"));
    }
}
