/*
 * Gives the program typed access to the settings shared through the database. Plain reads and
 * writes take m_lock and go to m_ini, the store chosen by the constructor. Above them stand
 * accessors generated from SharedSettings.def, which work through catalogue entries, and
 * handwritten ones for computed defaults, moved keys and keys put together at run time.
 * GetProperty() and SetProperty() reach the same accessors by name, so scripts get the same rules
 * as C++ callers. The tax parameters are also kept as a process-wide copy under a lock of its own,
 * which CheckTaxSummaryParams() refreshes.
 */
#include "settings/MyDBIniFile.h"

#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StringList.h"
#include "settings/AppIniFile.h"

#include <QHash>
#include <QMutex>
#include <cmath>
#include <functional>

namespace {
const QString kSharedCommon = QStringLiteral("common");
// Passed as the default to tell a missing key from a stored empty string. It works only as long as
// no real setting holds this text.
const QString kAbsent = QStringLiteral("\x01<absent>\x01");

// Index is an SS_ constant and is not range-checked, so the order of the catalogue must match the
// order of those constants.
const TSettingDef& sharedDef(int Index) { return SharedSettingsCatalog()[size_t(Index)]; }

// Each setting's reading and writing by its name, for scripts. A plain
// table of function pointers: one std::function pair per setting in one
// initializer made the compiler spend most of a minute on this file.
struct TSharedAccessor {
    // Spelled as in the .def file; sharedAccessors() upper-cases it for lookup.
    const char* Name;
    // Lambdas without captures convert to these plain pointers, so the object has to be passed in
    // as an argument.
    Variant (*Get)(TMyDBIniFile&);
    void (*Set)(TMyDBIniFile&, const Variant&);
};

// Both macros expand alike here, so settings with handwritten accessors are listed too. Each entry
// calls the public getter or setter by name, which gives scripts the computed defaults and key
// moves as well. A new line in the .def file adds its entry by itself.
const TSharedAccessor kSharedAccessors[] = {
#define ORV_SETTING(P, S, K, T, D, F)                                        \
    {#P, [](TMyDBIniFile& a) { return SettingToVariant(a.P()); },               \
     [](TMyDBIniFile& a, const Variant& v) { a.Set##P(ORV_SETTING_FROM_##T(v)); }},
#define ORV_SETTING_X ORV_SETTING
#include "settings/SharedSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X
};

const QHash<QString, const TSharedAccessor*>& sharedAccessors()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and not changed
    // afterwards, so lookups need no lock. The pointers stay valid because the table is static.
    static const QHash<QString, const TSharedAccessor*> h = [] {
        QHash<QString, const TSharedAccessor*> m;
        m.reserve(int(std::size(kSharedAccessors)));
        for (const TSharedAccessor& a : kSharedAccessors) m.insert(QString::fromLatin1(a.Name).toUpper(), &a);
        return m;
    }();
    return h;
}

// Guards g_tax alone and is independent of the m_lock of any settings object.
QMutex g_taxLock;
TTaxSummaryParams g_tax;
}  // namespace

TTaxSummaryParams TaxSummaryParams()
{
    // The copy is made while the lock is held, so a caller gets the fields of one published set,
    // never a mix of two.
    QMutexLocker lock(&g_taxLock);
    return g_tax;
}

void SetTaxSummaryParams(const TTaxSummaryParams& Params)
{
    QMutexLocker lock(&g_taxLock);
    g_tax = Params;
}

TMyDBIniFile::TMyDBIniFile(TFbDatabase* DB, TDBEngineType Engine) : TCustomIniFile(QString::fromLatin1(TableName))
{
    // An engine type other than these two raises, so a constructed object always has its store.
    switch (Engine) {
    case enFibPlus: m_ini = std::make_unique<TFIBDBIniFile>(DB, QString::fromLatin1(TableName)); break;
    case enUIB: m_ini = std::make_unique<TUIBDBIniFile>(DB, QString::fromLatin1(TableName)); break;
    default: throw Exception(QStringLiteral("Неподдерживаемый тип подключения к базе данных"));
    }
}

TMyDBIniFile::~TMyDBIniFile() = default;

// ---- the store, serialised

QString TMyDBIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    // The store serves one thread at a time, so this method and the forwarding ones below take the
    // same lock. It is held during a database round trip too, and other threads wait for that
    // long.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_ini->ReadString(Section, Ident, Default);
}

void TMyDBIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->WriteString(Section, Ident, Value);
}

void TMyDBIniFile::ReadSection(const QString& Section, TStrings& Strings)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->ReadSection(Section, Strings);
}

void TMyDBIniFile::ReadSections(TStrings& Strings)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->ReadSections(Strings);
}

void TMyDBIniFile::ReadSectionValues(const QString& Section, TStrings& Strings)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->ReadSectionValues(Section, Strings);
}

void TMyDBIniFile::EraseSection(const QString& Section)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->EraseSection(Section);
}

void TMyDBIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->DeleteKey(Section, Ident);
}

void TMyDBIniFile::UpdateFile()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->UpdateFile();
}

bool TMyDBIniFile::ValueExists(const QString& Section, const QString& Ident)
{
    // Through the cache: an absent key answers with the default given.
    return ReadString(Section, Ident, kAbsent) != kAbsent;
}

bool TMyDBIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    // Forwarded whole, so that the store's own conversion of the text applies; the same goes for
    // the date methods below.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_ini->ReadBool(Section, Ident, Default);
}

TDateTime TMyDBIniFile::ReadDate(const QString& Section, const QString& Name, TDateTime Default)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_ini->ReadDate(Section, Name, Default);
}

void TMyDBIniFile::WriteDate(const QString& Section, const QString& Name, TDateTime Value)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->WriteDate(Section, Name, Value);
}

TDateTime TMyDBIniFile::ReadDateTime(const QString& Section, const QString& Name, TDateTime Default)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_ini->ReadDateTime(Section, Name, Default);
}

void TMyDBIniFile::WriteDateTime(const QString& Section, const QString& Name, TDateTime Value)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_ini->WriteDateTime(Section, Name, Value);
}

void TMyDBIniFile::ClearCash() { m_ini->ClearCash(); }

void TMyDBIniFile::OnDatabaseEvent(const QString& EventName)
{
    // Letter case does not matter, and events with other names are ignored.
    if (EventName.compare(QStringLiteral("ini updated"), Qt::CaseInsensitive) == 0) ClearCash();
}

// ---- generated accessors

Variant TMyDBIniFile::readDef(int Index) { return ReadSettingValue(*this, sharedDef(Index)); }
// Like readDef(), this hands over *this and not m_ini, so that the access goes through the locking
// methods of this class.
void TMyDBIniFile::writeDef(int Index, const Variant& Value) { WriteSettingValue(*this, sharedDef(Index), Value); }

// For a setting P this defines P() and SetP(), both bound to the catalogue entry SS_P. The type
// letter T picks the C++ type and the conversion from Variant.
#define ORV_SETTING(P, S, K, T, D, F)                                                           \
    ORV_SETTING_TYPE_##T TMyDBIniFile::P() { return ORV_SETTING_FROM_##T(readDef(SS_##P)); }     \
    void TMyDBIniFile::Set##P(ORV_SETTING_TYPE_##T Value) { writeDef(SS_##P, SettingToVariant(Value)); }
// Expands to nothing: settings marked this way have their getter and setter written by hand below.
// Marking another one in the .def file requires adding both here, or the program will not link.
#define ORV_SETTING_X(P, S, K, T, D, F)
#include "settings/SharedSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X

Variant TMyDBIniFile::GetProperty(const QString& Prop)
{
    // Names match in any letter case. An unknown name raises instead of giving an empty value, so
    // a misspelled script does not go unnoticed.
    const auto it = sharedAccessors().constFind(Prop.toUpper());
    if (it == sharedAccessors().constEnd()) throw Exception(QStringLiteral("Неизвестная настройка: ") + Prop);
    return (*it)->Get(*this);
}

