// The EGAIS data window of a document, offscreen on a database: an outgoing
// and an incoming record each read from their own tables, the buttons'
// states, the packed data written and opened, and the window that follows a
// list's current row. Also the named captions of printed forms.
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Zip.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/testing/DbTestFixture.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/gui/EgaisCommands.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "marking/gui/tests/MarksGuiTest.h"
#include "reports/printed_forms/QRExpr.h"
#include "settings/AppIniFile.h"
#include "core/tests/TestEvents.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives the tests documents of either kind and their EGAIS records. Both live in tables that
// differ only in the prefix "in" or "out", so the helpers build the table name from Kind.
class EgaisDocParamsFormTest : public MarksGuiTest {
public:
    // The storage, the counterparty and the reason that each document refers to; their names come
    // back in the window's caption line. The base's set-up is hidden by this one and has to be
    // called first.
    static void SetUpTestSuite()
    {
        MarksGuiTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name) values (900001, 'Склад 1')"));
        Exec(QStringLiteral("insert into orgs (id, name) values (900002, 'ООО \"Покупатель\"')"));
        Exec(QStringLiteral("insert into doc_reasons (id, name) values (900003, 'Продажа')"));
    }

protected:
    // Returns the ID the database gave the new document. Kind is spliced into the SQL, since a
    // table name cannot be a parameter, and must be "in" or "out"; the number is bound.
    static int64_t Document(const char* Kind, const char* Number)
    {
        return LkInt64(LkExec(DB(), nullptr,
                              QStringLiteral("insert into ") + QLatin1String(Kind) +
                                  QStringLiteral("_invoices (number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (:n, "
                                                 "'2026-12-10', 900001, 900002, 900003) returning id"),
                              {{QStringLiteral("n"), Variant(QString::fromLatin1(Number))}}));
    }
    // The EGAIS record carries the ID of its document, so Id has to be what Document returned for
    // the same Kind. Pack may be null, which differs from zero bytes: the window treats the two
    // differently.
    static void Record(const char* Kind, int64_t Id, const QString& Sign, const QString& Url, const Variant& Pack)
    {
        LkExec(DB(), nullptr,
               QStringLiteral("insert into ") + QLatin1String(Kind) +
                   QStringLiteral("_invoices_egais (id, fsign, url, packdata) values (:id, :s, :u, :p)"),
               {{QStringLiteral("id"), Variant(Id)},
                {QStringLiteral("s"), Variant(Sign)},
                {QStringLiteral("u"), Variant(Url)},
                {QStringLiteral("p"), Pack}});
    }
    // An archive in memory with the single entry "Cheque.xml", the name under which the tests read
    // it back.
    static QByteArray Zip(const QByteArray& Cheque)
    {
        QByteArray z;
        ZipAddStream(QString(), &z, Cheque, QStringLiteral("Cheque.xml"));
        return z;
    }
};

