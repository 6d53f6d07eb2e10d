/*
 * Turns the controls of a report's dialog page into a live Qt dialog and hands the report engine
 * the callbacks that show it and two save dialogs. The page's control objects hold the state: a
 * widget's signal writes the user's input into its control, then Fire runs the script's handler
 * and refresh copies all controls back to their widgets, since a script may have changed any of
 * them. A flag held during that copy keeps the widgets' own signals from writing back or running
 * handlers again. A non-zero modal result on the page closes the dialog. The callbacks must be
 * registered before the engine needs a dialog.
 */
#include "reports/gui/FR3ReportForms.h"

#include "reports/gui/RepoManagerForms.h"
#include "core/DateTime.h"
#include "reports/manager/FR3Manager.h"
#include "reports/manager/FR3Script.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <cmath>
#include <map>

// ---- dialog pages

TFR3DialogForm::TFR3DialogForm(TFR3Control& Page, std::function<bool(TFR3Control&, const QString&)> FireProc, QWidget* Parent)
    : QDialog(Parent), m_page(Page), m_fire(std::move(FireProc))
{
    setObjectName(Page.Name);
    setWindowTitle(Page.Caption.isEmpty() ? Page.Name : Page.Caption);
    const QString cw = Page.Props.value(QStringLiteral("ClientWidth")), ch = Page.Props.value(QStringLiteral("ClientHeight"));
    // An explicit client size wins; otherwise the page's own size is used, but at least 200 by
    // 100, so a page with Width 150 opens 200 wide.
    resize(cw.isEmpty() ? std::max(200, Page.Width) : cw.toInt(), ch.isEmpty() ? std::max(100, Page.Height) : ch.toInt());
    // Containers built so far, by name. A control finds its container only if that one comes
    // earlier in Page.Controls; otherwise it is placed on the dialog itself.
    std::map<QString, QWidget*> parents;
    for (TFR3Control* cp : Page.Controls) {
        // The lambdas below keep this reference for the life of the form, so the page's controls
        // must outlive it and must not be freed or replaced meanwhile.
        TFR3Control& c = *cp;
        QWidget* parent = this;
        if (auto it = parents.find(c.Parent); it != parents.end()) parent = it->second;
        QWidget* w = nullptr;
        const QString& k = c.Class;
        if (k == u"TfrxLabelControl") {
            auto* l = new QLabel(c.Caption, parent);
            m_refresh.push_back([l, &c] { l->setText(c.Caption); });
            w = l;
        } else if (k == u"TfrxEditControl" || k == u"TfrxJvComboEditControl" || k == u"TfrxJvValidateEditControl" || k == u"TfrxMaskEditControl") {
            auto* e = new QLineEdit(c.Text, parent);
            e->setReadOnly(c.Props.value(QStringLiteral("ReadOnly")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
            // "#0" is the Delphi notation for the zero character, which means no masking, so it
            // counts like an empty value.
            if (!c.Props.value(QStringLiteral("PasswordChar")).isEmpty() && c.Props.value(QStringLiteral("PasswordChar")) != u"#0")
                e->setEchoMode(QLineEdit::Password);
            if (const int m = c.Props.value(QStringLiteral("MaxLength")).toInt(); m > 0) e->setMaxLength(m);
            if (k == u"TfrxJvValidateEditControl") {
                // A number within the limits the template sets.
                auto* v = new QDoubleValidator(e);
                // The C locale makes the point the decimal sign whatever the system's settings
                // are, in line with the conversions here that turn a comma into a point.
                v->setLocale(QLocale::c());
                v->setNotation(QDoubleValidator::StandardNotation);
                const auto on = [&c](const char* K) { return c.Props.value(QLatin1String(K)).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0; };
                if (on("HadMinValue")) v->setBottom(c.Props.value(QStringLiteral("MinValue")).replace(u',', u'.').toDouble());
                if (on("HasMaxValue")) v->setTop(c.Props.value(QStringLiteral("MaxValue")).replace(u',', u'.').toDouble());
                if (c.Props.contains(QStringLiteral("DecimalPlaces"))) v->setDecimals(c.Props.value(QStringLiteral("DecimalPlaces")).toInt());
                e->setValidator(v);
                if (e->text().isEmpty() && !c.Value.IsEmpty()) e->setText(c.Value.ToString());
            }
            // The button is left out only on an explicit False; a missing ShowButton property
            // still gives one.
            if (k == u"TfrxJvComboEditControl" &&
                c.Props.value(QStringLiteral("ShowButton")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0) {
                QAction* b = e->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
                b->setObjectName(c.Name + QStringLiteral("_Button"));
                b->setToolTip(c.Props.value(QStringLiteral("ButtonHint")));
                connect(b, &QAction::triggered, this, [this, &c] { Fire(c, QStringLiteral("OnButtonClick")); });
            }
            connect(e, &QLineEdit::textChanged, this, [this, &c, k](const QString& T) {
                if (m_refreshing) return;
                c.Text = T;
                // The numeric value follows the text at each change: "2,5" becomes 2.5, and text
                // that is no number, the empty one included, gives 0.
                if (k == u"TfrxJvValidateEditControl") c.Value = Variant(QString(T).replace(u',', u'.').toDouble());
                Fire(c, QStringLiteral("OnChange"));
            });
            // Qt sends editingFinished on Enter as well as on loss of focus, so OnExit can run
            // while the cursor is still in the field.
            connect(e, &QLineEdit::editingFinished, this, [this, &c] { Fire(c, QStringLiteral("OnExit")); });
            m_refresh.push_back([e, &c] {
                // Setting the text moves the cursor to the end, so it is skipped when nothing
                // differs; otherwise each typed character would throw the cursor there through
                // Fire's refresh.
                if (e->text() != c.Text) e->setText(c.Text);
            });
            w = e;
        } else if (k == u"TfrxMemoControl") {
            auto* m = new QPlainTextEdit(c.Text, parent);
            connect(m, &QPlainTextEdit::textChanged, this, [this, m, &c] {
                if (m_refreshing) return;
                c.Text = m->toPlainText();
                Fire(c, QStringLiteral("OnChange"));
            });
            m_refresh.push_back([m, &c] {
                // Replacing the text also drops the cursor position and the undo history, hence
                // the comparison.
                if (m->toPlainText() != c.Text) m->setPlainText(c.Text);
            });
            w = m;
        } else if (k == u"TfrxButtonControl" || k == u"TfrxBitBtnControl" || k == u"TfrxSpeedButtonControl") {
            auto* b = new QPushButton(QString(c.Caption).remove(u'&'), parent);
            // Push buttons in a QDialog are auto-default, so Enter could press whichever has the
            // focus or comes first; only the one marked Default shall react that way.
            b->setAutoDefault(false);
            if (c.Props.value(QStringLiteral("Default")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) b->setDefault(true);
            // As a button does: the page takes the button's modal result
            // first, so its OnClick may keep the page open (mrNone).
            connect(b, &QPushButton::clicked, this, [this, &c] {
                m_page.ModalResult = c.ModalResult;
                Fire(c, QStringLiteral("OnClick"));
            });
            m_refresh.push_back([b, &c] { b->setText(QString(c.Caption).remove(u'&')); });
            w = b;
        } else if (k == u"TfrxCheckBoxControl" || k == u"TfrxRadioButtonControl") {
            QAbstractButton* b = k == u"TfrxCheckBoxControl" ? static_cast<QAbstractButton*>(new QCheckBox(c.Caption, parent))
                                                             : static_cast<QAbstractButton*>(new QRadioButton(c.Caption, parent));
            // Set before the signal is connected, so building the form runs no OnClick.
            b->setChecked(c.Checked);
            connect(b, &QAbstractButton::toggled, this, [this, &c](bool On) {
                if (m_refreshing) return;
                c.Checked = On;
                // Choosing a radio button toggles two of them, the old one off and the new one on.
                // Both store their state, but only the one switched on fires, so one choice gives
                // one OnClick; a check box fires both ways.
                if (On || c.Class == u"TfrxCheckBoxControl") Fire(c, QStringLiteral("OnClick"));
            });
            m_refresh.push_back([b, &c] { b->setChecked(c.Checked); });
            w = b;
        } else if (k == u"TfrxListBoxControl") {
            auto* l = new QListWidget(parent);
            l->addItems(c.Items.ToStringList());
            l->setCurrentRow(c.ItemIndex);
            connect(l, &QListWidget::currentRowChanged, this, [this, &c](int Row) {
                if (m_refreshing) return;
                c.ItemIndex = Row;
                Fire(c, QStringLiteral("OnClick"));
            });
            connect(l, &QListWidget::itemDoubleClicked, this, [this, &c] { Fire(c, QStringLiteral("OnDblClick")); });
            m_refresh.push_back([l, &c] {
                if (l->count() != c.Items.Count()) {
                    l->clear();
                    l->addItems(c.Items.ToStringList());
                }
                // Clearing and refilling the list moves its current row, but the guarded handler
                // leaves ItemIndex alone, so the control's row can still be restored here.
                l->setCurrentRow(c.ItemIndex);
            });
            w = l;
        } else if (k == u"TfrxComboBoxControl" || k == u"TfrxDBLookupComboBox") {
            // A lookup combo box chooses among its dataset's values only.
            auto* b = new QComboBox(parent);
            // Free typing needs the plain combo class and the style csDropDown, which is also
            // assumed when the property is missing.
            b->setEditable(k == u"TfrxComboBoxControl" && c.Props.value(QStringLiteral("Style"), QStringLiteral("csDropDown")) == u"csDropDown");
            b->addItems(c.Items.ToStringList());
            // Filling an empty combo box makes Qt select the first item, so the index must be set
            // after the items; -1 takes the selection away again.
            b->setCurrentIndex(c.ItemIndex);
            if (b->isEditable() && c.ItemIndex < 0) b->setEditText(c.Text);
            connect(b, &QComboBox::currentIndexChanged, this, [this, b, &c](int I) {
                if (m_refreshing) return;
                c.ItemIndex = I;
                c.Text = b->currentText();
                Fire(c, QStringLiteral("OnChange"));
            });
            if (b->isEditable())
                connect(b, &QComboBox::editTextChanged, this, [this, b, &c](const QString& T) {
                    if (m_refreshing) return;
                    c.Text = T;
                    // Typed text that matches no item gives -1, and the refresh below then
                    // restores the text from the control instead of from an item.
                    c.ItemIndex = b->findText(T);
                });
            m_refresh.push_back([b, &c] {
                if (b->count() != c.Items.Count()) {
                    b->clear();
                    b->addItems(c.Items.ToStringList());
                }
                b->setCurrentIndex(c.ItemIndex);
                if (b->isEditable() && c.ItemIndex < 0) b->setEditText(c.Text);
            });
            w = b;
        } else if (k == u"TfrxDateEditControl") {
            auto* d = new QDateEdit(DateTimeToQDate(c.Date), parent);
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            connect(d, &QDateEdit::dateChanged, this, [this, &c](const QDate& D) {
                if (m_refreshing) return;
                // The date edit knows only the day, so the time of day is carried over from the
                // old value: with 45000.75 stored, picking day 45001 gives 45001.75.
                c.Date = QDateToDateTime(D) + (c.Date - std::floor(c.Date));
                Fire(c, QStringLiteral("OnChange"));
            });
            m_refresh.push_back([d, &c] { d->setDate(DateTimeToQDate(c.Date)); });
            w = d;
        } else if (k == u"TfrxGroupBoxControl") {
            auto* g = new QGroupBox(c.Caption, parent);
            m_refresh.push_back([g, &c] { g->setTitle(c.Caption); });
            w = g;
            parents[c.Name] = g;
        } else {
            // Any class not handled above becomes a framed panel. It is entered as a possible
            // parent too, so controls lying on it keep their relative positions.
            auto* f = new QFrame(parent);
            f->setFrameShape(QFrame::StyledPanel);
            w = f;
            parents[c.Name] = f;
        }
        w->setObjectName(c.Name);
        // Positions are relative to the parent widget chosen above. A width or height below 10 is
        // raised to 10, so a control of zero size can still be seen.
        w->setGeometry(c.Left, c.Top, std::max(c.Width, 10), std::max(c.Height, 10));
        w->setToolTip(c.Hint);
        // Added for each control after its class's own step, so visibility and enabling also
        // follow what the script sets.
        m_refresh.push_back([w, &c] {
            w->setVisible(c.Visible);
            w->setEnabled(c.Enabled);
        });
    }
    if (!Page.LeftOut.isEmpty()) {
        // The controls the window does not show are named at its foot.
        auto* note = new QLabel(QStringLiteral("Не показано: ") + Page.LeftOut.join(QStringLiteral(", ")), this);
        note->setObjectName(QStringLiteral("LeftOut"));
        note->setStyleSheet(QStringLiteral("color: #a00000"));
        note->setWordWrap(true);
        // The height depends on how the text wraps at this width. With a page 300 high and a note
        // of 16, the window grows to 324 and the note starts at 304, leaving 4 pixels above and
        // below.
        const int h = note->heightForWidth(width() - 16);
        resize(width(), height() + h + 8);
        note->setGeometry(8, height() - h - 4, width() - 16, h);
    }
    // Applies Visible and Enabled for the first time, with the handlers held off by the flag.
    refresh();
}

// Finds a control's widget by its object name, also inside nested containers; nullptr when there
// is none.
QWidget* TFR3DialogForm::Widget(const QString& ControlName) const { return findChild<QWidget*>(ControlName); }

void TFR3DialogForm::refresh()
{
    m_refreshing = true;
    for (const auto& r : m_refresh) r();
    m_refreshing = false;
}

bool TFR3DialogForm::Fire(TFR3Control& Sender, const QString& Event)
{
    // A signal caused by refresh itself counts as handled, so a script's change to a control does
    // not start further handlers or an endless loop.
    if (m_refreshing) return true;
    // A control without a handler for the event counts as success, and the modal result is still
    // looked at below; that is how a plain button with a result closes the page.
    const bool ok = Sender.Event(Event).isEmpty() || m_fire(Sender, Event);
    refresh();
    if (!ok) {
        // A failed handler ends the dialog with 2, the same result as a cancel, whatever modal
        // result the page holds.
        done(2);
        return false;
    }
    if (m_page.ModalResult) done(m_page.ModalResult);
    return true;
}

// The callbacks capture nothing, so they stay valid after this function returns.
void RegisterFR3ReportForms()
{
    SetFR3DialogRunner([](TFR3Control& Page, const std::function<bool(TFR3Control&, const QString&)>& Fire) {
        TFR3DialogForm form(Page, Fire, QApplication::activeWindow());
        if (!form.Fire(Page, QStringLiteral("OnShow"))) return 2;
        // OnShow may already have set a result. As exec would open the dialog regardless of an
        // earlier done, the result is returned here without showing it.
        if (Page.ModalResult) return Page.ModalResult;
        const int r = form.exec();
        // Closed by the window's frame or Esc: cancelled.
        return r == QDialog::Rejected ? 2 : r;
    });
    SetFR3ExportDialog([](const QString& Title, const QString& Filter, int& FilterIndex) {
        // "Caption|*.ext|..." becomes Qt's "Caption (*.ext);;..." list.
        const QStringList parts = Filter.split(u'|');
        QStringList filters;
        // Captions and masks come in pairs, and a last part without a partner is dropped. Qt
        // separates masks by spaces, so "Pictures|*.bmp;*.jpg" becomes "Pictures (*.bmp *.jpg)".
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
        QString selected = filters.value(0);
        const QString name =
            QFileDialog::getSaveFileName(QApplication::activeWindow(), Title, QString(), filters.join(QStringLiteral(";;")), &selected);
        // Zero-based position of the chosen filter, 0 when it is not in the list. It is written
        // after a cancel too, which shows only in the empty name returned.
        FilterIndex = std::max(0, int(filters.indexOf(selected)));
        return name;
    });
    SetFR3SaveNameDialog([](QString& Name) {
        TSaveDialogForm d(QApplication::activeWindow());
        d.EditName->setText(Name);
        d.CheckUseCompression->setVisible(false);
        QApplication::processEvents();
        const bool ok = d.exec() == QDialog::Accepted;
        // The typed name is handed back even after a cancel, so the caller must go by the returned
        // flag.
        Name = d.EditName->text();
        return ok;
    });
}
