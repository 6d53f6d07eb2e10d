/*
 * Reads and writes the workstation's settings and pushes some of them into process-wide state,
 * such as the formats, the temp folder and the hint position. Plain accessors are generated from
 * LocalSettings.def and go through readDef and writeDef; the entries marked ORV_SETTING_X are
 * written by hand because they have effects or fallbacks of their own. Scripts reach both kinds by
 * name through a table of function pointers. The run's single object is kept behind a mutex, with
 * a flag that tells whether it has to be deleted here.
 */
#include "settings/AppIniFile.h"

#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/FormatSettings.h"
#include "core/Parsers.h"
#include "core/Rational.h"
#include "core/SettingsHooks.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <functional>

namespace {
const QString kCommon = QStringLiteral("common");
const QString kCashDevices = QStringLiteral("CashDevices");

// The LS_ constants serve as positions in the catalog, so both must keep the same order.
const TSettingDef& def(int Index) { return LocalSettingsCatalog()[size_t(Index)]; }

// The formats the platform would give before any setting changes them.
const TFormatSettings& systemFormats()
{
    // Kept apart from FormatSettings(), which the setters below overwrite; a getter with nothing
    // stored can so return the initial separator and not one set earlier in the run.
    static const TFormatSettings fs;
    return fs;
}

// Each setting's reading and writing by its name, for scripts. A plain
// table of function pointers: one std::function pair per setting in one
// initializer made the compiler spend most of a minute on this file.
struct TAccessor {
    const char* Name;
    // The object comes in as an argument because only lambdas without captures convert to plain
    // function pointers.
    Variant (*Get)(TAppIniFile&);
    void (*Set)(TAppIniFile&, const Variant&);
};

// ORV_SETTING_X is the same macro here, so the hand-written accessors are reachable by name too,
// effects included.
const TAccessor kAccessors[] = {
#define ORV_SETTING(P, S, K, T, D, F)                                        \
    {#P, [](TAppIniFile& a) { return SettingToVariant(a.P()); },               \
     [](TAppIniFile& a, const Variant& v) { a.Set##P(ORV_SETTING_FROM_##T(v)); }},
#define ORV_SETTING_X ORV_SETTING
#include "settings/LocalSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X
};

// Keys are upper-cased names, so a lookup has to upper-case its argument as well.
const QHash<QString, const TAccessor*>& accessors()
{
    // Built on first use; the stored pointers stay valid because kAccessors lives as long as the
    // program.
    static const QHash<QString, const TAccessor*> h = [] {
        QHash<QString, const TAccessor*> m;
        m.reserve(int(std::size(kAccessors)));
        for (const TAccessor& a : kAccessors) m.insert(QString::fromLatin1(a.Name).toUpper(), &a);
        return m;
    }();
    return h;
}

// Guards the pointer and the ownership flag below, which must change together.
QMutex g_appIniLock;
TAppIniFile* g_appIni = nullptr;
// True only for an object that AppIniFile() created; one given to SetAppIniFile belongs to its
// caller.
bool g_appIniOwned = false;
}  // namespace

TAppIniFile::TAppIniFile(const QString& FileName, bool AsFile) : TznIniFile(FileName, AsFile)
{
    // Even a short-lived instance changes the formats and positions of the whole process.
    Load();
}

// A command-line name "shop" becomes "shop.ini" in the data folder, while an absolute path with a
// suffix is returned unchanged. The path and AsFile belong together and go to the constructor as a
// pair.
QString TAppIniFile::DefaultLocation(bool* AsFile)
{
    const bool inRegistry = SettingsInRegistry();
    if (AsFile) *AsFile = !inRegistry;
    if (inRegistry) return GetAppRegistryKey();
    QString name = AppIniName();
    if (name.isEmpty()) name = QFileInfo(AppFileName()).completeBaseName() + QStringLiteral(".ini");
    // Comes before the absolute-path test so that an absolute name without a suffix gets ".ini"
    // too.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".ini");
    if (QFileInfo(name).isAbsolute()) return name;
    return GetAppDataFolder() + name;
}

void TAppIniFile::Load()
{
    SetWaitIndicatorOnEdge(IndicatorPosOnEdge());
    CheckHintsPosition();
    // Formats: only what the store holds changes the program's formats.
    TFormatSettings& fs = FormatSettings();
    // The getters return a fallback for a missing key, so without these ValueExists tests the
    // fallback would replace the format the program already uses.
    if (ValueExists(kCommon, def(LS_MyDateSeparator).KeyName())) fs.DateSeparator = MyDateSeparator();
    if (ValueExists(kCommon, def(LS_MyDecimalSeparator).KeyName())) fs.DecimalSeparator = MyDecimalSeparator();
    if (ValueExists(kCommon, def(LS_MyThousandSeparator).KeyName())) fs.ThousandSeparator = MyThousandSeparator();
    if (ValueExists(kCommon, def(LS_MyShortDateFormat).KeyName())) fs.ShortDateFormat = MyShortDateFormat();
    if (ValueExists(kCommon, def(LS_MyLongDateFormat).KeyName())) fs.LongDateFormat = MyLongDateFormat();
    if (ValueExists(kCommon, def(LS_MyCurrencyDecimals).KeyName())) fs.CurrencyDecimals = MyCurrencyDecimals();
    if (ValueExists(kCommon, def(LS_MyCurrencyString).KeyName())) fs.CurrencyString = MyCurrencyString();
    // This getter and the next are called for their effect on the process; the results are not
    // needed.
    Pow10AsDecimal();
    LocalTempDir();
    // With no key the process keeps its shared folder; a key that is present but blank applies the
    // default folder from SharedDir().
    if (ValueExists(kCommon, def(LS_SharedDir).KeyName())) CheckSharedDirs();
}

Variant TAppIniFile::readDef(int Index) { return ReadSettingValue(*this, def(Index)); }
void TAppIniFile::writeDef(int Index, const Variant& Value) { WriteSettingValue(*this, def(Index), Value); }

// ---- generated accessors

#define ORV_SETTING(P, S, K, T, D, F)                                                          \
    ORV_SETTING_TYPE_##T TAppIniFile::P() { return ORV_SETTING_FROM_##T(readDef(LS_##P)); }     \
    void TAppIniFile::Set##P(ORV_SETTING_TYPE_##T Value) { writeDef(LS_##P, SettingToVariant(Value)); }
// Left empty because these entries have their bodies below. A new ORV_SETTING_X entry needs both
// accessors written by hand, or the program does not link, since kAccessors refers to them.
#define ORV_SETTING_X(P, S, K, T, D, F)
#include "settings/LocalSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X

// Calls the typed getter instead of reading the store, so fallbacks and effects are the same as
// for C++ callers.
Variant TAppIniFile::GetProperty(const QString& Prop)
{
    const auto it = accessors().constFind(Prop.toUpper());
    if (it == accessors().constEnd()) throw Exception(QStringLiteral("Неизвестная настройка: ") + Prop);
    return (*it)->Get(*this);
}

void TAppIniFile::SetProperty(const QString& Prop, const Variant& Value)
{
    // The entry found converts the Variant to the setting's type and calls its setter, so a
    // script's change takes effect at once where the setter applies it.
    const auto it = accessors().constFind(Prop.toUpper());
    if (it == accessors().constEnd()) throw Exception(QStringLiteral("Неизвестная настройка: ") + Prop);
    (*it)->Set(*this, Value);
}

// ---- settings with effects

bool TAppIniFile::Pow10AsDecimal()
{
    // The value now in force is the default, so a missing key does not switch the mode.
    const bool v = ReadBool(kCommon, def(LS_Pow10AsDecimal).KeyName(), GetPow10AsDecimal());
    SetPow10AsDecimal(v);
    return v;
}

void TAppIniFile::SetPow10AsDecimal(bool Value)
{
    WriteBool(kCommon, def(LS_Pow10AsDecimal).KeyName(), Value);
    ::SetPow10AsDecimal(Value);
}

QString TAppIniFile::LocalTempDir()
{
    const QString current = LocalTempDirSetting();
    const QString v = ReadString(kCommon, def(LS_LocalTempDir).KeyName(), current);
    // A path that differs only in letter case counts as the same and is not set again.
    if (v.compare(current, Qt::CaseInsensitive) != 0) SetLocalTempDirSetting(v);
    return v;
}

void TAppIniFile::SetLocalTempDir(QString Value)
{
    SetLocalTempDirSetting(Value);
    WriteString(kCommon, def(LS_LocalTempDir).KeyName(), Value);
}

// The trade-program synchronisation settings lived as text in "common"
// under the same names: the old value is taken over once and its key removed.
namespace {
const QString kIntegration = QStringLiteral("integration");
// Can be called on each access: once the old key is gone, the first test returns and nothing is
// written.
void MoveIntegrationKey(TAppIniFile& ini, const QString& oldKey, const QString& newKey)
{
    if (!ini.ValueExists(kCommon, oldKey)) return;
    // A value already under the new key wins; the old one is then dropped without being copied.
    if (!ini.ValueExists(kIntegration, newKey)) ini.WriteString(kIntegration, newKey, ini.ReadString(kCommon, oldKey, QString()).trimmed());
    ini.DeleteKey(kCommon, oldKey);
}
}  // namespace

int TAppIniFile::FullIntegrationCommand()
{
    // Must precede the read, or a value still held under the old key would come back as 0.
    MoveIntegrationKey(*this, QStringLiteral("FullIntegrationCommand"), def(LS_FullIntegrationCommand).KeyName());
    bool ok = false;
    // Read as text because the value taken over was text. " 12 " gives 12; "12a" or an empty
    // string fails to convert and gives 0.
    const int v = ReadString(kIntegration, def(LS_FullIntegrationCommand).KeyName(), QString()).trimmed().toInt(&ok);
    return ok ? v : 0;
}

void TAppIniFile::SetFullIntegrationCommand(int Value)
{
    // Gets rid of the old key; a value it copies is overwritten by the next line.
    MoveIntegrationKey(*this, QStringLiteral("FullIntegrationCommand"), def(LS_FullIntegrationCommand).KeyName());
    WriteInteger(kIntegration, def(LS_FullIntegrationCommand).KeyName(), Value);
}

QString TAppIniFile::FullIntegrationFile()
{
    // Moves the old value first so that the read below finds it.
    MoveIntegrationKey(*this, QStringLiteral("FullIntegrationFile"), def(LS_FullIntegrationFile).KeyName());
    return ReadString(kIntegration, def(LS_FullIntegrationFile).KeyName(), QString());
}

void TAppIniFile::SetFullIntegrationFile(QString Value)
{
    MoveIntegrationKey(*this, QStringLiteral("FullIntegrationFile"), def(LS_FullIntegrationFile).KeyName());
    WriteString(kIntegration, def(LS_FullIntegrationFile).KeyName(), Value);
}

bool TAppIniFile::IndicatorPosOnEdge() { return SettingAsBool(readDef(LS_IndicatorPosOnEdge)); }

void TAppIniFile::SetIndicatorPosOnEdge(bool Value)
{
    writeDef(LS_IndicatorPosOnEdge, Value);
    SetWaitIndicatorOnEdge(Value);
}

bool TAppIniFile::HintsBottom() { return SettingAsBool(readDef(LS_HintsBottom)); }
bool TAppIniFile::HintsDisplace() { return SettingAsBool(readDef(LS_HintsDisplace)); }

void TAppIniFile::SetHintsBottom(bool Value)
{
    writeDef(LS_HintsBottom, Value);
    // Reads both flags back from the store, so the write has to come first.
    CheckHintsPosition();
}

void TAppIniFile::SetHintsDisplace(bool Value)
{
    writeDef(LS_HintsDisplace, Value);
    CheckHintsPosition();
}

// The two flags are applied together, so changing one always sends the current state of the other.
void TAppIniFile::CheckHintsPosition() { ApplyHintsPosition(HintsBottom(), HintsDisplace()); }

QChar TAppIniFile::MyDateSeparator()
{
    const QString s = ReadString(kCommon, def(LS_MyDateSeparator).KeyName(), QString());
    // Only the first character counts, and an empty value is treated like a missing key.
    return s.isEmpty() ? systemFormats().DateSeparator : s.at(0);
}

void TAppIniFile::SetMyDateSeparator(QChar Value)
{
    WriteString(kCommon, def(LS_MyDateSeparator).KeyName(), QString(Value));
    // The running program uses the new separator at once, without another Load.
    FormatSettings().DateSeparator = Value;
}

QChar TAppIniFile::MyDecimalSeparator()
{
    const QString s = ReadString(kCommon, def(LS_MyDecimalSeparator).KeyName(), QString());
    return s.isEmpty() ? systemFormats().DecimalSeparator : s.at(0);
}

void TAppIniFile::SetMyDecimalSeparator(QChar Value)
{
    WriteString(kCommon, def(LS_MyDecimalSeparator).KeyName(), QString(Value));
    FormatSettings().DecimalSeparator = Value;
}

QChar TAppIniFile::MyThousandSeparator()
{
    const QString s = ReadString(kCommon, def(LS_MyThousandSeparator).KeyName(), QString());
    return s.isEmpty() ? systemFormats().ThousandSeparator : s.at(0);
}

void TAppIniFile::SetMyThousandSeparator(QChar Value)
{
    WriteString(kCommon, def(LS_MyThousandSeparator).KeyName(), QString(Value));
    FormatSettings().ThousandSeparator = Value;
}

QString TAppIniFile::MyShortDateFormat()
{
    const QString s = ReadString(kCommon, def(LS_MyShortDateFormat).KeyName(), QString());
    // Falls back on the catalog's default, unlike the separators, which use systemFormats().
    return s.isEmpty() ? SettingAsStr(def(LS_MyShortDateFormat).Default) : s;
}

void TAppIniFile::SetMyShortDateFormat(QString Value)
{
    WriteString(kCommon, def(LS_MyShortDateFormat).KeyName(), Value);
    // An empty Value is stored as it is, but the default is applied, which is also what the getter
    // returns for it.
    FormatSettings().ShortDateFormat = Value.isEmpty() ? SettingAsStr(def(LS_MyShortDateFormat).Default) : Value;
}

QString TAppIniFile::MyLongDateFormat() { return SettingAsStr(readDef(LS_MyLongDateFormat)); }

void TAppIniFile::SetMyLongDateFormat(QString Value)
{
    writeDef(LS_MyLongDateFormat, Value);
    FormatSettings().LongDateFormat = Value;
}

int TAppIniFile::MyCurrencyDecimals() { return SettingAsInt(readDef(LS_MyCurrencyDecimals)); }

void TAppIniFile::SetMyCurrencyDecimals(int Value)
{
    writeDef(LS_MyCurrencyDecimals, Value);
    FormatSettings().CurrencyDecimals = Value;
}

QString TAppIniFile::MyCurrencyString() { return SettingAsStr(readDef(LS_MyCurrencyString)); }

void TAppIniFile::SetMyCurrencyString(QString Value)
{
    writeDef(LS_MyCurrencyString, Value);
    FormatSettings().CurrencyString = Value;
}

QString TAppIniFile::SharedDir()
{
    // A value of blanks alone counts as unset after trimming.
    QString s = SettingAsStr(readDef(LS_SharedDir)).trimmed();
    if (s.isEmpty()) s = AppFolder() + QStringLiteral("Shared");
    // The trailing delimiter matters: AppendSharedScriptsPath joins "scripts\" directly to the
    // folder it is given.
    return IncludeTrailingPathDelimiter(s);
}

void TAppIniFile::SetSharedDir(QString Value)
{
    writeDef(LS_SharedDir, Value);
    // Applies the folder as SharedDir() returns it, with the default and delimiter worked in, so
    // the raw Value must be stored before this.
    CheckSharedDirs();
}

void TAppIniFile::CheckSharedDirs() { ApplySharedDir(SharedDir()); }

// For "C:\a" and "D:\s\" the result is "C:\a;D:\s\scripts\"; a second call with that result
// returns it unchanged.
QString AppendSharedScriptsPath(const QString& SearchPath, const QString& SharedDir)
{
    const QString folder = SharedDir + QStringLiteral("scripts\\");
    const QStringList parts = SearchPath.split(QLatin1Char(';'));
    // Whole entries are compared, ignoring case and surrounding blanks. An entry without the final
    // backslash does not match, and the folder is added.
    for (const QString& p : parts)
        if (p.trimmed().compare(folder, Qt::CaseInsensitive) == 0) return SearchPath;
    return SearchPath + QLatin1Char(';') + folder;
}

QString TAppIniFile::SevenZipDLLPath()
{
    const QString s = SettingAsStr(readDef(LS_SevenZipDLLPath));
    // An unset path stays empty so that callers can still tell it from a real folder.
    return s.isEmpty() ? s : IncludeTrailingPathDelimiter(s);
}

void TAppIniFile::SetSevenZipDLLPath(QString Value)
{
    // Stored first because the next line reads it back through the getter to pass it on with its
    // delimiter.
    writeDef(LS_SevenZipDLLPath, Value);
    ::SetSevenZipDllFolder(SevenZipDLLPath());
}

// ---- indexed settings

int TAppIniFile::OtdelFor(const QString& Modifier, const QString& Payment)
{
    // The key is the plain joining of the parts: "1" and "2" read "Otdel12". A missing key gives
    // 0.
    return ReadInteger(kCommon, QStringLiteral("Otdel") + Modifier + Payment, 0);
}

void TAppIniFile::SetOtdelFor(const QString& Modifier, const QString& Payment, int Value)
{
    WriteInteger(kCommon, QStringLiteral("Otdel") + Modifier + Payment, Value);
}

QString TAppIniFile::CashCheckDeviceGroup(int I)
{
    return ReadString(kCashDevices, QStringLiteral("CashCheckDeviceGroup") + QString::number(I), QString());
}

void TAppIniFile::SetCashCheckDeviceGroup(int I, const QString& Value)
{
    const QString key = QStringLiteral("CashCheckDeviceGroup") + QString::number(I);
    // The key has to go, not just its value, because CashDeviceGroupCount counts keys that exist.
    if (Value.isEmpty()) DeleteKey(kCashDevices, key);
    else WriteString(kCashDevices, key, Value);
}

QString TAppIniFile::CashReasonListGroup(int I)
{
    return ReadString(kCashDevices, QStringLiteral("CashreasonlistGroup") + QString::number(I), QString());
}

void TAppIniFile::SetCashReasonListGroup(int I, const QString& Value)
{
    const QString key = QStringLiteral("CashreasonlistGroup") + QString::number(I);
    if (Value.isEmpty()) DeleteKey(kCashDevices, key);
    else WriteString(kCashDevices, key, Value);
}

int TAppIniFile::CashSectionGroup(int I)
{
    return ReadInteger(kCashDevices, QStringLiteral("CashSectionGroup") + QString::number(I), 0);
}

void TAppIniFile::SetCashSectionGroup(int I, int Value)
{
    // A 0 is stored like any other number; it reads the same as a missing key.
    WriteInteger(kCashDevices, QStringLiteral("CashSectionGroup") + QString::number(I), Value);
}

int TAppIniFile::CashDeviceGroup(int I)
{
    return ReadInteger(kCashDevices, QStringLiteral("CashDeviceGroup") + QString::number(I), 0);
}

void TAppIniFile::SetCashDeviceGroup(int I, int Value)
{
    WriteInteger(kCashDevices, QStringLiteral("CashDeviceGroup") + QString::number(I), Value);
}

int TAppIniFile::CashTaxTypeGroup(int I)
{
    return ReadInteger(kCashDevices, QStringLiteral("CashTaxTypeGroup") + QString::number(I), 0);
}

void TAppIniFile::SetCashTaxTypeGroup(int I, int Value)
{
    const QString key = QStringLiteral("CashTaxTypeGroup") + QString::number(I);
    // Without the key the getter returns 0, so a negative Value also reads back as 0.
    if (Value <= 0) DeleteKey(kCashDevices, key);
    else WriteInteger(kCashDevices, key, Value);
}

int TAppIniFile::CashDeviceGroupCount()
{
    // Stops at the first gap: with keys 0, 1 and 3 the result is 2. Deleting a group in the middle
    // therefore hides those after it.
    int n = 0;
    while (ValueExists(kCashDevices, QStringLiteral("CashCheckDeviceGroup") + QString::number(n))) ++n;
    return n;
}

bool TAppIniFile::ReasonIsInDeviceGroups(int I, const QString& Reason)
{
    const QString r = Reason.trimmed();
    // A blank reason belongs to no group.
    if (r.isEmpty()) return false;
    QString list = CashReasonListGroup(I);
    // Brings both separators down to one, so "1, 2;3" splits into three codes.
    list.replace(QLatin1Char(','), QLatin1Char(';'));
    // Codes are compared whole, so reason "1" does not match "10".
    for (const QString& item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (item.trimmed().compare(r, Qt::CaseInsensitive) == 0) return true;
    return false;
}

int TAppIniFile::BarCodeHeader(int I)
{
    // Any other index is answered without touching the store.
    if (I < 1 || I > 3) return -1;
    return ReadInteger(kCommon, QStringLiteral("barcodeheader") + QString::number(I), -1);
}

int TAppIniFile::BarCodeTrailer(int I)
{
    if (I < 1 || I > 3) return -1;
    return ReadInteger(kCommon, QStringLiteral("barcodetrailer") + QString::number(I), -1);
}

// Moves used codes to the front and fills up with -1: (-1, 5, 7) is stored as 5, 7, -1.
void TAppIniFile::setBarCodePlaces(const QString& Prefix, int C1, int C2, int C3)
{
    std::vector<int> codes;
    for (int c : {C1, C2, C3})
        if (c != -1) codes.push_back(c);
    while (codes.size() < 3) codes.push_back(-1);
    // All three keys are written each time, so no code of an earlier call remains. Key numbers
    // start at 1 and the vector at 0.
    for (int i = 0; i < 3; ++i) WriteInteger(kCommon, Prefix + QString::number(i + 1), codes[size_t(i)]);
}

void TAppIniFile::SetBarCodeHeader(int C1, int C2, int C3) { setBarCodePlaces(QStringLiteral("barcodeheader"), C1, C2, C3); }
void TAppIniFile::SetBarCodeTrailer(int C1, int C2, int C3) { setBarCodePlaces(QStringLiteral("barcodetrailer"), C1, C2, C3); }

TColor TAppIniFile::ColorBadSeriaFactor(int I)
{
    // Colours are stored as signed 32-bit numbers; going through uint32_t keeps the bits, so a
    // stored -1 becomes 0xFFFFFFFF.
    return TColor(uint32_t(ReadInteger(QStringLiteral("colors"), QStringLiteral("ColorBadSeriaFactor") + QString::number(I), 0)));
}

void TAppIniFile::SetColorBadSeriaFactor(int I, TColor Value)
{
    // The cast to int32_t is the counterpart of the getter's uint32_t, so high colour values are
    // stored as negative numbers.
    WriteInteger(QStringLiteral("colors"), QStringLiteral("ColorBadSeriaFactor") + QString::number(I), int32_t(Value));
}

TColor TAppIniFile::ColorBadSeriaFactorBG(int I)
{
    // The suffix follows the index: index 2 reads "ColorBadSeriaFactor2BG".
    return TColor(uint32_t(ReadInteger(QStringLiteral("colors"), QStringLiteral("ColorBadSeriaFactor") + QString::number(I) + QStringLiteral("BG"), 0)));
}

void TAppIniFile::SetColorBadSeriaFactorBG(int I, TColor Value)
{
    WriteInteger(QStringLiteral("colors"), QStringLiteral("ColorBadSeriaFactor") + QString::number(I) + QStringLiteral("BG"), int32_t(Value));
}

QString TAppIniFile::MDLPThumbPrint(int64_t OrgID)
{
    // One key per organisation number: 42 reads "thumbprint42".
    return ReadString(QStringLiteral("mdlp"), QStringLiteral("thumbprint") + QString::number(OrgID), QString());
}

void TAppIniFile::SetMDLPThumbPrint(int64_t OrgID, const QString& Value)
{
    WriteString(QStringLiteral("mdlp"), QStringLiteral("thumbprint") + QString::number(OrgID), Value);
}

QString TAppIniFile::Sound(const QString& Name) { return ReadString(QStringLiteral("sound"), Name, QString()); }
void TAppIniFile::SetSound(const QString& Name, const QString& FileName) { WriteString(QStringLiteral("sound"), Name, FileName); }

bool TAppIniFile::PlaySound(const QString& Name)
{
    const QString file = Sound(Name).trimmed();
    // An event without a sound is normal, so no hint is shown.
    if (file.isEmpty()) return false;
    bool started = false;
    // Any exception counts as a failed start, so a sound that cannot be played does not interrupt
    // the caller.
    try {
        started = PlaySoundFile(file);
    } catch (...) {
        started = false;
    }
    // Reached both when the start was refused and when it raised.
    if (!started) CreateHintW(QStringLiteral("Ошибка воспроизведения звука"));
    return started;
}

// ---- helpers

void TAppIniFile::GetABCColors(const QString& Name, TColor& Color, TColor& BG)
{
    static const QStringList names = {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("A"),
                                      QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("X")};
    const QString n = Name.trimmed().toUpper();
    // An unknown class leaves both colours alone. The test must stay ahead of the lookups, whose
    // results are dereferenced: every name in the list needs its ColorABC_ entry and the _BG one
    // in the catalog.
    if (!names.contains(n)) return;
    // " a1 " has become "A1" by now and finds "ColorABC_A1" and "ColorABC_A1_BG".
    const TSettingDef* fg = FindSetting(TSettingStore::Local, QStringLiteral("ColorABC_") + n);
    const TSettingDef* bg = FindSetting(TSettingStore::Local, QStringLiteral("ColorABC_") + n + QStringLiteral("_BG"));
    const TColor c = SettingAsColor(ReadSettingValue(*this, *fg));
    const TColor b = SettingAsColor(ReadSettingValue(*this, *bg));
    // Both this value and 0 mean an unset colour. Text and background are tested separately, so
    // one can be replaced while the other stays.
    const TColor none = 0x1FFFFFFF;
    if (c != 0 && c != none) Color = c;
    if (b != 0 && b != none) BG = b;
}

QString TAppIniFile::MyCurrToStr(Currency V)
{
    // Uses this object's getters instead of FormatSettings(), so format changes made elsewhere in
    // the process do not affect the result.
    return znCurrToStrF(V, QString(MyDecimalSeparator()), MyCurrencyString(), QString(MyThousandSeparator()),
                        MyCurrencyDecimals());
}

QString TAppIniFile::GetAudioFilesFileName() { return GetAppDataFolder() + QStringLiteral("AudioFiles.cds"); }

// ---- the run's object

TAppIniFile* AppIniFile()
{
    // Held through the creation so that two threads cannot each make an object. The constructor
    // runs Load under this lock, so nothing called from there may ask for AppIniFile(): a QMutex
    // is not recursive by default.
    QMutexLocker lock(&g_appIniLock);
    if (!g_appIni) {
        bool asFile = true;
        const QString location = TAppIniFile::DefaultLocation(&asFile);
        g_appIni = new TAppIniFile(location, asFile);
        g_appIniOwned = true;
    }
    return g_appIni;
}

void SetAppIniFile(TAppIniFile* Ini)
{
    QMutexLocker lock(&g_appIniLock);
    // Passing the object already in use does not delete it, but hands its ownership to the caller.
    // Otherwise pointers obtained earlier from AppIniFile() become invalid when an owned object is
    // replaced.
    if (g_appIniOwned && g_appIni != Ini) delete g_appIni;
    g_appIni = Ini;
    // After a call with nullptr the next AppIniFile() creates an object of its own again.
    g_appIniOwned = false;
}

void FreeAppIniFile()
{
    QMutexLocker lock(&g_appIniLock);
    // An object set by the caller is only forgotten, not deleted.
    if (g_appIniOwned) delete g_appIni;
    // Clearing the pointer makes a second call harmless and lets a later AppIniFile() start
    // afresh.
    g_appIni = nullptr;
    g_appIniOwned = false;
}
