#pragma once
// The process-wide "system ANSI code page" (windows-1251 unless a setting
// changes it) and conversions through it.
#include <QByteArray>
#include <QString>

// Name of the current ANSI code page, e.g. "windows-1251".
QString AnsiCodecName();
// Changes the process-wide code page; returns false (and keeps the old one)
// for an unknown name. Called at start-up only.
bool SetAnsiCodec(const QString& name);
QString AnsiToString(const QByteArray& bytes);
QByteArray StringToAnsi(const QString& text);
