// The goods directory on the demo shop: the goods element (list statement
// with a storage, code and article rules, memberships and attributes of a
// card save in one transaction, the partial save) and the goods window
// (storage, balance and group filters, F7, "В группу", the in-grid attribute
// editor, pictures, the hand-off to a waiting document, the balance refresh).
#include "goods/dbtests/GoodsWindowTest.h"
#include "refbooks/dbtests/RefDbFixture.h"

#include "core/Zip.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/LookupHooks.h"
#include "db/FbQueryDataSet.h"
#include "db/demo/DemoData.h"
#include "goods/RefElementGoods.h"
#include "goods/gui/GoodsForms.h"
#include "goods/gui/GoodsInfoForms.h"
#include "goods/gui/GoodsRefForm.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/MyDBIniFile.h"

#include <QTimer>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include "goods/gui/GetNNKartForm.h"
#include "goods/gui/QuantityDialogs.h"
#include "core/tests/TestEvents.h"

#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Drives the goods window, its helper windows and the goods element on the demo shop, and confirms
// each result with a separate query of the tables. Dialogs are answered through replaceable hooks
// (ChooseGroup, EditCell, ChoosePictureFile) or through OnNextModal, which must be set before the
// command that asks. The hooks are static members, so a value stays in force for later windows
// until it is replaced. Commands act on the table's current row, which is why tests call FindRec
// or Locate first and again after a re-read.
class GoodsDirectoryTest : public GoodsWindowTest {
protected:
    int64_t Aspirin() { return Int("select id from goods where name = 'Аспирин Кардио табл. 100мг №28'"); }
    int64_t Storage1() { return Int("select id from orgs where code = 'ST1'"); }
    tK5RefGoodsForm* Open() {
        auto* f = OpenWindow<tK5RefGoodsForm>("tK5RefGoodsForm");
        // The timer is stopped so that a periodic refresh cannot re-read rows or move the cursor
        // between two steps of a test; tests that need a refresh ask for it themselves.
        f->TimerRefreshBalances->stop();
        return f;
    }
    // Re-reads the list, as a changed filter needs, and proves by ReadCount() that Open() really
    // read again instead of returning early on a window already open.
    void Reopen(tK5RefGoodsForm* f) {
        const int n = f->ReadCount();
        f->Open();
        EXPECT_GT(f->ReadCount(), n);
    }
};
}  // namespace

TEST_F(GoodsDirectoryTest, ListStatementWithStorageKeepsAllStorageNamesFirst) {
    // Run as the window runs it: the general buying price keeps its name, the
    // storage's twin comes as PRICE_IN_CURRENT_1.
    const QString sql = Tk5RefElementGoods::GoodsListSQL(false).replace(QStringLiteral("/*ID_STORAGE*/0/**/"),
                                                                         QString::number(Storage1())) +
                        QStringLiteral(" and g.id = ") + QString::number(Aspirin());
    auto ds = std::make_unique<TFbQueryDataSet>(dm->FibDB());
    ds->SQL = sql;
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 1);
    // The general price is the registry row with a null id_storage. If the select list put the
    // storage's column first, PRICE_IN_CURRENT would silently become the storage's price, and this
    // comparison would show it wherever the two differ.
    EXPECT_EQ(ds->FieldByName("PRICE_IN_CURRENT")->AsFloat(),
              FibQueryValueDB(QStringLiteral("select price_in_current from goods_registries where id_goods = ") +
                                  QString::number(Aspirin()) + QStringLiteral(" and id_storage is null"),
                              {}, DB())
                  .ToDouble());
    ASSERT_NE(ds->FindField("PRICE_IN_CURRENT_1"), nullptr);
    ASSERT_NE(ds->FindField("BALANCE_STORAGE_STRING"), nullptr);
    EXPECT_FALSE(ds->FieldByName("BALANCE_STRING")->AsString().isEmpty());
    EXPECT_TRUE(ds->FieldByName("GOODS_GROUPS_CODE")->AsString().contains(QStringLiteral("Анальгетики")));

    // The same statement through the server's own tool.
    ds.reset();
    // The dataset was created on this module's database, so it had to be released first. The
    // statement text is already complete, so nothing below needs a query of its own.
    dm.reset();  // the server's tool needs the database to itself
    // Clears the global pointer as well, since the module it referred to has just been destroyed.
    SetDM(nullptr);
    // Starts as a failure value, so a run that never sets the exit code cannot pass as 0.
    int code = -1;
    // With "set list on" the tool prints each column's name beside its value, which lets the
    // column name be searched for in the output.
    const QString out = RunIsqlScript(*Database(), "set list on;\n" + sql + ";\n", &code);
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Аспирин Кардио"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("BALANCE_STORAGE_STRING"))) << out.toStdString();
}

