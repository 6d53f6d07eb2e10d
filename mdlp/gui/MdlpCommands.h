#pragma once
// The MDLP commands of the main menu.

// Registers "Получить токены МДЛП" (command ActionMDLPTokens, right
// "МАРКИРОВКА:MDLP:TOKENS").
void RegisterMdlpCommands();
// The command itself: tokens for every own organisation with MDLP
// identifiers under a wait window, then one alert line per organisation.
void RunMdlpTokensCommand();
