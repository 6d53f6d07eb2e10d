// Print packets of invoices over the demo shop: a packet saved, fixed to a
// counterparty, found again through the counterparty and deleted with its
// rows; the saving rules, the variant list of a document type, the printer
// memory, the batch printing options and the organisations' dialog.
#include "core/ComponentUtils.h"
#include "core/IniFile.h"
#include "reports/dbtests/ReportsDmFixture.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <deque>
#include <memory>
#include <gtest/gtest.h>

namespace {

using namespace printtest;

// Drives packet windows without a user. The windows made by window() call back into the fixture
// for each small dialog and question, so a test queues its answers and sets "yes" before the
// action that needs them, and clears the collected questions before it compares a new set. Those
// windows keep a pointer to the fixture and must not outlive it.
class PrintPacketsDb : public ReportsDmTest {
protected:
    void SetUp() override
    {
        ReportsDmTest::SetUp();
        // The base SetUp has to come first, as this query already needs its database. An id of 0
        // would read as "no counterparty" in the tests, hence the check.
        buyer = value(QStringLiteral("select id from orgs where code = 'CL1'")).ToInt64();
        ASSERT_NE(buyer, 0);
    }
    int count(const QString& SQL, const TVariantDynArray& P = {}) { return value(SQL, P).ToInt(); }
    // A packet window whose small dialogs and questions are answered in turn.
    std::unique_ptr<TPrintNakladPacketForm> window(int InvType)
    {
        auto w = std::make_unique<TPrintNakladPacketForm>();
        w->ExecDialog = [this](QDialog& D) {
            // With no answers left the dialog gets 2, which is not the 1 of an accepted dialog. A
            // window that repeats its dialog after a refusal therefore stops instead of looping or
            // reading an empty queue.
            if (answers.empty()) return 2;
            auto a = answers.front();
            // The answer is taken off the queue before it runs, so a repeated dialog meets the
            // next answer, not the same one.
            answers.pop_front();
            return a(D);
        };
        // "yes" is read when the question is asked, not when the window is made, so a test can
        // change its mind between two clicks on one window.
        w->Confirm = [this](const QString& Q) {
            questions << Q;
            return yes;
        };
        // Set last, when both hooks are in place, so that nothing the window asks from here on can
        // wait for a user.
        w->SetInvType(InvType);
        return w;
    }
    void addRow(TPrintNakladPacketForm& W, const QString& Type, const QString& Variant, int Copies)
    {
        // The type goes in before the variant and the copies, because a change of type clears
        // both; written last, it would wipe the values just set.
        W.InsRec();
        W.TaRows.Edit();
        W.TaRows.FieldByName(QStringLiteral("DocTypeName"))->SetAsString(Type);
        W.TaRows.FieldByName(QStringLiteral("VarName"))->SetAsString(Variant);
        W.TaRows.FieldByName(QStringLiteral("Copies"))->SetAsInteger(Copies);
        W.TaRows.Post();
    }
    // An answer to "Сохранение варианта": a new name, or "Сохранить здесь".
    static std::function<int(QDialog&)> saveAs(const QString& Name)
    {
        // The name is captured by value, as the answer runs long after this call has returned. The
        // "new" button is switched here only for the empty name; otherwise the buttons stay as the
        // dialog has them.
        return [Name](QDialog& D) {
            auto& s = static_cast<TGetSaveInvPrintVariantsForm&>(D);
            s.EditVarName->setText(Name);
            if (Name.isEmpty()) s.rbNew->setChecked(true);
            return 1;
        };
    }
    static std::function<int(QDialog&)> saveHere()
    {
        return [](QDialog& D) {
            auto& s = static_cast<TGetSaveInvPrintVariantsForm&>(D);
            // Fails the test if the dialog does not offer saving into the current packet, which
            // needs a packet chosen beforehand.
            EXPECT_TRUE(s.rbCurrent->isEnabled());
            s.rbCurrent->setChecked(true);
            return 1;
        };
    }
    QStringList questions;
    std::deque<std::function<int(QDialog&)>> answers;
    bool yes = true;
    int64_t buyer = 0;
};

TEST_F(PrintPacketsDb, PacketSavedFixedToTheBuyerReopenedAndDeletedWithItsRows)
{
    auto w = window(1);
    w->SetCurrOrg(buyer);
    // An id of 0 stands for "no packet chosen": nothing has been fixed to the buyer yet, so
    // setting the counterparty selects none.
    EXPECT_EQ(w->GetCurrID(), 0);
    EXPECT_FALSE(w->CurrOrgDown());
    addRow(*w, QStringLiteral("Общая форма накладных"), QStringLiteral("QR: Основной"), 2);
    addRow(*w, QStringLiteral("Счет-фактура"), QString(), 1);
    addRow(*w, QStringLiteral("Счет на оплату"), QString(), 3);
    // An empty name is refused and the dialog comes again.
    answers = {saveAs(QString()), saveAs(QStringLiteral("Опт"))};
    w->SaveVariant();
    // One hint for two dialogs: the empty name was refused, the second name accepted.
    EXPECT_EQ(hints, QStringList{QStringLiteral("Необходимо указать имя варианта")});
    const int64_t id = w->GetCurrID();
    ASSERT_NE(id, 0);
    EXPECT_EQ(w->EditType->currentText(), QStringLiteral("Опт"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from invoices_print_pack_rows where id_invoices_print_pack = :id"), {Variant(id)}), 3);
    ASSERT_EQ(w->Rows().size(), 3);
    // The rows keep the order in which they were added, through the save: code 1 is the first row
    // added and code 9 the third, with its 3 copies.
    EXPECT_EQ(w->Rows()[0].DocType, 1);
    EXPECT_EQ(w->Rows()[2].DocType, 9);
    EXPECT_EQ(w->Rows()[2].Copies, 3);
    // After the save the table's current row carries its database id, so it now stands for a
    // stored row.
    EXPECT_FALSE(w->TaRows.FieldByName(QStringLiteral("ID"))->IsNull());
    // Fixed to the buyer.
    w->BtnCurrOrg->click();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Прикрепить данный вариант к текущему контрагенту?")});
    EXPECT_EQ(w->GetDefaultIDForCurrOrg(), id);

    // Reopened for the buyer: chosen, rows loaded, the toggle down.
    auto again = window(1);
    again->SetCurrOrg(buyer);
    EXPECT_EQ(again->GetCurrID(), id);
    EXPECT_TRUE(again->CurrOrgDown());
    EXPECT_EQ(again->Rows().size(), 3);
    // The other invoice type knows nothing of it.
    auto incoming = window(0);
    incoming->SetCurrOrg(buyer);
    EXPECT_EQ(incoming->GetCurrID(), 0);

    // Deleting asks with the link count; "no" keeps everything.
    questions.clear();
    yes = false;
    again->DeleteVariant();
    // The count of 1 is the single link to the buyer made above.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Данный вариант связан c поставщиками, количество связей: 1\nПродолжить?")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from invoices_print_pack where id = :id"), {Variant(id)}), 1);
    yes = true;
    again->DeleteVariant();
    EXPECT_EQ(again->GetCurrID(), 0);
    EXPECT_EQ(again->EditType->findText(QStringLiteral("Опт")), -1);
    EXPECT_EQ(again->Rows().size(), 3);  // the table keeps what it showed
    // The packet's rows and its links to counterparties live in two tables, and neither may keep a
    // record that points to the deleted packet.
    for (const char* t : {"invoices_print_pack_rows", "invoices_print_pack_orgs"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from ") + QLatin1String(t) + QStringLiteral(" where id_invoices_print_pack = :id"),
                        {Variant(id)}),
                  0)
            << t;
    hints.clear();
    // The current id is 0 after the deletion, so a further call ends with a hint.
    again->DeleteVariant();
    EXPECT_EQ(hints, QStringList{QStringLiteral("Не выбран вариант, который нужно удалять")});
}

TEST_F(PrintPacketsDb, SavingRulesAndTheToggleRefusals)
{
    auto w = window(1);
    w->SaveVariant();
    EXPECT_EQ(hints, QStringList{QStringLiteral("Таблица печатных форм пуста, сохранять нечего!")});
    hints.clear();
    addRow(*w, QStringLiteral("Реестр цен"), QString(), 1);
    // Two new packets of one name are two packets.
    answers = {saveAs(QStringLiteral("Дубль"))};
    w->SaveVariant();
    const int64_t first = w->GetCurrID();
    // The same name again, and still a new packet: packets are told apart by id, so saving under a
    // used name must not overwrite the first.
    answers = {saveAs(QStringLiteral("Дубль"))};
    w->SaveVariant();
    const int64_t second = w->GetCurrID();
    EXPECT_NE(first, 0);
    EXPECT_GT(second, first);
    // Listed in ID order.
    EXPECT_EQ(w->EditType->itemData(w->EditType->count() - 1).toLongLong(), second);
    // "Сохранить здесь": the name stays, rows added since the load come first.
    w->SetCurrID(first);
    addRow(*w, QStringLiteral("Товарный чек"), QString(), 1);
    answers = {saveHere()};
    w->SaveVariant();
    EXPECT_EQ(w->GetCurrID(), first);
    EXPECT_EQ(w->EditType->currentText(), QStringLiteral("Дубль"));
    ASSERT_EQ(w->Rows().size(), 2);
    EXPECT_EQ(w->Rows()[0].DocType, 11);
    EXPECT_EQ(w->Rows()[1].DocType, 8);
    // Deleted meanwhile elsewhere: refused, and the dialog again.
    Variant r;
    // The record is removed by direct SQL, so the window still holds its id as the current packet
    // and learns of the loss only when it saves.
    dm->ExecSQL(QStringLiteral("delete from invoices_print_pack where id = :id"), {Variant(first)}, r);
    int shown = 0;
    // The first answer tries to save in place, the second gives up with 2. Reaching a count of 2
    // proves that the dialog came back after the refusal.
    answers = {[&](QDialog& D) { ++shown; return saveHere()(D); }, [&](QDialog&) { ++shown; return 2; }};
    w->SaveVariant();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(hints, QStringList{QStringLiteral("Не найден данный вариант в базе")});
    // A refused save must not bring the deleted packet back under its old id.
    EXPECT_EQ(count(QStringLiteral("select count(*) from invoices_print_pack where id = :id"), {Variant(first)}), 0);
    // The toggle without a packet or a counterparty goes back.
    hints.clear();
    // Setting the type again drops the chosen packet, so the first click fails for want of a
    // packet. The second click has one but no counterparty, as none has been set in this window,
    // and gives the other hint.
    w->SetInvType(1);
    w->BtnCurrOrg->click();
    EXPECT_FALSE(w->CurrOrgDown());
    w->SetCurrID(second);
    w->BtnCurrOrg->click();
    EXPECT_FALSE(w->CurrOrgDown());
    EXPECT_EQ(hints, (QStringList{QStringLiteral("Не выбран вариант, который нужно прикреплять к данному контрагенту"),
                                  QStringLiteral("Не выбран контрагент")}));
    // Setting the counterparty with a packet chosen shows the toggle down;
    // choosing the packet again shows whether it is fixed.
    w->SetCurrOrg(buyer);
    EXPECT_TRUE(w->CurrOrgDown());
    w->SetCurrID(second);
    EXPECT_FALSE(w->CurrOrgDown());
    // The packet has no link to the buyer at this point, so the click creates one; the default id
    // read afterwards confirms that it was stored.
    w->BtnCurrOrg->click();
    ASSERT_TRUE(w->CurrOrgDown());
    EXPECT_EQ(w->GetDefaultIDForCurrOrg(), second);
    // Unfixing answered "no" keeps the link.
    yes = false;
    // A refusal has to leave two things alone, the link in the database and the toggle that shows
    // it, so both are checked.
    w->BtnCurrOrg->click();
    EXPECT_TRUE(w->CurrOrgDown());
    EXPECT_EQ(w->GetDefaultIDForCurrOrg(), second);
    yes = true;
    w->BtnCurrOrg->click();
    // 0 means that the buyer has no default packet any more.
    EXPECT_EQ(w->GetDefaultIDForCurrOrg(), 0);
}

TEST_F(PrintPacketsDb, DocumentTypeClearsTheVariantAndTheVariantListFollowsTheInvoiceType)
{
    auto w = window(1);
    addRow(*w, QStringLiteral("Общая форма накладных"), QStringLiteral("QR: Основной"), 2);
    w->TaRows.Edit();
    w->TaRows.FieldByName(QStringLiteral("DocTypeName"))->SetAsString(QStringLiteral("Реестр цен"));
    w->TaRows.Post();
    // The code follows from the type name, and the new type takes the old variant and the 2 copies
    // with it: the variant becomes empty, the copies 0.
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("DocType"))->AsInteger(), 8);
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("VarName"))->AsString(), QString());
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("Copies"))->AsInteger(), 0);
    w->TaRows.Edit();
    // This is not one of the known type names, so the code falls to 0 and ChooseVariant refuses
    // with a hint.
    w->TaRows.FieldByName(QStringLiteral("DocTypeName"))->SetAsString(QStringLiteral("Накладная"));
    w->TaRows.Post();
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("DocType"))->AsInteger(), 0);
    w->ChooseVariant();
    EXPECT_EQ(hints, QStringList{QStringLiteral("Укажите правильный тип печатной формы документа")});

    // The outgoing form of "Общая форма накладных": the group's catalogue
    // variant and the printed-form class's disk template; one in both places twice.
    QDir().mkpath(LayoutFolder());
    // Empty files are enough, as the list is made from file names alone. The first two fit the
    // outgoing form, the third the incoming one, and the last fits neither and must not appear.
    for (const char* f : {"TRepoNakl1Form[Диск].qrsa", "Расходная накладная[Основной].qrsa", "TRepoNakl1_1Form[Приход].qrsa",
                          "Прочее[Основной].qrsa"}) {
        QFile file(LayoutFolder() + QString::fromUtf8(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Equal captions are not merged: "QR: Основной" is listed twice, and "QR: Диск" stands at
    // index 1, which the choice further down relies on.
    EXPECT_EQ(w->VariantCaptions(1), (QStringList{QStringLiteral("QR: Основной"), QStringLiteral("QR: Диск"), QStringLiteral("QR: Основной")}));
    auto in = window(0);
    EXPECT_EQ(in->VariantCaptions(1), QStringList{QStringLiteral("QR: Приход")});
    // Chosen from the list: nothing selected is refused once, then taken.
    w->TaRows.Edit();
    w->TaRows.FieldByName(QStringLiteral("DocTypeName"))->SetAsString(QStringLiteral("Общая форма накладных"));
    w->TaRows.Post();
    hints.clear();
    // Clearing the selection can still leave a current row in a list widget, so the current row is
    // set to -1 as well to make the choice really empty.
    answers = {[](QDialog& D) {
                   static_cast<TGetRepoVarNameForm&>(D).ListVariants->clearSelection();
                   static_cast<TGetRepoVarNameForm&>(D).ListVariants->setCurrentRow(-1);
                   return 1;
               },
               [](QDialog& D) {
                   static_cast<TGetRepoVarNameForm&>(D).ListVariants->setCurrentRow(1);
                   return 1;
               }};
    w->ChooseVariant();
    EXPECT_EQ(hints, QStringList{QStringLiteral("Необходимо выбрать вариант из списка")});
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("VarName"))->AsString(), QStringLiteral("QR: Диск"));
    // A stored row of an unknown code shows no type name.
    Variant r;
    // The packet and its row are written by SQL because the window could not produce such a row:
    // 13 lies just past the highest known code, 12.
    dm->ExecSQL(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (9001, 1, 'Странный')"), {}, r);
    dm->ExecSQL(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) values (9001, 13, 'x', 1)"),
                {}, r);
    // The type is set again before the packet is chosen, so that the window takes in the packet
    // inserted behind its back.
    w->SetInvType(1);
    w->SetCurrID(9001);
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("DocTypeName"))->AsString(), QString());
    // The unknown type leaves only its own name empty; the stored variant name is still shown.
    EXPECT_EQ(w->TaRows.FieldByName(QStringLiteral("VarName"))->AsString(), QStringLiteral("x"));
}

