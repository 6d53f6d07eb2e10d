#pragma once
// The quantity columns of an incoming invoice row kept consistent: the
// quantity, the places and their capacity, and the loose units beyond whole
// places (quantity = loose + places x capacity). Pure rules, used by the
// document's row handler and tested on their own.
#include "core/Rational.h"

#include <QString>
#include <cstdint>

struct TRowQuantities {
    TRational Quantity{0};
    int64_t Places = 0;     // QUANTITY_PLACES
    int64_t Cap = 0;        // PLACE_CAP, units per place
    TRational Scattered{0}; // loose units
};

// Which column the user changed.
enum class TQuantityField { QuantityText, Quantity, QuantityDnmr, PlaceCap, Places, Scattered };

// What the rule changed.
struct TQuantityFollow {
    bool QuantityChanged = false;
    bool PlacesChanged = false;
    bool ScatteredChanged = false;
};

// Brings the row into agreement after a change of Changed: loose units move
// the quantity; the quantity (text, numerator or denominator) and a new
// capacity move the places; the loose units follow last. Products are taken
// in 64 bits; a place count past the INTEGER column or a quantity past the
// BIGINT column raises an Exception with a Russian message and leaves Q as it
// was.
TQuantityFollow InInvoiceQuantityFollow(TRowQuantities& Q, TQuantityField Changed);

// Reads a quantity typed by the user: a whole or decimal number, "a/b",
// "w a/b" or "w (a/b)". False (Value untouched) for anything else and for a
// zero denominator ("1/0", "abc").
bool ParseQuantityText(const QString& Text, TRational& Value);
