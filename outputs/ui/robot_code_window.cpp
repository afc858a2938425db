/*
 * Generates the robot code of one page of the mosaic. A page is a block of tiles sized by the two
 * per-page spin boxes and chosen by its X and Y ids. Robot_UpdateInfo turns the per-page sizes
 * into the mosaic's counts, its page count and the page size kept in m_info. Button3Click always
 * calls it first, so the code is generated from the spin boxes as they stand, and then fills the
 * editable memo from robotSinglePage. Save Code writes the memo's text, including any edits. The
 * robot and feeder combos are filled but disabled, so their first entries are the only choices.
 */
#include "outputs/ui/robot_code_window.h"

#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vantorel::outputs::ui {

using imaging::ui::named;
using imaging::ui::ProgressBarProgress;
using imaging::ui::refuseWhileBusy;
using imaging::ui::runGuarded;

namespace {

// How pages are numbered across the mosaic: X to the right, Y downward, from 0.
QPixmap pageNumberingPicture() {
    // A 3 x 3 grid of 46 x 32 cells, placed every 48 x 34 pixels from a 4-pixel border. The last
    // cell ends at 146 x 104, inside the 150 x 110 picture. The top-left cell, X0Y0, is tinted to
    // mark where the numbering starts.
    QPixmap picture(150, 110);
    picture.fill(Qt::white);
    QPainter p(&picture);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const QRect cell(4 + x * 48, 4 + y * 34, 46, 32);
            p.setPen(Qt::darkGray);
            p.setBrush(x == 0 && y == 0 ? QColor(0xD0, 0xE8, 0xFF) : QColor(Qt::white));
            p.drawRect(cell);
            p.setPen(Qt::black);
            p.drawText(cell, Qt::AlignCenter, QStringLiteral("X%1Y%2").arg(x).arg(y));
        }
    return picture;
}

} // namespace

Tfrobotcode::Tfrobotcode(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                         QString projectsFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_host(host),
      m_projectsFolder(std::move(projectsFolder)) {
    setObjectName(QStringLiteral("Tfrobotcode"));
    setWindowTitle(QStringLiteral("Robot Control Code Generator"));
    resize(900, 640);

    // All four spin boxes share the upper limit of 100000; only the lower limit and the starting
    // value differ.
    const auto spin = [](const char* name, const QString& caption, int min, int value) {
        auto* s = named(new QSpinBox, name, caption);
        s->setRange(min, 100000);
        s->setValue(value);
        return s;
    };
    m_phcc = spin("SpinBox_phcc", QStringLiteral("Horz Tile Count per page"), 1, 10);
    m_pvcc = spin("SpinBox_pvcc", QStringLiteral("Vert Tile Count per page"), 1, 10);
    m_pidx = spin("SpinBox_Pidx", QStringLiteral("PageID X"), 0, 0);
    m_pidy = spin("SpinBox_pidy", QStringLiteral("PageID Y"), 0, 0);
    m_hcc = named(new QLabel(QStringLiteral("Horizontal Tile Count :")), "Label_hcc");
    m_vcc = named(new QLabel(QStringLiteral("Vertical Tile Count :")), "Label_vcc");
    m_msize = named(new QLabel(QStringLiteral("Mosaic size:")), "Label_msize");
    m_pagecount = named(new QLabel(QStringLiteral("Page count:")), "Label1_pagecount");
    m_robotType = named(new QComboBox, "ComboBox1", QStringLiteral("Robot Type"));
    m_robotType->addItems(robotTypeItems());
    m_robotType->setCurrentIndex(0);
    m_robotType->setEnabled(false);
    m_feederType = named(new QComboBox, "ComboBox2", QStringLiteral("Feeder Type"));
    m_feederType->addItems(feederTypeItems());
    m_feederType->setCurrentIndex(0);
    m_feederType->setEnabled(false);
    m_memo = named(new QPlainTextEdit, "Memo1", QStringLiteral("Robot code"));
    // A fixed-width font without wrapping keeps each code line on one screen line, with its
    // columns aligned.
    m_memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_lines = named(new QLabel(QStringLiteral("Lines:")), "Label_lines");
    m_progress = named(new QProgressBar, "ProgressBar1", QStringLiteral("Progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_generate = named(new QPushButton(QStringLiteral("Single Page Robot Code")), "Button3",
                       QStringLiteral("Single Page Robot Code"));
    m_saveButton =
        named(new QPushButton(QStringLiteral("Save Code")), "Button2", QStringLiteral("Save Code"));
    m_exit = named(new QPushButton(QStringLiteral("Exit")), "Button5", QStringLiteral("Exit"));

    auto* info = named(new QGroupBox(QStringLiteral("Mosaic Info")), "GroupBox_info",
                       QStringLiteral("Mosaic Info"));
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(m_hcc);
    infoLayout->addWidget(m_vcc);
    infoLayout->addWidget(m_msize);
    auto* page = named(new QGroupBox(QStringLiteral("Page Setup")), "GroupBox_page",
                       QStringLiteral("Page Setup"));
    auto* pageForm = new QFormLayout(page);
    pageForm->addRow(QStringLiteral("Horz Tile Count per page"), m_phcc);
    pageForm->addRow(QStringLiteral("Vert Tile Count per page"), m_pvcc);
    auto* ids = new QHBoxLayout;
    auto* idForm = new QFormLayout;
    idForm->addRow(QStringLiteral("PageID X"), m_pidx);
    idForm->addRow(QStringLiteral("PageID Y"), m_pidy);
    ids->addLayout(idForm);
    auto* picture = named(new QLabel, "Image1", QStringLiteral("Page numbering"));
    picture->setPixmap(pageNumberingPicture());
    ids->addWidget(picture);
    pageForm->addRow(ids);
    pageForm->addRow(m_pagecount);
    auto* machine = new QFormLayout;
    machine->addRow(QStringLiteral("Robot Type"), m_robotType);
    machine->addRow(QStringLiteral("Feeder Type"), m_feederType);

    auto* left = new QVBoxLayout;
    left->addWidget(info);
    left->addWidget(page);
    left->addLayout(machine);
    left->addWidget(m_generate);
    left->addWidget(m_saveButton);
    left->addWidget(m_progress);
    left->addStretch(1);
    left->addWidget(m_exit);
    auto* right = new QVBoxLayout;
    right->addWidget(m_memo, 1);
    right->addWidget(m_lines);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addLayout(right, 1);

    connect(m_generate, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button3Click(); }); });
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button2Click(); }); });
    connect(m_exit, &QPushButton::clicked, this, &QWidget::close);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"SpinBox_phcc", "Tiles across one robot page"},
                  {"SpinBox_pvcc", "Tiles down one robot page"},
                  {"SpinBox_Pidx", "Column of the page to make the code for"},
                  {"SpinBox_pidy", "Row of the page to make the code for"},
                  {"ComboBox1", "The kind of robot that places the tiles"},
                  {"ComboBox2", "How the robot is fed with tiles"},
                  {"Button3", "Makes the robot code of the chosen page"},
                  {"Button2", "Saves the code shown as a text file"},
                  {"Button5", "Closes the robot code window (Esc)"},
              });
}

