/*
 * Gives callers one set of lookup methods (organisations, document reasons, goods, prices,
 * discounts, marks, incoming rows, balances, document numbers and dates) and passes them on to
 * small services. A call normally builds a temporary service object, or calls a global function,
 * with the data module's UIBDB connection, its shared settings or the local settings, and hands
 * the answer back. No result is kept here between calls; the shared state is the data module
 * behind m_dm and the optional m_local. Most methods only forward; the rest pack arguments into a
 * request or unpack an optional result into reference parameters.
 */
#include "datamodule/DataModuleLookups.h"

#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/DocDateRules.h"
#include "datamodule/DocReasons.h"
#include "datamodule/HttpPeer.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/InvAutoGen.h"
#include "datamodule/ManualDefect.h"
#include "datamodule/ScannerParams.h"
#include "datamodule/Vat.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

// Asks the data module on every call instead of keeping the pointer, so the services work on the
// connection it holds at that moment. m_dm is used without a check and must be set before any
// lookup that needs the database.
TFbDatabase* TDMLookups::db() const { return m_dm->UIBDB(); }
// A plain pointer to settings the data module owns, so nothing here may delete it. It is null as
// long as the data module has not made them, so lookups that need settings belong after the first
// connection.
TMyDBIniFile* TDMLookups::ini() const { return m_dm->Ini(); }
// An m_local that has been set wins over the program-wide AppIniFile(). The choice is made again
// on each call, so a change of m_local counts from the next lookup.
TAppIniFile* TDMLookups::local() const { return m_local ? m_local : AppIniFile(); }

Variant TDMLookups::GetOrgAdvVal(const QString& Name, const Variant& Default, int64_t OrgID)
{
    // The service wants the organisation first, while this method takes it last: Name "X", Default
    // 5, OrgID 12 goes on as (12, "X", 5). SetOrgAdvVal reorders in the same way; keep the two
    // alike.
    return TOrgLookups(db(), ini()).GetOrgAdvVal(OrgID, Name, Default);
}
void TDMLookups::SetOrgAdvVal(const QString& Name, const Variant& Value, int64_t OrgID)
{
    TOrgLookups(db(), ini()).SetOrgAdvVal(OrgID, Name, Value);
}
Variant TDMLookups::GetOrgParamValue(int64_t ID, const QString& Name) { return TOrgLookups(db(), ini()).GetOrgParamValue(ID, Name); }
QString TDMLookups::GetOrgINN(int64_t ID) { return TOrgLookups(db(), ini()).GetOrgINN(ID); }
bool TDMLookups::GetOrgByINN(const QString& INN, int64_t& ID, QString& NAME)
{
    const auto r = TOrgLookups(db(), ini()).GetOrgByINN(INN);
    // Both outputs are overwritten on a miss too: an ID that held 42 comes back as 0 and NAME as
    // empty, with the result false. A caller that wants to keep its old values must pass other
    // variables. If the service throws, the assignments are not reached and the outputs stay as
    // they were.
    ID = r ? r->ID : 0;
    NAME = r ? r->NAME : QString();
    return r.has_value();
}
bool TDMLookups::GetProducerByINN(const QString& INN, int64_t& ID, QString& NAME)
{
    const auto r = TOrgLookups(db(), ini()).GetProducerByINN(INN);
    // Same contract as GetOrgByINN, but asked of the producers: a miss clears both outputs, and
    // the return value tells whether one was found.
    ID = r ? r->ID : 0;
    NAME = r ? r->NAME : QString();
    return r.has_value();
}
int TDMLookups::GetFirstNacenTypeFromOrg(int64_t ID) { return TOrgLookups(db(), ini()).GetFirstNacenTypeFromOrg(ID); }
int TDMLookups::GetFirstPercentFormulaGNVLSFromOrg(int64_t ID)
{
    return TOrgLookups(db(), ini()).GetFirstPercentFormulaGNVLSFromOrg(ID);
}
bool TDMLookups::IsWithoutNDS(bool IsStorage, int64_t OrgID) { return TOrgLookups(db(), ini()).IsWithoutNDS(IsStorage, OrgID); }
QList<int64_t> TDMLookups::MDLPGetMainOrgs() { return TOrgLookups(db(), ini()).MDLPGetMainOrgs(); }
QString TDMLookups::GetExternalORGCode(int64_t Internal, int64_t External)
{
    return TOrgLookups(db(), ini()).GetExternalORGCode(Internal, External);
}
int64_t TDMLookups::GetIDInternalFromExternalORGCode(int64_t External, const QString& CODE, const QString& CODE1)
{
    return TOrgLookups(db(), ini()).GetIDInternalFromExternalORGCode(External, CODE, CODE1);
}
int64_t TDMLookups::GetIDInternalFromExternalORGCode1(const QString& INN, const QString& KPP, const QString& CODE,
                                                      const QString& CODE1)
{
    return TOrgLookups(db(), ini()).GetIDInternalFromExternalORGCode1(INN, KPP, CODE, CODE1);
}
bool TDMLookups::SelectOrg(TOrgType Kind, const QString& CurrName, int64_t& ID, const QString& Caption,
                           const QString& CurrINN, int64_t CurrID)
{
    // The request takes CurrID before ID is written, so a caller may pass the same variable for
    // both: the old value still reaches the selection.
    TSelectOrgRequest r;
    r.Kind = Kind;
    r.CurrName = CurrName;
    r.Caption = Caption;
    r.CurrINN = CurrINN;
    r.CurrID = CurrID;
    // The leading :: is needed, since inside the class the plain name finds this method and hides
    // the global function. The same holds for the other :: calls below.
    ID = ::SelectOrg(r);
    // 0 stands for no selection, and ID has been overwritten by then, so the caller's earlier
    // choice is lost unless it kept a copy.
    return ID != 0;
}

