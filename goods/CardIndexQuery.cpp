/*
 * Turns a filter on goods batches into one Firebird SELECT with named parameters, and works out
 * the markups, price limits and totals of the rows it returns. CheckCardIndexFilter examines the
 * typed texts, BuildCardIndexSQL makes the statement, and TDBCardsThread::SetStatement takes it
 * over, handing the sort to the result by field names when these are known. For each fetched row
 * DoPostRecord adds to the totals, then reads the prices, calculates and writes the derived
 * columns back. The parts are tied together by column names: aliases made in the select list are
 * the names that the sorting, reading and writing code looks up.
 */
#include "goods/CardIndexQuery.h"

#include "core/ClientDataSet.h"
#include "core/UserErrors.h"
#include "core/DataSet.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "datamodule/SqlFragments.h"
#include "datamodule/ValueLists.h"
#include "db/ColumnCheck.h"
#include "db/FbClient.h"
#include "goods/Summary.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// Requested twice, for the row's own invoice (ii, suffix II) and for the primary one behind the
// card (ii_sup, suffix II_SUP). The sort clauses need DATE_DOC, NUMBER_DOC and TIME_DOC from here,
// and ReadCardIndexRowPrices needs ID_STORAGE as ID_STORAGE_II.
const QStringList kInvoiceColumns = {
    "NUMBER_DOC",        "NUMBER_DOC_ORGS",  "DATE_DOC",          "DATE_DOC_ORGS",
    "DATE_FACT_ORGS",    "NUMBER_FACT_ORGS", "ID_STORAGE",        "ID_DOC_REASONS",
    "PAY_DEADLINE",      "ID_DB_USERS",      "ID_ORGS",           "ID_ORGS_CONSIGNOR",
    "ID_ORGS_SOURCE_OF_FINANCE", "ID_ORGS_AGENT", "DATE_SHIPPING", "INFO_ORG",
    "INFO_STORAGE",      "INFO_REASON",      "TIME_DOC",          "DOC_STATUS",
    "SUMMARY_PRICE",     "SUMMARY_PRICE_OUT", "SUMMARY_NDS",      "SUMMARY_NDS_OUT",
    "ID_IN_ORGS_CONTRACTS", "CASH_SERIAL_NUM", "CASH_SESSION",    "ID_IMPORT_INVOICES",
    "ID_DB_USERS_CREATE", "CASH_NUMBER_DOC", "REGDT_CREATED",     "INFO_PREQ"};

// PRICE, PRICE_FIRST, PRICE_REGISTRY and NDS come back with the suffix CARDS and feed the markup
// calculation. A name missing from the result reads as null there, hence as 0, without an error,
// so a column dropped from this list changes figures silently.
const QStringList kCardColumns = {
    "ID_IN_INVOICES_ROWS", "SERIA",          "PRICE_FIRST",    "PRICE_REGISTRY",   "CERTIFICATE",
    "ANALIZE",             "ID_PRODUCERS",   "ID_CERTIFIERS",  "ID_CERTIFIERS_ANALIZE", "DATE_CERTIFICATE",
    "DATE_ANALIZE",        "CUSTOMS_DECLARATION", "DATE_PASSPORT", "PASSPORT",        "GOST",
    "GRADE",               "ARTICLE_CARD",   "REG_NUMBER",     "ID_DB_USERS",      "ACTION_LAB",
    "SHELF_LIFE",          "SHELF_LIFE_CERTIFICATE", "PRICE",  "ID_ORGS",          "NDS",
    "DATE_DOC",            "ID_DOC_REASONS", "BARCODE",        "GTIN",             "NUMBER_DOC",
    "ID_STORAGE",          "ISMARKING",      "INDIVIDUAL_ORDER", "DATE_PRODUCER_OUT"};

// Used for the primary row iir_sup alone; the batch's own columns come unsuffixed from "iir.*".
const QStringList kRowColumns = {"ID_IN_INVOICES", "ID_CARDS",  "ID_GOODS", "QUANTITY", "QUANTITY_DNMR",
                                 "PLACE_CAP",      "PRICE",     "PRICE_OUT", "NDS",     "NDS_OUT",
                                 "ID_IMPORT_INVOICES_ROWS", "PLACE_CAP1", "COMMENTS", "CASH_SECTION"};

// MAXPERCENT, ISLIVENEED, ISNARCOTIC and BOX_TYPE are read back by ReadCardIndexRowPrices, while
// CODE, NAME, ARTICLE and BOX_TYPE also serve the sort orders.
const QStringList kGoodsColumns = {
    "CODE",      "NAME",       "NAME_NORM",  "NDS",          "UNITS",           "ISLIVENEED",  "ISRECEPTED",
    "MAXPERCENT", "DNMR",      "PLACE_CAP",  "ID_CURRENCIES", "ISPRIL",         "ISPROTOCOL",  "FORMPOS",
    "ID_GROUP_BAD_SERIES", "ID_GROUP_ASSORT", "MNN", "ISDISABLED", "OKDP",           "ARTICLE",     "BARCODE",
    "ISFLOATBARCODE", "ISPARTIAL_DISCOUNT", "ID_PRODUCERS", "ISWITHOUTBARCODE", "NAME_SMALL", "ISNARCOTIC",
    "BOX_TYPE",  "MAXDISCOUNT", "VCODE",     "EXCISE",       "ALCOHOL",         "LITRES",      "PLACE_CAP1",
    "CODE_FLOAT"};

// Selected once for the attributes of the row's storage (GA) and once for those kept without a
// storage (GA_ALL), so the reader of a row can tell the two levels apart.
const QStringList kAttributeColumns = {"ID_GOODS", "ID_STORAGE", "BOX",     "MIN_QUANTITY", "MIN_PRICE",
                                       "MAX_PRICE", "ISREQUIRED", "MIN_LOT", "MIN_LOT_START"};

// "and x is not null" / "is null" for a three-way list (0 adds nothing).
QString nullTest(const QString& Head, int Item, const QString& Not, const QString& Null)
{
    // Item 1 asks for a filled column and a larger one for an empty column: for the certificate, 1
    // ends in "is not NULL" and 2 in "is NULL". Zero and below give an empty string, which the
    // caller has to leave out.
    if (Item <= 0)
        return QString();
    return Head + (Item == 1 ? Not : QString()) + Null;
}

// "= 1" / "= 0" for a three-way list.
QString oneOrZero(const QString& Head, int Item)
{
    // Here 2, not 0, stands for the value 0, because 0 is the list's "no condition". Values other
    // than 1 and 2 give an empty string.
    if (Item == 1)
        return Head + QStringLiteral("1");
    if (Item == 2)
        return Head + QStringLiteral("0");
    return QString();
}

// Gathers the statement's lines and the parameters they name side by side, so that a condition and
// its value are added together. Positions in S.Lines matter: BuildCardIndexSQL remembers some of
// them and comes back to rewrite or insert lines there.
struct TBuilder {
    TCardIndexStatement S;
    void line(const QString& L) { S.Lines << L; }
    // Parameters are kept by name, so two conditions sharing a name would end up with one value;
    // each condition therefore has a name of its own.
    void param(const QString& Name, const Variant& V) { S.Params.insert(Name, V); }
    // " like :p" with %text% when Like, else " = :p" with the text.
    void like(const QString& Head, const QString& Tail, const QString& Name, const QString& Text, bool Like)
    {
        // Tail follows the parameter name directly and closes whatever bracket Head opened. For
        // the goods code "12" with Like the line ends in "like :code_goods)" and the parameter
        // holds "%12%"; without Like it is "= :code_goods)" and "12".
        line(Head + (Like ? QStringLiteral(" like ") : QStringLiteral(" = ")) + u':' + Name + Tail);
        param(Name, Variant(Like ? u'%' + Text + u'%' : Text));
    }
    // A directory field: the chosen element as a number, else the typed text
    // as a parameter, else the list's condition.
    void ref(const TCardIndexRef& R, const QString& ByID, const QString& ByIDTail, const QString& ByName,
             const QString& Name, const QString& ListCondition = QString())
    {
        // The order of the tests is the rule: a chosen element beats the text, and the list's
        // condition counts only when both are absent. The ID goes into the line as digits, so no
        // parameter is made for it, while the typed text is always bound.
        if (R.ID != 0)
            line(ByID + QString::number(R.ID) + ByIDTail);
        else if (!R.Text.trimmed().isEmpty()) {
            line(ByName);
            param(Name, Variant(R.Text.trimmed()));
        } else if (!ListCondition.isEmpty())
            line(QStringLiteral("and  ") + ListCondition);
    }
};

// A column of the row a key refers to, looked up only when there is a key:
// the engine would search the table's index for a null one as well.
QString lookup(const QString& Column, const QString& Table, const QString& Key)
{
    // With "name", "orgs" and "ii.id_orgs_agent" this gives "iif(ii.id_orgs_agent is
    // null,null,(select name from orgs where id = ii.id_orgs_agent))". The key has to be qualified
    // with its alias, or the inner table's own column of that name would be taken.
    return QStringLiteral("iif(%3 is null,null,(select %1 from %2 where id = %3))").arg(Column, Table, Key);
}

