#pragma once
// The dialogs of FastReport variants: the export file and the name of a new
// report ("Сохранение отчета").
void RegisterFR3ReportForms();
