/*
 * Turns key presses in a grid into a growing search prefix. The event filter hands plain keys to
 * Key, which checks the field, extends the text and moves the dataset if needed; the label's text
 * is itself the buffer, so no second copy exists.
 */
#include "goods/gui/GridSearch.h"

#include "core/DataSet.h"
#include "gridviews/ZnDBGrid.h"

#include <QKeyEvent>
#include <QLabel>

namespace {
bool searchChar(QChar C)
{
    return C.isLetterOrNumber() || C == u' ' || C == u'"' || C == u'+' || C == u',' || C == u'-' || C == u'=' ||
           C == u'`';
}
}  // namespace

TGridSearchBuffer::TGridSearchBuffer(TznDBGrid* Grid, QLabel* BufferText) : QObject(Grid), FGrid(Grid), FLabel(BufferText)
{
    Grid->installEventFilter(this);
}

QString TGridSearchBuffer::Buffer() const { return FLabel->text(); }

void TGridSearchBuffer::Clear() { FLabel->clear(); }

bool TGridSearchBuffer::Key(const QString& Text)
{
    TDataSet* ds = FGrid->DataSet();
    TField* f = FGrid->SelectedField();
    // The buffer is left untouched here, unlike in the refusals below.
    if ((Ready && !Ready()) || !ds || !ds->Active() || !f || f->DataType() != ftString)
        return false;
    if (Searchable && !Searchable(f)) {
        Clear();
        return false;
    }
    // For a field of size 3 the fourth character clears the buffer and goes on to the grid.
    if (Text.size() != 1 || !searchChar(Text[0]) || (f->Size() > 0 && Buffer().size() >= f->Size())) {
        Clear();
        return false;
    }
    const QString buf = Buffer() + Text;
    FLabel->setText(buf);
    // The row moves only when the current one no longer matches: on "Abc", typing "a" then "b"
    // stays put. Fields other than fkData only gather text. Seek is tried before Locate.
    if (f->FieldKind() == fkData && !f->AsString().toUpper().startsWith(buf.toUpper()) && !(Seek && Seek(f, buf)))
        ds->Locate(f->FieldName(), Variant(buf), loCaseInsensitive | loPartialKey);
    return true;
}

bool TGridSearchBuffer::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FGrid && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        // Ctrl, Alt and Enter presses bypass the search, so the grid still gets its shortcuts.
        if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && k->key() != Qt::Key_Return &&
            k->key() != Qt::Key_Enter && Key(k->text()))
            return true;
    } else if (Watched == FGrid && Event->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->text().isEmpty() || !searchChar(k->text()[0]))
            Clear();
    }
    return QObject::eventFilter(Watched, Event);
}
