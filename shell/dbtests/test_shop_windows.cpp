// A shop's own database, made as orv_shop makes it (empty but for its
// storage, reasons, rouble and units), shows every window of the main menu
// whole: each window the administrator opens there, and again after its
// "Новый", has the header, tool bars and buttons the same window has on the
// demo shop. On that database the incoming invoice receives goods and saves
// them through its header and its tool bar.
#include "cmake/orv_test_paths.h"
#include "core/Rational.h"
#include "datamodule/Balances.h"
#include "datamodule/DataModule.h"
#include "datamodule/LookupSql.h"
#include "db/demo/DemoData.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "settings/AppIniFile.h"
#include "shell/MainForm.h"
#include "shell/dbtests/DemoProgram.h"
#include "shell/dbtests/DemoWalk.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest/QTest>

#include <cstdio>
#include <memory>

namespace {

// The controls a user sees in a window (on any of its pages), one line each: its tool bars and
// their commands, buttons, editors, lists and tabs, named by their object
// names (or texts where they have none). The additional-information bars
// and filters stand for what a shop adds to its documents, one per kind it
// keeps, and a wait shown inside a window comes and goes with the work it
// waits for: they are left out.
QStringList ShopWindowControls(QWidget* W)
{
    QSet<QString> out;
    const auto name = [](const QObject* O, const QString& Text) {
        return O->objectName().isEmpty() ? Text.trimmed() : O->objectName();
    };
    const auto shopOwn = [W](QWidget* C) {
        for (QWidget* p = C; p && p != W; p = p->parentWidget())
            if (p->inherits("TAdvInfoToolBar") || p->property("AdvInfoID").isValid() || p->inherits("TWaitForm")) return true;
        return false;
    };
    // Shown in the window, on whichever of its pages or tabs.
    const auto shown = [W](QWidget* C) {
        for (QWidget* p = C; p && p != W; p = p->parentWidget())
            if (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget())) return false;
        return true;
    };
    for (QWidget* c : W->findChildren<QWidget*>()) {
        if (!shown(c) || shopOwn(c) || c->objectName().startsWith(QLatin1String("qt_"))) continue;
        // The inside of a compound editor is the editor's own business.
        if (c->parentWidget() && (qobject_cast<QAbstractSpinBox*>(c->parentWidget()) || qobject_cast<QComboBox*>(c->parentWidget())))
            continue;
        if (auto* bar = qobject_cast<QToolBar*>(c)) {
            out.insert(QStringLiteral("панель ") + name(bar, bar->windowTitle()));
            for (QAction* a : bar->actions())
                if (a->isVisible() && !a->isSeparator() && !qobject_cast<QWidgetAction*>(a))
                    out.insert(QStringLiteral("команда ") + name(a, a->text().remove(u'&')));
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            out.insert(QStringLiteral("кнопка ") + name(b, b->text().remove(u'&')));
        } else if (qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c)) {
            out.insert(QStringLiteral("поле ") + name(c, QString::fromLatin1(c->metaObject()->className())));
        } else if (qobject_cast<QAbstractItemView*>(c)) {
            out.insert(QStringLiteral("список ") + name(c, QString::fromLatin1(c->metaObject()->className())));
        } else if (auto* t = qobject_cast<QTabBar*>(c)) {
            for (int i = 0; i < t->count(); ++i)
                if (t->isTabVisible(i)) out.insert(QStringLiteral("вкладка ") + t->tabText(i).remove(u'&'));
        }
    }
    QStringList sorted = out.values();
    sorted.sort();
    return sorted;
}

// What the walk of one database saw: per command, the controls of each
// window it opened (and after that window's "Новый"), and the errors.
struct TShopWalk {
    QMap<QString, QStringList> Windows;
    QMap<QString, QStringList> Errors;
};