int TDMLookups::GetDocReasonType(int64_t ID) { return TDocReasons(db(), ini()).GetDocReasonType(ID); }
bool TDMLookups::IsReturn(int64_t ID) { return TDocReasons(db(), ini()).IsReturn(ID); }
bool TDMLookups::IsTransfer(int64_t ID) { return TDocReasons(db(), ini()).IsTransfer(ID); }
bool TDMLookups::IsReturnOrTransfer(int64_t ID) { return TDocReasons(db(), ini()).IsReturnOrTransfer(ID); }
bool TDMLookups::DocReasonIsDisabled(const QString& Code) { return TDocReasons(db(), ini()).DocReasonIsDisabled(Code); }
QString TDMLookups::GetDocReasonDisabledIDS() { return TDocReasons(db(), ini()).GetDocReasonDisabledIDS(); }
bool TDMLookups::FinanceIsDisabledForDocReason(const QString& Code, int64_t FinOrg)
{
    return TDocReasons(db(), ini()).FinanceIsDisabledForDocReason(Code, FinOrg);
}
bool TDMLookups::FixedDiscountsDocReasonActive(int64_t ID) { return TDocReasons(db(), ini()).FixedDiscountsDocReasonActive(ID); }
bool TDMLookups::MDLPDocReasonOutIsDisabled(int64_t ID) { return TDocReasons(db(), ini()).MDLPDocReasonOutIsDisabled(ID); }
bool TDMLookups::MDLPDocREasonOutMixIsDisabled(int64_t ID) { return TDocReasons(db(), ini()).MDLPDocREasonOutMixIsDisabled(ID); }

