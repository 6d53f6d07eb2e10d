#pragma once
// The questions asked before an MDLP document is built: the withdrawal type
// of a write-off (scheme 552), the receiving type and moment of a scheme 702
// acceptance, and the reason of a withdrawal or a re-entry. Their lists are
// the code tables of TMDLPUtils.
#include "core/DateTime.h"

#include <QDialog>
#include <QString>
#include <cstdint>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

class TConfirmMDLPWithdrawalForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmMDLPWithdrawalForm(QWidget* Parent = nullptr);
    // The code of the chosen type: the item's text up to its first ":".
    QString GetCurrWithdrawalType() const;
    void BtnOkClick();
    QComboBox* ComboBox = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;
};

class TQuery702TypeAndODTForm : public QDialog {
    Q_OBJECT
public:
    TQuery702TypeAndODTForm(int ReceiveType, TDateTime OperDT, bool AskDate, QWidget* Parent = nullptr);
    // After OK: the chosen type (1..3) and, when asked, the date and time.
    void Apply(int16_t& ReceiveType, TDateTime& OperDT) const;
    void BtnNowClick();  // "Текущие"
    QComboBox* ComboBox = nullptr;
    QDateEdit* EditDate = nullptr;
    QTimeEdit* EditTime = nullptr;
    QLabel* LabDate = nullptr;
    QPushButton *BtnNow = nullptr, *BtnOk = nullptr, *BtnCancel = nullptr;

private:
    bool FAskDate;
};
// True when the user accepted; then ReceiveType and (with AskDate) OperDT change.
bool Query702TypeAndODT(int16_t& ReceiveType, TDateTime& OperDT, bool AskDate, QWidget* Parent = nullptr);

class TMDLPQueryWithdrawalReasonForm : public QDialog {
    Q_OBJECT
public:
    explicit TMDLPQueryWithdrawalReasonForm(const QString& Caption = QString(), QWidget* Parent = nullptr);
    QString Reason() const;  // the chosen reason's code
    QLabel* Label = nullptr;
    QComboBox* ComboBox = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;
};
// True when the user accepted; Reason is the code, empty otherwise.
bool QueryMDLPWithdrawalReason(QString& Reason, const QString& Caption = QString(), QWidget* Parent = nullptr);
