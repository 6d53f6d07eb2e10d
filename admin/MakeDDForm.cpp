/*
 * Builds a catalogue of the desktop tables in one alias folder. Analyse opens each table file
 * read-only, records its fields and indexes in m_attribs and adds the file name to the list.
 * Selecting a name leads through Attrib to its record, which ShowSelected writes into the two
 * grids, so browsing does not touch the files again. Each analysis discards the previous records.
 */
#include "admin/MakeDDForm.h"
#include "core/DataFolder.h"
#include "core/DesktopTables.h"
#include "core/ErrorHandler.h"
#include "core/IniFile.h"
#include "core/gui/MessageForms.h"
#include "core/TextScan.h"
#include "core/Wait.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

// Picks the table's fields out of an index expression, one identifier at a time. With the fields
// NAME and CITY, UPPER(NAME)+CITY gives NAME(UPPER),CITY. Identifiers that are not fields are left
// out.
QString IndexFieldsFromExpression(const QString& Expression, const QStringList& FieldNames) {
    QStringList out;
    QString rest = Expression;
    bool upper = false;
    for (;;) {
        PositionRecord r;
        GetFirstIdent(rest, r);
        if (r.Position < 1 || r.Text.isEmpty()) break;
        // Positions count from 1, hence the minus one. For UPPER(NAME), UPPER is at position 1
        // with length 5, so the scan goes on from (NAME).
        rest = rest.mid(r.Position - 1 + r.Text.size());
        if (r.Text.compare(QStringLiteral("UPPER"), Qt::CaseInsensitive) == 0) {
            upper = true;
            continue;
        }
        bool isField = false;
        for (const QString& f : FieldNames)
            if (f.compare(r.Text, Qt::CaseInsensitive) == 0) isField = true;
        if (isField) out << r.Text + (upper ? QStringLiteral("(UPPER)") : QString());
        // The mark applies to the next identifier alone; in UPPER(A)+B the field B gets none.
        upper = false;
    }
    return out.join(QLatin1Char(','));
}

// The order of the names must follow the numeric field types, since DDFieldRec stores the type as
// an integer. Code 1 gives String and code 35 gives Guid; a code outside 1 to 35, zero included,
// gives an empty string.
QString DDFieldTypeName(int Code) {
    static const char* names[] = {"String", "Smallint", "Integer", "WORD", "Boolean", "Float", "Currency", "BCD", "DATE",
                                  "TIME", "DATETIME", "BYTE", "VarBytes", "AutoInc", "BLOB", "MEMO", "Graphic", "FmtMemo",
                                  "Paradox Ole", "DBase Ole", "Typed Bynary", "Cursor", "Fixed Char", "WideString",
                                  "LargeInt", "ADT", "ARRAY", "REFERENCE", "DataSet", "OraBlob", "OraClob", "Variant",
                                  "InterFace", "IDispatch", "Guid"};
    if (Code < 1 || Code > 35) return QString();
    return QString::fromLatin1(names[Code - 1]);
}

namespace {
QString DDIniName() { return GetAppDataFolder() + QStringLiteral("ddform.ini"); }
const int kDefaultSplitter = 220;
}  // namespace

