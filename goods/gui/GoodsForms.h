#pragma once
// Registers the windows of the goods library: the totals window as the view
// of TSummary and the batch and quantity picker by class name.
void RegisterGoodsForms();
