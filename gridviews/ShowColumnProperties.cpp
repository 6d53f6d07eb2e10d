/*
 * Stores named style rules in registration order and applies them to the cell being painted.
 * GetValue finds a rule, checks that it covers the field and passes its style on to be written
 * into the caller's background and font. Field names are upper-cased both when stored and when
 * looked up, and rule names compare without regard to case. TCellPaint reads other fields of the
 * same row, so that a handler can decide which rule to apply.
 */
#include "gridviews/ShowColumnProperties.h"
#include "core/DataSet.h"

namespace {
// Colour 0 counts as unset, so a rule cannot ask for it.
bool IsUnsetColor(TColor C) { return C == 0 || C == clNone; }

// Classic "%" wildcard match (any run, possibly empty), with backtracking
// to the last "%" only, which is enough for a linear-time match.
bool MaskMatch(const QString& m, const QString& t) {
    qsizetype mi = 0, ti = 0, star = -1, mark = 0;
    while (ti < t.size()) {
        if (mi < m.size() && m[mi] == QLatin1Char('%')) {
            star = mi++;
            mark = ti;
        } else if (mi < m.size() && m[mi] == t[ti]) {
            ++mi;
            ++ti;
        } else if (star >= 0) {
            // On a mismatch the last "%" swallows one more character and matching resumes after
            // it. For "A%C" and "ABCC" the first C uses up the mask too early, so the retry from
            // position 3 matches the final C.
            mi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == QLatin1Char('%')) ++mi;
    return mi == m.size();
}
}  // namespace

bool MatchesPercentMask(const QString& Mask, const QString& Text) {
    return MaskMatch(Mask.toUpper(), Text.toUpper());
}

bool TShowColumnProperty::HasField(const QString& FieldName) const {
    return Fields.isEmpty() || Fields.contains(FieldName.trimmed().toUpper());
}

void TShowColumnProperties::SetProperty(const QString& Name, const QString& Fields, const CellStyle& Style) {
    TShowColumnProperty p;
    p.Name = Name;
    for (const QString& f : Fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString n = f.trimmed().toUpper();
        if (!n.isEmpty() && !p.Fields.contains(n)) p.Fields << n;
    }
    p.Style = Style;
    for (auto& item : m_items)
        if (item.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            // Replacing in place keeps the rule's position, which matters because Find returns the
            // first match.
            item = std::move(p);
            return;
        }
    m_items.push_back(std::move(p));
}

const TShowColumnProperty* TShowColumnProperties::Find(const QString& Name) const {
    for (const auto& item : m_items) {
        if (item.Name.compare(Name, Qt::CaseInsensitive) == 0) return &item;
        // Names and masks are tested item by item, so "MIN%" registered before "MINUS" wins for
        // "MINUS".
        if (item.Name.contains(QLatin1Char('%')) && MatchesPercentMask(item.Name, Name)) return &item;
    }
    return nullptr;
}

// The name is compared as plain text, so a mask rule is removed only by its own mask.
bool TShowColumnProperties::Delete(const QString& Name) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->Name.compare(Name, Qt::CaseInsensitive) == 0) {
            m_items.erase(it);
            return true;
        }
    return false;
}

bool TShowColumnProperties::GetValue(const QString& Name, const QString& FieldName, TColor& Background,
                                     TCellFont& Font) const {
    const TShowColumnProperty* p = Find(Name);
    if (!p || !p->HasField(FieldName)) return false;
    ApplyCellStyle(p->Style, Background, Font);
    return true;
}

bool TShowColumnProperties::GetValue(const QString& Name, const TField* Field, TColor& Background,
                                     TCellFont& Font) const {
    // A null field becomes an empty name, which a rule without a field list still accepts.
    return GetValue(Name, Field ? Field->FieldName() : QString(), Background, Font);
}

// Unset parts are left alone, so rules applied in turn add up: one may give the background and the
// next the font colour.
void ApplyCellStyle(const CellStyle& Style, TColor& Background, TCellFont& Font) {
    if (!IsUnsetColor(Style.BG)) Background = Style.BG;
    if (!IsUnsetColor(Style.Font)) Font.Color = Style.Font;
    if (Style.Bold == 2) Font.Font.setBold(true);
    else if (Style.Bold != 0) Font.Font.setBold(false);
}

TField* TCellPaint::Field(const char* Name) const
{
    TDataSet* ds = m_cell ? m_cell->DataSet() : nullptr;
    return ds ? ds->FindField(QLatin1String(Name)) : nullptr;
}

bool TCellPaint::Empty(const char* Name) const
{
    TField* x = Field(Name);
    // Text made only of spaces counts as empty.
    return !x || x->IsNull() || x->AsString().trimmed().isEmpty();
}

double TCellPaint::Num(const char* Name) const
{
    TField* x = Field(Name);
    // Null and missing fields read as 0, so only Empty can tell them from a real zero.
    return x && !x->IsNull() ? x->AsFloat() : 0.0;
}