void TMyDBIniFile::SetProperty(const QString& Prop, const Variant& Value)
{
    // The value is converted to the setting's own type by the accessor before it is stored.
    const auto it = sharedAccessors().constFind(Prop.toUpper());
    if (it == sharedAccessors().constEnd()) throw Exception(QStringLiteral("Неизвестная настройка: ") + Prop);
    (*it)->Set(*this, Value);
}

// ---- settings with a computed default or a key move

QString TMyDBIniFile::PrefixBarCodeGoods()
{
    // A stored prefix wins even when it is empty; only a missing key leads to the derived one.
    const QString s = ReadString(kSharedCommon, sharedDef(SS_PrefixBarCodeGoods).KeyName(), kAbsent);
    if (s != kAbsent) return s;
    QString inc = ReadString(kSharedCommon, QStringLiteral("BarCodeInc"), QString());
    // The prefix is what remains of BarCodeInc without its outer zeros: "2900000" becomes "29"
    // followed by spaces, and trimming leaves "29". Zeros between other digits stay behind as
    // spaces, so "2010000" gives "2 1".
    inc.replace(QLatin1Char('0'), QLatin1Char(' '));
    return inc.trimmed();
}

// Once this has stored a value, even an empty one, BarCodeInc is no longer consulted.
void TMyDBIniFile::SetPrefixBarCodeGoods(QString Value) { writeDef(SS_PrefixBarCodeGoods, Value); }

double TMyDBIniFile::MainDiscountPercentIsLiveneed()
{
    // Without a value of its own the setting follows MainDiscountPercent(), which is read anew on
    // each call, so a later change there shows here too.
    return ReadFloat(kSharedCommon, sharedDef(SS_MainDiscountPercentIsLiveneed).KeyName(), MainDiscountPercent());
}

void TMyDBIniFile::SetMainDiscountPercentIsLiveneed(double Value) { writeDef(SS_MainDiscountPercentIsLiveneed, Value); }

// Percentages are returned without their sign: a stored "-5" reads as 5. Default serves only a
// missing key; for text that is present the parser is given 0 as its fallback, so a damaged entry
// does not turn into Default.
double TMyDBIniFile::absPercent(const QString& Key, double Default)
{
    const QString s = ReadString(kSharedCommon, Key, kAbsent);
    if (s == kAbsent) return std::fabs(Default);
    return std::fabs(StrToFloatProtected(s, 0));
}

// The sign is dropped when reading; the setters of this group pass the value on as given. The
// IsLiveneed variants here default to 0 and do not follow the plain percentage, unlike
// DocReasonPercentIsLiveneed().
double TMyDBIniFile::SkidkiProcent() { return absPercent(sharedDef(SS_SkidkiProcent).KeyName(), 0); }
void TMyDBIniFile::SetSkidkiProcent(double Value) { writeDef(SS_SkidkiProcent, Value); }
double TMyDBIniFile::SkidkiProcentIsLiveneed() { return absPercent(sharedDef(SS_SkidkiProcentIsLiveneed).KeyName(), 0); }
void TMyDBIniFile::SetSkidkiProcentIsLiveneed(double Value) { writeDef(SS_SkidkiProcentIsLiveneed, Value); }
double TMyDBIniFile::SkidkiProcent1() { return absPercent(sharedDef(SS_SkidkiProcent1).KeyName(), 0); }
void TMyDBIniFile::SetSkidkiProcent1(double Value) { writeDef(SS_SkidkiProcent1, Value); }
double TMyDBIniFile::SkidkiProcent1IsLiveneed() { return absPercent(sharedDef(SS_SkidkiProcent1IsLiveneed).KeyName(), 0); }
void TMyDBIniFile::SetSkidkiProcent1IsLiveneed(double Value) { writeDef(SS_SkidkiProcent1IsLiveneed, Value); }

