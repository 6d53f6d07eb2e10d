#pragma once
// The script module MDLPUtilsFSUnit: the MDLP client's functions for scripts
// (mark codes, the journals, the combined load and processing, the
// outgoing batch, the secondary statuses), in the category "Orvanta".
#include <QStringList>

// Adds the module to the script engine's list (once).
void RegisterMdlpScriptModule();
// The declarations that take a wait window: they are registered once the
// wait window has a script class of its own.
const QStringList& MdlpScriptWaitDeclarations();
