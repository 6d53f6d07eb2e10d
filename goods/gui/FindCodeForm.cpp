/*
 * Shows a modal search window that matches an incoming name to a code in the directory chosen by
 * GlossaryType(). SetFields loads the owner's values, Find turns the typed pattern into a
 * parameterised query, and fetchStep copies rows from an open cursor into an in-memory dataset
 * shown by the grid, first at once and then from an idle timer. The cursor, dataset, timer and
 * grid share one lifetime, so stopFetch must run before the dataset is replaced. The user's choice
 * leaves through FID and the number given to done(), which Execute returns to the caller.
 */
#include "goods/gui/FindCodeForm.h"

#include "core/ClientDataSet.h"
#include "core/CommandLine.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Timing.h"
#include "core/gui/MessageForms.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"
#include "db/FbClient.h"
#include "db/FbQueryDataSet.h"
#include "goods/RefElementGoods.h"
#include "goods/gui/GlossaryForms.h"
#include "gridviews/ZnDBGrid.h"
#include "refbooks/RefElementOrgs.h"
#include "refbooks/RefElementProducers.h"
#include "refbooks/RefElements.h"
#include "settings/AppIniFile.h"
#include "core/Parsers.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Serves both as the window's object name and as the settings section that holds the search mode.
const QString kFindCodeFormSection = QStringLiteral("TFindCodeForm");

// Maps a glossary type to the class that TznRefElement::Create instantiates for inserting,
// selecting and editing. Both certificate types share one class, and a type without its own case
// falls through to countries.
const QMetaObject* elementMeta(int Type) {
    switch (Type) {
    case gtGoods: return &Tk5RefElementGoods::staticMetaObject;
    case gtProducer: return &Tk5RefElementProducers::staticMetaObject;
    case gtCertif:
    case gtCertifAnalize: return &Tk5RefElementSertif::staticMetaObject;
    case gtOrg: return &tk5RefElementOrgs::staticMetaObject;
    default: return &Tk5RefElementCountries::staticMetaObject;
    }
}
// Turns blank text into a null Variant, so the "is not distinct from" test in ActionInsert's query
// can match glossary rows that have no country.
Variant orNull(const QString& s) { return s.trimmed().isEmpty() ? Variant() : Variant(s.trimmed()); }
}  // namespace

