/*
 * Shows one desktop table or client-dataset file at a time in a grid, picked by an alias and a
 * file name. OpenTable closes what is open, chooses one of three engines by the file's extension
 * and hands the dataset to Opened, which makes it the current one and shows it. The current
 * pointer owns nothing: it points into one of the three engine members. CloseAll is therefore the
 * common way out, run before another table opens, when the alias changes and when the window is
 * destroyed.
 */
#include "admin/MytaSee.h"
#include "core/Dbf.h"
#include "core/DesktopTables.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "admin/MakeDDForm.h"
#include "gridviews/ZnDBGrid.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Removes one pair of enclosing quotes, so "a b.db" typed with quotes becomes a b.db. The size
// test keeps a lone quote character whole, since it would count as both the start and the end of
// the pair.
QString Unquote(QString s) {
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) s = s.mid(1, s.size() - 2);
    return s;
}
}  // namespace

TMytaSee::TMytaSee(QWidget* Parent) : TViewerBase(Parent) {
    setObjectName(QStringLiteral("MytaSee"));
    setWindowTitle(QStringLiteral("(ZN) - Редактор таблиц в среде BDE"));
    resize(900, 600);

    auto* top = new QHBoxLayout;
    EditAlias = new QComboBox(this);
    EditAlias->setObjectName(QStringLiteral("EditAlias"));
    EditAlias->setEditable(true);
    EditAlias->addItems(GetAliasNames());
    // Adding items to an empty combo box selects the first one; -1 undoes that, so the window
    // opens with no alias. The signals are connected further down, so none of this runs
    // AliasChanged.
    EditAlias->setCurrentIndex(-1);
    EditAlias->setMinimumWidth(160);
    FileEdit = new QLineEdit(this);
    FileEdit->setObjectName(QStringLiteral("FileEdit"));
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    LabExists = new QLabel(QStringLiteral("???"), this);
    LabExists->setObjectName(QStringLiteral("LabExists"));
    auto* dict = new QToolButton(this);
    dict->setObjectName(QStringLiteral("BtnDictionary"));
    dict->setText(QStringLiteral("DD"));
    dict->setToolTip(QStringLiteral("Список таблиц, полей, индексов"));
    top->addWidget(new QLabel(QStringLiteral("Алиас:"), this));
    top->addWidget(EditAlias);
    top->addWidget(FileEdit, 1);
    top->addWidget(browse);
    top->addWidget(LabExists);
    top->addWidget(dict);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton* openTable = button(QStringLiteral("Open Table"), "BtnOpenTable");
    QPushButton* openQuery = button(QStringLiteral("Open Query"), "BtnOpenQuery");
    QPushButton* sql = button(QStringLiteral("SQL"), "BtnSQL");
    QPushButton* flush = button(QStringLiteral("Flush"), "BtnFlush");
    CheckLifeQuery = new QCheckBox(QStringLiteral("Запрос редактируемый"), this);
    CheckUseTDBF = new QCheckBox(QStringLiteral("Встроенный DBF"), this);
    CheckUseTDBF->setToolTip(QStringLiteral("Для DBF-файла использовать встроенный драйвер"));
    CheckBlobs = new QCheckBox(QStringLiteral("Отображать содержимое BLOB-полей"), this);
    buttons->addWidget(CheckLifeQuery);
    buttons->addWidget(CheckUseTDBF);
    buttons->addWidget(CheckBlobs);
    buttons->addStretch();

    Body->addLayout(top);
    Body->addLayout(buttons);
    Body->addWidget(Navigator);
    Body->addWidget(Memo);
    Body->addWidget(Grid, 1);
    Body->addWidget(BottomBar);

    connect(EditAlias, &QComboBox::currentTextChanged, this, [this] { AliasChanged(); });
    connect(FileEdit, &QLineEdit::textChanged, this, [this] { RefreshExists(); });
    connect(browse, &QToolButton::clicked, this, [this] {
        QString start = FolderOfAlias();
        QString selected = QStringLiteral("DB (*.db)");
        QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Выберите таблицу"), start,
                                                 QStringLiteral("Все файлы (*.*);;DB (*.db);;DBF (*.dbf);;CDS (*.cds)"), &selected);
        // A cancelled dialog gives an empty name and leaves the typed one alone. Setting the text
        // also runs RefreshExists through textChanged.
        if (!f.isEmpty()) FileEdit->setText(f);
    });
    connect(dict, &QToolButton::clicked, this, [this] { ShowDictionary(); });
    connect(openTable, &QPushButton::clicked, this, [this] { OpenTable(); });
    connect(openQuery, &QPushButton::clicked, this, [this] { OpenQuery(); });
    connect(sql, &QPushButton::clicked, this, [this] { RunSQL(); });
    connect(flush, &QPushButton::clicked, this, [this] { Flush(); });
    connect(CheckLifeQuery, &QCheckBox::toggled, this, [this] { QueryOptionsChanged(); });
    connect(CheckUseTDBF, &QCheckBox::toggled, this, [this] { QueryOptionsChanged(); });

    m_dbf = std::make_unique<TDbf>();
    m_dbf->TableLevel = 7;
    m_cds = std::make_unique<TClientDataSet>();
    ApplyChildFormStyle(this);
}

