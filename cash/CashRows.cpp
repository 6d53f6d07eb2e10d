// The receipt's goods lookup, the filling and pricing of a row, the row
// checks, the totals and the discount permission.
#include "cash/CashModel.h"
#include "cash/CashRowFacts.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/MathUtils.h"
#include "core/Parsers.h"
#include "core/RussianText.h"
#include "datamodule/Balances.h"
#include "datamodule/Discounts.h"
#include "datamodule/DocReasons.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/LookupSql.h"
#include "datamodule/Pricing.h"
#include "datamodule/Vat.h"
#include "goods/CardsQuery.h"
#include "scripting/EventScripts.h"
#include "scripting/MyFastScript.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <cmath>
#include "cash/CashHelpers.h"

namespace {
// Stores a missing text as null instead of an empty string. A string of spaces has text and is
// kept as it is.
Variant cashRowsTextOrNull(const Variant& v)
{
    return v.IsEmptyOrNull() || v.ToString().isEmpty() ? Variant::Null() : v;
}
// A field the dataset lacks reads as an empty text here and as 0 in rowInt, so optional columns of
// a batch choice need no test at the call.
QString rowText(TDataSet& ds, const char* name)
{
    TField* f = ds.FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}
int64_t rowInt(TDataSet& ds, const char* name)
{
    TField* f = ds.FindField(QLatin1String(name));
    return f ? cashNz(f->Value()) : 0;
}
// The warning of a rejected series found for a row: the goods, the series,
// what the rejection is and the letter that made it.
QString BadSeriesAlertText(const QString& Name, const TLkRow& B)
{
    const auto text = [&B](const char* Key) {
        const Variant v = B[QLatin1String(Key)];
        return v.IsEmptyOrNull() ? QString() : v.ToString().trimmed();
    };
    const QString seria = text("result_seria");
    QString msg = QStringLiteral("Товар «%1»: серия %2 забракована").arg(Name.trimmed(), seria.isEmpty() ? QStringLiteral("—") : seria);
    if (const QString kind = text("result_typename"); !kind.isEmpty()) msg += QStringLiteral(" (%1)").arg(kind);
    if (const QString param = text("result_param"); !param.isEmpty()) msg += QStringLiteral(".\r\nОснование: ") + param;
    // The date of the letter is added inside this branch, so a rejection that has a date but no
    // letter name shows neither.
    if (const QString letter = text("result_name_letter"); !letter.isEmpty()) {
        msg += QStringLiteral(".\r\nПисьмо: ") + letter;
        const Variant date = B[QStringLiteral("result_date_doc_letter")];
        if (!date.IsEmptyOrNull()) msg += QStringLiteral(" от ") + DateToStr(date.ToDateTime());
    }
    return msg;
}
}  // namespace

// ---- settings helpers --------------------------------------------------------------------

bool TCashModel::canChooseWithoutKart()
{
    // Both the database settings and the local ones must permit it, and either of them being
    // absent means no. A true result therefore also proves that m_ini is set, which
    // saleWithoutBatchAllowed and SetBarCode rely on when they read MinusGroups without a test of
    // their own.
    return m_ini && m_local && m_ini->CanChooseWithoutKart() && m_local->CanChooseWithoutKartCurrent();
}

bool TCashModel::saleWithoutBatchAllowed(const QString& Code)
{
    // An empty group list puts no limit on the goods; a filled one admits just the codes that
    // CodeInMinusGroups accepts.
    return canChooseWithoutKart() && (m_ini->MinusGroups().isEmpty() || m_ini->CodeInMinusGroups(Code));
}

// Closes an addition made without the choice dialog. The gift hook runs before the totals, so
// whatever it does to the rows is already in the sum that the listeners are told about.
void TCashModel::afterRowsAdded()
{
    if (Hooks.CheckGifts)
        Hooks.CheckGifts();
    summaChanged();
    if (OnSummaChanged)
        OnSummaChanged();
}

// ---- adding rows -------------------------------------------------------------------------

void TCashModel::addBatchRow(int64_t ID, const TRational& Q, bool FocusQuantity)
{
    // The ID goes in first because SetRecord finds the batch, card and goods through it. Any
    // exception on the way cancels the row while it is still being inserted and goes on to the
    // caller, so the receipt keeps no half-filled row.
    TaThis.Append();
    try {
        TaThis.FieldByName(QStringLiteral("ID"))->SetValue(Variant(ID));
        {
            // The inner braces end the memo's life before Post, so it covers the filling and the
            // quantity but not the posting of the row.
            TRowFillMemo memo(*this);
            SetRecord();
            SetQuantity(Q);
        }
        TaThis.Post();
    } catch (...) {
        if (TaThis.State() == dsInsert)
            TaThis.Cancel();
        throw;
    }
    if (FocusQuantity && OnFocusField)
        OnFocusField(QStringLiteral("QUANTITY_STRING"));
}

void TCashModel::addGoodsRow(int64_t GoodsID, Currency Price)
{
    // Adds one unit of goods with no batch behind it: ID stays empty, and fillFromBatch then
    // leaves ID_GOODS as it was set here.
    TaThis.Append();
    try {
        TaThis.FieldByName(QStringLiteral("ID_GOODS"))->SetValue(Variant(GoodsID));
        SetRecord();
        SetQuantity(TRational(1));
        // The price must come last. SetRecord prices the row from PRICE_OUT, which is empty
        // without a batch, and would overwrite a price set before it.
        TaThis.FieldByName(QStringLiteral("PRICE"))->SetValue(Price);
        TaThis.Post();
    } catch (...) {
        if (TaThis.State() == dsInsert)
            TaThis.Cancel();
        throw;
    }
}

// Shows the choice and adds what was picked. The flags carry the differences between the lookups:
// whether the supplier's label may stand in for a missing one, whether the quantity field is
// focused after each row or once at the end, and whether gifts are checked after each row or once.
// A cancelled choice ends here without touching gifts or totals.
void TCashModel::chooseStep(ICashBatchChoice& C, bool UseSupPreq, bool FocusEach, bool FocusOnce, bool GiftsEachRow)
{
    if (!C.Choose())
        return;
    TDataSet& rows = C.Rows();
    // The picks are collected in full before the first row is added, so adding rows and running
    // hooks does not happen in the middle of the walk through the choice's dataset.
    std::vector<std::pair<int64_t, TRational>> chosen;
    std::vector<std::pair<QString, QString>> labels;
    rows.First();
    while (!rows.Eof()) {
        const TRational q = cashRational(rows.FieldByName(QStringLiteral("THQUANTITY"))->Value(),
                                     rows.FieldByName(QStringLiteral("THQUANTITY_DNMR"))->Value());
        // A zero THQUANTITY marks a batch that was offered but not picked.
        if (q.Numerator != 0) {
            QString label = rowText(rows, "INFO_PREQ_II");
            if (UseSupPreq && label.isEmpty())
                label = rowText(rows, "INFO_PREQ_II_SUP");
            chosen.emplace_back(rowInt(rows, "ID"), q);
            labels.emplace_back(label, rowText(rows, "NAME_GOODS"));
        }
        rows.Next();
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        const int64_t id = chosen[i].first;
        // A refused batch is passed over with its message and the remaining picks are still added.
        // The quick paths of the callers make these checks silently, so this is where the user
        // learns the reason.
        if (!CheckDoubleKart(true, 0, id) || !CheckInfoPreq(labels[i].first, labels[i].second, true))
            continue;
        addBatchRow(id, chosen[i].second, FocusEach);
        if (GiftsEachRow && Hooks.CheckGifts)
            Hooks.CheckGifts();
    }
    if (FocusOnce && OnFocusField)
        OnFocusField(QStringLiteral("QUANTITY_STRING"));
    if (!GiftsEachRow && Hooks.CheckGifts)
        Hooks.CheckGifts();
    // The totals are worked out once for the whole choice, after the gifts, and not for every row
    // added.
    summaChanged();
    if (OnSummaChanged)
        OnSummaChanged();
}

