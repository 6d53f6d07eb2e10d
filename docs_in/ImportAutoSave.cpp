/*
 * Turns a list of register ids into saved incoming invoices, unattended and under a database lock.
 * Each id gets its own model, matching pass and invoice document, then checks of dates, rows,
 * total and, on request, rejected series, then an optional template and the save. A failing entry
 * is journaled and the loop goes on to the next, while a failure outside an entry ends the loop
 * and the count reached so far is returned. One journal object serves the whole run; the alert and
 * entry hooks are process-wide, so they must be set before the run that is to use them.
 */
#include "docs_in/ImportAutoSave.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/DataModuleLookups.h"
#include "db/FbClient.h"
#include "docs_in/ImportMakeInvoice.h"
#include "docs_in/ImportMatching.h"
#include "docs_in/ImportModel.h"
#include "docs_in/ImportRegister.h"
#include "docs_in/InInvoiceDivision.h"
#include "docs_in/InInvoiceDoc.h"
#include "goods/Summary.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QMap>
#include <QRegularExpression>
#include <cmath>
#include <memory>

namespace {

// The static is created on first use, so a handler may be set at any point of program start. An
// empty function means the desktop hints are used.
TAutoSaveAlert& alertHook()
{
    static TAutoSaveAlert h;
    return h;
}
std::function<void(int64_t)>& probeHook()
{
    static std::function<void(int64_t)> h;
    return h;
}

// The same string names the database lock and the text log, and is passed with the closing hint.
// Renaming it would let a run under the new name overlap one that holds the old lock.
const QString kLock = QStringLiteral("AutoSaveInvoices");

// Sends one message to the text log, to an alert if Kind is not 0, and to the register's journal.
// The database pointer is borrowed and must outlive the object.
class TSaveJournal {
public:
    explicit TSaveJournal(TFbDatabase* DB) : m_db(DB), m_log(kLock, int64_t(1000000)) {}
    // Kind: 0 none, 1 plain, 2 warning, 3 error alert.
    void Add(const QString& Msg, int Kind, int64_t ID)
    {
        // ID 0 marks a message about the run as a whole, which gets no document prefix. The
        // journal row takes the bare text, since the id is passed to it separately.
        const QString line = ID ? QStringLiteral("Документ ") + QString::number(ID) + QStringLiteral(": ") + Msg : Msg;
        m_log.AddStr(line);
        if (Kind) {
            // A handler that has been set replaces the desktop hints and receives the kind
            // unchanged.
            if (alertHook())
                alertHook()(line, Kind);
            else if (Kind == 1)
                CreateHint(line);
            else if (Kind == 2)
                CreateHintW(line);
            else
                CreateHintE(line);
        }
        // A journal row that can't be written is noted in the text log and goes no further. Add is
        // also called from the entry's catch block, and an exception leaving it there would end
        // the run for the remaining entries.
        try {
            TImportRegister(m_db).AddJournalLine(ID, Msg);
        } catch (const std::exception& e) {
            m_log.AddStr(QStringLiteral("Ошибка записи в журнал: ") + QString::fromUtf8(e.what()));
        }
    }
    void Log(const QString& Line) { m_log.AddStr(Line); }

private:
    TFbDatabase* m_db;
    TLogFile m_log;
};

// The rows of the invoice whose rejected series are of the listed kinds, by kind.
void CheckBadSeries(TInInvoiceDoc& Doc, const QStringList& Kinds)
{
    // Both maps are keyed by the kind as text, so the parts of the message come out in text order,
    // with "10" before "2".
    QMap<QString, int> counts;
    QMap<QString, QString> names;
    TClientDataSet rows;
    // The walk moves the clone's cursor, not that of the invoice's own data set.
    rows.CloneCursor(&Doc.TaThis, true);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        auto f = [&](const char* n) { return rows.FieldByName(QString::fromLatin1(n)); };
        // An id of 0 is passed as null, the same as a missing one, while an empty text below is
        // passed on as it is.
        auto id = [](TField* x) { return x->IsNull() || x->AsLargeInt() == 0 ? Variant::Null() : Variant(x->AsLargeInt()); };
        auto text = [](TField* x) { return x->IsNull() ? Variant::Null() : Variant(x->AsString()); };
        ImportSql(Doc.Database(), false,
                  QStringLiteral("select * from find_in_bad_series(:id_goods,:id_producer,:seria,:name,:barcode,:GTIN)"),
                  {{QStringLiteral("id_goods"), id(f("ID_GOODS"))}, {QStringLiteral("id_producer"), id(f("ID_PRODUCERS"))},
                   {QStringLiteral("seria"), text(f("SERIA"))}, {QStringLiteral("name"), text(f("NAME"))},
                   {QStringLiteral("barcode"), text(f("BarCode"))}, {QStringLiteral("GTIN"), text(f("GTIN"))}},
                  [&](TFbQuery& q) {
                      const int kind = q.FieldByName(QStringLiteral("RESULT_ISBADSERIA")).ToInt();
                      const QString k = QString::number(kind);
                      // This return leaves the callback, not the loop over the rows. With Kinds
                      // "1" and "3", a result of 2 is passed over and a 3 is counted.
                      if (kind == 0 || !Kinds.contains(k)) return;
                      ++counts[k];
                      names[k] = q.FieldByName(QStringLiteral("RESULT_TYPENAME")).ToString().trimmed();
                  });
    }
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QString name = names.value(it.key());
        parts << (name.isEmpty() ? QStringLiteral("Другие забраковки") : name) + QStringLiteral(", позиций: ") +
                     QString::number(it.value());
    }
    // Throwing is how a hit is reported: the caller puts its own prefix before the text and the
    // invoice is not saved.
    if (!parts.isEmpty()) throw Exception(parts.join(QStringLiteral("; ")));
}

}  // namespace

