#pragma once
// The edit windows of the small directories: one dialog class laid out from
// a list of fields (column, caption, kind), which copies the element's values
// into its controls and back by the directories' common rules: text limited
// to the column's length, optional texts stored empty as null, "Активен"
// shown inverted from ISDISABLED, references as the chosen element's code.
#include "core/ComponentUtils.h"
#include "refbooks/RefElement.h"

#include <QDialog>
#include <QWidget>
#include <QList>

class QWidget;
class QFormLayout;
class QPushButton;
class TznFormSaver;

enum TRefFieldKind {
    rfText,      // a line; NAME as typed, others empty as null
    rfMemo,      // several lines
    rfDigits,    // digits only
    rfActive,    // the box "Активен": ISDISABLED inverted
    rfDate,      // a date; none or 0 as null
    rfFloat,     // a number
    rfItems,     // a list: the value is the item index
    rfItemsNull, // a list whose first item means "not set": index - 1, null for item 0
    rfCheck,     // a box: 1 or 0
    rfRef,       // a combo edit bound to RefClass: the chosen code
    rfID,        // the code
    rfConst,     // not shown: always stored as ConstValue
};

struct TRefFieldDef {
    QString Column;
    QString Caption;
    TRefFieldKind Kind = rfText;
    bool ReadOnly = false;
    QStringList Items;
    const QMetaObject* RefClass = nullptr;
    QString Hint;
    Variant ConstValue;
    bool Saved = true;  // false: shown only
    QString Page;       // the tab page it stands on; empty: above the pages

    TRefFieldDef& Locked() { ReadOnly = true; return *this; }
    TRefFieldDef& Ref(const QMetaObject* Class) { RefClass = Class; return *this; }
    TRefFieldDef& WithHint(const QString& Text) { Hint = Text; return *this; }
    TRefFieldDef& WithItems(const QStringList& List) { Items = List; return *this; }
    TRefFieldDef& Const(const Variant& Value) { ConstValue = Value; return *this; }
    TRefFieldDef& OnPage(const QString& Name) { Page = Name; return *this; }
    TRefFieldDef& ShownOnly() { Saved = false; return *this; }
};
inline TRefFieldDef RefField(const QString& Column, const QString& Caption, TRefFieldKind Kind = rfText) {
    TRefFieldDef d;
    d.Column = Column;
    d.Caption = Caption;
    d.Kind = Kind;
    return d;
}

class TRefEditForm : public QDialog, public IRefEditForm {
    Q_OBJECT
public:
    // Table: whose column lengths limit the texts.
    TRefEditForm(QWidget* Parent, const QString& ClassName, const QString& Caption, const QString& Table,
                 const QList<TRefFieldDef>& Fields);
    void GetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    void SetValues(TznRefElement* Element, bool IsInserting, bool Detail) override;
    // The control of a column (nullptr when none).
    QWidget* Control(const QString& Column) const;
    QList<TRefFieldDef> Fields() const { return FFields; }
    // The OK button ("Принять").
    QPushButton* OkButton() const { return FOk; }
    TznFormSaver* Saver = nullptr;

private:
    QList<TRefFieldDef> FFields;
    QList<QWidget*> FControls;
    QPushButton* FOk = nullptr;
};

// Registers an edit window class T (constructed with the calling window) under its name.
template <class T>
void RegisterEditFormClass(const QString& ClassName) {
    RegisterProjectForm(ClassName, [](QObject* Owner) -> QObject* {
        QWidget* p = qobject_cast<QWidget*>(Owner);
        return new T(p ? p->window() : nullptr);
    });
}

// Registers an edit window class under its name.
void RegisterRefEditForm(const QString& ClassName, const QString& Caption, const QString& Table,
                         const QList<TRefFieldDef>& Fields, bool PositionSaver = false);

// Installs the dialogs and combo-edit hooks of the elements.
void InstallRefElementUi();
