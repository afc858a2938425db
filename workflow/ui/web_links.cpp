/*
 * Maps each web link to a settings key, reads the configured address, and hands it to the
 * desktop's URL handler. Nothing is opened when no address is set or when the desktop fails; the
 * user gets a message instead.
 */
#include "workflow/ui/web_links.h"

#include "imaging/ui/window_support.h"

#include <QDesktopServices>
#include <QSettings>

namespace vantorel::workflow::ui {

using imaging::ui::informationBox;
using imaging::ui::reportError;

QString webLinkKey(WebLink link) {
    switch (link) {
    case WebLink::Homepage: return QStringLiteral("web/homepage");
    case WebLink::Forum: return QStringLiteral("web/forum");
    case WebLink::Help: return QStringLiteral("web/help");
    }
    // A value outside the switch gives an empty key.
    return {};
}

QString webAddress(WebLink link) {
    // A missing key reads as an empty string, and trimming makes an address of only spaces count
    // as not configured.
    return QSettings().value(webLinkKey(link)).toString().trimmed();
}

void openWebLink(QWidget* parent, WebLink link) {
    const QString address = webAddress(link);
    if (address.isEmpty()) {
        informationBox(parent,
                       QStringLiteral("No web page is configured for this button.\n\nSet the "
                                      "address under the key \"%1\" in %2.")
                           .arg(webLinkKey(link), QSettings().fileName()));
        return;
    }
    // fromUserInput also accepts a bare host name or a local path and turns it into a full URL.
    openWithDesktop(parent, QUrl::fromUserInput(address));
}

void openWithDesktop(QWidget* parent, const QUrl& url) {
    // An invalid URL is reported without being passed to openUrl.
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        reportError(parent, QStringLiteral("The desktop could not open \"%1\".")
                                .arg(url.toDisplayString(QUrl::PreferLocalFile)));
}

} // namespace vantorel::workflow::ui
