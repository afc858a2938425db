/*
 * Puts a TileImageEditor (m_edit) in a window that shows a 400 x 400 view of a library photo, a
 * crop frame with four corner handles over it, the current tile and the crop preview. Pointer
 * events on the view go to the ImageEdit_Mouse functions, which move m_edit.view's CropRect and
 * CropCorners; the window then moves its overlay widgets to match and, on release, shows
 * m_edit.output as the preview. openOn loads a tile from the library of the connected library
 * editor, and crop writes the framed part back into that tile as an edit pushed onto that editor.
 * openOn and crop both return at once until an editor is set.
 */
#include "tools/ui/cell_image_edit_window.h"

#include "tools/edit_commands.h"

#include "tilelib/ui/library_editor.h"
#include "imaging/ui/window_support.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel::tools::ui {

using imaging::ui::nameControl;
using imaging::ui::runGuarded;
using imaging::ui::showPicture;

namespace {
// The view's side, in logical units; the same value is passed to setViewSize, so the coordinates
// of the frame match the label's.
constexpr int kViewSide = 400;
constexpr int kPictureSide = 180;
// The handle side. Each handle is centred on its corner by subtracting kHandle / 2, which is 12 in
// integer division.
constexpr int kHandle = 25;
} // namespace

TfCellImageEdit::TfCellImageEdit(tilelib::ui::Tftilelibeditor* editor, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Image Editor"));
    nameControl(this, QStringLiteral("fCellImageEdit"), windowTitle());

    m_view = new imaging::ui::PictureLabel(this);
    nameControl(m_view, QStringLiteral("Img_tilecrop"), QStringLiteral("Photo and crop frame"));
    m_view->setFixedSize(kViewSide, kViewSide);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With tracking on, onMove gets every pointer move, not only moves made while a button is
    // held.
    m_view->setMouseTracking(true);
    m_view->setStyleSheet(QStringLiteral("background: white"));
    // The frame and its handles lie over the photo and let the pointer through.
    m_rect = new QFrame(this);
    m_rect->setObjectName(QStringLiteral("Rect_MIcrop"));
    m_rect->setStyleSheet(QStringLiteral("border: 2px solid black; background: transparent"));
    m_rect->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame stays hidden until ImageEdit_ShowOverlay has a loaded photo to place it over.
    m_rect->hide();
    for (int i = 0; i < 4; ++i) {
        auto* h = new QFrame(this);
        h->setObjectName(QStringLiteral("Circle%1").arg(i));
        h->setFixedSize(kHandle, kHandle);
        // A radius of 12 on a 25-pixel square makes each handle round.
        h->setStyleSheet(QStringLiteral("background: #66CCFF; border-radius: 12px"));
        h->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->hide();
        m_handles[i] = h;
    }
    m_current = new QLabel(this);
    nameControl(m_current, QStringLiteral("Image1"), QStringLiteral("Current tile"));
    m_current->setFixedSize(kPictureSide, kPictureSide);
    m_current->setAlignment(Qt::AlignCenter);
    m_preview = new QLabel(this);
    nameControl(m_preview, QStringLiteral("Image2"), QStringLiteral("Crop preview"));
    m_preview->setFixedSize(kPictureSide, kPictureSide);
    m_preview->setAlignment(Qt::AlignCenter);
    auto* reload = new QPushButton(QStringLiteral("Reload"), this);
    nameControl(reload, QStringLiteral("Button1"), reload->text());
    auto* cropButton = new QPushButton(QStringLiteral("Crop"), this);
    nameControl(cropButton, QStringLiteral("Button4"), cropButton->text());
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    nameControl(close, QStringLiteral("Button2"), close->text());

    auto* side = new QVBoxLayout;
    side->addWidget(m_current);
    side->addWidget(m_preview);
    side->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reload);
    buttons->addWidget(cropButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_view, 0, 0);
    grid->addLayout(side, 0, 1);
    grid->addLayout(buttons, 1, 0, 1, 2);

    // The view size is set before any load, so the first load already works at this screen's
    // scale.
    m_edit.setViewSize(kViewSide, kViewSide, float(devicePixelRatioF()));
    m_view->onDown = [this](QPointF p) { ImageEdit_MouseDown(m_edit, float(p.x()), float(p.y())); };
    m_view->onMove = [this](QPointF p) {
        ImageEdit_MouseMove(m_edit, float(p.x()), float(p.y()));
        // The overlay follows every move, so the frame and the handles track a drag live.
        ImageEdit_ShowOverlay();
    };
    m_view->onUp = [this](QPointF) {
        ImageEdit_MouseUp(m_edit);
        // MouseUp cuts the preview again into m_edit.output, so the preview is shown only after
        // it.
        showPreview();
    };
    m_view->onLeave = [this] { ImageEdit_MouseLeave(m_edit); };
    connect(reload, &QPushButton::clicked, this, [this] { ImageEdit_Load(); });
    connect(cropButton, &QPushButton::clicked, this, [this] { crop(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // A null editor is allowed here; setEditor can connect one later.
    if (editor) setEditor(*editor);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button1", "Loads the tile’s photo again, dropping the frame’s changes"},
                  {"Button4", "Cuts the framed part into the tile (an undo step of the library editor)"},
                  {"Button2", "Closes the image editor (Esc)"},
              });
}

