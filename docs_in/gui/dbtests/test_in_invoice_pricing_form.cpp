// Pricing, dividing and printing from the incoming invoice window on the demo
// shop: the markup dialog's parameters and remembered choices, "Расценка" →
// "Стандартный диалог" with its remembered default entry, "Делитель тов.",
// "Делитель товара в накладной" refusing a zero, and "Накладная" printed
// through a recording report manager with the invoice's variables.
#include "docs_in/gui/DivAmountForm.h"
#include "docs_in/gui/DivNaklDialog.h"
#include "docs_in/gui/NaklNacForm.h"
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"

#include "core/ReportManagerHook.h"
#include "reports/gui/PrintPacketForms.h"
#include "core/gui/MenuUtils.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using InInvoicePricingForm = InInvoiceFormTest;

// Records what the windows hand to the report manager; asks for the data as
// the manager does before building a report.
struct RecordingManager {
    std::vector<TReportRequest> Requests;
    RecordingManager()
    {
        SetReportManagerHook([this](TReportRequest& R) {
            if (R.OnNeedData) R.OnNeedData(R);
            Requests.push_back(R);
            if (R.AfterPrint) R.AfterPrint(R);
        });
    }
    ~RecordingManager() { SetReportManagerHook({}); }
    Variant Var(const QString& Name) const
    {
        for (const auto& [k, v] : Requests.back().Variables)
            if (k == Name) return v;
        return Variant::Empty();
    }
};

TEST(NaklNacForm, ParametersAndRememberedChoices)
{
    static int argc = 1;
    static char name[] = "docs_in_gui_db_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qApp) new QApplication(argc, argv);
    QTemporaryDir dir;
    TAppIniFile ini(dir.filePath(QStringLiteral("nac.ini")));
    // First use: the purchase price when incoming, the base price when outgoing.
    for (const auto& [incoming, index, caption] :
         {std::tuple{true, 1, "Наценка на товар"}, std::tuple{false, 0, "Надбавка(+) или скидка(-) на товар"}}) {
        TNaklNacForm f(nullptr, &ini);
        f.SetIsPrihod(incoming);
        f.SetParams(0, false, 0, false, 0, false, -1, 0);
        EXPECT_EQ(f.EditCenaIndex->currentIndex(), index);
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(caption));
        EXPECT_EQ(f.CheckPartialDiscount->isEnabled(), !incoming);
        EXPECT_EQ(f.EditAltGr->currentIndex(), -1);
    }
    {
        // Cancelled: the boxes and roundings are kept, the price kind is not.
        TNaklNacForm f(nullptr, &ini);
        f.SetParams(12.5, false, 3, true, 5, false, 2, 0);
        f.CheckForNullCens->setChecked(true);
        f.CheckmaxCena->setChecked(true);
        f.reject();
    }
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("TNaklNacForm"), QStringLiteral("NullCens"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("TNaklNacForm"), QStringLiteral("MaxCena"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TNaklNacForm"), QStringLiteral("rovn"), 0), 3);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TNaklNacForm"), QStringLiteral("EditCenaIndex0"), -7), -7);
    {
        // A rounding index past the list keeps the saved one; OK remembers the kind per mode.
        TNaklNacForm f(nullptr, &ini);
        EXPECT_TRUE(f.CheckForNullCens->isChecked());
        f.SetParams(10, false, 14, false, 99, true, 2, 0);
        EXPECT_EQ(f.EditRovn->currentIndex(), 3);
        EXPECT_EQ(f.EditRovnIsLiveneed->currentIndex(), 5);
        f.Accept();
        double nacen = 0;
        bool partial = true, up = true, upLive = false, maxc = false, maxLive = true, nulls = false;
        int rovn = 0, rovnLive = 0, kind = 0, alt = 7;
        int64_t group = 5;
        f.GetParams(nacen, partial, rovn, up, rovnLive, upLive, kind, group, maxc, maxLive, nulls, alt);
        EXPECT_DOUBLE_EQ(nacen, 10);
        EXPECT_FALSE(partial);
        EXPECT_EQ(rovn, 3);
        EXPECT_FALSE(up);
        EXPECT_EQ(rovnLive, 5);
        EXPECT_TRUE(upLive);
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(group, 0);
        EXPECT_TRUE(maxc);
        EXPECT_FALSE(maxLive);
        EXPECT_TRUE(nulls);
        EXPECT_EQ(alt, -1);
    }
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TNaklNacForm"), QStringLiteral("EditCenaIndex0"), -7), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TNaklNacForm"), QStringLiteral("EditCenaIndex1"), -7), -7);
    {
        // A discount only: -5 typed shows 5.
        TNaklNacForm f(nullptr, &ini);
        f.SetIsPrihod(false);
        f.SetOnlyMinus(true);
        EXPECT_EQ(f.LabelNacen->text(), QStringLiteral("Скидка %"));
        f.EditNacen->setValue(-5);
        EXPECT_DOUBLE_EQ(f.EditNacen->value(), 5);
    }
}

