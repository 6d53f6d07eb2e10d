/*
 * Runs SQL scripts from an editor window and, in a second dialog, waits until the other users have
 * left a database. The script form passes its text to TznFibScripter and adds the outcome to a
 * read-only log. The waiting dialog checks the connections when shown, on a timer and after a
 * manual disconnect, and accepts itself once none are left. The two install functions at the end
 * hand these dialogs to the database code as callbacks, so they must run before that code needs to
 * ask or show anything.
 */
#include "db/gui/SQLScripter.h"

#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "db/DBThread.h"
#include "db/DatabaseVersion.h"
#include "db/FbClient.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QString Stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }
}  // namespace

// The form deletes itself when closed, so it must be created with new, and a pointer kept to it is
// no longer valid after that.
TSQLScripterForm::TSQLScripterForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle(QStringLiteral("SQL-скрипты"));
    auto* l = new QVBoxLayout(this);
    ToolBar = new QToolBar(this);
    btnDispatchMail = ToolBar->addAction(QStringLiteral("Открыть"));
    btnNewMessage = ToolBar->addAction(QStringLiteral("Сохранить"));
    ToolButton1 = ToolBar->addAction(QStringLiteral("Выполнить"));
    l->addWidget(ToolBar);
    auto* split = new QSplitter(Qt::Vertical, this);
    SynEdit = new QPlainTextEdit(split);
    SynEdit->setFont(QFont(QStringLiteral("Monospace")));
    SynEdit->setPlainText(QStringLiteral("create database my_database;\ncommit;"));
    MemoResults = new QPlainTextEdit(split);
    MemoResults->setReadOnly(true);
    l->addWidget(split, 1);
    // A cancelled file dialog gives an empty name, and then the editor's text stays as it is;
    // saving below works the same way.
    connect(btnDispatchMail, &QAction::triggered, this, [this] {
        QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть SQL-скрипт"), QString(),
                                                 QStringLiteral("SQL-файлы (*.sql);;Все файлы (*.*)"));
        if (!f.isEmpty()) OpenFile(f);
    });
    connect(btnNewMessage, &QAction::triggered, this, [this] {
        QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить SQL-скрипт"), QString(),
                                                 QStringLiteral("SQL-файлы (*.SQL);;Все файлы (*.*)"));
        if (!f.isEmpty()) SaveFile(f);
    });
    connect(ToolButton1, &QAction::triggered, this, &TSQLScripterForm::Execute);
    setAttribute(Qt::WA_DeleteOnClose);
    ApplyChildFormStyle(this);
}

// The editor's text is replaced only after the file has opened, so a failed open leaves the script
// being edited untouched. The bytes are read as UTF-8, the encoding SaveFile writes.
void TSQLScripterForm::OpenFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не удалось открыть файл ") + FileName);
    SynEdit->setPlainText(QString::fromUtf8(f.readAll()));
}

// Opening truncates an existing file at once, before the new text is written.
void TSQLScripterForm::SaveFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Не удалось создать файл ") + FileName);
    f.write(SynEdit->toPlainText().toUtf8());
    CreateHintI(QStringLiteral("Файл ") + FileName + QStringLiteral(" сохранен"), QStringLiteral(" "));
}

// Failures come by two ways: a failed statement is left in the scripter's ErrorStr, while an
// Exception thrown on the way lands in the catch. Both become a line of the same result.
void TSQLScripterForm::Execute() {
    TznFibScripter scripter;
    scripter.Database = FDB;
    scripter.Transaction = FTR;
    scripter.Script = SynEdit->toPlainText();
    // The start time is taken before the run, but the line reaches the log only together with the
    // outcome, after the script has ended.
    QStringList result{Stamp() + QStringLiteral(" - Стартуем...")};
    try {
        scripter.ExecuteScript();
        // All three values go into one arg call, which fills the places in a single pass; a "%1"
        // inside the failed SQL is therefore kept as text. With chained calls it could be taken
        // for a place to fill.
        if (!scripter.ErrorStr.isEmpty())
            result << QStringLiteral("%1 - При выполнении данной команды скрипта %2 произошла следующая ошибка %3")
                          .arg(Stamp(), scripter.ErrorSQLTExt, scripter.ErrorStr);
        else
            result << Stamp() + QStringLiteral(" - Обновление прошло успешно!");
        // What ran before a failed statement is kept.
        if (FTR && FTR->Active()) FTR->Commit();
    } catch (const Exception& e) {
        result << Stamp() + QStringLiteral(" - Ошибка: ") + e.Message();
    }
    MemoResults->appendPlainText(result.join(QStringLiteral("\r\n")));
}

