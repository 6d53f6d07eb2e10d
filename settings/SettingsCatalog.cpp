/*
 * Builds the two setting catalogues from the .def lists and moves single values between a store
 * and a Variant. A caller takes a definition from FindSetting or from a catalogue and hands it to
 * ReadSettingValue or WriteSettingValue, which switch on its type and share the SettingAs
 * conversions. The catalogues and their name indexes are function statics, built on first use and
 * constant afterwards, so a pointer to a definition stays valid while the program runs.
 */
#include "settings/SettingsCatalog.h"

#include "core/IniFile.h"
#include "core/Parsers.h"
#include "core/PasswordCipher.h"
#include "core/VarUtils.h"

#include <QHash>
#include <cmath>

namespace {
// Names are upper-cased here, so a look-up must upper-case its argument too. Of two equal names
// the later position wins.
QHash<QString, int> indexByName(const std::vector<TSettingDef>& list)
{
    QHash<QString, int> h;
    for (int i = 0; i < int(list.size()); ++i) h.insert(QString::fromLatin1(list[size_t(i)].Prop).toUpper(), i);
    return h;
}

// The stored text, or a null string when the key is absent.
QString storedText(TCustomIniFile& Ini, const TSettingDef& Def)
{
    // A default no stored value can equal tells an absent key through the
    // store's cache, without a second look-up.
    static const QString absent = QStringLiteral("\x01<absent>\x01");
    QString s = Ini.ReadString(Def.SectionName(), Def.KeyName(), absent);
    if (s == absent) return QString();
    // Null means "absent" to the callers, so a key stored with no text must come back empty but
    // not null.
    if (s.isNull()) s = QStringLiteral("");
    return s;
}
}  // namespace

const std::vector<TSettingDef>& LocalSettingsCatalog()
{
    // Each line of the list becomes one element, in the order that also numbers the LS_ positions
    // in the header; the two agree because both include the same list.
    static const std::vector<TSettingDef> list = {
#define ORV_SETTING(P, S, K, T, D, F) {#P, TSettingStore::Local, S, K, TSettingType::T, Variant(D), uint32_t(F)},
#define ORV_SETTING_X ORV_SETTING
#include "settings/LocalSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X
    };
    return list;
}

const std::vector<TSettingDef>& SharedSettingsCatalog()
{
    static const std::vector<TSettingDef> list = {
#define ORV_SETTING(P, S, K, T, D, F) {#P, TSettingStore::Shared, S, K, TSettingType::T, Variant(D), uint32_t(F)},
#define ORV_SETTING_X ORV_SETTING
#include "settings/SharedSettings.def"
#undef ORV_SETTING
#undef ORV_SETTING_X
    };
    return list;
}

const TSettingDef* FindSetting(TSettingStore Store, const QString& Prop)
{
    static const QHash<QString, int> local = indexByName(LocalSettingsCatalog());
    static const QHash<QString, int> shared = indexByName(SharedSettingsCatalog());
    const auto& h = Store == TSettingStore::Local ? local : shared;
    const auto& list = Store == TSettingStore::Local ? LocalSettingsCatalog() : SharedSettingsCatalog();
    const auto it = h.constFind(Prop.toUpper());
    return it == h.constEnd() ? nullptr : &list[size_t(*it)];
}

bool SettingAsBool(const Variant& v) { return AsBoolean(v, false); }
int SettingAsInt(const Variant& v) { return AsInteger(v, 0); }
int64_t SettingAsInt64(const Variant& v) { return AsInt64(v, 0); }
double SettingAsFloat(const Variant& v) { return AsFloat(v, 0); }
QString SettingAsStr(const Variant& v) { return AsString(v); }
TColor SettingAsColor(const Variant& v) { return TColor(uint32_t(AsInt64(v, 0))); }  // 0xFF0000nn wraps to negative
QChar SettingAsChar(const Variant& v)
{
    const QString s = AsString(v);
    return s.isEmpty() ? QChar() : s.at(0);
}

