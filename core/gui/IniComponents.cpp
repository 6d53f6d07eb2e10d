/*
 * Stores input controls in a TznIniFile and restores them, and implements the radio group and
 * colour box among them. WriteComponent and ReadComponent take section and key from the control,
 * then pick the value type by a chain of casts; the two chains must stay in step, or a value is
 * read back as another type. TColorBox keeps its colours as item data and remembers in m_last the
 * latest real colour entry, which stands in while "Другой цвет…" is current. The hook at the end
 * connects the alert position to the settings.
 */
#include "core/gui/IniComponents.h"

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/SettingsHooks.h"
#include "core/VarUtils.h"
#include "core/gui/DesktopAlert.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The name comes from the meta-object, so a class without Q_OBJECT reports its nearest base that
// has it. As it also names settings sections, renaming a window class detaches its stored values.
QString className(const QWidget* w) { return QString::fromLatin1(w->metaObject()->className()); }

[[noreturn]] void raiseNoComp(const char* fn)
{
    throw Exception(QStringLiteral("Не указан компонент Comp в функции TznIniFile.") + QLatin1String(fn));
}

[[noreturn]] void raiseUnknown(const QWidget* w, const char* fn)
{
    throw Exception(QStringLiteral("Данный тип компонента (") + className(w) + QStringLiteral(") не описан в функции TznIniFile.") +
                    QLatin1String(fn));
}
}  // namespace

// ---- radio group

TRadioGroup::TRadioGroup(QWidget* Parent) : QGroupBox(Parent), m_group(new QButtonGroup(this)), m_layout(new QVBoxLayout(this))
{
    m_group->setExclusive(true);
}

void TRadioGroup::SetItems(const QStringList& Items)
{
    // buttons() returns a separate list, so removing and deleting inside the loop is fine.
    // Deleting a button also takes it out of the layout.
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    for (int i = 0; i < Items.size(); ++i) {
        auto* b = new QRadioButton(Items[i], this);
        m_layout->addWidget(b);
        // The button id is the item's position, which lets checkedId serve as the item index. A
        // freshly set list has nothing checked, so ItemIndex returns -1 until something is
        // selected.
        m_group->addButton(b, i);
    }
}

QStringList TRadioGroup::Items() const
{
    QStringList list;
    for (QAbstractButton* b : m_group->buttons()) list << b->text();
    return list;
}

int TRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TRadioGroup::SetItemIndex(int Index)
{
    if (QAbstractButton* b = m_group->button(Index)) {
        b->setChecked(true);
        return;
    }
    // No valid index: nothing checked.
    m_group->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, hence the switch off and on around
    // this loop. A stored index beyond the list ends up here as well as -1.
    for (QAbstractButton* b : m_group->buttons()) b->setChecked(false);
    m_group->setExclusive(true);
}

QRadioButton* TRadioGroup::Button(int Index) const { return qobject_cast<QRadioButton*>(m_group->button(Index)); }

// ---- colour box

namespace {
// The item data of "Другой цвет…": no colour.
constexpr int kOtherColorRole = Qt::UserRole + 1;

// Draws the 16 by 12 icon of an entry. A system colour is resolved through the palette at this
// moment, and the pixmap keeps the result.
QIcon colorSwatch(TColor Color)
{
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(Qt::darkGray));
    // ToQColor makes clNone transparent, which would look like an empty frame, so a diagonal
    // stroke marks it.
    if (Color == clNone) {
        p.drawRect(0, 0, 15, 11);
        p.drawLine(0, 11, 15, 0);
    } else {
        p.setBrush(ToQColor(Color));
        p.drawRect(0, 0, 15, 11);
    }
    return QIcon(pm);
}
}  // namespace

