/*
 * Runs the save-project window. The user types a project name, and the folder field is proposed
 * again from it on every edit. saveClick refuses while a long operation runs or before the mosaic
 * is rendered, then requires a name and a folder and normalises the path. It then asks before
 * writing into a non-empty folder, or offers to create a missing one. writeFolder passes the
 * context, the host's current main view and the stored encoded main image to
 * SaveProject_WriteFolder under runGuarded, and emits projectSaved only when that succeeds.
 */
#include "workflow/ui/save_project_window.h"
#include "imaging/ui/window_support.h"

#include "imaging/long_operation.h"
#include "workflow/project_folder.h"
#include "workflow/ui/wizard_widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

namespace vantorel::workflow::ui {

using imaging::LongOperation;

using imaging::ui::messageBox;
using imaging::ui::nameControl;
using imaging::ui::runGuarded;
using imaging::ui::centreOnParentWindow;

namespace {
// The main window's refusal of commands that need a mosaic.
const QString kNotRenderedSaveText = QStringLiteral("Mosaic project not rendered yet!");
} // namespace

// A tool window. The references to the context and the host are kept, so both must outlive this
// window. The stored-image callback may be empty.
TfSaveProject::TfSaveProject(engine::MosaicContext& ctx, QString projectsFolder,
                             MainViewHost& host, std::function<QByteArray()> storedMainImage,
                             QWidget* parent)
    : QWidget(parent, Qt::Tool), m_ctx(ctx), m_projectsFolder(std::move(projectsFolder)),
      m_host(host), m_storedMainImage(std::move(storedMainImage)) {
    setObjectName(QStringLiteral("TfSaveProject"));
    setWindowTitle(QStringLiteral("Save Mosaic Project"));
    ed_projectname = new QLineEdit(QStringLiteral("New Mosaic Project"), this);
    nameControl(ed_projectname, QStringLiteral("ed_projectname"), QStringLiteral("Project Name"));
    ed_projectfolder = new QLineEdit(this);
    nameControl(ed_projectfolder, QStringLiteral("ed_projectfolder"), QStringLiteral("Folder"));
    btSelectfolder = new QPushButton(QStringLiteral("Select..."), this);
    nameControl(btSelectfolder, QStringLiteral("btSelectfolder"), QStringLiteral("Select..."));
    Button2 = new QPushButton(QStringLiteral("Save Mosaic"), this);
    nameControl(Button2, QStringLiteral("Button2"), QStringLiteral("Save Mosaic"));
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    nameControl(Button3, QStringLiteral("Button3"), QStringLiteral("Cancel"));
    // Marks "Save Mosaic" as the default button. Enter in either field reaches saveClick through
    // the returnPressed connections below.
    Button2->setDefault(true);
    Button2->setAutoDefault(true);

    auto* nameLabel = new QLabel(QStringLiteral("Project Name"), this);
    nameLabel->setBuddy(ed_projectname);
    auto* folderLabel = new QLabel(QStringLiteral("Folder"), this);
    folderLabel->setBuddy(ed_projectfolder);
    auto* grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(ed_projectname, 1, 0, 1, 2);
    grid->addWidget(folderLabel, 2, 0, 1, 2);
    grid->addWidget(ed_projectfolder, 3, 0);
    grid->addWidget(btSelectfolder, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(5, 1);
    // The tab order follows the layout's reading order: name, folder, Select..., Save, Cancel.
    setTabOrder(ed_projectname, ed_projectfolder);
    setTabOrder(ed_projectfolder, btSelectfolder);
    setTabOrder(btSelectfolder, Button2);
    setTabOrder(Button2, Button3);

    // ed_projectnameKeyUp: every edit of the name proposes the folder again.
    connect(ed_projectname, &QLineEdit::textEdited, this, [this] { proposeFolder(); });
    // Enter in a field is the default button.
    connect(ed_projectname, &QLineEdit::returnPressed, this, &TfSaveProject::saveClick);
    connect(ed_projectfolder, &QLineEdit::returnPressed, this, &TfSaveProject::saveClick);
    connect(btSelectfolder, &QPushButton::clicked, this, &TfSaveProject::selectFolderClick);
    connect(Button2, &QPushButton::clicked, this, &TfSaveProject::saveClick);
    connect(Button3, &QPushButton::clicked, this, &QWidget::close);
    resize(489, 160);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"ed_projectname", "The name of the project folder to save into"},
                  {"ed_projectfolder", "The folder the project folder is made in"},
                  {"btSelectfolder", "Chooses the folder the project is saved in"},
                  {"Button2", "Saves the mosaic, its tiles and its main picture into the project folder"},
                  {"Button3", "Closes the window without saving (Esc)"},
              });
}