// Builds the widgets, wires them to the actions and restores the last search mode. FOwner may be
// null, as happens when the form is created by name, so code that reads the owner checks it first.
TFindCodeForm::TFindCodeForm(TK5Register* Owner, QWidget* Parent) : QDialog(Parent), FOwner(Owner) {
    setObjectName(kFindCodeFormSection);
    setWindowTitle(QStringLiteral("Поиск:"));
    resize(900, 560);
    try {
        auto* v = new QVBoxLayout(this);
        auto* info = new QGridLayout;
        auto field = [this](const char* name, const QString& hint) {
            auto* e = new QLineEdit(this);
            e->setObjectName(QString::fromLatin1(name));
            e->setReadOnly(true);
            e->setToolTip(hint);
            return e;
        };
        stName = field("stName", QStringLiteral("Двойной клик - выбор слова"));
        stNameProducer = field("stNameProducer", QStringLiteral("Производитель"));
        for (QLineEdit* e : {stName, stNameProducer}) {
            // The default policy delivers a right click as a ContextMenu event, which eventFilter
            // takes over to pick a word instead of showing the edit's own menu.
            e->setContextMenuPolicy(Qt::DefaultContextMenu);
            e->installEventFilter(this);
        }
        stNameCountry = field("stNameCountry", QStringLiteral("Страна"));
        stPrice = field("stPrice", QStringLiteral("Цена"));
        stPlaceCap = field("stPlaceCap", QStringLiteral("Потребительская упаковка"));
        info->addWidget(stName, 0, 0, 1, 4);
        info->addWidget(stNameProducer, 1, 0);
        info->addWidget(stNameCountry, 1, 1);
        info->addWidget(stPrice, 1, 2);
        info->addWidget(stPlaceCap, 1, 3);
        v->addLayout(info);

        auto* search = new QHBoxLayout;
        auto tool = [this, search](const char* name, const QString& text, bool checkable) {
            auto* b = new QToolButton(this);
            b->setObjectName(QString::fromLatin1(name));
            b->setText(text);
            b->setCheckable(checkable);
            // The mode buttons are checkable children of the same parent, so auto-exclusion keeps
            // just one of them down. BtnSwap passes false and stays out of that group.
            b->setAutoExclusive(checkable);
            search->addWidget(b);
            return b;
        };
        auto button = [this](QLayout* l, const char* name, const QString& text) {
            auto* b = new QPushButton(text, this);
            b->setObjectName(QString::fromLatin1(name));
            // Push buttons in a QDialog are auto-default, so Enter in the pattern field would also
            // press one of them. With this off, Enter there only starts the search.
            b->setAutoDefault(false);
            l->addWidget(b);
            return b;
        };
        BtnDoStarting = tool("BtnDoStarting", QStringLiteral("Начало"), true);
        BtnDoStarting->setToolTip(QStringLiteral("Наименование начинается с образца (быстрее)"));
        BtnDoContaining = tool("BtnDoContaining", QStringLiteral("Содержит"), true);
        BtnDoContaining->setToolTip(QStringLiteral("Наименование содержит образец; % - любые символы"));
        BtnDoWords = tool("BtnDoWords", QStringLiteral("Слова"), true);
        BtnDoWords->setToolTip(QStringLiteral("Каждое слово образца начинает слово наименования"));
        EditName = new QLineEdit(this);
        EditName->setObjectName(QStringLiteral("EditName"));
        EditName->setAcceptDrops(true);
        search->addWidget(EditName, 1);
        SpeedButtonFind = button(search, "SpeedButtonFind", QStringLiteral("поиск"));
        BtnCopy = button(search, "BtnCopy", QStringLiteral("копия"));
        BtnSwap = tool("BtnSwap", QStringLiteral("⇄"), false);
        BtnSwap->setToolTip(QStringLiteral("Переставить слова местами"));
        v->addLayout(search);

        Grid1 = new TznDBGrid(this);
        Grid1->setObjectName(QStringLiteral("Grid1"));
        Grid1->SetReadOnly(true);
        // Takes the clicked row through the same checks as the Ok button, so a changed pattern
        // leads to a new search instead.
        Grid1->OnDblClick = [this](TznDBGrid*) { ActionEnter(); };
        v->addWidget(Grid1, 1);
        auto* labels = new QHBoxLayout;
        LabSpeed = new QLabel(QStringLiteral("Выполнено за:"), this);
        LabSpeed->setObjectName(QStringLiteral("LabSpeed"));
        LabFetched = new QLabel(this);
        LabFetched->setObjectName(QStringLiteral("LabFetched"));
        FFetchTimer = new QTimer(this);
        FFetchTimer->setInterval(0);  // whenever the window is idle
        connect(FFetchTimer, &QTimer::timeout, this, [this] { fetchStep(); });
        labels->addWidget(LabSpeed);
        labels->addWidget(LabFetched, 1);
        v->addLayout(labels);

        auto* buttons = new QHBoxLayout;
        BtnEnter = button(buttons, "BtnEnter", QStringLiteral("Ok (Enter)"));
        BtnSaveNotGlossary = button(buttons, "BtnSaveNotGlossary", QStringLiteral("Ok без глоссария"));
        BtnInsert = button(buttons, "BtnInsert", QStringLiteral("Создать (Ins)"));
        SpeedButton1 = button(buttons, "SpeedButton1", QStringLiteral("Список"));
        SpeedButtonDelStr = button(buttons, "SpeedButtonDelStr", QStringLiteral("исключить"));
        BtnBad = button(buttons, "BtnBad", QStringLiteral("BAD"));
        BtnBad->setToolTip(QStringLiteral("Не проходит ОТК"));
        buttons->addStretch(1);
        BtnIgnore = button(buttons, "BtnIgnore", QStringLiteral("Пропуск (ESC)"));
        BtnClose = button(buttons, "BtnClose", QStringLiteral("СТОП"));
        v->addLayout(buttons);

        NGlossary = new QAction(QStringLiteral("Глоссарий по данному коду"), this);
        NGlossary->setObjectName(QStringLiteral("NGlossary"));
        // The enabled state doubles as the access check: ShowGlossary tests it again, because it
        // is also called when the grid scrolls and not just from this action.
        NGlossary->setEnabled(CheckAccessRight(QStringLiteral("REF:GLOSSARY")));
        N2 = new QAction(QStringLiteral("Редактировать код"), this);
        N2->setObjectName(QStringLiteral("N2"));
        NotVisibleActionChangeSearch = new QAction(this);
        NotVisibleActionChangeSearch->setObjectName(QStringLiteral("NotVisibleActionChangeSearch"));
        NotVisibleActionChangeSearch->setShortcut(QKeySequence(Qt::Key_F3));
        auto* insert = new QAction(this);
        insert->setShortcut(QKeySequence(Qt::Key_Insert));
        // Added to the dialog itself so that F3 and Ins work wherever the focus is inside the
        // window. The two actions below belong to the grid.
        addActions({NotVisibleActionChangeSearch, insert});
        Grid1->addAction(NGlossary);
        Grid1->addAction(N2);

        connect(BtnDoStarting, &QToolButton::clicked, this, [this] { SetMode(fmStarting, true); });
        connect(BtnDoContaining, &QToolButton::clicked, this, [this] { SetMode(fmContaining, true); });
        connect(BtnDoWords, &QToolButton::clicked, this, [this] { SetMode(fmWords, true); });
        connect(BtnSwap, &QToolButton::clicked, this, [this] { ActionSwap(); });
        connect(EditName, &QLineEdit::returnPressed, this, [this] { Find(); });
        connect(EditName, &QLineEdit::textChanged, this, [this] { updateButtons(); });
        connect(SpeedButtonFind, &QPushButton::clicked, this, [this] { Find(); });
        // Puts the full source name into the pattern, unlike SetCurrName, which offers only its
        // stem.
        connect(BtnCopy, &QPushButton::clicked, this, [this] {
            EditName->setText(CurrName());
            Find();
        });
        connect(BtnEnter, &QPushButton::clicked, this, [this] { ActionEnter(true); });
        connect(BtnSaveNotGlossary, &QPushButton::clicked, this, [this] { ActionEnter(false); });
        connect(BtnInsert, &QPushButton::clicked, this, [this] { ActionInsert(); });
        connect(insert, &QAction::triggered, this, [this] { ActionInsert(); });
        connect(SpeedButton1, &QPushButton::clicked, this, [this] { ChooseFromList(); });
        connect(SpeedButtonDelStr, &QPushButton::clicked, this, [this] { Miss(); });
        connect(BtnBad, &QPushButton::clicked, this, [this] { ActionBad(); });
        // Closing codes tell the caller what was decided: 5 skips this name, 2 stops, 1 means a
        // code is in FID, 250 marks the name as missed and 260 as bad.
        connect(BtnIgnore, &QPushButton::clicked, this, [this] { done(5); });
        connect(BtnClose, &QPushButton::clicked, this, [this] { done(2); });
        connect(NGlossary, &QAction::triggered, this, [this] { ShowGlossary(); });
        connect(N2, &QAction::triggered, this, [this] { EditCode(); });
        connect(NotVisibleActionChangeSearch, &QAction::triggered, this, [this] { ChangeSearch(); });
        // a double click in the name appends the word under the caret
        connect(stName, &QLineEdit::cursorPositionChanged, this, [this](int, int n) { FCP = n; });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при создании формы"));
    }
    // Kept as a replaceable callable. The argument carries the initial text in and the entered
    // text out, and false means the prompt was cancelled.
    AskComment = [this](QString& c) {
        bool ok = false;
        c = QInputDialog::getText(this, QStringLiteral("Комментарий"), QStringLiteral("Комментарий"), QLineEdit::Normal, c, &ok);
        return ok;
    };
    int mode = fmContaining;
    if (TAppIniFile* ini = AppIniFile()) mode = ini->ReadInteger(kFindCodeFormSection, settingsKey(), fmContaining);
    // The stored number is checked before the cast to TFindMode. A value out of range, or the word
    // mode for a directory other than goods, falls back to fmContaining.
    if (mode < fmStarting || mode > fmWords || (mode == fmWords && GlossaryType() != gtGoods)) mode = fmContaining;
    // No search here, since the fields are still empty and Find would only complain about an empty
    // pattern.
    SetMode(TFindMode(mode), false);
}

