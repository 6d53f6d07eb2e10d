#pragma once
// The font editor "Редактор шрифта:": family, size, style and colour of a
// font. SetSelectedFont before showing, GetSelectedFont after OK (ShowModal
// gives 1 for OK, 2 for cancel).
#include "gridviews/ShowColumnProperties.h"
#include <QDialog>

class QFontComboBox;
class QSpinBox;
class QCheckBox;
class QLabel;
class QPushButton;

class TznFontDialogForm : public QDialog {
    Q_OBJECT
public:
    explicit TznFontDialogForm(QWidget* Parent = nullptr);
    void SetSelectedFont(const TCellFont& Font);
    void GetSelectedFont(TCellFont& Font) const;
    TCellFont SelectedFont() const;
    int ShowModal();  // 1 = OK, 2 = cancel

    QFontComboBox* FamilyBox() const { return m_family; }
    QSpinBox* SizeBox() const { return m_size; }
    QCheckBox* BoldBox() const { return m_bold; }
    QCheckBox* ItalicBox() const { return m_italic; }
    QCheckBox* UnderlineBox() const { return m_underline; }
    QCheckBox* StrikeOutBox() const { return m_strike; }
    void SetColor(TColor Color);

private:
    void UpdateSample();
    QFontComboBox* m_family;
    QSpinBox* m_size;
    QCheckBox *m_bold, *m_italic, *m_underline, *m_strike;
    QPushButton* m_colorButton;
    QLabel* m_sample;
    TColor m_color = clWindowText;
};