// Covers the static rules for codes, articles and card numbers without opening a window. The id
// argument tells an item's own value from one held by another item.
TEST_F(GoodsDirectoryTest, SymbolicCodeAndArticleRules) {
    const QString id = QString::number(Aspirin());
    const QString own = Str("select code from goods where id = " + id);
    // Its own code is kept; another item's code is advanced past every holder.
    EXPECT_EQ(Tk5RefElementGoods::UniqueCode(own, id, true), own);
    // An empty id means a new item, so even this code's present holder counts as another item. The
    // result must keep the 0101 beginning and be free in the table.
    const QString other = Tk5RefElementGoods::UniqueCode(own, QString(), true);
    EXPECT_NE(other, own);
    EXPECT_TRUE(other.startsWith(QStringLiteral("0101"))) << other.toStdString();
    EXPECT_EQ(Int("select count(*) from goods where code = '" + other + "'"), 0);
    // Empty: AUTO, then the next after AUTO once AUTO is taken.
    EXPECT_EQ(Tk5RefElementGoods::UniqueCode(QString(), QString(), true), QStringLiteral("AUTO"));
    // uniquenn off: as typed (trimmed), empty stays empty.
    EXPECT_EQ(Tk5RefElementGoods::UniqueCode(QStringLiteral(" ") + own + u' ', QString(), false), own);
    EXPECT_EQ(Tk5RefElementGoods::UniqueCode(QString(), QString(), false), QString());

    Exec("update goods set article = 'ART-1' where id = " + id);
    // The exception is caught by hand because its text matters: the id passed in, 7, has to appear
    // in the message next to the article.
    try {
        Tk5RefElementGoods::CheckArticle(QStringLiteral("ART-1"), QStringLiteral("7"), true);
        FAIL() << "a taken article must be refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Согласно настройкам программы артикул должен быть уникальным\rКод :7, Артикул: ART-1"));
    }
    // Differs from the refused call only in the id, which is now the holder's own. The next call
    // goes back to id 7 but turns the rule off.
    EXPECT_NO_THROW(Tk5RefElementGoods::CheckArticle(QStringLiteral("ART-1"), id, true));
    EXPECT_NO_THROW(Tk5RefElementGoods::CheckArticle(QStringLiteral("ART-1"), QStringLiteral("7"), false));
    // An empty field counts as 0, but text that is not wholly a number throws: "2O" ends in the
    // letter O and must not be read as 2.
    EXPECT_EQ(GoodsCardInteger(QString()), 0);
    EXPECT_THROW(GoodsCardInteger(QStringLiteral("2O")), EConvertError);
}

// Runs several saves through one element and follows MAXPERCENT as the witness: 27 is stored, 55
// is rolled back, 31 is stored, 77 is refused. Memberships and attributes are counted next to it
// to show which saves touched them.
TEST_F(GoodsDirectoryTest, CardSaveWritesGroupsAndAttributesInOneTransaction) {
    const int64_t goods = Int("select id from goods where name starting 'Ибупрофен'");
    ASSERT_NE(goods, 0);
    const int64_t cat = Int("select first 1 id from goods_groups where id_goods_groups_cat is not null order by id");
    ASSERT_NE(cat, 0) << "the demo shop has categorised groups";
    Tk5RefElementGoods el;
    el.SetStorageID(Storage1());
    el.SetIDInt(goods);
    const QString name = el.AsString("NAME");
    // Sets the values that only a card save carries: the group list and the GA_ attributes. Names
    // ending in _STORAGE go to the chosen storage's attribute row, the others to the general row
    // with a null id_storage.
    auto cardValues = [&](const QString& Groups) {
        el.SetValue("list_goods_groups", Variant(Groups));
        el.SetValue("GA_BOX", Variant(QStringLiteral("A-1")));
        el.SetValue("GA_MIN_QUANTITY", Variant());
        el.SetValue("GA_MIN_PRICE", Variant());
        el.SetValue("GA_MIN_QUANTITY_STORAGE", Variant(qint64(4)));
        el.SetValue("GA_ISREQUIRED_STORAGE", Variant(1));
    };
    cardValues(QString::number(cat));
    el.SetValue("MAXPERCENT", Variant(27));
    // After this save the goods must have exactly the one membership listed, whatever it had
    // before.
    el.Update();
    const QString g = QString::number(goods);
    EXPECT_EQ(Int("select count(*) from goods_groups_ref where id_goods = " + g), 1);
    EXPECT_EQ(Str("select box from goods_attributes where id_storage is null and id_goods = " + g), "A-1");
    EXPECT_EQ(Int("select min_price from goods_attributes where id_storage is null and id_goods = " + g), 0);
    EXPECT_EQ(Int("select min_quantity from goods_attributes where id_storage = " + QString::number(Storage1()) +
                  " and id_goods = " + g),
              4);
    EXPECT_EQ(Int("select maxpercent from goods where id = " + g), 27);

    // A group that does not exist fails the memberships: the row stays as it was.
    el.SetIDInt(goods);
    cardValues(QStringLiteral("999999999"));
    el.SetValue("MAXPERCENT", Variant(55));
    // MAXPERCENT is valid here and only the group is wrong, so finding 27 and not 55 afterwards
    // shows that the goods row was undone together with the memberships.
    EXPECT_ANY_THROW(el.Update());
    EXPECT_EQ(Int("select maxpercent from goods where id = " + g), 27);
    EXPECT_EQ(Int("select count(*) from goods_groups_ref where id_goods = " + g), 1);

    // A save that is not the card's leaves memberships and attributes alone.
    el.SetIDInt(goods);
    // Only this value is set after SetIDInt(). The group list refused above must have been dropped
    // by that call, or this save would fail on it again.
    el.SetValue("MAXPERCENT", Variant(31));
    el.Update();
    EXPECT_EQ(Int("select maxpercent from goods where id = " + g), 31);
    EXPECT_EQ(Int("select count(*) from goods_groups_ref where id_goods = " + g), 1);
    EXPECT_EQ(Str("select box from goods_attributes where id_storage is null and id_goods = " + g), "A-1");
    EXPECT_EQ(el.AsString("NAME"), name);

    // The partial save writes one column; a vanished item is reported.
    Tk5RefElementGoods::UpdateValues(goods, {{QStringLiteral("CODE"), Variant(QStringLiteral("0103999"))}});
    EXPECT_EQ(Str("select code from goods where id = " + g), "0103999");
    EXPECT_EQ(Int("select count(*) from goods_groups_ref where id_goods = " + g), 1);
    // No goods has this id, so an update that matches no row must be reported and not pass for a
    // success.
    EXPECT_ANY_THROW(Tk5RefElementGoods::UpdateValues(987654321, {{QStringLiteral("CODE"), Variant(QStringLiteral("X"))}}));
    // SQL cannot bind a column name as a parameter, so anything other than a plain column name has
    // to be refused.
    EXPECT_ANY_THROW(Tk5RefElementGoods::UpdateValues(goods, {{QStringLiteral("CODE;drop"), Variant(QStringLiteral("X"))}}));

    // Without the edit right a card save is refused and writes nothing.
    SetAccessRightCheck([](const QString& k) { return k != QLatin1String("REF:GOODS:EDIT"); });
    // The check refuses one key only, so the element can still be loaded; it is the Update() below
    // that must throw and leave 31 in place.
    el.SetIDInt(goods);
    cardValues(QString());
    el.SetValue("MAXPERCENT", Variant(77));
    EXPECT_ANY_THROW(el.Update());
    EXPECT_EQ(Int("select maxpercent from goods where id = " + g), 31);
    SetAccessRightCheck([](const QString&) { return true; });
}