TGisMT_GROUP_RESULT TDMLookups::GetGISMT_GROUP(int64_t ID) { return TGoodsGroups(db(), ini()).GetGISMT_GROUP(ID); }
TMDLP_GROUP_RESULT TDMLookups::GetMDLP_GROUP(int64_t ID) { return TGoodsGroups(db(), ini()).GetMDLP_GROUP(ID); }
bool TDMLookups::IDGOODSInFilter(const QString& GrList, int64_t ID) { return TGoodsGroups(db(), ini()).IDGOODSInFilter(GrList, ID); }
bool TDMLookups::IDGOODSInFilterEGAIS(int64_t ID) { return TGoodsGroups(db(), ini()).IDGOODSInFilterEGAIS(ID); }
bool TDMLookups::IDGOODSInFilterEGAISBEER(int64_t ID) { return TGoodsGroups(db(), ini()).IDGOODSInFilterEGAISBEER(ID); }
bool TDMLookups::IsGoodsInGroup(int64_t Group, int64_t Goods) { return TGoodsGroups(db(), ini()).IsGoodsInGroup(Group, Goods); }
QString TDMLookups::GetGoodsGroupCodeFromCode(const QString& Code) { return TGoodsGroups(db(), ini()).GetGoodsGroupCodeFromCode(Code); }
int64_t TDMLookups::GetGoodsGroupIDFromCODE(const QString& Code) { return TGoodsGroups(db(), ini()).GetGoodsGroupIDFromCODE(Code); }
QString TDMLookups::GetBarcode(TIDType IDType, int64_t ID) { return TBarcodes(db(), ini()).GetBarcode(IDType, ID); }
TidTypeRec TDMLookups::GetIDByBarcode(const QString& Code, TIDType IDType) { return TBarcodes(db(), ini()).GetIDByBarcode(Code, IDType); }
int TDMLookups::GetNDSFromProducerBarcodes(const QString& Barcode, int Default)
{
    return TBarcodes(db(), ini()).GetNDSFromProducerBarcodes(Barcode, Default);
}
QString TDMLookups::GetBarcodeFromBPList(int64_t Producer, int64_t Goods) { return TBarcodes(db(), ini()).GetBarcodeFromBPList(Producer, Goods); }
bool TDMLookups::GetGoodsAndProducerFromBP(const QString& Barcode, int64_t& ID_GOODS, int64_t& ID_PRODUCERS)
{
    const auto r = TBarcodes(db(), ini()).GetGoodsAndProducerFromBP(Barcode);
    // The pair is set together: both IDs from the match, or both 0 without one, so an ID from an
    // earlier call is never left beside a new one.
    ID_GOODS = r ? r->ID_GOODS : 0;
    ID_PRODUCERS = r ? r->ID_PRODUCERS : 0;
    return r.has_value();
}

