// The lookup services on embedded Firebird: organisations, reasons, goods
// groups, barcodes over every directory, prices and discounts, marks,
// incoming rows, balances, numbering across two attachments, the manual
// shortage list and the automatic invoice templates.
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/Barcodes.h"
#include "datamodule/Discounts.h"
#include "datamodule/DocDateRules.h"
#include "datamodule/DocReasons.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/InvAutoGen.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/LookupSql.h"
#include "datamodule/ManualDefect.h"
#include "datamodule/Marks.h"
#include "datamodule/Numbering.h"
#include "datamodule/OrgLookups.h"
#include "datamodule/Pricing.h"
#include "datamodule/gui/LookupDialogs.h"
#include "db/testing/DbTestFixture.h"
#include "db/znDBUnify.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "datamodule/tests/ErrorOf.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QSet>
#include <QTemporaryDir>
#include <thread>

namespace {
// Collects in texts what the code under test would show to the user, for as long as the object
// lives. A test declares it before the calls whose messages it checks. Both handlers capture this
// object's address, so it has to stay where it was built while they are set.
struct Warnings {
    QStringList texts;
    Warnings()
    {
        SetDmWarningHandler([this](const QString& m) { texts << m; });
        // Hints land in the same list as warnings, with the header joined in front: header "A" and
        // text "b" give "A: b". The null result means that no hint object was made.
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            texts << Header + QStringLiteral(": ") + Msg;
            return nullptr;
        });
    }
    // Both handlers hold a pointer to this object, so they are emptied before it goes; a later
    // warning would otherwise write into a destroyed list. The handlers set before are not brought
    // back, so of two nested objects the outer one stops collecting when the inner one ends.
    ~Warnings()
    {
        SetDmWarningHandler({});
        SetHintHandler({});
    }
};

// ASCII character 29, the group separator. The mark test puts it between the parts of a full mark
// code, and the absence of those parts is what makes a scanned code a bare one.
const QChar GS(29);
}  // namespace

// A small shop: two storages under one company, a supplier, goods in groups,
// reasons, and one incoming invoice with a marked batch.
class LookupsDbTest : public DbTest {
public:
    // GoogleTest runs this once, before the first test of the suite, so the tests share these rows
    // and name them by the fixed ids given here. The base class's setup has to come first, because
    // the inserts below need its database. A test that adds rows should take ids not used here or
    // in the other tests.
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for its whole life, so they are static;
        // locals of this function would be gone while Qt still reads them.
        static int argc = 1;
        static char arg0[] = "datamodule_db_tests";
        static char* argv[] = {arg0, nullptr};
        // A widget application when this suite starts the process (the
        // dialog test needs one); the same QCoreApplication otherwise.
        if (!QCoreApplication::instance()) {
            // Qt picks its platform plugin while the application object is built, so the variable
            // has to be set before that. Offscreen lets the dialog test run without a display, and
            // a platform already chosen in the environment is kept.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // The object is left alive until the process ends, since later code reaches it through
            // QCoreApplication::instance().
            new QApplication(argc, argv);
        }
        DbTest::SetUpTestSuite();
        // The root of the small tree: INN, main_nds_type, first_nacen_type and mdlp_sys_id stand
        // here, while storages 101 and 102 below leave them empty. That gap is what the
        // inheritance checks rest on, so filling these columns for a storage would make them pass
        // without any inheritance.
        Exec(QStringLiteral(
            "insert into orgs (id, name, inn, kpp, is_storage, main_nds_type, first_nacen_type, mdlp_sys_id) "
            "values (100, 'Компания', '7701000001', '770101001', 1, 2, 3, 'SYS-1')"));
        // The leading zeros of this card number matter: the barcode test scans a code that carries
        // 777 padded to another width and still expects this storage.
        Exec(QStringLiteral("insert into orgs (id, name, id_parent_org, is_storage, barcode) "
                            "values (101, 'Склад 1', 100, 1, '000000777')"));
        Exec(QStringLiteral("insert into orgs (id, name, id_parent_org, is_storage) values (102, 'Склад 2', 100, 1)"));
        Exec(QStringLiteral("insert into orgs (id, name, inn, is_in_orgs) values (200, 'Поставщик', '5000000002', 1)"));
        Exec(QStringLiteral("insert into producers (id, name, inn) values (300, 'Завод', '6000000003')"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code, invoice_type, mdlp_out_disabled) values "
                            "(10, 'Приход', 'P1', 0, 1)"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code, invoice_type) values (11, 'Перемещение', 'T1', 1)"));
        Exec(QStringLiteral("insert into doc_reasons (id, name, code, invoice_type) values (12, 'Возврат', 'R1', 2)"));
        // Groups 20 and 21 own goods by code: 460100 begins with both 46 and 4601, so item 1 is in
        // each of them, and 470200 is in neither. Groups 22 and 23 have no code and get their
        // goods through goods_groups_ref.
        Exec(QStringLiteral("insert into goods_groups (id, name, code) values (20, 'Лекарства', '46')"));
        Exec(QStringLiteral("insert into goods_groups (id, name, code) values (21, 'Таблетки', '4601')"));
        Exec(QStringLiteral("insert into goods_groups (id, name, is_mdlp, gismt_check, need_ismarking) "
                            "values (22, 'МДЛП', 1, 1, 1)"));
        Exec(QStringLiteral("insert into goods_groups (id, name, gismt_group, gismt_check) values (23, 'Обувь', 'shoes', 1)"));
        Exec(QStringLiteral("insert into goods (id, name, code, barcode) values (1, 'Аспирин', '460100', '4601234567893')"));
        Exec(QStringLiteral("insert into goods (id, name, code) values (2, 'Бинт', '470200')"));
        // Item 3 is there for the shortage test, which has to refuse a disabled item.
        Exec(QStringLiteral("insert into goods (id, name, code, isdisabled) values (3, 'Старое', '480300', 1)"));
        Exec(QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) values (1, 22)"));
        Exec(QStringLiteral("insert into goods_groups_ref (id_goods, id_goods_groups) values (2, 23)"));
        Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons, id_orgs) "
                            "values (500, 1, current_date, 101, 10, 200)"));
        // A quantity is a fraction kept in two columns, quantity over quantity_dnmr, so this row
        // holds 10/1. The balances test uses 7 and 2 for three and a half.
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                            "values (600, 500, 1, 10, 1, 100)"));
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                            "values (601, 500, 2, 3, 1, 50)"));
        // The batch and its incoming row point at each other, so the row goes in first without a
        // batch and receives id_cards only after the batch exists. Row 601 stays without a batch,
        // which other tests use as the contrary case.
        Exec(QStringLiteral("insert into cards (id, id_in_invoices_rows, seria, ismarking) values (700, 600, 'S1', 1)"));
        Exec(QStringLiteral("update in_invoices_rows set id_cards = 700 where id = 600"));
    }
};

