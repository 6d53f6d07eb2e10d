#pragma once
// Discounts of the till: fixed discounts of goods, the time-limited
// discount mode, coupon types, discounts by barcode, gifts.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Rational.h"
#include "db/FbClient.h"

#include <QString>

class TMyDBIniFile;

struct FixedDiscRec {
    bool IsDiscount = false;
    double DiscountValue = 0;
    double DiscountSummaryValue = 0;
    int Section = 0;
    int64_t DOC_REASON = 0;
    bool DR_DSC_OFF = false;
};

struct TFixedDiscountRequest {
    int64_t GoodsID = 0;
    int64_t StorageID = 0;
    TDateTime ShelfLife = 0;   // 0: unknown
    TDateTime DateIn = 0;      // income date; 0: unknown
    int64_t DocReasonInID = 0;
    QString Barcode;
    bool IsCashForm = false;
    int64_t DocReasonOutID = 0;
    bool IsMarking = false;
    TDateTime Now = 0;  // 0: the current time
};

struct TGoodsGiftRec {
    int64_t ID = 0;
    int64_t ID_GOODS_GIFT = 0;
    double QUANTITY = 0;
    double QUANTITY_GIFT = 0;
    // The same two quantities as exact fractions.
    TRational Quantity{0};
    TRational QuantityGift{0};
    bool MULTIPLE_QNT = false;
    Currency PRICE;
    double PERCENT = 0;
};

// Day of the week of a date, 1 = Monday ... 7 = Sunday.
int WeekDayMondayFirst(TDateTime Date);
// Time of day T lies in Min..Max (a window past midnight when Min > Max);
// a window with both ends 0 is not set and never holds.
bool TimeInWindow(double T, double Min, double Max);

class TDiscounts {
public:
    explicit TDiscounts(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_tr(TR) {}

    // The first goods_discounts row that fits (storage rows first, goods
    // rows before group rows); IsDiscount false when none fits.
    FixedDiscRec GetFixedDiscounts(const TFixedDiscountRequest& Request);
    // CheckFixedDiscounts and FixedDiscountsDays of today's weekday.
    bool FixedDiscountsActivatedNow(TDateTime Now = 0);
    // 0 none; 1 when the first time window of the discount settings holds
    // now, 2 when the second one does (CheckSkidki on, SkidkiDays of today).
    int IsSkidki(TDateTime Now = 0);
    // Re-reads the discount settings (drops the cached shared values).
    void CheckSkidkiChanges();
    // The coupon type a receipt of that sum, reason and storage issues; 0
    // when none.
    int64_t GetDiscountCouponType(Currency Summary, int64_t DocReasonID, int64_t StorageID, TDateTime Today = 0);
    // Percent of the enabled discount_barcode row of the barcode and storage
    // (0: rows without storage) valid today; 0 when none.
    double GetRosnPercentByBarcode(const QString& Barcode, int64_t StorageID, TDateTime Today = 0);
    // The first started, enabled gift row for the goods, in the storage or
    // for all storages; ID 0 when none.
    TGoodsGiftRec GetGoodsGifts(int64_t StorageID, int64_t GoodsID, TDateTime Today = 0);

private:
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TFbTransaction* m_tr;
};
