#pragma once
// The main menu's command that registers the rows of every supplier's price
// list to the goods in the background.
void RegisterPriceRowsCommand();
