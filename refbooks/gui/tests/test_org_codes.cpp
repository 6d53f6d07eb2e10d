// External organisation codes: the list with its two organisation filters,
// the editor's checks, the new code for the counterparty being viewed, and
// the data module's three lookups read against the rows the window writes
// (patterns with "%", the default flag, common rows, codes for every
// counterparty found through our INN or our head enterprise's INN).
#include "refbooks/gui/tests/RefWindowTest.h"

#include "datamodule/OrgLookups.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/OrgCodesForms.h"
#include "refbooks/gui/RefbooksForms.h"

#include <QAction>
#include <QCheckBox>

// Seeds two organisations of ours, 1300 being the head of 1301, two counterparties and six code
// rows, then checks them from two sides: TOrgLookups translates codes in both directions, and the
// window lists, filters and adds rows. The order of the tests matters. The lookup test expects no
// code for the pair 1300/1303, and the window test first counts exactly six rows, then adds "Y-1"
// for that very pair and reads it back through the same lookup.
class OrgCodesTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite() {
        RefWindowTestBase::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name, inn, kpp, is_storage) values (1300, 'Аптечная сеть', '7702000000', '770201001', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, inn, kpp, is_storage, id_parent_org) values (1301, 'Аптека №5', '7702000001', '770201002', 1, 1300)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (1302, 'Поставщик К', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (1303, 'Поставщик Л', 1)"));
        // The six rows cover the kinds of code: 1401 and 1402 are patterns, 1403 and 1404 compete
        // for one pair with only the second marked default, 1405 has no organisation of ours, and
        // 1406 has no counterparty.
        Exec(QStringLiteral("insert into orgs_codes (id, id_orgs_internal, id_orgs_external, code, is_default) values (1401, 1301, 1302, '12%', 0)"));
        Exec(QStringLiteral("insert into orgs_codes (id, id_orgs_internal, id_orgs_external, code, is_default) values (1402, 1300, 1302, 'ab%', 0)"));
        Exec(QStringLiteral("insert into orgs_codes (id, id_orgs_internal, id_orgs_external, code, is_default) values (1403, 1301, 1303, 'X1', 0)"));
        Exec(QStringLiteral("insert into orgs_codes (id, id_orgs_internal, id_orgs_external, code, is_default) values (1404, 1301, 1303, 'X2', 1)"));
        Exec(QStringLiteral("insert into orgs_codes (id, id_orgs_internal, id_orgs_external, code, is_default) values (1405, null, 1303, 'COMMON', 0)"));
        Exec(QStringLiteral("insert into orgs_codes (id, id_orgs_internal, id_orgs_external, code, is_default) values (1406, 1301, null, 'Z%', 0)"));
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterRefbooksForms();
        }
    }
};

TEST_F(OrgCodesTest, LookupsReadTheCodes) {
    TOrgLookups lk(DB());
    struct Case { const char* Code; const char* Code1; int64_t Internal; };
    // "12%" takes "123" and also "12", since "%" may stand for nothing, but not "212", as the
    // pattern holds from the start. The blank before "12x" is dropped and case is ignored. "zzz"
    // fits no row, so the second code "ab" decides and gives 1300. An empty code finds nothing.
    for (const Case& c : {Case{"123", "", 1301}, Case{"12", "", 1301}, Case{"212", "", 0}, Case{" 12x ", "", 1301},
                          Case{"ABC", "", 1300}, Case{"abc", "", 1300}, Case{"zzz", "ab", 1300}, Case{"", "", 0},
                          Case{"a", "", 0}})
        EXPECT_EQ(lk.GetIDInternalFromExternalORGCode(1302, QString::fromLatin1(c.Code), QString::fromLatin1(c.Code1)),
                  c.Internal)
            << c.Code << "/" << c.Code1;
    // The default row wins for our organisation; a common row answers for none.
    EXPECT_EQ(lk.GetExternalORGCode(1301, 1303), QStringLiteral("X2"));
    // Our organisation 0 asks for the common row, here 1405 with its null id_orgs_internal.
    EXPECT_EQ(lk.GetExternalORGCode(0, 1303), QStringLiteral("COMMON"));
    // 1300 has no row of its own for this counterparty. Neither the common code nor those of its
    // subordinate 1301 are used instead, so the answer is empty.
    EXPECT_EQ(lk.GetExternalORGCode(1300, 1303), QString());
    // Codes for every counterparty, through our INN, our head enterprise's INN, or any.
    EXPECT_EQ(lk.GetIDInternalFromExternalORGCode1(QStringLiteral("7702000001"), QString(), QStringLiteral("z1")), 1301);
    // This INN and KPP are those of 1300, the head of 1301. The result is still 1301, the
    // organisation named in row 1406.
    EXPECT_EQ(lk.GetIDInternalFromExternalORGCode1(QStringLiteral("7702000000"), QStringLiteral("770201001"),
                                                   QStringLiteral("Z1")), 1301);
    // The INN fits 1301 but its KPP is 770201002, and a KPP that is given has to match too.
    EXPECT_EQ(lk.GetIDInternalFromExternalORGCode1(QStringLiteral("7702000001"), QStringLiteral("999"), QStringLiteral("Z1")), 0);
    EXPECT_EQ(lk.GetIDInternalFromExternalORGCode1(QStringLiteral("1111111111"), QString(), QStringLiteral("Z1")), 0);
    EXPECT_EQ(lk.GetIDInternalFromExternalORGCode1(QString(), QString(), QStringLiteral("Z1")), 1301);
    // "123" would fit the pattern "12%", but that row belongs to counterparty 1302; this lookup
    // takes only rows without a counterparty.
    EXPECT_EQ(lk.GetIDInternalFromExternalORGCode1(QString(), QString(), QStringLiteral("123")), 0);
    try {
        // A missing counterparty raises an exception instead of returning 0, which would read as
        // "code not found". ADD_FAILURE is reached only if the call returns.
        lk.GetIDInternalFromExternalORGCode(0, QStringLiteral("123"));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указан контрагент"));
    }
}

