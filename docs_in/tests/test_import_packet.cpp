// Reading suppliers' packets into the import row set, the value conversion
// shared by the readers, the marks text and the document total.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/StringList.h"
#include "docs_in/ImportInvoice.h"
#include "docs_in/ImportPacket.h"
#include "docs_in/ImportRowSet.h"
#include "docs_in/tests/ImportTestUtil.h"
#include "core/tests/ArchiveBombs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Unpacking folders left in the temporary folder.
QStringList PacketFolders()
{
    // Folders are found by their name pattern in whatever QDir::tempPath() gives at the moment of
    // the call. Tests take the list before and after reading and compare the two, so folders that
    // were already there do not matter.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvpack_*")}, QDir::Dirs);
}

}  // namespace

TEST(ImportPacket, DbfPacketFillsRowsAndTurnsSenderIdsIntoCodes)
{
    TClientDataSet rows;
    TStringList header;
    ReadOrvantaPackage(rows, header, Fixture("packet_dbf.zip"));
    // An assertion that stops the test, because the checks below move through the rows and read
    // their fields.
    ASSERT_EQ(rows.RecordCount(), 2);
    // The sender's id becomes a code; the id key itself is gone.
    EXPECT_EQ(header.Values(ImportHeaderKey::AgentCode), QStringLiteral("77"));
    EXPECT_EQ(header.IndexOfName(ImportHeaderKey::Agent), -1);
    EXPECT_EQ(header.Values(ImportHeaderKey::SupplierCode), QStringLiteral("5"));
    EXPECT_EQ(header.Values(ImportHeaderKey::SupplierName), QStringLiteral("ООО «Пульс»"));
    EXPECT_EQ(header.Values(ImportHeaderKey::Number), QStringLiteral("ПН-1024"));

    rows.First();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Аспирин таб. 500мг №10"));
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("PRICE"))->AsFloat(), 120.5);
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("QUANTITY"))->AsFloat(), 2);
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("PRICE_REGISTRY"))->AsFloat(), 99.99);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NDS"))->AsInteger(), 10);  // PROCNDS wins over NDS
    EXPECT_EQ(rows.FieldByName(QStringLiteral("ISOSU"))->AsInteger(), 1);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("SHELF_LIFE"))->AsDateTime(), EncodeDate(2027, 5, 1));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("BARCODE"))->AsString(), QStringLiteral("4601234567890"));
    rows.Next();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Йод р-р 5% 10мл"));
    // A date the packet does not give must stay null rather than become some default day.
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("SHELF_LIFE"))->IsNull());

    // 120.50 × 2 from the price, then the row's own sum 100.01.
    EXPECT_EQ(ImportedInvoiceTotal(rows), Currency::FromRaw(3410100));
}

TEST(ImportPacket, EntryNamedInDos866DoesNotStopThePacket)
{
    TClientDataSet rows;
    TStringList header;
    ReadOrvantaPackage(rows, header, Fixture("packet_cp866_name.zip"));
    // The row count is enough here: both rows must arrive although the name of the entry is not in
    // UTF-8.
    EXPECT_EQ(rows.RecordCount(), 2);
}

TEST(ImportPacket, TextPacketReadsCommasAndUtf8Header)
{
    TClientDataSet rows;
    TStringList header;
    ReadOrvantaPackage(rows, header, Fixture("packet_txt.zip"));
    ASSERT_EQ(rows.RecordCount(), 1);
    EXPECT_EQ(header.Values(ImportHeaderKey::ConsigneeCode), QStringLiteral("S-1"));  // the code given stays
    // The id key is removed even when the packet already gives a code, so later steps find only
    // the code.
    EXPECT_EQ(header.IndexOfName(ImportHeaderKey::Consignee), -1);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Бинт стерильный 7х14"));
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("PERCENT_FIRST"))->AsFloat(), 12.5);
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("QUANTITY_REFUSED"))->AsFloat(), 1.5);
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("ADV_PRICE_IN2"))->AsFloat(), 3.2);
    EXPECT_EQ(ImportedInvoiceTotal(rows), Currency::FromInt(50));
}

