/*
 * Tests the mosaic pattern module: a pattern holds a group of cells, at most 8 x 8, each with a
 * shape code, angle, scale and offset, and the functions built on it place cells, look up their
 * shape and angle, outline shapes as polygons, save and load a fixed-size binary file, list
 * pattern files and draw. Small helpers build three fixed patterns, whose expected cell rectangles
 * are worked out by hand in the tables. File tests write into ScratchDir folders, and every file
 * error is expected as a PatternError whose text names the file.
 */
#include "imaging/mosaic_pattern.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

namespace vantorel::imaging {
namespace {

using vantorel::test::ScratchDir;

// One cell to place: row and col index CellGroup, the rest are the cell's shape code, scale and
// offset.
struct Entry {
    int row, col, shape;
    double sx, sy, ox, oy;
};

// Starts from the defaults of PatternCfg_Make, so cells not listed stay default; each listed cell
// gets an angle of 0.
TpatternCfg makePattern(int horz, int vert, float hs, float vs, std::initializer_list<Entry> es) {
    TpatternCfg p = PatternCfg_Make();
    p.HorzGroupCount = horz;
    p.VertGroupCount = vert;
    p.Hscale = hs;
    p.Vscale = vs;
    for (const Entry& e : es)
        p.CellGroup[e.row][e.col] = {e.shape, 0.0f, e.sx, e.sy, e.ox, e.oy};
    return p;
}

TpatternCfg rectangle21() {
    // Two group rows of squares, the second shifted by half a cell width, giving a brick layout.
    return makePattern(1, 2, 1, 1, {{0, 0, 1, 1, 1, 0, 0}, {1, 0, 1, 1, 1, 0.5, 0}});
}
TpatternCfg hexagon60() {
    // Rows step by 0.75 of the cell height and every second row is shifted half a width.
    return makePattern(1, 2, 1, 0.75f, {{0, 0, 60, 1, 0.75, 0, 0}, {1, 0, 60, 1, 0.75, 0.5, 0}});
}
TpatternCfg triangle2() {
    // Two columns, one cell of each triangle shape, placed half a cell width apart by the Hscale
    // of 0.5.
    return makePattern(2, 1, 0.5f, 1, {{0, 0, 30, 0.5, 1, 0, 0}, {0, 1, 32, 0.5, 1, 0, 0}});
}

TEST(PatternDefaults, OneSquareCell) {
    const TPatternCell c = PatternCell_Default();
    EXPECT_EQ(c.shape, 1);
    EXPECT_EQ(c.angle, 0.0f);
    EXPECT_EQ(c.scaleX, 1.0);
    EXPECT_EQ(c.scaleY, 1.0);
    EXPECT_EQ(c.offsetX, 0.0);
    EXPECT_EQ(c.offsetY, 0.0);

    TpatternCfg p;
    // Filling the struct with 0x7F bytes shows which fields PatternCfg_Default overwrites: all the
    // checked ones except Name.
    std::memset(&p, 0x7F, sizeof p);
    p.Name.set(QStringLiteral("keep me"));
    PatternCfg_Default(p);
    EXPECT_EQ(p.Name.str(), QStringLiteral("keep me"));
    EXPECT_EQ(p.Hscale, 1.0f);
    EXPECT_EQ(p.HorzGroupCount, 1);
    EXPECT_EQ(p.VertGroupCount, 1);
    // The last table cell is reset too, so the defaults cover the whole 8 x 8 table and not only
    // the active group.
    EXPECT_EQ(p.CellGroup[7][7].shape, 1);
    // A new pattern has an empty name.
    EXPECT_EQ(PatternCfg_Make().Name.len, 0);
}

// One cell position: column and row, cell width w and height h, gaps gx and gy, and the expected
// rectangle.
struct RectCase {
    const char* pattern;
    int column, row;
    float w, h, gx, gy;
    TRectF expected;
};

// Any other name falls back to the default single-square pattern, which the "default" cases rely
// on.
TpatternCfg patternNamed(const std::string& name) {
    if (name == "10_Rectangle_21") return rectangle21();
    if (name == "60_hexagon") return hexagon60();
    if (name == "30_triangle_2") return triangle2();
    return PatternCfg_Make();
}

TEST(PatternCellRect, PitchOffsetsAndGaps) {
    // Worked cases: in 10_Rectangle_21 row 1 starts at 5 (half of 10) while row 2 returns to 0
    // because the group has two rows; column 3 of row 1 gives 3 * 10 + 5 = 35. In 60_hexagon
    // column 2, row 2 gives left 2 * 20 = 40 and top 2 * 0.75 * 20 = 30.
    const RectCase cases[] = {
        {"10_Rectangle_21", 0, 0, 10, 10, 0, 0, {0, 0, 10, 10}},
        {"10_Rectangle_21", 0, 1, 10, 10, 0, 0, {5, 10, 15, 20}},
        {"10_Rectangle_21", 0, 2, 10, 10, 0, 0, {0, 20, 10, 30}},
        {"10_Rectangle_21", 3, 1, 10, 10, 0, 0, {35, 10, 45, 20}},
        {"60_hexagon", 0, 1, 20, 20, 0, 0, {10, 15, 30, 35}},
        {"60_hexagon", 2, 2, 20, 20, 0, 0, {40, 30, 60, 50}},
        {"30_triangle_2", 1, 0, 10, 10, 0, 0, {5, 0, 15, 10}},
        {"30_triangle_2", 2, 0, 10, 10, 0, 0, {10, 0, 20, 10}},
        {"default", 3, 0, 10, 10, 2, 0, {36, 0, 46, 10}},   // 3 pitches + 3 gaps
        {"default", 0, 4, 10, 6, 2, 1.5f, {0, 30, 10, 36}}, // 4 * 6 + 4 * 1.5
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " col " << c.column << " row " << c.row);
        const TRectF r =
            Pattern_CellRect(c.column, c.row, c.w, c.h, c.gx, c.gy, patternNamed(c.pattern));
        EXPECT_FLOAT_EQ(r.Left, c.expected.Left);
        EXPECT_FLOAT_EQ(r.Top, c.expected.Top);
        EXPECT_FLOAT_EQ(r.Right, c.expected.Right);
        EXPECT_FLOAT_EQ(r.Bottom, c.expected.Bottom);
    }
}

TEST(PatternCellShape, GroupRepeatsByColumnAndRow) {
    // Lookups wrap around the group: with two columns, column 2 maps to column 0 (shape 30) and
    // column 7 to column 1 (shape 32), whatever the row.
    const TpatternCfg tri = triangle2();
    EXPECT_EQ(Pattern_CellShape(tri, 0, 0), 30);
    EXPECT_EQ(Pattern_CellShape(tri, 1, 0), 32);
    EXPECT_EQ(Pattern_CellShape(tri, 2, 5), 30);
    EXPECT_EQ(Pattern_CellShape(tri, 7, 3), 32);

    // With two group rows, row 3 maps to group row 1 and picks up its angle, while row 2 maps to
    // group row 0.
    TpatternCfg p = rectangle21();
    p.CellGroup[1][0].angle = 0.5f;
    EXPECT_EQ(Pattern_CellAngle(p, 4, 3), 0.5f);
    EXPECT_EQ(Pattern_CellAngle(p, 4, 2), 0.0f);
}

TEST(PatternCellShape, DamagedGroupCountsStayInsideTheTable) {
    // A pattern from a damaged project file: lookups neither divide by zero nor leave
    // the 8 x 8 group.
    TpatternCfg p = PatternCfg_Make();
    // Zero, negative and over-8 counts must neither divide by zero nor index outside the table;
    // every default cell is shape 1, so any cell it reaches gives 1.
    for (const int n : {0, -3, 9, 1000}) {
        SCOPED_TRACE(n);
        p.HorzGroupCount = n;
        p.VertGroupCount = n;
        EXPECT_EQ(Pattern_CellShape(p, 17, 23), 1);
        const TRectF r = Pattern_CellRect(17, 23, 10, 10, 0, 0, p);
        EXPECT_TRUE(std::isfinite(r.Left));
    }
}

TEST(ShapeGetPoly, RotatesAboutTheOriginThenMovesToCentre) {
    // A 4 x 2 rectangle turned a quarter: the corner (-2, -1) goes through (x, y) to (-y, x) to
    // (1, -2), then moves to (11, 8) about the centre (10, 10).
    const Tpoly poly = Shape_GetPoly(1, 4, 2, std::numbers::pi / 2, {10, 10});
    ASSERT_EQ(poly.Count, 4);
    const TPointF expected[] = {{11, 8}, {11, 12}, {9, 12}, {9, 8}};
    for (int i = 0; i < 4; ++i) {
        // A tolerance is needed because the cosine of pi / 2 is not exactly zero in floating
        // point.
        EXPECT_NEAR(poly.pt[i].X, expected[i].X, 1e-5) << i;
        EXPECT_NEAR(poly.pt[i].Y, expected[i].Y, 1e-5) << i;
    }
}

TEST(ShapeGetPoly, OutlineTable) {
    struct Case {
        int shape;
        std::vector<TPointF> pts; // w = 8, h = 4, no rotation, centre (0, 0)
    };
    // Shape codes 0 and 10 give the full rectangle, 30 and 32 triangles pointing up and down, 40 a
    // diamond, 41 to 80 the listed shapes with four to eight corners; 20 and unknown codes,
    // negative ones included, give no points. Shape 20 still draws an icon, as the drawing test
    // shows.
    const Case cases[] = {
        {0, {{-4, -2}, {4, -2}, {4, 2}, {-4, 2}}},
        {10, {{-4, -2}, {4, -2}, {4, 2}, {-4, 2}}},
        {30, {{0, -2}, {4, 2}, {-4, 2}}},
        {32, {{0, 2}, {4, -2}, {-4, -2}}},
        {40, {{0, -2}, {4, 0}, {0, 2}, {-4, 0}}},
        {41, {{0, -2}, {4, 1}, {0, 2}, {-4, 1}}},
        {42, {{-2, -2}, {2, -2}, {4, 2}, {-4, 2}}},
        {60, {{0, -2}, {4, -1}, {4, 1}, {0, 2}, {-4, 1}, {-4, -1}}},
        {61, {{-2, -2}, {2, -2}, {4, 0}, {2, 2}, {-2, 2}, {-4, 0}}},
        {80, {{-2, -2}, {2, -2}, {4, -1}, {4, 1}, {2, 2}, {-2, 2}, {-4, 1}, {-4, -1}}},
        {20, {}},
        {99, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const Tpoly poly = Shape_GetPoly(c.shape, 8, 4, 0, {0, 0});
        // ASSERT stops this case before a wrong count could index past the expected points.
        ASSERT_EQ(poly.Count, int(c.pts.size()));
        for (std::size_t i = 0; i < c.pts.size(); ++i) {
            EXPECT_FLOAT_EQ(poly.pt[i].X, c.pts[i].X) << i;
            EXPECT_FLOAT_EQ(poly.pt[i].Y, c.pts[i].Y) << i;
        }
    }
}

// --- files ------------------------------------------------------------------------------

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // An ASSERT failure here returns only from this helper, so the calling test goes on with a
    // missing or short file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(PatternFile, SaveLoadRoundTripIsByteExact) {
    ScratchDir dir;
    TpatternCfg p = hexagon60();
    p.Name.set(QStringLiteral("Hexagons"));
    p.CellGroup[1][0].angle = 0.25f;
    const QString path = dir.file(QStringLiteral("60_hexagon.pat"));
    Pattern_SaveFile(p, path);
    // 2832 bytes: 272 header bytes plus 8 x 8 cells of 40 bytes each.
    EXPECT_EQ(QFileInfo(path).size(), 2832);

    const TpatternCfg q = Pattern_LoadFile(path);
    // Comparing every byte of the struct requires the load to restore every field exactly, the
    // unused cells included.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
    EXPECT_EQ(q.Name.str(), QStringLiteral("Hexagons"));

    // Spot checks of the file layout.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    std::int32_t vert;
    float vscale;
    double offsetX;
    // Vscale sits at byte 256 and VertGroupCount at 264; cells start at 272, a group row takes 8 *
    // 40 = 320 bytes, and offsetX is 24 bytes into a cell, so CellGroup[1][0].offsetX is at 272 +
    // 320 + 24.
    std::memcpy(&vert, bytes.constData() + 264, 4);
    std::memcpy(&vscale, bytes.constData() + 256, 4);
    std::memcpy(&offsetX, bytes.constData() + 272 + 320 + 24, 8);
    EXPECT_EQ(vert, 2);
    EXPECT_EQ(vscale, 0.75f);
    EXPECT_EQ(offsetX, 0.5);
    // The first byte holds the name length, 8 for "Hexagons".
    EXPECT_EQ(bytes.at(0), 8);
}

TEST(PatternFile, LongerFileReadsItsFirstRecord) {
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("long.pat"));
    // Bytes after the first record are ignored.
    writeBytes(path, Pattern_ToBytes(triangle2()) + QByteArray(100, '\x01'));
    EXPECT_EQ(Pattern_LoadFile(path).CellGroup[0][1].shape, 32);
}

