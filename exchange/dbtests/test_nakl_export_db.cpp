// The invoice export on the demo shop: the rows, the six file types, the DBF
// short names, the header, the zip and the routes with their refusals, the
// 1C table and its sums, the organisations' settings, the batch export and
// the export script.
#include "core/AnsiCodec.h"
#include "core/ClientDataSet.h"
#include "core/Dbf.h"
#include "core/IniFile.h"
#include "core/Paradox.h"
#include "core/StringList.h"
#include "core/Zip.h"
#include "db/demo/DemoData.h"
#include "docs_in/ImportPacket.h"
#include "exchange/NaklExport.h"
#include "exchange/OrgExchangeParams.h"
#include "exchange/gui/NaklExportForms.h"
#include "refbooks/gui/tests/RefWindowTest.h"
#include "scripting/MyFastScript.h"
#include "settings/MyDBIniFile.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace {

// Runs the invoice exporters against a demo shop database and checks the files, messages and
// settings they leave behind. The database is filled once for the suite, while each test gets a
// temporary folder of its own and an exporter setup reset to empty. A test picks an invoice
// through the lookup helpers, loads it with SetCurrentInvoice, lets MakeFiles or DoExport write
// the packet and reads the result back byte by byte, through the table classes or through the
// import reader. The later tests go through the stored settings of an organisation instead, either
// by the batch export or by a script. Rows and settings are shared by the tests, so several of
// them put changed values back at their end.
class NaklExportTest : public RefWindowTestBase {
public:
    static void SetUpTestSuite()
    {
        // The base suite has to come first, since both fills work on the database that DB()
        // returns; the invoice export data is laid over the demo shop.
        RefWindowTestBase::SetUpTestSuite();
        FillDemoShop(DB());
        FillDemoInvoiceExport(DB());
    }

protected:
    void SetUp() override
    {
        RefWindowTestBase::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to write
        // into a folder that was not created.
        ASSERT_TRUE(m_out.isValid());
        // An empty setup before and after the test keeps what one test installs from reaching the
        // next.
        SetNaklExporterSetup({});
    }
    void TearDown() override
    {
        SetNaklExporterSetup({});
        RefWindowTestBase::TearDown();
    }
    static int64_t Id(const QString& Sql) { return One(Sql).ToInt64(); }
    // The hospital's wholesale invoice (no consignee) and the one for the point.
    static int64_t HospitalInvoice()
    {
        // The lowest id is taken so that repeated calls name the same invoice; a null consignee
        // keeps out the invoices delivered to another organisation.
        return Id(QStringLiteral("select first 1 id from out_invoices where id_orgs = (select id from orgs where code = 'CL1') "
                                 "and id_orgs_consignee is null order by id"));
    }
    static int64_t PointInvoice()
    {
        // The consignee CL3 marks this invoice. Calls agree with each other as long as the demo
        // data gives CL3 a single one.
        return Id(QStringLiteral("select first 1 id from out_invoices where id_orgs_consignee = (select id from orgs where code = 'CL3')"));
    }
    static int Number(int64_t Invoice) { return One(QStringLiteral("select number_doc from out_invoices where id = %1").arg(Invoice)).ToInt(); }
    static QString DateText(int64_t Invoice)
    {
        // The database text comes as 2024-03-05 and is turned into 05.03.2024, the form used in
        // mail subjects and zip names. A text that does not parse gives an empty string.
        return QDate::fromString(One(QStringLiteral("select cast(date_doc as varchar(10)) from out_invoices where id = %1").arg(Invoice)).ToString(),
                                 QStringLiteral("yyyy-MM-dd"))
            .toString(QStringLiteral("dd.MM.yyyy"));
    }
    static QByteArray Bytes(const QString& File)
    {
        QFile f(File);
        // A file that cannot be opened gives an empty array, for which DbfFields returns an empty
        // list instead of reading past the end.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The field names and type letters of a DBF file.
    static QStringList DbfFields(const QString& File)
    {
        const QByteArray b = Bytes(File);
        QStringList out;
        // The descriptors follow the 32-byte file header, 32 bytes each, up to a carriage return.
        // In each one the name fills 11 bytes padded with zeros, the type letter is at 11, the
        // width at 16 and the decimals at 17. A field kol of type N, 20 wide with 6 decimals,
        // becomes "kol:N20.6". The constData call cuts the name at its first zero byte.
        for (int at = 32; at + 32 <= b.size() && b[at] != '\r'; at += 32)
            out << QString::fromLatin1(b.mid(at, 11).constData()) + QLatin1Char(':') + QLatin1Char(b[at + 11]) +
                       QString::number(uchar(b[at + 16])) + QLatin1Char('.') + QString::number(uchar(b[at + 17]));
        return out;
    }
    // Ends with a slash, so callers append a file name directly.
    QString Out() const { return m_out.path() + QLatin1Char('/'); }
    // Deleted together with its contents when the fixture object goes, which GoogleTest creates
    // anew for each test.
    QTemporaryDir m_out;
};

}  // namespace

