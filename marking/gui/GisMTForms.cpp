/*
 * Provides the GIS MT windows: the list of servers with their locks, the list and editor of
 * tokens, and the hand check of marks. RegisterGisMTForms makes the three main windows available
 * by class name under access rights, and adds two menu operations and the hook through which a
 * mark check is opened from elsewhere. The windows collect input and show results, while the
 * requests go to TGisMTCashUtils, GisMTClient and the GisMT functions. Each main window shows an
 * in-memory table it owns, so the grid is detached before that table is replaced or destroyed. An
 * organisation ID of 0 means that none is chosen.
 */
#include "marking/gui/GisMTForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "gridviews/ZnDBGrid.h"
#include "marking/GisMTCash.h"
#include "marking/GisMTClient.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"
#include "settings/SettingsCatalog.h"
#include "core/gui/Prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const kGisMTFormsRightQueryMark = "МАРКИРОВКА:GISMT:QUERY_MARK";
const char* const kRightCashSrv = "МАРКИРОВКА:GISMT:CASH_SRV";
const char* const kRightViewTokens = "МАРКИРОВКА:GISMT:VIEW_TOKENS";

// Hard errors carry a fuller text than what() gives, so they are recognised by type first. The
// cast works on a pointer and yields null for other exceptions instead of throwing.
QString errorText(const std::exception& E)
{
    if (const auto* h = dynamic_cast<const EGISMT_HARD*>(&E))
        return h->FullMessage();
    return QString::fromUtf8(E.what());
}

// Lets callers treat a missing selector and an empty choice alike, since both come out as 0 or the
// element's own converted ID.
int64_t idOf(TznRefElement* El) { return El ? TznRefElement::IDToInt(El->ID()) : 0; }

QPushButton* button(QWidget* Parent, QBoxLayout* Lay, const char* Name, const char* Caption, const char* Hint = nullptr)
{
    auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
    b->setObjectName(QString::fromLatin1(Name));
    if (Hint)
        b->setToolTip(QString::fromUtf8(Hint));
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // press whichever one has the focus. With this off, Enter acts through a button explicitly
    // made default, such as BtnOk in the lock dialog.
    b->setAutoDefault(false);
    Lay->addWidget(b);
    return b;
}

// The organisation remembered under the window's class, else the workstation's storage.
int64_t rememberedOrg(const char* Section)
{
    TAppIniFile* ini = AppIniFile();
    if (!ini)
        return 0;
    return ini->ReadInt64(QString::fromLatin1(Section), QStringLiteral("ID_ORG"), ini->CurrentStorage());
}
void rememberOrg(const char* Section, int64_t ID)
{
    if (TAppIniFile* ini = AppIniFile())
        ini->WriteInt64(QString::fromLatin1(Section), QStringLiteral("ID_ORG"), ID);
}

// The log under the grid: its height is remembered under the window's class.
QSplitter* logSplitter(QWidget* Owner, const char* Section, const char* Name)
{
    auto* split = new QSplitter(Qt::Vertical, Owner);
    // The object name lets rememberLogHeight find the splitter again from its window. The two
    // properties carry the ini key, so reading and writing the height use the same section and
    // name without a separate member in the form.
    split->setObjectName(QStringLiteral("SplitterLog"));
    split->setProperty("iniSection", QString::fromLatin1(Section));
    split->setProperty("iniName", QString::fromLatin1(Name));
    return split;
}
void restoreLogHeight(QSplitter* Split)
{
    // Must be called after both panes have been added, because setSizes gives its numbers to the
    // panes already present: the first to the grid, the second to the log. The stored height is
    // limited to 20..2000, so a saved 5 becomes 20 and the log cannot vanish; without an ini the
    // height is 160.
    TAppIniFile* ini = AppIniFile();
    const int h = ini ? ini->ReadInteger(Split->property("iniSection").toString(), Split->property("iniName").toString(), 160)
                      : 160;
    Split->setSizes({380, std::clamp(h, 20, 2000)});
}
void rememberLogHeight(QWidget* Owner)
{
    auto* split = Owner->findChild<QSplitter*>(QStringLiteral("SplitterLog"));
    TAppIniFile* ini = AppIniFile();
    // Index 1 is the log pane, and the size test guards that access when the splitter does not
    // hold exactly two panes.
    if (split && ini && split->sizes().size() == 2)
        ini->WriteInteger(split->property("iniSection").toString(), split->property("iniName").toString(),
                          split->sizes().at(1));
}

void setCaptions(TznDBGrid* Grid, std::initializer_list<std::pair<const char*, const char*>> Captions)
{
    // Fields with no column in the grid are skipped, so a caption list may name more fields than
    // the dataset has.
    for (const auto& [field, caption] : Captions)
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(QString::fromLatin1(field)))
            c->Title.Caption = QString::fromUtf8(caption);
}

// Gives 0 both for a missing field and for a null value. The callers use 0 as "no date", which is
// how an open-ended period or an unlocked server is expressed.
TDateTime fieldDate(TDataSet* DS, const char* Name)
{
    TField* f = DS->FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() ? f->AsDateTime() : 0;
}

}  // namespace

// ---------------------------------------------------------------- lock dialog

