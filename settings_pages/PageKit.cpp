/*
 * Builds settings pages from row descriptions and moves values between their controls and two
 * stores, the local application ini and the shared one reached through the data module. Adding a
 * row creates its control and queues a step; custom load and save functions join the same queue.
 * Load and Save walk that queue in the order it was built, so a step can rely on the rows before
 * it. Reading and writing go through the row's setting, which holds either a property name or its
 * own pair of accessor functions. A failing row either ends the whole pass or, if it has an alert
 * text, is reported while the pass goes on.
 */
#include "settings_pages/PageKit.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/DateTime.h"
#include "core/gui/IniControls.h"
#include "datamodule/DataModule.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

// Prefers the program's own message when the error is an Exception; for other standard exceptions
// what() is decoded as UTF-8.
QString KitErrorText(const std::exception& e) {
    if (auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message();
    return QString::fromUtf8(e.what());
}

namespace {

// Throws on an unknown name instead of returning null, so callers can use the reference without a
// test.
const TSettingDef& CatalogueDef(TSettingStore Store, const QString& Prop) {
    const TSettingDef* def = FindSetting(Store, Prop);
    if (!def) throw Exception(QStringLiteral("Неизвестная настройка: ") + Prop);
    return *def;
}

TKitSetting PropSetting(TSettingStore Store, const char* Prop) {
    TKitSetting s;
    s.Store = Store;
    s.Prop = QString::fromLatin1(Prop);
    const TSettingDef& def = CatalogueDef(Store, s.Prop);  // an unknown name fails at once
    s.Keys << def.SectionName() + u'/' + def.KeyName();
    return s;
}

// Custom accessors win over the property name; without them the store picks the ini object. A
// shared read throws when there is no database connection.
Variant ReadSetting(const TKitSetting& S) {
    if (S.Read) return S.Read();
    if (S.Store == TSettingStore::Local) return AppIniFile()->GetProperty(S.Prop);
    return PagesSharedIni().GetProperty(S.Prop);
}

void WriteSetting(const TKitSetting& S, const Variant& V) {
    if (S.Write) return S.Write(V);
    if (S.Store == TSettingStore::Local) return AppIniFile()->SetProperty(S.Prop, V);
    PagesSharedIni().SetProperty(S.Prop, V);
}

// The edit's integer; an edit beyond 32 bits ends the save.
int EditInt(const TKitRow& R, const QString& Text, bool* Empty = nullptr) {
    const QString t = Text.trimmed();
    // Set before the early return, so the caller can tell an empty edit from a typed 0, both of
    // which return 0.
    if (Empty) *Empty = t.isEmpty();
    if (t.isEmpty()) return 0;
    bool ok = false;
    // Parsed as 64 bits so that the range test happens before narrowing: 3000000000 parses here
    // but exceeds 2147483647 and is refused instead of wrapping.
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw Exception(QStringLiteral("\"%1\": значение \"%2\" не является целым числом допустимого диапазона (%3..%4)")
                            .arg(R.Caption.trimmed(), t)
                            .arg(std::numeric_limits<int>::min())
                            .arg(std::numeric_limits<int>::max()));
    return int(v);
}
}  // namespace

TKitSetting LocalProp(const char* Prop) { return PropSetting(TSettingStore::Local, Prop); }
TKitSetting SharedProp(const char* Prop) { return PropSetting(TSettingStore::Shared, Prop); }

// The shared ini is looked up inside the wrappers, at each read or write, so a row can be
// described before a connection exists. Both functions must be callable: the wrappers are set
// regardless and call them unchecked.
TKitSetting SharedAt(std::function<Variant(TMyDBIniFile&)> Read, std::function<void(TMyDBIniFile&, const Variant&)> Write,
                     QStringList Keys) {
    TKitSetting s;
    s.Store = TSettingStore::Shared;
    s.Read = [Read] { return Read(PagesSharedIni()); };
    s.Write = [Write](const Variant& V) { Write(PagesSharedIni(), V); };
    s.Keys = std::move(Keys);
    return s;
}

TKitSetting LocalAt(std::function<Variant(TAppIniFile&)> Read, std::function<void(TAppIniFile&, const Variant&)> Write,
                    QStringList Keys) {
    TKitSetting s;
    s.Store = TSettingStore::Local;
    s.Read = [Read] { return Read(*AppIniFile()); };
    s.Write = [Write](const Variant& V) { Write(*AppIniFile(), V); };
    s.Keys = std::move(Keys);
    return s;
}

TKitRow Row(TKitKind Kind, const QString& Name, const QString& Caption, TKitSetting Setting) {
    TKitRow r;
    r.Kind = Kind;
    r.Name = Name;
    r.Caption = Caption;
    r.Setting = std::move(Setting);
    return r;
}

// Written as title and mask pairs joined by bars, the form the file row's pick button splits and
// converts for Qt.
QString CashScriptFileFilter() {
    return QStringLiteral("Pascal Script (*.pas)|*.PAS|C++, C Script (*.C;*.CPP)|*.C;*.CPP|"
                          "Basic Script (*.BAS; *.B; *.VB; *.VBB)|*.BAS; *.B; *.VB; *.VBB|"
                          "Java Script (*.J;*.JV;*.JS)|*.J;*.JV;*.JS|Все файлы (*.*)|*.*");
}

// The position is the department number, with 0 for "not specified", so a Combo row using this
// list stores 7 for the seventh department.
QStringList DepartmentItems() {
    QStringList items{QStringLiteral("Отдел не указан")};
    for (int i = 1; i <= 20; ++i) items << QStringLiteral("%1 отдел").arg(i);
    return items;
}

// The single gate to the shared store: it throws if the data module or its ini is absent, so the
// returned reference is backed by a non-null pointer.
TMyDBIniFile& PagesSharedIni() {
    TDM* dm = DM();
    if (!dm || !dm->Ini()) throw Exception(QStringLiteral("Нет соединения с базой данных: общие настройки недоступны"));
    return *dm->Ini();
}

// Shows only the time of day: the whole days are dropped, so 0.75 and 45000.75 both give "18:00".
// Taking the floor keeps the fraction non-negative for negative input too. Infinity and NaN throw,
// as they have no time of day.
QString KitTimeText(double Time) {
    if (!std::isfinite(Time)) throw Exception(QStringLiteral("Неправильное значение времени"));
    double frac = Time - std::floor(Time);
    // Rounding can reach the full day: 0.9999 gives 1439.856, hence 1440, and the remainder turns
    // it into 00:00 rather than 24:00.
    int minutes = int(std::lround(frac * 1440.0)) % 1440;
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The inverse of KitTimeText, to the minute: "7:30" is 450 minutes, or 0.3125 of a day. Blank text
// or a lone colon counts as midnight; other text that is no time throws.
double KitTimeValue(const QString& Text) {
    const QString t = Text.trimmed();
    if (t.isEmpty() || t == QStringLiteral(":")) return 0;
    QTime time = QTime::fromString(t, QStringLiteral("h:mm"));
    if (!time.isValid()) time = QTime::fromString(t, QStringLiteral("hh:mm"));
    if (!time.isValid()) throw Exception(QStringLiteral("\"%1\" не является правильным временем").arg(t));
    return (time.hour() * 60 + time.minute()) / 1440.0;
}

// The page's content lives in a column inside a scroll area, so a long page scrolls instead of
// forcing the window to grow. Rows, headings and foreign widgets all go to m_column, not to the
// outer layout.
TKitPage::TKitPage(QWidget* AOwner) : TParamsFrame(AOwner) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    m_column = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
}

// An underlined caption marks a setting kept in the shared store.
QLabel* TKitPage::MakeLabel(const QString& Caption, bool Shared) {
    auto* l = new QLabel(Caption);
    if (Shared) {
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
    }
    return l;
}

QLabel* TKitPage::AddHeading(const QString& Text) {
    auto* l = new QLabel(Text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    m_column->addWidget(l);
    return l;
}

void TKitPage::AddWidget(QWidget* W) { m_column->addWidget(W); }

// The index -1 marks a step without a row. Its place in the queue is fixed by when this is called
// relative to Add and Make, and either function may be empty.
void TKitPage::AddStep(std::function<void()> Load, std::function<void()> Save) {
    m_steps.push_back(Step{-1, std::move(Load), std::move(Save)});
}

// Creates and registers the control but does not put it on the page; the caller must place the
// returned widget. For File and Folder that widget is a box holding the edit and its button, while
// the registered control is the edit itself. The kind chosen here fixes the control's class, which
// loadRow and saveRow cast to unchecked, so a new kind has to be matched in all three.
QWidget* TKitPage::Make(const TKitRow& R) {
    const bool shared = R.Setting.Store == TSettingStore::Shared;
    QWidget* control = nullptr;
    QWidget* placed = nullptr;
    switch (R.Kind) {
    case TKitKind::Check: {
        auto* c = new QCheckBox(R.Caption);
        // A check box carries its own caption and gets no label from Add, so the shared-store
        // underline is applied here.
        if (shared) {
            QFont f = c->font();
            f.setUnderline(true);
            c->setFont(f);
        }
        control = c;
        break;
    }
    case TKitKind::Spin: {
        auto* s = new QSpinBox;
        // The spin box clamps what it is given: with a range of 1..10 a stored 50 loads as 10, and
        // the next save writes 10.
        s->setRange(int(R.Min), int(R.Max));
        control = s;
        break;
    }
    case TKitKind::FloatSpin: {
        auto* s = new QDoubleSpinBox;
        s->setRange(R.Min, R.Max);
        s->setDecimals(R.Decimals);
        control = s;
        break;
    }
    case TKitKind::Combo: {
        auto* c = new QComboBox;
        c->addItems(R.Items);
        control = c;
        break;
    }
    case TKitKind::Memo: {
        auto* m = new QPlainTextEdit;
        m->setMaximumHeight(80);
        control = m;
        break;
    }
    case TKitKind::Color:
        control = new TColorBox;
        break;
    case TKitKind::Date: {
        auto* d = new QDateEdit;
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setMinimumDate(DateTimeToQDate(0));  // the day "no date" stands for, shown empty
        // A single space, because Qt treats an empty special text as none and would show the
        // minimum date itself.
        d->setSpecialValueText(QStringLiteral(" "));
        control = d;
        break;
    }
    case TKitKind::RefId: {
        auto* e = new TznComboEdit;
        if (R.Element) InitComboEdit(e, R.Element, R.ElementFilter);
        control = e;
        break;
    }
    case TKitKind::File:
    case TKitKind::Folder: {
        auto* e = new QLineEdit;
        e->setObjectName(R.Name);
        auto* box = new QWidget;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(e, 1);
        auto* pick = new QToolButton;
        pick->setText(QStringLiteral("..."));
        h->addWidget(pick);
        // Copied because the click handler runs long after this call, when the row passed by
        // reference may be gone.
        const QString filter = R.FileFilter;
        const bool folder = R.Kind == TKitKind::Folder;
        QObject::connect(pick, &QToolButton::clicked, e, [e, filter, folder] {
            if (folder) {
                const QString d = QFileDialog::getExistingDirectory(e, QString(), e->text());
                // A cancelled dialog returns an empty path and leaves the edit as it was. A chosen
                // folder ends with a separator: on Windows C:/Data becomes C:\Data\.
                if (!d.isEmpty()) e->setText(QDir::toNativeSeparators(d) + QDir::separator());
                return;
            }
            // "Title|mask|Title|mask" as the program writes filters -> Qt's form.
            QStringList parts = filter.split(u'|');
            QStringList qt;
            // "Text|*.TXT;*.LOG" becomes "Text (*.TXT *.LOG)". A last title without a mask is
            // skipped, and an empty filter gives an empty list.
            for (int i = 0; i + 1 < parts.size(); i += 2) qt << parts[i] + QStringLiteral(" (") + parts[i + 1].replace(u';', u' ') + u')';
            const QString f = QFileDialog::getOpenFileName(e, QString(), e->text(), qt.join(QStringLiteral(";;")));
            if (!f.isEmpty()) e->setText(f);
        });
        control = e;
        placed = box;
        break;
    }
    default: {
        auto* e = new QLineEdit;
        if (R.Kind == TKitKind::Password) e->setEchoMode(QLineEdit::Password);
        // Limits typing to digits but allows an empty edit. The value is still loaded and saved as
        // text, so leading zeros survive.
        if (R.Kind == TKitKind::Digits)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        if (R.Kind == TKitKind::Time) {
            e->setMaxLength(5);
            e->setMaximumWidth(60);
        }
        control = e;
        break;
    }
    }
    control->setObjectName(R.Name);
    if (!R.Hint.isEmpty()) control->setToolTip(R.Hint);
    if (R.Disabled || R.Obsolete) control->setEnabled(false);
    if (R.Obsolete) {
        QFont f = control->font();
        f.setStrikeOut(true);
        control->setFont(f);
    }
    // Rows and controls are parallel vectors sharing one index, and the step stores that index.
    // All three must be appended together, or load and save would pair a row with another row's
    // control.
    m_rows.push_back(R);
    m_controls.push_back(control);
    m_steps.push_back(Step{int(m_rows.size() - 1), {}, {}});
    return placed ? placed : control;
}

// Makes the control and places it in the column, with a label unless it is a check box or has no
// caption. The result is the placed widget, which for File and Folder is the box; use Control to
// reach the edit.
QWidget* TKitPage::Add(const TKitRow& R) {
    QWidget* w = Make(R);
    if (R.Kind == TKitKind::Check || R.Caption.isEmpty()) {
        m_column->addWidget(w);
        return w;
    }
    auto* line = new QHBoxLayout;
    QLabel* l = MakeLabel(R.Caption, R.Setting.Store == TSettingStore::Shared);
    if (R.Obsolete) {
        QFont f = l->font();
        f.setStrikeOut(true);
        l->setFont(f);
        l->setEnabled(false);
    }
    // Make has just appended the control, so the last one belongs to this row. The placed widget
    // would not do for File and Folder, where it is the surrounding box.
    l->setBuddy(m_controls.back());
    // These kinds get the full page width with the label above; the rest share one line with their
    // label.
    if (R.Kind == TKitKind::Memo || R.Kind == TKitKind::File || R.Kind == TKitKind::Folder || R.Kind == TKitKind::Text || R.Kind == TKitKind::Password ||
        R.Kind == TKitKind::RefId) {
        auto* v = new QVBoxLayout;
        v->addWidget(l);
        v->addWidget(w);
        m_column->addLayout(v);
    } else {
        line->addWidget(l);
        line->addWidget(w);
        line->addStretch();
        m_column->addLayout(line);
    }
    return w;
}

// Rows are searched first, and the first match wins if a name repeats. The fallback finds widgets
// that were placed without a row; the result is null when nothing has the name.
QWidget* TKitPage::Control(const QString& Name) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Name == Name) return m_controls[i];
    return findChild<QWidget*>(Name);
}