void TfCellImageEdit::setEditor(tilelib::ui::Tftilelibeditor& editor) {
    m_editor = &editor;
    // Each tile that the library editor's list asks to have edited opens this window on that
    // index.
    connect(m_editor, &tilelib::ui::Tftilelibeditor::tileImageEditRequested, this,
            [this](int index) { openOn(index); });
}

QWidget* TfCellImageEdit::cropView() const {
    return m_view;
}

bool TfCellImageEdit::openOn(int index) {
    if (!m_editor) return false;
    bool loaded = false;
    runGuarded(this, [&] {
        // The view size is set again because devicePixelRatioF can differ if the window has moved
        // to another screen since it was built.
        m_edit.editedIndex = index;
        m_edit.setViewSize(kViewSide, kViewSide, float(devicePixelRatioF()));
        loaded = tools::ImageEdit_Load(m_edit, m_editor->library());
    });
    // The window is not shown when the photo does not exist, or when the load threw and runGuarded
    // handled the exception, which leaves loaded false.
    if (!loaded) return false;
    showPicture(m_current, m_edit.current);
    QPixmap pm = QPixmap::fromImage(m_edit.view.mi_Zoom);
    // The bitmap is tagged with the screen scale, so it is drawn at the view's logical size rather
    // than at its pixel size.
    pm.setDevicePixelRatio(m_edit.view.ScreenScale);
    m_view->setPixmap(pm);
    ImageEdit_ShowOverlay();
    showPreview();
    show();
    raise();
    return true;
}

void TfCellImageEdit::ImageEdit_Load() {
    // Reload opens the same tile again, which puts the frame back in its loaded position.
    openOn(m_edit.editedIndex);
}

void TfCellImageEdit::ImageEdit_ShowOverlay() {
    // No photo has been loaded yet, so there is nothing to place the frame over.
    if (m_edit.view.mi_Zoom.isNull()) return;
    const engine::TRectF& r = m_edit.view.CropRect;
    // The frame and the handles are children of the window, not of the view, so each position is
    // shifted by the view's place in the window.
    const QPoint at = m_view->pos();
    m_rect->setGeometry(QRectF(r.Left, r.Top, r.Width(), r.Height()).toRect().translated(at));
    m_rect->show();
    m_rect->raise();
    for (int i = 0; i < 4; ++i) {
        const engine::TPointF& c = m_edit.view.CropCorners[i];
        m_handles[i]->move(at + QPoint(int(c.X) - kHandle / 2, int(c.Y) - kHandle / 2));
        m_handles[i]->show();
        m_handles[i]->raise();
    }
}

void TfCellImageEdit::crop() {
    runGuarded(this, [this] {
        if (!m_editor) return;
        tilelib::ui::Tftilelibeditor& ed = *m_editor;
        const int index = m_edit.editedIndex;
        // Nothing is cut without a loaded photo, or when the index lies outside both the library's
        // count and kTileSlots.
        if (m_edit.view.mi_org.isNull() || index < 0 ||
            index >= std::min(ed.library().Count, tilelib::kTileSlots))
            return;
        // An undo step of the library editor, like a removal.
        auto edit = std::make_unique<tools::TileCropEdit>(
            ed.library(), index, [this, &ed](int at) {
                // The callback that the edit calls with a tile index refreshes that entry in the
                // editor and, when this window still shows the same tile, reloads the current
                // picture from the tile's file.
                ed.refreshEntry(at);
                // The tile as its file now is.
                if (isVisible() && m_edit.editedIndex == at)
                    showPicture(m_current, QImage(ed.library().GetFullName(at)));
            });
        // The editor's session keeps the original of the ready picture before it is overwritten.
        // On false, the unique_ptr destroys the edit, so no step is pushed.
        if (!tools::ImageEdit_Crop(m_edit, ed.library(),
                                   [&ed](const QString& path) { ed.session().keepOriginal(path); }))
            return;
        // The edit is finished only after a successful write, and its ownership then passes to the
        // editor through release.
        edit->finish();
        ed.pushEdit(edit.release());
        showPicture(m_current, m_edit.output);
        showPreview();
        ed.refreshEntry(m_edit.editedIndex);
    });
}

void TfCellImageEdit::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    ImageEdit_ShowOverlay(); // the layout has placed Img_tilecrop by now
}

void TfCellImageEdit::showPreview() {
    showPicture(m_preview, m_edit.output);
}

} // namespace vantorel::tools::ui
