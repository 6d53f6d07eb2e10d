// The club's directories on a fresh database: managers, performers, ranks
// and contact types through their editors and windows, the member card
// with its extra values and photo saved in one transaction, and the members
// directory with its filters, filter string, scanner, photo and buttons.
#include "club/ClubRefElements.h"
#include "club/gui/ClubRefForms.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/gui/Prompts.h"
#include "docs_common/EmptyDateEdit.h"
#include "refbooks/gui/OrgsTools.h"
#include "settings/MyDBIniFile.h"
#include "core/Zip.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "club/dbtests/ClubDbFixture.h"
#include "cmake/orv_test_paths.h"
#include "core/tests/TestEvents.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QMenu>
#include <QTest>
#include <functional>

namespace {
// Paths start from the source folder compiled in, so the tests find their files from any working
// directory. Name goes through Latin-1, so fixture names have to be plain ASCII.
QString Fixture(const char* Name) {
    return QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/") + QString::fromLatin1(Name);
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that needs
// the bytes has to check for that first, as the photo test does.
QByteArray FileBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the system's Python on Script with Args; its standard output.
QString Python(const QString& Script, const QStringList& Args, int* Code = nullptr) {
    TTestProcess p;
    // With "-c" the script text takes the place of a file, so Args start at sys.argv[1].
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), Script} + Args);
    p.waitForFinished(kTestEventWaitMs);
    // A crashed process gives -1, so it cannot pass for a script that ended with 0. Code may be
    // left out when the caller does not need it.
    if (Code) *Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Standard error is appended to the output, so a failed script's traceback ends up in the
    // message of the failed check.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Drives an element and its edit window by hand, without running the dialog: Editor creates and
// fills the window, the test changes the controls, and Save carries them back through the element
// to the row. The element has to outlive that whole round, because the window is filled from it
// and read back into it.
class ClubRefsTest : public ClubDbTest {
protected:
    // The edit window of El's class, filled from El as the framework does.
    template <class F = TRefEditForm>
    std::unique_ptr<F> Editor(TznRefElement& El, bool Inserting) {
        // The window class is looked up by the name the element gives, so each use also checks
        // that the two belong together. F has to be that class or a base of it, otherwise
        // qobject_cast gives null.
        QObject* o = FindProjectFormClass(El.GetEditFormClass())->Create(nullptr);
        // The window is owned before it is filled, so an exception during filling deletes it. The
        // rights check at the end of the member card test relies on Editor throwing.
        std::unique_ptr<F> f(qobject_cast<F*>(o));
        // One element serves several editors in a row, so a new row starts from cleared values and
        // not from those of the row saved before. For an existing row the caller sets the
        // element's ID first, unless it still holds the wanted one.
        if (Inserting) El.ClearValues();
        else El.GetFieldValues();
        // Comes after the values are cleared or read, because the controls are filled from the
        // element and not from the database.
        El.OnGetValues(f.get(), Inserting);
        return f;
    }
    template <class F>
    void Save(TznRefElement& El, F* Form, bool Inserting) {
        // A reused element still holds the ID of its previous row; Null asks for a new one. After
        // the insert ID() names the row just written, and the tests build their queries on that.
        if (Inserting) El.SetValue(QStringLiteral("id"), Variant());
        // The controls have to reach the element before Insert or Update, which write the
        // element's values and know nothing of the window.
        El.OnSetValues(Form, Inserting);
        if (Inserting) El.Insert();
        else El.Update();
    }
    // Controls are found by object name, "Edit" plus the column: LineOf(f, "NAME") looks for
    // "EditNAME". The letter case counts, and a missing control gives null.
    static QLineEdit* LineOf(QWidget* F, const char* Column) {
        return F->findChild<QLineEdit*>(QStringLiteral("Edit") + QString::fromLatin1(Column));
    }
    // The main photo's stored bytes of the organisation in a file of the
    // test's folder, for outside readers; "" when it cannot be written.
    QString StoredImageFile(int64_t OrgID) {
        // The file name is the same for every call, so a later call overwrites an earlier result;
        // read the file before asking for another organisation.
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("stored.bin"));
        QFile o(path);
        if (!o.open(QIODevice::WriteOnly)) return QString();
        o.write(One(QStringLiteral("select image from orgs_images where is_main = 1 and id_orgs = ") +
                    QString::number(OrgID))
                    .ToBytes());
        // The local QFile is closed and flushed when the function returns, so the Python process
        // started afterwards sees the complete file.
        return path;
    }
    static QCheckBox* CheckOf(QWidget* F, const char* Column) {
        return F->findChild<QCheckBox*>(QStringLiteral("Edit") + QString::fromLatin1(Column));
    }
};
}  // namespace

