/*
 * Loads a zipped packet of dBase or Paradox tables from a trade point into a Firebird database.
 * LoadBDEPacket opens a connection and calls Run, which checks the point, unpacks the archive into
 * a temporary folder and passes the tables it finds to the stages. The card and mark stages read a
 * table into memory, walk its rows through cached prepared queries and commit a transaction of
 * their own, so a later failure leaves them saved. The stages depend on the connection,
 * transaction and ID mapping values that Run sets up beforehand; Run drops the queries,
 * transaction and folder on its way out.
 */
#include "exchange/BdePacketLoad.h"

#include "core/ClientDataSet.h"
#include "core/Dbf.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Paradox.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "db/FbClient.h"
#include "db/OwnConnection.h"
#include "db/znDBMeta.h"
#include "db/znFib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

// Turns an ID local to a storage into a database-wide one as Id * CntStorages + Stid: with 100
// storages and Stid 7, ID 15 becomes 1507. IDs from different storages stay distinct as long as
// Stid lies in 0..CntStorages-1. Zero means "no reference" and stays 0 instead of becoming Stid.
// Both the product and the sum are checked, because a wrapped value could point at another record.
int64_t MapPacketId(int64_t Id, int64_t CntStorages, int64_t Stid) {
    if (Id == 0) return 0;
    int64_t r = 0;
    if (__builtin_mul_overflow(Id, CntStorages, &r) || __builtin_add_overflow(r, Stid, &r))
        throw ExceptionLoadBDEPacket(QStringLiteral("Идентификатор %1 торговой точки %2 не помещается в 64 бита")
                                         .arg(Id)
                                         .arg(Stid));
    return r;
}

// Scans the real file names rather than testing a path, so CARDATTR.DBF is found on a
// case-sensitive file system too. When both formats are present .dbf wins, being tried first. An
// empty result means the packet has no such table, which Run takes as a stage to skip.
QString FindPacketTable(const QString& Folder, const QString& Name) {
    const QStringList files = QDir(Folder).entryList(QDir::Files);
    for (const char* ext : {".dbf", ".db"}) {
        const QString want = Name + QLatin1String(ext);
        for (const QString& f : files)
            if (f.compare(want, Qt::CaseInsensitive) == 0) return QDir(Folder).filePath(f);
    }
    return QString();
}

// Fills Target from a table file, choosing the reader by extension. Table and memo are held in
// memory whole, so a huge file can end in std::bad_alloc, which Run turns into a refusal of the
// packet.
void LoadPacketTable(TClientDataSet& Target, const QString& Path) {
    const bool db = Path.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
    const bool dbf = Path.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive);
    if (!db && !dbf) throw ExceptionLoadBDEPacket(QStringLiteral("Не опознан тип таблицы в пакете BDE: ") + Path);
    auto read = [](const QString& f) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly)) throw ExceptionLoadBDEPacket(QStringLiteral("Не удалось прочитать файл: ") + f);
        return file.readAll();
    };
    const QByteArray data = read(Path);
    // The memo file beside it, whatever the case of its extension.
    const QFileInfo fi(Path);
    QString memo;
    // Paradox keeps memos in .mb and dBase in .dbt, so Marks.DB is paired with marks.mb but not
    // with marks.dbt.
    for (const QString& f : fi.dir().entryList(QDir::Files))
        if (QFileInfo(f).completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0 &&
            QFileInfo(f).suffix().compare(db ? QStringLiteral("mb") : QStringLiteral("dbt"), Qt::CaseInsensitive) == 0)
            memo = fi.dir().filePath(f);
    QByteArray memoData;
    if (!memo.isEmpty()) memoData = read(memo);
    // A null pointer tells the reader there is no memo file at all, which differs from a memo file
    // that is present but empty.
    if (db) ReadParadoxBytes(data, memo.isEmpty() ? nullptr : &memoData, Target);
    else ReadDbfBytes(data, memo.isEmpty() ? nullptr : &memoData, Target);
}