TEST_F(GoodsDirectoryTest, BalanceFilterAndAttributeEditorRules) {
    // The first argument is the balance choice: 1 positive, 2 negative, 3 zero, 0 no condition.
    // The second picks the table alias, gr1 or gr. Texts are compared exactly, down to the leading
    // space in the case of 2.
    EXPECT_EQ(GoodsBalanceFilterSQL(1, true), "gr1.balance_isnot0=1 and gr1.balance>0");
    EXPECT_EQ(GoodsBalanceFilterSQL(1, false), "gr.balance_isnot0=1 and gr.balance>0");
    EXPECT_EQ(GoodsBalanceFilterSQL(2, false), " gr.balance_isnot0=1 and gr.balance<0");
    EXPECT_EQ(GoodsBalanceFilterSQL(3, true), "gr1.balance_isnot0=0");
    EXPECT_EQ(GoodsBalanceFilterSQL(0, true), "");
    // One row of the table below: the grid field and whether a storage is chosen, then the
    // expected attribute column, editor kind and storage flag. An empty column with kind 0 means
    // the field cannot be edited.
    struct Case {
        const char* Field;
        bool Storage;
        const char* Column;
        char Kind;
        bool OnStorage;
    };
    // MIN_PRICE_STORAGE appears twice because it is editable only when a storage is chosen. The
    // lower-case names show that case does not matter, and NAME shows that an ordinary goods
    // column gets no attribute editor.
    for (const Case& c : {Case{"min_quantity", false, "MIN_QUANTITY", 'i', false},
                          Case{"MIN_PRICE_STORAGE", true, "MIN_PRICE", 'f', true},
                          Case{"MIN_PRICE_STORAGE", false, "", 0, false}, Case{"isrequired", false, "ISREQUIRED", 'b', false},
                          Case{"BOX_STORAGE", true, "BOX", 't', true}, Case{"NAME", true, "", 0, false}}) {
        const TGoodsAttrEdit e = GoodsAttrEditFor(QString::fromLatin1(c.Field), c.Storage);
        EXPECT_EQ(e.Column, QString::fromLatin1(c.Column)) << c.Field;
        EXPECT_EQ(e.Kind, c.Kind) << c.Field;
        EXPECT_EQ(e.Storage, c.OnStorage) << c.Field;
    }
}

namespace {
// A document that waits for goods.
class TWaitingDoc : public QWidget, public IInterfaceRefGoodsDestination {
public:
    // Reports the document as open at all times, so the goods window can enable its OK action for
    // it.
    bool IsOpened() override { return true; }
    void ShowForm() override { ++Shown; }
    // Records ids in the order they arrive, so the test sees both which goods were handed over and
    // how many times.
    int64_t AddFromRefGoods(int64_t ID) override {
        Added << ID;
        return ID;
    }
    QList<int64_t> Added;
    int Shown = 0;
};
}  // namespace

