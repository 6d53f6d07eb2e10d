// "Раздробить" and the automation templates of the incoming invoice window.
#include "docs_in/gui/InInvoiceForm.h"

#include "docs_in/InInvoiceDivision.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/InvoiceTemplates.h"
#include "docs_in/gui/DivNaklDialog.h"

#include "core/ErrorHandler.h"
#include "core/StringList.h"
#include "core/gui/FormUtils.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

namespace {
// Adds the split, transfer and template commands to the window and carries out the split of the
// shown invoice. A click on the split command first checks the invoice's state, then asks for a
// mode and stores it under this section and key. DivideInvoice hands the document and the selected
// row keys to DivideInInvoice, shows this invoice again and opens a second window beside it for
// the new one. Templates take a shorter path: the menu item's name goes straight to the document,
// and the window then takes over its changed flag.
const QString kInInvoiceFormDivisionSection = QStringLiteral("TInInvoiceForm");
const QString kDivKey = QStringLiteral("DivNaklItemIndex");
}  // namespace

void TInInvoiceForm::buildDivisionCommands(QToolBar* Bar)
{
    QAction* div = addAction(Bar, QStringLiteral("SpButtonDivNakl"), QStringLiteral("Раздробить"));
    div->setToolTip(QStringLiteral("Раздробить накладную на несколько"));
    connect(div, &QAction::triggered, this, [this] { SpButtonDivNaklClick(); });
    QAction* pass = addAction(Bar, QStringLiteral("SpButtonDoPeres"), QStringLiteral("->Расход"));
    pass->setToolTip(QStringLiteral("Создать расходную накладную из данного товара"));
    connect(pass, &QAction::triggered, this, [this] { SpButtonDoPeresClick(); });
    connect(addAction(nullptr, QStringLiteral("SpButtonDoRSFromSpec"), QStringLiteral("По специф.")), &QAction::triggered,
            this, [this] {
                alert(QStringLiteral("Функция пока не работает. Обратитесь в техподдержку"), QStringLiteral(" "), mtWarning);
            });
    // The templates of the shared settings, one item each.
    auto* menu = new QMenu(QStringLiteral("Применить шаблон автоматизации"), this);
    menu->setObjectName(QStringLiteral("MenuTemplates"));
    if (m_ini && m_ini->FIniFile()) {
        TStringList names;
        m_ini->FIniFile()->ReadSection(QStringLiteral("in_invoices_templates"), names);
        // Each item captures its own copy of the name, because the click comes long after the loop
        // variable is gone.
        for (const QString& n : names.ToStringList())
            connect(menu->addAction(n), &QAction::triggered, this, [this, n] { TemplateMenuItemClick(n); });
    }
    QAction* templates = addAction(nullptr, QStringLiteral("NTemplates"), menu->title());
    templates->setMenu(menu);
    // With no shared settings or an empty section the menu has no items, and the command stays
    // visible but disabled.
    templates->setEnabled(!menu->isEmpty());
    if (PMPrices) PMPrices->addAction(templates);
}

// The checks run from cheap to final: open rows, no unsaved changes, a nonzero ID. Only then is
// the dialog built, so a refusal leaves the stored mode as it was.
void TInInvoiceForm::SpButtonDivNaklClick()
{
    if (!m_doc->TaThis.Active()) {
        alert(QStringLiteral("Накладная не открыта!"), QStringLiteral(" "), mtWarning);
        return;
    }
    if (m_doc->DocIsChanged) {
        alert(QStringLiteral("Сначала накладную необходимо сохранить"), QStringLiteral(" "), mtWarning);
        return;
    }
    if (!m_doc->FActiveID) {
        alert(QStringLiteral("ID накладной = 0, необходимо сохранить накладную!"), QStringLiteral(" "), mtError);
        return;
    }
    InInvoice::TDivNaklDialog dlg(this);
    dlg.SetEnabledCheckOsnov(false);
    const int stored = AppIniFile() ? AppIniFile()->ReadInteger(kInInvoiceFormDivisionSection, kDivKey, 0) : 0;
    // Accepts 1 to 6 except 5, and falls back to 0 for the rest: a stored 6 is kept, while 5, 7 or
    // -1 select item 0.
    dlg.SetItemIndex(stored >= 1 && stored <= 6 && stored != 5 ? stored : 0);
    // A handler set in ExecDivNaklDialog takes the place of the modal run; it gets the prepared
    // dialog and returns true to accept.
    const bool ok = ExecDivNaklDialog ? ExecDivNaklDialog(dlg) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    const int mode = dlg.ItemIndex();
    // Tested before the mode is written, so a choice that could not be carried out is not
    // remembered.
    if (mode == dmSelected && SelectedKeys().isEmpty()) {
        alert(QStringLiteral("Не выделено ни одной позиции в накладной"), QStringLiteral(" "), mtError);
        return;
    }
    if (AppIniFile()) AppIniFile()->WriteInteger(kInInvoiceFormDivisionSection, kDivKey, mode);
    DivideInvoice(mode);
}

