/*
 * Shows the modal window in which the user ties target fields to source fields, and the small
 * dialog that asks where a variant is saved. Grid row r stands for target line r, and the combo
 * box in its second column holds the tie, so the widgets themselves are the state of the map.
 * Loading a variant or mapping by names writes to those boxes; Result and SaveVariant read them
 * back, the first keyed by field name for the copy, the second by caption for storage.
 * ShowTab2TabMapDialog builds the form, runs it and hands the result out only when the user
 * accepts.
 */
#include "gridviews/TableCopyForms.h"

#include "core/DataSet.h"
#include "core/Exceptions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------

TznTable2TableConfirmDirTypeForm::TznTable2TableConfirmDirTypeForm(QWidget* Parent, bool HasDBCatalog)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("TznTable2TableConfirmDirTypeForm"));
    setWindowTitle(QStringLiteral("Запрос варианта полей:"));
    auto* lay = new QVBoxLayout(this);
    // The three buttons share one parent, which makes them mutually exclusive in Qt without a
    // button group.
    CheckLocal = new QRadioButton(QStringLiteral("Локальный каталог (варианты доступны только данному пользователю)"), this);
    CheckGlobal = new QRadioButton(
        QStringLiteral("Общий каталог (варианты доступны всем пользователям этой базы данных)"), this);
    CheckDBGlobal = new QRadioButton(
        QStringLiteral("Внутренняя файловая база (варианты доступны всем пользователям этой базы данных)"), this);
    CheckLocal->setObjectName(QStringLiteral("CheckLocal"));
    CheckGlobal->setObjectName(QStringLiteral("CheckGlobal"));
    CheckDBGlobal->setObjectName(QStringLiteral("CheckDBGlobal"));
    // Without a catalogue the database choice stays visible but cannot be picked.
    CheckDBGlobal->setEnabled(HasDBCatalog);
    CheckLocal->setChecked(true);
    lay->addWidget(CheckLocal);
    lay->addWidget(CheckGlobal);
    lay->addWidget(CheckDBGlobal);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Local is the answer whenever neither of the other two is checked.
TTab2TabStore TznTable2TableConfirmDirTypeForm::Store() const {
    if (CheckGlobal->isChecked()) return tsShared;
    if (CheckDBGlobal->isChecked()) return tsDatabase;
    return tsLocal;
}

void TznTable2TableConfirmDirTypeForm::SetStore(TTab2TabStore Store) {
    // setChecked would also work on a disabled button, hence the isEnabled test. A request for the
    // database store without a catalogue falls through to the local one.
    if (Store == tsDatabase && CheckDBGlobal->isEnabled()) CheckDBGlobal->setChecked(true);
    else if (Store == tsShared) CheckGlobal->setChecked(true);
    else CheckLocal->setChecked(true);
}

// ---------------------------------------------------------------------------

std::function<int(TCopyTab2TabForm&)> TCopyTab2TabForm::ExecHook;