// Saves the mode under the same key the constructor reads, then takes the data apart in order: the
// fetch stops, the grid lets go of the dataset, and only then is the dataset destroyed. Exceptions
// from that part are swallowed because one leaving a destructor would end the program.
TFindCodeForm::~TFindCodeForm() {
    if (TAppIniFile* ini = AppIniFile()) ini->WriteInteger(kFindCodeFormSection, settingsKey(), FMode);
    try {
        stopFetch();
        Grid1->SetDataSet(nullptr);
        FQuery.reset();
    } catch (...) {
    }
}

// Keeps a separate mode for each register type: type 3 uses "DoFindOption3", and a form without an
// owner uses the bare "DoFindOption".
QString TFindCodeForm::settingsKey() const {
    return FOwner ? QStringLiteral("DoFindOption") + QString::number(FOwner->RegisterType) : QStringLiteral("DoFindOption");
}

// Recomputes what depends on the glossary type, the owner's flags and the pattern text. Swapping
// needs exactly one % to split the pattern into two parts. It runs on every change of the pattern,
// so keep it cheap.
void TFindCodeForm::updateButtons() {
    BtnDoWords->setEnabled(GlossaryType() == gtGoods);
    BtnSwap->setEnabled(EditName->text().count(QLatin1Char('%')) == 1);
    const bool miss = FOwner && FOwner->CanMiss && (GlossaryType() == gtGoods || GlossaryType() == gtOrg);
    SpeedButtonDelStr->setVisible(miss);
    BtnBad->setVisible(FOwner && FOwner->CanBad);
}

