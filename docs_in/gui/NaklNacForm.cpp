/*
 * Builds the markup and discount dialog, carries its values to and from the caller and remembers
 * the choices in the ini file. The constructor fills the controls from the ini section, SetParams
 * overwrites part of them with the caller's values, and GetParams reads the controls back. Two
 * flags steer this: the incoming mode selects the captions and the ini key of the price kind, the
 * discount-only mode changes the label and the sign of the percent. Both belong before SetParams,
 * which depends on them. Accept stores the price kind, the destructor the other remembered
 * choices.
 */
#include "docs_in/gui/NaklNacForm.h"

#include "docs_in/gui/DialogButtons.h"

#include "core/IniFile.h"
#include "core/MathUtils.h"
#include "refbooks/RefElementGoodsGroups.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
const QString kNaklNacFormSection = QStringLiteral("TNaklNacForm");
}

// A null Ini falls back to the program's settings; if that is null too, nothing is read or stored.
// Only the pointer is kept and the destructor writes through it, so the ini object must outlive
// the dialog.
TNaklNacForm::TNaklNacForm(QWidget* Parent, TCustomIniFile* Ini) : QDialog(Parent), m_ini(Ini ? Ini : AppIniFile())
{
    setObjectName(QStringLiteral("NaklNacForm"));
    auto* form = new QFormLayout;
    EditNacen = new QDoubleSpinBox(this);
    EditNacen->setObjectName(QStringLiteral("EditNacen"));
    // Negative values are allowed because outside the discount-only mode a minus means a discount.
    // The box rounds to two decimals, so 7.126 set by SetParams comes back from GetParams as 7.13.
    EditNacen->setRange(-1000000, 1000000);
    EditNacen->setDecimals(2);
    LabelNacen = new QLabel(this);
    form->addRow(LabelNacen, EditNacen);
    EditCenaIndex = new QComboBox(this);
    EditCenaIndex->setObjectName(QStringLiteral("EditCenaIndex"));
    // The position in this list is the value itself: GetParams returns it as CenaIndex and Accept
    // writes it to the ini file. Reordering the entries would change the meaning of stored
    // settings and of the callers' numbers.
    EditCenaIndex->addItems({QStringLiteral("от базовой цены"), QStringLiteral("от закупочной цены"),
                             QStringLiteral("от цены производителя")});
    form->addRow(QString(), EditCenaIndex);
    // List and Up are references to the member pointers, so each call fills the two members passed
    // to it.
    auto rounding = [&](const char* Name, QComboBox*& List, QCheckBox*& Up, const char* Caption) {
        List = new QComboBox(this);
        List->setObjectName(QString::fromLatin1(Name));
        List->addItems(RoundingMoneyCaptions());
        Up = new QCheckBox(QStringLiteral("Округлять вверх"), this);
        Up->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Up"));
        auto* row = new QHBoxLayout;
        row->addWidget(List, 1);
        row->addWidget(Up);
        form->addRow(QString::fromUtf8(Caption), row);
    };
    rounding("EditRovn", EditRovn, EditRovnUp, "Округлять:");
    EditRovnUp->setObjectName(QStringLiteral("EditRovnUp"));
    rounding("EditRovnIsLiveneed", EditRovnIsLiveneed, EditRovnUpIsLiveneed, "Округлять ЖНВЛС:");
    // The helper has named this box EditRovnIsLiveneedUp; the name is replaced so that it equals
    // the member's.
    EditRovnUpIsLiveneed->setObjectName(QStringLiteral("EditRovnUpIsLiveneed"));
    EditGroup = new TznComboEdit(this);
    EditGroup->setObjectName(QStringLiteral("EditGroup"));
    m_group = InitComboEdit(EditGroup, &Tk5RefElementGoodsGroups::staticMetaObject);
    form->addRow(QStringLiteral("Только для группы:"), EditGroup);
    auto check = [this, form](const char* Name, const char* Caption) {
        auto* c = new QCheckBox(QString::fromUtf8(Caption), this);
        c->setObjectName(QString::fromLatin1(Name));
        form->addRow(QString(), c);
        return c;
    };
    CheckPartialDiscount = check("CheckPartialDiscount", "Только для выделенных товаров");
    CheckForNullCens = check("CheckForNullCens", "Только для цен = 0 (неуказанных)");
    CheckmaxCena = check("CheckmaxCena", "Ограничить по максимальной цене");
    CheckmaxCena->setToolTip(QStringLiteral("Произвести проверку по максимальной розничной цене"));
    CheckMaxCenaIsLiveneed = check("CheckMaxCenaIsLiveneed", "ЖНВЛС - также от цены реестра");
    EditAltGr = new QComboBox(this);
    EditAltGr->setObjectName(QStringLiteral("EditAltGr"));
    EditAltGr->addItems({QStringLiteral("  "), QStringLiteral("Пропустить"), QStringLiteral("Расценить по собств.правилам"),
                         QStringLiteral("Расценить по собств.правилам (Вар.2)")});
    // Filling an empty combo box selects its first entry, so the selection is cleared here. Until
    // the user picks an entry, GetParams returns -1 for it, not 0.
    EditAltGr->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Товары с группами:"), EditAltGr);

    // The callback is Accept rather than QDialog::accept, so that the price kind is stored before
    // the dialog closes.
    const TDialogButtons b = AddDialogButtons(this, QStringLiteral("Отменить"), [this] { Accept(); });
    BitBtnOk = b.Ok;
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnCancel = b.Cancel;
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(b.Row);

    // A discount is typed as a positive number.
    connect(EditNacen, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // setValue fires this handler again, and the positive value ends the recursion: -15
        // becomes 15, the second call sees 15 and does nothing.
        if (m_onlyMinus && v < 0) EditNacen->setValue(std::fabs(v));
    });

    // Needs LabelNacen and CheckPartialDiscount, so it comes after the controls are built. It
    // gives the dialog its captions even if the caller never sets a mode.
    SetIsPrihod(true);
    if (m_ini) {
        CheckForNullCens->setChecked(m_ini->ReadBool(kNaklNacFormSection, QStringLiteral("NullCens"), false));
        CheckPartialDiscount->setChecked(m_ini->ReadBool(kNaklNacFormSection, QStringLiteral("partialdiscount"), false));
        CheckmaxCena->setChecked(m_ini->ReadBool(kNaklNacFormSection, QStringLiteral("MaxCena"), false));
        CheckMaxCenaIsLiveneed->setChecked(m_ini->ReadBool(kNaklNacFormSection, QStringLiteral("MaxCenaIsLiveneed"), false));
    }
    EditRovn->setCurrentIndex(0);
    EditRovnIsLiveneed->setCurrentIndex(0);
    if (m_ini) {
        const int r = m_ini->ReadInteger(kNaklNacFormSection, QStringLiteral("rovn"), 0);
        const int rl = m_ini->ReadInteger(kNaklNacFormSection, QStringLiteral("rovnisliveneed"), 0);
        // A stored index is taken only if the list has such an entry; otherwise the first entry,
        // selected above, stays. With four entries 3 is accepted and 4 is ignored.
        if (r >= 0 && r < EditRovn->count()) EditRovn->setCurrentIndex(r);
        if (rl >= 0 && rl < EditRovnIsLiveneed->count()) EditRovnIsLiveneed->setCurrentIndex(rl);
        EditRovnUp->setChecked(m_ini->ReadBool(kNaklNacFormSection, QStringLiteral("rovnup"), false));
        EditRovnUpIsLiveneed->setChecked(m_ini->ReadBool(kNaklNacFormSection, QStringLiteral("rovnupisliveneed"), false));
    }
}

