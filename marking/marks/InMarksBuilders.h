#pragma once
// The documents of the incoming marks window's actions through the program's
// clients: the MDLP builders (each signs, sends and records its document per
// mark) and the GIS MT client (the box look-up and the disaggregation).
#include "marking/marks/InMarksActions.h"

class MdlpClient;
class TFbDatabase;
class TGisMTClient;

class TInMarksClientBuilders : public IInMarksBuilders {
public:
    // Gismt may be null: the GIS MT actions then raise.
    TInMarksClientBuilders(MdlpClient* Mdlp, TFbDatabase* DB, TGisMTClient* Gismt);
    QString Outcome416(int64_t ID, bool IsInvoiceID, int CheckOwner, int& BadOwnerC, TDateTime OperDT) override;
    QString Outcome431(int64_t ID, bool IsInvoiceID, TDateTime OperDT) override;
    QString Outcome701In(int64_t ID, bool IsInvoiceID, TDateTime OperDT) override;
    QString Outcome252(int64_t ID, const QString& Reason, TDateTime OperDT) override;
    QString Outcome391(int64_t ID, bool IsInvoiceID, const QString& WithdrawalReason, TDateTime OperDT) override;
    QString Outcome702(int64_t ID, bool IsInvoiceID, int ReceiveType, TDateTime OperDT) override;
    QString Unpack912(int64_t ID_ORG, const QString& SSCC, TDateTime OperDT) override;
    QString BoxStatus(int64_t ID_ORG, const QString& GroupCode, const QString& Box) override;
    QString BoxDisaggregation(int64_t ID_ORG, const QString& GroupCode, const QString& Box) override;
    int CheckOwnerSetting() override;

private:
    MdlpClient& mdlp();
    TGisMTClient& gismt();
    MdlpClient* m_mdlp;
    TFbDatabase* m_db;
    TGisMTClient* m_gismt;
};
