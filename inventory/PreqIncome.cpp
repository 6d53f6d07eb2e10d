/*
 * Builds the filtered registry query over in_preq, sums and picks rows of a table that is already
 * loaded, writes the date_close and date_export marks, and packs unsent requests into a zip or
 * checks such a zip. The query builder returns text and parameters without running them; the
 * totals and the close-all choice then expect the columns it names, such as SUMMA_WO_RS. Export
 * selects on a null date_export, so clearing that mark puts a request into the next packet. The
 * writing functions open their own transaction and commit once, after the whole list.
 */
#include "inventory/PreqIncome.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/LogFile.h"
#include "core/Zip.h"
#include "db/FbClient.h"
#include "db/znFib.h"
#include "settings/AppIniFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include "inventory/InventoryHelpers.h"

namespace {

// Runs one statement with :id for every ID in a transaction of its own.
void execForEach(TFbDatabase* DB, const QString& SQL, const QList<qint64>& IDs, const Variant& Date = Variant())
{
    if (IDs.isEmpty()) return;
    TFbTransaction tr(nullptr, DB);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(SQL);
    // The same helper runs statements that take just :id, such as the delete and the current_date
    // update, so the date is set when the text really has that parameter.
    const bool withDate = q.ParamIndex(QStringLiteral("date_close")) >= 0;
    for (qint64 id : IDs) {
        q.SetParamByName(QStringLiteral("id"), Variant(int64_t(id)));
        if (withDate) q.SetParamByName(QStringLiteral("date_close"), Date);
        q.ExecQuery();
        q.Close();
    }
    // One commit serves the whole list: an exception on any ID skips it, so the earlier IDs are
    // not committed on their own.
    tr.Commit();
}

// The date_export condition has to stay the same as in the header query of the export, or the
// packet would hold rows without their request. The left joins keep a row whose goods or producer
// is missing; the country is reached through the producer, so without a producer its name is null
// too.
const char* const kRowsSQL =
    "select b.*,c.name,d.name as name_producer,e.name as name_country from in_preq a"
    " join in_preq_rows b on a.id = b.id_in_preq left join goods c on b.id_goods = c.id"
    "  left join producers d on b.id_producers = d.id  left join countries e on d.id_countries = e.id"
    "  where a.date_export is null";
const char* const kAdvSQL =
    "select b.* from in_preq a join in_preq_adv_values b on a.id = b.id_in_preq where a.date_export is null";
}  // namespace

// The position of a text is the value the query builder tests as DateCloseMode, so reordering the
// items changes what the filter selects.
const QStringList& PreqDateCloseItems()
{
    static const QStringList items{InventoryL("Все заявки"), InventoryL("Активные"), InventoryL("Закрытые")};
    return items;
}
const QStringList& PreqPRFilterItems()
{
    static const QStringList items{InventoryL("Все заявки"), InventoryL("Не распределенные"), InventoryL("Закрепленные")};
    return items;
}
// Positions 0 to 3 have their own case in the builder's sorting; the last one, 4, falls into its
// default branch.
const QStringList& PreqOrderItems()
{
    static const QStringList items{InventoryL("Дата,Номер"), InventoryL("Дата,Номер (обрат.)"), InventoryL("Контрагент"),
                                   InventoryL("Хронология оформления"), InventoryL("Хронология оформления (обрат.)")};
    return items;
}

// The same seven texts stand in the decode of BuildPreqIncomeListSQL, so the two lists have to
// change together. Status 3 gives "Завершен"; 7 or -1 gives an empty string, because the range
// check guards the array index.
QString PreqStatusName(const Variant& Status)
{
    static const char* const names[] = {"Новый", "Подтвержден нами", "Зарезервирован", "Завершен",
                                        "Отменен нами", "Ожидает решения покупателя", "Отменен покупателем"};
    if (Status.IsEmptyOrNull()) return QString();
    const int64_t s = Status.ToInt64();
    return s >= 0 && s <= 6 ? InventoryL(names[s]) : QString();
}

