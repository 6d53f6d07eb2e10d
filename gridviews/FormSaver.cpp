/*
 * Keeps a window's position, size and state in an ini file and puts them back. A saver filters its
 * form's events: the first Show restores, and a later Close or Hide saves unless that showing has
 * been saved already. The saver and the two free functions share one path: PlacementTarget picks
 * the widget, CurrentPlacement and WritePlacement store it, and ApplyPlacement reads it back. The
 * section is named after the form itself, even when the stored geometry is that of its MDI frame.
 */
#include "gridviews/FormSaver.h"
#include "core/DataFolder.h"
#include "core/IniFile.h"
#include "core/gui/MainArea.h"
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

namespace {
// An empty name means the default file is in use; the returned reference serves both for reading
// and for setting.
QString& FormsFileOverride() {
    static QString name;
    return name;
}

struct TPlacement {
    QRect Rect;
    int State = 0;  // 0 normal, 1 minimized, 2 maximized
};

QWidget* PlacementTarget(QWidget* Form, bool CheckMDI) {
    if (CheckMDI)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(Form->parentWidget())) return sub;
    return Form;
}

TPlacement CurrentPlacement(QWidget* W) {
    TPlacement p;
    p.State = W->isMaximized() ? 2 : W->isMinimized() ? 1 : 0;
    // A maximized or minimized top-level window stores the rectangle it returns to, not the one it
    // fills now.
    QRect r = W->isWindow() && p.State != 0 ? W->normalGeometry() : W->geometry();
    if (!r.isValid()) r = W->geometry();
    // pos() includes the window frame and geometry() does not; a normal top-level window stores
    // the frame's corner because PlaceWindow takes that point back.
    if (W->isWindow()) r.moveTopLeft(W->isWindow() && p.State == 0 ? W->pos() : r.topLeft());
    p.Rect = r;
    return p;
}

void WritePlacement(TCustomIniFile& Ini, const QString& Section, const TPlacement& p) {
    Ini.WriteInteger(Section, QStringLiteral("Left"), p.Rect.left());
    Ini.WriteInteger(Section, QStringLiteral("Top"), p.Rect.top());
    Ini.WriteInteger(Section, QStringLiteral("Width"), p.Rect.width());
    Ini.WriteInteger(Section, QStringLiteral("Height"), p.Rect.height());
    Ini.WriteInteger(Section, QStringLiteral("State"), p.State);
    Ini.UpdateFile();
}

// A window of its own goes where it was, its frame's top-left corner at the
// saved point, wholly on a screen.
void PlaceWindow(QWidget* W, const QPoint& FramePos) {
    // size() leaves the frame out, so the margins are added before the screen check and taken off
    // again for resize. With margins of 8 left, right and bottom and 31 on top, 400x300 is checked
    // as 416x339.
    const QMargins m = WindowFrameMargins(W);
    const QSize min = W->minimumSizeHint().expandedTo(W->minimumSize()).grownBy(m);
    const QRect r = OnScreenFrame(QRect(FramePos, W->size().grownBy(m)), min);
    if (r.size() != W->size().grownBy(m)) W->resize(r.size().shrunkBy(m));
    MoveWindowFrame(W, r.topLeft());
}

void ApplyPlacement(QWidget* W, TCustomIniFile& Ini, const QString& Section, bool PosOnly, bool WithState,
                    const QSize& DefaultSize) {
    // Left stands for the whole entry: without it position and state stay as they are.
    if (!Ini.ValueExists(Section, QStringLiteral("Left"))) {
        if (DefaultSize.isValid()) W->resize(DefaultSize);
        return;
    }
    int l = Ini.ReadInteger(Section, QStringLiteral("Left"), W->x());
    int t = Ini.ReadInteger(Section, QStringLiteral("Top"), W->y());
    int w = Ini.ReadInteger(Section, QStringLiteral("Width"), W->width());
    int h = Ini.ReadInteger(Section, QStringLiteral("Height"), W->height());
    int state = Ini.ReadInteger(Section, QStringLiteral("State"), 0);
    QRect r(l, t, w > 0 ? w : W->width(), h > 0 ? h : W->height());
    // The size has to be set before PlaceWindow, which works from the widget's current size.
    if (!PosOnly) W->resize(r.size());
    if (W->isWindow())
        PlaceWindow(W, r.topLeft());
    else
        W->move(r.topLeft());
    // The state goes last, so the rectangle set above is the one the window returns to from
    // maximized.
    if (WithState) {
        if (state == 2) W->setWindowState(W->windowState() | Qt::WindowMaximized);
        else if (state == 1) W->setWindowState(W->windowState() | Qt::WindowMinimized);
    }
}
}  // namespace

