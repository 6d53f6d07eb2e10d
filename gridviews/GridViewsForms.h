#pragma once
// Registers the windows of the grid views that are opened by class name.
void RegisterGridViewsForms();
