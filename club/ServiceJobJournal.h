#pragma once
// The journal of dated service events and their participants without
// widgets: the list statement built from the filters (a template with the
// single-row marker), the totals of a list, the time coupling of the event
// editor, the saves of an event (with the participant added to a new one)
// and of a participant in one transaction each, the cancel and the deletes
// refused while a participant has payment joins, the texts of a contract
// and of a services line, and the statement and checks of the chooser of a
// contract and its services line.
#include "core/Currency.h"
#include "core/Variant.h"
#include "db/znFib.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>

class TStatements;

// The journal's filters. A reference is the picked element's ID, else (ID 0)
// the typed part of its name.
struct TServiceJobJournalFilter {
    int64_t IDOrg = 0, IDContract = 0, IDType = 0, IDServiceJob = 0, IDPerformer = 0;
    QString OrgText, TypeText, ServiceJobText, PerformerText;
    QDate MinDate, MaxDate;
    int Status = 1;  // 0 all, 1 active, 2 cancelled
    int Order = 0;   // 0 date/time, 1 the reverse
};

// A statement with its parameters in the order they were added.
struct TServiceJobSQL {
    QString Text;
    QStringList Names;
    TVariantDynArray Values;
};

// The list statement with the marker "@P_ID@" (goods/ListRowRefresh.h, alias
// "sjj"). ServiceJobFields: the columns of service_jobs as "sj.X as X_SJ,...".
TServiceJobSQL BuildServiceJobJournalSQL(const TServiceJobJournalFilter& F, const QString& ServiceJobFields);

// The four totals under the events grid.
struct TServiceJobJournalTotals {
    Currency Summary, Price;
    int64_t Declared = 0, Real = 0;
    // One event: its REAL_SUMMARY, PRICE_SJ, CLIENTS_COUNT, FIXED_CLIENTS_COUNT, REAL_CLIENTS_COUNT.
    void Add(const Variant& RealSummary, const Variant& PriceSJ, const Variant& ClientsCount, const Variant& Fixed,
             const Variant& RealCount);
};

// ---- time of the event editor
// Whole minutes from Start to End, End taken on the next day when earlier.
int DurationMinutes(const QTime& Start, const QTime& End);
// Start plus Minutes, around midnight.
QTime TimePlusMinutes(const QTime& Start, int Minutes);

// ---- the filters' IDs in the local settings: 64-bit, kept as text
QString FilterIDText(int64_t ID);
int64_t FilterIDFromText(const QString& Text);

// ---- saves
struct TServiceJobEvent {
    int64_t ServiceJob = 0, Template = 0, Performer = 0, Storage = 0;
    QString Info;
    QDate Date;
    QTime TimeStart, TimeEnd;  // invalid: none
    Variant ClientsCount, FixedClientsCount;  // Null: none
    int64_t Stamp = 0;  // the stored event's change stamp as read (datamodule/DocStamp.h); 0: none
};

struct TServiceJobParticipant {
    int64_t Event = 0, Org = 0, Contract = 0, SpecSJ = 0;
    QString Info;
    Variant Summary;           // Null: none
    QTime TimeStart, TimeEnd;  // invalid: none
    QDate PayDeadline;         // invalid: none
    QString OrgText;           // the client's name for the duplicate warning
    int64_t Stamp = 0;         // the stored participant's change stamp as read; 0: none
};

// Event ID (0: a new one) in one transaction. A new event also gets
// Participant when its Org (or else the template's client) is not 0; a
// failure writes nothing. Existing events keep their participants; a stored
// event is locked first and refused when it is gone or was saved elsewhere
// since E.Stamp was read. The event's ID; E.Stamp gets the stamp this save
// left.
int64_t SaveServiceJobEvent(TStatements& St, int64_t ID, TServiceJobEvent& E, const TServiceJobParticipant& Participant);

// Participant ID (0: a new one of P.Event) in one transaction: refused when
// the client takes part already ("Данный участник … уже присутствует в
// списке!") and when the services line has no units left, its row read with
// a lock so that two workstations cannot overrun it; a stored participant
// is locked first and refused when it is gone or was saved elsewhere since
// P.Stamp was read. The participant's ID; P.Stamp gets the stamp this save
// left.
int64_t SaveServiceJobParticipant(TStatements& St, int64_t ID, TServiceJobParticipant& P);

// The refusal while a participant has payment joins.
QString PaymentJoinsRefusal();
// Cancel (true) or resume an event, delete an event or a participant, each
// in one transaction with the participants' rows locked; cancelling and the
// deletes raise PaymentJoinsRefusal() while joins exist.
void SetServiceJobCancelled(TStatements& St, int64_t EventID, bool Cancel);
void DeleteServiceJobEvent(TStatements& St, int64_t EventID);
void DeleteServiceJobParticipant(TStatements& St, int64_t ParticipantID);

// The row of an edited event or participant, or the exception
// "Не могу найти редактируемую запись (ID)".
void RaiseRowNotFound(int64_t ID);

// ---- texts
// "Дата: …, Номер: … (comments)" of the contract filter ("" when none).
QString ServiceJournalContractText(TStatements& St, int64_t ContractID);
// "<number> от <date>", " (старт: <start>)" when the start differs from the date.
QString ParticipantContractText(TStatements& St, int64_t ContractID);
// The line's service name, " (стоимость: <price>)" when the price is not 0.
QString ParticipantSpecLineText(TStatements& St, int64_t SpecSJID);

// ---- the chooser of a contract and its services line
struct TSelectContractOutFilter {
    int64_t IDServiceJob = 0, IDOrg = 0;
    QDate MinDate, MaxDate;
    int Status = 0;  // 0 all, 1 active, 2 finished
    int Order = 0;   // 0 date-number, 1 descending
};
TServiceJobSQL BuildSelectContractOutSQL(const TSelectContractOutFilter& F);
// The services lines of the contract :ID with their units left.
QString SelectContractSpecSJSQL(int Order);
// The refusal of accepting the line (Balance Null: no limit); "" when it can be taken.
QString CheckSpecLineChoice(const Variant& Balance, int64_t LineService, int64_t WantedService, const QString& ServiceName);
