/*
 * Holds the receipt being put together at the till: its rows live in the in-memory dataset TaThis,
 * whose events carry the rules. OpenNaklad comes first, since it restores or creates the rows. A
 * quantity goes through SetQuantity, beforePost applies the sale rules and updates the quantity
 * book FQuantities, and afterPost refreshes the sums and hands the rows to a background writer of
 * the session file. The counters FDisableBeforePost and FDisableChangeKol switch parts of this off
 * while the model itself changes rows. Row lookups share the read transaction from readTr.
 */
#include "cash/CashModel.h"
#include "cash/CashRowFacts.h"
#include "cash/CashSave.h"

#include "core/UserErrors.h"
#include "core/CommandLine.h"
#include "core/DataFolder.h"
#include "db/DbVars.h"
#include "core/ErrorHandler.h"
#include "core/FileError.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/FormatSettings.h"
#include "core/LogFile.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/RussianText.h"
#include "datamodule/Balances.h"
#include "datamodule/Discounts.h"
#include "datamodule/DocReasons.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Marks.h"
#include "datamodule/OrgLookups.h"
#include "datamodule/Pricing.h"
#include "datamodule/Vat.h"
#include "db/FbClient.h"
#include "goods/CardsQuery.h"
#include "goods/PickerRules.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <cerrno>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QHash>
#include <QSaveFile>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include "cash/CashHelpers.h"

