/*
 * Edits one row of goods_out_plan_headers in a dialog: first month, number of months,
 * organisation. The constructor builds the fields and takes the organisation field from the
 * installed factory, or a plain combo box when there is none. SetID fills the fields from the
 * database; accept runs Save, which checks them, writes the row and takes over the id the database
 * returns. The factory is shared by the whole process, so it has to be set before a dialog is
 * constructed to affect it.
 */
#include "docs_common/GoodsOutPlanHeader.h"

#include "core/ErrorHandler.h"
#include "datamodule/DataModule.h"
#include "docs_common/EmptyDateEdit.h"
#include "settings/AppIniFile.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The static inside the function is built on first use, so a factory can be installed during
// start-up without depending on the order in which files initialise.
TOrgPickEditFactory& factory()
{
    static TOrgPickEditFactory f;
    return f;
}

const QString kSection = QStringLiteral("TEditRefGoodsOutPlanForm");
const QString kMonthsKey = QStringLiteral("months");
constexpr int kDefaultMonths = 1;

class TPlainOrgPickEdit : public IOrgPickEdit {
public:
    TPlainOrgPickEdit(QWidget* Parent, const QString& Filter) : m_combo(new QComboBox(Parent))
    {
        m_combo->setObjectName(QStringLiteral("EditOrg"));
        m_combo->setMinimumWidth(300);
        // The empty first line carries id 0, so "nothing chosen" and OrgID() == 0 are the same
        // state; SetOrgID relies on it standing at index 0.
        m_combo->addItem(QString(), QVariant::fromValue<qlonglong>(0));
        // Customers and own storages (the one filter this dialog uses).
        Q_UNUSED(Filter);
        if (!DM()) return;
        const Variant rows = DM()->Statements().QueryValues2D(
            QStringLiteral("select id, name from orgs where (is_out_orgs = 1 or is_storage = 1) "
                           "and coalesce(isdisabled, 0) = 0 order by name"));
        // The array is indexed column first, then row: At(0, r) is the id and At(1, r) the name,
        // so the bounds of dimension 2 run over the rows. A result that is no array leaves just
        // the empty line.
        if (rows.IsArray())
            for (int r = rows.LowBound(2); r <= rows.HighBound(2); ++r)
                m_combo->addItem(rows.At(1, r).ToString(), QVariant::fromValue<qlonglong>(rows.At(0, r).ToInt64()));
    }
    QWidget* Widget() override { return m_combo; }
    int64_t OrgID() const override { return m_combo->currentData().toLongLong(); }
    void SetOrgID(int64_t ID) override
    {
        // An id that is not in the list, for example that of a disabled organisation, selects the
        // empty line. OrgID then returns 0 and Save refuses until another one is chosen.
        const int i = m_combo->findData(QVariant::fromValue<qlonglong>(ID));
        m_combo->setCurrentIndex(i < 0 ? 0 : i);
    }

private:
    QComboBox* m_combo;
};

}  // namespace

void SetOrgPickEditFactory(TOrgPickEditFactory Factory) { factory() = std::move(Factory); }

IOrgPickEdit* CreatePlainOrgPickEdit(QWidget* Parent, const QString& Filter)
{
    return new TPlainOrgPickEdit(Parent, Filter);
}

// Drops the day and the time of day: 17 March 15:30 becomes 1 March.
TDateTime FirstDayOfMonth(TDateTime Date)
{
    int y, m, d;
    DecodeDate(Date, y, m, d);
    return EncodeDate(y, m, 1);
}