// Each editor's values reach the row with its flags and Null rules, and come back.
TEST_F(ClubRefsTest, FourDirectoriesWriteTheirFlagsAndNullRules) {
    // A rank with position 0 keeps no position; one with 3 keeps it.
    tk5RefElementRanks ranks;
    // Row writes an SQL Null as "<null>", which tells a missing position from a stored 0: "0"
    // typed in RANK_ORDER has to come back as "<null>", while "3" comes back as "3".
    for (auto [name, order, expected] : {std::tuple{"Первый", "0", "<null>"}, std::tuple{"Мастер", "3", "3"}}) {
        auto f = Editor(ranks, true);
        LineOf(f.get(), "NAME")->setText(QString::fromUtf8(name));
        LineOf(f.get(), "RANK_ORDER")->setText(QString::fromLatin1(order));
        Save(ranks, f.get(), true);
        EXPECT_EQ(Row(QStringLiteral("select rank_order from ranks where id = ") + ranks.ID()), QString::fromLatin1(expected))
            << name;
    }
    // The element keeps the ID of its last insert, so this is the second rank of the loop, the one
    // with position 3. The performer below is given this rank.
    const QString master = ranks.ID();

    // A manager switched off: is_agent 1, isdisabled 1, no date.
    tk5RefElementManagers managers;
    {
        auto f = Editor(managers, true);
        LineOf(f.get(), "NAME")->setText(QStringLiteral("Орлова Анна"));
        // The box means "active" although it carries the column's name: unchecked stores
        // isdisabled 1, checked stores 0. The performer's editor below shows both directions.
        CheckOf(f.get(), "ISDISABLED")->setChecked(false);
        Save(managers, f.get(), true);
    }
    const QString manager = managers.ID();
    // In SQL, joining a Null with || makes the whole text Null. The empty date therefore needs
    // coalesce, and a Null in either flag would fail the comparison as well.
    EXPECT_EQ(Row(QStringLiteral("select is_agent||'/'||isdisabled||'/'||coalesce(date_disabled,'') from orgs where id = ") +
                  manager),
              QStringLiteral("1/1/"));

    // The same row, a performer too, saved with a rank and the curator box keeps its manager flag.
    Exec(QStringLiteral("update orgs set is_performer = 1 where id = ") + manager);
    tk5RefElementPerformers performers;
    // Managers and performers are rows of the same orgs table, so the performer's element can open
    // the row the manager's editor has just written.
    performers.SetID(manager);
    {
        auto f = Editor(performers, false);
        EXPECT_EQ(LineOf(f.get(), "NAME")->text(), QStringLiteral("Орлова Анна"));
        EXPECT_FALSE(CheckOf(f.get(), "ISDISABLED")->isChecked());
        GetElement(f->Control(QStringLiteral("ID_RANKS")))->SetID(master);
        CheckOf(f.get(), "IS_CURATOR")->setChecked(true);
        CheckOf(f.get(), "ISDISABLED")->setChecked(true);
        Save(performers, f.get(), false);
    }
    // The first 1 is is_agent, which the performer's editor has to leave alone; the last 0 is the
    // row switched on again by the checked box.
    EXPECT_EQ(Row(QStringLiteral("select is_agent||'/'||is_performer||'/'||is_curator||'/'||id_ranks||'/'||isdisabled "
                                 "from orgs where id = ") + manager),
              QStringLiteral("1/1/1/") + master + QStringLiteral("/0"));
    // The performer without a rank: Null; and the curators' choice offers the curator.
    {
        auto f = Editor(performers, false);
        EXPECT_EQ(GetElement(f->Control(QStringLiteral("ID_RANKS")))->ID(), master);
        EXPECT_TRUE(CheckOf(f.get(), "IS_CURATOR")->isChecked());
        // An empty ID stands for "no rank" and has to be stored as Null, not as 0 or an empty
        // text.
        GetElement(f->Control(QStringLiteral("ID_RANKS")))->SetID(QString());
        Save(performers, f.get(), false);
    }
    EXPECT_EQ(Row(QStringLiteral("select id_ranks from orgs where id = ") + manager), QStringLiteral("<null>"));
    tk5RefElementCurators curators;
    // The curator flag was set one save earlier. It passes this check only if the second save,
    // made from a refilled editor, kept it.
    EXPECT_TRUE(curators.IsValidID(manager));

    // A contact type: name and the active box only.
    tk5RefElementContactTypes types;
    {
        // The active box is not touched here, so the expected "Звонок/0" also shows that a new
        // contact type starts switched on.
        auto f = Editor(types, true);
        LineOf(f.get(), "NAME")->setText(QStringLiteral("Звонок"));
        Save(types, f.get(), true);
    }
    EXPECT_EQ(Row(QStringLiteral("select name||'/'||isdisabled from contact_types where id = ") + types.ID()),
              QStringLiteral("Звонок/0"));

    // Every element hides switched-off rows when a list is opened to choose.
    for (const QMetaObject* m : ClubRefElementClasses()) {
        // Created without a parent, so the unique_ptr is its sole owner and no second deletion can
        // follow.
        std::unique_ptr<TznRefElement> el(TznRefElement::Create(m, nullptr));
        EXPECT_TRUE(el->GetDefaultSelectFilterActions().contains(QStringLiteral("FILTERISDISABLEDNOT"))) << m->className();
    }
}

// The list windows: columns, the curator shown as "V", editing only with the edit right.
TEST_F(ClubRefsTest, ListWindowsShowEditingOnlyWithTheEditRight) {
    Exec(QStringLiteral("insert into orgs (id, name, is_performer, is_curator) values (9001, 'Куратор Ким', 1, 1)"));
    auto* perf = OpenWindow<Tk5RefForm>("tk5RefPerformersForm");
    EXPECT_EQ(perf->windowTitle(), QStringLiteral("Исполнители"));
    // ASSERT and not EXPECT, because the display text is read from the current row and would
    // belong to some other performer if the row were not found.
    ASSERT_TRUE(perf->Table()->Locate(QStringLiteral("ID"), Variant(9001)));
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("IS_CURATOR"))->DisplayText(), QStringLiteral("V"));
    EXPECT_TRUE(perf->ActionAdd->isVisible());
    // The window belongs to the caller, so the test closes and deletes it itself before opening
    // the next one.
    perf->close();
    delete perf;

    struct Case {
        const char *cls, *right;
    };
    // Each window is opened with a single right refused and all others granted, so its hidden
    // actions can be put down to that right alone.
    for (const Case& c : {Case{"tk5RefRanksForm", "REF:RANKS:EDIT"}, Case{"tk5RefManagersForm", "REF:MANAGERS:EDIT"},
                          Case{"tk5RefPerformersForm", "REF:PERFORMERS:EDIT"},
                          Case{"tk5RefContactTypesForm", "REF:CONTACTTYPES:EDIT"}}) {
        const QString denied = QString::fromLatin1(c.right);
        // The check is installed before the window opens, so the actions take their state from it.
        // It stays installed after this round of the loop, which is why the lambda holds its own
        // copy of the string.
        SetAccessRightCheck([denied](const QString& k) { return k != denied; });
        auto* f = OpenWindow<Tk5RefForm>(c.cls);
        // The condition fails if an action is visible or enabled, so it has to be both hidden and
        // disabled.
        for (QAction* a : {f->ActionAdd, f->ActionUpdate, f->ActionDelete, f->ActionJoin})
            EXPECT_FALSE(a->isVisible() || a->isEnabled()) << c.cls << " " << a->text().toStdString();
        f->close();
        delete f;
    }
}

