#pragma once
// The confirmation box (GetConfirm) and the message boxes (znMessage...):
// modal, above all other windows, on the main window's monitor, sized to
// their text within the screen and scrolling beyond it.
#include "core/ErrorHandler.h"

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;

class TConfirmForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmForm1(QWidget* Parent = nullptr);
    // Sizes the window to its text and lays out the buttons.
    void CheckSize();
    // Sets a button's caption, widening the button when the text needs it.
    static void SetButtonCaption(QPushButton* Button, const QString& Caption);
    void HideIgnoreButton();
    void reject() override;

    QWidget* PanelTop;
    QWidget* PanelLeft;
    QWidget* PanelRight;
    QWidget* PanelBottom;
    QFrame* BevelBottom;
    QScrollArea* ScrollBox;
    QLabel* Image;
    QLabel* LabelText;
    QPushButton* BtnOk;
    QPushButton* BtnNo;
    QPushButton* BtnIgnore;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* e) override;
};

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* Parent = nullptr);
    void SetKind(TMsgDlgType Kind);
    void SetMessage(const QString& Text);
    void CheckSize();
    void CopyText();

    QWidget* PanelTop;
    QWidget* PanelLeft;
    QWidget* PanelRight;
    QWidget* PanelBottom;
    QScrollArea* ScrollBox;
    QLabel* Image;
    QLabel* Labmess;
    QPushButton* BtnOk;
    QTimer* Timer1;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

// 1 for "Да" (Enter), 2 for "Нет", Escape or closing, 5 for the third button.
int GetConfirm(const QString& Text, const QString& VarIgnoreText = QString(), const QString& VarOkText = QString(),
               const QString& VarCancelText = QString(), const QString& VarCaption = QString());
void znMessage(const QString& Mess, const QString& CapString = QStringLiteral("!"));
void znMessageWarning(const QString& Mess, const QString& CapString = QStringLiteral("!"));
// An empty caption gives "Ошибка".
void znMessageError(const QString& Mess, const QString& CapString = QString());