TGetLockParamsForm::TGetLockParamsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetLockParamsForm"));
    setWindowTitle(QStringLiteral("Параметры блокировки:"));
    auto* lay = new QVBoxLayout(this);
    CheckLocked = new QCheckBox(QStringLiteral("Сервер заблокирован"), this);
    CheckLocked->setObjectName(QStringLiteral("CheckLocked"));
    lay->addWidget(CheckLocked);
    lay->addWidget(new QLabel(QStringLiteral("Период блокировки (пустой период - блокировка без окончания):"), this));
    auto* form = new QFormLayout;
    EditLockHours = new QLineEdit(this);
    EditLockHours->setObjectName(QStringLiteral("EditLockHours"));
    // The validators restrict typing to whole numbers from 0 to 100000. An empty field stays
    // possible and counts as 0, in line with the caption that an empty period locks without an
    // end.
    EditLockHours->setValidator(new QIntValidator(0, 100000, this));
    EditLockMinutes = new QLineEdit(this);
    EditLockMinutes->setObjectName(QStringLiteral("EditLockMinutes"));
    EditLockMinutes->setValidator(new QIntValidator(0, 100000, this));
    form->addRow(EditLockHours, new QLabel(QStringLiteral("- часов"), this));
    form->addRow(EditLockMinutes, new QLabel(QStringLiteral("- минут"), this));
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* ok = button(this, buttons, "BtnOk", "Принять");
    ok->setDefault(true);
    QPushButton* cancel = button(this, buttons, "BtnCancel", "Отмена");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    lay->addLayout(buttons);
}

void TGetLockParamsForm::SetValues(const TGisMTLockDialog& Values)
{
    CheckLocked->setChecked(Values.Locked);
    // Zero is shown as an empty field and Values reads an empty field back as 0, so the pair
    // round-trips: 2 hours and 0 minutes appear as "2" and blank, and return as 2 and 0.
    EditLockHours->setText(Values.Hours ? QString::number(Values.Hours) : QString());
    EditLockMinutes->setText(Values.Minutes ? QString::number(Values.Minutes) : QString());
}

TGisMTLockDialog TGetLockParamsForm::Values() const
{
    // Hours and minutes are returned as typed, without carrying: 90 minutes stays 90 and does not
    // become 1 hour 30.
    return {CheckLocked->isChecked(), EditLockHours->text().toInt(), EditLockMinutes->text().toInt()};
}

// ---------------------------------------------------------------- server list

TGisMTSrvListForm::TGisMTSrvListForm(QWidget* Parent) : QWidget(Parent), m_list(std::make_unique<TClientDataSet>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("GisMTSrvListForm"));
    setWindowTitle(QStringLiteral("Список рабочих серверов для взаимодействия с торговыми залами"));
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    top->addLayout(bar);
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    bar->addWidget(new QLabel(QStringLiteral("Организация:"), this));
    bar->addWidget(EditOrg, 1);
    BtnCreateConnect = button(this, bar, "BtnCreateConnect", "Открыть");
    BtnLock = button(this, bar, "BtnLock", "Блокировка", "Блокировать/снять блокировку сервера");
    BtnUnlockAll = button(this, bar, "BtnUnlockAll", "Снять все", "Снять блокировки со всех серверов");
    QSplitter* split = logSplitter(this, "TGisMTSrvListForm", "splitterbottom");
    Grid = new TznDBGrid(split);
    Grid->setObjectName(QStringLiteral("Grid"));
    auto* logBox = new QWidget(split);
    auto* logLay = new QVBoxLayout(logBox);
    logLay->setContentsMargins(0, 0, 0, 0);
    logLay->addWidget(new QLabel(QStringLiteral(" Лог:"), logBox));
    MemoLog = new QPlainTextEdit(logBox);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    logLay->addWidget(MemoLog);
    split->setStretchFactor(0, 3);
    // Called once both the grid and the log box are in the splitter, as restoreLogHeight requires.
    restoreLogHeight(split);
    top->addWidget(split, 1);
    m_org = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsParentOrg"));
    // InitComboEdit may give no element, so uses of m_org allow for null. The organisation is
    // restored before the delayed opening below, which asks for a token for it.
    if (m_org)
        m_org->SetIDInt(rememberedOrg("TGisMTSrvListForm"));
    connect(BtnCreateConnect, &QPushButton::clicked, this, &TGisMTSrvListForm::BtnCreateConnectClick);
    connect(BtnLock, &QPushButton::clicked, this, [this] { BtnLockClick(); });
    connect(BtnUnlockAll, &QPushButton::clicked, this, [this] { BtnUnlockAllClick(); });
    resize(900, 520);
    // The list opens by itself once the window is up.
    QTimer::singleShot(500, this, [this] {
        if (isVisible())
            Open(false);
    });
}

TGisMTSrvListForm::~TGisMTSrvListForm()
{
    // m_list is destroyed before the child grid, so the grid has to drop it here. The organisation
    // and the log height can still be read from the widgets, which live until the base class
    // destructor.
    Grid->SetDataSet(nullptr);
    rememberOrg("TGisMTSrvListForm", org());
    rememberLogHeight(this);
}

int64_t TGisMTSrvListForm::org() const { return idOf(m_org); }

void TGisMTSrvListForm::Log(const QString& Line) { MemoLog->appendPlainText(Line); }