namespace {
// A field of a packet table by name without letter case; null when missing.
// A dBase file keeps ten letters of a longer name.
TField* BdePacketLoadF(TDataSet& ds, const char* Name) {
    const QString n = QString::fromLatin1(Name);
    TField* f = ds.FindField(n);
    if (!f && n.size() > 10) f = ds.FindField(n.left(10));
    return f;
}
// For columns a stage cannot work without: a missing one stops the load with the column and table
// named. Optional columns go through BdePacketLoadF, and the helpers below accept the null it may
// return.
TField* Need(TDataSet& ds, const char* Name, const QString& Path) {
    TField* f = BdePacketLoadF(ds, Name);
    if (!f) throw ExceptionLoadBDEPacket(QStringLiteral("Нет поля %1 в таблице %2").arg(QString::fromLatin1(Name), Path));
    return f;
}
// A missing column, a null and a stored 0 all give 0, which the stages treat as "not set".
int64_t BdePacketLoadI64(TField* f) { return f && !f->IsNull() ? f->AsLargeInt() : 0; }
QString Str(TField* f) { return f && !f->IsNull() ? f->AsString() : QString(); }
// A packet date; null, or 0 as the point writes an empty one, gives Null.
Variant DateOf(TField* f) {
    if (!f || f->IsNull()) return Variant::Null();
    const TDateTime d = f->AsDateTime();
    if (d == 0) return Variant::Null();
    // The whole part of a TDateTime is the day and the fraction the time, so 45000.75 becomes
    // 45000 and dates compare by day alone.
    return Variant::FromDateTime(std::floor(d));
}

// Finds and updates a card in one round trip. The row ID alone is not enough: card, goods code and
// storage must agree as well, or ISFOUND stays 0 and nothing is written. "is distinct from" treats
// two nulls as equal, so an unchanged card is not updated. The suspend stands outside the loop, so
// exactly one result row comes back even without a match. Parameters are bound by position, in the
// order of the header.
const char* const kCardAttrBlock =
    "execute block (ID_EXTERN bigint = ?, NN varchar(100) = ?, ID_CARDS bigint = ?, ID_STORAGE bigint = ?, "
    "BARCODE varchar(100) = ?, SHELF_LIFE date = ?, INDIVIDUAL_ORDER smallint = ?)\n"
    "returns (ISFOUND smallint, ISEDIT smallint)\n"
    "as\n"
    "declare variable C bigint;\n"
    "declare variable B varchar(100);\n"
    "declare variable S date;\n"
    "declare variable I smallint;\n"
    "begin\n"
    "  ISFOUND = 0;\n"
    "  ISEDIT = 0;\n"
    "  for select first 1 c.id, c.BARCODE, c.SHELF_LIFE, c.INDIVIDUAL_ORDER from in_invoices_rows r\n"
    "      join cards c on c.id = r.id_cards join goods G on G.id = r.id_goods\n"
    "      join in_invoices i on i.id = r.id_in_invoices\n"
    "      where r.id = :ID_EXTERN and c.id = :ID_CARDS and G.CODE = :NN and i.id_storage = :ID_STORAGE\n"
    "      into :C, :B, :S, :I do\n"
    "  begin\n"
    "    ISFOUND = 1;\n"
    "    if (B is distinct from BARCODE or S is distinct from SHELF_LIFE or I is distinct from INDIVIDUAL_ORDER) then\n"
    "    begin\n"
    "      update cards set BARCODE = :BARCODE,SHELF_LIFE = :SHELF_LIFE,INDIVIDUAL_ORDER = :INDIVIDUAL_ORDER where id = :C;\n"
    "      ISEDIT = 1;\n"
    "    end\n"
    "  end\n"
    "  suspend;\n"
    "end";

// Gives one result row per stored mark, with the invoice columns repeated in each. StageMarks can
// therefore check the invoice on the first row and then go on through the marks with the same
// cursor.
const char* const kMarksOfRow =
    "select i.id,i.date_doc,i.number_doc,i.id_storage,im.barcode,im.sgtin,im.boxnumber from in_invoices i "
    "join in_invoices_rows ir on ir.id_in_invoices = i.id join in_invoices_marks im on im.id_in_invoices_rows = ir.id "
    "where ir.id = :ID_EXTERN";
const char* const kInsertMark =
    "insert into in_invoices_marks(ID_IN_INVOICES_ROWS,SENT_TYPE,BARCODE,BOXNUMBER,SGTIN) values "
    "(:ID_IN_INVOICES_ROWS,:SENT_TYPE,:BARCODE,:BOXNUMBER,:SGTIN)";
}  // namespace

