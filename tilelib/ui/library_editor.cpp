/*
 * Edits the shared tile library in a window that lists its tiles with thumbnails. Photos are added
 * from a file dialog, a folder or a drop through addTileSamples, with a progress bar and cancel;
 * removals and other edits go on a QUndoStack. openEditor clears the stack, fills the list and
 * begins m_session on the library as it is. Save writes the library, deletes the files of applied
 * removals, clears the stack and ends the session; Discard restores through the session. Adding,
 * saving, discarding, removing, undo and redo each return at once while a LongOperation runs.
 */
#include "tilelib/ui/library_editor.h"
#include "tilelib/photo_folders.h"

#include "imaging/image_func.h"
#include "imaging/long_operation.h"
#include "imaging/photo_reader.h"
#include "imaging/ui/window_support.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vantorel::tilelib::ui {

using namespace imaging::ui;

namespace {

// Reads with the photo's orientation applied and fits it centred into 32 x 32. When nothing comes
// out, e.g. the file cannot be read, a plain white square is used so every row still gets an icon.
QIcon thumbnail(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage thumb;
    imaging::Bitmap_FitCentered(reader.read(), thumb, 32, 32, 0xFFFFFFFFu);
    if (thumb.isNull()) {
        thumb = QImage(32, 32, QImage::Format_ARGB32);
        thumb.fill(0xFFFFFFFFu);
    }
    return QIcon(QPixmap::fromImage(thumb));
}

} // namespace

