/*
 * One table, kCommands, describes each command once: its synopsis, purpose, detail paragraphs,
 * options and examples. Every text form is derived from it: one command's help, the command list,
 * the roff man page and a bash completion script, so an option added to the table appears in all
 * four. Plain text is wrapped by wrapText to 79 columns, with option descriptions starting at
 * column 24. Man-page text goes through roff() and roffForm(). The completion script reads each
 * option's value kind and word list to decide what to offer after it.
 */
#include "cli/help_text.h"

#include <QRegularExpression>

namespace vantorel::cli {

namespace {

using K = ValueKind;

// The codes that make and render accept for --view, shared so both commands list the same values.
// As a Words list, the generated script splits it at spaces into separate choices.
const char* const kViewWords = "0 10 20 30 31 50";

// The pattern pack's names, as its archive holds them.
#define VANTOREL_STOCK_PATTERNS                                                                    \
    "10_Rectangle, 10_Rectangle_11, 10_Rectangle_12, 10_Rectangle_21, 10_Rectangle_22, "           \
    "20_Ellipse, 20_Ellipse_11, 20_Ellipse_12, 20_Ellipse_21, 20_Ellipse_22, 30_triangle_1, "      \
    "30_triangle_2, 40_rhombus, 40_rhombus_2, 60_hexagon, 61_hexagon"

// The picture formats every --out PICTURE accepts.
#define VANTOREL_PICTURE_OUT                                                                       \
    "the picture to write; its extension picks the format: .jpg (quality 90, at most 65500 "     \
    "pixels a side), .png, .tif (deflate; BigTIFF past 4 GB) or .bmp (at most 32767). The "      \
    "final mosaic is drawn and written in bands, never held whole, and the file carries its "   \
    "print resolution. An existing file is replaced only when the whole picture was written."

// Each entry holds, in order: name, synopsis, purpose, details, options, the kind of the
// positional arguments, and examples. Details are paragraphs separated by "\n\n"; in plain text a
// single line break inside a paragraph becomes just a space. Purpose starts in lower case, as the
// command list prints it; the man page capitalises it and adds a full stop. Each option is its
// form, its text, its value kind and, for Words, a space-separated list of values. Table order
// sets the order of the list, the man page and the completion cases.
const std::vector<CommandHelp> kCommands = {
    {"lib-create",
     "LIBDIR --name NAME [--tile WxH] [--dpi D]",
     "creates an empty tile library folder",
     "LIBDIR is created when it does not exist; an existing folder must be empty. The library "
     "gets the folders source/ (the photos as added) and ready/ (the tiles), its file "
     "imagelib.dat and the overview picture preview.jpg.",
     {
         {"--name NAME", "the library's name, shown in the library lists; required.", K::Text, ""},
         {"--tile WxH",
          "tile width and height in pixels, whole numbers from 1 to 800; default 400x400.", K::Text,
          ""},
         {"--dpi D",
          "print resolution in pixels per inch, which gives the tiles' printed size; above 0 and "
          "at most 600; default 200.",
          K::Text, ""},
     },
     K::Folder,
     {"vantorel-cli lib-create ~/Tiles/Family --name Family --tile 200x200"}},

    {"lib-add",
     "[--recursive] [--keep-duplicates] [--crop centre|smart] LIBDIR PATH...",
     "adds photos to a tile library, each cut and scaled into a tile",
     "Each PATH is a photo (JPEG, PNG, BMP, TIFF, WebP, HEIC/HEIF or AVIF; .jpg, .jpeg, .png, "
     ".bmp, .tif, .tiff, .webp, .heic, .heif, .avif in any letter case) or a folder, whose "
     "photos directly inside it are added in name order. A folder without photos is an error "
     "that names it. The orientation a photo's metadata gives is applied. A HEIC, HEIF or AVIF "
     "photo makes a JPEG ready tile (under the photo's own name).\n\n"
     "A photo whose name the library already holds is skipped. So is a duplicate: the same "
     "file, or the same picture re-encoded, resized or slightly recoloured, as a tile of the "
     "library or an earlier photo of the same run; the duplicates are listed by name at the "
     "end. A photo that cannot be read is "
     "reported and left out while the others are added; the exit status is then 1. A library "
     "holds at most 1999 photos; when a collection has more, the error says how many were left "
     "out and in which folders.",
     {
         {"--recursive",
          "also adds the photos of every sub-folder: each folder's photos in name order, then "
          "its sub-folders in name order; hidden folders are skipped and a folder reached again "
          "through a link is read once.",
          K::None, ""},
         {"--keep-duplicates",
          "adds duplicates as tiles too, instead of skipping them.", K::None, ""},
         {"--crop MODE",
          "where each tile is cut from its photo: centre takes the largest centred part with the "
          "tile's shape; smart places that part over the faces found in the photo, or, "
          "without faces, over its most eye-catching part; default centre.",
          K::Words, "centre smart"},
     },
     K::File,
     {"vantorel-cli lib-add ~/Tiles/Family ~/Pictures/2024 ~/Pictures/cat.jpg",
      "vantorel-cli lib-add --recursive ~/Tiles/Family ~/Pictures"}},

    {"lib-info",
     "LIBDIR",
     "prints a tile library's header and one line per tile",
     "The header gives the name, brand, folder, tile size in pixels, printed size, dpi, shape "
     "and tile count. Then one line per tile: its index, its file name and its average colour "
     "as red, green and blue from 0 to 255.",
     {},
     K::Folder,
     {"vantorel-cli lib-info ~/Tiles/Family"}},

    {"make",
     "[--main IMAGE | --sample N] [--lib LIBDIR] --out PICTURE [--project DIR] [--force] "
     "[--pattern NAME|FILE.pat] [--tiles HxV] [--tile-size WxH] [--gap WxH] "
     "[--unit inch|mm|pixel] [--ppi N] [--enhance F] "
     "[--crop LEFT,TOP,RIGHT,BOTTOM] [--seed N] [--scanline] [--rgb-match] [--no-dither] "
     "[--dither-level F] [--random-level N] [--weight-light F] [--weight-color F] [--use-all] "
     "[--repeat-min N] [--repeat-max N|off] [--repeat-radius N|off] [--bg-main] "
     "[--grout RRGGBB] [--color-adjust F] [--alpha-blend F] [--empty-cells MODE] [--view MODE]",
     "turns a picture into a photo mosaic of a tile library's photos",
     "Runs what the new-project wizard does: lays out the cells, measures the picture's colour "
     "under every cell, chooses a tile for every cell and draws the mosaic. Every option starts "
     "from the wizard's own setting. Sizes are in pixels of the finished mosaic, which has "
     "(tile size + gap) x tile count pixels each way.\n\n"
     "It prints the time of each phase (load, layout, sampling, search, render, save, total) "
     "and then the cell count, the number of distinct tiles used and the largest use count. "
     "Without --lib the first run installs the sample content into ~/Documents/Vantorel_S.",
     {
         {"--main IMAGE",
          "the picture to turn into a mosaic (JPEG, PNG, BMP, TIFF, WebP, HEIC/HEIF or "
          "AVIF); default: one of the three embedded sample pictures.",
          K::Image, ""},
         {"--sample N",
          "which embedded sample picture to use without --main: 1 (a cat), 2 (a coffee cup) or "
          "3 (an astronaut); default: one chosen at random.",
          K::Words, "1 2 3"},
         {"--lib LIBDIR",
          "the tile library folder; default: the sample library \"DefaultSample\", installed "
          "on first use.",
          K::Folder, ""},
         {"--out PICTURE", VANTOREL_PICTURE_OUT " Required.", K::File, ""},
         {"--project DIR",
          "also writes the project folder as \"Save Mosaic\" does (ready/, imagelib.dat, "
          "mainimage.jpg, Mosaic.Prj, MosaicPicture.jpg) into a new or empty folder or over a "
          "project; `vantorel-cli render DIR` draws it again.",
          K::Folder, ""},
         {"--force",
          "writes the project into a folder that is not empty and holds no Mosaic.Prj (photos, "
          "a library, anything else); without it such a folder is refused.",
          K::None, ""},
         {"--pattern NAME|FILE.pat",
          "the tile pattern: a .pat file or a stock pattern's name, looked up in Data/Patterns "
          "beside the program, then in ~/Documents/Vantorel_S/Patterns; default: one square "
          "cell. Stock patterns: " VANTOREL_STOCK_PATTERNS ".",
          K::Pattern, ""},
         {"--tiles HxV", "tiles across and down, whole numbers from 5 to 200 each; default 56x56.",
          K::Text, ""},
         {"--tile-size WxH",
          "tile width and height in the size unit, 0.1 to 200 each; default 60x60.", K::Text, ""},
         {"--gap WxH",
          "the gap between tiles across and down in the size unit, 0 to 100 each; default 2x2.",
          K::Text, ""},
         {"--unit UNIT",
          "the unit of --tile-size and --gap: inch or mm for a print (the picture then has "
          "size x --ppi pixels and prints at that size), or pixel; default pixel.",
          K::Words, "inch mm pixel"},
         {"--ppi N",
          "pixels per inch of a print in inches or millimetres, 50 to 300, written into the "
          "picture's header; default 100. In pixels the picture carries the library's PPI.",
          K::Text, ""},
         {"--enhance F",
          "how much the picture's colours are strengthened before matching, a factor from 1 "
          "to 2; default 1.2.",
          K::Text, ""},
         {"--crop LEFT,TOP,RIGHT,BOTTOM",
          "the part of IMAGE to use, in pixels of IMAGE; shrunk about its centre to the "
          "mosaic's aspect when needed; default: the largest centred part of that aspect.",
          K::Text, ""},
         {"--seed N",
          "a whole number from 0 to 4294967295 that makes the random choices (sample picture, "
          "search order, ties) the same on every run; default: a new one from the clock.",
          K::Text, ""},
         {"--scanline",
          "fills the cells row by row from the top left; default: in random order, which "
          "spreads the best tiles evenly.",
          K::None, ""},
         {"--rgb-match",
          "compares colours by plain red, green and blue distance; default: Light-RGB, which "
          "weighs lightness and colour by --weight-light and --weight-color.",
          K::None, ""},
         {"--no-dither",
          "switches off error diffusion (passing each cell's colour error on to its "
          "neighbours); default: on.",
          K::None, ""},
         {"--dither-level F",
          "how much of the colour error is passed on, in percent from 0 to 100; default 100.",
          K::Text, ""},
         {"--random-level N",
          "each cell takes a tile chosen at random from its N best; a whole number from 1 to "
          "100; default 15.",
          K::Text, ""},
         {"--weight-light F",
          "weight of lightness in the Light-RGB distance, 0.5 to 5; default 0.795082.", K::Text,
          ""},
         {"--weight-color F",
          "weight of colour in the Light-RGB distance, 0.5 to 5; default 0.795082.", K::Text, ""},
         {"--use-all",
          "first places every tile of the library once, each on the cell it suits best; "
          "default: off.",
          K::None, ""},
         {"--repeat-min N",
          "first places every tile N times, each on the free cells it suits best; a whole "
          "number from 1 to 100000; default: off.",
          K::Text, ""},
         {"--repeat-max N|off",
          "the most cells one tile may fill, a whole number from 1 to 100000, or off; "
          "default 50.",
          K::Text, ""},
         {"--repeat-radius N|off",
          "a tile is not used again within N cells of itself, a whole number from 0 to 100, or "
          "off; default 1.",
          K::Text, ""},
         {"--bg-main", "shows the picture itself between the tiles; default: the grout colour.",
          K::None, ""},
         {"--grout RRGGBB",
          "the grout colour between the tiles in hexadecimal red, green, blue (a leading # is "
          "allowed); default: the average colour of the cropped picture.",
          K::Text, ""},
         {"--color-adjust F",
          "how far each tile's colour is shifted toward its cell's colour, 0.01 to 0.5; "
          "default 0.4.",
          K::Text, ""},
         {"--alpha-blend F",
          "opacity of the picture drawn over each tile, 0.01 to 0.3 (0.05 or less: none); "
          "default 0.25.",
          K::Text, ""},
         {"--empty-cells MODE",
          "how cells the search left without a tile are drawn: transparent (the grout colour, "
          "or with --bg-main the picture, shows through) or original (filled in the cell's "
          "sampled colour, shaped like a tile); default transparent.",
          K::Words, "transparent original"},
         {"--view MODE",
          "what the picture shows: 0 cell outlines, 10 the picture's colour under each cell, "
          "20 the tiles' colours, 30 tile numbers on their colours, 31 tile numbers, 50 the "
          "final mosaic; default 50.",
          K::Words, kViewWords},
     },
     K::None,
     {"vantorel-cli make --sample 1 --seed 7 --out cat-mosaic.jpg",
      "vantorel-cli make --main us.jpg --tiles 24x36 --tile-size 1x1 --gap 0x0 --unit inch "
      "--ppi 300 --out poster.tif",
      "vantorel-cli make --main beach.jpg --lib ~/Tiles/Family --tiles 80x60 --pattern "
      "60_hexagon --out beach-mosaic.png --project ~/Mosaics/Beach"}},

    {"render",
     "PROJECT --out PICTURE [--view MODE]",
     "draws a saved project again",
     "PROJECT is a project folder or its Mosaic.Prj; it is opened as \"Open Project\" does and "
     "drawn as it was saved, with every hand correction. It prints the time of each phase "
     "(load, render, save, total).",
     {
         {"--out PICTURE", VANTOREL_PICTURE_OUT " Required.", K::File, ""},
         {"--view MODE",
          "what the picture shows: 0 cell outlines, 10 the picture's colour under each cell, "
          "20 the tiles' colours, 30 tile numbers on their colours, 31 tile numbers, 50 the "
          "final mosaic; default 50.",
          K::Words, kViewWords},
     },
     K::File,
     {"vantorel-cli render ~/Mosaics/Beach --out beach-numbers.png --view 31"}},

    {"install-content",
     "",
     "installs the sample library and the stock patterns into your documents folder",
     "Creates ~/Documents/Vantorel_S with its folders Tilelibs, Patterns, Projects and DLCs "
     "and installs the sample tile library \"DefaultSample\" and the sixteen stock patterns, "
     "as the desktop program's first start does. What is already there is kept.",
     {},
     K::None,
     {"vantorel-cli install-content"}},

    {"pick",
     "PROJECT --cell COL,ROW (--list | --candidate K) [--out PICTURE]",
     "lists a cell's best tiles or puts one of them into the cell (the tile picker)",
     "PROJECT is a project folder or its Mosaic.Prj. A grid cell is COL,ROW counted from 0 at "
     "the top left; COL,-1 is add-on cell COL. The candidates are every enabled tile of the "
     "library, best first, whatever the repeat limits say; a grid cell also takes the "
     "candidate's rotation. Mosaic.Prj is written back.",
     {
         {"--cell COL,ROW", "the cell to work on; required.", K::Text, ""},
         {"--list",
          "prints the cell's \"Current Diff= \" line and its first 50 candidates: number, tile, "
          "rotation step and colour distance.",
          K::None, ""},
         {"--candidate K", "puts candidate K (from 0, as --list numbers them) into the cell.",
          K::Text, ""},
         {"--out PICTURE",
          "also draws the final mosaic again into PICTURE and into the folder's "
          "MosaicPicture.jpg (.jpg, .png, .bmp or .tif).",
          K::File, ""},
     },
     K::File,
     {"vantorel-cli pick ~/Mosaics/Beach --cell 12,7 --list",
      "vantorel-cli pick ~/Mosaics/Beach --cell 12,7 --candidate 2 --out beach.jpg"}},

    {"pen",
     "PROJECT --tile ID --cells COL,ROW[;COL,ROW...] [--out PICTURE]",
     "paints cells with one tile (the tile pen)",
     "PROJECT is a project folder or its Mosaic.Prj. Tile ID goes into every listed cell; the "
     "cells keep their rotation. The tile must be one of the project's library and every cell "
     "must exist, else nothing is written. Mosaic.Prj is written back.",
     {
         {"--tile ID",
          "the tile's index in the project's library (as lib-info and stats number them); "
          "required.",
          K::Text, ""},
         {"--cells COL,ROW[;COL,ROW...]",
          "the cells, separated by semicolons (quote them for the shell); a grid cell is "
          "COL,ROW counted from 0, COL,-1 is add-on cell COL; required.",
          K::Text, ""},
         {"--out PICTURE",
          "also draws the final mosaic again into PICTURE and into the folder's "
          "MosaicPicture.jpg (.jpg, .png, .bmp or .tif).",
          K::File, ""},
     },
     K::File,
     {"vantorel-cli pen ~/Mosaics/Beach --tile 17 --cells '3,4;3,5;4,4' --out beach.jpg"}},

    {"grout",
     "PROJECT RRGGBB [--out PICTURE]",
     "sets the colour between the tiles",
     "PROJECT is a project folder or its Mosaic.Prj; RRGGBB is the colour in hexadecimal red, "
     "green, blue (a leading # is allowed). The picture is no longer shown between the tiles, "
     "as \"Apply \" of \"Change Grout Color\" does. Mosaic.Prj is written back.",
     {
         {"--out PICTURE",
          "also draws the final mosaic again into PICTURE and into the folder's "
          "MosaicPicture.jpg (.jpg, .png, .bmp or .tif).",
          K::File, ""},
     },
     K::File,
     {"vantorel-cli grout ~/Mosaics/Beach 202020 --out beach.jpg"}},

    {"workplan",
     "PROJECT --out DIR [--pages HxV] [--size 1000|2000|4000] [--no-fill] [--text-size N] "
     "[--page X,Y]",
     "writes printable work-plan pages with the tile numbers",
     "Cuts the mosaic into H x V equal pages and writes each as a square JPEG named "
     "\"WorkPlan_Page Y<row>X<column>.jpg\", rows first. Every cell that meets a page is drawn "
     "whole with its tile number; a cell on a page border appears on both pages. PROJECT is "
     "read, never changed.",
     {
         {"--out DIR", "the folder for the pages, created when missing; required.", K::Folder, ""},
         {"--pages HxV", "pages across and down, whole numbers from 1 to 100 each; default 3x3.",
          K::Text, ""},
         {"--size PIXELS", "the side of each page in pixels: 1000, 2000 or 4000; default 1000.",
          K::Words, "1000 2000 4000"},
         {"--no-fill", "draws the cells on white instead of their tile's colour.", K::None, ""},
         {"--text-size N", "the size of the tile numbers, a number above 0; default 18.", K::Text,
          ""},
         {"--page X,Y",
          "writes only the page in column X and row Y, counted from 0 (clamped to the last "
          "page).",
          K::Text, ""},
     },
     K::File,
     {"vantorel-cli workplan ~/Mosaics/Beach --out ~/Mosaics/Beach/plan --pages 4x4"}},

    {"sheets",
     "PROJECT --paper A4|A3|A2|Letter|Legal|WxHmm --out FILE.pdf [--landscape] [--overlap MM] "
     "[--margin MM]",
     "cuts the mosaic at its print size over sheets of paper, as a PDF",
     "The poster prints at the picture's resolution: the project's PPI for a project in inches "
     "or millimetres, else its library's. It is cut over as many sheets as it needs, rows "
     "first; neighbouring sheets share an overlap strip, the last column and row may be "
     "narrower. Each sheet carries its part of the mosaic drawn from the project at the print "
     "resolution (at most 600 PPI), crop marks at its corners and a label with its row and "
     "column in the margin; the first page maps the numbered sheets over the poster. It "
     "prints \"N sheets (C x R) of PAPER, poster W x H mm at P PPI\". More than 1000 sheets "
     "are refused. PROJECT is read, never changed.",
     {
         {"--paper PAPER",
          "A4, A3, A2, Letter, Legal, or a custom size such as 600x900mm (each side 50 to "
          "2000 mm); required.",
          K::Words, "A4 A3 A2 Letter Legal"},
         {"--out FILE.pdf",
          "the PDF to write; an existing file is replaced only when the whole PDF was "
          "written. Required.",
          K::File, ""},
         {"--landscape", "turns the paper sideways; default portrait.", K::None, ""},
         {"--overlap MM",
          "the strip neighbouring sheets share, in millimetres, 0 or more and less than the "
          "printable area; default 10.",
          K::Text, ""},
         {"--margin MM",
          "the unprinted border of every sheet, in millimetres, which holds the crop marks and "
          "the label; default 10.",
          K::Text, ""},
     },
     K::File,
     {"vantorel-cli sheets ~/Mosaics/Beach --paper A4 --out ~/Mosaics/beach-sheets.pdf"}},

    {"stats",
     "PROJECT [--by-count] [--xlsx FILE] [--csv FILE] [--images DIR]",
     "counts how many cells each tile fills",
     "Prints one line per tile of the project's library: \"ID:   7   Count:    12   "
     "<File:a.jpg>\". The counts include add-on cells; the exports count grid cells only, as "
     "the window's export does. PROJECT is read, never changed.",
     {
         {"--by-count", "lists the tiles by count, largest first; default: by ID.", K::None, ""},
         {"--xlsx FILE",
          "writes the list as a spreadsheet workbook with the columns \"Tile ID\", \"Count\" "
          "and \"File Name\".",
          K::File, ""},
         {"--csv FILE", "writes the same rows as UTF-8 text with CR LF line ends.", K::File, ""},
         {"--images DIR",
          "writes the list pictures TileCountList.jpg0.jpg, TileCountList.jpg1.jpg, ... (512 "
          "pixels wide, 50 tiles each) into DIR, created when missing.",
          K::Folder, ""},
     },
     K::File,
     {"vantorel-cli stats ~/Mosaics/Beach --by-count --csv beach-tiles.csv"}},

    {"cards",
     "PROJECT --out DIR [--count N] [--radius R] [--line W] [--color RRGGBB]",
     "writes one position guide card per tile the mosaic uses",
     "Each card \"TileCard <id>.jpg\" is 1800 x 1200 pixels (4 x 6 inches at 300 PPI): the "
     "mosaic on the left with circles on cells that hold the tile, chosen by lot, and the "
     "tile's photo on the right. PROJECT is read, never changed.",
     {
         {"--out DIR", "the folder for the cards, created when missing; required.", K::Folder, ""},
         {"--count N", "circles per card, 1 to 5; default 2.", K::Text, ""},
         {"--radius R", "circle radius in pixels of the card, 20 to 1200; default 50.", K::Text,
          ""},
         {"--line W", "circle line width in pixels, 1 to 10; default 5.", K::Text, ""},
         {"--color RRGGBB",
          "circle colour in hexadecimal red, green, blue; default 00FF00 (green).", K::Text, ""},
     },
     K::File,
     {"vantorel-cli cards ~/Mosaics/Beach --out ~/Mosaics/Beach/cards --count 3"}},

    {"web",
     "PROJECT --out DIR [--force]",
     "writes the mosaic as a web page that zooms from the whole picture to single photos",
     "The final mosaic at its full pixel size becomes a Deep Zoom pyramid: mosaic.dzi and "
     "mosaic_files/<level>/<column>_<row>.jpg, tiles of 254 pixels with 1 pixel of overlap "
     "(JPEG quality 85), every level from the full size down to 1 x 1. index.html shows it "
     "with the viewer in viewer/ (OpenSeadragon, with its licence); the page needs no "
     "network and opens from the folder in any current browser. Its address can name a view: "
     "index.html#scale=1&x=X&y=Y shows the mosaic pixel (X, Y) at full size. The picture is "
     "drawn band by band, so memory stays bounded whatever its size; a stopped or failed "
     "export leaves the folder as it was. PROJECT is read, never changed.",
     {
         {"--out DIR",
          "the folder for the page, created when missing; it must be new, empty or hold an "
          "earlier web page, which is replaced. The project's own folder and its tile folders "
          "are refused. Required.",
          K::Folder, ""},
         {"--force",
          "writes into a folder that holds other files; they stay, but for any named as the "
          "page's own (index.html, mosaic.dzi, mosaic_files, viewer), which are replaced.",
          K::None, ""},
     },
     K::File,
     {"vantorel-cli web ~/Mosaics/Beach --out ~/Mosaics/Beach-web"}},

    {"robot",
     "PROJECT --page X,Y --out FILE [--robot 1|2|4] [--feeder 0|1] [--tiles-per-page WxH]",
     "writes the control code of one page for the pick-and-place mosaic robot",
     "The code is text: comment lines, \"g0 X.. Y..\" moves, the pick and place sequences, one "
     "feeder block per tile and a change-pallet line after every 80 tiles of a feeder; "
     "coordinates use a point as the decimal separator and every line ends with CR LF. It "
     "prints the page count. PROJECT is read, never changed.",
     {
         {"--page X,Y", "the page's column and row, counted from 0; required.", K::Text, ""},
         {"--out FILE", "the file to write; required.", K::File, ""},
         {"--robot TYPE", "1 single picker, 2 or 4 pickers; default 1, the only one with code.",
          K::Words, "1 2 4"},
         {"--feeder TYPE", "0 or 1; default 0, the only one with code.", K::Words, "0 1"},
         {"--tiles-per-page WxH",
          "tiles across and down on one page, whole numbers from 1 to 100000; default 10x10.",
          K::Text, ""},
     },
     K::File,
     {"vantorel-cli robot ~/Mosaics/Beach --page 0,0 --out page-0-0.txt"}},

    {"info",
     "PROJECT",
     "prints a project's sizes and cell count",
     "Prints the mosaic size, picture size, scale, cell count (rows first) and, for libraries "
     "in inches or millimetres, the tile and gap size. PROJECT is a project folder or its "
     "Mosaic.Prj; it is read, never changed.",
     {},
     K::File,
     {"vantorel-cli info ~/Mosaics/Beach"}},
};

// Options every command takes; main() handles them.
const std::vector<OptionHelp> kCommonOptions = {
    {"--quiet", "no progress on standard error; results and errors still show.", K::None, ""},
    {"-h, --help", "prints this help.", K::None, ""},
};

#undef VANTOREL_PICTURE_OUT

// Lines are wrapped to at most this many characters, except that one word longer than the room
// left is kept whole and runs past it.
constexpr int kWidth = 79;
// The column where option descriptions begin, both in one command's help and in the command list's
// option part.
constexpr int kTextColumn = 24;

// Decodes the table's UTF-8 literals into a QString.
QString latin(const char* s) {
    return QString::fromUtf8(s);
}

// Splits at blank lines. Empty pieces, such as one after a trailing "\n\n", are dropped.
QStringList paragraphs(const char* text) {
    return latin(text).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
}

// The same layout serves a command's own options and the common options, so both line up in one
// help text.
void appendOptions(QStringList& out, const std::vector<OptionHelp>& options) {
    for (const OptionHelp& o : options) {
        const QString form = QStringLiteral("  ") + latin(o.form);
        const QString indent(kTextColumn, QLatin1Char(' '));
        // A form of at most 22 characters, counting its two leading spaces, shares its first line
        // with the text, always with a gap of two or more spaces. Example: "  --tiles HxV" is 13
        // long, so it is padded to 24 and the text follows. "  --crop LEFT,TOP,RIGHT,BOTTOM" is 30
        // long, so it gets a line of its own and the text goes below, indented by 24.
        if (form.size() + 2 <= kTextColumn) {
            // The padded prefix ends in a space, so wrapText adds no space before the first word.
            out << wrapText(latin(o.text), kWidth, form.leftJustified(kTextColumn), indent);
        } else {
            out << form;
            out << wrapText(latin(o.text), kWidth, indent, indent);
        }
    }
}

// roff: backslashes and hyphens escaped, a line never starting with a control character.
QString roff(const QString& text) {
    // Backslashes must be escaped before hyphens; the other way round, the backslash of each "\-"
    // would itself become "\e". "\e" prints a backslash, and "\-" prints a minus sign, the
    // character an option needs when copied from the page. "\&" prints nothing, but it stops a
    // leading '.' or apostrophe from being read as a request.
    QString s = text;
    s.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    s.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (s.startsWith(QLatin1Char('.')) || s.startsWith(QLatin1Char('\'')))
        s.prepend(QStringLiteral("\\&"));
    return s;
}

// "--tiles HxV" as bold option and italic placeholder.
QString roffForm(const QString& form) {
    // The placeholder is everything after the first space: "--tiles HxV" gives "\fB\-\-tiles\fR
    // \fIHxV\fR". A form without a space is bold throughout. "-h, --help" is also all bold,
    // because its space separates two names rather than a name and a placeholder. The parts are
    // escaped before the font escapes are added, so those backslashes stay single.
    const qsizetype space = form.indexOf(QLatin1Char(' '));
    if (space < 0 || form.startsWith(QLatin1String("-h,")))
        return QStringLiteral("\\fB%1\\fR").arg(roff(form));
    return QStringLiteral("\\fB%1\\fR \\fI%2\\fR")
        .arg(roff(form.left(space)), roff(form.mid(space + 1)));
}

// Joins the words into one space-separated list for compgen -W. The command names hold no spaces.
QString shellWords(const QStringList& words) {
    return words.join(QLatin1Char(' '));
}

// Returns the bash command that completes a value of this kind: directories, files, pattern names
// or the listed words. Text and None give ":", bash's do-nothing command. After an option taking
// free text, nothing is offered, and the generated case still returns before option names could be
// offered.
QString completionFor(ValueKind kind, const char* words) {
    switch (kind) {
    case K::Folder:
        // -d completes directory names; -f completes any file name.
        return QStringLiteral("_vantorel_cli_reply -d");
    case K::File:
    case K::Image:
        return QStringLiteral("_vantorel_cli_reply -f");
    case K::Pattern:
        return QStringLiteral("_vantorel_cli_patterns");
    case K::Words:
        // The words go inside double quotes in the script, where compgen -W splits them at spaces
        // into the choices.
        return QStringLiteral("_vantorel_cli_reply -W \"%1\"").arg(latin(words));
    case K::Text:
    case K::None:
        break;
    }
    return QStringLiteral(":");
}

} // namespace

// The table lives for the whole program, so references and pointers into it never dangle.
const std::vector<CommandHelp>& commandHelp() {
    return kCommands;
}

// Exact, case-sensitive match against each name in table order. Returns nullptr when none matches,
// for example "Make" or a misspelling.
const CommandHelp* findCommandHelp(const QString& name) {
    for (const CommandHelp& c : kCommands)
        if (name == latin(c.name)) return &c;
    return nullptr;
}

// Gives the option's name without its placeholder: "--tiles HxV" gives "--tiles", and
// "--recursive" stays whole. For "-h, --help" it would give "-h,", but the completion script
// applies it only to the commands' own options.
QString optionName(const OptionHelp& option) {
    const QString form = latin(option.form);
    return form.left(form.indexOf(QLatin1Char(' ')) < 0 ? form.size()
                                                        : form.indexOf(QLatin1Char(' ')));
}

// Built once from the same macro the --pattern help prints, so the two lists cannot differ.
// Splitting at ", " yields the sixteen names.
const QStringList& stockPatternNames() {
    static const QStringList names = latin(VANTOREL_STOCK_PATTERNS).split(QStringLiteral(", "));
    return names;
}

// Words are separated by any run of white space, so line breaks and double spaces in text are
// lost; paragraphs must be split before calling. Text that is empty or all white space adds no
// words. first starts the first line and indent starts each following one.
QStringList wrapText(const QString& text, int width, const QString& first, const QString& indent) {
    QStringList lines;
    QString line = first;
    // A prefix such as "usage: vantorel-cli make" is followed by a space, an indent is not.
    bool empty = first.isEmpty() || first.endsWith(QLatin1Char(' '));
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // A word after a prefix ending in a space is never moved, even when too long. Otherwise
        // the width test counts the space to be added. Example: with 70 characters on the line, a
        // 9-letter word makes 80 and moves to a new line, while an 8-letter word makes 79 and
        // fits.
        if (!empty && line.size() + 1 + word.size() > width) {
            lines << line;
            line = indent;
            // An indent of spaces lets the next word follow with no separating space, as after a
            // padded option form.
            empty = indent.isEmpty() || indent.endsWith(QLatin1Char(' '));
        }
        if (!empty) line += QLatin1Char(' ');
        line += word;
        empty = false;
    }
    // Empty text still yields one line holding only first. That is how install-content's empty
    // synopsis prints as just "usage: vantorel-cli install-content".
    if (line != indent || lines.isEmpty()) lines << line;
    return lines;
}

