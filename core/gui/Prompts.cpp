/*
 * Builds and runs the program's small input windows: modal prompts for text, numbers, dates,
 * passwords and comments, and frameless editors laid over a grid cell. A prompt function fills a
 * form, hands it to runModal, and writes the caller's variable once the form was accepted. A cell
 * editor instead runs its own event loop in exec(), while application-wide filters bring the keys
 * of other windows into it. The settings store, barcode receiver and window placement come in
 * through handlers held in file-level variables, so these must be set before the forms that use
 * them are built or shown.
 */
#include "core/gui/Prompts.h"
#include "core/gui/AppEventFilter.h"
#include "core/gui/CellEditorKeys.h"
#include "core/DateTime.h"

#include "core/ErrorHandler.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/MathUtils.h"
#include "core/StringList.h"
#include "core/gui/MessageForms.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Asked anew at each load and save of the quick phrases. With no provider, or one that returns
// null, the phrase list starts empty and is not stored.
std::function<TCustomIniFile*()> g_sharedIni;
// Read in the constructors of forms that take barcodes, so an installer set later does not reach a
// form already built.
TBarcodeReceiverInstaller g_barcodeInstaller;
// While empty, placements go through defaultPlacement below.
TFormPlacementHandler g_placementHandler;

const QString kAccept = QStringLiteral("Принять");
const QString kCancel = QStringLiteral("Отмена");
const QString kNotEmpty = QStringLiteral("Необходимо ввести непустое значение");

// Buttons never become the default by taking the focus: only the button a
// prompt names as its default answers Enter.
QPushButton* button(const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> Buttons)
{
    auto* row = new QHBoxLayout;
    // The stretch comes before the buttons, so spare width gathers on their leading side.
    row->addStretch();
    for (QWidget* b : Buttons)
        row->addWidget(b);
    return row;
}

TznDateEdit* dateEdit(QWidget* Parent)
{
    return new TznDateEdit(Parent);
}

void maskWith(QLineEdit* Edit, QChar C)
{
    Edit->setEchoMode(QLineEdit::Password);
    // The style sheet property takes the character by its Unicode number, hence unicode() and not
    // the character itself.
    Edit->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(C.unicode()));
}

// Text with the characters of code 32 or below removed at both ends.
bool blankText(const QString& S)
{
    // One character above code 32 settles the answer. An empty string therefore counts as blank,
    // while a no-break space (code 160) counts as content.
    for (QChar c : S)
        if (c.unicode() > 32)
            return false;
    return true;
}

void centerOnScreen(QWidget* W)
{
    // The size has to be settled first, as the window is not shown yet and the move below uses its
    // width and height. On a free area of 1920 x 1040 a 400 x 200 window goes from the centre
    // (959, 519) to (759, 419).
    W->adjustSize();
    if (QScreen* s = QApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        W->move(r.center() - QPoint(W->width() / 2, W->height() / 2));
    }
}

// The phrase of a quick-phrase item: what follows its first ") ".
QString phraseOf(const QString& Item)
{
    // Cuts at the first marker only: "3) Hello" gives "Hello", "1) a) b" gives "a) b", and a text
    // without the marker comes back whole.
    const int p = Item.indexOf(QStringLiteral(") "));
    return p >= 0 ? Item.mid(p + 2) : Item;
}

// ---- calculator
struct CalcParser {
    // The parser descends by precedence: expr() adds what term() returns, term() multiplies what
    // factor() returns, and factor() reads a number or calls expr() again for a bracket. They all
    // share this text and the position i, which only moves forward.
    QString s;
    int i = 0;
    // Once false it stays false: it stops the loops of expr() and term(), and the number still
    // returned means nothing. EvalCalcExpression looks at it after the parse.
    bool ok = true;
    void skip()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
    }
    // Works left to right, so "10-2-3" is (10-2)-3 = 5.
    double expr()
    {
        double v = term();
        // Blanks are skipped before the first test and again after each round, so "2 + 3" reads
        // on. The first character that is not a plus or minus is left in place for the caller: a
        // ")" for factor(), or a leftover that EvalCalcExpression rejects.
        for (skip(); ok && i < s.size() && (s[i] == '+' || s[i] == '-'); skip()) {
            const QChar op = s[i++];
            const double r = term();
            v = op == '+' ? v + r : v - r;
        }
        return v;
    }
    // Takes a whole product before expr() sees it: in "2+3*4" expr() reads 2, then gets 12 from
    // here, and the sum is 14.
    double term()
    {
        double v = factor();
        for (skip(); ok && i < s.size() && (s[i] == '*' || s[i] == '/'); skip()) {
            const QChar op = s[i++];
            const double r = factor();
            // Division by zero fails the whole expression instead of passing an infinity on.
            if (op == '/' && r == 0) {
                ok = false;
                return 0;
            }
            v = op == '*' ? v * r : v / r;
        }
        return v;
    }
    // Signs are read here by recursion, so they bind tighter than the operators: "2*-3" is -6 and
    // "--5" is 5. An expression that ends where a number is due, such as "5+", fails at the first
    // test.
    double factor()
    {
        skip();
        if (i >= s.size()) {
            ok = false;
            return 0;
        }
        if (s[i] == '-') {
            ++i;
            return -factor();
        }
        if (s[i] == '+') {
            ++i;
            return factor();
        }
        if (s[i] == '(') {
            ++i;
            const double v = expr();
            skip();
            // An unclosed bracket is an error, not closed silently at the end of the text.
            if (i >= s.size() || s[i] != ')')
                ok = false;
            else
                ++i;
            return v;
        }
        const int start = i;
        while (i < s.size() && (s[i].isDigit() || s[i] == '.' || s[i] == ','))
            ++i;
        QString num = s.mid(start, i - start);
        num.replace(QLatin1Char(','), QLatin1Char('.'));
        bool good = false;
        const double v = num.toDouble(&good);
        if (!good)
            ok = false;
        return v;
    }
};

// The calculator dropped below a number field. It shows the running result while the typed
// expression is complete, and Enter or "=" hands it to the owner. As a Qt popup it also closes on
// a click outside, which leaves the owner's value as it was; as the owner's child it is freed with
// it.
class TCalculatorPopup : public QFrame {
public:
    TCalculatorPopup(TznNumberEdit* Owner) : QFrame(Owner, Qt::Popup), FOwner(Owner)
    {
        setFrameShape(QFrame::Box);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(3, 3, 3, 3);
        Edit = new QLineEdit(this);
        Edit->setObjectName(QStringLiteral("CalcEdit"));
        Result = new QLabel(this);
        auto* grid = new QGridLayout;
        const char* keys[] = {"7", "8", "9", "/", "4", "5", "6", "*", "1", "2", "3", "-", "0", ",", "=", "+"};
        for (int k = 0; k < 16; ++k) {
            auto* b = new QToolButton(this);
            b->setText(QString::fromLatin1(keys[k]));
            // Without focus of their own the keys leave the cursor in Edit, where insert() puts
            // their character.
            b->setFocusPolicy(Qt::NoFocus);
            // Sixteen keys in rows of four: k = 6, the key "6", goes to row 1, column 2.
            grid->addWidget(b, k / 4, k % 4);
            connect(b, &QToolButton::clicked, this, [this, b] {
                if (b->text() == QLatin1String("="))
                    Apply();
                else
                    Edit->insert(b->text());
            });
        }
        lay->addWidget(Edit);
        lay->addWidget(Result);
        lay->addLayout(grid);
        connect(Edit, &QLineEdit::returnPressed, this, [this] { Apply(); });
        connect(Edit, &QLineEdit::textChanged, this, [this](const QString& t) {
            double v = 0;
            // A half-typed expression such as "5+" clears the label. Fifteen digits keep binary
            // rounding out of sight: 0.1+0.2 shows as 0.3.
            Result->setText(EvalCalcExpression(t, v) ? QString::number(v, 'g', 15) : QString());
        });
    }
    void Apply()
    {
        double v = 0;
        // An expression that cannot be worked out keeps the popup open, so it can be corrected.
        if (!EvalCalcExpression(Edit->text(), v))
            return;
        // The owner formats the result to its own decimal places: with two places 10/3 arrives as
        // 3.33.
        FOwner->SetValue(v);
        hide();
        FOwner->setFocus();
    }
    QLineEdit* Edit;
    QLabel* Result;

private:
    TznNumberEdit* FOwner;
};