TBDEPacketLoader::TBDEPacketLoader() = default;

// The queries were created on m_tr, so they go before it. A rollback error is swallowed because an
// exception leaving a destructor would end the program.
TBDEPacketLoader::~TBDEPacketLoader() {
    qDeleteAll(m_queries);
    m_queries.clear();
    if (m_tr && m_tr->Active()) {
        try {
            m_tr->Rollback();
        } catch (...) {
        }
    }
}

// Does nothing until Run has created the log.
void TBDEPacketLoader::Log(const QString& Text) {
    if (m_log) m_log->AddStr(Text);
}

// Raises EAbort, which unwinds the running stage to Run, where its open transaction is rolled
// back.
void TBDEPacketLoader::CheckStop() {
    if (Wait && Wait->Stopped()) throw EAbort();
}

void TBDEPacketLoader::Progress(const QString& Text, int Max) {
    Log(Text);
    if (!Wait) return;
    Wait->SetAdvancedText(Text);
    Wait->SetVisibleProgress(true);
    Wait->SetProgressBounds(0, Max);
    Wait->SetProgressBarPosition(0);
}

void TBDEPacketLoader::Step() {
    CheckStop();
    if (Wait) Wait->IncProgress();
}

// Returns a prepared query cached by its SQL text, so a statement is prepared once per Run however
// many rows use it. q is a reference to the map slot, so assigning it stores the new query. The
// loader owns the result; callers only Close it, and must not keep it past Run's cleanup.
TFbQuery* TBDEPacketLoader::Query(const QString& SQL) {
    TFbQuery*& q = m_queries[SQL];
    if (!q) {
        q = new TFbQuery(nullptr, m_tr.get());
        q->SetSQL(SQL);
        q->Prepare();
    }
    return q;
}