// Takes one unit from the first offered batch that can give it, either as a new row or by raising
// the row the batch already has. Batches are tried in the order of the choice. False means that
// none could give a unit and the receipt is unchanged; the caller shows the message.
bool TCashModel::oneBatchStep(ICashBatchChoice& C, bool Barcode)
{
    TDataSet& rows = C.Rows();
    TGoodsGroups groups(m_db, m_ini, readTr());
    rows.First();
    while (!rows.Eof()) {
        const int64_t id = rowInt(rows, "ID");
        const int64_t goods = rowInt(rows, "ID_GOODS");
        const TRational balance = cashRational(rows.FieldByName(QStringLiteral("BALANCE"))->Value(),
                                           rows.FieldByName(QStringLiteral("BALANCE_DNMR"))->Value());
        if (balance <= TRational(0)) {
            rows.Next();
            continue;
        }
        const TRational inReceipt = QuantityInReceipt(id);
        // A batch not yet in the receipt gets a new row. Goods in the EGAIS filter get one even
        // when the batch is there already, and so do goods of a GIS MT group when they came by
        // barcode; a card scan passes Barcode as false and raises the existing row instead.
        bool newRow = !IDISInTable(id);
        if (!newRow && m_ini && m_ini->EgaisRTL() && groups.IDGOODSInFilterEGAIS(goods))
            newRow = true;
        if (!newRow && Barcode && gisMTGroup(goods).ID_GROUP != 0)
            newRow = true;
        if (newRow) {
            addBatchRow(id, TRational(1), true);
            return true;
        }
        // A whole unit must still be free. With a balance of 5 and 4 in the receipt, 4 <= 4 holds
        // and the row becomes larger by 1; with 4.5 in the receipt it fails and the next batch is
        // tried.
        if (inReceipt <= TRational(balance.AsFloat()) - TRational(1)) {
            // The first row of this batch, in row-key order.
            TField* fid = TaThis.FieldByName(QStringLiteral("ID"));
            TField* fkey = TaThis.FieldByName(QStringLiteral("IDPRIMARY"));
            // The same batch may stand in several rows, so the one with the lowest IDPRIMARY is
            // taken whatever order the receipt is shown in.
            int best = -1;
            int64_t bestKey = 0;
            for (int r = 0; r < TaThis.RecordCount(); ++r)
                if (cashNz(TaThis.ValueAt(r, fid)) == id) {
                    const int64_t key = cashNz(TaThis.ValueAt(r, fkey));
                    if (best < 0 || key < bestKey) {
                        best = r;
                        bestKey = key;
                    }
                }
            // ValueAt counts records from 0 and SetRecNo from 1, hence the added 1.
            TaThis.SetRecNo(best + 1);
            TaThis.Edit();
            try {
                {
                    // The row is filled anew from the database before its quantity grows, so its
                    // price and checks are renewed as well. If anything raises, the edit is
                    // cancelled and the row returns to its stored values.
                    TRowFillMemo memo(*this);
                    SetRecord();
                    SetQuantity(RowQuantity() + TRational(1));
                }
                TaThis.Post();
            } catch (...) {
                if (TaThis.State() == dsEdit)
                    TaThis.Cancel();
                throw;
            }
            return true;
        }
        rows.Next();
    }
    return false;
}

// Tells a code that no goods carry from goods that are merely out of stock. It looks at the goods,
// the producers' barcodes, and the barcodes and GTINs of the cards. Without a database the answer
// is true, so the caller falls back to its plain out-of-stock message.
bool TCashModel::barcodeKnown(const QString& Code)
{
    if (!m_db)
        return true;
    const TLkParams p{{QStringLiteral("barcode"), Code}};
    for (const char* sql : {"select first 1 id from goods where barcode = :barcode",
                            "select first 1 id from producers_barcodes where barcode = :barcode",
                            "select first 1 id from cards where barcode = :barcode",
                            "select first 1 id from cards where gtin = :barcode"})
        if (!QueryRows(QString::fromLatin1(sql), p, 1).empty())
            return true;
    // A barcode made with the shop's own prefix carries the goods ID inside it. The decoded ID
    // counts as known only when the goods table really has it.
    const int64_t own = m_ini ? CardsGoodsIDFromBarcode(Code, m_ini->PrefixBarCodeGoods()) : 0;
    return own != 0 && !QueryRows(QStringLiteral("select id from goods where id = :id"),
                                  {{QStringLiteral("id"), Variant(own)}}, 1)
                            .empty();
}

// Handles a scanned code in four ways: a weighted code is spread over batches, a code without
// stock may be sold without a batch, a single plain batch is added at once, and anything else
// opens the choice. Nothing happens while no receipt is open.
void TCashModel::SetBarCode(const QString& Value)
{
    if (!TaThis.Active())
        return;
    QString code = Value;
    TRational weight(0);
    QString goodsCode;
    // For a weighted code the scan holds both goods and quantity. The goods part replaces the code
    // for the lookup, and the weight becomes the amount to be written off.
    const bool weighted =
        m_ini && ParseWeightedBarcode(Value, m_ini->FloatBarcodePredicate(), m_ini->FloatBarcodeLength(), goodsCode, weight);
    if (weighted)
        code = goodsCode;
    auto c = newChoice();
    c->Load(CurrStorage, ctBarcode, code);
    const QString none = QStringLiteral("Нет в наличии такого товара!");
    // A code no goods item carries is not found, rather than out of stock.
    const auto absent = [&]() {
        if (barcodeKnown(code))
            return false;
        alert(ICashDialogs::akWarning, QStringLiteral("Нет в справочнике товаров такого штрихкода: ") + code,
              QStringLiteral(" "), 5);
        return true;
    };
    if (weighted) {
        if (!c->HasRecords()) {
            if (!absent())
                alert(ICashDialogs::akWarning, none, QStringLiteral(" "), 5);
            return;
        }
        TRational rest = weight;
        TDataSet& rows = c->Rows();
        // Each batch gives what is free after the units already in the receipt. With a weight of
        // 1.5 and batches having 1 and 0.8 free, the first gives 1 and the second 0.5. The rest
        // then becomes 0.5 - 0.8 = -0.3, which ends the loop; a rest below zero means fully
        // served.
        for (rows.First(); !rows.Eof() && rest > TRational(0); rows.Next()) {
            const int64_t id = rowInt(rows, "ID");
            const TRational free = cashRational(rows.FieldByName(QStringLiteral("BALANCE"))->Value(),
                                            rows.FieldByName(QStringLiteral("BALANCE_DNMR"))->Value()) -
                                   QuantityInReceipt(id);
            if (free > TRational(0)) {
                addBatchRow(id, TRational::Min(free, rest), false);
                rest = rest - free;
            }
        }
        afterRowsAdded();
        // The rows added so far stay in the receipt. The message reports just the part of the
        // weight that no batch could cover.
        if (rest > TRational(0))
            alert(ICashDialogs::akWarning, QStringLiteral("Не удалось списать товара в таком количестве"),
                  QStringLiteral(" "), 5);
        return;
    }
    if (!c->HasRecords()) {
        if (absent())
            return;
        // A sale without a batch has no order label, so the label rules are asked with an empty
        // one. A receipt that demands labels ends the scan here without a message.
        if (!CheckInfoPreq(QString(), QString(), false))
            return;
        if (!canChooseWithoutKart()) {
            alert(ICashDialogs::akWarning, none, QStringLiteral(" "), 5);
            return;
        }
        // Weighted codes have returned above, so Value and code are the same string here.
        const TLkParams p{{QStringLiteral("barcode"), Value}};
        auto found = QueryRows(
                            QStringLiteral("select * from goods a left join goods_registries b on a.id =b.id_goods "
                                           "and b.id_storage is null where a.barcode = :barcode"),
                            p, 1);
        // The barcode of the goods themselves goes first; the producers' barcodes are searched
        // when it finds nothing. The left join keeps goods that have no shop-wide registry entry.
        if (found.empty())
            found = QueryRows(
                           QStringLiteral("select * from goods a join producers_barcodes c on c.id_goods = a.id "
                                          "left join goods_registries b on a.id =b.id_goods and b.id_storage is null "
                                          "where c.barcode = :barcode"),
                           p, 1);
        if (found.empty()) {
            alert(ICashDialogs::akWarning, none, QStringLiteral(" "), 5);
            return;
        }
        const TLkRow& g = found.front();
        // The same group limit as in saleWithoutBatchAllowed, written out here so that the message
        // can name the goods it refuses.
        if (!m_ini->MinusGroups().isEmpty() && !m_ini->CodeInMinusGroups(LkStr(g[QStringLiteral("code")]))) {
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Товар \"") + LkStr(g[QStringLiteral("name")]) +
                      QStringLiteral("\" не входит в список разрешенных к выбору без карточки."),
                  QStringLiteral(" "), 10);
            return;
        }
        addGoodsRow(LkInt64(g[QStringLiteral("id")]), cashMoney(g[QStringLiteral("price_current")]));
        afterRowsAdded();
        if (OnFocusField)
            OnFocusField(QStringLiteral("QUANTITY_STRING"));
        return;
    }
    TDataSet& rows = c->Rows();
    rows.First();
    // One batch that may be sold by itself skips the dialog. The label check is silent because a
    // refusal leads to chooseStep, which repeats it with a message for what the user picks.
    if (!c->HasMultiRecords() && !c->HasDivNum() &&
        CheckInfoPreq(rowText(rows, "INFO_PREQ_II"), rowText(rows, "NAME_GOODS"), false)) {
        if (!oneBatchStep(*c, true))
            alert(ICashDialogs::akWarning, QStringLiteral("Нет в наличии такого товара или выбрано всё, что оставалось, в чек!"),
                  QStringLiteral(" "), 5);
        afterRowsAdded();
        return;
    }
    chooseStep(*c, false, true, false, false);
}

void TCashModel::SetCard(const QString& Value)
{
    if (!TaThis.Active())
        return;
    // An unfinished edit is dropped first, so the scan does not start from a row that is half
    // changed.
    if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
        TaThis.Cancel();
    const int64_t id = CardsCodeAsID(Value.trimmed());
    auto c = newChoice();
    c->Load(CurrStorage, ctID_CARDS, QString::number(id));
    if (!c->HasRecords()) {
        alert(ICashDialogs::akWarning, QStringLiteral("Нет в наличии товаров с данной карточкой"), QStringLiteral(" "), 5);
        return;
    }
    TDataSet& rows = c->Rows();
    rows.First();
    if (!c->HasMultiRecords() && !c->HasDivNum() &&
        CheckInfoPreq(rowText(rows, "INFO_PREQ_II"), rowText(rows, "NAME_GOODS"), false)) {
        // Barcode is false, so goods of a GIS MT group do not force a new row: reading the same
        // card again raises the row the batch already has while a unit is free.
        if (!oneBatchStep(*c, false))
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Нет в наличии такого товара или Вы уже выбрали все, что оставалось, в чек!"),
                  QStringLiteral(" "), 5);
        afterRowsAdded();
        return;
    }
    chooseStep(*c, false, true, false, false);
}

