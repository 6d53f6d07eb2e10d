#pragma once
// The fixed code tables of the GIS MT marking service: product groups (row N
// is the group with the service's number N), reasons of withdrawal from
// circulation, types of primary documents, package types, state control
// bodies, mark statuses (plain and extended), emission types, document
// statuses and kinds of turnover.
// A row with an empty code and name is a gap that keeps the positions of
// the rows after it. Compiled in; no settings, no database. The marking
// windows and queries read the same tables.
#include <QList>
#include <QString>
#include <QStringList>

struct TNameREC {
    QString CODE;
    QString NAME;
};
using TNameArr = QList<TNameREC>;

struct TGisMTUtils {
    static const TNameArr& ProductGroups();    // 48 rows
    static const TNameArr& WithdrawReasons();  // 49 rows
    static const TNameArr& CertDocTypes();     // 14 rows
    static const TNameArr& PackageTypes();     // 11 rows
    static const TNameArr& OgvTypes();         // 7 rows
    static const TNameArr& CisStatuses();      // 9 rows
    static const TNameArr& CisStatusesEx();    // 20 rows
    static const TNameArr& EmissionTypes();    // 7 rows
    static const TNameArr& DocStatuses();      // 11 rows
    static const TNameArr& TurnoverTypes();    // 2 rows

    // The row at position Index1 (from 1): its code or name (empty for a
    // gap). Outside the table: empty when EmptyIfEmpty, else Index1 - 1 in
    // decimal followed by " ?".
    static QString GetCode(const TNameArr& Arr, int Index1, bool EmptyIfEmpty);
    static QString GetName(const TNameArr& Arr, int Index1, bool EmptyIfEmpty);
    // The code of the first row with that name; Latin letters compared without
    // case, others exactly. No match: empty when EmptyIfEmpty, else "?".
    static QString GetCode(const TNameArr& Arr, const QString& Name, bool EmptyIfEmpty);
    // The name of the first row with that code, compared the same way. No
    // match: empty when EmptyIfEmpty, else Code + " ?".
    static QString GetName(const TNameArr& Arr, const QString& Code, bool EmptyIfEmpty);
    // Names split at NameSeparator, trimmed, each turned into its code (empty
    // for an unknown name), in order.
    static QStringList GetCodes(const TNameArr& Arr, const QString& Names, const QString& NameSeparator);
    // " decode(" + FieldName + ("," + 'code' + "," + 'name') for every row with
    // a code + "," + FieldName + "||' -?')": the name of a stored code, or the
    // code followed by " -?" when it is not in the table. Apostrophes doubled.
    static QString GetNamesSQL(const TNameArr& Arr, const QString& FieldName);

    // "01" + GTIN + "21" + serial of a scanned mark (GisMtMarks.cpp): the text
    // before the group separator (the crypto tail dropped); a bare GTIN +
    // serial of 15 characters or more gets its identifiers; else "".
    static QString ExtractCIS(const QString& Barcode);
    // The colour group of a mark's status number: "Зеленый статус",
    // "Красный статус", "Желтый статус", else "?".
    static QString GetStatusGroupDescr(int Status);
    // The rows with a code, in table order (what a list box offers).
    static TNameArr NonEmpty(const TNameArr& Arr);
};
