// The club's directories on a fresh database: managers, performers, ranks
// and contact types through their editors and windows, and the member card
// with its extra values and photo saved in one transaction.
#include "club/ClubRefElements.h"
#include "club/gui/ClubRefForms.h"
#include "core/ErrorHandler.h"
#include "core/Zip.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "club/dbtests/ClubDbFixture.h"
#include "cmake/orv_test_paths.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {
QString Fixture(const char* Name) {
    return QString::fromUtf8(ORV_SOURCE_DIR) + QStringLiteral("/club/tests/fixtures/") + QString::fromLatin1(Name);
}

QByteArray FileBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the system's Python on Script with Args; its standard output.
QString Python(const QString& Script, const QStringList& Args, int* Code = nullptr) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), Script} + Args);
    p.waitForFinished(30000);
    if (Code) *Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

class ClubRefsTest : public ClubDbTest {
protected:
    // The edit window of El's class, filled from El as the framework does.
    template <class F = TRefEditForm>
    std::unique_ptr<F> Editor(TznRefElement& El, bool Inserting) {
        QObject* o = FindProjectFormClass(El.GetEditFormClass())->Create(nullptr);
        std::unique_ptr<F> f(qobject_cast<F*>(o));
        if (Inserting) El.ClearValues();
        else El.GetFieldValues();
        El.OnGetValues(f.get(), Inserting);
        return f;
    }
    template <class F>
    void Save(TznRefElement& El, F* Form, bool Inserting) {
        if (Inserting) El.SetValue(QStringLiteral("id"), Variant());
        El.OnSetValues(Form, Inserting);
        if (Inserting) El.Insert();
        else El.Update();
    }
    static QLineEdit* LineOf(QWidget* F, const char* Column) {
        return F->findChild<QLineEdit*>(QStringLiteral("Edit") + QString::fromLatin1(Column));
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
    for (auto [name, order, expected] : {std::tuple{"Первый", "0", "<null>"}, std::tuple{"Мастер", "3", "3"}}) {
        auto f = Editor(ranks, true);
        LineOf(f.get(), "NAME")->setText(QString::fromUtf8(name));
        LineOf(f.get(), "RANK_ORDER")->setText(QString::fromLatin1(order));
        Save(ranks, f.get(), true);
        EXPECT_EQ(Row(QStringLiteral("select rank_order from ranks where id = ") + ranks.ID()), QString::fromLatin1(expected))
            << name;
    }
    const QString master = ranks.ID();

    // A manager switched off: is_agent 1, isdisabled 1, no date.
    tk5RefElementManagers managers;
    {
        auto f = Editor(managers, true);
        LineOf(f.get(), "NAME")->setText(QStringLiteral("Орлова Анна"));
        CheckOf(f.get(), "ISDISABLED")->setChecked(false);
        Save(managers, f.get(), true);
    }
    const QString manager = managers.ID();
    EXPECT_EQ(Row(QStringLiteral("select is_agent||'/'||isdisabled||'/'||coalesce(date_disabled,'') from orgs where id = ") +
                  manager),
              QStringLiteral("1/1/"));

    // The same row, a performer too, saved with a rank and the curator box keeps its manager flag.
    Exec(QStringLiteral("update orgs set is_performer = 1 where id = ") + manager);
    tk5RefElementPerformers performers;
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
    EXPECT_EQ(Row(QStringLiteral("select is_agent||'/'||is_performer||'/'||is_curator||'/'||id_ranks||'/'||isdisabled "
                                 "from orgs where id = ") + manager),
              QStringLiteral("1/1/1/") + master + QStringLiteral("/0"));
    // The performer without a rank: Null; and the curators' choice offers the curator.
    {
        auto f = Editor(performers, false);
        EXPECT_EQ(GetElement(f->Control(QStringLiteral("ID_RANKS")))->ID(), master);
        EXPECT_TRUE(CheckOf(f.get(), "IS_CURATOR")->isChecked());
        GetElement(f->Control(QStringLiteral("ID_RANKS")))->SetID(QString());
        Save(performers, f.get(), false);
    }
    EXPECT_EQ(Row(QStringLiteral("select id_ranks from orgs where id = ") + manager), QStringLiteral("<null>"));
    tk5RefElementCurators curators;
    EXPECT_TRUE(curators.IsValidID(manager));

    // A contact type: name and the active box only.
    tk5RefElementContactTypes types;
    {
        auto f = Editor(types, true);
        LineOf(f.get(), "NAME")->setText(QStringLiteral("Звонок"));
        Save(types, f.get(), true);
    }
    EXPECT_EQ(Row(QStringLiteral("select name||'/'||isdisabled from contact_types where id = ") + types.ID()),
              QStringLiteral("Звонок/0"));

    // Every element hides switched-off rows when a list is opened to choose.
    for (const QMetaObject* m : ClubRefElementClasses()) {
        std::unique_ptr<TznRefElement> el(TznRefElement::Create(m, nullptr));
        EXPECT_TRUE(el->GetDefaultSelectFilterActions().contains(QStringLiteral("FILTERISDISABLEDNOT"))) << m->className();
    }
}

// The list windows: columns, the curator shown as "V", editing only with the edit right.
TEST_F(ClubRefsTest, ListWindowsShowEditingOnlyWithTheEditRight) {
    Exec(QStringLiteral("insert into orgs (id, name, is_performer, is_curator) values (9001, 'Куратор Ким', 1, 1)"));
    auto* perf = OpenWindow<Tk5RefForm>("tk5RefPerformersForm");
    EXPECT_EQ(perf->windowTitle(), QStringLiteral("Исполнители"));
    ASSERT_TRUE(perf->Table()->Locate(QStringLiteral("ID"), Variant(9001)));
    EXPECT_EQ(perf->Table()->FieldByName(QStringLiteral("IS_CURATOR"))->DisplayText(), QStringLiteral("V"));
    EXPECT_TRUE(perf->ActionAdd->isVisible());
    perf->close();
    delete perf;

    struct Case {
        const char *cls, *right;
    };
    for (const Case& c : {Case{"tk5RefRanksForm", "REF:RANKS:EDIT"}, Case{"tk5RefManagersForm", "REF:MANAGERS:EDIT"},
                          Case{"tk5RefPerformersForm", "REF:PERFORMERS:EDIT"},
                          Case{"tk5RefContactTypesForm", "REF:CONTACTTYPES:EDIT"},
                          Case{"tK5RefClubMansForm", "REF:CLUBMANS:EDIT"}}) {
        const QString denied = QString::fromLatin1(c.right);
        SetAccessRightCheck([denied](const QString& k) { return k != denied; });
        auto* f = OpenWindow<Tk5RefForm>(c.cls);
        for (QAction* a : {f->ActionAdd, f->ActionUpdate, f->ActionDelete, f->ActionJoin})
            EXPECT_FALSE(a->isVisible() || a->isEnabled()) << c.cls << " " << a->text().toStdString();
        f->close();
        delete f;
    }
}

// The member card: values in and out, the name rules, the lists and the rights.
TEST_F(ClubRefsTest, MemberCardValuesInAndOut) {
    Exec(QStringLiteral("insert into orgs (id, name, is_agent) values (9101, 'Менеджер Лев', 1)"));
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs, sex, common_discount) values (9102, 'Старый', 1, 5, 0)"));
    tk5RefElementClubMans el;