// One window goes through the whole scenario, and later steps build on earlier ones: the storage
// chosen first decides which shortage and attribute rows are written, and the code taken from
// group 0103 removes the item from the 0101 filter.
TEST_F(GoodsDirectoryTest, WindowScenarioOnTheDemoShop) {
    auto* f = Open();
    const int all = f->Table()->RecordCount();
    ASSERT_GT(all, 5);
    // Storage, then F4 and the group filter "Анальгетики" (codes 0101...).
    f->SetStorageID(Storage1());
    EXPECT_TRUE(f->windowTitle().contains(QStringLiteral("Аптека №1 — торговый зал")));
    f->ChangeFilterBalances();
    EXPECT_EQ(f->EditFiltOstat->currentIndex(), 1);
    // A raw SQL condition on the goods alias g. It takes effect at the next read, hence the
    // Reopen() that follows.
    f->FFilterGroupsSQL = QStringLiteral("g.code starting '0101'");
    Reopen(f);
    const int filtered = f->Table()->RecordCount();
    // Above zero, so that the loop below has rows to check; below the full count, so that the
    // filters are known to have narrowed the list.
    EXPECT_GT(filtered, 0);
    EXPECT_LT(filtered, all);
    for (f->Table()->First(); !f->Table()->Eof(); f->Table()->Next())
        EXPECT_TRUE(FieldOf(f, "CODE").startsWith(QStringLiteral("0101")));
    // The filter string carries five lines and restores them.
    const QString fs = f->GetFilterString();
    EXPECT_EQ(fs.split(QStringLiteral("\r\n")).size(), 5);
    // Changes the balance filter first, so that SetFilterString() has something to undo; otherwise
    // the comparison would also hold if it did nothing.
    f->ChangeFilterBalances();
    f->SetFilterString(fs);
    EXPECT_EQ(f->GetFilterString(), fs);

    ASSERT_TRUE(f->FindRec(QString::number(Aspirin())));
    const QString id = QString::number(Aspirin());
    // F7: into the manual shortage list of the storage (the quantity asked is 1).
    const TDefectAskHandler registeredAsk = DefectAskHandler();
    // Answers the shortage question with 1 and accepts it, so no dialog opens. The handler
    // registered before is put back further down, because other tests rely on its dialog.
    SetDefectAskHandler([](const TDefectAskRequest&, TDefectAskAnswer& a) {
        a.Quantity = 1;
        return true;
    });
    f->AddToManualDefect();
    EXPECT_EQ(Int("select count(*) from defecture_manual where id_goods = " + id + " and id_storage = " +
                  QString::number(Storage1())),
              1);
    // "В группу": a group without a code is refused, then group 0103 gives its code.
    QList<int64_t> answers{Int("select first 1 id from goods_groups where code is null"),
                           Int("select id from goods_groups where code = '0103'")};
    // Gives the answers in order, then 0 once they are used up. The list being empty afterwards
    // proves that the group was asked for twice.
    tK5RefGoodsForm::ChooseGroup = [&](QWidget*) { return answers.isEmpty() ? int64_t(0) : answers.takeFirst(); };
    const int groups = Int("select count(*) from goods_groups_ref where id_goods = " + id);
    f->AssignGroup();
    EXPECT_EQ(Str("select code from goods where id = " + id), "0103");
    EXPECT_TRUE(answers.isEmpty());
    // The warning can be expected only if the shop has a group without a code; otherwise the first
    // answer was not such a group.
    if (Int("select count(*) from goods_groups where code is null") > 0)
        EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Нужно выбрать символьный код")));
    // Assigning a group this way changes the goods code only; the number of memberships has to
    // stay as counted before.
    EXPECT_EQ(Int("select count(*) from goods_groups_ref where id_goods = " + id), groups);
    SetDefectAskHandler(registeredAsk);
    // The item left the group filter with its new code.
    EXPECT_FALSE(f->FindRec(id));
    // With the code now 0103 the item is outside the 0101 filter, so the condition is removed to
    // make it available for the editing steps.
    f->FFilterGroupsSQL.clear();
    Reopen(f);

    // The in-grid editor on the storage's minimum balance, left with Down.
    ASSERT_TRUE(f->FindRec(id));
    f->Grid->SetSelectedField(f->Table()->FieldByName("MIN_QUANTITY_STORAGE"));
    // Takes the place of the in-grid editor: Text is what was typed, CloseKey the key that ended
    // the edit, and true accepts it.
    tK5RefGoodsForm::EditCell = [](QWidget*, const QString&, tK5RefGoodsForm::TFieldEdit& v) {
        v.Text = QStringLiteral("12");
        v.CloseKey = Qt::Key_Down;
        return true;
    };
    f->EditField();
    EXPECT_EQ(Int("select min_quantity from goods_attributes where id_goods = " + id + " and id_storage = " +
                  QString::number(Storage1())),
              12);
    // An emptied editor writes null.
    ASSERT_TRUE(f->FindRec(id));
    // Leaving the editor with Down may have moved the cursor, so the item was looked up again
    // before this second edit.
    tK5RefGoodsForm::EditCell = [](QWidget*, const QString&, tK5RefGoodsForm::TFieldEdit& v) {
        v.Text.clear();
        return true;
    };
    f->Grid->SetSelectedField(f->Table()->FieldByName("MIN_QUANTITY_STORAGE"));
    f->EditField();
    // Checked with IsNull() and not as a number, because a minimum of 0 and no minimum are
    // different values.
    EXPECT_TRUE(FibQueryValueDB("select min_quantity from goods_attributes where id_goods = " + id +
                                    " and id_storage = " + QString::number(Storage1()),
                                {}, DB())
                    .IsNull());
    tK5RefGoodsForm::EditCell = {};

    // The hand-off to a waiting document.
    TWaitingDoc doc;
    doc.show();
    // The actions are updated by a direct call, so the test does not depend on when an activation
    // event is delivered.
    f->activateWindow();
    f->UpdateDestinationActions();
    EXPECT_TRUE(f->ActionOk->isEnabled());
    ASSERT_TRUE(f->FindRec(id));
    f->DoOk();
    f->DoReturn();
    // DoOk() and DoReturn() together must hand the goods over once and show the document once. The
    // window is deleted while the document still exists.
    EXPECT_EQ(doc.Added, QList<int64_t>{Aspirin()});
    EXPECT_EQ(doc.Shown, 1);
    f->close();
    delete f;
}

