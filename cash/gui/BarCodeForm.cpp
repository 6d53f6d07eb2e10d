/*
 * Turns a typed or scanned value into a barcode picture and lets the user adjust, save, copy,
 * print or return it. BarCodeFormatValue pads and completes EAN and UPC digits, and
 * DrawBarCodeImage has Zint encode the value and paints its vector output with Qt. In the form,
 * changed controls go through ApplySettings, which fills m_look, then ApplyValue, which formats,
 * draws and keeps m_image and m_value. The m_updating counter silences the form's own writes to
 * its controls. The dialog variant adds a stored Result, which ChooseBarCode reads after exec.
 * Settings are read in the constructor and written in the destructor, so they persist however the
 * window closes.
 */
#include "cash/gui/BarCodeForm.h"

#include "core/DataFolder.h"
#include "core/Ean13.h"
#include "core/Exceptions.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/ComponentUtils.h"
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <zint.h>

namespace {

// Data digits without the check digit, indexed by kind. It has entries for the four EAN and UPC
// kinds alone, so isEanUpc must be tested before indexing.
const int kDataLength[] = {11, 6, 7, 12};

bool isEanUpc(int Kind) { return Kind >= bkUPC_A && Kind <= bkEAN_13; }

// A value of EAN or UPC one digit longer than its data carries its check
// digit, which the encoder then verifies instead of adding one.
int symbology(const TBarCodeLook& L, const QString& Value)
{
    // For EAN-13, 13 characters select the verifying symbology and 12 the one that appends the
    // digit. The kind is tested first because the table has no entry for the others.
    const bool check = isEanUpc(L.Kind) && Value.size() == kDataLength[L.Kind] + 1;
    switch (L.Kind) {
    case bkUPC_A: return check ? BARCODE_UPCA_CHK : BARCODE_UPCA;
    case bkUPC_E: return check ? BARCODE_UPCE_CHK : BARCODE_UPCE;
    case bkEAN_8:
    case bkEAN_13: return check ? BARCODE_EANX_CHK : BARCODE_EANX;
    case bkInterleaved2of5: return BARCODE_C25INTER;
    case bkCodabar: return BARCODE_CODABAR;
    case bkCode11: return BARCODE_CODE11;
    case bkCode39: return BARCODE_CODE39;
    case bkCode93: return BARCODE_CODE93;
    // Takes bkCode128 and also any kind not listed above.
    default: return L.Code128A ? BARCODE_CODE128 : BARCODE_CODE128B;
    }
}

bool isCodabarGuard(QChar c) { return QStringLiteral("ABCDabcd").contains(c); }

}  // namespace

// Returns false and leaves both outputs untouched for kinds other than EAN and UPC. Otherwise Cut
// is the input limited to the data length, and Formatted is the padded value with its check digit
// if asked for. When it throws, Cut has already been written but Formatted has not.
bool BarCodeFormatValue(int Kind, const QString& Text, bool FirstNull, bool ControlCheck, QString& Cut, QString& Formatted)
{
    if (!isEanUpc(Kind))
        return false;
    const int n = kDataLength[Kind];
    // A full 13-digit EAN-13 loses its last digit here. With ControlCheck on that digit is
    // computed anew below, so the one entered plays no part in the result.
    Cut = Text.left(n);
    QString s = Cut;
    // EAN-8 needs 7 digits: "1234" becomes "0001234" with FirstNull and "1234000" without it.
    if (s.size() < n)
        s = FirstNull ? QString(n - s.size(), QLatin1Char('0')) + s : s + QString(n - s.size(), QLatin1Char('0'));
    // UPC-E is left out because its check digit belongs to the expanded UPC-A number, not to these
    // six digits; the encoder adds it.
    if (Kind != bkUPC_E && ControlCheck) {
        // The GS1 check digit is the same for 7, 11 and 12 digits padded in front.
        const int d = EAN13CheckDigit(QString(12 - n, QLatin1Char('0')) + s);
        if (d < 0)
            throw Exception(QStringLiteral("Неверные символы в коде: ") + s);
        // For 123456789012 the weighted sum is 26 + 3 * 22 = 92, so 8 is appended. The value is
        // now one longer than its data length, which makes symbology() pick the verifying variant.
        s += QString::number(d);
    }
    Formatted = s;
    return true;
}

