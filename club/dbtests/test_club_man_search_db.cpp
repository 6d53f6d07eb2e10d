// "Поиск в списке клиентов" over the members' directory: the containing
// search checked against a Python reading of its LIKE pattern on generated
// names, the search from the start of the normalized name, F12, the phone
// search without "+", "-" and blanks, the two histories and following the
// directory's row.
#include "club/dbtests/ClubDbFixture.h"
#include "club/gui/AdvFindClubManForm.h"
#include "club/gui/ClubRefForms.h"
#include "core/DataFolder.h"
#include "gridviews/ZnDBGrid.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <set>

namespace {

// The members of the fixture: a few fixed ones for the phones and word
// order, then generated names (a fixed seed) of three word lists.
constexpr int kFirstID = 880001;
const char* const kLast[] = {"Иванов", "Петров", "Сидорова", "Кузнецов", "Смирнова", "Орлов", "Ёлкина", "Попов-Белый"};
const char* const kFirst[] = {"Иван", "Пётр", "Анна", "Мария", "Олег", "Сергей", "Елена"};
const char* const kMiddle[] = {"Иванович", "Петровна", "Сергеевич", "Олеговна", ""};

class ClubManSearchTest : public ClubDbTest {
public:
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(S("insert into orgs (id, name, is_out_orgs, telephone_mobile) values (880001, 'Зайцев Трофим Ильич', 1, "
               "'+7 916 555-12-34')"));
        Exec(S("insert into orgs (id, name, is_out_orgs, telephone) values (880002, 'Трофим Зайцев', 1, '8 (495) 123-45-67')"));
        Exec(S("insert into orgs (id, name, is_out_orgs, telephone_home) values (880003, 'Петрова Анна', 1, "
               "'+7-926-000-11-22')"));
        unsigned seed = 12345;
        auto next = [&seed](unsigned n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (int i = 0; i < 80; ++i) {
            const QString name = (S(kLast[next(8)]) + u' ' + S(kFirst[next(7)]) + u' ' + S(kMiddle[next(5)])).trimmed();
            Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (%1, '%2', 1)").arg(kFirstID + 10 + i).arg(name));
        }
    }

protected:
    void SetUp() override {
        ClubDbTest::SetUp();
        // The histories go to the data folder: the test's own.
        SetAppFileName(m_dir.filePath(QStringLiteral("orvcash")));
    }
    void TearDown() override {
        if (TAdvFindClubManForm* f = AdvFindClubManForm()) delete f;
        QList<QPointer<QWidget>> forms;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<Tk5RefForm*>(w)) forms << w;
        for (const QPointer<QWidget>& w : forms) delete w.data();
        SetAppFileName(QString());
        ClubDbTest::TearDown();
    }
    // The directory from its own "Поиск" (F3).
    TAdvFindClubManForm* OpenSearch(tK5RefClubMansForm** Directory = nullptr) {
        auto* d = OpenWindow<tK5RefClubMansForm>("tK5RefClubMansForm");
        if (Directory) *Directory = d;
        d->ActionAdvSearch->trigger();
        TAdvFindClubManForm* f = AdvFindClubManForm();
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(f && f->isVisible());
        return f;
    }
    static std::set<int64_t> Found(TAdvFindClubManForm* F, const QString& Text, const QString& Phone = QString()) {
        F->EditText->setCurrentText(Text);
        F->EditTelephone->setCurrentText(Phone);
        F->Find();
        return IDs(F);
    }
    static std::set<int64_t> IDs(TAdvFindClubManForm* F) {
        std::set<int64_t> r;
        TClientDataSet* q = F->Result();
        if (!q || !q->Active()) return r;
        for (q->First(); !q->Eof(); q->Next()) r.insert(q->FieldByName(S("ID"))->AsLargeInt());
        return r;
    }
    // Closing frees the window (and saves its histories).
    static void Close(QWidget* W) {
        W->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QAction* F12(QWidget* W) {
        for (QAction* a : W->actions())
            if (a->shortcut() == QKeySequence(Qt::Key_F12)) return a;
        return nullptr;
    }
};

// The Python reading of the pattern: % any run, _ any one character, over
// the upper-cased names; one line of IDs per pattern.
const char* const kReference = R"PY(
import sys, re
rows = [l.split('\t', 1) for l in open(sys.argv[1], encoding='utf-8').read().split('\n') if l]
for pat in open(sys.argv[2], encoding='utf-8').read().split('\n'):
    if not pat:
        continue
    rx = re.compile(''.join('.*' if c == '%' else '.' if c == '_' else re.escape(c) for c in pat), re.S)
    print(' '.join(sorted(i for i, n in rows if rx.fullmatch(n.upper()))))
)PY";
}  // namespace