void TBDEPacketLoader::Run(int STID, const QString& FileName) {
    // Counters and the stage list start afresh so that a second Run on the same loader does not
    // add to the first one's results.
    CardAttr = {};
    Marks = {};
    InDocs = {};
    OutDocs = {};
    CommittedStages.clear();
    m_log = std::make_unique<TLogFile>(QString::fromLatin1(bdepacketload::kLogName), bdepacketload::kLogLimit);
    QString folder;
    // Used on the success path and in the handlers below. Queries go first, then the transaction
    // they belong to, then the folder. The rollback undoes only a stage that has not committed,
    // and its own failure must not hide the error being reported.
    auto cleanup = [&] {
        qDeleteAll(m_queries);
        m_queries.clear();
        if (m_tr && m_tr->Active()) {
            try {
                m_tr->Rollback();
            } catch (...) {
            }
        }
        m_tr.reset();
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
    };
    try {
        Log(QStringLiteral("Пакет: ") + FileName + QStringLiteral(", STID = ") + QString::number(STID));
        if (!QFileInfo(FileName).isFile()) throw ExceptionLoadBDEPacket(QStringLiteral("Не найден файл пакета"));
        if (!DB) throw ExceptionLoadBDEPacket(QStringLiteral("Нет соединения с базой"));
        m_point = STID;
        FibSetContextVariable(DB, csSession, QStringLiteral("STID"), QString::number(STID));
        // Null counts as 0, so in the check below a null IS_OLD refuses the point just as any
        // value other than 1 does.
        auto orZero = [](const Variant& v) { return v.IsEmptyOrNull() ? int64_t(0) : v.ToInt64(); };
        if (orZero(FibQueryValueDB(QStringLiteral("select STID_MAIN from DB_VARS"), {}, DB)) == STID)
            throw ExceptionLoadBDEPacket(QStringLiteral("Вместо STID торговой точки указан STID центральной базы"));
        if (orZero(FibQueryValueDB(QStringLiteral("select IS_OLD from STID where id = :ID"), {Variant(STID)}, DB)) != 1)
            throw ExceptionLoadBDEPacket(QStringLiteral("Данная торговая точка: ") + QString::number(STID) +
                                         QStringLiteral(" не может обслуживаться BDE-пакетами"));
        if (Wait) Wait->SetAttachmentID(DB->AttachmentID());
        m_tr = std::make_unique<TFbTransaction>(nullptr, DB);
        // With nowait a row locked by another user raises an error at once instead of hanging the
        // load; rec_version lets reads take the last committed version of a row that is being
        // changed.
        m_tr->Params = {QStringLiteral("write"), QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                        QStringLiteral("nowait")};

        folder = CreateUniqueDir(TempFolder.isEmpty() ? GetTempFolder() : TempFolder, QString(), ntGUID);
        // Entries that would leave the folder refuse the packet (the archive
        // layer checks every name before writing); the archive is streamed to
        // disk and refused at its limits, leaving nothing.
        TArchiveLimits limits;
        limits.TotalBytes = bdepacketload::kMaxExtractedBytes;
        limits.EntryBytes = bdepacketload::kMaxEntryBytes;
        limits.Entries = bdepacketload::kMaxEntries;
        try {
            ZipExtract(FileName, nullptr, folder, QStringLiteral("*.*"), QString(), atUnknown, nullptr, {}, {}, limits);
        } catch (const EZipError& e) {
            // Rethrown as the loader's own exception type, so a bad archive is logged and reported
            // like any other refusal.
            throw ExceptionLoadBDEPacket(e.Message());
        }
        CheckStop();

        // These come from the database's own settings, not from the STID argument, and must be
        // read before a stage maps its first ID.
        m_cnt = FibQueryValueDB(QStringLiteral("select cnt_storages from db_vars"), {}, DB).ToInt64();
        m_stid = FibQueryValueDB(QStringLiteral("select stid from db_vars"), {}, DB).ToInt64();

        const QString cardattr = FindPacketTable(folder, QStringLiteral("cardattr"));
        if (!cardattr.isEmpty()) {
            StageCardAttr(cardattr);
            CheckStop();
        }
        const QString marks = FindPacketTable(folder, QStringLiteral("marks"));
        if (!marks.isEmpty()) {
            StageMarks(marks);
            CheckStop();
        }
        StageDocuments(folder, true);
        StageDocuments(folder, false);
    } catch (const EAbort&) {
        // A stop is logged as such and passed on unchanged. Stages committed before it stay in the
        // database.
        Log(QStringLiteral("Остановлено пользователем. Пакет: ") + FileName);
        cleanup();
        throw;
    } catch (const Exception& e) {
        QString done;
        // Stages commit separately, so after a failure the user must learn which parts are already
        // saved. With none saved the original exception goes on with its own type; otherwise a new
        // one carries the list.
        if (!CommittedStages.isEmpty()) done = QStringLiteral(" (сохранены этапы: ") + CommittedStages.join(QStringLiteral(", ")) + u')';
        Log(QStringLiteral("Ошибка: ") + e.Message() + QStringLiteral(", пакет: ") + FileName + done);
        cleanup();
        if (done.isEmpty()) throw;
        throw ExceptionLoadBDEPacket(e.Message() + done);
    } catch (const std::bad_alloc&) {
        // A table too large for memory: the packet is refused, not the program.
        const QString msg = QStringLiteral("Недостаточно памяти для загрузки пакета ") + FileName;
        Log(QStringLiteral("Ошибка: ") + msg);
        cleanup();
        throw ExceptionLoadBDEPacket(msg);
    }
    cleanup();
}

