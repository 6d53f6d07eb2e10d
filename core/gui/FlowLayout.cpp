/*
 * Wraps items into rows by width. One routine, place(), serves both measuring and moving, so the
 * height reported for a width matches the real placement. The layout owns its items and deletes
 * them at its end.
 */
#include "core/gui/FlowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

TFlowLayout::TFlowLayout(QWidget* Parent, int Spacing) : QLayout(Parent), m_spacing(Spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* Item) { m_items.append(Item); }

QLayoutItem* TFlowLayout::takeAt(int Index)
{
    return Index >= 0 && Index < m_items.size() ? m_items.takeAt(Index) : nullptr;
}

QSize TFlowLayout::minimumSize() const
{
    // The widest item, every item in a row of its own at worst.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    // Every item in one row.
    int width = 0, height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        // The gap is added only before the second and later items: widths 40 and 30 with spacing
        // 12 give 82.
        width += (width ? m_spacing : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& Rect)
{
    QLayout::setGeometry(Rect);
    place(Rect, true);
}

int TFlowLayout::place(const QRect& Rect, bool Apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = Rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // QRect::right() is the last pixel inside, hence the + 1. In a width of 100 with spacing
        // 12, items of 40, 40 and 30 start at 0 and 52, and the third, due at 104, wraps. The
        // first item of a row never wraps; if too wide, it is narrowed to the area below.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            // The next row.
            x = area.x();
            y += rowHeight + m_spacing / 2;
            rowHeight = 0;
        }
        if (Apply) item->setGeometry(QRect(QPoint(x, y), QSize(qMin(hint.width(), area.width()), hint.height())));
        x += hint.width() + m_spacing;
        rowHeight = qMax(rowHeight, hint.height());
    }
    // y already holds the top margin and Rect's offset; the offset is taken off to leave a pure
    // height.
    return y + rowHeight - Rect.y() + m.bottom();
}

QLabel* AddFlowPair(TFlowLayout* Flow, const QString& Caption, const char* Name, bool Bold)
{
    auto* pair = new QWidget(Flow->parentWidget());
    auto* row = new QHBoxLayout(pair);
    // Without margins of its own, the pair is spaced from its neighbours by the flow alone.
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(Caption, pair));
    auto* value = new QLabel(QStringLiteral("0"), pair);
    value->setObjectName(QLatin1String(Name));
    if (Bold) {
        QFont f = value->font();
        f.setBold(true);
        value->setFont(f);
    }
    row->addWidget(value);
    Flow->addWidget(pair);
    return value;
}
