#pragma once
// "Сортировка групп": a check list of grouping levels whose order the user
// changes; the check-box trees use it for the order of their grouping levels.
#include <QDialog>
#include <QStringList>

class QListWidget;
class QToolButton;

class TEditGroupsOrderForm : public QDialog {
public:
    explicit TEditGroupsOrderForm(QWidget* Parent = nullptr);

    // Fills the list: the groups of Current (checked, in that order) first,
    // then the other groups of All, unchecked.
    void SetGroups(const QStringList& All, const QStringList& Current);
    // The checked groups in list order.
    QStringList CheckedGroups() const;
    QStringList Groups() const;

    // "Переместить сортировку на уровень выше" / "...ниже": exchange the
    // selected item with its neighbour; nothing at the edge or with no selection.
    void MoveUp();
    void MoveDown();

    QListWidget* EditGroups = nullptr;
    QToolButton* BtnUp = nullptr;
    QToolButton* BtnDown = nullptr;

private:
    void MoveBy(int Delta);
};
