/*
 * Runs the import in two separate steps that share one dataset, m_data: Load fills it from the
 * workbook with the options on the form, and SaveAs copies it to a table file. The grid only shows
 * m_data, so it is detached while the dataset is refilled or destroyed. Load reports its own
 * errors and returns false, while SaveAs lets them through to its caller.
 */
#include "admin/ExcelImportForm.h"
#include "core/ClientDataSet.h"
#include "core/DesktopTables.h"
#include "core/ErrorHandler.h"
#include "core/ExcelImport.h"
#include "core/gui/FormUtils.h"
#include "gridviews/ZnDBGrid.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TExcelImportForm::TExcelImportForm(QWidget* Parent) : QWidget(Parent), m_data(std::make_unique<TClientDataSet>()) {
    if (Parent) setWindowFlag(Qt::Window);  // a window of its own, not a part of the owner
    setObjectName(QStringLiteral("ExcelImportForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импорт листа Excel"));
    resize(860, 560);
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    FileEdit = new QLineEdit(this);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("Файл:"), fileRow);
    SheetEdit = new QLineEdit(this);
    SheetEdit->setPlaceholderText(QStringLiteral("первый лист"));
    form->addRow(QStringLiteral("Лист:"), SheetEdit);
    MissRowsEdit = new QSpinBox(this);
    // Zero skips no rows and reading starts at the top of the sheet.
    MissRowsEdit->setRange(0, 1000000);
    form->addRow(QStringLiteral("Пропустить строк:"), MissRowsEdit);
    CheckTitles = new QCheckBox(QStringLiteral("Первая строка - названия полей"), this);
    CheckTitles->setChecked(true);
    form->addRow(QString(), CheckTitles);
    FormatCombo = new QComboBox(this);
    // The order of these entries matters: Load casts the current index straight to
    // TXLSFormatCells.
    FormatCombo->addItems({QStringLiteral("По умолчанию"), QStringLiteral("Без формата"), QStringLiteral("С форматом")});
    form->addRow(QStringLiteral("Значения ячеек:"), FormatCombo);
    v->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* load = new QPushButton(QStringLiteral("Загрузить"), this);
    auto* save = new QPushButton(QStringLiteral("Сохранить в таблицу..."), this);
    buttons->addWidget(load);
    buttons->addWidget(save);
    buttons->addStretch();
    v->addLayout(buttons);
    Grid = new TznDBGrid(this);
    v->addWidget(Grid, 1);

    connect(browse, &QToolButton::clicked, this, [this] {
        QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл Excel"), QString(), QStringLiteral("Excel (*.xls *.xlsx);;Все файлы (*.*)"));
        // A cancelled dialog returns an empty name, and the path typed earlier is then kept.
        if (!f.isEmpty()) FileEdit->setText(f);
    });
    connect(load, &QPushButton::clicked, this, [this] { Load(); });
    connect(save, &QPushButton::clicked, this, [this] {
        QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить таблицу"), QString(), QStringLiteral("Paradox (*.db);;dBase (*.dbf)"));
        if (f.isEmpty()) return;
        // SaveAs does not catch anything, so a failed copy is reported here and the hint with the
        // file name is not shown.
        try {
            CreateHintI(QStringLiteral("Таблица сохранена: ") + SaveAs(f));
        } catch (const Exception& e) {
            HandleUserInputError(this, e);
        }
    });
    ApplyChildFormStyle(this);
}

// The grid is a child widget, which the QWidget base deletes after the members are gone. Without
// the detach it would for a while point to a destroyed m_data.
TExcelImportForm::~TExcelImportForm() { Grid->SetDataSet(nullptr); }

bool TExcelImportForm::Load() {
    try {
        // Detached first, so the grid does not follow the dataset while it is refilled. After a
        // failed load the grid stays without data.
        Grid->SetDataSet(nullptr);
        ReadXLS(m_data.get(), FileEdit->text(), false, CheckTitles->isChecked(), MissRowsEdit->value(), false, QString(),
                QString(), true, nullptr, true, TXLSFormatCells(FormatCombo->currentIndex()), SheetEdit->text().trimmed());
        Grid->SetDataSet(m_data.get());
        return true;
    } catch (const EXLSError& e) {
        // EXLSError is caught ahead of Exception so that it ends in a plain warning titled with
        // the window's caption.
        CreateHintW(e.Message(), windowTitle());  // what the user named cannot be read as asked
        return false;
    } catch (const Exception& e) {
        HandleUserInputError(this, e);
        return false;
    }
}

QString TExcelImportForm::SaveAs(const QString& Table) { return TableCopyD(Table, m_data.get(), false, QString(), true); }