// "Расценка" → "Стандартный диалог": 25 % over the purchase price rounded to
// roubles sets every sale price; the entry becomes the remembered default.
// "Делитель тов." turns the bandage box into pieces.
TEST_F(InInvoicePricingForm, StandardDialogPricesEveryRowAndDividerSplitsBoxes)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    f->ExecNacDialog = [](TNaklNacForm& D) {
        EXPECT_EQ(D.EditCenaIndex->currentIndex(), 1);  // from the purchase price
        D.EditNacen->setValue(25);
        D.EditRovn->setCurrentIndex(4);            // "1р"
        D.EditRovnIsLiveneed->setCurrentIndex(4);
        D.Accept();
        return true;
    };
    ASSERT_NE(f->Action("NStdNac"), nullptr);
    f->Action("NStdNac")->trigger();
    TDataSet& ds = f->Doc().TaThis;
    ASSERT_EQ(ds.RecordCount(), 7);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const Currency price = ds.FieldByName(QStringLiteral("PRICE"))->AsCurrency();
        const Currency out = ds.FieldByName(QStringLiteral("PRICE_OUT"))->AsCurrency();
        EXPECT_EQ(out, Currency::FromInt(int64_t(price.ToDouble() * 1.25)))
            << ds.FieldByName(QStringLiteral("CODE_GOODS"))->AsString().toStdString();
    }
    EXPECT_TRUE(f->DocIsChanged());
    EXPECT_EQ(GetDefaultMenuIndex(f->PMPrices, false), 0);
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TInInvoiceForm"), QStringLiteral("defaultPMPricesIndex"), -1), 0);
    // The next window makes the same entry the default; an index past the
    // menu leaves none bold.
    {
        std::unique_ptr<TInInvoiceForm> g(NewForm());
        EXPECT_EQ(GetDefaultMenuIndex(g->PMPrices, false), 0);
    }
    AppIniFile()->WriteInteger(QStringLiteral("TInInvoiceForm"), QStringLiteral("defaultPMPricesIndex"), 40);
    {
        std::unique_ptr<TInInvoiceForm> g(NewForm());
        EXPECT_EQ(GetDefaultMenuIndex(g->PMPrices, false), -1);
    }
    f->CloseInvoice(true);

    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 3")));
    ASSERT_TRUE(f->IsOpened());
    f->Action("BtnGoodsDivide")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Автоматический делитель товаров: заменено позиций: 1"))) << prompt.Alerts.join('\n').toStdString();
    ASSERT_TRUE(ds.Locate(QStringLiteral("CODE_GOODS"), Variant(QStringLiteral("0301001"))));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 500);

    // By hand: a zero is refused in the dialog and nothing changes.
    QString refused;
    f->ExecDivAmount = [&refused](TDivAmountForm& D) {
        D.OnRefused = [&refused](const QString& T) { refused = T; };
        D.EditMultiple->setValue(0);
        return D.Accept();
    };
    f->Action("NDivideAmount")->trigger();
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 500);
    f->ExecDivAmount = [](TDivAmountForm& D) {
        EXPECT_EQ(D.IDGoods(), Goods("0301001"));
        D.EditAction->setCurrentIndex(1);
        D.EditMultiple->setValue(4);
        return D.Accept();
    };
    f->Action("NDivideAmount")->trigger();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("QUANTITY"))->AsLargeInt(), 125);
    f->CloseInvoice(true);
}