// The one place that changes FMode, which keeps the buttons in step with it. Word search exists
// for goods only and becomes fmContaining elsewhere. With Search set, the query runs at once with
// the current pattern.
void TFindCodeForm::SetMode(TFindMode Mode, bool Search) {
    if (Mode == fmWords && GlossaryType() != gtGoods) Mode = fmContaining;
    FMode = Mode;
    BtnDoStarting->setChecked(Mode == fmStarting);
    BtnDoContaining->setChecked(Mode == fmContaining);
    BtnDoWords->setChecked(Mode == fmWords);
    updateButtons();
    if (Search) Find();
}

// F3 cycles starting, containing, words and back to starting for goods. For other directories it
// switches between the first two.
void TFindCodeForm::ChangeSearch() {
    TFindMode next = FMode == fmStarting ? fmContaining : FMode == fmContaining ? fmWords : fmStarting;
    // Has to be resolved before SetMode, which would turn fmWords into fmContaining and leave the
    // cycle stuck there.
    if (next == fmWords && GlossaryType() != gtGoods) next = fmStarting;
    SetMode(next, true);
}

// Copies the owner's current values into the window. It does nothing without an owner and does not
// start a search.
void TFindCodeForm::SetFields() {
    if (!FOwner) return;
    SetPlaceCap(FOwner->PlaceCapValue);
    SetPrice(FOwner->PriceValue);
    SetProducer(FOwner->NameProducerValue);
    SetCountry(FOwner->NameCountryVAlue);
    SetCurrName(FOwner->EffectiveName().trimmed());
    // Called explicitly because textChanged stays silent when the new stem equals the old one,
    // while the owner's flags and type still have to be applied.
    updateButtons();
}

// The full name stays in stName, where CurrName reads it for new records, while the editable
// pattern gets only its search stem. Selecting the stem lets typing replace it.
void TFindCodeForm::SetCurrName(const QString& Name) {
    stName->setText(Name);
    stName->setToolTip(Name);
    EditName->setText(NameSearchStem(Name));
    EditName->selectAll();
}
QString TFindCodeForm::CurrName() const { return stName->text(); }
void TFindCodeForm::SetPrice(const QString& V) { stPrice->setText(V); stPrice->setVisible(!V.isEmpty()); }
void TFindCodeForm::SetPlaceCap(const QString& V) { stPlaceCap->setText(V); stPlaceCap->setVisible(!V.isEmpty()); }
void TFindCodeForm::SetCountry(const QString& V) { stNameCountry->setText(V); stNameCountry->setVisible(!V.isEmpty()); }
// Hides the field when there is nothing to show. The text is also used as data: Find positions the
// grid by it and ActionInsert looks the producer up by it.
void TFindCodeForm::SetProducer(const QString& V) { stNameProducer->setText(V); stNameProducer->setVisible(!V.isEmpty()); }