// Stores one picture in each of five formats, checks the last blob with an independent
// decompressor, then tries two kinds of bad file.
TEST_F(GoodsDirectoryTest, PicturesFromImageMagickAreStoredAsZlibAndShown) {
    {
        TTestProcess v;
        v.start(QStringLiteral("convert"), {QStringLiteral("-version")});
        // The output is checked as well as the exit, since another program may also be called
        // convert. The skip leaves the test before any window is opened.
        if (!v.waitForFinished(kTestEventWaitMs) || !v.readAllStandardOutput().contains("ImageMagick"))
            GTEST_SKIP() << "ImageMagick is not installed (scripts/install-deps.sh)";
    }
    auto* f = Open();
    ASSERT_TRUE(f->FindRec(QString::number(Aspirin())));
    const QString id = QString::number(Aspirin());
    // Starts the item without pictures, so the panel count and the highest id below come from this
    // test alone.
    Exec("delete from goods_images where id_goods = " + id);
    QStringList files;
    for (const char* ext : {"png", "jpg", "gif", "bmp", "tiff"}) {
        const QString file = m_dir.filePath(QStringLiteral("pic.") + QString::fromLatin1(ext));
        // ImageMagick takes the output format from the file suffix, so one command serves all five
        // formats.
        ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x30"),
                                                                 QStringLiteral("gradient:red-blue"), file}),
                  0);
        files << file;
    }
    for (const QString& file : files) {
        // The file name is captured by value, because the static hook outlives this pass of the
        // loop.
        tK5RefGoodsForm::ChoosePictureFile = [file](QWidget*) { return file; };
        f->AddImage();
        EXPECT_TRUE(f->PanelImage->text().isEmpty()) << file.toStdString() << f->PanelImage->text().toStdString();
        EXPECT_FALSE(f->PanelImage->pixmap().isNull()) << file.toStdString();
    }
    // Five pictures were added but four panels are expected: the panels are not one per picture.
    EXPECT_EQ(f->ImagePanels.size(), 4);
    // The stored blob is a plain zlib stream of the file (Python's zlib says so).
    const int64_t last = Int("select max(id) from goods_images where id_goods = " + id);
    EXPECT_EQ(Int("select packed_type from goods_images where id = " + QString::number(last)), 2);
    // The highest id belongs to the picture added last, so the blob is later compared with
    // files.last().
    const QByteArray blob = FibQueryValueDB("select image from goods_images where id = " + QString::number(last), {}, DB())
                                .ToBytes();
    QFile out(m_dir.filePath("blob.z"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(blob);
    // Closing flushes the data; Python would otherwise read an incomplete file.
    out.close();
    // zlib.decompress raises an error on data that is not a complete zlib stream, so nothing is
    // printed and the comparison fails. After -c, argv[1] is the blob and argv[2] the original
    // file.
    TTestProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import zlib,sys;a=zlib.decompress(open(sys.argv[1],'rb').read());"
                             "print('same' if a==open(sys.argv[2],'rb').read() else 'differ')"),
              out.fileName(), files.last()});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), "same");

    // Bad input: an unknown kind, a damaged picture, a metafile.
    const QString txt = m_dir.filePath("note.txt");
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not a picture");
    t.close();
    // Earlier warnings are removed, so the message found below must come from this attempt.
    g_alerts.clear();
    tK5RefGoodsForm::ChoosePictureFile = [txt](QWidget*) { return txt; };
    f->AddImage();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Неизвестный тип картинки, загрузка невозможна")));
    const QString bad = m_dir.filePath("bad.png");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // The PNG signature is right and the rest is junk, so the kind can be told but the picture
    // cannot be decoded. This error is shown on the panel, unlike the unknown kind, which raises
    // an alert.
    b.write("\x89PNG\r\n\x1a\n garbage");
    b.close();
    tK5RefGoodsForm::ChoosePictureFile = [bad](QWidget*) { return bad; };
    f->AddImage();
    EXPECT_TRUE(f->PanelImage->text().startsWith(QStringLiteral("Фото не загружено! Ошибка: ")))
        << f->PanelImage->text().toStdString();
    tK5RefGoodsForm::ChoosePictureFile = {};
    f->close();
    delete f;
}

