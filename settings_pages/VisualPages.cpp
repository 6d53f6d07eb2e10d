// The program's look: window interface, style, cursors and hints, and the
// global appearance of every grid.
#include "settings_pages/SettingsPages.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/StringList.h"
#include "core/gui/FormUtils.h"
#include "core/gui/IniControls.h"
#include "core/gui/StyleUtils.h"
#include "gridviews/GlobalGridSettings.h"
#include "settings/AppIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QFileInfo>
#include <map>

using K = TKitKind;

namespace {
// Reads the saved style name afresh on each call. This is the stored choice, which can differ from
// the style now applied while the user is trying one out, so DoBeforeClose() can compare the two.
QString StoredStyle() { return AppIniFile()->CurrentStyleFile(); }
}  // namespace

TParamsFrameMainVisual::TParamsFrameMainVisual(QWidget* AOwner) : TKitPage(AOwner) {
    const QString localHint = QStringLiteral("Параметры, выделенные данным образом,\nявляются локальными для данного рабочего места, \n"
                                             "которое привязывается к каталогу, \nв котором работает программа.");
    // The position of an item is the stored value: Save() compares currentIndex() with
    // InterfaceType(), so 0 means MDI and 1 means SDI. Reordering the items would change the
    // meaning of settings already saved.
    Add(Row(K::Combo, "ComboBoxInterfaceType", "- оконный интерфейс", LocalProp("InterfaceType"))
            .WithItems({"Мультидокументный интерфейс (MDI)", "Однодокументный интерфейс (SDI)"}));

    // The style list: the system style, the built-in ones, the files of "Styles".
    const QString styleHint = QStringLiteral("Разместите файлы со стилями (файлы с расширением .qss) в подкаталоге \"Styles\" \n"
                                             "каталога, содержащего исполняемый модуль программы, и они будут доступны здесь для выбора.");
    auto* styleLabel = new QLabel(
        QStringLiteral("- файл стиля (стили размещаются в рабочем каталоге программы, подкаталог: %Styles%)")
            .replace(QStringLiteral("%Styles%"), QStringLiteral("Styles")));
    styleLabel->setToolTip(styleHint);
    EditStyleNames = new QComboBox;
    EditStyleNames->setObjectName(QStringLiteral("EditStyleNames"));
    EditStyleNames->setToolTip(styleHint);
    // The empty text stands for the system style. It is applied and stored as an empty string, and
    // StyleInfoText() treats it as a built-in entry rather than as a file name.
    EditStyleNames->addItem(QString());
    // The text of an entry is also its value: the same string goes to ApplyStyle() and into the
    // settings. The prefix is what lets StyleInfoText() tell a built-in style from a file, so it
    // has to stay part of the text.
    for (const QString& n : TznStyleUtils::BuiltInStyleNames())
        if (TznStyleUtils::IsStyleAvailableFromRes(n)) EditStyleNames->addItem(TznStyleUtils::BuiltInPrefix() + n);
    QStringList files = TznStyleUtils::StyleFileNamesAvailable();
    // Sorted before being added, so the files are in alphabetical order among themselves while the
    // system and built-in entries keep their places above them.
    files.sort(Qt::CaseInsensitive);
    EditStyleNames->addItems(files);
    styleLabel->setBuddy(EditStyleNames);
    ButtonDemo = new QPushButton(QStringLiteral("Демонстрация стиля"));
    ButtonDemo->setObjectName(QStringLiteral("ButtonDemo"));
    ButtonInfo = new QPushButton(QStringLiteral("Информация"));
    ButtonInfo->setObjectName(QStringLiteral("ButtonInfo"));
    connect(ButtonDemo, &QPushButton::clicked, this, [this] { ButtonDemoClick(); });
    connect(ButtonInfo, &QPushButton::clicked, this, [this] { ButtonInfoClick(); });
    Column()->addWidget(styleLabel);
    auto* styleLine = new QHBoxLayout;
    styleLine->addWidget(EditStyleNames, 1);
    styleLine->addWidget(ButtonDemo);
    styleLine->addWidget(ButtonInfo);
    Column()->addLayout(styleLine);
    // The step has a loading half and an empty second half, because the style needs more than a
    // plain write: Save() has to apply it first and store it afterwards.
    AddStep(
        [this] {
            const QString stored = StoredStyle();
            int found = -1;
            // The case is ignored, so a name stored as "Dark.qss" still finds the entry
            // "dark.qss". With no match the index stays -1, which shows no entry and makes
            // currentText() empty.
            for (int i = 0; i < EditStyleNames->count(); ++i)
                if (EditStyleNames->itemText(i).compare(stored, Qt::CaseInsensitive) == 0) found = i;
            EditStyleNames->setCurrentIndex(found);
        },
        {});

    Add(Row(K::Check, "CheckAutoFetch", "Автоматический добор таблицы при просмотре", LocalProp("AutoFetch")));
    auto* refEdit = Add(Row(K::Check, "cbDisableRefEdit", "Отключить редактирование справочников", LocalProp("DisableRefEdit")));
    refEdit->setEnabled(false);  // read and written, not for the user to change
    Add(Row(K::Check, "cbToolbarAutoHide", "Скрывать главную панель инструментов при разворачивании окна в программе",
            LocalProp("ToolbarAutoHide")));
    Add(Row(K::Combo, "EditGridSaverParams", "Настройки вида таблиц:", SharedProp("GridSaverParams"))
            .WithItems({"Локальное размещение с общими настройками", "Локальное размещение локально для каждого пользователя",
                        "В общем каталоге общее для всех", "В общем каталоге уникально для каждого пользователя"})
            .WithHint(localHint));
    Add(Row(K::Combo, "EditLoadPictureType", "Загрузка картинок из базы данных", SharedProp("LoadPictureType"))
            .WithItems({"Через временный файл (форматы определены стандартно)",
                        "Через поток в памяти (форматы определены вручную)"})
            .WithHint(localHint));
    Add(Row(K::File, "EditHourGlassCursorFileName", "Курсор занятой системы:", LocalProp("CursorHourGlassFile"))
            .WithFilter(QStringLiteral("Курсоры|*.cur;*.png|Живые курсоры|*.ani")));
    ButtonSystemCursor = new QPushButton(QStringLiteral("System"));
    ButtonSystemCursor->setObjectName(QStringLiteral("ButtonSystemCursor"));
    // Puts a marker text in place of a file name. It travels through the same setting as a real
    // path, so the cursor is not touched until Save() reads the setting back. The cast relies on
    // the kit building a line edit for a row of the File kind.
    connect(ButtonSystemCursor, &QPushButton::clicked, this, [this] {
        static_cast<QLineEdit*>(Control(QStringLiteral("EditHourGlassCursorFileName")))
            ->setText(QStringLiteral("(система-по умолчанию)"));
    });
    auto* sysLine = new QHBoxLayout;
    sysLine->addWidget(ButtonSystemCursor);
    sysLine->addStretch();
    Column()->addLayout(sysLine);
    Add(Row(K::File, "EditCalcName", "Калькулятор:", LocalProp("CalcName"))
            .WithFilter(QStringLiteral("Все файлы (*.*)|*|Программы|*")));
    Add(Row(K::Check, "CheckIndicatorPosOnEdge", "Индикатор процесса - на край экрана", LocalProp("IndicatorPosOnEdge")));
    Add(Row(K::Check, "CheckHintsBottom", "Хинты приложения - снизу", LocalProp("HintsBottom")));
    Add(Row(K::Check, "CheckHintsDisplace", "Хинты приложения - выстеснять старые, а не добавлять к ним", LocalProp("HintsDisplace")));
    // Read by the start-up's source of the scripts' wait-window delay.
    Add(Row(K::Spin, "EditScriptWaitDelay", "Окно остановки скрипта через, сек.:",
            LocalAt([](TAppIniFile& Ini) { return Variant(Ini.ReadInteger(QStringLiteral("common"), QStringLiteral("ScriptWaitDelay"), 3)); },
                    [](TAppIniFile& Ini, const Variant& V) { Ini.WriteInteger(QStringLiteral("common"), QStringLiteral("ScriptWaitDelay"), V.ToInt()); },
                    {QStringLiteral("common/ScriptWaitDelay")}))
            .WithRange(0, 3600));
    // Comes last because it fills the controls from the settings: the rows and the style step have
    // to be registered, and the style list filled, before it runs.
    Load();
}