// Builds the whole window, then applies the starting variant. Source must outlive the form, which
// keeps the bare pointer and uses it each time a variant is loaded.
TCopyTab2TabForm::TCopyTab2TabForm(TDataSet* Source, const QStringList& Targets, const QString& Variant,
                                   QWidget* Parent)
    : QDialog(Parent), FSource(Source), FTargets(Targets) {
    if (!Source) throw Exception(QStringLiteral("Копирование таблицы: источник не задан"));
    setObjectName(QStringLiteral("TCopyTab2TabForm"));
    setWindowTitle(QStringLiteral("Копирование данных"));
    // The field names are read once, so fields added to the source later do not appear in the
    // boxes.
    for (int i = 0; i < Source->FieldCount(); ++i) FSourceFields.append(Source->Fields(i)->FieldName());

    auto* lay = new QVBoxLayout(this);
    auto* varRow = new QHBoxLayout;
    varRow->addWidget(new QLabel(QStringLiteral("Вариант:"), this));
    VariantBox = new QComboBox(this);
    // Editable so that the user can type the name of a variant that does not exist yet.
    VariantBox->setEditable(true);
    VariantBox->setObjectName(QStringLiteral("VariantBox"));
    varRow->addWidget(VariantBox, 1);
    BtnLoad = new QPushButton(QStringLiteral("Загрузить"), this);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    varRow->addWidget(BtnLoad);
    varRow->addWidget(BtnSave);
    lay->addLayout(varRow);

    Grid = new QTableWidget(int(FTargets.size()), 2, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Копировать из поля")});
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->verticalHeader()->hide();
    for (int r = 0; r < FTargets.size(); ++r) {
        auto* cap = new QTableWidgetItem(TargetCaption(r));
        // The caption is the key under which a tie is saved, so it can be read but not edited.
        cap->setFlags(cap->flags() & ~Qt::ItemIsEditable);
        Grid->setItem(r, 0, cap);
        auto* box = new QComboBox(Grid);
        // The empty item at index 0 means "no source". SetSourceOf and ClearMap depend on it being
        // first.
        box->addItem(QString());
        box->addItems(FSourceFields);
        Grid->setCellWidget(r, 1, box);
    }
    lay->addWidget(Grid, 1);

    auto* mapRow = new QHBoxLayout;
    BtnByNames = new QPushButton(QStringLiteral("По именам"), this);
    BtnClear = new QPushButton(QStringLiteral("Очистить"), this);
    mapRow->addWidget(BtnByNames);
    mapRow->addWidget(BtnClear);
    mapRow->addStretch();
    lay->addLayout(mapRow);

    auto* filter = new QGroupBox(QStringLiteral("Копировать только строки"), this);
    auto* fl = new QFormLayout(filter);
    FilterFieldBox = new QComboBox(filter);
    // Here too the empty first item stands for "none": with it selected, all rows are copied.
    FilterFieldBox->addItem(QString());
    FilterFieldBox->addItems(FSourceFields);
    FilterValueEdit = new QLineEdit(filter);
    fl->addRow(QStringLiteral("Поле:"), FilterFieldBox);
    fl->addRow(QStringLiteral("Значение:"), FilterValueEdit);
    lay->addWidget(filter);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(BtnByNames, &QPushButton::clicked, this, [this] { MapByNames(); });
    connect(BtnClear, &QPushButton::clicked, this, [this] { ClearMap(); });
    connect(BtnLoad, &QPushButton::clicked, this, [this] {
        if (!LoadVariant(VariantBox->currentText()))
            QMessageBox::warning(this, QStringLiteral("!"), QStringLiteral("Вариант не найден"));
    });
    connect(BtnSave, &QPushButton::clicked, this, [this] { OnSave(); });

    // Must come after the grid is filled, because LoadVariant writes into its combo boxes. The
    // list is refreshed first since that clears the box text. If the variant no longer exists, its
    // name stays in the box and the map stays empty.
    RefreshVariants(Variant);
    if (!Variant.trimmed().isEmpty()) LoadVariant(Variant);
    resize(560, 480);
}

QString TCopyTab2TabForm::TargetName(int Row) const {
    // Row must lie in 0..TargetCount()-1, as QStringList::at does not accept other indexes.
    const QString& t = FTargets.at(Row);
    const int eq = t.indexOf(u'=');
    return eq < 0 ? t : t.left(eq);
}

QString TCopyTab2TabForm::TargetCaption(int Row) const {
    const QString& t = FTargets.at(Row);
    const int eq = t.indexOf(u'=');
    // "PRICE=Цена" gives the caption "Цена"; a plain "PRICE" is both name and caption.
    return eq < 0 ? t : t.mid(eq + 1);
}

QString TCopyTab2TabForm::SourceOf(int Row) const {
    auto* box = qobject_cast<QComboBox*>(Grid->cellWidget(Row, 1));
    // A row without a combo box, or one outside the grid, reads as having no source.
    return box ? box->currentText() : QString();
}

void TCopyTab2TabForm::SetSourceOf(int Row, const QString& SourceField) {
    auto* box = qobject_cast<QComboBox*>(Grid->cellWidget(Row, 1));
    if (!box) return;
    // MatchFixedString ignores case here, so "price" selects "PRICE". A field the source does not
    // have falls back to index 0, which removes the existing tie instead of keeping it.
    const int i = SourceField.isEmpty() ? 0 : box->findText(SourceField, Qt::MatchFixedString);
    box->setCurrentIndex(i < 0 ? 0 : i);
}

void TCopyTab2TabForm::MapByNames() {
    // Returns the first source field equal to the key regardless of case, or -1.
    auto find = [this](const QString& key) {
        for (int k = 0; k < FSourceFields.size(); ++k)
            if (FSourceFields[k].compare(key, Qt::CaseInsensitive) == 0) return k;
        return -1;
    };
    for (int r = 0; r < TargetCount(); ++r) {
        int i = find(TargetName(r));
        // The caption is tried only when the name finds nothing, so a field name wins over a
        // title.
        if (i < 0) i = find(TargetCaption(r));
        // Rows without a match keep the tie they had; ClearMap is what empties them.
        if (i >= 0) SetSourceOf(r, FSourceFields[i]);
    }
}

void TCopyTab2TabForm::ClearMap() {
    for (int r = 0; r < TargetCount(); ++r) SetSourceOf(r, QString());
}

bool TCopyTab2TabForm::LoadVariant(const QString& Entry) {
    QStringList fields;
    if (Entry.trimmed().isEmpty() || !LoadTableCopyVariant(fields, Entry)) return false;
    // Cleared only after the variant has loaded, so a failed load leaves the user's map alone.
    // Clearing is needed because the variant may not mention all targets, and old ties would mix
    // with the new ones.
    ClearMap();
    const QStringList map = Tab2TabMappingFromVariant(fields, FTargets, FSource);
    for (const QString& line : map) {
        const int eq = line.indexOf(u'=');
        // The scan does not stop at the first hit, so if a target name occurs in several rows,
        // they all receive the source.
        for (int r = 0; r < TargetCount(); ++r)
            if (TargetName(r) == line.left(eq)) SetSourceOf(r, line.mid(eq + 1));
    }
    VariantBox->setCurrentText(Entry);
    return true;
}

void TCopyTab2TabForm::SaveVariant(const QString& Name, TTab2TabStore Store) {
    QStringList fields;
    for (int r = 0; r < TargetCount(); ++r)
        if (!SourceOf(r).isEmpty()) fields.append(TargetCaption(r) + u'=' + SourceOf(r));
    SaveTableCopyVariant(fields, Name, Store);
    // Rebuilds the list so that the new entry appears, then selects it with its store suffix. The
    // name is trimmed because saving trims it too.
    RefreshVariants(TableCopyVariantEntry(Name.trimmed(), Store));
}

void TCopyTab2TabForm::OnSave() {
    // Splitting removes the suffix, so it does not end up in the file name, and yields the store
    // to preselect. Choosing a different store writes the variant there and leaves the old one in
    // place.
    const TTab2TabVariantName v = SplitTableCopyVariant(VariantBox->currentText());
    if (v.Name.isEmpty()) return;
    TznTable2TableConfirmDirTypeForm ask(this, Tab2TabDBFiles() != nullptr);
    ask.SetStore(v.Store);
    if (ask.exec() != QDialog::Accepted) return;
    // A forbidden name or an unset shared folder arrives here as an exception. It is shown as a
    // message, and the mapping window stays open with the map intact.
    try {
        SaveVariant(v.Name, ask.Store());
    } catch (const Exception& e) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), e.Message());
    }
}

