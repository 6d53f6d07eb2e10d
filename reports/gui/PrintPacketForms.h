#pragma once
// The dialogs of print packets and receipt orders: the packet chooser and
// editor "Печать пакета документов", the parameters of packet printing over
// a journal's selection "Параметры пакетной печати:" and the receipt order's
// date and number "Приходный ордер:". Packets are kept in
// invoices_print_pack, their rows in invoices_print_pack_rows and the
// organisations they are fixed to in invoices_print_pack_orgs.
#include "core/ClientDataSet.h"
#include "core/DateTime.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class TznDBGrid;

// The document types of packet rows in their order: the code of a type is
// its position from 1 (1..12).
const QStringList& PrintPacketDocTypeNames();
// The code of a type's name (0 for a name outside the list) and back (empty
// outside 1..12).
int PrintPacketDocTypeCode(const QString& Name);
QString PrintPacketDocTypeName(int Code);
// The two template masks of a type, "mask;mask" (InvType 0: the incoming
// invoice's form of codes 1, 2 and 12, else the outgoing one's); empty
// outside 1..12.
QString PrintPacketDocTypeMasks(int Code, int InvType);
// The caption of a template file as a packet row names its variant: "XLS: ",
// "QR: " or "FR: " by the extension, then the text between the first "[" and
// the first "]" of the name without its extension.
QString PrintPacketVariantCaption(const QString& FileName);

// The packet window's results: "Печать" 1, "На экран" 6, "Отмена" 2.
constexpr int PrintPacketPrint = 1;
constexpr int PrintPacketPreview = 6;
constexpr int PrintPacketCancel = 2;

// "Сохранение варианта".
class TGetSaveInvPrintVariantsForm : public QDialog {
public:
    explicit TGetSaveInvPrintVariantsForm(QWidget* Parent = nullptr);
    QRadioButton *rbCurrent = nullptr, *rbNew = nullptr;
    QLineEdit* EditVarName = nullptr;
};

// "Выберите отчет".
class TGetRepoVarNameForm : public QDialog {
public:
    explicit TGetRepoVarNameForm(QWidget* Parent = nullptr);
    QListWidget* ListVariants = nullptr;
};

// "Печать пакета документов".
class TPrintNakladPacketForm : public QDialog {
public:
    explicit TPrintNakladPacketForm(QWidget* Parent = nullptr);

    // Stores the invoice type (0 incoming, 1 outgoing invoices) and lists its
    // packets in ID order, none chosen; the rows stay as they are.
    void SetInvType(int Value);
    int InvType() const { return FInvType; }
    // Stores the counterparty and chooses the packet fixed to it; the toggle
    // is down when a packet is chosen.
    void SetCurrOrg(int64_t Org);
    int64_t CurrOrg() const { return FCurrOrg; }
    // The chosen packet (0: none); writing chooses a listed packet and loads
    // its rows (an ID not listed changes nothing).
    int64_t GetCurrID() const;
    void SetCurrID(int64_t ID);
    // The packet fixed to the counterparty for the invoice type, 0 when none.
    int64_t GetDefaultIDForCurrOrg() const;
    int64_t FixedID() const { return GetDefaultIDForCurrOrg(); }
    bool CurrOrgDown() const;

    // The rows in the table's order.
    struct TRow {
        int DocType = 1;
        QString VarName;
        int Copies = 1;
    };
    QList<TRow> Rows() const;
    void SetRows(const QList<TRow>& Rows);
    // The chosen printer; empty for "По умолчанию" or none.
    QString PrinterName() const;
    // The editing buttons (the callers' right).
    void SetEditEnabled(bool Value);

    // The commands.
    void InsRec();
    void DelRec();
    void SaveVariant();
    void DeleteVariant();
    void CurrOrgClicked();
    void ChooseVariant();
    // The variant captions of a document type: the catalogue's templates,
    // then those on disk.
    QStringList VariantCaptions(int Code) const;

    // The small dialogs' exec and the confirmations (tests answer them).
    std::function<int(QDialog&)> ExecDialog;
    std::function<bool(const QString& Question)> Confirm;

    void done(int Result) override;