// Encodes first, then maps positions for the bar-to-space ratio, measures the texts to find the
// image size, and paints last. Throws Exception when the symbol can't be created or the encoder
// rejects the value, so callers must be ready to keep what they had.
QImage DrawBarCodeImage(const QString& Value, const TBarCodeLook& Look)
{
    // The deleter frees the symbol on the throwing paths too.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    if (!sym)
        throw Exception(QStringLiteral("Не удалось создать штрихкод"));
    // Chosen from the bare value: the supplement appended to data further down would upset the
    // length test for the check digit.
    sym->symbology = symbology(Look, Value);
    // Six width units make one pixel per module, and never less than one: 12 gives 2 px and scale
    // 1, 1 rounds to 0 and is raised to 1 px, 100 gives 17 px.
    const int modulePx = std::max(1, int(std::lround(Look.BarWidth / 6.0)));
    sym->scale = float(modulePx) / 2.0f;  // two vector units per module at scale 1
    sym->show_hrt = Look.ShowCode ? 1 : 0;
    // The descent is how far the guard bars reach below the others, in modules; 0 makes them all
    // end level.
    if (isEanUpc(Look.Kind))
        sym->guard_descent = Look.TallGuardBars ? 5.0f : 0.0f;
    if (Look.Kind == bkInterleaved2of5) {
        // Zint reads option_2 differently for each symbology. Here 1 adds a check digit, while for
        // Code 11 below 0 adds check digits and 2 leaves them out, which is why the values there
        // look reversed.
        sym->option_2 = Look.AddCheckChar ? 1 : 0;
        if (Look.BearerBars) {
            // Binding bars run along the top and bottom of the symbol, and border_width gives
            // their thickness in modules.
            sym->output_options |= BARCODE_BIND;
            sym->border_width = 2;
        }
    } else if (Look.Kind == bkCode11) {
        sym->option_2 = Look.AddCheckChar ? 0 : 2;
    } else if (Look.Kind == bkCode93) {
        sym->option_2 = Look.AddCheckChar ? 1 : 0;  // check characters shown in the text
    }
    QString data = Value;
    // Codabar needs a start and a stop letter: "123" is encoded as "A123A", while "A123B" goes
    // through unchanged. The empty test protects front() and back().
    if (Look.Kind == bkCodabar && !data.isEmpty() && !(isCodabarGuard(data.front()) && isCodabarGuard(data.back())))
        data = QLatin1Char('A') + data + QLatin1Char('A');
    // Zint takes the add-on after a plus sign, so 123456789012 with supplement 12 is sent as
    // "123456789012+12".
    if (isEanUpc(Look.Kind) && !Look.Supplement.trimmed().isEmpty())
        data += QLatin1Char('+') + Look.Supplement.trimmed();
    const QByteArray bytes = data.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(sym.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                     int(bytes.size()), 0);
    // Return codes below ZINT_ERROR are warnings, and the symbol is still drawn. The error text is
    // copied into the exception before the symbol is freed.
    if (rc >= ZINT_ERROR || !sym->vector)
        throw Exception(QString::fromLatin1(sym->errtxt));
    const zint_vector* v = sym->vector;
    // The bar-to-space ratio: a bar of k modules is drawn k * 2r / (1 + r)
    // modules wide and a space k * 2 / (1 + r), so the mean module keeps its
    // width and ratio 1 leaves the symbol as encoded. Dark stretches are the
    // union of the bars (a rectangle across most of the width, such as a
    // bearer bar, is no bar of its own); X maps an encoded position.
    const double ratio = std::clamp(Look.SpaceRatio, 0.01, 10.0);
    // Ratio 3 gives 6 / 4 = 1.5 for bars and 2 / 4 = 0.5 for spaces. The two gains add up to 2 at
    // any ratio.
    const double barGain = 2 * ratio / (1 + ratio), spaceGain = 2 / (1 + ratio);
    std::vector<std::pair<double, double>> dark;
    // Colour 8 is left out because it is painted white below and so counts as space.
    for (const zint_vector_rect* q = v->rectangles; q; q = q->next)
        if (q->colour != 8 && q->width < v->width / 2) dark.emplace_back(q->x, q->x + q->width);
    // Merging compares each stretch with the last one kept, so they must come in order of their
    // left edge. Stretches 0-2, 1-3 and 3-5 join into 0-5, since touching ones merge as well.
    std::sort(dark.begin(), dark.end());
    std::vector<std::pair<double, double>> bars;
    for (const auto& d : dark)
        if (!bars.empty() && d.first <= bars.back().second) bars.back().second = std::max(bars.back().second, d.second);
        else bars.push_back(d);
    // Splits the distance from 0 to x into dark and light parts and scales each by its gain. With
    // ratio 3 and a bar at 0-2, X(2) is 3 and X(4) is 3 + 2 * 0.5 = 4. Stopping at the first bar
    // beyond x relies on the sorted order.
    const auto X = [&](double x) {
        if (ratio == 1) return x;
        double darkBefore = 0;
        for (const auto& b : bars) {
            if (b.first >= x) break;
            darkBefore += std::min(x, b.second) - b.first;
        }
        return darkBefore * barGain + (x - darkBefore) * spaceGain;
    };
    // The human-readable text in the chosen font; the image widens when the
    // font runs past the bars.
    struct Text {
        QString Value;
        QFont Font;
        // Left end of the baseline, which is where drawText puts a point, before the shift to the
        // image's own origin.
        QPointF At;
    };
    std::vector<Text> texts;
    // The bounds start at the symbol itself and can only grow, so short texts never narrow the
    // image.
    double left = 0, right = X(v->width);
    for (const zint_vector_string* t = v->strings; t; t = t->next) {
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(t->text));
        // The start and stop characters are shown only when asked for.
        if (!Look.ShowGuardChars && Look.Kind == bkCode39 && text.size() >= 2 && text.startsWith(QLatin1Char('*')) &&
            text.endsWith(QLatin1Char('*')))
            text = text.mid(1, text.size() - 2);
        if (!Look.ShowGuardChars && Look.Kind == bkCodabar && text.size() >= 2 && isCodabarGuard(text.front()) &&
            isCodabarGuard(text.back()))
            text = text.mid(1, text.size() - 2);
        QFont f = Look.Font;
        // The pixel size comes from the encoder's layout, at least 6, and replaces the size of the
        // chosen font. The family and style of Look.Font remain.
        f.setPixelSize(std::max(6, int(t->fsize)));
        const double w = QFontMetricsF(f).horizontalAdvance(text);
        // Alignment 1 starts the text at the mapped position, 2 ends it there, and otherwise it is
        // centred on it. For a position of 100 and a width of 40 the left ends are 100, 60 and 80.
        const double x = t->halign == 1 ? X(t->x) : t->halign == 2 ? X(t->x) - w : X(t->x) - w / 2;
        left = std::min(left, x);
        right = std::max(right, x + w);
        texts.push_back({text, f, QPointF(x, t->y)});
    }
    // Text reaching left of the symbol makes left negative. With left -7 and right 200 the image
    // is 207 wide and everything is painted 7 to the right.
    const double shift = -left;
    QImage img(int(std::ceil(right + shift)), int(std::ceil(v->height)), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(shift, 0);
    // Both edges are mapped and the width taken from their difference, so rectangles that touch
    // still touch at any ratio. List order is kept, so a white rectangle covers what was painted
    // before it.
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
        p.fillRect(QRectF(X(r->x), r->y, X(r->x + r->width) - X(r->x), r->height), r->colour == 8 ? Qt::white : Qt::black);
    p.setPen(Qt::black);
    for (const Text& t : texts) {
        p.setFont(t.Font);
        p.drawText(t.At, t.Value);
    }
    return img;
}

