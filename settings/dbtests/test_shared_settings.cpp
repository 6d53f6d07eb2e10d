/*
 * Tests the shared settings kept in the INI table, and the database variables, against a real test
 * database. The fixture empties the tables before each test; most tests then write through one
 * route and check through another, such as a typed accessor against the raw key, an SQL count or a
 * second connection. Since the settings object caches what it reads, several checks depend on
 * whether a value comes from the cache or from the table.
 */
#include "core/DateTime.h"
#include "core/StringList.h"
#include "core/VarUtils.h"
#include "db/testing/DbTestFixture.h"
#include "settings/AppIniFile.h"
#include "settings/DbVars.h"
#include "settings/MyDBIniFile.h"

#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace {
// Gives each setting a value that stands out from its default, and adds the index i to the numeric
// ones so that two settings sharing a key by mistake would show up.
Variant sampleValue(const TSettingDef& d, int i)
{
    switch (d.Type) {
    case TSettingType::Bool: return Variant(!SettingAsBool(d.Default));
    case TSettingType::Int: return Variant(2000 + i);
    case TSettingType::Int64:
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour through
    // floating point would change it.
    case TSettingType::FloatId: return Variant(int64_t(9007199254740993LL) + i);
    case TSettingType::Float: return Variant(7.25 + i);
    case TSettingType::Str:
    case TSettingType::Secret: return Variant(QStringLiteral("Значение %1").arg(QString::fromLatin1(d.Prop)));
    // The three colour bytes differ, so a swapped byte order would be noticed.
    case TSettingType::Color: return SettingToVariant(TColor(0x00ABCDEF));
    case TSettingType::Time: return Variant(0.75);
    case TSettingType::Date: return Variant(double(EncodeDate(2025, 2, 28)));
    case TSettingType::Char: return Variant(QStringLiteral("#"));
    }
    return Variant();
}

// Converts both sides to the setting's own type before comparing, because a value read back need
// not have the same Variant type as the one written.
bool sameValue(const TSettingDef& d, const Variant& a, const Variant& b)
{
    switch (d.Type) {
    case TSettingType::Bool: return SettingAsBool(a) == SettingAsBool(b);
    case TSettingType::Int: return SettingAsInt(a) == SettingAsInt(b);
    case TSettingType::Int64:
    case TSettingType::FloatId: return SettingAsInt64(a) == SettingAsInt64(b);
    case TSettingType::Float:
    case TSettingType::Time:
    // For a time or date the tolerance of 1e-9 day is about 0.09 milliseconds.
    case TSettingType::Date: return qAbs(SettingAsFloat(a) - SettingAsFloat(b)) < 1e-9;
    case TSettingType::Color: return SettingAsColor(a) == SettingAsColor(b);
    default: return SettingAsStr(a) == SettingAsStr(b);
    }
}

// Returns the first field of the first row, so it serves for a record version as well as for a
// count. Each call runs in a new transaction and so does not look at the table through an older
// snapshot.
int64_t count(TFbDatabase* db, const QString& sql)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const int64_t n = AsInt64(q.FieldValue(0));
    q.Close();
    tr.Commit();
    return n;
}

class SharedSettings : public DbTest {
protected:
    void SetUp() override
    {
        Exec("delete from INI");
        Exec("delete from DB_VARS_EXTENDED");
        m_local = std::make_unique<TAppIniFile>(m_dir.filePath("local.ini"));
    }
    // Declared before m_local, so it is destroyed after it: the directory still exists while the
    // local settings object is being torn down.
    QTemporaryDir m_dir;
    std::unique_ptr<TAppIniFile> m_local;
};
}  // namespace