Variant ReadSettingValue(TCustomIniFile& Ini, const TSettingDef& Def)
{
    const QString sec = Def.SectionName(), key = Def.KeyName();
    const Variant& d = Def.Default;
    switch (Def.Type) {
    case TSettingType::Bool:
        return Variant(Ini.ReadBool(sec, key, SettingAsBool(d)));
    case TSettingType::Int:
        return Variant(Ini.ReadInteger(sec, key, SettingAsInt(d)));
    case TSettingType::Int64:
        return Variant(Ini.ReadInt64(sec, key, SettingAsInt64(d)));
    case TSettingType::Float:
        return Variant(Ini.ReadFloat(sec, key, SettingAsFloat(d)));
    case TSettingType::Str: {
        const QString s = storedText(Ini, Def);
        return Variant(s.isNull() ? SettingAsStr(d) : s);
    }
    case TSettingType::Color: {
        const QString s = storedText(Ini, Def).trimmed();
        bool ok = false;
        qlonglong v = s.toLongLong(&ok);
        // Decimal is tried first, then the two hexadecimal spellings. "$FF000005" is read as
        // 4278190085 and wraps to -16777211, the same colour as the stored decimal "-16777211".
        if (!ok && s.startsWith(QLatin1Char('$'))) v = s.mid(1).toLongLong(&ok, 16);
        if (!ok && s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = s.mid(2).toLongLong(&ok, 16);
        return SettingToVariant(ok ? TColor(uint32_t(v)) : SettingAsColor(d));
    }
    case TSettingType::Time: {
        const QString s = storedText(Ini, Def);
        // The default serves only an absent key; text that is present but unreadable gives 0.
        if (s.isNull()) return Variant(SettingAsFloat(d));
        return Variant(StrToFloatProtected(s, 0));
    }
    case TSettingType::Date:
        return Variant(double(Ini.ReadDate(sec, key, SettingAsFloat(d))));
    case TSettingType::Char: {
        const QString s = storedText(Ini, Def);
        // An empty stored text counts as absent here, unlike for Str, and longer text is cut to
        // its first character.
        return Variant(s.isEmpty() ? SettingAsStr(d).left(1) : s.left(1));
    }
    case TSettingType::FloatId: {
        const QString s = storedText(Ini, Def).trimmed();
        bool ok = false;
        // Whole numbers are parsed as integers first, because a double is exact only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992. Other text goes through a double
        // and is rounded, so 12.6 becomes 13.
        const qlonglong v = s.toLongLong(&ok);
        if (ok) return Variant(int64_t(v));
        if (s.isEmpty()) return Variant(SettingAsInt64(d));
        const double f = StrToFloatProtected(s, double(SettingAsInt64(d)));
        return Variant(int64_t(std::llround(f)));
    }
    case TSettingType::Secret: {
        const QString s = storedText(Ini, Def);
        // The default is plain text and must not pass through the decipherer; only text found in
        // the store does.
        return Variant(s.isEmpty() ? SettingAsStr(d) : DecipherStoredSecret(s));
    }
    }
    return d;
}

void WriteSettingValue(TCustomIniFile& Ini, const TSettingDef& Def, const Variant& Value)
{
    const QString sec = Def.SectionName(), key = Def.KeyName();
    switch (Def.Type) {
    case TSettingType::Bool: Ini.WriteBool(sec, key, SettingAsBool(Value)); break;
    case TSettingType::Int: Ini.WriteInteger(sec, key, SettingAsInt(Value)); break;
    case TSettingType::Int64:
    // An identifier is written as an integer, so the next read takes the exact integer path.
    case TSettingType::FloatId: Ini.WriteInt64(sec, key, SettingAsInt64(Value)); break;
    case TSettingType::Float:
    case TSettingType::Time: Ini.WriteFloat(sec, key, SettingAsFloat(Value)); break;
    case TSettingType::Str: Ini.WriteString(sec, key, SettingAsStr(Value)); break;
    case TSettingType::Color: Ini.WriteInteger(sec, key, int32_t(SettingAsColor(Value))); break;
    case TSettingType::Date: Ini.WriteDate(sec, key, SettingAsFloat(Value)); break;
    case TSettingType::Char: Ini.WriteString(sec, key, SettingAsStr(Value).left(1)); break;
    case TSettingType::Secret: Ini.WriteString(sec, key, EncipherStoredSecret(SettingAsStr(Value))); break;
    }
}

QString SettingDisplayText(const TSettingDef& Def, const Variant& Value)
{
    // The mask has a fixed length, so it does not tell how long the secret is; an empty one shows
    // as empty.
    if (Def.IsSecret()) return SettingAsStr(Value).isEmpty() ? QString() : QStringLiteral("********");
    return AsString(Value);
}
