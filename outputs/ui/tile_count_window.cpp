/*
 * Lists each used tile with its thumbnail, a row of text and a check box taken from the library's
 * ItemEnable. Both order buttons run TileCount_Refresh, which rebuilds m_ids and the list in the
 * same order, so row i of the list always belongs to m_ids[i]. Render Mosaic reads the check boxes
 * by row, applies them to the library and searches the mosaic again as one undo step, falling back
 * to the earlier mosaic if the search fails. Save writes the list as pictures; Export writes a CSV
 * or an XLSX file, chosen by the file's extension, and opens it.
 */
#include "outputs/ui/tile_count_window.h"

#include "imaging/ui/window_support.h"
#include "tools/edit_commands.h"
#include "imaging/long_operation.h"
#include "workflow/overview.h"
#include "workflow/project_pipeline.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorel::outputs::ui {

using imaging::ui::informationBox;
using imaging::ui::messageBox;
using imaging::ui::named;
using imaging::ui::ProgressBarProgress;
using imaging::ui::refuseWhileBusy;
using imaging::ui::runGuarded;

Tftilecount::Tftilecount(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_host(host) {
    setObjectName(QStringLiteral("Tftilecount"));
    setWindowTitle(QStringLiteral("Tile count"));
    resize(560, 640);

    m_list = named(new QListWidget, "ListView1", QStringLiteral("Tile count list"));
    m_list->setIconSize(QSize(32, 32));
    m_list->setUniformItemSizes(true);
    // A monospace font keeps the columns of the row texts aligned.
    QFont mono = m_list->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_list->setFont(mono);

    m_byId = named(new QRadioButton(QStringLiteral("Order By Tile ID")), "RadioButton1",
                   QStringLiteral("Order By Tile ID"));
    m_byCount = named(new QRadioButton(QStringLiteral("Order By Tile Count")),
                      "radiobutton_orderbycount", QStringLiteral("Order By Tile Count"));
    // The default order is checked before the toggled signals are connected, so construction does
    // not refresh the list; it stays empty until TileCount_Refresh runs.
    m_byId->setChecked(true);
    auto* order = new QButtonGroup(this);
    order->addButton(m_byId);
    order->addButton(m_byCount);
    m_render = named(new QPushButton(QStringLiteral("Render Mosaic")), "Button5",
                     QStringLiteral("Render Mosaic"));
    m_save = named(new QPushButton(QStringLiteral("Save ")), "Button3", QStringLiteral("Save "));
    m_export = named(new QPushButton(QStringLiteral("Export Excel (Win Version)")), "Button4",
                     QStringLiteral("Export Excel (Win Version)"));

    auto* top = new QHBoxLayout;
    top->addWidget(m_byId);
    top->addWidget(m_byCount);
    top->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_render);
    buttons->addWidget(m_save);
    buttons->addWidget(m_export);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_list, 1);
    main->addLayout(buttons);

    // Each radio button refreshes when it becomes checked.
    connect(m_byId, &QRadioButton::toggled, this, [this](bool on) {
        // toggled fires for the button being unchecked as well as for the one being checked; the
        // on test keeps each switch to a single refresh.
        if (on) runGuarded(this, [this] { TileCount_Refresh(); });
    });
    connect(m_byCount, &QRadioButton::toggled, this, [this](bool on) {
        if (on) runGuarded(this, [this] { TileCount_Refresh(); });
    });
    connect(m_render, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button5Click(); }); });
    connect(m_save, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button3Click(); }); });
    connect(m_export, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button4Click(); }); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"RadioButton1", "Lists the tiles in library order"},
                  {"radiobutton_orderbycount", "Lists the most used tiles first"},
                  {"Button5", "Searches the mosaic again without the unchecked tiles (an undo step; Esc stops it)"},
                  {"Button3", "Saves the list as pictures"},
                  {"Button4", "Writes the list as a spreadsheet and opens it"},
              });
}

// entry.ID indexes both the thumbnails and lib.ItemEnable, so each row's check box shows whether
// its tile is currently enabled.
void Tftilecount::TileCount_Refresh() {
    m_ids = outputs::TileCount_Refresh(m_ctx, m_byCount->isChecked());
    m_list->clear();
    const auto& lib = *m_ctx.ProjectTileLib;
    for (const TCountID& entry : m_ids) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(tileThumbnail(lib, entry.ID))),
                                         tileCountRowText(entry, tileFileName(lib, entry.ID)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(lib.ItemEnable[entry.ID] ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(item);
    }
}

