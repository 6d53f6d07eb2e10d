// Marks of the incoming invoice window: a scanned mark placed by the
// headless decision, "Из буфера", "Из поздних..", and the state-service
// commands ("ГИС ?", "МДЛП обмен", "-> в ЕГАИС").
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InInvoiceGisMTCheck.h"
#include "docs_in/InInvoiceMarkScan.h"
#include "docs_in/gui/InInvoiceForm.h"

#include "core/ClientDataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/ShellUtils.h"
#include "db/FbClient.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "datamodule/DocReasons.h"
#include "datamodule/LookupSql.h"
#include "marking/EgaisDocParams.h"
#include "marking/EgaisOutgoing.h"
#include "marking/GisMTCash.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"
#include "marking/marks/LaterMarks.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpOutDocs.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QToolBar>

namespace {
// The window's prompt (scripted in tests) and sounds.
class TFormMarksEnv : public TRowMarksEnv {
public:
    // Both arguments reach back to the form instead of copying its present state: the prompt is
    // asked for at each use and the sound hook is read through a pointer, so either may be
    // replaced later. The hook must outlive this object.
    TFormMarksEnv(std::function<IInInvoicePrompt*()> Prompt, std::function<void(const QString&)>* Sound)
        : FPrompt(std::move(Prompt)), FSound(Sound)
    {
    }
    void Sound(const QString& Event) override
    {
        // The form's hook takes over when set; otherwise the workstation settings play the sound,
        // and without them there is silence.
        if (*FSound) (*FSound)(Event);
        else if (TAppIniFile* ini = AppIniFile()) ini->PlaySound(Event);
    }
    bool Confirm(const QString& Text) override
    {
        IInInvoicePrompt* p = FPrompt();
        // With no prompt to ask, the answer is no.
        return p && p->Confirm(Text);
    }
    void Warning(const QString& Text, const QString& Header, int) override
    {
        // Without a prompt the message is dropped and the scan goes on.
        if (IInInvoicePrompt* p = FPrompt()) p->Alert(Text, Header, mtWarning);
    }
    void Inform(const QString& Text, const QString& Header, int) override
    {
        if (IInInvoicePrompt* p = FPrompt()) p->Alert(Text, Header, mtInformation);
    }
    bool AllowCleanSGTIN(const QString& Code) override
    {
        // Without a data module there is no setting to forbid the code, so it is let through.
        return !DM() || TDMLookups(DM()).CheckScanCodeBlockInputCleanSGTIN(Code, true);
    }
    // No status check is asked for in this window, and MarkStatus therefore has a fixed answer.
    bool NeedStatusCheck() override { return false; }
    int MarkStatus(const QString&, int, int64_t) override { return 0; }

private:
    std::function<IInInvoicePrompt*()> FPrompt;
    std::function<void(const QString&)>* FSound;
};
}  // namespace

// Gives the form's one scanner, made on first use. Code that only needs to reset it tests
// m_markScan directly, so as not to create a scanner just for that.
TInInvoiceMarkScanner& TInInvoiceForm::MarkScanner()
{
    if (!m_markScan) {
        // The environment is made first, since the scanner is built on it and on the document;
        // both have to live as long as the scanner does.
        m_markEnv = std::make_unique<TFormMarksEnv>([this] { return m_prompt; }, &PlayMarkSound);
        m_markScan = std::make_unique<TInInvoiceMarkScanner>(*m_doc, *m_markEnv);
        m_markScan->MarkAdded = [this] {
            SetDocIsChanged(true);
            if (GetAutoShowSumma()) ShowSummary();
        };
    }
    // Read anew on each call, so a changed setting works without reopening the window. Without
    // settings it is off.
    m_markScan->BufferOnlyIsMarking = m_ini && m_ini->MDLPImportFromBufferOnlyIsMarking();
    return *m_markScan;
}