TEST_F(SharedSettings, EverySharedSettingReadsItsDefaultAndRoundTripsInTableIni)
{
    const auto& list = SharedSettingsCatalog();
    for (TDBEngineType engine : {enFibPlus, enUIB}) {
        // The previous engine's pass left sample values behind, which would make the check of the
        // defaults fail.
        Exec("delete from INI");
        {
            TMyDBIniFile ini(DB(), engine);
            ini.SetLocalIni(m_local.get());
            for (const TSettingDef& d : list) {
                const Variant v = ini.GetProperty(d.PropName());
                EXPECT_TRUE(sameValue(d, v, d.Default)) << d.Prop << " read " << SettingAsStr(v).toStdString();
            }
            // Writing starts only after all defaults have been read, because some defaults are
            // taken from other settings and would change once those are written.
            for (int i = 0; i < int(list.size()); ++i) ini.SetProperty(list[size_t(i)].PropName(), sampleValue(list[size_t(i)], i));
        }
        // Another workstation reads what this one wrote.
        auto other = NewConnection();
        // A new object on a second connection starts with nothing cached, so these values have to
        // come from the table.
        TMyDBIniFile ini(other.get(), engine);
        ini.SetLocalIni(m_local.get());
        for (int i = 0; i < int(list.size()); ++i) {
            const TSettingDef& d = list[size_t(i)];
            const Variant v = ini.GetProperty(d.PropName());
            EXPECT_TRUE(sameValue(d, v, sampleValue(d, i))) << d.Prop << " read " << SettingAsStr(v).toStdString();
        }
    }
}

TEST_F(SharedSettings, KeysAreUpperCasedAndEqualWritesChangeNoRow)
{
    TFIBDBIniFile ini(DB(), "ini");
    ini.WriteString("common", "x", "1");
    EXPECT_EQ(ini.ReadString("COMMON", "X", ""), "1");
    EXPECT_EQ(count(DB(), "select count(*) from INI where FSECTION = 'COMMON' and IDENT = 'X'"), 1);
    // Firebird's rdb$record_version names the transaction that last wrote the row, so an unchanged
    // number shows that no update took place, which comparing the value could not show.
    const int64_t version = count(DB(), "select rdb$record_version from INI where IDENT = 'X'");
    ini.WriteString("Common", "X", "1");  // the same value: the row is left alone
    EXPECT_EQ(count(DB(), "select rdb$record_version from INI where IDENT = 'X'"), version);
    ini.WriteString("common", "X", "2");
    EXPECT_NE(count(DB(), "select rdb$record_version from INI where IDENT = 'X'"), version);
    ini.WriteString("common", "y", "3");
    // "x" and "X" share one row; "y" adds the second.
    EXPECT_EQ(count(DB(), "select count(*) from INI"), 2);

    TStringList sections;
    ini.WriteString("Другой раздел", "k", "v");
    ini.ReadSections(sections);
    QStringList names;
    for (int i = 0; i < sections.Count(); ++i) names << sections[i];
    // Sorted because the test does not rely on the order in which sections are returned.
    names.sort();
    // Section names in Cyrillic are upper-cased as well, not only Latin ones.
    EXPECT_EQ(names, (QStringList{"COMMON", "ДРУГОЙ РАЗДЕЛ"}));
    TStringList values;
    ini.ReadSectionValues("common", values);
    EXPECT_EQ(values.Count(), 2);
    EXPECT_EQ(values.Values("X"), "2");
    ini.DeleteKey("common", "x");
    EXPECT_EQ(ini.ReadString("common", "x", "gone"), "gone");
    ini.EraseSection("COMMON");
    // Three rows existed: X, Y and the K of the other section. DeleteKey took X and EraseSection
    // took Y, so K is left.
    EXPECT_EQ(count(DB(), "select count(*) from INI"), 1);
}

