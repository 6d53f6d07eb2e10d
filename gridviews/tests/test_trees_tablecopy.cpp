// Copying a table through a field map, with variants kept in the local and
// shared folders.
#include "gridviews/tests/test_trees_app.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Dbf.h"
#include "core/Exceptions.h"
#include "core/SettingsHooks.h"
#include "core/StringList.h"
#include "gridviews/TableCopy.h"
#include "gridviews/TableCopyForms.h"
#include "gridviews/ZnDBGrid.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

// Gives each test its own pair of temporary folders and two tables with no field name in common,
// so that a copy needs an explicit map. The local variants go under data and the shared ones under
// shared.
class TreesTableCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // The local variant folder is derived from the directory of this file name, so it must be
        // set before a test asks for GetTab2TabDir.
        SetAppFileName(data.filePath(QStringLiteral("orvcash")));
        ApplySharedDir(shared.path() + u'/');
        src.FieldDefs.Add(QStringLiteral("TOVAR"), ftString, 50);
        src.FieldDefs.Add(QStringLiteral("CENA"), ftFloat);
        src.FieldDefs.Add(QStringLiteral("KOL"), ftString, 10);
        src.FieldDefs.Add(QStringLiteral("SKLAD"), ftString, 10);
        src.CreateDataSet();
        src.AppendRecord({QStringLiteral("Аспирин"), 55.5, QStringLiteral("10"), QStringLiteral("1")});
        src.AppendRecord({QStringLiteral("Бинт"), 20.0, QStringLiteral("3"), QStringLiteral("2")});
        // KOL is text in the source and QNT an integer in the target, so "x" makes row 3 fail once
        // the two are tied. SKLAD is 1 in rows 1 and 3, which gives the filter test something to
        // drop.
        src.AppendRecord({QStringLiteral("Валидол"), 31.0, QStringLiteral("x"), QStringLiteral("1")});
        src.First();
        dst.FieldDefs.Add(QStringLiteral("NAME"), ftString, 50);
        dst.FieldDefs.Add(QStringLiteral("PRICE"), ftFloat);
        dst.FieldDefs.Add(QStringLiteral("QNT"), ftInteger);
        dst.CreateDataSet();
        // The captions matter: variants are stored by caption, and matching by names tries them
        // too.
        dst.FieldByName(QStringLiteral("NAME"))->DisplayLabel = QStringLiteral("Наименование");
        dst.FieldByName(QStringLiteral("PRICE"))->DisplayLabel = QStringLiteral("Цена");
        dst.FieldByName(QStringLiteral("QNT"))->DisplayLabel = QStringLiteral("Количество");
    }
    void TearDown() override {
        // The hook is static and would otherwise still answer for the window in the next test.
        TCopyTab2TabForm::ExecHook = nullptr;
        SetAppFileName(QString());
        ApplySharedDir(QString());
    }
    QStringList Names() {
        QStringList r;
        // Moves the cursor of dst to its end; a test that needs a position must set it again.
        for (dst.First(); !dst.Eof(); dst.Next()) r.append(dst.FieldByName(QStringLiteral("NAME"))->AsString());
        return r;
    }
    QTemporaryDir data, shared;
    TClientDataSet src, dst;
};

}  // namespace