Tftilelibeditor::Tftilelibeditor(TTilelib& workTileLib, QWidget* parent)
    : QWidget(parent, Qt::Window), m_lib(workTileLib) {
    setWindowTitle(QStringLiteral("Edit Cap Image Library"));
    setAcceptDrops(true);
    nameControl(this, QStringLiteral("tftilelibeditor"), windowTitle());
    resize(620, 560);

    m_list = new QTreeWidget(this);
    nameControl(m_list, QStringLiteral("listview1"), QStringLiteral("Tiles"));
    // Column 0 holds the slot number, name and icon; column 1 holds the full ready path, with the
    // header hidden.
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setIconSize(QSize(32, 32));
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    m_add = new QPushButton(QStringLiteral("Add Tile Sample"), this);
    nameControl(m_add, QStringLiteral("Button2"), m_add->text());
    m_save = new QPushButton(QStringLiteral("Save Changes"), this);
    nameControl(m_save, QStringLiteral("Button5"), m_save->text());
    m_discard = new QPushButton(QStringLiteral("Discard Changes"), this);
    nameControl(m_discard, QStringLiteral("Button6"), m_discard->text());
    m_addFolder = new QPushButton(QStringLiteral("Add Folder..."), this);
    nameControl(m_addFolder, QStringLiteral("bt_addfolder"), QStringLiteral("Add Folder"));
    m_addFolder->setToolTip(QStringLiteral("Adds the photos of a folder as tiles"));
    m_subfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);
    nameControl(m_subfolders, QStringLiteral("CheckBox_subfolders"), m_subfolders->text());
    m_subfolders->setChecked(true);
    m_subfolders->setToolTip(QStringLiteral("A folder added or dropped brings the photos of its "
                                            "sub-folders too (hidden folders are skipped)"));
    m_skipDuplicates = new QCheckBox(QStringLiteral("Skip duplicates"), this);
    nameControl(m_skipDuplicates, QStringLiteral("CheckBox_skipduplicates"),
                m_skipDuplicates->text());
    m_skipDuplicates->setChecked(true);
    m_skipDuplicates->setToolTip(
        QStringLiteral("Photos already in the library, or added twice at once, are left out: the "
                       "same file, or the same picture re-encoded, resized or slightly "
                       "recoloured. They are listed after adding."));
    m_smartCrop = new QCheckBox(QStringLiteral("Smart crop"), this);
    nameControl(m_smartCrop, QStringLiteral("CheckBox_smartcrop"), m_smartCrop->text());
    m_smartCrop->setToolTip(QStringLiteral("New tiles are cut over the faces in their photos, or "
                                           "over the most eye-catching part, instead of the "
                                           "centre"));
    m_remove = new QPushButton(QStringLiteral("Remove from Library"), this);
    nameControl(m_remove, QStringLiteral("bt_removetile"), m_remove->text());
    m_remove->setToolTip(QStringLiteral("Takes the selected tile out of the library (Delete); "
                                        "Ctrl+Z puts it back until the changes are saved"));
    m_add->setToolTip(QStringLiteral("Adds photos to the library as tiles"));
    m_save->setToolTip(QStringLiteral("Writes the library with its changes"));
    m_discard->setToolTip(QStringLiteral("Puts the library back as it was when opened"));
    m_colorButton = new QPushButton(QStringLiteral("Show Color Range"), this);
    nameControl(m_colorButton, QStringLiteral("Button_colorrange"), m_colorButton->text());
    m_colorImage = new QLabel(this);
    nameControl(m_colorImage, QStringLiteral("Image1"), QStringLiteral("Color range"));
    m_colorImage->setFixedSize(540, 180);
    m_colorImage->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    nameControl(m_progress, QStringLiteral("ProgressBar1"), QStringLiteral("Progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_addFolder);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_discard);
    // How the next photos are added.
    auto* choices = new QHBoxLayout;
    choices->addWidget(m_subfolders);
    choices->addWidget(m_skipDuplicates);
    choices->addWidget(m_smartCrop);
    choices->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(choices);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_colorButton, 0, Qt::AlignLeft);
    layout->addWidget(m_colorImage, 0, Qt::AlignHCenter);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(cancelButton(this));
    layout->addLayout(progressRow);

    connect(m_add, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        const QString patterns = imaging::photoNamePatterns(QStringLiteral(" "));
        // Each pattern is also offered in upper case, so upper-case extensions match where filters
        // are case-sensitive.
        dialog.setNameFilters({QStringLiteral("Pictures (%1 %2)").arg(patterns, patterns.toUpper()),
                               QStringLiteral("All files (*)")});
        if (dialog.exec() == QDialog::Accepted) addSamples(dialog.selectedFiles());
    });
    connect(m_save, &QPushButton::clicked, this, [this] { saveChanges(); });
    connect(m_discard, &QPushButton::clicked, this, [this] { discardChanges(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(m_addFolder, &QPushButton::clicked, this, [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Add the photos of a folder"));
        if (!folder.isEmpty()) addFolder(folder);
    });
    auto* removeKey = new QAction(m_list);
    removeKey->setShortcut(QKeySequence::Delete);
    // Delete acts only while the list or its children have focus, not in the window's other
    // controls.
    removeKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(removeKey, &QAction::triggered, this, [this] { removeSelected(); });
    m_list->addAction(removeKey);
    // Removals and tile crops can be undone until the changes are saved or discarded.
    m_undo = new QUndoStack(this);
    m_undoButton = new QPushButton(QStringLiteral("Undo"), this);
    nameControl(m_undoButton, QStringLiteral("bt_undo"), QStringLiteral("Undo"));
    m_redoButton = new QPushButton(QStringLiteral("Redo"), this);
    nameControl(m_redoButton, QStringLiteral("bt_redo"), QStringLiteral("Redo"));
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    m_undoButton->setToolTip(QStringLiteral("Undoes the last removal or crop (Ctrl+Z)"));
    m_redoButton->setToolTip(QStringLiteral("Does the undone step again (Ctrl+Shift+Z)"));
    connect(m_undo, &QUndoStack::canUndoChanged, m_undoButton, &QWidget::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, m_redoButton, &QWidget::setEnabled);
    connect(m_undo, &QUndoStack::undoTextChanged, m_undoButton, [b = m_undoButton](const QString& what) {
        b->setToolTip(QStringLiteral("Undo %1 (Ctrl+Z)").arg(what));
    });
    connect(m_undo, &QUndoStack::redoTextChanged, m_redoButton, [b = m_redoButton](const QString& what) {
        b->setToolTip(QStringLiteral("Redo %1 (Ctrl+Shift+Z)").arg(what));
    });
    // Undo and Redo go right after Remove: inserted at Remove's index + 1, then at + 2, which is
    // after Undo.
    buttons->insertWidget(buttons->indexOf(m_remove) + 1, m_undoButton);
    buttons->insertWidget(buttons->indexOf(m_remove) + 2, m_redoButton);
    connect(m_undoButton, &QPushButton::clicked, this, [this] { undoStep(); });
    connect(m_redoButton, &QPushButton::clicked, this, [this] { redoStep(); });
    // Window-wide shortcuts, so undo works wherever focus is in the editor; redo answers both
    // Ctrl+Shift+Z and Ctrl+Y.
    const auto key = [this](QList<QKeySequence> keys, void (Tftilelibeditor::*step)()) {
        auto* a = new QAction(this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, step);
        addAction(a);
    };
    key({QKeySequence::Undo}, &Tftilelibeditor::undoStep);
    key({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
        &Tftilelibeditor::redoStep);
    connect(m_colorButton, &QPushButton::clicked, this, [this] { showColorRange(); });
    // Clicking and activating a row (Enter or double-click, as the platform has it) both select
    // its slot.
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { selectEntry(m_list->indexOfTopLevelItem(item)); });
    connect(m_list, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { selectEntry(m_list->indexOfTopLevelItem(item)); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button_colorrange", "Shows the colours the library’s tiles cover"},
              });
}

Tftilelibeditor::~Tftilelibeditor() {
    // The stack goes with the window's children and tells of its clearing on the way: no
    // one is to hear it by then.
    m_undo->disconnect();
}

void Tftilelibeditor::openEditor() {
    // Cleared first, so commands left from an earlier opening, possibly on another library, are
    // never undone against this one.
    m_undo->clear();
    runGuarded(this, [this] {
        fillList();
        // The session starts on the library as loaded; Discard restores through it.
        m_session.begin(m_lib);
        m_colorImage->clear();
        show();
        raise();
    });
}

void Tftilelibeditor::fillList() {
    m_list->clear();
    // Clamped so a Count outside 0..2049 never indexes past items.
    const int n = std::clamp(m_lib.Count, 0, kTileSlots);
    for (int i = 0; i < n; ++i) {
        auto* item = new QTreeWidgetItem(m_list);
        // Slot 0 shows as "  1:    name": the number is padded to three characters.
        item->setText(0, QString::asprintf("%3d", i + 1) + QStringLiteral(":    ") +
                             m_lib.items[i].FileName.str());
        item->setText(1, m_lib.GetFullName(i));
        item->setIcon(0, thumbnail(m_lib.GetFullName(i)));
    }
}

void Tftilelibeditor::refreshEntry(int index) {
    // Only the icon is renewed; an index with no row does nothing.
    if (QTreeWidgetItem* item = m_list->topLevelItem(index))
        item->setIcon(0, thumbnail(m_lib.GetFullName(index)));
}

void Tftilelibeditor::addSamples(const QStringList& files) {
    // A second add while one runs is dropped, including a drop deferred to a later event.
    if (imaging::LongOperation::running()) return;
    AddSamplesResult result;
    bool finished = false;
    {
        // The busy marker and the progress binding end with this block, before the list is
        // refilled.
        imaging::LongOperation busy;
        ProgressBarProgress progress(m_progress);
        progress.setCancellable(true);
        finished = runGuarded(this, [&] {
            // The session is passed only while one is active; duplicate skipping and the crop
            // follow the check boxes as they are at this moment.
            result = addTileSamples(m_lib, files, &progress,
                                    m_session.active() ? &m_session : nullptr,
                                    m_skipDuplicates->isChecked(),
                                    m_smartCrop->isChecked() ? TileCrop::Smart : TileCrop::Centre);
        });
    }
    // Refilled whether or not the add finished, so the list shows whatever tiles m_lib holds now.
    fillList();
    m_progress->setValue(0);
    // No report when runGuarded did not finish the add.
    if (!finished) return;
    const QString report = addSamplesReport(result);
    // A warning rather than information when any photo failed.
    if (!report.isEmpty())
        messageBox(this,
                   result.failures.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                   report);
}

void Tftilelibeditor::saveChanges() {
    if (imaging::LongOperation::running()) return;
    runGuarded(this, [this] {
        // The library file is written first; a throw here leaves every tile file in place and the
        // stack as it was.
        m_lib.SaveTilelib();
        // The removed tiles' files go once no saved list names them.
        QStringList removed;
        // Commands below index() are the applied ones; undone removals sit above it and keep their
        // files.
        for (int i = 0; i < m_undo->index(); ++i)
            if (auto* r = dynamic_cast<const TileRemoveEdit*>(m_undo->command(i)))
                removed << r->removedName();
        for (const QString& name : std::as_const(removed)) {
            // Skipped: an empty name, one that could leave the library folder, and one a slot
            // still uses, e.g. a tile added again under the same name after its removal.
            if (name.isEmpty() || !TileNameProblem(name).isEmpty() || m_lib.ImgFileExists(name))
                continue;
            // Both copies go, the ready tile and its source photo; a missing file is simply not
            // removed.
            QFile::remove(QDir(m_lib.rootPath()).filePath(QStringLiteral("ready/") + name));
            QFile::remove(QDir(m_lib.rootPath()).filePath(QStringLiteral("source/") + name));
        }
        m_undo->clear();
        // The preview is rebuilt from the saved tiles; librarySaved then lets the browser refresh
        // its lists.
        m_lib.BuildPreview();
        m_session.end();
        emit librarySaved();
        hide();
    });
}

void Tftilelibeditor::discardChanges() {
    if (imaging::LongOperation::running()) return;
    runGuarded(this, [this] {
        m_session.restore(m_lib);
        // Cleared after restoring, since its commands describe changes to the state just thrown
        // away.
        m_undo->clear();
        hide();
    });
}

void Tftilelibeditor::showColorRange() {
    // With no colour-range function set, the button does nothing.
    if (!m_colorRange) return;
    runGuarded(this, [this] { showPicture(m_colorImage, m_colorRange(m_lib)); });
}

void Tftilelibeditor::selectEntry(int index) {
    // Only slots in use; an image edit is requested only when the tile's source copy is on disk.
    if (index < 0 || index >= m_lib.Count) return;
    m_selectedTile = index;
    if (QFileInfo(m_lib.GetsourceName(index)).isFile()) emit tileImageEditRequested(index);
}

void Tftilelibeditor::addFolder(const QString& folder) {
    const QStringList photos = CollectPhotos(folder, m_subfolders->isChecked());
    // An empty folder is reported instead of starting an add of nothing.
    if (photos.isEmpty()) {
        messageBox(
            this, QMessageBox::Information,
            QStringLiteral("There are no photos in \"%1\".").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    addSamples(photos);
}

void Tftilelibeditor::setAddChoices(bool subfolders, bool skipDuplicates, bool smartCrop) {
    m_subfolders->setChecked(subfolders);
    m_skipDuplicates->setChecked(skipDuplicates);
    m_smartCrop->setChecked(smartCrop);
}

void Tftilelibeditor::removeSelected() {
    if (imaging::LongOperation::running()) return;
    // No current row gives -1.
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    // The command can call showSlot to refill the list at a slot.
    auto edit = std::make_unique<TileRemoveEdit>(m_lib, index, [this](int at) { showSlot(at); });
    // An edit that removed nothing, e.g. on index -1, is dropped before it reaches the stack.
    if (!edit->removedAnything()) return;
    // QUndoStack::push takes ownership and calls the command's redo().
    m_undo->push(edit.release());
    // The row that took the removed tile's place is selected; removing the last of five tiles
    // (index 4) clamps to index 3.
    showSlot(index);
}

void Tftilelibeditor::pushEdit(QUndoCommand* edit) {
    // Edits made elsewhere join the same stack, so undo, redo and the clearing on Save or Discard
    // treat them with the removals.
    m_undo->push(edit);
}

void Tftilelibeditor::showSlot(int index) {
    fillList();
    const int n = m_list->topLevelItemCount();
    if (n > 0) m_list->setCurrentItem(m_list->topLevelItem(std::clamp(index, 0, n - 1)));
}

void Tftilelibeditor::undoStep() {
    // Refused while a long operation runs or when there is nothing to undo.
    if (imaging::LongOperation::running() || !m_undo->canUndo()) return;
    runGuarded(this, [this] { m_undo->undo(); });
}

void Tftilelibeditor::redoStep() {
    if (imaging::LongOperation::running() || !m_undo->canRedo()) return;
    runGuarded(this, [this] { m_undo->redo(); });
}

void Tftilelibeditor::dragEnterEvent(QDragEnterEvent* e) {
    // Any drag carrying URLs is accepted; which paths are usable is decided at the drop.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void Tftilelibeditor::dropEvent(QDropEvent* e) {
    // Files as dropped; a folder gives its photos as "Add Folder..." does.
    QStringList files;
    // Only local paths are taken; entries that are neither a folder nor a file are left out.
    for (const QString& path : droppedLocalPaths(e->mimeData())) {
        const QFileInfo fi(path);
        if (fi.isDir()) {
            files << CollectPhotos(fi.absoluteFilePath(), m_subfolders->isChecked());
        } else if (fi.isFile()) {
            files << fi.absoluteFilePath();
        }
    }
    e->acceptProposedAction();
    if (files.isEmpty()) return;
    // Deferred to the event loop so the drop is answered before the add runs; files is captured by
    // copy.
    QTimer::singleShot(0, this, [this, files] { addSamples(files); });
}

} // namespace vantorel::tilelib::ui
