/*
 * Spreads one payment of an organisation over its documents. Open starts a query thread that fills
 * FTable, and LoadFinished turns those rows into FModel. From then on each command or typed amount
 * changes the model first, and ShowRows copies it back into the dataset and the labels. Accept
 * ends the work, either saving to the database itself or leaving the joins to the payment editor.
 * ThisID, IdOrg and the preselected document have to be set before Open, since the query and the
 * fill use them.
 */
#include "club/gui/PayDocForm.h"

#include "club/MoneyCard.h"
#include "club/PayDoc.h"
#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/SmallComponents.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/DBThread.h"
#include "goods/gui/ListThread.h"
#include "gridviews/ShowColumnProperties.h"
#include "gridviews/ZnDBGrid.h"
#include "reports/manager/RepoManager.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
const char* const kPayDocFormClass = "TPayDocForm";

// The grid's columns, in order: field and caption.
const std::pair<const char*, const char*> kPayDocFormColumns[] = {
    {"ID", "ID"},
    {"TYPE_DOC_NAME", "Документ"},
    {"DATE_DOC", "Дата документа"},
    {"NUMBER_DOC", "Номер документа"},
    {"NAME_STORAGE", "Склад"},
    {"SUMMARY_DOC", "Сумма"},
    {"STATUS", "Статус"},
    {"SUMMARY_PAY", "Оплачено"},
    {"SUMMARY_PAY_OTHER", "Оплачено не здесь"},
    {"SUMMARY_THIS", "Оплачено здесь"},
    {"SUMMARY_BALANCE", "Остаток"},
    {"COMMENTS", "Комментарий к документу"},
    {"PAY_DEADLINE", "Срок оплаты"},
};
}  // namespace