TColorBox::TColorBox(QWidget* Parent) : QComboBox(Parent)
{
    static const std::pair<const char*, TColor> standard[] = {
        {"Чёрный", 0x000000}, {"Тёмно-красный", 0x000080}, {"Зелёный", 0x008000}, {"Оливковый", 0x008080},
        {"Тёмно-синий", 0x800000}, {"Фиолетовый", 0x800080}, {"Бирюзовый", 0x808000}, {"Серый", 0x808080},
        {"Серебристый", 0xC0C0C0}, {"Красный", 0x0000FF}, {"Лайм", 0x00FF00}, {"Жёлтый", 0x00FFFF},
        {"Синий", 0xFF0000}, {"Розовый", 0xFF00FF}, {"Голубой", 0xFFFF00}, {"Белый", 0xFFFFFF},
        // the extended colours
        {"Зелёные деньги", 0xC0DCC0}, {"Небесно-голубой", 0xF0CAA6}, {"Кремовый", 0xF0FBFF}, {"Средне-серый", 0xA4A0A0},
        // system colours: the desktop's own, resolved when painted
        {"Системный: окно", TColor(0xFF000005u)}, {"Системный: текст окна", TColor(0xFF000008u)},
        {"Системный: выделение", TColor(0xFF00000Du)}, {"Системный: текст выделения", TColor(0xFF00000Eu)},
        {"Системный: поверхность кнопки", TColor(0xFF00000Fu)}, {"Системный: текст кнопки", TColor(0xFF000012u)},
        {"Системный: подсветка", TColor(0xFF00001Au)},
        {"Нет", clNone},
    };
    setIconSize(QSize(16, 12));
    // The colour goes into Qt::UserRole as an int, the role that Selected and GetColorBoxColor
    // read.
    for (const auto& [name, color] : standard) addItem(colorSwatch(color), QString::fromUtf8(name), QVariant(int(color)));
    // Neither "no entry" (-1) nor "Другой цвет…" is recorded, so m_last can serve as the entry to
    // return to after a cancelled dialog.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (Index >= 0 && Index != OtherColorIndex()) m_last = Index;
    });
    // activated fires only on user action, so SetSelected and restoring from settings do not emit
    // ColorPicked.
    connect(this, &QComboBox::activated, this, &TColorBox::OnActivated);
}

TColor TColorBox::Selected() const
{
    int i = currentIndex();
    // "Другой цвет…" has no colour of its own; while it is current, as during the dialog, the
    // previous entry answers.
    if (i >= 0 && i == OtherColorIndex()) i = m_last;
    return i < 0 ? clNone : TColor(itemData(i).toInt());
}

void TColorBox::SetSelected(TColor Color)
{
    const int other = OtherColorIndex();
    // The "Другой цвет…" entry is skipped because its missing data would read as 0, the value of
    // clBlack.
    for (int i = 0; i < count(); ++i)
        if (i != other && TColor(itemData(i).toInt()) == Color) {
            setCurrentIndex(i);
            return;
        }
    // A custom colour goes before "Другой цвет…".
    const int at = other >= 0 ? other : count();
    // Inserting before "Другой цвет…" keeps that entry last and leaves the indexes of the earlier
    // entries, including m_last, unchanged. The caption shows the unsigned value: red gives
    // $000000FF.
    insertItem(at, colorSwatch(Color), QStringLiteral("$%1").arg(uint32_t(Color), 8, 16, QLatin1Char('0')).toUpper(),
               QVariant(int(Color)));
    setCurrentIndex(at);
}

void TColorBox::AllowOtherColor()
{
    // A repeated call adds no second entry.
    if (OtherColorIndex() >= 0) return;
    addItem(OtherColorCaption());
    // The entry is recognised by this separate role, not by its caption, and its Qt::UserRole
    // stays empty.
    setItemData(count() - 1, true, kOtherColorRole);
}

int TColorBox::OtherColorIndex() const
{
    for (int i = count() - 1; i >= 0; --i)
        if (itemData(i, kOtherColorRole).toBool()) return i;
    return -1;
}

void TColorBox::OnActivated(int Index)
{
    if (Index < 0) return;
    if (Index != OtherColorIndex()) {
        emit ColorPicked(Index);
        return;
    }
    // The current index has already moved to "Другой цвет…" here, so Selected answers from m_last.
    // It has to be read before the selection changes again.
    const TColor before = Selected();
    QColorDialog dlg(before == clNone ? QColor(Qt::white) : ToQColor(before), this);
    dlg.setObjectName(QStringLiteral("ColorDialog"));
    dlg.setWindowTitle(QStringLiteral("Другой цвет"));
    dlg.setOption(QColorDialog::DontUseNativeDialog);
    if (dlg.exec() != QDialog::Accepted || !dlg.selectedColor().isValid()) {
        // Covers a cancelled dialog and an invalid colour alike; the earlier entry returns and no
        // signal is emitted.
        setCurrentIndex(m_last);
        return;
    }
    // A colour already in the list selects its existing entry instead of adding a duplicate. The
    // signal below then carries the index actually selected.
    SetSelected(FromQColor(dlg.selectedColor()));
    emit ColorPicked(currentIndex());
}

// ---- saving and restoring controls

QString ComponentSection(const QWidget* Comp)
{
    const QWidget* owner = Comp ? Comp->window() : nullptr;
    // window() returns the control itself when it has no parent window, so a free-standing control
    // goes to the common section.
    if (!owner || owner == Comp) return QStringLiteral("common_components");
    return className(owner);
}