// Builds the controls, then connects them, then restores the settings and draws once. Values set
// before the connections cause no drawing.
TBarCodeForm::TBarCodeForm(QWidget* Parent, const QString& Section) : QDialog(Parent), m_section(Section)
{
    setWindowTitle(QStringLiteral(" Генератор штрих-кода"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* root = new QVBoxLayout(this);

    ButtonPanel = new QWidget(this);
    auto* bar = new QHBoxLayout(ButtonPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    const auto tool = [&](const QString& Name, const QString& Text) {
        auto* b = new QToolButton(ButtonPanel);
        b->setObjectName(Name);
        b->setText(Text);
        bar->addWidget(b);
        return b;
    };
    connect(tool(QStringLiteral("BtnCopy"), QStringLiteral("Копировать в буфер")), &QToolButton::clicked, this,
            [this] { CopyToClipboard(); });
    connect(tool(QStringLiteral("BtnSave"), QStringLiteral("Копировать в файл")), &QToolButton::clicked, this, [this] {
        QFileDialog d(this, QStringLiteral("Сохранить изображение штрих-кода"), QString(), QStringLiteral("Изображения (*.bmp)"));
        // The suffix is added when the user types a name without one.
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("bmp"));
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
            SaveImage(d.selectedFiles().front());
    });
    connect(tool(QStringLiteral("BtnPrint"), QStringLiteral("Печатать")), &QToolButton::clicked, this, [this] { Print(); });
    // readSettings finds this button by its object name, so the two must change together.
    QToolButton* filters = tool(QStringLiteral("BtnFilters"), QStringLiteral("Панель фильтров"));
    filters->setCheckable(true);
    filters->setChecked(true);
    bar->addStretch(1);
    BtnExit = tool(QStringLiteral("BtnExit"), QStringLiteral("Выход"));
    connect(BtnExit, &QToolButton::clicked, this, &QDialog::reject);
    root->addWidget(ButtonPanel);

    auto* valueBox = new QGroupBox(QStringLiteral(" Значение кода "), this);
    auto* vl = new QHBoxLayout(valueBox);
    EditBAR = new QLineEdit(QStringLiteral("123456789012"), valueBox);
    EditBAR->setObjectName(QStringLiteral("EditBAR"));
    EditDopBar = new QLineEdit(valueBox);
    EditDopBar->setObjectName(QStringLiteral("EditDopBar"));
    // EAN and UPC add-ons have two or five digits.
    EditDopBar->setMaxLength(5);
    EditDopBar->setMaximumWidth(80);
    vl->addWidget(EditBAR, 1);
    vl->addWidget(EditDopBar);
    root->addWidget(valueBox);

    BoxProperty = new QWidget(this);
    auto* g = new QGridLayout(BoxProperty);
    g->addWidget(new QLabel(QStringLiteral("Тип кодировки :"), BoxProperty), 0, 0);
    EditType = new QComboBox(BoxProperty);
    EditType->setObjectName(QStringLiteral("EditType"));
    // The index of an entry is used directly as the kind and is also what gets saved, so the order
    // must match the bk constants and new entries belong at the end.
    EditType->addItems({QStringLiteral("UPC_A"), QStringLiteral("UPC_E"), QStringLiteral("EAN_8"), QStringLiteral("EAN_13"),
                        QStringLiteral("Interleaved2of5"), QStringLiteral("Codabar"), QStringLiteral("Code11"),
                        QStringLiteral("Code39"), QStringLiteral("Code93"), QStringLiteral("Code128")});
    EditType->setCurrentIndex(bkEAN_13);
    g->addWidget(EditType, 0, 1, 1, 2);
    // The On value is also the default that readSettings falls back to when the key is absent.
    const auto check = [&](const char* Name, const QString& Text, bool On, int Row, int Col) {
        auto* c = new QCheckBox(Text, BoxProperty);
        c->setObjectName(QLatin1String(Name));
        c->setChecked(On);
        g->addWidget(c, Row, Col);
        return c;
    };
    CheckAddCheckChar = check("CheckAddCheckChar", QStringLiteral("Добавлять символьные метки"), false, 1, 0);
    CheckBearerBars = check("CheckBearerBars", QStringLiteral("Выводить ограничительные линии"), false, 2, 0);
    CheckShowCode = check("CheckShowCode", QStringLiteral("Выводить символы цифрового кода"), true, 3, 0);
    CheckShowQuardChars = check("CheckShowQuardChars", QStringLiteral("Выводить символы защиты"), false, 4, 0);
    CheckTallQuardBars = check("CheckTallQuardBars", QStringLiteral("Выделять зоны защиты"), false, 5, 0);
    CheckFormat = check("CheckFormat", QStringLiteral("Контролировать формат"), true, 1, 1);
    EditFirstNULL = check("EditFirstNULL", QStringLiteral("Недостающие нули - спереди"), false, 2, 1);
    CheckControlCheck = check("CheckControlCheck", QStringLiteral("Выставлять контрольный символ"), true, 3, 1);
    CheckFormatEdit = check("CheckFormatEdit", QStringLiteral("Форматировать текст ввода"), false, 4, 1);
    ButtonA = new QRadioButton(QStringLiteral("Вариант кода (Code 128)     A"), BoxProperty);
    ButtonA->setObjectName(QStringLiteral("ButtonA"));
    // Radio buttons under one parent exclude each other, so the toggled signal of ButtonA alone
    // reports both changes.
    ButtonA->setChecked(true);
    ButtonB = new QRadioButton(QStringLiteral("B"), BoxProperty);
    ButtonB->setObjectName(QStringLiteral("ButtonB"));
    auto* ab = new QHBoxLayout;
    ab->addWidget(ButtonA);
    ab->addWidget(ButtonB);
    g->addLayout(ab, 5, 1);
    g->addWidget(new QLabel(QStringLiteral("Про- \nпорции :"), BoxProperty), 1, 2);
    EditSpaceRatio = new QDoubleSpinBox(BoxProperty);
    EditSpaceRatio->setObjectName(QStringLiteral("EditSpaceRatio"));
    EditSpaceRatio->setRange(0.01, 10);
    EditSpaceRatio->setSingleStep(0.1);
    EditSpaceRatio->setValue(1);
    EditWidth = new QDoubleSpinBox(BoxProperty);
    EditWidth->setObjectName(QStringLiteral("EditWidth"));
    EditWidth->setRange(1, 100);
    EditWidth->setDecimals(0);
    EditWidth->setValue(12);
    g->addWidget(EditSpaceRatio, 2, 2);
    g->addWidget(EditWidth, 3, 2);
    auto* font = new QToolButton(BoxProperty);
    font->setText(QStringLiteral("шрифт"));
    g->addWidget(font, 4, 2);
    connect(font, &QToolButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, m_look.Font, this);
        if (ok) {
            // The font has no control of its own. It lives in m_look, and ApplySettings leaves it
            // as it is.
            m_look.Font = f;
            ApplySettings();
        }
    });
    root->addWidget(BoxProperty);
    // Connected before readSettings runs, so restoring the button also shows or hides the panel.
    connect(filters, &QToolButton::toggled, BoxProperty, &QWidget::setVisible);

    auto* imageRow = new QHBoxLayout;
    PanelClient = new QWidget(this);
    PanelClient->setObjectName(QStringLiteral("PanelClient"));
    PanelClient->setMinimumSize(200, 120);
    PanelClient->setAutoFillBackground(true);
    BarCodeImage = new QLabel(PanelClient);
    BarCodeImage->setObjectName(QStringLiteral("BarCodeImage"));
    // The label stretches the picture to its own size and sits in no layout. The sliders therefore
    // change the view only, not the m_image that is saved, copied or printed.
    BarCodeImage->setScaledContents(true);
    BarCodeImage->resize(160, 80);
    EditHeightImage = new QSlider(Qt::Vertical, this);
    EditHeightImage->setObjectName(QStringLiteral("EditHeightImage"));
    EditWidthImage = new QSlider(Qt::Horizontal, this);
    EditWidthImage->setObjectName(QStringLiteral("EditWidthImage"));
    for (QSlider* s : {EditHeightImage, EditWidthImage}) {
        // The values are percentages of the panel. The range is set before connecting because
        // raising the value from 0 to 5 would already emit valueChanged.
        s->setRange(5, 100);
        s->setSingleStep(5);
        s->setPageStep(5);
        connect(s, &QSlider::valueChanged, this, [this] { sliderMoved(); });
    }
    imageRow->addWidget(PanelClient, 1);
    imageRow->addWidget(EditHeightImage);
    root->addLayout(imageRow, 1);
    root->addWidget(EditWidthImage);

    // ApplyValue may rewrite this box, and the counter keeps that write from starting it again.
    connect(EditBAR, &QLineEdit::textChanged, this, [this] {
        if (m_updating == 0)
            ApplyValue();
    });
    connect(EditType, &QComboBox::currentIndexChanged, this, [this] { ApplySettings(); });
    for (QCheckBox* c : {CheckAddCheckChar, CheckBearerBars, CheckShowCode, CheckShowQuardChars, CheckTallQuardBars, CheckFormat})
        connect(c, &QCheckBox::toggled, this, [this] { ApplySettings(); });
    for (QCheckBox* c : {EditFirstNULL, CheckControlCheck, CheckFormatEdit})
        connect(c, &QCheckBox::toggled, this, [this] { ApplySettings(); });
    connect(ButtonA, &QRadioButton::toggled, this, [this] { ApplySettings(); });
    connect(EditDopBar, &QLineEdit::textChanged, this, [this] { ApplySettings(); });
    connect(EditSpaceRatio, &QDoubleSpinBox::valueChanged, this, [this] { ApplySettings(); });
    connect(EditWidth, &QDoubleSpinBox::valueChanged, this, [this] { ApplySettings(); });

    // A scanned code becomes the value.
    auto* receiver = new TznBarCodeScanerReceiver(this);
    receiver->OnBarCode = [this](QString& Code) {
        // Setting the text emits textChanged, so the scanned code is formatted and drawn at once
        // under the current settings.
        EditBAR->setText(Code);
        Code.clear();
    };
    // Must come before readSettings, which uses this font for the keys it doesn't find.
    m_look.Font = font->font();
    resize(640, 480);
    readSettings();
    // Signals were ignored while the settings were being read, so this call collects them all and
    // draws the first image.
    ApplySettings();
}