void TfSaveProject::showForSave() {
    // Each showing resets the name and proposes its folder, so text left from an earlier visit is
    // replaced.
    ed_projectname->setText(QStringLiteral("New Photo Mosaic"));
    proposeFolder();
    centreOnParentWindow(this);
    show();
    raise();
    activateWindow();
    Button2->setFocus();
}

// Runs after every edit of the name and on each showing, so a folder typed or chosen by hand is
// overwritten when the name is edited afterwards. The proposal is shown with the platform's
// separators.
void TfSaveProject::proposeFolder() {
    ed_projectfolder->setText(
        QDir::toNativeSeparators(SaveProject_ProposeFolder(m_projectsFolder, ed_projectname->text())));
}

void TfSaveProject::selectFolderClick() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Choose a folder"), m_projectsFolder);
    // A cancelled dialog returns an empty string, which leaves the field as it was. The dialog
    // starts in the projects folder.
    if (!folder.isEmpty()) ed_projectfolder->setText(QDir::toNativeSeparators(folder));
}

bool TfSaveProject::writeFolder(const QString& folder) {
    // An unset stored-image callback passes an empty QByteArray. When runGuarded reports a
    // failure, projectSaved is not emitted and saveClick returns without closing the window.
    if (!runGuarded(this, [&] {
            SaveProject_WriteFolder(m_ctx, folder, m_host.mainView(),
                                    m_storedMainImage ? m_storedMainImage() : QByteArray());
        }))
        return false;
    emit projectSaved(folder);
    return true;
}

void TfSaveProject::saveClick() {
    // Checked before any field, so nothing is validated or asked while a render runs. The user
    // only hears a beep.
    if (LongOperation::running()) {
        // A render in progress would be saved half done.
        QApplication::beep();
        return;
    }
    // The window stays open while the mosaic changes under it: a library chosen in the
    // wizard replaces the one its cells name, and such a folder would not open again.
    if (!m_ctx.mproject->Rendered) {
        imaging::ui::informationBox(this, kNotRenderedSaveText);
        return;
    }
    // The errors offer OK and Cancel, but the answer is ignored. Either one returns to the form
    // with the window still open.
    const auto okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    if (ed_projectname->text().isEmpty()) {
        messageBox(this, QMessageBox::Critical,
                    QStringLiteral("Please give your mosaic project a NAME!"), okCancel);
        return;
    }
    if (ed_projectfolder->text().isEmpty()) {
        messageBox(this, QMessageBox::Critical,
                    QStringLiteral("Please select a folder to store your image lib!"), okCancel);
        return;
    }
    // The field is turned back to '/' separators, made absolute and cleaned. For example,
    // "projects/./a/../b" becomes "<working folder>/projects/b", because a relative entry resolves
    // against the current working folder.
    const QString folder =
        QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(ed_projectfolder->text())).absoluteFilePath());
    const QFileInfo info(folder);
    const auto yesNo = QMessageBox::Yes | QMessageBox::No;
    if (info.isDir()) {
        // Hidden and system entries count, so a folder holding only hidden files is still treated
        // as not empty and triggers the question.
        const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                QDir::System);
        // The question is asked only for a non-empty folder. Answering No skips the write and
        // falls through to close().
        if (empty ||
            messageBox(this, QMessageBox::Question,
                        QStringLiteral("The folder is not empty, using it might ERASE existing "
                                       "files, Continue?"),
                        yesNo) == QMessageBox::Yes) {
            if (!writeFolder(folder)) return;
        }
    } else if (messageBox(this, QMessageBox::Question,
                           QStringLiteral("The folder does not exists, create?"),
                           yesNo) == QMessageBox::Yes) {
        // If the path exists here, it exists but is not a folder, so the folder cannot be created.
        // mkpath also creates any missing parent folders.
        if (info.exists() || !QDir().mkpath(folder)) {
            messageBox(this, QMessageBox::Critical,
                        QStringLiteral("Cannot create the folder \"%1\".")
                            .arg(QDir::toNativeSeparators(folder)));
            return;
        }
        if (!writeFolder(folder)) return;
    }
    // Reached after a successful write or after a No to either question. Every failure path has
    // already returned.
    close();
}

} // namespace vantorel::workflow::ui