const std::vector<TKitRow>& TKitPage::Rows() const { return m_rows; }

void TKitPage::loadRow(size_t I) {
    const TKitRow& r = m_rows[I];
    // Such rows keep the control's initial state, and saveRow skips them by the same test, so that
    // state is not written over a stored value.
    if (r.Disabled || r.Obsolete || !r.Setting.IsSet()) return;
    QWidget* c = m_controls[I];
    const Variant v = ReadSetting(r.Setting);
    switch (r.Kind) {
    case TKitKind::Check: static_cast<QCheckBox*>(c)->setChecked(SettingAsBool(v)); break;
    case TKitKind::Spin: static_cast<QSpinBox*>(c)->setValue(SettingAsInt(v)); break;
    case TKitKind::FloatSpin: static_cast<QDoubleSpinBox*>(c)->setValue(SettingAsFloat(v)); break;
    case TKitKind::Combo: {
        auto* box = static_cast<QComboBox*>(c);
        // A flag is the list of "off" and "on" (true is no -1 here).
        const int i = v.Type() == VarType::Boolean ? int(SettingAsBool(v)) : SettingAsInt(v);
        // An index outside the list selects nothing: with 3 items a stored 5 shows a blank box,
        // which saveRow then turns into item 0.
        box->setCurrentIndex(i >= 0 && i < box->count() ? i : -1);
        break;
    }
    case TKitKind::Memo: {
        QString t = SettingAsStr(v);
        // The store keeps CRLF line ends while the editor works with a bare LF; saveRow makes the
        // opposite change.
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        static_cast<QPlainTextEdit*>(c)->setPlainText(t);
        break;
    }
    case TKitKind::Color: static_cast<TColorBox*>(c)->SetSelected(SettingAsColor(v)); break;
    case TKitKind::RefId: {
        auto* e = static_cast<TznComboEdit*>(c);
        // Zero stands for "no reference" and is shown as an empty edit.
        const int64_t id = SettingAsInt64(v);
        if (TznRefElement* el = GetElement(e)) {
            // The identifier goes in first, since the visible text is refreshed afterwards from
            // the element.
            el->SetID(id ? QString::number(id) : QString());
            UpdateComboEditText(e);
        } else {
            e->setText(id ? QString::number(id) : QString());
        }
        break;
    }
    case TKitKind::Int: static_cast<QLineEdit*>(c)->setText(QString::number(SettingAsInt64(v))); break;
    case TKitKind::IntOrEmpty: {
        auto* e = static_cast<QLineEdit*>(c);
        const int64_t n = SettingAsInt64(v);
        e->setText(QString::number(n));
        // With a flag setting the flag alone decides, so a stored 0 can show as "0". Without one,
        // 0 itself means empty.
        if (r.Flag.IsSet() ? !SettingAsBool(ReadSetting(r.Flag)) : n == 0) e->clear();
        break;
    }
    case TKitKind::Date: {
        auto* d = static_cast<QDateEdit*>(c);
        const double t = SettingAsFloat(v);
        // Values below 1, such as 0 or a bare time like 0.5, count as no date and select the
        // minimum, which displays blank.
        d->setDate(t >= 1 ? DateTimeToQDate(t) : d->minimumDate());
        break;
    }
    case TKitKind::Float: static_cast<QLineEdit*>(c)->setText(znFloatToStr(SettingAsFloat(v))); break;
    case TKitKind::Time: static_cast<QLineEdit*>(c)->setText(KitTimeText(SettingAsFloat(v))); break;
    default: static_cast<QLineEdit*>(c)->setText(SettingAsStr(v)); break;
    }
}

