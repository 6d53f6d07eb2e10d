/*
 * Plans the contacts a contract calls for, such as birthdays, days counted from the start, monthly
 * dates and a notice before the end, and inserts those not yet stored. CreateContractOutContacts
 * reads the settings and the contract's facts, passes them to PlanContractContacts, and writes the
 * resulting list in one transaction. The planning uses no database, only its arguments, so the
 * same input gives the same list. Contract, code and date together identify a planned contact,
 * which lets the routine run repeatedly on one contract.
 */
#include "club/ContractContacts.h"

#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/RussianText.h"
#include "core/Wait.h"
#include "datamodule/Statements.h"
#include "settings/MyDBIniFile.h"

#include <memory>

TContractContactSettings TContractContactSettings::Read(TMyDBIniFile& Ini)
{
    TContractContactSettings s;
    s.BirthDay = Ini.AddContactBirthday();
    s.BirthDay3 = Ini.AddContactBirthDay3();
    s.DogDay5 = Ini.AddContactDogDay5();
    s.DogDay15 = Ini.AddContactDogDay15();
    s.DogEveryMonth = Ini.AddContactDogEveryMonth();
    s.DogDayEnd = Ini.AddContactDogDayEnd();
    s.BirthDayText = Ini.AddContactBirthdayText();
    s.BirthDay3Text = Ini.AddContactBirthDay3Text();
    s.DogDay5Text = Ini.AddContactDogDay5Text();
    s.DogDay15Text = Ini.AddContactDogDay15Text();
    s.DogEveryMonthText = Ini.AddContactDogEveryMonthText();
    s.DogDayEndText = Ini.AddContactDogDayEndText();
    s.Type = Ini.AddContactType();
    return s;
}

