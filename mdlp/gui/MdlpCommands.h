#pragma once
// The MDLP commands of the main menu.
#include "mdlp/MdlpJournals.h"

class QWidget;

// Registers "Получить токены МДЛП" (command ActionMDLPTokens, right
// "МАРКИРОВКА:MDLP:TOKENS").
void RegisterMdlpCommands();
// The command itself: tokens for every own organisation with MDLP
// identifiers under a wait window, then one alert line per organisation.
void RunMdlpTokensCommand();
// The batch of outgoing documents under the wait "Идет отправка документов в МДЛП" with its alerts.
void RunMdlpOutcomeDocsCommand();

// The journal commands (right "МАРКИРОВКА:МДЛП"): a load or re-check of a
// journal for every main organisation under a wait window, the re-checks
// after the question of TLoadJournalDialogForm; the result as an alert.
void RunMdlpJournalCommand(TMdlpJournalRun Run, TOutDocType OutDocType, QWidget* Parent);
// "Проверить статусы марок во вторичных приходах" and "Исправить REQUEST_ID в журналах МДЛП".
void RunMdlpSecondaryCommand();
void RunMdlpRequestIDCommand();
// "Загрузить и обработать документы МДЛП": the journals loaded, then incoming
// documents, outgoing documents and tickets processed, under the wait
// "Идет чтение и обработка документов в МДЛП", each step closing with its alert.
void RunMdlpLoadAndParseCommand();
