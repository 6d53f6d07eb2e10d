/*
 * Shows a list of barcodes gathered from invoices in a read-only grid and lets the user mark,
 * delete and register them. FList is the in-memory list behind the grid: Refresh fills it, the
 * selection methods change its isselected flag, DeleteRows thins it and RegisterBarcodes passes it
 * to the database code. Operations that run over the whole list detach the grid first and attach
 * it again at the end, so any new operation of that kind has to do the same on every way out. The
 * gathering, digit check, deletion and registration themselves are done by functions that take the
 * list as an argument.
 */
#include "docs_in/gui/CheckBarcodesInInvoicesForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "docs_common/EmptyDateEdit.h"
#include "docs_in/InvoiceBarcodes.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/gui/RefForm.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "settings/Rights.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const char* const kCheckBarcodesInInvoicesFormClass = "TCheckBarcodesInInvoicesForm";

// Pairs of a field name in FList and a UTF-8 column title, in the order the columns appear. The
// isselected flag has no column here, so a marked row can be told only by its colours.
const std::pair<const char*, const char*> kCheckBarcodesInInvoicesFormColumns[] = {
    {"Barcode", "Штрихкод"}, {"name", "Наименование"}, {"name_producer", "Производитель"},
    {"date_doc", "Дата накладной"}, {"number_doc", "Номер накладной"}, {"name_storage", "Склад в накладной"},
    {"name_curr", "Наименование товара в базе"}, {"name_producer_curr", "Производитель в базе"},
};
}  // namespace

TCheckBarcodesInInvoicesForm::TCheckBarcodesInInvoicesForm(QWidget* Parent)
    : QMainWindow(Parent), FList(std::make_unique<TClientDataSet>())
{
    setObjectName(QString::fromLatin1(kCheckBarcodesInInvoicesFormClass));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Зафиксированные в накладных штрихкоды"));
    // Only an answer of 1 counts as yes. RegisterBarcodes calls this through the member, so a
    // caller can replace the question box.
    Confirm = [](const QString& Q) { return GetConfirm(Q) == 1; };
    auto* bar = addToolBar(QStringLiteral("Штрихкоды"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    bar->addAction(QStringLiteral("Открыть/обновить"), this, [this] { Refresh(); })
        ->setObjectName(QStringLiteral("SpButtonRefresh"));
    QAction* reg = bar->addAction(QStringLiteral("Поднять последние штрихкоды в базе"), this, [this] { RegisterBarcodes(); });
    reg->setObjectName(QStringLiteral("ToolButton1"));
    reg->setToolTip(QStringLiteral("Поднять все последние штрихкоды. поступившие в базу, \r\nсохранить их в данном справочнике."));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Начиная с даты:"), central));
    EditDateFrom = new TEmptyDateEdit(central);
    EditDateFrom->setObjectName(QStringLiteral("EditDateFrom"));
    EditDateFrom->SetValue(0);
    top->addWidget(EditDateFrom);
    top->addStretch(1);
    v->addLayout(top);
    Grid = new TznDBGrid(central);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    for (const auto& [field, title] : kCheckBarcodesInInvoicesFormColumns) {
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(field));
        col->Title.Caption = QString::fromUtf8(title);
        // Fields whose name starts with "name" hold long texts and get 200, so name_curr is 200
        // wide while number_doc and Barcode get 100.
        col->SetWidth(QByteArray(field).startsWith("name") ? 200 : 100);
    }
    Grid->ColumnsChanged();
    TAppIniFile* l = AppIniFile();
    Grid->SetShowColumnProperty(QStringLiteral("IsSelected"), QString(), l ? l->ColorSelected() : TColor(0x800000),
                                l ? l->ColorSelectedBG() : TColor(0xC8FFFF), false);
    // Runs for each painted cell, so the colours follow the current isselected value without being
    // stored. The guards come first because the flag can be read only from an open list that has a
    // row.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* f, TCellFont& font, TColor& bg, bool) {
        if (!f || !FList->Active() || FList->IsEmpty()) return;
        if (FList->FieldByName(QStringLiteral("isselected"))->AsInteger() == 1)
            Grid->ShowColumnProperties().GetValue(QStringLiteral("IsSelected"), f, bg, font);
    };
    Grid->OnDblClick = [this](TznDBGrid*) { SelectOne(); };
    v->addWidget(Grid, 1);
    setCentralWidget(central);

    auto* popup = new QMenu(Grid);
    popup->addAction(QStringLiteral("Выделить позицию"), this, [this] { SelectOne(); })->setObjectName(QStringLiteral("NSelectOne"));
    popup->addAction(QStringLiteral("Выделить все"), this, [this] { SelectAll(0); });
    popup->addAction(QStringLiteral("Снять все выделения"), this, [this] { SelectAll(1); });
    popup->addAction(QStringLiteral("Инвертировать выделения"), this, [this] { SelectAll(2); });
    popup->addSeparator();
    popup->addAction(QStringLiteral("Выделить только корректные штрихкоды (состоят только из цифр)"), this,
                     [this] { SelectDigitsOnly(); })
        ->setObjectName(QStringLiteral("N3"));
    popup->addAction(QStringLiteral("Удалить позицию (либо выделенные)"), this, [this] { DeleteRows(); })
        ->setObjectName(QStringLiteral("N2"));
    Grid->SetPopupMenu(popup);
    // The list gets its structure before the grid is attached, so the window opens with an empty
    // but usable list and the menu commands work before the first Refresh.
    CreateInvoiceBarcodesList(*FList);
    Grid->SetDataSet(FList.get());
}