int TContractContactSettings::DaysBeforeEnd() const
{
    bool ok = false;
    // The setting is text that serves as both switch and number: " 10 " gives 10, while empty or
    // non-numeric text gives 0, which plans no end notice.
    const int n = DogDayEnd.trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool TContractContactSettings::AnyOn() const
{
    // Tests DogDayEnd for any text, not for a number, so non-numeric text passes here although the
    // plan then adds nothing for it.
    return BirthDay || BirthDay3 || DogDay5 || DogDay15 || DogEveryMonth || !DogDayEnd.isEmpty();
}

QDate ContractContactsEnd(const TContractContactFacts& F)
{
    // An explicit end date wins over the length in days. Without either the result is an invalid
    // date, which callers must check for.
    if (F.DateEnd.isValid()) return F.DateEnd;
    // Start + days here. The contract's last day is counted as start (or
    // date) + days − 1 by GET_OUT_ORGS_CONTRACTS_LAST_DT and by the price
    // from the contract's goods list (docs_common/ContractPrices.cpp), and
    // as start + days by the contacts journal; each keeps its own rule until
    // one is decided.
    if (F.DateStart.isValid() && F.DaysEnd != 0) return F.DateStart.addDays(F.DaysEnd);
    return QDate();
}

void MonthsAndDaysBetween(const QDate& Earlier, const QDate& Later, int& Months, int& Days)
{
    // The difference of calendar months can be one too many, so the loop steps back. From 31
    // January to 1 March it starts at 2, finds 31 March too late and ends at 1 month and 1 day in
    // a common year. Each try starts again from Earlier, so that the cut to a shorter month does
    // not carry over.
    Months = (Later.year() - Earlier.year()) * 12 + (Later.month() - Earlier.month());
    QDate at = Earlier.addMonths(Months);
    while (at > Later) at = Earlier.addMonths(--Months);
    Days = int(at.daysTo(Later));
}

int ContractMonthCount(const QDate& Start, const QDate& At)
{
    int months = 0, days = 0;
    MonthsAndDaysBetween(Start, At, months, days);
    // Leftover days become quarters of a month: 0 to 1 day none, 2 to 6 one, 7 to 14 two, 15 to 20
    // three, and from 21 a whole month.
    const int quarters = days >= 21 ? 4 : days >= 15 ? 3 : days >= 7 ? 2 : days >= 2 ? 1 : 0;
    const int n = months * 4 + quarters;  // the count in quarters
    const int whole = n / 4, rest = n % 4;
    // Rounds to whole months, with a half going to the even number: 1 month 10 days is 6 quarters
    // and gives 2, and 2 months 10 days is 10 quarters and also gives 2. Three quarters round up,
    // one rounds down.
    return rest > 2 ? whole + 1 : rest == 2 ? whole + (whole % 2) : whole;
}

QString FormatTwoTexts(const QString& Text, const QString& A, const QString& B)
{
    QString r = Text;
    for (const QString& v : {A, B}) {
        // The search restarts at the beginning and finds the second "%s" because the first is
        // already replaced. "%s %s" with "3" and "месяца" gives "3 месяца"; with a single "%s" B
        // is left out, and a third one stays as it is.
        const int at = r.indexOf(QLatin1String("%s"));
        if (at < 0) break;
        r.replace(at, 2, v);
    }
    return r;
}

namespace {
// The birthday in Year; 29 February in a year without it is 28 February.
QDate BirthdayIn(const QDate& Birthday, int Year)
{
    const int day = qMin(Birthday.day(), QDate(Year, Birthday.month(), 1).daysInMonth());
    return QDate(Year, Birthday.month(), day);
}
}  // namespace

QList<TPlannedContact> PlanContractContacts(const TContractContactSettings& S, const TContractContactFacts& F,
                                            const QDate& Today)
{
    QList<TPlannedContact> r;
    if (!F.DateStart.isValid()) return r;
    const QDate end = ContractContactsEnd(F);
    // Ends the birthday and monthly series; a contract without a known end gets five years from
    // Today.
    const QDate horizon = end.isValid() ? end : Today.addYears(5);
    auto add = [&r](const char* Code, const QDate& D, const QString& Info, const QString& Wait) {
        r.append({QString::fromLatin1(Code), D, Info, Wait});
    };
    // The wait text of the kind planned last (the 15th day keeps it).
    QString wait = QStringLiteral("Идет проверка автоматических уведомлений к договору");
    if (F.Birthday.isValid() && (S.BirthDay || S.BirthDay3)) {
        QList<QDate> series;
        QDate d = BirthdayIn(F.Birthday, F.DateStart.year());
        if (d < Today) d = d.addMonths(12);
        for (; d <= horizon; d = d.addMonths(12)) series << d;
        if (S.BirthDay) {
            wait = QStringLiteral("День рождения");
            for (const QDate& b : series) add("BIRTHDAY", b, S.BirthDayText, wait);
        }
        if (S.BirthDay3) {
            wait = QStringLiteral("День рождения (за 3 дня)");
            // The shift may cross into the previous year: a birthday on 2 January gives 30
            // December.
            for (const QDate& b : series) add("BIRTHDAY3", b.addDays(-3), S.BirthDay3Text, wait);
        }
    }
    if (S.DogDay5) {
        wait = QStringLiteral("5 дней с начала договора");
        add("DATESTART5", F.DateStart.addDays(5), S.DogDay5Text, wait);
    }
    if (S.DogDay15) add("DATESTART15", F.DateStart.addDays(15), S.DogDay15Text, wait);
    if (S.DogEveryMonth) {
        wait = QStringLiteral("Каждый месяц с начала действия договора");
        // The first date is one month after the start, and dates before Today are skipped.
        QDate d = F.DateStart.addMonths(1);
        while (d < Today) d = d.addMonths(1);
        for (; d <= horizon; d = d.addMonths(1)) {
            // The rounding absorbs shortened months. A start on 31 January leads to 28 February
            // and then 28 March, which is 1 month 28 days after the start and is counted as 2.
            const int n = ContractMonthCount(F.DateStart, d);
            add("EVERYMONTH", d,
                FormatTwoTexts(S.DogEveryMonthText, QString::number(n),
                               PluralStr(n, QStringLiteral("месяцев"), QStringLiteral("месяц"), QStringLiteral("месяца"))),
                wait);
        }
    }
    const int n = S.DaysBeforeEnd();
    // Needs both a number and a known end: with 10 days and an end on 31 May the contact falls on
    // 21 May.
    if (n != 0 && end.isValid())
        add("DATEEND", end.addDays(-n),
            FormatTwoTexts(S.DogDayEndText, QString::number(n),
                           PluralStr(n, QStringLiteral("дней"), QStringLiteral("день"), QStringLiteral("дня"))),
            S.DogDayEnd + QStringLiteral(" дней до окончания действия договора"));
    return r;
}

int CreateContractOutContacts(TStatements& St, TMyDBIniFile& Ini, int64_t ContractID, const QDate& Today)
{
    if (ContractID == 0) return 0;
    const TContractContactSettings s = TContractContactSettings::Read(Ini);
    if (!s.AnyOn()) return 0;
    int inserted = 0;
    TMyWait wait(QStringLiteral("Идет проверка автоматических уведомлений к договору"));
    std::unique_ptr<TFbTransaction> tr;
    try {
        // The client's manager and birthday, the contract's dates.
        const TVariantDynArray row = St.QueryValues(
            QStringLiteral("select a.id_manager, a.birthday, b.id_orgs, b.date_start, b.date_end, b.days_end"
                           " from orgs a join out_orgs_contracts b on a.id = b.id_orgs where b.id=:id"),
            {Variant(ContractID)});
        if (row.empty()) return 0;
        const int64_t manager = row[0].IsEmptyOrNull() ? 0 : row[0].ToInt64();
        // A client without a manager gets no contacts, as there is nobody to assign them to.
        if (manager == 0 || row[3].IsEmptyOrNull()) return 0;
        auto date = [](const Variant& V) { return V.IsEmptyOrNull() ? QDate() : DateTimeToQDate(V.ToDateTime()); };
        TContractContactFacts f;
        f.Birthday = date(row[1]);
        f.DateStart = date(row[3]);
        f.DateEnd = date(row[4]);
        f.DaysEnd = row[5].IsEmptyOrNull() ? 0 : int(row[5].ToInt64());
        const Variant client = row[2];
        const QList<TPlannedContact> plan = PlanContractContacts(s, f, Today.isValid() ? Today : QDate::currentDate());
        tr.reset(St.CreateTransaction(nullptr, true, false));
        tr->StartTransaction();
        for (const TPlannedContact& c : plan) {
            wait.SetText(c.WaitText);
            const Variant day = Variant::FromDateTime(QDateToDateTime(c.Date));
            // Skips what an earlier run stored. The codes set in PlanContractContacts are part of
            // this key, so renaming one would make its stored contacts unrecognised and insert
            // them again.
            const Variant have = St.QueryValue(
                QStringLiteral("select id from  contacts where id_out_orgs_contracts=:id1 and code=:CODE and date_doc=:dogday"),
                {Variant(ContractID), Variant(c.Code), day}, tr.get());
            if (!have.IsEmptyOrNull()) continue;
            St.ExecSQL(QStringLiteral("insert into contacts (date_doc,id_orgs,id_manager,id_contact_types,info,id_out_orgs_contracts,code)"
                                      " values (:date_doc,:id_orgs,:id_manager,:id_contact_types,:info,:id_out_orgs_contracts,:code)"),
                       {day, client, Variant(manager), s.Type == 0 ? Variant::Null() : Variant(s.Type), Variant(c.Info),
                        Variant(ContractID), Variant(c.Code)},
                       tr.get());
            ++inserted;
        }
        tr->Commit();
    } catch (const Exception& e) {
        // What went in before the failure stays.
        try {
            // tr is still empty when the failure came before the transaction was created, for
            // instance while reading the contract.
            if (tr && tr->Active()) tr->Commit();
        } catch (const Exception&) {
            if (tr && tr->Active()) tr->Rollback();
            // The commit failed too, so nothing was stored and the count must say so.
            inserted = 0;
        }
        // The error is reported here and not passed on; the caller sees only the number of
        // contacts stored.
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании автоматических контактов по договору:"));
    }
    return inserted;
}
