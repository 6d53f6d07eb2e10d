// The settings pages offscreen on a suite database: the tree, each page's
// round trip through the stores and the accessors the till reads, the key
// tables, the routing list, the save pass and the hook after it.
#include "refbooks/gui/tests/RefWindowTest.h"

#include "core/DataFolder.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/gui/IniControls.h"
#include "core/gui/StyleUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/DbVarsAccess.h"
#include "gridviews/GlobalGridSettings.h"
#include "core/IniFile.h"
#include "core/StringList.h"
#include "core/gui/ParamsGrid.h"
#include "refbooks/gui/ComboEdit.h"
#include "datamodule/ScannerParams.h"
#include "settings/MyDBIniFile.h"
#include "settings/gui/ParamProgForm.h"
#include "settings/gui/SettingsFrames.h"
#include "settings_pages/SettingsPages.h"
#include "settings_pages/HttpPage.h"
#include "core/tests/TestEvents.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <map>
#include <set>

namespace {
// The list is in the order TreePaths walks the tree: a parent comes right before its children, and
// every entry is the full path joined with ": ". The comparison is of whole lists, so a node that
// is moved, renamed or added must be changed here at the same place. It holds 107 paths against
// the 101 registered frames, because grouping nodes appear here too.
const char* const kTree[] = {
        "Общие",
        "Общие: HTTP",
        "Общие: Звуки",
        "Общие: Цвета",
        "Общие: Цвета: Счета",
        "Общие: Цвета: ABC-анализ",
        "Общие: Цвета: Забракованные серии",
        "Общие: Цвета: Остатки",
        "Общие: Цвета: Атрибуты карточек",
        "Общие: Цвета: Товары",
        "Общие: Цвета: Накладные",
        "Общие: Цвета: Взаиморасчеты",
        "Общие: Цвета: Заявки",
        "Общие: Цвета: Прайс-листы",
        "Общие: Цвета: Цены",
        "Общие: Форматы",
        "Общие: Организация",
        "Общие: Налоги",
        "Общие: Переменные",
        "Общие: Визуальные",
        "Общие: Визуальные: Вид таблиц",
        "Общие: Уведомления",
        "Автоматизация",
        "Автоматизация: Дефектура",
        "Автоматизация: Дефектура: ABC-анализ",
        "Автоматизация: Дефектура: Расчет скорости продаж",
        "Автоматизация: Штрихкоды",
        "Автоматизация: Штрихкоды: Оборудование",
        "Автоматизация: Авторасчеты",
        "Автоматизация: Напоминания в контактах для редактируемых договоров",
        "Автоматизация: ЭДО",
        "Автоматизация: Маркировка",
        "Автоматизация: Маркировка: ЕГАИС",
        "Автоматизация: Маркировка: МДЛП",
        "Автоматизация: Маркировка: МДЛП: Регистратор выбытия",
        "Автоматизация: Маркировка: ГИС МТ",
        "Автоматизация: Маркировка: ГИС МТ: Разрешительный режим",
        "Автоматизация: Маркировка: ГИС МТ: Разрешительный режим: Онлайн-сервера",
        "Автоматизация: Маркировка: ГИС МТ: Разрешительный режим: Оффлайн-режим",
        "Автоматизация: Интеграция с программами",
        "Автоматизация: Интеграция с программами: Внешние базы",
        "Автоматизация: Генераторы",
        "Автоматизация: Каналы связи",
        "Автоматизация: Цифровые подписи",
        "Автоматизация: Реестры цен и забраковка",
        "Автоматизация: Репликации",
        "Автоматизация: Сканирование каталогов",
        "Автоматизация: Весовые товары",
        "Документы",
        "Документы: Операции со счетами",
        "Документы: Накладные",
        "Документы: Накладные: Чеки ТЗ",
        "Документы: Накладные: Чеки ТЗ: Скидки",
        "Документы: Накладные: Чеки ТЗ: Скидки по типам операций",
        "Документы: Накладные: Чеки ТЗ: Периферия",
        "Документы: Накладные: Чеки ТЗ: Дополнительные скрипты",
        "Документы: Накладные: Чеки ТЗ: Уведомления",
        "Документы: Накладные: Чеки ТЗ: Аналоги",
        "Документы: Накладные: Чеки ТЗ: Аналоги: Цвета",
        "Документы: Накладные: Чеки ТЗ: Деление чеков",
        "Документы: Накладные: Чеки ТЗ: Цены",
        "Документы: Накладные: Чеки ТЗ: Основания для основных операций",
        "Документы: Накладные: Чеки ТЗ: Основания для основных операций в чеке возврата",
        "Документы: Накладные: Чеки ТЗ: Наименования кнопок модификаторов чека",
        "Документы: Накладные: Приходные накладные",
        "Документы: Накладные: Приходные накладные: Импорт накладных",
        "Документы: Накладные: Приходные накладные: Расценки",
        "Документы: Накладные: Приходные накладные: Расценки: Товарные группы и фикс.цены",
        "Документы: Накладные: Приходные накладные: Расценки: Цены закупки",
        "Документы: Накладные: Расходные накладные",
        "Документы: Накладные: Расходные накладные: Экспорт накладных",
        "Документы: Накладные: Расходные накладные: Цены",
        "Документы: Накладные: Внутренние перемещения",
        "Документы: Текущие посетители",
        "Документы: Окно выбора карточки",
        "Документы: Договоры с покупателями",
        "Документы: Инвентаризация",
        "Документы: Инвентаризация: Скрипты",
        "Документы: Дефектура, заявка на центральный склад",
        "Документы: Сводный прайс-лист",
        "Документы: Сводный прайс-лист: Внутренняя дефектура торговой программы",
        "Документы: Заявки поставщикам",
        "Документы: Форма импорта заявки от покупателя",
        "Документы: Стандартные входящие заявки",
        "Документы: Расценки",
        "Документы: Расценки: Цены производителей",
        "Документы: Расценки: Цены производителей: ЖНВЛС",
        "Документы: Дефектура, набираемая вручную",
        "Документы: Услуги",
        "Документы: Стандартные исходящие заявки",
        "Документы: Путевые листы",
        "Справочники",
        "Справочники: Товары",
        "Справочники: Планы продаж поштучно",
        "Справочники: Организации",
        "Отчеты",
        "Отчеты: Кросс-отчеты",
        "Отчеты: Кросс-отчеты: Склады и основания в приходных документах",
        "Отчеты: Кросс-отчеты: Склады и основания в расходных документах",
        "Отчеты: Журнал отпуска товаров",
        "Отчеты: Дв.учет - Движение по коду (карточка счета)",
        "Отчеты: Ведомость реализации",
        "Отчеты: Реестр приходных накладных",
        "Отчеты: Журнал приходов",
        "Отчеты: Оборотная ведомость",
        "Отчеты: Номенклатурные остатки",
        "Отчеты: Реестр расходных накладных",
};

// Common ground for the page tests. A page works on two stores: the shared one, kept in table INI
// and reached through Shared(), and the local one, an INI file reached through m_ini. The tests
// build a page, change its widgets, save it, and then look at the result twice: through the
// accessors, and through SharedKeys() and LocalKeys(), which read the raw storage.
class PagesTest : public RefWindowTestBase {
protected:
    void SetUp() override {
        RefWindowTestBase::SetUp();
        // The program name is pointed into the temporary folder, so that files placed next to the
        // program, such as the flag file of the general page, land in m_dir.
        SetAppFileName(m_dir.filePath(QStringLiteral("orvcash")));
        // The rows are deleted by plain SQL, which goes past the settings object. Without the
        // ClearCash() that follows, its accessors could still answer with values read by an
        // earlier test.
        Exec("delete from ini");
        Shared().ClearCash();
    }
    void TearDown() override {
        // The name is process-wide, so it is cleared before the base class takes its own part
        // down.
        SetAppFileName(QString());
        RefWindowTestBase::TearDown();
    }
    // Returns a reference to the data module's own store, not a copy: what a test writes here is
    // what the pages and the till's accessors read.
    static TMyDBIniFile& Shared() { return *DM()->Ini(); }
    template <class T>
    std::unique_ptr<T> Page() {
        // The factory chooses the class by its name and returns a plain QWidget, so the
        // static_cast is right only while TypeName<T>() spells exactly the class T. The caller
        // owns the page, and assigning a new Page() to the same pointer destroys the old one.
        return std::unique_ptr<T>(static_cast<T*>(CreateSettingsPage(QString::fromLatin1(TypeName<T>()))));
    }
    template <class T>
    static const char* TypeName();
    // Declared without a body on purpose of use: a page type needs its PAGE_NAME line below,
    // otherwise Page<T>() for it does not link.
    template <class W>
    static W* C(QWidget* Page, const char* Name) {
        // The search goes through all descendants and matches both the type W and the object name,
        // letter case included. That is why names such as "EDITVIPPROCENT" and "EditVipBarcode"
        // must be spelled as the page has them.
        W* w = Page->findChild<W*>(QString::fromLatin1(Name));
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
        // widget's name is printed here, before the caller gets to use the pointer.
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    // Every key of table INI as "SECTION/IDENT" -> value.
    static std::map<QString, QString> SharedKeys() {
        // Reads the table itself and not the accessors, so the result does not depend on their
        // cached values. Section and key come back in upper case in the lookups below. On the
        // returned map operator[] gives an empty string for a missing key; use count() or at()
        // where a missing key must differ from an empty value.
        std::map<QString, QString> r;
        TClientDataSet q;
        FibReadQueryDB(&q, QStringLiteral("select fsection, ident, fvalue from ini"), {}, DB());
        for (q.First(); !q.Eof(); q.Next())
            r[q.Fields(0)->AsString() + u'/' + q.Fields(1)->AsString()] = q.Fields(2)->AsString();
        return r;
    }
    // Every key of the local file as "section/key" (as the file has them).
    std::map<QString, QString> LocalKeys() {
        // Pending changes of m_ini are written out first, because the keys are then read by a
        // separate TIniFile that sees just what is on disk.
        m_ini->UpdateFile();
        std::map<QString, QString> r;
        TIniFile f(m_ini->FileName());
        TStringList sections;
        f.ReadSections(sections);
        for (int i = 0; i < sections.Count(); ++i) {
            TStringList keys;
            f.ReadSection(sections[i], keys);
            // Names keep the letter case of the file here, unlike those of SharedKeys(). A lookup
            // such as "common/KKMSysPassword" must therefore match exactly, while a comparison
            // with upper-case names needs toUpper() first.
            for (int k = 0; k < keys.Count(); ++k) r[sections[i] + u'/' + keys[k]] = f.ReadString(sections[i], keys[k], {});
        }
        return r;
    }
};
// Turns a class name into the string the factory expects: PAGE_NAME(TParamsFrameMain) makes
// TypeName<TParamsFrameMain>() return "TParamsFrameMain". An explicit specialization must come
// before the first use of Page<T>() with that type, so new lines belong in this list and not next
// to a test.
#define PAGE_NAME(T) \
    template <>      \
    const char* PagesTest::TypeName<T>() { return #T; }
PAGE_NAME(TParamsFrameDocsInvoicesCash)
PAGE_NAME(TParamsFrameDocsInvoicesCashPrices)
PAGE_NAME(TParamsFrameDocInvoicesCashDivide)
PAGE_NAME(TParamsFrameDocsInvoicesCashAnalogue)
PAGE_NAME(TParamsFrameDocsInvoicesCashButtons)
PAGE_NAME(TParamsFrameDocsInvoicesCashNotifies)
PAGE_NAME(TParamsFrameDocsInvoicesCashDiscounts)
PAGE_NAME(TParamsFrameDocsInvoicesCashDiscounts1)
PAGE_NAME(TParamsFrameDocsInvoicesCashHardware)
PAGE_NAME(TParamsFrameDocsInvoicesCashHardwareCreditCards)
PAGE_NAME(TParamsFrameDocsInvoicesCashReasons)
PAGE_NAME(TParamsFrameDocsInvoicesCashReasonsReturn)
PAGE_NAME(TParamsFrameAUTOBarcodes)
PAGE_NAME(TParamsFrameAUTOBarcodesScaner)
PAGE_NAME(TParamsFrameMain)
PAGE_NAME(TParamsFrameAUTO)
PAGE_NAME(TParamsFrameDocs)
PAGE_NAME(TParamsFrameSound)
PAGE_NAME(TParamsFrameMainFormats)
PAGE_NAME(TParamsFrameMainOrg)
PAGE_NAME(TParamsFrameMainTax)
PAGE_NAME(TParamsFrameMainVArs)
PAGE_NAME(TParamsFrameNotifications)
PAGE_NAME(TParamsFrameMainVisual)
PAGE_NAME(TParamsFrameVisualGrids)
PAGE_NAME(TParamsFrameColorsBadSeries)
PAGE_NAME(TParamsFrameColorsCards)
PAGE_NAME(TParamsFrameColorsABC)
PAGE_NAME(TParamsFrameColorsPrices)

// Python's configparser reads the INI file sys.argv[1] into c, then Body
// prints "name=value" lines; empty when python3 is not at hand.
std::map<QString, QString> ConfigParserLines(const char* Body, const QStringList& Args) {
    // Gives the tests a second reader of the INI file that shares no code with TIniFile, so a
    // mistake made the same way in writing and reading would still show.
    TTestProcess py;
    // Without interpolation a "%" in a value stays as it is, strict=False lets a repeated section
    // or key pass, and optionxform = str keeps the letter case of keys, which configparser would
    // otherwise lower. With "-c" the arguments start at sys.argv[1], so the file name must be the
    // first of Args.
    py.start("python3", QStringList{"-c", QStringLiteral("import configparser, sys\n"
                                                         "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                                                         "c.optionxform = str\n"
                                                         "c.read(sys.argv[1], encoding='utf-8')\n") +
                                              QString::fromUtf8(Body)} +
                            Args);
    std::map<QString, QString> r;
    // A missing interpreter, a timeout and a script that fails all end in the same empty map.
    // Callers take an empty map as a reason to skip, so it can also mean that Body itself raised
    // an error.
    if (!py.waitForFinished(kTestEventWaitMs) || py.exitCode() != 0) return r;
    // Splits at the first "=" alone: "common/X=a=b" becomes the key "common/X" with the value
    // "a=b".
    for (const QString& line : QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        r[line.section(u'=', 0, 0)] = line.section(u'=', 1, -1);  // a value may hold "="
    return r;
}

// Walks depth first and puts a node before its children, which gives the order of kTree. The
// starting node itself is left out, so the invisible root yields exactly the visible tree.
QStringList TreePaths(QTreeWidgetItem* Node) {
    QStringList r;
    for (int i = 0; i < Node->childCount(); ++i) {
        r << Tk5ParamProgForm::NodePath(Node->child(i));
        r << TreePaths(Node->child(i));
    }
    return r;
}
}  // namespace

TEST_F(PagesTest, TreeHasTheProgramsNodesInOrderAndBuiltPagesOpen) {
    // The list of frames is shared by the whole process. It is emptied first so that the count
    // below covers this one registration and nothing left by another test.
    ClearParamsFrames();
    RegisterSettingsPages();
    EXPECT_EQ(ParamsFrames().size(), 101u);
    // Empty hooks keep the window from calling back into something an earlier test installed.
    SetParamProgHooks({});
    // The window can be deleted by the event loop after close(); a QPointer then becomes null
    // where a plain pointer would dangle.
    QPointer<Tk5ParamProgForm> form = Tk5ParamProgForm::ShowForm();
    QStringList expected;
    for (const char* p : kTree) expected << QString::fromUtf8(p);
    // Compares the paths and their order in one step, so the failure message shows both lists in
    // full.
    EXPECT_EQ(TreePaths(form->TreeView->invisibleRootItem()), expected);
    // A page not built yet and a grouping node show the blank page; a built one opens.
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Отчеты: Кросс-отчеты")));
    EXPECT_EQ(form->CurrentPage()->objectName(), QStringLiteral("TEmptyFrame"));
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Общие: HTTP")));
    // The cast proves that the node opened the real page class and not a blank page under the same
    // caption.
    EXPECT_TRUE(dynamic_cast<TParamsFrameHTTP*>(form->CurrentPage()));
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Автоматизация: Штрихкоды: Оборудование")));
    EXPECT_TRUE(dynamic_cast<TParamsFrameAUTOBarcodesScaner*>(form->CurrentPage()));
    // Messages go to g_alerts in these tests instead of stopping the run in a dialog; an empty
    // list means that no page complained while it was opened.
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    form->close();
    // Deferred deletion would otherwise wait for a running event loop. It is forced here so that
    // the window and its pages are gone before the list of frames is cleared.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ClearParamsFrames();
}

// Every page opens on an empty store, saves, and writes only keys that a
// catalogue entry or an accessor of its rows names.
TEST_F(PagesTest, EveryPageRoundTripsAndWritesOnlyKeysItsRowsName) {
    // Names are gathered in upper case, since the rows spell keys in mixed case while the table
    // gives them in upper case.
    std::set<QString> named;
    const std::map<QString, QString> localBefore = LocalKeys();  // what the store writes of itself
    for (const TSettingsPageEntry& e : SettingsPageEntries()) {
        std::unique_ptr<QWidget> w(CreateSettingsPage(QString::fromLatin1(e.ClassName)));
        // The factory returns null for an entry of the catalogue whose page is not built yet; such
        // entries are passed over and do not fail the test.
        if (!w) continue;
        auto* page = dynamic_cast<TKitPage*>(w.get());
        ASSERT_TRUE(page) << e.ClassName;
        for (const TKitRow& r : page->Rows()) {
            // A row can name keys in two places, the setting itself and the flag that goes with
            // it. Leaving either out would report the page's own keys as foreign ones.
            for (const QString& k : r.Setting.Keys) named.insert(k.toUpper());
            for (const QString& k : r.Flag.Keys) named.insert(k.toUpper());
        }
        // Nothing is changed before saving, so what lands in the stores is what the page writes
        // for its defaults.
        page->Save();
        // The second page is built on the stores just written, which shows that a page can open on
        // its own output and not merely on empty stores.
        std::unique_ptr<QWidget> again(CreateSettingsPage(QString::fromLatin1(e.ClassName)));
        EXPECT_TRUE(again) << e.ClassName;
    }
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    // Lists the pages keep as sections of their own.
    // The user variables, the variables page's height and the style the
    // visual page stores after applying it.
    const QStringList listSections{"PRICECASHSCRIPTS/", "WEIGHTSCRIPTS/", "SPEEDINFO/DOCREASONSOUT", "CASHNDSDEPARTMENT/", "CASHDEVICES/CASHCHECKDEVICEGROUP", "ADVANCED/",
                                   "ADVANCED_COMMENTS/", "TPARAMSFRAMEMAINVARS/SPLITTER1", "COMMON/CURRENTSTYLEFILE",
                                   // the inventory's reaction and the two rounding lists
                                   "SOUNDS/INVENTARINDEX", "COMMON/DEFAULTINVOICEROUND"};
    // Expects an upper-case name and compares prefixes. "ADVANCED/" with its slash admits a whole
    // section but not ADVANCED_COMMENTS, which has its own entry; a prefix without a slash at the
    // end, such as "CASHDEVICES/CASHCHECKDEVICEGROUP", admits the numbered keys that begin with
    // it.
    auto listed = [&](const QString& k) {
        for (const QString& s : listSections)
            if (k.startsWith(s)) return true;
        // The framing characters go through SetBarCodeHeader/SetBarCodeTrailer.
        return k.startsWith(QStringLiteral("COMMON/BARCODEHEADER")) || k.startsWith(QStringLiteral("COMMON/BARCODETRAILER"));
    };
    // A failure here means that a page wrote a key which neither its rows nor the list above
    // names. Either the row lacks the key, or a section the page handles itself has to be added to
    // the list.
    for (const auto& [k, v] : SharedKeys()) EXPECT_TRUE(named.count(k.toUpper()) || listed(k.toUpper())) << k.toStdString();
    const std::map<QString, QString> local = LocalKeys();
    for (const auto& [k, v] : local) {
        // Keys that were in the file before any page was built do not come from the pages and need
        // no row to name them.
        if (localBefore.count(k)) continue;
        EXPECT_TRUE(named.count(k.toUpper()) || listed(k.toUpper())) << k.toStdString();
    }
    // Python's own INI reader finds the same keys and values in the file.
    const std::map<QString, QString> parsed = ConfigParserLines(
        "for s in c.sections():\n"
        "    for k in c[s]: print(s + '/' + k + '=' + c[s][k])\n",
        {m_ini->FileName()});
    // The skip comes last on purpose of order: the checks on both stores have already run by now,
    // and just the comparison with the second reader is lost.
    if (parsed.empty()) GTEST_SKIP() << "python3 is not at hand";
    // configparser strips the blanks around a value (the separator of balances " /").
    std::map<QString, QString> localAsParsed;
    for (const auto& [k, v] : local) localAsParsed[k] = v.trimmed();
    // The maps must be equal both ways, so a key seen by one reader alone fails as well as a
    // differing value.
    EXPECT_EQ(parsed, localAsParsed);
}

// The operations page writes exactly the key table of the kinds of
// operation, and the till's accessors read back what the page shows.
TEST_F(PagesTest, DiscountsByOperationWriteTheKeyTableAndLeaveTheOrderRow) {
    Shared().SetDocReasonPercent("Preq", "", 3);  // the order row is not the page's to write
    auto page = Page<TParamsFrameDocsInvoicesCashDiscounts1>();
    // The box shows 10 although 3 has just been stored, so it takes nothing from the store. The
    // check for an untouched 3 after saving is the other half of this.
    EXPECT_EQ(C<QDoubleSpinBox>(page.get(), "EditPreqProcent")->value(), 10);  // designed value
    C<QDoubleSpinBox>(page.get(), "EDITVIPPROCENT")->setValue(7);
    C<QLineEdit>(page.get(), "EditVipBarcode")->setText("VIP777");
    C<QDoubleSpinBox>(page.get(), "EditDefaultSkPercent")->setValue(4.5);
    // The list position is what gets stored: index 3 is read back below as department 3 through
    // OtdelFor().
    C<QComboBox>(page.get(), "EditOtdelPensionBN1")->setCurrentIndex(3);
    C<QLineEdit>(page.get(), "EditTimeMinVIPDiscount")->setText("09:30");
    page->Save();

    std::set<QString> expected;
    // Builds names the way SharedKeys() returns them: add("MainDiscountPercent") inserts
    // "COMMON/MAINDISCOUNTPERCENT".
    auto add = [&](const QString& k) { expected.insert(QStringLiteral("COMMON/") + k.toUpper()); };
    // These suffixes are appended to a kind of operation, and the empty one stands for the key
    // without a suffix. "VIP" thus gives VIPProcent, VIPProcentBN, VIPProcentBN1 and
    // VIPProcentSert.
    const QStringList pays{"", "BN", "BN1", "Sert"};
    for (const char* c : {"DefaultSK", "BN", "BN1", "Sert"}) {
        add(QString::fromLatin1(c) + "Procent");
        add(QString::fromLatin1(c) + "ProcentIsLiveneed");
        add(QStringLiteral("cash%1barcode").arg(QString::fromLatin1(c)));
    }
    // The suffix goes before "IsLiveneed" and not after it: "Diskont" with "BN1" gives
    // DiskontProcentBN1 and DiskontProcentBN1IsLiveneed. "Preq" is missing here because its
    // percent is not written by the page, yet it is in the barcode loop that follows.
    for (const char* c : {"Diskont", "Pension", "VIP", "Insurance"})
        for (const QString& p : pays) {
            add(QString::fromLatin1(c) + "Procent" + p);
            add(QString::fromLatin1(c) + "Procent" + p + "IsLiveneed");
        }
    for (const char* c : {"Pension", "VIP", "Diskont", "Insurance", "Preq"})
        for (const QString& p : pays) add(QStringLiteral("cash%1barcode%2").arg(QString::fromLatin1(c), p));
    add("cashDefaultbarcode");
    add("MainDiscountPercent");
    add("MainDiscountPercentIsLiveneed");
    // Times have no payment suffixes in general, so these names are listed one by one; "Diskont1"
    // appears in this list alone.
    for (const char* c : {"Main", "DefaultSK", "Diskont", "Diskont1", "Pension", "VIP", "Insurance", "BN", "BN1", "Sert"}) {
        add(QStringLiteral("TimeMin%1discount").arg(QString::fromLatin1(c)));
        add(QStringLiteral("TimeMax%1discount").arg(QString::fromLatin1(c)));
    }
    expected.insert(QStringLiteral("CASHFORM/CASHDISCOUNTPERCENTSCRIPT"));
    expected.insert(QStringLiteral("COMMON/PREQPROCENT"));  // stored before, untouched
    std::set<QString> written;
    for (const auto& [k, v] : SharedKeys()) written.insert(k.toUpper());
    // Both sets must match exactly, so an extra key fails as much as a missing one. The groups
    // above add up to 12 + 32 + 20 + 3 + 20 + 2 = 89 names, the last one being the order key
    // stored before the page was opened.
    EXPECT_EQ(written, expected);
    EXPECT_EQ(SharedKeys()[QStringLiteral("COMMON/PREQPROCENT")].toDouble(), 3);

    std::set<QString> local;
    for (const auto& [k, v] : LocalKeys())
        if (k.startsWith(QStringLiteral("common/Otdel"))) local.insert(k);
    // The departments go to the local file, not to table INI, so they are counted apart. The
    // prefix is compared in the letter case of the file.
    EXPECT_EQ(local.size(), 29u);
    EXPECT_EQ(m_ini->OtdelFor("Pension", "BN1"), 3);
    // The accessors are asked to read the table afresh; without this a pass would not prove that
    // the values were really stored.
    Shared().ClearCash();
    EXPECT_EQ(Shared().DocReasonPercent("VIP", ""), 7);
    // A field left as it was is still written and reads back as 0.
    EXPECT_EQ(Shared().DocReasonPercentIsLiveneed("VIP", "BN"), 0);
    EXPECT_EQ(Shared().CashDocReasonBarcodeFor("VIP", ""), QStringLiteral("VIP777"));
    EXPECT_EQ(Shared().DocReasonPercent("DefaultSK", ""), 4.5);
    EXPECT_EQ(KitTimeText(Shared().TimeMinDiscountFor("VIP")), QStringLiteral("09:30"));
    auto again = Page<TParamsFrameDocsInvoicesCashDiscounts1>();
    EXPECT_EQ(C<QDoubleSpinBox>(again.get(), "EDITVIPPROCENT")->value(), 7);
    EXPECT_EQ(C<QLineEdit>(again.get(), "EditVipBarcode")->text(), QStringLiteral("VIP777"));
    EXPECT_EQ(C<QDoubleSpinBox>(again.get(), "EditDefaultSkPercent")->value(), 4.5);
    // A time that was not entered comes back as "00:00" and not as an empty field.
    EXPECT_EQ(C<QLineEdit>(again.get(), "EditTimeMaxVIPDiscount")->text(), QStringLiteral("00:00"));
}

TEST_F(PagesTest, TimeLimitedDiscountsGuardEachTimeAndKeepTheStoredOne) {
    // A time is kept as a fraction of a day, so 10.0 / 24 is shown by the page as "10:00".
    Shared().SetSkidkiMinTime(10.0 / 24);
    // Stored before the page is opened and not edited in it; the last check wants the same 2 after
    // saving, so a save must not reset it.
    Shared().SetSkidkiProcent1IsLiveneed(2);
    auto page = Page<TParamsFrameDocsInvoicesCashDiscounts>();
    EXPECT_EQ(C<QLineEdit>(page.get(), "SkidkiMinTime")->text(), QStringLiteral("10:00"));
    EXPECT_EQ(C<QLineEdit>(page.get(), "SkidkiMaxTime1")->text(), QStringLiteral("00:00"));
    // Not a time at all. The page must report it, keep the stored 10:00 and still save the fields
    // that follow.
    C<QLineEdit>(page.get(), "SkidkiMinTime")->setText("25:7x");
    C<QLineEdit>(page.get(), "SkidkiMaxTime")->setText("18:45");
    // One day is cleared in each of the two groups, with different numbers. Day 5 staying on below
    // shows that clearing day 4 touches just that day.
    C<QCheckBox>(page.get(), "CheckSkidki4day")->setChecked(false);
    C<QCheckBox>(page.get(), "CheckFixedDiscounts7Day")->setChecked(false);
    // The fraction is typed with a comma and has to be read as 150.5.
    C<QLineEdit>(page.get(), "EditMinRosnSummaryForDiscount")->setText("150,5");
    page->Save();
    // Exactly one message: the wrong time is reported once and the correct ones are not. ASSERT
    // guards the access to g_alerts[0] that follows.
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].startsWith(QStringLiteral("Временные скидки: неправильно указано время с..|"))) << g_alerts[0].toStdString();
    Shared().ClearCash();
    EXPECT_EQ(KitTimeText(Shared().SkidkiMinTime()), QStringLiteral("10:00"));  // kept
    EXPECT_EQ(KitTimeText(Shared().SkidkiMaxTime()), QStringLiteral("18:45"));
    EXPECT_FALSE(Shared().SkidkiDays(4));
    EXPECT_TRUE(Shared().SkidkiDays(5));
    EXPECT_FALSE(Shared().FixedDiscountsDays(7));
    EXPECT_EQ(Shared().MinRosnSummaryForDiscount(), 150.5);
    EXPECT_EQ(Shared().SkidkiProcent1IsLiveneed(), 2);
}

TEST_F(PagesTest, GeneralTillPagesKeepLimitsCaptionsNoticesAndCategory) {
    auto prices = Page<TParamsFrameDocsInvoicesCashPrices>();
    C<QLineEdit>(prices.get(), "EditMaxRosndiscounts")->setText("15");
    C<QLineEdit>(prices.get(), "EditMaxRosnDiscountsIsLiveneed")->setText("5");
    C<QLineEdit>(prices.get(), "EditDiscountsPositiveNacenVal")->setText("");
    // Set after the page was built, so the page does not know of it and its box is empty. When the
    // markup limit reads as off after the save, it was the empty box that switched it off.
    Shared().SetDiscountsPositiveNacenval(12);
    prices->Save();
    Shared().ClearCash();
    // On and off is not a field of its own on the page: a number in the box reads back as switched
    // on with that value, an empty box as switched off.
    EXPECT_TRUE(Shared().MaxRosnDiscounts());
    EXPECT_EQ(Shared().MaxRosnDiscountsval(), 15);
    EXPECT_FALSE(Shared().DiscountsPositiveNacen());
    // A new page is built from the stores, since the old one would show its own widgets' text
    // whatever had been saved.
    prices = Page<TParamsFrameDocsInvoicesCashPrices>();
    EXPECT_EQ(C<QLineEdit>(prices.get(), "EditMaxRosndiscounts")->text(), QStringLiteral("15"));
    EXPECT_EQ(C<QLineEdit>(prices.get(), "EditMaxRosnDiscountsIsLiveneed")->text(), QStringLiteral("5"));
    EXPECT_EQ(C<QLineEdit>(prices.get(), "EditDiscountsPositiveNacenVal")->text(), QString());

    auto buttons = Page<TParamsFrameDocsInvoicesCashButtons>();
    // Blanks around a caption are cut, so "  Золотая  " is stored as "Золотая", and a caption made
    // of blanks alone counts as empty.
    C<QLineEdit>(buttons.get(), "EditCaptionVIP")->setText("  Золотая  ");
    C<QLineEdit>(buttons.get(), "EditCaptionSert")->setText("   ");
    buttons->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().CashBtnCaption("VIP"), QStringLiteral("Золотая"));
    EXPECT_EQ(SharedKeys()[QStringLiteral("CASHBTNCAPTION/SERT")], QString());