TEditRefGoodsOutPlanForm::TEditRefGoodsOutPlanForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("EditRefGoodsOutPlanForm"));
    setWindowTitle(QStringLiteral("План выручек поштучно"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_dateStart = new TEmptyDateEdit(this);
    m_dateStart->setObjectName(QStringLiteral("EditDateStart"));
    m_dateStart->setCalendarPopup(true);
    form->addRow(QStringLiteral("Начало:"), m_dateStart);
    m_months = new QSpinBox(this);
    m_months->setObjectName(QStringLiteral("EditMonthsCount"));
    // The lower bound is 0 so that SetID can show a header without a count; Save is what refuses
    // 0.
    m_months->setRange(0, 1200);
    m_months->setValue(kDefaultMonths);
    form->addRow(QStringLiteral("Период в месяцах:"), m_months);
    const QString filter = QStringLiteral("FilterIsOutOrgsOrStorage");
    // Null until a field exists, so the check after the try block can tell whether creating it
    // threw.
    m_org = nullptr;
    try {
        m_org = factory() ? factory()(this, filter) : nullptr;
        if (!m_org) m_org = CreatePlainOrgPickEdit(this, filter);
        // The number of months entered last on this workstation.
        m_months->setValue(AppIniFile()->ReadInteger(kSection, kMonthsKey, m_months->value()));
    } catch (const Exception& E) {
        CreateHintE(E.Message());
    } catch (const std::exception& E) {
        CreateHintE(QString::fromUtf8(E.what()));
    }
    // Still null here when creating the field threw. If just the settings read failed, the field
    // made above is kept.
    if (!m_org) m_org = CreatePlainOrgPickEdit(this, QString());
    form->addRow(QStringLiteral("Контрагент:"), m_org->Widget());
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("Принять"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    lay->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TEditRefGoodsOutPlanForm::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_dateStart->SetValue(FirstDayOfMonth(Date()));
}

TEditRefGoodsOutPlanForm::~TEditRefGoodsOutPlanForm()
{
    // Runs however the dialog was closed, so a count left after "Отмена" is remembered too.
    AppIniFile()->WriteInteger(kSection, kMonthsKey, m_months->value());
    // IOrgPickEdit is no QObject, so the dialog does not free it as a child. For the plain field
    // this deletes the wrapper, and its combo box goes with the dialog.
    delete m_org;
}

void TEditRefGoodsOutPlanForm::SetID(int64_t ID)
{
    m_id = ID;
    // The fields are reset before the query, so a new header, or an id without a row, does not
    // show the values of the previous one. In the latter case m_id keeps the id, and Save would
    // insert a row under it.
    m_dateStart->SetValue(FirstDayOfMonth(Date()));
    m_months->setValue(0);
    m_org->SetOrgID(0);
    if (ID == 0) return;
    const TVariantDynArray row = DM()->Statements().QueryValues(
        QStringLiteral("select date_start, months_count, id_orgs from goods_out_plan_headers where id = :id"),
        {Variant(ID)});
    if (row.empty()) return;
    m_dateStart->SetValue(row[0].IsNull() ? 0 : row[0].ToDateTime());
    m_months->setValue(row[1].IsNull() ? 0 : row[1].ToInt());
    m_org->SetOrgID(row[2].IsNull() ? 0 : row[2].ToInt64());
}

bool TEditRefGoodsOutPlanForm::Save()
{
    if (m_dateStart->IsEmpty()) {
        CreateHintW(QStringLiteral("Необходимо указать начальную дату"));
        return false;
    }
    // The date is moved to the first of its month before the other checks, so the user sees the
    // change even if one of them fails.
    m_dateStart->SetValue(FirstDayOfMonth(m_dateStart->Value()));
    if (m_months->value() <= 0) {
        CreateHintW(QStringLiteral("Необходимо указать положительное количество месяцев в периоде"));
        return false;
    }
    if (m_org->OrgID() == 0) {
        CreateHintW(QStringLiteral("Необходимо указать контрагента"));
        return false;
    }
    // A new header passes NULL rather than 0, so no row is matched by id 0. The returning clause
    // gives back the id of the row written.
    const Variant result = DM()->Statements().ExecSQLByName(
        QStringLiteral("update or insert into goods_out_plan_headers(id,date_start,months_count,id_orgs) values "
                       "(:id,:date_start,:months_count,:id_orgs) matching(id) returning (id)"),
        {QStringLiteral("id"), QStringLiteral("date_start"), QStringLiteral("months_count"), QStringLiteral("id_orgs")},
        {m_id == 0 ? Variant::Null() : Variant(m_id), Variant::FromDateTime(m_dateStart->Value()),
         Variant(m_months->value()), Variant(m_org->OrgID())});
    const int64_t id = result.IsEmptyOrNull() ? 0 : result.ToInt64();
    // Taking over the id makes a second Save update the same row instead of inserting another.
    if (id != 0 && id != m_id) SetID(id);  // the new header read back
    return true;
}

// The dialog closes after a successful Save; a failed check or an exception keeps it open with the
// input intact.
void TEditRefGoodsOutPlanForm::accept()
{
    try {
        if (!Save()) return;
    } catch (const Exception& E) {
        CreateHintE(E.Message());
        return;
    }
    QDialog::accept();
}