// ---- window placement kept in the default settings store
void defaultPlacement(QWidget* Form, bool Save)
{
    // With no settings store the form keeps whatever size and place it has.
    TznIniFile* ini = DefaultIniFile();
    if (!ini)
        return;
    // The key is the class name from Qt's meta-object, so windows of one class share one
    // placement, and a class without Q_OBJECT would share that of its base.
    const QString section = QString::fromLatin1(Form->metaObject()->className());
    if (Save) {
        // The saved geometry is binary; Base64 turns it into text that fits one value of an ini
        // file.
        ini->WriteString(section, QStringLiteral("Placement"), QString::fromLatin1(Form->saveGeometry().toBase64()));
        return;
    }
    // Nothing is stored on the first run, and the form is then left alone.
    const QString saved = ini->ReadString(section, QStringLiteral("Placement"), QString());
    if (!saved.isEmpty())
        Form->restoreGeometry(QByteArray::fromBase64(saved.toLatin1()));
}

// Gives the key codes that LastKey is compared with. Both Enter keys become VK_RETURN, and 0
// stands for a key with no special part in closing an editor.
int vkOf(int QtKey)
{
    switch (QtKey) {
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return 0;
    }
}
}  // namespace

void SetPromptsSharedIni(std::function<TCustomIniFile*()> Provider)
{
    g_sharedIni = std::move(Provider);
}

void SetBarcodeReceiverInstaller(TBarcodeReceiverInstaller Installer)
{
    g_barcodeInstaller = std::move(Installer);
}

// Without an installer the call does nothing and OnCode is dropped, so forms can call it in a
// program that has no barcode input.
void InstallBarcodeReceiver(QWidget* Form, std::function<void(const QString&)> OnCode)
{
    if (g_barcodeInstaller)
        g_barcodeInstaller(Form, std::move(OnCode));
}

namespace {
// One flag per thread: it has to be set and taken on the same thread.
thread_local bool g_barcodeLeft = false;
}

void LeaveBarcodeToOthers() { g_barcodeLeft = true; }

// Reading the flag clears it, so one call of LeaveBarcodeToOthers counts for one barcode and does
// not carry over to the next.
bool TakeBarcodeLeftToOthers()
{
    const bool left = g_barcodeLeft;
    g_barcodeLeft = false;
    return left;
}

void SetFormPlacementHandler(TFormPlacementHandler Handler)
{
    g_placementHandler = std::move(Handler);
}

void LoadWindowPlacement(QWidget* Form)
{
    // The handler does both jobs: false restores the placement, true stores it. A null form is
    // ignored.
    if (Form)
        (g_placementHandler ? g_placementHandler : defaultPlacement)(Form, false);
}

void StoreWindowPlacement(QWidget* Form)
{
    if (Form)
        (g_placementHandler ? g_placementHandler : defaultPlacement)(Form, true);
}

// Value is written only on success, so a caller keeps its old number after a bad expression.
bool EvalCalcExpression(const QString& Text, double& Value)
{
    CalcParser p;
    p.s = Text;
    const double v = p.expr();
    p.skip();
    // The whole text must be used up: "2 3" reads the 2, stops at the 3 and is refused. The last
    // test refuses a result that overflowed to infinity.
    if (!p.ok || p.i != p.s.size() || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

// ---- TznNumberEdit -------------------------------------------------------------------
TznNumberEdit::TznNumberEdit(QWidget* Parent) : QLineEdit(Parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    updateValidator();
}

// Builds the rule for typing, not for a finished number. With two places "-12,50" and "1 000."
// pass and "1,234" does not; with none, no separator can be typed. Each part is optional, so an
// empty field and a lone "-" pass too, and TznNumberEdit::Value reads both as 0.
QValidator* NumberValidator(int DecimalPlaces, QObject* Parent)
{
    const QString decimals = DecimalPlaces > 0 ? QStringLiteral("([.,]\\d{0,%1})?").arg(DecimalPlaces) : QString();
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?[\\d\\s]*") + decimals + "$"), Parent);
}

void TznNumberEdit::updateValidator()
{
    setValidator(NumberValidator(FDecimalPlaces, this));
}

// Changes the typing rule at once, but the text on show keeps its old form until the next
// SetValue. A negative count is taken as 0.
void TznNumberEdit::SetDecimalPlaces(int N)
{
    FDecimalPlaces = qMax(0, N);
    updateValidator();
}

// Undoes the display form: plain and no-break spaces are removed and a comma becomes a point, so
// "1 234,5" reads as 1234.5. Text that is no number gives 0, so the result does not tell an empty
// field from a zero.
double TznNumberEdit::Value() const
{
    QString t = text();
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0xA0));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : 0;
}

void TznNumberEdit::SetValue(double V)
{
    // Tests the number before rounding, so a tiny value that rounds to zero is still shown as a
    // zero and not as an empty field.
    if (ZeroEmpty && V == 0) {
        setText(QString());
        return;
    }
    QString t = QString::number(V, 'f', FDecimalPlaces);
    // The test for a point protects whole numbers: without it "100" would lose its zeros. With
    // four places 2.5 goes from "2.5000" to "2.5", and 3 from "3.0000" through "3." to "3".
    if (DropTrailingZeros && t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    // A small negative number can be rounded and trimmed down to this: with four places -0.00001
    // becomes "-0.0000" and then "-0".
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    // Done last, as the trimming above looks for a point.
    t.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    setText(t);
}

void TznNumberEdit::ShowCalculator()
{
    auto* popup = static_cast<TCalculatorPopup*>(FPopup);
    // Built on first use and then kept. It opens with the field's text, so the number already
    // typed begins the expression.
    if (!popup)
        FPopup = popup = new TCalculatorPopup(this);
    popup->Edit->setText(text());
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    popup->Edit->setFocus();
}

void TznNumberEdit::keyPressEvent(QKeyEvent* e)
{
    // Taken before the line edit sees the key, and only where Calculator is switched on.
    if (Calculator && e->key() == Qt::Key_Down && (e->modifiers() & Qt::ControlModifier)) {
        ShowCalculator();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TznNumberEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Leaving the field rewrites it in the standard form: with two places and a comma, "1 234,5"
    // becomes "1234,50". Opening the calculator also takes the focus away, but the field is not
    // finished with then, so its text is left alone.
    if (!FPopup || !FPopup->isVisible())
        SetValue(Value());
}

// ---- TznDateEdit ----------------------------------------------------------------------------
void SetProgramDateFormat(QDateTimeEdit* Edit)
{
    // The settings' pattern ("dd.mm.yyyy", "/" for the date separator) in
    // Qt's letters.
    const TFormatSettings& fs = FormatSettings();
    // Letter case carries no meaning in the settings but does in Qt, where "m" is minutes and "M"
    // is months, and day and year are lower case. With a point as the separator "dd/mm/yyyy"
    // becomes "dd.MM.yyyy".
    QString qt;
    bool quoted = false;
    for (const QChar c : fs.ShortDateFormat) {
        // Either kind of quote opens or closes literal text, and Qt knows only the single one.
        // Letters between quotes are copied unchanged, or a literal "m" would turn into a month.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quoted = !quoted;
            qt += QLatin1Char('\'');
        } else if (quoted) {
            qt += c;
        } else if (c == QLatin1Char('m') || c == QLatin1Char('M')) {
            qt += QLatin1Char('M');
        } else if (c == QLatin1Char('D') || c == QLatin1Char('Y')) {
            qt += c.toLower();
        } else if (c == QLatin1Char('/')) {
            qt += fs.DateSeparator;
        } else {
            qt += c;
        }
    }
    Edit->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    Edit->setDisplayFormat(qt);
}

namespace {

// The separators of dates and times: what a user types between the parts.
bool DateSeparator(const QString& Text)
{
    // Exactly one character: a point, comma, slash, hyphen or space. Keys that produce no text,
    // such as the arrows, therefore do not count.
    return Text.size() == 1 && (Text[0].isPunct() || Text[0].isSpace());
}

class TDateTyping : public QObject {
public:
    using QObject::QObject;

protected:
    // Application-wide filter with no state of its own: whether the last key was a digit is kept
    // as a property on each date field, so fields do not disturb one another. Clicks are caught at
    // the field's inner line edit, keys at the date field itself.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::MouseButtonRelease) {
            SelectClickedPart(Watched, static_cast<QMouseEvent*>(Event));
            return false;
        }
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto* edit = qobject_cast<QDateTimeEdit*>(Watched);
        if (!edit || edit->isReadOnly())
            return false;
        const auto* key = static_cast<QKeyEvent*>(Event);
        switch (key->key()) {
        // Returning before the property is rewritten matters: with a separator typed using Shift,
        // the Shift press would otherwise wipe out the digit before it.
        case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_AltGr:
            return false;  // on the way to a character, not one
        default: break;
        }
        const QString text = key->text();
        // Read before the next lines overwrite it with the present key.
        const bool afterDigit = edit->property(kAfterDigit).toBool();
        const bool digit = text.size() == 1 && text[0].isDigit();
        edit->setProperty(kAfterDigit, digit);
        // A digit that filled its part leaves the next part selected: the
        // separator typed now is the move already made.
        if (afterDigit && DateSeparator(text)) {
            const auto* line = edit->findChild<QLineEdit*>();
            // In "dd.MM.yyyy", once "25" has moved the selection to the month, the "." is
            // swallowed; passed on, it could move one part too far. With no selection the
            // separator goes to the edit as usual, and a selection of the whole text is not a
            // part.
            if (line && line->hasSelectedText() && line->selectedText() != line->text())
                return true;
        }
        return false;
    }

private:
    static constexpr const char* kAfterDigit = "orvDateAfterDigit";

    // A click into a part of a date (not a drag over its text) selects that
    // part, so the date typed next replaces it from there, as after Tab.
    static void SelectClickedPart(QObject* Watched, const QMouseEvent* Click)
    {
        auto* line = qobject_cast<QLineEdit*>(Watched);
        auto* edit = line ? qobject_cast<QDateTimeEdit*>(line->parentWidget()) : nullptr;
        if (!edit || edit->isReadOnly() || Click->button() != Qt::LeftButton)
            return;
        QPointer<QDateTimeEdit> e(edit);
        QPointer<QLineEdit> l(line);
        // After the line has placed its cursor; before the keys typed next.
        QMetaObject::invokeMethod(
            edit,
            [e, l] {
                // The field may be gone by the time this runs, hence the guarded pointers. Text
                // already selected means a drag or a double click, and that selection is kept.
                if (!e || !l || l->hasSelectedText())
                    return;
                // A click starts a new run of typing, so a separator typed next is not taken for
                // the one after an earlier digit.
                e->setProperty(kAfterDigit, false);
                e->setSelectedSection(e->currentSection());
            },
            Qt::QueuedConnection);
    }
};

}  // namespace

