/*
 * Shows extra fields, defined as rows of a database table, as tool bars of a main window, and
 * moves values in and out of their editors. CreateAdvInfoToolBars reads the enabled rows, reuses
 * or builds a bar for each that applies, stamps it with a generation number and then drops the
 * bars left with an older one. The value functions find a bar by its ID, take the editor from its
 * panel and choose the conversion by the editor's class. The bars hold the state themselves. Other
 * functions load the definitions into records and format stored values for display.
 */
#include "docs_common/AdvInfo.h"

#include "core/Variant.h"

#include "core/ClientDataSet.h"
#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Parsers.h"
#include "core/gui/Prompts.h"
#include "datamodule/DataModule.h"
#include "docs_common/EmptyDateEdit.h"
#include "db/znUIB.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStyle>
#include <cmath>
#include <memory>

namespace {

const QString kBarPrefix = QStringLiteral("advToolbar__AdvInfo__");

// The number edit of a bar: like the program's number field, but an empty
// text stays empty (no value) instead of becoming 0 when the focus leaves.
class TAdvNumberEdit : public TznNumberEdit {
public:
    explicit TAdvNumberEdit(QWidget* Parent) : TznNumberEdit(Parent)
    {
        // Up to ten decimals can be entered, while dropped trailing zeros keep a value such as 2.5
        // from being padded.
        SetDecimalPlaces(10);
        DropTrailingZeros = true;
        ZeroEmpty = false;
    }

protected:
    void focusOutEvent(QFocusEvent* e) override
    {
        // A blank text skips the number field's own handler and goes straight to QLineEdit, which
        // still does the usual focus work. GetAdvInfoValue relies on this to tell no value from 0.
        if (text().trimmed().isEmpty())
            QLineEdit::focusOutEvent(e);
        else
            TznNumberEdit::focusOutEvent(e);
    }
};

TEmptyDateEdit* asDate(QWidget* w) { return qobject_cast<TEmptyDateEdit*>(w); }

// Tries the text as date with time and then as a date alone. 0 stands both for unreadable text and
// for no date, which the date editor shows as empty.
TDateTime readDateLeniently(const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.isEmpty()) return 0;
    TDateTime d = StrToDateTimeProtected(t, 0);
    if (d == 0) d = StrToDateProtected(t, 0);
    return d;
}

// A missing column and a NULL give the same empty result, so a definition table without an
// optional column can still be read. fieldInt does the same with 0.
QString fieldStr(TDataSet* ds, const char* name)
{
    TField* f = ds->FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}
int64_t fieldInt(TDataSet* ds, const char* name)
{
    TField* f = ds->FindField(QString::fromLatin1(name));
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

}  // namespace

TAdvInfoTypeID AdvInfoTypeFromInt(int Value)
{
    // A number outside the known range becomes a string field, so a row with an unknown type still
    // gets a usable editor.
    return Value >= aitString && Value <= aitDate ? TAdvInfoTypeID(Value) : aitString;
}

void ReadAdvInfoTypes(TDataSet* DataSet, bool OnlyEnabled, ArrAdvInfoTypes& Arr)
{
    Arr.clear();
    // A closed dataset is opened here and left open, and the loop leaves it standing at its end.
    if (!DataSet->Active()) DataSet->Open();
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
        TAdvInfoTypes t;
        t.ID = fieldInt(DataSet, "id");
        t.TypeID = AdvInfoTypeFromInt(int(fieldInt(DataSet, "typeid")));
        t.Name = fieldStr(DataSet, "name");
        t.DisplayFormat = fieldStr(DataSet, "format");
        t.IsEnabled = fieldInt(DataSet, "isenabled") != 0;
        t.color1 = int32_t(fieldInt(DataSet, "color1"));
        t.color1bg = int32_t(fieldInt(DataSet, "color1bg"));
        t.color2 = int32_t(fieldInt(DataSet, "color2"));
        t.color2bg = int32_t(fieldInt(DataSet, "color2bg"));
        // The filter wants exactly 1, like the SQL in CreateAdvInfoToolBars, while IsEnabled is
        // set for any value but 0. The loop header still moves on to the next row after continue.
        if (OnlyEnabled && fieldInt(DataSet, "isenabled") != 1) continue;
        Arr.push_back(t);
    }
}

