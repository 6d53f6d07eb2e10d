#pragma once
// What the report manager's catalogue tests share: a preview that keeps the
// pages' texts and a chooser answered by the test.
#include "reports/manager/RepoManager.h"
#include "reports/printed_forms/QRPrinter.h"
#include "reports/printed_forms/QRRun.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace repotest {

struct PagesPreview : IQRPreview {
    QStringList Pages;
    void Preview(TRepoEdit&, TQRPrinter& Printer) override
    {
        Printer.Run();
        for (int i = 0; i < Printer.Pages().Count(); ++i) Pages << Printer.Pages().Page(i).Text();
    }
};

class Chooser : public TRepoChooser {
public:
    using TRepoChooser::TRepoChooser;
    std::function<int(Chooser&)> OnShow;
    int ShowModal() override { return OnShow ? OnShow(*this) : 2; }
};

// The preview and a chooser that asks OnShow (read at each show).
inline void InstallTestPrinting(PagesPreview& Preview, const std::function<int(Chooser&)>& OnShow)
{
    SetQRPreview(&Preview);
    SetRepoChooserFactory([&OnShow](TRepoManager* M) {
        auto c = std::make_unique<Chooser>(M);
        c->OnShow = OnShow;
        return c;
    });
}

// Selects the node of that text (and kind, unless rtNone); the selection.
inline int SelectNode(TRepoChooser& C, const QString& Text, TReportTypes Type = rtNone)
{
    for (int i = 0; i < C.NodeCount(); ++i)
        if (C.Node(i).Text == Text && (Type == rtNone || C.Node(i).Type() == Type)) C.SetSelected(i);
    return C.Selected();
}

}  // namespace repotest
