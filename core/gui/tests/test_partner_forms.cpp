/*
 * Checks how one window finds another by the interface it implements, and how it then works with
 * it. Two stub forms combine QWidget with several interfaces and record the calls they get. The
 * fixture shows and activates them in a set order, because the search goes by the latest
 * activation. Searches fill an interface pointer or return the widget, and give null when nothing
 * fits.
 */
#include "core/gui/PartnerForms.h"
#include "core/gui/FormUtils.h"
#include "gui_test_app.h"
#include "core/tests/TestEvents.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {
// A batch register: takes a batch and a series.
class TCardsLikeForm : public QWidget, public IInterfaceIDCards, public IInterfaceSeria, public IInterfaceOpen {
public:
    explicit TCardsLikeForm(const QString& Name) { setWindowTitle(Name); }
    void SetIDCards(int64_t V) override { Card = V; }
    int64_t GetIDCards() override { return Card; }
    void SetSeria(const QString& V) override { Seria = V; }
    QString GetSeria() override { return Seria; }
    // Starts a simulated slow opening that takes three polls of IsOpening() to finish.
    void Open(int64_t, int64_t) override { Opening = 3; }
    bool IsOpened() override { return Opening == 0 && OpenedOnce; }
    // Each poll moves the opening one step on. After Open() sets 3, the calls leave 2 (true), 1
    // (true) and 0 (false), and the last one sets OpenedOnce. IsOpened() therefore stays false
    // until somebody has polled to the end.
    bool IsOpening() override
    {
        if (Opening > 0 && --Opening == 0)
            OpenedOnce = true;
        return Opening > 0;
    }
    int64_t Card = 0;
    QString Seria;
    int Opening = 0;
    bool OpenedOnce = false;
};

// An outgoing document: takes incoming rows and goods from the directory.
class TOutLikeForm : public QWidget,
                     public IInterfaceIDInInvoicesRows,
                     public IInterfaceRefGoodsDestination,
                     public IInterfaceRefreshBalancesGoods {
public:
    void AddIDInInvoicesRows(int64_t ID, const TRational&, Currency) override { Rows << ID; }
    // Answers from a flag the test sets by hand, independently of whether the form is visible.
    bool IsOpened() override { return Opened; }
    void ShowForm() override { show(); }
    int64_t AddFromRefGoods(int64_t ID) override { return ID; }
    void RefreshBalancesGoods() override { ++Refreshes; }
    QList<int64_t> Rows;
    bool Opened = false;
    int Refreshes = 0;
};

// Gives each test a fresh set of windows. The tests create forms with new and leave them to
// TearDown(), which also covers a test that an ASSERT ends early.
struct PartnerTest : ::testing::Test {
    void SetUp() override
    {
        EnsureGuiApp();
        // The window list starts watching activations at once, as it does when
        // the program sets its main window.
        SetMainForm(nullptr);
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
    }
    static void activate(QWidget* w)
    {
        // A window the platform shows is activated by it a little later: let
        // that settle, then activate the window the way the platform does, so
        // the order does not depend on how fast the platform is.
        if (!w->isVisible()) {
            // Only a hidden window is shown and waited for; activating one that is already visible
            // costs no delay.
            w->show();
            (void)QTest::qWaitForWindowExposed(w, kTestEventWaitMs);
            QTest::qWait(30);
        }
        QEvent e(QEvent::WindowActivate);
        // sendEvent() delivers at once, before returning, so the event can live on the stack and
        // the new order holds when activate() ends.
        QApplication::sendEvent(w, &e);
    }
};
}  // namespace

TEST_F(PartnerTest, FinderPrefersTheLastActivatedWindow)
{
    auto* a = new TCardsLikeForm("A");
    auto* b = new TCardsLikeForm("B");
    auto* other = new QWidget;
    activate(a);
    activate(b);
    // The latest activated window has no interface at all, so the search must pass over it and
    // reach b.
    activate(other);

    IInterfaceIDCards* cards = nullptr;
    FindFormByInterface(cards);
    EXPECT_EQ(cards, static_cast<IInterfaceIDCards*>(b));

    activate(a);
    FindFormByInterface(cards);
    EXPECT_EQ(cards, static_cast<IInterfaceIDCards*>(a));
    // The overload taking an identifier returns the widget itself, not an interface pointer.
    EXPECT_EQ(FindFormByInterface(QUuid(QString(IInterfaceSeria::IID))), a);

    // Hidden or being destroyed: never returned.
    a->hide();
    FindFormByInterface(cards);
    EXPECT_EQ(cards, static_cast<IInterfaceIDCards*>(b));
    // b is still visible here, so the mark alone takes it out of the search. With a hidden nothing
    // is left, and the pointer left from the previous search must be reset to null.
    MarkFormDestroying(b);
    FindFormByInterface(cards);
    EXPECT_EQ(cards, nullptr);
}

