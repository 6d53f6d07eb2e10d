#pragma once
// The club tests' fixture: the directory-window fixture of the framework
// (data module, local settings, every right granted, alerts collected) with
// the club's windows, editors and rights registered once.
#include "club/ClubModule.h"
#include "club/gui/ClubForms.h"
#include "refbooks/gui/RefbooksForms.h"
#include "core/Currency.h"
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