// The order matters here: the interface type is compared before the rows are stored, the cursor is
// taken up after they are stored, and the style comes last because it is the part that may throw.
void TParamsFrameMainVisual::Save() {
    auto* type = static_cast<QComboBox*>(Control(QStringLiteral("ComboBoxInterfaceType")));
    // Has to run before TKitPage::Save(). With 0 stored and SDI chosen, 1 differs from 0 and the
    // hint appears; after the base call both sides would be 1 and the user would not learn that a
    // restart is needed.
    if (type->currentIndex() != AppIniFile()->InterfaceType())
        CreateHintI(QStringLiteral("Для изменения интерфейса приложения требуется полная его перезагрузка."), QStringLiteral(" "));
    TKitPage::Save();
    // Takes the file name from the settings rather than from the control, so it depends on the
    // base Save() having just written it. The new cursor then works without a restart.
    SetBusyCursorFile(AppIniFile()->CursorHourGlassFile());
    try {
        // Applied before it is stored: if the style fails to load, the exception skips the next
        // line and the settings keep the previous name, so the failed style is not picked up at
        // the next start.
        applyChosen();
        AppIniFile()->SetCurrentStyleFile(EditStyleNames->currentText());
    } catch (const std::exception& e) {
        // The rest of the page is saved already.
        CreateHintE(KitErrorText(e), QStringLiteral("Ошибка загрузки стиля приложения: ") + StoredStyle());
    }
}