// Gets a token for the organisation, has the hosts checked with it and copies the resulting host
// list into a new table; the order matters because each step uses the result of the one before.
// Reset is true when the user confirms a full recheck and false for the automatic opening.
void TGisMTSrvListForm::Open(bool Reset)
{
    try {
        TMyWait wait(QStringLiteral("Идет обращение к серверам"), this);
        // The grid must release the old table before the assignment below frees it. If a request
        // then fails, the new table is not filled, the grid stays empty and the log tells why.
        Grid->SetDataSet(nullptr);
        m_list = std::make_unique<TClientDataSet>();
        QElapsedTimer timer;
        timer.start();
        const QString token = TGisMTCashUtils::GetToken(org());
        TGisMTCashUtils::CheckHosts(token, Reset, false);
        TGisMTCashUtils::CopyHostList(*m_list);
        Log(QStringLiteral("Завершено за : ") + QString::number(timer.elapsed()));
        Log(QStringLiteral("Лучший сервер определен: ") + TGisMTCashUtils::GetBestHost());
    } catch (const std::exception& e) {
        Log(QStringLiteral("Ошибка обращения к серверам: ") + errorText(e));
    }
    if (m_list->Active()) {
        // In a Delphi-style numeric format the sections stand for positive, negative and zero
        // values, so a set flag is shown as "V" and the others as a blank.
        if (TField* f = m_list->FindField(QStringLiteral("AutoLock")))
            f->DisplayFormat = QStringLiteral("V; ; ;");
        Grid->SetDataSet(m_list.get());
        setCaptions(Grid, {{"NAME", "Адрес"},
                           {"AVG_TIME", "Среднее время (мс)"},
                           {"PING", "Реальный пинг (мс)"},
                           {"CODE", "Ответ|Код"},
                           {"DESCRIPTION", "Ответ|Описание"},
                           {"LockedDT", "Блокировка|Начало"},
                           {"LockedDTTo", "Блокировка|Окончание"},
                           {"AutoLock", "Блокировка|Автоблок"}});
        // Hidden from the user but kept in the table, because BtnLockClick finds its row again by
        // this ID.
        if (TznColumn* c = Grid->Columns().ColumnByFieldName(QStringLiteral("ID")))
            c->SetVisible(false);
    }
}

void TGisMTSrvListForm::BtnCreateConnectClick()
{
    if (GetConfirm(QStringLiteral("Вы хотите перепроверить все сервера?")) == 1)
        Open(true);
}

bool TGisMTSrvListForm::listEmpty()
{
    // Not a silent test: it also shows the warning, so callers just return when it answers true.
    if (!m_list->Active() || m_list->IsEmpty()) {
        CreateHintW(QStringLiteral("Список не открыт, либо пуст, редактирование невозможно."));
        return true;
    }
    return false;
}

void TGisMTSrvListForm::BtnLockClick(const std::function<bool(TGisMTLockDialog&)>& Ask)
{
    if (listEmpty())
        return;
    // The ID is kept rather than the cursor position, because the dialog lets other events run and
    // the table may be reopened or moved meanwhile. An ID of 0 is taken as no chosen row.
    const int id = m_list->FieldByName(QStringLiteral("ID"))->AsInteger();
    if (id == 0) {
        CreateHintW(QStringLiteral("Не выбрана запись. Выберите нужную запись."));
        return;
    }
    TGisMTLockDialog values = GisMTLockDialogOf(fieldDate(m_list.get(), "LockedDT"), fieldDate(m_list.get(), "LockedDTTo"));
    bool ok;
    // A given Ask function replaces the dialog; it edits the values in place and returns false to
    // cancel, just as the Cancel button does.
    if (Ask) {
        ok = Ask(values);
    } else {
        TGetLockParamsForm dialog(this);
        dialog.SetValues(values);
        ok = dialog.exec() == QDialog::Accepted;
        values = dialog.Values();
    }
    if (!ok)
        return;
    // Returns to the row that was chosen before the question. If a reload has removed it, nothing
    // is changed.
    if (!m_list->Locate(QStringLiteral("ID"), Variant(id))) {
        CreateHintW(QStringLiteral("Не могу найти выбранную запись, повторите операцию."));
        return;
    }
    // Read again from the row just located, so the new lock is worked out from its present dates
    // and not from those shown when the dialog opened.
    TDateTime dt = fieldDate(m_list.get(), "LockedDT"), to = fieldDate(m_list.get(), "LockedDTTo");
    GisMTApplyLockDialog(values, Now(), dt, to);
    m_list->Edit();
    const auto put = [&](const char* Name, TDateTime V) {
        TField* f = m_list->FieldByName(QString::fromLatin1(Name));
        // No date is stored as null, not as the zero date, so the cell stays empty and fieldDate
        // reads it back as 0.
        if (V == 0)
            f->Clear();
        else
            f->SetAsDateTime(V);
    };
    put("LockedDT", dt);
    put("LockedDTTo", to);
    // A lock set by hand is not an automatic one, so the flag goes; BtnUnlockAllClick will
    // afterwards test this row as not auto-locked.
    m_list->FieldByName(QStringLiteral("AutoLock"))->Clear();
    m_list->Post();
    // The row above is only this window's copy of the host list. The lock takes effect by passing
    // the same dates on under the host's name.
    TGisMTCashUtils::SetLockingServer(m_list->FieldByName(QStringLiteral("NAME"))->AsString(), dt, to, false);
}

void TGisMTSrvListForm::BtnUnlockAllClick(int Choice)
{
    if (listEmpty())
        return;
    // Choice 0 means that the user has to be asked. GetConfirm answers 1 for its second caption,
    // "Все блокировки", and 5 for the first, "Только автоблок"; other answers end the command
    // without changes.
    if (Choice == 0)
        Choice = GetConfirm(QStringLiteral("Вы хотите снять все блокировки со всех серверов?"),
                            QStringLiteral("Только автоблок"), QStringLiteral("Все блокировки"), QStringLiteral("Отмена"));
    if (Choice != 1 && Choice != 5)
        return;
    m_list->First();
    while (!m_list->Eof()) {
        TField* autoLock = m_list->FieldByName(QStringLiteral("AutoLock"));
        // The rule itself lives in GisMTUnlockedByUnlockAll, which gets three facts: whether all
        // locks are to go, when the lock began, and whether it was automatic. A null flag counts
        // as not automatic.
        if (GisMTUnlockedByUnlockAll(Choice == 1, fieldDate(m_list.get(), "LockedDT"),
                                     !autoLock->IsNull() && autoLock->AsInteger() != 0)) {
            // Two zero dates release the host. The table row is then cleared to match, so the list
            // need not be requested from the servers again.
            TGisMTCashUtils::SetLockingServer(m_list->FieldByName(QStringLiteral("NAME"))->AsString(), 0, 0, false);
            m_list->Edit();
            m_list->FieldByName(QStringLiteral("LockedDT"))->Clear();
            m_list->FieldByName(QStringLiteral("LockedDTTo"))->Clear();
            autoLock->Clear();
            m_list->Post();
        }
        m_list->Next();
    }
    m_list->First();
}

