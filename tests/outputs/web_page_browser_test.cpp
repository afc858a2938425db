// The web page in a real browser: a mosaic made and exported by vantorel-cli, opened from its
// folder by headless Chromium, must load without a console message and show the mosaic
// whole and at full size. Skipped, saying so, where Chromium is not installed.
#include "../cli/cli_runner.h"
#include "../engine/render_fixture.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace vantorel;
using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::ScratchDir;

namespace {

// The screen the page fills (less a strip the browser keeps for itself).
constexpr int kScreenWidth = 900, kScreenHeight = 560;
constexpr QRgb kPageBackground = 0xFF1E1E1E;

QString chromium() {
    for (const char* name : {"chromium", "chromium-browser"})
        if (const QString path = QStandardPaths::findExecutable(QLatin1String(name));
            !path.isEmpty())
            return path;
    return {};
}

struct BrowserShot {
    QImage screen;
    QStringList console; // every message the page wrote to the console
    QString log;
};

// Opens the page at address in a fresh profile and takes a screenshot once it has settled.
BrowserShot openInBrowser(const QString& browser, const QUrl& address, const QString& shotPath) {
    QTemporaryDir profile;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(browser,
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
             QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
             QStringLiteral("--user-data-dir=") + profile.path(),
             QStringLiteral("--hide-scrollbars"), QStringLiteral("--force-device-scale-factor=1"),
             // A full-screen window keeps its size up to the screenshot; a window of a given
             // size is resized for it, after the viewer has drawn.
             QStringLiteral("--start-fullscreen"),
             QStringLiteral("--screen-info={%1x%2}").arg(kScreenWidth).arg(kScreenHeight),
             // Time enough for every tile and the viewer's animations, run as fast as it goes.
             QStringLiteral("--virtual-time-budget=30000"),
             QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"),
             QStringLiteral("--screenshot=") + shotPath, address.toString(QUrl::FullyEncoded)});
    BrowserShot shot;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        shot.log = QStringLiteral("the browser did not finish");
        return shot;
    }
    shot.log = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString& line : test::lines(shot.log))
        if (line.contains(QLatin1String(":CONSOLE"))) shot.console << line;
    shot.screen = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    return shot;
}

// Mean colour difference of the two pictures in blocks of 4 x 4 (the viewer places tiles on
// fractional pixels and scales them its own way), inside area and outside the page's caption
// and buttons.
double blockDifference(const QImage& shot, const QImage& expected, const QRect& area) {
    const QRect caption(0, shot.height() - 40, shot.width(), 40), buttons(0, 0, 200, 50);
    double sum = 0;
    int blocks = 0;
    for (int y = area.top(); y + 4 <= area.bottom() + 1; y += 4)
        for (int x = area.left(); x + 4 <= area.right() + 1; x += 4) {
            const QRect b(x, y, 4, 4);
            if (b.intersects(caption) || b.intersects(buttons)) continue;
            int d[3] = {0, 0, 0};
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx) {
                    const QRgb s = shot.pixel(x + dx, y + dy), e = expected.pixel(x + dx, y + dy);
                    d[0] += qRed(s) - qRed(e);
                    d[1] += qGreen(s) - qGreen(e);
                    d[2] += qBlue(s) - qBlue(e);
                }
            sum += (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2])) / 48.0;
            ++blocks;
        }
    return blocks ? sum / blocks : 1e9;
}

} // namespace