TEST(PatternFile, UnusableFilesAreRejectedWithTheirName) {
    ScratchDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool create;
    };
    const QByteArray good = Pattern_ToBytes(rectangle21());
    // Patches HorzGroupCount at byte 260 and VertGroupCount at 264 of a valid record.
    const auto withCounts = [&](std::int32_t h, std::int32_t v) {
        QByteArray b = good;
        std::memcpy(b.data() + 260, &h, 4);
        std::memcpy(b.data() + 264, &v, 4);
        return b;
    };
    // Each rejected file, whether missing, empty, one byte short of 2832, or with a group count of
    // 0, 9 or below zero, must name itself in the error text.
    const Case cases[] = {
        {"missing.pat", {}, false},
        {"empty.pat", QByteArray(), true},
        {"short.pat", good.left(2831), true},
        {"horz0.pat", withCounts(0, 1), true},
        {"vert0.pat", withCounts(1, 0), true},
        {"horz9.pat", withCounts(9, 2), true},
        {"vert9.pat", withCounts(2, 9), true},
        {"negative.pat", withCounts(-1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        if (c.create) writeBytes(path, c.bytes);
        try {
            Pattern_LoadFile(path);
            // Reached only if the load did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const PatternError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
    // Pattern_FromBytes refuses a short record even with valid counts, and 8 x 8 is accepted, so 8
    // is the largest count allowed.
    EXPECT_THROW(Pattern_FromBytes(withCounts(8, 8).left(100), QStringLiteral("x")), PatternError);
    EXPECT_NO_THROW(Pattern_FromBytes(withCounts(8, 8), QStringLiteral("x")));
}

TEST(PatternFile, SaveIntoMissingFolderFails) {
    ScratchDir dir;
    EXPECT_THROW(Pattern_SaveFile(PatternCfg_Make(), dir.file(QStringLiteral("no/such/x.pat"))),
                 PatternError);
}

TEST(PatternListFiles, FoldersInOrderNamesSorted) {
    ScratchDir app, user;
    const QByteArray bytes = Pattern_ToBytes(PatternCfg_Make());
    for (const char* n : {"b.pat", "a.pat", "c.pat.jpg", "notes.txt"})
        writeBytes(app.file(QString::fromLatin1(n)), bytes);
    writeBytes(user.file(QStringLiteral("0.pat")), bytes);
    QStringList names{QStringLiteral("stale")}, paths{QStringLiteral("stale")};
    // The missing folder is skipped; only names ending in .pat count, so c.pat.jpg and notes.txt
    // are left out.
    Pattern_ListFiles(names, paths, {app.path(), app.file(QStringLiteral("missing")), user.path()});
    // Names are sorted within each folder, folders keep the given order, and the stale entries are
    // gone, so both lists are cleared first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.pat"), QStringLiteral("b.pat"),
                                  QStringLiteral("0.pat")}));
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0], app.file(QStringLiteral("a.pat")));
    EXPECT_EQ(paths[2], user.file(QStringLiteral("0.pat")));
}

