/*
 * Finds out which TLS and archive libraries this computer can load and shows the result in two
 * small windows. LibraryVersion probes a library by name, and the list functions pair each name
 * with a version, where an empty version means not installed. TCheckOpenSSLForm builds the window
 * and fills it from Available and Libraries; TCheck7zDLLForm reuses the layout with its own texts
 * and its own pair of answers. ShowSingle keeps at most one tracked window of each kind.
 */
#include "core/gui/LibraryCheck.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/HttpClient.h"
#include "core/gui/FormUtils.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <dlfcn.h>

namespace {
// The version a shared library reports through a function returning text,
// '' when the library is not installed.
QString LibraryVersion(const char* const* sonames, const char* function)
{
    // The list must end with a null pointer. Names are tried in order and the first that loads
    // decides, so the preferred one comes first.
    for (const char* const* so = sonames; *so; ++so) {
        // RTLD_NOLOAD finds a copy already loaded in the process, so the version reported is that
        // of the library in use. Only without one is the library loaded.
        void* h = dlopen(*so, RTLD_LAZY | RTLD_NOLOAD);
        if (!h) h = dlopen(*so, RTLD_LAZY);
        if (!h) continue;
        // Stays when the library loads but lacks the function or returns null. Being non-empty, it
        // still counts as installed.
        QString version = QStringLiteral("?");
        // The symbol is called unchecked as a function without arguments returning a C string, so
        // only names of that signature may be passed. The text is copied into the QString before
        // dlclose, which may unmap the library that holds it.
        if (auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, function)))
            if (const char* v = fn()) version = QString::fromLatin1(v);
        dlclose(h);
        return version;
    }
    return QString();
}
}  // namespace

QList<TLibraryInfo> TlsLibraries()
{
    // The OpenSSL version is asked for only once the library is known to be available; otherwise
    // the empty string marks it as missing.
    return {{QStringLiteral("OpenSSL"), IsOpenSSLAvailable() ? OpenSSLVersionText() : QString()},
            {QStringLiteral("libcurl"), CurlVersionText()}};
}

QList<TLibraryInfo> ArchiveLibraries()
{
    static const char* const archive[] = {"libarchive.so.13", "libarchive.so", nullptr};
    static const char* const zip[] = {"libzip.so.4", "libzip.so.5", "libzip.so", nullptr};
    static const char* const zlib[] = {"libz.so.1", "libz.so", nullptr};
    // libarchive has to stay first, since Is7zAvailable reads element 0.
    return {{QStringLiteral("libarchive"), LibraryVersion(archive, "archive_version_string")},
            {QStringLiteral("libzip"), LibraryVersion(zip, "zip_libzip_version")},
            {QStringLiteral("zlib"), LibraryVersion(zlib, "zlibVersion")}};
}

// Availability depends on libarchive alone, though each call probes all three libraries.
bool Is7zAvailable() { return !ArchiveLibraries().at(0).Version.isEmpty(); }

