#pragma once
// The till's register windows: the sum dialog of cash in and out
// (TGetMoneyForm), the till utilities "Функции ККМ" (TCashUtilsForm, one at a
// time) and the receipt window's register commands.
#include <QDialog>
#include <QWidget>
#include <memory>

class ICashDialogs;
class QDoubleSpinBox;
class QSpinBox;
class QLabel;
class QTabWidget;
class QTreeWidget;
class QComboBox;
class QCheckBox;
class QDateEdit;

// The desktop alerts and the yes/no window as the till's dialogs.
std::unique_ptr<ICashDialogs> NewDesktopCashDialogs();

class TGetMoneyForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetMoneyForm(QWidget* Parent = nullptr);
    QDoubleSpinBox* EditSumma = nullptr;
    QSpinBox* EditDevice = nullptr;
    QSpinBox* EditSection = nullptr;
    QLabel* LabDevice = nullptr;
};

// Shows the sum dialog with Caption; the sum on "Принять", else 0.
double AskCashSum(QWidget* Parent, const QString& Caption);

class TCashUtilsForm : public QWidget {
    Q_OBJECT
public:
    // Null Dialogs: the desktop alerts and the confirmation window.
    explicit TCashUtilsForm(QWidget* Parent = nullptr, ICashDialogs* Dialogs = nullptr);
    ~TCashUtilsForm() override;
    // The window while it exists.
    static TCashUtilsForm* Instance();

    // "Отчет (F3)": the register's totals and registers into the list.
    void ReportExecute();

    QTabWidget* Pages = nullptr;
    QTabWidget* StatPages = nullptr;
    QTreeWidget* ListRegisters = nullptr;
    QComboBox* ComboUsers = nullptr;
    QCheckBox* CheckRealCena = nullptr;
    QDateEdit* DateFrom = nullptr;
    QDateEdit* DateTo = nullptr;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    ICashDialogs* m_dialogs;
    std::unique_ptr<ICashDialogs> m_own;
    void fillUsers();
};

// Creates the utilities window when there is none and shows it.
TCashUtilsForm* CreateCashUtilsForm(QWidget* Parent = nullptr, ICashDialogs* Dialogs = nullptr);
// The same, then "Отчет (F3)".
TCashUtilsForm* ShowCashReport(QWidget* Parent = nullptr, ICashDialogs* Dialogs = nullptr);

// Hands the receipt window's register commands to it (once).
void RegisterCashRegisterActions();
