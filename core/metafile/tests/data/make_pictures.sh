#!/bin/sh
# How the test pictures were made (LibreOffice Draw, headless): picture.svg
# converted to picture.wmf and picture.emf, and picture.wmf drawn by
# LibreOffice on an A4 page at three times 96 dpi, from which the picture's
# box (212.3 x 136.7 px at 96 dpi, centred on the page) is cut: picture_lo.png.
set -e
cd "$(dirname "$0")"
profile="-env:UserInstallation=file://$(mktemp -d)"
soffice --headless "$profile" --convert-to wmf picture.svg
soffice --headless "$profile" --convert-to emf picture.svg
out=$(mktemp -d)
soffice --headless "$profile" --convert-to 'png:draw_png_Export:{"PixelWidth":{"type":"long","value":"2382"},"PixelHeight":{"type":"long","value":"3369"}}' --outdir "$out" picture.wmf
convert "$out/picture.png" -crop 637x410+872+1479 +repage -background white -flatten -define png:color-type=2 picture_lo.png
