/*
 * Builds a dialog with two independent choices, which goods to take and where to put them. Each
 * choice is a titled box of radio buttons, and the caller reads the answer from the public button
 * pointers after the dialog is accepted.
 */
#include "docs_in/gui/ConfirmOstatForm.h"

#include "docs_in/gui/DialogButtons.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TConfirmOstatForm::TConfirmOstatForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ConfirmOstatForm"));
    setWindowTitle(QStringLiteral("Подтвердите:"));
    auto* root = new QVBoxLayout(this);
    // Takes the addresses of the member pointers because the buttons do not exist yet; each is
    // created here and stored through its address. The button group belongs to its box, so a
    // choice in one box does not clear the other.
    auto group = [this, root](const QString& Title, std::initializer_list<std::pair<QRadioButton**, const char*>> Items) {
        auto* box = new QGroupBox(Title, this);
        auto* l = new QVBoxLayout(box);
        auto* g = new QButtonGroup(box);
        for (const auto& [b, caption] : Items) {
            *b = new QRadioButton(QString::fromUtf8(caption), box);
            g->addButton(*b);
            l->addWidget(*b);
        }
        root->addWidget(box);
    };
    group(QStringLiteral("Товар"), {{&CheckALL, "Весь товар"},
                                    {&CheckKOL_RS, "По колонке \"Отписать в расход\""},
                                    {&CheckNotNull, "Товар с ненулевым остатком"}});
    group(QStringLiteral("Куда"), {{&CheckNewNakl, "В новую накладную"},
                                   {&CheckExistNakl, "В открытую расх. накладную"},
                                   {&CheckNewCash, "В новый чек розницы"}});
    // The names can be set only now, since the pointers are null until both groups are built.
    CheckALL->setObjectName(QStringLiteral("CheckALL"));
    CheckKOL_RS->setObjectName(QStringLiteral("CheckKOL_RS"));
    CheckNotNull->setObjectName(QStringLiteral("CheckNotNull"));
    CheckNewNakl->setObjectName(QStringLiteral("CheckNewNakl"));
    CheckExistNakl->setObjectName(QStringLiteral("CheckExistNakl"));
    CheckNewCash->setObjectName(QStringLiteral("CheckNewCash"));
    // One button is preset in each exclusive group, and a click cannot uncheck it without choosing
    // another, so the caller finds exactly one answer per box.
    CheckALL->setChecked(true);
    CheckNewNakl->setChecked(true);
    root->addLayout(AddDialogButtons(this, QStringLiteral("Отмена")).Row);
}