    // Name rules of a new member, with the field's limit from the metadata.
    struct NameCase {
        const char *last, *first, *middle, *full, *expected;
    };
    for (const NameCase& c : {NameCase{"Иванов", "Иван", "", "", "Иванов Иван"},
                              NameCase{" Петров\t", " Пётр ", " Ильич", "", "Петров Пётр Ильич"},
                              NameCase{"", "", "", "", "?"},
                              NameCase{"Сидоров", "", "", "Сидоров С.", "Сидоров С."}}) {
        auto f = Editor<TEditClubmansForm>(el, true);
        EXPECT_EQ(f->Line("NAME")->maxLength(), 300);
        f->Line("LASTNAME")->setText(QString::fromUtf8(c.last));
        f->Line("FIRSTNAME")->setText(QString::fromUtf8(c.first));
        f->Line("MIDDLENAME")->setText(QString::fromUtf8(c.middle));
        f->Line("NAME")->setText(QString::fromUtf8(c.full));
        Save(el, f.get(), true);
        EXPECT_EQ(Row(QStringLiteral("select name from orgs where id = ") + el.ID()), QString::fromUtf8(c.expected));
        EXPECT_EQ(Row(QStringLiteral("select is_out_orgs from orgs where id = ") + el.ID()), QStringLiteral("1"));
    }