// "Накладная" goes to the report manager with the rows, the copies asked for
// and the invoice's variables; the print items wait for an unchanged invoice.
TEST_F(InInvoicePricingForm, InvoicePrintsThroughTheReportManagerWithItsVariables)
{
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(Id(QStringLiteral("select min(id) from in_invoices where number_doc = 1")));
    ASSERT_TRUE(f->IsOpened());
    // No manager: nothing to print with.
    EXPECT_FALSE(f->Action("ActionPrintNaklad")->isEnabled());
    RecordingManager m;
    f->SetDocIsChanged(false);
    EXPECT_TRUE(f->Action("ActionPrintNaklad")->isEnabled());
    EXPECT_TRUE(f->Action("SpButtonPrintOtherDoc")->isEnabled());
    f->Doc().Header.AdvValues.insert(990, Variant(QStringLiteral("O'Neil")));
    f->Action("ActionPrintNaklad")->trigger();
    ASSERT_EQ(m.Requests.size(), 1u);
    const TReportRequest& r = m.Requests.back();
    EXPECT_EQ(r.GroupName, QStringLiteral("TInInvoiceForm"));
    EXPECT_EQ(r.DataSet, &f->Doc().TaThis);
    ASSERT_FALSE(r.AdvDatasets.empty());
    EXPECT_EQ(r.AdvDatasets.front()->RecordCount(), 7);
    EXPECT_EQ(m.Var(QStringLiteral("VARNAME_ORG")).ToString(),
              Value(QStringLiteral("select name from orgs where code = 'SUP1'")).ToString());
    EXPECT_EQ(m.Var(QStringLiteral("VARID")).ToInt64(), f->GetActiveID());
    EXPECT_EQ(m.Var(QStringLiteral("VARISPRIHOD")).ToInt(), 1);
    EXPECT_EQ(m.Var(QStringLiteral("VARISOUTPUT")).ToInt(), 0);
    EXPECT_TRUE(m.Var(QStringLiteral("IsInInvoice")).ToBool());
    EXPECT_FALSE(m.Var(QStringLiteral("VARDEFAULT_ACCOUNT_ORG")).ToString().isEmpty());
    EXPECT_FALSE(m.Var(QStringLiteral("VARDEFAULT_BIK_BANK_ORG")).ToString().isEmpty());
    EXPECT_TRUE(m.Var(QStringLiteral("VARSUMMARY_INVOICE_IN_WORDS")).ToString().contains(QStringLiteral("руб")))
        << m.Var(QStringLiteral("VARSUMMARY_INVOICE_IN_WORDS")).ToString().toStdString();
    EXPECT_EQ(m.Var(QStringLiteral("VARAdvInfo_990")).ToString(), QStringLiteral("'O''Neil'"));
    // The consignor is not set: its bank variables are empty.
    EXPECT_EQ(m.Var(QStringLiteral("VARACCOUNT_DEFAULT_ORG2")).ToString(), QString());
    EXPECT_EQ(m.Var(QStringLiteral("VARDEFAULT_ID_BANK_ORG2")).ToInt64(), 0);

    // The second form with copies: they reach the manager.
    f->PrintNaklad(QStringLiteral("Var2"), 3);
    EXPECT_EQ(m.Requests.back().AdvancedName, QStringLiteral("Var2"));
    EXPECT_EQ(m.Requests.back().Copies, 3);
    f->Action("NPrintProtocolIsLiveNeed")->trigger();
    EXPECT_EQ(m.Requests.back().GroupName, QStringLiteral("Протокол согласования цен"));
    EXPECT_EQ(m.Var(QStringLiteral("VARPRINTONLYISLIVENEED")).ToString(), QStringLiteral("1"));

    // A changed invoice prints nothing until saved.
    f->SetDocIsChanged(true);
    for (const char* a : {"ActionPrintNaklad", "NPrintNaklad2", "NPrintReestr", "NPrintRegister", "NPrintPril", "NPrintProtocol"})
        EXPECT_FALSE(f->Action(a)->isEnabled()) << a;
    f->CloseInvoice(true);
}

