/*
 * Imports an open table of rejected series into bad_series, one database row for each series named
 * in a table row, and reports failures back into that table. Each series is looked up first and
 * stored only if absent; either way its ID goes into a set of kept IDs. The optional last pass
 * deletes the database rows outside that set, so it has to run after the whole table was read. The
 * import commits in portions and may be stopped between rows, which also skips the deletion.
 */
#include "registries/BadSeriesImport.h"

#include "core/ClientDataSet.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/StrUtils.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "db/FbClient.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace {

// Optional columns are compared with "is not distinct from" because they may be null: a plain "="
// is not true for two nulls, so a series without a form, say, would be stored again by each
// import.
const char* const kFindSeries =
    "select a.* from bad_series a where  a.code is not distinct from :code  and a.id_bad_s_letters = :id_bad_s_letters "
    "and a.name = get_checked_name(:name) and a.seria is not distinct from  :seria and a.form is not distinct from "
    "get_checked_name(:form,0) and a.name_producers is not distinct from get_checked_name(:name_producers) and "
    "a.name_countries is not distinct from get_checked_name(:name_countries) and name_packer is not distinct from "
    "get_checked_name(:name_packer) and name_post is not distinct from get_checked_name(:name_post) and dateseria is not "
    "distinct from :dateseria  and param is not distinct from :param";
// The names are stored in the form the find statement compares them in (the
// tables' triggers keep them as given), so that a repeated import finds them.
const char* const kStoreSeries =
    "insert into bad_series(id_bad_s_letters,code,name,form,name_producers,name_countries,name_packer,name_post,seria,"
    "dateseria,param)  values (:id_bad_s_letters,:code,get_checked_name(:name),get_checked_name(:form,0),"
    "get_checked_name(:name_producers),get_checked_name(:name_countries),get_checked_name(:name_packer),"
    "get_checked_name(:name_post),:seria,:dateseria,:param) returning (id)";
const char* const kFindLetter = "select id from bad_s_letters where name = :name";
const char* const kStoreLetter = "insert into bad_s_letters(name,date_doc,date_reg) values (:name,:date_doc,:date_reg) returning (id)";

// A column missing from the table and a null value both read as empty text, so source tables may
// lack the optional columns.
QString Text(TDataSet* T, const char* Field)
{
    TField* f = T->FindField(QString::fromLatin1(Field));
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Optional fields go to the database as null and not as empty text, so the null comparisons of the
// find statement match them.
Variant NullIfEmpty(const QString& S) { return S.isEmpty() ? Variant::Null() : Variant(S); }

}  // namespace

// Cuts a date off the end of the series text and returns it, or 0 if there is none. Two forms are
// known: the number followed by " от " and a date, and the number followed by a date in brackets.
TDateTime SplitDateFromSeria(QString& Seria)
{
    // The word is searched in an upper-case copy so that its letter case does not matter, while
    // the cuts are made in the original text. In "A12 от ..." it is found at 3, the date starts at
    // 3 + 4 = 7, and the series becomes "A12".
    const QString upper = Seria.toUpper();
    const int ot = upper.indexOf(QStringLiteral(" ОТ "));
    if (ot >= 0) {
        const TDateTime d = StrToDateProtected(Seria.mid(ot + 4).trimmed(), 0);
        Seria = Seria.left(ot).trimmed();
        return d;
    }
    const int open = Seria.indexOf(QLatin1Char('('));
    if (open >= 0 && Seria.endsWith(QLatin1Char(')'))) {
        // The length leaves out both brackets: in "A12(05)" the size is 7 and the bracket is at 3,
        // so 7 - 3 - 2 = 2 characters are taken. The tail is cut from the series even if it is no
        // date, and the result is then 0.
        const TDateTime d = StrToDateProtected(Seria.mid(open + 1, Seria.size() - open - 2).trimmed(), 0);
        Seria = Seria.left(open).trimmed();
        return d;
    }
    return 0;
}

