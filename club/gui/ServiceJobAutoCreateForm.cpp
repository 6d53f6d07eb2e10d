/*
 * Lets the user pick a period and then generates the service events for it. The drop-down list and
 * FToday together decide the two dates through EditGenerateTypeChange; the date fields can still
 * be changed, and DateFrom and DateTo read them back. RunAndGenerate shows the dialog, passes the
 * dates to the generator and records in FGenerated whether it ran; Open wraps it for callers that
 * use the form interface. The chosen list item is kept in the ini file between openings: read in
 * the constructor, written in the destructor.
 */
#include "club/gui/ServiceJobAutoCreateForm.h"

#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "docs_common/EmptyDateEdit.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "club/gui/ClubGuiHelpers.h"

namespace {
const char* const kServiceJobAutoCreateFormClass = "TServiceJobJournalAutoCreateForm";
// An invalid date goes in as 0, which stands for no date.
void setDate(TEmptyDateEdit* E, const QDate& D) { E->SetValue(D.isValid() ? QDateToDateTime(D) : 0); }
}  // namespace

TServiceJobJournalAutoCreateForm::TServiceJobJournalAutoCreateForm(QWidget* Parent)
    : QDialog(Parent), FToday(QDate::currentDate())
{
    setObjectName(QString::fromLatin1(kServiceJobAutoCreateFormClass));
    setWindowTitle(QStringLiteral("Генерация услуг:"));
    ShowModal = [](TServiceJobJournalAutoCreateForm& F) { return F.exec() == QDialog::Accepted; };
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Сгенерировать услуги на период:"), this));
    auto* grid = new QGridLayout;
    EditGenerateType = new QComboBox(this);
    EditGenerateType->setObjectName(QStringLiteral("EditGenerateType"));
    EditGenerateType->addItems(ServiceJobPeriodItems());
    grid->addWidget(EditGenerateType, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("с даты"), this), 1, 0);
    EditDateFrom = new TEmptyDateEdit(this);
    EditDateFrom->setObjectName(QStringLiteral("EditDateFrom"));
    grid->addWidget(EditDateFrom, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("до даты"), this), 1, 2);
    EditDateTo = new TEmptyDateEdit(this);
    EditDateTo->setObjectName(QStringLiteral("EditDateTo"));
    grid->addWidget(EditDateTo, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Сегодня:"), this), 2, 0);
    LabToday = new QLabel(this);
    LabToday->setObjectName(QStringLiteral("LabToday"));
    grid->addWidget(LabToday, 2, 1, 1, 3);
    root->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnOk = new QPushButton(QStringLiteral("Принять"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    root->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    int index = 0;
    if (TAppIniFile* ini = AppIniFile()) index = ini->ReadInteger(QString::fromLatin1(kServiceJobAutoCreateFormClass), QStringLiteral("EditGenerateType"), 0);
    // A stored index outside 0..count-1, for example from a longer list, falls back to 0.
    EditGenerateType->setCurrentIndex(index >= 0 && index < EditGenerateType->count() ? index : 0);
    // SetToday fills the label and the dates once. The change signal is connected only afterwards,
    // so restoring the index above does not run EditGenerateTypeChange early.
    SetToday(FToday);
    connect(EditGenerateType, &QComboBox::currentIndexChanged, this, [this](int) { EditGenerateTypeChange(); });
}

TServiceJobJournalAutoCreateForm::~TServiceJobJournalAutoCreateForm()
{
    // Runs after a cancelled dialog as well, so the last item shown is remembered either way. The
    // combo box is still alive here: QWidget deletes its children after this body.
    if (TAppIniFile* ini = AppIniFile())
        ini->WriteInteger(QString::fromLatin1(kServiceJobAutoCreateFormClass), QStringLiteral("EditGenerateType"), EditGenerateType->currentIndex());
}

void TServiceJobJournalAutoCreateForm::SetToday(const QDate& D)
{
    // FToday must be set before EditGenerateTypeChange, which counts the period from it.
    FToday = D;
    LabToday->setText(FormatDateTime(QStringLiteral("dd/mm/yyyy, dddd"), QDateToDateTime(D)));
    EditGenerateTypeChange();
}

void TServiceJobJournalAutoCreateForm::EditGenerateTypeChange()
{
    // The current dates go in as starting values, so an item that sets no period keeps what is in
    // the fields.
    QDate from = DateFrom(), to = DateTo();
    ServiceJobPeriodFor(EditGenerateType->currentIndex(), FToday, from, to);
    setDate(EditDateFrom, from);
    setDate(EditDateTo, to);
}

QDate TServiceJobJournalAutoCreateForm::DateFrom() const { return clubGuiQdate(EditDateFrom); }
QDate TServiceJobJournalAutoCreateForm::DateTo() const { return clubGuiQdate(EditDateTo); }

void TServiceJobJournalAutoCreateForm::okClicked()
{
    if (!DateFrom().isValid() || !DateTo().isValid()) {
        CreateHintW(QStringLiteral("Даты в периоде не могут быть пустыми"));
        return;
    }
    accept();
}

bool TServiceJobJournalAutoCreateForm::RunAndGenerate()
{
    // Reset first, so a cancelled second run does not report the success of an earlier one.
    FGenerated = false;
    if (!ShowModal(*this)) return false;
    FResult = GenerateServiceJobJournalWithWait(DateFrom(), DateTo());
    // A Busy result counts as not run, so the opener has no reason to reload.
    FGenerated = !FResult.Busy;
    return FGenerated;
}

void TServiceJobJournalAutoCreateForm::Open(int64_t, int64_t)
{
    try {
        RunAndGenerate();
    } catch (const Exception& e) {
        // The events made before the error stay; the error goes to the
        // program's handler.
        FGenerated = true;
        HandleException(this, e);
    }
}

// Written straight to the field without touching the list; a later change of item can replace it.
void TServiceJobJournalAutoCreateForm::SetMinDate(TDateTime Value) { EditDateFrom->SetValue(Value); }
void TServiceJobJournalAutoCreateForm::SetMaxDate(TDateTime Value) { EditDateTo->SetValue(Value); }
TDateTime TServiceJobJournalAutoCreateForm::GetMinDate() { return EditDateFrom->Value(); }
TDateTime TServiceJobJournalAutoCreateForm::GetMaxDate() { return EditDateTo->Value(); }

bool RunServiceJobAutoCreate(QWidget* Parent)
{
    TServiceJobJournalAutoCreateForm f(Parent);
    // Open catches Exception itself, so IsOpened can be read after a failed generation, when it
    // answers true.
    f.Open(0, 0);
    return f.IsOpened();
}

void RegisterServiceJobAutoCreateForms()
{
    // qobject_cast gives null for an owner that is not a widget; the form is then created without
    // a parent.
    RegisterProjectForm(QString::fromLatin1(kServiceJobAutoCreateFormClass),
                        [](QObject* Owner) -> QObject* { return new TServiceJobJournalAutoCreateForm(qobject_cast<QWidget*>(Owner)); });
}