// Blank or non-numeric text gives 0, so a caller that must tell "nothing entered" from zero has to
// test the text itself first.
int64_t integerOrZero(const QString& Text)
{
    bool ok = false;
    const int64_t v = Text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

}  // namespace

// Passes each typed text with the column it will be compared with and the caption of its field,
// without changing the filter. The conditions under which a text is examined follow those under
// which BuildCardIndexSQL uses it, so a new text condition there needs its counterpart here.
void CheckCardIndexFilter(TFbDatabase* DB, const TCardIndexFilter& F)
{
    const QString orgs = QStringLiteral("ORGS"), name = QStringLiteral("NAME");
    // A "similar" text is bound with "%" at both ends.
    const auto check = [DB](const char* Table, const char* Column, const QString& Text, const char* Caption, bool Like) {
        // The last argument allows for the two added signs: a two-character text "12" is bound as
        // "%12%", four characters long.
        CheckColumnText(DB, QLatin1String(Table), QLatin1String(Column), Text, QString::fromUtf8(Caption), Like ? 2 : 0);
    };
    check("GOODS", "CODE", F.CodeGoods, "Код товара", F.CodeGoodsLike);
    check("CARDS", "SERIA", F.Seria, "Серия", F.SeriaLike);
    check("CARDS", "BARCODE", F.Barcode, "Штрих-код", F.BarcodeLike);
    if (F.CardLike) {
        // A card number, even looked up by a part of it, has only digits.
        QString digits = F.Card.trimmed();
        // Percent signs typed by the user are accepted as part of the pattern: "12%5" is tested as
        // "125" and passes, "12a" is refused. A text of nothing but percent signs or blanks is let
        // through, while the message quotes the text as it was entered.
        digits.remove(u'%');
        if (!digits.isEmpty() && !QRegularExpression(QStringLiteral("^\\d+$")).match(digits).hasMatch())
            throw EInputError(QStringLiteral("Поле \"№ карточки\": ожидается целое число, введено \"") + F.Card +
                              QStringLiteral("\"."));
    } else {
        check("IN_INVOICES_ROWS", "ID_CARDS", F.Card.trimmed(), "№ карточки", false);
    }
    // Index 1 asks for rows without a box and never looks at the text, so the box name matters
    // only from 2 upwards.
    if (F.NNBoxIndex > 1)
        check("GOODS_ATTRIBUTES", "BOX", F.NNBox, "Ящик", F.NNBoxLike);
    // The supplier's number is compared as text and is checked against its column. The internal
    // number is an integer, which BuildCardIndexSQL parses and refuses itself.
    if (F.MinDataPrihType == 1)
        check("IN_INVOICES", "NUMBER_DOC_ORGS", F.NomerNakl.trimmed(), "Номер накладной", false);
    // Once an element is chosen by ID its text does not reach the statement, so only typed names
    // are compared with the NAME column of their directory.
    const auto ref = [&](const TCardIndexRef& R, const QString& Table, const char* Caption) {
        if (R.ID == 0)
            CheckColumnText(DB, Table, name, R.Text.trimmed(), QString::fromUtf8(Caption));
    };
    ref(F.Goods, QStringLiteral("GOODS"), "Товар");
    ref(F.Storage, orgs, "Склад");
    ref(F.StorageFirst, orgs, "Склад прихода (первичный)");
    ref(F.OrgLast, orgs, "Поставщик (вторичный)");
    ref(F.OrgFirst, orgs, "Поставщик (первичный)");
    ref(F.Finance, orgs, "Источник финансирования");
    ref(F.DocReasonFirst, QStringLiteral("DOC_REASONS"), "Основание прихода (первичное)");
    ref(F.DocReasonLast, QStringLiteral("DOC_REASONS"), "Основание прихода (вторичное)");
    ref(F.Producer, QStringLiteral("PRODUCERS"), "Производитель");
    ref(F.ProducerParent, QStringLiteral("PRODUCERS"), "Головной производитель");
    ref(F.Country, QStringLiteral("COUNTRIES"), "Страна");
}

QString CardIndexPercentsText(Currency Percent, Currency SummaryOut, Currency SummarySup, Currency Margin)
{
    // Without a purchase sum the markup counts as 100%, which says nothing
    // about a list without rows.
    const bool empty = SummaryOut == Currency() && SummarySup == Currency();
    // Both sums must be zero for the percent to be replaced: with sales of 500 and purchases of 0
    // the list does have rows, and Percent is shown as passed in. The margin is printed in either
    // case.
    return FormatFloat(QStringLiteral("(0.##%)"), empty ? 0.0 : Percent.ToDouble()) + u' ' +
           FormatFloat(QStringLiteral(",#0.00"), Margin.ToDouble());
}

// The position of a caption is the Order number that CardIndexOrderClause and CardIndexOrderFields
// take. The three lists have to be extended or reordered together, or a caption would sort by
// another one's columns. The static list lives until the program ends, so the returned reference
// may be kept.
const QStringList& CardIndexOrderItems()
{
    static const QStringList items = {"Код",
                                      "Наименование",
                                      "Дата,Время",
                                      "Дата,Номер",
                                      "Дата,Время первичные",
                                      "Дата,Номер первичные",
                                      "Основание",
                                      "Основание первичное",
                                      "Хронология оформления",
                                      "Номер карточки",
                                      "Срок действия сертификата",
                                      "Штрих-код",
                                      "Производитель",
                                      "Группа товара, производитель",
                                      "Артикул",
                                      "Ящик",
                                      "Срок годности на товар",
                                      "Склад, наименование",
                                      "Склад первичный, наиенование",
                                      "Последнее изменение"};
    return items;
}

QString CardIndexOrderClause(int Order)
{
    // Names without a table are aliases from the select list, such as DATE_DOC_II; the qualified
    // ones are columns of the joined tables. A closing iir.id settles the order of rows that are
    // otherwise equal, for instance several rows of one invoice.
    static const char* clauses[] = {
        "order by CODE_GOODS,iir.ID_GOODS,date_doc_ii,number_doc_ii,iir.id",
        "order by name_goods,date_doc_ii,number_doc_ii",
        "order by date_doc_ii,time_doc_ii,iir.id",
        "order by date_doc_ii,number_doc_ii,iir.id",
        "order by date_doc_cards,time_doc_ii_sup,iir.ID",
        "order by date_doc_cards,number_doc_cards,iir.id",
        "order by CODE_DOC_REASONS,iir.ID",
        "order by CODE_DOC_REASONS_FIRST,iir.ID",
        "order by iir.ID",
        "order by iir.ID_CARDS,iir.ID",
        "order by SHELF_LIFE_CERTIFICATE_CARDS,iir.ID",
        "order by cards.BARCODE,iir.ID",
        "order by NAME_PRODUCERS,iir.ID",
        "order by CODE_GOODS,NAME_PRODUCERS,iir.ID",
        "order by ARTICLE_GOODS,NAME_GOODS,iir.ID",
        "order by BOX_TYPE_GOODS,NAME_GOODS,iir.ID",
        "order by SHELF_LIFE_CARDS,iir.ID",
        "order by NAME_STORAGE,NAME_GOODS,iir.ID",
        "order by NAME_STORAGE_FIRST,NAME_GOODS,iir.ID",
        "order by iir.REGDT",
    };
    // A number outside the list means no sorting: the empty string makes BuildCardIndexSQL leave
    // out both the clause and the field names.
    if (Order < 0 || Order >= int(std::size(clauses)))
        return QString();
    return QString::fromLatin1(clauses[Order]);
}

// Gives the same sort as CardIndexOrderClause in a form that can be applied to fetched rows.
// Qualified names have to be translated for this: number 11 sorts by cards.BARCODE in the SQL and
// by BARCODE_CARDS here, and iir.ID becomes plain ID.
QString CardIndexOrderFields(int Order)
{
    // the clauses above by the names their columns have in the result (the
    // row's own columns come first, from "iir.*")
    static const char* fields[] = {
        "CODE_GOODS;ID_GOODS;DATE_DOC_II;NUMBER_DOC_II;ID",
        "NAME_GOODS;DATE_DOC_II;NUMBER_DOC_II",
        "DATE_DOC_II;TIME_DOC_II;ID",
        "DATE_DOC_II;NUMBER_DOC_II;ID",
        "DATE_DOC_CARDS;TIME_DOC_II_SUP;ID",
        "DATE_DOC_CARDS;NUMBER_DOC_CARDS;ID",
        "CODE_DOC_REASONS;ID",
        "CODE_DOC_REASONS_FIRST;ID",
        "ID",
        "ID_CARDS;ID",
        "SHELF_LIFE_CERTIFICATE_CARDS;ID",
        "BARCODE_CARDS;ID",
        "NAME_PRODUCERS;ID",
        "CODE_GOODS;NAME_PRODUCERS;ID",
        "ARTICLE_GOODS;NAME_GOODS;ID",
        "BOX_TYPE_GOODS;NAME_GOODS;ID",
        "SHELF_LIFE_CARDS;ID",
        "NAME_STORAGE;NAME_GOODS;ID",
        "NAME_STORAGE_FIRST;NAME_GOODS;ID",
        "REGDT",
    };
    if (Order < 0 || Order >= int(std::size(fields)))
        return QString();
    return QString::fromLatin1(fields[Order]);
}

