// Small helpers shared by several sources of this library.
#pragma once

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Timing.h"
#include "db/FbClient.h"
#include "gridviews/FormSaver.h"
#include "mdlp/gui/MdlpFormKit.h"
#include "mdlp/MdlpClient.h"

template <class W>
inline W* mdlpGuiNamed(W* Widget, const char* Name)
{
    Widget->setObjectName(QLatin1String(Name));
    return Widget;
}
