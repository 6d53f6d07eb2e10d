/*
 * Edits a cash receipt order and offers a picker of documents to fill it from. TPrihOrdForm moves
 * its fields to and from a TPrihOrdData through Data and SetData; loading, saving, printing and
 * filling from an invoice all work on that record, while m_id holds the order being edited.
 * TGetDocForm runs its list query in a background thread into m_list and gives back the ID of the
 * current row. GetDocID wraps it as a modal call and has to set the document type and storage
 * before the window is shown, because showing it starts the query.
 */
#include "cash/gui/PrihOrdForm.h"

#include "cash/PrihOrd.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/ReportManagerHook.h"
#include "core/DataSetUtils.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/Prompts.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "db/DBThread.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"
#include "core/Parsers.h"

#include <QAction>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Day zero of TDateTime stands for "no date" in the editors. A value of 0 and this date convert
// into each other, so this day can't be entered as a real date.
const QDate kEmptyDate(1899, 12, 30);

// Null when there is no data module.
TFbDatabase* mainDB() { return DM() ? DM()->FibDB() : nullptr; }

// A zero amount becomes an empty field, not 0.00.
QString moneyText(Currency V) { return V == Currency() ? QString() : FormatFloat(QStringLiteral("0.00"), V.ToDouble()); }
// Takes a comma or a dot as the decimal sign and ignores blanks: "1 234,50" gives 1234.50. Text
// that isn't a number gives zero without an error; "1.234,50" turns into 1.234.50 and is such a
// case.
Currency moneyFrom(const QString& Text)
{
    QString t = Text.trimmed();
    t.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? Currency::FromDouble(v) : Currency();
}

}  // namespace

