/*
 * Shows a document's payments or a payment's documents in a grid with two totals beneath, read by
 * a background query. SetRow stores which row is meant, Open picks the statement by FPayments and
 * starts the thread, and LoadFinished attaches the result and calls ShowSummary. FThread marks a
 * running load: Open called meanwhile just raises NeedNewRefresh, and LoadFinished then starts
 * another load. The two functions at the end keep one window per kind in guarded pointers.
 */
#include "club/gui/SeeOplatForms.h"

#include "club/MoneyCardLists.h"
#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/GraphicsUtils.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ZnDBGrid.h"
#include "core/Parsers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// QPointer turns null by itself when its window is destroyed, so a window closed by the user
// leaves no stale address and the next request with Create builds a fresh one.
QPointer<TSeeOplatListForm> g_forNakl;
QPointer<TSeeOplatListForm> g_naklads;
const char* ClassOf(bool Payments) { return Payments ? "TSeeOplatForNaklForm" : "TSeeOplatNakladForm"; }
QString Money(double V) { return FormatFloat(QStringLiteral(",0.00"), V); }
}  // namespace

TSeeOplatListForm::TSeeOplatListForm(bool PaymentsOfDocument, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint), FPayments(PaymentsOfDocument), FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(ClassOf(FPayments)));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(FPayments ? QStringLiteral("Список оплат к документу") : QStringLiteral("Список оплаченных документов"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Сумма документа:"), this));
    LabSummaryDoc = new QLabel(this);
    top->addWidget(LabSummaryDoc);
    top->addStretch(1);
    lay->addLayout(top);
    Grid = new TznDBGrid(this);
    Grid->SetReadOnly(true);
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* F, TCellFont& Font, TColor&, bool) {
        if (F && F->FieldName().toUpper() == QLatin1String("SUMMARY_PAY")) Font.Font.setBold(true);
        if (RowMarked()) {
            Font.Color = 0x0000FF;  // red
            Font.Font.setBold(true);
        }
    };
    lay->addWidget(Grid, 1);
    auto* sums = new QHBoxLayout;
    sums->addWidget(new QLabel(FPayments ? QStringLiteral("Оплачено по документу:") : QStringLiteral("Оплачено:"), this));
    LabPay = new QLabel(this);
    sums->addWidget(LabPay);
    sums->addWidget(new QLabel(FPayments ? QStringLiteral("Всего по оплатам:") : QStringLiteral("Сумма документов:"), this));
    LabAll = new QLabel(this);
    sums->addWidget(LabAll);
    sums->addStretch(1);
    lay->addLayout(sums);
    resize(700, 300);
}

TSeeOplatListForm::~TSeeOplatListForm()
{
    // The thread fills FTable, so the load must end before the table goes. FTable is a member and
    // is destroyed before the base class deletes the child Grid, so the grid has to let go of it
    // here.
    StopDBThread(FThread);
    Grid->SetDataSet(nullptr);
}

void TSeeOplatListForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Stores the row and shows its amount without reading anything. A call during a load does not
// change the parameter already given to the thread, so Open must follow to get the new row loaded.
void TSeeOplatListForm::SetRow(int64_t Org, int64_t Id, int Kind, double Summary)
{
    FOrg = Org;
    FId = Id;
    FKind = Kind;
    LabSummaryDoc->setText(Money(Summary));
}

bool TSeeOplatListForm::RowMarked() const
{
    if (!FTable->Active() || FTable->IsEmpty()) return false;
    TField* org = FTable->FindField(QStringLiteral("ID_ORGS"));
    // With FOrg 5 a row of counterparty 8 is marked; a row of 5, or one with no counterparty, goes
    // on to the contract test. FOrg 0 switches this comparison off.
    if (FOrg != 0 && org && !org->IsNull() && org->AsLargeInt() != FOrg) return true;
    TField* covered = FTable->FindField(QStringLiteral("ID_OUT_ORGS_CONTRACTS"));
    return covered && !covered->IsNull();
}

void TSeeOplatListForm::Open()
{
    if (FThread) {
        // Three calls during one load still give a single further load, and it uses the ID and
        // kind stored last.
        NeedNewRefresh = true;
        return;
    }
    TDBThread* th = nullptr;
    try {
        th = new TDBThread(true, enUIB);
        th->AddSQL(FPayments ? PaymentsOfDocumentStatement(FKind) : DocumentsOfPaymentStatement(FKind));
        th->SetParam(QStringLiteral("ID"), Variant(FId));
    } catch (const Exception& e) {
        // The thread has not been started yet, so it is still owned here. The table is untouched
        // and the former list stays on screen.
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по оплатам к данному документу"));
        return;
    }
    ++FLoads;
    Grid->SetDataSet(nullptr);
    FTable->Close();
    DisableListControls(this);
    FStartTC = int64_t(GetTickCount64());
    FThread = th;
    StartListThread(this, th, FTable.get(),
                    FPayments ? QStringLiteral("Просмотр оплат к документу") : QStringLiteral("Просмотр оплачиваемых документов"),
                    ClassOf(FPayments), &TSeeOplatListForm::LoadFinished);
}

void TSeeOplatListForm::LoadFinished(TDBThread* Th)
{
    // Cleared first, because Open at the end would otherwise see a running load and just raise the
    // flag again.
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(ClassOf(FPayments), FStartTC);
    try {
        if (!Th->ExceptionMessage().isEmpty())
            CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при завершении запроса по оплатам для документа"));
        if (FTable->Active()) {
            for (int i = 0; i < FTable->FieldCount(); ++i)
                if (FTable->Fields(i)->FieldName().toUpper().contains(QLatin1String("SUMMARY")))
                    FTable->Fields(i)->DisplayFormat = QStringLiteral(",0.00##;; ;");
            Grid->SetDataSet(FTable.get());
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по оплатам для документа"));
    }
    ShowSummary();
    if (NeedNewRefresh) {
        // Lowered before Open, or the next LoadFinished would start yet another load, and so on
        // without end.
        NeedNewRefresh = false;
        Open();
    }
}

void TSeeOplatListForm::ShowSummary()
{
    double pay = 0, all = 0;
    if (FTable->Active()) {
        // The cloned cursor walks the records without moving the grid's current row. Empty amounts
        // are skipped: SUMMARY_PAY of 100, null and 50 gives 150. With the table closed both
        // totals show zero.
        TClientDataSet c;
        c.CloneCursor(FTable.get(), true);
        for (c.First(); !c.Eof(); c.Next()) {
            TField* p = c.FindField(QStringLiteral("SUMMARY_PAY"));
            TField* a = c.FindField(QStringLiteral("SUMMARY_ALL"));
            if (p && !p->IsNull()) pay += p->AsCurrency().ToDouble();
            if (a && !a->IsNull()) all += a->AsCurrency().ToDouble();
        }
    }
    LabPay->setText(Money(pay));
    LabAll->setText(Money(all));
}

// With Create false this is a plain query: it returns the open window or null, and builds and
// shows nothing.
TSeeOplatListForm* SeeOplatForNaklForm(bool Create)
{
    if (!g_forNakl && Create) g_forNakl = new TSeeOplatListForm(true);
    if (g_forNakl && Create) g_forNakl->show();
    return g_forNakl.data();
}

TSeeOplatListForm* SeeOplatNakladForm(bool Create)
{
    if (!g_naklads && Create) g_naklads = new TSeeOplatListForm(false);
    if (g_naklads && Create) g_naklads->show();
    return g_naklads.data();
}
