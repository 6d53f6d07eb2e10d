/*
 * Asks how an invoice is to be divided and holds the answer; the dividing itself is left to the
 * caller. One of seven radio buttons gives the kind, and the reason list with its check box is
 * active just for the kind at index 5. The caller fills the list with SetReasons() and, once the
 * dialog is accepted, reads Kind() and CheckedReasons().
 */
#include "docs_out/gui/DivNaklDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDivNaklDialog::TDivNaklDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("DivNaklDialog"));
    setWindowTitle(QStringLiteral("Дробление накладной"));
    auto* v = new QVBoxLayout(this);
    // Captions and names are matched by position, and that position is the number Kind() returns,
    // so reordering them changes the meaning for callers.
    static const char* const captions[] = {
        "Выбрать в отдельную накладную выделенный товар",
        "Выбрать в отдельную накладную товар из колонки \"отобрать на разделение\"",
        "Выбрать в отдельную накладную жизненно-важные препараты",
        "Выбрать в отдельную накладную маркируемые товары",
        "Выбрать в отдельную накладную наркотические, психотропные и прекурсоры",
        "Выбрать по основаниям прихода",
        "Выбрать в отдельную накладную товары ГИС-МТ"};
    static const char* const names[] = {"CheckSelect", "CheckKolDiv", "CheckLiveNeed", "CheckIsMarking",
                                        "CheckIsNarcoticorPrecursor", "CheckOsnov", "CheckGisMT"};
    for (int i = 0; i < 7; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(captions[i]), this);
        r->setObjectName(QString::fromLatin1(names[i]));
        Kinds << r;
        v->addWidget(r);
    }
    CheckManyNakl = new QCheckBox(QStringLiteral("Каждое основание - в отдельную накладную"), this);
    CheckManyNakl->setObjectName(QStringLiteral("CheckManyNakl"));
    ListDocReasons = new QListWidget(this);
    ListDocReasons->setObjectName(QStringLiteral("ListDocReasons"));
    ListDocReasons->setToolTip(QStringLiteral("Список оснований"));
    v->addWidget(CheckManyNakl);
    v->addWidget(ListDocReasons, 1);
    auto* box = new QDialogButtonBox(this);
    box->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(box);
    // Index 5 is "CheckOsnov", the choice by reasons; it must follow that entry if the arrays
    // change.
    auto sync = [this] {
        const bool osn = Kinds[5]->isChecked();
        CheckManyNakl->setEnabled(osn);
        ListDocReasons->setEnabled(osn);
    };
    for (QRadioButton* r : Kinds) connect(r, &QRadioButton::toggled, this, sync);
    SetKind(0);
    sync();
}

// Replaces the list, dropping earlier ticks. Reasons missing from Present are shown but disabled:
// with All 1, 2, 3 and Present 2, just reason 2 can be ticked.
void TDivNaklDialog::SetReasons(const QList<QPair<int64_t, QString>>& All, const QList<int64_t>& Present)
{
    ListDocReasons->clear();
    for (const auto& r : All) {
        auto* item = new QListWidgetItem(r.second, ListDocReasons);
        // The key travels with the item, so CheckedReasons() does not depend on the caption.
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(r.first));
        item->setCheckState(Qt::Unchecked);
        Qt::ItemFlags f = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (Present.contains(r.first)) f |= Qt::ItemIsEnabled;
        item->setFlags(f);
    }
}

int TDivNaklDialog::Kind() const
{
    for (int i = 0; i < Kinds.size(); ++i)
        if (Kinds[i]->isChecked()) return i;
    // With no button checked the first kind is reported.
    return 0;
}

// A number out of range, such as -1 or 7, selects the first kind.
void TDivNaklDialog::SetKind(int Kind) { Kinds[Kind >= 0 && Kind < Kinds.size() ? Kind : 0]->setChecked(true); }

// Reads the ticks whatever the kind is, so the caller should look at Kind() first. The result is
// empty when nothing is ticked.
QList<int64_t> TDivNaklDialog::CheckedReasons() const
{
    QList<int64_t> r;
    for (int i = 0; i < ListDocReasons->count(); ++i) {
        const QListWidgetItem* item = ListDocReasons->item(i);
        if (item->checkState() == Qt::Checked && (item->flags() & Qt::ItemIsEnabled))
            r << item->data(Qt::UserRole).toLongLong();
    }
    return r;
}