    TClientDataSet TaRows;  // ID, DocType, DocTypeName, VarName, Copies
    QComboBox* EditType = nullptr;
    QComboBox* EditPrinter = nullptr;
    TznDBGrid* DBGrid = nullptr;
    QToolButton *BtnInsRec = nullptr, *BtnDelRec = nullptr, *BtnSave = nullptr, *BtnDelete = nullptr, *BtnCurrOrg = nullptr;
    QPushButton *BtnPrint = nullptr, *BtnPreview = nullptr, *BtnCancel = nullptr;

private:
    void loadPackets();
    void loadRows();
    void setToggle(bool Down);
    void appendRow(const Variant& ID, int DocType, const QString& VarName, int Copies);
    int FInvType = 0;
    int64_t FCurrOrg = 0;
    bool FLoading = false;
};

// "Параметры пакетной печати:".
class TGetMultiPrintInvoicesParamsForm : public QDialog {
public:
    // InvoiceType: the packets listed (0 incoming, 1 outgoing invoices).
    explicit TGetMultiPrintInvoicesParamsForm(int InvoiceType = -1, QWidget* Parent = nullptr);
    int InvoiceType() const { return FInvoiceType; }
    // Refills "- не выбрано - " and the packets of the type.
    void SetInvoiceType(int Value);
    // The chosen packet (0: "- не выбрано - ").
    int64_t VariantID() const;
    void SetVariantID(int64_t ID);
    QCheckBox *CheckUseFixedOrgs = nullptr, *CheckOpenDoc = nullptr;
    QComboBox *EditPrinter = nullptr, *EditVarNames = nullptr;

private:
    int FInvoiceType = -1;
};

// The packet fixed to the invoice's consignee (the consignor of an incoming
// invoice), else to its partner; 0 when none. InvoiceType: 0 incoming, 1
// outgoing invoices.
int64_t FixedPrintPacketOf(int InvoiceType, int64_t InvoiceID);

// What packet printing over a journal's documents needs of the journal's
// invoice window (it must answer IInterfaceID).
struct TPacketBatchWindows {
    // A new invoice window, not shown yet.
    std::function<QWidget*()> Create;
    // Prints the packet of the document the window shows on the printer
    // (empty: the default one) and closes the document without asking;
    // raises on failure.
    std::function<void(QWidget* Window, const QString& Printer, int64_t Packet)> Print;
};

// "Пакетная печать для выделенных документов": the parameters dialog with
// the journal's four settings of Section ("printpacket-usefixedorgs",
// "printpacket-opendoc", "printpacket-printername", "printpacket-LastVariant"),
// then for each document in order the packet fixed to its partners (when the
// dialog's box is ticked), else the dialog's packet, printed in one minimized
// window; a failure is shown and leaves that window to the user. A document
// without a packet is opened for the user when asked and named in a warning.
// Dialog replaces the dialog's exec (tests); false cancels. False when
// cancelled or nothing could start.
bool PrintPacketsOfDocuments(QWidget* Parent, int InvoiceType, const QString& Section, const QList<int64_t>& Docs,
                             const TPacketBatchWindows& Windows,
                             const std::function<bool(TGetMultiPrintInvoicesParamsForm&)>& Dialog = {});

class TNewPrihOrdForm : public QDialog {
public:
    explicit TNewPrihOrdForm(QWidget* Parent = nullptr);
    QDateEdit* EditDate = nullptr;
    QLineEdit* EditNomer = nullptr;
};

// The printer names of the system, the default one first as "По умолчанию".
QStringList PrintPacketPrinterNames();

// "Параметры пакетной печати" of an organisation: the packet fixed to it for
// incoming and for outgoing invoices. The organisations window sets the
// property "OrgID"; accepting rewrites the changed links in one transaction.
class TGetPrintVarNamesForOrgForm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(qlonglong OrgID READ OrgID WRITE SetOrgID)
public:
    explicit TGetPrintVarNamesForOrgForm(QObject* Owner = nullptr);
    qlonglong OrgID() const { return FOrgID; }
    // Fills both lists and chooses the current links.
    void SetOrgID(qlonglong Value);
    // Writes the links whose choice changed.
    void SaveLinks();
    // The packet chosen in a list (0: "- не указано - " or none).
    static int64_t ChosenID(QComboBox* Box);
    QComboBox *EditIn = nullptr, *EditOut = nullptr;

private:
    qlonglong FOrgID = 0;
    int64_t FOpenIn = -1, FOpenOut = -1;
};

// Registers "TGetPrintVarNamesForOrgForm".
void RegisterPrintPacketForms();
