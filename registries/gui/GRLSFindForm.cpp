/*
 * Searches a medicine registry site and shows the found entries in a list, with the forms and
 * producers of the selected entry below it. A search runs on a worker thread: DoOpen starts it,
 * EndSearch collects its results back in the window's own thread, and a non-null FThread marks the
 * time between. Details are fetched directly, without a thread, for the current list row. Both
 * kinds of result are kept in client datasets that feed the grids and HandOver, which passes the
 * chosen entry to another open window able to take it. One window is shared through g_instance, so
 * callers elsewhere reuse it instead of opening a second one.
 */
#include "registries/gui/GRLSFindForm.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/FileUtils.h"
#include "core/HttpClient.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniComponents.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/ShellUtils.h"
#include "gridviews/ZnDBGrid.h"
#include "registries/GrlsSearch.h"
#include "registries/GrlsSearchThread.h"
#include "registries/gui/ProducerReestrForms.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <tuple>

namespace {

// Serves as both the window's object name and its settings section, so changing it makes the
// window lose its saved settings.
const QString kSection = QStringLiteral("TGRLSFindForm");
// A QPointer becomes null by itself when the window is destroyed, so Instance() and the factory
// never hand out a dangling pointer after a close.
QPointer<TGRLSFindForm> g_instance;

// The first window on the screen that takes an entry now.
IInterfaceGRLSTarget* FindReceiver() {
    QWidget* w = FindScreenForm([](QWidget* F) {
        auto* t = dynamic_cast<IInterfaceGRLSTarget*>(F);
        return t && t->CanTakeGRLS();
    });
    // The search yields a plain QWidget, so the interface has to be reached by a second
    // cross-cast. The result is null when no open window accepts an entry.
    return w ? dynamic_cast<IInterfaceGRLSTarget*>(w) : nullptr;
}

// Creates an in-memory table and then labels its columns; the labels have to wait because the
// fields are looked up after CreateDataSet. A string of size 300 is displayed 30 wide, a date 10.
void Define(TClientDataSet& D, const QList<std::tuple<const char*, TFieldType, int, const char*>>& Fields) {
    for (const auto& [name, type, size, caption] : Fields) D.FieldDefs.Add(QString::fromLatin1(name), type, size);
    D.LogChanges = false;
    D.CreateDataSet();
    for (const auto& [name, type, size, caption] : Fields)
        if (TField* f = D.FindField(QString::fromLatin1(name))) {
            f->DisplayLabel = QString::fromUtf8(caption);
            f->DisplayWidth = type == ftDate ? 10 : std::min(size, 30);
        }
}

// Gives an empty string for a closed or empty table, so callers can test the text alone without
// checking the table's state first.
QString Str(TDataSet& D, const char* Field) {
    return D.Active() && !D.IsEmpty() ? D.FieldByName(QString::fromLatin1(Field))->AsString() : QString();
}

// Opens an address or a file in the built-in browser where the program has
// one, else with the system's opener.
void OpenInBrowser(const QString& Address, bool Internal) {
    if (Internal) {
        OpenInBuiltInBrowser(Address);
        return;
    }
    // A text with "://" is treated as a link and gets no working folder. Anything else is taken as
    // a file path, such as the page saved by ShowUnrecognised, and its own folder is passed along.
    if (Address.contains(QLatin1String("://")))
        ExecuteFile(Address, QString(), QString());
    else
        ExecuteFile(Address, QString(), QFileInfo(Address).absolutePath());
}

}  // namespace

// ---- "Подтверждение:"