// The inner query "a" groups the rows per request and applies the filters on the header "i"; the
// outer one joins the header again as "b" for its columns and names. Since grouping starts from
// in_preq_rows, a request without rows does not appear.
TPreqListSQL BuildPreqIncomeListSQL(const TPreqListFilter& F)
{
    TPreqListSQL r;
    QStringList s;
    // A set NowDate turns the statement into a view as of that date: later shipments are left out,
    // and closing is judged against it.
    const bool withNow = F.NowDate != 0;
    // The shipped sum is null when nothing has been shipped, hence the coalesce. A request of 10
    // pieces at 5 with 4 shipped has 50 - 20 = 30 left; with none shipped it has 50, not null.
    s << QStringLiteral("select b.*,a.summa,a.summa_cards,a.summa_rs")
      << QStringLiteral(",a.summa-coalesce(a.Summa_rs,0) as SUMMA_WO_RS")
      << QStringLiteral(",a.summa-coalesce(a.summa_cards,0) as SUMMA_WO_CARDS")
      << QStringLiteral(",(select name from orgs where id = b.id_orgs) as name_org")
      << QStringLiteral(",(select name from orgs where id = b.id_storage) as name_storage")
      << QStringLiteral(",(select name from db_users where id = b.id_db_users) as name_user")
      << InventoryL(",decode(b.status_doc,0,'Новый',1,'Подтвержден нами',2,'Зарезервирован',3,'Завершен',4,'Отменен нами'")
      << InventoryL("  ,5,'Ожидает решения покупателя',6,'Отменен покупателем') as status_doc_name")
      << InventoryL(",decode(b.delivery_type,0,'Получение на месте',1,'Доставка покупателю') as delivery_type_name")
      << InventoryL(",decode(b.payment_type,0,'Наличными',1,'Картой') as payment_type_name") << QStringLiteral("from (");
    // The quantity is a fraction whose missing denominator counts as 1: quantity 3, denominator 2
    // and price 10 give 15. SUMMA_CARDS adds up the same product over just the rows tied to an
    // id_in_invoices_rows.
    s << QStringLiteral("select r.id_in_preq,sum(r.quantity * r.price / coalesce(r.quantity_dnmr,1)) as SUMMA")
      << QStringLiteral(",sum(iif(r.id_in_invoices_rows is not null,r.quantity * r.price / coalesce(r.quantity_dnmr,1),0)) as SUMMA_CARDS")
      << QStringLiteral(",sum(r.price *") << QStringLiteral("  (select sum(get_rational_dbl(r1.quantity,r1.quantity_dnmr))")
      << QStringLiteral("   from out_invoices_rows r1");
    // The alias n1 is used by the date condition below, so the join and that condition hang on the
    // same flag.
    if (withNow) s << QStringLiteral("  join out_invoices n1 on r1.id_out_invoices = n1.id");
    s << QStringLiteral("    where r1.id_in_preq_rows = r.id");
    if (withNow) {
        s << QStringLiteral("and n1.date_doc<=:pdt");
        r.Params[QStringLiteral("pdt")] = Variant::FromDateTime(F.NowDate);
    }
    s << QStringLiteral("  )) as SUMMA_RS") << QStringLiteral("from in_preq_rows r")
      << QStringLiteral("join in_preq i on r.id_in_preq = i.id") << QStringLiteral("where 1=1");
    const QString search = F.SearchText.trimmed();
    if (!search.isEmpty()) {
        s << QStringLiteral("and (i.name containing :p_ext or i.phone containing :p_ext or i.code containing :p_ext)");
        r.Params[QStringLiteral("p_ext")] = Variant(search);
    }
    // A picked ID wins over the typed text: ID 15 with some text left in the box filters by ID
    // alone. Text of spaces adds no condition, and a parameter goes into the map together with the
    // condition that uses it.
    auto ref = [&](int64_t id, const QString& text, const char* byName, const char* nameParam, const char* byId,
                   const char* idParam) {
        if (id != 0) {
            s << QString::fromLatin1(byId);
            r.Params[QString::fromLatin1(idParam)] = Variant(id);
        } else if (!text.trimmed().isEmpty()) {
            s << QString::fromLatin1(byName);
            r.Params[QString::fromLatin1(nameParam)] = Variant(text.trimmed());
        }
    };
    ref(F.IDOrg, F.OrgText, "and i.id_orgs in (select id from orgs where name containing :name_org)", "name_org",
        "and i.id_orgs = :id_orgs", "id_orgs");
    ref(F.IDStorage, F.StorageText, "and i.id_Storage in (select id from orgs where name containing :name_storage)",
        "name_storage", "and i.id_storage = :id_storage", "id_storage");
    ref(F.IDUser, F.UserText, "and i.id_db_users in (select id from db_users where name containing :name_user)",
        "name_user", "and i.id_db_users = :id_db_users", "id_db_users");
    // With NowDate set, a request closed later than that date still counts as active, and one
    // closed on the date itself counts as closed. Without it, the presence of date_close decides.
    if (F.DateCloseMode == 1)
        s << (withNow ? QStringLiteral("and (i.date_close > :dt1 or i.date_close is null)")
                      : QStringLiteral("and i.date_close is NULL"));
    else if (F.DateCloseMode == 2)
        s << (withNow ? QStringLiteral("and i.date_close <= :dt1") : QStringLiteral("and i.date_close is not NULL"));
    // The text has :dt1 just in modes 1 and 2, so in mode 0 it must not be among the parameters.
    if (withNow && F.DateCloseMode != 0) r.Params[QStringLiteral("dt1")] = Variant::FromDateTime(F.NowDate);
    // A bound of 0 adds nothing. The time of day is cut off, so a lower bound picked at 14:30
    // still takes in the documents of that day.
    auto bound = [&](TDateTime v, const char* cond, const char* param) {
        if (v == 0) return;
        s << QString::fromLatin1(cond);
        r.Params[QString::fromLatin1(param)] = Variant::FromDateTime(DateOf(v));
    };
    bound(F.MinDate, "and i.date_doc>=:MIN_DATE", "MIN_DATE");
    bound(F.MaxDate, "and i.date_doc<=:MAX_DATE", "MAX_DATE");
    bound(F.MinSrok, "and i.pay_deadline>=:MIN_PAY_DEADLINE", "MIN_PAY_DEADLINE");
    bound(F.MaxSrok, "and i.PAY_DEADLINE<=:MAX_PAY_DEADLINE", "MAX_PAY_DEADLINE");
    s << QStringLiteral("group by id_in_preq") << QStringLiteral(") a") << QStringLiteral("join in_preq b on a.id_in_preq = b.id")
      << QStringLiteral("where 1=1");
    // These conditions compare sums that exist after the grouping, so they belong to the outer
    // query. A request with no distributed rows compares its sum with 0.
    if (F.PRFilter == 1) s << QStringLiteral("and a.summa > coalesce(a.summa_cards,0)");
    else if (F.PRFilter == 2) s << QStringLiteral("and a.summa = coalesce(a.summa_cards,0)");
    switch (F.Order) {
    case 0: s << QStringLiteral("order by b.date_doc,b.number_doc"); break;
    case 1: s << QStringLiteral("order by b.date_doc desc,b.number_doc desc"); break;
    case 2: s << QStringLiteral("order by name_org,b.id desc"); break;
    case 3: s << QStringLiteral("order by b.id"); break;
    // Besides item 4 this takes any value outside the list, so the statement has an order in every
    // case.
    default: s << QStringLiteral("order by b.id desc"); break;
    }
    // Several fragments begin with "and" or "from" without a leading space, so the line break is
    // what separates them from the text before.
    r.Text = s.join(QLatin1Char('\n'));
    return r;
}

