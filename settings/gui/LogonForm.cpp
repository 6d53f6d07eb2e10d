/*
 * Shows the log-on dialog and leaves the log-on itself to a TUserLogon, the caller's or one of its
 * own. SyncToLogon carries the typed values to that object before a connection test or a log-on,
 * LoadFromLogon brings them back, and the list of users comes from it too. An edit of the server
 * or database restarts a one-shot timer, at whose end the connection is tested and the users are
 * listed. While m_loading is set, changes made by the code itself start no such test. A successful
 * log-on is remembered before the dialog closes.
 */
#include "settings/gui/LogonForm.h"

#include "core/gui/DesktopAlert.h"
#include "core/gui/ShellUtils.h"
#include "core/gui/SmallComponents.h"
#include "settings/UserLogon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Without a Logon the form creates one and owns it through m_own. One that is passed in stays the
// caller's and must outlive the form, whose destructor still writes to it.
TFBGetUserLocForm::TFBGetUserLocForm(QWidget* Parent, TUserLogon* Logon) : QDialog(Parent), m_logon(Logon) {
    if (!m_logon) {
        m_own = std::make_unique<TUserLogon>();
        m_logon = m_own.get();
    }
    setObjectName(QStringLiteral("TFBGetUserLocForm"));
    setWindowTitle(QStringLiteral("Вход в систему"));

    auto* main = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Укажите имя:")), 0, 0);
    EditUserNameLOC = new QComboBox;
    EditUserNameLOC->setObjectName(QStringLiteral("EditUserNameLOC"));
    EditUserNameLOC->setEditable(true);
    EditUserNameLOC->setMaxVisibleItems(30);
    EditUserNameLOC->setInsertPolicy(QComboBox::NoInsert);
    EditUserNameLOC->setMinimumWidth(240);
    top->addWidget(EditUserNameLOC, 0, 1, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Пароль:")), 1, 0);
    EditPassword = new QLineEdit;
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    top->addWidget(EditPassword, 1, 1);
    BtnShowPassword = new QToolButton;
    BtnShowPassword->setText(QStringLiteral("?"));
    BtnShowPassword->setToolTip(QStringLiteral("Показать пароль"));
    top->addWidget(BtnShowPassword, 1, 2);
    KeyboardLayout = new TznKeyboardLayoutLabel(this);
    KeyboardLayout->setObjectName(QStringLiteral("KeyboardLayout"));
    top->addWidget(KeyboardLayout, 1, 3);
    main->addLayout(top);

    BevelAdvDelimiter = new QFrame;
    BevelAdvDelimiter->setFrameShape(QFrame::HLine);
    BevelAdvDelimiter->setFrameShadow(QFrame::Sunken);
    main->addWidget(BevelAdvDelimiter);

    m_advanced = new QWidget;
    auto* adv = new QGridLayout(m_advanced);
    adv->setContentsMargins(0, 0, 0, 0);
    adv->addWidget(new QLabel(QStringLiteral("Сервер/порт:")), 0, 0);
    EditServerName = new QComboBox;
    EditServerName->setObjectName(QStringLiteral("EditServerName"));
    EditServerName->setEditable(true);
    EditServerName->setInsertPolicy(QComboBox::NoInsert);
    adv->addWidget(EditServerName, 0, 1, 1, 2);
    adv->addWidget(new QLabel(QStringLiteral("База данных:")), 1, 0);
    EditDatabaseName = new QComboBox;
    EditDatabaseName->setObjectName(QStringLiteral("EditDatabaseName"));
    EditDatabaseName->setEditable(true);
    EditDatabaseName->setInsertPolicy(QComboBox::InsertAlphabetically);
    EditDatabaseName->setMinimumWidth(240);
    adv->addWidget(EditDatabaseName, 1, 1);
    BtnDatabaseFile = new QToolButton;
    BtnDatabaseFile->setText(QStringLiteral("..."));
    adv->addWidget(BtnDatabaseFile, 1, 2);
    CheckNotPing = new QCheckBox(QStringLiteral("Отключить предварительную проверку"));
    CheckNotPing->setObjectName(QStringLiteral("CheckNotPing"));
    CheckNotPing->setToolTip(QStringLiteral(
        "Предварительная проверка сервера может иногда мешать\r\nпри запуске программы, и ее можно отключить. В этом случае\r\n"
        "проверка будет производиться непосредственно после нажатия\r\nкнопки \"принять\"."));
    adv->addWidget(CheckNotPing, 2, 0, 1, 3);
    main->addWidget(m_advanced);

    auto* buttons = new QHBoxLayout;
    BtnAdvanced = new QPushButton(QStringLiteral("Доп-но >>"));
    // Buttons in a QDialog are auto-default, so one that has the focus would take the Enter key.
    // It is switched off here and for Button2 to leave Enter to ButtonEnter.
    BtnAdvanced->setAutoDefault(false);
    buttons->addWidget(BtnAdvanced);
    buttons->addStretch();
    ButtonEnter = new QPushButton(QStringLiteral("Принять"));
    ButtonEnter->setObjectName(QStringLiteral("ButtonEnter"));
    ButtonEnter->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Отменить"));
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    buttons->addWidget(ButtonEnter);
    buttons->addWidget(Button2);
    main->addLayout(buttons);
    // Ties the window to its layout's size hint, so it shrinks and grows with the folded panel and
    // cannot be resized by hand.
    main->setSizeConstraint(QLayout::SetFixedSize);

    ConnectTimer = new QTimer(this);
    ConnectTimer->setInterval(1500);
    // Each edit calls start() again, which restarts the count: keys pressed 400 ms apart lead to
    // one test, 1.5 s after the last of them.
    ConnectTimer->setSingleShot(true);

    connect(BtnShowPassword, &QToolButton::pressed, this, [this] { EditPassword->setEchoMode(QLineEdit::Normal); });
    connect(BtnShowPassword, &QToolButton::released, this, [this] { EditPassword->setEchoMode(QLineEdit::Password); });
    connect(EditServerName, &QComboBox::editTextChanged, this, [this] { ServerChanged(); });
    connect(EditDatabaseName, &QComboBox::editTextChanged, this, [this] { DatabaseChanged(); });
    connect(CheckNotPing, &QCheckBox::toggled, this, [this](bool on) { m_logon->CheckNotPing = on; });
    connect(ConnectTimer, &QTimer::timeout, this, [this] { ConnectTimerTimer(); });
    connect(BtnAdvanced, &QPushButton::clicked, this, [this] { BtnAdvancedClick(); });
    connect(ButtonEnter, &QPushButton::clicked, this, &TFBGetUserLocForm::ButtonEnterClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnDatabaseFile, &QToolButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(
            this, QString(), EditDatabaseName->currentText(),
            QStringLiteral("FireBird Files (*.fdb);;GDB Files (*.gdb);;InterBase Files (*.gdb *.fdb)"));
        if (!f.isEmpty()) EditDatabaseName->setEditText(f);
    });

    m_logon->OnAlert = [](const QString& Message) { CreateHintC(Message, QStringLiteral("Вход в систему")); };
    // This callback and OnConnectedChanged hold the form's pointer inside an object that may
    // outlive the form, so the destructor has to take them off.
    m_logon->OnFocus = [this](TLogonFocus F) {
        (F == TLogonFocus::UserName ? static_cast<QWidget*>(EditUserNameLOC) : EditPassword)->setFocus();
    };
    m_logon->OnConnectedChanged = [this](bool Connected) { SetServerBold(Connected); };

    // Resets what a passed Logon had, so SetOnlyAdmins takes effect only when called after
    // construction.
    m_logon->OnlyAdmins = false;
    CheckNotPing->setChecked(m_logon->CheckNotPing);
    BtnAdvancedClick();  // folded at start
}

