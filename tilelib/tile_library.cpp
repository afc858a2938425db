#include "tilelib/tile_library.h"

#include "imaging/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace vantorel::tilelib {

static_assert(std::is_trivially_copyable_v<TTilelib>);

namespace {

constexpr std::size_t kCfgSize = sizeof(TtileLibCfg);
constexpr std::size_t kCountOffset = kCfgSize;
constexpr std::size_t kItemsOffset = kCountOffset + sizeof(std::int32_t);
constexpr std::size_t kItemsSize = sizeof(TTileItem) * std::size_t(kTileSlots);
constexpr std::size_t kEnableOffset = kItemsOffset + kItemsSize;
static_assert(kEnableOffset + kTileSlots == kTileLibFileSize);
// The object is the file image too, which lets tests compare the two directly.
static_assert(offsetof(TTilelib, Count) == kCountOffset);
static_assert(offsetof(TTilelib, items) == kItemsOffset);
static_assert(offsetof(TTilelib, ItemEnable) == kEnableOffset);

using imaging::joinPath;

// Empty for a slot out of range or a name that is not a plain file name: a path is never
// built from a name that could lead out of the library folder.
QString slotPath(const TTilelib& lib, int i, const char* sub) {
    if (i < 0 || i >= kTileSlots) return {};
    const QString name = lib.items[i].FileName.str();
    if (!TileNameProblem(name).isEmpty()) return {};
    return joinPath(joinPath(lib.rootPath(), QLatin1String(sub)), name);
}

int usedSlots(const TTilelib& lib) {
    return std::clamp<int>(lib.Count, 0, kTileSlots);
}

// Copies the part of [src, src + n) that falls in the field at [offset, offset + size).
void copyField(void* field, std::size_t offset, std::size_t size, const char* src, std::size_t n) {
    if (n <= offset) return;
    std::memcpy(field, src + offset, std::min(size, n - offset));
}

// Writes src over dst where the two differ, a page of dst at a time: pages that hold the
// same bytes already (above all the untouched zero pages of unused slots) stay unwritten.
void copyChanged(char* dst, const char* src, std::size_t n) {
    constexpr std::uintptr_t kPage = 4096;
    std::size_t at = 0;
    while (at < n) {
        const std::size_t end = std::min<std::size_t>(
            n, std::size_t((reinterpret_cast<std::uintptr_t>(dst + at) / kPage + 1) * kPage -
                           reinterpret_cast<std::uintptr_t>(dst)));
        if (std::memcmp(dst + at, src + at, end - at) != 0)
            std::memcpy(dst + at, src + at, end - at);
        at = end;
    }
}

ShortString<255> libraryRoot(const QString& folderPath);

QByteArray readUpTo(const QString& path, std::size_t maxBytes, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return {};
    }
    QByteArray data = f.read(qint64(maxBytes));
    if (f.error() != QFileDevice::NoError && error) *error = f.errorString();
    return data;
}

