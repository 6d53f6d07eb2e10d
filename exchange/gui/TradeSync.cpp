/*
 * Runs the exchange with a trade program and the building of data packets, started from the menu
 * or from scripts. SyncTrade reads the configured command number and takes one of four routes: the
 * sync window, an external file, or one of two script engines. A standard exception on any route
 * ends as a notification instead of reaching the caller. The window keeps its state in the caption
 * of BtnDo, which closing, Esc and CheckNotStop all read. RegisterTradeSync ties the script
 * methods, the rights and the menu operations to these functions.
 */
#include "exchange/gui/TradeSync.h"

#include "core/Busy.h"
#include "core/Wait.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "datamodule/Notify.h"
#include "gridviews/FormSaver.h"
#include "scripting/ActiveScript.h"
#include "scripting/MyFastScript.h"
#include "scripting/Script.h"
#include "settings/AppIniFile.h"
#include "settings/RightRows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The two captions double as the window's state, because code compares the button text with them.
// Any other text on BtnDo counts as busy in closeEvent and reject, yet as stopped in CheckNotStop.
const QString kDoCaption = QStringLiteral("Синхронизировать");
const QString kStopCaption = QStringLiteral("СТОП!");

// Trims the text, then strips one outer pair of quotes, so "C:\a b.js" in quotes becomes the bare
// path with its inner space kept. The length test leaves a lone quote as it is, since that one
// character both starts and ends the text; two quotes alone give an empty string.
QString Unquote(const QString& s) {
    const QString t = s.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"'))) return t.mid(1, t.size() - 2);
    return t;
}

// Without a data module or a database connection the text is dropped silently, since CreateNotify
// is handed that connection.
void Notice(const QString& text) {
    TDM* dm = DM();
    if (!dm || !dm->GetFibDB()) return;
    TNotifyParams n;
    n.Msg = text;
    n.NotifyLogType = atError;
    CreateNotify(dm->GetFibDB(), n);
}
}  // namespace

