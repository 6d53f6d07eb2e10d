/*
 * Lets the user pick a table file, tune how it is read, preview it and hand the rows to a caller.
 * The model holds the settings and does the file work; the window copies its controls into the
 * model, lets Refresh adjust the settings and build the preview, then copies the settings back.
 * FLoading is raised while code writes to the controls, so their signals do not start that cycle
 * again. RunReadTableDialog wraps the window in a modal call and copies the accepted rows out,
 * once RegisterReadTableForms has installed it.
 */
#include "gridviews/ReadTableForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/DataFolder.h"
#include "core/DataSetUtils.h"
#include "core/Encoding.h"
#include "core/ErrorHandler.h"
#include "core/ExcelImport.h"
#include "core/IniFile.h"
#include "core/StrUtils.h"
#include "core/StringList.h"
#include "core/gui/ReadTableDialog.h"
#include "gridviews/FormSaver.h"
#include "gridviews/TableCopyForms.h"
#include "gridviews/TableReader.h"
#include "gridviews/ZnDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include "gridviews/GridviewsHelpers.h"

std::function<int(TznTable2TableConfirmDirTypeForm&)> TReadTableForm::StoreDialogHook;
std::function<int(TReadTableForm&)> TReadTableForm::ExecHook;

namespace {


bool IsSheet(const QString& FileName) { return GridviewsExt(FileName) == QStringLiteral("XLS") || GridviewsExt(FileName) == QStringLiteral("XLSX"); }

// Field names and values of a preview line: each preceded by two blanks.
QString PreviewLine(const QStringList& Cells)
{
    QString line;
    for (const QString& c : Cells) {
        QString one = c;
        // The pair is replaced before the single line feed; the other way round a carriage return
        // would be left in the cell.
        one.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
        line += QStringLiteral("  ") + one;
    }
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------
// The model

void TReadTableModel::Refresh(bool FromFile)
{
    // Cleared first, so that neither the early return nor a failed read leaves the text or error
    // of the file before.
    PreviewText.clear();
    PreviewError.clear();
    const QString name = UnquoteString(FileName.trimmed());
    // Without an existing file the settings stay as they are and only opening is disabled.
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        OpenEnabled = false;
        return;
    }
    TReadTableSettings& s = Settings;
    // FromFile is true only when the file name has changed. After other changes the extension is
    // not consulted, so a driver picked by hand stays.
    if (FromFile) {
        // A driver that already suits the extension is kept: for a TXT file 4 and 5 both stay,
        // while 7 becomes 5. An extension not named here leaves the driver alone.
        const QString ext = GridviewsExt(name);
        if (ext == QStringLiteral("DB"))
            s.Driver = 1;
        else if (ext == QStringLiteral("DBF") && !TReadTableModel::ShowsDbfPanel(s.Driver))
            s.Driver = 3;
        else if (IsSheet(name) && s.Driver != 0 && !ShowsXlsPanel(s.Driver))
            s.Driver = 7;
        else if ((ext == QStringLiteral("TXT") || ext == QStringLiteral("CSV")) && s.Driver != 4 && s.Driver != 5)
            s.Driver = 5;
    }
    // Applied on each refresh while no variant is named. A named variant keeps its own delimiter
    // settings.
    if (s.Driver == 5 && Variant.trimmed().isEmpty()) {
        if (GridviewsExt(name) == QStringLiteral("CSV")) {
            s.CheckTab = false;
            s.Delimiter = QStringLiteral(";");
            s.NoHeader = false;
            s.NoString.clear();
            s.NullFNum = 1;
            s.NullF = false;
            s.NoCSVAlgoritm = false;
        } else {
            // For driver 5, files other than CSV start with the tab, and the delimiter is emptied
            // because the two exclude each other.
            s.CheckTab = true;
            s.Delimiter.clear();
        }
    }
    try {
        // The header correction below changes the file it is given, so the preview works on a copy
        // and the user's file stays as it was.
        TTableFileCopy copy(name);
        if (s.DecodeDBF != 0 && ShowsDbfPanel(s.Driver)) ApplyDbfHeaderCorrection(copy.FileName(), s.DecodeDBF);
        FillPreview(copy.FileName(), s.Driver);
    } catch (const std::exception& e) {
        // The error is kept as text, so the model shows nothing itself; the window's Changed
        // displays it.
        PreviewError = QString::fromUtf8(e.what());
    }
    // Set even after a failed preview: the file exists, and other settings may still read it.
    OpenEnabled = true;
}

// There are three ways to a preview. Driver 5 shows the raw lines, so the delimiter can be judged
// by eye; workbooks show the cells of their first sheet; the rest goes through the real reader. If
// none applies, the preview text is empty.
void TReadTableModel::FillPreview(const QString& Copy, int Driver)
{
    const auto conv = ConversionTypes(Settings.Decode);
    QStringList lines;
    if (Driver == 5) {
        TStringList text;
        text.LoadFromFile(Copy);
        const QStringList all = text.ToStringList();
        QSet<QChar> seen;
        // Offers as delimiters the characters found in the first ten lines, each once and in order
        // of appearance. Letters, digits and white space are left out: "a;b 1|c" gives ";" and
        // "|". The tab counts as white space and has its own check box.
        DelimiterCandidates.clear();
        for (int i = 0; i < std::min<qsizetype>(10, all.size()); ++i) {
            const QString line = ConversionString(all[i], conv);
            lines.append(line);
            for (QChar c : line)
                if (!c.isSpace() && !c.isLetterOrNumber() && !seen.contains(c)) {
                    seen.insert(c);
                    DelimiterCandidates.append(QString(c));
                }
        }
    } else if ((Driver >= 7 && Driver <= 9) || (Driver == 0 && IsSheet(Copy))) {
        const TXLSWorkbook book = LoadExcelWorkbook(Copy);
        if (!book.Sheets.empty()) {
            const TXLSSheet& sheet = book.Sheets.front();
            // Excel automation is not here: cells are shown as it would show them.
            bool formatted = Settings.UseFormatCells != 1;
            // UseFormatCells is the index in the cell view list: 0 is the driver's default, 1 the
            // inner value, 2 the formatted text. The default therefore shows formatted cells for
            // driver 7 but inner values for driver 8.
            if (Driver == 8) formatted = Settings.UseFormatCells == 2;
            // Only the first 20 or 21 rows are shown, fewer when the sheet is shorter.
            const int rows = std::min(Driver == 8 || Driver == 9 ? 21 : 20, sheet.RowCount());
            for (int r = 0; r < rows; ++r) {
                QStringList cells;
                for (int c = 0; c < sheet.ColCount(); ++c) cells.append(sheet.CellText(r, c, formatted));
                lines.append(PreviewLine(cells));
            }
        }
    } else if (ResolveReadTableDriver(Copy, Driver) != 0 || ReadsAsDataPacket(Copy, Driver)) {
        // Works on a changed copy of the settings, so the preview reads without the caller's two
        // extra field names while the model keeps its values.
        TReadTableSettings s = Settings;
        s.IDFieldName.clear();
        s.DopFieldName.clear();
        s.DecodeDBF = 0;  // already applied to the copy
        TClientDataSet cds;
        if (ReadTableFile(&cds, Copy, s)) {
            QStringList names;
            for (int i = 0; i < cds.FieldCount(); ++i) names.append(cds.Fields(i)->FieldName());
            lines.append(PreviewLine(names));
            int n = 0;
            // At most 11 records follow the line of field names, which makes 12 preview lines.
            for (cds.First(); !cds.Eof() && n < 11; cds.Next(), ++n) {
                QStringList values;
                for (int i = 0; i < cds.FieldCount(); ++i) values.append(cds.Fields(i)->AsString());
                lines.append(PreviewLine(values));
            }
        }
    }
    PreviewText = lines.join(u'\n');
}

bool TReadTableModel::RestoreVariant(QString* Warning)
{
    // Only a blank name returns false with a warning. A variant that does not load returns true
    // and leaves the settings untouched.
    if (Variant.trimmed().isEmpty()) {
        if (Warning) *Warning = QStringLiteral("Не указан вариант загрузки");
        return false;
    }
    QString file;
    QStringList fields;
    // Loading goes into a copy, so an exception or a failed load cannot leave the model's settings
    // half replaced.
    TReadTableSettings s = Settings;
    if (!LoadReadTableVariant(Variant, s, &file, &fields)) return true;
    // These two names come from the caller of the dialog, not from the variant, so the loaded ones
    // are overwritten.
    s.IDFieldName = Settings.IDFieldName;
    s.DopFieldName = Settings.DopFieldName;
    Settings = s;
    Fields = fields;
    // Of the stored file only the folder is used, as the start of the file dialog; the file name
    // already entered stays.
    if (!file.isEmpty()) StartFolder = QFileInfo(file).absolutePath();
    return true;
}

void TReadTableModel::SaveVariant(const QString& Name, TTab2TabStore Store)
{
    SaveReadTableVariant(Name.trimmed(), Store, Settings, UnquoteString(FileName.trimmed()), Fields);
    // Changed only after the save has succeeded. The entry combines name and store in the form the
    // variant list uses.
    Variant = TableCopyVariantEntry(Name.trimmed(), Store);
}

void TReadTableModel::DeleteVariant(const QString& Entry) { DeleteTableCopyVariant(Entry); }

bool TReadTableModel::Read(TClientDataSet* CDS, const QString& IDFieldName, const QString& DopFieldName)
{
    TReadTableSettings s = Settings;
    s.IDFieldName = IDFieldName;
    s.DopFieldName = DopFieldName;
    // The variant name is passed empty because Settings already hold the loaded variant together
    // with later changes.
    return ReadTableByVariant(CDS, FileName, QString(), s);
}

// ---------------------------------------------------------------------------
// The window

TReadTableForm::TReadTableForm(QWidget* Parent) : QDialog(Parent), FTable(std::make_unique<TClientDataSet>())
{
    setObjectName(QStringLiteral("TReadTableForm"));
    setWindowTitle(QStringLiteral("Прием файла"));
    BuildUi();
    new TznFormSaver(this);
    RefillVariants();
    // The model's defaults must reach the controls before Changed, which begins by reading the
    // controls back and would otherwise replace the defaults with the state of fresh widgets.
    ToControls();
    Changed(false);
}

TReadTableForm::~TReadTableForm()
{
    // The members, FTable among them, are destroyed before the QDialog base deletes its child
    // widgets. Detaching here keeps the grid from pointing to a dataset that is already gone.
    if (Grid) Grid->SetDataSet(nullptr);
}

void TReadTableForm::BuildUi()
{
    auto* root = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Файл:")));
    FileEdit = new QLineEdit;
    fileRow->addWidget(FileEdit, 1);
    BtnPickFile = new QPushButton(QStringLiteral("..."));
    fileRow->addWidget(BtnPickFile);
    root->addLayout(fileRow);

    auto* varRow = new QHBoxLayout;
    varRow->addWidget(new QLabel(QStringLiteral("Вариант:")));
    VariantBox = new QComboBox;
    VariantBox->setEditable(true);
    // Text typed into the box is not added to the list, so the list holds only stored variants.
    VariantBox->setInsertPolicy(QComboBox::NoInsert);
    varRow->addWidget(VariantBox, 1);
    BtnRestore = new QPushButton(QStringLiteral("Восстановить вариант набора полей"));
    BtnSave = new QPushButton(QStringLiteral("Сохранить вариант набора полей"));
    BtnDelete = new QPushButton(QStringLiteral("Удалить вариант набора данных"));
    varRow->addWidget(BtnRestore);
    varRow->addWidget(BtnSave);
    varRow->addWidget(BtnDelete);
    root->addLayout(varRow);

    auto* common = new QFormLayout;
    DriverBox = new QComboBox;
    // The item index is the driver number that FromControls stores, so the captions must stay in
    // the order of the numbers.
    for (const char* c : ReadTableDriverCaptions) DriverBox->addItem(QString::fromUtf8(c));
    common->addRow(QStringLiteral("Драйвер:"), DriverBox);
    DecodeBox = new QComboBox;
    // Here too the index is the stored value, as in the cell view and DBF lists below; reordering
    // the items would change the meaning of saved variants.
    DecodeBox->addItems({QStringLiteral("ANSI->OEM"), QStringLiteral("Без изменений"), QStringLiteral("OEM->ANSI")});
    common->addRow(QStringLiteral("- перекодировать текст вручную"), DecodeBox);
    root->addLayout(common);

    TextPanel = new QGroupBox;
    auto* tl = new QFormLayout(TextPanel);
    auto* delimRow = new QHBoxLayout;
    CheckTab = new QCheckBox(QStringLiteral("Табуляция"));
    DelimiterBox = new QComboBox;
    DelimiterBox->setEditable(true);
    delimRow->addWidget(CheckTab);
    delimRow->addWidget(new QLabel(QStringLiteral("Разделитель:")));
    delimRow->addWidget(DelimiterBox, 1);
    tl->addRow(delimRow);
    auto* nullRow = new QHBoxLayout;
    CheckNullF = new QCheckBox(QStringLiteral("Если поле №"));
    NullFNum = new QSpinBox;
    NullFNum->setRange(1, 1000000);
    nullRow->addWidget(CheckNullF);
    nullRow->addWidget(NullFNum);
    nullRow->addWidget(new QLabel(QStringLiteral("пустое, то воспринимать всю строку как перенос предыдущей строки")), 1);
    tl->addRow(nullRow);
    CheckNoCSV = new QCheckBox(QStringLiteral("Отключить алгоритм расшифрования кавычек, использующийся в форматах Excel"));
    tl->addRow(CheckNoCSV);
    NoStringEdit = new QLineEdit;
    tl->addRow(QStringLiteral("Пропустить строки, содержащие строку:"), NoStringEdit);
    root->addWidget(TextPanel);

    XlsTxtPanel = new QGroupBox;
    auto* xl = new QFormLayout(XlsTxtPanel);
    MissRowsLabel = new QLabel(QStringLiteral("Пропустить строк:"));
    MissRows = new QSpinBox;
    // The range limits more than typing: ToControls sets the value through it, and the next
    // FromControls reads the limited value back into the settings.
    MissRows->setRange(-1, 100000);
    xl->addRow(MissRowsLabel, MissRows);
    CheckNoHeader = new QCheckBox(QStringLiteral("Таблица не содержит заголовка"));
    xl->addRow(CheckNoHeader);
    MissToTextEdit = new QLineEdit;
    xl->addRow(QStringLiteral("Пропустить строки до ячейки со значением"), MissToTextEdit);
    StopFieldEdit = new QLineEdit;
    xl->addRow(QStringLiteral("Пустое значение данного поля считать концом таблицы:"), StopFieldEdit);
    root->addWidget(XlsTxtPanel);

    XlsPanel = new QGroupBox;
    auto* xsl = new QFormLayout(XlsPanel);
    FormatCellsBox = new QComboBox;
    FormatCellsBox->addItems({QStringLiteral("По-умолчанию для метода"),
                              QStringLiteral("Внутреннее представление (не отформатированный вид)"),
                              QStringLiteral("Отформатированный вид (как видно на экране)")});
    xsl->addRow(QStringLiteral("Вид ячеек:"), FormatCellsBox);
    root->addWidget(XlsPanel);

    DbfPanel = new QGroupBox;
    auto* dl = new QFormLayout(DbfPanel);
    DecodeDbfBox = new QComboBox;
    DecodeDbfBox->addItems({QStringLiteral("Без изменений"), QStringLiteral("ANSI (Windows)"), QStringLiteral("OEM (DOS)"),
                            QStringLiteral("Русская Windows (1251)"), QStringLiteral("Русская DOS (866)")});
    dl->addRow(QStringLiteral("- DBF: коррекция заголовка"), DecodeDbfBox);
    root->addWidget(DbfPanel);

    auto* btnRow = new QHBoxLayout;
    BtnOpen = new QPushButton(QStringLiteral("Открыть/тестовый просмотр"));
    BtnAccept = new QPushButton(QStringLiteral("Принять и продолжить"));
    BtnAccept->setDefault(true);
    RecNoLabel = new QLabel(QStringLiteral("0 / 0"));
    btnRow->addWidget(BtnOpen);
    btnRow->addWidget(BtnAccept);
    btnRow->addStretch(1);
    btnRow->addWidget(RecNoLabel);
    root->addLayout(btnRow);

    Pages = new QTabWidget;
    PreviewMemo = new QPlainTextEdit;
    PreviewMemo->setReadOnly(true);
    PreviewMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Pages->addTab(PreviewMemo, QStringLiteral("Предварительно"));
    Grid = new TznDBGrid;
    Grid->SetDataSet(FTable.get());
    Pages->addTab(Grid, QStringLiteral("Данные"));
    root->addWidget(Pages, 1);
    resize(900, 700);
    // Names the scripts and the screenshot tool reach the controls by.
    const std::pair<QWidget*, const char*> names[] = {
        {FileEdit, "FileEdit"},       {VariantBox, "VariantBox"}, {BtnRestore, "BtnRestore"},
        {BtnSave, "BtnSave"},         {BtnDelete, "BtnDelete"},   {DriverBox, "DriverBox"},
        {DecodeBox, "DecodeBox"},     {BtnOpen, "BtnOpen"},       {BtnAccept, "BtnAccept"},
        {Pages, "Pages"},             {DecodeDbfBox, "DecodeDbfBox"}, {PreviewMemo, "PreviewMemo"},
    };
    for (const auto& [w, n] : names) w->setObjectName(QString::fromLatin1(n));

    // Also fires when code sets the text, which is how PickFile and SetFileName start a refresh.
    connect(FileEdit, &QLineEdit::textChanged, this, [this] {
        if (FLoading) return;
        Model.FileName = FileEdit->text();
        Changed(true);
    });
    connect(BtnPickFile, &QPushButton::clicked, this, [this] { PickFile(); });
    // Shared by the four lists whose choice alters the preview. The other controls do not refresh
    // it; their values are taken at the next FromControls.
    auto changed = [this] {
        if (!FLoading) Changed(false);
    };
    connect(DriverBox, &QComboBox::currentIndexChanged, this, changed);
    connect(DecodeBox, &QComboBox::currentIndexChanged, this, changed);
    connect(FormatCellsBox, &QComboBox::currentIndexChanged, this, changed);
    connect(DecodeDbfBox, &QComboBox::currentIndexChanged, this, changed);
    // Tab and delimiter exclude each other: ticking the box empties the delimiter, and the handler
    // below unticks it as soon as a delimiter is typed.
    connect(CheckTab, &QCheckBox::toggled, this, [this](bool on) {
        if (FLoading) return;
        if (on) DelimiterBox->setEditText(QString());
    });
    connect(DelimiterBox, &QComboBox::editTextChanged, this, [this](const QString& t) {
        if (FLoading) return;
        // Raised so that setting the check box does not run its own handler, which writes to the
        // delimiter.
        const bool was = FLoading;
        FLoading = true;
        CheckTab->setChecked(t.isEmpty());
        FLoading = was;
    });
    // This signal comes only from a choice by the user, so refilling or selecting in code does not
    // load a variant.
    connect(VariantBox, &QComboBox::activated, this, [this] { RestoreVariant(); });
    connect(BtnRestore, &QPushButton::clicked, this, [this] { RestoreVariant(); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { SaveVariant(); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { DeleteVariant(); });
    connect(BtnOpen, &QPushButton::clicked, this, [this] { OpenTable(); });
    connect(BtnAccept, &QPushButton::clicked, this, [this] { Accept(); });
}

void TReadTableForm::showEvent(QShowEvent* E)
{
    // The panels are updated again on showing because the accept button depends on isModal, which
    // is settled after the constructor has run.
    QDialog::showEvent(E);
    UpdatePanels();
}

void TReadTableForm::ToControls()
{
    // The former value is put back at the end, not plain false, so a caller that had already
    // raised the flag keeps it raised.
    const bool was = FLoading;
    FLoading = true;
    const TReadTableSettings& s = Model.Settings;
    // Changed runs on every keystroke, and setText would move the cursor to the end even for equal
    // text.
    if (FileEdit->text() != Model.FileName) FileEdit->setText(Model.FileName);
    DriverBox->setCurrentIndex(s.Driver);
    DecodeBox->setCurrentIndex(s.Decode);
    DecodeDbfBox->setCurrentIndex(s.DecodeDBF);
    FormatCellsBox->setCurrentIndex(s.UseFormatCells);
    CheckTab->setChecked(s.CheckTab);
    DelimiterBox->setEditText(s.Delimiter);
    CheckNullF->setChecked(s.NullF);
    NullFNum->setValue(std::max(1, s.NullFNum));
    CheckNoCSV->setChecked(s.NoCSVAlgoritm);
    NoStringEdit->setText(s.NoString);
    MissRows->setValue(s.MissRows);
    CheckNoHeader->setChecked(s.NoHeader);
    MissToTextEdit->setText(s.MissRowsToString);
    StopFieldEdit->setText(s.StopField);
    VariantBox->setEditText(Model.Variant);
    FLoading = was;
    // The driver list's signal was muted above, so the panels are brought into line here.
    UpdatePanels();
}

// Reads the hidden and disabled controls too, so their values survive a switch to another driver
// and back. It must run before the model is used, as most edits do not reach the model at once.
void TReadTableForm::FromControls()
{
    TReadTableSettings& s = Model.Settings;
    Model.FileName = FileEdit->text();
    Model.Variant = VariantBox->currentText();
    s.Driver = DriverBox->currentIndex();
    s.Decode = DecodeBox->currentIndex();
    s.DecodeDBF = DecodeDbfBox->currentIndex();
    s.UseFormatCells = FormatCellsBox->currentIndex();
    s.CheckTab = CheckTab->isChecked();
    s.Delimiter = DelimiterBox->currentText();
    s.NullF = CheckNullF->isChecked();
    s.NullFNum = NullFNum->value();
    s.NoCSVAlgoritm = CheckNoCSV->isChecked();
    s.NoString = NoStringEdit->text();
    s.MissRows = MissRows->value();
    s.NoHeader = CheckNoHeader->isChecked();
    s.MissRowsToString = MissToTextEdit->text();
    s.StopField = StopFieldEdit->text();
}

void TReadTableForm::UpdatePanels()
{
    const int d = DriverBox->currentIndex();
    TextPanel->setVisible(TReadTableModel::ShowsTextPanel(d));
    XlsTxtPanel->setVisible(TReadTableModel::ShowsXlsTxtPanel(d));
    XlsPanel->setVisible(TReadTableModel::ShowsXlsPanel(d));
    DbfPanel->setVisible(TReadTableModel::ShowsDbfPanel(d));
    DecodeBox->setEnabled(TReadTableModel::DecodeEnabled(d));
    const bool miss = TReadTableModel::MissRowsEnabled(d);
    MissRows->setEnabled(miss);
    MissRowsLabel->setEnabled(miss);
    CheckNoHeader->setEnabled(miss);
    BtnOpen->setEnabled(Model.OpenEnabled);
    // Accepting hands the rows to a waiting caller, so a modeless window offers only opening.
    BtnAccept->setEnabled(Model.OpenEnabled && isModal());
    RecNoLabel->setText(RecNoText(*FTable));
}

// The full cycle: controls to model, refresh, model back to controls. The way back is needed
// because Refresh may have changed the driver and the delimiter settings.
void TReadTableForm::Changed(bool FromFile)
{
    FromControls();
    Model.Refresh(FromFile);
    const bool was = FLoading;
    FLoading = true;
    // Done between Refresh, which collects the candidates, and ToControls: clear() also wipes the
    // text in the box, and ToControls then puts the delimiter back from the settings.
    if (Model.Settings.Driver == 5) {
        DelimiterBox->clear();
        DelimiterBox->addItems(Model.DelimiterCandidates);
    }
    FLoading = was;
    ToControls();
    PreviewMemo->setPlainText(Model.PreviewText);
    if (!Model.OpenEnabled) Pages->setCurrentIndex(0);
    // Shown last, when the window already agrees with the model.
    if (!Model.PreviewError.isEmpty()) CreateHintE(Model.PreviewError, QStringLiteral("Ошибка"));
}

void TReadTableForm::PickFile()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Прием файла"), Model.StartFolder,
        QStringLiteral("Файлы импорта (*.dbf *.db *.txt *.xls *.csv *.xml *.cds *.xlsx);;Все файлы (*)"));
    if (file.isEmpty()) return;
    Model.StartFolder = QFileInfo(file).absolutePath();
    // This alone starts the refresh, through textChanged. Picking the path already shown changes
    // no text and so triggers nothing.
    FileEdit->setText(file);
}

void TReadTableForm::SetFileName(const QString& FileName) { FileEdit->setText(FileName); }

// An entry in the list is selected and loaded at once. An unknown one only stays as text in the
// box, and the settings do not change.
void TReadTableForm::SetVariant(const QString& Entry)
{
    VariantBox->setEditText(Entry);
    Model.Variant = Entry;
    const int i = VariantBox->findText(Entry);
    if (i >= 0) {
        VariantBox->setCurrentIndex(i);
        RestoreVariant();
    }
}

void TReadTableForm::RefillVariants(const QString& Select)
{
    const bool was = FLoading;
    FLoading = true;
    // Remembered before clear() empties the box. The text is put back at the end even if the list
    // no longer contains it.
    const QString keep = Select.isEmpty() ? VariantBox->currentText() : Select;
    VariantBox->clear();
    try {
        VariantBox->addItems(TableCopyVariants());
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    const int i = VariantBox->findText(keep);
    if (i >= 0) VariantBox->setCurrentIndex(i);
    VariantBox->setEditText(keep);
    FLoading = was;
}

void TReadTableForm::RestoreVariant()
{
    FromControls();
    QString warning;
    try {
        if (!Model.RestoreVariant(&warning)) {
            CreateHintW(warning);
            return;
        }
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
        return;
    }
    // The order matters: Changed starts with FromControls, so without ToControls first the old
    // control values would overwrite the variant just loaded. Passing false keeps the extension
    // from replacing the variant's driver.
    ToControls();
    Changed(false);
}

void TReadTableForm::SaveVariant()
{
    FromControls();
    // The entry is split so that the dialog can start with the store the variant came from. A
    // blank name ends the call silently.
    const TTab2TabVariantName v = SplitTableCopyVariant(Model.Variant);
    if (v.Name.isEmpty()) return;
    TznTable2TableConfirmDirTypeForm dlg(this, Tab2TabDBFiles() != nullptr);
    dlg.SetStore(v.Store);
    const int answer = StoreDialogHook ? StoreDialogHook(dlg) : dlg.exec();
    if (answer != QDialog::Accepted) return;
    try {
        Model.SaveVariant(v.Name, dlg.Store());
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
        return;
    }
    // Model.Variant now holds the entry made by the save, so the refilled list selects it; loading
    // it then shows what was actually stored.
    RefillVariants(Model.Variant);
    RestoreVariant();
    CreateHint(QStringLiteral("Вариант сохранен"));
}

void TReadTableForm::DeleteVariant()
{
    const QString entry = VariantBox->currentText();
    // Only an entry of the list can be deleted; typed text that matches none brings the warning.
    if (VariantBox->findText(entry) < 0) {
        CreateHintW(QStringLiteral("Не указан вариант, который требуется удалить"));
        return;
    }
    try {
        Model.DeleteVariant(entry);
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
        return;
    }
    // Taken out after the stored variant is deleted, so a failure leaves the entry visible. The
    // settings in the window stay.
    VariantBox->removeItem(VariantBox->findText(entry));
}

void TReadTableForm::OpenTable()
{
    FromControls();
    try {
        // The data page comes to the front only after a successful read. After a failure the
        // panels are still updated, since the record counter may have changed.
        if (Model.Read(FTable.get(), IDFieldName, DopFieldName)) {
            FTable->First();
            Pages->setCurrentIndex(1);
        }
    } catch (const std::exception& e) {
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка"));
    }
    UpdatePanels();
}

void TReadTableForm::Accept()
{
    // Accept may also be reached by a direct call, so the button's state is tested here again.
    if (!BtnAccept->isEnabled()) return;
    // The file is read now only if no table is open. The dialog closes only with an active table,
    // so a failed read leaves it up for other settings.
    if (!FTable->Active()) OpenTable();
    if (FTable->Active()) accept();
}

// ---------------------------------------------------------------------------
// The dialog functions

namespace {

QString ReadTablesIni() { return GetAppDataFolder() + QStringLiteral("readtables.ini"); }

bool RunReadTableDialog(TClientDataSet* CDS, const QString& FileName, const QString& IDFieldName,
                        const QString& DopFieldName, const QString& SessionVarName, QString& StoredVariantName)
{
    TReadTableForm form;
    form.setModal(true);
    // Set before the run, because OpenTable passes both names to the reader.
    form.IDFieldName = IDFieldName;
    form.DopFieldName = DopFieldName;
    // Each caller has its own start folder: a session name "A" gives the key "varA".
    const QString key = QStringLiteral("var") + SessionVarName;
    {
        // The inner block ends the life of this object before the dialog runs; the folder is
        // written later through a new one.
        TIniFile ini(ReadTablesIni());
        form.Model.StartFolder = ini.ReadString(QStringLiteral("common"), key, QString());
    }
    // The file goes in before the variant: its extension picks a driver first, and the variant's
    // settings then replace that choice.
    if (!FileName.isEmpty()) form.SetFileName(FileName);
    if (!StoredVariantName.isEmpty()) form.SetVariant(StoredVariantName);
    form.UpdatePanels();
    const int result = TReadTableForm::ExecHook ? TReadTableForm::ExecHook(form) : form.exec();
    // On cancel neither the caller's dataset nor the variant name is touched.
    if (result != QDialog::Accepted || !form.Table()->Active()) return false;
    StoredVariantName = form.VariantBox->currentText();
    {
        TIniFile ini(ReadTablesIni());
        // The folder of the file accepted, however it came into the field.
        ini.WriteString(QStringLiteral("common"), key,
                        QFileInfo(UnquoteString(form.Model.FileName.trimmed())).absolutePath());
        ini.UpdateFile();
    }
    // The rows are copied because the form, and its table with it, is destroyed on return.
    CopyDataSetToCDS(CDS, form.Table());
    CDS->First();
    return true;
}

}  // namespace

void RegisterReadTableForms()
{
    SetReadTableDialog(&RunReadTableDialog);
    RegisterProjectForm(QStringLiteral("TReadTableForm"), [](QObject* owner) -> QObject* {
        auto* f = new TReadTableForm(qobject_cast<QWidget*>(owner));
        // A window opened by class name lives on the heap and deletes itself on closing. The modal
        // one above is a local variable, so this must not be set in the constructor.
        f->setAttribute(Qt::WA_DeleteOnClose);
        return f;
    });
}
