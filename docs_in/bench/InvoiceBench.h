#pragma once
// What the incoming invoice benchmarks share: a prompt that answers "no" and
// prints alerts, a user with every right, and one value of a select.
#include "db/FbClient.h"
#include "docs_in/InInvoiceDoc.h"

#include <cstdio>

class TSilentPrompt : public IInInvoicePrompt {
public:
    bool Confirm(const QString&) override { return false; }
    void Alert(const QString& Msg, const QString& Header, TMsgDlgType) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Header), qPrintable(Msg));
    }
};

inline TInInvoiceUser BenchUser()
{
    TInInvoiceUser user;
    user.GetAccess = [](const QString&) { return true; };
    user.IsAdmin = [] { return true; };
    user.ID = [] { return int64_t(1); };
    return user;
}

inline int64_t Scalar(TFbDatabase& db, const QString& sql)
{
    TFbTransaction tr(nullptr, &db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const int64_t v = q.Eof() || q.FieldValue(0).IsEmptyOrNull() ? 0 : q.FieldValue(0).ToInt64();
    q.Close();
    tr.Commit();
    return v;
}