// Runs a new search from the pattern and mode. Returns false only when the pattern holds no
// searchable items, in which case the previous result stays untouched. True means the query ran,
// even if it found no rows.
bool TFindCodeForm::Find() {
    const QString pattern = EditName->text();
    const QStringList items = SearchPatternItems(pattern, FMode);
    if (items.isEmpty()) {
        CreateHintW(QStringLiteral("Фильтр набора пуст! Введите искомое слово!"));
        return false;
    }
    if (FMode == fmStarting && pattern.contains(QLatin1Char('%')))
        CreateHintW(QStringLiteral("Символ % при данном выборе варианта поиска работает как пробел"));
    const int type = GlossaryType();
    TWaitCursor wait(this);
    // Order matters: the timer and cursor stop first because fetchStep appends to FQuery, then the
    // grid is detached so it does not point at a destroyed dataset, and only then is the dataset
    // released.
    stopFetch();
    Grid1->SetDataSet(nullptr);
    FQuery.reset();
    QStringList names;
    // Word mode for goods binds one parameter per item, so three words give three parameters. The
    // other modes use just the first item.
    const int used = FMode == fmWords && type == gtGoods ? int(items.size()) : 1;
    for (int i = 0; i < used; ++i) names << SearchParamName(type, i, FMode, FOwner != nullptr);
    // the text changes only with the directory, the mode or the item count
    // (all in the parameter names), so the prepared statement is reused
    if (FSQL.isEmpty() || names != FParamNames) {
        FSQL = BuildFindSQL(type, FMode, names, !stNameProducer->text().isEmpty(), !stNameCountry->text().isEmpty());
        FParamNames = names;
    }
    TVariantDynArray values;
    for (int i = 0; i < used; ++i) {
        // Matching is done in upper case. Word mode also passes each word through the database's
        // own normalisation, containing mode wraps it, so "аспирин" becomes "%АСПИРИН%", and
        // starting mode passes the upper-cased text as it is.
        QString v = items[i].toUpper();
        if (FMode == fmWords)
            v = DM()->QueryValue(QStringLiteral("select result from get_normalize_name_goods(:name)"), {Variant(v)}).ToString();
        else if (FMode == fmContaining)
            v = QLatin1Char('%') + v + QLatin1Char('%');
        values.push_back(Variant(v));
    }
    FStartTick = int64_t(GetTickCount64());
    // a cursor of its own: the first rows show at once, the rest come in
    // steps while the window is idle
    FCursor.reset(DM()->Statements().CreateUIBQuery(nullptr, false, false));
    FCursor->StartTransaction = true;
    FCursor->SetSQL(FSQL);
    for (int i = 0; i < used; ++i) FCursor->SetParamByName(names[i], values[size_t(i)]);
    // This transaction stays open for as long as rows are being read. stopFetch commits it,
    // whether the cursor ran out, failed or was abandoned for a new search.
    TStatements::StartTransaction(FCursor.get());
    FCursor->ExecQuery();
    FQuery = std::make_unique<TClientDataSet>();
    // Field definitions follow the cursor's column order, which fetchStep relies on when it fills
    // a row by index.
    for (int i = 0; i < FCursor->FieldCount(); ++i) {
        const TFbColumnInfo info = FCursor->FieldInfo(i);
        int size = 0;
        const TFieldType t = TFbQueryDataSet::FieldTypeOf(info, size);
        FQuery->FieldDefs.Add(info.Name, t, size);
    }
    FQuery->CreateDataSet();
    // Set before the first batch, since the appended rows are loaded data and not edits.
    FQuery->LogChanges = false;
    // Loads the first batch before the grid is attached. If that already exhausts the cursor,
    // fetchStep releases it and the timer is not started below.
    fetchStep();
    // Remembers the mode and the raw pattern of this result. ActionEnter compares it with the
    // current ones to decide whether the rows still answer what is typed.
    FSearched = QString::number(FMode) + QLatin1Char('|') + pattern;
    Grid1->SetDataSet(FQuery.get());
    // Keeps an already open glossary window on the current row. It is assigned after the first
    // batch so that loading those rows does not drive that window.
    FQuery->AfterScroll = [this](TDataSet&) {
        if (TGlossaryForm* g = TGlossaryForm::Instance(); g && g->isVisible()) ShowGlossary();
    };
    // Moves the focus off the pattern field, so that the next ActionEnter takes a row instead of
    // searching again.
    Grid1->setFocus();
    // the row of the shown producer and country
    const QString producer = stNameProducer->text().trimmed().toUpper(), country = stNameCountry->text().trimmed().toUpper();
    // Looks for the row by prefix without regard to case, so a shown "Байер" finds "БАЙЕР АГ".
    // Only the first batch is scanned, as later rows are not loaded yet. Without a match the
    // cursor goes back to the first row.
    if ((type == gtGoods && !producer.isEmpty()) || (type == gtProducer && !country.isEmpty())) {
        for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) {
            const bool p = type != gtGoods ||
                           FQuery->FieldByName(QStringLiteral("NAME_PRODUCER"))->AsString().toUpper().startsWith(producer);
            const bool c = FQuery->FieldByName(QStringLiteral("NAME_COUNTRY"))->AsString().toUpper().startsWith(country);
            if (p && c) break;
        }
        if (FQuery->Eof()) FQuery->First();
    } else
        FQuery->First();
    showSpeed();
    // A cursor that still exists means unread rows remain, so the count is shown and the idle
    // timer takes over.
    if (FCursor) {
        LabFetched->setText(QString::number(FQuery->RecordCount()));
        FFetchTimer->start();
    }
    return true;
}

