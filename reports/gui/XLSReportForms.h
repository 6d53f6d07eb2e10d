#pragma once
// The windows of Excel reports: the name dialog of a new report
// (TGetXLSRepoNameDialogForm), the save dialog of results and the opening of
// workbooks in the desktop's spreadsheet program.
#include <QDialog>

class QLineEdit;

class TGetXLSRepoNameDialogForm : public QDialog {
public:
    explicit TGetXLSRepoNameDialogForm(QWidget* Parent = nullptr);
    QLineEdit* EditName;
};

// Sets the Excel module's dialogs and opener.
void RegisterXlsReportForms();