TEST_F(NaklExportTest, RowsHeaderAndSubject)
{
    TNaklOrvExporter ex(DB());
    // Set before the invoice is chosen, because SetCurrentInvoice puts the number and date behind
    // the text it finds here.
    ex.Theme = QStringLiteral("Отгрузка");
    const int64_t id = HospitalInvoice();
    // The flag picks the kind of document: false looks among the outgoing invoices, true among the
    // incoming ones, as the two refusals at the end of this test show.
    ex.SetCurrentInvoice(id, false);
    TClientDataSet& rows = ex.Rows();
    EXPECT_EQ(rows.RecordCount(), 3);
    // A column for every filled "naklad" field and the 1C extras.
    for (const char* f : {"srok", "barcode", "sroksertif", "sertifname", "upa", "article", "kart", "kol", "em", "rosn", "nds",
                          "ed", "name", "firstcena", "seria", "sertif", "analize", "producer", "producername", "idanalize",
                          "analizename", "datesertif", "dateanalize", "reestrcena", "tamog", "producercountry",
                          "producercountryname", "maxprocent", "passport", "datepassport", "sorti", "gost", "regn",
                          "isliveneed", "summa", "cena", "itogcena", "itogsumma", "advprices", "id_goods", "price_reg", "id_pr"})
        EXPECT_NE(rows.FindField(QString::fromLatin1(f)), nullptr) << f;
    double total = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so the product worked out here
        // need not match the stored sum to the last bit.
        EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("summa"))->AsFloat(),
                         rows.FieldByName(QStringLiteral("kol"))->AsFloat() * rows.FieldByName(QStringLiteral("cena"))->AsFloat());
        total += rows.FieldByName(QStringLiteral("kol"))->AsFloat();
    }
    EXPECT_DOUBLE_EQ(total, 19.0);  // 10 + 5 + 4
    EXPECT_EQ(ex.Theme, QStringLiteral("Отгрузка Накладная %1 от %2").arg(Number(id)).arg(DateText(id)));
    // The second invoice names its code and consignee.
    ex.Theme.clear();
    // Theme was emptied first; otherwise the subject of the first invoice would stand in front of
    // this one as its prefix.
    ex.SetCurrentInvoice(PointInvoice(), false);
    // With no prefix the subject starts at once with the word for the invoice. The document code
    // is added in brackets after two spaces, and the consignee closes the line.
    EXPECT_EQ(ex.Theme, QStringLiteral("Накладная %1  (ЗР-17) от %2 Грузополучатель: МУП «Аптечный пункт Заречье»")
                            .arg(Number(PointInvoice()))
                            .arg(DateText(PointInvoice())));
    // The goods-name order of the shared setting.
    DM()->Ini()->WriteInteger(QStringLiteral("exportinvoices"), QStringLiteral("order"), 1);
    // Choosing the same invoice again loads its rows anew, now in the order just written to the
    // setting.
    ex.SetCurrentInvoice(id, false);
    QStringList names;
    for (rows.First(); !rows.Eof(); rows.Next()) names << rows.FieldByName(QStringLiteral("name"))->AsString();
    QStringList sorted = names;
    // QString compares by character code, not by the rules of a language, so the names in the demo
    // data must sort alike in the database and here.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    // The setting lives in the shared database, so the former order is put back for the tests that
    // follow.
    DM()->Ini()->WriteInteger(QStringLiteral("exportinvoices"), QStringLiteral("order"), 0);
    // Unknown invoices.
    try {
        ex.SetCurrentInvoice(999999, false);
        // Reached only if no exception was thrown; without it a silent success would pass the
        // test.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Расходная накладная с ID 999999 не найдена в базе данных"));
    }
    try {
        ex.SetCurrentInvoice(999999, true);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Приходная накладная с ID 999999 не найдена в базе данных"));
    }
}