// The child widgets are still alive here; the base class destructor deletes them afterwards, so
// writeSettings can read them.
TBarCodeForm::~TBarCodeForm() { writeSettings(); }

// Enables the controls that suit the chosen kind, copies all of them into m_look and redraws. A
// raised counter means the form itself is changing controls, and the call does nothing.
void TBarCodeForm::ApplySettings()
{
    if (m_updating > 0)
        return;
    ++m_updating;
    const int kind = EditType->currentIndex();
    CheckAddCheckChar->setEnabled(kind == bkInterleaved2of5 || kind == bkCode11 || kind == bkCode93 || kind == bkCode128);
    CheckBearerBars->setEnabled(kind == bkInterleaved2of5);
    CheckShowQuardChars->setEnabled(kind == bkCodabar || kind == bkCode39);
    ButtonA->setEnabled(kind == bkCode128);
    ButtonB->setEnabled(kind == bkCode128);
    EditDopBar->setEnabled(isEanUpc(kind));
    // The next lines read the enabled state set just before them, so their order matters: the
    // supplement box decides on the format check, that one on the zero padding, and that one on
    // the check digit.
    CheckFormat->setEnabled(EditDopBar->isEnabled());
    EditFirstNULL->setEnabled(EditDopBar->isEnabled() && CheckFormat->isChecked());
    CheckControlCheck->setEnabled(EditFirstNULL->isEnabled() && kind != bkUPC_E);
    CheckFormatEdit->setEnabled(EditFirstNULL->isEnabled());
    m_look.Kind = kind;
    m_look.AddCheckChar = CheckAddCheckChar->isChecked();
    m_look.BearerBars = CheckBearerBars->isChecked();
    m_look.ShowCode = CheckShowCode->isChecked();
    m_look.ShowGuardChars = CheckShowQuardChars->isChecked();
    m_look.TallGuardBars = CheckTallQuardBars->isChecked();
    m_look.Code128A = ButtonA->isChecked();
    // The text stays in the disabled box but isn't passed on, so it returns when an EAN or UPC
    // kind is chosen again.
    m_look.Supplement = EditDopBar->isEnabled() ? EditDopBar->text() : QString();
    m_look.SpaceRatio = EditSpaceRatio->value();
    m_look.BarWidth = EditWidth->value();
    --m_updating;
    ApplyValue();
}

