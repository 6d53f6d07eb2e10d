#pragma once
// Partner windows: windows pass values to each other without knowing each
// other's classes. A window class that takes or gives a value inherits the
// small interface for it; a caller either opens the partner window by class
// name (RegisterProjectForm/FindProjectFormClass) and asks it for the
// interface, or looks among the windows on the screen, front first, for the
// first one that implements it.
//
// A reference to an interface is valid only while its window exists: use it
// at once and drop it.
#include "core/Currency.h"
#include "core/DateTime.h"
#include "core/Rational.h"
#include "core/RefControl.h"
#include "core/Variant.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>

class QObject;
class QWidget;
class TDataSet;

// Every partner interface carries its identifier as IID.
struct IInterfaceID {
    static constexpr const char* IID = "{C41D2AB4-A6DD-4E82-8040-7AE425C68B04}";
    virtual ~IInterfaceID() = default;
    // The document shown; setting it closes the shown one and opens the given one unless 0.
    virtual void SetActiveID(int64_t Value) = 0;
    virtual int64_t GetActiveID() = 0;
};
struct IInterfaceOpen {
    static constexpr const char* IID = "{1E2E80AF-7D08-472B-8157-0A38DC199800}";
    virtual ~IInterfaceOpen() = default;
    // Opens (runs) the window with the values set before; partner callers pass 0, 0.
    virtual void Open(int64_t ID1, int64_t ID2) = 0;
    virtual bool IsOpened() = 0;
    virtual bool IsOpening() = 0;
};
struct IInterfaceIDGoods {
    static constexpr const char* IID = "{687E8337-E371-4207-807A-D7F3A8A56DCF}";
    virtual ~IInterfaceIDGoods() = default;
    virtual void SetIDGoods(int64_t Value) = 0;
    virtual int64_t GetIDGoods() = 0;
};
struct IInterfaceIDStorage {
    static constexpr const char* IID = "{B8740749-BC23-401B-960C-F5317ECEA160}";
    virtual ~IInterfaceIDStorage() = default;
    virtual void SetIDStorage(int64_t Value) = 0;
    virtual int64_t GetIDStorage() = 0;
};
struct IInterfaceIDCards {
    static constexpr const char* IID = "{BDCD961D-BB43-445B-B809-E4FF2609461E}";
    virtual ~IInterfaceIDCards() = default;
    virtual void SetIDCards(int64_t Value) = 0;
    virtual int64_t GetIDCards() = 0;
};
struct IInterfaceSeria {
    static constexpr const char* IID = "{762AB51E-5995-4803-A325-1F5C43E18A6B}";
    virtual ~IInterfaceSeria() = default;
    virtual void SetSeria(const QString& Value) = 0;
    virtual QString GetSeria() = 0;
};
struct IInterfaceDateInterval {
    static constexpr const char* IID = "{01C2DD4F-1869-4701-A10C-5471AC02B6BB}";
    virtual ~IInterfaceDateInterval() = default;
    virtual void SetMinDate(TDateTime Value) = 0;
    virtual void SetMaxDate(TDateTime Value) = 0;
    virtual TDateTime GetMinDate() = 0;
    virtual TDateTime GetMaxDate() = 0;
};
struct IInterfaceIDInInvoice {
    static constexpr const char* IID = "{5EC2AE24-4DD9-4878-BDCB-63BA88355152}";
    virtual ~IInterfaceIDInInvoice() = default;
    virtual void SetIDInInvoice(int64_t Value) = 0;
    virtual int64_t GetIDInInvoice() = 0;
};
struct IInterfaceIDInInvoicesRows {
    static constexpr const char* IID = "{0B91DEFB-3C21-4878-BDC4-3A34C3E63E86}";
    virtual ~IInterfaceIDInInvoicesRows() = default;
    // Adds a row that writes off the given incoming row.
    virtual void AddIDInInvoicesRows(int64_t ID, const TRational& Quantity, Currency Price) = 0;
};
struct IInterfaceIDOrg {
    static constexpr const char* IID = "{87FD06C9-D693-449D-9142-27C87E80465B}";
    virtual ~IInterfaceIDOrg() = default;
    virtual void SetIDORG(int64_t Value) = 0;
    virtual int64_t GetIDORG() = 0;
};
struct IInterfaceDateDoc {
    static constexpr const char* IID = "{D22C2027-0CB5-415F-9FCF-A661330F4517}";
    virtual ~IInterfaceDateDoc() = default;
    virtual void SetDateDoc(TDateTime Value) = 0;
    virtual TDateTime GetDateDoc() = 0;
};
struct IInterfaceNumberDoc {
    static constexpr const char* IID = "{AD168E75-8848-4B1C-BC91-6DD53C7CAD2F}";
    virtual ~IInterfaceNumberDoc() = default;
    virtual void SetNumberDoc(int Value) = 0;
    virtual int GetNumberDoc() = 0;
};
struct IInterfaceBarcode {
    static constexpr const char* IID = "{A8F18905-32DE-410C-9534-76B4AAB5022C}";
    virtual ~IInterfaceBarcode() = default;
    virtual void SetBarcode(const QString& Value) = 0;
    virtual QString GetBarcode() = 0;
};
struct IInterfaceCODEGoods {
    static constexpr const char* IID = "{5F658B31-6C5B-4B47-84C2-DB88C8098D84}";
    virtual ~IInterfaceCODEGoods() = default;
    // Looks the code up in the goods table and sets the goods; an unknown code
    // gives the alert "Код " + code + " не найден в справочнике товаров".
    virtual void SetCODEGoods(const QString& Value) = 0;
    virtual QString GetCODEGoods() = 0;
};
struct IInterfaceAutoShowSumma {
    static constexpr const char* IID = "{333FFB46-93AA-4E46-A803-A2A96776EE0A}";
    virtual ~IInterfaceAutoShowSumma() = default;
    virtual void SetAutoShowSumma(bool Value) = 0;
    virtual bool GetAutoShowSumma() = 0;
};
struct IInterfaceFindRecord {
    static constexpr const char* IID = "{0755A402-EFB7-48FB-BB94-F61FDED3D16B}";
    virtual ~IInterfaceFindRecord() = default;
    // Moves the window's grid to the row whose field FName holds FValue.
    virtual bool FindRecord(const QString& FName, const QString& FValue) = 0;
};
struct IInterfaceSetMNN {
    static constexpr const char* IID = "{9D9E3342-32B5-4801-A638-A424D9C0490C}";
    virtual ~IInterfaceSetMNN() = default;
    virtual void SetMNN(const QString& Value) = 0;
    virtual void SetMNNLike(const QString& Value) = 0;
    virtual bool IsOpened() = 0;
};
struct IInterfaceRefGoodsDestination {
    static constexpr const char* IID = "{B0180E79-5D68-4AD6-9534-AAD6A81A2FA4}";
    virtual ~IInterfaceRefGoodsDestination() = default;
    virtual bool IsOpened() = 0;
    virtual void ShowForm() = 0;
    // Takes goods chosen in the goods directory.
    virtual int64_t AddFromRefGoods(int64_t ID) = 0;
};
struct IInterfaceOutJournalGoodsRowDestination {
    static constexpr const char* IID = "{CD5108D5-B39C-4367-8C9F-3C18EF03456A}";
    virtual ~IInterfaceOutJournalGoodsRowDestination() = default;
    virtual bool IsOpened() = 0;
    virtual void ShowForm() = 0;
    // Takes a row of the sales journal (a return or a re-receipt).
    virtual void SetRowFromOutJournalGoods(int64_t ID, const TRational& Quantity) = 0;
};
// Takes a row of the journal of incoming goods ("Выбрать"); no window of the
// program implements it yet.
struct IInterfaceInJournalGoodsRowDestination {
    static constexpr const char* IID = "{FC8A63F2-F195-4628-8E24-AD4D8DAEAFDA}";
    virtual ~IInterfaceInJournalGoodsRowDestination() = default;
    // The window is open and can take a row now.
    virtual bool IsOpened() = 0;
    virtual void SetRowFromInJournalGoods(const TRational& Quantity, int64_t ID) = 0;
};
// Offered by windows that can go to a row of their list or drop the current
// one on behalf of the sales journal (no window offers them yet).
struct IInterfaceOutJournalFindRow {
    static constexpr const char* IID = "{81C9353E-A20E-46C5-A6B4-6BFE2100FECD}";
    virtual ~IInterfaceOutJournalFindRow() = default;
    virtual bool FindRow(const QString& FieldName, const Variant& Value) = 0;
};
struct IInterfaceOutJournalDeleteRow {
    static constexpr const char* IID = "{23B94128-B0D6-4BAB-A9BA-543166FCF03D}";
    virtual ~IInterfaceOutJournalDeleteRow() = default;
    virtual bool DeleteCurrentRow() = 0;
};
struct IInterfaceRefreshBalancesGoods {
    static constexpr const char* IID = "{B6219159-DD70-488E-93F9-548F15B80F9C}";
    virtual ~IInterfaceRefreshBalancesGoods() = default;
    virtual void RefreshBalancesGoods() = 0;
};
// The destination of invoices sent from the registers of incoming and
// outgoing invoices ("Отправить в документ"). No window of the program
// implements it yet; the registers report "Не найдены открытые документы для
// вставки накладных" when none is found.
struct IInterfaceWaybillDestination {
    static constexpr const char* IID = "{F2810667-9062-4ABE-92FB-BAC2ABE47B36}";
    virtual ~IInterfaceWaybillDestination() = default;
    // Adds the invoice with this identifier (incoming when Incoming, else outgoing).
    virtual void AddWaybill(int64_t IDInvoice, bool Incoming) = 0;
};