// An exception that leaves a destructor ends the program, so whatever CloseAll throws is dropped
// here.
TMytaSee::~TMytaSee() {
    try {
        CloseAll();
    } catch (...) {
    }
}

// Gives an empty string for a blank, unknown or unresolvable alias, never an exception of the
// Exception family. The callers pass that empty folder on, and the file name then stands by
// itself.
QString TMytaSee::FolderOfAlias() const {
    QString alias = Unquote(EditAlias->currentText());
    if (alias.isEmpty() || !AliasExists(alias)) return QString();
    try {
        return GetAliasPath(alias);
    } catch (const Exception&) {
        return QString();
    }
}

// The order matters: the layout is saved while the dataset is still open, and the grid lets go of
// the dataset before it is closed. The desktop table is destroyed, while the other two engines are
// only closed and used again. m_current is cleared before the labels are refreshed, because it may
// point to the table just destroyed.
void TMytaSee::CloseAll() {
    if (m_current && m_current->Active()) SaveLayout();
    Grid->SetDataSet(nullptr);
    if (m_table) m_table->Close();
    m_table.reset();
    if (m_dbf) m_dbf->Close();
    if (m_cds) m_cds->Close();
    m_current = nullptr;
    m_queryOpen = false;
    RefreshLabels();
}

void TMytaSee::AliasChanged() {
    try {
        CloseAll();
    } catch (const Exception& e) {
        HandleException(this, e);
    }
    RefreshExists();
}

// Runs on each change of the name, so half-typed names are normal input: an error during the check
// counts as "not found" and raises no alert.
void TMytaSee::RefreshExists() {
    QString name = Unquote(FileEdit->text());
    bool exists = false;
    try {
        exists = !name.isEmpty() && TableExistsByName(name, FolderOfAlias());
    } catch (const Exception&) {
    }
    LabExists->setText(exists ? QStringLiteral("Ok!") : QStringLiteral("??"));
    LabExists->setStyleSheet(exists ? QStringLiteral("color: green") : QStringLiteral("color: red"));
}

// The memo fields are switched to full display before the dataset reaches the grid. AfterScroll
// captures this form, which owns the datasets passed in here.
void TMytaSee::Opened(TDataSet* DataSet, const QString& Variant) {
    m_current = DataSet;
    if (CheckBlobs->isChecked())
        for (int i = 0; i < DataSet->FieldCount(); ++i)
            if (IsMemoType(DataSet->Fields(i)->DataType())) DataSet->Fields(i)->BlobDisplayFull = true;
    DataSet->AfterScroll = [this](TDataSet&) { RefreshLabels(); };
    ShowDataSet(DataSet, Variant);
}

