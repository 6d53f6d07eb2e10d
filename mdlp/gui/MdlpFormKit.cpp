/*
 * Supplies the controls and small services that the MDLP list windows share. Builders create a
 * widget, name it and hand it back, partly through reference parameters, so the calling window
 * keeps the pointers while the Qt parent owns the widgets. Combos and date edits carry a built-in
 * "no filter" state, which the readers here and the windows' filters rely on. Saving a document
 * and filling a combo turn failures into hints, so a window goes on working without the file or
 * the stored choice.
 */
#include "mdlp/gui/MdlpFormKit.h"

#include "core/ClientDataSet.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/OrgLookups.h"
#include "gridviews/ComboHelpers.h"
#include "gridviews/ZnDBGrid.h"

#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {
// Stands for "no date" in the three functions below. It must stay the minimum of the edits,
// because Qt shows the special text only at the minimum.
const QDate kMdlpFormKitNoDate(1899, 12, 30);
}

QDateEdit* MdlpNewDateEdit(QWidget* Parent, const char* Name)
{
    auto* e = new QDateEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    e->setCalendarPopup(true);
    e->setMinimumDate(kMdlpFormKitNoDate);
    // One space, because an empty string would switch the special text off and the minimum date
    // would then be shown as a date.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setDate(kMdlpFormKitNoDate);
    return e;
}

// The sentinel becomes a null QDate, so callers test isValid() or isNull() and never compare with
// 30.12.1899 themselves.
QDate MdlpDateOf(const QDateEdit* E) { return E->date() == kMdlpFormKitNoDate ? QDate() : E->date(); }

void MdlpClearDate(QDateEdit* E) { E->setDate(kMdlpFormKitNoDate); }

QStringList MdlpVocabItems(const QList<TMdlpVocabRow>& Rows, bool WithCode)
{
    // The leading item shifts the rows by one: Rows[0] stands at combo index 1, and index 0 means
    // no restriction.
    QStringList l{QStringLiteral("ВСЕ")};
    for (const TMdlpVocabRow& r : Rows) l << (WithCode ? r.Code + QStringLiteral(" - ") + r.Short : r.Short);
    return l;
}

void ChooseMdlpParty(QLineEdit* Edit, bool StorageOrParticipant)
{
    TDM* dm = DM();
    if (!dm) return;
    // Each rejected choice reopens the chooser. The loop ends when the chooser returns 0 or an id
    // has been put into the edit.
    for (;;) {
        TSelectOrgRequest r;
        r.Kind = StorageOrParticipant ? atStorage : atAllAgents;
        const int64_t id = SelectOrg(r);
        if (id == 0) return;
        const std::vector<Variant> row = dm->QueryValues(
            QStringLiteral("select id, mdlp_storage_id, mdlp_sys_id from orgs where id = ?"), {Variant(id)});
        if (row.empty() || row[0].IsNull()) {
            CreateHintW(QStringLiteral("Не найден контрагент: ") + QString::number(id));
            continue;
        }
        const auto text = [&row](size_t I) { return row.size() > I && !row[I].IsNull() ? row[I].ToString().trimmed() : QString(); };
        // The row (7, NULL, "abc") gives "abc" with StorageOrParticipant, and an empty id, hence
        // another round, without it.
        const QString id_ = text(1).isEmpty() && StorageOrParticipant ? text(2) : text(1);
        if (id_.isEmpty()) {
            CreateHintW(StorageOrParticipant ? QStringLiteral("ID адреса или ID организации не указаны в выбранной организации")
                                             : QStringLiteral("ID адреса не указан в выбранной организации"));
            continue;
        }
        Edit->setText(id_);
        return;
    }
}

QString MdlpSaveAndOpen(const QString& Dir, const QString& Prefix, const QString& Text,
                        const std::function<void(const QString&)>& Open)
{
    const QString dir = Dir.trimmed().isEmpty() ? GetTempFolder() : Dir.trimmed();
    const QString name = GetUniqueFileName1(IncludeTrailingPathDelimiter(dir), Prefix, QStringLiteral("xml"), ntNumber);
    QFile f(name);
    // The write is tried only after a successful open, and its result is negative on failure; both
    // cases share one message.
    if (!f.open(QIODevice::WriteOnly) || f.write(Text.toUtf8()) < 0) {
        CreateHintE(f.errorString() + QStringLiteral(": ") + name);
        return QString();
    }
    // Closing flushes the buffered text before another program or the callback reads the file.
    f.close();
    if (Open)
        Open(name);
    else
        ExecuteFile(name, QString(), QFileInfo(name).absolutePath());
    return name;
}

