/*
 * Gathers the lookups of organisations, document reasons, goods, prices, marks and document dates
 * behind one class, so that a caller needs a single object and a single header. An object holds
 * just two raw pointers and frees neither, so what they point to must outlive it. Answers come
 * back as plain values, as records from the included service headers or, for several lookups,
 * through reference parameters next to a bool. The discount checks that accept an optional moment
 * in TDiscounts accept none here; GetFixedDiscounts still lets a caller fix it through its
 * request.
 */
#pragma once
// The lookup helpers under the names the script library and the HTTP server
// reach them by (TDM.GetOrgAdvVal, TDM.GetIDByBarcode, ...). Each method
// forwards to the service of this folder, on the data module's connection
// and shared settings and the program's local settings.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Variant.h"
#include "datamodule/Barcodes.h"
#include "datamodule/Discounts.h"
#include "datamodule/GoodsGroups.h"
#include "datamodule/Marks.h"
#include "datamodule/Numbering.h"
#include "datamodule/OrgLookups.h"
#include "datamodule/Pricing.h"

// Forward declarations are enough while these types appear only as pointers; a source file that
// calls their members must include the definitions.
class TDM;
class TAppIniFile;

class TDMLookups {
public:
    // LocalIni: the program's local settings when null.
    explicit TDMLookups(TDM* DM, TAppIniFile* LocalIni = nullptr) : m_dm(DM), m_local(LocalIni) {}

    // ---- organisations
    Variant GetOrgAdvVal(const QString& Name, const Variant& Default, int64_t OrgID);
    // The organisation ID comes last here, while TOrgLookups::GetOrgAdvVal takes it first, as its
    // call in TDocReasons::FinanceIsDisabledForDocReason shows; keep the two orders apart when
    // forwarding.
    void SetOrgAdvVal(const QString& Name, const Variant& Value, int64_t OrgID);
    Variant GetOrgParamValue(int64_t ID, const QString& Name);
    QString GetOrgINN(int64_t ID);
    bool GetOrgByINN(const QString& INN, int64_t& ID, QString& NAME);
    bool GetProducerByINN(const QString& INN, int64_t& ID, QString& NAME);
    int GetFirstNacenTypeFromOrg(int64_t ID);
    int GetFirstPercentFormulaGNVLSFromOrg(int64_t ID);
    bool IsWithoutNDS(bool IsStorage, int64_t OrgID);
    QList<int64_t> MDLPGetMainOrgs();
    QString GetExternalORGCode(int64_t Internal, int64_t External);
    int64_t GetIDInternalFromExternalORGCode(int64_t External, const QString& CODE, const QString& CODE1);
    int64_t GetIDInternalFromExternalORGCode1(const QString& INN, const QString& KPP, const QString& CODE,
                                              const QString& CODE1);
    bool SelectOrg(TOrgType Kind, const QString& CurrName, int64_t& ID, const QString& Caption = QString(),
                   const QString& CurrINN = QString(), int64_t CurrID = 0);

    // ---- reasons
    int GetDocReasonType(int64_t ID);
    bool IsReturn(int64_t ID);
    bool IsTransfer(int64_t ID);
    bool IsReturnOrTransfer(int64_t ID);
    bool DocReasonIsDisabled(const QString& Code);
    // Gives the IDs as text such as 12,15. With no disabled reason the text is empty, and an SQL
    // in () built from it would not parse, so test for that before using it as a filter.
    QString GetDocReasonDisabledIDS();
    // TDocReasons reads the disabled codes from the finance organisation's own values, so FinOrg 0
    // or a blank code gives false.
    bool FinanceIsDisabledForDocReason(const QString& Code, int64_t FinOrg);
    bool FixedDiscountsDocReasonActive(int64_t ID);
    bool MDLPDocReasonOutIsDisabled(int64_t ID);
    bool MDLPDocREasonOutMixIsDisabled(int64_t ID);

    // ---- goods, groups, barcodes
    TGisMT_GROUP_RESULT GetGISMT_GROUP(int64_t ID);
    TMDLP_GROUP_RESULT GetMDLP_GROUP(int64_t ID);
    bool IDGOODSInFilter(const QString& GrList, int64_t ID);
    bool IDGOODSInFilterEGAIS(int64_t ID);
    bool IDGOODSInFilterEGAISBEER(int64_t ID);
    bool IsGoodsInGroup(int64_t Group, int64_t Goods);
    QString GetGoodsGroupCodeFromCode(const QString& Code);
    int64_t GetGoodsGroupIDFromCODE(const QString& Code);
    // The leading :: selects the free function; without it the name would resolve to this method,
    // which would then call itself without end.
    QString GetNextCodeGoods(const QString& Code, int GroupLength) { return ::GetNextCodeGoods(Code, GroupLength); }
    QString GetBarcode(TIDType IDType, int64_t ID);
    TidTypeRec GetIDByBarcode(const QString& Code, TIDType IDType);
    int GetNDSFromProducerBarcodes(const QString& Barcode, int Default);
    QString GetBarcodeFromBPList(int64_t Producer, int64_t Goods);
    bool GetGoodsAndProducerFromBP(const QString& Barcode, int64_t& ID_GOODS, int64_t& ID_PRODUCERS);