TEST_F(NaklExportTest, SixFileTypesAndTheHeader)
{
    const int64_t id = PointInvoice();
    // The value '0' stands for an invoice without a factual number, and the semicolon and quotes
    // in the other field are characters that the text formats use as their own marks.
    Exec(QStringLiteral("update out_invoices set number_fact = '0', info_org = 'доп; \"орг\"' where id = %1").arg(id));
    // The first row by id gets the awkward name, since the checks below read the name from the
    // first record of each file.
    Exec(QStringLiteral("update goods set name = 'Бинт; \"стерильный\"' where id = (select first 1 id_goods from "
                        "out_invoices_rows where id_out_invoices = %1 order by id)").arg(id));
    TNaklOrvExporter ex(DB());
    ex.UseZip = false;
    // The updates have to come before this call, as it loads the data that the six formats are
    // then written from.
    ex.SetCurrentInvoice(id, false);
    struct Case {
        int Type;
        const char* File;
    };
    const Case cases[] = {{0, "naklad.db"}, {1, "naklad.dbf"}, {2, "naklad.dbf"}, {3, "naklad.txt"}, {4, "naklad.csv"}, {5, "naklad.xml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        ex.FileType = c.Type;
        // Without the zip MakeFiles returns two paths joined by a semicolon, first the table and
        // then the header. The split therefore relies on a temporary path that holds no semicolon.
        const QStringList packet = ex.MakeFiles().split(QLatin1Char(';'));
        ASSERT_EQ(packet.size(), 2);
        EXPECT_EQ(QFileInfo(packet[0]).fileName(), QString::fromLatin1(c.File));
        EXPECT_EQ(QFileInfo(packet[1]).fileName(), QStringLiteral("header.txt"));
        const QByteArray table = Bytes(packet[0]);
        if (c.Type == 1 || c.Type == 2) {
            // The first byte of a DBF file tells its version; 0x03 is a plain table without a memo
            // file.
            EXPECT_EQ(uchar(table[0]), 0x03);
            const QStringList fields = DbfFields(packet[0]);
            ASSERT_EQ(fields.size(), 41);
            // The six long names shortened, the others kept.
            QStringList names;
            for (const QString& f : fields) names << f.section(u':', 0, 0);
            // A DBF field name holds at most ten characters. Cutting would not do, since
            // producercountry and producercountryname would both end as "producerco"; they become
            // PRODUCERC and PRODUCERCN instead. The name sroksertif has exactly ten letters and
            // stays. The comparison minds case, so the short names must be in capitals.
            for (const char* n : {"PRODUCERNM", "ANALIZENM", "DATEANALIZ", "PRODUCERCN", "PRODUCERC", "DATEPASSP", "sroksertif", "advprices"})
                EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
            EXPECT_TRUE(fields.contains(QStringLiteral("PRODUCERC:C3.0")));
            EXPECT_TRUE(fields.contains(QStringLiteral("nn:C10.0")));
            EXPECT_TRUE(fields.contains(QStringLiteral("advprices:C100.0")));
            // FoxPro floats "F", dBase 5 numbers "N"; widths 20.6, 11.0 and 6.0.
            EXPECT_TRUE(fields.contains(c.Type == 1 ? QStringLiteral("kol:F20.6") : QStringLiteral("kol:N20.6")));
            // The letter N holds for kart and nds in both DBF types; kol is the one whose letter
            // changes to F in type 1.
            EXPECT_TRUE(fields.contains(QStringLiteral("kart:N11.0")));
            EXPECT_TRUE(fields.contains(QStringLiteral("nds:N6.0")));
            TDbf t;
            t.TableName = packet[0];
            t.Open();
            EXPECT_EQ(t.RecordCount(), 2);
            t.First();
            EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Бинт; \"стерильный\""));
        } else if (c.Type == 0) {
            TParadoxTable t;
            t.TableName = packet[0];
            t.Open();
            EXPECT_EQ(t.RecordCount(), 2);
            // The long name survives here, unlike in the DBF, so the shortening belongs to the DBF
            // types and not to the row set.
            EXPECT_NE(t.FindField(QStringLiteral("producercountryname")), nullptr);
        } else if (c.Type == 5) {
            TClientDataSet x;
            x.LoadFromFile(packet[0]);
            EXPECT_EQ(x.RecordCount(), 2);
            EXPECT_NE(x.FindField(QStringLiteral("producercountryname")), nullptr);
        } else {
            // A title line and a line per row; ";" and quotes come back whole.
            TClientDataSet back;
            TStringList header;
            const QString zip = Out() + QStringLiteral("t.zip");
            // Types 3 and 4 both pass through here, so the zip of the former would still lie in
            // the folder when the latter is packed.
            QFile::remove(zip);
            // The import reader takes a zip, while this exporter runs with UseZip off, so the two
            // files are packed by hand before they are read back.
            ZipAdd(zip, packet.join(QLatin1Char(';')), QFileInfo(packet[0]).path());
            ReadOrvantaPackage(back, header, zip);
            EXPECT_EQ(back.RecordCount(), 2);
            EXPECT_EQ(back.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Бинт; \"стерильный\""));
        }
        // Types 1 and 2 both give naklad.dbf. With the file gone, the next pass cannot mistake a
        // leftover for its own output.
        QFile::remove(packet[0]);
    }
    // The header: the keys in order, in the ANSI code page, no "СЧЕТ-ФАКТУРА" for 0.
    const QString header = AnsiToString(Bytes(QDir(QFileInfo(ex.MakeFiles().section(u';', 1)).path()).filePath(QStringLiteral("header.txt"))));
    QStringList keys;
    // The empty piece behind the last line break is dropped. The key is the text up to the first
    // "=", so a further "=" inside a value does no harm.
    for (const QString& line : header.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) keys << line.section(u'=', 0, 0);
    EXPECT_EQ(keys, (QStringList{"ID", "КОНТРАГЕНТ №", "КОНТРАГЕНТ НАИМЕНОВАНИЕ", "КОНТРАГЕНТ АЛЬТ.КОД", "КОНТРАГЕНТ ДОП",
                                 "ГРУЗОПОЛУЧАТЕЛЬ №", "ГРУЗОПОЛУЧАТЕЛЬ НАИМЕНОВАНИЕ", "ГРУЗОПОЛУЧАТЕЛЬ АЛЬТ.КОД", "№",
                                 "КОД ДОКУМ.", "ДАТА", "Осн.", "Осн.ID", "Основание", "Основание ДОП", "Склад №",
                                 "Склад наименование", "Поставщик ДОП"}));
    EXPECT_TRUE(header.contains(QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ АЛЬТ.КОД=CL3\r\n")));
    // The header is written line by line without quoting, so the semicolon and the quotes stand in
    // it as they are.
    EXPECT_TRUE(header.contains(QStringLiteral("КОНТРАГЕНТ ДОП=доп; \"орг\"\r\n")));
    Exec(QStringLiteral("update out_invoices set number_fact = 'СФ-5' where id = %1").arg(id));
    // The changed number is seen only after the invoice is loaded again.
    ex.SetCurrentInvoice(id, false);
    const QString withFact = AnsiToString(Bytes(ex.MakeFiles().section(u';', 1)));
    // The optional key comes last, so its presence leaves the order of the other keys as checked
    // above.
    EXPECT_TRUE(withFact.endsWith(QStringLiteral("СЧЕТ-ФАКТУРА=СФ-5\r\n")));
    // Later tests use the same invoice, so both fields are emptied again.
    Exec(QStringLiteral("update out_invoices set number_fact = null, info_org = null where id = %1").arg(id));
}

TEST_F(NaklExportTest, ZipIntoTheFolderReadsBackByTheImport)
{
    const int64_t id = HospitalInvoice();
    TNaklOrvExporter ex(DB());
    ex.SetCurrentInvoice(id, false);
    ex.UseZip = true;
    ex.AddHeader = true;
    ex.SetOutputVariant(0);
    // The path is given in quotes and names two folders that do not exist yet. The zip is looked
    // for below without the quotes, so the export has to strip them and create the folders.
    ex.Dir = QLatin1Char('"') + Out() + QStringLiteral("in/sub\"");
    for (int type : {0, 1, 5}) {
        SCOPED_TRACE(type);
        ex.FileType = type;
        ex.DoExport();
        const QString zip = Out() + QStringLiteral("in/sub/%1_%2.zip").arg(Number(id)).arg(DateText(id));
        ASSERT_TRUE(QFileInfo::exists(zip));
        TZipStreamList items;
        ZipExtractAllSL(zip, nullptr, items);
        QStringList names;
        for (const auto& item : items) names << item->FFileName;
        names.sort();
        // Deflated (method 8) in the first local header.
        EXPECT_EQ(uchar(Bytes(zip)[8]), 8);
        // The zip has the same name in the three passes, so each must replace the former file. Had
        // the second pass added to it, naklad.db would show up beside naklad.dbf and header.txt.
        EXPECT_EQ(names, (QStringList{QStringLiteral("header.txt"), type == 0 ? QStringLiteral("naklad.db")
                                                                 : type == 1 ? QStringLiteral("naklad.dbf")
                                                                             : QStringLiteral("naklad.xml")}));
        TClientDataSet back;
        TStringList header;
        ReadOrvantaPackage(back, header, zip);
        ASSERT_EQ(back.RecordCount(), 3);
        // The header travels in the same zip and comes back as key and value pairs, with the
        // database id of the invoice under ID.
        EXPECT_EQ(header.Values(QStringLiteral("ID")), QString::number(id));
        ex.Rows().First();
        back.First();
        // The columns the import takes by name, field for field (a DBF's
        // short "PRODUCERCN" it does not know).
        for (const auto& [mine, theirs] : {std::pair{"name", "NAME"}, std::pair{"seria", "SERIA"}, std::pair{"barcode", "BARCODE"},
                                           std::pair{"article", "ARTICLE"}, std::pair{"producercountryname", "NAME_COUNTRY"}}) {
            // Wrapping the pointer in a QByteArray compares the text; a bare comparison with the
            // literal would compare addresses.
            if (type == 1 && QByteArray(mine) == "producercountryname") continue;
            TField* f = back.FindField(QString::fromLatin1(theirs));
            ASSERT_NE(f, nullptr) << theirs;
            // Text is trimmed on the side that was read, so the padding of a fixed-width DBF
            // column does not count as a difference.
            EXPECT_EQ(f->AsString().trimmed(), ex.Rows().FieldByName(QString::fromLatin1(mine))->AsString()) << theirs;
        }
        for (const auto& [mine, theirs] : {std::pair{"reestrcena", "PRICE_REGISTRY"}, std::pair{"nds", "NDS"}}) {
            TField* f = back.FindField(QString::fromLatin1(theirs));
            ASSERT_NE(f, nullptr) << theirs;
            // Prices and rates are compared as numbers, since formats may write the same value
            // with a different count of decimals.
            EXPECT_DOUBLE_EQ(f->AsFloat(), ex.Rows().FieldByName(QString::fromLatin1(mine))->AsFloat()) << theirs;
        }
    }
    // A target that cannot be written gives an error naming the file (a
    // folder in the way stands for a read-only one, which root would write).
    const QString blocked = Out() + QStringLiteral("blocked/");
    // This makes a folder with the very name of the zip and a folder x inside it. As it is not
    // empty, it can be neither overwritten as a file nor removed as an empty folder.
    QDir().mkpath(blocked + QStringLiteral("%1_%2.zip/x").arg(Number(id)).arg(DateText(id)));
    ex.Dir = blocked;
    try {
        ex.DoExport();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("%1_%2.zip").arg(Number(id)).arg(DateText(id)))) << e.Message().toStdString();
    }
}

