// The demo's printed forms of the club's and the money windows, as the
// merchandiser prints them on the demo database: "Печать" of
// "Отчеты → Услуги - журнал", "Отчеты → Контакты", "Печать дог." of
// "Отчеты → Договоры с клиентами", "Печать" of "Отчеты → Выплаты" and of the
// money card's "Сверка" each finds the variant "Основной" of its group, and
// the PDF exported from it shows the rows and totals the window shows.
#include "club/gui/CheckPayTovarForm.h"
#include "club/gui/ContactsForm.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaySummForm.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/demo/DemoData.h"
#include "db/testing/DbTestFixture.h"
#include "docs_common/EmptyDateEdit.h"
#include "core/gui/SmallComponents.h"
#include "reports/manager/RepoManager.h"
#include "reports/printtests/PrintTestUtils.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

namespace {
using namespace demotest;
using namespace printtest;
// Checks printed forms by exporting them to PDF and searching the extracted text. Each test opens
// a window, sets its period or current record, waits for the data and hands the print command to
// Printed, which replaces the variant chooser and the file dialog for that one call. It returns
// the PDF's text together with the name of the report group that was asked for. The expected
// pieces come partly from the window's own rows and totals and partly from fixed values of the
// demo data.
QString S(const char* s) { return QString::fromUtf8(s); }

class MenuDemoFormsTest : public TDemoMenuTest {
protected:
    // The club is the club manager's.
    QString User() const override { return QStringLiteral("Менеджер клуба"); }
    static void SetUpTestSuite() {
        DbTest::SetUpTestSuite();
        // The tests look up organisations, contracts, classes and payments, and this is the one
        // fill called, so it has to leave all of them in the database.
        FillDemoClubPayments(DB());
    }
    void SetUp() override {
        // Skipping comes before the base set-up, so no program is started for nothing. gtest still
        // calls TearDown afterwards, which must cope with that.
        if (!HaveTool(S("pdftotext"))) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        TDemoMenuTest::SetUp();
    }
    // Returns the last widget of the wanted type, or nullptr. It serves commands whose result is
    // not used and windows opened from another window. Hidden widgets are searched too, so finding
    // one does not prove that it is visible.
    template <class W>
    static W* Shown() {
        W* found = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* f = dynamic_cast<W*>(w)) found = f;
        return found;
    }
    // Runs a print command with the export to PDF; the group it printed and
    // the PDF's text (pdftotext -layout), empty when no PDF was written.
    QString Printed(const std::function<void()>& Print, QString& Group) {
        // The folder is deleted when the function returns, so the PDF has to be read, and kept if
        // asked, before then.
        QTemporaryDir out;
        const QString pdf = out.filePath(S("form.pdf"));
        // Group is filled only when printing gets as far as creating the chooser. Otherwise it
        // stays empty and the caller's check of the group fails.
        SetRepoChooserFactory([&](TRepoManager* M) {
            Group = M->GroupName;
            return std::unique_ptr<TRepoChooser>(new TDemoVariantExportChooser(M));
        });
        SetRepoExportFileDialog([&](const QString&) { return pdf; });
        // The export must be complete when this returns, because the file is looked for right
        // after. Both hooks refer to locals of this call and are therefore removed first.
        Print();
        SetRepoChooserFactory({});
        SetRepoExportFileDialog({});
        EXPECT_TRUE(QFileInfo::exists(pdf)) << alerts.join(u'\n').toStdString();
        KeepFilesIfAsked(out);
        // -layout keeps the columns of a line together, and the final "-" sends the text to
        // standard output instead of a file.
        const QString text = QFileInfo::exists(pdf) ? Tool(S("pdftotext"), {S("-layout"), pdf, S("-")}) : QString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << alerts.join(u'\n').toStdString();
        return text;
    }
    static void ExpectAll(const QString& Text, const QStringList& Pieces) {
        // The whole text goes into the message, so a failure shows what was printed instead of the
        // missing piece.
        for (const QString& piece : Pieces) EXPECT_TRUE(Text.contains(piece)) << piece.toStdString() << "\n" << Text.toStdString();
    }
    // A sum as the forms' mask "0.00" prints it (the Russian decimal comma).
    static QString Money(double V) { return QString::number(V, 'f', 2).replace(u'.', u','); }
    // The layout may put any number of spaces between caption and number, hence \s+. The closing
    // \b keeps a count of 4 from matching 40. The caption goes into the pattern unescaped, so it
    // must not contain regular expression characters.
    static void ExpectCount(const QString& Text, const char* Caption, int Count) {
        const QRegularExpression re(S(Caption) + S("\\s+") + QString::number(Count) + S("\\b"));
        EXPECT_TRUE(Text.contains(re)) << Caption << ' ' << Count << "\n" << Text.toStdString();
    }
    static QString Day(const QDate& D, const char* Format = "dd.MM.yy") { return D.toString(QString::fromLatin1(Format)); }
};
}  // namespace