void WriteComponent(TznIniFile& Ini, QWidget* Comp)
{
    if (!Comp) raiseNoComp("WriteComponent");
    // The key holds no window instance: controls with the same name in two windows of one class
    // share a stored value, and unnamed ones in a section share the empty key.
    const QString sec = ComponentSection(Comp), key = Comp->objectName();
    if (auto* c = qobject_cast<QCheckBox*>(Comp)) Ini.WriteBool(sec, key, c->isChecked());
    else if (auto* r = qobject_cast<QRadioButton*>(Comp)) Ini.WriteBool(sec, key, r->isChecked());
    else if (auto* d = qobject_cast<QDateEdit*>(Comp)) Ini.WriteDate(sec, key, QDateToDateTime(d->date()));
    // A colour box is a combo box to Qt, but is saved by its colour.
    else if (auto* cb = qobject_cast<TColorBox*>(Comp)) Ini.WriteInteger(sec, key, int32_t(cb->Selected()));
    else if (auto* co = qobject_cast<QComboBox*>(Comp)) Ini.WriteInteger(sec, key, co->currentIndex());
    else if (auto* rg = qobject_cast<TRadioGroup*>(Comp)) Ini.WriteInteger(sec, key, rg->ItemIndex());
    else if (auto* e = qobject_cast<QLineEdit*>(Comp)) Ini.WriteString(sec, key, e->text());
    else if (auto* n = qobject_cast<QDoubleSpinBox*>(Comp)) Ini.WriteFloat(sec, key, n->value());
    else raiseUnknown(Comp, "WriteComponent");
}

void ReadComponent(TznIniFile& Ini, QWidget* Comp, const Variant& DefaultValue)
{
    if (!Comp) raiseNoComp("ReadComponent");
    const QString sec = ComponentSection(Comp), key = Comp->objectName();
    // Each conditional below evaluates only the branch it needs, so a Null default never reaches
    // AsBoolean and its siblings.
    const bool own = DefaultValue.IsNull();
    if (auto* c = qobject_cast<QCheckBox*>(Comp)) {
        c->setChecked(Ini.ReadBool(sec, key, own ? c->isChecked() : AsBoolean(DefaultValue)));
    } else if (auto* r = qobject_cast<QRadioButton*>(Comp)) {
        r->setChecked(Ini.ReadBool(sec, key, own ? r->isChecked() : AsBoolean(DefaultValue)));
    } else if (auto* d = qobject_cast<QDateEdit*>(Comp)) {
        // Dates pass through the store as date-time values, the reverse of the conversion in
        // WriteComponent.
        d->setDate(DateTimeToQDate(Ini.ReadDate(sec, key, own ? QDateToDateTime(d->date()) : AsDateTime(DefaultValue))));
    } else if (auto* cb = qobject_cast<TColorBox*>(Comp)) {
        // Has to be tested before QComboBox, its base class, or the stored colour would be taken
        // for an item index. A colour missing from the list is added by SetSelected.
        const int def = own ? int32_t(cb->Selected()) : AsInteger(DefaultValue);
        cb->SetSelected(TColor(Ini.ReadInteger(sec, key, def)));
    } else if (auto* co = qobject_cast<QComboBox*>(Comp)) {
        // The items must be filled in before this call; an index beyond them leaves the box
        // without a selection.
        co->setCurrentIndex(Ini.ReadInteger(sec, key, own ? co->currentIndex() : AsInteger(DefaultValue)));
    } else if (auto* rg = qobject_cast<TRadioGroup*>(Comp)) {
        rg->SetItemIndex(Ini.ReadInteger(sec, key, own ? rg->ItemIndex() : AsInteger(DefaultValue)));
    } else if (auto* e = qobject_cast<QLineEdit*>(Comp)) {
        e->setText(Ini.ReadString(sec, key, own ? e->text() : AsString(DefaultValue)));
    } else if (auto* n = qobject_cast<QDoubleSpinBox*>(Comp)) {
        // The spin box limits the value to its range and rounds it to its decimals, so both need
        // to be set before restoring.
        n->setValue(Ini.ReadFloat(sec, key, own ? n->value() : AsFloat(DefaultValue)));
    } else {
        raiseUnknown(Comp, "ReadComponent");
    }
}

void Writecomponents(TznIniFile& Ini, std::initializer_list<QWidget*> CompArr)
{
    // A null or unsupported control raises and ends the loop; the controls before it have already
    // been written.
    for (QWidget* c : CompArr) WriteComponent(Ini, c);
}

void ReadComponents(TznIniFile& Ini, std::initializer_list<QWidget*> CompArr)
{
    // No default is passed, so each control falls back on its own current state.
    for (QWidget* c : CompArr) ReadComponent(Ini, c);
}

void InstallHintsPositionHook()
{
    SetHintsPositionHandler([](bool Bottom, bool Displace) { CheckHintsPosition(Bottom, Displace); });
    // Called after the handler is registered, so that this call can already reach it.
    ApplyHintsPosition(AppliedHintsBottom(), AppliedHintsDisplace());
}
