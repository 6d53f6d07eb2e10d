#pragma once
// The script module of the mail sender, the messengers and the
// administrators' notifier.
void RegisterMailScriptModule();