TEST_F(EgaisDocParamsFormTest, OutgoingAndIncomingRecordsEachFromTheirOwnTables)
{
    const int64_t out = Document("out", "15");
    Record("out", out, QStringLiteral("SIGN-OUT"), QStringLiteral("https://check.egais.ru?id=out"), Variant::FromBytes(Zip("<Cheque out/>")));
    // An incoming document with the same identifier has a record of its own.
    const int64_t in = out;
    // The ID is given explicitly here, unlike in Document, because it has to equal that of the
    // outgoing document.
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_orgs, id_doc_reasons) values (%1, 7, "
                        "'2026-12-11', 900001, 900002, 900003)")
             .arg(in));
    Record("in", in, QStringLiteral("SIGN-IN"), QStringLiteral("https://check.egais.ru?id=in"), Variant::FromBytes(Zip("<Cheque in/>")));

    QStringList opened;
    // Builds a window the way a caller does: kind and OpenFile first, the ID last, because
    // SetID_INVOICE reads the record at once and needs to know from which tables.
    const auto open = [&](TInvoiceType Kind, int64_t Id) {
        auto* f = new TShowEgaisDocParamsForm;
        // The unique_ptr owns the window, so Qt must not delete it on close as well.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        f->InvoiceType = Kind;
        // Catches the path instead of starting a program. The list is declared before the windows
        // and so outlives them.
        f->OpenFile = [&](const QString& File) { opened << File; };
        f->SetID_INVOICE(Id);
        return std::unique_ptr<TShowEgaisDocParamsForm>(f);
    };
    auto o = open(itOutgoing, out);
    EXPECT_TRUE(o->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(o->windowTitle(), QStringLiteral("Параметры ЕГАИС для расходного документа"));
    // The document was inserted without a sum, which leaves "на сумму: " empty before the comma.
    // The comparison goes through std::string so that a failure prints readable text.
    EXPECT_EQ(o->LabInvoiceInfo->text().toStdString(), QStringLiteral("Накладная: № 15 от 10.12.2026, основание: 900003: Продажа, на сумму: , "
                                                        "контрагент: ООО \"Покупатель\", склад: Склад 1").toStdString());
    EXPECT_EQ(o->EditSIGN->text(), QStringLiteral("SIGN-OUT"));
    EXPECT_EQ(o->EditURL->text(), QStringLiteral("https://check.egais.ru?id=out"));
    EXPECT_TRUE(o->ButtonShowData->isEnabled() && o->ButtonBrowser->isEnabled() && o->ButtonBrowserInner->isEnabled());
    // Writes the packed data to a file and hands over its path; the part of the name between
    // "tmp_pack_" and ".zip" is not fixed.
    o->ButtonShowData->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().startsWith(QStringLiteral("tmp_pack_")));
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".zip")));
    TTestProcess py;
    // Python's zipfile reads the archive, so the first file is checked by something other than the
    // program's own zip code. The entry's text comes back on standard output with a newline that
    // trimmed() drops.
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                         QStringLiteral("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('Cheque.xml').decode())"),
                                         opened[0]});
    ASSERT_TRUE(py.waitForFinished(kTestEventWaitMs));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("<Cheque out/>"));

    // The outgoing window is still open: the two exist side by side, each with its own record.
    auto i = open(itIncoming, in);
    EXPECT_EQ(i->EditSIGN->text(), QStringLiteral("SIGN-IN"));
    EXPECT_TRUE(i->LabInvoiceInfo->text().startsWith(QStringLiteral("Накладная: № 7 от 11.12.2026")));
    i->ButtonShowData->click();
    ASSERT_EQ(opened.size(), 2);
    QFile z(opened[1]);
    ASSERT_TRUE(z.open(QIODevice::ReadOnly));
    QByteArray cheque;
    // The second file is unpacked with the program's own ZipExtractSS, from memory.
    ASSERT_TRUE(ZipExtractSS(z.readAll(), cheque, QStringLiteral("Cheque.xml")));
    EXPECT_EQ(cheque, QByteArray("<Cheque in/>"));
    // The files stay on disk after the window has passed them on, so the test removes them itself.
    for (const QString& f : opened)
        QFile::remove(f);
}

TEST_F(EgaisDocParamsFormTest, ButtonsFollowWhatTheRecordHolds)
{
    QStringList alerts;
    // The handler is shared by the program and refers to the local alerts, so it is taken off
    // again at the end of the test. The null result means that no hint object was made.
    SetHintHandler([&](const QString& Msg, const QString&, int, const QString&, TMsgDlgType) -> QObject* {
        alerts << Msg;
        return nullptr;
    });
    // Three documents: one without an EGAIS record, one with an address only, and one whose packed
    // data is present but zero bytes long.
    const int64_t none = Document("out", "1"), urlOnly = Document("out", "2"), empty = Document("out", "3");
    Record("out", urlOnly, QStringLiteral("S"), QStringLiteral("https://u"), Variant::Null());
    Record("out", empty, QStringLiteral("S"), QString(), Variant::FromBytes(QByteArray("")));
    TShowEgaisDocParamsForm f;
    f.setAttribute(Qt::WA_DeleteOnClose, false);
    f.InvoiceType = itOutgoing;
    bool opened = false;
    f.OpenFile = [&](const QString&) { opened = true; };
    f.SetID_INVOICE(none);
    // The document exists but has no record, so the window falls back to ID 0 and shows nothing,
    // not even the document's number.
    EXPECT_EQ(f.ID_INVOICE(), 0);
    EXPECT_TRUE(f.LabInvoiceInfo->text().isEmpty() && f.EditSIGN->text().isEmpty());
    // The negated "or" requires all three buttons to be off.
    EXPECT_FALSE(f.ButtonShowData->isEnabled() || f.ButtonBrowser->isEnabled() || f.ButtonBrowserInner->isEnabled());
    // The same window moves on to the next document, so the states have to be worked out anew with
    // each SetID_INVOICE.
    f.SetID_INVOICE(urlOnly);
    EXPECT_FALSE(f.ButtonShowData->isEnabled());
    EXPECT_TRUE(f.ButtonBrowser->isEnabled() && f.ButtonBrowserInner->isEnabled());
    f.SetID_INVOICE(empty);
    // The button asks only whether the data is null; that it is empty comes out on the click.
    EXPECT_TRUE(f.ButtonShowData->isEnabled());
    EXPECT_FALSE(f.ButtonBrowser->isEnabled());
    // The handlers are called directly, since QPushButton::click() does nothing on a disabled
    // button and the browser one is disabled here.
    f.ButtonShowDataClick();
    f.ButtonBrowserClick();
    EXPECT_FALSE(opened);
    // Exactly these two messages, in this order: the steps before the clicks raised none.
    EXPECT_EQ(alerts, (QStringList{QStringLiteral("Исходных данных нет"), QStringLiteral("Ссылка пуста")}));
    SetHintHandler({});
}

