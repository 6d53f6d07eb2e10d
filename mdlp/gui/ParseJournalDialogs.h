#pragma once
// The questions before a pass over the MDLP journals: only the new (or
// unprocessed) entries or all of them again, and the date to start from
// (empty: no limit). TParseJournalTicketsDialogForm for the tickets of
// outgoing documents, TParseJournalDialogForm for documents. And the user
// forms of the passes: the question, the wait window, the closing alert.
#include "core/DateTime.h"

#include <QDialog>

class QDateEdit;
class QRadioButton;

class TParseJournalDialogBase : public QDialog {
public:
    TParseJournalDialogBase(QWidget* Parent, const QString& Caption, const QString& OnlyNew, const QString& All);
    QRadioButton* CheckOnlyNew = nullptr;
    QRadioButton* CheckAll = nullptr;
    QDateEdit* EditDAteStart = nullptr;
    // The date field's date, 0 when empty.
    TDateTime DateStart() const;
    void SetDateStart(TDateTime D);
};

class TParseJournalTicketsDialogForm : public TParseJournalDialogBase {
public:
    explicit TParseJournalTicketsDialogForm(QWidget* Parent = nullptr);
};

class TParseJournalDialogForm : public TParseJournalDialogBase {
public:
    explicit TParseJournalDialogForm(QWidget* Parent = nullptr);
};

// The user forms (WithDialog false: only new entries, the default date).
void RunParseOutcomeTicketsForm(bool WithDialog, QWidget* Parent = nullptr);
void RunParseOutcomeDocsForm(bool WithDialog, QWidget* Parent = nullptr);
void RunParseIncomeDocsForm(bool WithDialog, QWidget* Parent = nullptr);
