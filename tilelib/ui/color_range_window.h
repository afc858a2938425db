#pragma once
// TfColorRangeViewer: the colour range of a library, optionally against the project's cells.
#include <QWidget>

namespace vantorel::tilelib::ui {

class TfColorRangeViewer : public QWidget {
    Q_OBJECT
  public:
    explicit TfColorRangeViewer(QWidget* parent = nullptr);
};

} // namespace vantorel::tilelib::ui
