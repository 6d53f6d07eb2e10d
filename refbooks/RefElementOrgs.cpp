/*
 * Lists organisations without their hidden column, keeps the current bank account in step with the
 * current organisation, and converts typed MDLP identifiers into the form they are stored in.
 * SetID moves the detail to the default account, and SetDefault_ACC goes the other way, writing
 * the current account into the organisation's row. The two converters depend on no element and
 * throw on malformed text.
 */
#include "refbooks/RefElementOrgs.h"

#include "core/Exceptions.h"

#include <QRegularExpression>

tk5RefElementOrgs::tk5RefElementOrgs(QObject* Owner) : TznRefElement(Owner) { InitDefaultSelectFilterActions(); }

void tk5RefElementOrgs::InitDefaultSelectFilterActions() {
    TznRefElement::InitDefaultSelectFilterActions();
    AddDefaultSelectFilterActions(QStringLiteral("FilterIsDisabledNot"));
}

void tk5RefElementOrgs::SetID(const QString& Value) {
    const QString old = ID();
    TznRefElement::SetID(Value);
    // The default account is read after the base call, when the new ID is in place. Setting the
    // same ID again leaves the account chosen in the detail alone.
    if (ID() != old) SetIDDetail(AsString(QStringLiteral("id_account_default")));
}

bool OrgsColumnHidden(const QString& Column) {
    return Column.trimmed().compare(QLatin1String("MDLP_CLIENT_SECRET"), Qt::CaseInsensitive) == 0;
}

QString tk5RefElementOrgs::SQLText() {
    QStringList cols;
    // Columns are listed one by one because "A.*" would bring in the hidden one. A column added to
    // the table appears here by itself.
    for (const TableFieldREC& f : DMI()->GetFields(TableName()))
        if (!OrgsColumnHidden(f.FieldName)) cols << QStringLiteral("A.") + f.FieldName.trimmed();
    // Without any column the statement would begin with "select ," and fail to parse.
    if (cols.isEmpty()) cols << QStringLiteral("A.ID");
    return QStringLiteral("select ") + cols.join(u',') +
           QStringLiteral("  ,(select name  from countries where id = a.id_countries) as name_country"
                          "  ,(select name from cities where id = a.id_cities) as name_city"
                          "  ,(select name from orgs_groups where id = a.id_orgs_groups) as name_orgs_groups"
                          "  ,(select name from orgs_groups where id = a.id_orgs_groups1) as name_orgs_groups1"
                          "  ,(select name from orgs where id = a.id_parent_org) as name_org_parent"
                          "  ,(select name from orgs where id = a.id_manager) as name_manager"
                          "  ,get_orgs_type_name(a.id) as name_org_type"
                          "  ,case MDLP_SENT_TYPE when 0 then 'Прямой акцепт' when 1 then 'Обратный акцепт' end as "
                          "MDLP_SENT_TYPE_NAME"
                          " from ORGS A ");
}

QString tk5RefElementOrgs::SQLTextDetail() {
    return QStringLiteral(
        "select a.*,b.name as name_bank, b.corr_account,c.name as name_bank_city  from orgs_accounts a join banks b on  "
        "a.id_banks = b.id  left join cities c on b.id_cities = c.id  where a.id_ORGs=:id_master");
}

// Does nothing without a current account. Update comes before the reopening so that the lists read
// the row with its new default; the detail list is reopened separately from the master.
void tk5RefElementOrgs::SetDefault_ACC() {
    if (IDDetail().isEmpty()) return;
    SetValue(QStringLiteral("ID_ACCOUNT_DEFAULT"), Variant(IDIntDetail()));
    Update();
    if (IznRefControlInterface* c = OwnerControl()) c->Open();
    else RefreshComboOwner();
    if (IznRefControlInterfaceDetail* d = OwnerControlDetail()) d->OpenDetail(QString());
}

Variant OrgsMdlpSysID(const QString& Text) {
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const QString t = Text.trimmed();
    if (t.isEmpty()) return Variant::Null();
    // The pattern wants hyphenated groups of 8, 4, 4, 4 and 12 hex digits, so braces are refused;
    // letter case is kept as typed.
    if (!uuid.match(t).hasMatch()) throw Exception(QStringLiteral("Неверный формат SYS_ID (должен быть корректный UUID)"));
    return Variant(t);
}

Variant OrgsMdlpStorageID(const QString& Text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,14}$"));
    const QString t = Text.trimmed();
    if (t.isEmpty()) return Variant::Null();
    if (!digits.match(t).hasMatch()) throw Exception(QStringLiteral("Неправильный формат целого"));
    // The result stays text, as a number would lose the leading zeros: "123" becomes
    // "00000000000123".
    return Variant(t.rightJustified(14, u'0'));
}
