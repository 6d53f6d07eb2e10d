/*
 * Shows errors in a modal window and records exceptions in a stack report. TApplicationEx::notify
 * stops whatever escapes an event handler; MyGlobalExcept does the reporting, always building the
 * window on the main thread. TExceptForm keeps its own copy of the exception, from which
 * ShowDetails fills a second dialog on request. A script error takes another path: it is stored
 * before the show and turned into the window's content by showEvent.
 */
#include "core/gui/ExceptForm.h"

#include "core/Busy.h"
#include "core/UserErrors.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

TExceptForm::TExceptForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ExceptForm"));
    setWindowTitle(QStringLiteral("Ошибка в программе!"));
    // With this attribute exec() deletes the form when it ends, so the form must be made with new,
    // and its pointer must not be used after exec() returns.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    MemoMessage = new QPlainTextEdit(this);
    MemoMessage->setObjectName(QStringLiteral("MemoMessage"));
    MemoMessage->setReadOnly(true);
    MemoMessage->setMinimumSize(380, 110);
    top->addWidget(MemoMessage, 1);
    root->addLayout(top, 1);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Подробности"), this);
    BitBtnGo = new QPushButton(QStringLiteral("Продолжить"), this);
    BitBtnHalt = new QPushButton(QStringLiteral("Выход из программы"), this);
    BitBtnHalt->setToolTip(QStringLiteral("Выход из программы"));
    // The other two buttons have autoDefault off, so Enter continues the program even while one of
    // them has the focus. Otherwise Enter on the focused exit button would end the program.
    BitBtnGo->setDefault(true);
    BitBtnGo->setAutoDefault(true);
    BitBtn1->setAutoDefault(false);
    BitBtnHalt->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(BitBtnGo);
    buttons->addWidget(BitBtnHalt);
    root->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TExceptForm::ShowDetails);
    connect(BitBtnGo, &QPushButton::clicked, this, &QDialog::close);
    connect(BitBtnHalt, &QPushButton::clicked, this, &TExceptForm::Halt);
    // Esc closes (QDialog's own), Enter closes through the default button.
}

TExceptForm::~TExceptForm() = default;

// Only stores a copy. The window changes at its next show event, so a call on a window already
// visible has no effect until then.
void TExceptForm::SetScriptError(const TScriptErrorInfo& Error)
{
    FScriptError = std::make_unique<TScriptErrorInfo>(Error);
}

// The details are read later, from a button click, so the form needs a clone of its own. The
// sender is held by a QPointer, which turns null if the object is destroyed while the window is
// open.
void TExceptForm::SetException(QObject* Sender, const Exception& E)
{
    Exc.reset(E.Clone());
    ExcClass = Sender;
    MemoMessage->setPlainText(UserErrorText(E));
}

QString TExceptForm::HintText() const
{
    // SourceLine is filled in last, so a "%1" inside the script's text is not taken for a
    // placeholder.
    if (FScriptMode)
        return QStringLiteral("Строка: %1\nПозиция: %2\n%3").arg(FScriptInfo.Line).arg(FScriptInfo.Position).arg(FScriptInfo.SourceLine);
    if (!Exc)
        return QString();
    // Classes are matched by exact name; any other class gets no hint, and the details dialog then
    // hides the label.
    if (Exc->ClassName() == QLatin1String("EConvertError"))
        return QStringLiteral("Ошибки типа EConvertError возникают при неправильном указании числа (даты и т.д.) - например, даты : 32/13/19999. ");
    if (Exc->ClassName() == QLatin1String("EDatabaseError")) {
        QString s = QStringLiteral("Ошибки типа EDatabaseError возникают при ошибках работы с базами данных. ");
        // Upper-casing makes the search ignore case: "Field not found" and "NOT FOUND" both add
        // the second sentence.
        if (Exc->Message().toUpper().contains(QLatin1String("NOT FOUND")))
            s += QStringLiteral("Данная ошибка указывает, что не найден необходимый объект (поле, таблица и т.д.). ");
        return s;
    }
    return QString();
}

void TExceptForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A pending script error replaces any text SetException put in the memo, and leaves closing
    // the window as the only way on, since the exit button is disabled.
    if (FScriptError) {
        BitBtnHalt->setEnabled(false);
        FScriptMode = true;
        FScriptInfo = *FScriptError;
        FbstrDescription = FScriptInfo.Description;
        FbstrSource = FScriptInfo.Source;
        setWindowTitle(QStringLiteral("Ошибка в скрипте!"));
        MemoMessage->setPlainText(QStringLiteral("При выполнении скрипта произошла следующая ошибка:\r\n\r\n") + FbstrDescription);
        // Emptied so that a later show event does not apply the same error again; FScriptInfo
        // keeps the data for the details.
        FScriptError.reset();
    }
}