void ImportBadSeries(TFbDatabase* DB, TClientDataSet* Table, bool DelOld, bool CheckDateFromSeria, int& AddedCNT,
                     int& DeletedCNT, int& ErrCNT, TMyWait* WF, const TConfirmBadSeriesDelete& ConfirmDelete)
{
    if (!Table || !Table->Active()) throw Exception(QStringLiteral("Таблица не открыта"));
    Table->DisableControls();
    // Enables the controls again on each way out, including the early returns and exceptions.
    struct Enable {
        TDataSet* T;
        ~Enable() { T->EnableControls(); }
    } enable{Table};

    if (WF) {
        WF->SetText(QStringLiteral("Закачка новых данных"));
        WF->SaveText();
        WF->SetText(QStringLiteral("Генерация таблицы кодов"));
    }
    QSet<qint64> kept;  // the series the run found or stored
    if (WF) WF->RestoreText();

    TFbTransaction tr(nullptr, DB);
    tr.SetParams(true, false, false);
    // The error handler may already have closed the transaction, so committing has to be
    // conditional.
    auto commit = [&] {
        if (tr.Active()) tr.Commit();
    };
    TFbQuery findSeries(nullptr, &tr), storeSeries(nullptr, &tr), findLetter(nullptr, &tr), storeLetter(nullptr, &tr);
    findSeries.SetSQL(QString::fromUtf8(kFindSeries));
    storeSeries.SetSQL(QString::fromUtf8(kStoreSeries));
    findLetter.SetSQL(QString::fromUtf8(kFindLetter));
    storeLetter.SetSQL(QString::fromUtf8(kStoreLetter));
    tr.StartTransaction();
    // The four statements are prepared once and run again for each series, also after the
    // transaction was committed and restarted.
    findSeries.Prepare();
    storeSeries.Prepare();
    findLetter.Prepare();
    storeLetter.Prepare();

    const TDateTime today = DateOf(Now());
    static const QRegularExpression separators(QStringLiteral("[;,\\r\\n\\t]"));
    const int n = Table->RecordCount();
    Table->First();
    int row = 0;
    while (!Table->Eof()) {
        ++row;
        if (WF && n > 0) WF->SetProgressBarPosition(row * 100 / n);
        // Commits in portions: on row 100 the work of the first 99 rows is committed and the next
        // line opens a new transaction.
        if (row % 100 == 0) commit();
        if (!tr.Active()) tr.StartTransaction();

        QString error;
        const QString name = Text(Table, "NAME"), seriaText = Text(Table, "SERIA"), mess = Text(Table, "MESS");
        if (name.isEmpty())
            error = QStringLiteral("Не указано наименование товара");
        else if (seriaText.isEmpty())
            error = QStringLiteral("Не указана серия");
        else if (mess.isEmpty())
            error = QStringLiteral("Не указан номер письма");
        else {
            // One cell may list several series: "A1;A2, A3" gives three. Pieces that are blank
            // after trimming, as between two separators, are skipped.
            const QStringList parts = seriaText.trimmed().split(separators);
            TField* dateLetter = Table->FindField(QStringLiteral("DATELETTER"));
            for (QString part : parts) {
                part = part.trimmed();
                if (part.isEmpty()) continue;
                // Errors are caught for each series, so a failing one does not keep the others of
                // the same row from being imported.
                try {
                    // A failed series before this one may have ended the transaction.
                    if (!tr.Active()) tr.StartTransaction();
                    Variant letter;
                    findLetter.SetParam(0, Variant(mess));
                    findLetter.ExecQuery();
                    if (!findLetter.Eof()) letter = findLetter.FieldValue(0);
                    findLetter.Close();
                    // The letter is stored by the first series that needs it and found by the
                    // later ones. Without a letter date the zero date is stored.
                    if (letter.IsEmptyOrNull()) {
                        storeLetter.SetParam(0, Variant(mess));
                        storeLetter.SetParam(1, Variant::FromDateTime(dateLetter && !dateLetter->IsNull()
                                                                          ? dateLetter->AsDateTime()
                                                                          : TDateTime(0)));
                        storeLetter.SetParam(2, Variant::FromDateTime(today));
                        storeLetter.ExecQuery();
                        letter = storeLetter.FieldValue(0);
                        storeLetter.Close();
                    }
                    TDateTime seriaDate = 0;
                    if (CheckDateFromSeria) seriaDate = SplitDateFromSeria(part);
                    // Cutting off the date can leave nothing, as when the cell holds only a date
                    // in brackets.
                    if (part.isEmpty()) continue;
                    QString goodsName = name;
                    // Drops the registered trademark sign, so names with and without it are
                    // treated as the same product.
                    goodsName.remove(QChar(0x00AE));
                    // One list feeds both statements, so a series is stored with the same values
                    // it was searched by. The names must match the parameters in both SQL texts.
                    const std::vector<std::pair<const char*, Variant>> values = {
                        {"code", NullIfEmpty(Text(Table, "CODE"))},
                        {"name", Variant(goodsName.trimmed())},
                        {"form", NullIfEmpty(DeleteSpaces(Text(Table, "FORM")))},
                        {"id_bad_s_letters", letter},
                        {"seria", Variant(part)},
                        {"name_producers", NullIfEmpty(Text(Table, "PRODUCERNAME"))},
                        {"name_countries", NullIfEmpty(Text(Table, "COUNTRYNAME"))},
                        {"name_packer", NullIfEmpty(Text(Table, "AGENTNAME"))},
                        {"name_post", NullIfEmpty(Text(Table, "POSTNAME"))},
                        {"dateseria", seriaDate == 0 ? Variant::Null() : Variant::FromDateTime(seriaDate)},
                        {"param", NullIfEmpty(Text(Table, "PARAMNAME").trimmed())},
                    };
                    for (const auto& v : values) {
                        findSeries.SetParamByName(QString::fromLatin1(v.first), v.second);
                        storeSeries.SetParamByName(QString::fromLatin1(v.first), v.second);
                    }
                    findSeries.ExecQuery();
                    const bool found = !findSeries.Eof();
                    const qint64 foundID = found ? findSeries.FieldByName(QStringLiteral("ID")).ToInt64() : 0;
                    findSeries.Close();
                    if (found) {
                        // A series already in the database is not counted as added, but it must be
                        // remembered or the last pass would delete it.
                        kept.insert(foundID);
                    } else {
                        ++AddedCNT;
                        storeSeries.ExecQuery();
                        kept.insert(storeSeries.FieldValue(0).ToInt64());
                        storeSeries.Close();
                    }
                } catch (const Exception& e) {
                    error = e.Message();
                    try {
                        // Commits what the earlier series stored since the last commit, and rolls
                        // back only if that fails. The next series then starts a new transaction.
                        if (tr.Active()) tr.Commit();
                    } catch (...) {
                        if (tr.Active()) tr.Rollback();
                    }
                }
            }
        }
        // A row counts as one error however many of its series failed, and shows the message of
        // the last failure. The table must have the columns NOTOK and EXCEPTMESSAGE.
        if (!error.isEmpty()) {
            ++ErrCNT;
            Table->Edit();
            Table->FieldByName(QStringLiteral("NOTOK"))->SetValue(Variant(1));
            Table->FieldByName(QStringLiteral("EXCEPTMESSAGE"))->SetAsString(error);
            Table->Post();
        }
        // Lets the interface handle pending events, such as a click on stop, before the check that
        // follows.
        QCoreApplication::processEvents();
        if (WF && WF->CheckStop()) {
            CheckStopMessage();  // the stop is taken here, not by the next list loaded on this thread
            // A stop keeps the rows imported so far and returns before the deletion, since the
            // kept IDs are still incomplete at this point.
            commit();
            return;
        }
        Table->Next();
    }
    commit();

    if (!DelOld) return;
    if (WF) WF->SetText(QStringLiteral("Удаление старых данных "));
    QList<qint64> all;
    {
        // The IDs are read into memory within a separate transaction that ends before the deletion
        // starts.
        TFbTransaction rd(nullptr, DB);
        rd.StartTransaction();
        TFbQuery list(nullptr, &rd);
        list.SetSQL(QStringLiteral("select id from bad_series"));
        list.ExecQuery();
        for (; !list.Eof(); list.Next()) all << list.FieldValue(0).ToInt64();
        rd.Commit();
    }
    QList<qint64> gone;
    for (qint64 id : all)
        if (!kept.contains(id)) gone << id;
    // Refusing keeps the old rows but not undoes the import, which is already committed. Without a
    // callback the deletion goes ahead unasked.
    if (ConfirmDelete && !gone.isEmpty() && !ConfirmDelete(int(gone.size()))) return;
    if (WF) {
        WF->SetProgressBarMax(int(all.size()));
        WF->SetProgressBarPosition(0);
    }
    TFbTransaction del(nullptr, DB);
    del.SetParams(true, false, false);
    del.StartTransaction();
    TFbQuery q(nullptr, &del);
    q.SetSQL(QStringLiteral("delete from bad_series where id = :id"));
    // Goes over all IDs, not just those to delete, because the progress bar was set to their full
    // number.
    for (qint64 id : all) {
        if (!kept.contains(id)) {
            ++DeletedCNT;
            q.SetParam(0, Variant(int64_t(id)));
            q.ExecQuery();
        }
        if (WF) WF->IncProgress();
    }
    // The deletions share one transaction and are committed together.
    del.Commit();
}

void ImportBadSeries(TClientDataSet* Table, bool DelOld, bool CheckDateFromSeria, int& AddedCNT, int& DeletedCNT,
                     int& ErrCNT, TMyWait* WF, const TConfirmBadSeriesDelete& ConfirmDelete)
{
    // Uses the database connection of the application's data module; the other overload lets the
    // caller name one.
    ImportBadSeries(DM()->GetFibDB(), Table, DelOld, CheckDateFromSeria, AddedCNT, DeletedCNT, ErrCNT, WF, ConfirmDelete);
}
