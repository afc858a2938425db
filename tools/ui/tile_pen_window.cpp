/*
 * Tile Pen window: a list of the project library's tiles with thumbnails, a card showing the
 * chosen tile, and an Apply button. Choosing a list entry sets m_penTile. While the main window is
 * in pen mode, it hands each clicked cell to TilePen_Paint, which puts that tile into the cell
 * through tools::TilePen_Paint and tells the host before and after the change. Apply draws the
 * whole final view again, and hiding the window from the program emits penHidden.
 */
#include "tools/ui/tile_pen_window.h"

#include "engine/mosaic_render.h"
#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel::tools::ui {

using imaging::ui::nameControl;
using imaging::ui::runGuarded;
using imaging::ui::showPicture;

Tftilepen::Tftilepen(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_ctx(ctx), m_host(host) {
    setWindowTitle(QStringLiteral("Tile Pen"));
    nameControl(this, QStringLiteral("ftilepen"), windowTitle());
    resize(260, 520);

    m_list = new QListWidget(this);
    nameControl(m_list, QStringLiteral("ListView1"), QStringLiteral("Tiles"));
    m_list->setIconSize(QSize(32, 32));
    m_card = new QLabel(this);
    nameControl(m_card, QStringLiteral("Image1"), QStringLiteral("Pen tile"));
    m_card->setFixedSize(65, 65);
    m_card->setAlignment(Qt::AlignCenter);
    auto* applyButton = new QPushButton(QStringLiteral("Apply "), this);
    nameControl(applyButton, QStringLiteral("Button2"), QStringLiteral("Apply"));
    applyButton->setToolTip(QStringLiteral("Draw the whole mosaic again"));
    auto* close = new QPushButton(QStringLiteral("CLOSE"), this);
    nameControl(close, QStringLiteral("Button1"), close->text());

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_card);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(applyButton);
    buttons->addWidget(close);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choosePenTile(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choosePenTile(m_list->row(item)); });
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button1", "Ends painting with the tile pen (Esc)"},
              });
}

void Tftilepen::TilePen_Fill() {
    runGuarded(this, [this] {
        // The old entries are removed first, so a smaller library leaves no stale rows behind.
        m_list->clear();
        const tilelib::TTilelib& lib = *m_ctx.ProjectTileLib;
        // The count is kept within 0 and kTileSlots; a negative count gives an empty list.
        const int n = std::clamp(lib.Count, 0, tilelib::kTileSlots);
        for (int t = 0; t < n; ++t)
            new QListWidgetItem(QIcon(QPixmap::fromImage(TilePen_Thumbnail(lib, t))),
                                QString::number(t), m_list);
        // setCurrentRow only highlights the row and does not emit itemClicked, so m_penTile keeps
        // its previous value.
        if (n > 0) m_list->setCurrentRow(0);
        // A tile left over from a larger library paints nothing; the card says so.
        showPicture(m_card, TilePen_Card(lib, m_penTile));
    });
}

void Tftilepen::choosePenTile(int tile) {
    // A negative tile is stored as it is; the card is left alone, and TilePen_Paint then ignores
    // clicks.
    m_penTile = tile;
    if (tile >= 0)
        runGuarded(this, [&] { showPicture(m_card, TilePen_Card(*m_ctx.ProjectTileLib, tile)); });
}

void Tftilepen::TilePen_Paint(int column, int row) {
    // Nothing is painted while a long operation is running or while no tile is chosen.
    if (imaging::LongOperation::running() || m_penTile < 0) return;
    runGuarded(this, [&] {
        // The host is told about the stroke before the cell changes.
        m_host.cellAboutToChange(QStringLiteral("Pen Stroke"), column, row);
        // Only a cell that TilePen_Paint reports as changed marks the project as changed and
        // redraws the main view.
        if (tools::TilePen_Paint(m_ctx, column, row, m_penTile, &m_host.mainView())) {
            m_host.projectChanged();
            m_host.mainViewChanged();
        }
    });
}

void Tftilepen::apply() {
    if (imaging::LongOperation::running()) return;
    runGuarded(this, [this] {
        imaging::LongOperation busy;
        imaging::Progress& progress = m_host.mainProgress();
        // The final view is drawn at the project's preview scale, using the host's progress bar.
        engine::RenderView(m_ctx, engine::kViewFinal, m_host.mainView(),
                           engine::Single(m_ctx.mproject->cfg.PreviewScale), &progress);
        // The shared progress bar is set back to zero once the drawing is done.
        progress.setProgress(0);
        m_host.mainViewChanged();
    });
}

void Tftilepen::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Only a hide() or close() made by the program emits; a minimise by the window system does
    // not.
    if (!e->spontaneous()) emit penHidden();
}

} // namespace vantorel::tools::ui
