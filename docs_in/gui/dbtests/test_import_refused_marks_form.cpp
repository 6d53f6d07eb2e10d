// Refusing single bottles of an imported EGAIS waybill from the import
// window: the row's "Марок" button opens the marks dialog, one refused mark
// gives the row a refused quantity of 1 and the register its flag; "Отмена"
// changes nothing, and a failed write keeps the dialog open.
#include "core/ErrorHandler.h"
#include "core/Zip.h"
#include "datamodule/LookupSql.h"
#include "docs_in/ImportModel.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/EditImpInvMarksForm.h"

#include <QPushButton>
#include <QTimer>

namespace {

class ImportRefusedMarksTest : public InInvoiceFormTest {
protected:
    // An imported waybill with one row of three marks; gives the entry.
    static int64_t Entry(int64_t& Row)
    {
        const int64_t id = LkInt64(LkExec(DB(), nullptr,
                                          QStringLiteral("insert into import_invoices (systag, number_doc, date_doc, id_org_extern, "
                                                         "name_org) values ('ЕГАИС', '101', '2026-12-01', '010000000001', 'Поставщик') "
                                                         "returning id")));
        Row = LkInt64(LkExec(DB(), nullptr,
                             QStringLiteral("insert into import_invoices_rows (id_import_invoices, name, quantity, price, egais_bregid) "
                                            "values (:d, 'Водка', 3, 100, 'FB-1') returning id"),
                             {{QStringLiteral("d"), Variant(id)}}));
        for (const char* m : {"22N00001", "22N00002", "22N00003"})
            LkExec(DB(), nullptr, QStringLiteral("insert into import_invoices_marks (id_import_invoices_rows, barcode) values (:r, :b)"),
                   {{QStringLiteral("r"), Variant(Row)}, {QStringLiteral("b"), Variant(QString::fromLatin1(m))}});
        return id;
    }
    static int Refused(int64_t Row)
    {
        return int(LkInt64(LkValue(DB(), nullptr,
                                   QStringLiteral("select count(*) from import_invoices_marks where id_import_invoices_rows = :r and isrefused = 1"),
                                   {{QStringLiteral("r"), Variant(Row)}})));
    }
    // Presses the "Марок" button of the current row; Act runs in the dialog.
    static void PressMarks(TImportInvoiceForm* F, const std::function<void(TEditImpInvMarksForm*)>& Act)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TEditImpInvMarksForm*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = true;
            Act(d);
            if (d->isVisible())
                d->reject();
        });
        F->Grid->OnEditButtonClick(F->Grid, F->Grid->Columns().ColumnByFieldName(QStringLiteral("marks_count")));
        EXPECT_TRUE(seen);
    }
};

TEST_F(ImportRefusedMarksTest, OneRefusedBottleFromTheMarksButton)
{
    int64_t row = 0;
    const int64_t id = Entry(row);
    auto* f = new TImportInvoiceForm(nullptr, dm()->UIBDB(), dm()->FIni());
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    f->show();
    f->ImportInvoiceFromJournal(id);
    TDataSet& t = f->Model().Table;
    ASSERT_TRUE(t.Locate(QStringLiteral("ID_IMPORT_INVOICES_ROWS"), Variant(row)));
    ASSERT_EQ(f->Grid->Columns().ColumnByFieldName(QStringLiteral("marks_count"))->ButtonStyle, cbsEllipsis);

    // "Отмена" after a toggle leaves everything as it was.
    PressMarks(f, [](TEditImpInvMarksForm* d) {
        EXPECT_EQ(d->Model().List.RecordCount(), 3);
        d->N1->trigger();
        d->BtnCancel->click();
    });
    EXPECT_EQ(Refused(row), 0);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->AsFloat(), 0.0);

    // A scanned mark is found (a trailing blank is another code), then refused.
    QStringList alerts;
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    PressMarks(f, [](TEditImpInvMarksForm* d) {
        QString code = QStringLiteral("22N00002 ");
        d->ScannerEvent(code);
        code = QStringLiteral("22N00002");
        d->ScannerEvent(code);
        EXPECT_EQ(d->Model().List.FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("22N00002"));
        d->N1->trigger();
        d->BtnOk->click();
    });
    SetHintHandler({});
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Штрихкода нет в списке!"), QStringLiteral("Найден штрихкод")}));
    EXPECT_EQ(Refused(row), 1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->AsFloat(), 1.0);
    EXPECT_EQ(LkDouble(LkValue(DB(), nullptr, QStringLiteral("select quantity_refused from import_invoices_rows where id = :r"),
                               {{QStringLiteral("r"), Variant(row)}})),
              1.0);
    EXPECT_EQ(t.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString(), f->Model().GetMarks(row));

    // All refused; then a write the database refuses keeps the dialog open
    // and rolls every flag back.
    PressMarks(f, [](TEditImpInvMarksForm* d) {
        d->N2->trigger();
        d->BtnOk->click();
    });
    EXPECT_EQ(Refused(row), 3);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->AsFloat(), 3.0);
    Exec(QStringLiteral("create exception e_test_marks 'refused by the test'"));
    Exec(QStringLiteral("create trigger t_test_marks for import_invoices_marks before update as begin "
                        "if (new.barcode = '22N00003') then exception e_test_marks; end"));
    SetHintHandler([](const QString&, const QString&, int, const QString&, TMsgDlgType) -> QObject* { return nullptr; });
    PressMarks(f, [](TEditImpInvMarksForm* d) {
        d->N3->trigger();
        d->BtnOk->click();
        EXPECT_TRUE(d->isVisible());
    });
    SetHintHandler({});
    EXPECT_EQ(Refused(row), 3);
    Exec(QStringLiteral("drop trigger t_test_marks"));
    Exec(QStringLiteral("drop exception e_test_marks"));
    delete f;
}

}  // namespace
