/*
 * Collects the user's answers to supplier documents, lets the user pick one of several variants,
 * and shows the automatic maker's journal lines of one entry. The dialogs gather input without
 * sending or storing it: okCancel ends each of them, and the caller then reads the radio buttons
 * and edits. The journal window is a single object tracked by gJournal. ShowSaveJournal makes it
 * on first use, SetID reads its rows by query, and closing it destroys it and clears the pointer.
 */
#include "docs_in/gui/ImportJournalDialogs.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/OrgLookups.h"
#include "docs_in/ImportJournal.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// A QPointer turns null by itself when the window is destroyed, and the window deletes itself on
// close. ShowSaveJournal relies on this to know when a new one is needed.
QPointer<TShowSaveJournalForm> gJournal;

// "Принять" (default) and "Отмена" under a dialog; OK runs Accept.
void okCancel(QDialog* D, QVBoxLayout* L, QPushButton*& Ok, QPushButton*& Cancel, const std::function<void()>& Accept)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Ok and Cancel are references, so the caller receives the created buttons; the dialog D is
    // their parent and frees them.
    Ok = new QPushButton(QStringLiteral("Принять"), D);
    Ok->setObjectName(QStringLiteral("Button1"));
    Ok->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Отмена"), D);
    Cancel->setObjectName(QStringLiteral("Button2"));
    row->addWidget(Ok);
    row->addWidget(Cancel);
    L->addLayout(row);
    // A click does not close the dialog by itself: Accept decides. When its check fails, the
    // dialog stays open with what was typed.
    QObject::connect(Ok, &QPushButton::clicked, D, Accept);
    QObject::connect(Cancel, &QPushButton::clicked, D, &QDialog::reject);
}

// A MaxLength of 0 keeps the limit QLineEdit has by default; a positive one stops typing there, as
// with 12 characters for an INN and 9 for a KPP.
QLineEdit* edit(QWidget* P, const char* Name, int MaxLength = 0)
{
    auto* e = new QLineEdit(P);
    e->setObjectName(QLatin1String(Name));
    if (MaxLength > 0) e->setMaxLength(MaxLength);
    return e;
}
}  // namespace

TEDOAnswerDialogForm::TEDOAnswerDialogForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEDOAnswerDialogForm"));
    setWindowTitle(QStringLiteral("Формирование ответа по накладной в ЭДО"));
    Warn = [](const QString& Msg) { CreateHintW(Msg); };
    auto* l = new QVBoxLayout(this);
    RBConfirm = new QRadioButton(QStringLiteral("Подтвердить(подписать) накладную"), this);
    RBConfirm->setObjectName(QStringLiteral("RBConfirm"));
    // Both radio buttons have the dialog as parent, so Qt makes them exclusive: checking one
    // clears the other.
    RBConfirm->setChecked(true);
    RBRefused = new QRadioButton(QStringLiteral("Отказ по накладной"), this);
    RBRefused->setObjectName(QStringLiteral("RBRefused"));
    l->addWidget(RBConfirm);
    l->addWidget(RBRefused);
    auto* f = new QFormLayout;
    EditComment = edit(this, "EditComment", 1000);
    f->addRow(QStringLiteral("-комментарий"), EditComment);
    // Builds the INN, KPP and button row for one side. The pointers come in by reference, so the
    // lambda fills the class's own members. The click handler copies Supplier because it outlives
    // this call; it decides both the kind of organisation offered and the edits filled.
    const auto pair = [this, f](const QString& Caption, QLineEdit*& Inn, QLineEdit*& Kpp, QPushButton*& Btn,
                                const char* InnName, const char* KppName, const char* BtnName, bool Supplier) {
        auto* row = new QHBoxLayout;
        Inn = edit(this, InnName, 12);
        Kpp = edit(this, KppName, 9);
        Btn = new QPushButton(QStringLiteral("..."), this);
        Btn->setObjectName(QLatin1String(BtnName));
        Btn->setFixedWidth(30);
        row->addWidget(new QLabel(QStringLiteral("ИНН"), this));
        row->addWidget(Inn);
        row->addWidget(new QLabel(QStringLiteral("КПП"), this));
        row->addWidget(Kpp);
        row->addWidget(Btn);
        f->addRow(Caption, row);
        connect(Btn, &QPushButton::clicked, this, [this, Supplier] {
            TSelectOrgRequest r;
            r.Kind = Supplier ? atInOrg : atOutOrg;
            FillOrg(SelectOrg(r), Supplier);
        });
    };
    pair(QStringLiteral("Поставщик:"), EditINNORG, EditKPPORG, BtnSelectOrg, "EditINNORG", "EditKPPORG", "BtnSelectOrg", true);
    pair(QStringLiteral("Покупатель (наши данные):"), EditINNConsignee, EditKPPConsignee, BtnSelectConsignee,
         "EditINNConsignee", "EditKPPConsignee", "BtnSelectConsignee", false);
    l->addLayout(f);
    okCancel(this, l, Button1, Button2, [this] { AcceptAnswer(); });
}

