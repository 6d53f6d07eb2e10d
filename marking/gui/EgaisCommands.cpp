/*
 * Connects the EGAIS functions to the program: an access right, two windows that can be created by
 * class name, a menu command and the captions used by printed forms. RegisterEgaisCommands sets
 * this up and has to run before the names are used; the import itself runs when the menu command
 * calls RunEgaisImportCommand.
 */
#include "marking/gui/EgaisCommands.h"
#include "marking/gui/ShowEgaisDocParamsForm.h"

#include "core/ComponentUtils.h"
#include "core/Wait.h"
#include "core/gui/MenuOperations.h"
#include "core/gui/ShellUtils.h"
#include "datamodule/DataModule.h"
#include "marking/EgaisImport.h"
#include "marking/gui/ShowEGAISDocsForm.h"
#include "reports/printed_forms/QRExpr.h"
#include "settings/AppIniFile.h"
#include "settings/Rights.h"

#include <QTimer>

void RunEgaisImportCommand()
{
    QString report;
    {
        // The inner block ends the wait notice before the report window opens. The data module and
        // the ini object must both exist here, as neither is tested.
        TMyWait wait(QStringLiteral("Идет импорт документов из ЕГАИС"));
        ImportEgaisDocuments(DM()->GetFibDB(), DM()->Ini(), AppIniFile()->EgaisUrl(), report);
    }
    ShowLogText(report, QStringLiteral("Импорт документов из ЕГАИС"));
}

void RegisterEgaisPrintConstants()
{
    // The captions of the additional parameters that printed forms name; a
    // failure leaves the forms without them.
    try {
        // Each caption is stored as a quoted string expression, 'Контрагент' for the first, and a
        // quote inside a caption would be doubled so that it does not end the string early.
        for (const auto& [name, caption] : {std::pair{"CONSTDOPPARAMAGENT", "Контрагент"}, std::pair{"CONSTDOPPARAMDOPSTR", "Доп.Строка"},
                                            std::pair{"CONSTDOPPARAMID_DOC", "Код документа"}, std::pair{"CONSTDOPPARAMKTO", "Доп.Кто"},
                                            std::pair{"CONSTDOPPARAMKOMU", "Доп.Кому"}})
            QRGlobalEnvironment().SetEntry(QString::fromLatin1(name),
                                           u'\'' + QString::fromUtf8(caption).replace(u'\'', QStringLiteral("''")) + u'\'');
    } catch (...) {
    }
}

void RegisterEgaisCommands()
{
    RegisterEgaisPrintConstants();
    TAccessRightInfo info;
    info.Key = QStringLiteral("МАРКИРОВКА:ЕГАИС");
    info.Caption = QStringLiteral("ЕГАИС");
    if (!AccessRightRegistered(info.Key))
        RegisterAccessRight(info);
    // The documents window loads the module's list as soon as it is open.
    RegisterProjectForm(QStringLiteral("TShowEGAISDocsForm"), [](QObject* Owner) -> QObject* {
        auto* f = new TShowEGAISDocsForm(qobject_cast<QWidget*>(Owner));
        f->setAttribute(Qt::WA_DeleteOnClose);
        // The zero timer fires after this function has returned the window to its caller; with f
        // as context the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, f, &TShowEGAISDocsForm::BtnOpenClick);
        return f;
    });
    // The EGAIS record of one document, opened by the document windows by name.
    RegisterProjectForm(QStringLiteral("TShowEgaisDocParamsForm"),
                        [](QObject* Owner) -> QObject* { return new TShowEgaisDocParamsForm(qobject_cast<QWidget*>(Owner)); });
    RegisterMenuOperation(QStringLiteral("ActionEgaisImport"), [](TMenuOperationCall&) { RunEgaisImportCommand(); },
                          info.Key, QStringLiteral("Импорт документов из ЕГАИС"));
}