QString TMyDBIniFile::IntegrationExtDefectScript()
{
    const TSettingDef& d = sharedDef(SS_IntegrationExtDefectScript);
    // A shared value takes precedence even when empty, so storing an empty script switches the
    // local one off.
    const QString s = ReadString(d.SectionName(), d.KeyName(), kAbsent);
    if (s != kAbsent) return s;
    // m_local, when set, replaces the program's own ini file as the fallback. With neither present
    // the result is empty.
    TAppIniFile* local = m_local ? m_local : AppIniFile();
    return local ? local->ReadString(d.SectionName(), d.KeyName(), QString()) : QString();
}

// Writes the shared value only; the local ini keeps its script, which is then no longer read.
void TMyDBIniFile::SetIntegrationExtDefectScript(QString Value) { writeDef(SS_IntegrationExtDefectScript, Value); }

// Moves a value from its former key on first reading, so this getter may write to the database.
// With " 14 " under OldKey, 14 goes to the catalogue's key, OldKey is deleted and 14 is returned;
// later calls find no old key. The two keys must differ, or the delete would remove the value just
// written.
int TMyDBIniFile::readMovedSleepKey(int Index, const QString& OldKey)
{
    const QString sec = sharedDef(Index).SectionName();
    const QString old = ReadString(sec, OldKey, kAbsent);
    if (old != kAbsent) {
        const int v = StrToIntProtected(old.trimmed(), 0);
        // Only a positive old value is carried over, replacing what the new key holds. An old 0 is
        // just removed, and the new key or its default answers.
        if (v > 0) WriteInteger(sec, sharedDef(Index).KeyName(), v);
        // Deleted after the write: if the write raises, the old key is still there and the next
        // call repeats the move.
        DeleteKey(sec, OldKey);
    }
    return SettingAsInt(readDef(Index));
}

int TMyDBIniFile::OutOrgsContractsDefaultDaysSleep()
{
    return readMovedSleepKey(SS_OutOrgsContractsDefaultDaysSleep, QStringLiteral("default_days_sleep"));
}
void TMyDBIniFile::SetOutOrgsContractsDefaultDaysSleep(int Value) { writeDef(SS_OutOrgsContractsDefaultDaysSleep, Value); }
int TMyDBIniFile::OutOrgsContractsMaxCountSleep()
{
    return readMovedSleepKey(SS_OutOrgsContractsMaxCountSleep, QStringLiteral("max_count_sleep"));
}
void TMyDBIniFile::SetOutOrgsContractsMaxCountSleep(int Value) { writeDef(SS_OutOrgsContractsMaxCountSleep, Value); }
int TMyDBIniFile::OutOrgsContractsMaxDaysSleep()
{
    return readMovedSleepKey(SS_OutOrgsContractsMaxDaysSleep, QStringLiteral("max_days_sleep"));
}
void TMyDBIniFile::SetOutOrgsContractsMaxDaysSleep(int Value) { writeDef(SS_OutOrgsContractsMaxDaysSleep, Value); }

// ---- computed and indexed accessors

int64_t TMyDBIniFile::DocReasonFor(const QString& C, const QString& P)
{
    // The key is put together from the arguments: "A" and "B" give "AosnovB". The getter and
    // setter must build it alike, or stored values are no longer found. A missing key gives 0, the
    // same as a stored 0.
    return StrToInt64Protected(ReadString(kSharedCommon, C + QStringLiteral("osnov") + P, QString()).trimmed(), 0);
}

void TMyDBIniFile::SetDocReasonFor(const QString& C, const QString& P, int64_t Value)
{
    WriteString(kSharedCommon, C + QStringLiteral("osnov") + P, QString::number(Value));
}

int64_t TMyDBIniFile::DocReasonReturnFor(const QString& P)
{
    // Here P comes first, so "B" gives "BosnovreturN" in no other form than "Bosnovreturn".
    // DocReasonFor("B", "return") would build the same key, so "return" must not be used as its P.
    return StrToInt64Protected(ReadString(kSharedCommon, P + QStringLiteral("osnovreturn"), QString()).trimmed(), 0);
}