// Returns the window of the new invoice, or nullptr when the division threw or gave no new ID.
TInInvoiceForm* TInInvoiceForm::DivideInvoice(int Mode)
{
    TDivideResult r;
    bool ok = false;
    try {
        r = DivideInInvoice(*m_doc, Mode, SelectedKeys());
        ok = true;
    } catch (const Exception& e) {
        showError(e, QStringLiteral("Ошибка в процедуре деления накладной"));
    } catch (const std::exception& e) {
        alert(QString::fromUtf8(e.what()), QStringLiteral("Ошибка в процедуре деления накладной"), mtError);
    }
    // This window shows its invoice again in every case.
    const int64_t id = m_doc->FActiveID;
    if (id) SetActiveID(id);
    // Turned on here for failed divisions too, since both catch blocks fall through to this point.
    SetAutoShowSumma(true);
    if (!ok || !r.NewID) return nullptr;
    auto* f = new TInInvoiceForm(nullptr, m_doc->Database(), m_ini);
    f->SetPrompt(m_prompt);
    f->SetUser(*m_user);
    PlaceBeside(f);
    // The invoice is loaded last, after the window has its prompt, user and place.
    f->SetActiveID(r.NewID);
    return f;
}

void TInInvoiceForm::PlaceBeside(QWidget* Form)
{
    // A child of the main window's work area when this window is one.
    ApplyChildFormStyle(Form);
    // Inside the work area the frame around the form is what has a position, so the parent widget
    // is measured and moved instead of the form.
    QWidget* mine = IsMDIChild(this) ? parentWidget() : this;
    QWidget* theirs = IsMDIChild(Form) ? Form->parentWidget() : Form;
    QRect area;
    // The limits must match the coordinates used: the work area's own rectangle for a framed
    // child, the screen's free area for a separate window.
    if (theirs != Form && theirs->parentWidget()) area = theirs->parentWidget()->rect();
    else if (const QScreen* s = screen() ? screen() : QApplication::primaryScreen()) area = s->availableGeometry();
    else area = QRect(0, 0, 1280, 800);
    const QRect g = mine->geometry();
    theirs->setGeometry(IncPosRect(g, g.x(), g.y(), area.size()));
    // Frame and form are two widgets for a child window, so both are shown; for a separate window
    // they are the same one.
    theirs->show();
    Form->show();
}

void TInInvoiceForm::IncPos(int CurrLeft, int CurrTop)
{
    const QScreen* s = screen() ? screen() : QApplication::primaryScreen();
    const QRect screenRect = s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
    const QRect r = IncPosRect(geometry(), CurrLeft, CurrTop, screenRect.size());
    move(r.topLeft());
    resize(r.size());
}

void TInInvoiceForm::TemplateMenuItemClick(const QString& Name)
{
    guarded(QStringLiteral("Ошибка при исполнении шаблона"), [&] {
        DoInvoiceTemplate(*m_doc, Name);
        // Passes the document's own flag through the window's setter, so a template that changed
        // nothing does not mark the invoice as changed. An exception from the template skips this
        // step.
        SetDocIsChanged(m_doc->DocIsChanged);
    });
}
