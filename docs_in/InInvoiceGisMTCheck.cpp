/*
 * Asks the marking service about the marks of a document in batches and turns the answers into
 * remarks for the user. The check walks the marks dataset twice: first to collect codes with
 * bookmarks and clear old results, then batch by batch to write each mark's result back through
 * its bookmark. Its calls to the service, the log, the wait text and the stop request go through
 * the host's functions, so it can run against substitutes. The answer is a flat list of name=value
 * pairs, which a separate function reads for one mark at a time.
 */
#include "docs_in/InInvoiceGisMTCheck.h"

#include "core/ClientDataSet.h"
#include "core/Parsers.h"
#include "marking/GisMTCash.h"

namespace {
// Trims the value and takes off one enclosing pair of double quotes, so "true" in quotes reads as
// true. A lone quote stays, since the size must be at least 2.
QString unquoted(QString V)
{
    V = V.trimmed();
    if (V.size() >= 2 && V.startsWith(QLatin1Char('"')) && V.endsWith(QLatin1Char('"'))) V = V.mid(1, V.size() - 2);
    return V;
}
}  // namespace

// Leaves Log, WaitText, Stopped and RowName unset; the check tests these before calling them, so a
// caller adds only those it needs.
TGisMTCheckHost TGisMTCheckHost::Program()
{
    TGisMTCheckHost H;
    H.ESMAddress = [] { return TGisMTCashUtils::GetESMAddress(); };
    H.Token = [](int64_t Storage) { return TGisMTCashUtils::GetToken(Storage); };
    H.CheckHosts = [](const QString& Token) { TGisMTCashUtils::CheckHosts(Token, false, false); };
    H.QueryOnline = [](const QString& Token, const QStringList& Codes, TStringList& R) {
        QString source;
        TGisMTCashUtils::QueryMarkInfo(Token, Codes, source, R);
    };
    H.QueryESM = [](const QStringList& Codes, TStringList& R) {
        QString source;
        TGisMTCashUtils::QueryMarkInfoESM(Codes, source, R);
    };
    H.ErrorMessage = [](int Code) { return TGisMTCashUtils::GetErrorMessage(Code); };
    return H;
}

// Index counts from 0 within the batch sent, not within the document: index 2 reads the names
// starting with "mark2.". Cis is filled even when no remark results; an empty list means nothing
// to report.
QStringList GisMTMarkRemarks(const TStringList& A, int Index, TDateTime Now, const TGisMTCheckHost& Host, QString& Cis)
{
    const QString p = QStringLiteral("mark") + QString::number(Index) + QLatin1Char('.');
    // A member the answer does not hold says nothing of the mark.
    auto has = [&](const char* M) { return A.IndexOfName(p + QLatin1String(M)) >= 0; };
    auto val = [&](const char* M) { return A.Values(p + QLatin1String(M)); };
    auto flag = [&](const char* M) { return StrToBoolProtected(unquoted(val(M))); };
    Cis = unquoted(val("cis"));
    QStringList r;
    if (has("errorcode")) {
        const int e = unquoted(val("errorcode")).toInt();
        if (e != 0)
            r << QStringLiteral(" : Ошибка проверки: ") + QString::number(e) + QStringLiteral(": ") +
                     (Host.ErrorMessage ? Host.ErrorMessage(e) : QString());
    }
    if (const QString m = unquoted(val("message")); !m.isEmpty()) r << QStringLiteral("Сообщение об ошибке: ") + m;
    if (has("isblocked") && flag("isblocked")) r << QStringLiteral("Продажа заблокирована");
    if (const QString d = unquoted(val("expiredate")); !d.isEmpty()) {
        const TDateTime at = StrToDateTimeProtected(d, 0);
        // A date that reads as 0 gives no remark, so an unreadable one is not reported as expired.
        if (at != 0 && at < Now) r << QStringLiteral("Просрочено:  срок годности: ") + d;
    }
    if (has("found") && !flag("found")) r << QStringLiteral("Код не найден в базе данных");
    if (has("valid") && !flag("valid")) r << QStringLiteral("Структура не валидная");
    if (has("verified") && !flag("verified")) r << QStringLiteral("Проверка крипто-подписи завершилась с ошибкой");
    if (has("sold") && flag("sold")) r << QStringLiteral("Товар выведен из оборота");
    return r;
}