// Shows the time since Find started its query, converted from milliseconds: 1234 ms is 1.234 s. It
// is written after the first batch and again when the last row arrives, so the final figure
// includes the idle fetching.
void TFindCodeForm::showSpeed() {
    const double sec = double(int64_t(GetTickCount64()) - FStartTick) / 1000.0;
    LabSpeed->setText(QStringLiteral("Выполнено за: ") + FormatFloat(QStringLiteral("0.000"), sec) + QStringLiteral("c."));
}

// The cursor exists only while a result is being read, because stopFetch drops it at the end, on
// an error and before a new search.
bool TFindCodeForm::Fetching() const { return FCursor != nullptr; }

// Ends background reading and may be called when nothing is running. Errors from closing or
// committing are ignored so that the cursor is released in either case and a new search can start.
// Rows already copied stay in FQuery.
void TFindCodeForm::stopFetch() {
    FFetchTimer->stop();
    if (FCursor) {
        try {
            FCursor->Close();
            TStatements::Commit(FCursor.get());
        } catch (const Exception&) {
        }
        FCursor.reset();
    }
}

// Copies one batch from the cursor to the dataset, called once by Find and then by the timer until
// the cursor ends. Controls are disabled meanwhile so the grid does not redraw for each appended
// row.
void TFindCodeForm::fetchStep() {
    if (!FCursor || !FQuery) return;
    const int step = FetchStep > 0 ? FetchStep : 1000;
    // Rounds up to the next multiple of the step: with 1000, an empty dataset is filled to 1000
    // rows, and one holding 1000 goes to 2000.
    const int target = (FQuery->RecordCount() / step + 1) * step;
    // Appending moves the current record, so the user's row is remembered and restored after the
    // batch. -1 marks an empty dataset with nothing to restore.
    const TBookmark here = FQuery->RecordCount() > 0 ? FQuery->GetBookmark() : -1;
    FQuery->DisableControls();
    std::vector<Variant> row(size_t(FCursor->FieldCount()));
    try {
        while (!FCursor->Eof() && FQuery->RecordCount() < target) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = FCursor->FieldValue(int(i));
            FQuery->AppendRecord(row);
            FCursor->Next();
        }
    } catch (const Exception& e) {
        // Balances DisableControls on the error path too, otherwise the grid would stay frozen.
        // stopFetch then keeps the timer from repeating the failed read, and the rows read so far
        // remain usable.
        FQuery->EnableControls();
        stopFetch();
        CreateHintE(e.Message());
        return;
    }
    if (here >= 0 && FQuery->BookmarkValid(here)) FQuery->GotoBookmark(here);
    FQuery->EnableControls();
    if (FCursor->Eof()) {
        // all rows are here: the count gives way to the time again
        stopFetch();
        LabFetched->clear();
        showSpeed();
    } else
        LabFetched->setText(QString::number(FQuery->RecordCount()));
}

// Runs the window modally and returns the code given to done(). The windows still visible are then
// asked to repaint.
int TFindCodeForm::Execute() {
    const int r = exec();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->update();
    return r;
}

// Gives the ID of the current row, or an empty string when there is no dataset, it is closed or it
// has no rows. Callers treat the empty string as no row.
QString TFindCodeForm::rowID() const {
    return FQuery && FQuery->Active() && !FQuery->IsEmpty() ? FQuery->FieldByName(QStringLiteral("ID"))->AsString()
                                                           : QString();
}

// With the focus in the pattern field this only searches. Otherwise it accepts the current row,
// provided the result still belongs to the typed pattern and mode, and closes with 1.
// SaveInGlossary is passed to the caller through SaveInGlossaryResult.
void TFindCodeForm::ActionEnter(bool SaveInGlossary) {
    if (EditName->hasFocus()) {
        Find();
        return;
    }
    // a changed pattern searches again instead of taking a row of the old result
    if (!rowID().isEmpty() && FSearched == QString::number(FMode) + QLatin1Char('|') + EditName->text()) {
        FID = rowID();
        SaveInGlossaryResult = SaveInGlossary;
        done(1);
        return;
    }
    if (Find()) Grid1->setFocus();
}