// Layout, top to bottom: the purpose after "vantorel-cli NAME:" and the synopsis after "usage:
// vantorel-cli NAME", both continuing four spaces in. Then each detail paragraph, flush left,
// after a blank line. Then the command's options followed by the common ones. Then the examples.
QString commandHelpText(const CommandHelp& c) {
    QStringList out;
    // The prefix ends without a space, so wrapText puts one before the purpose.
    out << wrapText(latin(c.purpose), kWidth, QStringLiteral("vantorel-cli %1:").arg(latin(c.name)),
                    QStringLiteral("    "));
    out << QString();
    out << wrapText(latin(c.synopsis), kWidth,
                    QStringLiteral("usage: vantorel-cli %1").arg(latin(c.name)),
                    QStringLiteral("    "));
    for (const QString& p : paragraphs(c.details)) {
        out << QString();
        out << wrapText(p, kWidth, QString(), QString());
    }
    // The common options close every option list, so --quiet and --help appear in each command's
    // help although no table entry names them.
    out << QString() << QStringLiteral("options:");
    appendOptions(out, c.options);
    appendOptions(out, kCommonOptions);
    // The heading is singular when there is only one example.
    out << QString()
        << (c.examples.size() > 1 ? QStringLiteral("examples:") : QStringLiteral("example:"));
    // Examples start two spaces in and continue six spaces in, so a wrapped command visibly
    // carries on.
    for (const char* e : c.examples)
        out << wrapText(latin(e), kWidth, QStringLiteral("  "), QStringLiteral("      "));
    return out.join(QLatin1Char('\n'));
}

