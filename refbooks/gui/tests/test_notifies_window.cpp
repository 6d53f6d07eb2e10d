// The notifications window: the state and type lists filter the list,
// marking a cell sets or clears its time, marking all writes every listed
// row in one transaction, rows of errors and warnings are coloured, and the
// window serves the element as its select dialog with a layout of its own.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "gridviews/GridSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementNotifies.h"
#include "refbooks/gui/NotifiesForm.h"
#include "refbooks/gui/RefbooksForms.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>

// Seeds four notify_logs rows and drives the notifications form against them, first as a free
// window and then as the select dialog of its element. Each test acts through the form's own
// combos and actions, then compares the list with the stored rows, which One reads past the form.
// The rows are shared by the suite and not put back: the first test overwrites their times, while
// the second finds its row by ID with the state filter at 0, so it does not depend on them.
class NotifiesWindowTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        // Between them the rows cover the states: 1501 and 1502 have neither time, 1503 is read,
        // 1504 is read and closed. Creation dates rise with the ID, so newest first means
        // descending IDs.
        Exec(QStringLiteral("insert into notify_logs (id, notify_log_type, msg, subject, regdt_create) values "
                            "(1501, 0, 'Сведения', 'Инфо', '2026-01-01 10:00')"));
        Exec(QStringLiteral("insert into notify_logs (id, notify_log_type, msg, subject, regdt_create) values "
                            "(1502, 1, 'Ошибка обмена', 'Обмен', '2026-01-02 10:00')"));
        Exec(QStringLiteral("insert into notify_logs (id, notify_log_type, msg, subject, regdt_create, regdt_read) values "
                            "(1503, 2, 'Мало места', 'Диск', '2026-01-03 10:00', '2026-01-03 11:00')"));
        Exec(QStringLiteral("insert into notify_logs (id, notify_log_type, msg, subject, regdt_create, regdt_read, regdt_close) "
                            "values (1504, 4, 'Готово', 'Скрипт', '2026-01-04 10:00', '2026-01-04 11:00', '2026-01-04 12:00')"));
        // The flag outlives one set-up, so a repeated run of the suite in the same process does
        // not register the forms a second time.
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
        }
    }
    // Returns the IDs in list order, so a comparison checks sorting as well as filtering. The walk
    // leaves the table at its end; a caller that needs a current row must Locate it again.
    static QStringList Ids(Tk5RefNotifiesForm* f) {
        QStringList ids;
        for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next())
            ids << f->Table()->FieldByName(QStringLiteral("ID"))->AsString();
        return ids;
    }
};

