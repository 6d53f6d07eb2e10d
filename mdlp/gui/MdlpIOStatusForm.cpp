/*
 * Shows the exchange records of one invoice mark and opens the document behind a record. OpenList
 * detaches the grid, hands the window's dataset to a worker thread and returns at once; the thread
 * fills the rows and then reads the invoice data. Its end calls finish, which sets the labels,
 * binds the grid again and clears the thread pointer. That pointer doubles as the "list is
 * running" flag, so one run at a time uses the dataset. The mark and the direction must be set
 * before OpenList, which copies them into the thread.
 */
#include "mdlp/gui/MdlpIOStatusForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"
#include "db/SqlTextUtils.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/gui/MdlpJournalForms.h"
#include "mdlp/gui/MdlpServerDocForms.h"

#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Fallback database for windows whose own DB is not set; the pointer is only kept, not owned.
TFbDatabase* g_mdlpIOStatusFormDb = nullptr;

// The order here is the order on screen. DOC_TYPE_NAME is not selected by the query: OpenList adds
// it as a calculated field, and a column without its field is skipped.
const TMdlpGridCol kMdlpIOStatusFormCols[] = {{"ID", "ID"},
                              {"IO_TYPE_NAME", "Вход./исход."},
                              {"DOCUMENT_ID", "Документ в МДЛП|ID"},
                              {"DOCUMENT_DT", "Документ в МДЛП|Дата/вр."},
                              {"REQUEST_ID", "ID запроса"},
                              {"OPER_DT", "Документ в МДЛП|Дата/вр. операции"},
                              {"DOC_TYPE", "Тип документа|КОД"},
                              {"DOC_TYPE_NAME", "Тип документа| Расшифровка"},
                              {"OPER_TEXT", "Комментарий"},
                              {"OPER_RESULT_NAME", "Результат|Расшифровка"},
                              {"OPER_RESULT_TEXT", "Результат|Комментарий"},
                              {"OPER_RESULT_DT", "Результат|Дата/вр."},
                              {"REGDT", "Дата/вр."}};

}  // namespace

void SetMdlpIOStatusSource(TFbDatabase* DB) { g_mdlpIOStatusFormDb = DB; }

// ---------------------------------------------------------------- the thread

TIOStatusThread::TIOStatusThread() : TDBThread(true, enUIB) {}

void TIOStatusThread::Execute()
{
    TDBThread::Execute();
    // Cleared before any early return, so a failed or stopped run reports Found as false instead
    // of an older invoice.
    Info = TMdlpIOMarkInfo();
    // The invoice is looked up only after the list itself has opened and nobody has asked the
    // thread to stop.
    if (!ReturnData() || !ReturnData()->Active() || Terminated()) return;
    // The base run may have left no active transaction, and the second query needs one.
    if (!Transaction()->Active()) Transaction()->StartTransaction();
    TFbQuery q(nullptr, Transaction());
    q.SetSQL(MdlpIOStatusInvoiceSQL(FISOut));
    q.SetParamByName(QStringLiteral("id"), Variant(FID));
    q.ExecQuery();
    if (!q.Eof()) {
        Info.Found = true;
        Info.SGTIN = q.FieldByName(QStringLiteral("sgtin")).ToString();
        Info.SSCC = q.FieldByName(QStringLiteral("boxnumber")).ToString();
        Info.NumberDoc = q.FieldByName(QStringLiteral("number_doc")).ToString();
        const Variant d = q.FieldByName(QStringLiteral("date_doc"));
        // A NULL date becomes 0 rather than being converted.
        Info.DateDoc = d.IsNull() ? 0 : d.ToDouble();
        Info.NameStorage = q.FieldByName(QStringLiteral("name_storage")).ToString();
        Info.NameOrg = q.FieldByName(QStringLiteral("name_org")).ToString();
    }
    q.Close();
}

// ---------------------------------------------------------------- the window

