#pragma once
// Prompts for a single value, the same look, keys and checks everywhere:
// - modal prompts (a line of text, a date, a date with time, a date
//   interval, a number, the system password, a date on a month calendar, a
//   user name with password, a comment with quick phrases) with "Принять"
//   and "Отмена";
// - in-place cell editors: borderless windows laid over one cell of a grid
//   that close with OK on Enter and on the Up and Down arrows (LastKey tells
//   the caller where to step next).
#include "core/DateTime.h"

#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;
class TCustomIniFile;

// ---- hooks set by higher layers at start-up ---------------------------------------
// The shared (database) settings that keep the comment prompt's quick phrases.
void SetPromptsSharedIni(std::function<TCustomIniFile*()> Provider);
// Attaches a barcode scanner receiver to a window: OnCode gets each code read.
using TBarcodeReceiverInstaller = std::function<void(QWidget* Form, std::function<void(const QString&)> OnCode)>;
void SetBarcodeReceiverInstaller(TBarcodeReceiverInstaller Installer);
// Attaches the installed receiver to Form (nothing while none is installed).
void InstallBarcodeReceiver(QWidget* Form, std::function<void(const QString&)> OnCode);
// A receiver that does not know the code it is handling calls it: the code
// then stays for the other receivers instead of being consumed.
void LeaveBarcodeToOthers();
// Whether the receiver just called left its code (the mark is cleared).
bool TakeBarcodeLeftToOthers();
// Restores (at the first show) and saves (when closed) a window's placement.
// The default keeps it in the default settings store under the window's class.
using TFormPlacementHandler = std::function<void(QWidget* Form, bool Save)>;
void SetFormPlacementHandler(TFormPlacementHandler Handler);
void LoadWindowPlacement(QWidget* Form);
void StoreWindowPlacement(QWidget* Form);

// ---- number field -----------------------------------------------------------------
// The check of a number field: an optional minus, digits (blanks between
// them allowed) and at most DecimalPlaces decimals after "," or ".".
class QValidator* NumberValidator(int DecimalPlaces, QObject* Parent);

// A line edit that takes numbers (either "," or "." as the decimal point)
// with at most DecimalPlaces decimals (none when 0), shown fixed-point or, with
// DropTrailingZeros, without trailing zero decimals; zero may be shown empty.
// With a calculator, Ctrl+Down opens a drop-down calculator whose result (on
// Enter or "=") becomes the value.
class TznNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TznNumberEdit(QWidget* Parent = nullptr);
    double Value() const;
    void SetValue(double V);
    int DecimalPlaces() const { return FDecimalPlaces; }
    void SetDecimalPlaces(int N);
    bool DropTrailingZeros = false;
    bool ZeroEmpty = false;
    bool Calculator = false;
    // The drop-down calculator (created on first opening).
    QWidget* CalculatorPopup() const { return FPopup; }
    void ShowCalculator();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void updateValidator();
    int FDecimalPlaces = 0;
    QWidget* FPopup = nullptr;
};
// The value of an arithmetic expression (+ - * / and brackets, "," or "."
// as the decimal point); false when it cannot be computed.
bool EvalCalcExpression(const QString& Text, double& Value);

// ---- date field -------------------------------------------------------------------------
// A date field whose Ctrl+Down opens a drop-down month calendar (weeks from
// Monday); a click or Enter on a day takes it.
// A date edit shows dates as the program writes them, whatever the machine's
// locale: the short date format of the format settings, its calendar in
// Russian.
void SetProgramDateFormat(QDateTimeEdit* Edit);
// Typing into every date and time field of the program (each QDateTimeEdit,
// the cell editors of the grids too): a separator typed right after the
// digits that filled a part, which moved on to the next part by themselves,
// is that same move and not a second one, so a date typed with its points
// ("05.11.2025") keeps every part as the same digits typed alone do, also
// when the keys queue before the first is handled; a click into a part
// selects that part, so a date typed after the click replaces the date from
// there. Installed once for the
// application (the main window and every TznDateEdit install it).
void InstallDateTyping();

class TznDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TznDateEdit(QWidget* Parent = nullptr);
    QCalendarWidget* DropDown() const { return FCalendar; }
    void ShowCalendar();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QCalendarWidget* FCalendar = nullptr;
};

