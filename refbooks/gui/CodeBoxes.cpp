/*
 * Moves values between dialog controls and stored data: list boxes keep a code as item data behind
 * each text, and line edits restrict typing and turn their text into a Variant and back. Grid
 * colours are painted by a delegate wrapped around the one the grid already had, which still draws
 * the other cells. Long loops run under a wait window that passes the user's stop request back
 * through the progress callback.
 */
#include "refbooks/gui/CodeBoxes.h"

#include "core/Parsers.h"
#include "core/Wait.h"
#include "core/DataSet.h"
#include "gridviews/ZnDBGrid.h"
#include "gridviews/GridColumns.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

// The button box is a child of D but is not placed, so the caller has to add it to a layout. The
// object names let the buttons be found with findChild.
QDialogButtonBox* OkCancel(QDialog* D, const QString& OkText) {
    auto* b = new QDialogButtonBox(D);
    QPushButton* ok = b->addButton(OkText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setDefault(true);
    b->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    QObject::connect(b, &QDialogButtonBox::accepted, D, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, D, &QDialog::reject);
    return b;
}

void FillCodeBox(QComboBox* Box, const QList<TCodeItem>& Rows, const QString& Stored) {
    int selected = 0;
    Box->clear();
    // CodeBoxItems also sets selected, the index applied after the loop. Signals are not blocked,
    // so handlers of index changes already run while the box is being filled.
    for (const TCodeItem& i : CodeBoxItems(Rows, Stored, selected)) Box->addItem(i.Text, QVariant(i.Code));
    Box->setCurrentIndex(selected);
}

QString CodeBoxCode(const QComboBox* Box) {
    const int i = Box->currentIndex();
    return i < 0 ? QString() : Box->itemData(i).toString();
}

void SetWholeNumberField(QLineEdit* Edit) {
    // Nine digits at most, so the number fits a 32-bit integer. A validator restricts typing only;
    // setText can still put in other text.
    Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), Edit));
}

void SetNumberField(QLineEdit* Edit) {
    Edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,12}([.,][0-9]{0,6})?")), Edit));
}

Variant NumberFieldValue(const QLineEdit* Edit) {
    const QString t = Edit->text().trimmed();
    // A lone minus passes the validators as the start of a number, so it counts as empty here.
    if (t.isEmpty() || t == QLatin1String("-")) return Variant::Null();
    // Either separator may be typed: "12,5" becomes "12.5" before it is converted.
    return Variant(StrToFloatProtected(QString(t).replace(u',', u'.'), 0));
}

void SetNumberFieldValue(QLineEdit* Edit, const Variant& Value, bool Whole) {
    if (Value.IsEmptyOrNull()) {
        Edit->clear();
        return;
    }
    const double v = TznRefElement::AsDoubleOf(Value);
    // A whole number is cut towards zero, not rounded: 7.9 shows as 7.
    Edit->setText(Whole ? QString::number(qint64(v)) : FormatFloat(QStringLiteral("0.00"), v));
}

namespace {
// Only painting and editor creation are handed to the wrapped delegate; other calls, such as
// setModelData, get the behaviour of QStyledItemDelegate.
class TSwatchDelegate : public QStyledItemDelegate {
public:
    TSwatchDelegate(TznDBGrid* Grid, QAbstractItemDelegate* Base, const QStringList& Fields)
        : QStyledItemDelegate(Grid), m_grid(Grid), m_base(Base), m_fields(Fields) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TznColumn* c = index.column() < m_grid->Columns().Count() ? m_grid->Columns()[index.column()] : nullptr;
        const QString name = c ? c->FieldName() : QString();
        bool swatch = false;
        for (const QString& f : m_fields)
            if (f.compare(name, Qt::CaseInsensitive) == 0) swatch = true;
        const QString text = index.data(Qt::EditRole).toString().trimmed();
        if (!swatch || text.isEmpty()) {
            m_base->paint(p, option, index);
            return;
        }
        TCellFont font;
        TColor bg = clWindow;
        bool highlight = false;
        m_grid->GetCellParams(index.row(), index.column(), font, bg, highlight);
        p->save();
        p->fillRect(option.rect, ToQColor(bg));
        // drawRect reaches one pixel beyond the rectangle's width and height, hence -3 for a
        // margin of 2. In a cell 100 wide the frame lines fall on pixels 2 and 97, and the fill
        // below covers 3 to 96.
        const QRect frame = option.rect.adjusted(2, 2, -3, -3);
        p->setPen(Qt::black);
        p->drawRect(frame);
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        p->fillRect(frame.adjusted(1, 1, 0, 0), ok ? ToQColor(TColor(v)) : ToQColor(bg));
        p->restore();
    }
    QWidget* createEditor(QWidget* w, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        return m_base->createEditor(w, o, i);
    }

private:
    TznDBGrid* m_grid;
    QPointer<QAbstractItemDelegate> m_base;
    QStringList m_fields;
};
}  // namespace

void InstallColorSwatches(TznDBGrid* Grid, const QStringList& Fields) {
    // setItemDelegate does not delete the previous delegate, so it stays available to the new one.
    Grid->setItemDelegate(new TSwatchDelegate(Grid, Grid->itemDelegate(), Fields));
}

void RunStoppable(QWidget* Parent, const QString& Text, const TStoppableWork& Work) {
    TMyWait wait(Text, nullptr, Parent, true, true, wpDefault, true, true, false, 1);
    wait.ShowProgress();
    QElapsedTimer breathe;
    breathe.start();
    QString last;
    Work([&](const QString& stage, int pos, int max) {
        if (!stage.isEmpty() && stage != last) {
            last = stage;
            wait.SetAdvancedText(stage);
        }
        // The maximum is kept at 1 or more, so a stage with nothing to count does not give an
        // empty range.
        wait.SetProgressBounds(0, qMax(max, 1));
        wait.SetProgressBarPosition(pos);
        // CheckStop is called at most once in 50 ms; calls in between return the state already
        // known, so a loop of very short steps is not slowed down.
        if (breathe.elapsed() < 50) return wait.Stopped();
        breathe.restart();
        return wait.CheckStop();
    });
}