// Draws the current text. If formatting or encoding fails, the old m_image and m_value both stay,
// so they continue to belong together.
void TBarCodeForm::ApplyValue()
{
    QString value = EditBAR->text();
    const int kind = EditType->currentIndex();
    if (isEanUpc(kind) && CheckFormat->isChecked()) {
        try {
            QString cut, formatted;
            // Throws on a non-digit before the box or the counter is touched, so the text remains
            // as typed and m_updating stays balanced.
            BarCodeFormatValue(kind, value, EditFirstNULL->isChecked(), CheckControlCheck->isChecked(), cut, formatted);
            // The edit box is written without applying it again; its caret stays.
            const QString shown = CheckFormatEdit->isChecked() ? formatted : cut;
            // For EAN-8 with zeros behind, "46" stays as typed, or becomes "46000002" when the
            // input is to be formatted. Formatting that again cuts it to 7 digits and arrives at
            // the same text, so the box settles.
            if (EditBAR->text() != shown) {
                ++m_updating;
                const int caret = EditBAR->cursorPosition();
                EditBAR->setText(shown);
                // setText moves the caret to the end; it goes back to its place, or to the end of
                // a text that became shorter.
                EditBAR->setCursorPosition(std::min(caret, int(shown.size())));
                --m_updating;
            }
            value = formatted;
        } catch (const Exception&) {
            return;  // the previous image stays
        }
    }
    try {
        m_image = DrawBarCodeImage(value, m_look);
        // Reached only after the drawing succeeded.
        m_value = value;
    } catch (const Exception&) {
        return;
    }
    BarCodeImage->setPixmap(QPixmap::fromImage(m_image));
    placeImage();
}