void TExceptForm::ShowDetails()
{
    TGlobalExceptionDetailsForm d(this);
    // The test for a missing exception also guards the Exc->ClassName() call in the other branch.
    if (FScriptMode || !Exc) {
        d.LabTypExcept->setText(QStringLiteral("Ошибка в скрипте"));
        d.LabClass->setText(FbstrSource);
    } else {
        d.LabTypExcept->setText(Exc->ClassName());
    }
    // A sender that still exists overrides the class text set above, the script source included. A
    // button named BtnOk gives "QPushButton-объект: BtnOk".
    if (QObject* o = ExcClass.data()) {
        QString cls = QLatin1String(o->metaObject()->className());
        if (!o->objectName().isEmpty())
            cls += QStringLiteral("-объект: ") + o->objectName();
        d.LabClass->setText(cls);
        if (o->isWidgetType()) {
            QWidget* form = static_cast<QWidget*>(o)->window();
            // When the sender is itself a window, both form labels stay empty. For a control
            // inside an MDI child, window() goes up to the main window.
            if (form && form != o) {
                d.LabParent->setText(QLatin1Char('(') + form->objectName() + QLatin1Char(')'));
                d.LabNameForm->setText(form->windowTitle());
            }
        }
    }
    d.LabStackCaption->setText(QStringLiteral("Стек вызовов"));
    d.LabHint->setText(HintText());
    d.LabHint->setVisible(!d.LabHint->text().isEmpty());
    const TFormatSettings& fs = FormatSettings();
    // The time is taken when the details are opened, not when the error happened.
    d.MemoComment->setPlainText(FormatDateTime(fs.ShortDateFormat + QLatin1Char(' ') + fs.LongTimeFormat, Now())
                                + QLatin1Char('\n') + FCallStack + QLatin1Char('\n'));
    d.exec();
}

void TExceptForm::Halt()
{
    if (QMdiArea* area = MainMdiArea()) {
        try {
            // The list is read anew on each pass because a deletion, or the events handled after
            // it, can change it. Deleting instead of closing gives no window's closeEvent a chance
            // to refuse. The limit of 10000 passes ends the loop even if new windows keep
            // appearing.
            for (int guard = 0; guard < 10000; ++guard) {
                const QList<QMdiSubWindow*> subs = area->subWindowList();
                if (subs.isEmpty())
                    break;
                delete subs.first();
                QCoreApplication::processEvents();
            }
        } catch (const std::exception& e) {
            // A failure here ends only the clearing of windows; close() and ApplicationTerminate()
            // below still run.
            znMessageError(QStringLiteral("Не могу корректно выполнить закрытие форм\r\rСообщение: ") + QString::fromUtf8(e.what()));
        }
    }
    close();
    ApplicationTerminate();
}

// The value labels start empty and ShowDetails fills them before exec(), so a value that does not
// apply simply stays blank.
TGlobalExceptionDetailsForm::TGlobalExceptionDetailsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GlobalExceptionDetailsForm"));
    setWindowTitle(QStringLiteral("Подробно об ошибке:"));
    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto bold = [this](const QString& t) {
        auto* l = new QLabel(t, this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    grid->addWidget(new QLabel(QStringLiteral("Тип ошибки:"), this), 0, 0);
    grid->addWidget(LabTypExcept = bold(QString()), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Класс,\nвыдавший ошибку:"), this), 1, 0);
    grid->addWidget(LabClass = bold(QString()), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Имя формы,\nв которой произошла ошибка:"), this), 2, 0);
    auto* formRow = new QHBoxLayout;
    formRow->addWidget(LabNameForm = bold(QString()));
    formRow->addWidget(LabParent = bold(QString()));
    formRow->addStretch();
    grid->addLayout(formRow, 2, 1);
    root->addLayout(grid);
    LabHint = new QLabel(this);
    LabHint->setWordWrap(true);
    root->addWidget(LabHint);
    LabStackCaption = new QLabel(QStringLiteral("Данные трассировки:"), this);
    root->addWidget(LabStackCaption);
    MemoComment = new QPlainTextEdit(this);
    MemoComment->setReadOnly(true);
    MemoComment->setLineWrapMode(QPlainTextEdit::NoWrap);
    root->addWidget(MemoComment, 1);
    resize(640, 420);
}

// The stack is fetched here, on the calling thread, before the other overload may move to the main
// thread, where the last exception would be a different one.
void MyGlobalExcept(QObject* Sender, const Exception& E)
{
    MyGlobalExcept(Sender, E, LastExceptionStack());
}

void MyGlobalExcept(QObject* Sender, const Exception& E, const QStringList& stack)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // Windows belong to the main thread: hand the error over and wait.
        std::unique_ptr<Exception> copy(E.Clone());
        // The lambda captures this frame's locals by reference, which holds only because the
        // blocking connection keeps the frame alive until the window is closed. The same
        // connection on the main thread itself would deadlock, hence the thread check above.
        QMetaObject::invokeMethod(
            app, [&] { MyGlobalExcept(Sender, *copy, stack); }, Qt::BlockingQueuedConnection);
        return;
    }
    // The report is saved before any window is built, so it does not depend on the window coming
    // up.
    const QString report = SaveStackReport(E, stack);
    auto* form = new TExceptForm(QApplication::activeWindow());
    form->ReportFileName = report;
    form->SetException(Sender, E);
    // The sink runs before exec(), so it does not have to wait for the user to close the window.
    if (TExceptionSink sink = GlobalExceptionSink())
        sink(Sender, E);
    // For these two classes the details show no call stack, though the saved report was still
    // given it.
    if (E.ClassName() != QLatin1String("EConvertError") && E.ClassName() != QLatin1String("EDatabaseError"))
        form->FCallStack = stack.join(QLatin1Char('\n'));
    form->exec();
}

void InstallGlobalExceptHandler()
{
    StartExceptionTracking();
    SetGlobalExceptionHandler([](QObject* Sender, const Exception& E) {
        // Without a QApplication, as in a console program, no widget can be created, so the error
        // goes to the report alone.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            SaveStackReport(E);
            return;
        }
        MyGlobalExcept(Sender, E);
    });
}

bool TApplicationEx::notify(QObject* Receiver, QEvent* Event)
{
    // Qt does not support exceptions passing through its event loop, so none may leave this
    // method. EAbort has to be caught first: it ends the handler silently, while the general
    // branch reports the error.
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        HandleCurrentException(Receiver);
        return false;
    }
}