// Brings barcode, shelf life and individual order flag of cards up to date from the packet. The
// table is loaded before the transaction starts, so parsing a large file does not hold one open. A
// stop or error on any row undoes the whole stage.
void TBDEPacketLoader::StageCardAttr(const QString& Path) {
    const QString title = QStringLiteral("Атрибуты карточек в приходных накладных");
    TClientDataSet t;
    LoadPacketTable(t, Path);
    Progress(title, t.RecordCount());
    m_tr->StartTransaction();
    TField* ext = Need(t, "id_extern", Path);
    TField* nn = Need(t, "NN", Path);
    TField* kart = Need(t, "kart", Path);
    TField* sklad = Need(t, "sklad", Path);
    TField* barcode = BdePacketLoadF(t, "BARCODE");
    TField* srok = BdePacketLoadF(t, "srok");
    TField* individual = BdePacketLoadF(t, "individual_order");
    TFbQuery* q = Query(QString::fromLatin1(kCardAttrBlock));
    for (t.First(); !t.Eof(); t.Next()) {
        const int64_t id = BdePacketLoadI64(ext);
        if (id != 0) {
            // Counts rows that carry an ID_EXTERN, before the database is asked. Of 10 rows, two
            // with ID 0, one unmatched and three altered, the result is Rows 10, Found 8, Changed
            // 3, Skipped 1.
            ++CardAttr.Found;
            const QString bc = Str(barcode);
            const int64_t io = BdePacketLoadI64(individual);
            q->SetParam(0, Variant(id));
            q->SetParam(1, Variant(Str(nn)));
            // Card and storage are numbered by the point and need mapping, while ID_EXTERN is used
            // as it stands, being already a row ID of this database.
            q->SetParam(2, Variant(MapId(BdePacketLoadI64(kart))));
            q->SetParam(3, Variant(MapId(BdePacketLoadI64(sklad))));
            // Empty text and a 0 flag are sent as Null, so they compare equal to a Null in the
            // card and cause no needless update.
            q->SetParam(4, bc.isEmpty() ? Variant::Null() : Variant(bc));
            q->SetParam(5, DateOf(srok));
            q->SetParam(6, io == 0 ? Variant::Null() : Variant(int(io)));
            q->ExecQuery();
            const bool found = !q->Eof() && q->FieldValue(0).ToInt64() == 1;
            const bool edited = !q->Eof() && q->FieldValue(1).ToInt64() == 1;
            q->Close();
            if (edited) ++CardAttr.Changed;
            if (!found) ++CardAttr.Skipped;
        }
        ++CardAttr.Rows;
        Step();
    }
    Log(QStringLiteral("Штрихкоды и сроки годности: обработано: ") + QString::number(t.RecordCount()) +
        QStringLiteral(" позиций , найдено: ") + QString::number(CardAttr.Found) + QStringLiteral(",заменено: ") +
        QString::number(CardAttr.Changed) + QStringLiteral(", пропущено: ") + QString::number(CardAttr.Skipped));
    m_tr->Commit();
    // Added only after Commit has succeeded, since the error message presents this list as saved.
    CommittedStages << title;
}

