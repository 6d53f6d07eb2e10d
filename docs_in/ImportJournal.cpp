/*
 * Builds the SQL of the imported invoice register from its filter, loads the rows in a thread, and
 * sends and records answers to suppliers' EDO documents. The item lists and BuildImportJournalSQL
 * depend on each other: a filter field holds an index into its list, and the builder turns that
 * index into a condition. The SQL selects empty text columns that SetImportJournalAnswerTexts
 * fills later, row by row. For an answer, CallEdoConfirmScript returns a failure text, empty on
 * success, and RecordEdoAnswer takes that same text to decide which columns of the entry to
 * update.
 */
#include "docs_in/ImportJournal.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "datamodule/LookupSql.h"
#include "db/FbClient.h"
#include "scripting/MyFastScript.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace {
// The literals are decoded as UTF-8, so the source file has to stay in that encoding for the
// Russian texts to come out right.
QStringList items(std::initializer_list<const char*> L)
{
    QStringList r;
    for (const char* s : L) r << QString::fromUtf8(s);
    return r;
}
}  // namespace

// The position of an item is its meaning: index 1 is "order by ii.id desc" in
// BuildImportJournalSQL, 2 and 3 are the date orders. Reordering the list without the switch there
// would sort by the wrong column.
const QStringList& ImportJournalOrders()
{
    // Built once on the first call, so the returned reference stays valid for callers that keep
    // it.
    static const QStringList l = items({"Хронология прихода", "Хронология прихода (обратный порядок)", "Даты накладных",
                                        "Даты накладных (обратный порядок)"});
    return l;
}
const QStringList& ImportJournalHasStorageItems()
{
    // Here index 1 means "present" and 2 "absent", the reverse of the "ВСЕ", "Пусто", "НЕ пусто"
    // list, which is why HasStorage has a branch of its own instead of using nullity.
    static const QStringList l = items({"ВСЕ", "Склад указан", "Склад НЕ указан"});
    return l;
}
const QStringList& ImportJournalCreateInvoiceItems()
{
    // Index 1 selects entries with no row in in_invoices pointing at them, index 2 those with at
    // least one.
    static const QStringList l = items({"ВСЕ", "Не принятые в нашу базу", "Принятые в нашу базу"});
    return l;
}
const QStringList& ImportJournalAnswerItems()
{
    // Index 1 tests answer_dt for null, index 2 for not null. A failed answer leaves answer_dt
    // alone, so an entry that has only failed still counts as unanswered.
    static const QStringList l = items({"ВСЕ", "Не было ответа поставщику", "Был ответ поставщику"});
    return l;
}
const QStringList& ImportJournalEmptyItems()
{
    static const QStringList l = items({"ВСЕ", "Пусто", "НЕ пусто"});
    return l;
}
const QStringList& ImportJournalEDOIDItems()
{
    static const QStringList l = items({"ВСЕ", "Отсутствует", "Назначен"});
    return l;
}

