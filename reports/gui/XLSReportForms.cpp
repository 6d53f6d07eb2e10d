/*
 * Supplies the windows that the Excel report module asks for through three hooks: a name prompt, a
 * save dialog and an opener for finished workbooks. RegisterXlsReportForms installs the hooks as
 * lambdas that capture nothing, so they stay valid after it returns. Each dialog takes the active
 * window at the moment of the call as its parent.
 */
#include "reports/gui/XLSReportForms.h"

#include "core/Exceptions.h"
#include "core/gui/ShellUtils.h"
#include "reports/manager/XLSReport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TGetXLSRepoNameDialogForm::TGetXLSRepoNameDialogForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("GetXLSRepoNameDialogForm"));
    setWindowTitle(QStringLiteral("Выбор имени отчета"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Укажите имя отчета:"), this));
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    lay->addWidget(EditName);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(box);
    EditName->setFocus();
}

void RegisterXlsReportForms()
{
    SetXlsRepoNameForm([](QString& Name) {
        TGetXLSRepoNameDialogForm d(QApplication::activeWindow());
        QApplication::processEvents();
        const bool ok = d.exec() == QDialog::Accepted;
        // The text is copied out even after a cancel, so the caller must look at the returned flag
        // before using Name.
        Name = d.EditName->text();
        return ok;
    });
    SetXlsSaveDialog([](const QString& Suggested, const QString& Filter) {
        // "Caption|*.ext|..." becomes Qt's "Caption;;..." list.
        const QStringList parts = Filter.split(u'|');
        QStringList filters;
        // Captions sit at even positions and masks at odd ones: "A|*.a|B|*.b" splits into four
        // parts and gives "A;;B". A caption without a mask after it is dropped.
        for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Сохранение отчета"), Suggested,
                                            filters.join(QStringLiteral(";;")));
    });
    SetXlsOpenDocument([](const QString& FileName) {
        // Results up to 32 count as failure and become an exception.
        const int r = ExecuteFile(FileName, QString(), QString());
        if (r <= 32) throw Exception(QStringLiteral("Не удалось открыть файл %1: нет программы для файлов Excel").arg(FileName));
    });
}