TEST_F(NaklExportTest, RouteRefusalsAndMailErrorsKeepThePacket)
{
    TNaklOrvExporter ex(DB());
    ex.SetCurrentInvoice(HospitalInvoice(), false);
    // Gives the text of the refusal, or an empty string if the export went through, so each route
    // below is checked in one line.
    auto error = [&] {
        try {
            ex.DoExport();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    ex.SetOutputVariant(0);
    // A folder name of blanks counts as none.
    ex.Dir = QStringLiteral("  ");
    EXPECT_EQ(error(), QStringLiteral("Не указан каталог, куда сбрасывать"));
    // The value -1 means that no route is chosen; 0 is the folder, 1 is mail and 2 is the server.
    ex.SetOutputVariant(-1);
    EXPECT_EQ(ex.OutputVariant(), -1);
    EXPECT_EQ(error(), QStringLiteral("Не выбран способ доставки накладной"));
    ex.SetOutputVariant(1);
    const struct {
        const char* Address;
        const char* Error;
    } addresses[] = {{" ", "Необходимо указать адрес получателя"}, {"@shop.ru", "Адрес получателя имеет неверный формат"},
                     {"shop.ru", "Адрес получателя имеет неверный формат"}};
    for (const auto& a : addresses) {
        ex.Address = QString::fromUtf8(a.Address);
        EXPECT_EQ(error(), QString::fromUtf8(a.Error));
    }
    ex.Address = QStringLiteral("a@shop.ru");
    ex.CheckMail = [](TCustomIniFile*) { return false; };
    EXPECT_EQ(error(), QStringLiteral("Необходимо сначала указать параметры почты"));
    ex.SetOutputVariant(2);
    EXPECT_EQ(error(), QStringLiteral("Ошибка, сервер не подключен"));
    // A server that does not answer: declining the repetition keeps the packet.
    ex.SetOutputVariant(1);
    ex.CheckMail = [](TCustomIniFile*) { return true; };
    AppIniFile()->WriteString(QStringLiteral("internet"), QStringLiteral("SMTPHOST"), QStringLiteral("127.0.0.1"));
    // Port 1 on the local machine normally has no listener, so the connection fails quickly and no
    // mail leaves the computer.
    AppIniFile()->WriteInteger(QStringLiteral("internet"), QStringLiteral("SMTPPort"), 1);
    AppIniFile()->WriteString(QStringLiteral("internet"), QStringLiteral("SMTPAddress"), QStringLiteral("shop@shop.ru"));
    int asked = 0;
    ex.AskRepeatMail = [&](const QString& Text) {
        EXPECT_TRUE(Text.startsWith(QStringLiteral("Ошибка почты: ")));
        // The first failure makes asked 1 and answers true, so the sending is tried again. The
        // second makes it 2 and answers false, which ends the loop with two questions asked.
        return ++asked < 2;
    };
    const QString e = error();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(e.startsWith(QStringLiteral("Письмо не отправлено: "))) << e.toStdString();
    // The message ends with the path of the packet, and the part behind the marker is that path.
    // The file must still exist, so that the user can send it in some other way.
    const QString zip = e.section(QStringLiteral("Файлы пакета: "), 1);
    EXPECT_TRUE(zip.endsWith(QStringLiteral(".zip")));
    EXPECT_TRUE(QFileInfo::exists(zip));
}

TEST_F(NaklExportTest, OneCSumsInDecimalArithmetic)
{
    struct Case {
        double First, Itog, Kol;
        int Rate;
        double Prod, Wond, Nds, Summa;
    };
    // ProdCost is First with the tax put on top, while Itog already contains the tax. In the last
    // row 10.01 grows by 10 % to 11.011; 33.33 holds 33.33 * 10 / 110 = 3.03 of tax, which leaves
    // WondCost 30.3. Three pieces then give Nds 9.09 and Summa 99.99.
    const Case cases[] = {
        {100, 120, 2, 20, 120, 100, 40, 240},
        // Ties at the third decimal go to the even neighbour.
        {0.0125, 1, 1, 0, 0.012, 1, 0, 1},
        {0.0135, 1, 1, 0, 0.014, 1, 0, 1},
        // 10 % of 1.1 is 0.1 exactly, not 0.10000000000000009.
        {1, 1.1, 3, 10, 1.1, 1, 0.3, 3.3},
        {10.01, 33.33, 3, 10, 11.011, 30.3, 9.09, 99.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.First);
        const TNakl1CSums s = Nakl1CSums(c.First, c.Itog, c.Kol, c.Rate, rpNearest);
        // These are exact comparisons on purpose of the rule: each result must be the double
        // closest to its decimal value. For the fourth row 0.1 * 3 in plain doubles gives
        // 0.30000000000000004, which would not equal 0.3.
        EXPECT_EQ(s.ProdCost, c.Prod);
        EXPECT_EQ(s.WondCost, c.Wond);
        EXPECT_EQ(s.Nds, c.Nds);
        EXPECT_EQ(s.Summa, c.Summa);
    }
    // 0.00005 ties at the fourth decimal: even by rpNearest, up by rpUp.
    EXPECT_EQ(Nakl1CSums(0, 0.0001, 0.5, 0, rpNearest).Summa, 0.0);
    EXPECT_EQ(Nakl1CSums(0, 0.0001, 0.5, 0, rpUp).Summa, 0.0001);
}

TEST_F(NaklExportTest, OneCTableByNumber)
{
    const int64_t id = PointInvoice();
    TNakl1CExporter ex(DB());
    ex.UseZip = false;
    // The table is named after the document number alone, without the date; the header keeps its
    // fixed name.
    ex.UseNumberAsFilename = true;
    ex.SetCurrentInvoice(id, false);
    const QStringList packet = ex.MakeFiles().split(u';');
    ASSERT_EQ(packet.size(), 2);
    EXPECT_EQ(QFileInfo(packet[0]).fileName(), QStringLiteral("%1.dbf").arg(Number(id)));
    EXPECT_EQ(uchar(Bytes(packet[0])[0]), 0x03);
    const QStringList fields = DbfFields(packet[0]);
    EXPECT_EQ(fields.size(), 44);
    EXPECT_EQ(fields.first(), QStringLiteral("nomerdoc:C12.0"));
    EXPECT_TRUE(fields.contains(QStringLiteral("prodcost:F20.6")));
    // The name storage_nm has ten characters, the most a DBF field name can hold.
    EXPECT_TRUE(fields.contains(QStringLiteral("storage_nm:C100.0")));
    TDbf t;
    t.TableName = packet[0];
    t.Open();
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("agent2name"))->AsString(), QStringLiteral("МУП «Аптечный пункт Заречье»"));
    // The agent fields describe the buyer, CL1, and the agent2 fields the consignee, so both
    // organisations of one invoice appear in each row.
    EXPECT_EQ(t.FieldByName(QStringLiteral("agentcode"))->AsString(), QStringLiteral("CL1"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("id_doc"))->AsString(), QStringLiteral("ЗР-17"));
    // The storage has no short name: its name.
    EXPECT_EQ(t.FieldByName(QStringLiteral("storage_nm"))->AsString(), QStringLiteral("Аптека №1 — торговый зал"));
    // A batch without a passport date leaves nothing; the sums follow the row.
    const double cost = t.FieldByName(QStringLiteral("cost"))->AsFloat(), kol = t.FieldByName(QStringLiteral("kol"))->AsFloat();
    const int rate = t.FieldByName(QStringLiteral("procnds"))->AsInteger();
    // First may be 0 here because it enters ProdCost alone, which is not compared. The table of
    // cases above shows it: going from 0.0125 to 0.0135 changes no other sum.
    const TNakl1CSums s = Nakl1CSums(0, cost, kol, rate, rpDefault);
    EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("summa"))->AsFloat(), s.Summa);
    EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("nds"))->AsFloat(), s.Nds);
    EXPECT_TRUE(t.FieldByName(QStringLiteral("rasdat"))->IsNull());
    // The header without the three "ДОП" keys.
    const QString header = AnsiToString(Bytes(packet[1]));
    EXPECT_FALSE(header.contains(QStringLiteral("ДОП=")));
    EXPECT_TRUE(header.contains(QStringLiteral("ГРУЗОПОЛУЧАТЕЛЬ НАИМЕНОВАНИЕ=МУП")));
    // A short name of the storage wins.
    t.Close();
    Exec(QStringLiteral("update orgs set smallname = 'Склад-1' where code = 'ST1'"));
    ex.SetCurrentInvoice(id, false);
    // The document number is the same, so the file name is too; the first table was closed before
    // this export writes it again.
    const QString again = ex.MakeFiles().section(u';', 0, 0);
    TDbf t2;
    t2.TableName = again;
    t2.Open();
    EXPECT_EQ(t2.FieldByName(QStringLiteral("storage_nm"))->AsString(), QStringLiteral("Склад-1"));
    t2.Close();
    // Back to null, since the script test expects the full name of the storage.
    Exec(QStringLiteral("update orgs set smallname = null where code = 'ST1'"));
}

