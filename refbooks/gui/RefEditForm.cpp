/*
 * Builds edit windows from lists of field definitions and runs the modal insert, update and select
 * dialogs of the directory elements. TRefEditForm makes one control per definition and keeps
 * FControls parallel to FFields; GetValues and SetValues walk both by index to move values between
 * an element and the controls. The dialog functions create a registered window by class name, let
 * the element fill it, and run it in EditLoop until the save succeeds or the user gives up.
 * InstallRefElementUi hands these functions to the element layer, which reaches the user interface
 * through them.
 */
#include "refbooks/gui/RefEditForm.h"

#include "core/ComponentUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/gui/DesktopAlert.h"
#include "core/gui/MessageForms.h"
#include "core/gui/PartnerForms.h"
#include "core/gui/ShellUtils.h"
#include "gridviews/FormSaver.h"
#include "refbooks/gui/ComboEdit.h"
#include "settings/Rights.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QMap>
#include <QVBoxLayout>
#include <memory>

namespace {
QString AsText(const Variant& v) { return TznRefElement::AsStringOf(v); }
}  // namespace

TRefEditForm::TRefEditForm(QWidget* Parent, const QString& ClassName, const QString& Caption, const QString& Table,
                           const QList<TRefFieldDef>& Fields)
    : QDialog(Parent), FFields(Fields) {
    setObjectName(ClassName);
    setWindowTitle(Caption);
    TableFieldARR cols;
    // The column descriptions serve only to limit input lengths. When they cannot be read the list
    // stays empty and the window opens without limits.
    try {
        if (IDMInterface* dm = GetDMInterface()) cols = dm->GetFields(Table);
    } catch (const Exception&) {
    }
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    QTabWidget* pages = nullptr;
    QMap<QString, QFormLayout*> pageForms;
    // Gives the layout for a field's page: the top form for an empty page name, else a tab made on
    // first use. A field list without page names therefore gets no tab widget at all, and tabs
    // appear in the order their names first occur.
    auto formOf = [&](const QString& page) -> QFormLayout* {
        if (page.isEmpty()) return form;
        if (!pages) {
            pages = new QTabWidget(this);
            pages->setObjectName(QStringLiteral("PageControl"));
            top->addWidget(pages);
        }
        if (!pageForms.contains(page)) {
            auto* w = new QWidget(pages);
            pageForms[page] = new QFormLayout(w);
            pages->addTab(w, page);
        }
        return pageForms[page];
    };
    for (const TRefFieldDef& f : FFields) {
        QWidget* w = nullptr;
        int len = 0;
        for (const TableFieldREC& c : cols)
            if (c.FieldName.compare(f.Column, Qt::CaseInsensitive) == 0) len = c.CharacterLength;
        // The control class chosen here for each kind is what GetValues and SetValues static_cast
        // to. A new kind, or another control for an old one, must be changed in all three switches
        // together.
        switch (f.Kind) {
        case rfText:
        case rfDigits:
        case rfFloat:
        case rfID: {
            auto* e = new QLineEdit(this);
            // An ID field gets no length limit, whatever the column's description says.
            if (len > 0 && f.Kind != rfID) e->setMaxLength(len);
            // The pattern also matches an empty string, so the field can be cleared; signs, spaces
            // and separators cannot be typed.
            if (f.Kind == rfDigits || f.Kind == rfID)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
            e->setReadOnly(f.ReadOnly);
            w = e;
            break;
        }
        case rfMemo: {
            auto* e = new QPlainTextEdit(this);
            e->setMaximumHeight(80);
            w = e;
            break;
        }
        case rfActive:
            w = new QCheckBox(QStringLiteral("Активен"), this);
            break;
        case rfDate: {
            auto* e = new QLineEdit(this);
            e->setInputMask(QStringLiteral("99.99.9999;_"));
            w = e;
            break;
        }
        case rfCheck:
            w = new QCheckBox(f.Caption, this);
            break;
        case rfItems:
        case rfItemsNull: {
            auto* c = new QComboBox(this);
            c->addItems(f.Items);
            w = c;
            break;
        }
        case rfRef: {
            auto* c = new TznComboEdit(this);
            InitComboEdit(c, f.RefClass);
            w = c;
            break;
        }
        case rfConst:
            break;
        }
        // A constant has no control, yet its null is stored too; skipping it would shift the
        // controls that follow against FFields.
        FControls << w;
        if (!w) continue;
        // The name follows the column in upper case, as in "EditNAME" for "Name".
        w->setObjectName(QStringLiteral("Edit") + f.Column.toUpper());
        if (!f.Hint.isEmpty()) w->setToolTip(f.Hint);
        // Check boxes carry their caption themselves, so the label side of their row stays empty.
        if (f.Kind == rfActive || f.Kind == rfCheck) formOf(f.Page)->addRow(QString(), w);
        else formOf(f.Page)->addRow(f.Caption, w);
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("BtnOk"));
    FOk = ok;
    // LookOnly finds the button to switch off by this default flag, among other signs.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
    setMinimumWidth(420);
}