TEST_F(ClubManSearchTest, ContainingSearchAgreesWithPythonOnGeneratedNames) {
    TAdvFindClubManForm* f = OpenSearch();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), S("Поиск в списке клиентов"));
    EXPECT_TRUE(f->BtnDoContaining->isChecked());

    // The two words in the typed order with anything between; not the other order.
    EXPECT_EQ(Found(f, S("зайцев трофим")), (std::set<int64_t>{880001}));
    EXPECT_EQ(Found(f, S("трофим зайцев")), (std::set<int64_t>{880002}));
    EXPECT_EQ(ClubManNamePattern(S("мария  оле")), S("%МАРИЯ%%ОЛЕ%"));

    const QStringList texts = {S("иван"),      S("иван петр"),  S("петр иван"), S("ова анна"), S("анна ова"),
                               S("ёлкина е"),  S("попов-белый"), S("ов ов ов"),   S("Сергеевич"), S("смирнова ел на"),
                               S("КУЗНЕЦОВ"), S("%ова"),         S("о_ег")};
    QStringList patterns;
    for (const QString& t : texts) patterns << ClubManNamePattern(t);
    // Every name of the table, as the search reads it.
    std::unique_ptr<TClientDataSet> all(dm->Statements().ReadQuery(S("select id, name from orgs where name is not null")));
    QString rows;
    for (all->First(); !all->Eof(); all->Next())
        rows += all->FieldByName(S("ID"))->AsString() + u'\t' + all->FieldByName(S("NAME"))->AsString() + u'\n';
    auto write = [this](const char* Name, const QString& Text) {
        QFile file(m_dir.filePath(QString::fromLatin1(Name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text.toUtf8());
        return file.fileName();
    };
    TTestProcess p;
    p.start(S("/usr/bin/python3"), {S("-c"), S(kReference), write("names.txt", rows),
                                     write("patterns.txt", patterns.join(u'\n') + u'\n')});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList expected = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(expected.size(), texts.size());
    int nonEmpty = 0;
    for (int i = 0; i < texts.size(); ++i) {
        QStringList ids;
        for (int64_t id : Found(f, texts[i])) ids << QString::number(id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids.join(u' '), expected[i]) << texts[i].toStdString();
        nonEmpty += ids.isEmpty() ? 0 : 1;
    }
    EXPECT_GE(nonEmpty, 8);  // the generated names do meet most texts
    EXPECT_TRUE(f->LabFetched->text().endsWith(S(" сек.")));
}

TEST_F(ClubManSearchTest, StartingModeF12AndTheModeKept) {
    TAdvFindClubManForm* f = OpenSearch();
    ASSERT_NE(f, nullptr);
    f->BtnDoStarting->click();
    ASSERT_TRUE(f->BtnDoStarting->isChecked());
    // From the start of the normalized name: "Петрова Анна", not "Зайцев Трофим Ильич".
    const std::set<int64_t> starting = Found(f, S("петрова"));
    EXPECT_TRUE(starting.count(880003));
    EXPECT_FALSE(starting.count(880001));
    // The text is only upper-cased: typed as the normalized name begins, in any case.
    const QString n1 = Row(S("select name_norm from orgs where id = 880001"));
    const QString n2 = Row(S("select name_norm from orgs where id = 880002"));
    const std::set<int64_t> by1 = Found(f, n1.left(n1.indexOf(u' ') + 2).toLower());
    EXPECT_TRUE(by1.count(880001)) << n1.toStdString();
    EXPECT_FALSE(by1.count(880002));
    const std::set<int64_t> by2 = Found(f, n2.left(n2.indexOf(u' ') + 2));
    EXPECT_TRUE(by2.count(880002)) << n2.toStdString();
    EXPECT_FALSE(by2.count(880001));

    // F12 switches to the containing mode and searches again.
    f->EditText->setCurrentText(S("анна"));
    f->Find();
    const std::set<int64_t> before = IDs(f);
    EXPECT_FALSE(before.count(880003));
    QAction* f12 = F12(f);
    ASSERT_NE(f12, nullptr);
    f12->trigger();
    EXPECT_TRUE(f->BtnDoContaining->isChecked());
    EXPECT_TRUE(IDs(f).count(880003));
    f12->trigger();
    EXPECT_TRUE(f->BtnDoStarting->isChecked());
    EXPECT_EQ(IDs(f), before);

    // Nothing typed: the hint, and no search.
    g_alerts.clear();
    Found(f, S("  "), S(" "));
    EXPECT_TRUE(g_alerts.join(u'\n').contains(S("Наберите текст для поиска"))) << g_alerts.join(u'\n').toStdString();

    // The mode is kept: the next window starts from the start of the name.
    Close(f);
    ASSERT_EQ(AdvFindClubManForm(), nullptr);
    EXPECT_FALSE(m_ini->ReadBool(S("TAdvFindClubManForm"), S("DoContaining"), true));
    TAdvFindClubManForm* again = ShowAdvFindClubMan();
    EXPECT_TRUE(again->BtnDoStarting->isChecked());
}

TEST_F(ClubManSearchTest, PhonesWithoutPlusHyphensAndBlanks) {
    TAdvFindClubManForm* f = OpenSearch();
    ASSERT_NE(f, nullptr);
    struct Case {
        const char *typed, *text;
        std::set<int64_t> ids;
    };
    const Case cases[] = {
        {"916 555 12 34", "", {880001}},            // mobile, typed with blanks
        {"+79165551234", "", {880001}},             // typed with "+"
        {" 7-926-000-11-22 ", "", {880003}},        // the home phone
        {"(495) 123 45 67", "", {880002}},          // brackets match brackets
        {"495 123 45 67", "", {}},                  // but not a phone stored with them
        {"495)123-4", "", {880002}},
        {"555 12 34", "зайцев", {880001}},          // with the name too
        {"555 12 34", "петрова", {}},
        {"12'34", "", {}},                          // a quote is only a character of the phone
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(f, S(c.text), S(c.typed)), c.ids) << c.typed << " / " << c.text;
    EXPECT_EQ(ClubManPhoneDigits(S("+7 (916) 555-12-34")), S("7(916)5551234"));
}

TEST_F(ClubManSearchTest, HistoriesOfTextsAndPhones) {
    TAdvFindClubManForm* f = OpenSearch();
    ASSERT_NE(f, nullptr);
    // Only searches that found something are kept, newest first, 20 at most.
    Found(f, S("никого такого нет"));
    for (int i = 0; i < 21; ++i) Found(f, i % 2 ? S("иванов") : S("петр"));
    Found(f, S("зайцев"), S("916 555"));
    const char* const newer[] = {"иван",     "ванов",  "анов",    "нов",   "пётр",  "ётр",   "тр",
                                 "сергеевич", "ергеевич", "геевич", "еевич", "евич",  "вич",  "ич",
                                 "петрова",  "етрова",  "трова",   "рова",  "анна",  "нна",   "ан"};
    for (const char* t : newer) ASSERT_FALSE(Found(f, S(t)).empty()) << t;
    QStringList h = f->History();
    ASSERT_EQ(h.size(), 20);
    EXPECT_EQ(h.first(), S("ан"));
    EXPECT_FALSE(h.contains(S("никого такого нет")));
    EXPECT_FALSE(h.contains(S("петр")));  // the oldest dropped
    EXPECT_FALSE(h.contains(S("иван")));
    EXPECT_EQ(h.last(), S("ванов"));
    EXPECT_EQ(f->PhoneHistory(), QStringList{S("916 555")});
    Close(f);

    // Saved in the data folder as UTF-8, one entry a line.
    const QString texts = GetAppDataFolder() + S("FindOptions.ini");
    const QString phones = GetAppDataFolder() + S("FindOptions1.ini");
    EXPECT_EQ(texts, m_dir.filePath(S("FindOptions.ini")));
    QFile t(texts);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(t.readAll()).split(u'\n');
    EXPECT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), S("ан"));
    EXPECT_TRUE(lines.contains(S("ётр")));
    EXPECT_EQ(LoadFindHistory(phones), QStringList{S("916 555")});

    // The next window offers them; an unreadable phone file is ignored.
    QFile bad(phones);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write(QByteArray("\xff\xfe\x00\x81\x82", 5));
    bad.close();
    TAdvFindClubManForm* g = ShowAdvFindClubMan();
    EXPECT_EQ(g->EditText->count(), 20);
    EXPECT_EQ(g->EditText->itemText(0), S("ан"));
    EXPECT_TRUE(g->EditText->currentText().isEmpty());
    EXPECT_EQ(g->EditTelephone->count(), 0);
    EXPECT_FALSE(Found(g, S(""), S("916 555")).empty());
    Close(g);
    EXPECT_EQ(LoadFindHistory(phones), QStringList{S("916 555")});
}

