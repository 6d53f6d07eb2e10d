#pragma once
// Registers the folder-copy thread's script class, enumerations and
// znCFGetCount, and the runner of its end scripts.
void RegisterCopyFilesScript();
