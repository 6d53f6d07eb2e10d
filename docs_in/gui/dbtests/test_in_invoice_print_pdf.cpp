// "Накладная" of a demo incoming invoice rendered to PDF by the report
// engine with the variables the window hands over (as the report manager
// passes them to a layout), read back by pdftotext: the supplier, the rows
// and the purchase sum in words.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "core/ReportManagerHook.h"
#include "core/RussianText.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printtests/PrintTestUtils.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

using namespace printtest;
using InInvoicePdf = InInvoiceFormTest;

TEST_F(InInvoicePdf, InvoicePrintedToPdfShowsTheSumInWords)
{
    if (!HaveTool(QStringLiteral("pdftotext"))) GTEST_SKIP() << "poppler-utils are needed";
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 2")));
    ASSERT_TRUE(f->IsOpened());
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    bool rendered = false;
    SetReportManagerHook([&](TReportRequest& R) {
        if (R.OnNeedData) R.OnNeedData(R);
        // The layout: the header from the variables, a line per row.
        TQRForm form;
        TQRElement* title = Band(form, rbTitle, 10, 90);
        AddTo(form, title, "TQRExpr", 0, 2, 700, 20)->Expression = QStringLiteral("'Поставщик: ' + VARNAME_ORG");
        AddTo(form, title, "TQRExpr", 0, 30, 700, 20)->Expression = QStringLiteral("VARSUMMARY_INVOICE_IN_WORDS");
        TQRElement* d = Band(form, rbDetail, 110, 22);
        AddTo(form, d, "TQRDBText", 0, 2, 400, 17)->Field = QStringLiteral("NAME");
        TQREvEnvironment env;
        for (const auto& [name, value] : R.Variables)
            if (value.IsText()) {
                QString t = value.ToString();
                t.replace(QLatin1Char('\''), QStringLiteral("''"));
                env.SetEntry(name, QLatin1Char('\'') + t + QLatin1Char('\''));
            }
        TQRRunData run;
        run.Master = R.AdvDatasets.empty() ? R.DataSet : R.AdvDatasets.front();
        run.DataSets = {run.Master};
        run.Environment = &env;
        TQRPrinter printer(form, run);
        rendered = QRExportPdf(printer, pdf);
    });
    f->SetDocIsChanged(false);  // the print items follow the manager just installed
    ASSERT_TRUE(f->Action("ActionPrintNaklad")->isEnabled());
    f->Action("ActionPrintNaklad")->trigger();
    SetReportManagerHook({});
    ASSERT_TRUE(rendered);
    const QString text = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The sum in words, computed here from the stored rows.
    const double sum = Value(QStringLiteral("select sum(summary_price) from in_invoices_rows where id_in_invoices = ?"),
                             Variant(f->GetActiveID()))
                           .ToDouble();
    const QString words = MoneyText(sum);
    EXPECT_TRUE(text.simplified().contains(words.simplified().left(40))) << words.toStdString() << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Поставщик: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Азитромицин"))) << text.toStdString();
    f->CloseInvoice(true);
}

}  // namespace
