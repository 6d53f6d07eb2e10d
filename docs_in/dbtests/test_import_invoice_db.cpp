// Loading suppliers' files into the register of imported invoices on the demo
// shop: the packet way end to end, every refusal before anything is stored,
// one entry written whole or not at all, and the values the row set gives
// (text numbers with commas, marks, the first row completing the header).
#include "InInvoiceDbFixture.h"
#include "docs_in/tests/ImportTestUtil.h"

#include "core/StringList.h"
#include "core/Zip.h"
#include "datamodule/OrgLookups.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportMatching.h"
#include "docs_in/ImportModel.h"
#include "goods/K5Register.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/ImportRowSet.h"
#include "scripting/Script.h"
#include "settings/Rights.h"

#include <QTemporaryDir>
#include <algorithm>

// Shared helpers for the import tests. Tests switch a supplier's import settings on through
// SetParam and clear them with an empty Variant, and compare the number of entries before and
// after an action instead of expecting a fixed count.
class ImportInvoiceDb : public InInvoiceDemoTest {
protected:
    // The supplier is looked up by code, so the tests depend on the demo shop having it; the first
    // test checks that the id is not 0.
    static int64_t Supplier() { return Id(QStringLiteral("select id from orgs where code = 'SUP3'")); }
    static int64_t Entries() { return Id(QStringLiteral("select count(*) from import_invoices")); }
    static void SetParam(int64_t Org, const char* Name, const Variant& V)
    {
        TOrgLookups(DB()).SetOrgAdvVal(Org, QString::fromLatin1(Name), V);
    }
    // Columns of the entry's rows, in their order.
    static std::vector<std::vector<Variant>> Rows(const QString& Columns, int64_t Entry)
    {
        // The rows are read in a separate transaction begun after the import, so only what the
        // import has committed can be seen.
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        // Columns goes into the text as given, so the positions in each returned row follow the
        // order of that list. Ordering by id is what lets the tests speak of the first and the
        // second row.
        q.SetSQL(QStringLiteral("select ") + Columns +
                 QStringLiteral(" from import_invoices_rows where id_import_invoices = ? order by id"));
        q.SetParam(0, Variant(Entry));
        q.ExecQuery();
        std::vector<std::vector<Variant>> out;
        // An entry without rows gives an empty vector, so callers check the size before they index
        // into it.
        while (q.Open() && !q.Eof()) {
            out.push_back(q.RowValues());
            q.Next();
        }
        q.Close();
        tr.Commit();
        return out;
    }
};

// Takes a packet through ImportInvoice and then reads the result straight from the tables: header
// columns first, then the stored source file, then the rows.
TEST_F(ImportInvoiceDb, PacketBecomesOneEntryWithItsRowsAndSourceFile)
{
    const int64_t org = Supplier();
    ASSERT_NE(org, 0);
    // This setting is what opens the packet way for the supplier; without it the same file is
    // refused, as the next test shows.
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant(1));
    const int64_t id = ImportInvoice(DB(), org, Fixture("packet_dbf.zip"));
    // Cleared before the checks, because a failed ASSERT leaves the test at once and would
    // otherwise leave the setting on.
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant());

    auto h = [&](const char* col) {
        return Value(QStringLiteral("select ") + QString::fromLatin1(col) + QStringLiteral(" from import_invoices where id = ?"),
                     Variant(id));
    };
    EXPECT_EQ(h("systag").ToString(), QStringLiteral("AUTO_IMPORT"));
    EXPECT_EQ(h("number_doc").ToString(), QStringLiteral("ПН-1024"));
    EXPECT_EQ(h("date_doc").ToDateTime(), EncodeDate(2026, 3, 15));
    // Raw currency values carry four decimal places, so 3410100 is 341.01; in the rows below,
    // 1205000 is 120.50 and 999900 is 99.99.
    EXPECT_EQ(h("summary").ToCurrency(), Currency::FromRaw(3410100));
    EXPECT_EQ(h("id_orgs").ToInt64(), org);
    EXPECT_EQ(h("id_org_extern").ToString(), QStringLiteral("5"));
    EXPECT_EQ(h("name_org").ToString(), QStringLiteral("ООО «Пульс»"));
    EXPECT_EQ(h("doc_reason_adv").ToString(), QStringLiteral("договор 12"));
    EXPECT_EQ(h("id_consignee_extern").ToString(), QStringLiteral("77"));
    // The supplier's own number for the consignee is kept as 77 above, while the reference to the
    // shop's directory stays null.
    EXPECT_TRUE(h("id_consignee").IsNull());
    EXPECT_TRUE(h("name_consignor").IsNull());
    EXPECT_FALSE(h("id_global").IsNull());

    TZipStreamList files;
    // packdata is an archive around the source file. The source is a zip itself, so unpacking one
    // level must give packet_dbf.zip byte for byte and not its contents.
    const QByteArray pack = h("packdata").ToBytes();
    ZipExtractAllSL(QString(), &pack, files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0]->FFileName, QStringLiteral("packet_dbf.zip"));
    QFile source(Fixture("packet_dbf.zip"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(files[0]->Data, source.readAll());

    // The checks below address values by their place in this list: index 3 is summary, 4
    // price_registry, 6 isosu and 8 shelf_life.
    const auto rows = Rows(QStringLiteral("name, price, quantity, summary, price_registry, nds, isosu, ismarking, shelf_life"), id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].ToString(), QStringLiteral("Аспирин таб. 500мг №10"));
    EXPECT_EQ(rows[0][1].ToCurrency(), Currency::FromRaw(1205000));
    EXPECT_DOUBLE_EQ(rows[0][2].ToDouble(), 2);
    EXPECT_TRUE(rows[0][3].IsNull());  // a zero sum is stored as null
    EXPECT_EQ(rows[0][4].ToCurrency(), Currency::FromRaw(999900));
    EXPECT_EQ(rows[0][5].ToInt(), 10);
    EXPECT_TRUE(rows[0][6].ToBool());
    EXPECT_EQ(rows[0][7].ToInt(), 0);
    EXPECT_EQ(rows[0][8].ToDateTime(), EncodeDate(2027, 5, 1));
    EXPECT_FALSE(rows[1][6].ToBool());
    EXPECT_TRUE(rows[1][8].IsNull());
}

