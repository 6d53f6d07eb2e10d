/*
 * Builds the dialogs of a report designer: shape and barcode settings, a field picker, an element
 * picker, report properties and an expression builder. The shape and barcode dialogs each edit a
 * sample element of their own: CheckButtons copies the sample into the widgets, the user's changes
 * go back into the sample at once, and a preview repaints from it. During that copying the
 * m_filling counter stops the widgets' signals from writing back. The report properties dialog
 * works on the editor's live report instead, writing part of it at once and the rest on "Принять".
 * The pickers and the builder keep their result in the form for the caller to read.
 */
#include "reports/gui/QREditorDialogs.h"

#include "core/gui/IniControls.h"
#include "gridviews/FormSaver.h"
#include "reports/printed_forms/QREditor.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/RepoEdit.h"
#include "core/Variant.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the shape, barcode and expression dialogs. The buttons only end the dialog as accepted
// or rejected. Nothing is written or undone here, so the caller must look at the result before it
// takes the sample or the expression.
void AddOkCancel(QDialog* D, QVBoxLayout* Lay)
{
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Принять"), D);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), D);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    QObject::connect(ok, &QPushButton::clicked, D, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, D, &QDialog::reject);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    Lay->addLayout(row);
}

}  // namespace

// The view does not own the element: the dialog that made the sample must keep it alive as long as
// the view can paint. Edits to the element show after update(), but Text is a separate string that
// the owner has to refresh itself.
TQRSampleView::TQRSampleView(TQRElement& Sample, const QString& T, QWidget* Parent)
    : QWidget(Parent), Text(T), m_sample(Sample)
{
    // paintEvent takes 8 pixels off each side, so the smallest view still leaves 160 - 16 = 144 by
    // 80 - 16 = 64 pixels for the drawing.
    setMinimumSize(160, 80);
}

void TQRSampleView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The design painter wants a form to work with, and the view belongs to none, so an empty one
    // is made for each paint and dropped afterwards.
    TQRForm scratch;
    QRPaintDesignElement(scratch, p, m_sample, QRectF(rect().adjusted(8, 8, -8, -8)), Text, 1.0);
}

// ---- shape

