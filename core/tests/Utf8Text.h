#pragma once
// Texts of the tests, written in UTF-8 in the sources.
#include <QString>
#include <QStringList>
#include <initializer_list>

inline QString Q(const char* s) { return QString::fromUtf8(s); }

inline QStringList L(std::initializer_list<const char*> items)
{
    QStringList r;
    for (const char* s : items) r << Q(s);
    return r;
}
