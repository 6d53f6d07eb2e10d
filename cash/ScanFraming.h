#pragma once
// What the barcode scanner driver does with the characters it reads,
// without windows or ports: splitting a serial buffer into codes, telling a
// keyboard scanner's keystrokes from typing, and the clean-up of each code
// before it goes to a window. The driver itself (cash/gui/BarCodeScaner.h)
// feeds these with bytes, key presses and clock ticks.
#include "core/SerialPort.h"
#include <QList>
#include <QString>
#include <cstdint>

struct TBarCodeScanerParams;

enum TScanerType { stNone = 0, stKeyboard = 1, stCom = 2 };

// "COM-порт", "Клавиатурный" or "Не выбрано".
QString ScanerTypeToStr(int Type);

// One optional prefix or suffix character: -1 unused, 0..255 a code.
struct TCharCodes {
    int Value = -1;
    void SetValue(int V) { Value = (V < -1 || V > 255) ? -1 : V; }
    // Empty: unused; a control-character name ("CR", "STX", "DEL"...): its
    // code; any other text: the code of its first character.
    void SetChar(const QString& Text);
    QString Char() const;     // the readable name
    QString ChrCode() const;  // the character itself
};

// The three prefix and the three suffix characters joined, unused ones left out.
QString ScanPrefix(const TBarCodeScanerParams& P);
QString ScanPostfix(const TBarCodeScanerParams& P);

// One code read: the raw text as it came and the code to deliver.
struct TScanPiece {
    QString Raw;
    QString Code;
    bool operator==(const TScanPiece&) const = default;
};

// Splits the serial buffer into codes by the suffix (or, without one, by the
// next prefix); what is left after the last code is delivered whole. Data
// is emptied. Characters 0 inside suffix- or prefix-framed codes are dropped.
QList<TScanPiece> SplitSerialData(QString& Data, const QString& Prefix, const QString& Postfix);

// True when the serial buffer is to be split now: the timeout has passed
// since the last byte, or it ends with the suffix.
bool SerialDataReady(const QString& Data, const QString& Postfix, int64_t TimeoutMs, int64_t LastDataMs, int64_t NowMs);

// The driver's clean-up of a code before it is handed to a window: prefix and
// suffix off once more, a 12-character code gets a leading zero, the 13th
// character trimmed, leading zeroes trimmed, as the parameters ask.
QString NormalizeScanCode(QString Code, const TBarCodeScanerParams& P);

// The keyboard wedge's buffer. Feed each typed character (Ctrl and the
// character 29 both count as the group separator); the answer says whether the
// key is taken from the window and what to do with the buffer.
class TKbWedge {
public:
    enum TAction { kaPass, kaTaken, kaReplay, kaDeliver };
    TKbWedge(const QString& Prefix, const QString& Postfix, int TimeoutMs, bool ConvertRu2En, bool ConvertCapsLock);
    // Ctrl is true for a left-Ctrl key press (Ch is ignored then).
    TAction Key(QChar Ch, bool Ctrl, int64_t NowMs);
    // The 20 ms timer: kaReplay, kaDeliver or kaPass (nothing to do).
    TAction Tick(int64_t NowMs) const;
    // Takes the buffer to replay as typing; the wedge goes idle.
    QString TakeReplay();
    // Takes the buffer as a delivered code: Raw is the buffer, the returned
    // piece's Code has the prefix and suffix off and the layout and case
    // conversions done (CapsLockOn is the keyboard's state).
    TScanPiece TakeCode(bool CapsLockOn);
    const QString& Buffer() const { return m_data; }

private:
    QString m_data, m_prefix, m_postfix;
    int64_t m_timeout;
    int64_t m_started = 0;
    bool m_ru2en, m_caps;
};

