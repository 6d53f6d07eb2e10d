/*
 * Shows the cashier the notices that apply to a set of receipt rows and returns the decision as a
 * number. ShowCashMessages collects the texts, returns 0 if there are none, and otherwise fills
 * the dialog with one label per notice, sizes it and runs it. Label1 holds the look shared by the
 * labels: the saved font and colour are loaded into it, CheckCoord copies them to the others, and
 * the destructor writes them back. NeedModalResult has to be set before CheckCoord, which chooses
 * the captions and the default button by it.
 */
#include "cash/gui/CashMessagesForm.h"
#include "cash/CashMessages.h"

#include "core/ErrorHandler.h"
#include "core/gui/GraphicsUtils.h"
#include "datamodule/DataModule.h"
#include "gridviews/FontDialog.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QFontMetrics>
#include <QLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
std::function<int(TGetCashMessagesForm*)>& answer()
{
    static std::function<int(TGetCashMessagesForm*)> a;
    return a;
}
const QString kCashMessagesFormSection = QStringLiteral("TGetCashMessagesForm");
}  // namespace

void SetCashMessagesAnswer(std::function<int(TGetCashMessagesForm*)> Answer) { answer() = std::move(Answer); }

// m_local can still be null when AppIniFile() gives nothing, so both the loading here and the
// saving in the destructor test it.
TGetCashMessagesForm::TGetCashMessagesForm(QWidget* Parent, TAppIniFile* Local)
    : QDialog(Parent), m_local(Local ? Local : AppIniFile())
{
    setObjectName(QStringLiteral("GetCashMessagesForm"));
    setWindowTitle(QStringLiteral("Обратите внимание:"));
    auto* root = new QVBoxLayout(this);
    PanelAll = new QWidget(this);
    PanelAll->setObjectName(QStringLiteral("PanelAll"));
    auto* labels = new QVBoxLayout(PanelAll);
    labels->setSpacing(10);
    Label1 = new QLabel(QStringLiteral("???"), PanelAll);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    QFont f = Label1->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    Label1->setFont(f);
    labels->addWidget(Label1);
    Labels << Label1;
    root->addWidget(PanelAll, 1);
    auto* bottom = new QHBoxLayout;
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("A"));
    SpeedButton1->setToolTip(QStringLiteral("Шрифт"));
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { ChooseFont(); });
    ButtonOk = new QPushButton(QStringLiteral("Продолжить сохранение чека\n(ENTER) или (F3)"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Остановиться и добрать товары\n(ESC)"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    bottom->addWidget(SpeedButton1);
    bottom->addStretch(1);
    bottom->addWidget(ButtonOk);
    bottom->addSpacing(10);
    bottom->addWidget(ButtonCancel);
    bottom->addStretch(1);
    root->addLayout(bottom);
    // NeedModalResult is read at the click, because the caller sets it only after construction.
    connect(ButtonOk, &QPushButton::clicked, this, [this] { done(NeedModalResult ? 1 : 12); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });
    auto* f3 = new QAction(this);
    f3->setObjectName(QStringLiteral("ActionF3"));
    f3->setShortcut(QKeySequence(Qt::Key_F3));
    // F3 gives 12 in both modes, so at closing the caller can tell it from the button's 1.
    connect(f3, &QAction::triggered, this, [this] { done(12); });
    addAction(f3);
    // Each read takes the label's present value as its default, so a missing key keeps the bold,
    // enlarged font set above.
    if (m_local) {
        QFont font = Label1->font();
        font.setFamily(m_local->ReadString(kCashMessagesFormSection, QStringLiteral("FontName"), font.family()));
        font.setPointSize(m_local->ReadInteger(kCashMessagesFormSection, QStringLiteral("FontSize"), font.pointSize()));
        font.setBold(m_local->ReadBool(kCashMessagesFormSection, QStringLiteral("FontStyleBold"), font.bold()));
        font.setUnderline(m_local->ReadBool(kCashMessagesFormSection, QStringLiteral("FontStyleUnderline"), font.underline()));
        font.setItalic(m_local->ReadBool(kCashMessagesFormSection, QStringLiteral("FontStyleItalic"), font.italic()));
        font.setStrikeOut(m_local->ReadBool(kCashMessagesFormSection, QStringLiteral("FontStyleStrikeOut"), font.strikeOut()));
        Label1->setFont(font);
        // -1 stands for "no colour saved"; 0 is black and a valid colour, hence the test for >= 0.
        const int64_t colour = m_local->ReadInt64(kCashMessagesFormSection, QStringLiteral("FontColor"), -1);
        if (colour >= 0) {
            QPalette p = Label1->palette();
            p.setColor(QPalette::WindowText, ToQColor(TColor(colour)));
            Label1->setPalette(p);
        }
    }

}

TGetCashMessagesForm::~TGetCashMessagesForm()
{
    if (!m_local)
        return;
    const QFont f = Label1->font();
    m_local->WriteString(kCashMessagesFormSection, QStringLiteral("FontName"), f.family());
    m_local->WriteInteger(kCashMessagesFormSection, QStringLiteral("FontSize"), f.pointSize());
    m_local->WriteBool(kCashMessagesFormSection, QStringLiteral("FontStyleBold"), f.bold());
    m_local->WriteBool(kCashMessagesFormSection, QStringLiteral("FontStyleUnderline"), f.underline());
    m_local->WriteBool(kCashMessagesFormSection, QStringLiteral("FontStyleItalic"), f.italic());
    m_local->WriteBool(kCashMessagesFormSection, QStringLiteral("FontStyleStrikeOut"), f.strikeOut());
    const QColor c = Label1->palette().color(QPalette::WindowText);
    // Red goes in the low byte and blue in the third: pure red is stored as 255, pure blue as
    // 16711680. ChooseFont packs the colour the same way.
    m_local->WriteInt64(kCashMessagesFormSection, QStringLiteral("FontColor"), int64_t(c.red() | (c.green() << 8) | (c.blue() << 16)));
}

// QDialog's own reject would end with 0, which ShowCashMessages uses for "nothing was shown".
void TGetCashMessagesForm::reject() { done(2); }

void TGetCashMessagesForm::AddMessage(const QString& Text)
{
    if (m_count++ == 0) {
        Label1->setText(Text);
        return;
    }
    auto* l = new QLabel(Text, PanelAll);
    l->setWordWrap(Label1->wordWrap());
    PanelAll->layout()->addWidget(l);
    Labels << l;
}

void TGetCashMessagesForm::CheckCoord()
{
    // Each notice as wide as its text (within the screen), as high as its lines.
    int width = 460;
    for (QLabel* l : Labels) {
        l->setFont(Label1->font());
        l->setPalette(Label1->palette());
        // The widest text sets one width for all labels, between 460 and 760: 600 pixels of text
        // give 608, 900 give 760 and wrap.
        width = std::max(width, std::min(760, QFontMetrics(l->font()).horizontalAdvance(l->text()) + 8));
    }
    // A second pass, since the height of wrapped text depends on the final common width.
    for (QLabel* l : Labels) {
        l->setFixedWidth(width);
        l->setFixedHeight(l->heightForWidth(width));
    }
    // The inner layout is recalculated before the outer one, whose minimum size depends on it.
    PanelAll->layout()->invalidate();
    PanelAll->layout()->activate();
    layout()->invalidate();
    layout()->activate();
    // Here Enter must continue the sale and not close the receipt, so the default and the focus
    // move to ButtonCancel. ButtonOk also loses autoDefault, which would let it take Enter when
    // focused.
    if (!NeedModalResult) {
        ButtonOk->setText(QStringLiteral("Пробить чек\r(F3)"));
        ButtonOk->setDefault(false);
        ButtonOk->setAutoDefault(false);
        ButtonCancel->setText(QStringLiteral("Продолжить\r(ENTER) или (ESC)"));
        ButtonCancel->setDefault(true);
        ButtonCancel->setFocus();
    }
    const QSize need = layout()->totalMinimumSize();
    setMinimumSize(std::max(need.width(), width + 60), need.height());
    resize(minimumSize());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TGetCashMessagesForm::ChooseFont()
{
    TznFontDialogForm dlg(this);
    TCellFont font;
    font.Font = Label1->font();
    const QColor c = Label1->palette().color(QPalette::WindowText);
    font.Color = TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
    dlg.SetSelectedFont(font);
    if (dlg.ShowModal() != 1)
        return;
    dlg.GetSelectedFont(font);
    Label1->setFont(font.Font);
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, ToQColor(font.Color));
    Label1->setPalette(p);
    // A new font changes the text widths and heights, and the other labels get it only through
    // CheckCoord.
    CheckCoord();
}

int ShowCashMessages(TDataSet& Rows, bool NeedModalResult, int64_t Storage, TFbDatabase* DB, QWidget* Parent)
{
    const std::vector<TCashMessage> list = CollectCashMessages(DB, nullptr, Rows, Storage);
    if (list.empty()) {
        if (!NeedModalResult)
            CreateHint(QStringLiteral("Нет уведомлений по данному набору товаров"), QStringLiteral(" "));
        return 0;
    }
    TGetCashMessagesForm dlg(Parent);
    dlg.NeedModalResult = NeedModalResult;
    for (const TCashMessage& m : list)
        dlg.AddMessage(m.Text);
    dlg.CheckCoord();
    QCoreApplication::processEvents();
    // With an answer function set, exec() is not run and the function's return value becomes the
    // result.
    if (answer())
        return answer()(&dlg);
    return dlg.exec();
}