// The member card: values in and out, the name rules, the lists and the rights.
TEST_F(ClubRefsTest, MemberCardValuesInAndOut) {
    Exec(QStringLiteral("insert into orgs (id, name, is_agent) values (9101, 'Менеджер Лев', 1)"));
    // Sex 5 and discount 0 are values that the card shows as "not given"; they are used further
    // down to see what an untouched save makes of them.
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs, sex, common_discount) values (9102, 'Старый', 1, 5, 0)"));
    tk5RefElementClubMans el;

    // Name rules of a new member, with the field's limit from the metadata.
    struct NameCase {
        const char *last, *first, *middle, *full, *expected;
    };
    // Parts are trimmed and joined with single spaces: " Петров\t", " Пётр " and " Ильич" give
    // "Петров Пётр Ильич", and an empty middle name leaves no trailing space. With no part and no
    // full name the result is "?". A full name typed by hand wins over the parts.
    for (const NameCase& c : {NameCase{"Иванов", "Иван", "", "", "Иванов Иван"},
                              NameCase{" Петров\t", " Пётр ", " Ильич", "", "Петров Пётр Ильич"},
                              NameCase{"", "", "", "", "?"},
                              NameCase{"Сидоров", "", "", "Сидоров С.", "Сидоров С."}}) {
        auto f = Editor<TEditClubmansForm>(el, true);
        EXPECT_EQ(f->Line("NAME")->maxLength(), 300);
        f->Line("LASTNAME")->setText(QString::fromUtf8(c.last));
        f->Line("FIRSTNAME")->setText(QString::fromUtf8(c.first));
        f->Line("MIDDLENAME")->setText(QString::fromUtf8(c.middle));
        // Set after the parts, so anything composed while they were typed is replaced. With an
        // empty c.full the name then has to be composed during saving.
        f->Line("NAME")->setText(QString::fromUtf8(c.full));
        Save(el, f.get(), true);
        EXPECT_EQ(Row(QStringLiteral("select name from orgs where id = ") + el.ID()), QString::fromUtf8(c.expected));
        // The test sets no control for this column, so the 1 comes from the element or its window.
        // It is the mark that the rows inserted by hand in these tests carry too.
        EXPECT_EQ(Row(QStringLiteral("select is_out_orgs from orgs where id = ") + el.ID()), QStringLiteral("1"));
    }

    // Every other control: trimmed texts, the discount, the extra values.
    auto f = Editor<TEditClubmansForm>(el, true);
    f->Line("NAME")->setText(QStringLiteral("Кузнецова Мария"));
    f->Line("ADDRESS")->setText(QStringLiteral("  Тверская, 1  "));
    f->Line("TELEPHONE_MOBILE")->setText(QStringLiteral(" +7 900 000-00-00 "));
    // A leap day typed as day, month, year; it has to be stored as 1996-02-29 and shown again as
    // it was typed.
    f->Line("BIRTHDAY")->setText(QStringLiteral("29.02.1996"));
    f->Line("COMMON_DISCOUNT")->setText(QStringLiteral("15"));
    // The item's index is the stored value: index 2 gives sex 2, and index 1 in the next combo
    // gives consent 1.
    qobject_cast<QComboBox*>(f->Control(QStringLiteral("SEX")))->setCurrentIndex(2);
    qobject_cast<QComboBox*>(f->Control(QStringLiteral("PERCONAL_DATA_USE_ACCEPT")))->setCurrentIndex(1);
    GetElement(f->Control(QStringLiteral("ID_MANAGER")))->SetID(QStringLiteral("9101"));
    // The place of work and the position go to rows of orgs_adv, one per name, and not to columns
    // of orgs. The information source is left empty on purpose, so its row has to appear with
    // Null.
    f->EditPlaceWork->setText(QStringLiteral(" Завод "));
    f->EditPositionWork->setEditText(QStringLiteral("Инженер"));
    f->EditTypeOrgText->setEditText(QStringLiteral("Золотой"));
    Save(el, f.get(), true);
    const QString id = el.ID();
    // One Null among these columns would make the whole joined text Null, so the comparison shows
    // that each of them was written. The cast drops the decimals of the discount, which would
    // otherwise depend on the column's scale.
    EXPECT_EQ(Row(QStringLiteral("select address||'|'||telephone_mobile||'|'||birthday||'|'||cast(common_discount as integer)||'|'||sex||'|'||"
                                 "perconal_data_use_accept||'|'||id_manager||'|'||type_org_text from orgs where id = ") + id),
              QStringLiteral("Тверская, 1|+7 900 000-00-00|1996-02-29|15|2|1|9101|Золотой"));
    // The inner select sorts the rows by name before list() joins them, so the expected text does
    // not depend on the reading order. The coalesce is needed because list() skips Null items, and
    // SOURCE_INFO would disappear from the result.
    EXPECT_EQ(Row(QStringLiteral("select list(name||'='||coalesce(fvalue,'<null>'), ';') from (select * from orgs_adv "
                                 "where id_orgs = ") + id + QStringLiteral(" order by name)")),
              QStringLiteral("PLACE_WORK=Завод;POSITION_WORK=Инженер;SOURCE_INFO=<null>"));
    // The card shows the values back.
    el.SetID(id);
    // The new card is created and filled before the assignment deletes the previous one, so for a
    // moment both exist on the same element.
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_EQ(f->EditPositionWork->currentText(), QStringLiteral("Инженер"));
    EXPECT_EQ(f->EditPlaceWork->text(), QStringLiteral("Завод"));
    EXPECT_EQ(f->Line("BIRTHDAY")->text(), QStringLiteral("29.02.1996"));
    EXPECT_EQ(f->Line("COMMON_DISCOUNT")->text(), QStringLiteral("15"));

    // SEX 5 shows "Не указано" and saves Null; a discount 0 shows empty and stays Null; consent 0 stays 0.
    el.SetID(QStringLiteral("9102"));
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_EQ(qobject_cast<QComboBox*>(f->Control(QStringLiteral("SEX")))->currentText(), QStringLiteral("Не указано"));
    EXPECT_TRUE(f->Line("COMMON_DISCOUNT")->text().isEmpty());
    // Nothing was changed in the card, so whatever differs in the row afterwards comes from how
    // the values are shown and read back.
    Save(el, f.get(), false);
    // The -1 stands for Null, so "-1/-1/0" means that sex went from 5 to Null and the discount
    // from 0 to Null. Consent has no coalesce: a Null there would make the whole text Null and
    // fail the check.
    EXPECT_EQ(Row(QStringLiteral("select coalesce(sex,-1)||'/'||cast(coalesce(common_discount,-1) as integer)||'/'||perconal_data_use_accept "
                                 "from orgs where id = 9102")),
              QStringLiteral("-1/-1/0"));

    // The remembered lists: a variant saved once, a new list made.
    f->EditSourceInfo->setEditText(QStringLiteral("Реклама"));
    f->SaveListVariant(f->EditSourceInfo, QStringLiteral("ИсточникиИнформации"));
    // The same text is saved a second time; the stored list has to remain "Реклама" and not hold
    // it twice.
    f->SaveListVariant(f->EditSourceInfo, QStringLiteral("ИсточникиИнформации"));
    EXPECT_EQ(Row(QStringLiteral("select fvalues from enums where name = 'ИсточникиИнформации'")), QStringLiteral("Реклама"));
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Cохранено")));
    f->Line("LASTNAME")->setText(QStringLiteral(" Ли  "));
    f->Line("FIRSTNAME")->setText(QStringLiteral("Мин"));
    // Unlike saving, which keeps a full name that is already there, this call replaces it: the
    // card showed "Старый" and now has to show "Ли Мин", with the extra spaces gone.
    f->ComposeName();
    EXPECT_EQ(f->Line("NAME")->text(), QStringLiteral("Ли Мин"));

    // Rights: the manager field, "Принять" and the phones; no card without the organisations' card rights.
    SetAccessRightCheck([](const QString& k) {
        return k != QLatin1String("REF:CLUBMANS:EDIT:MANAGER") && k != QLatin1String("REF:ORGS:EDIT:TELEPHONE");
    });
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_FALSE(f->Control(QStringLiteral("ID_MANAGER"))->isEnabled());
    EXPECT_FALSE(f->Line("TELEPHONE_HOME")->isEnabled());
    // Losing these two rights locks single fields only; the rest of the card can still be edited
    // and accepted.
    EXPECT_TRUE(f->OkButton()->isEnabled());
    SetAccessRightCheck([](const QString& k) { return !k.startsWith(QLatin1String("REF:ORGS:")); });
    try {
        // A try block and not EXPECT_THROW, because the message is compared too. ADD_FAILURE only
        // records the failure, so it is not mistaken for the expected exception.
        Editor<TEditClubmansForm>(el, false);
        ADD_FAILURE() << "the card opened without the rights";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нет доступа к карточкам контрагента данной группе пользователей"));
    }
}

