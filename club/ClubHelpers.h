// Small helpers shared by several sources of this library.
#pragma once

#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "db/znFib.h"
#include "club/Contacts.h"
#include "club/PaymentJoins.h"
#include "core/DataSet.h"

// Converts between plain or Qt values and Variant so that an absent value (invalid date, id 0,
// empty text) becomes Null, and an empty or Null Variant reads back as id 0 or a default amount.
inline Variant ClubDateOrNull(const QDate& D) { return D.isValid() ? Variant::FromDateTime(QDateToDateTime(D)) : Variant::Null(); }

// Has no Null branch, unlike ClubDateOrNull: the caller passes a valid date.
inline Variant ClubDateParam(const QDate& D) { return Variant::FromDateTime(QDateToDateTime(D)); }

inline int64_t ClubIdOf(const Variant& V) { return V.IsEmptyOrNull() ? 0 : V.ToInt64(); }

inline Variant ClubIdOrNull(int64_t V) { return V == 0 ? Variant::Null() : Variant(V); }

// For ASCII or Latin-1 literals; Cyrillic in UTF-8 goes through ClubU, because fromLatin1 makes
// every byte a character of its own.
inline QString ClubL(const char* s) { return QString::fromLatin1(s); }

inline Currency ClubMoneyOf(const Variant& V) { return V.IsEmptyOrNull() ? Currency() : V.ToCurrency(); }

inline Variant ClubTextOrNull(const QString& T) { return T.isEmpty() ? Variant::Null() : Variant(T); }

inline QString ClubU(const char* S) { return QString::fromUtf8(S); }