// The incoming invoice window as another window fills it: the outgoing
// invoice builds the paired incoming invoice of the receiving storage through
// it. Texts are named by the incoming window's edits ("EditNumberDocOrg",
// "EditInfoPreq", "EditDocReasonAdv", "EditOrgAdv", "EditStorageAdv").
struct IInterfaceInInvoiceFill {
    static constexpr const char* IID = "{5B0E7D0C-3C54-4F0B-9E0B-2F7C4B1D6A31}";
    virtual ~IInterfaceInInvoiceFill() = default;
    virtual bool FillIsOpened() = 0;
    virtual int64_t FillActiveID() = 0;
    virtual void FillLoad(int64_t ID) = 0;  // opens the stored document
    virtual void FillNewOpen() = 0;         // prepares a new document
    virtual void FillSetOrg(int64_t ID) = 0;
    virtual void FillSetStorage(int64_t ID) = 0;
    virtual TDateTime FillDateDoc() = 0;
    virtual void FillSetDateDoc(TDateTime Value) = 0;
    virtual int64_t FillDocReason() = 0;
    virtual void FillSetDocReason(int64_t ID) = 0;
    virtual QString FillText(const QString& Edit) = 0;
    virtual void FillSetText(const QString& Edit, const QString& Value) = 0;
    virtual TDateTime FillDateShipping() = 0;
    virtual void FillSetDateShipping(TDateTime Value) = 0;
    // The rows and marks (TClientDataSet of the window), or null when closed.
    virtual TDataSet* FillRows() = 0;
    virtual TDataSet* FillMarks() = 0;
    // Recalculates the current row after its fields were written.
    virtual void FillSetRecord() = 0;
    // Detaches the grids and stops the totals while the rows are written; the end shows the totals.
    virtual void FillBeginUpdate() = 0;
    virtual void FillEndUpdate() = 0;
    virtual bool FillChanged() = 0;
    virtual void FillSetChanged(bool Value) = 0;
    virtual void FillSave() = 0;   // the window's save command
    virtual void FillClose() = 0;  // closes the window
    virtual void FillShow() = 0;
};

