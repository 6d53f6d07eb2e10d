#pragma once
// The club tests' fixture: the directory-window fixture of the framework
// (data module, local settings, every right granted, alerts collected) with
// the club's windows, editors and rights registered once.
#include "club/ClubModule.h"
#include "club/gui/ClubForms.h"
#include "refbooks/gui/RefbooksForms.h"
#include "refbooks/gui/tests/RefWindowTest.h"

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
