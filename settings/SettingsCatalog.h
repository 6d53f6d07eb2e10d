#pragma once
// Settings as data: every named setting of the local store (TAppIniFile) and
// of the shared store (TMyDBIniFile) with its section, key, type, default and
// flags. Settings pages and scripts find a setting by its property name; the
// typed accessors of both stores are generated from the same lists
// (LocalSettings.def, SharedSettings.def).
#include "core/DateTime.h"
#include "core/PasswordCipher.h"
#include "core/Variant.h"
#include <QString>
#include <cstdint>
#include <vector>

class TCustomIniFile;

// Colours as the windows take them (0x00BBGGRR; 0x1FFFFFFF none,
// 0x20000000 the default, 0xFF0000nn a system colour).
using TColor = int32_t;

enum class TSettingType : uint8_t {
    Bool, Int, Int64, Float, Str,
    Color,    // 0x00BBGGRR, stored as a signed decimal
    Time,     // time of day kept as decimal text; unreadable text reads as 0
    Date,
    Char,     // one character
    FloatId,  // an identifier kept as a float, read rounded to 64 bits
    Secret,   // text stored enciphered; never logged or shown
};

enum TSettingFlags : uint32_t {
    SF_CUSTOM = 1,  // read or written with an effect or a computed default
    SF_SECRET = 2,
};

enum class TSettingStore : uint8_t { Local, Shared };

struct TSettingDef {
    const char* Prop;
    TSettingStore Store;
    const char* Section;
    const char* Key;
    TSettingType Type;
    Variant Default;
    uint32_t Flags;

    QString PropName() const { return QString::fromLatin1(Prop); }
    QString SectionName() const { return QString::fromUtf8(Section); }
    QString KeyName() const { return QString::fromUtf8(Key); }
    bool IsSecret() const { return (Flags & SF_SECRET) != 0; }
};

// Both catalogues, in the order of their lists.
const std::vector<TSettingDef>& LocalSettingsCatalog();
const std::vector<TSettingDef>& SharedSettingsCatalog();
// The setting of that property name (case ignored), nullptr when unknown.
const TSettingDef* FindSetting(TSettingStore Store, const QString& Prop);

// Reads a setting straight from a store as its type (the stored default when
// absent; text of the wrong type gives the default, secrets are deciphered).
Variant ReadSettingValue(TCustomIniFile& Ini, const TSettingDef& Def);
// Writes a value converted to the setting's type (secrets enciphered).
void WriteSettingValue(TCustomIniFile& Ini, const TSettingDef& Def, const Variant& Value);
// The value as a settings page or a log may show it: secrets are masked.
QString SettingDisplayText(const TSettingDef& Def, const Variant& Value);

// Stored secrets: EncipherStoredSecret and DecipherStoredSecret of
// core/PasswordCipher.h.

// Types as C++ sees them in the generated accessors.
#define ORV_SETTING_TYPE_Bool bool
#define ORV_SETTING_TYPE_Int int
#define ORV_SETTING_TYPE_Int64 int64_t
#define ORV_SETTING_TYPE_Float double
#define ORV_SETTING_TYPE_Str QString
#define ORV_SETTING_TYPE_Color TColor
#define ORV_SETTING_TYPE_Time TDateTime
#define ORV_SETTING_TYPE_Date TDateTime
#define ORV_SETTING_TYPE_Char QChar
#define ORV_SETTING_TYPE_FloatId int64_t
#define ORV_SETTING_TYPE_Secret QString

// Variant -> accessor type.
bool SettingAsBool(const Variant& v);
int SettingAsInt(const Variant& v);
int64_t SettingAsInt64(const Variant& v);
double SettingAsFloat(const Variant& v);
QString SettingAsStr(const Variant& v);
TColor SettingAsColor(const Variant& v);
QChar SettingAsChar(const Variant& v);
#define ORV_SETTING_FROM_Bool(v) SettingAsBool(v)
#define ORV_SETTING_FROM_Int(v) SettingAsInt(v)
#define ORV_SETTING_FROM_Int64(v) SettingAsInt64(v)
#define ORV_SETTING_FROM_Float(v) SettingAsFloat(v)
#define ORV_SETTING_FROM_Str(v) SettingAsStr(v)
#define ORV_SETTING_FROM_Color(v) SettingAsColor(v)
#define ORV_SETTING_FROM_Time(v) SettingAsFloat(v)
#define ORV_SETTING_FROM_Date(v) SettingAsFloat(v)
#define ORV_SETTING_FROM_Char(v) SettingAsChar(v)
#define ORV_SETTING_FROM_FloatId(v) SettingAsInt64(v)
#define ORV_SETTING_FROM_Secret(v) SettingAsStr(v)

// Accessor type -> Variant.
inline Variant SettingToVariant(bool v) { return Variant(v); }
inline Variant SettingToVariant(int v) { return Variant(v); }
inline Variant SettingToVariant(int64_t v) { return Variant(v); }
inline Variant SettingToVariant(double v) { return Variant(v); }
inline Variant SettingToVariant(const QString& v) { return Variant(v); }
inline Variant SettingToVariant(QChar v) { return Variant(QString(v)); }

// Positions of the settings in their catalogues.
enum TLocalSettingIndex : int {
#define ORV_SETTING(P, S, K, T, D, F) LS_##P,
#define ORV_SETTING_X(P, S, K, T, D, F) LS_##P,
#include "settings/LocalSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X
    LS_Count
};
enum TSharedSettingIndex : int {
#define ORV_SETTING(P, S, K, T, D, F) SS_##P,
#define ORV_SETTING_X(P, S, K, T, D, F) SS_##P,
#include "settings/SharedSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X
    SS_Count
};
