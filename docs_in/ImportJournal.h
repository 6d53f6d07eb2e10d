#pragma once
// The register of imported invoices without widgets: the filter record of its
// window and the one statement built from it (typed values as parameters,
// picked elements as 64-bit integers), the loading thread with its total, the
// answer texts of a row, the supplier's tax numbers split out of one field,
// the source packet written to a file, and the answer to a supplier's EDO
// document through the shop's EDO script.
#include "core/Variant.h"
#include "db/DBThread.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

class TDataSet;
class TFbDatabase;
class TMyFastScript;

struct TImportJournalFilter {
    int64_t IDOrg = 0;  // a picked supplier, else OrgText is a part of its name
    QString OrgText;
    int64_t IDConsignee = 0;  // a picked storage, else ConsigneeText
    QString ConsigneeText;
    int HasStorage = 0;  // "ВСЕ", "Склад указан", "Склад НЕ указан"
    QDate MinDate, MaxDate;  // null: no bound
    int InfoPreq = 0;         // "ВСЕ", "Пусто", "НЕ пусто"
    int CreateInvoiceDT = 0;  // "ВСЕ", "Не принятые в нашу базу", "Принятые в нашу базу"
    int Answer = 0;           // "ВСЕ", "Не было ответа поставщику", "Был ответ поставщику"
    int EdoStatus = 0;        // "ВСЕ", "Пусто", "НЕ пусто"
    int EDOID = 0;            // "ВСЕ", "Отсутствует", "Назначен"
    bool NotShowDeleted = false, NotShowRejectedOrg = false, NotShowDuplicates = false;
    QString NumberDoc;  // a part of the number
    QString EDOStatus;  // a part of the EDO status
    int Order = 0;      // index into ImportJournalOrders()
};

// The items of the window's lists.
const QStringList& ImportJournalOrders();
const QStringList& ImportJournalHasStorageItems();
const QStringList& ImportJournalCreateInvoiceItems();
const QStringList& ImportJournalAnswerItems();
const QStringList& ImportJournalEmptyItems();  // "ВСЕ", "Пусто", "НЕ пусто"
const QStringList& ImportJournalEDOIDItems();

struct TImportJournalSQL {
    QString SQL;
    QMap<QString, Variant> Params;
};
TImportJournalSQL BuildImportJournalSQL(const TImportJournalFilter& F);

// 0 or empty: "", 1 "Подтверждено", 2 "Отвергнуто", 3 "Расхождения", any
// other "?". ANSWER_TYPE is a text column: its number is read from the text.
QString AnswerTypeText(const Variant& Value);
// Sets the three answer texts of the dataset's row being posted.
void SetImportJournalAnswerTexts(TDataSet& DS);

// The register's loading thread: the rows into the result table, the date
// the first invoice was made from each entry (the stored column of that name
// is never written: the subquery's value is the one kept), then the total of
// the column SUMMARY in ten-thousandths.
class TDBImportInvoicesJournalThread : public TDBThread {
public:
    TDBImportInvoicesJournalThread();
    int64_t Summary = 0;

protected:
    void Execute() override;
    void DoPostRecord(TDataSet* Sender) override;

private:
    int m_createCol = -2;
};

// "INN/KPP" in an INN field with an empty KPP: both split at the first "/"
// and trimmed. Anything else stays.
void SplitInnKpp(QString& INN, QString& KPP);

// Writes the source packet into Folder as "tmp_pack_" + a unique part +
// ".zip" and gives the file's name; empty data writes nothing and gives "".
QString WriteImportPacketFile(const QByteArray& Data, const QString& Folder);

// One answer to a supplier's EDO document.
struct TEdoAnswer {
    int64_t ID = 0;
    int Kind = 1;  // 1 confirm (sign), 2 refuse
    QString Comment, INNOrg, KPPOrg, INNConsignee, KPPConsignee;
};
// Loads the script file, compiles it and runs its main block, then calls
// EDO_CONFIRM_DOC (else SBIS_CONFIRM_DOC) with the entry's ID, the kind, the
// comment and the four tax numbers (trimmed) as arguments: no text of them
// is ever read as script. Gives the failure text, empty on success. Runner,
// when given, keeps the script object (tests read its variables).
// MissingText is the failure for a script without either function.
QString CallEdoConfirmScript(const QString& ScriptFile, const TEdoAnswer& A, const QString& MissingText,
                             std::unique_ptr<TMyFastScript>* Runner = nullptr);
inline QString EdoMissingFunctionText(const QString& File, bool Batch)
{
    return (Batch ? QStringLiteral("Не найдена функция EDO_CONFIRM_DOC в общем скрипте ")
                  : QStringLiteral("Не найдена функция EDO_CONFIRM_DOC в общем скриете ")) +
           File;
}
// Records the answer in the register entry: a success sets answer_dt (At),
// answer_type (the kind) and answer_comment (NULL when empty); a failure
// keeps an earlier answer's time and kind and puts "!!!Ошибка: " + the
// failure into answer_comment.
void RecordEdoAnswer(TFbDatabase* DB, int64_t ID, const QString& Failure, int Kind, const QString& Comment,
                     const QDateTime& At);
// The comment a failure leaves.
inline QString EdoFailureComment(const QString& Failure) { return QStringLiteral("!!!Ошибка: ") + Failure; }
