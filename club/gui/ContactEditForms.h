#pragma once
// The contact editor "Контакт" (date, optional time, member, manager, type,
// text; the member's phones shown; "Закрыть старый" while copying) and the
// completion mark dialog "Отметка о выполнении контакта".
#include "club/Contacts.h"
#include "club/gui/TimeCheckEdits.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class TznComboEdit;
class TznRefElement;

class TEditContactForm : public QDialog {
public:
    explicit TEditContactForm(QWidget* Parent = nullptr);
    TContactValues Values() const;
    void Show(const TContactValues& V);
    // The member picked: its manager (when it has one) becomes the contact's,
    // its three phones are shown.
    void OrgChanged();
    // "Принять": closes only when documents of the date may be edited.
    void BtnOkClick();

    QDateEdit* EditDateDoc = nullptr;
    TTimeCheckEdit TimeDoc;  // CheckTimeDoc, EditTimeDoc
    TznComboEdit *EditOrg = nullptr, *EditManager = nullptr, *EditContactType = nullptr;
    QPlainTextEdit *EditInfo = nullptr, *EditTelephone = nullptr;
    QCheckBox* CheckCloseOld = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;
    TznRefElement *FOrg = nullptr, *FManager = nullptr, *FContactType = nullptr;
};

// The result of the mark dialog: QDialog::Rejected ("Отмена"),
// QDialog::Accepted ("Принять": store the mark) or kRemoveContactMark.
class TEditContactCheckForm : public QDialog {
public:
    enum { kRemoveContactMark = 2 };
    explicit TEditContactCheckForm(QWidget* Parent = nullptr);
    QPlainTextEdit* EditInfo = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr, *BtnDelete = nullptr;
};
