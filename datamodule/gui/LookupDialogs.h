#pragma once
// The plain dialogs the lookup services ask through their hooks until the
// windows of later parts of the program replace them: the quantity of a
// goods item for the manual shortage list. The organisations chooser is
// the organisations directory's own select window (set by that library).
#include <QDialog>
#include <cstdint>

class QDoubleSpinBox;
class QLineEdit;
class TFbDatabase;
struct TDefectAskRequest;
struct TDefectAskAnswer;

// "Добавление в дефектуру": the goods, a quantity and a comment.
class TDefectQuantityDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDefectQuantityDialog(const TDefectAskRequest& Request, QWidget* Parent = nullptr);
    void GetAnswer(TDefectAskAnswer& Answer) const;
    QDoubleSpinBox* QuantityEdit() const { return m_quantity; }
    QLineEdit* CommentEdit() const { return m_comment; }

private:
    QDoubleSpinBox* m_quantity;
    QLineEdit* m_comment;
};

// Sets the hooks of the lookup services: warnings as message boxes and the
// dialog above. Later windows may set their own.
void RegisterDataModuleLookupDialogs(TFbDatabase* DB);
