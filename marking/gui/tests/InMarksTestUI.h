#pragma once
// The answers of a run of the incoming marks window's actions in tests: every
// question confirmed, the dialogs answered with fixed values, the log kept.
#include "marking/marks/InMarksActions.h"

#include <QStringList>

struct TInMarksTestUI : IInMarksRunUI {
    QStringList Asked, Lines;
    bool Confirm(const QString& Text) override
    {
        Asked << Text;
        return true;
    }
    bool AskOperDT(TDateTime& Value) override
    {
        Value = 46000.5;
        return true;
    }
    bool AskRefusalReason(QString& Value) override
    {
        Value = QStringLiteral("Пересорт & брак");
        return true;
    }
    bool AskWithdrawalReason(QString& Value) override
    {
        Value = QStringLiteral("1");
        return true;
    }
    bool Ask702(int& ReceiveType, TDateTime&, bool) override
    {
        ReceiveType = 1;
        return true;
    }
    void Log(const QString& Text, bool, bool) override { Lines << Text; }
    void DocumentSent() override {}
    void BeginWait(const QString&, int) override {}
    void StepWait() override {}
    void EndWait() override {}
};
