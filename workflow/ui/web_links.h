#pragma once
// The product's web pages and opening things with the desktop's associated program. The
// addresses are a setting (QSettings group "web"); none is built in, and a button whose
// address is not set says so instead of doing nothing.
#include <QString>
#include <QUrl>

class QWidget;

namespace vantorel::workflow::ui {

enum class WebLink { Homepage, Forum, Help };

// The QSettings key of a link: "web/homepage", "web/forum", "web/help".
QString webLinkKey(WebLink link);
// The configured address; empty when none is set.
QString webAddress(WebLink link);

// Opens the link in the default browser, or tells the user that no address is configured.
void openWebLink(QWidget* parent, WebLink link);
// Opens a folder, file or address with its associated program (TMisc.Open); an error box
// when the desktop cannot open it.
void openWithDesktop(QWidget* parent, const QUrl& url);

} // namespace vantorel::workflow::ui