TEditShapeForm::TEditShapeForm(QWidget* Parent) : QDialog(Parent), m_sample(CreateQRElement(QStringLiteral("TQRSHAPE")))
{
    setObjectName(QStringLiteral("EditShapeForm"));
    setWindowTitle(QStringLiteral("Редактор фигуры"));
    auto* lay = new QVBoxLayout(this);
    auto* pen = new QGroupBox(QStringLiteral("Кисть"), this);
    auto* form = new QFormLayout(pen);
    EditShapeType = new QComboBox(pen);
    EditShapeType->setObjectName(QStringLiteral("EditShapeType"));
    // The position in this list is the number stored in the sample's Shape, so the order of the
    // names matters. The same holds for the mode and style lists below.
    EditShapeType->addItems(QRShapeNames());
    form->addRow(QStringLiteral("Тип:"), EditShapeType);
    EditMode = new QComboBox(pen);
    EditMode->setObjectName(QStringLiteral("EditMode"));
    // The position is stored as PenMode: "Black" is 0, "Copy" is 4, "XOR" is 14, and the blank
    // last entry is 16. Inserting or reordering entries would change the meaning of stored
    // numbers.
    EditMode->addItems({QStringLiteral("Black"), QStringLiteral("White"), QStringLiteral("NOP"), QStringLiteral("NOT"),
                        QStringLiteral("Copy"), QStringLiteral("NOTCopy"), QStringLiteral("MergePenNot"),
                        QStringLiteral("MaskPenNot"), QStringLiteral("MergeNotPen"), QStringLiteral("MaskNomPen"),
                        QStringLiteral("Merge"), QStringLiteral("NotMerge"), QStringLiteral("Mask"),
                        QStringLiteral("NotMask"), QStringLiteral("XOR"), QStringLiteral("NotXOR"), QString()});
    form->addRow(QStringLiteral("Режим:"), EditMode);
    EditStyle = new QComboBox(pen);
    EditStyle->setObjectName(QStringLiteral("EditStyle"));
    EditStyle->addItems({QStringLiteral("Solid"), QStringLiteral("Dash"), QStringLiteral("Dot"), QStringLiteral("DashDot"),
                         QStringLiteral("DashDotDot"), QStringLiteral("Clear"), QStringLiteral("InsideFrame")});
    form->addRow(QStringLiteral("Стиль:"), EditStyle);
    EditWidth = new QSpinBox(pen);
    EditWidth->setObjectName(QStringLiteral("EditWidth"));
    // A spin box runs from 0 to 99 by default and clamps what it is given, so without this call a
    // stored width of 150 would be shown as 99.
    EditWidth->setRange(-100000, 100000);
    form->addRow(QStringLiteral("Толщина:"), EditWidth);
    EditPenColor = new TColorBox(pen);
    EditPenColor->setObjectName(QStringLiteral("EditPenColor"));
    EditPenColor->AllowOtherColor();
    form->addRow(QStringLiteral("Цвет:"), EditPenColor);
    EditroundFactor = new QLineEdit(pen);
    EditroundFactor->setObjectName(QStringLiteral("EditroundFactor"));
    EditroundFactor->setToolTip(QStringLiteral("Фактор скругления"));
    EditroundFactor->setMaxLength(12);
    form->addRow(QStringLiteral("Фактор скругления\nуглов (для прямоуг.):"), EditroundFactor);
    lay->addWidget(pen);
    auto* image = new QGroupBox(QStringLiteral("Изображение"), this);
    auto* il = new QVBoxLayout(image);
    // The sample was created in the initializer list, before this line dereferences it. The
    // preview text stays empty because a shape is drawn from its properties alone.
    SeeImage = new TQRSampleView(*m_sample, QString(), image);
    il->addWidget(SeeImage);
    lay->addWidget(image);
    AddOkCancel(this, lay);

    // Wraps a setter into a slot that does nothing while CheckButtons is filling, and otherwise
    // runs the setter and repaints the preview. All arguments of the signal are passed on, so a
    // setter must accept them even when it ignores them. The slot holds its own copy of the setter
    // and stays valid after the constructor returns.
    auto write = [this](auto Fn) {
        return [this, Fn](auto&&... A) {
            if (m_filling) return;
            Fn(A...);
            SeeImage->update();
        };
    };
    // The combo boxes use activated, which is sent for the user's choice only and not for
    // setCurrentIndex. The spin box and the line edit have signals that also fire when code sets
    // them, and these are what the m_filling check is for.
    connect(EditShapeType, &QComboBox::activated, this, write([this](int I) { m_sample->Shape = I; }));
    connect(EditMode, &QComboBox::activated, this, write([this](int I) { m_sample->PenMode = I; }));
    connect(EditStyle, &QComboBox::activated, this, write([this](int I) { m_sample->PenStyle = I; }));
    connect(EditWidth, &QSpinBox::valueChanged, this, write([this](int V) { m_sample->PenWidth = V; }));
    connect(EditPenColor, &TColorBox::ColorPicked, this, write([this](int) { m_sample->PenColor = EditPenColor->Selected(); }));
    connect(EditroundFactor, &QLineEdit::textChanged, this, write([this](const QString& T) {
                double f = 0;
                // Text that does not convert, such as a half-typed number, leaves the last good
                // factor in the sample, so the preview keeps its shape until the text is valid
                // again.
                if (QRRoundFactorOfText(T, f)) m_sample->RoundFactor = f;
            }));
}

TEditShapeForm::~TEditShapeForm() = default;

// Shows the sample in the widgets. It must be called after the sample is changed from outside,
// because the constructor leaves the widgets at their initial values.
void TEditShapeForm::CheckButtons()
{
    // A counter rather than a flag, so nested fills would still block until the outermost one
    // ends. Without it, a value that a widget clamps or shortens for display, for example a factor
    // longer than the 12 characters allowed, would be written back over the exact one.
    ++m_filling;
    // A shape number past the end of the names shows an empty choice. The sample keeps its number
    // until the user picks a shape.
    EditShapeType->setCurrentIndex(m_sample->Shape < EditShapeType->count() ? m_sample->Shape : -1);
    EditPenColor->SetSelected(m_sample->PenColor);
    EditWidth->setValue(m_sample->PenWidth);
    EditStyle->setCurrentIndex(m_sample->PenStyle);
    EditMode->setCurrentIndex(m_sample->PenMode);
    EditroundFactor->setText(VarFloatToStr(m_sample->RoundFactor));
    --m_filling;
    SeeImage->update();
}

// ---- barcode