// Shared by the demonstration button and Save(). It stores nothing and lets exceptions through,
// since the two callers report a failure with different titles.
void TParamsFrameMainVisual::applyChosen() {
    TznStyleUtils::ApplyStyle(EditStyleNames->currentText());
    QWidget* settings = window();
    TznStyleUtils::CheckMDIStyles({settings});
    // Lets the events caused by the style change run before the window is raised, so that the
    // settings window ends up in front. Other pending events, user input included, may also be
    // handled here, so callers should not count on the controls staying untouched across this
    // call.
    QCoreApplication::processEvents();
    settings->raise();
}

// Leaves the stored style alone. The tried style stays in force until Save() keeps a choice or
// DoBeforeClose() puts the stored one back. Errors end here because an exception must not pass out
// of a Qt signal handler.
void TParamsFrameMainVisual::ButtonDemoClick() {
    try {
        applyChosen();
    } catch (const std::exception& e) {
        CreateHintE(KitErrorText(e), QStringLiteral("Ошибка загрузки стиля"));
    }
}

void TParamsFrameMainVisual::DoBeforeClose() {
    // A style only tried out does not outlive the settings window.
    const QString stored = StoredStyle();
    // Both tests are needed. Suppose the empty style is stored, the user demonstrates "a.qss" and
    // then picks the empty entry again without applying it: the list matches the stored name but
    // the applied style does not, so it must still be restored. After a successful Save() both
    // match and nothing is reloaded.
    if (EditStyleNames->currentText() == stored && TznStyleUtils::CurrentStyle() == stored) return;
    try {
        TznStyleUtils::ApplyStyle(stored);
        TznStyleUtils::CheckMDIStyles({window()});
    } catch (const std::exception& e) {
        // A stored style that no longer loads is reported instead of letting the exception out
        // into the closing of the window.
        CreateHintE(KitErrorText(e), QStringLiteral("Ошибка загрузки стиля приложения: ") + stored);
    }
}

