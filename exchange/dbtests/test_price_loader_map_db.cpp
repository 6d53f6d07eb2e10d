// The price-list loader by saved column maps, the dialogs and the header's
// own setting: map variants in the local folder and the file catalogue,
// the dialogs answered by the test (the 33 captions offered, the filter,
// the variant remembered per list, cancel), the refusals with their texts,
// a loading script named by the header (resolved only in the scripts
// folder) and a map file read back by Python's configparser.
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/TableReader.h"
#include "datamodule/FileCatalog.h"
#include "docs_common/dbtests/DocsDbFixture.h"
#include "exchange/PriceLoader.h"
#include "exchange/PriceLoaderMap.h"
#include "exchange/PriceLoaderScript.h"
#include "exchange/gui/PriceLoaderDialogs.h"
#include "gridviews/TableCopy.h"
#include "gridviews/TableReader.h"
#include "scripting/CoreModules.h"
#include "scripting/MyFastScript.h"
#include "exchange/dbtests/PriceLoaderTesting.h"
#include "core/tests/TestEvents.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// A tab-separated reading variant and its column map.
QString VariantText(const QStringList& Fields)
{
    // [FIELDS] has to come last, because the "caption=column" lines are simply appended after it.
    // An empty list leaves an empty section.
    return QStringLiteral("[common]\ndriver=5\ndecode=1\n[txt]\ncheck_tab=1\n[FIELDS]\n") + Fields.join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}

// Runs loads that take their column names from a saved map, from the dialogs or from the header's
// import_filename, with test hooks in place of windows. Two headers of one supplier, 911 and 912,
// serve the whole suite, so SetUp empties their rows and settings before each test. The hooks
// write what they were shown into warnings, hints and asked, and a test compares these lists along
// with the stored rows.
class PriceLoaderMapTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        // The base goes first, because the folder s_dir and the database behind Exec are used
        // right after it.
        DocsDmTest::SetUpTestSuite();
        // The application name points into the suite's own folder, which keeps its files apart
        // from those of an installed program.
        SetAppFileName(s_dir->filePath(QStringLiteral("orvcash")));
        InstallTableReader();
        RegisterPriceLoaderScripts();
        RegisterScriptFunctionModules();  // the script classes a loading script uses
        Exec(U("insert into orgs (id, name, is_in_orgs) values (901, 'Поставщик карт', 1)"));
        Exec(U("insert into prices_headers (id, id_orgs) values (911, 901)"));
        Exec(U("insert into prices_headers (id, id_orgs) values (912, 901)"));
    }
    static void TearDownTestSuite()
    {
        // The dialog hooks are global and hold pointers to a finished test object, so they must
        // not outlive the suite.
        PriceLoaderDialogs() = TPriceLoaderDialogs();
        SetAppFileName(QString());
        DocsDmTest::TearDownTestSuite();
    }