TEditBarCodeForm::TEditBarCodeForm(QWidget* Parent)
    : QDialog(Parent), m_sample(CreateQRElement(QStringLiteral("TREBARCODE")))
{
    setObjectName(QStringLiteral("EditBarCodeForm"));
    setWindowTitle(QStringLiteral("Редактор штрих-кодов"));
    auto* lay = new QVBoxLayout(this);
    auto* content = new QGroupBox(QStringLiteral("Содержание"), this);
    auto* cf = new QFormLayout(content);
    EditValue = new QLineEdit(content);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditSupplementalvalue = new QLineEdit(content);
    EditSupplementalvalue->setObjectName(QStringLiteral("EditSupplementalvalue"));
    // Pairs a line edit with a "..." button that opens the expression builder on the edit's
    // current text. Fields and Variables are read at the click, so they may be filled after the
    // dialog is built. An accepted expression goes in through setText, whose textChanged signal
    // then updates the sample and the preview; a cancelled one changes nothing.
    auto withBuilder = [this, content](QLineEdit* Edit, const char* Name) {
        auto* row = new QHBoxLayout;
        row->addWidget(Edit);
        auto* b = new QToolButton(content);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(QStringLiteral("..."));
        row->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, Edit] {
            TQRExprBuilderForm d(QStringLiteral("Введите выражение"), Edit->text(), Fields, Variables, this);
            if (d.exec() == QDialog::Accepted) Edit->setText(d.Expression());
        });
        // The caller needs both parts: the layout becomes a form row and the button is kept in a
        // member.
        return std::make_pair(row, b);
    };
    auto v = withBuilder(EditValue, "SpeedButton1");
    SpeedButton1 = v.second;
    cf->addRow(QStringLiteral("Значение:"), v.first);
    auto a = withBuilder(EditSupplementalvalue, "SpeedButton2");
    SpeedButton2 = a.second;
    cf->addRow(QStringLiteral("Дополнительный код:"), a.first);
    EditType = new QComboBox(content);
    EditType->setObjectName(QStringLiteral("EditType"));
    // The position is stored as BarcodeType: "UPC_A" is 0, "EAN_13" is 3 and "Code128" is 9, so
    // the order must stay as it is.
    EditType->addItems({QStringLiteral("UPC_A"), QStringLiteral("UPC_E"), QStringLiteral("EAN_8"), QStringLiteral("EAN_13"),
                        QStringLiteral("Interleaved2of5"), QStringLiteral("Codabar"), QStringLiteral("Code11"),
                        QStringLiteral("Code39"), QStringLiteral("Code93"), QStringLiteral("Code128")});
    cf->addRow(QStringLiteral("Тип кодировки :"), EditType);
    lay->addWidget(content);
    auto* image = new QGroupBox(QStringLiteral("Изображение"), this);
    auto* imf = new QFormLayout(image);
    EditSpaceRatio = new QSpinBox(image);
    EditSpaceRatio->setObjectName(QStringLiteral("EditSpaceRatio"));
    EditSpaceRatio->setRange(0, 1000);
    // These starting values reach only the widgets, since nothing is connected yet. The sample
    // keeps its own ratio and width, which CheckButtons will show.
    EditSpaceRatio->setValue(1);
    imf->addRow(QStringLiteral("Коэффициент заполнения:"), EditSpaceRatio);
    EditWidth = new QSpinBox(image);
    EditWidth->setObjectName(QStringLiteral("EditWidth"));
    EditWidth->setRange(0, 1000);
    EditWidth->setValue(12);
    imf->addRow(QStringLiteral("Ширина штрихкода:"), EditWidth);
    EditColor = new TColorBox(image);
    EditColor->setObjectName(QStringLiteral("EditColor"));
    EditColor->AllowOtherColor();
    EditColor->setToolTip(QStringLiteral("Цвет фона"));
    imf->addRow(QStringLiteral("Цвет:"), EditColor);
    EditBarColor = new TColorBox(image);
    EditBarColor->setObjectName(QStringLiteral("EditBarColor"));
    EditBarColor->AllowOtherColor();
    imf->addRow(QStringLiteral("Цвет штрих-кода:"), EditBarColor);
    lay->addWidget(image);
    auto* format = new QGroupBox(QStringLiteral("Формат"), this);
    auto* ff = new QVBoxLayout(format);
    // Adds a check box to the format group; the boxes appear in the order of the calls. Captions
    // are decoded as UTF-8 because they hold Cyrillic text, while the object names are plain
    // Latin.
    auto check = [&](const char* Name, const char* Caption) {
        auto* c = new QCheckBox(QString::fromUtf8(Caption), format);
        c->setObjectName(QString::fromLatin1(Name));
        ff->addWidget(c);
        return c;
    };
    CheckAddCheckChar = check("CheckAddCheckChar", "Добавлять символьные метки    ");
    CheckBearerBars = check("CheckBearerBars", "Выводить ограничительные линии");
    CheckFormat = check("CheckFormat", "Контролировать формат");
    CheckNullBefore = check("CheckNullBefore", "Недостающие нули - спереди");
    CheckShowCode = check("CheckShowCode", "Выводить символы цифрового кода");
    CheckShowGuardChars = check("CheckShowGuardChars", "Выводить символы защиты");
    CheckTallGuardBars = check("CheckTallGuardBars", "Выделять зоны защиты");
    auto* subset = new QHBoxLayout;
    // Both buttons have the same parent, so Qt makes them exclusive and checking one unchecks the
    // other.
    ButtonA = new QRadioButton(QStringLiteral("Вариант кода (Code 128)     A"), format);
    ButtonA->setObjectName(QStringLiteral("ButtonA"));
    ButtonB = new QRadioButton(QStringLiteral("B"), format);
    ButtonB->setObjectName(QStringLiteral("ButtonB"));
    subset->addWidget(ButtonA);
    subset->addWidget(ButtonB);
    ff->addLayout(subset);
    lay->addWidget(format);
    EditBarcode = new TQRSampleView(*m_sample, QString(), this);
    lay->addWidget(EditBarcode);
    AddOkCancel(this, lay);

    // Works like the wrapper of the shape dialog, with one more step: the preview's Text is a copy
    // of the value, so it is renewed before each repaint. Otherwise the picture would keep the old
    // code after the value is edited.
    auto write = [this](auto Fn) {
        return [this, Fn](auto&&... A) {
            if (m_filling) return;
            Fn(A...);
            EditBarcode->Text = m_sample->Value;
            EditBarcode->update();
        };
    };
    connect(EditValue, &QLineEdit::textChanged, this, write([this](const QString& T) { m_sample->Value = T; }));
    connect(EditSupplementalvalue, &QLineEdit::textChanged, this,
            write([this](const QString& T) { m_sample->SupplementalValue = T; }));
    connect(EditType, &QComboBox::activated, this, write([this](int I) { m_sample->BarcodeType = I; }));
    connect(EditSpaceRatio, &QSpinBox::valueChanged, this, write([this](int V) { m_sample->BarToSpaceRatio = V; }));
    connect(EditWidth, &QSpinBox::valueChanged, this, write([this](int V) { m_sample->BarWidth = V; }));
    connect(EditColor, &TColorBox::ColorPicked, this, write([this](int) { m_sample->Color = EditColor->Selected(); }));
    connect(EditBarColor, &TColorBox::ColorPicked, this, write([this](int) { m_sample->BarColor = EditBarColor->Selected(); }));
    // Ties a check box to one boolean of the element through a pointer to member. The helper
    // captures locals by reference, which is fine because it runs only inside the constructor; the
    // slots it makes hold copies of the member pointer and of this.
    auto flag = [&](QCheckBox* C, bool TQRElement::*F) {
        connect(C, &QCheckBox::toggled, this, write([this, F](bool On) { m_sample.get()->*F = On; }));
    };
    flag(CheckAddCheckChar, &TQRElement::AddCheckChar);
    flag(CheckBearerBars, &TQRElement::BearerBars);
    flag(CheckFormat, &TQRElement::CheckFormat);
    flag(CheckShowCode, &TQRElement::ShowCode);
    flag(CheckShowGuardChars, &TQRElement::ShowGuardChars);
    flag(CheckTallGuardBars, &TQRElement::TallGuardBars);
    // Leading zeros need the format control: ticking them ticks it too.
    connect(CheckNullBefore, &QCheckBox::toggled, this, write([this](bool On) {
                m_sample->NullsBefore = On;
                if (On) m_sample->CheckFormat = true;
                // The format box is updated with its own slot blocked, since the sample already
                // has the value and the wrapper repaints once at the end. For example, ticking
                // zeros while format control is off sets both flags and both boxes; unticking
                // zeros later leaves format control on.
                ++m_filling;
                CheckFormat->setChecked(m_sample->CheckFormat);
                --m_filling;
            }));
    // The signal clicked comes from the user only, not from setChecked, so CheckButtons can select
    // a button without storing the subset again. A is stored as 0 and B as 1.
    connect(ButtonA, &QRadioButton::clicked, this, write([this](bool) { m_sample->Code128Subset = 0; }));
    connect(ButtonB, &QRadioButton::clicked, this, write([this](bool) { m_sample->Code128Subset = 1; }));
}

