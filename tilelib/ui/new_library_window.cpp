/*
 * Builds and runs the "Create New Image Lib" tool window: a name, a target folder, the tile width,
 * height and PPI, and an optional photo folder with its add choices. Editing the name proposes a
 * folder through suggestFolder, and every change to the number boxes refreshes the printed-size
 * readout and m_size through updateSizeReadout. OK runs createLibrary, which checks the name and
 * folder, may create the folder, and rejects a zero size. It then builds the library into the
 * shared working library m_lib and opens the editor. Only after that does it hand the photo folder
 * to the editor's addFolder with the three choices, so the editor's report, Cancel and Save apply
 * to those photos.
 */
#include "tilelib/ui/new_library_window.h"

#include "tilelib/library_building.h"
#include "tilelib/ui/library_editor.h"
#include "imaging/ui/window_support.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vantorel::tilelib::ui {

using namespace imaging::ui;

TFnewImglib::TFnewImglib(TTilelib& workTileLib, QString userTilelibFolder, Tftilelibeditor* editor,
                         QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_lib(workTileLib),
      m_userTilelibFolder(std::move(userTilelibFolder)), m_editor(editor) {
    setWindowTitle(QStringLiteral("Create New Image Lib"));
    // Each control gets an object name here; describeControls at the end of the constructor is
    // keyed by these same names, so a renamed control must be renamed in both places.
    nameControl(this, QStringLiteral("FnewImglib"), windowTitle());

    m_name = new QLineEdit(QStringLiteral("Untitled Image Lib"), this);
    nameControl(m_name, QStringLiteral("eimglibname"), QStringLiteral("Tile Lib Name"));
    m_folder = new QLineEdit(this);
    nameControl(m_folder, QStringLiteral("Efolder"), QStringLiteral("Folder"));
    m_folder->setMinimumWidth(380);
    auto* select = new QPushButton(QStringLiteral("Select..."), this);
    nameControl(select, QStringLiteral("btSelectfolder"), select->text());
    m_width = new QSpinBox(this);
    nameControl(m_width, QStringLiteral("SpinBox_cw"), QStringLiteral("Width ( 800 Pixel Max )"));
    // The range starts at 0, so a 0 can be typed; createLibrary rejects a width or height below 1
    // when OK is pressed.
    m_width->setRange(0, 800);
    m_width->setValue(400);
    m_height = new QSpinBox(this);
    nameControl(m_height, QStringLiteral("SpinBox_ch"), QStringLiteral("Height ( 800 Pixel Max)"));
    m_height->setRange(0, 800);
    m_height->setValue(400);
    m_dpi = new QDoubleSpinBox(this);
    nameControl(m_dpi, QStringLiteral("SpinBox_dpi"), QStringLiteral("PPI (for reference only)"));
    m_dpi->setRange(0, 600);
    m_dpi->setDecimals(1);
    m_dpi->setValue(200);
    m_readout = new QLabel(QStringLiteral("Printed Cell Size"), this);
    nameControl(m_readout, QStringLiteral("LabelImgSize"), QStringLiteral("Printed Cell Size"));
    // Photos to fill the new library with at once (optional), and how they are taken.
    m_photos = new QLineEdit(this);
    nameControl(m_photos, QStringLiteral("Ephotos"), QStringLiteral("Photos"));
    m_photos->setPlaceholderText(QStringLiteral("none: add photos later in the library editor"));
    auto* pickPhotos = new QPushButton(QStringLiteral("Choose..."), this);
    nameControl(pickPhotos, QStringLiteral("btSelectphotos"), QStringLiteral("Choose photos folder"));
    m_subfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);
    nameControl(m_subfolders, QStringLiteral("CheckBox_subfolders"), m_subfolders->text());
    // Both checkboxes start in the same state as the editor's own "Include subfolders" and "Skip
    // duplicates", which are also on at first.
    m_subfolders->setChecked(true);
    m_skipDuplicates = new QCheckBox(QStringLiteral("Skip duplicates"), this);
    nameControl(m_skipDuplicates, QStringLiteral("CheckBox_skipduplicates"),
                m_skipDuplicates->text());
    m_skipDuplicates->setChecked(true);
    m_smartCrop = new QCheckBox(QStringLiteral("Smart crop"), this);
    nameControl(m_smartCrop, QStringLiteral("CheckBox_smartcrop"), m_smartCrop->text());
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    nameControl(ok, QStringLiteral("Button2"), ok->text());
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    nameControl(cancel, QStringLiteral("Button3"), cancel->text());

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Tile Lib Name"), m_name);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(select);
    form->addRow(QStringLiteral("Folder"), folderRow);
    auto* sizeBox = new QGroupBox(QStringLiteral("Image Size"), this);
    sizeBox->setObjectName(QStringLiteral("GroupBoxImageSize"));
    auto* sizeForm = new QFormLayout(sizeBox);
    sizeForm->addRow(QStringLiteral("Width ( 800 Pixel Max )"), m_width);
    sizeForm->addRow(QStringLiteral("Height ( 800 Pixel Max)"), m_height);
    sizeForm->addRow(QStringLiteral("PPI (for reference only)"), m_dpi);
    sizeForm->addRow(m_readout);
    auto* photosBox = new QGroupBox(QStringLiteral("Photos"), this);
    photosBox->setObjectName(QStringLiteral("GroupBoxPhotos"));
    auto* photosLayout = new QVBoxLayout(photosBox);
    auto* photosRow = new QHBoxLayout;
    photosRow->addWidget(m_photos, 1);
    photosRow->addWidget(pickPhotos);
    photosLayout->addLayout(photosRow);
    auto* choices = new QHBoxLayout;
    choices->addWidget(m_subfolders);
    choices->addWidget(m_skipDuplicates);
    choices->addWidget(m_smartCrop);
    choices->addStretch();
    photosLayout->addLayout(choices);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(sizeBox);
    layout->addWidget(photosBox);
    layout->addLayout(buttons);

    // textEdited fires only for typing, not for setText, so openFromBrowser calls suggestFolder
    // itself after it sets the name.
    connect(m_name, &QLineEdit::textEdited, this, [this] { suggestFolder(); });
    connect(select, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select"),
                                                              m_userTilelibFolder.toLower());
        // A cancelled dialog returns an empty string, and the folder field then keeps its text.
        if (!dir.isEmpty()) m_folder->setText(QDir::toNativeSeparators(dir));
    });
    connect(pickPhotos, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(
            this, QStringLiteral("The photos for the new library"));
        if (dir.isEmpty()) return;
        m_photos->setText(QDir::toNativeSeparators(dir));
        // A picked folder is usually a collection of folders.
        m_subfolders->setChecked(true);
    });
    connect(m_width, &QSpinBox::valueChanged, this, [this] { updateSizeReadout(); });
    connect(m_height, &QSpinBox::valueChanged, this, [this] { updateSizeReadout(); });
    connect(m_dpi, &QDoubleSpinBox::valueChanged, this, [this] { updateSizeReadout(); });
    // The bool returned by createLibrary is not used here; a failed check has already shown its
    // own message and leaves the window open.
    connect(ok, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { createLibrary(); }); });
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    // Sets the readout for the starting 400 x 400 at 200 PPI before any box changes.
    updateSizeReadout();
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"eimglibname", "The name of the new tile library"},
                  {"Efolder", "The folder the new library is made in"},
                  {"btSelectfolder", "Chooses the folder for the new library"},
                  {"Button2", "Makes the library with these settings"},
                  {"Button3", "Closes the window without making a library"},
                  {"SpinBox_cw", "Width of every tile picture in pixels"},
                  {"SpinBox_ch", "Height of every tile picture in pixels"},
                  {"SpinBox_dpi", "The tiles’ resolution, stored with the library"},
                  {"Ephotos", "A folder of photos that become the new library's tiles (optional)"},
                  {"btSelectphotos", "Chooses the folder of photos for the new library"},
                  {"CheckBox_subfolders", "Takes the photos of its sub-folders too (hidden "
                                          "folders are skipped)"},
                  {"CheckBox_skipduplicates", "Leaves out the same photo found twice, also "
                                              "re-encoded, resized or slightly recoloured"},
                  {"CheckBox_smartcrop", "Cuts each tile over the faces in its photo, or its "
                                         "most eye-catching part, instead of the centre"},
              });
}