// Checks that both INNs are present, where spaces alone count as empty; the KPPs and the comment
// may stay blank. The supplier comes first, so with both INNs missing one warning appears, not
// two. On false the dialog stays open.
bool TEDOAnswerDialogForm::AcceptAnswer()
{
    if (EditINNORG->text().trimmed().isEmpty()) {
        Warn(QStringLiteral("Необходим ИНН поставщика!"));
        return false;
    }
    if (EditINNConsignee->text().trimmed().isEmpty()) {
        Warn(QStringLiteral("Необходим ИНН покупателя!"));
        return false;
    }
    accept();
    return true;
}

void TEDOAnswerDialogForm::FillOrg(int64_t ID, bool Supplier)
{
    // Without an ID or a data module the edits keep what they hold, so numbers typed by hand are
    // not wiped.
    if (ID == 0 || !DM()) return;
    QString inn = DM()->QueryValue(QStringLiteral("select inn from orgs where id = :id"), {Variant(ID)}).ToString();
    QString kpp = DM()->QueryValue(QStringLiteral("select kpp from orgs where id = :id"), {Variant(ID)}).ToString();
    // Has to work on the strings before they reach the edits, which cut longer text at 12 and 9
    // characters.
    SplitInnKpp(inn, kpp);
    (Supplier ? EditINNORG : EditINNConsignee)->setText(inn);
    (Supplier ? EditKPPORG : EditKPPConsignee)->setText(kpp);
}

TEgaisAnswerDialogForm::TEgaisAnswerDialogForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TEgaisAnswerDialogForm"));
    setWindowTitle(QStringLiteral("Формирование ответа по накладной в ЕГАИС"));
    auto* l = new QVBoxLayout(this);
    const auto rb = [this, l](const char* Name, const char* Caption) {
        auto* r = new QRadioButton(QString::fromUtf8(Caption), this);
        r->setObjectName(QLatin1String(Name));
        l->addWidget(r);
        return r;
    };
    RBConfirmAll = rb("RBConfirmAll", "Подтвердить всю накладную");
    RBConfirmPart = rb("RBConfirmPart",
                       "Подтвердить с актом расхождений (отказанные позиции указаны в детализации накладной)");
    RBRefused = rb("RBRefused", "Полный отказ по накладной");
    RBRepeal = rb("RBRepeal", "Распроведение подтвержденной ранее накладной");
    RBConfirmAll->setChecked(true);
    auto* f = new QFormLayout;
    EditComment = edit(this, "EditComment");
    f->addRow(QStringLiteral(": комментарий"), EditComment);
    l->addLayout(f);
    // Local pointers are enough here: the dialog owns the buttons, and no later code of this class
    // needs them.
    QPushButton *ok = nullptr, *cancel = nullptr;
    okCancel(this, l, ok, cancel, [this] { accept(); });
}