TEST_F(LookupsDbTest, OrganisationValuesAndInheritance)
{
    TMyDBIniFile ini(DB());
    TOrgLookups orgs(DB(), &ini);
    // Extra values: names are one entry whatever their case; empty deletes.
    EXPECT_EQ(orgs.GetOrgAdvVal(101, QStringLiteral("Color"), QStringLiteral("def")).ToString(), QStringLiteral("def"));
    orgs.SetOrgAdvVal(101, QStringLiteral("Color"), QStringLiteral("red"));
    orgs.SetOrgAdvVal(101, QStringLiteral("COLOR"), QStringLiteral("blue"));
    EXPECT_EQ(orgs.GetOrgAdvVal(101, QStringLiteral("color")).ToString(), QStringLiteral("blue"));
    // Reading the value back can't tell an overwritten entry from a second one that happens to be
    // found first, so the rows are counted: Color and COLOR have to share one.
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from orgs_adv where id_orgs = 101"))), 1);
    orgs.SetOrgAdvVal(101, QStringLiteral("color"), QString());
    EXPECT_EQ(orgs.GetOrgAdvVal(101, QStringLiteral("color"), 5).ToInt(), 5);

    // A column of orgs wins over an extra value of the same name.
    orgs.SetOrgAdvVal(101, QStringLiteral("NAME"), QStringLiteral("другое"));
    // Region is not a column of the row, so the lookup goes on to the extra values and finds 77
    // there, while NAME above stops at the column and returns the storage's real name.
    orgs.SetOrgAdvVal(101, QStringLiteral("Region"), QStringLiteral("77"));
    EXPECT_EQ(orgs.GetOrgParamValue(101, QStringLiteral("name")).ToString(), QStringLiteral("Склад 1"));
    EXPECT_EQ(orgs.GetOrgParamValue(101, QStringLiteral("Region")).ToString(), QStringLiteral("77"));
    // An unknown name is an ordinary answer, a null value. A blank name, a zero organisation and
    // an organisation that does not exist are errors and raise, as the next three checks show.
    EXPECT_TRUE(orgs.GetOrgParamValue(101, QStringLiteral("nothing")).IsNull());
    EXPECT_EQ(ErrorOf([&] { orgs.GetOrgParamValue(101, QStringLiteral(" ")); }), QStringLiteral("Не указано имя параметра"));
    EXPECT_EQ(ErrorOf([&] { orgs.GetOrgParamValue(0, QStringLiteral("name")); }), QStringLiteral("Не указан код организации"));
    EXPECT_EQ(ErrorOf([&] { orgs.GetOrgParamValue(999, QStringLiteral("name")); }),
              QStringLiteral("Не найдена организация с кодом 999"));
    // A hostile name is only ever looked up as a value, never run.
    EXPECT_TRUE(orgs.GetOrgParamValue(101, QStringLiteral("id from orgs; --")).IsNull());

    // INN and markup settings come from the parent when the own ones are empty.
    EXPECT_EQ(orgs.GetOrgINN(101), QStringLiteral("7701000001"));
    // Zero means that no organisation was given and yields the INN of the main company, 100. An id
    // that is given but does not exist yields an empty string, so a wrong id is not covered up by
    // the company's INN.
    EXPECT_EQ(orgs.GetOrgINN(0), QStringLiteral("7701000001"));
    EXPECT_EQ(orgs.GetOrgINN(999), QString());
    EXPECT_EQ(orgs.GetFirstNacenTypeFromOrg(102), 3);
    // Organisation 200 has neither a value of its own nor a parent to ask, so the shared setting
    // is the last resort. Storage 102 stops one step earlier, at the 3 of its parent.
    EXPECT_EQ(orgs.GetFirstNacenTypeFromOrg(200), ini.FirstNacenType());
    EXPECT_EQ(orgs.GetFirstPercentFormulaGNVLSFromOrg(102), ini.FirstPercentFormulaGNVLS());
    EXPECT_TRUE(orgs.IsWithoutNDS(true, 102));
    EXPECT_FALSE(orgs.IsWithoutNDS(false, 200));
    // Organisation 100 is the one row with an mdlp_sys_id; the storages under it are not listed.
    EXPECT_EQ(orgs.MDLPGetMainOrgs(), QList<int64_t>{100});

    ASSERT_TRUE(orgs.GetOrgByINN(QStringLiteral("5000000002")).has_value());
    EXPECT_EQ(orgs.GetOrgByINN(QStringLiteral("5000000002"))->NAME, QStringLiteral("Поставщик"));
    EXPECT_FALSE(orgs.GetOrgByINN(QStringLiteral("1")).has_value());
    EXPECT_EQ(orgs.GetProducerByINN(QStringLiteral("6000000003"))->ID, 300);
}

TEST_F(LookupsDbTest, ExternalOrganisationCodes)
{
    // The five rows cover the kinds of link: an ordinary code and the default one for the same
    // pair, a code with a % wildcard, a code without an internal organisation, and one without an
    // external organisation.
    Exec(QStringLiteral("insert into orgs_codes (id_orgs_internal, id_orgs_external, code, is_default) values (101, 200, 'A-1', 0)"));
    Exec(QStringLiteral("insert into orgs_codes (id_orgs_internal, id_orgs_external, code, is_default) values (101, 200, 'A-2', 1)"));
    Exec(QStringLiteral("insert into orgs_codes (id_orgs_internal, id_orgs_external, code) values (102, 200, 'B%')"));
    Exec(QStringLiteral("insert into orgs_codes (id_orgs_internal, id_orgs_external, code) values (null, 200, 'NONE')"));
    Exec(QStringLiteral("insert into orgs_codes (id_orgs_internal, id_orgs_external, code) values (102, null, 'ANY-7')"));
    TOrgLookups orgs(DB());
    // The pair 101 and 200 has two codes and the one marked is_default wins. For internal
    // organisation 0 the row whose internal id is null answers with NONE, and an unknown partner
    // gives an empty string.
    EXPECT_EQ(orgs.GetExternalORGCode(101, 200), QStringLiteral("A-2"));
    EXPECT_EQ(orgs.GetExternalORGCode(102, 200), QStringLiteral("B%"));
    EXPECT_EQ(orgs.GetExternalORGCode(0, 200), QStringLiteral("NONE"));
    EXPECT_EQ(orgs.GetExternalORGCode(101, 999), QString());
    // The way back accepts any code of the pair, the default or not, and ignores outer blanks and
    // case, so " a-1 " finds the row of A-1.
    EXPECT_EQ(orgs.GetIDInternalFromExternalORGCode(200, QStringLiteral(" a-1 ")), 101);
    // The second code is tried when the first finds nothing: zzz fits no row, then b77 fits the
    // pattern B% and gives 102. With both codes empty the answer is 0, while a zero partner raises
    // an error.
    EXPECT_EQ(orgs.GetIDInternalFromExternalORGCode(200, QStringLiteral("zzz"), QStringLiteral("b77")), 102);
    EXPECT_EQ(orgs.GetIDInternalFromExternalORGCode(200, QString(), QString()), 0);
    EXPECT_EQ(ErrorOf([&] { orgs.GetIDInternalFromExternalORGCode(0, QStringLiteral("A-1")); }),
              QStringLiteral("Не указан контрагент"));
    // Here the organisation is named by INN and KPP. The first INN is that of company 100, and
    // code ANY-7 belongs to its storage 102. An empty KPP is not compared; 000 differs from the
    // company's 770101001 and gives 0. The supplier's INN gives 0 too, as storage 102 is not under
    // it.
    EXPECT_EQ(orgs.GetIDInternalFromExternalORGCode1(QStringLiteral("7701000001"), QString(), QStringLiteral("any-7")), 102);
    EXPECT_EQ(orgs.GetIDInternalFromExternalORGCode1(QStringLiteral("7701000001"), QStringLiteral("000"), QStringLiteral("any-7")), 0);
    EXPECT_EQ(orgs.GetIDInternalFromExternalORGCode1(QStringLiteral("5000000002"), QString(), QStringLiteral("any-7")), 0);
}

TEST_F(LookupsDbTest, DocumentReasons)
{
    TMyDBIniFile ini(DB());
    // The list mixes both separators, a blank and a code that no reason has. It has to come out as
    // ids 11 and 12: T1 and R1 are found and XX is passed over.
    ini.SetDisabledPROsnov(QStringLiteral("T1; R1,XX"));
    TDocReasons r(DB(), &ini);
    EXPECT_TRUE(r.IsTransfer(11));
    EXPECT_TRUE(r.IsReturn(12));
    EXPECT_TRUE(r.IsReturnOrTransfer(12));
    EXPECT_FALSE(r.IsReturnOrTransfer(10));
    EXPECT_FALSE(r.IsReturn(999));
    // Zero is also the invoice_type of reason 10, so this result can't tell an unknown reason from
    // an incoming one.
    EXPECT_EQ(r.GetDocReasonType(999), 0);
    EXPECT_TRUE(r.DocReasonIsDisabled(QStringLiteral(" r1 ")));
    EXPECT_FALSE(r.DocReasonIsDisabled(QStringLiteral("P1")));
    EXPECT_FALSE(r.DocReasonIsDisabled(QString()));
    EXPECT_EQ(r.GetDocReasonDisabledIDS(), QStringLiteral("11,12"));
    EXPECT_TRUE(r.MDLPDocReasonOutIsDisabled(10));
    // The flag mdlp_out_disabled of reason 10 answers the check above but not this one, which
    // reads something else; the two must not be merged.
    EXPECT_FALSE(r.MDLPDocREasonOutMixIsDisabled(10));
    EXPECT_TRUE(r.MDLPDocReasonOutIsDisabledByCode(QStringLiteral(" P1 ")));
    EXPECT_FALSE(r.MDLPDocReasonOutIsDisabledByCode(QStringLiteral("T1")));
    EXPECT_FALSE(r.MDLPDocReasonOutIsDisabledByCode(QString()));

    // The list of reasons is kept as an extra value of the partner, so it works for organisation
    // 200 alone. With organisation 0 there is nothing to read and no reason is refused.
    TOrgLookups(DB()).SetOrgAdvVal(200, QStringLiteral("FilterFinanceOsn"), QStringLiteral("P1;T1"));
    EXPECT_TRUE(r.FinanceIsDisabledForDocReason(QStringLiteral("T1"), 200));
    EXPECT_FALSE(r.FinanceIsDisabledForDocReason(QStringLiteral("R1"), 200));
    EXPECT_FALSE(r.FinanceIsDisabledForDocReason(QStringLiteral("T1"), 0));

    // A reason counts as active once a discount row names it in id_doc_reasons_out: none at first,
    // one after the insert. The row is deleted at the end so that the discount test starts from an
    // empty table.
    EXPECT_FALSE(r.FixedDiscountsDocReasonActive(12));
    Exec(QStringLiteral("insert into goods_discounts (id_doc_reasons_out, id_goods, discount_value) values (12, 2, 1)"));
    EXPECT_TRUE(r.FixedDiscountsDocReasonActive(12));
    Exec(QStringLiteral("delete from goods_discounts"));
}

