/*
 * Builds the SQL for the rejected-series list, its counters and its report, and saves or deletes
 * report rows. Each builder returns lines of text together with an ordered list of parameter names
 * and values, adding a condition and its value in the same step so that they cannot drift apart. A
 * zero date or ID and an empty text mean that the condition is left out. The counters are read by
 * running variants of one count statement, while report rows are written with values bound by
 * position.
 */
#include "registries/BadSeriesList.h"

#include "datamodule/Statements.h"
#include "goods/LabLetters.h"

#include <cmath>

// Names and values are both read from Params in the same order, so entry i of one list belongs to
// entry i of the other.
QStringList TBadSeriesStatement::ParamNames() const
{
    QStringList r;
    for (const auto& p : Params) r << p.first;
    return r;
}

std::vector<Variant> TBadSeriesStatement::ParamValues() const
{
    TVariantDynArray r;
    for (const auto& p : Params) r.push_back(p.second);
    return r;
}

// The text is upper-cased because the conditions that use it compare with upper(column): "ab5"
// becomes "%AB5%". An empty text would give a pattern that matches any non-null value, so callers
// test for empty first.
QString BadSeriesLikeText(const QString& Text)
{
    QString t = Text.toUpper();
    t.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('%') + t + QLatin1Char('%');
}

namespace {
Variant DateValue(TDateTime D) { return Variant::FromDateTime(D); }
}  // namespace