TEST_F(PartnerTest, NothingFoundIsNull)
{
    activate(new QWidget);
    // A non-null start value proves that a failed search writes null instead of leaving the
    // variable alone. It is only compared, never dereferenced.
    IInterfaceIDInInvoice* inv = reinterpret_cast<IInterfaceIDInInvoice*>(0x1);
    FindInterfaceIDInInvoice(inv);
    EXPECT_EQ(inv, nullptr);
    IInterfaceWaybillDestination* wb = nullptr;
    FindFormByInterface(wb);
    EXPECT_EQ(wb, nullptr);
    EXPECT_EQ(FindFormByInterface(QUuid(QString("{F2810667-9062-4ABE-92FB-BAC2ABE47B36}"))), nullptr);
    EXPECT_EQ(FindFormByInterface(QUuid(QString("{00000000-0000-0000-0000-000000000001}"))), nullptr);
}

TEST_F(PartnerTest, QueryHelpersAndCallingOrder)
{
    // Neither form is shown: asking a given form for an interface depends on its class, not on
    // visibility or activation.
    auto* cards = new TCardsLikeForm("Карточки");
    auto* out = new TOutLikeForm;
    IInterfaceIDCards* ic = nullptr;
    IInterfaceSeria* is = nullptr;
    IInterfaceIDInInvoicesRows* rows = nullptr;
    EXPECT_TRUE(SupportsInterfaceIDCards(cards, ic));
    EXPECT_TRUE(SupportsInterfaceSeria(cards, is));
    EXPECT_FALSE(SupportsInterfaceIDInInvoicesRows(cards, rows));
    EXPECT_EQ(rows, nullptr);
    ASSERT_TRUE(SupportsInterfaceIDInInvoicesRows(out, rows));
    // Calling through the interface pointer must reach the same form object, which shows in its
    // Rows.
    rows->AddIDInInvoicesRows(77, TRational(), Currency());
    EXPECT_EQ(out->Rows, QList<int64_t>{77});
    EXPECT_TRUE(FormSupportsIID(out, QUuid(QString(IInterfaceIDInInvoicesRows::IID))));
    EXPECT_FALSE(FormSupportsIID(out, QUuid(QString(IInterfaceIDCards::IID))));

    // The card and the series are handed over before Open(). The stub's Open() touches neither, so
    // the card must still be 15 after the wait.
    ic->SetIDCards(15);
    is->SetSeria("AB12");
    IInterfaceOpen* io = nullptr;
    ASSERT_TRUE(SupportsInterfaceOpen(cards, io));
    io->Open(0, 0);
    EXPECT_TRUE(WaitOpen(cards));
    EXPECT_EQ(cards->Card, 15);

    QString error;
    try {
        // This form has no IInterfaceOpen, so waiting for it throws. Without an exception the text
        // would stay empty and the comparison below would fail.
        WaitOpen(out);
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_EQ(error, "Интерфейс InterfaceOpen не найден в функции WaitOpen");
}

TEST_F(PartnerTest, DestinationsAndBalanceRefresh)
{
    auto* first = new TOutLikeForm;
    auto* second = new TOutLikeForm;
    auto* hidden = new TOutLikeForm;
    hidden->Opened = true;
    activate(first);
    activate(second);
    IInterfaceRefGoodsDestination* dest = nullptr;
    FindRefGoodsDestination(dest);
    EXPECT_EQ(dest, nullptr);  // none is opened; the hidden one does not count
    // second was activated later but is not opened, so the search goes on to first.
    first->Opened = true;
    FindRefGoodsDestination(dest);
    EXPECT_EQ(dest, static_cast<IInterfaceRefGoodsDestination*>(first));

    // Unlike the search above, the refresh reaches second although it is not opened, and hidden
    // although it is not visible. Each form is refreshed exactly once.
    RefreshBalancesGoodsInOpenForms();
    EXPECT_EQ(first->Refreshes, 1);
    EXPECT_EQ(second->Refreshes, 1);
    EXPECT_EQ(hidden->Refreshes, 1);  // visible or not
}
