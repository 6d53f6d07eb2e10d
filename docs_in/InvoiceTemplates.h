#pragma once
// What incoming and outgoing invoice windows share: where a window opened
// from another one stands, and the automation templates of invoice headers.
#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>

// A window opened from another one at (CurrLeft, CurrTop): 40 pixels right
// and down, 40 pixels smaller, and kept within the screen.
QRect IncPosRect(const QRect& Current, int CurrLeft, int CurrTop, const QSize& Screen);

// An automation template's value as name=value pairs: cut at the first
// " // ", split at ";" and, outside double quotes, at blanks and control
// characters; quotes around a pair are dropped.
QList<QPair<QString, QString>> ParseTemplatePairs(const QString& Value);
// The additional-information pairs of a template ("ДОП:<type>=value"):
// the type's name to its value.
QList<QPair<QString, QString>> TemplateAdvPairs(const QString& Value);
// The error text of a missing or empty template.
QString TemplateMissingText(const QString& Name);
