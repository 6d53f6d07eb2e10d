#pragma once
// A layout that places its items in a row and goes on in the next row where
// the width runs out, so that a footer of totals ("Остаток в ценах продажи:
// 25 222 751 017,80   в ценах закупки: ...") shows every text whole in a
// narrow window instead of cutting them.
//
//   auto* flow = new TFlowLayout(panel);
//   flow->addWidget(pair1);   // a caption and its value in one widget stay together
//   flow->addWidget(pair2);
#include <QLayout>
#include <QList>

class QLabel;

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* Parent = nullptr, int Spacing = 12);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* Item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int Index) const override { return m_items.value(Index); }
    QLayoutItem* takeAt(int Index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int Width) const override { return place(QRect(0, 0, Width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& Rect) override;

private:
    // Lays the items out in Rect (or only measures); the height taken.
    int place(const QRect& Rect, bool Apply) const;
    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// A caption and its value as one item of a flow, so that they stay together:
// the value label is made (named Name) and returned; Bold makes it bold.
QLabel* AddFlowPair(TFlowLayout* Flow, const QString& Caption, const char* Name, bool Bold);