void TCashModel::SetCodeGoods(const QString& Value, bool DialogForOneVariant)
{
    if (!TaThis.Active() || Value.isEmpty())
        return;
    auto c = newChoice();
    c->Load(CurrStorage, ctCodeGoods, Value);
    if (!c->HasRecords()) {
        alert(ICashDialogs::akWarning, QStringLiteral("Нет в наличии товара с симв. кодами, похожими на : ") + Value,
              QStringLiteral(" "), 5);
        return;
    }
    TDataSet& rows = c->Rows();
    rows.First();
    // The row is added directly only when the batch is not in the receipt yet, and
    // DialogForOneVariant turns this path off. Entering the same code again therefore opens the
    // choice and does not raise the quantity by itself.
    if (!DialogForOneVariant && !c->HasMultiRecords() && !c->HasDivNum() && !IDISInTable(rowInt(rows, "ID")) &&
        CheckDoubleKart(false, 0, rowInt(rows, "ID")) &&
        CheckInfoPreq(rowText(rows, "INFO_PREQ_II"), rowText(rows, "NAME_GOODS"), false)) {
        addBatchRow(rowInt(rows, "ID"), TRational(1), false);
        afterRowsAdded();
        return;
    }
    chooseStep(*c, false, false, false, false);
}

void TCashModel::SetIDGOODS(int64_t Value, bool DialogForOneVariant)
{
    if (!TaThis.Active() || Value == 0)
        return;
    // The goods are looked up before the stock, so an unknown ID gets its own message. The code
    // read here also decides below whether a sale without a batch is allowed.
    const auto g = QueryRows(QStringLiteral("select id,code from goods where id = :ID"),
                          {{QStringLiteral("ID"), Variant(Value)}}, 1);
    if (g.empty() || g.front()[QStringLiteral("id")].IsEmptyOrNull()) {
        alert(ICashDialogs::akWarning, QStringLiteral("Нет в справочнике товаров такого кода: ") + QString::number(Value),
              QStringLiteral(" "), 5);
        return;
    }
    const QString code = LkStr(g.front()[QStringLiteral("code")]);
    auto c = newChoice();
    c->Load(CurrStorage, ctID_GOODS, QString::number(Value));
    TDataSet& rows = c->Rows();
    if (!rows.Active() || rows.IsEmpty()) {
        // Out of stock is not the end for goods that may be sold without a batch: one unit goes in
        // at the shop-wide registry price, the entry whose storage is null.
        if (saleWithoutBatchAllowed(code)) {
            const Variant price = QueryValue(QStringLiteral("select price_current from goods_registries where id_goods = :ID and id_storage is null"),
                                          {{QStringLiteral("ID"), Variant(Value)}});
            addGoodsRow(Value, cashMoney(price));
            afterRowsAdded();
        } else {
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Нет в наличии такого товара: ") + QString::number(Value) + QStringLiteral(" : ") + code,
                  QStringLiteral(" "), 5);
        }
        return;
    }
    rows.First();
    // The supplier's label stands in for a missing one. The call of chooseStep below passes true
    // for the same fallback, so the direct path and the dialog judge a batch by the same label.
    QString label = rowText(rows, "INFO_PREQ_II");
    if (label.isEmpty())
        label = rowText(rows, "INFO_PREQ_II_SUP");
    if (!DialogForOneVariant && !c->HasMultiRecords() && !c->HasDivNum() && !IDISInTable(rowInt(rows, "ID")) &&
        CheckDoubleKart(false, 0, rowInt(rows, "ID")) && CheckInfoPreq(label, rowText(rows, "NAME_GOODS"), false)) {
        addBatchRow(rowInt(rows, "ID"), TRational(1), false);
        afterRowsAdded();
        return;
    }
    chooseStep(*c, true, false, false, false);
}

// The common path of the searches that can match many goods. It opens the choice even for a single
// match, because a partial name or a price does not prove that the right goods were found.
void TCashModel::lookup(int CodeType, const QString& Value, const QString& NoneMessage)
{
    if (!TaThis.Active() || Value.isEmpty())
        return;
    auto c = newChoice();
    c->Load(CurrStorage, CodeType, Value);
    if (!c->HasRecords()) {
        alert(ICashDialogs::akWarning, NoneMessage, QStringLiteral(" "), 5);
        return;
    }
    // Price searches put the focus on the quantity once after all rows, and a search by series
    // checks the gifts after each row instead of once at the end.
    const bool price = CodeType == ctPrice || CodeType == ctPricePartial;
    chooseStep(*c, false, false, price, CodeType == ctSeria);
}

void TCashModel::SetNameLike(const QString& Value)
{
    lookup(ctNameLike, Value, QStringLiteral("Нет в наличии товаров с похожими наименованиями!"));
}

void TCashModel::SetMNN(const QString& Value)
{
    lookup(ctMNN, Value, QStringLiteral("Нет в наличии товаров с похожими наименованиями!"));
}

void TCashModel::SetMNNLike(const QString& Value)
{
    lookup(ctMNNLike, Value, QStringLiteral("Нет в наличии товаров с похожими МНН!"));
}

void TCashModel::SetSeria(const QString& Value)
{
    lookup(ctSeria, Value, QStringLiteral("Нет в наличии товаров с такими сериями!"));
}

void TCashModel::SetPrice(bool Partial, Currency Price)
{
    // A zero price is ignored, since it would look for goods without a price. Other prices go into
    // the lookup as text with four decimals and a point, so 12.5 becomes 12.5000.
    if (Price == Currency())
        return;
    lookup(Partial ? ctPricePartial : ctPrice, QString::number(Price.ToDouble(), 'f', 4),
           QStringLiteral("Нет в наличии товаров с такими ценами!"));
}

// ---- filling a row -------------------------------------------------------------------------

void TCashModel::fillFromBatch()
{
    // First step of SetRecord. The fields are emptied up front so that refilling an existing row
    // cannot keep values of its former batch. ID_GOODS is left out of the list on purpose of use:
    // a row without a batch has nothing else to name its goods.
    for (const char* n : {"ID_CARDS", "PRICE_OUT", "NDS", "NDS_OUT", "NDS_SUP", "BARCODE", "GTIN", "PRICE_IN",
                          "PRICE_SUP", "ID_ORGS", "ID_ORGS_IN", "NAME_ORGS", "NAME_ORGS_IN", "DATE_DOC", "DATE_DOC_IN",
                          "ID_DOC_REASONS", "CODE_DOC_REASONS", "ID_DOC_REASONS_SUP", "CODE_DOC_REASONS_SUP",
                          "ID_DOC_REASONS_IN", "CODE_DOC_REASONS_IN"})
        F(n)->Clear();
    const int64_t id = I64("ID");
    if (id == 0)
        return;
    const auto rows = QueryRows(
                             QStringLiteral("select a.*,b.date_doc,b.id_doc_reasons,b.id_orgs,b.info_preq\r\n"
                                            "from in_invoices_rows a\r\n"
                                            "join in_invoices b on a.id_in_invoices =b.id\r\n"
                                            "where a.id = :id"),
                             {{QStringLiteral("id"), Variant(id)}}, 1);
    if (rows.empty()) {
        // A batch missing from the database also loses its goods, so the later steps of SetRecord
        // find no goods and fill nothing from them.
        F("ID_GOODS")->Clear();
        return;
    }
    const TLkRow& r = rows.front();
    F("ID_CARDS")->SetValue(r[QStringLiteral("id_cards")]);
    F("ID_GOODS")->SetValue(r[QStringLiteral("id_goods")]);
    F("PRICE_OUT")->SetValue(r[QStringLiteral("price_out")]);
    F("NDS_OUT")->SetValue(r[QStringLiteral("nds_out")]);
    F("NDS_SUP")->SetValue(r[QStringLiteral("nds")]);
    // Supplier price, organisation and document date are each stored twice. The fields ending in
    // _IN keep the incoming document's values, while fillFromCard may replace their partners with
    // those of the card.
    F("PRICE_IN")->SetValue(r[QStringLiteral("price")]);
    F("PRICE_SUP")->SetValue(r[QStringLiteral("price")]);
    const int64_t org = LkInt64(r[QStringLiteral("id_orgs")]);
    F("ID_ORGS")->SetValue(cashIdOrNull(org));
    F("ID_ORGS_IN")->SetValue(cashIdOrNull(org));
    if (org != 0) {
        const Variant name = QueryValue(QStringLiteral("select name from orgs where id = :id"),
                                     {{QStringLiteral("id"), Variant(org)}});
        F("NAME_ORGS")->SetValue(name);
        F("NAME_ORGS_IN")->SetValue(name);
    }
    F("DATE_DOC_IN")->SetValue(r[QStringLiteral("date_doc")]);
    F("DATE_DOC")->SetValue(r[QStringLiteral("date_doc")]);
    const int64_t reason = LkInt64(r[QStringLiteral("id_doc_reasons")]);
    F("ID_DOC_REASONS_IN")->SetValue(cashIdOrNull(reason));
    if (reason != 0)
        F("CODE_DOC_REASONS_IN")->SetValue(QueryValue(QStringLiteral("select code from doc_reasons where id = :id"),
                                                   {{QStringLiteral("id"), Variant(reason)}}));
    F("info_preq")->SetValue(cashRowsTextOrNull(r[QStringLiteral("info_preq")]));
    // The sale's VAT, as an outgoing invoice's new row has it.
    F("NDS")->SetValue(NewSaleRowNDS(m_ini, int(LkInt64(r[QStringLiteral("nds_out")])), [&] {
        return int(LkInt64(QueryValue(QStringLiteral("select nds from goods where id = :ID"),
                                      {{QStringLiteral("ID"), F("ID_GOODS")->Value()}})));
    }));
}

