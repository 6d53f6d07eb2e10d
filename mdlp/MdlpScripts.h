#pragma once
// The script module MDLPUtilsFSUnit: the MDLP client's functions for scripts
// (mark codes, the outgoing documents and the automatic senders, the
// journals, the combined load and processing, documents and tickets, the
// secondary statuses), in the category "Orvanta".

// Adds the module to the script engine's list (once).
void RegisterMdlpScriptModule();
