#pragma once
// Ties the hooks that lower libraries declare to the program's data module,
// logged-in user and windows (called once at start-up).
void InstallLibraryWiring();