QString commandListText() {
    QStringList out;
    out << QStringLiteral("usage: vantorel-cli [--quiet] COMMAND [ARGS]");
    out << QString() << QStringLiteral("Makes and works on photo mosaics without a display.");
    out << QString() << QStringLiteral("commands:");
    // Names are padded to 20 columns, and each purpose wraps back to that column. The hand-written
    // help line below keeps the same column, and the --version line keeps the option list's column
    // of 24, so changing either width means editing those lines too.
    for (const CommandHelp& c : kCommands)
        out << wrapText(latin(c.purpose), kWidth,
                        (QStringLiteral("  ") + latin(c.name)).leftJustified(20),
                        QString(20, QLatin1Char(' ')));
    out << QStringLiteral("  help [COMMAND]    prints this list, or what COMMAND does and its "
                          "options");
    out << QString() << QStringLiteral("options of every command:");
    appendOptions(out, kCommonOptions);
    // --version is not in kCommonOptions, so it is written out by hand, here and in the man page.
    out << QStringLiteral("  --version             prints the version");
    out << QString();
    out << QStringLiteral("Results go to standard output; progress and errors, each error one "
                          "line starting");
    out << QStringLiteral("with \"error:\", go to standard error. \"man vantorel-cli\" has it "
                          "all in one place.");
    return out.join(QLatin1Char('\n'));
}

