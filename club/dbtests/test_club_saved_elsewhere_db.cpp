// The club's documents between two workstations: an editor that read a
// payment, a contract, a service event or participant, or a contact before
// another workstation saved it is refused and changes nothing; an editor
// saving twice in a row goes through; a document deleted elsewhere is not
// written back.
#include "club/Contacts.h"
#include "club/Contracts.h"
#include "club/PaymentEdit.h"
#include "club/ServiceJobJournal.h"
#include "club/dbtests/ClubDbFixture.h"
#include "core/Exceptions.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocStamp.h"
#include "datamodule/Statements.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
// Runs one two-workstation conflict over seven kinds of document: two payments, two contracts, a
// service event, a participant and a contact. Kinds() describes each as a table, a text column, a
// function that creates a row and one that opens an editor on it. An opened editor is a closure
// over the values held at that moment, so two editors opened before either saves start from the
// same state. The tests set the fixture's data module against a second one from OtherWorkstation()
// and read the outcome back from the database. A shorter test does the same for a services line of
// a contract.
class ClubSavedElsewhereTest : public ClubDbTest {
public:
    // Hides the base's static method of the same name, so it has to call that one itself, and
    // first: the inserts need the database it prepares. The fixed IDs let the documents below
    // refer to these rows without a lookup.
    static void SetUpTestSuite() {
        ClubDbTest::SetUpTestSuite();
        Exec(QStringLiteral("insert into orgs (id, name, is_out_orgs) values (9501, 'Клиент Сидоров', 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, is_in_orgs) values (9502, 'Поставщик услуг', 1)"));
        Exec(QStringLiteral("insert into service_jobs (id, name) values (9511, 'Плавание')"));
    }

protected:
    // A document as its editor holds it: saving writes Text into its text column.
    using TEditor = std::function<void(const QString& Text)>;
    // Create inserts one document and returns its ID. Open returns an editor that keeps a
    // reference to the statements it was given, so the data module behind them has to outlive the
    // editor.
    struct TKind {
        const char* Name;
        const char* Table;
        const char* Column;
        std::function<int64_t(TStatements&)> Create;
        std::function<TEditor(TStatements&, int64_t)> Open;
    };
    // Reads the sid the row has now, the value that goes into Stamp. The table name is joined into
    // the text because SQL takes no parameter for an identifier; the ID is bound.
    static int64_t StampOf(TStatements& S, const char* Table, int64_t ID) {
        return S.QueryValue(QStringLiteral("select sid from ") + QString::fromLatin1(Table) + QStringLiteral(" where id = :id"), {Variant(ID)})
            .ToInt64();
    }
    static std::vector<TKind> Kinds() {
        std::vector<TKind> k;
        // True gives in_payments and false out_payments. The lambdas capture the flag by value
        // because they run after the loop variable is gone.
        for (bool in : {true, false})
            k.push_back({in ? "incoming payment" : "outgoing payment", in ? "in_payments" : "out_payments", "comments",
                         [in](TStatements& S) {
                             TPaymentValues v;
                             v.IsIn = in;
                             v.Org = 9501;
                             v.Date = QDate(2026, 3, 2);
                             v.Number = QStringLiteral("П-7");
                             v.Summary = Currency::FromInt(700);
                             v.TypeDoc = 0;
                             v.WithoutJoins = true;
                             return SavePayment(S, v, {});
                         },
                         [in](TStatements& S, int64_t ID) -> TEditor {
                             // The values sit in a shared_ptr so that the returned closure, and
                             // any copy of it, works on one object from call to call. A second
                             // save starts from whatever the first left in it, not from a new
                             // read.
                             auto v = std::make_shared<TPaymentValues>();
                             // ReadPayment fills the object, so no StampOf call follows as it does
                             // for events and contacts. EXPECT is used because ASSERT needs a
                             // function returning void, and this lambda returns an editor.
                             EXPECT_TRUE(ReadPayment(S, in, ID, *v));
                             return [&S, v](const QString& Text) {
                                 v->Comments = Text;
                                 SavePayment(S, *v, {});
                             };
                         }});
        for (bool in : {false, true})
            k.push_back({in ? "supplier contract" : "client contract", in ? "in_orgs_contracts" : "out_orgs_contracts", "comments",
                         [in](TStatements& S) {
                             TContractValues v;
                             v.IdOrgs = in ? 9502 : 9501;
                             v.DateDoc = QDate(2026, 3, 1);
                             v.NumberDoc = QStringLiteral("Д-9");
                             return in ? SaveContractIn(S, v) : SaveContractOut(S, v);
                         },
                         [in](TStatements& S, int64_t ID) -> TEditor {
                             auto v = std::make_shared<TContractValues>();
                             // The flag picks the same side for loading, for saving and for the
                             // table name above; mixing them would look for the ID in the other
                             // side's table.
                             EXPECT_TRUE(in ? LoadContractIn(S, ID, *v) : LoadContractOut(S, ID, *v));
                             return [&S, v, in](const QString& Text) {
                                 v->Comments = Text;
                                 in ? SaveContractIn(S, *v) : SaveContractOut(S, *v);
                             };
                         }});
        k.push_back({"service event", "service_job_journal", "info",
                     [](TStatements& S) {
                         TServiceJobEvent e;
                         e.ServiceJob = 9511;
                         e.Date = QDate(2026, 3, 3);
                         // ID 0 makes a new row and its ID comes back; the editor below passes
                         // that ID to update the same row.
                         return SaveServiceJobEvent(S, 0, e, TServiceJobParticipant());
                     },
                     [](TStatements& S, int64_t ID) -> TEditor {
                         auto e = std::make_shared<TServiceJobEvent>();
                         // Repeats what Create stored, so Info is the one value the editor
                         // changes.
                         e->ServiceJob = 9511;
                         e->Date = QDate(2026, 3, 3);
                         e->Stamp = StampOf(S, "service_job_journal", ID);  // as the event editor reads it
                         return [&S, e, ID](const QString& Text) {
                             e->Info = Text;
                             SaveServiceJobEvent(S, ID, *e, TServiceJobParticipant());
                         };
                     }});
        k.push_back({"service participant", "service_job_journal_cl", "info",
                     [](TStatements& S) {
                         TServiceJobEvent e;
                         e.ServiceJob = 9511;
                         e.Date = QDate(2026, 3, 4);
                         TServiceJobParticipant p;
                         // A participant belongs to an event, so the event is saved first. The ID
                         // returned at the end is the participant's, since that row is the
                         // document under test.
                         p.Event = SaveServiceJobEvent(S, 0, e, TServiceJobParticipant());
                         p.Org = 9501;
                         return SaveServiceJobParticipant(S, 0, p);
                     },
                     [](TStatements& S, int64_t ID) -> TEditor {
                         auto p = std::make_shared<TServiceJobParticipant>();
                         // Create handed over the participant's ID alone, so its event is read
                         // back from the row.
                         p->Event = S.QueryValue(QStringLiteral("select id_service_job_journal from service_job_journal_cl where id = :id"),
                                                 {Variant(ID)})
                                        .ToInt64();
                         p->Org = 9501;
                         p->OrgText = QStringLiteral("Клиент Сидоров");
                         p->Stamp = StampOf(S, "service_job_journal_cl", ID);  // as the participant editor reads it
                         return [&S, p, ID](const QString& Text) {
                             p->Info = Text;
                             SaveServiceJobParticipant(S, ID, *p);
                         };
                     }});
        k.push_back({"contact", "contacts", "info",
                     [](TStatements& S) {
                         TContactValues v;
                         v.Date = QDate(2026, 3, 5);
                         v.IDOrg = 9501;
                         return InsertContact(S, v);
                     },
                     [](TStatements& S, int64_t ID) -> TEditor {
                         auto v = std::make_shared<TContactValues>();
                         v->Date = QDate(2026, 3, 5);
                         v->IDOrg = 9501;
                         v->Stamp = StampOf(S, "contacts", ID);  // the journal's row gives it
                         return [&S, v, ID](const QString& Text) {
                             v->Info = Text;
                             UpdateContact(S, ID, *v);
                         };
                     }});
        return k;
    }
    // The two-string arg() fills %1 and %2 in one pass and the ID then takes %3. The text comes
    // from the table, not from an editor's values, so it shows what a refused save left behind.
    static QString Stored(const TKind& K, int64_t ID) {
        return Row(QStringLiteral("select %1 from %2 where id = %3").arg(QString::fromLatin1(K.Column), QString::fromLatin1(K.Table)).arg(ID));
    }
    // The data module of another workstation on the same database.
    static std::unique_ptr<TDM> OtherWorkstation() {
        auto other = std::make_unique<TDM>();
        // Both database handles of the module take the fixture database's settings before Connect.
        Database()->Configure(other->FibDB());
        Database()->Configure(other->UIBDB());
        other->Connect(false);
        return other;
    }
};
}  // namespace

