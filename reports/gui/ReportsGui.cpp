/*
 * Ties the printed forms engine to Qt: it maps paper sources, plays prepared pages onto a QPrinter
 * and shows the print dispatcher with its preview style choice. RegisterReportsGui hands these to
 * the engine as hooks, so it has to run before the engine needs a print dialog, an output or a
 * blob picture. In the dialog, data goes in through Fill, the modal loop ends with a code from 1
 * to 4, and Take writes the controls back. For printing, TQRPrinterOutput turns a TQRPrinter into
 * a layout callback and a page stream, and QRPrintPages pulls the pages through them.
 */
#include "reports/gui/ReportsGui.h"

#include "reports/gui/QREditorForm.h"

#include "core/ErrorHandler.h"
#include "core/LogFile.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "core/gui/Pictures.h"
#include "core/metafile/Metafile.h"
#include "reports/gui/PrintPacketForms.h"
#include "reports/gui/RepoManagerForms.h"
#include "reports/gui/XLSReportForms.h"
#include "reports/gui/FR3ReportForms.h"
#include "reports/printed_forms/QRExport.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/RepoEdit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The log that receives picture loading errors, which are not shown to the user.
const QString kLogName = QStringLiteral("PrintedForms");

// The paper sources of Qt for the bins of the layouts (First .. Last).
const QPrinter::PaperSource kBinSources[] = {
    QPrinter::Upper,        QPrinter::Upper,        QPrinter::Lower,         QPrinter::Middle,
    QPrinter::Manual,       QPrinter::Envelope,     QPrinter::EnvelopeManual, QPrinter::Auto,
    QPrinter::Tractor,      QPrinter::SmallFormat,  QPrinter::LargeFormat,   QPrinter::LargeCapacity,
    QPrinter::Cassette,     QPrinter::Auto};
// Position of the first Auto entry in the table above; keep the two in step when entries are added
// or moved.
constexpr int kBinAuto = 7;
}  // namespace

// The bin is an index into the table: 2 gives Lower, while -1 or 14 lie outside the 14 entries and
// give Auto.
int QRPaperSourceOfBin(int Bin)
{
    return Bin >= 0 && Bin < int(std::size(kBinSources)) ? int(kBinSources[Bin]) : int(QPrinter::Auto);
}

// Not an exact inverse of QRPaperSourceOfBin, because two sources occur twice in the table: bin 0
// comes back as 1 (Upper) and bin 13 as 7 (Auto).
int QRBinOfPaperSource(int Source)
{
    // The named bins from Upper on; the first bin shares Upper's source.
    for (int bin = 1; bin < int(std::size(kBinSources)) - 1; ++bin)
        if (int(kBinSources[bin]) == Source) return bin;
    // Sources that the table does not name end here as well.
    return kBinAuto;
}

QStringList TQRPrinterOutput::PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

