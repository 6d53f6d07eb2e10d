#pragma once
// A time of day with its check box, as the club's editors show hours of
// activity: a time other than 00:00 ticks the box; an unticked box stores Null.
#include <QString>

class Variant;

class QCheckBox;
class QTimeEdit;
class QWidget;

struct TTimeCheckEdit {
    QCheckBox* Check = nullptr;
    QTimeEdit* Edit = nullptr;
    // Makes the pair in Parent (object names CheckName and EditName).
    void Create(QWidget* Parent, const QString& Caption, const char* CheckName, const char* EditName);
    // A stored value: Null unticks the box and shows 00:00, a time ticks it.
    void Show(const Variant& Value);
    // The time when the box is ticked, else Null.
    Variant Value() const;
};