TGrlsUnrecognisedDialog::TGrlsUnrecognisedDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("TGrlsUnrecognisedDialog"));
    setWindowTitle(QStringLiteral("Подтверждение:"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Полученные с сайта данные не распознаны."), this));
    const char* captions[5] = {"Закрыть", "Показать полученный результат во внешнем браузере",
                               "Показать результат во встроенном браузере", "Открыть ссылку во внешнем браузере",
                               "Открыть ссылку во встроенном браузере"};
    // The button's index becomes the dialog result, so the order of the captions must agree with
    // the result constants that ShowUnrecognised compares. Index 0 equals QDialog::Rejected, so
    // Esc and the close box act like the first button.
    for (int i = 0; i < 5; ++i) {
        Buttons[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        lay->addWidget(Buttons[i]);
        connect(Buttons[i], &QPushButton::clicked, this, [this, i] { done(i); });
    }
    Buttons[0]->setDefault(true);
}

// ---- the window

TGRLSFindForm::TGRLSFindForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setObjectName(kSection);
    // Closing the window deletes it, which is what runs the destructor and saves the settings.
    setAttribute(Qt::WA_DeleteOnClose);
    // Read once and kept, so the title, the search addresses and the detail addresses all refer to
    // the same site.
    FSite = GrlsSite();
    setWindowTitle(QStringLiteral("Поиск информации на сайте ") + GrlsHost(FSite));
    g_instance = this;

    auto* root = new QVBoxLayout(this);
    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    root->addWidget(toolBar);
    auto action = [this](const char* Name, const char* Caption, const char* Hint) {
        auto* a = new QAction(QString::fromUtf8(Caption), this);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(QString::fromUtf8(Hint));
        return a;
    };
    ActionOpen = action("ActionOpen", "Открыть", "Произвести поиск на сайте с указанными параметрами");
    ActionOpenDetail = action("ActionOpenDetail", "Откр.дет.", "Открыть детализацию по выбранной позиции");
    NAutoOpenDetail = action("NAutoOpenDetail", "Автоматически открывать детализацию", "");
    NAutoOpenDetail->setCheckable(true);
    ActionWebBrowser = action("ActionWebBrowser", "Внутр.браузер", "Открыть во внутреннем браузере");
    ActionOpenExtBrowser = action("ActionOpenExtBrowser", "Внешн.браузер", "Открыть во внешнем браузере");
    ActionWebBrowserDetail =
        action("ActionWebBrowserDetail", "Дет.(внутр.)", "Страница детализации во внутреннем браузере");
    ActionOpenExtBrowserDetail =
        action("ActionOpenExtBrowserDetail", "Дет.(внешн.)", "Страница детализации во внешнем браузере");
    ActionPriceRegister = action("ActionPriceRegister", "Реестр цен",
                                 "Открыть реестр цен ЖНВЛС и отфильтровать по выбранному №РУ (рег.номеру)");
    ActionGRLSEnter = action("ActionGRLSEnter", "Выбрать", "Выбрать товар в документ");
    ActionGRLSEnter1 = action("ActionGRLSEnter1", "Выбор в тек.строку", "Выбрать товар в текущую строку документа");

    toolBar->addAction(ActionOpen);
    // Clicking the button itself opens the detail, while its arrow drops down the menu with the
    // automatic option.
    BtnOpenDetail = new QToolButton(this);
    BtnOpenDetail->setObjectName(QStringLiteral("BtnOpenDetail"));
    BtnOpenDetail->setDefaultAction(ActionOpenDetail);
    auto* detailMenu = new QMenu(BtnOpenDetail);
    detailMenu->addAction(NAutoOpenDetail);
    BtnOpenDetail->setMenu(detailMenu);
    BtnOpenDetail->setPopupMode(QToolButton::MenuButtonPopup);
    toolBar->addWidget(BtnOpenDetail);
    toolBar->addSeparator();
    for (QAction* a : {ActionWebBrowser, ActionOpenExtBrowser, ActionWebBrowserDetail, ActionOpenExtBrowserDetail})
        toolBar->addAction(a);
    toolBar->addSeparator();
    toolBar->addAction(ActionPriceRegister);
    toolBar->addSeparator();
    toolBar->addAction(ActionGRLSEnter);
    toolBar->addAction(ActionGRLSEnter1);

    // The search fields.
    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    auto* fields = new QGridLayout(PanelTop);
    fields->setContentsMargins(0, 0, 0, 0);
    // Col counts pairs of label and editor: Col 1 puts the label in grid column 2 and the editor
    // in column 3. Enter in any of these fields starts the search through ActionOpen.
    auto edit = [&](const char* Name, const char* Caption, int Row, int Col) {
        auto* e = new QLineEdit(PanelTop);
        e->setObjectName(QString::fromLatin1(Name));
        auto* l = new QLabel(QString::fromUtf8(Caption), PanelTop);
        l->setBuddy(e);
        fields->addWidget(l, Row, Col * 2);
        fields->addWidget(e, Row, Col * 2 + 1);
        connect(e, &QLineEdit::returnPressed, this, [this] { ActionOpen->trigger(); });
        return e;
    };
    EditTradeName = edit("EditTradeName", "Торговое наименование:", 0, 0);
    EditMNN = edit("EditMNN", "МНН / группировочное:", 1, 0);
    EditForm = edit("EditForm", "Лекарственная форма:", 2, 0);
    EditRegNumber = edit("EditRegNumber", "№ РУ:", 3, 0);
    EditOwner = edit("EditOwner", "Держатель РУ:", 0, 1);
    EditProducer = edit("EditProducer", "Производитель:", 1, 1);
    EditCountry = edit("EditCountry", "Страна:", 2, 1);
    CheckOnlyEnabled = new QCheckBox(QStringLiteral("Выбрать только действующие на тек. момент РУ"), PanelTop);
    CheckOnlyEnabled->setObjectName(QStringLiteral("CheckOnlyEnabled"));
    fields->addWidget(CheckOnlyEnabled, 3, 2, 1, 2);
    root->addWidget(PanelTop);

    // The list above, the detail below: forms on the left, producers on the right.
    CDS = std::make_unique<TClientDataSet>();
    CDSDetailForm = std::make_unique<TClientDataSet>();
    CDSDetailProducer = std::make_unique<TClientDataSet>();
    // Only the structure is declared here; EndSearch creates the table, so CDS stays inactive
    // until a search has delivered a list. The order of these eleven fields must match the values
    // EndSearch appends, which are matched by position.
    CDS->FieldDefs.Add(QStringLiteral("recn"), ftInteger);
    for (auto [name, size] : {std::pair{"ID", 100}, {"NAME", 300}, {"MNN", 300}, {"FORM", 500}, {"NAME_OWNER", 300},
                              {"NAME_COUNTRY", 100}, {"REG_NUMBER", 100}})
        CDS->FieldDefs.Add(QString::fromLatin1(name), ftString, size);
    for (const char* d : {"DATE_REGISTRY", "DATE_END", "DATE_NEW"}) CDS->FieldDefs.Add(QString::fromLatin1(d), ftDate);
    // The detail tables are created at once, unlike the list, because DoOpenDetail and
    // ListScrolled empty them without checking whether they are open.
    Define(*CDSDetailForm, {{"LekForm", ftString, 300, "Форма"}, {"Doze", ftString, 200, "Дозировка"},
                            {"Upak", ftString, 500, "Упаковка"}});
    Define(*CDSDetailProducer, {{"ProducerType", ftString, 200, "Стадия производства"},
                                {"Name", ftString, 300, "Производитель"},
                                {"Address", ftString, 500, "Адрес"},
                                {"Country", ftString, 100, "Страна"}});
    auto grid = [this](const char* Name) {
        auto* g = new TznDBGrid(this);
        g->setObjectName(QString::fromLatin1(Name));
        g->SetReadOnly(true);
        // Double-clicking any of the three grids adds the entry to the receiver, but does nothing
        // while UpdateReceiver has the action disabled.
        g->OnDblClick = [this](TznDBGrid*) {
            if (ActionGRLSEnter->isEnabled()) ActionGRLSEnter->trigger();
        };
        return g;
    };
    GridList = grid("GridList");
    GridForms = grid("GridForms");
    GridProducers = grid("GridProducers");
    GridForms->SetDataSet(CDSDetailForm.get());
    GridProducers->SetDataSet(CDSDetailProducer.get());
    SplitterHorz = new QSplitter(Qt::Vertical, this);
    SplitterHorz->setObjectName(QStringLiteral("SplitterHorz"));
    SplitterVert = new QSplitter(Qt::Horizontal, SplitterHorz);
    SplitterVert->setObjectName(QStringLiteral("SplitterVert"));
    // The order of adding fixes the pane indexes: in SplitterHorz the detail is pane 1, in
    // SplitterVert the forms are pane 0. SaveSettings and showEvent rely on these positions.
    SplitterHorz->addWidget(GridList);
    SplitterHorz->addWidget(SplitterVert);
    SplitterVert->addWidget(GridForms);
    SplitterVert->addWidget(GridProducers);
    root->addWidget(SplitterHorz, 1);

    connect(ActionOpen, &QAction::triggered, this, &TGRLSFindForm::DoOpen);
    connect(ActionOpenDetail, &QAction::triggered, this, &TGRLSFindForm::DoOpenDetail);
    // Switching the option on loads the detail of the current row right away instead of waiting
    // for the next move in the list.
    connect(NAutoOpenDetail, &QAction::toggled, this, [this](bool On) {
        if (On) DoOpenDetail();
    });
    connect(ActionWebBrowser, &QAction::triggered, this, [this] {
        const QString url = SearchURL();
        if (!url.isEmpty()) OpenInBrowser(GrlsPageURL(url, 1), true);
    });
    connect(ActionOpenExtBrowser, &QAction::triggered, this, [this] {
        const QString url = SearchURL();
        if (!url.isEmpty()) OpenInBrowser(GrlsPageURL(url, 1), false);
    });
    connect(ActionWebBrowserDetail, &QAction::triggered, this, [this] { OpenDetailPage(true); });
    connect(ActionOpenExtBrowserDetail, &QAction::triggered, this, [this] { OpenDetailPage(false); });
    connect(ActionPriceRegister, &QAction::triggered, this, &TGRLSFindForm::ShowPriceRegister);
    connect(ActionGRLSEnter, &QAction::triggered, this, [this] { HandOver(true); });
    connect(ActionGRLSEnter1, &QAction::triggered, this, [this] { HandOver(false); });
    // Uses clicked rather than toggled, so restoring the saved state below does not start a
    // search. A change by the user repeats the search only once a list has been loaded.
    connect(CheckOnlyEnabled, &QCheckBox::clicked, this, [this] {
        if (CDS->Active()) DoOpen();
    });
    CDS->AfterScroll = [this](TDataSet&) { ListScrolled(); };

    if (TAppIniFile* ini = AppIniFile()) {
        // Restoring a checked state fires toggled and so calls DoOpenDetail. That call empties the
        // detail tables, which must therefore exist by now, and returns before any request because
        // the list is still closed.
        NAutoOpenDetail->setChecked(ini->ReadBool(kSection, QStringLiteral("autoopendetail"), false));
        ReadComponents(*ini, {CheckOnlyEnabled});
    }
    // The receiver of an entry is looked for whenever another window becomes active.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateReceiver(); });
    UpdateReceiver();
    resize(900, 600);
}

TGRLSFindForm::~TGRLSFindForm() {
    // Asks a running search to stop, cuts its finished signal and blocks until the thread has
    // ended, since destroying a running QThread aborts the program. FWait is released after this
    // body, so it outlives the thread that was given its handle.
    if (FThread) {
        if (FWait) FWait->SetStopped(true);
        disconnect(FThread, nullptr, this, nullptr);
        FThread->wait();
        delete FThread;
        FThread = nullptr;
    }
    SaveSettings();
}

void TGRLSFindForm::SaveSettings() {
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    // Before the first show the splitters have no real layout, and writing their sizes then would
    // overwrite the positions saved earlier.
    if (FShownOnce) {
        ini->WriteInteger(kSection, QStringLiteral("splitterhorz"), SplitterHorz->sizes().value(1));
        ini->WriteInteger(kSection, QStringLiteral("splittervert"), SplitterVert->sizes().value(0));
    }
    ini->WriteBool(kSection, QStringLiteral("autoopendetail"), NAutoOpenDetail->isChecked());
    Writecomponents(*ini, {CheckOnlyEnabled});
}

void TGRLSFindForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Positions are restored on the first show only, when the splitters have real sizes; later
    // shows keep what the user has set.
    if (FShownOnce) return;
    FShownOnce = true;
    const int h = SplitterHorz->height(), w = SplitterVert->width();
    if (TAppIniFile* ini = AppIniFile()) {
        // With h = 600 the arguments are 200, 30 and 570. With h = 40 the last one becomes 31
        // instead of 10, so the upper limit never falls below the lower one.
        const int detail = ini->ReadSplitter(kSection, QStringLiteral("splitterhorz"), h / 3, 30, std::max(h - 30, 31));
        SplitterHorz->setSizes({h - detail, detail});
        const int left = ini->ReadSplitter(kSection, QStringLiteral("splittervert"), w / 2, 30, std::max(w - 30, 31));
        SplitterVert->setSizes({left, w - left});
    }
    EditTradeName->setFocus();
}

