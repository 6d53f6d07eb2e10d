#pragma once
// Demo data for a new shop database: a small, realistic pharmacy (storages,
// organisations, users and groups with rights, document reasons, goods groups,
// goods with barcodes, batches with balances and prices, a few incoming and
// outgoing documents), and a scale mode for benchmarks.
#include <QString>
#include <functional>

class TFbDatabase;

struct TDemoCounts {
    int Goods = 0;
    int Batches = 0;
    int InInvoices = 0;
    int OutInvoices = 0;
    int OutRows = 0;
};

// Fills a database made from the schema scripts with the small shop and
// applies the balance queue, so that registers and prices are current.
TDemoCounts FillDemoShop(TFbDatabase* db);
// The whole demo shop as orv_demo makes it: the shop and every later part in
// their order (the import register when the program's part that makes it is
// linked), the balance queue applied; its counts.
TDemoCounts FillWholeDemo(TFbDatabase* db);
// Adds the marked goods with their marks (a medicine, a bottled water of a
// GIS MT group), a discount barcode "2990000000071", a coupon and the bank
// card payment barcode "2990000000026" to the small shop, and marks 201 to
// 203 of the medicine to the buffer of marks scanned ahead.
void FillDemoMarks(TFbDatabase* db);
// Three incoming requests (from a clinic and a buyer) with their rows and an
// additional value, none of them sent yet.
void FillDemoIncomingRequests(TFbDatabase* db);
// The GTIN of marked demo goods 0 (the medicine) or 1 (the water), and its
// mark Number (1 to 5), with or without the tail after the serial.
QString DemoMarkGtin(int Goods);
// The transport box (SSCC) in which three of the medicine's five packs came.
QString DemoMarkSscc();
QString DemoMark(int Goods, int Number, bool WithTail);
// Marks that arrive with later documents: the back store ("ST2") gathers
// marks automatically; three packs of the marked medicine reach it from the
// supplier without marks and move on to the trading floor, the move's
// sending side listing their marks (DemoMark 6 to 8) and its receiving side
// none; and the wholesale sale gets two packs of the medicine without marks.
void FillDemoLaterMarks(TFbDatabase* db);
// The wholesale sale to the hospital also ships three bottles of the marked
// water (DemoMark 1 to 3 of goods 1), whose marks the GIS MT check of the
// invoice asks about. After FillDemoLaterMarks.
void FillDemoSaleWaterMarks(TFbDatabase* db);
// A sale of one marked pack of the medicine (DemoMark 41) to a feldsher
// station ("CL2") whose place of activity is not registered in MDLP. After
// FillDemoMarks.
void FillDemoOutMarksUnregistered(TFbDatabase* db);
// The rules the demo pharmacy keeps in its shared settings: negative stock
// forbidden ("CannotMinusOstat"). The test shops keep the defaults.
void FillDemoPharmacyRules(TFbDatabase* db);
// The set-based fill of an inventory's sheet rows (parameters ID_INVENTORIES,
// ID_STORAGE): every batch of the storage with a current book balance, its
// counted balance the book one. The demo sheet is made with it, and the
// inventory benchmark measures its generation against it.
QString InventoryRowsInsertSelectSQL();
// The demo inventory "ИНВ-демо" of the sales floor with its rows, a few of
// them counted short or over, the marked batches with their marks uncounted.
void FillDemoInventory(TFbDatabase* db);
// Requests to suppliers: "ЗАО «Катрен»" (SUP2) sends them through
// "scripts\\preq_export.pas" with the PDF variant "Основной" of "Заявка" and
// has a price list "КАТ-2026" (two rows, one more removed); one request of
// it is being edited (rows typed by hand), one was sent yesterday from the
// price list; one of "ООО «Протек»", which has no address, is ready.
void FillDemoPReqs(TFbDatabase* db);
// The club: two ranks, three contact types, two managers, two performers (one
// a curator), six members (9721 with a photo, 9723 born on 29 February, 9725
// without a manager) with the remembered lists of the member card, two
// service types and three services with their weekly templates.
void FillDemoClub(TFbDatabase* db);
// The club's service events of its generating templates from four weeks
// before today to this Sunday, and two visits (one past midnight) with the
// events their members took part in; after FillDemoClub.
void FillDemoServiceJournal(TFbDatabase* db);
// The first supplier reports internet-order statuses through the stub script
// "epreq_demo.pas"; three of its deliveries carry buyers' orders.
void FillDemoEPreq(TFbDatabase* db);
// Stores the demo scripts in the file catalogue: "scripts\virtual_register.pas"
// (the virtual register) and "scripts\demo\stdclasses.pas" (the standard classes).
void StoreDemoScripts(TFbDatabase* db);
// A file of the catalogue as it is stored (packed kind 0 none, 2 zlib) with its unpacked size.
void StoreDemoCatalogueFile(TFbDatabase* db, const QString& Name, const QByteArray& Stored, int PackedType, int64_t Size);
// The Excel variant of the organisations list (DemoXlsTemplates.cpp).
void StoreDemoExcelTemplates(TFbDatabase* db);
// The FastReport variant of the organisations list (DemoFR3Templates.cpp).
void StoreDemoFastReportTemplates(TFbDatabase* db);
// The price list of the demo supplier "ООО «Протек»" (SUP1): its header, the
// tab-separated and Excel files and the organisations' script "ЗАГРУЗИТЬ
// ПРАЙС-ЛИСТ" that loads it. Part of FillDemoShop.
void StoreDemoPriceList(TFbDatabase* db);
// Price lists loaded by the header's setting (DemoPriceList.cpp): the map
// variant "Протек -(база)", Пульс's loading script and the organisations'
// scripts that load and register. Part of FillDemoShop, after the above.
void StoreDemoPriceMaps(TFbDatabase* db);