// ---------------------------------------------------------------- token editor

TGisMTEditTokenForm::TGisMTEditTokenForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GisMTEditTokenForm"));
    setWindowTitle(QStringLiteral("Токен ГИС МТ"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lay->addLayout(form);
    EditToken = new QLineEdit(this);
    EditToken->setObjectName(QStringLiteral("EditToken"));
    form->addRow(QStringLiteral("- токен"), EditToken);
    EditTokenType = new QComboBox(this);
    EditTokenType->setObjectName(QStringLiteral("EditTokenType"));
    EditTokenType->addItems(GisMTTokenTypeCaptions());
    form->addRow(QStringLiteral("- тип токена"), EditTokenType);
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    form->addRow(QStringLiteral("- организация"), EditOrg);
    // Builds one line with a date and an optional time and hands the four controls back through
    // references, so that the start and the end of the period look and behave alike.
    const auto period = [&](const char* Caption, QCheckBox*& Check, QDateEdit*& Date, QCheckBox*& TimeCheck, QTimeEdit*& Time) {
        auto* row = new QHBoxLayout;
        Check = new QCheckBox(this);
        Date = new QDateEdit(QDate::currentDate(), this);
        Date->setCalendarPopup(true);
        SetProgramDateFormat(Date);
        TimeCheck = new QCheckBox(this);
        Time = new QTimeEdit(QTime(0, 0), this);
        Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        row->addWidget(Check);
        row->addWidget(Date);
        row->addWidget(TimeCheck);
        row->addWidget(Time);
        row->addStretch();
        form->addRow(QString::fromUtf8(Caption), row);
    };
    period("- начало действия", CheckStart, EditStartDate, CheckStartTime, EditStartTime);
    period("- окончание действия", CheckEnd, EditEndDate, CheckEndTime, EditEndTime);
    auto* buttons = new QHBoxLayout;
    ButtonCreateToken = button(this, buttons, "ButtonCreateToken", "Получить токен через API ГИС МТ");
    buttons->addStretch();
    QPushButton* ok = button(this, buttons, "Button1", "Принять");
    QPushButton* cancel = button(this, buttons, "Button2", "Отмена");
    lay->addLayout(buttons);
    connect(ButtonCreateToken, &QPushButton::clicked, this, &TGisMTEditTokenForm::ButtonCreateTokenClick);
    // Accept with a capital letter is this form's own check; the dialog's accept() runs only when
    // it agrees, so a refused token leaves the dialog open with its input.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Accept())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_org = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsParentOrg"));
    m_receiver = new TznBarCodeScanerReceiver(this);
    // A scan replaces the whole token text, unlike in the mark check window, where codes are
    // appended. The code is then emptied, so nothing of it is left for the caller.
    m_receiver->OnBarCode = [this](QString& Code) {
        EditToken->setText(Code);
        Code.clear();
    };
    setMinimumWidth(620);
}

void TGisMTEditTokenForm::setPeriod(TDateTime Start, TDateTime End)
{
    const auto put = [](TDateTime V, QCheckBox* Check, QDateEdit* Date, QCheckBox* TimeCheck, QTimeEdit* Time) {
        // A zero value clears the main check box and leaves the date and time as they were, which
        // does no harm because periodValue ignores them while the box is clear.
        Check->setChecked(V != 0);
        if (V == 0)
            return;
        const QDateTime d = DateTimeToQDateTime(V);
        Date->setDate(d.date());
        Time->setTime(d.time());
        // The time box is checked only for a time other than midnight: 15:30 checks it, 00:00 does
        // not. Nothing is lost, as periodValue takes an unchecked time to be midnight.
        TimeCheck->setChecked(d.time() != QTime(0, 0));
    };
    put(Start, CheckStart, EditStartDate, CheckStartTime, EditStartTime);
    put(End, CheckEnd, EditEndDate, CheckEndTime, EditEndTime);
}

void TGisMTEditTokenForm::SetRow(int64_t ID, const QString& Token, const QString& Type, int64_t ID_ORGS, TDateTime Start,
                                 TDateTime End)
{
    m_id = ID;
    // The token and start as opened are kept apart from the editable fields, so that
    // ButtonCreateTokenClick can tell whether the service returned a new token or the same one.
    m_openToken = Token;
    m_openStart = Start;
    EditToken->setText(Token);
    EditTokenType->setCurrentIndex(GisMTItemOfTokenType(Type));
    // The type can be chosen for a new row only, which is recognised by ID 0; an existing token
    // keeps its type.
    EditTokenType->setEnabled(ID == 0);
    if (m_org)
        m_org->SetIDInt(ID_ORGS);
    setPeriod(Start, End);
}

// Spaces around the token are cut here, so a text of spaces alone counts as empty in Accept and is
// not saved.
QString TGisMTEditTokenForm::Token() const { return EditToken->text().trimmed(); }
QString TGisMTEditTokenForm::Type() const { return GisMTTokenTypeOfItem(EditTokenType->currentIndex()); }
int64_t TGisMTEditTokenForm::Org() const { return idOf(m_org); }

namespace {
TDateTime periodValue(QCheckBox* Check, QDateEdit* Date, QCheckBox* TimeCheck, QTimeEdit* Time)
{
    if (!Check->isChecked())
        return 0;
    // Without the time box the value is the start of that day, and this holds for the end of the
    // period too: an end date alone means 00:00 of that date, not its last second.
    QDateTime d(Date->date(), TimeCheck->isChecked() ? Time->time() : QTime(0, 0));
    return QDateTimeToDateTime(d);
}
}  // namespace

TDateTime TGisMTEditTokenForm::Start() const { return periodValue(CheckStart, EditStartDate, CheckStartTime, EditStartTime); }
TDateTime TGisMTEditTokenForm::End() const { return periodValue(CheckEnd, EditEndDate, CheckEndTime, EditEndTime); }

void TGisMTEditTokenForm::ButtonCreateTokenClick()
{
    try {
        TMyWait wait(QStringLiteral("Идет получение токена"), this);
        QString token;
        TDateTime expire = 0, start = 0;
        // The type chosen in the box decides which service issues the token. For GISMT_CASH the
        // start stays 0, so setPeriod clears the start check box and the period has an end only,
        // if one was returned.
        if (Type() == QLatin1String("GISMT_CASH")) {
            TGisMTCashUtils::CreateToken(Org(), token, expire);
        } else {
            GisMTClient().CreateToken(Org(), token, expire);
            // A different token starts its period now. If the service hands back the token the row
            // was opened with, its validity did not begin anew, so the start it was opened with is
            // kept.
            start = token != m_openToken ? Now() : m_openStart;
        }
        // The fields are filled only after the request has succeeded; an exception leaves the
        // former token and period on the screen.
        EditToken->setText(token);
        setPeriod(start, expire);
        CreateHintI(QStringLiteral("Токен успешно получен"));
    } catch (const std::exception& e) {
        CreateHintE(errorText(e), QStringLiteral("Ошибка получения токена"));
    }
}

// Checks what must hold before the row is saved: a token is required, while a missing organisation
// is allowed after a confirmation. A given Confirm function answers in place of the message box.
bool TGisMTEditTokenForm::Accept(const std::function<bool(const QString&)>& Confirm)
{
    if (Token().isEmpty()) {
        CreateHintW(QStringLiteral("Необходимо указать токен"));
        return false;
    }
    if (Org() != 0)
        return true;
    const QString question =
        QStringLiteral("Вы указываете токен без организации!\r\nЭтот токен будет использован при отсутствии указания "
                       "организации или отсутствии токенов для указанной организации или её головного предприятия.\r\n"
                       "Вы уверены?");
    return Confirm ? Confirm(question) : GetConfirm(question) == 1;
}

// ---------------------------------------------------------------- token list

TGisMTViewTokensForm::TGisMTViewTokensForm(QWidget* Parent) : QWidget(Parent), m_table(std::make_unique<TClientDataSet>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("GisMTViewTokensForm"));
    setWindowTitle(QStringLiteral("Токены ГИС МТ"));
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    top->addLayout(bar);
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    bar->addWidget(new QLabel(QStringLiteral("Организация:"), this));
    bar->addWidget(EditOrg, 1);
    BtnOpen = button(this, bar, "BtnOpen", "Открыть", "Открыть/обновить");
    BtnAdd = button(this, bar, "BtnAdd", "Добавить");
    BtnEdit = button(this, bar, "BtnEdit", "Изменить");
    BtnDel = button(this, bar, "BtnDel", "Удалить");
    ToolButton2 = button(this, bar, "ToolButton2", "Проверка", "Проверить коннект для выбранной организации");
    BtnCreateAllTokens = button(this, bar, "BtnCreateAllTokens", "Обновить все", "Обновить токены для всех головных предприятий");
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    top->addWidget(Grid, 1);
    m_org = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsParentOrg"));
    connect(BtnOpen, &QPushButton::clicked, this, [this] { Open(); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { BtnAddClick(false); });
    connect(BtnEdit, &QPushButton::clicked, this, [this] { BtnAddClick(true); });
    connect(BtnDel, &QPushButton::clicked, this, [this] { BtnDelClick(); });
    connect(ToolButton2, &QPushButton::clicked, this, &TGisMTViewTokensForm::ToolButton2Click);
    connect(BtnCreateAllTokens, &QPushButton::clicked, this, [this] { BtnCreateAllTokensClick(); });
    resize(1000, 500);
}

TGisMTViewTokensForm::~TGisMTViewTokensForm() { Grid->SetDataSet(nullptr); }

void TGisMTViewTokensForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // A window can receive several show events, for instance after being hidden, and only the
    // first one should load the table. Later refreshes are up to the user or follow a change.
    if (!m_opened) {
        m_opened = true;
        Open();
    }
}