    // Every other control: trimmed texts, the discount, the extra values.
    auto f = Editor<TEditClubmansForm>(el, true);
    f->Line("NAME")->setText(QStringLiteral("Кузнецова Мария"));
    f->Line("ADDRESS")->setText(QStringLiteral("  Тверская, 1  "));
    f->Line("TELEPHONE_MOBILE")->setText(QStringLiteral(" +7 900 000-00-00 "));
    f->Line("BIRTHDAY")->setText(QStringLiteral("29.02.1996"));
    f->Line("COMMON_DISCOUNT")->setText(QStringLiteral("15"));
    qobject_cast<QComboBox*>(f->Control(QStringLiteral("SEX")))->setCurrentIndex(2);
    qobject_cast<QComboBox*>(f->Control(QStringLiteral("PERCONAL_DATA_USE_ACCEPT")))->setCurrentIndex(1);
    GetElement(f->Control(QStringLiteral("ID_MANAGER")))->SetID(QStringLiteral("9101"));
    f->EditPlaceWork->setText(QStringLiteral(" Завод "));
    f->EditPositionWork->setEditText(QStringLiteral("Инженер"));
    f->EditTypeOrgText->setEditText(QStringLiteral("Золотой"));
    Save(el, f.get(), true);
    const QString id = el.ID();
    EXPECT_EQ(Row(QStringLiteral("select address||'|'||telephone_mobile||'|'||birthday||'|'||cast(common_discount as integer)||'|'||sex||'|'||"
                                 "perconal_data_use_accept||'|'||id_manager||'|'||type_org_text from orgs where id = ") + id),
              QStringLiteral("Тверская, 1|+7 900 000-00-00|1996-02-29|15|2|1|9101|Золотой"));
    EXPECT_EQ(Row(QStringLiteral("select list(name||'='||coalesce(fvalue,'<null>'), ';') from (select * from orgs_adv "
                                 "where id_orgs = ") + id + QStringLiteral(" order by name)")),
              QStringLiteral("PLACE_WORK=Завод;POSITION_WORK=Инженер;SOURCE_INFO=<null>"));
    // The card shows the values back.
    el.SetID(id);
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
    Save(el, f.get(), false);
    EXPECT_EQ(Row(QStringLiteral("select coalesce(sex,-1)||'/'||cast(coalesce(common_discount,-1) as integer)||'/'||perconal_data_use_accept "
                                 "from orgs where id = 9102")),
              QStringLiteral("-1/-1/0"));

    // The remembered lists: a variant saved once, a new list made.
    f->EditSourceInfo->setEditText(QStringLiteral("Реклама"));
    f->SaveListVariant(f->EditSourceInfo, QStringLiteral("ИсточникиИнформации"));
    f->SaveListVariant(f->EditSourceInfo, QStringLiteral("ИсточникиИнформации"));
    EXPECT_EQ(Row(QStringLiteral("select fvalues from enums where name = 'ИсточникиИнформации'")), QStringLiteral("Реклама"));
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Cохранено")));
    f->Line("LASTNAME")->setText(QStringLiteral(" Ли  "));
    f->Line("FIRSTNAME")->setText(QStringLiteral("Мин"));
    f->ComposeName();
    EXPECT_EQ(f->Line("NAME")->text(), QStringLiteral("Ли Мин"));

    // Rights: the manager field, "Принять" and the phones; no card without the organisations' card rights.
    SetAccessRightCheck([](const QString& k) {
        return k != QLatin1String("REF:CLUBMANS:EDIT:MANAGER") && k != QLatin1String("REF:ORGS:EDIT:TELEPHONE");
    });
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_FALSE(f->Control(QStringLiteral("ID_MANAGER"))->isEnabled());
    EXPECT_FALSE(f->Line("TELEPHONE_HOME")->isEnabled());
    EXPECT_TRUE(f->OkButton()->isEnabled());
    SetAccessRightCheck([](const QString& k) { return !k.startsWith(QLatin1String("REF:ORGS:")); });
    try {
        Editor<TEditClubmansForm>(el, false);
        ADD_FAILURE() << "the card opened without the rights";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нет доступа к карточкам контрагента данной группе пользователей"));
    }
}

