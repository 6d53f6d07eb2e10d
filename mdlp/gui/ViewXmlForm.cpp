/*
 * Puts an XML text view into a window of its own with search and saving. The constructor builds
 * the toolbar, the actions with their shortcuts and the context menu, and connects them to the
 * view or to Save(). Text enters through SetText() and leaves as UTF-8: Save() gets a name from
 * AskFileName and passes it to SaveToFile(), which reports the outcome in a hint. ShowXmlViewer()
 * runs the usual order of create, fill, style and show.
 */
#include "mdlp/gui/ViewXmlForm.h"

#include "core/ErrorHandler.h"
#include "core/gui/FormUtils.h"
#include "core/gui/XmlTextView.h"
#include "gridviews/FormSaver.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

TViewXMLForm::TViewXMLForm(QWidget* Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TViewXMLForm"));
    setWindowTitle(QStringLiteral("Просмотр XML"));
    // Closing the window deletes it, so it must live on the heap, and a pointer kept by a caller
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 640);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    l->addWidget(bar);
    SynMemo = new TXmlTextView(this);
    SynMemo->setObjectName(QStringLiteral("SynMemo"));
    l->addWidget(SynMemo, 1);

    auto make = [this](const QString& Name, const QString& Caption, const QKeySequence& Key) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(Name);
        if (!Key.isEmpty()) a->setShortcut(Key);
        // The keys work while the focus is in this form or one of its children, so Esc or F3 in
        // one viewer does not act on another.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context is judged by the widgets that own the action. On the toolbar alone,
        // the keys would miss a focus in SynMemo, which is the toolbar's sibling.
        addAction(a);
        return a;
    };
    ActionClose = make(QStringLiteral("ActionClose"), QStringLiteral("Закрыть"), QKeySequence(Qt::Key_Escape));
    ActionSearch = make(QStringLiteral("ActionSearch"), QStringLiteral("Поиск"), QKeySequence(Qt::CTRL | Qt::Key_F));
    ActionSearchNext = make(QStringLiteral("ActionSearchNext"), QStringLiteral("Продолжить поиск"), QKeySequence(Qt::Key_F3));
    BtnSave = make(QStringLiteral("BtnSave"), QStringLiteral("Сохранить"), QKeySequence());
    BtnSave->setToolTip(QStringLiteral("Сохранить в файле"));
    for (QAction* a : {BtnSave, ActionSearch, ActionSearchNext, ActionClose}) bar->addAction(a);
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    connect(ActionSearch, &QAction::triggered, this, [this] { SynMemo->SearchDialog(); });
    connect(ActionSearchNext, &QAction::triggered, this, [this] { SynMemo->SearchNext(); });
    connect(BtnSave, &QAction::triggered, this, [this] { Save(); });
    // The editor's pop-up menu offers the searches too.
    SynMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SynMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
        QMenu m(this);
        m.addAction(ActionSearch);
        m.addAction(ActionSearchNext);
        // The position arrives in viewport coordinates, so the viewport maps it, not the editor
        // with its frame.
        m.exec(SynMemo->viewport()->mapToGlobal(P));
    });
    AskFileName = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Укажите путь и имя файла для сохранения:"), QString(),
                                            QStringLiteral("XML-файлы (*.xml);;Все файлы (*.*)"));
    };
    FSaver = new TznFormSaver(this);
}

void TViewXMLForm::SetText(const QString& Text) { SynMemo->SetXmlText(Text); }

bool TViewXMLForm::Save()
{
    // An unset AskFileName counts as a cancelled dialog.
    QString name = AskFileName ? AskFileName() : QString();
    if (name.isEmpty()) return false;
    // "report" becomes "report.xml", while "report.txt" keeps its own extension.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".xml");
    return SaveToFile(name);
}

bool TViewXMLForm::SaveToFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(SynMemo->text().toUtf8()) < 0) {
        CreateHintE(f.errorString(), QStringLiteral("Ошибка при сохранении файла"));
        return false;
    }
    f.close();
    CreateHintC(QStringLiteral("Сохранено в файле: ") + FileName);
    return true;
}

TViewXMLForm* ShowXmlViewer(const QString& Text, QWidget* Parent)
{
    auto* f = new TViewXMLForm(Parent);
    f->SetText(Text);
    ApplyChildFormStyle(f);
    f->show();
    return f;
}