class ShopWindowsTest : public DbTest {
protected:
    static void SetUpTestSuite()
    {
        DbTest::SetUpTestSuite();
        FillDemoShop(DB());
    }
    void TearDown() override { Stop(); }
    bool Start(const QString& Path, const QString& Password, bool Local)
    {
        Stop();
        program = std::make_unique<QTemporaryDir>();
        startup = std::make_unique<TOrvCashStartup>();
        if (!StartDemoProgram(*startup, *program, Path, QStringLiteral("ADMIN"), Password, Local)) return false;
        main = startup->MainWindow();
        if (!main) return false;
        main->UpdateActions();
        main->show();
        return true;
    }
    void Stop()
    {
        demowalk::TWalkWatcher watch;  // a question about unsaved changes is answered "Нет"
        if (startup) EndDemoProgram(main, *startup);
        startup.reset();
        program.reset();
        main = nullptr;
    }
    // Runs a command and lets what it opens come up; an exception escaping it is an error.
    static void Run(demowalk::TWalkWatcher& Watch, const std::function<void()>& Fn)
    {
        try {
            Fn();
        } catch (const std::exception& e) {
            Watch.Trace.Errors << QStringLiteral("исключение: ") + QString::fromLocal8Bit(e.what());
        }
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        Watch.CollectAlerts();
        for (QString& e : Watch.Trace.Errors)
            if (demowalk::IsRefusal(e)) e.clear();
        Watch.Trace.Errors.removeAll(QString());
    }
    // Opens every command of the main menu that the walk of the demo opens, notes the controls of
    // the windows it brings up, presses their "Новый" and notes them again.
    TShopWalk Walk()
    {
        TShopWalk walk;
        for (const TMainActionDef& d : MainActionDefs()) {
            QAction* a = main->Action(d.Name);
            if (!a->isVisible() || !a->isEnabled() || d.Kind == TMainActionDef::kCustom) continue;
            const QSet<QWidget*> before = demowalk::OpenWindows(main);
            demowalk::TWalkWatcher watch;
            Run(watch, [&] { a->trigger(); });
            for (QWidget* w : demowalk::OpenWindows(main)) {
                if (before.contains(w) || !IsListedForm(w)) continue;
                const QString key = d.Name + u' ' + QString::fromLatin1(w->metaObject()->className());
                walk.Windows[key] = ShopWindowControls(w);
                QAction* fresh = w->findChild<QAction*>(QStringLiteral("ActionNew"));
                if (!fresh || !fresh->isVisible() || !fresh->isEnabled()) continue;
                QPointer<QWidget> p(w);
                Run(watch, [&] { fresh->trigger(); });
                if (p) walk.Windows[key + QStringLiteral(" после «Новый»")] = ShopWindowControls(p);
            }
            if (!watch.Trace.Errors.isEmpty()) walk.Errors[d.Name] = watch.Trace.Errors;
            for (QWidget* w : demowalk::OpenWindows(main))
                if (!before.contains(w))
                    if (auto* in = qobject_cast<TInInvoiceForm*>(w)) in->Doc().DocIsChanged = false;
            demowalk::CloseNewWindows(main, before);
        }
        return walk;
    }
    std::unique_ptr<QTemporaryDir> program;
    std::unique_ptr<TOrvCashStartup> startup;
    TMainOrvCashForm* main = nullptr;
};