// A list's window: one per list, following the current row, forgotten when closed.
TEST_F(EgaisDocParamsFormTest, ListWindowFollowsTheCurrentRow)
{
    // Two documents told apart by their signs, SA and SB; address and data play no part here.
    const int64_t a = Document("out", "21"), b = Document("out", "22");
    Record("out", a, QStringLiteral("SA"), QString(), Variant::Null());
    Record("out", b, QStringLiteral("SB"), QString(), Variant::Null());
    TClientDataSet list;
    // The field must be defined before CreateDataSet. ID is all the list has, so the window can
    // find the document by nothing else.
    list.FieldDefs.Add(QStringLiteral("ID"), ftLargeint);
    list.CreateDataSet();
    for (int64_t id : {a, b}) {
        list.Append();
        list.FieldByName(QStringLiteral("ID"))->SetAsLargeInt(id);
        list.Post();
    }
    // The appends leave the list on the second document; the test begins with the first.
    list.First();
    QWidget owner;
    auto* grid = new TznDBGrid(&owner);
    grid->SetDataSet(&list);
    owner.show();
    // The item is both returned and put into the grid's popup menu, so it can be triggered without
    // opening the menu.
    QAction* item = AddEgaisDocParamsMenuItem(grid, itOutgoing);
    EXPECT_EQ(item->text(), QStringLiteral("Показать данные в ЕГАИС"));
    EXPECT_TRUE(grid->PopupMenu()->actions().contains(item));
    item->trigger();
    auto forms = owner.findChildren<TShowEgaisDocParamsForm*>();
    ASSERT_EQ(forms.size(), 1);
    EXPECT_EQ(forms[0]->EditSIGN->text(), QStringLiteral("SA"));
    // Choosing another row in the grid moves the list's current record, and the open window
    // re-reads itself without the menu item being used.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    EXPECT_EQ(forms[0]->EditSIGN->text(), QStringLiteral("SB"));
    // Triggered again while the window is open, the item must reuse it: the count stays at 1.
    item->trigger();
    EXPECT_EQ(owner.findChildren<TShowEgaisDocParamsForm*>().size(), 1);
    forms[0]->close();
    // No event loop runs here, so the deferred deletion has to be carried out by hand; until then
    // the closed window would still be found among the owner's children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.findChildren<TShowEgaisDocParamsForm*>().isEmpty());
    // Moving the row after the window is gone must not reach for it, and the next trigger has to
    // make a new one.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    item->trigger();
    ASSERT_EQ(owner.findChildren<TShowEgaisDocParamsForm*>().size(), 1);
    // The grid lets go of the list while both still exist.
    grid->SetDataSet(nullptr);
}

TEST(EgaisPrintConstants, PrintedFormsPrintTheCaptions)
{
    // Has to come before the expressions are compiled, as it is what makes the constants known to
    // them.
    RegisterEgaisPrintConstants();
    // Name is the expression to compile and Text its string result. The last case joins a constant
    // to a literal and writes its name in mixed case, so names are matched regardless of case.
    const struct {
        const char* Name;
        const char* Text;
    } cases[] = {{"CONSTDOPPARAMKOMU", "Доп.Кому"}, {"CONSTDOPPARAMAGENT", "Контрагент"}, {"CONSTDOPPARAMID_DOC", "Код документа"},
                 {"'Кому: ' + ConstDopParamKomu", "Кому: Доп.Кому"}};
    for (const auto& c : cases) {
        TQRExpression e;
        TQREvContext ctx;
        ASSERT_TRUE(e.Compile(QString::fromUtf8(c.Name), &ctx)) << c.Name;
        EXPECT_EQ(e.Value().StrResult, QString::fromUtf8(c.Text)) << c.Name;
    }
}

}  // namespace