    // ---- prices, discounts, VAT
    RegistryPriceREC GetRegistryPrice(int64_t Goods, int64_t Producer, const QString& Barcode, const QString& GTIN,
                                      TDateTime Date, bool IsLiveneed);
    Currency CheckPriceRegistry(Currency PriceRegistry, Currency InInvoice);
    Currency GetOutPricesFromGroupList(int64_t Goods, Currency CurrValue, Currency InPrice, int64_t Storage, int VarNum);
    Currency GetEqualPricesFromScript(int64_t Goods, Currency CurrValue, Currency Price, int NDS);
    Currency GetEqualOutPricesFromScript(int64_t Goods, Currency CurrValue, Currency Price, int NDS, Currency FirstPrice,
                                         int64_t Storage);
    void UpdateGNVLS();
    int CheckFixNDSOut(int Rate);
    FixedDiscRec GetFixedDiscounts(const TFixedDiscountRequest& Request);
    // TDiscounts::GetFixedDiscounts does not consult this switch and can find a row on a day when
    // the answer here is false, so a caller that depends on the weekday setting has to ask both.
    bool FixedDiscountsActivatedNow();
    // The result is the number of the matching time window, 1 or 2, so testing it as a bool loses
    // which window applies.
    int IsSkidki();
    void CheckSkidkiChanges();
    int64_t GetDiscountCouponType(Currency Summary, int64_t Reason, int64_t Storage);
    double GetRosnPercentByBarcode(const QString& Barcode, int64_t Storage);
    TGoodsGiftRec GetGoodsGifts(int64_t Storage, int64_t Goods);
    int CheckAVGPrices(int Days);

    // ---- marks, rows, balances
    TMarkStatus MarkStatus(const QString& Code, TMarkType MarkType, bool OwnAttachment, int64_t IdRow);
    bool MarkFind(const QString& Mark, bool OnlyReady, TMarkStatus& Status, TMarkType MarkType, int64_t Storage);
    bool MarkFindInOutInvoices(const QString& Mark, int64_t Storage);
    bool CheckScanCodeBlockInputCleanSGTIN(const QString& Code, bool Warn);
    int HasMarks(int64_t Row);
    bool IsMarking(int64_t Row);
    bool IsNotNullFieldCard(int64_t Row);
    int FindGOODSInDeviceGroups(const QString& Vat, bool Marked, int64_t Row);
    bool BlockIsEnabled(int64_t Row);
    void ChangeInInvoicesRowsBlock(int64_t Row, int NewStatus, TFbTransaction* TR = nullptr);
    TRational GetBalances(int64_t Row);
    TRational GetBalances1(int64_t Goods, int64_t Storage);
    bool SetGoodsBalances(const QList<int64_t>& InInvoices, const QList<int64_t>& OutInvoices = {});
    bool AddToManualDefect(int64_t Storage, int64_t Goods);
    bool InvAutoGenIsActive(QString& TemplateName, TDateTime Date, int64_t Storage, int64_t Supplier);

    // ---- documents
    QString GetNewDocNumber(TFbTransaction* TR, TDocumentType Type, bool ShowWait, const QString& FieldName,
                            int64_t Reason, TDateTime DateDoc, int64_t Storage);
    bool CheckMinDateDocsEdit(bool Warn, TDateTime Date);
    bool CheckMinDateSeeDoc(TDateTime Date);
    // TDocDateRules hands back Date itself, time of day included, when it is allowed, and
    // otherwise a whole day without a time.
    TDateTime CorrectMinDateSeeDoc(TDateTime Date);

    // ---- devices, HTTP
    bool Checkscanerparams();
    QString HttpClientQueryData(const QString& Method, const QString& Proc, int Timeout, const QString& PostData);

private:
    TFbDatabase* db() const;
    TMyDBIniFile* ini() const;
    TAppIniFile* local() const;
    TDM* m_dm;
    // Null is a valid value here and not an error, so test the pointer before dereferencing it.
    TAppIniFile* m_local;
};
