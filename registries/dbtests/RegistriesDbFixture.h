#pragma once
// The demo shop with a data module for the registries' database tests: local
// settings in a temporary folder, alerts collected ("header|text"), small
// helpers for values and background threads.
#include "db/DBThread.h"
#include "db/demo/DemoData.h"
#include "docs_common/dbtests/DocsDbFixture.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

class RegistriesDbTest : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
    }

protected:
    void SetUp() override
    {
        SetHintHandler([this](const QString& Msg, const QString& Header, int, const QString&, TMsgDlgType) -> QObject* {
            hints << (Header.trimmed().isEmpty() ? Msg : Header.trimmed() + QStringLiteral("|") + Msg);
            return nullptr;
        });
    }
    void TearDown() override { SetHintHandler(nullptr); }

    static QString Folder() { return s_dir->path(); }
    static Variant Value(const QString& sql, const Variant& p = Variant())
    {
        TFbTransaction tr(nullptr, DB());
        tr.StartTransaction();
        TFbQuery q(nullptr, &tr);
        q.SetSQL(sql);
        if (!p.IsEmpty()) q.SetParam(0, p);
        q.ExecQuery();
        Variant v = q.Open() && !q.Eof() ? q.FieldValue(0) : Variant::Null();
        q.Close();
        tr.Commit();
        return v;
    }
    static int64_t Id(const QString& sql, const Variant& p = Variant())
    {
        const Variant v = Value(sql, p);
        return v.IsEmptyOrNull() ? 0 : v.ToInt64();
    }
    // Starts the thread and runs the event loop until its end handler ran;
    // returns the run's error text (empty when none).
    static QString RunThread(TDBThread* th)
    {
        QString error;
        QEventLoop loop;
        th->FreeOnTerminate = false;
        th->OnTerminate = [&](TDBThread* T) {
            error = T->ExceptionMessage();
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        };
        th->Start();
        loop.exec();
        return error;
    }
    QStringList hints;
};
