#pragma once
// The small windows of the register of imported invoices: the answer to a
// supplier's EDO document (confirm or refuse, comment, tax numbers of both
// sides), the answer in EGAIS, the choice of the entries a command works on,
// and the one journal window of the automatic invoice maker that follows the
// register's current entry.
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QRadioButton;
class TClientDataSet;
class TznDBGrid;

class TEDOAnswerDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TEDOAnswerDialogForm(QWidget* Parent = nullptr);
    QRadioButton *RBConfirm = nullptr, *RBRefused = nullptr;
    QLineEdit *EditComment = nullptr, *EditINNORG = nullptr, *EditKPPORG = nullptr, *EditINNConsignee = nullptr,
              *EditKPPConsignee = nullptr;
    QPushButton *BtnSelectOrg = nullptr, *BtnSelectConsignee = nullptr, *Button1 = nullptr, *Button2 = nullptr;
    // The checks of "Принять": true when the dialog ended with OK.
    bool AcceptAnswer();
    // Fills the INN and KPP edits from the organisation (ID 0: nothing).
    void FillOrg(int64_t ID, bool Supplier);
    // The alerts (tests collect them).
    std::function<void(const QString&)> Warn;
};

class TEgaisAnswerDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TEgaisAnswerDialogForm(QWidget* Parent = nullptr);
    QRadioButton *RBConfirmAll = nullptr, *RBConfirmPart = nullptr, *RBRefused = nullptr, *RBRepeal = nullptr;
    QLineEdit* EditComment = nullptr;
    // The answer kind sent: 1, 3, 2 or 4.
    int Kind() const;
};

// "Выбор варианта:": the choices with the first one checked; -1 on cancel,
// else the index of the checked one (-1 when none is).
class TSelectRowsForm : public QDialog {
    Q_OBJECT
public:
    TSelectRowsForm(const QString& Prompt, const QStringList& Choices, QWidget* Parent = nullptr);
    QList<QRadioButton*> Choices;
    int Choice() const;
};

class TShowSaveJournalForm : public QWidget {
    Q_OBJECT
public:
    explicit TShowSaveJournalForm(QWidget* Parent = nullptr);
    ~TShowSaveJournalForm() override;
    int64_t ID() const { return FID; }
    // Reads the entry's journal lines and shows the window.
    void SetID(int64_t Value);
    TznDBGrid* Grid = nullptr;
    TClientDataSet* Table() const { return FTable.get(); }

private:
    int64_t FID = 0;
    std::unique_ptr<TClientDataSet> FTable;
};
// The program's one journal window (created on first use) set to the entry.
TShowSaveJournalForm* ShowSaveJournal(int64_t ID);
// The window while it exists.
TShowSaveJournalForm* SaveJournalForm();
