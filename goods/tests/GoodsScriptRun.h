#pragma once
// Runs a script with the goods library's script module and gives what it wrote.
#include "goods/GoodsModule.h"
#include "scripting/Script.h"

#include <gtest/gtest.h>
#include <string>

inline std::string RunGoodsScript(const QString& Text)
{
    RegisterGoodsModules();
    TfsScript s;
    s.AddRTTI();
    QString out;
    s.OnWrite = [&out](const QString& t) { out += t; };
    s.Lines = Text.split(u'\n');
    if (!s.Compile())
        return "compile error: " + s.ErrorMsg.toStdString();
    s.Execute();
    return out.toStdString();
}
