#pragma once
// String helpers: delimited text to lists and arrays and back, parts of
// delimited text, appending, padding, trimming, quoting and replacing.
// Positions are 1-based, as in the rest of the program's text helpers.
#include <QString>

// Tab, line feed and carriage return become blanks, leading blanks are
// dropped, runs of blanks become one and a final blank is dropped.
QString DeleteSpaces(const QString& Value);
