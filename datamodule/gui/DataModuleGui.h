#pragma once
// The visual side of the data module: its questions to the user are asked
// with the program's message boxes. Called once at start-up, after the data
// module is made (the shell does it in its start-up list).
class TDM;

void RegisterDataModuleGui(TDM* Module);
