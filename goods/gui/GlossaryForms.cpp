/*
 * Shows the stored glossary names of one directory element, deletes single names, and analyses a
 * whole directory. Datasets come from readRows, belong to their form and are lent to a grid, so a
 * grid is detached before its dataset is freed. In the analysis window Refresh reads the upper
 * list, and scrolling it calls ElementScrolled, which reads the lower lists and moves an open
 * glossary window along. The glossary window is shared through gGlossaryForm and needs its type
 * before its ID, because a new type drops the rows and SetID reads them.
 */
#include "goods/gui/GlossaryForms.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "db/DBThread.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QPointer<TGlossaryForm> gGlossaryForm;
const QString kAnalizeSection = QStringLiteral("TAnalizeGlossariesForm");

// A read query of the data module into a fresh dataset.
std::unique_ptr<TClientDataSet> readRows(const QString& SQL, const TVariantDynArray& Values) {
    return std::unique_ptr<TClientDataSet>(DM()->ReadQuery(SQL, Values));
}
}  // namespace

// ---------------------------------------------------------------- TGlossaryForm

TGlossaryForm::TGlossaryForm(QWidget* Parent) : QMainWindow(Parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TGlossaryForm"));
    setWindowTitle(QStringLiteral("Глоссарий"));
    resize(700, 400);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    setCentralWidget(Grid);
    PopupMenu = new QMenu(this);
    NDel = PopupMenu->addAction(QStringLiteral("Удалить"), this, [this] { NDelClick(); });
    NDel->setObjectName(QStringLiteral("NDel"));
    // The right is looked up once, here; NDelClick relies on this enabled state, also when it is
    // called directly.
    NDel->setEnabled(CheckAccessRight(QStringLiteral("REF:GLOSSARY:EDIT")));
    Grid->SetPopupMenu(PopupMenu);
    Confirm = [](const QString& q) { return GetConfirm(q) == 1; };
    gGlossaryForm = this;
}

// The grid is a child widget and outlives FQuery, so it has to let go of the dataset first. The
// pointer is cleared only if it still names this window, since a later one may have replaced it.
TGlossaryForm::~TGlossaryForm() {
    if (Grid) Grid->SetDataSet(nullptr);
    if (gGlossaryForm == this) gGlossaryForm = nullptr;
}

TGlossaryForm* TGlossaryForm::Instance() { return gGlossaryForm.data(); }

// An integer is taken as the type itself; other values go through their text, such as "gtGoods"
// from the goods directory. An unknown text gives a hint and leaves type and rows as they were.
void TGlossaryForm::SetGlossaryTypeValue(const QVariant& V) {
    int t = gtProducer;
    if (V.typeId() == QMetaType::Int || V.typeId() == QMetaType::LongLong) t = V.toInt();
    else if (!GlossaryTypeFromText(V.toString(), t)) {
        CreateHintE(QStringLiteral("Неизвестный тип глоссария: ") + V.toString());
        return;
    }
    SetGlossaryType(t);
}