QString TCardIndexStatement::FetchText() const
{
    // The sort may be left to the receiver of the rows only if it was given the field names, so
    // without OrderFields the full text goes out. The clause is recognised as the last line of the
    // statement, which is why nothing may be added after it.
    if (OrderFields.isEmpty() || Lines.isEmpty() || !Lines.last().startsWith(QLatin1String("order by")))
        return Text();
    return Lines.mid(0, Lines.size() - 1).join(QLatin1Char('\n'));
}

// Writes the statement from top to bottom: select list, joins, conditions, then the sort. Every
// line of the select list after the first brings its own leading comma, and every condition its
// own "and". With GoodsValuesOnce, and no narrowing condition, the columns that depend on the
// goods item alone are afterwards moved into a joined table. Throws if the internal invoice number
// is not an integer.
TCardIndexStatement BuildCardIndexSQL(const TCardIndexFilter& F, const TCardIndexFieldsSQL& FieldsSQL, bool GoodsValuesOnce)
{
    // the number is checked before anything else is built
    int64_t internalNumber = 0;
    // Only the internal number (type 0) is an integer; with type 1 the same field holds the
    // supplier's number, which may contain letters and stays text.
    if (!F.NomerNakl.trimmed().isEmpty() && F.MinDataPrihType == 0) {
        bool ok = false;
        internalNumber = F.NomerNakl.trimmed().toLongLong(&ok);
        if (!ok)
            throw Exception(QStringLiteral(
                "Номер внутренней накладной в фильтре указан некорректно (некорректное целое число)"));
    }
    TBuilder b;
    // An empty answer from FieldsSQL adds no line, since a comma on its own would break the select
    // list.
    auto fields = [&](const QString& Table, const QStringList& Columns, const QString& Alias, const QString& Suffix) {
        const QString f = FieldsSQL(Table, Columns, Alias, Suffix);
        if (!f.isEmpty())
            b.line(u',' + f);
    };

    // ---- select list
    b.line(QStringLiteral("select iir.*"));
    const QString quantity = QStringLiteral("iir.quantity"), quantityDnmr = QStringLiteral("iir.quantity_dnmr");
    // A quantity is stored as a numerator and a denominator; the string form is for display, and
    // the number form gives one value to calculate with.
    b.line(u',' + RationalStringSQL(quantity, quantityDnmr, F.Pow10AsDecimal) + QStringLiteral(" as QUANTITY_STRING"));
    b.line(u',' + RationalDblSQL(quantity, quantityDnmr) + QStringLiteral(" as QUANTITY_DBL"));
    fields(QStringLiteral("in_invoices"), kInvoiceColumns, QStringLiteral("ii"), QStringLiteral("II"));
    fields(QStringLiteral("cards"), kCardColumns, QStringLiteral("cards"), QStringLiteral("CARDS"));
    static const QStringList rpColumns = {"PRICE", "ID", "REG_DATE", "INPUT_DATE"};
    // With registry prices off the same four names, PRICE_RP, ID_RP and so on, still appear in the
    // result. Its shape then does not depend on the setting, and ReadCardIndexRowPrices finds
    // PRICE_RP either way.
    if (F.RegistryPricesOn)
        fields(QStringLiteral("Get_Registry_price"), rpColumns, QStringLiteral("rp"), QStringLiteral("RP"));
    else
        for (const QString& c : rpColumns)
            b.line(u',' + RegistryPriceOffValue(c) + QStringLiteral(" as ") + c + QStringLiteral("_RP"));
    b.line(QStringLiteral(",bal.BALANCE,bal.BALANCE_DNMR"));
    const QString balance = QStringLiteral("bal.balance"), balanceDnmr = QStringLiteral("bal.balance_dnmr");
    b.line(u',' + RationalStringSQL(balance, balanceDnmr, F.Pow10AsDecimal) + QStringLiteral(" as BALANCE_STRING"));
    b.line(u',' + RationalDblSQL(balance, balanceDnmr) + QStringLiteral(" as BALANCE_DBL"));
    // A balance of 5 with denominator 10 at a price of 200 gives 0.5 * 200 = 100. The cast comes
    // before the division because Firebird divides integers as integers, where 5/10 is 0; a null
    // denominator means whole units and counts as 1.
    b.line(QStringLiteral(",cast(bal.BALANCE as TDBL)/coalesce(bal.BALANCE_DNMR,1)*iir.price as BALANCE_SUMMARY_IN"));
    b.line(QStringLiteral(",cast(bal.BALANCE as TDBL)/coalesce(bal.BALANCE_DNMR,1)*iir.price_out as BALANCE_SUMMARY_OUT"));
    b.line(QStringLiteral(",cast(bal.BALANCE as TDBL)/coalesce(bal.BALANCE_DNMR,1)*cards.price as BALANCE_SUMMARY_SUP"));
    fields(QStringLiteral("in_invoices"), kInvoiceColumns, QStringLiteral("ii_sup"), QStringLiteral("II_SUP"));
    fields(QStringLiteral("in_invoices_rows"), kRowColumns, QStringLiteral("iir_sup"), QStringLiteral("IIR_SUP"));
    fields(QStringLiteral("goods"), kGoodsColumns, QStringLiteral("goods"), QStringLiteral("GOODS"));
    fields(QStringLiteral("goods_attributes"), kAttributeColumns, QStringLiteral("ga"), QStringLiteral("GA"));
    fields(QStringLiteral("goods_attributes"), kAttributeColumns, QStringLiteral("ga_all"), QStringLiteral("GA_ALL"));
    // What depends on the goods item alone (its assortment plans, its
    // groups, its ABC class): a line of the select list each, taken into a
    // table of one row per goods item when the statement reads the whole
    // shop (see below).
    QList<int> goodsLines;
    // Keeps the line's index so that it can be moved to the goods table later. Such a line may
    // refer to the outer row only as goods.id, goods.code or "= iir.id_goods", and each of its
    // columns must end in ") as NAME", because the rewriting below recognises just these forms.
    const auto goodsLine = [&](const QString& L) {
        goodsLines << int(b.S.Lines.size());
        b.line(L);
    };
    // LIST gives a blob; it is cut to 1000 characters before the cast, since a longer text would
    // not fit varchar(1000) and would make the query fail.
    goodsLine(QStringLiteral(",(select cast(substring(list(ag.name) from 1 for 1000) as varchar(1000)) from "
                             "assort_groups_goods agg join assort_groups ag on agg.id_assort_groups = ag.id where "
                             "agg.id_goods = goods.id) as ASSORT_GROUPS_LIST"));
    if (F.CalcMarks) {
        // One text per batch, a line for each mark. A comma is set only when something stands
        // before it: with no barcode, sgtin A and box B the line is "SGTIN:A,SSCC:B". The tests
        // for null are needed because joining a null with || makes the whole text null.
        b.line(QStringLiteral(
            ",(select cast(list(coalesce(m.barcode,'') || iif(m.sgtin is not null,iif(m.barcode is not null,',','') "
            "|| 'SGTIN:' || m.sgtin,'') || iif(m.boxnumber is not null,iif(m.barcode is not null or m.sgtin is not "
            "null,',','') || 'SSCC:' || m.boxnumber,''),ascii_char(13) || ascii_char(10)) as TMEMO) from "
            "in_invoices_marks m where m.id_in_invoices_rows = iir.id) as MARKS_LIST"));
        // nullif turns a count of 0 into null, so batches without marks show an empty cell, just
        // as they do when marks are not calculated.
        b.line(QStringLiteral(
            ",nullif((select count(*) from in_invoices_marks where id_in_invoices_rows = iir.id),0) as MARKS_COUNT"));
    } else {
        // Typed nulls keep both columns in the result without reading the marks table for each
        // row.
        b.line(QStringLiteral(",cast(null as TMEMO) as MARKS_LIST"));
        b.line(QStringLiteral(",cast(null as integer) as MARKS_COUNT"));
    }
    fields(QStringLiteral("producers"), {"NAME", "ID_COUNTRIES", "ADDRESS", "CODE", "INN", "KPP"},
           QStringLiteral("producers"), QStringLiteral("PRODUCERS"));
    fields(QStringLiteral("countries"), {"CODE", "NAME", "CODE_ISO_NUM", "CODE_ISO_ALPHA2", "CODE_ISO_ALPHA3"},
           QStringLiteral("countries"), QStringLiteral("COUNTRIES"));
    b.line(QStringLiteral(",o.name as NAME_ORGS,o.code as CODE_ORGS,o.code1 as CODE1_ORGS"));
    b.line(QStringLiteral(",o_sup.name as NAME_ORGS_FIRST,o_sup.code as CODE_ORGS_FIRST,o_sup.code1 as CODE1_ORGS_FIRST"));
    b.line(QStringLiteral(",st.name as NAME_STORAGE,st.code as CODE_STORAGE,st.code1 as CODE1_STORAGE,st.is_wholesale "
                          "as IS_WHOLESALE_STORAGE,st.id_parent_org as ID_PARENT_ORG_STORAGE"));
    const QString orgs = QStringLiteral("orgs"), parent = QStringLiteral("st.id_parent_org");
    // The storage's own value comes first, then that of its parent organisation. If both are null
    // the column stays null, and CalcCardIndexRow falls back to the general setting; the next
    // column works the same way.
    b.line(QStringLiteral(",coalesce(st.first_nacen_type,") + lookup(QStringLiteral("first_nacen_type"), orgs, parent) +
           QStringLiteral(") as FIRST_NACEN_TYPE"));
    b.line(QStringLiteral(",coalesce(st.first_perc_formula_gnvls,") +
           lookup(QStringLiteral("first_perc_formula_gnvls"), orgs, parent) + QStringLiteral(") as FIRST_PERC_FORMULA_GNVLS"));
    b.line(QStringLiteral(",st_sup.name as NAME_STORAGE_FIRST,st_sup.code as CODE_STORAGE_FIRST,st_sup.code1 as "
                          "CODE1_STORAGE_FIRST"));
    // Alias decides whose organisation is named: ii is the row's own invoice, ii_sup the primary
    // one, whose columns carry the ending FIRST.
    auto orgName = [&](const char* Column, const char* Alias, const char* As) {
        b.line(u',' + lookup(QStringLiteral("name"), orgs, QLatin1String(Alias) + u'.' + QLatin1String(Column)) +
               QStringLiteral(" as ") + QLatin1String(As));
    };
    orgName("id_orgs_source_of_finance", "ii", "NAME_SOURCE_OF_FINANCE");
    orgName("id_orgs_source_of_finance", "ii_sup", "NAME_SOURCE_OF_FINANCE_FIRST");
    orgName("id_orgs_consignor", "ii", "NAME_CONSIGNOR");
    orgName("id_orgs_consignor", "ii_sup", "NAME_CONSIGNOR_FIRST");
    orgName("id_orgs_agent", "ii", "NAME_AGENT");
    orgName("id_orgs_agent", "ii_sup", "NAME_AGENT_FIRST");
    // the two reasons' columns come from one join each (a row read once)
    b.line(QStringLiteral(",dr.name as NAME_DOC_REASONS,dr.code as CODE_DOC_REASONS"));
    b.line(QStringLiteral(",dr_first.name as NAME_DOC_REASONS_FIRST,dr_first.code as CODE_DOC_REASONS_FIRST"));
    b.line(QStringLiteral(",dr_first.in_invoices_color as IN_INVOICES_COLOR,dr_first.in_invoices_color_font as "
                          "IN_INVOICES_COLOR_FONT"));
    // The registry row without a storage depends on the goods item alone and can therefore go into
    // the goods table. ABC_STORAGE below also needs the invoice's storage, so it stays an ordinary
    // line computed for each row.
    goodsLine(QStringLiteral(",(select ABC from goods_registries where id_goods = iir.id_goods and id_storage is null) as ABC"));
    b.line(QStringLiteral(",(select ABC from goods_registries where id_goods = iir.id_goods and "
                          "id_storage=ii.id_storage) as ABC_STORAGE"));
    b.line(QStringLiteral(", iir_b.isenabled as BlockIsEnabled,iir_b.regdt as block_regdt"));
    b.line(QStringLiteral(",cards_checked.id as ID_CARDS_CHECKED"));
    b.line(QStringLiteral(",cards_checked.regdt as DT_CARDS_CHECKED"));
    // the card's bodies are certifiers (an organisation of the same ID is another one)
    const QString certifiers = QStringLiteral("certifiers"), nameColumn = QStringLiteral("name");
    b.line(u',' + lookup(nameColumn, certifiers, QStringLiteral("cards.id_certifiers")) + QStringLiteral(" as NAME_CERTIFIERS"));
    b.line(u',' + lookup(nameColumn, certifiers, QStringLiteral("cards.id_certifiers_analize")) +
           QStringLiteral(" as NAME_CERTIFIERS_ANALIZE"));
    b.line(QStringLiteral(",bs.id as ID_BS,cbs.id as ID_CBS,cbs.bs_type as TYPE_BS,cbs.bs_typename as TYPENAME_BS,"
                          "bs.seria as SERIA_BS"));
    b.line(QStringLiteral(",bs.name || iif(bs.form is not null,' ' || bs.form, '') as NAME_BS,bs.name_producers as "
                          "NAME_PRODUCERS_BS,bsl.name as NAME_BSL,bs.param as PARAM_BS"));
    b.line(QStringLiteral(",bsl.date_doc as DATE_DOC_BSL,bsl.date_reg as DATE_REG_BSL,bsl.descr as DESCR_BSL"));
    // The fragment is added as it comes, without the comma that the neighbouring lines put in
    // front, so any separator has to be part of its own text. The same holds for the goods group
    // fragments below.
    b.line(GetAdvPricesInSQL(QStringLiteral("iir.id_cards")));
    goodsLine(GetGoodsCodeGroupsNMSQL(QStringLiteral("goods.code"), QStringLiteral("goods_groups_code")));
    if (!F.GoodsGroupCategories.isEmpty())
        goodsLine(GetGoodsGroupsNMAllSQL(QStringLiteral("goods.id"), QStringLiteral("goods_groups"), true,
                                         F.GoodsGroupCategories));
    const QString orgsGroups = QStringLiteral("orgs_groups");
    b.line(u',' + lookup(nameColumn, orgsGroups, QStringLiteral("st.id_orgs_groups")) + QStringLiteral(" as name_storage_group"));
    b.line(u',' + lookup(nameColumn, orgsGroups, QStringLiteral("st.id_orgs_groups1")) + QStringLiteral(" as name_storage_group1"));
    // Nothing is computed here: these typed nulls reserve the fields that WriteCardIndexRowCalc
    // fills after the fetch. It passes over names it does not find, so a column removed from these
    // two lines would lose its value without an error.
    b.line(QStringLiteral(",cast(null as tdbl) as PERCENT,cast(null as tdbl) as PERCENT_FIRST,cast(null as tdbl) as "
                          "PERCENT_IN,cast(null as tdbl) as PERCENT_REGISTRY,cast(null as tdbl) as MAXPERCENT,cast(null "
                          "as tdbl) as MAXPERCENT_OPT"));
    b.line(QStringLiteral(",cast(null as tmoney_null) as MAXPRICE_OUT,cast(null as tmoney_null) as MAXPRICE_OUT_REG,"
                          "cast(null as varchar(50)) as BOX_TYPE_NAME"));

    // ---- from
    const bool badSeriesJoined = F.FilterBadSeries;
    // Invoice, goods item and the invoice's storage are joined inner, as a row is expected to have
    // them. The card and what hangs on it are joined left, so a batch stays in the list when those
    // are absent.
    b.line(QStringLiteral("from in_invoices_rows iir"));
    b.line(QStringLiteral("join in_invoices ii on iir.id_in_invoices = ii.id"));
    b.line(QStringLiteral("join goods on iir.id_goods = goods.id"));
    // the table of the goods items' own columns goes here, among the inner joins read first
    const int goodsJoined = int(b.S.Lines.size());
    // A date asks the procedure get_balances for the balance as of then; without one the stored
    // balance row is used. Both are called bal and supply BALANCE and BALANCE_DNMR, so the select
    // list and conditions need not know which is in use. The procedure is already tied to the row
    // by its argument, hence "on 1=1".
    if (F.MaxDate != 0) {
        b.line(QStringLiteral("left join get_balances(iir.id,:max_date) bal on 1=1"));
        b.param(QStringLiteral("max_date"), Variant::FromDateTime(F.MaxDate));
    } else
        b.line(QStringLiteral("left join in_invoices_rows_reg bal on iir.id=bal.id_in_invoices_rows"));
    b.line(QStringLiteral("left join cards on iir.id_cards = cards.id"));
    // The path to the primary receipt: the card names the invoice row it was made from, and that
    // row names its invoice. For a row without a card both are null.
    b.line(QStringLiteral("left join in_invoices_rows iir_sup on cards.id_in_invoices_rows = iir_sup.id"));
    b.line(QStringLiteral("left join in_invoices ii_sup on iir_sup.id_in_invoices = ii_sup.id"));
    b.line(QStringLiteral("join orgs st on ii.id_storage = st.id"));
    b.line(QStringLiteral("left join orgs o on ii.id_orgs = o.id"));
    b.line(QStringLiteral("left join orgs o_sup on cards.id_orgs = o_sup.id"));
    b.line(QStringLiteral("left join orgs st_sup on cards.id_storage = st_sup.id"));
    b.line(QStringLiteral("left join cards_checked on cards.id = cards_checked.id"));
    // ga_all must be restricted to a null storage. Otherwise each storage's attribute row of the
    // goods item would match and the batch would appear several times.
    b.line(QStringLiteral("left join goods_attributes ga_all on iir.id_goods = ga_all.id_goods and ga_all.id_storage is null"));
    b.line(QStringLiteral("left join goods_attributes ga on iir.id_goods = ga.id_goods and ii.id_storage = ga.id_storage"));
    b.line(QStringLiteral("left join producers on cards.id_producers = producers.id"));
    b.line(QStringLiteral("left join countries on producers.id_countries = countries.id"));
    // With FilterBadSeries the three joins become inner and keep only batches whose card is tied
    // to a bad series. Otherwise they are left joins that merely show the tie where there is one.
    const QString outer = badSeriesJoined ? QString() : QStringLiteral("left");
    b.line(outer + QStringLiteral(" join cards_bs cbs on cards.id = cbs.id_cards"));
    b.line(outer + QStringLiteral(" join bad_series bs on bs.id = cbs.id_bad_series"));
    b.line(outer + QStringLiteral(" join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters"));
    // The price is asked for as of the producer's date, else the card's document date, else the
    // date of the row's invoice: the first that is not null.
    if (F.RegistryPricesOn)
        b.line(QStringLiteral("left join Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,"
                              "coalesce(cards.date_producer_out,cards.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1"));
    b.line(QStringLiteral("left join in_invoices_rows_block iir_b on iir.id = iir_b.id"));
    b.line(QStringLiteral("left join doc_reasons dr on ii.id_doc_reasons = dr.id"));
    b.line(QStringLiteral("left join doc_reasons dr_first on cards.id_doc_reasons = dr_first.id"));
    // The index of the "where true" line itself, so the conditions start one further on; the check
    // for a whole-shop query below counts from here.
    const int joinsEnd = int(b.S.Lines.size());
    // Always true, so each condition below can start with "and" no matter which of them are
    // present.
    b.line(QStringLiteral("where true"));

    // ---- conditions
    if (F.IDInvoice != 0)
        b.line(QStringLiteral("and ii.id=") + QString::number(F.IDInvoice));
    // A batch without a balance row has a null balance, and none of these three comparisons
    // accepts it. The texts are repeated word for word in balanceOnly below; if one is changed
    // here alone, the query no longer counts as reading the whole shop.
    if (F.FiltOstat == 1)
        b.line(QStringLiteral("and bal.balance<>0"));
    else if (F.FiltOstat == 2)
        b.line(QStringLiteral("and bal.balance=0"));
    else if (F.FiltOstat == 3)
        b.line(QStringLiteral("and bal.balance<0"));
    // the supplier's date and number are those of the primary invoice
    const bool bySupplier = F.MinDataPrihType == 1;
    // One choice governs both date bounds; the bounds themselves are included in the range.
    const QString dateColumn = bySupplier ? QStringLiteral("ii_sup.date_doc_orgs") : QStringLiteral("cards.date_doc");
    if (F.MinDataPrih != 0) {
        b.line(QStringLiteral("and ") + dateColumn + QStringLiteral(">=:min_date_invoices"));
        b.param(QStringLiteral("min_date_invoices"), Variant::FromDateTime(F.MinDataPrih));
    }
    if (F.MaxDataPrih != 0) {
        b.line(QStringLiteral("and ") + dateColumn + QStringLiteral("<=:max_date_invoices"));
        b.param(QStringLiteral("max_date_invoices"), Variant::FromDateTime(F.MaxDataPrih));
    }
    if (!F.NomerNakl.trimmed().isEmpty()) {
        // The parameter name is the same in both branches, but its type is not: text for the
        // supplier's number, and the integer parsed at the start for the internal one.
        if (bySupplier) {
            b.line(QStringLiteral("and ii_sup.number_doc_orgs=:number_doc_invoice"));
            b.param(QStringLiteral("number_doc_invoice"), Variant(F.NomerNakl.trimmed()));
        } else {
            b.line(QStringLiteral("and cards.number_doc=:number_doc_invoice"));
            b.param(QStringLiteral("number_doc_invoice"), Variant(internalNumber));
        }
    }
    if (F.NotPerebros)
        b.line(QStringLiteral("and cards.id_doc_reasons not in (select id from doc_reasons where invoice_type=1)"));
    // The source of finance is taken from the primary invoice and from the row's own only when
    // that one is null. The typed name is matched with "containing", which finds a part of a name
    // regardless of case, so no percent signs are added.
    if (F.Finance.ID != 0) {
        b.line(QStringLiteral("and coalesce(ii_sup.id_orgs_source_of_finance,ii.id_orgs_source_of_finance) = :id_finance"));
        b.param(QStringLiteral("id_finance"), Variant(F.Finance.ID));
    } else if (!F.Finance.Text.trimmed().isEmpty()) {
        b.line(QStringLiteral("and exists(select id from orgs where id = coalesce(ii_sup.id_orgs_source_of_finance,"
                              "ii.id_orgs_source_of_finance) and name containing :name_finance)"));
        b.param(QStringLiteral("name_finance"), Variant(F.Finance.Text.trimmed()));
    }
    // Here too the primary invoice is a substitute, but the other way round: the row's own invoice
    // is asked first. Choice 1 wants the mark filled, a higher one wants it empty in both.
    if (F.InfoPreq > 0)
        b.line(QStringLiteral("and coalesce(ii.info_preq,ii_sup.info_preq) is ") +
               (F.InfoPreq == 1 ? QStringLiteral("not") : QString()) + QStringLiteral(" null"));
    auto dateRange = [&](bool Null, const QString& Column, TDateTime From, TDateTime To, const QString& MinName,
                         const QString& MaxName) {
        // Asking for an empty date excludes asking for a range, so the bounds are ignored.
        // Otherwise each bound is independent, a zero date meaning that this side is open.
        if (Null) {
            b.line(QStringLiteral("and ") + Column + QStringLiteral(" is null"));
            return;
        }
        if (From != 0) {
            b.line(QStringLiteral("and ") + Column + QStringLiteral(" >= :") + MinName);
            b.param(MinName, Variant::FromDateTime(From));
        }
        if (To != 0) {
            b.line(QStringLiteral("and ") + Column + QStringLiteral(" <= :") + MaxName);
            b.param(MaxName, Variant::FromDateTime(To));
        }
    };
    dateRange(F.NullSrok, QStringLiteral("cards.shelf_life"), F.SrokFrom, F.SrokTo, QStringLiteral("min_shelf_life"),
              QStringLiteral("max_shelf_life"));
    dateRange(F.NullSrokSertif, QStringLiteral("cards.shelf_life_certificate"), F.SrokSertifFrom, F.SrokSertifTo,
              QStringLiteral("min_shelf_life_certificate"), QStringLiteral("max_shelf_life_certificate"));
    if (!F.CodeGoods.isEmpty())
        b.like(QStringLiteral("and iir.id_goods in (select id from goods where code "), QStringLiteral(")"),
               QStringLiteral("code_goods"), F.CodeGoods, F.CodeGoodsLike);
    b.ref(F.Goods, QStringLiteral("and iir.id_goods = "), QString(),
          QStringLiteral("and goods.name containing :name_goods"), QStringLiteral("name_goods"));
    if (!F.Seria.isEmpty())
        b.like(QStringLiteral("and cards.seria"), QString(), QStringLiteral("seria"), F.Seria, F.SeriaLike);
    if (!F.Barcode.isEmpty()) {
        const QString op = F.BarcodeLike ? QStringLiteral(" like ") : QStringLiteral(" = ");
        // One parameter serves all three places, so a match in the card's barcode, its GTIN or the
        // goods item's barcode is enough. The brackets keep the "or" from escaping the other
        // conditions.
        b.line(QStringLiteral("and (cards.barcode") + op + QStringLiteral(":barcode or cards.GTIN") + op +
               QStringLiteral(":barcode or  goods.barcode ") + op + QStringLiteral(":barcode)"));
        b.param(QStringLiteral("barcode"), Variant(F.BarcodeLike ? u'%' + F.Barcode + u'%' : F.Barcode));
    }
    if (!F.Card.isEmpty())
        b.like(QStringLiteral("and iir.id_cards"), QString(), QStringLiteral("id_cards"), F.Card, F.CardLike);
    // The box set for the row's storage overrides the general one, so "without a box" means that
    // neither is set.
    if (F.NNBoxIndex == 1)
        b.line(QStringLiteral("and coalesce(ga.box,ga_all.box) is null"));  // "Без ящиков": rows without a box
    else if (F.NNBoxIndex > 1)
        b.like(QStringLiteral("and coalesce(ga.box,ga_all.box) "), QString(), QStringLiteral("nnbox"), F.NNBox,
               F.NNBoxLike);
    // Choice 1 is met by the mark at either level. Choice 2 needs it absent at both, where
    // coalesce makes a missing attribute row count as 0; a plain "=0" would lose those rows.
    if (F.IsRequired == 1)
        b.line(QStringLiteral("and (ga.isrequired=1 or ga_all.isrequired=1)"));
    else if (F.IsRequired == 2)
        b.line(QStringLiteral("and (coalesce(ga.isrequired,0)=0 and coalesce(ga_all.isrequired,0)=0)"));
    if (F.NNBoxType > 0)
        b.line(QStringLiteral("and goods.box_type = ") + QString::number(F.NNBoxType));
    // Unused choices come back as empty strings and must not be added. An empty line would do no
    // harm to the SQL itself, but the whole-shop check below would take it for a narrowing
    // condition and give up the goods table.
    for (const QString& l :
         {nullTest(QStringLiteral("and cards.certificate is "), F.FiltSertif, QStringLiteral(" not "), QStringLiteral(" NULL")),
          oneOrZero(QStringLiteral("and goods.isrecepted = "), F.IsRecepted),
          oneOrZero(QStringLiteral("and goods.isneedrecept = "), F.NeedRecept),
          nullTest(QStringLiteral("and cards.analize is "), F.FiltAnalize, QStringLiteral(" not "), QStringLiteral(" NULL")),
          nullTest(QStringLiteral("and cards.reg_number is "), F.FiltRegn, QStringLiteral(" not "), QStringLiteral(" NULL")),
          oneOrZero(QStringLiteral("and goods.isfloatbarcode = "), F.FloatBarcode),
          oneOrZero(QStringLiteral("and goods.isliveneed = "), F.IsLiveNeed),
          oneOrZero(QStringLiteral("and goods.isnarcotic = "), F.IsNarcotic)})
        if (!l.isEmpty())
            b.line(l);
    if (F.FilterReestr == 1)
        b.line(QStringLiteral("and (cards.price_registry is not NULL or rp.id is not null)"));
    else if (F.FilterReestr == 2)
        b.line(QStringLiteral("and cards.price_registry is null and  rp.id is NULL"));
    for (const QString& l : {oneOrZero(QStringLiteral("and cards.ismarking = "), F.IsMarking),
                             oneOrZero(QStringLiteral("and cards.individual_order = "), F.IndividualOrder),
                             nullTest(QStringLiteral("and iir.quantity_dnmr is "), F.FilterDivNum,
                                      QStringLiteral(" not "), QStringLiteral(" NULL"))})
        if (!l.isEmpty())
            b.line(l);
    if (F.MaxPercentIndex > 0) {
        b.line(QStringLiteral("and goods.maxpercent = :maxpercent"));
        b.param(QStringLiteral("maxpercent"), Variant(StrToFloatProtected(F.MaxPercent, 0)));
    }
    // The rate is kept as text so that an empty field means no condition while "0" looks for rows
    // with a zero rate.
    if (!F.NDS.trimmed().isEmpty()) {
        b.line(QStringLiteral("and iir.NDS = :NDS"));
        b.param(QStringLiteral("NDS"), Variant(int(integerOrZero(F.NDS))));
    }
    if (!F.NDSOut.trimmed().isEmpty()) {
        b.line(QStringLiteral("and iir.NDS_out = :NDS_out"));
        b.param(QStringLiteral("NDS_out"), Variant(int(integerOrZero(F.NDSOut))));
    }
    // The fields ending in Condition are ready pieces of SQL, placed in the text without
    // parameters. They have to use the aliases of this statement, and one containing "or" must
    // bring its own brackets, since it is joined to the rest with "and".
    if (!F.GoodsGroupsCondition.isEmpty())
        b.line(QStringLiteral("and ") + F.GoodsGroupsCondition);
    if (!F.CodeSetCondition.isEmpty())
        b.line(QStringLiteral("and ") + F.CodeSetCondition);
    // The same precedence as in TBuilder::ref: ID, then text, then the list's condition. The
    // condition on parent organisations after it is added in each of these cases and narrows the
    // choice further.
    if (F.Storage.ID != 0)
        b.line(QStringLiteral("and ii.id_storage = ") + QString::number(F.Storage.ID));
    else if (!F.Storage.Text.trimmed().isEmpty()) {
        b.line(QStringLiteral("and ii.id_storage in (select id from orgs where name containing :name_storage)"));
        b.param(QStringLiteral("name_storage"), Variant(F.Storage.Text.trimmed()));
    } else if (!F.StoragesCondition.isEmpty())
        b.line(QStringLiteral("and  ") + F.StoragesCondition);
    if (!F.ParentOrgsCondition.isEmpty())
        b.line(QStringLiteral("and ii.id_storage in (select id from orgs where ") + F.ParentOrgsCondition + u')');
    b.ref(F.StorageFirst, QStringLiteral("and cards.id_storage = "), QString(),
          QStringLiteral("and exists(select id from orgs where id = cards.id_storage and name containing "
                         ":name_storage_first)"),
          QStringLiteral("name_storage_first"), F.StoragesFirstCondition);
    b.ref(F.OrgLast, QStringLiteral("and ii.id_orgs = "), QString(),
          QStringLiteral("and exists(select id from orgs where id = ii.id_orgs and name containing :name_org_last)"),
          QStringLiteral("name_org_last"), F.OrgsLastCondition);
    b.ref(F.OrgFirst, QStringLiteral("and cards.id_orgs = "), QString(),
          QStringLiteral("and exists(select id from orgs where id = cards.id_orgs and name containing :name_org_first)"),
          QStringLiteral("name_org_first"), F.OrgsFirstCondition);
    b.ref(F.DocReasonFirst, QStringLiteral("and ii_sup.id_doc_reasons = "), QString(),
          QStringLiteral("and exists(select id from doc_reasons where id = ii_sup.id_doc_reasons and name containing "
                         ":name_doc_reason_first)"),
          QStringLiteral("name_doc_reason_first"), F.DocReasonsSupCondition);
    b.ref(F.DocReasonLast, QStringLiteral("and ii.id_doc_reasons = "), QString(),
          QStringLiteral("and exists(select id from doc_reasons where id = ii.id_doc_reasons and name containing "
                         ":name_doc_reason_last)"),
          QStringLiteral("name_doc_reason_last"), F.DocReasonsLastCondition);
    b.ref(F.Producer, QStringLiteral("and cards.id_producers = "), QString(),
          QStringLiteral("and producers.name containing :name_producer"), QStringLiteral("name_producer"));
    // The ID form opens a bracket, so its tail must close it: for 7 the line ends in "id_parent =
    // 7)". The name form goes up from the producer joined above to its parent.
    b.ref(F.ProducerParent, QStringLiteral("and exists(select id from producers where id=cards.id_producers and id_parent = "),
          QStringLiteral(")"),
          QStringLiteral("and exists(select a.id from producers a where a.id = producers.id_parent and a.name "
                         "containing :name_producer_parent)"),
          QStringLiteral("name_producer_parent"));
    b.ref(F.Country, QStringLiteral("and countries.id = "), QString(),
          QStringLiteral("and countries.name containing :name_country"), QStringLiteral("name_country"));
    if (!F.AssortGroupsCondition.isEmpty())
        b.line(QStringLiteral("and  ") + F.AssortGroupsCondition);
    if (F.MinDateBadSeria != 0 || F.MaxDateBadSeria != 0 || F.FilterBadSeries) {
        // Set when only the dates led here. The joins are then left ones, but a date condition
        // still rejects rows without a bad series, because a comparison with null is never true.
        b.S.CheckFilterBadSeries = !F.FilterBadSeries;
        if (!F.BadSeriesParam.trimmed().isEmpty()) {
            int i = 0;
            // Each piece between commas or semicolons excludes on its own and gets a numbered
            // parameter: "a;b" makes bs_not_param0 = "%A%" and bs_not_param1 = "%B%". Both sides
            // are in upper case, so letter case does not matter.
            for (const QString& piece : F.BadSeriesParam.split(QRegularExpression(QStringLiteral("[,;]")))) {
                const QString name = QStringLiteral("bs_not_param") + QString::number(i++);
                b.line(QStringLiteral("and upper(bs.param) not like :") + name);
                b.param(name, Variant(u'%' + piece.toUpper() + u'%'));
            }
        }
        // DateType 1 goes by the registration date of the letter, anything else by its document
        // date, for both bounds alike.
        const QString column = F.DateType == 1 ? QStringLiteral("bsl.date_reg") : QStringLiteral("bsl.date_doc");
        if (F.MinDateBadSeria != 0) {
            b.line(QStringLiteral("and ") + column + QStringLiteral(">=:mindatebadseria"));
            b.param(QStringLiteral("mindatebadseria"), Variant::FromDateTime(F.MinDateBadSeria));
        }
        if (F.MaxDateBadSeria != 0) {
            b.line(QStringLiteral("and ") + column + QStringLiteral("<=:maxdatebadseria"));
            b.param(QStringLiteral("maxdatebadseria"), Variant::FromDateTime(F.MaxDateBadSeria));
        }
        // Being inside this block, the choice between checked and unchecked cards has an effect
        // only together with a bad-series date or filter. The left join makes cards_checked.id
        // null for a card that was not checked.
        if (F.IsChecked > 0)
            b.line(QStringLiteral("and cards_checked.id is ") + (F.IsChecked == 1 ? QStringLiteral("not") : QString()) +
                   QStringLiteral(" null"));
    }
    if (!F.MinPrice.trimmed().isEmpty()) {
        b.line(QStringLiteral("and iir.price_out >= :min_price_out"));
        b.param(QStringLiteral("min_price_out"), Variant(StrToFloatProtected(F.MinPrice, 0)));
    }
    if (!F.MaxPrice.trimmed().isEmpty()) {
        b.line(QStringLiteral("and iir.price_out <= :max_price_out"));
        b.param(QStringLiteral("max_price_out"), Variant(StrToFloatProtected(F.MaxPrice, 0)));
    }
    // A statement that reads every batch of the shop (no condition but the
    // balance's) computes what depends on the goods item once per goods
    // item: in a table of one row per goods item, which the engine reads
    // first and then the goods item's batches by their index. A condition
    // that narrows the batches leaves these columns to each row: the table
    // would be made for every goods item of the shop all the same.
    // The table is grouped on the goods item's key alone, which the engine
    // reads in the order of its index, a goods item at a time: the first
    // rows come at once, not after every goods item is read and sorted (the
    // code, which the groups by code need, is looked up by that key).
    static const QStringList balanceOnly = {QStringLiteral("and bal.balance<>0"), QStringLiteral("and bal.balance=0"),
                                            QStringLiteral("and bal.balance<0")};
    bool wholeShop = GoodsValuesOnce;
    // Stops at the first line that is not one of the three balance conditions. With no conditions
    // at all the loop does not run and the answer stays GoodsValuesOnce. The scan must come before
    // the sort is added, as "order by" would count as a narrowing condition too.
    for (int i = joinsEnd + 1; wholeShop && i < b.S.Lines.size(); ++i)
        wholeShop = balanceOnly.contains(b.S.Lines.at(i));
    if (wholeShop) {
        QString table = QStringLiteral("join (select goods.id as ID_GOODS_GX");
        for (const int i : goodsLines) {
            QString& l = b.S.Lines[i];
            // Works on a copy, since the original line is still needed for its column names.
            // Inside the table iir does not exist, so the link goes to goods.id. The code is not
            // part of "group by goods.id" and cannot be named directly, hence the lookup by key.
            table += QString(l)
                         .replace(QStringLiteral("= iir.id_goods"), QStringLiteral("= goods.id"))
                         .replace(QStringLiteral("goods.code"),
                                  QStringLiteral("(select g_code.code from goods g_code where g_code.id = goods.id)"));
            // the line's columns, now the table's
            static const QRegularExpression alias(QStringLiteral("\\) as (\\w+)(?=,|$)"));
            // Picks out the names given to the line's columns: the ABC line becomes ",gx.ABC".
            // Inner casts are passed over, because in ") as varchar(1000)" the word is followed by
            // a bracket and not by a comma or the end. A line may hold several columns.
            QStringList columns;
            for (const QRegularExpressionMatch& m : alias.globalMatch(l))
                columns << QStringLiteral(",gx.") + m.captured(1);
            // The replacement stays at the old position, so the order of the result's columns and
            // the number of lines are unchanged, and goodsJoined still points just behind the join
            // of goods.
            l = columns.join(QString());
        }
        // Grouping by the key leaves one row per goods item, so this inner join neither repeats
        // batches nor loses them. The special name ID_GOODS_GX keeps the key from clashing with
        // other ID columns.
        table += QStringLiteral(" from goods group by goods.id) gx on gx.ID_GOODS_GX = iir.id_goods");
        // Moves everything after it down by one, so joinsEnd is no longer valid from here on.
        b.S.Lines.insert(goodsJoined, table);
    }
    // Comes last because FetchText looks for the clause in the final line. The field names are set
    // only together with a clause, so the two always describe the same sort.
    const QString order = CardIndexOrderClause(F.Order);
    if (!order.isEmpty()) {
        b.line(order);
        b.S.OrderFields = CardIndexOrderFields(F.Order);
    }
    return b.S;
}

