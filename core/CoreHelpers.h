// Small helpers shared by several sources of this library.
#pragma once

#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/Exceptions.h"

inline QString coreDequoted(const QString& s)
{
    if (s.size() >= 2 && (s.front() == QLatin1Char('"') || s.front() == QLatin1Char('\'')) && s.back() == s.front())
        return s.mid(1, s.size() - 2);
    return s;
}