TEST_F(NaklExportTest, OrganisationSettingsAndTheImportVariant)
{
    const int64_t org = Id(QStringLiteral("select id from orgs where code = 'SUP3'"));
    TOrgExportParams p;
    p.Variant = 1;
    p.UseZip = true;
    p.CheckInMail = true;
    p.Dir = QStringLiteral("/x");
    WriteOrgExportParams(org, p);
    // Reads the raw stored text, past the reading functions. Names are kept in capitals in
    // orgs_adv, hence the conversion.
    auto adv = [&](const char* Name) {
        return One(QStringLiteral("select fvalue from orgs_adv where id_orgs = %1 and name = '%2'").arg(org).arg(QString::fromLatin1(Name).toUpper()))
            .ToString();
    };
    // The export settings store a true flag as "-1" and a false one as "0", unlike the import
    // settings below, which store words.
    EXPECT_EQ(adv("ExportInvoicesUseZip"), QStringLiteral("-1"));
    EXPECT_EQ(adv("ExportInvoicesCheckInDir"), QStringLiteral("0"));
    EXPECT_EQ(adv("ExportInvoicesVariant"), QStringLiteral("1"));
    const TOrgExportParams r = ReadOrgExportParams(org);
    EXPECT_EQ(r.Variant, 1);
    // AddHeader was never set on p and still comes back true, so true is its default.
    EXPECT_TRUE(r.UseZip && r.CheckInMail && !r.CheckInDir && r.AddHeader);
    EXPECT_EQ(r.Dir, QStringLiteral("/x"));
    // The import: "True"/"False"; the variant by its order.
    EXPECT_EQ(GetOrgImportInvoicesVariant(org), QString());
    // The first value is the variant's name and the second the script file; the two flags at the
    // end are OrvantaOrvanta and AutoImport.
    WriteOrgImportParams(org, {QString(), QString(), QString(), true, false});
    EXPECT_EQ(adv("ImportInvoicesOrvantaOrvanta"), QStringLiteral("True"));
    EXPECT_EQ(adv("ImportInvoicesAutoImport"), QStringLiteral("False"));
    EXPECT_EQ(GetOrgImportInvoicesVariant(org), QStringLiteral("CHECK_IMPORT_FROM_ORVANTA_TAG"));
    WriteOrgImportParams(org, {QStringLiteral("Протек"), QString(), QString(), true, false});
    EXPECT_EQ(GetOrgImportInvoicesVariant(org), QStringLiteral("Протек"));
    WriteOrgImportParams(org, {QStringLiteral("Протек"), QStringLiteral("imp.pas"), QString(), true, false});
    // The script file wins over the variant's name, the name wins over the OrvantaOrvanta flag,
    // and with none of them the answer is the empty string seen at the start.
    EXPECT_EQ(GetOrgImportInvoicesVariant(org), QStringLiteral("imp.pas"));
    // Lenient reading: "НЕТ" is false.
    Exec(QStringLiteral("update orgs_adv set fvalue = 'НЕТ' where id_orgs = %1 and name = 'IMPORTINVOICESORVANTAORVANTA'").arg(org));
    EXPECT_FALSE(ReadOrgImportParams(org).OrvantaOrvanta);
    WriteOrgRefusalParams(org, {QStringLiteral("ref.pas"), QStringLiteral("r@shop.ru")});
    EXPECT_EQ(ReadOrgRefusalParams(org).EMail, QStringLiteral("r@shop.ru"));

    // The dialog: reopening with the 1C variant shows the stored file-name
    // option; cancel stores nothing.
    p.UseNumberAsFilename = false;
    WriteOrgExportParams(org, p);
    {
        TFormParamsExportInvoices d(nullptr, org);
        d.Load(org);
        EXPECT_EQ(d.CBVariant->currentText(), QStringLiteral("Совместимый с 1С формат"));
        EXPECT_FALSE(d.CheckNumberAsName->isChecked());
        // The 1C variant has a fixed table format, so the choice of file type is locked.
        EXPECT_FALSE(d.CBFileType->isEnabled());
        // Entry 4 is the script variant: the script field opens and the folder option closes.
        d.CBVariant->setCurrentIndex(4);
        EXPECT_TRUE(d.EditScript->isEnabled());
        EXPECT_FALSE(d.CheckDir->isEnabled());
        // The handler must be in place before exec, which does not return until the dialog is
        // closed.
        OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        d.exec();
    }
    // The list stood on the script entry when the dialog was rejected, so an unchanged 1 shows
    // that nothing was written.
    EXPECT_EQ(ReadOrgExportParams(org).Variant, 1);
    {
        TFormParamsExportInvoices d(nullptr, org);
        OnNextModal([](QWidget* w) {
            auto* dlg = static_cast<TFormParamsExportInvoices*>(w);
            dlg->CBVariant->setCurrentIndex(3);
            dlg->BtnOk->click();
        });
        d.exec();
    }
    // Entry 3 is stored as 2: the list position is one above the stored variant, which makes entry
    // 4 the script variant 3.
    EXPECT_EQ(ReadOrgExportParams(org).Variant, 2);
}