// Runs imports that must fail for different reasons and counts the entries once at the end, so a
// single stored entry from any of them breaks the test.
TEST_F(ImportInvoiceDb, RefusalsComeBeforeAnythingIsStored)
{
    const int64_t org = Supplier();
    const QString id = QString::number(org);
    const int64_t before = Entries();
    // The packet way is open for all the cases in the table, so none of them can fail merely
    // because the supplier has no way of import.
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant(1));
    // Expected is only a part of the message. For the hostile packet it is just the file name, so
    // the rest of that wording is free to change.
    struct Case {
        int64_t Org;
        QString File;
        QString Expected;
    } cases[] = {
        {org, Fixture("nothing_here.zip"), QStringLiteral("Не найден файл: ") + Fixture("nothing_here.zip")},
        {987654321, Fixture("packet_dbf.zip"), QStringLiteral("Не найден контрагент: 987654321")},
        {org, Fixture("packet_empty.zip"),
         QStringLiteral("Принимаемый набор данных пуст, импорт невозможен. Контрагент: ") + id + QStringLiteral(", файл: ") +
             Fixture("packet_empty.zip")},
        {org, Fixture("packet_hostile.zip"), QStringLiteral("packet_hostile.zip")},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Message([&] { ImportInvoice(DB(), c.Org, c.File); }).contains(c.Expected)) << c.Expected.toStdString();

    // With the setting gone even the good packet is refused, and here the whole message is
    // compared.
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant());
    EXPECT_EQ(Message([&] { ImportInvoice(DB(), org, Fixture("packet_dbf.zip")); }),
              QStringLiteral("Не определен способ импорта файла для контрагента: ") + id);
    EXPECT_EQ(Entries(), before);
}

// The supplier has both ways set up at once, so the test shows which one is taken and that a
// failing script does not fall back to the packet.
TEST_F(ImportInvoiceDb, SupplierScriptWinsOverThePacketAndFillsHeaderAndRows)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("pulse.pas"));
    const QString broken = dir.filePath(QStringLiteral("broken.pas"));
    // The script supplies rows in two ways: through Dataset, and through Data, where the first
    // line names the columns and the next holds values, split by tabs (#9). The Dataset row is
    // expected first in the entry. The text is saved as UTF-8 because it contains Cyrillic.
    ASSERT_TRUE(WriteFile(script, QStringLiteral(
                      "begin\n"
                      "  VarNumberDoc := 'СК-' + VarOrgFrom;\n"
                      "  VarDateDoc := '02.02.2026';\n"
                      "  Header.Values[ExportNakladOsnovADV] := FileName;\n"
                      "  Dataset.Append;\n"
                      "  Dataset.FieldByName('NAME').AsString := 'Из набора';\n"
                      "  Dataset.FieldByName('QUANTITY').AsFloat := 1;\n"
                      "  Dataset.Post;\n"
                      "  Data.Add('NAME'#9'Quantity'#9'PRICE'#9'SHELF_LIFE'#9'PRODUCERCOUNTRYNAME'#9'PLACE_CAP');\n"
                      "  Data.Add('Бинт'#9'2'#9'10,5'#9'01.03.2027'#9'Россия'#9'много');\n"
                      "end.\n").toUtf8()));
    // The assignment has no right-hand side, so this script cannot compile.
    ASSERT_TRUE(WriteFile(broken, "begin\n  VarNumberDoc := ;\nend.\n"));

    const int64_t org = Supplier();
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant(1));
    // The packet itself is good and its setting is on. An error with an unchanged count therefore
    // means that the broken script stopped the import.
    SetParam(org, "ImportInvoicesScript", Variant(broken));
    const int64_t before = Entries();
    EXPECT_FALSE(Message([&] { ImportInvoice(DB(), org, Fixture("packet_dbf.zip")); }).isEmpty());
    EXPECT_EQ(Entries(), before);

    SetParam(org, "ImportInvoicesScript", Variant(script));
    const int64_t id = ImportInvoice(DB(), org, Fixture("packet_dbf.zip"));
    SetParam(org, "ImportInvoicesScript", Variant());
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant());

    // The number is built from VarOrgFrom, so it also shows that the script receives the id of the
    // supplier being imported.
    EXPECT_EQ(Value(QStringLiteral("select number_doc from import_invoices where id = ?"), Variant(id)).ToString(),
              QStringLiteral("СК-") + QString::number(org));
    EXPECT_EQ(Value(QStringLiteral("select date_doc from import_invoices where id = ?"), Variant(id)).ToDateTime(),
              EncodeDate(2026, 2, 2));
    // The script put FileName under a header key, and the full path that was given to
    // ImportInvoice must come back in this column.
    EXPECT_EQ(Value(QStringLiteral("select doc_reason_adv from import_invoices where id = ?"), Variant(id)).ToString(),
              Fixture("packet_dbf.zip"));
    const auto rows = Rows(QStringLiteral("name, quantity, price, shelf_life, name_country, place_cap"), id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].ToString(), QStringLiteral("Из набора"));
    EXPECT_EQ(rows[1][0].ToString(), QStringLiteral("Бинт"));
    EXPECT_DOUBLE_EQ(rows[1][1].ToDouble(), 2);
    // The text "10,5" with a decimal comma becomes 10.5, which is 105000 in raw currency.
    EXPECT_EQ(rows[1][2].ToCurrency(), Currency::FromRaw(105000));
    EXPECT_EQ(rows[1][3].ToDateTime(), EncodeDate(2027, 3, 1));
    EXPECT_EQ(rows[1][4].ToString(), QStringLiteral("Россия"));
    EXPECT_TRUE(rows[1][5].IsNull());  // not a number: skipped, the row still stored
}

