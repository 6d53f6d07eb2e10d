#pragma once
// "Дробление накладной": how to divide an outgoing invoice.
#include <QDialog>
#include <QList>

class QCheckBox;
class QListWidget;
class QRadioButton;

class TDivNaklDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDivNaklDialog(QWidget* Parent = nullptr);
    // Lists every reason; only those in Present can be checked.
    void SetReasons(const QList<QPair<int64_t, QString>>& All, const QList<int64_t>& Present);
    int Kind() const;
    void SetKind(int Kind);  // another value checks the first choice
    QList<int64_t> CheckedReasons() const;

    QList<QRadioButton*> Kinds;  // CheckSelect ... CheckGisMT, in kind order
    QCheckBox* CheckManyNakl = nullptr;
    QListWidget* ListDocReasons = nullptr;
};