TEST_F(PrintPacketsDb, PrinterRememberedOnPrintOnly)
{
    {
        // The block ends the life of this ini object before a window is made that reads the same
        // file.
        TIniFile ini(TRepoManager::ReportsIniName());
        ini.WriteString(QStringLiteral("PrintPacket"), QStringLiteral("PrinterName"), QStringLiteral("Ушедший принтер"));
    }
    auto w = window(1);
    // A remembered printer that is not installed selects nothing, not even the default entry.
    // Cancelling must then leave the remembered name as it was.
    EXPECT_EQ(w->EditPrinter->currentIndex(), -1);
    EXPECT_EQ(w->PrinterName(), QString());
    w->done(PrintPacketCancel);
    EXPECT_EQ(TIniFile(TRepoManager::ReportsIniName()).ReadString(QStringLiteral("PrintPacket"), QStringLiteral("PrinterName"), QString()),
              QStringLiteral("Ушедший принтер"));
    auto w2 = window(1);
    // Here too no printer is selected, but printing stores the choice, so the old name is replaced
    // by an empty one.
    w2->done(PrintPacketPrint);
    // The fallback "?" tells a stored empty value from a missing key: a missing key would return
    // "?", so the empty result shows that the key was written.
    EXPECT_EQ(TIniFile(TRepoManager::ReportsIniName()).ReadString(QStringLiteral("PrintPacket"), QStringLiteral("PrinterName"), QStringLiteral("?")),
              QString());
    auto w3 = window(1);
    // An empty stored name, unlike an unknown one, selects entry 0, the default printer.
    EXPECT_EQ(w3->EditPrinter->currentIndex(), 0);
    EXPECT_EQ(w3->EditPrinter->currentText(), QStringLiteral("По умолчанию"));
}