void TInInvoiceForm::buildMarkCommands(QToolBar* Bar)
{
    QAction* marks = addAction(Bar, QStringLiteral("ActionMarks"), QStringLiteral("Марки"));
    marks->setToolTip(QStringLiteral("Список марок текущей позиции"));
    connect(marks, &QAction::triggered, this, [this] { ActionMarksExecute(); });
    connect(addAction(Bar, QStringLiteral("ActionMarksFromBuf"), QStringLiteral("Из буфера")), &QAction::triggered, this,
            [this] { ActionMarksFromBufExecute(); });
    QAction* later = addAction(Bar, QStringLiteral("ActionLoadMarksFromLaterInvoices"), QStringLiteral("Из поздних.."));
    later->setToolTip(QStringLiteral("Копировать марки из более поздних накладных"));
    connect(later, &QAction::triggered, this, [this] { ActionLoadMarksFromLaterInvoicesExecute(); });
    QAction* gis = addAction(Bar, QStringLiteral("ActionGisMTCheck"), QStringLiteral("ГИС ?"));
    gis->setToolTip(QStringLiteral("Запрос статуса марок в ГИС МТ"));
    connect(gis, &QAction::triggered, this, [this] { ActionGisMTCheckExecute(); });
    connect(addAction(Bar, QStringLiteral("ActionMDLP"), QStringLiteral("МДЛП обмен")), &QAction::triggered, this,
            [this] { ActionMDLPExecute(); });
    // Offered where the shop watches alcohol (an EGAIS goods filter is set).
    QAction* egais = addAction(Bar, QStringLiteral("ActionEGAIS"), QStringLiteral("-> в ЕГАИС"));
    egais->setToolTip(QStringLiteral("Отправить данные в ЕГАИС"));
    // Either of the two filters is enough. The action is hidden, not left out, so it still exists
    // under its name.
    egais->setVisible(m_ini && (!m_ini->FilterNNEgais().isEmpty() || !m_ini->FilterNNEgaisBeer().isEmpty()));
    connect(egais, &QAction::triggered, this, [this] { ActionEGAISExecute(); });
}

// Copies marks from later invoices into the rows of this one. The search and the placing are done
// by LoadLaterMarksIntoInvoice; the form supplies the questions, the messages, the wait window and
// the way to append a mark.
void TInInvoiceForm::ActionLoadMarksFromLaterInvoicesExecute()
{
    TClientDataSet& rows = m_doc->TaThis;
    if (!rows.Active()) {
        alert(QStringLiteral("Накладная не открыта"), QStringLiteral(" "), mtWarning);
        return;
    }
    // A row still being edited is posted first, so that the loader works on its final values.
    if (rows.State() == dsEdit || rows.State() == dsInsert) m_doc->PostRow();
    TLaterMarksUi ui;
    ui.Confirm = [this](const QString& Question) { return m_prompt && m_prompt->Confirm(Question); };
    ui.Alert = [this](TMsgDlgType Kind, const QString& Text) { alert(Text, QStringLiteral(" "), Kind); };
    ui.MakeWait = [this](const QString& Text, bool CanStop) { return new TMyWait(Text, nullptr, this, CanStop); };
    TFbDatabase* db = m_doc->Database();
    // Gets its value only when the load returns, so after an exception it is still 0 and the
    // invoice is not marked as changed.
    int changed = 0;
    guarded(QStringLiteral(" "), [&] {
        changed = LoadLaterMarksIntoInvoice(
            rows, m_doc->CDSMarks, [this] { MarksAppendMark(); },
            [db](TFoundMarksBuffer& Buffer, const TStopAsked& Stop, int64_t Key, int64_t RowID) {
                return LoadMarksFromLaterInvoicesForInRow(db, nullptr, Buffer, Stop, Key, RowID);
            },
            ui);
    });
    if (changed > 0) {
        // The marks were changed without the scanner, so whatever it remembers of them has to be
        // dropped.
        if (m_markScan) m_markScan->Invalidate();
        SetDocIsChanged(true);
        ShowSummary();
    }
}