void TCashModel::fillFromCard()
{
    // Second step of SetRecord: it needs the ID_CARDS that fillFromBatch has just written. Card
    // values go over those of the batch where the card has its own, and the batch's values stay
    // where it has none.
    for (const char* n : {"BARCODE", "GTIN", "SHELF_LIFE", "SERIA", "ID_PRODUCERS", "NAME_PRODUCER", "ID_COUNTRIES",
                          "NAME_COUNTRY", "PRICE_FIRST", "PRICE_SUP", "PRICE_REGISTRY", "ACTION_LAB"})
        F(n)->Clear();
    const int64_t card = I64("ID_CARDS");
    if (card == 0) {
        // Without a card the incoming row's price stays the supplier's.
        F("PRICE_SUP")->SetValue(F("PRICE_IN")->Value());
        return;
    }
    const auto rows = QueryRows(QStringLiteral("select * from cards where id = :id"),
                             {{QStringLiteral("id"), Variant(card)}}, 1);
    if (rows.empty())
        return;
    const TLkRow& r = rows.front();
    F("SHELF_LIFE")->SetValue(r[QStringLiteral("shelf_life")]);
    F("SERIA")->SetValue(cashRowsTextOrNull(r[QStringLiteral("seria")]));
    const int64_t producer = LkInt64(r[QStringLiteral("id_producers")]);
    F("ID_PRODUCERS")->SetValue(cashIdOrNull(producer));
    if (producer != 0) {
        const auto p = QueryRows(
                              QStringLiteral("select a.name,a.id_countries,b.name as name_country from producers a "
                                             "left join countries b on a.id_countries = b.id where a.id = :ID"),
                              {{QStringLiteral("ID"), Variant(producer)}}, 1);
        if (!p.empty()) {
            F("NAME_PRODUCER")->SetValue(p.front()[QStringLiteral("name")]);
            F("ID_COUNTRIES")->SetValue(p.front()[QStringLiteral("id_countries")]);
            F("NAME_COUNTRY")->SetValue(p.front()[QStringLiteral("name_country")]);
        }
    }
    F("PRICE_FIRST")->SetValue(r[QStringLiteral("price_first")]);
    const Variant cardPrice = r[QStringLiteral("price")];
    // The card's price wins over the incoming one. With PRICE_IN 80, a card price of 75 gives
    // PRICE_SUP 75, and a card without a price gives 80. SetRecordPrice later takes PRICE_SUP as
    // the base of its margin.
    F("PRICE_SUP")->SetValue(cardPrice.IsEmptyOrNull() ? F("PRICE_IN")->Value() : cardPrice);
    F("PRICE_REGISTRY")->SetValue(r[QStringLiteral("price_registry")]);
    const int64_t org = LkInt64(r[QStringLiteral("id_orgs")]);
    // ID_ORGS already holds the organisation of the incoming document and is replaced only when
    // the card names one. The document date below follows the same rule.
    if (org != 0) {
        F("ID_ORGS")->SetValue(Variant(org));
        F("NAME_ORGS")->SetValue(QueryValue(QStringLiteral("select name from orgs where id = :id"),
                                         {{QStringLiteral("id"), Variant(org)}}));
    }
    if (!r[QStringLiteral("date_doc")].IsEmptyOrNull())
        F("DATE_DOC")->SetValue(r[QStringLiteral("date_doc")]);
    const int64_t reason = LkInt64(r[QStringLiteral("id_doc_reasons")]);
    F("ID_DOC_REASONS_SUP")->SetValue(cashIdOrNull(reason));
    if (reason != 0)
        F("CODE_DOC_REASONS_SUP")->SetValue(QueryValue(QStringLiteral("select code from doc_reasons where id = :id"),
                                                    {{QStringLiteral("id"), Variant(reason)}}));
    F("ACTION_LAB")->SetValue(cashRowsTextOrNull(r[QStringLiteral("action_lab")]));
    F("ismarking")->SetValue(r[QStringLiteral("ismarking")]);
    F("individual_order")->SetValue(r[QStringLiteral("individual_order")]);
    F("BARCODE")->SetValue(cashRowsTextOrNull(r[QStringLiteral("barcode")]));
    F("GTIN")->SetValue(cashRowsTextOrNull(r[QStringLiteral("gtin")]));
}

void TCashModel::fillFromGoods()
{
    // Third step of SetRecord, run after the card so that values the card has already supplied can
    // be respected.
    for (const char* n : {"BOX", "ISRECEPTED", "IsNeedRecept", "ISLIVENEED", "ISNARCOTIC", "NAME", "CODE", "ARTICLE",
                          "UNITS", "ISREQUIRED", "MINQUANTITY", "LITRES", "ISFLOATBARCODE", "MNN"})
        F(n)->Clear();
    const int64_t goods = I64("ID_GOODS");
    if (goods == 0)
        return;
    const auto rows = QueryRows(QStringLiteral("select * from goods where id = :id"),
                             {{QStringLiteral("id"), Variant(goods)}}, 1);
    if (!rows.empty()) {
        const TLkRow& g = rows.front();
        F("NAME")->SetValue(g[QStringLiteral("name")]);
        F("MNN")->SetValue(cashRowsTextOrNull(g[QStringLiteral("mnn")]));
        F("CODE")->SetValue(g[QStringLiteral("code")]);
        F("ARTICLE")->SetValue(g[QStringLiteral("code")]);
        F("UNITS")->SetValue(g[QStringLiteral("units")]);
        F("ISRECEPTED")->SetValue(g[QStringLiteral("isrecepted")]);
        F("IsNeedRecept")->SetValue(g[QStringLiteral("isneedrecept")]);
        F("ISLIVENEED")->SetValue(g[QStringLiteral("isliveneed")]);
        F("ISNARCOTIC")->SetValue(g[QStringLiteral("isnarcotic")]);
        // The barcode of the card is the more exact one and is kept; that of the goods fills the
        // gap when the card has none.
        if (F("BARCODE")->AsString().isEmpty())
            F("BARCODE")->SetValue(cashRowsTextOrNull(g[QStringLiteral("barcode")]));
        F("LITRES")->SetValue(g[QStringLiteral("litres")]);
        F("ISFLOATBARCODE")->SetValue(g[QStringLiteral("isfloatbarcode")]);
        F("INFO")->SetValue(cashRowsTextOrNull(g[QStringLiteral("info")]));
    }
    // Attributes of this storage first, then the shop-wide ones.
    const QString sql = QStringLiteral(
        "select * from goods_attributes where id_goods = :id_goods and id_storage is not distinct from :id_storage");
    // The first value that is not empty or zero wins, field by field. If the storage has
    // min_quantity 0 and the shop-wide entry 5, the row gets 5; if the storage has 2, the second
    // pass leaves it. The fields were cleared above, so old values cannot block either pass.
    for (int pass = 0; pass < 2; ++pass) {
        const auto a = QueryRows(sql,
                              {{QStringLiteral("id_goods"), Variant(goods)},
                               {QStringLiteral("id_storage"), pass == 0 ? cashIdOrNull(CurrStorage) : Variant::Null()}},
                              1);
        // Without a current storage the first pass would read the shop-wide entry too, so it is
        // left to the second pass.
        if (a.empty() || (pass == 0 && CurrStorage == 0))
            continue;
        const TLkRow& r = a.front();
        if (cashNz(F("ISREQUIRED")->Value()) == 0)
            F("ISREQUIRED")->SetValue(r[QStringLiteral("isrequired")]);
        if (cashNz(F("MINQUANTITY")->Value()) == 0)
            F("MINQUANTITY")->SetValue(r[QStringLiteral("min_quantity")]);
        if (F("BOX")->AsString().isEmpty())
            F("BOX")->SetValue(cashRowsTextOrNull(r[QStringLiteral("box")]));
    }
}

bool TCashModel::batchMarked(int64_t Batch)
{
    // The answer is asked for on every fill of a row and costs database reads, so it is kept per
    // batch. A batch whose marks change in the database keeps its first answer until the facts are
    // cleared.
    if (!m_facts)
        m_facts = std::make_unique<TCashRowFacts>();
    auto it = m_facts->BatchMarked.constFind(Batch);
    if (it != m_facts->BatchMarked.constEnd())
        return *it;
    TIncomingRows rows(m_db, m_local, readTr());
    // The second query runs only when the first says no; one sign of marking is enough.
    const bool marked = rows.IsMarking(Batch) || rows.HasMarks(Batch) > 0;
    m_facts->BatchMarked.insert(Batch, marked);
    return marked;
}

// Returns a reference into the cache, which a later insert or a Clear may make invalid. Read what
// is needed at once or take a copy, as SetRecord does.
const TGisMT_GROUP_RESULT& TCashModel::gisMTGroup(int64_t Goods)
{
    if (!m_facts)
        m_facts = std::make_unique<TCashRowFacts>();
    auto it = m_facts->GisMTGroups.find(Goods);
    if (it == m_facts->GisMTGroups.end())
        it = m_facts->GisMTGroups.insert(Goods, TGoodsGroups(m_db, m_ini, readTr()).GetGISMT_GROUP(Goods));
    return *it;
}