void TGisMTViewTokensForm::tell(const QString& Text, const QString& Header, bool Error)
{
    // The text is kept before the message appears, so the last result can still be read from the
    // form afterwards.
    LastMessage = Text;
    if (Error)
        CreateHintE(Text, Header);
    else
        CreateHintI(Text, Header);
}

void TGisMTViewTokensForm::Open(int64_t ID)
{
    // Without a given ID the list returns to the row it stood on. The ID must be read here,
    // because the table holding it is replaced a few lines below.
    if (ID == 0 && m_table->Active() && !m_table->IsEmpty())
        ID = m_table->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    TMyWait wait(QStringLiteral("Идет сбор данных"), this);
    Grid->SetDataSet(nullptr);
    const int64_t org = idOf(m_org);
    TVariantDynArray params;
    // The query text is built for the same org value, so the parameter is supplied only when an
    // organisation is chosen; text and parameter list have to change together.
    if (org != 0)
        params.push_back(Variant(org));
    m_table = std::make_unique<TClientDataSet>();
    if (TDM* dm = DM())
        dm->ReadQuery(m_table.get(), GisMTTokensSQL(org), params);
    Grid->SetDataSet(m_table.get());
    setCaptions(Grid, {{"NAME_ORG", "Организация"},
                       {"TOKEN", "Токен"},
                       {"TOKEN_TYPE", "Тип токена"},
                       {"DT_START", "Период действия|Начало"},
                       {"DT_END", "Период действия|Конец"},
                       {"REGDT", "Изменен"}});
    const QStringList shown{"NAME_ORG", "TOKEN", "TOKEN_TYPE", "DT_START", "DT_END", "REGDT"};
    // Whatever else the query returns is hidden and not removed: ID and ID_ORGS are still read
    // from the table by the edit and delete commands.
    for (int i = 0; i < Grid->Columns().Count(); ++i)
        if (!shown.contains(Grid->Columns()[i]->FieldName(), Qt::CaseInsensitive))
            Grid->Columns()[i]->SetVisible(false);
    if (TznColumn* c = Grid->Columns().ColumnByFieldName(QStringLiteral("NAME_ORG")))
        c->SetIndex(0);
    // Falls back to the first row when the wanted one is gone. After a deletion, for example, the
    // old table still supplies the deleted ID, Locate does not find it in the new one, and the
    // cursor goes to the top.
    if (ID == 0 || !m_table->Locate(QStringLiteral("ID"), Variant(ID)))
        m_table->First();
}

