/*
 * Supplies the producers query, a variant of the directory narrowed to parent enterprises, and a
 * ready-made choice dialog that passes a numeric ID in and out.
 */
#include "refbooks/RefElementProducers.h"

Tk5RefElementProducers::Tk5RefElementProducers(QObject* Owner) : TznRefElement(Owner) {
    InitDefaultSelectFilterActions();
}

void Tk5RefElementProducers::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

QString Tk5RefElementProducers::SQLText() {
    return QStringLiteral("select a.*,(select name from countries where id = a.id_countries) as name_country ,"
                          "(select name from producers where id = a.id_parent) as name_parent  from producers a");
}

// The base constructor has already added FilterIsDisabledNot, so this condition comes on top of
// it.
Tk5RefElementParentProducers::Tk5RefElementParentProducers(QObject* Owner) : Tk5RefElementProducers(Owner) {
    // Unqualified: the same text serves the list (alias a) and the code checks (no alias).
    SetFilterParam(QStringLiteral("IsParentProducer"), Variant(QStringLiteral("isparent = 1")), true);
}

// Cancelling returns false before ID is touched. After a choice, an ID text that is not a whole
// number gives 0, still with true.
bool SelectProducer(int64_t& ID, const QString& Caption) {
    Tk5RefElementProducers el;
    if (!Caption.isEmpty()) el.SetCaptionDialogForm(Caption);
    if (ID != 0) el.SetIDInt(ID);
    if (!el.SelectDialog()) return false;
    bool ok = false;
    const int64_t v = el.ID().trimmed().toLongLong(&ok);
    ID = ok ? v : 0;
    return true;
}
