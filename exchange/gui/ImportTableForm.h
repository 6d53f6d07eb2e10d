#pragma once
// "Импорт данных из внешних источников": an administrator copies the rows of
// an outside table file (read by the common table reader "Прием файла" into
// an in-memory dataset) into one table of the database, field by field. The
// copy runs in one write transaction on the main connection, committed every
// N rows or held open for "Commit" / "Откат"; the clearing of the target runs
// in the same transaction. Every statement and row goes to the log page.
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TClientDataSet;
class TFbQuery;
class TFbTransaction;
class TznDBGrid;

class TImportTableForm : public QWidget {
    Q_OBJECT
public:
    explicit TImportTableForm(QWidget* Parent = nullptr);
    ~TImportTableForm() override;

    QComboBox* EditTableName;
    QCheckBox* CheckClearBefore;
    QCheckBox* CheckAutoCommit;
    QSpinBox* EditFlushRECCount;
    QLabel* LabFlushRecCount;
    QPushButton* BtnRead;
    QToolButton* BtnCopyFields;
    QToolButton* btnClear;
    QPushButton* BtnGo;
    QPushButton* BtnCommitALL;
    QPushButton* BtnRollback;
    QTabWidget* Pages;
    TznDBGrid* GridFields;
    TznDBGrid* GridFrom;
    QLineEdit* EditFilter;
    QToolButton* SpeedButton1;
    QPlainTextEdit* LogText;
    QLabel* Status;
    QLabel* LabRecNo;

    TClientDataSet* taFields() const { return m_fields.get(); }
    TClientDataSet* taFrom() const { return m_from.get(); }
    TFbTransaction* trWrite() const { return m_tr.get(); }

    // "Из файла..": rolls a waiting copy back, then reads a file through
    // the common table reader; false when cancelled or not installed.
    bool ChooseSource();
    // Takes an already read table as the source (what ChooseSource does
    // after the reader answered); Name is shown in the status line.
    void SetSource(std::unique_ptr<TClientDataSet> Source, const QString& Name);
    void TargetChanged();       // the pick list of the target's fields
    void CopyFields();          // every source field that the target has
    void ClearTargets();
    void ApplyFilter();
    void Go();                  // the copy
    void FinishCopy(bool Commit);  // "Commit" (true) or "Откат" (false)
    // The target's fields by the database's metadata, computed ones included.
    QStringList TargetFields() const { return m_targetFields; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Log(const QString& Text);
    void LogAppend(const QString& Text);
    void FreezeLog(bool Freeze);
    void UpdateAutoCommitState();
    void UpdateButtons();
    void UpdateRecNo();
    bool TableListed(const QString& Name) const;

    std::unique_ptr<TClientDataSet> m_fields;
    std::unique_ptr<TClientDataSet> m_from;
    std::unique_ptr<TFbTransaction> m_tr;
    std::unique_ptr<TFbQuery> m_insert;
    QStringList m_tables;
    QStringList m_targetFields;
    QStringList m_pending;  // log lines of a copy in progress
    bool m_frozen = false;
    QString m_stamp;
    qint64 m_stampSecs = -1;
};

void RegisterImportTableForm();
