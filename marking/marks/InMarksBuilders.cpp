/*
 * Passes each document request on to the MDLP or GIS MT client and returns its text answer,
 * filling in the extra arguments of the builders with fixed values. Each MDLP call constructs its
 * own TMdlpOutDocs over the shared client and database, so no such object is carried from one
 * document to the next. A missing client is noticed at the call that needs it, not at
 * construction, so the actions of one system do not depend on the client of the other.
 */
#include "marking/marks/InMarksBuilders.h"

#include "marking/GisMTCash.h"
#include "marking/GisMTClient.h"
#include "mdlp/MdlpClient.h"
#include "mdlp/MdlpOutDocs.h"
#include "settings/MyDBIniFile.h"

TInMarksClientBuilders::TInMarksClientBuilders(MdlpClient* Mdlp, TFbDatabase* DB, TGisMTClient* Gismt)
    : m_mdlp(Mdlp), m_db(DB), m_gismt(Gismt)
{
}

MdlpClient& TInMarksClientBuilders::mdlp()
{
    // Runs while the TMdlpOutDocs argument is evaluated, so without a client no builder object is
    // constructed.
    if (!m_mdlp) throw Exception(QStringLiteral("Клиент МДЛП не загружен"));
    return *m_mdlp;
}

TGisMTClient& TInMarksClientBuilders::gismt()
{
    // The same exception type as BoxStatus raises for an answered error, so one catch covers both.
    if (!m_gismt) throw EGISMT(QStringLiteral("Клиент ГИС МТ не загружен"));
    return *m_gismt;
}

QString TInMarksClientBuilders::Outcome416(int64_t ID, bool IsInvoiceID, int CheckOwner, int& BadOwnerC, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    return d.Outcome416(ID, IsInvoiceID, false, false, false, CheckOwner, BadOwnerC, OperDT);
}

QString TInMarksClientBuilders::Outcome431(int64_t ID, bool IsInvoiceID, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    // The scope flag is the third argument here, the second in the other builders.
    return d.Outcome431(ID, true, IsInvoiceID, false, false, false, OperDT);
}

QString TInMarksClientBuilders::Outcome701In(int64_t ID, bool IsInvoiceID, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    return d.Outcome701In(ID, IsInvoiceID, false, false, false, OperDT);
}

QString TInMarksClientBuilders::Outcome252(int64_t ID, const QString& Reason, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    return d.Outcome252(ID, Reason, OperDT);
}

QString TInMarksClientBuilders::Outcome391(int64_t ID, bool IsInvoiceID, const QString& WithdrawalReason, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    return d.Outcome391(ID, IsInvoiceID, WithdrawalReason, false, false, false, OperDT);
}

QString TInMarksClientBuilders::Outcome702(int64_t ID, bool IsInvoiceID, int ReceiveType, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    return d.Outcome702(ID, IsInvoiceID, false, false, false, false, 0, ReceiveType, OperDT);
}

QString TInMarksClientBuilders::Unpack912(int64_t ID_ORG, const QString& SSCC, TDateTime OperDT)
{
    TMdlpOutDocs d(mdlp(), m_db);
    return d.Unpack912(ID_ORG, SSCC, false, OperDT);
}

QString TInMarksClientBuilders::BoxStatus(int64_t ID_ORG, const QString& GroupCode, const QString& Box)
{
    const TGisMTBoxInfo info = gismt().GetBoxInfo(ID_ORG, GroupCode, Box);
    // Checked before the status is returned, so a failed look-up cannot pass for a box status.
    if (!info.ErrorMessage.isEmpty()) throw EGISMT(info.ErrorMessage);
    return info.Status;
}

QString TInMarksClientBuilders::BoxDisaggregation(int64_t ID_ORG, const QString& GroupCode, const QString& Box)
{
    return gismt().BoxDisaggregation(ID_ORG, GroupCode, Box, false, true);
}

int TInMarksClientBuilders::CheckOwnerSetting()
{
    // Without a database the setting reads as 0 instead of raising.
    if (!m_db) return 0;
    TMyDBIniFile ini(m_db);
    return ini.MDLP416CheckOwner();
}