TShowIOStatusForm::TShowIOStatusForm(QWidget* Parent) : QWidget(Parent), FCDS(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("TShowIOStatusForm"));
    setWindowTitle(QStringLiteral("Обмен документами с МДЛП:"));
    // Closing deletes the window, so a pointer returned by ShowMDLPIOStatus is valid only until
    // then.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 480);
    auto* l = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    LabInvoice = new QLabel(this);
    LabInvoice->setObjectName(QStringLiteral("LabInvoice"));
    LabMark = new QLabel(this);
    LabMark->setObjectName(QStringLiteral("LabMark"));
    for (QLabel* lab : {LabInvoice, LabMark}) lab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addRow(QStringLiteral("накладная:"), LabInvoice);
    head->addRow(QStringLiteral("марка:"), LabMark);
    l->addLayout(head);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    l->addWidget(Grid, 1);
    auto* popup = new QMenu(Grid);
    NMDLPOpenDoc = popup->addAction(QStringLiteral("Открыть документ"), this, [this] { OpenDocument(false); });
    NMDLPOpenDoc->setObjectName(QStringLiteral("NMDLPOpenDoc"));
    NMDLPOpenOriginalDoc = popup->addAction(QStringLiteral("Открыть документ прямо на сервере"), this, [this] { OpenDocument(true); });
    NMDLPOpenOriginalDoc->setObjectName(QStringLiteral("NMDLPOpenOriginalDoc"));
    popup->setDefaultAction(NMDLPOpenDoc);
    Grid->SetPopupMenu(popup);
    // A double click runs the menu's default item, which is the journal variant set just above.
    Grid->OnDblClick = [](TznDBGrid* G) { G->ClickDefaultPopup(); };
    new TznFormSaver(this);
}

TShowIOStatusForm::~TShowIOStatusForm()
{
    if (FThread) {
        // The order matters: the callback is removed first, so finish cannot run on a window being
        // destroyed, and then the thread is stopped and awaited, because it fills FCDS.
        FThread->OnTerminate = nullptr;
        FThread->Terminate();
        FThread->wait();
    }
    // FCDS is a member and is destroyed before the child widgets, so the grid must let go of it
    // here.
    Grid->SetDataSet(nullptr);
}

TFbDatabase* TShowIOStatusForm::database() const
{
    // The window's own database comes first, then the one set for the program, then the data
    // module's; the result may be null.
    if (DB) return DB;
    if (g_mdlpIOStatusFormDb) return g_mdlpIOStatusFormDb;
    return DM() ? DM()->GetFibDB() : nullptr;
}

void TShowIOStatusForm::OpenList()
{
    // A call during a run is ignored, not queued.
    if (FThread) return;
    TIOStatusThread* th = nullptr;
    try {
        th = new TIOStatusThread;
        SetControlsEnabled(this, 2, false);
        // The grid is detached before the dataset is closed and filled by another thread; finish
        // attaches it again.
        Grid->SetDataSet(nullptr);
        FCDS->Close();
        th->SetReturnData(FCDS.get());
        th->SetWaitForm(new TMyWaitOpening(QStringLiteral("Идет сбор данных по движению документов"), this, this, true));
        th->FreeWaitForm = true;
        th->FISOut = FIsOut;
        th->FID = FID_MARK;
        th->AddSQL(MdlpIOStatusSQL(FIsOut));
        th->SetParam(QStringLiteral("id"), Variant(FID_MARK));
        th->AddField(QStringLiteral("DOC_TYPE_NAME"), ftString, 100, fkCalculated);
        if (AppFlagExists(QStringLiteral("DEBUG"))) th->SaveSQLToFile(QStringLiteral("TShowIOStatusForm"));
        th->OnTerminate = [this](TDBThread* t) { finish(static_cast<TIOStatusThread*>(t)); };
        // Computes the type's name from its code for each row; a missing DOC_TYPE field gives an
        // empty name.
        FCDS->OnCalcFields = [](TDataSet& D) {
            TField* t = D.FindField(QStringLiteral("DOC_TYPE"));
            if (TField* n = D.FindField(QStringLiteral("DOC_TYPE_NAME")))
                n->SetAsString(t ? MdlpIODocTypeName(t->AsString().trimmed()) : QString());
        };
        // Set before Start, so ListRunning is already true when the thread begins.
        FThread = th;
        th->Start();
    } catch (const Exception& E) {
        // The thread is deleted here because OnTerminate will not hand it to finish after a failed
        // start.
        FThread = nullptr;
        delete th;
        SetControlsEnabled(this, 4, false);
        CreateHintE(E.Message(), QStringLiteral("Ошибка при открытии реестра входящих документов МДЛП"));
    }
}

