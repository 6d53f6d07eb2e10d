#pragma once
// QR codes for slips: the text encoded by libzint and drawn as a bitmap file
// image, Scale pixels per module, no margin, two colours (monochrome with the
// default white and black). Scripts reach it through GenerateQRCodeToStream,
// GenerateQRCodeToFile and GenerateQRCodeToBMP; the last draws into a script
// TBitmap, which holds a bitmap file image (no window system needed).
#include "core/Object.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The BMP file image; Encoding 0 lets the encoder choose, else the ECI number.
// Colours are 0x00BBGGRR. Raises the encoder's message when it refuses.
QByteArray QRCodeBitmapFile(const QString& Code, int Scale = 1, int Encoding = 0, uint32_t BColor = 0xFFFFFF,
                            uint32_t FColor = 0x000000);
// The bitmap object of scripts: the bytes of a BMP file and its size.
class TScriptBitmap : public TObject {
public:
    QString ClassName() const override { return QStringLiteral("TBitmap"); }
    // Takes a bitmap file image; raises when it is not one.
    void Assign(const QByteArray& Bmp);
    QByteArray Data;
    int Width = 0, Height = 0, BitCount = 0;
    // The colour (0x00BBGGRR) at a pixel of a 1, 8, 24 or 32-bit image; -1 outside.
    int64_t Pixel(int X, int Y) const;
};
void RegisterQRCodeScriptModule();