TEditBarCodeForm::~TEditBarCodeForm() = default;

void TEditBarCodeForm::CheckButtons()
{
    // While this is raised, the zeros box cannot switch on format control either, so the boxes
    // show the two flags exactly as the sample holds them.
    ++m_filling;
    EditValue->setText(m_sample->Value);
    EditSupplementalvalue->setText(m_sample->SupplementalValue);
    EditType->setCurrentIndex(m_sample->BarcodeType);
    (m_sample->Code128Subset == 0 ? ButtonA : ButtonB)->setChecked(true);
    EditColor->SetSelected(m_sample->Color);
    EditBarColor->SetSelected(m_sample->BarColor);
    // The spin box takes whole numbers, so a ratio of 2.5 would be shown as 2. The blocked signals
    // keep the fraction in the sample until the user changes the box.
    EditSpaceRatio->setValue(int(m_sample->BarToSpaceRatio));
    EditWidth->setValue(int(m_sample->BarWidth));
    CheckAddCheckChar->setChecked(m_sample->AddCheckChar);
    CheckBearerBars->setChecked(m_sample->BearerBars);
    CheckFormat->setChecked(m_sample->CheckFormat);
    CheckNullBefore->setChecked(m_sample->NullsBefore);
    CheckShowCode->setChecked(m_sample->ShowCode);
    CheckShowGuardChars->setChecked(m_sample->ShowGuardChars);
    CheckTallGuardBars->setChecked(m_sample->TallGuardBars);
    // The slots that normally renew the preview text are blocked during the fill, so it is set
    // here by hand.
    EditBarcode->Text = m_sample->Value;
    --m_filling;
    EditBarcode->update();
}