TGRLSFindForm* TGRLSFindForm::Instance() { return g_instance; }

// Brings up the existing window or creates it through the form registry, and returns null if that
// fails. A blank number just shows the window, and a search already running is left alone.
TGRLSFindForm* TGRLSFindForm::OpenWithRegNumber(const QString& RegNumber) {
    TGRLSFindForm* f = g_instance;
    if (!f) f = qobject_cast<TGRLSFindForm*>(CreateProjectForm(QStringLiteral("TGRLSFindForm")));
    if (!f) return nullptr;
    f->show();
    f->raise();
    f->activateWindow();
    if (!RegNumber.trimmed().isEmpty() && !f->IsSearching()) {
        // The other fields are cleared so that leftovers from an earlier search do not narrow the
        // lookup by number.
        for (QLineEdit* e : f->SearchEdits()) e->clear();
        f->EditRegNumber->setText(RegNumber);
        f->ActionOpen->trigger();
    }
    return f;
}

QList<QLineEdit*> TGRLSFindForm::SearchEdits() const {
    // In the order of the query.
    return {EditRegNumber, EditMNN, EditForm, EditTradeName, EditOwner, EditProducer, EditCountry};
}

// Returns a template rather than a finished address: the browser actions turn it into page 1 with
// GrlsPageURL, while DoOpen gives it to the thread as it is. The result is empty when no field is
// filled, and callers must stop on that.
QString TGRLSFindForm::SearchURL(bool Warn) {
    QStringList values;
    for (QLineEdit* e : SearchEdits()) values << e->text();
    if (GrlsFieldsEmpty(values)) {
        if (Warn)
            CreateHintW(QStringLiteral("Необходимо указать один из параметров поиска\r\nПродолжение невозможно."));
        return QString();
    }
    return GrlsSearchTemplate(FSite, values);
}