TEST_F(SharedSettings, ReadsAreCachedUntilIniUpdated)
{
    TMyDBIniFile ini(DB());
    auto* store = static_cast<TFbDBIniFileBase*>(ini.FIniFile());
    EXPECT_EQ(ini.ReadString("common", "absent", "d1"), "d1");
    EXPECT_EQ(ini.ReadString("common", "absent", "d2"), "d2");
    // One read for two calls means that the absence itself is cached, while the default is not:
    // the second call still got its own "d2".
    EXPECT_EQ(store->DBReads(), 1);
    // Also puts the value in the cache, which the check for a still unchanged 2 further down
    // needs.
    EXPECT_EQ(ini.CenaDigits(), 2);

    // Another workstation changes a value: seen after the event clears the cache.
    auto other = NewConnection();
    TFbEvents events(DB());
    events.Events << "ini updated";
    QStringList got;
    events.OnEvent = [&](const QString& name, int) { got << name; ini.OnDatabaseEvent(name); };
    // Listening has to begin before the other workstation writes, or its notification could be
    // missed.
    events.Start();
    {
        TMyDBIniFile second(other.get());
        // The test posts no event itself, so this write alone has to bring about the "ini updated"
        // notification.
        second.SetCenaDigits(4);
    }
    EXPECT_EQ(ini.CenaDigits(), 2);  // still the cached value
    // Waits in up to 50 rounds and stops at the first event; the handler fills got and clears the
    // cache in the same call.
    for (int i = 0; i < 50 && got.isEmpty(); ++i) events.WaitFor(100);
    // Asserted rather than expected, since without an event the cache is not cleared and the next
    // check would say nothing.
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(ini.CenaDigits(), 4);
    events.Stop();
}

TEST_F(SharedSettings, ComputedDefaultsAndLegacyKeys)
{
    TMyDBIniFile ini(DB());
    ini.SetLocalIni(m_local.get());

    // Legacy sleep keys move when positive and go in any case.
    ini.WriteString("out_orgs_contracts", "default_days_sleep", "5");
    ini.WriteString("out_orgs_contracts", "max_count_sleep", "0");
    ini.WriteString("out_orgs_contracts", "max_days_sleep", "abc");
    // Reading is what moves the old key: 5 is positive and is carried over, while "0" and "abc"
    // are dropped and give -1.
    EXPECT_EQ(ini.OutOrgsContractsDefaultDaysSleep(), 5);
    EXPECT_EQ(ini.OutOrgsContractsMaxCountSleep(), -1);
    EXPECT_EQ(ini.OutOrgsContractsMaxDaysSleep(), -1);
    for (const char* old : {"DEFAULT_DAYS_SLEEP", "MAX_COUNT_SLEEP", "MAX_DAYS_SLEEP"})
        EXPECT_EQ(count(DB(), QStringLiteral("select count(*) from INI where IDENT = '%1'").arg(old)), 0) << old;
    // The moved value lives under the same name with "1" appended.
    EXPECT_EQ(ini.ReadString("out_orgs_contracts", "default_days_sleep1", ""), "5");

    // Barcode prefix from the older "BarCodeInc".
    EXPECT_EQ(ini.PrefixBarCodeGoods(), "");
    // The older key is consulted only while no prefix of its own is stored; after the setter
    // below, "29" wins although "2000" is still there.
    ini.WriteString("common", "BarCodeInc", "2000");
    EXPECT_EQ(ini.PrefixBarCodeGoods(), "2");
    ini.SetPrefixBarCodeGoods("29");
    EXPECT_EQ(ini.PrefixBarCodeGoods(), "29");

    // Defaults taken from another setting; absolute percentages.
    ini.SetMainDiscountPercent(3.5);
    EXPECT_DOUBLE_EQ(ini.MainDiscountPercentIsLiveneed(), 3.5);
    // Until this write the second percentage follows the first; from here on it has its own value.
    ini.SetMainDiscountPercentIsLiveneed(1);
    EXPECT_DOUBLE_EQ(ini.MainDiscountPercentIsLiveneed(), 1);
    // Covers two things at once: a decimal comma is accepted, and the sign is dropped on reading.
    ini.WriteString("common", "SkidkiProcent", "-7,5");
    EXPECT_DOUBLE_EQ(ini.SkidkiProcent(), 7.5);
    // An empty text that is present in the table reads as 0.
    ini.WriteString("common", "SkidkiProcent1IsLiveNeed", "");
    EXPECT_DOUBLE_EQ(ini.SkidkiProcent1IsLiveneed(), 0);

    // Falls back to the local value under the same key.
    m_local->WriteString("integration", "integrationExtdefectscript", "local.pas");
    EXPECT_EQ(ini.IntegrationExtDefectScript(), "local.pas");
    ini.SetIntegrationExtDefectScript("shared.pas");
    EXPECT_EQ(ini.IntegrationExtDefectScript(), "shared.pas");

    // Time of day as decimal text: unreadable text is 0.
    ini.WriteString("egais", "egaismintime", "0,5");
    // "0,5" is noon, half a day, whereas "late" cannot be read as a number.
    ini.WriteString("egais", "egaismaxtime", "late");
    EXPECT_DOUBLE_EQ(ini.EgaisMinTime(), 0.5);
    EXPECT_DOUBLE_EQ(ini.EgaisMaxTime(), 0);
    // A float-held identifier keeps all 64 bits when written.
    ini.SetMainOrg(1234567890123456789LL);
    // At this size neighbouring doubles lie 256 apart, so an odd number like this one survives
    // only if it is never turned into a double.
    EXPECT_EQ(ini.MainOrg(), 1234567890123456789LL);
}

