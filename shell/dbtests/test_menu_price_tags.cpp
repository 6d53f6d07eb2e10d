// Price tags and print packets from the main window on the demo shop:
// "Документы → Приходная накладная", the demo invoice, "Ценники", labels three
// a line and price tags printed to PDF from the list (the codes read back by
// zbarimg, the labels counted by their texts); in "Документы → Расходная
// накладная" a packet of three rows saved, fixed to the buyer, found again
// through the buyer and deleted with its rows.
#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "docs_out/gui/OutInvoiceForm.h"
#include "reports/gui/CennikBufferForm.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/manager/RepoManager.h"
#include "reports/printtests/PrintTestUtils.h"
#include "shell/MainForm.h"
#include "shell/Startup.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <map>

namespace {

using namespace printtest;

// Runs the program on a demo shop that is filled once for the suite, and collects its messages in
// hints so that a failed check can print them. Dialogs, the report chooser and the packet form are
// answered by callbacks, so the scenario runs without a user; shot() only leaves pictures for a
// person to look at.
class MenuPriceTagsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        // The base set-up comes first, because DB() has to exist before it can be filled.
        FillDemoShop(DB());
    }
    void TearDown() override
    {
        // The callbacks are set through free functions and outlive the test body, while their
        // lambdas refer to the fixture or to locals of the test. They are taken off here so that
        // later code can't call into destroyed objects.
        SetRepoChooserFactory(nullptr);
        SetPrintSetupKartExec(nullptr);
        SetHintHandler(nullptr);
    }
    // A picture into ORV_SHOT_DIR (when set).
    static void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        // Without the variable no picture is taken, and the checks don't depend on one.
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        // Pending events are handled first, so that a window just shown has painted itself before
        // it is grabbed.
        QCoreApplication::processEvents();
        // Under X11 window 0 is the whole screen, so frames and neighbouring windows get into the
        // picture. Other platforms, such as offscreen, only render the widget itself.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name);
        else
            w->grab().save(dir + QLatin1Char('/') + name);
    }
    void catchHints()
    {
        // Each message is kept as "header|text".
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Header.trimmed() + QStringLiteral("|") + Msg;
            return nullptr;
        });
    }
    QStringList hints;
};
}  // namespace

