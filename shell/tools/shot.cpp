// Screenshot of the program: starts it as orvcash does (same arguments), opens
// a child window (ORVCASH_SHOT_ACTION, empty for none) or a menu of the menu
// bar (ORVCASH_SHOT_MENU, its caption) and writes the main window's picture to
// the file named by ORVCASH_SHOT (default /tmp/shots/main.png), then ends.
// With ORVCASH_SHOT_LOGON set it pictures the log-on dialog instead (after
// ORVCASH_SHOT_LOGON milliseconds), with its alerts, and cancels it. With
// ORVCASH_SHOT_MODAL set, the first modal window shown during the start (a
// start script's message) is taken with the whole screen into that file and
// closed. With ORVCASH_SHOT_REPORT set to a folder, the report manager's
// chooser is taken into "chooser.png" there and answered with "На экран";
// the preview then into "preview.png", after turning to page 2 (when there
// is one) into "preview_page2.png", after searching ORVCASH_SHOT_SEARCH into
// "preview_search.png", and closed. With ORVCASH_SHOT_EDITOR set the chooser's
// "Редактор" is pressed instead: "editor.png", a field moved and enlarged, a
// label and a barcode added ("editor_changed.png"), the form saved as "Новый
// вариант" and previewed into "preview.png". ORVCASH_SHOT_CHILD_ACTION names an action
// of the opened child window to trigger (such as "ActionPrint", or the caption
// of a menu item without a name; several
// separated by ","; a tool button of that name is clicked), after ORVCASH_SHOT_CHILD_TYPE ("EditCode:text;...")
// has typed each text into the named line edit of the child and pressed
// Enter. ORVCASH_SHOT_DELAY (milliseconds) moves the main picture later.
// ORVCASH_SHOT_SCAN: codes (separated by ",") handed to the barcode scanner
// driver as if the scanner had read them, after the child's command.
#include "cash/gui/BarCodeScaner.h"
#ifdef ORV_WITH_CORE_BROWSER
#include "core/browser/BrowserForm.h"
#endif
#include "core/gui/DesktopAlert.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/ExceptForm.h"
#include "shell/MainForm.h"
#include "gridviews/ZnDBGrid.h"
#include "shell/Startup.h"
#ifdef ORV_WITH_REPORTS_GUI
#include "reports/gui/QREditorForm.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/RepoEdit.h"
#endif

#include <QAbstractButton>
#include <QComboBox>
#include <QToolButton>
#include <QApplication>
#include <QDialog>
#include <QDateTimeEdit>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <memory>

int main(int argc, char** argv)
{
#ifdef ORV_WITH_CORE_BROWSER
    PrepareWebEngine();  // before the application object
#endif
    TApplicationEx app(argc, argv);
    TApplicationEx::setApplicationName(QStringLiteral("orvcash"));
    TApplicationEx::setApplicationVersion(QStringLiteral(ORV_VERSION));
    TApplicationEx::setQuitOnLastWindowClosed(false);
    const QString out = qEnvironmentVariable("ORVCASH_SHOT", QStringLiteral("/tmp/shots/main.png"));
    const QString action = qEnvironmentVariable("ORVCASH_SHOT_ACTION", QStringLiteral("ActionSQLScripts"));
    const QString modalShot = qEnvironmentVariable("ORVCASH_SHOT_MODAL");
    if (!modalShot.isEmpty()) {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, modalShot] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            poll->stop();
            QTimer::singleShot(700, modal, [modal, modalShot] {
                QDir().mkpath(QFileInfo(modalShot).absolutePath());
                modal->screen()->grabWindow(0).save(modalShot);
                modal->accept();
            });
        });
        poll->start(100);
    }