void TCopyTab2TabForm::RefreshVariants(const QString& Select) {
    // This also wipes the edit text, which is why Select is put back at the end, whether or not
    // the list could be read.
    VariantBox->clear();
    try {
        // The list is added in one call, so if TableCopyVariants raises, the box has no entries
        // and shows only Select.
        VariantBox->addItems(TableCopyVariants());
    } catch (const Exception&) {
        // The list stays without the stores that cannot be read.
    }
    VariantBox->setCurrentText(Select);
}

// This is the text in the box, which may be a typed name that was never loaded or saved.
QString TCopyTab2TabForm::VariantName() const { return VariantBox->currentText().trimmed(); }

void TCopyTab2TabForm::SetFilter(const QString& Field, const QString& Value) {
    const int i = FilterFieldBox->findText(Field, Qt::MatchFixedString);
    // An unknown field switches the filter off. The value still shows in the edit, but Result
    // ignores it.
    FilterFieldBox->setCurrentIndex(i < 0 ? 0 : i);
    FilterValueEdit->setText(Value);
}

TTab2TabMapResult TCopyTab2TabForm::Result() const {
    TTab2TabMapResult r;
    for (int i = 0; i < TargetCount(); ++i)
        if (!SourceOf(i).isEmpty()) r.Mapping.append(TargetName(i) + u'=' + SourceOf(i));
    r.Variant = VariantName();
    r.FilterField = FilterFieldBox->currentText();
    // A value without a field has no meaning and is dropped. With a field it is passed untrimmed,
    // so spaces count in the comparison.
    r.FilterValue = r.FilterField.isEmpty() ? QString() : FilterValueEdit->text();
    return r;
}

// The hook is static and so applies to all instances. It must return a dialog code, since the
// caller compares the result with QDialog::Accepted.
int TCopyTab2TabForm::Run() { return ExecHook ? ExecHook(*this) : exec(); }

bool ShowTab2TabMapDialog(TDataSet* Source, const QStringList& Targets, QStringList& Mapping, QString& VariantName,
                          QString& FilterValue, QString& FilterField) {
    TCopyTab2TabForm form(Source, Targets, VariantName);
    // On cancel none of the output arguments has been touched, so callers keep their earlier
    // values.
    if (form.Run() != QDialog::Accepted) return false;
    const TTab2TabMapResult r = form.Result();
    Mapping = r.Mapping;
    VariantName = r.Variant;
    FilterValue = r.FilterValue;
    FilterField = r.FilterField;
    return true;
}
