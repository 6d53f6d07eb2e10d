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

// A list of colours with one selected colour; a colour not in the list is
// added as a custom entry when selected.
class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* Parent = nullptr);
    TColor Selected() const;
    void SetSelected(TColor Color);
};