TEST_F(LookupsDbTest, GoodsGroupsAndFilters)
{
    TMyDBIniFile ini(DB());
    TGoodsGroups g(DB(), &ini);
    const auto md = g.GetMDLP_GROUP(1);
    EXPECT_EQ(md.ID_GROUP, 22);
    EXPECT_TRUE(md.NeedIsMarking && md.NeedGisMTCheck);
    // Item 2 does belong to a group, 23, but that one is not marked is_mdlp. ID_GROUP 0 therefore
    // means no group of the wanted kind, not an item without groups.
    EXPECT_EQ(g.GetMDLP_GROUP(2).ID_GROUP, 0);
    const auto gm = g.GetGISMT_GROUP(2);
    EXPECT_EQ(gm.GisMTGroupCode, QStringLiteral("shoes"));
    EXPECT_EQ(gm.ID_GROUP, 23);
    EXPECT_EQ(g.GetGISMT_GROUP(0).ID_GROUP, 0);

    // A plain number in the list is a group id and is looked up in the link table; an entry ending
    // in * or % is a prefix of the goods code. So 22 holds item 1 by its link, and 4% holds item 2
    // by its code 470200. An empty list, goods id 0 and entries such as x or 0 match nothing.
    struct Case {
        const char* list;
        int64_t goods;
        bool in;
    } cases[] = {{"22", 1, true}, {"23;22", 2, true}, {"22", 2, false}, {"46*", 1, true}, {"4%", 2, true},
                 {"47%", 1, false}, {"", 1, false}, {"22", 0, false}, {"x, 0", 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(g.IDGOODSInFilter(QString::fromLatin1(c.list), c.goods), c.in) << c.list << " / " << c.goods;
    // The two EGAIS filters are separate settings: 47* is written to the first and matches code
    // 470200, and the beer filter, left unset, matches nothing.
    ini.SetFilterNNEgais(QStringLiteral("47*"));
    EXPECT_TRUE(g.IDGOODSInFilterEGAIS(2));
    EXPECT_FALSE(g.IDGOODSInFilterEGAISBEER(2));

    // Membership by code prefix, with subgroups; by the link table.
    EXPECT_TRUE(g.IsGoodsInGroup(20, 1));
    EXPECT_TRUE(g.IsGoodsInGroup(21, 1));
    EXPECT_FALSE(g.IsGoodsInGroup(20, 2));
    EXPECT_TRUE(g.IsGoodsInGroup(23, 2));
    // Codes 46 and 4601 both begin with 46, and the longer one is returned, so the id below is 21
    // and not 20. A code that no group begins with gives 0.
    EXPECT_EQ(g.GetGoodsGroupCodeFromCode(QStringLiteral("46")), QStringLiteral("4601"));
    EXPECT_EQ(g.GetGoodsGroupIDFromCODE(QStringLiteral("46")), 21);
    EXPECT_EQ(g.GetGoodsGroupIDFromCODE(QStringLiteral("99")), 0);
}

TEST_F(LookupsDbTest, BarcodesOverEveryDirectory)
{
    TMyDBIniFile ini(DB());
    // The first digit of an internal code tells which directory its id belongs to, so the prefixes
    // have to be set before a code is made or searched.
    ini.SetPrefixBarCodeGoods(QStringLiteral("2"));
    ini.SetPrefixBarCodeOrg(QStringLiteral("3"));
    ini.SetPrefixBarCodeInInvoices(QStringLiteral("4"));
    TBarcodes b(DB(), &ini);
    // The prefix 2, the id padded to eleven digits as 00000000025, and the EAN-13 check digit.
    // Weighted by 1 and 3 in turn, the digits give 2 + 2 + 5 x 3 = 19, and 1 is missing to 20.
    EXPECT_EQ(b.GetBarcode(idtGoods, 25), QStringLiteral("2000000000251"));

    // By the BARCODE column.
    auto r = b.GetIDByBarcode(QStringLiteral("4601234567893"));
    EXPECT_EQ(r.IDType, idtGoods);
    EXPECT_EQ(r.ID, 1);
    // Internal codes: an incoming row has no barcode column, a batch shares
    // the goods prefix (the first directory in order wins).
    r = b.GetIDByBarcode(b.GetBarcode(idtInInvoicesRows, 601), idtInInvoicesRows);
    EXPECT_EQ(r.ID, 601);
    // No goods item has id 700, so the search of goods under the shared prefix fails and goes on
    // to the batches. A batch whose id is also a goods id would be taken for the goods item unless
    // the caller names the type.
    r = b.GetIDByBarcode(b.GetBarcode(idtCards, 700));
    EXPECT_EQ(r.IDType, idtCards);
    EXPECT_EQ(r.ID, 700);
    r = b.GetIDByBarcode(b.GetBarcode(idtInInvoices, 500));
    EXPECT_EQ(r.IDType, idtInInvoices);
    EXPECT_EQ(r.ID, 500);
    // Organisations by their stored card number without leading zeros.
    r = b.GetIDByBarcode(QStringLiteral("3000000007770"), idtOrg);
    EXPECT_EQ(r.ID, 101);
    // Found nowhere.
    r = b.GetIDByBarcode(QStringLiteral("9999999999994"));
    EXPECT_EQ(r.IDType, idtUnknown);
    EXPECT_EQ(r.ID, 0);
    EXPECT_EQ(b.GetIDTypeByBarcode(b.GetBarcode(idtGoods, 2)), idtGoods);

    Exec(QStringLiteral("insert into producers_barcodes (barcode, id_goods, id_producers, nds) values ('4600000000010', 2, 300, 10)"));
    // The second argument is the answer for a barcode that is not in the table: the stored rate 10
    // wins over it, and the unknown code 1 gives 20 back.
    EXPECT_EQ(b.GetNDSFromProducerBarcodes(QStringLiteral("4600000000010"), 20), 10);
    EXPECT_EQ(b.GetNDSFromProducerBarcodes(QStringLiteral("1"), 20), 20);
    // The producer comes first here and the goods item second, the reverse of the columns inserted
    // above; both are plain numbers, so the compiler will not notice a swap.
    EXPECT_EQ(b.GetBarcodeFromBPList(300, 2), QStringLiteral("4600000000010"));
    ASSERT_TRUE(b.GetGoodsAndProducerFromBP(QStringLiteral("4600000000010")).has_value());
    EXPECT_EQ(b.GetGoodsAndProducerFromBP(QStringLiteral("4600000000010"))->ID_PRODUCERS, 300);
}

TEST_F(LookupsDbTest, PricesFromFixedPricesAndGroupMarkups)
{
    // Price bands of group 23: this one serves incoming prices up to 100 with two sets of
    // percents, the next has max_price 0, which means no upper limit, and the third is an
    // unlimited band of storage 102 alone.
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent, price_percent1) "
                        "values (23, null, 100, 30, 40)"));
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) "
                        "values (23, null, 0, 10)"));
    Exec(QStringLiteral("insert into goods_groups_attribs (id_goods_groups, id_storage, max_price, price_percent) "
                        "values (23, 102, 0, 5)"));
    TPricing p(DB());
    TOutPriceRequest req;
    req.GoodsID = 2;
    // CurrValue is what the caller gets back when no rule applies, so 77 is chosen to differ from
    // each computed price.
    req.CurrValue = Currency::FromInt(77);
    req.InPrice = Currency::FromInt(50);
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromInt(65).value);  // 50 + 30 %
    req.VarNum = 1;
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromInt(70).value);  // the second set
    req.VarNum = 0;
    // The price is above 100, so the unlimited band with 10 % applies: 220.011 becomes 220.01.
    // With storage 102 its own 5 % replaces it: 210.0105 becomes 210.01.
    req.InPrice = Currency::FromDouble(200.01);
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromDouble(220.01).value);  // open band, to kopecks
    req.StorageID = 102;
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromDouble(210.01).value);  // the storage's own band
    req.GoodsID = 1;  // no markup for its group
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, req.CurrValue.value);

    // Fixed prices: goods and storage first, then the goods, then its groups.
    Exec(QStringLiteral("insert into goods_fixed_prices (id_goods_groups, fixedprice) values (23, 11)"));
    // Storage 102 and the incoming price 200.01 are still set in the request, so the markup alone
    // would give 210.01. A result of 11 shows that even the weakest fixed price, that of a group,
    // goes before the markups.
    req.GoodsID = 2;
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromInt(11).value);
    Exec(QStringLiteral("insert into goods_fixed_prices (id_goods, fixedprice) values (2, 12)"));
    Exec(QStringLiteral("insert into goods_fixed_prices (id_goods, id_storage, fixedprice, date_end) "
                        "values (2, 102, 13, current_date - 1)"));  // expired
    // The expired row is the narrowest match, yet it must be passed over and not end the search:
    // the answer is the 12 of the goods item. The valid row for the same storage then gives 14.
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromInt(12).value);
    Exec(QStringLiteral("insert into goods_fixed_prices (id_goods, id_storage, fixedprice) values (2, 102, 14)"));
    EXPECT_EQ(p.GetOutPricesFromGroupList(req).value, Currency::FromInt(14).value);
    Exec(QStringLiteral("delete from goods_fixed_prices"));

    // No script: the current value stays.
    TMyDBIniFile ini(DB());
    TPricing ps(DB(), &ini);
    EXPECT_EQ(ps.GetEqualPricesFromScript(1, Currency::FromInt(5), Currency::FromInt(4), 10).value, Currency::FromInt(5).value);
    // A script that fails: the alert, and the current value.
    ini.SetEqualCensScript(QStringLiteral("eq.pas"));
    Warnings w;
    // Stands in for the script engine and ignores the script's name. The variable Price carries
    // the third argument of the call, so an empty Currency there makes the runner throw: the first
    // call returns 9 from the script, the second keeps the current value 5.
    SetPriceScriptRunner([](const QString&, const std::vector<std::pair<QString, Variant>>& vars) -> Variant {
        for (const auto& v : vars)
            if (v.first == QLatin1String("Price") && v.second.ToCurrency().value == 0)
                throw Exception(QStringLiteral("деление на ноль"));
        return Variant(Currency::FromInt(9));
    });
    EXPECT_EQ(ps.GetEqualPricesFromScript(1, Currency::FromInt(5), Currency::FromInt(4), 10).value, Currency::FromInt(9).value);
    EXPECT_EQ(ps.GetEqualPricesFromScript(1, Currency::FromInt(5), Currency(), 10).value, Currency::FromInt(5).value);
    EXPECT_TRUE(w.texts.contains(QStringLiteral("Ошибка при выполнении скрипта: деление на ноль")));
    // The runner and the script name outlive this test, so both are emptied for the tests that
    // follow.
    SetPriceScriptRunner({});
    ini.SetEqualCensScript(QString());
}

