// The additional-information bars of the incoming invoice window on the demo
// shop: the bars follow the reason, their values are saved with the invoice
// and shown again when it opens.
#include "core/ClientDataSet.h"
#include "core/Currency.h"
#include "docs_common/AdvInfo.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/gui/InInvoiceForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, AdditionalInformationBarsFollowTheReasonAndKeepTheirValues)
{
    Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, isenabled) values (901, 0, 'Комментарий склада', 1)"));
    Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, \"FORMAT\", isenabled, doc_reasons) "
                        "values (902, 1, 'Проверено', 'Да;Нет', 1, 'IN')"));
    Exec(QStringLiteral("insert into in_invoices_adv_names (id, typeid, name, isenabled) values (903, 0, 'Старое', 0)"));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    auto ids = [&] {
        QList<int64_t> r;
        for (TAdvInfoToolBar* b : AdvInfoToolBars(f->ControlBar)) r << b->ID;
        std::sort(r.begin(), r.end());
        return r;
    };
    // The demo's two types, the text, and the flag only for the reason IN; never the disabled one.
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'MOVE'")));
    EXPECT_EQ(ids(), (QList<int64_t>{1, 2, 901}));
    f->Action("ActionNew")->trigger();
    ASSERT_TRUE(f->IsOpened());
    f->SetIDDocReason(Id(QStringLiteral("select id from doc_reasons where code = 'IN'")));
    ASSERT_EQ(ids(), (QList<int64_t>{1, 2, 901, 902}));
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    AddRow(f.get(), "0101001", "1", 5);
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_FALSE(f->DocIsChanged());

    // Typing marks the invoice changed; the save writes the values.
    auto* text = qobject_cast<QLineEdit*>(FindAdvInfoToolBar(f->ControlBar, 901)->Editor());
    auto* flag = qobject_cast<QCheckBox*>(FindAdvInfoToolBar(f->ControlBar, 902)->Editor());
    ASSERT_TRUE(text && flag);
    text->setText(QStringLiteral("Принял Петров"));
    emit text->textEdited(text->text());
    EXPECT_TRUE(f->DocIsChanged());
    flag->setChecked(true);
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    const int64_t invoice = f->GetActiveID();
    EXPECT_EQ(Value(QStringLiteral("select fvalue from in_invoices_adv_values where id_in_invoices = ? and id_in_invoices_adv_names = 901"),
                    Variant(invoice)).ToString(),
              QStringLiteral("Принял Петров"));
    EXPECT_FALSE(Value(QStringLiteral("select fvalue from in_invoices_adv_values where id_in_invoices = ? and id_in_invoices_adv_names = 902"),
                       Variant(invoice)).IsNull());

    // Closed: empty; opened again: the stored values.
    f->CloseInvoice(true);
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_FALSE(flag->isChecked());
    f->SetActiveID(invoice);
    text = qobject_cast<QLineEdit*>(FindAdvInfoToolBar(f->ControlBar, 901)->Editor());
    flag = qobject_cast<QCheckBox*>(FindAdvInfoToolBar(f->ControlBar, 902)->Editor());
    EXPECT_EQ(text->text(), QStringLiteral("Принял Петров"));
    EXPECT_TRUE(flag->isChecked());
    EXPECT_FALSE(f->DocIsChanged());
    Exec(QStringLiteral("delete from in_invoices_adv_values where id_in_invoices_adv_names >= 901"));
    Exec(QStringLiteral("delete from in_invoices_adv_names where id >= 901"));
}

}  // namespace
