#include "club/gui/PayDocForm.h"

#include "club/MoneyCard.h"
#include "club/PayDoc.h"
#include "core/CommandLine.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Statements.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QString MoneyText(Currency V) { return QString::number(V.ToDouble(), 'f', 2); }
enum { cName, cDate, cNumber, cDoc, cStatus, cPay, cOther, cThis, cBalance, cCount };
}  // namespace

TPayDocForm::TPayDocForm(QWidget* Parent) : QDialog(Parent), FModel(new TPayDocModel)
{
    setObjectName(QStringLiteral("TPayDocForm"));
    setWindowTitle(QStringLiteral("Привязка документов к оплате"));
    AskSummary = [](const QString& Q) {
        const int a = GetConfirm(Q, QStringLiteral("Принять как есть"), QStringLiteral("Принять сумму привязок как итоговую"),
                                 QStringLiteral("Отмена"));
        return a == 1 ? 1 : a == 5 ? 2 : 0;
    };
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    lay->addWidget(bar);
    QAction* open = bar->addAction(QStringLiteral("Открыть/Обновить"), this, [this] { Open(); });
    open->setObjectName(QStringLiteral("SpButtonRefresh"));
    const bool pay = CheckAccessRight(QString::fromLatin1(kRightMoneyPay));
    ActionPayDoc = bar->addAction(QStringLiteral("Оплатить документ/снять оплату"), this, [this] { PayCurrent(); });
    ActionPayAll = bar->addAction(QStringLiteral("Оплатить все документы"), this, [this] { PayAll(1); });
    ActionUnPayAll = bar->addAction(QStringLiteral("Снять оплату со всех документов"), this, [this] { PayAll(-1); });
    for (QAction* a : {ActionPayDoc, ActionPayAll, ActionUnPayAll}) a->setEnabled(pay);
    QAction* save = bar->addAction(QStringLiteral("Сохранить изменения в базе данных"), this, [this] { Accept(); });
    save->setObjectName(QStringLiteral("SpButtonSave"));
    Grid = new QTableWidget(0, cCount, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Документ"), QStringLiteral("Дата документа"), QStringLiteral("Номер документа"),
                                     QStringLiteral("Сумма"), QStringLiteral("Статус"), QStringLiteral("Оплачено"),
                                     QStringLiteral("Оплачено не здесь"), QStringLiteral("Оплачено здесь"), QStringLiteral("Остаток")});
    Grid->horizontalHeader()->setStretchLastSection(true);
    connect(Grid, &QTableWidget::cellChanged, this, [this](int Row, int Col) {
        if (FFilling || Col != cThis) return;
        bool ok = false;
        const double v = Grid->item(Row, Col)->text().replace(u',', u'.').toDouble(&ok);
        const QString warning = FModel->TypeAmount(size_t(Row), ok ? Currency::FromDouble(v) : Currency());
        if (!warning.isEmpty()) CreateHintW(warning);
        ShowRows();
    });
    lay->addWidget(Grid, 1);
    auto* sums = new QHBoxLayout;
    auto label = [&](QLabel*& L, const char* Caption, const char* Hint) {
        auto* c = new QLabel(QString::fromUtf8(Caption), this);
        c->setToolTip(QString::fromUtf8(Hint));
        sums->addWidget(c);
        L = new QLabel(this);
        sums->addWidget(L);
    };
    label(LabSumma, "Остаток:", "Остаток неоплаченного товара");
    label(LabSummaThis, "Привязано здесь:", "Сумма привязок товаров, договоров, услуг");
    label(LabSummaFull, "Оплата здесь:", "");
    sums->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("Принять"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setToolTip(QStringLiteral("Сохранить изменения и закрыть"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    sums->addWidget(ok);
    sums->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    lay->addLayout(sums);
    resize(900, 420);
}

TPayDocForm::~TPayDocForm() = default;

void TPayDocForm::SetSummaFull(double Value)
{
    FModel->SummaFull = Currency::FromDouble(Value);
    ShowRows();
}

void TPayDocForm::Open()
{
    if (!IsPayIn) {
        CreateHintW(QStringLiteral("Работа с поставщиками еще в разработке. Обратитесь в техподдержку"));
        return;
    }
    if (IdOrg == 0) {
        CreateHintW(QStringLiteral("Не указана организация"));
        return;
    }
    try {
        FModel->Load(DM()->Statements(), IdOrg, ThisID, ThisTypedoc, ThisDOC);
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Ошибка при генерации запроса по связям оплаты с документами или услугами"));
    }
    ShowRows();
}

void TPayDocForm::ShowRows()
{
    FFilling = true;
    const int current = Grid->currentRow();
    Grid->setRowCount(int(FModel->Rows.size()));
    for (size_t i = 0; i < FModel->Rows.size(); ++i) {
        const TPayDocRow& r = FModel->Rows[i];
        const QString cells[cCount] = {r.TypeDocName, r.DateDoc.toString(QStringLiteral("dd.MM.yyyy")), r.NumberDoc,
                                       MoneyText(r.SummaryDoc), r.Status(), MoneyText(r.SummaryPay), MoneyText(r.SummaryPayOther()),
                                       MoneyText(r.SummaryThis), MoneyText(r.SummaryBalance())};
        for (int c = 0; c < cCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c != cThis) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            QFont f = item->font();
            f.setBold(r.SummaryThis != r.SummaryThisOld);
            item->setFont(f);
            Grid->setItem(int(i), c, item);
        }
    }
    if (current >= 0 && current < Grid->rowCount()) Grid->setCurrentCell(current, cName);
    LabSumma->setText(MoneyText(FModel->Summa));
    LabSummaThis->setText(MoneyText(FModel->SummaThis));
    LabSummaFull->setText(MoneyText(FModel->SummaFull));
    LabSummaFull->setStyleSheet(FModel->NeedsSummaryQuestion() ? QStringLiteral("color: green") : QString());
    FFilling = false;
}

bool TPayDocForm::ListReady()
{
    if (!FModel->Opened) {
        CreateHintW(QStringLiteral("Таблица не открыта"));
        return false;
    }
    if (FModel->Rows.empty()) {
        CreateHintW(QStringLiteral("Таблица пуста"));
        return false;
    }
    return true;
}

void TPayDocForm::PayCurrent()
{
    if (!ListReady()) return;
    FModel->PayDoc(size_t(qMax(0, Grid->currentRow())), 0);
    FModel->ShowSummary();
    ShowRows();
}

void TPayDocForm::PayAll(int PayType)
{
    if (!ListReady()) return;
    FModel->PayAll(PayType);
    ShowRows();
}

void TPayDocForm::Accept()
{
    if (!FModel->Opened) {
        CreateHintE(QStringLiteral("Не открыта таблица!"));
        return;
    }
    SaveSummary = true;
    if (FModel->NeedsSummaryQuestion()) {
        const int answer = AskSummary(PayDocSummaryQuestion());
        if (answer == 0) return;
        SaveSummary = answer == 1;
    }
    if (OwnedByEditor) {
        accept();  // the editor saves the joins with the payment
        return;
    }
    try {
        FModel->SaveChanges(DM()->Statements(), ThisID, SaveSummary, nullptr);
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        return;
    }
    if (OnSaved) OnSaved();
    accept();
}