bool TGisMTViewTokensForm::empty()
{
    // Like listEmpty in the server window, it reports the reason itself, so the commands that need
    // a row simply return.
    if (!m_table->Active() || m_table->IsEmpty()) {
        LastMessage = QStringLiteral("Таблица не открыта, либо пуста.");
        CreateHintW(LastMessage);
        return true;
    }
    return false;
}

void TGisMTViewTokensForm::BtnAddClick(bool Edit)
{
    // Only editing needs a current row; adding has to work on an empty list too.
    if (Edit && empty())
        return;
    TGisMTEditTokenForm dialog(this);
    if (Edit) {
        TField* org = m_table->FieldByName(QStringLiteral("ID_ORGS"));
        // The token is stored in a ciphered form, so it is deciphered for the editor. A null
        // organisation becomes 0, the form's value for "none".
        dialog.SetRow(m_table->FieldByName(QStringLiteral("ID"))->AsLargeInt(),
                      DecipherStoredSecret(m_table->FieldByName(QStringLiteral("TOKEN"))->AsString()),
                      m_table->FieldByName(QStringLiteral("TOKEN_TYPE"))->AsString(), org->IsNull() ? 0 : org->AsLargeInt(),
                      fieldDate(m_table.get(), "DT_START"), fieldDate(m_table.get(), "DT_END"));
    } else {
        // ID 0 marks a new row. It starts with the type GISMT_TOKEN, the organisation chosen above
        // the list and an open period.
        dialog.SetRow(0, QString(), QStringLiteral("GISMT_TOKEN"), idOf(m_org), 0, 0);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Stays 0 if saving fails, and Open(0) then keeps the present row; after a successful save
    // Open puts the cursor on the saved one. The list is reread in both cases.
    int64_t id = 0;
    try {
        TDM* dm = DM();
        if (!dm)
            throw EGISMT(QStringLiteral("Не проинициализирован модуль DM (SaveToken)"));
        id = GisMTSaveToken(dm->GetFibDB(), dialog.ID(), dialog.Token(), dialog.Type(), dialog.Org(), dialog.Start(),
                            dialog.End());
    } catch (const std::exception& e) {
        tell(errorText(e), QStringLiteral("Ошибка редактирования токенов"), true);
    }
    Open(id);
}

void TGisMTViewTokensForm::BtnDelClick(bool Ask)
{
    if (empty())
        return;
    if (Ask && GetConfirm(QStringLiteral("Удалить токен?")) != 1)
        return;
    try {
        DM()->ExecSQL(QStringLiteral("delete from orgs_tokens where id = :ID"),
                      {m_table->FieldByName(QStringLiteral("ID"))->AsVariant()});
    } catch (const std::exception& e) {
        tell(errorText(e), QStringLiteral("Ошибка редактирования токенов"), true);
    }
    // Runs after a failed deletion as well, so the grid shows what the database really holds.
    Open();
}

void TGisMTViewTokensForm::ToolButton2Click()
{
    if (empty())
        return;
    try {
        TMyWait wait(QStringLiteral("Идет проверка токена"), this);
        // The token tested is that of the current grid row, deciphered first, and its type goes
        // along with it. The organisation box plays no part here.
        const QString text = GisMTTestToken(m_table->FieldByName(QStringLiteral("TOKEN_TYPE"))->AsString(),
                                            DecipherStoredSecret(m_table->FieldByName(QStringLiteral("TOKEN"))->AsString()));
        tell(text, QStringLiteral("Проверка токена"), false);
    } catch (const EGISMT_HARD& e) {
        tell(QStringLiteral("Ошибка проверки: ") + e.Message() + QStringLiteral(", ") + e.FullMessage(),
             QStringLiteral("Проверка токена"), true);
    } catch (const std::exception& e) {
        const QString m = QString::fromUtf8(e.what());
        // Some messages may already begin with the prefix, so it is added only where it is
        // missing.
        tell(m.startsWith(QLatin1String("Ошибка проверки: ")) ? m : QStringLiteral("Ошибка проверки: ") + m,
             QStringLiteral("Проверка токена"), true);
    }
}

void TGisMTViewTokensForm::BtnCreateAllTokensClick(bool Ask)
{
    if (Ask && GetConfirm(QStringLiteral("Вы хотите обновить все динамические токены во всех головных предприятих?")) != 1)
        return;
    QString report;
    {
        TMyWait wait(QStringLiteral("Идет обновление токенов"), this);
        report = GisMTClient().RefreshAllTokens();
    }
    // The wait notice has ended with the block above, so it does not cover the report. The list is
    // then reread, because the refresh may have changed the stored tokens.
    tell(report, QStringLiteral("Процедура проверки динамических токенов Гис-МТ завершена"), false);
    Open();
}

// ---------------------------------------------------------------- hand check

TGisMTQueryMarkForm::TGisMTQueryMarkForm(QWidget* Parent) : QWidget(Parent), m_table(std::make_unique<TClientDataSet>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("GisMTQueryMarkForm"));
    setWindowTitle(QStringLiteral("Проверка марки в ГИС МТ"));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    EditOrg = new TznComboEdit(this);
    EditOrg->setObjectName(QStringLiteral("EditOrg"));
    EditOrg->setToolTip(QStringLiteral("Контрагентов можно выбирать из списка!"));
    form->addRow(QStringLiteral("- организация"), EditOrg);
    auto* valueRow = new QHBoxLayout;
    EditValue = new QLineEdit(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    valueRow->addWidget(EditValue, 1);
    QPushButton* clear = button(this, valueRow, "Button1", "#", "Очистить");
    form->addRow(QStringLiteral("- марки (через '|')"), valueRow);
    EditEncodeSymbols = new QLineEdit(this);
    EditEncodeSymbols->setObjectName(QStringLiteral("EditEncodeSymbols"));
    form->addRow(QStringLiteral("- заменить символы"), EditEncodeSymbols);
    auto* methodRow = new QHBoxLayout;
    EditMethod = new QComboBox(this);
    EditMethod->setObjectName(QStringLiteral("EditMethod"));
    // The position in this list is the method number: it goes to GisMTQueryMark as it is and is
    // stored in the ini. Reordering the items would change the meaning of both, and a new item
    // also needs the upper limit below raised.
    EditMethod->addItems({QStringLiteral("Онлайн-сервера"), QStringLiteral("Оффлайн-сервер"), QStringLiteral("ESM (ТС ПИОТ)")});
    methodRow->addWidget(EditMethod);
    BtnOpen = button(this, methodRow, "BtnOpen", "Подключение", "Проверка марки на валидность");
    methodRow->addStretch();
    form->addRow(QStringLiteral("- метод"), methodRow);
    QSplitter* split = logSplitter(this, "TGisMTQueryMarkForm", "splitterbottom1");
    Grid = new TznDBGrid(split);
    Grid->setObjectName(QStringLiteral("Grid"));
    MemoLog = new QPlainTextEdit(split);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    split->setStretchFactor(0, 3);
    restoreLogHeight(split);
    top->addWidget(split, 1);
    m_org = InitComboEdit(EditOrg, &tk5RefElementOrgs::staticMetaObject, QStringLiteral("FilterIsParentOrg"));
    const QString section = QStringLiteral("TGisMTQueryMarkForm");
    if (m_org)
        m_org->SetIDInt(rememberedOrg("TGisMTQueryMarkForm"));
    // The stored number is limited to the three items, so a saved 7 selects the last one. With no
    // stored value or no ini the ESM method is chosen.
    if (TAppIniFile* ini = AppIniFile())
        EditMethod->setCurrentIndex(std::clamp(ini->ReadInteger(section, QStringLiteral("Method"), gcmESM), 0, 2));
    else
        EditMethod->setCurrentIndex(gcmESM);
    connect(clear, &QPushButton::clicked, EditValue, &QLineEdit::clear);
    connect(BtnOpen, &QPushButton::clicked, this, &TGisMTQueryMarkForm::BtnOpenClick);
    connect(EditValue, &QLineEdit::returnPressed, this, &TGisMTQueryMarkForm::BtnOpenClick);
    connect(EditEncodeSymbols, &QLineEdit::returnPressed, this, &TGisMTQueryMarkForm::BtnOpenClick);
    Grid->OnGetCellParams = [](TznDBGrid*, TField* Field, TCellFont& Font, TColor&, bool) {
        TField* name = Field ? Field->DataSet()->FindField(QStringLiteral("NAME")) : nullptr;
        // Sets off the rows whose parameter is "cis", in any letter case, by bold type. The NAME
        // field is looked up on the current record, so the test also copes with a dataset that
        // lacks it.
        if (name && name->AsString().compare(QLatin1String("cis"), Qt::CaseInsensitive) == 0)
            Font.Font.setBold(true);
    };
    m_receiver = new TznBarCodeScanerReceiver(this);
    m_receiver->OnBarCode = [this](QString& Code) {
        // A scan is appended after a "|", so scanning A and then B gives "A|B" and the second
        // check covers both; the "#" button empties the field for a new series. The code is
        // cleared before the check starts.
        QString v = EditValue->text();
        AddString(v, Code, QStringLiteral("|"));
        EditValue->setText(v);
        Code.clear();
        BtnOpenClick();
    };
    resize(1000, 620);
}

TGisMTQueryMarkForm::~TGisMTQueryMarkForm()
{
    // As in the server window, the grid lets go of the table before the member is destroyed; the
    // organisation, log height and method are then stored for the next opening.
    Grid->SetDataSet(nullptr);
    rememberOrg("TGisMTQueryMarkForm", idOf(m_org));
    rememberLogHeight(this);
    if (TAppIniFile* ini = AppIniFile())
        ini->WriteInteger(QStringLiteral("TGisMTQueryMarkForm"), QStringLiteral("Method"), EditMethod->currentIndex());
}

void TGisMTQueryMarkForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    EditValue->setFocus();
}

