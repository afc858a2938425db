#include "fuzz/fuzz_support.h"
#include "imaging/image_func.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>

namespace vantorel::fuzz {

namespace {
void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

void initQt() {
    // Never destroyed: libFuzzer leaves through exit(), after Qt's own globals are gone.
    static QGuiApplication* app = nullptr;
    if (app) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Image plugins warn about every damaged input; the output would drown the findings.
    qInstallMessageHandler(quietHandler);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    imaging::setPictureMemoryLimits();
}

QString scratchFolder() {
    static QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    return dir.path();
}

QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace vantorel::fuzz
