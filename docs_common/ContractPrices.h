#pragma once
// Prices agreed in the goods price lists of contracts: out_orgs_spec for
// buyers, in_orgs_spec for suppliers. A line names goods, producer and bar
// code (each may be empty); the most exact line wins.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Variant.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TStatements;

struct TContractPrice {
    int64_t ID = 0;  // the price-list line, 0 when none
    Currency Price;
};

// A statement a lookup ran, with the names and values it bound: the
// benchmark replays a lookup's statements through another client.
struct TContractPriceStatement {
    QString SQL;
    QStringList Names;
    std::vector<Variant> Values;
};
using TContractPriceLog = std::vector<TContractPriceStatement>;

// The line of one contract for the goods, producer and bar code (0 and ""
// mean not given): first the line naming all that is given, then lines that
// leave one of them open, then lines naming one alone.
TContractPrice GetPriceFromSpecByContract(TStatements& S, bool IsIn, int64_t IdContract, int64_t IdGoods, int64_t IdProducers,
                                      const QString& Barcode, TContractPriceLog* Log = nullptr);
// The same over the organisation's current contracts (not ended by Today),
// the newest first; the first contract with a line gives it.
TContractPrice GetPriceFromSpecByOrg(TStatements& S, bool IsIn, int64_t IdOrgs, int64_t IdGoods, int64_t IdProducers,
                                 const QString& Barcode, TDateTime Today, TContractPriceLog* Log = nullptr);