// Collects the statement line by line in s and the bound values in r.Params. Each condition adds
// its text and its parameter together, so a parameter exists only when the SQL names it. A default
// filter gives all entries in order of id.
TImportJournalSQL BuildImportJournalSQL(const TImportJournalFilter& F)
{
    TImportJournalSQL r;
    // The three null casts reserve columns of 20 characters for the answer texts, which are
    // computed in code and not in SQL. The closing "where 1=1" lets every later condition start
    // with "and", whichever of them is the first.
    QStringList s = {
        QStringLiteral("select ii.*"),
        QStringLiteral(",cast(null as varchar(20)) as answer_type_txt"),
        QStringLiteral(",cast(null as varchar(20)) as EGAIS_ANSWER_TICKET1_TXT"),
        QStringLiteral(",cast(null as varchar(20)) as EGAIS_ANSWER_TICKET2_TXT"),
        QStringLiteral(",orgs.name as name_org_internal"),
        QStringLiteral(",cons.name as name_consignee_internal"),
        QStringLiteral(",cons_from.name as name_consignor_internal"),
        QStringLiteral(",(select first 1 regdt_created from in_invoices where id_import_invoices = ii.id) as create_invoice_dt"),
        QStringLiteral(",(select count(*) from import_invoices_rows where id_import_invoices=ii.id) as ROWS_CNT"),
        QStringLiteral(" from import_invoices ii"),
        QStringLiteral(" left join orgs on ii.id_orgs = orgs.id"),
        QStringLiteral(" left join orgs cons on ii.id_consignee = cons.id"),
        QStringLiteral(" left join orgs cons_from on ii.id_consignor = cons_from.id"),
        QStringLiteral(" where 1=1"),
    };
    auto& p = r.Params;
    // A picked id takes precedence over the typed text; the text is used only when the id is 0 and
    // the text is not blank.
    if (F.IDOrg != 0)
        s << QStringLiteral("and ii.id_orgs = ") + QString::number(F.IDOrg);
    else if (!F.OrgText.trimmed().isEmpty()) {
        // The name is looked for both as the document gave it and as the linked directory entry
        // has it, so entries not yet linked to an organisation are found too.
        s << QStringLiteral("and (ii.name_org containing :name_org or orgs.name containing :name_org)");
        p[QStringLiteral("name_org")] = Variant(F.OrgText);
    }
    if (F.IDConsignee != 0)
        s << QStringLiteral("and ii.id_consignee = ") + QString::number(F.IDConsignee);
    else if (!F.ConsigneeText.trimmed().isEmpty()) {
        s << QStringLiteral("and (ii.name_consignee containing :name_org2 or cons.name containing :name_org2)");
        p[QStringLiteral("name_org2")] = Variant(F.ConsigneeText);
    }
    if (F.HasStorage == 1)
        s << QStringLiteral("and ii.id_consignee is not null");
    else if (F.HasStorage == 2)
        s << QStringLiteral("and ii.id_consignee is  null");
    // Both bounds are inclusive, and an invalid date means no bound on that side.
    if (F.MinDate.isValid()) {
        s << QStringLiteral("and date_doc>=:min_date");
        p[QStringLiteral("min_date")] = Variant::FromDateTime(QDateToDateTime(F.MinDate));
    }
    if (F.MaxDate.isValid()) {
        s << QStringLiteral("and date_doc<=:max_date");
        p[QStringLiteral("max_date")] = Variant::FromDateTime(QDateToDateTime(F.MaxDate));
    }
    // Item 0, or any value other than 1 and 2, adds nothing. Column is pasted into the SQL as it
    // stands, so it must be a fixed column name from the code, as in the calls below.
    const auto nullity = [&s](int Item, const char* Column) {
        if (Item == 1) s << QStringLiteral("and ") + QLatin1String(Column) + QStringLiteral(" is null");
        else if (Item == 2) s << QStringLiteral("and ") + QLatin1String(Column) + QStringLiteral(" is not null");
    };
    nullity(F.InfoPreq, "info_preq");
    if (F.CreateInvoiceDT == 1)
        s << QStringLiteral("and not exists(select first 1 id from in_invoices where id_import_invoices = ii.id)");
    else if (F.CreateInvoiceDT == 2)
        s << QStringLiteral("and  exists(select first 1 id from in_invoices where id_import_invoices = ii.id)");
    nullity(F.Answer, "answer_dt");
    nullity(F.EdoStatus, "edo_status");
    nullity(F.EDOID, "edo_id");
    if (F.NotShowDeleted) s << QStringLiteral("and Date_deleted is null");
    if (F.NotShowRejectedOrg) s << QStringLiteral("and Date_Rejected_Org is null");
    // A null counter counts as no duplicates; a plain "=0" would drop those rows, because a
    // comparison with null is not true in SQL.
    if (F.NotShowDuplicates) s << QStringLiteral("and (duplicates_cnt is null or duplicates_cnt=0)");
    if (!F.NumberDoc.isEmpty()) {
        s << QStringLiteral("and number_doc containing :number_doc");
        p[QStringLiteral("number_doc")] = Variant(F.NumberDoc);
    }
    if (!F.EDOStatus.isEmpty()) {
        // Both sides are put in upper case, as LIKE is case-sensitive in Firebird: "sent" is bound
        // as "%SENT%" and matches "Was sent".
        s << QStringLiteral("and upper(edo_status) like :edo_status");
        p[QStringLiteral("edo_status")] = Variant(QStringLiteral("%") + F.EDOStatus.toUpper() + QStringLiteral("%"));
    }
    // The date orders add the id so that invoices of one day keep a fixed order. An index outside
    // 1 to 3 falls back to the id order.
    switch (F.Order) {
    case 1: s << QStringLiteral("order by ii.id desc"); break;
    case 2: s << QStringLiteral("order by ii.date_doc, ii.id"); break;
    case 3: s << QStringLiteral("order by ii.date_doc desc, ii.id desc"); break;
    default: s << QStringLiteral("order by ii.id"); break;
    }
    r.SQL = s.join(u'\n');
    return r;
}

