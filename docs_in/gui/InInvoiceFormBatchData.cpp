// Batch data of the incoming invoice from other documents and registers:
// the commands of the rows' menu.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceBatchData.h"
#include "docs_in/InInvoiceDoc.h"

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/MessageForms.h"
#include "docs_common/DocSelect.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "goods/gui/BatchRowActions.h"
#include "gridviews/ZnDBGrid.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

// Adds the batch data commands to the rows' menu and a number check to the supplier's number
// field, and carries them out. The handlers mostly check that the rows are open, pass the document
// and the selected keys to a function that does the work, and show its result. Commands that alter
// the rows call SetDocIsChanged only after that function returns, so an exception leaves the
// changed mark as it was. ShowMessage and QueryBadSeriesParams are replaceable hooks that get
// their default dialogs here only when still unset.
void TInInvoiceForm::buildBatchDataCommands()
{
    if (!ShowMessage) ShowMessage = [](const QString& Text) { znMessage(Text, QStringLiteral("!")); };
    const auto item = [this](const char* Name, const char* Caption, std::function<void()> Run) {
        QAction* a = addAction(nullptr, QString::fromLatin1(Name), QString::fromUtf8(Caption));
        connect(a, &QAction::triggered, this, std::move(Run));
        GridPopupMenu()->addAction(a);
        return a;
    };
    const auto separator = [this] {
        auto* s = new QAction(this);
        s->setSeparator(true);
        GridPopupMenu()->addAction(s);
    };
    separator();
    item("N20", "Искать серию в других приходах (с учетом производителя)", [this] { SearchSeries(true); });
    item("N18", "Искать серию в других приходах (без производителя)", [this] { SearchSeries(false); });
    item("N27", "Открыть накладную с найденной серией", [this] { OpenFoundSeriesInvoice(); });
    item("N25", "Скопировать параметры серии из найденных карточек", [this] { CopyFoundSeriesAttributes(); });
    item("NCheckSertif", "Скопировать данные о сертификате из предыдущих накладных", [this] { NCheckSertifClick(); });
    separator();
    item("NSaveBarcodeInReestr", "Сохранить штрихкод(ы) в реестре штрихкодов", [this] { NSaveBarcodeInReestrClick(); });
    item("N11", "Поднять штрихкоды(ы) из справочника", [this] { N11Click(); });
    item("NShowRegistry", "Показать реестр цен с данным штрихкодом", [this] { NShowRegistryClick(); });
    item("N32", "Разместить в отчете по выявленным забракованным сериям (ручной набор)", [this] { N32Click(); });
    if (!QueryBadSeriesParams)
        QueryBadSeriesParams = [this](int& Choice, TDateTime& Date, QString& Comment) {
            return QueryBadSeriesReportParams(this, Choice, Date, Comment);
        };
    // "?x" beside the supplier's number.
    QAction* check = EditNumberDocOrg->addAction(QIcon(), QLineEdit::TrailingPosition);
    check->setObjectName(QStringLiteral("BtnCheckNumber"));
    check->setText(QStringLiteral("?x"));
    check->setToolTip(QStringLiteral("Проверить номер документа поставщика среди других накладных"));
    connect(check, &QAction::triggered, this, [this] { BtnCheckNumberClick(); });
}

// Runs the search under a progress window that can be stopped, then tells how many repeats were
// found. WithProducer is handed to the search and also picks the wording of the message.
void TInInvoiceForm::SearchSeries(bool WithProducer)
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) return;
    int found = 0;
    try {
        TMyWait wait(QStringLiteral("Идет поиск серий в предыдущих приходах"), this, nullptr, true);
        wait.SetProgressBounds(0, t.RecordCount());
        wait.ShowProgress();
        found = FindSeriesInOtherInvoices(*m_doc, WithProducer, [&wait](int Row) {
            wait.SetProgressBarPosition(Row);
            // Returning false tells the search that the user pressed stop.
            return !wait.Stopped();
        });
    } catch (...) {
        HandleCurrentException(this);
        // After a failure the count is not shown, as it would still be the initial 0.
        return;
    }
    ShowMessage((WithProducer ? QStringLiteral("Найдено повторов: ")
                              : QStringLiteral("Найдено повторов (без учета производителя): ")) +
                QString::number(found));
}

// Opens the invoice named by FSID_DOC in a second window of this same class and puts it on the row
// named by FSID_DOC_DETAIL.
void TInInvoiceForm::OpenFoundSeriesInvoice()
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) {
        alert(QStringLiteral("Таблица не открыта"), windowTitle(), mtError);
        return;
    }
    // A null here means the current row has no matching series to go to.
    TField* row = t.FieldByName(QStringLiteral("FSID_DOC_DETAIL"));
    if (t.IsEmpty() || row->IsNull()) {
        alert(QStringLiteral("Нет серии-клона, куда требовалось бы перейти"), windowTitle(), mtWarning);
        return;
    }
    const int64_t doc = t.FieldByName(QStringLiteral("FSID_DOC"))->AsLargeInt();
    const Variant rowID = row->Value();
    QWidget* w = CreateProjectForm(QStringLiteral("TInInvoiceForm"), nullptr);
    // The form is created by its class name, so the cast checks that the result really is this
    // window; otherwise the command ends quietly.
    auto* form = qobject_cast<TInInvoiceForm*>(w);
    if (!form) return;
    form->SetActiveID(doc);
    // A row can be located only in an opened invoice. The window is shown in either case, even if
    // the row is not found.
    if (form->IsOpened()) form->Doc().TaThis.Locate(QStringLiteral("ID"), rowID);
    form->ShowForm();
}

