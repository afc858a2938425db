#pragma once
// A picture fitted into the widget with its aspect kept (overview, start screen, about).
#include <QImage>
#include <QWidget>

namespace vantorel::workflow::ui {

class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    QSize sizeHint() const override { return {200, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

} // namespace vantorel::workflow::ui