// ---- field list

TreFieldsListForm::TreFieldsListForm(const QStringList& Fields, const QString& Current, QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("reFieldsListForm"));
    setWindowTitle(QStringLiteral("Список полей"));
    auto* lay = new QVBoxLayout(this);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->addItems(Fields);
    // The whole text must match but letter case is ignored, so "name" finds "NAME". When several
    // entries match, the first is selected; when none does, the dialog selects nothing itself.
    const auto found = List->findItems(Current, Qt::MatchFixedString);
    if (!found.isEmpty()) List->setCurrentItem(found.front());
    lay->addWidget(List);
    auto* ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // A double click makes the entry current before the dialog closes, so Selected returns the
    // entry that was clicked.
    connect(List, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    lay->addWidget(ok);
    auto* saver = new TznFormSaver(this);
    saver->RestorePosOnly = true;
}

// Gives an empty string when no entry is current. It does not tell acceptance from closing, so the
// caller checks the dialog's result first.
QString TreFieldsListForm::Selected() const
{
    return List->currentItem() ? List->currentItem()->text() : QString();
}

// ---- element list

TSeeAllForm::TSeeAllForm(TRepoEdit* Editor, QWidget* Parent) : QDialog(Parent), ThEditor(Editor)
{
    setObjectName(QStringLiteral("SeeAllForm"));
    setWindowTitle(QStringLiteral("Список редактируемых компонентов"));
    auto* lay = new QVBoxLayout(this);
    Spis = new QListWidget(this);
    Spis->setObjectName(QStringLiteral("Spis"));
    lay->addWidget(Spis);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Выбор"), this);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    lay->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &TSeeAllForm::Choose);
    connect(Spis, &QListWidget::itemDoubleClicked, this, &TSeeAllForm::Choose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The lines are kept in m_lines because Choose later maps a row number back to an element
    // through the same list. Without an editor or its main window the list stays empty.
    if (ThEditor && ThEditor->MainWin()) m_lines = QRElementListLines(*ThEditor->MainWin());
    Spis->addItems(m_lines);
    auto* saver = new TznFormSaver(this);
    saver->RestorePosOnly = true;
    resize(520, 420);
}

void TSeeAllForm::Choose()
{
    const int row = Spis->currentRow();
    // This skips both -1, no current row, and 0, the first line, which cannot be chosen; the
    // dialog then stays open. An empty list ends here too, so a form opened without a main window
    // does not reach the dereference below.
    if (row <= 0 || !ThEditor) return;
    // The result is stored before accept(), so it is ready when the caller sees the dialog finish.
    UserVibor = QRElementOfListLine(*ThEditor->MainWin(), m_lines, row);
    accept();
}

// ---- report properties

TEditReportPropertiesForm::TEditReportPropertiesForm(TRepoEdit* Editor, QWidget* Parent)
    : QDialog(Parent), ThRepEdit(Editor)
{
    setObjectName(QStringLiteral("EditReportPropertiesForm"));
    setWindowTitle(QStringLiteral("Редактор свойств отчета"));
    auto* lay = new QVBoxLayout(this);
    auto* printer = new QGroupBox(QStringLiteral("Принтер:"), this);
    auto* pf = new QFormLayout(printer);
    EditOutputBin = new QComboBox(printer);
    EditOutputBin->setObjectName(QStringLiteral("EditOutputBin"));
    // The position is written straight to the report's OutputBin: "First" is 0, "AUTO" is 7 and
    // "Last" is 13.
    EditOutputBin->addItems({QStringLiteral("First"), QStringLiteral("Upper"), QStringLiteral("Lower"),
                             QStringLiteral("Middle"), QStringLiteral("manual"), QStringLiteral("Envelope"),
                             QStringLiteral("Envmanual"), QStringLiteral("AUTO"), QStringLiteral("Tractor"),
                             QStringLiteral("SmallFormat"), QStringLiteral("LargeFormat"),
                             QStringLiteral("LargeCapacity"), QStringLiteral("Cassete"), QStringLiteral("Last")});
    pf->addRow(QStringLiteral("Двоичный вывод"), EditOutputBin);
    EditDuplex = new QCheckBox(QStringLiteral("Двусторонняя печать (обе стороны листа)"), printer);
    EditDuplex->setObjectName(QStringLiteral("EditDuplex"));
    pf->addRow(EditDuplex);
    lay->addWidget(printer);

    // Makes a number field without decimals: 12.7 would be held and returned as 13. The wide range
    // replaces the default upper limit of 99.99, which would clamp ordinary page sizes.
    auto number = [](QWidget* P, const char* Name) {
        auto* s = new QDoubleSpinBox(P);
        s->setObjectName(QString::fromLatin1(Name));
        s->setRange(-1e9, 1e9);
        s->setDecimals(0);
        return s;
    };
    auto* page = new QGroupBox(QStringLiteral("Страница:"), this);
    auto* gf = new QFormLayout(page);
    EditColumns = new QSpinBox(page);
    EditColumns->setObjectName(QStringLiteral("EditColumns"));
    EditColumns->setRange(1, 1000000);
    gf->addRow(QStringLiteral("Кол-во колонок"), EditColumns);
    EditColumnSpace = number(page, "EditColumnSpace");
    gf->addRow(QStringLiteral("Расстояние м/у колонками"), EditColumnSpace);
    EditPaperSize = new QComboBox(page);
    EditPaperSize->setObjectName(QStringLiteral("EditPaperSize"));
    // The position in this list is what travels as PaperEntry, both when the form is filled and
    // when it is saved.
    EditPaperSize->addItems(QRPaperEntries());
    gf->addRow(QStringLiteral("Тип листа:"), EditPaperSize);
    EditLength = number(page, "EditLength");
    gf->addRow(QStringLiteral("Длина"), EditLength);
    EditWidth = number(page, "EditWidth");
    gf->addRow(QStringLiteral("Ширина"), EditWidth);
    EditOrientation = new QComboBox(page);
    EditOrientation->setObjectName(QStringLiteral("EditOrientation"));
    EditOrientation->addItems({QStringLiteral("Портрет"), QStringLiteral("Ландшафт")});
    gf->addRow(EditOrientation);
    lay->addWidget(page);

    auto* margins = new QGroupBox(QStringLiteral("Выравнивание"), this);
    auto* mf = new QFormLayout(margins);
    EditTop = number(margins, "EditTop");
    mf->addRow(QStringLiteral("Сверху"), EditTop);
    EditLeft = number(margins, "EditLeft");
    mf->addRow(QStringLiteral("Слева"), EditLeft);
    EditRight = number(margins, "EditRight");
    mf->addRow(QStringLiteral("Справа"), EditRight);
    EditBottom = number(margins, "EditBottom");
    mf->addRow(QStringLiteral("Снизу"), EditBottom);
    lay->addWidget(margins);

    auto* report = new QGroupBox(QStringLiteral("Отчет"), this);
    auto* rf = new QFormLayout(report);
    EditPrintIfEmpty = new QCheckBox(QStringLiteral("Печатать, если пуст"), report);
    EditPrintIfEmpty->setObjectName(QStringLiteral("EditPrintIfEmpty"));
    rf->addRow(EditPrintIfEmpty);
    EditRuler = new QCheckBox(QStringLiteral("Показать сетку"), report);
    EditRuler->setObjectName(QStringLiteral("EditRuler"));
    rf->addRow(EditRuler);
    EditUnits = new QComboBox(report);
    EditUnits->setObjectName(QStringLiteral("EditUnits"));
    EditUnits->addItems({QStringLiteral("Миллиметры"), QStringLiteral("Дюймы"), QStringLiteral("Пикселы"),
                         QStringLiteral("Символы"), QStringLiteral("Native")});
    rf->addRow(QStringLiteral("Размерность:"), EditUnits);
    EditFirstPageHeader = new QCheckBox(QStringLiteral("Верхний колонтитул на 1 стр."), report);
    EditFirstPageHeader->setObjectName(QStringLiteral("EditFirstPageHeader"));
    EditFirstPageHeader->setToolTip(QStringLiteral("Печатать верхний колонтитул на первой странице"));
    rf->addRow(EditFirstPageHeader);
    EditLastPageFooter = new QCheckBox(QStringLiteral("Нижн. колонтитул на посл.стран."), report);
    EditLastPageFooter->setObjectName(QStringLiteral("EditLastPageFooter"));
    EditLastPageFooter->setToolTip(QStringLiteral("Печатать нижний колонтитул на последней странице отчета"));
    rf->addRow(EditLastPageFooter);
    lay->addWidget(report);

    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    auto* def = new QPushButton(QStringLiteral("По умолчанию"), this);
    def->setObjectName(QStringLiteral("BitBtnDefault"));
    row->addWidget(def);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    lay->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] {
        // The dialog is hidden first, but its widgets still exist, so SaveCompProp can read them.
        // Handlers of accepted or finished run before the save, while a caller waiting in exec()
        // continues after it.
        accept();
        SaveCompProp();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(def, &QPushButton::clicked, this, [this] {
        // The dialog closes as rejected and skips SaveCompProp, so the old values still in the
        // widgets do not overwrite what OnDefault did. An unset OnDefault makes the button a plain
        // cancel.
        if (OnDefault) OnDefault();
        reject();
    });

    TQuickRep* rep = ThRepEdit && ThRepEdit->MainWin() ? ThRepEdit->MainWin()->Report() : nullptr;
    // With no report the fields keep their initial values and the two direct connections at the
    // end are not made. SaveCompProp has the same check, so accepting such a form writes nothing.
    if (!rep) return;
    setWindowTitle(QStringLiteral("Редактор свойств: (") + rep->Name + QStringLiteral(")"));
    const TQRReportProps p = QRReadReportProps(*rep);
    EditOutputBin->setCurrentIndex(p.OutputBin);
    EditDuplex->setChecked(p.Duplex);
    EditColumns->setValue(p.Columns);
    EditColumnSpace->setValue(p.ColumnSpace);
    EditPaperSize->setCurrentIndex(p.PaperEntry);
    EditLength->setValue(p.Length);
    EditWidth->setValue(p.Width);
    EditOrientation->setCurrentIndex(p.Orientation);
    EditTop->setValue(p.Top);
    EditLeft->setValue(p.Left);
    EditRight->setValue(p.Right);
    EditBottom->setValue(p.Bottom);
    EditPrintIfEmpty->setChecked(p.PrintIfEmpty);
    EditRuler->setChecked(p.Ruler);
    EditUnits->setCurrentIndex(p.Units);
    EditFirstPageHeader->setChecked(p.FirstPageHeader);
    EditLastPageFooter->setChecked(p.LastPageFooter);
    // Bin and duplex are written at once; "Отмена" keeps them.
    connect(EditOutputBin, &QComboBox::activated, this, [rep](int I) { rep->OutputBin = I; });
    // The connection is made after the filling above because toggled also fires on setChecked. The
    // slots hold the plain report pointer, so the report must outlive the dialog.
    connect(EditDuplex, &QCheckBox::toggled, this, [rep](bool On) { rep->Duplex = On; });
}

void TEditReportPropertiesForm::SaveCompProp()
{
    TQuickRep* rep = ThRepEdit && ThRepEdit->MainWin() ? ThRepEdit->MainWin()->Report() : nullptr;
    if (!rep) return;
    // Starts from the report's present properties rather than an empty set, so whatever is not
    // assigned below, such as the bin and duplex already written by their own slots, is carried
    // through to the save.
    TQRReportProps p = QRReadReportProps(*rep);
    p.PrintIfEmpty = EditPrintIfEmpty->isChecked();
    p.FirstPageHeader = EditFirstPageHeader->isChecked();
    p.LastPageFooter = EditLastPageFooter->isChecked();
    p.Top = EditTop->value();
    p.Left = EditLeft->value();
    p.Right = EditRight->value();
    p.Bottom = EditBottom->value();
    p.Columns = EditColumns->value();
    p.ColumnSpace = EditColumnSpace->value();
    // The paper, orientation and unit boxes are saved as positions: for orientation 0 is "Портрет"
    // and 1 is "Ландшафт", and for units 0 is "Миллиметры" and 4 is "Native".
    p.PaperEntry = EditPaperSize->currentIndex();
    p.Length = EditLength->value();
    p.Width = EditWidth->value();
    p.Ruler = EditRuler->isChecked();
    p.Orientation = EditOrientation->currentIndex();
    p.Units = EditUnits->currentIndex();
    QRSaveCompProp(*rep, p);
}

// ---- expression builder

TQRExprBuilderForm::TQRExprBuilderForm(const QString& Title, const QString& Expression, const QStringList& Fields,
                                       const QStringList& Variables, QWidget* Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("QRExprBuilderForm"));
    setWindowTitle(Title);
    auto* lay = new QVBoxLayout(this);
    EditExpr = new QPlainTextEdit(Expression, this);
    EditExpr->setObjectName(QStringLiteral("EditExpr"));
    EditExpr->setMaximumHeight(80);
    lay->addWidget(EditExpr);
    auto* lists = new QHBoxLayout;
    // Builds one captioned list whose double click inserts the entry's text at the cursor. The
    // three lists share this slot, so Insert itself has to work out whether the text came from the
    // functions.
    auto list = [&](const char* Name, const QString& Caption, const QStringList& Items) {
        auto* box = new QGroupBox(Caption, this);
        auto* bl = new QVBoxLayout(box);
        auto* l = new QListWidget(box);
        l->setObjectName(QString::fromLatin1(Name));
        l->addItems(Items);
        bl->addWidget(l);
        lists->addWidget(box);
        connect(l, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* I) { Insert(I->text()); });
        return l;
    };
    QStringList functions;
    for (const TQRFunctionEntry& f : QRFunctionList()) functions << f.Name;
    ListFunctions = list("ListFunctions", QStringLiteral("Функции"), functions);
    ListFields = list("ListFields", QStringLiteral("Поля"), Fields);
    ListVariables = list("ListVariables", QStringLiteral("Переменные"), Variables);
    lay->addLayout(lists);
    LabelDescription = new QLabel(this);
    LabelDescription->setObjectName(QStringLiteral("LabelDescription"));
    LabelDescription->setWordWrap(true);
    lay->addWidget(LabelDescription);
    connect(ListFunctions, &QListWidget::currentTextChanged, this, [this](const QString& Name) {
        // A name that is not found, including the empty text sent when no entry is current, clears
        // the label. Only the first bar splits the description: "F(X)|one|two" is shown as "F(X)"
        // with "one|two" under it.
        const TQRFunctionEntry* f = FindQRFunction(Name);
        // The description is a call pattern and an explanation joined by "|".
        LabelDescription->setText(f ? f->Description.section(u'|', 0, 0) + QStringLiteral("\n") + f->Description.section(u'|', 1)
                                    : QString());
    });
    auto* lay2 = new QVBoxLayout;
    lay->addLayout(lay2);
    AddOkCancel(this, lay2);
    resize(640, 420);
}

QString TQRExprBuilderForm::Expression() const { return EditExpr->toPlainText(); }

// Puts the text at the cursor, replacing any selection in the expression.
void TQRExprBuilderForm::Insert(const QString& Text)
{
    // Parentheses are added when the text is a known function and is also the current entry of the
    // function list. Double-clicking a function F makes it current and inserts "F()", while a
    // field named F is inserted bare as long as F is not the current function.
    const bool function = FindQRFunction(Text) != nullptr && ListFunctions->currentItem() &&
                          ListFunctions->currentItem()->text() == Text;
    EditExpr->insertPlainText(function ? Text + QStringLiteral("()") : Text);
}