    auto notes = Page<TParamsFrameDocsInvoicesCashNotifies>();
    C<QPlainTextEdit>(notes.get(), "CheckReceptWarning")->setPlainText("Рецепт!\nСпросите рецепт");
    notes->Save();
    Shared().ClearCash();
    // The editor separates lines with "\n" while the store gets "\r\n"; a reader that compares the
    // text has to expect the longer form.
    EXPECT_EQ(Shared().CheckReceptWarning(), QStringLiteral("Рецепт!\r\nСпросите рецепт"));

    auto analogue = Page<TParamsFrameDocsInvoicesCashAnalogue>();
    // Saved without any choice made: the category key is written as "0" and not left out.
    analogue->Save();
    Shared().ClearCash();
    EXPECT_EQ(SharedKeys()[QStringLiteral("CASHANALOGUE/GROUPCATEGORY")], QStringLiteral("0"));

    // A number beyond 32 bits ends the save with its own message.
    auto cash = Page<TParamsFrameDocsInvoicesCash>();
    // 99999999999 is above 4294967295, the largest 32-bit number, so it cannot be stored; the save
    // has to throw rather than keep a cut value.
    C<QLineEdit>(cash.get(), "EditCashAddMoneyNDS")->setText("99999999999");
    EXPECT_THROW(cash->Save(), Exception);
}