// Stream pushes pages one by one into the sink passed to it, and Layout is asked for when the
// first page is really printed. The result is false when Stream reports that it did not finish;
// failures leave as exceptions.
bool QRPrintPages(const TQRPrintJob& Job, const std::function<QPageLayout()>& Layout,
                  const std::function<bool(const std::function<void(const TQRPage&)>&)>& Stream)
{
    QPrinterInfo info;
    if (Job.PrinterName.isEmpty() || Job.PrinterName == QRDefaultPrinterName()) {
        info = QPrinterInfo::defaultPrinter();
    } else {
        info = QPrinterInfo::printerInfo(Job.PrinterName);
        // A named printer that has gone is not fatal: the user gets a hint and the default printer
        // takes the job. The failure below is left for the case where there is no default printer
        // either.
        if (info.isNull()) {
            CreateHintW(QStringLiteral("Принтер \"%1\" не найден. Печать на принтер по умолчанию").arg(Job.PrinterName));
            info = QPrinterInfo::defaultPrinter();
        }
    }
    if (info.isNull()) QRPrintFail(QStringLiteral("не найден принтер для печати"));
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(Job.Title);
    // A copy count of zero or less still prints one copy.
    printer.setCopyCount(std::max(1, Job.Copies));
    // Puts the origin at the corner of the paper instead of the printable area, so page
    // coordinates are not shifted by the printer's margins.
    printer.setFullPage(true);
    if (Job.Duplex && info.supportedDuplexModes().contains(QPrinter::DuplexAuto)) printer.setDuplex(QPrinter::DuplexAuto);
    if (Job.Collate) printer.setCollateCopies(true);
    // Passes the range to the printer's settings; QPrinter does not drop pages by itself, so the
    // sink below does the skipping.
    if (Job.FromPage > 0 && Job.ToPage >= Job.FromPage) printer.setFromTo(Job.FromPage, Job.ToPage);
    // Any other ColorMode leaves the printer's own setting.
    if (Job.ColorMode == 1) printer.setColorMode(QPrinter::GrayScale);
    else if (Job.ColorMode == 2) printer.setColorMode(QPrinter::Color);
    // Must come before the pages are played, since they are scaled by printer.resolution().
    if (Job.PrintQuality > 0) printer.setResolution(Job.PrintQuality);
    const auto source = QPrinter::PaperSource(QRPaperSourceOfBin(Job.Bin));
    // Only a source the printer's driver offers is asked for.
    if (QPrintEngine* engine = printer.printEngine()) {
        // An engine that reports no sources yields an empty list, and the printer keeps its own
        // paper source.
        const QVariantList offered = engine->property(QPrintEngine::PPK_PaperSources).toList();
        for (const QVariant& v : offered)
            if (v.toInt() == int(source)) {
                printer.setPaperSource(source);
                break;
            }
    }
    QPainter painter;
    int pages = 0;
    try {
        const bool done = Stream([&](const TQRPage& Page) {
            ++pages;
            // Pages are counted from 1, skipped ones included. With FromPage 3 and ToPage 5, pages
            // 1, 2 and 6 are counted but not drawn; with FromPage 3 and ToPage 0, printing runs
            // from 3 to the end. A FromPage of 0 prints everything.
            if (Job.FromPage > 0 && (pages < Job.FromPage || (Job.ToPage >= Job.FromPage && pages > Job.ToPage))) return;
            // The job opens at the first page inside the range, so a range that matches nothing
            // starts no job. The layout has to be set before begin, and newPage is called ahead of
            // each later page, which avoids a blank sheet at the end.
            if (!painter.isActive()) {
                printer.setPageLayout(Layout());
                if (!painter.begin(&printer))
                    QRPrintFail(QStringLiteral("не удалось начать печать на принтере %1").arg(info.printerName()));
            } else if (!printer.newPage()) {
                QRPrintFail(QStringLiteral("принтер %1 не принял страницу").arg(info.printerName()));
            }
            Page.Play(painter, printer.resolution());
        });
        // The stream stopped early: a job already opened is aborted rather than ended, so that it
        // is not completed as if it were whole.
        if (!done) {
            if (painter.isActive()) printer.abort();
            return false;
        }
        // A stream that finished without a page in range also counts as success.
        if (painter.isActive()) painter.end();
        return true;
    } catch (const EQRPrintError&) {
        // Already the engine's own error, so it is passed on unchanged after the job is dropped.
        if (painter.isActive()) printer.abort();
        throw;
    } catch (const std::exception& e) {
        // Other exceptions are reported through QRPrintFail, so callers meet one kind of print
        // error.
        if (painter.isActive()) printer.abort();
        QRPrintFail(QString::fromUtf8(e.what()));
    }
}

// The layout is read through a callback because it is needed only once the first page arrives from
// QRStreamPages, not when the call is made.
bool TQRPrinterOutput::Print(TQRPrinter& Printer, const TQRPrintJob& Job, TMyWait* Wait)
{
    return QRPrintPages(
        Job, [&Printer] { return Printer.PageLayout(); },
        [&](const std::function<void(const TQRPage&)>& Sink) { return QRStreamPages(Printer, Sink, Wait); });
}

// ---- the dispatcher