TNaklNacForm::~TNaklNacForm()
{
    // The choices are kept whether the dialog was accepted or not.
    if (!m_ini) return;
    // An exception leaving a destructor would end the program, so a failed write is swallowed; the
    // writes after it are skipped. The controls can still be read here, since QObject deletes the
    // children only after this body.
    try {
        m_ini->WriteBool(kNaklNacFormSection, QStringLiteral("NullCens"), CheckForNullCens->isChecked());
        m_ini->WriteBool(kNaklNacFormSection, QStringLiteral("partialdiscount"), CheckPartialDiscount->isChecked());
        m_ini->WriteBool(kNaklNacFormSection, QStringLiteral("MaxCena"), CheckmaxCena->isChecked());
        m_ini->WriteBool(kNaklNacFormSection, QStringLiteral("MaxCenaIsLiveneed"), CheckMaxCenaIsLiveneed->isChecked());
        m_ini->WriteInteger(kNaklNacFormSection, QStringLiteral("rovn"), EditRovn->currentIndex());
        m_ini->WriteInteger(kNaklNacFormSection, QStringLiteral("rovnisliveneed"), EditRovnIsLiveneed->currentIndex());
        m_ini->WriteBool(kNaklNacFormSection, QStringLiteral("rovnup"), EditRovnUp->isChecked());
        m_ini->WriteBool(kNaklNacFormSection, QStringLiteral("rovnupisliveneed"), EditRovnUpIsLiveneed->isChecked());
    } catch (...) {
    }
}

