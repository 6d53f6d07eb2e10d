/*
 * Collects the conditions for searching the regulator's list of rejected series and hands them
 * back as a TRzndSearch. Execute fills the fields from the caller's search, runs the dialog and
 * reads the fields back only when it is accepted, so cancelling leaves the caller's search as it
 * was. Dates travel as text in both directions, with zero and an empty field standing for each
 * other. Registration puts Execute in place as the search dialog and adds the menu command that
 * starts the load.
 */
#include "registries/gui/ImportBSParamsForm.h"

#include "core/Parsers.h"
#include "core/gui/MenuOperations.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The parent owns the field, so nothing here deletes it. The object name is what findChild can
// look it up by.
QLineEdit* Edit(QWidget* Parent, const char* Name)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

// Zero stands for a date not given and becomes an empty field, which TextDate turns back into
// zero, so a missing date survives the round trip.
QString ImportBSParamsFormDateText(TDateTime D) { return D == 0 ? QString() : DateTimeToQDate(D).toString(QStringLiteral("dd.MM.yyyy")); }

// Text of spaces only counts as empty and gives zero without reaching the parser.
TDateTime TextDate(const QLineEdit* E)
{
    const QString t = E->text().trimmed();
    return t.isEmpty() ? TDateTime(0) : StrToDateProtected(t, 0);
}

}  // namespace

TImportBSParamsForm::TImportBSParamsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ImportBSParamsForm"));
    setWindowTitle(QStringLiteral("Введите параметры поиска"));
    // Made without a parent, because addLayout below puts it under the dialog's own layout, which
    // then owns it.
    auto* form = new QFormLayout;
    m_letter = Edit(this, "EditLetter");
    m_from = Edit(this, "EditDateFrom");
    m_to = Edit(this, "EditDateTo");
    m_name = Edit(this, "EditName");
    m_seria = Edit(this, "EditSeria");
    m_producer = Edit(this, "EditProducer");
    m_country = Edit(this, "EditCountry");
    form->addRow(QStringLiteral("Письмо:"), m_letter);
    form->addRow(QStringLiteral("Период с:"), m_from);
    form->addRow(QStringLiteral("по:"), m_to);
    form->addRow(QStringLiteral("Наименование:"), m_name);
    form->addRow(QStringLiteral("Серия:"), m_seria);
    form->addRow(QStringLiteral("Производитель:"), m_producer);
    form->addRow(QStringLiteral("Страна:"), m_country);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    // Enter in a field presses this button and accepts the dialog.
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Введите параметры поиска:"), this));
    top->addLayout(form);
    top->addWidget(buttons);
    // Comes last, since the height is taken from the finished layout; only the width is a fixed
    // number.
    resize(420, sizeHint().height());
}

void TImportBSParamsForm::SetSearch(const TRzndSearch& S)
{
    m_letter->setText(S.Letter);
    m_from->setText(ImportBSParamsFormDateText(S.DateFrom));
    m_to->setText(ImportBSParamsFormDateText(S.DateTo));
    m_name->setText(S.Name);
    m_seria->setText(S.Seria);
    m_producer->setText(S.Producer);
    m_country->setText(S.Country);
}

// Text is trimmed here and not in SetSearch, so a field holding only spaces counts as a condition
// not given.
TRzndSearch TImportBSParamsForm::Search() const
{
    TRzndSearch s;
    s.Letter = m_letter->text().trimmed();
    s.DateFrom = TextDate(m_from);
    s.DateTo = TextDate(m_to);
    s.Name = m_name->text().trimmed();
    s.Seria = m_seria->text().trimmed();
    s.Producer = m_producer->text().trimmed();
    s.Country = m_country->text().trimmed();
    return s;
}

bool TImportBSParamsForm::Execute(TRzndSearch& S)
{
    TImportBSParamsForm f(QApplication::activeWindow());
    f.SetSearch(S);
    // S is written only after this test, so callers can rely on it being unchanged when the result
    // is false.
    if (f.exec() != QDialog::Accepted) return false;
    S = f.Search();
    return true;
}

void RegisterBadSeriesImportCommands()
{
    SetRzndSearchDialog(&TImportBSParamsForm::Execute);
    RegisterMenuOperation(
        QStringLiteral("ActionLoadBadSeriesFromRZND"), [](TMenuOperationCall&) { LoadBadSeriesFromRZNDDialog(); },
        QStringLiteral("REF:BADSERIES:Импорт"), QStringLiteral("Скачать реестр забракованных серий с сайта Росздравнадзора"));
}
