/*
 * Builds and runs the common part of a table viewer window around whatever dataset the derived
 * class returns from ShownDataSet. The toolbar, the filter line and the row line look that dataset
 * up at the moment of use, act on it, report exceptions to the user and then refresh the record
 * labels. ShowDataSet binds a dataset to the grid and restores its layout; SaveLayout stores the
 * layout and must run while that dataset is still open. The LabelsOn flag decides whether
 * refreshing touches the labels at all.
 */
#include "admin/ViewerBase.h"
#include "core/DataSet.h"
#include "core/ErrorHandler.h"
#include "gridviews/FormSaver.h"
#include "gridviews/ZnDBGrid.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>

// The grid, toolbar, memo and bottom bar are created here but not added to Body, so their placing
// is left to the derived class.
TViewerBase::TViewerBase(QWidget* Parent) : QWidget(Parent) {
    if (Parent) setWindowFlag(Qt::Window);  // a window of its own, not a part of the owner
    // Closing destroys the object, so it has to live on the heap, and a pointer to it must not be
    // used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    Body = new QVBoxLayout(this);
    Grid = new TznDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->CreateSaver();
    Navigator = new QToolBar(this);
    Navigator->setObjectName(QStringLiteral("Navigator"));
    // The dataset is fetched at click time, not here: ShownDataSet is pure virtual and cannot be
    // called from this constructor. A click with no open dataset does nothing, and the labels are
    // refreshed even after a failed action.
    auto nav = [this](const QString& text, const QString& hint, std::function<void(TDataSet*)> act) {
        QAction* a = Navigator->addAction(text);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, act] {
            TDataSet* ds = ShownDataSet();
            if (!ds || !ds->Active()) return;
            try {
                act(ds);
            } catch (const Exception& e) {
                HandleUserInputError(this, e);
            }
            RefreshLabels();
        });
    };
    nav(QStringLiteral("|<"), QStringLiteral("Первая запись"), [](TDataSet* ds) { ds->First(); });
    nav(QStringLiteral("<"), QStringLiteral("Предыдущая запись"), [](TDataSet* ds) { ds->Prior(); });
    nav(QStringLiteral(">"), QStringLiteral("Следующая запись"), [](TDataSet* ds) { ds->Next(); });
    nav(QStringLiteral(">|"), QStringLiteral("Последняя запись"), [](TDataSet* ds) { ds->Last(); });
    nav(QStringLiteral("+"), QStringLiteral("Добавить запись"), [](TDataSet* ds) { ds->Insert(); });
    nav(QStringLiteral("-"), QStringLiteral("Удалить запись"), [](TDataSet* ds) { ds->Delete(); });
    nav(QStringLiteral("✓"), QStringLiteral("Сохранить изменения"), [](TDataSet* ds) { ds->CheckBrowseMode(); });
    nav(QStringLiteral("✗"), QStringLiteral("Отменить изменения"), [](TDataSet* ds) { ds->Cancel(); });
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setMaximumHeight(140);

    BottomBar = new QWidget(this);
    auto* bottom = new QHBoxLayout(BottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    FilterEdit = new QLineEdit(BottomBar);
    FilterEdit->setObjectName(QStringLiteral("FilterEdit"));
    FilterEdit->setPlaceholderText(QStringLiteral("Фильтр"));
    FilterGo = new QPushButton(QStringLiteral("Go"), BottomBar);
    FilterGo->setObjectName(QStringLiteral("FilterGo"));
    RowEdit = new QLineEdit(BottomBar);
    RowEdit->setObjectName(QStringLiteral("RowEdit"));
    // The pattern also accepts an empty line, and puts no limit on length, so GotoRow still deals
    // with both cases.
    RowEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), RowEdit));
    RowEdit->setMaximumWidth(90);
    RowGo = new QPushButton(QStringLiteral("Go"), BottomBar);
    RowGo->setObjectName(QStringLiteral("RowGo"));
    LabRecNo = new QLabel(QStringLiteral("0"), BottomBar);
    LabRecCount = new QLabel(QStringLiteral("0"), BottomBar);
    for (QLabel* l : {LabRecNo, LabRecCount}) {
        l->setToolTip(QStringLiteral("Двойной клик - отключить / включить"));
        l->setMinimumWidth(60);
        // QLabel has no double-click signal, so the clicks are caught in eventFilter.
        l->installEventFilter(this);
    }
    bottom->addWidget(FilterEdit, 3);
    bottom->addWidget(FilterGo);
    bottom->addSpacing(12);
    bottom->addWidget(new QLabel(QStringLiteral("№ строки:"), BottomBar));
    bottom->addWidget(RowEdit);
    bottom->addWidget(RowGo);
    bottom->addSpacing(12);
    bottom->addWidget(LabRecNo);
    bottom->addWidget(new QLabel(QStringLiteral("/"), BottomBar));
    bottom->addWidget(LabRecCount);

    connect(FilterGo, &QPushButton::clicked, this, [this] { ApplyFilter(); });
    connect(RowGo, &QPushButton::clicked, this, [this] { GotoRow(); });
    FormSaver = new TznFormSaver(this);
}

