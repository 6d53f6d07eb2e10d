/*
 * Builds and runs two dialogs around file imports. The first collects three check boxes, two of
 * which can be loaded from and stored to an ini section under keys that end with the caller's
 * name. The second shows report lines in a read-only memo and writes them to a text file; the two
 * free functions at the end fill it and run it modally.
 */
#include "gridviews/ImportFilterForms.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "gridviews/FormSaver.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// The hooks are static, so one that is set applies to every report window until it is cleared.
std::function<int(TImportFileLogForm&)> TImportFileLogForm::ExecHook;
std::function<QString()> TImportFileLogForm::SaveDialogHook;

namespace {
const QString kFilterSection = QStringLiteral("TDialogFilterImportForm");
const QString kHint = QStringLiteral("Перед началом работы будут очищены все коды \nво внешнем списке.");
}  // namespace

TDialogFilterImportForm::TDialogFilterImportForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TDialogFilterImportForm"));
    setWindowTitle(QStringLiteral("Регистрация кодов"));
    // The widgets below are made without a parent; the layout installed on the dialog adopts them,
    // and the dialog then deletes them.
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(QStringLiteral("Сканируются только те позиции, которые соответствуют\n"
                                              "данным параметрам фильтрации.\n\n"
                                              "Укажите дополнительные параметры сканирования")));
    CheckCLEAR_ID = new QCheckBox(QStringLiteral("Сделать перепроверку \nранее согласованных кодов"));
    CheckCurrRecord = new QCheckBox(QStringLiteral("Начать ручное сканирование с текущей строки"));
    CheckNoDialog = new QCheckBox(QStringLiteral("Без диалога согласования, \nтолько автокоды"));
    for (QCheckBox* c : {CheckCLEAR_ID, CheckCurrRecord, CheckNoDialog}) {
        c->setToolTip(kHint);
        root->addWidget(c);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("Принять"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"));
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    root->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Without an own Ini the application's settings serve. The result can be null, which both callers
// test.
TCustomIniFile* TDialogFilterImportForm::Settings() const { return Ini ? Ini : AppIniFile(); }

// Must be called by the owner of the dialog after CurrVar is set, as the constructor does not load
// anything. With CurrVar "A" the first key is "CheckClearIDA", so callers do not share their
// choices. The present state is passed as the default, and a missing key therefore changes
// nothing.
void TDialogFilterImportForm::RestoreParams()
{
    try {
        if (TCustomIniFile* ini = Settings()) {
            CheckCLEAR_ID->setChecked(
                ini->ReadBool(kFilterSection, QStringLiteral("CheckClearID") + CurrVar, CheckCLEAR_ID->isChecked()));
            CheckCurrRecord->setChecked(
                ini->ReadBool(kFilterSection, QStringLiteral("CheckCurrRecord") + CurrVar, CheckCurrRecord->isChecked()));
        }
    } catch (const std::exception&) {
        // the current state stays
    }
}

// The buttons do not call this; the caller decides when the choices are stored. Unlike
// RestoreParams, it lets an exception through.
void TDialogFilterImportForm::SaveParams()
{
    TCustomIniFile* ini = Settings();
    if (!ini) return;
    ini->WriteBool(kFilterSection, QStringLiteral("CheckClearID") + CurrVar, CheckCLEAR_ID->isChecked());
    ini->WriteBool(kFilterSection, QStringLiteral("CheckCurrRecord") + CurrVar, CheckCurrRecord->isChecked());
    ini->UpdateFile();
}

TImportFileLogForm::TImportFileLogForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TImportFileLogForm"));
    setWindowTitle(QStringLiteral("Отчет:"));
    auto* root = new QVBoxLayout(this);
    Heading = new QLabel(QStringLiteral("Отчет о выполнении процедуры:"));
    root->addWidget(Heading);
    Memo = new QPlainTextEdit;
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"));
    BtnExit = new QPushButton(QStringLiteral("Выход"));
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnExit);
    root->addLayout(buttons);
    resize(600, 450);
    new TznFormSaver(this);
    connect(BtnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(BtnExit, &QPushButton::clicked, this, &QDialog::accept);
}

// The lines are kept beside the memo because SaveToFile writes them, not the memo's text. An empty
// caption leaves the heading from the constructor.
void TImportFileLogForm::SetReport(const QString& Caption, const QStringList& Lines)
{
    if (!Caption.isEmpty()) Heading->setText(Caption);
    FLines = Lines;
    Memo->setPlainText(Lines.join(u'\n'));
}

void TImportFileLogForm::SaveToFile(const QString& FileName) const
{
    QFile f(FileName);
    // An existing file is emptied first. The file is opened without text translation, so the line
    // ends are written exactly as built below.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("Не могу записать файл ") + FileName + QStringLiteral(": ") + f.errorString());
    QString text;
    // Every line gets its own ending, the last one too: "a" and "b" give "a\r\nb\r\n".
    for (const QString& line : FLines) text += line + QStringLiteral("\r\n");
    f.write(text.toUtf8());  // a report for a person: the platform's code page
}

void TImportFileLogForm::Save()
{
    QString name;
    // An empty name from the hook means the same as a cancelled dialog: nothing is written.
    if (SaveDialogHook) {
        name = SaveDialogHook();
    } else {
        QFileDialog dlg(this, QStringLiteral("Сохранить"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets ".txt".
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        dlg.setNameFilters({QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Все файлы (*.*)")});
        dlg.setFileMode(QFileDialog::AnyFile);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) name = dlg.selectedFiles().first();
    }
    if (name.isEmpty()) return;
    // Caught here because Save runs from a button's signal, where an exception must not pass
    // through Qt's event loop.
    try {
        SaveToFile(name);
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
}

void ShowImportFileLogLines(const QString& Caption, const QStringList& Lines)
{
    TImportFileLogForm form;
    // The report is set before the hook or the modal run, so both meet a filled window.
    form.SetReport(Caption, Lines);
    if (TImportFileLogForm::ExecHook)
        TImportFileLogForm::ExecHook(form);
    else
        form.exec();
}

void ShowImportFileLog(const QString& Caption, const QString& Text)
{
    // Both kinds of line end are accepted: "a\r\nb\nc" gives three lines. A break at the end of
    // the text adds an empty last line.
    ShowImportFileLogLines(Caption, Text.split(QRegularExpression(QStringLiteral("\r?\n"))));
}
