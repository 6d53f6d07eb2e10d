#include "reports/gui/FR3ReportForms.h"

#include "reports/gui/RepoManagerForms.h"
#include "reports/manager/FR3Manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>

void RegisterFR3ReportForms()
{
    SetFR3ExportDialog([](const QString& Title, const QString& Filter, int& FilterIndex) {
        // "Caption|*.ext|..." becomes Qt's "Caption (*.ext);;..." list.
        const QStringList parts = Filter.split(u'|');
        QStringList filters;
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
        QString selected = filters.value(0);
        const QString name =
            QFileDialog::getSaveFileName(QApplication::activeWindow(), Title, QString(), filters.join(QStringLiteral(";;")), &selected);
        FilterIndex = std::max(0, int(filters.indexOf(selected)));
        return name;
    });
    SetFR3SaveNameDialog([](QString& Name) {
        TSaveDialogForm d(QApplication::activeWindow());
        d.EditName->setText(Name);
        d.CheckUseCompression->setVisible(false);
        QApplication::processEvents();
        const bool ok = d.exec() == QDialog::Accepted;
        Name = d.EditName->text();
        return ok;
    });
}
