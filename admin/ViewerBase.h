#pragma once
// What the Firebird and desktop table viewers share: the grid with its saved
// layout per table, the filter and row-number lines with their "Go" buttons,
// the row-number and row-count labels (double-click switches them off and
// on), the SQL editor and the placement kept by the form saver.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QVBoxLayout;
class TDataSet;
class TznDBGrid;
class TznFormSaver;

class TViewerBase : public QWidget {
    Q_OBJECT
public:
    explicit TViewerBase(QWidget* Parent = nullptr);
    ~TViewerBase() override;

    TznDBGrid* Grid;
    QToolBar* Navigator;         // first, prior, next, last, insert, delete, post, cancel
    QPlainTextEdit* Memo;        // SQL text
    QLineEdit* FilterEdit;
    QPushButton* FilterGo;
    QLineEdit* RowEdit;          // digits only
    QPushButton* RowGo;
    QLabel* LabRecNo;
    QLabel* LabRecCount;
    TznFormSaver* FormSaver;
    bool LabelsOn = true;

    void ApplyFilter();
    void GotoRow();
    void ToggleLabels();
    void RefreshLabels();

protected:
    virtual TDataSet* ShownDataSet() const = 0;
    // TFBtaSeeForm filters only an open table and always; TMytaSee only non-empty text.
    virtual bool FilterAllowed(const QString& Text) const { return true; }
    virtual void LabelsToggled(bool On);
    // Shows a dataset in the grid with the layout saved under Variant.
    void ShowDataSet(TDataSet* DataSet, const QString& Variant);
    // Saves the layout before the shown dataset closes.
    void SaveLayout();
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* e) override;
    QVBoxLayout* Body;
    QWidget* BottomBar;
};
