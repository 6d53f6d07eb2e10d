// The register window on the demo shop: the last 30 days list the demo
// invoices with their sums and rate columns, marking two shows their totals,
// "Принято" stamps the open ones, a bad time loads nothing, a user without
// the edit right is not offered deletion, "Накладная" opens the invoice.
#include "InInvoiceFormFixture.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "cash/gui/CashCommands.h"
#include "core/ErrorHandler.h"
#include "core/gui/ComponentUtilsGui.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/gui/InInvoicesListForm.h"
#include "goods/Summary.h"
#include "gridviews/SelectionRows.h"
#include "gridviews/TreeViewHelper.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/manager/RepoManager.h"
#include "core/ReportManagerHook.h"
#include "core/gui/PartnerForms.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QToolButton>

// Runs the register window of incoming invoices on the demo shop and checks what it loads, totals,
// stamps, prints and passes on. Most tests get a loaded window from open30() and then work through
// its table, marks and actions. Two hooks installed in SetUp connect the window with the fixture:
// messages end up in `hints`, and rights listed in `denied` are refused. Dialogs and report runs
// are replaced by callbacks, so nothing waits for a user.
class InInvoicesListFormTest : public InInvoiceFormTest {
public:
    // The base class's setup is hidden by this one and so is called by name. The registration
    // makes the window known by its class name, which is all the till's journal test passes.
    static void SetUpTestSuite()
    {
        InInvoiceFormTest::SetUpTestSuite();
        RegisterInInvoicesListForm();
    }

protected:
    void SetUp() override
    {
        // Messages are stored as "Header: text", which is why some tests search for a prefix such
        // as "Ошибка: ". Returning null tells the caller that no message window exists.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << Header + QStringLiteral(": ") + Msg;
            return nullptr;
        });
        // The set is looked up at each call, so a test can change `denied` at any time; to affect
        // a window from the start it must do so before open30().
        SetAccessRightCheck([this](const QString& k) { return !denied.contains(k); });
        // Each test starts from the window's defaults: a closed window keeps
        // its ticked lists (the till's returns journal ticks the return reasons).
        if (TAppIniFile* ini = AppIniFile())
            for (const char* list : {"ListStorages", "ListParentOrgs", "ListOrgs", "ListConsignors", "ListDocReasons"})
                ini->EraseSection(QStringLiteral("TInInvoicesListForm.") + QLatin1String(list));
    }
    // Both hooks hold a pointer to this fixture object, which is destroyed after the test, so they
    // must be emptied here or a later message would reach a dead object.
    void TearDown() override
    {
        SetAccessRightCheck({});
        SetHintHandler({});
    }
    // Saves a picture of the window only if ORV_SHOT_DIR names a folder, so an ordinary run writes
    // nothing. The result of save() is not checked: a failed picture does not fail the test.
    static void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        w->grab().save(dir + QLatin1Char('/') + name);
    }
    // Returns a shown window with the last 30 days requested; the caller owns it. Deleting on
    // close is switched off because the tests keep it in a unique_ptr.
    TInInvoicesListForm* open30()
    {
        auto* f = new TInInvoicesListForm;
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->resize(1200, 600);
        f->show();
        // The dates must be set before Open(true), since they bound the load.
        f->EditMinDate->SetValue(Date() - 30);
        f->EditMaxDate->SetValue(Date());
        f->Open(true);
        return f;
    }
    QStringList hints;
};

