// The invoice window's "Импорт" menu: the import window joined to this one,
// fed from a packet, a file by a variant or the supplier's own script.
#include "core/Parsers.h"
#include "core/StringList.h"
#include "datamodule/OrgLookups.h"
#include "docs_in/InInvoiceDoc.h"
#include "docs_in/gui/ImportInvoiceForm.h"
#include "docs_in/gui/InInvoiceForm.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {
const QString kInInvoiceFormImportSection = QStringLiteral("TInInvoiceForm");
const QString kInInvoiceFormImportDefaultKey = QStringLiteral("defaultImportPopupIndex1");
}  // namespace

// Without the import right neither the button nor the menu is created. The default item is
// remembered by its position in the menu, so putting a new item ahead of the others shifts the
// choice users have saved.
void TInInvoiceForm::buildImportMenu(QToolBar* Bar)
{
    if (!right("OPER:IN_INVOICES:IMPORT_INVOICES")) return;
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("SpButtonImport"));
    button->setPopupMode(QToolButton::MenuButtonPopup);
    ImportPopup = new QMenu(button);
    ImportPopup->setObjectName(QStringLiteral("ImportPopup"));
    // The item clicked becomes the button's default, remembered per workstation.
    auto makeDefault = [this, button](QAction* a) {
        button->setDefaultAction(a);
        // setDefaultAction gives the button the text of the action, so the short caption has to be
        // put back after it.
        button->setText(QStringLiteral("Импорт"));
        if (AppIniFile()) AppIniFile()->WriteInteger(kInInvoiceFormImportSection, kInInvoiceFormImportDefaultKey, int(ImportPopup->actions().indexOf(a)));
    };
    auto item = [&](const QString& name, const QString& caption, std::function<void()> fn) {
        QAction* a = ImportPopup->addAction(caption);
        a->setObjectName(name);
        // The lambda keeps copies of the function and of makeDefault, because it runs long after
        // this method has returned.
        connect(a, &QAction::triggered, this, [a, fn, makeDefault] {
            makeDefault(a);
            fn();
        });
        m_actions.insert(name, a);
        return a;
    };
    item(QStringLiteral("NImportAuto"), QStringLiteral("Автоматический импорт накладной (по индивидуальным настройкам поставщика)"),
         [this] { NImportAutoClick(); });
    item(QStringLiteral("NOpenImportForm"), QStringLiteral("Открыть окно импорта накладных"), [this] {
        if (TImportInvoiceForm* f = OpenImportForm()) f->show();
    });
    item(QStringLiteral("NImportPacket"), QStringLiteral("Импорт приходных накладных <- Orvanta"), [this] {
        if (TImportInvoiceForm* f = OpenImportForm()) {
            f->show();
            f->ImportInvoiceFromOrvantaPackage();
        }
    });
    item(QStringLiteral("NImportFile"), QStringLiteral("Импорт приходных накладных <- Общая форма"), [this] {
        if (TImportInvoiceForm* f = OpenImportForm()) {
            f->show();
            f->ReadNewFile();
        }
    });
    // The import scripts of the shared settings: caption=script file.
    if (m_ini) {
        TStringList scripts;
        m_ini->ReadSectionValues(QStringLiteral("import_invoice_scripts"), scripts);
        for (int i = 0; i < scripts.Count(); ++i) {
            const QString caption = scripts.Names(i), file = scripts.ValueFromIndex(i);
            // A line without a caption gets no item. The names below use the line's index, so they
            // stay unique but may run ahead of the menu positions.
            if (caption.isEmpty()) continue;
            QAction* a = item(QStringLiteral("NImportScript%1").arg(i), caption, [this, file, caption] {
                if (TImportInvoiceForm* f = OpenImportForm()) {
                    f->show();
                    f->ImportInvoiceFromScript(file, caption, IDOrg());
                }
            });
            a->setToolTip(file);
        }
    }
    button->setMenu(ImportPopup);
    const QList<QAction*> items = ImportPopup->actions();
    const int index = AppIniFile() ? AppIniFile()->ReadInteger(kInInvoiceFormImportSection, kInInvoiceFormImportDefaultKey, -1) : -1;
    // With nothing saved, or a position past the end, the item that just opens the import window
    // becomes the default. For example, a saved 6 with two scripts left finds only positions 0 to
    // 5 and falls back to position 1.
    button->setDefaultAction(index >= 0 && index < items.size() ? items[index] : items.value(1));
    button->setText(QStringLiteral("Импорт"));
    Bar->addWidget(button);
}

// Makes a new window on each call, owned by this form and destroyed with it at the latest. It gets
// the form's prompt, the current supplier and the file name hook, and is returned hidden: the
// caller shows it and starts the import.
TImportInvoiceForm* TInInvoiceForm::OpenImportForm()
{
    auto* f = new TImportInvoiceForm(this);
    f->setWindowFlag(Qt::Window);
    f->SetPrompt(m_prompt);
    f->SetOrg(IDOrg());
    f->AskFileName = AskImportFile;
    return f;
}

// Runs the import set up for the supplier. A script goes before a file variant, and a variant
// before the packet, so when several are set only the first of them is used.
void TInInvoiceForm::NImportAutoClick()
{
    const int64_t org = IDOrg();
    if (!org) {
        alert(QStringLiteral("Необходимо сначала указать поставщика"), QStringLiteral(" "), mtWarning);
        return;
    }
    TOrgLookups orgs(m_doc->Database());
    const QString script = orgs.GetOrgParamValue(org, QStringLiteral("ImportInvoicesScript")).ToString().trimmed();
    const QString variant = orgs.GetOrgParamValue(org, QStringLiteral("ImportInvoicesVariant")).ToString().trimmed();
    const bool packet =
        StrToBoolProtected(orgs.GetOrgParamValue(org, QStringLiteral("ImportInvoicesOrvantaOrvanta")).ToString().trimmed());
    if (script.isEmpty() && variant.isEmpty() && !packet) {
        alert(QStringLiteral("Необходимо сначала настроить параметры автоматического импорта данного поставщика в списке "
                             "контрагентов"),
              QStringLiteral(" "), mtWarning);
        return;
    }
    // The window is opened only once there is a setting to run, so the two refusals above leave
    // none behind.
    TImportInvoiceForm* f = OpenImportForm();
    f->show();
    if (!script.isEmpty())
        f->ImportInvoiceFromScript(script, QStringLiteral("Автоматический импорт"), org);
    else if (!variant.isEmpty()) {
        // The variant has to be in place before the file is read.
        f->CurrentFieldsVariantName = variant;
        f->ReadNewFile();
    } else
        f->ImportInvoiceFromOrvantaPackage(QString(), true);
}

// Shows the document after an import has filled it. The change mark is set after docToHeader, so
// filling the editors cannot have the last word on it.
void TInInvoiceForm::ShowImported()
{
    docToHeader();
    SetDocIsChanged(true);
    ShowSummary();
    SetCaption();
    Grid->viewport()->update();
}