// A series with several registrations gives one row for each, since the registrations are joined
// in. The left joins keep series that have no registration, repeal letter or check. "where 1=1"
// lets every later condition start with "and", whichever of them is present.
TBadSeriesStatement BadSeriesListStatement(const TBadSeriesListFilter& F)
{
    TBadSeriesStatement s;
    s.Lines << QStringLiteral(
                   "select bs.*,l.name as letter_name,l.code as letter_code,l.date_doc as letter_date_doc,"
                   "l.date_reg as letter_date_reg,l.descr as letter_descr,l.organ_type as letter_organ_type,(") +
                   OrganTypeCaseSQL(QStringLiteral("l.organ_type")) + QStringLiteral(") as letter_organ_type_name") +
                   QStringLiteral(",l.regdt as letter_Regdt") +
                   QStringLiteral(",lr.name as letter_repeal_name,lr.date_doc as letter_repeal_date_doc") + QStringLiteral(",(") +
                   OrganTypeCaseSQL(QStringLiteral("lr.organ_type")) + QStringLiteral(") as letter_repeal_organ_type_name") +
                   QStringLiteral(",bsrc.regdt as letter_repeal_checked") + QStringLiteral(",g.name as curr_name_goods") +
                   QStringLiteral(",p.name as curr_name_producer") + QStringLiteral(",c.name as curr_name_country") +
                   QStringLiteral(" from bad_s_letters l") + QStringLiteral(" join bad_series bs on bs.id_BAD_S_LETTERS=l.id") +
                   QStringLiteral(" left join bad_s_letters lr on bs.id_bad_s_letters_repeal = lr.id") +
                   QStringLiteral(" left join bad_series_reg reg on bs.id = reg.id_bad_series") +
                   QStringLiteral(" left join GOODS g on reg.id_GOODS = g.id") +
                   QStringLiteral(" left join producers p on reg.id_producers = p.id") +
                   QStringLiteral(" left join countries c on reg.id_countries = c.id") +
                   QStringLiteral(" left join bad_series_repeal_check bsrc on bs.id =bsrc.id") + QStringLiteral(" where 1=1");
    auto add = [&s](const QString& Line, const char* Param = nullptr, const Variant& V = Variant()) {
        s.Lines << Line;
        if (Param) s.Params.append({QString::fromLatin1(Param), V});
    };
    // An unregistered series has a null reg.id from the left join, which is what both tests rely
    // on. Any status other than 1 or 2 keeps both kinds.
    if (F.RegStatus == 1) add(QStringLiteral(" and reg.id is not null"));
    else if (F.RegStatus == 2) add(QStringLiteral(" and reg.id is null"));
    if (F.MinDate != 0) add(QStringLiteral("and l.date_doc>=:p_min_date_doc"), "p_min_date_doc", DateValue(F.MinDate));
    if (F.MaxDate != 0) add(QStringLiteral("and l.date_doc<=:p_max_date_doc"), "p_max_date_doc", DateValue(F.MaxDate));
    // Either date is enough: the row passes when the series or its letter has a regdt on or after
    // the bound. The cast drops the time, so whole days are compared.
    if (F.MinRegdt != 0)
        add(QStringLiteral("and (cast(bs.regdt as date)>=:p_min_regdt or cast(l.regdt as date) >= :p_min_Regdt )"),
            "p_min_Regdt", DateValue(F.MinRegdt));
    if (F.MaxRegdt != 0)
        add(QStringLiteral("and (cast(bs.regdt as date)<=:p_max_Regdt or cast(l.regdt as date)<=:p_max_regdt )"),
            "p_max_regdt", DateValue(F.MaxRegdt));
    // An ID takes precedence over the text, which is then ignored. Being a number, it can be
    // written straight into the statement, while typed text goes in as a parameter.
    if (F.LetterID != 0) add(QStringLiteral("and bs.id_bad_s_letters=") + QString::number(F.LetterID));
    else if (!F.LetterText.isEmpty())
        add(QStringLiteral("and upper(l.name) like :letter_name"), "letter_name", Variant(BadSeriesLikeText(F.LetterText)));
    // The text branch has its own parameter name, letter_name1, because the letter's text filter
    // may be present in the same statement. Either branch drops series that have no repeal letter.
    if (F.RepealID != 0) add(QStringLiteral("and bs.id_bad_s_letters_repeal=") + QString::number(F.RepealID));
    else if (!F.RepealText.isEmpty())
        add(QStringLiteral("and upper(lr.name) like :letter_name1"), "letter_name1", Variant(BadSeriesLikeText(F.RepealText)));
    // The two branches search different data: the ID is compared with the goods of a registration,
    // so unregistered series drop out, while the text is looked for in the series' own name and
    // form. Without coalesce a null form would make the whole joined string null and lose the row.
    if (F.GoodsID != 0) add(QStringLiteral("and reg.id_GOODS =:id_GOODS"), "id_GOODS", Variant(F.GoodsID));
    else if (!F.GoodsText.isEmpty())
        add(QStringLiteral(" and upper(bs.NAME ||'  '||coalesce(bs.form,'')) like :id_goods"), "id_goods",
            Variant(BadSeriesLikeText(F.GoodsText)));
    // As with goods, the ID tests the registration and the text tests the producer name stored
    // with the series, so only the text can find unregistered series.
    if (F.ProducerID != 0) add(QStringLiteral("and reg.id_producers =:id_producer"), "id_producer", Variant(F.ProducerID));
    else if (!F.ProducerText.isEmpty())
        add(QStringLiteral("and upper(bs.name_producers) like :id_producer"), "id_producer",
            Variant(BadSeriesLikeText(F.ProducerText)));
    if (!F.Seria.isEmpty()) {
        if (F.SeriaLike) add(QStringLiteral("and upper(bs.seria) like :seria "), "seria", Variant(BadSeriesLikeText(F.Seria)));
        else add(QStringLiteral("and upper(bs.seria)= :seria"), "seria", Variant(F.Seria.toUpper()));
    }
    // Unlike the series text, the barcode is compared as typed, without upper-casing on either
    // side.
    if (!F.Barcode.isEmpty()) {
        if (F.BarcodeLike)
            add(QStringLiteral("and bs.barcode like :barcode "), "barcode",
                Variant(QLatin1Char('%') + F.Barcode + QLatin1Char('%')));
        else add(QStringLiteral("and bs.barcode = :barcode"), "barcode", Variant(F.Barcode));
    }
    // Slot 0 is a filler so that Sort can be the index itself: 3 gives "order by l.name,bs.name".
    // A new entry needs the upper bound of the check below raised too.
    static const char* const sorts[] = {nullptr,
                                        "order by l.date_doc,bs.name",
                                        "order by l.date_doc desc,bs.name",
                                        "order by l.name,bs.name",
                                        "order by bs.Name,bs.form,g.name,l.date_doc",
                                        "order by bs.NAME_PRODUCERS,p.name,l.date_doc",
                                        "order by bs.regdt",
                                        "order by bs.regdt desc",
                                        "order by bs.seria"};
    // The sort line has to come after all conditions. A value outside 1 to 8 adds none, and the
    // row order is then left to the server.
    if (F.Sort >= 1 && F.Sort <= 8) add(QString::fromLatin1(sorts[F.Sort]));
    return s;
}