// A new member whose normalized name is taken is asked about; an existing one never.
TEST_F(ClubRefsTest, DuplicateNamesAreAskedForNewMembersOnly) {
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (9201, 'Смирнов Олег', 1)"));
    Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (9202, 'смирнов  олег', 1)"));
    ASSERT_EQ(ClubMansWithSameName(QStringLiteral("Смирнов Олег")), 2);
    tk5RefElementClubMans el;
    auto f = Editor<TEditClubmansForm>(el, true);
    QStringList asked;
    int answer = 2;
    f->Confirm = [&](const QString& t) {
        asked << t;
        return answer;
    };
    f->Line("LASTNAME")->setText(QStringLiteral("Смирнов"));
    f->Line("FIRSTNAME")->setText(QStringLiteral("Олег"));
    f->Line("MIDDLENAME")->setText(QStringLiteral("Иванович"));
    f->accept();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Найдены клиенты с совпадающим с ФИО (2).\rПродолжить?"));
    EXPECT_NE(f->result(), int(QDialog::Accepted));
    answer = 1;
    f->accept();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    el.SetID(QStringLiteral("9201"));
    auto g = Editor<TEditClubmansForm>(el, false);
    g->Confirm = [&](const QString& t) {
        asked << t;
        return 2;
    };
    g->accept();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(g->result(), int(QDialog::Accepted));
}

// The photo: stored as one zlib stream, read back in every stored form, kept on a bad file.
TEST_F(ClubRefsTest, PhotoIsStoredAsZlibAndReadInEveryPacking) {
    const QString png = Fixture("member.png");
    const QByteArray bytes = FileBytes(png);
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
    f->LoadPictureFile();
    Save(el, f.get(), false);
    EXPECT_EQ(Row(QStringLiteral("select is_main||'/'||packed_type||'/'||filename from orgs_images where id_orgs = 9301")),
              QStringLiteral("1/2/member.png"));

    // Outside readers: Python's zlib gives back the file, and PIL opens it.
    const QString out = QDir(m_dir.path()).filePath(QStringLiteral("stored.bin"));
    {
        QFile o(out);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(One(QStringLiteral("select image from orgs_images where id_orgs = 9301")).ToBytes());
    }
    int code = -1;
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
    for (const Stored& s : {Stored{0, bytes, true}, Stored{1, FileBytes(zip), true},
                            Stored{2, QByteArray("\x78\x9c not a stream"), false}}) {
        Exec(QStringLiteral("delete from orgs_images where id_orgs = 9301"));
        FibExecSQLDB(QStringLiteral("insert into orgs_images (id_orgs, filename, image, is_main, packed_type) "
                                       "values (9301, 'member.png', :image, 1, :packed)"),
                        {Variant(s.image), Variant(s.packed)}, DB());
        f = Editor<TEditClubmansForm>(el, false);
        EXPECT_EQ(f->HasPicture(), s.shown) << s.packed;
        EXPECT_EQ(f->LabImageCaption->text(), s.shown ? QString() : QStringLiteral("Фото не загружено")) << s.packed;
    }

    // Two rows, the second marked main: the card shows and rewrites the second.
    Exec(QStringLiteral("delete from orgs_images where id_orgs = 9301"));
    Exec(QStringLiteral("insert into orgs_images (id, id_orgs, filename, is_main) values (9401, 9301, 'a.png', 0)"));
    Exec(QStringLiteral("insert into orgs_images (id, id_orgs, filename, is_main) values (9402, 9301, 'b.png', 1)"));
    f = Editor<TEditClubmansForm>(el, false);
    EXPECT_EQ(f->IDImage(), 9402);
    f->ChooseOpenFile = [&](QWidget*, const QString&) { return png; };
    f->LoadPictureFile();
    Save(el, f.get(), false);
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
    el.SetValue(QStringLiteral("id"), Variant());
    f->SetValues(&el, true, false);
    // The file name is longer than its column: the picture's insert fails last.
    el.SetValue(QStringLiteral("FILENAME_IMAGE"), Variant(QString(400, u'x') + QStringLiteral(".png")));
    EXPECT_THROW(el.Insert(), Exception);
    EXPECT_TRUE(el.IsNull(QStringLiteral("IMAGE")));
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs where name = 'Неудачный Фото'")).ToInt(), 0);
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs_adv where fvalue = 'Завод-неудача'")).ToInt(), 0);
}