// The value to hand out, computed from the controls rather than taken from m_value. With format
// control on, EAN-13 text 123456789012 gives 1234567890128; other kinds, and text that can't be
// formatted, come back as typed.
QString TBarCodeForm::EditedValue() const
{
    const QString text = EditBAR->text();
    const int kind = EditType->currentIndex();
    if (isEanUpc(kind) && CheckFormat->isChecked()) {
        try {
            QString cut, formatted;
            if (BarCodeFormatValue(kind, text, EditFirstNULL->isChecked(), CheckControlCheck->isChecked(), cut, formatted))
                return formatted;
        } catch (const Exception&) {
        }
    }
    return text;
}

// Sizes the image from the sliders: 80 on a panel 400 wide gives 320. placeImage then writes the
// sliders itself, and the counter stops that from leading back here.
void TBarCodeForm::sliderMoved()
{
    if (m_updating > 0)
        return;
    BarCodeImage->resize(int(std::lround(EditWidthImage->value() * PanelClient->width() / 100.0)),
                         int(std::lround(EditHeightImage->value() * PanelClient->height() / 100.0)));
    placeImage();
}

void TBarCodeForm::placeImage()
{
    const QSize panel = PanelClient->size();
    // An image larger than the panel gets a negative offset and is cropped equally on both sides:
    // 500 on 400 is placed at -50.
    BarCodeImage->move((panel.width() - BarCodeImage->width()) / 2, (panel.height() - BarCodeImage->height()) / 2);
    // Before the window is first shown the sliders keep their saved share.
    if (!m_shown || panel.width() <= 0 || panel.height() <= 0)
        return;
    // The sliders follow the image. When the panel grows from 400 to 640, an image 320 wide keeps
    // its size and its slider moves from 80 to 50.
    ++m_updating;
    EditWidthImage->setValue(int(std::lround(BarCodeImage->width() * 100.0 / panel.width())));
    EditHeightImage->setValue(int(std::lround(BarCodeImage->height() * 100.0 / panel.height())));
    --m_updating;
}

void TBarCodeForm::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    placeImage();
}

void TBarCodeForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Shown at last in its own size: the image takes the sliders' share of the panel.
    if (!m_shown) {
        m_shown = true;
        // The earlier call from readSettings measured a panel not yet laid out. Now a saved 80 and
        // 60 on a panel of 400 by 200 give an image of 320 by 120.
        sliderMoved();
        return;
    }
    placeImage();
}

// Passes the drawn image to the report manager. The report itself is described in
// RegisterBarCodeForms, which must have run before.
void TBarCodeForm::Print(int Mode, const QString& ExportFileName)
{
    TRepoManager m(this);
    m.GroupName = QStringLiteral("ГенераторШтрихкода");
    // Must equal the class name registered in RegisterBarCodeForms.
    m.QRFormClass = QStringLiteral("TBarCodeReport");
    m.ExportFileName = ExportFileName;
    // Every picture of the form, the built-in one or a variant's, shows the image.
    m.OnNeedData = [this](TRepoManager* M) {
        if (TQRForm* form = M->PrintedForm())
            for (int i = 0; i < form->ComponentCount(); ++i)
                if (TQRElement* e = form->Component(i); e->Kind() == TQRKind::Image)
                    e->Picture = m_image;
    };
    if (OnPrintHint) m.OnHint = OnPrintHint;
    m.Execute(Mode);
}

// Writes BMP whatever the extension of the name. False means there is no image yet or the file
// could not be written.
bool TBarCodeForm::SaveImage(const QString& FileName) const { return !m_image.isNull() && m_image.save(FileName, "BMP"); }

void TBarCodeForm::CopyToClipboard() const
{
    if (!m_image.isNull())
        QApplication::clipboard()->setImage(m_image);
}

namespace {
// Both forms share this file and are kept apart by the group named in m_section.
QString settingsFile() { return QDir(GetAppDataFolder()).filePath(QStringLiteral("barcode_form1.ini")); }
}  // namespace