QString AnswerTypeText(const Variant& Value)
{
    // The value is read through its text, so the number 2 and the string " 2 " give the same
    // answer. Blank text counts as no answer, while text that is no number gives "?".
    if (Value.IsEmptyOrNull()) return QString();
    bool ok = false;
    const int n = Value.ToString().trimmed().toInt(&ok);
    if (!ok) return Value.ToString().trimmed().isEmpty() ? QString() : QStringLiteral("?");
    switch (n) {
    case 0: return QString();
    case 1: return QStringLiteral("Подтверждено");
    case 2: return QStringLiteral("Отвергнуто");
    case 3: return QStringLiteral("Расхождения");
    default: return QStringLiteral("?");
    }
}

void SetImportJournalAnswerTexts(TDataSet& DS)
{
    // Does nothing when either column is absent, so the function also works on a dataset without
    // the EGAIS columns. An empty text is stored as null.
    const auto set = [&DS](const char* Text, const char* Source) {
        TField* t = DS.FindField(QLatin1String(Text));
        TField* s = DS.FindField(QLatin1String(Source));
        if (!t || !s) return;
        const QString v = AnswerTypeText(s->Value());
        if (v.isEmpty()) t->Clear();
        else t->SetAsString(v);
    };
    set("ANSWER_TYPE_TXT", "ANSWER_TYPE");
    set("EGAIS_ANSWER_TICKET1_TXT", "EGAIS_ANSWER_TICKET1_TYPE");
    set("EGAIS_ANSWER_TICKET2_TXT", "EGAIS_ANSWER_TICKET2_TYPE");
}

TDBImportInvoicesJournalThread::TDBImportInvoicesJournalThread() : TDBThread(true, enUIB) {}

// Corrects CREATE_INVOICE_DT in the row about to be posted and only then calls the inherited
// method, so the base class already sees the corrected value.
void TDBImportInvoicesJournalThread::DoPostRecord(TDataSet* Sender)
{
    // "ii.*" brings the stored CREATE_INVOICE_DT first and the copy keeps the
    // first of two columns of one name: the subquery's value replaces it.
    if (TFbQuery* q = Dataset(); q && Sender) {
        // m_createCol is -2 before the lookup, -1 when the query has no such column, and otherwise
        // its index. The names are therefore searched for the first row only.
        if (m_createCol == -2) {
            m_createCol = -1;
            // The search runs from the end because the subquery's column stands after those of
            // "ii.*"; going forward would find the stored column first.
            for (int i = q->FieldCount() - 1; i >= 0; --i)
                if (q->FieldInfo(i).Name.compare(QLatin1String("CREATE_INVOICE_DT"), Qt::CaseInsensitive) == 0) {
                    m_createCol = i;
                    break;
                }
        }
        if (m_createCol >= 0)
            if (TField* f = Sender->FindField(QStringLiteral("CREATE_INVOICE_DT"))) f->SetValue(q->FieldValue(m_createCol));
    }
    TDBThread::DoPostRecord(Sender);
}

void TDBImportInvoicesJournalThread::Execute()
{
    TDBThread::Execute();
    // A stopped load or one without a result table leaves here, before Summary is reset or the
    // total is counted.
    if (CheckProgressStopping() || !ReturnData()) return;
    SetWaitStatus(QStringLiteral("Пересчет сумм"));
    Summary = 0;
    TDataSet* ds = ReturnData();
    TField* f = ds->FindField(QStringLiteral("SUMMARY"));
    if (!f) return;
    // The sum is taken over Currency's integer value and so has no rounding error: 12.34 adds
    // 123400. Null sums are skipped.
    for (ds->First(); !ds->Eof(); ds->Next())
        if (!f->IsNull()) Summary += f->AsCurrency().value;
    // The pass leaves the table at its end, so it is put back on the first row.
    ds->First();
}