// Changes rows behind the window's back with direct statements and checks that a refresh picks
// them up, then opens windows under reduced rights and on an empty list.
TEST_F(GoodsDirectoryTest, RefreshOfVisibleRowsAndRights) {
    auto* f = Open();
    ASSERT_TRUE(f->FindRec(QString::number(Aspirin())));
    const QString id = QString::number(Aspirin());
    Exec("update goods set maxpercent = 44 where id = " + id);
    // A saved document asks every open window for a refresh (the data module's
    // hook, set at start-up to the partner windows' deferred refresh).
    SetRefreshBalancesGoodsHandler([] { RefreshBalancesGoodsDeferred(); });
    RefreshBalancesGoodsAfterSave();
    SetRefreshBalancesGoodsHandler({});
    // The refresh is deferred, so the value is polled. The row is located again on each try
    // because the refresh may move the cursor.
    ASSERT_TRUE(WaitFor([&] {
        return f->Table()->Locate("ID", Variant(Aspirin())) && f->Table()->FieldByName("MAXPERCENT")->AsInteger() == 44;
    }));
    // A row that leaves the list during the pass does not move the cursor past the end.
    f->EditFiltOstat->setCurrentIndex(0);
    // The last row is the hardest case: once it leaves the list, its record number is greater than
    // the new count and the cursor has to step back.
    f->Table()->Last();
    Exec("update goods set isdisabled = 1 where id = " + FieldOf(f, "ID"));
    // Counted before events are processed, so the expected drop of one holds whether a queued
    // refresh or the direct call below removes the row.
    const int before = f->Table()->RecordCount();
    QApplication::processEvents();
    f->RefreshBalancesGoods();
    EXPECT_EQ(f->Table()->RecordCount(), before - 1);
    EXPECT_GE(f->Table()->RecNo(), 1);
    EXPECT_LE(f->Table()->RecNo(), f->Table()->RecordCount());
    f->close();
    delete f;

    // Without the right the window is not opened.
    SetAccessRightCheck([](const QString& k) { return k != QLatin1String("REF:GOODS"); });
    g_alerts.clear();
    EXPECT_EQ(ShowRefGoodsForStorage(Storage1()), nullptr);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Нет доступа для данного рабочего места к справочнику товаров")));
    // Without the edit right the editing commands do nothing.
    SetAccessRightCheck([](const QString& k) { return k != QLatin1String("REF:GOODS:EDIT"); });
    // Opened after the right was taken away, so that the window sets up its actions under the
    // reduced rights.
    auto* g = Open();
    EXPECT_FALSE(g->ActionUpdate->isEnabled());
    ASSERT_TRUE(g->FindRec(id));
    const QString code = Str("select code from goods where id = " + id);
    // Offers a group with a valid code, so an unchanged goods code shows that the missing right
    // stopped the command and not a cancelled choice.
    tK5RefGoodsForm::ChooseGroup = [](QWidget*) { return Int("select id from goods_groups where code = '0102'"); };
    g->AssignGroup();
    EXPECT_EQ(Str("select code from goods where id = " + id), code);
    g->close();
    delete g;
    // No current row: adding a picture warns.
    SetAccessRightCheck([](const QString&) { return true; });
    auto* h = Open();
    // Text that matches no goods empties the list, which leaves AddImage() without a current row.
    h->EditSubText->setText(QStringLiteral("ничего такого нет"));
    Reopen(h);
    g_alerts.clear();
    h->AddImage();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Таблица товаров не открыта или пуста")));
    h->close();
    delete h;
}