void AddCopiesRow(QWidget* Parent, QGridLayout* Grid, int Row, QSpinBox*& Count, QCheckBox*& InOnePaper, QToolButton*& Style)
{
    auto* label = new QLabel(QStringLiteral("Копий :"), Parent);
    label->setObjectName(QStringLiteral("LabCopyes"));
    Grid->addWidget(label, Row, 0);
    Count = new QSpinBox(Parent);
    Count->setObjectName(QStringLiteral("SpinEditCount"));
    // Fill clamps the incoming copy count to this same range; change both together.
    Count->setRange(1, 1000);
    Count->setValue(1);
    Grid->addWidget(Count, Row, 1);
    InOnePaper = new QCheckBox(QStringLiteral("на 1 листе"), Parent);
    InOnePaper->setObjectName(QStringLiteral("CheckInOnePaper"));
    InOnePaper->setToolTip(QStringLiteral("Данная опция выдаст распечатку нескольких копий\n"
                                          "одного отчета без разрыва листа, то есть сплошным\n"
                                          "потоком, что даст возможность печати нескольких\n"
                                          "документов на листе, если они размером в 1/2 листа."));
    Grid->addWidget(InOnePaper, Row, 2);
    Style = new QToolButton(Parent);
    Style->setObjectName(QStringLiteral("BtnStyle"));
    Style->setText(QStringLiteral("…"));
    Style->setToolTip(QStringLiteral("Настроить внешний вид \nпредварительного просмотра \nи редактора"));
    Grid->addWidget(Style, Row, 3);
}

// Windows cascade by title bar height: with DesignedTop 160, a 30 pixel title bar and two others
// open, the top is 160 + 2 * 30 = 220. The dialog's size must be settled before the call, as the
// centring uses it.
void PlaceBelowOthers(QWidget* Dialog, int DesignedTop, bool CentreWhenAlone)
{
    int others = 0;
    // Compares the exact class, so other dialogs and subclasses do not push the window down. This
    // also works from a constructor, where metaObject() already gives the class being constructed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != Dialog && w->isVisible() && w->metaObject() == Dialog->metaObject()) ++others;
    // The fixed rectangle keeps the arithmetic valid when there is no screen.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 800);
    const int caption = Dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Dialog);
    const int top = others == 0 && CentreWhenAlone ? screen.center().y() - Dialog->height() / 2 : DesignedTop + caption * others;
    Dialog->move(screen.center().x() - Dialog->width() / 2, top);
}

// A flat, read-only list. The custom menu policy makes a right click emit
// customContextMenuRequested, so the owning form has to connect its own menu.
QTreeWidget* CreateVariantTree(QWidget* Parent)
{
    auto* tree = new QTreeWidget(Parent);
    tree->setObjectName(QStringLiteral("EditCurrentVariant"));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    return tree;
}

// The buttons close the dialog with 1 for print, 2 for preview, 3 for edit and 4 for cancel; the
// print hook in RegisterReportsGui relies on these numbers.
TVarConfirmForm::TVarConfirmForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("VarConfirmForm"));
    setWindowTitle(QStringLiteral("  Диспетчер печати"));
    auto* grid = new QGridLayout(this);
    EditCurrentVariant = CreateVariantTree(this);
    grid->addWidget(EditCurrentVariant, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Принтер:"), this), 1, 0);
    ListPrinters = new QComboBox(this);
    ListPrinters->setObjectName(QStringLiteral("ListPrinters"));
    grid->addWidget(ListPrinters, 1, 1, 1, 3);
    AddCopiesRow(this, grid, 2, SpinEditCount, CheckInOnePaper, BtnStyle);
    auto* buttons = new QHBoxLayout;
    BitBtnPrint = new QPushButton(QStringLiteral("Печать"), this);
    BitBtnPreview = new QPushButton(QStringLiteral("На экран"), this);
    BitBtnEdit = new QPushButton(QStringLiteral("Редактор"), this);
    BitBtnNo = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtnPrint->setDefault(true);
    for (QPushButton* b : {BitBtnPrint, BitBtnPreview, BitBtnEdit, BitBtnNo}) buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 4);
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] { done(1); });
    connect(BitBtnPreview, &QPushButton::clicked, this, [this] { done(2); });
    connect(BitBtnEdit, &QPushButton::clicked, this, [this] {
        if (m_canEdit) done(3);
    });
    connect(BitBtnNo, &QPushButton::clicked, this, [this] { done(4); });
    connect(BtnStyle, &QToolButton::clicked, this, [this] { ExecVarFormStyleForm(this); });
    // Goes through the button, so a double click and the button share one path; the popup commands
    // for preview, print and edit do likewise.
    connect(EditCurrentVariant, &QTreeWidget::itemDoubleClicked, this, [this] { BitBtnPreview->click(); });
    connect(EditCurrentVariant, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // Selects the row under the pointer first, so the chosen command applies to it. A click on
        // empty space keeps the current selection.
        if (QTreeWidgetItem* it = EditCurrentVariant->itemAt(At)) EditCurrentVariant->setCurrentItem(it);
        QMenu menu(this);
        QAction* preview = menu.addAction(QStringLiteral("На экран (предварительный просмотр)"));
        menu.setDefaultAction(preview);
        QAction* print = menu.addAction(QStringLiteral("Печать"));
        QAction* edit = menu.addAction(QStringLiteral("Редактировать"));
        QAction* del = menu.addAction(QStringLiteral("Удалить"));
        menu.addAction(QStringLiteral("Создать новый отчет QR"))->setEnabled(false);
        // Dismissing the menu returns null, which matches none of the actions.
        QAction* chosen = menu.exec(EditCurrentVariant->viewport()->mapToGlobal(At));
        if (chosen == preview) BitBtnPreview->click();
        else if (chosen == print) BitBtnPrint->click();
        else if (chosen == edit) BitBtnEdit->click();
        else if (chosen == del) DeleteSelected();
    });
    // Has to precede PlaceBelowOthers, which computes the position from the size.
    resize(420, 320);
    // Centred; each other open dispatcher moves this one down by a small caption.
    PlaceBelowOthers(this, DesignedTop, false);
}