// A table name cannot be passed as a query parameter and is joined into the SQL text, so it has to
// be a plain identifier and name an existing table. The checks run from cheap to costly: the
// pattern, the data module, then the database. Callers may use DM() without a test of their own
// once this has returned.
void CheckAdvInfoTableName(const QString& TableName)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]*$"));
    if (!plain.match(TableName).hasMatch() || !DM() || !UIBTableExists(DM()->UIBDB(), TableName))
        throw Exception(QStringLiteral("Таблица дополнительных полей не найдена: ") + TableName);
}

void LoadAdvInfoTypes(const QString& TableName, bool OnlyEnabled, ArrAdvInfoTypes& Arr)
{
    CheckAdvInfoTableName(TableName);
    TClientDataSet cds;
    DM()->Statements().ReadQuery(&cds, QStringLiteral("select * from ") + TableName);
    ReadAdvInfoTypes(&cds, OnlyEnabled, Arr);
}

// An empty list means no restriction. Otherwise whole parts are compared without regard to case or
// outer blanks: "10; 20,30" applies to code 20 but not to code 2. A list of separators alone is
// not empty and applies to nothing.
bool AdvInfoReasonApplies(const QString& ReasonList, const QString& Code)
{
    if (ReasonList.trimmed().isEmpty()) return true;
    static const QRegularExpression seps(QStringLiteral("[,;]"));
    const QStringList codes = ReasonList.split(seps);
    for (const QString& c : codes)
        if (!c.trimmed().isEmpty() && c.trimmed().compare(Code.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// ---- values --------------------------------------------------------------------

bool AdvInfoStrToBool(const QString& Text) { return StrToBoolProtected(Text); }

QString AdvInfoValueToStr(const Variant& Value)
{
    switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null: return QString();
    // Booleans are written as 1 and 0 rather than by ToString, so the text does not depend on how
    // Variant spells them.
    case VarType::Boolean: return Value.RawBool() ? QStringLiteral("1") : QStringLiteral("0");
    // The zero date means no date and is stored as empty text, in line with the date editor.
    case VarType::DateTime: return Value.RawDouble() == 0 ? QString() : Value.ToString();
    default: return Value.ToString();
    }
}

QString TAdvInfoHelperClass::FormatStored(const QString& Stored, const QString& DisplayFormat, TAdvInfoTypeID TypeID)
{
    if (DisplayFormat.isEmpty()) return Stored;
    switch (TypeID) {
    case aitBool: {
        // The format holds the text for true, then the one for false: "Yes;No" gives Yes for a
        // true value. If the second part is missing, false gives an empty text, because value()
        // tolerates an index out of range.
        const QStringList parts = DisplayFormat.split(QLatin1Char(';'));
        return AdvInfoStrToBool(Stored) ? parts.value(0) : parts.value(1);
    }
    // Text that cannot be read as a number is formatted as 0; the date case below does the same.
    case aitDouble: return FormatFloat(DisplayFormat, StrToFloatProtected(Stored, 0));
    case aitDate: return FormatDateTime(DisplayFormat, StrToDateTimeProtected(Stored, 0));
    default: return Stored;
    }
}

void TAdvInfoHelperClass::OnGetTextAdvField(TField& Sender, QString& Text, bool DisplayText,
                                            const QString& DisplayFormat, TAdvInfoTypeID TypeID)
{
    const QString stored = Sender.IsNull() ? QString() : Sender.Value().ToString();
    Text = FormatStored(stored, DisplayFormat, TypeID);
}

void TAdvInfoHelperClass::AttachToField(TField& Field, const QString& DisplayFormat, TAdvInfoTypeID TypeID)
{
    // Format and type are captured by value, since the handler runs long after this call has
    // returned. It replaces any handler the field had before.
    Field.OnGetText = [DisplayFormat, TypeID](TField& Sender, QString& Text, bool DisplayText) {
        OnGetTextAdvField(Sender, Text, DisplayText, DisplayFormat, TypeID);
    };
}

// ---- tool bars ----------------------------------------------------------------

TAdvInfoToolBar::TAdvInfoToolBar(QWidget* Parent) : QToolBar(Parent) {}

void TAdvInfoToolBar::SetPanel(QWidget* Panel)
{
    // Remembered because Editor() looks for the input widget among this panel's children, not
    // among those of the bar.
    m_panel = Panel;
    addWidget(Panel);
}

QWidget* TAdvInfoToolBar::Editor() const
{
    if (!m_panel) return nullptr;
    // Only direct children are examined, so the line edit that Qt keeps inside a date edit is not
    // taken for the editor. The caption label matches none of the three classes; a new kind of
    // editor must derive from one of them or be added here.
    for (QObject* c : m_panel->children()) {
        auto* w = qobject_cast<QWidget*>(c);
        if (!w) continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QDateEdit*>(w) || qobject_cast<QCheckBox*>(w)) return w;
    }
    return nullptr;
}

// The name is the key by which a later load finds the bar again: ID 7 gives
// advToolbar__AdvInfo__7.
QString AdvInfoToolBarName(int64_t TypeID) { return kBarPrefix + QString::number(TypeID); }

QList<TAdvInfoToolBar*> AdvInfoToolBars(QMainWindow* ControlBar)
{
    if (!ControlBar) return {};
    return ControlBar->findChildren<TAdvInfoToolBar*>(QString(), Qt::FindDirectChildrenOnly);
}

namespace {

TAdvInfoToolBar* makeBar(QMainWindow* ControlBar, const QString& Name, int64_t ID, int TypeID,
                         const QString& Caption, int BarHeight)
{
    auto* bar = new TAdvInfoToolBar(ControlBar);
    // CreateAdvInfoToolBars looks bars up by this name, and Qt's saveState and restoreState
    // identify tool bars by it as well.
    bar->setObjectName(Name);
    bar->ID = ID;
    bar->setWindowTitle(Caption);
    bar->setMovable(true);
    bar->setFloatable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    auto* panel = new QWidget(bar);
    panel->setAutoFillBackground(true);
    auto* lay = new QHBoxLayout(panel);
    lay->setContentsMargins(2, 0, 2, 0);
    lay->setSpacing(4);
    // Puts the caption before the editor. The check box does not use it, as it carries its own
    // caption. A BarHeight of 0 means there was no bar to measure, and no minimum is set.
    auto labelled = [&](QWidget* editor) {
        auto* label = new QLabel(Caption + QStringLiteral(": "), panel);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        if (BarHeight > 0) label->setMinimumHeight(BarHeight);
        lay->addWidget(label);
        lay->addWidget(editor);
    };
    switch (AdvInfoTypeFromInt(TypeID)) {
    case aitBool: {
        auto* cb = new QCheckBox(Caption, panel);
        if (BarHeight > 0) cb->setMinimumHeight(BarHeight);
        // Indicator, caption and 10 pixels to spare, so the caption is not cut off: 13 + 60 + 10
        // gives 83.
        cb->setMinimumWidth(cb->style()->pixelMetric(QStyle::PM_IndicatorWidth)
                            + cb->fontMetrics().horizontalAdvance(Caption) + 10);
        lay->addWidget(cb);
        break;
    }
    case aitDouble: {
        auto* e = new TAdvNumberEdit(panel);
        e->setFixedWidth(100);
        labelled(e);
        break;
    }
    case aitDate: labelled(new TEmptyDateEdit(panel)); break;
    default: {
        auto* e = new QLineEdit(panel);
        e->setFixedWidth(150);
        if (BarHeight > 0) e->setMinimumHeight(BarHeight);
        labelled(e);
        break;
    }
    }
    bar->SetPanel(panel);
    return bar;
}

}  // namespace

void CreateAdvInfoToolBars(QMainWindow* ControlBar, const QString& TableName, int64_t DocReasonID)
{
    if (!ControlBar) return;
    try {
        CheckAdvInfoTableName(TableName);
        TClientDataSet types;
        DM()->Statements().ReadQuery(&types, QStringLiteral("select * from ") + TableName
                                                 + QStringLiteral(" where isenabled = 1"));
        // The height of the window's first tool bar is the height of new bars.
        int barHeight = 0;
        // This list also holds bars made by earlier calls, so the loop passes over them to find
        // one of the window's own.
        const auto plainBars = ControlBar->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
        for (QToolBar* b : plainBars)
            if (!qobject_cast<TAdvInfoToolBar*>(b)) {
                barHeight = b->sizeHint().height();
                break;
            }
        const QList<TAdvInfoToolBar*> existing = AdvInfoToolBars(ControlBar);
        // After a completed load the bars share one tag, so the first one speaks for all. If it is
        // 3, bars that still apply get 4 and those left at 3 are dropped at the end.
        const int generation = existing.isEmpty() ? 1 : existing.first()->Tag + 1;
        bool reasonRead = false;
        QString reasonCode;
        // Bars from an earlier load already have their row, so a further break is not wanted.
        bool breakAdded = !existing.isEmpty();
        for (types.First(); !types.Eof(); types.Next()) {
            const int64_t id = fieldInt(&types, "id");
            const QString name = AdvInfoToolBarName(id);
            const QString reasons = fieldStr(&types, "doc_reasons");
            // Without a document reason each enabled row gets its bar, whatever its list says. The
            // reason code is read at most once, and only when a row with a list needs it.
            if (DocReasonID != 0 && !reasons.trimmed().isEmpty()) {
                if (!reasonRead) {
                    reasonCode = DM()->Statements()
                                     .QueryValue(QStringLiteral("select code from doc_reasons where id = :ID"),
                                                 {Variant(DocReasonID)})
                                     .ToString();
                    reasonRead = true;
                }
                // Skipping the row also leaves an existing bar with its old tag, which is how a
                // bar that no longer applies gets removed.
                if (!AdvInfoReasonApplies(reasons, reasonCode)) continue;
            }
            auto* bar = ControlBar->findChild<TAdvInfoToolBar*>(name, Qt::FindDirectChildrenOnly);
            // A bar that is already there is kept with the value entered in it; its caption and
            // editor stay as they were built.
            if (!bar) {
                bar = makeBar(ControlBar, name, id, int(fieldInt(&types, "typeid")), fieldStr(&types, "name"),
                              barHeight);
                // New bars start a row of their own below the window's bars.
                if (!breakAdded && !plainBars.isEmpty()) ControlBar->addToolBarBreak(Qt::TopToolBarArea);
                breakAdded = true;
                ControlBar->addToolBar(Qt::TopToolBarArea, bar);
                bar->show();
            }
            bar->Tag = generation;
        }
        // Comes last inside the try block: when reading the definitions fails, this is not reached
        // and the earlier bars remain. The failure is shown as a hint and not passed on to the
        // caller.
        DropStaleAdvInfoToolBars(ControlBar, generation);
    } catch (const Exception& E) {
        CreateHintE(E.Message(), QStringLiteral("Ошибка при загрузке дополнительных полей"));
    } catch (const std::exception& E) {
        CreateHintE(QString::fromUtf8(E.what()), QStringLiteral("Ошибка при загрузке дополнительных полей"));
    }
}

void DropStaleAdvInfoToolBars(QMainWindow* ControlBar, int Tag)
{
    const QList<TAdvInfoToolBar*> bars = AdvInfoToolBars(ControlBar);
    for (int i = bars.size() - 1; i >= 0; --i)
        if (bars[i]->Tag != Tag) {
            // The bar is taken out of the window's layout before it is deleted. The list is a
            // separate one, so deleting bars does not disturb the loop.
            ControlBar->removeToolBar(bars[i]);
            delete bars[i];
        }
}

TAdvInfoToolBar* FindAdvInfoToolBar(QMainWindow* ControlBar, int32_t TypeID)
{
    const int64_t wide = int64_t(TypeID);  // widened with its sign
    for (TAdvInfoToolBar* b : AdvInfoToolBars(ControlBar))
        if (b->ID == wide) return b;
    return nullptr;
}

// Compares the caption without regard to case and returns the first match. 0 means that no bar has
// this caption.
int64_t GetAdvInfoIDByName(QMainWindow* ControlBar, const QString& Name)
{
    for (TAdvInfoToolBar* b : AdvInfoToolBars(ControlBar))
        if (b->windowTitle().toUpper() == Name.toUpper()) return b->ID;
    return 0;
}

void SetAdvInfoValue(QMainWindow* ControlBar, int32_t TypeID, const Variant& Value)
{
    TAdvInfoToolBar* bar = FindAdvInfoToolBar(ControlBar, TypeID);
    QWidget* ed = bar ? bar->Editor() : nullptr;
    if (!ed) return;
    // The number edit is itself a QLineEdit, so it has to be tested before the plain text case;
    // otherwise the value would be written as raw text.
    if (auto* n = dynamic_cast<TznNumberEdit*>(ed)) {
        if (Value.IsEmptyOrNull()) {
            n->clear();
        } else if (Value.IsText()) {
            // A stored text that is no number leaves the edit empty.
            const double v = StrToFloatProtected(Value.ToString(), std::nan(""));
            // NaN marks a failed conversion, because 0 is a valid number and could not serve as
            // the sign.
            if (std::isnan(v) || Value.ToString().trimmed().isEmpty())
                n->clear();
            else
                n->SetValue(v);
        } else {
            n->SetValue(Value.ToDouble());
        }
    } else if (auto* d = asDate(ed)) {
        // Here 0 empties the date edit, and GetAdvInfoValue turns it back into Null.
        if (Value.IsEmptyOrNull())
            d->SetValue(0);
        else if (Value.IsText())
            d->SetValue(readDateLeniently(Value.ToString()));
        else
            d->SetValue(Value.ToDateTime());
    } else if (auto* c = qobject_cast<QCheckBox*>(ed)) {
        if (Value.IsEmptyOrNull())
            c->setChecked(false);
        else if (Value.IsText())
            c->setChecked(AdvInfoStrToBool(Value.ToString()));
        else
            c->setChecked(Value.ToBool());
    } else if (auto* t = qobject_cast<QLineEdit*>(ed)) {
        t->setText(Value.ToString());
    }
}

void GetAdvInfoValue(QMainWindow* ControlBar, int32_t TypeID, Variant& Value)
{
    // Reset first, so that the caller's old value does not survive. It stays Empty when there is
    // no such bar and when a number edit is blank, whereas a blank date or text gives Null. A
    // check box gives true or false and has no unset state.
    Value = Variant();
    TAdvInfoToolBar* bar = FindAdvInfoToolBar(ControlBar, TypeID);
    QWidget* ed = bar ? bar->Editor() : nullptr;
    if (!ed) return;
    if (auto* n = dynamic_cast<TznNumberEdit*>(ed)) {
        if (!n->text().trimmed().isEmpty()) Value = n->Value();
    } else if (auto* d = asDate(ed)) {
        const TDateTime v = d->Value();
        Value = v == 0 ? Variant::Null() : Variant::FromDateTime(v);
    } else if (auto* c = qobject_cast<QCheckBox*>(ed)) {
        Value = c->isChecked();
    } else if (auto* t = qobject_cast<QLineEdit*>(ed)) {
        Value = t->text().isEmpty() ? Variant::Null() : Variant(t->text());
    }
}

void ClearAdvInfoValues(QMainWindow* ControlBar)
{
    for (TAdvInfoToolBar* b : AdvInfoToolBars(ControlBar)) {
        QWidget* ed = b->Editor();
        if (auto* d = asDate(ed))
            d->SetValue(0);
        else if (auto* c = qobject_cast<QCheckBox*>(ed))
            c->setChecked(false);
        else if (auto* t = qobject_cast<QLineEdit*>(ed))
            t->clear();
    }
}