TEST_F(ClubManSearchTest, TheDirectoryFollowsTheResult) {
    tK5RefClubMansForm* d = nullptr;
    TAdvFindClubManForm* f = OpenSearch(&d);
    ASSERT_NE(f, nullptr);
    // One window at a time: F3 again shows the same one.
    d->ActionAdvSearch->trigger();
    EXPECT_EQ(AdvFindClubManForm(), f);
    Found(f, S("петр"));
    TClientDataSet* q = f->Result();
    ASSERT_GE(q->RecordCount(), 3);
    EXPECT_EQ(f->TableName.toUpper(), S("ORGS"));
    // Each row made current in the result moves the directory to it.
    for (int row : {2, 0, 1}) {
        f->Grid->setCurrentIndex(f->Grid->model()->index(row, 0));
        QApplication::processEvents();
        EXPECT_EQ(d->Table()->FieldByName(S("ID"))->AsString(), q->FieldByName(S("ID"))->AsString()) << row;
    }
    // "Перейти" moves it too and brings it forward.
    q->Last();
    const QString last = q->FieldByName(S("ID"))->AsString();
    f->BitBtnOk->click();
    EXPECT_EQ(FieldOf(d, "ID"), last);
    // A row the directory does not list (a manager): nothing to follow.
    Exec(S("insert into orgs (id, name, is_agent) values (880900, 'Петрушкин (менеджер)', 1)"));
    Found(f, S("петрушкин"));
    ASSERT_EQ(IDs(f), (std::set<int64_t>{880900}));
    EXPECT_FALSE(f->Follow());
    EXPECT_EQ(FieldOf(d, "ID"), last);
    Exec(S("delete from orgs where id = 880900"));
}