TEST_F(LookupsDbTest, FixedDiscountsAndBarcodeDiscounts)
{
    // The rows go from wide to narrow: a group, a goods item, a goods item in one storage that
    // needs the till window, and one that needs a card's barcode. Their values differ, so the
    // value returned names the row that was chosen.
    Exec(QStringLiteral("insert into goods_discounts (id, id_goods_groups, discount_value) values (1, 23, 5)"));
    Exec(QStringLiteral("insert into goods_discounts (id, id_goods, discount_value, cash_section) values (2, 2, 7, 3)"));
    Exec(QStringLiteral("insert into goods_discounts (id, id_goods, id_storage, discount_value, is_cash_form) "
                        "values (3, 2, 101, 9, 1)"));
    Exec(QStringLiteral("insert into goods_discounts (id, id_goods, discount_value, barcode) values (4, 1, 15, 'CARD1')"));
    TDiscounts d(DB());
    TFixedDiscountRequest r;
    r.GoodsID = 2;
    r.StorageID = 101;
    // Row 3 is the narrowest but asks for the till window, which this request does not come from.
    // The search falls back to row 2 with 7 and section 3, ahead of the group's 5. Once IsCashForm
    // is set, row 3 gives 9.
    auto res = d.GetFixedDiscounts(r);  // the storage row asks for the till window
    EXPECT_TRUE(res.IsDiscount);
    EXPECT_EQ(res.DiscountValue, 7);
    EXPECT_EQ(res.Section, 3);
    r.IsCashForm = true;
    EXPECT_EQ(d.GetFixedDiscounts(r).DiscountValue, 9);
    r.StorageID = 102;
    EXPECT_EQ(d.GetFixedDiscounts(r).DiscountValue, 7);
    r.GoodsID = 1;
    // The only row for item 1 has a barcode, so without one in the request there is no discount.
    // With CARD1 it gives 15, until its end date passes.
    EXPECT_FALSE(d.GetFixedDiscounts(r).IsDiscount);
    r.Barcode = QStringLiteral("CARD1");
    EXPECT_EQ(d.GetFixedDiscounts(r).DiscountValue, 15);
    Exec(QStringLiteral("update goods_discounts set date_end = current_date - 1 where id = 4"));
    EXPECT_FALSE(d.GetFixedDiscounts(r).IsDiscount);
    Exec(QStringLiteral("delete from goods_discounts"));

    Exec(QStringLiteral("insert into discount_barcode (barcode, \"PERCENT\", isenabled) values ('D1', 3, 1)"));
    Exec(QStringLiteral("insert into discount_barcode (barcode, \"PERCENT\", isenabled, id_storage) values ('D1', 4, 1, 101)"));
    Exec(QStringLiteral("insert into discount_barcode (barcode, \"PERCENT\", isenabled) values ('D2', 6, 0)"));
    EXPECT_EQ(d.GetRosnPercentByBarcode(QStringLiteral(" D1 "), 0), 3);
    EXPECT_EQ(d.GetRosnPercentByBarcode(QStringLiteral("D1"), 101), 4);
    // The storage has to match exactly: the row without a storage serves a request with storage 0,
    // but does not stand in for storage 102. D2 gives 0 because it is not enabled.
    EXPECT_EQ(d.GetRosnPercentByBarcode(QStringLiteral("D1"), 102), 0);
    EXPECT_EQ(d.GetRosnPercentByBarcode(QStringLiteral("D2"), 0), 0);

    // The first gift is disabled and the second starts in five days, so neither may be offered
    // today. Row 3, added later, is valid but for storage 101 alone.
    Exec(QStringLiteral("insert into goods_gifts (id, id_goods, id_goods_gift, quantity, quantity_dnmr, isdisabled) "
                        "values (1, 1, 2, 2, 1, 1)"));
    Exec(QStringLiteral("insert into goods_gifts (id, id_goods, id_goods_gift, quantity, quantity_dnmr, date_start) "
                        "values (2, 1, 2, 3, 1, current_date + 5)"));
    EXPECT_EQ(d.GetGoodsGifts(101, 1).ID, 0);
    Exec(QStringLiteral("insert into goods_gifts (id, id_goods, id_goods_gift, quantity, quantity_dnmr, id_storage) "
                        "values (3, 1, 2, 4, 1, 101)"));
    const auto gift = d.GetGoodsGifts(101, 1);
    EXPECT_EQ(gift.ID, 3);
    EXPECT_EQ(gift.QUANTITY, 4);
    EXPECT_EQ(d.GetGoodsGifts(102, 1).ID, 0);

    Exec(QStringLiteral("insert into discount_coupon_types (id, name, issue_enabled, issue_min_summary) values (1, 'Малый', 1, 500)"));
    Exec(QStringLiteral("insert into discount_coupon_types (id, name, issue_enabled, issue_min_summary, issue_id_storage) "
                        "values (2, 'Большой', 1, 1000, 101)"));
    // 400 is below both minimums and 700 reaches only the first, 500. At 1500 both types fit in
    // storage 101 and the one with the larger minimum is given; storage 102 can't issue it and
    // gets type 1.
    EXPECT_EQ(d.GetDiscountCouponType(Currency::FromInt(400), 0, 101), 0);
    EXPECT_EQ(d.GetDiscountCouponType(Currency::FromInt(700), 0, 101), 1);
    EXPECT_EQ(d.GetDiscountCouponType(Currency::FromInt(1500), 0, 101), 2);
    EXPECT_EQ(d.GetDiscountCouponType(Currency::FromInt(1500), 0, 102), 1);
}

TEST_F(LookupsDbTest, IncomingRowFactsAndBlocks)
{
    TIncomingRows rows(DB());
    EXPECT_TRUE(rows.IsMarking(600));
    EXPECT_FALSE(rows.IsMarking(601));
    EXPECT_FALSE(rows.BlockIsEnabled(601));
    // A negative value switches the block and other values set it. The first call finds nothing to
    // switch and creates a block of 1, the second turns it to 0, and the plain 1 after that sets
    // it again.
    rows.ChangeInInvoicesRowsBlock(601, -1);  // no block row yet: |-1| = 1
    EXPECT_TRUE(rows.BlockIsEnabled(601));
    rows.ChangeInInvoicesRowsBlock(601, -1);  // switched
    EXPECT_FALSE(rows.BlockIsEnabled(601));
    rows.ChangeInInvoicesRowsBlock(601, 1);
    EXPECT_TRUE(rows.BlockIsEnabled(601));
    EXPECT_EQ(ErrorOf([&] { rows.ChangeInInvoicesRowsBlock(999, 1); }),
              QStringLiteral("Не найден ID в составах приходных документов"));
    // In the caller's transaction: nothing is seen before its commit.
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        rows.ChangeInInvoicesRowsBlock(601, 0, &tr);
        // The check reads outside the caller's transaction, so it still sees the old block. The
        // change counts only after the commit below, and a rollback would drop it together with
        // the caller's other work.
        EXPECT_TRUE(rows.BlockIsEnabled(601));
        tr.Commit();
    }
    EXPECT_FALSE(rows.BlockIsEnabled(601));
}

