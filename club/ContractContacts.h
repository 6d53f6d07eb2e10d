#pragma once
// The reminders a client contract plans for its manager in the contacts
// journal: birthdays, three days before them, the 5th and the 15th day after
// the start, every month from the start and N days before the end. Which
// kinds and what they say come from the shared section "AddContact".
#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>

class TMyDBIniFile;
class TStatements;

struct TContractContactSettings {
    bool BirthDay = false, BirthDay3 = false, DogDay5 = false, DogDay15 = false, DogEveryMonth = false;
    QString DogDayEnd;  // N days before the end; empty, 0 or not a number: off
    QString BirthDayText = QStringLiteral("День рождения сегодня");
    QString BirthDay3Text = QStringLiteral("День рождения через 3 дня");
    QString DogDay5Text = QStringLiteral("5 дней с начала действия договора");
    QString DogDay15Text = QStringLiteral("15 дней с начала действия договора");
    QString DogEveryMonthText = QStringLiteral("%s %s с начала действия договора");
    QString DogDayEndText = QStringLiteral("%s %s до окончания действия договора");
    int64_t Type = 0;  // the contact type; 0: none

    static TContractContactSettings Read(TMyDBIniFile& Ini);
    // The days of DogDayEnd; 0 when off.
    int DaysBeforeEnd() const;
    bool AnyOn() const;
};

// What the planner needs of a contract and its client.
struct TContractContactFacts {
    QDate DateStart, DateEnd;  // null: none
    int DaysEnd = 0;           // 0: none
    QDate Birthday;            // the client's; null: none
};

struct TPlannedContact {
    QString Code;  // "BIRTHDAY", "BIRTHDAY3", "DATESTART5", "DATESTART15", "EVERYMONTH", "DATEEND"
    QDate Date;
    QString Info;
    QString WaitText;  // the wait window's text while this kind is planned
};

// The contract's end as the reminders count it: the end date, else start +
// days (and null when neither is known).
QDate ContractContactsEnd(const TContractContactFacts& F);

// Whole months between two dates, and the days left over (Later >= Earlier),
// months counted as calendar steps from Earlier.
void MonthsAndDaysBetween(const QDate& Earlier, const QDate& Later, int& Months, int& Days);
// The month count of a monthly reminder: whole months plus 0.25 for 2–6 days
// left over, 0.5 for 7–14, 0.75 for 15–20, 1 for 21 or more, rounded half to even.
int ContractMonthCount(const QDate& Start, const QDate& At);
// Text with its first two "%s" replaced by A and B.
QString FormatTwoTexts(const QString& Text, const QString& A, const QString& B);

// Every contact the settings ask for, in the order of the kinds; nothing
// without a start date. Today: the day the plan is made.
QList<TPlannedContact> PlanContractContacts(const TContractContactSettings& S, const TContractContactFacts& F,
                                            const QDate& Today);

// Plans the contacts of the contract in a write transaction of its own and
// inserts those missing (by contract, code and date): nothing when ID is 0,
// every kind is off, the contract is not found, its client has no manager
// or it has no start date. A wait window shows each kind's text. Any failure
// ends the run with the error hint "Ошибка при создании автоматических
// контактов по договору:" (the contacts inserted before it stay) and never
// reaches the caller. The number of contacts inserted.
int CreateContractOutContacts(TStatements& St, TMyDBIniFile& Ini, int64_t ContractID, const QDate& Today = QDate());