// The version goes into the .TH header's source field, and the date field is left empty.
// Hand-written lines already hold their escapes ("\\-" in the source is "\-" in the page) and do
// not go through roff(), which would escape them a second time. Every text taken from the table
// does go through it.
QString manPage(const QString& version) {
    QStringList m;
    m << QStringLiteral(".TH VANTOREL\\-CLI 1 \"\" \"Vantorel %1\" \"User Commands\"").arg(version);
    m << QStringLiteral(".SH NAME")
      << QStringLiteral("vantorel\\-cli \\- make and work on photo mosaics without a display");
    m << QStringLiteral(".SH SYNOPSIS") << QStringLiteral(".B vantorel\\-cli")
      << QStringLiteral(".RB [ \\-\\-quiet ]") << QStringLiteral(".I COMMAND")
      << QStringLiteral(".RI [ ARGS ]") << QStringLiteral(".br")
      << QStringLiteral(".B vantorel\\-cli")
      << QStringLiteral(".BR help \" [\" \\fICOMMAND\\fR \"] | \" \\-\\-version");
    // The description paragraphs go through roff(), so their hyphens and any leading dot are
    // escaped like the table's text.
    m << QStringLiteral(".SH DESCRIPTION")
      << roff(QStringLiteral(
             "vantorel-cli drives the engine of the Vantorel desktop program, vantorel(1), for "
             "batch work: it builds tile libraries from folders of photos, turns a picture into "
             "a photo mosaic of them, corrects single cells of a saved mosaic and writes the "
             "build outputs (work plans, print sheets, tile counts, guide cards, robot code)."))
      << QStringLiteral(".PP")
      << roff(QStringLiteral(
             "Results go to standard output. Progress goes to standard error: on a terminal one "
             "line that updates in place, otherwise a plain line at every tenth. Every failure "
             "prints one line starting with \"error:\" on standard error. Files that a command "
             "replaces are written through a temporary file, so a failure never leaves a "
             "half-written file in place of an earlier one. Numbers use a point as the decimal "
             "separator."));
    m << QStringLiteral(".SH COMMANDS");
    // Each command gets a subsection: its name, a bold command line followed by the synopsis, the
    // purpose as a sentence, the detail paragraphs, one tagged paragraph per option, and the
    // examples as example blocks.
    for (const CommandHelp& c : kCommands) {
        m << QStringLiteral(".SS %1").arg(roff(latin(c.name)));
        m << QStringLiteral(".B vantorel\\-cli %1").arg(roff(latin(c.name)));
        // An empty synopsis, as install-content has, adds no line.
        if (*c.synopsis) m << roff(latin(c.synopsis));
        QString purpose = latin(c.purpose);
        // Capitalising reads the first character, so every purpose in the table must be non-empty.
        purpose[0] = purpose[0].toUpper();
        m << QStringLiteral(".PP") << roff(purpose) + QLatin1Char('.');
        for (const QString& p : paragraphs(c.details))
            m << QStringLiteral(".PP") << roff(p);
        for (const OptionHelp& o : c.options)
            m << QStringLiteral(".TP") << roffForm(latin(o.form)) << roff(latin(o.text));
        m << QStringLiteral(".PP")
          << (c.examples.size() > 1 ? QStringLiteral("Examples:") : QStringLiteral("Example:"));
        // .EX and .EE show an example unfilled in a fixed-width font, so its spacing and quotes
        // appear as typed.
        for (const char* e : c.examples)
            m << QStringLiteral(".IP") << QStringLiteral(".EX") << roff(latin(e))
              << QStringLiteral(".EE");
    }
    m << QStringLiteral(".SH OPTIONS OF EVERY COMMAND");
    for (const OptionHelp& o : kCommonOptions)
        m << QStringLiteral(".TP") << roffForm(latin(o.form)) << roff(latin(o.text));
    m << QStringLiteral(".TP") << QStringLiteral("\\fB\\-\\-version\\fR")
      << QStringLiteral("prints the version (alone, without a command).");
    m << QStringLiteral(".SH EXIT STATUS") << QStringLiteral(".TP") << QStringLiteral("0")
      << QStringLiteral("success.") << QStringLiteral(".TP") << QStringLiteral("1")
      << roff(QStringLiteral("the command failed; standard error says why."))
      << QStringLiteral(".TP") << QStringLiteral("2")
      << roff(QStringLiteral("no command or an unknown command."));
    m << QStringLiteral(".SH FILES") << QStringLiteral(".TP")
      << QStringLiteral(".I ~/Documents/Vantorel_S")
      << roff(QStringLiteral("the user's data folder (in the documents folder the desktop "
                             "names): Tilelibs with the sample library DefaultSample, Patterns "
                             "with the stock patterns, Projects and DLCs."));
    m << QStringLiteral(".SH SEE ALSO") << QStringLiteral(".BR vantorel (1)");
    // The page ends with a newline so its last line is complete.
    return m.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The generated script has three functions: a helper that fills COMPREPLY from compgen, a helper
// for pattern names, and the main function. The main function finds the command and runs the case
// generated below for it; the last line registers it for vantorel-cli.
QString bashCompletion() {
    QStringList commands;
    for (const CommandHelp& c : kCommands)
        commands << latin(c.name);
    QStringList s;
    // _vantorel_cli_reply reads compgen's output one line at a time and appends each line. A match
    // holding spaces therefore stays one entry, and several calls add up; the pattern helper
    // relies on this to offer stock names, the user's .pat files and folders together. The user's
    // documents folder comes from xdg-user-dir, falling back to ~/Documents. A glob that matched
    // nothing is skipped by the -e test. The first word that is not --quiet is the command; before
    // it, the commands, help and the global options are offered, and after "help" only command
    // names.
    s << QStringLiteral("# bash completion for vantorel-cli: commands, options, their values and "
                        "the stock pattern names.")
      << QStringLiteral("# Written by \"vantorel-cli help --bash-completion\".") << QString()
      << QStringLiteral("_vantorel_cli_reply() {") << QStringLiteral("    local line")
      << QStringLiteral("    while IFS= read -r line; do COMPREPLY+=(\"$line\"); done < <(compgen "
                        "\"$@\" -- \"$cur\")")
      << QStringLiteral("}") << QString() << QStringLiteral("_vantorel_cli_patterns() {")
      << QStringLiteral("    local names=\"%1\" f").arg(stockPatternNames().join(QLatin1Char(' ')))
      << QStringLiteral("    local docs")
      << QStringLiteral("    docs=$(xdg-user-dir DOCUMENTS 2>/dev/null) || docs=$HOME/Documents")
      << QStringLiteral("    for f in \"$docs\"/Vantorel_S/Patterns/*.pat; do")
      << QStringLiteral("        [[ -e $f ]] || continue") << QStringLiteral("        f=${f##*/}")
      << QStringLiteral("        names+=\" ${f%.pat}\"") << QStringLiteral("    done")
      << QStringLiteral("    _vantorel_cli_reply -W \"$names\"")
      << QStringLiteral("    _vantorel_cli_reply -f -X '!*.pat'")
      << QStringLiteral("    _vantorel_cli_reply -d") << QStringLiteral("}") << QString()
      << QStringLiteral("_vantorel_cli() {")
      << QStringLiteral("    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}")
      << QStringLiteral("    local i cmd=") << QStringLiteral("    COMPREPLY=()")
      << QStringLiteral("    for ((i = 1; i < COMP_CWORD; i++)); do")
      << QStringLiteral("        case ${COMP_WORDS[i]} in")
      << QStringLiteral("            --quiet) ;;")
      << QStringLiteral("            *) cmd=${COMP_WORDS[i]}; break ;;")
      << QStringLiteral("        esac") << QStringLiteral("    done")
      << QStringLiteral("    if [[ -z $cmd ]]; then")
      << QStringLiteral("        _vantorel_cli_reply -W \"%1 help --quiet --help --version\"")
             .arg(shellWords(commands))
      << QStringLiteral("        return") << QStringLiteral("    fi")
      << QStringLiteral("    local opts=\"--quiet --help\"") << QStringLiteral("    case $cmd in")
      << QStringLiteral("    help)")
      << QStringLiteral("        _vantorel_cli_reply -W \"%1\"").arg(shellWords(commands))
      << QStringLiteral("        return ;;");
    // One case per command. Its value cases come first: when the previous word is an option taking
    // a value, only that value is completed and the function returns. Otherwise the command's
    // option names are added to "--quiet --help".
    for (const CommandHelp& c : kCommands) {
        s << QStringLiteral("    %1)").arg(latin(c.name));
        QStringList names;
        QStringList valueCases;
        for (const OptionHelp& o : c.options) {
            names << optionName(o);
            // Options of kind None are flags and take no value, so they get no case; only their
            // name is offered.
            if (o.kind != K::None)
                valueCases << QStringLiteral("            %1) %2; return ;;")
                                  .arg(optionName(o), completionFor(o.kind, o.words));
        }
        if (!valueCases.isEmpty()) {
            s << QStringLiteral("        case $prev in");
            s << valueCases;
            s << QStringLiteral("        esac");
        }
        // A command without options, such as lib-info, adds no names and offers only the common
        // ones.
        if (!names.isEmpty())
            s << QStringLiteral("        opts+=\" %1\"").arg(names.join(QLatin1Char(' ')));
        // A word not starting with '-' is completed as the command's positional argument instead
        // of an option. For a command whose positional kind is None, the option list is offered
        // for every word.
        if (c.positional != K::None)
            s << QStringLiteral("        if [[ $cur != -* ]]; then %1; return; fi")
                     .arg(completionFor(c.positional, ""));
        s << QStringLiteral("        ;;");
    }
    // An unknown command gets no completion at all. -o filenames makes bash treat the results as
    // file names, quoting them and adding a slash to folders.
    s << QStringLiteral("    *) return ;;") << QStringLiteral("    esac")
      << QStringLiteral("    _vantorel_cli_reply -W \"$opts\"") << QStringLiteral("}")
      << QStringLiteral("complete -o filenames -F _vantorel_cli vantorel-cli");
    // A trailing newline ends the script's last line, so the text can be saved or sourced as it
    // is.
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace vantorel::cli
