/*
 * Passes the data module's yes/no questions to GetConfirm and counts only result 1 as consent.
 */
#include "datamodule/gui/DataModuleGui.h"

#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"

void RegisterDataModuleGui(TDM* Module) {
    if (!Module) return;
    Module->OnConfirm = [](const QString& Text) { return GetConfirm(Text) == 1; };
}