namespace {
// Writes the session files in a thread of its own. The rows become a data
// packet at once; writing it beside the file, flushing it to disk and
// putting it in place one step follows while the cashier scans on, so a
// crash never leaves half a file nor a moment without one. A newer packet
// of a file replaces one not written yet. One writer serves every receipt of
// the program, so that waiting for it covers every window's file.
class TSessionWriter {
public:
    // Built at the first use and destroyed at program exit, where the destructor writes out what
    // is still queued.
    static TSessionWriter& Instance()
    {
        static TSessionWriter w;
        return w;
    }
    // The thread leaves its loop only with an empty queue, so waiting packets are written before
    // join returns. m_stop is set under the lock; otherwise the thread could test it, miss the
    // notification and sleep on.
    ~TSessionWriter()
    {
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Takes a finished packet, so the writing thread works on bytes alone and does not touch the
    // dataset, which belongs to the caller's thread.
    void Put(const QString& Name, QByteArray Packet)
    {
        {
            std::unique_lock<std::mutex> l(m_lock);
            // The thread starts with the first packet; a program that saves no receipt has none.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            // A name stands in the queue once. If a file is put three times while another is being
            // written, it keeps its place in the queue and only the third packet reaches the disk.
            if (!m_pending.contains(Name))
                m_order.append(Name);
            m_pending.insert(Name, std::move(Packet));
        }
        m_wake.notify_all();
    }
    // Returns when every packet put so far is written (or failed).
    void Wait()
    {
        std::unique_lock<std::mutex> l(m_lock);
        // The queue alone is not enough: a packet being written has already left it, and m_busy
        // stands for that one.
        m_done.wait(l, [this] { return m_order.isEmpty() && !m_busy; });
    }
    // The error of the last failed write of the file, once.
    QString TakeError(const QString& Name)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_errors.take(Name);
    }

private:
    TSessionWriter() = default;
    void run()
    {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            // The condition is tested under the lock before sleeping, so a packet put before the
            // thread got here is not missed.
            m_wake.wait(l, [this] { return m_stop || !m_order.isEmpty(); });
            // Reached with an empty queue only when stopping. With packets left the loop goes on
            // even after m_stop is set.
            if (m_order.isEmpty())
                return;
            // Name and packet leave together. A Put of the same file during the write therefore
            // finds no pending entry and queues the name again, so the newer rows are written
            // afterwards.
            const QString name = m_order.takeFirst();
            const QByteArray packet = m_pending.take(name);
            m_busy = true;
            // The lock is dropped for the disk work, so a Put from the cashier's thread does not
            // wait for the disk.
            l.unlock();
            QString error;
            QDir().mkpath(QFileInfo(name).absolutePath());
            QSaveFile f(name);
            // Cleared so that a code left by an earlier call does not get into the error text.
            errno = 0;
            if (!f.open(QIODevice::WriteOnly) || f.write(packet) != packet.size() || !f.commit())
                error = QStringLiteral("Не могу записать файл %1: %2").arg(name, FileErrorText(f, errno));
            l.lock();
            m_busy = false;
            // A good write also removes an error not yet taken: the file now holds newer rows, so
            // the older failure no longer matters.
            if (!error.isEmpty())
                m_errors.insert(name, error);
            else
                m_errors.remove(name);
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    // Holds the newest unwritten packet by file name. Its keys are the same names as in m_order,
    // and both change under m_lock.
    QHash<QString, QByteArray> m_pending;
    QStringList m_order;
    QHash<QString, QString> m_errors;
    // m_busy is true from taking a packet off the queue until its result is stored.
    bool m_busy = false, m_stop = false;
    std::thread m_thread;
};
}  // namespace

namespace {

// Describes one column of the receipt. Size counts for strings and is 0 for other types; Calc
// marks a value that calcFields works out and the session restore skips. Adding a stored column
// makes restoreSession refuse files saved without it.
struct RowFieldDef {
    const char* Name;
    TFieldType Type;
    int Size;
    bool Calc;
};

// The receipt rows, in the window's order.
const RowFieldDef kFields[] = {
    {"IDPRIMARY", ftAutoInc, 0, false},
    {"IDPRIMARY_PARENT", ftInteger, 0, false},
    {"IDPRIMARY_GIFT", ftInteger, 0, false},
    {"ID_NEW", ftLargeint, 0, false},
    {"ID", ftLargeint, 0, false},
    {"ID_CARDS", ftLargeint, 0, false},
    {"ID_GOODS", ftLargeint, 0, false},
    {"NAME", ftString, 300, false},
    {"CODE", ftString, 10, false},
    {"ARTICLE", ftString, 15, false},
    {"PRICE", ftCurrency, 0, false},
    {"PRICE_OUT", ftCurrency, 0, false},
    {"QUANTITY_STRING", ftString, 20, false},
    {"QUANTITY", ftLargeint, 0, false},
    {"QUANTITY_DNMR", ftInteger, 0, false},
    {"NDS", ftInteger, 0, false},
    {"SUMMA", ftCurrency, 0, true},
    {"BALANCE_STRING", ftString, 30, false},
    {"BALANCE", ftLargeint, 0, false},
    {"BALANCE_DNMR", ftInteger, 0, false},
    {"BALANCE_CARD", ftLargeint, 0, false},
    {"BALANCE_CARD_DNMR", ftInteger, 0, false},
    {"BALANCE_FUTURE_STRING", ftString, 30, false},
    {"BALANCE_FUTURE", ftLargeint, 0, false},
    {"BALANCE_FUTURE_DNMR", ftInteger, 0, false},
    {"BALANCE_FUTURE_CARD_STRING", ftString, 50, false},
    {"BALANCE_FUTURE_CARD", ftLargeint, 0, false},
    {"BALANCE_FUTURE_CARD_DNMR", ftInteger, 0, false},
    {"UNITS", ftString, 20, false},
    {"SHELF_LIFE", ftDate, 0, false},
    {"FIRSTPERCENT", ftFloat, 0, true},
    {"SERIA", ftString, 100, false},
    {"BOX", ftString, 10, false},
    {"BARCODE", ftString, 20, false},
    {"ISPARTIALDISCOUNT", ftSmallint, 0, false},
    {"ISRECEPTED", ftSmallint, 0, false},
    {"IsNeedRecept", ftSmallint, 0, false},
    {"CASH_SECTION", ftInteger, 0, false},
    {"PRICE_DNMR", ftCurrency, 0, true},
    {"DISCOUNTPERCENT", ftFloat, 0, true},
    {"TYPENAME_BS", ftString, 100, false},
    {"TYPE_BS", ftSmallint, 0, false},
    {"ID_BS", ftLargeint, 0, false},
    {"SERIA_BS", ftString, 50, false},
    {"PARAM_BS", ftString, 100, false},
    {"NAME_BSL", ftString, 50, false},
    {"DATE_DOC_BSL", ftDate, 0, false},
    {"ID_PRODUCERS", ftLargeint, 0, false},
    {"NAME_PRODUCER", ftString, 300, false},
    {"ID_COUNTRIES", ftLargeint, 0, false},
    {"NAME_COUNTRY", ftString, 300, false},
    {"PRICE_FIRST", ftCurrency, 0, false},
    {"NDS_SUP", ftInteger, 0, false},
    {"NDS_OUT", ftSmallint, 0, false},
    {"PRICE_SUP", ftCurrency, 0, false},
    {"PRICE_IN", ftCurrency, 0, false},
    {"PRICE_REGISTRY", ftCurrency, 0, false},
    {"PRICE_RP", ftCurrency, 0, false},
    {"FIXED_DISCOUNTS", ftFloat, 0, false},
    {"FIXED_DISCOUNTS_SUMMARY", ftCurrency, 0, false},
    {"MAXDISCOUNT", ftInteger, 0, false},
    {"ISLIVENEED", ftSmallint, 0, false},
    {"ID_ORGS", ftLargeint, 0, false},
    {"NAME_ORGS", ftString, 100, false},
    {"ID_ORGS_IN", ftLargeint, 0, false},
    {"NAME_ORGS_IN", ftString, 100, false},
    {"DATE_DOC", ftDate, 0, false},
    {"DATE_DOC_IN", ftDate, 0, false},
    {"ID_DOC_REASONS", ftLargeint, 0, false},
    {"CODE_DOC_REASONS", ftString, 30, false},
    {"ID_DOC_REASONS_IN", ftLargeint, 0, false},
    {"CODE_DOC_REASONS_IN", ftString, 20, false},
    {"ID_DOC_REASONS_SUP", ftLargeint, 0, false},
    {"CODE_DOC_REASONS_SUP", ftString, 20, false},
    {"MAXPERCENT", ftFloat, 0, false},
    {"MAXPERCENT_OPT", ftFloat, 0, false},
    {"MAXPRICE", ftCurrency, 0, false},
    {"MAXPRICE_REG", ftCurrency, 0, false},
    {"ACTION_LAB", ftString, 10, false},
    {"PERCENT", ftFloat, 0, true},
    {"ID_IN_PREQ_ROWS", ftLargeint, 0, false},
    {"ISNARCOTIC", ftSmallint, 0, false},
    {"LITRES", ftFloat, 0, false},
    {"DR_DSC_OFF", ftSmallint, 0, false},
    {"ISREQUIRED", ftSmallint, 0, false},
    {"MINQUANTITY", ftInteger, 0, false},
    {"ISFLOATBARCODE", ftSmallint, 0, false},
    {"MNN", ftString, 300, false},
    {"TAXTYPE", ftInteger, 0, false},
    {"INFO", ftMemo, 0, false},
    {"MARKS_BARCODES", ftString, 2000, false},
    {"info_preq", ftString, 250, false},
    {"COMMENTS", ftString, 300, false},
    {"MARKS_SGTIN", ftString, 2000, false},
    {"ismarking", ftSmallint, 0, false},
    {"individual_order", ftSmallint, 0, false},
    {"GTIN", ftString, 50, false},
    {"RECN", ftInteger, 0, true},
    {"SECTION", ftInteger, 0, false},
    {"BALANCE_CARD_STRING", ftString, 50, false},
    {"ID_GOODS_GIFTS", ftLargeint, 0, false},
    {"NeedMark", ftBoolean, 0, false},
    {"GISMT_CHECKED", ftSmallint, 0, false},
    {"GISMT_REQID", ftString, 50, false},
    {"GISMT_REQTIMESTAMP", ftString, 50, false},
    {"GISMT_INST", ftString, 50, false},
    {"GISMT_VERSION", ftString, 20, false},
    {"GISMT_CHECKDATA", ftMemo, 0, false},
    {"ID_PAYMENT", ftLargeint, 0, false},
    {"DIVIDE_QUANTITY", ftLargeint, 0, false},
    {"DIVIDE_QUANTITY_DNMR", ftInteger, 0, false},
};

// Null and empty text come out the same, so the comparisons in RefreshRowBalances do not see a
// change between them.
QString cashModelText(const Variant& v) { return v.IsEmptyOrNull() ? QString() : v.ToString(); }
QString k(const char* s) { return QString::fromLatin1(s); }

}  // namespace

// ---- construction ---------------------------------------------------------------------

TCashModel::TCashModel(TFbDatabase* DB, TMyDBIniFile* Ini, TAppIniFile* Local, ICashDialogs* Dialogs)
    : m_db(DB), m_ini(Ini), m_local(Local), m_dialogs(Dialogs)
{
    TaThis.Name = QStringLiteral("TaThis");
    createFields();
    HasRight = [](const QString& Key) { return CheckAccessRight(Key); };
    TaThis.BeforeOpen = [this](TDataSet&) {
        // The two indexes are rebuilt before every open.
        TaThis.IndexDefs.clear();
        TaThis.IndexDefs.push_back({QStringLiteral("KeyField"), QStringLiteral("IDPRIMARY"), {}, {}, ixPrimary | ixUnique});
        TaThis.IndexDefs.push_back({QStringLiteral("ID"), QStringLiteral("ID"), {}, {}, 0});
    };
    // With the change log off, edits go straight into the data instead of piling up as a history
    // with every scan.
    TaThis.AfterOpen = [this](TDataSet&) { TaThis.LogChanges = false; };
    TaThis.AfterEdit = [this](TDataSet&) { afterEdit(); };
    TaThis.BeforePost = [this](TDataSet&) { beforePost(); };
    TaThis.AfterPost = [this](TDataSet&) { afterPost(); };
    TaThis.BeforeDelete = [this](TDataSet&) { beforeDelete(); };
    TaThis.AfterDelete = [this](TDataSet&) { afterDelete(); };
    TaThis.OnCalcFields = [this](TDataSet&) { calcFields(); };
}

TCashModel::~TCashModel()
{
    // The last rows are on disk when the receipt goes.
    TSessionWriter::Instance().Wait();
    // The query and the statement cache were built on m_balTr, so they go before the transaction
    // they use.
    m_balQuery.reset();
    m_statements.reset();
    // The transaction served reads; the commit simply ends it.
    if (m_balTr && m_balTr->Active())
        m_balTr->Commit();
    m_balTr.reset();
}

void TCashModel::createFields()
{
    // Names are compared in upper case because the table mixes cases, as in IsNeedRecept and
    // ismarking.
    for (const RowFieldDef& f : kFields) {
        TField* field = TaThis.AddField(QLatin1String(f.Name), f.Type, f.Size, f.Calc ? fkCalculated : fkData);
        const QString n = QString::fromLatin1(f.Name).toUpper();
        // The format sections stand for positive, negative and zero. The third is a space here, so
        // a zero price shows as a blank cell; the flag columns below use the same form to show a
        // word for a set flag and nothing for 0.
        if (n == k("PRICE") || n == k("PRICE_OUT") || n == k("PRICE_DNMR"))
            field->DisplayFormat = QStringLiteral(",0.00##;; ;");
        else if (n == k("SUMMA"))
            field->DisplayFormat = QStringLiteral(",0.00;; ;");
        else if (n == k("DISCOUNTPERCENT"))
            field->DisplayFormat = QStringLiteral("0.##;-0.##; ");
        else if (n == k("FIRSTPERCENT"))
            field->DisplayFormat = QStringLiteral("#.##%;; ;");
        else if (n == k("ISPARTIALDISCOUNT"))
            field->DisplayFormat = QStringLiteral("Ок;; ;");
        else if (n == k("ISRECEPTED"))
            field->DisplayFormat = QStringLiteral("Рецепт;; ;");
        else if (n == k("ISNEEDRECEPT"))
            field->DisplayFormat = QStringLiteral("V;; ;");
        else if (n == k("TYPE_BS"))
            field->DisplayFormat = QStringLiteral("БРАК;; ;");
        else if (n == k("ISLIVENEED"))
            field->DisplayFormat = QStringLiteral("ЖВ;; ;");
        else if (n == k("ISMARKING") || n == k("INDIVIDUAL_ORDER"))
            field->DisplayFormat = QStringLiteral("+; ; ;");
    }
}

// Clock, when set, replaces the system time for the age check of the session file and for the
// stamps of the cashier log.
TDateTime TCashModel::NowTime() const { return Clock ? Clock() : Now(); }

void TCashModel::alert(ICashDialogs::TKind Kind, const QString& Msg, const QString& Header, int Sec)
{
    if (m_dialogs)
        m_dialogs->Alert(Kind, Msg, Header, Sec);
}

TField* TCashModel::F(const char* Name) const { return TaThis.FieldByName(QLatin1String(Name)); }
int64_t TCashModel::I64(const char* Name) const { return cashNz(F(Name)->Value()); }
TRational TCashModel::RowQuantity() const { return cashRational(F("QUANTITY")->Value(), F("QUANTITY_DNMR")->Value()); }

// Sums follow a change only while automatic totals are on. restoreSession turns them off for its
// loop and calls ShowSumma once at the end.
void TCashModel::summaChanged()
{
    if (AutoshowSummaryEnabled())
        ShowSumma();
}

// Gives the caller a new choice object to own. Without a factory it throws, so callers need not
// test for null.
std::unique_ptr<ICashBatchChoice> TCashModel::newChoice()
{
    if (!NewBatchChoice)
        throw Exception(QStringLiteral("Выбор партий не подключен"));
    return NewBatchChoice();
}

// ---- storage, rounding ------------------------------------------------------------------

void TCashModel::ReadStorage()
{
    if (m_local)
        CurrStorage = m_local->CurrentStorage();
    // The general settings are put in first and stay in force when no storage is chosen or there
    // is no database; the storage's own values replace them below.
    iswhsstorage = 0;
    pFirstNacenType = TaxSummaryParams().FirstNacenType;
    pFirstPercentFormulaGNVLS = TaxSummaryParams().FirstPercentFormulaGNVLS;
    if (CurrStorage == 0 || !m_db)
        return;
    iswhsstorage = int(LkInt64(QueryValue(QStringLiteral("select is_wholesale from orgs where id = :id"),
                                       {{QStringLiteral("id"), Variant(CurrStorage)}})));
    TOrgLookups orgs(m_db, m_ini, readTr());
    pFirstNacenType = orgs.GetFirstNacenTypeFromOrg(CurrStorage);
    pFirstPercentFormulaGNVLS = orgs.GetFirstPercentFormulaGNVLSFromOrg(CurrStorage);
}

void TCashModel::ReadRounding()
{
    // Without settings the four rounding values keep what they had.
    if (!m_ini)
        return;
    if (m_ini->DisableRoundForCashPay() && !Nal) {
        CurrRovnParam = CurrRovnParamIsLiveneed = 0;
        CurrRovnparamUp = CurrRovnParamUpIsLiveneed = false;
    } else {
        CurrRovnParam = m_ini->DefaultInvoiceRound();
        CurrRovnParamIsLiveneed = m_ini->DefaultInvoiceRoundIsLiveneed();
        CurrRovnparamUp = m_ini->DefaultInvoiceRoundUp();
        CurrRovnParamUpIsLiveneed = m_ini->DefaultInvoiceRoundUpIsLiveneed();
    }
}

// ---- session file -------------------------------------------------------------------------

QString TCashModel::GetSessionFileName() const
{
    // Whoever reads, copies or removes the file finds the rows put last.
    TSessionWriter::Instance().Wait();
    return sessionFileName();
}

namespace {
// State files of the layout without a database's folder: the receipt rows
// and the printing states ("<window>_cashform.cds", "<window>_cashstate").
bool isCashStateFile(const QString& Name)
{
    return Name.endsWith(QStringLiteral("_cashform.cds"), Qt::CaseInsensitive) ||
           Name.endsWith(QStringLiteral("_cashstate"), Qt::CaseInsensitive);
}

// Files left straight in the folder by a program that kept no database's
// folder, or straight in the identity's folder by one that kept no place's,
// go into the folder of the first database opened after it, so an unsaved
// receipt still comes back once (and only once: it is moved); a file of the
// same name already there stays and the older one is left where it is.
void adoptOldStateFiles(const QString& Folder, const QString& Target)
{
    const QDir from(Folder);
    const QFileInfoList files = from.entryInfoList(QDir::Files | QDir::Hidden);
    bool made = false;
    for (const QFileInfo& f : files) {
        if (!isCashStateFile(f.fileName()))
            continue;
        // The target folder is made at the first file worth moving, so a run with nothing to adopt
        // leaves no empty folder. If it cannot be made, the files stay where they are.
        if (!made) {
            made = QDir().mkpath(Target);
            if (!made) {
                SaveToLog(QString(), QStringLiteral("Не могу создать папку ") + Target);
                return;
            }
        }
        const QString to = QDir(Target).filePath(f.fileName());
        if (QFileInfo::exists(to))
            continue;
        // A failed move is logged and the loop goes on with the next file.
        if (QFile::rename(f.absoluteFilePath(), to))
            SaveToLog(QString(), QStringLiteral("Файл состояния кассы ") + f.absoluteFilePath() +
                                     QStringLiteral(" перенесен в ") + to);
        else
            SaveToLog(QString(), QStringLiteral("Не могу перенести файл состояния кассы ") + f.absoluteFilePath() +
                                     QStringLiteral(" в ") + to);
    }
}
}  // namespace

// Identity is both input and result: the caller keeps it, and once filled it spares the database
// read and the adoption of old files on later calls. If reading fails it stays empty, so the next
// call tries again.
QString CashStateFolder(const QString& Folder, TFbDatabase* DB, QString& Identity)
{
    const QString folder = Folder.isEmpty() ? QDir(GetAppDataFolder()).filePath(QStringLiteral("cashtmp")) : Folder;
    if (Identity.isEmpty() && DB) {
        QString id;
        try {
            // Parsing and printing the value again gives it one spelling and makes sure it can
            // serve as a folder name; text that is no GUID gives a null uuid.
            const QUuid uuid = QUuid::fromString(DatabaseIdentity(DB));
            if (!uuid.isNull())
                id = uuid.toString(QUuid::WithoutBraces);
            else
                SaveToLog(QString(), QStringLiteral("Идентификатор базы данных не похож на GUID"));
        } catch (const std::exception& e) {
            // Without the identity the files stay in the folder itself, as
            // they were kept before; the till still works.
            SaveToLog(QString(), QStringLiteral("Не могу прочитать идентификатор базы данных: ") +
                                     QString::fromUtf8(e.what()));
        }
        if (!id.isEmpty()) {
            // A copy of the database keeps its identity: the place tells them
            // apart, one folder of the identity's per place.
            const QByteArray place = DatabasePlace(DB).toUtf8();
            // The result is a relative path of two levels, the GUID and then the first 16 hex
            // digits of the SHA-256 of the place. The hash turns a place with slashes or colons
            // into a plain folder name.
            Identity = id + u'/' +
                       QString::fromLatin1(QCryptographicHash::hash(place, QCryptographicHash::Sha256).toHex().left(16));
            const QString target = QDir(folder).filePath(Identity);
            // The outer folder is searched first. When both old layouts hold a file of the same
            // name, the outer one is moved and the other stays behind.
            adoptOldStateFiles(folder, target);
            adoptOldStateFiles(QDir(folder).filePath(id), target);
        }
    }
    return Identity.isEmpty() ? folder : QDir(folder).filePath(Identity);
}

QString TCashModel::sessionFileName() const
{
    return QDir(CashStateFolder(SessionFolder, m_db, m_dbIdentity)).filePath(SessionName + QStringLiteral("_cashform.cds"));
}

// The blocking save: it returns once the rows are on disk and throws if they could not be written.
// The wait covers packets of other receipts too, but the error taken is that of this file alone.
void TCashModel::SaveSession()
{
    // While a session is being loaded a save would replace the file with a half-filled receipt.
    if (!TaThis.Active() || m_loading)
        return;
    const QString name = putSession();
    TSessionWriter::Instance().Wait();
    const QString error = TSessionWriter::Instance().TakeError(name);
    if (!error.isEmpty())
        throw EDatabaseError(error);
}

// The save used after each change of the rows: it queues the packet and returns without waiting
// for the disk.
void TCashModel::saveSessionSoon()
{
    if (!TaThis.Active() || m_loading)
        return;
    const QString name = putSession();
    // A write that failed meanwhile is told at the next change of the rows.
    const QString error = TSessionWriter::Instance().TakeError(name);
    // TakeError has removed the text, so one failed write is reported once. The exception goes out
    // through the Post or Delete that led here, after the row itself was changed.
    if (!error.isEmpty())
        throw EDatabaseError(error);
}

QString TCashModel::putSession()
{
    const QString name = sessionFileName();
    // The clone has a cursor of its own, so writing the rows out does not move the cashier's
    // current record or fire the events of TaThis.
    TClientDataSet copy;
    copy.CloneCursor(&TaThis, true);
    QBuffer packet;
    packet.open(QIODevice::WriteOnly);
    copy.SaveToStream(packet, dfXMLUTF8);
    // The packet is complete at this point, so later edits of the receipt cannot mix into it.
    TSessionWriter::Instance().Put(name, packet.buffer());
    return name;
}

void TCashModel::restoreSession()
{
    // This call waits for the writer, so the file read below is not one about to be replaced.
    const QString name = GetSessionFileName();
    const QFileInfo fi(name);
    if (!fi.exists())
        return;
    const TDateTime today = DateOf(NowTime());
    // Only a file written today is offered. One saved at 23:50 is ignored ten minutes after
    // midnight.
    if (QDateTimeToDateTime(fi.lastModified()) < today)
        return;
    const QString header = QStringLiteral("Восстановление данных предыдущей сессии");
    try {
        // The file is read once just to see whether it holds rows, so the cashier is not asked
        // about an empty receipt. A damaged file throws here and ends in the handlers below.
        TClientDataSet scratch;
        scratch.LoadFromFile(name);
        if (scratch.RecordCount() == 0)
            return;
        // Without dialogs nobody can agree, which counts as a refusal. TaThis stays closed, and
        // OpenNaklad then starts an empty receipt.
        if (!m_dialogs || !m_dialogs->Confirm(QStringLiteral("Восстановить не сохраненные данные из последней сессии?")))
            return;
        const QString copyName = GetUniqueFileName(QDir::tempPath(), QStringLiteral("tempcds"), QStringLiteral("CDS"),
                                                   TNameType(0));
        // QFile::copy does not overwrite, so anything already under the temporary name has to go
        // first.
        QFile::remove(copyName);
        if (!QFile::copy(name, copyName))
            throw EInOutError(QStringLiteral("Не удалось скопировать файл ") + name);
        // Removes the temporary copy on success, on a missing field and on a failed row alike.
        struct Remove {
            QString n;
            ~Remove() { QFile::remove(n); }
        } removeCopy{copyName};
        TClientDataSet copy;
        copy.LoadFromFile(copyName);
        // Checked before the first row is added, so a file lacking a stored column is refused
        // whole instead of being restored in part. Extra columns in the file do no harm.
        for (int i = 0; i < TaThis.FieldCount(); ++i) {
            TField* f = TaThis.Fields(i);
            if (f->FieldKind() == fkData && !copy.FindField(f->FieldName()))
                throw Exception(QStringLiteral("Список полей изменился, восстановление невозможно."));
        }
        TaThis.CreateDataSet();
        // m_loading keeps afterPost from calling hooks and saving after each row, and the counter
        // keeps beforePost from applying the sale rules to rows that were already accepted.
        m_loading = true;
        ++FDisableBeforePost;
        DisableAutoShowSummary();
        try {
            copy.First();
            while (!copy.Eof()) {
                TaThis.Append();
                for (int i = 0; i < TaThis.FieldCount(); ++i) {
                    TField* f = TaThis.Fields(i);
                    // Calculated fields are left out; calcFields works them out from the stored
                    // ones.
                    if (f->FieldKind() == fkData)
                        f->SetValue(copy.FieldByName(f->FieldName())->Value());
                }
                TaThis.Post();
                // beforePost is switched off, so the quantity book is filled here by hand. Without
                // this the remaining balances would ignore the restored rows.
                const TRational q = RowQuantity();
                AddGoodsQuantity(q, I64("ID_GOODS"));
                AddCardQuantity(q, I64("ID"));
                if (Hooks.CheckGoodsJoinCashInfo)
                    Hooks.CheckGoodsJoinCashInfo();
                copy.Next();
            }
        } catch (...) {
            // The switches are put back before the error goes on; left raised, they would turn off
            // the sale rules for the rest of the receipt.
            m_loading = false;
            --FDisableBeforePost;
            EnableAutoShowSummary();
            throw;
        }
        m_loading = false;
        --FDisableBeforePost;
        EnableAutoShowSummary();
        TaThis.First();
        ShowSumma();
    } catch (const Exception& E) {
        // A partly restored receipt is thrown away together with its book. The closed dataset
        // tells OpenNaklad that nothing was restored.
        if (TaThis.Active())
            TaThis.Close();
        FQuantities.clear();
        alert(ICashDialogs::akWarning, E.Message(), header, -1);
    } catch (const std::exception& E) {
        if (TaThis.Active())
            TaThis.Close();
        FQuantities.clear();
        alert(ICashDialogs::akWarning, QString::fromUtf8(E.what()), header, -1);
    }
}

// ---- opening --------------------------------------------------------------------------------

void TCashModel::OpenNaklad()
{
    // Drops the former rows with their book, tries the saved session, creates an empty table if
    // that gave none, and then resets the payment data. A failure leaves TaThis closed and goes on
    // to the caller.
    try {
        TaThis.Close();
        FQuantities.clear();
        if (m_facts)
            m_facts->Clear();
        if (!StopRestoreCashSession)
            restoreSession();
        // restoreSession reports its outcome through the dataset: open means that rows came back.
        const bool restored = TaThis.Active();
        if (!TaThis.Active())
            TaThis.CreateDataSet();
        TaThis.LogChanges = false;
        // Writes the file at once, which shows early that the folder can be written. After a
        // refused restore it also replaces the old rows with an empty receipt, so the question is
        // not asked again.
        SaveSession();
        // The book is kept after a restore, since the loop there has filled it.
        if (!restored)
            FQuantities.clear();
        PaidSum = Currency();
        ClientID = 0;
        InfoPreq.clear();
        ReadRounding();
        ShowSumma();
    } catch (...) {
        TaThis.Close();
        throw;
    }
}

void TCashModel::CloseNaklad() { TaThis.Close(); }

// ---- quantity book ---------------------------------------------------------------------------

void TCashModel::AddCardQuantity(const TRational& Q, int64_t ID)
{
    // A row without a batch has no place in the batch book.
    if (ID == 0)
        return;
    // One map holds both books, and the prefix keeps them apart: batch 15 and goods item 15 are
    // "ID : 15" and "ID_GOODS : 15".
    const QString key = QStringLiteral("ID : ") + QString::number(ID);
    // Q may be negative: beforeDelete takes a row's quantity off this way, and beforePost adds the
    // difference of an edit.
    FQuantities[key] = FQuantities.value(key, TRational(0)) + Q;
}

void TCashModel::AddGoodsQuantity(const TRational& Q, int64_t ID_GOODS)
{
    if (ID_GOODS == 0)
        return;
    const QString key = QStringLiteral("ID_GOODS : ") + QString::number(ID_GOODS);
    FQuantities[key] = FQuantities.value(key, TRational(0)) + Q;
}

TRational TCashModel::GetCardQuantity(int64_t ID) const
{
    return ID == 0 ? TRational(0) : FQuantities.value(QStringLiteral("ID : ") + QString::number(ID), TRational(0));
}

TRational TCashModel::GetGoodsQuantity(int64_t ID_GOODS) const
{
    return ID_GOODS == 0 ? TRational(0)
                         : FQuantities.value(QStringLiteral("ID_GOODS : ") + QString::number(ID_GOODS), TRational(0));
}

TRational TCashModel::QuantityInReceipt(int64_t ID) const
{
    // Adds up the rows themselves instead of using the book, reading by position so that the
    // current record does not move.
    TRational sum(0);
    if (!TaThis.Active())
        return sum;
    auto& ds = const_cast<TClientDataSet&>(TaThis);
    TField* id = F("ID");
    TField* q = F("QUANTITY");
    TField* d = F("QUANTITY_DNMR");
    // RecNo counts from 1 and ValueAt from 0. A row being inserted has no stored position, so -1
    // matches none.
    const int pos = TaThis.State() == dsInsert ? -1 : TaThis.RecNo() - 1;
    for (int r = 0; r < ds.RecordCount(); ++r) {
        if (cashNz(ds.ValueAt(r, id)) != ID)
            continue;
        // The row being edited counts with its new quantity.
        if (r == pos && (TaThis.State() == dsEdit))
            sum += RowQuantity();
        else
            sum += cashRational(ds.ValueAt(r, q), ds.ValueAt(r, d));
    }
    return sum;
}

bool TCashModel::IDISInTable(int64_t ID) const
{
    // Id 0 means a row without a batch; two such rows are not the same batch, so it is not
    // searched for.
    if (!TaThis.Active() || ID == 0)
        return false;
    auto& ds = const_cast<TClientDataSet&>(TaThis);
    TField* id = F("ID");
    for (int r = 0; r < ds.RecordCount(); ++r)
        if (cashNz(ds.ValueAt(r, id)) == ID)
            return true;
    return false;
}

int64_t TCashModel::GetIDGoods() const
{
    // Gives 0 for a closed or empty receipt, the same value as for a row without goods.
    return TaThis.Active() && !TaThis.IsEmpty() ? cashNz(F("ID_GOODS")->Value()) : 0;
}

// ---- row events ------------------------------------------------------------------------------

void TCashModel::afterEdit()
{
    // Keeps the row as it was before the edit. SetQuantity, beforePost and the cashier log compare
    // against these values, so they are valid only while the row is being edited.
    m_oldQuantity = RowQuantity();
    m_oldGoods = I64("ID_GOODS");
    m_oldPrice = cashMoney(F("PRICE")->Value());
}

void TCashModel::setQuantityCorrected(const TRational& Q)
{
    // The raised counter makes SetQuantity skip its stock, mark and block checks, which call this
    // method themselves and would otherwise run again. It is lowered on an exception too.
    ++FDisableChangeKol;
    try {
        SetQuantity(Q);
    } catch (...) {
        --FDisableChangeKol;
        throw;
    }
    --FDisableChangeKol;
}

void TCashModel::beforePost()
{
    // Posts made by the model itself, such as refreshed balances or restored rows, carry no new
    // decision of the cashier and leave both rules and book alone.
    if (FDisableBeforePost > 0)
        return;
    CheckUserLog(sulsEdit);
    const bool inserted = TaThis.State() == dsInsert;
    // A new row has nothing in the book yet, whatever m_oldQuantity still holds from an earlier
    // edit.
    const TRational old = inserted ? TRational(0) : m_oldQuantity;
    TRational q = RowQuantity();
    const int64_t goods = I64("ID_GOODS");
    const int64_t batch = I64("ID");
    const bool changed = inserted || q.Numerator != old.Numerator;
    if (m_ini && m_db) {
        // The rules run in order, and one that changes the quantity reads q again, so the later
        // rules and the book see the corrected value.
        TGoodsGroups groups(m_db, m_ini, readTr());
        // Alcohol trading hours.
        if (q.Numerator != 0 && changed && m_ini->EgaisRTL() && goods != 0 &&
            (groups.IDGOODSInFilterEGAIS(goods) || groups.IDGOODSInFilterEGAISBEER(goods)) &&
            !CheckNowTime(m_ini->EgaisMinTime(), m_ini->EgaisMaxTime())) {
            alert(ICashDialogs::akError, QStringLiteral("Запрещены продажи вино-водочных товаров, а также пива в это время"),
                  QStringLiteral(" "), 10);
            // The post is not stopped: the row goes into the receipt with quantity 0. The dataset
            // is already editing here, so SetQuantity does not post a second time.
            setQuantityCorrected(TRational(0));
            q = RowQuantity();
        }
        // One item per mark.
        if (q > TRational(1) && changed && !F("MARKS_BARCODES")->AsString().isEmpty()) {
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Количество при продаже товара с помарочным учетом должно быть =1\r"
                                 "Просканируйте каждую единицу продукции отдельно"),
                  QStringLiteral("Внимание"), 5);
            setQuantityCorrected(TRational(1));
            q = RowQuantity();
        }
        // No splitting of marked goods from whole packs.
        if (m_ini->MDLPNoDivide() && goods != 0 && cashNz(F("ismarking")->Value()) != 0 && q.HasFrac()) {
            const QString excl = m_ini->MDLPNoDivideExcl();
            const bool exempt = !excl.trimmed().isEmpty() && groups.IDGOODSInFilter(excl, goods);
            // A batch whose balance is already broken may be sold in parts: with 4 1/2 packs left
            // a fraction passes, with 5 whole packs it is refused unless the goods are in the
            // excluded groups.
            const TRational bc = cashRational(F("BALANCE_CARD")->Value(), F("BALANCE_CARD_DNMR")->Value());
            if (!exempt && !bc.HasFrac()) {
                alert(ICashDialogs::akError, QStringLiteral("Нельзя фасовать маркированный товар согласно настройкам программы"),
                      QStringLiteral("Ошибка"), 10);
                setQuantityCorrected(TRational(0));
                q = RowQuantity();
            }
        }
        // Prescription notice.
        if (inserted && !m_ini->CheckReceptWarning().isEmpty() && cashNz(F("ISRECEPTED")->Value()) != 0)
            alert(ICashDialogs::akInfo, m_ini->CheckReceptWarning(), QStringLiteral(" "), 5);
        // Minimum stock and required assortment.
        if (changed && goods != 0 && (!m_ini->CheckMinQuantityWarning().isEmpty() || cashNz(F("ISREQUIRED")->Value()) > 0)) {
            // What is left in stock after this post. The book still holds the row's old quantity,
            // which is added back: with 10 in stock, 4 in the receipt of which this row had 1, and
            // a new quantity of 3, it is 10 - 4 - 3 + 1 = 4.
            const TRational rest = GetBalances1(m_db, goods, CurrStorage, 0, readTr()) - GetGoodsQuantity(goods) - q + old;
            const int64_t minQ = cashNz(F("MINQUANTITY")->Value());
            if (!m_ini->CheckMinQuantityWarning().isEmpty() && minQ != 0 && rest <= TRational(minQ))
                alert(ICashDialogs::akInfo, m_ini->CheckMinQuantityWarning(), QStringLiteral(" "), 5);
            if (cashNz(F("ISREQUIRED")->Value()) > 0) {
                // The block goes before the warning: at zero or less the row is emptied, and the
                // warning threshold is looked at only if the block did not apply.
                if (!m_ini->CheckRequiredBlock().isEmpty() && rest <= TRational(0)) {
                    alert(ICashDialogs::akError, m_ini->CheckRequiredBlock(), QStringLiteral("Ошибка выбора товара"), 5);
                    setQuantityCorrected(TRational(0));
                    q = RowQuantity();
                } else if (!m_ini->CheckRequiredWarning().isEmpty() &&
                           rest <= TRational(int64_t(m_ini->CheckRequiredMinValue()))) {
                    alert(ICashDialogs::akWarning, m_ini->CheckRequiredWarning(), QStringLiteral(" "), 10);
                }
            }
        }
    }
    // The quantity book follows every posted row.
    const TRational oldGoodsQ = inserted ? TRational(0) : old;
    // When the goods item itself was replaced, the whole old quantity leaves the old item and the
    // whole new one goes to the new item. Changing 2 of one item to 3 of another gives -2 and +3.
    if (!inserted && m_oldGoods != goods) {
        AddGoodsQuantity(-old, m_oldGoods);
        AddGoodsQuantity(q, goods);
    } else {
        // For the same goods only the difference moves: 2 changed to 5 adds 3. A new row adds its
        // full quantity.
        AddGoodsQuantity(q - oldGoodsQ, goods);
    }
    AddCardQuantity(q - oldGoodsQ, batch);
}