void TGisMTQueryMarkForm::SetOrg(int64_t ID)
{
    // With ID 0 the organisation remembered from last time stays, so a caller that knows none does
    // not wipe the choice.
    if (ID != 0 && m_org)
        m_org->SetIDInt(ID);
}

void TGisMTQueryMarkForm::BtnOpenClick()
{
    MemoLog->clear();
    TGisMTQueryMarkResult r;
    {
        TMyWait wait(QStringLiteral("Идет проверка марки"), this);
        // The check reads the controls at this moment, so whoever starts it from code must fill
        // them in first.
        r = GisMTQueryMark(EditValue->text(), EditEncodeSymbols->text(), EditMethod->currentIndex(), idOf(m_org));
    }
    // The log is shown for failures too, where it is the only explanation. The grid then keeps the
    // rows of the previous check, since the table is rebuilt only after success.
    MemoLog->setPlainText(r.Log.join(u'\n'));
    if (!r.Ok)
        return;
    // Detached before the old table is freed by the assignment below.
    Grid->SetDataSet(nullptr);
    m_table = std::make_unique<TClientDataSet>();
    m_table->FieldDefs.Add(QStringLiteral("NAME"), ftString, 100);
    m_table->FieldDefs.Add(QStringLiteral("NameText"), ftString, 1000);
    m_table->FieldDefs.Add(QStringLiteral("FValue"), ftString, 1000);
    m_table->FieldDefs.Add(QStringLiteral("Comments"), ftString, 1000);
    m_table->CreateDataSet();
    // The values go in by position, so their order must match the field definitions above. A row
    // without a comment gets null instead of an empty string.
    for (const TGisMTMarkRow& row : r.Rows)
        m_table->AppendRecord({Variant(row.NAME), Variant(row.NameText), Variant(row.FValue),
                               row.Comments ? Variant(*row.Comments) : Variant::Null()});
    m_table->First();
    Grid->SetDataSet(m_table.get());
    setCaptions(Grid, {{"NAME", "Параметр"}, {"NameText", "Описание"}, {"FValue", "Значение"}, {"Comments", "Комментарий"}});
    Grid->setFocus();
}

