#pragma once
// Window placement kept between sessions in the forms file (the program's
// name + ".Forms.ini" in the data folder): a section per window class with
// Left, Top, Width, Height and State (0 normal, 1 minimized, 2 maximized).
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;
class TCustomIniFile;

QString FormsIniFileName();
void SetFormsIniFileName(const QString& FileName);  // tests and tools; "" goes back to the default

// The section a window's placement is kept under: its class name (a plain
// Qt window uses its object name).
QString FormPlacementSection(const QWidget* Form);
// Restores / saves a window's placement (an MDI child's frame when it has one).
void RestoreFormPlacement(QWidget* Form);
void SaveFormPlacement(QWidget* Form);

// Attached to a window: restores the placement at the first show and saves
// it when the window closes or is destroyed; the window's own handlers of
// those events still run.
class TznFormSaver : public QObject {
    Q_OBJECT
public:
    explicit TznFormSaver(QWidget* Form);
    ~TznFormSaver() override;
    QWidget* Form() const { return m_form; }

    bool Enabled = true;
    bool Restore = true;             // restore at the first show
    bool RestorePosOnly = false;     // position only; the size stays as designed
    bool RestoreWindowState = true;  // minimized / maximized too
    bool CheckMDI = true;            // an MDI child keeps its frame's placement
    bool DefaultSize = false;        // the designed size until a size has been saved

    void RestorePlacement();
    void SavePlacement();
    void RestorePlacement(TCustomIniFile& Ini);
    void SavePlacement(TCustomIniFile& Ini);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* Target() const;  // the MDI frame or the window itself
    QPointer<QWidget> m_form;
    QString m_section;
    QSize m_designedSize;
    bool m_shown = false;
    bool m_savedSinceShow = false;
};
