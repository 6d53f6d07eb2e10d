/*
 * Finds the agreed price for goods, a producer and a bar code among the price-list lines of
 * contracts. The lookup by organisation walks its contracts, newest first, and hands each one not
 * yet ended to the lookup by contract, which tries patterns from the most exact to the loosest.
 * Each pattern is one statement, and the first that returns a row ends the search. A result with
 * ID 0 means nothing was found. With a log passed, statements are recorded before they run, so
 * tries that found nothing are in it too.
 */
#include "docs_common/ContractPrices.h"

#include "core/ClientDataSet.h"
#include "datamodule/Statements.h"

#include <QStringList>

namespace {
// Key 0 is bound as NULL, so that "is not distinct from" matches lines whose column is empty; a
// plain "=" against NULL would match no line.
Variant nullable(int64_t v) { return v == 0 ? Variant::Null() : Variant(v); }

// One pattern of the lookup: the first line of the contract that matches.
bool findLine(TStatements& S, bool IsIn, int64_t Contract, const QString& Condition, const QStringList& Names,
              const TVariantDynArray& Values, TContractPrice& Result, TContractPriceLog* Log)
{
    const QString side = IsIn ? QStringLiteral("in") : QStringLiteral("out");
    const QString sql = QStringLiteral("select first 1 id,price from ") + side + QStringLiteral("_orgs_spec where id_") + side +
                        QStringLiteral("_orgs_contracts = :id_contract") + Condition;
    // Names and values pair up by position with the contract first, so callers must pass both
    // lists in the same order and length.
    QStringList names = {QStringLiteral("id_contract")};
    names << Names;
    TVariantDynArray values = {Variant(Contract)};
    values.insert(values.end(), Values.begin(), Values.end());
    if (Log) Log->push_back({sql, names, values});
    const TVariantDynArray row = S.QueryValuesByName(sql, names, values);
    if (row.empty()) return false;
    Result.ID = row[0].ToInt64();
    // A line with an empty price still counts as found: it gives its ID with a zero price.
    Result.Price = row[1].IsEmptyOrNull() ? Currency() : row[1].ToCurrency();
    return true;
}
}  // namespace

TContractPrice GetPriceFromSpecByContract(TStatements& S, bool IsIn, int64_t IdContract, int64_t IdGoods, int64_t IdProducers,
                                      const QString& Barcode, TContractPriceLog* Log)
{
    TContractPrice r;
    const bool goods = IdGoods != 0, producer = IdProducers != 0, barcode = !Barcode.isEmpty();
    // With none of the three given, the first pattern would match a line whose three columns are
    // all empty.
    if (IdContract == 0 || (!goods && !producer && !barcode)) return r;
    const Variant g = nullable(IdGoods), p = nullable(IdProducers), b = barcode ? Variant(Barcode) : Variant::Null();
    const QString G = QStringLiteral("id_goods"), P = QStringLiteral("id_producers"), B = QStringLiteral("barcode");
    if (findLine(S, IsIn, IdContract,
                 QStringLiteral(" and id_goods is not distinct from :id_goods and id_producers is not distinct from :id_producers"
                                " and barcode is not distinct from :barcode"),
                 {G, P, B}, {g, p, b}, r, Log))
        return r;
    // Leaves the goods open. The guard wants another part given, otherwise this would match a
    // fully empty line; with goods alone only the first statement runs.
    if (goods && (producer || barcode) &&
        findLine(S, IsIn, IdContract,
                 QStringLiteral(" and id_goods is null and id_producers is not distinct from :id_producers"
                                " and barcode is not distinct from :barcode"),
                 {P, B}, {p, b}, r, Log))
        return r;
    if (producer && (goods || barcode) &&
        findLine(S, IsIn, IdContract,
                 QStringLiteral(" and id_goods is not distinct from :id_goods and id_producers is null"
                                " and barcode is not distinct from :barcode"),
                 {G, B}, {g, b}, r, Log))
        return r;
    if (barcode && (goods || producer) &&
        findLine(S, IsIn, IdContract,
                 QStringLiteral(" and id_goods is not distinct from :id_goods and id_producers is not distinct from :id_producers"
                                " and barcode is null"),
                 {G, P}, {g, p}, r, Log))
        return r;
    // Needed only when all three are given: for goods 5 and producer 7 without a bar code, the
    // steps above have already tried each of them alone.
    if (goods && producer && barcode) {
        if (findLine(S, IsIn, IdContract, QStringLiteral(" and id_goods = :id_goods and id_producers is null and barcode is null"), {G},
                     {Variant(IdGoods)}, r, Log) ||
            findLine(S, IsIn, IdContract, QStringLiteral(" and id_goods is null and id_producers = :id_producers and barcode is null"),
                     {P}, {Variant(IdProducers)}, r, Log) ||
            findLine(S, IsIn, IdContract, QStringLiteral(" and id_goods is null and id_producers is null and barcode = :barcode"), {B},
                     {Variant(Barcode)}, r, Log))
            return r;
    }
    return TContractPrice();
}

TContractPrice GetPriceFromSpecByOrg(TStatements& S, bool IsIn, int64_t IdOrgs, int64_t IdGoods, int64_t IdProducers,
                                 const QString& Barcode, TDateTime Today, TContractPriceLog* Log)
{
    if (IdOrgs == 0) return TContractPrice();
    const QString side = IsIn ? QStringLiteral("in") : QStringLiteral("out");
    // Without a stored end date the document date counts as the first day: 1 March with days_end
    // 10 ends on 10 March.
    const QString end = QStringLiteral("coalesce(date_end,dateadd(days_end-1 day to date_doc))");
    const QString sql = QStringLiteral("select id,") + end + QStringLiteral(" as date_end from ") + side +
                        QStringLiteral("_orgs_contracts where id_ORGS = :ID_ORGS order by date_doc desc,") + end + QStringLiteral(" desc");
    if (Log) Log->push_back({sql, {QStringLiteral("ID_ORGS")}, {Variant(IdOrgs)}});
    TClientDataSet rows;
    S.ReadQuery(&rows, sql, {Variant(IdOrgs)});
    for (rows.First(); !rows.Eof(); rows.Next()) {
        TField* ends = rows.Fields(1);
        // Whole days are compared, so a contract ending today still counts, and one without an end
        // date does not expire.
        if (!ends->IsNull() && DateOf(ends->AsDateTime()) < DateOf(Today)) continue;
        const TContractPrice r = GetPriceFromSpecByContract(S, IsIn, rows.Fields(0)->AsLargeInt(), IdGoods, IdProducers, Barcode, Log);
        if (r.ID != 0) return r;
    }
    return TContractPrice();
}