TCheckBarcodesInInvoicesForm::~TCheckBarcodesInInvoicesForm()
{
    // FList is a member and is destroyed right after this body, while Grid is a child widget that
    // QWidget deletes later. Detaching here keeps the grid from holding a pointer to a list that
    // is already gone.
    if (Grid) Grid->SetDataSet(nullptr);
}

// Rebuilds the list from the invoices, starting from the date in EditDateFrom. A failure is shown
// as a hint and does not leave the method, so the grid is attached again on that path too.
void TCheckBarcodesInInvoicesForm::Refresh()
{
    Grid->SetDataSet(nullptr);
    try {
        TMyWaitOpening wait(QStringLiteral("Идет сбор данных"), this, this, true);
        const QString prefix = DM()->Ini() ? DM()->Ini()->PrefixBarCodeGoods() : QString();
        // The callback reports how many rows were read and added, and its result tells the
        // collector whether to go on: false once the user has pressed stop. The press can be
        // noticed only because processEvents lets the wait window handle its input during the
        // loop.
        CollectInvoiceBarcodes(DM()->Statements(), *FList, prefix, EditDateFrom->Value(), [&](int read, int added) {
            wait.SetAdvancedText(QStringLiteral("Найдено: %1, добавлено: %2").arg(read).arg(added));
            QCoreApplication::processEvents();
            return !wait.Stopped();
        });
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    // A failed collection may leave the list closed. An empty one is created then, so that First
    // and the grid have an open data set.
    if (!FList->Active()) CreateInvoiceBarcodesList(*FList);
    FList->First();
    Grid->SetDataSet(FList.get());
}

// Registers the listed barcodes after a confirmation, then collects the list again so it shows the
// state after the changes, and restarts the search in open barcode directories. Without a Confirm
// handler nothing is registered.
void TCheckBarcodesInInvoicesForm::RegisterBarcodes()
{
    if (!Confirm || !Confirm(QStringLiteral("Занести все выявленные штрихкоды в справочник штрихкодов от производителей")))
        return;
    Grid->SetDataSet(nullptr);
    try {
        TMyWaitOpening wait(QStringLiteral("Идут изменения в базе"), this, this, true);
        wait.SetProgressBarMax(FList->RecordCount());
        RegisterInvoiceBarcodes(DM()->Statements(), *FList, [&](int done) {
            wait.SetProgressBarPosition(done);
            QCoreApplication::processEvents();
            return !wait.Stopped();
        });
    } catch (const Exception& e) {
        // The grid is attached before the message, and the early return skips both the completion
        // hint and the Refresh, so the list stays on screen as it was for another try.
        Grid->SetDataSet(FList.get());
        CreateHintE(e.Message());
        return;
    }
    Grid->SetDataSet(FList.get());
    CreateHintI(QStringLiteral("Операция завершена"));
    Refresh();
    // An open directory of producers' barcodes searches again.
    for (QWidget* w : ScreenForms())
        if (w->inherits("Tk5RefProducerBarcodesForm"))
            if (auto* ref = qobject_cast<Tk5RefForm*>(w)) ref->SearchTimerRestart();
}

void TCheckBarcodesInInvoicesForm::SelectOne()
{
    if (!FList->Active() || FList->IsEmpty()) return;
    TField* sel = FList->FieldByName(QStringLiteral("isselected"));
    FList->Edit();
    sel->SetValue(Variant(sel->AsInteger() == 1 ? 0 : 1));
    FList->Post();
    // The colour of the whole row depends on the flag, which has no column of its own, so the full
    // viewport is repainted.
    Grid->viewport()->update();
}

void TCheckBarcodesInInvoicesForm::SelectAll(int Mode)
{
    if (!FList->Active() || FList->IsEmpty()) return;
    // The loop below ends past the last row, so the record number is kept here and restored before
    // the grid comes back.
    const int rec = FList->RecNo();
    Grid->SetDataSet(nullptr);
    {
        TMyWaitOpening wait(QStringLiteral("Идет обработка списка"), this);
        for (FList->First(); !FList->Eof(); FList->Next()) {
            TField* sel = FList->FieldByName(QStringLiteral("isselected"));
            const int v = sel->AsInteger();
            // Mode 0 sets 1 and mode 1 sets 0; any other value inverts, so a flag of 1 becomes 0
            // and anything else becomes 1.
            const int nv = Mode == 0 ? 1 : Mode == 1 ? 0 : (v == 1 ? 0 : 1);
            // Rows that already hold the wanted value are not edited. A null flag is written in
            // any case, so after the loop each row has a definite 0 or 1.
            if (v != nv || sel->IsNull()) {
                FList->Edit();
                sel->SetValue(Variant(nv));
                FList->Post();
            }
        }
    }
    FList->SetRecNo(rec);
    Grid->SetDataSet(FList.get());
}

void TCheckBarcodesInInvoicesForm::SelectDigitsOnly()
{
    if (!FList->Active()) return;
    Grid->SetDataSet(nullptr);
    int n = 0;
    {
        TMyWaitOpening wait(QStringLiteral("Идет проверка списка"), this);
        n = SelectDigitBarcodes(*FList);
    }
    FList->First();
    Grid->SetDataSet(FList.get());
    CreateHint(QStringLiteral("Выделено %1 позицией").arg(n));
}

void TCheckBarcodesInInvoicesForm::DeleteRows()
{
    if (!FList->Active() || FList->IsEmpty()) return;
    Grid->SetDataSet(nullptr);
    int n = 0;
    {
        TMyWaitOpening wait(QStringLiteral("Идет удаление"), this);
        n = DeleteInvoiceBarcodes(*FList);
    }
    Grid->SetDataSet(FList.get());
    CreateHint(QStringLiteral("Удалено %1 позицией").arg(n));
}

// Has to run before the window can be created by its class name. An owner that is not a widget
// turns into a null parent, which gives a top-level window; WA_DeleteOnClose frees it when it is
// closed.
void RegisterCheckBarcodesInInvoicesForm()
{
    RegisterProjectForm(
        QString::fromLatin1(kCheckBarcodesInInvoicesFormClass),
        [](QObject* owner) -> QObject* { return new TCheckBarcodesInInvoicesForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REF:PRODUCERSBARCODES"));
}
