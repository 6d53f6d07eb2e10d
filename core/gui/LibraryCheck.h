#pragma once
// Windows that show whether the outside libraries the program uses are
// present on this workstation: the TLS library (OpenSSL, through libcurl) and
// the archive libraries. They report what is installed and fetch nothing:
// libraries come from the system's packages.
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// One library as the windows list it: its name and version ('' when absent).
struct TLibraryInfo {
    QString Name;
    QString Version;
};
// The TLS libraries: OpenSSL and libcurl.
QList<TLibraryInfo> TlsLibraries();
// The archive libraries: libarchive (7z and others), libzip and zlib.
QList<TLibraryInfo> ArchiveLibraries();
// Whether the archive library that reads 7z is present.
bool Is7zAvailable();

class TCheckOpenSSLForm : public QWidget {
    Q_OBJECT
public:
    explicit TCheckOpenSSLForm(QWidget* Parent = nullptr);
    void CheckSSL();
    void BtnCheckSSLClick();

    QLabel* LabStatus;
    QPlainTextEdit* MemoLibraries;
    QPushButton* BtnCheckSSL;
    QPushButton* Button1;

protected:
    virtual bool Available();
    virtual QList<TLibraryInfo> Libraries();
    void SetStatus(const QString& Text, const QColor& Color);
    QString FOkText, FMissingText, FErrorTail;
};

class TCheck7zDLLForm : public TCheckOpenSSLForm {
    Q_OBJECT
public:
    explicit TCheck7zDLLForm(QWidget* Parent = nullptr);
    void Check7Z() { CheckSSL(); }

protected:
    bool Available() override;
    QList<TLibraryInfo> Libraries() override;
};

// Open the window (or bring the open one forward).
TCheckOpenSSLForm* ShowCheckOpenSSLForm();
TCheck7zDLLForm* ShowCheck7zDLLForm();
