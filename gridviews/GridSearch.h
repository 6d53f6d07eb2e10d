#pragma once
// Find in a list: the non-modal "Поиск в списке:" window over a data grid,
// a table, a list or a tree, and the searches behind it.
#include <QDialog>
#include <QModelIndex>
#include <QPointer>

class TznDBGrid;
class QAbstractItemView;
class QLineEdit;
class QCheckBox;
class QLabel;

// The next cell of a visible grid column whose text contains Text (letters
// compared without regard to case), starting after (FromRow, FromColumn) in
// row order and wrapping round once; false when none. The grid's current
// cell and the dataset's cursor are not moved.
bool FindInGrid(TznDBGrid* Grid, const QString& Text, int FromRow, int FromColumn, bool Forward, int& Row,
                int& Column);
// The same over any item view's model (rows of trees depth-first); an
// invalid index when nothing matches.
QModelIndex FindInView(QAbstractItemView* View, const QString& Text, const QModelIndex& From, bool Forward = true);

class TSearchInListForm : public QDialog {
    Q_OBJECT
public:
    explicit TSearchInListForm(QWidget* Control);
    QWidget* Control() const { return m_control; }
    QLineEdit* SearchEdit() const { return m_edit; }
    // Searches from the control's current item and makes the found one
    // current; false (and "Не найдено") when nothing matches.
    bool FindNext(bool Forward = true);
    QString StatusText() const;

private:
    QPointer<QWidget> m_control;
    QLineEdit* m_edit;
    QLabel* m_status;
};

// Shows (or brings back) the search window of a control; non-modal.
TSearchInListForm* ShowSearchInList(QWidget* Control);