// Only the letter dates, the letter ID and the repeal ID of the filter are applied here; its text,
// goods, producer and registration conditions do not narrow the counts.
TBadSeriesStatement BadSeriesCountStatement(const TBadSeriesListFilter& F, bool NullIdLine)
{
    TBadSeriesStatement s;
    s.Lines << QStringLiteral("select count(*) from bad_series a");
    // The letters are joined only when a date bound needs them, as the other conditions use
    // columns of bad_series itself.
    if (F.MinDate != 0 || F.MaxDate != 0) s.Lines << QStringLiteral("  inner join BAD_S_LETTERS b on a.id_BAD_S_LETTERS=b.id");
    s.Lines << QStringLiteral("where 1=1");
    if (F.MinDate != 0) {
        s.Lines << QStringLiteral("and b.date_doc>=:p_min_date_doc");
        s.Params.append({QStringLiteral("p_min_date_doc"), DateValue(F.MinDate)});
    }
    if (F.MaxDate != 0) {
        s.Lines << QStringLiteral("and b.date_doc<=:p_max_date_doc");
        s.Params.append({QStringLiteral("p_max_date_doc"), DateValue(F.MaxDate)});
    }
    if (F.LetterID != 0) s.Lines << QStringLiteral("and a.id_BAD_S_LETTERS=") + QString::number(F.LetterID);
    if (F.RepealID != 0) s.Lines << QStringLiteral("and a.id_BAD_S_LETTERS_repeal=") + QString::number(F.RepealID);
    // This marker is not SQL; BadSeriesCountRun must replace it with a real condition before the
    // statement is run.
    if (NullIdLine) s.Lines << QStringLiteral("and @@NULL_ID@");
    return s;
}

TBadSeriesStatement BadSeriesCountRun(const TBadSeriesListFilter& F, int Run)
{
    // Each run counts series, not registrations: a series registered to
    // several goods is one row of bad_series here, and it lacks a code only
    // when none of its registrations gives one (joining the registrations
    // would count such a series once per registration).
    TBadSeriesStatement s = BadSeriesCountStatement(F, Run > 0);
    // The index is the run number, and run 0 has no marker to replace. Run 1 wants goods and
    // producer in the same registration: a series with the goods in one and the producer in
    // another still counts. Run 3 skips series without a producer name.
    static const char* const nullId[] = {
        "",
        "not exists (select 1 from bad_series_reg reg where reg.id_bad_series = a.id"
        " and reg.id_GOODS is not null and reg.id_Producers is not null)",
        "not exists (select 1 from bad_series_reg reg where reg.id_bad_series = a.id and reg.id_GOODS is not null)",
        "(a.name_producers is not null and not exists (select 1 from bad_series_reg reg where reg.id_bad_series = a.id"
        " and reg.id_producers is not null))"};
    if (Run > 0 && Run <= 3)
        for (QString& l : s.Lines) l.replace(QStringLiteral("@@NULL_ID@"), QString::fromLatin1(nullId[Run]));
    return s;
}

double TBadSeriesCounters::Percent() const
{
    if (All == 0) return 0;
    // Scaling by 1000 before rounding and dividing by 10 after keeps one decimal: 1 of 3 gives
    // 333.3, then 333, then 33.3.
    return std::round(double(NotRegistered) / double(All) * 1000.0) / 10.0;
}