// The extension is compared in upper case, so a.cds and a.CDS take the same path. A DBF file goes
// to the built-in engine only when its box is ticked; otherwise it goes to CreateDesktopTable like
// any remaining name.
void TMytaSee::OpenTable() {
    try {
        CloseAll();
        const QString name = Unquote(FileEdit->text());
        const QString folder = FolderOfAlias();
        const QString ext = QFileInfo(name).suffix().toUpper();
        if (ext == QLatin1String("CDS")) {
            // With the folder /data, the name a.cds becomes /data/a.cds; an absolute name, or one
            // without an alias folder, is used as typed.
            QString full = folder.isEmpty() || QFileInfo(name).isAbsolute() ? name : folder + QLatin1Char('/') + name;
            m_cds->FileName = full;
            // This object is reused from file to file, so the fields and the filter of the
            // previous file are dropped before the next one loads.
            m_cds->ClearFields();
            m_cds->SetFiltered(false);
            m_cds->LoadFromFile(full);
            Opened(m_cds.get(), QFileInfo(name).fileName());
        } else if (ext == QLatin1String("DBF") && CheckUseTDBF->isChecked()) {
            m_dbf->FilePath = folder;
            m_dbf->TableName = name;
            m_dbf->ClearFields();
            m_dbf->SetFiltered(false);
            m_dbf->Open();
            Opened(m_dbf.get(), name);
        } else {
            m_table = CreateDesktopTable(name, folder);
            // A null result is turned into an exception so that it reaches the user through the
            // same handler as a failed Open.
            if (!m_table) throw EDatabaseError(QStringLiteral("Не знаю, как открыть таблицу %1").arg(name));
            m_table->Open();
            Opened(m_table.get(), QFileInfo(name).fileName());
        }
    } catch (const Exception& e) {
        HandleUserInputError(this, e);
    }
    RefreshLabels();
}

void TMytaSee::OpenQuery() {
    // Tested before CloseAll, so pressing the button with a blank text leaves the open table on
    // the screen.
    if (Memo->toPlainText().trimmed().isEmpty()) {
        CreateHintE(QStringLiteral("Нет Текста SQL"));
        return;
    }
    try {
        CloseAll();
        BDEQueryValue(Memo->toPlainText(), {}, FolderOfAlias());
    } catch (const Exception& e) {
        HandleUserInputError(this, e);
    }
}

void TMytaSee::RunSQL() {
    try {
        BDEExecSQL(Memo->toPlainText(), {}, FolderOfAlias());
        CreateHintI(QStringLiteral("Операция выполнена успешно"));
    } catch (const Exception& e) {
        HandleUserInputError(this, e);
    }
}

// Writes out the open table, then closes it and opens it again. OpenTable reads the name and alias
// from the controls anew, so it opens what they hold now.
void TMytaSee::Flush() {
    try {
        if (m_current && m_current->Active()) {
            m_current->CheckBrowseMode();
            BDEFlush(nullptr);
        }
        CloseAll();
        OpenTable();
    } catch (const Exception& e) {
        HandleException(this, e);
    }
}

void TMytaSee::QueryOptionsChanged() {
    // Queries are not available over desktop tables: a closed query stays closed.
    if (m_queryOpen) OpenQuery();
}

void TMytaSee::ShowDictionary() {
    const QString alias = EditAlias->currentText().trimmed();
    if (alias.isEmpty()) {
        znMessage(QStringLiteral("Не указан рабочий алиас"), QStringLiteral("!"));
        return;
    }
    if (!AliasExists(alias)) {
        znMessage(QStringLiteral("Такой алиас не существует"), QStringLiteral("!"));
        return;
    }
    // The dictionary is a child of this form, destroyed with it at the latest; the Qt::Window flag
    // still gives it a window of its own. It is shown even when Analyse was stopped half way, with
    // whatever was read until then.
    auto* dd = new TMakeDDForm(this);
    dd->setWindowFlag(Qt::Window);
    dd->SetAlias(alias);
    dd->Analyse();
    dd->show();
}

void TMytaSee::LabelsToggled(bool On) {
    znMessage(On ? QStringLiteral("Сообщения активизированы") : QStringLiteral("Сообщения отключены!"), QStringLiteral("!"));
}
