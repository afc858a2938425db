/*
 * Lists the libraries that ListTileLibs finds under the roots, with m_folders holding each row's
 * folder. Choosing a row loads that library into the shared library object the editor works on,
 * then shows its header, tile count and preview.jpg. Manage hands the selected library to the
 * editor and closes; New Tile Lib opens the new-library window and hides this one. The list is
 * refilled when a library is created or the editor saves, and the loaded library stays
 * highlighted.
 */
#include "tilelib/ui/library_browser.h"

#include "tilelib/ui/library_editor.h"
#include "tilelib/ui/new_library_window.h"
#include "imaging/ui/window_support.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel::tilelib::ui {

using namespace imaging::ui;

TfBrowseImglib::TfBrowseImglib(TTilelib& workTileLib, QStringList roots, TFnewImglib& newLib,
                               Tftilelibeditor* editor, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_lib(workTileLib), m_roots(std::move(roots)), m_newLib(newLib) {
    setWindowTitle(QStringLiteral("Photo Library"));
    nameControl(this, QStringLiteral("fBrowseImglib"), windowTitle());
    resize(820, 560);

    auto* newButton = new QPushButton(QStringLiteral("New Tile Lib"), this);
    nameControl(newButton, QStringLiteral("Button1"), newButton->text());
    auto* manageButton = new QPushButton(QStringLiteral("Manage"), this);
    nameControl(manageButton, QStringLiteral("Button3"), manageButton->text());
    auto* exitButton = new QPushButton(QStringLiteral("Exit"), this);
    nameControl(exitButton, QStringLiteral("Button2"), exitButton->text());
    m_list = new QListWidget(this);
    nameControl(m_list, QStringLiteral("ListBox1"), QStringLiteral("Libraries"));
    m_list->setFixedWidth(200);
    m_name = new QLabel(this);
    nameControl(m_name, QStringLiteral("Lblibname"), QStringLiteral("Tile Lib Name"));
    m_count = new QLabel(this);
    nameControl(m_count, QStringLiteral("Lblibimgcount"), QStringLiteral("Tile Count"));
    m_path = new QLabel(this);
    nameControl(m_path, QStringLiteral("Label_libPath"), QStringLiteral("Tile Lib path"));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tileSize = new QLabel(this);
    nameControl(m_tileSize, QStringLiteral("Label_tilesize"), QStringLiteral("Tile Size"));
    m_preview = new QLabel(this);
    nameControl(m_preview, QStringLiteral("Imgtilelibpv"), QStringLiteral("Preview"));
    m_preview->setMinimumSize(360, 360);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newButton);
    buttons->addWidget(manageButton);
    buttons->addStretch();
    buttons->addWidget(exitButton);
    auto* details = new QVBoxLayout;
    details->addWidget(m_name);
    details->addWidget(m_count);
    details->addWidget(m_path);
    details->addWidget(m_tileSize);
    details->addWidget(m_preview, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(m_list);
    body->addLayout(details, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(body, 1);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1, no current entry, loads nothing.
        if (row >= 0) runGuarded(this, [this, row] { selectLibrary(row); });
    });
    connect(newButton, &QPushButton::clicked, this, [this] {
        m_newLib.openFromBrowser();
        hide();
    });
    connect(manageButton, &QPushButton::clicked, this, [this] { manage(); });
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_newLib, &TFnewImglib::libraryCreated, this, [this] { refreshLists(); });
    // The labels start with their captions and no values.
    clearDetails();
    if (editor) setEditor(*editor);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button1", "Makes a new, empty tile library"},
                  {"Button3", "Opens the selected library to add, crop or remove tiles"},
                  {"Button2", "Closes the photo library window"},
              });
}

// Each call adds one more connection to librarySaved.
void TfBrowseImglib::setEditor(Tftilelibeditor& editor) {
    m_editor = &editor;
    connect(m_editor, &Tftilelibeditor::librarySaved, this, [this] { refreshLists(); });
}