// Writes one control's value to its setting at once. Bad input throws before that row is written,
// but rows saved earlier in the pass have already been handed to their stores.
void TKitPage::saveRow(size_t I) {
    const TKitRow& r = m_rows[I];
    if (r.Disabled || r.Obsolete || !r.Setting.IsSet()) return;
    QWidget* c = m_controls[I];
    switch (r.Kind) {
    case TKitKind::Check: WriteSetting(r.Setting, Variant(static_cast<QCheckBox*>(c)->isChecked())); break;
    case TKitKind::Spin: WriteSetting(r.Setting, Variant(static_cast<QSpinBox*>(c)->value())); break;
    case TKitKind::FloatSpin: WriteSetting(r.Setting, Variant(static_cast<QDoubleSpinBox*>(c)->value())); break;
    case TKitKind::Combo: {
        auto* box = static_cast<QComboBox*>(c);
        // The blank selection is moved to the first item so that the page shows what is being
        // saved. An empty list stays at -1 and is written as 0.
        if (box->currentIndex() < 0 && box->count() > 0) box->setCurrentIndex(0);
        WriteSetting(r.Setting, Variant(std::max(0, box->currentIndex())));
        break;
    }
    case TKitKind::Memo: {
        QString t = static_cast<QPlainTextEdit*>(c)->toPlainText();
        t.replace(u'\n', QStringLiteral("\r\n"));
        WriteSetting(r.Setting, Variant(t));
        break;
    }
    case TKitKind::Color: WriteSetting(r.Setting, Variant(int(static_cast<TColorBox*>(c)->Selected()))); break;
    case TKitKind::RefId: {
        auto* e = static_cast<TznComboEdit*>(c);
        TznRefElement* el = GetElement(e);
        bool ok = false;
        // The element's identifier is preferred over the visible text. Anything that does not
        // parse as a number, including an empty string, is saved as 0.
        const int64_t id = (el ? el->ID() : e->text()).trimmed().toLongLong(&ok);
        WriteSetting(r.Setting, Variant(qint64(ok ? id : 0)));
        break;
    }
    case TKitKind::Int:
        WriteSetting(r.Setting, Variant(EditInt(r, static_cast<QLineEdit*>(c)->text())));
        break;
    case TKitKind::IntOrEmpty: {
        bool empty = false;
        // Parsed before either write, so a bad number leaves both the value and its flag
        // unchanged. An empty edit stores 0 with the flag off, while a typed 0 stores 0 with the
        // flag on.
        const int v = EditInt(r, static_cast<QLineEdit*>(c)->text(), &empty);
        WriteSetting(r.Setting, Variant(v));
        if (r.Flag.IsSet()) WriteSetting(r.Flag, Variant(!empty));
        break;
    }
    case TKitKind::Float: {
        const QString t = static_cast<QLineEdit*>(c)->text().trimmed();
        // NaN serves as the mark of failed parsing, because a default such as 0 could not be told
        // from a typed 0. An empty edit is not an error and is saved as 0.
        const double v = StrToFloatProtected(t, std::numeric_limits<double>::quiet_NaN());
        if (!t.isEmpty() && std::isnan(v))
            throw Exception(QStringLiteral("\"%1\": значение \"%2\" не является числом").arg(r.Caption.trimmed(), t));
        WriteSetting(r.Setting, Variant(t.isEmpty() ? 0.0 : v));
        break;
    }
    case TKitKind::Time: WriteSetting(r.Setting, Variant(KitTimeValue(static_cast<QLineEdit*>(c)->text()))); break;
    case TKitKind::Date: {
        auto* d = static_cast<QDateEdit*>(c);
        // The minimum date is the blank state, so it goes back to the store as 0 and loads blank
        // again.
        WriteSetting(r.Setting, Variant(d->date() <= d->minimumDate() ? 0.0 : double(QDateToDateTime(d->date()))));
        break;
    }
    case TKitKind::Text: WriteSetting(r.Setting, Variant(static_cast<QLineEdit*>(c)->text())); break;
    default: WriteSetting(r.Setting, Variant(static_cast<QLineEdit*>(c)->text())); break;
    }
}