TViewerBase::~TViewerBase() = default;

// The dataset goes in first and the variant before RestoreGrid, which works on both. Setting
// Enabled again matters when another dataset is shown after SaveLayout switched the saver off.
void TViewerBase::ShowDataSet(TDataSet* DataSet, const QString& Variant) {
    Grid->SetDataSet(DataSet);
    if (Grid->Saver()) {
        Grid->Saver()->ThVariant = Variant;
        Grid->Saver()->Enabled = true;
        try {
            Grid->Saver()->RestoreGrid();
        } catch (const Exception&) {
            // A damaged layout leaves the default columns.
        }
    }
    RefreshLabels();
}

// A failed save is dropped silently so that it cannot block closing. Enabled is cleared in either
// case, which makes a second call do nothing until ShowDataSet runs again.
void TViewerBase::SaveLayout() {
    if (Grid->Saver() && Grid->Saver()->Enabled && Grid->DataSet() && Grid->DataSet()->Active()) {
        try {
            Grid->Saver()->SaveGrid();
        } catch (const Exception&) {
        }
        Grid->Saver()->Enabled = false;
    }
}

// The text is set before filtering is switched on, so the dataset does not filter by the previous
// text in between. Empty text gets through too, unless FilterAllowed refuses it.
void TViewerBase::ApplyFilter() {
    TDataSet* ds = ShownDataSet();
    const QString text = FilterEdit->text();
    if (!ds || !FilterAllowed(text)) return;
    try {
        ds->SetFilter(text);
        ds->SetFiltered(true);
    } catch (const Exception& e) {
        HandleUserInputError(this, e);
    }
    RefreshLabels();
}

void TViewerBase::GotoRow() {
    if (RowEdit->text().isEmpty()) {
        CreateHintW(QStringLiteral("Укажите № строки"));
        return;
    }
    TDataSet* ds = ShownDataSet();
    if (!ds || !ds->Active()) return;
    try {
        bool ok = false;
        // The validator leaves digits only, but a number such as 99999999999 does not fit an int:
        // ok becomes false and row 0 is requested.
        int n = RowEdit->text().trimmed().toInt(&ok);
        ds->SetRecNo(ok ? n : 0);
    } catch (const Exception& e) {
        // A bad row number is shown as a hint, unlike a filter error, which goes through
        // HandleUserInputError.
        CreateHintE(e.Message());
    }
    RefreshLabels();
}

void TViewerBase::RefreshLabels() {
    // While switched off, the labels keep their last numbers.
    if (!LabelsOn) return;
    TDataSet* ds = ShownDataSet();
    bool open = ds && ds->Active();
    // A negative record number is shown as 0.
    LabRecNo->setText(open ? QString::number(std::max(0, ds->RecNo())) : QStringLiteral("0"));
    LabRecCount->setText(open ? QString::number(ds->RecordCount()) : QStringLiteral("0"));
}

void TViewerBase::LabelsToggled(bool On) {
    CreateHint(On ? QStringLiteral("Сообщения активизированы") : QStringLiteral("Сообщения отключены!"));
}

// The flag must change before RefreshLabels, which returns at once while it is off. Switching on
// therefore shows current numbers immediately.
void TViewerBase::ToggleLabels() {
    LabelsOn = !LabelsOn;
    LabRecNo->setEnabled(LabelsOn);
    LabRecCount->setEnabled(LabelsOn);
    if (LabelsOn) RefreshLabels();
    LabelsToggled(LabelsOn);
}

bool TViewerBase::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonDblClick && (Watched == LabRecNo || Watched == LabRecCount)) {
        ToggleLabels();
        // Returning true ends the event here, so the label itself does not see the double-click.
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// QLineEdit passes Enter on to its parent, so one handler serves both lines. The modifier mask
// leaves out the keypad flag, so Enter on the numeric keypad counts as plain. With no open dataset
// the key gets the default handling.
void TViewerBase::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool plain = !(e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    TDataSet* ds = ShownDataSet();
    if (enter && plain && ds && ds->Active()) {
        if (FilterEdit->hasFocus()) { ApplyFilter(); return; }
        if (RowEdit->hasFocus()) { GotoRow(); return; }
    }
    QWidget::keyPressEvent(e);
}