// Leaves a caller's object usable without the form: the callbacks that point here are dropped,
// while OnAlert captures nothing and can stay. An own object is still alive at this point, since
// m_own is destroyed after the body.
TFBGetUserLocForm::~TFBGetUserLocForm() {
    m_logon->CheckNotPing = CheckNotPing->isChecked();
    m_logon->OnAlert = [](const QString& Message) { CreateHintC(Message, QStringLiteral("Вход в систему")); };
    m_logon->OnFocus = nullptr;
    m_logon->OnConnectedChanged = nullptr;
}

// Refilling the lists wipes the edit fields, so both texts are read first and put back after it.
// m_loading keeps these changes from being taken for the user's.
void TFBGetUserLocForm::SetIniFile(TCustomIniFile* Ini) {
    m_logon->SetIniFile(Ini);
    m_loading = true;
    const QString server = EditServerName->currentText(), database = EditDatabaseName->currentText();
    CheckNotPing->setChecked(m_logon->CheckNotPing);
    EditServerName->clear();
    EditServerName->addItems(m_logon->ServerList);
    EditServerName->setEditText(server);
    EditDatabaseName->clear();
    // Sorted in a copy, so the order of DatabaseList in the log-on object is not touched.
    QStringList dbs = m_logon->DatabaseList;
    dbs.sort();
    EditDatabaseName->addItems(dbs);
    EditDatabaseName->setEditText(database);
    m_loading = false;
}

bool TFBGetUserLocForm::OnlyAdmins() const { return m_logon->OnlyAdmins; }
void TFBGetUserLocForm::SetOnlyAdmins(bool Value) { m_logon->OnlyAdmins = Value; }

// Under m_loading, setting the server neither swaps in its remembered database nor starts the
// timer. The users are filled last, and FillUsers keeps the name just set.
void TFBGetUserLocForm::LoadFromLogon() {
    m_loading = true;
    EditUserNameLOC->setEditText(m_logon->UserName);
    EditPassword->setText(m_logon->Password);
    EditServerName->setEditText(m_logon->ServerName);
    EditDatabaseName->setEditText(m_logon->DatabaseName);
    m_loading = false;
    FillUsers();
}

