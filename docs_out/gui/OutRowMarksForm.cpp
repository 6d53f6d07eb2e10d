/*
 * Shows and edits the marks of one invoice row, working directly on the document's own data sets.
 * Refresh fills the grid from the document's marks, and AddClick and DeleteClick hand the change
 * to the document, set the changed flag and call Refresh again. The dialog keeps only a reference
 * to the document and the row key, so the document must outlive it. Nothing is written to a
 * database here.
 */
#include "docs_out/gui/OutRowMarksForm.h"

#include "core/gui/MessageForms.h"
#include "docs_out/OutInvoiceDocument.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TOutRowMarksForm::TOutRowMarksForm(TOutInvoiceDocument& Doc, int64_t RowKey, QWidget* Parent)
    : QDialog(Parent), FDoc(Doc), FRowKey(RowKey)
{
    setObjectName(QStringLiteral("OutRowMarksForm"));
    setWindowTitle(QStringLiteral("Список марок к данной позиции:"));
    resize(640, 360);
    auto* v = new QVBoxLayout(this);
    LabCount = new QLabel(this);
    LabCount->setObjectName(QStringLiteral("LabCount"));
    v->addWidget(LabCount);
    Grid = new QTableWidget(0, 3, this);
    Grid->setObjectName(QStringLiteral("GridMarks"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Штрихкод марки"), QStringLiteral("SGTIN"), QStringLiteral("Короб (SSCC)")});
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(Grid, 1);
    auto* h = new QHBoxLayout;
    EditMark = new QLineEdit(this);
    EditMark->setObjectName(QStringLiteral("EditMark"));
    EditMark->setPlaceholderText(QStringLiteral("Марка или код короба"));
    h->addWidget(EditMark, 1);
    BtnAdd = new QPushButton(QStringLiteral("Добавить"), this);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    h->addWidget(BtnAdd);
    BtnDelete = new QPushButton(QStringLiteral("Удалить"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    h->addWidget(BtnDelete);
    v->addLayout(h);
    auto* box = new QDialogButtonBox(this);
    box->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(BtnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(EditMark, &QLineEdit::returnPressed, this, [this] { AddClick(); });
    Refresh();
}

// Moves the document's own row cursor, not a copy. AddClick depends on that: it gives AddTypedMark
// just the text, so the row must be current before the call. A closed table or a vanished row
// gives false.
bool TOutRowMarksForm::locateRow()
{
    return FDoc.TaThis.Active() && FDoc.TaThis.Locate(QStringLiteral("IDPRIMARY"), Variant(FRowKey));
}

void TOutRowMarksForm::Refresh()
{
    Grid->setRowCount(0);
    TClientDataSet c;
    // A cloned cursor walks the marks, so the position in CDSMarks stays where the document left
    // it.
    c.CloneCursor(&FDoc.CDSMarks, true);
    for (c.First(); !c.Eof(); c.Next()) {
        if (c.FieldByName(QStringLiteral("IDPRIMARY"))->AsLargeInt() != FRowKey) continue;
        const int r = Grid->rowCount();
        Grid->insertRow(r);
        int col = 0;
        for (const char* f : {"BARCODE", "SGTIN", "BOXNUMBER"}) {
            auto* item = new QTableWidgetItem(c.FieldByName(QString::fromLatin1(f))->AsString());
            // The local key travels in the first cell, because the visible codes alone do not tell
            // DeleteClick which record to remove.
            if (col == 0) item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.FieldByName(QStringLiteral("ID_LOCAL"))->AsLargeInt()));
            Grid->setItem(r, col++, item);
        }
    }
    QString quantity;
    // If the row is gone, the quantity stays blank and the label still shows the count of marks.
    if (locateRow()) quantity = FDoc.TaThis.FieldByName(QStringLiteral("QUANTITY_STRING"))->AsString();
    LabCount->setText(QStringLiteral("Марок: %1, количество: %2").arg(Grid->rowCount()).arg(quantity));
}

void TOutRowMarksForm::AddClick()
{
    if (!locateRow()) return;
    const QString refusal = FDoc.AddTypedMark(EditMark->text());
    if (!refusal.isEmpty()) {
        // A refused code stays in the field for correction, and neither the flag nor the list
        // changes.
        CreateHintW(refusal, QStringLiteral(" "));
        return;
    }
    FChanged = true;
    EditMark->clear();
    Refresh();
}

void TOutRowMarksForm::DeleteClick()
{
    const int r = Grid->currentRow();
    if (r < 0 || !Grid->item(r, 0)) return;
    const qlonglong local = Grid->item(r, 0)->data(Qt::UserRole).toLongLong();
    // DelMark takes no argument, so the mark must be made current first. If it is no longer there,
    // nothing is deleted.
    if (!FDoc.CDSMarks.Locate(QStringLiteral("ID_LOCAL"), Variant(int64_t(local)))) return;
    FDoc.DelMark();
    FChanged = true;
    Refresh();
}
