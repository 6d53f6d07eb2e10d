/*
 * Two dialogs that serve the directory windows: one merges a code into another, the other searches
 * a directory by name. The merge dialog takes its source code from the list's current row,
 * previews both names through an element of its own, and runs the merge through the directory
 * window's element. The search window keeps no link to a directory window: it asks for the front
 * one each time, reads matching rows into its own local copy and moves that window's list to the
 * ID of the current result row. TableName ties a result to the directory it came from. Search
 * history and the chosen mode are loaded in the constructor and written back in the destructor.
 */
#include "refbooks/gui/RefSearchForms.h"

#include "core/ClientDataSet.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElement.h"
#include "refbooks/gui/RefForm.h"
#include "settings/AppIniFile.h"
#include "core/Parsers.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// ---- merge

TJoinIDsForm::TJoinIDsForm(TznRefElement* Owner, QWidget* Parent) : QDialog(Parent), FOwner(Owner) {
    setWindowTitle(QStringLiteral("Объединение кодов"));
    auto* l = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    l->addLayout(f);
    EditID = new QLineEdit(this);
    EditID->setReadOnly(true);
    EditName = new QLineEdit(this);
    EditName->setReadOnly(true);
    EditNewID = new QLineEdit(this);
    EditNewID->setObjectName(QStringLiteral("EditNewID"));
    EditNewName = new QLineEdit(this);
    EditNewName->setReadOnly(true);
    f->addRow(QStringLiteral("Данные по коду:"), EditID);
    f->addRow(QString(), EditName);
    f->addRow(QStringLiteral("Перенести на код:"), EditNewID);
    f->addRow(QString(), EditNewName);
    auto* b = new QDialogButtonBox(this);
    b->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    b->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(b, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(b, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(b);
    try {
        // A second element of the owner's class, a child of the dialog, looks up names while a
        // code is typed. FOwner keeps its current ID until TryJoin sets it.
        EL = TznRefElement::Create(Owner->metaObject(), this);
        // The input limit comes from the ID column's metadata: a length of 8 allows 8 characters.
        // A column reporting length 0 leaves the editor's default limit.
        for (const TableFieldREC& c : TznRefElement::DMI()->GetFields(Owner->TableName()))
            if (c.FieldName.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 && c.CharacterLength > 0)
                EditNewID->setMaxLength(c.CharacterLength);
    } catch (const Exception& e) {
        // The dialog still opens after an error. If Create failed, EL stays null and the previews
        // do nothing; if only the field list failed, just the length limit is missing.
        znMessageError(e.Message());
    }
    // The handlers keep copies of this lambda, which holds only the dialog pointer, so it may
    // outlive the constructor. An error during lookup just clears the name, because a message box
    // would otherwise interrupt typing.
    auto show = [this](QLineEdit* from, QLineEdit* to) {
        if (!EL) return;
        try {
            EL->SetID(from->text());
            to->setText(EL->AsString(QStringLiteral("name")));
        } catch (const Exception&) {
            to->clear();
        }
    };
    connect(EditID, &QLineEdit::textChanged, this, [this, show] { show(EditID, EditName); });
    // setText emits textChanged again only when upper-casing changed something. Typing "b" after
    // "A" gives "Ab", then "AB"; the nested call sets the same "AB" and the recursion stops.
    // setText also moves the cursor to the end, so its position is saved and restored to allow
    // editing in the middle.
    connect(EditNewID, &QLineEdit::textChanged, this, [this, show] {
        const int p = EditNewID->cursorPosition();
        EditNewID->setText(EditNewID->text().toUpper());
        EditNewID->setCursorPosition(p);
        show(EditNewID, EditNewName);
    });
}

// Answers true only when JoinWithID has returned without an exception. An empty or unknown target
// is refused before the owner's element is touched.
bool TJoinIDsForm::TryJoin() {
    const QString target = EditNewID->text().trimmed();
    if (target.isEmpty()) {
        znMessageWarning(QStringLiteral("Не указан код, с которым нужно будет объединять"));
        return false;
    }
    try {
        if (!FOwner->IsValidID(target)) {
            znMessageWarning(QStringLiteral("Указанный код не существует"));
            return false;
        }
        // JoinWithID receives only the target, so the element must stand on the source code first.
        FOwner->SetID(EditID->text());
        FOwner->JoinWithID(target);
        return true;
    } catch (const Exception& e) {
        znMessageError(QStringLiteral("Ошибка : ") + e.Message());
        return false;
    }
}

// Closing with Accepted depends on the merge: after a refusal or an error the dialog stays open
// with the entered code, ready for another attempt.
void TJoinIDsForm::accept() {
    if (TryJoin()) QDialog::accept();
}

bool ShowJoinIDsForm(Tk5RefForm* Form) {
    TJoinIDsForm f(Form->Element(), Form);
    // Filling EditID after construction fires textChanged, which fills the name below it. With a
    // closed or empty list the source stays blank, and the user can't type one because the field
    // is read-only.
    if (Form->Table()->Active() && !Form->Table()->IsEmpty())
        f.EditID->setText(Form->Table()->FieldByName(QStringLiteral("ID"))->AsString());
    return f.exec() == QDialog::Accepted;
}

// ---- search

namespace {
// The window deletes itself on close; QPointer then becomes null instead of dangling.
QPointer<TAdvFindForm> g_find;

// The first directory window of the screen, front first.
Tk5RefForm* FirstRefForm() {
    for (QWidget* w : ScreenForms())
        if (auto* f = qobject_cast<Tk5RefForm*>(w)) return f;
    return nullptr;
}
}  // namespace

// Returns at most 20 non-empty lines. A file that can't be opened, isn't valid UTF-8 or contains a
// zero character gives an empty history, not an error.
QStringList LoadFindHistory(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.read(1 << 20);
    QStringDecoder dec(QStringDecoder::Utf8);
    const QString text = dec(bytes);
    if (dec.hasError() || text.contains(QChar(0))) return {};
    QStringList r;
    for (const QString& line : text.split(u'\n')) {
        // Dropping the carriage return lets files with either line ending read alike: "a\r\n\r\nb"
        // gives "a" and "b".
        const QString t = QString(line).remove(u'\r');
        if (!t.isEmpty()) r << t;
    }
    return r.mid(0, 20);
}

// Entries are separated by a line feed alone, so an entry must not contain one or it would load as
// several. If the file can't be opened, the history is silently not saved.
void SaveFindHistory(const QString& FileName, const QStringList& History) {
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(History.mid(0, 20).join(u'\n').toUtf8());
}

QString TAdvFindForm::HistoryFile() { return GetAppDataFolder() + QStringLiteral("FindOptions.ini"); }

TAdvFindForm::TAdvFindForm(QWidget* Parent, const QString& Section) : QDialog(Parent), FSection(Section) {
    setWindowTitle(QStringLiteral("Поиск в списке"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Closing destroys the window, which is what makes the destructor save the history and the
    // mode.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    EditText = new QComboBox(this);
    EditText->setObjectName(QStringLiteral("EditText"));
    EditText->setEditable(true);
    EditText->setMaxVisibleItems(30);
    row->addWidget(EditText, 1);
    BitBtnFind = new QPushButton(QStringLiteral("Найти"), this);
    BitBtnFind->setObjectName(QStringLiteral("BitBtnFind"));
    BitBtnFind->setToolTip(QStringLiteral("Поиск"));
    BitBtnOk = new QPushButton(QStringLiteral("Перейти"), this);
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnOk->setToolTip(QStringLiteral("Перейти"));
    BitBtnCancel = new QPushButton(QStringLiteral("Закрыть"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    BitBtnCancel->setToolTip(QStringLiteral("Закрыть"));
    BtnDoStarting = new QToolButton(this);
    BtnDoStarting->setObjectName(QStringLiteral("BtnDoStarting"));
    BtnDoStarting->setText(QStringLiteral("С начала"));
    BtnDoStarting->setToolTip(QStringLiteral("Поиск с начала нормализованного наименования (быстрее), F12 - переключение"));
    BtnDoContaining = new QToolButton(this);
    BtnDoContaining->setObjectName(QStringLiteral("BtnDoContaining"));
    BtnDoContaining->setText(QStringLiteral("Вхождение"));
    BtnDoContaining->setToolTip(QStringLiteral("Поиск вхождения в наименование (медленнее, точнее), F12 - переключение"));
    auto* group = new QButtonGroup(this);
    for (QToolButton* b : {BtnDoStarting, BtnDoContaining}) {
        b->setCheckable(true);
        group->addButton(b);
        row->addWidget(b);
        // Switching the mode repeats the search only if a result is already open. The clicked
        // signal doesn't fire on setChecked, so restoring the saved mode below starts no search.
        connect(b, &QToolButton::clicked, this, [this] {
            if (FQuery && FQuery->Active()) Find();
        });
    }
    row->addWidget(BitBtnFind);
    row->addWidget(BitBtnOk);
    row->addWidget(BitBtnCancel);
    l->addLayout(row);
    // Created closed, so Find and Follow can use FQuery without a null test even before the first
    // search.
    FQuery = std::make_unique<TClientDataSet>();
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    Grid->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    l->addWidget(Grid, 1);
    LabFetched = new QLabel(this);
    LabFetched->setObjectName(QStringLiteral("LabFetched"));
    l->addWidget(LabFetched);
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, LabFetched, &QLabel::clear);
    connect(BitBtnFind, &QPushButton::clicked, this, &TAdvFindForm::Find);
    // Enter: a search in the search box, "Перейти" in the result.
    connect(EditText->lineEdit(), &QLineEdit::returnPressed, this, &TAdvFindForm::Find);
    // QDialog would otherwise treat these as auto-default buttons and could click one on Enter, in
    // addition to the search started by returnPressed.
    for (QPushButton* b : {BitBtnFind, BitBtnOk, BitBtnCancel}) b->setAutoDefault(false);
    // The pop-up menu of the window.
    ActionSelect = new QAction(QStringLiteral("Выбор"), this);
    connect(ActionSelect, &QAction::triggered, this, [this] {
        if (Grid->hasFocus()) GoToDirectory();
        else Find();
    });
    ActionBack = new QAction(QStringLiteral("Вернуться"), this);
    ActionBack->setToolTip(QStringLiteral("Вернуться обратно"));
    ActionBack->setShortcut(Qt::Key_F3);
    connect(ActionBack, &QAction::triggered, this, [this] {
        if (Tk5RefForm* f = TargetForm()) {
            f->show();
            f->Grid->setFocus();
        }
    });
    addAction(ActionSelect);
    addAction(ActionBack);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->OnDblClick = [this](TznDBGrid*) { BitBtnOk->click(); };
    Grid->installEventFilter(this);
    connect(BitBtnOk, &QPushButton::clicked, this, &TAdvFindForm::GoToDirectory);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QWidget::close);
    // Each move in the result moves the directory window's list too, without taking the focus from
    // the search window.
    connect(Grid, &TznDBGrid::currentCellChanged, this, [this] { Follow(); });
    FHistory = LoadFindHistory(HistoryFile());
    EditText->addItems(FHistory);
    // Adding items to an empty combo box selects the first one, so the text is cleared to start
    // with an empty search box.
    EditText->setCurrentText(QString());
    // Containing is the default, both without a settings file and without a stored value.
    bool containing = true;
    if (TAppIniFile* ini = AppIniFile()) containing = ini->ReadBool(FSection, QStringLiteral("DoContaining"), true);
    (containing ? BtnDoContaining : BtnDoStarting)->setChecked(true);
    // F12 clicks the button that is off, rather than just checking it, so an open result is
    // searched again in the new mode.
    auto* f12 = new QAction(this);
    f12->setShortcut(Qt::Key_F12);
    addAction(f12);
    connect(f12, &QAction::triggered, this, [this] {
        (BtnDoContaining->isChecked() ? BtnDoStarting : BtnDoContaining)->click();
    });
    EditText->setFocus();
    resize(520, 360);
}

// Takes Enter before the grid handles it; returning true stops the key from going any further.
bool TAdvFindForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Grid && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BitBtnOk->click();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

TAdvFindForm::~TAdvFindForm() {
    // The grid's last signals (while QWidget deletes it) must not reach this half-destroyed window.
    disconnect(Grid, nullptr, this, nullptr);
    // FQuery is a member and is destroyed before QWidget deletes the child grid, so the grid has
    // to let go of the data set here.
    Grid->SetDataSet(nullptr);
    SaveFindHistory(HistoryFile(), FHistory);
    if (TAppIniFile* ini = AppIniFile()) ini->WriteBool(FSection, QStringLiteral("DoContaining"), BtnDoContaining->isChecked());
}

bool TAdvFindForm::NothingToSearch() { return EditText->currentText().trimmed().isEmpty(); }

// The table name is joined into the text because SQL can't bind an identifier, while the search
// text is bound as a value. For table T, text "abc" and Containing, the condition is "name
// containing :where_subname" with the value "ABC".
TAdvFindForm::TSearchQuery TAdvFindForm::SearchQuery(const QString& Table, const QString& Text, bool Containing) {
    return {QStringLiteral("select * from ") + Table + QStringLiteral(" a\n where ") + SearchCondition(Containing),
            {Variant(Text.toUpper())}};
}

// The caller owns the returned data set; Find takes it into a unique_ptr at once.
TClientDataSet* TAdvFindForm::ReadResult(const TSearchQuery& Query) {
    return TznRefElement::DMI()->ReadQuery(Query.SQL, Query.Values);
}

// The query selects all columns but only NAME is shown. ID stays in the data, hidden, because
// Follow reads it.
void TAdvFindForm::ShowResultFields(TClientDataSet* Result) {
    for (int i = 0; i < Result->FieldCount(); ++i) {
        TField* f = Result->Fields(i);
        f->Visible = f->FieldName().compare(QLatin1String("NAME"), Qt::CaseInsensitive) == 0;
        if (f->Visible) f->DisplayLabel = QStringLiteral("Наименование");
    }
}

// New text goes to the front, and a 21st entry pushes out the last one. Text already present keeps
// its old place. With HistoryIgnoresCase, "Abc" counts as present when "ABC" is there.
void TAdvFindForm::AddToHistory(QStringList& History, const QString& Text) const {
    if (Text.isEmpty()) return;
    if (!History.contains(Text, HistoryIgnoresCase ? Qt::CaseInsensitive : Qt::CaseSensitive)) History.prepend(Text);
    History = History.mid(0, 20);
}

void TAdvFindForm::RememberSearch(const QString& Text) { AddToHistory(FHistory, Text); }

void TAdvFindForm::Find() {
    if (NothingToSearch()) {
        CreateHintW(QStringLiteral("Наберите текст для поиска"), QStringLiteral(" "), 5);
        return;
    }
    const QString text = EditText->currentText().trimmed();
    Tk5RefForm* form = TargetForm();
    // The grid is detached before its data set is closed and later replaced. The old result is
    // dropped even when no directory window is open or the read fails.
    Grid->SetDataSet(nullptr);
    FQuery->Close();
    TableName.clear();
    if (!form || !form->Element()) return;
    QElapsedTimer clock;
    clock.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const QString t = form->Element()->TableName();
        std::unique_ptr<TClientDataSet> ds(ReadResult(SearchQuery(t, text, BtnDoContaining->isChecked())));
        FQuery.reset(ds.release());
        ShowResultFields(FQuery.get());
        // Remembered so that Follow can refuse to move a window of a different directory, where
        // the same ID would mean another row.
        TableName = t;
        Grid->SetDataSet(FQuery.get());
        // Only a search that found rows moves the focus to the grid and enters the history.
        if (!FQuery->IsEmpty()) {
            Grid->setFocus();
            FQuery->First();
            RememberSearch(text);
        }
        // Elapsed milliseconds are shown as seconds with one decimal, so 1234 becomes 1.2; the
        // timer clears the label after 3 seconds.
        LabFetched->setText(FormatFloat(QStringLiteral("0.0"), clock.elapsed() / 1000.0) + QStringLiteral(" сек."));
        Timer1->start();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
    QApplication::restoreOverrideCursor();
}

Tk5RefForm* TAdvFindForm::TargetForm() { return FirstRefForm(); }

// Both conditions use the same parameter name, so the single value from SearchQuery fits either
// one.
QString TAdvFindForm::SearchCondition(bool Containing) {
    return Containing ? QStringLiteral("name containing :where_subname") : QStringLiteral("name_norm starting :where_subname");
}

// Answers true only if the front directory window has an open list of the searched table and
// FindRec finds the row there. The front window may have changed since the search, hence the table
// comparison.
bool TAdvFindForm::Follow() {
    if (!FQuery->Active() || FQuery->IsEmpty()) return false;
    Tk5RefForm* form = TargetForm();
    if (!form || !form->Table()->Active() || form->Element()->TableName() != TableName) return false;
    return form->FindRec(FQuery->FieldByName(QStringLiteral("ID"))->AsString());
}

// Positions the list again first, since it may have been moved after the last Follow. If that
// fails, no window is brought forward.
bool TAdvFindForm::GoToDirectory() {
    if (!Follow()) return false;
    Tk5RefForm* f = TargetForm();
    if (!f) return false;
    // An MDI child comes forward inside the main window, which comes forward too.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(f->parentWidget())) {
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        if (QWidget* main = MainForm()) {
            main->raise();
            main->activateWindow();
        }
    }
    f->show();
    f->raise();
    f->activateWindow();
    f->Grid->setFocus();
    return true;
}

// Null when no search window is open, so the result must be tested before use.
TAdvFindForm* AdvFindForm() { return g_find; }

TAdvFindForm* ShowAdvFindForm() { return ShowSingleFindForm(g_find); }