// The MDLP journals as the journal loads leave them: twelve incoming
// notifications (the newest 601 not processed) and four outgoing documents
// with their tickets (the newest unanswered), and the exchange records of
// the marked medicine's first pack. After FillDemoMarks.
void FillDemoMdlpJournals(TFbDatabase* db);
// A fresh delivery of the marked medicine with packs in every exchange state
// (waiting, request sent, refused, the supplier's request) and the packs of
// the transport box marked as extracted. After FillDemoLaterMarks.
void FillDemoInMarkStatuses(TFbDatabase* db);
// The back store's receipt of the medicine's packs DemoMark 31 to 33, which
// the service knows in the transport box DemoBackStoreSscc() (a box that no
// invoice of the shop lists), so that the own MDLP
// registry of the demo pharmacy (two boxes of three packs, one on each place
// of activity) finds every pack in the shop's invoices.
QString DemoBackStoreSscc();
void FillDemoOwnRegistry(TFbDatabase* db);
// A regulator's letter rejecting two series: the "Но-шпа" batch ("NS5521")
// and goods the shop lacks.
void FillDemoQualityLetter(TFbDatabase* db);
// The hospital's contract goods list, prices from contracts' goods lists on and a payment to join. After FillDemoShop.
void FillDemoContractGoods(TFbDatabase* db);
// The "Но-шпа" series registered to its goods, a second code of the same
// medicine "Дротаверин табл. 40мг №24" and the shared list of actions.
void FillDemoBadSeriesWork(TFbDatabase* db);

// The register of imported invoices of the demo shop: defined by the
// incoming invoices' demo step (docs_in/demo) when the builder links it,
// absent (null) otherwise.
void FillDemoImportRegister(TFbDatabase* db) __attribute__((weak));

// The invoice export of the demo shop: the hospital's and a new consignee's
// export variants, and a second wholesale invoice for that consignee.
void FillDemoInvoiceExport(TFbDatabase* db);
// The hospital's settlements for its money card.
void FillDemoMoneyCard(TFbDatabase* db);
// Two payments of the hospital whose joins disagree with them (one joined to
// a club member's contract, one joined short), for the check of joins.
void FillDemoCheckPay(TFbDatabase* db);
// The small shop with the club and the hospital's settlements, the payments
// whose joins disagree among them: the fills the club's money windows show,
// in their order (shop, club, contract goods, invoice export, money card,
// the joins to check).
void FillDemoClubPayments(TFbDatabase* db);
// The folder the demo's invoice export writes to.
QString DemoInvoiceExportFolder();
// The trade point 1 on the older Paradox program (STID row with IS_OLD 1,
// owning "Аптека №1 — склад"), the packet prefix "orv_bde_" and the script
// "scripts\\demo\\bde_packet.pas" that makes its packet into DemoBdePacketFolder().
void FillDemoTradePoint(TFbDatabase* db);
QString DemoBdePacketFolder();

// How FillScaleData writes: Bulk in large transactions with the derived
// columns and the registers computed by the load; Reference a document at a time
// through the triggers and the balance queue, as the program writes (slow;
// the yardstick of Bulk in the tests).
enum class TScaleLoad { Bulk, Reference };

// Adds benchmark volume on top of the small shop: goods = 100000 * factor,
// batches (incoming rows with their cards, 100 to an invoice) = 1000000 *
// factor and sales (till receipts of 100 rows) = 10000000 * factor, with
// registers as the balance queue leaves them. Progress lines (with the
// seconds since the start) go to onProgress. The bulk load runs its streams
// on up to `jobs` attachments at once (new ones with db's parameters); it
// needs db to be the database's only attachment while it switches triggers,
// indexes and keys off and on.
TDemoCounts FillScaleData(TFbDatabase* db, double factor,
                          const std::function<void(const char*)>& onProgress = {},
                          TScaleLoad load = TScaleLoad::Bulk, int jobs = 1);

// The scale shop of the benchmarks, logged on as SYSDBA with the password in
// ISC_PASSWORD. With an empty Path: a new database in
// Folder (at the path in ORV_BENCH_KEEP_DB when that is set, to keep it)
// from the schema, the demo shop and the scale volume times Factor, its
// counts printed; otherwise the database at Path is opened. Path becomes the
// file used. With Statistics the index statistics are refreshed, as the data
// module does in a shop in use (a freshly filled database has none, and its
// plans would scan).
void OpenScaleDatabase(TFbDatabase* db, QString& Path, const QString& Folder, double Factor, bool Statistics);

// The EAN-13 check digit of the first twelve digits.
int Ean13CheckDigit(const char* twelveDigits);
