#pragma once
// The program's data module on a database file, for benchmarks of windows:
// local settings in a file of the given folder and every right granted. It
// is the program's data module and settings while it lives.
#include "core/CommandLine.h"
#include "datamodule/DataModule.h"
#include "db/demo/DemoData.h"
#include "db/FbClient.h"
#include "settings/AppIniFile.h"

#include <QDir>
#include <memory>

class TBenchDataModule {
public:
    TBenchDataModule(const QString& Path, const QString& Folder)
        : m_ini(QDir(Folder).filePath(QStringLiteral("bench.ini")))
    {
        SetAppIniFile(&m_ini);
        SetAccessRightCheck([](const QString&) { return true; });
        m_dm = std::make_unique<TDM>(ApplicationRoot());
        for (TFbDatabase* d : {m_dm->FibDB(), m_dm->UIBDB()}) {
            d->DatabaseName = Path;
            d->UserName = QStringLiteral("SYSDBA");
            d->Password = qEnvironmentVariable("ISC_PASSWORD");
            d->CharSet = QStringLiteral("UTF8");
        }
        m_dm->Connect(false);
        SetDM(m_dm.get());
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

private:
    TAppIniFile m_ini;
    std::unique_ptr<TDM> m_dm;
};

// The program's data module on the scale shop of the benchmarks, made or
// opened by OpenScaleDatabase (Path becomes the file used), with its local
// settings in Folder and the index statistics refreshed. It is the program's
// data module and settings while it lives.
class TScaleDataModule {
public:
    TScaleDataModule(QString& Path, const QString& Folder, double Factor)
        : m_ini(QDir(Folder).filePath(QStringLiteral("local.ini")))
    {
        SetAppIniFile(&m_ini);
        m_dm = std::make_unique<TDM>(ApplicationRoot());
        OpenScaleDatabase(m_dm->UIBDB(), Path, Folder, Factor, true);
        m_dm->FibDB()->AssignConnectionParams(*m_dm->UIBDB());
        m_dm->Connect(false);
        SetDM(m_dm.get());
    }
    ~TScaleDataModule()
    {
        SetDM(nullptr);
        m_dm.reset();
        SetAppIniFile(nullptr);
    }
    TScaleDataModule(const TScaleDataModule&) = delete;
    TScaleDataModule& operator=(const TScaleDataModule&) = delete;
    TDM* operator->() const { return m_dm.get(); }
    TDM* get() const { return m_dm.get(); }
    TFbDatabase* FibDB() const { return m_dm->FibDB(); }
    TFbDatabase* UIBDB() const { return m_dm->UIBDB(); }

private:
    TAppIniFile m_ini;
    std::unique_ptr<TDM> m_dm;
};