// Opens the insert dialog for a new element, prefilled from the shown name, producer, pack and
// country. Returns false and leaves the search open when the dialog is cancelled, otherwise closes
// with the new ID as the chosen code.
bool TFindCodeForm::ActionInsert() {
    const int type = GlossaryType();
    std::unique_ptr<TznRefElement> e(TznRefElement::Create(elementMeta(type), nullptr));
    const QString producer = stNameProducer->text().trimmed(), country = stNameCountry->text().trimmed();
    if (type == gtGoods && !producer.isEmpty()) {
        // Resolves the producer's name to an ID either directly, by normalised producer and
        // country names, or through the producers glossary. In the glossary half a normalised
        // country of '-' counts as null and so matches an entry without a country. If nothing is
        // found, the field is left unset.
        const Variant p = DM()->QueryValue(
            QStringLiteral("select a.id from producers a join COUNTRIES b on a.id_countries = b.id  where "
                           "a.name_norm=(select result from get_normalize_name_producer(:p_name)) and "
                           "b.name_norm=(select result from get_normalize_name_country(:p_name1))"
                           " union "
                           "select id_producers from PRODUCERS_GLOSSARY where name=(select result from  "
                           "get_normalize_name_producer(:p_name))  and name_country is not distinct from (select "
                           "nullif(result,'-') from  get_normalize_name_country(:p_name1))"),
            {Variant(producer), orNull(country)});
        if (!p.IsNull()) e->SetValue(QStringLiteral("id_producers"), p);
    }
    if (type == gtGoods && !stPlaceCap->text().isEmpty()) {
        bool ok = false;
        // Only a plain whole number is accepted: "10" gives 10, while "10 шт" fails to convert and
        // is stored as 0.
        const int cap = stPlaceCap->text().trimmed().toInt(&ok);
        e->SetValue(QStringLiteral("place_cap"), Variant(ok ? cap : 0));
    }
    if (type == gtProducer && !country.isEmpty()) {
        const Variant c = DM()->QueryValue(
            QStringLiteral("select id from COUNTRIES where name_norm=(select result from get_normalize_name_country(:p_name))"
                           " union "
                           "select id_countries from COUNTRIES_GLOSSARY where name=(select result from  "
                           "get_normalize_name_country(:p_name))"),
            {Variant(country)});
        if (!c.IsNull()) e->SetValue(QStringLiteral("id_countries"), c);
    }
    e->SetValue(QStringLiteral("name"), Variant(CurrName()));
    if (!e->InsertDialog()) return false;
    FID = e->ID();
    SaveInGlossaryResult = true;
    done(1);
    return true;
}

// Exchanges the two sides of a single %, so "500%аспирин" becomes "аспирин%500". If one side is
// empty the text is left alone, but the search still runs.
void TFindCodeForm::ActionSwap() {
    const QString p = EditName->text();
    if (p.count(QLatin1Char('%')) != 1) return;
    const int i = p.indexOf(QLatin1Char('%'));
    const QString a = p.left(i), b = p.mid(i + 1);
    if (!a.isEmpty() && !b.isEmpty()) EditName->setText(b + QLatin1Char('%') + a);
    Find();
}

void TFindCodeForm::ActionBad() {
    if (!FOwner || !FOwner->CanBad) return;
    // Works on a copy, because a cancelled prompt may overwrite its argument and the earlier
    // comment must survive.
    QString c = IsBadCommentResult;
    if (!AskComment(c)) return;
    IsBadCommentResult = c;
    done(260);
}

// Marks the name as one to be left out and closes with 250. For organisations MissedValue is just
// 1, while for goods it is the ID of a record created through its own dialog. Cancelling that
// dialog keeps the search open.
void TFindCodeForm::Miss() {
    if (!FOwner || !FOwner->CanMiss) return;
    if (GlossaryType() == gtOrg) {
        FOwner->MissedValue = 1;
        done(250);
    } else if (GlossaryType() == gtGoods) {
        Tk5RefElementGoodsMiss e;
        e.SetValue(QStringLiteral("name"), Variant(CurrName()));
        if (!e.InsertDialog()) return;
        FOwner->MissedValue = e.IDInt();
        done(250);
    }
}