// Sends the barcode act for a saved invoice. The sending is given only the id, so an unsaved or
// changed document is turned away first.
void TInInvoiceForm::ActionEGAISExecute()
{
    const QString caption = QStringLiteral("Ошибка при передаче акта фиксации штрихкодов на балансе организации");
    if (m_doc->FActiveID == 0 || !m_doc->TaThis.Active() || DocIsChanged()) {
        alert(QStringLiteral("Необходимо сначала сохранить документ"), QStringLiteral(" "), mtWarning);
        return;
    }
    const int64_t id = m_doc->FActiveID;
    // What an incoming invoice has registered in EGAIS is kept under its own id.
    bool registered = false;
    guarded(caption, [&] {
        registered = !LkValue(m_doc->Database(), nullptr, QStringLiteral("select id from in_invoices_egais where id = :id"),
                              {{QStringLiteral("id"), Variant(id)}})
                          .IsNull();
    });
    if (registered) {
        // Answer 1 goes on with the sending and 5 shows the registered data. After 5 the command
        // ends as well, because only 1 passes the next test. Without a dialog the answer is 2, so
        // a second registration is not started unasked.
        const int answer = AskWithExtra ? AskWithExtra(QStringLiteral("По данной накладной уже зарегистрированы документы в ЕГАИС!\r\n"
                                                                      "Вы уверены, что надо сформировать документ заново?"),
                                                       QStringLiteral("Показать данные в ЕГАИС"))
                                        : 2;
        if (answer == 5) ShowEgaisData();
        if (answer != 1) return;
    }
    // The invoice's own reason text is preferred; if it is blank, the caption of the selected
    // document reason is used.
    QString comment = m_doc->Header.InfoReason.trimmed();
    if (comment.isEmpty()) comment = EditDocReason->currentText();
    if (!m_prompt || !m_prompt->Confirm(QStringLiteral("Вы хотите отправить в ЕГАИС \"Акт фиксации штрихкодов на балансе организации (3.8)\"\r\n"
                                                       "с комментарием: \"") + comment + QStringLiteral("\"?")))
        return;
    try {
        if (SendActFixBarcode) SendActFixBarcode(id);
        else SendEgaisActFixBarcode(id);
    } catch (const Exception& e) {
        // Both handlers return, so the notice of completion below appears only when the sending
        // raised nothing.
        alert(e.Message(), caption, mtError);
        return;
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), caption, mtError);
        return;
    }
    alert(QStringLiteral("Операция завершена. Результат регистрации документа смотрите в журнале отправленных в ЕГАИС документов"),
          QStringLiteral(" "), mtInformation);
}

void TInInvoiceForm::ShowEgaisData()
{
    if (m_doc->FActiveID == 0) return;
    // One window per form is reused: later calls find it among the children and just load the
    // current invoice into it. The invoice type is set once, when the window is made.
    auto* f = findChild<TShowEgaisDocParamsForm*>();
    if (!f) {
        f = new TShowEgaisDocParamsForm(this);
        f->InvoiceType = itIncoming;
    }
    guarded(QStringLiteral(" "), [&] { f->SetID_INVOICE(m_doc->FActiveID); });
    f->show();
    f->raise();
}

// Places marks from the scanner's buffer on the rows of the invoice. The search itself belongs to
// the scanner; here are the checks, the progress and the result.
void TInInvoiceForm::ActionMarksFromBufExecute()
{
    TDataSet& ds = m_doc->TaThis;
    if (!ds.Active()) {
        alert(QStringLiteral("Таблица не открыта!\r\nРедактирование марок невозможно."), QStringLiteral(" "), mtWarning);
        return;
    }
    if (ds.IsEmpty()) {
        alert(QStringLiteral("Таблица пуста!\r\nРедактирование марок невозможно."), QStringLiteral(" "), mtWarning);
        return;
    }
    int added = 0;
    {
        // The wait window lives only in this block, so it is gone before the messages about the
        // result.
        TMyWaitOpening wait(QStringLiteral("Идет поиск марок в буфере"), this, this, false);
        wait.SetProgressBarMax(ds.RecordCount());
        wait.ShowProgress();
        QString error;
        added = MarkScanner().MarksFromBuffer(
            [&](int Row) {
                wait.SetProgressBarPosition(Row);
                // Lets the progress be painted while holding back clicks and keys, so that no
                // other command can start in the middle of the search.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                return true;
            },
            &error);
        if (!error.isEmpty()) alert(error, QStringLiteral("Поиск марок из буфера"), mtError);
    }
    if (!added) {
        alert(QStringLiteral("Марок для вставки не найдено"), QStringLiteral("Поиск марок из буфера"), mtWarning);
        return;
    }
    SetDocIsChanged(true);
    ShowSummary();
    alert(QStringLiteral("Расставлено марок: ") + QString::number(added), QStringLiteral(" "), mtInformation);
}

// ---- the state services