// Calls WriteImportedInvoice directly with a hand-made row set, skipping the reading of a file, to
// check how columns, header, attached files and marks are stored.
TEST_F(ImportInvoiceDb, RowSetValuesMarksAndFilesOfTheEntry)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("invoice.txt"));
    const QString extra = dir.filePath(QStringLiteral("act.pdf"));
    // Each file holds its own path as its content, so both exist on disk before the entry is asked
    // to pack them.
    for (const QString& f : {file, extra}) ASSERT_TRUE(WriteFile(f, f.toUtf8()));
    // A row set as a script or the window gives it: numbers as text.
    TClientDataSet rs;
    rs.FieldDefs.Add(QStringLiteral("NAME"), ftString, 2000);
    // KOL here and CENA below stand in for QUANTITY and PRICE: the quantity of 3 read back later
    // comes from KOL.
    for (const char* n : {"KOL", "PERCENT_FIRST", "QUANTITY_REFUSED", "DATE_DOC", "NUMBER_DOC", "ISOSU", "ISMARKING"})
        rs.FieldDefs.Add(QString::fromLatin1(n), ftString, 20);
    rs.FieldDefs.Add(QStringLiteral("CENA"), ftFloat);
    rs.FieldDefs.Add(QStringLiteral("ADVPRICEIN2"), ftFloat);
    rs.FieldDefs.Add(QStringLiteral("MARKS_BARCODES"), ftMemo);
    rs.CreateDataSet();
    // Values are matched to fields by position, so their order must follow the FieldDefs above:
    // the eight text fields, then CENA, ADVPRICEIN2 and the marks.
    rs.AppendRecord({QStringLiteral("Маска медицинская"), QStringLiteral("3"), QStringLiteral("12,5"), QStringLiteral("0,5"),
                     QStringLiteral("07.04.2026"), QStringLiteral("Т-9"), QStringLiteral("да"), QStringLiteral("1"), 10.0, 7.5,
                     QStringLiteral("CODE1<DELIM>SGTIN:0460SER<DELIM>SSCC:146012345678901234\r\n146012345678901235")});
    rs.AppendRecord({QString(), QStringLiteral("1"), QString(), QString(), QString(), QString(), QStringLiteral("нет"),
                     QString(), 0.0, 0.0, QString()});

    const int64_t org = Supplier();
    TStringList header;
    // The header carries only the file list, parted by semicolons. Number and date are left out on
    // purpose, so the values checked below can come only from the first row.
    header.SetValues(ImportHeaderKey::Files, QStringLiteral("act.pdf;invoice.txt"));
    const int64_t id = WriteImportedInvoice(DB(), org, file, rs, header);

    EXPECT_EQ(Value(QStringLiteral("select date_doc from import_invoices where id = ?"), Variant(id)).ToDateTime(),
              EncodeDate(2026, 4, 7));
    EXPECT_EQ(Value(QStringLiteral("select number_doc from import_invoices where id = ?"), Variant(id)).ToString(),
              QStringLiteral("Т-9"));
    // No sum is given anywhere, so it is worked out from the rows: 3 * 10 + 1 * 0 = 30.
    EXPECT_EQ(Value(QStringLiteral("select summary from import_invoices where id = ?"), Variant(id)).ToCurrency(),
              Currency::FromInt(30));
    TZipStreamList files;
    const QByteArray pack = Value(QStringLiteral("select packdata from import_invoices where id = ?"), Variant(id)).ToBytes();
    ZipExtractAllSL(QString(), &pack, files);
    // The imported file is named in the list too, yet is packed once, and the archive follows the
    // order of the list.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0]->FFileName, QStringLiteral("act.pdf"));
    EXPECT_EQ(files[1]->FFileName, QStringLiteral("invoice.txt"));

    const auto rows = Rows(QStringLiteral("name, quantity, percent_first, quantity_refused, isosu, ismarking, adv_prices_in, id"), id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0][1].ToDouble(), 3);
    EXPECT_DOUBLE_EQ(rows[0][2].ToDouble(), 12.5);
    EXPECT_DOUBLE_EQ(rows[0][3].ToDouble(), 0.5);
    EXPECT_TRUE(rows[0][4].ToBool());
    EXPECT_EQ(rows[0][5].ToInt(), 1);
    EXPECT_EQ(rows[0][6].ToString(), QStringLiteral("7.50"));  // the second price alone
    EXPECT_EQ(rows[1][0].ToString(), QString());               // an empty name is kept, not null
    EXPECT_FALSE(rows[1][0].IsNull());
    // Blank text in a numeric column is stored as null, not as 0.
    EXPECT_TRUE(rows[1][2].IsNull());
    EXPECT_FALSE(rows[1][4].ToBool());

    std::vector<TImportMark> marks = TImportRegister(DB()).AcceptedMarks(rows[0][7].ToInt64());
    // The marks come back in no fixed order. Sorting by Sscc settles it, as the two codes differ
    // in their last digit, 4 before 5.
    std::sort(marks.begin(), marks.end(), [](const TImportMark& x, const TImportMark& y) { return x.Sscc < y.Sscc; });
    ASSERT_EQ(marks.size(), 2u);
    // One line of the marks text is cut at <DELIM>: the first part is the barcode, and the parts
    // marked SGTIN: and SSCC: go to their own fields without the prefix.
    EXPECT_EQ(marks[0], (TImportMark{QStringLiteral("CODE1"), QStringLiteral("0460SER"), QStringLiteral("146012345678901234")}));
    // The second line is a bare code of 18 digits, and it is expected both as the barcode and as
    // the SSCC.
    EXPECT_EQ(marks[1], (TImportMark{QStringLiteral("146012345678901235"), QString(), QStringLiteral("146012345678901235")}));
}