QDateEdit* NewEmptyDateEdit(QWidget* Parent)
{
    // The program's date edit: a whole date typed over it is taken.
    auto* e = new TznDateEdit(Parent);
    e->setCalendarPopup(true);
    // Qt shows the special text in place of the date while the editor stands at its minimum.
    // Minimum and empty date therefore have to be the same day, and the single blank makes the
    // field look empty.
    e->setMinimumDate(kEmptyDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setDate(kEmptyDate);
    return e;
}

// The counterpart of SetEmptyDateValue: a blank editor gives 0, which callers test as "no date".
TDateTime EmptyDateValue(const QDateEdit* Edit)
{
    const QDate d = Edit->date();
    return d == kEmptyDate ? 0 : QDateToDateTime(d);
}

// The editor holds a whole day, so a time of day in Value isn't kept.
void SetEmptyDateValue(QDateEdit* Edit, TDateTime Value)
{
    if (Value == 0) {
        Edit->setDate(kEmptyDate);
        return;
    }
    Edit->setDate(DateTimeToQDate(Value));
}

// ---- the order ---------------------------------------------------------------------------------------

TPrihOrdForm::TPrihOrdForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    // Closing destroys the form, and its destructor then stores the texts for the next order.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PrihOrdForm"));
    setWindowTitle(QStringLiteral("Приходный кассовый ордер"));
    auto* top = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    top->addWidget(bar);
    QAction* btnNew = bar->addAction(QStringLiteral("Создать новый документ"));
    QAction* btnSave = bar->addAction(QStringLiteral("Сохранить изменения"));
    QAction* btnCancel = bar->addAction(QStringLiteral("Отменить изменения"));
    QAction* btnPrint = bar->addAction(QStringLiteral("Печать"));
    btnPrint->setObjectName(QStringLiteral("BtnPrint"));
    connect(btnPrint, &QAction::triggered, this, &TPrihOrdForm::BtnPrintClick);
    btnNew->setObjectName(QStringLiteral("BtnNew"));
    btnSave->setObjectName(QStringLiteral("BtnSave"));
    btnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(btnNew, &QAction::triggered, this, &TPrihOrdForm::BtnNewClick);
    connect(btnSave, &QAction::triggered, this, [this] { BtnSaveClick(); });
    connect(btnCancel, &QAction::triggered, this, &TPrihOrdForm::BtnCancelClick);

    auto* f = new QFormLayout;
    top->addLayout(f);
    auto* head = new QHBoxLayout;
    EditDATA = NewEmptyDateEdit(this);
    EditNomer = new QLineEdit(this);
    head->addWidget(EditDATA);
    head->addWidget(new QLabel(QStringLiteral("№"), this));
    head->addWidget(EditNomer);
    f->addRow(QStringLiteral("Дата"), head);
    Skladedit = new TznComboEdit(this);
    Skladedit->setToolTip(QStringLiteral("Склад"));
    // The combo edit shows the name, while the element returned here holds the ID that Data and
    // SetData use.
    m_storage = InitComboEdit(Skladedit, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsStorage"));
    f->addRow(QStringLiteral("Предприятие, организация"), Skladedit);
    DopSklad = new QLineEdit(this);
    f->addRow(QString(), DopSklad);
    AgentEdit = new TznComboEdit(this);
    AgentEdit->setToolTip(QStringLiteral("Контрагент"));
    m_agent = InitComboEdit(AgentEdit, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsOrgs"));
    f->addRow(QStringLiteral("Принято от:"), AgentEdit);
    DopAgent = new QLineEdit(this);
    f->addRow(QString(), DopAgent);
    EditKS = new QLineEdit(this);
    f->addRow(QStringLiteral("Корр. счет, Субсчет"), EditKS);
    EditKAU = new QLineEdit(this);
    f->addRow(QStringLiteral("Код аналит. учета"), EditKAU);
    EditKCN = new QLineEdit(this);
    f->addRow(QStringLiteral("Код целевого назначения"), EditKCN);
    EditSumma = new QLineEdit(this);
    f->addRow(QStringLiteral("Сумма:"), EditSumma);
    LabSumStr = new QLabel(this);
    LabSumStr->setWordWrap(true);
    f->addRow(QString(), LabSumStr);
    EditNDS = new QLineEdit(this);
    f->addRow(QStringLiteral("НДС:"), EditNDS);
    EditOsnov = new QPlainTextEdit(this);
    EditOsnov->setMaximumHeight(70);
    f->addRow(QStringLiteral("Основание:"), EditOsnov);
    EditPril = new QPlainTextEdit(this);
    EditPril->setMaximumHeight(50);
    f->addRow(QStringLiteral("Приложение:"), EditPril);
    auto* inv = new QHBoxLayout;
    DateNaklEdit = NewEmptyDateEdit(this);
    NomNaklEdit = new QLineEdit(this);
    NomNaklEdit->setToolTip(QStringLiteral("Номер документа"));
    QAction* pick = NomNaklEdit->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    connect(pick, &QAction::triggered, this, &TPrihOrdForm::TakeFromOutInvoice);
    inv->addWidget(DateNaklEdit);
    inv->addWidget(new QLabel(QStringLiteral("№"), this));
    inv->addWidget(NomNaklEdit);
    f->addRow(QStringLiteral("К накладной от:"), inv);
    // textChanged also fires on setText, so loading an order refreshes the sum in words. While
    // typing, a sum that can't be read yet stays silent; the alert waits until editing is
    // finished.
    connect(EditSumma, &QLineEdit::textChanged, this, [this] { sumChanged(false); });
    connect(EditSumma, &QLineEdit::editingFinished, this, [this] { sumChanged(true); });
    // The picker sits behind a function member, so a caller can put another source of document IDs
    // in its place. The answer 0 means nothing was picked.
    PickDocument = [this](int T, int64_t S) { return GetDocID(T, S, this); };
}

// An exception leaving a destructor would end the program, so a failure to store the texts is
// swallowed. The edits are child widgets and still exist at this point, so Save can read them.
TPrihOrdForm::~TPrihOrdForm()
{
    try {
        Save();
    } catch (const Exception&) {
    }
}

void TPrihOrdForm::BtnPrintClick()
{
    // The order as it is on the screen, saved or not, over an empty list.
    TClientDataSet rows;
    // CreateDataSet builds its structure from the field definitions, so one has to be there even
    // though no row is added.
    rows.FieldDefs.Add(QStringLiteral("ID"), ftInteger, 0);
    rows.CreateDataSet();
    TReportRequest r;
    r.Owner = this;
    r.GroupName = QStringLiteral("Приходный ордер");
    r.Caption = QStringLiteral("Приходный кассовый ордер");
    // The report gets a pointer to a local dataset, which lives until this method returns.
    r.DataSet = &rows;
    r.Variables = PrihOrdReportVariables(Data());
    if (!ExecuteReportManager(r)) CreateHintW(QStringLiteral("Функция недоступна в данном проекте."));
}

// Reads the screen as it is, saved or not. The date and number of the invoice beside "К накладной
// от:" are not part of the record. A party goes in as ID and text, so a name typed without a
// choice from the list survives with ID 0.
TPrihOrdData TPrihOrdForm::Data() const
{
    TPrihOrdData d;
    d.Date = EmptyDateValue(EditDATA);
    d.Number = EditNomer->text();
    d.Storage = m_storage->IDInt();
    d.StorageText = Skladedit->text();
    d.DopSklad = DopSklad->text();
    d.Agent = m_agent->IDInt();
    d.AgentText = AgentEdit->text();
    d.DopAgent = DopAgent->text();
    d.KS = EditKS->text();
    d.KAU = EditKAU->text();
    d.KCN = EditKCN->text();
    d.Summa = moneyFrom(EditSumma->text());
    d.NDS = moneyFrom(EditNDS->text());
    d.Osnov = EditOsnov->toPlainText();
    d.Pril = EditPril->toPlainText();
    return d;
}

// The ID is set before the text, and the text is written just for ID 0, where no list entry
// supplies the name. The invoice date and number are left as they are.
void TPrihOrdForm::SetData(const TPrihOrdData& d)
{
    SetEmptyDateValue(EditDATA, d.Date);
    EditNomer->setText(d.Number);
    m_storage->SetIDInt(d.Storage);
    if (d.Storage == 0)
        Skladedit->setText(d.StorageText);
    DopSklad->setText(d.DopSklad);
    m_agent->SetIDInt(d.Agent);
    if (d.Agent == 0)
        AgentEdit->setText(d.AgentText);
    DopAgent->setText(d.DopAgent);
    EditKS->setText(d.KS);
    EditKAU->setText(d.KAU);
    EditKCN->setText(d.KCN);
    EditSumma->setText(moneyText(d.Summa));
    EditNDS->setText(moneyText(d.NDS));
    EditOsnov->setPlainText(d.Osnov);
    EditPril->setPlainText(d.Pril);
}

// A zero sum empties the field.
void TPrihOrdForm::SetSumma(const Currency& Value) { EditSumma->setText(moneyText(Value)); }

// Replaces everything Data covers with the stored order, so unsaved input is lost. m_id changes
// before the load and keeps the new value even if the load throws. BtnNewClick passes 0 for a
// fresh order.
void TPrihOrdForm::SetThisID(int64_t ID)
{
    m_id = ID;
    TMyWait wait(QStringLiteral("Идет поиск приходника!"));
    SetData(LoadPrihOrd(mainDB(), ID));
}

// Puts back the four remembered texts and leaves the other fields alone. Section names the place
// in the settings, so it has to be set before this call.
void TPrihOrdForm::Restore()
{
    TPrihOrdData d = Data();
    RestorePrihOrdTexts(AppIniFile(), Section, d);
    EditKS->setText(d.KS);
    EditKAU->setText(d.KAU);
    EditKCN->setText(d.KCN);
    EditOsnov->setPlainText(d.Osnov);
}

// Stores the texts for reuse in the program settings, not the order itself; BtnSaveClick writes
// that to the database.
void TPrihOrdForm::Save() { SavePrihOrdTexts(AppIniFile(), Section, Data()); }

void TPrihOrdForm::BtnNewClick()
{
    // The order stays with the enterprise chosen, so its number is drawn in that enterprise.
    const int64_t storage = m_storage->IDInt();
    // Loading order 0 overwrites the storage along with the rest, which is why it was read before
    // and is set again after.
    SetThisID(0);
    m_storage->SetIDInt(storage);
    TMyDBIniFile* ini = DM() ? DM()->Ini() : nullptr;
    // With this setting neither the date nor the number is filled in.
    if (ini && ini->PrihOrdNotNum())
        return;
    SetEmptyDateValue(EditDATA, Date());
    if (storage == 0)
        return;  // drawn at saving, once the enterprise is known
    try {
        const QString n = NewPrihOrdNumber(mainDB(), ini, storage, Date());
        if (!n.isEmpty())
            EditNomer->setText(n);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Returns false after showing the error, and the input then stays on the screen for another try.
bool TPrihOrdForm::BtnSaveClick()
{
    TMyWait wait(QStringLiteral("Идет сохранение приходника!"));
    try {
        TPrihOrdData d = Data();
        // A number is drawn just for an order that has none but does have a date and a sum.
        if (d.Number.trimmed().isEmpty() && d.Date != 0 && d.Summa != Currency()) {
            const QString n = NewPrihOrdNumber(mainDB(), DM() ? DM()->Ini() : nullptr, d.Storage, d.Date);
            if (!n.isEmpty()) {
                d.Number = n;
                // Shown before the save, so that if the save fails the next try finds the number
                // in place and doesn't draw another.
                EditNomer->setText(n);
            }
        }
        // Reloads under the ID the save returned, so the form shows the stored order and a further
        // save goes to the same one.
        SetThisID(SavePrihOrd(mainDB(), m_id, d, Now()));
        return true;
    } catch (const Exception& e) {
        CreateHintW(e.Message());
        return false;
    }
}

// Undoing means loading m_id again; for an order not saved yet that is 0.
void TPrihOrdForm::BtnCancelClick()
{
    if (GetConfirm(QStringLiteral("Отменить ввод/изменения приходника?")) == 1)
        SetThisID(m_id);
}

// Alert tells a finished entry from one still being typed; in the second case a sum that can't be
// converted leaves the old words in place.
void TPrihOrdForm::sumChanged(bool Alert)
{
    if (EditSumma->text().trimmed().isEmpty())
        return;
    try {
        LabSumStr->setText(PrihOrdSumWords(EditSumma->text(), AppIniFile()));
    } catch (const Exception& e) {
        if (Alert)
            CreateHintE(e.Message(), QStringLiteral(" "));
    }
}

void TPrihOrdForm::TakeFromOutInvoice()
{
    const int64_t id = PickDocument ? PickDocument(dtOutInvoice, m_storage->IDInt()) : 0;
    if (id == 0)
        return;
    // Starts from the fields on the screen, so whatever the invoice doesn't fill is kept. If the
    // fill reports false, the form isn't changed.
    TPrihOrdData d = Data();
    TDateTime date = 0;
    if (!FillPrihOrdFromOutInvoice(mainDB(), id, d, date))
        return;
    SetData(d);
    SetEmptyDateValue(DateNaklEdit, date);
}

// ---- the picker ----------------------------------------------------------------------------------------

TGetDocForm::TGetDocForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Список документов"));
    resize(820, 480);
    auto* top = new QVBoxLayout(this);
    m_inputs = new QWidget(this);
    auto* row = new QHBoxLayout(m_inputs);
    row->setContentsMargins(0, 0, 0, 0);
    MinDateEdit = NewEmptyDateEdit(m_inputs);
    MaxDateEdit = NewEmptyDateEdit(m_inputs);
    // Both ends start at today, so the first list covers one day.
    SetEmptyDateValue(MinDateEdit, Date());
    SetEmptyDateValue(MaxDateEdit, Date());
    row->addWidget(new QLabel(QStringLiteral("с"), m_inputs));
    row->addWidget(MinDateEdit);
    row->addWidget(new QLabel(QStringLiteral("по"), m_inputs));
    row->addWidget(MaxDateEdit);
    RGFilterSelected = new QRadioButton(QStringLiteral("Выбранный склад/торговая точка"), m_inputs);
    RGFilterAll = new QRadioButton(QStringLiteral("Все склады/торговые точки"), m_inputs);
    RGFilterSelected->setChecked(true);
    row->addWidget(RGFilterSelected);
    row->addWidget(RGFilterAll);
    row->addStretch();
    // Locks the choice while "selected storage" is checked, which keeps the list to CurrStorage.
    if (AppIniFile() && AppIniFile()->UseOnlyCurrentStorage()) {
        RGFilterSelected->setEnabled(false);
        RGFilterAll->setEnabled(false);
    }
    top->addWidget(m_inputs);
    Grid = new TznDBGrid(this);
    Grid->SetReadOnly(true);
    top->addWidget(Grid, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Выбрать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Grid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    connect(MinDateEdit, &QDateEdit::editingFinished, this, &TGetDocForm::periodChanged);
    connect(MaxDateEdit, &QDateEdit::editingFinished, this, &TGetDocForm::periodChanged);
    // The two buttons exclude each other, so listening to one covers both directions and reruns
    // the query once per switch.
    connect(RGFilterAll, &QRadioButton::toggled, this, [this] {
        if (m_list && m_list->Active())
            Open();
    });
}

TGetDocForm::~TGetDocForm()
{
    // A thread still running must not call back into a window that is gone.
    if (m_thread)
        m_thread->OnTerminate = nullptr;
}

// The first query waits for the window to be shown, by which time GetDocID has set the type and
// storage. Later shows keep the list if there is one.
void TGetDocForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!m_list)
        Open();
}

// editingFinished also fires when the field merely loses focus, so the period is compared with the
// one last queried.
void TGetDocForm::periodChanged()
{
    const QString period = MinDateEdit->date().toString() + QLatin1Char('-') + MaxDateEdit->date().toString();
    if (period != m_lastPeriod && m_list)
        Open();
}

void TGetDocForm::Open()
{
    // One query at a time: m_thread is set until docListQueryDone clears it.
    if (m_thread)
        return;
    TDateTime minDate = EmptyDateValue(MinDateEdit);
    if (minDate != 0 && DM()) {
        // The start date may be moved here. The editor shows the result, and m_lastPeriod is
        // recorded after that, so the correction isn't taken for a new period later.
        minDate = TDMLookups(DM()).CorrectMinDateSeeDoc(minDate);
        SetEmptyDateValue(MinDateEdit, minDate);
    }
    const TDateTime maxDate = EmptyDateValue(MaxDateEdit);
    m_lastPeriod = MinDateEdit->date().toString() + QLatin1Char('-') + MaxDateEdit->date().toString();
    setWindowTitle(DocListCaption(TDocumentType(DocumentType)));
    TDocListQuery q;
    try {
        // An empty date goes in as an empty Variant, and storage 0 stands for all storages.
        q = BuildDocListQuery(TDocumentType(DocumentType), minDate == 0 ? Variant() : Variant::FromDateTime(minDate),
                              maxDate == 0 ? Variant() : Variant::FromDateTime(maxDate), RGFilterSelected->isChecked() ? CurrStorage : 0);
        if (q.SQL.isEmpty())
            return;
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по списку документов"));
        return;
    }
    // The grid has to let go first, because the assignment below destroys the old dataset.
    Grid->SetDataSet(nullptr);
    m_list = std::make_unique<TClientDataSet>();
    TDBThread* th = NewListQueryThread(q.SQL, q.Params, m_list.get(), QStringLiteral("Идет запрос списка документов"), this,
                                       [this](TDBThread* t) { docListQueryDone(t); });
    m_inputs->setEnabled(false);
    Grid->setEnabled(false);
    // Set before Start, so that a quick finish can't clear it ahead of this assignment.
    m_thread = th;
    th->Start();
}

void TGetDocForm::docListQueryDone(TDBThread* Th)
{
    m_thread = nullptr;
    m_inputs->setEnabled(true);
    Grid->setEnabled(true);
    // A stopped or failed query drops the list, so CurrentID returns 0. The alert appears just
    // when there is an error text.
    if (Th->CheckProgressStopping() || !Th->ExceptionMessage().isEmpty() || Th->FatalException() || !m_list->Active()) {
        if (!Th->ExceptionMessage().isEmpty())
            CreateHintE(Th->ExceptionMessage(), QStringLiteral("Ошибка при завершении запроса по документам"));
        m_list.reset();
        return;
    }
    try {
        if (TField* s = m_list->FindField(QStringLiteral("SUMMARY")))
            s->DisplayFormat = QStringLiteral(",0.00##");
        // The columns belong to the grid and outlast a change of dataset, so they are built at the
        // first result and kept.
        if (Grid->Columns().Count() == 0) {
            struct C {
                const char* Field;
                const char* Title;
            };
            for (const C& c : {C{"DATE_DOC", "Дата"}, C{"NUMBER_DOC", "Номер"}, C{"NAME_DOC_REASONS", "Основание"}, C{"NAME_ORG", "Контрагент"},
                               C{"NAME_STORAGE", "Склад"}, C{"SUMMARY", "Сумма"}, C{"ROWS_COUNT", "Позиций"}})
                Grid->Columns().Add(QLatin1String(c.Field))->Title.Caption = QString::fromUtf8(c.Title);
        }
        Grid->SetDataSet(m_list.get());
        m_list->First();
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при завершении запроса по документам"));
    }
}

// 0 means no row to take; callers treat it like a cancelled choice.
int64_t TGetDocForm::CurrentID() const
{
    if (!m_list || !m_list->Active() || m_list->IsEmpty())
        return 0;
    return m_list->FieldByName(QStringLiteral("ID"))->AsLargeInt();
}

// Runs modally and reads the ID while the window still exists. Accepting an empty or unfinished
// list gives 0, the same as cancelling.
int64_t GetDocID(int Type, int64_t Storage, QWidget* Parent)
{
    TGetDocForm f(Parent);
    f.DocumentType = Type;
    f.CurrStorage = Storage;
    return f.exec() == QDialog::Accepted ? f.CurrentID() : 0;
}
