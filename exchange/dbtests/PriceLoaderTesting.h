#pragma once
// What the loader's database tests share: a loader on the test attachment
// reading the supplier's columns by their own names, and a header lock held
// as another workstation's load holds it.
#include "db/FbClient.h"
#include "exchange/PriceLoader.h"

#include <QStringList>
#include <memory>

// A loader of Header without a wait window whose columns are Columns (of
// code, name_goods, name_producer, name_country, price, nds, amount,
// shelf_life, barcode), each named as itself.
// A text written in UTF-8 in the sources.
inline QString U(const char* s) { return QString::fromUtf8(s); }

inline std::unique_ptr<TPriceLoader> TestPriceLoader(TFbDatabase* DB, int64_t Header, const QStringList& Columns)
{
    auto l = std::make_unique<TPriceLoader>(DB);
    l->ShowWait = false;
    l->ClearFields();
    const std::pair<const char*, QString*> names[] = {
        {"code", &l->Field_Code},       {"name_goods", &l->Field_Name_Goods}, {"name_producer", &l->Field_Name_producer},
        {"name_country", &l->Field_Name_country}, {"price", &l->Field_Price()}, {"nds", &l->Field_NDS},
        {"amount", &l->Field_Quantity()}, {"shelf_life", &l->Field_SHELF_LIFE}, {"barcode", &l->Field_Barcode}};
    for (const auto& n : names)
        if (Columns.contains(QLatin1String(n.first))) *n.second = QString::fromLatin1(n.first);
    l->SetID_Price(Header);
    return l;
}

// The header locked in a write transaction without waiting, as a load locks
// it; the lock goes with the object. Locking fails at once when another holds it.
struct THeaderLock {
    THeaderLock(TFbDatabase* DB, int64_t Header) : tr(nullptr, DB), q(nullptr, &tr)
    {
        tr.SetParams(true, false, false);
        tr.StartTransaction();
        q.SetSQL(QStringLiteral("select id from prices_headers where id = ? with lock"));
        q.SetParam(0, Variant(Header));
        q.ExecQuery();
    }
    ~THeaderLock()
    {
        q.Close();
        tr.Rollback();
    }
    TFbTransaction tr;
    TFbQuery q;
};