// Gives "EditCenaIndex0" for the incoming mode and "EditCenaIndex1" for the other. The result
// follows the current mode, so SetIsPrihod has to come before SetParams and Accept.
QString TNaklNacForm::cenaIndexKey() const
{
    return QStringLiteral("EditCenaIndex") + (m_isPrihod ? QStringLiteral("0") : QStringLiteral("1"));
}

void TNaklNacForm::SetIsPrihod(bool Value)
{
    m_isPrihod = Value;
    if (Value) {
        setWindowTitle(QStringLiteral("Наценка на товар"));
        LabelNacen->setText(m_onlyMinus ? QStringLiteral("Скидка %") : QStringLiteral("Наценка (%):"));
    } else {
        setWindowTitle(QStringLiteral("Надбавка(+) или скидка(-) на товар"));
        LabelNacen->setText(m_onlyMinus ? QStringLiteral("Скидка %") : QStringLiteral("Надбавка, скидка (%):"));
    }
    // Only the availability changes; the check mark itself stays as it was.
    CheckPartialDiscount->setEnabled(!Value);
}

// Call it before SetParams: the sign is turned when the value changes, not when this flag does.
// The label depends on both flags, hence the repeated SetIsPrihod with the unchanged mode.
void TNaklNacForm::SetOnlyMinus(bool Value)
{
    m_onlyMinus = Value;
    SetIsPrihod(m_isPrihod);
}

void TNaklNacForm::SetParams(double Nacen, bool Partial, int Rovn, bool RovnUp, int RovnIsLiveneed,
                             bool RovnUpIsLiveneed, int CenaIndex, int64_t NacGroup)
{
    // Without a stored value the incoming mode starts with the purchase price (1) and the other
    // with the base price (0). A failed read gives the same default.
    if (CenaIndex == -1) {
        const int def = m_isPrihod ? 1 : 0;
        try {
            CenaIndex = m_ini ? m_ini->ReadInteger(QStringLiteral("TNaklNacForm"), cenaIndexKey(), def) : def;
        } catch (...) {
            CenaIndex = def;
        }
    }
    EditNacen->setValue(Nacen);
    // An index outside the list, such as -1, leaves the rounding read from the ini file in place.
    // An accepted one replaces it and is what the destructor will store.
    if (Rovn >= 0 && Rovn < EditRovn->count()) EditRovn->setCurrentIndex(Rovn);
    if (RovnIsLiveneed >= 0 && RovnIsLiveneed < EditRovnIsLiveneed->count())
        EditRovnIsLiveneed->setCurrentIndex(RovnIsLiveneed);
    EditRovnUp->setChecked(RovnUp);
    EditRovnUpIsLiveneed->setChecked(RovnUpIsLiveneed);
    EditCenaIndex->setCurrentIndex(CenaIndex);
    // Group 0 means no restriction and is shown as an empty choice, not as the ID "0".
    if (m_group) m_group->SetID(NacGroup ? QString::number(NacGroup) : QString());
    CheckPartialDiscount->setChecked(Partial);
}

void TNaklNacForm::GetParams(double& Nacen, bool& Partial, int& Rovn, bool& RovnUp, int& RovnIsLiveneed,
                             bool& RovnUpIsLiveneed, int& CenaIndex, int64_t& NacGroup, bool& CheckMaxCena,
                             bool& CheckMaxCenaIsLiveneedOut, bool& ForNullCens, int& ForNotBlankAltGr) const
{
    Nacen = EditNacen->value();
    Partial = CheckPartialDiscount->isChecked();
    Rovn = EditRovn->currentIndex();
    RovnUp = EditRovnUp->isChecked();
    RovnIsLiveneed = EditRovnIsLiveneed->currentIndex();
    RovnUpIsLiveneed = EditRovnUpIsLiveneed->isChecked();
    CenaIndex = EditCenaIndex->currentIndex();
    bool ok = false;
    NacGroup = m_group ? m_group->ID().toLongLong(&ok) : 0;
    // An empty or non-numeric ID fails the conversion and gives 0, the same "no group" value that
    // SetParams takes. Without a group element ok is still false, with the same result.
    if (!ok) NacGroup = 0;
    CheckMaxCena = CheckmaxCena->isChecked();
    CheckMaxCenaIsLiveneedOut = CheckMaxCenaIsLiveneed->isChecked();
    ForNullCens = CheckForNullCens->isChecked();
    ForNotBlankAltGr = EditAltGr->currentIndex();
}

void TNaklNacForm::Accept()
{
    // Written before closing and only on this path, so a cancelled dialog leaves the remembered
    // price kind of the mode unchanged.
    if (m_ini) m_ini->WriteInteger(kNaklNacFormSection, cenaIndexKey(), EditCenaIndex->currentIndex());
    accept();
}