// Name, server and database lose their outer spaces, but the password is taken as typed, since a
// space may be part of it.
void TFBGetUserLocForm::SyncToLogon() {
    m_logon->UserName = EditUserNameLOC->currentText().trimmed();
    m_logon->Password = EditPassword->text();
    m_logon->ServerName = EditServerName->currentText().trimmed();
    m_logon->DatabaseName = EditDatabaseName->currentText().trimmed();
    m_logon->CheckNotPing = CheckNotPing->isChecked();
}

void TFBGetUserLocForm::SetServerBold(bool Bold) {
    QFont f = EditServerName->font();
    f.setBold(Bold);
    EditServerName->setFont(f);
}

// clear() also empties the edit field, so the typed name is put back even when it is not in the
// new list. Each item carries its group's id as data.
void TFBGetUserLocForm::FillUsers() {
    const QString typed = EditUserNameLOC->currentText();
    EditUserNameLOC->clear();
    for (const TLogonUserItem& u : m_logon->Users()) EditUserNameLOC->addItem(u.Name, QVariant::fromValue<qlonglong>(u.GroupID));
    EditUserNameLOC->setEditText(typed);
}

// The bold font marks a connected server, so it goes as soon as the name changes. A database
// remembered for the new server replaces the current one; when none is, the field stays. m_loading
// keeps that replacement from being handled as a second edit.
void TFBGetUserLocForm::ServerChanged() {
    if (m_loading) return;
    SetServerBold(false);
    const QString remembered = m_logon->RememberedDatabase(EditServerName->currentText().trimmed());
    if (!remembered.isEmpty()) {
        m_loading = true;
        EditDatabaseName->setEditText(remembered);
        m_loading = false;
    }
    ConnectTimer->start();
}

void TFBGetUserLocForm::DatabaseChanged() {
    if (m_loading) return;
    SetServerBold(false);
    ConnectTimer->start();
}

// Stops the timer first, or a pending one would repeat the test. The users are listed again after
// a failure too, so the list follows what the log-on object holds now.
bool TFBGetUserLocForm::TestConnect() {
    ConnectTimer->stop();
    SyncToLogon();
    bool ok;
    {
        // The inner block limits the wait cursor to the connection attempt.
        TWaitCursor wait(this);
        ok = m_logon->TestConnect();
    }
    FillUsers();
    return ok;
}

void TFBGetUserLocForm::ConnectTimerTimer() {
    ConnectTimer->stop();
    // With the preliminary check switched off the timer runs out without effect, and the
    // connection is first tried at log-on.
    if (!CheckNotPing->isChecked()) TestConnect();
}

bool TFBGetUserLocForm::LogOn() {
    SyncToLogon();
    const bool ok = m_logon->LogOn();
    // When no test came before, the log-on itself may have opened the users; a list that is
    // already filled is left alone.
    if (m_logon->UsersOpen() && EditUserNameLOC->count() == 0) FillUsers();
    return ok;
}

void TFBGetUserLocForm::ButtonEnterClick() {
    // A timer left running could start a connection test in the middle of the log-on or after the
    // dialog was accepted.
    ConnectTimer->stop();
    SyncToLogon();
    if (!LogOn()) {
        EditPassword->clear();
        // The password is wiped in both places, the field and the log-on object; the name stays
        // for another try.
        m_logon->Password.clear();
        return;
    }
    CloseHints();
    m_logon->RememberLogon();
    // The lists show what was just remembered.
    m_loading = true;
    // Adding an item to an empty combo box makes it current and changes the edit text, so both
    // texts are kept and restored. The findText checks prevent duplicates.
    const QString server = EditServerName->currentText(), database = EditDatabaseName->currentText();
    if (!m_logon->DatabaseName.isEmpty() && EditDatabaseName->findText(m_logon->DatabaseName) < 0)
        EditDatabaseName->addItem(m_logon->DatabaseName);
    if (!m_logon->ServerName.isEmpty() && EditServerName->findText(m_logon->ServerName) < 0)
        EditServerName->addItem(m_logon->ServerName);
    EditServerName->setEditText(server);
    EditDatabaseName->setEditText(database);
    m_loading = false;
    accept();
}

// Flips the state and then shows it, so the constructor's call folds a panel that is marked as
// shown.
void TFBGetUserLocForm::BtnAdvancedClick() {
    m_advancedShown = !m_advancedShown;
    m_advanced->setVisible(m_advancedShown);
    BtnAdvanced->setText(m_advancedShown ? QStringLiteral("<< Доп-но") : QStringLiteral("Доп-но >>"));
    adjustSize();
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        // Centred anew because the size has just changed. On a free area of 1920 x 1080 the centre
        // is (959, 539), so a 400 x 300 window moves to (759, 389).
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}