TVarConfirmForm::~TVarConfirmForm() = default;

// Loads the controls before the dialog is shown; Take is the counterpart that reads them back.
void TVarConfirmForm::Fill(const TQRPrintDialogData& Data)
{
    EditCurrentVariant->clear();
    for (const QString& v : Data.Variants) new QTreeWidgetItem(EditCurrentVariant, {v});
    EditCurrentVariant->sortItems(0, Qt::AscendingOrder);
    // The default variant stays first.
    for (int i = 0; i < EditCurrentVariant->topLevelItemCount(); ++i)
        if (EditCurrentVariant->topLevelItem(i)->text(0) == QRDefaultVariantName() && i > 0)
            EditCurrentVariant->insertTopLevelItem(0, EditCurrentVariant->takeTopLevelItem(i));
    // Sorting has changed the rows, so VariantIndex no longer fits the tree and the selection is
    // found by text. With variants B, A and index 0, B is sought and found in row 1. An index out
    // of range or a name not found falls back on the first row.
    const QString selected = Data.Variants.value(Data.VariantIndex);
    const auto found = EditCurrentVariant->findItems(selected, Qt::MatchExactly);
    EditCurrentVariant->setCurrentItem(found.isEmpty() ? EditCurrentVariant->topLevelItem(0) : found.first());
    ListPrinters->clear();
    ListPrinters->addItems(Data.Printers);
    ListPrinters->setCurrentIndex(Data.PrinterIndex);
    SpinEditCount->setValue(std::clamp(Data.Copies, 1, 1000));
    CheckInOnePaper->setChecked(Data.InOnePaper);
    m_canEdit = Data.CanEdit;
    BitBtnEdit->setEnabled(Data.CanEdit);
    // Kept for DeleteSelected, which may run at any time while the dialog is open.
    m_delete = Data.DeleteVariant;
}

// Rebuilds the lists from the controls, so Variants comes back in the tree's order and without the
// deleted rows. VariantIndex refers to this new list, not to the one given to Fill.
void TVarConfirmForm::Take(TQRPrintDialogData& Data) const
{
    const QTreeWidgetItem* it = EditCurrentVariant->currentItem();
    if (!it) it = EditCurrentVariant->topLevelItem(0);
    Data.Variants.clear();
    for (int i = 0; i < EditCurrentVariant->topLevelItemCount(); ++i) Data.Variants << EditCurrentVariant->topLevelItem(i)->text(0);
    // With an empty tree the index is 0 although the list has no entries, so a caller must check
    // the list before using it.
    Data.VariantIndex = it ? int(Data.Variants.indexOf(it->text(0))) : 0;
    Data.Printers.clear();
    for (int i = 0; i < ListPrinters->count(); ++i) Data.Printers << ListPrinters->itemText(i);
    Data.PrinterIndex = ListPrinters->currentIndex();
    Data.Copies = SpinEditCount->value();
    Data.InOnePaper = CheckInOnePaper->isChecked();
}

