#pragma once
// Loading pictures from files, streams, zip resources of the program and
// blob fields, with the picture kind chosen by extension or by the stream's
// first bytes; and the icon of a file type for list views.
#include "core/Exceptions.h"
#include "core/Zip.h"

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

class QIODevice;
class TField;

// The kinds of picture ("graphic classes").
enum class TGraphicClass { None, Metafile, Icon, Bitmap, JPEG, GIF, TIFF, PNG };

// A damaged picture (raised by the graphic kinds, passed to the caller).
ORV_DECLARE_EXCEPTION(EInvalidGraphic, Exception, "Повреждённая картинка")

// A loaded picture. Raster kinds hold the image; a metafile keeps its bytes,
// its natural size and, as the image, the picture drawn (core/metafile/Metafile.h).
class TPicture {
public:
    TGraphicClass GraphicClass = TGraphicClass::None;
    QImage Image;
    QByteArray MetafileData;
    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    QSize Size() const { return FSize; }
    bool IsEmpty() const { return GraphicClass == TGraphicClass::None; }
    void Clear();
    // Loads Data as a picture of kind Class; raises EInvalidGraphic when damaged.
    void LoadGraphic(TGraphicClass Class, const QByteArray& Data);

private:
    QSize FSize;
};

// "JPG", ".jpg" or a file name with one point: the part after the first point, upper-cased.
TGraphicClass GraphicClassByExt(const QString& Ext);
// Tests the first bytes; the stream's position is restored.
TGraphicClass GraphicClassBySignature(QIODevice& Stream);
TGraphicClass GraphicClassBySignature(const QByteArray& Data);

// Kind by Ext when given and known, else by signature; none raises
// "Неизвестный формат картинки: " + Ext. Reads the stream from position 0.
void LoadPictureFromStream(TPicture& Picture, QIODevice& Stream, const QString& Ext = QString());
void LoadPictureFromStream(TPicture& Picture, const QByteArray& Data, const QString& Ext = QString());
// Standard: the kind by extension, else by content; otherwise the kind by
// extension only. Unknown: "Неизвестный формат картинки: " + FileName.
void LoadPictureFromFile(TPicture& Picture, const QString& FileName, bool Standard);
// The resource ResName of the program (Qt resource ":/" + ResName) is a zip;
// its item EntryName is loaded by signature.
void LoadPictureFromZipResource(TPicture& Picture, const QString& ResName, const QString& EntryName);
// A picture kept in a blob field, stored as is, zipped (the first item) or
// as a zlib stream; via a temporary file when ViaTempFile.
void LoadImageFromField(TPicture& Picture, TField* Field, const QString& Ext, TPackType Packing, bool ViaTempFile);

// Index in Images of the icon of FileName's type; Cache maps the upper-cased
// extension to its index, so each extension asks the desktop once per cache.
int GetFileIconIndex(const QString& FileName, QList<QIcon>& Images, QHash<QString, int>& Cache, bool Large);