void TCashModel::afterPost()
{
    if (m_loading)
        return;
    // Disabled controls mean a pass over many rows, where hooks and sums after each one would be
    // wasted. The session file is still saved below.
    if (!TaThis.ControlsDisabled()) {
        if (Hooks.CheckGoodsJoinCashInfo)
            Hooks.CheckGoodsJoinCashInfo();
        if (Hooks.CheckAfterSelectEvent)
            Hooks.CheckAfterSelectEvent();
        // The rows changed: the sums follow while their refresh is on.
        if (FDisableBeforePost <= 0)
            summaChanged();
    }
    saveSessionSoon();
}

void TCashModel::beforeDelete()
{
    // The log line needs the row's name, quantity and price, which are gone once the delete is
    // done.
    CheckUserLog(sulsDelete);
    const TRational q = RowQuantity();
    // Takes back what beforePost added for this row, so the two have to stay in step. It reads the
    // fields while they still show the row being deleted.
    AddGoodsQuantity(-q, I64("ID_GOODS"));
    AddCardQuantity(-q, I64("ID"));
}

void TCashModel::afterDelete()
{
    // Unlike afterPost, this does not look at ControlsDisabled or FDisableBeforePost: a deleted
    // row changes the sums in any case.
    summaChanged();
    saveSessionSoon();
    if (OnSummaChanged)
        OnSummaChanged();
}