// Being static, it works from the entry text alone and needs no page. Built-in entries are
// described from their resource data, files from the data read while checking the file.
QString TParamsFrameMainVisual::StyleInfoText(const QString& Entry) {
    QStringList lines;
    const QString prefix = TznStyleUtils::BuiltInPrefix();
    if (Entry.isEmpty() || Entry.startsWith(prefix)) {
        // Cuts the prefix off a built-in entry. The system entry has none, so it gives an empty
        // name, which the branches below use to tell it from a named style without data.
        const QString name = Entry.mid(Entry.isEmpty() ? 0 : prefix.size());
        TStringList res;
        if (TznStyleUtils::GetStyleResInfo(name, res)) {
            for (int i = 0; i < res.Count(); ++i) {
                const QString l = res[i];
                // Splits at the first colon, so "Version: 1:2" gives the key "version" and the
                // value "1:2". Without a colon the index is -1, and both left(-1) and mid(0)
                // return the whole line; unless that text is itself one of the keys, it is passed
                // on unchanged. Keys are compared in lower case.
                const int c = l.indexOf(u':');
                const QString key = l.left(c).trimmed().toLower(), value = l.mid(c + 1).trimmed();
                if (key == QLatin1String("name")) lines << QStringLiteral("Имя: ") + value;
                else if (key == QLatin1String("author")) lines << QStringLiteral("Автор: ") + value;
                else if (key == QLatin1String("authoremail") || key == QLatin1String("email")) lines << QStringLiteral("EMail: ") + value;
                else if (key == QLatin1String("authorurl") || key == QLatin1String("url")) lines << QStringLiteral("URL: ") + value;
                else if (key == QLatin1String("version")) lines << QStringLiteral("Версия: ") + value;
                else lines << l;
            }
        } else if (name.isEmpty()) {
            // The system style may have no description of its own, so the name is asked from the
            // QStyle the application is running with.
            lines << QStringLiteral("Встроенный стиль") << QStringLiteral("Имя: ") + QApplication::style()->name();
        } else {
            // A named built-in style without data is answered with a text, not an exception,
            // unlike an invalid file below.
            lines << QStringLiteral("Не найдены данные по стилю");
        }
        return lines.join(u'\n');
    }
    TStyleInfo info;
    // Any directory part of the entry is dropped, so the file is looked up in the styles folder
    // itself. The two parts are joined without a separator, so StylesFolder() has to end with one.
    // The ending of the exception text is tested in ButtonInfoClick(), so the two must be changed
    // together.
    if (!TznStyleUtils::StyleIsValid(TznStyleUtils::StylesFolder() + QFileInfo(Entry).fileName(), info))
        throw Exception(QStringLiteral("Стиль ") + Entry + QStringLiteral(" не валидный"));
    // Reads the fields that StyleIsValid() filled in. All five labels appear even when a field is
    // empty, whereas a built-in style shows just the lines its data contains.
    lines << QStringLiteral("Имя: ") + info.Name << QStringLiteral("Автор: ") + info.Author
          << QStringLiteral("EMail: ") + info.AuthorEMail << QStringLiteral("URL: ") + info.AuthorURL
          << QStringLiteral("Версия: ") + info.Version;
    return lines.join(u'\n');
}

void TParamsFrameMainVisual::ButtonInfoClick() {
    const QString entry = EditStyleNames->currentText();
    QString text;
    try {
        text = StyleInfoText(entry);
    } catch (const Exception& e) {
        // The invalid file is recognised by the end of the message, because the exception carries
        // no separate type for it. It gives a warning with the message alone; other failures are
        // shown as load errors.
        if (e.Message().endsWith(QStringLiteral(" не валидный"))) {
            CreateHintW(e.Message(), QStringLiteral(" "));
            return;
        }
        CreateHintE(e.Message(), QStringLiteral("Ошибка загрузки стиля"));
        return;
    } catch (const std::exception& e) {
        CreateHintE(KitErrorText(e), QStringLiteral("Ошибка загрузки стиля"));
        return;
    }
    CreateHintI(text, QStringLiteral("Информация о стиле:"), 60);
}