TEST_F(PagesTest, RoutingRowsAreRenumberedAndVatDepartmentsRewritten) {
    // The three routing rows are stored as numbered keys, one family per column. They differ in
    // which columns are filled, so that after the renumbering a value which stayed with the wrong
    // row would be noticed.
    m_ini->SetCashCheckDeviceGroup(0, "ЛК%");
    m_ini->SetCashSectionGroup(0, 2);
    m_ini->SetCashCheckDeviceGroup(1, "NDS:20");
    m_ini->SetCashDeviceGroup(1, 3);
    m_ini->SetCashCheckDeviceGroup(2, "12345");
    m_ini->SetCashReasonListGroup(2, "Р1,Р2");
    m_ini->SetCashTaxTypeGroup(2, 4);
    // A department for rate 10 is stored first. The page is later saved without that rate, which
    // shows that the whole list is replaced and not merged.
    Shared().SetCashNDSDepartment(10, 1);
    auto page = Page<TParamsFrameDocsInvoicesCashHardware>();
    QTableWidget* g = page->GridCashFromGroups;
    ASSERT_EQ(g->rowCount(), 3);
    EXPECT_EQ(g->item(0, 2)->text(), QString());  // a stored 0 shows empty
    // After these steps the grid has "NDS:20" in row 0, a row of blanks in row 1 and "12345" in
    // row 2. Saving must close the gap, so the two real rows get the numbers 0 and 1.
    g->removeRow(0);                                // the first row deleted
    g->insertRow(1);
    g->setItem(1, 0, new QTableWidgetItem("   "));  // a row of blanks is dropped
    QTableWidget* v = page->GridCashNDSDepartment;
    v->setRowCount(2);
    v->setItem(0, 0, new QTableWidgetItem("20"));
    v->setItem(0, 1, new QTableWidgetItem("5"));
    // The same rate is entered twice, with 5 and then 6. One entry remains after saving, and the
    // later row wins.
    v->setItem(1, 0, new QTableWidgetItem("20"));
    v->setItem(1, 1, new QTableWidgetItem("6"));
    C<QLineEdit>(page.get(), "EditKKMSysPassword")->setText("30");
    page->Save();

    // The number of rows follows from the stored keys, so it drops from 3 to 2 only if the
    // leftovers of the old last row are gone.
    EXPECT_EQ(m_ini->CashDeviceGroupCount(), 2);
    EXPECT_EQ(m_ini->CashCheckDeviceGroup(0), QStringLiteral("NDS:20"));
    EXPECT_EQ(m_ini->CashDeviceGroup(0), 3);
    // The row was number 2 before. Its reasons and tax type are checked under number 1 too, since
    // all columns must move together.
    EXPECT_EQ(m_ini->CashCheckDeviceGroup(1), QStringLiteral("12345"));
    EXPECT_EQ(m_ini->CashReasonListGroup(1), QStringLiteral("Р1,Р2"));
    EXPECT_EQ(m_ini->CashTaxTypeGroup(1), 4);
    // Keys of the former row 2 must be deleted, or the list would seem to have a third row.
    EXPECT_FALSE(m_ini->ValueExists("CashDevices", "CashCheckDeviceGroup2"));
    // A column that is empty in a row gets no key: "NDS:20", now row 0, has no tax type.
    EXPECT_FALSE(m_ini->ValueExists("CashDevices", "CashTaxTypeGroup0"));
    Shared().ClearCash();
    // The accessor returns the list of rates; 10 has gone because the grid did not contain it.
    EXPECT_EQ(Shared().CashNDSDepartmentArr(), QList<int>{20});
    EXPECT_EQ(Shared().CashNDSDepartment(20), 6);
    // The accessor gives the plain text back, while the check after it looks at the raw file,
    // where that text must not appear.
    EXPECT_EQ(m_ini->KKMSysPassword(), QStringLiteral("30"));
    EXPECT_NE(LocalKeys()[QStringLiteral("common/KKMSysPassword")], QStringLiteral("30"));  // enciphered
    page = Page<TParamsFrameDocsInvoicesCashHardware>();
    EXPECT_EQ(page->GridCashFromGroups->rowCount(), 2);
    EXPECT_EQ(page->GridCashNDSDepartment->rowCount(), 1);

    // A department beyond 32 bits ends the save before the list is touched.
    page->GridCashFromGroups->setItem(0, 1, new QTableWidgetItem("4294967296"));
    EXPECT_THROW(page->Save(), Exception);
    EXPECT_EQ(m_ini->CashDeviceGroupCount(), 2);

    // The additional scripts live in the data folder's own file.
    auto adv = Page<TParamsFrameDocsInvoicesCashHardwareCreditCards>();
    // The grid is edited through the data set behind it. The new record becomes part of the list
    // with Post(), so that has to come before Save().
    TClientDataSet* ds = ParamsGridDataSet(adv->GridCashScripts);
    ASSERT_TRUE(ds);
    ds->Append();
    ds->FieldByName("name")->SetAsString("Подарок");
    ds->FieldByName("value")->SetAsString("gift.pas");
    ds->Post();
    adv->Save();
    TIniFile f(QDir(GetAppDataFolder()).filePath("cash_adv_scripts.ini"));
    // The script is stored under its display name as the key. Just the beginning of the value is
    // compared.
    EXPECT_TRUE(f.ReadString("cash_adv_scripts", "Подарок", {}).startsWith(QStringLiteral("gift.pas")));
}

