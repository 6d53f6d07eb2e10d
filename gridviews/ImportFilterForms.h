#pragma once
// Two small windows of the file imports: the filter dialog of a code-matching
// run "Регистрация кодов" (TDialogFilterImportForm, its choices remembered per
// caller key) and the report window "Отчет:" (TImportFileLogForm).
#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TCustomIniFile;

class TDialogFilterImportForm : public QDialog {
public:
    explicit TDialogFilterImportForm(QWidget* Parent = nullptr);
    QString CurrVar;  // the caller's key, set before RestoreParams
    // The first two check boxes from the local settings (section named after
    // this class); a failure while reading is ignored.
    void RestoreParams();
    void SaveParams();
    // The settings used (the local settings when none is set).
    TCustomIniFile* Ini = nullptr;

    QCheckBox* CheckCLEAR_ID = nullptr;
    QCheckBox* CheckCurrRecord = nullptr;
    QCheckBox* CheckNoDialog = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    TCustomIniFile* Settings() const;
};

class TImportFileLogForm : public QDialog {
public:
    explicit TImportFileLogForm(QWidget* Parent = nullptr);
    void SetReport(const QString& Caption, const QStringList& Lines);
    // Writes the report lines to FileName in the platform's code page, UTF-8.
    void SaveToFile(const QString& FileName) const;

    QLabel* Heading = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnExit = nullptr;

    // Replaces the modal run (tests drive the window through it).
    static std::function<int(TImportFileLogForm&)> ExecHook;
    // Replaces the save dialog: the chosen file name ("" cancels).
    static std::function<QString()> SaveDialogHook;

private:
    void Save();
    QStringList FLines;
};

void ShowImportFileLogLines(const QString& Caption, const QStringList& Lines);
void ShowImportFileLog(const QString& Caption, const QString& Text);