bool TCashModel::rowIsMarked()
{
    // A mark already entered in the row counts as much as a marked batch. That is what makes the
    // answer useful for rows without a batch, where the ID is 0 and only the two mark fields can
    // tell.
    const int64_t batch = I64("ID");
    return (batch != 0 && batchMarked(batch)) || !F("MARKS_BARCODES")->AsString().isEmpty() ||
           !F("MARKS_SGTIN")->AsString().isEmpty();
}

void TCashModel::fillSection()
{
    // A section that is already there is kept. SetRecord relies on this: the section of a fixed
    // discount is written before this call and must win over the one worked out here.
    if (!F("CASH_SECTION")->IsNull() || !m_local)
        return;
    const int64_t batch = I64("ID");
    const QString nds = QString::number(cashNz(F("NDS")->Value()));
    int section = 0;
    TIncomingRows rows(m_db, m_local, readTr());
    const int group = rows.FindGOODSInDeviceGroups(nds, rowIsMarked(), batch);
    // The receipt's document reason as the payment buttons choose it.
    int64_t reason = 0;
    if (m_ini) {
        // The first flag that is set decides, in this order, so a receipt with both Diskont and
        // Vip counts as Diskont.
        const QString c = Diskont ? QStringLiteral("Diskont") : Diskont1 ? QStringLiteral("Diskont1")
                        : Pension ? QStringLiteral("Pension") : Vip ? QStringLiteral("VIP")
                        : Insurance ? QStringLiteral("Insurance") : Preq ? QStringLiteral("Preq") : QString();
        const QString p = Beznal ? QStringLiteral("BN") : Kredit ? QStringLiteral("BN1") : Sert ? QStringLiteral("Sert") : QString();
        if (c.isEmpty()) {
            // A reason chosen for the receipt goes before the one in the settings. With Beznal set
            // and AdvOsnovBN 0, the reason becomes DocReasonFor with Default and BN.
            reason = Beznal ? AdvOsnovBN : Kredit ? AdvOsnovBN1 : Sert ? AdvOsnovSert : AdvOsnov;
            if (reason == 0)
                reason = m_ini->DocReasonFor(QStringLiteral("Default"), p);
        } else {
            reason = m_ini->DocReasonFor(c, p);
        }
    }
    // Three sources are tried in turn: the device group matching the VAT, marking and batch, when
    // it also accepts the reason; then the section for cards that pass IsNotNullFieldCard; then
    // the department of the VAT rate. The tax type is written in the first case only.
    if (group >= 0 && m_local->ReasonIsInDeviceGroups(group, QString::number(reason))) {
        const int tax = m_local->GetCashTaxTypeGroup(group);
        F("TAXTYPE")->SetValue(tax == 0 ? Variant::Null() : Variant(tax));
        section = m_local->GetCashSectionGroup(group);
    } else if (m_local->OtdelNotNullField() != 0 && batch != 0 && rows.IsNotNullFieldCard(batch)) {
        section = m_local->OtdelNotNullField();
    } else if (m_ini) {
        section = m_ini->GetCashNDSDepartment(int(cashNz(F("NDS")->Value())));
    }
    // A section of 0 means that none was found, and the field stays null.
    if (section != 0)
        F("CASH_SECTION")->SetValue(section);
}

void TCashModel::checkRowLimits()
{
    if (!m_ini)
        return;
    const QString name = F("NAME")->AsString();
    // Taken once, before anything can block the row. A row zeroed by the price limit therefore
    // still gets its shelf-life message below.
    const bool hasQuantity = RowQuantity().Numerator != 0;
    // Blocking zeroes the quantity; the sums follow when the row is posted
    // (refreshing them now would drop the row being filled).
    const auto block = [this]() { setQuantityCorrected(TRational(0)); };
    // Price limit.
    const int limit = m_ini->RosnbadFirstPercent();
    const Currency maxPrice = cashMoney(F("MAXPRICE")->Value());
    // A setting of 0 turns the check off, 1 warns and leaves the row, and a higher value also sets
    // the quantity to zero. A row with no quantity or no limit price is not checked.
    if (limit > 0 && hasQuantity && maxPrice != Currency() && cashMoney(F("PRICE")->Value()) > maxPrice) {
        const QString msg = QStringLiteral("Внимание! Превышение максимально допустимой цены на товар ") + name;
        if (limit == 1) {
            alert(ICashDialogs::akWarning, msg, QStringLiteral("Превышение цены"), 5);
        } else {
            alert(ICashDialogs::akError, msg, QStringLiteral("Превышение цены"), 5);
            block();
        }
    }
    // Rejected series.
    const auto bad = QueryRows(
                            QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,"
                                           ":barcode,:gtin)"),
                            {{QStringLiteral("id_goods"), cashIdOrNull(I64("ID_GOODS"))},
                             {QStringLiteral("id_producer"), cashIdOrNull(I64("ID_PRODUCERS"))},
                             {QStringLiteral("seria"), F("SERIA")->Value()},
                             {QStringLiteral("name"), F("NAME")->Value()},
                             {QStringLiteral("barcode"), F("BARCODE")->Value()},
                             {QStringLiteral("gtin"), F("GTIN")->Value()}},
                            1);
    // Old findings are removed before the answer is looked at, so a row refilled with another
    // batch does not go on showing a rejection that no longer applies.
    for (const char* n : {"TYPE_BS", "ID_BS", "SERIA_BS", "PARAM_BS", "NAME_BSL", "TYPENAME_BS", "DATE_DOC_BSL"})
        F(n)->Clear();
    if (!bad.empty() && LkInt64(bad.front()[QStringLiteral("result_isbadseria")]) != 0) {
        const TLkRow& b = bad.front();
        F("TYPE_BS")->SetValue(b[QStringLiteral("result_isbadseria")]);
        F("ID_BS")->SetValue(b[QStringLiteral("result_id_bad_series")]);
        F("SERIA_BS")->SetValue(b[QStringLiteral("result_seria")]);
        F("PARAM_BS")->SetValue(b[QStringLiteral("result_param")]);
        F("NAME_BSL")->SetValue(b[QStringLiteral("result_name_letter")]);
        F("TYPENAME_BS")->SetValue(b[QStringLiteral("result_typename")]);
        F("DATE_DOC_BSL")->SetValue(b[QStringLiteral("result_date_doc_letter")]);
        // A rejected series is reported and recorded in the row, but unlike the price limit it
        // does not zero the quantity here.
        alert(ICashDialogs::akWarning, BadSeriesAlertText(name, b), QStringLiteral("Забракованные серии"), 10);
    }
    // Shelf life.
    const int srok = m_ini->RosnBadSrok();
    const Variant sl = F("SHELF_LIFE")->Value();
    if (srok > 0 && hasQuantity && !sl.IsEmptyOrNull() && sl.ToDouble() > 0) {
        const TDateTime shelf = DateOf(sl.ToDouble());
        const TDateTime now = NowTime();
        const TDateTime today = DateOf(now);
        // The time of day is part of this limit. At noon of day 100 the limit is 107.5, so a shelf
        // life of day 107 is still reported and day 108 is not.
        if (shelf < now + 7) {
            // On day 100 a shelf life of 98 is reported as expired 2 days ago. With srok 1 that is
            // a warning and the row stays; any higher value blocks it.
            if (today > shelf) {
                const int64_t days = int64_t(today - shelf);
                const QString msg = QStringLiteral("Внимание! срок годности на товар ") + name + QStringLiteral(" ВЫШЕЛ ") +
                                    QString::number(days) + QLatin1Char(' ') +
                                    PluralStr(days, QStringLiteral("дней"), QStringLiteral("день"), QStringLiteral("дня")) +
                                    QStringLiteral(" назад");
                if (srok == 1) {
                    alert(ICashDialogs::akWarning, msg, QStringLiteral("Срок годности истек"), 5);
                } else {
                    alert(ICashDialogs::akError, msg, QStringLiteral("Срок годности истек"), 5);
                    block();
                }
            } else if (today == shelf && srok == 3) {
                alert(ICashDialogs::akError,
                      QStringLiteral("Внимание! срок годности на товар ") + name + QStringLiteral(" исходит завтра"),
                      QStringLiteral("Срок годности истек"), 5);
                block();
            } else {
                // The last day itself is counted: a shelf life equal to today gives 1 day, and day
                // 107 seen from day 100 gives 8.
                const int64_t days = int64_t(shelf - today) + 1;
                alert(ICashDialogs::akInfo,
                      QStringLiteral("Внимание! срок годности на товар ") + name + QStringLiteral("\r истекает через ") +
                          QString::number(days) + QLatin1Char(' ') +
                          PluralStr(days, QStringLiteral("дней"), QStringLiteral("день"), QStringLiteral("дня")),
                      QStringLiteral("Истекающий срок годности"), 5);
            }
        }
    }
}

