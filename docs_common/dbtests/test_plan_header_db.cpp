// The header dialog of goods sales plans on a database: the refusals, the
// insert with a generated id, the update in place, the first day of the
// month, the months kept on the workstation and the organisation hook.
#include "DocsDbFixture.h"
#include "core/DateTime.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_common/GoodsOutPlanHeader.h"

#include <QPushButton>
#include <QSpinBox>

class PlanHeaderDbTest : public DocsDbTest {};

TEST_F(PlanHeaderDbTest, RefusalsInsertUpdateAndMonths)
{
    Alerts a;
    ini()->WriteInteger(QStringLiteral("TEditRefGoodsOutPlanForm"), QStringLiteral("months"), 0);
    auto count = [] {
        return DM()->Statements().QueryValue(QStringLiteral("select count(*) from goods_out_plan_headers")).ToInt();
    };
    {
        TEditRefGoodsOutPlanForm f;
        EXPECT_EQ(f.EditDateStart()->Value(), FirstDayOfMonth(Date()));
        // The three refusals, in order, with nothing written.
        f.EditDateStart()->SetValue(0);
        EXPECT_FALSE(f.Save());
        f.EditDateStart()->SetValue(EncodeDate(2026, 3, 17));
        f.EditMonthsCount()->setValue(0);
        EXPECT_FALSE(f.Save());
        EXPECT_EQ(f.EditDateStart()->Value(), EncodeDate(2026, 3, 1));
        f.EditMonthsCount()->setValue(3);
        EXPECT_FALSE(f.Save());
        EXPECT_EQ(a.texts, (QStringList{QStringLiteral("Необходимо указать начальную дату"),
                                        QStringLiteral("Необходимо указать положительное количество месяцев в периоде"),
                                        QStringLiteral("Необходимо указать контрагента")}));
        EXPECT_EQ(count(), 0);
        // The plain organisation list: customers and storages that are in use.
        f.EditOrg()->SetOrgID(301);
        EXPECT_EQ(f.EditOrg()->OrgID(), 0);
        f.EditOrg()->SetOrgID(300);
        ASSERT_EQ(f.EditOrg()->OrgID(), 300);
        f.BtnOK()->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_NE(f.ID(), 0);
        EXPECT_EQ(count(), 1);
    }
    const int64_t id = DM()->Statements().QueryValue(QStringLiteral("select max(id) from goods_out_plan_headers")).ToInt64();
    EXPECT_EQ(DM()->Statements().QueryValue(QStringLiteral("select date_start from goods_out_plan_headers")).ToDateTime(),
              EncodeDate(2026, 3, 1));
    {
        // The months entered last are offered; an existing header is updated in place.
        TEditRefGoodsOutPlanForm f;
        EXPECT_EQ(f.EditMonthsCount()->value(), 3);
        f.SetID(id);
        EXPECT_EQ(f.EditDateStart()->Value(), EncodeDate(2026, 3, 1));
        EXPECT_EQ(f.EditOrg()->OrgID(), 300);
        f.EditDateStart()->SetValue(EncodeDate(2026, 5, 31));
        f.EditMonthsCount()->setValue(6);
        f.EditOrg()->SetOrgID(101);
        EXPECT_TRUE(f.Save());
        EXPECT_EQ(f.ID(), id);
    }
    EXPECT_EQ(count(), 1);
    const TVariantDynArray row = DM()->Statements().QueryValues(
        QStringLiteral("select date_start, months_count, id_orgs from goods_out_plan_headers where id = :id"), {Variant(id)});
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0].ToDateTime(), EncodeDate(2026, 5, 1));
    EXPECT_EQ(row[1].ToInt(), 6);
    EXPECT_EQ(row[2].ToInt64(), 101);
    EXPECT_EQ(ini()->ReadInteger(QStringLiteral("TEditRefGoodsOutPlanForm"), QStringLiteral("months"), 0), 6);

    // The directory library's picker takes the place of the plain list.
    struct Fake : IOrgPickEdit {
        QWidget w;
        int64_t id = 0;
        QWidget* Widget() override { return &w; }
        int64_t OrgID() const override { return id; }
        void SetOrgID(int64_t ID) override { id = ID; }
    };
    QString filter;
    SetOrgPickEditFactory([&](QWidget*, const QString& F) -> IOrgPickEdit* {
        filter = F;
        return new Fake;
    });
    {
        TEditRefGoodsOutPlanForm f;
        EXPECT_EQ(filter, QStringLiteral("FilterIsOutOrgsOrStorage"));
        EXPECT_NE(dynamic_cast<Fake*>(f.EditOrg()), nullptr);
    }
    SetOrgPickEditFactory({});
}