// Follows the window's single text field across two goods, a and b, to show that an edit is
// written only to the item it was typed for.
TEST_F(GoodsDirectoryTest, InformationWindowKeepsEditsAndNeverCreatesARow) {
    const int64_t a = Aspirin();
    const int64_t b = Int("select id from goods where name starting 'Парацетамол'");
    Exec("update goods set info = 'первая' where id = " + QString::number(a));
    Exec("update goods set info = null where id = " + QString::number(b));
    TTovarInfoForm* f = ShowGoodsInfo(nullptr, a);
    EXPECT_EQ(ShowGoodsInfo(nullptr, a), f);  // one window for all
    EXPECT_EQ(f->Memo->toPlainText(), "первая");
    f->Memo->setPlainText(QStringLiteral("правка"));
    EXPECT_TRUE(f->SpeedButtonSave->isEnabled());
    f->SetThisID(a);  // the same item keeps the edit
    EXPECT_EQ(f->Memo->toPlainText(), "правка");
    f->SetThisID(b);  // another one drops it
    EXPECT_EQ(f->Memo->toPlainText(), "");
    EXPECT_FALSE(f->SpeedButtonSave->isEnabled());
    // Nothing has been edited since the switch to b, so this save must write nothing, and the edit
    // dropped from a must not reach the table.
    f->Save();
    EXPECT_EQ(Str("select info from goods where id = " + QString::number(a)), "первая");
    f->Memo->setPlainText(QStringLiteral("новая"));
    f->Save();
    EXPECT_EQ(Str("select info from goods where id = " + QString::number(b)), "новая");
    // An item deleted meanwhile: a warning, no nameless row.
    Exec("insert into goods (id, name) values (990001, 'Временный')");
    // The window is moved to the item while it still exists; deleting the row afterwards leaves
    // the window holding an id without a goods row.
    f->SetThisID(990001);
    Exec("delete from goods where id = 990001");
    f->Memo->setPlainText(QStringLiteral("текст"));
    g_alerts.clear();
    const int before = Int("select count(*) from goods");
    f->Save();
    // A save that inserted whenever no row matched would raise this count by one.
    EXPECT_EQ(Int("select count(*) from goods"), before);
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("не найден")));
    // The typed text stays in the window, so the failed save does not lose it.
    EXPECT_EQ(f->Memo->toPlainText(), "текст");
    delete f;
    EXPECT_EQ(TovarInfoForm(), nullptr);
}

TEST_F(GoodsDirectoryTest, AdvancedSearchByNameOrMnnMovesTheGoodsWindow) {
    Exec("update goods set mnn = 'Ацетилсалициловая кислота' where id = " + QString::number(Aspirin()));
    auto* w = Open();
    TAdvFindGoodsForm* s = ShowAdvFindGoods();
    // Containing: any case, name or MNN.
    s->BtnDoContaining->setChecked(true);
    // This part of the word occurs in the MNN set above and not in the item's name, so the hit
    // proves that the MNN is searched too.
    s->EditText->setEditText(QStringLiteral("салицил"));
    s->Find();
    ASSERT_EQ(s->Grid->DataSet()->RecordCount(), 1);
    // The search also moves the open goods window to the row it found.
    EXPECT_EQ(FieldOf(w, "ID"), QString::number(Aspirin()));
    // Starting: the normalised name's beginning.
    s->BtnDoStarting->setChecked(true);
    s->EditText->setEditText(QStringLiteral("пара"));
    s->Find();
    EXPECT_EQ(s->Grid->DataSet()->RecordCount(), 1);
    EXPECT_TRUE(FieldOf(w, "NAME").startsWith(QStringLiteral("Парацетамол")));
    // Names contain this word, as in "Парацетамол табл.", but none begins with it, so the zero
    // tells the starting mode from the containing one.
    s->EditText->setEditText(QStringLiteral("тАбл"));
    s->Find();
    EXPECT_EQ(s->Grid->DataSet()->RecordCount(), 0);
    // Blanks only: a warning, the result stays.
    g_alerts.clear();
    s->EditText->setEditText(QStringLiteral("   "));
    s->Find();
    EXPECT_TRUE(g_alerts.join(u'\n').contains(QStringLiteral("Наберите текст для поиска")));
    EXPECT_TRUE(s->History().contains(QStringLiteral("салицил")));
    delete s;
    w->close();
    delete w;
}

TEST_F(GoodsDirectoryTest, F12ShowsTheBatchesOfTheCurrentGoodsAndF7AsksTheRequest) {
    tK5RefGoodsForm* f = Open();
    ASSERT_TRUE(f->ActionCurrCens->isVisible());
    const int64_t analgin = Int("select id from goods where name = 'Анальгин табл. 500мг №20'");
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant(analgin)));
    f->ActionCurrCens->trigger();
    TGetNNKartForm* k = TGetNNKartForm::Instance();
    ASSERT_NE(k, nullptr);
    // The query may be waiting to start or already running. Testing IsRunning() alone could
    // succeed before it had begun.
    ASSERT_TRUE(WaitFor([k] { return !k->StartPending() && !k->IsRunning(); }));
    ASSERT_NE(k->DataSet(), nullptr);
    EXPECT_EQ(k->DataSet()->RecordCount(), 2);
    EXPECT_FALSE(k->LabKol->text().isEmpty());
    delete k;

    // F7: the request dialog "Заявки на товар:" answers the shortage question
    bool asked = false;
    // Registered before the trigger, because the modal dialog holds trigger() until it is closed.
    // A window of another type is closed too, so the test fails on the flag and does not hang.
    OnNextModal([&](QWidget* w) {
        auto* d = qobject_cast<TEditGetNNKolForm*>(w);
        asked = d != nullptr;
        if (d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Заявки на товар:"));
            EXPECT_EQ(d->LabTovarName->text(), QStringLiteral("Анальгин табл. 500мг №20"));
            d->EditKol->setValue(3);
            d->accept();
        } else
            w->close();
    });
    f->ActionManualDefect->trigger();
    EXPECT_TRUE(asked);
    delete f;
}

