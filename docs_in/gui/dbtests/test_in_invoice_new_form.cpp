// "Новый" in the incoming invoice window on the demo shop: a storage is
// needed, numbers kept apart by reason take the default reason, and a shop
// without generated numbers starts unnumbered until the save.
#include "docs_in/gui/dbtests/InInvoiceFormFixture.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST_F(InInvoiceFormTest, NewInvoiceNeedsAStorageTakesTheDefaultReasonAndMayStartUnnumbered)
{
    TMyDBIniFile* ini = dm()->FIni();
    std::unique_ptr<TInInvoiceForm> f(NewForm());
    if (!(AppIniFile() && AppIniFile()->CurrentStorage())) {
        f->SetIDStorage(0);
        EXPECT_FALSE(f->NewInvoice());
        EXPECT_FALSE(f->IsOpened());
        EXPECT_TRUE(Alerted(QStringLiteral("Перед созданием накладной необходимо указать склад")));
        f->SetIDStorage(Storage());
    }

    // Numbers kept apart by reason: no reason chosen gives a warning and the default one.
    const int64_t in = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    ini->WriteBool(QStringLiteral("common"), QStringLiteral("SkvozNakladNomerOsnov"), false);
    ini->SetDocReasonFor(QStringLiteral("Default"), QString(), in);
    f->SetIDDocReason(0);
    prompt.Alerts.clear();
    ASSERT_TRUE(f->NewInvoice());
    EXPECT_TRUE(Alerted(QStringLiteral("раздельно по основаниям")));
    EXPECT_EQ(f->Doc().Header.IDDocReasons, in);
    EXPECT_EQ(f->EditDocReason->currentData().toLongLong(), in);
    EXPECT_FALSE(f->EditNumberDoc->text().trimmed().isEmpty());
    // The label names the user who made it.
    const QString name = Value(QStringLiteral("select name from db_users where id = 1")).ToString().trimmed();
    EXPECT_EQ(f->LabUserName->text(), name.isEmpty() ? QStringLiteral("[1]") : name);
    // A reason already chosen is kept without a word.
    prompt.Alerts.clear();
    ASSERT_TRUE(f->NewInvoice());
    EXPECT_FALSE(Alerted(QStringLiteral("раздельно по основаниям")));
    ini->WriteBool(QStringLiteral("common"), QStringLiteral("SkvozNakladNomerOsnov"), true);

    // Without generated numbers the number stays empty up to the save.
    ini->WriteBool(QStringLiteral("common"), QStringLiteral("DisableGensInDocs"), true);
    ASSERT_TRUE(f->NewInvoice());
    EXPECT_TRUE(f->EditNumberDoc->text().trimmed().isEmpty());
    f->SetIDOrg(Id(QStringLiteral("select id from orgs where name = 'ООО «Протек»'")));
    AddRow(f.get(), "0101001", "1", 5);
    ASSERT_TRUE(f->SaveInvoice()) << prompt.Alerts.join('\n').toStdString();
    EXPECT_FALSE(Value(QStringLiteral("select number_doc from in_invoices where id = ?"), Variant(f->GetActiveID())).ToString().trimmed().isEmpty());
    ini->WriteBool(QStringLiteral("common"), QStringLiteral("DisableGensInDocs"), false);
}

TEST_F(InInvoiceFormTest, NewWindowStartsWithTheLastSavedReasonElseTheShopsPlainIncomingOne)
{
    TMyDBIniFile* ini = dm()->FIni();
    TAppIniFile* local = AppIniFile();
    ASSERT_NE(local, nullptr);
    const int64_t in = Id(QStringLiteral("select id from doc_reasons where code = 'IN'"));
    const int64_t move = Id(QStringLiteral("select id from doc_reasons where code = 'MOVE'"));
    const int64_t cash = Id(QStringLiteral("select id from doc_reasons where code = 'CASH'"));
    const auto started = [this] {
        std::unique_ptr<TInInvoiceForm> f(NewForm());
        return f->EditDocReason->currentData().toLongLong();
    };
    // A workstation that saved nothing yet, or saved under a reason that is no
    // incoming one: the shop's one plain incoming reason ("Поступление от поставщика").
    for (const int64_t last : {int64_t(0), cash, int64_t(999999)}) {
        local->WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"), last);
        EXPECT_EQ(started(), in) << last;
    }
    // The last reason saved here wins.
    local->WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"), move);
    EXPECT_EQ(started(), move);
    // Turned off by the shop: none.
    ini->WriteBool(QStringLiteral("common"), QStringLiteral("InInvoicesNoDefaultDocReason"), true);
    EXPECT_EQ(started(), 0);
    ini->WriteBool(QStringLiteral("common"), QStringLiteral("InInvoicesNoDefaultDocReason"), false);
    // Two plain incoming reasons: the user chooses the first time.
    local->WriteInt64(QStringLiteral("TInInvoiceForm"), QStringLiteral("LastOsnov"), 0);
    Exec(QStringLiteral("insert into doc_reasons (code, name, invoice_type, is_in) values ('IN2', 'Ввод остатков', 0, 1)"));
    EXPECT_EQ(started(), 0);
    Exec(QStringLiteral("delete from doc_reasons where code = 'IN2'"));
    EXPECT_EQ(started(), in);
}

}  // namespace
