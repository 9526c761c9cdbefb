#pragma once
#include <QImage>
#include <QTemporaryDir>

#include <memory>

#include "core/state.h"
#include "platform/forms/msgbox.h"
#include "platform/imaging/qelezimage.h"

// A fresh state with the temp folder in a private directory; message boxes are recorded.
class BatchEnv {
public:
    BatchEnv();
    ~BatchEnv();
    QString temp() const { return g_strTempPath; }
    MsgBoxScript boxes;

private:
    QTemporaryDir m_dir;
};

// A bilevel page of the size, white, with an optional black block.
QImage monoPage(int width, int height, const QRect &ink = QRect());
// Fills the control with pages of these sizes.
void fillControl(QelEzImage &control, const QList<QSize> &sizes);
// The first page of a bilevel TIFF as libtiff reads it, ink black on white, and the file's page
// count; a null image when it is none.
QImage tiffFirstPage(const QString &path, int *pages = nullptr);
// The black pixels of a page within the area (the whole page when it is null).
int inkIn(const QImage &page, const QRect &area = QRect());
// What f gives for each page of the control, made current in turn.
template <class F>
auto perPage(QelEzImage &control, F f)
{
    QList<decltype(f(control))> out;
    for (int p = 1; p <= control.pageCount(); ++p) {
        control.setPage(p);
        out << f(control);
    }
    return out;
}
// The size of each page of the control, in order.
QList<QSize> pageSizes(QelEzImage &control);
// The prompts of the boxes recorded, in order.
QStringList promptsOf(const MsgBoxScript &boxes);
// Each of the parts stands in the text (with present false: none does); a failure names the part.
void expectParts(const QString &text, const QStringList &parts, bool present = true);