TEST_F(NotifiesWindowTest, FiltersMarksAndColours) {
    auto* f = qobject_cast<Tk5RefNotifiesForm*>(FindProjectFormClass(QStringLiteral("Tk5RefNotifiesForm"))->Create(nullptr));
    ASSERT_NE(f, nullptr);
    f->show();
    QPointer<QWidget> guard(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Уведомления:"));
    // By default the unread ones, newest first.
    EXPECT_EQ(f->EditFilterStatus->currentIndex(), 2);
    EXPECT_EQ(Ids(f), (QStringList{QStringLiteral("1502"), QStringLiteral("1501")}));
    struct Case { int Status, Type; QStringList Expected; };
    // State 0 takes all rows, 1 drops the closed 1504, 2 keeps the unread. The type box is shifted
    // by one against the column: index 0 is no restriction, index 3 asks for notify_log_type 2.
    // Thus 2/3 is empty, as 1503, the one row of that type, is already read.
    for (const Case& c : {Case{0, 0, {"1504", "1503", "1502", "1501"}}, Case{1, 0, {"1503", "1502", "1501"}},
                          Case{0, 1, {"1501"}}, Case{0, 2, {"1502"}}, Case{0, 3, {"1503"}}, Case{2, 3, {}}}) {
        f->EditFilterStatus->setCurrentIndex(c.Status);
        f->EditFilterType->setCurrentIndex(c.Type);
        EXPECT_EQ(Ids(f), c.Expected) << c.Status << "/" << c.Type;
    }
    // The filter string is the two box indexes, state first, with a line break between them; 2/3
    // is left from the last case. Setting "0\r\n0" brings back all four rows.
    EXPECT_EQ(f->GetFilterString(), QStringLiteral("2\r\n3"));
    f->SetFilterString(QStringLiteral("0\r\n0"));
    ASSERT_EQ(f->Table()->RecordCount(), 4);

    // The check cells show no text; rows of errors and warnings are coloured.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(1503)));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("REGDT_READ"))->DisplayText(), QString());
    // Calls the grid's cell event directly, without painting. The handler changes the font and
    // background it is given, so a row it leaves alone returns the defaults passed in, as 1501 of
    // type 0 does.
    auto params = [&](int64_t id) {
        EXPECT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(id)));
        TCellFont font;
        TColor bg = clWindow;
        f->Grid->OnGetCellParams(f->Grid, f->Table()->FieldByName(QStringLiteral("MSG")), font, bg, false);
        return std::tuple{bg, font.Color, font.Font.bold()};
    };
    EXPECT_EQ(params(1502), std::make_tuple(TColor(0xE2DFFF), TColor(0x000080), true));
    EXPECT_EQ(params(1503), std::make_tuple(TColor(0xD5FFFF), TColor(0x008080), true));
    EXPECT_EQ(params(1501), std::make_tuple(TColor(clWindow), TColor(clWindowText), false));

    // Marking a read cell twice clears it again; another column does nothing.
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(1501)));
    // The toggle works on the grid's selected column, so the column has to be chosen before the
    // action is triggered.
    f->Grid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("REGDT_READ")));
    f->ActionToggle->trigger();
    EXPECT_FALSE(One(QStringLiteral("select regdt_read from notify_logs where id = 1501")).IsNull());
    // The row must still be current after the write, or the second toggle would hit another
    // notification.
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 1501);
    f->ActionToggle->trigger();
    EXPECT_TRUE(One(QStringLiteral("select regdt_read from notify_logs where id = 1501")).IsNull());
    f->Grid->SetSelectedField(f->Table()->FieldByName(QStringLiteral("MSG")));
    f->ActionToggle->trigger();
    EXPECT_TRUE(One(QStringLiteral("select regdt_read from notify_logs where id = 1501")).IsNull());
    EXPECT_EQ(One(QStringLiteral("select msg from notify_logs where id = 1501")).ToString(), QStringLiteral("Сведения"));

    // Closing all listed rows sets every closing time to now, also the one closed before.
    f->EditFilterType->setCurrentIndex(0);
    f->ActionMarkAllClosed->trigger();
    // The seeded times are all from January, so the date bound counts only newly written ones; 4
    // includes 1504, whose old closing time was 2026-01-04.
    EXPECT_EQ(One(QStringLiteral("select count(*) from notify_logs where id between 1501 and 1504 and "
                                 "regdt_close > '2026-06-01'")).ToInt(), 4);
    // State 1 leaves out closed rows, hence the empty list. This index is also the one expected in
    // the ini file after closing, where the default -1 tells a missing key from a stored 0.
    f->EditFilterStatus->setCurrentIndex(1);
    EXPECT_EQ(f->Table()->RecordCount(), 0);
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("Tk5RefNotifiesForm"), QStringLiteral("filter"), -1), 1);
}

TEST_F(NotifiesWindowTest, SelectDialogPicksARowAndKeepsItsOwnLayout) {
    tk5RefElementNotifies el;
    QString variant;
    // The handler is queued first because SelectDialog does not return until the dialog has ended.
    // A failed ASSERT inside it leaves only the lambda, not the test.
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<Tk5RefNotifiesForm*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->IsDialog());
        variant = d->Grid->Saver()->ThVariant;
        // Row 1503 is read, so the default state filter would hide it from Locate.
        d->EditFilterStatus->setCurrentIndex(0);
        ASSERT_TRUE(d->Table()->Locate(QStringLiteral("ID"), Variant(1503)));
        d->findChildren<QPushButton*>().first()->click();
    }, "Tk5RefNotifiesForm");
    EXPECT_TRUE(el.SelectDialog());
    EXPECT_EQ(variant, QStringLiteral("NOTIFY_LOGS.dialog"));
    EXPECT_EQ(el.ID(), QStringLiteral("1503"));
    EXPECT_EQ(el.AsString(QStringLiteral("SUBJECT")), QStringLiteral("Диск"));
}
