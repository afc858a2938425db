/*
 * Covers the geometry of the crop frame: aspect fitting, corner hit tests and the two pointer
 * drags. pointerDown chooses between a corner drag and a move drag. pointerMove then either
 * rebuilds the rectangle from the dragged corner and the fixed opposite one and refits it to the
 * aspect, or shifts it by the pointer's step through moveBy. setCropRect is the one place that
 * keeps CropCorners in step with CropRect.
 */
#include "workflow/crop_frame.h"

#include <algorithm>
#include <cmath>

namespace vantorel::workflow {

TRectF NPA_FitCropToAspect(const TRectF& R, int anchor, double Wpx, double Hpx) {
    double w = double(R.Right) - R.Left;
    double h = double(R.Bottom) - R.Top;
    // Compares aspects without dividing. For a 100 x 100 R and 4:3, 400 > 300 fails, so h =
    // trunc(100 * 3 / 4) = 75. For 3:4 the width shrinks to 75 instead. With Wpx and Hpx both zero
    // the size stays as it was.
    if (w * Hpx > h * Wpx)
        w = Wpx != 0 && Hpx != 0 ? std::trunc(h * Wpx / Hpx) : w;
    else
        h = Wpx != 0 ? std::trunc(w * Hpx / Wpx) : h;
    const auto f = [](double v) { return Single(v); };
    // The anchor is the corner of R that stays put; any value other than 1, 2 or 3 keeps the
    // top-left.
    switch (anchor) {
    case 1:
        return {f(R.Right - w), R.Top, R.Right, f(R.Top + h)};
    case 2:
        return {f(R.Right - w), f(R.Bottom - h), R.Right, R.Bottom};
    case 3:
        return {R.Left, f(R.Bottom - h), f(R.Left + w), R.Bottom};
    default:
        return {R.Left, R.Top, f(R.Left + w), f(R.Top + h)};
    }
}

void CropFrame::setCropRect(const TRectF& r) {
    CropRect = r;
    CropCorners[0] = {r.Left, r.Top};
    CropCorners[1] = {r.Right, r.Top};
    CropCorners[2] = {r.Right, r.Bottom};
    CropCorners[3] = {r.Left, r.Bottom};
}

int CropFrame::cornerAt(TPointF p) const {
    int result = -1;
    for (int k = 0; k < 4; ++k) {
        const double dx = double(p.X) - CropCorners[k].X, dy = double(p.Y) - CropCorners[k].Y;
        // There is no break, so when several corners are in reach the highest index wins. In a
        // tiny frame a press near its left side grabs corner 3 over corner 0.
        if (std::sqrt(dx * dx + dy * dy) < kCropCornerReach) result = k;
    }
    return result;
}

void CropFrame::pointerDown(Single X, Single Y) {
    // Both flags are cleared first, so a press outside every corner and outside the frame leaves
    // no drag running.
    cornerDrag = moveDrag = false;
    const int k = cornerAt({X, Y});
    if (k >= 0) {
        cornerDrag = true;
        draggedCorner = k;
        return;
    }
    const TRectF& r = CropRect;
    // The corner test comes first, so a frame of 20 units or less on either side can only be
    // grabbed by a corner. The edges count as inside.
    if (r.Width() > kCropMovableSide && r.Height() > kCropMovableSide && X >= r.Left &&
        X <= r.Right && Y >= r.Top && Y <= r.Bottom) {
        moveDrag = true;
        lastPointer = {X, Y};
    }
}

bool CropFrame::pointerMove(Single X, Single Y, Single W, Single H, double Wpx, double Hpx) {
    const TRectF R = CropRect;
    if (cornerDrag) {
        // The smallest frame of the mosaic's aspect whose shorter side is kCropMinSide.
        Single minW = kCropMinSide, minH = kCropMinSide;
        // Scales the minimum of the longer side by the aspect. For 800:600, minW = 24 * 800 / 600
        // = 32 and minH stays 24.
        if (Wpx > 0 && Hpx > 0) {
            if (Wpx >= Hpx)
                minW = Single(kCropMinSide * Wpx / Hpx);
            else
                minH = Single(kCropMinSide * Hpx / Wpx);
        }
        // The dragged corner is held at the view's edges and at least the minimum away
        // from the opposite corner, which stays.
        const auto towardLow = [](Single v, Single opposite, Single minSide) {
            // The minimum distance is applied last, so it takes precedence over the view's edge
            // when the two conflict.
            return std::min(std::max(Single(0), v), opposite - minSide);
        };
        const auto towardHigh = [](Single v, Single edge, Single opposite, Single minSide) {
            return std::max(std::min(v, edge), opposite + minSide);
        };
        TRectF n = R;
        int anchor = 0;
        switch (draggedCorner) {
        case 0:
            n = {towardLow(X, R.Right, minW), towardLow(Y, R.Bottom, minH), R.Right, R.Bottom};
            anchor = 2;
            break;
        case 1:
            n = {R.Left, towardLow(Y, R.Bottom, minH), towardHigh(X, W, R.Left, minW), R.Bottom};
            anchor = 3;
            break;
        case 2:
            n = {R.Left, R.Top, towardHigh(X, W, R.Left, minW), towardHigh(Y, H, R.Top, minH)};
            anchor = 0;
            break;
        default:
            n = {towardLow(X, R.Right, minW), R.Top, R.Right, towardHigh(Y, H, R.Top, minH)};
            anchor = 1;
            break;
        }
        // Fitting only shrinks, about the corner opposite the dragged one; dragging corner 2 uses
        // anchor 0, keeping the top-left fixed.
        setCropRect(NPA_FitCropToAspect(n, anchor, Wpx, Hpx));
        return true;
    }
    if (moveDrag) {
        // The step is taken from the previous pointer position, not the press. lastPointer moves
        // even when moveBy refuses the step, so blocked motion is dropped rather than saved up.
        const Single dx = X - lastPointer.X, dy = Y - lastPointer.Y;
        lastPointer = {X, Y};
        moveBy(dx, dy, W, H);
        return true;
    }
    return false;
}

} // namespace vantorel::workflow

namespace vantorel::workflow {

void CropFrame::moveBy(Single dx, Single dy, Single W, Single H) {
    TRectF r = CropRect;
    const auto inside = [&](const TRectF& c) {
        // The view's edges count as inside, so a frame may touch them.
        return c.Left >= 0 && c.Top >= 0 && c.Right <= W && c.Bottom <= H;
    };
    // Each axis on its own, so a frame against an edge still slides along it.
    TRectF c = r;
    c.Left += dx;
    c.Right += dx;
    if (inside(c)) r = c;
    c = r;
    c.Top += dy;
    c.Bottom += dy;
    if (inside(c)) r = c;
    setCropRect(r);
}

} // namespace vantorel::workflow