void TInInvoiceForm::CopyFoundSeriesAttributes()
{
    if (!m_doc->TaThis.Active()) return;
    try {
        TMyWait wait(QStringLiteral("Идет копирование атрибутов серий из предыдущих приходов"), this);
        CopySeriesAttributes(*m_doc);
    } catch (...) {
        HandleCurrentException(this);
        return;
    }
    // Reached only when the copying raised no exception; both error branches return before it.
    SetDocIsChanged(true);
}

// Copies certificate data for the selected keys and reports, for example, 3 positions found of 10
// checked.
void TInInvoiceForm::NCheckSertifClick()
{
    if (!m_doc->TaThis.Active()) return;
    // The supplier is required before anything is looked up; an id of 0 counts as not given.
    if (!m_doc->Header.IDOrgs) {
        alert(QStringLiteral("Необходимо сначала указать поставщика в накладной"), windowTitle(), mtError);
        return;
    }
    TFoundOfChecked r;
    try {
        r = CopyCertificatesFromEarlier(*m_doc, SelectedKeys());
    } catch (...) {
        HandleCurrentException(this);
        return;
    }
    SetDocIsChanged(true);
    alert(QStringLiteral("Найдено %1 позиций из %2 проверенных ").arg(r.Found).arg(r.Checked), windowTitle(), mtInformation);
}

void TInInvoiceForm::NSaveBarcodeInReestrClick()
{
    TDataSet& t = m_doc->TaThis;
    if (!t.Active()) return;
    // A row still being edited is posted first, so that a barcode just typed is stored too and a
    // row just inserted counts in the emptiness test below.
    if (t.State() == dsEdit || t.State() == dsInsert) m_doc->PostRow();
    if (t.IsEmpty()) return;
    try {
        // The barcodes are taken from the invoice rows and go to the registry through the
        // database, so this command does not mark the invoice as changed.
        const TBarcodesStored r = SaveBarcodesToRegistry(m_doc->Database(), InvoiceProducerBarcodes(t, SelectedKeys()));
        alert(r.Report(), windowTitle(), mtCustom);
    } catch (...) {
        HandleCurrentException(this);
    }
}

// Fills barcodes into the rows of the selected keys, which is why the invoice is marked as changed
// afterwards.
void TInInvoiceForm::N11Click()
{
    if (!m_doc->TaThis.Active()) return;
    try {
        FetchProducersBarcodes(*m_doc, SelectedKeys());
    } catch (...) {
        HandleCurrentException(this);
        return;
    }
    SetDocIsChanged(true);
}

void TInInvoiceForm::NShowRegistryClick()
{
    // The called function returns the reason it could not show the registry; an empty text means
    // there is nothing to warn about.
    const QString problem = ShowProducerRegistryOfRow(m_doc->TaThis);
    if (!problem.isEmpty()) alert(problem, windowTitle(), mtWarning);
}

void TInInvoiceForm::BtnCheckNumberClick()
{
    // Spaces around the number are ignored, so a field holding only spaces counts as not filled
    // in.
    const QString number = EditNumberDocOrg->text().trimmed();
    if (number.isEmpty()) {
        alert(QStringLiteral("Номер не указан"), windowTitle(), mtCustom);
        return;
    }
    try {
        // The supplier comes from the header, while the number is read from the edit field as it
        // stands on the screen.
        CheckDocNumberDuplicates(true, number, m_doc->Header.IDOrgs, m_doc->FActiveID);
    } catch (const Exception& e) {
        // Exception gets its user wording from ReportUserError; other standard exceptions show
        // their own text, read as UTF-8.
        alert(QStringLiteral("Ошибка при проверке номера документа\r\n") + ReportUserError(e, windowTitle()), windowTitle(), mtError);
    } catch (const std::exception& e) {
        alert(QStringLiteral("Ошибка при проверке номера документа\r\n") + QString::fromUtf8(e.what()), windowTitle(), mtError);
    }
}

void TInInvoiceForm::N32Click()
{
    if (!m_doc->TaThis.Active()) {
        alert(QStringLiteral("Таблица не открыта"), windowTitle(), mtWarning);
        return;
    }
    // The three answers are members passed by reference, so the next call starts from the previous
    // ones. A false result cancels the command before anything is written.
    if (!QueryBadSeriesParams(bsCheckRec, BSDate_doc, bsComments)) return;
    try {
        TMyWait wait(QStringLiteral("Идет сохранение данных"), this);
        // The reason goes along as the text shown in the box, not as its id.
        AddRowsToBadSeriesReport(*m_doc, DM()->Statements(), bsCheckRec, BSDate_doc, bsComments, SelectedKeys(),
                                 EditDocReason->currentText());
    } catch (...) {
        HandleCurrentException(this);
        return;
    }
    alert(QStringLiteral("Операция завершена"), windowTitle(), mtInformation);
}