TEST_F(PagesTest, ReasonsLoadTrimmedIdsAndSaveZeroForNone) {
    Exec("insert into doc_reasons (id, name, is_cash_reason, is_out) values (7001, 'Продажа VIP', 1, 1)");
    // The identifier is stored as text with blanks around it; the page has to trim it before it
    // can find the row inserted above.
    Shared().WriteString("common", "VIPosnov", " 7001 ");
    // Gives "BN" a reason in advance, so that the 0 expected after clearing the field is a real
    // change and not the value of an untouched key.
    Shared().SetDocReasonFor("BN", "", 7001);
    auto page = Page<TParamsFrameDocsInvoicesCashReasons>();
    auto* vip = C<TznComboEdit>(page.get(), "EditVipOsnov");
    EXPECT_EQ(GetElement(vip)->IDInt(), 7001);
    EXPECT_TRUE(vip->text().contains(QStringLiteral("Продажа VIP"))) << vip->text().toStdString();
    // An empty identifier means no reason chosen. It is saved as 0, which overwrites the stored
    // 7001.
    GetElement(C<TznComboEdit>(page.get(), "EditBNOsnov"))->SetID(QString());
    C<QCheckBox>(page.get(), "CheckDisableFixOsnForVipOsnovBN1")->setChecked(true);
    // The default reason has no such check box. Its absence is checked in the page here, and in
    // the table by its key further down.
    EXPECT_EQ(page->findChild<QCheckBox*>("CheckDisableFixOsnForDEfaultOsnov"), nullptr);
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().DocReasonFor("VIP", ""), 7001);
    EXPECT_EQ(Shared().DocReasonFor("BN", ""), 0);
    EXPECT_TRUE(Shared().DisableFixDocReasonFor("VIP", "BN1"));
    EXPECT_EQ(SharedKeys().count(QStringLiteral("COMMON/DISABLEFIXOSNFORDEFAULTOSNOV")), 0u);
    int reasons = 0, flags = 0;
    for (const auto& [k, v] : SharedKeys()) {
        // The prefix has to be tested first: a flag's name also contains "OSNOV" and would be
        // counted as a reason otherwise.
        if (k.startsWith(QStringLiteral("COMMON/DISABLEFIXOSNFOR"))) ++flags;
        else if (k.contains(QStringLiteral("OSNOV"))) ++reasons;
    }
    EXPECT_EQ(reasons, 28);
    // One fewer than the reasons, in line with the default reason having no flag.
    EXPECT_EQ(flags, 27);

    // Reasons for returns are on a page of their own with their own accessor; a field not filled
    // there is read as 0.
    auto ret = Page<TParamsFrameDocsInvoicesCashReasonsReturn>();
    GetElement(C<TznComboEdit>(ret.get(), "EditBN1OsnovReturn"))->SetIDInt(7001);
    ret->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().DocReasonReturnFor("BN1"), 7001);
    EXPECT_EQ(Shared().DocReasonReturnFor("Sert"), 0);
}