void SetAutoSaveAlert(TAutoSaveAlert Alert) { alertHook() = std::move(Alert); }
void SetAutoSaveEntryProbe(std::function<void(int64_t ID)> Probe) { probeHook() = std::move(Probe); }

int AutoSaveInvoices(const QString& IDList, bool DisablePriceWarnings, const QString& Comments, bool NoHints,
                     const QString& CheckBSGroups)
{
    TDM* dm = DM();
    if (!dm) throw Exception(QStringLiteral("Нет подключения к базе данных"));
    TFbDatabase* db = dm->UIBDB();
    TSaveJournal journal(db);
    journal.Log(QStringLiteral("Старт: ") + IDList);
    // Written before the lock is tried, so the remark is kept even when the run is refused.
    if (!Comments.isEmpty()) journal.Add(Comments, 0, 0);
    if (!dm->LockParam(kLock)) {
        journal.Add(QStringLiteral("Отменено: процедура уже выполняется другим процессом!"), 2, 0);
        return 0;
    }
    // The lock goes whatever ends the run.
    struct TUnlock {
        // Declared after the lock is taken, so a refused run does not release the lock of the
        // other one. The destructor swallows errors because an exception leaving it would
        // terminate the program.
        TDM* D;
        ~TUnlock()
        {
            try {
                D->UnLockparam(kLock);
            } catch (...) {
            }
        }
    } unlock{dm};

    int saved = 0;
    try {
        // Empty pieces are dropped here but blank ones are not: "12; ;15" gives three items, and
        // the loop skips the blank one after trimming.
        const QStringList items = IDList.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
        // Blank kinds are left out, so a list of separators and spaces counts as empty and
        // switches the series check off.
        QStringList kinds;
        for (const QString& k : CheckBSGroups.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
            if (!k.trimmed().isEmpty()) kinds << k.trimmed();
        TMyWait wait(QStringLiteral("Идет автоматическая генерация накладных"), nullptr, nullptr, true);
        wait.SetProgressBounds(0, int(items.size()));
        wait.ShowProgress();
        wait.SHOW();
        for (const QString& raw : items) {
            // Stands outside the entry's own try, so a stop ends the loop instead of being
            // journaled as the failure of one document. It is noticed between entries, not in the
            // middle of one.
            if (wait.Stopped()) throw EAbort(QStringLiteral("Остановлено пользователем"));
            wait.IncProgress();
            const QString item = raw.trimmed();
            if (item.isEmpty()) continue;
            bool isNumber = false;
            // Text such as "12a", or a number too large for 64 bits, clears isNumber and gives 0;
            // the test below rejects both that and a plain 0.
            const int64_t id = item.toLongLong(&isNumber);
            try {
                if (!isNumber || id == 0) throw Exception(item + QStringLiteral(" не является числом!"));
                // Called while the lock is held and before the entry is looked up, so it also sees
                // ids that are not in the register.
                if (probeHook()) probeHook()(id);
                if (ImportSqlValue(db, false, QStringLiteral("select id from import_invoices where id = :id"),
                                   {{QStringLiteral("id"), Variant(id)}})
                        .IsEmptyOrNull())
                    throw Exception(QStringLiteral("Не найден документ в реестре импортируемых накладных!"));
                TImportInvoiceModel model(db);
                if (dm->FIni()) model.ReadOptions(*dm->FIni());
                model.ImportInvoiceFromJournal(id);
                if (!model.Table.Active()) throw Exception(QStringLiteral("Таблица с импортируемой накладной не открыта!"));
                if (model.Table.IsEmpty()) throw Exception(QStringLiteral("Импортируемая накладная пуста!"));
                TImportMatching matching(model);
                matching.NoDialog = true;
                matching.MatchAll();
                // One unmatched position is enough to drop the entry, as no dialog can ask about
                // it. It is journaled without an alert, and the loop goes on.
                if (matching.Skipped.Any()) {
                    journal.Add(QStringLiteral("Ошибка: не все позиции зарегистрированы, генерация остановлена"), 0, id);
                    continue;
                }
                TInInvoiceDoc doc(db, dm->FIni());
                doc.NoDialog = true;
                doc.DisablePriceWarnings = DisablePriceWarnings;
                TImportMakeHooks hooks;
                // Passed to RegisterImportedInvoice, which supplies the storage. The header fields
                // are set before the invoice is opened, and the id must still be 0 afterwards, so
                // the run goes on only with an invoice not yet stored.
                hooks.NewInvoice = [&](int64_t Storage) {
                    doc.Header.IDStorage = Storage;
                    // The reason a new invoice window starts with.
                    doc.Header.IDDocReasons = DefaultInInvoiceReason(db, dm->FIni(), doc.SettingsSection);
                    if (!doc.OpenInvoice(0, -1)) throw Exception(QStringLiteral("Накладная не открыта!"));
                    if (doc.FActiveID != 0) throw Exception(QStringLiteral("ID накладной не пуст, генерация остановлена."));
                };
                // Declared after doc, so it is destroyed first, while the document still exists.
                // Being set up before the registration, it also closes the invoice when that step
                // or a later check throws.
                struct TClose {
                    TInInvoiceDoc& D;
                    ~TClose()
                    {
                        try {
                            D.UnlockImportInvoice();
                            D.CloseInvoice();
                        } catch (...) {
                        }
                    }
                } closer{doc};
                RegisterImportedInvoice(model, doc, hooks);
                // Compares whole days, and only when both dates are given. A supplier's date of
                // 45000.9 against an own date of 45000.2 passes, as both round down to 45000.
                if (doc.Header.DateDocOrgs != 0 && doc.Header.DateDoc != 0 &&
                    std::floor(doc.Header.DateDoc) < std::floor(doc.Header.DateDocOrgs))
                    throw Exception(QStringLiteral("Дата накладной поставщика больше даты накладной"));
                if (!doc.TaThis.Active()) throw Exception(QStringLiteral("Накладная не открыта!"));
                if (doc.TaThis.IsEmpty()) throw Exception(QStringLiteral("Накладная пуста!"));
                TSummary summary(nullptr, QString());
                doc.GetSummary(summary);
                if (summary.GetSummarySup(-1, -1) == Currency()) throw Exception(QStringLiteral("Нулевая сумма накладной!"));
                if (!kinds.isEmpty()) {
                    try {
                        CheckBadSeries(doc, kinds);
                    } catch (const std::exception& e) {
                        throw Exception(QStringLiteral("Проверка на брак: ") + QString::fromUtf8(e.what()));
                    }
                }
                // The template name is filled in by the call and may be empty even when generation
                // is active, hence the second test. The template runs before the save, so its
                // changes to the document are saved with it.
                QString templateName;
                if (TDMLookups(dm).InvAutoGenIsActive(templateName, doc.Header.DateDoc, doc.Header.IDStorage,
                                                      doc.Header.IDOrgs) &&
                    !templateName.isEmpty())
                    DoInvoiceTemplate(doc, templateName);
                if (!doc.SaveInvoice())
                    throw Exception(QStringLiteral("Ошибка при сохранении накладной: ") + doc.MSGResult());
                ++saved;
                // A successful save can still leave a message, which is journaled as a remark and
                // not as an error.
                const QString remark = doc.MSGResult();
                if (!remark.isEmpty())
                    journal.Add(QStringLiteral("Сохранено с замечаниями: ") + remark, 0, id);
                else
                    journal.Add(QStringLiteral("Завершено успешно."), 0, id);
            } catch (const std::exception& e) {
                // An item that is not a number is journaled under id 0; its text is already in the
                // message.
                journal.Add(QString::fromUtf8(e.what()), 3, isNumber ? id : 0);
            }
        }
        // The total counts the split items, including blank and failed ones: "12;abc; ;15" with
        // both numbers saved reports 2 of 4.
        const QString done = QStringLiteral("Завершение. Обработано накладных: ") + QString::number(saved) +
                             QStringLiteral(" из ") + QString::number(items.size());
        journal.Log(done);
        if (alertHook())
            alertHook()(done, 1);
        else
            CreateHint(done, kLock);
    } catch (const std::exception& e) {
        journal.Add(QString::fromUtf8(e.what()), NoHints ? 0 : 3, 0);
    }
    return saved;
}