void TGRLSFindForm::DoOpen() {
    if (FThread) return;
    const QString url = SearchURL();
    if (url.isEmpty()) return;
    try {
        // The grid is detached while the search runs; EndSearch attaches it again, or the handler
        // below does if the start fails.
        GridList->SetDataSet(nullptr);
        // The saved page belongs to the previous search; forgetting it makes ShowUnrecognised
        // write the new answer to a file.
        FSavedPage.clear();
        // The wait window has to exist before the thread, which receives its handle.
        FWait = std::make_unique<TMyWait>(QStringLiteral("Идет поиск данных на сайте"), this, this, true);
        FWait->SetTimerActive(true);
        FThread = new TGrlsSearchThread(url, CheckOnlyEnabled->isChecked(), FWait->Handle());
        // The queued connection makes EndSearch run from the event loop in the window's thread,
        // where the datasets and widgets may be touched.
        connect(FThread, &QThread::finished, this, &TGRLSFindForm::EndSearch, Qt::QueuedConnection);
        FThread->start();
    } catch (const std::exception& e) {
        // The thread may not have been created yet, in which case deleting null does nothing.
        // Resetting FThread lets the next search start.
        delete FThread;
        FThread = nullptr;
        FWait.reset();
        GridList->SetDataSet(CDS->Active() ? CDS.get() : nullptr);
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при генерации запроса с сайта"));
    }
}

