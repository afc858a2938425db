#pragma once
// Tfoverview: "Monitor", the whole mosaic as one picture, drawn afresh on request and saved.
#include "engine/mosaic_context.h"
#include "imaging/ui/window_support.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace vantorel::workflow::ui {

class Tfoverview : public QWidget {
    Q_OBJECT
public:
    Tfoverview(engine::MosaicContext& ctx, QString projectsFolder, QWidget* parent = nullptr);

    void setViewMode(int mode) { m_viewMode = mode; }
    int viewMode() const { return m_viewMode; }
    // Overview_pbar1 as the progress of a render the main window runs.
    imaging::Progress& progress() { return m_progress; }

    // Overview_CopyMainView of the main window's view, then shows OverviewBitmap.
    void copyMainView(const QImage& mainView);
    // "RePaint": the final mosaic drawn afresh (nothing before a completed search).
    void Button1Click();
    // "Save Picture": asks for a file and writes the picture.
    void Button2Click();
    // "Close".
    void Button3Click() { close(); }

    // The picture shown (a copy of OverviewBitmap).
    const QImage& shownPicture() const { return Img_overview->image(); }

    imaging::ui::ImageView* Img_overview;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QProgressBar* Overview_pbar1;
    QLabel* LB_Progress;

private:
    engine::MosaicContext& m_ctx;
    QString m_projectsFolder;
    imaging::ui::ProgressBarProgress m_progress;
    int m_viewMode = 50;
};

// The filter of the overview's save dialog.
inline const QString kOverviewSaveFilter = QStringLiteral("jpg|*.jpg|bmp|*.bmp|png|*.png");

} // namespace vantorel::workflow::ui