TEST_F(SharedSettings, IndexedAccessors)
{
    TMyDBIniFile ini(DB());
    struct Case { const char* stored; int64_t want; };
    // Blanks around a number are ignored, other text and an empty value give 0, and 2^53 + 1 must
    // come through without rounding.
    for (const Case& c : {Case{" 12 ", 12}, Case{"abc", 0}, Case{"", 0}, Case{"9007199254740993", 9007199254740993LL}}) {
        ini.WriteString("common", "Diskontosnovbn", c.stored);
        // The accessor builds the key from its arguments: "Diskont", then "osnov", then "BN".
        // Letter case does not matter, since keys are upper-cased.
        EXPECT_EQ(ini.DocReasonFor("Diskont", "BN"), c.want) << c.stored;
    }
    EXPECT_EQ(ini.GetDocReasonFor("Main"), 0);
    ini.SetDocReasonReturnFor("Sert", 77);
    EXPECT_EQ(ini.ReadString("common", "Sertosnovreturn", ""), "77");
    EXPECT_EQ(ini.DocReasonReturnFor("SERT"), 77);

    ini.SetDocReasonPercent("VIP", "", -10);
    // Written as -10 and read as 10: this percentage, too, comes back without its sign.
    EXPECT_DOUBLE_EQ(ini.DocReasonPercent("VIP", ""), 10);
    EXPECT_DOUBLE_EQ(ini.DocReasonPercentIsLiveneed("VIP", ""), 10);  // the row's percent
    ini.SetDocReasonPercentIsLiveneed("VIP", "", 4);
    EXPECT_DOUBLE_EQ(ini.DocReasonPercentIsLiveneed("VIP", ""), 4);

    ini.SetTimeMinDiscountFor("Pension", 0.375);
    // 0.375 of a day is 09:00; the maximum was never set and reads as 0.
    EXPECT_DOUBLE_EQ(ini.TimeMinDiscountFor("Pension"), 0.375);
    EXPECT_DOUBLE_EQ(ini.TimeMaxDiscountFor("Pension"), 0);
    ini.SetCashDocReasonBarcodeFor("Default", "BN1", "2200");
    // The first argument goes before "barcode" and the second after it, so swapping them would
    // address a different row.
    EXPECT_EQ(ini.ReadString("common", "cashDefaultbarcodeBN1", ""), "2200");
    EXPECT_FALSE(ini.DisableFixDocReasonFor("Main", ""));
    ini.SetDisableFixDocReasonFor("Main", "", true);
    EXPECT_TRUE(ini.ReadBool("common", "DisableFixOsnForMainOsnov", false));
    ini.SetCashBtnCaption("BN", "Карта");
    EXPECT_EQ(ini.CashBtnCaption("bn"), "Карта");

    ini.SetCashNDSDepartment(20, 2);
    ini.SetCashNDSDepartment(10, 1);
    QList<int> rates = ini.CashNDSDepartmentArr();
    // The order of the returned rates is not part of what is tested.
    std::sort(rates.begin(), rates.end());
    EXPECT_EQ(rates, (QList<int>{10, 20}));
    EXPECT_EQ(ini.GetCashNDSDepartment(20), 2);
    ini.CashNDSDepartmentClear();
    EXPECT_TRUE(ini.CashNDSDepartmentArr().isEmpty());

    // A weekday that was never stored counts as enabled, so the setter is tried with false.
    EXPECT_TRUE(ini.SkidkiDays(3));
    ini.SetSkidkiDays(3, false);
    EXPECT_FALSE(ini.SkidkiDays(3));
    EXPECT_TRUE(ini.FixedDiscountsDays(7));
    EXPECT_TRUE(ini.WayBillsUseCnt(2));
    ini.SetWayBillsGr(2, "01;02");
    EXPECT_EQ(ini.WayBillsGr(2), "01;02");

    // Minus groups: re-read on each access, saved as key = value = entry.
    ini.MinusGroupsList() = QStringList{"01", "0203"};
    ini.SaveMinusGroups();
    // Both entries must be in the table, each with its key equal to its value.
    EXPECT_EQ(count(DB(), "select count(*) from INI where FSECTION = 'MINUSGROUPS' and IDENT = FVALUE"), 2);
    // Entries work as prefixes: "01555" starts with "01" and "020301" with "0203", but "0204"
    // starts with neither.
    EXPECT_TRUE(ini.CodeInMinusGroups("01555"));
    EXPECT_TRUE(ini.CodeInMinusGroups("020301"));
    EXPECT_FALSE(ini.CodeInMinusGroups("0204"));
    ini.WriteString("minusgroups", "99", "99");
    // The row written directly to the table joins the two saved ones without any call to reload
    // the list.
    EXPECT_EQ(ini.MinusGroups().size(), 3);

    // The later of the fixed date and the rolling number of days.
    const TDateTime today = EncodeDate(2025, 3, 10);
    // With neither setting stored there is no limit, shown as date 0.
    EXPECT_EQ(ini.CurrentMinDateSeeDoc(today), 0);
    ini.SetMinDAysSeeDoc(10);
    // Today is counted as one of the ten days: 10 March minus 9 gives 1 March. The fixed date of 5
    // March set next is later and therefore takes over.
    EXPECT_EQ(ini.CurrentMinDateSeeDoc(today), EncodeDate(2025, 3, 1));
    ini.SetMinDateSeeDoc(EncodeDate(2025, 3, 5));
    EXPECT_EQ(ini.CurrentMinDateSeeDoc(today), EncodeDate(2025, 3, 5));

    ini.SetMDLPThumbPrint(5, "AA11");
    EXPECT_EQ(ini.GetMDLPThumbPrint(5), "AA11");

    ini.SetFirstNacenType(1);
    ini.SetIsNDSOut(true);
    ini.SetMaxOutPriceFromRegistryPriority(3);
    // Copies the three settings into the parameters that TaxSummaryParams() returns, which do not
    // belong to the ini object.
    ini.CheckTaxSummaryParams();
    EXPECT_EQ(TaxSummaryParams().FirstNacenType, 1);
    EXPECT_TRUE(TaxSummaryParams().IsNDSOut);
    EXPECT_EQ(TaxSummaryParams().MaxOutPriceFromRegistryPriority, 3);
}