// ---- modal prompts ---------------------------------------------------------------------
class TQueryStringForm : public QDialog {
    Q_OBJECT
public:
    explicit TQueryStringForm(QWidget* Parent = nullptr);
    QComboBox* EditValue;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
    bool FCheckNotEmptyVAlue = false;
    void BarcodeReceived(const QString& Code);
    void BtnEnterClick();
};

class TQueryDateForm : public QDialog {
    Q_OBJECT
public:
    explicit TQueryDateForm(QWidget* Parent = nullptr);
    QLabel* LabCap;
    TznDateEdit* EditData;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
};

class TQueryDateTimeForm : public QDialog {
    Q_OBJECT
public:
    explicit TQueryDateTimeForm(QWidget* Parent = nullptr);
    QLabel* LabCap;
    TznDateEdit* EditDate;
    QTimeEdit* EditTime;
    QPushButton* BtnNow;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
    void SetDateTime(TDateTime Value);
    TDateTime DateTime() const;
};

class TQueryDateIntervalForm : public QDialog {
    Q_OBJECT
public:
    explicit TQueryDateIntervalForm(QWidget* Parent = nullptr);
    QLabel* LabCap;
    TznDateEdit* EditMinData;
    TznDateEdit* EditMaxData;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
};

class TQueryFloatForm : public QDialog {
    Q_OBJECT
public:
    explicit TQueryFloatForm(QWidget* Parent = nullptr);
    TznNumberEdit* EditValue;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
    bool FCheckNotEmptyVAlue = false;
    void BtnEnterClick();
};

class TGetPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetPasswordForm(QWidget* Parent = nullptr);
    QLineEdit* EditPassword;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
};

class TCalendarForm : public QDialog {
    Q_OBJECT
public:
    explicit TCalendarForm(QWidget* Parent = nullptr);
    QCalendarWidget* ThCalendar;
    QSpinBox* EditDay;
    QSpinBox* EditMonth;
    QComboBox* ComboMonth;
    QSpinBox* EditYear;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
    QPushButton* BtnClear;
    QPushButton* BtnToday;
    // The chosen date; 0 after "Очистить".
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime Value);

private:
    void calendarChanged();
    void spinChanged(QSpinBox* Spin);
    void syncFromCalendar();
    TDateTime FDate = 0;
    bool FSyncing = false;
};

class Tk5GetUserAndPassForm : public QDialog {
    Q_OBJECT
public:
    explicit Tk5GetUserAndPassForm(QWidget* Parent = nullptr);
    QLineEdit* EditUserName;
    QLineEdit* EditPassWord;
    QPushButton* BtnEnter;
    QPushButton* BtnCancel;
    bool OkResult = false;
};

class TEditMemo1Form : public QDialog {
    Q_OBJECT
public:
    explicit TEditMemo1Form(QWidget* Parent = nullptr);
    QPlainTextEdit* EditMemo;
    QListWidget* ListBox1;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
    QPushButton* BtnAdd;
    QPushButton* BtnDelete;
    void AddPhrase();      // "Добавить"
    void DeletePhrase();   // "Удалить"
    void InsertPhrase(int Row);  // double click on an item
    void done(int r) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* e) override;

private:
    void digitReleased();
    bool FPlaced = false;
};

// ---- modal prompt operations ------------------------------------------------------------
// Each shows its window modally and copies the result back only on OK.
bool QueryString(QString& Value, const QString& Caption = QString(), bool CheckNotEmptyValue = false,
                 bool DefaultEnter = true);
bool QueryDate(TDateTime& Date, const QString& Caption = QStringLiteral("?"), const QString& LabCap = QStringLiteral("?"));
bool QueryDateTime(TDateTime& DateTime, const QString& Caption = QStringLiteral("?"),
                   const QString& LabCap = QStringLiteral("?"));
bool QueryDateInterval(TDateTime& MinDate, TDateTime& MaxDate, const QString& Caption = QStringLiteral("?"),
                       const QString& LabCap = QStringLiteral("?"));
bool QueryFloat(double& Value, const QString& Caption = QString(), bool CheckNotEmptyValue = false,
                int DecimalPlaces = 0);
// The typed text; empty on Cancel.
QString GetPasswordDialog();
bool QueryCalendarDate(TDateTime& Date);

// ---- in-place cell editors -------------------------------------------------------------------
// Windows key codes kept in LastKey.
enum : int { VK_RETURN = 13, VK_ESCAPE = 27, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40 };