void TCashModel::calcFields()
{
    // The record being calculated: the read position the dataset set for it.
    const int pos = TaThis.SetReadRecord(0);
    // The first call was made for its return value, the position in use. Without putting it back,
    // the fields below would be read from the first record for every row.
    TaThis.SetReadRecord(pos);
    F("RECN")->SetValue(pos >= 0 ? Variant(pos + 1) : Variant::Null());
    // A row without goods gets its number and no prices or percentages.
    if (I64("ID_GOODS") == 0)
        return;
    try {
        const Currency price = cashMoney(F("PRICE")->Value());
        const Currency priceOut = cashMoney(F("PRICE_OUT")->Value());
        const Currency priceSup = cashMoney(F("PRICE_SUP")->Value());
        const TRational q = RowQuantity();
        const int nds = int(cashNz(F("NDS")->Value())), ndsSup = int(cashNz(F("NDS_SUP")->Value()));
        // Till prices hold their VAT: the row sum is price times quantity.
        const Currency sum = m_rules.GetSummaryP1(stSummaryFull, price, q, 0);
        // Rounded to two decimals.
        F("SUMMA")->SetValue(Currency::FromDouble(znRoundTo(sum.ToDouble(), -2, rpDefault)));
        F("PERCENT")->SetValue(m_rules.GetNacenPercent(nds, ndsSup, price, priceSup));
        F("FIRSTPERCENT")->SetValue(m_rules.GetFirstPercent(
            price, priceSup, cashMoney(F("PRICE_FIRST")->Value()),
            m_rules.GetPriceRegistryByPriority(cashMoney(F("PRICE_RP")->Value()), cashMoney(F("PRICE_REGISTRY")->Value())),
            cashMoney(F("PRICE_REGISTRY")->Value()), nds, ndsSup, int(cashNz(F("ISLIVENEED")->Value())), iswhsstorage,
            pFirstNacenType, pFirstPercentFormulaGNVLS));
        // The change from the list price in percent: 90 against 100 gives -10. A zero list price
        // leaves the field empty, as the division has no result.
        if (priceOut != Currency())
            F("DISCOUNTPERCENT")->SetValue((price.ToDouble() / priceOut.ToDouble() - 1) * 100);
        const int d = int(cashNz(F("QUANTITY_DNMR")->Value()));
        // The price of one part of the pack: 100 with a denominator of 10 gives 10. An empty or
        // zero denominator counts as 1.
        F("PRICE_DNMR")->SetValue(Currency::FromDouble(price.ToDouble() / (d == 0 ? 1 : d)));
    } catch (const Exception& E) {
        // The error is shown and not passed on, so the row can still be displayed with the values
        // worked out before it.
        alert(ICashDialogs::akError, E.Message(), QStringLiteral("Калькуляция полей"), 3);
    }
}