// The first row is valid and the second is not, so the failure can come after part of the entry
// has been written; nothing of it may remain.
TEST_F(ImportInvoiceDb, EntryIsWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("invoice.txt"));
    ASSERT_TRUE(WriteFile(file, "x"));
    TClientDataSet rs;
    rs.FieldDefs.Add(QStringLiteral("NAME"), ftString, 20);
    // The field is wide enough for the 1500 characters set below, so the value is not cut in the
    // row set and the error has to come from storing it.
    rs.FieldDefs.Add(QStringLiteral("MNN"), ftString, 2000);
    rs.FieldDefs.Add(QStringLiteral("QUANTITY"), ftFloat);
    rs.CreateDataSet();
    rs.Append();
    rs.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Первый"));
    rs.FieldByName(QStringLiteral("QUANTITY"))->SetAsFloat(1);
    rs.Post();
    rs.Append();
    rs.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Второй"));
    rs.FieldByName(QStringLiteral("MNN"))->SetAsString(QString(1500, QLatin1Char('m')));  // longer than the register keeps
    rs.Post();

    const int64_t org = Supplier();
    const int64_t before = Entries();
    // Rows are counted as well as entries, since a leftover row would not show in the count of
    // entries.
    const int64_t rowsBefore = Id(QStringLiteral("select count(*) from import_invoices_rows"));
    TStringList header;
    EXPECT_FALSE(Message([&] { WriteImportedInvoice(DB(), org, file, rs, header); }).isEmpty());
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Id(QStringLiteral("select count(*) from import_invoices_rows")), rowsBefore);

    // Further files are looked for beside the imported one only.
    for (const QString& bad : {QStringLiteral("../secret.txt"), QStringLiteral("/etc/passwd"), QStringLiteral("sub/../../x")}) {
        // The overlong row is still in rs and would fail by itself. Requiring the bad file name in
        // the message tells the refusal of the name apart from that error.
        TStringList h;
        h.SetValues(ImportHeaderKey::Files, bad);
        EXPECT_TRUE(Message([&] { WriteImportedInvoice(DB(), org, file, rs, h); }).contains(bad)) << bad.toStdString();
    }
    EXPECT_EQ(Entries(), before);
}

// Follows one entry through the register: marks, journal lines, and the question whether an
// invoice has already been made from it.
TEST_F(ImportInvoiceDb, RegisterOffersAcceptedMarksJournalsAndKnowsMadeInvoices)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("n.txt"));
    ASSERT_TRUE(WriteFile(file, "n"));
    TClientDataSet rs;
    // Creates the standard import columns, so the fields set below need no definitions here.
    CreateImportRowSet(rs);
    rs.Append();
    rs.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Шприц"));
    rs.FieldByName(QStringLiteral("QUANTITY"))->SetAsFloat(2);
    rs.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(QStringLiteral("M1\r\nM2"));
    rs.Post();
    const int64_t org = Supplier();
    TStringList header;
    header.SetValues(ImportHeaderKey::Number, QStringLiteral("РЕГ-1"));
    header.SetValues(ImportHeaderKey::Date, QStringLiteral("03.03.2026"));
    const int64_t id = WriteImportedInvoice(DB(), org, file, rs, header);
    // The entry has exactly one row, so this query has a single answer.
    const int64_t row = Id(QStringLiteral("select id from import_invoices_rows where id_import_invoices = ?"), Variant(id));

    // M1 is refused directly in the table, after which AcceptedMarks must leave it out and return
    // M2 alone.
    Exec(QStringLiteral("update import_invoices_marks set isrefused = 1 where barcode = 'M1' and id_import_invoices_rows = ") +
         QString::number(row));
    TImportRegister reg(DB());
    const std::vector<TImportMark> marks = reg.AcceptedMarks(row);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].Barcode, QStringLiteral("M2"));

    // An update that leaves id_global null gets it computed again.
    Exec(QStringLiteral("update import_invoices set id_global = null where id = ") + QString::number(id));
    EXPECT_FALSE(Value(QStringLiteral("select id_global from import_invoices where id = ?"), Variant(id)).IsNull());

    // An id of 0 means that the line belongs to no entry, and it is stored as null; the second
    // line keeps the id of its entry.
    reg.AddJournalLine(0, QStringLiteral("Запуск"));
    reg.AddJournalLine(id, QStringLiteral("Сохранена"));
    EXPECT_TRUE(Value(QStringLiteral("select id_import_invoices from import_invoices_save_journal where comments = ?"),
                      Variant(QStringLiteral("Запуск")))
                    .IsNull());
    EXPECT_EQ(Id(QStringLiteral("select id_import_invoices from import_invoices_save_journal where comments = ?"),
                 Variant(QStringLiteral("Сохранена"))),
              id);

    // The entry exists by now, but it does not count as made until an invoice refers to it.
    EXPECT_FALSE(reg.InvoiceAlreadyMade(org, EncodeDate(2026, 3, 3), QStringLiteral("РЕГ-1")));
    // An existing demo invoice is borrowed and only its link is changed. Its number and date stay
    // as they were, so the match is made on those of the entry; one day off gives false again.
    const int64_t invoice = Id(QStringLiteral("select min(id) from in_invoices"));
    Exec(QStringLiteral("update in_invoices set id_import_invoices = %1 where id = %2").arg(id).arg(invoice));
    EXPECT_TRUE(reg.InvoiceAlreadyMade(org, EncodeDate(2026, 3, 3), QStringLiteral("РЕГ-1")));
    EXPECT_FALSE(reg.InvoiceAlreadyMade(org, EncodeDate(2026, 3, 4), QStringLiteral("РЕГ-1")));
    // The link is removed so that the borrowed invoice does not stay tied to the test entry.
    Exec(QStringLiteral("update in_invoices set id_import_invoices = null where id = %1").arg(invoice));
}