// ---- derived columns

QString CardIndexBoxTypeName(int BoxType)
{
    // Only 0 to 2 are passed on for a name; another number stays visible as itself, 7 for example
    // as "7 : ?".
    if (BoxType >= 0 && BoxType <= 2)
        return GetBoxTypeName(BoxType);
    return QString::number(BoxType) + QStringLiteral(" : ?");
}

// Works purely from the values in R and the rules, touching no dataset, so the settings in R must
// be filled in beforehand. The order inside matters: the maximum percents are inputs for the two
// maximum prices at the end.
TCardIndexRowCalc CalcCardIndexRow(const TCardIndexRowPrices& R, const TPricingRules& Rules)
{
    TCardIndexRowCalc C;
    // the markup type and the vital-drug formula: the storage's, else the
    // setting; for the markup percent a stored 0 falls back as well
    const int ntStored = R.FirstNacenType.IsEmptyOrNull() ? R.SettingFirstNacenType : R.FirstNacenType.ToInt();
    const int gfStored =
        R.FirstPercFormulaGNVLS.IsEmptyOrNull() ? R.SettingFirstPercFormulaGNVLS : R.FirstPercFormulaGNVLS.ToInt();
    // Two versions of each value are kept. If the storage holds 0 and the setting is 2, ntStored
    // stays 0 and goes into the maximum prices, while ntFirst becomes 2 and goes into
    // PercentFirst. Only a null falls back to the setting in both.
    const int ntFirst = ntStored != 0 ? ntStored : R.SettingFirstNacenType;
    const int gfFirst = gfStored != 0 ? gfStored : R.SettingFirstPercFormulaGNVLS;
    // The first price is raised by VAT before the comparison: 100 at a rate of 10 makes a base of
    // 110. The divisor must be 100.0, as the rate is an integer and 10 / 100 would be 0.
    C.PercentIn = CalcMarkupPercent(R.PriceFirst.ToDouble() * (1 + R.NDSCards / 100.0), R.PriceCards.ToDouble(), -2);
    C.Percent = Rules.GetNacenPercent(R.NDSOut, R.NDSCards, R.PriceOut, R.PriceCards);
    C.PercentFirst = znRoundTo(Rules.GetFirstPercent(R.PriceOut, R.PriceCards, R.PriceFirst, R.PriceRP,
                                                     R.PriceRegistryCards, R.NDSOut, R.NDSCards, R.IsLiveNeed,
                                                     R.IsWholesale, ntFirst, gfFirst),
                               -2, rpDefault);
    C.PercentRegistry = CalcMarkupPercent(
        Rules.GetPriceRegistryByPriority(R.PriceRegistryCards, R.PriceRP).ToDouble(), R.PriceOut.ToDouble(), -1);
    C.MaxPercent = Rules.CheckMaxPercent(R.MaxPercentGoods, R.PriceFirst, R.IsLiveNeed != 0, R.IsNarcotic != 0,
                                         R.IsWholesale != 0, R.IDStorage, R.IDParentOrg);
    C.MaxPercentOpt =
        Rules.GetMaxPercentOpt(R.PriceFirst, R.IsLiveNeed != 0, R.IsNarcotic != 0, R.IDStorage, R.IDParentOrg);
    // Uses the MaxPercent worked out just above and, unlike PercentFirst, the stored markup type
    // and formula, so a 0 set for the storage is passed on as 0.
    C.MaxPriceOut = Rules.GetOutPriceFromFirstPercent(C.MaxPercent, R.PriceCards, R.PriceFirst, R.PriceRP,
                                                      R.PriceRegistryCards, R.NDSOut, R.NDS, R.IsLiveNeed,
                                                      R.IsNarcotic, R.IsWholesale, ntStored, gfStored);
    C.MaxPriceOutReg = Rules.GetMaxPriceFromRegistry(C.MaxPercent, C.MaxPercentOpt, R.PriceRP, R.PriceRegistryCards,
                                                     R.NDSOut, R.NDS, R.IsLiveNeed, R.IsNarcotic, ntStored);
    C.BoxTypeName = CardIndexBoxTypeName(R.BoxType);
    return C;
}