// ---- balances ----------------------------------------------------------------------------

TFbTransaction* TCashModel::readTr()
{
    // Without a database there is no transaction either; the row rules test m_db before they come
    // here.
    if (!m_db)
        return nullptr;
    if (!m_balTr) {
        m_balTr = std::make_unique<TFbTransaction>(nullptr, m_db);
        // Read committed with rec_version shows what other tills have committed by the time of
        // each select, without stopping at their unfinished changes. A snapshot would keep showing
        // the stock as it was when the transaction began.
        m_balTr->Params = QStringList{QStringLiteral("read"), QStringLiteral("read_committed"),
                                      QStringLiteral("rec_version"), QStringLiteral("nowait")};
        m_statements = std::make_unique<TLkStatementCache>(m_balTr.get());
    }
    // The transaction stays open between calls and is started again if it was ended meanwhile. The
    // object stays the same, so the query and the cache built on it remain usable.
    if (!m_balTr->Active())
        m_balTr->StartTransaction();
    return m_balTr.get();
}

namespace {
// The key of a select with its values; empty when a value is of a kind not
// told apart exactly by its text (such a select is read each time).
QString fillKey(const QString& SQL, const TLkParams& Params, int MaxRows)
{
    // The row limit is part of the key because the same select with a limit of 1 may return fewer
    // rows than with a larger one.
    QString key = QString::number(MaxRows) + u'\x1f' + SQL;
    for (const auto& p : Params) {
        const Variant& v = p.second;
        key += u'\x1f' + p.first + u'\x1e';
        switch (v.Type()) {
        // An unset value and a null both reach the key as N, and the two integer kinds share I, so
        // 5 gives the same key in either width.
        case VarType::Empty:
        case VarType::Null: key += u'N'; break;
        case VarType::Integer:
        case VarType::Int64: key += u'I' + QString::number(v.ToInt64()); break;
        case VarType::String: {
            const QString t = v.ToString();
            // The length goes before the text, as in S3:abc, so a value that contains the
            // separators cannot be taken for the start of the next parameter.
            key += u'S' + QString::number(t.size()) + u':' + t;
            break;
        }
        default: return QString();
        }
    }
    return key;
}
}  // namespace

