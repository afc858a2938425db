# The Debian package: `cmake --build build --target package` (or scripts/package.sh) writes
# vantorel_<version>_<arch>.deb into the build folder. Its library dependencies are found by
# dpkg-shlibdeps; only what no binary links (image and platform plugins) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel developers")
set(CPACK_PACKAGE_CONTACT "Vantorel developers <vantorel@vantorel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo mosaics made of your own photos")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# TIFF and WebP pictures need the plugin package (JPEG, PNG and BMP come with Qt Gui
# itself); the smart crop needs the face detector's data.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, opencv-data")
# CPack puts the summary in front and indents the lines as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Vantorel turns one photograph into a photo mosaic whose tiles are your own
photographs. Build tile libraries from folders of photos, choose the tile
count, size, gaps and pattern (rectangles, ellipses, triangles, rhombi,
hexagons), crop, preview and render; then correct cells by hand, count tiles
and save the project or the picture.

The package holds the desktop program vantorel and the command line
vantorel-cli, which drives the same engine for batch work without a display.]=])
include(CPack)