TEST_F(MenuDemoFormsTest, ServiceJournalPrintsItsClassesWithTheirSums) {
    auto* w = dynamic_cast<TServiceJobJournalForm*>(Main->ExecuteAction(S("ActionServiceJobJournal")));
    ASSERT_NE(w, nullptr);
    // Taken once, so the window's period and the expected dates are counted from the same day.
    const QDate today = QDate::currentDate();
    // The period starts yesterday, otherwise yesterday's class would be missing from the four.
    w->EditMindate->SetValue(QDateToDateTime(today.addDays(-1)));
    w->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpening() && w->IsOpened(); }));
    ASSERT_EQ(w->Table()->RecordCount(), 4);
    QString group;
    const QString text = Printed([&] { w->ActionPrint->trigger(); }, group);
    EXPECT_EQ(group, S("ЖурналУслуг"));
    // Yesterday's and this morning's yoga, the evening pilates, tomorrow's
    // personal training; the sum and the participants of every class.
    ExpectAll(text, {S("Журнал услуг"), S("Йога для начинающих"), S("Пилатес"), S("Жуков Андрей (тренер)"),
                     Day(today.addDays(-1)), Day(today), S("09:00"), S("18:30"), Day(today.addDays(1)),
                     S("3400,00"), Money(w->LabSummary->Value())});
    ExpectCount(text, "Мероприятий:", 4);
    // Checked on the window's total, not in the PDF text.
    EXPECT_EQ(w->LabCNTReal->Value(), 7);
    w->close();
}

TEST_F(MenuDemoFormsTest, ContactsPrintTheirPeriodAndTheContractsReminders) {
    Main->ExecuteAction(S("ActionContacts"));
    TContactsForm* journal = nullptr;
    // The window may appear only after the command has returned, so the condition itself searches
    // and stores the pointer.
    ASSERT_TRUE(WaitFor([&] { return (journal = Shown<TContactsForm>()) != nullptr; }));
    journal->EditMindate->SetValue(QDateToDateTime(QDate(2026, 11, 1)));
    journal->EditStatus->setCurrentIndex(0);
    journal->ActionRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !journal->IsOpening() && journal->IsOpened(); }));
    TClientDataSet* t = journal->Table();
    ASSERT_GT(t->RecordCount(), 0);
    QStringList pieces{S("Контакты"), S("Период с"), S("01.11.2026")};
    // Each row adds three texts, so the PDF is compared with what the window holds and not with a
    // fixed list.
    for (t->First(); !t->Eof(); t->Next())
        pieces << t->FieldByName(S("NAME_ORG"))->AsString() << t->FieldByName(S("NAME_CONTACT_TYPE"))->AsString()
              << Day(DateTimeToQDate(t->FieldByName(S("DATE_DOC"))->AsDateTime()));
    // Clients, types and days repeat from row to row, and a search for text can't tell how often
    // it occurs. The number of rows is therefore checked separately by ExpectCount.
    pieces.removeDuplicates();
    QString group;
    const QString text = Printed([&] { journal->ActionPrint->trigger(); }, group);
    EXPECT_EQ(group, S("Контакты"));
    ExpectAll(text, pieces);
    ExpectCount(text, "Контактов:", t->RecordCount());
    journal->close();
}

