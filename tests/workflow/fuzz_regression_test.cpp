// Replays what the fuzz targets found (fuzz/regressions/<target>/) through the code and
// the checks of those targets; each input once broke something.
#include "engine/mosaic_context.h"
#include "engine/project_model.h"
#include "fuzz/fuzz_input.h"
#include "imaging/mosaic_pattern.h"
#include "imaging/photo_reader.h"
#include "tilelib/tile_library.h"
#include "workflow/main_image.h"
#include "workflow/unzip.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <span>
#include <vector>

using namespace vantorel;

namespace {

// Every committed input of one target, as (name, bytes). A missing or empty folder fails
// the test: a replay that reads nothing would pass whatever the code does.
std::vector<std::pair<QString, QByteArray>> regressions(const char* target) {
    // VANTOREL_FUZZ_REGRESSIONS is a folder path fixed at build time. The files are listed sorted
    // by name, so inputs replay in the same order on every run.
    const QDir dir(QStringLiteral(VANTOREL_FUZZ_REGRESSIONS "/") + QLatin1String(target));
    std::vector<std::pair<QString, QByteArray>> found;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        found.emplace_back(name, f.readAll());
    }
    // An empty list fails the test here rather than letting every replay loop pass vacuously.
    EXPECT_FALSE(found.empty()) << "no inputs in " << dir.path().toStdString();
    return found;
}

// True for any string made only of dots, such as "." or "..". For example, ".." gives true and
// "a.." gives false. The empty string also gives true.
bool onlyDots(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c == QLatin1Char('.'); });
}

} // namespace

TEST(FuzzRegressions, TileLibrary) {
    // A single library object loads every accepted input in turn.
    auto lib = tilelib::TTilelib::create();
    for (const auto& [name, input] : regressions("fuzz_tilelib")) {
        SCOPED_TRACE(name.toStdString());
        std::vector<char> file;
        // Turns the compact fuzz record format into the bytes of a tile-library file, laid out as
        // kTileLibInput describes.
        fuzz::expandRecords(reinterpret_cast<const std::uint8_t*>(input.constData()),
                            std::size_t(input.size()), fuzz::kTileLibInput, file);
        const std::span<const char> bytes(file.data(), file.size());
        try {
            // Inputs the checker rejects are skipped. Only bytes it accepts are handed to the
            // loader, just as in the fuzz target.
            tilelib::CheckTileLibBytes(bytes, name);
        } catch (const tilelib::TileLibError&) {
            continue;
        }
        lib->LoadTilelibBytes(bytes, QStringLiteral("/lib"), name);
        for (int i = 0; i < lib->Count; ++i) {
            const QString p = lib->GetFullName(i);
            ASSERT_TRUE(p.startsWith(QLatin1String("/lib/ready/"))) << p.toStdString();
            // Eleven characters are dropped, which is the length of "/lib/ready/". The leaf that
            // remains must be a single non-empty name that is not made only of dots, so no tile
            // path leaves the ready folder.
            const QString leaf = p.mid(11);
            EXPECT_FALSE(leaf.isEmpty() || leaf.contains(QLatin1Char('/')) || onlyDots(leaf))
                << p.toStdString();
        }
    }
}

TEST(FuzzRegressions, ProjectFile) {
    auto project = engine::TMosaicProject::create();
    engine::TSearchOpts opts{};
    for (const auto& [name, input] : regressions("fuzz_project")) {
        SCOPED_TRACE(name.toStdString());
        std::vector<char> file;
        fuzz::expandRecords(reinterpret_cast<const std::uint8_t*>(input.constData()),
                            std::size_t(input.size()), fuzz::kProjectInput, file);
        const std::span<const char> bytes(file.data(), file.size());
        try {
            // A ProjectFileError is the accepted way to refuse an input. Any other exception
            // escapes and fails the test.
            project->LoadProjectBytes(bytes, name, opts);
        } catch (const engine::ProjectFileError&) {
            continue;
        }
        (void)project->GetProjectSize();
        (void)project->GetProjectCellCount();
    }
}