// Fills the current row from whatever ID or ID_GOODS it holds; the row must be in insert or edit
// state. The order is fixed: the batch gives the card and goods IDs, the card and goods give the
// values that the prices, discounts, section and limits below are worked out from. It does not
// post, which is left to the caller.
void TCashModel::SetRecord()
{
    fillFromBatch();
    fillFromCard();
    fillFromGoods();
    const int64_t goods = I64("ID_GOODS");
    // Registered price.
    if (goods != 0) {
        // The lookup uses the producer, barcode and GTIN that the steps above have filled. A zero
        // answer is stored as null, so a row without a registered price is not shown with a price
        // of zero.
        TRegistryPriceRequest rq;
        rq.GoodsID = goods;
        rq.ProducerID = I64("ID_PRODUCERS");
        rq.Barcode = F("BARCODE")->AsString();
        rq.GTIN = F("GTIN")->AsString();
        rq.IsLiveneed = cashNz(F("ISLIVENEED")->Value()) != 0;
        const Currency rp = TPricing(m_db, m_ini, readTr()).GetRegistryPrice(rq).Price;
        F("PRICE_RP")->SetValue(rp == Currency() ? Variant::Null() : Variant(rp));
    }
    // Fixed discounts.
    TDiscounts discounts(m_db, m_ini, readTr());
    if (m_ini && goods != 0 && discounts.FixedDiscountsActivatedNow(NowTime())) {
        TFixedDiscountRequest rq;
        rq.GoodsID = goods;
        rq.StorageID = CurrStorage;
        rq.Barcode = F("BARCODE")->AsString();
        rq.IsMarking = rowIsMarked();
        rq.DocReasonOutID = I64("ID_DOC_REASONS");
        rq.DateIn = F("DATE_DOC")->IsNull() ? 0 : F("DATE_DOC")->AsFloat();
        rq.ShelfLife = F("SHELF_LIFE")->IsNull() ? 0 : F("SHELF_LIFE")->AsFloat();
        rq.IsCashForm = true;
        rq.Now = NowTime();
        const FixedDiscRec d = discounts.GetFixedDiscounts(rq);
        // These fields must be in the row before the two calls below: fillSection respects the
        // discount's section, and SetRecordPrice reads the percent and DR_DSC_OFF from the row.
        if (d.IsDiscount) {
            F("FIXED_DISCOUNTS")->SetValue(d.DiscountValue);
            F("FIXED_DISCOUNTS_SUMMARY")->SetValue(Currency::FromDouble(d.DiscountSummaryValue));
            if (d.Section != 0)
                F("CASH_SECTION")->SetValue(d.Section);
            if (d.DOC_REASON != 0) {
                F("ID_DOC_REASONS")->SetValue(Variant(d.DOC_REASON));
                F("CODE_DOC_REASONS")->SetValue(QueryValue(QStringLiteral("select code from doc_reasons where id = :id"),
                                                        {{QStringLiteral("id"), Variant(d.DOC_REASON)}}));
            }
            F("DR_DSC_OFF")->SetValue(d.DR_DSC_OFF ? 1 : 0);
        }
    }
    fillSection();
    // Zero means there is no receipt-level sum to spread, so the row is priced by percent. The
    // price must be ready before checkRowLimits, which compares it with MAXPRICE.
    SetRecordPrice(0);
    checkRowLimits();
    // Whether the row must carry a mark.
    bool need = false;
    if (goods != 0) {
        TGoodsGroups groups(m_db, m_ini, readTr());
        const TGisMT_GROUP_RESULT gis = gisMTGroup(goods);
        // One sign is enough: the card, the batch or an entered mark, the EGAIS filter, or a GIS
        // MT group. A group with NeedIsMarking set does not count by itself and needs one of the
        // other signs.
        need = cashNz(F("ismarking")->Value()) != 0 || rowIsMarked() ||
               (m_ini && m_ini->EgaisRTL() && groups.IDGOODSInFilterEGAIS(goods)) ||
               (gis.ID_GROUP != 0 && !gis.NeedIsMarking);
    }
    F("NeedMark")->SetValue(need);
    if (need && F("MARKS_BARCODES")->AsString().isEmpty() && F("MARKS_SGTIN")->AsString().isEmpty())
        alert(ICashDialogs::akInfo, QStringLiteral("Требуется ввод марки для данной позиции: ") + F("NAME")->AsString());
    // Done after fillSection, so the section follows the VAT rate of the goods and only then does
    // the row take the prepayment rate. Moving it up would change the department chosen.
    if (FIsPrepayment && m_ini)
        F("NDS")->SetValue(m_ini->CashAddMoneyNDS());
    RefreshRowBalances();
}

// ---- price ----------------------------------------------------------------------------------

void TCashModel::SetRecordPrice(double CurrDSCSummary)
{
    // Works out PRICE from PRICE_OUT afresh on every call, so repeated calls do not pile up
    // discounts. A negative CurrDSCSummary is a money amount to spread over the row's quantity;
    // otherwise a percent is used. The result then passes the checks for divided packs and for the
    // margin, whichever way was taken.
    TCashPriceParams pp;
    pp.CenaDigits = CheckCenaDigits();
    if (m_ini) {
        pp.CheckDivnRound = m_ini->CheckDivnRound();
        pp.PositiveNacen = m_ini->DiscountsPositiveNacen();
        pp.PositiveNacenVal = m_ini->DiscountsPositiveNacenval();
    }
    const Currency priceOut = cashMoney(F("PRICE_OUT")->Value());
    const Currency priceSup = cashMoney(F("PRICE_SUP")->Value());
    const TRational q = RowQuantity();
    const int dnmr = int(cashNz(F("QUANTITY_DNMR")->Value()));
    const bool vital = cashNz(F("ISLIVENEED")->Value()) != 0;
    double p = priceOut.ToDouble();
    double percent = 0, sum = 0;
    // A receipt-level sum to spread (negative) over a row with a quantity
    // prices by sum; anything else (none, 0, NaN) by percent.
    const bool sumMode = q.Numerator > 0 && CurrDSCSummary < 0 && std::fabs(CurrDSCSummary) > 0.001;
    if (sumMode) {
        const double floorPrice = CashCheckPositiveNacen(dnmr, priceSup, priceSup, priceOut, pp).ToDouble();
        // The discount per unit is held back so that the price does not fall under the floor. With
        // a price of 100, a floor of 95 and -30 over 3 units, -10 is limited to -5 and the price
        // is 95; with -9 it is -3 and the price 97. A floor above the price gives 0, so a discount
        // cannot raise it.
        sum = std::max(CurrDSCSummary / q.AsFloat(), std::min(floorPrice - p, 0.0));
    } else {
        const bool fixedActive = TDiscounts(m_db, m_ini, readTr()).FixedDiscountsActivatedNow(NowTime());
        // With a partial discount active, rows not marked for it keep a percent of 0, whatever
        // fixed or receipt discount there is.
        if (ActiveNakladPartialDiscount && cashNz(F("ISPARTIALDISCOUNT")->Value()) == 0) {
        } else if (fixedActive && (!F("FIXED_DISCOUNTS")->IsNull() || !F("FIXED_DISCOUNTS_SUMMARY")->IsNull()) &&
                   !(cashNz(F("DR_DSC_OFF")->Value()) != 0 && (Diskont || Diskont1))) {
            percent = F("FIXED_DISCOUNTS")->AsFloat();
            sum = F("FIXED_DISCOUNTS_SUMMARY")->AsFloat();
        } else {
            percent = vital ? ActiveNakladNacenkaIsLiveneed : ActiveNakladNacenka;
        }
    }
    // Called in both modes and able to change both values. It runs before the MAXDISCOUNT limit
    // below, so that limit also holds for a percent set by the script.
    CheckScriptDiscountPercent(percent, sum);
    if (sumMode) {
        if (sum != 0)
            p += sum;
        p = znRoundTo(p, -pp.CenaDigits, rpDefault);
    } else {
        // Discounts are negative, so the smaller number is the deeper one. A percent of -20 with
        // MAXDISCOUNT -10 becomes -10, while a markup of 5 is not touched.
        if (percent != 0 && !F("MAXDISCOUNT")->IsNull() && percent < F("MAXDISCOUNT")->AsFloat())
            percent = F("MAXDISCOUNT")->AsFloat();
        // This setting changes the margin and the percent is then not used. With PRICE_OUT 120, a
        // supplier price of 100 and -50, the price is 100 + 20 * 0.5 = 110. Without a positive
        // margin the price stays at PRICE_OUT.
        if (ActiveNakladNacenkaMG != 0) {
            const double margin = priceOut.ToDouble() - priceSup.ToDouble();
            if (margin > 0)
                p = znRoundTo(priceSup.ToDouble() + margin * (1 + ActiveNakladNacenkaMG / 100), -pp.CenaDigits, rpDefault);
        } else {
            // The prefix limits the percent to goods whose code begins with it; an empty prefix
            // takes in all goods. With PRICE_OUT 200 and -5 percent the price is 190, or 200 for
            // goods outside the prefix.
            const bool applies = aCTIVENakladNacNN.isEmpty() || F("CODE")->AsString().startsWith(aCTIVENakladNacNN);
            p = znRoundTo(priceOut.ToDouble() * (1 + (applies ? percent : 0) / 100), -pp.CenaDigits, rpDefault);
        }
        // Rounding to the receipt's step belongs to the percent way alone. In the sum way it would
        // shift the price and the spread amounts would no longer add up to the wanted discount.
        p = GetRoundingMoney(Currency::FromDouble(p), vital ? CurrRovnParamIsLiveneed : CurrRovnParam,
                             vital ? CurrRovnParamUpIsLiveneed : CurrRovnparamUp, false,
                             pp.CheckDivnRound ? dnmr : 0)
                .ToDouble();
    }
    Currency price = CashCheckPriceDivNum(dnmr, Currency::FromDouble(p), priceOut, pp);
    price = CashCheckPositiveNacen(dnmr, price, priceSup, priceOut, pp);
    F("PRICE")->SetValue(price);
}

