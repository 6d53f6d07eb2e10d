#include "reports/gui/PrintPacketForms.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "reports/gui/ReportsGui.h"
#include "reports/printed_forms/QRRun.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

const QStringList& PrintPacketDocTypeNames()
{
    static const QStringList names = {
        QStringLiteral("Накладная"),
        QStringLiteral("Накладная (вторая форма)"),
        QStringLiteral("Счет-фактура"),
        QStringLiteral("Лист регистрации"),
        QStringLiteral("Протокол согласования цен"),
        QStringLiteral("Протокол согласования цен (только ЖНВЛС)"),
        QStringLiteral("Приходный ордер"),
        QStringLiteral("Реестр цен"),
        QStringLiteral("Счет на оплату"),
        QStringLiteral("Приложение"),
        QStringLiteral("Товарный чек"),
        QStringLiteral("Накладная (расходная)"),
    };
    return names;
}

QStringList PrintPacketPrinterNames()
{
    QStringList names = TQRPrinterOutput().PrinterNames();
    names.removeAll(QRDefaultPrinterName());
    names.prepend(QRDefaultPrinterName());
    return names;
}

namespace {
void fillPackets(QComboBox* Box, int InvoiceType, bool WithNone)
{
    Box->clear();
    if (WithNone) Box->addItem(QStringLiteral("- не выбрано - "), QVariant::fromValue<qlonglong>(0));
    if (!DM()) return;
    TClientDataSet ds;
    DM()->Statements().ReadQuery(&ds, QStringLiteral("select * from INVOICES_PRINT_PACK where invoice_type = :t order by name"),
                                 {Variant(InvoiceType)});
    for (ds.First(); !ds.Eof(); ds.Next())
        Box->addItem(ds.FieldByName(QStringLiteral("NAME"))->AsString(),
                     QVariant::fromValue<qlonglong>(ds.FieldByName(QStringLiteral("ID"))->AsLargeInt()));
}

void selectData(QComboBox* Box, int64_t ID)
{
    const int i = Box->findData(QVariant::fromValue<qlonglong>(ID));
    Box->setCurrentIndex(i < 0 ? (Box->count() > 0 ? 0 : -1) : i);
}

QComboBox* printerBox(QWidget* Parent)
{
    auto* box = new QComboBox(Parent);
    box->setObjectName(QStringLiteral("EditPrinter"));
    box->addItems(PrintPacketPrinterNames());
    return box;
}
}  // namespace

// ---------------------------------------------------------------------------