TEST_F(MenuPriceTagsTest, IncomingInvoicePriceTagsAndOutgoingInvoicePacket)
{
    // The PDFs are checked by reading them back with these programs, so a machine lacking one of
    // them skips the test before anything is started.
    if (!HaveTool(QStringLiteral("zbarimg")) || !HaveTool(QStringLiteral("pdftoppm")) || !HaveTool(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "poppler-utils and zbar-tools are needed";
    // Declared before s, so the directory is removed only after the startup object is destroyed.
    QTemporaryDir program;
    TOrvCashStartup s;
    ASSERT_TRUE(StartDemoProgram(s, program, Database()->Path()));
    TMainOrvCashForm* main = s.MainWindow();
    ASSERT_NE(main, nullptr);
    main->UpdateActions();
    catchHints();

    // The demo's first incoming invoice, all its rows on the list.
    auto* in = qobject_cast<TInInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(in, nullptr);
    const int64_t invoice = DM()->Statements().QueryValue(QStringLiteral("select first 1 id from in_invoices order by id")).ToInt64();
    in->SetActiveID(invoice);
    ASSERT_TRUE(in->IsOpened());
    const int rows = in->Doc().TaThis.RecordCount();
    // With a single row, a list of the whole invoice could not be told from a list of the current
    // row.
    ASSERT_GT(rows, 1);
    int asked = 0;
    // Stands in for the print setup dialog: ticks Check1 and accepts. The counter shows how often
    // the program asked, which matters for the second press further down.
    SetPrintSetupKartExec([&](TPrintSetupKartForm& F) {
        ++asked;
        F.Check1->setChecked(true);
        return int(QDialog::Accepted);
    });
    QAction* tags = in->Action(QStringLiteral("ActionPriceTags"));
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(tags->isEnabled());
    tags->trigger();
    EXPECT_EQ(asked, 1);
    TCennikBufferForm* list = CennikBufferFormIfAny();
    ASSERT_NE(list, nullptr) << hints.join(u'\n').toStdString();
    EXPECT_FALSE(list->isHidden());  // shown (the main window itself stays hidden here)
    EXPECT_EQ(list->TaNN.RecordCount(), rows);
    EXPECT_EQ(in->PrintKartResult, 0);
    shot(list, QStringLiteral("price_tag_list.png"));

    // Labels three a line, then price tags, to PDF.
    SetRepoChooserFactory([](TRepoManager* M) { return std::make_unique<TExportChooser>(M); });
    QTemporaryDir out;
    QString pdf;
    // pdf is captured by reference, so the callback reads its value at the moment of export. Each
    // export therefore needs pdf assigned before its action is triggered.
    list->BeforeExecute = [&](TRepoManager& M) { M.ExportFileName = pdf; };
    list->BarCodesToStr->setValue(3);
    // Expected texts per barcode: labels follow the quantities, while price tags come one per list
    // row.
    std::map<QString, int> labels, tagsWanted;
    for (list->TaNN.First(); !list->TaNN.Eof(); list->TaNN.Next()) {
        const QString bc = list->TaNN.FieldByName(QStringLiteral("BARCODE_CARDS"))->AsString().trimmed();
        const int n = CennikLabelCount(list->TaNN.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(),
                                       list->TaNN.FieldByName(QStringLiteral("QUANTITY_DNMR"))->AsLargeInt());
        // Lines are printed full, so the count is lines times three: two lines give 6 labels even
        // when fewer were asked for. Rows sharing a barcode add up. A row with no labels must not
        // touch the map, since operator[] would create a zero entry that the PDF can't match.
        if (n > 0) labels[bc] += CennikLabelLines(n, 3) * 3;
        ++tagsWanted[bc];
    }
    pdf = out.filePath(QStringLiteral("labels.pdf"));
    list->ActionBarcode->trigger();
    ASSERT_TRUE(QFile::exists(pdf)) << hints.join(u'\n').toStdString();
    // The texts are compared with their counts, so a missing or surplus label fails. The decoding
    // check below compares only the set of codes, which shows that the bars themselves can be
    // read.
    EXPECT_EQ(PdfEanTexts(pdf), labels);
    QSet<QString> keys;
    for (const auto& [k, v] : labels) keys << k;
    EXPECT_EQ(PdfDecodedCodes(pdf), keys);
    // The same callback now writes to a second file, so the labels can't be mistaken for the tags.
    pdf = out.filePath(QStringLiteral("tags.pdf"));
    list->ActionCennik->trigger();
    ASSERT_TRUE(QFile::exists(pdf)) << hints.join(u'\n').toStdString();
    EXPECT_EQ(PdfEanTexts(pdf), tagsWanted);
    // Every tag's code scans, and the EAN-13 barcode-font text under the unit
    // is a symbol, not letters.
    QSet<QString> tagCodes;
    for (const auto& [k, v] : tagsWanted) tagCodes << k;
    EXPECT_EQ(PdfDecodedCodes(pdf), tagCodes);
    const QString tagText = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // The pattern is a digit, six letters A-T, a star, six letters a-j and a plus. Text such as
    // "4ABCDEF*abcdef+" would match and fail the check.
    EXPECT_FALSE(tagText.contains(QRegularExpression(QStringLiteral("\\d[A-T]{6}\\*[a-j]{6}\\+")))) << tagText.toStdString();
    // A second press adds the current row alone (the list stands: choice 3).
    tags->trigger();
    // Still one: the second press did not open the setup dialog again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(list->TaNN.RecordCount(), rows + 1);
    list->close();
    in->close();

    // The outgoing invoice's packet: saved, fixed to the buyer, found again, deleted.
    auto* outInv = dynamic_cast<TOutInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionOutInvoice")));
    ASSERT_NE(outInv, nullptr);
    // There is no ordering here, so any outgoing invoice with this reason will do. The buyer is
    // read from the same invoice later.
    const int64_t sale = DM()->Statements().QueryValue(QStringLiteral("select first 1 o.id from out_invoices o join doc_reasons r on r.id = o.id_doc_reasons where r.code = 'OUT'")).ToInt64();
    outInv->SetActiveID(sale);
    ASSERT_TRUE(outInv->IsOpened());
    // Set from inside the dialog callback. If it is still zero afterwards, the dialog never came
    // up or saved nothing.
    int64_t packet = 0;
    // Receives the real packet form and works it in place of a user; the value returned is the
    // dialog's result.
    outInv->PacketDialog = [&](TPrintNakladPacketForm& d) {
        EXPECT_EQ(d.GetCurrID(), 0);
        d.Confirm = [](const QString&) { return true; };
        // Answers the dialog that asks for the packet's name. The cast is unchecked, so
        // SaveVariant must run no other kind of dialog through this callback.
        d.ExecDialog = [](QDialog& D) {
            auto& save = static_cast<TGetSaveInvPrintVariantsForm&>(D);
            save.EditVarName->setText(QStringLiteral("Покупателю"));
            return 1;
        };
        for (const char* type : {"Общая форма накладных", "Счет-фактура", "Счет на оплату"}) {
            // Each pass adds a row, fills in its document type and one copy, and posts it before
            // the next one is inserted.
            d.InsRec();
            d.TaRows.Edit();
            d.TaRows.FieldByName(QStringLiteral("DocTypeName"))->SetAsString(QString::fromUtf8(type));
            d.TaRows.FieldByName(QStringLiteral("Copies"))->SetAsInteger(1);
            d.TaRows.Post();
        }
        d.SaveVariant();
        // Read after saving, because the form had no packet id until then. The button that ties
        // the packet to the buyer is also pressed only once the packet exists.
        packet = d.GetCurrID();
        d.BtnCurrOrg->click();
        d.show();
        shot(&d, QStringLiteral("print_packet.png"));
        // The form is left by cancel, yet the checks that follow still find the packet and its tie
        // to the buyer, so both were stored while it was open.
        return PrintPacketCancel;
    };
    outInv->ActionPrintPacket->trigger();
    ASSERT_NE(packet, 0) << hints.join(u'\n').toStdString();
    const int64_t buyer = DM()->Statements().QueryValue(QStringLiteral("select id_orgs from out_invoices where id = :id"), {Variant(sale)}).ToInt64();
    // The tie is looked up by the buyer and invoice type 1, and has to point at the packet just
    // saved.
    EXPECT_EQ(DM()->Statements()
                  .QueryValue(QStringLiteral("select id_invoices_print_pack from invoices_print_pack_orgs where id_orgs = :o and invoice_type = 1"),
                              {Variant(buyer)})
                  .ToInt64(),
              packet);
    // On the second opening nothing is chosen by hand: the form must arrive at the packet through
    // the buyer, with the buyer's button down and the three saved rows loaded.
    outInv->PacketDialog = [&](TPrintNakladPacketForm& d) {
        EXPECT_EQ(d.CurrOrg(), buyer);
        EXPECT_EQ(d.GetCurrID(), packet);
        EXPECT_TRUE(d.CurrOrgDown());
        EXPECT_EQ(d.Rows().size(), 3);
        // Deleting asks for confirmation through this callback, so it is set before DeleteVariant.
        d.Confirm = [](const QString&) { return true; };
        d.DeleteVariant();
        return PrintPacketCancel;
    };
    outInv->ActionPrintPacket->trigger();
    // The packet had three rows, so zero here shows that they went together with it.
    EXPECT_EQ(DM()->Statements()
                  .QueryValue(QStringLiteral("select count(*) from invoices_print_pack_rows where id_invoices_print_pack = :p"), {Variant(packet)})
                  .ToInt(),
              0);
    outInv->close();
}
