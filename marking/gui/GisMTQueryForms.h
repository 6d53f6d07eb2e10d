#pragma once
// The GIS MT look-up windows: what a group mark (a box) contains, what GIS
// MT knows of one or more codes, and how a code has moved. Each has the
// own main organisation whose token is used, the code input (a scanned code
// replaces it), "Выполнить", a log and a read-only grid.
#include <QString>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class TClientDataSet;
class TMDLPOurOrgsHelper;
class TznBarCodeScanerReceiver;
class TznDBGrid;

// The common part: organisation, product group (name and code kept in
// step), the log, the grid and the scanner.
class TGisMTLookupFormBase : public QWidget {
    Q_OBJECT
public:
    int64_t OrgID() const;
    void SetOrgID(int64_t ID);
    TClientDataSet* Table() const { return m_table.get(); }
    // The last alert's text and header (what the window told).
    QString LastMessage, LastHeader;

    QComboBox* EditOurOrg = nullptr;
    QComboBox* EditGISMT_GROUP_NAME = nullptr;  // null in the history window
    QLineEdit* LabGroupCode = nullptr;
    QLineEdit* EditInput = nullptr;  // EditBox, EditCis or EditCIS
    QPushButton* BtnOpen = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    TznDBGrid* Grid = nullptr;
    QLabel* LabCount = nullptr;

protected:
    TGisMTLookupFormBase(QWidget* Parent, const char* ClassName, const QString& Caption, bool WithGroup,
                         bool GroupReadOnly, const QString& InputCaption);
    ~TGisMTLookupFormBase() override;
    void showEvent(QShowEvent* Event) override;
    virtual void Run() = 0;
    void Log(const QString& Line);
    void Alert(const QString& Text, const QString& Header, int Sec);
    // The grid over the table again, with these columns (field, title).
    void ShowTable(std::initializer_list<std::pair<const char*, const char*>> Columns);
    // The log and the grid in a splitter (First, Second in that order) whose
    // second panel keeps its size under Name in the window's section.
    void AddSplit(Qt::Orientation Orientation, const char* Name, QWidget* First, QWidget* Second, int FirstSize,
                  int DefaultSecond, int MinSecond, int MaxSecond);
    // Clears the log; false, with the window's alert, when the code or the group is missing.
    bool InputReady();
    QString m_class;
    QSplitter* m_split = nullptr;
    std::unique_ptr<TClientDataSet> m_table;

private:
    void groupNameChanged();
    void groupCodeChanged();
    TMDLPOurOrgsHelper* m_orgs = nullptr;
    TznBarCodeScanerReceiver* m_receiver = nullptr;
};

// "Проверка групповой марки в ГИС-МТ"
class TGisMTBoxInfoForm : public TGisMTLookupFormBase {
    Q_OBJECT
public:
    explicit TGisMTBoxInfoForm(QWidget* Parent = nullptr);
    void BtnOpenClick() { Run(); }
    QLineEdit* EditBox() const { return EditInput; }

protected:
    void Run() override;
};

// "Проверка марки в ГИС-МТ"
class TGisMTCisInfoForm : public TGisMTLookupFormBase {
    Q_OBJECT
public:
    explicit TGisMTCisInfoForm(QWidget* Parent = nullptr);
    void BtnOpenClick() { Run(); }
    QLineEdit* EditCis() const { return EditInput; }

protected:
    void Run() override;
};

// "Движение КИЗ в ГИС-МТ"
class TGisMTCisHistoryForm : public TGisMTLookupFormBase {
    Q_OBJECT
public:
    explicit TGisMTCisHistoryForm(QWidget* Parent = nullptr);
    // Runs the history query of the code in EditCIS.
    void Open() { Run(); }
    QLineEdit* EditCIS() const { return EditInput; }

protected:
    void Run() override;
};

// Registers the three windows and the right of the box window.
void RegisterGisMTQueryForms();
