#pragma once
// Lookups of organisations: extra values (orgs_adv), parameters, INN,
// markup settings inherited from the parent, external codes, the chooser.
#include "core/Variant.h"
#include "datamodule/LookupHooks.h"
#include "db/FbClient.h"

#include <QList>
#include <optional>

class TMyDBIniFile;

struct TOrgNameRec {
    int64_t ID = 0;
    QString NAME;
};

class TOrgLookups {
public:
    // Ini may be null (the shared defaults are used); TR null: short
    // transactions of its own.
    explicit TOrgLookups(TFbDatabase* DB, TMyDBIniFile* Ini = nullptr, TFbTransaction* TR = nullptr)
        : m_db(DB), m_ini(Ini), m_tr(TR) {}

    // The extra value Name (upper-cased) of the organisation; Default when
    // there is none or it is empty.
    Variant GetOrgAdvVal(int64_t OrgID, const QString& Name, const Variant& Default = Variant::Null());
    // Stores the value; an empty value deletes the row.
    void SetOrgAdvVal(int64_t OrgID, const QString& Name, const Variant& Value);
    // The orgs column of that name, else the extra value, else Null.
    Variant GetOrgParamValue(int64_t ID, const QString& Name);
    // The INN, the parent's when the own one is empty. ID 0: the first
    // top-level storage with an INN.
    QString GetOrgINN(int64_t ID);
    std::optional<TOrgNameRec> GetOrgByINN(const QString& INN);
    std::optional<TOrgNameRec> GetProducerByINN(const QString& INN);
    // The organisation's setting when > 0, else its parent's when > 0, else
    // the shared one.
    int GetFirstNacenTypeFromOrg(int64_t ID);
    int GetFirstPercentFormulaGNVLSFromOrg(int64_t ID);
    // The organisation or its parent works without VAT (main_nds_type = 2).
    bool IsWithoutNDS(bool IsStorage, int64_t OrgID);
    // Storages registered with the medicines service that head other
    // organisations, ascending.
    QList<int64_t> MDLPGetMainOrgs();
    // Our code at the counterparty: the default row, else any row, else "".
    QString GetExternalORGCode(int64_t InternalID, int64_t ExternalID);
    // Our organisation whose code at the counterparty matches Code (then
    // Code1); 0 when none. Raises "Не указан контрагент" for ExternalID 0.
    int64_t GetIDInternalFromExternalORGCode(int64_t ExternalID, const QString& Code, const QString& Code1 = QString());
    // The same among the rows without counterparty, limited to the
    // organisations of that INN (and KPP) and their children.
    int64_t GetIDInternalFromExternalORGCode1(const QString& INN, const QString& KPP, const QString& Code,
                                              const QString& Code1 = QString());

private:
    int fromOrgOrParent(int64_t ID, const QString& Column, int Default);
    TFbDatabase* m_db;
    TMyDBIniFile* m_ini;
    TFbTransaction* m_tr;
};

// The organisations chooser (through the hook the directory window sets; 0
// when none is set or the user cancels).
int64_t SelectOrg(const TSelectOrgRequest& Request);
