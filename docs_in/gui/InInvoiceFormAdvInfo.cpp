// The additional-information bars of the incoming invoice window: one small
// bar per value type of "in_invoices_adv_names" that applies to the chosen
// reason, in a tool-bar area below the header; their values are the
// document's.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/ErrorHandler.h"
#include "core/Variant.h"
#include "docs_common/AdvInfo.h"
#include "core/gui/MenuUtils.h"
#include "core/gui/ToolbarHelper.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The section of the tool-bar layout in the bars file.
const QString kBarsSection = QStringLiteral("TInInvoiceForm_0");
}  // namespace

void TInInvoiceForm::buildAdvInfoBars()
{
    if (m_toolbarHelper == nullptr)
        if (auto* buttons = ControlBar->findChild<QToolBar*>(QStringLiteral("ToolBarButtons"))) m_toolbarHelper = new TToolbarHelper(buttons);
    // The user's bars of the old reason are kept before those of the new one are built.
    connect(EditDocReason, &QComboBox::currentIndexChanged, this, [this] {
        if (m_headerSync) return;
        SavePanels();
        RestorePanels();
    });
    RestorePanels();
}

const QStringList& TInInvoiceForm::FixedBars()
{
    static const QStringList fixed = {QStringLiteral("ToolBarButtons"), QStringLiteral("PanelOtgrus"), QStringLiteral("ToolBarNOMER"),
                                      QStringLiteral("ToolBarDATA"), QStringLiteral("ToolBarKto"), QStringLiteral("ToolBarKomu")};
    return fixed;
}

void TInInvoiceForm::PopupMenuToolBarsPopup(QMenu* Menu)
{
    // The shipping panel is listed: hidden, it comes back with the next window.
    QStringList except = FixedBars();
    except.removeAll(QStringLiteral("PanelOtgrus"));
    FillToolBarsMenu(Menu, ControlBar, except);
}

void TInInvoiceForm::SavePanels()
{
    // Nothing is written before the saved layout has been put in place.
    if (!ControlBar || !m_barsRestored) return;
    try {
        SaveMainWindowBars(ControlBar, kBarsSection);
    } catch (const std::exception&) {
        alert(QStringLiteral("Некритическая ошибка при сохранении панелей"), QStringLiteral(" "), mtWarning);
    }
}

void TInInvoiceForm::RestorePanels()
{
    if (!ControlBar) return;
    try {
        // The values typed so far stay with the bars that stay.
        QMap<int64_t, Variant> values;
        for (TAdvInfoToolBar* bar : AdvInfoToolBars(ControlBar)) {
            Variant v;
            GetAdvInfoValue(ControlBar, int32_t(bar->ID), v);
            values.insert(bar->ID, v);
        }
        ++m_headerSync;
        CreateAdvInfoToolBars(ControlBar, QStringLiteral("in_invoices_adv_names"), EditDocReason->currentData().toLongLong());
        for (TAdvInfoToolBar* bar : AdvInfoToolBars(ControlBar)) {
            if (values.contains(bar->ID)) SetAdvInfoValue(ControlBar, int32_t(bar->ID), values.value(bar->ID));
            watchAdvEditor(bar->Editor());
        }
        --m_headerSync;
        QList<QWidget*> always;
        for (const QString& name : FixedBars())
            if (auto* b = ControlBar->findChild<QToolBar*>(name, Qt::FindDirectChildrenOnly)) always << b;
        RestoreMainWindowBars(ControlBar, true, always, kBarsSection);
        m_barsRestored = true;
    } catch (const std::exception&) {
        m_headerSync = 0;
        alert(QStringLiteral("Некритическая ошибка при восстановлении панелей"), QStringLiteral(" "), mtWarning);
    }
}

void TInInvoiceForm::watchAdvEditor(QWidget* Editor)
{
    if (!Editor || Editor->property("orvWatched").toBool()) return;
    Editor->setProperty("orvWatched", true);
    const auto changed = [this] {
        if (!m_headerSync) SetInvoiceChanged();
    };
    if (auto* e = qobject_cast<QLineEdit*>(Editor)) connect(e, &QLineEdit::textEdited, this, changed);
    else if (auto* d = qobject_cast<QDateTimeEdit*>(Editor)) connect(d, &QDateTimeEdit::dateTimeChanged, this, changed);
    else if (auto* c = qobject_cast<QCheckBox*>(Editor)) connect(c, &QCheckBox::toggled, this, changed);
    else if (auto* n = qobject_cast<QDoubleSpinBox*>(Editor)) connect(n, &QDoubleSpinBox::valueChanged, this, changed);
    else if (auto* i = qobject_cast<QSpinBox*>(Editor)) connect(i, &QSpinBox::valueChanged, this, changed);
}

void TInInvoiceForm::advInfoToDoc()
{
    if (!ControlBar) return;
    m_doc->Header.AdvValues.clear();
    for (TAdvInfoToolBar* bar : AdvInfoToolBars(ControlBar)) {
        Variant v;
        GetAdvInfoValue(ControlBar, int32_t(bar->ID), v);
        if (!v.IsEmptyOrNull()) m_doc->Header.AdvValues.insert(bar->ID, v);
    }
}

void TInInvoiceForm::docToAdvInfo()
{
    if (!ControlBar) return;
    ++m_headerSync;
    CreateAdvInfoToolBars(ControlBar, QStringLiteral("in_invoices_adv_names"), m_doc->Header.IDDocReasons);
    ClearAdvInfoValues(ControlBar);
    for (TAdvInfoToolBar* bar : AdvInfoToolBars(ControlBar)) {
        watchAdvEditor(bar->Editor());
        const auto it = m_doc->Header.AdvValues.constFind(bar->ID);
        if (it != m_doc->Header.AdvValues.constEnd()) SetAdvInfoValue(ControlBar, int32_t(bar->ID), it.value());
    }
    --m_headerSync;
}