// A new member whose normalized name is taken is asked about; an existing one never.
TEST_F(ClubRefsTest, DuplicateNamesAreAskedForNewMembersOnly) {
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (9201, 'Смирнов Олег', 1)"));
    // Differs from the first name in letter case and by a second space, so the count of 2 below
    // holds only if both are normalized before comparing.
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (9202, 'смирнов  олег', 1)"));
    // The question quotes this number, so the test stops here if the count is already wrong.
    ASSERT_EQ(ClubMansWithSameName(QStringLiteral("Смирнов Олег")), 2);
    tk5RefElementClubMans el;
    auto f = Editor<TEditClubmansForm>(el, true);
    QStringList asked;
    // 2 refuses and 1 goes on. The lambda holds a reference to this variable, so changing it later
    // changes the reply to the next accept().
    int answer = 2;
    f->Confirm = [&](const QString& t) {
        asked << t;
        return answer;
    };
    f->Line("LASTNAME")->setText(QStringLiteral("Смирнов"));
    f->Line("FIRSTNAME")->setText(QStringLiteral("Олег"));
    // Neither stored name has a middle name, yet both still have to count as matches for this new
    // member.
    f->Line("MIDDLENAME")->setText(QStringLiteral("Иванович"));
    f->accept();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Найдены клиенты с совпадающим с ФИО (2).\rПродолжить?"));
    // A refusal leaves the dialog unaccepted with its values in place, so the same window can be
    // accepted again with the other answer.
    EXPECT_NE(f->result(), int(QDialog::Accepted));
    answer = 1;
    f->accept();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    el.SetID(QStringLiteral("9201"));
    // This member still has a namesake in row 9202, so the absence of a question comes from the
    // row being an existing one and not from a lack of matches.
    auto g = Editor<TEditClubmansForm>(el, false);
    g->Confirm = [&](const QString& t) {
        asked << t;
        return 2;
    };
    g->accept();
    // Both questions come from the new member's two attempts; the existing member's card adds
    // none, and its refusing answer is not used.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(g->result(), int(QDialog::Accepted));
}

// The photo: stored as one zlib stream, read back in every stored form, kept on a bad file.
TEST_F(ClubRefsTest, PhotoIsStoredAsZlibAndReadInEveryPacking) {
    const QString png = Fixture("member.png");
    const QByteArray bytes = FileBytes(png);
    // A missing fixture would give empty bytes, and the stored forms built from them below would
    // prove nothing.
    ASSERT_FALSE(bytes.isEmpty());
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (9301, 'С фото', 1)"));
    tk5RefElementClubMans el;
    el.SetID(QStringLiteral("9301"));
    auto f = Editor<TEditClubmansForm>(el, false);
    EXPECT_EQ(f->LabImageCaption->text(), QStringLiteral("Фото не загружено"));
    // Saving without touching the photo writes no picture row.
    Save(el, f.get(), false);
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs_images where id_orgs = 9301")).ToInt(), 0);

    f = Editor<TEditClubmansForm>(el, false);
    // Stands in for the file dialog, so LoadPictureFile gets the path without anyone choosing it.
    f->ChooseOpenFile = [&](QWidget*, const QString&) { return png; };
    f->LoadPictureFile();
    EXPECT_TRUE(f->HasPicture());
    EXPECT_TRUE(f->LabImageCaption->text().isEmpty());
    // A file that is no picture leaves the picture loaded before.
    f->ChooseOpenFile = [&](QWidget*, const QString&) { return Fixture("not_a_picture.jpg"); };
    f->LoadPictureFile();
    EXPECT_TRUE(f->HasPicture());
    EXPECT_TRUE(f->LabImageCaption->text().startsWith(QStringLiteral("Не могу загрузить картинку: Ошибка: ")))
        << f->LabImageCaption->text().toStdString();
    f->ChooseOpenFile = [&](QWidget*, const QString&) { return png; };
    // Loaded again after the failed attempt, so that the save below starts from a good load; the
    // row then has to carry this file's name.
    f->LoadPictureFile();
    Save(el, f.get(), false);
    // Expected are the main mark 1, packing 2 for a zlib stream, and the file name without its
    // folder.
    EXPECT_EQ(Row(QStringLiteral("select is_main||'/'||packed_type||'/'||filename from orgs_images where id_orgs = 9301")),
              QStringLiteral("1/2/member.png"));

    // Outside readers: Python's zlib gives back the file, and PIL opens it.
    const QString out = StoredImageFile(9301);
    ASSERT_FALSE(out.isEmpty());
    int code = -1;
    // The first printed value shows that the file is stored byte for byte and not encoded anew;
    // the second shows that the result opens as a picture of 120 by 150. Using another zlib
    // implementation keeps a mistake shared by the program's own packing and unpacking from going
    // unseen.
    const QString said = Python(QStringLiteral("import sys,zlib,io\n"
                                               "from PIL import Image\n"
                                               "raw = zlib.decompress(open(sys.argv[1],'rb').read())\n"
                                               "print(raw == open(sys.argv[2],'rb').read(), Image.open(io.BytesIO(raw)).size)"),
                                {out, png}, &code);
    EXPECT_EQ(code, 0) << said.toStdString();
    EXPECT_EQ(said.trimmed(), QStringLiteral("True (120, 150)"));

    // Reopened: the photo is shown; cleared: the row goes.
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_TRUE(f->HasPicture());
    // A non-zero ID ties the card to the stored row, the one that has to go once the picture is
    // cleared and saved.
    EXPECT_NE(f->IDImage(), 0);
    f->ClearPicture();
    Save(el, f.get(), false);
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs_images where id_orgs = 9301")).ToInt(), 0);

    // Rows written by others: raw (0), a zip made by Python (1), and a stream that does not inflate.
    const QString zip = QDir(m_dir.path()).filePath(QStringLiteral("photo.zip"));
    Python(QStringLiteral("import sys,zipfile\n"
                          "zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED).write(sys.argv[2],'member.png')"),
           {zip, png}, &code);
    ASSERT_EQ(code, 0);
    struct Stored {
        int packed;
        QByteArray image;
        bool shown;
    };
    // The packing number tells the card how to read the bytes, so each form is stored with its own
    // number. In the last one the space after \x9c matters: it ends the hex escape, which would
    // swallow a following letter from a to f.
    for (const Stored& s : {Stored{0, bytes, true}, Stored{1, FileBytes(zip), true},
                            Stored{2, QByteArray("\x78\x9c not a stream"), false}}) {
        Exec(QStringLiteral("delete from orgs_images where id_orgs = 9301"));
        // The picture goes in as a parameter, because its binary bytes cannot be written into the
        // text of the statement.
        FibExecSQLDB(QStringLiteral("insert into orgs_images (id_orgs, filename, image, is_main, packed_type) "
                                       "values (9301, 'member.png', :image, 1, :packed)"),
                        {Variant(s.image), Variant(s.packed)}, DB());
        f = Editor<TEditClubmansForm>(el, false);
        EXPECT_EQ(f->HasPicture(), s.shown) << s.packed;
        // In the card a broken stream looks the same as a missing photo. The members directory
        // shows an error for it instead, as the photo panel test checks.
        EXPECT_EQ(f->LabImageCaption->text(), s.shown ? QString() : QStringLiteral("Фото не загружено")) << s.packed;
    }

    // Two rows, the second marked main: the card shows and rewrites the second.
    Exec(QStringLiteral("delete from orgs_images where id_orgs = 9301"));
    // Both rows start without image bytes, so the one the card writes can be told by its bytes
    // alone. The main row has the higher ID, so taking the first row would be noticed.
    Exec(QStringLiteral("insert into orgs_images (id, id_orgs, filename, is_main) values (9401, 9301, 'a.png', 0)"));
    Exec(QStringLiteral("insert into orgs_images (id, id_orgs, filename, is_main) values (9402, 9301, 'b.png', 1)"));
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_EQ(f->IDImage(), 9402);
    f->ChooseOpenFile = [&](QWidget*, const QString&) { return png; };
    f->LoadPictureFile();
    Save(el, f.get(), false);
    // Each item is the ID, then "-" or "+" for a missing or present image, then the main mark.
    // "9401:-0,9402:+1" means the first row is untouched and the second got the picture without a
    // third row being added.
    EXPECT_EQ(Row(QStringLiteral("select list(id||':'||iif(image is null,'-','+')||is_main) from (select * from orgs_images "
                                 "where id_orgs = 9301 order by id)")),
              QStringLiteral("9401:-0,9402:+1"));
}