int TCashModel::CheckCenaDigits()
{
    // Two decimals are used without settings, and also when rounding is kept for cash and the
    // receipt is not paid in cash. Otherwise the configured number applies.
    if (!m_ini)
        return 2;
    return m_ini->DisableRoundForCashPay() && !Nal ? 2 : m_ini->CenaDigits();
}

void TCashModel::CheckScriptDiscountPercent(double& PercValue, double& SummValue)
{
    if (!m_ini || m_ini->CashDiscountPercentScript().isEmpty())
        return;
    // The hook takes the place of the script altogether, but it too is called only when a script
    // is set in the settings.
    if (Hooks.DiscountPercentScript) {
        Hooks.DiscountPercentScript(PercValue, SummValue);
        return;
    }
    // A script that cannot be loaded raises to the caller.
    TMyFastScript* script = GetCashDiscountPercentScript();
    if (!script)
        return;
    const struct {
        const char* Name;
        bool Value;
    } buttons[] = {{"VARNAL", Nal},         {"VARBeznal", Beznal},       {"VARKredit", Kredit},
                   {"VARCertif", Sert},     {"VARDiskont", Diskont},     {"VARDiskont1", Diskont1},
                   {"VARPension", Pension}, {"VARVIP", Vip},             {"VARInsurance", Insurance},
                   {"VARPreq", Preq}};
    for (const auto& b : buttons)
        script->SetVariable(QLatin1String(b.Name), Variant(b.Value));
    // Every field of the current row reaches the script as VarField followed by its name, so a
    // renamed or removed field breaks scripts that use it.
    for (int i = 0; i < TaThis.FieldCount(); ++i) {
        TField* f = TaThis.Fields(i);
        script->SetVariable(QStringLiteral("VarField") + f->FieldName(), f->Value());
    }
    script->SetVariable(QStringLiteral("VarOrg"), Variant(ClientID));
    script->SetVariable(QStringLiteral("VarOrgText"), ClientText);
    script->SetVariable(QStringLiteral("VarAddInfo"), AddInfo);
    script->SetVariable(QStringLiteral("VarInfoPreq"), InfoPreq);
    script->SetVariable(QStringLiteral("VarEMAIL"), EMail);
    script->SetVariable(QStringLiteral("VarReceptSeria"), ReceptSeria);
    script->SetVariable(QStringLiteral("VarReceptNumber"), ReceptNumber);
    script->SetVariable(QStringLiteral("VarReceptDate"), Variant::FromDateTime(ReceptDate));
    script->SetVariable(QStringLiteral("VarStorage"), Variant(CurrStorage));
    // The results start with the incoming values, so a script that sets neither of them leaves the
    // discount as it was.
    script->SetVariable(QStringLiteral("ResultValue"), Variant(PercValue));
    script->SetVariable(QStringLiteral("ResultSummValue"), Variant(SummValue));
    script->ErrorMsg.clear();
    script->Execute();
    // A script that fails while running shows its error, and the caller's percent and sum remain
    // as they were.
    if (!script->ErrorMsg.isEmpty()) {
        alert(ICashDialogs::akError, script->GetErrorString(), QStringLiteral("Ошибка исполнения скрипта дополнительной обработки"),
              10);
        return;
    }
    // Results are read through text, so a script may return a number or a string. An empty result
    // becomes 0, which means no discount and not the previous one.
    const auto number = [](const Variant& v) { return v.IsEmptyOrNull() ? 0.0 : StrToFloatProtected(v.ToString(), 0); };
    PercValue = number(script->GetVariable(QStringLiteral("ResultValue")));
    SummValue = number(script->GetVariable(QStringLiteral("ResultSummValue")));
}

// ---- checks ---------------------------------------------------------------------------------

bool TCashModel::CanAddCard(bool ShowMessage, int64_t GoodsID, int64_t CardID)
{
    // Answers whether the same batch may enter the receipt twice. It is yes unless the setting
    // forbids doubles, and the first test also proves m_ini is set for the lines below.
    if (CardID == 0 || !m_ini || !m_ini->NotDoubleKartInNakl())
        return true;
    // Looks at the current row of the receipt, not at the card asked about: while it has a parent
    // row, doubles are allowed.
    if (TaThis.Active() && !TaThis.IsEmpty() && I64("IDPRIMARY_PARENT") != 0)
        return true;
    // Goods in the EGAIS filter or a GIS MT group may repeat. This agrees with oneBatchStep, which
    // gives such goods a new row although their batch is already in the receipt.
    TGoodsGroups groups(m_db, m_ini, readTr());
    if (GoodsID != 0 && m_ini->EgaisRTL() && groups.IDGOODSInFilterEGAIS(GoodsID))
        return true;
    if (GoodsID != 0 && gisMTGroup(GoodsID).ID_GROUP != 0)
        return true;
    if (!IDISInTable(CardID))
        return true;
    if (ShowMessage)
        alert(ICashDialogs::akError, QStringLiteral("Нельзя выбирать два раза одну карточку\rв один документ!"),
              QStringLiteral(" "), 10);
    return false;
}

bool TCashModel::CheckInfoPreq(const QString& RowInfoPreq, const QString& GoodsName, bool ShowMessage)
{
    if (!m_ini)
        return true;
    // A receipt counts as an order either by the Preq flag or by a label that is not blank. Each
    // of the three refusals below has its own setting, so turning one on does not bring the others
    // with it.
    const bool orderReceipt = Preq || !InfoPreq.trimmed().isEmpty();
    if (m_ini->BlockInfoPreqFromNotInfoPreqIn() && orderReceipt && RowInfoPreq.isEmpty()) {
        if (ShowMessage)
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Нельзя выбирать товар без метки \"Заявка\" в чек с меткой \"Заявка\": ") + GoodsName);
        return false;
    }
    // The labels are compared exactly, spaces and letter case included. In a receipt labelled A12
    // a batch labelled B7 is refused; a batch without a label is left to the test above.
    if (m_ini->BlockDifferentInfoPreq() && orderReceipt && !RowInfoPreq.isEmpty() && RowInfoPreq != InfoPreq) {
        if (ShowMessage)
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Нельзя в чек с меткой \"Заявка\" выбирать товар с отличающейся пометкой \"Заявка\" : ") +
                      GoodsName);
        return false;
    }
    if (m_ini->BlockNotInfoPreqFromInfoPreqIn() && !Preq && InfoPreq.trimmed().isEmpty() && !RowInfoPreq.isEmpty()) {
        if (ShowMessage)
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Нельзя выбирать товар с меткой \"Заявка\" в обычный чек: ") + GoodsName);
        return false;
    }
    return true;
}

void TCashModel::CheckSKRovn()
{
    // Brings the receipt total to one decimal by moving the difference into the price of a single
    // row. It is skipped when rounding is kept for cash and the payment is not cash, and further
    // down for a receipt without any discount or markup.
    if (!m_ini || !m_ini->DefaultSkRovn() || (m_ini->DisableRoundForCashPay() && !Nal))
        return;
    // Working out the total also cancels a row still being edited, so the walk below starts from
    // stored rows.
    const Currency t = ShowSumma();
    if (!TaThis.Active() || TaThis.IsEmpty() ||
        (ActiveNakladNacenka == 0 && ActiveNakladNacenkaIsLiveneed == 0 && ActiveNakladNacenkaMG == 0 &&
         ActiveNakladNacenkaMGIsLiveneed == 0))
        return;
    const double total = t.ToDouble();
    const double r1 = znRoundTo(total, -1, rpDefault);
    // A total that already has one decimal, such as 100.40, needs no correction.
    if (znRoundTo(total, -2, rpDefault) == r1)
        return;
    TaThis.DisableControls();
    try {
        TaThis.Last();
        // Goes back from the last row to one with a quantity, as the correction is divided by it.
        // The walk can end on a first row without a quantity, hence the second test below.
        while (!TaThis.Bof() && RowQuantity() <= TRational(0))
            TaThis.Prior();
        if (RowQuantity() > TRational(0)) {
            const double q = RowQuantity().AsFloat();
            const double price = cashMoney(F("PRICE")->Value()).ToDouble();
            TaThis.Edit();
            // With a total of 100.37 rounded to 100.4 and a row of 2 at 10, the new price is (20 +
            // 0.03) / 2 = 10.015. The row then costs 20.03 and the total is 100.4.
            F("PRICE")->SetValue(Currency::FromDouble(znRoundTo((price * q - (total - r1)) / q, -6, rpDefault)));
            TaThis.Post();
        }
    } catch (...) {
        TaThis.EnableControls();
        throw;
    }
    // The controls are enabled on both ways out, since the handler above does it too before
    // passing the exception on. The totals are announced only after a correction.
    TaThis.EnableControls();
    summaChanged();
}

// ---- time windows, discount permission ------------------------------------------------------

bool TCashModel::CheckNowTime(TDateTime TimeStart, TDateTime TimeEnd, const QString& MSGNo)
{
    if (TimeOfDayInWindow(NowTime(), TimeStart, TimeEnd))
        return true;
    // An empty message turns this into a silent test, which SetAutoDiscount and
    // ShowEgaisTradeNotice use.
    if (!MSGNo.isEmpty())
        alert(ICashDialogs::akInfo, MSGNo, QStringLiteral(" "), 5);
    return false;
}

