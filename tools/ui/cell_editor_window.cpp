/*
 * Builds the Tile Picker window around a CellPicker (m_picker), which holds the selected cell and
 * the strip of its candidate tiles; this window lays out the widgets, forwards clicks from the
 * main view and from the strip to the picker, and paints what the picker returns.
 * CellEditor_ShowCell fills the card, the group title and the scroll range from the picker.
 * CellEditor_DrawStrip then copies the scrolled slice of the picker's strip into Image2 and, while
 * the strip has the focus, frames the candidate at m_current. A click or a key ends in
 * chooseCandidate, which tells the host before and after the cell changes.
 */
#include "tools/ui/cell_editor_window.h"

#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel::tools::ui {

using imaging::ui::nameControl;
using imaging::ui::runGuarded;
using imaging::ui::showPicture;

// Qt::Tool makes this a tool window of the parent; the picker shares the same mosaic context as
// the window.
TfCellEditor::TfCellEditor(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                           QWidget* parent)
    : QWidget(parent, Qt::Tool), m_ctx(ctx), m_host(host), m_picker(ctx) {
    setWindowTitle(QStringLiteral("Tile Picker"));
    nameControl(this, QStringLiteral("fCellEditor"), windowTitle());

    auto* infoBox = new QGroupBox(QStringLiteral("Cell Info"), this);
    infoBox->setObjectName(QStringLiteral("GroupBox1"));
    m_card = new QLabel(infoBox);
    nameControl(m_card, QStringLiteral("Image1"), QStringLiteral("Cell card"));
    // The card label is fixed at the same 128 x 153 size that showInfo draws its image in.
    m_card->setFixedSize(128, 153);
    m_card->setAlignment(Qt::AlignCenter);
    m_pos = new QLabel(QStringLiteral("Pos"), infoBox);
    nameControl(m_pos, QStringLiteral("Label1"), QStringLiteral("Pos"));
    m_color = new QLabel(QStringLiteral("Color"), infoBox);
    nameControl(m_color, QStringLiteral("Label2"), QStringLiteral("Color"));
    m_tileId = new QLabel(QStringLiteral("Tild ID"), infoBox);
    nameControl(m_tileId, QStringLiteral("Label3"), QStringLiteral("Tile ID"));
    auto* infoLayout = new QVBoxLayout(infoBox);
    infoLayout->addWidget(m_card);
    infoLayout->addWidget(m_pos);
    infoLayout->addWidget(m_color);
    infoLayout->addWidget(m_tileId);
    infoLayout->addStretch();

    m_group = new QGroupBox(QStringLiteral("Images Match the Cell"), this);
    m_group->setObjectName(QStringLiteral("GroupBox2"));
    m_strip = new imaging::ui::PictureLabel(m_group);
    nameControl(m_strip, QStringLiteral("Image2"), QStringLiteral("Candidate tiles"));
    // The strip label is fixed at the same 537 x 192 size as the canvas that CellEditor_DrawStrip
    // paints.
    m_strip->setFixedSize(537, 192);
    m_strip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_strip->setFocusPolicy(Qt::StrongFocus);
    m_strip->installEventFilter(this);
    m_scroll = new QScrollBar(Qt::Horizontal, m_group);
    nameControl(m_scroll, QStringLiteral("ScrollBar_cellpicker"),
                QStringLiteral("Candidates scroll"));
    // The range stays empty until a cell is shown; an arrow click scrolls a quarter of a card and
    // a page click scrolls one whole card.
    m_scroll->setRange(0, 0);
    m_scroll->setSingleStep(kCardWidth / 4);
    m_scroll->setPageStep(kCardWidth);
    auto* groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_strip);
    groupLayout->addWidget(m_scroll);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(infoBox);
    layout->addWidget(m_group, 1);

    // Any change of the scroll value redraws the strip, and the key handling relies on this when
    // it calls setValue.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this] { CellEditor_DrawStrip(); });
    // The x position is in strip pixels; CellEditor_CandidateAt adds the scroll offset to find the
    // card.
    m_strip->onDown = [this](QPointF p) { chooseAt(p.x()); };

    // Until the first cell is shown, the card is an empty filled picture.
    QImage blank(128, 153, QImage::Format_ARGB32);
    blank.fill(0xF0F0F0F0u);
    showPicture(m_card, blank);
    CellEditor_DrawStrip();
}

void TfCellEditor::setReady() {
    m_picker.setReady(true);
}

void TfCellEditor::CellEditor_ShowCell(int column, int row) {
    runGuarded(this, [&] {
        imaging::ui::ProgressBarProgress events(nullptr);
        m_picker.CellEditor_ShowCell(column, row, &events);
        showInfo(m_picker.info());
        m_group->setTitle(m_picker.groupTitle());
        m_scroll->setRange(0, m_picker.scrollMax());
        // Each new cell starts at its first candidate. setValue(0) emits valueChanged only when
        // the value changes, so the explicit draw below covers the case where the strip was
        // already at 0.
        m_current = 0;
        m_scroll->setValue(0);
        CellEditor_DrawStrip();
    });
}

void TfCellEditor::CellEditor_ShowInfo(int column, int row) {
    runGuarded(this, [&] { showInfo(m_picker.CellEditor_ShowInfo(column, row)); });
}