// A photo that cannot be stored leaves no half-saved member, and its bytes are dropped.
TEST_F(ClubRefsTest, FailedPhotoLeavesNoHalfSavedMember) {
    tk5RefElementClubMans el;
    auto f = Editor<TEditClubmansForm>(el, true);
    f->Line("NAME")->setText(QStringLiteral("Неудачный Фото"));
    f->EditPlaceWork->setText(QStringLiteral("Завод-неудача"));
    f->ChooseOpenFile = [&](QWidget*, const QString&) { return Fixture("member.png"); };
    f->LoadPictureFile();
    // The steps of Save are done by hand here, because the file name has to be changed after the
    // window has filled the element and before the insert.
    el.SetValue(QStringLiteral("id"), Variant());
    f->SetValues(&el, true, false);
    // The file name is longer than its column: the picture's insert fails last.
    el.SetValue(QStringLiteral("FILENAME_IMAGE"), Variant(QString(400, u'x') + QStringLiteral(".png")));
    EXPECT_THROW(el.Insert(), Exception);
    // The picture's bytes have to be released on failure too, not only after a successful save.
    EXPECT_TRUE(el.IsNull(QStringLiteral("IMAGE")));
    // The name and the place of work are used by no other test here, so a count of 0 can speak
    // only of this attempt.
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs where name = 'Неудачный Фото'")).ToInt(), 0);
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs_adv where fvalue = 'Завод-неудача'")).ToInt(), 0);
}

// ---- the members directory

namespace {
class ClubMansWindowTest : public ClubRefsTest {
protected:
    // Two managers and four members that tell every filter apart.
    void SetUp() override {
        // The base set-up comes first, because the statements below need its database.
        ClubRefsTest::SetUp();
        // Fixed IDs are cleared first, so rows left by an earlier test cannot clash with the
        // inserts. The order goes from pictures to members to managers, so each row goes before
        // the one it points to.
        Exec(QStringLiteral("delete from orgs_images where id_orgs between 9411 and 9414"));
        Exec(QStringLiteral("delete from orgs where id between 9411 and 9414"));
        Exec(QStringLiteral("delete from orgs where id between 9401 and 9402"));
        Exec(QStringLiteral("insert into orgs (id, name, is_agent) values (9401, 'Менеджер Лев', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_agent) values (9402, 'Менеджер Анна', 1)"));
        // The columns are ID, name, manager, card barcode, consent, creation time and birthday.
        // Consent takes the values 1, 2, Null and 0, two members have a card, and one has neither
        // manager nor birthday. The creation times 23:30 and 00:10 lie close to midnight, to show
        // whether whole days are counted.
        const char* rows[] = {
            "(9411, 'Член А', 9401, '2990000000011', 1, '2025-01-10 10:00:00', '1990-01-01')",
            "(9412, 'Член Б', 9402, null, 2, '2025-06-15 23:30:00', '1985-06-15')",
            "(9413, 'Член В', null, '2990000000028', null, '2026-02-01 00:10:00', null)",
            "(9414, 'Член Г', 9401, null, 0, '2026-03-01 12:00:00', '2000-12-31')",
        };
        // Each text gets its is_out_orgs value by turning ")" into ", 1)". This replaces every
        // closing bracket, so a row's values may contain no other one.
        for (const char* r : rows)
            Exec(QStringLiteral("insert into orgs (id, name, id_manager, barcode, perconal_data_use_accept, regdt_created, "
                                "birthday, is_out_orgs) values ") +
                 QString::fromUtf8(r).replace(QStringLiteral(")"), QStringLiteral(", 1)")));
    }
    tK5RefClubMansForm* Window() {
        auto* f = OpenWindow<tK5RefClubMansForm>("tK5RefClubMansForm");
        // The fixture owns the window; the returned pointer is valid until m_windows is cleared.
        m_windows.emplace_back(f);
        return f;
    }
    void TearDown() override {
        // Windows go before the base's tear-down, because a closing window still writes its
        // settings, such as the panel's width.
        m_windows.clear();
        ClubRefsTest::TearDown();
    }
    static void Reset(tK5RefClubMansForm* F) {
        F->EditSubText->clear();
        // The chosen manager and the typed text are two separate filters, so the ID and the text
        // are both emptied.
        GetElement(F->EditManager)->SetID(QString());
        F->EditManager->clear();
        F->EditFilterBarcode->setCurrentIndex(0);
        F->EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(0);
        for (TEmptyDateEdit* e : {F->EditMinDateCC, F->EditMaxDateCC, F->EditMinDateBirthday, F->EditMaxDateBirthday})
            e->SetValue(0);
    }
    static void SetDate(TEmptyDateEdit* E, const char* Iso) {
        // An empty text gives 0, the value these edits treat as "no date".
        E->SetValue(*Iso ? QDateToDateTime(QDate::fromString(QString::fromLatin1(Iso), Qt::ISODate)) : 0);
    }
    // The panel's filters: the manager by ID or by text, the card and consent
    // items, the creation and birthday periods (ISO dates, "" for none).
    struct TFilters {
        int64_t manager;
        const char* managerText;
        // Card item 1 lists members with a barcode, 2 those without. Consent item 1 takes Null and
        // 0 together, item 2 takes value 1 and item 3 takes value 2, so the item's index is not
        // the stored value. Item 0 filters nothing in either.
        int card, consent;
        const char *minCC, *maxCC, *minBirth, *maxBirth;
    };
    static void Apply(tK5RefClubMansForm* F, const TFilters& C) {
        // A given ID leaves managerText unused. Call Reset first, so that a manager chosen for the
        // previous case does not stay in force.
        if (C.manager) GetElement(F->EditManager)->SetIDInt(C.manager);
        else F->EditManager->setText(QString::fromUtf8(C.managerText));
        F->EditFilterBarcode->setCurrentIndex(C.card);
        F->EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(C.consent);
        SetDate(F->EditMinDateCC, C.minCC);
        SetDate(F->EditMaxDateCC, C.maxCC);
        SetDate(F->EditMinDateBirthday, C.minBirth);
        SetDate(F->EditMaxDateBirthday, C.maxBirth);
    }
    // The fixture's members listed, in ID order.
    static QString Listed(tK5RefClubMansForm* F) {
        // Looks for each fixture member by ID, so other rows of the database and the list's
        // sorting do not affect the result. It moves the list's current row as it goes.
        QStringList ids;
        for (int id = 9411; id <= 9414; ++id)
            if (F->Table()->Locate(QStringLiteral("ID"), Variant(id))) ids << QString::number(id);
        return ids.join(u',');
    }
    std::vector<std::unique_ptr<tK5RefClubMansForm>> m_windows;
};
}  // namespace