// Restores the controls with the counter raised, so that no half-restored state is drawn. A
// missing key keeps the current value of its control in most cases. The key names differ from some
// control names and must match those in writeSettings.
void TBarCodeForm::readSettings()
{
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.beginGroup(m_section);
    ++m_updating;
    const auto b = [&](const char* Key, QCheckBox* C) { C->setChecked(ini.value(QLatin1String(Key), C->isChecked()).toBool()); };
    // The clamp keeps an edited or damaged entry within the ten kinds of the list.
    EditType->setCurrentIndex(std::clamp(ini.value(QStringLiteral("EditType"), EditType->currentIndex()).toInt(), 0, 9));
    b("AddCheckChar", CheckAddCheckChar);
    b("CheckBearerBars", CheckBearerBars);
    b("ShowCode", CheckShowCode);
    b("ShowQuardChars", CheckShowQuardChars);
    b("TallQuardBars", CheckTallQuardBars);
    // The wanted button is checked rather than ButtonA unchecked, because Qt refuses to uncheck
    // the selected button of an exclusive group.
    const bool a = ini.value(QStringLiteral("ButtonA"), ButtonA->isChecked()).toBool();
    (a ? ButtonA : ButtonB)->setChecked(true);
    b("FirstNULL", EditFirstNULL);
    b("CheckFormat", CheckFormat);
    b("ControlCheck", CheckControlCheck);
    b("CheckFormatEdit", CheckFormatEdit);
    // Without a saved value the property panel starts hidden, although the button was created
    // checked.
    if (auto* filters = findChild<QToolButton*>(QStringLiteral("BtnFilters")))
        filters->setChecked(ini.value(QStringLiteral("PanelTopDown"), false).toBool());
    EditSpaceRatio->setValue(ini.value(QStringLiteral("SpaceRatio"), EditSpaceRatio->value()).toDouble());
    EditWidth->setValue(ini.value(QStringLiteral("EditWidth"), EditWidth->value()).toDouble());
    if (ini.contains(QStringLiteral("Top")) && ini.contains(QStringLiteral("left")))
        move(ini.value(QStringLiteral("left")).toInt(), ini.value(QStringLiteral("Top")).toInt());
    QFont f = m_look.Font;
    f.setFamily(ini.value(QStringLiteral("Font.Name"), f.family()).toString());
    // A font set in pixels reports a point size of -1, which setPointSize doesn't accept.
    f.setPointSize(std::max(1, ini.value(QStringLiteral("Font.SIZE"), f.pointSize()).toInt()));
    f.setBold(ini.value(QStringLiteral("Font.Style.Bold"), f.bold()).toBool());
    f.setItalic(ini.value(QStringLiteral("Font.Style.Italic"), f.italic()).toBool());
    f.setUnderline(ini.value(QStringLiteral("Font.Style.Underline"), f.underline()).toBool());
    f.setStrikeOut(ini.value(QStringLiteral("Font.Style.StrikeOut"), f.strikeOut()).toBool());
    m_look.Font = f;
    EditHeightImage->setValue(ini.value(QStringLiteral("HeightImage"), 60).toInt());
    EditWidthImage->setValue(ini.value(QStringLiteral("WidthImage"), 80).toInt());
    --m_updating;
    // Called after the counter is back down, since sliderMoved returns at once while it is raised.
    sliderMoved();
}

void TBarCodeForm::writeSettings()
{
    QSettings ini(settingsFile(), QSettings::IniFormat);
    ini.beginGroup(m_section);
    ini.setValue(QStringLiteral("AddCheckChar"), CheckAddCheckChar->isChecked());
    ini.setValue(QStringLiteral("CheckBearerBars"), CheckBearerBars->isChecked());
    ini.setValue(QStringLiteral("ShowCode"), CheckShowCode->isChecked());
    ini.setValue(QStringLiteral("ShowQuardChars"), CheckShowQuardChars->isChecked());
    ini.setValue(QStringLiteral("TallQuardBars"), CheckTallQuardBars->isChecked());
    ini.setValue(QStringLiteral("ButtonA"), ButtonA->isChecked());
    ini.setValue(QStringLiteral("FirstNULL"), EditFirstNULL->isChecked());
    ini.setValue(QStringLiteral("CheckFormat"), CheckFormat->isChecked());
    ini.setValue(QStringLiteral("ControlCheck"), CheckControlCheck->isChecked());
    ini.setValue(QStringLiteral("CheckFormatEdit"), CheckFormatEdit->isChecked());
    // isVisible() would be false here once the window is closed; isVisibleTo tells whether the
    // panel itself was hidden.
    ini.setValue(QStringLiteral("PanelTopDown"), BoxProperty->isVisibleTo(this));
    ini.setValue(QStringLiteral("SpaceRatio"), EditSpaceRatio->value());
    ini.setValue(QStringLiteral("EditWidth"), EditWidth->value());
    ini.setValue(QStringLiteral("EditType"), EditType->currentIndex());
    // x() and y() include the window frame, as move() does, so the window doesn't drift from one
    // session to the next.
    ini.setValue(QStringLiteral("Top"), y());
    ini.setValue(QStringLiteral("left"), x());
    ini.setValue(QStringLiteral("HeightImage"), EditHeightImage->value());
    ini.setValue(QStringLiteral("WidthImage"), EditWidthImage->value());
    ini.setValue(QStringLiteral("Font.Name"), m_look.Font.family());
    ini.setValue(QStringLiteral("Font.SIZE"), m_look.Font.pointSize());
    ini.setValue(QStringLiteral("Font.Style.Bold"), m_look.Font.bold());
    ini.setValue(QStringLiteral("Font.Style.Italic"), m_look.Font.italic());
    ini.setValue(QStringLiteral("Font.Style.Underline"), m_look.Font.underline());
    ini.setValue(QStringLiteral("Font.Style.StrikeOut"), m_look.Font.strikeOut());
}

