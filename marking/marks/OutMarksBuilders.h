#pragma once
// The documents of the outgoing marks window's actions through the MDLP
// client's builders (each signs, sends and records its document per mark).
#include "marking/marks/OutMarksActions.h"

class MdlpClient;
class TFbDatabase;

class TOutMarksClientBuilders : public IOutMarksBuilders {
public:
    TOutMarksClientBuilders(MdlpClient* Mdlp, TFbDatabase* DB);
    QString Outcome415(int64_t ID, bool IsInvoiceID, TDateTime OperDT) override;
    QString Outcome441(int64_t ID, bool IsInvoiceID, TDateTime OperDT) override;
    QString Outcome417(int64_t ID, bool IsInvoiceID, TDateTime OperDT) override;
    QString Outcome701Out(int64_t ID, bool IsInvoiceID, TDateTime OperDT) override;
    QString Outcome251(int64_t ID, const QString& Reason, TDateTime OperDT) override;
    QString Send552(int64_t ID_ORG, const QStringList& ArrSGTIN, const QStringList& ArrSSCC, const QList<int64_t>& ArrMarks, TDateTime DateDoc,
                    const QString& NumberDoc, const QString& WithdrawalType, const QString& SenderStorageID, TDateTime OperDT) override;

private:
    MdlpClient& mdlp();
    MdlpClient* m_mdlp;
    TFbDatabase* m_db;
};