TEST_F(InInvoicesListFormTest, LastMonthMarkingAcceptanceAndOpening)
{
    // Invoices without rows are left out, as the register does not list them. The query has the
    // window's lower bound but no upper one, so the counts agree only while the demo shop has no
    // invoices dated after today.
    const int64_t expected = Id(QStringLiteral("select count(*) from in_invoices i where i.date_doc >= dateadd(-30 day to current_date) "
                                               "and exists(select 1 from in_invoices_rows r where r.id_in_invoices = i.id)"));
    std::unique_ptr<TInInvoicesListForm> f(open30());
    // The table is read right below, so the load must already be complete when open30() returns.
    ASSERT_FALSE(f->Busy());
    ASSERT_TRUE(f->MainTable()) << hints.join(u'\n').toStdString();
    ASSERT_GE(expected, 3);
    ASSERT_EQ(f->MainTable()->RecordCount(), expected);
    EXPECT_EQ(f->LabQNTDocs->text(), QString::number(expected));
    EXPECT_NE(f->LabSummaryIn->text(), QStringLiteral("0,00"));
    const QList<int> rates = SummaryEnumRates();
    ASSERT_FALSE(rates.isEmpty());
    // The column name is composed from a fixed start, the name of the first rate and "_OUT", so
    // the test follows whatever rates SummaryEnumRates() gives.
    EXPECT_TRUE(f->Grid->Columns().ColumnByFieldName(QStringLiteral("SUMMARY_GOODS_NDS") + DocsListRateName(rates.first()) + QStringLiteral("_OUT")));
    EXPECT_TRUE(f->ActionDelete->isEnabled());
    shot(f.get(), QStringLiteral("in_invoices_list.png"));

    // Two marked rows: the totals are theirs.
    const Currency all = f->thSummary->GetSummarySup();
    f->Grid->setFocus();
    f->MainTable()->First();
    // Space toggles the mark of the current row and Down goes to the next one, which marks rows
    // one and two.
    QTest::keyClick(f->Grid, Qt::Key_Space);
    QTest::keyClick(f->Grid, Qt::Key_Down);
    QTest::keyClick(f->Grid, Qt::Key_Space);
    ASSERT_EQ(f->Selection->SelectionCount(), 2);
    EXPECT_EQ(f->LabQNTDocs->text(), QStringLiteral("2"));
    // `all` was read before marking, because the summary then switches to the marked rows. At
    // least three invoices are listed, as asserted above, so one or more stay out of the sum.
    EXPECT_LT(f->thSummary->GetSummarySup(), all);
    EXPECT_GT(f->thSummary->GetSummarySup(), Currency());

    // "Принято" stamps the marked ones and reloads.
    const QList<qint64> marked = f->Documents();
    // The ids are collected before accepting, as the reload that follows may not keep the marks.
    ASSERT_EQ(marked.size(), 2);
    ASSERT_TRUE(f->AcceptDocuments(false)) << hints.join(u'\n').toStdString();
    for (qint64 id : marked)
        EXPECT_FALSE(Value(QStringLiteral("select dt_accepted from in_invoices where id = ?"), Variant(int64_t(id))).IsEmptyOrNull());
    ASSERT_TRUE(f->MainTable());
    EXPECT_EQ(f->MainTable()->RecordCount(), expected);

    // A bad time: its message, nothing loaded, the rows stay.
    f->CheckMinTimeInterval->setChecked(true);
    // Hours and minutes are both out of range, so the text cannot be read as a time. The filter
    // box was ticked first so that the field is taken into account.
    f->EditMinTimeInterval->setText(QStringLiteral("77:99"));
    hints.clear();
    f->Open(true);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints[0].contains(QStringLiteral("Указано мин.время в недопустимом формате.\r\nсообщение: ")));
    EXPECT_EQ(f->MainTable()->RecordCount(), expected);
    f->CheckMinTimeInterval->setChecked(false);

    // "Накладная" opens the current invoice.
    f->MainTable()->First();
    const int64_t id = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    QWidget* w = f->OpenCurrentDocument();
    // The cast gives null both when no window was opened and when it is of another type, so the
    // single assert below covers both.
    auto* doc = dynamic_cast<TInInvoiceForm*>(w);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetActiveID(), id);
    // The opened invoice window is not held by any smart pointer here, so the test deletes it.
    delete doc;
}