// After an editor closed with OK: LastKey 40 (Down) moves Grid to the next
// row and 38 (Up) to the previous one, by sending the grid that arrow key.
void SendLastKeyToGrid(QWidget* Grid, int LastKey);

class TCellEditorInput;

// A cell editor runs without blocking the window under it: the keys the
// window system still sends there (typed before the editor had the focus, or
// while a window manager leaves the focus where it was) come into the
// editor, and the mouse and the close button of the other windows do nothing
// until it closes. Windows opened from the editor (a list, a calendar, a
// directory behind its button) work as usual.
class TCellEditorForm : public QDialog {
    Q_OBJECT
    friend class TCellEditorInput;
    friend QWidget* ActiveModalWindow();

public:
    explicit TCellEditorForm(QWidget* Parent = nullptr);
    ~TCellEditorForm() override;
    // Moves the window to the screen point of Rect's top-left corner (Rect in
    // Control's coordinates); with Resize the value control takes the cell's size.
    void SetCoord(QWidget* Control, const QRect& Rect, bool KeepMinWidth, bool Resize);
    int LastKey = 0;
    bool SelText = false;
    int exec() override;
    void done(int r) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* e) override;
    // The control sized by SetCoord; KeepHeight for controls of fixed height.
    virtual QWidget* ValueControl() const = 0;
    virtual bool KeepHeight() const { return false; }
    virtual void Resized() {}
    virtual void Selecting() {}
    // Keys with Shift, Alt or Ctrl; true when handled.
    virtual bool ModifiedKey(int Key, Qt::KeyboardModifiers Mods) { return false; }
    void FitToContents();

private:
    // Selecting once, before the first key that comes in.
    void SelectOnce();
    QEventLoop* m_loop = nullptr;
    TCellEditorInput* m_input = nullptr;
    bool m_finished = false;
    bool m_selected = false;
};

// The cell editor running now (the innermost one), or none.
TCellEditorForm* RunningCellEditor();
// The window that must be answered first: a running cell editor, unless a
// modal dialog opened from it; else the active modal dialog; or none.
QWidget* ActiveModalWindow();

class TGetValStringForm : public TCellEditorForm {
    Q_OBJECT
public:
    explicit TGetValStringForm(QWidget* Parent = nullptr);
    QLineEdit* Edit;
    QToolButton* EditButton;
    int& lastkey = LastKey;
    bool ButtonVisible() const;
    void SetButtonVisible(bool Value);
    std::function<void()> OnButtonClick;

protected:
    QWidget* ValueControl() const override { return FBox; }
    bool ModifiedKey(int Key, Qt::KeyboardModifiers Mods) override;
    void Selecting() override;

private:
    QWidget* FBox;
};

class TGetVal1Form : public TCellEditorForm {
    Q_OBJECT
public:
    explicit TGetVal1Form(QWidget* Parent = nullptr);
    TznNumberEdit* EditValue;
    bool& seltext = SelText;

protected:
    QWidget* ValueControl() const override { return EditValue; }
    void Selecting() override;
};

class TGetValCheckForm : public TCellEditorForm {
    Q_OBJECT
public:
    explicit TGetValCheckForm(QWidget* Parent = nullptr);
    QWidget* Panel;
    QCheckBox* EditValue;

protected:
    QWidget* ValueControl() const override { return Panel; }
    void Resized() override;
};

class TGetValDateForm : public TCellEditorForm {
    Q_OBJECT
public:
    explicit TGetValDateForm(QWidget* Parent = nullptr);
    TznDateEdit* EditValue;
    QCalendarWidget* DropDown() const { return EditValue->DropDown(); }
    void ShowCalendar() { EditValue->ShowCalendar(); }

protected:
    QWidget* ValueControl() const override { return EditValue; }
    bool KeepHeight() const override { return true; }
    bool ModifiedKey(int Key, Qt::KeyboardModifiers Mods) override;
    void Selecting() override;
};

class TGetValForm : public TCellEditorForm {
    Q_OBJECT
public:
    explicit TGetValForm(QWidget* Parent = nullptr);
    TznNumberEdit* EditValue;
    QComboBox* EditRovn;
    QCheckBox* EditRovnUp;

protected:
    QWidget* ValueControl() const override { return EditValue; }
    void Resized() override;
    bool ModifiedKey(int Key, Qt::KeyboardModifiers Mods) override;
    void Selecting() override;
};