namespace {
// One switch shared by every page in the process; Load is what consults it.
bool g_readNoStores = false;
}  // namespace

void TKitPage::SetReadNoStores(bool On) { g_readNoStores = On; }

// Fills the controls and closes the column with a stretch that keeps the rows at the top. Call it
// once the page is built, since widgets added later would land below the stretch.
void TKitPage::Load() {
    if (g_readNoStores) {
        m_column->addStretch();
        return;
    }
    // A step's function must not add rows or steps: that could reallocate the vector while this
    // loop is walking it.
    for (const Step& s : m_steps) {
        if (s.Row < 0) {
            if (s.Load) s.Load();
            continue;
        }
        const TKitRow& r = m_rows[size_t(s.Row)];
        if (r.LoadAlert.isEmpty()) {
            loadRow(size_t(s.Row));
            continue;
        }
        // With an alert text the failure is shown as a hint and the next step still runs. Without
        // one, or in a custom step, the exception leaves Load before the stretch is added.
        try {
            loadRow(size_t(s.Row));
        } catch (const std::exception& e) {
            CreateHintE(KitErrorText(e), r.LoadAlert);
        }
    }
    m_column->addStretch();
}

// Runs the steps in the same order as Load. There is no rollback here: when a row without an alert
// text throws, the steps before it have taken effect and those after it do not run.
void TKitPage::Save() {
    for (const Step& s : m_steps) {
        if (s.Row < 0) {
            if (s.Save) s.Save();
            continue;
        }
        const TKitRow& r = m_rows[size_t(s.Row)];
        if (r.SaveAlert.isEmpty()) {
            saveRow(size_t(s.Row));
            continue;
        }
        try {
            saveRow(size_t(s.Row));
        } catch (const std::exception& e) {
            CreateHintE(KitErrorText(e), r.SaveAlert);
        }
    }
}
