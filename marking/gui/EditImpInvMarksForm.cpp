/*
 * Shows the marks of one imported invoice row and lets the user flag them as refused. The grid
 * displays the list inside FModel, and the menu, the double click and the scanner all work on that
 * model. SetIDInvoiceROW has to be called after construction to load the list; accepting passes
 * the flags to the host through the model.
 */
#include "marking/gui/EditImpInvMarksForm.h"

#include "core/ErrorHandler.h"
#include "core/UserErrors.h"
#include "core/gui/BarCodeScanerReceiver.h"
#include "core/gui/ShellUtils.h"
#include "core/gui/GraphicsUtils.h"
#include "gridviews/ZnDBGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TEditImpInvMarksForm::TEditImpInvMarksForm(QWidget* Parent, TFbDatabase* DB, TImpInvMarksHost* Host)
    : QDialog(Parent), FModel(DB), FHost(Host)
{
    setObjectName(QStringLiteral("EditImpInvMarksForm"));
    setWindowTitle(QStringLiteral("Список марок:"));
    // The dialog deletes itself once closed, so it must be created with new and not used after
    // exec() returns.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* v = new QVBoxLayout(this);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("DBGrid1"));
    Grid->SetReadOnly(true);
    v->addWidget(Grid);
    auto* menu = new QMenu(this);
    N1 = menu->addAction(QStringLiteral("Пометить в отказ/снять пометку"));
    N2 = menu->addAction(QStringLiteral("Пометить в отказ все марки"));
    N3 = menu->addAction(QStringLiteral("Снять пометки об отказе со всех марок"));
    menu->setDefaultAction(N1);
    Grid->SetPopupMenu(menu);
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { AllClick(true); });
    connect(N3, &QAction::triggered, this, [this] { AllClick(false); });
    Grid->OnDblClick = [this](TznDBGrid*) { N1Click(); };
    Grid->OnGetCellParams = [](TznDBGrid*, TField* F, TCellFont&, TColor& Background, bool Highlight) {
        // Highlighted cells are skipped so that the selection stays visible on refused rows.
        if (!Highlight && F && F->DataSet()->FieldByName(QStringLiteral("ISREFUSED"))->AsInteger() > 0)
            Background = clBtnFace;
    };
    auto* b = new QHBoxLayout;
    b->addStretch();
    BtnOk = new QPushButton(QStringLiteral("Принять"), this);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    b->addWidget(BtnOk);
    b->addWidget(BtnCancel);
    v->addLayout(b);
    // Exceptions must not travel through Qt's signal delivery, so both kinds end here as a
    // message.
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        try {
            BtnOkClick();
        } catch (const Exception& e) {
            // The flags were rolled back; the list stays for another try.
            ShowUserError(e, windowTitle());
        } catch (const std::exception& e) {
            ShowUserError(Exception(QString::fromUtf8(e.what())), windowTitle());
        }
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FScanner = new TznBarCodeScanerReceiver(this);
    FScanner->OnBarCode = [this](QString& Code) { ScannerEvent(Code); };
    resize(620, 420);
}

TEditImpInvMarksForm::~TEditImpInvMarksForm()
{
    // The grid is a child widget and outlives the member FModel, so it has to let go of the
    // model's list first.
    Grid->SetDataSet(nullptr);
}

void TEditImpInvMarksForm::SetIDInvoiceROW(int64_t ID)
{
    TWaitCursor wait;
    // Detached while loading, so the grid does not follow a list that is being refilled.
    Grid->SetDataSet(nullptr);
    FModel.Load(ID);
    FModel.List.FieldByName(QStringLiteral("ISREFUSED"))->OnGetText = [](TField& F, QString& Text, bool) {
        Text = F.AsInteger() > 0 ? QStringLiteral("V") : QString();
    };
    Grid->SetDataSet(&FModel.List);
    // Without this a second call would add the three columns again.
    Grid->Columns().Clear();
    struct TCol {
        const char* Field;
        const char* Title;
        int Width;
    };
    for (const TCol& c : {TCol{"ISREFUSED", "Отказ", 50}, TCol{"BARCODE", "Марка", 420}, TCol{"BOXNUMBER", "№ бокса", 110}}) {
        TznColumn* col = Grid->Columns().Add(QLatin1String(c.Field));
        col->Title.Caption = QString::fromUtf8(c.Title);
        col->SetWidth(c.Width);
    }
}

void TEditImpInvMarksForm::N1Click() { FModel.Toggle(); }

void TEditImpInvMarksForm::AllClick(bool Refused) { FModel.SetAll(Refused); }

void TEditImpInvMarksForm::ScannerEvent(QString& Code)
{
    if (FModel.Locate(Code))
        CreateHint(QStringLiteral("Найден штрихкод"));
    else
        CreateHintW(QStringLiteral("Штрихкода нет в списке!"));
    // Code is a reference, so the scanner receiver gets back an empty string whether or not the
    // mark was found.
    Code.clear();
}

// The inner block restores the cursor before the dialog closes. If Accept throws, accept() is not
// reached.
void TEditImpInvMarksForm::BtnOkClick()
{
    {
        TWaitCursor wait;
        FModel.Accept(FHost);
    }
    accept();
}