// The two per-page counts go in; the returned strings fill the four labels, and the page size in
// tiles stays in m_info for Button3Click.
void Tfrobotcode::Robot_UpdateInfo() {
    m_info = outputs::Robot_UpdateInfo(*m_ctx.mproject, m_phcc->value(), m_pvcc->value());
    m_hcc->setText(m_info.hcc);
    m_vcc->setText(m_info.vcc);
    m_msize->setText(m_info.msize);
    m_pagecount->setText(m_info.pagecount);
}

// The busy check comes before the LongOperation is taken, and the LongOperation is then held for
// the whole generation.
void Tfrobotcode::Button3Click() {
    if (refuseWhileBusy()) return;
    imaging::LongOperation busy;
    Robot_UpdateInfo();
    // The memo is cleared before generating, so if robotSinglePage throws, the memo is left empty
    // instead of showing the previous page's code.
    m_memo->clear();
    ProgressBarProgress progress(m_progress);
    const QStringList lines = robotSinglePage(m_ctx, m_info.pageWidth, m_info.pageHeight,
                                              m_pidx->value(), m_pidy->value(), &progress);
    m_memo->setPlainText(lines.join(QLatin1Char('\n')));
    // The count is taken from the memo's blocks rather than from the list. Three lines give 3, and
    // an empty list still gives 1, because a document always has one block.
    m_lines->setText(robotLinesText(m_memo->blockCount()));
}

void Tfrobotcode::Button2Click() {
    const QString root = m_ctx.mproject->cfg.RootPath.str();
    // The dialog starts in the project folder when it exists as a directory, otherwise in the
    // folder given to the constructor.
    const QString folder = !root.isEmpty() && QFileInfo(root).isDir() ? root : m_projectsFolder;
    QFileDialog dialog(this, QStringLiteral("Save Code"), folder, QStringLiteral("txt (*.txt)"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(robotProposedFileName(m_pidx->value(), m_pidy->value()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    saveCodeTo(dialog.selectedFiles().first());
}

// The empty check matters because splitting an empty string yields one empty line; this way an
// empty memo is passed on as an empty list.
void Tfrobotcode::saveCodeTo(const QString& path) {
    const QString text = m_memo->toPlainText();
    saveRobotCode(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')), path);
}

} // namespace vantorel::outputs::ui
