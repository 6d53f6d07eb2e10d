#pragma once
// The club tests' fixture: the directory-window fixture of the framework
// (data module, local settings, every right granted, alerts collected) with
// the club's windows, editors and rights registered once.
#include "club/ClubModule.h"
#include "club/gui/ClubForms.h"
#include "refbooks/gui/RefbooksForms.h"
#include "core/Currency.h"
#include "core/Variant.h"
#include <QJsonValue>
#include "refbooks/gui/tests/RefWindowTest.h"

// A decimal text ("12.3456", "7", "0.5") as money, as the fixtures of the
// decimal models write amounts.
inline Currency ParseMoneyText(const QString& Text)
{
    const qsizetype dot = Text.indexOf(u'.');
    const QString whole = dot < 0 ? Text : Text.left(dot);
    const QString frac = ((dot < 0 ? QString() : Text.mid(dot + 1)) + QStringLiteral("0000")).left(4);
    return Currency::FromRaw(whole.toLongLong() * 10000 + frac.toLongLong());
}

// A text written in UTF-8 in the sources.
inline QString S(const char* s) { return QString::fromUtf8(s); }

// Values of the JSON the oracles write: a null stays null.
inline int64_t Id(const QJsonValue& V) { return int64_t(V.toDouble()); }
inline Variant IdOrNull(const QJsonValue& V) { return V.isNull() ? Variant::Null() : Variant(int64_t(V.toDouble())); }
inline Variant TextOrNull(const QJsonValue& V) { return V.isNull() ? Variant::Null() : Variant(V.toString()); }
inline Variant MoneyOrNull(const QJsonValue& V) { return V.isNull() ? Variant::Null() : Variant(ParseMoneyText(V.toString())); }

class ClubDbTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
            RegisterClubModule();
            RegisterClubForms();
        }
    }

protected:
    // The first value of Sql as text, "<null>" for Null.
    static QString Row(const QString& Sql) {
        const Variant v = One(Sql);
        return v.IsEmptyOrNull() ? QStringLiteral("<null>") : v.ToString();
    }
};