#ifdef ORV_WITH_REPORTS_GUI
    const QString reportShots = qEnvironmentVariable("ORVCASH_SHOT_REPORT");
    if (!reportShots.isEmpty()) {
        QDir().mkpath(reportShots);
        auto* poll = new QTimer(&app);
        auto state = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, state, reportShots] {
            QScreen* screen = QGuiApplication::primaryScreen();
            if (*state == 0) {
                QWidget* chooser = QApplication::activeModalWidget();
                if (!chooser || chooser->objectName() != QLatin1String("znRepoManagerForm") || !chooser->isVisible()) return;
                *state = 1;
                QTimer::singleShot(700, chooser, [chooser, screen, reportShots] {
                    screen->grabWindow(0).save(reportShots + QStringLiteral("/chooser.png"));
                    // ORVCASH_SHOT_EDITOR: the chooser's "Редактор" instead of the preview.
                    const char* button = qEnvironmentVariableIsSet("ORVCASH_SHOT_EDITOR") ? "BitBtnEdit" : "BitBtnPreview";
                    if (auto* b = chooser->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
                });
                return;
            }
            if (*state == 1) {
                for (QWidget* w : QApplication::allWidgets()) {
                    auto* preview = qobject_cast<TRepoEditPreview*>(w);
                    if (!preview || !preview->isVisible()) continue;
                    *state = 2;
                    poll->stop();
                    QTimer::singleShot(1500, preview, [preview, screen, reportShots] {
                        screen->grabWindow(0).save(reportShots + QStringLiteral("/preview.png"));
                        if (preview->PageCount() > 1) {
                            preview->NextPage();
                            QApplication::processEvents();
                            screen->grabWindow(0).save(reportShots + QStringLiteral("/preview_page2.png"));
                        }
                        const QString search = qEnvironmentVariable("ORVCASH_SHOT_SEARCH");
                        if (!search.isEmpty()) {
                            preview->Search(search, false);
                            QApplication::processEvents();
                            screen->grabWindow(0).save(reportShots + QStringLiteral("/preview_search.png"));
                        }
                        const QString save = qEnvironmentVariable("ORVCASH_SHOT_SAVE");
                        if (!save.isEmpty()) preview->SaveToFile(save);
                        preview->window()->close();
                    });
                    return;
                }
            }
        });
        poll->start(100);
        // The editor's walk: a field moved and its font enlarged, a label and
        // a barcode added, the result saved as "Новый вариант" and previewed.
        if (qEnvironmentVariableIsSet("ORVCASH_SHOT_EDITOR"))
            TQREditorInterface::OnOpened = [reportShots](TQREditPanelForm* F) {
                QTimer::singleShot(1500, F, [F, reportShots] {
                    QScreen* screen = QGuiApplication::primaryScreen();
                    screen->grabWindow(0).save(reportShots + QStringLiteral("/editor.png"));
                    TQREditSession& s = F->Session;
                    TQRElement *field = nullptr, *band = nullptr;
                    for (int i = 0; i < s.Form.ComponentCount(); ++i) {
                        TQRElement* e = s.Form.Component(i);
                        if (!field && e->Enabled && (e->Kind() == TQRKind::DBText || e->Kind() == TQRKind::Expr) && e->Parent())
                            field = e;
                        if (!band && e->Kind() == TQRKind::Band && e->BandType == rbTitle) band = e;
                    }
                    if (!band) band = s.Report.Children().empty() ? nullptr : s.Report.Children().front();
                    auto click = [&](QPoint P) {
                        s.MouseDown(Qt::LeftButton, {}, P);
                        s.MouseUp(Qt::LeftButton, P);
                    };
                    if (field) {
                        const QPoint p = QRReportRect(*field).topLeft() + QPoint(2, 2);
                        s.MouseDown(Qt::LeftButton, {}, p);
                        s.MouseMove(Qt::LeftButton, p + QPoint(0, 0) + QPoint(40, 0));
                        s.MouseUp(Qt::LeftButton, p + QPoint(40, 0));
                        F->EditFontSize->setEditText(QStringLiteral("12"));
                        emit F->EditFontSize->lineEdit()->editingFinished();
                        F->BtnFontBold->click();
                    }
                    if (band) {
                        const QRect br = QRReportRect(*band);
                        F->AddElement(QStringLiteral("TQRLabel"));
                        click(br.topLeft() + QPoint(br.width() - 260, 4));
                        F->EditCaption->setText(QStringLiteral("Изменено в редакторе"));
                        emit F->EditCaption->textEdited(F->EditCaption->text());
                        F->AddElement(QStringLiteral("TREBarcode"));
                        click(br.topLeft() + QPoint(br.width() - 130, 2));
                        if (TQRElement* bc = s.Selected().empty() ? nullptr : s.Selected().front()) {
                            bc->Width = 120;
                            bc->Height = std::max(30, band->Height - 4);
                            bc->Value = QStringLiteral("'4601234500012'");
                        }
                        F->Changed();
                    }
                    QApplication::processEvents();
                    screen->grabWindow(0).save(reportShots + QStringLiteral("/editor_changed.png"));
                    TQREditPanelForm::SaveChoice = [](QWidget*, bool) { return 1; };
                    TQREditPanelForm::AskName = [](QWidget*, const QString&, const QString&, QString& Name) {
                        Name = QStringLiteral("Новый вариант");
                        return true;
                    };
                    F->SaveVariant();
                    // The saved variant in the preview (the poll above pictures and closes it).
                    TRepoEdit& o = F->Owner;
                    TQRRunData data;
                    data.Master = o.Master;
                    data.DataSets = o.DataSets;
                    data.Environment = &o.Environment;
                    data.Title = o.Title;
                    TQRPrinter printer(*o.MainWin(), data);
                    if (QRPreview()) QRPreview()->Preview(o, printer);
                    F->CannotSave = true;
                    F->close();
                });
            };
    }
