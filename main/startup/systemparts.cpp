#include "startup/systemparts.h"

#include "desktop/messageboxpresenter.h"
#include "desktop/webhtmlview.h"
#include "platform/browserstart.h"
#include "platform/commandqueue.h"
#include "platform/connectivity.h"
#include "platform/httpfetch.h"

#include "settings/settings.h"
#include <QGuiApplication>

SystemPartsFactory::SystemPartsFactory(const Settings &settings)
    : m_connectivity(std::make_unique<SystemConnectivityCheck>(ServiceAddresses(settings)))
    , m_browserStarter(std::make_unique<ProcessBrowserStarter>(settings.browserProgram))
    , m_messages(std::make_unique<MessageBoxPresenter>())
{
    // While a flow waits, the person sees why their commands do not run yet.
    CommandQueue::setIndicator([](bool waiting) {
        if (waiting)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
}

SystemPartsFactory::~SystemPartsFactory() = default;

WindowParts SystemPartsFactory::MakeParts(QObject *owner)
{
    WindowParts parts;
    parts.inet = new NetworkHttpFetch(owner);
    auto *view = new WebHtmlView;
    parts.browser = view;
    parts.browserWidget = view;
    parts.connectivity = m_connectivity.get();
    parts.browserStarter = m_browserStarter.get();
    parts.messages = m_messages.get();
    return parts;
}
