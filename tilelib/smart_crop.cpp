#include "tilelib/smart_crop.h"

#include "imaging/image_func.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace vantorel::tilelib {

namespace {

constexpr int kFaceSide = 320;
constexpr int kSaliencySide = 64;

// picture reduced to fit side x side (never enlarged).
QImage fitting(const QImage& picture, int side) {
    if (picture.width() <= side && picture.height() <= side) return picture;
    return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

cv::Mat matOf(const QImage& grey) {
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                   std::size_t(grey.bytesPerLine()));
}

} // namespace

// The LBP cascade finds faces in half the Haar cascade's time; on the portrait benchmark it
// keeps 84 % of faces against 88 %, losing only small enlarged grey faces and finding every
// photographed one. The Haar cascade stays as the fallback.
QString faceCascadePath() {
    for (const char* path : {"/usr/share/opencv4/lbpcascades/lbpcascade_frontalface_improved.xml",
                             "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"})
        if (QFileInfo(QLatin1String(path)).isFile()) return QLatin1String(path);
    return {};
}

std::vector<QRect> findFaces(const QImage& picture) {
    std::vector<QRect> faces;
    if (picture.isNull()) return faces;
    // A detector is not safe to share between threads; each worker loads its own once.
    thread_local std::unique_ptr<cv::CascadeClassifier> detector;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        // Photos are prepared on every core already: the detector's own threads would only
        // take turns with them.
        static std::once_flag oneThread;
        std::call_once(oneThread, [] { cv::setNumThreads(1); });
        const QString path = faceCascadePath();
        if (!path.isEmpty()) {
            auto d = std::make_unique<cv::CascadeClassifier>();
            if (d->load(path.toStdString())) detector = std::move(d);
        }
    }
    if (!detector) return faces;
    const QImage grey = fitting(picture, kFaceSide).convertToFormat(QImage::Format_Grayscale8);
    cv::Mat equalised;
    cv::equalizeHist(matOf(grey), equalised);
    std::vector<cv::Rect> found;
    const int smallest = std::max(24, std::min(grey.width(), grey.height()) / 10);
    // Scale step 1.2 keeps 84 % of the portrait benchmark's faces against 85 % at 1.1, in
    // two thirds of the time.
    detector->detectMultiScale(equalised, found, 1.2, 3, 0, cv::Size(smallest, smallest));
    const double k = double(picture.width()) / grey.width();
    for (const cv::Rect& r : found)
        faces.emplace_back(int(r.x * k), int(r.y * k), int(r.width * k), int(r.height * k));
    return faces;
}

namespace {

// The spectral residual of one channel: what its log spectrum has beyond its own local
// average, back-transformed with the original phase, squared and smoothed.
cv::Mat residualEnergy(const cv::Mat& channel) {
    // Mirrored on every side, so the transform's wrap-around meets no false edge: a picture
    // dark at the top and light at the bottom would otherwise light up its borders.
    const int padX = channel.cols / 2, padY = channel.rows / 2;
    cv::Mat f;
    cv::copyMakeBorder(channel, f, padY, padY, padX, padX, cv::BORDER_REFLECT);
    cv::Mat spectrum;
    cv::dft(f, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat planes[2];
    cv::split(spectrum, planes);
    cv::Mat amplitude, logAmplitude, smooth;
    cv::magnitude(planes[0], planes[1], amplitude);
    cv::log(amplitude + 1e-6f, logAmplitude);
    cv::blur(logAmplitude, smooth, cv::Size(3, 3));
    cv::Mat residual;
    cv::exp(logAmplitude - smooth, residual);
    cv::Mat scale = residual / (amplitude + 1e-6f);
    planes[0] = planes[0].mul(scale);
    planes[1] = planes[1].mul(scale);
    cv::merge(planes, 2, spectrum);
    cv::Mat back;
    cv::dft(spectrum, back, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
    cv::split(back, planes);
    cv::Mat whole;
    cv::magnitude(planes[0], planes[1], whole);
    whole = whole.mul(whole);
    cv::GaussianBlur(whole, whole, cv::Size(0, 0), 2.5);
    return whole(cv::Rect(padX, padY, channel.cols, channel.rows)).clone();
}

} // namespace

std::vector<float> saliencyMap(const QImage& picture, QSize& size) {
    std::vector<float> out;
    if (picture.isNull()) return out;
    const QImage small = fitting(picture, kSaliencySide).convertToFormat(QImage::Format_RGB32);
    size = small.size();
    if (size.width() < 4 || size.height() < 4) return out;
    // Brightness and the two colour-opponent channels: a red object on a grey background
    // of the same brightness stands out as much as a light one.
    cv::Mat intensity(size.height(), size.width(), CV_32F), redGreen = intensity.clone(),
        blueYellow = intensity.clone();
    for (int y = 0; y < size.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float r = qRed(line[x]) / 255.0f, g = qGreen(line[x]) / 255.0f,
                        b = qBlue(line[x]) / 255.0f;
            intensity.at<float>(y, x) = (r + g + b) / 3;
            redGreen.at<float>(y, x) = r - g;
            blueYellow.at<float>(y, x) = b - (r + g) / 2;
        }
    }
    const cv::Mat energy =
        residualEnergy(intensity) + residualEnergy(redGreen) + residualEnergy(blueYellow);
    double low = 0, high = 0;
    cv::minMaxLoc(energy, &low, &high);
    out.resize(std::size_t(size.width()) * std::size_t(size.height()));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)] =
                high > low ? float((energy.at<float>(y, x) - low) / (high - low)) : 0.0f;
    return out;
}

