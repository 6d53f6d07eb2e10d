/*
 * Lets the user choose how active and not active rows of a grid look (font colour, background,
 * bold, affected fields) and keeps the choice in the ini file. The page holds the controls, while
 * a plain value object does the reading, writing and applying; the page's own methods copy between
 * the two. Build must run first, because it creates the controls that the other page methods
 * dereference unchecked. Nothing reaches a grid until Apply is called.
 */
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

// Adds the "Цвета" tab to Pages. The button only calls Accept, so saving and applying are up to
// the caller's callback.
void TActiveColorsPage::Build(QTabWidget* Pages, const QString& ActiveTitle, const QString& NotActiveTitle,
                              const std::function<void()>& Accept)
{
    auto* page = new QWidget(Pages);
    auto* cols = new QHBoxLayout(page);
    // The control pointers are taken by reference, so one call fills four members of the page.
    // Kind goes into the object names: "NotActive" gives EditNotActiveColor, EditNotActiveColorBG,
    // EditNotActiveFields and CheckNotActiveBold. Code that finds the controls by name depends on
    // these.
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
    // These starting values also serve as the defaults for keys absent from the ini, because Read
    // begins from what the controls show.
    ActiveColor->SetSelected(0x000000);
    ActiveColorBG->SetSelected(clNone);
    NotActiveColor->SetSelected(0x808080);
    NotActiveColorBG->SetSelected(clNone);
    auto* ok = new QPushButton(QStringLiteral("Принять"), page);
    ok->setObjectName(QStringLiteral("Button1"));
    // Accept is captured by copy, since the reference parameter may be gone by the time of a
    // click. With page as the context, the connection ends when the page is destroyed.
    QObject::connect(ok, &QPushButton::clicked, page, [Accept] { Accept(); });
    cols->addWidget(ok, 0, Qt::AlignBottom);
    cols->addStretch(1);
    Pages->addTab(page, QStringLiteral("Цвета"));
}

// Each field's current value is passed as the default for its key, so a missing key leaves that
// field as it was. Without an ini file nothing changes.
void TActiveColors::Read(const QString& S)
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ActiveColor = TColor(ini->ReadInteger(S, QStringLiteral("activecolor"), int(ActiveColor)));
    ActiveColorBG = TColor(ini->ReadInteger(S, QStringLiteral("activecolorbg"), int(ActiveColorBG)));
    ActiveBold = ini->ReadBool(S, QStringLiteral("activebold"), ActiveBold);
    ActiveFields = ini->ReadString(S, QStringLiteral("activefields"), ActiveFields);
    NotActiveColor = TColor(ini->ReadInteger(S, QStringLiteral("notactivecolor"), int(NotActiveColor)));
    NotActiveColorBG = TColor(ini->ReadInteger(S, QStringLiteral("notactivecolorbg"), int(NotActiveColorBG)));
    NotActiveBold = ini->ReadBool(S, QStringLiteral("notactivebold"), NotActiveBold);
    NotActiveFields = ini->ReadString(S, QStringLiteral("notactivefields"), NotActiveFields);
}

// The key names must match those in Read, or a saved setting would not come back.
void TActiveColors::Write(const QString& S) const
{
    TAppIniFile* ini = AppIniFile();
    if (!ini) return;
    ini->WriteInteger(S, QStringLiteral("activecolor"), int(ActiveColor));
    ini->WriteInteger(S, QStringLiteral("activecolorbg"), int(ActiveColorBG));
    ini->WriteBool(S, QStringLiteral("activebold"), ActiveBold);
    ini->WriteString(S, QStringLiteral("activefields"), ActiveFields);
    ini->WriteInteger(S, QStringLiteral("notactivecolor"), int(NotActiveColor));
    ini->WriteInteger(S, QStringLiteral("notactivecolorbg"), int(NotActiveColorBG));
    ini->WriteBool(S, QStringLiteral("notactivebold"), NotActiveBold);
    ini->WriteString(S, QStringLiteral("notactivefields"), NotActiveFields);
}

void TActiveColors::Apply(TznDBGrid* Grid) const
{
    // Field names may be typed with commas or semicolons: " NAME,PRICE " becomes "NAME;PRICE".
    // Only the outer spaces go, so "NAME, PRICE" becomes "NAME; PRICE".
    auto fields = [](const QString& F) { return F.trimmed().replace(u',', u';'); };
    Grid->SetShowColumnProperty(QStringLiteral("Active"), fields(ActiveFields), ActiveColor, ActiveColorBG, ActiveBold);
    Grid->SetShowColumnProperty(QStringLiteral("NotActive"), fields(NotActiveFields), NotActiveColor, NotActiveColorBG, NotActiveBold);
}

TActiveColors TActiveColorsPage::Values() const
{
    TActiveColors v;
    v.ActiveColor = ActiveColor->Selected();
    v.ActiveColorBG = ActiveColorBG->Selected();
    v.ActiveBold = ActiveBold->isChecked();
    v.ActiveFields = ActiveFields->text();
    v.NotActiveColor = NotActiveColor->Selected();
    v.NotActiveColorBG = NotActiveColorBG->Selected();
    v.NotActiveBold = NotActiveBold->isChecked();
    v.NotActiveFields = NotActiveFields->text();
    return v;
}

void TActiveColorsPage::SetValues(const TActiveColors& V)
{
    ActiveColor->SetSelected(V.ActiveColor);
    ActiveColorBG->SetSelected(V.ActiveColorBG);
    ActiveBold->setChecked(V.ActiveBold);
    ActiveFields->setText(V.ActiveFields);
    NotActiveColor->SetSelected(V.NotActiveColor);
    NotActiveColorBG->SetSelected(V.NotActiveColorBG);
    NotActiveBold->setChecked(V.NotActiveBold);
    NotActiveFields->setText(V.NotActiveFields);
}

void TActiveColorsPage::Read(const QString& S)
{
    // Starting from the controls rather than a fresh object keeps the shown values for keys the
    // section lacks.
    TActiveColors v = Values();
    v.Read(S);
    SetValues(v);
}

// Takes the controls as they stand, including edits for which the button was not pressed.
void TActiveColorsPage::Write(const QString& S) const { Values().Write(S); }

void TActiveColorsPage::Apply(TznDBGrid* Grid) const { Values().Apply(Grid); }