TEST_F(NaklExportTest, BatchExportByTheOrganisationsSettings)
{
    const QString dir = Out() + QStringLiteral("batch");
    // There is no filter by organisation, so each folder setting that exists now points into this
    // test's own folder.
    Exec(QStringLiteral("update orgs_adv set fvalue = '%1' where name = 'EXPORTINVOICESDIR'").arg(dir));
    const int64_t hospital = HospitalInvoice(), point = PointInvoice();
    EXPECT_EQ(ExportOutInvoicesByOrgParams({}), QStringLiteral("Не указаны накладные, которые надо экспортировать"));
    EXPECT_EQ(ExportOutInvoicesByOrgParams({hospital, point}), QString());
    QStringList files = QDir(dir).entryList(QDir::Files);
    // The point's invoice follows the settings of its consignee: a table named by number with the
    // header beside it, not zipped. The hospital's invoice has no consignee and goes out as a zip
    // by the buyer's settings. Both lists are sorted, so the order of the folder listing does not
    // matter.
    QStringList expected{QStringLiteral("%1.dbf").arg(Number(point)), QStringLiteral("%1_%2.zip").arg(Number(hospital)).arg(DateText(hospital)),
                         QStringLiteral("header.txt")};
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
    // A consignee without a variant leaves the buyer's; the missing ones are
    // reported, the run goes on.
    const int64_t cash = Id(QStringLiteral("select first 1 id from out_invoices where id_orgs = (select id from orgs where code = 'CC1')"));
    const int64_t cl2 = Id(QStringLiteral("select id from orgs where code = 'CL3'"));
    // The variable holds the id of CL3, the consignee of the point's invoice. With -1 it has no
    // variant of its own, so the export turns to the buyer CL1 and its zip.
    Exec(QStringLiteral("update orgs_adv set fvalue = '-1' where id_orgs = %1 and name = 'EXPORTINVOICESVARIANT'").arg(cl2));
    // The files of the first run are removed, so the check below can only see what this run
    // writes.
    QDir(dir).removeRecursively();
    const int64_t cc1 = Id(QStringLiteral("select id from orgs where code = 'CC1'"));
    const QString errors = ExportOutInvoicesByOrgParams({point, 999999, cash});
    // Error lines are joined by a carriage return in the order of the invoices. The point's
    // invoice adds no line, and an organisation without a variant is named by id and name.
    EXPECT_EQ(errors, QStringLiteral("Не найдена накладная под кодом 999999\rНе прописано вариантов для организации %1 (Иванова Мария Петровна)").arg(cc1));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/%1_%2.zip").arg(Number(point)).arg(DateText(point))));
    TOrgExportParams orvex;
    orvex.Variant = 0;
    WriteOrgExportParams(cc1, orvex);
    // The Orvex variant is skipped without a line, beside an invoice that is
    // sent.
    QDir(dir).removeRecursively();
    EXPECT_EQ(ExportOutInvoicesByOrgParams({cash, point}), QString());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("%1_%2.zip").arg(Number(point)).arg(DateText(point))});
    // A script named outside the scripts folders is refused.
    TOrgExportParams script;
    script.Variant = 3;
    script.Script = QStringLiteral("/etc/passwd");
    WriteOrgExportParams(cc1, script);
    // The line names the invoice by its database id, not by its printed number.
    EXPECT_EQ(ExportOutInvoicesByOrgParams({cash}),
              QStringLiteral("Накладная %1: Скрипт должен находиться в папке скриптов: /etc/passwd").arg(cash));
    // An error of one invoice's export is its line: a folder that is a file.
    QFile blocker(Out() + QStringLiteral("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below an ordinary file cannot be created, whatever rights the user has.
    Exec(QStringLiteral("update orgs_adv set fvalue = '%1' where name = 'EXPORTINVOICESDIR'").arg(blocker.fileName() + QStringLiteral("/x")));
    const QString blocked = ExportOutInvoicesByOrgParams({hospital, point});
    // One line for each of the two invoices shows that the first failure did not end the run.
    EXPECT_EQ(blocked.count(QStringLiteral("Накладная ")), 2) << blocked.toStdString();
    // CL3 gets its 1C variant back, and CC1 loses its settings, as it had no variant before this
    // test.
    Exec(QStringLiteral("update orgs_adv set fvalue = '1' where id_orgs = %1 and name = 'EXPORTINVOICESVARIANT'").arg(cl2));
    Exec(QStringLiteral("delete from orgs_adv where id_orgs = %1").arg(cc1));
}

TEST_F(NaklExportTest, ExportScriptGetsTheInvoiceVariables)
{
    // The scripts below are given by bare file name and are looked up in this folder.
    SetScriptSearchPath(Out());
    // The lambda returns nothing, as ASSERT_TRUE needs inside a function.
    auto write = [&](const char* Name, const QString& Text) {
        QFile f(Out() + QString::fromLatin1(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text.toUtf8());
    };
    // The checks run inside the script: a wrong variable or row raises an exception with a word
    // naming it. An empty result from the call below therefore means that the buyer, consignee,
    // document code, reason, storage and rows were all as expected.
    write("exp.pas", QStringLiteral(
                         "begin\n"
                         "  if exportAgentCODE <> 'CL1' then RaiseException('agent ' + exportAgentCODE);\n"
                         "  if exportAgent2Name <> 'МУП «Аптечный пункт Заречье»' then RaiseException('agent2');\n"
                         "  if ExportNakladID_DOC <> 'ЗР-17' then RaiseException('doc');\n"
                         "  if ExportNakladOsnovCODE <> 'OUT' then RaiseException('reason');\n"
                         "  if ExportSkladName <> 'Аптека №1 — торговый зал' then RaiseException('storage');\n"
                         "  if Dataset.RecordCount <> 2 then RaiseException('rows');\n"
                         "  if Dataset.FieldByName('kol').AsFloat <> 2 then RaiseException('kol');\n"
                         "  VarNeedReopen := True;\n"
                         "end."));
    write("bad.pas", QStringLiteral("begin x := ; end."));
    bool reopen = false;
    EXPECT_EQ(ExportOutInvoicesScript(PointInvoice(), QStringLiteral("exp.pas"), QString(), nullptr, reopen), QString());
    // It started as false, so true can only come from the script setting VarNeedReopen in its last
    // statement.
    EXPECT_TRUE(reopen);
    EXPECT_EQ(ExportOutInvoicesScript(999999, QStringLiteral("exp.pas"), QString(), nullptr, reopen),
              QStringLiteral("Не найден расходный документ с ID =999999"));
    // A script that does not compile is reported through the returned text, not by an exception.
    EXPECT_FALSE(ExportOutInvoicesScript(PointInvoice(), QStringLiteral("bad.pas"), QString(), nullptr, reopen).isEmpty());
    // In the batch, a script that does not compile is that invoice's line; the next goes on.
    const int64_t cc1 = Id(QStringLiteral("select id from orgs where code = 'CC1'"));
    const int64_t cash = Id(QStringLiteral("select first 1 id from out_invoices where id_orgs = %1").arg(cc1));
    TOrgExportParams p;
    p.Variant = 3;
    p.Script = QStringLiteral("bad.pas");
    WriteOrgExportParams(cc1, p);
    // A folder not used before, so the count of files at the end covers this run alone.
    const QString dir = Out() + QStringLiteral("after");
    Exec(QStringLiteral("update orgs_adv set fvalue = '%1' where name = 'EXPORTINVOICESDIR'").arg(dir));
    // The failing invoice stands first, so the file of the hospital's invoice proves that the run
    // went on after it.
    const QString errors = ExportOutInvoicesByOrgParams({cash, HospitalInvoice()});
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Накладная %1: ").arg(cash))) << errors.toStdString();
    // Lines are parted by a carriage return, so its absence means that exactly one error was
    // reported.
    EXPECT_FALSE(errors.contains(u'\r'));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);
    Exec(QStringLiteral("delete from orgs_adv where id_orgs = %1").arg(cc1));
}
