#pragma once
// The program speaks Russian whatever the machine's locale: numbers and dates
// of Qt's own widgets (spin boxes, date fields, calendars) follow the Russian
// locale, and every file dialog is Qt's own, whose list shows sizes, kinds
// and dates in Russian too (Qt's file list takes them from the machine's
// locale, "Folder" and "18 Dec 2026" on an English or a bare one).
//
//   SetProgramLocale();   // once, after the application object is made
#include <QString>

class QDoubleSpinBox;
class QFileDialog;

void SetProgramLocale();
// A file size as the file list shows it: "0 Б", "512 Б", "1,5 КБ", "12,03 МБ".
QString FileSizeText(qint64 Bytes);
// A spin box of money shows money: "10 000,00", "0,00" (in Russian, its
// thousands apart, two decimals).
void ShowAsMoney(QDoubleSpinBox* Box);
// Gives a file dialog the Russian texts of its list (done to every file dialog
// once SetProgramLocale has run; for a dialog made before).
void RussianFileDialogTexts(QFileDialog* Dialog);