TEST_F(LookupsDbTest, MarkStatusAndSearch)
{
    TMyDBIniFile ini(DB());
    // DocumentReasons writes this same setting and does not clear it, so the list is emptied here;
    // a disabled reason would change each status checked below.
    ini.SetDisabledPROsnov(QString());
    // A full code in GS1 form: 01 with the 14-digit GTIN 04601234567893, 21 with the serial
    // 5ABCDEFGHIJKL, then the parts 91 and 92 after separators. The stored sgtin is the GTIN and
    // the serial run together, without the 01 and 21.
    const QString mark = QStringLiteral("0104601234567893215ABCDEFGHIJKL") + GS + QStringLiteral("91EE06") + GS +
                         QStringLiteral("92abc");
    Exec(QStringLiteral("insert into in_invoices_marks (id, id_in_invoices_rows, barcode, sgtin) values "
                        "(800, 600, '%1', '046012345678935ABCDEFGHIJKL')")
             .arg(mark));
    Exec(QStringLiteral("insert into in_invoices_marks (id, id_in_invoices_rows, boxnumber) values (801, 600, '000111')"));
    TIncomingRows rows(DB());
    EXPECT_EQ(rows.HasMarks(600), 2);
    EXPECT_EQ(rows.HasMarks(601), 0);

    TMarks m(DB(), &ini);
    // The request names the code, its type and the incoming row to look in. The mark exists once,
    // under row 600, which is why the same code asked for row 601 further down is not found.
    TMarkStatusRequest req{mark, mtMark, 600, false};
    // The invoice is not shipped yet.
    auto st = m.MarkStatus(req);
    EXPECT_EQ(st.ID_MARK, 800);
    EXPECT_EQ(st.ID_GOODS, 1);
    EXPECT_EQ(st.Status, mrsNotShipped);
    Exec(QStringLiteral("update in_invoices set date_shipping = current_date where id = 500"));
    EXPECT_EQ(m.MarkStatus(req).Status, mrsReady);
    // The same mark scanned in lower case and by its SGTIN.
    req.Code = mark.toLower();
    EXPECT_EQ(m.MarkStatus(req).ID_MARK, 800);
    // With row 0 the mark is found without naming its row. The box below is searched by its
    // boxnumber and is a mark entry of its own, 801.
    EXPECT_EQ(m.MarkStatus(TMarkStatusRequest{QStringLiteral("046012345678935ABCDEFGHIJKL"), mtSGTIN, 0, true}).ID_MARK, 800);
    EXPECT_EQ(m.MarkStatus(TMarkStatusRequest{QStringLiteral("000111"), mtSSCC, 600, false}).ID_MARK, 801);
    EXPECT_EQ(m.MarkStatus(TMarkStatusRequest{QStringLiteral("nothing"), mtMark, 600, false}).Status, mrsNotFound);
    EXPECT_EQ(m.MarkStatus(TMarkStatusRequest{mark, mtMark, 601, false}).Status, mrsNotFound);

    // A third sold, then all of it.
    Exec(QStringLiteral("insert into out_invoices (id, date_doc, id_storage) values (900, current_date, 101)"));
    Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                        "values (901, 900, 600, 1, 1, 3)"));
    Exec(QStringLiteral("insert into out_invoices_marks (id, id_out_invoices_rows, barcode, sgtin, quantity, quantity_dnmr) "
                        "values (902, 901, '%1', '046012345678935ABCDEFGHIJKL', 1, 3)")
             .arg(mark));
    req.Code = mark;
    st = m.MarkStatus(req);
    EXPECT_EQ(st.Status, mrsReadyPartial);
    EXPECT_EQ(st.QUANTITY_OUT, TRational(1, 3));
    EXPECT_TRUE(m.MarkFindInOutInvoices(mark.toLower(), 101));
    EXPECT_FALSE(m.MarkFindInOutInvoices(mark, 102));
    Exec(QStringLiteral("update out_invoices_marks set quantity = 3 where id = 902"));
    EXPECT_EQ(m.MarkStatus(req).Status, mrsIsOut);

    // Search in a storage: a sold mark only without OnlyReady.
    TMarkStatus found;
    // Both searches look at the same sold mark; the second argument alone decides whether a mark
    // that is out counts as found. Storage 102 never held it, so there it is not found either way.
    EXPECT_FALSE(m.MarkFind(mark, true, found, mtMark, 101));
    EXPECT_TRUE(m.MarkFind(mark, false, found, mtMark, 101));
    EXPECT_EQ(found.Status, mrsIsOut);
    EXPECT_FALSE(m.MarkFind(mark, false, found, mtMark, 102));

    // A disabled reason, or a blocked row, disables the mark.
    Exec(QStringLiteral("delete from out_invoices_marks"));
    ini.SetDisabledPROsnov(QStringLiteral("P1"));
    EXPECT_EQ(m.MarkStatus(req).Status, mrsDisabled);
    EXPECT_FALSE(m.MarkFind(mark, false, found, mtMark, 101));
    ini.SetDisabledPROsnov(QString());
    TIncomingRows(DB()).ChangeInInvoicesRowsBlock(600, 1);
    EXPECT_EQ(m.MarkStatus(req).Status, mrsDisabled);
    TIncomingRows(DB()).ChangeInInvoicesRowsBlock(600, 0);
    // Puts the invoice back as the fixture made it, not shipped.
    Exec(QStringLiteral("update in_invoices set date_shipping = null where id = 500"));

    // Bare SGTIN codes from the scanner.
    Warnings w;
    // The same mark cut off after its serial. It is refused with one warning while the setting is
    // on and accepted once it is off; the full code passes in both cases, so the setting is put
    // back on at the end.
    const QString bare = QStringLiteral("0104601234567893215ABCDEFGHIJKL");
    EXPECT_FALSE(m.CheckScanCodeBlockInputCleanSGTIN(bare, true));
    EXPECT_EQ(w.texts.size(), 1);
    EXPECT_TRUE(m.CheckScanCodeBlockInputCleanSGTIN(mark, true));
    ini.SetBlockInputCleanSGTIN(false);
    EXPECT_TRUE(m.CheckScanCodeBlockInputCleanSGTIN(bare, true));
    ini.SetBlockInputCleanSGTIN(true);
}

TEST_F(LookupsDbTest, BalancesAfterShippingAndSale)
{
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) "
                        "values (510, 2, current_date, 102, 10)"));
    Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                        "values (610, 510, 2, 7, 2, 10)"));
    // Posting a document only queues its change; the balance moves when SetGoodsBalances applies
    // the queue. A caller that posts and forgets the second step leaves the old balance in place.
    Exec(QStringLiteral("update in_invoices set doc_status = 1, date_shipping = current_date where id = 510"));
    EXPECT_EQ(GetBalances(DB(), 610), TRational(0));  // queued, not applied yet
    TSetGoodsBalancesRequest r;
    r.InInvoices = {510};
    ASSERT_TRUE(SetGoodsBalances(DB(), r));
    EXPECT_EQ(GetBalances(DB(), 610), TRational(7, 2));
    // The same 7/2, now by goods item and storage. Storage 101 also has item 2, in row 601, but
    // that invoice was not posted, so its balance there is 0.
    EXPECT_EQ(GetBalances1(DB(), 2, 102), TRational(7, 2));
    EXPECT_EQ(GetBalances1(DB(), 2, 101), TRational(0));
    EXPECT_EQ(GetBalances(DB(), 610, Now()), TRational(7, 2));

    // A sale applied in the background on an attachment of its own.
    Exec(QStringLiteral("insert into out_invoices (id, date_doc, id_storage) values (910, current_date, 102)"));
    Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) "
                        "values (911, 910, 610, 2, 1, 1)"));
    Exec(QStringLiteral("update out_invoices set doc_status = 1, date_shipping = current_date where id = 910"));
    // Returns a future, and get() waits for the background work. The sale takes 1 from the batch:
    // 7/2 - 1 = 5/2.
    auto done = SetGoodsBalancesThreaded(DB(), {}, true, {910});
    ASSERT_TRUE(done.get());
    EXPECT_EQ(GetBalances(DB(), 610), TRational(5, 2));

    // An entry whose registers another workstation holds is left queued.
    ClearGoodsBalancesRetryPending();
    Warnings w;
    auto other = NewConnection();
    TFbTransaction lockTr(nullptr, other.get());
    lockTr.StartTransaction();
    // Taking the sale back to status 0 queues its reversal. The next statement writes diff over
    // itself: the value stays, but the other attachment now holds a lock on those rows until its
    // transaction ends.
    Exec(QStringLiteral("update out_invoices set doc_status = 0 where id = 910"));
    LkExec(other.get(), &lockTr, QStringLiteral("update goods_reg_curr set diff = diff where id_out_invoices = 910"));
    // A held entry is not a failure: the call returns true and the balance stays at 5/2. After the
    // other side commits, the same request applies the reversal and 7/2 comes back.
    EXPECT_TRUE(SetGoodsBalances(DB(), TSetGoodsBalancesRequest{{}, {910}, nullptr, true, true}));
    EXPECT_EQ(GetBalances(DB(), 610), TRational(5, 2));
    lockTr.Commit();
    EXPECT_TRUE(SetGoodsBalances(DB(), TSetGoodsBalancesRequest{{}, {910}, nullptr, true, true}));
    EXPECT_EQ(GetBalances(DB(), 610), TRational(7, 2));
    EXPECT_FALSE(GoodsBalancesRetryPending());
}

