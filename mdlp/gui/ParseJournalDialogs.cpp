/*
 * Asks how far a processing pass over the MDLP journal should go, runs it under a wait window and
 * shows its result as a desktop alert. Two dialogs share one base that holds the choice between
 * new and all records and an optional start date; they differ only in their texts and object
 * names. The three Run functions pass a dialog type, a default start and a lambda to one template,
 * which asks if told to, calls the lambda and turns its report into the alert. A start of 0 means
 * "no date" all along this path.
 */
#include "mdlp/gui/ParseJournalDialogs.h"

#include "core/Wait.h"
#include "core/gui/DesktopAlert.h"
#include "datamodule/DataModule.h"
#include "mdlp/MdlpIncomeDocs.h"
#include "mdlp/MdlpModule.h"
#include "mdlp/MdlpTickets.h"
#include "core/gui/Prompts.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Day zero of TDateTime, so the blank date and TDateTime(0) are the same day. The field's minimum,
// its initial value and both conversions below must keep using this one constant.
const QDate kParseJournalDialogsNoDate(1899, 12, 30);
}

// Both radio buttons have the dialog as parent, which makes Qt treat them as exclusive: checking
// one clears the other, so callers need to read just one of them.
TParseJournalDialogBase::TParseJournalDialogBase(QWidget* Parent, const QString& Caption, const QString& OnlyNew, const QString& All)
    : QDialog(Parent)
{
    setWindowTitle(Caption);
    auto* lay = new QVBoxLayout(this);
    CheckOnlyNew = new QRadioButton(OnlyNew, this);
    CheckOnlyNew->setObjectName(QStringLiteral("CheckOnlyNew"));
    CheckOnlyNew->setChecked(true);
    CheckAll = new QRadioButton(All, this);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    lay->addWidget(CheckOnlyNew);
    lay->addWidget(CheckAll);
    auto* row = new QHBoxLayout;
    EditDAteStart = new QDateEdit(this);
    EditDAteStart->setObjectName(QStringLiteral("EditDAteStart"));
    EditDAteStart->setCalendarPopup(true);
    SetProgramDateFormat(EditDAteStart);
    EditDAteStart->setMinimumDate(kParseJournalDialogsNoDate);
    // Qt shows this text only while the date equals the minimum, so it depends on the minimum set
    // above. It is a space because an empty text would switch the feature off and show the real
    // date.
    EditDAteStart->setSpecialValueText(QStringLiteral(" "));  // the minimum shows as empty
    EditDAteStart->setDate(kParseJournalDialogsNoDate);
    row->addWidget(new QLabel(QStringLiteral("-начиная с даты"), this));
    row->addWidget(EditDAteStart);
    lay->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

// Gives 0 when the field is blank, otherwise the chosen day without a time of day: 45000.75 put in
// through SetDateStart comes back as 45000.
TDateTime TParseJournalDialogBase::DateStart() const
{
    return EditDAteStart->date() == kParseJournalDialogsNoDate ? TDateTime(0) : QDateToDateTime(EditDAteStart->date());
}

void TParseJournalDialogBase::SetDateStart(TDateTime D) { EditDAteStart->setDate(D == 0 ? kParseJournalDialogsNoDate : DateTimeToQDate(D)); }

TParseJournalTicketsDialogForm::TParseJournalTicketsDialogForm(QWidget* Parent)
    : TParseJournalDialogBase(Parent, QStringLiteral("Запрос параметров обработки тикетов исходящих документов:"),
                              QStringLiteral("Обработать только новые тикеты"), QStringLiteral("Заново проверить все тикеты в базе"))
{
    setObjectName(QStringLiteral("ParseJournalTicketsDialogForm"));
}

TParseJournalDialogForm::TParseJournalDialogForm(QWidget* Parent)
    : TParseJournalDialogBase(Parent, QStringLiteral("Запрос параметров обработки документов:"),
                              QStringLiteral("Обработать только документы, помеченные как не обработанные"),
                              QStringLiteral("Заново проверить все документы в базе"))
{
    setObjectName(QStringLiteral("ParseJournalDialogForm"));
}

namespace {
// The question (when asked), then the pass under its wait window and its alert.
template <class Dialog>
void runForm(bool WithDialog, QWidget* Parent, TDateTime DefaultStart, const QString& WaitCaption,
             const std::function<TMdlpPassReport(TFbDatabase*, bool, TDateTime, TWaitHandle*)>& Pass)
{
    TDM* dm = DM();
    if (!dm) return;
    // Without the dialog these defaults go to the pass as they are: new records only, from
    // DefaultStart.
    bool all = false;
    TDateTime start = DefaultStart;
    if (WithDialog) {
        Dialog d(Parent);
        d.SetDateStart(DefaultStart);
        // Cancelling leaves before the wait window opens and before the pass touches anything.
        if (d.exec() != QDialog::Accepted) return;
        all = d.CheckAll->isChecked();
        start = d.DateStart();
    }
    // Declared outside the block because the alert needs the report after the wait window is gone.
    TMdlpPassReport r;
    {
        TMyWait wait(WaitCaption, nullptr, nullptr, true);
        wait.Handle()->SetCanStop(true);
        wait.Handle()->SetTimerActive(true);
        // The pass gets a bare pointer to the wait handle, so it must not keep it beyond this
        // call.
        r = Pass(dm->GetFibDB(), all, start, wait.Handle().get());
    }
    // Any outcome other than success or error is shown as a warning.
    const TMsgDlgType kind = r.Outcome == mpoSuccess ? mtInformation : r.Outcome == mpoError ? mtError : mtWarning;
    ShowDesktopAlert(r.Message, r.Header, -1, QString(), kind);
}
}  // namespace

void RunParseOutcomeTicketsForm(bool WithDialog, QWidget* Parent)
{
    // The default start is worked out from today's date on each call; the two document passes
    // below start with 0, a blank date.
    runForm<TParseJournalTicketsDialogForm>(WithDialog, Parent, MdlpTicketsDefaultStart(Date()), QStringLiteral("Идет обработка исходящих тикетов"),
                                            [](TFbDatabase* DB, bool All, TDateTime Start, TWaitHandle* W) {
                                                // Built inside the lambda, so it exists only for a
                                                // pass that really runs, not for a cancelled dialog.
                                                TMdlpTickets t(DB);
                                                return RunOutcomeTickets(t, All, Start, W);
                                            });
}

void RunParseOutcomeDocsForm(bool WithDialog, QWidget* Parent)
{
    runForm<TParseJournalDialogForm>(WithDialog, Parent, 0, QStringLiteral("Идет обработка исходящих документов"),
                                     [](TFbDatabase* DB, bool All, TDateTime Start, TWaitHandle* W) {
                                         TMdlpTickets t(DB);
                                         return RunOutcomeDocs(t, All, Start, W);
                                     });
}

void RunParseIncomeDocsForm(bool WithDialog, QWidget* Parent)
{
    MdlpClient* client = MdlpModuleClient();
    // Checked before the dialog, so the user isn't asked anything when there is no client to work
    // with.
    if (!client) return;
    runForm<TParseJournalDialogForm>(WithDialog, Parent, 0, QStringLiteral("Идет обработка входящих документов"),
                                     [client](TFbDatabase* DB, bool All, TDateTime Start, TWaitHandle* W) {
                                         TMdlpIncomeDocs d(*client, DB);
                                         // Read on each run, after the dialog is accepted, so the
                                         // pass works with the settings stored at that moment.
                                         d.Settings = MdlpIncomeSettingsFromDB(DB);
                                         return RunIncomeDocs(d, All, Start, W);
                                     });
}
