/*
 * Builds internal EAN-13 codes from a prefix and an ID, and finds the record that a scanned code
 * belongs to. Making and reading a code use the same layout, so MakeInternalBarcode and
 * InternalBarcodeNumber must change together. TBarcodes takes the prefixes from the shared
 * settings and searches first the BARCODE column, then the ID packed into the code. The free
 * functions at the end answer another question, which goods a code names; they read the goods
 * table and the producers' list and compare the result with one row.
 */
#include "datamodule/Barcodes.h"
#include "datamodule/BarcodeOwner.h"

#include "core/TextScan.h"
#include "datamodule/LookupSql.h"
#include "settings/DbVars.h"
#include "settings/MyDBIniFile.h"

// With prefix "20" and ID 1234 six zeros fill the gap: "200000001234", to which BarcodeAdd13 adds
// the check digit. The sign of the ID is dropped.
QString MakeInternalBarcode(const QString& Prefix, int64_t ID, bool OldForm, int CntStorages)
{
    const QString prefix = Prefix.trimmed();
    QString id = QString::number(ID < 0 ? -ID : ID);
    if (prefix.isEmpty() && OldForm) {
        // The storage count takes room by its number of digits: 15 storages leave 10 digits, so
        // 123456789012 is cut to 3456789012 and then padded with two zeros. A count of 0 still
        // takes one digit and leaves 11.
        const int keep = 12 - int(QString::number(CntStorages < 0 ? 0 : CntStorages).size());
        if (id.size() > keep)
            id = id.right(keep);
    }
    // This also keeps the count of zeros below from going negative.
    if (prefix.size() + id.size() > 12)
        return QString();
    const QString digits12 = prefix + QString(12 - prefix.size() - id.size(), QLatin1Char('0')) + id;
    return BarcodeAdd13(digits12);
}

std::optional<QString> InternalBarcodeNumber(const QString& Code, const QString& Prefix)
{
    const QString code = Code.trimmed();
    const QString prefix = Prefix.trimmed();
    // An empty prefix matches every code, so the whole of the first 12 characters is then read as
    // the number.
    if (code.size() < 12 || !code.startsWith(prefix))
        return std::nullopt;
    // For "200000001234" and a 13th digit with prefix "20" this gives "0000001234", and the loop
    // strips it to "1234". The check digit is cut off and plays no part.
    QString number = code.left(12).mid(prefix.size());
    int i = 0;
    while (i < number.size() && number.at(i) == QLatin1Char('0'))
        ++i;
    number = number.mid(i);
    if (number.isEmpty())
        return std::nullopt;
    for (QChar c : number)
        if (!c.isDigit())
            return std::nullopt;
    return number;
}

QString TBarcodes::PrefixFor(TIDType IDType)
{
    if (!m_ini)
        return QString();
    switch (IDType) {
    case idtOrg: {
        const QString p = m_ini->PrefixBarCodeOrg().trimmed();
        // Organisations have two prefix settings; the second counts only when the first is blank.
        return p.isEmpty() ? m_ini->PrefixBarCodeOrg1().trimmed() : p;
    }
    case idtInInvoices: return m_ini->PrefixBarCodeInInvoices().trimmed();
    case idtOutInvoices: return m_ini->PrefixBarCodeOutInvoices().trimmed();
    case idtWayBills: return m_ini->PrefixBarCodeWayBills().trimmed();
    // These three kinds share one prefix, so an internal code alone does not tell them apart; the
    // search order in GetIDByBarcode decides.
    case idtGoods:
    case idtInInvoicesRows:
    case idtCards: return m_ini->PrefixBarCodeGoods().trimmed();
    default: return QString();
    }
}

QString TBarcodes::GetBarcode(TIDType IDType, int64_t ID)
{
    const QString prefix = PrefixFor(IDType);
    const bool old = m_ini && prefix.isEmpty() && m_ini->EAN13InternalOld();
    int cnt = 0;
    // The storage count matters only to the old form, so the variable is not queried otherwise.
    if (old)
        cnt = int(LkInt64(GET_DB_VARS(m_db, QStringLiteral("cnt_storages"), m_tr)));
    return MakeInternalBarcode(prefix, ID, old, cnt);
}

namespace {
// The names go straight into SQL text, so they must stay fixed literals. A new kind needs a case
// here and in PrefixFor.
const char* tableOf(TIDType t)
{
    switch (t) {
    case idtOrg: return "ORGS";
    case idtInInvoices: return "IN_INVOICES";
    case idtOutInvoices: return "OUT_INVOICES";
    case idtWayBills: return "WAYBILLS";
    case idtGoods: return "GOODS";
    case idtInInvoicesRows: return "IN_INVOICES_ROWS";
    case idtCards: return "CARDS";
    default: return nullptr;
    }
}
}  // namespace

