#pragma once
// Marked rows of a grid kept by the text of a key field (IDPRIMARY in
// documents, ID in lists), so that marks survive re-reading and re-sorting
// the dataset. With no key field a row's key is its record number.
//
// The space bar toggles the current row while the helper is enabled; marked
// rows are painted with the grid's "SELECTED" rule, else in ColorSelected.
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TznDBGrid;
class TDataSet;

enum TSelectionType { stAll = 0, stNone = 1, stInvert = 2 };

class TSelectionRowsHelper : public QObject {
public:
    // Attaches to the grid (a child of it; dies with it).
    explicit TSelectionRowsHelper(TznDBGrid* Grid, const QString& KeyField = QStringLiteral("ID"));
    ~TSelectionRowsHelper() override;

    TznDBGrid* Grid() const { return FGrid; }
    QString KeyField;
    bool FEnabled = true;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    // Paints marked rows (on by default).
    bool PaintSelected = true;

    void Clear();
    bool GetIsSelected(const QString& Key) const { return FKeys.contains(Key); }
    void SetIsSelected(const QString& Key, bool Value);
    void InvertSelection(const QString& Key);
    // Walks every row of the grid's dataset (the current row is restored):
    // stAll marks, stNone unmarks, stInvert inverts each row. KeyFieldName,
    // when given, becomes the key field ("" keeps the current one).
    void SetSelectionAll(int Mode, const QString& KeyFieldName = QString());
    void SelectAll() { SetSelectionAll(stAll); }
    int SelectionCount() const { return int(FOrder.size()); }
    // The marked keys in marking order.
    QStringList GetSelectionIDArray() const { return FOrder; }
    // The marked keys read as 64-bit numbers (keys that are no number are skipped).
    QList<qint64> GetSelectionIDInt64Arr() const;

    // The key of the dataset's current row.
    QString CurrentKey() const;
    // Toggles the current row.
    void InvertCurrent();

    // Called after the marks changed (repaint is done already).
    std::function<void()> OnChange;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QString KeyOf(TDataSet* DS) const;
    void Changed();
    TznDBGrid* FGrid;
    QSet<QString> FKeys;
    QStringList FOrder;
};

// The helper attached to a grid; nullptr, or the error
// "GetSelectionRowsHelper: искомый объект типа TSelectionRowsHelper не найден".
TSelectionRowsHelper* GetSelectionRowsHelper(TznDBGrid* Grid, bool Raise = false);
