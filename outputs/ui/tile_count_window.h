#pragma once
// Tftilecount, "Tile count": the cells per tile, switching tiles off and rendering again,
// list images and the spreadsheet export.
#include "engine/mosaic_context.h"
#include "outputs/tile_statistics.h"
#include "workflow/ui/main_view_host.h"

#include <QUndoCommand>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QListWidget;
class QPushButton;
class QRadioButton;

namespace vantorel::outputs::ui {

class Tftilecount : public QWidget {
    Q_OBJECT
  public:
    Tftilecount(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                QWidget* parent = nullptr);

    // Recounts and refills the list (the main window calls it before showing the window).
    // Throws OutputError for a tile image that cannot be read.
    void TileCount_Refresh();
    // "Render Mosaic": the check marks into ItemEnable, search again, draw into the main
    // view, refresh.
    void Button5Click();
    // "Save ": asks for a file name, then writes the list images.
    void Button3Click();
    // "Export Excel (Win Version)": asks for a .xlsx (or .csv) file, writes it and opens it.
    void Button4Click();
    // The export without the dialog; .csv writes comma-separated text, anything else .xlsx.
    void exportTo(const QString& path, bool open);

    // Takes each finished "Render Mosaic" as an undoable step (unset: the step is dropped).
    void setEditSink(std::function<void(std::unique_ptr<QUndoCommand>)> sink) {
        m_editSink = std::move(sink);
    }

    const std::vector<TCountID>& TileCountIDs() const { return m_ids; }
    QListWidget* list() const { return m_list; }

  signals:
    // The main view holds a freshly rendered mosaic.
    void mosaicRendered();

  private:
    QString startFolder() const;

    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    std::function<void(std::unique_ptr<QUndoCommand>)> m_editSink;
    std::vector<TCountID> m_ids;
    QListWidget* m_list;
    QRadioButton* m_byId;
    QRadioButton* m_byCount;
    QPushButton* m_render;
    QPushButton* m_save;
    QPushButton* m_export;
};

} // namespace vantorel::outputs::ui
