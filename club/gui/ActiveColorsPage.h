#pragma once
// The page "Цвета" of a journal whose rows are active or not (open contacts,
// running contracts): for each kind a font colour, a background, a list of
// fields and a bold box, and "Принять". The eight values live in a section
// of the local settings and reach the grid as the rules "Active" and
// "NotActive".
#include "core/gui/GraphicsUtils.h"

#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QTabWidget;
class TColorBox;
class TznDBGrid;

// The eight values themselves, for a list that reads them without the page.
struct TActiveColors {
    TColor ActiveColor = 0x000000, ActiveColorBG = clNone, NotActiveColor = 0x808080, NotActiveColorBG = clNone;
    bool ActiveBold = false, NotActiveBold = false;
    QString ActiveFields, NotActiveFields;
    // The settings of Section ("activecolor", …, "notactivefields"), each
    // defaulting to the value held.
    void Read(const QString& Section);
    void Write(const QString& Section) const;
    // The two rules given to Grid.
    void Apply(TznDBGrid* Grid) const;
};

struct TActiveColorsPage {
    TColorBox *ActiveColor = nullptr, *ActiveColorBG = nullptr, *NotActiveColor = nullptr, *NotActiveColorBG = nullptr;
    QLineEdit *ActiveFields = nullptr, *NotActiveFields = nullptr;
    QCheckBox *ActiveBold = nullptr, *NotActiveBold = nullptr;

    // Adds the page to Pages (black and grey fonts, no backgrounds); Accept runs on "Принять".
    void Build(QTabWidget* Pages, const QString& ActiveTitle, const QString& NotActiveTitle, const std::function<void()>& Accept);
    // The controls' values, and the controls set to Values.
    TActiveColors Values() const;
    void SetValues(const TActiveColors& Values);
    // The eight settings of Section, each defaulting to what its control holds.
    void Read(const QString& Section);
    void Write(const QString& Section) const;
    // The two rules given to Grid.
    void Apply(TznDBGrid* Grid) const;
};