TEST_F(InInvoicesListFormTest, WithoutTheEditRightDeletionIsNotOffered)
{
    // The rights are withdrawn before the window is built. Opening an invoice needs none of the
    // three, so ActionOpenDoc must stay enabled while deletion, acceptance and printing are off.
    denied = {QStringLiteral("OPER:IN_INVOICES:EDIT"), QStringLiteral("OPER:IN_INVOICES:EDIT:DT_ACCEPTED"),
              QStringLiteral("REPORTS:ININVOICESLIST:PRINT")};
    std::unique_ptr<TInInvoicesListForm> f(open30());
    ASSERT_TRUE(f->MainTable());
    EXPECT_GT(f->MainTable()->RecordCount(), 0);
    EXPECT_FALSE(f->ActionDelete->isEnabled());
    EXPECT_FALSE(f->ActionAccepted->isEnabled());
    EXPECT_FALSE(f->SpButtonPrint->isEnabled());
    EXPECT_TRUE(f->ActionOpenDoc->isEnabled());
    denied.clear();
}

TEST_F(InInvoicesListFormTest, CommandsOnAClosedListWarnAndChangeNothing)
{
    auto f = std::make_unique<TInInvoicesListForm>();
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    // The window was never opened. Each of the three commands must fail and leave exactly one
    // message, so three calls give three hints and hints[0] belongs to the deletion.
    EXPECT_FALSE(f->DeleteDocuments(false));
    EXPECT_FALSE(f->AcceptDocuments(false));
    EXPECT_EQ(f->OpenCurrentDocument(), nullptr);
    EXPECT_EQ(hints.size(), 3);
    EXPECT_TRUE(hints[0].contains(QStringLiteral("Таблица не открыта!")));
}

