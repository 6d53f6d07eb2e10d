// The additional-information bars of the incoming invoice window: one small
// bar per value type of "in_invoices_adv_names" that applies to the chosen
// reason, in a tool-bar area below the header; their values are the
// document's.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDoc.h"

#include "core/ErrorHandler.h"
#include "core/Variant.h"
#include "docs_common/AdvInfo.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QVBoxLayout>

void TInInvoiceForm::buildAdvInfoBars(QVBoxLayout* Root)
{
    ControlBar = new QMainWindow(this);
    ControlBar->setObjectName(QStringLiteral("ControlBar"));
    ControlBar->setWindowFlags(Qt::Widget);
    auto* none = new QWidget(ControlBar);
    none->setFixedHeight(0);
    ControlBar->setCentralWidget(none);
    ControlBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    Root->addWidget(ControlBar);
    connect(EditDocReason, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_headerSync) RestorePanels();
    });
    RestorePanels();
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
        ControlBar->setVisible(!AdvInfoToolBars(ControlBar).isEmpty());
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
    ControlBar->setVisible(!AdvInfoToolBars(ControlBar).isEmpty());
}