TBadSeriesCounters ReadBadSeriesCounters(TStatements& St, const TBadSeriesListFilter& F)
{
    TBadSeriesCounters c;
    // The order of these targets must match the run numbers of BadSeriesCountRun, since the loop
    // index selects both the statement and the field.
    int64_t* into[] = {&c.All, &c.NotRegistered, &c.NoGoods, &c.NoProducers};
    for (int run = 0; run < 4; ++run) {
        const TBadSeriesStatement s = BadSeriesCountRun(F, run);
        const Variant v = St.QueryValueByName(s.Text(), s.ParamNames(), s.ParamValues());
        *into[run] = v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    return c;
}

TBadSeriesStatement BadSeriesReportStatement(TDateTime MinDate, TDateTime MaxDate)
{
    TBadSeriesStatement s;
    s.Lines << QStringLiteral("select a.* from bad_series_report a where 1=1");
    if (MinDate != 0) {
        s.Lines << QStringLiteral("and date_doc >= :dt_min ");
        s.Params.append({QStringLiteral("dt_min"), DateValue(MinDate)});
    }
    if (MaxDate != 0) {
        s.Lines << QStringLiteral("and date_doc <= :dt_max ");
        s.Params.append({QStringLiteral("dt_max"), DateValue(MaxDate)});
    }
    // The id settles the order of rows with the same date, so it stays the same from one reading
    // to the next.
    s.Lines << QStringLiteral("order by date_doc,id");
    return s;
}

namespace {
// Zero is stored as null, and other values pass unchanged. The empty test comes first so that a
// null is not converted to a number.
Variant DnmrOrNull(const Variant& V) { return V.IsEmptyOrNull() || V.ToInt64() == 0 ? Variant::Null() : V; }
}  // namespace

int64_t PostBadSeriesReportRow(TStatements& St, const TBadSeriesReportRow& R)
{
    // The order must follow the column lists of both the update and the insert below, because
    // values are matched by position. A new column has to be added at the same place in all three.
    const TVariantDynArray values{R.DateDoc,      R.Letter,       R.Name,          R.Seria,
                                  R.NameProducer, R.NameSupplier, R.QuantityIn,    DnmrOrNull(R.QuantityInDnmr),
                                  R.QuantityOut,  DnmrOrNull(R.QuantityOutDnmr), R.Comments, R.IDIn,
                                  R.IDOut,        R.NameStorage,  R.IDGoods,       R.IDStorage,
                                  R.IDSupplier,   R.IDProducer,   R.IDCountry,     R.NameCountry};
    // A row with an ID is updated only if it still exists. If it has been deleted meanwhile, the
    // code falls through to the insert and the row gets a new ID, so the caller must keep the
    // returned one rather than its old one.
    if (R.ID != 0) {
        const Variant n = St.QueryValue(QStringLiteral("select count(*) from bad_series_report where id = :id"), {Variant(R.ID)});
        if (!n.IsEmptyOrNull() && n.ToInt64() > 0) {
            TVariantDynArray v = values;
            // The ID goes last because "where id = :id" holds the last parameter of the update.
            v.push_back(Variant(R.ID));
            St.ExecSQL(QStringLiteral(
                           "update bad_series_report set date_doc=:date_doc,letter=:letter,name=:name,seria=:seria,"
                           "name_producer=:name_producer,name_supplier=:name_supplier,quantity_in=:quantity_in,"
                           "quantity_in_dnmr=:quantity_in_dnmr,quantity_out=:quantity_out,quantity_out_dnmr=:quantity_out_dnmr,"
                           "comments=:comments,id_in=:id_in,id_out=:idout,name_storage=:name_storage,id_goods=:id_goods,"
                           "id_storage=:id_storage,id_supplier=:id_supplier,id_producer=:id_producer,id_country=:id_country,"
                           "name_country=:name_country where id = :id"),
                       v);
            return R.ID;
        }
    }
    const Variant id = St.ExecSQL(
        QStringLiteral("insert into bad_series_report ( date_doc,letter,name,seria,name_producer,name_supplier,quantity_in,"
                       "quantity_in_dnmr,quantity_out,quantity_out_dnmr,comments,id_in,id_out,name_storage,id_goods,id_storage,"
                       "id_supplier,id_producer,id_country,name_country  ) values ( :date_doc,:letter,:name,:seria,"
                       ":name_producer,:name_supplier,:quantity_in,:quantity_in_dnmr,:quantity_out,:quantity_out_dnmr,"
                       ":comments,:id_in,:id_out,:name_storage,:id_goods,:id_storage,:id_supplier,:id_producer,:id_country,"
                       ":name_country)  returning ID"),
        values);
    // 0 means that the insert gave back no ID.
    return id.IsEmptyOrNull() ? 0 : id.ToInt64();
}

// An ID that is not in the table deletes nothing and is not reported to the caller.
void DeleteBadSeriesReportRow(TStatements& St, int64_t ID)
{
    St.ExecSQL(QStringLiteral("delete from bad_series_report where id = :id"), {Variant(ID)});
}