// --- drawing ----------------------------------------------------------------------------

TEST(DrawShapeIcon, InsideLightBlueOutsideTransparent) {
    struct Case {
        int shape;
        QPoint outside; // a pixel well away from the outline
    };
    // Each point is well away from its shape's outline.
    const Case cases[] = {{20, {5, 5}},  {30, {10, 200}}, {32, {10, 50}}, {40, {20, 20}},
                          {60, {5, 10}}, {61, {10, 5}},   {80, {3, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // A 3 x 3 RGB32 image goes in; the icon replaces it with a 256 x 256 ARGB32 image.
        QImage icon(3, 3, QImage::Format_RGB32);
        Draw_ShapeIcon(c.shape, icon);
        ASSERT_EQ(icon.size(), QSize(256, 256));
        EXPECT_EQ(icon.format(), QImage::Format_ARGB32);
        // The inside is filled opaque light blue and the outside left fully transparent.
        EXPECT_EQ(icon.pixel(128, 128), 0xFF66CCFFu);
        EXPECT_EQ(icon.pixel(c.outside), 0u);
    }
    QImage rect;
    Draw_ShapeIcon(10, rect);
    // The rectangle fills almost to the icon's edge.
    EXPECT_EQ(rect.pixel(1, 1), 0xFF66CCFFu);

    QImage unknown;
    // An unknown shape gives a fully transparent icon, sampled here every 5 pixels.
    Draw_ShapeIcon(99, unknown);
    ASSERT_EQ(unknown.size(), QSize(256, 256));
    for (int y = 0; y < 256; y += 5)
        for (int x = 0; x < 256; x += 5)
            ASSERT_EQ(unknown.pixel(x, y), 0u) << x << "," << y;
}

TEST(DrawPolyAt, ScalesOffsetsAndClosesTheOutline) {
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(0u);
    QPainter painter(&img);
    // A 10 x 10 square about (10, 10) with a scale of 2 and an offset of (5, 7): the corner (5, 5)
    // becomes (5 * 2 + 5, 5 * 2 + 7) = (15, 17), so the scale is applied before the offset.
    const Tpoly poly = Shape_GetPoly(10, 10, 10, 0, {10, 10});
    const std::vector<QPointF> pts =
        Draw_PolyAt(painter, poly, true, 1.0f, 0xFFFF0000u, 2.0f, QPointF(5, 7));
    // Four corners plus a repeat of the first, which closes the outline.
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[0], QPointF(15, 17));
    EXPECT_EQ(pts[2], QPointF(35, 37));
    EXPECT_EQ(pts[4], pts[0]);
    painter.end();
    // (25, 27) is the scaled centre and is filled; (50, 50) lies outside the square, which reaches
    // 35, 37.
    EXPECT_EQ(img.pixel(25, 27), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(50, 50), 0u);

    QPainter again(&img);
    // Shape 20 has no outline, so nothing is drawn and no points come back.
    EXPECT_TRUE(
        Draw_PolyAt(again, Shape_GetPoly(20, 5, 5, 0, {}), true, 1, 0xFF000000u, 1, QPointF())
            .empty());
}

TEST(DrawCellShapePreview, BoxKeepsTheAspect) {
    QImage bmp(100, 60, QImage::Format_ARGB32);
    Draw_CellShapePreview(bmp, 1, 1, 20);
    // The preview keeps the bitmap's own size.
    ASSERT_EQ(bmp.size(), QSize(100, 60));
    EXPECT_EQ(bmp.pixel(10, 30), 0x00FFFFFFu); // beside the 60 x 60 box
    EXPECT_GT(qAlpha(bmp.pixel(0, 30)), 100);  // the frame, half of it inside
    const QRgb shape = bmp.pixel(50, 30);      // the shape at 0.9, drawn over the half-opaque box
    EXPECT_GT(qAlpha(shape), 230);
    EXPECT_GT(qRed(shape), 240);
    EXPECT_LT(qBlue(shape), 130);
    // Bounds rather than exact values leave room for blending with the half-opaque box: this
    // corner lies inside the box but outside the ellipse, so it is partly transparent.
    EXPECT_GT(qAlpha(bmp.pixel(23, 5)), 100); // box corner outside the ellipse
    EXPECT_LT(qAlpha(bmp.pixel(23, 5)), 255);
}

} // namespace
} // namespace vantorel::imaging