// A window that takes identification marks for its current row: the
// incoming invoice passes marked goods on to an outgoing invoice through it.
struct IInterfaceCurrentRowMarks {
    static constexpr const char* IID = "{9D3C5E21-7A4B-4C8E-B1F6-2E8D0A4C7B59}";
    virtual ~IInterfaceCurrentRowMarks() = default;
    virtual void AddCurrentRowMark(const QString& Barcode, const QString& SGTIN, const QString& BoxNumber) = 0;
};

// ---- asking one window ------------------------------------------------------------
// True and Intf set when Form implements the interface; false and Intf null otherwise.
template <class I>
bool SupportsInterface(QObject* Form, I*& Intf)
{
    Intf = Form ? dynamic_cast<I*>(Form) : nullptr;
    return Intf != nullptr;
}
bool SupportsInterfaceID(QObject* Form, IInterfaceID*& Intf);
bool SupportsInterfaceOpen(QObject* Form, IInterfaceOpen*& Intf);
bool SupportsInterfaceIDGoods(QObject* Form, IInterfaceIDGoods*& Intf);
bool SupportsInterfaceIDStorage(QObject* Form, IInterfaceIDStorage*& Intf);
bool SupportsInterfaceIDCards(QObject* Form, IInterfaceIDCards*& Intf);
bool SupportsInterfaceSeria(QObject* Form, IInterfaceSeria*& Intf);
bool SupportsInterfaceIDInInvoice(QObject* Form, IInterfaceIDInInvoice*& Intf);
bool SupportsInterfaceIDInInvoicesRows(QObject* Form, IInterfaceIDInInvoicesRows*& Intf);
bool SupportsInterfaceRefreshBalancesGoods(QObject* Form, IInterfaceRefreshBalancesGoods*& Intf);
bool SupportsInterfaceDateInterval(QObject* Form, IInterfaceDateInterval*& Intf);
bool SupportsOutJournalFindRow(QObject* Form, IInterfaceOutJournalFindRow*& Intf);
bool SupportsOutJournalDeleteRow(QObject* Form, IInterfaceOutJournalDeleteRow*& Intf);
// The directory-control interface of a window or list; false for a missing component.
bool SupportsRefControl(QObject* Component, IznRefControlInterface*& Intf);
bool SupportsRefControlDetail(QObject* Component, IznRefControlInterfaceDetail*& Intf);

