/*
 * Builds the start screen and the About window from labels and buttons made by two small helpers
 * that also set object and accessible names. The start screen shows a picture beside a version
 * panel. Its version and date labels start empty until setVersionTexts fills them, and its buttons
 * either close it and request the wizard or open configured web pages. The About window reads the
 * application version once, when it is built. It reads the configured home-page address and the
 * application icon again on every show.
 */
#include "workflow/ui/start_windows.h"

#include "imaging/ui/window_support.h"

#include "workflow/ui/web_links.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantorel::workflow::ui {

namespace {

// An empty text leaves the accessible name as the object name. For example, lb_version is
// announced as "lb_version" until setVersionTexts gives it a value.
QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAccessibleName(text.isEmpty() ? name : text);
    return l;
}

// The caption doubles as the accessible name, so screen readers read what is shown on the button.
QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

// Scales the label's current point size, so 9 pt times 2.4 gives 21.6 pt. Boldness is set outright
// rather than kept.
void scaleFont(QLabel* label, double factor, bool bold) {
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    label->setFont(f);
}

} // namespace

Tfstartscreen::Tfstartscreen(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Tfstartscreen"));
    setWindowTitle(QStringLiteral("Vantorel"));
    setAccessibleName(windowTitle());
    resize(886, 505);

    Image_start = new imaging::ui::ImageView(this);
    Image_start->setObjectName(QStringLiteral("Image_start"));
    Image_start->setAccessibleName(QStringLiteral("Image_start"));

    GroupBox_version = new QGroupBox(QStringLiteral("Version Info"), this);
    GroupBox_version->setObjectName(QStringLiteral("GroupBox_version"));
    GroupBox_version->setAccessibleName(GroupBox_version->title());
    auto* product = makeLabel(QStringLiteral("lb_product"), kProductName, GroupBox_version);
    // The product name at 2.4 times the normal size, in bold; the toolkit line below it is only
    // slightly enlarged.
    scaleFont(product, 2.4, true);
    auto* line = makeLabel(QStringLiteral("lb_toolkit"), QStringLiteral("Mosaic Design Toolkit."),
                           GroupBox_version);
    scaleFont(line, 1.2, false);
    auto* versionCaption =
        makeLabel(QStringLiteral("lb_versioncaption"), QStringLiteral("Version:"), GroupBox_version);
    lb_version = makeLabel(QStringLiteral("lb_version"), QString(), GroupBox_version);
    auto* dateCaption = makeLabel(QStringLiteral("lb_releasecaption"),
                                  QStringLiteral("Release Date:"), GroupBox_version);
    lb_releasedate = makeLabel(QStringLiteral("lb_releasedate"), QString(), GroupBox_version);
    auto* maker = makeLabel(QStringLiteral("lb_maker"), kMakerName, GroupBox_version);

    Button4 = makeButton(QStringLiteral("Button4"), QStringLiteral("Make Mosaic"), GroupBox_version);
    Button3 = makeButton(QStringLiteral("Button3"), QStringLiteral("Visit Website"), GroupBox_version);
    Button_FORUM =
        makeButton(QStringLiteral("Button_FORUM"), QStringLiteral("Support Forum"), GroupBox_version);
    // The Make Mosaic button is the default. All three buttons get the same minimum height so they
    // line up as one column.
    Button4->setDefault(true);
    for (QPushButton* b : {Button4, Button3, Button_FORUM}) b->setMinimumHeight(34);

    auto* facts = new QGridLayout;
    facts->addWidget(versionCaption, 0, 0);
    facts->addWidget(lb_version, 0, 1);
    facts->addWidget(dateCaption, 1, 0);
    facts->addWidget(lb_releasedate, 1, 1);
    // Only the value column stretches, so the captions keep their natural width.
    facts->setColumnStretch(1, 1);

    // The layout is installed on the group box, so the labels and buttons sit inside its frame.
    // The stretch pushes the buttons to the bottom.
    auto* info = new QVBoxLayout(GroupBox_version);
    info->addWidget(product);
    info->addWidget(line);
    info->addSpacing(16);
    info->addLayout(facts);
    info->addSpacing(8);
    info->addWidget(maker);
    info->addStretch(1);
    info->addWidget(Button4);
    info->addWidget(Button3);
    info->addWidget(Button_FORUM);

    auto* layout = new QHBoxLayout(this);
    // The stretch factors 3 and 2 give the picture about three fifths of the spare width and the
    // version panel two fifths.
    layout->addWidget(Image_start, 3);
    layout->addWidget(GroupBox_version, 2);

    // Each click goes through the public Click methods, which can also be called directly.
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button_FORUM, &QPushButton::clicked, this, [this] { Button_FORUMClick(); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Image_start", "A sample mosaic", "Sample mosaic"},
                  {"Button4", "Closes this screen and opens the wizard for a new mosaic"},
                  {"Button3", "Opens the program’s web site in the web browser"},
                  {"Button_FORUM", "Opens the support forum in the web browser"},
              });
}