TEST_F(LookupsDbTest, WhatAKilledSaveLeftQueuedIsAppliedByTheNextSaveOfItsBatchAndAtTheStart)
{
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) "
                        "values (520, 3, current_date, 102, 10)"));
    // Two batches of the same item in the same storage, so the checks can tell apart what is done
    // by batch from what is done by item.
    for (const char* row : {"(620, 520, 2, 10, 1, 10)", "(621, 520, 2, 10, 1, 10)"})
        Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) values ")
             + QLatin1String(row));
    Exec(QStringLiteral("update in_invoices set doc_status = 1, date_shipping = current_date where id = 520"));
    ASSERT_TRUE(SetGoodsBalances(DB(), TSetGoodsBalancesRequest{{520}, {}, nullptr, true, true}));
    // Two sales committed, their balances never applied (the program died).
    const auto sale = [this](int64_t Doc, const char* Rows) {
        Exec(QStringLiteral("insert into out_invoices (id, date_doc, id_storage) values (%1, current_date, 102)").arg(Doc));
        Exec(QStringLiteral("insert into out_invoices_rows (id, id_out_invoices, id_in_invoices_rows, id_goods, quantity, quantity_dnmr) values ")
             + QString::fromLatin1(Rows));
        Exec(QStringLiteral("update out_invoices set doc_status = 1, date_shipping = current_date where id = %1").arg(Doc));
    };
    sale(920, "(921, 920, 620, 2, 3, 1)");
    sale(930, "(931, 930, 621, 2, 4, 1)");
    EXPECT_EQ(GetBalances(DB(), 620), TRational(10));
    // The next sale of batch 620 applies its own entries and those left for 620.
    sale(940, "(941, 940, 620, 2, 1, 1)");
    // The request names document 940 alone, yet batch 620 goes from 10 to 6: 1 for this sale and 3
    // for the unfinished sale 920. Sale 930 is of batch 621 and stays in the queue.
    ASSERT_TRUE(SetGoodsBalances(DB(), TSetGoodsBalancesRequest{{}, {940}, nullptr, true, true}));
    EXPECT_EQ(GetBalances(DB(), 620), TRational(6));
    EXPECT_EQ(GetBalances(DB(), 621), TRational(10));  // not touched: waits for the start
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from goods_reg_curr where id_out_invoices = 930"))), 1);

    // At the start one workstation applies the queue; another that finds
    // the lock taken skips it.
    auto other = NewConnection();
    // The lock is taken by name through another attachment, as a second workstation would do at
    // its start. The call below must come back at once with Skipped and leave the balances alone.
    ASSERT_TRUE(TDBUnify::LockParam(other.get(), QStringLiteral("GOODS_REG_CURR")));
    TPendingBalancesResult r = ApplyPendingGoodsBalances(DB());
    EXPECT_TRUE(r.Skipped);
    EXPECT_EQ(GetBalances(DB(), 621), TRational(10));
    TDBUnify::UnLockparam(other.get(), QStringLiteral("GOODS_REG_CURR"), false);
    r = ApplyPendingGoodsBalancesThreaded(DB()).get();
    EXPECT_FALSE(r.Skipped);
    EXPECT_TRUE(r.Done) << r.Error.toStdString();
    // Pending tells how many documents were waiting when the call began, not how many are left: it
    // is 1 here for sale 930, although the queue is empty afterwards. A second run finds nothing
    // and still reports Done.
    EXPECT_EQ(r.Pending, 1);
    EXPECT_EQ(GetBalances(DB(), 621), TRational(6));
    EXPECT_EQ(LkInt64(LkValue(DB(), nullptr, QStringLiteral("select count(*) from goods_reg_curr"))), 0);
    r = ApplyPendingGoodsBalances(DB());
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(r.Pending, 0);
}