QString ShopMakerSaid(const QString& Text, const QString& Pattern)
{
    const auto m = QRegularExpression(Pattern, QRegularExpression::MultilineOption).match(Text);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

TEST_F(ShopWindowsTest, EveryWindowOfANewShopIsWholeAndItsIncomingInvoiceReceivesAndSaves)
{
    // The shop, a file of the embedded engine as orv_shop makes it on this computer.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shop = folder.filePath(QStringLiteral("shop.fdb"));
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QString::fromUtf8(OrvTestPath(ORV_SHOP_EXE_REL)), {QStringLiteral("--create"), shop});
    ASSERT_TRUE(maker.waitForFinished(300000));
    const QString said = QString::fromUtf8(maker.readAll());
    ASSERT_EQ(maker.exitCode(), 0) << said.toStdString();
    const QString password = ShopMakerSaid(said, QStringLiteral("^Администратор программы: ADMIN, пароль (\\S+)$"));
    ASSERT_FALSE(password.isEmpty()) << said.toStdString();

    ASSERT_TRUE(Start(Database()->Path(), QString(), false));
    AppIniFile()->WriteString(QStringLiteral("common"), QStringLiteral("CurrentStorage"),
                              LkStr(LkValue(DB(), nullptr, QStringLiteral("select id from orgs where code = 'ST1'"))));
    const TShopWalk demo = Walk();
    ASSERT_TRUE(Start(shop, password, true));
    TFbDatabase* db = DM()->UIBDB();
    const int64_t storage = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from orgs where code = 'ST1'")));
    AppIniFile()->WriteString(QStringLiteral("common"), QStringLiteral("CurrentStorage"), QString::number(storage));
    const TShopWalk fresh = Walk();

    QStringList report;
    int compared = 0;
    for (auto it = demo.Windows.cbegin(); it != demo.Windows.cend(); ++it) {
        const QStringList& mine = fresh.Windows.value(it.key());
        if (!fresh.Windows.contains(it.key())) {
            report << it.key() + QStringLiteral(": нет окна");
            continue;
        }
        ++compared;
        QStringList missing, extra;
        for (const QString& c : it.value())
            if (!mine.contains(c)) missing << c;
        for (const QString& c : mine)
            if (!it.value().contains(c)) extra << c;
        if (!missing.isEmpty() || !extra.isEmpty())
            report << it.key() + QStringLiteral(": нет ") + missing.join(QStringLiteral(", ")) + QStringLiteral("; лишние ") +
                          extra.join(QStringLiteral(", "));
    }
    for (auto it = fresh.Errors.cbegin(); it != fresh.Errors.cend(); ++it)
        if (!demo.Errors.contains(it.key())) report << it.key() + QStringLiteral(": ") + it.value().join(QStringLiteral(" | "));
    std::printf("windows compared: %d of the demo's %d\n%s\n", compared, int(demo.Windows.size()),
                QStringList(demo.Windows.keys()).join(u'\n').toUtf8().constData());
    EXPECT_TRUE(report.isEmpty()) << report.join(u'\n').toStdString();

    // The merchandiser's first delivery: a supplier and a goods item typed into the directories,
    // then the invoice through its window.
    const QString barcode = QStringLiteral("4600000000019");
    LkExec(db, nullptr, QStringLiteral("insert into orgs (code, name, inn, is_in_orgs) values ('SUP', 'ООО «Поставщик»', '7701234567', 1)"));
    LkExec(db, nullptr, QStringLiteral("insert into goods (code, name, name_norm, barcode, nds, units) values ('0001', "
                                       "'Бинт стерильный 7х14', 'БИНТ СТЕРИЛЬНЫЙ 7Х14', :b, 20, 'шт.')"),
           {{QStringLiteral("b"), barcode}});
    const int64_t supplier = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from orgs where code = 'SUP'")));
    const int64_t goods = LkInt64(LkValue(db, nullptr, QStringLiteral("select id from goods where code = '0001'")));
    auto* f = qobject_cast<TInInvoiceForm*>(main->ExecuteAction(QStringLiteral("ActionInInvoice")));
    ASSERT_NE(f, nullptr);
    const auto button = [f](const char* Action) -> QToolButton* {
        for (QToolBar* bar : f->findChildren<QToolBar*>())
            if (QAction* a = f->Action(QString::fromLatin1(Action)); a && bar->actions().contains(a))
                return qobject_cast<QToolButton*>(bar->widgetForAction(a));
        return nullptr;
    };
    QToolButton* newButton = button("ActionNew");
    ASSERT_TRUE(newButton && newButton->isVisible() && newButton->isEnabled());
    QTest::mouseClick(newButton, Qt::LeftButton);
    ASSERT_TRUE(f->IsOpened());
    for (const char* header : {"EditDateDoc", "EditNumberDoc", "EditStorage", "EditOrg", "EditDocReason", "EditNumberDocOrg"}) {
        auto* e = f->findChild<QWidget*>(QString::fromLatin1(header));
        ASSERT_NE(e, nullptr) << header;
        EXPECT_TRUE(e->isVisible()) << header;
    }
    f->SetIDOrg(supplier);
    auto* number = f->findChild<QLineEdit*>(QStringLiteral("EditNumberDocOrg"));
    ASSERT_TRUE(number && number->isEnabled());
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("P-1"));
    f->AskCode = [&barcode](QString& Code) {
        Code = barcode;
        return true;
    };
    QToolButton* byHand = button("ActionBarcodeByHand");
    ASSERT_TRUE(byHand && byHand->isVisible() && byHand->isEnabled());
    QTest::mouseClick(byHand, Qt::LeftButton);
    TInInvoiceDoc& doc = f->Doc();
    ASSERT_EQ(doc.TaThis.RecordCount(), 1);
    doc.TaThis.Edit();
    doc.TaThis.FieldByName(QStringLiteral("QUANTITY"))->SetAsLargeInt(10);
    doc.TaThis.FieldByName(QStringLiteral("QUANTITY_DNMR"))->SetAsInteger(1);
    doc.TaThis.FieldByName(QStringLiteral("PRICE"))->SetAsCurrency(Currency::FromDouble(40));
    doc.TaThis.FieldByName(QStringLiteral("PRICE_OUT"))->SetAsCurrency(Currency::FromDouble(55));
    doc.PostRow();
    QToolButton* save = button("ActionSave");
    ASSERT_TRUE(save && save->isVisible() && save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(f->DocIsChanged());
    EXPECT_EQ(LkStr(LkValue(db, nullptr, QStringLiteral("select number_doc_orgs from in_invoices where id_orgs = :o"),
                            {{QStringLiteral("o"), supplier}})),
              QStringLiteral("P-1"));
    EXPECT_EQ(GetBalances1(db, goods, storage), TRational(10));
}
