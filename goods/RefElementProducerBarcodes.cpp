/*
 * Provides the producers' barcodes directory with its list statement, its default filter and its
 * sort choices.
 */
#include "goods/RefElementProducerBarcodes.h"

Tk5RefElementProducerBarcodes::Tk5RefElementProducerBarcodes(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}

void Tk5RefElementProducerBarcodes::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

QString Tk5RefElementProducerBarcodes::SQLText() {
    // The left joins keep a barcode in the list even when its goods item, producer or country is
    // not found.
    return QStringLiteral("select a.*,g.name,p.name as name_producer,c.name as name_country,g.code,p.code as "
                          "code_producer,c.code as code_country  from producers_barcodes a  left join goods g on "
                          "a.id_goods = g.id  left join producers p on a.id_producers = p.id  left join countries c "
                          "on p.id_countries = c.id ");
}

QStringList Tk5RefElementProducerBarcodes::GetOrderFieldArr() {
    // The sort expressions use the aliases g, a, p and c of SQLText, so the two must be changed
    // together.
    return {QStringLiteral("Наименование = upper(g.name)"), QStringLiteral("Штрихкод = a.barcode"),
            QStringLiteral("Производитель = upper(p.name)"), QStringLiteral("Страна = upper(c.name),upper(p.name)")};
}