void InstallDateTyping() { InstallAppEventFilterOnce<TDateTyping>(); }

TznDateEdit::TznDateEdit(QWidget* Parent) : QDateEdit(Parent)
{
    InstallDateTyping();
    SetProgramDateFormat(this);
    // Qt's own lower limit for date fields is in 1752; earlier dates need this line.
    setMinimumDate(QDate(100, 1, 1));
    setMaximumDate(QDate(9999, 12, 31));
}

void TznDateEdit::ShowCalendar()
{
    // Built on first use and kept as a child of the field.
    if (!FCalendar) {
        FCalendar = new QCalendarWidget(this);
        // The popup flag makes the child a window of its own that closes on a click elsewhere,
        // leaving the date unchanged.
        FCalendar->setWindowFlags(Qt::Popup);
        FCalendar->setFirstDayOfWeek(Qt::Monday);
        FCalendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        auto pick = [this](const QDate& d) {
            setDate(d);
            FCalendar->hide();
            setFocus();
        };
        // Both signals are needed: a mouse click sends the first, Enter on a day the second.
        connect(FCalendar, &QCalendarWidget::clicked, this, pick);
        connect(FCalendar, &QCalendarWidget::activated, this, pick);
    }
    // Set on each call, so the calendar opens at the field's present date and not at the last one
    // picked.
    FCalendar->setSelectedDate(date());
    FCalendar->move(mapToGlobal(QPoint(0, height())));
    FCalendar->show();
    FCalendar->setFocus();
}

void TznDateEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Down && (e->modifiers() & Qt::ControlModifier)) {
        ShowCalendar();
        return;
    }
    // A digit typed over the whole text, into a blank field, or before the
    // first character starts the date anew from its first part, so that a
    // whole date typed over the field (with or without its points) is taken;
    // the plain edit takes digits only into a selected part.
    const QString text = e->text();
    if (text.size() == 1 && text.front().isDigit() && !isReadOnly()) {
        QLineEdit* edit = lineEdit();
        const bool whole = edit->hasSelectedText() && edit->selectedText() == edit->text();
        // Qt shows the special text in place of the date exactly when the date is the minimum, so
        // a blank field is one at its minimum with such a text set.
        const bool blank = !specialValueText().isEmpty() && date() == minimumDate();
        if (whole || blank || (!edit->hasSelectedText() && edit->cursorPosition() == 0)) {
            // Moves off the minimum first: while the date stays there the special text is shown
            // and has no part to type into. Today is used, held between the day after the minimum
            // and the maximum.
            if (blank)
                setDate(std::clamp(QDate::currentDate(), minimumDate().addDays(1), maximumDate()));
            // Selects the first part of the display format, the day in "dd.MM.yyyy", so that the
            // digit passed on below replaces it.
            setSelectedSection(sectionAt(0));
        }
    }
    QDateEdit::keyPressEvent(e);
}

