// The register of imported invoices: the statement built from its filters
// (golden texts), the answer texts, the "INN/KPP" split and the source packet
// file.
#include "core/Variant.h"
#include "docs_in/ImportJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The part of the statement that no filter changes. It is compared character for character, so the
// leading commas, the spaces and the line ends count. It closes with "where 1=1", which lets each
// filter add a line starting with "and" without asking whether it is the first one.
const char* const kHead =
    "select ii.*\n"
    ",cast(null as varchar(20)) as answer_type_txt\n"
    ",cast(null as varchar(20)) as EGAIS_ANSWER_TICKET1_TXT\n"
    ",cast(null as varchar(20)) as EGAIS_ANSWER_TICKET2_TXT\n"
    ",orgs.name as name_org_internal\n"
    ",cons.name as name_consignee_internal\n"
    ",cons_from.name as name_consignor_internal\n"
    ",(select first 1 regdt_created from in_invoices where id_import_invoices = ii.id) as create_invoice_dt\n"
    ",(select count(*) from import_invoices_rows where id_import_invoices=ii.id) as ROWS_CNT\n"
    " from import_invoices ii\n"
    " left join orgs on ii.id_orgs = orgs.id\n"
    " left join orgs cons on ii.id_consignee = cons.id\n"
    " left join orgs cons_from on ii.id_consignor = cons_from.id\n"
    " where 1=1\n";
}  // namespace

TEST(ImportJournalSql, NoFiltersListsAllInArrivalOrder)
{
    // An untouched filter must add no condition and no parameter, so the order clause follows the
    // head directly.
    const TImportJournalSQL q = BuildImportJournalSQL(TImportJournalFilter());
    EXPECT_EQ(q.SQL, QString::fromUtf8(kHead) + QStringLiteral("order by ii.id"));
    EXPECT_TRUE(q.Params.isEmpty());
}

// Sets many filters at once, so the golden text fixes both the line each one gives and the
// sequence of the lines. A condition added or moved in the builder has to be moved here as well.
TEST(ImportJournalSql, EveryFilterInItsOrderWithItsParameters)
{
    TImportJournalFilter f;
    // A picked id wins over the typed name: 17 gives "ii.id_orgs = 17", and OrgText leaves neither
    // a line nor a parameter. The consignee below has only a text, so it is searched by name.
    f.IDOrg = 17;
    f.OrgText = QStringLiteral("ignored while an element is picked");
    f.ConsigneeText = QStringLiteral("Склад 'A'");
    // The numbered choices do not all run the same way. HasStorage 2 asks for an empty column and
    // 1 for a filled one, while for InfoPreq, Answer, EdoStatus and EDOID 1 means empty and 2
    // filled. CreateInvoiceDT 1 means no invoice exists yet.
    f.HasStorage = 2;
    f.MinDate = QDate(2026, 12, 1);
    f.MaxDate = QDate(2026, 12, 31);
    f.InfoPreq = 2;
    f.CreateInvoiceDT = 1;
    f.Answer = 1;
    f.EdoStatus = 2;
    f.EDOID = 1;
    f.NotShowDeleted = f.NotShowRejectedOrg = f.NotShowDuplicates = true;
    f.NumberDoc = QStringLiteral("12'3");
    // EDOStatus is the typed text and EdoStatus above the numbered choice; they differ only in
    // letter case. Both may be set together, and each adds its own line.
    f.EDOStatus = QStringLiteral("подп");
    f.Order = 3;
    const TImportJournalSQL q = BuildImportJournalSQL(f);
    EXPECT_EQ(q.SQL, QString::fromUtf8(kHead) +
                         QStringLiteral("and ii.id_orgs = 17\n"
                                        "and (ii.name_consignee containing :name_org2 or cons.name containing :name_org2)\n"
                                        "and ii.id_consignee is  null\n"
                                        "and date_doc>=:min_date\n"
                                        "and date_doc<=:max_date\n"
                                        "and info_preq is not null\n"
                                        "and not exists(select first 1 id from in_invoices where id_import_invoices = ii.id)\n"
                                        "and answer_dt is null\n"
                                        "and edo_status is not null\n"
                                        "and edo_id is null\n"
                                        "and Date_deleted is null\n"
                                        "and Date_Rejected_Org is null\n"
                                        "and (duplicates_cnt is null or duplicates_cnt=0)\n"
                                        "and number_doc containing :number_doc\n"
                                        "and upper(edo_status) like :edo_status\n"
                                        "order by ii.date_doc desc, ii.id desc"));
    // Typed texts travel as parameters only, quotes and all.
    EXPECT_EQ(q.Params.value(QStringLiteral("name_org2")).ToString(), QStringLiteral("Склад 'A'"));
    EXPECT_EQ(q.Params.value(QStringLiteral("number_doc")).ToString(), QStringLiteral("12'3"));
    // The builder puts the typed text in upper case and wraps it in percent signs, "подп" becoming
    // "%ПОДП%", because the condition compares it by "like" with upper(edo_status).
    EXPECT_EQ(q.Params.value(QStringLiteral("edo_status")).ToString(), QStringLiteral("%ПОДП%"));
    EXPECT_FALSE(q.Params.contains(QStringLiteral("name_org")));
    // The five are name_org2, min_date, max_date, number_doc and edo_status. name_org2 stands
    // twice in the statement but is one parameter; the ids and the numbered choices are written
    // into the text itself.
    EXPECT_EQ(q.Params.size(), 5);
}

