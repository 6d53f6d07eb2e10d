// Matching suppliers' names to directory codes on the demo shop: the
// database procedures, the search window and the glossary it fills.
#include "goods/dbtests/GoodsWindowTest.h"

#include "core/ClientDataSet.h"
#include "goods/K5Register.h"
#include "goods/gui/FindCodeForm.h"
#include "gridviews/ZnDBGrid.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Checks the matching of supplier names at three levels: TK5Register::GetCode by itself, the
// database procedures run through isql, and Registration with the search window it may open. Tests
// that expect the window queue their clicks with OnModal first, because Registration returns only
// after the modal window closes. Other tests build TFindCodeForm directly and drive its search
// modes, stepwise fetching and mouse handling. Expected ids are looked up by directory code, so no
// generated key is written into the tests.
class NameMatcherTest : public GoodsWindowTest {
protected:
    // Returns the id as text because GetCode and ResultCode are compared as strings. The code is
    // pasted into the SQL unescaped, so pass plain codes without quotes.
    static QString GoodsID(const char* code) {
        return QString::number(Int(QStringLiteral("select id from goods where code = '%1'").arg(QString::fromLatin1(code))));
    }
    // Runs Work on the search window once it is shown modally.
    static void OnModal(std::function<void(TFindCodeForm*)> Work) {
        // The zero timer fires only once an event loop runs, which is the modal window's own loop
        // inside Registration. OnModal must therefore be called before Registration. Work is
        // copied into the lambda since OnModal has returned by then, but locals that Work captures
        // by reference must live until Registration ends.
        QTimer::singleShot(0, [Work] {
            // Up to 200 tries with 10 ms waits give the window about two seconds to appear.
            for (int i = 0; i < 200; ++i) {
                if (auto* f = dynamic_cast<TFindCodeForm*>(QApplication::activeModalWidget())) {
                    Work(f);
                    return;
                }
                // qWait keeps processing events, so the window can go on opening between tries; a
                // plain sleep would block it.
                QTest::qWait(10);
            }
            ADD_FAILURE() << "the search window did not open";
        });
    }
};

TEST_F(NameMatcherTest, DatabaseFindsKnownNamesBarcodesAndGlossaryEntries) {
    const QString barcode = Str("select barcode from goods where code = '0101001'");
    struct Row { const char* name; const char* producer; const char* country; QString barcode, gtin; QString expected; };
    const Row rows[] = {
        {"Аспирин Кардио 100мг таб N28", "Bayer AG", "Германия", {}, {}, GoodsID("0101003")},
        {"Что-то другое", nullptr, nullptr, barcode, {}, GoodsID("0101001")},
        {"Что-то другое", nullptr, nullptr, {}, QStringLiteral("0") + barcode, GoodsID("0101001")},
        {"Неизвестный товар 1мг", "Bayer AG", nullptr, {}, {}, QString()},
        {"", nullptr, nullptr, {}, {}, QString()},
    };
    // One register serves all the rows, so every input is assigned on each pass, blanks included.
    // Otherwise the barcode of the second row would still be set for the third and hide whether
    // the GTIN alone finds the item.
    TK5Register r;
    for (const Row& row : rows) {
        r.NameValue = QString::fromUtf8(row.name);
        r.NameProducerValue = row.producer ? QString::fromUtf8(row.producer) : QString();
        r.NameCountryVAlue = row.country ? QString::fromUtf8(row.country) : QString();
        r.BarcodeValue = row.barcode;
        r.GTINValue = row.gtin;
        EXPECT_EQ(r.GetCode(), row.expected) << row.name;
        EXPECT_EQ(r.ResultCode, row.expected);
    }
    // A fresh register keeps the goods inputs of the loop out of the producer lookup and leaves
    // NameValue empty, which is the case tested here.
    TK5Register p;
    p.RegisterType = gtProducer;
    p.NameProducerValue = QStringLiteral("Байер АГ");  // the producer's own value when the name is empty
    EXPECT_EQ(p.GetCode(), QString::number(Int("select id from producers where code = 'BAY'")));
}