TEST_F(LookupsDbTest, NumbersFromTwoWorkstationsNeverRepeat)
{
    TMyDBIniFile ini(DB());
    ini.SetSkvozNakladNomerSklad(false);  // per storage
    ini.SetRefrNakladNomer(3);            // restarts every year
    ini.SetRefrPrihOrdNomer(1);           // cash orders every month
    ini.SetSkvozPrihOrdNomer(true);

    // Scoped counters: each workstation takes numbers in its own transactions.
    const int perThread = 15;
    // The connection and the settings object are made inside the thread, so nothing of the
    // database is shared between threads. Each number is taken and committed in a transaction of
    // its own, and each thread fills its own vector, which is read only after the join.
    auto take = [&](std::vector<QString>& out, TDocumentType type, int64_t storage) {
        auto db = NewConnection();
        TMyDBIniFile localIni(db.get());
        for (int i = 0; i < perThread; ++i) {
            TNewDocNumberRequest r;
            r.Type = type;
            r.StorageID = storage;
            r.DateDoc = EncodeDate(2025, 5, 20);
            TFbTransaction tr(nullptr, db.get());
            tr.StartTransaction();
            out.push_back(GetNewDocNumber(db.get(), &tr, &localIni, r));
            tr.Commit();
        }
    };
    std::vector<QString> a, b, c, d;
    std::thread t1([&] { take(a, dtOutInvoice, 101); });
    std::thread t2([&] { take(b, dtOutInvoice, 101); });
    std::thread t3([&] { take(c, dtOutPayment, 0); });  // the plain sequence
    std::thread t4([&] { take(d, dtOutPayment, 0); });
    t1.join();
    t2.join();
    t3.join();
    t4.join();
    // A set drops repeats, so 30 entries out of 2 x 15 numbers prove that none was given twice.
    // For the scoped counter 1 and 30 must also be among them; the plain sequence is checked for
    // repeats alone.
    QSet<QString> scoped, plain;
    for (const auto* v : {&a, &b})
        for (const auto& n : *v)
            scoped.insert(n);
    for (const auto* v : {&c, &d})
        for (const auto& n : *v)
            plain.insert(n);
    EXPECT_EQ(scoped.size(), 2 * perThread);
    EXPECT_TRUE(scoped.contains(QStringLiteral("1")) && scoped.contains(QString::number(2 * perThread)));
    EXPECT_EQ(plain.size(), 2 * perThread);

    // Another storage and another year start again at 1; a cash order month too.
    TNewDocNumberRequest r;
    r.Type = dtOutInvoice;
    r.StorageID = 102;
    r.DateDoc = EncodeDate(2025, 5, 20);
    EXPECT_EQ(GetNewDocNumber(DB(), nullptr, &ini, r), QStringLiteral("1"));
    r.StorageID = 101;
    r.DateDoc = EncodeDate(2026, 1, 2);
    EXPECT_EQ(GetNewDocNumber(DB(), nullptr, &ini, r), QStringLiteral("1"));
    // Cash orders restart by month, so 1 May and 31 May share a counter and give 1 and 2, while 1
    // June begins again at 1. The calls without a transaction keep what they took, as the 2 shows.
    r.Type = dtInPayment;
    r.DateDoc = EncodeDate(2025, 5, 1);
    EXPECT_EQ(GetNewDocNumber(DB(), nullptr, &ini, r), QStringLiteral("1"));
    r.DateDoc = EncodeDate(2025, 5, 31);
    EXPECT_EQ(GetNewDocNumber(DB(), nullptr, &ini, r), QStringLiteral("2"));
    r.DateDoc = EncodeDate(2025, 6, 1);
    EXPECT_EQ(GetNewDocNumber(DB(), nullptr, &ini, r), QStringLiteral("1"));

    // A number taken in an open transaction is not given to the other
    // workstation; a rolled-back one is given again.
    auto other = NewConnection();
    TMyDBIniFile otherIni(other.get());
    TFbTransaction held(nullptr, DB());
    held.StartTransaction();
    r.DateDoc = EncodeDate(2025, 7, 1);
    EXPECT_EQ(GetNewDocNumber(DB(), &held, &ini, r), QStringLiteral("1"));
    QString second;
    // The second workstation asks while the first still holds number 1 uncommitted. The pause
    // gives the thread time to reach that point; were it slower, it would ask after the rollback
    // and still get 1. The result is read only after the join.
    std::thread waiter([&] { second = GetNewDocNumber(other.get(), nullptr, &otherIni, r); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.Rollback();
    waiter.join();
    EXPECT_EQ(second, QStringLiteral("1"));

    r.Type = TDocumentType(11);
    // ErrorOf returns this text when nothing was thrown, so the check asks for some error on an
    // unknown document type without fixing its wording.
    EXPECT_NE(ErrorOf([&] { GetNewDocNumber(DB(), nullptr, &ini, r); }), QStringLiteral("<no error>"));
}

TEST_F(LookupsDbTest, ManualShortageList)
{
    Warnings w;
    // No handler is needed for the first three calls, which end before the user is asked: a zero
    // code raises an error, while an unknown and a disabled item give a warning and false.
    SetDefectAskHandler({});
    EXPECT_EQ(ErrorOf([&] { AddToManualDefect(DB(), 101, 0); }), QStringLiteral("Не указан код товара"));
    EXPECT_FALSE(AddToManualDefect(DB(), 101, 999));
    EXPECT_FALSE(AddToManualDefect(DB(), 101, 3));
    EXPECT_EQ(w.texts, (QStringList{QStringLiteral("Не найден товар с кодом: 999"),
                                    QStringLiteral("Товар отключен, выбор в дефектуру невозможен")}));
    TDefectAskRequest seen;
    // Plays the user: fills in the answer and returns true for a confirmed dialog. The handler
    // further down returns false, as for a cancelled one, and the item is then not added.
    SetDefectAskHandler([&](const TDefectAskRequest& rq, TDefectAskAnswer& a) {
        seen = rq;
        a.Quantity = 2.5;
        a.Comment = QStringLiteral("срочно");
        return true;
    });
    EXPECT_TRUE(AddToManualDefect(DB(), 101, 1));
    EXPECT_EQ(seen.GoodsName, QStringLiteral("Аспирин"));
    const auto rows = LkRows(DB(), nullptr, QStringLiteral("select * from defecture_manual where id_goods = 1"));
    ASSERT_EQ(rows.size(), 1u);
    // The 2.5 from the dialog is stored as quantity over denominator, so the two columns are put
    // together and compared as the fraction 5/2.
    EXPECT_EQ(TRational(LkInt64(rows[0][QStringLiteral("QUANTITY")]), int32_t(LkInt64(rows[0][QStringLiteral("QUANTITY_DNMR")]))),
              TRational(5, 2));
    EXPECT_EQ(LkStr(rows[0][QStringLiteral("COMMENTS")]), QStringLiteral("срочно"));
    SetDefectAskHandler([](const TDefectAskRequest&, TDefectAskAnswer&) { return false; });
    EXPECT_FALSE(AddToManualDefect(DB(), 101, 2));
    SetDefectAskHandler({});
}

TEST_F(LookupsDbTest, AutomaticInvoiceTemplates)
{
    const TDateTime monday = EncodeDate(2025, 8, 18), tuesday = monday + 1, wednesday = monday + 2;
    // Three templates of different width: supplier and storage on Mondays, the supplier anywhere
    // on Tuesdays, the storage with any supplier on Wednesdays. The extra date below, 20 August
    // 2025, is a Wednesday and belongs to the first.
    Exec(QStringLiteral("insert into in_invoices_auto_gen (id, id_orgs, id_storage, day1, template_name) values (1, 200, 101, 1, 'both')"));
    Exec(QStringLiteral("insert into in_invoices_auto_gen (id, id_orgs, day2, template_name) values (2, 200, 1, 'supplier')"));
    Exec(QStringLiteral("insert into in_invoices_auto_gen (id, id_storage, day3, template_name) values (3, 102, 1, 'storage')"));
    Exec(QStringLiteral("insert into in_invoices_auto_gen_adv (id_in_invoices_auto_gen, date_doc) values (1, '2025-08-20')"));
    QString name;
    EXPECT_TRUE(InvAutoGenIsActive(DB(), name, monday, 101, 200));
    EXPECT_EQ(name, QStringLiteral("both"));
    // The first template fits both the supplier and the storage, so it alone decides, and it has
    // no Tuesday. The supplier's template would allow the day but is not asked; for storage 102,
    // where no such pair exists, it is.
    EXPECT_FALSE(InvAutoGenIsActive(DB(), name, tuesday, 101, 200));  // the narrowest row holds
    EXPECT_TRUE(InvAutoGenIsActive(DB(), name, wednesday, 101, 200));  // an extra date
    EXPECT_TRUE(InvAutoGenIsActive(DB(), name, tuesday, 102, 200));
    EXPECT_EQ(name, QStringLiteral("supplier"));
    EXPECT_TRUE(InvAutoGenIsActive(DB(), name, wednesday, 102, 999));
    EXPECT_EQ(name, QStringLiteral("storage"));
    EXPECT_FALSE(InvAutoGenIsActive(DB(), name, monday, 555, 999));
    // The name is emptied when nothing fits, so the caller does not keep the template of an
    // earlier call.
    EXPECT_EQ(name, QString());
}

TEST_F(LookupsDbTest, FallbackDialogs)
{
    // Widgets need a QApplication. When another suite of the same process has already made a plain
    // QCoreApplication, the fixture leaves it in place, and this test can only be skipped.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a widget application (run on its own, as CTest does)";
    TDefectAskRequest d;
    d.GoodsName = QStringLiteral("Аспирин");
    // The dialog is never shown; its fields are set directly and the answer is read from them. The
    // comment loses its outer blanks on the way.
    TDefectQuantityDialog q(d);
    q.QuantityEdit()->setValue(3.5);
    q.CommentEdit()->setText(QStringLiteral("  к пятнице "));
    TDefectAskAnswer a;
    q.GetAnswer(a);
    EXPECT_EQ(a.Quantity, 3.5);
    EXPECT_EQ(a.Comment, QStringLiteral("к пятнице"));
}

TEST_F(LookupsDbTest, NamesReachedThroughTheDataModule)
{
    TDM dm;
    // Both database objects of the data module are pointed at the test database before Connect,
    // which would otherwise have no target.
    Database()->Configure(dm.FibDB());
    Database()->Configure(dm.UIBDB());
    dm.Connect(false);
    TDMLookups l(&dm);
    dm.Ini()->SetPrefixBarCodeGoods(QStringLiteral("2"));
    const TidTypeRec r = l.GetIDByBarcode(l.GetBarcode(idtGoods, 2), idtUnknown);
    EXPECT_EQ(r.IDType, idtGoods);
    EXPECT_EQ(r.ID, 2);
    int64_t id = 0;
    QString name;
    EXPECT_TRUE(l.GetOrgByINN(QStringLiteral("5000000002"), id, name));
    EXPECT_EQ(id, 200);

    // The date limits ask the data module whether the user is an administrator.
    dm.Ini()->SetMinDateDocsEdit(Now() + 10);
    Warnings w;
    EXPECT_FALSE(l.CheckMinDateDocsEdit(true, Now()));
    EXPECT_EQ(w.texts.size(), 1);
    EXPECT_TRUE(w.texts.value(0).startsWith(QStringLiteral("Действует ограничение на редактирование документов с указанными датами: ")));
    dm.OnIsAdmin = [] { return true; };
    EXPECT_TRUE(l.CheckMinDateDocsEdit(true, Now()));
    // These settings are shared with the other tests, so the limit and the prefix are removed
    // again.
    dm.Ini()->SetMinDateDocsEdit(0);
    dm.Ini()->SetPrefixBarCodeGoods(QString());
}

TEST_F(LookupsDbTest, RegistryPricesAndAverageIncomingPrices)
{
    Exec(QStringLiteral("update db_vars set registrypricesalgorithm = 2"));
    Exec(QStringLiteral("insert into registry_prices (id, date_start, price, barcode, name, reg_number, place_cap) "
                        "values (40, current_date - 10, 123.45, '4601234567893', 'Аспирин табл.', 'П N1', 10)"));
    TPricing p(DB());
    TRegistryPriceRequest rq;
    rq.Barcode = QStringLiteral("4601234567893");
    auto r = p.GetRegistryPrice(rq);
    EXPECT_EQ(r.ID, 40);
    // Currency keeps ten-thousandths in an integer, so 123.45 is 1234500.
    EXPECT_EQ(r.Price.value, 1234500);
    EXPECT_EQ(r.REG_NUMBER, QStringLiteral("П N1"));
    EXPECT_EQ(r.PLACE_CAP, 10);
    // Thirty days ago is before the start of the price, ten days ago, so no row fits and the id is
    // 0. Date 0 is the request's way of naming no date.
    rq.Date = Now() - 30;  // before the price started
    EXPECT_EQ(p.GetRegistryPrice(rq).ID, 0);
    rq.Date = 0;
    rq.Barcode = QStringLiteral("1");
    EXPECT_EQ(p.GetRegistryPrice(rq).Price.value, 0);
    Exec(QStringLiteral("update db_vars set registrypricesalgorithm = 0"));

    // Averages leave transfers and returns out.
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) "
                        "values (560, 3, current_date, 101, 11)"));
    Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                        "values (660, 560, 1, 100, 1, 1)"));
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) "
                        "values (561, 4, current_date - 400, 101, 10)"));
    Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                        "values (661, 561, 1, 100, 1, 1)"));
    Exec(QStringLiteral("insert into in_invoices (id, number_doc, date_doc, id_storage, id_doc_reasons) "
                        "values (562, 5, current_date - 2, 101, 10)"));
    Exec(QStringLiteral("insert into in_invoices_rows (id, id_in_invoices, id_goods, quantity, quantity_dnmr, price) "
                        "values (662, 562, 1, 30, 1, 200)"));
    // The result counts changed averages. Other goods may change in the same run, hence at least
    // 1; the second call finds them up to date and returns 0.
    EXPECT_GE(p.CheckAVGPrices(0), 1);
    // (10 x 100 + 30 x 200) / 40
    EXPECT_EQ(LkValue(DB(), nullptr,
                      QStringLiteral("select price_avg from goods_registries where id_goods = 1 and id_storage = 101"))
                  .ToCurrency()
                  .value,
              Currency::FromInt(175).value);
    EXPECT_EQ(p.CheckAVGPrices(0), 0);  // nothing changed
    Exec(QStringLiteral("delete from in_invoices_rows where id in (660, 661, 662)"));
    Exec(QStringLiteral("delete from in_invoices where id in (560, 561, 562)"));
}

