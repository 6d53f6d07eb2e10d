#include "club/gui/ActiveColorsPage.h"

#include "core/gui/IniControls.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

void TActiveColorsPage::Build(QTabWidget* Pages, const QString& ActiveTitle, const QString& NotActiveTitle,
                              const std::function<void()>& Accept)
{
    auto* page = new QWidget(Pages);
    auto* cols = new QHBoxLayout(page);
    auto group = [&](const QString& Title, const char* Kind, TColorBox*& Font, TColorBox*& BG, QLineEdit*& Fields, QCheckBox*& Bold) {
        const QString k = QString::fromLatin1(Kind);
        auto* f = new QFormLayout;
        f->addRow(new QLabel(Title, page));
        Font = new TColorBox(page);
        Font->setObjectName(QStringLiteral("Edit%1Color").arg(k));
        BG = new TColorBox(page);
        BG->setObjectName(QStringLiteral("Edit%1ColorBG").arg(k));
        Fields = new QLineEdit(page);
        Fields->setObjectName(QStringLiteral("Edit%1Fields").arg(k));
        Bold = new QCheckBox(QStringLiteral("Выделить жирным шрифтом"), page);
        Bold->setObjectName(QStringLiteral("Check%1Bold").arg(k));
        f->addRow(QStringLiteral("цвет шрифта"), Font);
        f->addRow(QStringLiteral("цвет фона"), BG);
        f->addRow(QStringLiteral("поля"), Fields);
        f->addRow(Bold);
        cols->addLayout(f);
    };
    group(ActiveTitle, "Active", ActiveColor, ActiveColorBG, ActiveFields, ActiveBold);
    group(NotActiveTitle, "NotActive", NotActiveColor, NotActiveColorBG, NotActiveFields, NotActiveBold);
    ActiveColor->SetSelected(0x000000);
    ActiveColorBG->SetSelected(clNone);
    NotActiveColor->SetSelected(0x808080);
    NotActiveColorBG->SetSelected(clNone);
    auto* ok = new QPushButton(QStringLiteral("Принять"), page);
    ok->setObjectName(QStringLiteral("Button1"));
    QObject::connect(ok, &QPushButton::clicked, page, [Accept] { Accept(); });
    cols->addWidget(ok, 0, Qt::AlignBottom);
    cols->addStretch(1);
    Pages->addTab(page, QStringLiteral("Цвета"));
}

void TActiveColorsPage::Read(const QString& S)
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    auto color = [&](TColorBox* B, const char* Name) { B->SetSelected(TColor(ini->ReadInteger(S, QString::fromLatin1(Name), int(B->Selected())))); };
    color(ActiveColor, "activecolor");
    color(ActiveColorBG, "activecolorbg");
    ActiveBold->setChecked(ini->ReadBool(S, QStringLiteral("activebold"), ActiveBold->isChecked()));
    ActiveFields->setText(ini->ReadString(S, QStringLiteral("activefields"), ActiveFields->text()));
    color(NotActiveColor, "notactivecolor");
    color(NotActiveColorBG, "notactivecolorbg");
    NotActiveBold->setChecked(ini->ReadBool(S, QStringLiteral("notactivebold"), NotActiveBold->isChecked()));
    NotActiveFields->setText(ini->ReadString(S, QStringLiteral("notactivefields"), NotActiveFields->text()));
}

void TActiveColorsPage::Write(const QString& S) const
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteInteger(S, QStringLiteral("activecolor"), int(ActiveColor->Selected()));
    ini->WriteInteger(S, QStringLiteral("activecolorbg"), int(ActiveColorBG->Selected()));
    ini->WriteBool(S, QStringLiteral("activebold"), ActiveBold->isChecked());
    ini->WriteString(S, QStringLiteral("activefields"), ActiveFields->text());
    ini->WriteInteger(S, QStringLiteral("notactivecolor"), int(NotActiveColor->Selected()));
    ini->WriteInteger(S, QStringLiteral("notactivecolorbg"), int(NotActiveColorBG->Selected()));
    ini->WriteBool(S, QStringLiteral("notactivebold"), NotActiveBold->isChecked());
    ini->WriteString(S, QStringLiteral("notactivefields"), NotActiveFields->text());
}

void TActiveColorsPage::Apply(TznDBGrid* Grid) const
{
    auto fields = [](const QLineEdit* E) { return E->text().trimmed().replace(u',', u';'); };
    Grid->SetShowColumnProperty(QStringLiteral("Active"), fields(ActiveFields), ActiveColor->Selected(), ActiveColorBG->Selected(),
                                ActiveBold->isChecked());
    Grid->SetShowColumnProperty(QStringLiteral("NotActive"), fields(NotActiveFields), NotActiveColor->Selected(),
                                NotActiveColorBG->Selected(), NotActiveBold->isChecked());
}
