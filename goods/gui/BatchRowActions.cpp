#include "goods/gui/BatchRowActions.h"
#include "goods/gui/ListThread.h"
#include "goods/gui/SearchInBadSeriesForm.h"

#include "core/CommandLine.h"
#include "core/LogFile.h"
#include "core/Parsers.h"
#include "core/Timing.h"

#include "core/DataSet.h"
#include "core/DateTime.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/ComponentUtilsGui.h"
#include "core/gui/FormUtils.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Prompts.h"
#include "core/gui/PartnerForms.h"
#include "settings/AppIniFile.h"
#include "datamodule/DataModule.h"
#include "datamodule/IncomingRows.h"
#include "datamodule/Statements.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QFormLayout>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>
#include <QLineEdit>
#include <QWidget>
#include <memory>

bool ToggleInInvoicesRowBlock(TDataSet* Table, const std::function<bool(const QString& Question)>& Confirm)
{
    // A list of batches names the flag BLOCKISENABLED, the register of blocks ISENABLED.
    TField* block = Table->FindField(QStringLiteral("BLOCKISENABLED"));
    if (!block) block = Table->FieldByName(QStringLiteral("ISENABLED"));
    const bool on = !block->IsNull() && block->AsInteger() == 1;
    if (!Confirm(on ? QStringLiteral("Снять с блокировки?") : QStringLiteral("Установить блокировку для указанного товара?")))
        return false;
    try {
        const int64_t row = Table->FieldByName(QStringLiteral("ID"))->AsLargeInt();
        TIncomingRows rows(DM()->FibDB());
        // The state the user confirmed, not a flip of whatever is stored by
        // now: another user may have switched it since the list was read.
        rows.ChangeInInvoicesRowsBlock(row, on ? 0 : 1);
        // The row shows what is stored now.
        const TVariantDynArray stored = DM()->Statements().QueryValues(
            QStringLiteral("select isenabled, regdt from in_invoices_rows_block where id = :id"), {Variant(row)});
        Table->Edit();
        block->SetValue(Variant(stored.size() > 0 && stored[0].ToInt() == 1 ? 1 : 0));
        TField* at = Table->FindField(QStringLiteral("BLOCK_REGDT"));
        if (!at) at = Table->FindField(QStringLiteral("REGDT"));
        if (at) at->SetValue(stored.size() > 1 ? stored[1] : Variant::Null());
        Table->Post();
        return true;
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return false;
    }
}

TBadSeriesScanResult ScanBadSeriesWithWait(QObject* Owner, TDataSet* Table, int KindCount, QString& Error)
{
    TBadSeriesScanResult R;
    auto wait = std::make_unique<TMyWaitOpening>(QStringLiteral("Идет сканирование базы на забракованные серии"), Owner,
                                                 Owner, true);
    wait->SetProgressBarMax(Table->RecordCount());
    wait->ShowProgress();
    try {
        R = ScanBadSeriesMatches(DM()->Statements(), Table, KindCount, [&](int Row, const TBadSeriesScanResult& Cur) {
            QCoreApplication::processEvents();
            if (wait->Stopped())
                return false;
            wait->SetProgressBarPosition(Row);
            if (Cur.Added || Cur.Changed || Cur.Removed)
                wait->SetAdvancedText(QStringLiteral("Добавлено: %1, Изменено: %2 Удалено: %3")
                                          .arg(Cur.Added)
                                          .arg(Cur.Changed)
                                          .arg(Cur.Removed));
            return true;
        });
    } catch (const Exception& e) {
        Error = e.Message();
    }
    return R;
}

void LogListThreadTime(const char* ClassName, int64_t StartTick)
{
    SaveToLog(QStringLiteral("CheckTimes"),
              QString::fromLatin1(ClassName) + QStringLiteral(": ") +
                  FormatFloat(QStringLiteral(",0.000"), double(int64_t(GetTickCount64()) - StartTick) / 1000.0) +
                  QStringLiteral("с."));
}

namespace {
const TClassList& ListLoadControlClasses()
{
    static const TClassList k = {&QToolBar::staticMetaObject, &QToolButton::staticMetaObject, &QFrame::staticMetaObject};
    return k;
}
}  // namespace

void DisableListControls(QWidget* Form) { SetControlsEnabledExcept(Form, 2, ListLoadControlClasses(), true, {}); }
void RestoreListControls(QWidget* Form) { SetControlsEnabledExcept(Form, 4, ListLoadControlClasses(), true, {}); }