TMakeDDForm::TMakeDDForm(QWidget* Parent) : QWidget(Parent) {
    if (Parent) setWindowFlag(Qt::Window);  // a window of its own, not a part of the owner
    setObjectName(QStringLiteral("MakeDDForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Data Dictionary"));
    resize(820, 520);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    EditAlias = new QComboBox(this);
    EditAlias->setObjectName(QStringLiteral("EditAlias"));
    EditAlias->addItems(GetAliasNames());
    // The aliases are filled in before the signals are connected, so opening the window does not
    // start an analysis.
    EditAlias->setCurrentIndex(-1);
    CheckShowSystem = new QCheckBox(QStringLiteral("Показывать системные данные"), this);
    top->addWidget(new QLabel(QStringLiteral("Рабочая область:"), this));
    top->addWidget(EditAlias, 1);
    top->addWidget(CheckShowSystem);
    v->addLayout(top);

    Splitter = new QSplitter(this);
    auto* left = new QWidget(Splitter);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    ListBox = new QListWidget(left);
    // Sorting means a row number does not match a position in m_attribs; each item therefore
    // carries its index as user data.
    ListBox->setSortingEnabled(true);
    auto* countRow = new QHBoxLayout;
    LabCount = new QLabel(QStringLiteral("0"), left);
    countRow->addWidget(new QLabel(QStringLiteral("Кол-во:"), left));
    countRow->addWidget(LabCount);
    countRow->addStretch();
    lv->addWidget(ListBox, 1);
    lv->addLayout(countRow);
    Pages = new QTabWidget(Splitter);
    auto makeGrid = [&](const QStringList& header) {
        auto* g = new QTableWidget(0, 4, Pages);
        g->setHorizontalHeaderLabels(header);
        g->verticalHeader()->hide();
        return g;
    };
    GridFields = makeGrid({QStringLiteral("Наименование"), QStringLiteral("ТИП"), QStringLiteral("Ширина"), QStringLiteral("п/запятой")});
    GridIndexes = makeGrid({QStringLiteral("Наименование"), QStringLiteral("Опции"), QStringLiteral("Поля"), QStringLiteral("Выражение")});
    Pages->addTab(GridFields, QStringLiteral("Поля"));
    Pages->addTab(GridIndexes, QStringLiteral("Индексы"));
    Pages->setCurrentIndex(0);
    v->addWidget(Splitter, 1);

    TIniFile ini(DDIniName());
    int width = ini.ReadInteger(QStringLiteral("TMakeDDForm"), QStringLiteral("Splitter"), kDefaultSplitter);
    // The right side gets what is left of 820 but at least 200: a saved width of 220 gives 600,
    // and 700 gives 200 instead of 120.
    Splitter->setSizes({width, std::max(200, 820 - width)});

    // Analyse calls both handlers without testing them, so they are set before any signal can
    // start it.
    OnTableError = [](const QString& Text) { CreateHintE(Text); };
    AskContinue = [](const QString& Text) { return GetConfirm(Text) == 1; };
    connect(EditAlias, &QComboBox::currentTextChanged, this, [this] { if (!m_analysing) Analyse(); });
    connect(CheckShowSystem, &QCheckBox::toggled, this, [this] { Analyse(); });
    connect(ListBox, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
    // With nothing selected yet, this call empties the grids and disables the pages.
    ShowSelected();
}

TMakeDDForm::~TMakeDDForm() {
    // The splitter width is kept for the next window. A failed write is ignored, because an
    // exception must not leave the destructor.
    try {
        TIniFile ini(DDIniName());
        if (!Splitter->sizes().isEmpty())
            ini.WriteInteger(QStringLiteral("TMakeDDForm"), QStringLiteral("Splitter"), Splitter->sizes().constFirst());
    } catch (...) {
    }
}

// Selects the alias without analysing it: m_analysing holds back the change signal, and the caller
// runs Analyse itself. The search ignores case, so an alias that differs only in case is reused;
// an unknown one is added to the list.
void TMakeDDForm::SetAlias(const QString& Alias) {
    m_analysing = true;
    if (EditAlias->findText(Alias, Qt::MatchFixedString) < 0) EditAlias->addItem(Alias);
    EditAlias->setCurrentIndex(EditAlias->findText(Alias, Qt::MatchFixedString));
    m_analysing = false;
}

// Returns nullptr for a row that does not exist, such as -1 when nothing is selected. The pointer
// refers into m_attribs and is valid only until the next analysis changes it.
const TRecTAbleAttrib* TMakeDDForm::Attrib(int Row) const {
    QListWidgetItem* it = ListBox->item(Row);
    if (!it) return nullptr;
    size_t i = size_t(it->data(Qt::UserRole).toInt());
    return i < m_attribs.size() ? &m_attribs[i] : nullptr;
}

// The record's LENGTH and Precision feed the width and decimals columns. A numeric field with
// Precision 10 and Size 2 is stored as 10 and 2, and a text field of Size 30 has 30 as its LENGTH.
FieldRec DDFieldRec(const TField* Field) {
    // A number's digits are its Precision and its decimals its Size (as a
    // fixed-point field keeps them); any other field has a size only.
    if (IsNumericType(Field->DataType()))
        return {Field->FieldName(), int(Field->DataType()), Field->Precision, Field->Size()};
    return {Field->FieldName(), int(Field->DataType()), Field->Size(), Field->Precision};
}

// Returns false only when the run was stopped, by the wait window or by the answer to an error. An
// empty alias or an unresolved folder gives an empty list and true.
bool TMakeDDForm::Analyse() {
    // The list goes before the records, so a selection signal fired by clearing finds no row and
    // cannot reach an old record.
    ListBox->clear();
    m_attribs.clear();
    TMyWait wait(QStringLiteral("Идет анализ таблиц в каталоге"), nullptr, nullptr, true);
    const QString alias = EditAlias->currentText().trimmed();
    bool stopped = false;
    if (!alias.isEmpty()) {
        QString folder;
        try {
            folder = GetAliasPath(alias);
        } catch (const Exception& e) {
            OnTableError(e.Message());
        }
        QStringList masks = {QStringLiteral("*.db"), QStringLiteral("*.dbf")};
        if (CheckShowSystem->isChecked()) masks << QStringLiteral("*.txt");
        // An empty folder name has to be caught here, because QDir would take it as the current
        // directory and list unrelated files.
        QStringList files = folder.isEmpty() ? QStringList() : QDir(folder).entryList(masks, QDir::Files, QDir::Name | QDir::IgnoreCase);
        stopped = wait.Stopped();
        for (int k = 0; k < files.size() && !stopped; ++k) {
            // The stop request is checked between files, so a table already being read is finished
            // first.
            if (wait.Stopped()) { stopped = true; break; }
            const QString& file = files[k];
            TRecTAbleAttrib a;
            a.FullName = file;
            const QString full = QDir(folder).filePath(file);
            // One unreadable table need not end the run. It is still listed, with whatever fields
            // and indexes were read before the error, even when the user chooses to stop there.
            try {
                std::unique_ptr<TClientDataSet> t = CreateDesktopTable(full);
                if (t) {
                    t->ReadOnly = true;
                    t->Open();
                    QStringList names;
                    for (int i = 0; i < t->FieldCount(); ++i) {
                        TField* f = t->Fields(i);
                        if (f->FieldKind() != fkData) continue;
                        a.Fields.push_back(DDFieldRec(f));
                        names << f->FieldName();
                    }
                    for (const TIndexDef& d : GetTableIndexDefs(full)) {
                        IndexRec r;
                        // An index without a name is shown as an asterisk.
                        r.Name = d.Name.isEmpty() ? QStringLiteral("*") : d.Name;
                        r.Options = d.Options;
                        r.Expression = QString();
                        QString fromExpr = IndexFieldsFromExpression(r.Expression, names);
                        r.Fields = fromExpr.isEmpty() ? d.Fields : fromExpr;
                        a.Indexes.push_back(r);
                    }
                    t->Close();
                }
            } catch (const Exception& e) {
                if (!AskContinue(QStringLiteral("Ошибка при чтении таблицы: ") + file + QStringLiteral("\r\n\r\n") +
                                 e.Message() + QStringLiteral("\r\n\r\nПродолжить?")))
                    stopped = true;
            }
            // The record is stored before its list item is added, so an item never refers to an
            // index that does not exist yet.
            m_attribs.push_back(std::move(a));
            auto* item = new QListWidgetItem(file);
            item->setData(Qt::UserRole, int(m_attribs.size() - 1));
            ListBox->addItem(item);
        }
    }
    LabCount->setText(QString::number(ListBox->count()));
    // A stopped run keeps the tables read so far in the list but selects none of them.
    if (stopped) return false;
    if (ListBox->count() > 0 && ListBox->currentRow() < 0) ListBox->setCurrentRow(0);
    // Called directly as well, since the row signal does not fire when the current row stays the
    // same, for example in an empty list.
    ShowSelected();
    return true;
}

// Both grids are emptied first, so with no valid selection nothing of the previous table remains
// and the pages are disabled.
void TMakeDDForm::ShowSelected() {
    const TRecTAbleAttrib* a = Attrib(ListBox->currentRow());
    GridFields->setRowCount(0);
    GridIndexes->setRowCount(0);
    Pages->setEnabled(a != nullptr);
    if (!a) return;
    auto cell = [](const QString& t, bool editable) {
        auto* it = new QTableWidgetItem(t);
        if (!editable) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        return it;
    };
    // The row count must be set before the cells, because a table widget takes items only for rows
    // that exist.
    GridFields->setRowCount(int(a->Fields.size()));
    for (int i = 0; i < int(a->Fields.size()); ++i) {
        const FieldRec& f = a->Fields[size_t(i)];
        GridFields->setItem(i, 0, cell(f.Name, false));
        GridFields->setItem(i, 1, cell(DDFieldTypeName(f.FType), true));
        GridFields->setItem(i, 2, cell(QString::number(f.LENGTH), false));
        GridFields->setItem(i, 3, cell(QString::number(f.Precision), false));
    }
    GridIndexes->setRowCount(int(a->Indexes.size()));
    for (int i = 0; i < int(a->Indexes.size()); ++i) {
        const IndexRec& r = a->Indexes[size_t(i)];
        QString opts;
        // The options are bit flags and can be combined; an index with both shows both words.
        if (r.Options & ixPrimary) opts += QStringLiteral(" Ключевой");
        if (r.Options & ixUnique) opts += QStringLiteral(" Уникальный");
        GridIndexes->setItem(i, 0, cell(r.Name, false));
        GridIndexes->setItem(i, 1, cell(opts, true));
        // Field lists separated by semicolons are shown with commas, A;B as A,B. A copy is
        // changed, and the stored record keeps its form.
        GridIndexes->setItem(i, 2, cell(QString(r.Fields).replace(QLatin1Char(';'), QLatin1Char(',')), false));
        GridIndexes->setItem(i, 3, cell(r.Expression, false));
    }
}
