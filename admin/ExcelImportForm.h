#pragma once
// "Импорт листа Excel": reads one sheet of a workbook into a table shown in
// the grid, with the options of the import (rows to skip, titles, the sheet,
// formatted or raw cell texts), and saves it as a Paradox or dBase table.
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class TClientDataSet;
class TznDBGrid;

class TExcelImportForm : public QWidget {
    Q_OBJECT
public:
    explicit TExcelImportForm(QWidget* Parent = nullptr);
    ~TExcelImportForm() override;

    QLineEdit* FileEdit;
    QLineEdit* SheetEdit;
    QSpinBox* MissRowsEdit;
    QCheckBox* CheckTitles;
    QComboBox* FormatCombo;
    TznDBGrid* Grid;
    TClientDataSet* Data() const { return m_data.get(); }

    bool Load();                            // reads the sheet into the grid
    QString SaveAs(const QString& Table);  // the loaded rows into a new table; its file name

private:
    std::unique_ptr<TClientDataSet> m_data;
};