namespace {
Variant valueOf(TDataSet* DS, const char* Name)
{
    // A column absent from the dataset reads as null and not as an error, so the helpers below
    // turn both cases into 0.
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f ? f->Value() : Variant::Null();
}
int cardIndexQueryIntOf(TDataSet* DS, const char* Name)
{
    const Variant v = valueOf(DS, Name);
    return v.IsEmptyOrNull() ? 0 : v.ToInt();
}
int64_t cardIndexQueryInt64Of(TDataSet* DS, const char* Name)
{
    const Variant v = valueOf(DS, Name);
    return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}
Currency moneyOf(const Variant& V)
{
    return V.IsEmptyOrNull() ? Currency() : Currency::FromDouble(V.ToDouble());
}
Currency moneyOf(TDataSet* DS, const char* Name) { return moneyOf(valueOf(DS, Name)); }
// A price rounded to four decimals.
Currency price4(const Variant& V)
{
    // 12.34567 times 10000 is 123456.7, which rounds to 123457 and stands for 12.3457. Halves are
    // rounded away from zero. The totals use this rounding; moneyOf leaves the conversion to
    // Currency::FromDouble.
    return V.IsEmptyOrNull() ? Currency() : Currency::FromRaw(std::llround(V.ToDouble() * 10000.0));
}
int rateOf(const Variant& V) { return V.IsEmptyOrNull() ? 0 : V.ToInt(); }
}  // namespace