// The numbers do not follow the order on screen: the second button gives 3 and the third gives 2.
// Full confirmation is the fall-through, so 1 also comes back when no button is checked. A new
// button needs its own line here.
int TEgaisAnswerDialogForm::Kind() const
{
    if (RBConfirmPart->isChecked()) return 3;
    if (RBRefused->isChecked()) return 2;
    if (RBRepeal->isChecked()) return 4;
    return 1;
}

TSelectRowsForm::TSelectRowsForm(const QString& Prompt, const QStringList& Items, QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TSelectRowsForm"));
    setWindowTitle(QStringLiteral("Выбор варианта:"));
    auto* l = new QVBoxLayout(this);
    auto* prompt = new QLabel(Prompt, this);
    prompt->setWordWrap(true);
    l->addWidget(prompt);
    // The group box is the common parent of the choices, which makes them exclusive among
    // themselves.
    auto* box = new QGroupBox(this);
    auto* bl = new QVBoxLayout(box);
    for (const QString& c : Items) {
        auto* r = new QRadioButton(c, box);
        bl->addWidget(r);
        Choices << r;
    }
    if (!Choices.isEmpty()) Choices.first()->setChecked(true);
    l->addWidget(box);
    QPushButton *ok = nullptr, *cancel = nullptr;
    okCancel(this, l, ok, cancel, [this] { accept(); });
}

// The buttons were appended in the order of Items, so the position found is the index there: the
// third of four gives 2. An empty list gives -1. It looks at the buttons alone, so a cancel has to
// be read from the dialog's result.
int TSelectRowsForm::Choice() const
{
    for (int i = 0; i < Choices.size(); ++i)
        if (Choices[i]->isChecked()) return i;
    return -1;
}

// Opens as a window of its own above the others, even when it has a parent. As its last step it
// enters itself in gJournal, which is how ShowSaveJournal gets hold of it.
TShowSaveJournalForm::TShowSaveJournalForm(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TShowSaveJournalForm"));
    setWindowTitle(QStringLiteral("Журнал автоматической генерации накладных"));
    resize(640, 300);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    TznColumn* c = Grid->Columns().Add(QStringLiteral("REGDT"));
    c->Title.Caption = QStringLiteral("Дата/время");
    c->SetWidth(112);
    c = Grid->Columns().Add(QStringLiteral("COMMENTS"));
    c->Title.Caption = QStringLiteral("Комментарий");
    c->SetWidth(500);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Grid);
    new TznFormSaver(this);
    gJournal = this;
}

TShowSaveJournalForm::~TShowSaveJournalForm()
{
    // FTable is freed before the QWidget base deletes the grid, so the grid must let go of the
    // table first or it would point to a destroyed one.
    Grid->SetDataSet(nullptr);
    // Clears the pointer just when it means this window, so a window created later stays
    // registered.
    if (gJournal == this) gJournal = nullptr;
}

void TShowSaveJournalForm::SetID(int64_t Value)
{
    FID = Value;
    {
        // The inner block ends the wait cursor once the rows are read, before the window is shown.
        TWaitCursor wait(this);
        // The grid is detached first because the assignment to FTable below frees the table it was
        // showing.
        Grid->SetDataSet(nullptr);
        auto t = std::make_unique<TClientDataSet>();
        DM()->ReadQuery(t.get(),
                        QStringLiteral("select * from import_invoices_save_journal\nwhere id_import_invoices = :id\norder by id"),
                        {Variant(Value)});
        FTable = std::move(t);
        Grid->SetDataSet(FTable.get());
    }
    show();
}

TShowSaveJournalForm* ShowSaveJournal(int64_t ID)
{
    // The result of new is not stored here because the constructor sets gJournal. An open window
    // is reused: a second call with another ID just reloads its rows.
    if (!gJournal) new TShowSaveJournalForm;
    gJournal->SetID(ID);
    return gJournal.data();
}

// Null before the first use and after the window was closed, so a caller has to test it.
TShowSaveJournalForm* SaveJournalForm() { return gJournal.data(); }
