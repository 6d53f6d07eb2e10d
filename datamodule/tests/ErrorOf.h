#pragma once
// The message of the exception a call raises, or "<no error>".
#include "core/Exceptions.h"
#include <QString>
#include <functional>

inline QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}
