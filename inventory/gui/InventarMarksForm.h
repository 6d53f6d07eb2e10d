#pragma once
// The marks of one sheet row ("TInventarMarksForm", a child of the sheet,
// at most one per sheet) and "Пользователи, которые ввели марки в данной
// позиции".
#include <QMainWindow>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class TClientDataSet;
class TInventarForm;
class TSelectionRowsHelper;
class TznBarCodeScanerReceiver;
class TznDBGrid;

class TInventarMarksForm : public QMainWindow {
public:
    TInventarMarksForm(TInventarForm* Sheet, int64_t RowID);
    ~TInventarMarksForm() override;
    int64_t ID() const { return FID; }
    TInventarForm* Sheet() const { return FSheet; }
    TClientDataSet* CDS() const { return FCDS.get(); }
    // Reloads the list (MarkID not 0: that mark alone), with RefreshParent
    // the sheet's row too; the current mark stays current.
    void Refresh(bool RefreshParent, int64_t MarkID);
    // A scanned or typed code; emptied once taken.
    void ProcessCode(QString& Code);
    void DeleteMarks();
    void ClearMarks();
    // A counted part typed into the grid (the first key typed).
    void EnterPart(const QString& FirstKey);

    TznDBGrid* Grid1 = nullptr;
    QLabel* LabelRecNo = nullptr;
    QAction *ActionInsert = nullptr, *ActionDelete = nullptr, *ActionClearMarks = nullptr, *BtnScan = nullptr, *BtnUsers = nullptr,
            *NSelOnepos = nullptr, *NSelAllpos = nullptr, *NSelNonePos = nullptr, *NSelInvertPos = nullptr;
    TSelectionRowsHelper* Selection = nullptr;
    TznBarCodeScanerReceiver* Scaner = nullptr;
    // The questions (tests replace them): a text asked for, a confirmation
    // (1 OK, 5 the third button), a modal dialog run.
    std::function<bool(const QString& Caption, bool NotEmpty, QString& Text)> AskText;
    std::function<int(const QString& Text, const QString& Ignore, const QString& Ok)> Confirm;
    std::function<bool(QDialog* Dialog)> ExecFunc;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Runs a change of the marks; a refusal or failure is shown and the list,
    // the sheet's row and header are read again.
    void write(const std::function<void()>& Change);
    TInventarForm* FSheet;
    int64_t FID;
    std::unique_ptr<TClientDataSet> FCDS;
};

// Shows the marks of the sheet's row: the window of that row brought up, one
// of another row closed, else a new one.
TInventarMarksForm* ShowInventarMarks(TInventarForm* Sheet, int64_t RowID);

class TGetInventarUsersForm : public QDialog {
public:
    explicit TGetInventarUsersForm(QWidget* Parent = nullptr);
    ~TGetInventarUsersForm() override;
    int64_t ID = 0;
    void Open();
    TClientDataSet* CDS() const { return FCDS.get(); }
    TznDBGrid* Grid = nullptr;

private:
    std::unique_ptr<TClientDataSet> FCDS;
};