TEST_F(SharedSettings, TableNameIsCheckedAgainstTheMetadata)
{
    // A table name cannot be a bound parameter and has to stand in the SQL text, so both engine
    // classes must refuse, already in the constructor, anything that is not an existing table.
    EXPECT_THROW(TFIBDBIniFile(DB(), "INI where 1=1 --"), EDatabaseError);
    EXPECT_THROW(TUIBDBIniFile(DB(), "NO_SUCH_TABLE"), EDatabaseError);
    // The result carries the name's stored spelling in quotes, ready to be put into a statement.
    EXPECT_EQ(CheckedTableName(DB(), "ini"), "\"INI\"");
}

TEST_F(SharedSettings, WorkerThreadsReadWhileTheGuiThreadWrites)
{
    // One object is shared by all threads. Each reader clears the cache on every pass, so reads
    // keep going back to the database while the main thread writes.
    TMyDBIniFile ini(DB());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                try {
                    const int v = ini.AVGPricesDays();
                    // The writes run from 30 to 30 + 50 = 80. A reader may also run before the
                    // first write, so the setting's default has to lie in this range too.
                    if (v < 30 || v > 80) ++bad;
                    ini.ClearCash();
                } catch (...) {
                    // An exception leaving a thread function would end the whole process, so it is
                    // counted here and reported after the join.
                    ++bad;
                }
            }
        });
    for (int i = 0; i <= 50; ++i) ini.SetAVGPricesDays(30 + i);
    // The readers loop until this is set, so it must come before the joins.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(ini.AVGPricesDays(), 80);
}