RegistryPriceREC TDMLookups::GetRegistryPrice(int64_t Goods, int64_t Producer, const QString& Barcode, const QString& GTIN,
                                              TDateTime Date, bool IsLiveneed)
{
    // The values are matched to the request's fields by position. Goods and Producer share a type,
    // as do Barcode and GTIN, so a swap would compile and look up the wrong price.
    return TPricing(db(), ini()).GetRegistryPrice(TRegistryPriceRequest{Goods, Producer, Barcode, GTIN, Date, IsLiveneed});
}
Currency TDMLookups::CheckPriceRegistry(Currency PriceRegistry, Currency InInvoice)
{
    return TPricing(db(), ini()).CheckPriceRegistry(PriceRegistry, InInvoice);
}
Currency TDMLookups::GetOutPricesFromGroupList(int64_t Goods, Currency CurrValue, Currency InPrice, int64_t Storage, int VarNum)
{
    // The last field of the request is fixed at 0 here; callers of this method have no way to set
    // it.
    return TPricing(db(), ini()).GetOutPricesFromGroupList(TOutPriceRequest{Goods, CurrValue, InPrice, Storage, VarNum, 0});
}
Currency TDMLookups::GetEqualPricesFromScript(int64_t Goods, Currency CurrValue, Currency Price, int NDS)
{
    return TPricing(db(), ini()).GetEqualPricesFromScript(Goods, CurrValue, Price, NDS);
}
Currency TDMLookups::GetEqualOutPricesFromScript(int64_t Goods, Currency CurrValue, Currency Price, int NDS, Currency FirstPrice,
                                                 int64_t Storage)
{
    return TPricing(db(), ini()).GetEqualOutPricesFromScript(Goods, CurrValue, Price, NDS, FirstPrice, Storage);
}
void TDMLookups::UpdateGNVLS() { ::UpdateGNVLS(ini()); }
int TDMLookups::CheckFixNDSOut(int Rate) { return ::CheckFixNDSOut(ini(), Rate); }
FixedDiscRec TDMLookups::GetFixedDiscounts(const TFixedDiscountRequest& Request) { return TDiscounts(db(), ini()).GetFixedDiscounts(Request); }
bool TDMLookups::FixedDiscountsActivatedNow() { return TDiscounts(db(), ini()).FixedDiscountsActivatedNow(); }
int TDMLookups::IsSkidki() { return TDiscounts(db(), ini()).IsSkidki(); }
void TDMLookups::CheckSkidkiChanges() { TDiscounts(db(), ini()).CheckSkidkiChanges(); }
int64_t TDMLookups::GetDiscountCouponType(Currency Summary, int64_t Reason, int64_t Storage)
{
    return TDiscounts(db(), ini()).GetDiscountCouponType(Summary, Reason, Storage);
}
double TDMLookups::GetRosnPercentByBarcode(const QString& Barcode, int64_t Storage)
{
    return TDiscounts(db(), ini()).GetRosnPercentByBarcode(Barcode, Storage);
}
TGoodsGiftRec TDMLookups::GetGoodsGifts(int64_t Storage, int64_t Goods) { return TDiscounts(db(), ini()).GetGoodsGifts(Storage, Goods); }
int TDMLookups::CheckAVGPrices(int Days) { return TPricing(db(), ini()).CheckAVGPrices(Days); }

TMarkStatus TDMLookups::MarkStatus(const QString& Code, TMarkType MarkType, bool OwnAttachment, int64_t IdRow)
{
    // The request holds IdRow before OwnAttachment, the reverse of this method's parameters:
    // (Code, type, true, 77) becomes {Code, type, 77, true}. A caller that swaps the last two
    // still compiles: 77, true arrives as OwnAttachment true and IdRow 1.
    return TMarks(db(), ini(), local()).MarkStatus(TMarkStatusRequest{Code, MarkType, IdRow, OwnAttachment});
}
bool TDMLookups::MarkFind(const QString& Mark, bool OnlyReady, TMarkStatus& Status, TMarkType MarkType, int64_t Storage)
{
    return TMarks(db(), ini(), local()).MarkFind(Mark, OnlyReady, Status, MarkType, Storage);
}
bool TDMLookups::MarkFindInOutInvoices(const QString& Mark, int64_t Storage)
{
    return TMarks(db(), ini(), local()).MarkFindInOutInvoices(Mark, Storage);
}
bool TDMLookups::CheckScanCodeBlockInputCleanSGTIN(const QString& Code, bool Warn)
{
    return TMarks(db(), ini(), local()).CheckScanCodeBlockInputCleanSGTIN(Code, Warn);
}
// The incoming-row lookups take the connection and the local settings, not the shared ones, so
// they do not depend on ini() being set.
int TDMLookups::HasMarks(int64_t Row) { return TIncomingRows(db(), local()).HasMarks(Row); }
bool TDMLookups::IsMarking(int64_t Row) { return TIncomingRows(db(), local()).IsMarking(Row); }
bool TDMLookups::IsNotNullFieldCard(int64_t Row) { return TIncomingRows(db(), local()).IsNotNullFieldCard(Row); }
int TDMLookups::FindGOODSInDeviceGroups(const QString& Vat, bool Marked, int64_t Row)
{
    return TIncomingRows(db(), local()).FindGOODSInDeviceGroups(Vat, Marked, Row);
}
bool TDMLookups::BlockIsEnabled(int64_t Row) { return TIncomingRows(db(), local()).BlockIsEnabled(Row); }
void TDMLookups::ChangeInInvoicesRowsBlock(int64_t Row, int NewStatus, TFbTransaction* TR)
{
    // TR is handed on as given; no transaction is started, committed or rolled back at this level.
    TIncomingRows(db(), local()).ChangeInInvoicesRowsBlock(Row, NewStatus, TR);
}
TRational TDMLookups::GetBalances(int64_t Row) { return ::GetBalances(db(), Row); }
TRational TDMLookups::GetBalances1(int64_t Goods, int64_t Storage) { return ::GetBalances1(db(), Goods, Storage); }
bool TDMLookups::SetGoodsBalances(const QList<int64_t>& InInvoices, const QList<int64_t>& OutInvoices)
{
    // Only the two invoice lists are filled in; anything else in the request keeps its default.
    // The result goes back unchanged, so the caller has to act on false.
    TSetGoodsBalancesRequest r;
    r.InInvoices = InInvoices;
    r.OutInvoices = OutInvoices;
    return ::SetGoodsBalances(db(), r);
}
bool TDMLookups::AddToManualDefect(int64_t Storage, int64_t Goods) { return ::AddToManualDefect(db(), Storage, Goods); }
bool TDMLookups::InvAutoGenIsActive(QString& TemplateName, TDateTime Date, int64_t Storage, int64_t Supplier)
{
    // TemplateName is a non-const reference passed straight through, so the function may change
    // the caller's string.
    return ::InvAutoGenIsActive(db(), TemplateName, Date, Storage, Supplier);
}

