/*
 * Builds the always-on-top "Monitor" window, which shows the whole mosaic in small and can draw it
 * again or save it. copyMainView and Button1Click both leave their picture in m_ctx.OverviewBitmap
 * and then show it in Img_overview. Button2Click saves whatever Img_overview currently holds.
 * Button1Click marks a long operation while it runs, and it refuses to start while another long
 * operation is already running.
 */
#include "workflow/ui/overview_window.h"

#include "imaging/long_operation.h"
#include "workflow/overview.h"
#include "workflow/project_folder.h"
#include "workflow/ui/file_dialogs.h"
#include "imaging/ui/window_support.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantorel::workflow::ui {

using imaging::LongOperation;

using imaging::ui::informationBox;
using imaging::ui::runGuarded;
using imaging::ui::kBusyText;

namespace {

// Each button's object name is the key that describeControls in the constructor uses to attach its
// hint text.
QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

} // namespace

// Qt::Window makes this a top-level window even when it has a parent, and the hint keeps it above
// the other windows.
Tfoverview::Tfoverview(engine::MosaicContext& ctx, QString projectsFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_ctx(ctx),
      m_projectsFolder(std::move(projectsFolder)) {
    setObjectName(QStringLiteral("Tfoverview"));
    setWindowTitle(QStringLiteral("Monitor"));
    setAccessibleName(windowTitle());
    resize(640, 480);

    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("RePaint"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("Save Picture"), this);
    Button3 = makeButton(QStringLiteral("Button3"), QStringLiteral("Close"), this);
    Overview_pbar1 = new QProgressBar(this);
    Overview_pbar1->setObjectName(QStringLiteral("Overview_pbar1"));
    Overview_pbar1->setAccessibleName(QStringLiteral("Overview_pbar1"));
    Overview_pbar1->setRange(0, 100);
    Overview_pbar1->setValue(0);
    Overview_pbar1->setTextVisible(false);
    LB_Progress = new QLabel(QStringLiteral("Progress"), this);
    LB_Progress->setObjectName(QStringLiteral("LB_Progress"));
    LB_Progress->setAccessibleName(QStringLiteral("LB_Progress"));
    LB_Progress->setMinimumWidth(80);
    Img_overview = new imaging::ui::ImageView(this);
    Img_overview->setObjectName(QStringLiteral("Img_overview"));
    Img_overview->setAccessibleName(QStringLiteral("Img_overview"));
    // Hooks m_progress to Overview_pbar1 so that the progress reported by Overview_Repaint shows
    // on this bar.
    m_progress.setBar(Overview_pbar1);

    auto* tools = new QHBoxLayout;
    tools->addWidget(Button1);
    tools->addWidget(Button2);
    tools->addWidget(Button3);
    tools->addWidget(Overview_pbar1, 1);
    tools->addWidget(LB_Progress);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(Img_overview, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { runGuarded(this, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { runGuarded(this, [this] { Button2Click(); }); });
    // Close is the only command connected without runGuarded.
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button1", "Draws the whole mosaic again at the overview’s size"},
                  {"Button2", "Saves the overview picture as a file"},
                  {"Button3", "Closes the overview (Esc)"},
                  {"Img_overview", "The whole mosaic at a glance", "Mosaic overview"},
              });
}

// After Overview_CopyMainView, the view shows m_ctx.OverviewBitmap instead of mainView itself.
void Tfoverview::copyMainView(const QImage& mainView) {
    Overview_CopyMainView(m_ctx, mainView);
    LB_Progress->setText(QStringLiteral("Draw Done"));
    Img_overview->setImage(m_ctx.OverviewBitmap);
}

void Tfoverview::Button1Click() {
    if (LongOperation::running()) {
        informationBox(this, kBusyText);
        return;
    }
    // Before the search is done there is nothing to draw, so the click returns without a message.
    if (!m_ctx.mproject->cfg.searchDone) return;
    // Holds the long-operation mark until this method returns, so other commands that check
    // LongOperation::running() refuse during the draw.
    LongOperation busy;
    Button1->setEnabled(false);
    // The destructor enables Button1 again on every way out of the method, including an exception
    // from Overview_Repaint.
    struct Reenable {
        QPushButton* b;
        ~Reenable() { b->setEnabled(true); }
    } reenable{Button1};
    LB_Progress->setText(QStringLiteral("Draw Start..."));
    // Lets the "Draw Start..." text paint before the redraw starts.
    QCoreApplication::processEvents();
    // If Overview_Repaint returns false, the label keeps "Draw Start...", the bar keeps its last
    // value and the old picture stays shown.
    if (Overview_Repaint(m_ctx, &m_progress)) {
        LB_Progress->setText(QStringLiteral("Draw Done"));
        Overview_pbar1->setValue(0);
        Img_overview->setImage(m_ctx.OverviewBitmap);
    }
}

void Tfoverview::Button2Click() {
    // Saves the picture exactly as the view shows it, which may come from either copyMainView or a
    // repaint.
    const QImage& picture = Img_overview->image();
    if (picture.isNull()) {
        informationBox(this, QStringLiteral("The overview holds no picture yet."));
        return;
    }
    const QString root = m_ctx.mproject->cfg.RootPath.str();
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save Picture");
    // The dialog opens in the project's root when that is a non-empty path to an existing folder.
    // Otherwise it opens in m_projectsFolder; for example, an empty RootPath falls back to
    // m_projectsFolder.
    request.folder = !root.isEmpty() && QFileInfo(root).isDir() ? root : m_projectsFolder;
    request.filterPairs = kOverviewSaveFilter;
    request.defaultSuffix = QStringLiteral("jpg");
    const QString path = askFile(this, request);
    // An empty path from askFile ends the method without saving.
    if (path.isEmpty()) return;
    savePictureFile(picture, path);
}

} // namespace vantorel::workflow::ui