std::vector<TLkRow> TCashModel::QueryRows(const QString& SQL, const TLkParams& Params, int MaxRows)
{
    // Results are kept only while m_rowFill is raised, when the same selects come again for one
    // row. Outside of it each call reads the database, so stock and settings are current.
    const QString key = m_rowFill > 0 ? fillKey(SQL, Params, MaxRows) : QString();
    if (!key.isEmpty()) {
        const auto it = m_fillRows.constFind(key);
        if (it != m_fillRows.constEnd())
            return *it;
    }
    std::vector<TLkRow> rows = LkRows(m_db, readTr(), SQL, Params, MaxRows);
    // Stored after a successful read; a select that throws leaves no entry and is tried again at
    // the next call.
    if (!key.isEmpty())
        m_fillRows.insert(key, rows);
    return rows;
}

Variant TCashModel::QueryValue(const QString& SQL, const TLkParams& Params)
{
    const auto rows = QueryRows(SQL, Params, 1);
    // No row and a null value give the same answer, so callers test it with IsEmptyOrNull.
    return rows.empty() || rows.front().Values.empty() ? Variant::Null() : rows.front().Values.front();
}

void TCashModel::RefreshRowBalances()
{
    // An empty dataset still counts when its first row is being inserted.
    if (!TaThis.Active() || !m_db || (TaThis.IsEmpty() && TaThis.State() != dsInsert))
        return;
    try {
        // The query is built once and run again for later rows with new parameters.
        if (!m_balQuery) {
            m_balQuery = std::make_unique<TFbQuery>(nullptr, readTr());
            m_balQuery->SetSQL(QStringLiteral("select a.balance,a.balance_dnmr,b.balance as balance_card,"
                                              "b.balance_dnmr as balance_card_dnmr\n"
                                              "from get_balances1(:ID_GOODS,:ID_STORAGE) a\n"
                                              "left join get_balances(:ID) b on 1=1"));
        }
        // The query may have been built earlier; this call makes sure its transaction is active
        // before it runs.
        readTr();
        const int64_t goods = I64("ID_GOODS"), batch = I64("ID");
        // The key names all three inputs of the select, for instance 120/3/4501. An empty key
        // means that nothing is looked up or kept.
        const QString key = m_rowFill > 0 ? QStringLiteral("%1/%2/%3").arg(goods).arg(CurrStorage).arg(batch) : QString();
        Variant vals[4];
        const auto kept = key.isEmpty() ? m_fillBalances.constEnd() : m_fillBalances.constFind(key);
        if (kept != m_fillBalances.constEnd()) {
            for (int i = 0; i < 4; ++i)
                vals[i] = (*kept)[size_t(i)];
        } else {
            m_balQuery->SetParamByName(QStringLiteral("ID_GOODS"), cashIdOrNull(goods));
            m_balQuery->SetParamByName(QStringLiteral("ID_STORAGE"), cashIdOrNull(CurrStorage));
            m_balQuery->SetParamByName(QStringLiteral("ID"), cashIdOrNull(batch));
            m_balQuery->ExecQuery();
            // With no row the four values stay empty and the balances below count as missing.
            if (!m_balQuery->Eof())
                for (int i = 0; i < 4; ++i)
                    vals[i] = m_balQuery->FieldValue(i);
            m_balQuery->Close();
            if (!key.isEmpty())
                m_fillBalances.insert(key, std::vector<Variant>(vals, vals + 4));
        }

        const TDataSetState state = TaThis.State();
        // If the caller is already editing the row, the values go into that edit and the caller
        // posts it. Otherwise this method opens an edit and posts it itself.
        const bool editing = state == dsEdit || state == dsInsert;
        const char* names[4] = {"BALANCE", "BALANCE_DNMR", "BALANCE_CARD", "BALANCE_CARD_DNMR"};
        bool put = false;
        // Opens the edit at the first real difference, so a row whose balances did not move is
        // neither posted nor saved again.
        const auto ensureEdit = [&]() {
            if (!editing && !put) {
                TaThis.Edit();
                put = true;
            }
        };
        bool differs = false;
        for (int i = 0; i < 4; ++i)
            differs |= cashModelText(F(names[i])->Value()) != cashModelText(vals[i]);
        const TRational bal = cashRational(vals[0], vals[1]);
        const TRational balCard = cashRational(vals[2], vals[3]);
        if (differs) {
            ensureEdit();
            for (int i = 0; i < 4; ++i)
                F(names[i])->SetValue(vals[i]);
            // A missing balance shows as empty, which tells it apart from a balance of zero.
            F("BALANCE_STRING")->SetValue(vals[0].IsEmptyOrNull() ? Variant::Null() : bal.AsNormStringVar());
            F("BALANCE_CARD_STRING")->SetValue(vals[2].IsEmptyOrNull() ? Variant::Null() : balCard.AsNormStringVar());
        }
        // What stays after this receipt: the book, with this row's pending change.
        TRational inGoods = GetGoodsQuantity(goods), inCard = GetCardQuantity(batch);
        if (editing) {
            // The book holds posted quantities only. With a balance of 10, 3 of the goods in the
            // book and this row going from 1 to 2, the change is 1, so 4 are taken and 6 remain.
            const TRational delta = RowQuantity() - (state == dsInsert ? TRational(0) : m_oldQuantity);
            inGoods += delta;
            inCard += delta;
        }
        const TRational fut = bal - inGoods;
        const TRational futCard = balCard - inCard;
        const Variant nv[4] = {Variant(fut.Numerator), fut.DNMR_VAR(), Variant(futCard.Numerator), futCard.DNMR_VAR()};
        const char* fnames[4] = {"BALANCE_FUTURE", "BALANCE_FUTURE_DNMR", "BALANCE_FUTURE_CARD",
                                 "BALANCE_FUTURE_CARD_DNMR"};
        bool fdiff = false;
        for (int i = 0; i < 4; ++i)
            fdiff |= cashModelText(F(fnames[i])->Value()) != cashModelText(nv[i]);
        if (fdiff) {
            ensureEdit();
            for (int i = 0; i < 4; ++i)
                F(fnames[i])->SetValue(nv[i]);
            F("BALANCE_FUTURE_STRING")->SetValue(fut.AsNormStringVar());
            // A row without a batch shows no batch remainder, though the number field holds the
            // calculated value.
            F("BALANCE_FUTURE_CARD_STRING")->SetValue(batch == 0 ? Variant::Null() : futCard.AsNormStringVar());
        }
        if (put) {
            // This post changes no quantity, so the sale rules and the book are skipped; afterPost
            // still saves the session file.
            ++FDisableBeforePost;
            try {
                TaThis.Post();
            } catch (...) {
                --FDisableBeforePost;
                throw;
            }
            --FDisableBeforePost;
        }
    } catch (const Exception& E) {
        // Shown and not passed on, so the change of quantity that asked for the balances goes on.
        alert(ICashDialogs::akWarning, E.Message(), QStringLiteral("Ошибка при калькуляции остатков в чеке розницы"), 3);
    }
}