// Whether Form implements the interface with this identifier; false for
// identifiers of no known interface.
bool FormSupportsIID(QObject* Form, const QUuid& IID);

// ---- finding a window on the screen -------------------------------------------------
// The first window of the screen, front first (the most recently activated
// first), that is visible, not being destroyed and passes Test; nullptr when none.
QWidget* FindScreenForm(const std::function<bool(QWidget*)>& Test);

// The common finder: Intf is cleared first and stays null when no window qualifies.
template <class I>
void FindFormByInterface(I*& Intf)
{
    Intf = nullptr;
    if (QWidget* f = FindScreenForm([](QWidget* w) { return dynamic_cast<I*>(w) != nullptr; }))
        Intf = dynamic_cast<I*>(f);
}
// The same by identifier; returns the window found (ask it for the interface).
QWidget* FindFormByInterface(const QUuid& IID);

// The first visible window with IInterfaceIDInInvoice.
void FindInterfaceIDInInvoice(IInterfaceIDInInvoice*& Intf);
// The first visible window whose goods destination answers IsOpened.
void FindRefGoodsDestination(IInterfaceRefGoodsDestination*& Intf);
// The first window (visible or not) whose sales-journal destination answers IsOpened.
void FindOutJournalGoodsRowDestination(IInterfaceOutJournalGoodsRowDestination*& Intf);
// The first visible window whose receipts-journal destination answers IsOpened.
void FindInJournalGoodsRowDestination(IInterfaceInJournalGoodsRowDestination*& Intf);

// Calls RefreshBalancesGoods on every window of the screen (visible or not)
// that implements it, in list order, processing events after each; stops
// when the application is closing. The deferred form queues it as a
// deferred call.
void RefreshBalancesGoodsInOpenForms();
void RefreshBalancesGoodsDeferred();

// Waits (processing events every 50 ms) while the window's IsOpening answers
// true, then returns IsOpened. Raises "Интерфейс InterfaceOpen не найден в
// функции WaitOpen" when the window has no IInterfaceOpen.
bool WaitOpen(QObject* Form);

// Marks a window as being destroyed so that the finders pass it over
// (windows call it at the start of their own destruction or close).
void MarkFormDestroying(QWidget* Form);
