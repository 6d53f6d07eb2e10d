/*
 * Lets the user choose a font and its colour with a live sample. The controls hold the font itself
 * and m_color holds the colour, which has no control with a value of its own. SelectedFont puts
 * the result together from both, and the sample uses that same result, so the preview and the
 * returned font agree. SetSelectedFont loads a starting value before the dialog is shown.
 */
#include "gridviews/FontDialog.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TznFontDialogForm::TznFontDialogForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle(QStringLiteral("Редактор шрифта:"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_family = new QFontComboBox(this);
    m_size = new QSpinBox(this);
    // The range also limits fonts loaded later: a size of 120 is cut to 96 and 2 is raised to 4.
    m_size->setRange(4, 96);
    m_size->setValue(9);
    form->addRow(QStringLiteral("Шрифт:"), m_family);
    form->addRow(QStringLiteral("Размер:"), m_size);
    m_bold = new QCheckBox(QStringLiteral("Жирный"), this);
    m_italic = new QCheckBox(QStringLiteral("Курсив"), this);
    m_underline = new QCheckBox(QStringLiteral("Подчеркнутый"), this);
    m_strike = new QCheckBox(QStringLiteral("Зачеркнутый"), this);
    form->addRow(m_bold);
    form->addRow(m_italic);
    form->addRow(m_underline);
    form->addRow(m_strike);
    m_colorButton = new QPushButton(QStringLiteral("Цвет..."), this);
    form->addRow(QStringLiteral("Цвет:"), m_colorButton);
    lay->addLayout(form);
    m_sample = new QLabel(QStringLiteral("АаБбВв AaBbCc 123"), this);
    m_sample->setMinimumHeight(48);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setFrameShape(QFrame::StyledPanel);
    lay->addWidget(m_sample);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bb->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    lay->addWidget(bb);
    connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_colorButton, &QPushButton::clicked, this, [this] {
        QColor c = QColorDialog::getColor(ToQColor(m_color), this, QStringLiteral("Цвет шрифта"));
        // A cancelled colour dialog returns an invalid colour, and the current one is kept.
        if (c.isValid()) SetColor(FromQColor(c));
    });
    connect(m_family, &QFontComboBox::currentFontChanged, this, [this] { UpdateSample(); });
    connect(m_size, &QSpinBox::valueChanged, this, [this] { UpdateSample(); });
    for (QCheckBox* b : {m_bold, m_italic, m_underline, m_strike})
        connect(b, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    // The signals fire on changes only, so the sample needs this first update to match the initial
    // values.
    UpdateSample();
}

void TznFontDialogForm::SetColor(TColor Color) {
    m_color = Color;
    UpdateSample();
}

void TznFontDialogForm::SetSelectedFont(const TCellFont& Font) {
    m_family->setCurrentFont(Font.Font);
    // pointSize gives -1 for a font sized in pixels; such a font gets the dialog's starting size
    // of 9.
    int pt = Font.Font.pointSize();
    m_size->setValue(pt > 0 ? pt : 9);
    m_bold->setChecked(Font.Font.bold());
    m_italic->setChecked(Font.Font.italic());
    m_underline->setChecked(Font.Font.underline());
    m_strike->setChecked(Font.Font.strikeOut());
    m_color = Font.Color;
    // The controls above may already have redrawn the sample while half loaded and with the old
    // colour. This last update is needed because setting m_color directly sends no signal.
    UpdateSample();
}

TCellFont TznFontDialogForm::SelectedFont() const {
    TCellFont f;
    // The font box supplies the family; size and styles are then overwritten from the other
    // controls, so what it carries for those does not matter.
    f.Font = m_family->currentFont();
    f.Font.setPointSize(m_size->value());
    f.Font.setBold(m_bold->isChecked());
    f.Font.setItalic(m_italic->isChecked());
    f.Font.setUnderline(m_underline->isChecked());
    f.Font.setStrikeOut(m_strike->isChecked());
    f.Color = m_color;
    return f;
}

void TznFontDialogForm::GetSelectedFont(TCellFont& Font) const { Font = SelectedFont(); }

// Closing the window without OK counts as rejected as well and gives 2.
int TznFontDialogForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void TznFontDialogForm::UpdateSample() {
    TCellFont f = SelectedFont();
    m_sample->setFont(f.Font);
    // A copy of the label's own palette is changed, so just the text colour differs and the other
    // colours stay.
    QPalette p = m_sample->palette();
    p.setColor(QPalette::WindowText, ToQColor(f.Color));
    m_sample->setPalette(p);
}
