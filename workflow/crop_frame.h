#pragma once
// A crop frame of a fixed aspect inside a view, edited with the pointer: corner drags that
// resize about the opposite corner and move drags that slide it within the view. Positions
// are logical units of the view. The main image crop and the tile image editor both keep one.
#include "engine/mosaic_context.h"

namespace vantorel::workflow {

using engine::Single;
using engine::TPointF;
using engine::TRectF;

// A pointer closer than this to a corner grabs the corner.
constexpr Single kCropCornerReach = 20;
// Frames up to this size in both directions can only be resized, not moved.
constexpr Single kCropMovableSide = 20;
// The shorter side of a frame never becomes smaller than this by a corner drag, so a corner
// pulled across its opposite corner leaves a usable frame instead of a mirrored one.
constexpr Single kCropMinSide = 24;

// R shrunk to the aspect Wpx:Hpx (the longer relative side becomes a whole number),
// placed at anchor 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left of R.
TRectF NPA_FitCropToAspect(const TRectF& R, int anchor, double Wpx, double Hpx);

struct CropFrame {
    TRectF CropRect{0, 0, 0, 0};
    TPointF CropCorners[4]{}; // TL, TR, BR, BL of CropRect

    bool cornerDrag = false;
    bool moveDrag = false;
    int draggedCorner = 0;
    TPointF lastPointer{0, 0};

    // CropRect := r, corners rewritten.
    void setCropRect(const TRectF& r);
    // Index of the last corner closer than kCropCornerReach to p, or -1.
    int cornerAt(TPointF p) const;
    // Starts a corner drag near a corner, else a move drag inside a movable frame.
    void pointerDown(Single X, Single Y);
    // Follows the pointer inside the view of W x H units, keeping the aspect Wpx:Hpx.
    // Returns whether a drag was under way.
    bool pointerMove(Single X, Single Y, Single W, Single H, double Wpx, double Hpx);
    // Moves the frame by (dx, dy) as a move drag would: each axis only while the frame stays
    // inside the view of W x H units.
    void moveBy(Single dx, Single dy, Single W, Single H);
    // Pointer released or gone: ends any drag.
    void pointerUp() { cornerDrag = moveDrag = false; }
};

} // namespace vantorel::workflow