void TCashModel::RefreshBalancesGoods()
{
    if (!TaThis.Active() || TaThis.IsEmpty())
        return;
    // Finishes an edit in progress first, since moving through the rows below would post it in the
    // middle of the pass.
    TaThis.CheckBrowseMode();
    const TBookmark b = TaThis.GetBookmark();
    // With the controls off the window does not follow the pass, and afterPost skips its hooks for
    // the rows posted on the way.
    TaThis.DisableControls();
    try {
        TaThis.First();
        while (!TaThis.Eof()) {
            RefreshRowBalances();
            TaThis.Next();
        }
    } catch (...) {
        TaThis.EnableControls();
        throw;
    }
    // Back to the cashier's row, before the controls are switched on and show the position.
    if (TaThis.BookmarkValid(b))
        TaThis.GotoBookmark(b);
    TaThis.EnableControls();
}

// ---- quantity -------------------------------------------------------------------------------

void TCashModel::SetQuantity(const TRational& Value)
{
    if (!TaThis.Active() || (TaThis.IsEmpty() && TaThis.State() != dsInsert))
        return;
    const TDataSetState was = TaThis.State();
    const bool wasEditing = was == dsEdit || was == dsInsert;
    // Opening the edit fires afterEdit, which stores the old quantity used just below.
    if (!wasEditing)
        TaThis.Edit();
    const TRational old = TaThis.State() == dsInsert ? TRational(0) : m_oldQuantity;
    TRational v = Value;
    // A quantity without a usable denominator is taken as whole.
    if (v.Denominator <= 0)
        v.Denominator = 1;
    F("QUANTITY")->SetValue(Variant(v.Numerator));
    F("QUANTITY_DNMR")->SetValue(Variant(int(v.Denominator)));
    F("QUANTITY_STRING")->SetValue(v.AsNormString());
    // Comes after the new quantity is in the fields, because the remainders are worked out from
    // it.
    RefreshRowBalances();
    // The checks below are for the cashier's own changes. They are skipped for corrected
    // quantities and while the controls are disabled.
    if (FDisableChangeKol <= 0 && !TaThis.ControlsDisabled() && m_ini && m_db) {
        bool refused = false;
        TRational left(0);  // what the row may hold at most
        const int64_t batch = I64("ID"), goods = I64("ID_GOODS");
        if (m_ini->CannotMinusOstat()) {
            if (batch == 0 && goods != 0) {
                const bool exists = !QueryValue(QStringLiteral("select id from goods where id = :id_goods"),
                                             {{QStringLiteral("id_goods"), Variant(goods)}})
                                         .IsEmptyOrNull();
                const QString code = F("CODE")->AsString();
                // Goods in the listed groups may go below stock when choosing without a batch is
                // permitted. A row with no code counts as belonging to them.
                const bool free = canChooseWithoutKart() && !m_ini->MinusGroups().isEmpty() &&
                                  (code.isEmpty() || m_ini->CodeInMinusGroups(code));
                left = GetBalances1(m_db, goods, CurrStorage, 0, readTr()) + old;
                if (exists && !free && left - v < TRational(0))
                    refused = true;
            } else if (batch != 0) {
                // The batch's quantity in the whole receipt, this row's old
                // quantity replaced by the new one.
                left = GetBalances(m_db, batch, 0, readTr()) - (GetCardQuantity(batch) - old);
                if (left - v < TRational(0))
                    refused = true;
            }
            if (refused) {
                alert(ICashDialogs::akError,
                      NegativeStockText(F("NAME")->AsString(), left),
                      QStringLiteral(" "), 5);
                // The refused row returns to the quantity it had before the edit, or to 0 if it is
                // new.
                setQuantityCorrected(old);
            }
        }
        const QString mark = F("MARKS_BARCODES")->AsString();
        if (!refused && batch != 0 && !mark.isEmpty()) {
            TMarkStatusRequest r;
            r.Code = mark;
            r.MarkType = mtMark;
            r.RowID = batch;
            const TMarkStatus st = TMarks(m_db, m_ini, m_local, readTr()).MarkStatus(r);
            // Acts only on a mark that is known and already partly shipped; otherwise the quantity
            // stays as entered.
            if (st.ID_MARK > 0 && st.QUANTITY_OUT > TRational(0)) {
                // A mark stands for one pack: after 3/4 has gone out, 1/4 is left.
                TRational rest = TRational(1) - st.QUANTITY_OUT;
                if (rest < TRational(0))
                    rest = TRational(0);
                if (rest == TRational(0) && st.QUANTITY_OUT.Denominator > 0)
                    rest = TRational(1, st.QUANTITY_OUT.Denominator);
                if (RowQuantity() > rest) {
                    setQuantityCorrected(rest);
                    alert(ICashDialogs::akWarning,
                          QStringLiteral("Данная марка отгружалась частично, выбрано оставшееся количество"),
                          QStringLiteral("Внимание!"), 10);
                }
            }
        }
        // Reads the quantity again, since the steps above may have lowered it. A row already at
        // zero needs no block check, which spares the lookups.
        if (RowQuantity() > TRational(0) &&
            (TDocReasons(m_db, m_ini, readTr()).DocReasonIsDisabled(F("CODE_DOC_REASONS_IN")->AsString()) ||
             (batch != 0 && TIncomingRows(m_db, m_local, readTr()).BlockIsEnabled(batch)))) {
            alert(ICashDialogs::akWarning, QStringLiteral("Данный товар запрещен к отгрузке"), QStringLiteral(" "), 5);
            setQuantityCorrected(TRational(0));
        }
    }
    // Posts only an edit opened here. A caller that was editing, beforePost among them, finishes
    // its own edit, so posts do not nest.
    if (!wasEditing)
        TaThis.Post();
}

// Finds into how many parts a pack of this row may be split and whether a fraction is refused.
// TypedQuantityError and RowSaleUnit both rest on it, so typing a quantity and splitting a row
// follow the same limits.
TCashModel::TSaleParts TCashModel::rowSaleParts()
{
    TSaleParts s;
    const int64_t goods = I64("ID_GOODS"), batch = I64("ID");
    s.Weighed = cashNz(F("ISFLOATBARCODE")->Value()) != 0;
    if (m_db && goods != 0) {
        // The left join keeps the goods row when there is no batch; the batch's division is then
        // null.
        const auto rows = QueryRows(QStringLiteral("select g.dnmr, g.isfloatbarcode, r.quantity_dnmr from goods g "
                                                   "left join in_invoices_rows r on r.id = :id where g.id = :id_goods"),
                                    {{QStringLiteral("id"), Variant(batch)}, {QStringLiteral("id_goods"), Variant(goods)}}, 1);
        if (!rows.empty()) {
            const TLkRow& r = rows.front();
            s.Weighed = s.Weighed || LkInt64(r[QStringLiteral("isfloatbarcode")]) != 0;
            // The batch's own division of a pack comes first, then the goods item's.
            const int64_t batchParts = LkInt64(r[QStringLiteral("quantity_dnmr")]);
            // A batch split into 20 wins over a goods item split into 10. A batch value of 1 or
            // less falls back to the goods item, and nothing there gives 1, a whole pack.
            s.Parts = batchParts > 1 ? batchParts : std::max<int64_t>(1, LkInt64(r[QStringLiteral("dnmr")]));
        }
    }
    if (m_ini && m_ini->RosnOnlyIntegerKOL()) {
        // Under whole quantities only, a fraction is refused outright unless the second setting
        // lets divisible goods through.
        if (!m_ini->RosnOnlyIntegerDivNum())
            s.Refusal = PickerBadTypeMessage(btFraction);
        else if (!s.Weighed && s.Parts <= 1)
            s.Refusal = PickerBadTypeMessage(btFractionNotPortioned);
    }
    // Without that setting, goods that are neither weighed nor divisible still cannot be sold in
    // fractions.
    if (s.Refusal.isEmpty() && !s.Weighed && s.Parts <= 1)
        s.Refusal = PickerBadTypeMessage(btFractionNotPortioned);
    return s;
}

