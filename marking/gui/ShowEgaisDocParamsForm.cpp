/*
 * Shows the EGAIS record of one document in a small dialog and lets a grid drive it. The menu item
 * made by AddEgaisDocParamsMenuItem calls Show on the grid's follower, which creates the dialog if
 * there is none; later cell changes go to Follow, which does nothing without a dialog. Both paths
 * end in SetID_INVOICE, which reads the record, fills the fields and sets which buttons are
 * enabled. InvoiceType has to be set before that call, because it is passed to the read; an ID of
 * 0 stands for no document.
 */
#include "marking/gui/ShowEgaisDocParamsForm.h"

#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "core/DataSet.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TShowEgaisDocParamsForm::TShowEgaisDocParamsForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ShowEgaisDocParamsForm"));
    setWindowTitle(QStringLiteral("Параметры ЕГАИС для расходного документа"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* v = new QVBoxLayout(this);
    LabInvoiceInfo = new QLabel(QStringLiteral("Накладная:"), this);
    LabInvoiceInfo->setWordWrap(true);
    v->addWidget(LabInvoiceInfo);
    auto* f = new QFormLayout;
    EditSIGN = new QLineEdit(this);
    EditSIGN->setReadOnly(true);
    EditURL = new QLineEdit(this);
    EditURL->setReadOnly(true);
    f->addRow(QStringLiteral("подпись"), EditSIGN);
    f->addRow(QStringLiteral("url-адрес"), EditURL);
    v->addLayout(f);
    auto* b = new QHBoxLayout;
    ButtonShowData = new QPushButton(QStringLiteral("Исходные данные"), this);
    ButtonBrowser = new QPushButton(QStringLiteral("Открыть в браузере"), this);
    ButtonBrowserInner = new QPushButton(QStringLiteral("Открыть во внутр. браузере"), this);
    for (QPushButton* p : {ButtonShowData, ButtonBrowser, ButtonBrowserInner}) {
        // Buttons in a QDialog are auto-default otherwise, and Enter in one of the line edits
        // would press one of them.
        p->setAutoDefault(false);
        b->addWidget(p);
    }
    v->addLayout(b);
    connect(ButtonShowData, &QPushButton::clicked, this, [this] { ButtonShowDataClick(); });
    connect(ButtonBrowser, &QPushButton::clicked, this, [this] { ButtonBrowserClick(); });
    connect(ButtonBrowserInner, &QPushButton::clicked, this, [this] { ButtonBrowserInnerClick(); });
    setFixedSize(560, 200);
    FSaver = new TznFormSaver(this);
    FSaver->RestorePosOnly = true;
    // With ID 0 nothing is read, so this is fine while InvoiceType still has its initial value; it
    // puts the fields and buttons into the state for no document.
    SetID_INVOICE(0);
}

TShowEgaisDocParamsForm::~TShowEgaisDocParamsForm() = default;

void TShowEgaisDocParamsForm::SetID_INVOICE(int64_t ID)
{
    TWaitCursor wait;
    TEgaisDocParams p;
    if (ID != 0 && DM())
        p = ReadEgaisDocParams(DM()->GetFibDB(), InvoiceType, ID);
    // The ID is taken from the record, not from the argument, so the later read of the sent data
    // uses what was actually loaded.
    FID = p.ID;
    LabInvoiceInfo->setText(p.Info);
    EditSIGN->setText(p.Sign);
    EditURL->setText(p.Url);
    ButtonShowData->setEnabled(p.HasPackData);
    ButtonBrowser->setEnabled(!p.Url.isEmpty());
    ButtonBrowserInner->setEnabled(!p.Url.isEmpty());
}

void TShowEgaisDocParamsForm::ButtonShowDataClick()
{
    if (FID == 0)
        return;
    QByteArray data;
    if (!ReadEgaisDocPackData(DM()->GetFibDB(), InvoiceType, FID, data))
        return;
    if (data.isEmpty()) {
        CreateHintW(QStringLiteral("Исходных данных нет"));
        return;
    }
    const QString file = SaveEgaisPackDataToTemp(data);
    if (OpenFile)
        OpenFile(file);
    else
        ExecuteFile(file, QString(), QFileInfo(file).path());
}

void TShowEgaisDocParamsForm::ButtonBrowserClick()
{
    const QString url = EditURL->text();
    // The button is disabled for an empty address, but this method is public and can be called
    // without it.
    if (url.isEmpty()) {
        CreateHintW(QStringLiteral("Ссылка пуста"));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

void TShowEgaisDocParamsForm::ButtonBrowserInnerClick()
{
    const QString url = EditURL->text();
    if (url.isEmpty()) {
        CreateHintW(QStringLiteral("Ссылка пуста"));
        return;
    }
    // One built-in browser serves the window while it is open.
    static QPointer<QWidget> browser;
    // Static, so it is shared by successive dialogs; the QPointer turns null when the browser is
    // destroyed and the next click opens a new one.
    if (browser) {
        browser->show();
        browser->raise();
        browser->activateWindow();
        // Called by name: Navigate must stay a slot or invokable taking one QString, since a
        // mismatch shows up at run time, not when building.
        QMetaObject::invokeMethod(browser, "Navigate", Q_ARG(QString, url));
        return;
    }
    browser = OpenInBuiltInBrowser(url);
}

void TEgaisDocParamsFollower::Show(QWidget* Owner, int64_t ID)
{
    // Null on first use and again after a closed dialog has deleted itself. While a dialog exists,
    // Owner is ignored.
    if (!FForm) {
        FForm = new TShowEgaisDocParamsForm(Owner);
        FForm->InvoiceType = FKind;
    }
    FForm->SetID_INVOICE(ID);
    FForm->show();
    FForm->raise();
}

void TEgaisDocParamsFollower::Follow(int64_t ID)
{
    if (FForm)
        FForm->SetID_INVOICE(ID);
}

namespace {
// The grid's window, kept by the grid.
class TGridEgaisDocParams : public QObject {
public:
    // The grid is the QObject parent, so the keeper and its follower go when the grid does.
    TGridEgaisDocParams(TznDBGrid* Grid, TInvoiceType Kind) : QObject(Grid), FGrid(Grid), FFollower(Kind) {}
    int64_t CurrentID() const
    {
        TDataSet* d = FGrid->DataSet();
        // A missing, closed or empty data set, or one without an ID column, gives 0, which empties
        // the dialog instead of leaving the previous document in it.
        TField* f = d && d->Active() && !d->IsEmpty() ? d->FindField(QStringLiteral("ID")) : nullptr;
        return f ? f->AsLargeInt() : 0;
    }
    TznDBGrid* FGrid;
    TEgaisDocParamsFollower FFollower;
};
}  // namespace

QAction* AddEgaisDocParamsMenuItem(TznDBGrid* Grid, TInvoiceType Kind)
{
    auto* keeper = new TGridEgaisDocParams(Grid, Kind);
    QMenu* menu = Grid->PopupMenu();
    if (!menu) {
        menu = new QMenu(Grid);
        Grid->SetPopupMenu(menu);
    }
    QAction* a = menu->addAction(QStringLiteral("Показать данные в ЕГАИС"));
    a->setObjectName(QStringLiteral("ActionShowEgaisDocParams"));
    // With the keeper as context object the connection ends when it is destroyed, so the lambda
    // can't run on a dead pointer.
    QObject::connect(a, &QAction::triggered, keeper, [keeper] { keeper->FFollower.Show(keeper->FGrid->window(), keeper->CurrentID()); });
    QObject::connect(Grid, &TznDBGrid::currentCellChanged, keeper, [keeper](int, int) { keeper->FFollower.Follow(keeper->CurrentID()); });
    return a;
}