void TGRLSFindForm::EndSearch() {
    // Ownership moves to a local pointer and FThread is cleared first, so the thread object is
    // freed on every way out and the checks in ListScrolled and DoOpenDetail let calls through
    // again.
    std::unique_ptr<TGrlsSearchThread> t(FThread);
    FThread = nullptr;
    if (!t) return;
    // The finished signal is emitted shortly before the thread has really ended, so it must be
    // waited for before it is deleted.
    t->wait();
    try {
        // The list takes what the thread read, once a first page was understood.
        if (t->PagesRequested > 0 && (t->Entries.size() > 0 || (!t->Unrecognised && t->ErrorText.isEmpty() &&
                                                                   t->InfoText.isEmpty()))) {
            // Twenty entries followed by an error still replace the list with those twenty. No
            // entries and no message is a genuine empty result and clears it, while no entries
            // with an error keeps the previous rows. FFilling silences ListScrolled, so appending
            // rows does not request details for them.
            FFilling = true;
            CDS->Close();
            CDS->CreateDataSet();
            for (const TGrlsEntry& e : t->Entries) {
                // A zero date means that no date is known, and Null is stored in its place.
                auto date = [](TDateTime D) { return D == 0 ? Variant::Null() : Variant::FromDateTime(D); };
                CDS->AppendRecord({Variant::Null(), Variant(e.ID), Variant(e.Name), Variant(e.MNN), Variant(e.Form),
                                   Variant(e.NameOwner), Variant(e.NameCountry), Variant(e.RegNumber),
                                   date(e.DateRegistry), date(e.DateEnd), date(e.DateNew)});
            }
            FFilling = false;
        }
    } catch (const std::exception& e) {
        FFilling = false;
        // A failure while filling is kept with the thread's own messages and shown with them
        // below.
        t->ExceptionText = QString::fromUtf8(e.what());
    }
    // The grid comes back whatever happened.
    if (CDS->Active()) {
        static const char* labels[][2] = {{"NAME", "Торговое наименование"}, {"MNN", "МНН"},
                                          {"FORM", "Лекарственная форма"},   {"NAME_OWNER", "Держатель РУ"},
                                          {"NAME_COUNTRY", "Страна"},        {"REG_NUMBER", "№ РУ"},
                                          {"DATE_REGISTRY", "Дата регистрации"}, {"DATE_END", "Дата окончания"},
                                          {"DATE_NEW", "Дата переоформления"}};
        // The list is created in this method and not in the constructor, so its captions and
        // widths are set here, before the grid is attached.
        for (auto& l : labels)
            if (TField* f = CDS->FindField(QString::fromLatin1(l[0]))) {
                f->DisplayLabel = QString::fromUtf8(l[1]);
                f->DisplayWidth = f->DataType() == ftDate ? 10 : 30;
            }
        for (const char* hidden : {"recn", "ID"})
            if (TField* f = CDS->FindField(QString::fromLatin1(hidden))) f->Visible = false;
        GridList->SetDataSet(CDS.get());
        CDS->First();
    }
    try {
        if (!t->ErrorText.isEmpty()) CreateHintE(t->ErrorText);
        if (!t->WarningText.isEmpty()) CreateHintW(t->WarningText);
        if (!t->InfoText.isEmpty()) CreateHintI(t->InfoText, t->InfoTitle);
        if (t->StoppedByUser) CreateHintW(QStringLiteral("Процесс остановлен пользователем"));
        if (!t->ExceptionText.isEmpty()) CreateHintE(t->ExceptionText);
        FWait.reset();
        GridList->setFocus();
        ++FSearchCount;
        // The dialog comes after the wait window is gone, and is skipped when the user stopped the
        // search.
        if (t->Unrecognised && !t->StoppedByUser) ShowUnrecognised(t->LastPage, GrlsPageURL(t->URLTemplate, 1));
    } catch (const std::exception& e) {
        FWait.reset();
        CreateHintE(QString::fromUtf8(e.what()), QStringLiteral("Ошибка при завершении запроса с сайта"));
    }
    // Brings the detail tables into line with the current row, also when no new list was loaded.
    ListScrolled();
}