void MdlpAttachGrid(TznDBGrid* Grid, TClientDataSet* C, const TMdlpGridCol* Cols, int Count)
{
    Grid->SetDataSet(C);
    // A closed dataset is still bound, but the columns stay as they were, since its fields can't
    // be checked.
    if (!C->Active()) return;
    Grid->Columns().Clear();
    for (int i = 0; i < Count; ++i) {
        const TMdlpGridCol& c = Cols[i];
        if (!C->FindField(QString::fromLatin1(c.Field))) continue;
        TznColumn* col = Grid->Columns().Add(QString::fromLatin1(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        const QString last = col->Title.Caption.section(QLatin1Char('|'), -1);
        // The width follows the part after the last "|": "ID адреса" has 9 characters, so 9 * 8 +
        // 16 = 88. "ID" gives 32 and is raised to 70; from 31 characters on the limit of 260
        // applies.
        col->SetWidth(std::max(70, std::min(260, int(last.size()) * 8 + 16)));
    }
}

QAction* MdlpNewAction(QWidget* Owner, const char* Name, const QString& Caption, const QString& Hint)
{
    auto* a = new QAction(Caption, Owner);
    a->setObjectName(QLatin1String(Name));
    if (!Hint.isEmpty()) a->setToolTip(Hint);
    // This context covers the widgets the action was added to and their children, so the shortcut
    // depends on the addAction call below.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Owner->addAction(a);
    return a;
}

void MdlpAddRadioPair(QWidget* Owner, QToolBar* Bar, QAction* Main, const char* XmlName, const char* FileName, QAction*& X,
                      QAction*& F, const std::function<void()>& Run)
{
    auto* menu = new QMenu(Owner);
    // An action group is exclusive by default: checking one item unchecks the other.
    auto* group = new QActionGroup(menu);
    X = menu->addAction(QStringLiteral("Показать в окне просмотра XML"));
    X->setObjectName(QLatin1String(XmlName));
    F = menu->addAction(QStringLiteral("Выгрузить во внешний файл"));
    F->setObjectName(QLatin1String(FileName));
    for (QAction* a : {X, F}) {
        a->setCheckable(true);
        group->addAction(a);
        // The action and Run are captured by value, because the connection outlives this call and
        // its parameters.
        QObject::connect(a, &QAction::triggered, Owner, [a, Run] {
            a->setChecked(true);
            Run();
        });
    }
    // setChecked does not emit triggered, so the initial choice does not start Run.
    X->setChecked(true);
    auto* b = new QToolButton(Bar);
    b->setDefaultAction(Main);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    Bar->addWidget(b);
}

QWidget* MdlpFixedRow(QWidget* Parent, QWidget* W, QCheckBox*& Fix, const char* FixName)
{
    auto* row = new QWidget(Parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(W, 1);
    Fix = new QCheckBox(QStringLiteral("запомнить"), row);
    Fix->setObjectName(QLatin1String(FixName));
    h->addWidget(Fix);
    return row;
}

QWidget* MdlpPartyRow(QWidget* Parent, QLineEdit*& Edit, const char* Name)
{
    auto* row = new QWidget(Parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLineEdit* e = Edit = new QLineEdit(row);
    e->setObjectName(QLatin1String(Name));
    h->addWidget(e, 1);
    auto* b = new QToolButton(row);
    b->setText(QStringLiteral("..."));
    b->setToolTip(QStringLiteral("Выбрать организацию"));
    // The lambda holds the edit itself, not the caller's reference, and the edit as context ends
    // the connection when it is destroyed.
    QObject::connect(b, &QToolButton::clicked, e, [e] { ChooseMdlpParty(e); });
    h->addWidget(b);
    return row;
}

void MdlpFillCombo(QComboBox* C, const QStringList& Items, TAppIniFile* Ini, const QString& Section, const char* Key,
                   bool Fixed, const QString& Header)
{
    try {
        C->clear();
        C->addItems(Items);
        C->setCurrentIndex(0);
        if (Ini && Fixed) {
            const int i = Ini->ReadInteger(Section, QLatin1String(Key), 0);
            // An index outside the list is ignored: a stored 5 in a list of 4 leaves the first
            // item chosen.
            if (i >= 0 && i < C->count()) C->setCurrentIndex(i);
        }
    } catch (const Exception& E) {
        CreateHintW(E.Message(), Header);
    }
}

void MdlpSetOurOrg(QComboBox* Combo, TMDLPOurOrgsHelper*& Helper, TFbDatabase* DB, int64_t ID)
{
    if (!Helper) {
        // Without a helper and a database the ID is dropped; once the helper exists, DB is no
        // longer looked at.
        if (!DB) return;
        Helper = new TMDLPOurOrgsHelper(Combo, false, DB);
        if (Combo->count() > 0 && Combo->currentIndex() < 0) Combo->setCurrentIndex(0);
    }
    if (ID != 0) Helper->SetID(ID);
}

QString MdlpFilterStorageID()
{
    TDM* dm = DM();
    TMyDBIniFile* shared = dm ? dm->Ini() : nullptr;
    return shared ? shared->GetMDLPFilterStorageID() : QString();
}

void MdlpLogListTime(const QString& Class, int64_t StartTick)
{
    // StartTick must come from the same millisecond counter; a difference of 1534 gives 1.534
    // seconds.
    const double sec = double(int64_t(GetTickCount64()) - StartTick) / 1000.0;
    SaveToLog(QStringLiteral("CheckTimes"), Class + QStringLiteral(": ") + FormatFloat(QStringLiteral(",0.000"), sec) + QStringLiteral("с."));
}