// Changing the type discards the shown rows and reads nothing, so the caller has to follow with
// SetID. The same type keeps the rows. A value outside gtGoods..gtCountry is stored as gtCountry.
void TGlossaryForm::SetGlossaryType(int Type) {
    if (Type == FGlossaryType) return;
    try {
        Grid->SetDataSet(nullptr);
        FQuery.reset();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    FGlossaryType = Type < gtGoods || Type > gtCountry ? gtCountry : Type;
}

// Reads again even for an unchanged ID, which NDelClick uses to refresh the list. FID keeps the
// text as given while the query gets the trimmed number; an empty text becomes a null parameter
// and skips the name lookup. If the read throws, the grid is already detached and FID already
// changed.
void TGlossaryForm::SetID(const QString& ID) {
    TWaitCursor wait(this);
    Grid->SetDataSet(nullptr);
    FQuery.reset();
    const QString id = ID.trimmed();
    FID = ID;
    Variant param;
    if (!id.isEmpty()) param = Variant(id.toLongLong());
    FQuery = readRows(GlossaryRowsSQL(FGlossaryType), {param});
    Grid->SetDataSet(FQuery.get());
    QString name;
    if (!id.isEmpty())
        name = DM()->QueryValue(QStringLiteral("select name from ") + GetGlossaryTableName(FGlossaryType) +
                                    QStringLiteral(" where id = :ID"),
                                {param})
                   .ToString();
    setWindowTitle(QStringLiteral("Глоссарий: ") + ID + QStringLiteral(": ") + name);
}

bool TGlossaryForm::NDelClick() {
    if (!NDel->isEnabled() || !FQuery || !FQuery->Active() || FQuery->IsEmpty()) return false;
    if (!Confirm(QStringLiteral("Вы хотите удалить строку глоссария?"))) return false;
    // Row number, name and id are copied out now because SetID below destroys FQuery together with
    // its fields.
    const int rec = FQuery->RecNo();
    const QString name = FQuery->FieldByName(QStringLiteral("NAME"))->AsString();
    const Variant id = FQuery->FieldByName(QStringLiteral("ID_") + GetGlossaryTableName(FGlossaryType))->Value();
    // one name of this element only: the same name of other elements stays
    Variant none;
    DM()->ExecSQL(GlossaryDeleteSQL(FGlossaryType), {Variant(name), id}, none);
    SetID(FID);
    try {
        // Deleting the last of 5 rows leaves 4, and min(5, 4) puts the cursor on row 4. An error
        // here is swallowed because the deletion itself is already done.
        if (FQuery && !FQuery->IsEmpty()) FQuery->SetRecNo(std::min(rec, FQuery->RecordCount()));
    } catch (const Exception&) {
    }
    return true;
}

TGlossaryForm* CreateGlossaryForm() {
    if (!CheckAccessRight(QStringLiteral("REF:GLOSSARY")))
        throw Exception(QStringLiteral("Запрещен доступ к глоссариям для данного пользователя"));
    if (!gGlossaryForm) new TGlossaryForm(nullptr);
    return gGlossaryForm.data();
}

// ---------------------------------------------------------------- TAnalizeGlossariesForm

TAnalizeGlossariesForm::TAnalizeGlossariesForm(QWidget* Parent) : QMainWindow(Parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(kAnalizeSection);
    setWindowTitle(QStringLiteral("Анализ глоссариев"));
    auto* bar = addToolBar(QStringLiteral("Команды"));
    EditS2SpravType = new QComboBox(this);
    EditS2SpravType->setObjectName(QStringLiteral("EditS2SpravType"));
    // The positions count, not the texts: CurrentType and Refresh pass the indexes of the two
    // boxes on, and the settings store them. Reordering the items needs those places changed too.
    EditS2SpravType->addItems({QStringLiteral("Товары"), QStringLiteral("Производители"),
                               QStringLiteral("Сертифицирующие органы"), QStringLiteral("Контрагенты"),
                               QStringLiteral("Страны")});
    EditSort = new QComboBox(this);
    EditSort->setObjectName(QStringLiteral("EditSort"));
    EditSort->addItems({QStringLiteral("Наименование"), QStringLiteral("Найдено в прайс-листах"),
                        QStringLiteral("Найдено в глоссариях")});
    bar->addWidget(EditS2SpravType);
    bar->addWidget(EditSort);
    SpButtonRefresh = bar->addAction(QStringLiteral("Открыть"), this, [this] { Refresh(); });
    SpButtonRefresh->setObjectName(QStringLiteral("SpButtonRefresh"));
    BtnGlossary = bar->addAction(QStringLiteral("Глоссарии"), this, [this] { OpenGlossary(); });
    BtnGlossary->setObjectName(QStringLiteral("BtnGlossary"));
    const bool glossary = CheckAccessRight(QStringLiteral("REF:GLOSSARY"));
    BtnGlossary->setEnabled(glossary);
    BtnGlossary->setVisible(glossary);
    BtnCheckNormNames = bar->addAction(QStringLiteral("Проверка "), this, [this] { CheckNormNames(); });
    BtnCheckNormNames->setObjectName(QStringLiteral("BtnCheckNormNames"));
    LabAllGlossREC = new QLabel(QStringLiteral("Всего позиций в глоссарии:"), this);
    LabAllGlossREC->setObjectName(QStringLiteral("LabAllGlossREC"));
    bar->addWidget(LabAllGlossREC);

    Splitter = new QSplitter(Qt::Vertical, this);
    GridSprav = new TznDBGrid(Splitter);
    GridSprav->setObjectName(QStringLiteral("GridSprav"));
    GridSprav->SetReadOnly(true);
    Pages = new QTabWidget(Splitter);
    GridGlossary = new TznDBGrid;
    GridGlossary->setObjectName(QStringLiteral("GridGlossary"));
    GridGlossary->SetReadOnly(true);
    GridCodes = new TznDBGrid;
    GridCodes->setObjectName(QStringLiteral("GridCodes"));
    GridCodes->SetReadOnly(true);
    Pages->addTab(GridGlossary, QStringLiteral("Глоссарии"));
    Pages->addTab(GridCodes, QStringLiteral("Прайс-листы"));
    setCentralWidget(Splitter);
    resize(900, 600);

    int splitter = 200, type = 0, sort = 0;
    if (TAppIniFile* ini = AppIniFile()) {
        splitter = ini->ReadInteger(kAnalizeSection, QStringLiteral("splitter"), splitter);
        type = ini->ReadInteger(kAnalizeSection, QStringLiteral("spravtype"), 0);
        sort = ini->ReadInteger(kAnalizeSection, QStringLiteral("sort"), 0);
    }
    // A saved index outside the list falls back to 0. The boxes are set before their signals are
    // connected, so restoring them starts no analysis.
    EditS2SpravType->setCurrentIndex(type >= 0 && type < EditS2SpravType->count() ? type : 0);
    EditSort->setCurrentIndex(sort >= 0 && sort < EditSort->count() ? sort : 0);
    Splitter->setSizes({400, splitter});
    // Until an analysis has been opened, both boxes can be changed without running a query.
    auto relist = [this] {
        if (FOpened) Refresh();
    };
    connect(EditS2SpravType, &QComboBox::currentIndexChanged, this, relist);
    connect(EditSort, &QComboBox::currentIndexChanged, this, relist);
}

// OnTerminate captures this window, so it is removed before the thread is stopped and waited for.
// The widgets are still alive here, which saving the settings needs.
TAnalizeGlossariesForm::~TAnalizeGlossariesForm() {
    if (FThread) {
        FThread->OnTerminate = nullptr;
        FThread->Terminate();
        FThread->wait();
    }
    if (TAppIniFile* ini = AppIniFile()) {
        const QList<int> s = Splitter->sizes();
        ini->WriteInteger(kAnalizeSection, QStringLiteral("splitter"), s.size() > 1 ? s[1] : 200);
        ini->WriteInteger(kAnalizeSection, QStringLiteral("spravtype"), EditS2SpravType->currentIndex());
        ini->WriteInteger(kAnalizeSection, QStringLiteral("sort"), EditSort->currentIndex());
    }
    closeDataSets();
}

int TAnalizeGlossariesForm::CurrentType() const { return AnalizeListGlossaryType(EditS2SpravType->currentIndex()); }

void TAnalizeGlossariesForm::closeDataSets() {
    GridSprav->SetDataSet(nullptr);
    GridGlossary->SetDataSet(nullptr);
    GridCodes->SetDataSet(nullptr);
    FSprav.reset();
    FGlossary.reset();
    FCodes.reset();
}

// The old lists are closed before the type is judged, so an unsupported directory leaves the
// window empty. FOpened is then false, and changing the boxes repeats nothing until the button
// opens an analysis again.
bool TAnalizeGlossariesForm::Refresh() {
    const int type = CurrentType();
    closeDataSets();
    if (!GlossaryTypeAnalized(type)) {
        FOpened = false;
        CreateHintW(QStringLiteral("Анализ данной функции не реализован"));
        return false;
    }
    TMyWait wait(QStringLiteral("Идет анализ.."), this);
    FSprav = readRows(GlossaryAnalysisSQL(type, EditSort->currentIndex()), {});
    // Attached after the read. ElementScrolled is still called by hand below, so the lower grids
    // are filled for the first row whether or not binding the grid scrolls.
    FSprav->AfterScroll = [this](TDataSet&) { ElementScrolled(); };
    GridSprav->SetDataSet(FSprav.get());
    LabAllGlossREC->setText(QStringLiteral("Всего позиций в глоссарии: ") +
                            DM()->QueryValue(QStringLiteral("select count(*) from ") + GetGlossaryTableName(type) +
                                                 QStringLiteral("_GLOSSARY"),
                                             {})
                                .ToString());
    FOpened = true;
    ElementScrolled();
    return true;
}

// With an empty upper list the id is null and the lower queries run with that null. The grids are
// released before FGlossary and FCodes are replaced, as replacing frees the previous dataset.
void TAnalizeGlossariesForm::ElementScrolled() {
    if (!FSprav || !FSprav->Active()) return;
    const int type = CurrentType();
    const Variant id = FSprav->IsEmpty() ? Variant() : FSprav->FieldByName(QStringLiteral("ID"))->Value();
    GridGlossary->SetDataSet(nullptr);
    GridCodes->SetDataSet(nullptr);
    FGlossary = readRows(GlossaryAnalysisRowsSQL(type), {id});
    GridGlossary->SetDataSet(FGlossary.get());
    const QString prices = GlossaryAnalysisPricesSQL(type);
    FCodes.reset();
    // When the type has no price query, FCodes stays null and its grid blank instead of showing
    // the previous element.
    if (!prices.isEmpty()) {
        FCodes = readRows(prices, {id});
        GridCodes->SetDataSet(FCodes.get());
    }
    if (TGlossaryForm::Instance()) OpenGlossary();
}

// Takes the element from the current glossary row, otherwise from the upper list; with both empty
// SetID gets an empty text. A missing right or a failed query ends as a hint, so that scrolling,
// which calls this too, is not interrupted by an exception.
void TAnalizeGlossariesForm::OpenGlossary() {
    if (!BtnGlossary->isEnabled() || !FSprav || !FSprav->Active()) return;
    try {
        TGlossaryForm* f = CreateGlossaryForm();
        f->SetGlossaryType(CurrentType());
        QString id;
        if (FGlossary && FGlossary->Active() && !FGlossary->IsEmpty())
            id = FGlossary->FieldByName(GetGlossaryIDName(CurrentType()))->AsString();
        else if (!FSprav->IsEmpty())
            id = FSprav->FieldByName(QStringLiteral("ID"))->AsString();
        f->SetID(id);
        f->show();
        f->raise();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// FThread doubles as the busy flag, so a second press during a check does nothing. It is set
// before Start, as are the options and the callback, because checkDone resets it when the thread
// ends.
void TAnalizeGlossariesForm::CheckNormNames() {
    if (FThread) return;
    CheckLog.clear();
    FCheck = std::make_unique<TClientDataSet>();
    auto* th = new TDBThread(true, enUIB);
    th->DisconnectAfterExecute = true;
    th->SetIsUpdate(true);
    th->UseQueryAsLog = true;
    th->AddSQL(QStringLiteral("select * from check_normalizenames for update"));
    th->SetWaitForm(new TMyWaitOpening(QStringLiteral("Идет проверка нормализованных строк"), this, this, true));
    th->FreeWaitForm = true;
    th->OnTerminate = [this](TDBThread* t) { checkDone(t); };
    FThread = th;
    th->Start();
}

// FThread is cleared before the early return, so a stopped or failed check also allows the next
// one. CheckLog was emptied at the start and stays empty in those cases.
void TAnalizeGlossariesForm::checkDone(TDBThread* Th) {
    FThread = nullptr;
    // a stop ends the check quietly, without the partial log
    if (Th->CheckProgressStopping() || !Th->ExceptionMessage().isEmpty()) return;
    CheckLog = Th->Log;
    if (ShowCheckLog) ShowLogText(CheckLog.join(QLatin1Char('\n')), QStringLiteral("Проверка нормализации строк"));
}

// A key that is already registered is left alone. The glossary factory ignores the owner and
// returns the shared window, while the analysis factory builds a new one for each call.
void RegisterGlossaryForms() {
    for (const TAccessRightInfo& r :
         {TAccessRightInfo{QStringLiteral("REF:GLOSSARY"), QStringLiteral("Глоссарии"),
                           QStringLiteral("Доступ к глоссариям наименований поставщиков"), true, true, 0},
          TAccessRightInfo{QStringLiteral("REF:GLOSSARY:EDIT"), QStringLiteral("Редактирование"),
                           QStringLiteral("Удаление строк глоссариев"), true, true, 0}})
        if (!AccessRightRegistered(r.Key)) RegisterAccessRight(r);
    RegisterProjectForm(
        QStringLiteral("TGlossaryForm"), [](QObject*) -> QObject* { return CreateGlossaryForm(); },
        QStringLiteral("REF:GLOSSARY"));
    RegisterProjectForm(
        QStringLiteral("TAnalizeGlossariesForm"),
        [](QObject* owner) -> QObject* { return new TAnalizeGlossariesForm(qobject_cast<QWidget*>(owner)); },
        QStringLiteral("REF:GLOSSARY"));
}