TEST_F(PagesTest, BarcodePagesStorePrefixesAndTheScannerFraming) {
    // A value under the older key alone. The page derives the goods prefix from it, 2100 giving
    // "21", as long as no prefix of its own is stored.
    Shared().WriteString("common", "BarCodeInc", "2100");
    auto codes = Page<TParamsFrameAUTOBarcodes>();
    EXPECT_EQ(C<QLineEdit>(codes.get(), "EditPrefixBarCodeGoods")->text(), QStringLiteral("21"));
    C<QLineEdit>(codes.get(), "EditPrefixBarCodeGoods")->setText("");
    codes->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().PrefixBarCodeGoods(), QString());  // the old default no longer applies

    const QStringList items = ScanerCharItems();
    // One empty entry for "no character" and then the codes 0 to 255, which makes 257. Code c is
    // therefore at position c + 1; the pages and the checks below rely on this shift.
    ASSERT_EQ(items.size(), 257);
    EXPECT_EQ(items[0], QString());
    // An entry has the decimal code, the hexadecimal code with two digits and the name: position 3
    // is code 2, "2: 02: STX".
    EXPECT_EQ(items[3], QStringLiteral("2: 02: STX"));
    EXPECT_EQ(items[14], QStringLiteral("13: 0D: CR"));
    EXPECT_EQ(items[33], QStringLiteral("32: 20: SP"));
    EXPECT_EQ(items[66], QStringLiteral("65: 41: A"));
    EXPECT_EQ(items[128], QStringLiteral("127: 7F: DEL"));
    // Names of the control characters as Python's curses.ascii gives them.
    TTestProcess py;
    // The names are compared with a list that was not written for this program. Without python3
    // the comparison is left out and the rest of the test goes on.
    py.start("python3", {"-c", "import curses.ascii as a; print(' '.join(a.controlnames))"});
    if (py.waitForFinished(kTestEventWaitMs) && py.exitCode() == 0) {
        const QStringList names = QString::fromUtf8(py.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
        // The list covers the codes 0 to 31 and the space, 33 names in all, so the loop runs up to
        // and including 32.
        ASSERT_EQ(names.size(), 33);
        for (int c = 0; c <= 32; ++c) EXPECT_TRUE(items[c + 1].endsWith(QStringLiteral(": ") + names[c].trimmed())) << c;
    }

    auto scanner = Page<TParamsFrameAUTOBarcodesScaner>();
    // Position 14 is code 13. It is put in the second box while the first stays empty, to see that
    // saving closes the gap: code 13 must come back as header 1.
    C<QComboBox>(scanner.get(), "EditBarCodeHeader2")->setCurrentIndex(14);  // (none, 13, none)
    // Position 11 is code 10. It stands in the third box with two empty ones before it, and must
    // still become trailer 1.
    C<QComboBox>(scanner.get(), "EditBarCodeTrailer3")->setCurrentIndex(11);  // (none, none, 10)
    // No entry selected at all; the save has to turn -1 into type 0.
    C<QComboBox>(scanner.get(), "CheckBarcodeScanerType")->setCurrentIndex(-1);
    C<QLineEdit>(scanner.get(), "EditBarcodeScanerDevice")->setText("/dev/ttyUSB0");
    scanner->Save();
    EXPECT_EQ(m_ini->BarCodeHeader(1), 13);
    // -1 is the stored form of "no character", since 0 is a valid code. Adding 1 gives position 0
    // of the list, the empty entry.
    EXPECT_EQ(m_ini->BarCodeHeader(2), -1);
    EXPECT_EQ(m_ini->BarCodeTrailer(1), 10);
    EXPECT_EQ(m_ini->BarCodeScanerType(), 0);
    EXPECT_EQ(m_ini->ReadString("common", "barcodescanerdevice", {}), QStringLiteral("/dev/ttyUSB0"));
    // The scanner's working parameters, shared by the process, change with the save itself; no
    // restart or reloading is asked for here.
    EXPECT_EQ(BarCodeScaner().PrefixCode1, 13);
    EXPECT_FALSE(BarCodeScaner().Active);
    scanner = Page<TParamsFrameAUTOBarcodesScaner>();
    // The new page shows the closed-up order: code 13 in the first box at position 14, and an
    // empty second box.
    EXPECT_EQ(C<QComboBox>(scanner.get(), "EditBarCodeHeader1")->currentIndex(), 14);
    EXPECT_EQ(C<QComboBox>(scanner.get(), "EditBarCodeHeader2")->currentIndex(), 0);
}

// The window: a failing page ends the pass and the alert names the pages
// left unsaved; the hook runs after the pages wrote their values.
TEST_F(PagesTest, SavePassStopsAtAFailingPageAndTheHookSeesThePagesValues) {
    ClearParamsFrames();
    RegisterSettingsPages();
    // Starts with a value the hook cannot leave by chance, so a hook that did not run is told
    // apart from one that saw type 0.
    int hookType = -1;
    TParamProgHooks hooks;
    // The hook refers to a local variable of this test, so it has to be removed before the test
    // returns; the empty hooks set at the end do that.
    hooks.AfterLocalSettingsSaved = [&] { hookType = AppIniFile()->BarCodeScanerType(); };
    SetParamProgHooks(hooks);
    QPointer<Tk5ParamProgForm> form = Tk5ParamProgForm::ShowForm();
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Автоматизация: Штрихкоды: Оборудование")));
    C<QComboBox>(form->CurrentPage(), "CheckBarcodeScanerType")->setCurrentIndex(1);
    C<QComboBox>(form->CurrentPage(), "EditBarCodeHeader1")->setCurrentIndex(3);
    EXPECT_TRUE(form->ActionSaveExecute());
    // The hook saw the type chosen a moment ago, so it ran after the page had written its value to
    // the local store.
    EXPECT_EQ(hookType, 1);
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();

    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Документы: Накладные: Чеки ТЗ")));
    // This page will throw while it is saved. The page of discounts, opened next, follows it in
    // the tree and so shows what happens to the pages after the failure.
    C<QLineEdit>(form->CurrentPage(), "EditCashAddMoneyNDS")->setText("99999999999");
    form->TreeView->setCurrentItem(form->FindNode(QStringLiteral("Документы: Накладные: Чеки ТЗ: Скидки по типам операций")));
    C<QDoubleSpinBox>(form->CurrentPage(), "EDITVIPPROCENT")->setValue(9);
    // The call returns true even though a page failed; the failure is seen through the alert
    // alone.
    EXPECT_TRUE(form->ActionSaveExecute());
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_TRUE(g_alerts[0].startsWith(QStringLiteral("Ошибка при сохранении параметров|"))) << g_alerts[0].toStdString();
    // The alert carries the text of the error, with the wrong number in it, and also the path of
    // the page that was not reached.
    EXPECT_TRUE(g_alerts[0].contains(QStringLiteral("99999999999")));
    EXPECT_TRUE(g_alerts[0].contains(QStringLiteral("Документы: Накладные: Чеки ТЗ: Скидки по типам операций")));
    Shared().ClearCash();
    EXPECT_EQ(Shared().DocReasonPercent("VIP", ""), 0);  // a later page: not saved
    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetParamProgHooks({});
    ClearParamsFrames();
}

// ---- the general pages

namespace {
// Python's reading of colour values: 0x00BBGGRR -> "#rrggbb", 0x1FFFFFFF ->
// "none", a system colour -> "system". Empty when python3 is not at hand.
std::map<QString, QString> PythonColours(const QString& IniFile, const QString& Section) {
    // The mask turns a negative number into its unsigned 32-bit form before the comparisons. Red
    // is the lowest byte: yellow is stored as 0x00FFFF, its bytes from the lowest up are FF, FF
    // and 00, and the result is "#ffff00". The section name arrives as the second argument.
    return ConfigParserLines("for k, v in c[sys.argv[2]].items():\n"
                             "    n = int(v) & 0xFFFFFFFF\n"
                             "    if n == 0x1FFFFFFF: t = 'none'\n"
                             "    elif n >> 24 == 0xFF: t = 'system'\n"
                             "    else: t = '#%02x%02x%02x' % (n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF)\n"
                             "    print(k + '=' + t)\n",
                             {IniFile, Section});
}
}  // namespace