// Runs the import from inside a script and reads the results back from outside, through a script
// variable, the error text and the number of entries.
TEST_F(ImportInvoiceDb, ScriptsCallImportInvoiceAndSeeTheMarkSeparators)
{
    const int64_t org = Supplier();
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant(1));
    const int64_t before = Entries();
    TfsScript script;
    // The script declares neither ImportInvoice nor the separator constants, so they have to be
    // known before Compile is called.
    script.AddRTTI();
    // Sep is declared from outside so that its value can be read with GetVariable after the run.
    script.AddVariable(QStringLiteral("Sep"), QStringLiteral("string"), Variant(QString()));
    script.Lines = QStringLiteral("begin\n  Sep := MARKS_ARRAY_INTERNAL_DELIMITER + MARKS_ARRAY_DELIMITER;\n"
                                  "  ImportInvoice(%1, '%2');\nend.")
                       .arg(org)
                       .arg(Fixture("packet_dbf.zip"))
                       .split(QLatin1Char('\n'));
    ASSERT_TRUE(script.Compile()) << script.ErrorMsg.toStdString();
    script.Execute();
    EXPECT_TRUE(script.ErrorMsg.isEmpty()) << script.ErrorMsg.toStdString();
    // The script joined the two separators: <DELIM> parts the pieces of one mark, and the line
    // break parts one mark from the next.
    EXPECT_EQ(script.GetVariable(QStringLiteral("Sep")).ToString(), QStringLiteral("<DELIM>\r\n"));
    EXPECT_EQ(Entries(), before + 1);

    // A failure reaches the script as its error with the user's message.
    script.Lines = QStringLiteral("begin\n  ImportInvoice(%1, 'nothing.zip');\nend.").arg(org).split(QLatin1Char('\n'));
    ASSERT_TRUE(script.Compile());
    // Execute does not throw to its caller when the script fails; the failure has to be read from
    // ErrorMsg, which is why the successful run above checks it as well.
    script.Execute();
    EXPECT_TRUE(script.ErrorMsg.contains(QStringLiteral("Не найден файл: nothing.zip"))) << script.ErrorMsg.toStdString();
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant());
    // Still one more than at the start: the first script stored its entry and the failed one added
    // nothing.
    EXPECT_EQ(Entries(), before + 1);
}

// Imports a packet whose rows carry marks and checks that they end up under the right row.
TEST_F(ImportInvoiceDb, XmlPacketCarriesMarksIntoTheRegister)
{
    const int64_t org = Supplier();
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant(1));
    const int64_t id = ImportInvoice(DB(), org, Fixture("packet_xml.zip"));
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant());
    // Raw 5308000 is 530.80, the same as 250.4 * 2 + 30, which the model test below computes from
    // this packet.
    EXPECT_EQ(Value(QStringLiteral("select summary from import_invoices where id = ?"), Variant(id)).ToCurrency(),
              Currency::FromRaw(5308000));
    const auto rows = Rows(QStringLiteral("id, price_registry, ismarking, shelf_life"), id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].ToCurrency(), Currency::FromInt(260));
    EXPECT_EQ(rows[0][2].ToInt(), 1);
    EXPECT_EQ(rows[0][3].ToDateTime(), EncodeDate(2028, 1, 31));
    const std::vector<TImportMark> marks = TImportRegister(DB()).AcceptedMarks(rows[0][0].ToInt64());
    ASSERT_EQ(marks.size(), 2u);
    // Order of the register's rows is not fixed by the query: find each.
    const bool firstIsMed = marks[0].Barcode.startsWith(QStringLiteral("01"));
    const TImportMark& med = marks[firstIsMed ? 0 : 1];
    const TImportMark& box = marks[firstIsMed ? 1 : 0];
    EXPECT_EQ(med.Sgtin, QStringLiteral("046012345678935ABCDEFGHIJKL"));
    EXPECT_EQ(box.Barcode, QStringLiteral("BOX1"));
    EXPECT_EQ(box.Sscc, QStringLiteral("146012345678901234"));
    EXPECT_TRUE(Rows(QStringLiteral("id"), id).size() == 2u);
    // The second row has no marks, so none of the first row's may have been attached to it.
    EXPECT_EQ(Id(QStringLiteral("select count(*) from import_invoices_marks where id_import_invoices_rows = ?"),
                 rows[1][0]),
              0);
}

// A plain TEST without the database fixture: access rights are looked up in a registry in memory,
// which RegisterInInvoices has to fill before the first search.
TEST(ImportInvoiceRights, ImportKeysAreRegisteredAllowedByDefault)
{
    RegisterInInvoices();
    TAccessRightInfo info;
    ASSERT_TRUE(FindAccessRight(QStringLiteral("OPER:IN_INVOICES:IMPORT_INVOICES"), info));
    EXPECT_EQ(info.Caption, QStringLiteral("Импорт приходной накладной"));
    EXPECT_TRUE(info.DefaultValue);
    // The same info is filled again by this search, so the checks on the first right have to come
    // before it.
    ASSERT_TRUE(FindAccessRight(QStringLiteral("OPER:IN_INVOICES:IMPORT_INVOICES:EDIT_REFS"), info));
    EXPECT_EQ(info.Hint, QStringLiteral("Возможность пользоваться кнопкой \"Внести изменения в наименования товаров, "
                                        "производителей и стран  в нашем справочнике\""));
}