// Runs each broken packet through the reader and checks two things: that the message tells the
// user what was wrong, and that no unpacking folder or stray file remains after the failure.
TEST(ImportPacket, BadPacketsFailCleanlyAndLeaveNothingBehind)
{
    // A temporary folder of its own: other test programs unpack their
    // packets in the shared one meanwhile.
    QTemporaryDir own;
    // Points TMPDIR at the test's own folder for as long as the object lives. Old is initialised
    // before the constructor body runs, so it holds the earlier value. The object is declared
    // after the folder and so destroyed before it, which restores the variable while the folder
    // still exists.
    struct TmpDir {
        QByteArray Old = qgetenv("TMPDIR");
        explicit TmpDir(const QString& Path) { qputenv("TMPDIR", Path.toLocal8Bit()); }
        // A null value means the variable was not set at all, so it is removed again; setting it
        // to an empty text would be a different state.
        ~TmpDir() { Old.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", Old); }
    } tmp(own.path());
    // Must come after TMPDIR is switched, or the list would be taken from the shared folder and
    // not match the one at the end.
    const QStringList before = PacketFolders();
    const QString prefix = QStringLiteral("Импорт накладной из файла формата Orvanta-Orvanta: ");
    // Expected is only a part of the message. Some cases fix the wording after the common prefix;
    // for the others it is enough that the message names the packet or the broken table.
    struct Case {
        const char* File;
        QString Expected;
    } cases[] = {
        {"packet_no_header.zip", prefix + QStringLiteral(" Не могу найти данные в указаном пакете")},
        {"packet_hostile.zip", QStringLiteral("packet_hostile.zip")},
        {"packet_absolute.zip", QStringLiteral("packet_absolute.zip")},
        {"packet_truncated_dbf.zip", QStringLiteral("naklad.dbf")},
        {"packet_not_zip.zip", QStringLiteral("packet_not_zip.zip")},
        {"no_such_packet.zip", prefix + QStringLiteral("файл ")},
    };
    for (const Case& c : cases) {
        TClientDataSet rows;
        TStringList header;
        const QString msg = Message([&] { ReadOrvantaPackage(rows, header, Fixture(c.File)); });
        // Message() gives an empty text when the call does not fail, and that contains none of the
        // expected parts, so a packet accepted by mistake fails here too.
        EXPECT_TRUE(msg.contains(c.Expected)) << c.File << ": " << msg.toStdString();
    }
    // With no file name there is nothing variable in the message, so it is compared whole.
    EXPECT_EQ(Message([] {
                  TClientDataSet rows;
                  TStringList header;
                  ReadOrvantaPackage(rows, header, QString());
              }),
              prefix + QStringLiteral("не указан файл"));
    EXPECT_EQ(PacketFolders(), before);
    // An entry must not land outside its unpacking folder. The first path is the folder TMPDIR now
    // points to, the second the fixed /tmp, which an absolute entry name could reach whatever
    // TMPDIR says.
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped.txt")));
}

// SetImportValue returns whether it stored the value. One that does not fit the column is refused
// without an exception, and the field of the new row stays null.
TEST(ImportRowSet, ValuesConvertByColumnTypeAndBadOnesAreSkipped)
{
    TClientDataSet rows;
    CreateImportRowSet(rows);
    rows.Append();
    // "1 234,56 руб." loses its space and its unit and reads the comma as the decimal point,
    // giving 1234.56. "1,5" for a whole-number column is refused, not cut down to 1.
    struct Case {
        const char* Column;
        Variant Value;
        bool Stored;
        Variant Expected;
    } cases[] = {
        {"PRICE", Variant(QStringLiteral("1 234,56 руб.")), true, Variant(1234.56)},
        {"QUANTITY", Variant(QStringLiteral("abc")), false, Variant::Null()},
        {"PLACE_CAP", Variant(QStringLiteral(" 12 ")), true, Variant(12)},
        {"PLACE_CAP1", Variant(QStringLiteral("1,5")), false, Variant::Null()},
        {"ISMARKING", Variant(true), true, Variant(1)},
        {"DATE_DOC", Variant(QStringLiteral("05.06.2026")), true, Variant::FromDateTime(EncodeDate(2026, 6, 5))},
        {"SHELF_LIFE", Variant(QStringLiteral("никогда")), false, Variant::Null()},
        {"SERIA", Variant(42), true, Variant(QStringLiteral("42"))},
        {"NAME", Variant::Null(), false, Variant::Null()},
    };
    for (const Case& c : cases) {
        TField* f = rows.FieldByName(QString::fromLatin1(c.Column));
        EXPECT_EQ(SetImportValue(f, c.Value), c.Stored) << c.Column;
        // A null is checked by itself, since as text it could pass for an empty string. The other
        // values are compared as text, which lets one check serve numbers, dates and strings.
        if (c.Expected.IsNull())
            EXPECT_TRUE(f->IsNull()) << c.Column;
        else
            EXPECT_EQ(f->AsString(), c.Expected.ToString()) << c.Column;
    }
}

TEST(ImportRowSet, MarksTextGivesCodesUnitsAndBoxes)
{
    const QString gs = QString(QChar(29));
    // A GS1 code: 01 with the 14 digits 04601234567893, then 21 with the serial 5ABCDEFGHIJKL,
    // then character 29, which ends the serial, and 93 with its own value.
    const QString med = QStringLiteral("0104601234567893215ABCDEFGHIJKL") + gs + QStringLiteral("93abcd");
    // Mixes both kinds of line end, a blank line, spaces around the parts and a last line with no
    // end.
    const QString text = QStringLiteral("CODE1<DELIM> sgtin: 04601234567893SER1 <DELIM>SSCC:146012345678901234\r\n") +
                         QStringLiteral("\r\n00146012345678901234\n") + med;
    const std::vector<TImportMark> marks = ParseImportMarks(text);
    // Three marks from four lines: the blank one gives none. The assertion stops the test before
    // the indexes below could run past the end.
    ASSERT_EQ(marks.size(), 3u);
    // The parts between the delimiters are the code, the unit and the box; the "sgtin:" and
    // "SSCC:" labels and the spaces are taken off.
    EXPECT_EQ(marks[0], (TImportMark{QStringLiteral("CODE1"), QStringLiteral("04601234567893SER1"),
                                     QStringLiteral("146012345678901234")}));
    // A lone code of 00 and 18 digits is a box: the whole text stays as the code, and the digits
    // after 00 become the box number.
    EXPECT_EQ(marks[1], (TImportMark{QStringLiteral("00146012345678901234"), QString(), QStringLiteral("146012345678901234")}));
    // The unit is built from the code, the 14 digits followed by the serial, without 01, 21 and
    // the part after character 29.
    EXPECT_EQ(marks[2], (TImportMark{med, QStringLiteral("046012345678935ABCDEFGHIJKL"), QString()}));
}

TEST(ImportRowSet, TotalTakesFirstNonZeroSumRoundedAtEachRow)
{
    TClientDataSet rows;
    CreateImportRowSet(rows);
    // summary; price × quantity; summary without VAT; price without VAT × quantity; nothing.
    auto row = [&](double summary, double price, double qty, double summaryWo, double priceWo) {
        rows.Append();
        rows.FieldByName(QStringLiteral("SUMMARY"))->SetAsFloat(summary);
        rows.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(price);
        rows.FieldByName(QStringLiteral("QUANTITY"))->SetAsFloat(qty);
        rows.FieldByName(QStringLiteral("SUMMARY_WO_NDS"))->SetAsFloat(summaryWo);
        rows.FieldByName(QStringLiteral("PRICE_WO_NDS"))->SetAsFloat(priceWo);
        rows.Post();
    };
    // Each row rounds to one ten-thousandth before it is added: four of them
    // make 4, where rounding the plain sum once would give 2.
    row(0.00006, 1, 1, 0, 0);
    // Price × quantity is 0.0001 × 0.6 = 0.00006, which rounds to 0.0001. It comes before the sum
    // without VAT, so the 5 must not be used.
    row(0, 0.0001, 0.6, 5, 0);
    row(0, 0, 2, 0.00006, 0);
    row(0, 0, 0.6, 0, 0.0001);
    row(0, 0, 0, 0, 0);
    row(1234.5, 0, 0, 0, 0);
    // 1234.5 is 12345000 ten-thousandths, the four small rows add one each, and the row of zeros
    // adds nothing.
    EXPECT_EQ(ImportedInvoiceTotal(rows), Currency::FromRaw(4 + 12345000));
}

// The archive bombs offered as invoice packets (a zip of 2 GB of zeros, an
// .xlsx whose sheet is 2 GB of blanks, a 7z of zeros): refused with the
// packet named, nothing left in the temporary folder, memory bounded.
TEST(ImportPacket, ArchiveBombsAreRefusedWithBoundedMemory)
{
    QTemporaryDir own;
    bombs::Set b;
    // Without the archives the cases below would have no files to offer, so the test stops here.
    ASSERT_TRUE(bombs::MakeSet(own.path(), b));
    const QStringList before = PacketFolders();
    // The 7z is expected to be refused for its type, the other two with the texts the bomb helpers
    // give for their kind.
    const std::pair<QString, QString> cases[] = {
        {b.Zip, bombs::ZipRefusal(b.Zip)},
        {b.Xlsx, bombs::XlsxRefusal(b.Xlsx)},
        {b.SevenZip, QStringLiteral("ошибка чтения архива %1: Неизвестный тип архива").arg(b.SevenZip)},
    };
    for (const auto& [file, expected] : cases) {
        TClientDataSet rows;
        TStringList header;
        bombs::ExpectRefused("invoice import", file, [&] { ReadOrvantaPackage(rows, header, file); }, expected);
    }
    EXPECT_EQ(PacketFolders(), before);
}