void ShowDvigNNForm(int64_t IDGoods, int64_t IDCards, int64_t IDStorage, const QString& Seria)
{
    QWidget* f = FindFormByClassName(QStringLiteral("TDvigNNForm"));
    if (!f)
        f = CreateProjectForm(QStringLiteral("TDvigNNForm"));
    if (!f)
        return;
    IInterfaceIDGoods* g = nullptr;
    IInterfaceIDCards* c = nullptr;
    IInterfaceIDStorage* s = nullptr;
    IInterfaceSeria* r = nullptr;
    if (SupportsInterfaceIDGoods(f, g))
        g->SetIDGoods(IDGoods);
    if (IDCards && SupportsInterfaceIDCards(f, c))
        c->SetIDCards(IDCards);
    if (SupportsInterfaceIDStorage(f, s))
        s->SetIDStorage(IDStorage);
    if (!Seria.isEmpty() && SupportsInterfaceSeria(f, r))
        r->SetSeria(Seria);
    f->show();
    TAppIniFile* ini = AppIniFile();
    IInterfaceOpen* o = nullptr;
    if ((!ini || ini->ReadBool(QStringLiteral("common"), QStringLiteral("AutoOpenDvig"), true)) &&
        SupportsInterfaceOpen(f, o))
        o->Open(0, 0);
    else
        CreateHintI(QStringLiteral("Уточните параметры и нажмите кнопку \"открыть/обновить\""));
}

void ShowSearchInBadSeries(const TBadSeriesSearchCall& Call)
{
    TSearchInBadSeriesForm* w = TSearchInBadSeriesForm::Existing();
    if (w && w->Following())
        return;  // the window is moving this caller to its own row
    if (!w) {
        if (!Call.Show || !CheckAccessRight(QStringLiteral("REF:BADSERIES")))
            return;
        w = TSearchInBadSeriesForm::GetSearchInBadSeriesForm();
        w->show();
        w->raise();
    }
    if (Call.Show && !w->isVisible())
        w->show();
    w->Fill(Call);
}

void FollowRowInBadSeriesSearch(TDataSet& Rows)
{
    if (!TSearchInBadSeriesForm::Existing() || !Rows.Active() || Rows.IsEmpty())
        return;
    auto field = [&Rows](const char* Name) { return Rows.FindField(QLatin1String(Name)); };
    TBadSeriesSearchCall c = TBadSeriesSearchCall::Follow();
    if (TField* f = field("ID_GOODS"))
        c.IDGoods = f->AsLargeInt();
    if (TField* f = field("SERIA"))
        c.Seria = f->AsString();
    if (TField* f = field("ID_PRODUCERS"))
        c.IDProducer = f->AsLargeInt();
    ShowSearchInBadSeries(c);
}

bool QueryBadSeriesReportParams(QWidget* Parent, int& Choice, TDateTime& Date, QString& Comment)
{
    QDialog dlg(Parent);
    dlg.setObjectName(QStringLiteral("TQueryBadSRepForm"));
    dlg.setWindowTitle(QStringLiteral("Укажите параметры вставки данных в отчет"));
    auto* form = new QFormLayout(&dlg);
    auto* date = new TznDateEdit(&dlg);
    date->setObjectName(QStringLiteral("EditDate"));
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date->setDate(DateTimeToQDate(Date != 0 ? Date : ::Date()));
    auto* comment = new QLineEdit(Comment, &dlg);
    comment->setObjectName(QStringLiteral("EditComment"));
    form->addRow(QStringLiteral("Дата отчета:"), date);
    form->addRow(QStringLiteral("Комментарий:"), comment);
    QRadioButton* rb[3];
    const char* names[] = {"rb1rec", "rbselrec", "rballrec"};
    const char* captions[] = {"Выбрать одну запись", "Выбрать все выделенные записи", "Выбрать все записи"};
    auto* group = new QButtonGroup(&dlg);
    for (int i = 0; i < 3; ++i) {
        rb[i] = new QRadioButton(QString::fromUtf8(captions[i]), &dlg);
        rb[i]->setObjectName(QString::fromLatin1(names[i]));
        group->addButton(rb[i], i + 1);
        form->addRow(rb[i]);
    }
    rb[Choice == 2 ? 1 : Choice == 3 ? 2 : 0]->setChecked(true);
    auto* buttons = new QDialogButtonBox(&dlg);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        if (group->checkedId() < 1) {
            znMessageWarning(QStringLiteral("Необходимо указать тип выбора записей"));
            return;
        }
        dlg.accept();
    });
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Choice = group->checkedId();
    Date = QDateToDateTime(date->date());
    Comment = comment->text();
    return true;
}

bool ShowProducerRegistryByBarcode(const QString& Barcode)
{
    const QString cls = QStringLiteral("Tk5RefProducerReestrForm");
    QWidget* w = FindScreenForm([&cls](QWidget* F) { return F->metaObject()->className() == cls.toLatin1(); });
    if (!w && FindProjectFormClass(cls)) w = CreateProjectForm(cls, nullptr);
    if (!w) return false;
    if (auto* edit = w->findChild<QLineEdit*>(QStringLiteral("EditBarCode"))) {
        edit->setText(Barcode);
        emit edit->editingFinished();
    }
    w->show();
    w->activateWindow();
    return true;
}

QString ShowProducerRegistryOfRow(TDataSet& Rows)
{
    if (!Rows.Active()) return QStringLiteral("Таблица не открыта");
    if (Rows.IsEmpty()) return QStringLiteral("Таблица пуста");
    const QString barcode = Rows.FieldByName(QStringLiteral("BarCode"))->AsString();
    if (barcode.isEmpty()) return QStringLiteral("Не указан штрихкод в таблице");
    if (!ShowProducerRegistryByBarcode(barcode)) return QStringLiteral("Реестр цен производителей недоступен");
    return QString();
}
