#pragma once
// The card choice list: every batch of one goods item (or of one barcode,
// price, series...) with its balance, prices, card, primary incoming row,
// registry price and rejected-series match; the thread that runs it adds up
// the balances and fills the markup and price-limit columns.
#include "db/DBThread.h"
#include "goods/CardIndexQuery.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

struct TNNKartRequest {
    QString Code;
    int CodeType = 0;   // TCodeTypeEnum
    int FilterIndex = 0;  // 0 non-zero here, 1 all here, 2 non-zero everywhere, 3 all everywhere
    int Order = 0;
    int64_t Storage = 0;
    bool Pow10AsDecimal = false;
};

struct TNNKartStatement {
    QStringList Lines;
    QMap<QString, Variant> Params;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

const QStringList& NNKartFilterItems();
const QStringList& NNKartOrderItems();

// Raises "Данный функционал пока в реализации, обратитесь в техподдержку,
// если увидели это сообщение" for an unknown filter type.
TNNKartStatement BuildNNKartSQL(const TNNKartRequest& R, const TCardIndexFieldsSQL& FieldsSQL);
// The window's caption for a filter; raises for an unknown type.
QString NNKartCaption(int CodeType, const QString& Code, const QString& GoodsName);

// The joined card choice: every incoming row of one goods item (of one
// storage when given; non-zero balances only when NonZero) with its
// invoice, card, registry price, balance and the outgoing row it was made
// from.
TNNKartStatement BuildJoinKartSQL(int64_t IDGoods, int64_t IDStorage, bool NonZero, bool Pow10AsDecimal,
                                  const TCardIndexFieldsSQL& FieldsSQL);

class TGetNNKartFormThread : public TDBThread {
public:
    explicit TGetNNKartFormThread(bool CreateSuspended = true);
    ~TGetNNKartFormThread() override;
    void SetStatement(const TNNKartStatement& S);
    // The sum of the balances of every row returned.
    TRational Balance{0};

protected:
    void DoGetRecord(TFbQuery* Sender, bool& CanAdd) override;
    void DoPostRecord(TDataSet* Sender) override;

private:
    std::unique_ptr<TPricingRules> FRules;
    int FNacenType = 0, FFormula = 0;
};