// Loads a stored entry into the model that the import window works with, and checks that edits
// made through the model reach the tables.
TEST_F(ImportInvoiceDb, ModelLoadsAnEntryWithItsMarksAndWritesEditsBack)
{
    const int64_t org = Supplier();
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant(1));
    const int64_t id = ImportInvoice(DB(), org, Fixture("packet_xml.zip"));
    SetParam(org, "ImportInvoicesOrvantaOrvanta", Variant());

    TImportInvoiceModel model(DB());
    // An id of 0 is accepted silently and leaves the table closed, whereas an unknown id raises an
    // error that names it.
    model.ImportInvoiceFromJournal(0);  // nothing
    EXPECT_FALSE(model.Table.Active());
    EXPECT_EQ(Message([&] { model.ImportInvoiceFromJournal(987654321); }),
              QStringLiteral("Не найдено накладной с указанным ID = 987654321 в реестре импортированных накладных"));

    model.ImportInvoiceFromJournal(id);
    EXPECT_EQ(model.Header.Values(ImportHeaderKey::Supplier), QString::number(org));
    EXPECT_EQ(model.Header.Values(ImportHeaderKey::Number), QStringLiteral("ПН-1024"));
    EXPECT_EQ(model.Header.Values(ImportHeaderKey::Date), QStringLiteral("15.03.2026"));
    ASSERT_EQ(model.Table.RecordCount(), 2);
    // The marks are joined into one text field. They may come in either order, so the check looks
    // for one of them anywhere in the list.
    const QStringList marks = model.Table.FieldByName(QStringLiteral("MARKS_BARCODES"))->AsString().split(MARKS_ARRAY_DELIMITER);
    EXPECT_EQ(marks.size(), 2);
    EXPECT_TRUE(marks.contains(QStringLiteral("BOX1<DELIM>SSCC:146012345678901234")));
    // Quantity times price over both rows: 250.4 * 2 + 30 = 530.8.
    EXPECT_DOUBLE_EQ(model.Totals().ByPrice, 250.4 * 2 + 30);
    EXPECT_EQ(model.OutPriceRows(), 0);
    EXPECT_TRUE(model.CheckGeneratedDocsFromJournal());

    const int64_t row = model.Table.FieldByName(QStringLiteral("ID_IMPORT_INVOICES_ROWS"))->AsLargeInt();
    // Both setters work on the current row of the table and write to the register at once; the
    // values are read back from the database with no separate save.
    model.SetRefusedQuantity(1.5);
    model.SetBarcode(QStringLiteral("4600000000017"));
    EXPECT_DOUBLE_EQ(Value(QStringLiteral("select quantity_refused from import_invoices_rows where id = ?"), Variant(row)).ToDouble(), 1.5);
    EXPECT_EQ(Value(QStringLiteral("select barcode from import_invoices_rows where id = ?"), Variant(row)).ToString(),
              QStringLiteral("4600000000017"));
    // Every mark refused: the row has no marks text.
    Exec(QStringLiteral("update import_invoices_marks set isrefused = 1 where id_import_invoices_rows = ") + QString::number(row));
    // The marks were refused in the database after the model had loaded them. An empty result
    // shows that GetMarks reads the register again and does not reuse the text in the table.
    EXPECT_TRUE(model.GetMarks(row).isEmpty());
}

// Covers two separate steps: adapting field sizes to another row set, and filling in directory
// names for codes already placed in a row.
TEST_F(ImportInvoiceDb, ModelReadsMatchedNamesAndWidensToTheInvoiceRows)
{
    TClientDataSet invoiceRows;
    invoiceRows.FieldDefs.Add(QStringLiteral("NAME"), ftString, 2000);
    invoiceRows.FieldDefs.Add(QStringLiteral("SERIA"), ftString, 20);
    invoiceRows.CreateDataSet();
    TImportInvoiceModel model(DB());
    // The given row set is wider in NAME and narrower in SERIA, so one call shows both directions.
    model.WidenTo(invoiceRows);
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("NAME"))->Size(), 2000);
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("SERIA"))->Size(), 100);  // never narrowed

    // Only goods with a producer will do, because the producer's name and country are checked as
    // well.
    const int64_t goods = Id(QStringLiteral("select min(id) from goods where id_producers is not null"));
    const int64_t producer = Id(QStringLiteral("select id_producers from goods where id = ?"), Variant(goods));
    ASSERT_NE(goods, 0);
    model.Table.Append();
    model.Table.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(goods);
    model.Table.FieldByName(QStringLiteral("ID_PRODUCERS"))->SetAsLargeInt(producer);
    // No certifier has this id, and the name field is given an old text first. The last check
    // expects that text to be cleared, so that it cannot outlive its code.
    model.Table.FieldByName(QStringLiteral("ID_CERTIFIERS"))->SetAsLargeInt(987654321);
    model.Table.FieldByName(QStringLiteral("NAME_CERTIFICATE_THIS"))->SetAsString(QStringLiteral("прежний"));
    // Called while the appended row is still being edited; the names are written into that row and
    // Post then stores them.
    model.FillMatchedNames();
    model.Table.Post();
    auto text = [&](const char* n) { return model.Table.FieldByName(QString::fromLatin1(n))->AsString(); };
    EXPECT_EQ(text("NAME_THIS"), Value(QStringLiteral("select name from goods where id = ?"), Variant(goods)).ToString());
    EXPECT_EQ(text("NAME_PRODUCER_THIS"), Value(QStringLiteral("select name from producers where id = ?"), Variant(producer)).ToString());
    // The test never set the country; it is taken from the producer's directory entry.
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("ID_COUNTRIES"))->AsLargeInt(),
              Id(QStringLiteral("select id_countries from producers where id = ?"), Variant(producer)));
    EXPECT_TRUE(model.Table.FieldByName(QStringLiteral("NAME_CERTIFICATE_THIS"))->IsNull());
}

// ScanCode tells goods barcodes from marks, and the test feeds it codes of different lengths
// against one row.
TEST_F(ImportInvoiceDb, ScannedCodesSetTheRowOrFindMarks)
{
    TImportInvoiceModel model(DB());
    model.CreateTable();
    const QString mark = QString(150, QLatin1Char('7'));
    model.Table.Append();
    // The long mark is the second of two in the text, so the search has to look past the first
    // one.
    model.Table.FieldByName(QStringLiteral("MARKS_BARCODES"))->SetAsString(QStringLiteral("M1\r\n") + mark);
    model.Table.Post();

    // The limit of 13 characters keeps the sample among the ordinary barcodes. Several goods may
    // share one, so both this query and the next take the lowest id, and ScanCode is expected to
    // pick the same.
    const QString barcode = Value(QStringLiteral("select first 1 barcode from goods where barcode is not null and "
                                                 "char_length(barcode) <= 13 order by id")).ToString();
    ASSERT_FALSE(barcode.isEmpty());
    const int64_t goods = Id(QStringLiteral("select first 1 id from goods where barcode = ? order by id"), Variant(barcode));
    using R = TImportNotice;
    TImportNotice r = model.ScanCode(barcode);
    EXPECT_EQ(r.Kind, R::Info);
    EXPECT_EQ(r.Text, QStringLiteral("Штрихкод найден в справочнике товаров"));
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), goods);
    EXPECT_FALSE(model.Table.FieldByName(QStringLiteral("NAME_THIS"))->AsString().isEmpty());

    // An unknown barcode of 13 digits replaces the row's BARCODE but leaves the goods code found
    // by the previous scan.
    r = model.ScanCode(QStringLiteral("2999999999993"));
    EXPECT_EQ(r.Kind, R::Plain);
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("2999999999993"));
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), goods);  // only warned

    EXPECT_EQ(model.ScanCode(mark).Text, QStringLiteral("Марка найдена!"));
    // One character more than the stored mark, so it does not match and gives a warning. The
    // 20-character code after it gives no notice at all, and neither of them changes BARCODE.
    EXPECT_EQ(model.ScanCode(QString(151, QLatin1Char('7'))).Kind, R::Warning);
    EXPECT_EQ(model.ScanCode(QString(20, QLatin1Char('1'))).Kind, R::None);
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("2999999999993"));
}

