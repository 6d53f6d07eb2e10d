#pragma once
// A date field that may be left empty: its lowest date (day 0 of the
// program's dates, 30.12.1899) is shown blank and means "no date".
#include "core/DateTime.h"
#include "core/gui/Prompts.h"

class TEmptyDateEdit : public TznDateEdit {
    Q_OBJECT
public:
    explicit TEmptyDateEdit(QWidget* Parent = nullptr);
    // 0 when empty.
    TDateTime Value() const;
    // 0 (or less) empties the field; the time of day is dropped.
    void SetValue(TDateTime V);
    bool IsEmpty() const { return Value() == 0; }
};
