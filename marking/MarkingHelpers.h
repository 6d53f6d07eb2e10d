// Small helpers shared by several sources of this library.
#pragma once

#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/XmlUtils.h"
#include "core/Zip.h"
#include "datamodule/LookupSql.h"
#include "marking/EgaisTransport.h"
#include "core/DataSet.h"

inline QString MarkingMsg(const std::exception& E)
{
    if (const auto* x = dynamic_cast<const Exception*>(&E))
        return x->Message();
    return QString::fromUtf8(E.what());
}
