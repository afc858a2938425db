#include "tilelib/ui/color_range_window.h"

namespace vantorel::tilelib::ui {

TfColorRangeViewer::TfColorRangeViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Color Range Viewer"));
}

} // namespace vantorel::tilelib::ui
