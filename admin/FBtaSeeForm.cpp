/*
 * Browses and edits Firebird tables and runs typed SQL through one database, one transaction and
 * one dataset, all owned by the window. ConnectOwn builds them at the end of the constructor.
 * OpenTable and OpenQuery load the same dataset, so each replaces what the other showed. ExecSQL
 * works in the same transaction, so Commit and Rollback decide over grid edits and executed
 * statements together and then close the dataset. Closing the window with the transaction running
 * asks for that decision first.
 */
#include "admin/FBtaSeeForm.h"
#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "admin/ViewerLogin.h"
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"
#include "db/znDBUnify.h"
#include "gridviews/ZnDBGrid.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTime>
#include <QVBoxLayout>

namespace {

QString NowText() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")); }
// Adds the milliseconds to midnight and prints the result as a time: 3725004 gives 01:02:05.004.
QString Duration(qint64 ms) { return QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss.zzz")); }
// Makes a delimited SQL identifier, which keeps letter case and spaces. A quote inside the name is
// doubled, so A"B becomes "A""B".
QString Quoted(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }
// Tells whether a name can stand unquoted after the colon of an SQL parameter: letters, digits, _
// and $ pass, while a space or an empty name fails. OpenTable needs this because it names
// parameters after columns.
bool PlainName(const QString& n) {
    for (QChar c : n)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'))) return false;
    return !n.isEmpty();
}

}  // namespace

TFBtaSeeForm::TFBtaSeeForm(QWidget* Parent, TFbDatabase* Source) : TViewerBase(Parent) {
    setObjectName(QStringLiteral("FBtaSeeForm"));
    setWindowTitle(QStringLiteral("(ZN) - Просмотр данных Firebird"));
    resize(900, 600);

    auto* top = new QHBoxLayout;
    FileEdit = new QComboBox(this);
    FileEdit->setObjectName(QStringLiteral("FileEdit"));
    FileEdit->setEditable(true);
    FileEdit->setMinimumWidth(260);
    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        top->addWidget(b);
        return b;
    };
    top->addWidget(FileEdit);
    QPushButton* openTable = button(QStringLiteral("Open Table"), "BtnOpenTable");
    QPushButton* openQuery = button(QStringLiteral("Open Query"), "BtnOpenQuery");
    QPushButton* execSql = button(QStringLiteral("Exec SQL"), "BtnExecSQL");
    QPushButton* fetch = button(QStringLiteral("Fetch ALL"), "BtnFetchAll");
    QPushButton* commit = button(QStringLiteral("Commit"), "BtnCommit");
    QPushButton* rollback = button(QStringLiteral("Rollback"), "BtnRollback");
    top->addStretch();
    auto* checks = new QHBoxLayout;
    CheckMonitor = new QCheckBox(QStringLiteral("Включить sql-мониторинг"), this);
    CheckBlobs = new QCheckBox(QStringLiteral("Отображать содержимое BLOB-полей"), this);
    checks->addWidget(CheckMonitor);
    checks->addWidget(CheckBlobs);
    checks->addStretch();

    Pages = new QTabWidget(this);
    Pages->addTab(Grid, QStringLiteral("Таблица"));
    MemoLOG = new QPlainTextEdit(this);
    MemoLOG->setObjectName(QStringLiteral("MemoLOG"));
    MemoLOG->setReadOnly(true);
    Pages->addTab(MemoLOG, QStringLiteral("Лог"));
    Pages->setCurrentIndex(0);

    Body->addLayout(top);
    Body->addLayout(checks);
    Body->addWidget(Navigator);
    Body->addWidget(Memo);
    Body->addWidget(Pages, 1);
    Body->addWidget(BottomBar);

    connect(openTable, &QPushButton::clicked, this, [this] { OpenTable(); });
    connect(openQuery, &QPushButton::clicked, this, [this] { OpenQuery(); });
    connect(execSql, &QPushButton::clicked, this, [this] { ExecSQL(); });
    connect(fetch, &QPushButton::clicked, this, [this] { FetchAll(); });
    connect(commit, &QPushButton::clicked, this, [this] { Commit(); });
    connect(rollback, &QPushButton::clicked, this, [this] { Rollback(); });
    // Applies the choice to the fields already open; OpenTable repeats it for the fields of the
    // next table. Just the display flag changes, so a repaint is enough and nothing is read again.
    connect(CheckBlobs, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_table) return;
        for (int i = 0; i < m_table->FieldCount(); ++i)
            if (IsBlobType(m_table->Fields(i)->DataType())) m_table->Fields(i)->BlobDisplayFull = on;
        Grid->viewport()->update();
    });

    // The two questions give 1 and 2 opposite meanings: here 1 rolls back and 2 commits, while in
    // AskOpenTransaction 1 commits and 2 rolls back. The button captions must stay in step with
    // the code that reads the answers.
    AskFailedTransaction = [](const QString& Text) {
        return GetConfirm(Text, QStringLiteral("Оставить открытой"), QStringLiteral("Отменить"), QStringLiteral("Подтвердить"),
                          QStringLiteral("Ошибка выполнения запроса"));
    };
    AskOpenTransaction = [](const QString& Text) {
        return GetConfirm(Text, QStringLiteral("Не закрывать"), QStringLiteral("Подтвердить"), QStringLiteral("Отменить"));
    };

    // Comes after the widgets are built, because connecting fills FileEdit and writes errors to
    // MemoLOG.
    ConnectOwn(Source);
    ApplyChildFormStyle(this);
}

