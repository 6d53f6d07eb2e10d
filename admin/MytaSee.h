#pragma once
// "(ZN) - Редактор таблиц в среде BDE": browses and edits desktop tables
// (Paradox, dBase) of an alias or any folder, and client-dataset files; opens
// the data dictionary of the alias. SQL over desktop tables is not available
// and is answered with a clear error.
#include "admin/ViewerBase.h"
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TClientDataSet;
class TDbf;

class TMytaSee : public TViewerBase {
    Q_OBJECT
public:
    explicit TMytaSee(QWidget* Parent = nullptr);
    ~TMytaSee() override;

    QComboBox* EditAlias;
    QLineEdit* FileEdit;
    QLabel* LabExists;
    QCheckBox* CheckLifeQuery;
    QCheckBox* CheckUseTDBF;
    QCheckBox* CheckBlobs;

    void AliasChanged();
    void RefreshExists();
    void OpenTable();
    void OpenQuery();
    void RunSQL();
    void Flush();
    void QueryOptionsChanged();
    void ShowDictionary();
    void CloseAll();
    // The dataset that shows now (nullptr when none is open).
    TDataSet* Current() const { return m_current; }
    TClientDataSet* ThisTable() const { return m_table.get(); }
    TDbf* Dbf1() const { return m_dbf.get(); }
    TClientDataSet* CDS() const { return m_cds.get(); }

protected:
    TDataSet* ShownDataSet() const override { return m_current; }
    bool FilterAllowed(const QString& Text) const override { return !Text.isEmpty(); }
    void LabelsToggled(bool On) override;

private:
    void Opened(TDataSet* DataSet, const QString& Variant);
    QString FolderOfAlias() const;
    std::unique_ptr<TClientDataSet> m_table;  // Paradox or dBase through the desktop layer
    std::unique_ptr<TDbf> m_dbf;              // the built-in dBase engine
    std::unique_ptr<TClientDataSet> m_cds;
    TDataSet* m_current = nullptr;
    bool m_queryOpen = false;
};