TEST(WebPageInABrowser, ShowsTheMosaicWholeAndAtFullSize) {
    const QString browser = chromium();
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed: the web page was not tried in a browser "
                        "(scripts/setup-debian.sh installs it)";
    ScratchDir dir;
    auto lib = tilelib::TTilelib::create();
    test::writeTileLibrary(*lib, dir.file(QStringLiteral("lib")), test::photoTiles(25, 40), "jpg");
    const QString main = dir.file(QStringLiteral("main.png"));
    ASSERT_TRUE(test::syntheticPhoto(6, 640, 480).save(main));
    const QString project = dir.file(QStringLiteral("Harbour"));
    const CliRun made =
        cli({QStringLiteral("make"), QStringLiteral("--main"), main, QStringLiteral("--lib"),
             dir.file(QStringLiteral("lib")), QStringLiteral("--tiles"), QStringLiteral("40x30"),
             QStringLiteral("--tile-size"), QStringLiteral("24x24"), QStringLiteral("--seed"),
             QStringLiteral("5"), QStringLiteral("--out"), dir.file(QStringLiteral("m.jpg")),
             QStringLiteral("--project"), project});
    ASSERT_EQ(made.status, 0) << qPrintable(made.err);
    const QString expectedPath = dir.file(QStringLiteral("expected.png"));
    const CliRun rendered =
        cli({QStringLiteral("render"), project, QStringLiteral("--out"), expectedPath});
    ASSERT_EQ(rendered.status, 0) << qPrintable(rendered.err);
    const QImage picture = QImage(expectedPath).convertToFormat(QImage::Format_RGB32);
    const QString web = dir.file(QStringLiteral("web"));
    const CliRun exported = cli({QStringLiteral("web"), project, QStringLiteral("--out"), web});
    ASSERT_EQ(exported.status, 0) << qPrintable(exported.err);
    const QUrl page = QUrl::fromLocalFile(QDir(web).filePath(QStringLiteral("index.html")));

    // The whole mosaic, fitted into the window and centred on the page's background.
    {
        const BrowserShot shot = openInBrowser(browser, page, dir.file(QStringLiteral("home.png")));
        const QSize window = shot.screen.size();
        ASSERT_GT(window.width(), 600) << qPrintable(shot.log);
        ASSERT_GT(window.height(), 300);
        EXPECT_TRUE(shot.console.isEmpty()) << qPrintable(shot.console.join(QLatin1Char('\n')));
        const double k = std::min(double(window.width()) / picture.width(),
                                  double(window.height()) / picture.height());
        const QSize shown(qRound(picture.width() * k), qRound(picture.height() * k));
        const QRect at(
            QPoint((window.width() - shown.width()) / 2, (window.height() - shown.height()) / 2),
            shown);
        QImage expected(shot.screen.size(), QImage::Format_RGB32);
        expected.fill(kPageBackground);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(at, picture);
        }
        const double inside = blockDifference(shot.screen, expected, at.adjusted(4, 4, -4, -4));
        EXPECT_LT(inside, 8.0);
        const QRect leftBar(0, 60, at.left() - 4, window.height() - 120);
        ASSERT_GT(leftBar.width(), 20);
        EXPECT_LT(blockDifference(shot.screen, expected, leftBar), 2.0);
        if (HasFailure()) {
            expected.save(dir.file(QStringLiteral("home-expected.png")));
            test::compareImages(shot.screen, expected, 0, QStringLiteral("web_page_home"));
        }
    }
    // Full size, around the mosaic's middle: each tile photo at its own pixels.
    {
        const QPoint centre(picture.width() / 2, picture.height() / 2);
        QUrl zoomed = page;
        zoomed.setFragment(QStringLiteral("scale=1&x=%1&y=%2").arg(centre.x()).arg(centre.y()));
        const BrowserShot shot =
            openInBrowser(browser, zoomed, dir.file(QStringLiteral("full.png")));
        const QSize window = shot.screen.size();
        ASSERT_GT(window.width(), 600) << qPrintable(shot.log);
        ASSERT_GT(window.height(), 300);
        EXPECT_TRUE(shot.console.isEmpty()) << qPrintable(shot.console.join(QLatin1Char('\n')));
        const QImage expected =
            picture.copy(centre.x() - window.width() / 2, centre.y() - window.height() / 2,
                         window.width(), window.height());
        EXPECT_LT(blockDifference(shot.screen, expected, shot.screen.rect()), 5.0);
        if (HasFailure())
            test::compareImages(shot.screen, expected, 0, QStringLiteral("web_page_full_size"));
    }
}
