#pragma once
// The EGAIS commands of the main menu: the documents window of the transport
// module and the import of its documents (its report in a log window).
void RunEgaisImportCommand();
void RegisterEgaisCommands();
// The named captions of printed forms (CONSTDOPPARAMKOMU prints "Доп.Кому"
// and so on); part of RegisterEgaisCommands.
void RegisterEgaisPrintConstants();
