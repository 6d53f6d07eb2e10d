#pragma once
// Input controls that the settings store saves and restores and that have no
// Qt counterpart: a radio group and a colour box.
#include "core/gui/GraphicsUtils.h"

#include <QComboBox>
#include <QGroupBox>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

// A framed group of radio buttons with one item index (-1: none checked).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* Parent = nullptr);
    void SetItems(const QStringList& Items);
    QStringList Items() const;
    int ItemIndex() const;
    void SetItemIndex(int Index);
    QRadioButton* Button(int Index) const;

private:
    QButtonGroup* m_group;
    QVBoxLayout* m_layout;
};

// A list of colours, each shown by its swatch and name, with one selected
// colour; a colour not in the list is added as a custom entry when selected.
// With AllowOtherColor the last entry "Другой цвет…" opens the colour
// dialog; a colour chosen there becomes the selected custom entry.
class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* Parent = nullptr);
    TColor Selected() const;
    void SetSelected(TColor Color);
    void AllowOtherColor();
    // The index of "Другой цвет…" (-1 without it).
    int OtherColorIndex() const;
    static QString OtherColorCaption() { return QStringLiteral("Другой цвет…"); }

signals:
    // The user picked a colour: from the list, or in the colour dialog (a
    // cancelled dialog picks nothing and leaves the selection as it was).
    void ColorPicked(int Index);

private:
    void OnActivated(int Index);
    int m_last = -1;
};

