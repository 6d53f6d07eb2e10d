#pragma once
// Named cell-highlight rules of a grid: a rule paints the cells of its fields
// (or of every field when it lists none) with a font colour, a background and
// a bold switch. Windows register rules under names ("SELECTED", "MINUS"...)
// and their colouring handlers apply them by name to the cell being painted.
#include "core/gui/GraphicsUtils.h"
#include <QFont>
#include <QString>
#include <QStringList>
#include <vector>

class TDataSet;
class TField;

// A cell's font together with its colour, as the colouring handlers change it.
struct TCellFont {
    QFont Font;
    TColor Color = clWindowText;
};

// What a rule does to a cell. Colours 0 and clNone leave the cell's colour
// alone. Bold: 0 leaves the style, 2 sets bold, any other value clears it.
struct CellStyle {
    TColor Font = clNone;
    TColor BG = clNone;
    int Bold = 0;
};

struct TShowColumnProperty {
    QString Name;
    QStringList Fields;  // upper-cased; empty: every field
    CellStyle Style;
    bool HasField(const QString& FieldName) const;
};

// Whether Text matches Mask, where "%" stands for any run of characters;
// letters compare without regard to case.
bool MatchesPercentMask(const QString& Mask, const QString& Text);

class TShowColumnProperties {
public:
    // Registers a rule, or replaces the one registered under the same name.
    // Fields: ";"-separated field names, empty for every field.
    void SetProperty(const QString& Name, const QString& Fields, const CellStyle& Style);
    // Applies the first rule whose name is Name (or is a "%" mask matching
    // it) when the field is among the rule's fields; true when applied.
    // An unknown name changes nothing.
    bool GetValue(const QString& Name, const QString& FieldName, TColor& Background, TCellFont& Font) const;
    bool GetValue(const QString& Name, const TField* Field, TColor& Background, TCellFont& Font) const;
    // The rule GetValue would use for Name, or nullptr.
    const TShowColumnProperty* Find(const QString& Name) const;
    bool Delete(const QString& Name);
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    const TShowColumnProperty& Items(int I) const { return m_items.at(size_t(I)); }

private:
    std::vector<TShowColumnProperty> m_items;
};

// Applies a rule's style to a cell: colours 0 and clNone are skipped.
void ApplyCellStyle(const CellStyle& Style, TColor& Background, TCellFont& Font);

// The cell a colouring handler paints: Apply applies a rule to it; Field,
// Empty and Num read the fields of its row (a missing field is empty, 0).
class TCellPaint {
public:
    TCellPaint(const TShowColumnProperties& Rules, TField* Cell, TColor& Background, TCellFont& Font)
        : m_rules(Rules), m_cell(Cell), m_bg(Background), m_font(Font) {}
    void Apply(const char* Rule) const { m_rules.GetValue(QLatin1String(Rule), m_cell, m_bg, m_font); }
    TField* Field(const char* Name) const;
    bool Empty(const char* Name) const;
    double Num(const char* Name) const;

private:
    const TShowColumnProperties& m_rules;
    TField* m_cell;
    TColor& m_bg;
    TCellFont& m_font;
};