TEST_F(LookupsDbTest, DiscountModesByTimeAndDay)
{
    TMyDBIniFile ini(DB());
    ini.SetCheckSkidki(true);
    // Times are fractions of a day: the first window runs from 06:00 to 12:00, the second from
    // 14:24 to 16:48. So 0.3 (07:12) gives mode 1, 0.65 (15:36) gives mode 2, and 0.9 lies in
    // neither.
    ini.SetSkidkiMinTime(0.25);
    ini.SetSkidkiMaxTime(0.5);
    ini.SetSkidkiMinTime1(0.6);
    ini.SetSkidkiMaxTime1(0.7);
    TDiscounts d(DB(), &ini);
    const TDateTime monday = EncodeDate(2025, 8, 18);
    EXPECT_EQ(d.IsSkidki(monday + 0.3), 1);
    EXPECT_EQ(d.IsSkidki(monday + 0.65), 2);
    EXPECT_EQ(d.IsSkidki(monday + 0.9), 0);
    // Days are numbered from Monday as 1 to Sunday as 7. With Monday off, the time that gave mode
    // 1 gives 0, and the same time on Tuesday still gives 1.
    ini.SetSkidkiDays(1, false);
    EXPECT_EQ(d.IsSkidki(monday + 0.3), 0);
    EXPECT_EQ(d.IsSkidki(monday + 1.3), 1);
    ini.SetCheckSkidki(false);
    EXPECT_EQ(d.IsSkidki(monday + 1.3), 0);
    ini.SetSkidkiDays(1, true);

    EXPECT_FALSE(d.FixedDiscountsActivatedNow(monday));
    ini.SetCheckFixedDiscounts(true);
    EXPECT_TRUE(d.FixedDiscountsActivatedNow(monday));
    ini.SetFixedDiscountsDays(7, false);
    EXPECT_FALSE(d.FixedDiscountsActivatedNow(monday - 1));  // Sunday
    ini.SetFixedDiscountsDays(7, true);
    ini.SetCheckFixedDiscounts(false);

    // The markup tables are read from their sections of the shared settings.
    ini.WriteString(QStringLiteral("gnvlspercent"), QStringLiteral("0"), QStringLiteral("10;8"));
    ini.WriteString(QStringLiteral("gnvlspercent"), QStringLiteral("50"), QStringLiteral("25;20;3"));
    ini.WriteString(QStringLiteral("IsliveneedNarcoticPercents"), QStringLiteral("20_7"), QStringLiteral("25_15"));
    UpdateGNVLS(&ini);
    ASSERT_EQ(GNVLSTable().size(), 2);
    // The entry for 50 was written second but comes first, so the table is ordered from the
    // highest price down and not by the order of writing. The third number of its value, 3, is the
    // largest discount.
    EXPECT_EQ(GNVLSTable()[0].MAXPRICE, 50);
    EXPECT_EQ(GNVLSTable()[0].MAXDISCOUNT, 3);
    ASSERT_EQ(IsLiveneedNarcoticTable().size(), 1);
    // The key 20_7 holds two numbers, and the one after the underscore is the organisation.
    EXPECT_EQ(IsLiveneedNarcoticTable()[0].ID_ORG, 7);
}

TEST_F(LookupsDbTest, RowFieldsAndRegisterDeviceGroups)
{
    QTemporaryDir dir;
    TAppIniFile local(dir.filePath(QStringLiteral("local.ini")));
    TIncomingRows rows(DB(), &local);
    EXPECT_FALSE(rows.IsNotNullFieldCard(600));  // no field set
    local.SetOtdelNotNullFieldName(QStringLiteral("cash_section"));
    EXPECT_FALSE(rows.IsNotNullFieldCard(600));
    Exec(QStringLiteral("update in_invoices_rows set cash_section = 2 where id = 600"));
    EXPECT_TRUE(rows.IsNotNullFieldCard(600));
    // The row has no such field, so the value is taken from its batch, 700. Row 601 has no batch
    // and gives false.
    local.SetOtdelNotNullFieldName(QStringLiteral("SERIA"));  // only the batch has it
    EXPECT_TRUE(rows.IsNotNullFieldCard(600));
    EXPECT_FALSE(rows.IsNotNullFieldCard(601));
    // A text that is not a field name counts as an empty field and gives false.
    local.SetOtdelNotNullFieldName(QStringLiteral("seria) from cards; --"));
    EXPECT_FALSE(rows.IsNotNullFieldCard(600));
    Exec(QStringLiteral("update in_invoices_rows set cash_section = null where id = 600"));

    EXPECT_EQ(rows.FindGOODSInDeviceGroups(QStringLiteral("10"), false, 600), -1);  // no groups
    // The result is the number of the group that takes the row, or -1 for none. Group 0 takes item
    // 2 by its code 470200, group 1 takes rate 10 or marked goods, and group 2 takes goods group
    // 22.
    local.SetCashCheckDeviceGroup(0, QStringLiteral("47"));
    local.SetCashCheckDeviceGroup(1, QStringLiteral(":N10; :MARK"));
    local.SetCashCheckDeviceGroup(2, QStringLiteral("22"));
    EXPECT_EQ(rows.FindGOODSInDeviceGroups(QStringLiteral("20"), false, 601), 0);
    EXPECT_EQ(rows.FindGOODSInDeviceGroups(QStringLiteral("10"), false, 600), 1);
    // Row 600 fits group 1 as marked goods and group 2 by its goods group; the lower number wins.
    // Without the mark and with rate 20 only group 2 is left.
    EXPECT_EQ(rows.FindGOODSInDeviceGroups(QStringLiteral("20"), true, 600), 1);
    EXPECT_EQ(rows.FindGOODSInDeviceGroups(QStringLiteral("20"), false, 600), 2);  // by its goods group
    EXPECT_EQ(rows.FindGOODSInDeviceGroups(QStringLiteral("20"), false, 999), -1);
}

TEST_F(LookupsDbTest, DateLimitsFromTheSharedSettings)
{
    TMyDBIniFile ini(DB());
    const TDateTime today = EncodeDate(2025, 3, 10);
    bool admin = false;
    // The current day is passed in, so the results do not depend on the clock. The administrator
    // check captures the variable by reference, so changing admin takes effect in the same object.
    TDocDateRules rules(&ini, [&] { return admin; }, today);
    EXPECT_EQ(rules.CorrectMinDateSeeDoc(EncodeDate(2020, 1, 1)), EncodeDate(2020, 1, 1));  // no limit
    ini.SetMinDAysSeeDoc(10);
    ini.SetMinDateSeeDoc(EncodeDate(2025, 2, 1));
    // Ten days back from 10 March is 28 February, which is itself already too early; the first
    // open day is 1 March. The fixed limit of 1 February is earlier, and the stricter of the two
    // holds.
    EXPECT_FALSE(rules.CheckMinDateSeeDoc(EncodeDate(2025, 2, 28)));
    EXPECT_EQ(rules.CorrectMinDateSeeDoc(EncodeDate(2025, 2, 28)), EncodeDate(2025, 3, 1));
    EXPECT_EQ(rules.CorrectMinDateSeeDoc(EncodeDate(2025, 3, 5)), EncodeDate(2025, 3, 5));
    admin = true;
    EXPECT_EQ(rules.CorrectMinDateSeeDoc(EncodeDate(2020, 1, 1)), EncodeDate(2020, 1, 1));
    admin = false;
    ini.SetMinDAysSeeDoc(0);
    ini.SetMinDateSeeDoc(0);

    ini.SetMinDaysDocsEdit(3);
    Warnings w;
    EXPECT_TRUE(rules.CheckMinDateDocsEdit(true, EncodeDate(2025, 3, 8)));
    // Three days up to 10 March leave 8 March open and 7 March closed. The first argument decides
    // whether a refusal is also shown: with false the answer is the same but no text is collected.
    EXPECT_FALSE(rules.CheckMinDateDocsEdit(false, EncodeDate(2025, 3, 7)));
    EXPECT_TRUE(w.texts.isEmpty());
    EXPECT_FALSE(rules.CheckMinDateDocsEdit(true, EncodeDate(2025, 3, 7)));
    EXPECT_EQ(w.texts, QStringList{QStringLiteral("Действует ограничение на редактирование документов с указанными датами: 07.03.2025")});
    ini.SetMinDaysDocsEdit(0);
}