// ---------------------------------------------------------------- operations

namespace {

void refreshAllTokensOperation(TMenuOperationCall&)
{
    // Does the same refresh as the button in the token window, but without a question and without
    // a list to reread. The inner block closes the wait notice before the report is shown.
    QString report;
    {
        TMyWait wait(QStringLiteral("Идет обновление токенов"));
        report = GisMTClient().RefreshAllTokens();
    }
    CreateHintI(report, QStringLiteral("Процедура проверки динамических токенов Гис-МТ завершена"));
}

void offlineStatusOperation(TMenuOperationCall&) { ShowGisMTOfflineStatus(); }

}  // namespace

void ShowGisMTOfflineStatus()
{
    // Declared outside the try block, so the wait notice has ended when the log window opens. An
    // error is shown as a message and no log window follows.
    QString text;
    try {
        TMyWait wait(QStringLiteral("Идет проверка статуса"));
        text = TGisMTCashUtils::OfflineStatusText();
    } catch (const std::exception& e) {
        CreateHintE(errorText(e), QStringLiteral("Проверка статуса модуля Оффлайн ЧЗ"));
        return;
    }
    ShowLogText(text, QStringLiteral("Проверка статуса оффлайн-сервера ЧЗ"));
}

void RegisterGisMTForms()
{
    static bool done = false;
    // The flag makes a second call do nothing, so the forms, operations and hook are not
    // registered twice.
    if (done)
        return;
    done = true;
    // The rights are registered before the windows and operations that refer to them by key. A key
    // already known is left as it is.
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QString::fromUtf8(kGisMTFormsRightQueryMark), QStringLiteral("Проверка марки"),
                           QStringLiteral("Доступ к меню проверки марки"), true, true, 0},
          TAccessRightInfo{QString::fromUtf8(kRightCashSrv), QStringLiteral("Сервера для работы разрешительного режима"),
                           QStringLiteral("Доступ к серверам для работы разрешительного режима"), true, true, 0},
          TAccessRightInfo{QString::fromUtf8(kRightViewTokens),
                           QStringLiteral("Сервера для работы разрешительного режима"),
                           QStringLiteral("Доступ к серверам для работы разрешительного режима"), true, true, 0}})
        if (!AccessRightRegistered(r.Key))
            RegisterAccessRight(r);
    RegisterProjectForm(QStringLiteral("TGisMTQueryMarkForm"),
                        [](QObject* o) -> QObject* { return new TGisMTQueryMarkForm(qobject_cast<QWidget*>(o)); },
                        QString::fromUtf8(kGisMTFormsRightQueryMark));
    RegisterProjectForm(QStringLiteral("TGisMTSrvListForm"),
                        [](QObject* o) -> QObject* { return new TGisMTSrvListForm(qobject_cast<QWidget*>(o)); },
                        QString::fromUtf8(kRightCashSrv));
    RegisterProjectForm(QStringLiteral("TGisMTViewTokensForm"),
                        [](QObject* o) -> QObject* { return new TGisMTViewTokensForm(qobject_cast<QWidget*>(o)); },
                        QString::fromUtf8(kRightViewTokens));
    RegisterMenuOperation(QStringLiteral("ActionGisMTRefreshAllTokens"), &refreshAllTokensOperation,
                          QString::fromUtf8(kRightViewTokens),
                          QStringLiteral("Обновить токены ГИС МТ для всех головных предприятий"));
    RegisterMenuOperation(QStringLiteral("ActionGisMTOfflineStatus"), &offlineStatusOperation,
                          QString::fromUtf8(kRightCashSrv), QStringLiteral("Проверка статуса оффлайн-модуля ЧЗ"));
    // The till's "Проверить параметры марки в ГИС МТ".
    SetShowGisMTQueryMark([](const QString& Mark, int64_t Storage) {
        // The cast gives null if no window of this type was created, and the request is then
        // dropped. Otherwise the organisation and the mark are entered before BtnOpenClick, which
        // reads both from the controls; a Storage of 0 leaves the remembered organisation.
        auto* w = qobject_cast<TGisMTQueryMarkForm*>(
            ShowChildForm([] { return static_cast<QWidget*>(new TGisMTQueryMarkForm()); }));
        if (!w)
            return;
        w->SetOrg(Storage);
        w->EditValue->setText(Mark);
        w->BtnOpenClick();
    });
}
