#include "datamodule/gui/LookupDialogs.h"

#include "core/gui/MessageForms.h"
#include "datamodule/LookupHooks.h"
#include "datamodule/LookupSql.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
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

namespace {
QString kindCondition(TOrgType Kind)
{
    switch (Kind) {
    case atStorage: return QStringLiteral("is_storage = 1");
    case atInOrg: return QStringLiteral("is_in_orgs = 1");
    case atOutOrg: return QStringLiteral("is_out_orgs = 1");
    case atAgent: return QStringLiteral("is_agent = 1");
    case atFinance: return QStringLiteral("is_source_finance = 1");
    case atCashClient: return QStringLiteral("is_cash_client = 1");
    case atParentOrg: return QStringLiteral("id_parent_org is null");
    default: return QStringLiteral("1 = 1");
    }
}
}  // namespace

TSelectOrgDialog::TSelectOrgDialog(TFbDatabase* DB, const TSelectOrgRequest& Request, QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TSelectOrgDialog"));
    setWindowTitle(Request.Caption.isEmpty() ? QStringLiteral("Поиск контрагента") : Request.Caption);
    resize(640, 480);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Наименование или ИНН"));
    m_table = new QTableWidget(0, 3);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("ИНН"), QStringLiteral("Код")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    if (DB) {
        // The kind condition is one of the fixed texts above.
        const auto rows = LkRows(DB, nullptr,
                                 QStringLiteral("select id, name, inn from orgs where coalesce(isdisabled, 0) = 0 and %1 "
                                                "order by name")
                                     .arg(kindCondition(Request.Kind)));
        m_table->setRowCount(int(rows.size()));
        for (int i = 0; i < int(rows.size()); ++i) {
            const int64_t id = LkInt64(rows[size_t(i)][QStringLiteral("ID")]);
            auto* name = new QTableWidgetItem(LkStr(rows[size_t(i)][QStringLiteral("NAME")]));
            name->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(id));
            m_table->setItem(i, 0, name);
            m_table->setItem(i, 1, new QTableWidgetItem(LkStr(rows[size_t(i)][QStringLiteral("INN")])));
            m_table->setItem(i, 2, new QTableWidgetItem(QString::number(id)));
            if (id == Request.CurrID && Request.CurrID != 0)
                m_table->selectRow(i);
        }
    }
    connect(m_search, &QLineEdit::textChanged, this, &TSelectOrgDialog::ApplySearch);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] {
        if (SelectedID() != 0)
            accept();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    const QString initial = !Request.CurrINN.trimmed().isEmpty() ? Request.CurrINN.trimmed() : Request.CurrName.trimmed();
    if (Request.CurrID == 0 && !initial.isEmpty())
        m_search->setText(initial);
}

int64_t TSelectOrgDialog::SelectedID() const
{
    const int row = m_table->currentRow();
    if (row < 0 || m_table->isRowHidden(row) || !m_table->item(row, 0))
        return 0;
    return m_table->item(row, 0)->data(Qt::UserRole).toLongLong();
}

void TSelectOrgDialog::ApplySearch(const QString& Text)
{
    const QString t = Text.trimmed();
    int first = -1;
    for (int i = 0; i < m_table->rowCount(); ++i) {
        const bool show = t.isEmpty() || m_table->item(i, 0)->text().contains(t, Qt::CaseInsensitive) ||
                          m_table->item(i, 1)->text().contains(t, Qt::CaseInsensitive);
        m_table->setRowHidden(i, !show);
        if (show && first < 0)
            first = i;
    }
    const int cur = m_table->currentRow();
    if ((cur < 0 || m_table->isRowHidden(cur)) && first >= 0)
        m_table->selectRow(first);
}

void RegisterDataModuleLookupDialogs(TFbDatabase* DB)
{
    SetDmWarningHandler([](const QString& Msg) { znMessageWarning(Msg); });
    SetDefectAskHandler([](const TDefectAskRequest& Request, TDefectAskAnswer& Answer) {
        TDefectQuantityDialog dlg(Request);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        dlg.GetAnswer(Answer);
        return true;
    });
    SetSelectOrgHandler([DB](const TSelectOrgRequest& Request) -> int64_t {
        TSelectOrgDialog dlg(DB, Request);
        return dlg.exec() == QDialog::Accepted ? dlg.SelectedID() : 0;
    });
}
