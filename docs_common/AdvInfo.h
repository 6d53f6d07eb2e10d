#pragma once
// Additional-information fields of documents: typed values (a flag, a number,
// a date or a text) that a shop adds to a document kind beside its fixed
// columns. The types of a kind live in a types table (in_invoices_adv_names,
// out_invoices_adv_names, in_preq_adv_names, ...), the values in the matching
// values table as text, one row per document and type.
//
// This unit reads the types, builds one small dockable tool bar per type in
// the tool-bar area of a document window (the "control bar", its
// QMainWindow) with an editor that suits the type, puts values into the
// editors and takes them out, turns a value into the stored text and formats
// stored texts in list grids. The document windows load and save the values.
#include "docs_common/AdvInfoTypes.h"

#include <QToolBar>
#include <cstdint>
#include <vector>

class QMainWindow;
class QWidget;
class TDataSet;
class TField;
class Variant;

// The text a list grid shows for a stored value of a type with a display
// format: a flag shows the first ";" part of the format when the stored text
// reads as true, else the second; a number is read leniently and formatted
// with the format as a number picture; a date likewise as a date pattern.
// Other types, and an empty format, show the stored text.
class TAdvInfoHelperClass {
public:
    static void OnGetTextAdvField(TField& Sender, QString& Text, bool DisplayText, const QString& DisplayFormat,
                                  TAdvInfoTypeID TypeID);
    // Attaches the format and the type to the field: its grid text follows
    // OnGetTextAdvField from then on.
    static void AttachToField(TField& Field, const QString& DisplayFormat, TAdvInfoTypeID TypeID);
    // The stored text as a grid shows it (what OnGetTextAdvField gives).
    static QString FormatStored(const QString& Stored, const QString& DisplayFormat, TAdvInfoTypeID TypeID);
};

// ---- tool bars ---------------------------------------------------------------
class TAdvInfoToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TAdvInfoToolBar(QWidget* Parent = nullptr);
    int64_t ID = 0;
    // The generation of the last build that kept the bar.
    int Tag = 0;
    QWidget* Panel() const { return m_panel; }
    void SetPanel(QWidget* Panel);
    // The editor: the first child of the panel that is a text edit, a date
    // edit, a check box or a number edit; nullptr when none.
    QWidget* Editor() const;

private:
    QWidget* m_panel = nullptr;
};

// The bar name "advToolbar__AdvInfo__" + type id.
QString AdvInfoToolBarName(int64_t TypeID);

// Builds or keeps one bar per enabled type of the table (limited to those
// that apply to the document reason DocReasonID; 0 = no reason) and removes
// the others. An error is shown as the alert "Ошибка при загрузке
// дополнительных полей"; the window stays usable.
void CreateAdvInfoToolBars(QMainWindow* ControlBar, const QString& TableName, int64_t DocReasonID);
// Frees every additional-information bar of the window whose Tag differs.
void DropStaleAdvInfoToolBars(QMainWindow* ControlBar, int Tag);
// Type ids arrive as 32-bit signed values and match the 64-bit bar id
// widened with its sign.
TAdvInfoToolBar* FindAdvInfoToolBar(QMainWindow* ControlBar, int32_t TypeID);
// The bars of the window in the order they were made.
QList<TAdvInfoToolBar*> AdvInfoToolBars(QMainWindow* ControlBar);
// The id of the first bar whose caption equals Name (upper case compared); 0 when none.
int64_t GetAdvInfoIDByName(QMainWindow* ControlBar, const QString& Name);
// Puts Value into the type's editor; nothing when the bar or the editor is missing.
void SetAdvInfoValue(QMainWindow* ControlBar, int32_t TypeID, const Variant& Value);
// The editor's value: a text (Null when empty), a date (Null when empty), a
// Boolean, a number (Unassigned when empty); Unassigned when the bar or the
// editor is missing.
void GetAdvInfoValue(QMainWindow* ControlBar, int32_t TypeID, Variant& Value);
// Empties every editor of every additional-information bar of the window.
void ClearAdvInfoValues(QMainWindow* ControlBar);