// ---------------------------------------------------------------------------

TConfirmExitDBForm::TConfirmExitDBForm(IDMFibInterface* DM, QWidget* Parent) : QDialog(Parent), m_dm(DM) {
    setWindowTitle(QStringLiteral("Подтверждение операции:"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral(
        "В данный момент к базе подключены другие пользователи.\r\nДля продолжения операции необходимо, \r\nчтобы они "
        "отключились от базы данных.\r\nПользователям разосланы сообщения с предупреждением\r\nо необходимости выхода "
        "из программ."), this));
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Количество текущих подключений: "), this));
    LabCNT = new QLabel(this);
    row->addWidget(LabCNT);
    row->addStretch(1);
    l->addLayout(row);
    auto* buttons = new QHBoxLayout();
    BtnOk = new QPushButton(QStringLiteral("Продолжить"), this);
    BtnOk->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Отмена"), this);
    Button1 = new QPushButton(QStringLiteral("Отключить всех вручную!"), this);
    buttons->addWidget(Button1);
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(Button2);
    l->addLayout(buttons);
    // The size is fixed from the finished layout, so new widgets have to be added above this line.
    setFixedSize(sizeHint());
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, &TConfirmExitDBForm::DisconnectAll);
    // Every three seconds the connections are checked again, so the dialog closes by itself soon
    // after the last other user leaves.
    Timer.setInterval(3000);
    connect(&Timer, &QTimer::timeout, this, [this] {
        if (CheckConnections()) accept();
    });
}

// This is more than a query: each call first drops other connections through the data module, then
// counts what is left and shows the number. With 2 left it posts the shutdown notice again and
// gives false; with 0 it posts nothing and gives true.
bool TConfirmExitDBForm::CheckConnections() {
    if (!m_dm) throw Exception(QStringLiteral("Не найден интерфейс доступа к данным (ConfirmExit)"));
    TFbDatabase* db = m_dm->GetFibDB();
    m_dm->DropOtherConnections(db);
    int n = m_dm->GetOtherConnectionsCount(db);
    LabCNT->setText(QString::number(n));
    if (n == 0) return true;
    m_dm->PostNeedShutdown(db);
    return false;
}

// Only the answer 1 goes on. The connections are counted again afterwards, so the dialog stays
// open if some remain.
void TConfirmExitDBForm::DisconnectAll() {
    if (GetConfirm(QStringLiteral(
            "Вы уверены, что хотите отключить всех пользователей, подключенных а этой базе данных?")) != 1)
        return;
    m_dm->FreeConnections(m_dm->GetFibDB(), false);
    if (CheckConnections()) accept();
}

// The first check is made at once, not after the first three seconds.
void TConfirmExitDBForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    Timer.start();
    // The accept is queued so that it runs from the event loop after the show event has ended, not
    // while the dialog is still being shown.
    if (CheckConnections()) QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

// The first callback asks a question; the second blocks until the database is free and gives true,
// or false when the user cancels.
void InstallDatabaseVersionDialogs() {
    SetDatabaseVersionUI({[](const QString& text) { return GetConfirm(text); },
                          [](IDMFibInterface* dm) {
                              TConfirmExitDBForm form(dm);
                              QApplication::processEvents();
                              // "Продолжить" accepts the dialog whatever the count is, so the
                              // count is checked once more here. With one user still connected the
                              // dialog is shown again; the loop ends only at zero connections or
                              // on a cancel.
                              for (;;) {
                                  if (form.exec() != QDialog::Accepted) return false;
                                  if (form.CheckConnections()) return true;
                              }
                          }});
}

// The viewer receives the log as separate lines and joins them into one text for the log window.
void InstallDBThreadLogViewer() {
    SetDBThreadLogViewer([](const QStringList& Log, const QString& Caption) {
        ShowLogText(Log.join(QStringLiteral("\r\n")), Caption);
    });
}
