// The organisation field of the sales-plan header as the directory's combo
// edit: it takes only active customers and storages, like the plain list.
#include "DocsDbFixture.h"
#include "docs_common/GoodsOutPlanHeader.h"
#include "docs_common/RefOrgPickEdit.h"
#include "db/znDBUnify.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefEditForm.h"

class RefOrgPickDbTest : public DocsDbTest {};

TEST_F(RefOrgPickDbTest, TakesOnlyOrganisationsOfItsFilter)
{
    // The directory element finds the data module among the application's components.
    TDM module(ApplicationRoot());
    Database()->Configure(module.FibDB());
    Database()->Configure(module.UIBDB());
    module.Connect(false);
    InstallRefElementUi();  // combo edits show the chosen row's name
    RegisterRefOrgPickEdit();
    {
        TEditRefGoodsOutPlanForm f;
        auto* pick = dynamic_cast<TRefOrgPickEdit*>(f.EditOrg());
        ASSERT_NE(pick, nullptr);
        for (auto [id, taken] : {std::pair<int64_t, int64_t>{300, 300}, {301, 0}, {200, 0}, {101, 101}, {999, 0}}) {
            pick->SetOrgID(id);
            EXPECT_EQ(pick->OrgID(), taken) << id;
        }
        pick->SetOrgID(300);
        EXPECT_EQ(pick->Edit()->text(), QStringLiteral("Больница"));
    }
    SetOrgPickEditFactory({});
}