void TMyDBIniFile::SetDocReasonReturnFor(const QString& P, int64_t Value)
{
    WriteString(kSharedCommon, P + QStringLiteral("osnovreturn"), QString::number(Value));
}

double TMyDBIniFile::DocReasonPercent(const QString& C, const QString& P)
{
    return absPercent(C + QStringLiteral("Procent") + P, 0);
}

void TMyDBIniFile::SetDocReasonPercent(const QString& C, const QString& P, double Value)
{
    // The sign is dropped on writing as well as on reading, so -7 is stored as 7.
    WriteFloat(kSharedCommon, C + QStringLiteral("Procent") + P, std::fabs(Value));
}

double TMyDBIniFile::DocReasonPercentIsLiveneed(const QString& C, const QString& P)
{
    // Falls back to the plain percentage for the same C and P. If that is 7 and this key is
    // missing, the result is 7; a stored 0 stays 0.
    return absPercent(C + QStringLiteral("Procent") + P + QStringLiteral("IsLiveneed"), DocReasonPercent(C, P));
}

void TMyDBIniFile::SetDocReasonPercentIsLiveneed(const QString& C, const QString& P, double Value)
{
    WriteFloat(kSharedCommon, C + QStringLiteral("Procent") + P + QStringLiteral("IsLiveneed"), std::fabs(Value));
}

TDateTime TMyDBIniFile::TimeMinDiscountFor(const QString& C)
{
    // The time is kept as a plain number, not as date text: the fraction is the part of the day,
    // so 0.375 is 09:00. The setter therefore uses WriteFloat, and the two must change together. A
    // missing key gives 0.
    return StrToFloatProtected(ReadString(kSharedCommon, QStringLiteral("TimeMin") + C + QStringLiteral("discount"), QStringLiteral("0")), 0);
}

void TMyDBIniFile::SetTimeMinDiscountFor(const QString& C, TDateTime Value)
{
    WriteFloat(kSharedCommon, QStringLiteral("TimeMin") + C + QStringLiteral("discount"), Value);
}

TDateTime TMyDBIniFile::TimeMaxDiscountFor(const QString& C)
{
    return StrToFloatProtected(ReadString(kSharedCommon, QStringLiteral("TimeMax") + C + QStringLiteral("discount"), QStringLiteral("0")), 0);
}

void TMyDBIniFile::SetTimeMaxDiscountFor(const QString& C, TDateTime Value)
{
    WriteFloat(kSharedCommon, QStringLiteral("TimeMax") + C + QStringLiteral("discount"), Value);
}

QString TMyDBIniFile::CashDocReasonBarcodeFor(const QString& C, const QString& P)
{
    // C and P stand at fixed places in the key: "A" and "B" give "cashAbarcodeB".
    return ReadString(kSharedCommon, QStringLiteral("cash") + C + QStringLiteral("barcode") + P, QString());
}

void TMyDBIniFile::SetCashDocReasonBarcodeFor(const QString& C, const QString& P, const QString& Value)
{
    WriteString(kSharedCommon, QStringLiteral("cash") + C + QStringLiteral("barcode") + P, Value);
}

bool TMyDBIniFile::DisableFixDocReasonFor(const QString& C, const QString& P)
{
    // False without an entry, so the fixing is disabled only where it was stored so.
    return ReadBool(kSharedCommon, QStringLiteral("DisableFixOsnFor") + C + QStringLiteral("Osnov") + P, false);
}

void TMyDBIniFile::SetDisableFixDocReasonFor(const QString& C, const QString& P, bool Value)
{
    WriteBool(kSharedCommon, QStringLiteral("DisableFixOsnFor") + C + QStringLiteral("Osnov") + P, Value);
}

QString TMyDBIniFile::CashBtnCaption(const QString& Word) { return ReadString(QStringLiteral("CASHBTNCAPTION"), Word, QString()); }
void TMyDBIniFile::SetCashBtnCaption(const QString& Word, const QString& Value) { WriteString(QStringLiteral("CASHBTNCAPTION"), Word, Value); }