// Takes things down in order of dependence: grid, dataset, transaction, attachment, database. A
// window destroyed without closeEvent can still have a running transaction, which is rolled back
// here. Exceptions are swallowed because one leaving a destructor would end the program.
TFBtaSeeForm::~TFBtaSeeForm() {
    Grid->SetDataSet(nullptr);  // the grid outlives the dataset it shows
    m_table.reset();
    if (m_tr && m_tr->Active()) {
        try {
            m_tr->Rollback();
        } catch (...) {
        }
    }
    m_tr.reset();
    // Zero means the connection was never opened, so there is nothing to unregister.
    if (m_attachment) ViewerUnregisterAttachment(m_attachment);
    if (m_db) {
        try {
            m_db->Close();
        } catch (...) {
        }
    }
}

// Creates the three database objects before it looks at Source, so the other methods can use the
// pointers without null checks even when there is no connection. A failed connection is logged and
// shown, and the window stays open with an empty table list.
void TFBtaSeeForm::ConnectOwn(TFbDatabase* Source) {
    if (!Source)
        if (IDMFibInterface* dm = GetDMFibInterface()) Source = dm->GetFibDB();
    m_db = std::make_unique<TFbDatabase>();
    m_tr = std::make_unique<TFbTransaction>(nullptr, m_db.get());
    // With nowait a lock conflict fails at once instead of blocking the window. Under
    // read_committed each statement sees what others have committed, and rec_version lets it read
    // the last committed version of a row that someone else is changing.
    m_tr->Params = {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"), QStringLiteral("read_committed")};
    m_table = std::make_unique<TFbQueryDataSet>(m_db.get(), m_tr.get());
    m_table->Name = QStringLiteral("Table");
    // Whatever closes the dataset, the grid layout is saved while the columns are still there.
    m_table->BeforeClose = [this](TDataSet&) { SaveLayout(); };
    m_table->AfterScroll = [this](TDataSet&) { RefreshLabels(); };
    if (!Source) {
        AddLog(QStringLiteral("Нет подключения к базе данных"));
        return;
    }
    m_db->AssignConnectionParams(*Source);
    // Runs after the parameters are copied from Source and before Open, since connection
    // parameters take effect when the attachment is made.
    ViewerSetLoginParams(m_db.get());
    try {
        m_db->Open();
        // Stored before it is registered, so the destructor can unregister it even if a later step
        // here throws.
        m_attachment = m_db->AttachmentID();
        ViewerRegisterAttachment(m_attachment);
        ViewerSetContextParams(m_db.get());
        const QStringList names = m_db->TableNames(true);
        FileEdit->addItems(names);
        // Leaves no table preselected; the administrator has to pick or type one.
        FileEdit->setCurrentIndex(-1);
    } catch (const Exception& e) {
        AddLog(e.Message());
        HandleException(this, e);
    }
}

TDataSet* TFBtaSeeForm::ShownDataSet() const { return m_table.get(); }

void TFBtaSeeForm::AddLog(const QString& Line) { MemoLOG->appendPlainText(Line); }

void TFBtaSeeForm::Monitor(const QString& Text) {
    if (!CheckMonitor->isChecked()) return;
    AddLog(QStringLiteral("time = ") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")));
    AddLog(Text);
}

// Reads the key columns from the system tables in key order. The name is compared exactly, in the
// case the database stores. System names can be padded with blanks, hence the trim. A table
// without a primary key gives an empty list, which makes OpenTable show it read-only.
QStringList TFBtaSeeForm::PrimaryKey(const QString& Table) {
    QStringList keys;
    TFbQuery q(nullptr, m_tr.get());
    q.SetSQL(QStringLiteral(
        "select trim(s.rdb$field_name) from rdb$relation_constraints c "
        "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
        "where c.rdb$relation_name = :T and c.rdb$constraint_type = 'PRIMARY KEY' order by s.rdb$field_position"));
    q.SetParamByName(QStringLiteral("T"), Table);
    for (q.ExecQuery(); !q.Eof(); q.Next()) keys << q.FieldValue(0).ToString();
    q.Close();
    return keys;
}

// Opens the chosen table and, when it has a primary key and simple column names, builds the
// statements that make the grid editable. Errors are logged and shown here and do not reach the
// caller.
void TFBtaSeeForm::OpenTable() {
    try {
        m_table->Close();
        QString name = FileEdit->currentText().trimmed();
        // A name typed in quotes is reduced to the bare name, as "My Table" to My Table, because
        // Quoted adds quotes again later. The length test keeps a single quote character from
        // counting as a pair.
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) name = name.mid(1, name.size() - 2);
        // Only a table the database lists is opened (the name goes into SQL).
        if (FileEdit->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
            throw EDatabaseError(QStringLiteral("Таблица не найдена: %1").arg(name));
        // A running transaction is joined, not replaced, so the table shows changes made by
        // ExecSQL that are not committed yet.
        const bool started = !m_tr->Active();
        if (started) m_tr->StartTransaction();
        m_table->SQL = QStringLiteral("SELECT * from ") + Quoted(name) + QStringLiteral(" A");
        // Statements built for the previous table are dropped before the new one opens, as they
        // name other columns.
        m_table->InsertSQL.clear();
        m_table->UpdateSQL.clear();
        m_table->DeleteSQL.clear();
        m_table->SetFiltered(false);
        m_table->ReadOnly = false;
        Monitor(m_table->SQL);
        m_table->Open();
        // Modifying statements from the primary key.
        const QStringList keys = PrimaryKey(name);
        QStringList cols;
        bool plain = !keys.isEmpty();
        for (int i = 0; i < m_table->FieldCount(); ++i) {
            TField* f = m_table->Fields(i);
            // Calculated and lookup fields have no column in the table, so they stay out of the
            // statements.
            if (f->FieldKind() != fkData) continue;
            plain = plain && PlainName(f->FieldName());
            cols << f->FieldName();
        }
        // For a table T with columns ID and NAME and the key ID, the update becomes UPDATE "T" SET
        // "ID" = :ID, "NAME" = :NAME WHERE "ID" = :OLD_ID. Identifiers are quoted but parameters
        // cannot be, which is why one column name that fails PlainName rules out editing.
        if (plain) {
            QStringList sets, params, where;
            for (const QString& c : cols) {
                sets << Quoted(c) + QStringLiteral(" = :") + c;
                params << QStringLiteral(":") + c;
            }
            // The key is bound through its own OLD_ parameters, apart from the new value in SET,
            // so the two can differ when a key column is edited.
            for (const QString& k : keys) where << Quoted(k) + QStringLiteral(" = :OLD_") + k;
            QStringList quoted;
            for (const QString& c : cols) quoted << Quoted(c);
            m_table->UpdateSQL = QStringLiteral("UPDATE ") + Quoted(name) + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                                 QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
            m_table->InsertSQL = QStringLiteral("INSERT INTO ") + Quoted(name) + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) +
                                 QStringLiteral(") VALUES (") + params.join(QStringLiteral(", ")) + QStringLiteral(")");
            m_table->DeleteSQL = QStringLiteral("DELETE FROM ") + Quoted(name) + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
        } else {
            // Without a key no single row can be addressed, so the table can be viewed but not
            // changed.
            m_table->ReadOnly = true;
        }
        if (CheckBlobs->isChecked())
            for (int i = 0; i < m_table->FieldCount(); ++i)
                if (IsBlobType(m_table->Fields(i)->DataType())) m_table->Fields(i)->BlobDisplayFull = true;
        ShowDataSet(m_table.get(), name);
    } catch (const Exception& e) {
        AddLog(e.Message());
        HandleUserInputError(this, e);
    }
    // Runs after a failure too, because the previous table has been closed by then and its labels
    // no longer apply.
    RefreshLabels();
}

// Shows the result of the SQL in the memo. No modifying statements are built for it; those of a
// table opened earlier are cleared so they cannot be applied to these rows. The finish line with
// the duration is logged whether or not the query succeeds.
void TFBtaSeeForm::OpenQuery() {
    const QString sql = Memo->toPlainText();
    if (sql.trimmed().isEmpty()) {
        CreateHintW(QStringLiteral("Нет Текста SQL"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    AddLog(QStringLiteral("OpenQuery: cтарт: ") + NowText());
    try {
        m_table->Close();
        m_table->ReadOnly = false;
        m_table->InsertSQL.clear();
        m_table->UpdateSQL.clear();
        m_table->DeleteSQL.clear();
        m_table->SQL = sql;
        m_table->SetFiltered(false);
        Monitor(sql);
        m_table->Open();
        ShowDataSet(m_table.get(), FileEdit->currentText());
    } catch (const Exception& e) {
        AddLog(e.Message());
        HandleUserInputError(this, e);
    }
    AddLog(QStringLiteral("OpenQuery: финиш: ") + NowText() + QStringLiteral(",  выполнено за: ") + Duration(timer.elapsed()));
    RefreshLabels();
}

// Executes the memo's SQL without showing rows. Success leaves the transaction open, so the change
// becomes permanent only with a later commit.
void TFBtaSeeForm::ExecSQL() {
    const QString sql = Memo->toPlainText();
    if (sql.trimmed().isEmpty()) {
        CreateHintW(QStringLiteral("Нет Текста SQL"));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    AddLog(QStringLiteral("ExecSQL: cтарт: ") + NowText());
    try {
        if (!m_tr->Active()) m_tr->StartTransaction();
        // A local query object is used, so the dataset in the grid stays open while the statement
        // runs.
        TFbQuery q(nullptr, m_tr.get());
        q.SetSQL(sql);
        Monitor(sql);
        q.ExecQuery();
        q.Close();
    } catch (const Exception& e) {
        AddLog(e.Message());
        // The transaction is ended only as the administrator chooses.
        if (m_tr->Active()) {
            // With no handler set the answer is 5, which matches neither branch, and the
            // transaction stays open.
            int answer = AskFailedTransaction ? AskFailedTransaction(QStringLiteral("Запрос не выполнен:\r") + e.Message() +
                                                                     QStringLiteral("\r\rОтменить трансакцию?"))
                                              : 5;
            // Ending the transaction can fail as well. That second error is shown on its own, and
            // the first one is still reported below.
            try {
                if (answer == 1) Rollback();
                else if (answer == 2) Commit();
            } catch (const Exception& e2) {
                HandleException(this, e2);
            }
        }
        // Logged before the error box appears, so each start line has its finish line even while
        // the box is open.
        AddLog(QStringLiteral("ExecSQL: финиш: ") + NowText() + QStringLiteral(",  выполнено за: ") + Duration(timer.elapsed()));
        HandleUserInputError(this, e);
        return;
    }
    AddLog(QStringLiteral("ExecSQL: финиш: ") + NowText() + QStringLiteral(",  выполнено за: ") + Duration(timer.elapsed()));
    CreateHintI(QStringLiteral("Запрос выполнен"));
}

void TFBtaSeeForm::FetchAll() {
    QElapsedTimer timer;
    timer.start();
    AddLog(QStringLiteral("Fetch: cтарт: ") + NowText());
    // The dataset reads every row when it opens; only the labels need a refresh.
    RefreshLabels();
    AddLog(QStringLiteral("Fetch: финиш: ") + NowText() + QStringLiteral(",  выполнено за: ") + Duration(timer.elapsed()));
}

void TFBtaSeeForm::Commit() {
    if (!m_tr->Active()) {
        CreateHintW(QStringLiteral("Трансакция не была открыта"));
        return;
    }
    bool reopen = m_table->Active();
    // Settles a row still being edited before the commit, so that its change belongs to this
    // transaction.
    if (reopen) m_table->CheckBrowseMode();
    Monitor(QStringLiteral("COMMIT"));
    m_tr->Commit();
    // Reached only after a successful commit: if Commit throws, the dataset stays open and no
    // success hint appears.
    m_table->Close();
    CreateHintI(QStringLiteral("Трансакция подтверждена"));
}

void TFBtaSeeForm::Rollback() {
    if (!m_tr->Active()) {
        CreateHintW(QStringLiteral("Трансакция не была открыта"));
        return;
    }
    // The row being edited is dropped first, since its change is to be discarded with the rest.
    if (m_table->Active()) m_table->Cancel();
    Monitor(QStringLiteral("ROLLBACK"));
    m_tr->Rollback();
    m_table->Close();
    CreateHintI(QStringLiteral("Трансакция отменена"));
}

// The window closes only once the transaction has been ended. A third answer, or an error during
// commit or rollback, ignores the event and leaves the window open with its data. Without a
// handler the answer is 2, a rollback.
void TFBtaSeeForm::closeEvent(QCloseEvent* e) {
    if (m_tr && m_tr->Active()) {
        int answer = AskOpenTransaction ? AskOpenTransaction(QStringLiteral("Трансакция не завершена.\rПодтвердить изменения?")) : 2;
        try {
            if (answer == 1) Commit();
            else if (answer == 2) Rollback();
            else {
                e->ignore();
                return;
            }
        } catch (const Exception& ex) {
            HandleException(this, ex);
            e->ignore();
            return;
        }
    }
    // Needed when no transaction was running: the dataset may still be open then, and its
    // BeforeClose has not saved the layout.
    SaveLayout();
    TViewerBase::closeEvent(e);
}