// Refuses the default variant and asks before deleting any other.
void TVarConfirmForm::DeleteSelected()
{
    QTreeWidgetItem* it = EditCurrentVariant->currentItem();
    if (!it) {
        CreateHintW(QStringLiteral("Не выбран вариант, который нужно удалить"));
        return;
    }
    if (it->text(0) == QRDefaultVariantName()) {
        CreateHintW(QStringLiteral("Нельзя удалить вариант QuickReport по умолчанию"));
        return;
    }
    if (GetConfirm(QStringLiteral("Удалить данный вариант?")) != 1) return;
    // The row disappears only after the callback reports success; deleting the item also takes it
    // out of the tree.
    if (m_delete && m_delete(it->text(0))) delete it;
}

TPreviewStyleDialog::TPreviewStyleDialog(QWidget* Parent, const QString& NormalCaption, const QString& InsideCaption)
    : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Стиль окна просмотра"));
    auto* lay = new QVBoxLayout(this);
    RBSTD = new QRadioButton(NormalCaption, this);
    RBSTD->setObjectName(QStringLiteral("RBSTD"));
    RBMDI = new QRadioButton(InsideCaption, this);
    RBMDI->setObjectName(QStringLiteral("RBMDI"));
    RBSTD->setChecked(true);
    lay->addWidget(RBSTD);
    lay->addWidget(RBMDI);
    auto* box = new QDialogButtonBox(this);
    box->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(box);
}

// Any nonzero Style preselects the inside-window option. Style is written only on acceptance, as 0
// or 1, and stays unchanged on cancel.
bool TPreviewStyleDialog::Execute(int& Style)
{
    (Style != 0 ? RBMDI : RBSTD)->setChecked(true);
    if (exec() != QDialog::Accepted) return false;
    Style = RBMDI->isChecked() ? 1 : 0;
    return true;
}

TRepoManagerFormStyleForm::TRepoManagerFormStyleForm(QWidget* Parent)
    : TPreviewStyleDialog(Parent, QStringLiteral("Стандартное окно"), QStringLiteral("Внутри главного окна приложения"))
{
    setObjectName(QStringLiteral("RepoManagerFormStyleForm"));
}

TVarFormStyleForm::TVarFormStyleForm(QWidget* Parent)
    : TPreviewStyleDialog(Parent, QStringLiteral("Обычное окно"), QStringLiteral("Внутри главного окна"))
{
    setObjectName(QStringLiteral("VarFormStyleForm"));
}

bool ExecVarFormStyleForm(QWidget* Parent)
{
    // Any stored style other than 1 is shown as the normal window.
    int style = PreviewStyle() == 1 ? 1 : 0;
    if (!TVarFormStyleForm(Parent).Execute(style)) return false;
    SetPreviewStyle(style);
    return true;
}

void RegisterReportsGui()
{
    // Static, because its address is handed to the engine and must stay valid after this function
    // returns.
    static TQRPrinterOutput output;
    SetQRPrintOutput(&output);
    RegisterQREditor();
    RegisterXlsReportForms();
    RegisterFR3ReportForms();
    SetQRPrintDialog([](TRepoEdit& Owner, TQRPrintDialogData& Data) {
        TVarConfirmForm form(QApplication::activeWindow());
        form.Fill(Data);
        const int r = form.exec();
        // Runs after a cancel too, so the data reflects variants deleted while the dialog was
        // open.
        form.Take(Data);
        // Closing the window or pressing Escape gives 0, which is turned into 4, the cancel code.
        return r >= 1 && r <= 3 ? r : 4;
    });
    SetQRBlobPictureLoader([](TField* Field, QImage& Image, bool& IsMetafile) {
        // A metafile is drawn by the engine itself, as vectors.
        IsMetafile = MetafileKindOf(Field->AsBytes()) != TMetafileKind::None;
        if (IsMetafile) return false;
        TPicture p;
        try {
            LoadImageFromField(p, Field, QString(), ptNone, false);
        } catch (const std::exception& e) {
            // An unreadable picture is logged and reported as not loaded, so one bad field does
            // not stop the report with an exception.
            SaveToLog(kLogName, QString::fromUtf8(e.what()));
            return false;
        }
        // Image is left untouched when nothing could be decoded.
        if (p.Image.isNull()) return false;
        Image = p.Image;
        return true;
    });
    // The report manager's chooser and the preview of printed forms.
    RegisterRepoManagerGui();
    // The organisations' dialog of their fixed print packets.
    RegisterPrintPacketForms();
}