TLumvarSyncForm::TLumvarSyncForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("LumvarSyncForm"));
    setWindowTitle(QStringLiteral("Синхронизация с Orvanta"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(400, 400);
    resize(560, 460);
    auto* top = new QWidget(this);
    auto* tl = new QHBoxLayout(top);
    BtnDo = new QPushButton(kDoCaption, top);
    BtnDo->setObjectName(QStringLiteral("BtnDo"));
    BtnDo->setDefault(true);
    BtnDo->setCursor(Qt::PointingHandCursor);
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), top);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    tl->addWidget(BtnDo);
    tl->addStretch();
    tl->addWidget(BtnClose);
    EditLog = new QTextEdit(this);
    EditLog->setObjectName(QStringLiteral("EditLog"));
    EditLog->setReadOnly(true);
    auto* bottom = new QWidget(this);
    auto* bl = new QHBoxLayout(bottom);
    LabProgress = new QLabel(bottom);
    ProgressBar = new QProgressBar(bottom);
    ProgressBar->setValue(0);
    ProgressBar->setVisible(false);
    bl->addWidget(LabProgress);
    bl->addWidget(ProgressBar, 1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(top);
    v->addWidget(EditLog, 1);
    v->addWidget(bottom);
    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);
    // The timer runs from the window's creation, not from the moment BtnDo is disabled, so
    // disabled buttons come back at the next tick, anywhere up to five seconds later.
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (!BtnDo->isEnabled()) {
            BtnDo->setEnabled(true);
            BtnClose->setEnabled(true);
        }
    });
    Timer1->start();
    connect(BtnDo, &QPushButton::clicked, this, [this] { BtnDoClick(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { close(); });
    FSaver = new TznFormSaver(this);
    FSaver->DefaultSize = true;
}

void TLumvarSyncForm::BtnDoClick() {}  // nothing to synchronise with in this program

// Pending events are handled first, so a click waiting in the queue can change the caption before
// it is read. True means carry on. Other handlers may run inside this call, so a caller must
// expect state to change under it.
bool TLumvarSyncForm::CheckNotStop() {
    QCoreApplication::processEvents();
    return BtnDo->text() == kStopCaption;
}

// Drops only the last extension: app.v2.exe gives app.v2.
QString TLumvarSyncForm::GetSRVName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void TLumvarSyncForm::closeEvent(QCloseEvent* e) {
    if (BtnDo->text() == kDoCaption) {
        e->accept();
        QDialog::closeEvent(e);
        return;
    }
    // While not idle the window stays open and the close request becomes a click on BtnDo. Qt's
    // click() does nothing on a disabled button, so the request then has no effect.
    e->ignore();
    BtnDo->click();
}

// Esc calls reject without a close event, so the caption test is repeated here.
// QDialog::closeEvent also calls reject for a visible dialog, and the idle caption then lets it
// through.
void TLumvarSyncForm::reject() {
    if (BtnDo->text() == kDoCaption) QDialog::reject();
    else BtnDo->click();
}

void ShowOrvantaSync(const QString& AliasName) {
    TLumvarSyncForm f;
    f.AliasName = AliasName;
    QCoreApplication::processEvents();
    f.exec();
}

// Shows the window without a modal loop and drives it from code. click() runs the connected slot
// before returning, so the alias and both switches must be set first, and FErrorMSG is read
// straight after. The inner block destroys the window before the last processEvents, which lets
// the area beneath it repaint.
QString DoOrvantaSync(const QString& AliasName, bool DoToOrvanta, bool DoFromOrvanta) {
    QString error;
    {
        TLumvarSyncForm f;
        f.show();
        f.repaint();
        f.AliasName = AliasName;
        f.FDoToOrvanta = DoToOrvanta;
        f.FDoFromOrvanta = DoFromOrvanta;
        f.BtnDo->click();
        error = f.FErrorMSG;
    }
    QCoreApplication::processEvents();
    return error;
}

void SyncTrade(bool ShowDialog, bool DoToTrade, bool DoFromTrade) {
    // Both objects stand outside the try block, so they stay alive until the catch has reported
    // the error.
    TWaitCursor cursor;
    TActiveProcess busy;
    try {
        TAppIniFile* ini = AppIniFile();
        if (!ini) return;
        const int command = ini->FullIntegrationCommand();
        const QString file = ini->FullIntegrationFile();
        switch (command) {
        case 1:
            // The interactive window receives only the alias; the two direction switches matter
            // just on the silent route, whose returned text is turned into an exception for the
            // shared catch below.
            if (ShowDialog) ShowOrvantaSync(ini->FullIntegrationOrvantaAlias());
            else {
                const QString e = DoOrvantaSync(ini->FullIntegrationOrvantaAlias(), DoToTrade, DoFromTrade);
                if (!e.isEmpty()) throw Exception(e);
            }
            break;
        case 2:
            FileExecuteWait(file);
            break;
        case 3: {
            TActiveScript host;
            host.UseGlobalException = false;
            host.SetVariable(QStringLiteral("DoToTrade"), Variant(DoToTrade));
            host.SetVariable(QStringLiteral("DoFromTrade"), Variant(DoFromTrade));
            host.ExecScript(Unquote(file));
            // A failed run is recognised by its ErrorMsg, which is rethrown with the position so
            // that it is reported like the other failures.
            if (!host.ErrorMsg.isEmpty()) throw Exception(host.ErrorMsg + QStringLiteral(" в позиции ") + host.ErrorPos);
            break;
        }
        case 4:
            // A missing script file is mentioned only in interactive mode; a silent call simply
            // does nothing.
            if (!QFileInfo::exists(Unquote(file))) {
                if (ShowDialog) CreateHintW(QStringLiteral("Не найден скрипт синхронизации с торговой программой: ") + Unquote(file));
            } else {
                TMyFastScript script;
                script.LoadFromFile(file);
                // The two switches are known to the script before it is compiled.
                script.SetVariable(QStringLiteral("DoToTrade"), QStringLiteral("boolean"), Variant(DoToTrade));
                script.SetVariable(QStringLiteral("DoFromTrade"), QStringLiteral("boolean"), Variant(DoFromTrade));
                if (!script.Compile()) throw Exception(script.GetErrorString());
                // Cleared after compiling, so the test below sees only what Execute left behind.
                script.ErrorMsg.clear();
                script.Execute();
                if (!script.ErrorMsg.isEmpty()) throw Exception(script.GetErrorString());
            }
            break;
        default:
            // Asked from the menu: say why nothing runs.
            if (ShowDialog) CreateHintW(QStringLiteral("Синхронизация с торговой программой не настроена на этом рабочем месте"));
            break;
        }
    } catch (const std::exception& e) {
        // Exception carries its text as a QString; for other standard exceptions the bytes of
        // what() are read as UTF-8.
        const auto* ex = dynamic_cast<const Exception*>(&e);
        Notice(QStringLiteral("Ошибка при синхронизации с торговой программой: ") +
               (ex ? ex->Message() : QString::fromUtf8(e.what())));
    }
}

int BuildDataPackets(QStringList&, const std::function<void(int)>&) { return 0; }

// In interactive mode errors outrank the packet count: one error among several packets still shows
// the warning. In silent mode only errors leave a trace, as a notification.
void CreatePackets(bool ShowDialog) {
    std::unique_ptr<TMyWait> wait;
    if (ShowDialog) wait = std::make_unique<TMyWait>(QStringLiteral("Создание пакетов данных..."));
    QStringList errors;
    std::function<void(int)> progress;
    // The lambda holds a bare pointer, which is valid because wait outlives the call below. In
    // silent mode progress stays empty, so a receiver has to test it before calling it.
    if (wait) progress = [w = wait.get()](int pos) { w->SetProgressBarPosition(pos); };
    const int made = BuildDataPackets(errors, progress);
    if (wait) wait->HIDE();
    if (ShowDialog) {
        if (!errors.isEmpty())
            ShowDesktopAlert(QStringLiteral("В ходе выполнения появились ошибки: ") + errors.join(QLatin1Char('\n')),
                             QStringLiteral(" "), -1, QString(), mtWarning);
        else if (made > 0)
            ShowDesktopAlert(QStringLiteral("Пакеты обновлений созданы и сохранены в исходящей почте."), QStringLiteral(" "), -1,
                             QString(), mtCustom);
        else
            ShowDesktopAlert(QStringLiteral("Новых данных нет. Все обновления уже были отправлены."), QStringLiteral(" "), -1,
                             QString(), mtCustom);
    } else if (!errors.isEmpty()) {
        Notice(QStringLiteral("Ошибки при генерации пакетов с данными: ") + errors.join(QLatin1Char('\n')));
    }
}

namespace {

// An argument passed as null counts as omitted, just like one beyond the end of the list.
bool has(TfsMethodHelper& h, int i) { return h.Count() > i && !h.GetVParam(i).IsEmptyOrNull(); }

// An omitted or empty alias falls back to the configured one; without settings it stays empty.
QString AliasOr(TfsMethodHelper& h) {
    QString a = has(h, 0) ? h.ParamStr(0) : QString();
    if (a.isEmpty())
        if (TAppIniFile* ini = AppIniFile()) a = ini->FullIntegrationOrvantaAlias();
    return a;
}

// Method names are matched in upper case. Omitted switches become true: DoOrvantaSync('', null,
// false) uses the configured alias, with DoToOrvanta true and DoFromOrvanta false.
Variant CallSync(TObject*, TfsClassVariable*, const QString& name, TfsMethodHelper& h) {
    if (name == QLatin1String("SYNCTRADE")) {
        SyncTrade(h.GetVParam(0).ToBool(), !has(h, 1) || h.GetVParam(1).ToBool(), !has(h, 2) || h.GetVParam(2).ToBool());
        return Variant();
    }
    if (name == QLatin1String("SHOWORVANTASYNC")) {
        ShowOrvantaSync(AliasOr(h));
        return Variant();
    }
    if (name == QLatin1String("DOORVANTASYNC"))
        return Variant(DoOrvantaSync(AliasOr(h), !has(h, 1) || h.GetVParam(1).ToBool(), !has(h, 2) || h.GetVParam(2).ToBool()));
    // Nothing is returned after this call, so it must not come back.
    RaiseMethodNotFound(QStringLiteral("Tcallmethodclass"), QString(), name);
}

// All three declarations share CallSync, so a new method needs a branch there too. The defaults in
// the signatures have to agree with the fallbacks in CallSync.
class Tcallmethodclass : public TfsRTTIModule {
public:
    explicit Tcallmethodclass(TfsScript* s) : TfsRTTIModule(s) {
        const QString cat = QStringLiteral("Orvanta");
        s->AddMethod(QStringLiteral("procedure SyncTrade(ShowDialog :Boolean; DoToTrade :Boolean = True; DoFromTrade :Boolean = true)"),
                     CallSync, cat, QStringLiteral("Функция синхронизации с торговой программой"));
        s->AddMethod(QStringLiteral("procedure ShowOrvantaSync(const pAliasName :string='')"), CallSync, cat,
                     QStringLiteral("Функция вызывает диалог синхронизации с программой Orvanta"));
        s->AddMethod(QStringLiteral("function DoOrvantaSync(const pAliasName :string='';  DoToOrvanta :Boolean = True; "
                                    "DoFromOrvanta :Boolean = true) :string"),
                     CallSync, cat,
                     QStringLiteral("Функция выполняет синхронизацию с программой Orvanta с помощью диалога и завершает "
                                    "работу. Возвращает текст ошибки, если была."));
    }
};

// The keys repeat the texts given to RegisterMenuOperation below; changing one side alone would
// part the right from its command.
const TRightRow kRights[] = {
    {"INTEGRATION:SYNCTRADE", "Синхронизация с торговой программой", "Сервис → Синхронизация с торг. программой", false},
    {"INTEGRATION:CREATEPACKETS", "Создание обновлений для всех организаций",
     "Сервис → Создать обновления для всех организаций", false},
};

}  // namespace

// Both menu handlers pass true for ShowDialog, so a user who starts them gets a visible answer
// even when nothing is configured or there is no new data.
void RegisterTradeSync() {
    fsRegisterModule<Tcallmethodclass>(QStringLiteral("Tcallmethodclass"));
    RegisterRightRows(kRights);
    RegisterMenuOperation(QStringLiteral("ActionSyncTrade"), [](TMenuOperationCall&) { SyncTrade(true, true, true); },
                          QStringLiteral("INTEGRATION:SYNCTRADE"), QStringLiteral("Синхронизация с торг. программой"));
    RegisterMenuOperation(QStringLiteral("ActionCreatePackets"), [](TMenuOperationCall&) { CreatePackets(true); },
                          QStringLiteral("INTEGRATION:CREATEPACKETS"),
                          QStringLiteral("Создать обновления для всех организаций"));
}