TEST_F(SharedSettings, DatabaseVariables)
{
    EXPECT_EQ(AsInteger(GET_DB_VARS(DB(), "cnt_storages")), 1);
    EXPECT_EQ(DbVarsColumn(DB(), "stid"), "STID");
    // A name that was never set gives an empty value rather than an error.
    EXPECT_TRUE(GET_DB_VARS(DB(), "ORGS_IS_STORAGE_NAME").IsEmpty());
    SET_DB_VARS(DB(), "ORGS_IS_STORAGE_NAME", "Склад");
    EXPECT_EQ(AsString(GET_FIB_DB_VARS(DB(), "ORGS_IS_STORAGE_NAME")), "Склад");
    // Setting the same name a second time replaces the first value.
    SET_DB_VARS(DB(), "ORGS_IS_STORAGE_NAME", "Аптека");
    EXPECT_EQ(AsString(GET_DB_VARS(DB(), "ORGS_IS_STORAGE_NAME")), "Аптека");
    SET_DB_VARS(DB(), "DB_FILES_LOGGING", 1);
    EXPECT_EQ(AsInteger(GET_DB_VARS(DB(), "db_files_logging")), 1);
    // SetUp does not empty DB_VARS, so the flag is switched back by hand.
    SET_DB_VARS(DB(), "DB_FILES_LOGGING", 0);
    // A name that is no column is only ever a bound value.
    const QString evil = "STID from DB_VARS; delete from INI --";
    EXPECT_TRUE(GET_DB_VARS(DB(), evil).IsEmpty());
    // The whole text serves as an ordinary variable name: it can be written and read back, and the
    // count below shows DB_VARS still with its single row.
    SET_DB_VARS(DB(), evil, "x");
    EXPECT_EQ(AsString(GET_DB_VARS(DB(), evil)), "x");
    EXPECT_EQ(count(DB(), "select count(*) from DB_VARS"), 1);
}

TEST_F(SharedSettings, ValuesOfTheWrongTypeReadTheirDefaults)
{
    // The rows are inserted by SQL because the typed setters could not produce such values.
    // Sections and keys are in upper case, the form in which the settings object looks them up.
    Exec("insert into INI (FSECTION, IDENT, FVALUE) values ('COMMON', 'CENADIGITS', 'два')");
    Exec("insert into INI (FSECTION, IDENT, FVALUE) values ('COMMON', 'COEFFABCSUMM', 'много')");
    Exec("insert into INI (FSECTION, IDENT, FVALUE) values ('COMMON', 'MINDATESEEDOC', '31.02.2024')");
    Exec("insert into INI (FSECTION, IDENT, FVALUE) values ('UNKNOWN SECTION', 'FOO', 'bar')");
    TMyDBIniFile ini(DB());
    // Each unreadable value gives that setting's own default: 2, 0.3 and no date. 31 February does
    // not exist, so the text fails as a date although it has the right shape.
    EXPECT_EQ(ini.CenaDigits(), 2);
    EXPECT_DOUBLE_EQ(ini.CoeffABCSumm(), 0.3);
    EXPECT_EQ(ini.MinDateSeeDoc(), 0);
    ini.SetCenaDigits(3);
    EXPECT_EQ(ini.CenaDigits(), 3);
    EXPECT_EQ(ini.ReadString("unknown section", "foo", ""), "bar");
    // Still the four inserted rows: reading bad values removed none, and SetCenaDigits replaced
    // its row's text instead of adding a row.
    EXPECT_EQ(count(DB(), "select count(*) from INI"), 4);
}