// Adds marks from the packet to incoming invoice rows that do not have them yet. A bad row is
// logged and skipped without stopping the stage. Every row ends as Skipped, Found or Changed, so
// after a full pass the three add up to Rows.
void TBDEPacketLoader::StageMarks(const QString& Path) {
    const QString title = QStringLiteral("Марки из торговой точки (приходы)");
    TClientDataSet t;
    LoadPacketTable(t, Path);
    TField* id = Need(t, "ID", Path);
    // A dBase file cannot name ID_PR_TOVAR (ten letters at most): then by ID alone.
    TField* prTovar = BdePacketLoadF(t, "ID_PR_TOVAR");
    t.SetIndexFieldNames(prTovar ? prTovar->FieldName() + u';' + id->FieldName() : id->FieldName());
    Progress(title, t.RecordCount());
    m_tr->StartTransaction();
    TField* ext = Need(t, "ID_EXTERN", Path);
    TField* data = Need(t, "DATA", Path);
    TField* nomer = Need(t, "NOMER", Path);
    TField* sklad = Need(t, "SKLAD", Path);
    TField* sgtin = BdePacketLoadF(t, "sgtin");
    TField* barcode = BdePacketLoadF(t, "barcode");
    TField* box = BdePacketLoadF(t, "boxnumber");
    TField* sent = BdePacketLoadF(t, "sent_type");
    TFbQuery* read = Query(QString::fromLatin1(kMarksOfRow));
    TFbQuery* insert = Query(QString::fromLatin1(kInsertMark));
    const QString where = QStringLiteral(" в строке с marks.ID = ");
    const QString inFile = QStringLiteral(" в файле ") + Path;
    // Step sits in the loop header so that the continue branches also move the progress bar and
    // notice a stop.
    for (t.First(); !t.Eof(); t.Next(), Step()) {
        ++Marks.Rows;
        const QString rowId = Str(id);
        const int64_t row = BdePacketLoadI64(ext);
        if (row == 0) {
            Log(QStringLiteral("Ошибка: ID_EXTERN = 0") + where + rowId + inFile);
            ++Marks.Skipped;
            continue;
        }
        read->SetParam(0, Variant(row));
        read->ExecQuery();
        if (read->Eof()) {
            read->Close();
            Log(QStringLiteral("Ошибка: в базе не найдено записей с ID_EXTERN = ") + QString::number(row) + where + rowId + inFile);
            ++Marks.Skipped;
            continue;
        }
        // The invoice's day, number and mapped storage must agree with the packet before a mark is
        // attached, in case ID_EXTERN points at another document. A null date on either side
        // counts as a mismatch. Only the first difference is reported.
        QString mismatch;
        const Variant dataDoc = DateOf(data);
        if (read->FieldValue(1).IsNull() || dataDoc.IsNull() ||
            std::floor(read->FieldValue(1).ToDateTime()) != dataDoc.ToDateTime())
            mismatch = QStringLiteral("Ошибка: даты накладных не совпадают для ID_EXTERN = ");
        else if (read->FieldValue(2).ToInt64() != BdePacketLoadI64(nomer))
            mismatch = QStringLiteral("Ошибка: номера накладных не совпадают для ID_EXTERN = ");
        else if (read->FieldValue(3).ToInt64() != MapId(BdePacketLoadI64(sklad)))
            mismatch = QStringLiteral("Ошибка: склады не совпадают для ID_EXTERN = ");
        if (!mismatch.isEmpty()) {
            read->Close();
            Log(mismatch + QString::number(row) + where + rowId + inFile);
            ++Marks.Skipped;
            continue;
        }
        const QString pSgtin = Str(sgtin), pBarcode = Str(barcode), pBox = Str(box);
        bool found = false;
        for (; !read->Eof() && !found; read->Next()) {
            const QString sBarcode = read->FieldValue(4).ToString(), sSgtin = read->FieldValue(5).ToString(),
                          sBox = read->FieldValue(6).ToString();
            // An equal non-empty SGTIN or barcode is enough. The box number decides only when both
            // sides lack the other two: a packet mark with just box B1 matches a stored mark with
            // just B1, but not one with B1 and a barcode.
            found = (!pSgtin.isEmpty() && pSgtin == sSgtin) || (!pBarcode.isEmpty() && pBarcode == sBarcode) ||
                    (pBarcode.isEmpty() && sBarcode.isEmpty() && pSgtin.isEmpty() && sSgtin.isEmpty() && !pBox.isEmpty() &&
                     pBox == sBox);
        }
        read->Close();
        if (found) {
            ++Marks.Found;
            continue;
        }
        // The insert runs in the same transaction as the read, so if the packet repeats a mark by
        // SGTIN or barcode, the second copy is found and not added again.
        insert->SetParam(0, Variant(row));
        insert->SetParam(1, sent && !sent->IsNull() ? sent->Value() : Variant::Null());
        insert->SetParam(2, barcode && !barcode->IsNull() ? Variant(pBarcode) : Variant::Null());
        insert->SetParam(3, box && !box->IsNull() ? Variant(pBox) : Variant::Null());
        insert->SetParam(4, sgtin && !sgtin->IsNull() ? Variant(pSgtin) : Variant::Null());
        insert->ExecQuery();
        insert->Close();
        ++Marks.Changed;
    }
    Log(QStringLiteral("Марки: обработано: ") + QString::number(t.RecordCount()) + QStringLiteral(" позиций , найдено: ") +
        QString::number(Marks.Found) + QStringLiteral(", добавлено: ") + QString::number(Marks.Changed) +
        QStringLiteral(", пропущено/ошибки: ") + QString::number(Marks.Skipped));
    m_tr->Commit();
    CommittedStages << title;
}

// Opens a connection for one packet and runs the loader on it, with a wait window if asked. The
// connection is declared after the loader and so closes first; this works because Run has by then
// released the queries and transaction that used it.
void LoadBDEPacket(int STID, const QString& FileName, bool ShowWaitForm) {
    std::unique_ptr<TMyWait> wait;
    if (ShowWaitForm) wait = std::make_unique<TMyWait>(QStringLiteral("Файл: ") + QFileInfo(FileName).fileName(), nullptr, nullptr, true);
    TBDEPacketLoader l;
    l.Wait = wait ? wait->Handle() : nullptr;
    // A missing file is refused without opening a connection. Run tests the file before DB, so the
    // null DB does no harm here.
    if (!QFileInfo(FileName).isFile()) {
        l.Run(STID, FileName);  // logs and raises the refusal
        return;
    }
    TOwnConnection c(l.Wait);
    l.DB = &c.DB;
    l.Run(STID, FileName);
}