TCheckOpenSSLForm::TCheckOpenSSLForm(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TCheckOpenSSLForm"));
    // Closing deletes the form, which resets the QPointer in the matching Show function, so the
    // next call builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проверка OpenSSL на данном рабочем месте"));
    LabStatus = new QLabel(QStringLiteral("Статус OpenSSL"), this);
    LabStatus->setObjectName(QStringLiteral("LabStatus"));
    LabStatus->setWordWrap(true);
    QFont f = LabStatus->font();
    f.setBold(true);
    LabStatus->setFont(f);
    MemoLibraries = new QPlainTextEdit(this);
    MemoLibraries->setObjectName(QStringLiteral("MemoLibraries"));
    MemoLibraries->setReadOnly(true);
    BtnCheckSSL = new QPushButton(QStringLiteral("Проверить наличие OpenSSl"), this);
    BtnCheckSSL->setObjectName(QStringLiteral("BtnCheckSSL"));
    Button1 = new QPushButton(QStringLiteral("Закрыть"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnCheckSSL);
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto* l = new QVBoxLayout(this);
    l->addWidget(LabStatus);
    l->addWidget(MemoLibraries);
    l->addLayout(buttons);
    connect(BtnCheckSSL, &QPushButton::clicked, this, [this] { BtnCheckSSLClick(); });
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    FOkText = QStringLiteral("Библиотека загружена, OpenSSL доступен на этом ПК");
    FMissingText = QStringLiteral("Библиотека не найдена, OpenSSL пока не доступен на этом ПК");
    FErrorTail = QStringLiteral("Очевидно, на этом ПК проблемы с OpenSSL");
    resize(520, 260);
    // Needs the labels and the three texts set above. While a derived form is being built, this
    // still runs the base class's Available and Libraries.
    CheckSSL();
}

bool TCheckOpenSSLForm::Available() { return IsOpenSSLAvailable(); }
QList<TLibraryInfo> TCheckOpenSSLForm::Libraries() { return TlsLibraries(); }

void TCheckOpenSSLForm::SetStatus(const QString& Text, const QColor& Color)
{
    LabStatus->setText(Text);
    LabStatus->setStyleSheet(QStringLiteral("color: %1").arg(Color.name()));
}

void TCheckOpenSSLForm::CheckSSL()
{
    try {
        if (Available())
            SetStatus(FOkText, QColor(0, 0, 128));  // navy
        else
            SetStatus(FMissingText, QColor(128, 0, 0));  // maroon
        QStringList lines;
        for (const TLibraryInfo& i : Libraries())
            lines << i.Name + QStringLiteral(": ") + (i.Version.isEmpty() ? QStringLiteral("не установлена") : i.Version);
        // The list is written last, so if a probe throws, the memo keeps its previous content and
        // only the status shows the error.
        MemoLibraries->setPlainText(lines.join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        SetStatus(QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n') + FErrorTail, Qt::red);
    }
}

void TCheckOpenSSLForm::BtnCheckSSLClick()
{
    CheckSSL();
    // The hint repeats the status just set, including an error message.
    CreateHint(LabStatus->text(), QString(), -1, QString(), mtCustom);
}

TCheck7zDLLForm::TCheck7zDLLForm(QWidget* Parent) : TCheckOpenSSLForm(Parent)
{
    setObjectName(QStringLiteral("TCheck7zDLLForm"));
    setWindowTitle(QStringLiteral("Проверка 7z-dll на данном рабочем месте"));
    BtnCheckSSL->setText(QStringLiteral("Проверить наличие 7z-dll"));
    // The base constructor has already run its check with the OpenSSL texts, so these are replaced
    // before Check7Z is called.
    FOkText = QStringLiteral("Библиотека загружена, 7z-DLL доступен в программе");
    FMissingText = QStringLiteral("Библиотека не найдена, 7Z-dll пока не доступен в программе");
    FErrorTail = QStringLiteral("Очевидно, на этом ПК проблемы с 7z-dll");
    LabStatus->setText(QStringLiteral("Статус 7z"));
    Check7Z();
}

bool TCheck7zDLLForm::Available() { return Is7zAvailable(); }
QList<TLibraryInfo> TCheck7zDLLForm::Libraries() { return ArchiveLibraries(); }

namespace {
template <class T>
T* ShowSingle(QPointer<T>& open)
{
    // The pointer is null before the first call and again once the form has been deleted;
    // otherwise the existing window is brought to the front.
    if (open) {
        ApplyChildFormStyle(open);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // The cast is unchecked and relies on ShowChildForm handing back the widget made by the
    // lambda.
    open = static_cast<T*>(ShowChildForm([] { return static_cast<QWidget*>(new T()); }));
    return open;
}
}  // namespace

TCheckOpenSSLForm* ShowCheckOpenSSLForm()
{
    // Static, so the pointer lasts between calls; each form type has its own, and both windows can
    // be open together.
    static QPointer<TCheckOpenSSLForm> open;
    return ShowSingle(open);
}

TCheck7zDLLForm* ShowCheck7zDLLForm()
{
    static QPointer<TCheck7zDLLForm> open;
    return ShowSingle(open);
}
