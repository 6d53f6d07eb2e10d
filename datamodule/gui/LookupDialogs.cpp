/*
 * Builds a modal form that asks for a goods quantity and a comment, and plugs it into the lookup
 * hooks along with a warning box and a deferred balance refresh. A request travels through the
 * hook into the form's constructor, and the entered values come back through GetAnswer only after
 * the user accepts.
 */
#include "datamodule/gui/LookupDialogs.h"

#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "datamodule/LookupHooks.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TDefectQuantityDialog::TDefectQuantityDialog(const TDefectAskRequest& Request, QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TDefectQuantityDialog"));
    setWindowTitle(QStringLiteral("Добавление в дефектуру"));
    auto* form = new QFormLayout;
    auto* goods = new QLabel(Request.GoodsCode.isEmpty() ? Request.GoodsName
                                                         : Request.GoodsCode + QStringLiteral(" ") + Request.GoodsName);
    goods->setWordWrap(true);
    form->addRow(QStringLiteral("Товар:"), goods);
    m_quantity = new QDoubleSpinBox;
    m_quantity->setDecimals(3);
    // The minimum is the smallest step that three decimals can show, so zero or a negative
    // quantity cannot be accepted.
    m_quantity->setRange(0.001, 1e9);
    m_quantity->setValue(1);
    form->addRow(QStringLiteral("Количество:"), m_quantity);
    m_comment = new QLineEdit;
    m_comment->setMaxLength(1000);
    form->addRow(QStringLiteral("Комментарий:"), m_comment);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TDefectQuantityDialog::GetAnswer(TDefectAskAnswer& Answer) const
{
    Answer.Quantity = m_quantity->value();
    Answer.Comment = m_comment->text().trimmed();
}

void RegisterDataModuleLookupDialogs(TFbDatabase*)
{
    SetDmWarningHandler([](const QString& Msg) { znMessageWarning(Msg); });
    SetRefreshBalancesGoodsHandler([] { RefreshBalancesGoodsDeferred(); });
    // the goods library's request dialog, when registered, stays
    if (!DefectAskHandler())
        SetDefectAskHandler([](const TDefectAskRequest& Request, TDefectAskAnswer& Answer) {
            // The dialog lives on the stack for one question. On cancel the handler returns false
            // before GetAnswer runs, so Answer keeps whatever the caller put there.
            TDefectQuantityDialog dlg(Request);
            if (dlg.exec() != QDialog::Accepted)
                return false;
            dlg.GetAnswer(Answer);
            return true;
        });
}