// Chooses from the directory's own selection dialog, bypassing the search result. Cancelling it
// returns to this window unchanged.
void TFindCodeForm::ChooseFromList() {
    std::unique_ptr<TznRefElement> e(TznRefElement::Create(elementMeta(GlossaryType()), nullptr));
    if (!e->SelectDialog()) return;
    FID = e->ID();
    done(1);
}

void TFindCodeForm::EditCode() {
    const QString id = rowID();
    if (id.isEmpty()) {
        znMessageWarning(QStringLiteral("Таблица не открыта или пуста"), QStringLiteral("!"));
        return;
    }
    std::unique_ptr<TznRefElement> e(TznRefElement::Create(elementMeta(GlossaryType()), nullptr));
    // The grid shows a copy read earlier, so the record may have been deleted since and has to be
    // looked up again before editing.
    if (!e->FindKey(id)) {
        znMessageWarning(QStringLiteral("Не найдена такая запись!"), QStringLiteral("!"));
        return;
    }
    // Searches again after a confirmed edit, since the in-memory rows do not pick up the change by
    // themselves.
    if (e->UpdateDialog()) Find();
}

// Points the glossary window at the current row. Errors are shown as a hint and not passed on,
// because this also runs from the dataset's scroll handler.
void TFindCodeForm::ShowGlossary() {
    if (!NGlossary->isEnabled()) return;
    try {
        TGlossaryForm* g = CreateGlossaryForm();
        g->SetGlossaryType(GlossaryType());
        g->SetID(rowID());
        g->show();
    } catch (const Exception& e) {
        CreateHintE(e.Message());
    }
}

// Puts a word into the pattern and searches at once. Appending joins it with %, so "аспирин" and
// "500" give "аспирин%500". A blank word is ignored and causes no search.
void TFindCodeForm::PickWord(const QString& Word, bool Append) {
    const QString w = Word.trimmed();
    if (w.isEmpty()) return;
    if (Append && !EditName->text().isEmpty())
        EditName->setText(EditName->text() + QLatin1Char('%') + w);
    else
        EditName->setText(w);
    Find();
}

// Appending needs the double click to have selected something, yet the word is taken by position
// through NameWordAt. Without Append, a selection made by the user is used whole, even if it spans
// several words, and otherwise the word at Pos replaces the pattern.
void TFindCodeForm::PickFromName(QLineEdit* Source, int Pos, bool Append) {
    if (Append) {
        // the word where the caret was put before the double click
        if (Source->hasSelectedText()) PickWord(NameWordAt(Source->text(), FCP), true);
        return;
    }
    if (Source->hasSelectedText()) {
        PickWord(Source->selectedText().trimmed(), false);
        return;
    }
    PickWord(NameWordAt(Source->text(), Pos), false);
}

// Handles the mouse for the name and producer fields only. A left press just records the caret
// position and goes on to the edit, while a double click and a right click are consumed here.
bool TFindCodeForm::eventFilter(QObject* Watched, QEvent* Event) {
    auto* e = qobject_cast<QLineEdit*>(Watched);
    if (!e || (e != stName && e != stNameProducer)) return QDialog::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
        if (auto* m = static_cast<QMouseEvent*>(Event); m->button() == Qt::LeftButton)
            FCP = e->cursorPositionAt(m->position().toPoint());
        break;
    // The event is handed to the edit directly, which does not pass through this filter again.
    // Returning true then stops Qt from delivering the same double click a second time.
    case QEvent::MouseButtonDblClick: {
        // the line edit selects the word first, then the word is appended
        e->event(Event);
        PickFromName(e, FCP, true);
        return true;
    }
    case QEvent::ContextMenu:
        PickFromName(e, e->cursorPositionAt(static_cast<QContextMenuEvent*>(Event)->pos()), false);
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(Watched, Event);
}

// Registers two ways to create the window: a factory that receives the register being processed,
// and creation by form name with no owner, where the buttons for missed and bad names stay hidden.
void RegisterFindCodeForm() {
    SetFindCodeDialogFactory([](TK5Register* Owner) -> TFindCodeDialogBase* { return new TFindCodeForm(Owner); });
    RegisterProjectForm(QStringLiteral("TFindCodeForm"), [](QObject* owner) -> QObject* {
        return new TFindCodeForm(nullptr, qobject_cast<QWidget*>(owner));
    });
}