void TInInvoiceForm::ActionGisMTCheckExecute()
{
    const QString caption = QStringLiteral("Проверка марок в ГИС МТ");
    TLogFile log(QStringLiteral("Invoice_GisMTCheck"), int64_t(10000000));
    TMyWaitOpening wait(caption, this, this, true);
    TClientDataSet& marks = m_doc->CDSMarks;
    if (!marks.Active() || marks.IsEmpty()) {
        alert(QStringLiteral("Нет марок в накладной"), caption, mtWarning);
        return;
    }
    TGisMTCheckHost host = TGisMTCheckHost::Program();
    // Besides answering whether to stop, each call lets the windows repaint during the long check.
    host.Stopped = [&wait] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return wait.Stopped();
    };
    host.WaitText = [&wait](const QString& T) { wait.SetAdvancedText(T); };
    host.Log = [&log](const QString& L) { log.AddStr(L); };
    TDataSet& rows = m_doc->TaThis;
    // Looking up a row moves the cursor of the rows table, so the position is saved and restored
    // around it. An unknown row gives an empty name.
    host.RowName = [&rows](int Primary) {
        const TBookmark at = rows.GetBookmark();
        QString name;
        if (rows.Locate(QStringLiteral("IDPRIMARY"), Variant(Primary)))
            name = rows.FieldByName(QStringLiteral("NAME"))->AsString();
        rows.GotoBookmark(at);
        return name;
    };
    TGisMTCheckResult r;
    // The check may move the cursor of the marks table. The user's place is put back after success
    // and after an error, each time only if the bookmark is still valid.
    const TBookmark at = marks.GetBookmark();
    try {
        TGisMTWaitScope scope(&wait);
        r = CheckMarksGisMT(marks, m_doc->Header.IDStorage, host);
    } catch (const Exception& e) {
        // The marks of the batches finished before keep their results.
        if (marks.BookmarkValid(at)) marks.GotoBookmark(at);
        log.AddStr(e.Message());
        showError(e, caption);
        return;
    }
    if (marks.BookmarkValid(at)) marks.GotoBookmark(at);
    // Each ending but Done gives its own message and leaves, so the code below deals with a
    // finished check only.
    switch (r.End) {
    case TGisMTCheckResult::NoMarks:
        alert(QStringLiteral("Нет марок в накладной"), caption, mtWarning);
        return;
    case TGisMTCheckResult::NoCodes:
        alert(QStringLiteral("Не найдено подходящих марок в накладной!\r\nSGTIN для проверки не подходят!"), caption, mtWarning);
        return;
    case TGisMTCheckResult::NoToken:
        alert(QStringLiteral("Токен не найден!"), caption, mtError);
        return;
    case TGisMTCheckResult::Stopped:
        alert(QStringLiteral("Операция остановлена пользователем"), caption, mtWarning);
        return;
    case TGisMTCheckResult::Done:
        break;
    }
    if (r.WithRemarks == 0) {
        alert(QStringLiteral("Замечаний по маркам (позиций: ") + QString::number(r.Codes) + QStringLiteral(") нет"),
              QStringLiteral("Проверка марок в Гис МТ"), mtInformation);
        return;
    }
    log.AddStr(QStringLiteral("Ошибки проверок. Позиций: ") + QString::number(r.WithRemarks) + QStringLiteral(". Сообщения: ") +
               r.Report);
    alert(QStringLiteral("Найдены замечания по маркам! Позиций: ") + QString::number(r.WithRemarks), caption, mtWarning);
    const QString text = QStringLiteral("В накладной ") + m_doc->Header.NumberDoc.trimmed() + QStringLiteral(" от ") +
                         DateToStr(m_doc->Header.DateDoc) + QStringLiteral(" есть замечания по маркам (позиций: ") +
                         QString::number(r.WithRemarks) + QStringLiteral("): \r\n") + r.Report;
    // A viewer set on the form takes the report; otherwise it opens in the log text window.
    if (ShowReportText) ShowReportText(text, QStringLiteral("Проверки марок в ГИС МТ"));
    else ShowLogText(text, QStringLiteral("Проверки марок в ГИС МТ"));
}