#endif
    const QString childAction = qEnvironmentVariable("ORVCASH_SHOT_CHILD_ACTION");
    const QString menu = qEnvironmentVariable("ORVCASH_SHOT_MENU");
    // Alerts drawn over a picture of the screen (without a window manager nothing keeps them on top).
    const auto withAlerts = [](QPixmap shot, QPoint origin) {
        QPainter p(&shot);
        for (int i = 0; i < AlertStack()->Count(); ++i)
            if (TDesktopAlert* a = AlertStack()->Items(i); a->isVisible())
                p.drawPixmap(a->frameGeometry().topLeft() - origin, a->grab());
        p.end();
        return shot;
    };
    if (const int logonMs = qEnvironmentVariableIntValue("ORVCASH_SHOT_LOGON"); logonMs > 0)
        QTimer::singleShot(logonMs, &app, [out, withAlerts] {
            QWidget* dialog = QApplication::activeModalWidget();
            QScreen* screen = QGuiApplication::primaryScreen();
            QDir().mkpath(QFileInfo(out).absolutePath());
            withAlerts(screen->grabWindow(0), QPoint(0, 0)).save(out);
            if (auto* d = qobject_cast<QDialog*>(dialog))
                d->reject();
        });
    TOrvCashStartup startup;
    startup.OpenCashOnStart = false;
    if (!startup.Start(TApplicationEx::arguments()) || !startup.MainWindow()) {
        startup.Finish();
        return 1;
    }
    TMainOrvCashForm* main = startup.MainWindow();
    main->ConfirmExit = false;
    main->show();
    QTimer::singleShot(500, main, [main, action, menu] {
        if (!menu.isEmpty()) {
            main->UpdateActions();
            for (QAction* a : main->menuBar()->actions())
                if (a->text() == menu)
                    main->menuBar()->setActiveAction(a);
            return;
        }
        if (!action.isEmpty())
            main->ExecuteAction(action);
        // ORVCASH_SHOT_WINDOW_SIZE ("1100x560") sizes the child window; 760x420 by default;
        // "keep": as the window opened itself.
        const QString sizeText = qEnvironmentVariable("ORVCASH_SHOT_WINDOW_SIZE");
        const QStringList size = sizeText.split(u'x');
        if (QMdiSubWindow* sub = main->MdiArea()->activeSubWindow(); sub && sizeText != QLatin1String("keep"))
            sub->resize(size.size() == 2 ? size[0].toInt() : 760, size.size() == 2 ? size[1].toInt() : 420);
        // ORVCASH_SHOT_ID: a document key given to the child window as another window would give it.
        IInterfaceID* doc = nullptr;
        if (QMdiSubWindow* sub = main->MdiArea()->activeSubWindow())
            if (const qint64 id = qEnvironmentVariable("ORVCASH_SHOT_ID").toLongLong(); id != 0 && SupportsInterface(sub->widget(), doc))
                doc->SetActiveID(id);
    });
    // The opened child window, or the active one.
    const auto childWindow = [main]() -> QWidget* {
        QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
        if (sub) return sub->widget();
        if (QWidget* w = QApplication::activeWindow()) return w;
        // Without a window manager nothing activates a window of its own (the barcode editor).
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && qobject_cast<QDialog*>(w)) return w;
        return static_cast<QWidget*>(nullptr);
    };
    // Runs the child's commands named in a comma list, in order.
    const auto triggerChild = [childWindow](const QString& names) {
        if (QWidget* child = childWindow())
            for (const QString& name : names.split(u',', Qt::SkipEmptyParts)) {
                bool done = false;
                // An action by its name, or a menu item (made from settings) by its caption.
                for (QAction* a : child->findChildren<QAction*>())
                    if (a->objectName() == name || (a->objectName().isEmpty() && a->text() == name)) {
                        a->trigger();
                        done = true;
                        break;
                    }
                // A tool button of the child without an action of its own.
                if (!done)
                    if (auto* b = child->findChild<QAbstractButton*>(name)) b->click();
            }
    };
    const QString childType = qEnvironmentVariable("ORVCASH_SHOT_CHILD_TYPE");
    if (!childType.isEmpty())
        QTimer::singleShot(900, main, [childWindow, childType] {
            QWidget* child = childWindow();
            if (!child) return;
            for (const QString& entry : childType.split(u';', Qt::SkipEmptyParts)) {
                const qsizetype colon = entry.indexOf(u':');
                auto* edit = child->findChild<QLineEdit*>(entry.left(colon));
                if (!edit || colon < 0) continue;
                edit->setText(entry.mid(colon + 1));
                emit edit->returnPressed();
            }
        });
    // ORVCASH_SHOT_JOURNAL_ROW: a sold row handed to the open return, as the sales journal's "Выбрать" does.
    if (const qint64 row = qEnvironmentVariable("ORVCASH_SHOT_JOURNAL_ROW").toLongLong(); row != 0)
        QTimer::singleShot(1000, main, [row] {
            IInterfaceOutJournalGoodsRowDestination* dest = nullptr;
            FindOutJournalGoodsRowDestination(dest);
            if (dest) dest->SetRowFromOutJournalGoods(row, TRational(1));
        });
    if (!childAction.isEmpty())
        QTimer::singleShot(1200, main, [childWindow, triggerChild, childAction] {
            QWidget* child = childWindow();
            if (!child) return;
            // ORVCASH_SHOT_CHILD_SET ("EditMinDate=-7;EditKart=5"): a date edit
            // takes today plus that many days, a line edit the text.
            for (const QString& pair : qEnvironmentVariable("ORVCASH_SHOT_CHILD_SET").split(u';', Qt::SkipEmptyParts)) {
                const QString name = pair.section(u'=', 0, 0), value = pair.section(u'=', 1);
                if (auto* d = child->findChild<QDateTimeEdit*>(name)) d->setDate(QDate::currentDate().addDays(value.toInt()));
                else if (auto* e = child->findChild<QLineEdit*>(name)) e->setText(value);
            }
            triggerChild(childAction);
        });
    if (const QString scan = qEnvironmentVariable("ORVCASH_SHOT_SCAN"); !scan.isEmpty())
        QTimer::singleShot(1800, main, [main, scan] {
            // Without a window manager nothing makes the main window the active one.
            QApplication::setActiveWindow(main);
            for (const QString& code : scan.split(u',', Qt::SkipEmptyParts))
                BarCodeScanerDriver().DoScanData(code, code);
        });
    // ORVCASH_SHOT_CHILD_KEYS: text typed into the child's focused widget once
    // its command ran, after making the grid column ORVCASH_SHOT_CHILD_COLUMN
    // current; ORVCASH_SHOT_CHILD_ACTION2: a second command of the child after that.
    const QString childKeys = qEnvironmentVariable("ORVCASH_SHOT_CHILD_KEYS");
    const QString childAction2 = qEnvironmentVariable("ORVCASH_SHOT_CHILD_ACTION2");
    if (!childKeys.isEmpty() || !childAction2.isEmpty())
        QTimer::singleShot(2700, main, [childWindow, triggerChild, childKeys, childAction2] {
            QWidget* child = childWindow();
            if (!child) return;
            auto* grid = child->findChild<TznDBGrid*>();
            if (grid && grid->DataSet())
                if (TField* f = grid->DataSet()->FindField(qEnvironmentVariable("ORVCASH_SHOT_CHILD_COLUMN")))
                    grid->SetSelectedField(f);
            QWidget* target = grid ? static_cast<QWidget*>(grid) : child;
            target->setFocus();
            for (QChar c : childKeys) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(target, &press);
            }
            // ORVCASH_SHOT_CHILD_ROW: the row (from 1) of the child's list made current before the second command.
            if (const int row = qEnvironmentVariableIntValue("ORVCASH_SHOT_CHILD_ROW"); row > 0 && grid && grid->DataSet() &&
                                                                                        grid->DataSet()->Active())
                grid->DataSet()->SetRecNo(row);
            if (!childAction2.isEmpty()) triggerChild(childAction2);
        });
    // ORVCASH_SHOT_ACCEPT_MODAL: dialogs opened by the child's commands are
    // accepted as they come (with what they show).
    if (qEnvironmentVariableIsSet("ORVCASH_SHOT_ACCEPT_MODAL")) {
        auto* accept = new QTimer(main);
        QObject::connect(accept, &QTimer::timeout, accept, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) d->accept();
        });
        accept->start(300);
    }
    int mainShotMs = qEnvironmentVariableIsSet("ORVCASH_SHOT_REPORT") ? 9000
                     : !childKeys.isEmpty() || !childAction2.isEmpty() ? 4500
                                                                        : 1500;
    if (const int delay = qEnvironmentVariableIntValue("ORVCASH_SHOT_DELAY"); delay > 0)
        mainShotMs = delay;
    QTimer::singleShot(mainShotMs, main, [main, out, withAlerts] {
        QDir().mkpath(QFileInfo(out).absolutePath());
        QPixmap shot = main->screen()->grabWindow(0, main->x(), main->y(), main->frameGeometry().width(),
                                                  main->frameGeometry().height());
        if (shot.isNull() || shot.width() < 10)
            shot = main->grab();
        withAlerts(shot, main->frameGeometry().topLeft()).save(out);
        main->close();
    });
    return startup.Run();
}