void TfBrowseImglib::refreshLists() {
    QStringList names;
    // ListTileLibs fills m_folders in step with the names, so row i of the list is folder i.
    ListTileLibs(names, m_folders, m_roots);
    // Blocked so clearing and reselecting emit no currentRowChanged and do not reload the library.
    const QSignalBlocker block(m_list);
    m_list->clear();
    m_list->addItems(names);
    // Keep the highlighted entry on the library that is loaded.
    const int row = m_selectedFolder.isEmpty() ? -1 : int(m_folders.indexOf(m_selectedFolder));
    m_list->setCurrentRow(row);
}

void TfBrowseImglib::openBrowser() {
    // Refilled on every opening, so libraries made or removed in the meantime appear.
    refreshLists();
    show();
    raise();
    activateWindow();
}

void TfBrowseImglib::clearDetails() {
    m_name->setText(QStringLiteral("Tile Lib Name: "));
    m_count->setText(QStringLiteral("Tile Count: "));
    m_path->setText(QStringLiteral("Tile Lib path: "));
    m_tileSize->setText(QStringLiteral("Tile Size: "));
    m_preview->clear();
}

void TfBrowseImglib::selectLibrary(int row) {
    // Rows past m_folders are ignored.
    if (row < 0 || row >= m_folders.size()) return;
    const QString folder = m_folders[row];
    try {
        // Header and count are read from the file separately. If any of these three reads throws,
        // control goes to the catch below and nothing from this folder is shown. The folder counts
        // as selected only once LoadTilelib has succeeded.
        const TtileLibCfg cfg = ReadTileLibCfg(ImgLibFileName(folder));
        const std::int32_t count = ReadTileLibCount(ImgLibFileName(folder));
        m_lib.LoadTilelib(ImgLibFileName(folder));
        m_selectedFolder = folder;
        m_name->setText(QStringLiteral("Tile Lib Name: ") + cfg.name.str());
        m_path->setText(QStringLiteral("Tile Lib path: ") + folder);
        m_count->setText(QStringLiteral("Tile Count: %1").arg(count));
        // Two decimals each: 25.4 by 25.4 with SizeUnit 2 reads "Tile Size: 25.40x25.40 mm"; any
        // other unit gets no suffix.
        QString size = QStringLiteral("Tile Size: ") +
                       QString::asprintf("%4.2f", double(cfg.Widthf)) + QStringLiteral("x") +
                       QString::asprintf("%4.2f", double(cfg.Heightf));
        if (cfg.SizeUnit == 1) size += QStringLiteral(" inch");
        if (cfg.SizeUnit == 2) size += QStringLiteral(" mm");
        m_tileSize->setText(size);
        // A library without preview.jpg is still a library: it is shown without one.
        QImageReader reader(PreviewFileName(folder));
        const QImage preview = reader.read();
        if (preview.isNull()) {
            m_preview->clear();
            m_preview->setText(QStringLiteral("(no preview)"));
        } else {
            showPicture(m_preview, preview);
        }
    } catch (...) {
        // Nothing stays selected that is not loaded.
        m_selectedFolder.clear();
        {
            // Blocked so resetting the row emits no currentRowChanged.
            const QSignalBlocker block(m_list);
            m_list->setCurrentRow(-1);
        }
        clearDetails();
        // Rethrown for the caller to report; a failed read has not changed the library object.
        throw;
    }
}

void TfBrowseImglib::manage() {
    // A selection whose folder has since gone from disk is refused too.
    if (m_selectedFolder.isEmpty() || !QFileInfo(m_selectedFolder).isDir()) {
        messageBox(this, QMessageBox::Critical,
                   QStringLiteral("Please choose a image library first."),
                   QMessageBox::Ok | QMessageBox::Cancel);
        return;
    }
    // Without an editor the window only closes.
    if (m_editor) m_editor->openEditor();
    close();
}

} // namespace vantorel::tilelib::ui