// Builds the controls and the default callbacks but loads nothing, so the owner can set the
// payment's fields before calling Open.
TPayDocForm::TPayDocForm(QWidget* Parent) : QDialog(Parent), FModel(new TPayDocModel), FTable(new TClientDataSet)
{
    setObjectName(QString::fromLatin1(kPayDocFormClass));
    setWindowTitle(QStringLiteral("Привязка документов к оплате"));
    // Turns the dialog's result into the codes Accept expects: 1 stays 1, 5 becomes 2, and
    // anything else becomes 0, which stops the accept.
    AskSummary = [](const QString& Q) {
        const int a = GetConfirm(Q, QStringLiteral("Принять как есть"), QStringLiteral("Принять сумму привязок как итоговую"),
                                 QStringLiteral("Отмена"));
        return a == 1 ? 1 : a == 5 ? 2 : 0;
    };
    RunReport = [](TRepoManager& M) { M.Execute(0); };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(bar);
    QAction* open = bar->addAction(QStringLiteral("Открыть/Обновить"), this, [this] { Open(); });
    open->setObjectName(QStringLiteral("SpButtonRefresh"));
    const bool pay = CheckAccessRight(QString::fromLatin1(kRightMoneyPay));
    ActionPayDoc = bar->addAction(QStringLiteral("Оплатить документ/снять оплату"), this, [this] { PayCurrent(); });
    ActionPayAll = bar->addAction(QStringLiteral("Оплатить все документы"), this, [this] { PayAll(1); });
    ActionUnPayAll = bar->addAction(QStringLiteral("Снять оплату со всех документов"), this, [this] { PayAll(-1); });
    for (QAction* a : {ActionPayDoc, ActionPayAll, ActionUnPayAll}) a->setEnabled(pay);
    QAction* save = bar->addAction(QStringLiteral("Сохранить изменения в базе данных"), this, [this] { Accept(false); });
    save->setObjectName(QStringLiteral("SpButtonSave"));
    ActionPrint = bar->addAction(QStringLiteral("Печать"), this, [this] { Print(); });
    ActionPrint->setObjectName(QStringLiteral("SpButtonPrint"));

    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    for (const auto& [field, title] : kPayDocFormColumns) {
        TznColumn* c = Grid->Columns().Add(QString::fromLatin1(field));
        c->Title.Caption = QString::fromUtf8(title);
        const QString f = QString::fromLatin1(field);
        c->ReadOnly = f != QLatin1String("SUMMARY_THIS");
        c->SetWidth(f == QLatin1String("ID") || f == QLatin1String("STATUS") ? 45
                    : f == QLatin1String("TYPE_DOC_NAME") || f == QLatin1String("COMMENTS") ? 170
                    : f == QLatin1String("NAME_STORAGE") ? 120
                                                        : 85);
    }
    Grid->ColumnsChanged();
    // The default popup item: pay or unpay the current document.
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->addAction(ActionPayDoc);
    // Leaves at once when the dataset is closed or empty, as it can be around a reload. A row is
    // bold while its amount differs from SUMMARY_THIS_OLD: 100 before and 150 now gives bold, and
    // going back to 100 removes it.
    Grid->OnGetCellParams = [this](TznDBGrid*, TField* F, TCellFont& Font, TColor& Bg, bool) {
        if (!F || !FTable->Active() || FTable->IsEmpty()) return;
        TCellPaint p(Grid->ShowColumnProperties(), F, Bg, Font);
        if (p.Num("SUMMARY_THIS") != p.Num("SUMMARY_THIS_OLD")) Font.Font.setBold(true);
        if (p.Num("SUMMARY_BALANCE") < 0) p.Apply("DOC_BALANCE");
    };
    TAppIniFile* ini = AppIniFile();
    Grid->SetShowColumnProperty(QStringLiteral("DOC_BALANCE"), QStringLiteral("SUMMARY_BALANCE"), ini ? ini->ColorMinusOstat() : TColor(0x0000FF),
                                ini ? ini->ColorMinusOstatBG() : clNone, false);
    lay->addWidget(Grid, 1);

    auto* sums = new QHBoxLayout;
    auto label = [&](TZNCurrencyLabel*& L, const char* Name, const char* Caption, const char* Hint) {
        auto* c = new QLabel(QString::fromUtf8(Caption), this);
        c->setToolTip(QString::fromUtf8(Hint));
        sums->addWidget(c);
        L = new TZNCurrencyLabel(this);
        L->setObjectName(QString::fromLatin1(Name));
        L->setToolTip(QString::fromUtf8(Hint));
        sums->addWidget(L);
    };
    label(LabSumma, "LabSumma", "Остаток:", "Остаток неоплаченного товара");
    label(LabSummaThis, "LabSummaThis", "Привязано здесь:", "Сумма привязок товаров, договоров, услуг");
    label(LabSummaFull, "LabSummaFull", "Оплата здесь:", "");
    sums->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setToolTip(QStringLiteral("Сохранить изменения и закрыть"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    sums->addWidget(ok);
    sums->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    lay->addLayout(sums);
    resize(1280, 480);
}

TPayDocForm::~TPayDocForm()
{
    // The thread fills FTable, so it is stopped before anything else. The grid is a child widget
    // and dies in the base destructor, after the FTable member is gone, so it has to let go of the
    // dataset here.
    StopDBThread(FThread);
    FTable->AfterPost = nullptr;
    FTable->BeforeInsert = nullptr;
    Grid->SetDataSet(nullptr);
}

void TPayDocForm::SetSummaFull(double Value)
{
    FModel->SummaFull = Currency::FromDouble(Value);
    ShowRows();
}

void TPayDocForm::Open(bool WaitFor)
{
    // A load already running wins: the second call returns at once, even with WaitFor.
    if (FThread) return;
    if (!IsPayIn) {
        CreateHintW(QStringLiteral("Работа с поставщиками еще в разработке. Обратитесь в техподдержку"));
        return;
    }
    if (IdOrg == 0) {
        CreateHintW(QStringLiteral("Не указана организация"));
        return;
    }
    // Declared outside the try so that the handler can free a half-prepared thread; if the
    // constructor itself threw, the pointer is still null and delete does nothing.
    TDBThread* th = nullptr;
    try {
        th = new TDBThread(true, enUIB);
        th->AddSQL(PayDocStatement());
        th->SetParam(QStringLiteral("ID_ORG"), Variant(IdOrg));
        th->SetParam(QStringLiteral("ID_PAY"), Variant(ThisID));
    } catch (const Exception& e) {
        delete th;
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по связям оплаты с документами или услугами"));
        return;
    }
    DisableListControls(this);
    // The handlers left by the previous load come off before the dataset is closed and refilled,
    // since one throws on insert and the other feeds posts to the model. Clearing Rows and Opened
    // makes the commands answer with a warning until new rows arrive.
    FTable->AfterPost = nullptr;
    FTable->BeforeInsert = nullptr;
    Grid->SetDataSet(nullptr);
    FTable->Close();
    FModel->Rows.clear();
    FModel->Opened = false;
    FStartTC = int64_t(GetTickCount64());
    FThread = th;
    StartListThread(this, th, FTable.get(), QStringLiteral("Просмотр данных по привязкам"), kPayDocFormClass, &TPayDocForm::LoadFinished);
    if (WaitFor) {
        // processEvents can run code that destroys this window, so the loop checks a QPointer
        // before touching FThread. It ends once LoadFinished clears FThread, or when the
        // application shuts down.
        QPointer<TPayDocForm> self(this);
        while (self && self->FThread && !QCoreApplication::closingDown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
    }
}

void TPayDocForm::LoadFinished(TDBThread* Th)
{
    FThread = nullptr;
    RestoreListControls(this);
    LogListThreadTime(kPayDocFormClass, FStartTC);
    try {
        if (!Th->ExceptionMessage().isEmpty() && !Th->CheckProgressStopping())
            CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при генерации запроса по связям оплаты с документами или услугами"));
        // A failed or stopped load ends with a closed table and a model that Open has already
        // emptied, so Accept refuses to save.
        if (!Th->ExceptionMessage().isEmpty() || Th->CheckProgressStopping() || !FTable->Active()) {
            FTable->Close();
            ShowRows();
            return;
        }
        for (int i = 0; i < FTable->FieldCount(); ++i) {
            TField* f = FTable->Fields(i);
            // Matches by part of the name, so SUMMARY_DOC, SUMMARY_PAY and SUMMARY_THIS are all
            // covered. In this Delphi-style format the third section is for zero, here a space, so
            // zero amounts look empty.
            if (f->FieldName().toUpper().contains(QLatin1String("SUMMARY"))) f->DisplayFormat = QStringLiteral(",0.00##;; ;");
        }
        if (TField* f = FTable->FindField(QStringLiteral("DATE_DOC"))) f->DisplayFormat = QStringLiteral("dd.mm.yyyy");
        if (TField* f = FTable->FindField(QStringLiteral("PAY_DEADLINE"))) f->DisplayFormat = QStringLiteral("dd.mm.yyyy");
        // The preselected document gets its open amount (both set, or none).
        FModel->Fill(*FTable, ThisDOC != 0 ? ThisTypedoc : 0, ThisTypedoc != 0 ? ThisDOC : 0);
        // Set only after the load: rows come from the query alone, and EAbort cancels an attempt
        // to add one in the grid.
        FTable->BeforeInsert = [](TDataSet&) { throw EAbort(); };
        FTable->AfterPost = [this](TDataSet&) {
            // ShowRows writes the model's values into the same dataset; without the FStoring test
            // a post made there would come back as a typed amount and call ShowRows again.
            if (!FStoring && !FTable->ControlsDisabled()) AmountTyped();
        };
        Grid->SetDataSet(FTable.get());
        ShowRows();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по связям оплат с документами"));
    }
}

int TPayDocForm::CurrentRow() const
{
    if (!FTable->Active() || FTable->IsEmpty()) return -1;
    // Looks the record up by kind and ID together instead of by position, so the model and the
    // dataset need not be in the same order.
    return FModel->IndexOf(FTable->FieldByName(QStringLiteral("TYPE_DOC"))->AsInteger(),
                           FTable->FieldByName(QStringLiteral("ID"))->AsLargeInt());
}

void TPayDocForm::AmountTyped()
{
    const int row = CurrentRow();
    if (row < 0) return;
    TField* f = FTable->FieldByName(QStringLiteral("SUMMARY_THIS"));
    const QString warning = FModel->TypeAmount(size_t(row), f->IsNull() ? Currency() : f->AsCurrency());
    ShowRows();
    if (!warning.isEmpty()) CreateHintW(warning);
}

void TPayDocForm::ShowRows()
{
    if (FTable->Active()) {
        FStoring = true;
        FModel->Store(*FTable);
        FStoring = false;
    }
    LabSumma->SetValue(FModel->Summa.ToDouble());
    LabSummaThis->SetValue(FModel->SummaThis.ToDouble());
    LabSummaFull->SetValue(FModel->SummaFull.ToDouble());
    // Green while the joins' total differs from the payment's amount.
    QPalette p = LabSummaThis->palette();
    if (FModel->NeedsSummaryQuestion()) p.setColor(QPalette::WindowText, QColor(0, 128, 0));
    LabSummaFull->setPalette(p);
}

bool TPayDocForm::ListReady()
{
    if (!FModel->Opened) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FModel->Rows.empty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return false;
    }
    return true;
}

void TPayDocForm::PayCurrent()
{
    if (!ListReady()) return;
    const int row = CurrentRow();
    // With no current record the first row is used. ListReady has ruled out an empty list, so row
    // 0 exists; a raw -1 cast to size_t would index far outside the rows.
    FModel->PayDoc(size_t(row < 0 ? 0 : row), 0);
    FModel->ShowSummary();
    ShowRows();
}

void TPayDocForm::PayAll(int PayType)
{
    if (!ListReady()) return;
    FModel->PayAll(PayType);
    ShowRows();
}

void TPayDocForm::Accept(bool Close)
{
    if (!FModel->Opened) {
        CreateHintE(QStringLiteral("Не открыта таблица!"));
        return;
    }
    // Reset on each attempt, because an earlier one may have left it false. Cancelling the
    // question below returns before anything is saved.
    SaveSummary = true;
    if (FModel->NeedsSummaryQuestion()) {
        const int answer = AskSummary(PayDocSummaryQuestion());
        if (answer == 0) return;
        SaveSummary = answer == 1;
    }
    // In this mode Close makes no difference: the dialog closes with the joins still in the model,
    // and OnSaved is not called.
    if (OwnedByEditor) {
        accept();  // the editor saves the joins with the payment
        return;
    }
    try {
        TMyWait wait(QStringLiteral("Идет сохранение изменений"), this);
        FTable->DisableControls();
        // Controls come back on even when SaveChanges throws. While they are off AfterPost ignores
        // posts, so saving cannot be mistaken for typing.
        const auto enable = qScopeGuard([this] { FTable->EnableControls(); });
        FModel->SaveChanges(DM()->Statements(), ThisID, SaveSummary, nullptr);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    if (FTable->Active()) FTable->First();
    ShowRows();
    if (OnSaved) OnSaved();
    if (Close)
        accept();
    else
        Open();
}

void TPayDocForm::Print()
{
    if (!FTable->Active()) {
        CreateHintW(QStringLiteral("Данные не открыты"));
        return;
    }
    // The report gets the live dataset, so it shows amounts changed on screen but not yet saved.
    // The manager is a local, so RunReport has to finish with it before returning.
    TRepoManager m(this);
    m.GroupName = QStringLiteral("ПривязкаНакладныхКОплате");
    m.DataSet = FTable.get();
    m.SetVariable(QStringLiteral("ID_ORG"), Variant(IdOrg));
    RunReport(m);
}