bool TCashModel::CheckDiscountAllowed(bool Force, bool ShowMessages, int64_t CouponID)
{
    Currency nacen;
    const Currency total = ShowSummaWithNalog(nacen, true);
    // Taking the markup off gives the sum at PRICE_OUT, so a discount already applied does not
    // count against the customer. Two units with PRICE_OUT 100 sold at 90 give a total of 180, a
    // markup of -20 and a net of 200.
    const Currency net = total - nacen;
    const double minimum = m_ini ? m_ini->MinRosnSummaryForDiscount() : 0;
    // Compared in ten-thousandths, so a minimum of 500 is 5000000 and a net sum equal to it
    // passes. A plain cash receipt without card, label or percent is not held to the minimum
    // unless Force is set.
    if (minimum > 0 && net.Raw() < int64_t(std::llround(minimum * 10000)) &&
        (Force || !Nal || Diskont || Diskont1 || Pension || Vip || Insurance || Preq || ActiveNakladNacenka != 0 ||
         ActiveNakladNacenkaIsLiveneed != 0)) {
        if (ShowMessages)
            alert(ICashDialogs::akWarning,
                  QStringLiteral("Текущими настройками запрещена скидка и модификация чека при сумме меньше ") +
                      FormatFloat(QStringLiteral("### ### ### ###.00"), minimum),
                  QStringLiteral(" "), 10);
        return false;
    }
    // The coupon passed in goes before the one already used in the receipt, so a new coupon can be
    // tested before it is applied.
    const int64_t coupon = CouponID != 0 ? CouponID : FDSC_CP_ID_USED;
    if (coupon == 0)
        return true;
    const auto rows = QueryRows(
                             QStringLiteral("select a.id,a.min_summary_use from discount_coupon_types a join "
                                            "discount_coupons b on a.id=b.id_discount_coupon_types where b.id = :ID"),
                             {{QStringLiteral("ID"), Variant(coupon)}}, 1);
    if (rows.empty()) {
        if (ShowMessages)
            alert(ICashDialogs::akWarning,
                  QStringLiteral("При проверке возможности скидки на купон не найдены данные для типового купона (ID купона = ") +
                      QString::number(coupon) + QLatin1Char(')'),
                  QStringLiteral(" "), 10);
        return false;
    }
    const Currency minUse = cashMoney(rows.front()[QStringLiteral("min_summary_use")]);
    // The sum must be above the coupon's minimum: with a minimum of 500, a net of 500 is refused
    // and 500.01 passes.
    if (net > minUse)
        return true;
    if (ShowMessages)
        alert(ICashDialogs::akWarning,
              QStringLiteral("Недостаточная сумма чека для применения купона, необходимо: ") +
                  FormatFloat(QStringLiteral(",0.00"), minUse.ToDouble()),
              QStringLiteral(" "), 10);
    return false;
}

void TCashModel::SetAutoDiscount()
{
    if (!m_ini)
        return;
    // The two timed discounts go first and the main discount is tried when neither applies.
    // Non-cash receipts excluded from the timed discounts also go on to the main one, so they may
    // still get its percent.
    const int mode = TDiscounts(m_db, m_ini, readTr()).IsSkidki(NowTime());
    const bool excluded = (Beznal || Kredit) && m_ini->CheckSkidkiNotBNOrBK();
    if (mode == 1 && !excluded) {
        // The sign is forced, so 10 and -10 in the settings both give a discount of 10 percent and
        // cannot turn into a markup.
        ActiveNakladNacenka = -std::fabs(m_ini->SkidkiProcent());
        ActiveNakladNacenkaIsLiveneed = -std::fabs(m_ini->SkidkiProcentIsLiveneed());
    } else if (mode == 2 && !excluded) {
        ActiveNakladNacenka = -std::fabs(m_ini->SkidkiProcent1());
        ActiveNakladNacenkaIsLiveneed = -std::fabs(m_ini->SkidkiProcent1IsLiveneed());
    } else if (CheckNowTime(m_ini->TimeMinDiscountFor(QStringLiteral("MAIN")),
                            m_ini->TimeMaxDiscountFor(QStringLiteral("MAIN")))) {
        ActiveNakladNacenka = -std::fabs(m_ini->MainDiscountPercent());
        ActiveNakladNacenkaIsLiveneed = -std::fabs(m_ini->MainDiscountPercentIsLiveneed());
    } else {
        ActiveNakladNacenka = ActiveNakladNacenkaIsLiveneed = 0;
    }
    // The separate percent for ISLIVENEED goods depends on the general one: without a general
    // discount it is dropped too.
    if (ActiveNakladNacenka == 0)
        ActiveNakladNacenkaIsLiveneed = 0;
}

void TCashModel::ShowEgaisTradeNotice()
{
    if (!m_ini)
        return;
    const TDateTime mn = m_ini->EgaisMinTime(), mx = m_ini->EgaisMaxTime();
    const bool allowed = CheckNowTime(mn, mx);
    // The last answer is remembered, so the message appears when the state changes and not on
    // every call.
    if (allowed != FOldCheckEgais) {
        // Both bounds at 0 mean that no hours are set, and the permission is then not announced.
        if (allowed && !(mn == 0 && mx == 0))
            alert(ICashDialogs::akInfo, QStringLiteral("Торговля вино-водочными продуктами разрешена"), QStringLiteral(" "), 10);
        else if (!allowed)
            alert(ICashDialogs::akWarning, QStringLiteral("Внимание! Торговля вино-водочными продуктами запрещена"),
                  QStringLiteral(" "), 10);
    }
    FOldCheckEgais = allowed;
}

// ---- totals ---------------------------------------------------------------------------------

Currency TCashModel::ShowSumma(bool OnlyCalc, const QString& OnlyGroup)
{
    Currency nacen;
    return ShowSummaWithNalog(nacen, OnlyCalc, OnlyGroup);
}

Currency TCashModel::ShowSummaWithNalog(Currency& NacenSumma, bool OnlyCalc, const QString& OnlyGroup)
{
    // Sums the receipt and, apart from it, the part that comes from prices differing from
    // PRICE_OUT. Both results are reset first, so a closed receipt gives zeros and not the
    // previous sums.
    FShowSumma = Currency();
    NacenSumma = Currency();
    Currency summa;
    if (TaThis.Active()) {
        try {
            // A row being inserted or edited is cancelled here and its changes are lost. Post the
            // row before asking for totals, and do not call this while a row is being filled.
            if (TaThis.State() == dsEdit || TaThis.State() == dsInsert)
                TaThis.Cancel();
            TClientDataSet rows;
            // Rows are read by index from a clone, so the current row of the receipt and its
            // position on the screen do not move.
            rows.CloneCursor(&TaThis, false, true);
            // A receipt printed by groups sums the rows of the group only.
            if (TaThis.Filtered() && !TaThis.Filter().isEmpty()) {
                rows.SetFilter(TaThis.Filter());
                rows.SetFiltered(true);
            }
            TField* fq = rows.FieldByName(QStringLiteral("QUANTITY"));
            TField* fd = rows.FieldByName(QStringLiteral("QUANTITY_DNMR"));
            TField* fp = rows.FieldByName(QStringLiteral("PRICE"));
            TField* fo = rows.FieldByName(QStringLiteral("PRICE_OUT"));
            TField* fc = rows.FieldByName(QStringLiteral("CODE"));
            TField* fn = rows.FieldByName(QStringLiteral("NDS"));
            // A blank selector takes every row; otherwise CashSelectorPicks decides by the code,
            // the VAT rate or any field it asks for by name.
            const QString sel = OnlyGroup.trimmed().isEmpty() ? QString() : OnlyGroup;
            for (int r = 0; r < rows.RecordCount(); ++r) {
                TCashSelectorRow row;
                row.Code = rows.ValueAt(r, fc).ToString();
                row.Nds = int(cashNz(rows.ValueAt(r, fn)));
                row.Field = [&rows, r](const QString& name) {
                    TField* f = rows.FindField(name);
                    return f ? rows.ValueAt(r, f) : Variant::Empty();
                };
                if (!CashSelectorPicks(sel, row))
                    continue;
                const double q = cashRational(rows.ValueAt(r, fq), rows.ValueAt(r, fd)).AsFloat();
                const double price = cashMoney(rows.ValueAt(r, fp)).ToDouble();
                const double out = cashMoney(rows.ValueAt(r, fo)).ToDouble();
                // Each row is rounded to four decimals before it is added. Three rows of 1/3 at 10
                // give 3.3333 each and 9.9999 together, not 10, so the total agrees with the sum
                // of the rows.
                summa = summa + Currency::FromDouble(price * q);
                NacenSumma = NacenSumma + Currency::FromDouble((price - out) * q);
            }
        } catch (const Exception& E) {
            alert(ICashDialogs::akError, E.Message(), QStringLiteral("Не могу рассчитать суммы!"), 10);
        }
    }
    FShowSumma = summa;
    // With OnlyCalc the listener is not called and m_lastNacen is kept, though FShowSumma has
    // already changed. A handler of OnSummaChanged that asks for the sum must pass OnlyCalc as
    // true, or it would call itself again.
    if (!OnlyCalc) {
        m_lastNacen = NacenSumma;
        if (OnSummaChanged)
            OnSummaChanged();
    }
    return summa;
}