// Sends the same inputs down two routes, TK5Register and literal SQL in isql, and requires equal
// answers. A change to how the register passes its values would show up as a difference between
// the lists.
TEST_F(NameMatcherTest, IsqlRunsTheMatchingProceduresWithTheSameAnswers) {
    if (IsqlPath().isEmpty())
        GTEST_SKIP() << "isql-fb not available";
    const QString barcode = Str("select barcode from goods where code = '0101004'");
    struct Row { QString name, producer, country, barcode, gtin; int type; };
    const QList<Row> rows = {
        {QStringLiteral("Аспирин Кардио 100мг таб N28"), QStringLiteral("Bayer AG"), QStringLiteral("Германия"), {}, {}, gtGoods},
        {QStringLiteral("Анальгин 500мг таб N20"), QStringLiteral("Фармстандарт-Лексредства"), QStringLiteral("Россия"), {}, {}, gtGoods},
        {QStringLiteral("Что-то другое"), {}, {}, barcode, {}, gtGoods},
        {QStringLiteral("Что-то другое"), {}, {}, {}, QStringLiteral("0") + barcode, gtGoods},  // GTIN: 0 + EAN-13
        {QStringLiteral("Неизвестный товар 1мг"), QStringLiteral("Bayer AG"), {}, {}, {}, gtGoods},
        {QStringLiteral("Д'Артаньян табл."), {}, {}, {}, {}, gtGoods},
        {QStringLiteral("Байер АГ"), {}, {}, {}, {}, gtProducer},
        {QStringLiteral("Bayer AG"), {}, QStringLiteral("Германия"), {}, {}, gtProducer},
        {QStringLiteral("Никто"), {}, {}, {}, {}, gtProducer},
    };
    // ours
    QStringList ours;
    for (const Row& row : rows) {
        TK5Register r;
        r.RegisterType = row.type;
        // For a producer row the name goes into NameProducerValue and NameValue stays empty. The
        // row's own producer column is not used, just as the script below passes only name and
        // country to FIND_ID_PRODUCERS.
        if (row.type == gtGoods) {
            r.NameValue = row.name;
            r.NameProducerValue = row.producer;
        } else
            r.NameProducerValue = row.name;
        r.NameCountryVAlue = row.country;
        r.BarcodeValue = row.barcode;
        r.GTINValue = row.gtin;
        // The "<null>" mark is the same one the script's coalesce prints. It gives a missing
        // result a visible token, so the row keeps its place in both lists.
        ours << (r.GetCode().isEmpty() ? QStringLiteral("<null>") : r.GetCode());
    }
    // isql's, every value a literal
    auto lit = [](const QString& v) {
        // An empty value becomes a bare null rather than an empty literal. Quotes are doubled, so
        // Д'Артаньян табл. is written as 'Д''Артаньян табл.' and the statement stays whole.
        return v.isEmpty() ? QStringLiteral("null") : u'\'' + QString(v).replace(u'\'', QStringLiteral("''")) + u'\'';
    };
    // List mode prints each column as a line with its name and value, such as "R 15", which the
    // expression below relies on.
    QString script = QStringLiteral("set list on;\n");
    // The arg call with several strings fills all the markers in one pass, so a percent sign with
    // a digit inside a value would not be taken for a marker.
    for (const Row& row : rows)
        script += row.type == gtGoods
                      ? QStringLiteral("select coalesce(cast(result as varchar(20)),'<null>') as R from FIND_ID_GOODS(%1,%2,%3,%4,%5);\n")
                            .arg(lit(row.name), lit(row.producer), lit(row.country), lit(row.barcode), lit(row.gtin))
                      : QStringLiteral("select coalesce(cast(result as varchar(20)),'<null>') as R from FIND_ID_PRODUCERS(%1,%2);\n")
                            .arg(lit(row.name), lit(row.country));
    QString err;
    const QString out = RunIsql(script, err);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    QStringList theirs;
    // (?m) lets ^ and $ match at each line. One token is taken per statement, in script order, so
    // the results line up with ours by index.
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("(?m)^R\\s+(\\S+)\\s*$")).globalMatch(out))
        theirs << m.captured(1);
    // Comparing whole lists also checks their length: a statement that printed no R line would
    // leave theirs shorter.
    EXPECT_EQ(theirs, ours);
    // and the answers a person expects
    EXPECT_EQ(ours.value(0), GoodsID("0101003"));
    EXPECT_EQ(ours.value(1), GoodsID("0101001"));
    EXPECT_EQ(ours.value(2), GoodsID("0101004"));
    EXPECT_EQ(ours.value(3), GoodsID("0101004"));
    EXPECT_EQ(ours.value(4), QStringLiteral("<null>"));
    EXPECT_EQ(ours.value(5), QStringLiteral("<null>"));
    EXPECT_EQ(ours.value(6), QString::number(Int("select id from producers where code = 'BAY'")));
    EXPECT_EQ(ours.value(8), QStringLiteral("<null>"));
}

