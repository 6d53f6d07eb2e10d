/*
 * Sends the outgoing documents through the MDLP client. Each call first gets the client through
 * mdlp(), then makes a temporary TMdlpOutDocs over it and the database, passes the arguments on
 * with some fixed flags and returns the id from there. The only state between calls is the two
 * pointers.
 */
#include "marking/marks/OutMarksBuilders.h"

#include "core/ErrorHandler.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpOutDocs.h"

// A null client is accepted here and is noticed only at the first document; both pointers are kept
// as given, so their objects must outlive this one.
TOutMarksClientBuilders::TOutMarksClientBuilders(MdlpClient* Mdlp, TFbDatabase* DB) : m_mdlp(Mdlp), m_db(DB) {}

MdlpClient& TOutMarksClientBuilders::mdlp()
{
    if (!m_mdlp) throw Exception(QStringLiteral("Клиент МДЛП не загружен"));
    return *m_mdlp;
}

QString TOutMarksClientBuilders::Outcome415(int64_t ID, bool IsInvoiceID, TDateTime OperDT)
{
    return TMdlpOutDocs(mdlp(), m_db).Outcome415(ID, IsInvoiceID, false, false, false, OperDT);
}

QString TOutMarksClientBuilders::Outcome441(int64_t ID, bool IsInvoiceID, TDateTime OperDT)
{
    return TMdlpOutDocs(mdlp(), m_db).Outcome441(ID, IsInvoiceID, false, false, false, OperDT);
}

QString TOutMarksClientBuilders::Outcome417(int64_t ID, bool IsInvoiceID, TDateTime OperDT)
{
    return TMdlpOutDocs(mdlp(), m_db).Outcome417(ID, IsInvoiceID, false, false, false, OperDT);
}

QString TOutMarksClientBuilders::Outcome701Out(int64_t ID, bool IsInvoiceID, TDateTime OperDT)
{
    // This builder takes four fixed false flags before the date, while 415, 441 and 417 take
    // three.
    return TMdlpOutDocs(mdlp(), m_db).Outcome701Out(ID, IsInvoiceID, false, false, false, false, OperDT);
}

QString TOutMarksClientBuilders::Outcome251(int64_t ID, const QString& Reason, TDateTime OperDT)
{
    return TMdlpOutDocs(mdlp(), m_db).Outcome251(ID, Reason, OperDT);
}

QString TOutMarksClientBuilders::Send552(int64_t ID_ORG, const QStringList& ArrSGTIN, const QStringList& ArrSSCC,
                                         const QList<int64_t>& ArrMarks, TDateTime DateDoc, const QString& NumberDoc,
                                         const QString& WithdrawalType, const QString& SenderStorageID, TDateTime OperDT)
{
    return TMdlpOutDocs(mdlp(), m_db)
        .Send552(ID_ORG, ArrSGTIN, ArrSSCC, ArrMarks, true, DateDoc, NumberDoc, WithdrawalType, SenderStorageID, OperDT);
}