TEST_F(PrintPacketsDb, BatchOptionsAndTheOrganisationsDialog)
{
    Variant r;
    dm->ExecSQL(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (7001, 0, 'Приход')"), {}, r);
    dm->ExecSQL(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (7002, 1, 'Расход')"), {}, r);
    dm->ExecSQL(QStringLiteral("insert into invoices_print_pack (id, invoice_type, name) values (7003, 1, 'Расход 2')"), {}, r);
    TGetMultiPrintInvoicesParamsForm batch;
    EXPECT_EQ(batch.InvoiceType(), -1);
    batch.SetInvoiceType(1);
    // Three entries are the "not chosen" line plus packets 7002 and 7003; 7001 belongs to invoice
    // type 0 and is left out.
    ASSERT_EQ(batch.EditVarNames->count(), 3);
    EXPECT_EQ(batch.EditVarNames->itemText(0), QStringLiteral("- не выбрано - "));
    EXPECT_EQ(batch.VariantID(), 0);
    batch.SetVariantID(7003);
    EXPECT_EQ(batch.EditVarNames->currentText(), QStringLiteral("Расход 2"));

    // The organisations window opens the dialog by class and sets "OrgID".
    const TProjectFormClass* c = FindProjectFormClass(QStringLiteral("TGetPrintVarNamesForOrgForm"));
    // Registered only if the class is not found, so the test works whether or not something
    // earlier in the process has registered the forms.
    if (!c) RegisterPrintPacketForms();
    c = FindProjectFormClass(QStringLiteral("TGetPrintVarNamesForOrgForm"));
    ASSERT_NE(c, nullptr);
    // The link is stored before "OrgID" is set, so it is already there when the dialog looks up
    // the organisation's packets.
    dm->ExecSQL(QStringLiteral("insert into invoices_print_pack_orgs (id_invoices_print_pack, id_orgs, invoice_type) values (7002, :o, 1)"),
                {Variant(buyer)}, r);
    std::unique_ptr<QObject> o(c->Create(nullptr));
    o->setProperty("OrgID", QVariant::fromValue<qlonglong>(buyer));
    auto* d = qobject_cast<TGetPrintVarNamesForOrgForm*>(o.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Параметры пакетной печати"));
    // Without a stored link for incoming invoices the box has no current entry, although "- не
    // указано - " is in the list; the outgoing box shows the linked packet 7002.
    EXPECT_EQ(d->EditIn->currentIndex(), -1);
    EXPECT_EQ(d->EditIn->itemText(0), QStringLiteral("- не указано - "));
    EXPECT_EQ(d->EditOut->currentText(), QStringLiteral("Расход"));
    // One save has to do both kinds of change: the incoming side gains a link to 7001, and entry 0
    // on the outgoing side removes the existing one.
    d->EditIn->setCurrentIndex(d->EditIn->findText(QStringLiteral("Приход")));
    d->EditOut->setCurrentIndex(0);
    d->SaveLinks();
    EXPECT_EQ(value(QStringLiteral("select id_invoices_print_pack from invoices_print_pack_orgs where invoice_type = 0 and id_orgs = :o"),
                    {Variant(buyer)})
                  .ToInt64(),
              7001);
    EXPECT_EQ(count(QStringLiteral("select count(*) from invoices_print_pack_orgs where invoice_type = 1 and id_orgs = :o"), {Variant(buyer)}), 0);
}

TEST(PrintPacketNames, TypesMasksAndCaptions)
{
    // Valid codes run from 1 to 12. An unknown name gives 0, and the codes on either side of the
    // range, 0 and 13, give an empty name.
    EXPECT_EQ(PrintPacketDocTypeNames().size(), 12);
    EXPECT_EQ(PrintPacketDocTypeCode(QStringLiteral("Общая форма накладных")), 1);
    EXPECT_EQ(PrintPacketDocTypeCode(QStringLiteral("Общая форма, разбитая по источникам финансирования")), 12);
    EXPECT_EQ(PrintPacketDocTypeCode(QStringLiteral("Накладная")), 0);
    EXPECT_EQ(PrintPacketDocTypeName(0), QString());
    EXPECT_EQ(PrintPacketDocTypeName(13), QString());
    EXPECT_EQ(PrintPacketDocTypeName(7), QStringLiteral("Приходный ордер"));
    // The second argument is the invoice type and picks both halves of the mask: 0 gives the
    // incoming group and TRepoNakl1_1Form, 1 the outgoing group and TRepoNakl1Form.
    EXPECT_EQ(PrintPacketDocTypeMasks(2, 0), QStringLiteral("Приходная накладнаяVar2[*.*;TRepoNakl1_1Form[*.qrsa"));
    EXPECT_EQ(PrintPacketDocTypeMasks(12, 1), QStringLiteral("Расходная накладная[*.*;TRepoNakl1Form[*.qrsa"));
    EXPECT_EQ(PrintPacketDocTypeMasks(6, 1), PrintPacketDocTypeMasks(5, 0));
    // The extension decides the prefix whatever its letter case, and an unknown one such as .txt
    // adds none. Empty or absent brackets leave only the prefix, "QR: ".
    const struct {
        const char *File, *Caption;
    } captions[] = {{"Расходная накладная[Основной].FR3", "FR: Основной"}, {"Счет[Опт].xls", "XLS: Опт"},
                    {"TRepoNakl1Form[Диск].QrSa", "QR: Диск"},         {"Счет[Опт].txt", "Опт"},
                    {"Счет[].qrsa", "QR: "},                           {"Счет.qrsa", "QR: "}};
    for (const auto& c : captions) {
        EXPECT_EQ(PrintPacketVariantCaption(QString::fromUtf8(c.File)), QString::fromUtf8(c.Caption)) << c.File;
        // Only captions with a prefix can be stripped, so plain "Опт" is passed over. "XLS: Опт"
        // must give "Опт", and "QR: " an empty string.
        if (QString::fromUtf8(c.Caption).contains(u':'))
            EXPECT_EQ(StripReportTypePrefix(QString::fromUtf8(c.Caption)), QString::fromUtf8(c.Caption).section(QStringLiteral(": "), 1));
    }
    EXPECT_EQ(GetReportTypeFromCaption(PrintPacketVariantCaption(QStringLiteral("Счет[Опт].xls"))), rtXLS);
}

}  // namespace