// Reads the options with their defaults, changes two of them in the settings and reads them again.
TEST_F(ImportInvoiceDb, ModelOptionsComeFromTheSharedSettings)
{
    TImportInvoiceModel model(DB());
    model.ReadOptions(*dm()->FIni());
    EXPECT_TRUE(model.DuplicateRows);
    EXPECT_TRUE(model.FirstPrice);
    EXPECT_FALSE(model.AddNamesAuto);
    dm()->FIni()->SetImportDuplicateRows(false);
    dm()->FIni()->SetImportAddNamesAuto(true);
    model.ReadOptions(*dm()->FIni());
    EXPECT_FALSE(model.DuplicateRows);
    EXPECT_TRUE(model.AddNamesAuto);
    // The settings object is shared through dm(), so the defaults are put back for whatever runs
    // next.
    dm()->FIni()->SetImportDuplicateRows(true);
    dm()->FIni()->SetImportAddNamesAuto(false);
}

namespace {
// A search window that the user closes with "stop".
// The matcher owns it through its QObject side.
class TStoppingFindDialog : public QObject, public TFindCodeDialogBase {
public:
    QObject* AsObject() override { return this; }
    void SetFields() override {}
    bool Find() override { return false; }
    // 2 is the answer by which the matcher recognises a stop; the test below relies on it to see
    // Stopped set.
    int Execute() override { return 2; }
};
}  // namespace

// Runs MatchAll twice over the same two rows: once without dialogs, where unknown names are
// skipped and counted, and once with a window that stops the work.
TEST_F(ImportInvoiceDb, MatchingFindsKnownNamesSkipsUnknownOnesAndStopsOnCancel)
{
    const int64_t goods = Id(QStringLiteral("select min(id) from goods where id_producers is not null"));
    const int64_t producer = Id(QStringLiteral("select id_producers from goods where id = ?"), Variant(goods));
    const QString goodsName = Value(QStringLiteral("select name from goods where id = ?"), Variant(goods)).ToString();
    const QString producerName = Value(QStringLiteral("select name from producers where id = ?"), Variant(producer)).ToString();

    TImportInvoiceModel model(DB());
    // Builds the table anew each time, so the second run starts without the codes that the first
    // one found. Row one uses names from the directories, row two names that are in none of them.
    auto fill = [&] {
        model.CreateTable();
        model.Table.AppendRecord({});
        model.Table.Edit();
        model.Table.FieldByName(QStringLiteral("NAME"))->SetAsString(goodsName);
        model.Table.FieldByName(QStringLiteral("NAME_PRODUCER"))->SetAsString(producerName);
        model.Table.Post();
        model.Table.Append();
        model.Table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Товар, которого нет 4711"));
        model.Table.FieldByName(QStringLiteral("NAME_PRODUCER"))->SetAsString(QStringLiteral("Завод, которого нет 4711"));
        model.Table.FieldByName(QStringLiteral("NAME_CERTIFICATE"))->SetAsString(QStringLiteral("Орган, которого нет 4711"));
        model.Table.Post();
    };
    fill();
    TImportMatching matching(model);
    matching.NoDialog = true;
    // The result is true although names were left unmatched: a skipped name is no failure, only a
    // stop is.
    EXPECT_TRUE(matching.MatchAll());
    model.Table.First();
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->AsLargeInt(), goods);
    EXPECT_EQ(model.Table.FieldByName(QStringLiteral("ID_PRODUCERS"))->AsLargeInt(), producer);
    EXPECT_FALSE(model.Table.FieldByName(QStringLiteral("NAME_THIS"))->IsNull());
    model.Table.Next();
    EXPECT_TRUE(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->IsNull());
    // Only the second row adds to the counters, once for each name it carries. It names no
    // analizer, so that counter stays 0.
    EXPECT_EQ(matching.Skipped.Producers, 1);
    EXPECT_EQ(matching.Skipped.Goods, 1);
    EXPECT_EQ(matching.Skipped.Certifiers, 1);
    EXPECT_EQ(matching.Skipped.Analizers, 0);
    EXPECT_TRUE(matching.Skipped.Any());

    // A matched row is not asked again; a stop in the producer step ends the
    // sequence before the goods step.
    fill();
    // Replaces the search window for the whole program. NoDialog stays off in the new matcher, so
    // the unknown producer in row two brings this window up.
    SetFindCodeDialogFactory([](TK5Register*) { return new TStoppingFindDialog; });
    TImportMatching asking(model);
    EXPECT_FALSE(asking.MatchAll());
    EXPECT_TRUE(asking.Stopped);
    EXPECT_EQ(asking.Skipped.Goods, 0);
    model.Table.First();
    // The goods name in this row is known and would have been matched, so an empty code shows that
    // the goods step never ran.
    EXPECT_TRUE(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->IsNull());
    // The factory is global, so the stopping window has to be taken out again.
    SetFindCodeDialogFactory(nullptr);
}

