/*
 * Shows four colour-wheel pictures in a grid under two bold headings, the library above and the
 * project below. The setters draw wheels into m_images through Draw_ColorWheel, then showPicture
 * scales each stored image into its label. Resize and show events rescale all four, so every label
 * holds a copy fitted to its current size while the full-size image stays in m_images. Picture n
 * lives at index n - 1 of both arrays.
 */
#include "tilelib/ui/color_range_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

namespace vantorel::tilelib::ui {

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

TfColorRangeViewer::TfColorRangeViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TfColorRangeViewer"));
    setWindowTitle(QStringLiteral("Color Range Viewer"));
    auto* grid = new QGridLayout(this);
    // Image n is m_views[n - 1]; sizes of the wheel boxes.
    const struct {
        // Example: Image4 goes to row 1, column 0, in a 240 x 241 box; rows 0 and 2 hold the
        // headings, which span both columns.
        int n, row, column, w, h;
    } places[] = {
        {4, 1, 0, 240, 241}, {2, 1, 1, 720, 240}, {3, 3, 0, 240, 241}, {1, 3, 1, 720, 240}};
    auto* libHead = heading(QStringLiteral("Tile Lib's Color Range"), this);
    libHead->setObjectName(QStringLiteral("Label1"));
    auto* projectHead = heading(QStringLiteral("Project's Color Range"), this);
    projectHead->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(libHead, 0, 0, 1, 2);
    grid->addWidget(projectHead, 2, 0, 1, 2);
    for (const auto& p : places) {
        auto* view = new QLabel(this);
        const QString name = QStringLiteral("Image%1").arg(p.n);
        view->setObjectName(name);
        view->setAccessibleName(name);
        view->setMinimumSize(p.w / 2, p.h / 2);
        view->resize(p.w, p.h);
        view->setAlignment(Qt::AlignCenter);
        // Ignored keeps a pixmap set by showPicture from changing the label's size hint, so the
        // layout, not the picture, decides the box the next scaling fits into.
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        grid->addWidget(view, p.row, p.column);
        m_views[p.n - 1] = view;
    }
    // Stretch 240 to 720 matches the wheel widths; only rows 1 and 3 grow, so the heading rows
    // keep their height.
    grid->setColumnStretch(0, 240);
    grid->setColumnStretch(1, 720);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(3, 1);
    // Starting size 990 x 570.
    resize(240 + 720 + 3 * 10, 2 * 241 + 2 * 24 + 4 * 10);
}

void TfColorRangeViewer::setTileLibStats(const TColorStats& stats) {
    // Index 1 is Image2 and index 3 is Image4, the upper row.
    Draw_ColorWheel(m_images[1], stats, kWheelThreeBands);
    Draw_ColorWheel(m_images[3], stats, kWheelHue);
    showPicture(2);
    showPicture(4);
}

void TfColorRangeViewer::setProjectStats(const TColorStats& stats) {
    Draw_ColorWheel(m_images[0], stats, kWheelThreeBands);
    Draw_ColorWheel(m_images[2], stats, kWheelHue);
    showPicture(1);
    showPicture(3);
}

void TfColorRangeViewer::showPicture(int n) {
    QLabel* view = m_views[n - 1];
    const QImage& image = m_images[n - 1];
    if (image.isNull()) return;
    // The wheels are scaled to the picture boxes, aspect kept.
    const QSize box = view->size().expandedTo(QSize(1, 1));
    const qreal dpr = view->devicePixelRatioF();
    QImage scaled = image.scaled(box * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    view->setPixmap(QPixmap::fromImage(scaled));
}

} // namespace vantorel::tilelib::ui

namespace vantorel::tilelib::ui {

void TfColorRangeViewer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    for (int n = 1; n <= 4; ++n)
        showPicture(n);
}

void TfColorRangeViewer::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    for (int n = 1; n <= 4; ++n)
        showPicture(n);
}

} // namespace vantorel::tilelib::ui