int TMyDBIniFile::CashNDSDepartment(int Rate)
{
    // The rate itself is the key: department 2 for rate 10 is the entry "10" with the value 2. A
    // rate without an entry gives 0.
    return ReadInteger(QStringLiteral("cashndsdepartment"), QString::number(Rate), 0);
}

void TMyDBIniFile::SetCashNDSDepartment(int Rate, int Value)
{
    WriteInteger(QStringLiteral("cashndsdepartment"), QString::number(Rate), Value);
}

QList<int> TMyDBIniFile::CashNDSDepartmentArr()
{
    TStringList keys;
    ReadSection(QStringLiteral("cashndsdepartment"), keys);
    QList<int> rates;
    for (int i = 0; i < keys.Count(); ++i) {
        bool ok = false;
        const int r = keys[i].trimmed().toInt(&ok);
        // The rates are recovered from the key names, and a name that is not a whole number is
        // skipped: "10", "20" and "x" give 10 and 20. The order is the one ReadSection() delivers;
        // nothing is sorted here.
        if (ok) rates.append(r);
    }
    return rates;
}

// Writing a shorter set of rates does not remove the old entries, so a full replacement has to
// start with this call.
void TMyDBIniFile::CashNDSDepartmentClear() { EraseSection(QStringLiteral("cashndsdepartment")); }

// A day without an entry counts as on; only a stored false turns it off. FixedDiscountsDays()
// follows the same rule in a section of its own.
bool TMyDBIniFile::SkidkiDays(int Day) { return ReadBool(QStringLiteral("SkidkiDays"), QString::number(Day), true); }
void TMyDBIniFile::SetSkidkiDays(int Day, bool Value) { WriteBool(QStringLiteral("SkidkiDays"), QString::number(Day), Value); }
bool TMyDBIniFile::FixedDiscountsDays(int Day) { return ReadBool(QStringLiteral("FixedDiscountsDays"), QString::number(Day), true); }
void TMyDBIniFile::SetFixedDiscountsDays(int Day, bool Value)
{
    WriteBool(QStringLiteral("FixedDiscountsDays"), QString::number(Day), Value);
}

QString TMyDBIniFile::WayBillsGr(int I) { return ReadString(kSharedCommon, QStringLiteral("WayBillsGr") + QString::number(I), QString()); }
void TMyDBIniFile::SetWayBillsGr(int I, const QString& Value) { WriteString(kSharedCommon, QStringLiteral("WayBillsGr") + QString::number(I), Value); }
// Defaults to true, so a number that was never configured uses the count.
bool TMyDBIniFile::WayBillsUseCnt(int I) { return ReadBool(kSharedCommon, QStringLiteral("WayBillsUseCnt") + QString::number(I), true); }
void TMyDBIniFile::SetWayBillsUseCnt(int I, bool Value) { WriteBool(kSharedCommon, QStringLiteral("WayBillsUseCnt") + QString::number(I), Value); }
QString TMyDBIniFile::WayBillsUseCntFromAdvField(int I)
{
    return ReadString(kSharedCommon, QStringLiteral("WayBillsUseCntFromAdvField") + QString::number(I), QString());
}
void TMyDBIniFile::SetWayBillsUseCntFromAdvField(int I, const QString& Value)
{
    WriteString(kSharedCommon, QStringLiteral("WayBillsUseCntFromAdvField") + QString::number(I), Value);
}

TDateTime TMyDBIniFile::LastSpeedDate(int64_t StorageID)
{
    // Each storage has its own key, for example "LastSpeedDate12" for 12. The default 0 stands for
    // no date stored yet.
    return ReadDateTime(kSharedCommon, QStringLiteral("LastSpeedDate") + QString::number(StorageID), 0);
}

void TMyDBIniFile::SetLastSpeedDate(int64_t StorageID, TDateTime Value)
{
    WriteDateTime(kSharedCommon, QStringLiteral("LastSpeedDate") + QString::number(StorageID), Value);
}