TEST_F(TreesTableCopy, VariantStoresAndNames) {
    EXPECT_EQ(GetTab2TabDir(), data.path() + QStringLiteral("/Tab2Tab/"));
    // Nothing has been saved yet, so the folder has to exist as soon as its path has been asked
    // for.
    EXPECT_TRUE(QDir(GetTab2TabDir()).exists());
    EXPECT_EQ(GetSharedTab2TabDir(), shared.path() + QStringLiteral("/Tab2Tab/"));

    SaveTableCopyVariant({QStringLiteral("Наименование=TOVAR")}, QStringLiteral("Мой"), tsLocal);
    SaveTableCopyVariant({QStringLiteral("Цена=CENA")}, QStringLiteral("Общий"), tsShared);
    // Shared variants are listed with a suffix. The suffix is part of the name to load by, as it
    // selects the folder.
    EXPECT_EQ(TableCopyVariants(), (QStringList{QStringLiteral("Мой"), QStringLiteral("Общий -(общ)")}));
    TStringList items;
    FillTableCopyVariants(items);
    EXPECT_EQ(items.Count(), 2);

    QStringList fields;
    ASSERT_TRUE(LoadTableCopyVariant(fields, QStringLiteral("Общий -(общ)")));
    EXPECT_EQ(fields, QStringList{QStringLiteral("Цена=CENA")});
    EXPECT_FALSE(LoadTableCopyVariant(fields, QStringLiteral("Общий")));  // not in the local folder

    // Saving again keeps the variant's other sections.
    {
        TStringList sl;
        // The file is edited directly to add a section that the field map does not know about.
        sl.LoadFromFile(GetTab2TabDir() + QStringLiteral("Мой.ini"));
        sl.Add(QStringLiteral("[txt]"));
        sl.Add(QStringLiteral("delimiter=;"));
        sl.SaveToFile(GetTab2TabDir() + QStringLiteral("Мой.ini"));
    }
    SaveTableCopyVariant({QStringLiteral("Цена=CENA")}, QStringLiteral("Мой"), tsLocal);
    EXPECT_TRUE(LoadTableCopyVariantText(QStringLiteral("Мой")).contains(QStringLiteral("delimiter=;")));
    ASSERT_TRUE(LoadTableCopyVariant(fields, QStringLiteral("Мой")));
    // The map itself is replaced, not merged: the earlier line for "Наименование" is gone.
    EXPECT_EQ(fields, QStringList{QStringLiteral("Цена=CENA")});

    // Spaces around the name and before the suffix are dropped, so the name can serve as a file
    // name.
    EXPECT_EQ(SplitTableCopyVariant(QStringLiteral(" Прайс  -(база)")).Name, QStringLiteral("Прайс"));
    EXPECT_EQ(SplitTableCopyVariant(QStringLiteral("Прайс -(база)")).Store, tsDatabase);
    // Names that could leave the folder are refused.
    for (const char* bad : {"../evil", "a/b", "a\\b", ""})
        EXPECT_THROW(SaveTableCopyVariant({}, QString::fromUtf8(bad), tsLocal), Exception) << bad;
    // Loading checks the name too, after the suffix has been taken off.
    EXPECT_THROW(LoadTableCopyVariant(fields, QStringLiteral("../../etc/passwd -(общ)")), Exception);
}

TEST_F(TreesTableCopy, MappingWindowByNamesAndVariant) {
    const QStringList targets = Tab2TabTargets(&dst, {});
    EXPECT_EQ(targets, (QStringList{QStringLiteral("NAME=Наименование"), QStringLiteral("PRICE=Цена"),
                                    QStringLiteral("QNT=Количество")}));
    TCopyTab2TabForm form(&src, targets, QString());
    // The source is given in lower case, yet the mapping below holds the field's own spelling,
    // TOVAR.
    form.SetSourceOf(0, QStringLiteral("tovar"));
    form.SetSourceOf(1, QStringLiteral("CENA"));
    form.SaveVariant(QStringLiteral("Аптека"), tsShared);
    EXPECT_EQ(form.VariantName(), QStringLiteral("Аптека -(общ)"));
    // Emptied first, so that the mapping checked afterwards can only come from the saved variant.
    form.ClearMap();
    EXPECT_TRUE(form.Result().Mapping.isEmpty());
    ASSERT_TRUE(form.LoadVariant(QStringLiteral("Аптека -(общ)")));
    // QNT was given no source and is left out, rather than listed with an empty one.
    EXPECT_EQ(form.Result().Mapping, (QStringList{QStringLiteral("NAME=TOVAR"), QStringLiteral("PRICE=CENA")}));
    EXPECT_FALSE(form.LoadVariant(QStringLiteral("Нет")));

    // Equal names: a source column named like the target or its caption.
    TClientDataSet s2;
    s2.FieldDefs.Add(QStringLiteral("name"), ftString, 20);
    s2.FieldDefs.Add(QStringLiteral("Цена"), ftFloat);
    s2.CreateDataSet();
    TCopyTab2TabForm byNames(&s2, targets, QString());
    byNames.MapByNames();
    // "name" fits the field NAME without regard to case, and "Цена" fits the caption of PRICE. QNT
    // has no match and stays out.
    EXPECT_EQ(byNames.Result().Mapping, (QStringList{QStringLiteral("NAME=name"), QStringLiteral("PRICE=Цена")}));

    TznTable2TableConfirmDirTypeForm ask(nullptr, false);
    EXPECT_EQ(ask.windowTitle(), QStringLiteral("Запрос варианта полей:"));
    EXPECT_FALSE(ask.CheckDBGlobal->isEnabled());
    ask.SetStore(tsShared);
    EXPECT_EQ(ask.Store(), tsShared);
    ask.SetStore(tsDatabase);  // not offered: the local folder
    EXPECT_EQ(ask.Store(), tsLocal);
}

