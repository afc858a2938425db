// Opening a project and drawing it, end to end: the input is the Mosaic.Prj of a project
// folder whose library and main image come from VANTOREL_FUZZ_PROJECT (a folder written by
// `vantorel-cli make --project`; scripts/fuzz.sh makes one).
#include "engine/mosaic_context.h"
#include "engine/mosaic_render.h"
#include "fuzz/fuzz_support.h"
#include "imaging/mosaic_pattern.h"
#include "tilelib/tile_library.h"
#include "workflow/main_image.h"
#include "workflow/project_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

using namespace vantorel;

namespace {

QString projectFolder() {
    static const QString folder = [] {
        const QString from = qEnvironmentVariable("VANTOREL_FUZZ_PROJECT");
        if (from.isEmpty() || !QFileInfo(from + QStringLiteral("/imagelib.dat")).isFile()) {
            std::fputs("fuzz_open_project: set VANTOREL_FUZZ_PROJECT to a project folder\n",
                       stderr);
            std::exit(2);
        }
        const QString to = fuzz::scratchFolder() + QStringLiteral("/project");
        QDir().mkpath(to + QStringLiteral("/ready"));
        const QDir ready(from + QStringLiteral("/ready"));
        for (const QString& name : ready.entryList(QDir::Files))
            QFile::copy(ready.filePath(name), to + QStringLiteral("/ready/") + name);
        for (const char* name : {"imagelib.dat", "mainimage.jpg"})
            QFile::copy(from + QLatin1Char('/') + QLatin1String(name),
                        to + QLatin1Char('/') + QLatin1String(name));
        return to;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initQt();
    static auto ctx = engine::MosaicContext::create();
    ctx->ScreenScale = 1.0f;
    const QString path = projectFolder() + QStringLiteral("/Mosaic.Prj");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QImage view;
    ctx->mproject->Rendered = 0;
    try {
        workflow::OpenProject(*ctx, path, view, nullptr, engine::kViewFinal);
    } catch (const std::runtime_error&) {
        if (ctx->mproject->Rendered) std::abort(); // a failed open never counts as drawn
        return 0;
    }
    if (view.isNull()) std::abort(); // success means a picture
    return 0;
}