// The result carries the requested kind even when nothing is found, so a caller must test ID,
// where 0 means no match.
TidTypeRec TBarcodes::findIn(const QString& Code, TIDType IDType)
{
    const QString table = QLatin1String(tableOf(IDType));
    TidTypeRec r;
    r.IDType = IDType;
    if (LkTableHasColumn(m_db, m_tr, table, QStringLiteral("BARCODE"))) {
        r.ID = LkInt64(LkValue(m_db, m_tr, QStringLiteral("select first 1 id from %1 where barcode = :barcode").arg(table),
                               {{QStringLiteral("barcode"), Code}}));
        if (r.ID)
            return r;
    }
    const auto number = InternalBarcodeNumber(Code, PrefixFor(IDType));
    if (number) {
        // For organisations the number is matched against the BARCODE column without its leading
        // zeros, not against the ID: a stored "00123" answers to 123.
        if (IDType == idtOrg)
            r.ID = LkInt64(LkValue(m_db, m_tr,
                                   QStringLiteral("select first 1 id from orgs where trim(leading '0' from barcode) = :barcode"),
                                   {{QStringLiteral("barcode"), *number}}));
        else if (number->size() <= 18)
            r.ID = LkInt64(LkValue(m_db, m_tr, QStringLiteral("select id from %1 where id = :id").arg(table),
                                   {{QStringLiteral("id"), number->toLongLong()}}));
    }
    return r;
}

TidTypeRec TBarcodes::GetIDByBarcode(const QString& Code, TIDType IDType)
{
    const QString code = Code.trimmed();
    if (code.isEmpty())
        return TidTypeRec{IDType, 0};
    if (IDType != idtUnknown)
        return findIn(code, IDType);
    // Relies on the order of TIDType: the first kind with a match wins, and a kind placed outside
    // idtOrg to idtCards would not be searched.
    for (int t = idtOrg; t <= idtCards; ++t) {
        const TidTypeRec r = findIn(code, TIDType(t));
        if (r.ID)
            return r;
    }
    return TidTypeRec{};
}

int TBarcodes::GetNDSFromProducerBarcodes(const QString& Barcode, int Default)
{
    const Variant v = LkValue(m_db, m_tr, QStringLiteral("select first 1 nds from producers_barcodes where barcode = :barcode"),
                              {{QStringLiteral("barcode"), Barcode.trimmed()}});
    // An entry whose VAT is NULL gives Default as well.
    return v.IsNull() ? Default : int(LkInt64(v));
}

QString TBarcodes::GetBarcodeFromBPList(int64_t ProducerID, int64_t GoodsID)
{
    // "Is not distinct from" lets a NULL producer match entries without a producer, which "="
    // would never do. Disabled entries are passed over and the lowest id wins.
    return LkStr(LkValue(m_db, m_tr,
                         QStringLiteral("select first 1 barcode from producers_barcodes where id_goods = :id_goods "
                                        "and id_producers is not distinct from :id_producers "
                                        "and coalesce(isdisabled, 0) = 0 order by id"),
                         {{QStringLiteral("id_goods"), GoodsID}, {QStringLiteral("id_producers"), LkIdOrNull(ProducerID)}}));
}

std::optional<TGoodsProducerRec> TBarcodes::GetGoodsAndProducerFromBP(const QString& Barcode)
{
    const auto rows = LkRows(m_db, m_tr, QStringLiteral("select first 1 * from producers_barcodes where barcode = :barcode"),
                             {{QStringLiteral("barcode"), Barcode.trimmed()}}, 1);
    if (rows.empty())
        return std::nullopt;
    return TGoodsProducerRec{LkInt64(rows[0][QStringLiteral("ID_GOODS")]), LkInt64(rows[0][QStringLiteral("ID_PRODUCERS")])};
}

std::vector<TGoodsProducerRec> GoodsOfBarcode(TFbDatabase* DB, const QString& Barcode)
{
    std::vector<TGoodsProducerRec> r;
    const QString code = Barcode.trimmed();
    if (code.isEmpty())
        return r;
    const TLkParams params{{QStringLiteral("barcode"), code}};
    // Keeps the first entry of each goods item: if item 5 owns the code and the list names 5 and
    // 9, the result is 5, 9, with the producer of 5 taken from the goods table.
    const auto add = [&r](int64_t Goods, int64_t Producer) {
        if (Goods == 0)
            return;
        for (const TGoodsProducerRec& g : r)
            if (g.ID_GOODS == Goods)
                return;
        r.push_back(TGoodsProducerRec{Goods, Producer});
    };
    for (const TLkRow& row : LkRows(DB, nullptr, QStringLiteral("select id, id_producers from goods where barcode = :barcode order by id"),
                                    params))
        add(LkInt64(row[QStringLiteral("ID")]), LkInt64(row[QStringLiteral("ID_PRODUCERS")]));
    for (const TLkRow& row :
         LkRows(DB, nullptr, QStringLiteral("select id_goods, id_producers from producers_barcodes where barcode = :barcode order by id"),
                params))
        add(LkInt64(row[QStringLiteral("ID_GOODS")]), LkInt64(row[QStringLiteral("ID_PRODUCERS")]));
    return r;
}

TBarcodeOwner BarcodeOwnerFor(const std::vector<TGoodsProducerRec>& Known, int64_t RowGoods)
{
    // Known holds no zero goods when it comes from GoodsOfBarcode, so a row without goods (0) gets
    // OtherGoods for a known code.
    if (Known.empty())
        return TBarcodeOwner::NoGoods;
    for (const TGoodsProducerRec& g : Known)
        if (g.ID_GOODS == RowGoods)
            return TBarcodeOwner::RowGoods;
    return TBarcodeOwner::OtherGoods;
}