// Each filter of the panel narrows the list through its condition and parameters.
TEST_F(ClubMansWindowTest, FiltersSelectTheirMembers) {
    tK5RefClubMansForm* f = Window();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Покупатели"));
    struct Case {
        TFilters filters;
        const char* expected;
    };
    // Both ends of a period count as whole days: "2025-06-15" as the end still includes 9412,
    // created at 23:30 that day, and the end 2026-02-01 includes 9413, created at 00:10. A
    // birthday limit drops 9413, which has no birthday. Several filters apply together: manager
    // 9401 has 9411 and 9414, and "without a card" leaves 9414.
    const Case cases[] = {
        {{0, "", 0, 0, "", "", "", ""}, "9411,9412,9413,9414"},
        {{9401, "", 0, 0, "", "", "", ""}, "9411,9414"},
        {{0, "  Анна ", 0, 0, "", "", "", ""}, "9412"},
        {{0, "", 1, 0, "", "", "", ""}, "9411,9413"},
        {{0, "", 2, 0, "", "", "", ""}, "9412,9414"},
        {{0, "", 0, 1, "", "", "", ""}, "9413,9414"},
        {{0, "", 0, 2, "", "", "", ""}, "9411"},
        {{0, "", 0, 3, "", "", "", ""}, "9412"},
        {{0, "", 0, 0, "2025-06-15", "", "", ""}, "9412,9413,9414"},
        {{0, "", 0, 0, "", "2025-06-15", "", ""}, "9411,9412"},
        {{0, "", 0, 0, "2025-06-16", "2026-02-01", "", ""}, "9413"},
        {{0, "", 0, 0, "", "", "1986-01-01", ""}, "9411,9414"},
        {{0, "", 0, 0, "", "", "", "1990-01-01"}, "9411,9412"},
        {{9401, "", 2, 0, "", "", "", ""}, "9414"},
    };
    for (const Case& c : cases) {
        Reset(f);
        Apply(f, c.filters);
        // Opened directly, so the result does not have to wait for the search delay that the
        // changes have started.
        f->Open();
        EXPECT_EQ(Listed(f), QString::fromLatin1(c.expected))
            << c.expected << "\n" << g_alerts.join(u'\n').toStdString() << "\n" << f->GetSQL().toStdString();
    }
    // A chosen manager replaces the typed text's condition.
    EXPECT_TRUE(f->GetSQL().contains(QStringLiteral("a.id_manager = :ID_MANAGER")));
    EXPECT_TRUE(f->GetSQL().contains(QStringLiteral("/*MANAGERNAMEFILTER*/true/**/")));

    // Every filter, the creation start date included, restarts the search delay.
    Reset(f);
    // Every value differs from what Reset has just set. That matters because a combo box does not
    // signal a change when its current index is set again.
    const std::vector<std::function<void()>> changes = {
        [f] { f->EditManager->setText(QStringLiteral("Лев")); },
        [f] { GetElement(f->EditManager)->SetIDInt(9402); },
        [f] { f->EditFilterBarcode->setCurrentIndex(2); },
        [f] { f->EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(3); },
        [f] { SetDate(f->EditMinDateCC, "2025-01-01"); },
        [f] { SetDate(f->EditMaxDateCC, "2025-01-01"); },
        [f] { SetDate(f->EditMinDateBirthday, "2025-01-01"); },
        [f] { SetDate(f->EditMaxDateBirthday, "2025-01-01"); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Stopped before each change, so an active timer afterwards can only come from that
        // change.
        f->SearchTimer->stop();
        changes[i]();
        EXPECT_TRUE(f->SearchTimer->isActive()) << "change " << i;
    }

    // The caption from the database variable.
    Exec(QStringLiteral("insert into db_vars_extended (name, fvalue) values ('ORGS_IS_OUT_ORGS_NAME_PL', 'Клиенты клуба')"));
    // A newly opened window is needed; the first one was opened before the variable existed and
    // had the default caption.
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Клиенты клуба"));
}

// The nine-line filter string restores every filter; bad lines are refused one by one.
TEST_F(ClubMansWindowTest, FilterStringRoundTrip) {
    tK5RefClubMansForm* a = Window();
    // One window writes the string and the other reads it, so values still present in the writer
    // cannot pass for restored ones.
    tK5RefClubMansForm* b = Window();
    struct Case {
        const char* text;
        TFilters filters;
        const char* expected;
    };
    // The lines are the search text, manager ID, manager text, card item, creation from and to,
    // birthday from and to, and consent item, each ended by "\r\n". A chosen manager gives both
    // his ID and his name, as in "9401" and "Менеджер Лев"; no manager gives an empty line and not
    // 0. Dates are written day first: 2025-01-02 becomes 02.01.2025.
    const Case cases[] = {
        {"", {0, "", 0, 0, "", "", "", ""}, "\r\n\r\n\r\n0\r\n\r\n\r\n\r\n\r\n0\r\n"},
        {"Член", {9401, "", 1, 2, "", "", "", ""}, "Член\r\n9401\r\nМенеджер Лев\r\n1\r\n\r\n\r\n\r\n\r\n2\r\n"},
        {"", {0, "Анна", 2, 3, "2025-01-02", "2026-03-04", "1980-05-06", "1999-07-08"},
         "\r\n\r\nАнна\r\n2\r\n02.01.2025\r\n04.03.2026\r\n06.05.1980\r\n08.07.1999\r\n3\r\n"},
        {"", {0, "", 0, 1, "", "2026-03-04", "", ""}, "\r\n\r\n\r\n0\r\n\r\n04.03.2026\r\n\r\n\r\n1\r\n"},
        {"", {0, "", 0, 0, "", "", "", "1999-07-08"}, "\r\n\r\n\r\n0\r\n\r\n\r\n\r\n08.07.1999\r\n0\r\n"},
    };
    for (const Case& c : cases) {
        Reset(a);
        a->EditSubText->setText(QString::fromUtf8(c.text));
        Apply(a, c.filters);
        const QString s = a->GetFilterString();
        EXPECT_EQ(s, QString::fromUtf8(c.expected));
        Reset(b);
        // Puts in values that most of the strings do not contain, so a line with "0" or an empty
        // date has to overwrite them; otherwise skipping such lines would go unnoticed.
        b->EditFilterBarcode->setCurrentIndex(2);
        SetDate(b->EditMinDateBirthday, "2001-01-01");
        b->SetFilterString(s);
        EXPECT_EQ(b->GetFilterString(), s);
        // Checked apart from the string, because a manager typed as text has to stay a text:
        // "Анна" must leave the ID at 0.
        EXPECT_EQ(GetElement(b->EditManager)->IDInt(), c.filters.manager);
    }
    // Good strings raise no hint. This has to stand before the bad ones below, which add hints to
    // the same list.
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();

    // Lines that do not read: a card index that is no number gives 0, one out
    // of range is refused with a hint; a date that does not read gives none,
    // a date with other separators reads; a bad consent index selects item 0 with a hint.
    Reset(b);
    // Set to 1 so that a refused line can be told from one that resets the filter: after the 7 the
    // index has to be still 1.
    b->EditFilterBarcode->setCurrentIndex(1);
    b->SetFilterString(QStringLiteral("\r\n\r\n\r\n7\r\nзавтра\r\n05-03-2026\r\n\r\n\r\n9\r\n"));
    EXPECT_EQ(b->EditFilterBarcode->currentIndex(), 1);
    EXPECT_TRUE(b->EditMinDateCC->IsEmpty());
    EXPECT_EQ(DateTimeToQDate(b->EditMaxDateCC->Value()), QDate(2026, 3, 5));
    EXPECT_EQ(b->EditFilterPERCONAL_DATA_USE_ACCEPT->currentIndex(), 0);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("|Неверный вариант фильтра по картам: 1")))
        << g_alerts.join(u'\n').toStdString();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Не могу установить значение фильтра по перональным данным|")));
    // The string ends after four lines. "x" gives card item 0, and the missing lines count as
    // empty, so the end date 05.03.2026 set just before has to be gone.
    b->SetFilterString(QStringLiteral("\r\n\r\n\r\nx\r\n"));
    EXPECT_EQ(b->EditFilterBarcode->currentIndex(), 0);
    EXPECT_TRUE(b->EditMaxDateCC->IsEmpty());
}

