#pragma once
// Incremental search over the selected text column of a grid: letters,
// digits, blanks and the characters " + , - = ` typed in the grid gather in
// a buffer (shown in a label) and the table goes to the first row whose
// column starts with it, without regard to case; any other character clears
// the buffer and is passed on, and so does releasing a key that types
// nothing (Enter, Shift, the arrows, function keys).
#include <QObject>
#include <functional>

class QLabel;
class TField;
class TznDBGrid;

class TGridSearchBuffer : public QObject {
public:
    TGridSearchBuffer(TznDBGrid* Grid, QLabel* BufferText);
    QString Buffer() const;
    void Clear();
    // Whether a search may run now (the result open and not busy).
    std::function<bool()> Ready;
    // Whether a text field takes the search (all text fields when not set).
    std::function<bool(TField* Field)> Searchable;
    // Moves to the row for Buffer in Field in a way of the caller's (the
    // nearest key of a sorted table); true when done, false leaves it to the
    // first row that starts with the buffer.
    std::function<bool(TField* Field, const QString& Buffer)> Seek;
    // A typed text; true when it went into the buffer.
    bool Key(const QString& Text);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TznDBGrid* FGrid;
    QLabel* FLabel;
};