protected:
    // The standard dialogs are installed first and single hooks replaced afterwards; the other way
    // round the installation could put its own back.
    void SetUp() override
    {
        Exec(QStringLiteral("delete from prices_rows"));
        Exec(QStringLiteral("update prices_headers set import_filename = null"));
        InstallPriceLoaderDialogs();
        TPriceLoaderDialogs& d = PriceLoaderDialogs();
        // Stored as "caption|message", so one string comparison covers both.
        d.Warning = [this](const QString& M, const QString& C) { warnings << C + QStringLiteral("|") + M; };
        // Answers with openAnswer, where an empty string stands for a cancelled dialog.
        d.OpenFile = [this](const QString& Title, const QString& Start) {
            asked << Title + QStringLiteral("|") + Start;
            return openAnswer;
        };
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Header + QStringLiteral("|") + Msg;
            return nullptr;
        });
    }
    // The handler captures this test object, which is destroyed right after TearDown.
    void TearDown() override { SetHintHandler(nullptr); }

    // Text files as suppliers send them: in the ANSI code page.
    QString File(const QString& Name, const QString& Text)
    {
        // An existing file of that name is overwritten. The file closes when f goes out of scope,
        // so the text is on disk before a loader opens it. A name with a subfolder needs that
        // folder to exist already.
        const QString path = s_dir->filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(StringToAnsi(Text));
        return path;
    }
    QString PriceFile()
    {
        // The warehouse column serves the filter test, and one of its values holds an apostrophe,
        // which a filter expression has to quote correctly.
        return File(QStringLiteral("price.txt"), U("Код\tНаименование\tЦена\tСклад\n"
                                                   "A1\tАнальгин таб 500мг N10\t12,50\tМосква\n"
                                                   "A2\tАспирин таб 100мг N20\t80\tО'Нил\n"
                                                   "A3\tБинт стерильный 7х14\t35\tМосква\n"));
    }
    // ID 0 gives a loader without a price list, which the refusal tests rely on.
    std::unique_ptr<TPriceLoader> Loader(int64_t Header)
    {
        auto l = std::make_unique<TPriceLoader>(DB());
        l->ShowWait = false;
        l->SetID_Price(Header);
        return l;
    }
    static int64_t Rows(int64_t Header)
    {
        return DM()->QueryValue(QStringLiteral("select count(*) from prices_rows where id_prices_headers = :h"), {Variant(Header)})
            .ToInt64();
    }
    // Puts the list into one string, "name price" joined by semicolons. The cast fixes two
    // decimals, so a price of 80 reads as 80.00.
    static QString Names(int64_t Header)
    {
        QStringList out;
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select name_original || ' ' || cast(price as numeric(18,2)) from prices_rows "
                                "where id_prices_headers = :h order by code"));
        q.SetParam(0, Variant(Header));
        for (q.ExecQuery(); !q.Eof(); q.Next()) out << q.FieldValue(0).ToString();
        tr.Commit();
        return out.join(QLatin1Char(';'));
    }
    // Returns the text of the exception, or an empty string when the call went through.
    template <class F>
    static QString Error(F Fn)
    {
        try {
            Fn();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
    // The test framework builds a new fixture object for each test, so these lists start empty.
    QStringList warnings, hints, asked;
    QString openAnswer;
};

TEST_F(PriceLoaderMapTest, MapVariantLoadsWithOnlyItsNames)
{
    // The blanks around the price column are deliberate: the loader must trim them before it looks
    // for the column.
    SaveTableCopyVariantText(VariantText({U("Уникальный код прайс-листа=Код"), U("Наименование товара=Наименование"),
                                          U("Цена с НДС в т.ч.= Цена ")}),
                             QStringLiteral("supplier"), tsLocal);
    auto l = Loader(911);
    // Fills the fields with default names first, so the empty ones checked below show that the map
    // has replaced the defaults and not just added to them.
    l->InitFieldsToDefault();
    l->Field_price_without_nds = QStringLiteral("kept");
    l->Field_price_first_with_nds = QStringLiteral("first_nds");
    l->LoadFromMapFile(PriceFile(), QStringLiteral("supplier"));
    EXPECT_EQ(Names(911), U("Анальгин таб 500мг N10 12.50;Аспирин таб 100мг N20 80.00;Бинт стерильный 7х14 35.00"));
    EXPECT_EQ(l->ResultCntAdd(), 3);
    // The part before the bar is the hint's header, here a single blank.
    EXPECT_EQ(hints.value(0), U(" |Процедура приема файла прошла успешно."));
    EXPECT_EQ(l->Field_Price(), U("Цена"));  // trimmed
    EXPECT_EQ(l->Field_Code, U("Код"));
    EXPECT_TRUE(l->Field_NDS.isEmpty());
    EXPECT_TRUE(l->Field_Name_producer.isEmpty());
    EXPECT_TRUE(l->Field_Quantity().isEmpty());
    EXPECT_TRUE(l->Field_Price_first.isEmpty());
    // The two names a mapped price and an unmapped producer's price keep.
    EXPECT_EQ(l->Field_price_without_nds, QStringLiteral("kept"));
    // Each alternative price gives way only when its main price is missing from the map. The sale
    // price is mapped, so price_without_nds keeps its value; the producer's price is not, so
    // price_first_with_nds is overwritten.
    EXPECT_EQ(l->Field_price_first_with_nds, QString());  // price_first unmapped: set from the (empty) map
    // A successful load stores the variant's name under the ID of the list, where the next dialog
    // load looks for its preselection.
    EXPECT_EQ(ini()->ReadString(QStringLiteral("pricesloader"), QStringLiteral("VarName_911"), QString()), QStringLiteral("supplier"));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(PriceLoaderMapTest, VariantInTheCatalogueAndProducersPriceKept)
{
    TDBFiles files(dm()->GetFibDB());
    // A global pointer to a local object, so it has to be reset before this test returns.
    SetTab2TabDBFiles(&files);
    // One file column may feed two fields: Цена serves as the sale price and as the producer's
    // price.
    SaveTableCopyVariantText(VariantText({U("Наименование товара=Наименование"), U("Цена с НДС в т.ч.=Цена"),
                                          U("Цена производителя без НДС=Цена")}),
                             U("Поставщик"), tsDatabase);
    auto l = Loader(912);
    l->Field_price_first_with_nds = QStringLiteral("kept");
    // The variant was saved under its bare name; the ending -(база) tells the loader to look in
    // the file catalogue.
    l->LoadFromMapFile(PriceFile(), U("Поставщик -(база)"));
    SetTab2TabDBFiles(nullptr);
    EXPECT_EQ(Rows(912), 3);
    EXPECT_EQ(l->Field_Price_first, U("Цена"));
    EXPECT_EQ(l->Field_price_first_with_nds, QStringLiteral("kept"));
    // Read with a key in lower case, unlike the test above, so the lookup must ignore case.
    EXPECT_EQ(ini()->ReadString(QStringLiteral("pricesloader"), QStringLiteral("varname_912"), QString()), U("Поставщик -(база)"));
}

TEST_F(PriceLoaderMapTest, RefusalsWriteNothing)
{
    const QString file = PriceFile();
    // A price without VAT is not enough by itself: the rate is missing, so the full price cannot
    // be worked out.
    SaveTableCopyVariantText(VariantText({U("Наименование товара=Наименование"), U("Цена без НДС (альт.)=Цена")}),
                             QStringLiteral("no_nds"), tsLocal);
    SaveTableCopyVariantText(VariantText({U("Цена с НДС в т.ч.=Цена")}), QStringLiteral("no_name"), tsLocal);
    // A variant whose driver does not suit the text file, so the failure comes while reading and
    // not from the map.
    SaveTableCopyVariantText(QStringLiteral("[common]\ndriver=10\n[FIELDS]\n") + U("Наименование товара=Наименование\n"),
                             QStringLiteral("dbf"), tsLocal);
    auto l = Loader(911);
    // The calls capture the locals by reference and run in the loop below. SetUp has cleared
    // import_filename, which is why the loads relying on the header find no file named there.
    const struct {
        std::function<void()> Call;
        QString Message;
    } cases[] = {
        {[&] { l->LoadFromMapFile(file, QStringLiteral("no_nds")); },
         U("Не указано поле 'Цена с НДС в т.ч.' или 'Цена без НДС (альт.)' и 'Ставка НДС'")},
        {[&] { l->LoadFromMapFile(file, QStringLiteral("no_name")); }, U("Не указано поле 'Наименование товара'")},
        {[&] { l->LoadFromMapFile(file + QStringLiteral(".нет"), QStringLiteral("no_nds")); },
         U("Файл ") + file + U(".нет не найден")},
        // A variant that is not stored cannot read the file.
        {[&] { l->LoadFromMapFile(file, QStringLiteral("нет_такого")); },
         U("Не могу загрузить прайс из файла настроек: нет_такого")},
        {[&] { l->LoadFromPriceSettings(file); }, U("Файл автоматического импорта не указан в заголовке прайс-листа")},
        {[&] { l->LoadFromScript(); }, U("Файл автоматического импорта не указан в заголовке прайс-листа")},
        {[&] {
             auto z = Loader(0);
             z->LoadFromPriceSettings(file);
         },
         U("Не найден прайс под кодом 0")},
        {[&] {
             auto z = Loader(0);
             // The script does not exist either, yet the message is about the price list, so the
             // header is checked before the script is looked up.
             z->LoadFromScript(QStringLiteral("x.pas"));
         },
         U("Не найден прайс под кодом 0")},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.Call).toStdString(), c.Message.toStdString());
    // Only the beginning is compared, since the reader's own text may follow.
    EXPECT_TRUE(Error([&] { l->LoadFromMapFile(file, QStringLiteral("dbf")); })
                    .startsWith(U("Не могу загрузить прайс из файла настроек: dbf")));
    EXPECT_EQ(Rows(911), 0);
    // The success hint must not appear after a refusal.
    EXPECT_TRUE(hints.isEmpty());
}

TEST_F(PriceLoaderMapTest, DialogsMapFilterRememberAndCancel)
{
    const QString file = PriceFile();
    TPriceLoaderDialogs& d = PriceLoaderDialogs();
    // The hooks below capture these locals by reference, so the test changes the answers by
    // assigning to them, without installing the hooks again.
    QStringList readTags, variantsOffered, targets;
    bool cancelRead = false, cancelMap = false;
    QString filterField = U("Склад"), filterValue = U("О'Нил");
    // The tab-separated file, as "Прием файла" reads it.
    auto readFile = [&](TClientDataSet* T) {
        // The same driver and tab setting that VariantText writes, given directly because no saved
        // variant is involved.
        TReadTableSettings s;
        s.Driver = 5;
        s.CheckTab = true;
        return ReadTableByVariant(T, file, QString(), s);
    };
    d.ReadTable = [&](TClientDataSet* T, const QString& Tag, QString& V) {
        readTags << Tag + QStringLiteral("|") + V;
        // Returning false is how the hook reports a cancelled dialog.
        if (cancelRead || !readFile(T)) return false;
        V = QStringLiteral("reading");
        return true;
    };
    d.MapColumns = [&](TDataSet*, const QStringList& Targets, QStringList& Mapping, QString& V, QString& FV,
                       QString& FF) {
        targets = Targets;
        // Recorded before V is overwritten, so the list shows what the loader offered and not what
        // the test answered.
        variantsOffered << V;
        if (cancelMap) return false;
        // The pairs name the loader's fields on the left, while a saved map uses the Russian
        // captions there.
        Mapping = QStringList{QStringLiteral("code=Код"), U("name_goods=Наименование"), U("price=Цена")};
        V = U("Ручная карта -(общ)");
        FV = filterValue;
        FF = filterField;
        return true;
    };
    // No price list: only the warning.
    Loader(0)->LoadFromDialog();
    EXPECT_EQ(warnings, QStringList{U("!|Необходимо указать ID прайс-листа")});
    // The missing price list is noticed before any dialog opens.
    EXPECT_TRUE(readTags.isEmpty());

    auto l = Loader(911);
    l->LoadFromDialog();
    // The tag carries the ID of the list, so each list has its own reading settings. No variant is
    // proposed at first.
    EXPECT_EQ(readTags.value(0), QStringLiteral("priceloader_911|"));
    // Fatal on purpose: the lines below index into the list.
    ASSERT_EQ(targets.size(), 33);
    EXPECT_EQ(targets.first(), U("code=Уникальный код прайс-листа"));
    EXPECT_EQ(targets[14], U("price_first_with_nds=Цена производителя c НДС (альт.)"));
    EXPECT_TRUE(targets[14].contains(QStringLiteral(" c "))); // Latin c
    EXPECT_EQ(targets.last(), U("mnn=МНН"));
    EXPECT_EQ(variantsOffered.value(0), QStringLiteral("reading"));  // the reading dialog's variant
    EXPECT_EQ(Names(911), U("Аспирин таб 100мг N20 80.00"));         // only O'Нил's row
    // The mapping dialog's variant is the one remembered, not the "reading" returned by the first
    // dialog.
    EXPECT_EQ(ini()->ReadString(QStringLiteral("pricesloader"), QStringLiteral("VarName_911"), QString()),
              U("Ручная карта -(общ)"));

    // The next dialog load of the list: the reading dialog gets no variant,
    // so the remembered one is preselected in the mapping dialog.
    d.ReadTable = [&](TClientDataSet* T, const QString& Tag, QString& V) {
        readTags << Tag + QStringLiteral("|") + V;
        // V stays as it came, empty, which makes the loader fall back on the remembered variant.
        return !cancelRead && readFile(T);
    };
    // With no filter column the filter value, still set, has no effect and all three rows load.
    filterField.clear();
    l->LoadFromDialog();
    EXPECT_EQ(variantsOffered.value(1), U("Ручная карта -(общ)"));
    EXPECT_EQ(Rows(911), 3);

    // Cancel in either dialog ends quietly and writes nothing.
    Exec(QStringLiteral("delete from prices_rows"));
    // The two successful loads above left their hints, which would hide whether a cancelled one
    // adds any.
    hints.clear();
    cancelMap = true;
    // First the mapping is cancelled after the file has been read, then the reading itself, so
    // both exits are covered.
    l->LoadFromDialog();
    cancelMap = false;
    cancelRead = true;
    l->LoadFromDialog();
    cancelRead = false;
    EXPECT_EQ(Rows(911), 0);
    EXPECT_TRUE(hints.isEmpty());

    // A filter column the table does not have is refused before filtering.
    filterField = QStringLiteral("Нет");
    EXPECT_EQ(Error([&] { l->LoadFromDialog(); }), U("Не найдено поле Нет"));
    EXPECT_EQ(Rows(911), 0);
}

TEST_F(PriceLoaderMapTest, QuerySourceFileNameRemembersTheFolder)
{
    auto l = Loader(911);
    openAnswer = PriceFile();
    EXPECT_EQ(l->QuerySourceFileName(), openAnswer);
    // The folder is stored with a slash at the end.
    const QString folder = QFileInfo(openAnswer).absolutePath() + QLatin1Char('/');
    // This setting lives in the section priceloader, while the variant names are kept in
    // pricesloader.
    EXPECT_EQ(ini()->ReadString(QStringLiteral("priceloader"), QStringLiteral("initialdir911"), QString()), folder);
    openAnswer.clear();
    EXPECT_EQ(l->QuerySourceFileName(), QString());
    // The second call opens in the folder of the file chosen in the first one, and cancelling it
    // returns an empty name.
    EXPECT_EQ(asked.value(1), U("Укажите файл прайс-листа|") + folder);
    // Settings without a file chosen end quietly.
    Exec(QStringLiteral("update prices_headers set import_filename = 'supplier' where id = 911"));
    // No file is passed, so the loader asks for one, and openAnswer is still empty.
    l->LoadFromPriceSettings();
    EXPECT_EQ(Rows(911), 0);
}

TEST_F(PriceLoaderMapTest, HeaderNamesMapOrScript)
{
    // File() does not create folders, so this one has to exist before the scripts are written.
    QDir(s_dir->path()).mkpath(QStringLiteral("scripts"));
    const QString scripts = s_dir->filePath(QStringLiteral("scripts"));
    SetScriptSearchPath(scripts + QLatin1Char('/'));
    // The loader gives the script itself as SelfLoader and the data file as Filename. The loop
    // starts at 1 to skip the heading, so the four lines of the price file make three rows.
    File(QStringLiteral("scripts/fill_price.pas"),
         U("var t: TClientDataSet; sl: TStringList; i: integer;\n"
           "begin\n"
           "  SelfLoader.ClearFields;\n"
           "  SelfLoader.Field_Name_GOODS := 'name_goods'; SelfLoader.Field_Price := 'price';\n"
           "  SelfLoader.InitImportCDS;\n"
           "  t := SelfLoader.ImportCDS;\n"
           "  sl := TStringList.Create; sl.LoadFromFile(Filename);\n"
           "  for i := 1 to sl.Count - 1 do begin\n"
           "    t.Append; t.FieldByName('name_goods').AsString := 'Скрипт ' + IntToStr(i); t.FieldByName('price').AsString := '5'; t.Post;\n"
           "  end;\n"
           "  sl.Free;\n"
           "end.\n"));
    File(QStringLiteral("scripts/broken.pas"), QStringLiteral("begin\n  x := ;\nend.\n"));
    const QString file = PriceFile();
    auto l = Loader(911);
    // The .pas ending makes the loader run a script instead of looking for a map.
    Exec(QStringLiteral("update prices_headers set import_filename = 'fill_price.pas' where id = 911"));
    l->LoadFromPriceSettings(file);
    EXPECT_EQ(Names(911), U("Скрипт 1 5.00;Скрипт 2 5.00;Скрипт 3 5.00"));
    // Emptied so that the three rows counted next can only come from the second call.
    Exec(QStringLiteral("delete from prices_rows"));
    // An empty script name means the one in the header.
    l->LoadFromScript(QString(), file);
    EXPECT_EQ(Rows(911), 3);
    EXPECT_EQ(Error([&] { l->LoadFromScript(QString(), file + QStringLiteral(".нет")); }),
              U("Файл ") + file + U(".нет не найден"));

    // A header may name only scripts of the scripts folder or the catalogue.
    const QString outside = File(QStringLiteral("outside.pas"), QStringLiteral("begin end."));
    // Tries an absolute path and a path that climbs out of the folder. The file itself exists, so
    // the refusal is about where it lies, not about a missing file.
    for (const QString& name : {outside, QStringLiteral("../outside.pas")}) {
        Exec(QStringLiteral("update prices_headers set import_filename = '%1' where id = 911").arg(name));
        EXPECT_EQ(Error([&] { l->LoadFromPriceSettings(file); }), U("Файл автоматического импорта указан неверно: ") + name);
        // Both entry points must apply the same rule to the header's name.
        EXPECT_EQ(Error([&] { l->LoadFromScript(); }), U("Файл автоматического импорта указан неверно: ") + name);
    }
    // The runner's text for a script that does not compile.
    Exec(QStringLiteral("update prices_headers set import_filename = 'broken.pas' where id = 911"));
    EXPECT_TRUE(Error([&] { l->LoadFromScript(); }).startsWith(U("Ошибка : ")));

    // Anything else is a map variant name.
    Exec(QStringLiteral("delete from prices_rows"));
    SaveTableCopyVariantText(VariantText({U("Наименование товара=Наименование"), U("Цена с НДС в т.ч.=Цена")}),
                             QStringLiteral("by_header"), tsLocal);
    Exec(QStringLiteral("update prices_headers set import_filename = 'by_header' where id = 911"));
    // The same call as for the script above; only the name in the header now leads to a map.
    l->LoadFromPriceSettings(file);
    EXPECT_EQ(Rows(911), 3);
    // The search path is global and would otherwise carry over into later tests.
    SetScriptSearchPath(QString());
}

// A map saved as the mapping dialog saves it, read by Python's configparser.
TEST_F(PriceLoaderMapTest, SavedMapReadByConfigparser)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "no python3";
    // The first save creates the variant with its reading settings, the second replaces only the
    // columns. The driver must still be 5 afterwards, which the Python output confirms.
    SaveTableCopyVariantText(VariantText({}), QStringLiteral("py"), tsLocal);
    SaveTableCopyVariant({U("Наименование товара=Наименование"), U("Цена производителя c НДС (альт.)=Цена")},
                         QStringLiteral("py"), tsLocal);
    TTestProcess p;
    // Interpolation is off so that a percent sign stays plain text, and optionxform=str stops
    // configparser from turning the captions into lower case.
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import configparser,sys\n"
                                    "c=configparser.ConfigParser(interpolation=None)\n"
                                    "c.optionxform=str\n"
                                    "c.read(sys.argv[1],encoding='cp1251')\n"
                                    "print(c['common']['driver'])\n"
                                    "for k,v in c['FIELDS'].items(): print(k+'='+v)\n"),
                     GetTab2TabDir() + QStringLiteral("py.ini")});
    ASSERT_TRUE(p.waitForFinished(kTestEventWaitMs));
    // The driver comes first, then the pairs in the order in which they were saved.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("5"), U("Наименование товара=Наименование"), U("Цена производителя c НДС (альт.)=Цена")}))
        << p.readAllStandardError().toStdString();
    // And the loader maps those captions.
    QStringList fields;
    ASSERT_TRUE(PriceLoaderDialogs().LoadVariant(QStringLiteral("py"), fields));
    auto l = Loader(911);
    // A name set beforehand must not stand in for a price the map lacks.
    l->Field_price_without_nds = QStringLiteral("x");
    // The complaint is about the price and not about the goods name, so the name caption was
    // recognised. A producer's price does not count as the sale price.
    EXPECT_EQ(Error([&] { l->LoadFromMapFile(PriceFile(), QStringLiteral("py")); }),
              U("Не указано поле 'Цена с НДС в т.ч.' или 'Цена без НДС (альт.)' и 'Ставка НДС'"));
}
}  // namespace