TEST(FuzzRegressions, PatternFile) {
    for (const auto& [name, input] : regressions("fuzz_pattern")) {
        SCOPED_TRACE(name.toStdString());
        try {
            const imaging::TpatternCfg p = imaging::Pattern_FromBytes(input, name);
            // Every cell of a 16 x 16 grid, with 60-unit tiles and 2-unit gaps, must come out with
            // finite right and bottom edges.
            for (int row = 0; row < 16; ++row)
                for (int column = 0; column < 16; ++column) {
                    const imaging::TRectF r =
                        imaging::Pattern_CellRect(column, row, 60.0f, 60.0f, 2.0f, 2.0f, p);
                    EXPECT_TRUE(std::isfinite(r.Right) && std::isfinite(r.Bottom));
                }
        } catch (const imaging::PatternError&) {
        }
    }
}

TEST(FuzzRegressions, MainImage) {
    auto ctx = engine::MosaicContext::create();
    for (const auto& [name, input] : regressions("fuzz_main_image")) {
        SCOPED_TRACE(name.toStdString());
        if (input.size() < 2) continue;
        // The last two bytes choose the mosaic size in the range 40 to 239. For example, a byte of
        // 0xFF gives 40 + 255 % 200 = 95. The rest of the input is the picture stream.
        const double widthPx = 40 + std::uint8_t(input[input.size() - 2]) % 200;
        const double heightPx = 40 + std::uint8_t(input[input.size() - 1]) % 200;
        workflow::CropView view;
        try {
            if (!workflow::NPA_LoadMainImageStream(view, input.left(input.size() - 2))) continue;
        } catch (const workflow::WorkflowError&) {
            continue;
        }
        // A picture that loaded goes through the same steps as the wizard: auto crop, the
        // full-size cut, then sampling cell colours. A WorkflowError from the cut or the sampling
        // counts as a proper refusal.
        workflow::NPA_AutoCrop(view, widthPx, heightPx);
        ctx->mproject->cfg.WidthPx = widthPx;
        ctx->mproject->cfg.HeightPx = heightPx;
        try {
            workflow::MakeFullSize(view, *ctx, nullptr, true);
            ctx->mproject->Cell_ReadColorFromMI_2017(engine::samplingSource(*ctx),
                                                     ctx->MainImageScale);
        } catch (const workflow::WorkflowError&) {
        }
    }
}

TEST(FuzzRegressions, ArchiveEntries) {
    for (const auto& [name, input] : regressions("fuzz_archive_entries")) {
        SCOPED_TRACE(name.toStdString());
        try {
            for (const QString& entry : workflow::Unzip_ListEntries(input, name)) {
                QString n = entry;
                // Backslashes are turned into slashes before joining, so Windows-style separators
                // cannot escape the target either.
                n.replace(QLatin1Char('\\'), QLatin1Char('/'));
                const QString joined = QDir::cleanPath(QStringLiteral("/target/") + n);
                // Each cleaned path must stay at or below /target. For example, "../x" cleans to
                // "/x" and fails the check.
                EXPECT_TRUE(joined == QLatin1String("/target") ||
                            joined.startsWith(QLatin1String("/target/")))
                    << entry.toStdString();
            }
        } catch (const workflow::UnzipError&) {
        }
    }
}

TEST(FuzzRegressions, PhotoReader) {
    for (const auto& [name, input] : regressions("fuzz_photo_reader")) {
        SCOPED_TRACE(name.toStdString());
        if (input.isEmpty()) continue;
        // The last byte is the minimum size to ask for, and 0 means none. The header size is read
        // before that request is made.
        const int minimum = std::uint8_t(input[input.size() - 1]);
        imaging::PhotoReader reader(input.left(input.size() - 1));
        const QSize header = reader.size();
        if (minimum > 0) reader.setMinimumSize(QSize(minimum, minimum));
        const QImage picture = reader.read();
        if (picture.isNull()) {
            // A picture that could not be read must come with an error message.
            EXPECT_FALSE(reader.errorString().isEmpty());
            continue;
        }
        EXPECT_EQ(picture.format(), QImage::Format_ARGB32);
        // The minimum is only required when the header itself claims a picture at least that large
        // on both sides.
        if (minimum > 0 && header.width() >= minimum && header.height() >= minimum) {
            EXPECT_TRUE(picture.width() >= minimum && picture.height() >= minimum);
        }
    }
}
