#pragma once
// The barcode image window " Генератор штрих-кода" (TBarCodeForm): a linear
// barcode of one of ten symbologies drawn by libzint from a typed or scanned
// value, with its look tuned, copied, saved as a bitmap, printed. Its settings live in
// "barcode_form1.ini" of the data folder, section = the window's class.
// TBarCodeDialogForm ("Редактор штрих-кода") is the same editor as a choice
// dialog: "Выбрать" or Enter gives 1, Esc and the exit button 2.
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QToolButton;
class QWidget;
enum class TRepoHintKind;

// The symbologies, in the order of the type list.
enum TBarCodeKind {
    bkUPC_A, bkUPC_E, bkEAN_8, bkEAN_13, bkInterleaved2of5, bkCodabar, bkCode11, bkCode39, bkCode93, bkCode128
};

// How a value is drawn.
struct TBarCodeLook {
    int Kind = bkEAN_13;
    bool AddCheckChar = false;
    bool BearerBars = false;
    bool ShowCode = true;
    bool ShowGuardChars = false;
    bool TallGuardBars = false;
    bool Code128A = true;
    QString Supplement;       // EAN/UPC add-on, at most 5 digits
    double SpaceRatio = 1;    // bar-to-space ratio: bar width over space width of one module
    double BarWidth = 12;     // 6 = one pixel per module
    QFont Font;
};

// The format control of EAN and UPC values: cut to the data length (11, 6,
// 7, 12), filled with "0" (in front with FirstNull, else behind), and, except
// for UPC-E, with ControlCheck the check digit appended. Cut gets the cut
// text. False for other kinds (the value is taken as it is).
bool BarCodeFormatValue(int Kind, const QString& Text, bool FirstNull, bool ControlCheck, QString& Cut,
                        QString& Formatted);
// The barcode image at its natural size; raises the encoder's message when
// it refuses the value.
QImage DrawBarCodeImage(const QString& Value, const TBarCodeLook& Look);

class TBarCodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TBarCodeForm(QWidget* Parent = nullptr) : TBarCodeForm(Parent, QStringLiteral("TBarCodeForm")) {}
    ~TBarCodeForm() override;

    QLineEdit* EditBAR = nullptr;
    QLineEdit* EditDopBar = nullptr;
    QComboBox* EditType = nullptr;
    QCheckBox *CheckAddCheckChar = nullptr, *CheckBearerBars = nullptr, *CheckShowCode = nullptr,
              *CheckShowQuardChars = nullptr, *CheckTallQuardBars = nullptr, *EditFirstNULL = nullptr,
              *CheckFormat = nullptr, *CheckControlCheck = nullptr, *CheckFormatEdit = nullptr;
    QRadioButton *ButtonA = nullptr, *ButtonB = nullptr;
    QDoubleSpinBox *EditSpaceRatio = nullptr, *EditWidth = nullptr;
    QSlider *EditWidthImage = nullptr, *EditHeightImage = nullptr;
    QLabel* BarCodeImage = nullptr;
    QWidget* PanelClient = nullptr;
    QWidget* BoxProperty = nullptr;
    QToolButton* BtnExit = nullptr;

    // The value the image shows and the image itself (natural size).
    QString ImageValue() const { return m_value; }
    // The code as the editor holds it now: EAN and UPC formatted as the
    // format control says, other kinds (and text it cannot format) as typed.
    QString EditedValue() const;
    QImage Image() const { return m_image; }
    // Applies the settings (and the value first), the value alone.
    void ApplySettings();
    void ApplyValue();
    // Saves the image as a bitmap file; false when it cannot be written.
    bool SaveImage(const QString& FileName) const;
    void CopyToClipboard() const;
    // "Печатать": the report manager with the group "ГенераторШтрихкода" and
    // the printed form TBarCodeReport, whose pictures get the image. Mode as
    // the manager's Execute (0 the chooser, 5 export to ExportFileName).
    void Print(int Mode = 0, const QString& ExportFileName = QString());
    // The alerts of a print run (tests); default: the desktop alerts.
    std::function<void(TRepoHintKind Kind, const QString& Header, const QString& Message, int Seconds)> OnPrintHint;

protected:
    // Section: the settings section, the class name of the derived window.
    TBarCodeForm(QWidget* Parent, const QString& Section);
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void readSettings();
    void writeSettings();
    QWidget* ButtonPanel = nullptr;

private:
    void placeImage();
    void sliderMoved();
    TBarCodeLook m_look;
    QString m_value;
    QImage m_image;
    // Raised while the window itself writes into its controls, so their
    // change events do not apply again.
    int m_updating = 0;
    bool m_shown = false;
    QString m_section;
};

class TBarCodeDialogForm : public TBarCodeForm {
    Q_OBJECT
public:
    explicit TBarCodeDialogForm(QWidget* Parent = nullptr);
    ~TBarCodeDialogForm() override;
    // 1 chosen, 2 cancelled.
    int Result = 2;
    QToolButton* SpButtonDo = nullptr;
    void done(int R) override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

// Opens the choice dialog on Value; true (and the code as edited) on "Выбрать".
bool ChooseBarCode(QWidget* Parent, QString& Value);
void RegisterBarCodeForms();