TEST_F(MenuDemoFormsTest, ContractsJournalPrintsTheCurrentContractsForm) {
    Main->ExecuteAction(S("ActionContractsOut"));
    TContractsOutForm* journal = Shown<TContractsOutForm>();
    ASSERT_NE(journal, nullptr);
    journal->EditMindate->SetValue(0);
    journal->Open(9761, true);
    ASSERT_TRUE(WaitFor([&] { return !journal->IsOpening() && journal->IsOpened(); }));
    // The form is printed for the current contract, so the cursor must stand on 9761, the number
    // expected in the text.
    ASSERT_TRUE(journal->Table()->Locate(S("ID"), Variant(9761)));
    QString group;
    const QString text = Printed([&] { journal->ActionPrintDogovor->trigger(); }, group);
    EXPECT_EQ(group, S("ДоговорПокупатель"));
    ExpectAll(text, {S("ДОГОВОР НА ОКАЗАНИЕ УСЛУГ"), S("Код договора: 9761"), S("Исполнитель:"), S("Заказчик:")});
    journal->close();
}

TEST_F(MenuDemoFormsTest, PaymentsByDayPrintTheMonthsDaysAndTheTotal) {
    Main->ExecuteAction(S("ActionPaySumm"));
    TPaySummForm* f = Shown<TPaySummForm>();
    ASSERT_NE(f, nullptr);
    // On the first of a month both ends of the period are the same day.
    const QDate today = QDate::currentDate(), first(today.year(), today.month(), 1);
    f->EditMinData->SetValue(QDateToDateTime(first));
    f->EditMaxData->SetValue(QDateToDateTime(today));
    f->SpButtonRefresh->trigger();
    // Waits only for the loading to end. Whether it succeeded is asserted separately, so a failed
    // load is not reported as a timeout.
    ASSERT_TRUE(WaitFor([f] { return !f->IsOpening(); }, 20000));
    ASSERT_TRUE(f->IsOpened());
    TClientDataSet* days = f->Days();
    ASSERT_GT(days->RecordCount(), 0);
    QStringList pieces{S("Выплаты по дням"), S("Входящие выплаты"), Day(first, "dd.MM.yyyy"), Money(f->Total().ToDouble())};
    for (days->First(); !days->Eof(); days->Next())
        pieces << Day(DateTimeToQDate(days->FieldByName(S("DATE_DOC"))->AsDateTime()), "dd.MM.yyyy")
              << days->FieldByName(S("DATE_DAY_NAME"))->AsString()
              << Money(days->FieldByName(S("SUMMARY"))->AsCurrency().ToDouble());
    QString group;
    const QString text = Printed([&] { f->SpButtonPrint->trigger(); }, group);
    // This window asks for a group named by a plain question mark, so its variant has to be filed
    // under exactly that name.
    EXPECT_EQ(group, S("?"));
    ExpectAll(text, pieces);
    f->close();
}

TEST_F(MenuDemoFormsTest, TheMoneyCardsCheckPrintsTheDisagreeingPayments) {
    const int64_t hospital = DM()->Statements().QueryValue(S("select id from orgs where code = 'CL1'")).ToInt64();
    Main->ExecuteAction(S("ActionMoneyOrgCard"));
    TMoneyOrgCardForm* card = Shown<TMoneyOrgCardForm>();
    ASSERT_NE(card, nullptr);
    card->EditMindate->setDate(QDate(2025, 1, 1));
    card->SetActiveID(hospital);
    // The card refreshes after the organisation is set, and the check is started only when that
    // has finished.
    ASSERT_TRUE(WaitFor([card] { return !card->InRefresh(); }));
    card->SpButtonCheckPayTovar->trigger();
    TCheckPayTovarForm* f = Shown<TCheckPayTovarForm>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->WaitLoaded());
    ASSERT_EQ(f->MainDS()->RecordCount(), 3);
    QString group;
    const QString text = Printed([&] { f->SpButtonPrint->trigger(); }, group);
    EXPECT_EQ(group, S("Проверка согласованности сумм в оплатах"));
    // The payment joined to a member's contract, the one joined short and
    // this month's advance, with the window's totals.
    ExpectAll(text, {S("Проверка согласованности сумм в оплатах"), S("ПП-131"), S("ПП-140"), S("ПП-204"),
                     Money(f->LabMonSumma->Value()), Money(f->LabTovSumma->Value()),
                     Money(f->LabBadSumma->Value()), Money(f->LabTovSumma1->Value())});
    ExpectCount(text, "Платежей:", 3);
    // The other totals are compared with the window's own labels, which would agree even if both
    // were wrong. This one is tied to a fixed sum.
    EXPECT_EQ(Money(f->LabBadSumma->Value()), S("6000,00"));
    f->close();
    card->close();
}
