#pragma once
// Styles of the program's windows, as Qt style sheets.
//
// A style is "" (the system style), "Встроенный: <name>" (a sheet built into
// the program, :/styles/<name>.qss) or the file name of a sheet in the
// folder "Styles" beside the program. A sheet describes itself in its first
// comment, one "key: value" line each (Name, Author, Email, URL, Version);
// a file without a Name line is not a valid style.
#include <QList>
#include <QString>
#include <QStringList>

class QCursor;
class QWidget;
class TStrings;

struct TStyleInfo {
    QString Name, Author, AuthorEMail, AuthorURL, Version;
};

class TznStyleUtils {
public:
    static QString BuiltInPrefix() { return QStringLiteral("Встроенный: "); }
    // The folder of style files, with a trailing delimiter.
    static QString StylesFolder();
    // Applies the style; raises when it cannot (the style in use stays).
    static void ApplyStyle(const QString& Name);
    // Brings the open child windows (except the given ones) in line with the
    // style in use.
    static void CheckMDIStyles(const QList<QWidget*>& Except = {});
    static void GetStyleFileNamesAvailable(TStrings& List);
    static QStringList StyleFileNamesAvailable();
    // The names of the built-in styles.
    static QStringList BuiltInStyleNames();
    static bool GetStyleResInfo(const QString& Name, TStrings& List);
    static bool IsStyleAvailableFromRes(const QString& Name);
    // Applies Name again (used to take back a style only tried out).
    static void SetStyle(const QString& Name);
    static bool StyleIsValid(const QString& FileName, TStyleInfo& Info);
    // The style last applied ("" for the system style).
    static QString CurrentStyle();
    // The description lines of a sheet's first comment.
    static QStringList HeaderLines(const QString& SheetText);
};

// The cursor of the busy state (wait cursors, wait windows): a ".cur" or
// ".png" file, or the system's own for an empty name, the text
// "(система-по умолчанию)", an animated ".ani" file (not shown here) or a
// file that does not load. False when a named file did not load.
bool SetBusyCursorFile(const QString& FileName);
QCursor BusyCursor();