void TGRLSFindForm::ShowUnrecognised(const QByteArray& Page, const QString& URL) {
    TGrlsUnrecognisedDialog d(this);
    const int choice = d.exec();
    if (choice == TGrlsUnrecognisedDialog::ResultExternal || choice == TGrlsUnrecognisedDialog::ResultInternal) {
        if (FSavedPage.isEmpty()) {
            const QString name = GetNextFreeFileName(GetTempFolder(), QStringLiteral("temp.html"));
            // The file object lives only in this block, so the data is flushed and the file closed
            // before a browser opens it.
            QFile f(name);
            // A partly written page counts as a failure, and its name is remembered only after a
            // complete write.
            if (!f.open(QIODevice::WriteOnly) || f.write(Page) != Page.size()) {
                CreateHintE(QStringLiteral("Не удалось сохранить файл ") + name);
                return;
            }
            FSavedPage = name;
        }
        OpenInBrowser(FSavedPage, choice == TGrlsUnrecognisedDialog::ResultInternal);
    } else if (choice == TGrlsUnrecognisedDialog::LinkExternal || choice == TGrlsUnrecognisedDialog::LinkInternal) {
        OpenInBrowser(URL, choice == TGrlsUnrecognisedDialog::LinkInternal);
    }
}

void TGRLSFindForm::ListScrolled() {
    // Moves of the cursor caused by filling the list, or made during a search, must not start
    // requests.
    if (FFilling || FThread) return;
    if (NAutoOpenDetail->isChecked()) {
        DoOpenDetail();
        return;
    }
    // Without automatic loading the old details are dropped, because HandOver prefers detail rows
    // and would otherwise combine them with a different entry.
    CDSDetailForm->EmptyDataSet();
    CDSDetailProducer->EmptyDataSet();
}

