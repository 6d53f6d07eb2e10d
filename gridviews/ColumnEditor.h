#pragma once
// The column editor of a grid: which columns show, in which order, under
// which titles and how wide. Changes reach the grid on OK only.
#include <QDialog>

class TznDBGrid;
class QTableWidget;

class TznColumnEditorForm : public QDialog {
    Q_OBJECT
public:
    explicit TznColumnEditorForm(TznDBGrid* Grid, QWidget* Parent = nullptr);
    QTableWidget* List() const { return m_list; }
    // Moves the current line up (-1) or down (+1).
    void MoveCurrent(int Delta);
    // Back to the dataset's fields in their order, all shown, default titles and widths.
    void ResetToDefaults();
    // Applies the lines to the grid's columns.
    void Apply();

private:
    void Fill();
    TznDBGrid* m_grid;
    QTableWidget* m_list;
};

// Shows the editor modally; true when the user pressed OK.
bool ShowColumnEditor(TznDBGrid* Grid);