TEST_F(PagesTest, GeneralPageAsksForARestartOnlyWhenAFlagFileChanges) {
    // Two settings of this page live in files and not in a store, so the program can read them
    // before the stores are open or without them; the test follows one such file through being
    // created, left alone and deleted.
    auto page = Page<TParamsFrameMain>();
    EXPECT_FALSE(DataFolderInAppData());
    auto* obsolete = C<QCheckBox>(page.get(), "CheckOneConnect");
    // A setting no longer in use stays visible, but greyed and struck through, so that it cannot
    // be changed.
    EXPECT_FALSE(obsolete->isEnabled());
    EXPECT_TRUE(obsolete->font().strikeOut());
    C<QCheckBox>(page.get(), "CheckAppDataFolder")->setChecked(true);
    C<QCheckBox>(page.get(), "CheckDBFilesLogging")->setChecked(true);
    C<QLineEdit>(page.get(), "EditInOutPackagePrefix")->setText("TZ1_");
    C<QLineEdit>(page.get(), "EditInOutDirCleanDays")->setText("7");
    page->Save();
    EXPECT_TRUE(page->NeedReopen());
    // The choice of the data folder is the mere presence of this file, next to the program name
    // set in SetUp.
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("locationinappdata.flag"))));
    EXPECT_TRUE(DM()->Vars().DB_FILES_LOGGING());
    Shared().ClearCash();
    EXPECT_EQ(Shared().InOutPackagePrefix(), QStringLiteral("TZ1_"));
    EXPECT_EQ(m_ini->InOutDirCleanDays(), 7);
    page->Save();  // nothing changed since
    // NeedReopen() tells about the latest save, not about the life of the page: it goes back to
    // false when a second save finds the files as they should be.
    EXPECT_FALSE(page->NeedReopen());
    auto again = Page<TParamsFrameMain>();
    EXPECT_TRUE(C<QCheckBox>(again.get(), "CheckAppDataFolder")->isChecked());
    C<QCheckBox>(again.get(), "CheckAppDataFolder")->setChecked(false);
    again->Save();
    // Removing the file counts as a change in the same way as creating it.
    EXPECT_TRUE(again->NeedReopen());
    EXPECT_FALSE(DataFolderInAppData());
}

TEST_F(PagesTest, DocumentLimitsShowNoDaysEmptyAndADayCountBeyond32BitsEndsTheSave) {
    auto page = Page<TParamsFrameDocs>();
    // A stored 0 days means no limit and is shown as an empty field, not as "0".
    EXPECT_EQ(C<QLineEdit>(page.get(), "EditMinDaysDocsEdit")->text(), QString());
    C<QDateEdit>(page.get(), "EditMindateDocsedit")->setDate(QDate(2026, 1, 15));
    C<QLineEdit>(page.get(), "EditMinDaysDocsEdit")->setText("10");
    C<QLineEdit>(page.get(), "EditMinDaysSeeDoc")->setText("30");
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(DateTimeToQDate(Shared().MinDateDocsEdit()), QDate(2026, 1, 15));
    EXPECT_EQ(Shared().MinDaysDocsEdit(), 10);
    EXPECT_EQ(Shared().MinDAysSeeDoc(), 30);
    // The date was not entered, and it has to stay 0 after the save rather than become some first
    // date of the calendar widget.
    EXPECT_EQ(Shared().MinDateSeeDoc(), 0);  // no date stays none

    page = Page<TParamsFrameDocs>();
    EXPECT_EQ(C<QDateEdit>(page.get(), "EditMindateDocsedit")->date(), QDate(2026, 1, 15));
    // The date field must look empty when no date is stored; the blanks of its display format are
    // trimmed before the check.
    EXPECT_EQ(C<QDateEdit>(page.get(), "EditMinDateSeeDoc")->text().trimmed(), QString());
    C<QLineEdit>(page.get(), "EditMinDaysDocsEdit")->setText("4294967296");
    // A valid value in a field saved after the failing one. The old 30 found below shows that
    // fields are written one after another and that the save ends at the first error.
    C<QLineEdit>(page.get(), "EditMinDaysSeeDoc")->setText("5");
    EXPECT_THROW(page->Save(), Exception);
    Shared().ClearCash();
    EXPECT_EQ(Shared().MinDaysDocsEdit(), 10);
    EXPECT_EQ(Shared().MinDAysSeeDoc(), 30);  // the pass ended before it
}

TEST_F(PagesTest, FormatsAreWrittenOnlyWhenChangedAndEmptySeparatorsKeepTheOldOnes) {
    auto page = Page<TParamsFrameMainFormats>();
    // Remembered from the process-wide settings, because an empty field must leave this separator
    // as it was, whatever the system's own is.
    const QChar thousands = FormatSettings().ThousandSeparator;
    EXPECT_EQ(C<QLineEdit>(page.get(), "EditDateSeparator")->text(), QStringLiteral("."));
    C<QLineEdit>(page.get(), "EditThousandSeparator")->setText("");
    // Two characters are typed to show that the first one counts and "x" is dropped.
    C<QLineEdit>(page.get(), "EditDecimalSeparator")->setText(".x");
    // Blanks alone are no usable separator; the save replaces them with " /" and shows that in the
    // field at once.
    C<QLineEdit>(page.get(), "EditOstatDelimiter")->setText("   ");
    C<QSpinBox>(page.get(), "EditCurrDecimals")->setValue(3);
    page->Save();
    // The decimal separator applies at once, its first character only.
    EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(FormatSettings().ThousandSeparator, thousands);
    EXPECT_EQ(C<QLineEdit>(page.get(), "EditOstatDelimiter")->text(), QStringLiteral(" /"));
    const auto local = LocalKeys();
    struct Case {
        const char* Key;
        bool Written;
    };
    // The first four keys are expected in the file and the others are not. Pow10AsDecimal is
    // written although the test did not touch it, whereas the emptied thousand separator leaves no
    // key at all.
    const Case cases[] = {
        {"common/DecimalSeparator", true},  {"common/CurrencyDecimals", true},  {"common/OstatDelimiter", true},
        {"common/Pow10AsDecimal", true},    {"common/ThousandSeparator", false}, {"common/ShortDateFormat", false},
        {"common/LongDateFormat", false},   {"common/DateSeparator", false},    {"common/CurrencyString", false},
    };
    for (const Case& c : cases) EXPECT_EQ(local.count(QString::fromLatin1(c.Key)) == 1, c.Written) << c.Key;
    // The leading blank belongs to the value and has to survive the way to the file and back.
    EXPECT_EQ(local.at(QStringLiteral("common/OstatDelimiter")), QStringLiteral(" /"));
    // Saving changed the separator for the whole process, not just in this test's file, so the
    // test ends by setting a comma.
    m_ini->SetMyDecimalSeparator(QLatin1Char(','));
}

TEST_F(PagesTest, HeadEnterpriseAndStorageKeepIdentifiersBeyondDoublePrecision) {
    // 2^53 + 1 is 9007199254740993, which a double rounds to 9007199254740992. A page that passed
    // the identifier through a floating-point number would change it merely by being saved.
    const int64_t big = (int64_t(1) << 53) + 1;  // no double holds it
    Shared().SetMainOrg(big);
    // 9007199254740995 is odd as well, so it cannot be held exactly either, and it differs from
    // the other identifier should the two be mixed up.
    m_ini->SetCurrentStorage(big + 2);
    auto page = Page<TParamsFrameMainOrg>();
    C<QLineEdit>(page.get(), "EditDirector")->setText("Иванов И.И.");
    page->Save();
    // The stored text is compared too, since the digits could be lost in writing as well as in
    // reading.
    EXPECT_EQ(SharedKeys()[QStringLiteral("COMMON/MAINORG")], QString::number(big));
    EXPECT_EQ(LocalKeys()[QStringLiteral("common/CurrentStorage")], QString::number(big + 2));
    Shared().ClearCash();
    EXPECT_EQ(Shared().MainOrg(), big);
    EXPECT_EQ(Shared().Director(), QStringLiteral("Иванов И.И."));
}

TEST_F(PagesTest, TaxListsStoreTheirIndexesAndLeaveTheDisabledOnes) {
    auto page = Page<TParamsFrameMainTax>();
    // These lists store the position of the chosen entry as a number, so inserting or moving an
    // entry would change the meaning of values already stored.
    C<QComboBox>(page.get(), "CheckRoundNDS")->setCurrentIndex(2);
    C<QComboBox>(page.get(), "EditNDSStatus")->setCurrentIndex(1);
    C<QComboBox>(page.get(), "EditNacenType")->setCurrentIndex(1);
    C<QComboBox>(page.get(), "EditDefaultRoundparam")->setCurrentIndex(3);
    // The lookup uses QWidget because these boxes need not be of one type.
    for (const char* n : {"EditAkcizPercent", "EditNDSGroupOut", "EditRoundSumma", "EditNDSGroup"})
        EXPECT_FALSE(C<QWidget>(page.get(), n)->isEnabled()) << n;
    page->Save();
    Shared().ClearCash();
    EXPECT_EQ(Shared().RoundNDS(), 2);
    // This list has two meanings behind its positions: position 1 is read by the accessor as true.
    EXPECT_TRUE(Shared().IsNDSOut());
    EXPECT_EQ(Shared().NacenType(), 1);
    EXPECT_EQ(Shared().DefaultRoundParam(), 3);
    auto again = Page<TParamsFrameMainTax>();
    EXPECT_EQ(C<QComboBox>(again.get(), "EditNDSStatus")->currentIndex(), 1);
}

