/*
 * Makes a line edit stand for a directory element: it holds either search text or the name of the
 * chosen row. InitComboEdit attaches a helper and an element to the edit. The button, the Down
 * key, a double click and, if allowed, Enter all lead to the helper's Click, which gives the text
 * to the element as a filter and opens its selection dialog. Typing drops the chosen code, and
 * UpdateComboEditText shows the element's state in the edit.
 */
#include "refbooks/gui/ComboEdit.h"

#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QStyle>

TznComboEdit::TznComboEdit(QWidget* Parent) : QLineEdit(Parent) {
    FButton = addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QLineEdit::TrailingPosition);
    FButton->setText(QStringLiteral("..."));
    FButton->setObjectName(QStringLiteral("ellipsis"));
    connect(FButton, &QAction::triggered, this, &TznComboEdit::buttonClicked);
    setCursor(Qt::PointingHandCursor);
    SetSearchLook(true);
}

void TznComboEdit::ClickButton() { FButton->trigger(); }

// Underlined text in the link colour marks a search, plain text a chosen row. Colours come from
// the application's palette, so switching back does not depend on what was set here before.
void TznComboEdit::SetSearchLook(bool Search) {
    FSearchLook = Search;
    QFont f = font();
    f.setUnderline(Search);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Text, Search ? QApplication::palette().color(QPalette::Link)
                                      : QApplication::palette().color(QPalette::WindowText));
    setPalette(p);
    update();
}

void TznComboEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier) {
        ClickButton();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TznComboEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    QLineEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

TComboeditClassHelper::TComboeditClassHelper(TznComboEdit* Edit, bool CanUseEnter)
    : QObject(Edit), FEdit(Edit), FCanUseEnter(CanUseEnter) {
    connect(Edit, &TznComboEdit::buttonClicked, this, &TComboeditClassHelper::Click);
    connect(Edit, &TznComboEdit::doubleClicked, this, &TComboeditClassHelper::Click);
    Edit->installEventFilter(this);
}

void TComboeditClassHelper::Click() {
    // Exceptions must not leave a slot through Qt's event loop, so the message is shown as a hint.
    try {
        TznRefElement* el = GetElement(FEdit, true);
        el->SetFilterStringNum(1, FEdit->text());
        el->SelectDialog();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

bool TComboeditClassHelper::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != FEdit || Event->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(Event);
    // Checked before the read-only test, so Enter opens the dialog in a read-only field too.
    // Returning true keeps the key from the dialog's default button.
    if (FCanUseEnter && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
        FEdit->ClickButton();
        return true;
    }
    if (FEdit->isReadOnly()) return false;
    // These keys do not type text, so the chosen code stays. Down goes on to keyPressEvent, which
    // presses the button; Enter gets this far only when FCanUseEnter is false.
    switch (k->key()) {
    case Qt::Key_Escape:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
        return false;
    default:
        break;
    }
    // Runs before the edit handles the key. The code is cleared once: the next key finds ID empty
    // and does not call SetID again.
    if (TznRefElement* el = GetElement(FEdit, false); el && !el->ID().isEmpty()) el->SetID(QString());
    FEdit->SetSearchLook(true);
    return false;
}

TznRefElement* InitComboEdit(TznComboEdit* ComboEdit, const QMetaObject* ElementClass,
                             const QString& DefaultFilterActions, TRefNotifyEvent OnSetID,
                             TRefNotifyEvent OnSetIDDetail, bool CanUseEnter) {
    if (!ComboEdit) throw Exception(QStringLiteral("InitComboEdit: Comboedit не назначен"));
    if (!ElementClass) throw Exception(QStringLiteral("InitComboEdit: ElementClass не назначен"));
    // Call this once per edit: each call adds another helper, and every helper answers the same
    // click.
    new TComboeditClassHelper(ComboEdit, CanUseEnter);
    ComboEdit->setReadOnly(false);
    ComboEdit->clear();
    TznRefElement* el = TznRefElement::Create(ElementClass, ComboEdit);
    if (!el) throw Exception(QStringLiteral("InitComboEdit: ElementClass не назначен"));
    // The handlers are set after creation, so creating the element does not call them.
    el->OnSetID = std::move(OnSetID);
    el->OnSetIDDetail = std::move(OnSetIDDetail);
    if (!DefaultFilterActions.isEmpty()) el->AddDefaultSelectFilterActions(DefaultFilterActions);
    return el;
}

void UpdateComboEditText(TznComboEdit* ComboEdit) {
    TznRefElement* el = GetElement(ComboEdit, false);
    if (!el) return;
    if (!el->ID().isEmpty()) {
        ComboEdit->SetSearchLook(false);
        // A code without a row in the directory is kept and shown as not found, so it differs
        // visibly from an empty field.
        ComboEdit->setText(el->IsValidID() ? el->GetNameValue() : QStringLiteral("( Не найдено! )"));
        // A name longer than the field shows from its beginning.
        ComboEdit->setCursorPosition(0);
    } else {
        ComboEdit->clear();
        ComboEdit->SetSearchLook(true);
    }
}