QString TDMLookups::GetNewDocNumber(TFbTransaction* TR, TDocumentType Type, bool ShowWait, const QString& FieldName,
                                    int64_t Reason, TDateTime DateDoc, int64_t Storage)
{
    // Filled by name because Reason and Storage share a type and would be easy to swap by
    // position. The transaction stays outside the request and goes beside the connection.
    TNewDocNumberRequest r;
    r.Type = Type;
    r.ShowWait = ShowWait;
    r.FieldName = FieldName;
    r.ReasonID = Reason;
    r.DateDoc = DateDoc;
    r.StorageID = Storage;
    return ::GetNewDocNumber(db(), TR, ini(), r);
}
bool TDMLookups::CheckMinDateDocsEdit(bool Warn, TDateTime Date)
{
    // The administrator hook is read from the data module at each call, so one set after log-on
    // takes effect at once. It may be empty, which by the data module's rule counts as not an
    // administrator. The three date checks build their rules from the same settings and hook, so
    // they judge a date on the same basis.
    return TDocDateRules(ini(), m_dm->OnIsAdmin).CheckMinDateDocsEdit(Warn, Date);
}
bool TDMLookups::CheckMinDateSeeDoc(TDateTime Date) { return TDocDateRules(ini(), m_dm->OnIsAdmin).CheckMinDateSeeDoc(Date); }
TDateTime TDMLookups::CorrectMinDateSeeDoc(TDateTime Date)
{
    return TDocDateRules(ini(), m_dm->OnIsAdmin).CorrectMinDateSeeDoc(Date);
}

bool TDMLookups::Checkscanerparams() { return ::Checkscanerparams(local()); }
QString TDMLookups::HttpClientQueryData(const QString& Method, const QString& Proc, int Timeout, const QString& PostData)
{
    // Method, Proc and PostData are all strings, so setting them by name keeps them from being
    // mixed up. Neither the database nor the shared settings are passed, only the local ones.
    THttpPeerRequest r;
    r.Method = Method;
    r.Proc = Proc;
    r.Timeout = Timeout;
    r.PostData = PostData;
    return ::HttpClientQueryData(r, local());
}
