#pragma once
// The outgoing invoice windows on the demo shop, every right granted.
#include "docs_common/dbtests/DocsDbFixture.h"
#include "core/CommandLine.h"
#include "db/demo/DemoData.h"
#include "docs_out/gui/OutInvoiceForm.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

class OutInvoiceFormFixture : public DocsDmTest {
public:
    static void SetUpTestSuite()
    {
        DocsDmTest::SetUpTestSuite();
        FillDemoShop(DB());
        SetAccessRightCheck([](const QString&) { return true; });
    }
    static void TearDownTestSuite()
    {
        SetAccessRightCheck({});
        DocsDmTest::TearDownTestSuite();
    }

protected:
    // A picture into ORV_SHOT_DIR (when set): under a display server the
    // whole screen with its modal windows, else the window alone.
    static void shot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QCoreApplication::processEvents();
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name);
        } else {
            w->grab().save(dir + QLatin1Char('/') + name);
        }
    }
    static Variant value(const QString& sql, const TVariantDynArray& v = {}) { return DM()->Statements().QueryValue(sql, v); }
    static int64_t id(const QString& sql, const TVariantDynArray& v = {}) { return value(sql, v).ToInt64(); }
    // A shown window with a new wholesale invoice of the sales floor
    // ("Создать"), for the hospital when WithBuyer.
    static TOutInvoiceForm* newSaleWindow(bool WithBuyer)
    {
        auto org = [](const char* Code) {
            return DM()->Statements().QueryValue(QStringLiteral("select id from orgs where code = :c"), {Variant(QString::fromLatin1(Code))}).ToInt64();
        };
        auto* f = new TOutInvoiceForm;
        f->resize(1100, 500);
        f->show();
        f->SetIDStorage(org("ST1"));
        f->EditDocReason->setCurrentIndex(f->EditDocReason->findText(QStringLiteral("Оптовая продажа")));
        f->ActionNew->trigger();
        if (WithBuyer) f->SetIDORG(org("CL1"));
        return f;
    }
    // A window with a new wholesale invoice of the sales floor ("Создать").
    static TOutInvoiceForm* newInvoiceWindow() { return newSaleWindow(false); }
    Alerts alerts;
    // The alerts but those of a directory window an earlier suite left open
    // (it reports its closed database whenever it is asked to refresh).
    QStringList ownAlerts() const
    {
        QStringList out;
        for (const QString& a : alerts.texts)
            if (!a.startsWith(QStringLiteral("Ошибка при открытии справочника"))) out << a;
        return out;
    }
};