// The scanner: a member's card moves to the member, a code of nobody is left
// to other receivers, a member outside the filter is named without a reload.
TEST_F(ClubMansWindowTest, ScannedCardMovesToItsMember) {
    std::function<void(const QString&)> scanner;
    // The window hands its receiver to the installer when it is created, so the installer is
    // replaced first. Keeping the function lets the test scan codes without a device.
    SetBarcodeReceiverInstaller([&](QWidget*, std::function<void(const QString&)> OnCode) { scanner = OnCode; });
    tK5RefClubMansForm* f = Window();
    // Removed as soon as the window exists, because the lambda refers to a local variable of this
    // test.
    SetBarcodeReceiverInstaller({});
    ASSERT_TRUE(scanner);
    // The result is ignored on purpose: the call drops whatever an earlier scan may have left, so
    // the checks below speak of this test's codes.
    TakeBarcodeLeftToOthers();

    scanner(QStringLiteral("2990000000028"));
    EXPECT_FALSE(TakeBarcodeLeftToOthers());
    EXPECT_EQ(f->CurrentMemberID(), 9413);
    // value(0) gives an empty text when there was no message, so the check fails cleanly instead
    // of reading past the end of the list.
    EXPECT_EQ(g_alerts.value(0), QStringLiteral(" |Найден: Член В"));

    g_alerts.clear();
    scanner(QStringLiteral("4600000000000"));
    EXPECT_TRUE(TakeBarcodeLeftToOthers());
    EXPECT_EQ(g_alerts.value(0), QStringLiteral(" |Штрихкод 4600000000000 не опознался в справочнике клиентов"));
    // An unknown code must not move the list away from the member found before.
    EXPECT_EQ(f->CurrentMemberID(), 9413);

    // Item 2 lists members without a card, so 9411, who has one, is certain to be outside the
    // filter when his card is scanned.
    f->EditFilterBarcode->setCurrentIndex(2);
    f->Open();
    // Taken after Open, so only later readings can change it.
    const int reads = f->ReadCount();
    g_alerts.clear();
    scanner(QStringLiteral("2990000000011"));
    EXPECT_FALSE(TakeBarcodeLeftToOthers());
    EXPECT_EQ(g_alerts.value(0), QStringLiteral(" |Не найдено клиента с ID = 9411"));
    // Reloads are delayed by a timer, so the count is compared after a wait that gives a late one
    // the time to happen.
    QTest::qWait(700);
    EXPECT_EQ(f->ReadCount(), reads);
}

// The photo at the right is the picture the stored row inflates to; a row
// without one says "Нет фото", a broken one the error; the panel's geometry.
TEST_F(ClubMansWindowTest, PhotoPanelShowsTheStoredPicture) {
    QImage img(48, 36, QImage::Format_RGB32);
    // Nearly every pixel gets its own colour, so a shifted or mirrored picture would not compare
    // equal. The first two channels stay below 256 by themselves, 47 * 5 = 235 and 35 * 7 = 245;
    // the product reaches 1645 and needs the remainder.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 5, y * 7, (x * y) % 256));
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
    }
    QByteArray packed;
    // The row is built without the member card, so this test of the panel does not depend on the
    // card's saving.
    CompressStream(png, packed, TCompressionLevel::clDefault);
    FibExecSQLDB(QStringLiteral("insert into orgs_images (id_orgs, filename, image, is_main, packed_type) "
                                "values (9411, 'photo.png', ?, 1, 2)"),
                 {Variant(packed)}, DB());
    FibExecSQLDB(QStringLiteral("insert into orgs_images (id_orgs, filename, image, is_main, packed_type) "
                                "values (9412, 'broken.png', ?, 1, 2)"),
                 {Variant(QByteArray("\x78\x9c not a stream"))}, DB());
    tK5RefClubMansForm* f = Window();
    f->resize(1000, 600);
    // The wait lets the event loop process the resizing before the geometry is read further down.
    QTest::qWait(20);

    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(9411)));
    ASSERT_FALSE(f->Photo().isNull());
    EXPECT_TRUE(f->LabImageCaption->text().isEmpty());
    const QString stored = StoredImageFile(9411);
    ASSERT_FALSE(stored.isEmpty());
    const QString inflated = QDir(m_dir.path()).filePath(QStringLiteral("inflated.png"));
    int code = -1;
    // The stored bytes are inflated by Python and not by the program, so the expected picture does
    // not rest on the code being tested.
    const QString said = Python(QStringLiteral("import sys,zlib\n"
                                               "open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))"),
                                {stored, inflated}, &code);
    ASSERT_EQ(code, 0) << said.toStdString();
    const QImage python(inflated);
    ASSERT_FALSE(python.isNull());
    // QImage treats pictures of different formats as unequal, so both are brought to one format
    // before comparing.
    EXPECT_EQ(f->Photo().convertToFormat(QImage::Format_RGB32), python.convertToFormat(QImage::Format_RGB32));

    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(9412)));
    // The photo of the member shown just before must not stay on the panel when the next one
    // cannot be read.
    EXPECT_TRUE(f->Photo().isNull());
    EXPECT_TRUE(f->LabImageCaption->text().startsWith(QStringLiteral("Фото не загружено! Ошибка: ")))
        << f->LabImageCaption->text().toStdString();
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(9413)));
    EXPECT_EQ(f->LabImageCaption->text(), QStringLiteral("Нет фото"));
    EXPECT_EQ(f->LabImageCaption->toolTip(), QStringLiteral("Нет фото"));

    // The square is the panel's inner width less 6. With an inner width of 156 the side is 150:
    // the bevel is 150 by 150 at (2, 1), the picture lies one pixel inside it at 148 by 148, and
    // the caption is 146 wide and 150 high.
    const int side = f->PanelRight->contentsRect().width() - 6;
    EXPECT_GT(side, 0);
    EXPECT_EQ(f->BevelImage->geometry(), QRect(2, 1, side, side));
    EXPECT_EQ(f->DBImage->geometry(), QRect(3, 2, side - 2, side - 2));
    EXPECT_EQ(f->LabImageCaption->geometry(), QRect(4, 1, side - 4, side));
    // The panel's width is kept, at least 15.
    const int width = f->PanelRight->width();
    // Destroying the window writes its width to the settings, so the width is read before this
    // line; f must not be used after it.
    m_windows.clear();
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("tK5RefClubMansForm"), QStringLiteral("SplitterRight"), -1), width);
    // A stored width of 3 is below the limit, so the next window has to correct it while opening.
    m_ini->WriteInteger(QStringLiteral("tK5RefClubMansForm"), QStringLiteral("SplitterRight"), 3);
    EXPECT_GE(Window()->PanelRight->width(), 15);
}

