/*
 * Copies the rows of a table read from a file into a database table through one parameterised
 * insert. SetSource turns the source's fields into rows of the mapping dataset m_fields,
 * TargetChanged loads the fields of the chosen table, and the user or CopyFields pairs them. Go
 * builds the insert from the pairs and runs it row by row in m_tr. That transaction is the shared
 * state: while it is active, a new source, another copy or closing the window has to settle it
 * first. Log lines of a running copy are buffered and shown at its end.
 */
#include "exchange/gui/ImportTableForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ReadTableDialog.h"
#include "datamodule/DataModule.h"
#include "datamodule/MetaCache.h"
#include "db/FbClient.h"
#include "db/znDBMeta.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kImportTableFormSection = QStringLiteral("TImportTableForm");
const QString kToCaption = QStringLiteral("Копировать в поле");

TFbDatabase* MainDB() { return DM() ? DM()->GetFibDB() : nullptr; }

// Turns line breaks into spaces so that a log entry stays one line. The pair \r\n goes first:
// "a\r\nb" becomes "a b", where replacing the single characters first would leave two spaces.
QString OneLine(QString Text) {
    Text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    Text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Text;
}
}  // namespace

TImportTableForm::TImportTableForm(QWidget* Parent)
    : QWidget(Parent), m_fields(std::make_unique<TClientDataSet>()) {
    // A widget with a parent would otherwise be embedded in it; the flag keeps this one a window
    // of its own while the parent still owns it.
    if (Parent) setWindowFlag(Qt::Window);
    setObjectName(QStringLiteral("ImportTableForm"));
    // The form deletes itself once a close is accepted, so a pointer kept elsewhere is dead after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Импорт данных из внешних источников"));
    resize(900, 600);

    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    BtnRead = new QPushButton(QStringLiteral("Из файла.."), this);
    BtnRead->setToolTip(QStringLiteral("Открыть импортируемый файл"));
    top->addWidget(BtnRead);
    top->addWidget(new QLabel(QStringLiteral("Таблица:"), this));
    EditTableName = new QComboBox(this);
    EditTableName->setEditable(true);
    EditTableName->setInsertPolicy(QComboBox::NoInsert);
    EditTableName->setMinimumWidth(220);
    top->addWidget(EditTableName, 1);
    CheckClearBefore = new QCheckBox(QStringLiteral("Очистить перед записью"), this);
    top->addWidget(CheckClearBefore);
    v->addLayout(top);

    auto* second = new QHBoxLayout;
    CheckAutoCommit = new QCheckBox(QStringLiteral("Сохранять изменения после каждых"), this);
    EditFlushRECCount = new QSpinBox(this);
    EditFlushRECCount->setRange(0, 100000000);
    LabFlushRecCount = new QLabel(QStringLiteral("записей"), this);
    second->addWidget(CheckAutoCommit);
    second->addWidget(EditFlushRECCount);
    second->addWidget(LabFlushRecCount);
    second->addStretch();
    BtnCopyFields = new QToolButton(this);
    BtnCopyFields->setText(QStringLiteral(">>"));
    BtnCopyFields->setToolTip(QStringLiteral("Скопировать все поля вправо"));
    btnClear = new QToolButton(this);
    btnClear->setText(QStringLiteral("X"));
    btnClear->setToolTip(QStringLiteral("Очистить"));
    BtnGo = new QPushButton(QStringLiteral("Перенос"), this);
    BtnGo->setToolTip(QStringLiteral("Начать перенос данных"));
    BtnCommitALL = new QPushButton(QStringLiteral("Commit"), this);
    BtnCommitALL->setToolTip(QStringLiteral("Подтвердить все изменения"));
    BtnRollback = new QPushButton(QStringLiteral("Откат"), this);
    BtnRollback->setToolTip(QStringLiteral("Откатить все изменения"));
    for (QWidget* w : std::initializer_list<QWidget*>{BtnCopyFields, btnClear, BtnGo, BtnCommitALL, BtnRollback}) second->addWidget(w);
    v->addLayout(second);

    Pages = new QTabWidget(this);
    GridFields = new TznDBGrid(this);
    Pages->addTab(GridFields, QStringLiteral("Поля"));
    auto* tablePage = new QWidget(this);
    auto* tv = new QVBoxLayout(tablePage);
    auto* filterRow = new QHBoxLayout;
    EditFilter = new QLineEdit(tablePage);
    EditFilter->setToolTip(QStringLiteral("Значок '*' - любое вхождение"));
    SpeedButton1 = new QToolButton(tablePage);
    SpeedButton1->setText(QStringLiteral("Фильтр"));
    filterRow->addWidget(new QLabel(QStringLiteral("Фильтр:"), tablePage));
    filterRow->addWidget(EditFilter, 1);
    filterRow->addWidget(SpeedButton1);
    tv->addLayout(filterRow);
    GridFrom = new TznDBGrid(tablePage);
    GridFrom->SetReadOnly(true);
    tv->addWidget(GridFrom, 1);
    Pages->addTab(tablePage, QStringLiteral("Таблица"));
    LogText = new QPlainTextEdit(this);
    LogText->setReadOnly(true);
    LogText->setLineWrapMode(QPlainTextEdit::NoWrap);
    Pages->addTab(LogText, QStringLiteral("Лог"));
    v->addWidget(Pages, 1);

    auto* bottom = new QHBoxLayout;
    Status = new QLabel(this);
    LabRecNo = new QLabel(this);
    bottom->addWidget(Status, 1);
    bottom->addWidget(LabRecNo);
    v->addLayout(bottom);

    // The mapping: one row per source field.
    m_fields->FieldDefs.Add(QStringLiteral("FromName"), ftString, 200);
    m_fields->FieldDefs.Add(QStringLiteral("ToName"), ftString, 200);
    m_fields->CreateDataSet();
    GridFields->SetDataSet(m_fields.get());
    GridFields->Columns().Clear();
    TznColumn* from = GridFields->Columns().Add(QStringLiteral("FromName"));
    from->Title.Caption = QStringLiteral("Копируемое поле");
    from->ReadOnly = true;
    from->SetWidth(250);
    TznColumn* to = GridFields->Columns().Add(QStringLiteral("ToName"));
    to->Title.Caption = kToCaption;
    to->SetWidth(250);

    // The copy transaction on the main connection.
    m_tr = std::make_unique<TFbTransaction>(nullptr, MainDB());
    m_tr->Params = {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"), QStringLiteral("read_committed")};
    m_insert = std::make_unique<TFbQuery>(nullptr, m_tr.get());

    // The table names are read once, here. A failed read only reaches the log and leaves m_tables
    // empty, and TableListed then refuses every target.
    if (TFbDatabase* db = MainDB()) {
        try {
            m_tables = db->TableNames(false);
            m_tables.sort();
        } catch (const Exception& e) {
            Log(e.Message());
        }
    }
    EditTableName->addItems(m_tables);
    // Filling an empty combo box selects its first item; -1 undoes that, so no target is chosen
    // until the user picks one.
    EditTableName->setCurrentIndex(-1);
    if (TAppIniFile* ini = AppIniFile()) {
        EditFlushRECCount->setValue(ini->ImportTableFlushREC());
        CheckAutoCommit->setChecked(ini->ImportTableAutoCommit());
        CheckClearBefore->setChecked(ini->ImportTableClearBefore());
    } else {
        EditFlushRECCount->setValue(1000);
    }
    // The controls are filled before their signals are connected below, so no handler has run yet
    // and the dependent states are set here directly.
    UpdateAutoCommitState();
    UpdateButtons();

    EditTableName->setObjectName(QStringLiteral("EditTableName"));
    CheckClearBefore->setObjectName(QStringLiteral("CheckClearBefore"));
    CheckAutoCommit->setObjectName(QStringLiteral("CheckAutoCommit"));
    EditFlushRECCount->setObjectName(QStringLiteral("EditFlushRECCount"));
    LabFlushRecCount->setObjectName(QStringLiteral("LabFlushRecCount"));
    BtnRead->setObjectName(QStringLiteral("BtnRead"));
    BtnCopyFields->setObjectName(QStringLiteral("BtnCopyFields"));
    btnClear->setObjectName(QStringLiteral("btnClear"));
    BtnGo->setObjectName(QStringLiteral("BtnGo"));
    BtnCommitALL->setObjectName(QStringLiteral("BtnCommitALL"));
    BtnRollback->setObjectName(QStringLiteral("BtnRollback"));
    Pages->setObjectName(QStringLiteral("Pages"));
    GridFields->setObjectName(QStringLiteral("GridFields"));
    GridFrom->setObjectName(QStringLiteral("GridFrom"));
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    LogText->setObjectName(QStringLiteral("LogText"));
    Status->setObjectName(QStringLiteral("Status"));
    LabRecNo->setObjectName(QStringLiteral("LabRecNo"));
    connect(BtnRead, &QPushButton::clicked, this, [this] { ChooseSource(); });
    connect(EditTableName, &QComboBox::currentTextChanged, this, [this] { TargetChanged(); });
    connect(BtnCopyFields, &QToolButton::clicked, this, [this] { CopyFields(); });
    connect(btnClear, &QToolButton::clicked, this, [this] { ClearTargets(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { ApplyFilter(); });
    connect(EditFilter, &QLineEdit::returnPressed, this, [this] { ApplyFilter(); });
    connect(CheckAutoCommit, &QCheckBox::toggled, this, [this] { UpdateAutoCommitState(); });
    connect(BtnGo, &QPushButton::clicked, this, [this] { Go(); });
    connect(BtnCommitALL, &QPushButton::clicked, this, [this] { FinishCopy(true); });
    connect(BtnRollback, &QPushButton::clicked, this, [this] { FinishCopy(false); });
    connect(GridFrom, &TznDBGrid::currentCellChanged, this, [this] { UpdateRecNo(); });
    ApplyChildFormStyle(this);
}

TImportTableForm::~TImportTableForm() {
    // The child widgets are destroyed after the members of this class, so a late cell change of
    // the grid would reach UpdateRecNo when m_from is already gone.
    disconnect(GridFrom, nullptr, this, nullptr);
    if (TAppIniFile* ini = AppIniFile()) {
        ini->SetImportTableFlushREC(EditFlushRECCount->value());
        ini->SetImportTableAutoCommit(CheckAutoCommit->isChecked());
        ini->SetImportTableClearBefore(CheckClearBefore->isChecked());
    }
    // The grids outlive m_fields and m_from for the same reason and must let go of them first.
    GridFields->SetDataSet(nullptr);
    GridFrom->SetDataSet(nullptr);
    // The query is bound to m_tr and is dropped before the transaction ends. An exception from the
    // rollback is swallowed because one leaving a destructor would end the program.
    m_insert.reset();
    if (m_tr && m_tr->Active()) {
        try {
            m_tr->Rollback();
        } catch (const Exception&) {
        }
    }
}

void TImportTableForm::closeEvent(QCloseEvent* e) {
    // An open copy is decided here, not left to the transaction's end.
    if (m_tr->Active()) {
        // Answer 1 is the first button and commits; any other answer rolls back.
        const int a = GetConfirm(QStringLiteral("Перенос не подтвержден. Сохранить изменения?"), QString(),
                                 QStringLiteral("Commit"), QStringLiteral("Откат"));
        FinishCopy(a == 1);
        if (m_tr->Active()) {  // the commit failed: stay open with the error shown
            e->ignore();
            return;
        }
    }
    QWidget::closeEvent(e);
}

void TImportTableForm::Log(const QString& Text) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != m_stampSecs) {  // the stamp's text made once a second
        m_stampSecs = now;
        m_stamp = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral(" : ");
    }
    const QString line = m_stamp + OneLine(Text);
    if (m_frozen) m_pending << line;
    else LogText->appendPlainText(line);
}

// Adds a result such as "-Ок" to the line that Log wrote last: to the last buffered line while the
// log is frozen, otherwise at the end of the document.
void TImportTableForm::LogAppend(const QString& Text) {
    if (m_frozen && !m_pending.isEmpty()) {
        m_pending.last() += QStringLiteral(" ") + OneLine(Text);
        return;
    }
    QTextCursor c(LogText->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral(" ") + OneLine(Text));
}

// Go freezes the log for its whole run and must unfreeze it on each way out, or the lines stay in
// m_pending and the memo stays without repainting.
void TImportTableForm::FreezeLog(bool Freeze) {
    // While frozen the lines gather here and reach the memo in one piece.
    if (Freeze) {
        m_frozen = true;
        LogText->setUpdatesEnabled(false);
        return;
    }
    m_frozen = false;
    // An empty buffer is skipped because appending an empty text would still add a blank line.
    if (!m_pending.isEmpty()) LogText->appendPlainText(m_pending.join(u'\n'));
    m_pending.clear();
    LogText->setUpdatesEnabled(true);
}

void TImportTableForm::UpdateAutoCommitState() {
    EditFlushRECCount->setEnabled(CheckAutoCommit->isChecked());
    LabFlushRecCount->setEnabled(CheckAutoCommit->isChecked());
}

// The buttons mirror the state of m_tr. Other methods read the enabled state of BtnRollback as the
// sign of a copy that waits for a decision, so this has to run after a copy starts or ends.
void TImportTableForm::UpdateButtons() {
    const bool open = m_tr->Active();
    BtnCommitALL->setEnabled(open);
    BtnRollback->setEnabled(open);
}

void TImportTableForm::UpdateRecNo() {
    if (!m_from || !m_from->Active()) {
        LabRecNo->clear();
        return;
    }
    LabRecNo->setText(QString::number(m_from->RecNo()) + QStringLiteral(" / ") + QString::number(m_from->RecordCount()));
}

// Compares without case and outer spaces, so " orders" finds ORDERS. The list is the one read in
// the constructor; a table created later is unknown until the form is opened again.
bool TImportTableForm::TableListed(const QString& Name) const {
    for (const QString& t : m_tables)
        if (t.compare(Name.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool TImportTableForm::ChooseSource() {
    if (BtnRollback->isEnabled()) FinishCopy(false);
    // The grid lets go of the dataset before it is destroyed. The old source is dropped before the
    // reader is asked, so a cancelled or failed read leaves the form without a source.
    GridFrom->SetDataSet(nullptr);
    m_from.reset();
    UpdateRecNo();
    if (!ReadTableDialogInstalled()) {
        znMessageWarning(QStringLiteral("Чтение файлов таблиц не установлено в программе"));
        return false;
    }
    auto cds = std::make_unique<TClientDataSet>();
    QString variant;
    bool read = false;
    try {
        read = ReadTableDialog(cds.get(), QString(), QString(), QString(), kImportTableFormSection, variant);
    } catch (const Exception& e) {
        znMessageError(QStringLiteral("Ошибка открытии файла:\n") + e.Message());
        return false;
    }
    if (!read || !cds->Active()) {
        Status->clear();
        return false;
    }
    SetSource(std::move(cds), variant);
    return true;
}

// Source must hold a dataset, since it is used at once without a check. The mapping is rebuilt
// from nothing: a source with fields A and B gives two rows with FromName A and B and no ToName,
// in the order that the insert's columns later follow.
void TImportTableForm::SetSource(std::unique_ptr<TClientDataSet> Source, const QString& Name) {
    if (BtnRollback->isEnabled()) FinishCopy(false);
    // Assigning m_from destroys the previous dataset, so the grid is detached first and attached
    // again when the new one is in place.
    GridFrom->SetDataSet(nullptr);
    m_from = std::move(Source);
    m_from->SetFilterOptions(foCaseInsensitive);
    Status->setText(Name);
    GridFrom->SetDataSet(m_from.get());
    m_fields->EmptyDataSet();
    for (int i = 0; i < m_from->FieldCount(); ++i) {
        m_fields->Append();
        m_fields->FieldByName(QStringLiteral("FromName"))->SetAsString(m_from->Fields(i)->FieldName());
        m_fields->Post();
    }
    m_fields->First();
    TargetChanged();
    UpdateRecNo();
    Pages->setCurrentIndex(0);
}

// Runs for each change of the editable table name, typed letters included. Only a name found in
// the list leads to a metadata read; anything else leaves the pick list empty. Pairs made for the
// former table may not fit the new one, so they are cleared each time.
void TImportTableForm::TargetChanged() {
    TznColumn* col = nullptr;
    for (int i = 0; i < GridFields->Columns().Count(); ++i)
        if (GridFields->Columns()[i]->FieldName().toUpper() == QLatin1String("TONAME")) col = GridFields->Columns()[i];
    if (!col) return;
    m_targetFields.clear();
    const QString table = EditTableName->currentText().trimmed().toUpper();
    if (TableListed(table)) {
        try {
            for (const TableFieldREC& f : FibGetFields(MainDB(), table)) m_targetFields << f.FieldName;
        } catch (const Exception& e) {
            znMessage(e.Message(), QString());
        }
    }
    col->PickList = m_targetFields;
    ClearTargets();
}

// Pairs each source field with the target field of the same name, ignoring case, and stores the
// target's spelling: source "price" gets PRICE if the table names it so. A source field without a
// match keeps the choice it already has.
void TImportTableForm::CopyFields() {
    if (!m_fields->Active()) return;
    if (!TableListed(EditTableName->currentText())) {
        znMessageWarning(QStringLiteral("Таблица, куда надо импортировать, не указана"), QStringLiteral("!"));
        return;
    }
    if (!GridFields->Columns().ColumnByFieldName(QStringLiteral("TONAME"))) {
        znMessageWarning(QStringLiteral("Не найдена колонка \"") + kToCaption + QStringLiteral("\""));
        return;
    }
    for (m_fields->First(); !m_fields->Eof(); m_fields->Next()) {
        const QString from = m_fields->FieldByName(QStringLiteral("FromName"))->AsString();
        for (const QString& t : m_targetFields)
            if (t.compare(from, Qt::CaseInsensitive) == 0) {
                m_fields->Edit();
                m_fields->FieldByName(QStringLiteral("ToName"))->SetAsString(t);
                m_fields->Post();
                break;
            }
    }
    m_fields->First();
}

void TImportTableForm::ClearTargets() {
    if (!m_fields->Active()) return;
    // An unfinished edit in the grid is posted first, so that the walk does not start in the
    // middle of it.
    if (m_fields->State() == dsEdit || m_fields->State() == dsInsert) m_fields->Post();
    for (m_fields->First(); !m_fields->Eof(); m_fields->Next()) {
        if (m_fields->FieldByName(QStringLiteral("ToName"))->AsString().isEmpty()) continue;
        m_fields->Edit();
        m_fields->FieldByName(QStringLiteral("ToName"))->Clear();
        m_fields->Post();
    }
    m_fields->First();
}

void TImportTableForm::ApplyFilter() {
    if (!m_from) return;
    try {
        const QString text = EditFilter->text().trimmed();
        // The filter is off while its text changes and goes on again only for a non-empty text, so
        // an empty field removes it. Go walks this same dataset, with the filter left as it is set
        // here.
        m_from->SetFiltered(false);
        m_from->SetFilter(text);
        m_from->SetFilterOptions(foCaseInsensitive);
        m_from->SetFiltered(!text.isEmpty());
        m_from->First();
    } catch (const Exception& e) {
        znMessageError(e.Message());
    }
    UpdateRecNo();
}

// Checks the mapping, then inserts the source rows one by one. A failed row is logged and the copy
// goes on, while an error outside the row, such as in the delete or a commit, ends the copy.
// Without automatic commit the transaction stays active at the end, and FinishCopy or closeEvent
// decides about it.
void TImportTableForm::Go() {
    if (m_fields->State() == dsEdit || m_fields->State() == dsInsert) m_fields->Post();
    if (BtnRollback->isEnabled()) FinishCopy(false);
    FreezeLog(true);
    Log(QStringLiteral("Старт"));

    // The pairs, in mapping order; every target must be a field of the table.
    std::vector<std::pair<QString, QString>> pairs;
    QStringList unknown;
    for (m_fields->First(); !m_fields->Eof(); m_fields->Next()) {
        const QString to = m_fields->FieldByName(QStringLiteral("ToName"))->AsString().trimmed();
        if (to.isEmpty()) continue;
        // The table's own spelling is kept for the SQL: a typed "price" becomes PRICE. An
        // unmatched name enters pairs as an empty string, but the check of unknown below stops the
        // copy before such a pair is used.
        QString known;
        for (const QString& t : m_targetFields)
            if (t.compare(to, Qt::CaseInsensitive) == 0) known = t;
        if (known.isEmpty()) unknown << to;
        pairs.emplace_back(m_fields->FieldByName(QStringLiteral("FromName"))->AsString(), known);
    }
    m_fields->First();
    auto finish = [this] {
        Log(QStringLiteral("Финиш"));
        Pages->setCurrentWidget(LogText);
        FreezeLog(false);
        UpdateButtons();
    };
    // No transaction was started, so this way out skips finish() but must still thaw the log.
    if (pairs.empty()) {
        znMessage(QStringLiteral("Не указаны поля для переноса"), QStringLiteral("!"));
        FreezeLog(false);
        return;
    }
    const QString target = EditTableName->currentText().trimmed().toUpper();
    if (!TableListed(target) || !m_from) {
        znMessage(QStringLiteral("under construction"), QStringLiteral("!"));
        finish();
        return;
    }
    if (!unknown.isEmpty()) {
        znMessageError(QStringLiteral("В таблице ") + target + QStringLiteral(" нет полей: ") + unknown.join(QStringLiteral(", ")));
        finish();
        return;
    }

    TMyWait wait(QStringLiteral("Идет перенос данных"), this, this);
    wait.Handle()->SetVisibleProgress(true);
    try {
        m_tr->StartTransaction();
        if (CheckClearBefore->isChecked()) {
            // In the copy transaction: "Откат" brings the rows back.
            const QString del = QStringLiteral(" delete from ") + QuoteIdentifier(target);
            Log(del);
            TFbQuery q(nullptr, m_tr.get());
            q.SetSQL(del);
            q.ExecQuery();
            LogAppend(QStringLiteral("-Ок"));
        }
        // The lists cols, params and src share one index: pair i is column i, parameter :Pi and
        // source field i. Two pairs to fields A and B of table T give, quoting aside, insert into
        // T (A,B) values (:P0,:P1).
        QStringList cols, params;
        for (size_t i = 0; i < pairs.size(); ++i) {
            cols << QuoteIdentifier(pairs[i].second);
            params << QStringLiteral(":P") + QString::number(i);
        }
        const QString sql = QStringLiteral("insert into ") + QuoteIdentifier(target) + QStringLiteral(" (") +
                            cols.join(QLatin1Char(',')) + QStringLiteral(") values (") + params.join(QLatin1Char(',')) +
                            QStringLiteral(")");
        Log(sql);
        m_insert->SetSQL(sql);
        m_insert->Prepare();
        std::vector<TField*> src;
        for (const auto& p : pairs) src.push_back(m_from->FieldByName(p.first));
        wait.Handle()->SetProgressBounds(0, m_from->RecordCount());
        const bool autoCommit = CheckAutoCommit->isChecked();
        int n = EditFlushRECCount->value();
        // The box allows 0, which would make count % n divide by zero.
        if (autoCommit && n < 1) n = 1;
        int count = 0;
        for (m_from->First(); !m_from->Eof(); m_from->Next()) {
            ++count;
            wait.Handle()->SetProgressBarPosition(count);
            QStringList values;
            for (TField* f : src) values << f->AsString();
            Log(QString::number(count) + QStringLiteral(" - (") + values.join(QLatin1Char(',')) + QStringLiteral(")"));
            // The commit comes before the current row is inserted, so that row opens the next
            // batch. With n = 3 and 7 rows the commits fall before rows 3 and 6 and after the last
            // row, giving batches of 2, 3 and 2 rows. The delete of the old rows is committed with
            // the first batch, and a later rollback does not bring them back.
            if (autoCommit && count % n == 0) {
                if (m_tr->Active()) m_tr->Commit();
                m_tr->StartTransaction();
            }
            try {
                for (size_t i = 0; i < src.size(); ++i) {
                    // Null stays null instead of becoming an empty string. Text is trimmed, and
                    // other types are passed as their own value, not through text.
                    if (src[i]->IsNull()) m_insert->SetParamNull(int(i));
                    else if (src[i]->DataType() == ftString || src[i]->DataType() == ftWideString ||
                             src[i]->DataType() == ftMemo)
                        m_insert->SetParam(int(i), Variant(src[i]->AsString().trimmed()));
                    else m_insert->SetParam(int(i), src[i]->Value());
                }
                m_insert->ExecQuery();
                LogAppend(QStringLiteral("-Ок"));
            } catch (const Exception& e) {
                Log(QStringLiteral("ERROR: ") + e.Message());
            }
        }
        m_from->First();
        if (m_tr->Active() && autoCommit) m_tr->Commit();
    } catch (const Exception& e) {
        // Batches already committed stay; the rollback undoes just the open part.
        if (m_tr->Active()) m_tr->Rollback();
        Log(QStringLiteral("ERROR: ") + e.Message());
        znMessageError(e.Message());
    }
    finish();
}

// Ends the waiting copy, or does nothing when there is none. If the commit fails, the message is
// shown and the transaction may still be active; UpdateButtons then keeps both buttons enabled,
// and closeEvent uses the same sign to keep the window open.
void TImportTableForm::FinishCopy(bool Commit) {
    if (!BtnCommitALL->isEnabled() && !m_tr->Active()) return;
    try {
        if (m_tr->Active()) {
            if (Commit) m_tr->Commit();
            else m_tr->Rollback();
            Log(Commit ? QStringLiteral("Commit") : QStringLiteral("Откат"));
        }
    } catch (const Exception& e) {
        znMessageError(e.Message());
    }
    UpdateButtons();
}

// An owner that is not a widget turns into a null parent, and the form is then a parentless
// window.
void RegisterImportTableForm() {
    RegisterProjectForm(QStringLiteral("TImportTableForm"),
                        [](QObject* owner) -> QObject* { return new TImportTableForm(qobject_cast<QWidget*>(owner)); },
                        QStringLiteral("ADMIN:DATAPUMP"));
}