TEST_F(ClubSavedElsewhereTest, AnEditorReadBeforeAnotherWorkstationsSaveIsRefused) {
    auto ws2 = OtherWorkstation();
    TStatements& a = dm->Statements();
    TStatements& b = ws2->Statements();
    for (const TKind& k : Kinds()) {
        // Names the kind in a failure message, since the same checks run for each one.
        SCOPED_TRACE(k.Name);
        const int64_t id = k.Create(a);
        ASSERT_NE(id, 0);
        // Both editors open before either saves. Opened after the other's save, the first would
        // hold the new state and there would be no conflict to refuse.
        TEditor first = k.Open(a, id), second = k.Open(b, id);
        second(QStringLiteral("ws2"));
        // A try block instead of EXPECT_THROW, because the message is checked too. ADD_FAILURE
        // records the failure without throwing, so it is reached only when the save went through.
        try {
            first(QStringLiteral("ws1"));
            ADD_FAILURE() << "saved over the other workstation's save";
        } catch (const EDocChangedElsewhere& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Документ изменён на другом рабочем месте после того, как вы его открыли: ")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("(ID = ") + QString::number(id) + QLatin1Char(')'))) << e.Message().toStdString();
        }
        EXPECT_EQ(Stored(k, id), QStringLiteral("ws2"));
        // Read again, an editor saves twice in a row; the other one is the older one then.
        TEditor again = k.Open(a, id);
        // Two calls on one editor with no read between them: the second must be measured against
        // the first save, not against the state found on opening.
        again(QStringLiteral("первое"));
        again(QStringLiteral("второе"));
        EXPECT_EQ(Stored(k, id), QStringLiteral("второе"));
        EXPECT_THROW(second(QStringLiteral("третье")), EDocChangedElsewhere);
        EXPECT_EQ(Stored(k, id), QStringLiteral("второе"));
    }
}

TEST_F(ClubSavedElsewhereTest, ADocumentDeletedElsewhereIsNotWrittenBack) {
    auto ws2 = OtherWorkstation();
    for (const TKind& k : Kinds()) {
        SCOPED_TRACE(k.Name);
        const int64_t id = k.Create(dm->Statements());
        TEditor open = k.Open(dm->Statements(), id);
        // Deleted with plain SQL after the editor was opened, so the editor still holds a complete
        // document whose row is gone.
        ws2->Statements().ExecSQL(QStringLiteral("delete from ") + QString::fromLatin1(k.Table) + QStringLiteral(" where id = :id"), {Variant(id)});
        try {
            open(QStringLiteral("возвращён"));
            ADD_FAILURE() << "a deleted document was written back";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral(" не найден в базе!"))) << e.Message().toStdString();
        }
        // Counts by ID, which would catch a save that falls back to an insert when its update
        // finds no row.
        EXPECT_EQ(Row(QStringLiteral("select count(*) from %1 where id = %2").arg(QString::fromLatin1(k.Table)).arg(id)), QStringLiteral("0"));
    }
}