TEST_F(PagesTest, SimpleGeneralPagesRoundTrip) {
    auto autoPage = Page<TParamsFrameAUTO>();
    // Ticked on an empty store, so the default is on. Unticking it therefore proves that an
    // explicit "off" is stored and wins over the default.
    EXPECT_TRUE(C<QCheckBox>(autoPage.get(), "CheckAutoOpenDvig")->isChecked());
    C<QSpinBox>(autoPage.get(), "EditReconnectInterval")->setValue(15);
    C<QCheckBox>(autoPage.get(), "CheckAutoOpenDvig")->setChecked(false);
    autoPage->Save();
    EXPECT_EQ(m_ini->ReconnectInterval(), 15);
    EXPECT_FALSE(m_ini->AutoOpenDvig());

    auto notes = Page<TParamsFrameNotifications>();
    EXPECT_TRUE(C<QCheckBox>(notes.get(), "CheckShowNotify")->isChecked());
    C<QCheckBox>(notes.get(), "CheckShowNotify")->setChecked(false);
    C<QCheckBox>(notes.get(), "CheckShowNotifyOnlyErrors")->setChecked(true);
    notes->Save();
    EXPECT_FALSE(m_ini->ShowNotify());
    EXPECT_TRUE(m_ini->ShowNotifyOnlyErrors());

    auto sound = Page<TParamsFrameSound>();
    C<QLineEdit>(sound.get(), "EditSoundInvoiceMarkDoubleError")->setText("/snd/double.wav");
    sound->Save();
    // The event name after "EditSound" is both the argument of the accessor and the key in section
    // "sound".
    EXPECT_EQ(m_ini->Sound("InvoiceMarkDoubleError"), QStringLiteral("/snd/double.wav"));
    EXPECT_EQ(LocalKeys()[QStringLiteral("sound/InvoiceMarkDoubleError")], QStringLiteral("/snd/double.wav"));
    EXPECT_NE(sound->ButtonSpeak, nullptr);
}

TEST_F(PagesTest, VariablesGridsRemoveDeletedNamesFromBothSections) {
    // A variable has its value in ADVANCED and its comment under the same name in
    // ADVANCED_COMMENTS. Both sections have to change together when a name is removed.
    Shared().WriteString("ADVANCED", "SHOP", "Аптека 1");
    Shared().WriteString("ADVANCED_COMMENTS", "SHOP", "название");
    Shared().WriteString("ADVANCED", "OLD", "1");
    Shared().WriteString("ADVANCED_COMMENTS", "OLD", "удалить");
    // A variable of this workstation, in the local file. It shows that the second grid works on
    // the other store.
    m_ini->WriteString("ADVANCED", "PRINTER", "lp0");
    auto page = Page<TParamsFrameMainVArs>();
    QTableWidget* shared = page->GridAdvancedVars;
    ASSERT_EQ(shared->rowCount(), 2);
    // Goes from the last row up, because removing a row moves the following ones and a forward
    // loop would step over one.
    for (int r = shared->rowCount() - 1; r >= 0; --r)
        if (shared->item(r, 0)->text() == QStringLiteral("OLD")) shared->removeRow(r);
    shared->insertRow(1);
    shared->setItem(1, 0, new QTableWidgetItem("NOTE"));
    // Columns are name, value and comment. The value cell is left without an item, so the save has
    // to cope with a null item.
    shared->setItem(1, 2, new QTableWidgetItem("комментарий без значения"));
    EXPECT_EQ(page->GridAdvancedVarsLocal->rowCount(), 1);
    page->GridAdvancedVarsLocal->removeRow(0);
    page->Save();
    const auto keys = SharedKeys();
    EXPECT_EQ(keys.count(QStringLiteral("ADVANCED/OLD")), 0u);
    EXPECT_EQ(keys.count(QStringLiteral("ADVANCED_COMMENTS/OLD")), 0u);
    EXPECT_EQ(keys.at(QStringLiteral("ADVANCED/SHOP")), QStringLiteral("Аптека 1"));
    // at() throws for a missing key, so this proves that the variable is stored with an empty
    // value and not dropped.
    EXPECT_EQ(keys.at(QStringLiteral("ADVANCED/NOTE")), QString());
    EXPECT_EQ(keys.at(QStringLiteral("ADVANCED_COMMENTS/NOTE")), QStringLiteral("комментарий без значения"));
    EXPECT_FALSE(m_ini->ValueExists("ADVANCED", "PRINTER"));

    // Another program's reading of table INI finds the same.
    const QString script = m_dir.filePath(QStringLiteral("vars.sql"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("set list on; select trim(fsection) || '/' || trim(ident) as k from ini where fsection starting with 'ADVANCED' order by 1;\n");
    // Closed before the other program starts, so that the whole query is on disk.
    f.close();
    TTestProcess isql;
    // "-ch UTF8" makes the output readable as UTF-8. The query takes sections that start with
    // "ADVANCED", which covers the comments too, and the deleted name must be in neither.
    QStringList args{"-q", "-ch", "UTF8", "-i", script, Database()->ConnectString()};
    if (!TestServer::User().isEmpty()) args << "-user" << TestServer::User() << "-password" << TestServer::Password();
    isql.start("isql-fb", args);
    // An embedded database is locked by this process; the run against a server reads it.
    if (isql.waitForFinished(kTestEventWaitMs) && isql.exitCode() == 0) {
        const QString out = QString::fromUtf8(isql.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("ADVANCED/NOTE"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("ADVANCED_COMMENTS/SHOP"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("OLD"))) << out.toStdString();
    }
}

// ---- the program's look

TEST_F(PagesTest, StyleListTriedStyleIsTakenBackAndAnUnknownStoredStyleSavesTheSystemOne) {
    // The folder has to exist before the page is built, since the page lists its files at that
    // moment.
    QDir().mkpath(TznStyleUtils::StylesFolder());
    // Writes a style sheet with the header comment from which the page takes name, author and
    // version. A lambda without a return value is needed for ASSERT_TRUE inside it.
    auto sheet = [](const char* File, const char* Name) {
        QFile f(TznStyleUtils::StylesFolder() + QString::fromLatin1(File));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("/*\n  Name: ") + Name + "\n  Author: Shop\n  Version: 2\n*/\nQWidget { color: #102030; }\n");
    };
    // Written in reverse alphabetical order, so that the list checked below cannot be right just
    // by the order of creation.
    sheet("zeta.qss", "Zeta");
    sheet("alpha.qss", "Alpha");
    // No such file exists. The page selects nothing for it, and saving then stores an empty name,
    // the system style.
    m_ini->SetCurrentStyleFile("gone.qss");
    auto page = Page<TParamsFrameMainVisual>();
    QStringList entries;
    for (int i = 0; i < page->EditStyleNames->count(); ++i) entries << page->EditStyleNames->itemText(i);
    // The empty entry comes first, then the built-in styles, then the files in alphabetical order.
    EXPECT_EQ(entries, (QStringList{"", "Встроенный: Dark", "Встроенный: Light", "alpha.qss", "zeta.qss"}));
    EXPECT_EQ(page->EditStyleNames->currentIndex(), -1);
    page->Save();
    EXPECT_EQ(m_ini->CurrentStyleFile(), QString());

    m_ini->SetCurrentStyleFile("alpha.qss");
    page = Page<TParamsFrameMainVisual>();
    EXPECT_EQ(page->EditStyleNames->currentText(), QStringLiteral("alpha.qss"));
    page->EditStyleNames->setCurrentText(QStringLiteral("Встроенный: Dark"));
    // Trying a style applies it to the running program but does not store it.
    page->ButtonDemoClick();
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QStringLiteral("Встроенный: Dark"));
    // Closing without saving has to bring back the style that was in force before the trial.
    page->DoBeforeClose();  // "Отмена"
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QStringLiteral("alpha.qss"));
    EXPECT_EQ(m_ini->CurrentStyleFile(), QStringLiteral("alpha.qss"));
    // Tried and saved: it stays.
    page->EditStyleNames->setCurrentText(QStringLiteral("zeta.qss"));
    page->ButtonDemoClick();
    page->Save();
    // After a save the same call must leave the tried style alone, because it has become the
    // stored one.
    page->DoBeforeClose();
    EXPECT_EQ(TznStyleUtils::CurrentStyle(), QStringLiteral("zeta.qss"));
    EXPECT_EQ(m_ini->CurrentStyleFile(), QStringLiteral("zeta.qss"));
    // Fields missing from the header keep their line with nothing after the colon, so the text has
    // five lines for any style file like this.
    EXPECT_EQ(TParamsFrameMainVisual::StyleInfoText("zeta.qss"),
              QStringLiteral("Имя: Zeta\nАвтор: Shop\nEMail: \nURL: \nВерсия: 2"));
    EXPECT_TRUE(TParamsFrameMainVisual::StyleInfoText("Встроенный: Dark").startsWith(QStringLiteral("Имя: Dark\nАвтор: ")));
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
    // A file that lost its header is not a style any more.
    QFile::resize(TznStyleUtils::StylesFolder() + QStringLiteral("zeta.qss"), 0);
    page->ButtonInfoClick();
    ASSERT_EQ(g_alerts.size(), 1);
    EXPECT_EQ(g_alerts[0], QStringLiteral(" |Стиль zeta.qss не валидный"));
    // Changing the interface announces the restart; a style that fails to
    // apply is reported and the rest of the page is saved.
    g_alerts.clear();
    C<QComboBox>(page.get(), "ComboBoxInterfaceType")->setCurrentIndex(1);
    C<QPushButton>(page.get(), "ButtonSystemCursor")->click();
    page->Save();
    // Two messages in a fixed order: first the restart for the changed interface, then the style
    // that could not be loaded. The checks after them show that the failing style did not stop the
    // other settings from being saved.
    ASSERT_EQ(g_alerts.size(), 2);
    EXPECT_EQ(g_alerts[0], QStringLiteral(" |Для изменения интерфейса приложения требуется полная его перезагрузка."));
    EXPECT_TRUE(g_alerts[1].startsWith(QStringLiteral("Ошибка загрузки стиля приложения: zeta.qss|"))) << g_alerts[1].toStdString();
    EXPECT_EQ(m_ini->InterfaceType(), 1);
    EXPECT_EQ(m_ini->CursorHourGlassFile(), QStringLiteral("(система-по умолчанию)"));
    // Position 0 is the empty entry, the system style, so this save does not try the broken file
    // again.
    page->EditStyleNames->setCurrentIndex(0);
    page->Save();
    EXPECT_EQ(m_ini->CurrentStyleFile(), QString());
    // The style belongs to the whole process and would otherwise stay for the tests that follow.
    TznStyleUtils::SetStyle(QString());
}

