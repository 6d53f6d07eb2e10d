/*
 * Keeps one process-wide list of settings pages in registration order, with each path brought to a
 * common spelling on the way in.
 */
#include "settings/gui/SettingsFrames.h"

#include <QVBoxLayout>

namespace {
std::vector<TParamsFramesRec>& Registry() {
    static std::vector<TParamsFramesRec> r;
    return r;
}
}  // namespace

TEmptyFrame::TEmptyFrame(QWidget* AOwner) : TParamsFrame(AOwner) {
    setObjectName(QStringLiteral("TEmptyFrame"));
    setFrameShape(QFrame::NoFrame);
}

QString NormalizeSettingsPath(const QString& Path) {
    QString s = Path;
    // One pass takes a single blank after each colon, so two are needed: two blanks become one,
    // then none. The last step puts one back.
    s.replace(QStringLiteral(": "), QStringLiteral(":"));
    s.replace(QStringLiteral(": "), QStringLiteral(":"));
    s.replace(QStringLiteral(":"), QStringLiteral(": "));
    return s;
}

void RegisterSettingsFrame(const QString& ClassName, TParamsFrameClass FrameClass, const QString& Path) {
    Registry().push_back({ClassName, std::move(FrameClass), NormalizeSettingsPath(Path)});
}

const std::vector<TParamsFramesRec>& ParamsFrames() { return Registry(); }

void ClearParamsFrames() { Registry().clear(); }