// ---- the global look of the grids

namespace {
// A spin box that tells apart its arrows (a click of the up-down) from typing.
class TUpDown : public QSpinBox {
public:
    // Runs after the value has changed and may be left empty. It is also called when a step at the
    // end of the range changes nothing.
    std::function<void()> OnClick;
    // Qt sends the arrow buttons, the arrow and page keys and the wheel through stepBy(), while
    // typing and setValue() do not pass here. The valueChanged signal fires inside the base call,
    // so its handlers see Stepping() as true.
    void stepBy(int Steps) override {
        m_stepping = true;
        QSpinBox::stepBy(Steps);
        // Cleared before OnClick, so a setValue() made from OnClick reaches the valueChanged
        // handlers as an ordinary change, not as a step.
        m_stepping = false;
        if (OnClick) OnClick();
    }
    bool Stepping() const { return m_stepping; }

private:
    bool m_stepping = false;
};

// One row ties a colour box to its field in the grid settings. The constructor, the loading step
// and Save() all walk the same table, so a colour cannot be loaded without being saved too.
struct TGridColorDef {
    const char* Name;
    // A pointer to a member, applied as s.*d.Field, so one loop can read or write any of the
    // colours.
    TColor TGlobalGridSettings::*Field;
    TColor (*Default)();  // the colour "default" stands for; nullptr: the box has no "default"
};
// Wrapped in a function so that a fixed colour fits the same column as the gradient defaults,
// which are computed by calls.
TColor BtnFace() { return clBtnFace; }
// For the text of the highlighted cell, "default" is stored as clNone, that is, as no colour set.
TColor NoColor() { return clNone; }
// The names serve both as object names and as keys of the box map in the constructor. A new row
// also needs a place in the layout there, and a name spelt differently in the two places would
// yield a null box.
const TGridColorDef kGridColors[] = {
    {"EditGlobalGradientStartColor", &TGlobalGridSettings::GlobalGradientStartColor, &DefaultGradientStartColor},
    {"EditGlobalGradientEndColor", &TGlobalGridSettings::GlobalGradientEndColor, &DefaultGradientEndColor},
    {"EditGlobalGradientHighlightStartColor", &TGlobalGridSettings::GlobalGradientHighlightStartColor,
     &DefaultGradientHighlightStartColor},
    {"EditGlobalGradientHighlightEndColor", &TGlobalGridSettings::GlobalGradientHighlightEndColor, &DefaultGradientHighlightEndColor},
    {"EditGlobalLineColor", &TGlobalGridSettings::GlobalLineColor, &BtnFace},
    {"EditGlobalFixedColor", &TGlobalGridSettings::GlobalFixedColor, &BtnFace},
    {"EditGlobalHighlightColor", &TGlobalGridSettings::GlobalHighlightColor, &BtnFace},
    {"EditGlobalHighlightTextColor", &TGlobalGridSettings::GlobalHighlightTextColor, &NoColor},
    {"EditGlobalFullRowSelectionColor", &TGlobalGridSettings::GlobalFullRowSelectionColor, nullptr},
};
}  // namespace

