/*
 * Builds the text of the rejected-series search from a filter and runs it into a client data set.
 * Each condition adds its SQL line together with the parameter it names, so the two have to be
 * changed together. The result carries both to ReadBadSeriesSearch, which hands them to the
 * database layer by name. A series with several registrations gives a row for each that passes the
 * conditions.
 */
#include "goods/BadSeriesSearch.h"

#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"
#include "goods/LabLetters.h"

namespace {
// " abc " becomes "%abc%", which matches the fragment anywhere in a name. Callers test for blank
// text first, since a blank would give "%%" and match every name that is not NULL.
QString pattern(const QString& Text) { return QLatin1Char('%') + Text.trimmed() + QLatin1Char('%'); }
}  // namespace

// The lines are joined in the order they are added, so they must follow the order of the SQL
// clauses. A filter field left at 0 or blank adds no condition, and "where 1=1" lets every
// condition start with "and".
TBadSeriesSearchSQL BuildBadSeriesSearchSQL(const TBadSeriesSearchFilter& F)
{
    TBadSeriesSearchSQL Q;
    QStringList& L = Q.Lines;
    L << QStringLiteral("select a.*,b.name as letter_name,b.date_doc as letter_date_doc,b.descr as letter_descr,"
                        "b.organ_type as letter_organ_type,(") +
             OrganTypeCaseSQL(QStringLiteral("b.organ_type")) + QStringLiteral(") as letter_organ_type_name")
      << QStringLiteral(",c.name as letter_repeal_name,c.date_doc as letter_repeal_date_doc")
      << QStringLiteral(",(") + OrganTypeCaseSQL(QStringLiteral("c.organ_type")) +
             QStringLiteral(") as letter_repeal_organ_type_name")
      << QStringLiteral(",d.name as curr_name_GOODS,d.id as curr_GOODS_id,e.name as curr_name_producers")
      << QStringLiteral(",(select cn.name from countries cn where cn.id = e.id_countries) as curr_name_countries")
      << QStringLiteral("from bad_series a inner join BAD_S_LETTERS b on a.id_BAD_S_LETTERS=b.id");
    // A chosen goods item or producer is a condition on the registration, so
    // only registered series can pass: those joins are inner ones and come
    // first, letting the engine start from the goods (its synonym group) or
    // the registrations and sort only the rows found. Behind outer joins the
    // engine sorts every rejected series by name before the condition.
    const bool group = F.IDGoods != 0 && F.GoodsGroup != 0;
    if (F.IDGoods != 0 || F.IDProducer != 0) L << QStringLiteral("inner join bad_series_reg reg on reg.id_bad_series = a.id");
    if (group) L << QStringLiteral("inner join GOODS d on reg.id_GOODS = d.id");
    L << QStringLiteral("left join BAD_S_LETTERS c on a.id_BAD_S_LETTERS_repeal = c.id");
    // The exact opposite of the test for the inner join, so the alias reg is defined once in every
    // case. The outer join keeps series that have no registration. GOODS and producers refer to
    // reg and so must come after it.
    if (F.IDGoods == 0 && F.IDProducer == 0) L << QStringLiteral("left join bad_series_reg reg on reg.id_bad_series = a.id");
    if (!group) L << QStringLiteral("left join GOODS d on reg.id_GOODS = d.id");
    L << QStringLiteral("left join producers e on reg.id_producers = e.id") << QStringLiteral("where 1=1");
    auto param = [&Q](const char* Name, const Variant& V) { Q.Params[QString::fromLatin1(Name)] = V; };
    // Both bounds include their day, and DateOf drops the time so that a time within the day
    // cannot shift them.
    if (F.MinDate != 0) {
        L << QStringLiteral("and b.date_doc>=:p_min_date_doc");
        param("p_min_date_doc", Variant::FromDateTime(DateOf(F.MinDate)));
    }
    if (F.MaxDate != 0) {
        L << QStringLiteral("and b.date_doc<=:p_max_date_doc");
        param("p_max_date_doc", Variant::FromDateTime(DateOf(F.MaxDate)));
    }
    if (F.IDLetter != 0) {
        L << QStringLiteral("and a.id_BAD_S_LETTERS=:p_id_letter");
        param("p_id_letter", Variant(F.IDLetter));
    }
    if (F.IDLetterRepeal != 0) {
        L << QStringLiteral("and a.id_BAD_S_LETTERS_repeal=:p_id_letter_repeal");
        param("p_id_letter_repeal", Variant(F.IDLetterRepeal));
    }
    if (!F.Seria.trimmed().isEmpty()) {
        // The typed series goes through a database function so that it is compared in normalised
        // form with serianorm. Only the function's name is chosen here; the text itself stays a
        // parameter.
        const QString norm = F.OldNormalizer ? QStringLiteral("zn_normalizeseria(:p_seria)")
                                             : QStringLiteral("get_normalize_series(:p_seria)");
        L << (F.SeriaEqual ? QStringLiteral("and (a.serianorm = ") + norm + QLatin1Char(')')
                           : QStringLiteral("and (a.serianorm like '%' || ") + norm + QStringLiteral(" || '%')"));
        param("p_seria", Variant(F.Seria.trimmed()));
    }
    // A chosen item takes precedence: GoodsText is then ignored. The producer below follows the
    // same rule.
    if (F.IDGoods != 0) {
        if (group) {
            L << QStringLiteral("and d.id_group_bad_series=:p_goods_group");
            param("p_goods_group", Variant(F.GoodsGroup));
        } else {
            L << QStringLiteral("and reg.id_GOODS = :id_GOODS");
            param("id_GOODS", Variant(F.IDGoods));
        }
    } else if (!F.GoodsText.trimmed().isEmpty()) {
        // The first condition, on the series alone, holds for every row the
        // second lets through; it narrows the series before they are sorted.
        L << QStringLiteral("and (upper(a.name) like upper(:p_goods_name)")
          << QStringLiteral("or exists (select 1 from bad_series_reg r2 join GOODS g2 on g2.id = r2.id_GOODS "
                            "where r2.id_bad_series = a.id and upper(g2.name) like upper(:p_goods_name)))")
          << QStringLiteral("and (upper(a.name) like upper(:p_goods_name)")
          << QStringLiteral("or reg.id_GOODS in (select id from GOODS where upper(name) like upper(:p_goods_name)))");
        // One entry serves all the places where the text names this parameter. upper() on both
        // sides makes the comparison ignore case.
        param("p_goods_name", Variant(pattern(F.GoodsText)));
    }
    if (F.IDProducer != 0) {
        L << QStringLiteral("and reg.id_producers = :p_id_producer");
        param("p_id_producer", Variant(F.IDProducer));
    } else if (!F.ProducerText.trimmed().isEmpty()) {
        // Built like the goods condition: the first pair narrows the series, and the second also
        // tests the joined registration, so a series matched only through a registered producer
        // shows just the registrations that fit.
        L << QStringLiteral("and (upper(a.name_producers) like upper(:p_producer_name)")
          << QStringLiteral("or exists (select 1 from bad_series_reg r2 join producers p2 on p2.id = r2.id_producers "
                            "where r2.id_bad_series = a.id and upper(p2.name) like upper(:p_producer_name)))")
          << QStringLiteral("and (upper(a.name_producers) like upper(:p_producer_name)")
          << QStringLiteral("or reg.id_producers in (select id from producers where upper(name) like upper(:p_producer_name)))");
        param("p_producer_name", Variant(pattern(F.ProducerText)));
    }
    if (!F.PackerText.trimmed().isEmpty()) {
        L << QStringLiteral("and upper(a.name_Packer) like upper(:p_packer)");
        param("p_packer", Variant(pattern(F.PackerText)));
    }
    if (!F.ParamText.trimmed().isEmpty()) {
        L << QStringLiteral("and upper(a.param) like upper(:p_param)");
        param("p_param", Variant(pattern(F.ParamText)));
    }
    L << QStringLiteral("order by a.name");
    return Q;
}

void ReadBadSeriesSearch(TStatements& St, const TBadSeriesSearchSQL& Q, TClientDataSet* Dest)
{
    QStringList names;
    TVariantDynArray values;
    // Names and values are filled in the same pass, so equal positions belong together.
    for (auto it = Q.Params.cbegin(); it != Q.Params.cend(); ++it) {
        names << it.key();
        values.push_back(it.value());
    }
    St.ReadQueryByName(Dest, Q.Text(), names, values);
}