// Loads the details of the current row and blocks the window until the answer arrives. Both tables
// are emptied first, so a failed request leaves them blank rather than showing the previous row's
// data.
void TGRLSFindForm::DoOpenDetail() {
    if (FThread) return;
    CDSDetailForm->EmptyDataSet();
    CDSDetailProducer->EmptyDataSet();
    const QString id = Str(*CDS, "ID");
    if (id.isEmpty()) return;
    QByteArray body;
    QString error;
    {
        TWaitCursor cursor;
        TznHTTPSend http;
        http.ShowWaitForm = false;
        http.FailOnHttpError = true;
        if (!GrlsFetch(http, GrlsDetailURL(FSite, id), true, body, error)) {
            CreateHintW(QStringLiteral("Не могу получить данные детализации с сайта!\r\nВозможно, нет доступа к интернету"));
            return;
        }
    }
    QList<TGrlsFormRow> forms;
    QList<TGrlsProducerRow> producers;
    const int warning = ParseGrlsDetail(QString::fromUtf8(body), forms, producers);
    // Rows that were parsed are shown even when the parser reports a warning; zero means there is
    // none.
    for (const TGrlsFormRow& r : forms)
        CDSDetailForm->AppendRecord({Variant(r.LekForm), Variant(r.Doze), Variant(r.Upak)});
    for (const TGrlsProducerRow& r : producers)
        CDSDetailProducer->AppendRecord({Variant(r.ProducerType), Variant(r.Name), Variant(r.Address), Variant(r.Country)});
    if (warning) CreateHintW(GrlsDetailWarning(warning), QStringLiteral("Парсинг строки детализации"));
    // Appending leaves the cursor on the last row, and HandOver reads the current one, so both
    // tables return to their first row.
    CDSDetailForm->First();
    CDSDetailProducer->First();
}