TPrintNakladPacketForm::TPrintNakladPacketForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("PrintNakladPacketForm"));
    setWindowTitle(QStringLiteral("Печать пакета документов"));
    resize(640, 380);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Набор:"), this));
    EditVarNames = new QComboBox(this);
    EditVarNames->setObjectName(QStringLiteral("EditVarNames"));
    EditVarNames->setMinimumWidth(220);
    top->addWidget(EditVarNames, 1);
    BtnCurrOrg = new QToolButton(this);
    BtnCurrOrg->setObjectName(QStringLiteral("BtnCurrOrg"));
    BtnCurrOrg->setText(QStringLiteral("Закрепить за контрагентом"));
    BtnCurrOrg->setCheckable(true);
    BtnCurrOrg->setToolTip(QStringLiteral("Закрепить набор печатных форм за контрагентом накладной"));
    top->addWidget(BtnCurrOrg);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    top->addWidget(BtnSave);
    BtnDelete = new QPushButton(QStringLiteral("Удалить"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    top->addWidget(BtnDelete);
    v->addLayout(top);

    GridRows = new QTableWidget(0, 3, this);
    GridRows->setObjectName(QStringLiteral("GridRows"));
    GridRows->setHorizontalHeaderLabels({QStringLiteral("Документ"), QStringLiteral("Вариант отчета"), QStringLiteral("Копий")});
    GridRows->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    GridRows->setColumnWidth(0, 260);
    GridRows->verticalHeader()->hide();
    v->addWidget(GridRows, 1);
    auto* rowsBar = new QHBoxLayout;
    BtnAddRow = new QPushButton(QStringLiteral("Добавить"), this);
    BtnAddRow->setObjectName(QStringLiteral("BtnAddRow"));
    BtnDelRow = new QPushButton(QStringLiteral("Удалить строку"), this);
    BtnDelRow->setObjectName(QStringLiteral("BtnDelRow"));
    rowsBar->addWidget(BtnAddRow);
    rowsBar->addWidget(BtnDelRow);
    rowsBar->addStretch(1);
    rowsBar->addWidget(new QLabel(QStringLiteral("Принтер:"), this));
    EditPrinter = printerBox(this);
    rowsBar->addWidget(EditPrinter);
    v->addLayout(rowsBar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnPrint = new QPushButton(QStringLiteral("Печать"), this);
    BtnPrint->setObjectName(QStringLiteral("BtnPrint"));
    BtnPreview = new QPushButton(QStringLiteral("Просмотр"), this);
    BtnPreview->setObjectName(QStringLiteral("BtnPreview"));
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnPrint->setDefault(true);
    buttons->addWidget(BtnPrint);
    buttons->addWidget(BtnPreview);
    buttons->addWidget(BtnCancel);
    v->addLayout(buttons);

    connect(BtnPrint, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(BtnPreview, &QPushButton::clicked, this, [this] { done(PrintPacketPreview); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(BtnAddRow, &QPushButton::clicked, this, [this] {
        GridRows->insertRow(GridRows->rowCount());
        setRow(GridRows->rowCount() - 1, TRow{});
    });
    connect(BtnDelRow, &QPushButton::clicked, this, [this] {
        if (GridRows->currentRow() >= 0) GridRows->removeRow(GridRows->currentRow());
    });
    connect(EditVarNames, &QComboBox::currentIndexChanged, this, [this] {
        if (FLoading) return;
        loadRows();
        FLoading = true;
        BtnCurrOrg->setChecked(FFixedID != 0 && GetCurrID() == FFixedID);
        FLoading = false;
    });
    connect(BtnSave, &QPushButton::clicked, this, [this] {
        try {
            SavePacket();
        } catch (const Exception& e) {
            CreateHintE(e.Message(), QStringLiteral("Ошибка сохранения набора"));
        }
    });
    connect(BtnDelete, &QPushButton::clicked, this, [this] {
        if (GetCurrID() != 0 && GetConfirm(QStringLiteral("Удалить набор печатных форм \"") + EditVarNames->currentText() +
                                           QStringLiteral("\"?")) == 1)
            DeletePacket();
    });
    connect(BtnCurrOrg, &QToolButton::toggled, this, [this](bool Down) {
        if (!FLoading) toggleCurrOrg(Down);
    });
    AskName = [this] {
        QString name;
        return QueryString(name, QStringLiteral("Название набора:"), true) ? name : QString();
    };
    loadPackets(0);
}

void TPrintNakladPacketForm::SetInvType(int Value)
{
    FInvType = Value;
    loadPackets(GetCurrID());
}

void TPrintNakladPacketForm::SetCurrOrg(int64_t Org)
{
    FCurrOrg = Org;
    FFixedID = 0;
    if (Org != 0 && DM()) {
        const Variant v = DM()->Statements().QueryValue(
            QStringLiteral("select first 1 id_invoices_print_pack from invoices_print_pack_orgs where id_orgs = :o and invoice_type = :t"),
            {Variant(Org), Variant(FInvType)});
        FFixedID = v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    BtnCurrOrg->setEnabled(Org != 0 && BtnSave->isEnabled());
    if (FFixedID != 0) SetCurrID(FFixedID);
    FLoading = true;
    BtnCurrOrg->setChecked(FFixedID != 0 && GetCurrID() == FFixedID);
    FLoading = false;
}

bool TPrintNakladPacketForm::CurrOrgDown() const { return BtnCurrOrg->isChecked(); }

int64_t TPrintNakladPacketForm::GetCurrID() const { return EditVarNames->currentData().toLongLong(); }

void TPrintNakladPacketForm::SetCurrID(int64_t ID)
{
    selectData(EditVarNames, ID);
    loadRows();
}

void TPrintNakladPacketForm::setRow(int Row, const TRow& R)
{
    auto* type = new QComboBox(GridRows);
    type->addItems(PrintPacketDocTypeNames());
    type->setCurrentIndex(std::clamp(R.DocType, 1, 12) - 1);
    GridRows->setCellWidget(Row, 0, type);
    GridRows->setItem(Row, 1, new QTableWidgetItem(R.VarName));
    auto* copies = new QSpinBox(GridRows);
    copies->setRange(1, 1000);
    copies->setValue(std::max(1, R.Copies));
    GridRows->setCellWidget(Row, 2, copies);
}

QList<TPrintNakladPacketForm::TRow> TPrintNakladPacketForm::Rows() const
{
    QList<TRow> rows;
    for (int r = 0; r < GridRows->rowCount(); ++r) {
        TRow row;
        row.DocType = static_cast<QComboBox*>(GridRows->cellWidget(r, 0))->currentIndex() + 1;
        row.VarName = GridRows->item(r, 1) ? GridRows->item(r, 1)->text() : QString();
        row.Copies = static_cast<QSpinBox*>(GridRows->cellWidget(r, 2))->value();
        rows.append(row);
    }
    return rows;
}

void TPrintNakladPacketForm::SetRows(const QList<TRow>& Rows)
{
    GridRows->setRowCount(0);
    GridRows->setRowCount(int(Rows.size()));
    for (int r = 0; r < Rows.size(); ++r) setRow(r, Rows[r]);
}

QString TPrintNakladPacketForm::PrinterName() const
{
    const QString p = EditPrinter->currentText();
    return p == QRDefaultPrinterName() ? QString() : p;
}

void TPrintNakladPacketForm::SetEditEnabled(bool Value)
{
    BtnSave->setEnabled(Value);
    BtnDelete->setEnabled(Value);
    BtnCurrOrg->setEnabled(Value && FCurrOrg != 0);
}

void TPrintNakladPacketForm::loadPackets(int64_t Select)
{
    FLoading = true;
    fillPackets(EditVarNames, FInvType, false);
    selectData(EditVarNames, Select);
    FLoading = false;
    loadRows();
}

void TPrintNakladPacketForm::loadRows()
{
    QList<TRow> rows;
    if (GetCurrID() != 0 && DM()) {
        TClientDataSet ds;
        DM()->Statements().ReadQuery(&ds,
                                     QStringLiteral("select * from invoices_print_pack_rows where id_invoices_print_pack = :id order by id"),
                                     {Variant(GetCurrID())});
        for (ds.First(); !ds.Eof(); ds.Next())
            rows.append({ds.FieldByName(QStringLiteral("DOC_TYPE"))->AsInteger(), ds.FieldByName(QStringLiteral("NAME"))->AsString(),
                         ds.FieldByName(QStringLiteral("COPIES"))->AsInteger()});
    }
    SetRows(rows);
}

int64_t TPrintNakladPacketForm::SavePacket()
{
    int64_t id = GetCurrID();
    QString name;
    if (id == 0) {
        name = AskName ? AskName().trimmed() : QString();
        if (name.isEmpty()) return 0;
    }
    const QList<TRow> rows = Rows();
    DM()->InTransaction([&](IDMInterface* tr) {
        Variant r;
        if (id == 0) {
            tr->ExecSQL(QStringLiteral("insert into invoices_print_pack (invoice_type, name) values (:t, :n) returning id"),
                        {Variant(FInvType), Variant(name)}, r);
            id = r.ToInt64();
        }
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_rows where id_invoices_print_pack = :id"), {Variant(id)}, r);
        for (const TRow& row : rows)
            tr->ExecSQL(QStringLiteral("insert into invoices_print_pack_rows (id_invoices_print_pack, doc_type, name, copies) "
                                       "values (:id, :t, :n, :c)"),
                        {Variant(id), Variant(row.DocType), Variant(row.VarName), Variant(row.Copies)}, r);
    });
    loadPackets(id);
    return id;
}

void TPrintNakladPacketForm::DeletePacket()
{
    const int64_t id = GetCurrID();
    if (id == 0) return;
    DM()->InTransaction([&](IDMInterface* tr) {
        Variant r;
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_orgs where id_invoices_print_pack = :id"), {Variant(id)}, r);
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_rows where id_invoices_print_pack = :id"), {Variant(id)}, r);
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack where id = :id"), {Variant(id)}, r);
    });
    if (FFixedID == id) FFixedID = 0;
    loadPackets(0);
}

void TPrintNakladPacketForm::toggleCurrOrg(bool Down)
{
    if (FCurrOrg == 0 || GetCurrID() == 0) return;
    DM()->InTransaction([&](IDMInterface* tr) {
        Variant r;
        tr->ExecSQL(QStringLiteral("delete from invoices_print_pack_orgs where id_orgs = :o and invoice_type = :t"),
                    {Variant(FCurrOrg), Variant(FInvType)}, r);
        if (Down)
            tr->ExecSQL(QStringLiteral("insert into invoices_print_pack_orgs (id_invoices_print_pack, id_orgs, invoice_type) "
                                       "values (:p, :o, :t)"),
                        {Variant(GetCurrID()), Variant(FCurrOrg), Variant(FInvType)}, r);
    });
    FFixedID = Down ? GetCurrID() : 0;
}

// ---------------------------------------------------------------------------

TGetMultiPrintInvoicesParamsForm::TGetMultiPrintInvoicesParamsForm(int InvoiceType, QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetMultiPrintInvoicesParamsForm"));
    setWindowTitle(QStringLiteral("Параметры пакетной печати:"));
    auto* v = new QVBoxLayout(this);
    CheckUseFixedOrgs = new QCheckBox(QStringLiteral("Использовать наборы печати, закрепленные за контрагентами в накладных"), this);
    CheckUseFixedOrgs->setObjectName(QStringLiteral("CheckUseFixedOrgs"));
    CheckOpenDoc = new QCheckBox(QStringLiteral("Оставить документ открытым"), this);
    CheckOpenDoc->setObjectName(QStringLiteral("CheckOpenDoc"));
    v->addWidget(CheckUseFixedOrgs);
    v->addWidget(CheckOpenDoc);
    auto* f = new QFormLayout;
    EditPrinter = printerBox(this);
    f->addRow(QStringLiteral("Принтер:"), EditPrinter);
    EditVarNames = new QComboBox(this);
    EditVarNames->setObjectName(QStringLiteral("EditVarNames"));
    fillPackets(EditVarNames, InvoiceType, true);
    f->addRow(QStringLiteral("Набор печати:"), EditVarNames);
    v->addLayout(f);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(bb);
}

int64_t TGetMultiPrintInvoicesParamsForm::VariantID() const { return EditVarNames->currentData().toLongLong(); }
void TGetMultiPrintInvoicesParamsForm::SetVariantID(int64_t ID) { selectData(EditVarNames, ID); }

// ---------------------------------------------------------------------------

namespace {
// The invoice table of a packet's invoice type and its consignee column.
struct TPacketInvoiceTable {
    const char *Table, *Consignee;
};
TPacketInvoiceTable packetInvoiceTable(int InvoiceType)
{
    if (InvoiceType == 0) return {"in_invoices", "id_orgs_consignor"};
    if (InvoiceType == 1) return {"out_invoices", "id_orgs_consignee"};
    throw Exception(QStringLiteral("Неизвестный тип накладной: %1").arg(InvoiceType));
}
}  // namespace

int64_t FixedPrintPacketOf(int InvoiceType, int64_t InvoiceID)
{
    const TPacketInvoiceTable t = packetInvoiceTable(InvoiceType);
    for (const char* column : {t.Consignee, "id_orgs"}) {
        const QString c = QLatin1String(column);
        const QString sql = QStringLiteral("select id_invoices_print_pack from invoices_print_pack_orgs a  join ") +
                            QLatin1String(t.Table) + QStringLiteral(" b on a.id_orgs = b.") + c +
                            QStringLiteral("  where b.id = :id and invoice_type = :t and b.") + c +
                            QStringLiteral(" is not null");
        const Variant v = DM()->Statements().QueryValue(sql, {Variant(InvoiceID), Variant(InvoiceType)});
        if (!v.IsEmptyOrNull() && v.ToInt64() != 0) return v.ToInt64();
    }
    return 0;
}

bool PrintPacketsOfDocuments(QWidget* Parent, int InvoiceType, const QString& Section, const QList<int64_t>& Docs,
                             const TPacketBatchWindows& Windows,
                             const std::function<bool(TGetMultiPrintInvoicesParamsForm&)>& Dialog)
{
    try {
        const TPacketInvoiceTable table = packetInvoiceTable(InvoiceType);
        TAppIniFile* local = AppIniFile();
        TGetMultiPrintInvoicesParamsForm dlg(InvoiceType, Parent);
        const auto readBool = [&](const char* key) {
            return !local || local->ReadString(Section, QString::fromLatin1(key), QStringLiteral("1")) != QLatin1String("0");
        };
        dlg.CheckUseFixedOrgs->setChecked(readBool("printpacket-usefixedorgs"));
        dlg.CheckOpenDoc->setChecked(readBool("printpacket-opendoc"));
        // A stored printer missing from the list leaves the dialog's choice.
        const QString printer = local ? local->ReadString(Section, QStringLiteral("printpacket-printername"), QString()) : QString();
        if (const int i = printer.isEmpty() ? -1 : dlg.EditPrinter->findText(printer); i >= 0) dlg.EditPrinter->setCurrentIndex(i);
        dlg.SetVariantID(local ? local->ReadString(Section, QStringLiteral("printpacket-LastVariant"), QString()).toLongLong() : 0);
        if (!(Dialog ? Dialog(dlg) : dlg.exec() == QDialog::Accepted)) return false;
        const QString printerName = dlg.EditPrinter->currentIndex() <= 0 ? QString() : dlg.EditPrinter->currentText();
        const auto showDoc = [](QWidget* w, int64_t id) {
            IInterfaceID* intf = nullptr;
            if (!SupportsInterfaceID(w, intf)) throw Exception(QStringLiteral("Окно накладной не открывает документы"));
            intf->SetActiveID(id);
        };
        {
            TMyWait wait(QStringLiteral("Идет пакетная печать"));
            wait.SetProgressBounds(0, int(Docs.size()));
            wait.ShowProgress();
            QPointer<QWidget> form;
            const auto newForm = [&] {
                QWidget* w = Windows.Create ? Windows.Create() : nullptr;
                if (!w) throw Exception(QStringLiteral("Окно накладной недоступно"));
                // A child of the main window's work area, as the menu opens it.
                ApplyChildFormStyle(w);
                return w;
            };
            // What is shown, minimized and restored: the frame of a child window.
            const auto frame = [](QWidget* w) { return IsMDIChild(w) ? w->parentWidget() : w; };
            for (int64_t id : Docs) {
                wait.IncProgress();
                int64_t packet = dlg.CheckUseFixedOrgs->isChecked() ? FixedPrintPacketOf(InvoiceType, id) : 0;
                if (packet == 0) packet = dlg.VariantID();
                if (packet != 0) {
                    if (!form) {
                        form = newForm();
                        frame(form)->showMinimized();
                        form->show();
                    }
                    try {
                        showDoc(form, id);
                        Windows.Print(form, printerName, packet);
                    } catch (const std::exception& e) {
                        // The window stays with the document where printing stopped.
                        CreateHintE(QString::fromUtf8(e.what()));
                        frame(form)->showNormal();
                        form = nullptr;
                    }
                    continue;
                }
                if (dlg.CheckOpenDoc->isChecked()) {
                    if (!form) form = newForm();
                    showDoc(form, id);
                    frame(form)->showNormal();
                    form->show();
                    form = nullptr;  // left open for the user
                }
                const QString name =
                    DM()->Statements()
                        .QueryValue(QStringLiteral("select a.name from orgs a join ") + QLatin1String(table.Table) +
                                        QStringLiteral(" b on a.id= b.id_orgs where b.id = :id"),
                                    {Variant(id)})
                        .ToString();
                CreateHintW(QStringLiteral("Не найден параметр пакетной печати для контрагента: \r") + name,
                            QStringLiteral("Пакетная печать"));
            }
            if (form) frame(form)->close();
        }
        if (local) {
            const auto flag = [](QCheckBox* c) { return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
            local->WriteString(Section, QStringLiteral("printpacket-usefixedorgs"), flag(dlg.CheckUseFixedOrgs));
            local->WriteString(Section, QStringLiteral("printpacket-opendoc"), flag(dlg.CheckOpenDoc));
            local->WriteString(Section, QStringLiteral("printpacket-LastVariant"), QString::number(dlg.VariantID()));
            local->WriteString(Section, QStringLiteral("printpacket-printername"), printerName);
        }
        CreateHintI(QStringLiteral("Печать пакетов завершена"));
        return true;
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Печать пакетов документов"));
        return false;
    }
}

// ---------------------------------------------------------------------------

TNewPrihOrdForm::TNewPrihOrdForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("NewPrihOrdForm"));
    setWindowTitle(QStringLiteral("Приходный ордер:"));
    auto* f = new QFormLayout(this);
    EditDate = new QDateEdit(QDate::currentDate(), this);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    EditDate->setCalendarPopup(true);
    EditNomer = new QLineEdit(this);
    EditNomer->setObjectName(QStringLiteral("EditNomer"));
    f->addRow(QStringLiteral("Дата:"), EditDate);
    f->addRow(QStringLiteral("Номер:"), EditNomer);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    f->addRow(bb);
}
