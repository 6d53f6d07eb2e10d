#pragma once
// TLoadJournalDialogForm: the question before a full re-check of an MDLP
// journal, whether only the headers are compared or every document is read
// again.
#include <QDialog>

class QRadioButton;

class TLoadJournalDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoadJournalDialogForm(QWidget* Parent = nullptr);
    QRadioButton* CheckAll = nullptr;
    QRadioButton* CheckAllWithReloadDocs = nullptr;
};

// Asks; false when the user cancelled. ReloadDocs: the second choice.
bool AskLoadJournalParams(QWidget* Parent, bool& ReloadDocs);