// The quantity starts at 4 and becomes 6 from the second workstation; the first one's 8 is
// refused, then accepted once the stamp is read again.
TEST_F(ClubSavedElsewhereTest, AContractsServicesLineReadBeforeAnotherWorkstationsSaveIsRefused) {
    auto ws2 = OtherWorkstation();
    TContractValues c;
    c.IdOrgs = 9501;
    c.DateDoc = QDate(2026, 3, 1);
    const int64_t contract = SaveContractOut(dm->Statements(), c);
    TOrgsSpecSJLine line;
    line.IdServiceJobs = 9511;
    line.Quantity = 4;
    // The ID is put back into line so that the copies made below update this row instead of adding
    // another.
    line.ID = SaveOrgsSpecSJLine(dm->Statements(), false, contract, line);
    // Both lists show the line; the second workstation saves it first.
    auto listed = [&](TStatements& S) {
        TOrgsSpecSJLine l = line;
        // Only the stamp is fresh here: the quantity in the copy is still the 4 from line,
        // whatever the table holds by now.
        l.Stamp = StampOf(S, "out_orgs_spec_sj", line.ID);
        return l;
    };
    TOrgsSpecSJLine a = listed(dm->Statements()), b = listed(ws2->Statements());
    b.Quantity = 6;
    SaveOrgsSpecSJLine(ws2->Statements(), false, contract, b);
    a.Quantity = 8;
    EXPECT_THROW(SaveOrgsSpecSJLine(dm->Statements(), false, contract, a), EDocChangedElsewhere);
    EXPECT_EQ(Row(QStringLiteral("select quantity from out_orgs_spec_sj where id = %1").arg(line.ID)), QStringLiteral("6"));
    // Read again, it saves.
    a = listed(dm->Statements());
    a.Quantity = 8;
    SaveOrgsSpecSJLine(dm->Statements(), false, contract, a);
    EXPECT_EQ(Row(QStringLiteral("select quantity from out_orgs_spec_sj where id = %1").arg(line.ID)), QStringLiteral("8"));
}
