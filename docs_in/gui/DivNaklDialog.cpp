/*
 * Offers seven ways to pick the rows for a separate invoice and remembers the last choice in an
 * ini file. Each option is identified by its position in buttons(), and that number is what
 * ItemIndex returns, SetItemIndex takes and the ini file stores. All changes of the choice go
 * through checkOnly, which keeps one option checked. The constructor restores the settings and the
 * destructor saves them, so they are kept after a cancel as well.
 */
#include "docs_in/gui/DivNaklDialog.h"

#include "docs_in/gui/DialogButtons.h"

#include "core/IniFile.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
const QString kDivNaklDialogSection = QStringLiteral("TDivNaklDialog");
}

namespace InInvoice {

// The ini file is not owned and must outlive the dialog, because the destructor writes to it.
// Without an argument the application's own file is used, and if that is null too, the defaults
// apply: option 0 and the check box set.
TDivNaklDialog::TDivNaklDialog(QWidget* Parent, TCustomIniFile* Ini) : QDialog(Parent), m_ini(Ini ? Ini : AppIniFile())
{
    setObjectName(QStringLiteral("DivNaklDialog"));
    setWindowTitle(QStringLiteral("Дробление накладной"));
    auto* root = new QVBoxLayout(this);
    // Each option on a panel of its own, as the dialog was laid out.
    auto option = [this, root](const char* Name, const QString& Caption) {
        auto* panel = new QWidget(this);
        auto* l = new QHBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
        auto* b = new QRadioButton(Caption, panel);
        b->setObjectName(QString::fromLatin1(Name));
        // Qt's automatic exclusion works only among buttons with the same parent, so it is
        // switched off and checkOnly does the work across the panels.
        b->setAutoExclusive(false);
        l->addWidget(b);
        root->addWidget(panel);
        // A click on the chosen option would switch it off, and checkOnly sets it again. The
        // clicked signal is not sent by setChecked, so the handler does not call itself.
        connect(b, &QRadioButton::clicked, this, [this, b] { checkOnly(b); });
        return b;
    };
    CheckSelect = option("CheckSelect", QStringLiteral("Выбрать в отдельную накладную выделенный товар"));
    CheckKolDiv = option("CheckKolDiv", QStringLiteral("Выбрать в отдельную накладную товар из колонки \"отобрать на разделение\""));
    CheckLiveNeed = option("CheckLiveNeed", QStringLiteral("Выбрать в отдельную накладную жизненно-важные препараты"));
    CheckIsMarking = option("CheckIsMarking", QStringLiteral("Выбрать в отдельную накладную маркируемые товары"));
    CheckIsNarcoticorPrecursor = option("CheckIsNarcoticorPrecursor",
                                        QStringLiteral("Выбрать в отдельную накладную наркотические, психотропные и прекурсоры"));
    CheckGisMT = option("CheckGisMT", QStringLiteral("Выбрать в отдельную накладную товары ГИС-МТ"));
    PanelOsnov = new QWidget(this);
    PanelOsnov->setObjectName(QStringLiteral("PanelOsnov"));
    auto* po = new QVBoxLayout(PanelOsnov);
    po->setContentsMargins(0, 0, 0, 0);
    CheckOsnov = new QRadioButton(QStringLiteral("Выбрать по основаниям прихода"), PanelOsnov);
    CheckOsnov->setObjectName(QStringLiteral("CheckOsnov"));
    CheckOsnov->setAutoExclusive(false);
    connect(CheckOsnov, &QRadioButton::clicked, this, [this] { checkOnly(CheckOsnov); });
    CheckManyNakl = new QCheckBox(QStringLiteral("Каждое основание - в отдельную накладную"), PanelOsnov);
    CheckManyNakl->setObjectName(QStringLiteral("CheckManyNakl"));
    po->addWidget(CheckOsnov);
    po->addWidget(CheckManyNakl);
    root->addWidget(PanelOsnov);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
    CheckManyNakl->setChecked(m_ini ? m_ini->ReadBool(kDivNaklDialogSection, QStringLiteral("CheckManyNakl"), true) : true);
    SetItemIndex(m_ini ? m_ini->ReadInteger(kDivNaklDialogSection, QStringLiteral("CheckSelectIndex"), 0) : 0);
}

TDivNaklDialog::~TDivNaklDialog()
{
    if (!m_ini) return;
    // An exception must not leave a destructor, so a failed write only loses the remembered
    // choice. The child buttons are still alive here, as QWidget deletes them later.
    try {
        m_ini->WriteBool(kDivNaklDialogSection, QStringLiteral("CheckManyNakl"), CheckManyNakl->isChecked());
        m_ini->WriteInteger(kDivNaklDialogSection, QStringLiteral("CheckSelectIndex"), ItemIndex());
    } catch (...) {
    }
}

std::array<QRadioButton*, 7> TDivNaklDialog::buttons() const
{
    // The order fixes the meaning of the stored numbers and differs from the order on screen:
    // CheckOsnov is 5 and CheckGisMT is 6, though the latter is shown first. Reordering would
    // change what saved settings select.
    return {CheckSelect, CheckKolDiv, CheckLiveNeed, CheckIsMarking, CheckIsNarcoticorPrecursor, CheckOsnov, CheckGisMT};
}

void TDivNaklDialog::checkOnly(QRadioButton* Button)
{
    for (QRadioButton* b : buttons()) b->setChecked(b == Button);
}

int TDivNaklDialog::ItemIndex() const
{
    const auto all = buttons();
    // Index 5 is left out of the search because it is the fallback, returned also when no button
    // is checked.
    for (int i : {0, 1, 2, 3, 4, 6})
        if (all[size_t(i)]->isChecked()) return i;
    return 5;
}

void TDivNaklDialog::SetItemIndex(int Index)
{
    const auto all = buttons();
    // Numbers outside 0 to 6, such as -1 or 9 from an edited file, select CheckOsnov just as 5
    // does.
    checkOnly(Index >= 0 && Index <= 6 && Index != 5 ? all[size_t(Index)] : CheckOsnov);
}

void TDivNaklDialog::SetEnabledCheckOsnov(bool Value)
{
    // The choice moves to CheckSelect whichever option was set before, so a restored 3 becomes 0
    // and is also saved as 0 unless the user picks again.
    if (!Value) checkOnly(CheckSelect);
    PanelOsnov->setEnabled(Value);
    // isVisibleTo also gives the right answer before the dialog is shown, when isVisible would be
    // false. The check keeps a repeated call with the same value from changing the height twice.
    if (PanelOsnov->isVisibleTo(this) != Value) {
        const int h = PanelOsnov->sizeHint().height();
        PanelOsnov->setVisible(Value);
        // The height follows the panel: with a panel of 50, a dialog of 300 shrinks to 250, but
        // not below its minimum size hint.
        resize(width(), Value ? height() + h : std::max(height() - h, minimumSizeHint().height()));
    }
}

}  // namespace InInvoice
