// The sheet window offscreen: creating "ИНВ-1" for the sales floor, its fill
// on a worker, the surplus filter and colour, recount, clearing, closing in
// the status box and the refusals that follow, and a saved ID of a deleted
// inventory.
#include "inventory/dbtests/InventoryFixture.h"
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "inventory/gui/InventarForm.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

class InventarFormTest : public InventoryFixture {
public:
    static void SetUpTestSuite()
    {
        InventoryFixture::SetUpTestSuite();
        RegisterInventoryForms();
    }

protected:
    // A window that creates an inventory of that name for the sales floor.
    static TInventarForm* createWindow(const QString& Name)
    {
        auto* f = new TInventarForm;
        f->resize(1100, 600);
        f->show();
        f->SelectFunc = [](int64_t& ID, int64_t&) {
            ID = 0;
            return true;
        };
        f->ParamsFunc = [Name](int64_t, TInventoryParams& P) {
            P.IDStorage = storage("ST1");
            P.Name = Name;
            return true;
        };
        f->Confirm = [](const QString&) { return 1; };
        f->Open(0);
        return f;
    }
    Alerts alerts;
};

TEST_F(InventarFormTest, CreatesFillsFiltersRecountsClearsAndCloses)
{
    ASSERT_NE(FindProjectFormClass(QStringLiteral("TInventarForm")), nullptr);
    TInventarForm* f = createWindow(QStringLiteral("ИНВ-1"));
    ASSERT_TRUE(f->IsOpened()) << alerts.texts.join(QLatin1Char('\n')).toStdString();
    TClientDataSet* t = f->Table();
    EXPECT_EQ(t->RecordCount(), int(batches()));
    EXPECT_EQ(f->Pager->currentIndex(), 0);
    EXPECT_EQ(f->EditStatusDoc->currentText(), QStringLiteral("Создание"));
    EXPECT_TRUE(f->windowTitle().startsWith(QStringLiteral("Инвентарная ведомость ИНВ-1 от ")));
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral(",    Статус: Создание")));
    EXPECT_NE(f->LabOstat->text(), QStringLiteral("-"));
    EXPECT_EQ(f->LabDopPR->text(), QStringLiteral("0,00 / 0,00"));

    // A surplus on the first row: shown with "Изл.", alone under the filter.
    t->First();
    const int64_t row = t->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    exec(QStringLiteral("update inventories_rows set balance_real = balance + 2 * coalesce(balance_dnmr, 1) where id = :r"), {Variant(row)});
    f->RefreshRow(row);
    t->Locate(QStringLiteral("ID"), Variant(row));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("QUANTITY_ADV_STRING"))->AsString().startsWith(QStringLiteral("Изл.2")));
    f->CheckIslish->click();
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_NE(f->LabDopPR->text(), QStringLiteral("0,00 / 0,00"));
    f->CheckIslish->click();
    EXPECT_EQ(t->RecordCount(), int(batches()));

    // Recount keeps the count; clearing empties every count.
    f->Recount();
    ASSERT_TRUE(f->IsOpened());
    t->Locate(QStringLiteral("ID"), Variant(row));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("QUANTITY_ADV_STRING"))->AsString().startsWith(QStringLiteral("Изл.2")));
    f->ClearParamsFunc = [](int& Choice, TDateTime& From, TDateTime& To) {
        Choice = 1;
        From = To = 0;
        return true;
    };
    f->ClearReal();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Процедура очистки остатков завершена")));
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories_rows where id_inventories = :i and balance_real is not null"),
                  {Variant(f->ID())}), 0);

    // Closed: "Создание" is refused, clearing and deletion change nothing.
    f->EditStatusDoc->setCurrentIndex(2);
    EXPECT_EQ(InventoryStoredStatus(f->ID()), 1);
    f->EditStatusDoc->setCurrentIndex(1);
    EXPECT_EQ(f->EditStatusDoc->currentIndex(), 2);
    alerts.texts.clear();
    f->ClearReal();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Инвентаризация не в статусе редактирования")));
    const int before = t->RecordCount();
    f->DeleteRow();
    EXPECT_EQ(t->RecordCount(), before);
    EXPECT_EQ(rows(f->ID()), before);
    // Reopened for editing, a row goes from the database too.
    f->EditStatusDoc->setCurrentIndex(3);
    EXPECT_EQ(InventoryStoredStatus(f->ID()), 2);
    f->DeleteRow();
    EXPECT_EQ(rows(f->ID()), before - 1);
    const int64_t id = f->ID();
    f->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(ini()->ReadString(QStringLiteral("TInventarForm"), QStringLiteral("ID"), QString()), QString::number(id));

    // The same name on the same storage is refused and the dialog comes again.
    int asked = 0;
    auto* g = new TInventarForm;
    g->SelectFunc = [](int64_t& ID, int64_t&) {
        ID = 0;
        return true;
    };
    g->ParamsFunc = [&asked](int64_t, TInventoryParams& P) {
        P.IDStorage = storage("ST1");
        P.Name = QStringLiteral("ИНВ-1");
        return ++asked < 2;
    };
    alerts.texts.clear();
    g->Open(0);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Создание новой инвентарной ведомости: ") +
                                      QString::fromUtf8(kInventoryDuplicateText)));
    g->close();
    QCoreApplication::processEvents();

    // A saved ID of a deleted inventory: the error and an empty window.
    DeleteInventory(id);
    alerts.texts.clear();
    auto* h = new TInventarForm;
    EXPECT_FALSE(h->IsOpened());
    EXPECT_EQ(h->ID(), 0);
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Инвентарная ведомость: Не найдена инвентарная ведомость с ID = ") +
                                      QString::number(id)) ||
                alerts.texts.join(QLatin1Char('|')).contains(QStringLiteral("Не найдена инвентарная ведомость")));
    EXPECT_EQ(h->LabOstat->text(), QStringLiteral("-"));
    h->close();
    QCoreApplication::processEvents();
}