TParamsFrameVisualGrids::TParamsFrameVisualGrids(QWidget* AOwner) : TKitPage(AOwner) {
    AddHeading(QStringLiteral("Глобальные визуальные настройки всех таблиц в программе\n"
                              "(отменяют соответствующие локальные настройки каждой таблицы):"));
    // The object names are more than labels: the loading step and Save() find the controls by them
    // through findChild() and use the result unchecked. A rename has to be made in those places
    // too. The helper returns a plain QWidget, hence the casts around its calls.
    auto named = [](QWidget* W, const char* Name) {
        W->setObjectName(QString::fromLatin1(Name));
        return W;
    };
    // As the index of an item is what gets stored, new items belong at the end of a list.
    auto combo = [&](const char* Name, const QStringList& Items) {
        auto* c = new QComboBox;
        c->addItems(Items);
        named(c, Name);
        return c;
    };
    auto* form = new QFormLayout;
    auto* isStyle = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Задать стиль таблиц:")), "CheckIsGlobalDrawingStyle"));
    form->addRow(isStyle, combo("EditGlobalDrawingStyle", {"Классический", "Текущая тема", "Градиент"}));
    form->addRow(new QLabel(QStringLiteral("Подсветка заголовка при наведении мыши и нажатии:")),
                 combo("EditGlobalTitleHotTrack", {"Не определено", "Не подсвечивается", "Подсвечивать"}));
    CheckIsGlobalStrippedRowShadowLumi = static_cast<QCheckBox*>(named(
        new QCheckBox(QStringLiteral("Определить степень затемнения чересстрочного выделениия (0 - отключено)")),
        "CheckIsGlobalStrippedRowShadowLumi"));
    // Kept under its own type as well, because OnClick and Stepping() are not visible through the
    // QSpinBox member.
    auto* lumi = new TUpDown;
    EditStrippedRowShadowLumi = lumi;
    named(lumi, "EditStrippedRowShadowLumi");
    lumi->setRange(0, 100);
    // The arrows move by ten, but any whole number from 0 to 100 can be typed.
    lumi->setSingleStep(10);
    form->addRow(CheckIsGlobalStrippedRowShadowLumi, lumi);
    CheckIsGlobalStrippedRows = static_cast<QCheckBox*>(
        named(new QCheckBox(QStringLiteral("Определить интервал чересстрочного выделения (выделяются строки, кратные числу) "
                                           "(1-отключено везде,  >1 - использовать данную установку)")),
              "CheckIsGlobalStrippedRows"));
    auto* rows = new TUpDown;
    EditGlobalStrippedRows = rows;
    named(rows, "EditGlobalStrippedRows");
    rows->setRange(0, 100);
    form->addRow(CheckIsGlobalStrippedRows, rows);
    Column()->addLayout(form);

    // Used to place the boxes in the groups below and then copied into the loading step. The map
    // holds plain pointers; the boxes belong to their Qt parents once they are laid out.
    std::map<QString, TColorBox*> boxes;
    for (const TGridColorDef& d : kGridColors) {
        auto* b = new TColorBox;
        named(b, d.Name);
        // The entry is offered just where the table can say what "default" resolves to. Its item
        // data is clDefault, which Save() turns into a real colour.
        if (d.Default) b->insertItem(0, QStringLiteral("По умолчанию"), QVariant(int(clDefault)));
        boxes[QString::fromLatin1(d.Name)] = b;
    }
    auto* gradient = new QGroupBox(QStringLiteral("Настройки градиент-стиля:"));
    auto* g = new QGridLayout(gradient);
    g->addWidget(new QLabel(QStringLiteral("Градиент-цвета для фиксированных \nколонок и заголовков (clNull - отсутствие "
                                           "определения, \nclDefault - стандартный градиент):")),
                 0, 0);
    g->addWidget(boxes["EditGlobalGradientStartColor"], 0, 1);
    g->addWidget(boxes["EditGlobalGradientEndColor"], 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Градиент-цвета для выделенной ячейки:")), 1, 0);
    g->addWidget(boxes["EditGlobalGradientHighlightStartColor"], 1, 1);
    g->addWidget(boxes["EditGlobalGradientHighlightEndColor"], 1, 2);
    AddWidget(gradient);
    auto* classic = new QGroupBox(QStringLiteral("Настройки классического стиля:"));
    auto* cf = new QFormLayout(classic);
    cf->addRow(new QLabel(QStringLiteral("Цвет разделит.линии \n(clNull - отмена, clDefault - стандартный цвет):")),
               boxes["EditGlobalLineColor"]);
    AddWidget(classic);
    auto* other = new QFormLayout;
    other->addRow(new QLabel(QStringLiteral("Всегда отображать выделенное \n(даже в неактивном окне):")),
                  combo("EditGlobalAlwaysShowSelection", {"Не определено", "Выключено", "Включено"}));
    other->addRow(new QLabel(QStringLiteral("Цвет для колонок и фиксир. ячеек: ")), boxes["EditGlobalFixedColor"]);
    other->addRow(named(new QCheckBox(QStringLiteral("Определить цвет выделения всей строки (альтернативный)")),
                        "CheckIsGlobalFullRowSelectionColor"),
                  boxes["EditGlobalFullRowSelectionColor"]);
    other->addRow(new QLabel(QStringLiteral("Цвет выделенной ячейки: ")), boxes["EditGlobalHighlightColor"]);
    other->addRow(new QLabel(QStringLiteral("Цвет шрифта выделенной ячейки (для всех стилей):\n(clNull - отмена, clDefault - "
                                            "стандартный цвет)")),
                  boxes["EditGlobalHighlightTextColor"]);
    Column()->addLayout(other);

    // The stripes and the shading keep their boxes and numbers consistent.
    rows->OnClick = [this] {
        const int pos = EditGlobalStrippedRows->value();
        // The arrows do not switch the box. Unchecked, a step up from 0 gives 1 and is put back to
        // 0. Checked, a step down from 2 gives 1 and is put back to 2, so the arrows cannot turn
        // the stripes off.
        if (!CheckIsGlobalStrippedRows->isChecked() && pos != 0) EditGlobalStrippedRows->setValue(0);
        else if (CheckIsGlobalStrippedRows->isChecked() && pos <= 1) EditGlobalStrippedRows->setValue(2);
    };
    // Typing, in contrast, does switch the box: 5 checks it and 0 clears it, while 1 leaves it as
    // it is. With Qt's default keyboard tracking this runs for each digit, so typing 15 passes
    // through 1 without effect and checks the box at 15.
    connect(rows, &QSpinBox::valueChanged, this, [this, rows](int pos) {
        // Without this exit a page-down step from 2 to 0 would clear the box before OnClick could
        // bring the number back to 2.
        if (rows->Stepping()) return;  // the arrows have their own rule
        if (!CheckIsGlobalStrippedRows->isChecked() && pos >= 2) CheckIsGlobalStrippedRows->setChecked(true);
        else if (CheckIsGlobalStrippedRows->isChecked() && pos == 0) CheckIsGlobalStrippedRows->setChecked(false);
    });
    lumi->OnClick = [this] {
        const int pos = EditStrippedRowShadowLumi->value();
        // Here the arrows do lead the box: from 0 up to 10 checks it, from 10 down to 0 clears it.
        // setChecked() does not emit clicked, so the handler below is not set off in turn.
        if (!CheckIsGlobalStrippedRowShadowLumi->isChecked() && pos > 0) CheckIsGlobalStrippedRowShadowLumi->setChecked(true);
        else if (CheckIsGlobalStrippedRowShadowLumi->isChecked() && pos == 0) CheckIsGlobalStrippedRowShadowLumi->setChecked(false);
    };
    // Listens to clicked, not toggled, so it answers the user and not the setChecked() calls made
    // while loading or stepping. Clearing the box sets 0; checking it at 0 gives 10, one arrow
    // step, because a checked box with 0 would mean no shading.
    connect(CheckIsGlobalStrippedRowShadowLumi, &QCheckBox::clicked, this, [this] {
        const int pos = EditStrippedRowShadowLumi->value();
        if (!CheckIsGlobalStrippedRowShadowLumi->isChecked() && pos != 0) EditStrippedRowShadowLumi->setValue(0);
        else if (CheckIsGlobalStrippedRowShadowLumi->isChecked() && pos == 0) EditStrippedRowShadowLumi->setValue(10);
    });

    AddStep(
        [this, isStyle, boxes] {
            const TGlobalGridSettings& s = GlobalGridSettings();
            isStyle->setChecked(s.IsGlobalDrawingStyle);
            findChild<QComboBox*>(QStringLiteral("EditGlobalDrawingStyle"))->setCurrentIndex(s.GlobalDrawingStyle);
            findChild<QComboBox*>(QStringLiteral("EditGlobalTitleHotTrack"))->setCurrentIndex(s.GlobalTitleHotTrack);
            findChild<QComboBox*>(QStringLiteral("EditGlobalAlwaysShowSelection"))->setCurrentIndex(s.GlobalAlwaysShowSelection);
            // Keeps the number from driving its box while the page is filled: otherwise loading 5
            // into an unchecked page would run the typing rule. The boxes are set from the stored
            // numbers instead.
            const QSignalBlocker b1(EditGlobalStrippedRows), b2(EditStrippedRowShadowLumi);
            EditStrippedRowShadowLumi->setValue(s.GlobalStrippedRowShadowLumi);
            // The settings hold no separate flag for the shading or the stripes; a number above 0
            // means the box is checked.
            CheckIsGlobalStrippedRowShadowLumi->setChecked(s.GlobalStrippedRowShadowLumi > 0);
            EditGlobalStrippedRows->setValue(s.GlobalStrippedRows);
            CheckIsGlobalStrippedRows->setChecked(s.GlobalStrippedRows > 0);
            findChild<QCheckBox*>(QStringLiteral("CheckIsGlobalFullRowSelectionColor"))->setChecked(s.IsGlobalFullRowSelectionColor);
            // at() throws for a name missing from the map instead of quietly adding a null box. A
            // colour saved as "default" comes back as the concrete colour Save() put in its place.
            for (const TGridColorDef& d : kGridColors) boxes.at(QString::fromLatin1(d.Name))->SetSelected(s.*d.Field);
        },
        {});
    // Has to follow the step above, whose findChild() calls need the controls to be already laid
    // out under the page.
    Load();
}

// The page has no rows bound to settings through the kit, so every value is copied by hand and the
// base Save() is not called.
void TParamsFrameVisualGrids::Save() {
    // Into the values in memory; the settings window writes them after all pages.
    TGlobalGridSettings& s = GlobalGridSettings();
    s.IsGlobalDrawingStyle = findChild<QCheckBox*>(QStringLiteral("CheckIsGlobalDrawingStyle"))->isChecked();
    // With nothing selected the index is -1, for example after loading a number outside the list;
    // it is stored as 0, the first item.
    s.GlobalDrawingStyle = std::max(0, findChild<QComboBox*>(QStringLiteral("EditGlobalDrawingStyle"))->currentIndex());
    for (const TGridColorDef& d : kGridColors) {
        const TColor c = findChild<TColorBox*>(QString::fromLatin1(d.Name))->Selected();
        // "Default" is resolved at this moment: clDefault in the line colour box is stored as
        // clBtnFace. The null test comes first because the full-row selection colour has no
        // default function to call.
        s.*d.Field = (d.Default && c == clDefault) ? d.Default() : c;
    }
    s.GlobalTitleHotTrack = std::max(0, findChild<QComboBox*>(QStringLiteral("EditGlobalTitleHotTrack"))->currentIndex());
    s.GlobalAlwaysShowSelection = std::max(0, findChild<QComboBox*>(QStringLiteral("EditGlobalAlwaysShowSelection"))->currentIndex());
    // The number alone is stored, whatever the state of its box, and the box is worked out from it
    // at the next load.
    s.GlobalStrippedRowShadowLumi = EditStrippedRowShadowLumi->value();
    // The stripes differ: clearing the box does not reset the number on the page, so the box is
    // consulted here. Unchecked with 5 in the field is stored as 0.
    s.GlobalStrippedRows = CheckIsGlobalStrippedRows->isChecked() ? EditGlobalStrippedRows->value() : 0;
    s.IsGlobalFullRowSelectionColor = findChild<QCheckBox*>(QStringLiteral("CheckIsGlobalFullRowSelectionColor"))->isChecked();
}