// Collects the inputs of CalcCardIndexRow from the current record by the aliases of the select
// list. It does not fill the two Setting fields, which are not in the dataset; the caller must set
// them before calculating.
TCardIndexRowPrices ReadCardIndexRowPrices(TDataSet* DS)
{
    TCardIndexRowPrices R;
    R.PriceOut = moneyOf(DS, "PRICE_OUT");
    R.PriceCards = moneyOf(DS, "PRICE_CARDS");
    R.PriceFirst = moneyOf(DS, "PRICE_FIRST_CARDS");
    R.PriceRP = moneyOf(DS, "PRICE_RP");
    R.PriceRegistryCards = moneyOf(DS, "PRICE_REGISTRY_CARDS");
    R.NDSOut = cardIndexQueryIntOf(DS, "NDS_OUT");
    R.NDSCards = cardIndexQueryIntOf(DS, "NDS_CARDS");
    R.NDS = cardIndexQueryIntOf(DS, "NDS");
    R.IsLiveNeed = cardIndexQueryIntOf(DS, "ISLIVENEED_GOODS");
    R.IsNarcotic = cardIndexQueryIntOf(DS, "ISNARCOTIC_GOODS");
    R.IsWholesale = cardIndexQueryIntOf(DS, "IS_WHOLESALE_STORAGE");
    const Variant maxPercent = valueOf(DS, "MAXPERCENT_GOODS");
    R.MaxPercentGoods = maxPercent.IsEmptyOrNull() ? 0 : maxPercent.ToDouble();
    R.IDStorage = cardIndexQueryInt64Of(DS, "ID_STORAGE_II");
    R.IDParentOrg = cardIndexQueryInt64Of(DS, "ID_PARENT_ORG_STORAGE");
    // Kept as variants because null and 0 mean different things here: null falls back to the
    // setting everywhere, 0 only for PercentFirst.
    R.FirstNacenType = valueOf(DS, "FIRST_NACEN_TYPE");
    R.FirstPercFormulaGNVLS = valueOf(DS, "FIRST_PERC_FORMULA_GNVLS");
    R.BoxType = cardIndexQueryIntOf(DS, "BOX_TYPE_GOODS");
    return R;
}

