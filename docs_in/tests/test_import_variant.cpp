// Reading a supplier's table by a saved variant's column map: the first key
// whose mapped column exists wins, values convert by the row set's types,
// rows are appended, the variant used is remembered, and each refusal has
// its message.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/ImportVariant.h"
#include "settings/AppIniFile.h"
#include "docs_in/tests/ImportTestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes a supplier's table in which each column is text, numbers and dates included, so converting
// them is left to the row set. The fields are defined before CreateDataSet, which builds the table
// from them. The second row has a price that is no number and several empty values.
void FillTable(TClientDataSet& T)
{
    for (const char* n : {"Наим", "ЦенаП", "Кол", "Срок", "ЕМК", "Марк"}) T.FieldDefs.Add(QString::fromUtf8(n), ftString, 40);
    T.CreateDataSet();
    T.AppendRecord({QStringLiteral("Вата 100г"), QStringLiteral("45,60"), QStringLiteral("3"), QStringLiteral("01.09.2028"),
                    QStringLiteral(" 6 "), QStringLiteral("1")});
    T.AppendRecord({QStringLiteral("Пластырь"), QStringLiteral("нет цены"), QStringLiteral("1"), QString(), QString(),
                    QString()});
}

// Each entry is "key=table column". Two keys may serve one row set column: "cena" points at the
// name column, so a wrong choice would show as a missing price. "Емкость" names a column the table
// lacks, which leaves the capacity to "em"; "Серия" has no such second key.
const QStringList kMap = {
    QStringLiteral("Наименование=Наим"), QStringLiteral("Цена=ЦенаП"),  QStringLiteral("cena=Наим"),
    QStringLiteral("количество=Кол"),    QStringLiteral("Срок годности=Срок"),
    QStringLiteral("Емкость=Нет такой"), QStringLiteral("em=ЕМК"),       QStringLiteral("Маркируется=Марк"),
    QStringLiteral("Серия=Отсутствует"),
};


}  // namespace

TEST(ImportVariant, MapFillsRowSetColumnsByTheirTypes)
{
    TClientDataSet table;
    FillTable(table);
    TClientDataSet rows;
    CreateImportRowSet(rows);
    AppendImportRowsByMap(rows, table, kMap);
    ASSERT_EQ(rows.RecordCount(), 2);
    rows.First();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Вата 100г"));
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("PRICE"))->AsFloat(), 45.6);  // "Цена" before "cena"
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("QUANTITY"))->AsFloat(), 3);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SHELF_LIFE"))->AsDateTime(), EncodeDate(2028, 9, 1));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("PLACE_CAP"))->AsInteger(), 6);  // "Емкость" maps to no column
    EXPECT_EQ(rows.FieldByName(QStringLiteral("ISMARKING"))->AsInteger(), 1);
    // The only key for the series maps to a column that does not exist, so the field stays null
    // and no error is raised.
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("SERIA"))->IsNull());
    rows.Next();
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("PRICE"))->IsNull());  // skipped, the row still there
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Пластырь"));
}

TEST(ImportVariant, LoaderAppendsRemembersAndRefuses)
{
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("local.ini")));
    // The program-wide settings now point at a local object, so they must be reset before this
    // test ends.
    SetAppIniFile(&ini);
    const QString file = dir.filePath(QStringLiteral("invoice.csv"));
    // Only the existence of the file matters, as the reader below is replaced and never opens it.
    ASSERT_TRUE(WriteFile(file, "x"));

    // A reference to the services shared by the whole program. The handlers set below capture
    // locals of this test and must not outlive it.
    TImportVariantServices& s = ImportVariantServices();
    s.ReadTable = [&](const QString& name, const QString& variant, TClientDataSet& t) {
        EXPECT_EQ(name, file);
        if (variant != QStringLiteral("Пульс")) return false;
        FillTable(t);
        return true;
    };
    // The map is filled even for an unknown variant, so the refusal has to come from the returned
    // false and not from an empty map.
    s.LoadMap = [](const QString& variant, QStringList& map) {
        map = kMap;
        return variant == QStringLiteral("Пульс");
    };

    TClientDataSet rows;
    CreateImportRowSet(rows);
    rows.AppendRecord({});
    LoadInvoiceByVariant(rows, QStringLiteral("Пульс"), 42, file);
    // One row was there and the table adds two.
    EXPECT_EQ(rows.RecordCount(), 3);  // appended to the row already there
    EXPECT_EQ(ini.ReadString(QStringLiteral("invoiceloader"), QStringLiteral("varname_42"), QString()), QStringLiteral("Пульс"));

    // The missing file is refused before the table is read: the reader would otherwise report a
    // name different from the one it expects.
    EXPECT_EQ(Message([&] { LoadInvoiceByVariant(rows, QStringLiteral("Пульс"), 42, file + QStringLiteral(".нет")); }),
              QStringLiteral("Файл ") + file + QStringLiteral(".нет не найден"));
    EXPECT_EQ(Message([&] { LoadInvoiceByVariant(rows, QStringLiteral("Другой"), 42, file); }),
              QStringLiteral("Не могу загрузить накладную из файла настроек: Другой"));
    // This reader accepts any variant, so the same call now gets past reading and fails at the map
    // instead.
    s.ReadTable = [](const QString&, const QString&, TClientDataSet& t) {
        FillTable(t);
        return true;
    };
    EXPECT_EQ(Message([&] { LoadInvoiceByVariant(rows, QStringLiteral("Другой"), 42, file); }),
              QStringLiteral("Не могу скопировать набор параметров из файла: Другой"));
    // None of the three refused calls left a row behind.
    EXPECT_EQ(rows.RecordCount(), 3);
    // Puts the default services back, which drops the handlers and their references to locals.
    s = TImportVariantServices();
    SetAppIniFile(nullptr);
}