// Gives null for an unknown column and also for a constant one, so callers must test the result.
QWidget* TRefEditForm::Control(const QString& Column) const {
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields[i].Column.compare(Column, Qt::CaseInsensitive) == 0) return FControls[i];
    return nullptr;
}

void TRefEditForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    for (int i = 0; i < FFields.size(); ++i) {
        const TRefFieldDef& f = FFields[i];
        QWidget* w = FControls[i];
        // Detail selects the element's detail record in place of its main one; the controls are
        // filled the same way.
        const Variant v = Detail ? El->GetValueDetail(f.Column) : El->GetValue(f.Column);
        switch (f.Kind) {
        case rfText:
        case rfDigits:
        case rfID:
            static_cast<QLineEdit*>(w)->setText(AsText(v));
            break;
        case rfFloat:
            // An empty value is shown as "0", and SetValues writes it back as the number 0, so a
            // null does not survive a save.
            static_cast<QLineEdit*>(w)->setText(v.IsEmptyOrNull() ? QStringLiteral("0") : znFloatToStr(v.ToDouble()));
            break;
        case rfMemo:
            static_cast<QPlainTextEdit*>(w)->setPlainText(AsText(v));
            break;
        case rfActive:
            // The column holds "disabled" while the box says "active", so the value is inverted: 0
            // checks the box, 1 clears it. SetValues inverts it back.
            static_cast<QCheckBox*>(w)->setChecked(TznRefElement::AsDoubleOf(v) == 0 && AsText(v) != QLatin1String("1"));
            break;
        case rfDate: {
            // The number 0 stands for "no date" here just as null does, and leaves the field
            // blank.
            const double d = v.IsEmptyOrNull() ? 0 : v.ToDouble();
            static_cast<QLineEdit*>(w)->setText(d == 0 ? QString()
                                                       : DateTimeToQDate(d).toString(QStringLiteral("dd.MM.yyyy")));
            break;
        }
        case rfCheck:
            static_cast<QCheckBox*>(w)->setChecked(TznRefElement::AsDoubleOf(v) != 0);
            break;
        case rfItems:
        case rfItemsNull: {
            auto* c = static_cast<QComboBox*>(w);
            try {
                // With rfItemsNull the first item means null, so stored values are shifted by one:
                // 2 selects index 3, and null selects index 0. With rfItems the value is the index
                // itself, and null also shows the first item.
                const int idx = v.IsEmptyOrNull() ? 0 : v.ToInt() + (f.Kind == rfItemsNull ? 1 : 0);
                // A value beyond the list leaves nothing selected, index -1, which differs from
                // the first item.
                c->setCurrentIndex(idx >= 0 && idx < c->count() ? idx : -1);
            } catch (const Exception& e) {
                // A value that cannot be read as a number selects the first item and tells the
                // user, so the remaining fields are still filled.
                c->setCurrentIndex(0);
                CreateHintE(QStringLiteral("Ошибка при инициализации списка\r\n") + e.Message());
            }
            break;
        }
        case rfRef:
            if (TznRefElement* r = GetElement(w)) r->SetID(AsText(v));
            break;
        case rfConst:
            break;
        }
    }
}

void TRefEditForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    auto put = [&](const QString& col, const Variant& v) {
        if (Detail) El->SetValueDetail(col, v);
        else El->SetValue(col, v);
    };
    for (int i = 0; i < FFields.size(); ++i) {
        const TRefFieldDef& f = FFields[i];
        // Fields not marked as saved are shown but never written to the element.
        if (!f.Saved) continue;
        QWidget* w = FControls[i];
        switch (f.Kind) {
        case rfText:
        case rfDigits: {
            const QString t = static_cast<QLineEdit*>(w)->text();
            const bool isName = f.Column.compare(QLatin1String("NAME"), Qt::CaseInsensitive) == 0;
            // A blank NAME is written as the text itself, while other blank columns become null.
            // Trimming only decides whether the text is blank; spaces around real text are kept.
            put(f.Column, isName ? Variant(t) : (t.trimmed().isEmpty() ? Variant::Null() : Variant(t)));
            break;
        }
        case rfID: {
            const QString t = static_cast<QLineEdit*>(w)->text().trimmed();
            put(f.Column, t.isEmpty() ? Variant::Null() : Variant(t));
            break;
        }
        case rfFloat:
            // Text that is not a number is written as 0, the fallback passed here.
            put(f.Column, Variant(StrToFloatProtected(static_cast<QLineEdit*>(w)->text(), 0)));
            break;
        case rfMemo: {
            const QString t = static_cast<QPlainTextEdit*>(w)->toPlainText();
            put(f.Column, t.isEmpty() ? Variant::Null() : Variant(t));
            break;
        }
        case rfActive:
            put(f.Column, Variant(static_cast<QCheckBox*>(w)->isChecked() ? 0 : 1));
            break;
        case rfDate: {
            // An unfilled mask or an impossible date such as 31.02.2024 does not parse, and null
            // is written without a message.
            const QDate d = QDate::fromString(static_cast<QLineEdit*>(w)->text(), QStringLiteral("dd.MM.yyyy"));
            put(f.Column, d.isValid() ? Variant::FromDateTime(QDateToDateTime(d)) : Variant::Null());
            break;
        }
        case rfItems:
            put(f.Column, Variant(static_cast<QComboBox*>(w)->currentIndex()));
            break;
        case rfItemsNull: {
            const int idx = static_cast<QComboBox*>(w)->currentIndex();
            // Undoes the shift of GetValues: index 3 gives 2, while index 0 and "nothing selected"
            // both give null.
            put(f.Column, idx <= 0 ? Variant::Null() : Variant(idx - 1));
            break;
        }
        case rfCheck:
            put(f.Column, Variant(static_cast<QCheckBox*>(w)->isChecked() ? 1 : 0));
            break;
        case rfRef: {
            TznRefElement* r = GetElement(w);
            // An element without an ID means that nothing is chosen, and is written as null rather
            // than 0.
            put(f.Column, r && !r->ID().isEmpty() ? Variant(r->IDInt()) : Variant::Null());
            break;
        }
        case rfConst:
            put(f.Column, f.ConstValue);
            break;
        }
    }
}

void RegisterRefEditForm(const QString& ClassName, const QString& Caption, const QString& Table,
                         const QList<TRefFieldDef>& Fields, bool PositionSaver) {
    // Captures copies of all arguments, since the factory lives on in the registry after this
    // call.
    RegisterProjectForm(ClassName, [=](QObject* owner) -> QObject* {
        QWidget* parent = qobject_cast<QWidget*>(owner);
        auto* f = new TRefEditForm(parent ? parent->window() : nullptr, ClassName, Caption, Table, Fields);
        if (PositionSaver) {
            // Without PositionSaver the form's Saver is not set here, so its position is not
            // restored by this factory.
            f->Saver = new TznFormSaver(f);
            f->Saver->RestorePosOnly = true;
        }
        return f;
    });
}

// ---- the dialogs of the elements