// Overwrites the null columns reserved by the select list in the current record; fields the
// dataset lacks are skipped. An empty box name is stored as null.
void WriteCardIndexRowCalc(TDataSet* DS, const TCardIndexRowCalc& C)
{
    auto set = [DS](const char* Name, const Variant& V) {
        if (TField* f = DS->FindField(QString::fromLatin1(Name)))
            f->SetValue(V);
    };
    set("PERCENT_IN", Variant(C.PercentIn));
    set("PERCENT", Variant(C.Percent));
    set("PERCENT_FIRST", Variant(C.PercentFirst));
    set("PERCENT_REGISTRY", Variant(C.PercentRegistry));
    set("MAXPERCENT", Variant(C.MaxPercent));
    set("MAXPERCENT_OPT", Variant(C.MaxPercentOpt));
    set("MAXPRICE_OUT", Variant(C.MaxPriceOut));
    set("MAXPRICE_OUT_REG", Variant(C.MaxPriceOutReg));
    set("BOX_TYPE_NAME", C.BoxTypeName.isEmpty() ? Variant::Null() : Variant(C.BoxTypeName));
}

// The one place where a row becomes part of the totals. The fetching thread and
// CardIndexSummaryFromTable both go through it, so totals made during the fetch and from the table
// follow the same rounding and treatment of nulls.
void AddCardIndexRowToSummary(TSummary& S, const Variant& BalanceDbl, const Variant& NDSOut, const Variant& NDSCards,
                              const Variant& NDS, const Variant& PriceOut, const Variant& PriceCards,
                              const Variant& Price)
{
    // The Curr values hold one row at a time: they are cleared first so that nothing of the
    // previous row remains, filled, and then taken into the totals by Add, which therefore has to
    // come last.
    S.ClearTMP();
    // A null balance counts as zero quantity, so the row adds nothing by its amount.
    S.CurrQuantity = BalanceDbl.IsEmptyOrNull() ? TRational(0) : TRational(BalanceDbl.ToDouble());
    S.CurrNDSOut = rateOf(NDSOut);
    S.CurrNDSSup = rateOf(NDSCards);
    S.CurrNDSIn = rateOf(NDS);
    S.CurrPriceOut = price4(PriceOut);
    S.CurrPriceSup = price4(PriceCards);
    S.CurrPriceIn = price4(Price);
    S.Add();
}

