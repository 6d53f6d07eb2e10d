#pragma once
// The text that an EAN-13 barcode font draws as a complete barcode: the
// leading digit beside the start guard, the left half in number sets A
// ("A".."J") and B ("K".."T") by the parity pattern of the leading digit, the
// centre guard "*", the right half and the check digit in set C ("a".."j")
// and the end guard "+".
#include <QString>

// Exactly twelve digits "0".."9" give the 15 characters; anything else an
// empty text. The check digit is computed here.
QString EncodeEAN13Digits(const QString& Code12);
// The first twelve characters of the code, padded on the left with "0" when
// shorter; an empty code gives an empty text.
QString EncodeEAN13ForFont(const QString& Code);
// The EAN-13 check digit of twelve digits (0..9); -1 when they are not that.
int EAN13CheckDigit(const QString& Code12);
// The thirteen digits a font text of EncodeEAN13Digits stands for (with its
// own check digit); an empty text for anything else, a wrong check digit or
// number sets that break the leading digit's pattern included.
QString DecodeEAN13FontText(const QString& Text);