void SplitInnKpp(QString& INN, QString& KPP)
{
    if (!KPP.trimmed().isEmpty()) return;
    const int slash = INN.indexOf(u'/');
    if (slash < 0) return;
    // KPP has to be taken before INN is overwritten: "1234567890/123456789" gives the KPP
    // "123456789" first and then the INN "1234567890".
    KPP = INN.mid(slash + 1).trimmed();
    INN = INN.left(slash).trimmed();
}

QString WriteImportPacketFile(const QByteArray& Data, const QString& Folder)
{
    if (Data.isEmpty()) return QString();
    QDir().mkpath(Folder);
    // The folder gets its closing "/" because the unique name is built from the directory text
    // passed here.
    const QString dir = Folder.endsWith(u'/') ? Folder : Folder + u'/';
    const QString name = GetUniqueFileName1(dir, QStringLiteral("tmp_pack_"), QStringLiteral("zip"));
    QFile f(name);
    // NewOnly makes the open fail when the file already exists, so another packet is not
    // overwritten. A write of fewer bytes than given also counts as a failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(Data) != Data.size())
        throw Exception(QStringLiteral("Не удалось записать файл ") + name + QStringLiteral(": ") + f.errorString());
    return name;
}

// Every step puts its error into failure, and a later step runs only when the one before it
// succeeded. Script errors and standard exceptions thus come back as text and do not leave the
// function.
QString CallEdoConfirmScript(const QString& ScriptFile, const TEdoAnswer& A, const QString& MissingText,
                             std::unique_ptr<TMyFastScript>* Runner)
{
    auto s = std::make_unique<TMyFastScript>();
    QString failure;
    try {
        s->LoadFromFile(ScriptFile);
        if (!s->Compile()) {
            failure = s->GetErrorString();
        } else {
            // The main block runs before the function is called, so whatever it sets up is ready
            // by then. An error there prevents the call.
            s->Execute();
            if (!s->ErrorMsg.isEmpty()) {
                failure = s->GetErrorString();
            } else {
                QString name;
                // EDO_CONFIRM_DOC is looked for first, so it wins when a script has both
                // functions.
                for (const char* n : {"EDO_CONFIRM_DOC", "SBIS_CONFIRM_DOC"})
                    if (s->FindLocal(QLatin1String(n))) {
                        name = QLatin1String(n);
                        break;
                    }
                if (name.isEmpty()) {
                    failure = MissingText;
                } else {
                    // The arguments go by position, so their order and number are a contract with
                    // the functions in the shop's scripts.
                    std::vector<Variant> args{Variant(A.ID),
                                              Variant(int32_t(A.Kind)),
                                              Variant(A.Comment),
                                              Variant(A.INNOrg.trimmed()),
                                              Variant(A.KPPOrg.trimmed()),
                                              Variant(A.INNConsignee.trimmed()),
                                              Variant(A.KPPConsignee.trimmed())};
                    s->CallFunction(name, args);
                    if (!s->ErrorMsg.isEmpty()) failure = s->GetErrorString();
                }
            }
        }
    } catch (const Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    // Runner receives the script object after a failure too. After this line s is empty, so
    // failure must already be filled.
    if (Runner) *Runner = std::move(s);
    return failure;
}

void RecordEdoAnswer(TFbDatabase* DB, int64_t ID, const QString& Failure, int Kind, const QString& Comment,
                     const QDateTime& At)
{
    if (!Failure.isEmpty()) {
        // The prefix is added before the cut, so the stored text with its prefix stays within 1000
        // characters.
        LkExec(DB, nullptr, QStringLiteral("update import_invoices set answer_comment = :par3 where id = :par4"),
               {{QStringLiteral("par3"), Variant(EdoFailureComment(Failure).left(1000))}, {QStringLiteral("par4"), Variant(ID)}});
        return;
    }
    // The comment is written even when it is empty, as NULL, which also clears the failure text of
    // an earlier attempt.
    LkExec(DB, nullptr,
           QStringLiteral("update import_invoices set answer_dt = :par1,answer_type=:par2,answer_comment=:par3 where id = :par4"),
           {{QStringLiteral("par1"), Variant::FromDateTime(QDateTimeToDateTime(At))},
            {QStringLiteral("par2"), Variant(QString::number(Kind))},
            {QStringLiteral("par3"), Comment.isEmpty() ? Variant::Null() : Variant(Comment.left(1000))},
            {QStringLiteral("par4"), Variant(ID)}});
}
