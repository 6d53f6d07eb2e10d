#pragma once
// The dialogs of print packets and receipt orders: the packet chooser and
// editor "Печать пакета документов", the parameters of packet printing over
// a journal's selection "Параметры пакетной печати:" and the receipt order's
// date and number "Приходный ордер:". Packets are kept in
// invoices_print_pack, their rows in invoices_print_pack_rows and the
// organisations they are fixed to in invoices_print_pack_orgs.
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
class QPushButton;
class QTableWidget;
class QToolButton;

// The papers a packet row can name (document types 1..12).
const QStringList& PrintPacketDocTypeNames();

// The dialog's result for "Просмотр" (OK prints).
constexpr int PrintPacketPreview = 2;

class TPrintNakladPacketForm : public QDialog {
public:
    explicit TPrintNakladPacketForm(QWidget* Parent = nullptr);

    // The invoice type whose packets are listed (1 outgoing invoices).
    void SetInvType(int Value);
    // The organisation a packet can be fixed to; its fixed packet is chosen.
    void SetCurrOrg(int64_t Org);
    int64_t CurrOrg() const { return FCurrOrg; }
    // The packet fixed to the organisation (0: none).
    int64_t FixedID() const { return FFixedID; }
    bool CurrOrgDown() const;
    int64_t GetCurrID() const;
    void SetCurrID(int64_t ID);
    // The rows shown: document type, report caption, copies.
    struct TRow {
        int DocType = 1;
        QString VarName;
        int Copies = 1;
    };
    QList<TRow> Rows() const;
    void SetRows(const QList<TRow>& Rows);
    QString PrinterName() const;
    void SetEditEnabled(bool Value);

    // Stores the shown rows under the current packet (a new one asks its name
    // through AskName); returns the packet's ID.
    int64_t SavePacket();
    void DeletePacket();
    std::function<QString()> AskName;

    QComboBox* EditVarNames = nullptr;
    QComboBox* EditPrinter = nullptr;
    QTableWidget* GridRows = nullptr;
    QPushButton *BtnSave = nullptr, *BtnDelete = nullptr, *BtnAddRow = nullptr, *BtnDelRow = nullptr;
    QToolButton* BtnCurrOrg = nullptr;
    QPushButton *BtnPrint = nullptr, *BtnPreview = nullptr, *BtnCancel = nullptr;

private:
    void loadPackets(int64_t Select);
    void loadRows();
    void setRow(int Row, const TRow& R);
    void toggleCurrOrg(bool Down);
    int FInvType = 1;
    int64_t FCurrOrg = 0, FFixedID = 0;
    bool FLoading = false;
};

class TGetMultiPrintInvoicesParamsForm : public QDialog {
public:
    // InvoiceType: the packets listed (1 outgoing invoices).
    explicit TGetMultiPrintInvoicesParamsForm(int InvoiceType, QWidget* Parent = nullptr);
    // The chosen packet (0: "- не выбрано - ").
    int64_t VariantID() const;
    void SetVariantID(int64_t ID);
    QCheckBox *CheckUseFixedOrgs = nullptr, *CheckOpenDoc = nullptr;
    QComboBox *EditPrinter = nullptr, *EditVarNames = nullptr;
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
