#pragma once
// TSummary: totals of document or list rows split by VAT rate. A caller sets
// the current row (quantity, prices, optional sums and VAT parts, rates) and
// calls Add; totals are read by sale rate and by supplier (or incoming) rate.
// A rate outside the list goes to the last slot, MaxInt ("ДРУГИЕ").
//
// One thread at a time: list threads make their own, fill it and hand it to
// the window afterwards. The window "Итого:" is shown through a view that
// the visual library installs (SetSummaryView).
#include "core/Currency.h"
#include "core/Object.h"
#include "core/Rational.h"
#include "core/Variant.h"
#include "goods/PricingRules.h"

#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class TClientDataSet;
class TSummary;

// Shows, refreshes and closes the window of a TSummary.
class ISummaryView {
public:
    virtual ~ISummaryView() = default;
    virtual void ShowSummary(TSummary* Summary) = 0;
    virtual void CloseSummary(TSummary* Summary) = 0;
    virtual bool SummaryVisible(const TSummary* Summary) const = 0;
};
void SetSummaryView(ISummaryView* View);
ISummaryView* SummaryView();

// The rates of the enumeration "nds", each trimmed and read as an integer (0
// when it is not a number). Read through the data module on its thread and
// remembered for the others.
QList<int> SummaryEnumRates();

class TSummary : public QObject, public TObject {
public:
    // Rates: the enumeration "nds" when not given. An empty caption takes the
    // owner's window title.
    explicit TSummary(QObject* Owner = nullptr, const QString& Caption = QString());
    TSummary(QObject* Owner, const QString& Caption, const QList<int>& Rates,
             TPricingRules Rules = TPricingRules());
    ~TSummary() override;
    QString ClassName() const override { return QStringLiteral("TSummary"); }

    enum TTable { tOut, tOut1, tSup, tIn, tNDSOut, tNDSOut1, tNDSSup, tNDSIn, tCount };

    // ---- the current row (0 sums and VAT parts are computed by Add)
    TRational CurrQuantity;
    Currency CurrPriceOut, CurrPriceOut1, CurrPriceSup, CurrPriceIn;
    Currency CurrSummaryOut, CurrSummaryOut1, CurrSummarySup, CurrSummaryIn;
    Currency CurrSummaryNDSOut, CurrSummaryNDSOut1, CurrSummaryNDSSup, CurrSummaryNDSIn;
    int CurrNDSOut = 0, CurrNDSSup = 0, CurrNDSIn = 0;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& Value) { m_caption = Value; }
    bool FreeOnClose = false;
    // Handed to the report manager when the window prints.
    std::function<void(const QString& VarName, Variant& Value)> OnNeedData;

    int AddIndex(int NDSValue);
    int GetIndex(int NDSValue) const;
    int GetIndexCount() const { return int(m_rates.size()); }
    // Raises "Неверный индекс ..." outside the list.
    int GetValue(int Index) const;
    const QList<int>& Rates() const { return m_rates; }

    void Add();
    void Clear();
    void ClearTMP();
    void ClearArr(TTable Table);

    // NDS: the sale rate, NDSGR: the supplier (incoming) rate; -1 = all.
    Currency GetSummaryOut(int NDS = -1, int NDSGR = -1) const { return read(tOut, NDS, NDSGR); }
    Currency GetSummaryOut1(int NDS = -1, int NDSGR = -1) const { return read(tOut1, NDS, NDSGR); }
    Currency GetSummarySup(int NDS = -1, int NDSGR = -1) const { return read(tSup, NDS, NDSGR); }
    Currency GetSummaryIn(int NDS = -1, int NDSGR = -1) const { return read(tIn, NDS, NDSGR); }
    Currency GetSummaryNDSOUT(int NDS = -1, int NDSGR = -1) const { return read(tNDSOut, NDS, NDSGR); }
    Currency GetSummaryNDSOUT1(int NDS = -1, int NDSGR = -1) const { return read(tNDSOut1, NDS, NDSGR); }
    Currency GetSummaryNDSSup(int NDS = -1, int NDSGR = -1) const { return read(tNDSSup, NDS, NDSGR); }
    Currency GetSummaryNDSIn(int NDS = -1, int NDSGR = -1) const { return read(tNDSIn, NDS, NDSGR); }
    Currency GetSummaryWoNDSOut(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummaryWoNDSOut1(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummaryWoNDSSup(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummaryWoNDSIN(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummaryMargin(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummarySurcharge(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummaryPercent(int NDS = -1, int NDSGR = -1) const;
    Currency GetSummarySurchargePercent(int NDS = -1, int NDSGR = -1) const;

    TRational GetQuantity() const { return m_quantity; }
    int64_t GetRecordCount() const { return m_recordCount; }

    // True opens or refreshes the window, False closes it.
    void ShowSummary(bool Value);
    void CloseSummary() { ShowSummary(false); }
    bool Visible() const;
    // Told by the window when it has gone: with FreeOnClose the object frees
    // itself a second later.
    void WindowClosed();

    // Copies the rates, tables, quantity and row count into another summary.
    void AssignTo(TSummary& Dest) const;

private:
    Currency read(TTable t, int NDS, int NDSGR) const;
    int slotOf(int Rate) const;

    QList<int> m_rates;
    std::array<std::vector<std::vector<Currency>>, tCount> m_tables;
    TRational m_quantity{0};
    int64_t m_recordCount = 0;
    QString m_caption;
    TPricingRules m_rules;
};

// The rows of the window "Итого:": the fields name, the fifteen plain totals
// and the fifteen totals for each rate with the suffix "_" + rate; one row
// per rate ("НДС : 20%", "НДС : ДРУГИЕ" only when not all zero) and the row
// "ИТОГО:".
void FillSummaryDataSet(const TSummary& Summary, TClientDataSet& CDS);
