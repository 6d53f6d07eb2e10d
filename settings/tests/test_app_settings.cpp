/*
 * Exercises the settings object TAppIniFile against real files in a temporary folder. Most tests
 * write through setters or prepare raw file text, then compare the getters, the bytes on disk or a
 * second object opened on the same path. Two catalogue-driven tests walk the TSettingDef list, so
 * a setting added there is covered without new test code if its type is known to sampleValue and
 * sameValue. Opening a settings file also changes process-wide state such as format settings, the
 * temporary folder and hook handlers, so the AppSettings fixture saves or resets that state around
 * its tests. Handlers have to be installed before the object is built if a test wants to see what
 * loading does.
 */
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/FormatSettings.h"
#include "core/Rational.h"
#include "core/SettingsHooks.h"
#include "core/StringList.h"
#include "settings/AppIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Reads the bytes as they lie on disk, past the settings class, so a test can check what was
// stored rather than what a getter returns.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// WriteOnly truncates, so the content replaces whatever was there. The QFile closes on return,
// which flushes the text before a settings object opens the same path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

// A value of the setting's type that differs from its default.
Variant sampleValue(const TSettingDef& d, int i)
{
    switch (d.Type) {
    case TSettingType::Bool: return Variant(!SettingAsBool(d.Default));
    // The list index goes into the value, so two settings that were mixed up in storage would
    // show: index 0 gives 1000 and index 7 gives 1007.
    case TSettingType::Int: return Variant(1000 + i);
    case TSettingType::Int64:
    // The base is 2^53 + 1. A path through double would round it to 9007199254740992 and fail the
    // comparison.
    case TSettingType::FloatId: return Variant(int64_t(9007199254740993LL) + i);  // beyond a double's exact range
    case TSettingType::Float: return Variant(12.5 + i);
    case TSettingType::Str:
    // Cyrillic letters test the text encoding of the file. The closing slash matters for folder
    // settings such as SharedDir, whose setter appends one: a sample without it would not read
    // back equal.
    case TSettingType::Secret: return Variant(QStringLiteral("/tmp/значение_%1/").arg(QString::fromLatin1(d.Prop)));
    // Odd indexes use a colour with the top bit set, which is negative as a signed 32-bit number.
    // Even ones use a plain colour plus the index, so index 4 gives 0x0012345A.
    case TSettingType::Color: return SettingToVariant(TColor(i % 2 ? 0xFF000005u : 0x00123456u + unsigned(i)));
    case TSettingType::Time: return Variant(0.25);
    case TSettingType::Date: return Variant(double(EncodeDate(2024, 12, 31)));
    case TSettingType::Char: return Variant(QStringLiteral("/"));
    }
    // Reached when Type matches no case. A new setting type needs a case above, or its sample is
    // an empty Variant.
    return Variant();
}

// Converts both sides with the accessor for the setting's type before comparing, so the type that
// either Variant happens to carry does not decide the result.
bool sameValue(const TSettingDef& d, const Variant& a, const Variant& b)
{
    switch (d.Type) {
    case TSettingType::Bool: return SettingAsBool(a) == SettingAsBool(b);
    case TSettingType::Int: return SettingAsInt(a) == SettingAsInt(b);
    case TSettingType::Int64:
    case TSettingType::FloatId: return SettingAsInt64(a) == SettingAsInt64(b);
    case TSettingType::Float:
    case TSettingType::Time:
    // Fractional values pass through text in the file, so a small tolerance replaces exact
    // equality.
    case TSettingType::Date: return qAbs(SettingAsFloat(a) - SettingAsFloat(b)) < 1e-9;
    case TSettingType::Color: return SettingAsColor(a) == SettingAsColor(b);
    // Covers Str, Secret and Char, which compare as text.
    default: return SettingAsStr(a) == SettingAsStr(b);
    }
}

