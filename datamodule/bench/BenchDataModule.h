#pragma once
// The program's data module on a database file, for benchmarks of windows:
// local settings in a file of the given folder and every right granted. It
// is the program's data module and settings while it lives.
#include "core/CommandLine.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/FbClient.h"
#include "settings/AppIniFile.h"
#include "settings/HttpSettings.h"

#include <QDir>
#include <functional>
#include <memory>

class TBenchDataModule {
public:
    TBenchDataModule(const QString& Path, const QString& Folder)
        : TBenchDataModule(Folder, "bench.ini", [&Path](TDM& Dm) {
              SetAccessRightCheck([](const QString&) { return true; });
              for (TFbDatabase* d : {Dm.FibDB(), Dm.UIBDB()}) {
                  d->DatabaseName = Path;
                  d->UserName = QStringLiteral("SYSDBA");
                  d->Password = qEnvironmentVariable("ISC_PASSWORD");
                  d->CharSet = QStringLiteral("UTF8");
              }
          })
    {
    }
    ~TBenchDataModule()
    {
        SetDM(nullptr);
        m_dm.reset();
        SetAppIniFile(nullptr);
    }
    TBenchDataModule(const TBenchDataModule&) = delete;
    TBenchDataModule& operator=(const TBenchDataModule&) = delete;
    TDM* operator->() const { return m_dm.get(); }
    TDM* get() const { return m_dm.get(); }
    TFbDatabase* FibDB() const { return m_dm->FibDB(); }
    TFbDatabase* UIBDB() const { return m_dm->UIBDB(); }

protected:
    // Settings in IniName of Folder; Attach names the database of the new
    // data module before it connects.
    TBenchDataModule(const QString& Folder, const char* IniName, const std::function<void(TDM&)>& Attach)
        : m_ini(QDir(Folder).filePath(QLatin1String(IniName)))
    {
        SetAppIniFile(&m_ini);
        m_dm = std::make_unique<TDM>(ApplicationRoot());
        Attach(*m_dm);
        m_dm->Connect(false);
        SetDM(m_dm.get());
    }

private:
    TAppIniFile m_ini;
    std::unique_ptr<TDM> m_dm;
};

// The program's data module on the scale shop of the benchmarks, made or
// opened by OpenScaleDatabase (Path becomes the file used) with the
// program's page cache, with its local settings in Folder and the index
// statistics refreshed. It is the program's
// data module and settings while it lives.
class TScaleDataModule : public TBenchDataModule {
public:
    TScaleDataModule(QString& Path, const QString& Folder, double Factor)
        : TBenchDataModule(Folder, "local.ini", [&](TDM& Dm) {
              // the program's page cache, as its log-on sets it
              Dm.UIBDB()->CachePages = DatabaseCachePages(AppIniFile());
              OpenScaleDatabase(Dm.UIBDB(), Path, Folder, Factor, true);
              Dm.FibDB()->AssignConnectionParams(*Dm.UIBDB());
          })
    {
    }
};