QString FormsIniFileName() {
    if (!FormsFileOverride().isEmpty()) return FormsFileOverride();
    return GetAppDataFolder() + QFileInfo(AppFileName()).completeBaseName() + QStringLiteral(".Forms.ini");
}

void SetFormsIniFileName(const QString& FileName) { FormsFileOverride() = FileName; }

QString FormPlacementSection(const QWidget* Form) {
    QString cls = QString::fromLatin1(Form->metaObject()->className());
    if (cls.startsWith(QLatin1Char('Q')) && !Form->objectName().isEmpty()) cls = Form->objectName();
    return cls;
}

void RestoreFormPlacement(QWidget* Form) {
    if (!Form) return;
    TIniFile ini(FormsIniFileName());
    ApplyPlacement(PlacementTarget(Form, true), ini, FormPlacementSection(Form), false, true, QSize());
}

void SaveFormPlacement(QWidget* Form) {
    if (!Form) return;
    TIniFile ini(FormsIniFileName());
    WritePlacement(ini, FormPlacementSection(Form), CurrentPlacement(PlacementTarget(Form, true)));
}

// ---------------------------------------------------------------- TznFormSaver

TznFormSaver::TznFormSaver(QWidget* Form) : QObject(Form), m_form(Form) {
    if (Form) {
        m_section = FormPlacementSection(Form);
        // The size before any restore, used when DefaultSize is on and no placement is stored.
        m_designedSize = Form->size();
        Form->installEventFilter(this);
    }
}

TznFormSaver::~TznFormSaver() = default;

QWidget* TznFormSaver::Target() const { return m_form ? PlacementTarget(m_form, CheckMDI) : nullptr; }

void TznFormSaver::RestorePlacement(TCustomIniFile& Ini) {
    QWidget* t = Target();
    if (!t || !Enabled) return;
    // A position-only restore leaves out the state too, whatever RestoreWindowState says.
    ApplyPlacement(t, Ini, m_section, RestorePosOnly, RestoreWindowState && !RestorePosOnly,
                   DefaultSize ? m_designedSize : QSize());
}

void TznFormSaver::SavePlacement(TCustomIniFile& Ini) {
    QWidget* t = Target();
    if (!t || !Enabled) return;
    WritePlacement(Ini, m_section, CurrentPlacement(t));
    // Stops the Hide that follows a Close from writing the placement a second time.
    m_savedSinceShow = true;
}

void TznFormSaver::RestorePlacement() {
    TIniFile ini(FormsIniFileName());
    RestorePlacement(ini);
}

void TznFormSaver::SavePlacement() {
    TIniFile ini(FormsIniFileName());
    SavePlacement(ini);
}

bool TznFormSaver::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == m_form) {
        switch (Event->type()) {
        case QEvent::Show:
            if (!m_shown) {
                m_shown = true;
                m_section = FormPlacementSection(m_form);  // the final class is known by now
                if (Restore) RestorePlacement();
            }
            m_savedSinceShow = false;
            break;
        case QEvent::Close:
            // A window that was never shown leaves the stored entry alone.
            if (m_shown && !m_savedSinceShow) SavePlacement();
            break;
        case QEvent::Hide:
            // Also reached when the window is destroyed while shown, while it
            // still knows its geometry.
            if (m_shown && !m_savedSinceShow) SavePlacement();
            break;
        default: break;
        }
    }
    return false;  // the window's own handlers run as well
}