void TFnewImglib::openFromBrowser() {
    m_name->setText(QStringLiteral("New Photo Lib"));
    // Sets the folder for "New Photo Lib" explicitly, since setText above does not trigger the
    // textEdited connection.
    suggestFolder();
    updateSizeReadout();
    show();
    raise();
    activateWindow();
}

void TFnewImglib::suggestFolder(const QDateTime& when) {
    m_folder->setText(
        QDir::toNativeSeparators(suggestLibraryFolder(m_userTilelibFolder, m_name->text(), when)));
}

void TFnewImglib::updateSizeReadout() {
    m_readout->setText(
        applySizeReadout(m_size, m_width->value(), m_height->value(), m_dpi->value()));
}

bool TFnewImglib::createLibrary() {
    const QString name = m_name->text();
    // The folder is turned into '/' form, so the check, mkpath and the library all get the same
    // path.
    const QString folder = QDir::fromNativeSeparators(m_folder->text());
    const NewLibCheck check = checkNewLibrary(name, folder);
    switch (check) {
    case NewLibCheck::NoName:
    case NewLibCheck::NoFolder:
        // The message box offers Ok and Cancel, but either answer returns false and leaves the
        // window open for a correction.
        messageBox(this, QMessageBox::Critical, newLibraryMessage(check),
                   QMessageBox::Ok | QMessageBox::Cancel);
        return false;
    case NewLibCheck::FolderNotEmpty:
        messageBox(this, QMessageBox::Warning, newLibraryMessage(check));
        return false;
    case NewLibCheck::FolderMissing:
        if (messageBox(this, QMessageBox::Question, newLibraryMessage(check),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
        // mkpath also creates any missing parent folders; it only runs after the user answers Yes.
        if (!QDir().mkpath(folder)) {
            reportError(this, QStringLiteral("Cannot create the folder \"%1\".")
                                  .arg(QDir::toNativeSeparators(folder)));
            return false;
        }
        break;
    // An existing folder that passed the check is used as it is.
    case NewLibCheck::CreateInExisting:
        break;
    }
    // Refreshes the readout and m_size from the boxes as they are now, right before the size is
    // checked and used.
    updateSizeReadout();
    if (m_width->value() < 1 || m_height->value() < 1) {
        messageBox(this, QMessageBox::Warning,
                   QStringLiteral("The tile width and height must be at least 1 pixel."));
        return false;
    }
    createTileLibrary(m_lib, folder, name, m_width->value(), m_height->value(), m_dpi->value());
    // The shared working library starts with no tiles, so the editor opened next shows an empty
    // list.
    m_lib.Count = 0;
    // The editor is opened before photos are added because openEditor records the library folder
    // for "Discard Changes"; discarding later therefore returns to the empty new library.
    if (m_editor) m_editor->openEditor();
    // The signal carries the library's root path as m_lib now reports it, not the text typed in
    // the field.
    emit libraryCreated(m_lib.rootPath());
    hide();
    // The photos go in through the editor, as "Add Folder..." takes them there: with its
    // report, its Cancel and its "Save Changes".
    const QString photos = QDir::fromNativeSeparators(m_photos->text().trimmed());
    // A blank or whitespace-only photo field, or a window with no editor yet, ends here: the
    // library is created with no tiles.
    if (m_editor && !photos.isEmpty()) {
        m_editor->setAddChoices(m_subfolders->isChecked(), m_skipDuplicates->isChecked(),
                                m_smartCrop->isChecked());
        m_editor->addFolder(photos);
    }
    return true;
}

} // namespace vantorel::tilelib::ui