// Keeps the process-wide values the settings change.
class AppSettings : public ::testing::Test {
protected:
    // Runs before the test body, so the values saved here are those from before any settings file
    // was loaded by the test.
    void SetUp() override
    {
        m_fs = FormatSettings();
        m_temp = LocalTempDirSetting();
        m_pow10 = GetPow10AsDecimal();
        // Points the per-user configuration folder into the temporary one, so the registry-style
        // file of the registry test lands there and not among the real settings of whoever runs
        // the tests.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    }
    // Puts back the saved values and drops the hooks, so one test's settings do not leak into the
    // next.
    void TearDown() override
    {
        FormatSettings() = m_fs;
        SetLocalTempDirSetting(m_temp);
        SetPow10AsDecimal(m_pow10);
        // The handlers that tests install capture local variables by reference. Those are gone
        // once the test body returns, so a handler left in place would write to dead memory on its
        // next call.
        SetHintsPositionHandler({});
        SetSharedDirHandler({});
        SetSoundPlayer({});
        // This flag is set to a fixed value, not to one saved in SetUp.
        SetWaitIndicatorOnEdge(true);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // GoogleTest builds a new fixture object for each test, so each test gets its own folder,
    // removed with its content when the object is destroyed.
    QTemporaryDir m_dir;
    TFormatSettings m_fs;
    QString m_temp;
    bool m_pow10 = false;
};

// Takes a factory instead of an object because storage is opened twice: once to check defaults and
// write samples, once to read them back. The same check thus serves both the ini file and the
// registry form.
void checkDefaultsAndRoundTrip(const std::function<std::unique_ptr<TAppIniFile>()>& open)
{
    const auto& list = LocalSettingsCatalog();
    {
        // Lives in its own block so that it is destroyed before the second object opens. The
        // values read later must therefore come from storage and not from this object's memory.
        auto ini = open();
        for (const TSettingDef& d : list) {
            const Variant v = ini->GetProperty(d.PropName());
            // The value of SharedDir with nothing stored depends on the application folder, so it
            // is checked against AppFolder() and not against the catalogue's default.
            if (QLatin1String(d.Prop) == QLatin1String("SharedDir")) {
                EXPECT_EQ(SettingAsStr(v), AppFolder() + "Shared/");
                continue;
            }
            EXPECT_TRUE(sameValue(d, v, d.Default)) << d.Prop << " read " << SettingAsStr(v).toStdString();
        }
        // Writing starts after all defaults were checked, and everything is written before
        // anything is read back. Two settings that overwrite one another would therefore be caught
        // below.
        for (int i = 0; i < int(list.size()); ++i) ini->SetProperty(list[size_t(i)].PropName(), sampleValue(list[size_t(i)], i));
    }
    auto again = open();
    for (int i = 0; i < int(list.size()); ++i) {
        const TSettingDef& d = list[size_t(i)];
        const Variant v = again->GetProperty(d.PropName());
        // Recomputes the expected value from the same index that was used for writing. Both loops
        // have to walk the list in the same order.
        EXPECT_TRUE(sameValue(d, v, sampleValue(d, i))) << d.Prop << " read " << SettingAsStr(v).toStdString();
    }
}
}  // namespace

TEST(SettingsCatalog, NamesAreUniqueAndFoundWithoutCase)
{
    for (TSettingStore store : {TSettingStore::Local, TSettingStore::Shared}) {
        const auto& list = store == TSettingStore::Local ? LocalSettingsCatalog() : SharedSettingsCatalog();
        // Names and places are gathered afresh for each store, so a local and a shared setting may
        // have the same name.
        QSet<QString> names, places;
        for (const TSettingDef& d : list) {
            EXPECT_FALSE(names.contains(d.PropName().toUpper())) << d.Prop;
            names.insert(d.PropName().toUpper());
            // Two settings with the same section and key would overwrite each other in the file
            // even if their property names differ. Upper case makes places that differ only in
            // case count as one.
            const QString place = d.SectionName().toUpper() + "/" + d.KeyName().toUpper();
            EXPECT_FALSE(places.contains(place)) << d.Prop << " shares " << place.toStdString();
            places.insert(place);
            // Compares addresses: the lookup must return the catalogue's own entry, not a copy,
            // and the catalogue must hand out the same list on every call.
            EXPECT_EQ(FindSetting(store, d.PropName().toLower()), &d);
        }
    }
    EXPECT_EQ(FindSetting(TSettingStore::Local, "NoSuchSetting"), nullptr);
    // The lookup ignores case, but the key comes back in the catalogue's own spelling.
    EXPECT_EQ(FindSetting(TSettingStore::Local, "ColorvAlute")->KeyName(), "ColorValute");
}

TEST_F(AppSettings, EveryLocalSettingReadsItsDefaultAndRoundTripsInTheIniFile)
{
    const QString file = path("orv.ini");
    // The second argument selects the storage: true takes the first one as a file path, false, as
    // in the next test, as a registry path.
    checkDefaultsAndRoundTrip([&] { return std::make_unique<TAppIniFile>(file, true); });
}

TEST_F(AppSettings, EveryLocalSettingRoundTripsInTheRegistryFile)
{
    const QString key = "Software\\Kelmor\\test\\orvcash";
    checkDefaultsAndRoundTrip([&] { return std::make_unique<TAppIniFile>(key, false); });
    EXPECT_TRUE(QFile::exists(TRegistryIniFile::FileForRegistryPath(key)));
    // The mapped file has to lie under the folder that SetUp put in XDG_CONFIG_HOME.
    EXPECT_TRUE(TRegistryIniFile::FileForRegistryPath(key).startsWith(path("config")));
}

TEST_F(AppSettings, SecretsAreStoredEncipheredAndMasked)
{
    const QString file = path("s.ini");
    {
        // Closed at the end of the block, so the checks below look at the finished file.
        TAppIniFile ini(file);
        ini.SetMailProcessorPassword("Пароль-1");
        ini.SetSMTPPassword("smtp secret");
        ini.SetMDLPRRUser("login:pass");
        EXPECT_EQ(ini.MailProcessorPassword(), "Пароль-1");
    }
    const QByteArray text = readFile(file);
    EXPECT_FALSE(text.contains("smtp secret"));
    EXPECT_FALSE(text.contains("login:pass"));
    EXPECT_FALSE(QString::fromUtf8(text).contains("Пароль-1"));
    // A new object has no clear text in memory, so a correct getter result shows that the stored
    // form can be deciphered again.
    TAppIniFile ini(file);
    EXPECT_EQ(ini.SMTPPassword(), "smtp secret");
    const TSettingDef* d = FindSetting(TSettingStore::Local, "SMTPPassword");
    ASSERT_TRUE(d && d->IsSecret());
    // The mask has eight stars for a password of eleven characters, so it does not give away the
    // length.
    EXPECT_EQ(SettingDisplayText(*d, ini.GetProperty("SMTPPassword")), "********");
    // An empty secret shows as empty, which lets a user tell an unset password from a set one.
    EXPECT_EQ(SettingDisplayText(*d, Variant(QString())), "");
    // No built-in register or registrar password.
    TAppIniFile fresh(path("fresh.ini"));
    EXPECT_EQ(fresh.KKMSysPassword(), "");
    EXPECT_EQ(fresh.MDLPRRUser(), "");
}

TEST_F(AppSettings, ClearSecretsOfOlderVersionsAreReadAndEncipheredOnSave)
{
    const QString file = path("legacy.ini");
    // Clear values as older versions kept them: a bot token, a password that
    // happens to be Base64, one with blanks.
    writeFile(file, "[Telegram]\nFROM=123456:AAH-token_x\n[internet]\nSMTPPassword=password\n"
                    "[mailprocessor]\npassword=two words\n");
    // Opening and reading accept the clear values as they are. The word "password" has eight
    // letters, all in the Base64 alphabet, so being decodable cannot be taken as proof that a
    // value is enciphered.
    TAppIniFile ini(file);
    EXPECT_EQ(ini.TelegramFrom(), "123456:AAH-token_x");
    EXPECT_EQ(ini.SMTPPassword(), "password");
    EXPECT_EQ(ini.MailProcessorPassword(), "two words");
    // Sets the value it already has. A setter that skipped unchanged values would leave the clear
    // text in the file.
    ini.SetTelegramFrom(ini.TelegramFrom());
    ini.SetSMTPPassword(ini.SMTPPassword());
    // The object is still alive here, so the setters must have written to disk by themselves.
    const QByteArray text = readFile(file);
    EXPECT_FALSE(text.contains("AAH-token_x"));
    // The mail processor password was not saved again, but its line reads "password=two words" and
    // so does not contain "=password".
    EXPECT_FALSE(text.contains("=password"));
    TAppIniFile again(file);
    EXPECT_EQ(again.TelegramFrom(), "123456:AAH-token_x");
    EXPECT_EQ(again.SMTPPassword(), "password");
}

TEST_F(AppSettings, LoadAppliesStoredValuesToTheProcess)
{
    // Both start opposite to the expected result. HintsDisplace is not in the file, so the false
    // expected below has to come from its default.
    bool bottom = false, displace = true;
    int calls = 0;
    // Installed before the object is built, because loading happens in the constructor.
    SetHintsPositionHandler([&](bool b, bool d) { bottom = b; displace = d; ++calls; });
    QString shared;
    SetSharedDirHandler([&](const QString& s) { shared = s; });
    SetPow10AsDecimal(false);
    const QString file = path("load.ini");
    writeFile(file, "[common]\nPow10AsDecimal=1\nIndicatorPosOnEdge=0\nHintsBottom=1\nLocalTempDir=" +
                        path("tmpx").toUtf8() + "\nDecimalSeparator=.\nShortDateFormat=yyyy-mm-dd\nshareddir=/srv/shared\n");
    TAppIniFile ini(file);
    EXPECT_TRUE(GetPow10AsDecimal());
    EXPECT_FALSE(WaitIndicatorOnEdge());
    // Both hint flags arrive in one call, not in one call per flag.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(bottom);
    EXPECT_FALSE(displace);
    EXPECT_EQ(LocalTempDirSetting(), path("tmpx"));
    EXPECT_EQ(FormatSettings().DecimalSeparator, QChar('.'));
    EXPECT_EQ(FormatSettings().ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(FormatSettings().LongDateFormat, m_fs.LongDateFormat);  // not stored: left alone
    // The file holds no closing slash; it is added before the handler gets the path.
    EXPECT_EQ(shared, "/srv/shared/");
}

TEST_F(AppSettings, SettersApplyTheirEffects)
{
    bool bottom = false, displace = false;
    SetHintsPositionHandler([&](bool b, bool d) { bottom = b; displace = d; });
    QString shared;
    SetSharedDirHandler([&](const QString& s) { shared = s; });
    TAppIniFile ini(path("set.ini"));

    ini.SetPow10AsDecimal(true);
    EXPECT_TRUE(GetPow10AsDecimal());
    ini.SetPow10AsDecimal(false);
    EXPECT_FALSE(GetPow10AsDecimal());

    ini.SetLocalTempDir(path("t2"));
    EXPECT_EQ(LocalTempDirSetting(), path("t2"));
    // A raw write by section and key must have the same effect on the process as the typed setter,
    // so code that bypasses the setter stays in step.
    ini.WriteString("common", "LocalTempDir", path("T3"));
    EXPECT_EQ(ini.LocalTempDir(), path("T3"));
    EXPECT_EQ(LocalTempDirSetting(), path("T3"));

    ini.SetIndicatorPosOnEdge(false);
    EXPECT_FALSE(WaitIndicatorOnEdge());
    // The handler receives both flags whichever one changed, so the untouched one must arrive with
    // its current value.
    ini.SetHintsDisplace(true);
    EXPECT_FALSE(bottom);
    EXPECT_TRUE(displace);
    ini.SetHintsBottom(true);
    EXPECT_TRUE(bottom);

    ini.SetMyDecimalSeparator('.');
    ini.SetMyThousandSeparator(' ');
    ini.SetMyDateSeparator('-');
    ini.SetMyLongDateFormat("d mmmm yyyy");
    ini.SetMyCurrencyDecimals(3);
    ini.SetMyCurrencyString("руб.");
    ini.SetMyShortDateFormat("");
    // A reference to the live object, so the checks see what the setters did to it.
    const TFormatSettings& fs = FormatSettings();
    EXPECT_EQ(fs.DecimalSeparator, QChar('.'));
    EXPECT_EQ(fs.ThousandSeparator, QChar(' '));
    EXPECT_EQ(fs.DateSeparator, QChar('-'));
    EXPECT_EQ(fs.LongDateFormat, "d mmmm yyyy");
    EXPECT_EQ(fs.CurrencyDecimals, 3);
    EXPECT_EQ(fs.CurrencyString, "руб.");
    EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yy");  // empty stands for the default
    EXPECT_EQ(ini.MyShortDateFormat(), "dd/mm/yy");
    // 1234.5 uses four of the values set above: the blank between thousands, the point, three
    // decimals and the currency text.
    EXPECT_EQ(ini.MyCurrToStr(Currency::FromDouble(1234.5)), "1 234.500 руб.");

    ini.SetSharedDir("/srv/share");
    EXPECT_EQ(ini.SharedDir(), "/srv/share/");
    EXPECT_EQ(shared, "/srv/share/");
    ini.SetSevenZipDLLPath("/opt/7z");
    EXPECT_EQ(SevenZipDllFolder(), "/opt/7z/");
    ini.SetSevenZipDLLPath("");
    // An empty path stays empty. A slash added without a check would turn it into the root folder.
    EXPECT_EQ(ini.SevenZipDLLPath(), "");
}

TEST(SharedScriptsPath, AppendsTheScriptsFolderOnce)
{
    struct Case { const char* path; const char* shared; const char* want; };
    // The existing entry is found in any letter case and also in the middle of the list, and the
    // list is then returned unchanged. An empty path still gets the separator in front, and
    // "scripts\" is appended as fixed text even after a forward slash.
    const Case cases[] = {
        {"a", "S\\", "a;S\\scripts\\"},
        {"a;S\\scripts\\", "S\\", "a;S\\scripts\\"},
        {"a;s\\SCRIPTS\\;b", "S\\", "a;s\\SCRIPTS\\;b"},
        {"", "/x/", ";/x/scripts\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(AppendSharedScriptsPath(c.path, c.shared), c.want) << c.path;
}

TEST_F(AppSettings, IndexedSettings)
{
    TAppIniFile ini(path("idx.ini"));
    EXPECT_EQ(ini.OtdelFor("1", "2"), 0);
    // The text and the number forms reach the same key: "Otdel" followed by both indexes, here
    // Otdel12.
    ini.SetOtdelFor("1", "2", 5);
    EXPECT_EQ(ini.GetOtdelFor(1, 2), 5);
    EXPECT_EQ(ini.ReadString("common", "Otdel12", ""), "5");

    // Register groups: "" and <= 0 delete their keys; the count stops at a gap.
    ini.SetCashCheckDeviceGroup(0, "dev0");
    ini.SetCashCheckDeviceGroup(1, "dev1");
    ini.SetCashCheckDeviceGroup(3, "dev3");
    // Groups 0, 1 and 3 exist, so counting from 0 stops at the missing 2. After group 1 is deleted
    // below the count is 1, although group 3 is still stored.
    EXPECT_EQ(ini.CashDeviceGroupCount(), 2);
    ini.SetCashCheckDeviceGroup(1, "");
    EXPECT_FALSE(ini.ValueExists("CashDevices", "CashCheckDeviceGroup1"));
    EXPECT_EQ(ini.CashDeviceGroupCount(), 1);
    ini.SetCashTaxTypeGroup(0, 3);
    EXPECT_EQ(ini.GetCashTaxTypeGroup(0), 3);
    ini.SetCashTaxTypeGroup(0, 0);
    EXPECT_FALSE(ini.ValueExists("CashDevices", "CashTaxTypeGroup0"));
    ini.SetCashSectionGroup(2, 4);
    EXPECT_EQ(ini.GetCashSectionGroup(2), 4);
    ini.SetCashReasonListGroup(0, "12; 15,A7");
    EXPECT_EQ(ini.ReadString("CashDevices", "CashreasonlistGroup0", ""), "12; 15,A7");
    // The list is split at semicolons and commas, with blanks dropped and case ignored, into 12,
    // 15 and A7. Whole entries are compared, so "1" does not match "12".
    EXPECT_TRUE(ini.ReasonIsInDeviceGroups(0, "15"));
    EXPECT_TRUE(ini.ReasonIsInDeviceGroups(0, "a7"));
    EXPECT_FALSE(ini.ReasonIsInDeviceGroups(0, "1"));
    EXPECT_FALSE(ini.ReasonIsInDeviceGroups(1, "12"));

    // Barcode prefix characters: -1 places closed up, the tail set to -1.
    struct Case { int c1, c2, c3, w1, w2, w3; };
    // The second case traced: 1, -1, 3 loses its gap and is stored as 1, 3, -1.
    for (const Case& c : {Case{-1, 65, -1, 65, -1, -1}, Case{1, -1, 3, 1, 3, -1}, Case{-1, -1, -1, -1, -1, -1}, Case{7, 8, 9, 7, 8, 9}}) {
        ini.SetBarCodeHeader(c.c1, c.c2, c.c3);
        EXPECT_EQ(ini.BarCodeHeader(1), c.w1);
        EXPECT_EQ(ini.BarCodeHeader(2), c.w2);
        EXPECT_EQ(ini.BarCodeHeader(3), c.w3);
    }
    ini.SetBarCodeTrailer(-1, 13, 10);
    EXPECT_EQ(ini.ReadInteger("common", "barcodetrailer1", 0), 13);
    // The fallback passed is 0, so reading -1 shows that the closed-up tail was really written.
    EXPECT_EQ(ini.ReadInteger("common", "barcodetrailer3", 0), -1);
    // Positions run from 1 to 3; others give -1, the same as an unused place.
    EXPECT_EQ(ini.BarCodeHeader(0), -1);
    EXPECT_EQ(ini.BarCodeTrailer(4), -1);

    ini.SetColorBadSeriaFactor(2, 0xFF0000);
    ini.SetColorBadSeriaFactorBG(2, 0xFF000005);
    EXPECT_EQ(ini.ColorBadSeriaFactor(2), TColor(0xFF0000));
    EXPECT_EQ(ini.ColorBadSeriaFactorBG(2), TColor(0xFF000005u));
    // Colours are stored as signed 32-bit decimals: 0xFF000005 is 4278190085, less 4294967296
    // gives -16777211.
    EXPECT_EQ(ini.ReadString("colors", "ColorBadSeriaFactor2BG", ""), "-16777211");
    EXPECT_EQ(ini.ColorBadSeriaFactor(1), 0);

    ini.SetMDLPThumbPrint(42, "ABCDEF");
    EXPECT_EQ(ini.GetMDLPThumbPrint(42), "ABCDEF");
    EXPECT_EQ(ini.GetMDLPThumbPrint(43), "");

    // ABC colours: unset ones leave the caller's colour.
    TColor c = 0x111111, bg = 0x222222;
    ini.GetABCColors("A1", c, bg);
    EXPECT_EQ(c, 0x111111);
    EXPECT_EQ(bg, 0x222222);
    ini.SetColorABC_A1(0x0000FF);
    // Both colours are in-out arguments. Just the text colour is stored now, so the background
    // keeps the caller's value; the class name matches in any case.
    ini.GetABCColors("a1", c, bg);
    EXPECT_EQ(c, 0x0000FF);
    EXPECT_EQ(bg, 0x222222);
}

TEST_F(AppSettings, PlaySoundUsesTheStoredFile)
{
    TAppIniFile ini(path("snd.ini"));
    QString played;
    bool result = true;
    // Captures result by reference, so the test can switch the player's outcome later without
    // installing it again.
    SetSoundPlayer([&](const QString& f) { played = f; return result; });
    // The player would return true here, so false shows that it was not called.
    EXPECT_FALSE(ini.PlaySound("InvoiceMarkError"));  // nothing stored: nothing played
    EXPECT_TRUE(played.isEmpty());
    ini.SetSound("InvoiceMarkError", "/snd/err.wav");
    EXPECT_TRUE(ini.PlaySound("InvoiceMarkError"));
    EXPECT_EQ(played, "/snd/err.wav");
    result = false;
    // A failure of the player is passed on to the caller.
    EXPECT_FALSE(ini.PlaySound("InvoiceMarkError"));
    EXPECT_EQ(TAppIniFile::GetAudioFilesFileName(), GetAppDataFolder() + "AudioFiles.cds");
}

TEST_F(AppSettings, BrokenFileReadsWhatItCanAndKeepsTheRest)
{
    const QString file = path("broken.ini");
    writeFile(file,
              "garbage line without equals\n"
              "; a comment\n"
              "[common]\n"
              "rosnsummadelay=twenty\n"
              "CurrentStorage=12,6\n"
              "ColorABC_A=blue\n"
              "InterfaceType=3\n"
              "[strange section]\n"
              "foo=bar\n"
              "[Retail\n"
              "CreditCardMode=x\n");
    {
        TAppIniFile ini(file);
        // The word is not parsed; 20 merely happens to be the default as well.
        EXPECT_EQ(ini.RosnSummaDelay(), 20);       // wrong type: the default
        // The decimal comma is understood: 12,6 is read as 12.6 and rounds to 13.
        EXPECT_EQ(ini.CurrentStorage(), 13);       // a float-held id, rounded
        EXPECT_EQ(ini.ColorABC_A(), 0);
        EXPECT_EQ(ini.InterfaceType(), 3);
        // The file has no usable number for this setting: its header lacks the closing bracket and
        // the value is "x". The result is therefore the default.
        EXPECT_EQ(ini.RTLCreditCardMode(), 1);
        // A write makes the object save the file, which is the moment when lines it could not
        // understand might get lost.
        ini.SetCalcName("kcalc");
    }
    const QString text = QString::fromUtf8(readFile(file));
    for (const char* kept : {"garbage line without equals", "; a comment", "[strange section]", "foo=bar", "[Retail",
                             "CreditCardMode=x", "rosnsummadelay=twenty", "InterfaceType=3"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept;
    EXPECT_TRUE(text.contains("CalcName=kcalc"));
}

TEST_F(AppSettings, ReadsFromWorkerThreadsWhileTheGuiThreadWrites)
{
    TAppIniFile ini(path("threads.ini"));
    std::atomic<bool> stop{false};
    // Readers count problems here instead of using test macros; the sum is checked once they have
    // been joined.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                const int v = ini.ScanDirsDelay();
                // The writer stores 5 to 205, so a value outside that range would be a torn or
                // foreign one. Readers may run before the first write, so the default has to lie
                // in the range too.
                if (v < 5 || v > 205) ++bad;
                if (ini.GetProperty("HTTPServerPort").IsEmpty()) ++bad;
            }
        });
    for (int i = 0; i <= 200; ++i) ini.SetScanDirsDelay(5 + i);
    // Must come before the joins: the readers loop until they see it, so joining first would never
    // end.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(ini.ScanDirsDelay(), 205);
}

TEST_F(AppSettings, TheRunsObjectAndUnknownNames)
{
    TAppIniFile ini(path("run.ini"));
    SetAppIniFile(&ini);
    EXPECT_EQ(AppIniFile(), &ini);
    // Taken back before the local object is destroyed, since the process-wide pointer does not own
    // it.
    SetAppIniFile(nullptr);
    EXPECT_THROW(ini.GetProperty("NoSuchSetting"), Exception);
    EXPECT_THROW(ini.SetProperty("NoSuchSetting", 1), Exception);
    // By-name access reaches the hand-written accessors too.
    ini.SetProperty("sevenzipdllpath", "/opt/7zip");
    // The added slash shows that access by name went through the accessor and not straight to the
    // stored text.
    EXPECT_EQ(SettingAsStr(ini.GetProperty("SevenZipDLLPath")), "/opt/7zip/");
}

// The trade-program settings kept as text in "common" by earlier versions
// move to "integration" on their first read; a later value there wins.
TEST_F(AppSettings, TradeSyncSettingsMoveFromTheirOldPlaceOnce)
{
    const QString file = path("integration.ini");
    // The old text forms are deliberate: a blank before the number and quotes around the path,
    // neither of which may reach the caller.
    writeFile(file, "[common]\nFullIntegrationCommand= 4\nFullIntegrationFile=\"C:\\sync\\run.pas\"\n");
    {
        TAppIniFile ini(file);
        EXPECT_EQ(ini.FullIntegrationCommand(), 4);
        EXPECT_EQ(ini.FullIntegrationFile(), "C:\\sync\\run.pas");
        EXPECT_EQ(ini.FullIntegrationOrvantaAlias(), "");
        // Written after the first read has moved the old value, so 2 has to replace the 4 that
        // came from "common".
        ini.SetFullIntegrationCommand(2);
        ini.SetFullIntegrationOrvantaAlias("ORVANTA");
    }
    const QByteArray text = readFile(file);
    // Searches the whole file, the new section included, so the moved setting must have a
    // different key name there as well.
    EXPECT_FALSE(text.contains("FullIntegrationCommand")) << text.toStdString();
    EXPECT_TRUE(text.contains("[integration]")) << text.toStdString();
    TAppIniFile again(file);
    // A second opening must not bring back the old 4.
    EXPECT_EQ(again.FullIntegrationCommand(), 2);
    EXPECT_EQ(again.FullIntegrationFile(), "C:\\sync\\run.pas");
    EXPECT_EQ(again.FullIntegrationOrvantaAlias(), "ORVANTA");
}