void TfCellEditor::CellEditor_BuildStrip() {
    runGuarded(this, [&] { m_picker.CellEditor_BuildStrip(); });
}

void TfCellEditor::CellEditor_DrawStrip() {
    // The canvas is cleared first, so the parts that the picker's strip does not cover stay
    // filled.
    QImage visible(537, 192, QImage::Format_ARGB32);
    visible.fill(0xFFF0F0F0u);
    {
        QPainter painter(&visible);
        painter.drawImage(0, 0, m_picker.CellEditor_DrawStrip(m_scroll->value()));
        // The frame is drawn only while the strip has the focus and m_current names a candidate
        // that exists; with no candidates, no frame is drawn.
        if (m_strip->hasFocus() && m_current < CellEditor_StripCount(m_ctx.PickerTileList.Count)) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
            painter.setBrush(Qt::NoBrush);
            // The pen is 3 wide, so the 1.5 inset keeps the whole stroke inside the card. For
            // example, with m_current 2 and the strip scrolled by one card width, the frame starts
            // one card width plus 1.5 pixels from the left edge.
            painter.drawRect(QRectF(m_current * kCardWidth - m_scroll->value() + 1.5, 1.5,
                                    kCardWidth - 3, kCardHeight - 3));
        }
    }
    QPixmap pm = QPixmap::fromImage(visible);
    m_strip->setPixmap(pm);
}

void TfCellEditor::chooseAt(double x) {
    // A negative k means no card lies under x. Otherwise the keyboard frame moves to the clicked
    // card, so the arrow keys continue from there.
    const int k = CellEditor_CandidateAt(m_ctx.PickerTileList.Count, m_scroll->value(), x);
    if (k < 0) return;
    m_current = k;
    chooseCandidate(k);
}

bool TfCellEditor::eventFilter(QObject* watched, QEvent* e) {
    if (watched != m_strip) return QWidget::eventFilter(watched, e);
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        CellEditor_DrawStrip(); // the frame shows only while the strip has the focus
        // Returning false lets the strip handle the focus change as usual.
        return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    const int count = CellEditor_StripCount(m_ctx.PickerTileList.Count);
    int k = m_current;
    switch (static_cast<QKeyEvent*>(e)->key()) {
    case Qt::Key_Left:
        // Left and Right stop at the ends instead of wrapping. With an empty strip, Right and End
        // give -1, which the check below discards.
        k = std::max(0, k - 1);
        break;
    case Qt::Key_Right:
        k = std::min(count - 1, k + 1);
        break;
    case Qt::Key_Home:
        k = 0;
        break;
    case Qt::Key_End:
        k = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter or Space chooses the framed card without moving the frame; chooseCandidate rejects
        // an index outside the strip.
        chooseCandidate(m_current);
        return true;
    default:
        return false;
    }
    // On an empty strip the key is consumed and the frame does not move.
    if (count <= 0) return true;
    m_current = std::max(0, k);
    // CellEditor_ScrollToShow gives the scroll value that brings m_current into view; an unchanged
    // value means no scrolling, so the strip is drawn here directly.
    const int scroll =
        CellEditor_ScrollToShow(m_ctx.PickerTileList.Count, m_scroll->value(), m_current);
    if (scroll != m_scroll->value())
        m_scroll->setValue(scroll); // redraws the strip
    else
        CellEditor_DrawStrip();
    return true;
}

void TfCellEditor::chooseCandidate(int k) {
    // Choosing is ignored while a long operation is running.
    if (imaging::LongOperation::running()) return;
    if (k < 0 || k >= CellEditor_StripCount(m_ctx.PickerTileList.Count)) return;
    runGuarded(this, [&] {
        // The host is told about the change before the picker edits the cell, using the picker's
        // own column and row.
        m_host.cellAboutToChange(QStringLiteral("Pick Tile"), m_picker.column(), m_picker.row());
        // Only a choice that the picker reports as made marks the project as changed, redraws the
        // main view and refreshes the card.
        if (m_picker.chooseCandidate(k, &m_host.mainView())) {
            m_host.projectChanged();
            m_host.mainViewChanged();
            showInfo(m_picker.info());
        }
    });
}

void TfCellEditor::showInfo(const CellInfo& info) {
    QImage card(128, 153, QImage::Format_ARGB32);
    card.fill(0xF0F0F0F0u);
    {
        QPainter painter(&card);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The 128 x 192 card scaled into the 128 x 153 image, aspect kept.
        const double k = 153.0 / info.card.height();
        const double w = info.card.width() * k;
        painter.drawImage(QRectF((128 - w) / 2, 0, w, 153), info.card);
    }
    m_card->setPixmap(QPixmap::fromImage(card));
    m_pos->setText(info.pos);
    m_color->setText(info.color);
    m_tileId->setText(info.tileId);
    // The window title follows the cell's caption.
    setWindowTitle(info.caption);
}

void TfCellEditor::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // A hide that comes from the window system (for example, minimising) is spontaneous and does
    // not emit; calls to hide() and close() do emit.
    if (!e->spontaneous()) emit pickerHidden();
}

} // namespace vantorel::tools::ui