// End is set only on an early return; a completed run leaves it at its initial value.
TGisMTCheckResult CheckMarksGisMT(TClientDataSet& Marks, int64_t Storage, const TGisMTCheckHost& Host)
{
    TGisMTCheckResult R;
    auto log = [&](const QString& L) {
        if (Host.Log) Host.Log(L);
    };
    auto wait = [&](const char* T) {
        if (Host.WaitText) Host.WaitText(QString::fromUtf8(T));
    };
    auto stopped = [&] { return Host.Stopped && Host.Stopped(); };
    if (!Marks.Active() || Marks.IsEmpty()) {
        R.End = TGisMTCheckResult::NoMarks;
        return R;
    }
    // The codes in the order of the marks; the results of an earlier check cleared.
    QStringList codes;
    // Runs parallel to codes, one bookmark per non-empty barcode, so both must be appended
    // together.
    QList<TBookmark> marks;
    TField* checked = Marks.FieldByName(QStringLiteral("GISMT_CHECKED"));
    TField* info = Marks.FieldByName(QStringLiteral("GISMT_CHECK_INFO"));
    for (Marks.First(); !Marks.Eof(); Marks.Next()) {
        const QString b = Marks.FieldByName(QStringLiteral("BARCODE"))->AsString();
        if (!b.isEmpty()) {
            codes << b;
            marks << Marks.GetBookmark();
        }
        // Rows with nothing to clear are not edited. Marks without a barcode are cleared too,
        // though they are not sent.
        if (!checked->IsNull() || !info->IsNull()) {
            Marks.Edit();
            checked->Clear();
            info->Clear();
            Marks.Post();
        }
    }
    R.Codes = int(codes.size());
    if (codes.isEmpty()) {
        R.End = TGisMTCheckResult::NoCodes;
        return R;
    }
    log(QStringLiteral("Запрос состояний марок (") + QString::number(codes.size()) + QLatin1Char(')'));
    // Decided once, so every batch takes the same route; only the online route needs a token,
    // fetched anew for each batch.
    const bool esm = Host.ESMAddress && !Host.ESMAddress().isEmpty();
    QString lastName;
    for (int from = 0; from < codes.size(); from += TGisMTCashUtils::kMaxMarks) {
        const QStringList batch = codes.mid(from, TGisMTCashUtils::kMaxMarks);
        TStringList answer;
        if (!esm) {
            log(QStringLiteral("Запрос токена"));
            wait("запрос токена");
            const QString token = Host.Token ? Host.Token(Storage) : QString();
            if (token.isEmpty()) {
                log(QStringLiteral("Токен не найден!"));
                R.End = TGisMTCheckResult::NoToken;
                return R;
            }
            if (stopped()) {
                log(QStringLiteral("Операция остановлена пользователем"));
                R.End = TGisMTCheckResult::Stopped;
                return R;
            }
            wait("проверка списка серверов...");
            if (Host.CheckHosts) Host.CheckHosts(token);
            if (stopped()) {
                log(QStringLiteral("Операция остановлена пользователем"));
                R.End = TGisMTCheckResult::Stopped;
                return R;
            }
            wait("запрос статуса марок");
            Host.QueryOnline(token, batch, answer);
        } else {
            wait("запрос статуса марок в ТС ПИОТ");
            Host.QueryESM(batch, answer);
        }
        // A stop here drops the answer just received, while results of earlier batches stay in the
        // dataset and the report.
        if (stopped()) {
            log(QStringLiteral("Остановлено пользователем"));
            R.End = TGisMTCheckResult::Stopped;
            return R;
        }
        const TDateTime now = Now();
        for (int i = 0; i < batch.size(); ++i) {
            // The answer numbers marks from 0 in each batch, so the offset is added back: with
            // batches of 100, entry 5 of the second is marks.at(105).
            Marks.GotoBookmark(marks.at(from + i));
            QString cis;
            const QStringList remarks = GisMTMarkRemarks(answer, i, now, Host, cis);
            Marks.Edit();
            checked->SetAsInteger(1);
            if (remarks.isEmpty()) info->Clear();
            else info->SetAsString(remarks.join(QStringLiteral(", ")));
            Marks.Post();
            if (remarks.isEmpty()) continue;
            const int primary = Marks.FieldByName(QStringLiteral("IDPRIMARY"))->AsInteger();
            const QString name = Host.RowName ? Host.RowName(primary) : QString();
            // The name is written once for consecutive marks with remarks under the same name: A,
            // A, B gives two headings. The count test gives the first one its heading even when
            // its name is empty and equals the initial lastName.
            if (name != lastName || R.WithRemarks == 0) R.Report += name + QStringLiteral(":\r\n");
            lastName = name;
            R.Report += QStringLiteral("КИЗ: ") + cis + QStringLiteral("\r\n");
            for (const QString& line : remarks) R.Report += line + QStringLiteral("\r\n");
            ++R.WithRemarks;
        }
    }
    return R;
}
