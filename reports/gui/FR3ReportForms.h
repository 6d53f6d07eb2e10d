#pragma once
// The dialogs of FastReport variants: the export file, the name of a new
// report ("Сохранение отчета") and the template's own dialog pages.
#include <QDialog>
#include <functional>
#include <vector>

class TFR3Control;

// A dialog page of a template as a modal window: each control at its place,
// the values the user types kept in the page's controls, their events run
// through Fire; a button with a modal result closes the window with it.
class TFR3DialogForm : public QDialog {
    Q_OBJECT
public:
    TFR3DialogForm(TFR3Control& Page, std::function<bool(TFR3Control&, const QString&)> Fire, QWidget* Parent = nullptr);
    // The widget of a control (its object name is the control's name).
    QWidget* Widget(const QString& ControlName) const;
    // Runs a control's event; false when the script failed (the window closes).
    bool Fire(TFR3Control& Sender, const QString& Event);

private:
    void refresh();
    TFR3Control& m_page;
    std::function<bool(TFR3Control&, const QString&)> m_fire;
    std::vector<std::function<void()>> m_refresh;
    bool m_refreshing = false;
};

void RegisterFR3ReportForms();