// ---- the choice dialog ----------------------------------------------------------------------

TBarCodeDialogForm::TBarCodeDialogForm(QWidget* Parent) : TBarCodeForm(Parent, QStringLiteral("TBarCodeDialogForm"))
{
    setWindowTitle(QStringLiteral("Редактор штрих-кода"));
    SpButtonDo = new QToolButton(ButtonPanel);
    SpButtonDo->setObjectName(QStringLiteral("SpButtonDo"));
    SpButtonDo->setText(QStringLiteral("Выбрать"));
    // The last item is the exit button, so the new one goes between the stretch and it.
    if (auto* l = qobject_cast<QHBoxLayout*>(ButtonPanel->layout()))
        l->insertWidget(l->count() - 1, SpButtonDo);
    connect(SpButtonDo, &QToolButton::clicked, this, [this] {
        Result = 1;
        QDialog::done(Result);
    });
    // The inherited connection calls reject, which would close the dialog before Result becomes 2.
    // It must go before the new one is made, because that has the same receiver.
    disconnect(BtnExit, nullptr, this, nullptr);
    connect(BtnExit, &QToolButton::clicked, this, [this] {
        Result = 2;
        QDialog::done(Result);
    });
}

TBarCodeDialogForm::~TBarCodeDialogForm() = default;

void TBarCodeDialogForm::done(int R)
{
    // Whatever closes the window, its result is the stored one.
    Q_UNUSED(R);
    // The qualified call avoids coming back into this override.
    QDialog::done(Result);
}

// Return chooses and Escape leaves, each storing its Result before closing; other keys go to the
// base form.
void TBarCodeDialogForm::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        Result = 1;
        QDialog::done(Result);
        return;
    }
    if (Event->key() == Qt::Key_Escape) {
        Result = 2;
        QDialog::done(Result);
        return;
    }
    TBarCodeForm::keyPressEvent(Event);
}

// Runs the dialog modally and changes Value only when it ends with 1. The dialog's settings are
// saved on cancelling as well, by its destructor.
bool ChooseBarCode(QWidget* Parent, QString& Value)
{
    TBarCodeDialogForm f(Parent);
    // An empty value leaves the text the constructor put in the box.
    if (!Value.isEmpty())
        f.EditBAR->setText(Value);
    if (f.exec() != 1)
        return false;
    // The code as edited: the image keeps the last value it could draw.
    Value = f.EditedValue();
    return true;
}

void RegisterBarCodeForms()
{
    // Makes repeated calls harmless: the forms and the report class are registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterProjectForm(QStringLiteral("TBarCodeForm"), [](QObject* owner) -> QObject* {
        auto* f = new TBarCodeForm(qobject_cast<QWidget*>(owner));
        // Closing deletes the form, which is also the moment its settings are written. The dialog
        // factory below sets no such attribute.
        f->setAttribute(Qt::WA_DeleteOnClose);
        return f;
    });
    // The printed form of the image: one picture in the middle of the title band.
    RegisterQRFormClass({QStringLiteral("TBarCodeReport"), [](TQRForm& Form, TRepoManager&, TRepoEdit&) {
                             Form.Report()->Name = QStringLiteral("BarCodeReport");
                             auto band = CreateQRElementOfClass(QStringLiteral("TQRBand"));
                             band->Name = QStringLiteral("TitleBand1");
                             band->BandType = rbTitle;
                             band->Width = 718;
                             band->Height = 300;
                             // Ownership of the band moves into the form, so the returned pointer
                             // is what the image needs as its parent.
                             TQRElement* b = Form.Add(std::move(band), Form.Report());
                             // Has no picture yet; Print supplies it through OnNeedData.
                             auto image = CreateQRElementOfClass(QStringLiteral("TQRImage"));
                             image->Name = QStringLiteral("BarCodeImage");
                             image->Width = 718;
                             image->Height = 300;
                             image->Center = true;
                             Form.Add(std::move(image), b);
                         }});
    RegisterProjectForm(QStringLiteral("TBarCodeDialogForm"),
                        [](QObject* owner) -> QObject* { return new TBarCodeDialogForm(qobject_cast<QWidget*>(owner)); });
}