// A packet prints its forms in order with their copies and modes; the
// after-print script runs after each and its save request is honoured once
// after the whole packet; an empty packet only warns.
TEST_F(InInvoicePricingForm, PacketPrintsItsFormsAndSavesOnceAfterTheScript)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("afterprint.pas"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("begin\n  if VARPacketPrinting = 1 then VARNeedSave := true;\nend.\n");
    }
    dm()->FIni()->WriteString(QStringLiteral("invoice"), QStringLiteral("scriptafterprint"), script);
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->SetActiveID(CopyInvoice(2));
    ASSERT_TRUE(f->IsOpened());
    RecordingManager m;
    TClientDataSet packet;
    packet.FieldDefs.Add(QStringLiteral("DOC_TYPE"), ftInteger);
    packet.FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    packet.FieldDefs.Add(QStringLiteral("COPIES"), ftInteger);
    packet.CreateDataSet();
    packet.AppendRecord({Variant(1), Variant(QString()), Variant(2)});
    packet.AppendRecord({Variant(5), Variant(QStringLiteral("FR: Протокол")), Variant(1)});
    packet.AppendRecord({Variant(8), Variant(QStringLiteral("Реестр")), Variant(3)});
    packet.AppendRecord({Variant(13), Variant(QStringLiteral("Нет такого")), Variant(1)});
    prompt.Alerts.clear();
    f->PrintPacket(&packet, QStringLiteral("PDF"), true, 0);
    ASSERT_EQ(m.Requests.size(), 3u);
    EXPECT_EQ(m.Requests[0].GroupName, QStringLiteral("TInInvoiceForm"));
    EXPECT_EQ(m.Requests[0].Mode, 0);  // no report name: the chooser, even for a preview
    EXPECT_EQ(m.Requests[0].Copies, 2);
    EXPECT_EQ(m.Requests[1].GroupName, QStringLiteral("Протокол согласования цен"));
    EXPECT_EQ(m.Requests[1].VariantName, QStringLiteral("Протокол"));
    EXPECT_EQ(m.Requests[1].ReportExt, QStringLiteral(".FR3"));
    EXPECT_EQ(m.Requests[1].Mode, 2);
    EXPECT_EQ(m.Requests[2].GroupName, QStringLiteral("Реестр цен"));
    EXPECT_EQ(m.Requests[2].Copies, 3);
    EXPECT_EQ(m.Requests[2].PrinterName, QStringLiteral("PDF"));
    EXPECT_EQ(f->PacketPrinting, 0);
    EXPECT_EQ(prompt.Alerts.filter(QStringLiteral("Накладная сохранена")).size(), 1) << prompt.Alerts.join('\n').toStdString();

    // Outside a packet the script sees 0 and asks for nothing.
    prompt.Alerts.clear();
    f->PrintNaklad();
    EXPECT_FALSE(f->AfterPrintNeedSave);
    EXPECT_TRUE(prompt.Alerts.filter(QStringLiteral("Накладная сохранена")).isEmpty());

    // The menu command asks the packet dialog: its rows print on its printer
    // ("Просмотр" previews), an emptied dialog only warns.
    m.Requests.clear();
    f->PacketDialog = [](TPrintNakladPacketForm& D) {
        D.SetRows({{8, QStringLiteral("Реестр"), 2}});
        return PrintPacketPreview;
    };
    f->ActionPrintPacketExecute();
    ASSERT_EQ(m.Requests.size(), 1u);
    EXPECT_EQ(m.Requests[0].GroupName, QStringLiteral("Реестр цен"));
    EXPECT_EQ(m.Requests[0].Copies, 2);
    EXPECT_EQ(m.Requests[0].Mode, 2);
    m.Requests.clear();
    f->PacketDialog = [](TPrintNakladPacketForm& D) {
        D.SetRows({});
        return int(QDialog::Accepted);
    };
    prompt.Alerts.clear();
    f->ActionPrintPacketExecute();
    EXPECT_TRUE(m.Requests.empty());
    EXPECT_TRUE(Alerted(QStringLiteral("Набор печатных форм пуст!")));

    packet.EmptyDataSet();
    m.Requests.clear();
    f->PrintPacket(&packet, QString(), false, 0);
    EXPECT_TRUE(m.Requests.empty());
    EXPECT_TRUE(Alerted(QStringLiteral("Набор печатных форм пуст!")));
    dm()->FIni()->WriteString(QStringLiteral("invoice"), QStringLiteral("scriptafterprint"), QString());
    f->CloseInvoice(true);
}