// ---- TQueryStringForm --------------------------------------------------------------------
TQueryStringForm::TQueryStringForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("QueryStringForm"));
    setWindowTitle(QStringLiteral("Ввод данных:"));
    EditValue = new QComboBox(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->setEditable(true);
    // The box serves as a line with suggestions: Enter must not add the typed text to its list.
    EditValue->setInsertPolicy(QComboBox::NoInsert);
    EditValue->setMinimumWidth(320);
    BtnEnter = button(kAccept, this);
    BtnEnter->setObjectName(QStringLiteral("BtnEnter"));
    BtnCancel = button(kCancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(EditValue);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnEnter, &QPushButton::clicked, this, &TQueryStringForm::BtnEnterClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The receiver is tied to this form from the start. A code replaces the whole text but does
    // not accept the form.
    if (g_barcodeInstaller)
        g_barcodeInstaller(this, [this](const QString& Code) { BarcodeReceived(Code); });
}

void TQueryStringForm::BarcodeReceived(const QString& Code)
{
    EditValue->setEditText(Code);
}

void TQueryStringForm::BtnEnterClick()
{
    // A blank answer shows the hint and leaves the window open. Without the check switched on an
    // empty string is a valid answer.
    if (FCheckNotEmptyVAlue && blankText(EditValue->currentText())) {
        CreateHintW(kNotEmpty, QStringLiteral(" "));
        return;
    }
    accept();
}

// ---- date prompts ----------------------------------------------------------------------------
TQueryDateForm::TQueryDateForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Укажите дату:"));
    LabCap = new QLabel(QStringLiteral("Введите дату:"), this);
    EditData = dateEdit(this);
    EditData->setObjectName(QStringLiteral("EditData"));
    BtnEnter = button(kAccept, this);
    // Named explicitly because button() switches automatic defaults off; otherwise Enter would
    // press nothing here.
    BtnEnter->setDefault(true);
    BtnCancel = button(kCancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(LabCap);
    lay->addWidget(EditData);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnEnter, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TQueryDateTimeForm::TQueryDateTimeForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Укажите дату:"));
    LabCap = new QLabel(QStringLiteral("Введите дату и время:"), this);
    EditDate = dateEdit(this);
    EditDate->setObjectName(QStringLiteral("EditDate"));
    EditTime = new QTimeEdit(this);
    EditTime->setObjectName(QStringLiteral("EditTime"));
    EditTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    BtnNow = button(QStringLiteral("Текущие"), this);
    BtnEnter = button(kAccept, this);
    BtnEnter->setDefault(true);
    BtnCancel = button(kCancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(LabCap);
    auto* fields = new QHBoxLayout;
    fields->addWidget(EditDate);
    fields->addWidget(EditTime);
    fields->addWidget(BtnNow);
    lay->addLayout(fields);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnNow, &QPushButton::clicked, this, [this] { SetDateTime(Now()); });
    connect(BtnEnter, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A TDateTime counts days, with the time as the fraction: 45000.75 gives the date of day 45000
// and, from the remaining 0.75, 18:00:00.
void TQueryDateTimeForm::SetDateTime(TDateTime Value)
{
    const double days = std::floor(Value);
    EditDate->setDate(DateTimeToQDate(days));
    int h, m, s, ms;
    DecodeTime(Value - days, h, m, s, ms);
    EditTime->setTime(QTime(h, m, s, ms));
}

// The reverse of SetDateTime: the whole days of the date plus the day's fraction of the time, so
// 18:00 adds 0.75.
TDateTime TQueryDateTimeForm::DateTime() const
{
    const QTime t = EditTime->time();
    return QDateToDateTime(EditDate->date()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TQueryDateIntervalForm::TQueryDateIntervalForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Введите интервал:"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    LabCap = new QLabel(QStringLiteral("Введите даты:"), this);
    EditMinData = dateEdit(this);
    EditMinData->setObjectName(QStringLiteral("EditMinData"));
    EditMaxData = dateEdit(this);
    EditMaxData->setObjectName(QStringLiteral("EditMaxData"));
    BtnEnter = button(kAccept, this);
    BtnEnter->setDefault(true);
    BtnCancel = button(kCancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(LabCap);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Начальная:"), this), 0, 0);
    grid->addWidget(EditMinData, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Конечная:"), this), 1, 0);
    grid->addWidget(EditMaxData, 1, 1);
    lay->addLayout(grid);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnEnter, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- number and password ---------------------------------------------------------------
TQueryFloatForm::TQueryFloatForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Ввод данных:"));
    EditValue = new TznNumberEdit(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->setMinimumWidth(200);
    BtnEnter = button(kAccept, this);
    BtnEnter->setDefault(true);
    BtnCancel = button(kCancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(EditValue);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnEnter, &QPushButton::clicked, this, &TQueryFloatForm::BtnEnterClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TQueryFloatForm::BtnEnterClick()
{
    if (FCheckNotEmptyVAlue) {
        const int places = EditValue->DecimalPlaces();
        // With two places the tolerance is 0.01, so 0 and 0.01 count as empty and 0.02 passes.
        // With no places it is 0.000001, so 1 passes. The small factor below makes up for rounding
        // in pow() and in the typed number.
        const double tolerance = std::pow(0.1, places > 0 ? places : 6);
        // The typed number, as the field holds it.
        const double v = EditValue->Value();
        if (std::fabs(v) <= tolerance * (1 + 1e-9)) {
            CreateHintW(kNotEmpty, QStringLiteral(" "));
            return;
        }
    }
    accept();
}

TGetPasswordForm::TGetPasswordForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Системный пароль"));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    maskWith(EditPassword, QLatin1Char('*'));
    BtnEnter = button(kAccept, this);
    BtnEnter->setDefault(true);
    BtnCancel = button(kCancel, this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Введите системный пароль:"), this));
    lay->addWidget(EditPassword);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnEnter, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- calendar ------------------------------------------------------------------------------
TCalendarForm::TCalendarForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Календарь"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    ThCalendar = new QCalendarWidget(this);
    ThCalendar->setObjectName(QStringLiteral("ThCalendar"));
    ThCalendar->setFirstDayOfWeek(Qt::Monday);
    ThCalendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    ThCalendar->setMinimumDate(QDate(1, 1, 1));
    ThCalendar->setMaximumDate(QDate(9999, 12, 31));
    EditDay = new QSpinBox(this);
    EditDay->setRange(1, 31);
    EditMonth = new QSpinBox(this);
    EditMonth->setRange(1, 12);
    ComboMonth = new QComboBox(this);
    ComboMonth->addItems({QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
                          QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
                          QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
                          QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")});
    EditYear = new QSpinBox(this);
    EditYear->setRange(1, 9999);
    BtnEnter = button(kAccept, this);
    BtnEnter->setDefault(true);
    BtnCancel = button(kCancel, this);
    BtnClear = button(QStringLiteral("Очистить"), this);
    // The caption is today's date, fixed when the form is built. The "::" picks the global
    // function, as the form has a Date() of its own.
    BtnToday = button(DateToStr(::Date()), this);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(ThCalendar);
    auto* parts = new QHBoxLayout;
    parts->addWidget(new QLabel(QStringLiteral("День:"), this));
    parts->addWidget(EditDay);
    parts->addWidget(new QLabel(QStringLiteral("Месяц:"), this));
    parts->addWidget(EditMonth);
    parts->addWidget(ComboMonth);
    parts->addWidget(new QLabel(QStringLiteral("Год:"), this));
    parts->addWidget(EditYear);
    lay->addLayout(parts);
    auto* row = new QHBoxLayout;
    row->addWidget(BtnToday);
    row->addWidget(BtnClear);
    row->addStretch();
    row->addWidget(BtnEnter);
    row->addWidget(BtnCancel);
    lay->addLayout(row);

    // The starting date is set before the signals are connected, so filling the controls does not
    // run their handlers yet.
    ThCalendar->setSelectedDate(QDate::currentDate());
    FDate = QDateToDateTime(ThCalendar->selectedDate());
    syncFromCalendar();
    connect(ThCalendar, &QCalendarWidget::selectionChanged, this, &TCalendarForm::calendarChanged);
    connect(ThCalendar, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) {
        // Paging the month view moves the date as well, keeping the day where it exists.
        if (FSyncing)
            return;
        const QDate d = ThCalendar->selectedDate();
        // Cuts the day to the new month's length: 31 January paged to February 2025 becomes
        // min(31, 28) = 28. The test before it lets a page change that already fits the selected
        // date pass without a second selection.
        if (d.year() != y || d.month() != m)
            ThCalendar->setSelectedDate(QDate(y, m, qMin(d.day(), QDate(y, m, 1).daysInMonth())));
    });
    for (QSpinBox* s : {EditDay, EditMonth, EditYear})
        connect(s, &QSpinBox::valueChanged, this, [this, s] { spinChanged(s); });
    // The signal comes only from a user's choice, so setting the index in syncFromCalendar does
    // not come back here. The list counts from 0 and months from 1; the month box then does the
    // rest through spinChanged.
    connect(ComboMonth, &QComboBox::activated, this, [this](int i) { EditMonth->setValue(i + 1); });
    connect(ThCalendar, &QCalendarWidget::activated, this, [this] { BtnEnter->click(); });
    connect(BtnEnter, &QPushButton::clicked, this, [this] {
        // Takes the date from the calendar at this moment: clicks and the boxes below move only
        // the calendar, not FDate.
        FDate = QDateToDateTime(ThCalendar->selectedDate());
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnClear, &QPushButton::clicked, this, [this] {
        // Zero stands for no date, and the form is still accepted: QueryCalendarDate then returns
        // true with 0, and a later call with 0 opens at today.
        FDate = 0;
        accept();
    });
    connect(BtnToday, &QPushButton::clicked, this, [this] {
        ThCalendar->setSelectedDate(QDate::currentDate());
        // Sets the result itself, as this button accepts the form without going through BtnEnter.
        FDate = ::Date();
        accept();
    });
}

void TCalendarForm::SetDate(TDateTime Value)
{
    ThCalendar->setSelectedDate(DateTimeToQDate(Value));
    // Read back from the calendar, so FDate is the date really selected, without the time of day
    // Value may carry.
    FDate = QDateToDateTime(ThCalendar->selectedDate());
    syncFromCalendar();
}

// Copies the calendar's date into the other controls; the calendar is the one source they all
// follow. Each setValue here signals a change, and FSyncing keeps spinChanged and the paging
// handler from acting on controls that are only half updated.
void TCalendarForm::syncFromCalendar()
{
    FSyncing = true;
    const QDate d = ThCalendar->selectedDate();
    // Written only when it differs, so a box being typed in is not disturbed. An emptied box still
    // holds its old value, hence the extra test of its text.
    if (EditDay->value() != d.day() || EditDay->text().isEmpty())
        EditDay->setValue(d.day());
    if (EditMonth->value() != d.month() || EditMonth->text().isEmpty())
        EditMonth->setValue(d.month());
    if (ComboMonth->currentIndex() != d.month() - 1)
        ComboMonth->setCurrentIndex(d.month() - 1);
    if (EditYear->value() != d.year() || EditYear->text().isEmpty())
        EditYear->setValue(d.year());
    if (ThCalendar->yearShown() != d.year() || ThCalendar->monthShown() != d.month())
        ThCalendar->setCurrentPage(d.year(), d.month());
    FSyncing = false;
}

void TCalendarForm::calendarChanged()
{
    if (!FSyncing)
        syncFromCalendar();
}

// Joins the changed part with the two other parts of the calendar's date and selects the result if
// such a date exists.
void TCalendarForm::spinChanged(QSpinBox* Spin)
{
    if (FSyncing)
        return;
    const QDate cur = ThCalendar->selectedDate();
    int y = cur.year(), m = cur.month(), d = cur.day();
    if (Spin == EditDay)
        d = Spin->value();
    else if (Spin == EditMonth)
        m = Spin->value();
    else
        y = Spin->value();
    const QDate want(y, m, d);
    // The day is not shortened here, unlike on paging: with 31 January selected, month 2 gives 31
    // February, which is refused, and the box goes back to 1. Year 2025 typed over 29 February
    // 2024 is refused in the same way.
    if (!want.isValid()) {
        znMessageError(QStringLiteral("Нет такой даты!"));
        syncFromCalendar();  // the changed control takes the calendar's value again
        return;
    }
    ThCalendar->setSelectedDate(want);
    syncFromCalendar();
}

// ---- user and password ---------------------------------------------------------------------
Tk5GetUserAndPassForm::Tk5GetUserAndPassForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Запрос пользователя"));
    EditUserName = new QLineEdit(this);
    EditUserName->setObjectName(QStringLiteral("EditUserName"));
    EditPassWord = new QLineEdit(this);
    EditPassWord->setObjectName(QStringLiteral("EditPassWord"));
    // The user name is masked as well as the password.
    maskWith(EditUserName, QLatin1Char('?'));
    maskWith(EditPassWord, QLatin1Char('?'));
    BtnEnter = button(kAccept, this);
    BtnEnter->setDefault(true);
    BtnCancel = button(QStringLiteral("Отменить"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Пользователь:"), this), 0, 0);
    grid->addWidget(EditUserName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль:"), this), 1, 0);
    grid->addWidget(EditPassWord, 1, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(buttonRow({BtnEnter, BtnCancel}));
    connect(BtnEnter, &QPushButton::clicked, this, [this] {
        // Set before accept(), so the flag already holds when the caller regains control.
        OkResult = true;
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- comment with quick phrases ---------------------------------------------------------------
TEditMemo1Form::TEditMemo1Form(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Комментарий"));
    setSizeGripEnabled(true);
    EditMemo = new QPlainTextEdit(this);
    EditMemo->setObjectName(QStringLiteral("EditMemo"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    BtnOk = button(kAccept, this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = button(kCancel, this);
    BtnAdd = button(QStringLiteral("Добавить"), this);
    BtnDelete = button(QStringLiteral("Удалить"), this);
    auto* lay = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->addWidget(EditMemo, 3);
    auto* side = new QVBoxLayout;
    side->addWidget(ListBox1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(BtnAdd);
    listButtons->addWidget(BtnDelete);
    side->addLayout(listButtons);
    body->addLayout(side, 2);
    lay->addLayout(body);
    lay->addLayout(buttonRow({BtnOk, BtnCancel}));
    resize(640, 320);

    // The phrases are kept as one string parted by "|", each with its number. Delimiter, section
    // and key have to match those in done().
    TStringList list;
    list.SetDelimiter(QLatin1Char('|'));
    if (g_sharedIni)
        if (TCustomIniFile* ini = g_sharedIni())
            list.SetDelimitedText(ini->ReadString(QStringLiteral("TEditMemo1Form"), QStringLiteral("FAST_LIST"), QString()));
    for (int i = 0; i < list.Count(); ++i)
        ListBox1->addItem(list.Strings(i));

    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnAdd, &QPushButton::clicked, this, &TEditMemo1Form::AddPhrase);
    connect(BtnDelete, &QPushButton::clicked, this, &TEditMemo1Form::DeletePhrase);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* it) { InsertPhrase(ListBox1->row(it)); });
    // Plain Enter in the memo starts a new line, so the form is accepted by Ctrl with either Enter
    // key.
    for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* sc = new QShortcut(k, this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, BtnOk, &QPushButton::click);
    }
    // Keys go to the control that has the focus, not to the dialog, so each of them is watched.
    for (QWidget* w : std::initializer_list<QWidget*>{EditMemo, ListBox1, BtnOk, BtnCancel, BtnAdd, BtnDelete})
        w->installEventFilter(this);
}

void TEditMemo1Form::showEvent(QShowEvent* e)
{
    // Restored on the first show only; a later show keeps the place the user gave the window.
    if (!FPlaced) {
        FPlaced = true;
        LoadWindowPlacement(this);
    }
    QDialog::showEvent(e);
}

// Accepting, cancelling and closing the window all come through here, so changes to the phrase
// list and the placement are kept even when the comment itself is cancelled.
void TEditMemo1Form::done(int r)
{
    TStringList list;
    list.SetDelimiter(QLatin1Char('|'));
    for (int i = 0; i < ListBox1->count(); ++i)
        list.Add(ListBox1->item(i)->text());
    if (g_sharedIni)
        if (TCustomIniFile* ini = g_sharedIni())
            ini->WriteString(QStringLiteral("TEditMemo1Form"), QStringLiteral("FAST_LIST"), list.DelimitedText());
    StoreWindowPlacement(this);
    QDialog::done(r);
}

void TEditMemo1Form::AddPhrase()
{
    bool ok = false;
    const QString s = QInputDialog::getText(this, QStringLiteral("Добавление строки"), QStringLiteral("Строка:"),
                                            QLineEdit::Normal, QString(), &ok);
    // The new phrase takes the next number: with two in the list it becomes "3) ...". A cancelled
    // or empty entry adds nothing.
    if (ok && !s.isEmpty())
        ListBox1->addItem(QStringLiteral("%1) %2").arg(ListBox1->count() + 1).arg(s));
}

void TEditMemo1Form::DeletePhrase()
{
    const int row = ListBox1->currentRow();
    // A row can be current without being selected; deleting needs both, so the user sees which
    // phrase goes.
    if (row < 0 || !ListBox1->currentItem() || !ListBox1->currentItem()->isSelected())
        return;
    if (GetConfirm(QStringLiteral("Удалить строку?"), QString(), QStringLiteral("ОК"), kCancel,
                   QStringLiteral("Внимание!!!")) != 1)
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ListBox1->takeItem(row);
    // Numbers must keep matching the rows, as digitReleased picks a phrase by its row. After "2)
    // b" is deleted from "1) a", "2) b", "3) c", the last one becomes "2) c".
    for (int i = 0; i < ListBox1->count(); ++i)
        ListBox1->item(i)->setText(QStringLiteral("%1) %2").arg(i + 1).arg(phraseOf(ListBox1->item(i)->text())));
}

void TEditMemo1Form::InsertPhrase(int Row)
{
    if (Row < 0 || Row >= ListBox1->count())
        return;
    const QString item = ListBox1->item(Row)->text();
    const QString memo = EditMemo->toPlainText();
    if (memo.split(QLatin1Char('\n')).contains(item))
        return;
    EditMemo->setPlainText(memo + phraseOf(item) + QLatin1Char(' '));
    // Setting the text puts the cursor at the start; typing should go on after the phrase.
    EditMemo->moveCursor(QTextCursor::End);
}

// Swaps a digit just typed at the end of the memo for the phrase of that number: with "2) done" in
// the list, "ok 2" becomes "ok done ".
void TEditMemo1Form::digitReleased()
{
    const QString memo = EditMemo->toPlainText();
    if (memo.isEmpty())
        return;
    const QChar last = memo.back();
    if (last < QLatin1Char('1') || last > QLatin1Char('9'))
        return;
    const int d = last.unicode() - '0';
    // A digit with no phrase behind it stays as it was typed.
    if (ListBox1->count() < d)
        return;
    EditMemo->setPlainText(memo.left(memo.size() - 1) + phraseOf(ListBox1->item(d - 1)->text()) + QLatin1Char(' '));
    EditMemo->moveCursor(QTextCursor::End);
}

bool TEditMemo1Form::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // Caught before the memo can take the key as a line break.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier)) {
            BtnOk->click();
            return true;
        }
    }
    // Waits for the release, because at the press the digit is not in the memo yet. Repeats of a
    // held key are skipped.
    if (Event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key >= Qt::Key_1 && key <= Qt::Key_9 && !static_cast<QKeyEvent*>(Event)->isAutoRepeat())
            digitReleased();
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---- modal prompt operations ---------------------------------------------------------------
namespace {
// Shared run of the modal prompts: centres the form, sets the starting focus and returns the
// dialog's result. The forms live on the caller's stack, so their fields can still be read after
// this returns.
template <class F>
int runModal(F& Form, QWidget* Focus = nullptr)
{
    // Deals with events already waiting before the prompt goes up.
    QCoreApplication::processEvents();
    centerOnScreen(&Form);
    if (Focus) {
        Focus->setFocus();
        // Receiving the focus may select the whole text. The queued call runs later, inside
        // exec(), and leaves the cursor at the end with nothing selected. It concerns the number
        // and password prompts, whose field is itself a line edit; a combo box or date field is
        // skipped.
        if (auto* edit = qobject_cast<QLineEdit*>(Focus))
            QMetaObject::invokeMethod(edit, [edit] { edit->end(false); }, Qt::QueuedConnection);
    }
    return Form.exec();
}
}  // namespace

bool QueryString(QString& Value, const QString& Caption, bool CheckNotEmptyValue, bool DefaultEnter)
{
    TQueryStringForm f;
    if (!Caption.isEmpty())
        f.setWindowTitle(Caption);
    f.FCheckNotEmptyVAlue = CheckNotEmptyValue;
    f.EditValue->setEditText(Value);
    // With DefaultEnter false no button is the default, so Enter does not press one.
    f.BtnEnter->setDefault(DefaultEnter);
    // A cancelled prompt leaves the caller's Value untouched; the other Query functions follow the
    // same rule.
    if (runModal(f, f.EditValue) != QDialog::Accepted)
        return false;
    Value = f.EditValue->currentText();
    return true;
}

bool QueryDate(TDateTime& Date, const QString& Caption, const QString& LabCap)
{
    TQueryDateForm f;
    // In the date prompts "?" keeps the form's own wording, while an empty string really clears
    // it. QueryString and QueryFloat use the empty string for that purpose.
    if (Caption != QLatin1String("?"))
        f.setWindowTitle(Caption);
    if (LabCap != QLatin1String("?"))
        f.LabCap->setText(LabCap);
    // Any time of day is dropped, so an accepted 45000.75 comes back as 45000 even if the user
    // changed nothing.
    f.EditData->setDate(DateTimeToQDate(std::floor(Date)));
    if (runModal(f, f.EditData) != QDialog::Accepted)
        return false;
    Date = QDateToDateTime(f.EditData->date());
    return true;
}

bool QueryDateTime(TDateTime& DateTime, const QString& Caption, const QString& LabCap)
{
    TQueryDateTimeForm f;
    if (Caption != QLatin1String("?"))
        f.setWindowTitle(Caption);
    if (LabCap != QLatin1String("?"))
        f.LabCap->setText(LabCap);
    f.SetDateTime(DateTime);
    if (runModal(f, f.EditDate) != QDialog::Accepted)
        return false;
    DateTime = f.DateTime();
    return true;
}

bool QueryDateInterval(TDateTime& MinDate, TDateTime& MaxDate, const QString& Caption, const QString& LabCap)
{
    TQueryDateIntervalForm f;
    if (Caption != QLatin1String("?"))
        f.setWindowTitle(Caption);
    if (LabCap != QLatin1String("?"))
        f.LabCap->setText(LabCap);
    f.EditMinData->setDate(DateTimeToQDate(std::floor(MinDate)));
    f.EditMaxData->setDate(DateTimeToQDate(std::floor(MaxDate)));
    if (runModal(f, f.EditMinData) != QDialog::Accepted)
        return false;
    // Both ends are written together after acceptance, so a cancelled prompt cannot leave a
    // half-changed interval.
    MinDate = QDateToDateTime(f.EditMinData->date());
    MaxDate = QDateToDateTime(f.EditMaxData->date());
    return true;
}

bool QueryFloat(double& Value, const QString& Caption, bool CheckNotEmptyValue, int DecimalPlaces)
{
    TQueryFloatForm f;
    if (!Caption.isEmpty())
        f.setWindowTitle(Caption);
    f.FCheckNotEmptyVAlue = CheckNotEmptyValue;
    // Has to come before SetValue, which rounds to these places: with two, 1.256 is shown as 1.26,
    // and accepting it unchanged returns 1.26.
    f.EditValue->SetDecimalPlaces(DecimalPlaces > 0 ? DecimalPlaces : 0);
    f.EditValue->SetValue(Value);
    if (runModal(f, f.EditValue) != QDialog::Accepted)
        return false;
    Value = f.EditValue->Value();
    return true;
}

QString GetPasswordDialog()
{
    TGetPasswordForm f;
    // Cancelling gives a null string, which isEmpty() does not tell from an accepted empty entry.
    if (runModal(f, f.EditPassword) != QDialog::Accepted)
        return QString();
    return f.EditPassword->text();
}

bool QueryCalendarDate(TDateTime& Date)
{
    TCalendarForm f;
    // Zero means no date yet; the calendar then stays at today, where its constructor put it.
    if (Date != 0)
        f.SetDate(Date);
    if (runModal(f) != QDialog::Accepted)
        return false;
    Date = f.Date();
    return true;
}

// ---- cell editors ------------------------------------------------------------------------------
void SendLastKeyToGrid(QWidget* Grid, int LastKey)
{
    // Only an editor closed by Up or Down passes its key on. The grid gets the same arrow as a
    // press and a release, so it can move on to the neighbouring row.
    if (!Grid || (LastKey != VK_UP && LastKey != VK_DOWN))
        return;
    const Qt::Key key = LastKey == VK_UP ? Qt::Key_Up : Qt::Key_Down;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(Grid, &press);
    QCoreApplication::sendEvent(Grid, &release);
}

TCellEditorForm::TCellEditorForm(QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
}

namespace {

// The cell editors running now, the innermost last.
QList<QPointer<TCellEditorForm>>& runningEditors()
{
    // Guarded pointers, so an editor destroyed during its run leaves a null entry and not a
    // dangling one.
    static QList<QPointer<TCellEditorForm>> list;
    return list;
}

// The control that takes the keys typed ahead of the editor's showing.
QWidget* TypingTarget(QWidget* Value)
{
    // A box around a line and its button takes no focus itself; the first child reachable by Tab
    // is used then. With no such child the control itself is returned.
    if (Value->focusPolicy() != Qt::NoFocus) return Value;
    for (QWidget* w : Value->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) return w;
    return Value;
}

// Whether W lies in Top's window or in a window opened from it (the list of
// a combo box, a calendar).
bool inWindowOf(const QWidget* W, const QWidget* Top)
{
    // Climbs from window to window through their parents: a dropped calendar is its own window,
    // but its parent field lies in the editor's window, so it counts as part of the editor.
    for (const QWidget* w = W->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == Top) return true;
    return false;
}

}  // namespace

// What a running cell editor does with the input of the other windows: the
// keys come into it (the window system still sends them to the window the
// user typed in, whose shortcuts must not take them), the mouse and a close
// request do nothing. Windows that open while it runs are left alone, and so
// is everything while a modal dialog opened from it is up.
class TCellEditorInput : public QObject {
public:
    // Must be created before the editor is shown: m_modal records the dialog lying under the
    // editor, and a different modal window later on means one opened since.
    explicit TCellEditorInput(TCellEditorForm* Editor)
        : QObject(Editor), m_editor(Editor), m_modal(QApplication::activeModalWidget()), m_target(TypingTarget(Editor->ValueControl()))
    {
        qApp->installEventFilter(this);
    }
    ~TCellEditorInput() override
    {
        // The application object may already be gone when this is destroyed.
        if (qApp) qApp->removeEventFilter(this);
    }
    QWidget* ModalUnder() const { return m_modal; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (!Watched->isWidgetType() || !m_editor) return false;
        auto* w = static_cast<QWidget*>(Watched);
        const QEvent::Type t = Event->type();
        if (t == QEvent::Show) {
            // Notes a window that opens during the run, unless it belongs to the editor or to one
            // already noted, so that its input is let through below.
            if (w->isWindow() && !inWindowOf(w, m_editor) && !opened(w)) m_opened << w;
            return false;
        }
        if (QApplication::activeModalWidget() != m_modal) return false;
        if (inWindowOf(w, m_editor)) {
            // No shortcut of another window takes the editor's keys.
            if (t == QEvent::ShortcutOverride) {
                // Accepting this event makes Qt deliver the key as a plain key press instead of
                // firing a shortcut.
                Event->accept();
                return true;
            }
            return false;
        }
        if (opened(w)) return false;
        switch (t) {
        case QEvent::ShortcutOverride:
            // With the shortcut held off, the same key arrives next as a key press and is sent on
            // by the case below.
            Event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // With its target gone the key is swallowed, not given back to the window beneath.
            if (!m_target) return true;
            // The selection has to come before the first key. The other way round, the typed
            // character would be selected along with the rest and the next one would overwrite it.
            m_editor->SelectOnce();
            auto* k = static_cast<QKeyEvent*>(Event);
            // A copy is sent, so what the target does with its event leaves the original's state
            // alone.
            QKeyEvent copy(t, k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
            QCoreApplication::sendEvent(m_target, &copy);
            return true;
        }
        case QEvent::InputMethod:
            // Composed text takes the same road as keys, with the selection made first.
            if (m_target) {
                m_editor->SelectOnce();
                QCoreApplication::sendEvent(m_target, Event);
            }
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        case QEvent::Close:
            // Holds back only a close asked for through the window system; a close() called by the
            // program goes ahead.
            if (!Event->spontaneous()) return false;
            Event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    // True also for windows opened from a noted one. Those destroyed meanwhile are null and are
    // passed over.
    bool opened(const QWidget* W) const
    {
        for (const QPointer<QWidget>& o : m_opened)
            if (o && inWindowOf(W, o)) return true;
        return false;
    }

    QPointer<TCellEditorForm> m_editor;
    QPointer<QWidget> m_modal;
    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_opened;
};

TCellEditorForm* RunningCellEditor()
{
    // Searched from the end, so with nested editors the innermost visible one is found.
    QList<QPointer<TCellEditorForm>>& list = runningEditors();
    for (int i = list.size() - 1; i >= 0; --i)
        if (list.at(i) && list.at(i)->isVisible()) return list.at(i);
    return nullptr;
}

QWidget* ActiveModalWindow()
{
    // Qt does not count a running cell editor as modal, so it is looked for separately. The editor
    // is returned when there is no modal window or only the one it was opened over; a dialog
    // opened later stands above the editor and is returned itself.
    QWidget* modal = QApplication::activeModalWidget();
    TCellEditorForm* editor = RunningCellEditor();
    if (!editor) return modal;
    if (!modal || (editor->m_input && modal == editor->m_input->ModalUnder())) return editor;
    return modal;
}

namespace {
// Keys sent to an item view (or its viewport) while the editor of its
// current cell is open: the editor takes them.
class TCellEditorKeys : public QObject {
public:
    using QObject::QObject;
    // Handles two cases: a key already inside an open editor is shielded from shortcuts, and a key
    // that reached the view or its viewport is passed to the editor over the current cell.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        const QEvent::Type t = Event->type();
        if ((t != QEvent::KeyPress && t != QEvent::ShortcutOverride) || !Watched->isWidgetType())
            return false;
        auto* k = static_cast<QKeyEvent*>(Event);
        // Combinations remain available as shortcuts. Shift is not in the list, because capitals
        // and many signs need it.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        // Enter, Escape, Tab and Backspace carry control characters or no text, so they fail this
        // test and are named separately.
        const bool typed = !k->text().isEmpty() && k->text().at(0).isPrint();
        const int key = k->key();
        const bool closing = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab;
        auto* w = static_cast<QWidget*>(Watched);
        if (t == QEvent::ShortcutOverride && (typed || closing || key == Qt::Key_Backspace || key == Qt::Key_Delete ||
                                              key == Qt::Key_Up || key == Qt::Key_Down) &&
            InsideCellEditor(w)) {
            // An open cell editor's keys are its own: Enter keeps the value,
            // Escape drops it, a typed character goes in, and no shortcut of
            // the window (a default button on Enter) takes them first.
            Event->accept();
            return true;
        }
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view && w->parentWidget())
            view = qobject_cast<QAbstractItemView*>(w->parentWidget());
        // Other children of the view, such as a header, are left alone, and with no current cell
        // there is no editor to look for.
        if (!view || (w != view && w != view->viewport()) || !view->currentIndex().isValid())
            return false;
        // Arrows and the remaining keys stay with the view, which moves through its cells by them.
        if (!typed && !closing && key != Qt::Key_Backspace)
            return false;
        // With no editor open the view gets the key as usual.
        QWidget* editor = OpenEditor(view);
        if (!editor)
            return false;
        if (t == QEvent::ShortcutOverride) {
            Event->accept();
            return true;
        }
        // The key has to reach the control that really edits: the focus proxy if there is one,
        // then the line inside a composite control such as a spin box.
        QWidget* target = editor->focusProxy() ? editor->focusProxy() : editor;
        if (auto* inner = target->findChild<QLineEdit*>(); inner && !qobject_cast<QLineEdit*>(target))
            target = inner;
        // A key the editor leaves goes up to the view again: it is not sent
        // round once more.
        if (m_forwarding)
            return false;
        // Sending is synchronous, so a key that bubbles back up to the view arrives while the flag
        // is still set.
        m_forwarding = true;
        QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
        QCoreApplication::sendEvent(target, &copy);
        m_forwarding = false;
        return true;
    }

private:
    bool m_forwarding = false;
    // The open editor of a view: it lies over the current cell.
    static QWidget* OpenEditor(QAbstractItemView* View)
    {
        const QRect cell = View->visualRect(View->currentIndex());
        for (QObject* o : View->viewport()->children()) {
            auto* c = qobject_cast<QWidget*>(o);
            // Passes over hidden children, separate windows and controls that cannot take the
            // focus, so a label placed in a cell is not mistaken for the editor.
            if (c && c->isVisible() && !c->isWindow() && (c->focusPolicy() != Qt::NoFocus || c->focusProxy()) &&
                c->geometry().intersects(cell))
                return c;
        }
        return nullptr;
    }
    // Whether W is (inside) a control laid over the cells of a view.
    static bool InsideCellEditor(const QWidget* W)
    {
        // Climbs from W until it meets a direct child of some view's viewport. It stops at a
        // window's edge, so a dropped list does not count as lying in the cell.
        for (const QWidget* w = W; w && !w->isWindow(); w = w->parentWidget()) {
            const QWidget* p = w->parentWidget();
            if (p && qobject_cast<const QAbstractItemView*>(p->parentWidget()) &&
                static_cast<const QAbstractItemView*>(p->parentWidget())->viewport() == p)
                return true;
        }
        return false;
    }
};
}  // namespace

void InstallCellEditorKeys() { InstallAppEventFilterOnce<TCellEditorKeys>(); }

TCellEditorForm::~TCellEditorForm()
{
    // The editor can be destroyed while exec() is still waiting. Ending the loop lets exec()
    // return, where its guarded pointer is null.
    if (m_loop) m_loop->exit();
}

// Shows the editor and waits in a loop of its own until done(), hiding or destruction ends it.
// LastKey, the result and both flags are reset first, so a form used again does not return its
// previous answer.
int TCellEditorForm::exec()
{
    LastKey = 0;
    setResult(0);
    m_finished = false;
    m_selected = false;
    installEventFilter(this);
    // Controls inside the editor's popups are left out, so Enter or an arrow in a dropped list or
    // calendar does not close the editor. Qt does not install the same filter twice on one object,
    // so a second run does no harm.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->window() == this)
            w->installEventFilter(this);
    // Not modal for the window system: the window under the editor keeps
    // receiving keys, and they come in here.
    setWindowModality(Qt::NonModal);
    auto* input = new TCellEditorInput(this);
    m_input = input;
    // Checked after the loop, because the form may be deleted while it runs.
    QPointer<TCellEditorForm> self(this);
    runningEditors() << self;
    show();
    QEventLoop loop;
    // The editor may already be finished during show(), when there is no loop yet for done() to
    // stop; waiting would then have nothing to end it.
    if (!m_finished && isVisible()) {
        m_loop = &loop;
        loop.exec(QEventLoop::DialogExec);
    }
    // Nothing of the form may be touched once it is gone, m_loop included.
    if (!self) return Rejected;
    m_loop = nullptr;
    runningEditors().removeAll(self);
    // Clears entries left by editors that were destroyed during their run.
    runningEditors().removeAll(nullptr);
    m_input = nullptr;
    // Deleted at once and not left to the parent, as its filter covers the whole application and
    // must not outlast the run.
    delete input;
    // The loop can end with the form still on screen, for instance when the application quits.
    if (isVisible()) hide();
    return result();
}

void TCellEditorForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The control that takes typing (not the box around a line and its button).
    TypingTarget(ValueControl())->setFocus();
    activateWindow();
    // After the dialog has given the focus (which may select the whole text),
    // unless a key has come in before.
    QMetaObject::invokeMethod(this, [this] { SelectOnce(); }, Qt::QueuedConnection);
}

// Reached from the queued call after showing and from the first key sent in by TCellEditorInput;
// whichever comes first makes the selection, and the other does nothing.
void TCellEditorForm::SelectOnce()
{
    if (m_selected) return;
    m_selected = true;
    Selecting();
}

// Fixes the form to the area its own controls cover. Hidden ones are left out, tested by
// isHidden() because before the first show no control is visible yet. QRect::right() is the last
// pixel inside, hence the + 1: a control 160 wide at 0 has right() = 159.
void TCellEditorForm::FitToContents()
{
    QRect r;
    for (QObject* o : children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow() && !static_cast<QWidget*>(o)->isHidden())
            r |= static_cast<QWidget*>(o)->geometry();
    setFixedSize(r.right() + 1, r.bottom() + 1);
}

void TCellEditorForm::SetCoord(QWidget* Control, const QRect& Rect, bool KeepMinWidth, bool Resize)
{
    // Without a control, Rect is taken as screen coordinates already.
    move(Control ? Control->mapToGlobal(Rect.topLeft()) : Rect.topLeft());
    if (!Resize)
        return;
    QWidget* c = ValueControl();
    // Keeps a wide editor usable over a narrow cell: a control 160 wide over a 60-wide cell stays
    // 160, while one of 40 grows to 60.
    const int w = KeepMinWidth ? qMax(Rect.width(), c->width()) : Rect.width();
    const int h = KeepHeight() ? c->height() : Rect.height();
    c->setGeometry(0, 0, w, h);
    // Controls that depend on the main one are placed first, as FitToContents measures them all.
    Resized();
    FitToContents();
}

bool TCellEditorForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // However it was hidden, the editor's run ends.
    if (Watched == this && Event->type() == QEvent::Hide && m_loop) m_loop->exit();
    if (Event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Watched, Event);
    auto* k = static_cast<QKeyEvent*>(Event);
    const bool modified = k->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    const int vk = vkOf(k->key());
    // An arrow accepts the value and stays in LastKey, from which SendLastKeyToGrid can repeat it
    // to the grid. With a modifier it goes on to ModifiedKey instead.
    if ((vk == VK_UP || vk == VK_DOWN) && !modified) {
        LastKey = vk;
        done(Accepted);
        return true;
    }
    // The particular editor has first say on modified keys; what it does not claim goes on, so
    // Shift+Enter still closes.
    if (modified && ModifiedKey(k->key(), k->modifiers()))
        return true;
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
        LastKey = vk;
        done(vk == VK_RETURN ? Accepted : Rejected);
        return true;
    }
    if (!k->text().isEmpty())
        LastKey = k->text().at(0).unicode();
    return false;
}

void TCellEditorForm::done(int r)
{
    // The result follows the last key, whatever closed the window.
    Q_UNUSED(r);
    // Tells exec() that the run is over even when it has not entered its loop yet.
    m_finished = true;
    QDialog::done(LastKey == VK_RETURN || LastKey == VK_UP || LastKey == VK_DOWN ? Accepted : Rejected);
    if (m_loop) m_loop->exit();
}

TGetValStringForm::TGetValStringForm(QWidget* Parent) : TCellEditorForm(Parent)
{
    FBox = new QWidget(this);
    auto* lay = new QHBoxLayout(FBox);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    Edit = new QLineEdit(FBox);
    Edit->setObjectName(QStringLiteral("Edit"));
    EditButton = new QToolButton(FBox);
    EditButton->setText(QStringLiteral("..."));
    EditButton->setToolTip(QStringLiteral("(Ctrl + Стрелка вниз)"));
    // A click on the button leaves the cursor in the line, and TypingTarget passes over the
    // button.
    EditButton->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(Edit);
    lay->addWidget(EditButton);
    EditButton->hide();
    // Measured after the button is hidden, so the box starts with the size of the line alone.
    FBox->resize(FBox->sizeHint());
    FitToContents();
    connect(EditButton, &QToolButton::clicked, this, [this] {
        if (OnButtonClick)
            OnButtonClick();
    });
}

bool TGetValStringForm::ButtonVisible() const
{
    // Asks for the setting and not for what is on screen: isVisible() would be false for as long
    // as the form itself is not shown.
    return !EditButton->isHidden();
}

void TGetValStringForm::SetButtonVisible(bool Value)
{
    EditButton->setVisible(Value);
}

bool TGetValStringForm::ModifiedKey(int Key, Qt::KeyboardModifiers Mods)
{
    if (Key == Qt::Key_Down && (Mods & Qt::ControlModifier)) {
        // The key counts as handled even without a button, so it does not reach the line.
        if (ButtonVisible())
            EditButton->click();
        return true;
    }
    return false;
}

void TGetValStringForm::Selecting()
{
    // Selected text is replaced by the first character typed; otherwise typing goes on at the end
    // of the value.
    if (SelText)
        Edit->selectAll();
    else {
        Edit->deselect();
        Edit->end(false);
    }
}

TGetVal1Form::TGetVal1Form(QWidget* Parent) : TCellEditorForm(Parent)
{
    EditValue = new TznNumberEdit(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->SetDecimalPlaces(4);
    // With these two switches 2.5 is shown as "2.5" and not "2.5000", and 0 as an empty field
    // ready for typing.
    EditValue->DropTrailingZeros = true;
    EditValue->ZeroEmpty = true;
    EditValue->resize(EditValue->sizeHint());
    FitToContents();
}

void TGetVal1Form::Selecting()
{
    if (SelText)
        EditValue->selectAll();
    else {
        EditValue->deselect();
        EditValue->end(false);
    }
}

TGetValCheckForm::TGetValCheckForm(QWidget* Parent) : TCellEditorForm(Parent)
{
    Panel = new QWidget(this);
    Panel->setAutoFillBackground(true);
    EditValue = new QCheckBox(Panel);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->resize(EditValue->sizeHint());
    // Leaves two pixels around the check box once Resized has centred it.
    Panel->resize(EditValue->size() + QSize(4, 4));
    Resized();
    FitToContents();
}

void TGetValCheckForm::Resized()
{
    // Centres the box again whenever the panel takes a cell's size: a 16 x 16 box in a 100 x 20
    // panel goes to (42, 2).
    EditValue->move((Panel->width() - EditValue->width()) / 2, (Panel->height() - EditValue->height()) / 2);
}

TGetValDateForm::TGetValDateForm(QWidget* Parent) : TCellEditorForm(Parent)
{
    EditValue = dateEdit(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->setToolTip(QStringLiteral("Ctrl+Стрелка ВНИЗ - вызов календарика"));
    EditValue->resize(EditValue->sizeHint());
    FitToContents();
}

bool TGetValDateForm::ModifiedKey(int Key, Qt::KeyboardModifiers Mods)
{
    if (Key == Qt::Key_Down && (Mods & Qt::ControlModifier)) {
        EditValue->ShowCalendar();
        return true;
    }
    return false;
}

void TGetValDateForm::Selecting()
{
    // Starts at the first part of the date, so that a whole date can be typed from its beginning.
    EditValue->setCurrentSectionIndex(0);
}

TGetValForm::TGetValForm(QWidget* Parent) : TCellEditorForm(Parent)
{
    EditValue = new TznNumberEdit(this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    EditValue->SetDecimalPlaces(4);
    EditValue->DropTrailingZeros = true;
    EditValue->Calculator = true;
    EditValue->setToolTip(QStringLiteral(" Вызов калькулятора - CTRL+Стрелка ВНИЗ"));
    EditValue->resize(160, EditValue->sizeHint().height());
    EditRovn = new QComboBox(this);
    EditRovn->setObjectName(QStringLiteral("EditRovn"));
    EditRovn->addItems(RoundingMoneyCaptions());
    EditRovn->setCurrentIndex(0);
    EditRovnUp = new QCheckBox(QStringLiteral("Округлять вверх"), this);
    EditRovnUp->setObjectName(QStringLiteral("EditRovnUp"));
    EditRovnUp->setChecked(false);
    EditRovn->resize(EditRovn->sizeHint());
    EditRovnUp->resize(EditRovnUp->sizeHint());
    // The rounding controls have to be placed under the number before FitToContents measures the
    // form.
    Resized();
    FitToContents();
}

// Stacks the list and the check box under the number, one pixel apart and as wide as it: with both
// upper controls 24 high they stand at 0, 25 and 50.
void TGetValForm::Resized()
{
    const int w = EditValue->width();
    EditRovn->setGeometry(EditValue->x(), EditValue->y() + EditValue->height() + 1, w, EditRovn->height());
    EditRovnUp->setGeometry(EditRovn->x(), EditRovn->y() + EditRovn->height() + 1, w, EditRovnUp->height());
}

// Called only with a modifier held: Left and Right then step through the rounding list, stopping
// at its ends, and do not move the cursor in the number. Ctrl+Down is not claimed, so it reaches
// the number field and opens its calculator.
bool TGetValForm::ModifiedKey(int Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Left) {
        if (EditRovn->currentIndex() > 0)
            EditRovn->setCurrentIndex(EditRovn->currentIndex() - 1);
        return true;
    }
    if (Key == Qt::Key_Right) {
        if (EditRovn->currentIndex() < EditRovn->count() - 1)
            EditRovn->setCurrentIndex(EditRovn->currentIndex() + 1);
        return true;
    }
    return false;
}

void TGetValForm::Selecting()
{
    // Nothing stays selected, so typing changes the present value and does not replace it. A
    // cursor standing at the very start is moved behind the first character.
    EditValue->deselect();
    if (EditValue->cursorPosition() == 0 && !EditValue->text().isEmpty())
        EditValue->setCursorPosition(1);
}