void TGRLSFindForm::OpenDetailPage(bool Internal) {
    if (!CDS->Active()) return void(CreateHintW(QStringLiteral("Таблица не открыта")));
    if (CDS->IsEmpty()) return void(CreateHintW(QStringLiteral("Таблица пуста")));
    const QString id = Str(*CDS, "ID");
    if (id.isEmpty()) return void(CreateHintW(QStringLiteral("Не указан ID для строки, поиск не возможен")));
    OpenInBrowser(GrlsDetailURL(FSite, id), Internal);
}

// Reuses an open price register or creates one. The filter is set only when the current row has a
// registration number; otherwise the window is just brought forward.
void TGRLSFindForm::ShowPriceRegister() {
    const QString cls = QStringLiteral("Tk5RefProducerReestrForm");
    QWidget* w = FindFormByClassName(cls);
    if (!w) w = CreateProjectForm(cls);
    if (!w) return;
    w->show();
    w->raise();
    w->activateWindow();
    const QString number = Str(*CDS, "REG_NUMBER");
    if (auto* reg = qobject_cast<Tk5RefProducerReestrForm*>(w))
        if (!number.isEmpty()) {
            reg->SetFilterStringNum(5, number);
            reg->ActionRefresh->trigger();
        }
}

// AddRow is true for the ordinary choice and for a double click, and false for filling the current
// line of the document.
void TGRLSFindForm::HandOver(bool AddRow) {
    if (!CDS->Active() || CDS->IsEmpty())
        return void(CreateHintW(QStringLiteral("Таблица в справочнике ЛС не открыта или пуста")));
    // Looked up again at the moment of the choice, since the window found by UpdateReceiver may
    // have closed or stopped accepting entries.
    IInterfaceGRLSTarget* target = FindReceiver();
    if (!target) return;
    QString form = Str(*CDS, "FORM");
    // A selected detail row is more exact than the list's text: "таблетки", "10 мг" and "№20"
    // become "таблетки 10 мг №20".
    if (CDSDetailForm->Active() && !CDSDetailForm->IsEmpty())
        form = Str(*CDSDetailForm, "LekForm") + u' ' + Str(*CDSDetailForm, "Doze") + u' ' + Str(*CDSDetailForm, "Upak");
    // The holder's name and country are the fallback. A selected producer row replaces both and
    // supplies the address, which otherwise stays empty.
    QString name = Str(*CDS, "NAME_OWNER"), country = Str(*CDS, "NAME_COUNTRY"), address;
    if (CDSDetailProducer->Active() && !CDSDetailProducer->IsEmpty()) {
        name = Str(*CDSDetailProducer, "Name");
        country = Str(*CDSDetailProducer, "Country");
        address = Str(*CDSDetailProducer, "Address");
    }
    target->TakeGRLS(Str(*CDS, "NAME"), form, Str(*CDS, "REG_NUMBER"), Str(*CDS, "MNN"), name, country, address, AddRow);
}

void TGRLSFindForm::UpdateReceiver() {
    const bool found = FindReceiver() != nullptr;
    for (QAction* a : {ActionGRLSEnter, ActionGRLSEnter1}) {
        a->setEnabled(found);
        a->setVisible(found);
    }
}

// Must run before the window can be created by name, as OpenWithRegNumber does. The factory
// returns the open window if there is one, and an owner that is not a widget leaves the new window
// without a parent.
void RegisterGRLSFindForm() {
    RegisterProjectForm(QStringLiteral("TGRLSFindForm"),
                        [](QObject* Owner) -> QObject* {
                            if (g_instance) return g_instance.data();
                            return new TGRLSFindForm(qobject_cast<QWidget*>(Owner));
                        },
                        QStringLiteral("OTHERREG:PRODUCERREESTR"));
}