// One row goes through the whole cycle: codes are created, cleared, found again by name, and a
// changed name is carried back into the directory.
TEST_F(ImportInvoiceDb, MissingCodesAreCreatedClearedAndNamesCarriedBack)
{
    TImportInvoiceModel model(DB());
    model.CreateTable();
    model.Table.Append();
    model.Table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Новинка 9001"));
    model.Table.FieldByName(QStringLiteral("NDS"))->SetAsInteger(10);
    model.Table.FieldByName(QStringLiteral("NAME_PRODUCER"))->SetAsString(QStringLiteral("Новый завод 9001"));
    model.Table.FieldByName(QStringLiteral("NAME_COUNTRY"))->SetAsString(QStringLiteral("Новая страна 9001"));
    model.Table.FieldByName(QStringLiteral("NAME_CERTIFICATE"))->SetAsString(QStringLiteral("Новый орган 9001"));
    model.Table.FieldByName(QStringLiteral("Article"))->SetAsString(QStringLiteral("нет такого"));
    model.Table.Post();

    TImportMatching matching(model);
    matching.MatchByArticle();  // an unknown article leaves the row alone
    EXPECT_TRUE(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->IsNull());
    ASSERT_TRUE(matching.CreateMissingCodes());
    EXPECT_FALSE(matching.NoDialog);  // restored
    auto id = [&](const char* n) { return model.Table.FieldByName(QString::fromLatin1(n))->AsLargeInt(); };
    const int64_t goods = id("ID_GOODS"), producer = id("ID_PRODUCERS");
    ASSERT_NE(goods, 0);
    ASSERT_NE(producer, 0);
    EXPECT_EQ(Value(QStringLiteral("select nds from goods where id = ?"), Variant(goods)).ToInt(), 10);
    // The join shows that the new country was created too and tied to the new producer, not merely
    // written into the row.
    EXPECT_EQ(Value(QStringLiteral("select c.name from producers p join countries c on c.id = p.id_countries where p.id = ?"),
                    Variant(producer)).ToString(),
              QStringLiteral("Новая страна 9001"));
    EXPECT_EQ(Value(QStringLiteral("select name from certifiers where id = ?"), Variant(id("ID_CERTIFIERS"))).ToString(),
              QStringLiteral("Новый орган 9001"));
    EXPECT_FALSE(model.Table.FieldByName(QStringLiteral("NAME_THIS"))->IsNull());

    // A second run makes nothing new: the names are known now.
    const int64_t goodsCount = Id(QStringLiteral("select count(*) from goods"));
    // The flags combine with |, and only the named codes are cleared. The certifier keeps its
    // code, which is still the highest id because it was created just above.
    matching.ClearCodes(TImportMatching::cdGoods | TImportMatching::cdProducers);
    EXPECT_TRUE(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->IsNull());
    EXPECT_EQ(id("ID_CERTIFIERS"), Id(QStringLiteral("select max(id) from certifiers")));
    // The goods are found by name this time: the count stays the same and the row gets the same id
    // back.
    ASSERT_TRUE(matching.CreateMissingCodes());
    EXPECT_EQ(Id(QStringLiteral("select count(*) from goods")), goodsCount);
    EXPECT_EQ(id("ID_GOODS"), goods);

    model.Table.Edit();
    model.Table.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Новинка 9001 уточнённая"));
    model.Table.Post();
    // Works from the codes in the row: the goods entry it points to takes the row's new name, so
    // the code must be set before this call.
    matching.CarryNamesIntoDirectories();
    EXPECT_EQ(Value(QStringLiteral("select name from goods where id = ?"), Variant(goods)).ToString(),
              QStringLiteral("Новинка 9001 уточнённая"));
}

// Ties a row's codes to its goods and producer in the registry of producers' barcodes and then
// removes them, checking the notices and the table at each stage.
TEST_F(ImportInvoiceDb, BarcodeRegistryKeepsARowsCodeOnceAndGivesItUp)
{
    const int64_t goods = Id(QStringLiteral("select min(id) from goods where id_producers is not null"));
    const int64_t producer = Id(QStringLiteral("select id_producers from goods where id = ?"), Variant(goods));
    TImportInvoiceModel model(DB());
    model.CreateTable();
    model.Table.Append();
    model.Table.FieldByName(QStringLiteral("BARCODE"))->SetAsString(QStringLiteral("4600000099991"));
    model.Table.FieldByName(QStringLiteral("GTIN"))->SetAsString(QStringLiteral("04600000099984"));
    model.Table.Post();
    TImportMatching matching(model);
    using N = TImportNotice;
    // The argument picks the code to save: false takes BARCODE, true takes GTIN. Without a goods
    // code nothing can be tied, so the call only returns this message.
    EXPECT_EQ(matching.SaveInBarcodeRegistry(false).Text, QStringLiteral("Код товара не назначен, сохранение невозможно."));
    model.Table.Edit();
    model.Table.FieldByName(QStringLiteral("ID_GOODS"))->SetAsLargeInt(goods);
    model.Table.FieldByName(QStringLiteral("ID_PRODUCERS"))->SetAsLargeInt(producer);
    model.Table.Post();

    EXPECT_EQ(matching.SaveInBarcodeRegistry(false).Kind, N::Info);
    EXPECT_EQ(matching.SaveInBarcodeRegistry(false).Kind, N::Plain);  // the same ties: nothing written
    const TImportNotice g = matching.SaveInBarcodeRegistry(true);
    // The GTIN is saved without its leading zero: 04600000099984 becomes 4600000099984, so the
    // counts below look for the shorter form.
    EXPECT_EQ(g.Text, QStringLiteral("GTIN 4600000099984 закреплен в реестре штрихкодов от производителей"));
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode in ('4600000099991', '4600000099984')")), 2);

    // Both codes are removed in one call, with a notice for each. The goods code of the row is
    // cleared along with them.
    const std::vector<TImportNotice> removed = matching.RemoveFromBarcodeRegistry();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].Kind, N::Info);
    EXPECT_EQ(removed[1].Kind, N::Info);
    EXPECT_TRUE(model.Table.FieldByName(QStringLiteral("ID_GOODS"))->IsNull());
    EXPECT_EQ(Id(QStringLiteral("select count(*) from producers_barcodes where barcode in ('4600000099991', '4600000099984')")), 0);
    // With both codes already gone from the registry, a second removal answers with a warning.
    EXPECT_EQ(matching.RemoveFromBarcodeRegistry()[0].Kind, N::Warning);
}