void Tftilecount::Button5Click() {
    if (refuseWhileBusy()) return;
    imaging::LongOperation busy;
    // The check states are collected by row, which lines them up with m_ids, since both come from
    // the last refresh.
    std::vector<bool> checked;
    for (int i = 0; i < m_list->count(); ++i)
        checked.push_back(m_list->item(i)->checkState() == Qt::Checked);
    // The edit and a copy of the main view are taken before applyItemEnable changes the library,
    // so the catch block has both to fall back to.
    auto edit = std::make_unique<tools::MosaicEdit>(m_ctx, QStringLiteral("Render Mosaic"));
    const QImage viewBefore = m_host.mainView();
    applyItemEnable(m_ctx, m_ids, checked);
    m_render->setEnabled(false);
    // The destructor turns the button back on at every exit, including a throw or a cancelled
    // search.
    struct Enable {
        QPushButton* b;
        ~Enable() { b->setEnabled(true); }
    } enableAgain{m_render};
    try {
        imaging::CancellableScope cancellable(m_host.mainProgress());
        renderProjectAgain(m_ctx, m_host.mainView(), &m_host.mainProgress());
    } catch (...) {
        // A failed or cancelled search leaves the mosaic it started from.
        edit->restoreBefore();
        m_host.mainView() = viewBefore;
        m_host.mainProgress().setProgress(0);
        m_host.mainViewChanged();
        TileCount_Refresh();
        throw;
    }
    // Only after a successful search: the overview copies the new view, the edit is finished, and
    // the edit is handed to m_editSink only when it changed something; otherwise it is dropped
    // when the function returns.
    workflow::Overview_CopyMainView(m_ctx, m_host.mainView());
    m_host.mainViewChanged();
    edit->finish();
    emit mosaicRendered();
    if (m_editSink && edit->changedAnything()) m_editSink(std::move(edit));
    // The usage counts change with the new mosaic, so the list is rebuilt.
    TileCount_Refresh();
    if (const QString empty = workflow::emptyCellsWarning(m_ctx); !empty.isEmpty())
        messageBox(this, QMessageBox::Warning, empty);
}

// Used by both save dialogs: the project folder when it exists, otherwise the user's documents
// folder.
QString Tftilecount::startFolder() const {
    const QString root = m_ctx.mproject->cfg.RootPath.str();
    if (!root.isEmpty() && QFileInfo(root).isDir()) return root;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void Tftilecount::Button3Click() {
    if (refuseWhileBusy()) return;
    QFileDialog dialog(this, QStringLiteral("Save "), startFolder(),
                       QStringLiteral("*.jpg (*.jpg)"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.selectFile(QStringLiteral("TileCountList"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QFileInfo chosen(dialog.selectedFiles().first());
    imaging::LongOperation busy;
    ProgressBarProgress progress;
    // The chosen path is split into its folder and its file name, the two forms
    // saveTileCountImages takes.
    saveTileCountImages(m_ctx, chosen.absolutePath(), chosen.fileName(), &progress);
}

void Tftilecount::Button4Click() {
    const QString xlsx = QStringLiteral("Excel Workbook (*.xlsx)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    QFileDialog dialog(this, QStringLiteral("Export Excel (Win Version)"), startFolder(),
                       xlsx + QStringLiteral(";;") + csv);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.selectFile(QStringLiteral("TileCount.xlsx"));
    // Switching the filter switches the default suffix, so a name typed without an extension gets
    // the matching one, which exportTo then reads. For example, "TileCount" typed under the CSV
    // filter becomes TileCount.csv and is written as CSV.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, csv](const QString& f) {
        dialog.setDefaultSuffix(f == csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    exportTo(dialog.selectedFiles().first(), true);
}

void Tftilecount::exportTo(const QString& path, bool open) {
    // The extension is compared without regard to case; anything other than csv, including no
    // extension, is written as XLSX.
    if (QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        writeTileCountCsv(m_ctx, path);
    else
        writeTileCountXlsx(m_ctx, path);
    // The file is already written at this point, so a failure to open it is only reported as
    // information, with the path in native form.
    if (open && !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        informationBox(
            this,
            QStringLiteral("The list was written to \"%1\", but no program is set up to open it.")
                .arg(QDir::toNativeSeparators(path)));
}

} // namespace vantorel::outputs::ui