// The steps depend on their order. The same register is used throughout, and the choice made in
// the window in the second step is what lets the later registration of the same name succeed
// without one.
TEST_F(NameMatcherTest, ThreeSupplierNamesKnownChosenAndSkipped) {
    TK5Register r;
    r.NameValue = QStringLiteral("Анальгин 500мг таб N20");
    r.NameProducerValue = QStringLiteral("Фармстандарт-Лексредства");
    r.NameCountryVAlue = QStringLiteral("Россия");
    EXPECT_EQ(r.Registration(), rgOk);  // known: no window
    EXPECT_TRUE(r.ResultIsAutoOk);
    EXPECT_EQ(r.FindForm(), nullptr);

    r.NameValue = QStringLiteral("Нимесил гран д/сусп 100мг пак 2г N30");
    r.NameProducerValue = QStringLiteral("Берлин-Хеми");
    r.NameCountryVAlue.clear();
    QString caption, pattern;
    // Capturing the two strings by reference works because Registration does not return before the
    // window has closed. They are read here since the assertions on them come after the window is
    // gone.
    OnModal([&](TFindCodeForm* f) {
        caption = f->windowTitle();
        pattern = f->EditName->text();
        ASSERT_NE(f->Query(), nullptr);
        ASSERT_FALSE(f->Query()->IsEmpty());
        f->BtnEnter->click();
    });
    EXPECT_EQ(r.Registration(), rgOk);
    EXPECT_FALSE(r.ResultIsAutoOk);
    EXPECT_EQ(caption, QStringLiteral("Поиск:"));
    // Only the first word of the long supplier name is offered as the search pattern.
    EXPECT_EQ(pattern, QStringLiteral("Нимесил"));
    EXPECT_EQ(r.ResultCode, GoodsID("0101005"));

    r.NameValue = QStringLiteral("Средство неизвестное");
    OnModal([](TFindCodeForm* f) { f->BtnIgnore->click(); });
    EXPECT_EQ(r.Registration(), rgPass);
    EXPECT_TRUE(r.ResultCode.isEmpty());

    // the hand-made choice is remembered: matched at once the next time
    r.NameValue = QStringLiteral("Нимесил гран д/сусп 100мг пак 2г N30");
    // No OnModal is queued, as the remembered name must be matched without a window.
    EXPECT_EQ(r.Registration(), rgOk);
    EXPECT_TRUE(r.ResultIsAutoOk);
    EXPECT_EQ(r.ResultCode, GoodsID("0101005"));

    // With NoDialog set, an unknown name ends in rgPass, the same outcome as pressing BtnIgnore,
    // and nothing has to be queued to close a window.
    r.NoDialog = true;
    r.NameValue = QStringLiteral("Средство неизвестное");
    EXPECT_EQ(r.Registration(), rgPass);
}

