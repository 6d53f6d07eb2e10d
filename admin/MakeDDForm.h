#pragma once
// "Data Dictionary": the structure of every desktop table (Paradox, dBase)
// of an alias: the tables on the left, the fields and indexes of the
// selected one on two pages. It only reads; no table is changed.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class TField;
class QComboBox;
class QLabel;
class QListWidget;
class QSplitter;
class QTableWidget;
class QTabWidget;

struct FieldRec {
    QString Name;
    int FType = 0;
    int LENGTH = 0;     // the width: a text's size, a number's digits
    int Precision = 0;  // a number's decimals
};
struct IndexRec {
    QString Name;  // "*" for the primary index of a Paradox table
    int Options = 0;
    QString Fields;
    QString Expression;
};
struct TRecTAbleAttrib {
    QString FullName;
    std::vector<FieldRec> Fields;
    std::vector<IndexRec> Indexes;
};

// The fields an index expression names, in order, "," separated; a field
// right after UPPER carries "(UPPER)". Empty when the expression names none.
QString IndexFieldsFromExpression(const QString& Expression, const QStringList& FieldNames);
// A field as the dictionary lists it: a numeric dBase field N(5,2) has the
// width 5 and the decimals 2.
FieldRec DDFieldRec(const TField* Field);
// The name of a field type code ("String", "Integer"...); empty for unknown codes.
QString DDFieldTypeName(int Code);

class TMakeDDForm : public QWidget {
    Q_OBJECT
public:
    explicit TMakeDDForm(QWidget* Parent = nullptr);
    ~TMakeDDForm() override;

    QComboBox* EditAlias;
    QCheckBox* CheckShowSystem;
    QListWidget* ListBox;
    QLabel* LabCount;
    QTabWidget* Pages;
    QTableWidget* GridFields;
    QTableWidget* GridIndexes;
    QSplitter* Splitter;

    void SetAlias(const QString& Alias);
    // Lists and reads the tables of the alias; false when stopped in the wait window.
    bool Analyse();
    void ShowSelected();
    const TRecTAbleAttrib* Attrib(int Row) const;
    // Called when the alias cannot be resolved (the error alert by default).
    std::function<void(const QString& Text)> OnTableError;
    // Asked for a table that cannot be read ("...Продолжить?", with the
    // buttons "Да" and "Нет" by default); false stops the walk.
    std::function<bool(const QString& Text)> AskContinue;

private:
    std::vector<TRecTAbleAttrib> m_attribs;
    bool m_analysing = false;
};
