#pragma once
// The combo edit: a line edit with an ellipsis button (Down clicks it), and
// its binding to a directory: InitComboEdit makes an element owned by the
// edit; the edit shows the chosen row's name, its button, a double click or
// Enter opens the directory for a choice, and typing clears the choice and
// becomes the search text (underlined, in the hot-light colour).
#include "refbooks/RefElement.h"

#include <QLineEdit>

class QAction;

class TznComboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TznComboEdit(QWidget* Parent = nullptr);
    QAction* Button() const { return FButton; }
    // Clicks the button (as the mouse would).
    void ClickButton();
    // Shows the search-text look (underlined, hot-light) or the chosen-row look.
    void SetSearchLook(bool Search);
    bool SearchLook() const { return FSearchLook; }

signals:
    void buttonClicked();
    void doubleClicked();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QAction* FButton;
    bool FSearchLook = true;
};

class TComboeditClassHelper : public QObject {
    Q_OBJECT
public:
    TComboeditClassHelper(TznComboEdit* Edit, bool CanUseEnter);
    bool CanUseEnter() const { return FCanUseEnter; }
    void SetCanUseEnter(bool Value) { FCanUseEnter = Value; }
    void Click();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TznComboEdit* FEdit;
    bool FCanUseEnter = true;
};

TznRefElement* InitComboEdit(TznComboEdit* ComboEdit, const QMetaObject* ElementClass,
                             const QString& DefaultFilterActions = QString(), TRefNotifyEvent OnSetID = {},
                             TRefNotifyEvent OnSetIDDetail = {}, bool CanUseEnter = true);
void UpdateComboEditText(TznComboEdit* ComboEdit);
