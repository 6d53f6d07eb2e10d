#pragma once
// The contacts journal without widgets: a contact is a planned or done
// dealing of a manager with a club member; it is done while its mark in
// contacts_check exists. Here: the journal's statement built from its
// filters (a template with the single-row marker, see goods/ListRowRefresh.h),
// the two computed columns, and the writes of the journal's commands, a copy
// with the old contact closed in one transaction.
#include "core/Variant.h"
#include "db/znFib.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TStatements;

// The journal's filters. A reference is the picked element's ID, else (ID 0)
// the typed part of its name.
struct TContactsFilter {
    QDate MinDate, MaxDate;
    int64_t IDManager = 0;
    QString ManagerText;
    // The manager of the contact, of the member, or (both or neither) either one.
    bool CheckManager = true, CheckManagerOrg = true;
    int64_t IDOrg = 0, IDCurator = 0, IDContactType = 0;
    QString OrgText, CuratorText, ContactTypeText;
    int Status = 1;  // 0 all, 1 not done, 2 done
    QDate MinDateCC, MaxDateCC;  // the period of the completion marks
    int Order = 0;   // 0 date/time, 1 date/time descending
};

// The items of the status and order boxes, in their order.
const QStringList& ContactStatusNames();
const QStringList& ContactOrderNames();

// The statement with the marker "@P_ID@" on the alias "c" and the parameters
// of the lines added, in the order they were added.
struct TContactsSQL {
    QString Text;
    QStringList Names;
    TVariantDynArray Values;
};
// Columns(Table, Alias, Suffix): the select list naming every column of
// Table as Alias."COLUMN" as "COLUMN_Suffix" (cut to 31 characters).
using TContactsColumnList = std::function<QString(const QString& Table, const QString& Alias, const QString& Suffix)>;
TContactsSQL BuildContactsSQL(const TContactsFilter& F, const TContactsColumnList& Columns);

// "Создано из контакта": the parent's date, its time unless midnight, its
// text after ": " unless empty; "" when the contact is no copy.
QString ContactParentText(const Variant& ParentID, const Variant& Date, const Variant& Time, const Variant& Info);
// "Договор|Время": "hh:nn - hh:nn", "hh:nn - ", " - hh:nn" or "" (midnight or Null: none).
QString ContactContractTimeText(const Variant& Start, const Variant& End);

// One contact as its editor holds it. Time: Null when not given.
struct TContactValues {
    QDate Date;
    Variant Time;
    int64_t IDOrg = 0, IDManager = 0, IDContactType = 0;
    QString Info;
    int64_t Stamp = 0;  // the stored contact's change stamp as read (datamodule/DocStamp.h); 0: none
};

// The result text a copy leaves on the contact it closes.
QString ContactMovedText();

// A new contact (a midnight time stored as Null); its ID.
int64_t InsertContact(TStatements& St, const TContactValues& V);
// The contact's values written (a midnight time kept as midnight), the row
// locked first and refused when it is gone or was saved elsewhere since
// V.Stamp was read; V.Stamp gets the stamp this save left.
void UpdateContact(TStatements& St, int64_t ID, TContactValues& V);
// A copy of contact OldID with the values V; with CloseOld the old contact
// is marked done with "[перенос]" in the same transaction, so that a failed
// copy leaves it open. The copy's ID.
int64_t CopyContact(TStatements& St, int64_t OldID, const TContactValues& V, bool CloseOld);
// The completion mark written with Text (empty: Null), or removed.
void SetContactResult(TStatements& St, int64_t ID, const QString& Text);
void RemoveContactResult(TStatements& St, int64_t ID);
// The text of the contact written as typed (the journal's cell).
void SetContactInfo(TStatements& St, int64_t ID, const QString& Text);
void DeleteContact(TStatements& St, int64_t ID);