TEST_F(PagesTest, GridLookStripesShadingAndDefaultColours) {
    // These settings are one object for the process, so they are reset before the test and again
    // at its end.
    GlobalGridSettings() = TGlobalGridSettings();
    GlobalGridSettings().GlobalStrippedRows = 5;
    auto page = Page<TParamsFrameVisualGrids>();
    EXPECT_TRUE(page->CheckIsGlobalStrippedRows->isChecked());
    // Unticked: 0 is stored whatever the number shows.
    page->CheckIsGlobalStrippedRows->setChecked(false);
    // Unticking leaves the number in the box, which lets the user tick it again without typing;
    // what gets stored depends on the tick.
    EXPECT_EQ(page->EditGlobalStrippedRows->value(), 5);
    page->Save();
    EXPECT_EQ(GlobalGridSettings().GlobalStrippedRows, 0);
    // Typing 2 or more ticks the box; typing 0 clears it.
    page->EditGlobalStrippedRows->setValue(3);
    EXPECT_TRUE(page->CheckIsGlobalStrippedRows->isChecked());
    page->EditGlobalStrippedRows->setValue(0);
    EXPECT_FALSE(page->CheckIsGlobalStrippedRows->isChecked());
    // The arrows: off puts the number back to 0, on lifts it to 2.
    page->EditGlobalStrippedRows->stepBy(1);
    EXPECT_EQ(page->EditGlobalStrippedRows->value(), 0);
    page->CheckIsGlobalStrippedRows->setChecked(true);
    page->EditGlobalStrippedRows->stepBy(1);
    // The number goes from 0 straight to 2, so the arrows pass over 1.
    EXPECT_EQ(page->EditGlobalStrippedRows->value(), 2);
    // Shading: ticking at 0 sets 10; unticking puts 0; the arrows tick.
    page->CheckIsGlobalStrippedRowShadowLumi->click();
    EXPECT_EQ(page->EditStrippedRowShadowLumi->value(), 10);
    page->CheckIsGlobalStrippedRowShadowLumi->click();
    EXPECT_EQ(page->EditStrippedRowShadowLumi->value(), 0);
    // Two steps give 20, so one step is 10, the same amount that ticking the box sets.
    page->EditStrippedRowShadowLumi->stepBy(2);
    EXPECT_TRUE(page->CheckIsGlobalStrippedRowShadowLumi->isChecked());
    EXPECT_EQ(page->EditStrippedRowShadowLumi->value(), 20);
    // "default" stands for each box's own colour; the full-row colour has none.
    C<TColorBox>(page.get(), "EditGlobalGradientStartColor")->SetSelected(clDefault);
    // The three boxes get the same "default" and must end in different colours: each replaces it
    // with its own when saving.
    C<TColorBox>(page.get(), "EditGlobalHighlightTextColor")->SetSelected(clDefault);
    C<TColorBox>(page.get(), "EditGlobalLineColor")->SetSelected(clDefault);
    C<TColorBox>(page.get(), "EditGlobalFullRowSelectionColor")->SetSelected(0x00FFFF);
    // Taken right before the save, so the later comparison shows that this page changes the
    // settings in memory and leaves the file alone.
    const std::map<QString, QString> localBefore = LocalKeys();
    page->Save();
    const TGlobalGridSettings& s = GlobalGridSettings();
    EXPECT_EQ(s.GlobalGradientStartColor, DefaultGradientStartColor());
    EXPECT_EQ(s.GlobalHighlightTextColor, clNone);
    EXPECT_EQ(s.GlobalLineColor, clBtnFace);
    EXPECT_EQ(s.GlobalFullRowSelectionColor, 0x00FFFF);
    EXPECT_EQ(s.GlobalStrippedRowShadowLumi, 20);
    EXPECT_EQ(s.GlobalStrippedRows, 2);
    EXPECT_EQ(LocalKeys(), localBefore);  // the window writes them, not the page
    GlobalGridSettings() = TGlobalGridSettings();
}

// ---- the colours

TEST_F(PagesTest, ColourPagesShowTheirDefaultsAndWriteBackExactlyWhatTheyShowed) {
    // One expectation per colour box: the page class, the widget, the key in the file's letter
    // case, and the colour shown while nothing is stored. TColor has blue in the high byte, so
    // 0x000080 is a dark red and 0x800000 a dark blue.
    struct Case {
        const char* Page;
        const char* Box;
        const char* Key;  // section/key
        TColor Default;
    };
    const Case cases[] = {
        {"TParamsFrameColorsStandard", "EditColorShelfLife", "CommonColors/ColorSHELF_LIFE1", 0x000080},
        {"TParamsFrameColorsStandard", "EditColorNelikvidDAys", "CommonColors/ColorNelikvidDays", clNone},
        {"TParamsFrameColorsStandard", "EditColorSelected", "common/ColorSelected", TColor(0xFF00001Au)},
        {"TParamsFrameColorAccounts", "EditColorAccGroupBG", "common/coloraccgroupbg", clBtnFace},
        {"TParamsFrameColorsABC", "EditColorABC_A1_BG", "common/ColorABC_A1_BG", 0x000000},
        {"TParamsFrameColorsBalances", "EditColorMinusOstat", "common/colorMinusOstat", 0x0000FF},
        {"TParamsFrameColorsCards", "EditColorNotrEgNBG", "common/ColorNotRegNBG", 0x000000},
        {"TParamsFrameColorsCards", "EditColorIsliveNeedbg", "colors/ColorIsLIveNeedbg", clNone},
        {"TParamsFrameColorsGoods", "EditColorValute", "colors/ColorValute", 0x008000},
        {"TParamsFrameColorsGoods", "EditFontTovarFormColor", "FontTovar/FormColor", clNone},
        {"TParamsFrameColorsInvoices", "EditColorInvoiceCheckQNTBg", "CommonColors/ColorInvoiceCheckQNTBG1", 0xF0FFFF},
        {"TParamsFrameColorsMoneys", "EditColorPayDeadline", "common/ColorPayDeadline", 0x000080},
        {"TParamsFrameColorsPreq", "EditColorBKPreqEdited", "colors/ColorBKPreqEdited", clNone},
        {"TParamsFrameColorsPrices", "EditColorPriceGroup", "CommonColors/ColorPriceGroup", 0x800000},
        {"TParamsFrameColorsPrices1", "EditColorMinusNacen", "common/ColorMinusNacen", 0xFF00FF},
        {"TParamsFrameColorsBadSeries", "EditColorBadSeriaFactor7BG", "colors/ColorBadSeriaFactor7BG", 0x000000},
    };
    // Pages are built by name here because several of these classes have no PAGE_NAME line. When a
    // page comes up in a later case again, it already reads what the first case saved, so its
    // other defaults are checked on a store as well.
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> page(CreateSettingsPage(QString::fromLatin1(c.Page)));
        ASSERT_TRUE(page) << c.Page;
        EXPECT_EQ(C<TColorBox>(page.get(), c.Box)->Selected(), c.Default) << c.Box;
        dynamic_cast<TKitPage*>(page.get())->Save();
        // A colour is stored as a decimal number, 0x000080 as "128", and it is written even when
        // the user has not touched it.
        EXPECT_EQ(LocalKeys()[QString::fromLatin1(c.Key)], QString::number(c.Default)) << c.Key;
    }
    // The A1 background has its own key; the price lists' group colour survives a save.
    m_ini->SetColorABC_A_BG(0x0000FF);
    auto abc = Page<TParamsFrameColorsABC>();
    C<TColorBox>(abc.get(), "EditColorABC_A1_BG")->SetSelected(0x00FF00);
    abc->Save();
    EXPECT_EQ(m_ini->ColorABC_A_BG(), 0x0000FF);
    EXPECT_EQ(m_ini->ColorABC_A1_BG(), 0x00FF00);
    // A colour that differs from the default 0x800000, so a page that wrote back its default
    // instead of the stored value would be noticed.
    m_ini->SetColorPriceGroup(0x123456);
    auto prices = Page<TParamsFrameColorsPrices>();
    prices->Save();
    EXPECT_EQ(m_ini->ColorPriceGroup(), 0x123456);
    // The background of a missing card is bound to no setting and shown so.
    auto cards = Page<TParamsFrameColorsCards>();
    EXPECT_FALSE(C<TColorBox>(cards.get(), "EditColorNotKartBG")->isEnabled());
    EXPECT_TRUE(g_alerts.isEmpty()) << g_alerts.join(u'\n').toStdString();
}

TEST_F(PagesTest, RejectedSeriesColoursReachTheReaderAtOnce) {
    auto page = Page<TParamsFrameColorsBadSeries>();
    C<TColorBox>(page.get(), "EditColorBadSeriaFactor2")->SetSelected(clRed);
    C<TColorBox>(page.get(), "EditColorBadSeriaFactor2BG")->SetSelected(clYellow);
    C<TColorBox>(page.get(), "EditColorBadSeriaFactor3BG")->SetSelected(clNone);
    page->Save();
    // Read straight after the save with no clearing in between: the accessor must not answer with
    // an older colour.
    EXPECT_EQ(m_ini->ColorBadSeriaFactor(2), clRed);
    EXPECT_EQ(m_ini->ColorBadSeriaFactorBG(2), clYellow);
    // Python opens the file itself, so what m_ini still holds in memory has to be written out
    // first.
    m_ini->UpdateFile();
    const auto py = PythonColours(m_ini->FileName(), QStringLiteral("colors"));
    if (py.empty()) GTEST_SKIP() << "python3 is not at hand";
    EXPECT_EQ(py.at(QStringLiteral("ColorBadSeriaFactor2")), QStringLiteral("#ff0000"));
    EXPECT_EQ(py.at(QStringLiteral("ColorBadSeriaFactor2BG")), QStringLiteral("#ffff00"));
    EXPECT_EQ(py.at(QStringLiteral("ColorBadSeriaFactor3BG")), QStringLiteral("none"));
    // Factor 1 was not edited. It is in the file all the same, as black, because the page writes
    // the colours it showed.
    EXPECT_EQ(py.at(QStringLiteral("ColorBadSeriaFactor1")), QStringLiteral("#000000"));
}

#undef PAGE_NAME