// The rights of the list's actions and the money buttons; the questionnaire's
// own empty-setting text and its report hook; the scripts menu.
TEST_F(ClubMansWindowTest, RightsQuestionnaireAndScripts) {
    struct Case {
        std::vector<const char*> denied;
        bool update, add, del, card, pay;
    };
    // Adding needs both edit rights. Changing needs REF:CLUBMANS:EDIT and at least one of the
    // organisations' edit and card rights, so refusing only REF:ORGS:EDIT still leaves it enabled.
    // Deleting needs both delete rights, and each money button depends on its own right alone.
    const Case cases[] = {
        {{}, true, true, true, true, true},
        {{"REF:CLUBMANS:EDIT"}, false, false, true, true, true},
        {{"REF:ORGS:EDIT"}, true, false, true, true, true},
        {{"REF:ORGS:EDIT", "REF:ORGS:CARD"}, false, false, true, true, true},
        {{"REF:CLUBMANS:DELETE"}, true, true, false, true, true},
        {{"REF:ORGS:DELETE"}, true, true, false, true, true},
        {{"MONEYS:CARD"}, true, true, true, false, true},
        {{"MONEYS:PAY"}, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        QStringList denied;
        for (const char* k : c.denied) denied << QString::fromLatin1(k);
        // Installed before the window opens, as its buttons take their state from it. The list is
        // copied into the lambda, because the check outlasts this round of the loop.
        SetAccessRightCheck([denied](const QString& k) { return !denied.contains(k); });
        tK5RefClubMansForm* f = Window();
        const std::string what = denied.join(u',').toStdString();
        EXPECT_EQ(f->ActionUpdate->isEnabled(), c.update) << what;
        EXPECT_EQ(f->ActionAdd->isEnabled(), c.add) << what;
        EXPECT_EQ(f->ActionDelete->isEnabled(), c.del) << what;
        EXPECT_EQ(f->BtnCard->isEnabled(), c.card) << what;
        EXPECT_EQ(f->BtnPayDoc->isEnabled(), c.pay) << what;
        m_windows.clear();
    }
    // The last case left MONEYS:PAY refused; the rest of the test runs with all rights.
    SetAccessRightCheck([](const QString&) { return true; });

    // The questionnaire: the club's text when not set; a report reaches the hook.
    dm->Ini()->SetOrgsAnketaScript(QString());
    tK5RefClubMansForm* f = Window();
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(9412)));
    f->BtnAnketa->click();
    EXPECT_EQ(g_alerts.value(0),
              QStringLiteral(" |Необходимо указать имя скрипта или печатной формы в настройках программы"));
    QStringList reports;
    // The lambda refers to local variables, so the hook is removed again before the test ends. It
    // records whether the form is the one clicked, the file, the member's ID and the button's
    // number.
    SetOrgReportHook([&](QWidget* Form, const QString& File, int64_t ID, int Button) {
        reports << QStringLiteral("%1 %2 %3 %4").arg(Form == f).arg(File).arg(ID).arg(Button);
    });
    // The spaces around the name have to be trimmed before the report is called: "1 anketa.Fr3
    // 9412 2" comes from the button, and the menu item gives the same with 3.
    dm->Ini()->SetOrgsAnketaScript(QStringLiteral(" anketa.Fr3 "));
    f->BtnAnketa->click();
    f->NEditAnketa->trigger();
    SetOrgReportHook({});
    dm->Ini()->SetOrgsAnketaScript(QString());
    EXPECT_EQ(reports, (QStringList{QStringLiteral("1 anketa.Fr3 9412 2"), QStringLiteral("1 anketa.Fr3 9412 3")}));

    // The scripts: none disables the button; an item outside the scripts
    // folder is refused; the chosen item is kept as the default one.
    EXPECT_FALSE(f->BtnScripts->isEnabled());
    dm->Ini()->WriteString(QStringLiteral("org_scripts"), QStringLiteral("Чужой"), QStringLiteral("'../../etc/x.pas'"));
    // Opened anew, because the first window was created before the script was entered in the
    // settings.
    f = Window();
    ASSERT_EQ(f->PMScripts->actions().size(), 2);
    EXPECT_TRUE(f->PMScripts->actions().first()->isSeparator());
    // Compared in upper case, so the check does not depend on how the settings keep the letter
    // case of a name.
    EXPECT_EQ(f->PMScripts->actions().last()->text().toUpper(), QStringLiteral("ЧУЖОЙ"));
    EXPECT_TRUE(f->BtnScripts->isEnabled());
    g_alerts.clear();
    f->PMScripts->actions().last()->trigger();
    // The item becomes the default one even though its script was refused.
    EXPECT_EQ(f->PMScripts->defaultAction(), f->PMScripts->actions().last());
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Скрипт должен находиться в папке скриптов: ")))
        << g_alerts.join(u'\n').toStdString();
    m_windows.clear();
    // The separator has index 0 and the script index 1. The fallback -5 would show that closing
    // the window wrote nothing.
    EXPECT_EQ(m_ini->ReadInteger(QStringLiteral("tK5RefClubMansForm"), QStringLiteral("defaultPMScriptsIndex"), -5), 1);
    // Takes the script out of the settings again, so that later windows start with an empty
    // scripts menu.
    dm->Ini()->EraseSection(QStringLiteral("org_scripts"));
}