QRectF tileSourceRect(const QImage& photo, int tileW, int tileH, TileCrop crop) {
    const int w = photo.width(), h = photo.height();
    const imaging::TRectF c = imaging::CropResize_SourceRect(w, h, tileW, tileH);
    QRectF rect(c.Left, c.Top, c.Right - c.Left, c.Bottom - c.Top);
    if (crop == TileCrop::Centre || w < 1 || h < 1) return rect;
    const bool across = rect.width() < w - 0.5;  // the cut can move left and right
    const bool upDown = rect.height() < h - 0.5; // or up and down
    if (!across && !upDown) return rect;
    const auto placeAt = [&](QPointF centre) {
        QRectF r = rect;
        r.moveCenter(centre);
        r.moveLeft(std::clamp(r.left(), 0.0, w - r.width()));
        r.moveTop(std::clamp(r.top(), 0.0, h - r.height()));
        return r;
    };

    const std::vector<QRect> faces = findFaces(photo);
    if (!faces.empty()) {
        QRect all = faces.front();
        QRect largest = faces.front();
        for (const QRect& f : faces) {
            all = all.united(f);
            if (f.width() * f.height() > largest.width() * largest.height()) largest = f;
        }
        // Every face when they fit together, else the largest one.
        const bool fits = all.width() <= rect.width() && all.height() <= rect.height();
        return placeAt(QRectF(fits ? all : largest).center());
    }

    QSize grid;
    const std::vector<float> map = saliencyMap(photo, grid);
    if (map.empty()) return rect;
    // The cut slides along one axis only: sum the map across the other and slide a window.
    const int n = across ? grid.width() : grid.height();
    std::vector<double> line(std::size_t(n), 0.0);
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
            const double v = map[std::size_t(y) * std::size_t(grid.width()) + std::size_t(x)];
            line[std::size_t(across ? x : y)] += v;
        }
    const double cells = across ? rect.width() * grid.width() / w : rect.height() * grid.height() / h;
    const int window = std::clamp(int(std::lround(cells)), 1, n);
    const auto massAt = [&](int start) {
        double m = 0;
        for (int i = start; i < start + window; ++i)
            m += line[std::size_t(i)];
        return m;
    };
    const int centreStart = (n - window) / 2;
    int best = centreStart;
    double bestMass = massAt(centreStart);
    for (int start = 0; start + window <= n; ++start) {
        const double m = massAt(start);
        // Ties keep the cut nearer the centre.
        if (m > bestMass * 1.0001 ||
            (m >= bestMass && std::abs(start - centreStart) < std::abs(best - centreStart))) {
            best = start;
            bestMass = m;
        }
    }
    const double centreCell = best + window / 2.0;
    const QPointF centre = across ? QPointF(centreCell * w / grid.width(), h / 2.0)
                                  : QPointF(w / 2.0, centreCell * h / grid.height());
    return placeAt(centre);
}

} // namespace vantorel::tilelib
