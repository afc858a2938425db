#pragma once
// TfColorRangeViewer: the colour range of a library, optionally against the project's cells.
// Its callers draw into the four pictures and show it.
#include "tilelib/color_range.h"

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace vantorel::tilelib::ui {

class TfColorRangeViewer : public QWidget {
    Q_OBJECT
  public:
    explicit TfColorRangeViewer(QWidget* parent = nullptr);

    // Upper row: Image4 the hue wheel, Image2 the three wheels of the library.
    void setTileLibStats(const TColorStats& stats);
    // Lower row: Image3 the hue wheel, Image1 the three wheels of the project's cells.
    void setProjectStats(const TColorStats& stats);

    // The pictures by name: "Image1" .. "Image4".
    const QImage& picture(int n) const { return m_images[std::clamp(n, 1, 4) - 1]; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void showPicture(int n);

    QImage m_images[4];
    QLabel* m_views[4];
};

} // namespace vantorel::tilelib::ui
