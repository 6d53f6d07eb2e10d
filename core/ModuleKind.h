#pragma once
// The module kind of the product line the running program is: 2 the trade
// hall (what the shell sets at start-up), 5 the club. Windows that serve
// several kinds ask it; readable from any thread.
int ModuleKind();
void SetModuleKind(int Kind);