namespace {

// Throws when the class is not registered or its window is not a dialog, so the result is never
// null. The caller must take ownership of it; EditLoop does so.
QDialog* CreateEditForm(TznRefElement* El, const QString& ClassName) {
    const TProjectFormClass* cls = FindProjectFormClass(ClassName);
    if (!cls) throw Exception(QStringLiteral("Функция недоступна в данном проекте."));
    QObject* o = cls->Create(El->parent());
    auto* d = qobject_cast<QDialog*>(o);
    if (!d) {
        delete o;
        throw Exception(QStringLiteral("Окно ") + ClassName + QStringLiteral(" не является диалогом"));
    }
    return d;
}

void Busy(const std::function<void()>& Work) {
    // The cursor is put back by the destructor, so also when Work throws.
    TWaitCursor wait;
    Work();
}

// The modal loop of an edit window: shown until cancelled or Save succeeds;
// errors of Save become an alert and the window is shown again.
bool EditLoop(QDialog* Form, const QString& Heading, const std::function<bool()>& Save) {
    // Takes ownership of the form, which is deleted on each way out, even when an exception of
    // another type passes through.
    std::unique_ptr<QDialog> guard(Form);
    for (;;) {
        if (Form->exec() != QDialog::Accepted) return false;
        try {
            bool ok = false;
            Busy([&] { ok = Save(); });
            // Save answering false also closes the window; only an Exception brings it back. The
            // same form is shown again, so what the user typed is kept.
            return ok;
        } catch (const Exception& e) {
            CreateHintE(e.Message(), Heading);
        }
    }
}

// A card that would write the directory (or, Open, be opened at all) for a
// user without its right says so, in the directory's words or naming the
// right, and answers true.
bool RefuseCard(TznRefElement* El, bool Open = false) {
    // Open asks only for the right to look at the card; the right to write is a separate question.
    if (Open ? El->MayOpenCard() : El->MayWrite()) return false;
    ShowRefusal(Open ? El->RefusedCardText() : El->RefusedWriteText(), AccessRightCaptionPath(El->EditRightKey()));
    return true;
}

// A card opened to be looked at: its "Принять" (the default button and the
// accepting buttons of its button box) is off.
void LookOnly(QDialog* Form) {
    // The default button is looked for in the whole form, which covers windows that do not use a
    // button box. Input fields stay enabled; only accepting is blocked.
    for (QPushButton* b : Form->findChildren<QPushButton*>())
        if (b->isDefault()) b->setEnabled(false);
    for (QDialogButtonBox* box : Form->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole || box->buttonRole(b) == QDialogButtonBox::YesRole)
                b->setEnabled(false);
}

bool InsertDialogImpl(TznRefElement* El) {
    const QString cls = El->GetEditFormClass();
    if (cls.isEmpty() || RefuseCard(El)) return false;
    QDialog* f = CreateEditForm(El, cls);
    El->OnGetValues(f, true);
    return EditLoop(f, QStringLiteral("Ошибка в InsertDialog(") + El->ClassName() + u')', [&] {
        // The id is cleared before the form's values are taken, so an ID typed in the form can
        // still replace the empty one. It happens on each attempt, so a retry after a failed
        // Insert starts from the same state.
        El->SetValue(QStringLiteral("id"), Variant());
        El->OnSetValues(f, true);
        El->Insert();
        return true;
    });
}

bool UpdateDialogImpl(TznRefElement* El) {
    const QString cls = El->GetEditFormClass();
    if (cls.isEmpty() || RefuseCard(El, true)) return false;
    QDialog* f = CreateEditForm(El, cls);
    // The record must be loaded before OnGetValues, which fills the form from the element.
    El->GetFieldValues();
    El->OnGetValues(f, false);
    if (!El->MayWrite()) LookOnly(f);
    bool cancelled = false;
    const bool r = EditLoop(f, QStringLiteral("Ошибка в UpdateDialog(") + El->ClassName() + u')', [&] {
        // LookOnly merely disables buttons, so the right to write is checked again before anything
        // reaches the element.
        if (RefuseCard(El)) {
            cancelled = true;
            return false;
        }
        El->OnSetValues(f, false);
        const QString newID = TznRefElement::NormalizeID(El->AsString(QStringLiteral("ID")));
        // True when the user changed the code to one that is already taken, for example card 15
        // renumbered to 20 while 20 exists. An unchanged or empty code asks nothing.
        if (!newID.isEmpty() && newID != El->ID() && El->IsValidID(newID)) {
            // A separate element of the same class reads the other record's name, so El keeps its
            // own ID and the edited values.
            std::unique_ptr<TznRefElement> other(TznRefElement::Create(El->metaObject(), nullptr));
            other->SetID(newID);
            const int answer = GetConfirm(QStringLiteral("Новый код существует: ") +
                                          other->AsString(QStringLiteral("Name")) +
                                          QStringLiteral("\rОбъединить с данным кодом?"));
            if (answer != 1) {
                cancelled = true;
                return false;
            }
        }
        El->Update();
        return true;
    });
    return r && !cancelled;
}

bool SelectDialogImpl(TznRefElement* El) {
    const QString cls = El->GetSelectFormClass();
    if (cls.isEmpty()) return false;
    const TProjectFormClass* c = FindProjectFormClass(cls);
    // An unregistered select window quietly counts as "nothing chosen", unlike an edit window, for
    // which CreateEditForm throws.
    if (!c) return false;
    std::unique_ptr<QObject> o(c->Create(El));
    IznRefControlInterface* intf = nullptr;
    auto* dlg = qobject_cast<QDialog*>(o.get());
    // The window must be a dialog that serves exactly this element class; otherwise its IDs would
    // belong to another directory.
    if (!dlg || !SupportsRefControl(o.get(), intf) || intf->GetElementClassName() != El->ClassName()) return false;
    if (!El->CaptionDialogForm().isEmpty()) dlg->setWindowTitle(El->CaptionDialogForm());
    // The current record takes precedence; the element's filter text is applied only when it has
    // no ID yet.
    if (!El->ID().isEmpty()) intf->FindRec(El->ID());
    else if (!El->FilterString().isEmpty()) intf->SetFilterString(El->FilterString());
    // The element is changed only below this line, so a cancelled selection leaves it as it was.
    if (dlg->exec() != QDialog::Accepted) return false;
    if (intf->GetID() != El->ID()) El->SetID(intf->GetID());
    const int64_t n = intf->GetMultiSelectIDCount();
    // The count is set before the IDs, which are then stored by index. All of this is read while
    // the window still exists, since intf points into it.
    El->SetMultiSelectIDCount(int(n));
    for (int64_t i = 0; i < n; ++i) El->SetMultiSelectID(intf->GetMultiSelectID(i), i);
    IznRefControlInterfaceDetail* det = nullptr;
    if (SupportsRefControlDetail(o.get(), det)) El->SetIDDetail(det->GetIDDetail());
    return true;
}

bool InsertDialogDetailImpl(TznRefElement* El) {
    const QString cls = El->GetEditFormClassDetail();
    if (cls.isEmpty() || RefuseCard(El)) return false;
    QDialog* f = CreateEditForm(El, cls);
    El->OnGetValuesDetail(f, true);
    return EditLoop(f, QStringLiteral(" "), [&] {
        El->SetValueDetail(QStringLiteral("id"), Variant());
        // Ties the new detail row to its master: with the table "goods" the column "id_goods" gets
        // El's ID. OnSetValuesDetail comes afterwards and may still change it.
        El->SetValueDetail(QStringLiteral("id_") + El->TableName(), Variant(El->ID()));
        El->OnSetValuesDetail(f, true);
        El->InsertDetail();
        return true;
    });
}

bool UpdateDialogDetailImpl(TznRefElement* El) {
    // Detail rows have no look-only mode: without the right to write the window is not opened at
    // all.
    const QString cls = El->GetEditFormClassDetail();
    if (cls.isEmpty() || RefuseCard(El)) return false;
    QDialog* f = CreateEditForm(El, cls);
    El->GetFieldValuesDetail();
    El->OnGetValuesDetail(f, false);
    return EditLoop(f, QStringLiteral(" "), [&] {
        El->OnSetValuesDetail(f, false);
        El->UpdateDetail();
        return true;
    });
}

bool SelectDialogDetailImpl(TznRefElement* El) {
    const QString cls = El->GetSelectFormClassDetail();
    if (cls.isEmpty()) return false;
    const TProjectFormClass* c = FindProjectFormClass(cls);
    if (!c) return false;
    std::unique_ptr<QObject> o(c->Create(El));
    IznRefControlInterfaceDetail* det = nullptr;
    auto* dlg = qobject_cast<QDialog*>(o.get());
    if (!dlg || !SupportsRefControlDetail(o.get(), det) || det->GetElementClassName() != El->ClassName()) return false;
    // Positions on the current detail row in each case, with no filter text as a fallback.
    det->FindRecDetail(El->IDDetail());
    if (dlg->exec() != QDialog::Accepted) return false;
    El->SetIDDetail(det->GetIDDetail());
    return true;
}

}  // namespace

void InstallRefElementUi() {
    TRefElementUi ui;
    ui.InsertDialog = InsertDialogImpl;
    ui.UpdateDialog = UpdateDialogImpl;
    ui.SelectDialog = SelectDialogImpl;
    ui.InsertDialogDetail = InsertDialogDetailImpl;
    ui.UpdateDialogDetail = UpdateDialogDetailImpl;
    ui.SelectDialogDetail = SelectDialogDetailImpl;
    ui.IsComboEdit = [](QObject* o) { return qobject_cast<TznComboEdit*>(o) != nullptr; };
    // Objects that are not a TznComboEdit are ignored, so it may be called with any object.
    ui.UpdateComboEditText = [](QObject* o) {
        if (auto* c = qobject_cast<TznComboEdit*>(o)) UpdateComboEditText(c);
    };
    ui.Busy = Busy;
    SetRefElementUi(ui);
}
