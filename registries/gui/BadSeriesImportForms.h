#pragma once
// "Обновление данных для списка забракованных серий": a new rejected-series
// list read from the chosen source into the work table, looked over and
// merged into the database. Rows that could not be taken are counted in a
// confirmation window that can mail them, zipped as a CSV report, and list
// them in the grid.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QToolButton;
class TClientDataSet;
class TznDBGrid;

// "Выбор типа загрузки реестра": the source (0 file, 1 Фармнет, 2 МедЗаказ,
// 3 the regulator's site), remembered under "STDTYPE1".
class TImportBadSeriesTypesForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportBadSeriesTypesForm(QWidget* Parent = nullptr);
    ~TImportBadSeriesTypesForm() override;
    int Choice() const;  // -1 when none is checked
    void SetChoice(int Value);
    QRadioButton* Options[4];
};

// "Подтверждение:": the counts of an import with rejected rows and what to
// do with them.
class TConfirmBadIMportBrakReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmBadIMportBrakReportForm(QWidget* Parent = nullptr);
    ~TConfirmBadIMportBrakReportForm() override;
    // Mails one file to the typed address; raises the server's error.
    bool SendMail(const QString& AttachFile);
    void MailEditBtnClick();

    QLabel *LabBadRecC = nullptr, *LabAllRecC = nullptr, *LabAddedCnt = nullptr, *LabDeletedCnt = nullptr;
    QCheckBox *CheckSendMail = nullptr, *CheckShowErrors = nullptr;
    QLineEdit* EditAddress = nullptr;
    QToolButton* MailEditBtn = nullptr;
};

class TGetBadSeriesFileForm : public QWidget {
    Q_OBJECT
public:
    explicit TGetBadSeriesFileForm(QWidget* Parent = nullptr);
    ~TGetBadSeriesFileForm() override;

    void SpButtonReadFileClick();
    void SpButtonImportRegisterClick();

    TClientDataSet* Table() const { return FTable.get(); }
    TznDBGrid* Grid = nullptr;
    QTabWidget* PageControl = nullptr;
    QAction *SpButtonReadFile = nullptr, *SpButtonImportRegister = nullptr;
    QLabel* LabRecNo = nullptr;
    QComboBox* EditInputMethod = nullptr;
    QCheckBox* CheckDateFromSeria = nullptr;

    // Replaceable by tests: the source dialog and the confirmation window
    // (true for "Принять"), the questions (1 yes), the reader of a source.
    static std::function<bool(TImportBadSeriesTypesForm&)> ExecTypes;
    static std::function<bool(TConfirmBadIMportBrakReportForm&)> ExecConfirm;
    static std::function<int(const QString& Text, const QString& OkCaption)> Confirm;
    static std::function<void(int Choice, TClientDataSet* Table)> ReadSource;

private:
    bool FClosing = false;
    std::unique_ptr<TClientDataSet> FTable;
};

// Every open rejected-series list window reads its list again.
void ReloadBadSeriesLists();