// Takes the opposite value of each numbered choice and swaps the id and the name between the two
// organisations, so the other branch of each is covered.
TEST(ImportJournalSql, NameFiltersAndTheOtherChoices)
{
    TImportJournalFilter f;
    f.OrgText = QStringLiteral("Фарм");
    f.IDConsignee = 5;
    f.HasStorage = 1;
    f.InfoPreq = 1;
    f.CreateInvoiceDT = 2;
    f.Answer = 2;
    f.EdoStatus = 1;
    f.EDOID = 2;
    f.Order = 2;
    const QString sql = BuildImportJournalSQL(f).SQL;
    // Cuts the head off by its byte count. This matches the count of QString characters only while
    // kHead holds nothing but ASCII.
    EXPECT_EQ(sql.mid(int(strlen(kHead))),
              QStringLiteral("and (ii.name_org containing :name_org or orgs.name containing :name_org)\n"
                             "and ii.id_consignee = 5\n"
                             "and ii.id_consignee is not null\n"
                             "and info_preq is null\n"
                             "and  exists(select first 1 id from in_invoices where id_import_invoices = ii.id)\n"
                             "and answer_dt is not null\n"
                             "and edo_status is null\n"
                             "and edo_id is not null\n"
                             "order by ii.date_doc, ii.id"));
    // Only the order changes, so checking the end of the text is enough. Order 1 puts the highest
    // id first, whereas the default goes upwards.
    f.Order = 1;
    EXPECT_TRUE(BuildImportJournalSQL(f).SQL.endsWith(QStringLiteral("order by ii.id desc")));
}

TEST(ImportJournal, AnswerTypeTextReadsTheNumberOfTheTextColumn)
{
    // Null, an empty text and "0" all give no text, and a number outside 1 to 3 or a text that is
    // no number gives "?". Spaces around the digit are ignored, and a real number works like its
    // text.
    const struct {
        Variant In;
        const char* Out;
    } cases[] = {
        {Variant::Null(), ""},  {Variant(QStringLiteral("0")), ""}, {Variant(QStringLiteral("1")), "Подтверждено"},
        {Variant(QStringLiteral(" 2 ")), "Отвергнуто"}, {Variant(3), "Расхождения"}, {Variant(QStringLiteral("4")), "?"},
        {Variant(QStringLiteral("x")), "?"}, {Variant(QStringLiteral("")), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AnswerTypeText(c.In), QString::fromUtf8(c.Out)) << c.In.ToString().toStdString();
}

TEST(ImportJournal, InnHoldingKppIsSplitOnlyWhenKppIsEmpty)
{
    // Spaces around the slash are dropped, and a KPP of blanks counts as empty. Once a KPP is
    // filled in, both values stay as they are, even with a slash in the INN.
    const struct {
        const char *Inn, *Kpp, *OutInn, *OutKpp;
    } cases[] = {
        {"7701234567 / 770101001", "", "7701234567", "770101001"},
        {"7701234567/770101001", "  ", "7701234567", "770101001"},
        {"7701234567/770101001", "123456789", "7701234567/770101001", "123456789"},
        {"7701234567", "", "7701234567", ""},
    };
    for (const auto& c : cases) {
        QString inn = QString::fromLatin1(c.Inn), kpp = QString::fromLatin1(c.Kpp);
        // Both strings are changed in place, so each case works on its own copies.
        SplitInnKpp(inn, kpp);
        EXPECT_EQ(inn, QString::fromLatin1(c.OutInn));
        EXPECT_EQ(kpp, QString::fromLatin1(c.OutKpp));
    }
}

TEST(ImportJournal, SourcePacketIsWrittenUnderAUniqueNameAndNothingWithoutData)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("_TMPPack_"));
    EXPECT_TRUE(WriteImportPacketFile(QByteArray(), folder).isEmpty());
    // The folder may be absent or present but empty; either way no file was written.
    EXPECT_FALSE(QDir(folder).exists() && !QDir(folder).isEmpty());
    const QByteArray data("PK\x03\x04 packet", 14);
    const QString a = WriteImportPacketFile(data, folder), b = WriteImportPacketFile(data, folder);
    // The same data written twice to the same folder must give two files. The first is opened only
    // after the second call, so the check of its content also shows that it was not overwritten.
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("tmp_pack_")));
    EXPECT_TRUE(a.endsWith(QStringLiteral(".zip")));
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
}