// The rows are walked through a clone, so the current row of the caller's table stays where it is.
// A closed table, or one that is not a client dataset, gives zero totals.
TPreqTotals PreqIncomeTotals(TDataSet* Table, TDateTime Today)
{
    TPreqTotals t;
    auto* cds = dynamic_cast<TClientDataSet*>(Table);
    if (!cds || !cds->Active()) return t;
    TClientDataSet c;
    c.CloneCursor(cds, false, true);
    TField* summa = c.FieldByName(QStringLiteral("SUMMA"));
    TField* woRs = c.FieldByName(QStringLiteral("SUMMA_WO_RS"));
    TField* woCards = c.FieldByName(QStringLiteral("SUMMA_WO_CARDS"));
    TField* close = c.FieldByName(QStringLiteral("DATE_CLOSE"));
    TField* deadline = c.FieldByName(QStringLiteral("PAY_DEADLINE"));
    const TDateTime today = DateOf(Today);
    for (c.First(); !c.Eof(); c.Next()) {
        // Each sum is brought to whole ten-thousandths before it is added.
        t.Total = t.Total + Currency::FromDouble(summa->AsFloat());
        t.NotDistributed = t.NotDistributed + Currency::FromDouble(woCards->AsFloat());
        // A closed request has already been added to Total and NotDistributed; it is kept out of
        // Open and Overdue.
        if (!close->IsNull()) continue;
        const Currency open = Currency::FromDouble(woRs->AsFloat());
        t.Open = t.Open + open;
        // Overdue is a part of Open: an unclosed request with 30 left and a deadline of yesterday
        // adds 30 to both. A deadline of today, or none, is not overdue.
        if (!deadline->IsNull() && DateOf(deadline->AsDateTime()) < today) t.Overdue = t.Overdue + open;
    }
    return t;
}