// "Раздробить" the vital drugs of a saved invoice: the new invoice opens in
// a window beside the old one, the moved rows keep their ids and marks; by
// selection with nothing selected only the message comes.
TEST_F(InInvoicePricingForm, DivisionOpensTheNewInvoiceBesideTheOldOne)
{
    const int64_t id = CopyInvoice(1);
    const int64_t row = Id(QStringLiteral("select first 1 r.id from in_invoices_rows r join goods g on g.id = r.id_goods "
                                          "where r.id_in_invoices = ? and g.isliveneed = 1 order by r.id"),
                           Variant(id));
    Value(QStringLiteral("insert into in_invoices_marks (id_in_invoices_rows, barcode) values (%1, '0104601234567890215XYZ')").arg(row));
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    f->move(100, 60);
    f->SetActiveID(id);
    ASSERT_TRUE(f->IsOpened());
    const int before = f->Doc().TaThis.RecordCount();

    f->ExecDivNaklDialog = [](InInvoice::TDivNaklDialog& D) {
        EXPECT_TRUE(D.CheckSelect->isChecked());
        EXPECT_FALSE(D.PanelOsnov->isEnabled());
        return true;
    };
    prompt.Alerts.clear();
    f->Action("SpButtonDivNakl")->trigger();
    EXPECT_TRUE(Alerted(QStringLiteral("Не выделено ни одной позиции в накладной")));
    EXPECT_EQ(f->Doc().TaThis.RecordCount(), before);

    f->ExecDivNaklDialog = [](InInvoice::TDivNaklDialog& D) {
        D.CheckLiveNeed->click();
        EXPECT_FALSE(D.CheckSelect->isChecked());
        return true;
    };
    QSet<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows.insert(w);
    f->Action("SpButtonDivNakl")->trigger();
    TInInvoiceForm* n = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!windows.contains(w))
            if (auto* g = qobject_cast<TInInvoiceForm*>(w)) n = g;
    ASSERT_NE(n, nullptr) << prompt.Alerts.join('\n').toStdString();
    std::unique_ptr<TInInvoiceForm> owned(n);
    n->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(AppIniFile()->ReadInteger(QStringLiteral("TInInvoiceForm"), QStringLiteral("DivNaklItemIndex"), 0), 2);
    EXPECT_TRUE(n->IsOpened());
    EXPECT_NE(n->GetActiveID(), id);
    EXPECT_EQ(n->geometry().topLeft(), f->geometry().topLeft() + QPoint(40, 40));
    TDataSet& moved = n->Doc().TaThis;
    ASSERT_GT(moved.RecordCount(), 0);
    EXPECT_EQ(moved.RecordCount() + f->Doc().TaThis.RecordCount(), before);
    for (moved.First(); !moved.Eof(); moved.Next())
        EXPECT_EQ(moved.FieldByName(QStringLiteral("ISLIVENEED"))->AsInteger(), 1);
    EXPECT_TRUE(moved.Locate(QStringLiteral("ID"), Variant(row)));
    EXPECT_EQ(n->Doc().CDSMarks.RecordCount(), 1);
    EXPECT_FALSE(f->DocIsChanged());
    n->CloseInvoice(true);
}

}  // namespace
