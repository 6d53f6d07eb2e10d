/*
 * Lays out a small tool window of captions and bold values for one batch card and fills the values
 * from the row a dataset stands on. The constructor builds the labels from a fixed table and
 * records each value label with its field name in FValues, and ShowRow and ValueOf work only
 * through that list, so a new field needs just a new table entry. The window keeps no dataset, so
 * its user must call ShowRow again after each change of row.
 */
#include "goods/gui/SeeKartForm.h"

#include "core/DataSet.h"

#include <QGridLayout>
#include <QLabel>

TSeeKartForm::TSeeKartForm(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TSeeKartForm"));
    setWindowTitle(QStringLiteral("Параметры карточки"));
    // Closing destroys the object, so a pointer kept elsewhere dangles unless it tracks the
    // deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    // caption, field, row, column pair
    static const struct {
        const char* Caption;
        const char* Field;
        int Row, Col;
    } kItems[] = {
        {"Код:", "CODE_GOODS", 0, 0},
        {"Карточка:", "ID_CARDS", 0, 1},
        {"Наименование:", "NAME_GOODS", 1, 0},
        {"Срок хран.:", "SHELF_LIFE_CARDS", 2, 0},
        {"Цена:", "PRICE", 2, 1},
        {"(%):", "PERCENT", 2, 2},
        {"Ед.Изм.:", "UNITS_GOODS", 2, 3},
        {"Серия:", "SERIA_CARDS", 3, 0},
        {"Цена произв:", "PRICE_FIRST_CARDS", 3, 1},
        {"(%):", "PERCENT_FIRST", 3, 2},
        {"Емкость:", "PLACE_CAP", 3, 3},
        {"Сертификат:", "CERTIFICATE_CARDS", 4, 0},
        {"Цена прод.:", "PRICE_OUT", 4, 1},
        {"Фасовка:", "QUANTITY_DNMR", 4, 3},
        {"№ анализа", "ANALIZE_CARDS", 5, 0},
        {"Приход(дата):", "DATE_DOC_II", 6, 0},
        {"Приход:", "QUANTITY_STRING", 6, 1},
        {"Номер накл.:", "NUMBER_DOC_II", 7, 0},
        {"Остаток:", "BALANCE_STRING", 7, 1},
        {"Склад:", "NAME_STORAGE", 8, 0},
        {"Контрагент:", "NAME_ORGS_FIRST", 9, 0},
        {"Срок сертификата:", "SHELF_LIFE_CERTIFICATE_CARDS", 10, 0},
        {"Наименование сертифицирующего органа:", "NAME_CERTIFIERS", 11, 0},
    };
    for (const auto& item : kItems) {
        auto* caption = new QLabel(QString::fromUtf8(item.Caption), this);
        auto* value = new QLabel(this);
        value->setObjectName(QLatin1String(item.Field));
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Each Col is a caption and value pair of grid columns: Col 2 puts the caption in column 4
        // and the value in column 5. Four pairs make eight columns, hence the span of 7 from
        // column 1 for a lone value.
        grid->addWidget(caption, item.Row, item.Col * 2);
        // a value alone on its line takes the whole line
        int onRow = 0;
        for (const auto& other : kItems)
            onRow += other.Row == item.Row;
        grid->addWidget(value, item.Row, item.Col * 2 + 1, 1, onRow == 1 ? 7 : 1);
        FValues << qMakePair(QString::fromLatin1(item.Field), value);
    }
    grid->setColumnStretch(1, 1);
}

void TSeeKartForm::ShowRow(TDataSet* DS)
{
    const bool has = DS && DS->Active() && !DS->IsEmpty();
    for (auto& [field, label] : FValues) {
        // A field the dataset lacks blanks its label, so no text of an earlier row stays behind.
        TField* f = has ? DS->FindField(field) : nullptr;
        label->setText(f ? f->DisplayText() : QString());
    }
}

QString TSeeKartForm::ValueOf(const QString& Field) const
{
    for (const auto& [field, label] : FValues)
        if (field.compare(Field, Qt::CaseInsensitive) == 0)
            return label->text();
    return QString();
}