// Collects IDs and writes nothing. The remainder is compared with zero exactly, so a negative one,
// with more shipped than ordered, keeps the request out of the list as well.
QList<qint64> PreqCloseAllCandidates(TDataSet* Table)
{
    QList<qint64> ids;
    auto* cds = dynamic_cast<TClientDataSet*>(Table);
    if (!cds || !cds->Active()) return ids;
    TClientDataSet c;
    c.CloneCursor(cds, false, true);
    for (c.First(); !c.Eof(); c.Next()) {
        if (!c.FieldByName(QStringLiteral("DATE_CLOSE"))->IsNull()) continue;
        // Anything left to ship, however small, keeps the request open.
        if (c.FieldByName(QStringLiteral("SUMMA_WO_RS"))->AsFloat() != 0) continue;
        ids << c.FieldByName(QStringLiteral("ID"))->AsLargeInt();
    }
    return ids;
}

// A date of 0 writes null and so reopens the requests; otherwise the day is stored without its
// time.
void PreqSetDateClose(TFbDatabase* DB, const QList<qint64>& IDs, TDateTime DateClose)
{
    execForEach(DB, QStringLiteral("update in_preq set date_close = :date_close where id = :id"), IDs,
                DateClose == 0 ? Variant::Null() : Variant::FromDateTime(DateOf(DateClose)));
}

// The day comes from the database server's current_date, not from this workstation's clock.
void PreqCloseToday(TFbDatabase* DB, const QList<qint64>& IDs)
{
    execForEach(DB, QStringLiteral("update in_preq set date_close = current_date where id = :id"), IDs);
}

QMap<qint64, Variant> PreqToggleExported(TFbDatabase* DB, const QList<qint64>& IDs)
{
    QMap<qint64, Variant> out;
    if (IDs.isEmpty()) return out;
    TFbTransaction tr(nullptr, DB);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // The update flips the mark from its stored value and returns the result in one statement, so
    // no earlier read can be out of date. An ID given twice is flipped twice: an unsent request
    // ends unsent again.
    q.SetSQL(QStringLiteral("update in_preq set date_export = iif(date_export is null,current_date,null) where id = :id "
                            "returning(date_export)"));
    for (qint64 id : IDs) {
        q.SetParamByName(QStringLiteral("id"), Variant(int64_t(id)));
        q.ExecQuery();
        out[id] = q.FieldValue(0);
        q.Close();
    }
    tr.Commit();
    return out;
}

// The statement names in_preq alone, so the removal of the request's rows and additional values
// rests on the database.
void PreqDelete(TFbDatabase* DB, int64_t ID)
{
    execForEach(DB, QStringLiteral("delete from in_preq where id = :id"), {ID});
}

