#pragma once
// The plain dialogs the lookup services ask through their hooks until the
// windows of later parts of the program replace them: the quantity of a
// goods item for the manual shortage list, and the organisations chooser.
#include <QDialog>
#include <cstdint>

class QDoubleSpinBox;
class QLineEdit;
class QTableWidget;
class TFbDatabase;
struct TDefectAskRequest;
struct TDefectAskAnswer;
struct TSelectOrgRequest;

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

// The organisations of a kind with a search over name and INN.
class TSelectOrgDialog : public QDialog {
    Q_OBJECT
public:
    TSelectOrgDialog(TFbDatabase* DB, const TSelectOrgRequest& Request, QWidget* Parent = nullptr);
    // The organisation of the current row, 0 when none.
    int64_t SelectedID() const;
    QLineEdit* SearchEdit() const { return m_search; }
    QTableWidget* Table() const { return m_table; }
    // Shows only the rows whose name or INN contains the text (case ignored).
    void ApplySearch(const QString& Text);

private:
    QLineEdit* m_search;
    QTableWidget* m_table;
};

// Sets the hooks of the lookup services: warnings as message boxes, the two
// dialogs above (the chooser reads DB). Later windows may set their own.
void RegisterDataModuleLookupDialogs(TFbDatabase* DB);