void TShowIOStatusForm::finish(TIOStatusThread* Th)
{
    // Cleared first, so OnListDone may start the next list.
    FThread = nullptr;
    SetControlsEnabled(this, 4, false);
    try {
        MdlpLogListTime(QStringLiteral("TShowIOStatusForm"), Th->StartTickCount);
        // After an error the dataset is closed, so no partly loaded rows are shown.
        if (!Th->ExceptionMessage().isEmpty()) FCDS->Close();
        if (FCDS->Active()) {
            for (const char* f : {"oper_text", "oper_result_text"})
                if (TField* m = FCDS->FindField(QLatin1String(f))) m->OnGetText = &TClassMemoTExt::TableMemoFieldNoCRGetText;
            LabMark->setText(MdlpIOMarkCaption(Th->Info));
            LabInvoice->setText(Th->Info.Found ? MdlpIOInvoiceCaption(Th->Info, FIsOut) : QString());
        }
        MdlpAttachGrid(Grid, FCDS.get(), kMdlpIOStatusFormCols);
        if (FCDS->Active() && isVisible()) Grid->setFocus();
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка вывода марок во входящих документах"));
    }
    // Called after the try block, so it also follows a failed run.
    if (OnListDone) OnListDone();
}

void TShowIOStatusForm::OpenDocument(bool Original)
{
    if (!FCDS->Active()) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (FCDS->IsEmpty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return;
    }
    const QString docID = FCDS->FieldByName(QStringLiteral("document_id"))->AsString().trimmed();
    if (docID.isEmpty()) {
        CreateHintW(QStringLiteral("Нет последнего документа"));
        return;
    }
    try {
        // The journal is chosen by the record's own direction, not by FIsOut, which tells only
        // which kind of invoice the mark belongs to.
        const bool outDoc = FCDS->FieldByName(QStringLiteral("io_type"))->AsInteger() != 0;
        if (!Original) {
            if (outDoc)
                ShowMDLPOutcomeDoc(0, false, docID);
            else
                ShowMDLPIncomeDoc(0, false, docID);
            return;
        }
        // The mark's id field is named after the invoice direction. The service windows need a
        // definite organisation, found through this mark, whereas the journals above are opened
        // with 0 for any.
        const int64_t mark = FCDS->FieldByName(FIsOut ? QStringLiteral("id_out_invoices_marks") : QStringLiteral("id_in_invoices_marks"))
                                 ->AsLargeInt();
        const int64_t org = MdlpIOStatusOrg(database(), FIsOut, mark);
        if (outDoc)
            ShowMDLPOutcomeOriginalDoc(org, false, docID);
        else
            ShowMDLPIncomeOriginalDoc(org, false, docID);
    } catch (const Exception& E) {
        CreateHintE(E.Message());
    }
}

TShowIOStatusForm* ShowMDLPIOStatus(bool IsOut, bool NewWindow, int64_t ID_MARK)
{
    TShowIOStatusForm* f = NewWindow ? nullptr : FindFormByClass<TShowIOStatusForm>(nullptr, true);
    if (!f) f = ShowChildForm<TShowIOStatusForm>();
    f->show();
    f->raise();
    // Both values must be in place before OpenList, which builds the query from them.
    f->FID_MARK = ID_MARK;
    f->FIsOut = IsOut;
    f->OpenList();
    return f;
}

void RegisterMdlpIOStatusForm()
{
    // The factory makes a window without a parent; its delete-on-close attribute frees it.
    RegisterProjectForm(QStringLiteral("TShowIOStatusForm"), [](QObject*) -> QObject* { return new TShowIOStatusForm(); },
                        QStringLiteral("МАРКИРОВКА:МДЛП"));
}