void CardIndexSummaryFromTable(TSummary& S, TDataSet* DS)
{
    // Totals are rebuilt from nothing, so repeated calls do not pile up. With no dataset, or a
    // closed one, the summary is left empty.
    S.Clear();
    if (!DS || !DS->Active())
        return;
    ForEachRecord(DS, [&] {
        AddCardIndexRowToSummary(S, valueOf(DS, "BALANCE_DBL"), valueOf(DS, "NDS_OUT"), valueOf(DS, "NDS_CARDS"),
                                 valueOf(DS, "NDS"), valueOf(DS, "PRICE_OUT"), valueOf(DS, "PRICE_CARDS"),
                                 valueOf(DS, "PRICE"));
    });
}

// ---- the thread

TDBCardsThread::TDBCardsThread(bool CreateSuspended)
    : TDBThread(CreateSuspended, enUIB), FSummary(std::make_unique<TSummary>()),
      FRules(std::make_unique<TPricingRules>())
{
    // Copied once from the thread's own rules, because DoPostRecord puts both values into each row
    // as the fallback for storages that have none.
    SettingFirstNacenType = FRules->Params().FirstNacenType;
    SettingFirstPercFormulaGNVLS = FRules->Params().FirstPercentFormulaGNVLS;
    // A million batches of some 280 columns: the rows are kept compactly.
    setProperty("orvCompactRows", true);
}

// Written here and not in the class, because unique_ptr needs the complete types TSummary and
// TPricingRules to delete its objects.
TDBCardsThread::~TDBCardsThread() = default;

// Takes over text, sort and values of a built statement. FetchText leaves the sort out of the SQL
// whenever OrderFields is filled, so ResultOrder must be set along with it, or the rows would
// arrive in no particular order.
void TDBCardsThread::SetStatement(const TCardIndexStatement& S, const QMap<QString, QList<qint64>>& IDLists)
{
    // The old text goes first, since AddSQL adds to what is there; the parameters below are set
    // one by one under their names.
    SQLText.clear();
    AddSQL(S.FetchText());
    ResultOrder = S.OrderFields;
    for (auto it = S.Params.cbegin(); it != S.Params.cend(); ++it)
        SetParam(it.key(), it.value());
    // IDLists carries the lists of IDs by name next to the ordinary parameters, for conditions in
    // the statement that refer to them.
    for (auto it = IDLists.cbegin(); it != IDLists.cend(); ++it)
        IDArr.insert(it.key(), it.value());
}

// Runs for a stored record and completes it: the base class does its part first, then the totals
// are added up, then the derived columns are calculated. The totals read only fetched columns, so
// they do not depend on the calculation after them.
void TDBCardsThread::DoPostRecord(TDataSet* Sender)
{
    TDBThread::DoPostRecord(Sender);
    // The totals from the stored row, as the window makes them again from
    // its table: the fetching thread only fetches.
    AddCardIndexRowToSummary(*FSummary, valueOf(Sender, "BALANCE_DBL"), valueOf(Sender, "NDS_OUT"),
                             valueOf(Sender, "NDS_CARDS"), valueOf(Sender, "NDS"), valueOf(Sender, "PRICE_OUT"),
                             valueOf(Sender, "PRICE_CARDS"), valueOf(Sender, "PRICE"));
    TCardIndexRowPrices R = ReadCardIndexRowPrices(Sender);
    // The reader leaves these two unset, so they must be filled between reading and calculating;
    // they decide the result for a storage whose own values are null.
    R.SettingFirstNacenType = SettingFirstNacenType;
    R.SettingFirstPercFormulaGNVLS = SettingFirstPercFormulaGNVLS;
    WriteCardIndexRowCalc(Sender, CalcCardIndexRow(R, *FRules));
}
