/*
 * Brings up a background connection in a fixed order: login parameters go in before Open, while
 * the context and the attachment number follow it, as they need an open connection.
 */
#include "db/OwnConnection.h"

#include "core/Exceptions.h"
#include "db/DBThread.h"

TOwnConnection::TOwnConnection(const std::shared_ptr<TWaitHandle>& W)
{
    IDBThreadDM* dm = DBThreadDM();
    if (!dm) throw Exception(QStringLiteral("Не найден главный модуль TDM в приложении"));
    DB.SQLDialect = 3;
    dm->SetLoginParams(&DB);
    DB.Open();
    dm->SetContextParams(&DB);
    Attachment = DB.AttachmentID();
    RegisterOwnAttachment(Attachment);
    if (W) W->SetAttachmentID(Attachment);
    TR = std::make_unique<TFbTransaction>(nullptr, &DB);
}

TOwnConnection::~TOwnConnection()
{
    UnregisterOwnAttachment(Attachment);
    // Nothing may leave a destructor, so a failed rollback or close is dropped.
    try {
        if (TR->Active()) TR->Rollback();
        DB.Close();
    } catch (...) {
    }
}
