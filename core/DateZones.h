#pragma once
// Moments in whole milliseconds, time zones and internet date texts.
#include "core/DateTime.h"
#include <QString>
#include <cstdint>

// The moment in whole milliseconds (days from 0001-01-01 and the time of day
// rounded to the millisecond), and the absolute distance of two moments in them.
int64_t DateTimeToMilliseconds(TDateTime dt);
int64_t MillisecondsBetween(TDateTime a, TDateTime b);
// A moment in UTC as the local time by the system zone's rules.
TDateTime UTCToLocalDateTime(TDateTime Value);
// An internet date-time text (RFC 1123 "Sun, 06 Nov 1994 08:49:37 GMT",
// RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT", asctime "Sun Nov  6 08:49:37
// 1994"; zones GMT, UT, UTC, Z, the North American names and +hhmm; none
// means GMT) as local time; 0 when the text does not read.
TDateTime GMTToLocalDateTime(const QString& Text);