// Sends a repeated registration document for the marks of a return. The checks go from the
// cheapest to the one that asks the database. The invoice must be saved, as the sending is given
// its id and not the rows on screen.
void TInInvoiceForm::ActionMDLPExecute()
{
    const QString caption = QStringLiteral(" ");
    TDataSet& ds = m_doc->TaThis;
    if (DocIsChanged()) {
        alert(QStringLiteral("Перед проведением операции необходимо сохранить накладную"), caption, mtWarning);
        return;
    }
    if (!ds.Active()) {
        alert(QStringLiteral("Накладная не открыта"), caption, mtWarning);
        return;
    }
    if (ds.IsEmpty()) {
        alert(QStringLiteral("Накладная пуста"), caption, mtWarning);
        return;
    }
    if (!m_doc->CDSMarks.Active() || m_doc->CDSMarks.IsEmpty()) {
        alert(QStringLiteral("Нет марок в накладной"), caption, mtWarning);
        return;
    }
    // Only reasons that count as a return may go further.
    if (!TDocReasons(m_doc->Database()).IsReturn(m_doc->Header.IDDocReasons)) {
        alert(QStringLiteral("Для данного типа накладных взаимодействие с МДЛП пока не реализовано."),
              QStringLiteral("Обратитесь в техподдержку"), mtWarning);
        return;
    }
    if (!m_prompt || !m_prompt->Confirm(QStringLiteral("Отправить по маркам в МДЛП документ повторной постановки на учет (391)?")))
        return;
    {
        TMyWaitOpening wait(QStringLiteral("Идет отправка данных по повторной постановке на учет в МДЛП"), this, this, true);
        try {
            if (SendOutcome391) SendOutcome391(m_doc->FActiveID);
            else {
                MdlpClient* client = MdlpModuleClient();
                // Thrown to reach the handler below, so a missing module is reported in the same
                // way as a failed sending.
                if (!client) throw Exception(QStringLiteral("Не загружен модуль МДЛП"));
                TMdlpOutDocs(*client, m_doc->Database()).Outcome391(m_doc->FActiveID, true, QString(), false, false, false);
            }
        } catch (const EAbort&) {
            alert(QStringLiteral("Операция остановлена пользователем"), caption, mtWarning);
        } catch (const Exception& e) {
            showError(e, caption);
        }
    }
    // The acceptance data written by the sending are shown.
    guarded(caption, [&] {
        // Runs after a stop or an error too, as neither handler returns. The reload replaces the
        // marks, so an existing scanner has to forget the former ones.
        m_doc->LoadMarks();
        if (m_markScan) m_markScan->Invalidate();
    });
}

// Shows the number and date of the waybill that carries this invoice. The link is found through
// the waybill rows.
void TInInvoiceForm::CheckWaybillInfo()
{
    if (!LabWaybillInfoNum || !LabWayBillInfoDT) return;
    // Both labels are reset first, so an unsaved or closed invoice, or one on no waybill, shows
    // dashes and not the data of the previous one.
    LabWaybillInfoNum->setText(QStringLiteral("-"));
    LabWayBillInfoDT->setText(QStringLiteral("-"));
    if (m_doc->FActiveID == 0 || !m_doc->TaThis.Active()) return;
    try {
        TFbTransaction tr(nullptr, m_doc->Database());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(QStringLiteral("select a.id,a.date_doc,a.number_doc,a.comments from waybills a join waybill_rows b on "
                                "b.id_waybills = a.id where b.id_in_invoices = :ID"));
        q.SetParamByName(QStringLiteral("ID"), Variant(m_doc->FActiveID));
        q.ExecQuery();
        // Only the first row found is shown, even if the invoice stands on several waybills.
        if (!q.Eof()) {
            LabWaybillInfoNum->setText(q.FieldByName(QStringLiteral("NUMBER_DOC")).ToString());
            const Variant d = q.FieldByName(QStringLiteral("DATE_DOC"));
            // A waybill without a date gives a blank label, which tells it apart from the dash for
            // no waybill.
            LabWayBillInfoDT->setText(d.IsEmptyOrNull() ? QString() : DateToStr(d.ToDateTime()));
        }
        q.Close();
        tr.Commit();
    } catch (const Exception& e) {
        alert(QStringLiteral("Не могу обновить информацию о путевых листах в шапке накладной:\rОшибка: ") + e.Message(),
              QStringLiteral(" "), mtError);
    }
}