TEST_F(NameMatcherTest, OkWithoutGlossaryStopBadAndExclusion) {
    TK5Register r;
    r.CanBad = true;
    r.CanMiss = true;
    r.RegisterType = gtOrg;
    r.NameValue = QStringLiteral("ООО Совсем Новый Поставщик");
    // The new supplier's name is replaced by the single letter "а", a pattern broad enough to
    // bring up a row that can be chosen.
    OnModal([](TFindCodeForm* f) {
        f->EditName->setText(QStringLiteral("а"));
        f->Find();
        f->BtnSaveNotGlossary->click();
    });
    EXPECT_EQ(r.Registration(), rgOk);
    // Counts the whole table, so the check needs orgs_glossary to be empty when the test starts.
    EXPECT_EQ(Int("select count(*) from orgs_glossary"), 0);  // not remembered

    OnModal([](TFindCodeForm* f) { f->BtnClose->click(); });
    EXPECT_EQ(r.Registration(), rgStop);
    OnModal([](TFindCodeForm* f) {
        // Replacing AskComment before the click supplies the comment at once; returning true
        // accepts it, and the text comes back in IsBadCommentResult.
        f->AskComment = [](QString& c) { c = QStringLiteral("мятая упаковка"); return true; };
        f->BtnBad->click();
    });
    EXPECT_EQ(r.Registration(), rgBad);
    EXPECT_EQ(r.IsBadCommentResult, QStringLiteral("мятая упаковка"));
    OnModal([](TFindCodeForm* f) { f->SpeedButtonDelStr->click(); });
    EXPECT_EQ(r.Registration(), rgMiss);
    EXPECT_EQ(r.MissedValue, 1);
}