// The list is rebuilt from the section's key names on every call, which discards changes made to
// m_minusGroups but not saved. The returned reference is to that member, so a later call, also one
// through CodeInMinusGroups(), changes what the caller sees; copy it to keep it.
const QStringList& TMyDBIniFile::MinusGroups()
{
    TStringList keys;
    ReadSection(QStringLiteral("minusgroups"), keys);
    m_minusGroups.clear();
    for (int i = 0; i < keys.Count(); ++i) m_minusGroups.append(keys[i]);
    return m_minusGroups;
}

bool TMyDBIniFile::CodeInMinusGroups(const QString& Code)
{
    // Groups are code prefixes: "12" covers "1234" but not "3124". Case is ignored because the
    // store upper-cases key names. Empty entries are skipped, since every code starts with an
    // empty string.
    for (const QString& g : MinusGroups())
        if (!g.isEmpty() && Code.startsWith(g, Qt::CaseInsensitive)) return true;
    return false;
}

void TMyDBIniFile::SaveMinusGroups()
{
    // Works on a copy, so a rebuild of m_minusGroups during the writes does not disturb the loop.
    const QStringList entries = m_minusGroups;
    // Erasing first is what removes groups no longer in the list. Each group is then written as
    // both key and value, blank ones are left out, and duplicates end up in one row.
    EraseSection(QStringLiteral("minusgroups"));
    for (const QString& e : entries)
        if (!e.trimmed().isEmpty()) WriteString(QStringLiteral("minusgroups"), e, e);
}

// Uses the current date; the overload below takes the day as an argument.
TDateTime TMyDBIniFile::CurrentMinDateSeeDoc() { return CurrentMinDateSeeDoc(Date()); }

TDateTime TMyDBIniFile::CurrentMinDateSeeDoc(TDateTime Today)
{
    const TDateTime byDate = MinDateSeeDoc();
    const int days = MinDAysSeeDoc();
    // The window includes today: for 45000.6 and 3 days it is 45000 - 3 + 1 = 44998, so the days
    // 44998 to 45000 are visible. A count of 0 or less gives 0, which leaves the fixed date to
    // decide.
    const TDateTime byDays = days > 0 ? std::floor(Today) - days + 1 : 0;
    // The later date wins, so the stricter of the two limits applies.
    return std::max(byDate, byDays);
}

QString TMyDBIniFile::GetMDLPThumbPrint(int64_t OrgID)
{
    // One entry per organisation, with the ID appended to the key; an empty result means that none
    // is stored.
    return ReadString(QStringLiteral("mdlp"), QStringLiteral("thumbprint") + QString::number(OrgID), QString());
}

void TMyDBIniFile::SetMDLPThumbPrint(int64_t OrgID, const QString& Value)
{
    WriteString(QStringLiteral("mdlp"), QStringLiteral("thumbprint") + QString::number(OrgID), Value);
}

// Until this has run, TaxSummaryParams() returns the default-constructed set. It has to run again
// after one of these settings changes, as the setters do not refresh the copy.
void TMyDBIniFile::CheckTaxSummaryParams()
{
    TTaxSummaryParams p;
    p.FirstPercentFormula = FirstPercentFormula();
    p.FirstPercentFormulaGNVLS = FirstPercentFormulaGNVLS();
    p.FirstNacenType = FirstNacenType();
    p.IsLiveNeedPercEnabled = IsLiveNeedPercEnabled();
    p.IsLiveNeedPercWHSStorages = IsLiveNeedPercWHSStorages();
    p.NacenType = NacenType();
    p.IsNDSOut = IsNDSOut();
    p.RoundNDS = RoundNDS();
    p.MaxOutPriceFromRegistryPriority = MaxOutPriceFromRegistryPriority();
    // Published in one step after all fields are read, so g_taxLock is not held during database
    // reads and no half-filled set becomes visible.
    SetTaxSummaryParams(p);
}