TEST_F(GoodsDirectoryTest, RowsAppearAsTheyArriveAndTheUsersRowIsKept) {
    // A list of several screens: the grid shows the first screen while the
    // rest is still being read; a row chosen meanwhile stays current.
    DB()->ExecuteImmediate(QStringLiteral(
        "execute block as declare i integer = 0; begin while (:i < 600) do begin "
        "insert into goods(name, isliveneed) values ('Поток ' || lpad(:i, 4, '0'), mod(:i, 2)); i = :i + 1; end end"));
    auto* f = Open();
    const int all = f->Table()->RecordCount();
    ASSERT_GT(all, 600);
    // The value -1 stays if the timer callback never runs during the read, and the check for rows
    // in the grid then fails.
    int gridRowsAtFirstScreen = -1, tableRowsAtFirstScreen = -1;
    QString formatAtFirstScreen;
    QString chosen;
    // A zero timer fires as soon as events are processed. It is set before Reopen(), so it runs in
    // the middle of the read only if the window handles events while loading.
    QTimer::singleShot(0, f, [&] {
        gridRowsAtFirstScreen = f->Grid->model() ? f->Grid->model()->rowCount() : -1;
        tableRowsAtFirstScreen = f->Table()->RecordCount();
        if (TField* fl = f->Table()->FindField(QStringLiteral("ISLIVENEED"))) formatAtFirstScreen = fl->DisplayFormat;
        // Plays the user choosing a row during the load; its id is kept because that same row must
        // be current at the end.
        f->Table()->SetRecNo(8);
        chosen = FieldOf(f, "ID");
    });
    Reopen(f);
    EXPECT_GT(gridRowsAtFirstScreen, 0);
    // Fewer rows than the full list proves that the callback saw a partly read table and not the
    // finished one.
    EXPECT_LT(tableRowsAtFirstScreen, all);
    EXPECT_EQ(formatAtFirstScreen, QStringLiteral("ЖВ;; ;"));
    EXPECT_GE(f->FirstScreenMs(), 0);
    EXPECT_EQ(f->Table()->RecordCount(), all);
    EXPECT_EQ(f->Grid->model()->rowCount(), all);
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(FieldOf(f, "ID"), chosen);
    // Every row read once, in the statement's order, whatever part it came in.
    QStringList names;
    // Record numbers start at 1. Walking all of them also meets the demo goods, so only names with
    // the test's prefix are collected.
    for (int r = 1; r <= f->Table()->RecordCount(); ++r) {
        f->Table()->SetRecNo(r);
        if (const QString n = FieldOf(f, "NAME"); n.startsWith(QStringLiteral("Поток "))) names << n;
    }
    ASSERT_EQ(names.size(), 600);
    // The numbers are padded to four digits, so order by name equals order by number: entry 7 must
    // be "Поток 0007". A row read twice or out of turn would break this.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], QStringLiteral("Поток %1").arg(i, 4, 10, QLatin1Char('0'))) << i;
    f->close();
    DB()->ExecuteImmediate(QStringLiteral("delete from goods where name starting 'Поток '"));
}

TEST_F(GoodsDirectoryTest, ClosingWhileTheListLoadsKeepsTheRowsRead) {
    // The list is read aside while the window shows its first rows: closing
    // the window then stops the read, keeps the rows read so far (each once,
    // in the statement's order) and leaves the window to be closed again.
    DB()->ExecuteImmediate(QStringLiteral(
        "execute block as declare i integer = 0; begin while (:i < 3000) do begin "
        "insert into goods(name) values ('Останов ' || lpad(:i, 4, '0')); i = :i + 1; end end"));
    auto* f = Open();
    const int all = f->Table()->RecordCount();
    ASSERT_GT(all, 3000);
    int atClose = -1;
    QTimer::singleShot(0, f, [&] {
        // The count is taken before close(), which gives the lowest number of rows that must
        // survive.
        atClose = f->Table()->RecordCount();
        f->close();
    });
    // close() is called from inside this read. The window has to refuse it and stay alive, since
    // Open() is still running on the same object.
    Reopen(f);
    EXPECT_FALSE(f->IsOpening());
    EXPECT_TRUE(f->isVisible());
    ASSERT_GT(atClose, 0);
    const int kept = f->Table()->RecordCount();
    // Rows that had already been fetched may still be added after the close request, so only the
    // range from atClose to all is fixed.
    EXPECT_GE(kept, atClose);
    EXPECT_LE(kept, all);
    EXPECT_EQ(f->Grid->model()->rowCount(), kept);
    QStringList names;
    for (int r = 1; r <= kept; ++r) {
        f->Table()->SetRecNo(r);
        if (const QString n = FieldOf(f, "NAME"); n.startsWith(QStringLiteral("Останов "))) names << n;
    }
    // How many rows arrive varies from run to run, so no total is checked here; those kept must
    // simply run from 0000 without a gap or repeat.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], QStringLiteral("Останов %1").arg(i, 4, 10, QLatin1Char('0'))) << i;
    // The next read is whole again.
    Reopen(f);
    // The stop request must not carry over: this read has to bring the full list, and the close
    // that follows comes with no read in progress.
    EXPECT_EQ(f->Table()->RecordCount(), all);
    f->close();
    DB()->ExecuteImmediate(QStringLiteral("delete from goods where name starting 'Останов '"));
}
