// libFuzzer target for printed-form layouts and expressions. The first byte
// picks the input: a packed layout, a layout text, or an expression. Every
// input must end in a laid-over report (written back again), a compiled or
// refused expression, or a clean exception.
#include "core/AnsiCodec.h"
#include "core/Exceptions.h"
#include "reports/printed_forms/QRExpr.h"
#include "reports/printed_forms/QRModel.h"
#include "reports/printed_forms/ReportFunctions.h"
#include "reports/printed_forms/RepoEdit.h"

#include <cstddef>
#include <cstdint>

namespace {
void Designed(TQRForm& Form)
{
    auto band = CreateQRElementOfClass(QStringLiteral("TQRBand"));
    band->Name = QStringLiteral("DetailBand1");
    TQRElement* b = Form.Add(std::move(band), Form.Report());
    auto label = CreateQRElementOfClass(QStringLiteral("TQRLabel"));
    label->Name = QStringLiteral("QRLabel1");
    Form.Add(std::move(label), b);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const bool registered = [] {
        RegisterReportFunctions();
        return true;
    }();
    (void)registered;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        switch (data[0] % 3) {
        case 0:
        case 1: {
            TQRForm form;
            Designed(form);
            TRepoEdit re(&form);
            TLayoutIni ini;
            if (data[0] % 3 == 0) ini = re.UnpackLayout(rest);
            else ini.SetText(AnsiToString(rest));
            re.ApplyLayout(ini);
            TLayoutIni out;
            re.WriteLayout(out);
            (void)out.Pack();
            break;
        }
        case 2: {
            TQREvEnvironment env;
            env.SetEntry(QStringLiteral("V"), QString::fromUtf8(rest.left(rest.size() / 2)));
            TQREvContext ctx{{}, &env};
            TQRExpression e;
            if (e.Compile(QString::fromUtf8(rest), &ctx)) {
                e.Update();
                (void)FormatQRResult(e.Value(), QStringLiteral("#.00"));
                e.Reset();
            }
            break;
        }
        }
    } catch (const Exception&) {
    }
    return 0;
}