TEST_F(TreesTableCopy, CopyWithMapFilterAndSavedVariant) {
    // The hook runs in place of the modal window and does what a user would do; its result is
    // taken as the dialog's.
    TCopyTab2TabForm::ExecHook = [](TCopyTab2TabForm& f) {
        // Finds nothing here, since no source field is named like a target or its caption. The two
        // calls below make the map.
        f.MapByNames();
        f.SetSourceOf(0, QStringLiteral("TOVAR"));
        f.SetSourceOf(1, QStringLiteral("CENA"));
        f.SetFilter(QStringLiteral("SKLAD"), QStringLiteral("1"));
        f.SaveVariant(QStringLiteral("Склад1"), tsLocal);
        return int(QDialog::Accepted);
    };
    // This row must vanish, as the copy below is told to empty the target first.
    dst.AppendRecord({QStringLiteral("Старое"), 1.0, 1});
    QString variant;
    ASSERT_TRUE(CopyTab2Tab(&src, &dst, {}, true, variant));
    EXPECT_EQ(variant, QStringLiteral("Склад1"));
    // The filter SKLAD = 1 passes rows 1 and 3. The "x" in row 3 does no harm because KOL is not
    // mapped.
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Аспирин"), QStringLiteral("Валидол")}));
    // The copy walks the source but returns it to the row where it stood.
    EXPECT_EQ(src.RecNo(), 1);

    // With the saved variant no window opens.
    TCopyTab2TabForm::ExecHook = [](TCopyTab2TabForm&) -> int {
        ADD_FAILURE() << "the window should not open";
        return QDialog::Rejected;
    };
    ASSERT_TRUE(CopyTab2TabWithVariant(&src, &dst, {}, false, variant));
    // The target is not emptied this time, and all three source rows are added to the two present:
    // 2 + 3 = 5. The filter chosen in the window plays no part in this call.
    EXPECT_EQ(dst.RecordCount(), 5);

    // Cancel copies nothing.
    TCopyTab2TabForm::ExecHook = [](TCopyTab2TabForm&) { return int(QDialog::Rejected); };
    EXPECT_FALSE(CopyTab2TabDefault(&src, &dst, {}, true));
    // The call asked for the target to be emptied, yet the five rows remain: cancelling takes
    // effect before the clearing.
    EXPECT_EQ(dst.RecordCount(), 5);
}

TEST_F(TreesTableCopy, BadValueStopsWithTheRowAndKeepsEarlierRows) {
    const QStringList map{QStringLiteral("NAME=TOVAR"), QStringLiteral("QNT=KOL")};
    try {
        CopyTab2TabRows(&src, &dst, map, false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка копирования строки 3"))) << e.Message().toStdString();
    }
    // There is no rollback: the two rows posted before the bad one stay.
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Аспирин"), QStringLiteral("Бинт")}));
    // The half-filled third row is cancelled, so the target is not left in insert mode.
    EXPECT_EQ(dst.State(), dsBrowse);
    // A tie to a missing field fails before anything changes.
    EXPECT_THROW(CopyTab2TabRows(&src, &dst, {QStringLiteral("NAME=NOPE")}, true), Exception);
    // The map is checked before the clearing asked for by the last argument, so both rows survive.
    EXPECT_EQ(dst.RecordCount(), 2);
}

TEST_F(TreesTableCopy, GridTargetsAndDbfTable) {
    TznDBGrid grid;
    grid.SetDataSet(&dst);
    grid.Columns().ColumnByFieldName(QStringLiteral("PRICE"))->Title.Caption = QStringLiteral("Цена|Розница");
    grid.Columns().ColumnByFieldName(QStringLiteral("QNT"))->SetVisible(false);
    // For a grid the targets follow its columns: hidden QNT is skipped, and the "|" between title
    // levels becomes a space.
    EXPECT_EQ(Tab2TabTargets(&grid, {}),
              (QStringList{QStringLiteral("NAME=Наименование"), QStringLiteral("PRICE=Цена Розница")}));

    TDbf out;
    out.FilePath = data.path();
    out.TableName = QStringLiteral("GOODS.DBF");
    out.FieldDefs.Add(QStringLiteral("NAME"), ftString, 20);
    out.CreateTable();
    out.AppendRecord({QStringLiteral("Аспирин")});
    // Closed before a second object opens the same file.
    out.Close();
    TDbf in;
    PrepareADODbfTable(&in, data.filePath(QStringLiteral("GOODS.DBF")));
    in.Open();
    EXPECT_EQ(in.RecordCount(), 1);
    EXPECT_EQ(in.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Аспирин"));
}
