#pragma once
// The windows of the table copy: the field-mapping window TCopyTab2TabForm
// and the choice of the store a variant is saved in
// (TznTable2TableConfirmDirTypeForm, "Запрос варианта полей:").
#include "gridviews/TableCopy.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QPushButton;
class TDataSet;

class TznTable2TableConfirmDirTypeForm : public QDialog {
public:
    explicit TznTable2TableConfirmDirTypeForm(QWidget* Parent = nullptr, bool HasDBCatalog = true);
    TTab2TabStore Store() const;
    void SetStore(TTab2TabStore Store);

    QRadioButton* CheckLocal = nullptr;
    QRadioButton* CheckGlobal = nullptr;
    QRadioButton* CheckDBGlobal = nullptr;
};

class TCopyTab2TabForm : public QDialog {
public:
    // Targets: "name=caption" lines; Variant preselects a stored variant.
    TCopyTab2TabForm(TDataSet* Source, const QStringList& Targets, const QString& Variant,
                     QWidget* Parent = nullptr);

    int TargetCount() const { return int(FTargets.size()); }
    QString TargetName(int Row) const;
    QString TargetCaption(int Row) const;
    // The source field tied to a target ("" for none).
    QString SourceOf(int Row) const;
    void SetSourceOf(int Row, const QString& SourceField);
    // Ties every target to the source field of the same name (else of the
    // same name as its caption).
    void MapByNames();
    void ClearMap();
    // Applies a stored variant (a displayed entry); false when it does not exist.
    bool LoadVariant(const QString& Entry);
    // Saves the current ties as "caption=source" under the name into the store.
    void SaveVariant(const QString& Name, TTab2TabStore Store);

    QString VariantName() const;
    void SetFilter(const QString& Field, const QString& Value);
    TTab2TabMapResult Result() const;

    // Replaces exec() (tests drive the window through it).
    static std::function<int(TCopyTab2TabForm&)> ExecHook;
    int Run();

    QTableWidget* Grid = nullptr;
    QComboBox* VariantBox = nullptr;
    QComboBox* FilterFieldBox = nullptr;
    QLineEdit* FilterValueEdit = nullptr;
    QPushButton* BtnByNames = nullptr;
    QPushButton* BtnClear = nullptr;
    QPushButton* BtnLoad = nullptr;
    QPushButton* BtnSave = nullptr;

private:
    void RefreshVariants(const QString& Select);
    void OnSave();
    TDataSet* FSource;
    QStringList FTargets;
    QStringList FSourceFields;
};
