#pragma once
// "Редактирование списка:": a modal window editing a list of texts, one per line.
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

class TEditListForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditListForm(QWidget* Parent = nullptr);
    // The lines, blank ones left out.
    QStringList Items() const;
    void SetItems(const QStringList& Items);
    QPlainTextEdit* Memo;

    // Edits Items in the window; false (Items unchanged) when cancelled.
    static bool Execute(QWidget* Parent, QStringList& Items);
};