QString TCashModel::TypedQuantityError(const TRational& Q)
{
    // Returns the text of the refusal, or an empty string when the quantity is fine. Zero and
    // negative quantities are refused first.
    if (!(Q > TRational(0)))
        return QStringLiteral("Необходимо выбрать положительное значение");
    // A whole number of packs needs no look at the division, so the common case makes no query.
    if (!Q.HasFrac())
        return QString();
    const TSaleParts s = rowSaleParts();
    if (!s.Refusal.isEmpty())
        return s.Refusal;
    // Weighed goods take any fraction.
    if (s.Weighed)
        return QString();
    // Whole parts of the pack only: Q x parts is a whole number.
    const TRational inParts = Q * TRational(s.Parts);
    if (inParts.HasFrac())
        return QStringLiteral("Этот товар продается частями упаковки по 1/%1: количество должно быть кратно 1/%1")
            .arg(s.Parts);
    return QString();
}

TRational TCashModel::RowSaleUnit()
{
    // A marked row is one pack (or its part) with its marks: never split.
    if (!F("MARKS_BARCODES")->AsString().trimmed().isEmpty() || !F("MARKS_SGTIN")->AsString().trimmed().isEmpty())
        return TRational(0, 1);
    const TSaleParts s = rowSaleParts();
    // Here a refusal of fractions means that the row can be divided into whole packs only.
    if (!s.Refusal.isEmpty())
        return TRational(1);
    // Weighed goods by the gram.
    if (s.Weighed)
        return TRational(1, 1000);
    // The denominator is a 32-bit number, so a larger division is cut to what it can hold.
    return TRational(1, int32_t(std::min<int64_t>(s.Parts, INT32_MAX)));
}

bool TCashModel::SetTypedQuantity(const TRational& Q)
{
    // A bad value is reported and the row stays untouched; the false result lets the caller keep
    // the input open. True means the value was handed to SetQuantity, which may still lower it or
    // put it back for stock, marks or a block.
    const QString error = TypedQuantityError(Q);
    if (!error.isEmpty()) {
        alert(ICashDialogs::akWarning, error, QStringLiteral("Неверно введено количество"), 5);
        return false;
    }
    SetQuantity(Q);
    return true;
}

void TCashModel::ShowError(const Exception& E, const QString& Header, int Sec, const QString& Lead)
{
    QString cashModelText = ReportUserError(E, Header);
    if (!Lead.isEmpty()) {
        // ReportUserError gets only the exception and its header, so the lead text is logged here
        // on its own.
        SaveToLog(QStringLiteral("errors"), Header + QStringLiteral(": ") + Lead);
        cashModelText = Lead + QStringLiteral("\r\n\r\n") + cashModelText;
    }
    // A mistake in the input is shown as a warning, anything else as an error. An empty header
    // becomes a space.
    alert(dynamic_cast<const EInputError*>(&E) ? ICashDialogs::akWarning : ICashDialogs::akError, cashModelText,
          Header.isEmpty() ? QStringLiteral(" ") : Header, Sec);
}

void TCashModel::DelRecord()
{
    if (!TaThis.Active() || TaThis.IsEmpty())
        return;
    // Without dialogs there is no consent, so nothing is deleted. After a yes, the delete events
    // take the row off the book, refresh the sums and save the file.
    if (!m_dialogs || !m_dialogs->Confirm(QStringLiteral("Удалить запись?")))
        return;
    try {
        if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
            TaThis.Cancel();
        TaThis.Delete();
    } catch (const Exception& E) {
        // A failed delete or a failed save after it is shown to the cashier here and does not
        // reach the caller.
        alert(ICashDialogs::akError, E.Message(), QStringLiteral("Не могу удалить строку!"), 5);
    }
}

// ---- cashier log ---------------------------------------------------------------------------

void TCashModel::CheckUserLog(TUserLogSaveType Kind)
{
    // Writes nothing unless the local settings ask for the log.
    if (!m_local || !m_local->CheckRosnUserLog() || !TaThis.Active())
        return;
    try {
        QStringList lines;
        const auto stamp = [this]() {
            return FormatDateTime(FormatSettings().ShortDateFormat + QStringLiteral(" ") + FormatSettings().LongTimeFormat,
                                  NowTime());
        };
        const QString tab = QStringLiteral("\t");
        if (Kind == sulsEdit) {
            // A newly inserted row is not an edit and gets no line.
            if (TaThis.State() != dsEdit)
                return;
            const TRational nq = RowQuantity();
            const Currency np = cashMoney(F("PRICE")->Value());
            const int64_t ng = I64("ID_GOODS");
            // The denominator is compared apart from the value, so a quantity equal in value but
            // split differently counts as a change.
            const bool changed = !(nq == m_oldQuantity && nq.Denominator == m_oldQuantity.Denominator) ||
                                 np != m_oldPrice || ng != m_oldGoods;
            if (!changed)
                return;
            // New values come first with the old ones in brackets: 2 changed to 3 at the same
            // price gives 3(2) x price(price).
            lines << stamp() + tab + QStringLiteral("изменение") + tab + QString::number(ng) + QLatin1Char('(') +
                         QString::number(m_oldGoods) + QLatin1Char(')') + tab + F("NAME")->AsString() + tab +
                         UserLogQuantity(nq) + QLatin1Char('(') + UserLogQuantity(m_oldQuantity) +
                         QStringLiteral(") x ") + UserLogPrice(np, false) + QLatin1Char('(') +
                         UserLogPrice(m_oldPrice, false) + QLatin1Char(')');
        } else if (Kind == sulsDelete) {
            lines << stamp() + tab + QStringLiteral("удаление") + tab + QString::number(I64("ID_GOODS")) + tab +
                         F("NAME")->AsString() + tab + UserLogQuantity(RowQuantity()) + QStringLiteral(" x ") +
                         UserLogPrice(cashMoney(F("PRICE")->Value()), false);
        } else {
            if (TaThis.IsEmpty())
                return;
            const QString what = Kind == sulsCancel ? QStringLiteral("отмена чека") : QStringLiteral("закрытие окна");
            TClientDataSet rows;
            // A cancelled receipt or a closed window logs all its rows. The clone walks through
            // them without moving the current record or firing the events of TaThis.
            rows.CloneCursor(&TaThis, true);
            for (rows.First(); !rows.Eof(); rows.Next())
                lines << stamp() + tab + what + tab + QString::number(cashNz(rows.FieldByName(k("ID_GOODS"))->Value())) +
                             tab + rows.FieldByName(k("NAME"))->AsString() + tab +
                             UserLogQuantity(cashRational(rows.FieldByName(k("QUANTITY"))->Value(),
                                                      rows.FieldByName(k("QUANTITY_DNMR"))->Value())) +
                             QStringLiteral(" x ") + UserLogPrice(cashMoney(rows.FieldByName(k("PRICE"))->Value()), true);
        }
        // The log object is made when there is a first line to write and then kept for the life of
        // the model.
        if (!m_userLog)
            m_userLog = std::make_unique<TLogFile>(
                UserLogFileName.isEmpty() ? QStringLiteral("cashuserlog") : UserLogFileName, int64_t(10000000));
        for (const QString& l : lines) {
            // Numbers the lines across receipts and program runs, since the counter lives in the
            // local settings. A stored 41 puts 41 before this line and leaves 42 for the next.
            const int counter = m_local->ReadInteger(QStringLiteral("generators"), QStringLiteral("gencashlogfile"), 1);
            m_userLog->AddStr(QString::number(counter) + tab + l);
            // Stored after the line is added, so a line that fails with an exception does not use
            // up its number.
            m_local->WriteInteger(QStringLiteral("generators"), QStringLiteral("gencashlogfile"), counter + 1);
        }
    } catch (const Exception& E) {
        // A log that cannot be written is reported, but the edit, delete or cancel that led here
        // goes on.
        alert(ICashDialogs::akError, E.Message(), QStringLiteral("Не могу произвести запись в лог-файл."), 5);
    }
}