// The accessible names follow the new texts, replacing the object-name fallback set by makeLabel.
void Tfstartscreen::setVersionTexts(const QString& version, const QString& releaseDate) {
    lb_version->setText(version);
    lb_version->setAccessibleName(version);
    lb_releasedate->setText(releaseDate);
    lb_releasedate->setAccessibleName(releaseDate);
}

// Both buttons go through openWebLink. When no address is configured, the user is told which
// settings key to set instead.
void Tfstartscreen::Button3Click() { openWebLink(this, WebLink::Homepage); }
void Tfstartscreen::Button_FORUMClick() { openWebLink(this, WebLink::Forum); }

// An ordinary top-level window, kept above the other windows.
Tfabout::Tfabout(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Tfabout"));
    setWindowTitle(QStringLiteral("About"));
    setAccessibleName(windowTitle());
    resize(387, 371);

    lb_product = makeLabel(QStringLiteral("lb_product"), kProductName, this);
    scaleFont(lb_product, 2.2, true);
    // Reads the application version when the window is built. An unset version leaves just
    // "Version ".
    lb_version = makeLabel(QStringLiteral("lb_version"),
                           QStringLiteral("Version ") + QCoreApplication::applicationVersion(), this);
    lb_releasedate = makeLabel(QStringLiteral("lb_releasedate"), QString(), this);
    lb_maker = makeLabel(QStringLiteral("lb_maker"), kMakerName, this);
    lb_web = makeLabel(QStringLiteral("lb_web"), QString(), this);
    // The address can be selected with the mouse for copying, but it is not a clickable link.
    lb_web->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lb_contact = makeLabel(QStringLiteral("lb_contact"),
                           QStringLiteral("Questions and reports: see the README that came "
                                          "with the program."),
                           this);
    lb_contact->setWordWrap(true);
    // A label used only to hold the application icon, sized to the 64x64 pixmap refreshWebAddress
    // gives it.
    Image_icon = makeLabel(QStringLiteral("Image_icon"), QString(), this);
    Image_icon->setFixedSize(64, 64);
    Image_about = new imaging::ui::ImageView(this);
    Image_about->setObjectName(QStringLiteral("Image_about"));
    Image_about->setAccessibleName(QStringLiteral("Image_about"));
    Image_about->setMinimumHeight(90);
    Button3 = makeButton(QStringLiteral("Button3"), QStringLiteral("Visit Homepage"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("Close"), this);
    Button2->setDefault(true);

    auto* head = new QHBoxLayout;
    head->addWidget(Image_icon);
    auto* titles = new QVBoxLayout;
    titles->addWidget(lb_product);
    titles->addWidget(lb_version);
    titles->addWidget(lb_releasedate);
    head->addLayout(titles, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addStretch(1);
    buttons->addWidget(Button2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(lb_maker);
    layout->addWidget(lb_web);
    layout->addWidget(lb_contact);
    // The only stretching item, so the picture takes any extra height the window gets.
    layout->addWidget(Image_about, 1);
    layout->addLayout(buttons);

    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // Fills the address and icon before the first show as well. showEvent refreshes them again on
    // every later show.
    refreshWebAddress();
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Image_about", "A sample mosaic", "Sample mosaic"},
                  {"Button3", "Opens the program’s home page in the web browser"},
                  {"Button2", "Closes this window (Esc)"},
              });
}

void Tfabout::refreshWebAddress() {
    const QString address = webAddress(WebLink::Homepage);
    // An empty or blank setting shows "not configured" rather than an empty line.
    lb_web->setText(address.isEmpty() ? QStringLiteral("Web page: not configured")
                                      : QStringLiteral("Web page: ") + address);
    lb_web->setAccessibleName(lb_web->text());
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon, the label keeps whatever it showed before, which is empty the
    // first time.
    if (!icon.isNull()) Image_icon->setPixmap(icon.pixmap(64, 64));
}

void Tfabout::showEvent(QShowEvent* event) {
    // Runs before the base handler, so the address read from the settings is current when the
    // window appears.
    refreshWebAddress();
    QWidget::showEvent(event);
}

void Tfabout::Button3Click() { openWebLink(this, WebLink::Homepage); }

} // namespace vantorel::workflow::ui