// The same test as IsFiniteColorInfo over a TimgColorInfo lying at p.
bool finiteColorBytes(const char* p) {
    static_assert(offsetof(TTileItem, ICinfoRot) ==
                  offsetof(TTileItem, ICinfo) + sizeof(TimgColorInfo));
    constexpr std::size_t kEntries = sizeof(TimgColorInfo) / sizeof(imaging::TColorInfo15);
    static_assert(kEntries == 69);
    for (std::size_t e = 0; e < kEntries; ++e) {
        // Lab (4 floats) and hsl (3 floats) open every entry.
        for (std::size_t f = 0; f < 7; ++f) {
            float v;
            std::memcpy(&v, p + e * sizeof(imaging::TColorInfo15) + f * sizeof(float), sizeof v);
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

} // namespace

TtileLibCfg DefaultTileLibCfg() {
    TtileLibCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.brand.set(QStringLiteral("N/A"));
    cfg.name.set(QStringLiteral("N/A"));
    cfg.widthPx = 400;
    cfg.heightPx = 300;
    cfg.shape = 0;
    return cfg;
}

void* TTilelib::operator new(std::size_t size) {
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    return p;
}

void TTilelib::operator delete(void* p) noexcept {
    std::free(p);
}

std::unique_ptr<TTilelib> TTilelib::create() {
    // calloc gave zeros; default-initialisation leaves them (and the pages) untouched.
    return std::unique_ptr<TTilelib>(new TTilelib);
}

void TTilelib::emptytilelib() {
    cfg = DefaultTileLibCfg();
    Count = 0;
    // Names that are empty already are left unwritten, so unused slots stay unmapped.
    static const ShortString<255> kEmpty = [] {
        ShortString<255> e;
        e.set(QString());
        return e;
    }();
    for (TTileItem& item : items)
        if (std::memcmp(&item.FileName, &kEmpty, sizeof kEmpty) != 0) item.FileName = kEmpty;
}

void TTilelib::ZeroUsecount() {
    for (int i = 0; i < usedSlots(*this); ++i)
        items[i].usecount = 0;
}

QString TTilelib::GetFullName(int i) const {
    return slotPath(*this, i, "ready");
}

QString TTilelib::GetsourceName(int i) const {
    return slotPath(*this, i, "source");
}

bool TTilelib::ImgFileExists(const QString& fileName) const {
    // Compare in stored form, so a name with characters the code page lacks still
    // matches the tile that was added under it.
    ShortString<255> probe;
    probe.set(fileName);
    for (int i = 0; i < usedSlots(*this); ++i) {
        const ShortString<255>& n = items[i].FileName;
        if (n.len == probe.len && std::memcmp(n.text, probe.text, probe.len) == 0) return true;
    }
    return false;
}

namespace {

// True when the library file stores name byte for byte and reads it back unchanged.
bool storesUnchanged(const QString& name) {
    const QByteArray bytes = imaging::toCp1252(name);
    return bytes.size() <= 255 &&
           imaging::fromCp1252(bytes.constData(), std::size_t(bytes.size())) == name;
}

// Latin letters for other scripts ("猫" -> "mao", "Ελλάδα" -> "Ellada"); what is left
// that the code page lacks becomes '_'.
QString transliterated(const QString& text) {
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> toLatin = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    QString out = text;
    if (toLatin) {
        icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        {
            std::lock_guard lock(mutex);
            toLatin->transliterate(u);
        }
        out = QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
    }
    return imaging::fromCp1252(imaging::toCp1252(out).constData(),
                               std::size_t(imaging::toCp1252(out).size()));
}

// base + tag + suffix within the 255 bytes a stored name holds, the base shortened.
QString fitName(QString base, const QString& tag, const QString& suffix) {
    while (!base.isEmpty() && imaging::toCp1252(base + tag + suffix).size() > 255)
        base.chop(1);
    return base + tag + suffix;
}

} // namespace

namespace {

// The storable form of a photo's name before it is made unique: (base, suffix).
std::pair<QString, QString> storableParts(const QString& fileName) {
    const QFileInfo given(fileName);
    QString base = given.completeBaseName();
    QString suffix = given.suffix().isEmpty() ? QString() : QLatin1Char('.') + given.suffix();
    if (!storesUnchanged(fileName)) {
        base = transliterated(base).trimmed();
        suffix = transliterated(suffix);
        // A name of nothing but marks the code page lacks reads as nothing.
        if (std::all_of(base.begin(), base.end(), [](QChar c) {
                return c == QLatin1Char('_') || c == QLatin1Char('.') || c.isSpace();
            }))
            base = QStringLiteral("photo");
    }
    return {base, suffix};
}

} // namespace

QString TTilelib::StorableTileName(const QString& fileName) const {
    const auto [base, suffix] = storableParts(fileName);
    QString name = fitName(base, QString(), suffix);
    for (int k = 2; ImgFileExists(name) || !TileNameProblem(name).isEmpty(); ++k)
        name = fitName(base, QStringLiteral("~%1").arg(k), suffix);
    return name;
}

int TTilelib::TileOfPhoto(const QString& path) const {
    const QString own = QFileInfo(path).fileName();
    const int n = usedSlots(*this);
    const auto slotOf = [&](const QString& name) {
        for (int i = 0; i < n; ++i)
            if (items[i].FileName.str() == name) return i;
        return -1;
    };
    if (storesUnchanged(own)) return slotOf(own);
    // A renamed photo: its tiles carry the transliterated name, perhaps with "~N".
    const auto [base, suffix] = storableParts(own);
    QFile photo(path);
    if (!photo.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = photo.readAll();
    for (int i = 0; i < n; ++i) {
        const QString stored = items[i].FileName.str();
        if (!stored.endsWith(suffix)) continue;
        const QString b = stored.chopped(suffix.size());
        if (b != base && !b.startsWith(base + QLatin1Char('~'))) continue;
        QFile copy(GetsourceName(i));
        if (copy.size() == bytes.size() && copy.open(QIODevice::ReadOnly) &&
            copy.readAll() == bytes)
            return i;
    }
    return -1;
}

QString TTilelib::rootPath() const {
    return cfg.Rootpath.str();
}

void TTilelib::SaveTilelib() const {
    if (cfg.Rootpath.empty()) throw TileLibError("cannot save the tile library: it has no folder");
    SaveTilelibAs(ImgLibFileName(rootPath()));
}

void TTilelib::SaveTilelibAs(const QString& path) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw TileLibError(QStringLiteral("cannot write \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), f.errorString())
                               .toStdString());
    const auto put = [&f](const void* p, std::size_t n) {
        return f.write(static_cast<const char*>(p), qint64(n)) == qint64(n);
    };
    const bool ok = put(&cfg, kCfgSize) && put(&Count, sizeof Count) && put(items, kItemsSize) &&
                    put(ItemEnable, sizeof ItemEnable);
    const QString why = ok ? imaging::commitSaveFile(f) : f.errorString();
    if (!why.isEmpty())
        throw TileLibError(QStringLiteral("cannot write \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), why)
                               .toStdString());
}

void TTilelib::LoadTilelib(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        throw TileLibError(
            QStringLiteral("tile library file \"%1\" does not exist").arg(shown).toStdString());
    QString error;
    QFile file(path);
    TileLibImage image;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else
        ReadTileLibImage(file, shown, *this, image, &error);
    if (!error.isEmpty())
        throw TileLibError(
            QStringLiteral("cannot read \"%1\": %2").arg(shown, error).toStdString());
    LoadTilelibImage(image, QFileInfo(path).absolutePath());
}

bool ReadTileLibImage(QIODevice& file, const QString& shown, const TTilelib& target,
                      TileLibImage& image, QString* error) {
    const auto failed = [&] {
        if (error) *error = file.errorString();
        return false;
    };
    image = TileLibImage();
    const qint64 size = std::min<qint64>(file.size(), qint64(kTileLibFileSize));
    image.used = file.read(qint64(kItemsOffset));
    // A read that comes back short of what the file holds failed.
    if (image.used.size() < std::min<qint64>(size, qint64(kItemsOffset))) return failed();
    // Only the slots the count names are needed for the check; a count out of range or a
    // short file is refused by the check from the bytes read so far.
    std::int32_t count = -1;
    if (std::size_t(image.used.size()) == kItemsOffset)
        std::memcpy(&count, image.used.constData() + kCountOffset, sizeof count);
    if (count >= 0 && count <= kTileSlots) {
        const qint64 usedEnd =
            std::min<qint64>(size, qint64(kItemsOffset + std::size_t(count) * sizeof(TTileItem)));
        if (usedEnd > image.used.size()) {
            const qsizetype head = image.used.size();
            image.used.resize(usedEnd);
            const qint64 got = file.read(image.used.data() + head, usedEnd - head);
            if (got < 0) return failed();
            image.used.resize(head + got);
        }
    }
    image.count = CheckTileLibBytes(
        std::span<const char>(image.used.constData(), std::size_t(image.used.size())), shown);

    // The rest: kept only where it differs from the target, page by page of the object.
    const char* base = reinterpret_cast<const char*>(&target);
    constexpr std::size_t kPage = 4096;
    std::size_t offset = std::size_t(image.used.size());
    QByteArray chunk;
    while (offset < std::size_t(size)) {
        // Block ends fall on page boundaries of the object.
        const std::size_t pageEnd =
            (reinterpret_cast<std::uintptr_t>(base + offset) / kPage + 1) * kPage -
            reinterpret_cast<std::uintptr_t>(base);
        const std::size_t want = std::min<std::size_t>(pageEnd + 255 * kPage, std::size_t(size)) - offset;
        chunk.resize(qsizetype(want));
        const qint64 got = file.read(chunk.data(), qint64(want));
        if (got < 0) return failed();
        if (got == 0) break;
        std::size_t at = 0;
        while (at < std::size_t(got)) {
            const std::size_t blockEnd = std::min<std::size_t>(
                (reinterpret_cast<std::uintptr_t>(base + offset + at) / kPage + 1) * kPage -
                    reinterpret_cast<std::uintptr_t>(base + offset),
                std::size_t(got));
            const std::size_t n = blockEnd - at;
            if (std::memcmp(base + offset + at, chunk.constData() + at, n) != 0)
                image.changed.emplace_back(offset + at, chunk.mid(qsizetype(at), qsizetype(n)));
            at = blockEnd;
        }
        offset += std::size_t(got);
    }
    return true;
}

void TTilelib::LoadTilelibImage(const TileLibImage& image, const QString& folderPath) {
    const ShortString<255> root = libraryRoot(folderPath);
    char* base = reinterpret_cast<char*>(this);
    copyChanged(base, image.used.constData(), std::size_t(image.used.size()));
    for (const auto& [offset, bytes] : image.changed)
        std::memcpy(base + offset, bytes.constData(), std::size_t(bytes.size()));
    Count = image.count;
    cfg.Rootpath = root;
}

void TTilelib::LoadTilelibBytes(std::span<const char> data, const QString& folderPath,
                                const QString& shown) {
    const std::int32_t newCount = CheckTileLibBytes(data, shown);
    const ShortString<255> root = libraryRoot(folderPath);
    copyChanged(reinterpret_cast<char*>(this), data.data(),
                std::min(data.size(), kTileLibFileSize));
    Count = newCount;
    cfg.Rootpath = root;
}

namespace {

// The folder as a library's Rootpath; throws when it cannot be stored.
ShortString<255> libraryRoot(const QString& folderPath) {
    QString folder = folderPath;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    folder = QDir::toNativeSeparators(folder);
    ShortString<255> root;
    root.set(folder);
    if (root.str() != folder)
        throw TileLibError(
            QStringLiteral("the folder \"%1\" cannot be used for a tile library: its "
                           "path is longer than 255 bytes or holds characters "
                           "outside Windows-1252")
                .arg(folder)
                .toStdString());
    return root;
}

} // namespace

QString TileNameProblem(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    // Windows drops trailing dots from a path part, so "..." means the folder itself.
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char('.'); }))
        return QStringLiteral("\"%1\" names a folder, not a file").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("\"%1\" holds a folder separator").arg(name);
    // "C:x" is relative to the current folder of drive C on Windows.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        return QStringLiteral("\"%1\" starts with a drive letter").arg(name);
    for (const QChar c : name)
        if (c.unicode() < 0x20)
            return QStringLiteral("\"%1\" holds a control character").arg(name);
    return {};
}

bool IsFiniteColorInfo(const TimgColorInfo& info) {
    const auto ok = [](const imaging::TColorInfo15& c) {
        return std::isfinite(c.Lab.X) && std::isfinite(c.Lab.Y) && std::isfinite(c.Lab.Z) &&
               std::isfinite(c.Lab.W) && std::isfinite(c.hsl.h) && std::isfinite(c.hsl.s) &&
               std::isfinite(c.hsl.l);
    };
    if (!ok(info.ci1)) return false;
    for (const auto& c : info.ci4)
        if (!ok(c)) return false;
    for (const auto& c : info.ci64)
        if (!ok(c)) return false;
    return true;
}

std::int32_t CheckTileLibBytes(std::span<const char> data, const QString& shown) {
    const auto damaged = [&](const QString& why) {
        return TileLibError(QStringLiteral("tile library file \"%1\" is damaged: %2")
                                .arg(shown, why)
                                .toStdString());
    };
    const std::size_t n = data.size();
    if (n < kItemsOffset)
        throw damaged(QStringLiteral("%1 bytes, too short to hold its header").arg(n));
    std::int32_t count = 0;
    std::memcpy(&count, data.data() + kCountOffset, sizeof count);
    if (count < 0 || count > kTileSlots)
        throw damaged(
            QStringLiteral("it claims %1 tiles (at most %2 fit)").arg(count).arg(kTileSlots));
    const std::size_t needed = kItemsOffset + std::size_t(count) * sizeof(TTileItem);
    if (n < needed)
        throw damaged(QStringLiteral("it lists %1 tiles but holds only %2 of the %3 bytes they "
                                     "need")
                          .arg(count)
                          .arg(n)
                          .arg(needed));
    // Fields are read where they lie: a slot is 32 kB, and this runs on every library
    // opened (and millions of times under the fuzzer).
    for (std::int32_t i = 0; i < count; ++i) {
        const char* slot = data.data() + kItemsOffset + std::size_t(i) * sizeof(TTileItem);
        ShortString<255> name;
        std::memcpy(&name, slot + offsetof(TTileItem, FileName), sizeof name);
        const QString problem = TileNameProblem(name.str());
        if (!problem.isEmpty())
            throw damaged(QStringLiteral("the name of tile %1 is refused: %2").arg(i).arg(problem));
        bool finite = true;
        for (int k = 0; finite && k < 13; ++k)
            finite = finiteColorBytes(slot + offsetof(TTileItem, ICinfo) +
                                      std::size_t(k) * sizeof(TimgColorInfo));
        if (!finite)
            throw damaged(
                QStringLiteral("the colour description of tile %1 (\"%2\") holds invalid numbers")
                    .arg(i)
                    .arg(name.str()));
    }
    return count;
}

QString ImgLibFileName(const QString& folder) {
    return joinPath(folder, QStringLiteral("imagelib.dat"));
}

QString PreviewFileName(const QString& folder) {
    return joinPath(folder, QStringLiteral("preview.jpg"));
}

bool IsTileLibFolder(const QString& folder) {
    return QFileInfo(ImgLibFileName(folder)).isFile();
}

TtileLibCfg ReadTileLibCfg(const QString& path) {
    TtileLibCfg cfg = DefaultTileLibCfg();
    const QByteArray data = readUpTo(path, kCfgSize, nullptr);
    copyField(&cfg, 0, kCfgSize, data.constData(), std::size_t(data.size()));
    return cfg;
}

std::int32_t ReadTileLibCount(const QString& path) {
    const QByteArray data = readUpTo(path, kItemsOffset, nullptr);
    if (std::size_t(data.size()) < kItemsOffset) return 0;
    std::int32_t count = 0;
    std::memcpy(&count, data.constData() + kCountOffset, sizeof count);
    return count;
}

void ListTileLibs(QStringList& names, QStringList& folders, const QStringList& roots) {
    names.clear();
    folders.clear();
    for (const QString& root : roots) {
        if (root.isEmpty()) continue;
        const QStringList entries =
            QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            const QString d = joinPath(root, entry);
            if (!IsTileLibFolder(d)) continue;
            names << ReadTileLibCfg(ImgLibFileName(d)).name.str();
            folders << d;
        }
    }
}

} // namespace vantorel::tilelib