TEST_F(NameMatcherTest, SearchModesAndTheirQueries) {
    TK5Register r;
    TFindCodeForm f(&r);
    f.SetCurrName(QStringLiteral("Аспирин Кардио"));
    g_alerts.clear();
    f.EditName->clear();
    EXPECT_FALSE(f.Find());
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Фильтр набора пуст! Введите искомое слово!")));

    f.EditName->setText(QStringLiteral("асп кард"));
    // Passing true makes SetMode run the search itself, which is why Query is checked with no call
    // to Find.
    f.SetMode(fmWords, true);
    ASSERT_NE(f.Query(), nullptr);
    EXPECT_TRUE(f.QueryText().contains(QStringLiteral(":p_name_goods1_wo")));
    ASSERT_EQ(f.Query()->RecordCount(), 1);
    EXPECT_EQ(f.Query()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Аспирин Кардио табл. 100мг №28"));
    const QString words = f.QueryText();
    f.EditName->setText(QStringLiteral("пар таб"));  // same mode and item count: the same text
    // Both patterns have two words, and the words travel as parameters. The SQL text can stay
    // equal only if no typed word is written into it.
    f.Find();
    EXPECT_EQ(f.QueryText(), words);

    g_alerts.clear();
    f.EditName->setText(QStringLiteral("АСП%КАРД"));
    f.SetMode(fmStarting, true);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Символ % при данном выборе варианта поиска работает как пробел")));
    f.SetMode(fmContaining, false);
    // The parts around "%" change places. A containing search keeps their order, so "КАРД%АСП"
    // finds nothing: in the item's name Аспирин stands before Кардио.
    f.ActionSwap();
    EXPECT_EQ(f.EditName->text(), QStringLiteral("КАРД%АСП"));
    EXPECT_EQ(f.Query()->RecordCount(), 0);
    f.ChangeSearch();
    EXPECT_EQ(f.Mode(), fmWords);

    // a changed pattern searches again instead of taking an old row
    f.EditName->setText(QStringLiteral("Ибупрофен"));
    f.SetMode(fmContaining, true);
    // The loaded rows still belong to "Ибупрофен" at this point, so ActionEnter has to notice that
    // the pattern differs from the one searched.
    f.EditName->setText(QStringLiteral("Аспирин"));
    f.ActionEnter();
    EXPECT_TRUE(f.isVisible() || f.result() == 0);
    EXPECT_EQ(f.Query()->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Аспирин Кардио табл. 100мг №28"));
}

TEST_F(NameMatcherTest, RowsComeInStepsWhileIdle) {
    TK5Register r;
    TFindCodeForm f(&r);
    // Must be set before Find, which loads the first step immediately.
    f.FetchStep = 3;
    f.SetMode(fmContaining, false);
    f.EditName->setText(QStringLiteral("табл"));
    ASSERT_TRUE(f.Find());
    const int64_t all = Int(QStringLiteral("select count(*) from goods where upper(name) like '%ТАБЛ%'"));
    // More than six rows means at least three steps of three, so the background fetching really
    // continues after the first one.
    ASSERT_GT(all, 6);
    EXPECT_EQ(f.Query()->RecordCount(), 3);  // the first step at once
    EXPECT_TRUE(f.Fetching());
    EXPECT_EQ(f.LabFetched->text(), QStringLiteral("3"));
    // Moves off the first row while rows are still arriving, so that a later step resetting the
    // cursor would be caught below.
    f.Query()->SetRecNo(2);
    ASSERT_TRUE(WaitFor([&f] { return !f.Fetching(); }));
    EXPECT_EQ(f.Query()->RecordCount(), all);
    EXPECT_EQ(f.Query()->RecNo(), 2);  // the cursor stays where the user put it
    EXPECT_TRUE(f.LabFetched->text().isEmpty());
    EXPECT_TRUE(f.LabSpeed->text().startsWith(QStringLiteral("Выполнено за: ")));
    // a new search drops the cursor of the old one
    f.EditName->setText(QStringLiteral("капс"));
    // The next Find follows with no wait between, so rows of "капс" may still be pending. Any that
    // leaked into the new result would make the final count differ from all.
    ASSERT_TRUE(f.Find());
    f.EditName->setText(QStringLiteral("табл"));
    ASSERT_TRUE(f.Find());
    ASSERT_TRUE(WaitFor([&f] { return !f.Fetching(); }));
    EXPECT_EQ(f.Query()->RecordCount(), all);
}

TEST_F(NameMatcherTest, WordsPickedFromTheSuppliersName) {
    TK5Register r;
    TFindCodeForm f(&r);
    f.show();
    f.SetMode(fmContaining, false);
    f.SetCurrName(QStringLiteral("Ибупрофена табл. 200мг"));
    f.stName->setText(QStringLiteral("Ибупрофена табл. 200мг"));
    // a right click without a selection: the stem of the word under the pointer
    // the point of the line edit whose nearest caret position is n
    auto pointAt = [&f](int n) {
        // Scans the middle of the edit pixel by pixel for the first x that maps to caret n, then
        // steps one pixel further in. Finding the point this way avoids depending on font metrics;
        // if no x fits, an empty point is returned.
        for (int x = 0; x < f.stName->width(); ++x)
            if (f.stName->cursorPositionAt(QPoint(x, f.stName->height() / 2)) == n)
                return QPoint(x + 1, f.stName->height() / 2);
        return QPoint();
    };
    // Caret 3 lies inside "Ибупрофена", and the expected stem drops its last letter.
    const QPoint at3 = pointAt(3);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at3, f.stName->mapToGlobal(at3));
    QApplication::sendEvent(f.stName, &menu);
    EXPECT_EQ(f.EditName->text(), QStringLiteral("Ибупрофен"));
    ASSERT_EQ(f.Query()->RecordCount(), 1);
    // a right click with a selection takes the selection
    f.stName->setSelection(11, 11);
    // The same event is sent again with the pointer still over the first word, so the result shows
    // that a selection wins over the word under the pointer. The selection starts at 11, after ten
    // letters and a space, and its 11 characters are "табл. 200мг".
    QApplication::sendEvent(f.stName, &menu);
    EXPECT_EQ(f.EditName->text(), QStringLiteral("табл. 200мг"));
    // a double click appends the word after "%"
    f.EditName->setText(QStringLiteral("ИБУ"));
    // Caret 13 falls within "табл", which spans 11 to 15. The full stop after it is not taken into
    // the pattern.
    QTest::mouseDClick(f.stName, Qt::LeftButton, {}, pointAt(13));
    EXPECT_EQ(f.EditName->text(), QStringLiteral("ИБУ%табл"));
    EXPECT_EQ(f.Query()->RecordCount(), 1);
    f.resize(900, 420);
    Shot(&f, "find_code.png");
}

}  // namespace