TEST_F(InInvoicesListFormTest, TheTillsReturnsJournalOpensItForTodayWithTheReturnReasons)
{
    ASSERT_TRUE(OpenCashJournal(QStringLiteral("TInInvoicesListForm"), 2, true)) << hints.join(u'\n').toStdString();
    TInInvoicesListForm* f = nullptr;
    // OpenCashJournal returns only success, so the window is searched for by type among all
    // widgets. The other tests free their windows, which leaves this one to be found.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* r = dynamic_cast<TInInvoicesListForm*>(w)) f = r;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DateOf(f->GetMinDate()), Date());
    EXPECT_EQ(DateOf(f->GetMaxDate()), Date());
    auto* h = TTreeViewHelper::GetHelperOf<TTreeViewHelperDocReasons>(f->ListDocReasons, false);
    ASSERT_NE(h, nullptr);
    // Here the load may still be running, so events are processed until it ends. The time limit
    // turns a load that never finishes into a failed check instead of a hang.
    QElapsedTimer t;
    t.start();
    while (f->Busy() && t.elapsed() < kTestEventWaitMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Ticked: the return reasons only, so the load filtered by them.
    EXPECT_GT(h->CheckedCount(), 0);
    // Some reasons ticked but not all is the state in which a condition on the reason has to
    // appear in the query; with everything ticked there would be nothing to narrow.
    EXPECT_FALSE(h->CheckedAll());
    EXPECT_TRUE(f->LastSQL.contains(QStringLiteral("i.id_doc_reasons"))) << f->LastSQL.toStdString();
    EXPECT_TRUE(f->IsOpened());
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    // Nothing else in the test owns the window, and one left behind would be found by a later
    // search through all widgets.
    delete f;
}

TEST_F(InInvoicesListFormTest, ListPrintVariablesAndAnAutomationScriptSeeTheList)
{
    std::unique_ptr<TInInvoicesListForm> f(open30());
    ASSERT_TRUE(f->MainTable());
    QStringList names;
    // Replaces the report run: OnNeedData fills the manager's variables as for a real print, and
    // only their names are collected.
    f->RunReport = [&](TRepoManager& m) {
        m.OnNeedData(&m);
        for (int i = 0; i < m.VarList().Count(); ++i) names << m.VarList().Names(i);
    };
    f->ActionPrint->trigger();
    for (const char* n : {"VARMINDATE", "VARSummary", "VARConsignorList", "VAROrgFinance", "VARParentOrgList", "VARSort"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;

    QTemporaryDir dir;
    QFile src(dir.filePath(QStringLiteral("auto.pas")));
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    // The script reads ID, VariantName and VariantFile without assigning them, so its output
    // proves that the window supplied them. For an invoice with id 15 it writes "Check:15" to the
    // script's path plus ".out".
    src.write(R"(
var ID: Int64; VariantName, VariantFile: string; L: TStringList;
begin
  L := TStringList.Create;
  L.Add(VariantName + ':' + IntToStr(ID));
  L.SaveToFile(VariantFile + '.out');
  L.Free;
end.
)");
    // Closing flushes the text to disk before the script is read from there.
    src.close();
    QAction script(QStringLiteral("Check"), f.get());
    // The action carries the script: its text arrives as VariantName and its tooltip, the file
    // path, as VariantFile.
    script.setToolTip(src.fileName());
    f->MainTable()->First();
    const int64_t id = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    f->AutomationItemClick(&script);
    QFile result(src.fileName() + QStringLiteral(".out"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << hints.join(u'|').toStdString();
    EXPECT_EQ(QString::fromUtf8(result.readAll()).trimmed(), QStringLiteral("Check:") + QString::number(id));
}

namespace {
// A window that takes incoming invoices and remembers what it was given.
class InvoiceReceiver : public QWidget, public IInterfaceIDInInvoice {
public:
    // Each id is appended, so a missing or repeated delivery shows up in the list.
    void SetIDInInvoice(int64_t Value) override { Got << Value; }
    int64_t GetIDInInvoice() override { return Got.isEmpty() ? 0 : Got.back(); }
    QList<int64_t> Got;
};
}  // namespace

// Packets over the marked invoices: the supplier's fixed packet prints in
// one hidden invoice window, an invoice with no packet is named in a
// warning, the four settings are kept (a stored printer that is gone leaves
// the dialog's own choice); "Отправить в документ" warns without a window
// and hands the marked invoices to the one that takes them.
TEST_F(InInvoicesListFormTest, PacketsOverTheMarkedInvoicesAndSendingThemOn)
{
    std::unique_ptr<TInInvoicesListForm> f(open30());
    ASSERT_TRUE(f->MainTable());
    ASSERT_GE(f->MainTable()->RecordCount(), 2);
    f->MainTable()->First();
    const int64_t a = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    const int64_t supA = Id(QStringLiteral("select id_orgs from in_invoices where id = %1").arg(a));
    // The second invoice of another supplier.
    int64_t b = 0;
    // The step still runs once after `b` is found, so the cursor ends up past that row; the
    // marking below therefore goes back with Locate.
    for (f->MainTable()->Next(); !f->MainTable()->Eof() && b == 0; f->MainTable()->Next()) {
        const int64_t id = f->MainTable()->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        if (Id(QStringLiteral("select id_orgs from in_invoices where id = %1").arg(id)) != supA) b = id;
    }
    ASSERT_NE(b, 0) << "the demo shop has invoices of two suppliers";
    // Packet 801 has one report in 2 copies and is tied to the supplier of `a` only, so `a` has a
    // fixed packet and `b` has none.
    Exec(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (801, 0, 'Поставщику')"));
    Exec(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (801, 8, 'Реестр', 2)"));
    Exec(QStringLiteral("insert into invoices_print_pack_orgs (id_invoices_print_pack, id_orgs, invoice_type) values (801, %1, 0)").arg(supA));
    EXPECT_EQ(FixedPrintPacketOf(0, a), 801);
    EXPECT_EQ(FixedPrintPacketOf(0, b), 0);
    EXPECT_EQ(FixedPrintPacketOf(1, a), 0) << "an outgoing invoice's packet is another table's";
    AppIniFile()->WriteString(QStringLiteral("TInInvoicesListForm"), QStringLiteral("printpacket-printername"), QStringLiteral("Нет такого"));

    // InvertCurrent toggles the mark of the current row, and neither invoice is marked yet, so one
    // call each marks both.
    for (int64_t id : {a, b}) {
        ASSERT_TRUE(f->MainTable()->Locate(QStringLiteral("ID"), Variant(id), {}));
        f->Selection->InvertCurrent();
    }
    f->MainTable()->First();
    std::vector<int64_t> printed;
    std::vector<int> copies;
    // Receives the print requests in place of the report manager. An owner that is no invoice
    // window is recorded as -1, so it appears as a wrong id in the comparison below.
    SetReportManagerHook([&](TReportRequest& R) {
        auto* w = dynamic_cast<TInInvoiceForm*>(R.Owner);
        printed.push_back(w ? w->GetActiveID() : -1);
        copies.push_back(R.Copies);
        EXPECT_EQ(R.GroupName, QStringLiteral("Реестр цен"));
        EXPECT_TRUE(w && w->isMinimized());
    });
    // A throwaway dialog tells which printer is preselected on this machine, so the check does not
    // depend on the printers installed.
    const int defaultPrinter = TGetMultiPrintInvoicesParamsForm(0).EditPrinter->currentIndex();
    // Plays the user and confirms. Variant 0 chooses no common packet, so an invoice without a
    // fixed one has nothing to print.
    f->MultiPrintDialog = [&](TGetMultiPrintInvoicesParamsForm& d) {
        EXPECT_TRUE(d.CheckUseFixedOrgs->isChecked());
        EXPECT_EQ(d.EditPrinter->currentIndex(), defaultPrinter);
        EXPECT_GE(d.EditVarNames->findText(QStringLiteral("Поставщику")), 0);
        d.CheckOpenDoc->setChecked(false);
        d.SetVariantID(0);
        return true;
    };
    hints.clear();
    f->NPrintPacket->trigger();
    // The hook refers to local vectors and must be gone before they are.
    SetReportManagerHook({});
    // Two invoices were marked but one request came: `b` has no packet, and the two copies travel
    // as a number in a single request.
    EXPECT_EQ(printed, std::vector<int64_t>{a});
    EXPECT_EQ(copies, std::vector<int>{2});
    const QString nameB = Value(QStringLiteral("select o.name from orgs o join in_invoices i on i.id_orgs = o.id where i.id = ?"),
                                Variant(b)).ToString();
    EXPECT_TRUE(hints.join(u'|').contains(QStringLiteral("Пакетная печать: Не найден параметр пакетной печати для контрагента: \r") + nameB))
        << hints.join(u'|').toStdString();
    EXPECT_TRUE(hints.join(u'|').contains(QStringLiteral("Печать пакетов завершена")));
    const QString s = QStringLiteral("TInInvoicesListForm");
    EXPECT_EQ(AppIniFile()->ReadString(s, QStringLiteral("printpacket-opendoc"), QString()), QStringLiteral("0"));
    EXPECT_EQ(AppIniFile()->ReadString(s, QStringLiteral("printpacket-usefixedorgs"), QString()), QStringLiteral("1"));
    EXPECT_EQ(AppIniFile()->ReadString(s, QStringLiteral("printpacket-LastVariant"), QString()), QStringLiteral("0"));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && dynamic_cast<TInInvoiceForm*>(w)) << "the printing window is gone";

    // Cancelling the dialog prints nothing and keeps the settings.
    f->MultiPrintDialog = [](TGetMultiPrintInvoicesParamsForm& d) {
        // The box is ticked but the dialog is cancelled. The stored value must stay "0" from the
        // first run, where a confirmed dialog would have written "1".
        d.CheckOpenDoc->setChecked(true);
        return false;
    };
    f->NPrintPacket->trigger();
    EXPECT_EQ(AppIniFile()->ReadString(s, QStringLiteral("printpacket-opendoc"), QString()), QStringLiteral("0"));

    hints.clear();
    f->NAddToWayBills->trigger();
    EXPECT_TRUE(hints.join(u'|').contains(QStringLiteral("Ошибка: Не найдены открытые документы для вставки накладных")));
    InvoiceReceiver r;
    r.show();
    // The receiver is shown, activated and given a pass of the event loop before the command looks
    // for an open window.
    r.activateWindow();
    QApplication::processEvents();
    f->NAddToWayBills->trigger();
    // Both lists are sorted because the order of delivery does not matter here, only that each
    // marked invoice arrives once.
    std::sort(r.Got.begin(), r.Got.end());
    QList<int64_t> both{a, b};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(r.Got, both);
    Exec(QStringLiteral("delete from invoices_print_pack where id = 801"));
}