// The order is read, pack, mark, write the file, commit. With nothing unsent a packet is still
// written, holding no requests.
QString ExportIncomingPreqs(TFbDatabase* DB, const QString& Folder, TDateTime Now)
{
    if (Folder.trimmed().isEmpty())
        throw Exception(InventoryL("Экспорт невозможен, потому что в настройках программы не указан каталог экспорта"));
    const QString dir = QDir::cleanPath(Folder.trimmed());
    if (!QDir().mkpath(dir)) throw Exception(InventoryL("Не могу создать каталог экспорта ") + dir);
    // The three tables and the marks in one snapshot: a request that arrives
    // meanwhile is neither in the packet nor marked.
    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, true, false);
    tr.StartTransaction();
    TClientDataSet heads, rows, adv;
    FibReadQueryTr(&heads, QStringLiteral("select * from in_preq where date_export is null"), {}, &tr);
    FibReadQueryTr(&rows, QString::fromLatin1(kRowsSQL), {}, &tr);
    FibReadQueryTr(&adv, QString::fromLatin1(kAdvSQL), {}, &tr);
    // The IDs are taken from the headers just read, not from a second query, so the marks cover
    // the very requests in the packet.
    QList<qint64> ids;
    for (heads.First(); !heads.Eof(); heads.Next()) ids << heads.FieldByName(QStringLiteral("ID"))->AsLargeInt();

    QByteArray zip;
    ZipAddStream(QString(), &zip, heads.Data(), QStringLiteral("preq.cds"));
    ZipAddStream(QString(), &zip, rows.Data(), QStringLiteral("preqrows.cds"));
    ZipAddStream(QString(), &zip, adv.Data(), QStringLiteral("preqai.cds"));

    // Marking comes before the file is written, so an update that fails ends the export with no
    // file made.
    TFbQuery mark(nullptr, &tr);
    mark.SetSQL(QStringLiteral("update in_preq set date_export = current_date where id = :id"));
    for (qint64 id : ids) {
        mark.SetParamByName(QStringLiteral("id"), Variant(int64_t(id)));
        mark.ExecQuery();
        mark.Close();
    }

    // In this format "nn" is minutes and "mm" the month. Two exports within one second get the
    // same name, which the check below resolves.
    const QString name = QStringLiteral("exportpreq") + FormatDateTime(QStringLiteral("dd_mm_yyyy_hh_nn_ss"), Now == 0 ? ::Now() : Now) +
                         QStringLiteral(".zip");
    QString target = QDir(dir).filePath(name);
    if (QFileInfo::exists(target)) target = GetNextFreeFileName(dir, name);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial packet under the target name.
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly) || f.write(zip) != zip.size() || !f.commit())
        throw Exception(InventoryL("Не могу записать файл ") + target + QStringLiteral(": ") + f.errorString());
    // The file is in place before the marks are committed, and is removed if the commit fails. The
    // other order could leave requests marked as sent with no packet holding them.
    try {
        tr.Commit();
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    return QDir::toNativeSeparators(target);
}

// Without an ini object the folder is empty, and the call ends in the exception about the export
// folder not being set.
QString ExportIncomingPreqs(TFbDatabase* DB)
{
    TAppIniFile* ini = AppIniFile();
    return ExportIncomingPreqs(DB, ini ? ini->ExportPreqPath() : QString());
}

void LoadPacketEntry(TClientDataSet& DS, const QByteArray& Bytes, const QString& Name)
{
    // The XML packet opens with its declaration or the packet's element; the
    // binary one with its own signature.
    int i = 0;
    // The index is used just to find the first meaningful byte; the dataset is given all the
    // bytes, byte order mark included.
    if (Bytes.startsWith("\xEF\xBB\xBF")) i = 3;
    while (i < Bytes.size() && (Bytes[i] == ' ' || Bytes[i] == '\r' || Bytes[i] == '\n' || Bytes[i] == '\t')) ++i;
    // An empty entry, or one of nothing but white space, is refused with the same message.
    if (i >= Bytes.size() || Bytes[i] != '<')
        throw Exception(InventoryL("Файл ") + Name + InventoryL(" в двоичном формате не поддерживается"));
    // QBuffer takes a pointer to a non-const array, hence the copy.
    QByteArray copy = Bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    DS.LoadFromStream(buf, Name);
    DS.LogChanges = false;
}

// Unpacks the archive in memory and loads all three entries, so a missing or unreadable one raises
// before a count is returned. The count is that of the headers; the rows and additional values are
// loaded just as a check.
int ImportPreqs(const QString& FileName)
{
    if (!QFileInfo::exists(FileName)) throw Exception(InventoryL("Файл ") + FileName + InventoryL(" не найден."));
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(InventoryL("Не могу открыть файл ") + FileName + QStringLiteral(": ") + f.errorString());
    const QByteArray zip = f.readAll();
    TZipStreamList list;
    ZipExtractAllSL(QString(), &zip, list);
    auto entry = [&](const char* name, const char* missing, TClientDataSet& ds) {
        auto s = FindStreamByName(list, QString::fromLatin1(name));
        if (!s) throw Exception(InventoryL(missing));
        LoadPacketEntry(ds, s->Data, QString::fromLatin1(name));
    };
    TClientDataSet heads, rows, adv;
    entry("preq.cds", "Не найден файл шапок заявок в архиве", heads);
    entry("preqrows.cds", "Не найден файл состава заявок в архиве", rows);
    entry("preqai.cds", "Не найден файл дополнительных свойст заявок в архиве", adv);
    const int n = heads.RecordCount();
    // Storing the requests is not part of this version: the packet is only checked.
    SaveToLog(QStringLiteral("ImportPreqs"),
              QStringLiteral("ImportPreqs: %1: заявок %2, запись не выполняется").arg(FileName).arg(n));
    return n;
}