TEST_F(InventarFormTest, DialogsRefuseIncompleteChoices)
{
    // Parameters: a storage and a name that is not blank.
    TEditInventoryParamsForm p;
    p.EditName->setText(QStringLiteral("   "));
    p.accept();
    EXPECT_EQ(p.result(), int(QDialog::Rejected));
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Необходимо указать склад/торговую точку")));
    p.SetStorage(storage("ST1"));
    p.accept();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Необходимо указать номер (или название) инвентарной ведомости")));
    p.EditName->setText(QStringLiteral(" ИНВ-2 "));
    p.accept();
    EXPECT_EQ(p.result(), int(QDialog::Accepted));
    EXPECT_EQ(p.Params().Name, QStringLiteral("ИНВ-2"));

    // Invoices of a closing: something ticked, each with its reason.
    exec(QStringLiteral("update or insert into ini (fsection, ident, fvalue) values ('INVENTAR', 'INVENTARRSOSNOV',"
                        " (select first 1 id from doc_reasons where is_out = 1 and coalesce(isdisabled, 0) = 0)) matching (fsection, ident)"));
    TInventarConfirmNaklForm n;
    EXPECT_NE(n.DocReasonOut(), 0);
    EXPECT_EQ(n.DocReasonIn(), 0);
    alerts.texts.clear();
    n.accept();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Нечего генерировать, флаги не выставлены")));
    n.CheckPRNakl->setChecked(true);
    n.accept();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Необходимо указать основание приходной накладной на постановку излишком на учет")));
    n.CheckPRNakl->setChecked(false);
    n.CheckRSNakl->setChecked(true);
    n.EditDocReasonOut->setCurrentIndex(0);
    n.accept();
    EXPECT_TRUE(alerts.texts.contains(QStringLiteral("Необходимо указать основание расходной накладной на списание товаров со склада")));
    EXPECT_NE(n.result(), int(QDialog::Accepted));

    // The choice: the list of one storage, an unknown status named, "Новая".
    const int64_t odd = newInventory(QStringLiteral("ИНВ-статус5"), "ST2");
    exec(QStringLiteral("update inventories set doc_status = 5 where id = :i"), {Variant(odd)});
    TSelectInventoryForm s;
    s.SetStorageID(storage("ST2"));
    s.ActionOpen->trigger();
    ASSERT_TRUE(s.List()->Locate(QStringLiteral("ID"), Variant(odd)));
    EXPECT_EQ(s.List()->FieldByName(QStringLiteral("DOC_STATUS_NAME"))->AsString(), QStringLiteral("5: неизвестный статус"));
    EXPECT_EQ(s.List()->RecordCount(),
              int(num(QStringLiteral("select count(*) from inventories where id_storage = :s"), {Variant(storage("ST2"))})));
    s.ActionNew->trigger();
    EXPECT_TRUE(s.IsSelected);
    EXPECT_EQ(s.CurrID, 0);
    // A closed inventory with invoices asks a second time, naming them.
    exec(QStringLiteral("update inventories set doc_status = 1, id_out_invoices = (select first 1 id from out_invoices) where id = :i"),
         {Variant(odd)});
    EXPECT_TRUE(InventoryDeleteWarning(odd).contains(QStringLiteral("Закрыто")));
    EXPECT_TRUE(InventoryDeleteWarning(odd).contains(QStringLiteral("расходная накладная")));
    QStringList asked;
    TSelectInventoryForm d;
    d.SetStorageID(storage("ST2"));
    d.ActionOpen->trigger();
    d.List()->Locate(QStringLiteral("ID"), Variant(odd));
    d.Confirm = [&asked](const QString& q) {
        asked << q;
        return asked.size() == 1 ? 1 : 2;
    };
    d.ActionDel->trigger();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories where id = :i"), {Variant(odd)}), 1);
    asked.clear();
    d.Confirm = [&asked](const QString& q) {
        asked << q;
        return 1;
    };
    d.List()->Locate(QStringLiteral("ID"), Variant(odd));
    d.ActionDel->trigger();
    EXPECT_EQ(num(QStringLiteral("select count(*) from inventories where id = :i"), {Variant(odd)}), 0);
}