TEST_F(OrgCodesTest, WindowFiltersChecksAndNewCodeForTheCounterparty) {
    auto* f = OpenWindow<Tk5RefOrgCodesForm>("Tk5RefOrgCodesForm");
    QPointer<QWidget> guard(f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Внешние коды справочников контрагентов"));
    // Rows 1405 and 1406 each lack one organisation and are still listed; the missing one of ours
    // shows as "{Общий}".
    EXPECT_EQ(f->Table()->RecordCount(), 6);
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1405")));
    EXPECT_EQ(FieldOf(f, "NAME_ORGS_INTERNAL"), QStringLiteral("{Общий}"));
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1401")));
    EXPECT_EQ(FieldOf(f, "NAME_PARENT_ORG_INTERNAL"), QStringLiteral("Аптечная сеть"));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("IS_DEFAULT"))->DisplayText(), QString());
    ASSERT_TRUE(f->Table()->Locate(QStringLiteral("ID"), Variant("1404")));
    EXPECT_EQ(f->Table()->FieldByName(QStringLiteral("IS_DEFAULT"))->DisplayText(), QStringLiteral("V"));

    // Choosing a counterparty refreshes at once; our organisation narrows it further.
    GetElement(f->EditOrgExt)->SetID(QStringLiteral("1303"));
    // Rows 1403, 1404 and 1405 remain. 1406 applies to any counterparty, yet it is left out
    // because its own column is null.
    EXPECT_EQ(f->Table()->RecordCount(), 3);
    GetElement(f->EditOrgInt)->SetID(QStringLiteral("1301"));
    // Only 1403 and 1404 name both organisations. The wait also asks for IsOpening to be false, so
    // the count is not taken in the middle of a read.
    ASSERT_TRUE(WaitFor([&] { return f->Table()->RecordCount() == 2 && !f->IsOpening(); }, 3000));

    // A new code: the counterparty comes filled in; the checks keep the editor open.
    GetElement(f->EditOrgInt)->SetID(QString());
    QString counterparty;
    int shown = 0;
    // A refused accept leaves the same form open, so all three attempts run inside one call of the
    // handler and shown stays 1.
    std::function<void(QWidget*)> edit = [&](QWidget* w) {
        auto* form = qobject_cast<TEditOrgCodesForm*>(w);
        ASSERT_NE(form, nullptr);
        ++shown;
        TznRefElement* ext = GetElement(form->Control(QStringLiteral("ID_ORGS_EXTERNAL")));
        TznRefElement* in = GetElement(form->Control(QStringLiteral("ID_ORGS_INTERNAL")));
        counterparty = ext->ID();
        // The first accept has neither organisation and fails on that check. The second has 1300
        // but no code and fails on the next one. The third is complete and is stored.
        ext->SetID(QString());
        form->accept();
        EXPECT_TRUE(form->isVisible());
        in->SetID(QStringLiteral("1300"));
        form->accept();
        EXPECT_TRUE(form->isVisible());
        ext->SetID(QStringLiteral("1303"));
        Fill(form, QStringLiteral("CODE"), QStringLiteral("Y-1"));
        qobject_cast<QCheckBox*>(form->Control(QStringLiteral("IS_DEFAULT")))->setChecked(true);
        form->accept();
    };
    OnNextModal(edit, "TEditOrgCodesForm");
    f->Grid->setFocus();
    f->ActionAdd->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(counterparty, QStringLiteral("1303"));
    const QString alerts = g_alerts.join(u'\n');
    EXPECT_TRUE(alerts.contains(QStringLiteral("Необходимо указать код контрагента, либо код нашей организации"))) << alerts.toStdString();
    EXPECT_TRUE(alerts.contains(QStringLiteral("Необходимо указать внешний код"))) << alerts.toStdString();
    EXPECT_EQ(One(QStringLiteral("select count(*) from orgs_codes where id_orgs_internal = 1300 and id_orgs_external = 1303 "
                                 "and code = 'Y-1' and is_default = 1")).ToInt(), 1);
    EXPECT_EQ(TOrgLookups(DB()).GetExternalORGCode(1300, 1303), QStringLiteral("Y-1"));
    f->close();

    // Without the edit right nothing can be added or changed.
    SetAccessRightCheck([](const QString& key) { return key != QLatin1String("REF:ORGCODES:EDIT"); });
    auto* g = OpenWindow<Tk5RefOrgCodesForm>("Tk5RefOrgCodesForm");
    EXPECT_FALSE(g->ActionAdd->isEnabled());
    EXPECT_FALSE(g->ActionUpdate->isEnabled());
    EXPECT_FALSE(g->ActionDelete->isEnabled());
    g->close();
}
