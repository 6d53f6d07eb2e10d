/*
 * Pairs a time editor with a check box that tells a stored time from an absent one, and converts
 * the pair to and from a Variant.
 */
#include "club/gui/TimeCheckEdits.h"

#include "club/Contracts.h"
#include "core/Variant.h"

#include <QCheckBox>
#include <QTimeEdit>

void TTimeCheckEdit::Create(QWidget* Parent, const QString& Caption, const char* CheckName, const char* EditName)
{
    Check = new QCheckBox(Caption, Parent);
    Check->setObjectName(QString::fromLatin1(CheckName));
    Edit = new QTimeEdit(Parent);
    Edit->setObjectName(QString::fromLatin1(EditName));
    Edit->setDisplayFormat(QStringLiteral("HH:mm"));
    QCheckBox* check = Check;
    QObject::connect(Edit, &QTimeEdit::timeChanged, Check, [check](QTime t) {
        if (t != QTime(0, 0)) check->setChecked(true);
    });
}

void TTimeCheckEdit::Show(const Variant& Value)
{
    // The time goes first, as changing it may tick the box; the next line then decides, so even a
    // stored 00:00 ends up ticked.
    Edit->setTime(TimeOfDayOf(Value));
    Check->setChecked(!Value.IsEmptyOrNull());
}

Variant TTimeCheckEdit::Value() const { return Check->isChecked() ? TimeOfDayValue(Edit->time()) : Variant::Null(); }
