#pragma once
// QR codes for slips: the text encoded by libzint and drawn as a bitmap file
// image, Scale pixels per module, no margin, two colours (monochrome with the
// default white and black). Scripts reach it through GenerateQRCodeToStream
// and GenerateQRCodeToFile.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The BMP file image; Encoding 0 lets the encoder choose, else the ECI number.
// Colours are 0x00BBGGRR. Raises the encoder's message when it refuses.
QByteArray QRCodeBitmapFile(const QString& Code, int Scale = 1, int Encoding = 0, uint32_t BColor = 0xFFFFFF,
                            uint32_t FColor = 0x000000);
void RegisterQRCodeScriptModule();
